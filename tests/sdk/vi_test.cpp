// The video interface stand-in: retraces on the OS clock, latched frame buffers, frames as PNG files.
#include "sdk/gx/gx.h"
#include "sdk/os/os_host.h"
#include "sdk/vi/vi.h"
#include "sdk/vi/vi_host.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr OSTime kRetrace = OS_TIMER_CLOCK / 60;

std::vector<u32> sRetraces;

void recordRetrace(u32 count)
{
    sRetraces.push_back(count);
}

class VIStandIn : public testing::Test {
protected:
    void SetUp() override
    {
        sdk::os::setManualClock(true);
        VIInit();
        GXRenderModeObj mode = GXNtsc480Prog;
        mode.fbWidth = 16;
        mode.efbHeight = 4;
        mode.xfbHeight = 4;
        VIConfigure(&mode);
        VISetBlack(FALSE);
        VIFlush();
        VIWaitForRetrace();
        sRetraces.clear();
        VISetPreRetraceCallback(recordRetrace);
    }

    void TearDown() override
    {
        VISetPreRetraceCallback(nullptr);
        sdk::vi::setFramesFolder(nullptr);
        sdk::vi::setFrameStep(1);
        sdk::os::setManualClock(false);
    }

    // A frame buffer of one colour in 4:2:2 YUV.
    static std::vector<u8> solidFrame(u8 y, u8 u, u8 v)
    {
        std::vector<u8> frame(16 * 4 * 2);
        for (size_t i = 0; i < frame.size(); i += 4) {
            frame[i] = y;
            frame[i + 1] = u;
            frame[i + 2] = y;
            frame[i + 3] = v;
        }
        return frame;
    }

    static void show(void* frame)
    {
        VISetNextFrameBuffer(frame);
        VIFlush();
        VIWaitForRetrace();
    }

    static std::string tempFolder()
    {
        std::string pattern = testing::TempDir() + "vi_frames_XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const char* made = mkdtemp(name.data());
        return made != nullptr ? std::string(made) + "/frames" : std::string();
    }
};

TEST_F(VIStandIn, RetracesFollowTheClockAndRunThePreRetraceCallback)
{
    const u32 start = VIGetRetraceCount();
    VIWaitForRetrace();
    EXPECT_EQ(VIGetRetraceCount(), start + 1);
    sdk::os::advanceClock(3 * kRetrace);
    EXPECT_EQ(VIGetRetraceCount(), start + 4);
    ASSERT_EQ(sRetraces.size(), 4u);
    EXPECT_EQ(sRetraces.back(), start + 4);
    // Without time passing there is no retrace.
    EXPECT_EQ(VIGetRetraceCount(), start + 4);
}

TEST_F(VIStandIn, FrameBufferChangesOnlyAtTheRetraceAfterAFlush)
{
    std::vector<u8> first = solidFrame(16, 128, 128);
    std::vector<u8> second = solidFrame(235, 128, 128);
    show(first.data());
    const u32 shown = sdk::vi::framesShown();
    VISetNextFrameBuffer(second.data());
    VIWaitForRetrace();
    EXPECT_EQ(VIGetCurrentFrameBuffer(), first.data());
    VIFlush();
    EXPECT_EQ(VIGetCurrentFrameBuffer(), first.data());
    VIWaitForRetrace();
    EXPECT_EQ(VIGetCurrentFrameBuffer(), second.data());
    EXPECT_EQ(sdk::vi::framesShown(), shown + 1);

    VISetBlack(TRUE);
    VIFlush();
    EXPECT_FALSE(sdk::vi::isBlack());
    VIWaitForRetrace();
    EXPECT_TRUE(sdk::vi::isBlack());
    VISetBlack(FALSE);
    VIFlush();
    VIWaitForRetrace();
}

TEST_F(VIStandIn, EveryNthShownFrameIsWrittenAsPngAndReadsBack)
{
    const std::string folder = tempFolder();
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(sdk::vi::setFramesFolder(folder.c_str()));
    sdk::vi::setFrameStep(2);
    // Red in video-range YUV.
    std::vector<u8> red = solidFrame(82, 90, 240);
    const u32 first = sdk::vi::framesShown();
    const u32 written = sdk::vi::framesWritten();
    for (int i = 0; i < 4; ++i) {
        show(red.data());
    }
    EXPECT_EQ(sdk::vi::framesWritten(), written + 2);
    for (u32 n = first; n < first + 4; ++n) {
        char name[64];
        snprintf(name, sizeof name, "/frame_%06u.png", n);
        const std::string path = folder + name;
        struct stat info;
        EXPECT_EQ(stat(path.c_str(), &info) == 0, n % 2 == 0) << path;
        if (n % 2 != 0) {
            continue;
        }
        png_image image = {};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()) != 0) << path;
        image.format = PNG_FORMAT_RGB;
        std::vector<u8> pixels(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0);
        EXPECT_EQ(image.width, 16u);
        EXPECT_EQ(image.height, 4u);
        for (size_t p = 0; p < pixels.size(); p += 3) {
            EXPECT_NEAR(pixels[p], 255, 2);
            EXPECT_NEAR(pixels[p + 1], 0, 2);
            EXPECT_NEAR(pixels[p + 2], 0, 2);
        }
    }
}

