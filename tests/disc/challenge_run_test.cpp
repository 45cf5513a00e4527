// The sample challenge on a copy of the sample disc: the automation file loads the challenge level and
// waits on the level script's waitUntilChopped, which returns once the script has heard the carrot
// gathered and three chops while the knife was held, then on waitUntilInPan (the pieces dropped on the
// pan's drop spot), waitUntilStoveOn (the stove knob let go on the notch the script asked for),
// waitUntilCooked (the cooking meter past its countdown) and waitUntilPanOff (the pan carried off the
// stove); only then does the automation go on to exit. The recorded remote
// (build/input/kitchen_challenge.txt, written by motiontool from disc/input/kitchen_challenge.motion.txt)
// points at the carrot and presses A, holds A on the knife while it chops, carries the pieces to the pan,
// holds A on the knob while it turns the remote, stirs, then carries the pan off by its handle. The
// station's props stand where the level places them, drawn from the box models the disc build writes.
// Then the script ends the challenge (waitUntilFinished returns): its result screen shows the score and
// the medal, and the result is in the save file. A recording that leaves the pan on the stove never takes
// it off, so its automation does not wait for that.
#include "sdk/types.h"
#include "tests/support/frame_png.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"
#include "tools/lib/level/level_check.h"
#include "tools/lib/level/level_writer.h"
#include "tools/lib/swf/swf_source.h"
#include "tools/lib/swf/trf_writer.h"
#include "tools/lib/talvo_asm/talvo_assembler.h"

#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The recording lasts about twenty seconds; the bound ends a run whose script waits for ever.
constexpr int kStopAfter = 800;
constexpr int kFrameStep = 30;

class ChallengeRun : public testing::Test {
protected:
    void SetUp() override
    {
        root = makeTempFolder("challenge");
        ASSERT_FALSE(root.empty());
        fs::copy(SIZZLEBROOK_SAMPLE_DISC, root + "/disc", fs::copy_options::recursive);
        fs::create_directories(root + "/frames");
        std::ofstream(root + "/disc/autorun.txt") << "loadLevel(levelname=KitchenChallenge.lvl)\n"
                                                     "call(prototype=void waitUntilChopped(@CActor ingredient))\n"
                                                     "call(prototype=void waitUntilInPan(@CActor food))\n"
                                                     "call(prototype=void waitUntilStoveOn(@CActor burner))\n"
                                                     "call(prototype=void waitUntilCooked(@CActor food))\n"
                                                     "call(prototype=void waitUntilPanOff(@CActor pan))\n"
                                                     "call(prototype=void waitUntilFinished(@CActor station))\n"
                                                     "wait(time=1.1)\n"
                                                     "dumpMemoryReport(filename=challenge_mem.txt)\nexitGame\n";
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    ProgramRun play(const std::string& input = SIZZLEBROOK_CHALLENGE_INPUT, int stopAfter = kStopAfter)
    {
        return playWith(input, stopAfter, {"--frames", root + "/frames", "--frame-step", std::to_string(kFrameStep)});
    }

    // The run ended with code 0 and no fatal stop, and the automation ran every command to its exitGame
    // with no error.
    void expectPlayedToTheEnd(const ProgramRun& run)
    {
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err.find("Fatal error"), std::string::npos) << run.err;
        const std::string log = outFile("autorun.log");
        EXPECT_NE(log.find("Processing command 'exitGame'"), std::string::npos) << log;
        EXPECT_EQ(log.find("**ERROR**"), std::string::npos) << log;
    }

    // A run whose frames no check looks at. Without frames nothing is drawn, which is most of a run's time;
    // the game plays the same (its saves, logs and messages are those of a run that draws).
    ProgramRun playUndrawn() { return playWith(SIZZLEBROOK_CHALLENGE_INPUT, kStopAfter, {}); }

    ProgramRun playWith(const std::string& input, int stopAfter, const std::vector<std::string>& frames)
    {
        std::vector<std::string> arguments = {"--disc", root + "/disc", "--out", root + "/out", "--nand",
                                              root + "/nand", "--input", input, "--stop-after",
                                              std::to_string(stopAfter), "--seed", "1", "--exit-on-fatal"};
        arguments.insert(arguments.end(), frames.begin(), frames.end());
        return runProgram(SIZZLEBROOK_PROGRAM, arguments);
    }

