// The engine's common events: their identifiers are fixed here so that every raiser and listener
// agrees on them. Those named after their class ("...::s_EventID") are native only; the others are
// names a script could hear once they are registered for scripts, and none is yet. The events below
// with no comment carry no fields and nothing in the engine raises them; they keep their identifiers
// for whoever comes to raise or hear them.
#pragma once

#include "script/events/event_data.h"

// Raised when a level's game loop starts.
class cLevelInitCompleteEvent : public iEventData {
public:
    DECLARE_EVENT_ID()
};

// Raised when a level's game loop stops; script listeners are dropped then.
class cLevelExitEvent : public iEventData {
public:
    DECLARE_EVENT_ID()
};

// Raised when the game switches the cinematic letterbox on.
class cCinematBeginEvent : public iEventData {
public:
    DECLARE_EVENT_ID()
};

// Raised when the game switches the cinematic letterbox off.
class cCinematEndEvent : public iEventData {
public:
    DECLARE_EVENT_ID()
};

class cAimingCollideEvent : public iEventData {
public:
    DECLARE_EVENT_ID()
};

class cSteeringEnableEvent : public iEventData {
public:
    DECLARE_EVENT_ID()
};

class sAnimationStartedEvent : public iEventData {
public:
    DECLARE_EVENT_ID()
};

class cProjectileBattedEvent : public iEventData {
public:
    DECLARE_EVENT_ID()
};

class sProjectileHitSomethingEvent : public iEventData {
public:
    DECLARE_EVENT_ID()
};

class cStreamEndEvent : public iEventData {
public:
    DECLARE_EVENT_ID()
};

class cActorWarpedEvent : public iEventData {
public:
    DECLARE_EVENT_ID()
};

class sBreakerGotBrokeEvent : public iEventData {
public:
    DECLARE_EVENT_ID()
};

class sInventoryItemAddedEvent : public iEventData {
public:
    DECLARE_EVENT_ID()
};

class sPhysicsObjectLockedEvent : public iEventData {
public:
    DECLARE_EVENT_ID()
};

// An item of an inventory was made. The game has no item system that makes any, so hearing one means
// something is badly wrong (the hint manager stops the program).
class sItemCreatedEvent : public iEventData {
public:
    DECLARE_EVENT_ID()
};
