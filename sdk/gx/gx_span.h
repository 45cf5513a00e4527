// What the rasteriser's triangle set-up hands to the functions that fill a row of pixels: the triangle,
// ready for any band of rows, and the state a specialised span function reads, resolved once per draw.
#pragma once

#include "sdk/gx/gx_host.h"
#include "sdk/gx/gx_internal.h"

#include <algorithm>

namespace sdk::gx {

// Screen positions are fixed point in sixteenths of a pixel.
constexpr int kSubPixelBits = 4;

struct Interpolant {
    f32 base;
    f32 d1;
    f32 d2;
    f32 at(f32 l1, f32 l2) const { return base + l1 * d1 + l2 * d2; }
};

// Edges in sixteenths of a pixel; e1 and e2 (the edges opposite v1 and v2) weight the attributes.
struct TriangleSetup {
    s64 x[3];
    s64 y[3];
    s64 bias[3];
    s64 stepX[3];
    int minX;
    int maxX;
    int minY;
    int maxY;
    f32 inverseArea;
    bool perspective;
    // Every covered pixel's edge values fit in 32 bits (the area does), as the specialised spans need.
    bool smallArea;
    // The first colour channel does not vary over the triangle: its clamped colour, packed.
    bool flatColor;
    u32 flatColorPacked;
    // The draw whose settings fill it, among those waiting.
    int draw;
    Interpolant depth;
    Interpolant iw;
    Interpolant color[2][4];
    Interpolant tex[GX_MAX_TEXCOORD][3];
};

enum SpanTexture {
    kSpanNoTexture,
    kSpanPoint,
    kSpanBilinear,
    kSpanTextureModes,
};

// The one-stage combiner settings with a specialised span: four common ones, and any other stage that
// adds or subtracts with a scale of 1, 2 or 4 (kSpanStage).
enum SpanCombiner {
    kSpanPassColor,
    kSpanConstant,
    kSpanReplace,
    kSpanModulate,
    kSpanStage,
    kSpanCombiners,
};

// Where a kSpanStage input comes from: a constant of the draw, the texel, the rasterised colour, or the
// alpha of either spread over the colour.
enum SpanArgument : u8 {
    kSpanArgConstant,
    kSpanArgTexture,
    kSpanArgTextureAlpha,
    kSpanArgRaster,
    kSpanArgRasterAlpha,
};

// The combiner's arithmetic for the colour (0) or the alpha (1) of a kSpanStage draw, in the terms the
// 16-bit lanes use: d + bias times scale, plus or minus (lerp + round) shifted down by 8 less the scale's
// power of two (a multiply-high by `multiplier`).
struct SpanStageOp {
    s16 bias;
    s16 scale;
    u16 round;
    u16 multiplier;
    bool subtract;
};

// kSpanPremultiplied adds the source to the target times one less the source's alpha; kSpanAdditive adds
// the source times its alpha to the target.
enum SpanBlend {
    kSpanOverwrite,
    kSpanSourceAlpha,
    kSpanPremultiplied,
    kSpanAdditive,
    kSpanBlends,
};

// Draw state as the specialised spans read it.
struct FastDraw {
    const u32* texels;
    int textureWidth;
    int textureHeight;
    f32 textureWidthF;
    f32 textureHeightF;
    // Repeat of a power of two wraps by masking with size - 1; clamp (mask -1) keeps within [0, size - 1].
    int maskS;
    int maskT;
    int coord;
    // Every texel of the texture is the same.
    bool uniformTexture;
    int channel;
    u32 constantColor;
    // A second stage multiplies the colour (not the alpha) by the rasterised alpha, for premultiplied
    // blending; only the four common combiners take it.
    bool premultiply;
    // Bits of a frame-buffer pixel that a draw writes, and the alpha forced by the destination alpha.
    u32 writeMask;
    bool forceAlpha;
    u32 forcedAlpha;
    bool zEnable;
    bool zUpdate;
    bool earlyDepth;
    bool zLess;
    bool zEqual;
    bool zGreater;
    bool alphaAlwaysPasses;
    // The alphas that pass are the run [alphaLow, alphaHigh] (as the common compares make them), so
    // lanes can test them without the table.
    bool alphaRange;
    int alphaLow;
    int alphaHigh;
    const bool* alphaPasses;
    // kSpanStage: the inputs a, b, c and d (colour and alpha sources; constants packed as a pixel).
    SpanArgument argColor[4];
    SpanArgument argAlpha[4];
    u32 argConstant[4];
    SpanStageOp stageOp[2];
    // Linear fog (perspective or orthographic): the constants of the general path's arithmetic.
    bool fog;
    bool fogOrtho;
    f32 fogNear;
    f32 fogFar;
    // far - near, far * near and end - start, each rounded as the general path rounds it.
    f32 fogDepthRange;
    f32 fogProduct;
    f32 fogStart;
    f32 fogRange;
    u32 fogColor;
};

// Edge k runs between the two vertices other than vertex k.
__attribute__((always_inline)) inline s64 edgeAt(const TriangleSetup& t, int k, s64 px, s64 py)
{
    const int a = k == 0 ? 1 : (k == 1 ? 2 : 0);
    const int b = k == 0 ? 2 : (k == 1 ? 0 : 1);
    return (t.x[b] - t.x[a]) * (py - t.y[a]) - (t.y[b] - t.y[a]) * (px - t.x[a]);
}

// The covered pixels [x0, x1) of row y and the edge values e1 and e2 at x0, found by testing the box's
// pixels one by one; false when there are none. Each edge allows a half-line of the row, so the covered
// pixels are one run.
inline bool rowSpan(const TriangleSetup& t, int y, int& x0, int& x1, s64& e1, s64& e2)
{
    const s64 one = 1 << kSubPixelBits;
    const s64 py = static_cast<s64>(y) * one + one / 2;
    const s64 px = static_cast<s64>(t.minX) * one + one / 2;
    const s64 e[3] = {edgeAt(t, 0, px, py), edgeAt(t, 1, px, py), edgeAt(t, 2, px, py)};
    const s64 width = t.maxX - t.minX;
    s64 a = e[0];
    s64 b = e[1];
    s64 c = e[2];
    s64 n = 0;
    for (; n < width && !(a >= t.bias[0] && b >= t.bias[1] && c >= t.bias[2]); ++n) {
        a += t.stepX[0];
        b += t.stepX[1];
        c += t.stepX[2];
    }
    const s64 first = n;
    for (; n < width && a >= t.bias[0] && b >= t.bias[1] && c >= t.bias[2]; ++n) {
        a += t.stepX[0];
        b += t.stepX[1];
        c += t.stepX[2];
    }
    const s64 last = n;
    if (first >= last) {
        return false;
    }
    x0 = t.minX + static_cast<int>(first);
    x1 = t.minX + static_cast<int>(last);
    e1 = e[1] + first * t.stepX[1];
    e2 = e[2] + first * t.stepX[2];
    return true;
}

// The covered pixels of a triangle's rows, row after row, with integer steps alone: the same runs as
// rowSpan finds. An edge that bounds a row on the left or the right holds floor(e / |stepX|) (e less
// its bias) as a quotient and remainder, which a row's step moves on without dividing.
class RowWalker {
public:
    // Starts at row y.
    __attribute__((always_inline)) RowWalker(const TriangleSetup& t, int y) : mLeft(t.minX), mWidth(t.maxX - t.minX)
    {
        const s64 one = 1 << kSubPixelBits;
        const s64 py = static_cast<s64>(y) * one + one / 2;
        const s64 px = static_cast<s64>(t.minX) * one + one / 2;
        const int a[3] = {1, 2, 0};
        const int b[3] = {2, 0, 1};
        for (int k = 0; k < 3; ++k) {
            mStepX[k] = t.stepX[k];
            mEdge[k] = edgeAt(t, k, px, py);
            mStepY[k] = (t.x[b[k]] - t.x[a[k]]) * one;
            const s64 above = mEdge[k] - t.bias[k];
            // A level edge keeps or drops whole rows: its value less the bias (a quotient by 1) is all it needs.
            mSize[k] = mStepX[k] < 0 ? -mStepX[k] : (mStepX[k] > 0 ? mStepX[k] : 1);
            mQuotient[k] = floorDivide(above, mSize[k]);
            mRemainder[k] = above - mQuotient[k] * mSize[k];
            mQuotientStep[k] = floorDivide(mStepY[k], mSize[k]);
            mRemainderStep[k] = mStepY[k] - mQuotientStep[k] * mSize[k];
        }
    }

