// The post-processing settings scripts set; stored, and not applied on this console. The per-view
// step only records the view it follows and ends the back end's oversize frame-buffer mode.
#pragma once

#include "foundation/math/vector.h"

struct SViewFrame;

class CPostProcessFx {
public:
    static void initDebugInfo();
    static void setupSpecialTextures();
    // Moves the settings' ramps on by the frame; nothing ramps yet.
    static void process(float /*dt*/) {}
    // Back to the defaults at every level start.
    void reset();
    // After a view has drawn its scenes (not while a cube map is drawn).
    void render();
    // The camera's hit blur; kept for the frame's effects.
    void setBlurAmount(float amount) { blurAmount = amount; }
    float getBlurAmount() const { return blurAmount; }

    const float* getWindow() const { return window; }
    const CEulerAngles& getViewAngles() const { return viewAngles; }
    const CVector& getViewPosition() const { return viewPosition; }

private:
    float window[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    CEulerAngles viewAngles = CEulerAngles(0.0f, 0.0f, 0.0f);
    CVector viewPosition = CVector(0.0f, 0.0f, 0.0f);
    const SViewFrame* viewMatrix = nullptr;
    float blurAmount = 0.0f;
};

extern CPostProcessFx* gPostProcessFx;
