/*
 * Drives the GX device: video mode, command FIFO, frame buffers, viewport, projection and clears.
 * Callers give positions in a logical 640 by 480 space, which scaleX and scaleY turn into pixels.
 * APIDLLtoggle ends a frame by queueing a copy of the picture; the GPU's breakpoint interrupt
 * reports that copy done, and the pre-retrace callback hands the finished buffer to VI. These
 * three steps share the frame queue below, which is why it is changed with interrupts off.
 * APIDLLinit has to run first, since it allocates the memory the rest uses.
 */
#include "render/gx/wiirend.h"

#include "foundation/core/console_os.h"
#include "foundation/core/fatal.h"
#include "foundation/memory/platform_heap.h"
#include "kits/alloc/mspace.h"
#include "render/gx/wiirend_geometry.h"
#include "render/gx/wiirend_states.h"
#include "render/gx/wiirend_textures.h"
#include "render/mini3d.h"
#include "sdk/os/os_cache.h"
#include "sdk/sc/sc.h"
#include "sdk/vi/vi.h"

#include <cstring>

namespace {

// The mode in use, filled by APIDLLinit; the copy, anti-aliasing and field decisions below read
// it.
GXRenderModeObj mode;
GXFifoObj sFifo;

constexpr float kLogicalWidth = 640.0f;
constexpr float kLogicalHeight = 480.0f;
// When the GPU lags and the FIFO fills past 114688 bytes, the CPU is held until it has drained to
// 65536.
constexpr u32 kFifoHighWater = 0x1C000;
constexpr u32 kFifoLowWater = 0x10000;
constexpr u32 kVIGamma = 10;

void setIdentity(Mtx m)
{
    memset(m, 0, sizeof(Mtx));
    m[0][0] = m[1][1] = m[2][2] = 1.0f;
}

// The 2D matrices: screen-space vertices keep their x and y, and their depth z counts forward from
// the eye like the renderer's own depths, so the position matrix turns it into GX's -z. The
// orthographic matrix then maps z = zMin to the near plane and z = zMax to the far one, which keeps
// the HUD's depths (1 to 3) and the clear quad (just short of zMax) inside the clip range.
void buildScreenSpaceMatrices()
{
    setIdentity(posMatrix[1]);
    posMatrix[1][2][2] = -1.0f;
    setIdentity(nrmMatrix[1]);
    nrmMatrix[1][2][2] = -1.0f;
    // Dividing by the scale gives the window back in logical units: 456 pixels at a scale of 0.95
    // are 480 lines.
    const float left = windowX1 / scaleX;
    const float right = (windowX1 + static_cast<float>(pixelsX)) / scaleX;
    const float top = windowY1 / scaleY;
    const float bottom = (windowY1 + static_cast<float>(pixelsY)) / scaleY;
    memset(screenSpaceOrthoProjectionMatrix, 0, sizeof(Mtx44));
    screenSpaceOrthoProjectionMatrix[0][0] = 2.0f / (right - left);
    screenSpaceOrthoProjectionMatrix[0][3] = -(right + left) / (right - left);
    // top is smaller than bottom, so this factor is negative and y grows downwards: over 480
    // lines, y = 0 maps to 1 and y = 480 to -1.
    screenSpaceOrthoProjectionMatrix[1][1] = 2.0f / (top - bottom);
    screenSpaceOrthoProjectionMatrix[1][3] = -(top + bottom) / (top - bottom);
    // With zMin 1 and zMax 8192 these are -1/8191 and -8192/8191. A depth of 1 then gives -1 and a
    // depth of 8192 gives 0, the two ends of GX's clip range.
    screenSpaceOrthoProjectionMatrix[2][2] = -zMin / (zMax - zMin);
    screenSpaceOrthoProjectionMatrix[2][3] = zMax * screenSpaceOrthoProjectionMatrix[2][2];
    screenSpaceOrthoProjectionMatrix[3][3] = 1.0f;
    reloadMatrices = true;
}

// Set by APIDLLkill on a started device, until it is started again.
bool sDeviceShutDown = false;

void* allocateOrStop(mspace space, u32 bytes)
{
    // FIFO and frame buffers need 32-byte alignment. Callers do not test the result, as running
    // out of memory stops the program here.
    void* block = mspace_memalign(space, 32, bytes);
    if (block == nullptr) {
        GTFO_FROM("wiirend", "Out of memory");
    }
    return block;
}

void setSwapTablesAndChannels()
{
    GXSetDispCopyGamma(GX_GM_1_0);
    VISetGamma(kVIGamma);
    GXSetNumChans(1);
    // Tables 1, 2 and 3 present a texture's blue, green or red as its alpha.
    GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_BLUE);
    GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_GREEN);
    GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_RED);
}

