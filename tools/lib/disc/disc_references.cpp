#include "tools/lib/disc/disc_references.h"

#include "cooking/fluids/fluids.h"
#include "cooking/fluids/mixing_actor.h"
#include "cooking/food/cookable_actor.h"
#include "cooking/progress/cooking_save_game_data.h"
#include "entity/entity.h"
#include "foundation/files/path_utils.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/text/text_reader.h"
#include "render/material.h"
#include "render/model.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "tools/lib/archives/pod_writer.h"
#include "tools/lib/disc/level_sections_check.h"
#include "tools/lib/disc/point_values_check.h"
#include "tools/lib/game/game_registry.h"
#include "tools/lib/level/level_check.h"
#include "tools/lib/physics/phys_check.h"
#include "tools/lib/source/closest_names.h"
#include "tools/lib/source/source_words.h"
#include "tools/lib/talvo_asm/talvo_links.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <utility>

namespace {

namespace fs = std::filesystem;

// The kinds of file a level or a script names, each found where the game's loader looks for it.
enum EFileKind {
    eFile_Model,
    eFile_SkinnedModel,
    eFile_Character,
    eFile_Effect,
    eFile_Material,
    eFile_Physics,
    eFile_Set,
    eFile_Section,
    eFile_Movie,
    eFile_SoundBank,
    eFile_Level,
    eFile_Texture,
    eFile_Face,
};

const char* kindName(EFileKind kind)
{
    static const char* const kNames[] = {"model",    "skinned model", "character definition", "effect",
                                         "material", "physics definition", "set", "section file", "movie",
                                         "sound bank", "level", "texture", "font face"};
    return kNames[kind];
}

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A name of the game's with its extension changed (or added), as the loaders' changeExtension does.
std::string withExtension(const std::string& name, const char* extension)
{
    char path[kMaxPathLength];
    if (name.size() >= sizeof path) {
        return name;
    }
    snprintf(path, sizeof path, "%s", name.c_str());
    return changeExtension(path, extension) ? std::string(path) : name;
}

// The name without folder and extension.
std::string baseOf(const std::string& name)
{
    char base[kMaxPathLength];
    if (name.size() >= sizeof base || !splitFilename(name.c_str(), nullptr, nullptr, base, nullptr)) {
        return name;
    }
    return base;
}

// The file the game reads for a name of that kind, as a path of the disc ("models\pan.smb"); empty when
// the game reads nothing for it.
std::string fileFor(EFileKind kind, const std::string& name)
{
    switch (kind) {
    case eFile_Model:
        return "models\\" + withExtension(name, ".smb");
    case eFile_SkinnedModel:
        return "skeletal\\" + withExtension(name, ".bfm");
    case eFile_Character:
        return "data\\" + withExtension(name, ".cib");
    case eFile_Effect: {
        // A name with an extension loses it; an old ".wsp" effect is only warned of.
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && strcasecmp(name.c_str() + dot, ".wsp") == 0) {
            return "";
        }
        const bool folderAfterDot = dot != std::string::npos && name.find_first_of("/\\", dot) != std::string::npos;
        return "fx\\" + (dot == std::string::npos || folderAfterDot ? name : name.substr(0, dot)) + ".vxb";
    }
    case eFile_Material:
        return "materials\\" + name + ".mtb";
    case eFile_Physics:
        return "physics\\" + withExtension(name, ".phys2b");
    case eFile_Set:
        return "sets\\" + withExtension(baseOf(name), ".bst");
    case eFile_Section:
        return "world\\" + name + ".sec";
    case eFile_Movie:
        return "art\\swf\\" + baseOf(name) + ".trf";
    case eFile_SoundBank:
        return "sound\\Wii\\" + baseOf(name) + ".bnk";
    case eFile_Level:
        return "world\\" + name;
    case eFile_Texture:
        // The renderer's own targets are named, not read.
        for (const char* special : {"renderTexture", "renderCubeMap", "directHandle"}) {
            if (strncasecmp(name.c_str(), special, strlen(special)) == 0) {
                return "";
            }
        }
        return "art\\" + withExtension(name, ".tex");
    case eFile_Face: {
        // As the glyph provider names a movie font's face: spaces become '_'.
        std::string file = name;
        std::replace(file.begin(), file.end(), ' ', '_');
        return "art\\swf\\" + file + ".ttf";
    }
    }
    return "";
}

// True when the game's loader takes a name of that kind for its length, whatever the disc holds (a
// model's, or a material's with its folder); else false with the loader's reason.
bool loaderTakesName(EFileKind kind, const std::string& name, std::string& why)
{
    DynamicString reason;
    const bool fits = kind == eFile_Model      ? CModel::nameFits(name.c_str(), reason)
                      : kind == eFile_Material ? CMaterial::nameFits(name.c_str(), reason)
                                               : true;
    why = static_cast<const char*>(reason);
    return fits;
}

// The parts of a disc path, with '\\' or '/' between its folders.
std::vector<std::string> pathParts(const std::string& file)
{
    std::vector<std::string> parts;
    std::string part;
    for (const char c : file + "/") {
        if (c != '/' && c != '\\') {
            part += c;
            continue;
        }
        if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
    }
    return parts;
}

