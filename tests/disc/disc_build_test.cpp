// Building a disc folder from readable sources: the sample disc, and sources that are refused with
// their file and line.
#include "effects/vortexa_effect.h"
#include "effects/vortexa_particle_system.h"
#include "entity/physics_file.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "platform/sound/sound_front_end.h"
#include "platform/sound/dialog_database.h"
#include "kits/sound/sound_kit_host.h"
#include "kits/sound/ak_sound_engine.h"
#include "sdk/dvd/dvd.h"
#include "sdk/dvd/dvd_host.h"
#include "render/display_list.h"
#include "render/model.h"
#include "render/model_cache.h"
#include "tests/render/render_fixture.h"
#include "tests/support/disc_folder.h"
#include "tests/support/run_program.h"
#include "tests/support/sets/set_loading.h"
#include "tools/lib/disc/disc_builder.h"
#include "tools/lib/font/fnt_writer.h"
#include "tools/lib/set/set_source.h"
#include "world/portal_set.h"
#include "world/room.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The steps of disc.txt in source, built into disc with the installed DejaVu faces.
SDiscBuild discBuild(const std::string& source, const std::string& disc)
{
    SDiscBuild build;
    build.sourceFolder = source;
    build.discFolder = disc;
    build.faceFolder = SIZZLEBROOK_FACE_FOLDER;
    return build;
}

// A picture of width x height pixels, each 0xAABBGGRR.
void writePng(const std::string& path, int width, int height, const std::vector<u32>& pixels)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr), 0) << image.message;
}

class DiscBuildTest : public testing::Test {
protected:
    // Builds the steps (and the sources written before) from folder.disc() into folder.root/built.
    bool build(const std::string& steps, std::string& error)
    {
        folder.write("disc.txt", steps);
        return buildDisc(options(folder.disc()), error);
    }

    SDiscBuild options(const std::string& source) const { return discBuild(source, built()); }

    std::string built() const { return folder.root + "/built"; }

    // The sample disc's sources with lines added to the end of some of their files (a file not there is
    // made), built with the content checks: whether it built, and the error when not.
    bool buildSampleWith(const std::vector<std::pair<std::string, std::string>>& added, std::string& error)
    {
        std::vector<SEdit> edits;
        for (const auto& lines : added) {
            edits.push_back(SEdit{lines.first, "", lines.second});
        }
        return buildSampleEdited(edits, error);
    }

    // A change of a source of the sample: its first "was" becomes "becomes" (an empty "was": "becomes" is
    // added to the file's end).
    struct SEdit {
        std::string file;
        std::string was;
        std::string becomes;
    };

    // The sample disc's sources with the edits made, built with the content checks: whether it built, and
    // the error when not.
    bool buildSampleEdited(const std::vector<SEdit>& edits, std::string& error)
    {
        const std::string source = folder.root + "/source";
        fs::remove_all(source);
        fs::copy(SIZZLEBROOK_SOURCE_DISC, source, fs::copy_options::recursive);
        for (const SEdit& edit : edits) {
            if (edit.was.empty()) {
                std::ofstream(source + "/" + edit.file, std::ios::app) << edit.becomes;
                continue;
            }
            std::string text = TempDiscFolder::readFile(source + "/" + edit.file);
            const size_t at = text.find(edit.was);
            EXPECT_NE(at, std::string::npos) << edit.was;
            text.replace(at != std::string::npos ? at : text.size(), edit.was.size(), edit.becomes);
            TempDiscFolder::writeFile(source + "/" + edit.file, text);
        }
        SDiscBuild checked = options(source);
        checked.checkContent = true;
        checked.warn = [](const std::string& warning) { sampleWarnings().push_back(warning); };
        sampleWarnings().clear();
        error.clear();
        return buildDisc(checked, error);
    }

    // What the last buildSampleWith warned of.
    static std::vector<std::string>& sampleWarnings()
    {
        static std::vector<std::string> warnings;
        return warnings;
    }

    // Lines of an actor added to the sample's front-end level, with steps added to its disc.txt.
    struct SActorCase {
        const char* actor;
        const char* steps;
        const char* message;  // empty: the disc builds; else what its refusal says
    };
    template <size_t N>
    void expectActorCases(const SActorCase (&cases)[N])
    {
        for (const SActorCase& test : cases) {
            std::string error;
            EXPECT_EQ(buildSampleWith({{"world/MainMenuAlpha.lvl.txt", test.actor}, {"disc.txt", test.steps}}, error),
                      test.message[0] == '\0')
                << test.actor;
            EXPECT_NE(error.find(test.message), std::string::npos) << error;
        }
    }

    void writePicture(const std::string& name, int width, int height, u32 abgr)
    {
        writePng(folder.disc() + "/" + name, width, height, std::vector<u32>(static_cast<size_t>(width * height), abgr));
    }

    TempDiscFolder folder;
};

TEST_F(DiscBuildTest, TheSampleDiscBuildsWithEveryFileItsStepsName)
{
    std::string error;
    ASSERT_TRUE(buildDisc(options(SIZZLEBROOK_SOURCE_DISC), error)) << error;
    for (const char* name : {"staging.yes", "art/white.tex", "art/_swatch_gray_000.tex", "art/lights/default_spot.tex",
                             "materials/stock/white_diffuse.mtb", "materials/placeholder.mtb",
                             "materials/creeping_glow.mtb", "materials/loading_bar.mtb",
                             "art/ui/loadingscreen/loading_bar.tex", "data/ui/font_QM_small.fnt",
                             "art/ui/font_QM_small.tex", "art/swf/arial.ttf", "art/swf/majestos_pro_wide_black.ttf",
                             "art/ui/loadingscreen/mainmenualpha.tex", "data/ItemDefinitions/ItemDatabase.xdb",
                             "data/LevelMetaData/LevelMetaData.mxb", "data/pointValues.txt", "sets/Kitchen.bst",
                             "world/MainMenuAlpha.lvl",
                             "world/MainMenuAlpha.talvo", "world/global.talvo", "fx/pan_steam.vxb",
                             "art/swf/MainMenu.trf", "art/swf/MainMenu.trf.data",
                             "world/KitchenChallenge.lvl", "world/KitchenChallenge.talvo", "models/knife.smb",
                             "models/cutting_board.smb", "models/carrot.smb", "models/pan.smb", "models/stove.smb",
                             "art/swf/Main_HUD.trf", "art/swf/Main_HUD.trf.data", "art/swf/Results.trf",
                             "art/swf/Results.trf.data"}) {
        EXPECT_TRUE(fs::is_regular_file(built() + "/" + name)) << name;
    }
    // Only what the steps make is on the disc: no sources.
    EXPECT_FALSE(fs::exists(built() + "/disc.txt"));
    EXPECT_FALSE(fs::exists(built() + "/world/MainMenuAlpha.tasm"));
    EXPECT_EQ(TempDiscFolder::readFile(built() + "/world/MainMenuAlpha.lvl").substr(0, 13), "version = 19\n");
}

TEST_F(DiscBuildTest, TheKitchenSetLoadsAsOneRoomOfSixBoxesInItsThreeMaterials)
{
    std::string error;
    ASSERT_TRUE(buildDisc(options(SIZZLEBROOK_SOURCE_DISC), error)) << error;
    // The set's materials are read from the built disc by name.
    sdk::dvd::setDiscRoot(built().c_str());
    const std::string bytes = TempDiscFolder::readFile(built() + "/sets/Kitchen.bst");
    CPortalSet set;
    DynamicString message;
    ASSERT_TRUE(loadSetBytes(set, bytes, message)) << static_cast<const char*>(message);
    EXPECT_EQ(set.materialCount, 3);
    ASSERT_EQ(set.roomCount, 1);
    EXPECT_EQ(set.getRoom(0)->renderPartCount, 6);
    set.unload();
}

TEST_F(DiscBuildTest, TheSampleEffectLoadsWithItsModules)
{
    std::string error;
    ASSERT_TRUE(buildDisc(options(SIZZLEBROOK_SOURCE_DISC), error)) << error;
    const std::string bytes = TempDiscFolder::readFile(built() + "/fx/pan_steam.vxb");
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    CEffect effect;
    DynamicString message;
    ASSERT_TRUE(effect.loadBinary(in, message)) << static_cast<const char*>(message);
    EXPECT_EQ(effect.getModuleCount(), 12);
}

TEST_F(DiscBuildTest, TheSampleCrateLoadsWithItsLidAsAChunkDefinition)
{
    std::string error;
    ASSERT_TRUE(buildDisc(options(SIZZLEBROOK_SOURCE_DISC), error)) << error;
    const std::string bytes = TempDiscFolder::readFile(built() + "/physics/crate.phys2b");
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    CPhysicsFile file;
    DynamicString message;
    ASSERT_TRUE(file.loadBinary(in, message)) << static_cast<const char*>(message);
    // Its model, as built, read by the game's model reader.
    ASSERT_EQ(file.models.n(), 1);
    EXPECT_STREQ(file.models[0].name, "crate");
    const std::string modelBytes = TempDiscFolder::readFile(built() + "/models/crate.smb");
    CInStreamMemory modelIn(modelBytes.data(), static_cast<int>(modelBytes.size()));
    CModel model;
    ASSERT_TRUE(model.loadHeader(modelIn, message)) << static_cast<const char*>(message);
    file.models[0].model = &model;
    ASSERT_TRUE(file.checkIndices(message)) << static_cast<const char*>(message);
    file.computeBoundingBoxes();
    file.models[0].model = nullptr;
    ASSERT_EQ(file.definitions.n(), 2);
    const CPhysicsObjectDefinition& crate = file.definitions[0];
    EXPECT_STREQ(crate.name, "crate");
    EXPECT_EQ(crate.components[0].chunkDefinition, &file.definitions[1]);
    EXPECT_EQ(crate.components[1].anchor, 1);
    EXPECT_FLOAT_EQ(crate.mass.mass, 24.0f);
    EXPECT_FLOAT_EQ(crate.bounds.max.y, 1.5f);
    EXPECT_EQ(crate.renderParts.n(), 2);
    // The plank is made where the lid lay.
    EXPECT_FLOAT_EQ(file.definitions[1].bounds.min.y, 1.25f);
    EXPECT_FLOAT_EQ(file.properties[1].gibChance, 0.5f);
}

TEST_F(DiscBuildTest, ARebuildReplacesAnEarlierDiscButNeverEmptiesAnotherFolder)
{
    folder.write("staging.yes", "loose\n");
    std::string error;
    ASSERT_TRUE(build("copy staging.yes staging.yes\n", error)) << error;
    TempDiscFolder::writeFile(built() + "/stale.txt", "old");
    ASSERT_TRUE(build("copy staging.yes staging.yes\n", error)) << error;
    EXPECT_FALSE(fs::exists(built() + "/stale.txt"));

    fs::remove(built() + "/staging.yes");
    TempDiscFolder::writeFile(built() + "/stale.txt", "someone else's");
    EXPECT_FALSE(build("copy staging.yes staging.yes\n", error));
    EXPECT_NE(error.find("holds files but no disc"), std::string::npos) << error;
    EXPECT_TRUE(fs::exists(built() + "/stale.txt"));
}

// The new disc is built beside the old one and swapped in whole: a step that fails leaves the earlier
// disc as it was, and nothing of the unfinished one.
TEST_F(DiscBuildTest, AFailedRebuildLeavesTheEarlierDiscWhole)
{
    folder.write("staging.yes", "loose\n");
    folder.write("a.txt", "first");
    std::string error;
    ASSERT_TRUE(build("copy staging.yes staging.yes\ncopy a.txt a.txt\n", error)) << error;
    folder.write("a.txt", "second");
    EXPECT_FALSE(build("copy staging.yes staging.yes\ncopy a.txt a.txt\ncopy b.txt missing.txt\n", error));
    EXPECT_EQ(error.rfind("disc.txt, line 3: can't read " + folder.disc() + "/missing.txt: No such file", 0), 0u)
        << error;
    EXPECT_EQ(TempDiscFolder::readFile(built() + "/a.txt"), "first");
    EXPECT_FALSE(fs::exists(built() + "/b.txt"));
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(folder.root)) {
        beside.push_back(entry.path().filename().string());
    }
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{"built", "disc", "out"}));

    ASSERT_TRUE(build("copy staging.yes staging.yes\ncopy a.txt a.txt\n", error)) << error;
    EXPECT_EQ(TempDiscFolder::readFile(built() + "/a.txt"), "second");
}

TEST_F(DiscBuildTest, PicturesBecomeTexturesOfTheirSizeAndTransparency)
{
    writePicture("opaque.png", 16, 8, 0xFF336699u);
    writePicture("clear.png", 8, 8, 0x80FFFFFFu);
    std::string error;
    ASSERT_TRUE(build("texture a.tex opaque.png 17 1\ntexture b.tex clear.png\n", error)) << error;
    // After the version and the empty dependency list (24 bytes): type, width, height, transparency, mips.
    const std::string a = TempDiscFolder::readFile(built() + "/a.tex");
    const std::string b = TempDiscFolder::readFile(built() + "/b.tex");
    ASSERT_GT(a.size(), 44u);
    ASSERT_GT(b.size(), 44u);
    const auto word = [](const std::string& bytes, size_t offset) {
        return static_cast<s32>(static_cast<u8>(bytes[offset]) | static_cast<u8>(bytes[offset + 1]) << 8 |
                                static_cast<u8>(bytes[offset + 2]) << 16 | static_cast<u8>(bytes[offset + 3]) << 24);
    };
    EXPECT_EQ(word(a, 24), 17);
    EXPECT_EQ(word(a, 28), 16);
    EXPECT_EQ(word(a, 32), 8);
    EXPECT_EQ(word(a, 36), 0);
    EXPECT_EQ(word(a, 40), 1);
    EXPECT_EQ(word(b, 36), 2);
}

