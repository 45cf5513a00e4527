/*
 * Builds a game disc folder from the steps of a text file. buildDisc reads the steps and runs a
 * CDiscBuilder over them in a new folder beside the disc, which takes the disc's place only after
 * the whole run has passed. A step makes the bytes of its files and hands them to write(), where
 * output() settles each name's spelling and refuses a second file of that name. Meanwhile the
 * steps gather in m_contents what their files name in other files. With content checks on, those
 * names are checked after the last step, so a step may name a file that a later one writes.
 */
#include "tools/lib/disc/disc_builder.h"

#include "tools/lib/anim/hero_character.h"
#include "tools/lib/archives/pod_writer.h"
#include "tools/lib/databases/database_writers.h"
#include "tools/lib/dialogue/dialogue_source.h"
#include "tools/lib/disc/disc_references.h"
#include "tools/lib/disc/point_values_check.h"
#include "tools/lib/effect/effect_check.h"
#include "tools/lib/font/fnt_writer.h"
#include "tools/lib/level/level_check.h"
#include "tools/lib/level/level_writer.h"
#include "tools/lib/material/material_writer.h"
#include "tools/lib/model/model_source.h"
#include "tools/lib/model/smb_writer.h"
#include "tools/lib/physics/phys_check.h"
#include "tools/lib/physics/phys_source.h"
#include "tools/lib/set/set_source.h"
#include "tools/lib/source/source_words.h"
#include "tools/lib/swf/swf_source.h"
#include "tools/lib/talvo_asm/talvo_assembler.h"
#include "tools/lib/talvo_asm/talvo_links.h"
#include "tools/lib/texture/png_source.h"
#include "tools/lib/texture/tex_writer.h"

#include "foundation/strings/engine_string.h"
#include "foundation/text/message_table.h"
#include "game/script_sprite_screen.h"
#include "platform/sound/sound_front_end.h"
#include "render/material.h"
#include "render/model.h"
#include "render/texture_cache.h"
#include "render/texture_format.h"
#include "ui/elements/script_sprite_element.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

namespace {

const char* const kStepFile = "disc.txt";
// The file that marks a folder as a disc for mayReplace. buildDisc does not add it by itself: a
// step has to write it, or the next build refuses to replace the folder.
const char* const kStagingMarker = "staging.yes";

namespace fs = std::filesystem;

// Names from the step file stay inside their folder: no absolute names and no "..".
bool isInsideName(const std::string& name)
{
    // Only '/' parts a name here, so "..\x" would count as one harmless part in the loop below; a
    // backslash is refused outright.
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos) {
        return false;
    }
    for (const fs::path& part : fs::path(name)) {
        // Only a whole part counts: "a/../b" is refused, while "a..b/c" passes.
        if (part == "..") {
            return false;
        }
    }
    return true;
}

// A folder that may be replaced: missing, empty, or holding an earlier disc; false for anything else.
bool mayReplace(const std::string& folder, std::string& error)
{
    std::error_code failure;
    // An existing path is refused when it is a plain file or a folder with something in it, unless
    // the marker is inside. This guards a mistyped disc folder, since swapIn removes whatever
    // stood there before.
    if (fs::exists(folder, failure) && (!fs::is_directory(folder, failure) || !fs::is_empty(folder, failure)) &&
        !fs::exists(fs::path(folder) / kStagingMarker, failure)) {
        error = folder + " holds files but no disc (no " + kStagingMarker + "): not emptying it";
        return false;
    }
    return true;
}

// A new folder beside the disc folder (so a rename can move it there), to build the disc in.
bool makeStagingFolder(const std::string& discFolder, std::string& staging, std::string& error)
{
    const fs::path disc(discFolder);
    // A bare name such as "disc" has no parent path, so its staging folder is made in the current
    // folder, as "./.disc.building-" and six characters.
    const fs::path parent = disc.has_parent_path() ? disc.parent_path() : fs::path(".");
    std::error_code failure;
    fs::create_directories(parent, failure);
    std::string pattern = (parent / ("." + disc.filename().string() + ".building-XXXXXX")).string();
    // The parent's failure is looked at first, so mkdtemp runs only when the parent is there, and
    // errno is used only when mkdtemp itself failed. mkdtemp writes the final name over the X's in
    // pattern.
    if (failure || mkdtemp(pattern.data()) == nullptr) {
        error = "can't make a folder beside " + discFolder + " to build in: " +
                (failure ? failure.message() : std::string(strerror(errno)));
        return false;
    }
    // mkdtemp keeps the folder to its owner; the disc is an ordinary folder once in place.
    const mode_t mask = umask(0);
    umask(mask);
    // The umask can only be read by setting it, hence the two calls above. With a umask of 022 the
    // folder gets 0777 & ~022 = 0755.
    chmod(pattern.c_str(), 0777 & ~mask);
    staging = pattern;
    return true;
}

