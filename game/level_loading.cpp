// Level files into actors: reading a ".lvl" and its section files, making the level ready to run,
// and tearing it down again.
#include "game/game_base.h"

#include "anim/character.h"
#include "anim/skeletal_sim_file_cache.h"
#include "entity/actor.h"
#include "entity/actor_group.h"
#include "entity/entity.h"
#include "entity/entity_handle.h"
#include "foundation/core/fatal.h"
#include "foundation/files/file_stream.h"
#include "foundation/files/path_utils.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/str_list.h"
#include "foundation/strings/string_utils.h"
#include "foundation/text/text_reader.h"
#include "entity/cinemat.h"
#include "entity/chunk_manager.h"
#include "entity/physics_file.h"
#include "physics/physics.h"
#include "physics/sweep_objects.h"
#include "script/event_calls/event_call.h"
#include "script/subtitles/subtitles.h"
#include "script/talvo/talvo_program.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "sdk/os/os.h"
#include "world/fire.h"
#include "world/portal_set.h"
#include "world/room.h"

#include <cstdio>
#include <cstring>
#include <new>

const char* const kLvlDirectory = "world";
const char* const kGlobalProgramName = "global";

namespace {

// The block kinds whose open state the reader keeps.
enum ELevelBlock {
    eBlockActorVersionList,
    eBlockActorList,
    eBlockActors,
    eBlockActorGroups,
    eBlockSelectionSets,
    eBlockSectionList,
    eBlockCinematVersionList,
    eBlockCinematList,
    eBlockCinemats,
    eBlockCount
};

const char* const kBlockNames[eBlockCount] = {
    "actor-version-list",
    "actor-list",
    "actors",
    "actor-groups",
    "selection-sets-for-editor-only",
    "section-list",
    "cinemat-version-list",
    "cinemat-list",
    "cinemats",
};

const char* const kHeroBlockName = "list-of-heros";

// The longest names the fields keep whole. A longer name is refused, not cut: cut, an actor's name no
// longer matches its own property block, whose properties then stay at their defaults in silence.
constexpr int kLongestActorName = kActorNameSize - 1;
constexpr int kLongestGroupName = CActorGroup::kNameSize - 1;
// A group member line is read one character past the longest name, so a longer line names no actor
// instead of the one its first characters name.
constexpr int kGroupLineLength = kLongestActorName + 1;

bool sameName(const char* a, const char* b)
{
    return __kvo_stricmp(a, b) == 0;
}

// The sections being read, each within the one before, by their entries in the section table, with the
// line of the file that listed each: a section listed while it is being read would be read without end.
struct SOpenSection {
    int entry;
    int line;
};
SOpenSection sOpenSections[CGameBase::kMaxLevelSections];
int sOpenSectionCount = 0;

// The listings that close a loop of sections: the open section "from" lists the next open one, and so on
// up to the one being read, which lists "from" again by the name at the line. Each file is named as the
// game reads it ("world\Tray.sec, line 21 lists Tray, itself").
DynamicString sectionCycle(int from, const char* name, int line)
{
    DynamicString text;
    const auto listing = [&text](int entry, int at, const char* listed) {
        DynamicString one;
        one.printf("%s\\%s.sec, line %d lists %s", kLvlDirectory, CGameBase::levelSections[entry], at, listed);
        text += one;
    };
    for (int k = from + 1; k < sOpenSectionCount; ++k) {
        listing(sOpenSections[k - 1].entry, sOpenSections[k].line, CGameBase::levelSections[sOpenSections[k].entry]);
        text += ", and ";
    }
    listing(sOpenSections[sOpenSectionCount - 1].entry, line, name);
    text += from + 1 == sOpenSectionCount ? ", itself" : ", which is being read";
    return text;
}

// Opens "world\<name>" and reads it whole into memory when it can; the result is the stream to read.
class CLevelFileReader {
public:
    CLevelFileReader() : memory(nullptr) {}
    ~CLevelFileReader()
    {
        if (memory == nullptr) {
            file.close();
        }
        delete memory;
    }

    bool open(const char* fileName)
    {
        if (file.open(kLvlDirectory, fileName, kFileModeText) == 0) {
            return false;
        }
        memory = MakeMemoryStream(file);
        if (memory == nullptr) {
            file.seek(0, 0);
        } else {
            // Sections nest: a level read from memory holds no file open while its sections are read.
            file.close();
        }
        return true;
    }