void setPixelDefaults()
{
    GXSetCopyClear({0, 0, 0, 255}, 0);
    GXSetCullMode(GX_CULL_BACK);
    GXSetClipMode(GX_CLIP_ENABLE);
    // alphaCompare records what the chip was last told, so the calls are skipped when the test is
    // already off. Depth may be compared before texturing here because no pixel is dropped for its
    // alpha.
    if (alphaCompare != 0) {
        GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
        GXSetZCompLoc(GX_TRUE);
        alphaCompare = 0;
    }
    zCompare = GX_LEQUAL;
    GXSetDstAlpha(GX_TRUE, 0);
    CMini3D::invalidateTextureStage(0);
}

}  // namespace

void restoreRendererColorAndLighting()
{
    // The setter takes alpha first: 0x80FF0040 becomes about 0.5, 1.0, 0.0 and 0.25.
    const u32 argb = CMini3D::constantColorARGB;
    APIDLLsetConstantColor(static_cast<float>(argb >> 24) / 255.0f, static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
                           static_cast<float>((argb >> 8) & 0xFF) / 255.0f, static_cast<float>(argb & 0xFF) / 255.0f);
    APIDLLenableLighting(CMini3D::useLighting);
}

// Stays 1 after APIDLLkill, so a second APIDLLinit does not allocate the FIFO and frame buffers
// again.
s32 rendgcInitialized = 0;
s32 overScanY = 16;
float kScreenSizeX = 640.0f;
float kScreenSizeY = 480.0f;
float efbSizeX = 0.0f;
float efbSizeY = 0.0f;
float efbSizeXNormal = 0.0f;
float efbSizeYNormal = 0.0f;
float efbSizeXOversized = 0.0f;
float efbSizeYOversized = 0.0f;
// Pixels per logical unit of the current EFB size.
float scaleX = 0.0f;
float scaleY = 0.0f;
float screenScaleX = kScreenSizeX / kLogicalWidth;
float screenScaleY = 1.0f;
bool oversizeEFBActive = false;
bool oversizeEFBUsedThisFrame = false;
float gWiiRendDOFStrength = 0.0f;
void* fifoBuffer = nullptr;
void* frameBuffer[kMaxFrameBuffers] = {nullptr, nullptr};
u32 frameBufferSize = 0;
OSMutex renderMutex;
s32 enableVSync = 1;
u32 lastRetraceCount = 0;
bool enableQuickClear = false;

// A ring of frames copied but not yet reported done: new ones enter at the top index, the oldest
// leaves at the bottom.
SFrameInfo frameInfoList[kMaxFrameBuffers];
s32 frameInfoQueueTop = 0;
s32 frameInfoQueueBottom = 0;
s32 framesInQueue = 0;
// True while no breakpoint is armed, in which case the next writeEndOfFrame has to arm one itself.
bool shouldSetBreakpoint = true;
s32 currentFrameNumber = 0;
// Number of the newest frame the GPU has finished; -1 before the first.
s32 lastFrameRendered = -1;
s32 nextFrameBufferToCopyTo = 1;
s32 nextFrameBufferToDisplay = 0;
bool frameReadyForDisplay = false;

