/*
 * Ties the gesture events to the names and data-bag keys that level scripts know them by. Each
 * event type has a hashed name defined here and a DoSerialize, its own or an inherited one, that
 * pairs every key with a field; scripts see the event only through those pairs.
 * RegisterGestureEvents then makes the types known to the script event manager, which has to
 * happen before scripts can hear or raise them. Names and keys are a contract with the scripts:
 * changing one here means changing it there too.
 */
#include "cooking/gestures/gesture_events.h"

#include "script/events/script_event_manager.h"

// The hash is taken from the text, not from the class name, and the two can differ:
// cPositionUtensilEvent goes by "PositionUtensilGesture". A script that listens has to use the
// text given here.
const cHashedString<0> cWiiRemoteStatusEvent::s_EventID("WiiRemoteStatus");
const cHashedString<0> cChopGestureEvent::s_EventID("ChopGesture");
const cHashedString<0> cStirGestureEvent::s_EventID("StirGesture");
const cHashedString<0> cFlipGestureEvent::s_EventID("FlipGesture");
const cHashedString<0> cRotateGestureEvent::s_EventID("RotateGesture");
const cHashedString<0> cPeelGestureEvent::s_EventID("PeelGesture");
const cHashedString<0> cMashGestureEvent::s_EventID("MashGesture");
const cHashedString<0> cSeasonGestureEvent::s_EventID("SeasonGesture");
const cHashedString<0> cSkilletFlipGestureEvent::s_EventID("SkilletFlipGesture");
const cHashedString<0> cScoopGestureEvent::s_EventID("ScoopGesture");
const cHashedString<0> cSawGestureEvent::s_EventID("SawGesture");
const cHashedString<0> cPositionUtensilEvent::s_EventID("PositionUtensilGesture");
const cHashedString<0> cShakeGestureEvent::s_EventID("ShakeGesture");
const cHashedString<0> cGestureClassifiedEvent::s_EventID("GestureClassified");
const cHashedString<0> cMaskGestureEvent::s_EventID("MaskGesture");
const cHashedString<0> cClearGestureMasksEvent::s_EventID("ClearGestureMasks");

// Zeroes every field, since the plain ints and floats would otherwise hold indeterminate values
// until the sender fills them in.
cWiiRemoteStatusEvent::cWiiRemoteStatusEvent()
    : m_player(0),
      m_dt(0.0f),
      m_acc(0.0f, 0.0f, 0.0f),
      m_pos(0.0f, 0.0f, 0.0f),
      m_posDT(0.0f, 0.0f, 0.0f),
      m_hori(0.0f, 0.0f, 0.0f),
      m_horiDT(0.0f, 0.0f, 0.0f),
      m_vert(0.0f, 0.0f, 0.0f),
      m_mpls(0.0f, 0.0f, 0.0f),
      m_accMag(0.0f),
      m_accDT(0.0f),
      m_posDTMag(0.0f),
      m_horiDTMag(0.0f),
      m_dist(0.0f),
      m_distDT(0.0f),
      m_distDTMag(0.0f)
{
}

void cWiiRemoteStatusEvent::DoSerialize(cDataBagArchive& archive)
{
    archive.SerializeInt("Player", m_player);
    archive.SerializeFloat("DT", m_dt);
    // Nothing here works out a magnitude from its vector. They are separate fields, so whoever
    // fills the event must keep AccMag in step with Acc, and likewise for the other pairs.
    archive.SerializeVector("Acc", m_acc);
    archive.SerializeFloat("AccMag", m_accMag);
    archive.SerializeFloat("AccDT", m_accDT);
    archive.SerializeVector("Pos", m_pos);
    archive.SerializeVector("PosDT", m_posDT);
    // Spelled so in the level scripts that read it.
    archive.SerializeFloat("PosDTMAg", m_posDTMag);
    archive.SerializeVector("Hori", m_hori);
    archive.SerializeVector("HoriDT", m_horiDT);
    archive.SerializeFloat("HoriDTMag", m_horiDTMag);
    archive.SerializeFloat("Dist", m_dist);
    archive.SerializeFloat("DistDT", m_distDT);
    archive.SerializeFloat("DistDTMag", m_distDTMag);
    archive.SerializeVector("Vert", m_vert);
    archive.SerializeVector("Mpls", m_mpls);
}

