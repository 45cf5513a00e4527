/*
 * Reads the level records from their binary file into a map keyed by hashed level name, and keeps
 * the player's progress in the same records. Loading fills the fixed lists first, then sizes the
 * progress arrays to match them and resets their values. Lookups go by key, by order index, by
 * parent or child name, or by the current level, whose name comes from a replaceable function.
 * Events then change the progress: a collectable may raise unlock events, which come back to this
 * class through the event manager. The map owns the records, so the pointers handed out last only
 * as long as the database.
 */
#include "cooking/progress/level_meta_database.h"

#include "cooking/progress/database_field_reader.h"
#include "cooking/progress/dialogue_manager.h"
#include "cooking/progress/level_meta_events.h"
#include "cooking/progress/progress_game_hooks.h"
#include "foundation/core/fatal.h"
#include "foundation/files/path_utils.h"
#include "foundation/math/byte_order.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/string_utils.h"
#include "ui/screens/objectives_screen.h"
#include "ui/screens/screen_game_hooks.h"
#include "ui/screens/screen_manager.h"

#include <string>
#include <type_traits>

const char* const kLevelMetaDataDirectory = "data\\LevelMetaData";
const char* const kLevelMetaDataFile = "LevelMetaData.mxb";

namespace {

// The first value of s_currentLevelName, so that GetCurrentLevelMetaData can call through the
// pointer without a null test before another source is set.
const char* noLevelLoaded()
{
    return "";
}

// Smallest size of each entry in the file: every string at least its NUL.
const int kMinimumRecordBytes = 4;
// Two strings, four ints, three more strings, four floats and a two-byte flag: 2 + 16 + 3 + 16 + 2
// = 39 bytes. This must change together with the goal loop in vLoadDatabaseFromStream.
const int kMinimumGoalBytes = 2 + 4 * 4 + 3 + 4 * 4 + 2;
// Two strings, three ints and four bytes for the flag, 18 bytes.
const int kMinimumImageBytes = 2 + 3 * 4 + 4;
const int kMinimumScriptSpriteBytes = 3 + 2 * 4;
const int kMinimumUnlockBytes = 2 + 3 * 4;
// A name and one four-byte value. The same size serves the float and the int lists.
const int kMinimumStatBytes = 1 + 4;
const int kMinimumSpeakerBytes = 3;

// The record's lists hold plain pointers and own what they point to, so the entries must be
// deleted one by one before the list goes.
template <typename T>
void deleteAll(Array<T*>& list)
{
    for (T* const entry : list) {
        delete entry;
    }
    list.empty();
}

// The text through the lower-case table, without a buffer of fixed size.
DynamicString lowerCased(const char* text)
{
    std::string lower(text);
    for (char& c : lower) {
        // The cast to u8 comes before the lookup because char may be signed: byte 0xE9 would
        // otherwise be index -23, in front of the table, instead of 233.
        c = static_cast<char>(gCharToLowerTable[static_cast<u8>(c)]);
    }
    return DynamicString(lower.c_str());
}

// Ownership passes to the caller. The loader hands each entry to a list of the record, and the
// record itself to the map.
template <typename T>
T* newEntry()
{
    T* const entry = new T;
    if (entry == nullptr) {
        GTFO("Out of memory");
    }
    return entry;
}

// Reads a counted list of names with default values, for float and int statistics alike. The
// choice must be made at compile time: with an ordinary if, both reads would have to compile for
// either type of defaultValue.
template <typename T>
void readStats(cDatabaseFieldReader& reader, const char* listName, Array<sLevelMetaData::sTrackedStatInfo<T>*>& stats)
{
    const int count = reader.ReadCount(listName, kMinimumStatBytes);
    for (int i = 0; i < count; ++i) {
        sLevelMetaData::sTrackedStatInfo<T>* const stat = newEntry<sLevelMetaData::sTrackedStatInfo<T>>();
        reader.ReadString(stat->name);
        if constexpr (std::is_same_v<T, float>) {
            reader.ReadFloat(stat->defaultValue);
        } else {
            reader.ReadInt(stat->defaultValue);
        }
        stats.add(stat);
    }
}

// Pairs value i with statistic i, so values may not be longer than stats. The loader makes them
// equally long before the first reset.
template <typename T>
void resetValues(Array<T>& values, const Array<sLevelMetaData::sTrackedStatInfo<T>*>& stats)
{
    for (int i = 0; i < values.n(); ++i) {
        values[i] = stats[i]->defaultValue;
    }
}

// Counts the flags afresh instead of keeping a running total, so picking up the same collectable
// twice cannot count it twice.
int countFound(const Array<bool>& flags)
{
    int found = 0;
    for (const bool flag : flags) {
        found += flag ? 1 : 0;
    }
    return found;
}

}  // namespace