// The game's disc finds a name in any case but looks in one folder of that name: a folder named by
// steps in two cases is one folder, and two steps never write one file.
TEST_F(DiscBuildTest, AFolderNamedInTwoCasesIsOneFolderAndEachFileHasOneStep)
{
    folder.write("staging.yes", "");
    folder.write("a.txt", "first");
    folder.write("b.txt", "second");
    std::string error;
    ASSERT_TRUE(build("copy staging.yes staging.yes\ncopy art/kitchen/a.txt a.txt\ncopy ART/Kitchen/b.txt b.txt\n",
                      error))
        << error;
    EXPECT_FALSE(fs::exists(built() + "/ART"));
    EXPECT_EQ(TempDiscFolder::readFile(built() + "/art/kitchen/b.txt"), "second");
    sdk::dvd::setDiscRoot(built().c_str());
    EXPECT_GE(DVDConvertPathToEntrynum("art/kitchen/b.txt"), 1) << "the spelling the game gives finds it";
    sdk::dvd::setDiscRoot(folder.disc().c_str());

    EXPECT_FALSE(build("copy staging.yes staging.yes\ncopy a.txt a.txt\ncopy b.txt b.txt\ncopy A.TXT b.txt\n", error));
    EXPECT_EQ(error, "disc.txt, line 4: 'A.TXT' is written by line 2 already (as 'a.txt'): the game finds names in any "
                     "case, so it would read one file for both; give each file of the disc one step and one name");
    EXPECT_FALSE(build("copy staging.yes staging.yes\ncopy a.txt a.txt\ncopy a.txt b.txt\n", error));
    EXPECT_EQ(error.rfind("disc.txt, line 3: 'a.txt' is written by line 2 already", 0), 0u) << error;
}

// The coverage FreeType draws of each character of a face at a size, by code.
std::vector<u64> faceCoverage(const std::string& path, int pixels)
{
    std::vector<u64> coverage(128, 0);
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, path.c_str(), 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)) != 0) {
        ADD_FAILURE() << "cannot read " << path;
    }
    for (int c = 32; face != nullptr && c < 127; ++c) {
        if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER) != 0) {
            continue;
        }
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            for (unsigned column = 0; column < bitmap.width; ++column) {
                coverage[static_cast<size_t>(c)] += bitmap.buffer[row * static_cast<unsigned>(bitmap.pitch) + column];
            }
        }
    }
    if (face != nullptr) {
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return coverage;
}

// A font's cells hold every pixel of their glyphs: the tails of '_', '|' and 'g' below the line and the
// strokes of 'K' and 'k' past their advance (the disc's own font lost them; at 12 pixels '_' had none).
TEST_F(DiscBuildTest, EveryPixelOfAGlyphLandsInItsCell)
{
    const std::pair<const char*, int> faces[] = {{"DejaVuSans.ttf", 12}, {"DejaVuSans-Bold.ttf", 20}};
    for (const auto& [name, pixels] : faces) {
        const std::string path = std::string(SIZZLEBROOK_FACE_FOLDER) + "/" + name;
        SFntBuild built;
        std::string error;
        ASSERT_TRUE(buildBitmapFont(path.c_str(), pixels, 256, built, error)) << error;
        const std::vector<u64> drawn = faceCoverage(path, pixels);
        std::istringstream lines(built.fnt);
        int glyphs = 0;
        for (std::string line; std::getline(lines, line);) {
            unsigned code = 0;
            int x = 0;
            int y = 0;
            int width = 0;
            int height = 0;
            int offset = 0;
            if (sscanf(line.c_str(), "%x,0,0,0, 0, %d,%d, %d,%d, %d", &code, &x, &y, &width, &height, &offset) != 6) {
                continue;
            }
            u64 inCell = 0;
            for (int row = y; row < y + height; ++row) {
                for (int column = x; column < x + width; ++column) {
                    inCell += built.page.texels[static_cast<size_t>(row * 256 + column)] >> 24;
                }
            }
            EXPECT_EQ(inCell, drawn[code]) << name << " " << pixels << " '" << static_cast<char>(code) << "'";
            ++glyphs;
        }
        EXPECT_EQ(glyphs, 95) << name;
    }
}

TEST_F(DiscBuildTest, BadSourcesAreRefusedWithTheirFileAndLine)
{
    folder.write("not.png", "plain text");
    writePicture("tiny.png", 2, 2, 0xFFFFFFFFu);
    writePicture("floor.png", 100, 64, 0xFFFFFFFFu);
    writePicture("wide.png", 2048, 1, 0xFFFFFFFFu);
    folder.write("bad.lvl.txt", "version 19\nwobble\n");
    folder.write("bad.tasm", ".program p\n frobnicate _\n");
    folder.write("bad.items.txt", "item one\n  colour blue\n");
    folder.write("bad.fx.txt", "module 1\nparticles many\n");
    folder.write("bad.phys.txt", "definition d\n  wobble 3\n");
    folder.write("early.phys.txt", "definition crate\n  component 0 - 0 1 0 0 1 0\n  component 0 plank 0 1 0 0 1 0\n"
                                   "definition Plank\n");
    folder.write("nowhere.phys.txt", "definition plank\ndefinition crate\n  component 0 board 0 1 0 0 1 0\n");
    folder.write("bad.set.txt", "room Hall\n  box floor 0 0 0 0 1 1 1 0xFFFF\n");
    folder.write("early.set.txt", "material m\nbox floor 0 0 0 0 1 1 1 0xFFFF\n");
    folder.write("empty.set.txt", "material m\nroom Hall\n");
    folder.write("dark.set.txt", "light 0 4 0 -1 1 1 1\n");
    folder.write("far.set.txt", "material m\nroom Hall\n  box floor 0 0 0 0 300 1 1 0xFFFF\n");
    folder.write("nan.set.txt", "material m\nroom Hall\n  box floor 0 nan 0 0 1 1 1 0xFFFF\n");
    folder.write("flat.model.txt", "# a sheet\nbox sheet 0xFFFF 0 0 0 1 0 1\n");
    folder.write("bad.movie.txt", "movie width=640\nshape id=2 fill=FF0000\n");
    folder.write("fine.set.txt", "material m\nroom Hall\ntile 0.5\n  box floor 0 0 0 0 20 1 1 0xFFFF\n");
    folder.write("jar.set.txt", "material m\nroom Hall\n  box jar 0 0 0 0 1 1 1 0xFFFF\nbreaker Jar 20\n  piece pot\n");
    // Names longer than the fields that keep them, which a cut name would make another's.
    folder.write("room.set.txt", "material m\nroom " + std::string(64, 'r') + "\n");
    folder.write("part.set.txt", "material m\nroom Hall\n  box " + std::string(32, 'p') + " 0 0 0 0 1 1 1 0xFFFF\n");
    folder.write("part.model.txt", "box " + std::string(48, 'p') + " 0xFFFF 0 0 0 1 1 1\n");
    folder.write("fits.model.txt", "box " + std::string(47, 'p') + " 0xFFFF 0 0 0 1 1 1\n");
    // A food is one packet, which the game skins up to 8,192 vertices: 113 boxes of 72 fit, 114 do not.
    std::string boxes;
    for (int i = 0; i < 114; ++i) {
        boxes += "box b" + std::to_string(i) + " 0xFFFF 0 0 " + std::to_string(i % 200) + " 1 1 " +
                 std::to_string(i % 200 + 1) + "\n";
    }
    folder.write("big.food.txt", boxes);
    folder.write("fits.food.txt", boxes.substr(0, boxes.rfind("box b113")));
    struct Case {
        std::string steps;
        std::string message;
    };
    const Case cases[] = {
        {"# a comment\n\npaint a.tex b.png\n", "disc.txt, line 3: not a step: 'paint' with 2 words"},
        {"copy a.txt\n", "disc.txt, line 1: not a step: 'copy' with 1 words"},
        {"copy a.txt missing.txt\n", "disc.txt, line 1: can't read "},
        {"copy ../out.txt not.png\n", "disc.txt, line 1: '../out.txt' is not a name inside the disc"},
        {"copy a.txt /etc/hostname\n", "disc.txt, line 1: '/etc/hostname' is not a name inside the source folder"},
        {"texture a.tex not.png\n", "disc.txt, line 1: "},
        {"texture a.tex tiny.png seventeen\n", "disc.txt, line 1: a texture's type and mip count are whole numbers"},
        {"texture a.tex tiny.png 17 2\n", "disc.txt, line 1: "},
        {"texture a.tex tiny.png 99\n", "disc.txt, line 1: "},
        {"font a.fnt a.tex DejaVuSans.ttf big 256\n", "disc.txt, line 1: a font's pixel size and page size"},
        {"font a.fnt a.tex NoSuchFace.ttf 20 256\n", "disc.txt, line 1: cannot read the face "},
        // A page the renderer would not take.
        {"font a.fnt a.tex DejaVuSans.ttf 20 200\n",
         "disc.txt, line 1: a font's page size is a power of two from 8 to 1024, the sides the renderer takes, not 200"},
        {"font a.fnt a.tex DejaVuSans.ttf 20 2048\n", "disc.txt, line 1: a font's page size is a power of two"},
        {"face a.ttf ../../etc/passwd\n", "disc.txt, line 1: can't read the face "},
        {"material a.mtb white x\n", "disc.txt, line 1: a material's blend mode and flags are whole numbers"},
        {"level a.lvl bad.lvl.txt\n", "disc.txt, line 1: bad.lvl.txt, line 2: "},
        {"script a.talvo bad.tasm\n", "disc.txt, line 1: bad.tasm, line 2: "},
        {"items a.xdb bad.items.txt\n", "disc.txt, line 1: bad.items.txt, line 2: "},
        {"effect a.vxb bad.fx.txt\n", "disc.txt, line 1: bad.fx.txt, line 2: not a whole number: many"},
        {"movie a.trf bad.movie.txt\n", "disc.txt, line 1: bad.movie.txt, line 2: a shape needs rect=X0,Y0,X1,Y1"},
        {"physics a.phys2b bad.phys.txt\n",
         "disc.txt, line 1: bad.phys.txt, line 2: not an item of a physics file:   wobble 3"},
        // The game reads the definitions in order and stopped on a chunk it had not read ("Can't find object def").
        {"physics a.phys2b early.phys.txt\n",
         "disc.txt, line 1: early.phys.txt, line 3: the chunk \"plank\" of crate's component is defined on line 4, "
         "after crate: the game reads the definitions in order and would not find it (it would stop when the object "
         "loads): define the chunk first"},
        {"physics a.phys2b nowhere.phys.txt\n",
         "disc.txt, line 1: nowhere.phys.txt, line 3: the chunk \"board\" of crate's component is no definition of "
         "this file, and the game would stop when the object loads: define it, or correct the name"},
        {"model a.smb flat.model.txt\n", "disc.txt, line 1: flat.model.txt, line 2: a box with no volume"},
        {"set a.bst bad.set.txt\n", "disc.txt, line 1: bad.set.txt, line 2: no material number 0"},
        {"set a.bst early.set.txt\n", "disc.txt, line 1: early.set.txt, line 2: a box before the first room"},
        {"set a.bst empty.set.txt\n", "disc.txt, line 1: empty.set.txt, room Hall has no boxes"},
        {"set a.bst dark.set.txt\n", "disc.txt, line 1: dark.set.txt, line 1: can't read"},
        {"set a.bst nan.set.txt\n", "disc.txt, line 1: nan.set.txt, line 3: can't read \"  box floor 0 nan"},
        {"set a.bst far.set.txt\n", "disc.txt, line 1: far.set.txt, line 3: a box reaches beyond 255 feet"},
        {"set a.bst fine.set.txt\n", "disc.txt, line 1: fine.set.txt, line 4: a box side holds more than 31 texture repeats"},
        {"set a.bst jar.set.txt\n", "disc.txt, line 1: jar.set.txt, line 5: breaker Jar: no box of the set is named pot"},
        {"material a.mtb " + std::string(64, 't') + "\n",
         "disc.txt, line 1: the texture \"" + std::string(64, 't') + "\" has 64 characters, and the file keeps at most "
         "63 of it: shorten it"},
        {"set a.bst room.set.txt\n", "disc.txt, line 1: room.set.txt, line 2: the room's name \"" + std::string(64, 'r') +
                                      "\" has 64 characters, and the file keeps at most 63 of it"},
        {"set a.bst part.set.txt\n", "disc.txt, line 1: part.set.txt, line 3: the box's name \"" + std::string(32, 'p') +
                                      "\" has 32 characters, and the file keeps at most 31 of it"},
        {"food a.bfm a.skb m big.food.txt\n",
         "disc.txt, line 1: big.food.txt, a food of 114 boxes has 8208 vertices, and the game skins a packet of at "
         "most 8192 (113 boxes): it would draw, heat and cook none of it: make it of fewer boxes"},
        {"model a.smb part.model.txt\n", "disc.txt, line 1: part.model.txt, line 1: the part's name \"" +
                                          std::string(48, 'p') + "\" has 48 characters, and the file keeps at most 47"},
    };
    for (const Case& test : cases) {
        std::string error;
        EXPECT_FALSE(build(test.steps, error)) << test.steps;
        EXPECT_EQ(error.substr(0, test.message.size()), test.message) << test.steps;
    }
    // A picture that is not one names itself; one too small for its mip levels says so.
    std::string error;
    build("texture a.tex not.png\n", error);
    EXPECT_NE(error.find("not.png: not a PNG picture"), std::string::npos) << error;
    build("texture a.tex tiny.png 17 2\n", error);
    EXPECT_NE(error.find("too small for 2 mip levels"), std::string::npos) << error;
    // A picture whose texture the renderer would not take ("... is no texture the renderer takes").
    for (const char* picture : {"floor.png", "wide.png"}) {
        EXPECT_FALSE(build(std::string("texture a.tex ") + picture + "\n", error));
        EXPECT_NE(error.find(std::string(picture) + ": a picture of "), std::string::npos) << error;
    }
    EXPECT_NE(error.find("wide.png: a picture of 2048x1 makes no texture the renderer takes (its sides are powers of "
                         "two from 1 to 1024): scale the picture"),
              std::string::npos)
        << error;
    // Names that fill their fields are kept whole.
    EXPECT_TRUE(build("model a.smb fits.model.txt\nmaterial b.mtb " + std::string(63, 't') +
                      "\nfood c.bfm c.skb m fits.food.txt\n",
                      error))
        << error;
}

