// The level scripts' functions over the level records: progress of collectables and meteorites,
// order indices and display tags, tracked and save-point statistics, the save point, and unlocks.
// Misuse (an unknown level, statistic or unlock, an index out of range) is a fatal stop.
#pragma once

class LevelMetaDataGlobals {
public:
    static void initClass();
};

// Whether the last level name a script asked for by order found no level (the name it got is empty),
// and that order: a level loop handed the empty name can say where it came from.
bool LevelMetaDataGlobals_lastOrderHadNoLevel(int& order);
// The last level name a script asked of the level meta data by order, and that order, when a record
// gave it; false when none did. A level of that name that cannot be loaded was named by the record.
bool LevelMetaDataGlobals_lastLevelNameOfOrder(const char*& name, int& order);

void LevelMetaDataGlobals_hasCollectableIndex_proxy(void* frame);
void LevelMetaDataGlobals_hasMeteorIndex_proxy(void* frame);
void LevelMetaDataGlobals_numCollectablesFound_proxy(void* frame);
void LevelMetaDataGlobals_totalCollectablesForLevel_proxy(void* frame);
void LevelMetaDataGlobals_numMeteoritesFound_proxy(void* frame);
void LevelMetaDataGlobals_totalMeteoritesForLevel_proxy(void* frame);
void LevelMetaDataGlobals_getLevelOrderIndexFromName_proxy(void* frame);
void LevelMetaDataGlobals_getLevelNameFromOrderIndex_proxy(void* frame);
void LevelMetaDataGlobals_getLevelDisplayTagFromOrderIndex_proxy(void* frame);
void LevelMetaDataGlobals_getTrackedFloatStatValue_proxy(void* frame);
void LevelMetaDataGlobals_getTrackedIntStatValue_proxy(void* frame);
void LevelMetaDataGlobals_setTrackedFloatStatValue_proxy(void* frame);
void LevelMetaDataGlobals_setTrackedIntStatValue_proxy(void* frame);
void LevelMetaDataGlobals_resetSavePointStats_proxy(void* frame);
void LevelMetaDataGlobals_getSavePointFloatStatValue_proxy(void* frame);
void LevelMetaDataGlobals_getSavePointIntStatValue_proxy(void* frame);
void LevelMetaDataGlobals_setSavePointFloatStatValue_proxy(void* frame);
void LevelMetaDataGlobals_setSavePointIntStatValue_proxy(void* frame);
void LevelMetaDataGlobals_getCurrentSavePoint_proxy(void* frame);
void LevelMetaDataGlobals_setCurrentSavePoint_proxy(void* frame);
void LevelMetaDataGlobals_getMostRecentLevelIndex_proxy(void* frame);
void LevelMetaDataGlobals_getHighestLevelOrderIndex_proxy(void* frame);
void LevelMetaDataGlobals_getNumUnlocksForLevelOrderIndex_proxy(void* frame);
void LevelMetaDataGlobals_getUnlockInfoForLevel_proxy(void* frame);
void LevelMetaDataGlobals_setUnlockAsViewed_proxy(void* frame);
void LevelMetaDataGlobals_getUnlockIndexFromName_proxy(void* frame);
void LevelMetaDataGlobals_getLevelTotalsWithChildren_proxy(void* frame);
