// State calls of the graphics library: each records what it is given (and moves the FIFO on by the
// size of the command the console would write), so that every setting can be read back.
#include "sdk/gx/gx.h"
#include "sdk/gx/gx_internal.h"

namespace sdk::gx {

// The one copy of every graphics setting. The setters below write it directly, and state() hands
// it out read-only. setDefaultState clears it with memset, so it must stay plain data for which
// all-zero bytes are valid.
State gState;
bool gRasterizing = false;
Counters gCounters;
// Row-major, one word a pixel at y * kEfbWidth + x. efbColor unpacks red from the lowest byte,
// then green, blue and alpha, so whatever writes here must pack in that order.
u32 gEfbColor[kEfbHeight * kEfbWidth];
u32 gEfbDepth[kEfbHeight * kEfbWidth];

namespace {

// One register write of the blitting processor, the command processor or the transform unit.
constexpr u32 kRegisterCommand = 5;

// Puts the ones on a diagonal that starts at row first, not at row 0: with first 8 and count 4,
// row 8 becomes 1 0 0 0 and row 11 becomes 0 0 0 1. The caller must keep first + count within the
// array.
void setIdentityRows(f32 (*rows)[4], int first, int count)
{
    for (int r = 0; r < count; ++r) {
        for (int c = 0; c < 4; ++c) {
            rows[first + r][c] = r == c ? 1.0f : 0.0f;
        }
    }
}

// Every attribute first gets a one-component-type f32 layout with no fraction bits; the normal and
// the two colours are then overwritten, so the loop has to come first.
void setDefaultVertexState()
{
    for (int format = 0; format < GX_MAX_VTXFMT; ++format) {
        for (int attr = 0; attr < GX_VA_MAX_ATTR; ++attr) {
            gState.vtxAttrFmt[format][attr] = {1, GX_F32, 0};
        }
        gState.vtxAttrFmt[format][GX_VA_NRM] = {GX_NRM_XYZ, GX_F32, 0};
        gState.vtxAttrFmt[format][GX_VA_CLR0] = {GX_CLR_RGBA, GX_RGBA8, 0};
        gState.vtxAttrFmt[format][GX_VA_CLR1] = {GX_CLR_RGBA, GX_RGBA8, 0};
    }
    gState.lineWidth = 6;
    gState.pointSize = 6;
}

void setDefaultTransformState()
{
    for (int row = 0; row < 64; row += 4) {
        setIdentityRows(gState.posMatrices, row, 4);
        setIdentityRows(gState.postMatrices, row, 4);
    }
    // Ten 3x3 matrices back to back, at rows 0, 3 and so on up to 27. Rows 30 and 31 belong to
    // none of them and keep the zeros of the memset.
    for (int row = 0; row < 30; row += 3) {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                gState.nrmMatrices[row + r][c] = r == c ? 1.0f : 0.0f;
            }
        }
    }
    gState.currentMatrix = GX_PNMTX0;
    gState.projectionType = GX_ORTHOGRAPHIC;
    // Same six-value layout as GXSetProjection stores for an orthographic matrix: x scale and
    // offset, y scale and offset, then the two depth terms. These values leave x and y unchanged
    // and negate z.
    const f32 projection[6] = {1.0f, 0.0f, 1.0f, 0.0f, -1.0f, 0.0f};
    memcpy(gState.projection, projection, sizeof projection);
    gState.viewport = {0.0f, 0.0f, 640.0f, 480.0f, 0.0f, 1.0f};
    gState.scissor = {0, 0, 640, 480};
    gState.clipMode = GX_CLIP_ENABLE;
    gState.cullMode = GX_CULL_BACK;
}

// Fills the texture environment partly through the public setters, so it also moves the FIFO on:
// one GXSetTevOrder and the four commands inside GXSetTevOp make 25 bytes a stage.
void setDefaultTextureState()
{
    gState.numChans = 0;
    for (ChannelControl& channel : gState.channels) {
        channel = {false, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE};
    }
    gState.ambientColor[0] = gState.ambientColor[1] = {0, 0, 0, 0};
    gState.materialColor[0] = gState.materialColor[1] = {255, 255, 255, 255};
    gState.numTexGens = 1;
    for (int i = 0; i < GX_MAX_TEXCOORD; ++i) {
        gState.texGens[i] = {GX_TG_MTX2x4, static_cast<u8>(GX_TG_TEX0 + i), GX_IDENTITY, false, GX_PTIDENTITY};
    }
    gState.numTevStages = 1;
    for (int stage = 0; stage < GX_MAX_TEVSTAGE; ++stage) {
        const GXTevStageID id = static_cast<GXTevStageID>(stage);
        // Coordinates and maps wrap after eight, so stage 9 gets coordinate 1 and map 1. All
        // stages are prepared, though only the first is switched on above.
        GXSetTevOrder(id, static_cast<GXTexCoordID>(stage & 7), stage & 7, GX_COLOR0A0);
        GXSetTevOp(id, GX_PASSCLR);
        gState.tev[stage].kColorSel = GX_TEV_KCSEL_1;
        gState.tev[stage].kAlphaSel = GX_TEV_KASEL_1;
        gState.tev[stage].direct = true;
    }
    for (GXColorS10& reg : gState.tevRegisters) {
        reg = {0, 0, 0, 255};
    }
    for (GXColor& k : gState.kColors) {
        k = {255, 255, 255, 255};
    }
    // Each row names the source channel for red, green, blue and alpha. Table 0 changes nothing;
    // tables 1 to 3 spread red, green or blue over all three colour channels and keep alpha.
    const u8 swaps[4][4] = {{0, 1, 2, 3}, {0, 0, 0, 3}, {1, 1, 1, 3}, {2, 2, 2, 3}};
    memcpy(gState.swapTables, swaps, sizeof swaps);
}

