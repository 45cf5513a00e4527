// The rasteriser: clipping in clip space, culling, triangle set-up with exact fixed-point edges (top-left
// fill rule, pixel centres at +0.5), perspective-correct attributes, the texture environment and the
// pixel operations (alpha compare, depth, fog, blending, update masks).
//
// Winding: a triangle whose vertices run clockwise as seen on the screen (y growing downwards) faces
// the viewer. GX_CULL_BACK removes the others.
#include "sdk/gx/gx.h"
#include "sdk/gx/gx_host.h"
#include "sdk/gx/gx_span.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <pthread.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sdk::gx {

namespace {

constexpr f32 kSubPixel = static_cast<f32>(1 << kSubPixelBits);
// Clip space is kept within a guard band so that screen coordinates stay small.
constexpr f32 kGuardBand = 8.0f;
constexpr int kMaxClipVertices = 12;

// Where a combiner input comes from in the per-pixel bank of values: the four registers, the
// texture, the rasterised colour, the constant, then zero, one and a half.
enum {
    kBankTexture = 4,
    kBankRaster = 5,
    kBankKonst = 6,
    kBankZero = 7,
    kBankOne = 8,
    kBankHalf = 9,
    kBankSize = 10,
};

struct ArgRef {
    u8 bank;
    bool alpha;
};

struct StageSetup {
    const DecodedTexture* texture;
    int coord;
    int channel;
    u8 rasterSwap[4];
    u8 textureSwap[4];
    int konst[4];
    ArgRef colorArgs[4];
    ArgRef alphaArgs[4];
    bool simpleColor;
    bool simpleAlpha;
    const TevStage* stage;
};

struct Setup {
    int minX;
    int minY;
    int maxX;
    int maxY;
    bool channel[2];
    u8 texCoordMask;
    bool projective[GX_MAX_TEXCOORD];
    int numStages;
    StageSetup stages[GX_MAX_TEVSTAGE];
    bool earlyDepth;
    bool alphaHasAlpha;
    // Resolved once per draw: the combiner's starting values and the alpha compare of every alpha.
    int bank[kBankSize][4];
    bool alphaPasses[256];
    // The alphas that pass, as the specialised spans take them.
    bool alphaAlwaysPasses;
    bool alphaRange;
    int alphaLow;
    int alphaHigh;
    SpanFunction span;
    FastDraw fast;
};

Setup sSetup;
bool sSpecialisedSpans = true;
SpanInstructions sSpanInstructions = SpanInstructions::kAvx512;

struct ScreenVertex {
    s64 x;
    s64 y;
    f32 fx;
    f32 fy;
    f32 depth;
    f32 iw;
    f32 color[2][4];
    f32 tex[GX_MAX_TEXCOORD][3];
};

int clampInt(int value, int low, int high)
{
    return value < low ? low : (value > high ? high : value);
}

int channelOf(u8 channel)
{
    switch (channel) {
    case GX_COLOR0:
    case GX_ALPHA0:
    case GX_COLOR0A0:
        return 0;
    case GX_COLOR1:
    case GX_ALPHA1:
    case GX_COLOR1A1:
        return 1;
    default:
        return -1;
    }
}

void konstColor(u8 selection, int* out)
{
    static const int kFractions[8] = {255, 223, 191, 159, 128, 96, 64, 32};
    if (selection < 8) {
        out[0] = out[1] = out[2] = kFractions[selection];
        return;
    }
    if (selection >= GX_TEV_KCSEL_K0 && selection <= GX_TEV_KCSEL_K3) {
        const GXColor& k = gState.kColors[selection - GX_TEV_KCSEL_K0];
        out[0] = k.r;
        out[1] = k.g;
        out[2] = k.b;
        return;
    }
    const GXColor& k = gState.kColors[selection & 3];
    const u8 components[4] = {k.r, k.g, k.b, k.a};
    out[0] = out[1] = out[2] = selection >= 0x10 ? components[(selection - 0x10) >> 2] : 0;
}

int konstAlpha(u8 selection)
{
    static const int kFractions[8] = {255, 223, 191, 159, 128, 96, 64, 32};
    if (selection < 8) {
        return kFractions[selection];
    }
    if (selection < 0x10) {
        return 0;
    }
    const GXColor& k = gState.kColors[selection & 3];
    const u8 components[4] = {k.r, k.g, k.b, k.a};
    return components[(selection - 0x10) >> 2];
}

bool argNeedsTexture(const TevStage& s)
{
    for (int i = 0; i < 4; ++i) {
        if (s.colorIn[i] == GX_CC_TEXC || s.colorIn[i] == GX_CC_TEXA || s.alphaIn[i] == GX_CA_TEXA) {
            return true;
        }
    }
    return false;
}

bool argNeedsRaster(const TevStage& s)
{
    for (int i = 0; i < 4; ++i) {
        if (s.colorIn[i] == GX_CC_RASC || s.colorIn[i] == GX_CC_RASA || s.alphaIn[i] == GX_CA_RASA) {
            return true;
        }
    }
    return false;
}

ArgRef colorArgRef(u8 arg)
{
    switch (arg) {
    case GX_CC_CPREV:
    case GX_CC_APREV:
    case GX_CC_C0:
    case GX_CC_A0:
    case GX_CC_C1:
    case GX_CC_A1:
    case GX_CC_C2:
    case GX_CC_A2:
        return {static_cast<u8>(arg / 2), (arg & 1) != 0};
    case GX_CC_TEXC:
        return {kBankTexture, false};
    case GX_CC_TEXA:
        return {kBankTexture, true};
    case GX_CC_RASC:
        return {kBankRaster, false};
    case GX_CC_RASA:
        return {kBankRaster, true};
    case GX_CC_ONE:
        return {kBankOne, false};
    case GX_CC_HALF:
        return {kBankHalf, false};
    case GX_CC_KONST:
        return {kBankKonst, false};
    default:
        return {kBankZero, false};
    }
}

ArgRef alphaArgRef(u8 arg)
{
    switch (arg) {
    case GX_CA_APREV:
    case GX_CA_A0:
    case GX_CA_A1:
    case GX_CA_A2:
        return {arg, true};
    case GX_CA_TEXA:
        return {kBankTexture, true};
    case GX_CA_RASA:
        return {kBankRaster, true};
    case GX_CA_KONST:
        return {kBankKonst, true};
    default:
        return {kBankZero, true};
    }
}

void computeRect()
{
    const Rect& s = gState.scissor;
    int minX = static_cast<int>(s.left);
    int minY = static_cast<int>(s.top);
    int maxX = static_cast<int>(s.left + s.width);
    int maxY = static_cast<int>(s.top + s.height);
    if (gState.clipMode == GX_CLIP_ENABLE) {
        const Viewport& v = gState.viewport;
        minX = std::max(minX, static_cast<int>(std::ceil(v.left - 0.5f)));
        minY = std::max(minY, static_cast<int>(std::ceil(v.top - 0.5f)));
        maxX = std::min(maxX, static_cast<int>(std::ceil(v.left + v.width - 0.5f)));
        maxY = std::min(maxY, static_cast<int>(std::ceil(v.top + v.height - 0.5f)));
    }
    sSetup.minX = clampInt(minX, 0, kEfbWidth);
    sSetup.minY = clampInt(minY, 0, kEfbHeight);
    sSetup.maxX = clampInt(maxX, 0, kEfbWidth);
    sSetup.maxY = clampInt(maxY, 0, kEfbHeight);
}

void computeStages()
{
    sSetup.channel[0] = sSetup.channel[1] = false;
    sSetup.texCoordMask = 0;
    sSetup.numStages = gState.numTevStages == 0 ? 1 : gState.numTevStages;
    for (int i = 0; i < sSetup.numStages; ++i) {
        const TevStage& s = gState.tev[i];
        StageSetup& out = sSetup.stages[i];
        out.stage = &s;
        out.texture = nullptr;
        out.coord = -1;
        const bool mapped = s.map < GX_MAX_TEXMAP && s.coord < GX_MAX_TEXCOORD;
        if (mapped && argNeedsTexture(s)) {
            out.texture = textureForMap(s.map);
            if (out.texture != nullptr && s.coord < gState.numTexGens) {
                out.coord = s.coord;
                sSetup.texCoordMask |= static_cast<u8>(1u << s.coord);
            } else {
                out.texture = nullptr;
            }
        }
        out.channel = argNeedsRaster(s) ? channelOf(s.channel) : -1;
        if (out.channel >= 0) {
            sSetup.channel[out.channel] = true;
        }
        memcpy(out.rasterSwap, gState.swapTables[s.rasterSwap], 4);
        memcpy(out.textureSwap, gState.swapTables[s.textureSwap], 4);
        konstColor(s.kColorSel, out.konst);
        out.konst[3] = konstAlpha(s.kAlphaSel);
        for (int arg = 0; arg < 4; ++arg) {
            out.colorArgs[arg] = colorArgRef(s.colorIn[arg]);
            out.alphaArgs[arg] = alphaArgRef(s.alphaIn[arg]);
        }
        out.simpleColor = s.colorOp == GX_TEV_ADD && s.colorBias == GX_TB_ZERO && s.colorScale == GX_CS_SCALE_1 &&
                          s.colorClamp;
        out.simpleAlpha = s.alphaOp == GX_TEV_ADD && s.alphaBias == GX_TB_ZERO && s.alphaScale == GX_CS_SCALE_1 &&
                          s.alphaClamp;
    }
    // Bump coordinates read the coordinate they shift.
    for (int t = 0; t < gState.numTexGens; ++t) {
        const TexGen& gen = gState.texGens[t];
        sSetup.projective[t] = gen.type == GX_TG_MTX3x4;
        if ((sSetup.texCoordMask & (1u << t)) != 0 && gen.type >= GX_TG_BUMP0 && gen.type <= GX_TG_BUMP7 &&
            gen.source >= GX_TG_TEXCOORD0 && gen.source <= GX_TG_TEXCOORD6) {
            sSetup.texCoordMask |= static_cast<u8>(1u << (gen.source - GX_TG_TEXCOORD0));
        }
        if ((sSetup.texCoordMask & (1u << t)) != 0 && gen.type == GX_TG_SRTG) {
            sSetup.channel[gen.source == GX_TG_COLOR1 ? 1 : 0] = true;
        }
    }
}

bool compare(u8 function, u32 a, u32 b)
{
    switch (function) {
    case GX_NEVER:
        return false;
    case GX_LESS:
        return a < b;
    case GX_EQUAL:
        return a == b;
    case GX_LEQUAL:
        return a <= b;
    case GX_GREATER:
        return a > b;
    case GX_NEQUAL:
        return a != b;
    case GX_GEQUAL:
        return a >= b;
    default:
        return true;
    }
}

bool alphaPasses(int alpha)
{
    const bool p0 = compare(gState.alphaComp0, static_cast<u32>(alpha), gState.alphaRef0);
    const bool p1 = compare(gState.alphaComp1, static_cast<u32>(alpha), gState.alphaRef1);
    switch (gState.alphaOp) {
    case GX_AOP_AND:
        return p0 && p1;
    case GX_AOP_OR:
        return p0 || p1;
    case GX_AOP_XOR:
        return p0 != p1;
    default:
        return p0 == p1;
    }
}

bool alphaTestAlwaysPasses()
{
    return gState.alphaComp0 == GX_ALWAYS && gState.alphaComp1 == GX_ALWAYS &&
           (gState.alphaOp == GX_AOP_AND || gState.alphaOp == GX_AOP_OR);
}

// Texture sampling from a decoded copy.

inline int floorInt(f32 value)
{
    const int truncated = static_cast<int>(value);
    return value < static_cast<f32>(truncated) ? truncated - 1 : truncated;
}

inline int wrap(int coordinate, int size, u8 mode)
{
    if (mode == GX_REPEAT && (size & (size - 1)) == 0) {
        return coordinate & (size - 1);
    }
    if (mode == GX_REPEAT) {
        const int m = coordinate % size;
        return m < 0 ? m + size : m;
    }
    if (mode == GX_MIRROR) {
        const int period = 2 * size;
        int m = coordinate % period;
        m = m < 0 ? m + period : m;
        return m < size ? m : period - 1 - m;
    }
    return coordinate < 0 ? 0 : (coordinate >= size ? size - 1 : coordinate);
}

inline void sample(const DecodedTexture& texture, f32 s, f32 t, int* out)
{
    const f32 u = s * static_cast<f32>(texture.width);
    const f32 v = t * static_cast<f32>(texture.height);
    if (!texture.linear) {
        const int x = wrap(floorInt(u), texture.width, texture.wrapS);
        const int y = wrap(floorInt(v), texture.height, texture.wrapT);
        const u32 c = texture.texels[y * texture.width + x];
        out[0] = c & 0xFF;
        out[1] = (c >> 8) & 0xFF;
        out[2] = (c >> 16) & 0xFF;
        out[3] = c >> 24;
        return;
    }
    const f32 uc = u - 0.5f;
    const f32 vc = v - 0.5f;
    const int ix = floorInt(uc);
    const int iy = floorInt(vc);
    const int wx = static_cast<int>((uc - static_cast<f32>(ix)) * 256.0f);
    const int wy = static_cast<int>((vc - static_cast<f32>(iy)) * 256.0f);
    const int x0 = wrap(ix, texture.width, texture.wrapS);
    const int x1 = wrap(ix + 1, texture.width, texture.wrapS);
    const int y0 = wrap(iy, texture.height, texture.wrapT);
    const int y1 = wrap(iy + 1, texture.height, texture.wrapT);
    const u32 c00 = texture.texels[y0 * texture.width + x0];
    const u32 c10 = texture.texels[y0 * texture.width + x1];
    const u32 c01 = texture.texels[y1 * texture.width + x0];
    const u32 c11 = texture.texels[y1 * texture.width + x1];
    for (int i = 0; i < 4; ++i) {
        const int shift = i * 8;
        const int top = static_cast<int>((c00 >> shift) & 0xFF) * (256 - wx) + static_cast<int>((c10 >> shift) & 0xFF) * wx;
        const int bottom =
            static_cast<int>((c01 >> shift) & 0xFF) * (256 - wx) + static_cast<int>((c11 >> shift) & 0xFF) * wx;
        out[i] = (top * (256 - wy) + bottom * wy + 32768) >> 16;
    }
}

// The texture environment.

struct Fragment {
    int color[2][4];
    f32 s[GX_MAX_TEXCOORD];
    f32 t[GX_MAX_TEXCOORD];
};

int clampByte(int value)
{
    return value < 0 ? 0 : (value > 255 ? 255 : value);
}

int combine(int a, int b, int c, int d, u8 op, u8 bias, u8 scale, bool clamp)
{
    a = clampByte(a);
    b = clampByte(b);
    c = clampByte(c);
    const int weight = c + (c >> 7);
    const int lerp = a * (256 - weight) + b * weight;
    int value = (d << 8) + (op == GX_TEV_SUB ? -lerp : lerp);
    if (bias == GX_TB_ADDHALF) {
        value += 128 << 8;
    } else if (bias == GX_TB_SUBHALF) {
        value -= 128 << 8;
    }
    switch (scale) {
    case GX_CS_SCALE_2:
        value *= 2;
        break;
    case GX_CS_SCALE_4:
        value *= 4;
        break;
    case GX_CS_DIVIDE_2:
        value /= 2;
        break;
    default:
        break;
    }
    value = (value + 128) >> 8;
    return clamp ? clampByte(value) : (value < -1024 ? -1024 : (value > 1023 ? 1023 : value));
}

bool compareOp(u8 op, const int* a, const int* b, int component)
{
    const bool equal = (op & 1) != 0;
    u32 left = 0;
    u32 right = 0;
    switch (op & ~1) {
    case GX_TEV_COMP_R8_GT:
        left = clampByte(a[0]);
        right = clampByte(b[0]);
        break;
    case GX_TEV_COMP_GR16_GT:
        left = (clampByte(a[1]) << 8) | clampByte(a[0]);
        right = (clampByte(b[1]) << 8) | clampByte(b[0]);
        break;
    case GX_TEV_COMP_BGR24_GT:
        left = (clampByte(a[2]) << 16) | (clampByte(a[1]) << 8) | clampByte(a[0]);
        right = (clampByte(b[2]) << 16) | (clampByte(b[1]) << 8) | clampByte(b[0]);
        break;
    default:
        left = clampByte(a[component]);
        right = clampByte(b[component]);
        break;
    }
    return equal ? left == right : left > right;
}

inline int argValue(const int (*bank)[4], ArgRef ref, int component)
{
    return bank[ref.bank][ref.alpha ? 3 : component];
}

// d + lerp(a, b, c), the most common combiner setting.
inline int simpleCombine(int a, int b, int c, int d)
{
    a = clampByte(a);
    b = clampByte(b);
    c = clampByte(c);
    const int weight = c + (c >> 7);
    return clampByte(d + ((a * (256 - weight) + b * weight + 128) >> 8));
}

inline int combineComponent(const int (*bank)[4], const ArgRef* args, int component, u8 op, u8 bias, u8 scale,
                            bool clamp,
                            bool simple)
{
    const int a = argValue(bank, args[0], component);
    const int b = argValue(bank, args[1], component);
    const int c = argValue(bank, args[2], component);
    const int d = argValue(bank, args[3], component);
    if (simple) {
        return simpleCombine(a, b, c, d);
    }
    if (op <= GX_TEV_SUB) {
        return combine(a, b, c, d, op, bias, scale, clamp);
    }
    int left[4];
    int right[4];
    for (int i = 0; i < 4; ++i) {
        left[i] = argValue(bank, args[0], i);
        right[i] = argValue(bank, args[1], i);
    }
    const int value = d + (compareOp(op, left, right, component) ? clampByte(c) : 0);
    return clamp ? clampByte(value) : value;
}

inline void runStage(const StageSetup& setup, const Fragment& f, int (*bank)[4])
{
    const TevStage& s = *setup.stage;
    int* tex = bank[kBankTexture];
    if (setup.texture != nullptr) {
        int texel[4];
        sample(*setup.texture, f.s[setup.coord], f.t[setup.coord], texel);
        for (int i = 0; i < 4; ++i) {
            tex[i] = texel[setup.textureSwap[i]];
        }
    } else {
        tex[0] = tex[1] = tex[2] = tex[3] = 255;
    }
    int* ras = bank[kBankRaster];
    if (setup.channel >= 0) {
        for (int i = 0; i < 4; ++i) {
            ras[i] = f.color[setup.channel][setup.rasterSwap[i]];
        }
    } else {
        ras[0] = ras[1] = ras[2] = ras[3] = 0;
    }
    memcpy(bank[kBankKonst], setup.konst, sizeof setup.konst);
    int color[3];
    for (int i = 0; i < 3; ++i) {
        color[i] = combineComponent(bank, setup.colorArgs, i, s.colorOp, s.colorBias, s.colorScale, s.colorClamp,
                                    setup.simpleColor);
    }
    const int alpha = combineComponent(bank, setup.alphaArgs, 3, s.alphaOp, s.alphaBias, s.alphaScale, s.alphaClamp,
                                       setup.simpleAlpha);
    int* colorOut = bank[s.colorOut & 3];
    colorOut[0] = color[0];
    colorOut[1] = color[1];
    colorOut[2] = color[2];
    bank[s.alphaOut & 3][3] = alpha;
}

void runTev(const Fragment& f, int* out)
{
    int bank[kBankSize][4];
    memcpy(bank, sSetup.bank, sizeof bank);
    for (int i = 0; i < sSetup.numStages; ++i) {
        runStage(sSetup.stages[i], f, bank);
    }
    const TevStage& last = *sSetup.stages[sSetup.numStages - 1].stage;
    for (int i = 0; i < 3; ++i) {
        out[i] = clampByte(bank[last.colorOut & 3][i]);
    }
    out[3] = clampByte(bank[last.alphaOut & 3][3]);
}

// Pixel operations.

void applyFog(f32 depth, int* color)
{
    if (gState.fogType == GX_FOG_NONE) {
        return;
    }
    const f32 nearZ = gState.fogNear;
    const f32 farZ = gState.fogFar;
    f32 eyeZ;
    if (gState.fogType < GX_FOG_ORTHO_LIN) {
        const f32 divisor = farZ - depth * (farZ - nearZ);
        eyeZ = divisor != 0.0f ? farZ * nearZ / divisor : farZ;
    } else {
        eyeZ = nearZ + depth * (farZ - nearZ);
    }
    const f32 range = gState.fogEnd - gState.fogStart;
    f32 f = range != 0.0f ? (eyeZ - gState.fogStart) / range : 1.0f;
    f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    switch (gState.fogType & 7) {
    case 4:
        f = 1.0f - std::exp2(-8.0f * f);
        break;
    case 5:
        f = 1.0f - std::exp2(-8.0f * f * f);
        break;
    case 6:
        f = std::exp2(-8.0f * (1.0f - f));
        break;
    case 7:
        f = std::exp2(-8.0f * (1.0f - f) * (1.0f - f));
        break;
    default:
        break;
    }
    const int weight = static_cast<int>(f * 256.0f);
    const u8 fog[3] = {gState.fogColor.r, gState.fogColor.g, gState.fogColor.b};
    for (int i = 0; i < 3; ++i) {
        color[i] = (color[i] * (256 - weight) + fog[i] * weight) >> 8;
    }
}

inline int mul255(int a, int b)
{
    const int product = a * b + 128;
    return (product + (product >> 8)) >> 8;
}

int blendFactor(u8 factor, bool source, const int* src, const int* dst, int component)
{
    switch (factor) {
    case GX_BL_ZERO:
        return 0;
    case GX_BL_ONE:
        return 255;
    case GX_BL_SRCCLR:
        return source ? dst[component] : src[component];
    case GX_BL_INVSRCCLR:
        return 255 - (source ? dst[component] : src[component]);
    case GX_BL_SRCALPHA:
        return src[3];
    case GX_BL_INVSRCALPHA:
        return 255 - src[3];
    case GX_BL_DSTALPHA:
        return dst[3];
    default:
        return 255 - dst[3];
    }
}

int logic(u8 op, int s, int d)
{
    switch (op) {
    case GX_LO_CLEAR:
        return 0;
    case GX_LO_AND:
        return s & d;
    case GX_LO_REVAND:
        return s & ~d & 0xFF;
    case GX_LO_COPY:
        return s;
    case GX_LO_INVAND:
        return ~s & d & 0xFF;
    case GX_LO_NOOP:
        return d;
    case GX_LO_XOR:
        return s ^ d;
    case GX_LO_OR:
        return s | d;
    case GX_LO_NOR:
        return ~(s | d) & 0xFF;
    case GX_LO_EQUIV:
        return ~(s ^ d) & 0xFF;
    case GX_LO_INV:
        return ~d & 0xFF;
    case GX_LO_REVOR:
        return (s | ~d) & 0xFF;
    case GX_LO_INVCOPY:
        return ~s & 0xFF;
    case GX_LO_INVOR:
        return (~s | d) & 0xFF;
    case GX_LO_NAND:
        return ~(s & d) & 0xFF;
    default:
        return 0xFF;
    }
}

void writeColor(u32& target, const int* src)
{
    const int dst[4] = {static_cast<int>(target & 0xFF), static_cast<int>((target >> 8) & 0xFF),
                        static_cast<int>((target >> 16) & 0xFF), static_cast<int>(target >> 24)};
    int result[4];
    switch (gState.blendMode) {
    case GX_BM_BLEND:
        if (gState.blendSource == GX_BL_SRCALPHA && gState.blendDestination == GX_BL_INVSRCALPHA) {
            for (int i = 0; i < 4; ++i) {
                result[i] = clampByte(mul255(src[i], src[3]) + mul255(dst[i], 255 - src[3]));
            }
            break;
        }
        for (int i = 0; i < 4; ++i) {
            const int sf = blendFactor(gState.blendSource, true, src, dst, i);
            const int df = blendFactor(gState.blendDestination, false, src, dst, i);
            result[i] = clampByte(mul255(src[i], sf) + mul255(dst[i], df));
        }
        break;
    case GX_BM_SUBTRACT:
        for (int i = 0; i < 4; ++i) {
            result[i] = clampByte(dst[i] - src[i]);
        }
        break;
    case GX_BM_LOGIC:
        for (int i = 0; i < 4; ++i) {
            result[i] = logic(gState.logicOp, src[i], dst[i]);
        }
        break;
    default:
        memcpy(result, src, sizeof result);
        break;
    }
    u32 out = target;
    if (gState.colorUpdate) {
        out = (out & 0xFF000000u) | packColor(static_cast<u32>(result[0]), static_cast<u32>(result[1]),
                                               static_cast<u32>(result[2]), 0);
    }
    if (sSetup.alphaHasAlpha && gState.alphaUpdate) {
        const u32 alpha = gState.dstAlphaEnable ? gState.dstAlpha : static_cast<u32>(result[3]);
        out = (out & 0x00FFFFFFu) | (alpha << 24);
    }
    target = out;
}

// Triangle set-up and filling.

Interpolant interpolant(f32 v0, f32 v1, f32 v2)
{
    return {v0, v1 - v0, v2 - v0};
}

void shadePixel(int x, int y, f32 l1, f32 l2, const TriangleSetup& t, u64& written)
{
    const int index = y * kEfbWidth + x;
    f32 depth = t.depth.at(l1, l2);
    depth = depth < 0.0f ? 0.0f : (depth > 1.0f ? 1.0f : depth);
    const u32 z = static_cast<u32>(depth * 16777215.0f + 0.5f);
    u32& storedZ = gEfbDepth[index];
    if (sSetup.earlyDepth && gState.zEnable) {
        if (!compare(gState.zFunction, z, storedZ)) {
            return;
        }
        if (gState.zUpdate) {
            storedZ = z;
        }
    }
    // Screen-space drawing has the same w everywhere and needs no divide.
    f32 w = 1.0f;
    if (t.perspective) {
        const f32 iw = t.iw.at(l1, l2);
        w = iw != 0.0f ? 1.0f / iw : 0.0f;
    }
    Fragment f;
    for (int c = 0; c < 2; ++c) {
        if (!sSetup.channel[c]) {
            continue;
        }
        for (int i = 0; i < 4; ++i) {
            f.color[c][i] = clampByte(static_cast<int>(t.color[c][i].at(l1, l2) * w + 0.5f));
        }
    }
    for (int u = 0; u < GX_MAX_TEXCOORD; ++u) {
        if ((sSetup.texCoordMask & (1u << u)) == 0) {
            continue;
        }
        const f32 s = t.tex[u][0].at(l1, l2) * w;
        const f32 tt = t.tex[u][1].at(l1, l2) * w;
        if (sSetup.projective[u]) {
            const f32 q = t.tex[u][2].at(l1, l2) * w;
            f.s[u] = q != 0.0f ? s / q : s;
            f.t[u] = q != 0.0f ? tt / q : tt;
        } else {
            f.s[u] = s;
            f.t[u] = tt;
        }
    }
    int color[4];
    runTev(f, color);
    if (!sSetup.alphaPasses[color[3]]) {
        return;
    }
    if (!sSetup.earlyDepth && gState.zEnable) {
        if (!compare(gState.zFunction, z, storedZ)) {
            return;
        }
        if (gState.zUpdate) {
            storedZ = z;
        }
    }
    applyFog(depth, color);
    writeColor(gEfbColor[index], color);
    ++written;
}

bool isTopLeft(const ScreenVertex& a, const ScreenVertex& b)
{
    const s64 dx = b.x - a.x;
    const s64 dy = b.y - a.y;
    return (dy == 0 && dx > 0) || dy < 0;
}

s64 edgeAt(const ScreenVertex& a, const ScreenVertex& b, s64 px, s64 py)
{
    return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

// Triangles wait here so that bands of rows can fill them on several threads. A draw whose triangles
// all go to specialised spans needs nothing at fill time but its own settings, kept with it: its
// triangles wait past its end with those of the draws after it, so that the bands start once for many
// draws rather than once for each. A draw with a triangle for the general path (which reads the
// library's current state) is filled, with all that waits before it, when it ends.
constexpr u32 kMaxQueuedTriangles = 4096;
HostArray<TriangleSetup> sTriangles;
struct QueuedDraw {
    SpanFunction span;
    FastDraw fast;
    bool alphaPasses[256];
};
HostArray<QueuedDraw> sDraws;
// Whether the draw at hand has its settings among sDraws yet, and whether it needs the current state.
bool sDrawQueued = false;
bool sDrawNeedsState = false;
// Pixels the queued triangles' boxes cover: bands pay for their start-up only on large draws.
u64 sQueuedArea = 0;

void flushTriangles();

// The first colour channel, not varying and not divided by w, is the same packed value at every pixel.
void findFlatColor(TriangleSetup& t)
{
    t.flatColor = false;
    const int c = sSetup.fast.channel;
    if (sSetup.span == nullptr || c < 0 || t.perspective) {
        return;
    }
    u32 packed = 0;
    for (int i = 0; i < 4; ++i) {
        const Interpolant& v = t.color[c][i];
        if (v.d1 != 0.0f || v.d2 != 0.0f) {
            return;
        }
        packed |= static_cast<u32>(clampByte(static_cast<int>(v.base + 0.5f))) << (8 * i);
    }
    t.flatColor = true;
    t.flatColorPacked = packed;
}

// Sets up a triangle whose vertices run clockwise on the screen, to be filled at the end of the draw.
void fillTriangle(const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2)
{
    const s64 area = edgeAt(v0, v1, v2.x, v2.y);
    if (area <= 0) {
        return;
    }
    const s64 one = 1 << kSubPixelBits;
    const s64 minVX = std::min(v0.x, std::min(v1.x, v2.x));
    const s64 maxVX = std::max(v0.x, std::max(v1.x, v2.x));
    const s64 minVY = std::min(v0.y, std::min(v1.y, v2.y));
    const s64 maxVY = std::max(v0.y, std::max(v1.y, v2.y));
    const int minX = std::max(sSetup.minX, static_cast<int>(minVX >> kSubPixelBits));
    const int maxX = std::min(sSetup.maxX, static_cast<int>((maxVX >> kSubPixelBits) + 1));
    const int minY = std::max(sSetup.minY, static_cast<int>(minVY >> kSubPixelBits));
    const int maxY = std::min(sSetup.maxY, static_cast<int>((maxVY >> kSubPixelBits) + 1));
    if (minX >= maxX || minY >= maxY) {
        return;
    }
    if (!sDrawQueued) {
        const size_t draw = sDraws.size();
        sDraws.resize(draw + 1);
        sDraws[draw].span = sSetup.span;
        sDraws[draw].fast = sSetup.fast;
        memcpy(sDraws[draw].alphaPasses, sSetup.alphaPasses, sizeof sSetup.alphaPasses);
        sDrawQueued = true;
    }
    const size_t at = sTriangles.size();
    sTriangles.resize(at + 1);
    TriangleSetup& t = sTriangles[at];
    t.draw = static_cast<int>(sDraws.size() - 1);
    const ScreenVertex* v[3] = {&v0, &v1, &v2};
    for (int i = 0; i < 3; ++i) {
        t.x[i] = v[i]->x;
        t.y[i] = v[i]->y;
    }
    t.minX = minX;
    t.maxX = maxX;
    t.minY = minY;
    t.maxY = maxY;
    // Ties belong to top and left edges.
    t.bias[0] = isTopLeft(v1, v2) ? 0 : 1;
    t.bias[1] = isTopLeft(v2, v0) ? 0 : 1;
    t.bias[2] = isTopLeft(v0, v1) ? 0 : 1;
    t.stepX[0] = -(v2.y - v1.y) * one;
    t.stepX[1] = -(v0.y - v2.y) * one;
    t.stepX[2] = -(v1.y - v0.y) * one;
    t.inverseArea = 1.0f / static_cast<f32>(area);
    t.perspective = v0.iw != 1.0f || v1.iw != 1.0f || v2.iw != 1.0f;
    // The steps of a group of four pixels stay within 32 bits too.
    const s64 maxStep = std::max(std::llabs(t.stepX[1]), std::llabs(t.stepX[2]));
    t.smallArea = area < (s64{1} << 30) && maxStep < (s64{1} << 26);
    t.depth = interpolant(v0.depth, v1.depth, v2.depth);
    t.iw = interpolant(v0.iw, v1.iw, v2.iw);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; sSetup.channel[c] && i < 4; ++i) {
            t.color[c][i] = interpolant(v0.color[c][i], v1.color[c][i], v2.color[c][i]);
        }
    }
    for (u32 left = sSetup.texCoordMask; left != 0; left &= left - 1) {
        const int u = __builtin_ctz(left);
        for (int i = 0; i < 3; ++i) {
            t.tex[u][i] = interpolant(v0.tex[u][i], v1.tex[u][i], v2.tex[u][i]);
        }
    }
    findFlatColor(t);
    sDrawNeedsState = sDrawNeedsState || sSetup.span == nullptr || !t.smallArea;
    sQueuedArea += static_cast<u64>(maxX - minX) * static_cast<u64>(maxY - minY);
    if (sTriangles.size() >= kMaxQueuedTriangles) {
        flushTriangles();
    }
}

