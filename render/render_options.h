// A view's lighting configuration, copied into the display list every frame.
#pragma once

#include "sdk/types.h"

struct SRenderOptions {
    SRenderOptions() { setDefaults(); }

    void setDefaults()
    {
        fullBright = false;
        lightingModel = 0;
        collisionGeometryMode = 0;
        portalVisibility = true;
        showDoorways = false;
    }

    bool fullBright;
    // 2 selects the second-generation lighting path.
    s32 lightingModel;
    // 1 draws collision geometry instead of the set; any non-zero value adds the rooms' box trees.
    s32 collisionGeometryMode;
    bool portalVisibility;
    bool showDoorways;
};
