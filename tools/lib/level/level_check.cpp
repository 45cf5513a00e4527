#include "tools/lib/level/level_check.h"

#include "entity/actor.h"
#include "entity/entity.h"
#include "foundation/math/vector.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/text/rw_base.h"
#include "foundation/text/text_reader.h"
#include "tools/lib/game/game_registry.h"
#include "tools/lib/source/source_words.h"

#include <cctype>
#include <climits>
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
bool threeWholeNumbers(const std::string& text)
{
    const std::vector<std::string> pieces = splitAt(text, ',');
    if (pieces.size() != 3) {
        return false;
    }
    for (const std::string& piece : pieces) {
        const std::vector<std::string> words = splitWords(piece);
        float number = 0.0f;
        if (words.size() != 1 || !parseFloat(words[0], number)) {
            return false;
        }
    }
    return true;
}

// Reads the value of one "tag = value" line as the game's reader decodes it, with the reader of the
// property's type where that type is a plain value, and then holds the value's text to that type whole;
// true for the other types.
bool valueReads(const CEntityProperty& property, const std::string& line, const std::string& text, String& error)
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
    switch (property.type) {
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
    default:
        break;
    }
    if (read && !whole) {
        error.printf("it is not %s, so the game would read another value or part of it", wholeAs);
    }
    return read && whole;
}

std::string lowerCase(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string lineText(int lineNumber)
{
    return lineNumber > 0 ? "line " + std::to_string(lineNumber) + ": " : "";
}

// The actor's block lines at its own level: nested blocks and the lines of multi-line values are skipped.
bool checkActorBlock(const SLevelActorDesc& actor, const SLevelActorLines& lines, CEntity& entity, std::string& error)
{
    int depth = 0;
    bool inValue = false;
    // Tags as the game matches them, in any case, with the line that first gave each.
    std::map<std::string, int> given;
    for (size_t i = 0; i < actor.properties.size(); ++i) {
        const std::string line = trimmedText(actor.properties[i]);
        const int lineNumber = i < lines.properties.size() ? lines.properties[i] : lines.actor;
        if (inValue) {
            inValue = line.empty() || line.back() != '>';
            continue;
        }
        if (line.rfind("</", 0) == 0) {
            --depth;
            continue;
        }
        if (!line.empty() && line[0] == '<') {
            ++depth;
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string value = trimmedText(line.substr(equals + 1));
        inValue = !value.empty() && value[0] == '<' && (value.size() == 1 || value.back() != '>');
        if (depth > 0) {
            continue;
        }
        const std::string where = lineText(lineNumber) + "actor " + actor.name + " (" + actor.className + ")";
        const std::string tag = trimmedText(line.substr(0, equals));
        if (!entity.takesTextTag(tag.c_str())) {
            error = where + " has no property \"" + tag + "\": the game would ignore it";
            return false;
        }
        // The game sets the property once for each line: the later line silently wins.
        const auto first = given.emplace(lowerCase(tag), lineNumber);
        if (!first.second) {
            error = where + " gives its property " + tag + " twice" +
                    (first.first->second > 0 ? " (first on line " + std::to_string(first.first->second) + ")" : "");
            return false;
        }
        const CEntityProperty* const property = entity.getClassType()->findPropertyByTag(tag.c_str());
        DynamicString reason;
        if (property != nullptr && !inValue && !valueReads(*property, line, value, reason)) {
            error = where + " property " + tag + " = \"" + value + "\": " + static_cast<const char*>(reason);
            return false;
        }
    }
    return true;
}

// Actor names as the game finds them, in any case: two of one name leave the second unfound, and a
// hero or a group member naming none is dropped (a group drops every member after it too), each in
// silence. A section file's heroes and groups may name the level's own actors, which are not here.
bool checkActorNames(const SLevelDesc& level, std::string& error)
{
    std::map<std::string, size_t> names;
    for (size_t i = 0; i < level.actors.size(); ++i) {
        const int line = i < level.actorLines.size() ? level.actorLines[i].actor : 0;
        const auto first = names.emplace(lowerCase(level.actors[i].name), i);
        if (!first.second) {
            const size_t other = first.first->second;
            const int otherLine = other < level.actorLines.size() ? level.actorLines[other].actor : 0;
            error = lineText(line) + "actor " + level.actors[i].name + ": the name is taken by an actor before it" +
                    (otherLine > 0 ? " (line " + std::to_string(otherLine) + ")" : "");
            return false;
        }
    }
    if (level.version < 0) {
        return true;
    }
    for (int i = 0; i < 2; ++i) {
        if (!level.heroes[i].empty() && names.count(lowerCase(level.heroes[i])) == 0) {
            error = lineText(level.heroLines[i]) + "hero " + std::to_string(i) + " " + level.heroes[i] +
                    ": no actor of the level has that name";
            return false;
        }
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
    // One entity of each class answers for all its actors; they are made only to be asked.
    std::map<std::string, std::unique_ptr<CEntity>> asked;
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
        if (!checkActorBlock(actor, lines, *entity, error)) {
            return false;
        }
    }
    return checkActorNames(level, error);
}