// Pixels one band has written, and how many of them specialised spans wrote.
// A cache line each, since every thread adds to its own while the others add to theirs.
struct alignas(64) BandCount {
    u64 written;
    u64 specialised;
};

void fillRows(const TriangleSetup& t, int minY, int maxY, BandCount& count)
{
    if (minY >= maxY) {
        return;
    }
    const QueuedDraw& draw = sDraws[t.draw];
    if (draw.span != nullptr && t.smallArea) {
        const u64 before = count.written;
        draw.span(draw.fast, t, minY, maxY, count.written);
        count.specialised += count.written - before;
        return;
    }
    RowWalker rows(t, minY);
    for (int y = minY; y < maxY; ++y, rows.nextRow()) {
        int x0;
        int x1;
        s64 e1;
        s64 e2;
        // With specialised code off the rows are found by testing every pixel, as a reference for the rest.
        if (sSpecialisedSpans) {
            if (!rows.screenSpan(x0, x1, e1, e2)) {
                continue;
            }
        } else if (!rowSpan(t, y, x0, x1, e1, e2)) {
            continue;
        }
        for (int x = x0; x < x1; ++x) {
            const f32 l1 = static_cast<f32>(e1) * t.inverseArea;
            const f32 l2 = static_cast<f32>(e2) * t.inverseArea;
            shadePixel(x, y, l1, l2, t, count.written);
            e1 += t.stepX[1];
            e2 += t.stepX[2];
        }
    }
}

