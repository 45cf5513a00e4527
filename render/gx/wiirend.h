// The graphics device behind the renderer: video mode, GX start-up with its command FIFO, the two
// external frame buffers, the frame queue, viewport, scissor, projection and the full-window clear.
#pragma once

#include "sdk/gx/gx.h"
#include "sdk/os/os.h"

constexpr s32 kMaxFrameBuffers = 2;
constexpr u32 kFifoBytes = 0x20000;
// Full-window quads (clears, saved screens) sit just in front of the far plane.
constexpr float kFarQuadDepth = 0.99999f;

// A frame whose commands the GPU has not reached yet. The FIFO position is kept as a pointer.
struct SFrameInfo {
    void* fifoWritePointer;
    s32 frameBufferIndex;
    s32 frameNumber;
};

// What the renderer passes to initCard.
struct SAPICardSettings {
    s32 width;
    s32 height;
    s32 bitsPerPixel;
    s32 windowed;
    void* window;
};

// One post-processing viewport.
struct SPostProcessViewport {
    float left;
    float top;
    float right;
    float bottom;
    s32 scaledWidth;
    s32 scaledHeight;
    s32 width;
    s32 height;
    float scaledLeft;
    float scaledTop;
};

constexpr int kMaxPostProcessViewports = 4;

// Video mode and sizes.
extern s32 rendgcInitialized;
extern s32 overScanY;
extern float kScreenSizeX;
extern float kScreenSizeY;
extern float efbSizeX;
extern float efbSizeY;
extern float efbSizeXNormal;
extern float efbSizeYNormal;
extern float efbSizeXOversized;
extern float efbSizeYOversized;
extern float scaleX;
extern float scaleY;
extern float screenScaleX;
extern float screenScaleY;
extern bool oversizeEFBActive;
extern bool oversizeEFBUsedThisFrame;
// Depth-of-field strength of the frame's post-processing; the game view sets it to 0 every render.
extern float gWiiRendDOFStrength;
extern void* fifoBuffer;
extern void* frameBuffer[kMaxFrameBuffers];
extern u32 frameBufferSize;
extern OSMutex renderMutex;
extern s32 enableVSync;
// Presents at most every second retrace (defined with the game's frame timing).
extern bool gLockTo30Hz;
extern u32 lastRetraceCount;
extern bool enableQuickClear;

// The frame queue, shared with the breakpoint and pre-retrace callbacks.
extern SFrameInfo frameInfoList[kMaxFrameBuffers];
extern s32 frameInfoQueueTop;
extern s32 frameInfoQueueBottom;
extern s32 framesInQueue;
extern bool shouldSetBreakpoint;
extern s32 currentFrameNumber;
extern s32 lastFrameRendered;
extern s32 nextFrameBufferToCopyTo;
extern s32 nextFrameBufferToDisplay;
extern bool frameReadyForDisplay;

// Viewport, scissor and projection.
extern s32 logicalWinX1;
extern s32 logicalWinY1;
extern s32 logicalWinXS;
extern s32 logicalWinYS;
extern float windowX1;
extern float windowY1;
extern s32 pixelsX;
extern s32 pixelsY;
extern float zMin;
extern float zMax;
extern s32 desiredProjectionMode;
extern Mtx44 perspectiveProjectionMatrix;
extern Mtx44 orthoProjectionMatrix;
extern Mtx44 screenSpaceOrthoProjectionMatrix;
extern Mtx posMatrix[2];
extern Mtx nrmMatrix[2];
extern bool reloadMatrices;
extern SPostProcessViewport ssPostProcessViewports[kMaxPostProcessViewports];

s32 APIDLLinit(char* errorText);
s32 APIDLLinitCard(s32 card, const SAPICardSettings* settings, char* errorText);
s32 APIDLLkill();
void setupGX(bool first);
s32 wiiReInit(bool first);
void wiiResetGXDefaults();
bool getQuickClear();
void setQuickClear(bool quickClear);
GXRenderModeObj* getGXRenderModeObj();
void wiiGetRenderModeObj(GXRenderModeObj& out);
s32 APIDLLbeginScene();
s32 APIDLLendScene();
s32 APIDLLfinishDMA();
s32 APIDLLtoggle();
s32 APIDLLgetDisplayBufferCount();
s32 APIDLLgetCurrentDisplayBufferIndex();
s32 APIDLLclear(s32 flags, u32 argb);
void APIDLLsetViewport(s32 x, s32 y, s32 width, s32 height);
void APIDLLsetScissor(s32 x, s32 y, s32 width, s32 height);
void APIDLLsetProjection(s32 mode, float xScale, float yScale, float nearZ, float farZ);
void wiiRendEndOversizeEFBMode();
s32 APIDLLpreparePostProcessing(s32 viewport);
s32 APIDLLrenderPostProcessing();
s32 APIDLLPostProcessingIncrementBuffer();
void gxBreakPtCallback();
void viPreRetraceCallback(u32 retraceCount);
void writeEndOfFrame();

// The render mode the console's settings ask for (TV format, cable, progressive and aspect choices);
// a helper of APIDLLinit, also used to check the choice.
void wiiChooseRenderMode(GXRenderModeObj& out);
// Restores the projection the renderer last asked for.
void loadDesiredProjection();
// Puts back the renderer's current colour and lighting switch after a draw of the back end's own.
void restoreRendererColorAndLighting();