    // The recording with the remote held still throughout: it points and presses as before, but never
    // chops.
    std::string stillRecording() const
    {
        std::ifstream in(SIZZLEBROOK_CHALLENGE_INPUT);
        const std::string path = root + "/still.txt";
        std::ofstream out(path);
        std::string line;
        while (std::getline(in, line)) {
            const size_t at = line.find(" sample ");
            out << (at == std::string::npos ? line : line.substr(0, at) + " sample acc=0,0,1 nacc=0,0,1") << "\n";
        }
        return path;
    }

    // The automation without its wait for the pan taken off.
    void dropPanOffWait() const
    {
        std::string autorun;
        {
            std::ifstream in(root + "/disc/autorun.txt");
            autorun.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const std::string wait = "call(prototype=void waitUntilPanOff(@CActor pan))\n";
        const size_t at = autorun.find(wait);
        ASSERT_NE(at, std::string::npos);
        autorun.erase(at, wait.size());
        std::ofstream(root + "/disc/autorun.txt") << autorun;
    }

    // The challenge's time limit in the disc's point values.
    void setTimeLimit(int seconds) const
    {
        std::string points;
        {
            std::ifstream in(root + "/disc/data/pointValues.txt");
            points.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const size_t limit = points.find("<StirFryTimeLimit>");
        ASSERT_NE(limit, std::string::npos);
        points.replace(limit, points.find('<', limit + 1) - limit, "<StirFryTimeLimit>" + std::to_string(seconds));
        std::ofstream(root + "/disc/data/pointValues.txt") << points;
    }

    std::string outFile(const std::string& name) const
    {
        std::ifstream file(root + "/out/automation/" + name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }

    // The RGB pixels of a written frame (640 x 456).
    std::vector<u8> frame(int number)
    {
        u32 width = 0;
        u32 height = 0;
        std::vector<u8> pixels = readFramePng(root, number, width, height);
        EXPECT_TRUE(pixels.empty() || width == kWidth) << width;
        return pixels;
    }

    // The number of the last frame written.
    int lastFrame() const
    {
        int last = -1;
        for (const auto& entry : fs::directory_iterator(root + "/frames")) {
            last = std::max(last, atoi(entry.path().filename().string().c_str() + 6));
        }
        return last;
    }

    // The high-score entry of the challenge at a place, as the save file in the run's flash memory holds
    // it: its first name and the score with it.
    struct SavedScore {
        std::string name;
        s32 score = 0;
    };
    SavedScore savedHighScore(int place) const
    {
        std::ifstream file(root + "/nand/title/00010000/53425245/data/save0000.sav", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The record follows the file's 2,560-byte header and the container's 208-byte one; the
        // challenge is the record's "StirFry", number 5.
        const size_t entry = 2560 + 208 + 32 + static_cast<size_t>(place) * 1248 + 5 * 104;
        SavedScore saved;
        if (bytes.size() < entry + 104) {
            ADD_FAILURE() << "no save file";
            return saved;
        }
        saved.name = std::string(bytes.data() + entry + 4, strnlen(bytes.data() + entry + 4, 16));
        const u8* at = reinterpret_cast<const u8*>(bytes.data() + entry + 24);
        saved.score = static_cast<s32>(static_cast<u32>(at[0]) << 24 | at[1] << 16 | at[2] << 8 | at[3]);
        return saved;
    }

    static constexpr u32 kWidth = 640;
    std::string root;
};

struct Region {
    const char* prop;
    u32 x0, y0, x1, y1;
    // The prop's colour as drawn: its model's colour at one of its face shades.
    bool (*matches)(const u8* p);
};

// Where the still camera shows each prop on the counter, and its colour there (one of its face shades).
const Region kRegions[] = {
    {"carrot", 140, 265, 215, 292, [](const u8* p) { return p[0] > 200 && p[1] > 80 && p[1] < 150 && p[2] < 40; }},
    {"cutting board", 100, 275, 255, 325,
     [](const u8* p) { return p[0] > 150 && p[1] > 140 && p[2] < 80 && p[0] - p[2] > 90; }},
    {"knife's blade", 160, 304, 230, 311,
     [](const u8* p) { return p[0] > 150 && std::abs(p[0] - p[2]) < 8 && std::abs(p[0] - p[1]) < 8; }},
    {"pan", 405, 245, 500, 297, [](const u8* p) { return p[0] < 80 && p[1] < 80 && p[2] < 80; }},
    {"stove", 375, 290, 550, 325, [](const u8* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }},
};

// The HUD's score digits (top right) and the result screen's medal line, both drawn in gold when there
// is a score or a gold medal to show (inside the result panel's gold border).
const Region kScoreDigits = {"score", 480, 20, 635, 70,
                             [](const u8* p) { return p[0] > 200 && p[1] > 150 && p[1] < 230 && p[2] < 120; }};
const Region kGoldMedal = {"gold medal", 180, 225, 460, 275, kScoreDigits.matches};
bool pale(const u8* p)
{
    return p[2] > 150 && p[0] > 130 && p[0] < 190 && p[2] - p[0] > 20;
}
const Region kOtherResult = {"no medal", 180, 225, 460, 275, pale};
// The result screen's title at the top of its panel: the verdict in gold, or the burnt food's in red.
const Region kBurntTitle = {"burnt", 180, 155, 460, 176,
                            [](const u8* p) { return p[0] > 200 && p[1] < 120 && p[2] < 90; }};
// The result screen's line under the medal: a new best score in gold, any other outcome in the panel's
// pale text.
const Region kNewBest = {"new best", 180, 272, 460, 305, kScoreDigits.matches};
const Region kPlaceLine = {"place line", 180, 272, 460, 305,
                           [](const u8* p) { return p[2] > 200 && p[0] > 150 && p[2] - p[0] > 15; }};
// The HUD's time limit beside the seconds ("/ 60"), in the panel's pale labels.
const Region kTimeLimit = {"time limit", 582, 66, 625, 86, pale};

// How many pixels of the region show the prop's colour.
int seen(const std::vector<u8>& frame, const Region& region)
{
    int count = 0;
    for (u32 y = region.y0; y <= region.y1; ++y) {
        for (u32 x = region.x0; x <= region.x1; ++x) {
            count += region.matches(&frame[(y * 640 + x) * 3]) ? 1 : 0;
        }
    }
    return count;
}

// How wide the pixels of the region that show its colour spread (0 when none do).
u32 spread(const std::vector<u8>& frame, const Region& region)
{
    u32 left = region.x1 + 1;
    u32 right = 0;
    for (u32 y = region.y0; y <= region.y1; ++y) {
        for (u32 x = region.x0; x <= region.x1; ++x) {
            if (region.matches(&frame[(y * 640 + x) * 3])) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return right >= left ? right - left + 1 : 0;
}

int area(const Region& region)
{
    return static_cast<int>((region.x1 - region.x0 + 1) * (region.y1 - region.y0 + 1));
}

// Before the press every prop shows; after it the carrot has flown off and faded (unless a chop has
// since laid it cut on the board) and the knife, held, has followed the pointer off its place; the rest
// stand.
void expectCarrotGathered(const std::vector<u8>& before, const std::vector<u8>& after, bool chopped = false)
{
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(before.size(), after.size());
    for (const Region& region : kRegions) {
        EXPECT_GT(seen(before, region), area(region) / 5) << region.prop;
        if (chopped && strcmp(region.prop, "carrot") == 0) {
            continue;
        }
        if (strcmp(region.prop, "carrot") == 0 || strcmp(region.prop, "knife's blade") == 0) {
            EXPECT_LT(seen(after, region), area(region) / 50) << region.prop;
        } else {
            EXPECT_GT(seen(after, region), area(region) / 5) << region.prop;
        }
    }
}

// The parts of the carrot on the board, along a line through it: runs of its orange and green apart by
// more than the shading between its root and its greens. Whole it is one, each cut adds one; the pieces
// heaped after the third chop are one again, all orange.
struct CarrotParts {
    int parts = 0;
    int green = 0;
};

CarrotParts carrotParts(const std::vector<u8>& frame)
{
    constexpr u32 kRow = 278;
    constexpr int kCut = 5;
    CarrotParts seenParts;
    int gap = kCut;
    for (u32 x = 130; x < 240; ++x) {
        const u8* p = &frame[(kRow * 640 + x) * 3];
        const bool green = p[1] > p[0] + 40 && p[1] > p[2] + 40;
        if (!green && !kRegions[0].matches(p)) {
            ++gap;
            continue;
        }
        seenParts.parts += gap >= kCut ? 1 : 0;
        seenParts.green += green ? 1 : 0;
        gap = 0;
    }
    return seenParts;
}

// The carrot pieces in the pan, seen from the still camera: raw orange until the burner has heated
// them, brown once they are cooked.
const Region kFoodInPan = {"food", 420, 255, 480, 275, nullptr};

bool raw(const u8* p)
{
    return p[0] > 200 && p[1] > 90 && p[1] < 140 && p[2] < 50;
}

bool cooked(const u8* p)
{
    return p[0] > 100 && p[0] < 170 && p[1] > 40 && p[1] < 95 && p[2] < 45;
}

bool burnt(const u8* p)
{
    return p[0] > 30 && p[0] < 80 && p[1] < 50 && p[2] < 40 && p[0] - p[2] > 15;
}

int seenIn(const std::vector<u8>& frame, bool (*matches)(const u8*))
{
    Region region = kFoodInPan;
    region.matches = matches;
    return seen(frame, region);
}

TEST_F(ChallengeRun, TheRemoteChopsTheCarrotCooksThePiecesInThePanAndTakesItOff)
{
    const ProgramRun run = play();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("Fatal error"), std::string::npos) << run.err;
    const std::string log = outFile("autorun.log");
    EXPECT_NE(log.find("\tLoading level->KitchenChallenge.lvl\r\n"), std::string::npos) << log;
    // All of the script's waits returned: it heard the gather, the knife grabbed, three chops from the
    // gesture recogniser, the pieces dropped on the pan's spot, the knob let go on its target notch, the
    // meter's countdown run out and the pan taken off, and then it ended the challenge.
    EXPECT_NE(log.find("Processing command 'exitGame'"), std::string::npos) << log;
    EXPECT_EQ(log.find("**ERROR**"), std::string::npos) << log;
    const std::string memory = outFile("challenge_mem.txt");
    EXPECT_NE(memory.find("CProp                             6 @"), std::string::npos) << memory;
    EXPECT_NE(memory.find("CGatherable                       1 @"), std::string::npos) << memory;
    EXPECT_NE(memory.find("CStoveKnob                        1 @"), std::string::npos) << memory;
    EXPECT_NE(memory.find("CCookableActor                    1 @"), std::string::npos) << memory;
    EXPECT_NE(memory.find("CCookingMeter                     1 @"), std::string::npos) << memory;
    // By frame 120 the first chop has cut the carrot's greens off.
    expectCarrotGathered(frame(30), frame(120), true);
    EXPECT_EQ(carrotParts(frame(120)).parts, 2);
    // In the pan on the lit stove the pieces turn from their raw look to their cooked one.
    const std::vector<u8> inPan = frame(360);
    const std::vector<u8> done = frame(540);
    ASSERT_FALSE(inPan.empty());
    ASSERT_FALSE(done.empty());
    EXPECT_GT(seenIn(inPan, raw), area(kFoodInPan) / 5);
    EXPECT_LT(seenIn(inPan, cooked), area(kFoodInPan) / 20);
    EXPECT_GT(seenIn(done, cooked), area(kFoodInPan) / 5);
    EXPECT_LT(seenIn(done, raw), area(kFoodInPan) / 20);
    // Three quick chops of 100 points, the perfect bonus of 500 and three finished steps of 250 (the
    // pieces in the pan, the stove on, the pan off), less two dings of the cooking meter at 10 points
    // while the pieces were still too cold: the gold medal, saved at the top of the challenge's high
    // scores under the default name (no token was chosen); the HUD's score grew from "0" to four digits
    // and the result screen shows the medal in gold, under the verdict in gold, not the burnt one, and
    // the new best score in gold.
    const SavedScore best = savedHighScore(0);
    EXPECT_EQ(best.name, "Chef");
    EXPECT_EQ(best.score, 1530);
    const std::vector<u8> start = frame(30);
    const std::vector<u8> end = frame(lastFrame());
    EXPECT_GT(seen(start, kScoreDigits), 50);
    EXPECT_GT(seen(end, kScoreDigits), 3 * seen(start, kScoreDigits));
    EXPECT_GT(seen(end, kGoldMedal), 250);
    EXPECT_EQ(seen(end, kBurntTitle), 0);
    EXPECT_GT(seen(end, kNewBest), 250);
    EXPECT_EQ(seen(end, kPlaceLine), 0);
    EXPECT_EQ(seenIn(done, burnt), 0);

    // The cooking meter in the HUD, below the score panel: the HUD movie's own functions attach its timer
    // when the script begins the meter on the lit stove, the timer shows the time left, its just-right bar
    // shows once the countdown has run out and shrinks while the food stays just right, and the timer is
    // taken away when the pan comes off. The HUD's score splashes rise and fade.
    const Region panel = {"meter panel", 600, 116, 625, 122,
                          [](const u8* p) { return p[0] < 40 && p[1] < 45 && p[2] > 25 && p[2] < 70 && p[2] > p[0] + 10; }};
    const Region digits = {"time left", 478, 135, 570, 162,
                           [](const u8* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }};
    const Region bar = {"just-right bar", 478, 167, 622, 175,
                        [](const u8* p) { return p[1] > 150 && p[0] < 100 && p[2] < 100; }};
    const std::vector<u8> counting = frame(420);
    const std::vector<u8> later = frame(570);
    for (const std::vector<u8>* shown : {&start, &counting, &done, &later, &end}) {
        ASSERT_FALSE(shown->empty());
    }
    EXPECT_EQ(seen(start, panel), 0);
    EXPECT_EQ(seen(counting, panel), area(panel));
    EXPECT_GT(seen(counting, digits), 40);
    EXPECT_EQ(seen(counting, bar), 0);
    EXPECT_GT(seen(done, bar), area(bar) / 2);
    EXPECT_LT(seen(later, bar), seen(done, bar));
    EXPECT_GT(seen(later, bar), 0);
    EXPECT_EQ(seen(end, panel), 0);
    // The first finished step's splash where the script puts it: shown as it is scored, outlined in
    // black on the pale wall (its gold dimmed by its fading over the outline), faded a second later.
    const Region stepSplash = {"step splash", 0, 160, 200, 200,
                               [](const u8* p) { return p[0] > 128 && p[0] - p[2] >= 80 && p[1] - p[2] >= 48; }};
    const Region outline = {"splash outline", 0, 160, 200, 200,
                            [](const u8* p) { return p[0] < 60 && p[1] < 60 && p[2] < 60; }};
    EXPECT_GT(seen(frame(240), stepSplash), 100);
    EXPECT_GT(seen(frame(240), outline), 150);
    EXPECT_EQ(seen(frame(300), stepSplash), 0);
}

// The pan stirred but never taken off: past the meter's just-right time the food overcooks (its burnt
// look, black, in the pan) and each of the meter's dings takes 10 points; after the "TimeToFire" seconds
// of overcooking the script calls it burnt, ends the meter and the challenge: the chops, the bonus and
// two steps (1300) less two dings while too cold and five while overcooking, no medal, and the result
// screen says the carrots burnt, in red, in place of its verdict. The score still beats the default
// entries, so it is saved at the top.
TEST_F(ChallengeRun, FoodLeftOnTheStoveBurnsScoresLowerAndTheResultScreenSaysSo)
{
    dropPanOffWait();
    const ProgramRun run = play(SIZZLEBROOK_CHALLENGE_BURNT_INPUT, 1500);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string log = outFile("autorun.log");
    EXPECT_NE(log.find("Processing command 'exitGame'"), std::string::npos) << log;
    EXPECT_EQ(log.find("**ERROR**"), std::string::npos) << log;
    const SavedScore saved = savedHighScore(0);
    EXPECT_EQ(saved.name, "Chef");
    EXPECT_EQ(saved.score, 1230);
    const std::vector<u8> cooking = frame(540);
    const std::vector<u8> left = frame(1140);
    ASSERT_FALSE(cooking.empty());
    ASSERT_FALSE(left.empty());
    EXPECT_GT(seenIn(cooking, cooked), area(kFoodInPan) / 5);
    EXPECT_EQ(seenIn(cooking, burnt), 0);
    EXPECT_GT(seenIn(left, burnt), area(kFoodInPan) / 5);
    EXPECT_LT(seenIn(left, cooked), area(kFoodInPan) / 20);
    const std::vector<u8> end = frame(lastFrame());
    EXPECT_GT(seen(end, kBurntTitle), 500);
    EXPECT_EQ(seen(end, kGoldMedal), 0);
    EXPECT_GT(seen(end, kOtherResult), 300);
}

// The badly played recording chops two seconds apart: the score manager grades the first chop great and
// the others way too slow (100 + 10 + 10, no perfect bonus), so with the three steps and the meter's two
// dings while too cold the score is 850, no medal; it ties the default third place and ranks below it,
// which the result screen says as the place it took, not as a new best score (the line is as wide as
// "High scores: 4th place", where "New high score!" is two thirds of that). A second run, played well,
// reads that result back from the save file and ranks above it. Chops this
// slow show the carrot's cuts one by one: whole, greens off, a slice off, then the pieces.
TEST_F(ChallengeRun, SlowChopsScoreLowerWithoutAMedalAndASecondRunKeepsBothResults)
{
    ProgramRun run = play(SIZZLEBROOK_CHALLENGE_SLOW_INPUT, 1100);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(outFile("autorun.log").find("Processing command 'exitGame'"), std::string::npos);
    SavedScore saved = savedHighScore(3);
    EXPECT_EQ(saved.name, "Chef");
    EXPECT_EQ(saved.score, 850);
    EXPECT_NE(savedHighScore(0).name, "Chef");
    const int stages[][3] = {{60, 1, 1}, {150, 2, 1}, {210, 3, 1}, {270, 1, 0}};
    for (const auto& stage : stages) {
        const std::vector<u8> cut = frame(stage[0]);
        ASSERT_FALSE(cut.empty()) << stage[0];
        const CarrotParts parts = carrotParts(cut);
        EXPECT_EQ(parts.parts, stage[1]) << stage[0];
        EXPECT_EQ(parts.green > 0, stage[2] == 1) << stage[0];
    }
    const std::vector<u8> end = frame(lastFrame());
    EXPECT_EQ(seen(end, kGoldMedal), 0);
    EXPECT_GT(seen(end, kOtherResult), 300);
    EXPECT_EQ(seen(end, kNewBest), 0);
    EXPECT_GT(spread(end, kPlaceLine), 200u);

    run = playUndrawn();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    saved = savedHighScore(0);
    EXPECT_EQ(saved.name, "Chef");
    EXPECT_EQ(saved.score, 1530);
    saved = savedHighScore(4);
    EXPECT_EQ(saved.name, "Chef");
    EXPECT_EQ(saved.score, 850);
}

// The remote held still: pointing and A go through, so the carrot is gathered and the knife grabbed, but
// no chop is seen, so the script never gets past its first wait. With the challenge's time limit cut to
// six seconds the time runs out: the result screen shows no medal and nothing goes into the high scores.
TEST_F(ChallengeRun, WithoutChopsTheScriptKeepsWaitingUntilTheTimeIsUp)
{
    setTimeLimit(6);
    const ProgramRun run = play(stillRecording(), 260);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("power off"), std::string::npos) << run.err;
    const std::string log = outFile("autorun.log");
    EXPECT_NE(log.find("autorun.txt(2) : Processing command 'call'"), std::string::npos) << log;
    EXPECT_EQ(log.find("autorun.txt(3) :"), std::string::npos) << log;
    EXPECT_EQ(log.find("**ERROR**"), std::string::npos) << log;
    expectCarrotGathered(frame(30), frame(120));
    const std::vector<u8> end = frame(240);
    EXPECT_EQ(seen(end, kGoldMedal), 0);
    EXPECT_GT(seen(end, kOtherResult), 300);
    for (int place = 0; place < 5; ++place) {
        EXPECT_NE(savedHighScore(place).name, "Chef") << place;
    }
}

// The recording played well, but with the time limit cut to sixteen seconds, which run out while the
// food cooks: the HUD shows the limit beside the seconds from the start, the challenge ends with what
// was scored by then (the chops, the bonus and two steps, less two dings while too cold), no medal, and
// the result screen leaves the cooking meter beside it in sight, its time down to the left edge.
TEST_F(ChallengeRun, TheTimeRunningOutWhileTheFoodCooksLeavesTheMeterInSight)
{
    setTimeLimit(16);
    std::ofstream(root + "/disc/autorun.txt") << "loadLevel(levelname=KitchenChallenge.lvl)\n"
                                                 "call(prototype=void waitUntilFinished(@CActor station))\n"
                                                 "wait(time=1.1)\nexitGame\n";
    const ProgramRun run = play(SIZZLEBROOK_CHALLENGE_INPUT, 700);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(outFile("autorun.log").find("Processing command 'exitGame'"), std::string::npos);
    EXPECT_EQ(savedHighScore(0).score, 1280);
    EXPECT_GT(seen(frame(30), kTimeLimit), 30);
    const std::vector<u8> end = frame(lastFrame());
    ASSERT_FALSE(end.empty());
    EXPECT_EQ(seen(end, kGoldMedal), 0);
    EXPECT_GT(seen(end, kOtherResult), 300);
    const Region meterTime = {"meter's time", 476, 135, 489, 162,
                              [](const u8* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }};
    EXPECT_GT(seen(end, meterTime), 30);
}

// A drop spot of no height, a mat, is pointed at through its top: the pan's spot made a mat where the top
// of its box was, in the level's source built by the level tools, takes the pieces the recorded remote
// drops on it (the spot stands off the origin, over the pan).
TEST_F(ChallengeRun, AFlatDropSpotIsPointedAtAndTakesWhatIsDroppedOnIt)
{
    std::ifstream in(std::string(SIZZLEBROOK_SOURCE_DISC) + "/world/KitchenChallenge.lvl.txt");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto& change : {std::pair<std::string, std::string>{"actor PanSpot CDropSpot\n  pos = 1.7, 3.29, 7.4",
                                                                   "actor PanSpot CDropSpot\n  pos = 1.7, 3.89, 7.4"},
                               {"m_size = 1.1, 0.6, 1.1", "m_size = 1.1, 0, 1.1"}}) {
        const size_t at = text.find(change.first);
        ASSERT_NE(at, std::string::npos) << change.first;
        text.replace(at, change.first.size(), change.second);
    }
    SLevelDesc level;
    std::string error;
    ASSERT_TRUE(parseLevelSource(text, level, error) && checkLevelActors(level, error)) << error;
    std::ofstream(root + "/disc/world/KitchenChallenge.lvl") << buildLevelFile(level);
    std::ofstream(root + "/disc/autorun.txt") << "loadLevel(levelname=KitchenChallenge.lvl)\n"
                                                 "call(prototype=void waitUntilChopped(@CActor ingredient))\n"
                                                 "call(prototype=void waitUntilInPan(@CActor food))\n"
                                                 "exitGame\n";
    const ProgramRun run = playWith(SIZZLEBROOK_CHALLENGE_INPUT, 500, {});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string log = outFile("autorun.log");
    EXPECT_NE(log.find("Processing command 'exitGame'"), std::string::npos) << log;
    EXPECT_EQ(log.find("**ERROR**"), std::string::npos) << log;
}

// The challenge's script, as a content maker would change it, pauses the game itself once its scoring has
// begun and ends its pause a frame later: the pause screen holds every other thread, but the one that opened
// it goes on and closes it, and the challenge plays to its end. The disc has no pause movie, which the game
// says once.
TEST_F(ChallengeRun, AScriptThatPausesTheGameEndsItsOwnPause)
{
    std::string listing;
    {
        std::ifstream in(std::string(SIZZLEBROOK_SOURCE_DISC) + "/world/KitchenChallenge.tasm", std::ios::binary);
        listing.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string begun = " call #C\"void scoringBegin()\", #32, _\n";
    const size_t at = listing.find(begun);
    ASSERT_NE(at, std::string::npos);
    listing.insert(at + begun.size(), " mov [8], one\n"
                                      " call #N\"void AllowPauseScreen(bool)\", _, #8\n"
                                      " mov [8], one\n"
                                      " call #N\"void GAME_Pause(bool)\", _, #8\n"
                                      " call #N\"void idle()\", _, #8\n"
                                      " mov [8], _\n"
                                      " call #N\"void GAME_Pause(bool)\", _, #8\n");
    STalvoAssembly assembly;
    assembly.listingName = "world/KitchenChallenge.tasm";
    std::string error;
    ASSERT_TRUE(assembleTalvo(listing, assembly, error)) << error;
    std::ofstream(root + "/disc/world/KitchenChallenge.talvo", std::ios::binary) << assembly.objectFile;

    const ProgramRun run = playUndrawn();
    ASSERT_NO_FATAL_FAILURE(expectPlayedToTheEnd(run));
    const std::string said = "The pause screen is open, but no movie \"pause_screen\" is loaded";
    const size_t first = run.err.find(said);
    EXPECT_NE(first, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(said, first + 1), std::string::npos) << "said once";
}

// The challenge's HUD movie, as a content maker might write it, grabs a button of a 300-character name two
// seconds into the challenge, while the challenge's script listens for grabs: the name and the event's
// other fields no longer fit the bag the script hears it in, and the challenge stopped ("DataBag set value
// (ButtonName) failed"). The grab is dropped with a line naming the movie, and the challenge plays to its end.
TEST_F(ChallengeRun, AHudButtonNameItsEventCannotCarryIsDroppedAndTheChallengePlaysOn)
{
    std::string description;
    {
        std::ifstream in(std::string(SIZZLEBROOK_SOURCE_DISC) + "/movies/Main_HUD.movie.txt", std::ios::binary);
        description.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    description += "actions\npush \"t\" 0\nsetvar\nfunction onEnterFrame\n"
                   "push \"t\" \"t\"\ngetvar\npush 1\nadd\nsetvar\n"
                   "push \"t\"\ngetvar\npush 60\nlt\nif done\npush 60 \"t\"\ngetvar\nlt\nif done\n"
                   "push \"" + std::string(300, 'x') + "\" 0 \"ClickGrabbing\" 3 \"flash\"\ngetvar\n"
                   "push \"external\"\ngetmember\npush \"ExternalInterface\"\ngetmember\npush \"call\"\ncallmethod\npop\n"
                   "label done\nend\nend\n";
    STrfMovie movie;
    std::vector<std::string> textures;
    std::string bytes;
    std::string error;
    ASSERT_TRUE(readSwfSource(description, std::string(SIZZLEBROOK_SOURCE_DISC) + "/movies", movie, textures, error) &&
                buildTrf(movie, bytes, error))
        << error;
    std::ofstream(root + "/disc/art/swf/Main_HUD.trf", std::ios::binary) << bytes;
    std::ofstream(root + "/disc/art/swf/Main_HUD.trf.data", std::ios::binary)
        << buildCompanion(companionFor(movie, textures));

    const ProgramRun run = playUndrawn();
    ASSERT_NO_FATAL_FAILURE(expectPlayedToTheEnd(run));
    EXPECT_NE(run.err.find("the movie \"main_hudP0\" sends \"ClickGrabbing\" with a button name of 300 characters, "
                           "more than the 231 its event carries: it is dropped"),
              std::string::npos)
        << run.err;
}

TEST_F(ChallengeRun, AMissingPropModelFailsTheLevelNamingTheActorAndTheFile)
{
    fs::remove(root + "/disc/models/pan.smb");
    // The load fails at the automation's first command; the run goes on for some seconds of the front end
    // drawn after it, where whatever the failed load left behind would be drawn in the first of them.
    const ProgramRun run = play(SIZZLEBROOK_CHALLENGE_INPUT, 150);
    // The failed load leaves the game on the front end, where the recorded remote may press the menu's
    // start button: that load, not the automation's, stops the game, naming the same file.
    if (run.exitCode != 0) {
        EXPECT_NE(run.err.find("Actor 'Pan': Can't open file models\\pan.smb"), std::string::npos) << run.err;
    }
    const std::string log = outFile("autorun.log");
    EXPECT_NE(log.find("**ERROR** Failed to prepare level KitchenChallenge.lvl\r\n"
                       "\tActor 'Pan': Can't open file models\\pan.smb"),
              std::string::npos)
        << log;
}

}  // namespace