    CInStream& stream() { return memory != nullptr ? static_cast<CInStream&>(*memory) : file; }

private:
    CInStreamFile file;
    CInStreamMemory* memory;
};

// A class registry's version entry: unknown classes and versions above the latest are ignored.
void applyClassVersion(CEntityClassTypeRegistry* registry, const char* className, int version)
{
    CEntityClassType* const type = registry != nullptr ? registry->findByClassName(className) : nullptr;
    if (type == nullptr || type->fileVersion == nullptr || version > type->version) {
        return;
    }
    *type->fileVersion = version;
}

// A line of a version list: the tag names the class, the value its version in this file.
bool readLevelClassVersion(CReader& reader, const char* tag, CEntityClassTypeRegistry* registry, const char* failure,
                           String& error)
{
    DynamicString message;
    int version = 0;
    if (!reader.read_int(tag, &version, message)) {
        error.printf(failure, tag, static_cast<const char*>(message));
        return false;
    }
    applyClassVersion(registry, tag, version);
    return true;
}

// The text of a named sub-block read by its object, then the sub-block's end.
template <typename T>
bool readNamedBlock(CReader& reader, const char* name, T& object, const char* kind, String& error)
{
    DynamicString message;
    if (!object.readText(reader, message)) {
        error.printf("Failed to read %s (%s). %s", kind, name, static_cast<const char*>(message));
        return false;
    }
    if (!reader.endBlock(message)) {
        error.printf("Failed at end block (%s). %s", name, static_cast<const char*>(message));
        return false;
    }
    return true;
}

}  // namespace

bool CGameBase::loadLevel(const char* fileName, String& error)
{
    if (!keepLevelOnLoad) {
        unloadLevel();
    }
    char name[kMaxPathLength];
    if (!splitFilename(fileName, nullptr, nullptr, name, nullptr)) {
        name[0] = '\0';
    }
    // The level's name names its script program too: a name that does not fit is refused whole.
    if (strlen(name) >= sizeof levelName) {
        error.printf("Level name too long (%s): at most %d characters", name, static_cast<int>(sizeof levelName) - 1);
        levelName[0] = '\0';
        unloadLevel();
        return false;
    }
    memcpy(levelName, name, strlen(name) + 1);
    levelSectionCount = 0;
    CLevelFileReader file;
    if (!file.open(fileName)) {
        error.printf("Can't open world\\%s", fileName);
        unloadLevel();
        return false;
    }
    char shownName[kMaxPathLength + 8];
    snprintf(shownName, sizeof shownName, "%s\\%s", kLvlDirectory, fileName);
    // An empty file would read as a level of nothing: the set is then not named (or the last level's
    // is kept) and the script meets actors that are not there, far from the cause.
    CReader probe(file.stream());
    DynamicString next;
    DynamicString ignored;
    if (probe.peek(next, ignored) == CReader::kItemEndOfInput) {
        error.printf("%s is empty", shownName);
        unloadLevel();
        return false;
    }
    return readLevelFile(shownName, file.stream(), error);
}

bool CGameBase::readLevelFile(const char* shownName, CInStream& in, String& error)
{
    const char* const outer = levelFileReading;
    levelFileReading = shownName;
    levelErrorLine = 0;
    if (outer == nullptr) {
        levelErrorPlaced = false;
    }
    const bool ok = loadLevelFromStream(in, error);
    levelFileReading = outer;
    if (!ok && levelErrorLine > 0 && !levelErrorPlaced) {
        DynamicString reason(error);
        error.printf("%s, line %d: %s", shownName, levelErrorLine, static_cast<const char*>(reason));
        levelErrorPlaced = true;
    }
    return ok;
}

bool CGameBase::loadLevelFromStream(CInStream& in, String& error)
{
    activeSetDirty = true;
    actorNameIndexValid = false;
    CReader reader(in);
    CStrList notes;
    reader.setWarnings(&notes);
    bool open[eBlockCount] = {};
    bool ok = true;
    int item = CReader::kItemProperty;
    while (ok && item != CReader::kItemEndOfInput) {
        DynamicString name;
        item = reader.peek(name, error);
        const char* const tag = name;
        if (item == CReader::kItemEndOfInput) {
            error.empty();
        } else if (item == CReader::kItemBlockEnd) {
            int block = 0;
            while (block < eBlockCount && !(open[block] && sameName(tag, kBlockNames[block]))) {
                ++block;
            }
            if (block < eBlockCount || sameName(tag, kHeroBlockName)) {
                DynamicString message;
                if (!reader.endBlock(message)) {
                    error.printf("Failed to end block (%s). %s", tag, static_cast<const char*>(message));
                    ok = false;
                } else if (block < eBlockCount) {
                    open[block] = false;
                }
            } else {
                error.printf("Unrecognized block-end tag (%s)", tag);
                ok = false;
            }
        } else if (item == CReader::kItemBlockStart) {
            ok = readLevelBlockStart(reader, tag, open, error);
        } else if (item == CReader::kItemProperty) {
            ok = readLevelProperty(reader, tag, open, error);
        } else {
            ok = false;
        }
    }
    // What the level holds that nothing takes is kept out of play, as the format allows, but said.
    for (int i = 0; i < notes.getCount(); ++i) {
        OSReportError("%s, %s", levelFileReading != nullptr ? levelFileReading : "level", notes.get(i));
    }
    if (!ok) {
        levelErrorLine = reader.getItemLine();
        unloadLevel();
    }
    return ok;
}