// What one file names in another, checked once every step has run: each mistake is told by the file and
// line that names what the game would not find (or not link, or whose name its loader refuses for its
// length), and the earlier disc stays.
TEST_F(DiscBuildTest, WhatItsFilesNameInOneAnotherIsOnTheDisc)
{
    const std::string source = folder.root + "/source";
    SDiscBuild checked = options(source);
    checked.checkContent = true;
    // A model name of more than 47 characters, or a material's of more than 39 with its folder, which the
    // game's loaders refuse as they load the level.
    const std::string model48 = "cutting_board_" + std::string(34, 'b');
    const std::string material40 = "carrot_raw_" + std::string(29, 'r');
    const std::string wall40 = "kitchen\\wall_" + std::string(27, 'w');
    const std::string modelSays = "(\"Name " + model48 + " is 48 characters long. Max is 47\")";
    const auto materialSays = [](const std::string& name) {
        return "(\"The material name '" + name + "' is 40 characters long.  Max is 39.\")";
    };
    struct Case {
        std::string file;
        std::string was;
        std::string becomes;
        std::string message;
    };
    const Case cases[] = {
        {"data/LevelMetaData/LevelMetaData.txt", "level KitchenChallenge", "level KitchenChalenge",
         "data/LevelMetaData/LevelMetaData.txt, line 6: level KitchenChalenge: the level meta data's record names the "
         "level file world\\KitchenChalenge.lvl, which is not on the disc"},
        {"world/level_list.txt", "KitchenChallenge.lvl", "Kitchen.lvl",
         "world/level_list.txt, line 2: \"Kitchen.lvl\" names no level on the disc (world\\Kitchen.lvl): the game's "
         "level chooser would leave it out"},
        {"world/KitchenChallenge.lvl.txt", "\"cutting_board\"", "\"cutting_bord\"",
         "world/KitchenChallenge.lvl.txt, line 42: actor CuttingBoard (CProp) property modelInstance names the model "
         "\"cutting_bord\", but models\\cutting_bord.smb is not on the disc"},
        {"world/KitchenChallenge.lvl.txt", "m_onFXName = \"drop_spot_on\"", "m_onFXName = \"drop_spot\"",
         "property m_onFXName names the effect \"drop_spot\", but fx\\drop_spot.vxb is not on the disc"},
        {"world/KitchenChallenge.lvl.txt", "set-filename Kitchen", "set-filename Kitchn",
         "world/KitchenChallenge.lvl.txt, line 16: set-filename names the set \"Kitchn\", but sets\\Kitchn.bst"},
        {"world/MainMenuAlpha.tasm", "CWayPoint Counter", "CWayPoint Countr",
         "world/MainMenuAlpha.tasm, line 28: \"CWayPoint Countr\" is used, but neither the level (its actors as "
         "\"CLASS NAME\", its groups as \"CActorGroup NAME\"), the listings nor the game export data of that name"},
        {"world/KitchenChallenge.tasm", "art/swf/Results.swf", "art/swf/Result.swf",
         "world/KitchenChallenge.tasm, line 492: the call of ActionScript_DefineMovie, with the string of [data+140] "
         "(its .string on line 70), names the movie \"art/swf/Result.swf\", but art\\swf\\Result.trf is not on the disc"},
        {"movies/Main_HUD.movie.txt", "font id=1 name=Arial", "font id=1 name=\"Comic Sans\"",
         "movies/Main_HUD.movie.txt, line 16: the text field's font names the font face \"Comic Sans\", but "
         "art\\swf\\Comic_Sans.ttf is not on the disc"},
        // A string put in the table's middle moves the later ones: the message names the slot's own line.
        {"world/KitchenChallenge.tasm", ".string \"Gold medal!\"\n", ".string \"Gold medal!\"\n.string \"new\"\n",
         "world/KitchenChallenge.tasm, line 493: the call of ActionScript_DefineMovie, with the string of [data+140] "
         "(its .string on line 70), names the movie \"No medal this time\""},
        {"world/KitchenChallenge.tasm", "\"MainMenuAlpha.lvl\"", "\"MainMenu.lvl\"",
         "the call of chainToLevel, with the string of [data+296] (its .string on line 111), names the level "
         "\"MainMenu.lvl\", but world\\MainMenu.lvl is not on the disc"},
        {"world/KitchenChallenge.tasm", "call #C\"void showScore()\"", "call #C\"void showScor()\"",
         "world/KitchenChallenge.tasm, line 557: \"void showScor()\" is used, but neither the listing, its global "
         "listing nor the game exports a script function of that declaration"},
        {"world/KitchenChallenge.tasm", "void SetHeatSource(@CActor,float)", "void SetHeatSorce(@CActor,float)",
         "world/KitchenChallenge.tasm, line 246: the game exports no native function"},
        {"world/MainMenuAlpha.tasm", ".export C \"void main()\" main", ".export C \"void Main(int)\" main",
         "world/MainMenuAlpha.tasm, the level's program exports no \"void main()\""},
        {"disc.txt", "script world/MainMenuAlpha.talvo", "script world/MainMenu.talvo",
         "world/MainMenuAlpha.tasm, the listing's program is \"MainMenuAlpha\", but the game loads "
         "world/MainMenu.talvo as the program \"MainMenu\""},
        {"disc.txt", "kitchen/floor.mtb kitchen\\floor", "kitchen/floor.mtb kitchen\\flor",
         "the material's texture names the texture \"kitchen\\flor\", but art\\kitchen\\flor.tex is not on the disc"},
        // What an effect's renderers draw with, as a food's looks; the effect itself as the game reads it.
        {"fx/pan_steam.fx.txt", "n:white", "n:fx\\steam",
         "disc.txt, line 125: fx/pan_steam.fx.txt, line 53: the quad renderer's texture names the texture "
         "\"fx\\steam\", but art\\fx\\steam.tex is not on the disc"},
        {"fx/pan_steam.fx.txt", "i:0 n:fx_default", "i:1 n:fx_defualt",
         "fx/pan_steam.fx.txt, line 53: the quad renderer's material names the material \"fx_defualt\", but "
         "materials\\fx_defualt.mtb is not on the disc"},
        {"fx/pan_steam.fx.txt", "data i:1 i:-2 i:1 i:0 i:-3 i:-3", "data i:1 i:-2 i:1 i:0 i:-3",
         "disc.txt, line 125: fx/pan_steam.fx.txt, line 31: module 3 (type 2): the game refuses the effect: "
         "CEmitterModule refers to a variable of type 13, not a float variable (it read on past the"},
        {"sets/Kitchen.set.txt", "material kitchen\\wall", "material kitchen\\wal",
         "sets/Kitchen.set.txt, line 8: material names the material \"kitchen\\wal\", but materials\\kitchen\\wal.mtb"},
        // Point values the game reads only in play: medals out of order, a time up at the start, a broken file,
        // a value that is no number (a medal's read as 15 would first look out of order).
        {"data/pointValues.txt", "<StirFryGold>1500", "<StirFryGold>15OO",
         "disc.txt, line 76: data/pointValues.txt, line 9: the point value <StirFryGold> is \"15OO\", which is no "
         "number: the game would read it as 15: write it in digits"},
        {"data/pointValues.txt", "<StirFryGold>1500", "<StirFryGold>1300",
         "disc.txt, line 76: data/pointValues.txt, line 9: the medals are out of order: <StirFryGold> 1300 (line 9) is "
         "below <StirFrySilver> 1400 (line 10), so the lower medal would need the higher score: give gold the highest "
         "score, then silver, then bronze"},
        {"data/pointValues.txt", "<StirFryBronze>1350</StirFryBronze>", "<stirfrybronze>1450</stirfrybronze>",
         "data/pointValues.txt, line 10: the medals are out of order: <StirFrySilver> 1400 (line 10) is below "
         "<stirfrybronze> 1450 (line 11)"},
        {"data/pointValues.txt", "<StirFryTimeLimit>60", "<StirFryTimeLimit>-60",
         "data/pointValues.txt, line 12: <StirFryTimeLimit> -60 (line 12) is below 0: the time would be up as the "
         "challenge starts (\"Time's up\" before the first step): give the seconds it lasts"},
        {"data/pointValues.txt", "</StirFryBronze>", "</StirFryBronz>",
         "data/pointValues.txt, line 11: invalid closing tag name: the game would read the point values after it as 0"},
        // A challenge's number is the save record's, 0 to 11, and its medals' point values are named after it.
        {"world/KitchenChallenge.tasm", " mov [20], #5\n call #N\"int SG_SetPlayerChallengeInfo",
         " mov [20], #12\n call #N\"int SG_SetPlayerChallengeInfo",
         "world/KitchenChallenge.tasm, line 728: the call of SG_SetPlayerChallengeInfo names the challenge 12, and the "
         "save record holds the challenges 0 to 11: the game would keep its scores nowhere"},
        {"world/KitchenChallenge.tasm", " mov [12], #5\n mov [16], _\n call #N\"void SG_GetHighScoreInfo",
         " mov [12], #-1\n mov [16], _\n call #N\"void SG_GetHighScoreInfo",
         "world/KitchenChallenge.tasm, line 530: the call of SG_GetHighScoreInfo names the challenge -1, and the save "
         "record holds the challenges 0 to 11"},
        {"world/KitchenChallenge.tasm", " mov [16], #5\n call #N\"int SG_SetHighScoreInfo",
         " mov [16], #11\n call #N\"int SG_SetHighScoreInfo",
         "world/KitchenChallenge.tasm, line 808: the call of SG_SetHighScoreInfo names the challenge 11, the save "
         "record's \"Meatballs\", whose medals' point values data/pointValues.txt lacks: <MeatballsGold>, "
         "<MeatballsSilver> and <MeatballsBronze>: a new save's high scores for it would take the game's own"},
        {"world/KitchenChallenge.tasm", " mov [16], #5\n call #N\"int SG_SetHighScoreInfo",
         " mov [16], _\n call #N\"int SG_SetHighScoreInfo",
         "world/KitchenChallenge.tasm, line 808: the call of SG_SetHighScoreInfo names the challenge 0, the save "
         "record's \"Eggs\", whose medals' point values data/pointValues.txt lacks: <EggsGold>, <EggsSilver> and "
         "<EggsBronze>"},
        {"data/pointValues.txt", "<StirFryGold>1500</StirFryGold>", "<StirFyGold>1500</StirFyGold>",
         "world/KitchenChallenge.tasm, line 530: the call of SG_GetHighScoreInfo names the challenge 5, the save "
         "record's \"StirFry\", whose medals' point values data/pointValues.txt lacks: <StirFryGold> (the closest: "
         "StirFyGold)"},
        // A medal the script asks for reads as 0 when the file lacks it: every score would earn it.
        {"world/KitchenChallenge.tasm", ".string \"StirFryBronze\"", ".string \"StirFyBronze\"",
         "world/KitchenChallenge.tasm, line 674: the call of ScoreMgr_GetPointValue, with the string of [data+120] "
         "(its .string on line 65), names the medal's point value \"StirFyBronze\", which data/pointValues.txt lacks "
         "(the closest: StirFryBronze or StirFryGold): the game would read it as 0, and every score would earn the "
         "medal"},
        {"disc.txt", "script world/global.talvo world/global.tasm", "",
         "world/MainMenuAlpha.lvl.txt, the game loads the script program world\\global.talvo with the level"},
        // A level without a hero, which the game stops on as it starts it.
        {"world/MainMenuAlpha.lvl.txt", "hero 0 Chef\n", "",
         "disc.txt, line 86: world/MainMenuAlpha.lvl.txt, the level names no hero (hero 0 NAME): the game would stop "
         "as it starts the level (\"Can't start game loop.  No heroes in level.\")"},
        // An actor's command or condition names a function by the whole declaration its listing exports: the
        // game refuses a level whose function it cannot find as it makes the level ready.
        {"world/MainMenuAlpha.lvl.txt", "hero 0 Chef\n",
         "hero 0 Chef\nactor Tray CPlatform\n  hPathActor = Camera\n  modelInstance = \"pan\"\n"
         "  arriveAtEndEvent = setupLevel\n",
         "disc.txt, line 86: world/MainMenuAlpha.lvl.txt, line 49: actor Tray (CPlatform) property arriveAtEndEvent = "
         "\"setupLevel\" is no function the level's program (world/MainMenuAlpha.tasm), the global program or the game "
         "exports, and the game would refuse the level as it makes it ready (\"Actor 'Tray': Function 'setupLevel' not "
         "found\"): name the function by the whole declaration its .export gives, arguments and all (the closest: "
         "void setupLevel())"},
        {"world/KitchenChallenge.lvl.txt", "actor Station CWayPoint\n",
         "actor Station CWayPoint\n  damageFilterEvent = bool onChop(@CDataBag bag)\n",
         "world/KitchenChallenge.lvl.txt, line 39: actor Station (CWayPoint) property damageFilterEvent = \"bool "
         "onChop(@CDataBag bag)\" is no function the level's program (world/KitchenChallenge.tasm)"},
        {"world/KitchenChallenge.lvl.txt", "actor Station CWayPoint\n",
         "actor Station CWayPoint\nactor Gate CTrigger\n  activationType = 1\n  actorEnterEvent = void chopped();\n",
         "world/KitchenChallenge.lvl.txt, line 41: actor Gate (CTrigger) property actorEnterEvent = \"void chopped()\" "
         "is no function"},
        {"world/KitchenChallenge.lvl.txt", "actor Station CWayPoint\n",
         "actor Station CWayPoint\nactor Cook CDARirovedev\n  deathEvent = TRUE\n",
         "world/KitchenChallenge.lvl.txt, line 40: actor Cook (CDARirovedev) property deathEvent = \"TRUE\": the "
         "property is a command, which the game refuses to make a constant of (\"'true' or 'false' constants are only "
         "allowed for event conditions\"), as it makes the level ready: name a function, or leave it empty for none"},
        // A script sprite's picture, which the game caches as the level starts.
        {"data/LevelMetaData/LevelMetaData.txt", "  tag LevelDisplayTag_KitchenChallenge",
         "  tag LevelDisplayTag_KitchenChallenge\n  image Plate ui\\plate.tga\n  sprite Hint Plate 1 1 Stir",
         "data/LevelMetaData/LevelMetaData.txt, line 10: image Plate of level KitchenChallenge names the texture "
         "\"ui\\plate.tga\", but art\\ui\\plate.tex is not on the disc"},
        {"world/KitchenChallenge.lvl.txt", "\"cutting_board\"", "\"" + model48 + "\"",
         "world/KitchenChallenge.lvl.txt, line 42: actor CuttingBoard (CProp) property modelInstance names the model \"" +
             model48 + "\", which the game refuses for its length " + modelSays + ": shorten the name, and its file's"},
        {"world/KitchenChallenge.lvl.txt", "mMaterialName0 = \"carrot_raw\"", "mMaterialName0 = \"" + material40 + "\"",
         "world/KitchenChallenge.lvl.txt, line 75: actor CarrotPieces (CCookableActor) property mMaterialName0 names "
         "the material \"" + material40 + "\", which the game refuses for its length " + materialSays(material40)},
        {"sets/Kitchen.set.txt", "material kitchen\\wall", "material " + wall40,
         "sets/Kitchen.set.txt, line 8: material names the material \"" + wall40 +
             "\", which the game refuses for its length " + materialSays(wall40)},
        {"disc.txt", "carrot_raw models/carrot_pieces.model.txt", material40 + " models/carrot_pieces.model.txt",
         "the food's material names the material \"" + material40 + "\", which the game refuses for its length " +
             materialSays(material40)},
        {"disc.txt", "material materials/carrot_raw.mtb", "material materials/" + material40 + ".mtb",
         "the game loads materials/" + material40 + ".mtb as the material \"" + material40 +
             "\" and refuses that name for its length " + materialSays(material40) + ": shorten the file's name"},
        {"disc.txt", "model models/knife.smb", "model models/Kitchen/" + std::string(40, 'k') + ".smb",
         "the game loads models/Kitchen/" + std::string(40, 'k') + ".smb as the model \"Kitchen\\" +
             std::string(40, 'k') + "\" and refuses that name for its length (\"Name Kitchen\\" + std::string(40, 'k') +
             " is 48 characters long. Max is 47\")"},
    };
    for (const Case& test : cases) {
        fs::remove_all(source);
        fs::copy(SIZZLEBROOK_SOURCE_DISC, source, fs::copy_options::recursive);
        std::string text = TempDiscFolder::readFile(source + "/" + test.file);
        const size_t at = text.find(test.was);
        ASSERT_NE(at, std::string::npos) << test.was;
        text.replace(at, test.was.size(), test.becomes);
        TempDiscFolder::writeFile(source + "/" + test.file, text);
        std::string error;
        EXPECT_FALSE(buildDisc(checked, error)) << test.becomes;
        EXPECT_EQ(error.rfind("disc.txt, line ", 0), 0u) << error;
        EXPECT_NE(error.find(test.message), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(built())) << test.was;
    }
    std::string error;
    fs::remove_all(source);
    fs::copy(SIZZLEBROOK_SOURCE_DISC, source, fs::copy_options::recursive);
    EXPECT_TRUE(buildDisc(checked, error)) << error;
}