s32 logicalWinX1 = 0;
s32 logicalWinY1 = 0;
s32 logicalWinXS = 0;
s32 logicalWinYS = 0;
// The window in pixels, while the logicalWin values keep what the caller asked for.
float windowX1 = 0.0f;
float windowY1 = 0.0f;
s32 pixelsX = 0;
s32 pixelsY = 0;
float zMin = 1.0f;
float zMax = 8192.0f;
s32 desiredProjectionMode = 0;
Mtx44 perspectiveProjectionMatrix;
Mtx44 orthoProjectionMatrix;
Mtx44 screenSpaceOrthoProjectionMatrix;
// Entry 1 holds the screen-space matrices, rebuilt with each viewport or projection change.
Mtx posMatrix[2];
Mtx nrmMatrix[2];
bool reloadMatrices = true;
SPostProcessViewport ssPostProcessViewports[kMaxPostProcessViewports];

void wiiChooseRenderMode(GXRenderModeObj& out)
{
    // All three are asked even where the answer does not matter, as the console's start-up does.
    const bool componentCable = VIGetDTVStatus() == 1;
    const bool progressiveScan = VIGetScanMode() == VI_PROGRESSIVE;
    const bool progressiveSetting = SCGetProgressiveMode() == 1;
    const bool progressive = componentCable && progressiveScan && progressiveSetting;
    // PAL has no progressive choice. These early returns leave wideScreenFlag alone; setupGX sets
    // it for each format.
    switch (VIGetTvFormat()) {
    case VI_PAL:
        out = GXPal528IntDf;
        return;
    case VI_EURGB60:
        out = progressive ? GXEurgb60Hz480ProgSoft : GXEurgb60Hz480IntDf;
        return;
    case VI_MPAL:
        out = progressive ? GXMpal480ProgSoft : GXMpal480IntDf;
        return;
    default:
        break;
    }
    out = progressive ? GXNtsc480Prog : GXNtsc480IntDf;
    const bool wide = SCGetAspectRatio() == SC_ASPECT_RATIO_16x9;
    out.fbWidth = 640;
    out.efbHeight = 456;
    out.xfbHeight = 456;
    // The picture is centred: 12 + 456 + 12 makes 480 lines, and 17 + 686 + 17 or 25 + 670 + 25
    // makes 720 across.
    out.viYOrigin = 12;
    out.viHeight = 456;
    out.viXOrigin = wide ? 17 : 25;
    out.viWidth = wide ? 686 : 670;
    CMini3D::wideScreenFlag = wide ? 1 : 0;
}

s32 APIDLLinit(char* /*errorText*/)
{
    if (rendgcInitialized != 0) {
        // A shut-down device kept its FIFO and frame buffers; starting it again brings back what the
        // shut-down took, or it would draw with no skinning cache onto a picture kept black.
        if (sDeviceShutDown) {
            createSkeletalRenderCache(allocateOrStop(gDLMem2Base, kSkeletalHeapBytes));
            VISetBlack(FALSE);
            sDeviceShutDown = false;
        }
        return 1;
    }
    // The output is black while the mode changes and until two blank frames have gone through.
    VISetBlack(TRUE);
    VIFlush();
    VIWaitForRetrace();
    rendgcInitialized = 1;
    overScanY = 0;
    GXRenderModeObj chosen;
    wiiChooseRenderMode(chosen);
    if (overScanY != 0) {
        GXAdjustForOverscan(&chosen, &mode, 0, static_cast<u16>(overScanY));
    } else {
        mode = chosen;
    }

    kScreenSizeY = mode.efbHeight;
    kScreenSizeX = mode.fbWidth;
    PIXX = mode.fbWidth;
    PIXY = mode.efbHeight;
    VIConfigure(&mode);

    // From here on PIXX and PIXY are the logical size; the real one is kept in efbSizeX and
    // efbSizeY. A 640 by 456 mode gives scales of 1 and 0.95.
    PIXX = 640;
    PIXY = 480;
    efbSizeX = efbSizeXNormal = efbSizeXOversized = mode.fbWidth;
    efbSizeY = efbSizeYNormal = efbSizeYOversized = mode.efbHeight;
    scaleX = screenScaleX = mode.fbWidth / kLogicalWidth;
    scaleY = screenScaleY = mode.efbHeight / kLogicalHeight;

    initPlatformHeap();
    fifoBuffer = allocateOrStop(gDLMem1Base, kFifoBytes);
    // FIFO writes bypass the data cache, so old cached lines must be dropped before they can be
    // written back over commands.
    DCInvalidateRange(fifoBuffer, kFifoBytes);

    // Two bytes per pixel, with the width rounded up to 16: 640 by 456 takes 583680 bytes.
    frameBufferSize = static_cast<u32>((mode.fbWidth + 15) & ~15) * mode.xfbHeight * 2;
    for (s32 i = 0; i < kMaxFrameBuffers; ++i) {
        frameBuffer[i] = allocateOrStop(gDLMem2Base, frameBufferSize);
        memset(frameBuffer[i], 0, frameBufferSize);
    }

    // Must exist before setupGX, which clears it.
    createSkeletalRenderCache(allocateOrStop(gDLMem2Base, kSkeletalHeapBytes));

    // setupGX(true) toggles twice, and each toggle locks this mutex.
    OSInitMutex(&renderMutex);
    setupGX(true);
    VISetBlack(FALSE);
    return 1;
}

