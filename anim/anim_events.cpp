/*
 * Defines the static ids by which the event bus tells three events apart.
 */
#include "anim/anim_events.h"

const cHashedString<0> cAnimSignalEventData::s_EventID("cAnimSignalEventData::s_EventID");
const cHashedString<0> cAnimStateExitNotify::s_EventID("cAnimStateExitNotify::s_EventID");
const cHashedString<0> cRemoveActorEvent::s_EventID("RemoveActorEvent");
