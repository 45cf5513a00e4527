// What the rasteriser's triangle set-up hands to the functions that fill a row of pixels: the triangle,
// ready for any band of rows, and the state a specialised span function reads, resolved once per draw.
#pragma once

#include "sdk/gx/gx_internal.h"

namespace sdk::gx {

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

// The one-stage combiner settings with a specialised span.
enum SpanCombiner {
    kSpanPassColor,
    kSpanConstant,
    kSpanReplace,
    kSpanModulate,
    kSpanCombiners,
};

enum SpanBlend {
    kSpanOverwrite,
    kSpanSourceAlpha,
    kSpanBlends,
};

// Draw state as the specialised spans read it.
struct FastDraw {
    const u32* texels;
    int textureWidth;
    int textureHeight;
    f32 textureWidthF;
    f32 textureHeightF;
    // Wrapping is (coordinate & mask) clamped to [0, size - 1]: repeat of a power of two, or clamp.
    int maskS;
    int maskT;
    int coord;
    int channel;
    u32 constantColor;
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
    const bool* alphaPasses;
};

// Fills the pixels [x0, x1) of row y; e1 and e2 are the edge values at x0. Counts the pixels written.
typedef void (*SpanFunction)(const FastDraw& draw, const TriangleSetup& t, int y, int x0, int x1, s64 e1, s64 e2,
                             u64& written);

// The specialised span for a texture mode, combiner and blend; null where the machine has none.
SpanFunction specialisedSpan(SpanTexture texture, SpanCombiner combiner, SpanBlend blend);

}  // namespace sdk::gx
