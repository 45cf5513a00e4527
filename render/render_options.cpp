/*
 * Derives a view's lighting switches from its mode, with setDefaults passing through
 * setLightingMode, and reads the stored mode back to pick a light's shadow method.
 */
#include "render/render_options.h"

#include "render/light_info.h"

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
    // Runs last, so its values replace the lighting switches set above; for mode 0 the two agree.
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
    // Mode 5 alone keeps the probes that were switched on ahead of the switch.
    case 5:
        break;
    default:
        lightingMode = 0;
        useLightingProbes = false;
        break;
    }
}

s32 SRenderOptions::getLightShadowMethod(const CBasicLightInfo* light) const
{
    if (light->lightSetFlag == 0 && light->lightActorFlag == 0) {
        return 0;
    }
    if (light->castActorShadows == 0 && light->castSetShadows == 0) {
        return 0;
    }
    // Light types ordered after directional in the enum get no shadow method.
    if (light->lightType > eLightType_Directional) {
        return 0;
    }
    switch (lightingMode) {
    case 0:
        // In mode 0 a baked light gets 0; an unbaked one gets 3 under the Gen2 model, otherwise 1.
        if (light->bakedFlag != 0) {
            return 0;
        }
        return lightingModel == kLightingModelGen2 ? 3 : 1;
    case 3:
        return 1;
    default:
        return 0;
    }
}
