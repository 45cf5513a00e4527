/*
 * Turns the recorded render state of a draw into GX coordinate generators, TEV stages, constant
 * colours and texture loads. workOutDrawProperties decides which engine stages take part and loads
 * their matrices, addCappedFog may then claim a free texture map, and setTextureStages builds the
 * program and sends the parts that differ from the last one sent. Within that last step the
 * generators come first, because the stage builder reads the coordinate numbers they leave in
 * stageTexCoord and sFogCoord. The caches of sent state hold only while nothing else programs the
 * same GPU registers, and invalidateTevCache drops the one for generators and stages.
 */
#include "render/gx/wiirend_tev.h"

#include "foundation/core/fatal.h"
#include "render/gx/wiirend.h"
#include "render/gx/wiirend_geometry.h"
#include "render/gx/wiirend_states.h"
#include "render/gx/wiirend_textures.h"
#include "render/mini3d.h"
#include "sdk/os/os_cache.h"

#include <cstring>

// Hardware texture map of each engine stage, or kNoTextureMap for a stage that has none. It is
// valid only after setupTextureStageMaps; while still zeroed it would send every stage to map 0.
u8 textureStageMapID[kNumEngineTextureStages];
CTexture* desiredTexture[kNumEngineTextureStages];
u8 clampModeS[kNumEngineTextureStages];
u8 clampModeT[kNumEngineTextureStages];
// While set, loadStageTextures loads every used stage texture again, since the wrap modes are
// given to the GPU as part of the load.
bool clampModeChanged = false;
// Indexed by hardware map, not by engine stage, because several stages share a map and a load for
// one replaces the texture of the other.
CTexture* lastTexture[GX_MAX_TEXMAP];
// The generators of the current draw. Only the first texCoordGenCount entries count, and entry i
// describes the same generator as texGens[i] of the program being built.
STexCoordGenInfo texCoordGenInfo[GX_MAX_TEXCOORD];
s32 texCoordGenCount = 0;
// Generator number each engine stage reads, GX_TEXCOORD_NULL if none. Two extra entries hold the
// shifted coordinates of the two bump stages, which read one map through two coordinates.
u8 stageTexCoord[kStageTexCoordEntries];

namespace {

struct SStageMap {
    int stage;
    u8 map;
};

// Stages that share a map never take part in the same draw.
const SStageMap kStageMaps[] = {{0, 0},  {1, 6},  {3, 1},  {6, 2},  {8, 3},  {10, 3}, {12, 4},
                                {13, 7}, {20, 5}, {21, 6}, {23, 7}, {33, 7}, {35, 1}};

// One TEV stage as it is sent.
struct STevStageSetup {
    // Every field is a byte, so the record has no padding and sameTevStages can compare whole
    // arrays with memcmp. A wider field could bring in padding bytes and false differences.
    u8 coord;
    u8 map;
    u8 channel;
    // Inputs in the order a, b, c, d. A stage computes d plus or minus ((1 - c) * a + c * b), then
    // applies the scale and the clamp.
    u8 colorIn[4];
    u8 alphaIn[4];
    u8 colorOp;
    u8 colorScale;
    // Zero lets the result go beyond 0 to 255 in its register, which the first bump stage relies
    // on.
    u8 colorClamp;
    u8 colorOut;
    u8 alphaOut;
    u8 kColorSel;
    u8 kAlphaSel;
    // Swap table for the rasterised colour only; sendStage leaves the texture colour on table 0.
    u8 rasterSwap;
};

// Matrix ids fit a byte, which keeps the record free of padding for comparison.
struct STexGenSetup {
    u8 type;
    u8 source;
    u8 matrix;
};

// The coordinate generators and TEV program of a draw, and the constant colours the program sets
// (K0 is the constant colour, sent with the material colour; K1 and K3 belong to the program).
struct STevProgram {
    u8 numTexGens;
    STexGenSetup texGens[GX_MAX_TEXCOORD];
    u8 numStages;
    STevStageSetup stages[kMaxTevStages];
    // Marks the registers this program needs. The others are not sent and keep their old contents,
    // which no stage of the program selects.
    bool usesKonst[GX_MAX_KCOLOR];
    GXColor konst[GX_MAX_KCOLOR];
};

STevProgram sSentProgram;
// Cleared by invalidateTevCache, after which the next program is sent whole, whatever the copy
// holds.
bool sSentProgramValid = false;
// The constant colour registers keep their values across programs and the back end's own quads.
GXColor sSentKonst[GX_MAX_KCOLOR];
bool sSentKonstValid[GX_MAX_KCOLOR];

// 256 steps of grey from black to white along s, in I8 tiles of 8 x 4 texels.
constexpr int kDepthRampWidth = 256;
// One row of tiles is enough because the ramp varies only along s. That makes 32 tiles of 32
// bytes, 1024 bytes in all.
constexpr int kDepthRampHeight = 4;
// GX needs texture data aligned to 32 bytes.
alignas(32) u8 sDepthRampImage[kDepthRampWidth * kDepthRampHeight];
CTexture sDepthRamp;

// Builds the ramp on first use; a null image pointer marks it as not yet made. Its contents never
// change afterwards, so unlike the fog ramp it has nothing to remake.
CTexture* depthRamp()
{
    if (sDepthRamp.image == nullptr) {
        for (int tile = 0; tile < kDepthRampWidth / 8; ++tile) {
            for (int y = 0; y < kDepthRampHeight; ++y) {
                for (int x = 0; x < 8; ++x) {
                    // Texels are stored tile by tile, 32 bytes each, and the value equals the
                    // column. Column 13 of row 2 lies in tile 1 at x = 5, so byte 32 + 16 + 5 = 53
                    // holds 13.
                    sDepthRampImage[tile * 32 + y * 8 + x] = static_cast<u8>(tile * 8 + x);
                }
            }
        }
        sDepthRamp.image = sDepthRampImage;
        sDepthRamp.width = kDepthRampWidth;
        sDepthRamp.height = kDepthRampHeight;
        sDepthRamp.type = kTextureTypeGCGrayscale8;
    }
    return &sDepthRamp;
}

// The fog ramp: along s the fog rising from none to the strongest fog, level from there on, in I8
// tiles like the depth ramp; made again whenever the strongest fog changes.
alignas(32) u8 sFogRampImage[kDepthRampWidth * kDepthRampHeight];
CTexture sFogRamp;
// Starts outside the 0 to 1 range of a fog strength, so the first call to fogRamp builds the
// image.
float sFogRampCap = -1.0f;
// The coordinates the fog ramp is read through in this draw.
u8 sFogCoord = GX_TEXCOORD_NULL;

CTexture* fogRamp()
{
    if (sFogRampCap != fogCap) {
        // The cap cuts the ramp off and does not flatten its slope. With fogCap 0.5, top is 128:
        // texel 60 holds 60, and texel 200 holds 128. Below the cap the fog therefore grows at the
        // same rate as uncapped fog.
        const int top = static_cast<int>(fogCap * 255.0f + 0.5f);
        for (int tile = 0; tile < kDepthRampWidth / 8; ++tile) {
            for (int y = 0; y < kDepthRampHeight; ++y) {
                for (int x = 0; x < 8; ++x) {
                    const int step = tile * 8 + x;
                    sFogRampImage[tile * 32 + y * 8 + x] = static_cast<u8>(step < top ? step : top);
                }
            }
        }
        // The CPU's writes must reach main memory before the GPU can read them, and its texture
        // cache must then forget the old texels. Without both steps a draw could still sample the
        // previous ramp.
        DCFlushRange(sFogRampImage, sizeof sFogRampImage);
        GXInvalidateTexAll();
        // A map that holds the old ramp must load it again.
        for (CTexture*& last : lastTexture) {
            last = last == &sFogRamp ? nullptr : last;
        }
        sFogRampCap = fogCap;
        sFogRamp.image = sFogRampImage;
        sFogRamp.width = kDepthRampWidth;
        sFogRamp.height = kDepthRampHeight;
        sFogRamp.type = kTextureTypeGCGrayscale8;
    }
    return &sFogRamp;
}

// s = (eye depth - fogMin) / (fogMax - fogMin), the eye depth being -(row 2 of the model-view) . p;
// t stays in the middle of the ramp.
void loadFogMatrix()
{
    // With fogMin 10 and fogMax 110 the scale is 0.01, so a point at eye depth 60 gets s = 0.6 -
    // 0.1 = 0.5. The huge scale for an empty range pushes s far below 0 or above 1, and clamping
    // the ramp turns that into no fog or the strongest fog.
    const float range = fogMax - fogMin;
    // A ramp of no length is full fog from its start.
    const float scale = range != 0.0f ? 1.0f / range : 1.0e6f;
    Mtx m;
    memset(m, 0, sizeof m);
    for (int c = 0; c < 4; ++c) {
        // Takes the model-view from posMatrix[0], which must already hold the matrix of this draw.
        m[0][c] = -posMatrix[0][2][c] * scale;
    }
    // Subtracted, not assigned, because this element already holds the translation part of the eye
    // depth.
    m[0][3] -= fogMin * scale;
    m[1][3] = 0.5f;
    GXLoadTexMtxImm(m, GX_TEXMTX5, GX_MTX2x4);
}

// Tells whether a texture is set for the stage. Whether the draw reads it is a separate matter,
// held in draw.used, since lighting, mode or vertex format can rule it out.
bool hasTexture(int stage)
{
    return desiredTexture[stage] != nullptr;
}

// The shadow mode counts as a gobo mode so that it gets the same stages and matrices.
// CTevBuilder::build tests for it first and gives it stages of its own.
bool isGoboMode(s32 mode, bool prelit)
{
    return mode == kMultiTextureGobo || mode == kMultiTextureShadow ||
           (mode == kMultiTextureGoboUnlessPrelit && !prelit);
}

// A packet describes its own vertices, while the fixed vertex types look their flags up in a
// table. A missing packet or a type outside the table's range gives 0, which later code takes as a
// vertex with no optional parts.
u32 vertexFlagsOf(s32 vertexType, const SGCPacketHeader* packet)
{
    if (vertexType == kWiiVertexTypePacket) {
        return packet != nullptr ? packet->vertexFlags() : 0;
    }
    return vertexType >= kWiiVertexTypeNormal && vertexType <= kWiiVertexTypeNormalLit ? vtxFlagList[vertexType] : 0;
}

// Keeps the flag and the texture in step. Switching a stage off also clears its texture, so later
// steps may turn off what earlier ones turned on.
void useStage(SDrawProperties& draw, int stage, bool use)
{
    draw.used[stage] = use;
    draw.texture[stage] = use ? desiredTexture[stage] : nullptr;
}

// The falloff texture is read along the depth towards the light, in the middle of its height.
void loadFalloffMatrix()
{
    const float* m = CMini3D::getObjectToLightMatrixWithProjection();
    memset(falloffTexMat2x4, 0, sizeof(Mtx));
    for (int r = 0; r < 4; ++r) {
        // The third column of the matrix becomes the row that produces s. A 2x4 matrix has no q,
        // so this depth is used without a divide by w.
        falloffTexMat2x4[0][r] = m[r * 4 + 2];
    }
    falloffTexMat2x4[1][3] = 0.5f;
    GXLoadTexMtxImm(falloffTexMat2x4, GX_TEXMTX2, GX_MTX2x4);
}

Mtx projectionTexMat3x4;

// The caller must have checked that a projection is set, as the pointer is read without a test.
// Rows are copied straight across here, unlike in loadGoboMatrix, which reads columns.
u32 loadTextureProjection()
{
    const float* const p = CMini3D::getTextureProjection();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            projectionTexMat3x4[r][c] = p[r * 4 + c];
        }
    }
    GXLoadTexMtxImm(projectionTexMat3x4, GX_TEXMTX4, GX_MTX3x4);
    return GX_TEXMTX4;
}