cQVLevelMetaDatabase::tCurrentLevelNameSource cQVLevelMetaDatabase::s_currentLevelName = noLevelLoaded;

// Presets only: the loader overwrites each of these fields from the file. An orderIndex of -1 is
// below the real indices and matches what GetHighestLevelOrderIndex gives when it finds none.
sLevelMetaData::sLevelMetaData()
    : colour1(0xFF000000u),
      colour2(0xFFFF0000u),
      value(0.75f),
      colour3(0xFFFFFF00u),
      colour4(0xFF00FF00u),
      storedValues{0, 0},
      orderIndex(-1),
      isMenu(false),
      storedFlag(false)
{
}

// Frees the nine lists of heap entries. The flags, statuses and current values are arrays of plain
// values and go with the record.
sLevelMetaData::~sLevelMetaData()
{
    deleteAll(goals);
    deleteAll(images);
    deleteAll(scriptSprites);
    deleteAll(unlocks);
    deleteAll(trackedFloatStats);
    deleteAll(trackedIntStats);
    deleteAll(savePointFloatStats);
    deleteAll(savePointIntStats);
    deleteAll(speakers);
}

// Returns only the progress to its start and leaves what came from the file alone. It writes over
// the arrays' present sizes, so the loader must size them before its call. Statistics go back to
// the defaults in the file, not to zero.
void sLevelMetaData::ResetPlayerData()
{
    for (bool& found : collectableFound) {
        found = false;
    }
    for (bool& found : meteoriteFound) {
        found = false;
    }
    for (sUnlockInfo::eUnlockStatus& status : unlockStatus) {
        status = sUnlockInfo::eUnlockStatus_Locked;
    }
    resetValues(trackedFloatValues, trackedFloatStats);
    resetValues(trackedIntValues, trackedIntStats);
    resetValues(savePointFloatValues, savePointFloatStats);
    resetValues(savePointIntValues, savePointIntStats);
    for (sGoalInfo* const goal : goals) {
        goal->completed = false;
    }
}

iLevelMetaDatabase::~iLevelMetaDatabase() {}

// The event manager must exist before the database is built, because the listeners are registered
// only here. Without it the database still loads and answers lookups, but no progress events reach
// it.
cQVLevelMetaDatabase::cQVLevelMetaDatabase() : m_MostRecentLevelIndex(0), m_CurrentSavePoint(0)
{
    if (cEventManager::m_Instance == nullptr) {
        return;
    }
    m_GoalListener.Register(*this, &cQVLevelMetaDatabase::HandleSetGoalCompletedEvent);
    m_CollectableListener.Register(*this, &cQVLevelMetaDatabase::HandleAddCollectableItemEvent);
    m_MeteoriteListener.Register(*this, &cQVLevelMetaDatabase::HandleAddMeteoriteEvent);
    m_UnlockListener.Register(*this, &cQVLevelMetaDatabase::HandleAddUnlockEvent);
}

cQVLevelMetaDatabase::~cQVLevelMetaDatabase()
{
    for (auto& entry : m_MetaData) {
        delete entry.second;
    }
}

