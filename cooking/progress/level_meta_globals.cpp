/*
 * Lets level scripts query and change the level records: what has been found, statistics, save
 * points and unlocks. A proxy typically reads its arguments from the script frame, finds a record
 * through the game's database and writes the result back into the frame or into objects the script
 * passed. The helpers that return a reference stop the game when there is no record, so their
 * callers need no null test. initClass hands the proxies to the virtual machine with their script
 * declarations, and the frame offsets a proxy uses must agree with its declaration. The database
 * must exist before a proxy runs.
 */
#include "cooking/progress/level_meta_globals.h"

#include "cooking/progress/dialogue_manager.h"
#include "cooking/progress/level_meta_database.h"
#include "cooking/progress/progress_game_hooks.h"
#include "foundation/core/fatal.h"
#include "foundation/strings/string_utils.h"
#include "script/builtins/native_frame.h"
#include "script/events/data_bag.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <cstdio>

namespace {

typedef sLevelMetaData::sUnlockInfo sUnlockInfo;

// The order of the last name asked for by order, when no level had it; -1 otherwise (-1 is never asked).
int sOrderWithoutLevel = -1;
// The last name a record gave for an order, and the order; -1 while none has.
char sNameOfOrder[256] = "";
// Independent of sOrderWithoutLevel: after order 3 gives a name and order 5 finds none, this still
// holds 3 while the other holds 5.
int sOrderOfName = -1;

// Callers use the result without a null test, because a missing database is a fatal stop. The cast
// is unchecked, so the game's getter must not return another implementation of iLevelMetaDatabase.
cQVLevelMetaDatabase* database()
{
    // The game's only level meta database is this one.
    cQVLevelMetaDatabase* const found = static_cast<cQVLevelMetaDatabase*>(GetGameLevelMetaDatabase());
    if (found == nullptr) {
        GTFO("Level meta database doesn't exist yet!");
    }
    return found;
}

// A string argument; a null text reads as empty.
const char* nameAt(const void* frame, int offset)
{
    const char* const text = frameText(frame, offset);
    return text != nullptr ? text : "";
}

// Null when no record has this name. An empty name gets no special treatment here; callers that
// want it to mean the current level test for it first.
sLevelMetaData* recordNamed(const char* levelName)
{
    return database()->GetNonConstLevelMetaData(tLevelKey(levelName));
}

// Can be null, since a level may have no record; the wrappers below turn that into a fatal stop
// with a message suited to their callers.
sLevelMetaData* currentRecord()
{
    return database()->GetNonConstCurrentLevelMetaData();
}

// Counts the set flags: {true, false, true} gives 2, while the array's length, 3, is the level's
// total.
int countFound(const Array<bool>& flags)
{
    int found = 0;
    for (const bool flag : flags) {
        found += flag ? 1 : 0;
    }
    return found;
}

// Tests both ends of the range before indexing, so valid indices run from 0 to n() - 1 and an
// empty array refuses them all. The caller supplies the messages so that the stop names
// collectables or meteorites.
bool hasFound(const Array<bool>& flags, int index, const char* belowZero, const char* tooHigh)
{
    if (index < 0) {
        GTFO("%s", belowZero);
    }
    if (index >= flags.n()) {
        GTFO("%s", tooHigh);
    }
    return flags[index];
}

sLevelMetaData& currentRecordForProgress()
{
    sLevelMetaData* const record = currentRecord();
    if (record == nullptr) {
        GTFO("This level doesn't have any meta data specified for it!");
    }
    return *record;
}

// The tracked statistics read and write the named level, or the current one for an empty name.
sLevelMetaData& recordForTrackedStat(const char* levelName)
{
    sLevelMetaData* const record = levelName[0] == '\0' ? currentRecord() : recordNamed(levelName);
    if (record == nullptr) {
        GTFO("Unable to find meta data for specified level, or current level if no level name was specified!");
    }
    return *record;
}

// Save point statistics are reached for the current level only; unlike the tracked ones, their
// script functions take no level name.
sLevelMetaData& currentRecordForSavePoint()
{
    sLevelMetaData* const record = currentRecord();
    if (record == nullptr) {
        GTFO("Unable to find meta data for current level!");
    }
    return *record;
}

// Finds a statistic's position among the definitions, ignoring case; the first of two equal names
// wins. The value arrays run parallel to the definitions, so callers index the values with the
// result: definition 2 has its value at 2. No return follows the GTFO, so an unknown name must not
// get past it.
template <typename T>
int statIndex(const Array<sLevelMetaData::sTrackedStatInfo<T>*>& stats, const char* statName)
{
    for (int i = 0; i < stats.n(); ++i) {
        if (__kvo_stricmp(stats[i]->name, statName) == 0) {
            return i;
        }
    }
    GTFO("Unable to find specified stat name:  '%s'!", statName);
}

// With 3 unlocks the accepted range is 0 to 2; with none, every index stops the game. Callers use
// the checked index on unlockStatus too, so that array must be as long as unlocks.
void checkUnlockIndex(const sLevelMetaData& record, int unlockIndex)
{
    if (unlockIndex < 0 || unlockIndex >= record.unlocks.n()) {
        GTFO("Invalid unlock index requested!  Must be in the range of 0 .. %d, you passed in %d!",
             record.unlocks.n() - 1, unlockIndex);
    }
}

}  // namespace

