/*
 * Turns level and item descriptions into the bytes of the game's database files, and reads such
 * descriptions from a line-based text source. The builders append fields in a fixed order through
 * one little-endian byte buffer, and a file is a record count followed by the records. The parser
 * keeps one current record, which a "level" or "item" line opens and the lines after it fill in.
 * Two check objects live as long as one parse and remember names and orders, so that clashes are
 * reported with both places instead of reaching the game.
 */
#include "tools/lib/databases/database_writers.h"

#include "tools/lib/source/source_words.h"

#include "foundation/strings/string_utils.h"
#include "game/script_sprite_screen.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <strings.h>
#include <type_traits>

void CDatabaseBytes::uint32(u32 value)
{
    for (int i = 0; i < 4; ++i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

void CDatabaseBytes::int32(s32 value)
{
    uint32(static_cast<u32>(value));
}

void CDatabaseBytes::float32(float value)
{
    // The bit pattern is copied rather than converted, so the value is kept exactly.
    u32 bits;
    memcpy(&bits, &value, sizeof bits);
    uint32(bits);
}

void CDatabaseBytes::int16(s16 value)
{
    // The unsigned copy keeps the sign bit out of the shift; -2 is written as FE FF.
    const u16 bits = static_cast<u16>(value);
    bytes += static_cast<char>(bits & 0xFF);
    bytes += static_cast<char>(bits >> 8);
}

void CDatabaseBytes::string(const std::string& text)
{
    // A string has no length in front, only the NUL at its end, so an empty one still takes one
    // byte.
    bytes += text;
    bytes += '\0';
}

namespace {

// Writes the stat's name and its default value. The type picks the writer at compile time; both
// kinds of value take four bytes, so only the list a stat stands in tells a reader which it is.
template <typename T>
void writeStat(CDatabaseBytes& out, const SLevelStatDesc<T>& stat)
{
    out.string(stat.name);
    if constexpr (std::is_same_v<T, float>) {
        out.float32(stat.defaultValue);
    } else {
        out.int32(stat.defaultValue);
    }
}

// Writes a 32-bit count and then each entry through the given function. An empty list still writes
// its zero count, which keeps the following fields in place.
template <typename T>
void writeList(CDatabaseBytes& out, const std::vector<T>& list, void (*write)(CDatabaseBytes&, const T&))
{
    out.int32(static_cast<s32>(list.size()));
    for (const T& entry : list) {
        write(out, entry);
    }
}

// The fields carry no tags, here and in the writers below: their order alone gives them meaning,
// so a moved call shifts or swaps what a reader gets.
void writeGoal(CDatabaseBytes& out, const SLevelGoalDesc& goal)
{
    out.string(goal.name);
    out.string(goal.textB);
    for (const s32 value : goal.values) {
        out.int32(value);
    }
    for (const std::string& text : goal.texts) {
        out.string(text);
    }
    for (const float value : goal.floats) {
        out.float32(value);
    }
    out.int16(goal.flag);
}

void writeImage(CDatabaseBytes& out, const SLevelImageDesc& image)
{
    out.string(image.name);
    out.string(image.fileName);
    for (const s32 value : image.values) {
        out.int32(value);
    }
    out.int32(image.flag);
}

void writeScriptSprite(CDatabaseBytes& out, const SLevelScriptSpriteDesc& sprite)
{
    out.string(sprite.name);
    out.string(sprite.imageName);
    out.string(sprite.text);
    out.int32(sprite.horizontalAlignment);
    out.int32(sprite.verticalAlignment);
}

void writeUnlock(CDatabaseBytes& out, const SLevelUnlockDesc& unlock)
{
    out.string(unlock.name);
    out.string(unlock.fileName);
    out.int32(unlock.type);
    out.int32(unlock.conditionKind);
    out.int32(unlock.conditionValue);
}

// Writes exactly three strings whatever the list holds: {"Chef"} gives "Chef" and two empty
// strings, and a fourth string would be left out.
void writeSpeaker(CDatabaseBytes& out, const std::vector<std::string>& speaker)
{
    for (size_t i = 0; i < 3; ++i) {
        out.string(i < speaker.size() ? speaker[i] : std::string());
    }
}

// The arrays of a mode are split up here, since their values do not stand together in the record:
// two floats, the trajectory type, more floats, and the attack values only after the two type
// words.
void writeWeaponMode(CDatabaseBytes& out, const SItemWeaponModeDesc& mode)
{
    out.float32(mode.values[0]);
    out.float32(mode.values[1]);
    out.int32(mode.trajectoryType);
    for (const float value : mode.moreValues) {
        out.float32(value);
    }
    out.int32(mode.damageType);
    out.int32(mode.attackType);
    out.float32(mode.attackValues[0]);
    out.float32(mode.attackValues[1]);
    out.int32(mode.count);
    out.float32(mode.countValue);
    for (const std::string& sound : mode.soundNames) {
        out.string(sound);
    }
    out.float32(mode.soundValue);
    out.string(mode.effectNames[0]);
    out.string(mode.effectNames[1]);
    out.string(mode.storedName);
}

// The caller vouches for the count: values must point to at least that many floats.
void writeFloats(CDatabaseBytes& out, const float* values, int count)
{
    for (int i = 0; i < count; ++i) {
        out.float32(values[i]);
    }
}

}  // namespace

// Writes one level without the file's count in front, so a record can also be built by itself. The
// eight lists stand in a fixed order between the fixed fields, each with its own count.
std::string buildLevelMetaRecord(const SLevelMetaRecordDesc& record)
{
    CDatabaseBytes out;
    out.int32(record.version);
    out.string(record.name);
    out.string(record.textB);
    out.uint32(record.colour1);
    out.uint32(record.colour2);
    out.float32(record.value);
    out.uint32(record.colour3);
    out.uint32(record.colour4);
    writeList(out, record.goals, writeGoal);
    writeList(out, record.images, writeImage);
    writeList(out, record.scriptSprites, writeScriptSprite);
    writeList(out, record.unlocks, writeUnlock);
    writeList(out, record.trackedFloatStats, writeStat<float>);
    writeList(out, record.trackedIntStats, writeStat<s32>);
    writeList(out, record.savePointFloatStats, writeStat<float>);
    writeList(out, record.savePointIntStats, writeStat<s32>);
    writeList(out, record.speakers, writeSpeaker);
    out.string(record.storedTexts[0]);
    out.string(record.storedTexts[1]);
    out.int32(record.storedValues[0]);
    out.int32(record.storedValues[1]);
    out.int32(record.collectables);
    out.int32(record.meteorites);
    out.int32(record.orderIndex);
    out.string(record.storedText);
    out.string(record.displayTag);
    // Flags take a whole 32-bit word, as 0 or 1.
    out.int32(record.isMenu ? 1 : 0);
    out.string(record.parentLevelName);
    out.int32(record.storedFlag ? 1 : 0);
    return out.bytes;
}

namespace {

// The record count, then the records.
template <typename T>
std::string buildFile(const std::vector<T>& records, std::string (*build)(const T&))
{
    CDatabaseBytes out;
    out.int32(static_cast<s32>(records.size()));
    // Records follow one another without a length or a separator, so a reader finds the next one
    // only by reading each to its last field.
    for (const T& record : records) {
        out.bytes += build(record);
    }
    return out.bytes;
}

}  // namespace

std::string buildLevelMetaDataFile(const std::vector<SLevelMetaRecordDesc>& records)
{
    return buildFile(records, buildLevelMetaRecord);
}

// Two levels that belong together: the first has an entry in each of the record's lists, the
// second leaves them empty and names the first as its parent.
std::vector<SLevelMetaRecordDesc> sampleLevelMetaRecords()
{
    SLevelMetaRecordDesc kitchen;
    kitchen.name = "Kitchen";
    kitchen.orderIndex = 0;
    SLevelGoalDesc goal;
    goal.name = "Omelette";
    goal.texts[0] = "Fold it once";
    kitchen.goals.push_back(goal);
    SLevelImageDesc image;
    image.name = "pan";
    image.fileName = "art\\pan.tga";
    kitchen.images.push_back(image);
    SLevelScriptSpriteDesc sprite;
    sprite.name = "timer";
    // This is the name of the image added above, so the sprite has an image to find in its own
    // record.
    sprite.imageName = "pan";
    sprite.text = "0:30";
    kitchen.scriptSprites.push_back(sprite);
    SLevelUnlockDesc unlock;
    unlock.name = "Crepes";
    unlock.fileName = "crepes.lvl";
    kitchen.unlocks.push_back(unlock);
    kitchen.trackedFloatStats.push_back({"heat", 180.0f});
    kitchen.trackedIntStats.push_back({"eggs", 2});
    kitchen.savePointFloatStats.push_back({"time", 30.0f});
    kitchen.savePointIntStats.push_back({"flips", 1});
    kitchen.speakers.push_back({"Chef", "Apprentice", "Cat"});
    kitchen.collectables = 3;
    kitchen.meteorites = 2;
    SLevelMetaRecordDesc pantry;
    pantry.name = "Pantry";
    pantry.orderIndex = 1;
    pantry.parentLevelName = "Kitchen";
    pantry.collectables = 1;
    return {kitchen, pantry};
}

// Writes one item as a flat run of fields, in which three lists have counts of their own:
// prerequisites, weapon modes and vector pairs.
std::string buildItemRecord(const SItemDesc& item)
{
    CDatabaseBytes out;
    out.int32(item.version);
    // Only the hash of the name goes into the record, never the name itself, so the spelling can't
    // be read back from the file.
    out.uint32(StringUtils::hash(item.name.c_str()));
    out.string(item.assetFileName);
    out.int32(item.flag);
    out.string(item.iconName);
    out.int32(static_cast<s32>(item.prerequisites.size()));
    for (const SItemPrerequisiteDesc& prerequisite : item.prerequisites) {
        out.string(prerequisite.itemName);
        out.string(prerequisite.text);
    }
    out.uint32(item.storedWord);
    out.string(item.storedText);
    out.float32(item.storedValue);
    // A count of 0 or more is written as given, even if it disagrees with the list; a negative one
    // stands for the list's size. The modes written below are those of the list either way.
    out.int32(item.weaponModeCount >= 0 ? item.weaponModeCount : static_cast<s32>(item.weaponModes.size()));
    for (const SItemWeaponModeDesc& mode : item.weaponModes) {
        writeWeaponMode(out, mode);
    }
    out.float32(item.ammoValue);
    out.int32(item.ammoDamageType);
    writeFloats(out, item.ammoValues, 3);
    for (const std::string& effect : item.ammoEffectNames) {
        out.string(effect);
    }
    out.float32(item.decalValue);
    out.int32(item.decalType);
    out.int32(item.gaugeType);
    writeFloats(out, item.storedValues, 2);
    out.string(item.effectName);
    out.string(item.secondEffectName);
    out.int32(item.storedFlags[0] ? 1 : 0);
    out.int32(item.storedFlags[1] ? 1 : 0);
    // The same rule as for the weapon modes: a negative count means the number of pairs in the
    // list.
    out.int32(item.vectorPairCount >= 0 ? item.vectorPairCount : static_cast<s32>(item.vectorPairs.size()));
    for (const SItemVectorPairDesc& pair : item.vectorPairs) {
        writeFloats(out, pair.a, 3);
        writeFloats(out, pair.b, 3);
    }
    writeFloats(out, item.vector, 3);
    writeFloats(out, item.angles, 3);
    writeFloats(out, item.moreValues, 4);
    out.int32(item.storedInt);
    out.string(item.soundName);
    out.int32(item.alwaysCache ? 1 : 0);
    return out.bytes;
}

std::string buildItemDatabaseFile(const std::vector<SItemDesc>& items)
{
    return buildFile(items, buildItemRecord);
}

namespace {

// The rest of the line after the first n words, leading blanks dropped.
std::string restAfter(const std::string& line, int words)
{
    std::istringstream in(line);
    std::string word;
    for (int i = 0; i < words; ++i) {
        in >> word;
    }
    // After "sprite clock pan 1 2 Time left" and five words, this is "Time left". Blanks inside
    // and after the text are kept. A line with no more words leaves nothing to read and gives an
    // empty string.
    std::string rest;
    std::getline(in, rest);
    const size_t start = rest.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : rest.substr(start);
}

// Reads "stat KIND NAME VALUE", where KIND picks one of four lists: "stat savefloat time 30" adds
// to the save point floats and "stat int eggs 2" to the tracked integers. The value is parsed
// before the stat is added, so a bad number leaves the level unchanged.
bool parseStatLine(const std::vector<std::string>& words, SLevelMetaRecordDesc& level)
{
    if (words.size() != 4) {
        return false;
    }
    const std::string& kind = words[1];
    if (kind == "float" || kind == "savefloat") {
        SLevelStatDesc<float> stat;
        stat.name = words[2];
        if (!parseFloat(words[3], stat.defaultValue)) {
            return false;
        }
        (kind == "float" ? level.trackedFloatStats : level.savePointFloatStats).push_back(stat);
        return true;
    }
    if (kind == "int" || kind == "saveint") {
        SLevelStatDesc<s32> stat;
        stat.name = words[2];
        if (!parseInt(words[3], stat.defaultValue)) {
            return false;
        }
        (kind == "int" ? level.trackedIntStats : level.savePointIntStats).push_back(stat);
        return true;
    }
    return false;
}

// Reads one line of a level record, apart from "menu" and "order", which parseDatabaseSource hands
// to the record check. A known key with the wrong number of words falls through to the final
// false, as an unknown key does, and the caller reports the line.
bool parseLevelLine(const std::vector<std::string>& words, const std::string& line, int lineNumber,
                    SLevelMetaRecordDesc& level)
{
    const std::string& key = words[0];
    const size_t n = words.size();
    s32 number = 0;
    if (n == 2 && (key == "collectables" || key == "meteorites")) {
        if (!parseInt(words[1], number)) {
            return false;
        }
        if (key == "collectables") {
            level.collectables = number;
        } else {
            level.meteorites = number;
        }
        return true;
    }
    // A repeated "tag" or "parent" replaces the earlier one, while each "goal" adds another goal
    // with only its name set.
    if (n == 2 && (key == "tag" || key == "parent" || key == "goal")) {
        if (key == "tag") {
            level.displayTag = words[1];
        } else if (key == "parent") {
            level.parentLevelName = words[1];
        } else {
            SLevelGoalDesc goal;
            goal.name = words[1];
            level.goals.push_back(goal);
        }
        return true;
    }
    if (key == "image" && n == 3) {
        SLevelImageDesc image;
        image.name = words[1];
        image.fileName = words[2];
        image.line = lineNumber;
        level.images.push_back(image);
        return true;
    }
    // Five words are the least, as the text after the two alignments may be empty or run over
    // several words.
    if (key == "sprite" && n >= 5) {
        SLevelScriptSpriteDesc sprite;
        sprite.name = words[1];
        // A dash stands for no image; the empty name it becomes passes the image check at the end
        // of the record.
        sprite.imageName = words[2] == "-" ? std::string() : words[2];
        sprite.text = restAfter(line, 5);
        // Kept for the message of that check, which runs only after later lines have been read.
        sprite.line = lineNumber;
        // The sprite is added only when both numbers parse. push_back returns nothing, so the
        // comma supplies the true that the condition needs.
        return parseInt(words[3], sprite.horizontalAlignment) && parseInt(words[4], sprite.verticalAlignment) &&
               (level.scriptSprites.push_back(sprite), true);
    }
    if (key == "unlock" && n == 6) {
        SLevelUnlockDesc unlock;
        unlock.name = words[1];
        unlock.fileName = words[2];
        // As with sprites, the unlock is added only after its three numbers have parsed.
        return parseInt(words[3], unlock.type) && parseInt(words[4], unlock.conditionKind) &&
               parseInt(words[5], unlock.conditionValue) && (level.unlocks.push_back(unlock), true);
    }
    if (key == "stat") {
        return parseStatLine(words, level);
    }
    return false;
}

// Reads one "KEY VALUE" line of an item. Apart from "ammo-effect", a key given again replaces the
// earlier value.
bool parseItemLine(const std::vector<std::string>& words, SItemDesc& item)
{
    if (words.size() != 2) {
        return false;
    }
    const std::string& key = words[0];
    const std::string& value = words[1];
    if (key == "asset") {
        item.assetFileName = value;
    } else if (key == "icon") {
        item.iconName = value;
    } else if (key == "sound") {
        item.soundName = value;
    } else if (key == "effect") {
        item.effectName = value;
    } else if (key == "ammo-effect") {
        // Each such line takes the next empty slot, in the order of the source. With no slot left
        // the line is refused rather than an earlier effect overwritten.
        for (std::string& effect : item.ammoEffectNames) {
            if (effect.empty()) {
                effect = value;
                return true;
            }
        }
        return false;
    } else if (key == "always-cache") {
        s32 flag = 0;
        if (!parseInt(value, flag)) {
            return false;
        }
        // Unlike a level's "menu", which must be 0 or 1, any number other than 0 sets this flag.
        item.alwaysCache = flag != 0;
    } else {
        return false;
    }
    return true;
}

}  // namespace

namespace {

// What the game would take in silence in the level records: it keys levels by their names in any case
// (a second record of one name is dropped), finds a level of an order by the first record that has it,
// and reads a menu flag of any value as set.
class CLevelRecordCheck {
public:
    // A level record starts at the line.
    bool level(const std::string& name, int line, std::string& error)
    {
        // emplace leaves an existing entry alone, so on a clash it still holds the line of the
        // first level of that name. "Kitchen" and "KITCHEN" share one key.
        const auto taken = m_names.emplace(lowerCase(name), line);
        if (!taken.second) {
            error = "level " + name + ": a level of that name is on line " + std::to_string(taken.first->second) +
                    " (the game keys levels by name in any case and would drop this one)";
            return false;
        }
        m_name = name;
        // The name and this flag belong to the record just started; without the reset, the next
        // level's order would be taken for a second one.
        m_orderGiven = false;
        return true;
    }

    // An "order" or "menu" line of the level record, read into it; false with the reason for a value it
    // must not take.
    bool levelLine(const std::vector<std::string>& words, SLevelMetaRecordDesc& level, int line, std::string& error)
    {
        long long value = 0;
        // The caller passes only "menu" and "order" lines, so whatever is not "menu" is read as an
        // order below.
        if (words[0] == "menu") {
            if (words.size() != 2 || !parseWholeNumber(words[1], 0, 1, value)) {
                error = "menu is 0 or 1, not " + (words.size() == 2 ? words[1] : std::string("given so"));
                return false;
            }
            level.isMenu = value != 0;
            return true;
        }
        if (words.size() != 2 || !parseWholeNumber(words[1], 0, INT32_MAX, value)) {
            error = "order is a whole number from 0 to 2147483647 (a level without one has none), not " +
                    (words.size() == 2 ? words[1] : std::string("given so"));
            return false;
        }
        // This comes before the order is entered in the map. Otherwise a repeated "order 3" would
        // be reported as taken by the level itself, and "order 3" followed by "order 4" would
        // claim both numbers for one level.
        if (m_orderGiven) {
            error = "level " + m_name + " gives its order twice";
            return false;
        }
        // Claims the number for this level; on a clash the map still has the first owner's name
        // and line for the message.
        const auto taken = m_orders.emplace(static_cast<s32>(value), std::make_pair(m_name, line));
        if (!taken.second) {
            error = "order " + words[1] + " is taken by level " + taken.first->second.first + " on line " +
                    std::to_string(taken.first->second.second) + " (the game would find only one of them)";
            return false;
        }
        m_orderGiven = true;
        // Set only once every check has passed, so a refused line leaves the level's order
        // unchanged.
        level.orderIndex = static_cast<s32>(value);
        return true;
    }

    // The game looks a sprite's image up among its record's images by name, in any case, as the level
    // starts, and stops when none has it.
    static bool spritesFindTheirImages(const SLevelMetaRecordDesc& level, std::string& error)
    {
        for (const SLevelScriptSpriteDesc& sprite : level.scriptSprites) {
            // A sprite without an image name needs no match and counts as found from the start.
            bool found = sprite.imageName.empty();
            for (const SLevelImageDesc& image : level.images) {
                found = found || strcasecmp(image.name.c_str(), sprite.imageName.c_str()) == 0;
            }
            if (!found) {
                error = "line " + std::to_string(sprite.line) + ": sprite " + sprite.name + " shows the image " +
                        sprite.imageName + ", which the record of level " + level.name + " does not have: the " +
                        "game would stop as the level starts (\"" +
                        cScriptSpriteNonModalScreen::sk_MissingImageMessage + "\"): add \"image " +
                        sprite.imageName + " FILE\" to the record, or name one of its images (- for none)";
                return false;
            }
        }
        return true;
    }

private:
    // The line of each level by its lower-case name.
    std::map<std::string, int> m_names;
    // The name and line of the level that holds each order.
    std::map<s32, std::pair<std::string, int>> m_orders;
    // The level now being read, as it was spelled, for the messages about orders.
    std::string m_name;
    bool m_orderGiven = false;
};

// The game keys items by the hash of their names, in any case, and keeps the first of a key.
class CItemRecordCheck {
public:
    bool item(const std::string& name, int line, std::string& error)
    {
        // The key is the same hash that buildItemRecord writes, so two names clash here exactly
        // when their records would carry the same key.
        const auto taken = m_items.emplace(StringUtils::hash(name.c_str()), std::make_pair(name, line));
        if (taken.second) {
            return true;
        }
        const std::string& first = taken.first->second.first;
        // Different names can share a hash, so the message tells a repeated name from another name
        // with the same key and quotes that other name.
        error = "item " + name + ": " +
                (strcasecmp(first.c_str(), name.c_str()) == 0 ? std::string("an item of that name")
                                                               : "the item " + first + ", whose name the game keys "
                                                                 "as this one's,") +
                " is on line " + std::to_string(taken.first->second.second) +
                " (the game keys items by name in any case and would drop this one)";
        return false;
    }

private:
    // The name and line of the first item of each hash.
    std::map<u32, std::pair<std::string, int>> m_items;
};

}  // namespace

// Appends the records of the text to levels and items and stops at the first bad line. After a
// failure both lists keep what was read up to then, perhaps with a half-filled last record, so the
// caller should use them only on true.
bool parseDatabaseSource(const std::string& text, std::vector<SLevelMetaRecordDesc>& levels,
                         std::vector<SItemDesc>& items, std::string& error)
{
    std::istringstream in(text);
    std::string line;
    int lineNumber = 0;
    // Which kind of record the following lines belong to: 0 none, 1 level, 2 item.
    int current = 0;
    CLevelRecordCheck check;
    CItemRecordCheck itemCheck;
    std::string why;
    // A record's sprites may come before its images: each record is checked whole when it ends.
    const auto endRecord = [&]() {
        // current is 1 only after a level was added, so levels.back() exists and is the record
        // that ends here. Items have nothing to check at their end.
        if (current == 1 && !CLevelRecordCheck::spritesFindTheirImages(levels.back(), why)) {
            error = why;
            return false;
        }
        return true;
    };
    while (std::getline(in, line)) {
        ++lineNumber;
        // The comment is cut before the line is split, so no name or sprite text can contain '#'.
        // Error messages quote the line without it.
        const size_t comment = line.find('#');
        if (comment != std::string::npos) {
            line.erase(comment);
        }
        const std::vector<std::string> tokens = splitWords(line);
        if (tokens.empty()) {
            continue;
        }
        bool understood = false;
        // The open record is checked before a new one is added, since afterwards levels.back()
        // would be the new level. A "level" or "item" line with another number of words opens
        // nothing and ends as unreadable.
        if ((tokens[0] == "level" || tokens[0] == "item") && tokens.size() == 2 && !endRecord()) {
            return false;
        }
        if (tokens[0] == "level" && tokens.size() == 2) {
            if (!check.level(tokens[1], lineNumber, why)) {
                error = "line " + std::to_string(lineNumber) + ": " + why;
                return false;
            }
            levels.emplace_back();
            levels.back().name = tokens[1];
            current = 1;
            // These two keys need the orders of all levels so far or a strict range, so they go to
            // the check object and bring their own reason. Within an item they reach
            // parseItemLine, which refuses them.
            understood = true;
        } else if (current == 1 && (tokens[0] == "menu" || tokens[0] == "order")) {
            if (!check.levelLine(tokens, levels.back(), lineNumber, why)) {
                error = "line " + std::to_string(lineNumber) + ": " + why;
                return false;
            }
            understood = true;
        } else if (tokens[0] == "item" && tokens.size() == 2) {
            if (!itemCheck.item(tokens[1], lineNumber, why)) {
                error = "line " + std::to_string(lineNumber) + ": " + why;
                return false;
            }
            items.emplace_back();
            items.back().name = tokens[1];
            current = 2;
            understood = true;
        } else if (current == 1) {
            understood = parseLevelLine(tokens, line, lineNumber, levels.back());
        } else if (current == 2) {
            understood = parseItemLine(tokens, items.back());
        }
        if (!understood) {
            error = "line " + std::to_string(lineNumber) + ": can't read \"" + line + "\"";
            return false;
        }
    }
    // No further header line follows the last record, so it is checked here.
    return endRecord();
}
