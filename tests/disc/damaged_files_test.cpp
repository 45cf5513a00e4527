// The program on a copy of the sample disc with one file damaged: whether the game goes on or stops,
// the user is told which file and what is wrong with it on standard error. And the error dialogs on
// the sample disc: their text reads on their panel.
#include "sdk/types.h"
#include "tests/support/frame_png.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"
#include "tools/lib/databases/database_writers.h"
#include "tools/lib/talvo_asm/talvo_assembler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class DamagedDisc : public testing::Test {
public:
    // Public: the cases' damage steps are lambdas, not members.
    void SetUp() override
    {
        root = makeTempFolder("damage");
        ASSERT_FALSE(root.empty());
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // A fresh copy of the sample disc and empty output, flash-memory and frames folders.
    void freshFolders()
    {
        for (const char* folder : {"/disc", "/out", "/nand", "/frames"}) {
            fs::remove_all(root + folder);
        }
        fs::copy(SIZZLEBROOK_SAMPLE_DISC, root + "/disc", fs::copy_options::recursive);
        fs::create_directories(root + "/frames");
    }

    ProgramRun boot(const std::string& input, int frames, int frameStep = 30)
    {
        return bootWith(input, frames, {"--frames", root + "/frames", "--frame-step", std::to_string(frameStep)});
    }

    // A run that draws nothing: drawing is most of a run's time, and a file the challenge loads stops the
    // game in its load, before anything of it is drawn.
    ProgramRun bootUndrawn(const std::string& input, int frames) { return bootWith(input, frames, {}); }

    ProgramRun bootWith(const std::string& input, int frames, const std::vector<std::string>& more)
    {
        std::vector<std::string> arguments = {"--disc", root + "/disc", "--out", root + "/out", "--nand",
                                              root + "/nand", "--input", input, "--stop-after", std::to_string(frames),
                                              "--seed", "1", "--exit-on-fatal"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return runProgram(SIZZLEBROOK_PROGRAM, arguments);
    }

    std::string discFile(const std::string& name) const { return root + "/disc/" + name; }

    std::string contents(const std::string& name) const
    {
        std::ifstream in(discFile(name), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    void replace(const std::string& name, const std::string& text) const
    {
        std::ofstream(discFile(name), std::ios::binary | std::ios::trunc) << text;
    }

    void cutTo(const std::string& name, size_t bytes) const { replace(name, contents(name).substr(0, bytes)); }

    void halve(const std::string& name) const { cutTo(name, contents(name).size() / 2); }

    // Flips count bytes, every step bytes from first on.
    void flip(const std::string& name, size_t first, size_t step, size_t count) const
    {
        std::string bytes = contents(name);
        for (size_t i = 0; i < count && first + i * step < bytes.size(); ++i) {
            bytes[first + i * step] = static_cast<char>(~bytes[first + i * step]);
        }
        replace(name, bytes);
    }

    // The disc's file built anew from its source in the sample disc's sources, changed first.
    void rebuiltFrom(const std::string& sourceName, const std::string& was, const std::string& becomes,
                     const std::function<std::string(const std::string&)>& build)
    {
        std::ifstream in(std::string(SIZZLEBROOK_SOURCE_DISC) + "/" + sourceName, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        text.replace(text.find(was), was.size(), becomes);
        return (void)build(text);
    }

    std::string root;
};

// Built as the disc build would, for a disc build that checks nothing.
std::string levelMetaData(const std::string& text)
{
    std::vector<SLevelMetaRecordDesc> levels;
    std::vector<SItemDesc> items;
    std::string error;
    EXPECT_TRUE(parseDatabaseSource(text, levels, items, error)) << error;
    return buildLevelMetaDataFile(levels);
}

TEST_F(DamagedDisc, EachDamagedFileIsNamedWithWhatIsWrongWithIt)
{
    struct Case {
        const char* label;
        std::function<void(DamagedDisc&)> damage;
        int exitCode;
        const char* message;
        // Files the challenge loads need the run into it.
        bool challenge = false;
    };
    const Case cases[] = {
        // The game goes on without an interface movie, as the console does, but says why.
        {"a cut menu movie", [](DamagedDisc& t) { t.cutTo("art/swf/MainMenu.trf", 100); }, 0,
         "Sizzlebrook: Could not load art\\swf\\MainMenu.trf: the file is 100 bytes where its header states "},
        {"a menu movie that is no movie", [](DamagedDisc& t) { t.replace("art/swf/MainMenu.trf", "garbage\n"); }, 0,
         "Sizzlebrook: Could not load art\\swf\\MainMenu.trf: it is not a movie (bad signature) (the movie "
         "\"alpha_menu\" is not shown)\n"},
        {"a missing menu movie", [](DamagedDisc& t) { fs::remove(t.discFile("art/swf/MainMenu.trf")); }, 0,
         "Sizzlebrook: Could not load art\\swf\\MainMenu.trf: the file is not on the disc (the movie \"alpha_menu\" "
         "is not shown)\n"},
        // A font cut short would load without glyphs and every text drawn with it would vanish.
        {"the font cut to 16 bytes", [](DamagedDisc& t) { t.cutTo("data/ui/font_QM_small.fnt", 16); }, 3,
         "Fatal error: ui\\font_QM_small.fnt is corrupt: it ends before its spacing line"},
        // Cut inside its spacing line, or with a spacing line of four numbers, it loaded with no glyphs at all.
        {"the font cut inside its spacing line", [](DamagedDisc& t) { t.cutTo("data/ui/font_QM_small.fnt", 100); }, 3,
         "Fatal error: ui\\font_QM_small.fnt is corrupt: its spacing line holds 3 numbers, where a version-3 font "
         "gives 7 or 11"},
        {"the font's spacing line of 4 numbers",
         [](DamagedDisc& t) {
             std::string text = t.contents("data/ui/font_QM_small.fnt");
             text.replace(text.find("0,23,2,2,1,24,22\n"), 17, "0,23,2,2\n");
             t.replace("data/ui/font_QM_small.fnt", text);
         },
         3,
         "Fatal error: ui\\font_QM_small.fnt is corrupt: its spacing line holds 4 numbers, where a version-3 font "
         "gives 7 or 11"},
        {"the font's page cut short", [](DamagedDisc& t) { t.cutTo("art/ui/font_QM_small.tex", 100); }, 3,
         "Fatal error: Texture 'ui\\font_QM_small.tga' was selected for rendering without being cached: caching it "
         "failed with 'ui\\font_QM_small.tga': Error loading file (art\\ui\\font_QM_small.tex: "},
        // Point values past the cut would read as 0 and change every score.
        {"the point values cut short", [](DamagedDisc& t) { t.cutTo("data/pointValues.txt", 200); }, 0,
         "Sizzlebrook: ScoreMgr: data\\pointValues.txt is damaged at line 7: expected element name; the point "
         "values after it read as 0\n"},
        {"an empty front-end level", [](DamagedDisc& t) { t.replace("world/MainMenuAlpha.lvl", ""); }, 3,
         "Fatal error: Can't load level MainMenuAlpha.lvl.\nworld\\MainMenuAlpha.lvl is empty"},
        // Whatever reader meets the damage, its words name the file it was reading.
        {"a model cut in half", [](DamagedDisc& t) { t.halve("models/pan.smb"); }, 3,
         "Fatal error: Render packet data is cut short: 1344 bytes expected (reading models\\pan.smb) (", true},
        {"a skinned model cut in half", [](DamagedDisc& t) { t.halve("skeletal/carrot_pieces.bfm"); }, 3,
         "Fatal error: Render packet data is cut short: 13888 bytes expected (reading skeletal\\carrot_pieces.bfm) (",
         true},
        {"a skeleton zeroed",
         [](DamagedDisc& t) {
             const std::string name = "skeletal/carrot_pieces.skb";
             t.replace(name, std::string(t.contents(name).size(), '\0'));
         },
         3, "Fatal error: CSkeleton::loadStreamBinary - Bad version 0 must be 30 (reading skeletal\\carrot_pieces.skb) (",
         true},
        {"a material's UV animation flipped", [](DamagedDisc& t) { t.flip("materials/carrot_raw.mtb", 823, 1, 1); }, 3,
         "Fatal error: Wrong CWaveformControl binary version (reading materials\\carrot_raw.mtb) (", true},
        {"a character definition flipped", [](DamagedDisc& t) { t.flip("data/Hero.cib", 4, 1, 1); }, 3,
         "Actor 'Chef': CCharacterInfo::loadBinary - Bad variant version 233 must be 22 (reading data\\Hero.cib)"},
        // These went unsaid: the menu without its panel, the set with holes and spikes.
        {"a movie companion cut in half", [](DamagedDisc& t) { t.halve("art/swf/MainMenu.trf.data"); }, 0,
         "Sizzlebrook: Could not load art\\swf\\MainMenu.trf.data: the cached meshes of character "},
        {"an empty movie companion", [](DamagedDisc& t) { t.replace("art/swf/MainMenu.trf.data", ""); }, 0,
         "Sizzlebrook: Could not load art\\swf\\MainMenu.trf.data: the cached data ends in its header (the movie "
         "\"alpha_menu\" is not shown)\n"},
        {"a set with 200 bytes flipped", [](DamagedDisc& t) { t.flip("sets/Kitchen.bst", 5000, 1999, 200); }, 3,
         "Fatal error: Render packet data is broken: a draw command names a vertex past its vertex data (reading "
         "sets\\Kitchen.bst) ("},
        // A name one file gives another: the game's words say where it came from.
        {"a level record that names no level file",
         [](DamagedDisc& t) {
             t.rebuiltFrom("data/LevelMetaData/LevelMetaData.txt", "level KitchenChallenge", "level KitchenChalenge",
                           [&t](const std::string& text) {
                               t.replace("data/LevelMetaData/LevelMetaData.mxb", levelMetaData(text));
                               return std::string();
                           });
         },
         3,
         "Fatal error: Can't load level kitchenchalenge.lvl.\nCan't open world\\kitchenchalenge.lvl; the name came from "
         "the level meta data's record \"kitchenchalenge\" for order 1 (reading data\\LevelMetaData\\LevelMetaData.mxb)",
         true},
        {"a script that calls a native the game does not have",
         [](DamagedDisc& t) {
             t.rebuiltFrom("world/MainMenuAlpha.tasm", "void display(String,float,int)", "void dispaly(String,float,int)",
                           [&t](const std::string& text) {
                               STalvoAssembly assembly;
                               assembly.listingName = "world/MainMenuAlpha.tasm";
                               std::string error;
                               EXPECT_TRUE(assembleTalvo(text, assembly, error)) << error;
                               t.replace("world/MainMenuAlpha.talvo", assembly.objectFile);
                               return std::string();
                           });
         },
         3, "'void dispaly(String,float,int)' referenced but not defined at line 96\n\n(line 96 comes from "
            "world/MainMenuAlpha.tasm, line 34)"},
        {"a point value with a letter O",
         [](DamagedDisc& t) {
             std::string text = t.contents("data/pointValues.txt");
             text.replace(text.find("1500"), 4, "15OO");
             t.replace("data/pointValues.txt", text);
         },
         0,
         "Sizzlebrook: ScoreMgr: data\\pointValues.txt, line 9: the point value <StirFryGold> is \"15OO\", which is "
         "no number; it reads as 15\n"},
        {"a point value's closing tag broken",
         [](DamagedDisc& t) {
             std::string text = t.contents("data/pointValues.txt");
             text.replace(text.find("</GestureGoodScore>"), 2, "<");
             t.replace("data/pointValues.txt", text);
         },
         0,
         "Sizzlebrook: ScoreMgr: data\\pointValues.txt is damaged at line 2: the element <GestureGoodScore> is not "
         "closed; the point values after it read as 0\n"},
    };
    for (const Case& test : cases) {
        freshFolders();
        test.damage(*this);
        const ProgramRun run = test.challenge ? bootUndrawn(SIZZLEBROOK_SAMPLE_RUN_INPUT, 400)
                                              : boot(std::string(SIZZLEBROOK_SOURCE_DISC) + "/input/default.txt", 60);
        EXPECT_EQ(run.exitCode, test.exitCode) << test.label << "\n" << run.err;
        EXPECT_NE(run.err.find(test.message), std::string::npos) << test.label << "\n" << run.err;
    }
}

// The share of a rectangle's pixels that pass the test.
double shareOf(const std::vector<u8>& pixels, u32 width, u32 x0, u32 y0, u32 x1, u32 y1, bool (*test)(const u8*))
{
    int passing = 0;
    for (u32 y = y0; y < y1; ++y) {
        for (u32 x = x0; x < x1; ++x) {
            passing += test(&pixels[(y * width + x) * 3]) ? 1 : 0;
        }
    }
    return static_cast<double>(passing) / ((x1 - x0) * (y1 - y0));
}

bool darkGround(const u8* p)
{
    return p[0] < 120 && p[1] < 120 && p[2] < 130;
}

bool lightText(const u8* p)
{
    return p[0] > 170 && p[1] > 170 && p[2] > 170;
}

// The dialogs write white and light grey text on their panel: the panel must be dark for it to read
// (a white one showed the corrupted-save dialog as its buttons alone).
TEST_F(DamagedDisc, TheErrorDialogsTextReadsOnTheirPanel)
{
    struct Case {
        const char* label;
        std::function<std::string(DamagedDisc&)> prepare;
        // A band of the panel that holds the dialog's message.
        u32 x0, y0, x1, y1;
        // What standard error says of it.
        const char* said;
    };
    const Case cases[] = {
        {"the controller dialog",
         [](DamagedDisc& t) {
             const std::string input = t.root + "/off.txt";
             std::ofstream(input) << "0 0 connect=nunchuk battery=4 pointer=0,0 dist=1.5 acc=0,0,1 nacc=0,0,1\n"
                                     "60 0 connect=off\n";
             return input;
         },
         120, 180, 520, 225, ""},
        {"the corrupted-save dialog",
         [](DamagedDisc& t) {
             const std::string data = t.root + "/nand/title/00010000/53425245/data";
             fs::create_directories(data);
             std::string bytes(18944, '\0');
             for (size_t i = 0; i < bytes.size(); ++i) {
                 bytes[i] = static_cast<char>(i % 251);
             }
             std::ofstream(data + "/save0000.sav", std::ios::binary) << bytes;
             return std::string(SIZZLEBROOK_SOURCE_DISC) + "/input/default.txt";
         },
         70, 140, 570, 162,
         "/nand/title/00010000/53425245/data/save0000.sav\" is damaged: it is not a save of this game (its header "
         "lacks the game's mark)\n"},
    };
    for (const Case& test : cases) {
        freshFolders();
        const std::string input = test.prepare(*this);
        const ProgramRun run = boot(input, 151, 150);
        ASSERT_EQ(run.exitCode, 0) << test.label << "\n" << run.err;
        EXPECT_NE(run.err.find(test.said), std::string::npos) << test.label << "\n" << run.err;
        u32 width = 0;
        u32 height = 0;
        const std::vector<u8> pixels = readFramePng(root, 150, width, height);
        ASSERT_FALSE(pixels.empty()) << test.label;
        EXPECT_GT(shareOf(pixels, width, test.x0, test.y0, test.x1, test.y1, darkGround), 0.6) << test.label;
        EXPECT_GT(shareOf(pixels, width, test.x0, test.y0, test.x1, test.y1, lightText), 0.05) << test.label;
    }
}

}  // namespace
