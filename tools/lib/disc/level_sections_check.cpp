#include "tools/lib/disc/level_sections_check.h"

#include "game/game_base.h"
#include "tools/lib/level/level_check.h"
#include "tools/lib/source/source_words.h"

#include <strings.h>

#include <map>

namespace {

// Where a name was first given: the file and its line.
struct SNamedAt {
    const SDiscLevelFile* file;
    int line;
};

std::string failure(const SDiscLevelFile& file, int line, const std::string& why)
{
    return "disc.txt, line " + std::to_string(file.origin.step) + ": " + file.origin.source + ", " +
           (line > 0 ? "line " + std::to_string(line) + ": " : "") + why;
}

std::string placeOf(const SNamedAt& at)
{
    return at.file->origin.source + (at.line > 0 ? ", line " + std::to_string(at.line) : "");
}

// Notes a name (in any case) a file gives at a line; where another file gave it first, or null.
const SNamedAt* givenBefore(std::map<std::string, SNamedAt>& names, const std::string& name, const SDiscLevelFile& file,
                            int line)
{
    const auto first = names.emplace(lowerCase(name), SNamedAt{&file, line});
    return !first.second && first.first->second.file != &file ? &first.first->second : nullptr;
}

// The files a level reads, in the game's order, and the names they give so far.
class CLevelRead {
public:
    explicit CLevelRead(const std::vector<SDiscLevelFile>& files) : m_files(files) {}

    bool read(const SDiscLevelFile& file, std::string& error)
    {
        const SLevelDesc& level = file.level;
        const bool section = !m_path.empty();
        m_heroNamed = m_heroNamed || !level.heroes[0].empty() || !level.heroes[1].empty();
        // A file's actor list comes before its blocks: every actor of it is made when the blocks are read.
        for (size_t i = 0; i < level.actors.size(); ++i) {
            const int line = i < level.actorLines.size() ? level.actorLines[i].actor : 0;
            if (const SNamedAt* const first = givenBefore(m_actors, level.actors[i].name, file, line)) {
                error = failure(file, line, "actor " + level.actors[i].name + ": the actor of " +
                                                placeOf(*first) + " has that name (in any case), and the " +
                                                "game finds one actor by a name: it would take one for the other " +
                                                "(a script's, a handle's or a group's): rename one");
                return false;
            }
        }
        if (section && (!checkHandles(file, error) || !checkHeroes(file, error))) {
            return false;
        }
        for (const SLevelGroupDesc& group : level.groups) {
            if (const SNamedAt* const first = givenBefore(m_groups, group.name, file, group.line)) {
                error = failure(file, group.line, "group " + group.name + ": the group of " +
                                                      placeOf(*first) + " has that name (in any case), " +
                                                      "and the level's script would find only the first: rename one");
                return false;
            }
            for (const std::string& member : group.members) {
                if (section && m_actors.count(lowerCase(member)) == 0) {
                    error = failure(file, group.line, "group " + group.name + ": member " + member + " is no actor " +
                                                          "of the level, of a section read before this one or of " +
                                                          "this one (the game would drop it and every member after it)");
                    return false;
                }
            }
        }
        for (const SLevelCinematDesc& cinemat : level.cinemats) {
            if (const SNamedAt* const first = givenBefore(m_cinemats, cinemat.name, file, cinemat.line)) {
                error = failure(file, cinemat.line, "cinemat " + cinemat.name + " is named like the cinematic of " +
                                                        placeOf(*first) + " (in any case): the game " +
                                                        "finds a cinematic's block by its name, so this one's would " +
                                                        "go to the first: give each its own name");
                return false;
            }
            if (++m_cinematCount > CGameBase::kMaxCinemats) {
                error = failure(file, cinemat.line, "cinemat " + cinemat.name + ": the level and its sections hold " +
                                                        "more than " + std::to_string(CGameBase::kMaxCinemats) +
                                                        " cinematics, and the game would refuse the level (\"Too " +
                                                        "many cinemats\")");
                return false;
            }
        }
        return readSections(file, error);
    }

    // Whether the files read name a hero, or list a section that is no level step's, whose heroes are not
    // known.
    bool heroNamed() const { return m_heroNamed || m_sectionUnread; }

private:
    bool checkHandles(const SDiscLevelFile& file, std::string& error) const
    {
        for (const SLevelActorHandle& handle : levelActorHandles(file.level)) {
            const SLevelActorDesc& actor = file.level.actors[handle.actor];
            const std::string who = "actor " + actor.name + " (" + actor.className + ") property " + handle.tag +
                                    " = \"" + handle.name + "\"";
            const SLevelActorDesc* const target = handle.name.empty() ? nullptr : actorNamed(handle.name);
            std::string why;
            if (target != nullptr && !handleTargetFits(actor, handle.tag, *target, why)) {
                error = failure(file, handle.line, who + ": " + why);
                return false;
            }
            if (handle.name.empty() || target != nullptr) {
                continue;
            }
            error = failure(file, handle.line, who + " names no actor of the level, of a section read before this " +
                                                   "one or of this one: the game would stop loading the level " +
                                                   "(\"Failed to find actor\")");
            return false;
        }
        return true;
    }