// Every band fills every queued triangle, in order, within its own rows: a pixel sees the same
// triangles in the same order whatever the number of bands.
void fillBand(int minY, int maxY, BandCount& count)
{
    for (size_t i = 0; i < sTriangles.size(); ++i) {
        const TriangleSetup& t = sTriangles[i];
        fillRows(t, std::max(t.minY, minY), std::min(t.maxY, maxY), count);
    }
}

void addCount(const BandCount& count)
{
    gCounters.pixelsWritten += count.written;
    gCounters.pixelsSpecialised += count.specialised;
}

// Helper threads for bands. They exist only once more than one thread is asked for, and only work
// inside a flush, while the calling thread waits for them.
class BandWorkers {
public:
    ~BandWorkers() { stop(); }

    void start(int count)
    {
        stop();
        mStopping = false;
        const u64 generation = mGeneration.load(std::memory_order_relaxed);
        for (int i = 0; i < count; ++i) {
            mStarts[i] = Start{this, i + 1, generation};
            if (pthread_create(&mThreads[i], nullptr, runWorker, &mStarts[i]) != 0) {
                fprintf(stderr, "GX stand-in: cannot start a raster thread\n");
                abort();
            }
        }
        mCount = count;
    }

    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStopping = true;
        }
        mWake.notify_all();
        for (int i = 0; i < mCount; ++i) {
            pthread_join(mThreads[i], nullptr);
        }
        mCount = 0;
    }

    int count() const { return mCount; }

    void setAwake(int microseconds) { mAwakeMicroseconds.store(microseconds, std::memory_order_relaxed); }

    // Runs the job over [0, count) in chunks that the calling thread and the helpers take in turn;
    // returns when all are done.
    void run(int count, void (*job)(int first, int last))
    {
        mJob = job;
        fill(0, count);
        mJob = nullptr;
    }

    // Fills the rows in chunks that the calling thread and the helpers take in turn; returns when all
    // are done. Chunks rather than one band per thread: a helper that wakes late, or a band that holds
    // most of the drawing, does not keep the others waiting.
    void fill(int minY, int maxY)
    {
        const int rows = maxY - minY;
        const int wanted = std::min(rows, (mCount + 1) * kChunksPerThread);
        mMinY = minY;
        mMaxY = maxY;
        mChunkRows = (rows + wanted - 1) / wanted;
        mChunks = (rows + mChunkRows - 1) / mChunkRows;
        for (int i = 0; i <= mCount; ++i) {
            mCounts[i] = {0, 0};
        }
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mDoneChunks.store(0, std::memory_order_relaxed);
            mNext.store(static_cast<u64>(mChunks) << 32, std::memory_order_release);
            mGeneration.fetch_add(1, std::memory_order_acq_rel);
        }
        // One helper is woken here and each wakes the next (see work): waking them all at once costs this
        // thread a system call per helper before it can start on its own chunks.
        mWake.notify_one();
        takeChunks(0);
        // The last chunks are usually a few microseconds from done: waiting for them awake spares going to
        // sleep and being woken, which cost more than that.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::microseconds(kAwakeMicroseconds);
        while (mDoneChunks.load(std::memory_order_acquire) != mChunks && std::chrono::steady_clock::now() < giveUp) {
            for (int i = 0; i < 16; ++i) {
                pause();
            }
        }
        if (mDoneChunks.load(std::memory_order_acquire) != mChunks) {
            std::unique_lock<std::mutex> lock(mMutex);
            mDone.wait(lock, [this] { return mDoneChunks.load(std::memory_order_acquire) == mChunks; });
        }
        for (int i = 0; i <= mCount; ++i) {
            addCount(mCounts[i]);
        }
    }

