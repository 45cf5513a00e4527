#include "tools/lib/level/level_writer.h"

#include "tools/lib/source/source_words.h"

#include <sstream>

namespace {

void appendVersionList(std::string& out, const char* block, const std::vector<std::pair<std::string, int>>& versions)
{
    if (versions.empty()) {
        return;
    }
    out += std::string("<") + block + ">\n";
    for (const auto& entry : versions) {
        out += entry.first + " = " + std::to_string(entry.second) + "\n";
    }
    out += std::string("</") + block + ">\n";
}

void appendBlock(std::string& out, const std::string& name, const std::vector<std::string>& lines)
{
    out += "<" + name + ">\n";
    for (const std::string& line : lines) {
        out += line + "\n";
    }
    out += "</" + name + ">\n";
}

std::string trimmed(const std::string& line)
{
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return "";
    }
    const size_t last = line.find_last_not_of(" \t\r");
    return line.substr(first, last - first + 1);
}

// One statement of the source at its line; false when it is not understood.
bool parseStatement(const std::vector<std::string>& words, int line, SLevelDesc& level)
{
    const std::string& keyword = words[0];
    const size_t count = words.size();
    s32 number = 0;
    if (keyword == "version" && count == 2) {
        if (words[1] == "none") {
            level.version = -1;
            return true;
        }
        return parseInt(words[1], level.version);
    }
    if (keyword == "set-filename" && count == 2) {
        level.setFilename = words[1];
        level.setFilenameLine = line;
        return true;
    }
    if ((keyword == "actor-version" || keyword == "cinemat-version") && count == 3 && parseInt(words[2], number)) {
        const bool actor = keyword == "actor-version";
        (actor ? level.actorVersions : level.cinematVersions).emplace_back(words[1], number);
        (actor ? level.actorVersionLines : level.cinematVersionLines).push_back(line);
        return true;
    }
    if (keyword == "actor" && count == 3) {
        level.actors.push_back(SLevelActorDesc{words[1], words[2], {}});
        return true;
    }
    if (keyword == "section" && count == 2) {
        level.sections.push_back(words[1]);
        level.sectionLines.push_back(line);
        return true;
    }
    if (keyword == "hero" && count == 3 && parseInt(words[1], number) && (number == 0 || number == 1)) {
        // The game would set the slot twice and keep the later hero: a slip of the slot's number.
        if (!level.heroes[number].empty()) {
            return false;
        }
        level.heroes[number] = words[2];
        level.heroLines[number] = line;
        return true;
    }
    if (keyword == "group" && count >= 2) {
        level.groups.push_back(
            SLevelGroupDesc{words[1], std::vector<std::string>(words.begin() + 2, words.end()), line});
        return true;
    }
    if (keyword == "cinemat" && count == 2) {
        level.cinemats.push_back(SLevelCinematDesc{words[1], {}, line, {}});
        return true;
    }
    return false;
}

}  // namespace

std::string buildLevelFile(const SLevelDesc& level)
{
    std::string out;
    if (level.version >= 0) {
        out += "version = " + std::to_string(level.version) + "\n";
    }
    if (!level.setFilename.empty()) {
        out += "set-filename = " + level.setFilename + "\n";
    }
    appendVersionList(out, "actor-version-list", level.actorVersions);
    if (!level.actors.empty()) {
        out += "<actor-list>\n";
        for (const SLevelActorDesc& actor : level.actors) {
            out += actor.name + " = " + actor.className + "\n";
        }
        out += "</actor-list>\n";
    }
    bool anyBlock = false;
    for (const SLevelActorDesc& actor : level.actors) {
        anyBlock = anyBlock || !actor.properties.empty();
    }
    if (anyBlock) {
        out += "<actors>\n";
        for (const SLevelActorDesc& actor : level.actors) {
            if (!actor.properties.empty()) {
                appendBlock(out, actor.name, actor.properties);
            }
        }
        out += "</actors>\n";
    }
    if (!level.heroes[0].empty() || !level.heroes[1].empty()) {
        out += "<list-of-heros>\n";
        for (int i = 0; i < 2; ++i) {
            if (!level.heroes[i].empty()) {
                out += "hero_" + std::to_string(i) + " = " + level.heroes[i] + "\n";
            }
        }
        out += "</list-of-heros>\n";
    }
    if (!level.groups.empty()) {
        out += "<actor-groups>\n";
        for (const SLevelGroupDesc& group : level.groups) {
            out += group.name + " = <\n";
            for (const std::string& member : group.members) {
                out += member + "\n";
            }
            out += ">\n";
        }
        out += "</actor-groups>\n";
    }
    appendVersionList(out, "cinemat-version-list", level.cinematVersions);
    if (!level.cinemats.empty()) {
        out += "<cinemat-list>\n";
        for (const SLevelCinematDesc& cinemat : level.cinemats) {
            out += "cinemat = " + cinemat.name + "\n";
        }
        out += "</cinemat-list>\n<cinemats>\n";
        for (const SLevelCinematDesc& cinemat : level.cinemats) {
            if (!cinemat.lines.empty()) {
                appendBlock(out, cinemat.name, cinemat.lines);
            }
        }
        out += "</cinemats>\n";
    }
    if (!level.sections.empty()) {
        out += "<section-list>\n";
        for (const std::string& section : level.sections) {
            out += "section = " + section + "\n";
        }
        out += "</section-list>\n";
    }
    return out;
}

