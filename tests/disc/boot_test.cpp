// The program on the sample disc, as scripts/run plays it: it boots into the front-end level and draws
// the kitchen and the level's line of text; a disc with a file missing or broken stops with the
// message of the part that reads it.
#include "sdk/types.h"
#include "tests/support/run_program.h"

#include <png.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A copy of the built sample disc in a folder of its own, with the program's other folders beside it.
class SampleDiscBoot : public testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/sizzlebrook-boot-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        fs::copy(SIZZLEBROOK_SAMPLE_DISC, root + "/disc", fs::copy_options::recursive);
        fs::create_directories(root + "/frames");
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    ProgramRun boot(int frames)
    {
        return runProgram(SIZZLEBROOK_PROGRAM,
                          {"--disc", root + "/disc", "--out", root + "/out", "--nand", root + "/nand", "--input",
                           std::string(SIZZLEBROOK_SOURCE_DISC) + "/input/default.txt", "--frames", root + "/frames",
                           "--stop-after", std::to_string(frames), "--seed", "1", "--exit-on-fatal"});
    }

    // The RGB pixels of a written frame.
    std::vector<u8> frame(const std::string& name, u32& width, u32& height)
    {
        png_image image = {};
        image.version = PNG_IMAGE_VERSION;
        std::vector<u8> pixels;
        const std::string path = root + "/frames/" + name;
        if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
            ADD_FAILURE() << "no frame " << path;
            return pixels;
        }
        image.format = PNG_FORMAT_RGB;
        pixels.resize(PNG_IMAGE_SIZE(image));
        EXPECT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0);
        width = image.width;
        height = image.height;
        return pixels;
    }

    std::string root;
};

TEST_F(SampleDiscBoot, TheFrontEndLevelRunsItsScriptAndShowsItsLine)
{
    const ProgramRun run = boot(40);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("Fatal error"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Sizzlebrook: power off"), std::string::npos) << run.err;
    u32 width = 0;
    u32 height = 0;
    const std::vector<u8> pixels = frame("frame_000039.png", width, height);
    ASSERT_FALSE(pixels.empty());
    // The level script's line, centred in white on the band below the middle: white pixels there and
    // nowhere above it, where the kitchen's lit tiles stay below pure white.
    int lineWhite = 0;
    int aboveWhite = 0;
    for (u32 y = 0; y < height; ++y) {
        for (u32 x = 0; x < width; ++x) {
            const u8* p = &pixels[(y * width + x) * 3];
            if (p[0] > 240 && p[1] > 240 && p[2] > 240) {
                (y >= height * 2 / 3 && y < height * 4 / 5 ? lineWhite : aboveWhite) += 1;
            }
        }
    }
    EXPECT_GT(lineWhite, 500);
    EXPECT_EQ(aboveWhite, 0);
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

}  // namespace