// True when the folder holds the path's parts from the first on, each named in any case, as the disc
// folder finds names: folders whose names differ in case alone are each looked in. The file found goes
// to found when asked.
bool holds(const fs::path& folder, const std::vector<std::string>& parts, size_t first, fs::path* found = nullptr)
{
    std::error_code failure;
    if (first == parts.size()) {
        if (found != nullptr) {
            *found = folder;
        }
        return fs::is_regular_file(folder, failure);
    }
    if (parts[first] == "..") {
        return false;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, failure)) {
        if (strcasecmp(entry.path().filename().c_str(), parts[first].c_str()) == 0 &&
            holds(entry.path(), parts, first + 1, found)) {
            return true;
        }
    }
    return false;
}

// True when the disc folder holds the file.
bool onDisc(const std::string& disc, const std::string& file)
{
    return holds(disc, pathParts(file), 0);
}

// A sound bank lies in the sound folder or in its language's folder there.
bool bankOnDisc(const std::string& disc, const std::string& name)
{
    const std::string file = baseOf(name) + ".bnk";
    if (onDisc(disc, "sound\\Wii\\" + file)) {
        return true;
    }
    std::error_code failure;
    for (const fs::directory_entry& sound : fs::directory_iterator(disc, failure)) {
        if (strcasecmp(sound.path().filename().c_str(), "sound") != 0) {
            continue;
        }
        for (const fs::directory_entry& wii : fs::directory_iterator(sound.path(), failure)) {
            if (strcasecmp(wii.path().filename().c_str(), "Wii") != 0) {
                continue;
            }
            for (const fs::directory_entry& language : fs::directory_iterator(wii.path(), failure)) {
                if (language.is_directory(failure) && onDisc(language.path().string(), file)) {
                    return true;
                }
            }
        }
    }
    return false;
}

// The kind of file an actor's property names, by its type or by the tags the game's classes load
// files by; false for the other properties.
bool propertyNamesFile(const std::string& className, const std::string& tag, EFileKind& kind)
{
    const CEntityClassType* const type = gActorClassRegistry->findByClassName(className.c_str());
    const CEntityProperty* const property = type != nullptr ? type->findPropertyByTag(tag.c_str()) : nullptr;
    if (property != nullptr && property->type == CEntityProperty::eType_CModelInstance) {
        kind = eFile_Model;
        return true;
    }
    if (property != nullptr && property->type == CEntityProperty::eType_CDFMInstance) {
        kind = eFile_SkinnedModel;
        return true;
    }
    if (property != nullptr && property->type == CEntityProperty::eType_textureStruct) {
        kind = eFile_Texture;
        return true;
    }
    static const struct {
        const char* tag;
        EFileKind kind;
    } kNamingTags[] = {
        {"charInfoFilename", eFile_Character},    {"fxName", eFile_Effect},
        {"m_onFXName", eFile_Effect},             {"m_overFXName", eFile_Effect},
        {"hitTargetFXName", eFile_Effect},        {"releaseTargetFXName", eFile_Effect},
        {"tooColdFXName", eFile_Effect},          {"tooHotFXName", eFile_Effect},
        {"definitionName", eFile_Physics},        {"mMaterialName", eFile_Material},
    };
    for (const auto& named : kNamingTags) {
        if (strcasecmp(tag.c_str(), named.tag) == 0) {
            kind = named.kind;
            return true;
        }
    }
    // The looks of cookable food and of a mixing bowl, "mMaterialName0" on.
    if (strncasecmp(tag.c_str(), "mMaterialName", 13) == 0 && tag.size() > 13 &&
        isdigit(static_cast<unsigned char>(tag[13])) &&
        (strcasecmp(className.c_str(), "CCookableActor") == 0 || strcasecmp(className.c_str(), "CMixingActor") == 0)) {
        kind = eFile_Material;
        return true;
    }
    return false;
}

// The natives whose string argument names a file, and which argument.
bool nativeNamesFile(const std::string& declaration, int argument, EFileKind& kind)
{
    static const struct {
        const char* function;
        int argument;
        EFileKind kind;
    } kNamingNatives[] = {
        {"ActionScript_DefineMovie", 0, eFile_Movie}, {"cacheEffect", 0, eFile_Effect},
        {"startEffect", 0, eFile_Effect},             {"startTrackedEffect", 0, eFile_Effect},
        {"LoadSoundBank", 0, eFile_SoundBank},        {"LoadSoundBankAsync", 0, eFile_SoundBank},
        {"chainToLevel", 0, eFile_Level},
    };
    const std::string function = talvoFunctionName(declaration);
    for (const auto& named : kNamingNatives) {
        if (named.argument == argument && function == named.function) {
            kind = named.kind;
            return true;
        }
    }
    return false;
}