private:
    static constexpr int kMaxThreads = kMaxRasterThreads - 1;
    static constexpr int kChunksPerThread = 4;
    static constexpr int kAwakeMicroseconds = 50;

    static void pause()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    bool chunksLeft() const
    {
        const u64 next = mNext.load(std::memory_order_acquire);
        return (next & 0xFFFFFFFFu) < (next >> 32);
    }

    // The chunk count travels with the next chunk's index in one word: a helper that comes late to a
    // fill already over must not read the count of the next fill with an index taken from this one.
    void takeChunks(int slot)
    {
        int done = 0;
        for (;;) {
            const u64 taken = mNext.fetch_add(1, std::memory_order_acq_rel);
            const int chunk = static_cast<int>(taken & 0xFFFFFFFFu);
            if (chunk >= static_cast<int>(taken >> 32)) {
                break;
            }
            const int minY = mMinY + chunk * mChunkRows;
            if (mJob != nullptr) {
                mJob(minY, std::min(mMaxY, minY + mChunkRows));
            } else {
                fillBand(minY, std::min(mMaxY, minY + mChunkRows), mCounts[slot]);
            }
            ++done;
        }
        if (done == 0) {
            return;
        }
        // The count is read before adding: once the last chunk is counted, the caller may start the next fill.
        const int chunks = mChunks;
        if (mDoneChunks.fetch_add(done, std::memory_order_acq_rel) + done == chunks) {
            // Taking the lock orders this with a caller between testing the count and going to sleep.
            { std::lock_guard<std::mutex> lock(mMutex); }
            mDone.notify_one();
        }
    }

    // Stays awake a while for the next job before sleeping: a frame's jobs come close together, and on a
    // virtual machine waking a sleeping core can cost more than a whole fill.
    bool awaitAwake(u64 seen)
    {
        const int awake = mAwakeMicroseconds.load(std::memory_order_relaxed);
        if (awake <= 0) {
            return false;
        }
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::microseconds(awake);
        while (mGeneration.load(std::memory_order_acquire) == seen) {
            if (std::chrono::steady_clock::now() >= giveUp) {
                return false;
            }
            for (int i = 0; i < 16; ++i) {
                pause();
            }
            // A machine with more threads than cores still gets its other work done.
            std::this_thread::yield();
        }
        return true;
    }

    void work(int slot, u64 seen)
    {
        for (;;) {
            if (awaitAwake(seen)) {
                seen = mGeneration.load(std::memory_order_acquire);
            } else {
                std::unique_lock<std::mutex> lock(mMutex);
                mWake.wait(lock, [this, seen] { return mStopping || mGeneration.load(std::memory_order_relaxed) != seen; });
                if (mStopping) {
                    return;
                }
                seen = mGeneration.load(std::memory_order_relaxed);
            }
            if (chunksLeft()) {
                mWake.notify_one();
            }
            takeChunks(slot);
        }
    }

    // Plain threads: std::thread's start-up record is made by the starting thread and freed by the new
    // one, which on the host's own thread and a console thread come from different heaps.
    struct Start {
        BandWorkers* self;
        int slot;
        u64 generation;
    };
    static void* runWorker(void* start)
    {
        const Start& s = *static_cast<const Start*>(start);
        s.self->work(s.slot, s.generation);
        return nullptr;
    }
    Start mStarts[kMaxThreads];
    pthread_t mThreads[kMaxThreads];
    int mCount = 0;
    std::mutex mMutex;
    std::condition_variable mWake;
    std::condition_variable mDone;
    bool mStopping = false;
    // Changed under the mutex, read without it by helpers that stay awake.
    std::atomic<u64> mGeneration{0};
    std::atomic<int> mAwakeMicroseconds{0};
    // The chunk count in the high half, the next chunk to take in the low half.
    std::atomic<u64> mNext{0};
    int mChunks = 0;
    std::atomic<int> mDoneChunks{0};
    int mMinY = 0;
    int mMaxY = 0;
    int mChunkRows = 0;
    // A job other than filling rows, set only for the length of run.
    void (*mJob)(int first, int last) = nullptr;
    BandCount mCounts[kMaxThreads + 1] = {};
};