// Puts the built folder in the disc folder's place in one step, so the disc folder always holds a whole
// disc: the earlier one until the new one is complete. The earlier one is removed afterwards.
bool swapIn(const std::string& staging, const std::string& discFolder, std::string& error)
{
    std::error_code failure;
    // With no earlier disc there is nothing to exchange, and RENAME_EXCHANGE needs both names to
    // exist, so a plain rename does.
    if (!fs::exists(discFolder, failure)) {
        if (rename(staging.c_str(), discFolder.c_str()) != 0) {
            error = "can't move the built disc to " + discFolder + ": " + strerror(errno);
            return false;
        }
        return true;
    }
    if (renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, discFolder.c_str(), RENAME_EXCHANGE) == 0) {
        // After the exchange the staging name holds the earlier disc, so this removes the old one
        // and not the one just built.
        fs::remove_all(staging, failure);
        return true;
    }
    // A file system that cannot swap two names: the earlier disc steps aside for the moment of the move.
    const std::string earlier = staging + ".earlier";
    // errno is still the one renameat2 set: a call put between the two that changes it would break
    // this test. EINVAL leads to the two renames; another failure ends the swap with the earlier
    // disc still in its place.
    if (errno != EINVAL || rename(discFolder.c_str(), earlier.c_str()) != 0) {
        error = "can't put the built disc in the place of " + discFolder + ": " + strerror(errno);
        fs::remove_all(staging, failure);
        return false;
    }
    if (rename(staging.c_str(), discFolder.c_str()) != 0) {
        error = "can't put the built disc in the place of " + discFolder + ": " + strerror(errno);
        // Puts the earlier disc back under its own name, so a failed move does not leave the disc
        // folder missing. The message is made before this, while errno still tells why the move
        // failed.
        rename(earlier.c_str(), discFolder.c_str());
        fs::remove_all(staging, failure);
        return false;
    }
    fs::remove_all(earlier, failure);
    return true;
}

// Runs the steps of one build, in order and once. It carries state from step to step (the names
// written, the current line, what the files refer to), so each build needs a builder of its own.
class CDiscBuilder {
public:
    CDiscBuilder(const SDiscBuild& build) : m_build(build) {}

    // Every step, and then what the files built name in one another.
    bool run(const std::string& steps, std::string& error)
    {
        std::istringstream lines(steps);
        int number = 0;
        for (std::string line; std::getline(lines, line);) {
            ++number;
            // A '#' starts a comment anywhere in the line, so no name in a step can hold one.
            // Blank and comment lines are still counted, which keeps the numbers in messages equal
            // to the lines of the step file.
            const size_t comment = line.find('#');
            if (comment != std::string::npos) {
                line.erase(comment);
            }
            const std::vector<std::string> words = splitWords(line);
            // Set before the step runs, because its warnings and the records it leaves in
            // m_contents take their line from these two.
            m_where = std::string(kStepFile) + ", line " + std::to_string(number);
            m_step = number;
            if (!words.empty() && !runStep(words, error)) {
                error = std::string(kStepFile) + ", line " + std::to_string(number) + ": " + error;
                return false;
            }
        }
        m_contents.sourceFolder = m_build.sourceFolder;
        if (m_build.checkContent) {
            // Waits for the last step, since a listing may come after the bank it loads. It is
            // bound to checkContent because script() records listings only then; without them
            // nearly every bank would be reported.
            warnOfBanksNoneLoads();
        }
        // Without content checks the build is done once the steps have run. Otherwise this
        // compares the gathered names with the files now in the folder, before buildDisc puts it
        // in place.
        return !m_build.checkContent || checkDiscReferences(m_contents, m_build.discFolder, error);
    }

private:
    bool runStep(const std::vector<std::string>& words, std::string& error)
    {
        const std::string& step = words[0];
        // Counts the step's own word too, so "copy OUT IN" is 3. A known step with a wrong number
        // of words matches no branch and ends in the error below, which reports the count without
        // the step's word.
        const size_t count = words.size();
        if (step == "copy" && count == 3) {
            // The step gives the output first and the source second; the record takes them the
            // other way round, source before output.
            m_contents.copies.push_back(SDiscFileOrigin{m_step, words[2], words[1]});
            return copy(words[1], words[2], error);
        }
        if (step == "texture" && count >= 3 && count <= 5) {
            return texture(words, error);
        }
        if (step == "font" && count == 6) {
            return font(words, error);
        }
        if (step == "face" && count == 3) {
            return face(words[1], words[2], error);
        }
        if (step == "character" && count == 4) {
            // The chain stops at the first file that fails, so its error is the one reported.
            return write(words[1], buildSkeletonFile(heroSkeleton()), error) &&
                   write(words[2], buildBfmFile(heroModel()), error) &&
                   write(words[3], buildCibFile(heroDefinition()), error);
        }
        if (step == "stock-materials" && count == 1) {
            return stockMaterials(error);
        }
        if (step == "material" && count >= 3 && count <= 5) {
            return loaderTakesOutput("materials/", "material", words[1], error) && material(words, error);
        }
        if ((step == "level" || step == "set" || step == "script" || step == "items" || step == "levels" ||
             step == "effect" || step == "physics" || step == "model" || step == "movie") &&
            count == 3) {
            // The name is tried on the game's loader before the source is read, so a model that
            // could not be loaded costs no build. The other steps here have no such limit to
            // check.
            return (step != "model" || loaderTakesOutput("models/", "model", words[1], error)) &&
                   fromSource(step, words[1], words[2], error);
        }
        if (step == "food" && count == 5) {
            return food(words[1], words[2], words[3], words[4], error);
        }
        if (step == "dialogue" && count == 4) {
            return dialogue(words[1], words[2], words[3], error);
        }
        if (step == "sounds" && count == 3) {
            // The empty output name tells dialogue() to write the bank and its length table
            // without a database.
            return dialogue("", words[1], words[2], error);
        }
        error = "not a step: '" + step + "' with " + std::to_string(count - 1) + " words (see the table of steps "
                "in docs/making-content.md, \"The sample disc\")";
        return false;
    }