void workOutGoboStages(SDrawProperties& draw)
{
    // Without a gobo texture of its own the light projects the surface's texture.
    if (!hasTexture(kStageGobo)) {
        // The texture moves from the diffuse stage to the gobo stage. With the diffuse stage off,
        // the gobo result goes to the output register and is not kept back to multiply a surface
        // texture.
        useStage(draw, kStageDiffuse, false);
        draw.texture[kStageGobo] = desiredTexture[kStageDiffuse];
    } else {
        draw.texture[kStageGobo] = desiredTexture[kStageGobo];
    }
    // Set even if neither texture exists. readStage then selects no map, so the stage does not
    // read one left by another draw.
    draw.used[kStageGobo] = true;
    draw.goboMatrix = loadGoboMatrix();
    if (hasTexture(kStageFalloff)) {
        loadFalloffMatrix();
        useStage(draw, kStageFalloff, true);
    }
}

void workOutLitStages(SDrawProperties& draw)
{
    // Specular and bump maps need lighting with light 0 active. With either missing these stages
    // stay off, whatever textures are set.
    if (draw.lighting && CMini3D::isLightActive(0)) {
        // The bump generators shift coordinates along the tangent and binormal, so vertices
        // without them cannot use a bump map.
        const bool tangents = (draw.vertexFlags & kVertexFlagNBT) != 0;
        useStage(draw, kStageSpecular, hasTexture(kStageSpecular));
        useStage(draw, kStageDetailSpecular, hasTexture(kStageDetailSpecular));
        useStage(draw, kStageLayer2Specular, hasTexture(kStageLayer2Specular));
        useStage(draw, kStageBump, hasTexture(kStageBump) && tangents);
        useStage(draw, kStageDetailBump, hasTexture(kStageDetailBump) && tangents);
    }
    useStage(draw, kStageGlow, hasTexture(kStageGlow) && glowStrength > 0);
    useStage(draw, kStageSecondUV, hasTexture(kStageSecondUV) && draw.mode == kMultiTextureSecondUV &&
                                       (draw.vertexFlags & kVertexFlagUV1) != 0);
    // The reflection displaces two other stages. It has to come after the lighting block, which
    // could otherwise turn them on again.
    if (hasTexture(kStageReflection)) {
        useStage(draw, kStageReflection, true);
        draw.reflectionMatrix = loadPlanarReflectionMatrix();
        useStage(draw, kStageLayer2Specular, false);
        useStage(draw, kStageDetailBump, false);
    }
}

// Texture coordinates: generators are shared between stages with the same needs.
class CTexGenList {
public:
    explicit CTexGenList(STevProgram& program) : mProgram(program) {}

    // Returns an existing generator if type, source, matrix and texture size all agree, and adds
    // one otherwise. The size is part of the match because the GPU scales each coordinate to
    // texels by one texture size, so maps of different sizes cannot share it.
    u8 request(int type, int source, u32 matrix, const CTexture* texture)
    {
        const s32 width = texture != nullptr ? texture->width : 0;
        const s32 height = texture != nullptr ? texture->height : 0;
        const STexCoordGenInfo wanted = {type, source, static_cast<s32>(matrix), width, height};
        for (s32 i = 0; i < texCoordGenCount; ++i) {
            if (memcmp(&texCoordGenInfo[i], &wanted, sizeof wanted) == 0) {
                return static_cast<u8>(i);
            }
        }
        return append(wanted);
    }