BandWorkers sWorkers;
// Below this many covered pixels (by boxes) a draw is filled on the calling thread alone.
constexpr u64 kMinBandedArea = 16384;

}  // namespace

bool runOnRasterThreads(int count, void (*job)(int first, int last))
{
    if (sWorkers.count() == 0) {
        return false;
    }
    sWorkers.run(count, job);
    return true;
}

namespace {

void flushTriangles()
{
    sDrawQueued = false;
    if (sTriangles.size() == 0) {
        return;
    }
    // The settings have found their place: the pointers into them hold until the queue is emptied.
    for (size_t i = 0; i < sDraws.size(); ++i) {
        sDraws[i].fast.alphaPasses = sDraws[i].alphaPasses;
    }
    if (sWorkers.count() > 0 && sQueuedArea >= kMinBandedArea) {
        int minY = kEfbHeight;
        int maxY = 0;
        for (size_t i = 0; i < sTriangles.size(); ++i) {
            minY = std::min(minY, sTriangles[i].minY);
            maxY = std::max(maxY, sTriangles[i].maxY);
        }
        sWorkers.fill(minY, maxY);
    } else {
        BandCount count = {0, 0};
        fillBand(0, kEfbHeight, count);
        addCount(count);
    }
    sTriangles.clear();
    sDraws.clear();
    sQueuedArea = 0;
}

// Each vertex of the draw at hand within every clip plane, projected; and whether it is.
HostArray<ScreenVertex> sProjected;
HostArray<u8> sInside;

void lerpVertex(const ClipVertex& a, const ClipVertex& b, f32 t, ClipVertex& out)
{
    for (int i = 0; i < 4; ++i) {
        out.clip[i] = a.clip[i] + (b.clip[i] - a.clip[i]) * t;
    }
    for (int c = 0; c < 2; ++c) {
        if (!sSetup.channel[c]) {
            continue;
        }
        for (int i = 0; i < 4; ++i) {
            out.color[c][i] = a.color[c][i] + (b.color[c][i] - a.color[c][i]) * t;
        }
    }
    for (u32 left = sSetup.texCoordMask; left != 0; left &= left - 1) {
        const int u = __builtin_ctz(left);
        for (int i = 0; i < 3; ++i) {
            out.tex[u][i] = a.tex[u][i] + (b.tex[u][i] - a.tex[u][i]) * t;
        }
    }
}

// Signed distance to a clip plane; inside when not negative. Planes that sit on the edge of the
// frustum allow a hair of rounding, so geometry placed exactly on them stays.
inline f32 planeDistance(int plane, const ClipVertex& v)
{
    const f32 x = v.clip[0];
    const f32 y = v.clip[1];
    const f32 z = v.clip[2];
    const f32 w = v.clip[3];
    const f32 slack = 1.0e-5f * std::fabs(w);
    switch (plane) {
    case 0:
        return w - 1.0e-6f;
    case 1:
        return z + w + slack;
    case 2:
        return gState.clipMode == GX_CLIP_ENABLE ? slack - z : 1.0f;
    case 3:
        return kGuardBand * w - x;
    case 4:
        return kGuardBand * w + x;
    case 5:
        return kGuardBand * w - y;
    default:
        return kGuardBand * w + y;
    }
}

constexpr int kClipPlanes = 7;

inline bool insideAllPlanes(const ClipVertex& v)
{
    bool inside = true;
#pragma GCC unroll 7
    for (int plane = 0; plane < kClipPlanes; ++plane) {
        inside = inside && planeDistance(plane, v) >= 0.0f;
    }
    return inside;
}

int clipPolygon(ClipVertex* polygon, int count)
{
    ClipVertex buffer[kMaxClipVertices];
    for (int plane = 0; plane < kClipPlanes && count > 0; ++plane) {
        f32 distances[kMaxClipVertices];
        bool allInside = true;
        for (int i = 0; i < count; ++i) {
            distances[i] = planeDistance(plane, polygon[i]);
            allInside = allInside && distances[i] >= 0.0f;
        }
        if (allInside) {
            continue;
        }
        int outCount = 0;
        for (int i = 0; i < count; ++i) {
            const int j = (i + 1) % count;
            const bool inI = distances[i] >= 0.0f;
            const bool inJ = distances[j] >= 0.0f;
            if (inI && outCount < kMaxClipVertices) {
                buffer[outCount++] = polygon[i];
            }
            if (inI != inJ && outCount < kMaxClipVertices) {
                const f32 t = distances[i] / (distances[i] - distances[j]);
                lerpVertex(polygon[i], polygon[j], t, buffer[outCount++]);
            }
        }
        count = outCount;
        for (int i = 0; i < count; ++i) {
            polygon[i] = buffer[i];
        }
    }
    return count;
}

// Rounds half away from zero, as llround does, without the library call: a double's fraction is exact.
// The step is added without a branch: which way a vertex's fraction falls is as good as random.
inline s64 roundHalfAway(double value)
{
    const s64 whole = static_cast<s64>(value);
    const double fraction = value - static_cast<double>(whole);
    return whole + static_cast<s64>(fraction >= 0.5) - static_cast<s64>(fraction <= -0.5);
}

// What projection leaves of a vertex once its reciprocal w and its place on the screen are known.
inline void projectRest(const ClipVertex& in, f32 iw, f32 x, f32 y, f32 depth, ScreenVertex& out)
{
    out.fx = x;
    out.fy = y;
    out.x = roundHalfAway(static_cast<double>(x) * kSubPixel);
    out.y = roundHalfAway(static_cast<double>(y) * kSubPixel);
    out.depth = depth;
    out.iw = iw;
    for (int c = 0; c < 2; ++c) {
        if (!sSetup.channel[c]) {
            continue;
        }
        for (int i = 0; i < 4; ++i) {
            out.color[c][i] = in.color[c][i] * iw;
        }
    }
    for (u32 left = sSetup.texCoordMask; left != 0; left &= left - 1) {
        const int t = __builtin_ctz(left);
        for (int i = 0; i < 3; ++i) {
            out.tex[t][i] = in.tex[t][i] * iw;
        }
    }
}

void project(const ClipVertex& in, ScreenVertex& out)
{
    const Viewport& v = gState.viewport;
    const f32 iw = 1.0f / in.clip[3];
    const f32 x = v.left + v.width * 0.5f * (1.0f + in.clip[0] * iw);
    const f32 y = v.top + v.height * 0.5f * (1.0f - in.clip[1] * iw);
    projectRest(in, iw, x, y, v.farZ + in.clip[2] * iw * (v.farZ - v.nearZ), out);
}

bool isCulled(s64 twiceArea)
{
    switch (gState.cullMode) {
    case GX_CULL_ALL:
        return true;
    case GX_CULL_BACK:
        return twiceArea < 0;
    case GX_CULL_FRONT:
        return twiceArea > 0;
    default:
        return false;
    }
}

// The corners are given by address: a triangle within every plane is filled from its vertices' projections
// where they are, without copies.
void fillPolygon(const ScreenVertex* const* v, int count, bool cullable)
{
    s64 twiceArea = 0;
    for (int i = 0; i < count; ++i) {
        const ScreenVertex& a = *v[i];
        const ScreenVertex& b = *v[(i + 1) % count];
        twiceArea += a.x * b.y - b.x * a.y;
    }
    if (twiceArea == 0) {
        return;
    }
    if (cullable && isCulled(twiceArea)) {
        ++gCounters.trianglesCulled;
        return;
    }
    for (int i = 1; i + 1 < count; ++i) {
        if (twiceArea > 0) {
            fillTriangle(*v[0], *v[i], *v[i + 1]);
        } else {
            fillTriangle(*v[0], *v[i + 1], *v[i]);
        }
    }
}

// Lines and points become screen-aligned quads of the set width (in sixths of a pixel).
void fillQuadAround(const ScreenVertex& a, const ScreenVertex& b, f32 halfX, f32 halfY)
{
    ScreenVertex quad[4] = {a, b, b, a};
    const f32 offsets[4][2] = {{-halfX, -halfY}, {-halfX, -halfY}, {halfX, halfY}, {halfX, halfY}};
    for (int i = 0; i < 4; ++i) {
        quad[i].fx += offsets[i][0];
        quad[i].fy += offsets[i][1];
        quad[i].x = roundHalfAway(static_cast<double>(quad[i].fx) * kSubPixel);
        quad[i].y = roundHalfAway(static_cast<double>(quad[i].fy) * kSubPixel);
    }
    const ScreenVertex* const corners[4] = {&quad[0], &quad[1], &quad[2], &quad[3]};
    fillPolygon(corners, 4, false);
}

void computeBank()
{
    for (int r = 0; r < 4; ++r) {
        const GXColorS10& c = gState.tevRegisters[r];
        sSetup.bank[r][0] = c.r;
        sSetup.bank[r][1] = c.g;
        sSetup.bank[r][2] = c.b;
        sSetup.bank[r][3] = c.a;
    }
    for (int i = 0; i < 4; ++i) {
        sSetup.bank[kBankTexture][i] = 0;
        sSetup.bank[kBankRaster][i] = 0;
        sSetup.bank[kBankKonst][i] = 0;
        sSetup.bank[kBankZero][i] = 0;
        sSetup.bank[kBankOne][i] = 255;
        sSetup.bank[kBankHalf][i] = 128;
    }
}

bool argsAre(const ArgRef* args, u8 d, bool alpha)
{
    return args[0].bank == kBankZero && args[1].bank == kBankZero && args[2].bank == kBankZero &&
           args[3].bank == d && args[3].alpha == alpha;
}

bool isModulate(const StageSetup& stage)
{
    const ArgRef* c = stage.colorArgs;
    const ArgRef* a = stage.alphaArgs;
    return c[0].bank == kBankZero && c[1].bank == kBankTexture && !c[1].alpha && c[2].bank == kBankRaster &&
           !c[2].alpha && c[3].bank == kBankZero && a[0].bank == kBankZero && a[1].bank == kBankTexture &&
           a[2].bank == kBankRaster && a[3].bank == kBankZero;
}

bool isIdentitySwap(const u8* table)
{
    return table[0] == 0 && table[1] == 1 && table[2] == 2 && table[3] == 3;
}

bool chooseCombiner(const StageSetup& stage, SpanCombiner& combiner)
{
    if (argsAre(stage.colorArgs, kBankRaster, false) && argsAre(stage.alphaArgs, kBankRaster, true)) {
        combiner = kSpanPassColor;
    } else if (argsAre(stage.colorArgs, kBankKonst, false) && argsAre(stage.alphaArgs, kBankKonst, true)) {
        combiner = kSpanConstant;
    } else if (argsAre(stage.colorArgs, kBankTexture, false) && argsAre(stage.alphaArgs, kBankTexture, true)) {
        combiner = kSpanReplace;
    } else if (isModulate(stage)) {
        combiner = kSpanModulate;
    } else {
        return false;
    }
    const bool raster = combiner == kSpanPassColor || combiner == kSpanModulate;
    const bool textured = combiner == kSpanReplace || combiner == kSpanModulate;
    return (!raster || (stage.channel >= 0 && isIdentitySwap(stage.rasterSwap))) &&
           (!textured || (stage.texture != nullptr && isIdentitySwap(stage.textureSwap)));
}

// Repeat of a power of two masks a coordinate, clamp keeps all of it; other wrap modes have no mask.
bool wrapMask(u8 mode, int size, int& mask)
{
    if (mode == GX_MIRROR || (mode == GX_REPEAT && (size & (size - 1)) != 0)) {
        return false;
    }
    mask = mode == GX_REPEAT ? size - 1 : -1;
    return true;
}

bool chooseTexture(const StageSetup& stage, SpanTexture& mode)
{
    const DecodedTexture* texture = stage.texture;
    FastDraw& fast = sSetup.fast;
    if (texture == nullptr || sSetup.projective[stage.coord] || texture->width >= 32768 ||
        texture->height >= 32768 || !wrapMask(texture->wrapS, texture->width, fast.maskS) ||
        !wrapMask(texture->wrapT, texture->height, fast.maskT)) {
        return false;
    }
    mode = texture->linear ? kSpanBilinear : kSpanPoint;
    fast.texels = texture->texels;
    fast.textureWidth = texture->width;
    fast.textureHeight = texture->height;
    fast.textureWidthF = static_cast<f32>(texture->width);
    fast.textureHeightF = static_cast<f32>(texture->height);
    fast.uniformTexture = texture->uniform;
    fast.coord = stage.coord;
    return true;
}

bool chooseBlend(SpanBlend& blend)
{
    if (gState.blendMode == GX_BM_NONE || (gState.blendMode == GX_BM_LOGIC && gState.logicOp == GX_LO_COPY)) {
        blend = kSpanOverwrite;
        return true;
    }
    if (gState.blendMode == GX_BM_BLEND && gState.blendSource == GX_BL_SRCALPHA &&
        gState.blendDestination == GX_BL_INVSRCALPHA) {
        blend = kSpanSourceAlpha;
        return true;
    }
    if (gState.blendMode == GX_BM_BLEND && gState.blendSource == GX_BL_ONE &&
        gState.blendDestination == GX_BL_INVSRCALPHA) {
        blend = kSpanPremultiplied;
        return true;
    }
    if (gState.blendMode == GX_BM_BLEND && gState.blendSource == GX_BL_SRCALPHA &&
        gState.blendDestination == GX_BL_ONE) {
        blend = kSpanAdditive;
        return true;
    }
    return false;
}

// The stage's op, bias and scale as the specialised lanes apply them; false for what they do not cover
// (halving, and the compare ops).
bool stageOp(u8 op, u8 bias, u8 scale, SpanStageOp& out)
{
    if ((op != GX_TEV_ADD && op != GX_TEV_SUB) || scale == GX_CS_DIVIDE_2) {
        return false;
    }
    const int factor = scale == GX_CS_SCALE_2 ? 2 : (scale == GX_CS_SCALE_4 ? 4 : 1);
    out.bias = static_cast<s16>(bias == GX_TB_ADDHALF ? 128 : (bias == GX_TB_SUBHALF ? -128 : 0));
    out.scale = static_cast<s16>(factor);
    out.subtract = op == GX_TEV_SUB;
    // Adding rounds the lerp's part to nearest, subtracting rounds its negation down.
    out.round = static_cast<u16>(128 / factor - (out.subtract ? 1 : 0));
    out.multiplier = static_cast<u16>(256 * factor);
    return true;
}

// One input of a kSpanStage draw: where its colour (or alpha) comes from, and its constant value when it
// is one. Registers are constants within a one-stage draw; those outside a byte are left to the general path.
bool stageArgument(const StageSetup& stage, ArgRef ref, bool alpha, SpanArgument& from, int* constant)
{
    if (ref.bank == kBankTexture && stage.texture != nullptr) {
        from = ref.alpha && !alpha ? kSpanArgTextureAlpha : kSpanArgTexture;
        return isIdentitySwap(stage.textureSwap);
    }
    if (ref.bank == kBankRaster && stage.channel >= 0) {
        from = ref.alpha && !alpha ? kSpanArgRasterAlpha : kSpanArgRaster;
        return isIdentitySwap(stage.rasterSwap);
    }
    from = kSpanArgConstant;
    const int* bank = sSetup.bank[ref.bank];
    if (ref.bank == kBankTexture) {
        static const int kNoTexture[4] = {255, 255, 255, 255};
        bank = kNoTexture;
    } else if (ref.bank == kBankKonst) {
        bank = stage.konst;
    }
    for (int i = alpha ? 3 : 0; i < (alpha ? 4 : 3); ++i) {
        const int value = bank[ref.alpha ? 3 : i];
        if (value < 0 || value > 255) {
            return false;
        }
        constant[i] = value;
    }
    return true;
}

// Any other one-stage combiner: its inputs and arithmetic for the kSpanStage lanes.
bool chooseStage(const StageSetup& stage, SpanTexture& texture)
{
    FastDraw& fast = sSetup.fast;
    const TevStage& s = *stage.stage;
    if (!stageOp(s.colorOp, s.colorBias, s.colorScale, fast.stageOp[0]) ||
        !stageOp(s.alphaOp, s.alphaBias, s.alphaScale, fast.stageOp[1])) {
        return false;
    }
    bool textured = false;
    bool raster = false;
    for (int i = 0; i < 4; ++i) {
        int constant[4] = {0, 0, 0, 0};
        if (!stageArgument(stage, stage.colorArgs[i], false, fast.argColor[i], constant) ||
            !stageArgument(stage, stage.alphaArgs[i], true, fast.argAlpha[i], constant)) {
            return false;
        }
        fast.argConstant[i] = packColor(static_cast<u32>(constant[0]), static_cast<u32>(constant[1]),
                                        static_cast<u32>(constant[2]), static_cast<u32>(constant[3]));
        for (SpanArgument from : {fast.argColor[i], fast.argAlpha[i]}) {
            textured = textured || from == kSpanArgTexture || from == kSpanArgTextureAlpha;
            raster = raster || from == kSpanArgRaster || from == kSpanArgRasterAlpha;
        }
    }
    if (textured && !chooseTexture(stage, texture)) {
        return false;
    }
    fast.channel = raster ? stage.channel : -1;
    return true;
}

// Linear fog is drawn by the specialised spans too; the exponential kinds are left to the general path.
bool chooseFog()
{
    FastDraw& fast = sSetup.fast;
    if (gState.fogType == GX_FOG_NONE) {
        return true;
    }
    if ((gState.fogType & 7) >= 4) {
        return false;
    }
    fast.fog = true;
    fast.fogOrtho = gState.fogType >= GX_FOG_ORTHO_LIN;
    fast.fogNear = gState.fogNear;
    fast.fogFar = gState.fogFar;
    fast.fogDepthRange = gState.fogFar - gState.fogNear;
    fast.fogProduct = gState.fogFar * gState.fogNear;
    fast.fogStart = gState.fogStart;
    fast.fogRange = gState.fogEnd - gState.fogStart;
    fast.fogColor = packColor(gState.fogColor.r, gState.fogColor.g, gState.fogColor.b, 0);
    return true;
}

// A second stage that multiplies the first one's colour by the rasterised alpha of the first one's channel
// and keeps its alpha, as premultiplied blending wants.
bool isPremultiplyStage(const StageSetup& first, const StageSetup& second)
{
    const ArgRef* c = second.colorArgs;
    const ArgRef* a = second.alphaArgs;
    const TevStage& s = *first.stage;
    return second.simpleColor && second.simpleAlpha && c[0].bank == kBankZero && c[1].bank == GX_TEVPREV &&
           !c[1].alpha && c[2].bank == kBankRaster && c[2].alpha && c[3].bank == kBankZero &&
           argsAre(a, GX_TEVPREV, true) && s.colorOut == GX_TEVPREV && s.alphaOut == GX_TEVPREV &&
           second.channel >= 0 && isIdentitySwap(second.rasterSwap) &&
           (first.channel < 0 || first.channel == second.channel);
}

// The alpha compare changes seldom between draws, so its table is worked out again only when it does.
struct AlphaTestKey {
    u8 comp0;
    u8 ref0;
    u8 comp1;
    u8 ref1;
    u8 op;
};

void computeAlphaTest()
{
    static bool sKnown = false;
    static AlphaTestKey sKey;
    const AlphaTestKey key = {gState.alphaComp0, gState.alphaRef0, gState.alphaComp1, gState.alphaRef1,
                              gState.alphaOp};
    if (sKnown && memcmp(&key, &sKey, sizeof key) == 0) {
        return;
    }
    sKnown = true;
    sKey = key;
    sSetup.alphaAlwaysPasses = true;
    sSetup.alphaLow = 256;
    sSetup.alphaHigh = -1;
    for (int alpha = 0; alpha < 256; ++alpha) {
        const bool passes = alphaPasses(alpha);
        sSetup.alphaPasses[alpha] = passes;
        sSetup.alphaAlwaysPasses = sSetup.alphaAlwaysPasses && passes;
        if (passes) {
            sSetup.alphaLow = std::min(sSetup.alphaLow, alpha);
            sSetup.alphaHigh = alpha;
        }
    }
    sSetup.alphaRange = sSetup.alphaLow <= sSetup.alphaHigh;
    for (int alpha = sSetup.alphaLow; sSetup.alphaRange && alpha <= sSetup.alphaHigh; ++alpha) {
        sSetup.alphaRange = sSetup.alphaPasses[alpha];
    }
}

// Picks the specialised span for the draw, if one fits, and resolves the state it reads.
void chooseSpan()
{
    sSetup.span = nullptr;
    FastDraw& fast = sSetup.fast;
    memset(&fast, 0, sizeof fast);
    fast.coord = -1;
    fast.channel = -1;
    const StageSetup& stage = sSetup.stages[0];
    SpanCombiner combiner;
    SpanBlend blend;
    SpanTexture texture = kSpanNoTexture;
    const bool premultiply = sSetup.numStages == 2 && isPremultiplyStage(stage, sSetup.stages[1]);
    if (!sSpecialisedSpans || (sSetup.numStages != 1 && !premultiply) || !chooseFog() || !chooseBlend(blend)) {
        return;
    }
    if (stage.simpleColor && stage.simpleAlpha && chooseCombiner(stage, combiner)) {
        if ((combiner == kSpanReplace || combiner == kSpanModulate) && !chooseTexture(stage, texture)) {
            return;
        }
        if (combiner == kSpanPassColor || combiner == kSpanModulate) {
            fast.channel = stage.channel;
        }
    } else if (!premultiply && chooseStage(stage, texture)) {
        combiner = kSpanStage;
    } else {
        return;
    }
    if (premultiply) {
        fast.premultiply = true;
        fast.channel = sSetup.stages[1].channel;
    }
    fast.constantColor = packColor(static_cast<u32>(stage.konst[0]), static_cast<u32>(stage.konst[1]),
                                   static_cast<u32>(stage.konst[2]), static_cast<u32>(stage.konst[3]));
    const bool alphaWritten = sSetup.alphaHasAlpha && gState.alphaUpdate;
    fast.writeMask = (gState.colorUpdate ? 0x00FFFFFFu : 0u) | (alphaWritten ? 0xFF000000u : 0u);
    fast.forceAlpha = gState.dstAlphaEnable;
    fast.forcedAlpha = gState.dstAlpha;
    fast.zEnable = gState.zEnable;
    fast.zUpdate = gState.zUpdate;
    fast.earlyDepth = sSetup.earlyDepth;
    // The compare functions' bits are less, equal and greater.
    const u8 function = gState.zFunction <= GX_ALWAYS ? gState.zFunction : static_cast<u8>(GX_ALWAYS);
    fast.zLess = (function & 1) != 0;
    fast.zEqual = (function & 2) != 0;
    fast.zGreater = (function & 4) != 0;
    fast.alphaAlwaysPasses = sSetup.alphaAlwaysPasses;
    fast.alphaLow = sSetup.alphaLow;
    fast.alphaHigh = sSetup.alphaHigh;
    fast.alphaRange = sSetup.alphaRange;
    fast.alphaPasses = sSetup.alphaPasses;
    sSetup.span = specialisedSpan(texture, combiner, blend, sSpanInstructions);
}

}  // namespace