    // The host path of a disc file, with its folders made. The game's disc finds a name in any case but
    // looks in one folder of it, and reads one file of it: a folder keeps the spelling its first step gave
    // it, and a file is written by one step alone.
    bool output(const std::string& name, std::string& path, std::string& error)
    {
        if (!isInsideName(name)) {
            error = "'" + name + "' is not a name inside the disc";
            return false;
        }
        std::vector<std::string> parts;
        for (const fs::path& part : fs::path(name)) {
            // Drops empty and "." parts, so "data//a.txt" and "./data/a.txt" are the same file to
            // the maps below.
            if (!part.empty() && part != ".") {
                parts.push_back(part.string());
            }
        }
        std::string spelled;
        for (size_t i = 0; i < parts.size(); ++i) {
            spelled += (i == 0 ? "" : "/") + parts[i];
            if (i + 1 < parts.size()) {
                // emplace keeps an entry that is there already, so the first spelling wins. After
                // "Data/a.txt", the name "data/B.txt" looks up "data", finds "Data" and is written
                // as "Data/B.txt". Each deeper folder is then looked up under the corrected start
                // of the name.
                spelled = m_folders.emplace(lowerCase(spelled), spelled).first->second;
            }
        }
        // The key is the whole name in lower case, so "Data/a.txt" and "data/A.TXT" collide. On a
        // collision the entry of the earlier step stays, and gives the message its line and
        // spelling.
        const auto earlier = m_files.emplace(lowerCase(spelled), SWrittenFile{m_step, name});
        if (!earlier.second) {
            error = "'" + name + "' is written by line " + std::to_string(earlier.first->second.step) + " already (as '" +
                    earlier.first->second.name + "'): the game finds names in any case, so it would read one file "
                    "for both; give each file of the disc one step and one name";
            return false;
        }
        // The build's disc folder is the staging folder during a run; buildDisc puts the real name
        // back into error messages.
        path = m_build.discFolder + "/" + spelled;
        std::error_code failure;
        fs::create_directories(fs::path(path).parent_path(), failure);
        if (failure) {
            error = "can't make the folder of " + path + ": " + failure.message();
            return false;
        }
        return true;
    }

    // Only checks the name and joins it to the source folder; whether the file exists shows when
    // it is read.
    bool source(const std::string& name, std::string& path, std::string& error)
    {
        if (!isInsideName(name)) {
            error = "'" + name + "' is not a name inside the source folder";
            return false;
        }
        path = m_build.sourceFolder + "/" + name;
        return true;
    }

    // The one way the steps put a file on the disc. A step that wrote by itself would get round
    // the checks of output() on spelling and on names written twice.
    bool write(const std::string& name, const std::string& bytes, std::string& error)
    {
        std::string path;
        if (!output(name, path, error)) {
            return false;
        }
        if (!writeHostFile(path, bytes)) {
            error = hostFailure("can't write", path);
            return false;
        }
        return true;
    }

    // A source file of the disc's sources, read whole; its path is kept for the errors that name it.
    bool readSource(const std::string& in, std::string& path, std::string& bytes, std::string& error)
    {
        if (!source(in, path, error)) {
            return false;
        }
        if (!readHostFile(path, bytes, kMostDiscFileBytes)) {
            error = hostFailure("can't read", path);
            return false;
        }
        return true;
    }

    bool copy(const std::string& out, const std::string& in, std::string& error)
    {
        std::string path;
        std::string bytes;
        if (!readSource(in, path, bytes, error)) {
            return false;
        }
        // The score manager's point values are read only in play: held to what the game takes them for
        // here, where the mistake has its line.
        if (m_build.checkContent && lowerCase(out) == "data/pointvalues.txt" && !checkPointValues(bytes, error)) {
            // The checker's message knows only the text it was given, so the source's name is put
            // before it.
            error = in + ", " + error;
            return false;
        }
        return write(out, bytes, error);
    }

    bool texture(const std::vector<std::string>& words, std::string& error)
    {
        STexDesc texture;
        texture.type = kTextureTypeGC32Bit;
        texture.mipCount = 0;
        texture.transparency = 0;
        // The type and the mip count are optional and are parsed only when their words are there;
        // otherwise the defaults above stand. The sign of the count is checked here because it is
        // used as a shift below.
        if ((words.size() > 3 && !parseInt(words[3], texture.type)) ||
            (words.size() > 4 && (!parseInt(words[4], texture.mipCount) || texture.mipCount < 0))) {
            error = "a texture's type and mip count are whole numbers";
            return false;
        }
        std::string path;
        if (!source(words[2], path, error) || !readPngTexels(path, texture, error)) {
            return false;
        }
        if (!isRendererTextureSide(texture.width) || !isRendererTextureSide(texture.height)) {
            error = path + ": a picture of " + std::to_string(texture.width) + "x" + std::to_string(texture.height) +
                    " makes no texture the renderer takes (its sides are powers of two from 1 to " +
                    std::to_string(kMaxTextureDimension) + "): scale the picture";
            return false;
        }
        // Both sides must still be at least 1 at the last level: 64x16 takes 4 levels (4x1) but
        // not 5, as 16 >> 5 is 0. A count of 0 can't fail, since the sides are 1 or more by now,
        // so words[4] exists whenever the message uses it.
        if ((texture.width >> texture.mipCount) < 1 || (texture.height >> texture.mipCount) < 1) {
            error = path + ": too small for " + words[4] + " mip levels";
            return false;
        }
        for (u32 texel : texture.texels) {
            // One texel whose top byte is below 0xFF is enough to set the transparency to 2, so
            // the search stops there. A picture without such a texel keeps 0.
            if ((texel >> 24) != 0xFF) {
                texture.transparency = 2;
                break;
            }
        }
        std::string bytes;
        if (!buildTexFile(texture, bytes, error)) {
            error = path + ": " + error;
            return false;
        }
        return write(words[1], bytes, error);
    }