    // A section's heroes are read as the level's: each names an actor the game has made, a character.
    bool checkHeroes(const SDiscLevelFile& file, std::string& error) const
    {
        for (int i = 0; i < 2; ++i) {
            const std::string& name = file.level.heroes[i];
            const SLevelActorDesc* const actor = name.empty() ? nullptr : actorNamed(name);
            const std::string who = "hero " + std::to_string(i) + " " + name;
            if (!name.empty() && actor == nullptr) {
                error = failure(file, file.level.heroLines[i], who + ": no actor of the level, of a section read " +
                                                                   "before this one or of this one has that name: " +
                                                                   "the game would stop loading the level");
                return false;
            }
            if (actor != nullptr && !isCharacterClass(actor->className)) {
                error = failure(file, file.level.heroLines[i], who + heroNoCharacterText(*actor));
                return false;
            }
        }
        return true;
    }

    // The actor the game finds by a name among those read so far (in any case), or null.
    const SLevelActorDesc* actorNamed(const std::string& name) const
    {
        const auto found = m_actors.find(lowerCase(name));
        if (found == m_actors.end()) {
            return nullptr;
        }
        for (const SLevelActorDesc& actor : found->second.file->level.actors) {
            if (lowerCase(actor.name) == found->first) {
                return &actor;
            }
        }
        return nullptr;
    }

    // The sections a file names, each read where the game reads it; a missing one is the reference
    // check's to name. The game reads a section each time one lists it: listed again, its actors would be
    // made a second time under names taken (their blocks go to the first ones, so the second keep their
    // class's defaults), and listed while it is being read, it would be read without end.
    bool readSections(const SDiscLevelFile& file, std::string& error)
    {
        const SLevelDesc& level = file.level;
        for (size_t i = 0; i < level.sections.size(); ++i) {
            const std::string& name = level.sections[i];
            const int line = i < level.sectionLines.size() ? level.sectionLines[i] : 0;
            const SDiscLevelFile* const section = sectionFile(name);
            if (section == nullptr) {
                m_sectionUnread = true;
                continue;
            }
            for (size_t k = 0; k < m_path.size(); ++k) {
                if (m_path[k].file == section) {
                    error = failure(file, line, "section " + name + ": sections that list each other would be read " +
                                                    "without end (the game stops: \"Too many level sections\"): " +
                                                    cycleText(k, file, line, name) +
                                                    ": list each section once, from its level or from one section");
                    return false;
                }
            }
            const auto first = m_sections.emplace(lowerCase(name), SNamedAt{&file, line});
            if (!first.second) {
                error = failure(file, line, "section " + name + " is listed already (" + placeOf(first.first->second) +
                                                ", in any case): the game would read it again and make its actors " +
                                                "a second time under names taken (the second ones keep their " +
                                                "class's defaults, as their blocks go to the first): list it once");
                return false;
            }
            if (m_sections.size() > static_cast<size_t>(CGameBase::kMaxLevelSections)) {
                error = failure(file, line, "section " + name + ": the level and its sections list more than " +
                                                std::to_string(CGameBase::kMaxLevelSections) + " sections, and the " +
                                                "game would refuse the level (\"Too many level sections\")");
                return false;
            }
            m_path.push_back(SListed{section, &file, line, name});
            const bool read = this->read(*section, error);
            m_path.pop_back();
            if (!read) {
                return false;
            }
        }
        return true;
    }

    // The listings of a loop: the section read at m_path[from] lists the next, and so on, up to the file
    // now read, whose line lists the first again.
    std::string cycleText(size_t from, const SDiscLevelFile& file, int line, const std::string& name) const
    {
        std::string text;
        for (size_t k = from + 1; k < m_path.size(); ++k) {
            text += placeOf(SNamedAt{m_path[k].by, m_path[k].line}) + " lists " + m_path[k].name + ", and ";
        }
        return text + placeOf(SNamedAt{&file, line}) + " lists " + name +
               (from + 1 == m_path.size() ? ", itself" : ", which is being read");
    }

    const SDiscLevelFile* sectionFile(const std::string& name) const
    {
        const std::string out = "world/" + name + ".sec";
        for (const SDiscLevelFile& file : m_files) {
            if (strcasecmp(file.origin.out.c_str(), out.c_str()) == 0) {
                return &file;
            }
        }
        return nullptr;
    }

    // A section being read: its file, and the file and line that listed it by the name.
    struct SListed {
        const SDiscLevelFile* file;
        const SDiscLevelFile* by;
        int line;
        std::string name;
    };

    const std::vector<SDiscLevelFile>& m_files;
    std::vector<SListed> m_path;
    // Every section the level reads, by its name in any case, with the file and line that listed it first.
    std::map<std::string, SNamedAt> m_sections;
    std::map<std::string, SNamedAt> m_actors;
    std::map<std::string, SNamedAt> m_groups;
    std::map<std::string, SNamedAt> m_cinemats;
    int m_cinematCount = 0;
    bool m_heroNamed = false;
    bool m_sectionUnread = false;
};

}  // namespace

bool checkLevelSections(const std::vector<SDiscLevelFile>& levels, std::string& error)
{
    for (const SDiscLevelFile& level : levels) {
        if (level.level.version < 0) {
            continue;
        }
        CLevelRead read(levels);
        if (!read.read(level, error)) {
            return false;
        }
        if (!read.heroNamed()) {
            error = failure(level, 0, levelWithoutHeroText("the level and the sections it reads name"));
            return false;
        }
    }
    return true;
}
