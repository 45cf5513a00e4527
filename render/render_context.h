// The settings of one drawing call: the render pass, the scene lights, the multi-texture blends of the
// set parts and a copy of the view's render options. Every display-list callback record begins with
// one. Its drawing operations choose, per pass, which materials are selected, what is skipped and how
// meshes are batched for the back end.
#pragma once

#include "render/render_options.h"
#include "sdk/types.h"

class CBasicLightInfo;
class CBonePacket;
class CDisplayList;
class CMaterial;
class CMesh;
class CVector;
class CXForm;
struct SDisplayListCallbackInfo;
struct SMorph;

typedef s32 ERenderPass;
typedef int EMultiTextureBlend;

struct SRenderContext {
    static constexpr int kSetBlendModeCount = 6;
    // Meshes drawn by one back-end call.
    static constexpr int kMaxBatchedMeshes = 256;

    // Zeroes the context, takes default render options and works out the set blends.
    void reset();
    void setRenderOptions(const SRenderOptions& options);
    void determineMultiTextureBlendModes();
    // Draws mesh i with material i, at transform i when transforms are given (else batched in the
    // current frame), as the render pass asks.
    void renderMesh(CMesh** meshes, CMaterial** materials, int count, const CXForm* transforms) const;
    // Draws skinned packets in runs of equal materials; a pass that has no skinned drawing stops the
    // program.
    void renderBoneMesh(CBonePacket** packets, CMaterial** materials, int count) const;
    void renderBoneMeshMorph(CBonePacket* packet, CMaterial* material, const SMorph* morph) const;
    // Lighting on; lighting modes 1 and 2 load two fixed lights and a grey ambient (mode 2 unlit).
    void applyBasicLightingState() const;
    // Registers the rendering tweaks.
    static void InitTweaks();

    ERenderPass renderPass;
    // The frame's outdoor light or the light whose pass this is; null when there is none.
    CBasicLightInfo* sceneLight;
    CBasicLightInfo* secondLight;
    // For set parts of lighting modes 1, 4, 2, 5, 3 and 6, in that order.
    EMultiTextureBlend setBlendModes[kSetBlendModeCount];
    EMultiTextureBlend shadowMapBlend;
    EMultiTextureBlend lightAccumulationBlend;
    SRenderOptions renderOptions;
};

// Alpha of the skinned depth pre-pass (0 to 255).
extern s32 g_zppAlpha;
extern bool g_DebugNumLights;
// Skinned meshes are drawn only while it is on.
extern bool gRenderBoneMeshes;
// Profiling switches read by the code that draws each kind of thing.
extern bool g_DrawSkinned;
extern bool g_DrawStatics;
// Props are drawn only while it is on.
extern bool gRenderProps;
extern bool g_DrawParticles;
extern bool g_DrawOpaque;
extern bool g_DrawTransp;
extern bool g_DrawWater;
extern bool g_DrawWaterReflection;
extern bool g_DrawWaterRefraction;

// The lights of one point: up to eight, strongest first, with the ambient colour; turned into the
// immediate-mode light state, optionally with two camera-relative rim lights.
struct SGen2SimpleLightContext {
    static constexpr int kMaxLights = 8;
    // With rim lights, the context's own lights leave two slots for them.
    static constexpr int kMaxLightsWithRim = 6;
    // Light counts that leave the lighting alone (full bright) or switch it off.
    static constexpr s8 kFullBright = -2;
    static constexpr s8 kUnlit = -1;

    // Puts the light in strength order (or first); the slot taken, or -1 when it is weaker than a
    // full context's eight. A full context drops its weakest.
    int insert(CBasicLightInfo* light, u8 strength, bool atFront);
    // Chooses the lights and ambient of a sphere in the room (-1 outside every room) as the display
    // list's options ask; set geometry takes no dynamic lights.
    void setup(const CVector& position, float radius, int room, CDisplayList& list, bool setGeometry, bool unused);
    // setup for the record's node. A node outside every room is lit by the ambient in force and the
    // frame's dynamic lights.
    void setupForNode(SDisplayListCallbackInfo& info);
    // Loads the lights, ambient and rim lights into the immediate-mode light state.
    void setRenderState(const CVector& position, bool rimLights) const;

    s8 lightCount;
    u8 strengths[kMaxLights];
    float ambient[3];
    CBasicLightInfo* lights[kMaxLights];
};

// How strongly a room light of that type reaches a sphere (0 when it does not). Points past the
// range are never reached, whatever the sphere's radius.
float roomLightStrength(const CBasicLightInfo& light, const CVector& position, float radius);
// How strongly a dynamic omni light reaches a sphere (0 when it does not).
float dynamicLightStrength(const CBasicLightInfo& light, const CVector& position, float radius);

// 4 while a rim-lit context is applied, else 0.
extern s32 gGen2RimLightMethod;

namespace Lighting {
// The rim lights in force, ramped by the game toward the desired ones.
extern float gRimLightR, gRimLightG, gRimLightB, gRimLightBalance, gRimLightPitch;
extern float gRimLight2R, gRimLight2G, gRimLight2B, gRimLightBalance2, gRimLightPitch2;
extern float gDesiredR1, gDesiredG1, gDesiredB1, gDesiredOrient1, gDesiredPitch1;
extern float gDesiredR2, gDesiredG2, gDesiredB2, gDesiredOrient2, gDesiredPitch2;
// Where a transition started from.
extern float gBaseR1, gBaseG1, gBaseB1, gBaseOrient1, gBasePitch1;
extern float gBaseR2, gBaseG2, gBaseB2, gBaseOrient2, gBasePitch2;

// What a script can ramp, each on a timer of its own, so that starting one leaves a light already on
// its way where it is.
enum ERimLightTransition {
    kRimLight1Colour,
    kRimLight2Colour,
    kRimLight1Orientation,
    kRimLight2Orientation,
    kRimLightTransitionCount
};
// A transition's length and time left in seconds; a length of 0: none runs.
struct SRimLightTransition {
    float totalTime;
    float timeLeft;
};
extern SRimLightTransition gRimLightTransitions[kRimLightTransitionCount];

// Ramps the values of one transition from where they stand to the desired ones over time seconds.
void startRimLightTransition(ERimLightTransition which, float time);
// Moves every transition on by dt; values with none running take the desired ones.
void stepRimLightTransitions(float dt);
}  // namespace Lighting
