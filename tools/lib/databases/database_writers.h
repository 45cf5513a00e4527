// Writes the game's two packed binary databases, "LevelMetaData.mxb" and "ItemDatabase.xdb", for
// tests and the sample disc: little-endian numbers, strings ended by a NUL, no padding. Every field
// of a record can be set; the defaults are the values a reader keeps when the field is missing.
#pragma once

#include "sdk/types.h"

#include <string>
#include <vector>

// Appends fields in the databases' layout.
class CDatabaseBytes {
public:
    void int32(s32 value);
    void uint32(u32 value);
    void float32(float value);
    void int16(s16 value);
    void string(const std::string& text);

    std::string bytes;
};

struct SLevelGoalDesc {
    std::string name;
    std::string textB;
    s32 values[4] = {};
    std::string texts[3];
    // In file order.
    float floats[4] = {};
    s16 flag = 0;
};

struct SLevelImageDesc {
    std::string name;
    std::string fileName;
    s32 values[3] = {};
    s32 flag = 0;
    // The line of the source that gives it (0: none), for the messages that name it; not written.
    int line = 0;
};

struct SLevelScriptSpriteDesc {
    std::string name;
    // Empty: the sprite shows the game's dimmer texture.
    std::string imageName;
    std::string text;
    s32 horizontalAlignment = 1;
    s32 verticalAlignment = 1;
    // The line of the source that gives it (0: none), for the messages that name it; not written.
    int line = 0;
};

struct SLevelUnlockDesc {
    std::string name;
    std::string fileName;
    s32 type = 0;
    s32 conditionKind = 0;
    s32 conditionValue = 0;
};

template <typename T>
struct SLevelStatDesc {
    std::string name;
    T defaultValue = T();
};

struct SLevelMetaRecordDesc {
    s32 version = 21;
    std::string name;
    std::string textB;
    u32 colour1 = 0xFF000000u;
    u32 colour2 = 0xFFFF0000u;
    float value = 0.75f;
    u32 colour3 = 0xFFFFFF00u;
    u32 colour4 = 0xFF00FF00u;
    std::vector<SLevelGoalDesc> goals;
    std::vector<SLevelImageDesc> images;
    std::vector<SLevelScriptSpriteDesc> scriptSprites;
    std::vector<SLevelUnlockDesc> unlocks;
    std::vector<SLevelStatDesc<float>> trackedFloatStats;
    std::vector<SLevelStatDesc<s32>> trackedIntStats;
    std::vector<SLevelStatDesc<float>> savePointFloatStats;
    std::vector<SLevelStatDesc<s32>> savePointIntStats;
    // Three names each.
    std::vector<std::vector<std::string>> speakers;
    std::string storedTexts[2];
    s32 storedValues[2] = {};
    s32 collectables = 0;
    s32 meteorites = 0;
    s32 orderIndex = -1;
    std::string storedText;
    std::string displayTag;
    bool isMenu = false;
    std::string parentLevelName;
    bool storedFlag = false;
};

// One record as it stands in the file.
std::string buildLevelMetaRecord(const SLevelMetaRecordDesc& record);
// The whole file: the record count, then the records.
std::string buildLevelMetaDataFile(const std::vector<SLevelMetaRecordDesc>& records);
// A kitchen with a record of every kind a level carries, and a pantry that is its child: the database
// the fuzzing seeds and the fuzzed script run read.
std::vector<SLevelMetaRecordDesc> sampleLevelMetaRecords();

struct SItemWeaponModeDesc {
    float values[2] = {};
    s32 trajectoryType = 0;
    float moreValues[3] = {};
    s32 damageType = 100;
    s32 attackType = 1;
    float attackValues[2] = {1.0f, 0.0f};
    s32 count = 1;
    float countValue = 0.0f;
    std::string soundNames[3];
    float soundValue = 0.0f;
    std::string effectNames[2];
    std::string storedName;
};

struct SItemPrerequisiteDesc {
    std::string itemName;
    std::string text;
};

struct SItemVectorPairDesc {
    float a[3] = {};
    float b[3] = {};
};

struct SItemDesc {
    s32 version = 26;
    // Stored as its hash, the item's id.
    std::string name;
    std::string assetFileName;
    s32 flag = 0;
    std::string iconName;
    std::vector<SItemPrerequisiteDesc> prerequisites;
    u32 storedWord = 0;
    std::string storedText;
    float storedValue = 0.0f;
    // The count written is weaponModeCount when it is 0 or more, else the number of modes.
    std::vector<SItemWeaponModeDesc> weaponModes;
    s32 weaponModeCount = -1;
    float ammoValue = 0.0f;
    s32 ammoDamageType = 100;
    float ammoValues[3] = {};
    std::string ammoEffectNames[3];
    float decalValue = 0.0f;
    s32 decalType = -1;
    s32 gaugeType = 0;
    float storedValues[2] = {};
    std::string effectName;
    std::string secondEffectName;
    bool storedFlags[2] = {true, false};
    // The count written is vectorPairCount when it is 0 or more, else the number of pairs.
    std::vector<SItemVectorPairDesc> vectorPairs;
    s32 vectorPairCount = -1;
    float vector[3] = {1.0f, 1.0f, 1.0f};
    float angles[3] = {};
    float moreValues[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    s32 storedInt = 0;
    std::string soundName;
    bool alwaysCache = false;
};

std::string buildItemRecord(const SItemDesc& item);
std::string buildItemDatabaseFile(const std::vector<SItemDesc>& items);

// Reads a readable source into records, line by line ('#' starts a comment); false with the reason
// and line on a line it does not understand, on level records the game would misread in silence: two
// of one name (in any case), two levels of one order, an order below 0, a menu flag other than 0 or 1;
// on a script sprite naming no image of its record, which stops the game as the level starts; and on
// a second item of one name (in any case), which the game drops.
//   level NAME           starts a level record, followed by its lines:
//     menu 0|1, order N, tag TEXT, parent NAME, collectables N, meteorites N, goal NAME,
//     image NAME FILE, sprite NAME IMAGE HALIGN VALIGN [TEXT...], unlock NAME FILE TYPE KIND VALUE,
//     stat float|int|savefloat|saveint NAME DEFAULT
//   item NAME            starts an item, followed by:
//     asset FILE, icon NAME, sound NAME, effect NAME, ammo-effect NAME (up to three),
//     always-cache 0|1
bool parseDatabaseSource(const std::string& text, std::vector<SLevelMetaRecordDesc>& levels,
                         std::vector<SItemDesc>& items, std::string& error);
