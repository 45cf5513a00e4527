// The full-screen effect settings that level scripts set (high dynamic range with bloom, exposure,
// contrast, colour levels, film grain, depth-of-field planes) and the game view's post-processing
// step. This console applies none of the values: the step records the view and ends the back end's
// oversize frame-buffer mode with depth of field off.
#pragma once

#include "foundation/math/vector.h"
#include "sdk/types.h"

struct SViewFrame;

// Depth-of-field planes in feet; a script record.
struct SDOFPlanes {
    float startNearDepth;
    float endNearDepth;
    float startFarDepth;
    float endFarDepth;

    static void initClass();
};

// Level setting, level value, start distance, step and opacity of the second-generation depth of field.
struct SGen2DOFSettings {
    s32 levelSetting;
    float levelValue;
    s32 startDistance;
    s32 step;
    s32 opacity;
};

class CPostProcessFx {
public:
    static constexpr float kDOFStartNearPlaneDefault = 5.0f;
    static constexpr float kDOFEndNearPlaneDefault = 10.0f;
    static constexpr float kDOFStartFarPlaneDefault = 100.0f;
    static constexpr float kDOFEndFarPlaneDefault = 400.0f;

    CPostProcessFx();

    // Points gPostProcessFx at the one instance.
    static bool InitSDM();
    // Registers the "enableHDR" and "exposure" tweaks once.
    static void initDebugInfo();
    static void setupSpecialTextures() {}
    // The class values (but the two switches) and the planes back to their defaults; the recorded
    // view cleared. The instance's exposure, levels and blur amount are kept.
    void reset();
    // The instance's exposure and levels become the class values.
    void process(float dt);
    // Records the view being drawn and ends the back end's oversize mode with depth of field off.
    void render();
    // Null does nothing.
    void setDOFPlanes(const SDOFPlanes* planes);
    // The camera's hit blur; kept for the frame's effects.
    void setBlurAmount(float amount) { blurAmount = amount; }
    float getBlurAmount() const { return blurAmount; }
    const float* getWindow() const { return window; }
    const CEulerAngles& getViewAngles() const { return viewAngles; }
    const CVector& getViewPosition() const { return viewPosition; }
    static void initClass();
    // Scripts reach the one instance, gPostProcessFx.
    static bool isLiveObject(const CPostProcessFx* fx);

    float exposureValue = 0.85f;
    float exposureStart = 0.85f;
    float levelValue = 0.25f;
    float levelValueStart = 0.25f;
    s32 levelSetting = 128;
    s32 levelSettingStart = 128;
    float transitionTime = 0.0f;
    float transitionDuration = 0.0f;
    float window[4] = {};
    CEulerAngles viewAngles = CEulerAngles(0.0f, 0.0f, 0.0f);
    CVector viewPosition = CVector(0.0f, 0.0f, 0.0f);
    const SViewFrame* viewMatrix = nullptr;
    float planeTransitionTime = 0.0f;
    float planeTransitionDuration = 0.0f;
    float blurAmount = 0.0f;

    static bool enableHDR;
    static float exposure;
    static float brightThreshold;
    static float bloomIntensity;
    static float bloomMultiplier;
    static float bloomSize;
    static float contrast;
    static float redMin, greenMin, blueMin;
    static float redScale, greenScale, blueScale;
    static float redMax, greenMax, blueMax;
    static bool enableFilmGrain;
    static float grainSize;
    static float grainValue;
    static bool enableDOF;
    static SGen2DOFSettings gen2Settings;
    static SDOFPlanes dofPlanes;
    static SDOFPlanes startPlanes;
    static SDOFPlanes desiredPlanes;

private:
    static bool debugInfoRegistered;
};

// The script functions that start rim-light transitions.
class LightingGlobals {
public:
    static void initClass();
};

extern CPostProcessFx* gPostProcessFx;