// A level's section files, read into the level's actors, groups and cinematics: the disc build holds each
// section's names apart from the level's and the earlier sections' (a section's "Counter" would take the
// front end's aim point in silence), and its handles and members to the actors the game has made when it reads
// them, with the section's file and line.
TEST_F(DiscBuildTest, ALevelsSectionsNameTheirActorsApartAndFindWhatTheyName)
{
    struct Case {
        const char* extra;
        const char* more;
        const char* message;  // empty: the disc builds
    };
    const Case cases[] = {
        {"actor counter CWayPoint\n", "",
         "world/Extra.sec.txt, line 2: actor counter: the actor of world/MainMenuAlpha.lvl.txt, line 39 has that name "
         "(in any case), and the game finds one actor by a name: it would take one for the other"},
        {"actor Spoon CWayPoint\n", "actor SPOON CWayPoint\n",
         "world/More.sec.txt, line 2: actor SPOON: the actor of world/Extra.sec.txt, line 2 has that name"},
        {"actor Lift CPlatform\n  hPathActor = Camra\n  modelInstance = \"pan\"\n", "",
         "world/Extra.sec.txt, line 3: actor Lift (CPlatform) property hPathActor = \"Camra\" names no actor of the "
         "level, of a section read before this one or of this one: the game would stop loading the level"},
        // The later section's actors are not made yet when the earlier one's group is read.
        {"group Spoons Counter Ladle\n", "actor Ladle CWayPoint\n",
         "world/Extra.sec.txt, line 2: group Spoons: member Ladle is no actor of the level, of a section read before "
         "this one or of this one (the game would drop it and every member after it)"},
        {"actor Spoon CWayPoint\ngroup Spoons Spoon\n", "group spoons Counter\n",
         "world/More.sec.txt, line 2: group spoons: the group of world/Extra.sec.txt, line 3 has that name"},
        {"cinemat Intro\n", "cinemat INTRO\n",
         "world/More.sec.txt, line 2: cinemat INTRO is named like the cinematic of world/Extra.sec.txt, line 2 (in "
         "any case)"},
        // The game reads a section each time one is listed: again, or within itself without end.
        {"section Extra\n", "",
         "world/Extra.sec.txt, line 2: section Extra: sections that list each other would be read without end (the "
         "game stops: \"Too many level sections\"): world/Extra.sec.txt, line 2 lists Extra, itself: list each "
         "section once"},
        {"section More\n", "section extra\n",
         "world/More.sec.txt, line 2: section extra: sections that list each other would be read without end (the "
         "game stops: \"Too many level sections\"): world/Extra.sec.txt, line 2 lists More, and world/More.sec.txt, "
         "line 2 lists extra, which is being read: list each section once"},
        {"section MORE\n", "",
         "world/MainMenuAlpha.lvl.txt, line 47: section More is listed already (world/Extra.sec.txt, line 2, in any "
         "case): the game would read it again and make its actors a second time under names taken"},
        // A path handle naming the level's actor that is no camera path: the platform would never move.
        {"actor Lift CPlatform\n  hPathActor = counter\n  modelInstance = \"pan\"\n", "",
         "world/Extra.sec.txt, line 3: actor Lift (CPlatform) property hPathActor = \"counter\": names Counter, a "
         "CWayPoint, no camera path (CCameraPathActor), and the game takes only a camera path here: the platform "
         "would have no path and never move: name a camera path"},
        {"actor Stool CProp\n  modelInstance = \"pan\"\n",
         "actor Lift CPlatform\n  hPathActor = Stool\n  modelInstance = \"pan\"\n",
         "world/More.sec.txt, line 3: actor Lift (CPlatform) property hPathActor = \"Stool\": names Stool, a CProp, no "
         "camera path"},
        // A section's hero naming the level's actor is a character, as a level's hero is.
        {"hero 1 Counter\n", "",
         "world/Extra.sec.txt, line 2: hero 1 Counter: the actor is a CWayPoint, no character (CCharacter or a class "
         "derived from it): the game would refuse the level, its player having no hero to control"},
        {"", "hero 1 Nobody\n",
         "world/More.sec.txt, line 2: hero 1 Nobody: no actor of the level, of a section read before this one or of "
         "this one has that name: the game would stop loading the level"},
        // A cinematic's event calls a function the game finds among the level's program's exports, the global
        // program's or its own.
        {"cinemat Intro\n  <properties>\n  numEvents = 1\n  </properties>\n  <CCinematEventScript>\n"
         "  function = showTitle\n  </CCinematEventScript>\n",
         "",
         "world/Extra.sec.txt, line 7: cinemat Intro: the CCinematEventScript event's function = \"showTitle\" is no "
         "function the level's program (world/MainMenuAlpha.tasm), the global program or the game exports: the game "
         "would find nothing to call"},
        {"", "cinemat Outro\n  <properties>\n  numEvents = 1\n  </properties>\n  <CCinematEventScript>\n"
         "  function = void setupLevl()\n  </CCinematEventScript>\n",
         "world/More.sec.txt, line 7: cinemat Outro: the CCinematEventScript event's function = \"void setupLevl()\" is "
         "no function the level's program (world/MainMenuAlpha.tasm), the global program or the game exports: the "
         "game would find nothing to call (the closest: void setupLevel())"},
        // An actor's command or condition in a section calls a function of the level's program too.
        {"actor Lift CPlatform\n  hPathActor = camera\n  modelInstance = \"pan\"\n"
         "  toEndCondition = bool onButon(@CDataBag)\n",
         "",
         "world/Extra.sec.txt, line 5: actor Lift (CPlatform) property toEndCondition = \"bool onButon(@CDataBag)\" is "
         "no function the level's program (world/MainMenuAlpha.tasm), the global program or the game exports, and the "
         "game would refuse the level as it makes it ready (\"Actor 'Lift': Function 'bool onButon(@CDataBag)' not "
         "found\"): name the function by the whole declaration its .export gives, arguments and all (the closest: bool "
         "onButton(@CDataBag))"},
        {"", "actor Rail CCameraPathActor\n  onReachedEnd = void railEnded()\n  <Keys>\n  KeyCount = 1\n  <Key_0>\n"
         "  </Key_0>\n  </Keys>\n",
         "world/More.sec.txt, line 3: actor Rail (CCameraPathActor) property onReachedEnd = \"void railEnded()\" is no "
         "function"},
        // Handles and members naming the level's actors, an earlier section's and the section's own; a hero
        // naming the level's character; events calling the level's program's function, a native; an actor's
        // commands and conditions naming the level's program's functions in any case, a native, a constant.
        {"actor Spoon CWayPoint\nactor Lift CPlatform\n  hPathActor = camera\n  modelInstance = \"pan\"\n"
         "group Spoons Spoon Counter\nactor Rail CCameraPathActor\n  <Keys>\n  KeyCount = 2\n  <Key_0>\n"
         "  </Key_0>\n  <Key_1>\n  </Key_1>\n  </Keys>\nhero 1 chef\n",
         "actor Ladle CPlatform\n  hPathActor = Rail\n  modelInstance = \"pan\"\n"
         "  arriveAtEndEvent = VOID SETUPLEVEL()\n  movingEvent = void idle()\n  stopCondition = True\n"
         "  toStartCondition = bool onButton(@CDataBag)\n  m_stopMovingEvent = \"\"\ngroup Ladles Spoon Ladle\n"
         "cinemat Intro\n  <properties>\n  numEvents = 2\n  </properties>\n  <CCinematEventScript>\n"
         "  function = VOID SETUPLEVEL()\n  </CCinematEventScript>\n  <CCinematEventScript>\n"
         "  function = void idle()\n  </CCinematEventScript>\n",
         ""},
    };
    for (const Case& test : cases) {
        std::string error;
        EXPECT_EQ(buildSampleWith({{"world/MainMenuAlpha.lvl.txt", "section Extra\nsection More\n"},
                                   {"world/Extra.sec.txt", std::string("version none\n") + test.extra},
                                   {"world/More.sec.txt", std::string("version none\n") + test.more},
                                   {"disc.txt", "level world/Extra.sec world/Extra.sec.txt\n"
                                                "level world/More.sec world/More.sec.txt\n"}},
                                  error),
                  test.message[0] == '\0')
            << test.extra << test.more;
        EXPECT_NE(error.find(test.message), std::string::npos) << error;
    }
    // A section file lists at most 32 sections with its level's and the other sections'.
    std::string steps;
    std::vector<std::pair<std::string, std::string>> chain = {{"world/MainMenuAlpha.lvl.txt", "section Link0\n"}};
    for (int k = 0; k < 33; ++k) {
        const std::string name = "world/Link" + std::to_string(k) + ".sec";
        chain.emplace_back(name + ".txt", "version none\nsection Link" + std::to_string(k + 1) + "\n");
        steps += "level " + name + " " + name + ".txt\n";
    }
    chain.emplace_back("world/Link33.sec.txt", "version none\n");
    chain.emplace_back("disc.txt", steps + "level world/Link33.sec world/Link33.sec.txt\n");
    std::string error;
    EXPECT_FALSE(buildSampleWith(chain, error));
    EXPECT_NE(error.find("world/Link31.sec.txt, line 2: section Link32: the level and its sections list more than 32 "
                         "sections, and the game would refuse the level (\"Too many level sections\")"),
              std::string::npos)
        << error;
    // A level played without a hero stops the game as it starts: the level and its sections name one between
    // them, and a section listed as no level step's may give it.
    const struct {
        const char* section;
        const char* steps;
        bool builds;
    } heroes[] = {
        {"version none\nhero 0 Chef\n", "level world/Extra.sec world/Extra.sec.txt\n", true},
        {"version none\nactor Mark CWayPoint\n", "level world/Extra.sec world/Extra.sec.txt\n", false},
        {"", "copy world/Extra.sec world/Extra.sec.txt\n", true},
    };
    for (const auto& hero : heroes) {
        const bool built = buildSampleEdited({{"world/MainMenuAlpha.lvl.txt", "hero 0 Chef\n", "section Extra\n"},
                                              {"world/Extra.sec.txt", "", hero.section},
                                              {"disc.txt", "", hero.steps}},
                                             error);
        EXPECT_EQ(built, hero.builds) << hero.section << error;
        EXPECT_TRUE(built || error == "disc.txt, line 86: world/MainMenuAlpha.lvl.txt, the level and the sections it "
                                      "reads name no hero (hero 0 NAME): the game would stop as it starts the level "
                                      "(\"Can't start game loop.  No heroes in level.\"): give a character of the "
                                      "level as hero 0 (every level has one, the front end too)")
            << error;
    }
    // The level's program hides a section its level reads (in any case), where the game would fail it.
    for (const char* name : {"EXTRA", "Extras"}) {
        const std::vector<SEdit> hidden = {
            {"world/KitchenChallenge.lvl.txt", "", "section Extra\n"},
            {"world/Extra.sec.txt", "", "version none\nactor Mark CWayPoint\n"},
            {"disc.txt", "", "level world/Extra.sec world/Extra.sec.txt\n"},
            {"world/KitchenChallenge.tasm", ".string \"result_best\"\n",
             ".string \"result_best\"\n.string \"" + std::string(name) + "\"\n"},
            {"world/KitchenChallenge.tasm", "setupLevel:\n",
             "setupLevel:\n mov [8], [data+324]\n mov [12], _\n"
             " call #N\"void enableActorsInLevelSection(string,bool)\", _, #8\n"}};
        const bool built = buildSampleEdited(hidden, error);
        EXPECT_EQ(built, strcmp(name, "EXTRA") == 0) << error;
        EXPECT_TRUE(built || error.find("world/KitchenChallenge.tasm, line 164: the call of enableActorsInLevelSection, "
                                        "with the string of [data+324] (its .string on line 121), names the section "
                                        "\"Extras\", which neither the level world/KitchenChallenge.lvl.txt nor a "
                                        "section it reads lists: the game would fail the script") != std::string::npos)
            << error;
    }
}

