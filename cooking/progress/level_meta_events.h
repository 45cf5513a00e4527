// The events through which goals, collectables and unlocks of the level records progress, and the
// notices the level meta database raises when they do. Nothing registers them with the script
// event manager: native code raises and hears them.
#pragma once

#include "foundation/strings/engine_string.h"
#include "script/events/event_data.h"
#include "sdk/types.h"

class cSetGoalCompletedEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    DynamicString goalName;
    // Also ticks the goal off on the objectives screen, without a show.
    bool markSilently = false;
};

class cAddCollectableItemEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    s32 collectableIndex = 0;
};

class cAddMeteoriteEvent : public iEventData {
public:
    DECLARE_EVENT_ID()
};

class cAddUnlockEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    // "UnlockName" and "LevelIndex" (-1 when the bag has none). Written into a bag, the level index
    // goes out as -1 and the event itself takes -1 too: listeners after that see the current level.
    void DoSerialize(cDataBagArchive& archive) override;

    DynamicString unlockName;
    // The level's order index; -1 for the current level.
    s32 levelIndex = -1;
};

class cCollectableWasAddedEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    s32 collectablesFound = 0;
    s32 collectablesInLevel = 0;
};

// Never raised; its id is kept for listeners of the engine's earlier game.
class cMeteoriteWasAddedEvent : public iEventData {
public:
    DECLARE_EVENT_ID()
};

class cUnlockOccurredEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    // The unlock's type: 0 loading screen, 1 concept art, 2 movie, 3 music.
    s32 unlockType = 0;
};
