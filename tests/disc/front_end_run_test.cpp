// The sample disc as scripts/run plays it: no automation file, so the program boots into the front-end
// level, whose script shows the menu movie. The recorded remote (build/input/sample_run.txt, written by
// motiontool from disc/input/front_end.motion.txt and the challenge's description) glides over the
// movie's start button and presses A; the button's action calls the game, the script chains to the
// level the level meta data puts first, and the challenge shows after the loading screen. After the
// challenge's result screen the game goes back to the menu by itself, and the recording rests meanwhile.
#include "sdk/types.h"
#include "tests/support/disc_folder.h"
#include "tests/support/frame_png.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"
#include "tools/lib/disc/disc_builder.h"

#include <png.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr u32 kWidth = 640;
// The remote comes over the button by frame 90 and presses it at frame 108; the challenge is up by 180.
constexpr int kOverButton = 90;
constexpr int kAfterLoad = 180;

struct Region {
    u32 x0, y0, x1, y1;
    bool (*matches)(const u8* p);
};

// The start button's face (left of its label), orange under the pointer and darker red without it,
// and the challenge's white stove.
const Region kButton = {202, 236, 215, 264,
                         [](const u8* p) { return p[0] > 140 && p[1] > 30 && p[1] < 100 && p[2] < 40; }};
const Region kStove = {375, 290, 550, 325, [](const u8* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }};
// The result screen's medal line in gold, and the menu's best result from its second digit on (in the
// title's colour): the record's default of 1000 and a saved 1530 differ there.
const Region kGoldMedal = {250, 238, 390, 262,
                           [](const u8* p) { return p[0] > 200 && p[1] > 150 && p[1] < 230 && p[2] < 120; }};
const Region kBestDigits = {335, 207, 372, 220,
                             [](const u8* p) { return p[0] > 200 && p[1] > 170 && p[2] > 100 && p[2] < 200; }};

class FrontEndRun : public testing::Test {
protected:
    void SetUp() override
    {
        root = makeTempFolder("front-end");
        ASSERT_FALSE(root.empty());
        fs::create_directories(root + "/frames");
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    ProgramRun play(const std::string& input, int stopAfter = kAfterLoad + 1,
                    const std::string& disc = SIZZLEBROOK_SAMPLE_DISC)
    {
        return runProgram(SIZZLEBROOK_PROGRAM,
                          {"--disc", disc, "--nand", root + "/nand", "--input", input, "--frames",
                           root + "/frames", "--frame-step", "90", "--stop-after", std::to_string(stopAfter),
                           "--seed", "1", "--exit-on-fatal"});
    }

    // The recording without its presses of A.
    std::string withoutPresses() const
    {
        std::ifstream in(SIZZLEBROOK_SAMPLE_RUN_INPUT);
        const std::string path = root + "/no_press.txt";
        std::ofstream out(path);
        std::string line;
        while (std::getline(in, line)) {
            if (line.find(" buttons=") == std::string::npos) {
                out << line << "\n";
            }
        }
        return path;
    }

    // The sample disc, built again with first-frame actions added to the menu movie; "" when it cannot be built.
    std::string discWithMenuActions(const std::string& actions)
    {
        const std::string source = root + "/source";
        const std::string disc = root + "/disc";
        std::error_code ignored;
        fs::remove_all(source, ignored);
        fs::copy(SIZZLEBROOK_SOURCE_DISC, source, fs::copy_options::recursive);
        const std::string movie = source + "/ui/MainMenu.movie.txt";
        std::string text = TempDiscFolder::readFile(movie);
        const std::string action = "frame-action call=\"GetHighScoreEntry,5,0\"\n";
        const size_t at = text.find(action);
        EXPECT_NE(at, std::string::npos);
        if (at == std::string::npos) {
            return "";
        }
        text.insert(at + action.size(), actions);
        TempDiscFolder::writeFile(movie, text);
        SDiscBuild build;
        build.sourceFolder = source;
        build.discFolder = disc;
        build.faceFolder = SIZZLEBROOK_FACE_FOLDER;
        std::string error;
        EXPECT_TRUE(buildDisc(build, error)) << error;
        return error.empty() ? disc : "";
    }

    std::vector<u8> frame(int number) const
    {
        u32 width = 0;
        u32 height = 0;
        std::vector<u8> pixels = readFramePng(root, number, width, height);
        EXPECT_TRUE(pixels.empty() || width == kWidth) << width;
        return pixels;
    }

    std::string root;
};

// The share of the region's pixels that show its colour, in percent.
int seen(const std::vector<u8>& frame, const Region& region)
{
    if (frame.size() < (region.y1 * kWidth + region.x1 + 1) * 3) {
        return -1;
    }
    int count = 0;
    int all = 0;
    for (u32 y = region.y0; y <= region.y1; ++y) {
        for (u32 x = region.x0; x <= region.x1; ++x) {
            count += region.matches(&frame[(y * kWidth + x) * 3]) ? 1 : 0;
            ++all;
        }
    }
    return count * 100 / all;
}

// The pixels of the menu's best result, to tell one result from another.
std::vector<u8> digitPixels(const std::vector<u8>& frame)
{
    std::vector<u8> pixels;
    if (frame.size() < (kBestDigits.y1 * kWidth + kBestDigits.x1 + 1) * 3) {
        return pixels;
    }
    for (u32 y = kBestDigits.y0; y <= kBestDigits.y1; ++y) {
        const u8* row = &frame[(y * kWidth + kBestDigits.x0) * 3];
        pixels.insert(pixels.end(), row, row + (kBestDigits.x1 - kBestDigits.x0 + 1) * 3);
    }
    return pixels;
}

// The whole run: pressing the menu's start button loads the challenge, which plays to its result screen
// (loaded while the level loads: a load in the middle of play is a fatal stop) and saves its result; six
// seconds later the game chains back to the menu, which shows the new best result, and so does the menu of
// the next run on the same flash memory. The recording's last seven seconds are its rest through the result
// screen and the menu's load, so the result shows two written frames before the last.
TEST_F(FrontEndRun, PressingTheMenusStartButtonPlaysTheChallengeToItsResultAndTheNextMenuShowsIt)
{
    std::ifstream in(SIZZLEBROOK_SAMPLE_RUN_INPUT);
    std::string line;
    std::string last;
    while (std::getline(in, line)) {
        last = line.empty() ? last : line;
    }
    const int end = std::atoi(last.c_str()) + 90;
    const int lastFrame = end / 90 * 90;
    ProgramRun run = play(SIZZLEBROOK_SAMPLE_RUN_INPUT, end);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("Fatal error"), std::string::npos) << run.err;
    const std::vector<u8> before = frame(kOverButton);
    const std::vector<u8> challenge = frame(kAfterLoad);
    EXPECT_GT(seen(before, kButton), 50);
    EXPECT_LT(seen(before, kStove), 10);
    EXPECT_LT(seen(challenge, kButton), 5);
    EXPECT_GT(seen(challenge, kStove), 40);
    EXPECT_GT(seen(before, kBestDigits), 3);
    EXPECT_GT(seen(frame(lastFrame - 180), kGoldMedal), 2);
    const std::vector<u8> back = frame(lastFrame);
    EXPECT_GT(seen(back, kButton), 50);
    EXPECT_LT(seen(back, kGoldMedal), 2);
    EXPECT_GT(seen(back, kBestDigits), 3);
    EXPECT_NE(digitPixels(before), digitPixels(back));

