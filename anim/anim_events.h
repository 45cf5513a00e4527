// Events of animated characters, raised on the event bus. Their ids are the hashes of the texts that
// name them, so code on either side can name them without sharing this header.
#pragma once

#include "entity/actor.h"
#include "script/events/event_data.h"

class CCharacter;

// An animation of a character reached a signal.
class cAnimSignalEventData : public iEventData {
public:
    DECLARE_EVENT_ID()

    cAnimSignalEventData(CCharacter* character = nullptr, int signal = 0) : m_character(character), m_signal(signal)
    {
    }

    CCharacter* m_character;
    // The signal value the animation carries.
    int m_signal;
};

// A character's animation state ended.
class cAnimStateExitNotify : public iEventData {
public:
    DECLARE_EVENT_ID()
};

// An actor is being destroyed; the handle still names it while the event is heard.
class cRemoveActorEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    explicit cRemoveActorEvent(const HActor& actor = HActor()) : m_actor(actor) {}

    HActor m_actor;
};
