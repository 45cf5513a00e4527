// The renderer's static immediate-mode interface: what the console back end reads and calls of it.
#pragma once

#include "foundation/math/vector.h"
#include "foundation/math/xform.h"
#include "sdk/types.h"

class CMatrix;
class String;
struct textureStruct;
class CVertexDesc;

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
    static const int kNumLights = 8;
    // Object frames that can be pushed on top of the world frame.
    static const int kMaxInstanceDepth = 4;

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
    static s32 basePolyFlag;
    static s32 alphaRef;
    static s32 srcBlend;
    static s32 destBlendFlag;
    // Fog colour as 0x00RRGGBB and its distances.
    static u32 theFogColor32;
    static float fogMin;
    static float fogMax;
    static float fogMaxValue;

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

    // Directions of the directional lights, normalised; a zero direction marks a light off.
    static CVector iLightDir[kNumLights];
    // The omni light's position in the world.
    static CVector wOmniPos;
    // World to light space, then the light's projection to texture coordinates (row vectors).
    static float worldToLightWithProjection4x4[16];

    static bool init();
    static void kill();

    // Binds the back end and starts the accelerator; false with the back end's message.
    static bool setAcceleration(String& error);
    // Presents the finished frame.
    static void toggle();
    // Waits until the graphics processor has drawn everything submitted.
    static void finishDMA();
    static void beginScene();
    static void endScene();
    // Bits: 0x1 colour, 0x2 depth, 0x10 in the current colour, 0x20 in the fog colour (else black).
    static void clear(s32 flags);
    static void setWindow(float x1, float y1, float x2, float y2);

    // The current colour as 0xAARRGGBB, and its four parts from 0 to 1.
    static void setARGB(u32 argb);
    static void getARGB(float* a, float* r, float* g, float* b);
    static void setSrcBlend(s32 mode);
    static void setDestBlend(s32 mode);
    static void setAlphaRef(s32 reference);
    // Colour components 0 to 255; the distances where fog starts and is strongest.
    static void setFog(s32 red, s32 green, s32 blue, float minimum, float maximum, float strongest);

    // Back to the states the renderer starts with: full window, no blending, no fog, white.
    static void setValidStates();
    // The per-draw switches (blending, fog, colour writes) back at their defaults.
    static void setupFlags();
    // Draws quads of pre-transformed vertices with the current flags.
    static void quadList(const CVertexDesc* desc, const void* vertices, s32 vertexCount);
    // The flag word a draw hands to the back end.
    static s32 drawFlags();
    static void restoreVideoMode();

    // Each call gives a depth slightly in front of the last one, down to the near plane.
    static float getNext2DZ();
    static void getWindow(float* x1, float* y1, float* x2, float* y2);

    static void invalidateTextureStage(int stage);
    // Forgets every stage binding, so textures are selected afresh on next use.
    static void invalidateAllTextureStages();
    // Forgets the stage bindings (all of them for a null texture).
    static void removeTextureFromCache(textureStruct* texture);

    // Lights. Objects are drawn in world coordinates, so object space is world space.
    static void setLightVector(const CVector& direction, int index);
    static CVector getLightVector(int index);
    static bool isLightActive(int index);
    static void setOmniLight(const CVector& position, float radius, float red, float green, float blue);
    static CVector getOmniPosObjectSpace();
    // Without a projection the light's space maps to texture coordinates 0 to 1, depth between the
    // planes.
    static void setWorldToLightMatrix(const float* worldToLight, const float* projection, float nearZ, float farZ);
    static const float* getObjectToLightMatrixWithProjection();

    // Pushes the frame of an object at the position with the matrix's orientation (its columns are
    // the object's axes); more than kMaxInstanceDepth pushes is fatal.
    static void instance(const CMatrix& matrix, const CVector& position);
    // Pops one frame.
    static void instanceRestore();
    // Object to world of the current frame.
    static const CXForm& getInstanceFrame() { return instanceDepth == 0 ? kXFormIdentity : instanceFrames[instanceDepth]; }

    static s32 instanceDepth;
    static CXForm instanceFrames[kMaxInstanceDepth + 1];
};

extern u32 gFrameNumber;
extern u32 gTextureFrame;