    // The source is the output of an earlier generator, so the base coordinate must be requested
    // first. The result is never shared, and -1 stands in for the sizes, which do not apply.
    u8 appendBump(int type, u8 sourceCoord)
    {
        const STexCoordGenInfo wanted = {type, GX_TG_TEXCOORD0 + sourceCoord, GX_IDENTITY, -1, -1};
        return append(wanted);
    }

private:
    u8 append(const STexCoordGenInfo& info)
    {
        // The hardware limit is shared by all stages of the draw, and a further entry would run
        // past both arrays.
        if (texCoordGenCount >= GX_MAX_TEXCOORD) {
            GTFO("Too many tex coord gens!");
        }
        const s32 index = texCoordGenCount++;
        texCoordGenInfo[index] = info;
        STexGenSetup& gen = mProgram.texGens[index];
        gen.type = static_cast<u8>(info.type);
        gen.source = static_cast<u8>(info.source);
        gen.matrix = static_cast<u8>(info.matrix);
        mProgram.numTexGens = static_cast<u8>(texCoordGenCount);
        return static_cast<u8>(index);
    }

    STevProgram& mProgram;
};

// The UV set a material channel reads: bits of the material's channel word pick set A or set B.
struct SUVSources {
    u8 channelA;
    u8 channelB;
};

SUVSources uvSources(u32 flags)
{
    // Extra coordinate sets follow the standard ones without gaps. With a second UV set and both
    // extras, A is TEX2 and B is TEX3; without the second set they are TEX1 and TEX2.
    u8 next = (flags & kVertexFlagUV1) != 0 ? GX_TG_TEX2 : GX_TG_TEX1;
    u8 setA = GX_TG_TEX0;
    u8 setB = GX_TG_TEX0;
    if ((flags & kVertexFlagExtraUV1) != 0) {
        setA = next++;
    }
    // If the first extra set is absent, next has not moved on and B takes its slot.
    if ((flags & kVertexFlagExtraUV2) != 0) {
        setB = next;
    }
    // Values 0 and 3 fall back to the first UV set. So does a request for a set the vertex lacks,
    // as setA and setB start out as TEX0.
    const auto pick = [setA, setB](u32 bits) -> u8 {
        if (bits == 1) {
            return setA;
        }
        return bits == 2 ? setB : static_cast<u8>(GX_TG_TEX0);
    };
    const u32 channels = static_cast<u32>(materialUVChannels);
    // Bits 8 and 9 choose for the first channel, bits 14 and 15 for the second. A word of 0x8100
    // gives 1 and 2, so they read set A and set B.
    return {pick((channels >> 8) & 3), pick((channels >> 14) & 3)};
}

void generateTexCoords(const SDrawProperties& draw, STevProgram& program)
{
    texCoordGenCount = 0;
    // Clears the whole table so that no stage keeps a coordinate number from the previous draw.
    memset(stageTexCoord, GX_TEXCOORD_NULL, sizeof stageTexCoord);
    CTexGenList list(program);
    const SUVSources uv = uvSources(draw.vertexFlags);
    struct SRequest {
        int stage;
        u8 type;
        u8 source;
        u32 matrix;
    };
    // Stage 0 reads its own coordinates unless the depth or a texture projection maps positions to it.
    const bool projected = draw.depth || draw.diffuseProjection != static_cast<u32>(GX_IDENTITY);
    // In a depth draw goboMatrix carries the matrix made by loadDepthMatrix. Otherwise a texture
    // projection wins over the ordinary texture matrix.
    const u32 diffuseMatrix =
        draw.depth ? draw.goboMatrix : (projected ? draw.diffuseProjection : static_cast<u32>(GX_TEXMTX0));
    // Table order decides generator numbers. If diffuse, specular and bump maps are 128 x 128 and
    // the glow is 64 x 64, the first two share generator 0, the glow takes 1, the bump map reuses
    // 0, and its shifted coordinate becomes 2.
    const SRequest requests[] = {
        {kStageDiffuse, static_cast<u8>(projected ? GX_TG_MTX3x4 : GX_TG_MTX2x4),
         static_cast<u8>(projected ? GX_TG_POS : GX_TG_TEX0), diffuseMatrix},
        {kStageSpecular, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0},
        {kStageDetail, GX_TG_MTX2x4, uv.channelA, GX_TEXMTX0},
        {kStageDetailSpecular, GX_TG_MTX2x4, uv.channelA, GX_TEXMTX0},
        {kStageLayer2, GX_TG_MTX2x4, uv.channelB, GX_TEXMTX0},
        {kStageLayer2Specular, GX_TG_MTX2x4, uv.channelB, GX_TEXMTX0},
        {kStageSecondUV, GX_TG_MTX2x4, GX_TG_TEX1, GX_TEXMTX0},
        {kStageGlow, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0},
        {kStageGobo, GX_TG_MTX3x4, GX_TG_POS, draw.goboMatrix},
        {kStageFalloff, GX_TG_MTX2x4, GX_TG_POS, GX_TEXMTX2},
        {kStageReflection, GX_TG_MTX3x4, GX_TG_POS, draw.reflectionMatrix},
        {kStageBump, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0},
        {kStageDetailBump, GX_TG_MTX2x4, uv.channelA, GX_TEXMTX0},
    };
    for (const SRequest& r : requests) {
        if (!draw.used[r.stage]) {
            continue;
        }
        stageTexCoord[r.stage] = list.request(r.type, r.source, r.matrix, draw.texture[r.stage]);
        if (r.stage == kStageBump) {
            stageTexCoord[kBumpCoordOfStage1] = list.appendBump(GX_TG_BUMP0, stageTexCoord[r.stage]);
        } else if (r.stage == kStageDetailBump) {
            stageTexCoord[kBumpCoordOfStage13] = list.appendBump(GX_TG_BUMP1, stageTexCoord[r.stage]);
        }
    }
    // The capped fog reads the ramp through a generator of its own, when the draw leaves one.
    sFogCoord = GX_TEXCOORD_NULL;
    // Asked for last, so the fog takes only what the textures leave. If nothing is left, sFogCoord
    // stays null and build adds no fog stage.
    if (draw.fogMap != kNoTextureMap && texCoordGenCount < GX_MAX_TEXCOORD) {
        sFogCoord = list.request(GX_TG_MTX2x4, GX_TG_POS, GX_TEXMTX5, fogRamp());
    }
}

// Builds the TEV program stage by stage, carrying the working base colour, alpha and channel.
class CTevBuilder {
public:
    CTevBuilder(const SDrawProperties& draw, STevProgram& program) : mDraw(draw), mProgram(program) {}