void beginPrimitives()
{
    sDrawQueued = false;
    sDrawNeedsState = false;
    trimDecodedTextures();
    computeRect();
    computeStages();
    sSetup.earlyDepth = gState.zCompareBeforeTexturing || alphaTestAlwaysPasses();
    sSetup.alphaHasAlpha = gState.pixelFormat == GX_PF_RGBA6_Z24;
    computeBank();
    computeAlphaTest();
    chooseSpan();
}

void endPrimitives()
{
    if (sDrawNeedsState) {
        flushTriangles();
    }
    sDrawQueued = false;
}

void finishDraws()
{
    flushTriangles();
}

VertexNeeds vertexNeeds()
{
    VertexNeeds needs;
    needs.channel[0] = sSetup.channel[0];
    needs.channel[1] = sSetup.channel[1];
    needs.texCoordMask = sSetup.texCoordMask;
    return needs;
}

void prepareProjection(u32 count)
{
    sProjected.resize(count);
    sInside.resize(count);
}

// Most triangles lie within every plane and go to the screen as they are (with specialised code off,
// every triangle is clipped, as a reference for the rest), so a vertex within them all is projected
// once for all its triangles.
void projectVertex(const ClipVertex& vertex, u32 index)
{
    const bool inside = sSpecialisedSpans && insideAllPlanes(vertex);
    sInside[index] = inside ? 1 : 0;
    if (inside) {
        project(vertex, sProjected[index]);
    }
}

