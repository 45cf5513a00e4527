// The level meta database: one record of descriptive data and run-time player progress for every
// level of the game, read once per run from "LevelMetaData.mxb". The game object holds it through
// iLevelMetaDatabase; the level scripts and the script sprite screen read the records.
#pragma once

#include "foundation/containers/array.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/hashed_string.h"
#include "script/events/event_manager.h"
#include "sdk/types.h"

#include <map>

class CInStream;
class cAddCollectableItemEvent;
class cAddMeteoriteEvent;
class cAddUnlockEvent;
class cSetGoalCompletedEvent;

extern const char* const kLevelMetaDataDirectory;
extern const char* const kLevelMetaDataFile;

typedef cHashedString<81484> tLevelKey;

struct sLevelMetaData {
    struct sGoalInfo {
        DynamicString name;
        DynamicString textB;
        s32 values[4] = {};
        cHashedString<1104178> id;
        DynamicString texts[3];
        // The file's first, third, second and fourth float, in that order.
        float floats[4] = {};
        bool flag = false;
        bool completed = false;
    };

    struct sImageInfo {
        DynamicString name;
        DynamicString fileName;
        s32 values[2] = {};
        cHashedString<81448> id;
        s32 value = 0;
        bool flag = false;
    };

    struct sScriptSpriteInfo {
        DynamicString name;
        // Names an image of the same level; empty for the screen-dim texture.
        DynamicString imageName;
        DynamicString text;
        s32 horizontalAlignment = 0;
        s32 verticalAlignment = 0;
    };

    struct sUnlockInfo {
        enum eUnlockStatus {
            eUnlockStatus_Locked = 0,
            eUnlockStatus_NotViewed = 1,
            eUnlockStatus_Viewed = 2,
        };

        DynamicString name;
        DynamicString fileName;
        // 0 loading screen, 1 concept art, 2 movie, 3 music.
        s32 type = 0;
        // 1: unlocked when the number of collectables found reaches conditionValue; 2: when the
        // collectable with index conditionValue is found; anything else never unlocks.
        s32 conditionKind = 0;
        s32 conditionValue = 0;
    };

    template <typename T>
    struct sTrackedStatInfo {
        DynamicString name;
        T defaultValue = T();
    };

    struct sSpeakerInfo {
        DynamicString names[3];
    };

    sLevelMetaData();
    ~sLevelMetaData();

    // Back to the state of a new run: nothing found, everything locked, statistics at their defaults,
    // no goal completed.
    void ResetPlayerData();

    // Lower-case.
    DynamicString name;
    DynamicString levelTextB;
    u32 colour1;
    u32 colour2;
    float value;
    u32 colour3;
    u32 colour4;
    Array<sGoalInfo*> goals;
    Array<sImageInfo*> images;
    Array<sScriptSpriteInfo*> scriptSprites;
    Array<sUnlockInfo*> unlocks;
    Array<sTrackedStatInfo<float>*> trackedFloatStats;
    Array<sTrackedStatInfo<s32>*> trackedIntStats;
    Array<sTrackedStatInfo<float>*> savePointFloatStats;
    Array<sTrackedStatInfo<s32>*> savePointIntStats;
    Array<sSpeakerInfo*> speakers;
    DynamicString storedTexts[2];
    s32 storedValues[2];
    // The level's place in the game's order; -1 when not set.
    s32 orderIndex;
    DynamicString storedText;
    DynamicString displayTag;
    bool isMenu;
    // The level this one continues; empty for none.
    DynamicString parentLevelName;
    bool storedFlag;

    // Player progress, sized when the record is read and never resized.
    Array<bool> collectableFound;
    Array<bool> meteoriteFound;
    Array<sUnlockInfo::eUnlockStatus> unlockStatus;
    Array<float> trackedFloatValues;
    Array<s32> trackedIntValues;
    Array<float> savePointFloatValues;
    Array<s32> savePointIntValues;

private:
    sLevelMetaData(const sLevelMetaData&) = delete;
    sLevelMetaData& operator=(const sLevelMetaData&) = delete;
};

class iLevelMetaDatabase {
public:
    virtual ~iLevelMetaDatabase();
    virtual bool vLoadDatabase() = 0;
    // Reads one level record at the stream's position.
    virtual bool vLoadDatabaseFromStream(CInStream& stream, const char* name, const char* fileName) = 0;
    // Whether the stream's next int32 is the version this database reads.
    virtual bool vCheckMDBVersion(CInStream& stream) = 0;
    virtual bool vCurrentLevelIsMenu() const = 0;
    virtual void vResetMDT() = 0;
};