// The result goes to offset 0 and the argument is read at offset 4. Proxies that return a value
// share this layout; those that return nothing find their first argument at offset 0.
void LevelMetaDataGlobals_hasCollectableIndex_proxy(void* frame)
{
    const sLevelMetaData& record = currentRecordForProgress();
    setFrameBool(frame, 0,
                 hasFound(record.collectableFound, frameInt(frame, 4),
                          "Received an invalid collectable index (less than zero)",
                          "Received an invalid collectable index (too high!)"));
}

// Meteorites have their own flag array, so an index that is valid for collectables may be out of
// range here.
void LevelMetaDataGlobals_hasMeteorIndex_proxy(void* frame)
{
    const sLevelMetaData& record = currentRecordForProgress();
    setFrameBool(frame, 0,
                 hasFound(record.meteoriteFound, frameInt(frame, 4),
                          "Received an invalid meteorite index (less than zero)",
                          "Received an invalid meteorite index (too high!)"));
}

// A level without a record gives 0 instead of stopping the game, so a result of 0 doesn't prove
// that the level exists.
void LevelMetaDataGlobals_numCollectablesFound_proxy(void* frame)
{
    const sLevelMetaData* const record = recordNamed(nameAt(frame, 4));
    setFrameInt(frame, 0, record != nullptr ? countFound(record->collectableFound) : 0);
}

// The total is the length of the flag array, whether or not the items have been found.
void LevelMetaDataGlobals_totalCollectablesForLevel_proxy(void* frame)
{
    const sLevelMetaData* const record = recordNamed(nameAt(frame, 4));
    setFrameInt(frame, 0, record != nullptr ? record->collectableFound.n() : 0);
}

// As with collectables, an unknown level gives 0, and an empty name isn't taken as the current
// level.
void LevelMetaDataGlobals_numMeteoritesFound_proxy(void* frame)
{
    const sLevelMetaData* const record = recordNamed(nameAt(frame, 4));
    setFrameInt(frame, 0, record != nullptr ? countFound(record->meteoriteFound) : 0);
}

void LevelMetaDataGlobals_totalMeteoritesForLevel_proxy(void* frame)
{
    const sLevelMetaData* const record = recordNamed(nameAt(frame, 4));
    setFrameInt(frame, 0, record != nullptr ? record->meteoriteFound.n() : 0);
}

// Here an empty name does mean the current level. A record with no place in the order gives -1,
// which a script must not pass on to getLevelNameFromOrderIndex, as that stops the game.
void LevelMetaDataGlobals_getLevelOrderIndexFromName_proxy(void* frame)
{
    const char* const levelName = nameAt(frame, 4);
    const sLevelMetaData* const record = levelName[0] == '\0' ? currentRecord() : recordNamed(levelName);
    if (record == nullptr) {
        GTFO("Attempted to get level order index from an unknown level name!");
    }
    setFrameInt(frame, 0, record->orderIndex);
}

