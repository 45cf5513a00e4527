/*
 * Holds the storage for the frame's rendering switches; each starts on, apart from the on-screen
 * display of shadow textures, which starts off.
 */
#include "render/render_switches.h"

bool gRenderSet = true;
bool gRenderActors = true;
bool gRenderOpaqueSet = true;
bool gRenderTransparentSet = true;
bool gRenderLightMappedSetGeometry = true;
bool gRenderVertexLitSetGeometry = true;
bool gRenderDynamicLightsOnSetGeometry = true;
bool gRenderSetShadows = true;
bool gRenderActorShadows = true;
bool gUseShadowMaps = true;
bool gRenderSetTransparentShadowPieces = true;
bool gDebugShadowMapsEnable = false;
