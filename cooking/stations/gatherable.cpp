/*
 * Turns pointer and interact events into a floating label and a gathering sequence for one prop.
 * setup resolves the dialogue tag into m_hoverText and joins the shared interactable group, so it
 * has to run before a label can show the real name. The three event handlers each drop events
 * aimed at another target. Interacting leaves the group, starts the flight and the fade and raises
 * the gather event; process then watches the fade value and disables the prop at zero.
 */
#include "cooking/stations/gatherable.h"

#include "cooking/actor_movement_manager.h"
#include "cooking/interaction/input_events.h"
#include "cooking/interaction/interact_manager.h"
#include "cooking/stations/cooking_event_data.h"
#include "cooking/stations/station_game_hooks.h"
#include "foundation/strings/str_list.h"
#include "platform/sound/dialog_database.h"
#include "render/base_view.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "ui/screens/screen_game_hooks.h"

#include <cstdio>

int CGatherable::fileVersion = 1;
CEntityClassType CGatherable::registryEntry("CGatherable", &CGatherable::CreateFunc, &CGatherable::fileVersion, 1,
                                            &CProp::registryEntry, sizeof(CGatherable));
const char* const CGatherable::kMissingText = "########";
const char* const CGatherable::kTextBoxMovie = "textBox";
const float CGatherable::kGatherFlightSeconds = 0.75f;
const float CGatherable::kGatherFadeSeconds = 0.5f;
const float CGatherable::kGatherDrop = 5.0f;

namespace {

// The label's corner sits this far left of and above the projected point, in pixels.
const float kLabelOffsetX = 100.0f;
const float kLabelOffsetY = 20.0f;

// Null while there is no interact manager, so callers test the result before they add or remove an
// actor.
CActorGroup* sharedInteractables()
{
    return cInteractManager::instance != nullptr ? &cInteractManager::instance->GetSharedInteractables() : nullptr;
}

}  // namespace

CGatherable::CGatherable()
    : m_overListener(*this, &CGatherable::HandleOverInteractable),
      m_offListener(*this, &CGatherable::HandleOffInteractable),
      m_interactListener(*this, &CGatherable::HandleInteract)
{
    m_hoverText = kMissingText;
    m_label[0] = '\0';
}

CGatherable::~CGatherable()
{
    if (CActorGroup* const group = sharedInteractables()) {
        group->removeByPointer(this);
    }
}

CEntity* CGatherable::CreateFunc()
{
    return new CGatherable;
}

bool CGatherable::setup(String& error, CStrList& warnings)
{
    const CDialogDatabaseEntry* const entry = TalvoVirtualMachine::findDialogEntryByTag(m_dbEntryTag);
    if (entry != nullptr) {
        m_hoverText = static_cast<const char*>(entry->text);
    } else {
        // A missing entry is only a warning: set-up carries on and the placeholder text makes the
        // gap visible on the label.
        warnings.addf("Couldn't find the dialog database entry for %s.\n", getName());
        m_hoverText = kMissingText;
    }
    useCollisionParts = true;
    if (CActorGroup* const group = sharedInteractables()) {
        group->add(this);
    }
    return CProp::setup(error, warnings);
}

void CGatherable::process(float dt)
{
    CProp::process(dt);
    // HandleInteract starts a fade to exactly 0, which is what this test waits for. The isEnabled
    // check keeps enable(false) from being repeated on later frames.
    if (isEnabled() && getFadeValue() == 0.0f) {
        enable(false);
    }
}

// Adds the player number to the actor name so that two players pointing at the same ingredient get
// separate labels: an actor "tomato" gives "tomato1" for player 1. The result points into m_label
// and is overwritten by the next call.
const char* CGatherable::labelName(int player)
{
    snprintf(m_label, sizeof m_label, "%s%d", getName(), player);
    return m_label;
}