// The save record's natives that take a challenge's number, and which argument.
bool nativeTakesChallenge(const std::string& declaration, int argument)
{
    static const struct {
        const char* function;
        int argument;
    } kChallengeNatives[] = {
        {"SG_SetPlayerChallengeInfo", 2}, {"SG_GetPlayerChallengeInfo", 2},
        {"SG_SetHighScoreInfo", 1},       {"SG_GetHighScoreInfo", 1},
    };
    const std::string function = talvoFunctionName(declaration);
    for (const auto& native : kChallengeNatives) {
        if (native.argument == argument && function == native.function) {
            return true;
        }
    }
    return false;
}

// Whether a point value's name is a medal's, "...Gold", "...Silver" or "...Bronze" in any case.
bool namesMedal(const std::string& name)
{
    for (int place = 0; place < 3; ++place) {
        const std::string medal = CookingSaveGameData::MedalName(place);
        if (name.size() > medal.size() &&
            strcasecmp(name.c_str() + name.size() - medal.size(), medal.c_str()) == 0) {
            return true;
        }
    }
    return false;
}

// The natives whose string argument is the tag of a line of dialogue.
bool nativeNamesDialogueLine(const std::string& declaration, int argument)
{
    const std::string function = talvoFunctionName(declaration);
    return argument == 0 && (function == "findDBEntry" || function == "startTalking" || function == "QueueSubtitle");
}

// The "TAG = VALUE" lines of the actor's own block, not those of its nested blocks: each line's index
// among the actor's properties, with its tag.
std::vector<std::pair<size_t, std::string>> ownPropertyLines(const SLevelActorDesc& actor)
{
    std::vector<std::pair<size_t, std::string>> own;
    int depth = 0;
    for (size_t j = 0; j < actor.properties.size(); ++j) {
        const std::string line = trimmed(actor.properties[j]);
        depth += line.compare(0, 2, "</") == 0 ? -1 : (!line.empty() && line[0] == '<' ? 1 : 0);
        const size_t equals = line.find('=');
        if (depth == 0 && !line.empty() && line[0] != '<' && equals != std::string::npos) {
            own.emplace_back(j, trimmed(line.substr(0, equals)));
        }
    }
    return own;
}

// The line of the actor's own block that gives the tag (any case; 0 when the block has no line numbers),
// or -1 when none does.
int givenLine(const SLevelActorDesc& actor, const SLevelActorLines& lines, const char* tag)
{
    for (const auto& [index, given] : ownPropertyLines(actor)) {
        if (strcasecmp(given.c_str(), tag) == 0) {
            return index < lines.properties.size() ? lines.properties[index] : 0;
        }
    }
    return -1;
}

class CReferenceCheck {
public:
    CReferenceCheck(const SDiscContents& contents, const std::string& disc) : m_contents(contents), m_disc(disc) {}

    bool run(std::string& error)
    {
        for (const SDiscLevelFile& level : m_contents.levels) {
            if (!checkLevel(level, error) || !checkLoadedDefaults(level, error)) {
                return false;
            }
        }
        if (!checkLevelSections(m_contents.levels, error)) {
            return false;
        }
        readPointValueNames();
        for (const SDiscDialogue& dialogue : m_contents.dialogues) {
            if (!checkDialogue(dialogue, error)) {
                return false;
            }
        }
        for (const SDiscScriptFile& script : m_contents.scripts) {
            if (!checkScript(script, error)) {
                return false;
            }
        }
        for (const SDiscName& name : m_contents.names) {
            if (!named(name.origin, name.line, name.who, name.texture ? eFile_Texture : eFile_Material, name.name,
                       error)) {
                return false;
            }
        }
        // A text field whose font has no face on the disc shows no text at all.
        for (const SDiscName& font : m_contents.movieFonts) {
            if (!named(font.origin, font.line, font.who, eFile_Face, font.name, error)) {
                return false;
            }
        }
        for (const SDiscLevelRecord& record : m_contents.levelRecords) {
            const std::string file = fileFor(eFile_Level, record.name + ".lvl");
            if (!onDisc(m_disc, file)) {
                return fail(record.origin, record.line,
                            "level " + record.name + ": the level meta data's record names the level file " + file +
                                ", which is not on the disc (the game would stop when the level is started)",
                            error);
            }
        }
        for (const SDiscFileOrigin& copy : m_contents.copies) {
            if (strcasecmp(copy.out.c_str(), "world/level_list.txt") == 0 && !checkLevelList(copy, error)) {
                return false;
            }
        }
        for (const SDiscPhysicsFile& physics : m_contents.physics) {
            if (!checkPhysics(physics, error)) {
                return false;
            }
        }
        return true;
    }

private:
    bool fail(const SDiscFileOrigin& origin, int line, const std::string& why, std::string& error) const
    {
        error = "disc.txt, line " + std::to_string(origin.step) + ": " +
                (origin.source.empty() ? "" : origin.source + ", ") +
                (line > 0 ? "line " + std::to_string(line) + ": " : "") + why;
        return false;
    }