// Water and a mixing bowl load what their properties name, given or by their class's default: a water
// its reflection map while it is reflective (by default "default_refmap.tga", which no source names) and
// its material in the modes that draw one, a bowl its looks from its first on ("mashedPotatoes" unless
// given). What is not on the disc is refused with the level's line, a default as that property's.
TEST_F(DiscBuildTest, WaterAndAMixingBowlFindTheirMaterialsAndReflectionMapOnTheDisc)
{
    const SActorCase cases[] = {
        {"actor Pot CFluidActor\n", "",
         "world/MainMenuAlpha.lvl.txt, line 46: actor Pot (CFluidActor), a reflective water (isReflective is not 0): "
         "reflectionMap is not given, and its default, \"default_refmap.tga\", names the texture "
         "art\\default_refmap.tex, which is not on the disc (the game would stop when the level is made ready): build "
         "it with a step of disc.txt, or give isReflective = 0 for a water without reflection"},
        {"actor Pot CFluidActor\n", "texture art/default_refmap.tex pictures/white.png\n", ""},
        {"actor Pot CFluidActor\n  isReflective = 0\n", "", ""},
        // A level's text writes a backslash twice.
        {"actor Pot CFluidActor\n  reflectionMap = kitchen\\\\flor\n", "",
         "line 47: actor Pot (CFluidActor) property reflectionMap names the texture \"kitchen\\flor\", but "
         "art\\kitchen\\flor.tex is not on the disc"},
        {"actor Pot CFluidActor\n  isReflective = 0\n  mMaterialName = \"watr\"\n", "",
         "line 48: actor Pot (CFluidActor) property mMaterialName names the material \"watr\", but materials\\watr.mtb "
         "is not on the disc"},
        {"actor Pot CFluidActor\n  isReflective = 0\n  basePassFlag = 3\n", "",
         "line 46: actor Pot (CFluidActor), in render mode 3 (basePassFlag): mMaterialName is not given, and its "
         "default, \"church_water\", names the material materials\\church_water.mtb, which is not on the disc"},
        {"actor Pot CFluidActor\n  isReflective = 0\n  basePassFlag = 1\n", "",
         "line 48: actor Pot (CFluidActor) in render mode 1 (basePassFlag), its animated surface, names the texture "
         "\"water\\water00.tga\", but art\\water\\water00.tex is not on the disc"},
        {"actor Bowl CMixingActor\n  mMaterialName1 = \"kitchen\\\\floor\"\n", "",
         "line 46: actor Bowl (CMixingActor): mMaterialName0 is not given, and its default, \"mashedPotatoes\", names "
         "the material materials\\mashedPotatoes.mtb, which is not on the disc"},
        {"actor Bowl CMixingActor\n  mMaterialName0 = \"kitchen\\\\floor\"\n  mMaterialName1 = \"kitchen\\\\wal\"\n",
         "",
         "line 48: actor Bowl (CMixingActor) property mMaterialName1 names the material \"kitchen\\wal\""},
        {"actor Bowl CMixingActor\n  mMaterialName0 = \"kitchen\\\\floor\"\n  mMaterialName1 = \"kitchen\\\\wall\"\n",
         "", ""},
    };
    expectActorCases(cases);
}

// An actor whose lines leave out a file its class names by default (a prop's model "placeholder.smf", a drop
// spot's effects, cookable food's skinned model) loads that default as the game makes the level ready: a
// default the disc does not hold is refused with the actor's line.
TEST_F(DiscBuildTest, AnActorThatLeavesOutAFileFindsItsClasssDefaultOnTheDisc)
{
    const SActorCase cases[] = {
        {"actor Shelf CProp\n  pos = 40, 2, -12\n", "",
         "world/MainMenuAlpha.lvl.txt, line 46: actor Shelf (CProp): modelInstance is not given, and its default, "
         "\"placeholder.smf\", names the model models\\placeholder.smb, which is not on the disc (the game would stop "
         "when the level is made ready): build it with a step of disc.txt, or give the model it takes (modelInstance)"},
        {"actor Lift CPlatform\n", "", "line 46: actor Lift (CPlatform): modelInstance is not given"},
        {"actor Mat CDropSpot\n  m_size = 1, 0, 1\n", "",
         "line 46: actor Mat (CDropSpot): m_onFXName is not given, and its default, \"hotspot.vxa\", names the effect "
         "fx\\hotspot.vxb, which is not on the disc"},
        {"actor Mat CDropSpot\n  m_onFXName = \"drop_spot_on\"\n  m_overFXName = \"drop_spot_over\"\n", "", ""},
        {"actor Jar CPhysicsObject\n", "",
         "line 46: actor Jar (CPhysicsObject): definitionName is not given, and its default, \"placeholder.phys2\", "
         "names the physics definition physics\\placeholder.phys2b"},
        {"actor Mash CCookableActor\n  mMaterialName0 = \"carrot_raw\"\n", "",
         "line 46: actor Mash (CCookableActor): modelInstance is not given, and its default, \"Dunt.dfm\", names the "
         "skinned model skeletal\\Dunt.bfm"},
        {"actor Shelf CProp\n  modelInstance = \"pan\"\n", "", ""},
        {"actor Shelf CProp\n", "model models/placeholder.smb models/pan.model.txt\n", ""},
        // A waypoint draws nothing and loads no model.
        {"actor Mark CWayPoint\n", "", ""},
    };
    expectActorCases(cases);
}

// An actor that gives a handle (a platform's path, a bone-sim's camera path, a character's carried actor)
// is read without it, the actors it names being the running level's: what its lines leave out still
// takes its class's default, which the disc must hold, in a level and in a section file alike.
TEST_F(DiscBuildTest, AnActorGivingAHandleFindsItsClasssDefaultsOnTheDisc)
{
    const char* const sections = "level world/Extra.sec world/Extra.sec.txt\n";
    struct Case {
        std::vector<SEdit> edits;
        const char* message;  // empty: the disc builds
    };
    const Case cases[] = {
        {{{"world/MainMenuAlpha.lvl.txt", "", "actor Tray CPlatform\n  hPathActor = \"Camera\"\n"}},
         "world/MainMenuAlpha.lvl.txt, line 46: actor Tray (CPlatform): modelInstance is not given, and its default, "
         "\"placeholder.smf\", names the model models\\placeholder.smb, which is not on the disc"},
        {{{"world/MainMenuAlpha.lvl.txt", "", "actor Tray CPlatform\n  hPathActor = \"Camera\"\n  modelInstance = "
                                              "\"pan\"\n"}},
         ""},
        {{{"world/MainMenuAlpha.lvl.txt", "", "actor Reed CBoneSimActor\n  hCameraPath = \"camera\"\n"}},
         "world/MainMenuAlpha.lvl.txt, line 46: actor Reed (CBoneSimActor): modelInstance is not given, and its "
         "default, \"asparagus_single.dfm\", names the skinned model skeletal\\asparagus_single.bfm"},
        // The front end's chef carries the counter's aim point, and the default character is built under
        // another name.
        {{{"world/MainMenuAlpha.lvl.txt", "actor Chef CDARirovedev\n",
           "actor Chef CDARirovedev\n  carried_actor_0 = \"Counter\"\n"},
          {"disc.txt", "data/Hero.cib", "data/Cook.cib"}},
         "world/MainMenuAlpha.lvl.txt, line 43: actor Chef (CDARirovedev): charInfoFilename is not given, and its "
         "default, \"Hero\", names the character definition data\\Hero.cib, which is not on the disc"},
        // A section's handle names the level's path.
        {{{"world/MainMenuAlpha.lvl.txt", "", "section Extra\n"},
          {"world/Extra.sec.txt", "", "version none\nactor Tray CPlatform\n  hPathActor = \"Camera\"\n"},
          {"disc.txt", "", sections}},
         "world/Extra.sec.txt, line 2: actor Tray (CPlatform): modelInstance is not given, and its default, "
         "\"placeholder.smf\", names the model models\\placeholder.smb"},
    };
    for (const Case& test : cases) {
        std::string error;
        EXPECT_EQ(buildSampleEdited(test.edits, error), test.message[0] == '\0') << test.edits[0].becomes;
        EXPECT_NE(error.find(test.message), std::string::npos) << error;
    }
}

// A character, or a cinematic model, with a character definition draws the definition's model: a
// modelInstance given beside one is refused with its line; without a definition it is drawn, and found.
TEST_F(DiscBuildTest, AModelGivenBesideACharacterDefinitionIsRefused)
{
    const std::string food = "food skeletal/host.bfm skeletal/host.skb carrot_raw models/carrot_pieces.model.txt\n";
    const SActorCase cases[] = {
        {"actor Dunt CDARirovedev\n  modelInstance = \"host\"\n", food.c_str(),
         "world/MainMenuAlpha.lvl.txt, line 47: actor Dunt (CDARirovedev): modelInstance = \"host\" is never drawn: the "
         "character definition (charInfoFilename = \"Hero\", its class's default) names the model the actor draws, in "
         "place of the level's: give charInfoFilename = \"\" to draw this model (an actor without a definition), or "
         "leave modelInstance out"},
        {"actor Dunt CDARirovedev\n  charInfoFilename = \"\"\n  modelInstance = \"host\"\n", food.c_str(), ""},
        {"actor Dunt CDARirovedev\n  charInfoFilename = \"\"\n  modelInstance = \"host\"\n", "",
         "actor Dunt (CDARirovedev) property modelInstance names the skinned model \"host\", but skeletal\\host.bfm is "
         "not on the disc"},
        {"actor Zelka CCinematicSkeletonModel\n  modelInstance = \"host\"\n", food.c_str(), ""},
        {"actor Zelka CCinematicSkeletonModel\n  charInfoFilename = \"Hero\"\n  modelInstance = \"host\"\n",
         food.c_str(),
         "line 48: actor Zelka (CCinematicSkeletonModel): modelInstance = \"host\" is never drawn: the character "
         "definition (charInfoFilename = \"Hero\") names"},
        // The definition alone: its model is drawn.
        {"actor Dunt CDARirovedev\n  pos = 1, 3, 6\n", "", ""},
    };
    expectActorCases(cases);
}