    // The covered pixels [x0, x1) of the current row, as offsets from the box's left, and the edge values
    // e1 and e2 at x0; false when there are none.
    __attribute__((always_inline)) bool span(int& x0, int& x1, s64& e1, s64& e2) const
    {
        s64 first = 0;
        s64 last = mWidth;
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            if (mStepX[k] > 0) {
                first = std::max(first, -mQuotient[k]);
            } else if (mStepX[k] < 0) {
                last = std::min(last, mQuotient[k] + 1);
            } else if (mQuotient[k] < 0) {
                return false;
            }
        }
        if (first >= last) {
            return false;
        }
        x0 = static_cast<int>(first);
        x1 = static_cast<int>(last);
        e1 = mEdge[1] + first * mStepX[1];
        e2 = mEdge[2] + first * mStepX[2];
        return true;
    }

    // The same run in screen columns.
    __attribute__((always_inline)) bool screenSpan(int& x0, int& x1, s64& e1, s64& e2) const
    {
        if (!span(x0, x1, e1, e2)) {
            return false;
        }
        x0 += mLeft;
        x1 += mLeft;
        return true;
    }

    __attribute__((always_inline)) void nextRow()
    {
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            mEdge[k] += mStepY[k];
            // Without a branch: the carry's pattern along a sloping edge is hard to foresee.
            const s64 remainder = mRemainder[k] + mRemainderStep[k];
            const bool carry = remainder >= mSize[k];
            mQuotient[k] += mQuotientStep[k] + (carry ? 1 : 0);
            mRemainder[k] = carry ? remainder - mSize[k] : remainder;
        }
    }

private:
    static s64 floorDivide(s64 value, s64 divisor)
    {
        const s64 quotient = value / divisor;
        return quotient * divisor > value ? quotient - 1 : quotient;
    }

    int mLeft;
    s64 mWidth;
    s64 mStepX[3];
    s64 mStepY[3];
    s64 mEdge[3];
    s64 mSize[3];
    s64 mQuotient[3];
    s64 mRemainder[3];
    s64 mQuotientStep[3];
    s64 mRemainderStep[3];
};

// Fills the triangle's rows [minY, maxY). Counts the pixels written.
typedef void (*SpanFunction)(const FastDraw& draw, const TriangleSetup& t, int minY, int maxY, u64& written);

// The specialised span for a texture mode, combiner and blend, in the widest instructions up to the
// given ones that the machine has; null where there is none.
SpanFunction specialisedSpan(SpanTexture texture, SpanCombiner combiner, SpanBlend blend, SpanInstructions widest);

}  // namespace sdk::gx