    bool font(const std::vector<std::string>& words, std::string& error)
    {
        s32 pixels = 0;
        s32 page = 0;
        if (!parseInt(words[4], pixels) || !parseInt(words[5], page) || pixels <= 0 || page <= 0) {
            error = "a font's pixel size and page size are positive whole numbers";
            return false;
        }
        // The page is a texture the renderer must take.
        if (page < kLeastFontPage || !isRendererTextureSide(page)) {
            error = "a font's page size is a power of two from " + std::to_string(kLeastFontPage) + " to " +
                    std::to_string(kMaxTextureDimension) + ", the sides the renderer takes, not " + words[5];
            return false;
        }
        SFntBuild built;
        std::string pageBytes;
        const std::string facePath = m_build.faceFolder + "/" + words[3];
        if (!isInsideName(words[3]) || !buildBitmapFont(facePath.c_str(), pixels, page, built, error) ||
            !buildTexFile(built.page, pageBytes, error)) {
            // isInsideName gives no message, so an empty error is taken to mean that the name was
            // refused before anything was built. This needs error to be empty when the step
            // starts.
            if (error.empty()) {
                error = "'" + words[3] + "' is not a name inside the face folder";
            }
            return false;
        }
        return write(words[1], built.fnt, error) && write(words[2], pageBytes, error);
    }

    bool face(const std::string& out, const std::string& name, std::string& error)
    {
        std::string bytes;
        const std::string path = m_build.faceFolder + "/" + name;
        // Faces come from the build's face folder and not from its sources, so readSource can't be
        // used and the name is checked here. The bytes go to the disc unchanged.
        if (!isInsideName(name) || !readHostFile(path, bytes, kMostDiscFileBytes)) {
            error = "can't read the face " + path + " (scripts/setup installs fonts-dejavu-core)";
            return false;
        }
        return write(out, bytes, error);
    }

    bool stockMaterials(std::string& error)
    {
        // The index ties each material to its own path. These files go through write() too, so a
        // "material" step with one of the same paths is refused as a second writer.
        for (int i = 0; i < 5; ++i) {
            if (!write(stockMaterialFilePath(i), buildMaterialFile(stockMaterial(i)), error)) {
                return false;
            }
        }
        return true;
    }

    bool material(const std::vector<std::string>& words, std::string& error)
    {
        SMaterialDesc material;
        if (words[2] != "-") {
            material.diffuse[0] = words[2];
            m_contents.names.push_back(SDiscName{SDiscFileOrigin{m_step, "", words[1]}, 0, "the material's texture",
                                                 true, words[2]});
        }
        if ((words.size() > 3 && !parseInt(words[3], material.blendMode)) ||
            (words.size() > 4 && !parseInt(words[4], material.flags))) {
            error = "a material's blend mode and flags are whole numbers";
            return false;
        }
        // The names are checked before the file is built, so a material that fails leaves nothing
        // written.
        return checkMaterialNames(material, error) && write(words[1], buildMaterialFile(material), error);
    }

    // A model or material in its folder of the disc is loaded by its name there, without the extension
    // ("models/kitchen/pan.smb" is the model "kitchen\pan"), and the game's loader refuses a name longer than it
    // takes: such a file could never be loaded.
    bool loaderTakesOutput(const std::string& folder, const char* kind, const std::string& out, std::string& error)
    {
        // Files outside the folder are not held to the loader's rule. The folder is compared in
        // any case, as the game finds names.
        if (strncasecmp(out.c_str(), folder.c_str(), folder.size()) != 0) {
            return true;
        }
        std::string name = out.substr(folder.size());
        const size_t dot = name.rfind('.');
        // Only a dot in the last part starts an extension: "kitchen/pan.smb" becomes
        // "kitchen/pan", while "v1.2/pan" keeps its dot because a '/' follows it.
        if (dot != std::string::npos && name.find('/', dot) == std::string::npos) {
            name.erase(dot);
        }
        std::replace(name.begin(), name.end(), '/', '\\');
        DynamicString reason;
        // Asks the game's own classes, so the limit is not repeated here. Any kind other than
        // "model" is held to the material's rule, so a new kind needs its own case.
        if (strcmp(kind, "model") == 0 ? CModel::nameFits(name.c_str(), reason)
                                       : CMaterial::nameFits(name.c_str(), reason)) {
            return true;
        }
        error = "the game loads " + out + " as the " + kind + " \"" + name + "\" and refuses that name for its " +
                "length (\"" + static_cast<const char*>(reason) + "\"): shorten the file's name";
        return false;
    }