void LevelMetaDataGlobals_getLevelNameFromOrderIndex_proxy(void* frame)
{
    const int levelIndex = frameInt(frame, 4);
    // Records without a place in the order hold -1, so a lookup could return the first of those
    // instead of finding nothing.
    if (levelIndex == -1) {
        GTFO("Do not attempt to get level name for level order index -1, that is the default value assigned!");
    }
    const sLevelMetaData* const record = database()->FindLevelByOrderIndex(levelIndex);
    // Set or cleared by each lookup, so it describes the latest one only. The remembered name
    // changes on success alone and outlives later failures.
    sOrderWithoutLevel = record != nullptr ? -1 : levelIndex;
    if (record != nullptr) {
        // Keeps at most 255 characters plus the terminator, so a longer name is remembered cut
        // short; the script is given the record's own text.
        snprintf(sNameOfOrder, sizeof sNameOfOrder, "%s", static_cast<const char*>(record->name));
        sOrderOfName = levelIndex;
    }
    setFrameText(frame, 0, record != nullptr ? static_cast<const char*>(record->name) : "");
}

// Reports the last successful lookup. The name points at the static buffer, whose text changes
// with the next success, so a caller that wants to keep it must copy it. Both outputs are written
// even when the result is false.
bool LevelMetaDataGlobals_lastLevelNameOfOrder(const char*& name, int& order)
{
    name = sNameOfOrder;
    order = sOrderOfName;
    return sOrderOfName != -1;
}

// True while the latest name lookup found no level; the next successful one puts the order back to
// -1.
bool LevelMetaDataGlobals_lastOrderHadNoLevel(int& order)
{
    order = sOrderWithoutLevel;
    return sOrderWithoutLevel != -1;
}

void LevelMetaDataGlobals_getLevelDisplayTagFromOrderIndex_proxy(void* frame)
{
    const int levelIndex = frameInt(frame, 4);
    if (levelIndex == -1) {
        GTFO("Do not attempt to get display tag for level order index -1, that is the default value assigned!");
    }
    // An order that no level has gives an empty text and, unlike the name lookup, leaves nothing
    // behind for the two query functions above.
    const sLevelMetaData* const record = database()->FindLevelByOrderIndex(levelIndex);
    setFrameText(frame, 0, record != nullptr ? static_cast<const char*>(record->displayTag) : "");
}

void LevelMetaDataGlobals_getTrackedFloatStatValue_proxy(void* frame)
{
    sLevelMetaData& record = recordForTrackedStat(nameAt(frame, 8));
    setFrameFloat(frame, 0, record.trackedFloatValues[statIndex(record.trackedFloatStats, nameAt(frame, 4))]);
}

// Float and int statistics are separate lists, so a name defined only as a float isn't found here
// and stops the game.
void LevelMetaDataGlobals_getTrackedIntStatValue_proxy(void* frame)
{
    sLevelMetaData& record = recordForTrackedStat(nameAt(frame, 8));
    setFrameInt(frame, 0, record.trackedIntValues[statIndex(record.trackedIntStats, nameAt(frame, 4))]);
}

// With no result in the frame, the statistic's name moves to offset 0 and the new value takes
// offset 4, which leaves the optional level name at 8 as in the getters.
void LevelMetaDataGlobals_setTrackedFloatStatValue_proxy(void* frame)
{
    sLevelMetaData& record = recordForTrackedStat(nameAt(frame, 8));
    record.trackedFloatValues[statIndex(record.trackedFloatStats, nameAt(frame, 0))] = frameFloat(frame, 4);
}

void LevelMetaDataGlobals_setTrackedIntStatValue_proxy(void* frame)
{
    sLevelMetaData& record = recordForTrackedStat(nameAt(frame, 8));
    record.trackedIntValues[statIndex(record.trackedIntStats, nameAt(frame, 0))] = frameInt(frame, 4);
}

// Puts the current level's save point statistics back to their defaults; the tracked statistics
// and the save point number stay as they are.
void LevelMetaDataGlobals_resetSavePointStats_proxy(void* /*frame*/)
{
    sLevelMetaData& record = currentRecordForSavePoint();
    // Both loops count the values but read the definitions at the same index, so each pair of
    // arrays must keep the same length and order.
    for (int i = 0; i < record.savePointFloatValues.n(); ++i) {
        record.savePointFloatValues[i] = record.savePointFloatStats[i]->defaultValue;
    }
    for (int i = 0; i < record.savePointIntValues.n(); ++i) {
        record.savePointIntValues[i] = record.savePointIntStats[i]->defaultValue;
    }
}

