// The renderer's static immediate-mode interface: what the console back end reads and calls of it.
#pragma once

#include "sdk/types.h"

struct textureStruct;

// The renderer's counts of what was drawn since the last present.
struct SRenderStats {
    u32 polygons;
    u32 vertices;
    u32 drawCalls;
    u32 textureSelections;
    u32 texelsSelected;

    void reset();
};

// One bone of the palette: a 3x4 matrix for column vectors (rotation and translation).
struct CWiiBoneXForm {
    float m[3][4];
};

// Called by the back end after it has skinned a packet's vertices and before it draws them: the packet
// header, the skinned vertices (position and normal, six floats each) and their count.
typedef void (*SkinningCallbackFn)(void* packetHeader, float* skinnedVertices, int vertexCount);
extern SkinningCallbackFn gHackSkinningCallbackFn;

// The screen size in pixels, as the renderer works in it.
extern s32 PIXX;
extern s32 PIXY;

class CMini3D {
public:
    static const int kNumTextureStages = 36;
    static const int kMaxBones = 239;
    static const u32 kTempVertexBufferBytes = 0x40000;

    // Whether presenting a frame also polls the remotes, the buttons and the loader.
    static bool idleCheckOnToggle;
    // Non-zero on a 16:9 screen; the back end sets it when it chooses the video mode.
    static s32 wideScreenFlag;

    // The current colour (0xAARRGGBB) and whether lighting is on.
    static u32 constantColorARGB;
    static s32 useLighting;

    // Render state words the primitives hand to the back end.
    static s32 polyFlag;
    static s32 blendFlag;
    static s32 fogFlag;
    static s32 colorWriteEnabledFlag;

    // The window (already multiplied by scale2D), the near plane and the next 2D depth.
    static float winX1;
    static float winY1;
    static float winX2;
    static float winY2;
    static float scale2D;
    static float nearClip;
    static float z2d;

    static SRenderStats stats;
    // Scratch vertices for the interface's own primitives and the back end's skinning fallback.
    static void* tempVertexBuffer;

    // The bone palette of skinned packets; a non-zero cache id lets views of one frame share skinning.
    static CWiiBoneXForm theBoneList[kMaxBones];
    static s32 theBoneCount;
    static s32 boneCacheId;

    // The texture slot last selected into each stage (0 when none is recorded).
    static s32 currentSlot[kNumTextureStages];

    static bool init();
    static void kill();

    // Presents the finished frame.
    static void toggle();
    static void restoreVideoMode();

    // Each call gives a depth slightly in front of the last one, down to the near plane.
    static float getNext2DZ();
    static void getWindow(float* x1, float* y1, float* x2, float* y2);

    static void invalidateTextureStage(int stage);
    // Forgets the stage bindings (all of them for a null texture).
    static void removeTextureFromCache(textureStruct* texture);
};

extern u32 gFrameNumber;
extern u32 gTextureFrame;
