/*
 * Defines the input events' ids, moves their fields to and from data bags, and registers them with
 * the script event manager. For most fields one Serialize call serves both loading and saving, so
 * a field's key is written once. The button event differs: its control and state are numbers in
 * memory but names in the bag, so it translates them in each direction. The key names are what
 * scripts see, and changing one breaks the scripts that use it.
 */
#include "cooking/interaction/input_events.h"

#include "foundation/strings/string_utils.h"
#include "script/events/data_bag.h"
#include "script/events/script_event_manager.h"
#include "ui/controls/controls.h"

// The id is made from this text and not from the class name: cButtonEventData is known as
// "ButtonAction". Scripts and code must agree on the text.
const cHashedString<0> cButtonEventData::s_EventID("ButtonAction");
const cHashedString<0> cActorInteractEvent::s_EventID("ActorInteract");
const cHashedString<0> cActorGrabBeginEvent::s_EventID("ActorGrabBegin");
const cHashedString<0> cActorGrabEndEvent::s_EventID("ActorGrabEnd");
const cHashedString<0> cCursorStatusEvent::s_EventID("CursorStatus");
const cHashedString<0> cOverInteractableEvent::s_EventID("OverInteractable");
const cHashedString<0> cOffInteractableEvent::s_EventID("OffInteractable");
const cHashedString<0> cNavMenuEvent::s_EventID("NavMenuEvent");
const cHashedString<0> cUIButtonPressEvent::s_EventID("UIButtonPress");
const cHashedString<0> cClickedNowhereEvent::s_EventID("ClickedNowhere");
const cHashedString<0> cRecipeTipEvent::s_EventID("RecipeTip");
const cHashedString<0> cSoftwareKeyboardInputEvent::s_EventID("SoftwareKeyboardInput");

namespace {

// The position is the state's number, so the order must stay 0 up, 1 down, 2 released, and
// kButtonStateCount must match the length.
const char* const kButtonStateNames[] = {"Up", "Down", "Released"};
constexpr int kButtonStateCount = 3;

// The name of the control's row in the logical-control table; "" for a value without a row.
const char* controlName(int control)
{
    // The first row with the value wins if several rows share it.
    for (int i = 0; i < kLogicalControlInfoCount; ++i) {
        if (gLogicalControlInfoTable[i].value == control) {
            return gLogicalControlInfoTable[i].displayName;
        }
    }
    return "";
}

// Leaves the control as it was when no row has the name.
void controlFromName(const char* name, int& control)
{
    for (int i = 0; i < kLogicalControlInfoCount; ++i) {
        if (__kvo_stricmp(gLogicalControlInfoTable[i].displayName, name) == 0) {
            control = gLogicalControlInfoTable[i].value;
            return;
        }
    }
}

const char* stateName(int state)
{
    // The range check keeps a state set by other code from reading past the array: 1 gives "Down",
    // while 3 or -1 gives the empty text.
    return state >= 0 && state < kButtonStateCount ? kButtonStateNames[state] : "";
}

void stateFromName(const char* name, int& state)
{
    for (int i = 0; i < kButtonStateCount; ++i) {
        // The comparison ignores case, so "down" from a script gives 1. An unknown name leaves the
        // state untouched, which for a newly built event is 0, up.
        if (__kvo_stricmp(kButtonStateNames[i], name) == 0) {
            state = i;
            return;
        }
    }
}

}  // namespace

void cButtonEventData::DoSerialize(cDataBagArchive& archive)
{
    archive.SerializeInt("Player", m_player);
    CDataBag& bag = archive.GetBag();
    // Loading must return before the setString calls below, or it would write the names back into
    // the bag it is reading.
    if (archive.IsLoading()) {
        controlFromName(bag.getString("Control"), m_control);
        stateFromName(bag.getString("State"), m_state);
        return;
    }
    bag.setString("Control", controlName(m_control));
    bag.setString("State", stateName(m_state));
}

void cActorGrabBeginEvent::DoSerialize(cDataBagArchive& archive)
{
    archive.SerializeInt("Player", m_player);
    archive.SerializeActor("Target", m_target);
    archive.SerializeString("OverlayImage", m_overlayImage);
    archive.SerializeString("MovieTag", m_movieTag);
    archive.SerializeString("ButtonName", m_buttonName);
}

// Carries two actors: Target is the one that was held and DroppedOnto the one that received it,
// which stays null for a drop elsewhere.
void cActorGrabEndEvent::DoSerialize(cDataBagArchive& archive)
{
    archive.SerializeInt("Player", m_player);
    archive.SerializeActor("Target", m_target);
    archive.SerializeActor("DroppedOnto", m_droppedOnto);
    archive.SerializeString("MovieTag", m_movieTag);
    archive.SerializeString("ButtonName", m_buttonName);
}

void cCursorStatusEvent::DoSerialize(cDataBagArchive& archive)
{
    // The cursor travels as its plain ECursorStatus number, unlike a button's state, so
    // renumbering that enum changes what scripts receive.
    archive.SerializeInt("Player", m_player);
    archive.SerializeInt("CurrentCursor", m_currentCursor);
}

// Shared by the interact, over and off events, which add no fields and differ only in their ids. A
// key changed here changes for all three.
void cActorPlayerEvent::DoSerialize(cDataBagArchive& archive)
{
    archive.SerializeInt("Player", m_player);
    archive.SerializeActor("Target", m_target);
}

void cNavMenuEvent::DoSerialize(cDataBagArchive& archive)
{
    archive.SerializeInt("Player", m_player);
    archive.SerializeInt("Station", m_station);
}

void cUIButtonPressEvent::DoSerialize(cDataBagArchive& archive)
{
    archive.SerializeInt("Player", m_player);
    archive.SerializeString("Button", m_button);
}

void cClickedNowhereEvent::DoSerialize(cDataBagArchive& archive)
{
    archive.SerializeInt("Player", m_player);
}

void cRecipeTipEvent::DoSerialize(cDataBagArchive& archive)
{
    archive.SerializeInt("Player", m_player);
    archive.SerializeString("TipTag", m_tipTag);
    archive.SerializeInt("StationNumber", m_stationNumber);
}

void cSoftwareKeyboardInputEvent::DoSerialize(cDataBagArchive& archive)
{
    // The one event here without a Player key: a listener can't tell from it who typed the text.
    archive.SerializeString("InputString", m_inputString);
}

// A new event needs a line here as well as its id above. cActorPlayerEvent is absent because it is
// only a base and has no id of its own.
void RegisterInputEvents(cScriptEventManager& manager)
{
    manager.RegisterEvent<cButtonEventData>();
    manager.RegisterEvent<cActorInteractEvent>();
    manager.RegisterEvent<cActorGrabBeginEvent>();
    manager.RegisterEvent<cActorGrabEndEvent>();
    manager.RegisterEvent<cCursorStatusEvent>();
    manager.RegisterEvent<cOverInteractableEvent>();
    manager.RegisterEvent<cOffInteractableEvent>();
    manager.RegisterEvent<cNavMenuEvent>();
    manager.RegisterEvent<cUIButtonPressEvent>();
    manager.RegisterEvent<cClickedNowhereEvent>();
    manager.RegisterEvent<cRecipeTipEvent>();
    manager.RegisterEvent<cSoftwareKeyboardInputEvent>();
}