// Returns true even when the file holds no records, in which case the map stays empty and the next
// call opens the file again. The count is read first, and each call below then takes up the stream
// where the last one stopped.
bool cQVLevelMetaDatabase::vLoadDatabase()
{
    if (!m_MetaData.empty()) {
        return true;
    }
    CInStreamMemory* const contents = cDatabaseFieldReader::OpenFile(
        kLevelMetaDataDirectory, kLevelMetaDataFile,
        "Can't open binary LevelMetaData.mxb!\ndata\\LevelMetaData\\LevelMetaData.mxb is not on the disc or cannot be "
        "read: a disc's levels step (dbtool levels) builds it\n");
    const int count = cDatabaseFieldReader(*contents, kLevelMetaDataFile).ReadRecordCount(kMinimumRecordBytes);
    for (int i = 0; i < count; ++i) {
        vLoadDatabaseFromStream(*contents, "", kLevelMetaDataFile);
    }
    delete contents;
    return true;
}

// Reads one record in the fixed order of the file. The lists carry their own counts, so one
// misread field would shift the reads after it. The record enters the map only once it is
// complete.
bool cQVLevelMetaDatabase::vLoadDatabaseFromStream(CInStream& stream, const char* /*name*/, const char* fileName)
{
    cDatabaseFieldReader reader(stream, fileName);
    s32 version = 0;
    reader.ReadInt(version);
    reader.RequireWholeRecord();
    if (version != kVersion) {
        // A byte changed on the disc reads as a version too: the player must learn which file it was.
        GTFO("Old version of level meta data file %s:  %d.  %s\\%s is damaged, or was built for another version of "
             "the game: it holds a record of version %d, where the game reads %d; a disc's levels step (dbtool "
             "levels) builds it anew.\n",
             fileName, version, kLevelMetaDataDirectory, kLevelMetaDataFile, version, kVersion);
    }
    sLevelMetaData* const record = newEntry<sLevelMetaData>();
    // Kept as the file spells it, for the record name and the map key; the record itself gets a
    // lower-case copy at the end.
    DynamicString levelName;
    reader.ReadString(levelName);
    reader.SetRecordName(levelName);
    reader.ReadString(record->levelTextB);
    reader.ReadUInt(record->colour1);
    reader.ReadUInt(record->colour2);
    reader.ReadFloat(record->value);
    reader.ReadUInt(record->colour3);
    reader.ReadUInt(record->colour4);

    int count = reader.ReadCount("goal", kMinimumGoalBytes);
    for (int i = 0; i < count; ++i) {
        sLevelMetaData::sGoalInfo* const goal = newEntry<sLevelMetaData::sGoalInfo>();
        reader.ReadString(goal->name);
        reader.ReadString(goal->textB);
        for (s32& goalValue : goal->values) {
            reader.ReadInt(goalValue);
        }
        for (DynamicString& text : goal->texts) {
            reader.ReadString(text);
        }
        // Stored as first, third, second, fourth.
        reader.ReadFloat(goal->floats[0]);
        reader.ReadFloat(goal->floats[2]);
        reader.ReadFloat(goal->floats[1]);
        reader.ReadFloat(goal->floats[3]);
        reader.ReadShortFlag(goal->flag);
        // The id must use the same hash type as HandleSetGoalCompletedEvent, which finds a goal by
        // comparing these ids and not the names.
        goal->id = cHashedString<1104178>(goal->name);
        record->goals.add(goal);
    }

    count = reader.ReadCount("image", kMinimumImageBytes);
    for (int i = 0; i < count; ++i) {
        sLevelMetaData::sImageInfo* const image = newEntry<sLevelMetaData::sImageInfo>();
        reader.ReadString(image->name);
        reader.ReadString(image->fileName);
        reader.ReadInt(image->values[0]);
        reader.ReadInt(image->values[1]);
        reader.ReadInt(image->value);
        reader.ReadBool(image->flag);
        image->id = cHashedString<81448>(image->name);
        record->images.add(image);
    }

    count = reader.ReadCount("script sprite", kMinimumScriptSpriteBytes);
    for (int i = 0; i < count; ++i) {
        sLevelMetaData::sScriptSpriteInfo* const sprite = newEntry<sLevelMetaData::sScriptSpriteInfo>();
        reader.ReadString(sprite->name);
        reader.ReadString(sprite->imageName);
        reader.ReadString(sprite->text);
        reader.ReadInt(sprite->horizontalAlignment);
        reader.ReadInt(sprite->verticalAlignment);
        record->scriptSprites.add(sprite);
    }

    count = reader.ReadCount("unlock", kMinimumUnlockBytes);
    for (int i = 0; i < count; ++i) {
        sLevelMetaData::sUnlockInfo* const unlock = newEntry<sLevelMetaData::sUnlockInfo>();
        reader.ReadString(unlock->name);
        reader.ReadString(unlock->fileName);
        reader.ReadInt(unlock->type);
        reader.ReadInt(unlock->conditionKind);
        reader.ReadInt(unlock->conditionValue);
        record->unlocks.add(unlock);
    }

    readStats(reader, "tracked float statistic", record->trackedFloatStats);
    readStats(reader, "tracked int statistic", record->trackedIntStats);
    readStats(reader, "save-point float statistic", record->savePointFloatStats);
    readStats(reader, "save-point int statistic", record->savePointIntStats);

    count = reader.ReadCount("speaker", kMinimumSpeakerBytes);
    for (int i = 0; i < count; ++i) {
        sLevelMetaData::sSpeakerInfo* const speaker = newEntry<sLevelMetaData::sSpeakerInfo>();
        for (DynamicString& speakerName : speaker->names) {
            reader.ReadString(speakerName);
        }
        record->speakers.add(speaker);
    }

    reader.ReadString(record->storedTexts[0]);
    reader.ReadString(record->storedTexts[1]);
    reader.ReadInt(record->storedValues[0]);
    reader.ReadInt(record->storedValues[1]);
    // The file gives only how many collectables and meteorites there are. The numbers wait in
    // locals until the record is read to its end, and then become the lengths of the flag arrays.
    const int collectables = reader.ReadSize("collectable");
    const int meteorites = reader.ReadSize("meteorite");
    reader.ReadInt(record->orderIndex);
    reader.ReadString(record->storedText);
    reader.ReadString(record->displayTag);
    reader.ReadBool(record->isMenu);
    reader.ReadString(record->parentLevelName);
    reader.ReadBool(record->storedFlag);
    reader.RequireWholeRecord();

    record->name = lowerCased(levelName);
    // The progress arrays take the lengths of the lists they go with, so one index serves both, as
    // in unlocks[i] and unlockStatus[i]. ResetPlayerData has to come after the sizing, since it
    // fills just the entries that exist.
    record->collectableFound.n(collectables);
    record->meteoriteFound.n(meteorites);
    record->unlockStatus.n(record->unlocks.n());
    record->trackedFloatValues.n(record->trackedFloatStats.n());
    record->trackedIntValues.n(record->trackedIntStats.n());
    record->savePointFloatValues.n(record->savePointFloatStats.n());
    record->savePointIntValues.n(record->savePointIntStats.n());
    record->ResetPlayerData();

    // emplace never replaces an entry: of two levels with one key the first stays, and the later
    // record is deleted here because nothing else owns it. The method still returns true.
    if (!m_MetaData.emplace(tLevelKey(levelName), record).second) {
        delete record;
    }
    return true;
}