    // Steps whose source is a readable text of its own; its errors name it and the line.
    bool fromSource(const std::string& step, const std::string& out, const std::string& in, std::string& error)
    {
        std::string path;
        std::string text;
        if (!readSource(in, path, text, error)) {
            return false;
        }
        std::string bytes;
        bool built = false;
        // Source before output, the order that every SDiscFileOrigin here follows.
        const SDiscFileOrigin origin{m_step, in, out};
        if (step == "level") {
            SLevelDesc level;
            std::vector<std::string> warnings;
            // The actors are checked only for a level that parsed, and only with content checks
            // on. The warnings gathered are passed on below even if the check then fails.
            built = parseLevelSource(text, level, error) &&
                    (!m_build.checkContent || checkLevelActors(level, error, &warnings));
            for (const std::string& warning : warnings) {
                if (m_build.warn != nullptr) {
                    m_build.warn(m_where + ": " + in + ", " + warning);
                }
            }
            bytes = built ? buildLevelFile(level) : "";
            // A level that failed is recorded too, but its step then ends the run before the
            // records are read.
            m_contents.levels.push_back(SDiscLevelFile{origin, level});
        } else if (step == "set") {
            SSetDesc set;
            built = parseSetSource(text, set, error);
            bytes = built ? buildSetFile(set) : "";
            noteSetMaterials(origin, text);
        } else if (step == "model") {
            SModelDesc model;
            built = parseModelSource(text, model, error);
            bytes = built ? buildModelFile(model) : "";
        } else if (step == "script") {
            built = script(origin, text, bytes, error);
        } else if (step == "movie") {
            STrfMovie movie;
            std::vector<std::string> textures;
            // The movie's reader gets the folder of its source, on the host and not on the disc,
            // beside the source text.
            const std::string folder = std::filesystem::path(path).parent_path().string();
            std::vector<SSwfFontUse> fonts;
            built = readSwfSource(text, folder, movie, textures, error, &fonts) && buildTrf(movie, bytes, error);
            for (const SSwfFontUse& font : fonts) {
                m_contents.movieFonts.push_back(SDiscName{origin, font.line, "the text field's font", false, font.name});
            }
            // The companion takes the movie's full name with ".data" added, so "menu.trf" gets
            // "menu.trf.data". It is written only for a movie that was built. A failure returns at
            // once, because its message is about an output and should not get the source's name
            // before it.
            if (built && !write(out + ".data", buildCompanion(companionFor(movie, textures)), error)) {
                return false;
            }
        } else if (step == "effect") {
            built = effect(origin, text, bytes, error);
        } else if (step == "physics") {
            built = physics(origin, text, bytes, error);
        } else {
            // Takes the steps "items" and "levels", the only ones runStep sends here without a
            // branch above. One parser fills both lists and the step picks the one to write. A new
            // step added to runStep alone would end up here and be built as level meta data.
            std::vector<SLevelMetaRecordDesc> levels;
            std::vector<SItemDesc> items;
            built = parseDatabaseSource(text, levels, items, error);
            bytes = step == "items" ? buildItemDatabaseFile(items) : buildLevelMetaDataFile(levels);
            if (built && step == "levels") {
                noteLevelRecords(origin, text, levels);
                noteSpriteTextures(origin, levels);
            }
        }
        if (!built) {
            error = in + ", " + error;
            return false;
        }
        return write(out, bytes, error);
    }

    // A source's warnings, each after the step's line and the source's name.
    void warnOf(const SDiscFileOrigin& origin, const std::vector<std::string>& warnings) const
    {
        // Uses m_where, so it gives the right line only while the step that has the warnings is
        // running. Without a warn callback the warnings are dropped.
        for (const std::string& warning : warnings) {
            if (m_build.warn != nullptr) {
                m_build.warn(m_where + ": " + origin.source + ", " + warning);
            }
        }
    }

    // A listing's program: the game loads it by its file's name, and links it to its own exports, the
    // game's and (for a level's program) those of the global program, checked once that is built too.
    bool script(const SDiscFileOrigin& origin, const std::string& text, std::string& bytes, std::string& error)
    {
        STalvoAssembly assembly;
        assembly.listingName = origin.source;
        // The result is kept aside so that the warnings are passed on even when the assembly
        // failed.
        const bool assembled = assembleTalvo(text, assembly, error);
        warnOf(origin, assembly.warnings);
        if (!assembled) {
            return false;
        }
        bytes = assembly.objectFile;
        // Without content checks the listing only has to assemble: its name and links are not
        // looked at, and it is not recorded.
        if (!m_build.checkContent) {
            return true;
        }
        // Takes the program's name from the output: "world/en/Kitchen.x" gives "Kitchen". Without
        // a slash the whole name is used, and without a dot nothing is cut off.
        const size_t slash = origin.out.find_last_of('/');
        const std::string file = origin.out.substr(slash == std::string::npos ? 0 : slash + 1);
        const std::string program = file.substr(0, file.rfind('.'));
        if (strcasecmp(assembly.facts.programName.c_str(), program.c_str()) != 0) {
            error = "the listing's program is \"" + assembly.facts.programName + "\", but the game loads " + origin.out +
                    " as the program \"" + program + "\": name the output after the program";
            return false;
        }
        STalvoLinkContext context;
        // The global program is the parent of all others and may not be built yet, so every other
        // program leaves its links to it for later.
        context.parentLater = strcasecmp(program.c_str(), "global") != 0;
        if (!checkTalvoLinks(assembly.facts, context, error)) {
            return false;
        }
        m_contents.scripts.push_back(SDiscScriptFile{origin, assembly.facts});
        return true;
    }

