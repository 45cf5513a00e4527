#include "tools/lib/level/level_check.h"

#include "anim/character.h"
#include "cooking/fluids/fluids.h"
#include "cooking/fluids/mixing_actor.h"
#include "cooking/food/cookable_actor.h"
#include "cooking/stations/drop_spot.h"
#include "entity/bonesim_actor.h"
#include "entity/camera_path_actor.h"
#include "entity/actor.h"
#include "entity/cinemat.h"
#include "entity/entity.h"
#include "entity/platform.h"
#include "entity/spline_path.h"
#include "foundation/math/vector.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "foundation/text/rw_base.h"
#include "foundation/text/text_reader.h"
#include "foundation/text/text_writer.h"
#include "game/game_base.h"
#include "script/event_calls/event_call.h"
#include "tools/lib/game/game_registry.h"
#include "tools/lib/source/closest_names.h"
#include "tools/lib/source/source_words.h"
#include "world/trigger.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <set>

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

// True when the class reads the tag's value as an actor's name (a handle): its table types the
// property so, or its own reader, asked to read the name while no level is loaded, answers as the
// game's handle reader does when it finds no such actor. An empty name names none.
bool namesActor(CEntity& entity, const std::string& tag, const std::string& name)
{
    const CEntityProperty* const property = entity.getClassType()->findPropertyByTag(tag.c_str());
    if (property != nullptr) {
        return property->type == CEntityProperty::eType_HActor;
    }
    if (name.empty()) {
        return false;
    }
    CInStreamMemory in(name.data(), static_cast<int>(name.size()));
    DynamicString error;
    return !entity.readPropertyText(tag.c_str(), in, error) &&
           std::string(static_cast<const char*>(error)) == "Failed to find actor (" + name + ")";
}

// The properties of a block the game's reader reads from text: each tag with its decoded value, in
// order; a nested block is stepped over and stands as its "<NAME>", of the type "block".
std::vector<SLevelClassProperty> readProperties(const std::string& text)
{
    CInStreamMemory in(text.data(), static_cast<int>(text.size()));
    CReader reader(in);
    std::vector<SLevelClassProperty> properties;
    for (;;) {
        DynamicString name;
        DynamicString error;
        const int item = reader.peek(name, error);
        if (item == CReader::kItemBlockStart) {
            if (!reader.skip(error)) {
                break;
            }
            properties.push_back(SLevelClassProperty{"<" + std::string(static_cast<const char*>(name)) + ">", "block", ""});
            continue;
        }
        CInStream* const value = item == CReader::kItemProperty ? reader.beginProperty(error) : nullptr;
        if (value == nullptr) {
            break;
        }
        SLevelClassProperty property{static_cast<const char*>(name), "", ""};
        for (int c = value->getChar(); c >= 0; c = value->getChar()) {
            property.value += static_cast<char>(c);
        }
        reader.endProperty(error);
        properties.push_back(property);
    }
    return properties;
}

// The tags a class takes that a refusal may suggest: its table's and those it writes of its own.
std::vector<std::string> classTags(CEntity& entity)
{
    std::vector<std::string> tags;
    const CEntityClassType* const type = entity.getClassType();
    for (int i = 0; i < type->propertyCount; ++i) {
        tags.push_back(type->properties[i].tag);
    }
    for (const SLevelClassProperty& written : writtenProperties(entity)) {
        if (written.type != "block" && type->findPropertyByTag(written.tag.c_str()) == nullptr) {
            tags.push_back(written.tag);
        }
    }
    return tags;
}

// The tags a key of the path's class takes, as the game writes a key of a path of that class.
std::vector<std::string> keyTags(const CSplinePath& path)
{
    DynamicString reason;
    const std::unique_ptr<CEntity> made(gActorClassRegistry->createByClassName(path.getClassType()->name, reason));
    CSplinePath* const fresh = static_cast<CSplinePath*>(CEntity::cast(made.get(), CSplinePath::registryEntry.nameHash));
    std::vector<std::string> tags;
    if (fresh == nullptr) {
        return tags;
    }
    fresh->setKeyCount(1);
    COutStreamMemory out;
    CWriter writer(out);
    fresh->writeKey(0, writer, reason);
    for (const SLevelClassProperty& property :
         readProperties(std::string(reinterpret_cast<const char*>(out.getData()), static_cast<size_t>(out.getLength())))) {
        tags.push_back(property.tag);
    }
    return tags;
}

// The classes of a registry that make an entity of the kind (an actor, a cinematic event), by name.
std::vector<std::string> makeableClasses(const CEntityClassTypeRegistry& registry, u32 kind)
{
    std::vector<std::string> names;
    for (int i = 0; i < registry.getCount(); ++i) {
        const CEntityClassType* const type = registry.getEntry(i);
        if (type->createFunction != nullptr && type->isOrDerivesFrom(kind)) {
            names.push_back(type->name);
        }
    }
    return names;
}