    bool named(const SDiscFileOrigin& origin, int line, const std::string& who, EFileKind kind, const std::string& name,
               std::string& error) const
    {
        std::string why;
        if (!loaderTakesName(kind, name, why)) {
            return fail(origin, line,
                        who + " names the " + kindName(kind) + " \"" + name + "\", which the game refuses for its " +
                            "length (\"" + why + "\"): shorten the name, and its file's",
                        error);
        }
        const std::string file = fileFor(kind, name);
        const bool found = kind == eFile_SoundBank ? bankOnDisc(m_disc, name) : file.empty() || onDisc(m_disc, file);
        if (!found) {
            const std::string step = kind == eFile_SoundBank ? "a \"sounds\" or \"dialogue\" step" : "a step";
            return fail(origin, line,
                        who + " names the " + kindName(kind) + " \"" + name + "\", but " + file +
                            " is not on the disc: build it with " + step + " of disc.txt, or correct the name",
                        error);
        }
        return true;
    }

    // The level's programs are the global one and the one of the level's name.
    const SDiscScriptFile* scriptFor(const std::string& program) const
    {
        for (const SDiscScriptFile& script : m_contents.scripts) {
            if (strcasecmp(baseOf(script.origin.out).c_str(), program.c_str()) == 0) {
                return &script;
            }
        }
        return nullptr;
    }

    const SDiscLevelFile* levelFile(const std::string& out) const
    {
        for (const SDiscLevelFile& level : m_contents.levels) {
            if (strcasecmp(level.origin.out.c_str(), out.c_str()) == 0) {
                return &level;
            }
        }
        return nullptr;
    }

    bool checkLevel(const SDiscLevelFile& file, std::string& error) const
    {
        const SLevelDesc& level = file.level;
        for (size_t i = 0; i < level.actors.size(); ++i) {
            const SLevelActorDesc& actor = level.actors[i];
            const std::vector<int> noLines;
            const std::vector<int>& lines = i < level.actorLines.size() ? level.actorLines[i].properties : noLines;
            for (const auto& [j, tag] : ownPropertyLines(actor)) {
                EFileKind kind = eFile_Model;
                if (!propertyNamesFile(actor.className, tag, kind)) {
                    continue;
                }
                const std::string value = decodedLevelValue(trimmed(actor.properties[j]));
                const int at = j < lines.size() ? lines[j] : 0;
                if (!value.empty() && !named(file.origin, at,
                                             "actor " + actor.name + " (" + actor.className + ") property " + tag,
                                             kind, value, error)) {
                    return false;
                }
            }
        }
        for (size_t i = 0; i < level.sections.size(); ++i) {
            const int line = i < level.sectionLines.size() ? level.sectionLines[i] : 0;
            if (!named(file.origin, line, "section " + level.sections[i], eFile_Section, level.sections[i], error)) {
                return false;
            }
        }
        if (level.version < 0) {
            return true;
        }
        if (level.setFilename.empty()) {
            return fail(file.origin, 0, "the level names no set (set-filename NAME): the game would stop making it "
                                        "ready",
                        error);
        }
        if (!named(file.origin, level.setFilenameLine, "set-filename", eFile_Set, level.setFilename, error)) {
            return false;
        }
        const std::string program = baseOf(file.origin.out);
        for (const std::string& needed : {std::string("global"), program}) {
            const std::string script = "world\\" + needed + ".talvo";
            if (!onDisc(m_disc, script)) {
                return fail(file.origin, 0,
                            "the game loads the script program " + script + " with the level (the global one and the "
                            "one of the level's name), and it is not on the disc: build it with a step \"script " +
                                "world/" + needed + ".talvo LISTING\"",
                            error);
            }
        }
        return true;
    }

    // A file an actor's class loads by a property the actor does not give: its class's default, which the
    // message names as that (a name the content maker never wrote).
    bool namedByDefault(const SDiscFileOrigin& origin, int actorLine, const std::string& who, const std::string& tag,
                        EFileKind kind, const std::string& name, const std::string& instead, std::string& error) const
    {
        const std::string file = fileFor(kind, name);
        if (file.empty() || onDisc(m_disc, file)) {
            return true;
        }
        return fail(origin, actorLine,
                    who + ": " + tag + " is not given, and its default, \"" + name + "\", names the " + kindName(kind) +
                        " " + file + ", which is not on the disc (the game would stop when the level is made ready): "
                        "build it with a step of disc.txt, or " + instead,
                    error);
    }