s32 APIDLLinitCard(s32 /*card*/, const SAPICardSettings* /*settings*/, char* errorText)
{
    if (errorText != nullptr) {
        strcpy(errorText, "You should not call initCard on the GC if you can avoid it.");
    }
    return -1;
}

s32 APIDLLkill()
{
    // Waits for the GPU, which may still be reading the textures and skinning data released below.
    GXDrawDone();
    VISetBlack(TRUE);
    VIFlush();
    VIWaitForRetrace();
    for (CTexture& texture : textureList) {
        texture.release();
        removeTextureFromTables(&texture);
    }
    destroySkeletalRenderCache();
    sDeviceShutDown = rendgcInitialized != 0;
    return 1;
}

// first is for the one call that creates the FIFO and installs the callbacks, and needs fifoBuffer
// allocated. Later calls only send the states again and reset the matrices and the skeletal cache.
void setupGX(bool first)
{
    if (first) {
        GXInit(fifoBuffer, kFifoBytes);
        GXInitFifoBase(&sFifo, fifoBuffer, kFifoBytes);
        GXInitFifoPtrs(&sFifo, fifoBuffer, fifoBuffer);
        GXInitFifoLimits(&sFifo, kFifoHighWater, kFifoLowWater);
        // One FIFO for both processors: immediate mode.
        GXSetCPUFifo(nullptr);
        GXSetGPFifo(&sFifo);
        GXSetCPUFifo(&sFifo);
        GXSetBreakPtCallback(gxBreakPtCallback);
        VISetPreRetraceCallback(viPreRetraceCallback);
    }

    setupTextureStageMaps();

    setIdentity(posMatrix[0]);
    setIdentity(nrmMatrix[0]);
    setIdentity(posMatrix[1]);
    setIdentity(nrmMatrix[1]);
    setIdentity(texMat3x4);
    clearSkeletalRenderCache();
    setupVertexDescs();

    windowX1 = 0.0f;
    windowY1 = 0.0f;
    pixelsX = static_cast<s32>(efbSizeX);
    pixelsY = static_cast<s32>(efbSizeY);
    desiredProjectionMode = 0;
    // Recomputes the window from the logical size and rebuilds the screen-space matrices,
    // replacing the identity set above.
    APIDLLsetViewport(0, 0, PIXX, PIXY);

    GXSetDispCopySrc(0, 0, mode.fbWidth, mode.efbHeight);
    GXSetDispCopyDst(mode.fbWidth, mode.xfbHeight);
    GXSetAlphaUpdate(GX_TRUE);
    GXSetColorUpdate(GX_TRUE);
    GXSetDispCopyYScale(static_cast<f32>(mode.xfbHeight) / static_cast<f32>(mode.efbHeight));
    GXSetCopyFilter(mode.aa, mode.sample_pattern, GX_TRUE, mode.vfilter);

    // The anti-aliased EFB works only with the 16-bit colour and depth format.
    if (mode.aa != 0) {
        GXSetPixelFmt(GX_PF_RGB565_Z16, GX_ZC_LINEAR);
        GXSetDither(GX_FALSE);
    } else {
        GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
    }

    setSwapTablesAndChannels();
    setPixelDefaults();
    CMini3D::wideScreenFlag = SCGetAspectRatio() == SC_ASPECT_RATIO_16x9 ? 1 : 0;

    setRenderStates(0xC1, kWiiVertexTypeLit, nullptr);

    if (first) {
        // Two blank frames, each copy clearing the frame buffer behind it.
        const bool quickClear = enableQuickClear;
        // Quick clear makes the copy itself do the clearing; the caller's setting is put back
        // afterwards.
        enableQuickClear = true;
        APIDLLtoggle();
        APIDLLtoggle();
        enableQuickClear = quickClear;
    }
    // Bits 1 and 2 of 0x13 select colour and depth. With quick clear on, the call does nothing.
    APIDLLclear(0x13, 0xFFFFFFFFu);
}

