// Switches of the developer's "Rendering" tweaks: each turns one part of the frame on or off. All are
// on by default.
#pragma once

extern bool gRenderSet;
extern bool gRenderActors;
extern bool gRenderOpaqueSet;
extern bool gRenderTransparentSet;
extern bool gRenderLightMappedSetGeometry;
extern bool gRenderVertexLitSetGeometry;
extern bool gRenderDynamicLightsOnSetGeometry;
extern bool gRenderSetShadows;
extern bool gRenderActorShadows;
// Lights of the lighting models other than the second generation get shadow-map scenes.
extern bool gUseShadowMaps;
// Alpha-tested set parts cast shadows in the shadow-map pass.
extern bool gRenderSetTransparentShadowPieces;
// Shows the shadow textures on screen; off by default.
extern bool gDebugShadowMapsEnable;