    // An effect, read back with the game's loader; the textures and materials its renderers draw with
    // are looked for once every step has run, as a food's looks are.
    bool effect(const SDiscFileOrigin& origin, const std::string& text, std::string& bytes, std::string& error)
    {
        std::vector<SEffectLook> looks;
        std::vector<std::string> warnings;
        if (!buildEffectFromSource(text, bytes, error, &looks, &warnings)) {
            return false;
        }
        warnOf(origin, warnings);
        // Each look keeps its source line and whether it is a texture or a material, so a missing
        // one can be reported at the line that names it.
        for (const SEffectLook& look : looks) {
            m_contents.names.push_back(SDiscName{origin, look.line, look.who, look.texture, look.name});
        }
        return true;
    }

    // A physics file, read back with the game's reader and held to what the file alone tells; what
    // its models must hold is checked once they are built.
    bool physics(const SDiscFileOrigin& origin, const std::string& text, std::string& bytes, std::string& error)
    {
        SPhysFileDesc file;
        SDiscPhysicsFile built{origin, "", {}, {}};
        std::vector<std::string> warnings;
        // The parser also fills built.lines, which lets the checks of the finished bytes report a
        // line of the source.
        if (!parsePhysSource(text, file, error, &built.lines)) {
            return false;
        }
        bytes = buildPhysFile(file);
        // Checks the bytes and not the parsed description, so a mistake in the writer shows as
        // well. It runs whether or not content checks are on.
        if (!checkPhysFile(bytes, built.lines, warnings, error)) {
            return false;
        }
        warnOf(origin, warnings);
        // This has to stay a copy: fromSource still writes the caller's bytes to the disc after
        // this returns.
        built.bytes = bytes;
        built.models = file.models;
        m_contents.physics.push_back(built);
        return true;
    }

    // The materials a set's source names, each with its line.
    void noteSetMaterials(const SDiscFileOrigin& origin, const std::string& text)
    {
        // Goes through the text a second time just for the line numbers, counted from 1 as in the
        // parser's input.
        std::istringstream lines(text);
        int number = 0;
        for (std::string line; std::getline(lines, line);) {
            ++number;
            const std::vector<std::string> words = splitWords(line);
            if (words.size() == 2 && words[0] == "material") {
                m_contents.names.push_back(SDiscName{origin, number, "material", false, words[1]});
            }
        }
    }

    // Each record of the level meta data, with the line of its source that starts it.
    void noteLevelRecords(const SDiscFileOrigin& origin, const std::string& text,
                          const std::vector<SLevelMetaRecordDesc>& levels)
    {
        std::istringstream lines(text);
        int number = 0;
        // Index of the record whose "level" line is looked for. It moves on with each one found,
        // so two records of the same name get a line each. The list must be in the order of the
        // source: a record out of order would stop the matching, and those after it would get no
        // entry.
        size_t next = 0;
        for (std::string line; std::getline(lines, line) && next < levels.size();) {
            ++number;
            const std::vector<std::string> words = splitWords(line.substr(0, line.find('#')));
            if (words.size() == 2 && words[0] == "level" && words[1] == levels[next].name) {
                m_contents.levelRecords.push_back(SDiscLevelRecord{origin, levels[next].name, number});
                ++next;
            }
        }
    }

    // The textures a level record's script sprites draw, which the game caches as the level starts and
    // stops on when one is missing: each image's, and for a record with sprites those the sprite element
    // draws itself (its text's backdrop and its petals, and the dimmer of a sprite without an image).
    void noteSpriteTextures(const SDiscFileOrigin& origin, const std::vector<SLevelMetaRecordDesc>& levels)
    {
        for (const SLevelMetaRecordDesc& level : levels) {
            for (const SLevelImageDesc& image : level.images) {
                m_contents.names.push_back(
                    SDiscName{origin, image.line, "image " + image.name + " of level " + level.name, true, image.fileName});
            }
            for (size_t i = 0; i < level.scriptSprites.size(); ++i) {
                const SLevelScriptSpriteDesc& sprite = level.scriptSprites[i];
                const std::string who =
                    "the game's sprite element, which draws sprite " + sprite.name + " of level " + level.name + ",";
                std::vector<const char*> textures;
                // The backdrop and petals serve all sprites of a record, so they are noted once,
                // with the first sprite's line. A record without sprites needs neither.
                if (i == 0) {
                    textures = {cScriptSpriteElement::sk_BackdropTexture, cScriptSpriteElement::sk_PetalTexture};
                }
                // Noted for each sprite without an image, so that every one of them is named at
                // its own line if the texture is missing.
                if (sprite.imageName.empty()) {
                    textures.push_back(cScriptSpriteNonModalScreen::sk_EmptyImageTexture);
                }
                for (const char* texture : textures) {
                    m_contents.names.push_back(SDiscName{origin, sprite.line, who, true, texture});
                }
            }
        }
    }

    // A skinned model and its one-bone skeleton; the model names the skeleton by the file's own name.
    bool food(const std::string& out, const std::string& skeletonOut, const std::string& material, const std::string& in,
              std::string& error)
    {
        std::string path;
        std::string text;
        if (!readSource(in, path, text, error)) {
            return false;
        }
        // The model gets the bare file name with ".skl": "models/food/egg.skl" gives "egg.skl".
        // The extension is put on whatever the output's own was.
        const size_t slash = skeletonOut.rfind('/');
        std::string skeletonName = skeletonOut.substr(slash == std::string::npos ? 0 : slash + 1);
        const size_t dot = skeletonName.rfind('.');
        skeletonName = skeletonName.substr(0, dot) + ".skl";
        SBfmDesc model;
        SSkeletonDesc skeleton;
        m_contents.names.push_back(SDiscName{SDiscFileOrigin{m_step, "", out}, 0, "the food's material", false, material});
        if (!parseFoodSource(text, skeletonName, material, model, skeleton, error)) {
            error = in + ", " + error;
            return false;
        }
        return write(out, buildBfmFile(model), error) && write(skeletonOut, buildSkeletonFile(skeleton), error);
    }