// True when the game binds the property's value to a script function as it makes the level ready, and
// refuses the level when no program or native exports it: every command and condition of a placeable
// actor's table.
bool bindsFunction(const CEntityProperty& property)
{
    return property.type == CEntityProperty::eType_CEventCommand || property.type == CEntityProperty::eType_CEventCondition;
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
    // The line of a key's Position, else of its block; 0 for a key no block gives.
    int keyPlaceLine(int key) const
    {
        const auto position = m_keyPlaceLines.find(key);
        const auto block = m_keyLines.find(key);
        return position != m_keyPlaceLines.end() ? position->second : block != m_keyLines.end() ? block->second : 0;
    }

    // A property of the actor's own lines that names an actor by handle, with the name as given.
    struct SHandle {
        std::string tag;
        SGiven given;
    };
    const std::vector<SHandle>& handles() const { return m_handles; }

    // A property of the actor's own lines that names a script function the game binds as it makes the
    // level ready (a command or a condition), with the name as given.
    struct SCall {
        std::string tag;
        SGiven given;
        bool condition;
    };
    const std::vector<SCall>& calls() const { return m_calls; }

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
            return fail(" has no property \"" + tag + "\": the game would ignore it" +
                            closestNamesText(tag, classTags(*m_entity)),
                        error);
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
        float place[3] = {0.0f, 0.0f, 0.0f};
        if (!m_inValue && sameName(tag, "pos") && threeWholeNumbers(value, place)) {
            static const char* const kAxes[3] = {"x", "y", "z"};
            for (int axis = 0; axis < 3; ++axis) {
                if (fabsf(place[axis]) > kMaxActorCoordinate) {
                    return fail(" property " + tag + " = \"" + value + "\": " + kAxes[axis] + " " +
                                    trimmedText(splitAt(value, ',')[axis]) +
                                    " lies beyond " + std::to_string(static_cast<int>(kMaxActorCoordinate)) +
                                    " ft from the level's origin, where the game places no actor: it would refuse " +
                                    "the level; place the actor within that on every axis",
                                error);
                }
            }
        }
        if (!m_inValue) {
            const SGiven given{decodedLevelValue(line), m_line};
            m_values[lowerCase(tag)] = given;
            if (namesActor(*m_entity, tag, given.value)) {
                m_handles.push_back(SHandle{tag, given});
            }
            if (found != nullptr && bindsFunction(*found)) {
                m_calls.push_back(SCall{tag, given, found->type == CEntityProperty::eType_CEventCondition});
            }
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
            return fail(" " + key + " has no property \"" + tag + "\": the game would ignore it" +
                            closestNamesText(tag, keyTags(*m_path)),
                        error);
        }
        const auto first = m_keyTags.emplace(lowerCase(tag), m_line);
        if (first.second && sameName(tag, "Position")) {
            m_keyPlaceLines[m_keyIndex] = m_line;
        }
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
        // The path's time runs through each key's duration: one below 0 would hold what follows the path
        // on the key for the whole flight.
        if (!m_inValue && sameName(tag, "duration") && parseFloat(value, number) && number < 0.0f) {
            return fail(" " + key + " property " + tag + " = \"" + value + "\": a key's duration below 0 would " +
                            "hold the path on this key for the whole flight: give the seconds to the next key, 0 " +
                            "or more",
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
    std::vector<SHandle> m_handles;
    std::vector<SCall> m_calls;
    int m_keysLine = 0;
    int m_keyCount = 0;
    int m_keyCountLine = 0;
    std::map<int, int> m_keyLines;
    std::map<int, int> m_keyPlaceLines;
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

// A path's keys stand where the game carries the path and what follows it: the path moves to its first key
// as the level is made ready, and a flight passes through each key after. The game places no actor beyond
// kMaxActorCoordinate from the origin along an axis, and stops when one without a body is moved there.
// Each key's place is read as the game reads the path: its Position carried by the path's pos and orient.
bool checkPathPlaces(const std::string& who, int actorLine, const SLevelActorDesc& actor, const CBlockWalker& walker,
                     std::string& error)
{
    std::string reason;
    const std::unique_ptr<CEntity> read = readLevelActor(actor, reason);
    if (read == nullptr) {
        return true;
    }
    CSplinePath& path = *static_cast<CSplinePath*>(read.get());
    path.computeDirMat();
    static const char* const kAxes[3] = {"x", "y", "z"};
    for (int key = 0; key < path.getKeyCount(); ++key) {
        const CVector place = path.talvo_getWKeyPos(key);
        for (int axis = 0; axis < 3; ++axis) {
            if (fabsf(place[axis]) <= kMaxActorCoordinate) {
                continue;
            }
            char where[96];
            snprintf(where, sizeof where, "%g, %g, %g", static_cast<double>(place.x), static_cast<double>(place.y),
                     static_cast<double>(place.z));
            const int line = walker.keyPlaceLine(key);
            error = lineText(line > 0 ? line : actorLine) + who + ": key " + std::to_string(key) + " stands at " +
                    where + " in the level (its Position carried by the path's pos and orient), beyond " +
                    std::to_string(static_cast<int>(kMaxActorCoordinate)) + " ft from the origin along " +
                    kAxes[axis] + ": the game places no actor there and would stop as the path or its follower " +
                    "moved to it";
            return false;
        }
    }
    return true;
}

// Cookable food and a mixing bowl take their looks from look 0 up to the first one not given: a look
// after a gap never shows. Food passes from each look to the next after the heat between them, and
// food whose heat to the next look is below 0 never leaves its look. (Look 0 has a name of the class's
// own.)
bool checkLooks(const std::string& who, const CBlockWalker& walker, int most, bool heated, std::string& error)
{
    int looks = 0;
    int firstMissing = -1;
    for (int k = 0; k < most; ++k) {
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
    for (int k = 0; heated && k + 1 < looks; ++k) {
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

// A drop spot is pointed at through its box, which stands on the spot's origin: the pointer's pick
// (CBoundingBox3D::rayIntersect) hits a box with one side of 0 through its face (a flat mat from above),
// but never a line or a point (two sides of 0), nor a box with a side below 0, whose least corner lies
// past its greatest.
bool checkDropSpot(const std::string& who, const CBlockWalker& walker, std::string& error)
{
    const CBlockWalker::SGiven* const size = walker.given("m_size");
    float sides[3] = {0.0f, 0.0f, 0.0f};
    if (size == nullptr || !threeWholeNumbers(size->value, sides)) {
        return true;
    }
    const int none = (sides[0] == 0.0f ? 1 : 0) + (sides[1] == 0.0f ? 1 : 0) + (sides[2] == 0.0f ? 1 : 0);
    if (none < 2 && sides[0] >= 0.0f && sides[1] >= 0.0f && sides[2] >= 0.0f) {
        return true;
    }
    error = lineText(size->line) + who + ": m_size = " + size->value + ": " +
            (none >= 2 ? "a drop spot with two sides of 0 is a line or a point"
                       : "a drop spot with a side below 0 is a box turned inside out") +
            ", which the pointer can never hit, so nothing would be dropped on it: give its width, height and depth, "
            "0 or more (one of them 0 makes a flat spot)";
    return false;
}

// The line of the first of the tags an actor's own lines give, or the actor's.
int givenLine(const CBlockWalker& walker, std::initializer_list<const char*> tags, int actorLine)
{
    for (const char* tag : tags) {
        if (const CBlockWalker::SGiven* const given = walker.given(tag)) {
            return given->line;
        }
    }
    return actorLine;
}

// A water or a mixing bowl, read as the game reads it: its grid, which the game evens (an odd count gains
// 1) and draws from 2 x 2 to 65536 points, and its width and depth, mSize's x and z, with either of which
// not above 0 it has no surface to show.
bool checkFluidPatch(const std::string& who, int actorLine, const SLevelActorDesc& actor, const CBlockWalker& walker,
                     std::string& error)
{
    std::string reason;
    const std::unique_ptr<CEntity> read = readLevelActor(actor, reason);
    if (read == nullptr) {
        error = lineText(actorLine) + who + ": " + reason;
        return false;
    }
    const CFluidPatchActor& patch = *static_cast<const CFluidPatchActor*>(read.get());
    const int x = patch.mSimPointsX;
    const int z = patch.mSimPointsZ;
    if (x < 2 || z < 2 ||
        !CFluidSurface::isDrawableGrid(CFluidSurface::roundUpToEven(x), CFluidSurface::roundUpToEven(z))) {
        // A count the actor does not give is its class's default, which the message says.
        const auto count = [&walker](const char* tag, int value) {
            return std::string(tag) + " = " + std::to_string(value) + (walker.given(tag) == nullptr ? " (its default)" : "");
        };
        error = lineText(givenLine(walker, {"mSimPointsX", "mSimPointsZ"}, actorLine)) + who + ": " +
                count("mSimPointsX", x) + " and " + count("mSimPointsZ", z) + " make a grid of " +
                std::to_string(x) + " x " + std::to_string(z) + " points, and the game draws a grid of 2 x 2 to " +
                std::to_string(CFluidSurface::kMaxPoints) + " points (an odd count gains 1): give at least 2 points " +
                "a side and at most " + std::to_string(CFluidSurface::kMaxPoints) + " in all";
        return false;
    }
    const int most = CFluidSurface::mostIterations(CFluidSurface::roundUpToEven(x), CFluidSurface::roundUpToEven(z));
    if (patch.mIterations < 1 || patch.mIterations > most) {
        error = lineText(givenLine(walker, {"mIterations"}, actorLine)) + who + ": mIterations = " +
                std::to_string(patch.mIterations) + ": the liquid takes mIterations steps of 1/30 s a frame, at " +
                "least 1 (without a step it never levels) and at most " + std::to_string(most) + " on its grid of " +
                std::to_string(CFluidSurface::roundUpToEven(x)) + " x " + std::to_string(CFluidSurface::roundUpToEven(z)) +
                " points (mIterations x the grid's points at most " + std::to_string(CFluidSurface::kMaxPoints) +
                "; more would slow every frame); the game would hold it to " +
                std::to_string(patch.mIterations < 1 ? 1 : most);
        return false;
    }
    if (!(patch.mSize.x > 0.0f) || !(patch.mSize.z > 0.0f)) {
        const CBlockWalker::SGiven* const size = walker.given("mSize");
        error = lineText(size != nullptr ? size->line : actorLine) + who + ": mSize = " +
                (size != nullptr ? size->value : "its default") + ": the liquid spans mSize's x and z, and with " +
                "one of them not above 0 it has no surface to show (the game would show nothing, in silence): give " +
                "its width (x) and depth (z) in feet, above 0, and the rest height of its surface (y)";
        return false;
    }
    return true;
}

// A character, or a cinematic model, with a character definition draws the model the definition names in
// place of the level's modelInstance: a model given beside a definition is never drawn.
bool checkDefinitionModel(const std::string& who, const SLevelActorDesc& actor,
                          const CBlockWalker& walker, std::string& error)
{
    const CBlockWalker::SGiven* const model = walker.given("modelInstance");
    if (model == nullptr) {
        return true;
    }
    std::string reason;
    const std::unique_ptr<CEntity> read = readLevelActor(actor, reason);
    const CCharacter* const character = CCharacter::fromActor(static_cast<CActor*>(read.get()));
    const CCinematicSkeletonModel* const cinematic = static_cast<const CCinematicSkeletonModel*>(
        CEntity::cast(read.get(), CCinematicSkeletonModel::registryEntry.nameHash));
    const char* const definition = character != nullptr   ? static_cast<const char*>(character->charInfoFilename)
                                   : cinematic != nullptr ? static_cast<const char*>(cinematic->charInfoFilename)
                                                          : "";
    if (definition[0] == '\0') {
        return true;
    }
    error = lineText(model->line) + who + ": modelInstance = \"" + model->value + "\" is never drawn: the character " +
            "definition (charInfoFilename = \"" + definition + "\"" +
            (walker.given("charInfoFilename") == nullptr ? ", its class's default" : "") +
            ") names the model the actor draws, in place of the level's: give charInfoFilename = \"\" to draw this " +
            "model (an actor without a definition), or leave modelInstance out";
    return false;
}

// The values that read well but leave the actor doing nothing in the game.
bool checkActorValues(const std::string& who, int actorLine, const SLevelActorDesc& actor, CEntity* entity,
                      const CBlockWalker& walker, std::string& error)
{
    if (CEntity::cast(entity, CCameraPathActor::registryEntry.nameHash) != nullptr &&
        !checkCameraPath(who, actorLine, walker, error)) {
        return false;
    }
    if ((CCharacter::fromActor(static_cast<CActor*>(entity)) != nullptr ||
         CEntity::cast(entity, CCinematicSkeletonModel::registryEntry.nameHash) != nullptr) &&
        !checkDefinitionModel(who, actor, walker, error)) {
        return false;
    }
    if (CEntity::cast(entity, CSplinePath::registryEntry.nameHash) != nullptr) {
        return checkPathPlaces(who, actorLine, actor, walker, error);
    }
    if (CEntity::cast(entity, CCookableActor::registryEntry.nameHash) != nullptr) {
        return checkLooks(who, walker, CCookableActor::kMaxLooks, true, error);
    }
    if (CEntity::cast(entity, CDropSpot::registryEntry.nameHash) != nullptr) {
        return checkDropSpot(who, walker, error);
    }
    if (CEntity::cast(entity, CMixingActor::registryEntry.nameHash) != nullptr) {
        return checkLooks(who, walker, CMixingActor::kMaxMaterials, false, error) &&
               checkFluidPatch(who, actorLine, actor, walker, error);
    }
    if (CEntity::cast(entity, CFluids::registryEntry.nameHash) != nullptr) {
        return checkFluidPatch(who, actorLine, actor, walker, error);
    }
    return true;
}

// The most characters an actor's or a group's name field keeps.
constexpr size_t kMostNameCharacters = 31;

using EntitiesByClass = std::map<std::string, std::unique_ptr<CEntity>>;

// The entity of the class that answers for all its actors' tags, made only to be asked; null with the
// game's reason (and the classes a misspelt name may have meant) when the game makes no actor of it.
CEntity* askedActor(EntitiesByClass& asked, const std::string& className, std::string& error)
{
    std::unique_ptr<CEntity>& entity = asked[className];
    if (entity != nullptr) {
        return entity.get();
    }
    DynamicString reason;
    entity.reset(gActorClassRegistry->createByClassName(className.c_str(), reason));
    if (entity != nullptr && CEntity::cast(entity.get(), CActor::registryEntry.nameHash) == nullptr) {
        reason.printf("%s is not an actor class", className.c_str());
        entity.reset();
    }
    if (entity == nullptr) {
        // A class no level places may have a few derived from it that a level does.
        const std::vector<std::string> placed = makeableClasses(*gActorClassRegistry, CActor::registryEntry.nameHash);
        const CEntityClassType* const type = gActorClassRegistry->findByClassName(className.c_str());
        std::vector<std::string> derived;
        for (const std::string& name : type != nullptr ? placed : std::vector<std::string>()) {
            if (gActorClassRegistry->findByClassName(name.c_str())->isOrDerivesFrom(type->nameHash)) {
                derived.push_back(name);
            }
        }
        error = static_cast<const char*>(reason) +
                (!derived.empty() && derived.size() <= 3
                     ? " (a level places the classes derived from it: " + choicesText(derived) + ")"
                     : closestNamesText(className, placed));
        asked.erase(className);
        return nullptr;
    }
    return entity.get();
}

// The names the game binds an actor's commands and conditions by as it makes the level ready, read from
// the actor as the game reads it: a trigger's trimmed (blanks, and semicolons after), and those its
// activation type never raises emptied, which a trigger that names one is refused for (the function
// would never be called). Each is added to the calls, given a place for them.
bool boundCalls(const SLevelActorDesc& actor, size_t index, const std::string& who, const CBlockWalker& walker,
                std::vector<SLevelActorCall>* calls, std::string& error)
{
    if (walker.calls().empty()) {
        return true;
    }
    std::string reason;
    const std::unique_ptr<CEntity> read = readLevelActor(actor, reason);
    CTrigger* const trigger = static_cast<CTrigger*>(CEntity::cast(read.get(), CTrigger::registryEntry.nameHash));
    const int activation = trigger != nullptr ? trigger->activationType : 0;
    if (trigger != nullptr) {
        CStrList ignored;
        trigger->prepareCommands(ignored);
    }
    for (const CBlockWalker::SCall& call : walker.calls()) {
        std::string bound = call.given.value;
        const CEntityProperty* const property =
            read != nullptr ? read->getClassType()->findPropertyByTag(call.tag.c_str()) : nullptr;
        if (property != nullptr) {
            void* const value = property->getAs_void(read.get());
            bound = call.condition ? static_cast<CEventCondition*>(value)->getName()
                                   : static_cast<CEventCommand*>(value)->getName();
        }
        const bool named = call.given.value.find_first_not_of(" \t;") != std::string::npos;
        if (trigger != nullptr && bound.empty() && named) {
            error = lineText(call.given.line) + who + " property " + call.tag + " = \"" + call.given.value +
                    "\": the trigger's activationType is " + std::to_string(activation) +
                    (walker.given("activationType") == nullptr ? " (its default)" : "") + ", and " +
                    (activation == CTrigger::eActivation_None || activation == CTrigger::eActivation_Damage
                         ? "a trigger of activationType 0 (none) or 3 (damage) raises onEvent alone"
                         : "only a flow trigger (activationType 4) raises the stream events") +
                    ": the game empties the event as it makes the level ready and would never call the function";
            return false;
        }
        if (calls != nullptr) {
            calls->push_back(SLevelActorCall{index, call.tag, bound, call.given.line, call.condition});
        }
    }
    return true;
}

// Walks every actor's block as the game's reader meets it (one entity of each class answers for all its
// actors; a path's keys are counted actor by actor) and holds its values; the handles the blocks give are
// gathered, and the script functions they name, given a place for them.
bool walkLevelActors(const SLevelDesc& level, EntitiesByClass& asked, std::vector<SLevelActorHandle>& handles,
                     std::string& error, std::vector<SLevelActorCall>* calls = nullptr)
{
    const SLevelActorLines unknown;
    for (size_t i = 0; i < level.actors.size(); ++i) {
        const SLevelActorDesc& actor = level.actors[i];
        const SLevelActorLines& lines = i < level.actorLines.size() ? level.actorLines[i] : unknown;
        std::string reason;
        CEntity* const entity = askedActor(asked, actor.className, reason);
        if (entity == nullptr) {
            error = lineText(lines.actor) + "actor " + actor.name + ": " + reason;
            return false;
        }
        const std::string who = "actor " + actor.name + " (" + actor.className + ")";
        CBlockWalker walker(who, entity);
        if (!walker.walk(actor.properties, lines.properties, lines.actor, error) ||
            !checkActorValues(who, lines.actor, actor, entity, walker, error)) {
            return false;
        }
        for (const CBlockWalker::SHandle& handle : walker.handles()) {
            handles.push_back(SLevelActorHandle{i, handle.tag, handle.given.value, handle.given.line});
        }
        if (!boundCalls(actor, i, who, walker, calls, error)) {
            return false;
        }
    }
    return true;
}

// The tag of a block's line ("TAG = VALUE"), or empty.
std::string lineTag(const std::string& line)
{
    const size_t equals = line.find('=');
    return equals == std::string::npos ? "" : trimmedText(line.substr(0, equals));
}

// Why the cinematic's reader took the property of the block's line (its index) for none of its own: one of
// its properties given outside the <properties> block, or a name it does not know, with the closest it does.
std::string unknownCinematPropertyHint(const SLevelCinematDesc& desc, int index)
{
    const std::string tag = index >= 0 && static_cast<size_t>(index) < desc.lines.size() ? lineTag(desc.lines[index]) : "";
    const std::vector<std::string> known(CCinemat::kPropertyTags, CCinemat::kPropertyTags + CCinemat::eProperty_Count);
    for (const std::string& name : known) {
        if (lowerCase(name) == lowerCase(tag)) {
            return " (" + tag + " stands outside the cinematic's <properties> block, where the game reads it)";
        }
    }
    const std::string closest = choicesText(closestNames(tag, known));
    return " (\"" + tag + "\": a cinematic's properties are " + choicesText(known) + ", in its <properties> block" +
           (closest.empty() ? "" : "; the closest: " + closest) + ")";
}

// The closest properties of the event class a reader's "CLASS (BLOCK) has no property "TAG"" warning names.
std::string unknownEventPropertyHint(const std::string& warning)
{
    const size_t space = warning.find(' ');
    const size_t open = warning.find("property \"");
    const size_t close = open == std::string::npos ? open : warning.find('"', open + 10);
    if (space == std::string::npos || close == std::string::npos) {
        return "";
    }
    DynamicString reason;
    const std::unique_ptr<CEntity> event(gCinematEventRegistry->createByClassName(warning.substr(0, space).c_str(), reason));
    return event != nullptr ? closestNamesText(warning.substr(open + 10, close - open - 10), classTags(*event)) : "";
}

// The values of a cinematic's <properties> block the game reads but cannot play: a duration below 0 or
// not whole (a float past its range reads as infinity, "2s" as 2), and a count of events not whole.
bool checkCinematValues(const SLevelCinematDesc& desc, std::string& error)
{
    int depth = 0;
    bool inProperties = false;
    for (size_t i = 0; i < desc.lines.size(); ++i) {
        const std::string line = trimmedText(desc.lines[i]);
        if (line.compare(0, 2, "</") == 0) {
            inProperties = false;
            --depth;
            continue;
        }
        if (!line.empty() && line[0] == '<') {
            inProperties = depth == 0 && lowerCase(trimmedText(line.substr(1, line.size() - 2))) == "properties";
            ++depth;
            continue;
        }
        const std::string tag = lowerCase(lineTag(line));
        const bool duration = tag == lowerCase(CCinemat::kPropertyTags[CCinemat::eProperty_Duration]);
        const bool count = tag == lowerCase(CCinemat::kPropertyTags[CCinemat::eProperty_NumEvents]);
        if (!inProperties || (!duration && !count)) {
            continue;
        }
        const std::string value = trimmedText(line.substr(line.find('=') + 1));
        const int at = i < desc.lineNumbers.size() ? desc.lineNumbers[i] : desc.line;
        DynamicString reason;
        float seconds = 0.0f;
        if (!valueReads(duration ? CEntityProperty::eType_float : CEntityProperty::eType_int, -1, line, value, reason)) {
            error = lineText(at) + "cinemat " + desc.name + ": " + lineTag(line) + " = \"" + value + "\": " +
                    static_cast<const char*>(reason);
            return false;
        }
        if (duration && parseFloat(value, seconds) && seconds < 0.0f) {
            error = lineText(at) + "cinemat " + desc.name + ": " + lineTag(line) + " = " + value + ": a cinematic " +
                    "lasts 0 seconds or more: give its length in seconds";
            return false;
        }
    }
    return true;
}

// A cinematic's block read by the game's own cinematic reader and event registry, as the level loader
// reads it; the reader's lines are the block's source lines. A property an event does not take, which
// the game warns of and ignores, is refused too.
bool readCinemat(const SLevelCinematDesc& desc, std::string& error)
{
    std::string text = "<" + desc.name + ">\n";
    for (const std::string& line : desc.lines) {
        text += line + "\n";
    }
    text += "</" + desc.name + ">\n";
    // The reader counts the block's start as line 1.
    const auto sourceLine = [&desc](int readerLine) {
        const size_t index = static_cast<size_t>(readerLine - 2);
        return readerLine >= 2 && index < desc.lineNumbers.size() ? desc.lineNumbers[index] : desc.line;
    };
    CInStreamMemory in(text.data(), static_cast<int>(text.size()));
    CReader reader(in);
    CStrList warnings;
    reader.setWarnings(&warnings);
    CCinemat cinemat;
    cinemat.setName(desc.name.c_str());
    DynamicString reason;
    DynamicString ignored;
    const bool read = reader.beginBlock(desc.name.c_str(), ignored) && cinemat.readText(reader, reason) &&
                      reader.endBlock(reason);
    if (!read) {
        std::string why = static_cast<const char*>(reason);
        if (why.find("Can't create entity of unknown class type") != std::string::npos ||
            why.find("Can't create instance of abstract type") != std::string::npos) {
            // The event's block is the innermost one open.
            why += closestNamesText(reader.getDepth() > 0 ? reader.getBlockName(reader.getDepth() - 1) : "",
                                    makeableClasses(*gCinematEventRegistry, CCinematEventBase::registryEntry.nameHash));
        }
        if (why == "Unknown Cinemat Property") {
            why += unknownCinematPropertyHint(desc, reader.getItemLine() - 2);
        }
        error = lineText(sourceLine(reader.getItemLine())) + "cinemat " + desc.name + ": " + why +
                ": the game would refuse the level";
        return false;
    }
    if (warnings.getCount() > 0) {
        // "line N: TEXT", N counted by the reader.
        const std::string warning = warnings.get(0);
        const int readerLine = warning.compare(0, 5, "line ") == 0 ? atoi(warning.c_str() + 5) : 0;
        const size_t colon = warning.find(": ");
        const std::string text = warning.substr(colon == std::string::npos ? 0 : colon + 2);
        error = lineText(sourceLine(readerLine)) + "cinemat " + desc.name + ": " + text + " by the game" +
                unknownEventPropertyHint(text);
        return false;
    }
    return checkCinematValues(desc, error);
}

// A level's cinematics as the level loader makes them: at most 48, each name read into a field of 63
// characters and found by its block in any case (a second of one name would leave its block to the
// first), each block read by the game's cinematic reader.
bool checkCinemats(const SLevelDesc& level, std::string& error)
{
    std::map<std::string, int> names;
    for (size_t i = 0; i < level.cinemats.size(); ++i) {
        const SLevelCinematDesc& cinemat = level.cinemats[i];
        const std::string who = lineText(cinemat.line) + "cinemat " + cinemat.name;
        if (i >= static_cast<size_t>(CGameBase::kMaxCinemats)) {
            error = who + ": a level holds at most " + std::to_string(CGameBase::kMaxCinemats) + " cinematics, and the "
                    "game would refuse it (\"Too many cinemats\")";
            return false;
        }
        if (cinemat.name.size() >= static_cast<size_t>(CCinemat::kNameSize)) {
            error = who + ": the name has " + std::to_string(cinemat.name.size()) + " characters, and the game keeps " +
                    "at most " + std::to_string(CCinemat::kNameSize - 1) + " and would refuse the level: shorten it";
            return false;
        }
        const auto first = names.emplace(lowerCase(cinemat.name), cinemat.line);
        if (!first.second) {
            error = who + " is named like the cinematic of line " + std::to_string(first.first->second) + " (in any " +
                    "case): the game finds a cinematic's block by its name, so this one's would go to the first: " +
                    "give each its own name";
            return false;
        }
        CBlockWalker walker("cinemat " + cinemat.name, nullptr);
        if (!walker.walk(cinemat.lines, cinemat.lineNumbers, cinemat.line, error) ||
            (!cinemat.lines.empty() && !readCinemat(cinemat, error))) {
            return false;
        }
    }
    return true;
}

// "actor NAME (CLASS) property TAG = "TARGET"": a handle as a message names it.
std::string handleText(const SLevelActorDesc& actor, const SLevelActorHandle& handle)
{
    return "actor " + actor.name + " (" + actor.className + ") property " + handle.tag + " = \"" + handle.name + "\"";
}

// The handles of a file that name an actor of the same file, held to what they must name; a warning of a
// path that never moves its platform is kept.
bool checkHandleTargets(const SLevelDesc& level, const std::map<std::string, size_t>& names,
                        const std::vector<SLevelActorHandle>& handles, std::string& error,
                        std::vector<std::string>* warnings)
{
    for (const SLevelActorHandle& handle : handles) {
        const auto found = names.find(lowerCase(handle.name));
        if (handle.name.empty() || found == names.end()) {
            continue;
        }
        const SLevelActorDesc& actor = level.actors[handle.actor];
        std::string why;
        if (!handleTargetFits(actor, handle.tag, level.actors[found->second], why)) {
            error = lineText(handle.line) + handleText(actor, handle) + ": " + why;
            return false;
        }
        const std::string warning = handleTargetWarning(actor, handle.tag, level.actors[found->second]);
        if (!warning.empty() && warnings != nullptr) {
            warnings->push_back(lineText(handle.line) + handleText(actor, handle) + ": " + warning);
        }
    }
    return true;
}

// Actor names as the game finds them, in any case: two of one name leave the second unfound, and a
// hero, a group member or a handle naming none is dropped (a group drops every member after it too;
// a handle stops the level), each in silence but the last. A hero is a character, in one slot, and
// slot 1 is filled after slot 0; a group is defined once (the game publishes each under its name) and
// names each member once. A section file's heroes, groups and handles may name the level's own actors,
// which are not here: the disc build holds them to the level's.
bool checkActorNames(const SLevelDesc& level, const std::vector<SLevelActorHandle>& handles, std::string& error,
                     std::vector<std::string>* warnings)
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
        std::set<std::string> members;
        for (const std::string& member : group.members) {
            if (!members.insert(lowerCase(member)).second) {
                error = lineText(group.line) + "group " + group.name + " names " + member + " twice (in any case): " +
                        "the game would hold it twice, and a script going through the group would meet it twice: " +
                        "name each member once";
                return false;
            }
        }
    }
    // A section file's heroes and handles that name none of its own actors name the level's: the disc
    // build holds them to those.
    const bool section = level.version < 0;
    for (int i = 0; i < 2; ++i) {
        if (level.heroes[i].empty()) {
            continue;
        }
        const std::string where = lineText(level.heroLines[i]) + "hero " + std::to_string(i) + " " + level.heroes[i];
        const auto found = names.find(lowerCase(level.heroes[i]));
        if (found == names.end() && section) {
            continue;
        }
        if (found == names.end()) {
            error = where + ": no actor of the level has that name";
            return false;
        }
        const SLevelActorDesc& actor = level.actors[found->second];
        if (!isCharacterClass(actor.className)) {
            error = where + heroNoCharacterText(actor);
            return false;
        }
    }
    if (section) {
        return checkHandleTargets(level, names, handles, error, warnings);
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
    for (const SLevelActorHandle& handle : handles) {
        if (!handle.name.empty() && names.count(lowerCase(handle.name)) == 0) {
            const SLevelActorDesc& actor = level.actors[handle.actor];
            error = lineText(handle.line) + "actor " + actor.name + " (" + actor.className + ") property " +
                    handle.tag + " = \"" + handle.name + "\" names no actor of the level: the game would stop " +
                    "loading it (\"Failed to find actor\"); name an actor of this file (a section's are not made " +
                    "yet when the level's blocks are read), or leave it empty";
            return false;
        }
    }
    return checkHandleTargets(level, names, handles, error, warnings);
}

// A section file's actors play in the level's set.
bool checkSectionSet(const SLevelDesc& level, std::string& error)
{
    if (level.version >= 0 || level.setFilename.empty()) {
        return true;
    }
    error = lineText(level.setFilenameLine) + "set-filename " + level.setFilename + " in a section file: the game " +
            "would load that set in place of the level's when it reads the section; a section's actors play in " +
            "its level's set: remove the line";
    return false;
}

// The sections a file lists, each read by the game where it is listed: a name it keeps in 63 characters,
// each listed once (in any case: read again, its actors would be made anew under names taken), and at most
// 32, the size of the game's table of sections.
bool checkSectionList(const SLevelDesc& level, std::string& error)
{
    std::map<std::string, int> listed;
    for (size_t i = 0; i < level.sections.size(); ++i) {
        const std::string& name = level.sections[i];
        const int line = i < level.sectionLines.size() ? level.sectionLines[i] : 0;
        const std::string who = lineText(line) + "section " + name;
        if (name.size() >= static_cast<size_t>(CGameBase::kLevelSectionNameSize)) {
            error = who + ": the name has " + std::to_string(name.size()) + " characters, and the game reads at most " +
                    std::to_string(CGameBase::kLevelSectionNameSize - 1) + " and would refuse the level (\"Failed " +
                    "to read section-list\"): shorten it, and its file's";
            return false;
        }
        const auto first = listed.emplace(lowerCase(name), line);
        if (!first.second) {
            error = who + " is listed twice (first on line " + std::to_string(first.first->second) + ", in any " +
                    "case): the game would read it again and make its actors a second time under names taken: list " +
                    "it once";
            return false;
        }
        if (i >= static_cast<size_t>(CGameBase::kMaxLevelSections)) {
            error = who + ": a level lists at most " + std::to_string(CGameBase::kMaxLevelSections) + " sections, " +
                    "its sections' own among them, and the game would refuse the level (\"Too many level sections\")";
            return false;
        }
    }
    return true;
}

// The classes of a file's version lines: the game sets the version of a class it knows, by the name in the
// registry of the line's kind, and ignores a line naming none in silence. The first such line is refused.
bool checkClassVersions(const SLevelDesc& level, std::string& error)
{
    struct SList {
        const char* keyword;
        const char* kind;
        // The kind, and the line, as one of them: "an actor class", "an actor-version line".
        const char* oneKind;
        const char* oneLine;
        const std::vector<std::pair<std::string, int>>& versions;
        const std::vector<int>& lines;
        const CEntityClassTypeRegistry* registry;
    };
    const SList lists[] = {
        {"actor-version", "actor class", "an actor class", "an actor-version line", level.actorVersions,
         level.actorVersionLines, gActorClassRegistry},
        {"cinemat-version", "cinematic event class", "a cinematic event class", "a cinemat-version line",
         level.cinematVersions, level.cinematVersionLines, gCinematEventRegistry},
    };
    const SList* faultList = nullptr;
    size_t fault = 0;
    int faultLine = INT_MAX;
    for (const SList& list : lists) {
        for (size_t i = 0; i < list.versions.size(); ++i) {
            const int line = i < list.lines.size() ? list.lines[i] : 0;
            if (list.registry->findByClassName(list.versions[i].first.c_str()) == nullptr && line < faultLine) {
                faultList = &list;
                fault = i;
                faultLine = line;
                break;
            }
        }
    }
    if (faultList == nullptr) {
        return true;
    }
    const SList& list = *faultList;
    const SList& other = lists[&list == &lists[0] ? 1 : 0];
    const std::string& name = list.versions[fault].first;
    error = lineText(faultLine) + list.keyword + " " + name + " " + std::to_string(list.versions[fault].second) +
            ": the game has no " + list.kind + " " + name + " and would ignore the line";
    if (other.registry->findByClassName(name.c_str()) != nullptr) {
        error += std::string(" (") + name + " is " + other.oneKind + ": give its version on " + other.oneLine + ")";
        return false;
    }
    std::vector<std::string> names;
    for (int k = 0; k < list.registry->getCount(); ++k) {
        names.push_back(list.registry->getEntry(k)->name);
    }
    error += closestNamesText(name, names);
    return false;
}

// A level plays with a hero, a character its player controls: the game stops as it starts a level whose
// files name none. A level file that lists sections may have its hero from one of them, which the disc
// build holds.
bool checkLevelHero(const SLevelDesc& level, std::string& error)
{
    if (level.version < 0 || !level.sections.empty() || !level.heroes[0].empty() || !level.heroes[1].empty()) {
        return true;
    }
    error = levelWithoutHeroText("the level names");
    return false;
}

}  // namespace

std::string levelWithoutHeroText(const std::string& who)
{
    return who + " no hero (hero 0 NAME): the game would stop as it starts the level (\"Can't start game loop.  No " +
           "heroes in level.\"): give a character of the level as hero 0 (every level has one, the front end too)";
}

std::vector<SLevelClassProperty> writtenProperties(CEntity& entity)
{
    COutStreamMemory out;
    CWriter writer(out);
    DynamicString error;
    // What was written before a value that does not write still counts.
    entity.writeText(writer, error);
    std::vector<SLevelClassProperty> properties =
        readProperties(std::string(reinterpret_cast<const char*>(out.getData()), static_cast<size_t>(out.getLength())));
    for (SLevelClassProperty& property : properties) {
        if (property.type == "block") {
            continue;
        }
        const CEntityProperty* const found = entity.getClassType()->findPropertyByTag(property.tag.c_str());
        const char* const type = found != nullptr ? CEntityProperty::textTypeName(found->type) : nullptr;
        property.type = type != nullptr ? type : "";
        // A handle the class reads itself (a character's carried actors) says so when asked for a name.
        if (found == nullptr && namesActor(entity, property.tag, "Someone")) {
            property.type = CEntityProperty::textTypeName(CEntityProperty::eType_HActor);
        }
    }
    return properties;
}

bool checkLevelActors(const SLevelDesc& level, std::string& error, std::vector<std::string>* warnings)
{
    registerGameClassesAndExports();
    EntitiesByClass asked;
    std::vector<SLevelActorHandle> handles;
    return checkSectionSet(level, error) && checkSectionList(level, error) && checkClassVersions(level, error) &&
           walkLevelActors(level, asked, handles, error) && checkCinemats(level, error) &&
           checkActorNames(level, handles, error, warnings) && checkLevelHero(level, error);
}

bool isCharacterClass(const std::string& className)
{
    registerGameClassesAndExports();
    const CEntityClassType* const type = gActorClassRegistry->findByClassName(className.c_str());
    return type != nullptr && type->isOrDerivesFrom(CCharacter::registryEntry.nameHash);
}

std::string heroNoCharacterText(const SLevelActorDesc& actor)
{
    return ": the actor is a " + actor.className + ", no character (CCharacter or a class derived from it): the game " +
           "would refuse the level, its player having no hero to control";
}

namespace {

// The handles whose actor follows the camera path they name.
struct SPathHandle {
    const CEntityClassType* holder;
    const char* tag;
    // What the actor would do without one, as a refusal says it.
    const char* without;
};

const SPathHandle* pathHandle(const std::string& className, const std::string& tag)
{
    static const SPathHandle kHandles[] = {
        {&CPlatform::registryEntry, "hPathActor", "the platform would have no path and never move"},
        {&CBoneSimActor::registryEntry, "hCameraPath", "the bone-sim's followCameraPath would do nothing"},
    };
    const CEntityClassType* const type = gActorClassRegistry->findByClassName(className.c_str());
    for (const SPathHandle& handle : kHandles) {
        if (type != nullptr && type->isOrDerivesFrom(handle.holder->nameHash) && lowerCase(tag) == lowerCase(handle.tag)) {
            return &handle;
        }
    }
    return nullptr;
}

}  // namespace

bool handleTargetFits(const SLevelActorDesc& holder, const std::string& tag, const SLevelActorDesc& target, std::string& why)
{
    registerGameClassesAndExports();
    const SPathHandle* const handle = pathHandle(holder.className, tag);
    const CEntityClassType* const type = gActorClassRegistry->findByClassName(target.className.c_str());
    if (handle == nullptr || (type != nullptr && type->isOrDerivesFrom(CCameraPathActor::registryEntry.nameHash))) {
        return true;
    }
    why = (lowerCase(holder.name) == lowerCase(target.name) ? "names the actor itself"
                                                             : "names " + target.name + ", a " + target.className) +
          ", no camera path (CCameraPathActor), and the game takes only a camera path here: " + handle->without +
          ": name a camera path";
    return false;
}

std::string handleTargetWarning(const SLevelActorDesc& holder, const std::string& tag, const SLevelActorDesc& target)
{
    registerGameClassesAndExports();
    const CEntityClassType* const type = gActorClassRegistry->findByClassName(holder.className.c_str());
    if (type == nullptr || !type->isOrDerivesFrom(CPlatform::registryEntry.nameHash) || pathHandle(holder.className, tag) == nullptr) {
        return "";
    }
    std::string reason;
    const std::unique_ptr<CEntity> read = readLevelActor(target, reason);
    const CSplinePath* const path =
        static_cast<const CSplinePath*>(CEntity::cast(read.get(), CSplinePath::registryEntry.nameHash));
    if (path == nullptr || path->getKeyCount() < 1) {
        return "";
    }
    // The last key's duration is not the path's: the path ends there.
    bool timeless = true;
    for (int key = 0; key + 1 < path->getKeyCount(); ++key) {
        timeless = timeless && path->getKey(key)->duration <= 0.0f;
    }
    if (!timeless) {
        return "";
    }
    return std::string("the path ") + (path->getKeyCount() == 1 ? "has one key" : "has keys that all last 0 s (duration)") +
           ", so it takes no time and the platform would never move along it: give it two keys or more and the " +
           "seconds from each to the next";
}

std::vector<SLevelActorCall> levelActorCalls(const SLevelDesc& level)
{
    registerGameClassesAndExports();
    EntitiesByClass asked;
    std::vector<SLevelActorHandle> handles;
    std::vector<SLevelActorCall> calls;
    std::string ignored;
    walkLevelActors(level, asked, handles, ignored, &calls);
    return calls;
}

std::vector<SLevelActorHandle> levelActorHandles(const SLevelDesc& level)
{
    registerGameClassesAndExports();
    EntitiesByClass asked;
    std::vector<SLevelActorHandle> handles;
    std::string ignored;
    walkLevelActors(level, asked, handles, ignored);
    return handles;
}

std::unique_ptr<CEntity> readLevelActor(const SLevelActorDesc& actor, std::string& error)
{
    registerGameClassesAndExports();
    DynamicString reason;
    std::unique_ptr<CEntity> entity(gActorClassRegistry->createByClassName(actor.className.c_str(), reason));
    if (entity == nullptr) {
        error = static_cast<const char*>(reason);
        return nullptr;
    }
    // A handle names an actor of the running level, which a tool has not made, and what it names changes
    // nothing else the actor sets up with: the read leaves the handles out, each left empty. The walker
    // finds them as the level check does; its lines here are the block's lines counted from 1.
    std::vector<int> counted(actor.properties.size());
    std::iota(counted.begin(), counted.end(), 1);
    CBlockWalker walker("actor " + actor.name, entity.get());
    std::string walked;
    std::set<int> handles;
    if (walker.walk(actor.properties, counted, 0, walked)) {
        for (const CBlockWalker::SHandle& handle : walker.handles()) {
            handles.insert(handle.given.line);
        }
    }
    std::string text;
    for (size_t i = 0; i < actor.properties.size(); ++i) {
        if (handles.count(static_cast<int>(i) + 1) == 0) {
            text += actor.properties[i] + "\n";
        }
    }
    CInStreamMemory in(text.data(), static_cast<int>(text.size()));
    CReader reader(in);
    if (!entity->readText(reader, reason)) {
        error = static_cast<const char*>(reason);
        return nullptr;
    }
    return entity;
}

std::string levelClassList()
{
    registerGameClassesAndExports();
    const auto propertyLine = [](const SLevelClassProperty& property) {
        std::string line = "  " + property.tag;
        line.resize(std::max<size_t>(line.size() + 1, 30), ' ');
        line += property.type;
        line.resize(std::max<size_t>(line.size() + 1, 46), ' ');
        return line + property.value + "\n";
    };
    struct SClass {
        std::string name;
        std::string ancestors;
        std::vector<SLevelClassProperty> properties;
    };
    const auto classes = [](const CEntityClassTypeRegistry& registry, u32 kind) {
        std::vector<std::string> names = makeableClasses(registry, kind);
        std::sort(names.begin(), names.end());
        std::vector<SClass> made;
        for (const std::string& name : names) {
            DynamicString reason;
            const std::unique_ptr<CEntity> entity(registry.createByClassName(name.c_str(), reason));
            if (entity == nullptr) {
                continue;
            }
            SClass one{name, "", writtenProperties(*entity)};
            for (const CEntityClassType* type = entity->getClassType()->parent; type != nullptr; type = type->parent) {
                one.ancestors += std::string(one.ancestors.empty() ? " : " : ", ") + type->name;
            }
            made.push_back(one);
        }
        return made;
    };

    // The properties every actor class takes from CActor, once, with the default they share; a class
    // whose default differs gives its own below.
    const std::vector<SClass> actors = classes(*gActorClassRegistry, CActor::registryEntry.nameHash);
    std::map<std::string, std::string> shared;
    std::vector<SLevelClassProperty> common;
    for (int i = 0; i < CActor::registryEntry.propertyCount; ++i) {
        const char* const tag = CActor::registryEntry.properties[i].tag;
        const char* const type = CEntityProperty::textTypeName(CActor::registryEntry.properties[i].type);
        std::string value;
        bool first = true;
        bool same = true;
        for (const SClass& actor : actors) {
            for (const SLevelClassProperty& property : actor.properties) {
                if (property.tag == tag) {
                    same = same && (first || property.value == value);
                    value = property.value;
                    first = false;
                }
            }
        }
        // A property with no text form is never written, and a level cannot give it.
        if (first) {
            continue;
        }
        common.push_back(SLevelClassProperty{tag, type != nullptr ? type : "", same ? value : "(the class's own)"});
        if (same) {
            shared[tag] = value;
        }
    }
    std::string text = "Classes a level places (actor NAME CLASS) and their properties (TAG = VALUE), with the types\n"
                       "and the defaults the game writes (no type: the class reads the property itself).\n"
                       "Every class takes CActor's:\n";
    for (const SLevelClassProperty& property : common) {
        text += propertyLine(property);
    }
    for (const SClass& actor : actors) {
        text += actor.name + actor.ancestors + "\n";
        for (const SLevelClassProperty& property : actor.properties) {
            const auto found = shared.find(property.tag);
            if (found == shared.end() || found->second != property.value) {
                text += propertyLine(property);
            }
        }
    }
    text += "\nCinematic events (the <CLASS> blocks of a cinematic) and their properties:\n";
    for (const SClass& event : classes(*gCinematEventRegistry, CCinematEventBase::registryEntry.nameHash)) {
        text += event.name + event.ancestors + "\n";
        for (const SLevelClassProperty& property : event.properties) {
            text += propertyLine(property);
        }
    }
    return text;
}

std::vector<SLevelCinematCall> levelCinematCalls(const SLevelDesc& level)
{
    registerGameClassesAndExports();
    std::vector<SLevelCinematCall> calls;
    for (const SLevelCinematDesc& cinemat : level.cinemats) {
        std::unique_ptr<CEntity> event;
        std::string eventClass;
        int depth = 0;
        for (size_t i = 0; i < cinemat.lines.size(); ++i) {
            const std::string line = trimmedText(cinemat.lines[i]);
            if (line.compare(0, 2, "</") == 0) {
                depth = std::max(depth - 1, 0);
                continue;
            }
            if (!line.empty() && line[0] == '<') {
                if (depth++ == 0) {
                    eventClass = trimmedText(line.substr(1, line.size() - 2));
                    DynamicString reason;
                    event.reset(gCinematEventRegistry->createByClassName(eventClass.c_str(), reason));
                }
                continue;
            }
            const std::string tag = lineTag(line);
            const CEntityProperty* const property =
                depth == 1 && event != nullptr ? event->getClassType()->findPropertyByTag(tag.c_str()) : nullptr;
            if (property != nullptr && property->type == CEntityProperty::eType_CEventCommand) {
                calls.push_back(SLevelCinematCall{cinemat.name, eventClass, tag, decodedLevelValue(line),
                                                  i < cinemat.lineNumbers.size() ? cinemat.lineNumbers[i] : cinemat.line});
            }
        }
    }
    return calls;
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