s32 wiiReInit(bool first)
{
    // Makes each state go out even if the renderer's record says the chip already has it. It is
    // set again at the end so that the caller's first draw is sent in full too.
    forceStateChanges = true;
    setupGX(first);
    forceStateChanges = true;
    return 1;
}

// A lighter reset than wiiReInit: the display copy set-up, the pixel format and the skeletal cache
// are not set up again.
void wiiResetGXDefaults()
{
    setupVertexDescs();
    desiredProjectionMode = 0;
    APIDLLsetViewport(0, 0, PIXX, PIXY);
    GXSetAlphaUpdate(GX_TRUE);
    GXSetColorUpdate(GX_TRUE);
    setSwapTablesAndChannels();
    setPixelDefaults();
    // Whoever drew before this set the chip up itself: nothing the per-draw set-up last sent can be
    // taken as still there.
    forceStateChanges = true;
    setRenderStates(0xC1, kWiiVertexTypeLit, nullptr);
    GXSetCopyClear({0, 0, 0, 255}, 0);
}

bool getQuickClear()
{
    return enableQuickClear;
}

// While on, the copy at the end of a frame clears the EFB and APIDLLclear draws nothing.
void setQuickClear(bool quickClear)
{
    enableQuickClear = quickClear;
}

// Points at the live mode, so a write through it changes the device's own record;
// wiiGetRenderModeObj gives a copy.
GXRenderModeObj* getGXRenderModeObj()
{
    return &mode;
}

void wiiGetRenderModeObj(GXRenderModeObj& out)
{
    out = mode;
}

s32 APIDLLbeginScene()
{
    return 1;
}

s32 APIDLLendScene()
{
    return 1;
}

s32 APIDLLfinishDMA()
{
    // Blocks until the GPU has worked through the commands sent so far.
    GXDrawDone();
    return 1;
}

s32 APIDLLtoggle()
{
    OSLockMutex(&renderMutex);
    checkTheDamnResetButton2();
    const bool antiAliased = mode.aa != 0;
    writeEndOfFrame();
    if (enableVSync != 0) {
        // Without anti-aliasing, a frame that took longer than one retrace goes on without waiting
        // for another.
        if (antiAliased || VIGetRetraceCount() == lastRetraceCount) {
            VIWaitForRetrace();
        }
        // If the last toggle ended at retrace 100 and the wait above reached 101, the difference
        // of 1 causes a second wait to 102: 30 frames a second on a 60 Hz display.
        if (mode.field_rendering == 0 && gLockTo30Hz && VIGetRetraceCount() - lastRetraceCount < 2) {
            VIWaitForRetrace();
        }
    }
    lastRetraceCount = VIGetRetraceCount();
    // Entries used by frames up to this one are no longer read by the GPU.
    releaseFinishedSkeletalEntries(lastFrameRendered);
    OSUnlockMutex(&renderMutex);
    oversizeEFBUsedThisFrame = false;
    return 1;
}