// A breakable's physics file as a content maker writes one, a jar whose lid comes off: what the game
// would refuse or meet as the level loads and the object breaks, refused by the disc build with the
// physics file's line, from the file alone as its step builds it, or against its models once every step
// has run.
std::vector<std::string> sPhysicsWarnings;

TEST_F(DiscBuildTest, ABreakablesPhysicsFileIsHeldToTheGameAndItsModelsByItsLines)
{
    folder.write("jar.model.txt", "box body 0xF800 -0.4 0 -0.4 0.4 0.8 0.4\nbox lid 0x001F -0.45 0.8 -0.45 0.45 0.95 0.45\n");
    const std::string jar = "model jar\n"                                      // 1
                            "\n"                                               // 2
                            "definition lid\n"                                 // 3
                            "  propertiesIndex 1\n"                            // 4
                            "  mass box 4 0.9 0.15 0.9\n"                      // 5
                            "  component 1 - 0 5 1 -1 1 -1\n"                  // 6
                            "  logical 1 0 -1 box 4 0.9 0.15 0.9\n"            // 7
                            "  render 0 0 1\n"                                 // 8
                            "  collision 0 -1 -1 1 0 0.875 0 0.9 0.15 0.9\n"   // 9
                            "\n"                                               // 10
                            "definition jar\n"                                 // 11
                            "  hitPointThreshold 10\n"                         // 12
                            "  mass box 24 0.8 0.95 0.8\n"                     // 13
                            "  component 1 lid 0 15 1 -1 2 -1 1\n"             // 14
                            "  component 3 - 1 40 0 -1 1 -1 0\n"               // 15
                            "  logical 1 0 -1 box 4 0.9 0.15 0.9\n"            // 16
                            "  logical 1 1 -1 box 20 0.8 0.8 0.8\n"            // 17
                            "  render 0 0 1\n"                                 // 18
                            "  render 1 0 0\n"                                 // 19
                            "  collision 0 -1 -1 1 0 0.875 0 0.9 0.15 0.9\n"   // 20
                            "  collision 1 -1 -1 1 0 0.4 0 0.8 0.8 0.8\n"      // 21
                            "\n"                                               // 22
                            "properties\n"                                     // 23
                            "properties\n";                                    // 24
    SDiscBuild checked = options(folder.disc());
    checked.checkContent = true;
    checked.warn = [](const std::string& warning) { sPhysicsWarnings.push_back(warning); };
    folder.write("staging.yes", "loose\n");
    folder.write("disc.txt", "model models/jar.smb jar.model.txt\nphysics physics/jar.phys2b jar.txt\n"
                             "copy staging.yes staging.yes\n");
    struct Case {
        const char* was;
        const char* becomes;
        const char* message;
    };
    const Case cases[] = {
        // Against the models, once every step has run.
        {"model jar\n", "model jarr\n",
         "jar.txt, line 1: the model line names the model \"jarr\", but models\\jarr.smb is not on the disc"},
        {"render 1 0 0", "render 1 0 5",
         "jar.txt, line 19: Object def 'jar': render part modelPartIndex 5 is out of range (2), and the game stops "
         "loading the level that places the object"},
        {"\n\ndefinition lid", "\ngibset 0 1 0 4\ndefinition lid", "jar.txt, line 2: Gib part index 4 is out of range (2)"},
        // The model's collision part handles run from its mesh parts' count.
        {"collision 1 -1 -1 1 0 0.4 0 0.8 0.8 0.8", "collision 1 0 1 6 0 0.4 0 0.8 0.8 0.8",
         "jar.txt, line 21: Invalid collision part handle 1 for part"},
        // From the file alone, as the step builds it.
        {"\n\ndefinition lid", "\ngibset 3 0\ndefinition lid",
         "jar.txt, line 2: Gib model index 3 is out of range (1), and the game stops"},
        {"component 3 - 1 40 0 -1 1 -1 0", "component 3 - 1 40 0 -1 1 -1 7",
         "jar.txt, line 15: Object def 'jar': component neighbour 7 is out of range (2)"},
        {"render 1 0 0", "render 2 0 0", "jar.txt, line 19: Object def 'jar': render part logicalPartIndex 2 is out"},
        {"propertiesIndex 1", "propertiesIndex -1",
         "jar.txt, line 4: lid's propertiesIndex -1 is below 0, and the game stops on it as the object loads"},
        {"\n\ndefinition lid", "\nversions 5 2 1\ndefinition lid",
         "jar.txt, line 2: the game reads a physics file of versions 6 2 1 only"},
        // Nothing to collide with: the game would not set the chunk up.
        {"  collision 0 -1 -1 1 0 0.875 0 0.9 0.15 0.9\n\ndefinition jar", "\ndefinition jar",
         "jar.txt, line 3: lid has no collision line, and the game refuses to set up a chunk without one"},
        // The crate's plank, copied: a chunk is made where its object stands, here in the jar's body.
        {"collision 0 -1 -1 1 0 0.875 0 0.9 0.15 0.9\n\n", "collision 0 -1 -1 1 0 0.4 0 0.9 0.15 0.9\n\n",
         "jar.txt, line 9: this collision part of the chunk lid lies 0.50 ft deep inside jar's collision part on line "
         "21, which stays when jar's component on line 14 breaks off as lid; the game makes a chunk where its object "
         "stands, so the two burst apart and the blow breaks what stays"},
    };
    for (const Case& test : cases) {
        std::string source = jar;
        const size_t at = source.find(test.was);
        ASSERT_NE(at, std::string::npos) << test.was;
        source.replace(at, strlen(test.was), test.becomes);
        folder.write("jar.txt", source);
        std::string error;
        EXPECT_FALSE(buildDisc(checked, error)) << test.becomes;
        EXPECT_EQ(error.rfind("disc.txt, line 2: jar.txt, line ", 0), 0u) << error;
        EXPECT_NE(error.find(test.message), std::string::npos) << error;
    }

    // As written it builds, and says nothing; a lid that touches the body where it sits on it is no fault.
    folder.write("jar.txt", jar);
    std::string error;
    sPhysicsWarnings.clear();
    ASSERT_TRUE(buildDisc(checked, error)) << error;
    EXPECT_TRUE(sPhysicsWarnings.empty());

    // A piece only felt may be meant: a component, or a whole object, that draws nothing is said.
    std::string unseen = jar;
    unseen.erase(unseen.find("  render 1 0 0\n"), strlen("  render 1 0 0\n"));
    folder.write("jar.txt", unseen);
    ASSERT_TRUE(buildDisc(checked, error)) << error;
    std::string invisible = unseen;
    invisible.erase(invisible.find("  render 0 0 1\n"), strlen("  render 0 0 1\n"));
    invisible.erase(invisible.find("  render 0 0 1\n"), strlen("  render 0 0 1\n"));
    folder.write("jar.txt", invisible);
    ASSERT_TRUE(buildDisc(checked, error)) << error;
    const std::vector<std::string> said = {
        "disc.txt, line 2: jar.txt, line 15: jar's component has no render line on its logical parts: it collides but "
        "is never drawn",
        "disc.txt, line 2: jar.txt, line 3: lid has no render line: the chunk collides but is never drawn",
        "disc.txt, line 2: jar.txt, line 10: jar has no render line: the object collides but is never drawn"};
    EXPECT_EQ(sPhysicsWarnings, said);
}

// A program's dialogue and the bank of its lines, as the game and the sound kit read them: each line by its
// tag with its text and bound sound, each sound an event of its length with a marker naming the line, and
// the length table timing it by its whole name.
TEST_F(DiscBuildTest, ADialogueStepWritesTheDatabaseAndTheBankItsLinesNeed)
{
    const std::string longTag = "dunt_" + std::string(150, 'x');
    folder.write("talk.txt", "# the hosts\n"
                             "line Dunt_Hello 2.5 Hello! I'm Dunt.\n"
                             "line zelka_hi - \"Hi # there \"\n"
                             "line " + longTag + " 0.25 A long one.\n"
                             "event Sizzle 1\n"
                             "event Music -\n");
    folder.write("staging.yes", "loose\n");
    const std::string staging = "copy staging.yes staging.yes\n";
    std::string error;
    ASSERT_TRUE(build(staging + "dialogue world/en/talk.ddb sound/Wii/English(US)/Talk.bnk talk.txt\n", error)) << error;
    std::string bytes = TempDiscFolder::readFile(built() + "/world/en/talk.ddb");
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    CDialogDatabase database;
    DynamicString why;
    ASSERT_TRUE(database.loadBinary(in, why)) << static_cast<const char*>(why);
    ASSERT_EQ(database.getEntryCount(), 3);
    const CDialogDatabaseEntry* const hello = database.find("dunt_hello");
    ASSERT_NE(hello, nullptr);
    EXPECT_STREQ(hello->text, "Hello! I'm Dunt.");
    EXPECT_EQ(hello->sound.getID(), AK::SoundEngine::GetIDFromString("Dunt_Hello"));
    ASSERT_NE(database.find("ZELKA_HI"), nullptr);
    EXPECT_STREQ(database.find("ZELKA_HI")->text, "Hi # there ") << "quotes keep a '#' and the blanks at its ends";

    bytes = TempDiscFolder::readFile(built() + "/sound/Wii/English(US)/Talk.bnk");
    std::vector<kits::sound::SBankEvent> events;
    ASSERT_TRUE(kits::sound::readBankEvents(bytes.data(), bytes.size(), events));
    ASSERT_EQ(events.size(), 4u) << "a line without a sound has no event";
    EXPECT_EQ(events[0].name, "Dunt_Hello");
    EXPECT_EQ(events[0].lengthMs, 2500);
    EXPECT_EQ(events[0].markers, (std::vector<std::pair<unsigned, std::string>>{{0u, "Dunt_Hello"}}));
    EXPECT_EQ(events[1].name, longTag);
    EXPECT_EQ(events[1].lengthMs, 250);
    EXPECT_EQ(events[2].name, "Sizzle");
    EXPECT_TRUE(events[2].markers.empty());
    EXPECT_EQ(events[3].lengthMs, -1) << "\"-\": until stopped";

    bytes = TempDiscFolder::readFile(built() + "/sound/Wii/English(US)/Talk.wwl");
    cAudioExtendedInfo lengths;
    char reason[128];
    ASSERT_TRUE(lengths.readImage(reinterpret_cast<const u8*>(bytes.data()), static_cast<int>(bytes.size()), reason,
                                  sizeof reason))
        << reason;
    EXPECT_EQ(lengths.getCount(), 3);
    u32 milliseconds = 0;
    ASSERT_TRUE(lengths.find(("dunt_" + std::string(150, 'x')).c_str(), milliseconds));
    EXPECT_EQ(milliseconds, 250u) << "timed by the whole tag";
    ASSERT_TRUE(lengths.find("sizzle", milliseconds));
    EXPECT_EQ(milliseconds, 1000u);

    // A bank alone.
    ASSERT_FALSE(build(staging + "sounds sound/Wii/Sfx.bnk talk.txt\n", error));
    EXPECT_EQ(error, "disc.txt, line 2: talk.txt, line 2: a \"sounds\" step writes a bank alone, and a line of dialogue "
                     "needs its text on the disc too: build it with a \"dialogue\" step");
    folder.write("sfx.txt", "event Sizzle 1.5\n");
    ASSERT_TRUE(build(staging + "sounds sound/Wii/Sfx.bnk sfx.txt\n", error)) << error;
    EXPECT_EQ(TempDiscFolder::readFile(built() + "/sound/Wii/Sfx.bnk"),
              std::string(kits::sound::kBankHeader) + "\nevent Sizzle 1500\n");
}