    // A program's dialogue database and the sound bank of its lines (a "sounds" step: the bank alone, out
    // empty), each read back with the game's and the sound kit's readers.
    bool dialogue(const std::string& out, const std::string& bank, const std::string& in, std::string& error)
    {
        // Both places are checked before anything is read. The write at the end also relies on
        // this, as it cuts four characters off the bank's name without looking.
        if ((!out.empty() && !dialogueDatabasePlace(out, error)) || !soundBankPlace(bank, error)) {
            return false;
        }
        std::string path;
        std::string text;
        if (!readSource(in, path, text, error)) {
            return false;
        }
        SDialogueSource source;
        std::string why;
        if (!parseDialogueSource(text, source, why)) {
            error = in + ", " + why;
            return false;
        }
        // Without an output there is no database to hold the text of the lines, so a source with
        // any line is refused, at the first one.
        if (out.empty() && !source.lines.empty()) {
            error = in + ", line " + std::to_string(source.lines[0].line) + ": a \"sounds\" step writes a bank alone, "
                    "and a line of dialogue needs its text on the disc too: build it with a \"dialogue\" step";
            return false;
        }
        for (const std::string& warning : source.warnings) {
            if (m_build.warn != nullptr) {
                m_build.warn(m_where + ": " + in + ", " + warning);
            }
        }
        const std::string database = buildDialogueDatabaseFile(source.lines);
        const std::string events = buildSoundBankFile(source.events);
        const std::string lengths = buildSoundLengthFile(source.events);
        // All that will be written is checked before the first write. A "sounds" step skips the
        // database's check, as it does not write one.
        if ((!out.empty() && !checkDialogueDatabase(database, source.lines, why)) ||
            !checkSoundBankFiles(events, lengths, source.events, why)) {
            error = in + ", " + why;
            return false;
        }
        const SDiscFileOrigin origin{m_step, in, out.empty() ? bank : out};
        // Recorded for both kinds of step, so that warnOfBanksNoneLoads sees each bank; the
        // database is recorded only when there is one.
        m_contents.banks.push_back(SDiscFileOrigin{m_step, in, bank});
        if (!out.empty()) {
            m_contents.dialogues.push_back(SDiscDialogue{origin, bank, source.lines});
        }
        // The length table stands beside its bank: "sound/Wii/Kitchen.bnk" gives
        // "sound/Wii/Kitchen.wwl". soundBankPlace has made sure that the last four characters are
        // the extension.
        return (out.empty() || write(out, database, error)) && write(bank, events, error) &&
               write(bank.substr(0, bank.size() - 4) + ".wwl", lengths, error);
    }

    // A bank the game loads only when a script asks for it: one no listing names plays nothing.
    void warnOfBanksNoneLoads() const
    {
        // Brings a path and a script's argument to one form: "sound/Wii/Kitchen.bnk" and "kitchen"
        // both give "kitchen". With no slash, npos + 1 is 0 and the whole name stays. As the
        // folder is dropped, a bank in a language's folder is matched by the same name.
        const auto nameOf = [](const std::string& path) {
            const std::string file = path.substr(path.find_last_of("/\\") + 1);
            return lowerCase(file.substr(0, file.rfind('.')));
        };
        for (const SDiscFileOrigin& bank : m_contents.banks) {
            const std::string name = nameOf(bank.out);
            // These three count as loaded without any script, because the game loads them with
            // each level.
            bool loaded = name == "init" || name == "player" || name == "global";
            for (const SDiscScriptFile& script : m_contents.scripts) {
                for (const STalvoStringArgument& argument : script.facts.stringArguments) {
                    const std::string function = talvoFunctionName(argument.function);
                    // Only argument 0 of the two loading functions counts. One match in one
                    // listing is enough, and later arguments can't undo it.
                    loaded = loaded || ((function == "LoadSoundBank" || function == "LoadSoundBankAsync") &&
                                        argument.argument == 0 && nameOf(argument.text) == name);
                }
            }
            if (!loaded && m_build.warn != nullptr) {
                // The line comes from the bank's own record: m_where still names the last line of
                // the step file by now.
                m_build.warn("disc.txt, line " + std::to_string(bank.step) + ": " + bank.source + ", the bank " + bank.out +
                             " is loaded by no listing's LoadSoundBank or LoadSoundBankAsync, and is none of the banks "
                             "the game loads with every level (Init, Player and Global): its sounds would not play");
            }
        }
    }

    // The game reads a program's dialogue from "world\<language code>\<program>.ddb".
    static bool dialogueDatabasePlace(const std::string& out, std::string& error)
    {
        const std::vector<std::string> parts = splitAt(out, '/');
        std::string codes;
        bool known = false;
        for (int language = 0; strcmp(getLanguageCode(language), "??") != 0; ++language) {
            codes += std::string(language == 0 ? "" : ", ") + getLanguageCode(language);
            known = known || (parts.size() == 3 && strcasecmp(parts[1].c_str(), getLanguageCode(language)) == 0);
        }
        // known is true only for a name of three parts, so it must come first: it makes the reads
        // of parts[0] and parts[2] valid. More than 4 characters means that something stands
        // before ".ddb".
        if (known && strcasecmp(parts[0].c_str(), "world") == 0 && parts[2].size() > 4 &&
            strcasecmp(parts[2].c_str() + parts[2].size() - 4, ".ddb") == 0) {
            return true;
        }
        error = "the game reads a program's dialogue database from world/LANGUAGE/PROGRAM.ddb (LANGUAGE one of " + codes +
                "; English is en), not from " + out;
        return false;
    }