// Frames are encoded after the game thread has moved on: each file holds the frame as it was shown,
// even when the program draws over the same buffer straight away, and no temporary file stays behind.
TEST_F(VIStandIn, FramesAreWrittenAsShownWhileTheBufferIsReused)
{
    const std::string folder = tempFolder();
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(sdk::vi::setFramesFolder(folder.c_str()));
    std::vector<u8> frame(16 * 4 * 2);
    const u32 first = sdk::vi::framesShown();
    constexpr int kFrames = 12;
    for (int i = 0; i < kFrames; ++i) {
        const std::vector<u8> shade = solidFrame(static_cast<u8>(20 + 15 * i), 128, 128);
        frame = shade;
        show(frame.data());
        // The game draws the next frame into the same memory at once.
        std::fill(frame.begin(), frame.end(), 0);
    }
    sdk::vi::setFramesFolder(nullptr);

    int files = 0;
    for (int i = 0; i < kFrames; ++i) {
        char name[64];
        snprintf(name, sizeof name, "/frame_%06u.png", first + i);
        const std::string path = folder + name;
        png_image image = {};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()) != 0) << path;
        image.format = PNG_FORMAT_GRAY;
        std::vector<u8> pixels(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0);
        // Video-range luma 20 + 15i is full-range grey (20 + 15i - 16) * 255 / 219.
        EXPECT_NEAR(pixels[0], (20 + 15 * i - 16) * 255 / 219, 2) << path;
        ++files;
    }
    EXPECT_EQ(files, kFrames);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().extension(), ".png") << entry.path();
    }
}

// What a window would show: every latched frame reaches the sink, whatever the frame step, a black
// screen as null, and its decoded pixels are the frame file's.
std::vector<std::vector<u8>> sSunk;

void sinkFrame(const void* frameBuffer, int width, int height, int stride)
{
    std::vector<u8> rgb(static_cast<size_t>(width) * height * 3);
    sdk::vi::decodeFrame(frameBuffer, width, height, stride, rgb.data());
    sSunk.push_back(frameBuffer == nullptr ? std::vector<u8>() : rgb);
}

TEST_F(VIStandIn, EveryLatchedFrameReachesTheSinkAsItsFileHoldsIt)
{
    const std::string folder = tempFolder();
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(sdk::vi::setFramesFolder(folder.c_str()));
    sdk::vi::setFrameStep(2);
    sSunk.clear();
    sdk::vi::setFrameSink(sinkFrame);
    std::vector<u8> colours = solidFrame(82, 90, 240);
    // Two pixel pairs of other colours, so that a row or a pair out of place shows.
    const u8 pairs[][4] = {{145, 54, 145, 34}, {41, 240, 41, 110}};
    memcpy(colours.data() + 4, pairs[0], 4);
    memcpy(colours.data() + 16 * 2 * 3 + 8, pairs[1], 4);
    const u32 first = sdk::vi::framesShown();
    show(colours.data());
    VISetBlack(TRUE);
    show(colours.data());
    VISetBlack(FALSE);
    show(colours.data());
    show(colours.data());
    sdk::vi::setFrameSink(nullptr);
    sdk::vi::setFramesFolder(nullptr);

    ASSERT_EQ(sSunk.size(), 4u) << "every frame, of which every second is written";
    EXPECT_TRUE(sSunk[1].empty()) << "a black screen is no frame buffer";
    EXPECT_EQ(sSunk[0], sSunk[3]);
    // Shown frames are numbered from start-up: the first or the last of these is written.
    char name[64];
    snprintf(name, sizeof name, "/frame_%06u.png", first % 2 == 0 ? first : first + 3);
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (folder + name).c_str()) != 0);
    image.format = PNG_FORMAT_RGB;
    std::vector<u8> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0);
    EXPECT_EQ(pixels, sSunk[0]);
    EXPECT_NE(pixels[6], pixels[0]) << "the second pair's colour";
}