// Consumes a block start, with the loader's message on failure.
bool CGameBase::beginLevelBlock(CReader& reader, const char* name, String& error)
{
    DynamicString message;
    if (!reader.beginBlock(name, message)) {
        error.printf("Failed to start block (%s). %s", name, static_cast<const char*>(message));
        return false;
    }
    return true;
}

bool CGameBase::readLevelBlockStart(CReader& reader, const char* name, bool* open, String& error)
{
    // A kind already open does not open again: its name then falls through to the later rules.
    const auto opens = [&](int block) { return !open[block] && sameName(name, kBlockNames[block]); };
    const auto openBlock = [&](int block) {
        if (!beginLevelBlock(reader, name, error)) {
            return false;
        }
        open[block] = true;
        return true;
    };
    if (opens(eBlockActorVersionList)) {
        if (gActorClassRegistry != nullptr) {
            gActorClassRegistry->goOriginalFileVersions();
        }
        return openBlock(eBlockActorVersionList);
    }
    if (opens(eBlockActorList)) {
        return openBlock(eBlockActorList);
    }
    if (opens(eBlockActors)) {
        return openBlock(eBlockActors);
    }
    if (open[eBlockActors]) {
        CActor* const actor = findActorByName(name);
        if (actor == nullptr) {
            DynamicString message;
            if (!reader.skip(message)) {
                error.printf("Failed to start block (%s). %s", name, static_cast<const char*>(message));
                return false;
            }
            return true;
        }
        return beginLevelBlock(reader, name, error) && readNamedBlock(reader, name, *actor, "actor", error);
    }
    if (sameName(name, kHeroBlockName)) {
        return beginLevelBlock(reader, name, error);
    }
    if (opens(eBlockActorGroups)) {
        return openBlock(eBlockActorGroups);
    }
    if (opens(eBlockSelectionSets)) {
        return openBlock(eBlockSelectionSets);
    }
    if (opens(eBlockSectionList)) {
        return openBlock(eBlockSectionList);
    }
    if (opens(eBlockCinematVersionList)) {
        if (gCinematEventRegistry != nullptr) {
            gCinematEventRegistry->goOriginalFileVersions();
        }
        return openBlock(eBlockCinematVersionList);
    }
    if (opens(eBlockCinematList)) {
        return openBlock(eBlockCinematList);
    }
    if (opens(eBlockCinemats)) {
        return openBlock(eBlockCinemats);
    }
    if (open[eBlockCinemats]) {
        CCinemat* cinemat = nullptr;
        for (int i = 0; i < cinematCount && cinemat == nullptr; ++i) {
            if (sameName(cinemats[i]->getName(), name)) {
                cinemat = cinemats[i];
            }
        }
        if (cinemat == nullptr) {
            error.printf("Failed to find cinemat by name (%s)", name);
            return false;
        }
        return beginLevelBlock(reader, name, error) && readNamedBlock(reader, name, *cinemat, "cinemat", error);
    }
    error.printf("Unrecognized block-start tag (%s)", name);
    return false;
}