class cQVLevelMetaDatabase : public iLevelMetaDatabase {
public:
    static constexpr s32 kVersion = 21;

    // The path of the level being loaded or played, which the game keeps; the game registers it at
    // start-up. Unset, no level is loaded.
    typedef const char* (*tCurrentLevelNameSource)();
    static tCurrentLevelNameSource s_currentLevelName;

    enum eMDT_TotalsQueryType {
        eMDT_TotalsLevelOnly = 0,
        eMDT_TotalsWithChildren = 1,
        eMDT_TotalsWithParents = 2,
    };

    // Listens for the goal, collectable, meteorite and unlock events on the event bus that is up; with
    // no bus yet (tools, tests of the file alone) the records are only read.
    cQVLevelMetaDatabase();
    ~cQVLevelMetaDatabase() override;

    // Reads the file unless records are already here, so progress lasts the whole run. A file that
    // cannot be opened or holds a record of another version is a fatal stop.
    bool vLoadDatabase() override;
    // Of two records with one level name (any case) the first stays.
    bool vLoadDatabaseFromStream(CInStream& stream, const char* name, const char* fileName) override;
    bool vCheckMDBVersion(CInStream& stream) override;
    // The menu flag of the loaded level's record; false when it has none.
    bool vCurrentLevelIsMenu() const override;
    void vResetMDT() override;

    const sLevelMetaData* GetLevelMetaData(tLevelKey key) const;
    sLevelMetaData* GetNonConstLevelMetaData(tLevelKey key);
    // The record of the loaded level, found by the base name of its path.
    const sLevelMetaData* GetCurrentLevelMetaData() const;
    sLevelMetaData* GetNonConstCurrentLevelMetaData();
    // The first record in key order with that order index, or null.
    const sLevelMetaData* FindLevelByOrderIndex(int orderIndex) const;
    sLevelMetaData* FindLevelByOrderIndexNonConst(int orderIndex);
    // -1 when no record has an order index.
    int GetHighestLevelOrderIndex() const;
    // The first record in key order that names this one as its parent.
    const sLevelMetaData* GetChildLevel(const sLevelMetaData* record) const;
    const sLevelMetaData* GetParentLevel(const sLevelMetaData* record) const;
    // Collectables and meteorites found and in total: of the record alone, or summed along its
    // children or its parents. A walk ends at a record it has already counted.
    void GetSpecialQueryTotals(const sLevelMetaData* record, eMDT_TotalsQueryType kind, int& numCollectables,
                               int& numTotalCollectables, int& numMeteorites, int& numTotalMeteorites) const;

    int GetRecordCount() const { return static_cast<int>(m_MetaData.size()); }

    // Progress of the current level (or of the level an unlock names). Each handles its event at once,
    // inside the raise; a level without a record, or a goal, collectable or unlock it does not have, is
    // a fatal stop. Finding a collectable raises cCollectableWasAddedEvent and then a cAddUnlockEvent
    // for each locked unlock it earns; an unlock raises cUnlockOccurredEvent.
    bool HandleSetGoalCompletedEvent(const cSetGoalCompletedEvent& event);
    bool HandleAddCollectableItemEvent(const cAddCollectableItemEvent& event);
    bool HandleAddMeteoriteEvent(const cAddMeteoriteEvent& event);
    bool HandleAddUnlockEvent(const cAddUnlockEvent& event);

    s32 m_MostRecentLevelIndex;
    s32 m_CurrentSavePoint;

private:
    cQVLevelMetaDatabase(const cQVLevelMetaDatabase&) = delete;
    cQVLevelMetaDatabase& operator=(const cQVLevelMetaDatabase&) = delete;

    // The first record in key order whose field equals the name (any case); null for an empty name.
    const sLevelMetaData* FindFirstNaming(DynamicString sLevelMetaData::*field, const char* name) const;

    // Declared in this order so they leave the bus in the reverse: unlock, meteorite, collectable, goal.
    cAutoEventListener m_GoalListener;
    cAutoEventListener m_CollectableListener;
    cAutoEventListener m_MeteoriteListener;
    cAutoEventListener m_UnlockListener;
    std::map<tLevelKey, sLevelMetaData*> m_MetaData;
};