// By default the alpha test passes everything (two GX_ALWAYS joined by AND), nearer or equal depth
// wins, and colour is blended by source alpha. The clear depth is the largest 24-bit value, so the
// first pixel drawn after a clear passes GX_LEQUAL.
void setDefaultPixelState()
{
    gState.alphaComp0 = GX_ALWAYS;
    gState.alphaOp = GX_AOP_AND;
    gState.alphaComp1 = GX_ALWAYS;
    gState.zCompareBeforeTexturing = true;
    gState.zEnable = true;
    gState.zFunction = GX_LEQUAL;
    gState.zUpdate = true;
    gState.blendMode = GX_BM_BLEND;
    gState.blendSource = GX_BL_SRCALPHA;
    gState.blendDestination = GX_BL_INVSRCALPHA;
    gState.logicOp = GX_LO_CLEAR;
    gState.colorUpdate = true;
    gState.alphaUpdate = true;
    gState.fogType = GX_FOG_NONE;
    gState.dither = true;
    gState.pixelFormat = GX_PF_RGB8_Z24;
    gState.depthFormat = GX_ZC_LINEAR;
    gState.dispCopySource = {0, 0, 640, 480};
    gState.dispCopyWidth = 640;
    gState.dispCopyHeight = 480;
    gState.dispCopyYScale = 1.0f;
    gState.copyClearColor = {0, 0, 0, 255};
    gState.copyClearDepth = 0xFFFFFF;
}

}  // namespace

// The memset must come first: the helpers set only what differs from zero or is worth naming, and
// the rest (lights, scissor offset, viewport jitter, copy filter tables) relies on the zeros.
// Decoded textures are invalidated last, once the whole state has been replaced.
void setDefaultState()
{
    memset(&gState, 0, sizeof gState);
    setDefaultVertexState();
    setDefaultTransformState();
    setDefaultTextureState();
    setDefaultPixelState();
    invalidateDecodedTextures();
}

const State& state()
{
    return gState;
}

// Outstanding draws are finished before the flag changes, so that a draw issued under the old
// setting is not completed under the new one.
void setRasterizing(bool rasterizing)
{
    finishDraws();
    gRasterizing = rasterizing;
}

bool isRasterizing()
{
    return gRasterizing;
}

// The order matters. Draws are finished while their state still exists, and the counters are
// cleared after the default setters have run. The FIFO is reset before those setters, so it
// already holds their commands when this returns. The frame buffer ends as opaque black at the
// farthest depth.
void reset()
{
    finishDraws();
    resetFifo();
    setDefaultState();
    memset(&gCounters, 0, sizeof gCounters);
    fillEfb({0, 0, 0, 255}, 0xFFFFFF);
}

// Reads one pixel after finishing outstanding draws, so the result includes everything issued so
// far. A position outside the buffer gives transparent black and returns before any draw is
// finished.
Pixel efbColor(int x, int y)
{
    if (x < 0 || y < 0 || x >= kEfbWidth || y >= kEfbHeight) {
        return {0, 0, 0, 0};
    }
    finishDraws();
    const u32 c = gEfbColor[y * kEfbWidth + x];
    return {static_cast<u8>(c), static_cast<u8>(c >> 8), static_cast<u8>(c >> 16), static_cast<u8>(c >> 24)};
}

// Works like efbColor. Outside the buffer it returns 0, which is also a valid depth, so a caller
// that needs to tell the two apart must check the position itself.
u32 efbDepth(int x, int y)
{
    if (x < 0 || y < 0 || x >= kEfbWidth || y >= kEfbHeight) {
        return 0;
    }
    finishDraws();
    return gEfbDepth[y * kEfbWidth + x];
}