void writeEndOfFrame()
{
    if (enableQuickClear) {
        // The copy clears colour to the fog colour and depth to the far value.
        setRenderStates(0x81, kWiiVertexTypeLit, nullptr);
        // 0xFFFFFF is the largest 24-bit depth.
        GXSetCopyClear(fogColor, 0xFFFFFF);
    }
    if (framesInQueue == kMaxFrameBuffers) {
        GTFO_FROM("wiirend", "Frame queue is full!\n");
    }
    GXFifoObj* fifo = GXGetCPUFifo();
    if (fifo == nullptr) {
        GTFO_FROM("wiirend", "Failed to get CPU fifo!");
    }
    // At most one frame ahead of the GPU: the previous frame must be finished before this one's copy.
    while (framesInQueue >= 1) {
        // The flush pushes out commands still held back, so that the GPU can reach the breakpoint
        // whose callback lowers framesInQueue and ends this loop.
        GXFlush();
        OSSleepTicks(OSMillisecondsToTicks(1) / 5);
    }
    const s32 xfb = nextFrameBufferToCopyTo;
    GXCopyDisp(frameBuffer[xfb], enableQuickClear ? GX_TRUE : GX_FALSE);
    // The frame ends after its copy: the breakpoint must not let the frame be shown before the copy.
    void* readPointer = nullptr;
    void* writePointer = nullptr;
    GXGetFifoPtrs(fifo, &readPointer, &writePointer);

    // gxBreakPtCallback runs as an interrupt and changes the same counters, so the slot, the count
    // and the indices have to change as one step.
    const BOOL interrupts = OSDisableInterrupts();
    const s32 slot = frameInfoQueueTop;
    framesInQueue += 1;
    frameInfoQueueTop = (frameInfoQueueTop + 1) % kMaxFrameBuffers;
    if (framesInQueue > kMaxFrameBuffers) {
        GTFO_FROM("wiirend", "Frame queue overflow");
    }
    frameInfoList[slot] = {writePointer, xfb, currentFrameNumber};
    nextFrameBufferToCopyTo = 1 - nextFrameBufferToCopyTo;
    OSRestoreInterrupts(interrupts);

    // With a breakpoint already armed for an older frame, this one is left to the callback, which
    // arms the next in line.
    if (shouldSetBreakpoint) {
        shouldSetBreakpoint = false;
        GXEnableBreakPt(writePointer);
    }
    GXFlush();
    currentFrameNumber += 1;
}

void gxBreakPtCallback()
{
    if (framesInQueue <= 0) {
        // An empty queue has no frame to report.
        return;
    }
    const SFrameInfo& oldest = frameInfoList[frameInfoQueueBottom];
    nextFrameBufferToDisplay = oldest.frameBufferIndex;
    lastFrameRendered = oldest.frameNumber;
    // The buffer is only marked here; viPreRetraceCallback passes it to VI, so the picture changes
    // at a retrace.
    frameReadyForDisplay = true;
    frameInfoQueueBottom = (frameInfoQueueBottom + 1) % kMaxFrameBuffers;
    framesInQueue -= 1;
    if (framesInQueue > 0) {
        shouldSetBreakpoint = false;
        // The GPU stands at the breakpoint of the frame just taken out; moving it to the next
        // queued frame lets it run on to there.
        GXEnableBreakPt(frameInfoList[frameInfoQueueBottom].fifoWritePointer);
    } else {
        shouldSetBreakpoint = true;
        GXDisableBreakPt();
    }
}

void viPreRetraceCallback(u32 /*retraceCount*/)
{
    if (frameReadyForDisplay) {
        // VI takes the new address at the retrace that follows the flush. With no new frame ready,
        // the old picture simply stays.
        VISetNextFrameBuffer(frameBuffer[nextFrameBufferToDisplay]);
        VIFlush();
        frameReadyForDisplay = false;
    }
}

s32 APIDLLgetDisplayBufferCount()
{
    return kMaxFrameBuffers;
}

s32 APIDLLgetCurrentDisplayBufferIndex()
{
    // The buffer the next copy will fill, not the one on screen.
    return nextFrameBufferToCopyTo;
}