// The decoder is the video-range formula to the last bit, clamped, at the ends of every range too.
TEST(VIDecode, FramesDecodeByTheVideoRangeFormula)
{
    const int levels[] = {0, 1, 16, 127, 128, 235, 240, 255};
    std::vector<u8> pairs;
    for (const int y : levels) {
        for (const int u : levels) {
            for (const int v : levels) {
                pairs.insert(pairs.end(), {static_cast<u8>(y), static_cast<u8>(u), static_cast<u8>(y), static_cast<u8>(v)});
            }
        }
    }
    const int width = static_cast<int>(pairs.size() / 2);
    std::vector<u8> rgb(static_cast<size_t>(width) * 3);
    sdk::vi::decodeFrame(pairs.data(), width, 1, width, rgb.data());
    const auto clamp = [](int value) { return std::clamp(value, 0, 255); };
    for (int x = 0; x < width; ++x) {
        const int c = (pairs[x / 2 * 4] - 16) * 298;
        const int d = pairs[x / 2 * 4 + 1] - 128;
        const int e = pairs[x / 2 * 4 + 3] - 128;
        EXPECT_EQ(rgb[x * 3], clamp((c + 409 * e + 128) >> 8)) << x;
        EXPECT_EQ(rgb[x * 3 + 1], clamp((c - 100 * d - 208 * e + 128) >> 8)) << x;
        EXPECT_EQ(rgb[x * 3 + 2], clamp((c + 516 * d + 128) >> 8)) << x;
    }
}

int sPowerPresses = 0;

void countPowerPress()
{
    ++sPowerPresses;
}

TEST_F(VIStandIn, StopAfterPressesPowerOnceAtTheNextPointAfterTheNthShownFrame)
{
    std::vector<u8> frame = solidFrame(16, 128, 128);
    const OSPowerCallback previous = OSSetPowerCallback(countPowerPress);
    sPowerPresses = 0;
    sdk::vi::setStopAfter(sdk::vi::framesShown() + 3);
    show(frame.data());
    show(frame.data());
    EXPECT_EQ(sPowerPresses, 0);
    // The third frame is shown at this wait's retrace; the press waits for the next point.
    show(frame.data());
    EXPECT_EQ(sPowerPresses, 0);
    VIWaitForRetrace();
    EXPECT_EQ(sPowerPresses, 1);
    show(frame.data());
    show(frame.data());
    EXPECT_EQ(sPowerPresses, 1);
    sdk::vi::setStopAfter(0);
    OSSetPowerCallback(previous);
}

int sAlarmCalls = 0;

void countAlarm(OSAlarm*, OSContext*)
{
    ++sAlarmCalls;
}

// The virtual clock of a repeatable run moves only when the program sleeps or waits for a retrace, one
// retrace period of the current video mode each; alarms fall due on it.
TEST_F(VIStandIn, TheVirtualClockMovesOneVideoFrameARetraceAndBySleeps)
{
    sdk::os::startVirtualClock();
    const OSTime start = OSGetTime();
    VIInit();
    GXRenderModeObj mode = GXNtsc480IntDf;
    VIConfigure(&mode);
    EXPECT_EQ(VIGetRetraceCount(), 0u);
    EXPECT_EQ(OSGetTime(), start);
    VIWaitForRetrace();
    EXPECT_EQ(OSGetTime() - start, kRetrace);
    OSSleepTicks(kRetrace / 3);
    EXPECT_EQ(OSGetTime() - start, kRetrace + kRetrace / 3);
    VIWaitForRetrace();
    EXPECT_EQ(OSGetTime() - start, 2 * kRetrace);
    // A long sleep is no stall: every retrace it covers runs.
    OSSleepTicks(500 * kRetrace);
    EXPECT_EQ(VIGetRetraceCount(), 502u);
    EXPECT_EQ(sRetraces.size(), 502u);

    mode = GXPal528IntDf;
    VIConfigure(&mode);
    constexpr OSTime kPalRetrace = OS_TIMER_CLOCK / 50;
    const OSTime palStart = OSGetTime();
    sAlarmCalls = 0;
    OSAlarm alarm;
    OSCreateAlarm(&alarm);
    OSSetPeriodicAlarm(&alarm, palStart + 2 * kPalRetrace, 10 * kPalRetrace, countAlarm);
    VIWaitForRetrace();
    EXPECT_EQ(OSGetTime(), palStart + kPalRetrace);
    OSRestoreInterrupts(OSDisableInterrupts());
    EXPECT_EQ(sAlarmCalls, 0);
    VIWaitForRetrace();
    OSRestoreInterrupts(OSDisableInterrupts());
    EXPECT_EQ(sAlarmCalls, 1);
    EXPECT_EQ(VIGetRetraceCount(), 504u);
    OSCancelAlarm(&alarm);
}

TEST(VIFrames, AFolderThatCannotBeMadeIsRefused)
{
    EXPECT_FALSE(sdk::vi::setFramesFolder("/proc/no_such_folder/frames"));
    EXPECT_STREQ(sdk::vi::framesFolder(), "");
}

}  // namespace