// Finishes outstanding draws first; otherwise a late one could land on top of the fill. Depth is
// cut to 24 bits, so 0x1000000 is stored as 0.
void fillEfb(Pixel color, u32 depth)
{
    finishDraws();
    const u32 packed = packColor(color.r, color.g, color.b, color.a);
    for (int i = 0; i < kEfbWidth * kEfbHeight; ++i) {
        gEfbColor[i] = packed;
        gEfbDepth[i] = depth & 0xFFFFFF;
    }
}

// The reference is to the live counters, not a snapshot: copy the values before issuing more work
// if two moments are to be compared.
const Counters& counters()
{
    finishDraws();
    return gCounters;
}

}  // namespace sdk::gx

using namespace sdk::gx;

// Transform, viewport and clipping.

void GXSetProjection(const Mtx44 matrix, GXProjectionType type)
{
    fifoAdvance(8 * 4);
    gState.projectionType = static_cast<u8>(type);
    // Only six matrix elements are kept, since the rest are implied by the type. Slots 0, 2, 4 and
    // 5 are common to both types. Slots 1 and 3 take the fourth column for an orthographic matrix,
    // where x and y are offset by a constant, and the third column for a perspective one, where
    // the offset grows with z.
    gState.projection[0] = matrix[0][0];
    gState.projection[2] = matrix[1][1];
    gState.projection[4] = matrix[2][2];
    gState.projection[5] = matrix[2][3];
    if (type == GX_ORTHOGRAPHIC) {
        gState.projection[1] = matrix[0][3];
        gState.projection[3] = matrix[1][3];
    } else {
        gState.projection[1] = matrix[0][2];
        gState.projection[3] = matrix[1][2];
    }
}

// Takes seven floats, the type and then the six stored values, as GXGetProjectionv writes them, so
// a projection can be saved and put back. Any non-zero first value counts as orthographic.
void GXSetProjectionv(const f32* values)
{
    fifoAdvance(8 * 4);
    gState.projectionType = values[0] == 0.0f ? GX_PERSPECTIVE : GX_ORTHOGRAPHIC;
    memcpy(gState.projection, values + 1, sizeof gState.projection);
}

void GXGetProjectionv(f32* values)
{
    values[0] = static_cast<f32>(gState.projectionType);
    memcpy(values + 1, gState.projection, sizeof gState.projection);
}

// The id is a row number, not a matrix number: a matrix fills rows id to id + 2, so 61 is the last
// that fits in the 64 rows, and 62 is ignored. As in the other range-checked setters here, the
// FIFO has moved on even when the load is dropped.
void GXLoadPosMtxImm(const Mtx matrix, u32 id)
{
    fifoAdvance(5 + 12 * 4);
    if (id + 3 > 64) {
        return;
    }
    memcpy(gState.posMatrices[id], matrix, 12 * sizeof(f32));
}

// Keeps the left 3x3 part of the 3x4 matrix and drops its translation column, which has no meaning
// for a direction. The memory has 32 rows, so 29 is the last id that fits.
void GXLoadNrmMtxImm(const Mtx matrix, u32 id)
{
    fifoAdvance(5 + 9 * 4);
    if (id + 3 > 32) {
        return;
    }
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            gState.nrmMatrices[id + r][c] = matrix[r][c];
        }
    }
}

void GXLoadTexMtxImm(const Mtx matrix, u32 id, GXTexMtxType type)
{
    const u32 rows = type == GX_MTX2x4 ? 2 : 3;
    fifoAdvance(5 + rows * 16);
    // Ids from GX_PTTEXMTX0 up address the separate post-transform memory, counted from that base;
    // lower ids share the rows that GXLoadPosMtxImm writes, so a texture matrix and a position
    // matrix loaded to the same rows overwrite each other.
    f32 (*memory)[4] = id >= GX_PTTEXMTX0 ? gState.postMatrices : gState.posMatrices;
    const u32 first = id >= GX_PTTEXMTX0 ? id - GX_PTTEXMTX0 : id;
    if (first + rows > 64) {
        return;
    }
    memcpy(memory[first], matrix, rows * 4 * sizeof(f32));
    if (rows == 2) {
        // A 2x4 matrix leaves the third row as a plain pass-through of q.
        const f32 third[4] = {0.0f, 0.0f, 1.0f, 0.0f};
        // A 2x4 matrix may sit in the last two rows: first 62 passes the check above because 62 +
        // 2 is 64, but there is no row 64 to fill in.
        if (first + 3 <= 64) {
            memcpy(memory[first + 2], third, sizeof third);
        }
    }
}

void GXSetCurrentMtx(u32 id)
{
    fifoAdvance(kRegisterCommand);
    gState.currentMatrix = id;
}

// A plain viewport turns jitter off, so going back from field rendering needs no extra call. The
// field number stays as it was.
void GXSetViewport(f32 left, f32 top, f32 width, f32 height, f32 nearZ, f32 farZ)
{
    fifoAdvance(5 + 6 * 4);
    gState.viewport = {left, top, width, height, nearZ, farZ};
    gState.viewportJitter = false;
}

