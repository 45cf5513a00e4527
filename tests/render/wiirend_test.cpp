// The device half of the back end: start-up, render modes, clears, viewport and scissor, presents and
// the frame queue, the 2D path, and frames written as PNG.
#include "render/gx/wiirend_geometry.h"
#include "sdk/sc/sc_host.h"
#include "sdk/vi/vi.h"
#include "sdk/vi/vi_host.h"
#include "tests/render/wiirend_fixture.h"

#include <png.h>
#include <stdlib.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

const float kIdentity4x4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST_F(WiiRendTest, StartsOnceAndPresentsTwoBlankFrames)
{
    // Another suite may have started the device before this one: a program of this test alone starts
    // it here.
    EXPECT_EXIT(
        {
            fprintf(stderr, "start-up shows buffer %d after %s\n", indexAfterStartUp(),
                    framesAfterStartUp() >= 2 ? "two frames or more" : "fewer than two frames");
            exit(0);
        },
        testing::ExitedWithCode(0), "start-up shows buffer 1 after two frames or more");
    void* fifo = fifoBuffer;
    void* buffer = frameBuffer[0];
    EXPECT_EQ(APIDLLinit(nullptr), 1);
    EXPECT_EQ(fifoBuffer, fifo);
    EXPECT_EQ(frameBuffer[0], buffer);
    const s32 index = APIDLLgetCurrentDisplayBufferIndex();
    APIDLLtoggle();
    EXPECT_EQ(APIDLLgetCurrentDisplayBufferIndex(), 1 - index);
    APIDLLtoggle();
    EXPECT_EQ(APIDLLgetCurrentDisplayBufferIndex(), index);
    EXPECT_EQ(APIDLLgetDisplayBufferCount(), 2);
}

TEST_F(WiiRendTest, RenderModeFollowsTheConsoleSettings)
{
    struct Case {
        u32 format;
        bool progressive;
        u8 aspect;
        u16 efbHeight;
        u16 viXOrigin;
        u16 viWidth;
        u32 tvMode;
    };
    const Case cases[] = {
        {VI_PAL, true, 0, 528, 40, 640, GXPal528IntDf.viTVmode},
        {VI_EURGB60, true, 0, 480, 40, 640, GXEurgb60Hz480ProgSoft.viTVmode},
        {VI_EURGB60, false, 0, 480, 40, 640, GXEurgb60Hz480IntDf.viTVmode},
        {VI_MPAL, true, 0, 480, 40, 640, GXMpal480ProgSoft.viTVmode},
        {VI_NTSC, false, 1, 456, 17, 686, GXNtsc480IntDf.viTVmode},
        {VI_NTSC, true, 0, 456, 25, 670, GXNtsc480Prog.viTVmode},
    };
    for (const Case& c : cases) {
        sdk::vi::setTvFormat(c.format);
        sdk::vi::setDTVStatus(c.progressive ? 1 : 0);
        sdk::vi::setScanMode(c.progressive ? VI_PROGRESSIVE : VI_INTERLACE);
        sdk::sc::setProgressiveMode(c.progressive ? 1 : 0);
        sdk::sc::setAspectRatio(c.aspect);
        GXRenderModeObj chosen;
        wiiChooseRenderMode(chosen);
        EXPECT_EQ(chosen.efbHeight, c.efbHeight) << "format " << c.format;
        EXPECT_EQ(chosen.viXOrigin, c.viXOrigin) << "format " << c.format;
        EXPECT_EQ(chosen.viWidth, c.viWidth) << "format " << c.format;
        EXPECT_EQ(chosen.viTVmode, c.tvMode) << "format " << c.format;
    }
    sdk::vi::setTvFormat(VI_NTSC);
    sdk::vi::setDTVStatus(0);
    sdk::vi::setScanMode(VI_INTERLACE);
    sdk::sc::setProgressiveMode(0);
    sdk::sc::setAspectRatio(0);
}

