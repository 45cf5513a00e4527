// A view's lighting configuration: the lighting mode, the lighting model and the switches that the
// display list, the render contexts and the base view read. Copied into the display list every frame.
#pragma once

#include "sdk/types.h"

class CBasicLightInfo;

typedef s32 ELightingMode;

struct SRenderOptions {
    // The lighting model of the second-generation lighting path.
    static constexpr s32 kLightingModelGen2 = 2;

    SRenderOptions() { setDefaults(); }

    void setDefaults();
    // Only modes 0, 1, 2 and 5 are kept (4 is taken as 3, which falls back to 0); sets the switches
    // that go with the mode.
    void setLightingMode(ELightingMode mode);
    // 0 (none), 1 or 3: how the light's shadows are drawn.
    s32 getLightShadowMethod(const CBasicLightInfo* light) const;

    ELightingMode lightingMode;
    // Light contexts leave the lighting state alone; set parts draw unlit.
    bool fullBright;
    bool skipBakedLights;
    // Light contexts add the room's lighting probes to the ambient colour.
    bool useLightingProbes;
    s32 lightingModel;
    bool perRoomLights;
    bool portalVisibility;
    bool postProcessing;
    bool halfOpacity;
    // 1 draws collision geometry instead of the set; any non-zero value adds the rooms' box trees.
    s32 collisionGeometryMode;
    bool showDoorways;
};