    // What an actor loads beyond the names its lines give (the level check took those): the file its class
    // names by default for a property its lines leave out (a prop's "placeholder.smf", a drop spot's
    // effects, a character's definition "Hero", ...), which the game loads as it makes the level ready; a
    // water's reflection map only while it is reflective, its sixteen animated textures in render mode 1
    // and its material only in modes 2 and 3; the first look of a bowl and of food. Each actor is read by
    // the game's own reader, so the values are those it sets up with (its handles, which name actors of the
    // running level, left out: they change no file it loads).
    bool checkLoadedDefaults(const SDiscLevelFile& file, std::string& error) const
    {
        const SLevelDesc& level = file.level;
        for (size_t i = 0; i < level.actors.size(); ++i) {
            const SLevelActorDesc& actor = level.actors[i];
            const CEntityClassType* const type = gActorClassRegistry->findByClassName(actor.className.c_str());
            const bool water = type != nullptr && type->isOrDerivesFrom(CFluids::registryEntry.nameHash);
            const bool looks = type != nullptr && (type->isOrDerivesFrom(CMixingActor::registryEntry.nameHash) ||
                                                   type->isOrDerivesFrom(CCookableActor::registryEntry.nameHash));
            std::string reason;
            const std::unique_ptr<CEntity> read = readLevelActor(actor, reason);
            if (read == nullptr) {
                continue;
            }
            const SLevelActorLines noLines;
            const SLevelActorLines& lines = i < level.actorLines.size() ? level.actorLines[i] : noLines;
            const std::string who = "actor " + actor.name + " (" + actor.className + ")";
            const auto given = [&](const std::string& tag) { return givenLine(actor, lines, tag.c_str()) >= 0; };
            for (const SLevelClassProperty& property : water ? std::vector<SLevelClassProperty>()
                                                             : writtenProperties(*read)) {
                EFileKind kind = eFile_Model;
                // The looks are taken below, from the first.
                const bool look = looks && strncasecmp(property.tag.c_str(), "mMaterialName", 13) == 0;
                if (look || property.value.empty() || given(property.tag) ||
                    !propertyNamesFile(actor.className, property.tag, kind)) {
                    continue;
                }
                if (!namedByDefault(file.origin, lines.actor, who, property.tag, kind, property.value,
                                    std::string("give the ") + kindName(kind) + " it takes (" + property.tag + ")", error)) {
                    return false;
                }
            }
            if (!water && !looks) {
                continue;
            }
            if (looks) {
                const DynamicString& first = CEntity::cast(read.get(), CMixingActor::registryEntry.nameHash) != nullptr
                                                 ? static_cast<CMixingActor*>(read.get())->mMaterialName[0]
                                                 : static_cast<CCookableActor*>(read.get())->mMaterialName[0];
                if (!given("mMaterialName0") &&
                    !namedByDefault(file.origin, lines.actor, who, "mMaterialName0", eFile_Material,
                                    static_cast<const char*>(first), "give its first look (mMaterialName0)", error)) {
                    return false;
                }
                continue;
            }
            const CFluids& pot = *static_cast<const CFluids*>(read.get());
            if (pot.isReflective != 0 && !given("reflectionMap") &&
                !namedByDefault(file.origin, lines.actor, who + ", a reflective water (isReflective is not 0)",
                                "reflectionMap", eFile_Texture, pot.reflectionMap.name,
                                "give isReflective = 0 for a water without reflection", error)) {
                return false;
            }
            if ((pot.basePassFlag == 2 || pot.basePassFlag == 3) && !given("mMaterialName") &&
                !namedByDefault(file.origin, lines.actor, who + ", in render mode " +
                                    std::to_string(pot.basePassFlag) + " (basePassFlag)",
                                "mMaterialName", eFile_Material, static_cast<const char*>(pot.mMaterialName),
                                "give the material it draws with (mMaterialName)", error)) {
                return false;
            }
            for (int n = 0; pot.basePassFlag == 1 && n < CFluids::kAnimationTextures; ++n) {
                char name[32];
                snprintf(name, sizeof name, "water\\water%02d.tga", n);
                if (!named(file.origin, givenLine(actor, lines, "basePassFlag"),
                           who + " in render mode 1 (basePassFlag), its animated surface,", eFile_Texture, name, error)) {
                    return false;
                }
            }
        }
        return true;
    }

    // What a level publishes to its program: its actors as "CLASS NAME" and its groups as
    // "CActorGroup NAME", its sections' among them.
    void addLevelObjects(const SLevelDesc& level, std::set<std::string>& objects, int depth) const
    {
        for (const SLevelActorDesc& actor : level.actors) {
            objects.insert(lowerCase(actor.className + " " + actor.name));
        }
        for (const SLevelGroupDesc& group : level.groups) {
            objects.insert(lowerCase("CActorGroup " + group.name));
        }
        for (const std::string& section : level.sections) {
            const SDiscLevelFile* const file = levelFile("world/" + section + ".sec");
            if (file != nullptr && depth < 32) {
                addLevelObjects(file->level, objects, depth + 1);
            }
        }
    }

    // Whether the level or a section it reads lists the section, in any case, as the game's table holds it.
    bool listsSection(const SLevelDesc& level, const std::string& name, int depth) const
    {
        for (const std::string& section : level.sections) {
            const SDiscLevelFile* const file = levelFile("world/" + section + ".sec");
            if (strcasecmp(section.c_str(), name.c_str()) == 0 ||
                (file != nullptr && depth < 32 && listsSection(file->level, name, depth + 1))) {
                return true;
            }
        }
        return false;
    }