s32 APIDLLclear(s32 flags, u32 argb)
{
    // Returns 0 when nothing was cleared.
    if (enableQuickClear || flags == 0) {
        return 0;
    }
    // The top byte of argb is ignored: the quad is drawn with full alpha.
    APIDLLsetConstantColor(1.0f, static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
                           static_cast<float>((argb >> 8) & 0xFF) / 255.0f, static_cast<float>(argb & 0xFF) / 255.0f);
    APIDLLenableLighting(0);
    // Bit 2 clears depth and bit 1 colour. Flags of 2 draw the same quad with colour and alpha
    // writes masked, so only depth changes.
    setRenderStates((flags & 2) != 0 ? kRenderStateDepthWrite : 0, kWiiVertexTypeLit, nullptr);
    if ((flags & 1) == 0) {
        GXSetColorUpdate(GX_FALSE);
        GXSetAlphaUpdate(GX_FALSE);
    }
    // The size goes back to logical units because the screen-space matrix scales it again. The
    // depth lies just inside the far plane, so later drawing passes in front.
    renderQuad(0.0f, 0.0f, static_cast<float>(pixelsX) / scaleX, static_cast<float>(pixelsY) / scaleY,
               kFarQuadDepth * zMax, 0.0f, 0.0f, 0.0f, 0.0f, nullptr);
    GXSetColorUpdate(GX_TRUE);
    GXSetAlphaUpdate(GX_TRUE);
    restoreRendererColorAndLighting();
    return 1;
}

void APIDLLsetViewport(s32 x, s32 y, s32 width, s32 height)
{
    // Fractions are cut off: y = 50 at a scale of 0.95 is 47.5 and becomes 47.
    const s32 px = static_cast<s32>(x * scaleX);
    const s32 py = static_cast<s32>(y * scaleY);
    const s32 pw = static_cast<s32>(width * scaleX);
    const s32 ph = static_cast<s32>(height * scaleY);
    logicalWinX1 = x;
    logicalWinY1 = y;
    logicalWinXS = width;
    logicalWinYS = height;
    windowX1 = static_cast<float>(px);
    windowY1 = static_cast<float>(py);
    pixelsX = pw;
    pixelsY = ph;
    // Field rendering shifts the viewport by half a line depending on the field; this is done only
    // while curRenderTextureSlot is negative.
    if (mode.field_rendering != 0 && curRenderTextureSlot < 0) {
        GXSetViewportJitter(static_cast<f32>(px), static_cast<f32>(py), static_cast<f32>(pw), static_cast<f32>(ph),
                            0.0f, 1.0f, VIGetNextField());
    } else {
        GXSetViewport(static_cast<f32>(px), static_cast<f32>(py), static_cast<f32>(pw), static_cast<f32>(ph), 0.0f,
                      1.0f);
    }
    GXSetScissor(static_cast<u32>(px), static_cast<u32>(py), static_cast<u32>(pw), static_cast<u32>(ph));
    GXSetScissorBoxOffset(0, 0);
    // Has to follow the window values set above, from which the matrices are computed.
    buildScreenSpaceMatrices();
}

void APIDLLsetScissor(s32 x, s32 y, s32 width, s32 height)
{
    // An empty or negative rectangle leaves the previous scissor in force.
    if (width <= 0 || height <= 0 || x < 0 || y < 0) {
        return;
    }
    s32 px = static_cast<s32>(x * scaleX);
    s32 py = static_cast<s32>(y * scaleY);
    s32 pw = static_cast<s32>(width * scaleX);
    s32 ph = static_cast<s32>(height * scaleY);
    // A start past the right edge moves to 16 pixels inside it: 700 becomes 624, and the width is
    // then cut to at most 16.
    if (px >= PIXX) {
        px = PIXX - 16;
    }
    if (py >= PIXY) {
        py = PIXY - 16;
    }
    if (px + pw > PIXX) {
        pw = PIXX - px;
    }
    if (py + ph > PIXY) {
        ph = PIXY - py;
    }
    GXSetScissor(static_cast<u32>(px), static_cast<u32>(py), static_cast<u32>(pw), static_cast<u32>(ph));
    GXSetScissorBoxOffset(0, 0);
}