bool CGameBase::readLevelProperty(CReader& reader, const char* tag, const bool* open, String& error)
{
    DynamicString message;
    if (sameName(tag, "version")) {
        int version = 0;
        if (!reader.read_int(tag, &version, message)) {
            error.printf("Failed to read level version number. %s", static_cast<const char*>(message));
            return false;
        }
        if (version >= 9 && version <= 19) {
            std::__kvo_snprintf(levelDescription, sizeof levelDescription, "%s", levelName);
        }
        return true;
    }
    if (sameName(tag, "set-filename")) {
        if (!reader.read_cstring(tag, setFilename, sizeof setFilename - 1, message)) {
            error.printf("Failed to read set-filename. %s", static_cast<const char*>(message));
            return false;
        }
        return true;
    }
    if (sameName(tag, "Dependencies") || sameName(tag, "Talvo-Includes")) {
        if (!reader.skip(message)) {
            error.printf(sameName(tag, "Dependencies") ? "Failed to skip dependencies block. %s"
                                                       : "Failed to skip talvo-includes block. %s",
                         static_cast<const char*>(message));
            return false;
        }
        return true;
    }
    if (open[eBlockActorVersionList]) {
        return readLevelClassVersion(reader, tag, gActorClassRegistry, "Failed to read actor version for actor (%s). %s",
                                     error);
    }
    if (open[eBlockActorList]) {
        return readLevelActor(reader, tag, error);
    }
    if (open[eBlockSectionList]) {
        return readLevelSection(reader, tag, error);
    }
    int heroIndex = 0;
    if (strncmp(tag, "hero_", 5) == 0 && sscanf(tag + 5, "%d", &heroIndex) == 1) {
        HActor hero;
        if (!reader.read_HActor(tag, &hero, message)) {
            error.printf("Failed to read hero's tag (%s). %s", tag, static_cast<const char*>(message));
            return false;
        }
        // A hero that is no character gives its player nothing to control, in silence.
        CActor* const actor = hero.ptr();
        if ((heroIndex == 0 || heroIndex == 1) && actor != nullptr && !CCharacter::isCharacter(actor)) {
            error.printf("Hero %d (%s) is a %s, no character: a player's hero is a CCharacter or a class derived "
                         "from it", heroIndex, actor->getName(), actor->getClassType()->name);
            return false;
        }
        if (heroIndex == 0 || heroIndex == 1) {
            setHero(actor, heroIndex);
        }
        return true;
    }
    if (open[eBlockActorGroups]) {
        return readLevelActorGroup(reader, tag, error);
    }
    if (open[eBlockSelectionSets]) {
        if (!reader.skip(message)) {
            error.printf("Failed to skip selection sets block. %s", static_cast<const char*>(message));
            return false;
        }
        return true;
    }
    if (open[eBlockCinematVersionList]) {
        return readLevelClassVersion(reader, tag, gCinematEventRegistry,
                                     "Failed to read event version for actor (%s). %s", error);
    }
    if (open[eBlockCinematList]) {
        char cinematName[CCinemat::kNameSize];
        if (!reader.read_cstring("cinemat", cinematName, CCinemat::kNameSize - 1, message)) {
            error.printf("Failed reading cinemats list. %s", static_cast<const char*>(message));
            return false;
        }
        if (cinematCount >= kMaxCinemats) {
            error = "Too many cinemats";
            return false;
        }
        CCinemat* const cinemat = new (std::nothrow) CCinemat();
        if (cinemat == nullptr) {
            error = "Out of Memory creating cinemats";
            return false;
        }
        cinemat->setName(cinematName);
        cinemats[cinematCount++] = cinemat;
        return true;
    }
    if (open[eBlockCinemats]) {
        if (!reader.skip(message)) {
            error.printf("Failed to skip cinemats block. %s", static_cast<const char*>(message));
            return false;
        }
        return true;
    }
    error.printf("Unrecognized property-tag (%s)", tag);
    return false;
}

bool CGameBase::readLevelActor(CReader& reader, const char* name, String& error)
{
    DynamicString message;
    const int length = static_cast<int>(strlen(name));
    if (length > kLongestActorName) {
        error.printf("Actor name-length (%s) too long expected %d found %d characters. %s", name, kLongestActorName,
                     length, static_cast<const char*>(message));
        return false;
    }
    DynamicString className;
    if (!reader.read_String(name, &className, message)) {
        error.printf("Failed to read actor-list type for actor %s. %s", name, static_cast<const char*>(message));
        return false;
    }
    char createError[256];
    createError[0] = '\0';
    CActor* const actor = createActorOfType(className, createError, sizeof createError);
    if (actor == nullptr) {
        error.printf("Can't create actor of (%s) class type. %s", static_cast<const char*>(className), createError);
        return false;
    }
    actor->setName(name);
    actor->levelSection = levelSectionCount;
    addActorToList(actor);
    return true;
}