    // The game loads a sound bank from "sound\Wii" or its language's folder there, and keeps its name in a
    // field of 127 characters.
    static bool soundBankPlace(const std::string& bank, std::string& error)
    {
        const std::vector<std::string> parts = splitAt(bank, '/');
        std::string folders;
        // Three parts need no language folder, so they start as known; with four, the third must
        // be one of the language folders. Any other number of parts stays unknown.
        bool known = parts.size() == 3;
        for (const int language : {0, 1, 2, 3, 4}) {
            std::string folder;
            // The folder's name is cut down to bytes one character at a time, which keeps it whole
            // as long as it is plain ASCII.
            for (const char16_t* c = getLanguageSpecificSoundDirectory(language); *c != 0; ++c) {
                folder += static_cast<char>(*c);
            }
            folders += (language == 0 ? "" : ", ") + folder;
            known = known || (parts.size() == 4 && strcasecmp(parts[2].c_str(), folder.c_str()) == 0);
        }
        const std::string& file = parts.back();
        // An unknown shape ends the test at once, so parts[0] and parts[1] are read only when
        // there are three or four parts. The size is tested before the file's last four characters
        // are.
        if (!known || strcasecmp(parts[0].c_str(), "sound") != 0 || strcasecmp(parts[1].c_str(), "Wii") != 0 ||
            file.size() <= 4 || strcasecmp(file.c_str() + file.size() - 4, ".bnk") != 0) {
            error = "the game loads a sound bank from sound/Wii/NAME.bnk, or from sound/Wii/LANGUAGE/NAME.bnk for a "
                    "language's own (LANGUAGE one of " + folders + "), not from " + bank;
            return false;
        }
        // The buffer also holds the ending zero, so a name of kNameBufferSize characters is one
        // too long. The extension counts, the folders do not.
        if (file.size() >= static_cast<size_t>(CSoundEngine::kNameBufferSize)) {
            error = "the bank's name " + file + " has " + std::to_string(file.size()) + " characters, and the game's "
                    "sound front end keeps at most " + std::to_string(CSoundEngine::kNameBufferSize - 1) + ": shorten it";
            return false;
        }
        return true;
    }

    // A file of the disc and the step that wrote it.
    struct SWrittenFile {
        // The step's line in the step file, and the name as that step spelled it, for the message
        // to a second writer.
        int step;
        std::string name;
    };

    // A reference, so the build passed to the constructor has to outlive the builder.
    const SDiscBuild& m_build;
    // The folders and files written so far, by their names in lower case: the folders with the spelling
    // their first step gave them.
    std::map<std::string, std::string> m_folders;
    // Filled by output() before a file is written. An entry for a write that then fails does no
    // harm, as the failure ends the run.
    std::map<std::string, SWrittenFile> m_files;
    // The step being run, as a message names it, and its line.
    std::string m_where;
    // Counted from 1 once run() starts; it goes into the records, so a later check can still name
    // the line.
    int m_step = 0;
    // What the steps leave for the checks at the end of run(). Nothing reads it before the last
    // step is done.
    SDiscContents m_contents;
};

}  // namespace

bool buildDisc(const SDiscBuild& build, std::string& error)
{
    std::string steps;
    const std::string stepPath = build.sourceFolder + "/" + kStepFile;
    // The steps are read before any folder is touched, so a missing step file changes nothing on
    // the host.
    if (!readHostFile(stepPath, steps, kMostWholeFileBytes)) {
        error = hostFailure("can't read", stepPath);
        return false;
    }
    std::string discFolder = build.discFolder;
    // With "out/disc/" the path library would give an empty file name and "out/disc" as the
    // parent, and staging would be made inside the disc folder. A lone "/" is kept.
    while (discFolder.size() > 1 && discFolder.back() == '/') {
        discFolder.pop_back();
    }
    std::string staging;
    // The disc folder is checked first, so a refusal leaves no staging folder behind.
    if (!mayReplace(discFolder, error) || !makeStagingFolder(discFolder, staging, error)) {
        return false;
    }
    SDiscBuild inStaging = build;
    // Only the output folder differs from the caller's build. The builder keeps a reference to
    // this copy, which must therefore be declared before it and live as long.
    inStaging.discFolder = staging;
    CDiscBuilder builder(inStaging);
    if (!builder.run(steps, error)) {
        std::error_code ignored;
        // A failed run never reaches swapIn, so the earlier disc stays as it was and only the
        // half-built folder goes.
        fs::remove_all(staging, ignored);
        // The files a step names are the disc's, wherever they were being built.
        for (size_t at = error.find(staging); at != std::string::npos; at = error.find(staging, at)) {
            error.replace(at, staging.size(), discFolder);
            // The search goes on behind the name just put in, so replaced text is not looked at
            // again.
            at += discFolder.size();
        }
        return false;
    }
    // Reached only after a run without errors, so a half-built disc is not put in place.
    return swapIn(staging, discFolder, error);
}