void LevelMetaDataGlobals_getSavePointFloatStatValue_proxy(void* frame)
{
    sLevelMetaData& record = currentRecordForSavePoint();
    setFrameFloat(frame, 0, record.savePointFloatValues[statIndex(record.savePointFloatStats, nameAt(frame, 4))]);
}

void LevelMetaDataGlobals_getSavePointIntStatValue_proxy(void* frame)
{
    sLevelMetaData& record = currentRecordForSavePoint();
    setFrameInt(frame, 0, record.savePointIntValues[statIndex(record.savePointIntStats, nameAt(frame, 4))]);
}

void LevelMetaDataGlobals_setSavePointFloatStatValue_proxy(void* frame)
{
    sLevelMetaData& record = currentRecordForSavePoint();
    record.savePointFloatValues[statIndex(record.savePointFloatStats, nameAt(frame, 0))] = frameFloat(frame, 4);
}

void LevelMetaDataGlobals_setSavePointIntStatValue_proxy(void* frame)
{
    sLevelMetaData& record = currentRecordForSavePoint();
    record.savePointIntValues[statIndex(record.savePointIntStats, nameAt(frame, 0))] = frameInt(frame, 4);
}

// The save point is a single number held by the database and not by a level record, so this works
// even when the current level has no record.
void LevelMetaDataGlobals_getCurrentSavePoint_proxy(void* frame)
{
    setFrameInt(frame, 0, database()->m_CurrentSavePoint);
}

// Save point statistics aren't touched here, even for 0; a script that wants them at their
// defaults calls resetSavePointStats as well.
void LevelMetaDataGlobals_setCurrentSavePoint_proxy(void* frame)
{
    const int savePoint = frameInt(frame, 0);
    database()->m_CurrentSavePoint = savePoint;
    // Save point 0 is the start of the level: the hosts start over too.
    if (savePoint == 0) {
        // Without a dialogue manager only the number changes.
        if (cDialogueManager* const dialogue = GetGameDialogueManager()) {
            dialogue->Reset();
        }
    }
}

// Scripts can only read this index: the export list has no function that sets it.
void LevelMetaDataGlobals_getMostRecentLevelIndex_proxy(void* frame)
{
    setFrameInt(frame, 0, database()->m_MostRecentLevelIndex);
}

// An index and not a count: with orders 0 to 4 it gives 4, so a script's loop over the levels must
// include it.
void LevelMetaDataGlobals_getHighestLevelOrderIndex_proxy(void* frame)
{
    setFrameInt(frame, 0, database()->GetHighestLevelOrderIndex());
}

// Gives 0 both for an unknown order and for a level without unlocks, so a loop from 0 up to the
// count never reaches the fatal index check.
void LevelMetaDataGlobals_getNumUnlocksForLevelOrderIndex_proxy(void* frame)
{
    const sLevelMetaData* const record = database()->FindLevelByOrderIndex(frameInt(frame, 4));
    setFrameInt(frame, 0, record != nullptr ? record->unlocks.n() : 0);
}

// Describes one unlock in the script's bag. A null bag, a bad unlock index or an unknown type
// stops the game, while an unknown level order leaves the bag as it was.
void LevelMetaDataGlobals_getUnlockInfoForLevel_proxy(void* frame)
{
    if (frameWord(frame, 8) == 0) {
        GTFO("Somehow got a NULL dest info bag!");
    }
    // A bag where no bag can live has already raised the script exception.
    CDataBag* const bag = frameObject<CDataBag>(frame, 8);
    if (bag == nullptr) {
        return;
    }
    const sLevelMetaData* const record = database()->FindLevelByOrderIndex(frameInt(frame, 0));
    if (record == nullptr) {
        return;
    }
    const int unlockIndex = frameInt(frame, 4);
    checkUnlockIndex(*record, unlockIndex);
    // Indexed by the unlock's type and status, so the order must follow those values: type 2 with
    // status 1 gives "Movie" and "NotViewed".
    static const char* const kTypeNames[] = {"LoadingScreen", "ConceptArt", "Movie", "Music"};
    static const char* const kStatusNames[] = {"Locked", "NotViewed", "Viewed"};
    const sUnlockInfo& unlock = *record->unlocks[unlockIndex];
    // Checked before the first write, so an unknown type neither reads past kTypeNames nor leaves
    // the bag half filled.
    if (unlock.type < 0 || unlock.type > 3) {
        GTFO("Unknown/unsupported unlock type encountered!");
    }
    bag->setString("UnlockType", kTypeNames[unlock.type]);
    bag->setString("FileName", unlock.fileName);
    bag->setString("UnlockName", unlock.name);
    const int status = record->unlockStatus[unlockIndex];
    // Any other status writes nothing, so whatever the bag already held under "UnlockStatus"
    // stays.
    if (status >= 0 && status <= 2) {
        bag->setString("UnlockStatus", kStatusNames[status]);
    }
}