namespace {

#if defined(__SSE2__)
// Four vertices at a time: the same single-precision operations in the same order as planeDistance and
// project, lane by lane (no fused or approximate steps), so each result rounds as the scalar code's does.
void projectFour(const ClipVertex* vertices, u32 first)
{
    __m128 x = _mm_loadu_ps(vertices[first].clip);
    __m128 y = _mm_loadu_ps(vertices[first + 1].clip);
    __m128 z = _mm_loadu_ps(vertices[first + 2].clip);
    __m128 w = _mm_loadu_ps(vertices[first + 3].clip);
    _MM_TRANSPOSE4_PS(x, y, z, w);
    const __m128 zero = _mm_setzero_ps();
    const __m128 slack = _mm_mul_ps(_mm_set1_ps(1.0e-5f), _mm_andnot_ps(_mm_set1_ps(-0.0f), w));
    const __m128 guard = _mm_mul_ps(_mm_set1_ps(kGuardBand), w);
    __m128 inside = _mm_cmpge_ps(_mm_sub_ps(w, _mm_set1_ps(1.0e-6f)), zero);
    inside = _mm_and_ps(inside, _mm_cmpge_ps(_mm_add_ps(_mm_add_ps(z, w), slack), zero));
    if (gState.clipMode == GX_CLIP_ENABLE) {
        inside = _mm_and_ps(inside, _mm_cmpge_ps(_mm_sub_ps(slack, z), zero));
    }
    inside = _mm_and_ps(inside, _mm_cmpge_ps(_mm_sub_ps(guard, x), zero));
    inside = _mm_and_ps(inside, _mm_cmpge_ps(_mm_add_ps(guard, x), zero));
    inside = _mm_and_ps(inside, _mm_cmpge_ps(_mm_sub_ps(guard, y), zero));
    inside = _mm_and_ps(inside, _mm_cmpge_ps(_mm_add_ps(guard, y), zero));
    const int insideMask = _mm_movemask_ps(inside);

    const Viewport& v = gState.viewport;
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 iw = _mm_div_ps(one, w);
    const __m128 sx = _mm_add_ps(_mm_set1_ps(v.left),
                                 _mm_mul_ps(_mm_set1_ps(v.width * 0.5f), _mm_add_ps(one, _mm_mul_ps(x, iw))));
    const __m128 sy = _mm_add_ps(_mm_set1_ps(v.top),
                                 _mm_mul_ps(_mm_set1_ps(v.height * 0.5f), _mm_sub_ps(one, _mm_mul_ps(y, iw))));
    const __m128 depth = _mm_add_ps(_mm_set1_ps(v.farZ),
                                    _mm_mul_ps(_mm_mul_ps(z, iw), _mm_set1_ps(v.farZ - v.nearZ)));
    f32 lanes[4][4];
    _mm_storeu_ps(lanes[0], iw);
    _mm_storeu_ps(lanes[1], sx);
    _mm_storeu_ps(lanes[2], sy);
    _mm_storeu_ps(lanes[3], depth);
    for (int lane = 0; lane < 4; ++lane) {
        const u32 index = first + static_cast<u32>(lane);
        const bool in = (insideMask & (1 << lane)) != 0;
        sInside[index] = in ? 1 : 0;
        if (in) {
            projectRest(vertices[index], lanes[0][lane], lanes[1][lane], lanes[2][lane], lanes[3][lane],
                        sProjected[index]);
        }
    }
}
#endif

}  // namespace