TEST_F(WiiRendTest, ClearsColourAndDepthAsAsked)
{
    EXPECT_EQ(APIDLLclear(0, 0xFFFF0000), 0);
    enableQuickClear = true;
    EXPECT_EQ(APIDLLclear(3, 0xFFFF0000), 0);
    enableQuickClear = false;
    EXPECT_TRUE(pixelIs(100, 100, 0, 0, 0, 0));

    sdk::gx::fillEfb({0, 0, 0, 255}, 0);
    EXPECT_EQ(APIDLLclear(3, 0x00FF8000), 1);
    EXPECT_TRUE(pixelIs(0, 0, 255, 128, 0, 0));
    EXPECT_TRUE(pixelIs(639, 455, 255, 128, 0, 0));
    EXPECT_GT(sdk::gx::efbDepth(320, 200), 0xFFFF00u);

    sdk::gx::fillEfb({10, 20, 30, 255}, 0);
    EXPECT_EQ(APIDLLclear(2, 0xFFFFFFFF), 1);
    EXPECT_TRUE(pixelIs(320, 200, 10, 20, 30, 0));
    EXPECT_GT(sdk::gx::efbDepth(320, 200), 0xFFFF00u);
    // The current colour of the renderer comes back afterwards.
    EXPECT_EQ(constantColor.r, 255);
    EXPECT_EQ(constantColor.g, 255);
}

TEST_F(WiiRendTest, ScissorRefusesEmptyOrNegativeRectanglesAndStaysOnScreen)
{
    APIDLLsetScissor(10, 20, 100, 50);
    const sdk::gx::Rect before = sdk::gx::state().scissor;
    APIDLLsetScissor(10, 20, 0, 50);
    APIDLLsetScissor(-1, 20, 100, 50);
    EXPECT_EQ(sdk::gx::state().scissor.width, before.width);
    EXPECT_EQ(sdk::gx::state().scissor.left, before.left);

    APIDLLsetScissor(600, 0, 500, 10);
    EXPECT_EQ(sdk::gx::state().scissor.left + sdk::gx::state().scissor.width, static_cast<u32>(PIXX));
    APIDLLsetScissor(700, 0, 10, 10);
    EXPECT_EQ(sdk::gx::state().scissor.left, static_cast<u32>(PIXX - 16));
}

TEST_F(WiiRendTest, PresentWaitsForRetracesAsThe30HzLockAsks)
{
    gLockTo30Hz = false;
    APIDLLtoggle();
    u32 before = VIGetRetraceCount();
    APIDLLtoggle();
    EXPECT_EQ(VIGetRetraceCount(), before + 1);
    // A retrace already happened since the last present: no wait.
    VIWaitForRetrace();
    before = VIGetRetraceCount();
    APIDLLtoggle();
    EXPECT_EQ(VIGetRetraceCount(), before);

    gLockTo30Hz = true;
    APIDLLtoggle();
    before = VIGetRetraceCount();
    APIDLLtoggle();
    EXPECT_EQ(VIGetRetraceCount(), before + 2);
}

TEST_F(WiiRendTest, FrameQueueTakesTheFifoPointerAfterTheFrameCopy)
{
    APIDLLclear(1, 0xFF336699);
    APIDLLtoggle();
    const SFrameInfo& queued = frameInfoList[(frameInfoQueueTop + kMaxFrameBuffers - 1) % kMaxFrameBuffers];
    EXPECT_EQ(queued.fifoWritePointer, sdk::gx::fifoPointerAfterLastDisplayCopy());
    EXPECT_EQ(queued.frameNumber, currentFrameNumber - 1);
    EXPECT_EQ(lastFrameRendered, currentFrameNumber - 1);
    EXPECT_EQ(framesInQueue, 0);
    // Shown from the next retrace on; the present waits for none when one passed since the last.
    VIWaitForRetrace();
    EXPECT_EQ(VIGetCurrentFrameBuffer(), frameBuffer[queued.frameBufferIndex]);

    EXPECT_EXIT(
        {
            framesInQueue = kMaxFrameBuffers;
            APIDLLtoggle();
        },
        testing::ExitedWithCode(sdk::os::kFatalExitCode), "Frame queue is full!\n \\(wiirend:");
}