// Answers false for a wrong version where vLoadDatabaseFromStream stops the game. It consumes the
// version, which the loader expects to read itself, so the stream must go back before a record is
// loaded from it. If the read fails, the version is not looked at.
bool cQVLevelMetaDatabase::vCheckMDBVersion(CInStream& stream)
{
    s32 version;
    return readBinary(stream, &version) && version == kVersion;
}

// A current level without a record counts as not being a menu.
bool cQVLevelMetaDatabase::vCurrentLevelIsMenu() const
{
    const sLevelMetaData* const record = GetCurrentLevelMetaData();
    return record != nullptr && record->isMenu;
}

// Starts the whole progress over, for the levels and for the dialogue manager if the game has one.
// The loaded definitions stay, so no reload is needed.
void cQVLevelMetaDatabase::vResetMDT()
{
    m_MostRecentLevelIndex = 0;
    m_CurrentSavePoint = 0;
    for (auto& entry : m_MetaData) {
        entry.second->ResetPlayerData();
    }
    if (cDialogueManager* const dialogue = GetGameDialogueManager()) {
        dialogue->Reset();
    }
}

// Gives null for an unknown key. The record still belongs to the map and must not be deleted by
// the caller.
const sLevelMetaData* cQVLevelMetaDatabase::GetLevelMetaData(tLevelKey key) const
{
    const auto found = m_MetaData.find(key);
    return found != m_MetaData.end() ? found->second : nullptr;
}