// nearZ and farZ must differ, as their difference is the divisor.
void APIDLLsetProjection(s32 projectionMode, float xScale, float yScale, float nearZ, float farZ)
{
    zMin = nearZ;
    zMax = farZ;
    // For 1 and 8192, a point at eye z = -1 ends at depth -1 after the division by w, and one at
    // -8192 ends at 0.
    const float a = -nearZ / (farZ - nearZ);
    const float b = -(farZ * nearZ) / (farZ - nearZ);
    memset(perspectiveProjectionMatrix, 0, sizeof(Mtx44));
    perspectiveProjectionMatrix[0][0] = xScale;
    perspectiveProjectionMatrix[1][1] = yScale;
    perspectiveProjectionMatrix[2][2] = a;
    perspectiveProjectionMatrix[2][3] = b;
    perspectiveProjectionMatrix[3][2] = -1.0f;
    // The same scales and depth terms serve both matrices; the last row makes w equal to 1 instead
    // of -z, so size does not shrink with distance.
    memcpy(orthoProjectionMatrix, perspectiveProjectionMatrix, sizeof(Mtx44));
    orthoProjectionMatrix[3][2] = 0.0f;
    orthoProjectionMatrix[3][3] = 1.0f;
    buildScreenSpaceMatrices();
    // Any mode other than 1 means perspective.
    desiredProjectionMode = projectionMode == 1 ? 1 : 0;
    loadDesiredProjection();
}

void loadDesiredProjection()
{
    if (desiredProjectionMode == 1) {
        GXSetProjection(orthoProjectionMatrix, GX_ORTHOGRAPHIC);
    } else {
        GXSetProjection(perspectiveProjectionMatrix, GX_PERSPECTIVE);
    }
}

void wiiRendEndOversizeEFBMode()
{
    if (!oversizeEFBActive) {
        return;
    }
    // Stays set until the next toggle.
    oversizeEFBUsedThisFrame = true;
    oversizeEFBActive = false;
    // The sizes and scales must be normal again before the viewport is set, since it multiplies by
    // them.
    efbSizeX = efbSizeXNormal;
    efbSizeY = efbSizeYNormal;
    scaleX = screenScaleX = efbSizeXNormal / kLogicalWidth;
    scaleY = screenScaleY = efbSizeYNormal / kLogicalHeight;
    CMini3D::setDefaultMaterialStates();
    APIDLLsetViewport(0, 0, PIXX, PIXY);
    APIDLLsetConstantColor(1.0f, 1.0f, 1.0f, 1.0f);
    APIDLLenableLighting(0);
    setRenderStates(0, kWiiVertexTypeLit, nullptr);
    restoreRendererColorAndLighting();
    GXSetCopyFilter(mode.aa, mode.sample_pattern, GX_TRUE, mode.vfilter);
    GXSetCurrentMtx(GX_PNMTX0);
    loadDesiredProjection();
    GXSetNumIndStages(0);
    GXSetTevDirect(GX_TEVSTAGE0);
}

s32 APIDLLpreparePostProcessing(s32 viewport)
{
    // An index out of range is ignored, yet the result is still 1.
    if (viewport < 0 || viewport >= kMaxPostProcessViewports) {
        return 1;
    }
    SPostProcessViewport& v = ssPostProcessViewports[viewport];
    CMini3D::getWindow(&v.left, &v.top, &v.right, &v.bottom);
    const s32 width = static_cast<s32>(v.right - v.left);
    const s32 height = static_cast<s32>(v.bottom - v.top);
    // Multiplying before the integer division keeps the precision: 240 logical lines become 240 *
    // 456 / 480 = 228.
    v.scaledWidth = width * mode.fbWidth / PIXX;
    v.scaledHeight = height * mode.efbHeight / PIXY;
    v.width = width;
    v.height = height;
    v.scaledLeft = v.left * mode.fbWidth / static_cast<float>(PIXX);
    v.scaledTop = v.top * mode.efbHeight / static_cast<float>(PIXY);
    return 1;
}

s32 APIDLLrenderPostProcessing()
{
    return 1;
}

s32 APIDLLPostProcessingIncrementBuffer()
{
    return 1;
}