void GXSetViewportJitter(f32 left, f32 top, f32 width, f32 height, f32 nearZ, f32 farZ, u32 field)
{
    // Has to run before the jitter flag is set, because GXSetViewport clears it.
    GXSetViewport(left, top, width, height, nearZ, farZ);
    gState.viewportJitter = true;
    gState.viewportField = field;
}

void GXSetScissor(u32 left, u32 top, u32 width, u32 height)
{
    fifoAdvance(2 * kRegisterCommand);
    gState.scissor = {left, top, width, height};
}

void GXGetScissor(u32* left, u32* top, u32* width, u32* height)
{
    *left = gState.scissor.left;
    *top = gState.scissor.top;
    *width = gState.scissor.width;
    *height = gState.scissor.height;
}

void GXSetScissorBoxOffset(s32 xOffset, s32 yOffset)
{
    fifoAdvance(kRegisterCommand);
    gState.scissorOffsetX = xOffset;
    gState.scissorOffsetY = yOffset;
}

void GXSetClipMode(GXClipMode mode)
{
    fifoAdvance(kRegisterCommand);
    gState.clipMode = static_cast<u8>(mode);
}

void GXSetCullMode(GXCullMode mode)
{
    fifoAdvance(kRegisterCommand);
    gState.cullMode = static_cast<u8>(mode);
}

void GXGetCullMode(GXCullMode* mode)
{
    *mode = static_cast<GXCullMode>(gState.cullMode);
}

// Lighting channels and lights.

void GXSetNumChans(u8 count)
{
    fifoAdvance(kRegisterCommand);
    gState.numChans = count > 2 ? 2 : count;
}

// A combined channel writes the same control to its colour and its alpha entry; a single one
// leaves its partner alone. Only the low eight bits of the light mask are kept, one for each light
// slot. An unknown channel changes no setting.
void GXSetChanCtrl(GXChannelID channel, GXBool enable, GXColorSrc ambientSource, GXColorSrc materialSource,
                   u32 lightMask, GXDiffuseFn diffuse, GXAttnFn attenuation)
{
    fifoAdvance(kRegisterCommand);
    const ChannelControl control = {enable != 0, static_cast<u8>(ambientSource), static_cast<u8>(materialSource),
                                    lightMask & 0xFF, static_cast<u8>(diffuse), static_cast<u8>(attenuation)};
    switch (channel) {
    case GX_COLOR0:
    case GX_COLOR1:
    case GX_ALPHA0:
    case GX_ALPHA1:
        gState.channels[channel] = control;
        break;
    case GX_COLOR0A0:
        gState.channels[GX_COLOR0] = control;
        gState.channels[GX_ALPHA0] = control;
        break;
    case GX_COLOR1A1:
        gState.channels[GX_COLOR1] = control;
        gState.channels[GX_ALPHA1] = control;
        break;
    default:
        break;
    }
}

namespace {

// Shared by the ambient and material setters; colors points to two entries. A colour channel
// leaves the stored alpha alone and an alpha channel leaves red, green and blue, so the two halves
// can be set in either order. Subtracting the first id of a group gives the entry: GX_ALPHA1
// becomes 1.
void setChannelColor(GXColor* colors, GXChannelID channel, GXColor color)
{
    fifoAdvance(kRegisterCommand);
    switch (channel) {
    case GX_COLOR0:
    case GX_COLOR1:
        colors[channel].r = color.r;
        colors[channel].g = color.g;
        colors[channel].b = color.b;
        break;
    case GX_ALPHA0:
    case GX_ALPHA1:
        colors[channel - GX_ALPHA0].a = color.a;
        break;
    case GX_COLOR0A0:
    case GX_COLOR1A1:
        colors[channel - GX_COLOR0A0] = color;
        break;
    default:
        break;
    }
}

}  // namespace

void GXSetChanAmbColor(GXChannelID channel, GXColor color)
{
    setChannelColor(gState.ambientColor, channel, color);
}

void GXSetChanMatColor(GXChannelID channel, GXColor color)
{
    setChannelColor(gState.materialColor, channel, color);
}

// A light id is a single bit, so id 4 matches at i = 2 and fills slot 2. Zero or several bits
// together match no slot and are ignored. The object is copied, so later changes to it take effect
// only when it is loaded again.
void GXLoadLightObjImm(const GXLightObj* light, GXLightID id)
{
    fifoAdvance(5 + 16 * 4);
    for (int i = 0; i < 8; ++i) {
        if (id == (1u << i)) {
            gState.lights[i] = *light;
            return;
        }
    }
}

// Texture coordinate generation.

void GXSetNumTexGens(u8 count)
{
    fifoAdvance(kRegisterCommand);
    // Capped so that a loop over the active generators stays inside texGens. GXSetNumTevStages
    // does the same for the stage array.
    gState.numTexGens = count > static_cast<u8>(GX_MAX_TEXCOORD) ? static_cast<u8>(GX_MAX_TEXCOORD) : count;
}

