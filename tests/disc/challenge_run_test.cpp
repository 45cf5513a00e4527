// The sample challenge on a copy of the sample disc: the automation file loads the challenge level and
// the recorded remote (build/input/kitchen_challenge.txt, written by motiontool from
// disc/input/kitchen_challenge.motion.txt) points over the station while it plays. The station's props
// stand where the level places them, drawn from the box models the disc build writes.
#include "sdk/types.h"
#include "tests/support/run_program.h"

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

// The level runs six seconds of play, the recording lasts five; the bound stops a run that hangs.
constexpr int kStopAfter = 400;
constexpr int kFrameStep = 30;

class ChallengeRun : public testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/sizzlebrook-challenge-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        fs::copy(SIZZLEBROOK_SAMPLE_DISC, root + "/disc", fs::copy_options::recursive);
        fs::create_directories(root + "/frames");
        std::ofstream(root + "/disc/autorun.txt") << "loadLevel(levelname=KitchenChallenge.lvl)\nwait(time=6)\n"
                                                     "dumpMemoryReport(filename=challenge_mem.txt)\nexitGame\n";
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    ProgramRun play()
    {
        return runProgram(SIZZLEBROOK_PROGRAM,
                          {"--disc", root + "/disc", "--out", root + "/out", "--nand", root + "/nand", "--input",
                           SIZZLEBROOK_CHALLENGE_INPUT, "--frames", root + "/frames", "--frame-step",
                           std::to_string(kFrameStep), "--stop-after", std::to_string(kStopAfter), "--seed", "1",
                           "--exit-on-fatal"});
    }

    std::string outFile(const std::string& name) const
    {
        std::ifstream file(root + "/out/automation/" + name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }

    // The RGB pixels of a written frame (640 x 456).
    std::vector<u8> frame(int number)
    {
        png_image image = {};
        image.version = PNG_IMAGE_VERSION;
        std::vector<u8> pixels;
        char name[32];
        snprintf(name, sizeof name, "/frames/frame_%06d.png", number);
        const std::string path = root + name;
        if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
            ADD_FAILURE() << "no frame " << path;
            return pixels;
        }
        image.format = PNG_FORMAT_RGB;
        pixels.resize(PNG_IMAGE_SIZE(image));
        EXPECT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0);
        EXPECT_EQ(image.width, kWidth);
        return pixels;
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

TEST_F(ChallengeRun, TheChallengeLevelLoadsAndItsStationStandsWhileTheRemotePoints)
{
    const ProgramRun run = play();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("Fatal error"), std::string::npos) << run.err;
    const std::string log = outFile("autorun.log");
    EXPECT_NE(log.find("\tLoading level->KitchenChallenge.lvl\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Processing command 'exitGame'"), std::string::npos) << log;
    EXPECT_EQ(log.find("**ERROR**"), std::string::npos) << log;
    EXPECT_NE(outFile("challenge_mem.txt").find("CProp                             5 @"), std::string::npos)
        << outFile("challenge_mem.txt");

    // Each prop shows its colour where the still camera sees it on the counter, and still does five
    // seconds later: nothing the remote does moves the station.
    const Region regions[] = {
        {"carrot", 140, 265, 215, 292, [](const u8* p) { return p[0] > 200 && p[1] > 80 && p[1] < 150 && p[2] < 40; }},
        {"cutting board", 100, 275, 255, 325,
         [](const u8* p) { return p[0] > 150 && p[1] > 140 && p[2] < 80 && p[0] - p[2] > 90; }},
        {"knife's blade", 160, 304, 230, 311,
         [](const u8* p) { return p[0] > 150 && std::abs(p[0] - p[2]) < 8 && std::abs(p[0] - p[1]) < 8; }},
        {"pan", 405, 245, 500, 297, [](const u8* p) { return p[0] < 80 && p[1] < 80 && p[2] < 80; }},
        {"stove", 375, 290, 550, 325, [](const u8* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }},
    };
    const std::vector<u8> early = frame(60);
    const std::vector<u8> late = frame(180);
    ASSERT_FALSE(early.empty());
    ASSERT_EQ(early.size(), late.size());
    for (const Region& region : regions) {
        int seen = 0;
        int moved = 0;
        for (u32 y = region.y0; y <= region.y1; ++y) {
            for (u32 x = region.x0; x <= region.x1; ++x) {
                const size_t at = (y * kWidth + x) * 3;
                seen += region.matches(&early[at]) ? 1 : 0;
                moved += region.matches(&early[at]) != region.matches(&late[at]) ? 1 : 0;
            }
        }
        const int area = static_cast<int>((region.x1 - region.x0 + 1) * (region.y1 - region.y0 + 1));
        EXPECT_GT(seen, area / 5) << region.prop;
        EXPECT_LT(moved, area / 50) << region.prop;
    }
}

TEST_F(ChallengeRun, AMissingPropModelFailsTheLevelNamingTheActorAndTheFile)
{
    fs::remove(root + "/disc/models/pan.smb");
    const ProgramRun run = play();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string log = outFile("autorun.log");
    EXPECT_NE(log.find("**ERROR** Failed to prepare level KitchenChallenge.lvl\r\n"
                       "\tActor 'Pan': Can't open file models\\pan.smb"),
              std::string::npos)
        << log;
}

}  // namespace
