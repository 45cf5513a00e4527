// The post-processing settings scripts set; stored, and not applied on this console.
#pragma once

class CPostProcessFx {
public:
    static void initDebugInfo();
    static void setupSpecialTextures();
    // Moves the settings' ramps on by the frame; nothing ramps yet.
    static void process(float /*dt*/) {}
    // Back to the defaults at every level start.
    void reset();
};

extern CPostProcessFx* gPostProcessFx;