// What the game or the sound kit would take otherwise than written, refused with the source's line.
TEST_F(DiscBuildTest, ADialoguesMistakesAreRefusedWithTheirLine)
{
    const std::string tag256(256, 't');
    struct Case {
        std::string source;
        std::string message;
    };
    const Case cases[] = {
        {"say hello\n", "talk.txt, line 1: can't read \"say hello\": a line is \"line TAG SECONDS TEXT...\" or "
                        "\"event NAME SECONDS\""},
        {"line hello 1\n", "talk.txt, line 1: the line hello has no text: its subtitle and its text would show nothing"},
        {"line hello 1 \"\"\n", "talk.txt, line 1: the line hello has no text"},
        {"line hello 0 Hi\n", "talk.txt, line 1: the length \"0\" is no number of seconds above 0 and at most 2147483"},
        {"line hello 0.0004 Hi\n", "talk.txt, line 1: the length \"0.0004\" is no number"},
        {"line hello 2147484 Hi\n", "talk.txt, line 1: the length \"2147484\" is no number"},
        {"line hello nan Hi\n", "talk.txt, line 1: the length \"nan\" is no number"},
        {"line hello! 1 Hi\n", "talk.txt, line 1: the tag \"hello!\" holds '!': a tag or event name is letters, digits, "
                               "'_', '-' and '.'"},
        {"line " + tag256 + " 1 Hi\n", "talk.txt, line 1: the tag \"" + tag256.substr(0, 40) + "...\" has 256 characters"},
        {"line hello 1 Hi\n\nline HELLO 1 Ho\n",
         "talk.txt, line 3: the tag \"HELLO\" is line 1's again (the game and the sound kit find names in any case): give "
         "each its own name"},
        {"line hello 1 Hi\nevent Hello 1\n", "talk.txt, line 2: the event \"Hello\" is line 1's again"},
        {"line hello 1 \"Say \"hi\"\"\n", "talk.txt, line 1: the text of hello holds a '\"' inside it"},
    };
    for (const Case& test : cases) {
        folder.write("talk.txt", test.source);
        std::string error;
        EXPECT_FALSE(build("dialogue world/en/talk.ddb sound/Wii/Talk.bnk talk.txt\n", error)) << test.source;
        EXPECT_EQ(error.substr(0, ("disc.txt, line 1: " + test.message).size()), "disc.txt, line 1: " + test.message)
            << test.source;
    }
    folder.write("talk.txt", "line hello 1 Hi\n");
    const Case places[] = {
        {"dialogue world/talk.ddb sound/Wii/Talk.bnk talk.txt\n",
         "the game reads a program's dialogue database from world/LANGUAGE/PROGRAM.ddb (LANGUAGE one of en, fr, it, es, "
         "de, ja, pt, nl, ko, cs, hu, pl, ru, ps; English is en), not from world/talk.ddb"},
        {"dialogue world/english/talk.ddb sound/Wii/Talk.bnk talk.txt\n", "the game reads a program's dialogue database"},
        {"dialogue world/en/talk.txt sound/Wii/Talk.bnk talk.txt\n", "the game reads a program's dialogue database"},
        {"dialogue world/en/talk.ddb sound/Talk.bnk talk.txt\n",
         "the game loads a sound bank from sound/Wii/NAME.bnk, or from sound/Wii/LANGUAGE/NAME.bnk for a language's own "
         "(LANGUAGE one of English(US), French(France), Italian, Spanish(Spain), German), not from sound/Talk.bnk"},
        {"dialogue world/en/talk.ddb sound/Wii/Dutch/Talk.bnk talk.txt\n", "the game loads a sound bank from"},
        {"sounds sound/Wii/Talk.wav talk.txt\n", "the game loads a sound bank from"},
        {"dialogue world/en/talk.ddb sound/Wii/" + std::string(124, 'b') + ".bnk talk.txt\n",
         "the bank's name " + std::string(124, 'b') + ".bnk has 128 characters, and the game's sound front end keeps at "
         "most 127: shorten it"},
    };
    for (const Case& test : places) {
        std::string error;
        EXPECT_FALSE(build(test.source, error)) << test.source;
        EXPECT_EQ(error.substr(0, ("disc.txt, line 1: " + test.message).size()), "disc.txt, line 1: " + test.message);
    }
    std::string error;
    EXPECT_TRUE(build("dialogue world/EN/talk.ddb sound/Wii/" + std::string(123, 'b') + ".bnk talk.txt\n", error))
        << error;
}

std::vector<std::string> sDialogueWarnings;

// Across the disc: a dialogue is its program's, published beside the global program's; what a listing
// names of it is there; its bank is loaded by a listing or with every level.
TEST_F(DiscBuildTest, ADialogueIsItsProgramsAndWhatListingsNameOfItIsThere)
{
    const std::string lines = "line Dunt_Hello 2 Hello!\nline Chef_Tip 1 Stir.\n";
    const std::string step = "dialogue world/en/MainMenuAlpha.ddb sound/Wii/Talk.bnk world/talk.txt\n";
    // The front end's listing asks, at its end, for the line of its eighth string, [data+28].
    const auto asking = [](const std::string& call, const char* slot = "[12]") {
        return "\n.string \"Dunt_Hello\"\nasked:\n mov [8], _\n mov " + std::string(slot) + ", [data+28]\n call #N\"" +
               call + "\", _, #8\n ret\n";
    };
    struct Case {
        std::vector<std::pair<std::string, std::string>> added;
        std::string message;  // empty: it builds
    };
    const Case cases[] = {
        {{{"world/talk.txt", lines}, {"disc.txt", step}}, ""},
        {{{"world/talk.txt", lines}, {"disc.txt", "dialogue world/en/Nobody.ddb sound/Wii/Talk.bnk world/talk.txt\n"}},
         "world/talk.txt, world/en/Nobody.ddb is the dialogue of the program \"Nobody\", which no script step builds "
         "(world/Nobody.talvo): the game reads a program's dialogue as it loads the program, so it would never be read"},
        {{{"world/talk.txt", lines},
          {"world/global.txt", "line Tip 1 Go.\nline chef_tip 1 Stir!\n"},
          {"disc.txt", step + "dialogue world/en/global.ddb sound/Wii/Global.bnk world/global.txt\n"}},
         "world/talk.txt, line 2: the line Chef_Tip is the global program's too (disc.txt, line "},
        {{{"world/talk.txt", lines}, {"disc.txt", step},
          {"world/MainMenuAlpha.tasm", asking("@CDialogDatabaseEntry findDBEntry(String)")}}, ""},
        {{{"world/talk.txt", "line Zelka_Hi 1 Hi.\n"}, {"disc.txt", step},
          {"world/MainMenuAlpha.tasm", asking("@CDialogDatabaseEntry findDBEntry(String)")}},
         "world/MainMenuAlpha.tasm, line 84: the call of findDBEntry, with the string of [data+28] (its .string on line "
         "80), names the dialogue line \"Dunt_Hello\", which no dialogue database of the level's programs holds (it reads "
         "world/en/MainMenuAlpha.ddb): the game would find no such line"},
        {{{"world/MainMenuAlpha.tasm", asking("void QueueSubtitle(string,float,float)", "[8]")}},
         "names the dialogue line \"Dunt_Hello\", which no dialogue database of the level's programs holds (none is "
         "built: build one with a \"dialogue\" step)"},
        {{{"world/talk.txt", "line Zelka_Hi 1 Hi.\n"}, {"disc.txt", step},
          {"world/MainMenuAlpha.tasm", "\nnamed:\n mov [8], #D\"CDialogDatabaseEntry Dunt_Hello\"\n ret\n"}},
         "world/MainMenuAlpha.tasm, line 81: \"CDialogDatabaseEntry Dunt_Hello\" is used, but no dialogue database of the "
         "level's programs (its own and the global one) holds the line Dunt_Hello: add it to the dialogue's source, or "
         "correct the tag"},
        {{{"world/talk.txt", lines}, {"disc.txt", step},
          {"world/MainMenuAlpha.tasm", "\nnamed:\n mov [8], #D\"CDialogDatabaseEntry dunt_hello\"\n ret\n"}}, ""},
        // A bank no step builds: the steps that build one are named.
        {{{"world/MainMenuAlpha.tasm", "\n.string \"Nobank.bnk\"\nloads:\n mov [8], [data+28]\n"
                                       " call #N\"void LoadSoundBank(string)\", _, #8\n ret\n"}},
         "world/MainMenuAlpha.tasm, line 83: the call of LoadSoundBank, with the string of [data+28] (its .string on line "
         "80), names the sound bank \"Nobank.bnk\", but sound\\Wii\\Nobank.bnk is not on the disc: build it with a "
         "\"sounds\" or \"dialogue\" step of disc.txt, or correct the name"},
    };
    for (const Case& test : cases) {
        std::string error;
        EXPECT_EQ(buildSampleWith(test.added, error), test.message.empty()) << test.message;
        EXPECT_NE(error.find(test.message), std::string::npos) << error;
    }
    // A bank none of the game's own that no listing loads plays nothing; a listing's LoadSoundBank loads it.
    std::string error;
    ASSERT_TRUE(buildSampleWith({{"world/talk.txt", lines}, {"disc.txt", step}}, error)) << error;
    ASSERT_EQ(sampleWarnings().size(), 1u);
    EXPECT_NE(sampleWarnings()[0].find("world/talk.txt, the bank sound/Wii/Talk.bnk is loaded by no listing's "
                                       "LoadSoundBank or LoadSoundBankAsync, and is none of the banks the game loads "
                                       "with every level (Init, Player and Global): its sounds would not play"),
              std::string::npos)
        << sampleWarnings()[0];
    ASSERT_TRUE(buildSampleWith({{"world/talk.txt", lines}, {"disc.txt", step},
                                 {"world/MainMenuAlpha.tasm", "\n.string \"talk.bnk\"\nloads:\n mov [8], [data+28]\n"
                                                              " call #N\"void LoadSoundBank(string)\", _, #8\n ret\n"}},
                                error))
        << error;
    EXPECT_TRUE(sampleWarnings().empty());
    ASSERT_TRUE(buildSampleWith({{"world/talk.txt", lines},
                                 {"disc.txt", "dialogue world/en/MainMenuAlpha.ddb sound/Wii/Global.bnk world/talk.txt\n"}},
                                error))
        << error;
    EXPECT_TRUE(sampleWarnings().empty());
}

// Every script sprite of a level record caches, besides its picture, the textures the sprite element
// draws itself: the sample disc builds them, so a content maker's sprite needs only its picture, and a
// disc without them is refused where a record has a sprite.
TEST_F(DiscBuildTest, AScriptSpriteFindsTheTexturesItsElementDraws)
{
    const std::string source = folder.root + "/source";
    SDiscBuild checked = options(source);
    checked.checkContent = true;
    const auto withSprites = [&](const char* dropped) {
        fs::remove_all(source);
        fs::copy(SIZZLEBROOK_SOURCE_DISC, source, fs::copy_options::recursive);
        const std::string records = source + "/data/LevelMetaData/LevelMetaData.txt";
        TempDiscFolder::writeFile(records, TempDiscFolder::readFile(records) +
                                               "  image Title ui\\titleScreen.tga\n  sprite Hint Title 3 3 Stir\n"
                                               "  sprite Dim - 3 3\n");
        std::string steps = TempDiscFolder::readFile(source + "/disc.txt");
        const size_t at = steps.find(dropped);
        if (at != std::string::npos) {
            steps.erase(at, strlen(dropped));
        }
        TempDiscFolder::writeFile(source + "/disc.txt", steps);
        std::string error;
        return buildDisc(checked, error) ? std::string() : error;
    };
    EXPECT_EQ(withSprites(""), "");
    const struct {
        const char* step;
        const char* message;
    } cases[] = {
        {"texture art/ui/text_glow.tex pictures/ui/text_glow.png\n",
         "data/LevelMetaData/LevelMetaData.txt, line 11: the game's sprite element, which draws sprite Hint of level "
         "KitchenChallenge, names the texture \"ui\\text_glow.tga\", but art\\ui\\text_glow.tex is not on the disc"},
        {"texture art/ui/radial_glow_ray.tex pictures/ui/radial_glow_ray.png\n",
         "line 11: the game's sprite element, which draws sprite Hint of level KitchenChallenge, names the texture "
         "\"UI\\radial_glow_ray.tga\", but art\\UI\\radial_glow_ray.tex is not on the disc"},
        {"texture art/ui/screenDim.tex pictures/ui/screen_dim.png\n",
         "line 12: the game's sprite element, which draws sprite Dim of level KitchenChallenge, names the texture "
         "\"ui\\screenDim.tga\", but art\\ui\\screenDim.tex is not on the disc"},
    };
    for (const auto& test : cases) {
        const std::string error = withSprites(test.step);
        EXPECT_NE(error.find(test.message), std::string::npos) << error;
    }
}

