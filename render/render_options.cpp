#include "render/render_options.h"

void SRenderOptions::setDefaults()
{
    lightingMode = 0;
    fullBright = false;
    skipBakedLights = true;
    useLightingProbes = false;
    lightingModel = kLightingModelGen2;
    perRoomLights = true;
    portalVisibility = true;
    postProcessing = true;
    halfOpacity = false;
    collisionGeometryMode = 0;
    showDoorways = false;
    setLightingMode(0);
}

void SRenderOptions::setLightingMode(ELightingMode mode)
{
    if (mode == 4) {
        mode = 3;
    }
    lightingMode = mode;
    fullBright = false;
    skipBakedLights = true;
    perRoomLights = true;
    useLightingProbes = true;
    lightingModel = kLightingModelGen2;
    switch (mode) {
    case 1:
    case 2:
        fullBright = true;
        skipBakedLights = false;
        useLightingProbes = false;
        break;
    case 0:
        useLightingProbes = false;
        break;
    case 5:
        break;
    default:
        lightingMode = 0;
        useLightingProbes = false;
        break;
    }
}
