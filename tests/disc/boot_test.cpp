// The program on the sample disc, as scripts/run plays it: it boots into the front-end level and draws
// the kitchen from the level's moving camera, with the level's line of text; a disc with a file missing or broken stops with the
// message of the part that reads it.
#include "sdk/types.h"
#include "tests/support/frame_png.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

#include <png.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A copy of the built sample disc in a folder of its own, with the program's other folders beside it.
class SampleDiscBoot : public testing::Test {
protected:
    void SetUp() override
    {
        root = makeTempFolder("boot");
        ASSERT_FALSE(root.empty());
        fs::copy(SIZZLEBROOK_SAMPLE_DISC, root + "/disc", fs::copy_options::recursive);
        fs::create_directories(root + "/frames");
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // Every frameStep-th shown frame is written, as "frame_NNNNNN.png" by its number. A named run has
    // output, flash-memory and frames folders of its own.
    ProgramRun boot(int frames, int frameStep = 1, const std::string& name = "")
    {
        return runProgram(SIZZLEBROOK_PROGRAM,
                          {"--disc", root + "/disc", "--out", root + "/out" + name, "--nand", root + "/nand" + name,
                           "--input", std::string(SIZZLEBROOK_SOURCE_DISC) + "/input/default.txt", "--frames",
                           root + "/frames" + name,
                           "--frame-step", std::to_string(frameStep), "--stop-after", std::to_string(frames),
                           "--seed", "1", "--exit-on-fatal"});
    }

    // The RGB pixels of a written frame.
    std::vector<u8> frame(int number, u32& width, u32& height)
    {
        return readFramePng(root, number, width, height);
    }

    std::string root;
};

TEST_F(SampleDiscBoot, TheFrontEndLevelShowsTheKitchenFromItsMovingCameraAndItsLine)
{
    // Long enough for the loading screen, the level's start and a second of the camera's flight; only
    // every 30th frame is written, which keeps the run short.
    const ProgramRun run = boot(100, 30);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("Fatal error"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Sizzlebrook: power off"), std::string::npos) << run.err;
    u32 width = 0;
    u32 height = 0;
    const std::vector<u8> earlier = frame(60, width, height);
    const std::vector<u8> pixels = frame(90, width, height);
    ASSERT_FALSE(pixels.empty());
    ASSERT_EQ(earlier.size(), pixels.size());
    // The level script's line is centred in pure white on the band below the middle, below the menu
    // movie's panel (whose button label is white too); the kitchen's lit tiles stay below pure white.
    // Above the line the room fills the picture, with the floor's red tiles and the walls' pale ones, and
    // the camera has moved since half a second before.
    int lineWhite = 0;
    int aboveWhite = 0;
    int dark = 0;
    int redTile = 0;
    int paleTile = 0;
    int moved = 0;
    const u32 above = height * 2 / 3;
    for (u32 y = 0; y < height; ++y) {
        for (u32 x = 0; x < width; ++x) {
            const u8* p = &pixels[(y * width + x) * 3];
            const u8* q = &earlier[(y * width + x) * 3];
            const bool inPanel = x >= 160 && x < 480 && y >= 152 && y < 295;
            if (p[0] > 240 && p[1] > 240 && p[2] > 240 && !inPanel) {
                (y >= above && y < height * 4 / 5 ? lineWhite : aboveWhite) += 1;
            }
            if (y >= above) {
                continue;
            }
            dark += p[0] < 16 && p[1] < 16 && p[2] < 16 ? 1 : 0;
            redTile += p[0] > p[1] + 60 && p[1] > p[2] ? 1 : 0;
            paleTile += p[1] > 120 && p[0] > 100 && p[2] > 100 && std::abs(p[0] - p[2]) < 60 ? 1 : 0;
            moved += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 30 ? 1 : 0;
        }
    }
    const int area = static_cast<int>(width * above);
    EXPECT_GT(lineWhite, 500);
    EXPECT_EQ(aboveWhite, 0);
    EXPECT_LT(dark, area / 50);
    EXPECT_GT(redTile, area / 50);
    EXPECT_GT(paleTile, area / 20);
    EXPECT_GT(moved, area / 10);

    // With the seed the run is the same every time, so a few pixels of the frame hold exact colours: the
    // wall, the floor's tiles and the counter, lit, textured, fogged and blended as the renderer draws them
    // (the last one seen through the menu movie's dark panel).
    struct Pin {
        u32 x;
        u32 y;
        u8 rgb[3];
    };
    const Pin pins[] = {
        {320, 100, {205, 206, 171}}, {100, 300, {173, 81, 48}},   {540, 380, {149, 69, 41}},
        {320, 420, {171, 78, 46}},   {100, 200, {155, 170, 147}}, {450, 250, {36, 33, 25}},
    };
    for (const Pin& pin : pins) {
        const u8* p = &pixels[(pin.y * width + pin.x) * 3];
        EXPECT_TRUE(p[0] == pin.rgb[0] && p[1] == pin.rgb[1] && p[2] == pin.rgb[2])
            << "pixel " << pin.x << "," << pin.y << " is " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
    }
}

// With a seed the program runs on the virtual console's clock, not the host's: two runs, the second one
// writing every frame (which slows it down), show the same frames to the byte.
TEST_F(SampleDiscBoot, TwoRunsWithTheSameSeedAndInputShowTheSameFrames)
{
    const ProgramRun first = boot(90, 15, "-first");
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const ProgramRun second = boot(90, 1, "-second");
    ASSERT_EQ(second.exitCode, 0) << second.err;
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(root + "/frames-first")) {
        const fs::path other = root + "/frames-second/" + entry.path().filename().string();
        std::ifstream a(entry.path(), std::ios::binary);
        std::ifstream b(other, std::ios::binary);
        const std::string bytesA((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
        const std::string bytesB((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
        EXPECT_FALSE(bytesA.empty()) << entry.path();
        EXPECT_TRUE(bytesA == bytesB) << entry.path() << " differs from " << other;
        ++compared;
    }
    EXPECT_EQ(compared, 6);
}

TEST_F(SampleDiscBoot, AFrameThatCannotBeWrittenEndsTheRunNamingTheFile)
{
    // A folder where a frame's file should go: found as the run goes on (frame 30), or as it ends (frame 0
    // of a one-frame run).
    for (const int frames : {1, 60}) {
        fs::remove_all(root + "/frames");
        const std::string frame = root + (frames == 1 ? "/frames/frame_000000.png" : "/frames/frame_000030.png");
        fs::create_directories(frame);
        const ProgramRun run = boot(frames, 30);
        EXPECT_EQ(run.exitCode, 4) << run.err;
        EXPECT_NE(run.err.find("Sizzlebrook: cannot write the frame \"" + frame + "\": Is a directory"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.out.find("cannot write"), std::string::npos) << run.out;
    }
}

TEST_F(SampleDiscBoot, AMissingOrBrokenFileStopsWithItsPartsMessage)
{
    struct Case {
        const char* file;
        bool remove;
        const char* message;
    };
    const Case cases[] = {
        {"art/swf/arial.ttf", true, "Failed to load one of the fonts."},
        {"world/MainMenuAlpha.talvo", true, "Can't load script 'MainMenuAlpha'"},
        {"world/MainMenuAlpha.lvl", false, "Unable to get ready for level 'MainMenuAlpha.lvl'"},
    };
    for (const Case& test : cases) {
        fs::remove_all(root + "/disc");
        fs::copy(SIZZLEBROOK_SAMPLE_DISC, root + "/disc", fs::copy_options::recursive);
        const std::string path = root + "/disc/" + test.file;
        if (test.remove) {
            fs::remove(path);
        } else {
            std::ofstream(path, std::ios::trunc) << "<actor-list>\n";
        }
        const ProgramRun run = boot(20);
        EXPECT_EQ(run.exitCode, 3) << test.file << "\n" << run.err;
        EXPECT_NE(run.err.find(test.message), std::string::npos) << test.file << "\n" << run.err;
    }
}

TEST_F(SampleDiscBoot, ADiscWithoutTheDecalMaterialsStillPlays)
{
    fs::remove(root + "/disc/materials/placeholder.mtb");
    fs::remove(root + "/disc/materials/creeping_glow.mtb");
    const ProgramRun run = boot(40, 40);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("Sizzlebrook: power off"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("Decal material \"creeping_glow\": Can't open"), std::string::npos) << run.out;
}

}  // namespace