void CGatherable::showLabel(int player)
{
    const char* const label = labelName(player);
    Station_SetMovieText(kTextBoxMovie, "new_text_box_name", label);
    // Raises the actor's position by the full height of its bounding box: with y from -1 to 2 the
    // label point lies 3 above pos.
    const CVector top = pos + CVector(0.0f, lBoundingBox.max.y - lBoundingBox.min.y, 0.0f);
    float x = 0.0f;
    float y = 0.0f;
    Station_ProjectToScreen(player, top, x, y);
    // The name and both coordinates are set before IV_GenerateTextBox is invoked, since that call
    // passes no arguments. A point at (640, 360) puts the label at (540, 340).
    Station_SetMovieNumber(kTextBoxMovie, "new_text_box_x", x - kLabelOffsetX);
    Station_SetMovieNumber(kTextBoxMovie, "new_text_box_y", y - kLabelOffsetY);
    Station_InvokeMovie(kTextBoxMovie, "IV_GenerateTextBox", nullptr, 0);
    // The extra 32 characters hold the longest suffix appended below, ".IV_UpdateText", and the
    // terminator.
    char path[sizeof m_label + 32];
    snprintf(path, sizeof path, "%s.display_text", label);
    Station_SetMovieText(kTextBoxMovie, path, m_hoverText);
    snprintf(path, sizeof path, "%s.IV_UpdateText", label);
    Station_InvokeMovie(kTextBoxMovie, path, nullptr, 0);
    snprintf(path, sizeof path, "%s.IV_FadeIn", label);
    Station_InvokeMovie(kTextBoxMovie, path, nullptr, 0);
}

void CGatherable::hideLabel(int player)
{
    // labelName rebuilds the name showLabel used, so the actor's name must not change while its
    // label is up.
    Station_SetMovieText(kTextBoxMovie, "new_text_box_name", labelName(player));
    Station_InvokeMovie(kTextBoxMovie, "IV_RemoveTextBox", nullptr, 0);
}

bool CGatherable::HandleOverInteractable(const cOverInteractableEvent& event)
{
    if (event.m_target != this) {
        return false;
    }
    showLabel(event.m_player);
    return true;
}

bool CGatherable::HandleOffInteractable(const cOffInteractableEvent& event)
{
    if (event.m_target != this) {
        return false;
    }
    hideLabel(event.m_player);
    return true;
}

bool CGatherable::HandleInteract(const cActorInteractEvent& event)
{
    if (event.m_target != this) {
        return false;
    }
    const int player = event.m_player;
    // Leaves the group at once instead of waiting for the destructor. The destructor asks for the
    // removal again, so removeByPointer has to accept an actor that is no longer in the group.
    if (CActorGroup* const group = sharedInteractables()) {
        group->removeByPointer(this);
    }
    const CBaseView* const view = gScreenGameHooks.gameView != nullptr ? gScreenGameHooks.gameView(player) : nullptr;
    if (view != nullptr && cActorMovementManager::m_instance != nullptr) {
        // With the camera at (0, 10, 0) and the ingredient at (20, 2, 0), the midpoint is (10, 6,
        // 0) and the flight ends at (10, 1, 0).
        const CVector destination = (view->viewPosition + pos) * 0.5f - CVector(0.0f, kGatherDrop, 0.0f);
        const CEulerAngles& angles = view->viewOrientation;
        cActorMovementManager::m_instance->LerpActor(this, kGatherFlightSeconds, destination,
                                                     CVector(angles.pitch, angles.heading, angles.bank), 0);
    }
    // Fade, label removal and event do not depend on the view: without one the ingredient is still
    // gathered, just without the flight.
    startFade(0.0f, kGatherFadeSeconds);
    hideLabel(player);
    CGatherEvent gathered;
    gathered.Player = player;
    gathered.Target = this;
    if (cEventManager::m_Instance != nullptr) {
        cEventManager::m_Instance->TriggerEvent(gathered);
    }
    return true;
}

void CGatherable::initClass(CEntityClassTypeRegistry* registry)
{
    registryEntry.registerAndInherit(registry);
    registryEntry.add(CEntityProperty::eType_String, "Hover Text (DialogDatabaseEntry)", "m_dbEntryTag",
                      ENTITY_MEMBER_OFFSET(CGatherable, m_dbEntryTag), true, sizeof(DynamicString));
    TalvoVirtualMachine::exportClass("CGatherable", "CProp", -1);
}