// Serves the eight events derived from this class, which add no fields of their own. A derived
// event that gains a field needs its own override, or scripts will not see the field.
void cPlayerGestureEvent::DoSerialize(cDataBagArchive& archive)
{
    archive.SerializeInt("Player", m_player);
}

void cStirGestureEvent::DoSerialize(cDataBagArchive& archive)
{
    archive.SerializeInt("Player", m_player);
    // The event also arrives on samples without stirring, so a listener has to test this flag
    // rather than take the event itself as a stir.
    archive.SerializeBool("IsStirring", m_isStirring);
    archive.SerializeBool("XState", m_xState);
    archive.SerializeBool("YState", m_yState);
}

void cRotateGestureEvent::DoSerialize(cDataBagArchive& archive)
{
    archive.SerializeInt("Player", m_player);
    archive.SerializeInt("Direction", m_direction);
}

// The two flags are independent: one sample can carry a shake of the remote, of the Nunchuk or of
// both.
void cSeasonGestureEvent::DoSerialize(cDataBagArchive& archive)
{
    archive.SerializeInt("Player", m_player);
    archive.SerializeBool("ShookRemote", m_shookRemote);
    archive.SerializeBool("ShookNunchuk", m_shookNunchuk);
}

void cPositionUtensilEvent::DoSerialize(cDataBagArchive& archive)
{
    archive.SerializeInt("Player", m_player);
    archive.SerializeInt("Position", m_position);
}

// A default-built event carries player -1 and strength 1, unlike the other events, whose player
// starts at 0. A sender therefore has to set the player for the event to name a controller.
void cShakeGestureEvent::DoSerialize(cDataBagArchive& archive)
{
    archive.SerializeInt("Player", m_player);
    archive.SerializeInt("Strength", m_strength);
    archive.SerializeFloat("RawStrength", m_rawStrength);
}

void cGestureClassifiedEvent::DoSerialize(cDataBagArchive& archive)
{
    archive.SerializeInt("Player", m_player);
    archive.SerializeString("Gesture", m_gesture);
    archive.SerializeFloat("Progress", m_progress);
}

void cMaskGestureEvent::DoSerialize(cDataBagArchive& archive)
{
    archive.SerializeInt("Player", m_player);
    archive.SerializeString("Gesture", m_gesture);
}

// Registration is by type, so no event object is needed here. A new gesture event needs a line in
// this list as well as its s_EventID definition above.
void RegisterGestureEvents(cScriptEventManager& manager)
{
    manager.RegisterEvent<cWiiRemoteStatusEvent>();
    manager.RegisterEvent<cChopGestureEvent>();
    manager.RegisterEvent<cStirGestureEvent>();
    manager.RegisterEvent<cFlipGestureEvent>();
    manager.RegisterEvent<cRotateGestureEvent>();
    manager.RegisterEvent<cPeelGestureEvent>();
    manager.RegisterEvent<cMashGestureEvent>();
    manager.RegisterEvent<cSeasonGestureEvent>();
    manager.RegisterEvent<cPositionUtensilEvent>();
    manager.RegisterEvent<cSkilletFlipGestureEvent>();
    manager.RegisterEvent<cScoopGestureEvent>();
    manager.RegisterEvent<cSawGestureEvent>();
    manager.RegisterEvent<cShakeGestureEvent>();
    manager.RegisterEvent<cGestureClassifiedEvent>();
    manager.RegisterEvent<cMaskGestureEvent>();
    manager.RegisterEvent<cClearGestureMasksEvent>();
}
