// The engine's 36 texture stages on the GPU's eight texture maps, the texture coordinates each draw
// generates, and the TEV program that combines textures, lighting, vertex colour and constant
// colours for the draw's multitexture mode. The program is worked out for every draw and sent only
// when it differs from the one the GPU holds.
#pragma once

#include "sdk/gx/gx.h"

class CTexture;
struct SGCPacketHeader;

constexpr int kNumEngineTextureStages = 36;
constexpr u8 kNoTextureMap = 0xFF;
// Entries of stageTexCoord after the engine stages: the emboss coordinates of stages 1 and 13.
constexpr int kBumpCoordOfStage1 = 36;
constexpr int kBumpCoordOfStage13 = 37;
constexpr int kStageTexCoordEntries = 38;
constexpr int kMaxTevStages = GX_MAX_TEVSTAGE;

// Engine stages with a meaning of their own.
enum {
    kStageDiffuse = 0,
    kStageBump = 1,
    kStageSecondUV = 3,
    kStageSpecular = 6,
    kStageFalloff = 8,
    kStageGlow = 10,
    kStageDetail = 12,
    kStageDetailBump = 13,
    kStageDetailSpecular = 20,
    kStageLayer2 = 21,
    kStageLayer2Specular = 23,
    kStageReflection = 33,
    kStageGobo = 35,
};

extern u8 textureStageMapID[kNumEngineTextureStages];
extern CTexture* desiredTexture[kNumEngineTextureStages];
extern u8 clampModeS[kNumEngineTextureStages];
extern u8 clampModeT[kNumEngineTextureStages];
extern bool clampModeChanged;
extern CTexture* lastTexture[GX_MAX_TEXMAP];

// A texture coordinate generator: type, source, matrix, and the size of the texture it serves
// (-1 for emboss generators), so that stages with equal needs share one.
struct STexCoordGenInfo {
    s32 type;
    s32 source;
    s32 matrix;
    s32 width;
    s32 height;
};
extern STexCoordGenInfo texCoordGenInfo[GX_MAX_TEXCOORD];
extern s32 texCoordGenCount;
extern u8 stageTexCoord[kStageTexCoordEntries];

// What one draw needs of the texture stages and the lighting channels.
struct SDrawProperties {
    u32 vertexFlags;
    s32 vertexType;
    s32 mode;
    bool prelit;
    bool gobo;
    // Depth as grey: stage 0 reads the depth ramp through the depth projection.
    bool depth;
    bool lighting;
    // Stages that take part, and the texture each reads (the gobo stage may borrow stage 0's).
    bool used[kNumEngineTextureStages];
    CTexture* texture[kNumEngineTextureStages];
    bool detail;
    bool specular;
    bool bump;
    bool useVertexAlpha;
    bool colorChannelNeeded;
    GXChannelID specularChannel;
    u32 goboMatrix;
    u32 reflectionMatrix;
    // Stage 0's coordinates from the positions through this matrix (the renderer's texture
    // projection); GX_IDENTITY when stage 0 reads its own coordinates.
    u32 diffuseProjection;
    // The map of the fog ramp when the fog is held below full (the last stage mixes the fog colour
    // in by it); kNoTextureMap when the GPU's fog serves, or none is wanted.
    u8 fogMap;
};

// Every stage without a map and clamped, then the fixed stage-to-map assignment; nothing selected.
void setupTextureStageMaps();

// Works out the draw's properties and stage use; loads the projection matrices the used stages need.
void workOutDrawProperties(s32 vertexType, const SGCPacketHeader* packet, SDrawProperties& out);
// Loads the used stages' textures, then sends the coordinate generators and the TEV program when
// they differ from what the GPU holds. A capped fog the draw has no generator or stage left for is
// dropped (fogMap back to none): the draw then takes the GPU's fog.
void setTextureStages(SDrawProperties& draw);
// Sets the draw up to mix in a fog held below full (fogCap) by the fog ramp along the eye depth, in a
// map the draw leaves free; false, with nothing changed, when the draw holds every map.
bool addCappedFog(SDrawProperties& draw);
// The back end programmed the TEV itself (its own full-window quads): the next draw sends its
// program and generators again.
void invalidateTevCache();

// The projections of the gobo and the planar reflection, loaded as texture matrices; each returns
// the GX id of its matrix.
u32 loadGoboMatrix();
u32 loadDepthMatrix();
u32 loadPlanarReflectionMatrix();