sLevelMetaData* cQVLevelMetaDatabase::GetNonConstLevelMetaData(tLevelKey key)
{
    const auto found = m_MetaData.find(key);
    return found != m_MetaData.end() ? found->second : nullptr;
}

// Asks the name source anew on each call, so the answer follows a level change without being told.
// Only the base name of the path is used for the key, so it has to match the level name in the
// file. A name that cannot be split gives null, like a level without a record.
const sLevelMetaData* cQVLevelMetaDatabase::GetCurrentLevelMetaData() const
{
    char baseName[kMaxPathLength];
    if (!splitFilename(s_currentLevelName(), nullptr, nullptr, baseName, nullptr)) {
        return nullptr;
    }
    return GetLevelMetaData(tLevelKey(baseName));
}

sLevelMetaData* cQVLevelMetaDatabase::GetNonConstCurrentLevelMetaData()
{
    // Casting const away is allowed here because the records were created as non-const objects;
    // only the lookup's return type adds the const.
    return const_cast<sLevelMetaData*>(GetCurrentLevelMetaData());
}

// Searches the map in key order, so if several levels share an order index the first by key is
// found. Asking for -1 would find a level whose index is -1, not report an error.
const sLevelMetaData* cQVLevelMetaDatabase::FindLevelByOrderIndex(int orderIndex) const
{
    for (const auto& entry : m_MetaData) {
        if (entry.second->orderIndex == orderIndex) {
            return entry.second;
        }
    }
    return nullptr;
}

sLevelMetaData* cQVLevelMetaDatabase::FindLevelByOrderIndexNonConst(int orderIndex)
{
    return const_cast<sLevelMetaData*>(FindLevelByOrderIndex(orderIndex));
}

// Gives -1 for an empty database, and also when no level has an index of 0 or more.
int cQVLevelMetaDatabase::GetHighestLevelOrderIndex() const
{
    int highest = -1;
    for (const auto& entry : m_MetaData) {
        if (entry.second->orderIndex > highest) {
            highest = entry.second->orderIndex;
        }
    }
    return highest;
}

// The link is stored only in the child, so this looks for a level that names the given one as its
// parent. If several do, only the first in key order is returned.
const sLevelMetaData* cQVLevelMetaDatabase::GetChildLevel(const sLevelMetaData* record) const
{
    return record != nullptr ? FindFirstNaming(&sLevelMetaData::parentLevelName, record->name) : nullptr;
}

// A level without a parent has an empty parentLevelName, which FindFirstNaming answers with null.
const sLevelMetaData* cQVLevelMetaDatabase::GetParentLevel(const sLevelMetaData* record) const
{
    return record != nullptr ? FindFirstNaming(&sLevelMetaData::name, record->parentLevelName) : nullptr;
}