void GXSetTexCoordGen2(GXTexCoordID coord, GXTexGenType type, GXTexGenSrc source, u32 matrix, GXBool normalize,
                       u32 postMatrix)
{
    fifoAdvance(2 * kRegisterCommand);
    if (coord >= GX_MAX_TEXCOORD) {
        return;
    }
    gState.texGens[coord] = {static_cast<u8>(type), static_cast<u8>(source), matrix, normalize != 0, postMatrix};
}

// The texture environment.

void GXSetNumTevStages(u8 count)
{
    fifoAdvance(kRegisterCommand);
    gState.numTevStages = count > static_cast<u8>(GX_MAX_TEVSTAGE) ? static_cast<u8>(GX_MAX_TEVSTAGE) : count;
}

// The map is kept in 16 bits, unlike the coordinate and channel, so a map value above 255 survives
// with its upper bits.
void GXSetTevOrder(GXTevStageID stage, GXTexCoordID coord, u32 map, GXChannelID channel)
{
    fifoAdvance(kRegisterCommand);
    if (stage >= GX_MAX_TEVSTAGE) {
        return;
    }
    TevStage& s = gState.tev[stage];
    s.coord = static_cast<u8>(coord);
    s.map = static_cast<u16>(map);
    s.channel = static_cast<u8>(channel);
}

// The four inputs are stored in the order a, b, c, d. The stage mixes a and b by c and adds d: d +
// a * (1 - c) + b * c, before bias and scale. GXSetTevAlphaIn keeps the same order.
void GXSetTevColorIn(GXTevStageID stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d)
{
    fifoAdvance(kRegisterCommand);
    if (stage >= GX_MAX_TEVSTAGE) {
        return;
    }
    u8* in = gState.tev[stage].colorIn;
    in[0] = static_cast<u8>(a);
    in[1] = static_cast<u8>(b);
    in[2] = static_cast<u8>(c);
    in[3] = static_cast<u8>(d);
}

void GXSetTevAlphaIn(GXTevStageID stage, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c, GXTevAlphaArg d)
{
    fifoAdvance(kRegisterCommand);
    if (stage >= GX_MAX_TEVSTAGE) {
        return;
    }
    u8* in = gState.tev[stage].alphaIn;
    in[0] = static_cast<u8>(a);
    in[1] = static_cast<u8>(b);
    in[2] = static_cast<u8>(c);
    in[3] = static_cast<u8>(d);
}

void GXSetTevColorOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp,
                     GXTevRegID output)
{
    fifoAdvance(kRegisterCommand);
    if (stage >= GX_MAX_TEVSTAGE) {
        return;
    }
    TevStage& s = gState.tev[stage];
    s.colorOp = static_cast<u8>(op);
    s.colorBias = static_cast<u8>(bias);
    s.colorScale = static_cast<u8>(scale);
    s.colorClamp = clamp != 0;
    s.colorOut = static_cast<u8>(output);
}

void GXSetTevAlphaOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp,
                     GXTevRegID output)
{
    fifoAdvance(kRegisterCommand);
    if (stage >= GX_MAX_TEVSTAGE) {
        return;
    }
    TevStage& s = gState.tev[stage];
    s.alphaOp = static_cast<u8>(op);
    s.alphaBias = static_cast<u8>(bias);
    s.alphaScale = static_cast<u8>(scale);
    s.alphaClamp = clamp != 0;
    s.alphaOut = static_cast<u8>(output);
}

// Builds a preset from the four setters above; it leaves the stage's order, swap and constant
// selections alone. Stage 0 starts from the rasterized colour and later stages from the previous
// result, which is what lets presets be chained. An unknown mode acts as GX_PASSCLR.
void GXSetTevOp(GXTevStageID stage, GXTevMode mode)
{
    const GXTevColorArg rasterColor = stage == GX_TEVSTAGE0 ? GX_CC_RASC : GX_CC_CPREV;
    const GXTevAlphaArg rasterAlpha = stage == GX_TEVSTAGE0 ? GX_CA_RASA : GX_CA_APREV;
    switch (mode) {
    case GX_MODULATE:
        // With a and d zero only b * c remains, so texture and incoming colour are multiplied.
        GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_TEXC, rasterColor, GX_CC_ZERO);
        GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_TEXA, rasterAlpha, GX_CA_ZERO);
        break;
    case GX_DECAL:
        // The texture's alpha is the mixing factor: at 0.25 the result is three quarters incoming
        // colour and one quarter texture. The incoming alpha passes through unchanged.
        GXSetTevColorIn(stage, rasterColor, GX_CC_TEXC, GX_CC_TEXA, GX_CC_ZERO);
        GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, rasterAlpha);
        break;
    case GX_BLEND:
        // The texture colour is the mixing factor between the incoming colour and one, channel by
        // channel: incoming 0.5 and texture 0.5 give 0.75. Alpha is multiplied as in GX_MODULATE.
        GXSetTevColorIn(stage, rasterColor, GX_CC_ONE, GX_CC_TEXC, GX_CC_ZERO);
        GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_TEXA, rasterAlpha, GX_CA_ZERO);
        break;
    case GX_REPLACE:
        GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
        GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
        break;
    default:
        GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, rasterColor);
        GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, rasterAlpha);
        break;
    }
    GXSetTevColorOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
}