    // A stage that adds nothing until it is filled in: no texture, no channel, every constant
    // selection on the constant colour, so no stage ever reads a selection left by another draw.
    STevStageSetup& add()
    {
        if (mProgram.numStages >= kMaxTevStages) {
            GTFO("Too many TEV stages!");
        }
        // The stages live in a fixed array, so a reference returned here stays valid while further
        // stages are added.
        STevStageSetup& s = mProgram.stages[mProgram.numStages++];
        s.coord = GX_TEXCOORD_NULL;
        s.map = GX_TEXMAP_NULL;
        s.channel = GX_COLOR_NULL;
        color(s, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO);
        alpha(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
        s.colorOp = GX_TEV_ADD;
        s.colorScale = GX_CS_SCALE_1;
        s.colorClamp = 1;
        s.colorOut = GX_TEVPREV;
        s.alphaOut = GX_TEVPREV;
        s.kColorSel = GX_TEV_KCSEL_K0;
        s.kAlphaSel = GX_TEV_KASEL_K0_A;
        s.rasterSwap = GX_TEV_SWAP0;
        return s;
    }

    // Also sets the output register, back to GX_TEVPREV unless one is named. Assign colorOut after
    // this call, not before it.
    static void color(STevStageSetup& s, u8 a, u8 b, u8 c, u8 d, u8 out = GX_TEVPREV)
    {
        s.colorIn[0] = a;
        s.colorIn[1] = b;
        s.colorIn[2] = c;
        s.colorIn[3] = d;
        s.colorOut = out;
    }

    // Leaves alphaOut alone, unlike the colour version, so a caller that wants another alpha
    // register sets it separately.
    static void alpha(STevStageSetup& s, u8 a, u8 b, u8 c, u8 d)
    {
        s.alphaIn[0] = a;
        s.alphaIn[1] = b;
        s.alphaIn[2] = c;
        s.alphaIn[3] = d;
    }

    // Alpha carried on unchanged: the constant alpha on the first stage, the previous one after.
    void alphaPass(STevStageSetup& s) const
    {
        // The first stage is recognised by its address. It has no previous result to read, so it
        // takes the constant alpha.
        const bool first = &s == &mProgram.stages[0];
        alpha(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, first ? GX_CA_KONST : GX_CA_APREV);
    }

    // The coordinate and map of an engine stage; a stage with no texture this draw reads no map
    // rather than whatever the map last held.
    void readStage(STevStageSetup& s, int stage, u8 channel) const
    {
        // Set before the texture test, so a stage without a map still gets the rasterised colour
        // it may use.
        s.channel = channel;
        if (!mDraw.used[stage] || mDraw.texture[stage] == nullptr) {
            return;
        }
        s.coord = stageTexCoord[stage];
        s.map = textureStageMapID[stage];
    }

    void build();
    // Whether the program mixes in the capped fog: the draw left it a generator and a stage.
    bool fogTaken() const { return mFogTaken; }

private:
    void shadowStages();
    void goboStages();
    void baseFromLighting();
    void detailLayer();
    void diffuseUnderDetail();
    void secondLayer();
    void detailSpecular();
    void secondLayerSpecular();
    void specularStage();
    void omniStage();
    void combine();
    void bumpStages();
    void glowStage();
    void reflectionStage();
    void passStage();
    void fogStage();

    bool used(int stage) const { return mDraw.used[stage]; }
    u32 flags() const { return mDraw.vertexFlags; }
    // In these modes combine doubles its sum, specular term included. specularStage then leaves
    // out its own doubling, so the specular light ends up doubled once in either case.
    bool doubledMode() const
    {
        return mDraw.mode == kMultiTextureSecondUV || mDraw.mode == kMultiTexturePrelitDoubled;
    }

    const SDrawProperties& mDraw;
    STevProgram& mProgram;
    // The colour input the next stage works on: the rasterised colour at first, later a register
    // or the previous result.
    u8 mBaseColor = GX_CC_RASC;
    u8 mBaseAlpha = GX_CA_RASA;
    // The channel a stage must select to read the base. It is null once the base no longer comes
    // from the rasteriser.
    u8 mBaseChannel = GX_COLOR0A0;
    // The detail colour and its weight for diffuseUnderDetail. Both stay zero without a detail
    // map, which leaves the diffuse texture unmixed.
    u8 mMixColor = GX_CC_ZERO;
    u8 mMixWeight = GX_CC_ZERO;
    u8 mSpecularTerm = GX_CC_ZERO;
    // Becomes false when combine finds no texture to work on, and tells the glow and reflection
    // stages not to build on a base colour.
    bool mHasColor = true;
    bool mFogTaken = false;
};

void CTevBuilder::build()
{
    // The depth program is complete in one stage, with the ramp as colour and the constant alpha.
    // Returning here keeps lights, layers and fog out of it.
    if (mDraw.depth) {
        STevStageSetup& s = add();
        color(s, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
        alpha(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
        readStage(s, kStageDiffuse, GX_COLOR_NULL);
        return;
    }
    if (mDraw.mode == kMultiTextureShadow) {
        shadowStages();
    } else if (mDraw.gobo) {
        goboStages();
    } else {
        baseFromLighting();
    }
    if (used(kStageDetail)) {
        detailLayer();
    }
    if (used(kStageDiffuse) && (used(kStageSecondUV) || mDraw.detail)) {
        diffuseUnderDetail();
    }
    if (used(kStageLayer2)) {
        secondLayer();
    }
    if (used(kStageDetailSpecular)) {
        detailSpecular();
    }
    if (used(kStageLayer2Specular)) {
        secondLayerSpecular();
    }
    if (mDraw.specular) {
        specularStage();
    }
    if (mDraw.mode == kMultiTextureOmni) {
        omniStage();
    }
    // The steps above leave their results in registers: the base in mBaseColor, the mixed layers
    // in C0, specular in C1. This joins them, so the layers must come before it, and bump, glow
    // and reflection after it.
    combine();
    if (mDraw.bump) {
        bumpStages();
    }
    if (used(kStageGlow)) {
        glowStage();
    }
    if (used(kStageReflection)) {
        reflectionStage();
    }
    if (mProgram.numStages == 0) {
        passStage();
    }
    // Last of all, because the fog mixes with the finished colour. It is dropped quietly when the
    // stages are used up, where add would stop the program.
    if (mDraw.fogMap != kNoTextureMap && sFogCoord != GX_TEXCOORD_NULL && mProgram.numStages < kMaxTevStages) {
        fogStage();
        mFogTaken = true;
    }
}

// The shadow mode: the falloff lit by the omni light, times the gobo.
void CTevBuilder::shadowStages()
{
    STevStageSetup& falloff = add();
    color(falloff, GX_CC_ZERO, used(kStageFalloff) ? GX_CC_TEXC : GX_CC_ONE, GX_CC_RASC, GX_CC_ZERO);
    falloff.colorScale = static_cast<u8>(omniLightScaleFactor);
    alpha(falloff, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
    readStage(falloff, kStageFalloff, static_cast<u8>(mDraw.specularChannel));

    STevStageSetup& gobo = add();
    // With a surface texture the light is kept in C2 for combine to multiply by. Without one this
    // product is itself the final colour.
    color(gobo, GX_CC_ZERO, GX_CC_TEXC, GX_CC_CPREV, GX_CC_ZERO, used(kStageDiffuse) ? GX_TEVREG2 : GX_TEVPREV);
    alpha(gobo, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
    readStage(gobo, kStageGobo, GX_COLOR_NULL);
    mBaseColor = GX_CC_C2;
    mBaseChannel = GX_COLOR_NULL;
    mBaseAlpha = GX_CA_KONST;
}

void CTevBuilder::goboStages()
{
    // With no omni radius the factor is one and no channel is selected, so the light is just the
    // gobo and any falloff.
    const bool lit = omniRadius > 0.0f;
    u8 factor = lit ? GX_CC_RASC : GX_CC_ONE;
    u8 scale = lit ? static_cast<u8>(omniLightScaleFactor) : static_cast<u8>(GX_CS_SCALE_1);
    u8 channel = lit ? static_cast<u8>(mDraw.specularChannel) : static_cast<u8>(GX_COLOR_NULL);
    if (used(kStageFalloff)) {
        STevStageSetup& falloff = add();
        color(falloff, GX_CC_ZERO, GX_CC_TEXC, factor, GX_CC_ZERO);
        falloff.colorScale = scale;
        alpha(falloff, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
        readStage(falloff, kStageFalloff, channel);
        // The falloff stage has already applied the light colour and its scale. The gobo stage now
        // multiplies by that result at scale 1, or both would be applied twice.
        factor = GX_CC_CPREV;
        scale = GX_CS_SCALE_1;
        channel = GX_COLOR_NULL;
    }
    STevStageSetup& gobo = add();
    color(gobo, GX_CC_ZERO, GX_CC_TEXC, factor, GX_CC_ZERO, used(kStageDiffuse) ? GX_TEVREG2 : GX_TEVPREV);
    gobo.colorScale = scale;
    alpha(gobo, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
    readStage(gobo, kStageGobo, channel);
    mBaseColor = GX_CC_C2;
    mBaseChannel = GX_COLOR_NULL;
    mBaseAlpha = GX_CA_KONST;
}

void CTevBuilder::baseFromLighting()
{
    // Lit or prelit vertices supply the base through the rasteriser. With a second UV texture, or
    // with neither kind of lighting, the constant colour takes over.
    if (!used(kStageSecondUV) && (mDraw.lighting || mDraw.prelit)) {
        if (!mDraw.useVertexAlpha) {
            mBaseAlpha = GX_CA_KONST;
        }
        return;
    }
    mBaseColor = GX_CC_KONST;
    mBaseChannel = GX_COLOR_NULL;
    mBaseAlpha = GX_CA_KONST;
}

// The detail layer, weighted by its alpha (and the vertex's blend weight when it has one).
void CTevBuilder::detailLayer()
{
    const bool weighted = (flags() & kVertexFlagColor0Alpha) != 0;
    STevStageSetup& s = add();
    color(s, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
    // The weight is texture alpha times vertex weight, or times the constant alpha when the vertex
    // has no weight. It stays in the previous alpha register for diffuseUnderDetail, which comes
    // next if the diffuse texture is used.
    alpha(s, GX_CA_ZERO, GX_CA_TEXA, weighted ? GX_CA_RASA : GX_CA_KONST, GX_CA_ZERO);
    s.rasterSwap = (flags() & kVertexFlagUV1) != 0 ? GX_TEV_SWAP1 : GX_TEV_SWAP0;
    readStage(s, kStageDetail, weighted ? GX_COLOR0A0 : GX_COLOR_NULL);
    mMixColor = GX_CC_CPREV;
    mMixWeight = GX_CC_APREV;
}

void CTevBuilder::diffuseUnderDetail()
{
    STevStageSetup& s = add();
    // Computes diffuse * (1 - weight) + detail * weight. A weight of 0.25 keeps three quarters of
    // the diffuse colour; with no detail layer the weight is zero and the texture passes
    // unchanged.
    color(s, GX_CC_TEXC, mMixColor, mMixWeight, GX_CC_ZERO, GX_TEVREG0);
    // No channel is selected, yet this is sound: with a detail layer or a second UV texture
    // mBaseAlpha is the constant alpha, never the rasterised one.
    alpha(s, GX_CA_ZERO, GX_CA_TEXA, mBaseAlpha, GX_CA_ZERO);
    s.alphaOut = GX_TEVREG0;
    readStage(s, kStageDiffuse, GX_COLOR_NULL);
}

// The third layer over the result so far, weighted by its alpha and the second blend weight.
void CTevBuilder::secondLayer()
{
    const bool weighted = (flags() & kVertexFlagColor1) != 0;
    const bool secondUV = (flags() & kVertexFlagUV1) != 0;
    STevStageSetup& s = add();
    color(s, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
    alpha(s, GX_CA_ZERO, GX_CA_TEXA, weighted ? GX_CA_RASA : GX_CA_KONST, GX_CA_ZERO);
    s.rasterSwap = secondUV ? GX_TEV_SWAP2 : GX_TEV_SWAP0;
    // The second weight arrives on channel 0 when the vertex has a second UV set and on channel 1
    // otherwise, with the swap table chosen to match.
    u8 channel = secondUV ? GX_COLOR0A0 : GX_COLOR1A1;
    readStage(s, kStageLayer2, weighted ? channel : static_cast<u8>(GX_COLOR_NULL));

    STevStageSetup& mix = add();
    // Blends the layer over C0 by its weight and writes C0 again. Register A0 is untouched, so
    // combine still finds the alpha of the diffuse stage there.
    color(mix, GX_CC_C0, GX_CC_CPREV, GX_CC_APREV, GX_CC_ZERO, GX_TEVREG0);
    alphaPass(mix);
}

void CTevBuilder::detailSpecular()
{
    STevStageSetup& under = add();
    // The layer under it is the specular map; without one there is no specular to blend with.
    if (used(kStageSpecular) && mDraw.texture[kStageSpecular] != nullptr) {
        color(under, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC, GX_TEVREG1);
        readStage(under, kStageSpecular, GX_COLOR_NULL);
    } else {
        color(under, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_TEVREG1);
    }
    alphaPass(under);

    const bool weighted = (flags() & kVertexFlagColor0Alpha) != 0;
    STevStageSetup& s = add();
    // Blends from the map in C1 towards the detail map by the vertex weight. Without a weight the
    // factor is one, and the detail map replaces C1 entirely.
    color(s, GX_CC_C1, GX_CC_TEXC, weighted ? GX_CC_RASA : GX_CC_ONE, GX_CC_ZERO, GX_TEVREG1);
    alphaPass(s);
    s.rasterSwap = (flags() & kVertexFlagUV1) != 0 ? GX_TEV_SWAP1 : GX_TEV_SWAP0;
    readStage(s, kStageDetailSpecular, weighted ? GX_COLOR0A0 : GX_COLOR_NULL);
}

void CTevBuilder::secondLayerSpecular()
{
    const bool weighted = (flags() & kVertexFlagColor1) != 0;
    const bool secondUV = (flags() & kVertexFlagUV1) != 0;
    STevStageSetup& s = add();
    color(s, GX_CC_C1, GX_CC_TEXC, weighted ? GX_CC_RASA : GX_CC_ONE, GX_CC_ZERO, GX_TEVREG1);
    alphaPass(s);
    s.rasterSwap = secondUV ? GX_TEV_SWAP2 : GX_TEV_SWAP0;
    u8 channel = secondUV ? GX_COLOR0A0 : GX_COLOR1A1;
    readStage(s, kStageLayer2Specular, weighted ? channel : static_cast<u8>(GX_COLOR_NULL));
}

// The specular map times the specular light.
void CTevBuilder::specularStage()
{
    STevStageSetup& s = add();
    // With a detail specular map C1 already holds the mixed map, so only the light's channel is
    // needed and no texture is read.
    if (used(kStageDetailSpecular)) {
        color(s, GX_CC_ZERO, GX_CC_C1, GX_CC_RASC, GX_CC_ZERO, GX_TEVREG1);
        s.channel = static_cast<u8>(mDraw.specularChannel);
    } else {
        color(s, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, GX_TEVREG1);
        readStage(s, kStageSpecular, static_cast<u8>(mDraw.specularChannel));
    }
    s.colorScale = doubledMode() ? GX_CS_SCALE_1 : GX_CS_SCALE_2;
    alphaPass(s);
    mSpecularTerm = GX_CC_C1;
}

// The omni light less its minimum level, so that it fades to nothing at its radius.
void CTevBuilder::omniStage()
{
    // If omniLightColorR is 160, the red minimum is 10. A rasterised red of 10 then becomes 0, and
    // 90 at a scale of 2 becomes 160.
    const GXColor minimum = {static_cast<u8>(kOmniLightMinLightLevel * omniLightColorR),
                             static_cast<u8>(kOmniLightMinLightLevel * omniLightColorG),
                             static_cast<u8>(kOmniLightMinLightLevel * omniLightColorB), 255};
    mProgram.konst[GX_KCOLOR1] = minimum;
    mProgram.usesKonst[GX_KCOLOR1] = true;
    STevStageSetup& s = add();
    // With c at one, the subtracted part is exactly the constant, giving rasterised colour minus
    // K1. The scale applies after the subtraction.
    color(s, GX_CC_ZERO, GX_CC_KONST, GX_CC_ONE, GX_CC_RASC);
    s.colorOp = GX_TEV_SUB;
    s.colorScale = static_cast<u8>(omniLightScaleFactor);
    s.kColorSel = GX_TEV_KCSEL_K1;
    alpha(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
    // The omni light is on the channel the lighting set-up gave it.
    s.channel = static_cast<u8>(mDraw.specularChannel);
    mBaseColor = GX_CC_CPREV;
    mBaseChannel = GX_COLOR_NULL;
    mBaseAlpha = GX_CA_KONST;
}

void CTevBuilder::combine()
{
    const u8 scale = doubledMode() ? GX_CS_SCALE_2 : GX_CS_SCALE_1;
    if (used(kStageSecondUV)) {
        STevStageSetup& s = add();
        // The second UV texture stands in for the vertex lighting here: it multiplies the layers
        // in C0, and the specular term is added before the doubling.
        color(s, GX_CC_ZERO, GX_CC_TEXC, GX_CC_C0, mSpecularTerm);
        alpha(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A0);
        s.colorScale = scale;
        readStage(s, kStageSecondUV, GX_COLOR_NULL);
        mBaseColor = GX_CC_CPREV;
        return;
    }
    if (mDraw.detail) {
        STevStageSetup& s = add();
        // The layers were mixed into C0 beforehand, so this stage reads no texture and needs only
        // the base light and its channel.
        color(s, GX_CC_ZERO, GX_CC_C0, mBaseColor, mSpecularTerm);
        alpha(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A0);
        s.colorScale = scale;
        s.channel = mBaseChannel;
        mBaseColor = GX_CC_CPREV;
        return;
    }
    if (!used(kStageDiffuse)) {
        // There is nothing to combine, so no stage is added. If no other step adds one either,
        // build falls back to passStage.
        mHasColor = false;
        return;
    }
    STevStageSetup& s = add();
    u8 alphaFactor = GX_CA_TEXA;
    if (mDraw.mode == kMultiTextureGoboUnlessPrelit) {
        // Vertex lighting and texture mixed by the constant alpha, or by the vertex alpha when prelit.
        if (!mDraw.prelit) {
            const u8 a = constantColor.a;
            // The alpha is copied into every component because the stage reads K3 as a colour,
            // where each component needs the same mixing weight.
            mProgram.konst[GX_KCOLOR3] = {a, a, a, a};
            mProgram.usesKonst[GX_KCOLOR3] = true;
            color(s, GX_CC_RASC, GX_CC_TEXC, GX_CC_KONST, mSpecularTerm);
            s.kColorSel = GX_TEV_KCSEL_K3;
        } else {
            color(s, GX_CC_RASC, GX_CC_TEXC, GX_CC_RASA, mSpecularTerm);
        }
        mBaseColor = GX_CC_RASC;
        alphaFactor = GX_CA_KONST;
        mBaseAlpha = GX_CA_KONST;
    } else {
        color(s, GX_CC_ZERO, GX_CC_TEXC, mBaseColor, mSpecularTerm);
    }
    alpha(s, GX_CA_ZERO, alphaFactor, mBaseAlpha, GX_CA_ZERO);
    s.colorScale = scale;
    readStage(s, kStageDiffuse, mBaseChannel);
    if (srcBlend == GX_BL_ONE && destBlend == GX_BL_INVSRCALPHA) {
        // Premultiplied blending: the colour is multiplied by the rasterised alpha here.
        STevStageSetup& premultiply = add();
        // The rasterised alpha comes from the channel selected below, so both must be changed
        // together.
        color(premultiply, GX_CC_ZERO, GX_CC_CPREV, GX_CC_RASA, GX_CC_ZERO);
        alpha(premultiply, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
        premultiply.channel = mBaseChannel;
    }
    mBaseColor = GX_CC_CPREV;
}

// Emboss: base x (1 + h(uv) - h(uv shifted towards the light)).
void CTevBuilder::bumpStages()
{
    STevStageSetup& raised = add();
    // Written to C2 so that the unraised base stays in the previous register, where the next stage
    // needs it again.
    color(raised, GX_CC_ZERO, GX_CC_TEXC, mBaseColor, mBaseColor, GX_TEVREG2);
    // The sum can reach twice the base. For base 200, height 0.5 and shifted height 0.25 it is
    // 300, and the next stage takes off 50 to give 250. Clamped at 255 here, it would end at 205.
    raised.colorClamp = 0;
    alphaPass(raised);
    readStage(raised, kStageBump, GX_COLOR_NULL);

    STevStageSetup& shifted = add();
    color(shifted, GX_CC_ZERO, GX_CC_TEXC, GX_CC_CPREV, GX_CC_C2);
    shifted.colorOp = GX_TEV_SUB;
    alphaPass(shifted);
    readStage(shifted, kStageBump, GX_COLOR_NULL);
    // Both stages read the same map, this one through the shifted coordinate. Without a map the
    // coordinate must stay null as well.
    if (shifted.map != GX_TEXMAP_NULL) {
        shifted.coord = stageTexCoord[kBumpCoordOfStage1];
    }
    mBaseColor = GX_CC_CPREV;
}

void CTevBuilder::glowStage()
{
    const u8 g = static_cast<u8>(glowStrength & 0xFF);
    // K3 cannot clash with its use in combine. That needs the unprelit form of the mixed mode,
    // which is a gobo draw, and gobo draws never use the glow stage.
    mProgram.konst[GX_KCOLOR3] = {g, g, g, 255};
    mProgram.usesKonst[GX_KCOLOR3] = true;
    STevStageSetup& s = add();
    color(s, GX_CC_ZERO, GX_CC_KONST, GX_CC_TEXC, mHasColor ? mBaseColor : static_cast<u8>(GX_CC_ONE));
    s.kColorSel = GX_TEV_KCSEL_K3;
    alphaPass(s);
    readStage(s, kStageGlow, GX_COLOR_NULL);
    mBaseColor = GX_CC_CPREV;
}

void CTevBuilder::reflectionStage()
{
    STevStageSetup& s = add();
    // Adds the reflection, tinted by the constant colour in K0, to the surface. With no surface
    // colour it starts from black and takes the constant alpha.
    color(s, GX_CC_ZERO, GX_CC_KONST, GX_CC_TEXC, mHasColor ? mBaseColor : static_cast<u8>(GX_CC_ZERO));
    if (mHasColor) {
        alphaPass(s);
    } else {
        alpha(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
    }
    readStage(s, kStageReflection, GX_COLOR_NULL);
}

// A draw with no texture at all still needs one stage, or the GPU would keep the last program.
void CTevBuilder::passStage()
{
    STevStageSetup& s = add();
    // Passes on whatever base the lighting step chose: the rasterised colour with its channel, or
    // the constant colour with none.
    color(s, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, mBaseColor);
    alpha(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, mBaseAlpha);
    s.channel = mBaseChannel;
}

// A fog held below full: the fog colour mixed in by the ramp, the alpha left as it is (as the GPU's
// fog does).
void CTevBuilder::fogStage()
{
    STevStageSetup& s = add();
    // Computes surface * (1 - ramp) + fog colour * ramp. With fogCap 0.5 the ramp stops at 128 of
    // 255, so about half of the surface colour remains at any distance.
    color(s, GX_CC_CPREV, GX_CC_KONST, GX_CC_TEXC, GX_CC_ZERO);
    alpha(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
    s.coord = sFogCoord;
    s.map = mDraw.fogMap;
    s.kColorSel = GX_TEV_KCSEL_K2;
    mProgram.konst[GX_KCOLOR2] = fogColor;
    mProgram.usesKonst[GX_KCOLOR2] = true;
}

void loadStageTextures(const SDrawProperties& draw)
{
    for (int stage = 0; stage < kNumEngineTextureStages; ++stage) {
        const u8 map = textureStageMapID[stage];
        CTexture* texture = draw.used[stage] ? draw.texture[stage] : nullptr;
        if (map == kNoTextureMap || texture == nullptr) {
            continue;
        }
        // The same texture on the same map is normally not loaded again. A missing texture object,
        // changed wrap modes or a forced update make the load necessary even then.
        if (texture != lastTexture[map] || texture->texObj == nullptr || clampModeChanged || forceStateChanges) {
            // The depth ramp is always clamped: the far plane must not wrap round to black.
            const bool ramp = draw.depth && stage == kStageDiffuse;
            texture->load(map, map, ramp ? GX_CLAMP : static_cast<GXTexWrapMode>(clampModeS[stage]),
                          ramp ? GX_CLAMP : static_cast<GXTexWrapMode>(clampModeT[stage]));
            lastTexture[map] = texture;
        }
    }
    // setTextureStages has already reset fogMap if no fog stage was built, so the ramp is loaded
    // only for a program that reads it.
    if (draw.fogMap != kNoTextureMap) {
        CTexture* const ramp = fogRamp();
        if (ramp != lastTexture[draw.fogMap] || ramp->texObj == nullptr || forceStateChanges) {
            // Clamping keeps points before fogMin free of fog and holds those beyond fogMax at the
            // strongest fog. Wrapping would start the ramp over.
            ramp->load(draw.fogMap, draw.fogMap, GX_CLAMP, GX_CLAMP);
            lastTexture[draw.fogMap] = ramp;
        }
    }
}

void sendTexGens(const STevProgram& program)
{
    for (u8 i = 0; i < program.numTexGens; ++i) {
        const STexGenSetup& gen = program.texGens[i];
        GXSetTexCoordGen2(static_cast<GXTexCoordID>(i), static_cast<GXTexGenType>(gen.type),
                          static_cast<GXTexGenSrc>(gen.source), gen.matrix, GX_FALSE, GX_PTIDENTITY);
    }
    GXSetNumTexGens(program.numTexGens);
}

void sendStage(GXTevStageID id, const STevStageSetup& s)
{
    GXSetTevOrder(id, static_cast<GXTexCoordID>(s.coord), s.map, static_cast<GXChannelID>(s.channel));
    GXSetTevColorIn(id, static_cast<GXTevColorArg>(s.colorIn[0]), static_cast<GXTevColorArg>(s.colorIn[1]),
                    static_cast<GXTevColorArg>(s.colorIn[2]), static_cast<GXTevColorArg>(s.colorIn[3]));
    GXSetTevAlphaIn(id, static_cast<GXTevAlphaArg>(s.alphaIn[0]), static_cast<GXTevAlphaArg>(s.alphaIn[1]),
                    static_cast<GXTevAlphaArg>(s.alphaIn[2]), static_cast<GXTevAlphaArg>(s.alphaIn[3]));
    GXSetTevColorOp(id, static_cast<GXTevOp>(s.colorOp), GX_TB_ZERO, static_cast<GXTevScale>(s.colorScale),
                    s.colorClamp != 0 ? GX_TRUE : GX_FALSE, static_cast<GXTevRegID>(s.colorOut));
    // Alpha is added without scaling and clamped in every stage, which is why the stage record has
    // no fields for it.
    GXSetTevAlphaOp(id, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, static_cast<GXTevRegID>(s.alphaOut));
    GXSetTevKColorSel(id, static_cast<GXTevKColorSel>(s.kColorSel));
    GXSetTevKAlphaSel(id, static_cast<GXTevKAlphaSel>(s.kAlphaSel));
    GXSetTevSwapMode(id, static_cast<GXTevSwapSel>(s.rasterSwap), GX_TEV_SWAP0);
}

void sendTevStages(const STevProgram& program)
{
    for (u8 i = 0; i < program.numStages; ++i) {
        sendStage(static_cast<GXTevStageID>(i), program.stages[i]);
    }
    // The count is never zero: build returns with a depth stage or adds passStage when nothing
    // else was needed.
    GXSetNumTevStages(program.numStages);
}

bool sameTexGens(const STevProgram& a, const STevProgram& b)
{
    // Only the entries in use are compared; the rest have no effect on the GPU.
    return a.numTexGens == b.numTexGens && memcmp(a.texGens, b.texGens, a.numTexGens * sizeof(STexGenSetup)) == 0;
}

bool sameTevStages(const STevProgram& a, const STevProgram& b)
{
    return a.numStages == b.numStages && memcmp(a.stages, b.stages, a.numStages * sizeof(STevStageSetup)) == 0;
}

bool sameColor(const GXColor& a, const GXColor& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

void sendProgram(const STevProgram& program, bool force)
{
    // Generators and stages are tested separately, so a draw that changes only its coordinates
    // does not send its stages again.
    const bool known = sSentProgramValid && !force;
    if (!known || !sameTexGens(program, sSentProgram)) {
        sendTexGens(program);
    }
    if (!known || !sameTevStages(program, sSentProgram)) {
        sendTevStages(program);
    }
    // Copied whole even when nothing was sent. In that case the parts in use are equal, so the
    // copy still describes the GPU's state.
    sSentProgram = program;
    sSentProgramValid = true;
    for (int k = 0; k < GX_MAX_KCOLOR; ++k) {
        if (!program.usesKonst[k]) {
            continue;
        }
        // Constants have validity flags of their own, which invalidateTevCache does not clear. A
        // colour already in its register is therefore not sent again just because the stages are.
        if (force || !sSentKonstValid[k] || !sameColor(program.konst[k], sSentKonst[k])) {
            GXSetTevKColor(static_cast<GXTevKColorID>(k), program.konst[k]);
            sSentKonst[k] = program.konst[k];
            sSentKonstValid[k] = true;
        }
    }
}

}  // namespace

void setupTextureStageMaps()
{
    // Stages absent from kStageMaps keep kNoTextureMap, and the loading code skips them.
    memset(textureStageMapID, kNoTextureMap, sizeof textureStageMapID);
    memset(clampModeS, GX_CLAMP, sizeof clampModeS);
    memset(clampModeT, GX_CLAMP, sizeof clampModeT);
    for (const SStageMap& entry : kStageMaps) {
        textureStageMapID[entry.stage] = entry.map;
    }
    // Forgetting what each map holds makes the next draw load its textures afresh.
    memset(lastTexture, 0, sizeof lastTexture);
    memset(desiredTexture, 0, sizeof desiredTexture);
}

// Besides filling the record it loads the texture matrices of the stages it picks, so the
// model-view, projection and light matrices must be current before the call.
void workOutDrawProperties(s32 vertexType, const SGCPacketHeader* packet, SDrawProperties& out)
{
    memset(&out, 0, sizeof out);
    out.fogMap = kNoTextureMap;
    out.vertexType = vertexType;
    out.vertexFlags = vertexFlagsOf(vertexType, packet);
    out.mode = multiTextureBlendMode;
    out.lighting = enableLighting;
    const u32 flags = out.vertexFlags;
    // A second UV set counts as prelit just as a vertex colour does, and two modes imply it
    // whatever the vertices hold.
    out.prelit = out.mode == kMultiTextureSecondUV || out.mode == kMultiTexturePrelitDoubled ||
                 (flags & (kVertexFlagColor0 | kVertexFlagUV1)) != 0;
    if (out.mode == kMultiTextureSet && (flags & kVertexFlagNormal) != 0) {
        out.prelit = false;
    }
    // Depends on prelit, so it must come after the exception for vertices with normals.
    out.gobo = isGoboMode(out.mode, out.prelit);
    out.goboMatrix = GX_IDENTITY;
    out.reflectionMatrix = GX_IDENTITY;
    out.diffuseProjection = GX_IDENTITY;

    if (out.mode == kMultiTextureDepth) {
        out.depth = true;
        out.used[kStageDiffuse] = true;
        // The ramp takes the place of the diffuse texture and goboMatrix carries the depth matrix.
        // The early return leaves every other stage off.
        out.texture[kStageDiffuse] = depthRamp();
        out.goboMatrix = loadDepthMatrix();
        return;
    }
    useStage(out, kStageDiffuse, hasTexture(kStageDiffuse));
    if (out.used[kStageDiffuse] && CMini3D::getTextureProjection() != nullptr) {
        out.diffuseProjection = loadTextureProjection();
    }
    useStage(out, kStageDetail, hasTexture(kStageDetail));
    useStage(out, kStageLayer2, hasTexture(kStageLayer2));
    // The omni mode takes neither branch, so it keeps only the diffuse, detail and third layer
    // textures chosen above.
    if (out.gobo) {
        workOutGoboStages(out);
    } else if (out.mode != kMultiTextureOmni) {
        workOutLitStages(out);
    }
    // A bump map excludes the third layer, and a detail bump map its specular map. Both tests must
    // follow the choice of lit stages, which turns the bump maps on.
    if (out.used[kStageBump]) {
        useStage(out, kStageLayer2, false);
    }
    if (out.used[kStageDetailBump]) {
        useStage(out, kStageLayer2Specular, false);
    }

    // Taken only now that the set of stages is final, because build relies on these flags and on
    // used agreeing.
    out.detail = out.used[kStageDetail] || out.used[kStageDetailSpecular];
    out.specular = out.used[kStageSpecular];
    out.bump = out.used[kStageBump];
    const bool blendWeight = (flags & kVertexFlagColor0Alpha) != 0;
    // Vertex alpha serves as opacity only without a detail layer, because the detail layer uses
    // the same value as its blend weight.
    out.useVertexAlpha = materialUseVertexAlpha && !out.detail && blendWeight;
    const bool weightedKind = vertexType == kWiiVertexTypeLit || vertexType == kWiiVertexTypeNormalLit ||
                              (packet != nullptr && packet->packetKind() == SGCPacketHeader::kKindBone);
    if (blendWeight && !out.detail && weightedKind) {
        out.useVertexAlpha = true;
    }
    out.colorChannelNeeded = out.mode == kMultiTextureSecondUV ? out.detail
                                                               : (out.lighting || out.prelit || out.detail);
    // Specular or omni light takes the second channel when the first carries vertex colour or
    // lighting, and the first channel when that is free.
    out.specularChannel = out.colorChannelNeeded ? GX_COLOR1A1 : GX_COLOR0A0;
}

void setTextureStages(SDrawProperties& draw)
{
    STevProgram program;
    // build and the generator list count up from zero and mark only the constants they use, so the
    // program must start cleared.
    memset(&program, 0, sizeof program);
    // Must come before build, which copies the coordinate numbers assigned here into the stages.
    generateTexCoords(draw, program);
    CTevBuilder builder(draw, program);
    builder.build();
    // A draw that already takes every generator (a bump map takes two for its one map) or every stage has
    // no room for the capped fog: it keeps the GPU's fog rather than stop the game.
    if (!builder.fogTaken()) {
        // Afterwards fogMap tells whether the capped fog is really in the program, whatever
        // addCappedFog returned.
        draw.fogMap = kNoTextureMap;
    }
    loadStageTextures(draw);
    sendProgram(program, forceStateChanges);
}

// Call it between workOutDrawProperties and setTextureStages. True means only that a texture map
// was free; the fog can still be dropped later for want of a generator or a stage.
bool addCappedFog(SDrawProperties& draw)
{
    // A depth scene draws depth as grey, which no fog touches.
    if (draw.depth) {
        return false;
    }
    // Counted by hardware map, since several engine stages can stand for the same one.
    bool taken[GX_MAX_TEXMAP] = {};
    for (int stage = 0; stage < kNumEngineTextureStages; ++stage) {
        const u8 map = textureStageMapID[stage];
        if (draw.used[stage] && draw.texture[stage] != nullptr && map != kNoTextureMap) {
            taken[map] = true;
        }
    }
    for (int map = GX_MAX_TEXMAP - 1; map >= 0; --map) {
        if (!taken[map]) {
            draw.fogMap = static_cast<u8>(map);
            fogRamp();
            loadFogMatrix();
            return true;
        }
    }
    return false;
}

// Needed after anything else has set generators or stages. The records of constant colours and
// loaded textures stay as they are.
void invalidateTevCache()
{
    sSentProgramValid = false;
}

u32 loadGoboMatrix()
{
    // The projected s, t and q of the light: columns 0, 1 and 3 of the object-to-light matrix.
    const float* p = CMini3D::getObjectToLightMatrixWithProjection();
    const int columns[3] = {0, 1, 3};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            // The light matrix is laid out for row vectors, so its columns become the rows GX
            // expects.
            texMat3x4[r][c] = p[c * 4 + columns[r]];
        }
    }
    // The depth matrix uses the same array and the same slot. The two never meet in one draw,
    // because a depth draw returns before any gobo is set up.
    GXLoadTexMtxImm(texMat3x4, GX_TEXMTX1, GX_MTX3x4);
    return GX_TEXMTX1;
}

u32 loadDepthMatrix()
{
    // s = w / q is the projected depth; t stays in the middle of the ramp.
    const float* p = CMini3D::getObjectToLightMatrixWithProjection();
    for (int c = 0; c < 4; ++c) {
        texMat3x4[0][c] = p[c * 4 + 2];
        // The GPU divides t by q, so half of q gives exactly 0.5 at any distance.
        texMat3x4[1][c] = 0.5f * p[c * 4 + 3];
        texMat3x4[2][c] = p[c * 4 + 3];
    }
    GXLoadTexMtxImm(texMat3x4, GX_TEXMTX1, GX_MTX3x4);
    return GX_TEXMTX1;
}

u32 loadPlanarReflectionMatrix()
{
    // Positions go through the model-view and the projection, and the projected position maps to
    // the reflection texture: s = (x / w + 1) / 2, t = (1 - y / w) / 2, mirrored in x unless the
    // renderer asked for plain mapping.
    const float mirror = gUsePlanarReflectionUVMapping ? 0.5f : -0.5f;
    // The last row passes w through as q for the divide. At x / w = 1 the mirrored mapping gives s
    // = 0 and the plain one s = 1; y / w = 1 gives t = 0 in both.
    const float bias[3][4] = {{mirror, 0.0f, 0.0f, 0.5f}, {0.0f, -0.5f, 0.0f, 0.5f}, {0.0f, 0.0f, 0.0f, 1.0f}};
    const Mtx44& projection = desiredProjectionMode == 1 ? orthoProjectionMatrix : perspectiveProjectionMatrix;
    float biasedProjection[3][4];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            biasedProjection[r][c] = 0.0f;
            for (int k = 0; k < 4; ++k) {
                // The bias goes on the left, so it acts after the projection and before the divide
                // by w.
                biasedProjection[r][c] += bias[r][k] * projection[k][c];
            }
        }
    }
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            // The model-view has three rows with 0, 0, 0, 1 implied as the fourth, so the last
            // column of the projection adds to the translation column alone.
            float value = c == 3 ? biasedProjection[r][3] : 0.0f;
            for (int k = 0; k < 3; ++k) {
                value += biasedProjection[r][k] * posMatrix[0][k][c];
            }
            planarTexMat3x4[r][c] = value;
        }
    }
    GXLoadTexMtxImm(planarTexMat3x4, GX_TEXMTX3, GX_MTX3x4);
    return GX_TEXMTX3;
}
