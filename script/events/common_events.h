// The engine's native-only events with no fields: level start and end, cinematic letterbox on and
// off. Their identifiers are the class names, so scripts cannot name them.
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