    // The functions a level's cinematics and actors (and its sections') call are found, as the game finds
    // them, among the exports of the level's program, of the global program and of the game (any case, by the
    // whole declaration the export gives): a cinematic's when the event runs, an actor's command or condition
    // as the level is made ready, when the game refuses a level whose function it cannot find.
    bool checkScriptCalls(const SDiscLevelFile& file, const SDiscScriptFile& script, const SDiscScriptFile* global,
                          int depth, std::string& error) const
    {
        std::vector<std::string> functions;
        for (const SDiscScriptFile* program : {&script, global}) {
            for (const STalvoSymbol& exported : program != nullptr ? program->facts.exports : std::vector<STalvoSymbol>()) {
                if (exported.kind == 'C') {
                    functions.push_back(exported.name);
                }
            }
        }
        const auto exported = [&functions](const std::string& name) {
            const TalvoExport* const game = TalvoVirtualMachine::findExport(name.c_str());
            bool found = name.empty() || (game != nullptr && game->kind == TalvoExport::eKind_Native);
            for (const std::string& function : functions) {
                found = found || strcasecmp(function.c_str(), name.c_str()) == 0;
            }
            return found;
        };
        for (const SLevelActorCall& call : levelActorCalls(file.level)) {
            const SLevelActorDesc& actor = file.level.actors[call.actor];
            const bool constant =
                strcasecmp(call.function.c_str(), "true") == 0 || strcasecmp(call.function.c_str(), "false") == 0;
            const std::string who = "actor " + actor.name + " (" + actor.className + ") property " + call.tag + " = \"" +
                                    call.function + "\"";
            if (constant && !call.condition) {
                return fail(file.origin, call.line,
                            who + ": the property is a command, which the game refuses to make a constant of (\"'true' " +
                                "or 'false' constants are only allowed for event conditions\"), as it makes the level " +
                                "ready: name a function, or leave it empty for none",
                            error);
            }
            if (!constant && !exported(call.function)) {
                return fail(file.origin, call.line,
                            who + " is no function the level's program (" + script.origin.source + "), the global " +
                                "program or the game exports, and the game would refuse the level as it makes it " +
                                "ready (\"Actor '" + actor.name + "': Function '" + call.function + "' not found\"): " +
                                "name the function by the whole declaration its .export gives, arguments and all" +
                                closestNamesText(call.function, functions),
                            error);
            }
        }
        for (const SLevelCinematCall& call : levelCinematCalls(file.level)) {
            if (!exported(call.function)) {
                return fail(file.origin, call.line,
                            "cinemat " + call.cinemat + ": the " + call.eventClass + " event's " + call.tag + " = \"" +
                                call.function + "\" is no function the level's program (" + script.origin.source +
                                "), the global program or the game exports: the game would find nothing to call" +
                                closestNamesText(call.function, functions),
                            error);
            }
        }
        for (const std::string& section : file.level.sections) {
            const SDiscLevelFile* const sectionFile = levelFile("world/" + section + ".sec");
            if (sectionFile != nullptr && depth < 32 && !checkScriptCalls(*sectionFile, script, global, depth + 1, error)) {
                return false;
            }
        }
        return true;
    }

    // A program's dialogue is read with the program, and its lines published to the program's scripts
    // beside the global program's, which the game refuses to publish twice.
    bool checkDialogue(const SDiscDialogue& dialogue, std::string& error) const
    {
        const std::string program = baseOf(dialogue.origin.out);
        if (scriptFor(program) == nullptr) {
            return fail(dialogue.origin, 0,
                        dialogue.origin.out + " is the dialogue of the program \"" + program + "\", which no script step "
                        "builds (world/" + program + ".talvo): the game reads a program's dialogue as it loads the "
                        "program, so it would never be read",
                        error);
        }
        if (strcasecmp(program.c_str(), "global") == 0) {
            return true;
        }
        const std::string language = pathParts(dialogue.origin.out)[1];
        for (const SDiscDialogue& global : m_contents.dialogues) {
            const std::vector<std::string> parts = pathParts(global.origin.out);
            if (strcasecmp(baseOf(global.origin.out).c_str(), "global") != 0 ||
                strcasecmp(parts[1].c_str(), language.c_str()) != 0) {
                continue;
            }
            for (const SDialogueLineDesc& line : dialogue.lines) {
                for (const SDialogueLineDesc& globalLine : global.lines) {
                    if (strcasecmp(line.tag.c_str(), globalLine.tag.c_str()) == 0) {
                        return fail(dialogue.origin, line.line,
                                    "the line " + line.tag + " is the global program's too (disc.txt, line " +
                                        std::to_string(global.origin.step) + ": " + global.origin.source + ", line " +
                                        std::to_string(globalLine.line) + "): the game publishes both programs' lines "
                                        "to the level's scripts and would refuse the level's program (\"Symbol " +
                                        dialogueEntryExport(line.tag) + " already exported\"): rename one",
                                    error);
                    }
                }
            }
        }
        return true;
    }

    // The lines the level's programs publish (its own and the global program's, in any language), in lower
    // case; false when the disc holds a database of theirs that no dialogue step built, whose lines are
    // not known here.
    bool dialogueTags(const std::string& program, std::set<std::string>& tags) const
    {
        for (const SDiscFileOrigin& copy : m_contents.copies) {
            const std::vector<std::string> parts = pathParts(copy.out);
            const std::string base = baseOf(copy.out);
            if (parts.size() == 3 && strcasecmp(parts[0].c_str(), "world") == 0 &&
                strcasecmp(withExtension(parts[2], ".ddb").c_str(), parts[2].c_str()) == 0 &&
                (strcasecmp(base.c_str(), program.c_str()) == 0 || strcasecmp(base.c_str(), "global") == 0)) {
                return false;
            }
        }
        for (const SDiscDialogue& dialogue : m_contents.dialogues) {
            const std::string base = baseOf(dialogue.origin.out);
            if (strcasecmp(base.c_str(), program.c_str()) == 0 || strcasecmp(base.c_str(), "global") == 0) {
                for (const SDialogueLineDesc& line : dialogue.lines) {
                    tags.insert(lowerCase(line.tag));
                }
            }
        }
        return true;
    }

