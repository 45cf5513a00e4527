/*
 * Gives the level events their ids and passes the unlock request through a data bag in either
 * direction, as the archive's loading state decides.
 */
#include "cooking/progress/level_meta_events.h"

#include "script/events/data_bag.h"

const cHashedString<0> cSetGoalCompletedEvent::s_EventID("SetGoalCompleted");
const cHashedString<0> cAddCollectableItemEvent::s_EventID("AddCollectableItem");
const cHashedString<0> cAddMeteoriteEvent::s_EventID("AddMeteorite");
const cHashedString<0> cAddUnlockEvent::s_EventID("DoUnlock");
const cHashedString<0> cCollectableWasAddedEvent::s_EventID("cCollectableWasAddedEvent::s_EventID");
const cHashedString<0> cMeteoriteWasAddedEvent::s_EventID("cMeteoriteWasAddedEvent::s_EventID");
const cHashedString<0> cUnlockOccurredEvent::s_EventID("cUnlockOccurredEvent::s_EventID");

void cAddUnlockEvent::DoSerialize(cDataBagArchive& archive)
{
    CDataBag& bag = archive.GetBag();
    if (archive.IsLoading()) {
        unlockName = bag.getString("UnlockName");
        levelIndex = bag.containsInt("LevelIndex") ? bag.getInt("LevelIndex") : -1;
        // Loading ends here so that the index just read survives; the writing path below
        // overwrites the member with -1 before storing it.
        return;
    }
    bag.setString("UnlockName", unlockName);
    levelIndex = -1;
    bag.setInt("LevelIndex", levelIndex);
}