void LevelMetaDataGlobals_setUnlockAsViewed_proxy(void* frame)
{
    const int levelIndex = frameInt(frame, 0);
    sLevelMetaData* const record = database()->FindLevelByOrderIndexNonConst(levelIndex);
    if (record == nullptr) {
        GTFO("Requested to set an unlock viewed for an invalid level index:  %d", levelIndex);
    }
    const int unlockIndex = frameInt(frame, 4);
    checkUnlockIndex(*record, unlockIndex);
    // A reference into the record, so the assignment below changes the player's progress directly.
    sUnlockInfo::eUnlockStatus& status = record->unlockStatus[unlockIndex];
    if (status == sUnlockInfo::eUnlockStatus_Locked) {
        GTFO("Attempted to set a LOCKED unlock to VIEWED!");
    }
    // Viewed is accepted too, so marking the same unlock twice changes nothing.
    if (status == sUnlockInfo::eUnlockStatus_NotViewed || status == sUnlockInfo::eUnlockStatus_Viewed) {
        status = sUnlockInfo::eUnlockStatus_Viewed;
    }
}

// The result is the index that getUnlockInfoForLevel and setUnlockAsViewed expect for the same
// level. Case is ignored, and the first match wins when two names are alike.
void LevelMetaDataGlobals_getUnlockIndexFromName_proxy(void* frame)
{
    const int levelIndex = frameInt(frame, 4);
    const sLevelMetaData* const record = database()->FindLevelByOrderIndex(levelIndex);
    if (record == nullptr) {
        GTFO("Requested an unlock index for an invalid level index:  %d", levelIndex);
    }
    const char* const unlockName = nameAt(frame, 8);
    for (int i = 0; i < record->unlocks.n(); ++i) {
        if (__kvo_stricmp(record->unlocks[i]->name, unlockName) == 0) {
            setFrameInt(frame, 0, i);
            return;
        }
    }
    GTFO("Couldn't find unlock name '%s' for level index %d!", unlockName, levelIndex);
}

// Sums the level and its children, then stores the four results through the pointers at offsets 4,
// 8, 12 and 16, in the order of kNames.
void LevelMetaDataGlobals_getLevelTotalsWithChildren_proxy(void* frame)
{
    static const char* const kNames[] = {"numCollectables", "numTotalCollectables", "numMeteorites",
                                         "numTotalMeteorites"};
    s32* results[4];
    // All four pointers are resolved before anything is written, so a bad one leaves the script's
    // variables unchanged. A null pointer stops the game; one that yields no object just ends the
    // call.
    for (int i = 0; i < 4; ++i) {
        if (frameWord(frame, 4 + 4 * i) == 0) {
            GTFO("Called 'getLevelTotalsWithChildren' with a NULL %s pointer", kNames[i]);
        }
        results[i] = frameObject<s32>(frame, 4 + 4 * i);
        if (results[i] == nullptr) {
            return;
        }
    }
    const cQVLevelMetaDatabase* const levels = database();
    // The query fills int references, so the sums land in locals first. If a script passes one
    // variable twice, the sums are still right and the later copy is the one it keeps.
    int totals[4];
    levels->GetSpecialQueryTotals(levels->FindLevelByOrderIndex(frameInt(frame, 0)),
                                  cQVLevelMetaDatabase::eMDT_TotalsWithChildren, totals[0], totals[1], totals[2],
                                  totals[3]);
    for (int i = 0; i < 4; ++i) {
        *results[i] = totals[i];
    }
}