void projectVertices(const ClipVertex* vertices, u32 first, u32 last)
{
    u32 index = first;
#if defined(__SSE2__)
    if (sSpecialisedSpans && sSpanInstructions != SpanInstructions::kBaseline) {
        for (; index + 4 <= last; index += 4) {
            projectFour(vertices, index);
        }
    }
#endif
    for (; index < last; ++index) {
        projectVertex(vertices[index], index);
    }
}

void rasterTriangle(const ClipVertex* vertices, u32 a, u32 b, u32 c)
{
    ++gCounters.triangles;
    if (gState.cullMode == GX_CULL_ALL) {
        ++gCounters.trianglesCulled;
        return;
    }
    if (sInside[a] != 0 && sInside[b] != 0 && sInside[c] != 0) {
        const ScreenVertex* const corners[3] = {&sProjected[a], &sProjected[b], &sProjected[c]};
        fillPolygon(corners, 3, true);
        return;
    }
    ClipVertex polygon[kMaxClipVertices];
    polygon[0] = vertices[a];
    polygon[1] = vertices[b];
    polygon[2] = vertices[c];
    const int count = clipPolygon(polygon, 3);
    if (count < 3) {
        return;
    }
    ScreenVertex screen[kMaxClipVertices];
    const ScreenVertex* corners[kMaxClipVertices];
    for (int i = 0; i < count; ++i) {
        project(polygon[i], screen[i]);
        corners[i] = &screen[i];
    }
    fillPolygon(corners, count, true);
}

void rasterLine(const ClipVertex& a, const ClipVertex& b)
{
    ClipVertex ends[2] = {a, b};
    for (int plane = 0; plane < kClipPlanes; ++plane) {
        const f32 d0 = planeDistance(plane, ends[0]);
        const f32 d1 = planeDistance(plane, ends[1]);
        if (d0 < 0.0f && d1 < 0.0f) {
            return;
        }
        if (d0 >= 0.0f && d1 >= 0.0f) {
            continue;
        }
        const f32 t = d0 / (d0 - d1);
        ClipVertex crossing;
        lerpVertex(ends[0], ends[1], t, crossing);
        ends[d0 < 0.0f ? 0 : 1] = crossing;
    }
    ScreenVertex screen[2];
    project(ends[0], screen[0]);
    project(ends[1], screen[1]);
    const f32 half = gState.lineWidth / 12.0f;
    const bool xMajor = std::fabs(screen[1].fx - screen[0].fx) >= std::fabs(screen[1].fy - screen[0].fy);
    fillQuadAround(screen[0], screen[1], xMajor ? 0.0f : half, xMajor ? half : 0.0f);
}

void rasterPoint(const ClipVertex& a)
{
    ClipVertex point[kMaxClipVertices] = {a};
    if (clipPolygon(point, 1) < 1) {
        return;
    }
    ScreenVertex centre;
    project(point[0], centre);
    const f32 half = gState.pointSize / 12.0f;
    ScreenVertex left = centre;
    ScreenVertex right = centre;
    left.fx -= half;
    right.fx += half;
    fillQuadAround(left, right, 0.0f, half);
}

void setRasterThreads(int count)
{
    flushTriangles();
    count = count < 1 ? 1 : (count > kMaxRasterThreads ? kMaxRasterThreads : count);
    if (count - 1 != sWorkers.count()) {
        sWorkers.start(count - 1);
    }
}

void setRasterHelpersAwake(int microseconds)
{
    sWorkers.setAwake(microseconds);
}

int rasterThreads()
{
    return sWorkers.count() + 1;
}

void setSpecialisedSpans(bool enabled)
{
    sSpecialisedSpans = enabled;
}

void setSpanInstructions(SpanInstructions widest)
{
    sSpanInstructions = widest;
}

}  // namespace sdk::gx