bool CGameBase::readLevelSection(CReader& reader, const char* tag, String& error)
{
    char sectionName[kLevelSectionNameSize];
    DynamicString message;
    if (!reader.read_cstring(tag, sectionName, kLevelSectionNameSize - 1, message)) {
        error.printf("Failed to read section-list for section %s.", tag);
        return false;
    }
    for (int k = 0; k < sOpenSectionCount; ++k) {
        if (sameName(levelSections[sOpenSections[k].entry], sectionName)) {
            error.printf("Sections list each other: %s: they would be read without end",
                         static_cast<const char*>(sectionCycle(k, sectionName, reader.getItemLine())));
            return false;
        }
    }
    // The table has a fixed size.
    if (levelSectionCount >= kMaxLevelSections) {
        error.printf("Too many level sections (%s): at most %d allowed", sectionName, kMaxLevelSections);
        return false;
    }
    std::__kvo_snprintf(levelSections[levelSectionCount], kLevelSectionNameSize, "%s", sectionName);
    ++levelSectionCount;
    char fileName[kLevelSectionNameSize + 8];
    std::__kvo_snprintf(fileName, sizeof fileName, "%s.sec", sectionName);
    CLevelFileReader file;
    if (!file.open(fileName)) {
        error.printf("Can't open section\\%s", fileName);
        return false;
    }
    char shownName[kLevelSectionNameSize + 16];
    std::__kvo_snprintf(shownName, sizeof shownName, "%s\\%s", kLvlDirectory, fileName);
    sOpenSections[sOpenSectionCount++] = SOpenSection{levelSectionCount - 1, reader.getItemLine()};
    const bool read = readLevelFile(shownName, file.stream(), error);
    --sOpenSectionCount;
    return read;
}

bool CGameBase::readLevelActorGroup(CReader& reader, const char* name, String& error)
{
    if (static_cast<int>(strlen(name)) > kLongestGroupName) {
        error.printf("Actor group name length is too long. %d characters allowed.", kLongestGroupName);
        return false;
    }
    CActorGroup* const group = new CActorGroup();
    std::__kvo_snprintf(group->name, CActorGroup::kNameSize, "%s", name);
    group->levelSection = levelSectionCount;
    actorGroups.add(group);
    DynamicString message;
    CInStream* const value = reader.beginProperty(message);
    if (value == nullptr) {
        error.printf("Failed to read actor group (%s). %s", name, static_cast<const char*>(message));
        return false;
    }
    char line[kGroupLineLength + 1];
    while (value->getLine(line, sizeof line) >= 0) {
        CActor* const actor = findActorByName(line);
        if (actor == nullptr) {
            break;
        }
        group->add(actor);
    }
    if (!reader.endProperty(message)) {
        error = message;
        return false;
    }
    return true;
}

bool CGameBase::loadMission(const char* /*fileName*/, String& /*error*/)
{
    GTFO("CGameBase::loadMission - missions not yet supported");
    return false;
}

void CGameBase::unloadLevel()
{
    unloadAllMissions();
    for (int i = 0; i < actorGroups.n(); ++i) {
        delete actorGroups[i];
    }
    actorGroups.empty();
    while (firstActor != nullptr) {
        firstActor->deleteThis();
    }
    while (firstRecycledActor != nullptr) {
        firstRecycledActor->deleteThis();
    }
    resetAI();
    buildSetActorList();
    unloadLevelScript();
    activeCinematCount = 0;
    for (int i = cinematCount - 1; i >= 0; --i) {
        delete cinemats[i];
    }
    for (int i = 0; i < kMaxCinemats; ++i) {
        cinemats[i] = nullptr;
    }
    cinematCount = 0;
    activeSetDirty = true;
    actorNameIndexValid = false;
    levelName[0] = '\0';
    levelDescription[0] = '\0';
    levelSectionCount = 0;
    gHeroCount = 0;
    setHeroSlot(0, nullptr);
    setHeroSlot(1, nullptr);
    gFire.freeMemory();
    // Physics objects are gone with the actors: their definitions can go before the debris and the worlds.
    resetPhysicsManager();
    gPortalSet.resetChunks();
    if (gSweepObjects != nullptr) {
        gSweepObjects->reset();
    }
    CChunkManager::reset();
    // Every actor is gone: a body, joint or geom still in a world was leaked by its owner.
    gPhysics->makeSureWorldIsEmpty();
    releaseAssets();
    CSkeletalSimFileCache::reset();
    CSubtitleCache::removeUnused(true);
}

void CGameBase::unloadLevelScript()
{
    // Nothing runs before the machine has started.
    if (TalvoVirtualMachine::threadList == nullptr) {
        return;
    }
    TalvoVirtualMachine::killAllThreads();
    TalvoVirtualMachine::unloadAllUserPrograms();
}