// Widens the 8-bit channels and hands over to the signed setter, which does the range check and
// the FIFO step, so the command is counted once.
void GXSetTevColor(GXTevRegID reg, GXColor color)
{
    GXSetTevColorS10(reg, {color.r, color.g, color.b, color.a});
}

void GXSetTevColorS10(GXTevRegID reg, GXColorS10 color)
{
    fifoAdvance(2 * kRegisterCommand);
    if (reg >= GX_MAX_TEVREG) {
        return;
    }
    gState.tevRegisters[reg] = color;
}

void GXSetTevKColor(GXTevKColorID id, GXColor color)
{
    fifoAdvance(2 * kRegisterCommand);
    if (id >= GX_MAX_KCOLOR) {
        return;
    }
    gState.kColors[id] = color;
}

void GXSetTevKColorSel(GXTevStageID stage, GXTevKColorSel selection)
{
    fifoAdvance(kRegisterCommand);
    if (stage < GX_MAX_TEVSTAGE) {
        gState.tev[stage].kColorSel = static_cast<u8>(selection);
    }
}

void GXSetTevKAlphaSel(GXTevStageID stage, GXTevKAlphaSel selection)
{
    fifoAdvance(kRegisterCommand);
    if (stage < GX_MAX_TEVSTAGE) {
        gState.tev[stage].kAlphaSel = static_cast<u8>(selection);
    }
}

void GXSetTevSwapMode(GXTevStageID stage, GXTevSwapSel rasterSwap, GXTevSwapSel textureSwap)
{
    fifoAdvance(kRegisterCommand);
    if (stage < GX_MAX_TEVSTAGE) {
        // The mask keeps the selection within the four swap tables, since it is later an index.
        gState.tev[stage].rasterSwap = static_cast<u8>(rasterSwap & 3);
        gState.tev[stage].textureSwap = static_cast<u8>(textureSwap & 3);
    }
}

// Each argument names the source channel that supplies that output: red, red, red, alpha turns a
// texture's red into grey and keeps its alpha. The change reaches every stage that selects this
// table.
void GXSetTevSwapModeTable(GXTevSwapSel table, GXTevColorChan red, GXTevColorChan green, GXTevColorChan blue,
                           GXTevColorChan alpha)
{
    fifoAdvance(2 * kRegisterCommand);
    if (table >= GX_MAX_TEVSWAP) {
        return;
    }
    u8* entry = gState.swapTables[table];
    entry[0] = static_cast<u8>(red & 3);
    entry[1] = static_cast<u8>(green & 3);
    entry[2] = static_cast<u8>(blue & 3);
    entry[3] = static_cast<u8>(alpha & 3);
}

void GXSetNumIndStages(u8 count)
{
    fifoAdvance(kRegisterCommand);
    gState.numIndStages = count;
}

void GXSetTevDirect(GXTevStageID stage)
{
    fifoAdvance(kRegisterCommand);
    if (stage < GX_MAX_TEVSTAGE) {
        gState.tev[stage].direct = true;
    }
}

// Pixel processing.

void GXSetAlphaCompare(GXCompare comp0, u8 ref0, GXAlphaOp op, GXCompare comp1, u8 ref1)
{
    fifoAdvance(kRegisterCommand);
    gState.alphaComp0 = static_cast<u8>(comp0);
    gState.alphaRef0 = ref0;
    gState.alphaOp = static_cast<u8>(op);
    gState.alphaComp1 = static_cast<u8>(comp1);
    gState.alphaRef1 = ref1;
}

void GXSetZCompLoc(GXBool beforeTexturing)
{
    fifoAdvance(kRegisterCommand);
    gState.zCompareBeforeTexturing = beforeTexturing != 0;
}

void GXSetZMode(GXBool compareEnable, GXCompare function, GXBool updateEnable)
{
    fifoAdvance(kRegisterCommand);
    gState.zEnable = compareEnable != 0;
    gState.zFunction = static_cast<u8>(function);
    gState.zUpdate = updateEnable != 0;
}

void GXSetBlendMode(GXBlendMode type, GXBlendFactor source, GXBlendFactor destination, GXLogicOp op)
{
    fifoAdvance(kRegisterCommand);
    gState.blendMode = static_cast<u8>(type);
    gState.blendSource = static_cast<u8>(source);
    gState.blendDestination = static_cast<u8>(destination);
    gState.logicOp = static_cast<u8>(op);
}

