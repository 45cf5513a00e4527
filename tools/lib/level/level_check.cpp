#include "tools/lib/level/level_check.h"

#include "anim/character.h"
#include "cooking/food/cookable_actor.h"
#include "cooking/stations/drop_spot.h"
#include "entity/camera_path_actor.h"
#include "entity/actor.h"
#include "entity/entity.h"
#include "entity/spline_path.h"
#include "foundation/math/vector.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/text/rw_base.h"
#include "foundation/text/text_reader.h"
#include "tools/lib/game/game_registry.h"
#include "tools/lib/source/source_words.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <map>
#include <memory>

namespace {

std::string trimmedText(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A whole decimal number from low to high: the game reads these with "%d" and "%u", which take what
// leads a word ("4abc" as 4, "4.7" as 4, "0x10" as 0) and wrap what passes the type's range.
bool wholeDecimal(const std::string& text, long long low, long long high)
{
    const size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
    if (digits == text.size()) {
        return false;
    }
    for (size_t i = digits; i < text.size(); ++i) {
        if (!isdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    long long value = 0;
    return parseWholeNumber(text, low, high, value);
}

// Three numbers, "X, Y, Z", each read whole: the game's "%f, %f, %f" drops what follows the third.
bool threeWholeNumbers(const std::string& text, float* numbers = nullptr)
{
    const std::vector<std::string> pieces = splitAt(text, ',');
    if (pieces.size() != 3) {
        return false;
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::vector<std::string> words = splitWords(pieces[i]);
        float number = 0.0f;
        if (words.size() != 1 || !parseFloat(words[0], number)) {
            return false;
        }
        if (numbers != nullptr) {
            numbers[i] = number;
        }
    }
    return true;
}

// Reads the value of one "tag = value" line as the game's reader decodes it, with the reader of the
// property's type where that type is a plain value or a text of a fixed size (size: its bytes, -1 where
// the type has none), and then holds the value's text to that type whole; true for the other types.
bool valueReads(int type, int size, const std::string& line, const std::string& text, String& error)
{
    const std::string source = line + "\n";
    CInStreamMemory in(source.data(), static_cast<int>(source.size()));
    CReader reader(in);
    CInStream* const value = reader.beginProperty(error);
    if (value == nullptr) {
        return false;
    }
    bool read = true;
    bool whole = true;
    const char* wholeAs = "";
    switch (type) {
    case CEntityProperty::eType_int:
    case CEntityProperty::eType_bool: {
        int number = 0;
        read = CRWBase::readText_int(*value, &number, error);
        whole = wholeDecimal(text, INT_MIN, INT_MAX);
        wholeAs = "a whole number in decimal digits from -2147483648 to 2147483647";
        break;
    }
    case CEntityProperty::eType_unsigned: {
        u32 number = 0;
        read = CRWBase::readText_unsigned(*value, &number, error);
        whole = wholeDecimal(text, 0, UINT_MAX);
        wholeAs = "a whole number in decimal digits from 0 to 4294967295";
        break;
    }
    case CEntityProperty::eType_float: {
        float number = 0.0f;
        read = CRWBase::readText_float(*value, &number, error);
        whole = parseFloat(text, number);
        wholeAs = "one finite number";
        break;
    }
    case CEntityProperty::eType_CVector: {
        CVector vector;
        read = CRWBase::readText_CVector(*value, &vector, error);
        whole = threeWholeNumbers(text);
        wholeAs = "three finite numbers, \"X, Y, Z\"";
        break;
    }
    case CEntityProperty::eType_CEulerAngles: {
        CEulerAngles angles;
        read = CRWBase::readText_CEulerAngles(*value, &angles, true, error);
        whole = threeWholeNumbers(text);
        wholeAs = "three finite numbers, \"HEADING, PITCH, BANK\"";
        break;
    }
    case CEntityProperty::eType_cstring:
        if (size > 0) {
            std::vector<char> field(static_cast<size_t>(size), '\0');
            read = CRWBase::readText_cstring(*value, field.data(), size - 1, error);
            if (!read && strncmp(error, "Input value is too long", 23) == 0) {
                const DynamicString reason(error);
                error.printf("the game keeps at most %d characters of it and would refuse the level (\"%s\"): shorten "
                             "it",
                             size - 1, static_cast<const char*>(reason));
            }
        }
        break;
    default:
        break;
    }
    if (read && !whole) {
        error.printf("it is not %s, so the game would read another value or part of it", wholeAs);
    }
    return read && whole;
}

std::string lineText(int lineNumber)
{
    return lineNumber > 0 ? "line " + std::to_string(lineNumber) + ": " : "";
}

// A block or property name as the game's reader takes it: 1 to 64 letters, digits and "_-.[]".
bool isTextName(const std::string& name)
{
    if (name.empty() || name.size() > 64) {
        return false;
    }
    for (const char c : name) {
        if (!isalnum(static_cast<unsigned char>(c)) && strchr("_-.[]", c) == nullptr) {
            return false;
        }
    }
    return true;
}

// The index of a key block's name "Key_N" as the game reads it, or -1.
int keyBlockIndex(const std::string& name)
{
    long long index = 0;
    if (name.compare(0, 4, "Key_") != 0 || !wholeDecimal(name.substr(4), 0, INT_MAX) ||
        !parseWholeNumber(name.substr(4), 0, INT_MAX, index)) {
        return -1;
    }
    return static_cast<int>(index);
}

// Walks the lines of an actor's or a cinematic's block as the game's reader meets them, holding their
// structure to what the game reads as meant: every nested block closed by its own name inside the block,
// every line an item. An actor's own tags are held to its class; a path's keys to what its keys take,
// each key block given once and all that KeyCount announces.
class CBlockWalker {
public:
    // A value an actor's own line gives, decoded as the game reads it, and its line.
    struct SGiven {
        std::string value;
        int line;
    };

    CBlockWalker(const std::string& who, CEntity* entity) : m_who(who), m_entity(entity)
    {
        m_path = static_cast<CSplinePath*>(CEntity::cast(entity, CSplinePath::registryEntry.nameHash));
    }

    bool walk(const std::vector<std::string>& lines, const std::vector<int>& numbers, int firstLine, std::string& error)
    {
        for (size_t i = 0; i < lines.size(); ++i) {
            m_line = i < numbers.size() ? numbers[i] : firstLine;
            if (!item(trimmedText(lines[i]), error)) {
                return false;
            }
        }
        m_line = m_valueLine;
        if (m_inValue) {
            return fail("the value of " + m_valueTag + " starts a multi-line value with '<' that no line ending in "
                        "'>' closes: the game would read the lines after it into the value", error);
        }
        if (!m_open.empty()) {
            m_line = m_open.back().line;
            return fail("the block <" + m_open.back().name + "> is not closed: close it with </" + m_open.back().name +
                        "> among the block's lines (the game would read what follows into it)", error);
        }
        return true;
    }

    // The actor's own value of a tag (any case); null when no line of the actor gives it.
    const SGiven* given(const std::string& tag) const
    {
        const auto found = m_values.find(lowerCase(tag));
        return found != m_values.end() ? &found->second : nullptr;
    }

    int keyCount() const { return m_keyCount; }
    int keyCountLine() const { return m_keyCountLine; }

private:
    struct SOpen {
        std::string name;
        int line;
    };

    bool fail(const std::string& why, std::string& error) const
    {
        error = lineText(m_line) + m_who + (why[0] == ' ' ? "" : ": ") + why;
        return false;
    }

    bool inKeys() const { return m_path != nullptr && !m_open.empty() && sameName(m_open[0].name, "Keys"); }

    static bool sameName(const std::string& a, const std::string& b) { return lowerCase(a) == lowerCase(b); }

    bool item(const std::string& line, std::string& error)
    {
        if (m_inValue) {
            m_inValue = line.empty() || line.back() != '>';
            return true;
        }
        if (line.empty()) {
            return true;
        }
        if (line.compare(0, 2, "</") == 0) {
            return blockEnd(line, error);
        }
        if (line[0] == '<') {
            return blockStart(line, error);
        }
        return property(line, error);
    }

    bool blockStart(const std::string& line, std::string& error)
    {
        const std::string name = line.back() == '>' ? trimmedText(line.substr(1, line.size() - 2)) : "";
        if (!isTextName(name)) {
            return fail("\"" + line + "\" is no block start \"<NAME>\" (a name of letters, digits and \"_-.[]\"): the "
                        "game would refuse the level", error);
        }
        if (m_path != nullptr && m_open.empty() && sameName(name, "Keys")) {
            if (m_keysLine > 0) {
                return fail("the path gives its <Keys> block twice (first on line " + std::to_string(m_keysLine) +
                            "): the game would read the keys anew", error);
            }
            m_keysLine = m_line;
        } else if (inKeys() && m_open.size() == 1) {
            const int index = keyBlockIndex(name);
            if (index < 0) {
                return fail("the block <" + name + "> in <Keys> is no key block <Key_N>: the game would refuse the "
                            "level", error);
            }
            if (m_keyCountLine == 0) {
                return fail("the key block <" + name + "> comes before KeyCount: the game reads KeyCount first and "
                            "would refuse the level", error);
            }
            if (index >= m_keyCount) {
                return fail("the key block <" + name + "> names no key: KeyCount is " + std::to_string(m_keyCount) +
                            " (keys 0 to " + std::to_string(m_keyCount - 1) + "), and the game would refuse the level",
                            error);
            }
            const auto first = m_keyLines.emplace(index, m_line);
            if (!first.second) {
                return fail("the key block <" + name + "> is given twice (first on line " +
                            std::to_string(first.first->second) + "): the later would overwrite the key's values",
                            error);
            }
            m_keyIndex = index;
            m_keyTags.clear();
        } else if (inKeys()) {
            return fail("a key block holds no blocks, and <" + name + "> would make the game refuse the level", error);
        }
        m_open.push_back(SOpen{name, m_line});
        return true;
    }

    bool blockEnd(const std::string& line, std::string& error)
    {
        const std::string name = line.back() == '>' ? trimmedText(line.substr(2, line.size() - 3)) : "";
        if (!isTextName(name)) {
            return fail("\"" + line + "\" is no block end \"</NAME>\": the game would refuse the level", error);
        }
        if (m_open.empty()) {
            return fail("the closing tag </" + name + "> closes no block opened among the block's lines: the game "
                        "would end the block there and read the lines after it as the level's", error);
        }
        if (!sameName(name, m_open.back().name)) {
            return fail("the closing tag </" + name + "> does not match the block <" + m_open.back().name +
                        "> opened on line " + std::to_string(m_open.back().line) + ": close it with </" +
                        m_open.back().name + "> (the game would close it whatever the tag names)", error);
        }
        if (inKeys() && m_open.size() == 1) {
            for (int key = 0; key < m_keyCount; ++key) {
                if (m_keyLines.count(key) == 0) {
                    m_line = m_keyCountLine;
                    return fail("KeyCount is " + std::to_string(m_keyCount) + ", but no block <Key_" +
                                std::to_string(key) + "> follows: the game would keep that key at the path's start, "
                                "unseen", error);
                }
            }
        }
        m_open.pop_back();
        return true;
    }

    bool property(const std::string& line, std::string& error)
    {
        const size_t equals = line.find('=');
        const std::string tag = equals != std::string::npos ? trimmedText(line.substr(0, equals)) : "";
        if (!isTextName(tag)) {
            return fail("\"" + line + "\" is neither a property \"TAG = VALUE\" nor a block's \"<NAME>\" or "
                        "\"</NAME>\": the game would refuse the level", error);
        }
        const std::string value = trimmedText(line.substr(equals + 1));
        m_inValue = !value.empty() && value[0] == '<' && (value.size() == 1 || value.back() != '>');
        m_valueLine = m_line;
        m_valueTag = tag;
        if (m_entity == nullptr) {
            return true;
        }
        if (m_open.empty()) {
            return actorProperty(line, tag, value, error);
        }
        if (inKeys() && m_open.size() == 1) {
            return keyCount(tag, value, error);
        }
        if (inKeys()) {
            return keyProperty(line, tag, value, error);
        }
        return true;
    }

    bool actorProperty(const std::string& line, const std::string& tag, const std::string& value, std::string& error)
    {
        if (!m_entity->takesTextTag(tag.c_str())) {
            return fail(" has no property \"" + tag + "\": the game would ignore it", error);
        }
        // The game sets the property once for each line: the later line silently wins.
        const auto first = m_tags.emplace(lowerCase(tag), m_line);
        if (!first.second) {
            return fail(" gives its property " + tag + " twice" +
                            (first.first->second > 0 ? " (first on line " + std::to_string(first.first->second) + ")"
                                                     : ""),
                        error);
        }
        const CEntityProperty* const found = m_entity->getClassType()->findPropertyByTag(tag.c_str());
        DynamicString reason;
        if (found != nullptr && !m_inValue && !valueReads(found->type, found->size, line, value, reason)) {
            return fail(" property " + tag + " = \"" + value + "\": " + static_cast<const char*>(reason), error);
        }
        if (!m_inValue) {
            m_values[lowerCase(tag)] = SGiven{decodedLevelValue(line), m_line};
        }
        return true;
    }

    bool keyCount(const std::string& tag, const std::string& value, std::string& error)
    {
        if (!sameName(tag, "KeyCount")) {
            return fail("<Keys> holds KeyCount and key blocks only, and " + tag + " would make the game refuse the "
                        "level", error);
        }
        if (m_keyCountLine > 0) {
            return fail("gives KeyCount twice (first on line " + std::to_string(m_keyCountLine) +
                        "): the game would make the keys anew", error);
        }
        long long count = 0;
        if (!wholeDecimal(value, 0, INT_MAX) || !parseWholeNumber(value, 0, INT_MAX, count)) {
            return fail("KeyCount = \"" + value + "\" is not a whole number of keys in decimal digits", error);
        }
        m_keyCount = static_cast<int>(count);
        m_keyCountLine = m_line;
        return true;
    }

    bool keyProperty(const std::string& line, const std::string& tag, const std::string& value, std::string& error)
    {
        const std::string key = "key " + std::to_string(m_keyIndex);
        const int type = m_path->keyPropertyType(tag.c_str());
        if (type < 0) {
            return fail(" " + key + " has no property \"" + tag + "\": the game would ignore it", error);
        }
        const auto first = m_keyTags.emplace(lowerCase(tag), m_line);
        if (!first.second) {
            return fail(" " + key + " gives its property " + tag + " twice (first on line " +
                            std::to_string(first.first->second) + ")",
                        error);
        }
        DynamicString reason;
        if (!m_inValue && !valueReads(type, -1, line, value, reason)) {
            return fail(" " + key + " property " + tag + " = \"" + value + "\": " + static_cast<const char*>(reason), error);
        }
        float number = 0.0f;
        if (!m_inValue && type == CEntityProperty::eType_float && parseFloat(value, number) &&
            !m_path->keyFloatAllowed(tag.c_str(), number, reason)) {
            return fail(" " + key + " property " + tag + " = \"" + value + "\": " + static_cast<const char*>(reason) +
                            ": the game would refuse the level",
                        error);
        }
        return true;
    }

    const std::string m_who;
    CEntity* const m_entity;
    CSplinePath* m_path = nullptr;
    int m_line = 0;
    std::vector<SOpen> m_open;
    bool m_inValue = false;
    int m_valueLine = 0;
    std::string m_valueTag;
    // Tags as the game matches them, in any case, with the line that first gave each.
    std::map<std::string, int> m_tags;
    std::map<std::string, SGiven> m_values;
    int m_keysLine = 0;
    int m_keyCount = 0;
    int m_keyCountLine = 0;
    std::map<int, int> m_keyLines;
    int m_keyIndex = 0;
    std::map<std::string, int> m_keyTags;
};

// A camera path without keys places the views that follow it nowhere: the level shows black.
bool checkCameraPath(const std::string& who, int actorLine, const CBlockWalker& walker, std::string& error)
{
    if (walker.keyCount() > 0) {
        return true;
    }
    error = lineText(walker.keyCountLine() > 0 ? walker.keyCountLine() : actorLine) + who + ": the camera path has no " +
            "keys (" + (walker.keyCountLine() > 0 ? "KeyCount = 0" : "no <Keys> block") + "), so a view that follows "
            "it would be placed nowhere and show the level black: give it a <Keys> block of KeyCount = 1 or more "
            "and the key blocks <Key_0> on";
    return false;
}

// Cookable food takes its looks from look 0 up to the first one not given, and passes from each look to the
// next after the heat between them: a look after a gap never shows, and food whose heat to the next look is
// below 0 never leaves its look. (Look 0 has a name of the class's own.)
bool checkCookableFood(const std::string& who, const CBlockWalker& walker, std::string& error)
{
    int looks = 0;
    int firstMissing = -1;
    for (int k = 0; k < CCookableActor::kMaxLooks; ++k) {
        const CBlockWalker::SGiven* const name = walker.given("mMaterialName" + std::to_string(k));
        const bool named = name != nullptr ? !name->value.empty() : k == 0;
        if (named && firstMissing >= 0) {
            error = lineText(name->line) + who + ": mMaterialName" + std::to_string(k) + " = \"" + name->value +
                    "\" follows no mMaterialName" + std::to_string(firstMissing) + ": the game takes the looks from "
                    "0 up to the first one not given and would never show this one: give mMaterialName" +
                    std::to_string(firstMissing) + ", or number the looks from 0 without a gap";
            return false;
        }
        if (!named && firstMissing < 0) {
            firstMissing = k;
        }
        looks += named ? 1 : 0;
    }
    for (int k = 0; k + 1 < looks; ++k) {
        const CBlockWalker::SGiven* const units = walker.given("mHeatUnits" + std::to_string(k));
        float heat = 0.0f;
        if (units != nullptr && parseFloat(units->value, heat) && heat < 0.0f) {
            error = lineText(units->line) + who + ": mHeatUnits" + std::to_string(k) + " = " + units->value +
                    ": the heat that takes the food from look " + std::to_string(k) + " to look " +
                    std::to_string(k + 1) + " is below 0, so it would stay at look " + std::to_string(k) +
                    " however long it cooked: give that heat in degrees x seconds, above 0 (0 stands for 1)";
            return false;
        }
    }
    return true;
}

// A drop spot is pointed at through its box: one without a size is never pointed at, and nothing is
// dropped on it.
bool checkDropSpot(const std::string& who, const CBlockWalker& walker, std::string& error)
{
    const CBlockWalker::SGiven* const size = walker.given("m_size");
    if (size == nullptr) {
        return true;
    }
    float sides[3] = {0.0f, 0.0f, 0.0f};
    if (threeWholeNumbers(size->value, sides) && (sides[0] <= 0.0f || sides[1] <= 0.0f || sides[2] <= 0.0f)) {
        error = lineText(size->line) + who + ": m_size = " + size->value + ": a drop spot whose sides are not all " +
                "above 0 can never be pointed at, so nothing would be dropped on it: give its width, height and depth";
        return false;
    }
    return true;
}

// The values that read well but leave the actor doing nothing in the game.
bool checkActorValues(const std::string& who, int actorLine, CEntity* entity, const CBlockWalker& walker,
                      std::string& error)
{
    if (CEntity::cast(entity, CCameraPathActor::registryEntry.nameHash) != nullptr) {
        return checkCameraPath(who, actorLine, walker, error);
    }
    if (CEntity::cast(entity, CCookableActor::registryEntry.nameHash) != nullptr) {
        return checkCookableFood(who, walker, error);
    }
    if (CEntity::cast(entity, CDropSpot::registryEntry.nameHash) != nullptr) {
        return checkDropSpot(who, walker, error);
    }
    return true;
}

// The most characters an actor's or a group's name field keeps.
constexpr size_t kMostNameCharacters = 31;

using EntitiesByClass = std::map<std::string, std::unique_ptr<CEntity>>;

// Actor names as the game finds them, in any case: two of one name leave the second unfound, and a
// hero or a group member naming none is dropped (a group drops every member after it too), each in
// silence. A hero is a character, in one slot, and slot 1 is filled after slot 0; a group is defined
// once (the game publishes each under its name). A section file's heroes and groups may name the
// level's own actors, which are not here.
bool checkActorNames(const SLevelDesc& level, const EntitiesByClass& entities, std::string& error)
{
    std::map<std::string, size_t> names;
    for (size_t i = 0; i < level.actors.size(); ++i) {
        const int line = i < level.actorLines.size() ? level.actorLines[i].actor : 0;
        const std::string& name = level.actors[i].name;
        if (name.size() > kMostNameCharacters) {
            error = lineText(line) + "actor " + name + ": the name has " + std::to_string(name.size()) +
                    " characters, and the game keeps at most " + std::to_string(kMostNameCharacters) +
                    " (a longer one is cut or refused): shorten it";
            return false;
        }
        const auto first = names.emplace(lowerCase(name), i);
        if (!first.second) {
            const size_t other = first.first->second;
            const int otherLine = other < level.actorLines.size() ? level.actorLines[other].actor : 0;
            error = lineText(line) + "actor " + name + ": the name is taken by an actor before it" +
                    (otherLine > 0 ? " (line " + std::to_string(otherLine) + ")" : "");
            return false;
        }
    }
    std::map<std::string, int> groups;
    for (const SLevelGroupDesc& group : level.groups) {
        if (group.name.size() > kMostNameCharacters) {
            error = lineText(group.line) + "group " + group.name + ": the name has " +
                    std::to_string(group.name.size()) + " characters, and the game keeps at most " +
                    std::to_string(kMostNameCharacters) + " (a longer one is cut or refused): shorten it";
            return false;
        }
        const auto first = groups.emplace(lowerCase(group.name), group.line);
        if (!first.second) {
            error = lineText(group.line) + "group " + group.name + " is defined twice" +
                    (first.first->second > 0 ? " (first on line " + std::to_string(first.first->second) + ")" : "") +
                    ": the game would keep only the first group of that name for the level's script; give its "
                    "members in one group line";
            return false;
        }
    }
    if (level.version < 0) {
        return true;
    }
    for (int i = 0; i < 2; ++i) {
        if (level.heroes[i].empty()) {
            continue;
        }
        const std::string where = lineText(level.heroLines[i]) + "hero " + std::to_string(i) + " " + level.heroes[i];
        const auto found = names.find(lowerCase(level.heroes[i]));
        if (found == names.end()) {
            error = where + ": no actor of the level has that name";
            return false;
        }
        const SLevelActorDesc& actor = level.actors[found->second];
        const auto entity = entities.find(actor.className);
        CActor* const asActor = entity != entities.end()
                                    ? static_cast<CActor*>(CEntity::cast(entity->second.get(), CActor::registryEntry.nameHash))
                                    : nullptr;
        if (!CCharacter::isCharacter(asActor)) {
            error = where + ": the actor is a " + actor.className + ", no character (CCharacter or a class derived from "
                    "it): the game would give its player no hero to control";
            return false;
        }
    }
    if (!level.heroes[1].empty() && level.heroes[0].empty()) {
        error = lineText(level.heroLines[1]) + "hero 1 " + level.heroes[1] + ": the level has no hero 0, and the game "
                "fills the slots in order (it would make this hero 0): give it as hero 0";
        return false;
    }
    if (!level.heroes[0].empty() && lowerCase(level.heroes[0]) == lowerCase(level.heroes[1])) {
        error = lineText(level.heroLines[1]) + "hero 1 " + level.heroes[1] + " is hero 0 too: one actor is the hero "
                "of one slot (the game would take it out of slot 0)";
        return false;
    }
    for (const SLevelGroupDesc& group : level.groups) {
        for (const std::string& member : group.members) {
            if (names.count(lowerCase(member)) == 0) {
                error = lineText(group.line) + "group " + group.name + ": member " + member +
                        " is no actor of the level (the game would drop it and every member after it)";
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool checkLevelActors(const SLevelDesc& level, std::string& error)
{
    registerGameClassesAndExports();
    // One entity of each class answers for all its actors' tags; they are made only to be asked. A
    // path's keys are counted actor by actor.
    EntitiesByClass asked;
    const SLevelActorLines unknown;
    for (size_t i = 0; i < level.actors.size(); ++i) {
        const SLevelActorDesc& actor = level.actors[i];
        const SLevelActorLines& lines = i < level.actorLines.size() ? level.actorLines[i] : unknown;
        std::unique_ptr<CEntity>& entity = asked[actor.className];
        if (entity == nullptr) {
            DynamicString reason;
            entity.reset(gActorClassRegistry->createByClassName(actor.className.c_str(), reason));
            if (entity != nullptr && CEntity::cast(entity.get(), CActor::registryEntry.nameHash) == nullptr) {
                reason.printf("%s is not an actor class", actor.className.c_str());
                entity.reset();
            }
            if (entity == nullptr) {
                error = lineText(lines.actor) + "actor " + actor.name + ": " + static_cast<const char*>(reason);
                return false;
            }
        }
        const std::string who = "actor " + actor.name + " (" + actor.className + ")";
        CBlockWalker walker(who, entity.get());
        if (!walker.walk(actor.properties, lines.properties, lines.actor, error) ||
            !checkActorValues(who, lines.actor, entity.get(), walker, error)) {
            return false;
        }
    }
    for (const SLevelCinematDesc& cinemat : level.cinemats) {
        CBlockWalker walker("cinemat " + cinemat.name, nullptr);
        if (!walker.walk(cinemat.lines, cinemat.lineNumbers, cinemat.line, error)) {
            return false;
        }
    }
    return checkActorNames(level, asked, error);
}

std::string decodedLevelValue(const std::string& line)
{
    const std::string source = line + "\n";
    CInStreamMemory in(source.data(), static_cast<int>(source.size()));
    CReader reader(in);
    DynamicString error;
    CInStream* const value = reader.beginProperty(error);
    std::string text;
    if (value == nullptr) {
        return text;
    }
    for (int c = value->getChar(); c >= 0; c = value->getChar()) {
        text += static_cast<char>(c);
    }
    return text;
}