    // The databases the level's programs would read, as a message names them.
    std::string dialogueFiles(const std::string& program) const
    {
        std::string files;
        for (const SDiscDialogue& dialogue : m_contents.dialogues) {
            const std::string base = baseOf(dialogue.origin.out);
            if (strcasecmp(base.c_str(), program.c_str()) == 0 || strcasecmp(base.c_str(), "global") == 0) {
                files += (files.empty() ? "" : ", ") + dialogue.origin.out;
            }
        }
        return files.empty() ? "none is built: build one with a \"dialogue\" step" : "it reads " + files;
    }

    bool checkScript(const SDiscScriptFile& script, std::string& error) const
    {
        const std::string program = baseOf(script.origin.out);
        const bool isGlobal = strcasecmp(program.c_str(), "global") == 0;
        const SDiscScriptFile* const global = isGlobal ? nullptr : scriptFor("global");
        const SDiscLevelFile* const level = levelFile("world/" + program + ".lvl");
        std::set<std::string> objects;
        STalvoLinkContext context;
        context.parent = global != nullptr ? &global->facts : nullptr;
        std::set<std::string> tags;
        const bool tagsKnown = level != nullptr && dialogueTags(program, tags);
        if (level != nullptr) {
            addLevelObjects(level->level, objects, 0);
            context.levelObjects = &objects;
            context.dialogueKnown = tagsKnown;
            for (const std::string& tag : tags) {
                objects.insert(lowerCase(dialogueEntryExport(tag)));
            }
        }
        std::string why;
        if (!checkTalvoLinks(script.facts, context, why)) {
            error = "disc.txt, line " + std::to_string(script.origin.step) + ": " + script.origin.source + ", " + why;
            return false;
        }
        bool hasMain = false;
        for (const STalvoSymbol& exported : script.facts.exports) {
            hasMain = hasMain || (exported.kind == 'C' && strcasecmp(exported.name.c_str(), "void main()") == 0);
        }
        if (!checkChallenges(script, error)) {
            return false;
        }
        if (level != nullptr && !checkScriptCalls(*level, script, global, 0, error)) {
            return false;
        }
        if (level != nullptr && !hasMain) {
            return fail(script.origin, 0,
                        "the level's program exports no \"void main()\": the game would run the level without its "
                        "script (export it: .export C \"void main()\" LABEL)",
                        error);
        }
        for (const STalvoStringArgument& argument : script.facts.stringArguments) {
            EFileKind kind = eFile_Model;
            // The string's own line too: a ".string" put in the table's middle moves every later slot, and
            // the first call to meet a wrong text is not where the mistake is.
            const std::string who = "the call of " + talvoFunctionName(argument.function) + ", with the string of [data+" +
                                    std::to_string(argument.dataOffset) + "] (its .string on line " +
                                    std::to_string(argument.stringLine) + "),";
            if (nativeNamesFile(argument.function, argument.argument, kind) &&
                !named(script.origin, argument.line, who, kind, argument.text, error)) {
                return false;
            }
            // A medal the point values lack reads as 0, which every score reaches.
            if (argument.argument == 0 && talvoFunctionName(argument.function) == "ScoreMgr_GetPointValue" &&
                namesMedal(argument.text) && !holdsPointValue(argument.text)) {
                return fail(script.origin, argument.line,
                            who + " names the medal's point value \"" + argument.text + "\", which " +
                                pointValuesText() + " lacks" + closestNamesText(argument.text, m_pointValueNames) +
                                ": the game would read it as 0, and every score would earn the medal",
                            error);
            }
            // The level's own program enables or disables the sections its level reads.
            if (level != nullptr && argument.argument == 0 &&
                talvoFunctionName(argument.function) == "enableActorsInLevelSection" &&
                !listsSection(level->level, argument.text, 0)) {
                return fail(script.origin, argument.line,
                            who + " names the section \"" + argument.text + "\", which neither the level " +
                                level->origin.source + " nor a section it reads lists: the game would fail the " +
                                "script (\"enableActorsInLevelSection - the level holds no section\")",
                            error);
            }
            if (tagsKnown && nativeNamesDialogueLine(argument.function, argument.argument) &&
                tags.count(lowerCase(argument.text)) == 0) {
                return fail(script.origin, argument.line,
                            who + " names the dialogue line \"" + argument.text + "\", which no dialogue database of "
                                "the level's programs holds (" + dialogueFiles(program) + "): the game would find "
                                "no such line",
                            error);
            }
        }
        return true;
    }