void GXSetColorUpdate(GXBool update)
{
    fifoAdvance(kRegisterCommand);
    gState.colorUpdate = update != 0;
}

void GXSetAlphaUpdate(GXBool update)
{
    fifoAdvance(kRegisterCommand);
    gState.alphaUpdate = update != 0;
}

void GXSetDstAlpha(GXBool enable, u8 alpha)
{
    fifoAdvance(kRegisterCommand);
    gState.dstAlphaEnable = enable != 0;
    gState.dstAlpha = alpha;
}

// The distances are stored as given; no fog coefficients are worked out here, so a reader of the
// state has to derive them from start, end, near and far.
void GXSetFog(GXFogType type, f32 startZ, f32 endZ, f32 nearZ, f32 farZ, GXColor color)
{
    fifoAdvance(5 * kRegisterCommand);
    gState.fogType = static_cast<u8>(type);
    gState.fogStart = startZ;
    gState.fogEnd = endZ;
    gState.fogNear = nearZ;
    gState.fogFar = farZ;
    gState.fogColor = color;
}

void GXSetDither(GXBool dither)
{
    fifoAdvance(kRegisterCommand);
    gState.dither = dither != 0;
}

void GXSetPixelFmt(GXPixelFmt pixelFormat, GXZFmt16 depthFormat)
{
    fifoAdvance(kRegisterCommand);
    gState.pixelFormat = static_cast<u8>(pixelFormat);
    gState.depthFormat = static_cast<u8>(depthFormat);
}

// Copy settings.

void GXSetDispCopySrc(u16 left, u16 top, u16 width, u16 height)
{
    fifoAdvance(2 * kRegisterCommand);
    gState.dispCopySource = {left, top, width, height};
}

void GXSetDispCopyDst(u16 width, u16 height)
{
    fifoAdvance(kRegisterCommand);
    gState.dispCopyWidth = width;
    gState.dispCopyHeight = height;
}

// Ratio of output lines to rendered lines, such as 528 / 480 = 1.1. A height of zero gives 1 and
// so avoids the division.
f32 GXGetYScaleFactor(u16 efbHeight, u16 xfbHeight)
{
    return efbHeight == 0 ? 1.0f : static_cast<f32>(xfbHeight) / static_cast<f32>(efbHeight);
}

u16 GXGetNumXfbLines(u16 efbHeight, f32 yScale)
{
    if (efbHeight == 0) {
        return 0;
    }
    // Scales the distance from the first line to the last and then counts the first line: 480
    // lines at scale 1 give 479 + 1 = 480. The small addition keeps a product that rounding left
    // just under a whole number from losing a line. Zero lines are handled above because the
    // height minus one would be negative there.
    return static_cast<u16>(static_cast<u32>((efbHeight - 1) * yScale + 0.0001f) + 1);
}

// The returned line count uses the height of the current copy source, so GXSetDispCopySrc must be
// called first. The count is only returned; the destination height remains whatever
// GXSetDispCopyDst set.
u32 GXSetDispCopyYScale(f32 yScale)
{
    fifoAdvance(kRegisterCommand);
    gState.dispCopyYScale = yScale;
    return GXGetNumXfbLines(static_cast<u16>(gState.dispCopySource.height), yScale);
}

// A null table keeps the one stored earlier, while both flags are always updated. The sizes come
// from the state's arrays because an array parameter is really a pointer, whose sizeof would be
// wrong.
void GXSetCopyFilter(GXBool antiAlias, const u8 samplePattern[12][2], GXBool verticalFilter, const u8 filter[7])
{
    fifoAdvance(6 * kRegisterCommand);
    gState.copyAntiAlias = antiAlias != 0;
    if (samplePattern != nullptr) {
        memcpy(gState.samplePattern, samplePattern, sizeof gState.samplePattern);
    }
    gState.copyVerticalFilter = verticalFilter != 0;
    if (filter != nullptr) {
        memcpy(gState.verticalFilter, filter, sizeof gState.verticalFilter);
    }
}

void GXSetDispCopyGamma(GXGamma gamma)
{
    fifoAdvance(kRegisterCommand);
    gState.copyGamma = static_cast<u8>(gamma);
}

void GXSetCopyClear(GXColor color, u32 depth)
{
    fifoAdvance(3 * kRegisterCommand);
    gState.copyClearColor = color;
    gState.copyClearDepth = depth & 0xFFFFFF;
}

void GXSetTexCopySrc(u16 left, u16 top, u16 width, u16 height)
{
    fifoAdvance(2 * kRegisterCommand);
    gState.texCopySource = {left, top, width, height};
}