// A content maker's sprites on the sample disc's base: the level whose record has them starts and plays,
// where the game stopped caching them ("Couldn't load sprite texture").
TEST_F(DiscBuildTest, ALevelWithScriptSpritesStartsOnTheSampleDisc)
{
    const std::string source = folder.root + "/source";
    fs::copy(SIZZLEBROOK_SOURCE_DISC, source, fs::copy_options::recursive);
    const std::string records = source + "/data/LevelMetaData/LevelMetaData.txt";
    std::string text = TempDiscFolder::readFile(records);
    const std::string tag = "  tag LevelDisplayTag_MainMenuAlpha\n";
    ASSERT_NE(text.find(tag), std::string::npos);
    text.insert(text.find(tag) + tag.size(), "  image Title ui\\titleScreen.tga\n  sprite Hint Title 3 3 Stir\n"
                                             "  sprite Dim - 3 3\n");
    TempDiscFolder::writeFile(records, text);
    SDiscBuild checked = options(source);
    checked.checkContent = true;
    std::string error;
    ASSERT_TRUE(buildDisc(checked, error)) << error;
    TempDiscFolder::writeFile(built() + "/autorun.txt",
                              "loadLevel(levelname=MainMenuAlpha.lvl)\nwait(time=1)\nexitGame\n");
    const ProgramRun run = runProgram(SIZZLEBROOK_PROGRAM, {"--disc", built(), "--out", folder.root + "/out", "--nand",
                                                            folder.root + "/nand", "--stop-after", "300",
                                                            "--exit-on-fatal", "--seed", "1"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("Fatal error"), std::string::npos) << run.err;
    EXPECT_NE(TempDiscFolder::readFile(folder.root + "/out/automation/autorun.log").find("exitGame"), std::string::npos);
}

// What the disc build writes, read back and drawn by the renderer: the sample disc's kitchen by the
// set's colour pass from inside the room, and textures from pictures.
class SetRender : public RenderTest {
protected:
    // A source folder of its own: the textures and stock materials every set draws with, the files
    // given and disc.txt, whose steps follow those of the stock materials.
    std::string ownSource(const std::vector<std::pair<std::string, std::string>>& files, const std::string& steps)
    {
        const std::string source = folder.root + "/source";
        writePng(source + "/white.png", 8, 8, std::vector<u32>(64, 0xFFFFFFFFu));
        writePng(source + "/black.png", 8, 8, std::vector<u32>(64, 0xFF000000u));
        for (const auto& [name, text] : files) {
            TempDiscFolder::writeFile(source + "/" + name, text);
        }
        TempDiscFolder::writeFile(source + "/disc.txt", "texture art/white.tex white.png\ntexture art/_swatch_gray_000.tex "
                                                        "black.png\nstock-materials\n" + steps);
        return source;
    }

    // Builds the disc from source into folder.root/built and loads its set as the level's, its
    // materials cached, ready to draw.
    void loadSet(const std::string& source, const std::string& set)
    {
        const SDiscBuild build = discBuild(source, folder.root + "/built");
        std::string error;
        ASSERT_TRUE(buildDisc(build, error)) << error;
        sdk::dvd::setDiscRoot(build.discFolder.c_str());
        CMaterialCache::init();
        CMaterialCache::cacheStockMaterials();
        const std::string bytes = TempDiscFolder::readFile(build.discFolder + "/" + set);
        DynamicString message;
        ASSERT_TRUE(loadSetBytes(gPortalSet, bytes, message)) << static_cast<const char*>(message);
        ASSERT_TRUE(gPortalSet.initScene(message));
        for (int i = 0; i < gPortalSet.materialCount; ++i) {
            CStrList dependencies;
            ASSERT_TRUE(gPortalSet.materials[i]->cache(message, dependencies)) << static_cast<const char*>(message);
        }
        list.reset();
        list.masterClipVolume.numSlabs = 0;
        list.roomSceneBits[0] = CDisplayList::kRoomInMainScene;
        info = SDisplayListCallbackInfo();
        info.reset();
        info.displayList = &list;
        info.scene = list.getScene(0);
        info.scene->kind = CDisplayListScene::eKind_Main;
        CMini3D::setValidStates();
    }

    void TearDown() override
    {
        gPortalSet.unload();
        CMaterialCache::kill();
        RenderTest::TearDown();
    }

    void drawFrom(const CVector& position, const CEulerAngles& angles)
    {
        CMini3D::setFocalLength(28.0f, eZoomHorizontal);
        CMini3D::setViewPosition(position);
        CMini3D::setViewOrientation(angles);
        sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
        CPortalSet::opaqueDisplayListCallback(&info);
    }

    CDisplayList list;
    SDisplayListCallbackInfo info;
};

class SampleDiscRender : public SetRender {
protected:
    void SetUp() override
    {
        SetRender::SetUp();
        loadSet(SIZZLEBROOK_SOURCE_DISC, "sets/Kitchen.bst");
    }
};

// A box whose cells pass what the renderer draws in one packet (27,200 vertices) is cut into parts of
// its name, each of whole cells the renderer draws: a floor of 48 by 48 feet is drawn whole, its far
// right corner (in the second packet) as well as its middle.
TEST_F(SetRender, ABoxOfMoreCellsThanAPacketDrawsIsCutIntoPacketsAndDrawnWhole)
{
    const std::string source = ownSource({{"floor.set.txt", "ambient 1 1 1\nmaterial floor\nroom Hall\n"
                                                             "  box floor 0 -24 -1 -24 24 0 24 0xFFFF\n"}},
                                         "material materials/floor.mtb white\nset sets/Floor.bst floor.set.txt\n");
    loadSet(source, "sets/Floor.bst");
    const CRoom& room = *gPortalSet.getRoom(0);
    ASSERT_EQ(room.renderPartCount, 2) << "48 x 1 x 48 cells: 28,800 vertices";
    EXPECT_EQ(room.renderParts[0].vertexCount, 27198);
    EXPECT_EQ(room.renderParts[1].vertexCount, 28800 - 27198);
    EXPECT_EQ(room.renderParts[0].nameHash, room.renderParts[1].nameHash);
    EXPECT_EQ(room.collisionPartCount, 1);

    drawFrom(CVector(0.0f, 6.0f, -30.0f), CEulerAngles(0.0f, 0.0f, 0.0f));
    for (const CVector& point : {CVector(0.0f, 0.0f, 0.0f), CVector(-20.0f, 0.0f, 20.0f), CVector(23.0f, 0.0f, 23.0f)}) {
        STVertex out;
        CMini3D::rotatePoint(point, &out);
        ASSERT_TRUE(out.sx > 2 && out.sx < 637 && out.sy > 2 && out.sy < 453) << point.x << ", " << point.z;
        const int x = static_cast<int>(out.sx);
        const int y = static_cast<int>(out.sy);
        EXPECT_EQ(litPixels(x - 1, y - 1, x + 1, y + 1), 9) << "the floor at " << point.x << ", " << point.z;
    }

    // The most whole cells of a packet, 27,198 vertices: a box of 27,192 is one part, one of 27,204 two.
    const struct {
        const char* box;
        std::vector<s32> vertices;
    } cases[] = {
        {"0 0 0 0 5 24 74", {27192}},
        {"0 -93 0 -93 -88 7 93", {27198, 6}},
    };
    for (const auto& test : cases) {
        SSetDesc set;
        std::string error;
        ASSERT_TRUE(parseSetSource(std::string("material m\nroom Hall\ntile 6\n  box b ") + test.box + " 0xFFFF\n",
                                   set, error))
            << error;
        std::vector<s32> counts;
        for (const SSetRenderPartDesc& part : set.rooms[0].renderParts) {
            counts.push_back(part.mesh.packet.vertexCount);
            EXPECT_EQ(part.name, "b");
        }
        EXPECT_EQ(counts, test.vertices) << test.box;
    }
}

// Names at the lengths the game's loaders take: a material of 39 characters with its folder draws the set,
// and a model of 47 loads; one more character each is refused by the disc build.
TEST_F(SetRender, NamesAtTheLengthsTheGamesLoadersTakeBuildLoadAndDraw)
{
    const std::string material = "kitchen\\" + std::string(31, 'm');
    const std::string model = std::string(47, 'p');
    const auto steps = [&](const std::string& materialFile, const std::string& modelFile) {
        return ownSource({{"box.model.txt", "box lid 0xFFFF 0 0 0 1 1 1\n"},
                          {"floor.set.txt", "ambient 1 1 1\nmaterial " + material +
                                                "\nroom Hall\n  box floor 0 -4 -1 -4 4 0 4 0xFFFF\n"}},
                         "material materials/kitchen/" + materialFile + ".mtb white\nmodel models/" + modelFile +
                             ".smb box.model.txt\nset sets/Floor.bst floor.set.txt\n");
    };
    const std::string source = steps(std::string(31, 'm'), model);
    loadSet(source, "sets/Floor.bst");
    drawFrom(CVector(0.0f, 3.0f, -12.0f), CEulerAngles(0.0f, 0.0f, 0.0f));
    STVertex middle;
    CMini3D::rotatePoint(CVector(0.0f, 0.0f, 0.0f), &middle);
    const int x = static_cast<int>(middle.sx);
    const int y = static_cast<int>(middle.sy);
    EXPECT_EQ(litPixels(x - 1, y - 1, x + 1, y + 1), 9) << "the floor in the material of 39 characters";
    CModelCache::init();
    DynamicString error;
    CStrList dependencies;
    CModel* const loaded = CModelCache::load(model.c_str(), error, dependencies);
    EXPECT_NE(loaded, nullptr) << static_cast<const char*>(error);
    CModelCache::removeReference(loaded);
    CModelCache::kill();

    std::string refused;
    steps(std::string(32, 'm'), model);
    EXPECT_FALSE(buildDisc(discBuild(source, folder.root + "/again"), refused));
    EXPECT_NE(refused.find("is 40 characters long.  Max is 39."), std::string::npos) << refused;
    steps(std::string(31, 'm'), model + "p");
    EXPECT_FALSE(buildDisc(discBuild(source, folder.root + "/again"), refused));
    EXPECT_NE(refused.find("is 48 characters long. Max is 47"), std::string::npos) << refused;
}

TEST_F(SampleDiscRender, TheRoomIsDrawnTexturedAndLit)
{
    // From the open side, looking at the counter against the back wall.
    drawFrom(CVector(0.0f, 5.0f, -9.0f), CEulerAngles(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(litPixels(0, 0, 639, 455), 640 * 456) << "walls, floor and ceiling close the room";
    // The floor's tiles in both their colours along a line near the bottom.
    int red = 0;
    int cream = 0;
    for (int x = 0; x < 640; ++x) {
        const sdk::gx::Pixel p = sdk::gx::efbColor(x, 420);
        red += p.r > p.g + 60 ? 1 : 0;
        cream += p.r > 170 && p.g > 150 ? 1 : 0;
    }
    EXPECT_GT(red, 150);
    EXPECT_GT(cream, 150);
    // The wooden counter in the middle.
    const sdk::gx::Pixel wood = sdk::gx::efbColor(320, 330);
    EXPECT_TRUE(wood.r > wood.g && wood.g > wood.b && wood.r > 80) << int(wood.r) << " " << int(wood.g) << " " << int(wood.b);
    // The lamp's light on the back wall: bright in the middle, dimmer towards the corners.
    const sdk::gx::Pixel middle = sdk::gx::efbColor(320, 200);
    const sdk::gx::Pixel side = sdk::gx::efbColor(80, 170);
    EXPECT_GT(middle.g, 200);
    EXPECT_GT(middle.g, side.g + 50);
}

TEST_F(SampleDiscRender, TheSteamRisesFromThePanAndDraws)
{
    const std::string bytes = TempDiscFolder::readFile(folder.root + "/built/fx/pan_steam.vxb");
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    CEffect effect;
    DynamicString message;
    ASSERT_TRUE(effect.loadBinary(in, message)) << static_cast<const char*>(message);
    effect.cache();
    CEffectInstance instance;
    // Made without the manager, whose effect heap this test does not make: the general heap serves.
    instance.useEffectHeap = false;
    instance.effect = &effect;
    instance.state = CEffectInstance::eState_Active;
    ASSERT_TRUE(effect.setupEffectInstance(&instance));
    for (int frame = 0; frame < 45; ++frame) {
        effect.process(1.0f / 30.0f, &instance);
    }
    // 20 puffs a second living a second and a half, all above the pan.
    const CParticleSystem* const system = static_cast<const CParticleSystem*>(effect.getModuleFromIndex(0));
    const SParticleSystemInstance* const block = system->getBlock(&instance);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(block->count, 20);
    EXPECT_LE(block->count, 32);
    // Oldest first: the old ones have risen well clear of the pan.
    const char* const oldest = const_cast<SParticleSystemInstance*>(block)->records();
    EXPECT_GT(reinterpret_cast<const CVector*>(oldest + system->getOffset(eParticleAttrib_Position))->y, 1.0f);
    for (int i = 0; i < block->count; ++i) {
        const char* const record = oldest + i * system->getRecordSize();
        EXPECT_GT(reinterpret_cast<const CVector*>(record + system->getOffset(eParticleAttrib_Position))->y, -0.1f);
    }

    // Every live puff goes to the renderer as one quad.
    static int sQuadVertices;
    sQuadVertices = 0;
    const auto saved = pAPIDLLquadList;
    pAPIDLLquadList = [](const CVertexDesc*, const void*, s32 count, s32) { sQuadVertices += count; };
    effect.getModuleFromIndex(11)->render(&info, &instance);
    pAPIDLLquadList = saved;
    EXPECT_EQ(sQuadVertices, 4 * block->count);
}

TEST_F(SampleDiscRender, PicturesDrawWithTheirOwnColoursInEachTexelFormat)
{
    // Left half blue-ish, right half orange, as libpng reads them.
    std::vector<u32> pixels(16 * 16, 0xFFC04020u);
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (i % 16 >= 8) {
            pixels[i] = 0xFF2080F0u;
        }
    }
    const std::string source = folder.root + "/pictures";
    writePng(source + "/halves.png", 16, 16, pixels);
    TempDiscFolder::writeFile(source + "/disc.txt", "texture art/gc.tex halves.png 17\ntexture art/linear.tex halves.png 3\n"
                                                    "texture art/compressed.tex halves.png 11\n");
    const SDiscBuild build = discBuild(source, folder.root + "/own");
    std::string error;
    ASSERT_TRUE(buildDisc(build, error)) << error;
    sdk::dvd::setDiscRoot(build.discFolder.c_str());
    float x = 40.0f;
    for (const char* name : {"gc.tga", "linear.tga", "compressed.tga"}) {
        textureStruct handle;
        handle.setName(name);
        String message;
        CStrList warnings;
        ASSERT_TRUE(CMini3D::cacheTexture(&handle, message, warnings)) << static_cast<const char*>(message);
        CMini3D::texture(&handle, 0);
        drawTexturedBox(x, 100, x + 64, 164);
        EXPECT_TRUE(colourAt(x + 16, 132, 0x2040C0, 8)) << name;
        EXPECT_TRUE(colourAt(x + 48, 132, 0xF08020, 8)) << name;
        x += 100.0f;
    }
}

}  // namespace