    // A challenge's number is the save record's: 0 to 11, each with a name by which a new record takes its
    // best scores from the medals' point values ("StirFryGold", "StirFrySilver", "StirFryBronze").
    bool checkChallenges(const SDiscScriptFile& script, std::string& error) const
    {
        for (const STalvoIntArgument& argument : script.facts.intArguments) {
            if (!nativeTakesChallenge(argument.function, argument.argument)) {
                continue;
            }
            const std::string who = "the call of " + talvoFunctionName(argument.function) + " names the challenge " +
                                    std::to_string(argument.value);
            const char* const record = CookingSaveGameData::ChallengeName(static_cast<int>(argument.value));
            if (record == nullptr || argument.value != static_cast<int>(argument.value)) {
                return fail(script.origin, argument.line,
                            who + ", and the save record holds the challenges 0 to " +
                                std::to_string(kChallengeCount - 1) + ": the game would keep its scores nowhere (its " +
                                "setters answer -1, as for a score that did not enter the table, and its getters " +
                                "empty entries)",
                            error);
            }
            // Each missing medal with the name nearest it that the file holds (a misspelt one).
            std::string missing;
            int count = 0;
            for (int place = 0; place < 3; ++place) {
                const std::string medal = std::string(record) + CookingSaveGameData::MedalName(place);
                if (holdsPointValue(medal)) {
                    continue;
                }
                const std::vector<std::string> nearest = closestNames(medal, m_pointValueNames, 1);
                missing += std::string(count == 0 ? "" : ", ") + "<" + medal + ">" +
                           (nearest.empty() ? "" : " (the closest: " + nearest[0] + ")");
                ++count;
            }
            if (count > 0) {
                const size_t last = missing.rfind(", <");
                if (count > 1) {
                    missing.replace(last, 2, " and ");
                }
                return fail(script.origin, argument.line,
                            who + ", the save record's \"" + record + "\", whose medals' point values " +
                                pointValuesText() + " lacks: " + missing + ": a new save's high scores for it " +
                                "would take the game's own in those places (600 for gold, 500 for silver, 400 for " +
                                "bronze), not the medals': give each, named after the challenge's name",
                            error);
            }
        }
        return true;
    }

    // The names the disc's point values hold, from the source its step copies.
    void readPointValueNames()
    {
        for (const SDiscFileOrigin& copy : m_contents.copies) {
            std::string text;
            if (strcasecmp(copy.out.c_str(), "data/pointValues.txt") == 0 &&
                readHostFile(m_contents.sourceFolder + "/" + copy.source, text, kMostWholeFileBytes)) {
                m_pointValueNames = pointValueNames(text);
                m_pointValuesFound = true;
            }
        }
    }

    bool holdsPointValue(const std::string& name) const
    {
        for (const std::string& held : m_pointValueNames) {
            if (strcasecmp(held.c_str(), name.c_str()) == 0) {
                return true;
            }
        }
        return false;
    }

    std::string pointValuesText() const
    {
        return m_pointValuesFound ? "data/pointValues.txt" : "the disc (it holds no data/pointValues.txt)";
    }

    // A physics file's models are loaded with the object, and must hold the parts the file names.
    bool checkPhysics(const SDiscPhysicsFile& physics, std::string& error) const
    {
        std::vector<std::string> models;
        for (size_t i = 0; i < physics.models.size(); ++i) {
            const int line = i < physics.lines.models.size() ? physics.lines.models[i] : 0;
            if (!named(physics.origin, line, "the model line", eFile_Model, physics.models[i], error)) {
                return false;
            }
            fs::path path;
            holds(m_disc, pathParts(fileFor(eFile_Model, physics.models[i])), 0, &path);
            models.emplace_back();
            if (!readHostFile(path.string(), models.back(), kMostDiscFileBytes)) {
                return fail(physics.origin, line, hostFailure("can't read", path.string()), error);
            }
        }
        std::string why;
        if (!checkPhysModels(physics.bytes, physics.lines, models, why)) {
            return fail(physics.origin, 0, why, error);
        }
        return true;
    }

    // Each line of the level chooser's list names a level of the disc; the chooser leaves out the others.
    bool checkLevelList(const SDiscFileOrigin& copy, std::string& error) const
    {
        std::string text;
        if (!readHostFile(m_contents.sourceFolder + "/" + copy.source, text, kMostWholeFileBytes)) {
            return true;
        }
        std::istringstream lines(text);
        int number = 0;
        for (std::string line; std::getline(lines, line);) {
            ++number;
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (!line.empty() && !onDisc(m_disc, fileFor(eFile_Level, line))) {
                return fail(copy, number,
                            "\"" + line + "\" names no level on the disc (" + fileFor(eFile_Level, line) +
                                "): the game's level chooser would leave it out",
                            error);
            }
        }
        return true;
    }

    const SDiscContents& m_contents;
    const std::string m_disc;
    std::vector<std::string> m_pointValueNames;
    bool m_pointValuesFound = false;
};

}  // namespace

bool checkDiscReferences(const SDiscContents& contents, const std::string& discFolder, std::string& error)
{
    registerGameClassesAndExports();
    return CReferenceCheck(contents, discFolder).run(error);
}