// Each declaration fixes its proxy's frame layout: 4 bytes per parameter, after a 4-byte result if
// there is one. For setTrackedIntStatValue that puts statName at 0, intValue at 4 and
// optionalLevelName at 8, so a changed declaration needs new offsets in its proxy.
void LevelMetaDataGlobals::initClass()
{
    struct SExport {
        const char* declaration;
        void (*proxy)(void*);
    };
    // Parameters marked @ reach the proxy as references, which it tests for null and resolves with
    // frameObject before use.
    static const SExport kExports[] = {
        {"bool hasCollectableIndex(int collectableIndex)", LevelMetaDataGlobals_hasCollectableIndex_proxy},
        {"bool hasMeteorIndex(int meteorIndex)", LevelMetaDataGlobals_hasMeteorIndex_proxy},
        {"int numCollectablesFound(string levelName)", LevelMetaDataGlobals_numCollectablesFound_proxy},
        {"int totalCollectablesForLevel(string levelName)", LevelMetaDataGlobals_totalCollectablesForLevel_proxy},
        {"int numMeteoritesFound(string levelName)", LevelMetaDataGlobals_numMeteoritesFound_proxy},
        {"int totalMeteoritesForLevel(string levelName)", LevelMetaDataGlobals_totalMeteoritesForLevel_proxy},
        {"int getLevelOrderIndexFromName(string levelName)", LevelMetaDataGlobals_getLevelOrderIndexFromName_proxy},
        {"string getLevelNameFromOrderIndex(int levelIndex)", LevelMetaDataGlobals_getLevelNameFromOrderIndex_proxy},
        {"string getLevelDisplayTagFromOrderIndex(int levelIndex)",
         LevelMetaDataGlobals_getLevelDisplayTagFromOrderIndex_proxy},
        {"float getTrackedFloatStatValue(string statName, string optionalLevelName)",
         LevelMetaDataGlobals_getTrackedFloatStatValue_proxy},
        {"int getTrackedIntStatValue(string statName, string optionalLevelName)",
         LevelMetaDataGlobals_getTrackedIntStatValue_proxy},
        {"void setTrackedFloatStatValue(string statName, float floatValue, string optionalLevelName)",
         LevelMetaDataGlobals_setTrackedFloatStatValue_proxy},
        {"void setTrackedIntStatValue(string statName, int intValue, string optionalLevelName)",
         LevelMetaDataGlobals_setTrackedIntStatValue_proxy},
        {"void resetSavePointStats()", LevelMetaDataGlobals_resetSavePointStats_proxy},
        {"float getSavePointFloatStatValue(string statName)", LevelMetaDataGlobals_getSavePointFloatStatValue_proxy},
        {"int getSavePointIntStatValue(string statName)", LevelMetaDataGlobals_getSavePointIntStatValue_proxy},
        {"void setSavePointFloatStatValue(string statName, float floatValue)",
         LevelMetaDataGlobals_setSavePointFloatStatValue_proxy},
        {"void setSavePointIntStatValue(string statName, int intValue)",
         LevelMetaDataGlobals_setSavePointIntStatValue_proxy},
        {"int getCurrentSavePoint()", LevelMetaDataGlobals_getCurrentSavePoint_proxy},
        {"void setCurrentSavePoint(int savePointIndex)", LevelMetaDataGlobals_setCurrentSavePoint_proxy},
        {"int getMostRecentLevelIndex()", LevelMetaDataGlobals_getMostRecentLevelIndex_proxy},
        {"int getHighestLevelOrderIndex()", LevelMetaDataGlobals_getHighestLevelOrderIndex_proxy},
        {"int getNumUnlocksForLevelOrderIndex(int levelOrderIndex)",
         LevelMetaDataGlobals_getNumUnlocksForLevelOrderIndex_proxy},
        {"void getUnlockInfoForLevel(int levelIndex, int unlockIndex, @CDataBag destInfo)",
         LevelMetaDataGlobals_getUnlockInfoForLevel_proxy},
        {"void setUnlockAsViewed(int levelIndex, int unlockIndex)", LevelMetaDataGlobals_setUnlockAsViewed_proxy},
        {"int getUnlockIndexFromName(int levelIndex, string unlockName)",
         LevelMetaDataGlobals_getUnlockIndexFromName_proxy},
        {"void getLevelTotalsWithChildren(int levelIndex, @int destNumCollectables, @int destTotalNumCollectables, "
         "@int destNumMeteorites, @int destTotalNumMeteorites)",
         LevelMetaDataGlobals_getLevelTotalsWithChildren_proxy},
    };
    for (const SExport& entry : kExports) {
        TalvoVirtualMachine::exportNativeFunction(nullptr, entry.declaration, entry.proxy);
    }
}