// The member pointer lets one search serve both directions: by parentLevelName for a child, by
// name for a parent. The comparison ignores case because name was lower-cased on loading while
// parentLevelName keeps the file's spelling.
const sLevelMetaData* cQVLevelMetaDatabase::FindFirstNaming(DynamicString sLevelMetaData::*field, const char* name) const
{
    // Without this test an empty name would match a level whose field is empty, so a level with no
    // parent could be taken for a child.
    if (name[0] == '\0') {
        return nullptr;
    }
    for (const auto& entry : m_MetaData) {
        if (__kvo_stricmp(entry.second->*field, name) == 0) {
            return entry.second;
        }
    }
    return nullptr;
}

// Adds up the found and total numbers along a chain of levels, starting with the given one. If it
// has 3 of 10 collectables and its child 2 of 5, a query with children gives 5 of 15. A kind other
// than the two chains counts the one level, and a null record leaves the four results at zero.
void cQVLevelMetaDatabase::GetSpecialQueryTotals(const sLevelMetaData* record, eMDT_TotalsQueryType kind,
                                                 int& numCollectables, int& numTotalCollectables, int& numMeteorites,
                                                 int& numTotalMeteorites) const
{
    numCollectables = 0;
    numTotalCollectables = 0;
    numMeteorites = 0;
    numTotalMeteorites = 0;
    // Parent names in the file may form a cycle; a walk stops at a record it has already counted.
    Array<const sLevelMetaData*> visited;
    while (record != nullptr) {
        // With A and B naming each other as parent, the walk goes A, B, A and ends here on the
        // third step, with both counted once.
        for (const sLevelMetaData* const seen : visited) {
            if (seen == record) {
                return;
            }
        }
        visited.add(record);
        numTotalCollectables += record->collectableFound.n();
        numTotalMeteorites += record->meteoriteFound.n();
        numCollectables += countFound(record->collectableFound);
        numMeteorites += countFound(record->meteoriteFound);
        if (kind == eMDT_TotalsWithChildren) {
            record = GetChildLevel(record);
        } else if (kind == eMDT_TotalsWithParents) {
            record = GetParentLevel(record);
        } else {
            record = nullptr;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Progress events

bool cQVLevelMetaDatabase::HandleSetGoalCompletedEvent(const cSetGoalCompletedEvent& event)
{
    sLevelMetaData* const record = GetNonConstCurrentLevelMetaData();
    if (record == nullptr) {
        GTFO("Attempted to set a goal completed when no level meta data existed!");
    }
    // Hashed once before the loop, so each goal costs only a comparison of ids.
    const cHashedString<1104178> id(event.goalName);
    for (int i = 0; i < record->goals.n(); ++i) {
        sLevelMetaData::sGoalInfo* const goal = record->goals[i];
        if (goal->id == id) {
            goal->completed = true;
            // This game registers no objectives screen, so the lookup finds none; the engine's layer
            // keeps the step for a game that does.
            cScreenManager* const screens = gScreenGameHooks.screenManager();
            iScreen* const objectives =
                screens != nullptr ? screens->GetScreenByScreenID(cObjectivesScreen::s_screenID) : nullptr;
            if (event.markSilently && objectives != nullptr) {
                // The screen is told the goal's position in the record's list, not its id. The
                // completed flag is already set by now, whether or not there is a screen or the
                // event asked for silent marking.
                static_cast<cObjectivesScreen*>(objectives)->SilentlyMarkGoalCompleted(i);
            }
            return true;
        }
    }
    // GTFO does not come back, so the method needs no return value on this path.
    GTFO("Attempted to set a goal completed that did not exist in this level's meta data!");
}

bool cQVLevelMetaDatabase::HandleAddCollectableItemEvent(const cAddCollectableItemEvent& event)
{
    sLevelMetaData* const record = GetNonConstCurrentLevelMetaData();
    if (record == nullptr) {
        GTFO("Attempted to set a collectable item completed when no level meta data existed!");
    }
    const s32 index = event.collectableIndex;
    // The index comes from the event, so it is checked against this level's array before it is
    // used to write. The valid range is 0 to n() - 1, and a level without collectables accepts
    // none.
    if (index < 0 || index >= record->collectableFound.n()) {
        GTFO("Specified a negative or out-of-bounds collectables index!");
    }
    record->collectableFound[index] = true;
    cCollectableWasAddedEvent added;
    // Counted after the flag is set, so the number includes the new collectable. Picking up the
    // same one again sends this event once more with an unchanged count.
    added.collectablesFound = countFound(record->collectableFound);
    added.collectablesInLevel = record->collectableFound.n();
    cEventManager::m_Instance->TriggerEvent(added);
    // Each unlock raised here is handled at once, so the next entry already sees it unlocked.
    for (int i = 0; i < record->unlocks.n(); ++i) {
        // Entries that are already unlocked are passed over, so a repeated pick-up does not raise
        // their events again.
        if (record->unlockStatus[i] != sLevelMetaData::sUnlockInfo::eUnlockStatus_Locked) {
            continue;
        }
        const sLevelMetaData::sUnlockInfo* const unlock = record->unlocks[i];
        // Kind 1 asks for a number found, kind 2 for one particular collectable: with a value of
        // 5, kind 1 is earned when five are found and kind 2 when the one with index 5 is picked
        // up. Other kinds are never earned here. Testing for equality is enough because one event
        // raises the count by at most one.
        const bool earned = (unlock->conditionKind == 1 && added.collectablesFound == unlock->conditionValue) ||
                            (unlock->conditionKind == 2 && index == unlock->conditionValue);
        if (earned) {
            cAddUnlockEvent unlockEvent;
            unlockEvent.unlockName = unlock->name;
            // A level whose orderIndex is -1 still works: HandleAddUnlockEvent takes -1 as the
            // current level, which is this same record.
            unlockEvent.levelIndex = record->orderIndex;
            cEventManager::m_Instance->TriggerEvent(unlockEvent);
        }
    }
    return true;
}

bool cQVLevelMetaDatabase::HandleAddMeteoriteEvent(const cAddMeteoriteEvent& /*event*/)
{
    return true;
}

// Finds the unlock by name, ignoring case, in the current level for index -1 or else in the level
// with that order index. A missing level or an unknown name is a fatal stop, but an unlock that is
// already open is not an error and gives true.
bool cQVLevelMetaDatabase::HandleAddUnlockEvent(const cAddUnlockEvent& event)
{
    sLevelMetaData* const record = event.levelIndex == -1 ? GetNonConstCurrentLevelMetaData()
                                                          : FindLevelByOrderIndexNonConst(event.levelIndex);
    if (record == nullptr) {
        GTFO("Attempted to set an unlock completed when no level meta data existed!");
    }
    for (int i = 0; i < record->unlocks.n(); ++i) {
        if (__kvo_stricmp(record->unlocks[i]->name, event.unlockName) != 0) {
            continue;
        }
        // Only a locked entry changes. A repeated event therefore neither puts a later status back
        // to NotViewed nor raises a second cUnlockOccurredEvent.
        if (record->unlockStatus[i] == sLevelMetaData::sUnlockInfo::eUnlockStatus_Locked) {
            // Set before the event below goes out, so a listener that looks at the record already
            // finds the unlock open.
            record->unlockStatus[i] = sLevelMetaData::sUnlockInfo::eUnlockStatus_NotViewed;
            cUnlockOccurredEvent occurred;
            occurred.unlockType = record->unlocks[i]->type;
            cEventManager::m_Instance->TriggerEvent(occurred);
        }
        return true;
    }
    GTFO("Attempted to add an unlock for an unlock that didn't exist!");
}