// Triangles of the renderer's lit vertices, in its view space (x right, y up, z forward).
void drawLitTriangle(float z, u32 argb, s32 flags)
{
    const SD3DLVertex vertices[3] = {{-50, -50, z, 0, argb, 0, 0, 0},
                                     {0, 50, z, 0, argb, 0, 0, 0},
                                     {50, -50, z, 0, argb, 0, 0, 0}};
    const u16 indices[3] = {0, 1, 2};
    APIDLLpolyListD3DL(vertices, 3, indices, 1, flags);
}

void drawScreenQuad(float x, float y, float size, float z, u32 argb)
{
    const SD3DTLVertex vertices[4] = {{x, y, z, 1 / z, argb, 0, 0, 0},
                                      {x + size, y, z, 1 / z, argb, 0, 0, 0},
                                      {x + size, y + size, z, 1 / z, argb, 0, 0, 0},
                                      {x, y + size, z, 1 / z, argb, 0, 0, 0}};
    APIDLLquadList(kSD3DTLVertexDesc, vertices, 4, 0);
}

TEST_F(WiiRendTest, DepthClearLeavesLater3DVisibleAndHudDepthsAreInsideTheClipRange)
{
    APIDLLsetTransform(kIdentity4x4);
    // A near triangle fills the depth buffer at its depth; the clear must reset it to far.
    drawLitTriangle(100.0f, 0xFFFF0000, kRenderStateDepthTest | kRenderStateDepthWrite);
    EXPECT_TRUE(pixelIs(320, 228, 255, 0, 0, 0));
    APIDLLclear(3, 0xFF0000FF);
    EXPECT_TRUE(pixelIs(320, 228, 0, 0, 255, 0));
    drawLitTriangle(200.0f, 0xFF00FF00, kRenderStateDepthTest | kRenderStateDepthWrite);
    EXPECT_TRUE(pixelIs(320, 228, 0, 255, 0, 0));

    // HUD polygons at their default depth (1) and the first 2D depth (3).
    drawScreenQuad(10, 10, 20, 1.0f, 0xFFFFFFFF);
    drawScreenQuad(40, 10, 20, 3.0f, 0xFFFFFF00);
    EXPECT_TRUE(pixelIs(20, 20, 255, 255, 255, 0));
    EXPECT_TRUE(pixelIs(50, 20, 255, 255, 0, 0));
    EXPECT_FALSE(forceZBufferOff);
}

// Nothing in the game starts the oversized frame buffer; ending it puts the renderer's material states
// back to their defaults with the sizes, the viewport and the render states.
TEST_F(WiiRendTest, EndingTheOversizedFrameBufferResetsTheMaterialStates)
{
    CMini3D::setAlphaRef(40);
    oversizeEFBActive = true;
    wiiRendEndOversizeEFBMode();
    EXPECT_EQ(CMini3D::alphaRef, 0);
    EXPECT_FALSE(oversizeEFBActive);
    EXPECT_TRUE(oversizeEFBUsedThisFrame);
    oversizeEFBUsedThisFrame = false;
}

std::string makeTempFolder()
{
    std::string pattern = testing::TempDir() + "wiirend_frames_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const char* made = mkdtemp(name.data());
    return made != nullptr ? std::string(made) : std::string();
}

TEST_F(WiiRendTest, ShownFramesAreWrittenAsPngFiles)
{
    const std::string folder = makeTempFolder();
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(sdk::vi::setFramesFolder(folder.c_str()));
    const u32 number = sdk::vi::framesShown();
    APIDLLclear(1, 0xFFC02010);
    APIDLLtoggle();
    // Shown, and written, at the next retrace; the present waits for none when one passed since the last.
    VIWaitForRetrace();
    sdk::vi::setFramesFolder(nullptr);

    char name[64];
    snprintf(name, sizeof name, "/frame_%06u.png", number);
    const std::string path = folder + name;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()) != 0) << path;
    image.format = PNG_FORMAT_RGB;
    std::vector<u8> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0);
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(image.height, 456u);
    const size_t centre = (200 * 640 + 320) * 3;
    EXPECT_NEAR(pixels[centre], 0xC0, 4);
    EXPECT_NEAR(pixels[centre + 1], 0x20, 4);
    EXPECT_NEAR(pixels[centre + 2], 0x10, 4);
}

}  // namespace
