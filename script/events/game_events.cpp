/*
 * Gives each event its hashed identifier and the list of fields it moves through a bag. Each
 * DoSerialize runs for saving and for loading alike, so the key names and types written are the
 * ones read back.
 */
#include "script/events/game_events.h"

// Listeners match on the hash of this text, not on the class name: cViewModeChangeEventData
// answers to "CameraChangeEvent".
const cHashedString<0> cAnimationStoppedEvent::s_EventID("AnimationStopped");
const cHashedString<0> cPhysicsObjectSleepEvent::s_EventID("PhysicsObjectSleepEvent");
const cHashedString<0> cPushScreenGlobalStackEventData::s_EventID("PushScreenGlobalStack");
const cHashedString<0> cRemoveScreenGlobalStackEventData::s_EventID("RemoveScreenGlobalStack");
const cHashedString<0> cPushScreenPlayerStackEventData::s_EventID("PushScreenPlayerStack");
const cHashedString<0> cRemoveScreenPlayerStackEventData::s_EventID("RemoveScreenPlayerStack");
const cHashedString<0> cScreenRemovedEventData::s_EventID("ScreenRemoved");
const cHashedString<0> cViewModeChangeEventData::s_EventID("CameraChangeEvent");

namespace {

// The keys every screen-stack event carries.
void serializeScreenStack(cDataBagArchive& archive, bool& modal, int& screenID)
{
    // Saving adds values in call order: in a fresh bag Modal takes position 0 and ScreenID
    // position 1, which matters to anyone using readValueAt.
    archive.SerializeBool("Modal", modal);
    archive.SerializeInt("ScreenID", screenID);
}

}  // namespace

void cAnimationStoppedEvent::DoSerialize(cDataBagArchive& archive)
{
    archive.SerializeDARirovedev("Character", m_character);
    archive.SerializeString("AnimationName", m_animationName);
}

void cPhysicsObjectSleepEvent::DoSerialize(cDataBagArchive& archive)
{
    archive.SerializeActor("PhysicsObject", m_physicsObject);
    archive.SerializeBool("IsNowAsleep", m_isNowAsleep);
}

void cPushScreenGlobalStackEventData::DoSerialize(cDataBagArchive& archive)
{
    serializeScreenStack(archive, m_modal, m_screenID);
}

void cRemoveScreenGlobalStackEventData::DoSerialize(cDataBagArchive& archive)
{
    serializeScreenStack(archive, m_modal, m_screenID);
}

void cPushScreenPlayerStackEventData::DoSerialize(cDataBagArchive& archive)
{
    serializeScreenStack(archive, m_modal, m_screenID);
    // Comes after the shared pair, so it lands at position 2 of a fresh bag.
    archive.SerializeInt("PlayerIndex", m_playerIndex);
}

void cRemoveScreenPlayerStackEventData::DoSerialize(cDataBagArchive& archive)
{
    serializeScreenStack(archive, m_modal, m_screenID);
    archive.SerializeInt("PlayerIndex", m_playerIndex);
}

void cScreenRemovedEventData::DoSerialize(cDataBagArchive& archive)
{
    archive.SerializeInt("ScreenID", m_screenID);
}

void cViewModeChangeEventData::DoSerialize(cDataBagArchive& archive)
{
    // The key is "Player" here, not the "PlayerIndex" of the screen events. Fields not listed,
    // such as m_viewMode, are untouched by loading: a default-built event still has -1 there.
    archive.SerializeInt("Player", m_playerIndex);
    archive.SerializeActor("CameraPath", m_cameraPath);
    archive.SerializeFloat("TransitionTime", m_transitionTime);
}