void GXSetTexCopyDst(u16 width, u16 height, u32 format, GXBool mipmap)
{
    fifoAdvance(2 * kRegisterCommand);
    gState.texCopyWidth = width;
    gState.texCopyHeight = height;
    gState.texCopyFormat = format;
    gState.texCopyMipmap = mipmap != 0;
}

// Render modes: interlaced modes render a whole frame and show it as two fields; progressive ones
// show it once. The PAL mode has 528 lines of 574.

namespace {

// In these mode values the progressive variant is the interlaced one of the same standard plus 2.
constexpr u32 kTvNtscInterlaced = 0;
constexpr u32 kTvNtscProgressive = 2;
constexpr u32 kTvPalInterlaced = 4;
constexpr u32 kTvMpalInterlaced = 8;
constexpr u32 kTvMpalProgressive = 10;
constexpr u32 kTvEurgb60Interlaced = 20;
constexpr u32 kTvEurgb60Progressive = 22;
constexpr u32 kXfbSingleField = 0;
constexpr u32 kXfbDoubleField = 1;

// Macros, because a braced list cannot be passed around as a constant inside an aggregate
// initializer. Both filters add up to 64, so switching between them does not change brightness;
// GX_FILTER_SHARP gives no weight to the two outer entries on either side, while GX_FILTER_FIELDS
// spreads it to soften flicker between fields.
#define GX_SAMPLES_CENTRED {{6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}}
#define GX_FILTER_FIELDS {8, 8, 10, 12, 10, 8, 8}
#define GX_FILTER_SHARP {0, 0, 21, 22, 21, 0, 0}

}  // namespace

// The initializers are positional, so their order must follow the members of GXRenderModeObj. The
// x origin of 40 centres 640 pixels in a 720-pixel line.
GXRenderModeObj GXNtsc480IntDf = {kTvNtscInterlaced, 640, 480, 480, 40, 0, 640, 480, kXfbDoubleField, 0, 0,
                                  GX_SAMPLES_CENTRED, GX_FILTER_FIELDS};
GXRenderModeObj GXNtsc480Prog = {kTvNtscProgressive, 640, 480, 480, 40, 0, 640, 480, kXfbSingleField, 0, 0,
                                 GX_SAMPLES_CENTRED, GX_FILTER_SHARP};
// The y origin centres the picture: 574 - 528 leaves 46 lines, 23 of them above.
GXRenderModeObj GXPal528IntDf = {kTvPalInterlaced, 640, 528, 528, 40, 23, 640, 528, kXfbDoubleField, 0, 0,
                                 GX_SAMPLES_CENTRED, GX_FILTER_FIELDS};
GXRenderModeObj GXEurgb60Hz480IntDf = {kTvEurgb60Interlaced, 640, 480, 480, 40, 0, 640, 480, kXfbDoubleField, 0, 0,
                                       GX_SAMPLES_CENTRED, GX_FILTER_FIELDS};
// Progressive like GXNtsc480Prog, but with the softer field filter.
GXRenderModeObj GXEurgb60Hz480ProgSoft = {kTvEurgb60Progressive, 640, 480, 480, 40, 0, 640, 480, kXfbSingleField,
                                          0, 0, GX_SAMPLES_CENTRED, GX_FILTER_FIELDS};
GXRenderModeObj GXMpal480IntDf = {kTvMpalInterlaced, 640, 480, 480, 40, 0, 640, 480, kXfbDoubleField, 0, 0,
                                  GX_SAMPLES_CENTRED, GX_FILTER_FIELDS};
GXRenderModeObj GXMpal480ProgSoft = {kTvMpalProgressive, 640, 480, 480, 40, 0, 640, 480, kXfbSingleField, 0, 0,
                                     GX_SAMPLES_CENTRED, GX_FILTER_FIELDS};

// Trims a margin from each side: a horizontal margin of 16 turns width 640 into 608 and moves the
// x origin from 40 to 56. Margins must stay below half the picture, as the results are cut to 16
// unsigned bits. Input and output may be the same object, since no field is read again after it
// has been changed.
void GXAdjustForOverscan(const GXRenderModeObj* in, GXRenderModeObj* out, u16 horizontal, u16 vertical)
{
    *out = *in;
    const u16 fieldLines = in->xFBmode == kXfbDoubleField ? vertical * 2 : vertical;
    out->fbWidth = static_cast<u16>(in->fbWidth - 2 * horizontal);
    out->efbHeight = static_cast<u16>(in->efbHeight - 2 * fieldLines);
    out->xfbHeight = static_cast<u16>(in->xfbHeight - 2 * fieldLines);
    out->viXOrigin = static_cast<u16>(in->viXOrigin + horizontal);
    out->viYOrigin = static_cast<u16>(in->viYOrigin + vertical);
    out->viWidth = static_cast<u16>(in->viWidth - 2 * horizontal);
    out->viHeight = static_cast<u16>(in->viHeight - 2 * fieldLines);
}