bool parseLevelSource(const std::string& text, SLevelDesc& level, std::string& error)
{
    std::istringstream in(text);
    std::string line;
    int lineNumber = 0;
    // Where indented lines go: the last actor's properties or the last cinematic's block, or nowhere;
    // an actor's keep their line numbers too.
    std::vector<std::string>* indentedLines = nullptr;
    std::vector<int>* indentedLineNumbers = nullptr;
    while (std::getline(in, line)) {
        ++lineNumber;
        const std::string content = trimmed(line);
        if (content.empty() || content[0] == '#') {
            continue;
        }
        const bool indented = line[0] == ' ' || line[0] == '\t';
        bool understood = false;
        if (indented) {
            if (indentedLines != nullptr) {
                indentedLines->push_back(content);
                if (indentedLineNumbers != nullptr) {
                    indentedLineNumbers->push_back(lineNumber);
                }
                understood = true;
            }
        } else {
            const std::vector<std::string> tokens = splitWords(content);
            understood = parseStatement(tokens, lineNumber, level);
            indentedLines = nullptr;
            indentedLineNumbers = nullptr;
            if (understood && tokens[0] == "actor") {
                level.actorLines.resize(level.actors.size());
                level.actorLines.back().actor = lineNumber;
                indentedLines = &level.actors.back().properties;
                indentedLineNumbers = &level.actorLines.back().properties;
            } else if (understood && tokens[0] == "cinemat") {
                indentedLines = &level.cinemats.back().lines;
                indentedLineNumbers = &level.cinemats.back().lineNumbers;
            } else if (!understood && tokens.size() == 3 && tokens[0] == "hero" && (tokens[1] == "0" || tokens[1] == "1")) {
                const int slot = tokens[1] == "0" ? 0 : 1;
                error = "line " + std::to_string(lineNumber) + ": hero " + tokens[1] + " is given twice (first on line " +
                        std::to_string(level.heroLines[slot]) + "): the game would keep only the later hero";
                return false;
            }
        }
        if (!understood) {
            error = "line " + std::to_string(lineNumber) + ": can't read \"" + line + "\"";
            return false;
        }
    }
    return true;
}

SLevelActorDesc levelCharacter(const SLevelCharacterDesc& character)
{
    const auto number = [](float value) {
        std::ostringstream text;
        text << value;
        return text.str();
    };
    SLevelActorDesc actor;
    actor.name = character.name;
    actor.className = character.className;
    actor.properties.push_back(std::string("createStatus = ") + (character.enabled ? "1" : "0"));
    actor.properties.push_back("pos = " + number(character.pos[0]) + ", " + number(character.pos[1]) + ", " +
                               number(character.pos[2]));
    actor.properties.push_back("orient = " + number(character.heading) + ", 0, 0");
    actor.properties.push_back("modelScale = " + number(character.modelScale));
    if (!character.definition.empty()) {
        actor.properties.push_back("charInfoFilename = " + character.definition);
    }
    if (!character.variant.empty()) {
        actor.properties.push_back("charInfoVariantName = " + character.variant);
    }
    return actor;
}