    // Only the next menu's first written frame is looked at.
    run = play(SIZZLEBROOK_SAMPLE_RUN_INPUT, kOverButton + 1);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<u8> after = frame(kOverButton);
    EXPECT_GT(seen(after, kBestDigits), 3);
    EXPECT_NE(digitPixels(before), digitPixels(after));
}

TEST_F(FrontEndRun, WithoutAPressTheMenuStays)
{
    const ProgramRun run = play(withoutPresses());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<u8> later = frame(kAfterLoad);
    EXPECT_GT(seen(later, kButton), 50);
    EXPECT_LT(seen(later, kStove), 10);
}

// The menu movie's first frame starts an effect the front end never caches: the frame runs inside the
// script's ActionScript_LoadMovie, whose script the start must not fail ("Cannot find effect 'pan_steam',
// did you cache it?" would stop the front end). The movie's start does nothing, said once with the
// movie's tag, and the menu plays on.
TEST_F(FrontEndRun, AMoviesStartOfAnEffectTheLevelNeverCachedFailsNoScript)
{
    const std::string disc = discWithMenuActions("frame-action call=\"StartEffect,pan_steam\"\n");
    ASSERT_FALSE(disc.empty());
    const ProgramRun run = runProgram(SIZZLEBROOK_PROGRAM, {"--disc", disc, "--nand", root + "/nand",
                                                            "--input", withoutPresses(), "--frames", root + "/frames",
                                                            "--frame-step", "90", "--stop-after", "91", "--seed", "1",
                                                            "--exit-on-fatal"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("Cannot find effect"), std::string::npos) << run.err;
    const std::string said = "Sizzlebrook: the movie \"alpha_menu\" starts the effect \"pan_steam\", which the level has "
                             "not cached: it is not shown\n";
    const size_t first = run.err.find(said);
    EXPECT_NE(first, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(said, first + 1), std::string::npos) << run.err;
    EXPECT_GT(seen(frame(kOverButton), kButton), 50);
}

// A menu movie's player count, at the front end's 30 frames a second: with any count of 1 to 4 the recorded
// press of the start button starts the challenge. A count of 1 takes the second remote's pointer, not the
// first player's, which the menu needs; a count past either end is refused with a line and changes nothing.
TEST_F(FrontEndRun, EveryPlayerCountTheMenuSetsLeavesTheFirstPlayersPointerWorking)
{
    for (const char* count : {"1", "2", "3", "4", "0", "5", "-1"}) {
        SCOPED_TRACE(count);
        const std::string disc =
            discWithMenuActions(std::string("frame-action call=\"SetNumPlayers,") + count + "\"\n");
        ASSERT_FALSE(disc.empty());
        const ProgramRun run = play(SIZZLEBROOK_SAMPLE_RUN_INPUT, kAfterLoad + 1, disc);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const bool refused = atoi(count) < 1 || atoi(count) > 4;
        const std::string said = std::string("Sizzlebrook: the movie \"alpha_menu\" sends \"SetNumPlayers\" with ") +
                                 count + " players, outside 1 to 4: the count stays 1\n";
        EXPECT_EQ(run.err.find(said) != std::string::npos, refused) << run.err;
        const std::vector<u8> later = frame(kAfterLoad);
        EXPECT_LT(seen(later, kButton), 5);
        EXPECT_GT(seen(later, kStove), 40);
    }
}

}  // namespace
