// Specialised spans: the common one-stage draws, four pixels at a time (eight for any one-stage combiner
// in the newer encodings). Each step repeats the general path's arithmetic exactly (the same float
// operations in the same order, the same integer rounding), so a pixel comes out bit for bit as the
// general path draws it; only the bookkeeping around it is gone.
#include "sdk/gx/gx_span.h"
#include "sdk/unfused.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace sdk::gx {

#if defined(__SSE2__)

namespace {

// An attribute's plane in lanes, set once per span: the frame buffer's stores may alias anything, so
// values read through the triangle inside the loop would be read again after every store.
struct PlaneLanes {
    __m128 base;
    __m128 d1;
    __m128 d2;
};

__attribute__((always_inline)) inline PlaneLanes planeLanes(const Interpolant& i)
{
    return {_mm_set1_ps(i.base), _mm_set1_ps(i.d1), _mm_set1_ps(i.d2)};
}

__attribute__((always_inline)) inline __m128 interpolate(const PlaneLanes& p, __m128 l1, __m128 l2)
{
    return _mm_add_ps(_mm_add_ps(p.base, _mm_mul_ps(l1, p.d1)), _mm_mul_ps(l2, p.d2));
}

__attribute__((always_inline)) inline __m128i select(__m128i mask, __m128i yes, __m128i no)
{
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

__attribute__((always_inline)) inline __m128i floorLanes(__m128 value)
{
    const __m128i truncated = _mm_cvttps_epi32(value);
    return _mm_add_epi32(truncated, _mm_castps_si128(_mm_cmplt_ps(value, _mm_cvtepi32_ps(truncated))));
}

// Repeat of a power of two is a mask; clamp keeps the coordinate within [0, last].
__attribute__((always_inline)) inline __m128i wrapLanes(__m128i coordinate, __m128i mask, __m128i last, bool repeat)
{
    if (repeat) {
        return _mm_and_si128(coordinate, mask);
    }
    coordinate = _mm_andnot_si128(_mm_srai_epi32(coordinate, 31), coordinate);
    return select(_mm_cmpgt_epi32(coordinate, last), last, coordinate);
}

__attribute__((always_inline)) inline __m128i gather(const u32* texels, __m128i x, __m128i y, __m128i width)
{
    // Texture sides are below 32768, so one 16-bit multiply-add makes y * width + x.
    alignas(16) s32 index[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_add_epi32(_mm_madd_epi16(y, width), x));
    return _mm_set_epi32(static_cast<int>(texels[index[3]]), static_cast<int>(texels[index[2]]),
                         static_cast<int>(texels[index[1]]), static_cast<int>(texels[index[0]]));
}

struct Sampler {
    const u32* texels;
    __m128i width;
    __m128i maskS;
    __m128i maskT;
    __m128i lastS;
    __m128i lastT;
    __m128 widthF;
    __m128 heightF;
    bool repeatS;
    bool repeatT;
};

__attribute__((always_inline)) inline Sampler sampler(const FastDraw& d)
{
    return {d.texels,
            _mm_set1_epi32(d.textureWidth),
            _mm_set1_epi32(d.maskS),
            _mm_set1_epi32(d.maskT),
            _mm_set1_epi32(d.textureWidth - 1),
            _mm_set1_epi32(d.textureHeight - 1),
            _mm_set1_ps(d.textureWidthF),
            _mm_set1_ps(d.textureHeightF),
            d.maskS != -1,
            d.maskT != -1};
}

__attribute__((always_inline)) inline __m128i samplePoint(const Sampler& k, __m128 s, __m128 t)
{
    const __m128i x = wrapLanes(floorLanes(_mm_mul_ps(s, k.widthF)), k.maskS, k.lastS, k.repeatS);
    const __m128i y = wrapLanes(floorLanes(_mm_mul_ps(t, k.heightF)), k.maskT, k.lastT, k.repeatT);
    return gather(k.texels, x, y, k.width);
}

// Weights of four pixels, each repeated over its pixel's four 16-bit channels: pixels 0-1 or 2-3.
__attribute__((always_inline)) inline __m128i spreadWeights(__m128i weights, bool upper)
{
    const __m128i packed = _mm_packs_epi32(weights, weights);
    const __m128i pairs = _mm_unpacklo_epi16(packed, packed);
    return upper ? _mm_unpackhi_epi32(pairs, pairs) : _mm_unpacklo_epi32(pairs, pairs);
}

// Two pixels of bilinear filtering in 16-bit channels; results as 32-bit sums narrowed to 16 bits.
__attribute__((always_inline)) inline __m128i filterPair(__m128i c00, __m128i c10, __m128i c01, __m128i c11, __m128i wx, __m128i wy)
{
    const __m128i whole = _mm_set1_epi16(256);
    const __m128i ix = _mm_sub_epi16(whole, wx);
    // Each row's blend stays below 65281, so it fits 16 bits unsigned.
    const __m128i top = _mm_add_epi16(_mm_mullo_epi16(c00, ix), _mm_mullo_epi16(c10, wx));
    const __m128i bottom = _mm_add_epi16(_mm_mullo_epi16(c01, ix), _mm_mullo_epi16(c11, wx));
    // Shifted to signed for the multiply-add; the shift comes back as 32768 * 256 in the sum.
    const __m128i sign = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i topSigned = _mm_xor_si128(top, sign);
    const __m128i bottomSigned = _mm_xor_si128(bottom, sign);
    const __m128i iy = _mm_sub_epi16(whole, wy);
    const __m128i rounding = _mm_set1_epi32(32768 * 256 + 32768);
    const __m128i first = _mm_madd_epi16(_mm_unpacklo_epi16(topSigned, bottomSigned), _mm_unpacklo_epi16(iy, wy));
    const __m128i second = _mm_madd_epi16(_mm_unpackhi_epi16(topSigned, bottomSigned), _mm_unpackhi_epi16(iy, wy));
    return _mm_packs_epi32(_mm_srli_epi32(_mm_add_epi32(first, rounding), 16),
                           _mm_srli_epi32(_mm_add_epi32(second, rounding), 16));
}

// Four texels at a time, any wrap: the edges of a texture.
__attribute__((always_inline)) inline __m128i filterGathered(const Sampler& k, __m128i x0, __m128i x1, __m128i y0,
                                                              __m128i y1, __m128i wx, __m128i wy)
{
    const __m128i c00 = gather(k.texels, x0, y0, k.width);
    const __m128i c10 = gather(k.texels, x1, y0, k.width);
    const __m128i c01 = gather(k.texels, x0, y1, k.width);
    const __m128i c11 = gather(k.texels, x1, y1, k.width);
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = filterPair(_mm_unpacklo_epi8(c00, zero), _mm_unpacklo_epi8(c10, zero),
                                   _mm_unpacklo_epi8(c01, zero), _mm_unpacklo_epi8(c11, zero),
                                   spreadWeights(wx, false), spreadWeights(wy, false));
    const __m128i high = filterPair(_mm_unpackhi_epi8(c00, zero), _mm_unpackhi_epi8(c10, zero),
                                    _mm_unpackhi_epi8(c01, zero), _mm_unpackhi_epi8(c11, zero),
                                    spreadWeights(wx, true), spreadWeights(wy, true));
    return _mm_packus_epi16(low, high);
}

// Two horizontal neighbours from one load, channels interleaved (left, right) in 16 bits.
__attribute__((always_inline)) inline __m128i neighbours(const u32* texels, s32 index)
{
    const __m128i pair = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + index));
    return _mm_unpacklo_epi8(_mm_unpacklo_epi8(pair, _mm_srli_si128(pair, 4)), _mm_setzero_si128());
}

// The horizontal blends of a pixel's two rows, as 32-bit channels less 32768.
__attribute__((always_inline)) inline void blendRows(const u32* texels, s32 row0, s32 row1, __m128i weights,
                                                      __m128i& top, __m128i& bottom)
{
    const __m128i shift = _mm_set1_epi32(32768);
    top = _mm_sub_epi32(_mm_madd_epi16(neighbours(texels, row0), weights), shift);
    bottom = _mm_sub_epi32(_mm_madd_epi16(neighbours(texels, row1), weights), shift);
}

// (top * (256 - wy) + bottom * wy + 32768) >> 16 for two pixels; top and bottom arrive less 32768.
__attribute__((always_inline)) inline __m128i blendColumns(__m128i top0, __m128i bottom0, __m128i top1,
                                                            __m128i bottom1, __m128i weights0, __m128i weights1)
{
    const __m128i rounding = _mm_set1_epi32(32768 * 256 + 32768);
    const __m128i tops = _mm_packs_epi32(top0, top1);
    const __m128i bottoms = _mm_packs_epi32(bottom0, bottom1);
    const __m128i first = _mm_madd_epi16(_mm_unpacklo_epi16(tops, bottoms), weights0);
    const __m128i second = _mm_madd_epi16(_mm_unpackhi_epi16(tops, bottoms), weights1);
    return _mm_packs_epi32(_mm_srli_epi32(_mm_add_epi32(first, rounding), 16),
                           _mm_srli_epi32(_mm_add_epi32(second, rounding), 16));
}

// The 256-bit forms of the filtering and the colour arithmetic, for the newer instruction encoding. They
// are reached only from the spans built for it, which take every call in whole.

// Texel pairs (a texel and its right neighbour) of four pixels, read by two gathers, one per texel row:
// the same sums as blendRows and blendColumns.
__attribute__((target("avx2"))) inline __m128i filterNeighboursWide(const Sampler& k, __m128i x0, __m128i y0,
                                                                     __m128i y1, __m128i wx, __m128i wy)
{
    const long long* pairs = reinterpret_cast<const long long*>(k.texels);
    const __m256i top = _mm256_i32gather_epi64(pairs, _mm_add_epi32(_mm_madd_epi16(y0, k.width), x0), 4);
    const __m256i bottom = _mm256_i32gather_epi64(pairs, _mm_add_epi32(_mm_madd_epi16(y1, k.width), x0), 4);
    // Each 128-bit half holds two pixels' pairs: the first or the second of them, channels interleaved
    // (left, right) in 16 bits.
    const __m256i firstPixel =
        _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, 0, -1, 4, -1, 1, -1, 5, -1, 2, -1,
                         6, -1, 3, -1, 7, -1);
    const __m256i secondPixel =
        _mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1, 8, -1, 12, -1, 9, -1, 13, -1,
                         10, -1, 14, -1, 11, -1, 15, -1);
    // Pixels 0 and 2 sit in the first pixel of each half, 1 and 3 in the second.
    const __m256i evenLanes = _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2);
    const __m256i oddLanes = _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3);
    const __m128i whole = _mm_set1_epi16(256);
    const __m128i wx16 = _mm_packs_epi32(wx, wx);
    const __m256i xWeights = _mm256_castsi128_si256(_mm_unpacklo_epi16(_mm_sub_epi16(whole, wx16), wx16));
    const __m256i iy = _mm256_castsi128_si256(_mm_sub_epi32(_mm_set1_epi32(256), wy));
    const __m256i wy256 = _mm256_castsi128_si256(wy);
    const __m256i rounding = _mm256_set1_epi32(32768);
    __m256i sums[2];
#pragma GCC unroll 4
    for (int odd = 0; odd < 2; ++odd) {
        const __m256i pixel = odd == 0 ? firstPixel : secondPixel;
        const __m256i lanes = odd == 0 ? evenLanes : oddLanes;
        const __m256i weights = _mm256_permutevar8x32_epi32(xWeights, lanes);
        const __m256i upper = _mm256_madd_epi16(_mm256_shuffle_epi8(top, pixel), weights);
        const __m256i lower = _mm256_madd_epi16(_mm256_shuffle_epi8(bottom, pixel), weights);
        const __m256i sum = _mm256_add_epi32(_mm256_mullo_epi32(upper, _mm256_permutevar8x32_epi32(iy, lanes)),
                                             _mm256_mullo_epi32(lower, _mm256_permutevar8x32_epi32(wy256, lanes)));
        sums[odd] = _mm256_srli_epi32(_mm256_add_epi32(sum, rounding), 16);
    }
    // Halves of pixels (0, 2) and (1, 3) pack to halves of (0, 1) and (2, 3).
    const __m256i packed = _mm256_packus_epi32(sums[0], sums[1]);
    return _mm_packus_epi16(_mm256_castsi256_si128(packed), _mm256_extracti128_si256(packed, 1));
}

__attribute__((target("avx2"))) inline __m128i modulateWide(__m128i texture, __m128i raster)
{
    const __m256i t = _mm256_cvtepu8_epi16(texture);
    const __m256i r = _mm256_cvtepu8_epi16(raster);
    const __m256i weight = _mm256_add_epi16(r, _mm256_srli_epi16(r, 7));
    const __m256i product = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(t, weight), _mm256_set1_epi16(128)), 8);
    return _mm_packus_epi16(_mm256_castsi256_si128(product), _mm256_extracti128_si256(product, 1));
}

__attribute__((target("avx2"))) inline __m256i mul255Wide(__m256i a, __m256i b)
{
    const __m256i product = _mm256_add_epi16(_mm256_mullo_epi16(a, b), _mm256_set1_epi16(128));
    return _mm256_srli_epi16(_mm256_add_epi16(product, _mm256_srli_epi16(product, 8)), 8);
}

// The blends: the source weighed by its alpha (or by one, premultiplied), the target by one less that alpha
// (or by one, additive).
template <SpanBlend kBlend>
__attribute__((target("avx2"))) inline __m128i blendWide(__m128i source, __m128i target)
{
    const __m256i s = _mm256_cvtepu8_epi16(source);
    const __m256i d = _mm256_cvtepu8_epi16(target);
    const __m256i full = _mm256_set1_epi16(255);
    const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xFF), 0xFF);
    const __m256i sourceFactor = kBlend == kSpanPremultiplied ? full : alpha;
    const __m256i targetFactor = kBlend == kSpanAdditive ? full : _mm256_sub_epi16(full, alpha);
    const __m256i sum = _mm256_add_epi16(mul255Wide(s, sourceFactor), mul255Wide(d, targetFactor));
    return _mm_packus_epi16(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
}

template <bool kWide>
__attribute__((always_inline)) inline __m128i sampleBilinear(const Sampler& k, __m128 s, __m128 t)
{
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 scale = _mm_set1_ps(256.0f);
    const __m128 uc = _mm_sub_ps(_mm_mul_ps(s, k.widthF), half);
    const __m128 vc = _mm_sub_ps(_mm_mul_ps(t, k.heightF), half);
    const __m128i ix = floorLanes(uc);
    const __m128i iy = floorLanes(vc);
    const __m128i wx = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(uc, _mm_cvtepi32_ps(ix)), scale));
    const __m128i wy = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(vc, _mm_cvtepi32_ps(iy)), scale));
    const __m128i one = _mm_set1_epi32(1);
    const __m128i x0 = wrapLanes(ix, k.maskS, k.lastS, k.repeatS);
    const __m128i x1 = wrapLanes(_mm_add_epi32(ix, one), k.maskS, k.lastS, k.repeatS);
    const __m128i y0 = wrapLanes(iy, k.maskT, k.lastT, k.repeatT);
    const __m128i y1 = wrapLanes(_mm_add_epi32(iy, one), k.maskT, k.lastT, k.repeatT);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(x1, _mm_add_epi32(x0, one))) != 0xFFFF) {
        return filterGathered(k, x0, x1, y0, y1, wx, wy);
    }
    if constexpr (kWide) {
        return filterNeighboursWide(k, x0, y0, y1, wx, wy);
    }
    // Away from the edges a texel's right neighbour follows it in memory (decoded textures hold one
    // texel more than they show, so the last one has a neighbour to read too).
    alignas(16) s32 row0[4];
    alignas(16) s32 row1[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(row0), _mm_add_epi32(_mm_madd_epi16(y0, k.width), x0));
    _mm_store_si128(reinterpret_cast<__m128i*>(row1), _mm_add_epi32(_mm_madd_epi16(y1, k.width), x0));
    const __m128i whole = _mm_set1_epi16(256);
    const __m128i wx16 = _mm_packs_epi32(wx, wx);
    const __m128i wy16 = _mm_packs_epi32(wy, wy);
    const __m128i xWeights = _mm_unpacklo_epi16(_mm_sub_epi16(whole, wx16), wx16);
    const __m128i yWeights = _mm_unpacklo_epi16(_mm_sub_epi16(whole, wy16), wy16);
    __m128i top[4];
    __m128i bottom[4];
    blendRows(k.texels, row0[0], row1[0], _mm_shuffle_epi32(xWeights, 0x00), top[0], bottom[0]);
    blendRows(k.texels, row0[1], row1[1], _mm_shuffle_epi32(xWeights, 0x55), top[1], bottom[1]);
    blendRows(k.texels, row0[2], row1[2], _mm_shuffle_epi32(xWeights, 0xAA), top[2], bottom[2]);
    blendRows(k.texels, row0[3], row1[3], _mm_shuffle_epi32(xWeights, 0xFF), top[3], bottom[3]);
    const __m128i low = blendColumns(top[0], bottom[0], top[1], bottom[1], _mm_shuffle_epi32(yWeights, 0x00),
                                     _mm_shuffle_epi32(yWeights, 0x55));
    const __m128i high = blendColumns(top[2], bottom[2], top[3], bottom[3], _mm_shuffle_epi32(yWeights, 0xAA),
                                      _mm_shuffle_epi32(yWeights, 0xFF));
    return _mm_packus_epi16(low, high);
}

// Four rasterised colours, clamped to bytes and packed as the frame buffer packs them.
__attribute__((always_inline)) inline __m128i rasterColor(const PlaneLanes* color, __m128 l1, __m128 l2, __m128 w,
                                                          bool perspective)
{
    const __m128 half = _mm_set1_ps(0.5f);
    __m128i c[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        __m128 v = interpolate(color[i], l1, l2);
        if (perspective) {
            v = _mm_mul_ps(v, w);
        }
        c[i] = _mm_cvttps_epi32(_mm_add_ps(v, half));
    }
    // Saturating packs clamp exactly as a byte clamp of the integer would.
    const __m128i planes = _mm_packus_epi16(_mm_packs_epi32(c[0], c[1]), _mm_packs_epi32(c[2], c[3]));
    const __m128i mixed = _mm_unpacklo_epi8(planes, _mm_srli_si128(planes, 8));
    return _mm_unpacklo_epi8(mixed, _mm_srli_si128(mixed, 8));
}

// d + lerp(0, texture, raster) with the raster value's 0-255 turned into a 0-256 weight.
__attribute__((always_inline)) inline __m128i modulate(__m128i texture, __m128i raster)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i rounding = _mm_set1_epi16(128);
    __m128i halves[2];
#pragma GCC unroll 4
    for (int h = 0; h < 2; ++h) {
        const __m128i t = h == 0 ? _mm_unpacklo_epi8(texture, zero) : _mm_unpackhi_epi8(texture, zero);
        const __m128i r = h == 0 ? _mm_unpacklo_epi8(raster, zero) : _mm_unpackhi_epi8(raster, zero);
        const __m128i weight = _mm_add_epi16(r, _mm_srli_epi16(r, 7));
        halves[h] = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(t, weight), rounding), 8);
    }
    return _mm_packus_epi16(halves[0], halves[1]);
}

__attribute__((always_inline)) inline __m128i mul255(__m128i a, __m128i b)
{
    const __m128i product = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(product, _mm_srli_epi16(product, 8)), 8);
}

template <SpanBlend kBlend>
__attribute__((always_inline)) inline __m128i blend(__m128i source, __m128i target)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    __m128i halves[2];
#pragma GCC unroll 4
    for (int h = 0; h < 2; ++h) {
        const __m128i s = h == 0 ? _mm_unpacklo_epi8(source, zero) : _mm_unpackhi_epi8(source, zero);
        const __m128i d = h == 0 ? _mm_unpacklo_epi8(target, zero) : _mm_unpackhi_epi8(target, zero);
        const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
        const __m128i sourceFactor = kBlend == kSpanPremultiplied ? full : alpha;
        const __m128i targetFactor = kBlend == kSpanAdditive ? full : _mm_sub_epi16(full, alpha);
        halves[h] = _mm_add_epi16(mul255(s, sourceFactor), mul255(d, targetFactor));
    }
    return _mm_packus_epi16(halves[0], halves[1]);
}

// The rasterised alpha over the colour channels and a full weight over the alpha, so that modulating by
// it multiplies the colour alone.
__attribute__((always_inline)) inline __m128i rasterAlphaWeights(__m128i raster)
{
    const __m128i alpha = _mm_srli_epi32(raster, 24);
    return _mm_or_si128(_mm_or_si128(alpha, _mm_slli_epi32(alpha, 8)),
                        _mm_or_si128(_mm_slli_epi32(alpha, 16), _mm_set1_epi32(static_cast<int>(0xFF000000u))));
}

// A pixel's alpha in all four of its bytes.
__attribute__((always_inline)) inline __m128i spreadAlpha(__m128i color)
{
    const __m128i alpha = _mm_srli_epi32(color, 24);
    const __m128i two = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 8));
    return _mm_or_si128(two, _mm_slli_epi32(two, 16));
}

// The lanes a kSpanStage draw keeps for its whole span: each input as masks over the sources it takes
// its colour and alpha bytes from (constants already masked), and the op's factors for two pixels'
// channels (colour, colour, colour, alpha) in 16 bits.
struct StageLanes {
    __m128i constant[4];
    __m128i fromTexture[4];
    __m128i fromTextureAlpha[4];
    __m128i fromRaster[4];
    __m128i fromRasterAlpha[4];
    __m128i bias;
    __m128i scale;
    __m128i round;
    __m128i multiplier;
    __m128i negate;
    // a and d are zero (a product of b and c, as most materials are): d's part is the bias times the scale.
    bool product;
    __m128i scaledBias;
};

__attribute__((always_inline)) inline __m128i channelLanes(s16 color, s16 alpha)
{
    return _mm_setr_epi16(color, color, color, alpha, color, color, color, alpha);
}

inline StageLanes stageLanes(const FastDraw& d)
{
    StageLanes lanes;
    for (int i = 0; i < 4; ++i) {
        u32 masks[5] = {0, 0, 0, 0, 0};
        masks[d.argColor[i]] |= 0x00FFFFFFu;
        // An alpha's byte is the same in a colour and in its alpha spread over the pixel.
        const SpanArgument alpha = d.argAlpha[i] == kSpanArgTextureAlpha
                                       ? kSpanArgTexture
                                       : (d.argAlpha[i] == kSpanArgRasterAlpha ? kSpanArgRaster : d.argAlpha[i]);
        masks[alpha] |= 0xFF000000u;
        lanes.constant[i] = _mm_set1_epi32(static_cast<int>(d.argConstant[i] & masks[kSpanArgConstant]));
        lanes.fromTexture[i] = _mm_set1_epi32(static_cast<int>(masks[kSpanArgTexture]));
        lanes.fromTextureAlpha[i] = _mm_set1_epi32(static_cast<int>(masks[kSpanArgTextureAlpha]));
        lanes.fromRaster[i] = _mm_set1_epi32(static_cast<int>(masks[kSpanArgRaster]));
        lanes.fromRasterAlpha[i] = _mm_set1_epi32(static_cast<int>(masks[kSpanArgRasterAlpha]));
    }
    const SpanStageOp& c = d.stageOp[0];
    const SpanStageOp& a = d.stageOp[1];
    lanes.bias = channelLanes(c.bias, a.bias);
    lanes.scale = channelLanes(c.scale, a.scale);
    lanes.round = channelLanes(static_cast<s16>(c.round), static_cast<s16>(a.round));
    lanes.multiplier = channelLanes(static_cast<s16>(c.multiplier), static_cast<s16>(a.multiplier));
    lanes.negate = channelLanes(c.subtract ? -1 : 0, a.subtract ? -1 : 0);
    lanes.product = true;
    for (int i : {0, 3}) {
        lanes.product = lanes.product && d.argColor[i] == kSpanArgConstant && d.argAlpha[i] == kSpanArgConstant &&
                        d.argConstant[i] == 0;
    }
    lanes.scaledBias = _mm_mullo_epi16(lanes.bias, lanes.scale);
    return lanes;
}

// d + lerp(a, b, c) with the stage's op, bias and scale, for two pixels in 16-bit channels. The general
// path's (d << 8 +- lerp + bias) * scale, rounded by 8 bits, is d's part times the scale plus the lerp's
// part rounded on its own, as d's part is a whole multiple of 256: that keeps every step in 16 bits.
__attribute__((always_inline)) inline __m128i stageHalf(const StageLanes& k, __m128i a, __m128i b, __m128i c,
                                                         __m128i d)
{
    const __m128i weight = _mm_add_epi16(c, _mm_srli_epi16(c, 7));
    const __m128i lerp = _mm_add_epi16(_mm_mullo_epi16(a, _mm_sub_epi16(_mm_set1_epi16(256), weight)),
                                       _mm_mullo_epi16(b, weight));
    const __m128i part = _mm_mulhi_epu16(_mm_add_epi16(lerp, k.round), k.multiplier);
    const __m128i signedPart = _mm_sub_epi16(_mm_xor_si128(part, k.negate), k.negate);
    return _mm_add_epi16(_mm_mullo_epi16(_mm_add_epi16(d, k.bias), k.scale), signedPart);
}

// b times c's weight, rounded and scaled as stageHalf does with a and d zero.
__attribute__((always_inline)) inline __m128i productHalf(const StageLanes& k, __m128i b, __m128i c)
{
    const __m128i weight = _mm_add_epi16(c, _mm_srli_epi16(c, 7));
    const __m128i part = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(b, weight), k.round), k.multiplier);
    return _mm_add_epi16(k.scaledBias, _mm_sub_epi16(_mm_xor_si128(part, k.negate), k.negate));
}

__attribute__((always_inline)) inline __m128i stageCombine(const StageLanes& k, __m128i texel, __m128i raster)
{
    const __m128i texelAlpha = spreadAlpha(texel);
    const __m128i rasterAlpha = spreadAlpha(raster);
    __m128i args[4];
    if (k.product) {
#pragma GCC unroll 2
        for (int i = 1; i < 3; ++i) {
            const __m128i texture = _mm_or_si128(_mm_and_si128(texel, k.fromTexture[i]),
                                                 _mm_and_si128(texelAlpha, k.fromTextureAlpha[i]));
            const __m128i lit = _mm_or_si128(_mm_and_si128(raster, k.fromRaster[i]),
                                             _mm_and_si128(rasterAlpha, k.fromRasterAlpha[i]));
            args[i] = _mm_or_si128(k.constant[i], _mm_or_si128(texture, lit));
        }
        const __m128i zero = _mm_setzero_si128();
        return _mm_packus_epi16(
            productHalf(k, _mm_unpacklo_epi8(args[1], zero), _mm_unpacklo_epi8(args[2], zero)),
            productHalf(k, _mm_unpackhi_epi8(args[1], zero), _mm_unpackhi_epi8(args[2], zero)));
    }
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const __m128i texture = _mm_or_si128(_mm_and_si128(texel, k.fromTexture[i]),
                                             _mm_and_si128(texelAlpha, k.fromTextureAlpha[i]));
        const __m128i lit = _mm_or_si128(_mm_and_si128(raster, k.fromRaster[i]),
                                         _mm_and_si128(rasterAlpha, k.fromRasterAlpha[i]));
        args[i] = _mm_or_si128(k.constant[i], _mm_or_si128(texture, lit));
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = stageHalf(k, _mm_unpacklo_epi8(args[0], zero), _mm_unpacklo_epi8(args[1], zero),
                                  _mm_unpacklo_epi8(args[2], zero), _mm_unpacklo_epi8(args[3], zero));
    const __m128i high = stageHalf(k, _mm_unpackhi_epi8(args[0], zero), _mm_unpackhi_epi8(args[1], zero),
                                   _mm_unpackhi_epi8(args[2], zero), _mm_unpackhi_epi8(args[3], zero));
    // The saturating pack is the final clamp to bytes.
    return _mm_packus_epi16(low, high);
}

// Linear fog's constants in lanes, for the whole span.
struct FogLanes {
    bool ortho;
    bool ranged;
    __m128 nearZ;
    __m128 farZ;
    __m128 depthRange;
    __m128 product;
    __m128 start;
    __m128 range;
    __m128i color;
};

inline FogLanes fogLanes(const FastDraw& d)
{
    return {d.fogOrtho,
            d.fogRange != 0.0f,
            _mm_set1_ps(d.fogNear),
            _mm_set1_ps(d.fogFar),
            _mm_set1_ps(d.fogDepthRange),
            _mm_set1_ps(d.fogProduct),
            _mm_set1_ps(d.fogStart),
            _mm_set1_ps(d.fogRange),
            _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(d.fogColor)), _mm_setzero_si128())};
}

// Linear fog's weights (0-256) of four depths clamped to [0, 1].
__attribute__((always_inline)) inline __m128i fogWeights(const FogLanes& k, __m128 depth)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 eyeZ;
    if (k.ortho) {
        eyeZ = _mm_add_ps(k.nearZ, _mm_mul_ps(depth, k.depthRange));
    } else {
        const __m128 divisor = _mm_sub_ps(k.farZ, _mm_mul_ps(depth, k.depthRange));
        const __m128 zeroDivisor = _mm_cmpeq_ps(divisor, zero);
        // A zero divisor's lane is replaced before dividing, so that no lane divides by zero.
        const __m128 quotient = _mm_div_ps(k.product, _mm_or_ps(divisor, _mm_and_ps(zeroDivisor, one)));
        eyeZ = _mm_or_ps(_mm_and_ps(zeroDivisor, k.farZ), _mm_andnot_ps(zeroDivisor, quotient));
    }
    __m128 f = one;
    if (k.ranged) {
        f = _mm_div_ps(_mm_sub_ps(eyeZ, k.start), k.range);
    }
    const __m128 below = _mm_cmplt_ps(f, zero);
    const __m128 above = _mm_cmpgt_ps(f, one);
    f = _mm_or_ps(_mm_andnot_ps(above, f), _mm_and_ps(above, one));
    f = _mm_andnot_ps(below, f);
    return _mm_cvttps_epi32(_mm_mul_ps(f, _mm_set1_ps(256.0f)));
}

// Whether depth (in lane 0) is still short of the fog: a weight of 0, and for perspective fog a positive divisor.
__attribute__((noinline)) bool clearOfFog(const FogLanes& k, u32 depthBits)
{
    f32 depth;
    memcpy(&depth, &depthBits, sizeof depth);
    const __m128 lanes = _mm_set1_ps(depth);
    const bool positive =
        k.ortho || _mm_cvtss_f32(_mm_sub_ps(k.farZ, _mm_mul_ps(lanes, k.depthRange))) > 0.0f;
    return positive && _mm_cvtsi128_si32(fogWeights(k, lanes)) == 0;
}

// The greatest depth up to which linear fog leaves a colour as it is, or -1 where none is known. Where the
// near and far planes are in order, fog grows with distance and the divisor stays positive, every step of
// the weight's arithmetic (rounded as it is) can only grow with depth: a group of pixels whose depths are all
// at most this one has weights of 0 throughout, found without the two divides per pixel. The depths are
// searched by their bits, which order non-negative floats as their values; the answer is kept per thread
// for the fog it was found for, as the fog changes seldom.
inline f32 fogClearDepth(const FastDraw& d, const FogLanes& k)
{
    struct Known {
        f32 key[7];
        f32 depth;
    };
    thread_local Known known = {{-1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, -1.0f};
    const f32 key[7] = {d.fogOrtho ? 1.0f : 0.0f, d.fogNear, d.fogFar, d.fogDepthRange, d.fogProduct, d.fogStart,
                        d.fogRange};
    if (memcmp(key, known.key, sizeof key) == 0) {
        return known.depth;
    }
    memcpy(known.key, key, sizeof key);
    known.depth = -1.0f;
    bool finite = true;
    for (f32 value : key) {
        finite = finite && std::isfinite(value);
    }
    if (!finite || !(d.fogRange > 0.0f) || !(d.fogDepthRange >= 0.0f) || (!d.fogOrtho && !(d.fogProduct > 0.0f)) ||
        !clearOfFog(k, 0)) {
        return known.depth;
    }
    u32 clear = 0;
    u32 fogged = 0x3F800001u;
    while (fogged - clear > 1) {
        const u32 middle = clear + (fogged - clear) / 2;
        (clearOfFog(k, middle) ? clear : fogged) = middle;
    }
    memcpy(&known.depth, &clear, sizeof clear);
    return known.depth;
}

// Linear fog over four pixels' colours (alpha kept), from their depths clamped to [0, 1].
__attribute__((always_inline)) inline __m128i applyFog(const FogLanes& k, __m128 depth, __m128i color)
{
    const __m128i weight = fogWeights(k, depth);
    const __m128i zeroI = _mm_setzero_si128();
    const __m128i whole = _mm_set1_epi16(256);
    __m128i halves[2];
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
        const __m128i c = h == 0 ? _mm_unpacklo_epi8(color, zeroI) : _mm_unpackhi_epi8(color, zeroI);
        const __m128i w = spreadWeights(weight, h != 0);
        const __m128i mixed = _mm_add_epi16(_mm_mullo_epi16(c, _mm_sub_epi16(whole, w)), _mm_mullo_epi16(k.color, w));
        halves[h] = _mm_srli_epi16(mixed, 8);
    }
    const __m128i alphaBytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    return select(alphaBytes, color, _mm_packus_epi16(halves[0], halves[1]));
}

// The draw's depth and alpha tests, held for the whole span.
struct TestLanes {
    bool zEnable;
    bool zUpdate;
    bool earlyDepth;
    bool zLess;
    bool zEqual;
    bool zGreater;
    bool alphaAlwaysPasses;
    bool alphaRange;
    __m128i alphaAbove;
    __m128i alphaBelow;
    const bool* alphaPasses;
};

inline TestLanes testLanes(const FastDraw& d)
{
    return {d.zEnable,
            d.zUpdate,
            d.earlyDepth,
            d.zLess,
            d.zEqual,
            d.zGreater,
            d.alphaAlwaysPasses,
            d.alphaRange,
            _mm_set1_epi32(d.alphaLow - 1),
            _mm_set1_epi32(d.alphaHigh + 1),
            d.alphaPasses};
}

__attribute__((always_inline)) inline __m128i depthPasses(const TestLanes& k, __m128i z, __m128i stored)
{
    // Depths hold 24 bits, so the signed compares order them.
    __m128i pass = _mm_setzero_si128();
    if (k.zLess) {
        pass = _mm_or_si128(pass, _mm_cmplt_epi32(z, stored));
    }
    if (k.zEqual) {
        pass = _mm_or_si128(pass, _mm_cmpeq_epi32(z, stored));
    }
    if (k.zGreater) {
        pass = _mm_or_si128(pass, _mm_cmpgt_epi32(z, stored));
    }
    return pass;
}

__attribute__((always_inline)) inline __m128i alphaPasses(const TestLanes& k, __m128i color)
{
    const __m128i alpha = _mm_srli_epi32(color, 24);
    if (k.alphaRange) {
        return _mm_and_si128(_mm_cmpgt_epi32(alpha, k.alphaAbove), _mm_cmplt_epi32(alpha, k.alphaBelow));
    }
    alignas(16) s32 alphas[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(alphas), alpha);
    return _mm_set_epi32(k.alphaPasses[alphas[3]] ? -1 : 0, k.alphaPasses[alphas[2]] ? -1 : 0,
                         k.alphaPasses[alphas[1]] ? -1 : 0, k.alphaPasses[alphas[0]] ? -1 : 0);
}

// A short last group is read and written whole (its other pixels written back unchanged) while it stays
// in its row, which belongs to one band; at the row's end only its own pixels are, so a band never
// touches another band's row.
__attribute__((always_inline)) inline __m128i loadPixels(const u32* at, int count)
{
    if (count == 4) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    }
    alignas(16) u32 values[4] = {0, 0, 0, 0};
    for (int i = 0; i < count; ++i) {
        values[i] = at[i];
    }
    return _mm_load_si128(reinterpret_cast<const __m128i*>(values));
}

__attribute__((always_inline)) inline void storePixels(u32* at, int count, __m128i value)
{
    if (count == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value);
        return;
    }
    alignas(16) u32 values[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(values), value);
    for (int i = 0; i < count; ++i) {
        at[i] = values[i];
    }
}

// Pixels live in a four-bit lane mask.
constexpr u8 kLiveCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// Sets the bits of `mask` in [x0, x1) of a row to those of `value`.
inline void fillRow(u32* row, int x0, int x1, u32 value, u32 mask)
{
    const __m128i values = _mm_set1_epi32(static_cast<int>(value & mask));
    const __m128i kept = _mm_set1_epi32(static_cast<int>(~mask));
    int x = x0;
    for (; x + 4 <= x1; x += 4) {
        __m128i* at = reinterpret_cast<__m128i*>(row + x);
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(at), kept), values));
    }
    for (; x < x1; ++x) {
        row[x] = (row[x] & ~mask) | (value & mask);
    }
}

// A level triangle of one colour whose every pixel passes (no blending, fog or alpha test, and a depth
// test that always passes), as screen clears are: its rows are filled with the colour and depth.
inline u64 fillLevelConstant(const FastDraw& d, const TriangleSetup& t, int minY, int maxY, bool depthWritten, u32 z)
{
    const u32 mask = d.writeMask;
    const u32 color = d.forceAlpha ? (d.constantColor & 0x00FFFFFFu) | (d.forcedAlpha << 24) : d.constantColor;
    u64 count = 0;
    RowWalker rows(t, minY);
    for (int y = minY; y < maxY; ++y, rows.nextRow()) {
        int x0;
        int x1;
        s64 e1;
        s64 e2;
        if (!rows.span(x0, x1, e1, e2)) {
            continue;
        }
        if (mask != 0) {
            fillRow(gEfbColor + y * kEfbWidth + t.minX, x0, x1, color, mask);
        }
        if (depthWritten) {
            fillRow(gEfbDepth + y * kEfbWidth + t.minX, x0, x1, z, 0xFFFFFFFFu);
        }
        count += static_cast<u64>(x1 - x0);
    }
    return count;
}

// The blend's weights of one source colour: its part of the sum (mul255 of each channel by the source
// factor) and the factor of the target, both in 16-bit channels.
struct ConstantBlend {
    u16 sourcePart[4];
    u16 targetFactor;
};

inline int mul255Scalar(int a, int b)
{
    const int product = a * b + 128;
    return (product + (product >> 8)) >> 8;
}

template <SpanBlend kBlend>
ConstantBlend constantBlend(u32 source)
{
    const int alpha = static_cast<int>(source >> 24);
    const int sourceFactor = kBlend == kSpanPremultiplied ? 255 : alpha;
    ConstantBlend weights;
    for (int i = 0; i < 4; ++i) {
        const int channel = static_cast<int>((source >> (8 * i)) & 0xFF);
        weights.sourcePart[i] = static_cast<u16>(mul255Scalar(channel, sourceFactor));
    }
    weights.targetFactor = static_cast<u16>(kBlend == kSpanAdditive ? 255 : 255 - alpha);
    return weights;
}

// Four pixels of targets blended with the source the weights stand for: the sums of blend.
__attribute__((always_inline)) inline __m128i blendConstant(__m128i sourcePart, __m128i targetFactor, __m128i target)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_add_epi16(sourcePart, mul255(_mm_unpacklo_epi8(target, zero), targetFactor));
    const __m128i high = _mm_add_epi16(sourcePart, mul255(_mm_unpackhi_epi8(target, zero), targetFactor));
    return _mm_packus_epi16(low, high);
}

__attribute__((target("avx2"))) inline __m256i blendConstant8(__m256i sourcePart, __m256i targetFactor,
                                                               __m256i target)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low = _mm256_add_epi16(sourcePart, mul255Wide(_mm256_unpacklo_epi8(target, zero), targetFactor));
    const __m256i high = _mm256_add_epi16(sourcePart, mul255Wide(_mm256_unpackhi_epi8(target, zero), targetFactor));
    return _mm256_packus_epi16(low, high);
}

// The whole groups of eight of a row's pixels [x, x1) for fillConstantSource; returns where they end.
template <SpanBlend kBlend>
__attribute__((target("avx2"))) inline int blendConstantRow8(__m128i part, __m128i factor, __m128i source,
                                                              __m128i writeMask, __m128i colorBits,
                                                              __m128i forcedAlpha, bool forceAlpha, u32* row, int x,
                                                              int x1)
{
    const __m256i part8 = _mm256_broadcastsi128_si256(part);
    const __m256i factor8 = _mm256_broadcastsi128_si256(factor);
    const __m256i source8 = _mm256_broadcastsi128_si256(source);
    const __m256i writeMask8 = _mm256_broadcastsi128_si256(writeMask);
    const __m256i colorBits8 = _mm256_broadcastsi128_si256(colorBits);
    const __m256i forced8 = _mm256_broadcastsi128_si256(forcedAlpha);
    for (; x + 8 <= x1; x += 8) {
        __m256i* at = reinterpret_cast<__m256i*>(row + x);
        const __m256i target = _mm256_loadu_si256(at);
        __m256i result = kBlend == kSpanOverwrite ? source8 : blendConstant8(part8, factor8, target);
        if (forceAlpha) {
            result = _mm256_or_si256(_mm256_and_si256(result, colorBits8), forced8);
        }
        _mm256_storeu_si256(at, _mm256_or_si256(_mm256_and_si256(writeMask8, result),
                                                _mm256_andnot_si256(writeMask8, target)));
    }
    return x;
}

// A triangle whose every pixel has the same source colour and passes its alpha test, with no depth test
// and no fog (a flat-coloured screen quad, its texture read at one place): the source is shaded once,
// and the rows only blend it, eight pixels a step where the newer encoding allows.
template <SpanBlend kBlend, bool kWide>
__attribute__((always_inline)) inline u64 fillConstantSource(const FastDraw& d, const TriangleSetup& t, int minY,
                                                             int maxY, u32 source)
{
    const ConstantBlend weights = kBlend == kSpanOverwrite ? ConstantBlend{} : constantBlend<kBlend>(source);
    const u16* p = weights.sourcePart;
    const __m128i part = _mm_setr_epi16(static_cast<s16>(p[0]), static_cast<s16>(p[1]), static_cast<s16>(p[2]),
                                        static_cast<s16>(p[3]), static_cast<s16>(p[0]), static_cast<s16>(p[1]),
                                        static_cast<s16>(p[2]), static_cast<s16>(p[3]));
    const __m128i factor = _mm_set1_epi16(static_cast<s16>(weights.targetFactor));
    const __m128i sourceLanes = _mm_set1_epi32(static_cast<int>(source));
    const __m128i writeMask = _mm_set1_epi32(static_cast<int>(d.writeMask));
    const __m128i colorBits = _mm_set1_epi32(0x00FFFFFF);
    const __m128i forcedAlpha = _mm_set1_epi32(static_cast<int>(d.forcedAlpha << 24));
    const bool forceAlpha = d.forceAlpha;
    u64 count = 0;
    RowWalker rows(t, minY);
    for (int y = minY; y < maxY; ++y, rows.nextRow()) {
        int x0;
        int x1;
        s64 e1;
        s64 e2;
        if (!rows.screenSpan(x0, x1, e1, e2)) {
            continue;
        }
        count += static_cast<u64>(x1 - x0);
        u32* colorRow = gEfbColor + y * kEfbWidth;
        int x = x0;
        if constexpr (kWide) {
            x = blendConstantRow8<kBlend>(part, factor, sourceLanes, writeMask, colorBits, forcedAlpha, forceAlpha,
                                          colorRow, x, x1);
        }
        for (; x < x1; x += 4) {
            const int pixels = x1 - x < 4 ? x1 - x : 4;
            const __m128i target = loadPixels(colorRow + x, pixels);
            __m128i result = kBlend == kSpanOverwrite ? sourceLanes : blendConstant(part, factor, target);
            if (forceAlpha) {
                result = _mm_or_si128(_mm_and_si128(result, colorBits), forcedAlpha);
            }
            storePixels(colorRow + x, pixels, select(writeMask, result, target));
        }
    }
    return count;
}

// Whether a triangle drawn without perspective reads the same texel at every pixel: where its coordinates do
// not vary (base + l1 * 0 + l2 * 0 is the base, but for the sign of a zero, which reads the same texel), or
// where every texel is the same and the coordinates stay small enough for the filter's weights to lie within
// [0, 256] (whose weighted sum of four equal texels is that texel). A covered pixel's weights l1 and l2 lie
// within [0, 1], as its edge values lie within [0, area]; twice that bounds them with room for rounding.
inline bool readsOneTexel(const FastDraw& d, const TriangleSetup& t)
{
    if (t.perspective) {
        return false;
    }
    const Interpolant* coordinates = d.coord >= 0 ? t.tex[d.coord] : t.tex[0];
    bool level = true;
    bool small = true;
    for (int i = 0; i < 2; ++i) {
        const Interpolant& c = coordinates[i];
        level = level && c.d1 == 0.0f && c.d2 == 0.0f;
        const f32 bound = std::fabs(c.base) + 2.0f * (std::fabs(c.d1) + std::fabs(c.d2));
        small = small && bound * (i == 0 ? d.textureWidthF : d.textureHeightF) < 1.0e9f;
    }
    return level || (d.uniformTexture && small);
}

// Four pixels' source colours from their texture coordinates (already divided by w) and rasterised colours.
template <SpanTexture kTexture, SpanCombiner kCombiner, bool kWide>
__attribute__((always_inline)) inline __m128i shadeSource(const Sampler& k, const StageLanes& stage, __m128 s,
                                                          __m128 t, __m128i raster, __m128i constantColor,
                                                          bool premultiply)
{
    constexpr bool kTextured = kCombiner == kSpanReplace || kCombiner == kSpanModulate ||
                               (kCombiner == kSpanStage && kTexture != kSpanNoTexture);
    __m128i texel = _mm_setzero_si128();
    if (kTextured) {
        texel = kTexture == kSpanPoint ? samplePoint(k, s, t) : sampleBilinear<kWide>(k, s, t);
    }
    __m128i source;
    if (kCombiner == kSpanPassColor) {
        source = raster;
    } else if (kCombiner == kSpanConstant) {
        source = constantColor;
    } else if (kCombiner == kSpanReplace) {
        source = texel;
    } else if (kCombiner == kSpanModulate) {
        source = kWide ? modulateWide(texel, raster) : modulate(texel, raster);
    } else {
        source = stageCombine(stage, texel, raster);
    }
    if (premultiply) {
        const __m128i weights = rasterAlphaWeights(raster);
        source = kWide ? modulateWide(source, weights) : modulate(source, weights);
    }
    return source;
}

// Everything the loop reads is copied into locals first: the frame buffer's stores may alias anything,
// so values read through the draw or the triangle inside the loop would be read again after every store.
template <SpanTexture kTexture, SpanCombiner kCombiner, SpanBlend kBlend, bool kWide>
__attribute__((always_inline)) inline void spanBody(const FastDraw& d, const TriangleSetup& t, int minY, int maxY,
                                                    u64& written)
{
    constexpr bool kStage = kCombiner == kSpanStage;
    const bool premultiply = !kStage && d.premultiply;
    const bool raster =
        kCombiner == kSpanPassColor || kCombiner == kSpanModulate || (kStage && d.channel >= 0) || premultiply;
    constexpr bool kTextured = kCombiner == kSpanReplace || kCombiner == kSpanModulate ||
                               (kStage && kTexture != kSpanNoTexture);
    const s32 step1 = static_cast<s32>(t.stepX[1]);
    const s32 step2 = static_cast<s32>(t.stepX[2]);
    const __m128i e1Lanes = _mm_set_epi32(3 * step1, 2 * step1, step1, 0);
    const __m128i e2Lanes = _mm_set_epi32(3 * step2, 2 * step2, step2, 0);
    const __m128i e1Step = _mm_set1_epi32(4 * step1);
    const __m128i e2Step = _mm_set1_epi32(4 * step2);
    const __m128i lanes = _mm_set_epi32(3, 2, 1, 0);
    const __m128 inverseArea = _mm_set1_ps(t.inverseArea);
    const __m128 zeroF = _mm_setzero_ps();
    const __m128 oneF = _mm_set1_ps(1.0f);
    const __m128 depthScale = _mm_set1_ps(16777215.0f);
    const __m128 halfF = _mm_set1_ps(0.5f);
    const __m128i writeMask = _mm_set1_epi32(static_cast<int>(d.writeMask));
    const __m128i colorBits = _mm_set1_epi32(0x00FFFFFF);
    const __m128i forcedAlpha = _mm_set1_epi32(static_cast<int>(d.forcedAlpha << 24));
    const __m128i constantColor = _mm_set1_epi32(static_cast<int>(d.constantColor));
    const bool forceAlpha = d.forceAlpha;
    const bool fog = d.fog;
    const bool perspective = t.perspective;
    const bool flat = raster && t.flatColor;
    const __m128i flatColor = _mm_set1_epi32(static_cast<int>(t.flatColorPacked));
    const TestLanes tests = testLanes(d);
    const PlaneLanes depthPlane = planeLanes(t.depth);
    // A level triangle's depth is its base at every pixel (base + l1 * 0 + l2 * 0, as the general path
    // works it out, is the base), clamped and scaled once.
    const bool flatDepth = t.depth.d1 == 0.0f && t.depth.d2 == 0.0f;
    const __m128 flatDepthLanes = _mm_min_ps(_mm_max_ps(depthPlane.base, zeroF), oneF);
    const __m128i flatZ = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(flatDepthLanes, depthScale), halfF));
    const PlaneLanes iwPlane = planeLanes(t.iw);
    PlaneLanes colorPlanes[4] = {};
    if (raster && !flat) {
        const Interpolant* color = d.channel >= 0 ? t.color[d.channel] : t.color[0];
        for (int i = 0; i < 4; ++i) {
            colorPlanes[i] = planeLanes(color[i]);
        }
    }
    PlaneLanes sPlane = {};
    PlaneLanes tPlane = {};
    if (kTextured) {
        const Interpolant* tex = d.coord >= 0 ? t.tex[d.coord] : t.tex[0];
        sPlane = planeLanes(tex[0]);
        tPlane = planeLanes(tex[1]);
    }
    const Sampler k = kTextured ? sampler(d) : Sampler{};
    const StageLanes stage = kStage ? stageLanes(d) : StageLanes{};
    const FogLanes fogK = fog ? fogLanes(d) : FogLanes{};
    const __m128 fogClear = _mm_set1_ps(fog ? fogClearDepth(d, fogK) : -1.0f);
    if (kCombiner == kSpanConstant && kBlend == kSpanOverwrite && !premultiply && !fog && tests.alphaAlwaysPasses &&
        flatDepth && (!tests.zEnable || (tests.zLess && tests.zEqual && tests.zGreater))) {
        written += fillLevelConstant(d, t, minY, maxY, tests.zEnable && tests.zUpdate,
                                     static_cast<u32>(_mm_cvtsi128_si32(flatZ)));
        return;
    }
    if ((!kTextured || readsOneTexel(d, t)) && (!raster || flat) && !fog && !tests.zEnable) {
        const __m128i source = shadeSource<kTexture, kCombiner, kWide>(
            k, stage, interpolate(sPlane, zeroF, zeroF), interpolate(tPlane, zeroF, zeroF), flatColor, constantColor,
            premultiply);
        const u32 pixel = static_cast<u32>(_mm_cvtsi128_si32(source));
        if (d.alphaPasses[pixel >> 24]) {
            written += fillConstantSource<kBlend, kWide>(d, t, minY, maxY, pixel);
        }
        return;
    }
    // Whether any pixel needs its weights l1 and l2 (a level, untextured, unlit draw does not).
    const bool varying = (raster && !flat) || kTextured || perspective || ((tests.zEnable || fog) && !flatDepth);
    u64 count = 0;
    RowWalker rows(t, minY);
    for (int y = minY; y < maxY; ++y, rows.nextRow()) {
    int x0;
    int x1;
    s64 e1Start;
    s64 e2Start;
    if (!rows.screenSpan(x0, x1, e1Start, e2Start)) {
        continue;
    }
    u32* colorRow = gEfbColor + y * kEfbWidth;
    u32* depthRow = gEfbDepth + y * kEfbWidth;
    // Small triangles touch a few pixels of many rows: the next row's memory is asked for early.
    if (y + 1 < maxY) {
        _mm_prefetch(reinterpret_cast<const char*>(colorRow + kEfbWidth + x0), _MM_HINT_T0);
        if (tests.zEnable) {
            _mm_prefetch(reinterpret_cast<const char*>(depthRow + kEfbWidth + x0), _MM_HINT_T0);
        }
    }
    __m128i e1 = _mm_add_epi32(_mm_set1_epi32(static_cast<s32>(e1Start)), e1Lanes);
    __m128i e2 = _mm_add_epi32(_mm_set1_epi32(static_cast<s32>(e2Start)), e2Lanes);
    for (int x = x0; x < x1; x += 4, e1 = _mm_add_epi32(e1, e1Step), e2 = _mm_add_epi32(e2, e2Step)) {
        const int pixels = x1 - x < 4 ? x1 - x : 4;
        __m128i live = _mm_cmpgt_epi32(_mm_set1_epi32(pixels), lanes);
        const int stored = x + 4 <= kEfbWidth ? 4 : pixels;
        __m128 l1 = zeroF;
        __m128 l2 = zeroF;
        if (varying) {
            l1 = _mm_mul_ps(_mm_cvtepi32_ps(e1), inverseArea);
            l2 = _mm_mul_ps(_mm_cvtepi32_ps(e2), inverseArea);
        }
        __m128i z = flatZ;
        __m128i storedZ = _mm_setzero_si128();
        __m128 depth = flatDepthLanes;
        if ((tests.zEnable || fog) && !flatDepth) {
            depth = _mm_min_ps(_mm_max_ps(interpolate(depthPlane, l1, l2), zeroF), oneF);
            z = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(depth, depthScale), halfF));
        }
        if (tests.zEnable) {
            storedZ = loadPixels(depthRow + x, stored);
            // The depth test comes before shading: a pixel that fails it is dropped whichever comes first,
            // as the buffer does not change in between. Only its update waits for the alpha test.
            live = _mm_and_si128(live, depthPasses(tests, z, storedZ));
            if (tests.earlyDepth && tests.zUpdate) {
                storePixels(depthRow + x, stored, select(live, z, storedZ));
            }
            if (_mm_movemask_epi8(live) == 0) {
                continue;
            }
        }
        __m128 w = oneF;
        if (perspective) {
            const __m128 iw = interpolate(iwPlane, l1, l2);
            w = _mm_and_ps(_mm_div_ps(oneF, iw), _mm_cmpneq_ps(iw, zeroF));
        }
        __m128i rasterLanes = flatColor;
        if (raster && !flat) {
            rasterLanes = rasterColor(colorPlanes, l1, l2, w, perspective);
        }
        __m128 s = zeroF;
        __m128 tt = zeroF;
        if (kTextured) {
            s = interpolate(sPlane, l1, l2);
            tt = interpolate(tPlane, l1, l2);
            if (perspective) {
                s = _mm_mul_ps(s, w);
                tt = _mm_mul_ps(tt, w);
            }
        }
        __m128i source =
            shadeSource<kTexture, kCombiner, kWide>(k, stage, s, tt, rasterLanes, constantColor, premultiply);
        if (fog && _mm_movemask_ps(_mm_cmpgt_ps(depth, fogClear)) != 0) {
            source = applyFog(fogK, depth, source);
        }
        if (!tests.alphaAlwaysPasses) {
            live = _mm_and_si128(live, alphaPasses(tests, source));
        }
        if (tests.zEnable && !tests.earlyDepth && tests.zUpdate) {
            storePixels(depthRow + x, stored, select(live, z, storedZ));
        }
        const int liveMask = _mm_movemask_ps(_mm_castsi128_ps(live));
        if (liveMask == 0) {
            continue;
        }
        const __m128i target = loadPixels(colorRow + x, stored);
        __m128i result = source;
        if (kBlend != kSpanOverwrite) {
            result = kWide ? blendWide<kBlend>(source, target) : blend<kBlend>(source, target);
        }
        if (forceAlpha) {
            result = _mm_or_si128(_mm_and_si128(result, colorBits), forcedAlpha);
        }
        result = select(writeMask, result, target);
        storePixels(colorRow + x, stored, select(live, result, target));
        count += kLiveCount[liveMask];
    }
    }
    written += count;
}

// Eight pixels a step for one-stage combiners in the newer encoding: the float work (weights, depth,
// 1/w, colours, coordinates, fog) and the combiner's 16-bit arithmetic run in 256-bit lanes, twice the
// pixels for the same instructions. Each 128-bit half of a 256-bit value holds the pixels the four-pixel
// code would hold in its group (pixels 0-3, then 4-7), and every step is that code's operation per lane,
// so the pixels come out the same. Filtering and blending take the halves through the four-pixel forms.

struct PlaneLanes8 {
    __m256 base;
    __m256 d1;
    __m256 d2;
};

__attribute__((target("avx2"))) inline PlaneLanes8 planeLanes8(const Interpolant& i)
{
    return {_mm256_set1_ps(i.base), _mm256_set1_ps(i.d1), _mm256_set1_ps(i.d2)};
}

__attribute__((target("avx2"))) inline __m256 interpolate8(const PlaneLanes8& p, __m256 l1, __m256 l2)
{
    return _mm256_add_ps(_mm256_add_ps(p.base, _mm256_mul_ps(l1, p.d1)), _mm256_mul_ps(l2, p.d2));
}

__attribute__((target("avx2"))) inline __m256i select8(__m256i mask, __m256i yes, __m256i no)
{
    return _mm256_or_si256(_mm256_and_si256(mask, yes), _mm256_andnot_si256(mask, no));
}

__attribute__((target("avx2"))) inline __m256i floorLanes8(__m256 value)
{
    const __m256i truncated = _mm256_cvttps_epi32(value);
    return _mm256_add_epi32(truncated,
                            _mm256_castps_si256(_mm256_cmp_ps(value, _mm256_cvtepi32_ps(truncated), _CMP_LT_OS)));
}

__attribute__((target("avx2"))) inline __m256i wrapLanes8(__m256i coordinate, __m256i mask, __m256i last,
                                                           bool repeat)
{
    if (repeat) {
        return _mm256_and_si256(coordinate, mask);
    }
    coordinate = _mm256_andnot_si256(_mm256_srai_epi32(coordinate, 31), coordinate);
    return select8(_mm256_cmpgt_epi32(coordinate, last), last, coordinate);
}

__attribute__((target("avx2"))) inline __m256i joinHalves(__m128i low, __m128i high)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

__attribute__((target("avx2"))) inline __m128i highHalf(__m256i value)
{
    return _mm256_extracti128_si256(value, 1);
}

struct Sampler8 {
    Sampler narrow;
    // Texels a load may reach: the texture's, and the one more a decoded texture keeps past its end.
    s64 texelCount;
    __m256i width;
    __m256i maskS;
    __m256i maskT;
    __m256i lastS;
    __m256i lastT;
    __m256 widthF;
    __m256 heightF;
};

__attribute__((target("avx2"))) inline Sampler8 sampler8(const FastDraw& d)
{
    return {sampler(d),
            static_cast<s64>(d.textureWidth) * d.textureHeight + 1,
            _mm256_set1_epi32(d.textureWidth),
            _mm256_set1_epi32(d.maskS),
            _mm256_set1_epi32(d.maskT),
            _mm256_set1_epi32(d.textureWidth - 1),
            _mm256_set1_epi32(d.textureHeight - 1),
            _mm256_set1_ps(d.textureWidthF),
            _mm256_set1_ps(d.textureHeightF)};
}

__attribute__((target("avx2"))) inline __m256i samplePoint8(const Sampler8& k, __m256 s, __m256 t)
{
    const bool repeatS = k.narrow.repeatS;
    const bool repeatT = k.narrow.repeatT;
    const __m256i x = wrapLanes8(floorLanes8(_mm256_mul_ps(s, k.widthF)), k.maskS, k.lastS, repeatS);
    const __m256i y = wrapLanes8(floorLanes8(_mm256_mul_ps(t, k.heightF)), k.maskT, k.lastT, repeatT);
    const __m256i index = _mm256_add_epi32(_mm256_madd_epi16(y, k.width), x);
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(k.narrow.texels), index, 4);
}

// The smallest of eight lanes, in every lane.
__attribute__((target("avx2"))) inline __m256i lowestLane8(__m256i value)
{
    value = _mm256_min_epi32(value, _mm256_permute2x128_si256(value, value, 1));
    value = _mm256_min_epi32(value, _mm256_shuffle_epi32(value, 0x4E));
    return _mm256_min_epi32(value, _mm256_shuffle_epi32(value, 0xB1));
}

// The compiler's 512-bit intrinsics start from deliberately undefined registers, which it then warns of.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Drawn near its own size, a texture puts the texels of eight neighbouring pixels within sixteen of two
// to five neighbouring rows (more than three where it is turned or slanted on screen): a load a row and
// two permutes per pair of rows then fetch them all, where the gathers would read each texel on its own.
// The sums are those of filterNeighboursWide, eight pixels' channels at a time. Every right neighbour must
// follow its texel in memory and every lower texel lie one row down; false (nothing done) where the texels
// lie wider apart, or a load would pass the texture's end.
__attribute__((target("avx2,avx512f,avx512vl,avx512bw"))) inline bool filterWindow512(const Sampler8& k, __m256i x0,
                                                                                     __m256i y0, __m256i y1,
                                                                                     __m256i wx, __m256i wy,
                                                                                     __m256i& filtered)
{
    const __m256i left = lowestLane8(x0);
    const __m256i top = lowestLane8(y0);
    const __m256i dx = _mm256_sub_epi32(x0, left);
    const __m256i dy = _mm256_sub_epi32(y0, top);
    const __mmask8 inside = _mm256_cmple_epu32_mask(dx, _mm256_set1_epi32(14)) &
                            _mm256_cmple_epu32_mask(dy, _mm256_set1_epi32(3)) &
                            _mm256_cmpeq_epi32_mask(y1, _mm256_add_epi32(y0, _mm256_set1_epi32(1)));
    if (inside != 0xFF) {
        return false;
    }
    // The texel rows past the top one that the upper texels reach (0-3).
    const __m256i deepest = _mm256_max_epi32(dy, _mm256_permute2x128_si256(dy, dy, 1));
    const __m256i deeper = _mm256_max_epi32(deepest, _mm256_shuffle_epi32(deepest, 0x4E));
    const int reach = _mm256_cvtsi256_si32(_mm256_max_epi32(deeper, _mm256_shuffle_epi32(deeper, 0xB1)));
    const s64 width = _mm256_cvtsi256_si32(k.width);
    const s64 first = static_cast<s64>(_mm256_cvtsi256_si32(top)) * width + _mm256_cvtsi256_si32(left);
    if (first + (reach + 1) * width + 16 > k.texelCount) {
        return false;
    }
    const u32* at = k.narrow.texels + first;
    const __m512i row0 = _mm512_loadu_si512(at);
    const __m512i row1 = _mm512_loadu_si512(at + width);
    const __m512i row2 = reach >= 1 ? _mm512_loadu_si512(at + 2 * width) : row1;
    // Lanes 0-7 pick each pixel's texel, lanes 8-15 its right neighbour, within a pair of rows.
    const __m256i index = _mm256_add_epi32(dx, _mm256_slli_epi32(_mm256_and_si256(dy, _mm256_set1_epi32(1)), 4));
    const __m512i pairs = _mm512_inserti64x4(_mm512_zextsi256_si512(index),
                                             _mm256_add_epi32(index, _mm256_set1_epi32(1)), 1);
    __m512i upper = _mm512_permutex2var_epi32(row0, pairs, row1);
    __m512i lower = _mm512_permutex2var_epi32(row1, pairs, row2);
    if (reach >= 2) {
        // Pixels two or three rows down take theirs from the next pair of rows.
        const __m512i row3 = _mm512_loadu_si512(at + 3 * width);
        const __m512i row4 = reach >= 3 ? _mm512_loadu_si512(at + 4 * width) : row3;
        const __mmask8 low = _mm256_cmpge_epu32_mask(dy, _mm256_set1_epi32(2));
        const __mmask16 further = static_cast<__mmask16>(low | (low << 8));
        upper = _mm512_mask_blend_epi32(further, upper, _mm512_permutex2var_epi32(row2, pairs, row3));
        lower = _mm512_mask_blend_epi32(further, lower, _mm512_permutex2var_epi32(row3, pairs, row4));
    }
    // Each pixel's weight over its four channels.
    const __m512i spread = _mm512_set_epi16(14, 14, 14, 14, 12, 12, 12, 12, 10, 10, 10, 10, 8, 8, 8, 8, 6, 6, 6, 6,
                                            4, 4, 4, 4, 2, 2, 2, 2, 0, 0, 0, 0);
    const __m512i whole = _mm512_set1_epi16(256);
    const __m512i wxWords = _mm512_permutexvar_epi16(spread, _mm512_zextsi256_si512(wx));
    const __m512i wyWords = _mm512_permutexvar_epi16(spread, _mm512_zextsi256_si512(wy));
    const __m512i ixWords = _mm512_sub_epi16(whole, wxWords);
    const __m512i iyWords = _mm512_sub_epi16(whole, wyWords);
    // Each row's blend stays below 65281, so it fits 16 bits unsigned.
    const __m512i topBlend =
        _mm512_add_epi16(_mm512_mullo_epi16(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(upper)), ixWords),
                         _mm512_mullo_epi16(_mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(upper, 1)), wxWords));
    const __m512i bottomBlend =
        _mm512_add_epi16(_mm512_mullo_epi16(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(lower)), ixWords),
                         _mm512_mullo_epi16(_mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(lower, 1)), wxWords));
    // Shifted to signed for the multiply-add; the shift comes back as 32768 * 256 in the sum.
    const __m512i sign = _mm512_set1_epi16(static_cast<short>(0x8000));
    const __m512i topSigned = _mm512_xor_si512(topBlend, sign);
    const __m512i bottomSigned = _mm512_xor_si512(bottomBlend, sign);
    const __m512i rounding = _mm512_set1_epi32(32768 * 256 + 32768);
    const __m512i firsts = _mm512_madd_epi16(_mm512_unpacklo_epi16(topSigned, bottomSigned),
                                             _mm512_unpacklo_epi16(iyWords, wyWords));
    const __m512i seconds = _mm512_madd_epi16(_mm512_unpackhi_epi16(topSigned, bottomSigned),
                                              _mm512_unpackhi_epi16(iyWords, wyWords));
    const __m512i channels = _mm512_packs_epi32(_mm512_srli_epi32(_mm512_add_epi32(firsts, rounding), 16),
                                                _mm512_srli_epi32(_mm512_add_epi32(seconds, rounding), 16));
    filtered = _mm512_cvtepi16_epi8(channels);
    return true;
}

#pragma GCC diagnostic pop

// The coordinates and weights in lanes; the texels of each half as the four-pixel filter reads them.
template <bool kWindow>
__attribute__((target("avx2"))) inline __m256i sampleBilinear8(const Sampler8& k, __m256 s, __m256 t)
{
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 scale = _mm256_set1_ps(256.0f);
    const __m256 uc = _mm256_sub_ps(_mm256_mul_ps(s, k.widthF), half);
    const __m256 vc = _mm256_sub_ps(_mm256_mul_ps(t, k.heightF), half);
    const __m256i ix = floorLanes8(uc);
    const __m256i iy = floorLanes8(vc);
    const __m256i wx = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(uc, _mm256_cvtepi32_ps(ix)), scale));
    const __m256i wy = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(vc, _mm256_cvtepi32_ps(iy)), scale));
    const __m256i one = _mm256_set1_epi32(1);
    const bool repeatS = k.narrow.repeatS;
    const bool repeatT = k.narrow.repeatT;
    const __m256i x0 = wrapLanes8(ix, k.maskS, k.lastS, repeatS);
    const __m256i x1 = wrapLanes8(_mm256_add_epi32(ix, one), k.maskS, k.lastS, repeatS);
    const __m256i y0 = wrapLanes8(iy, k.maskT, k.lastT, repeatT);
    const __m256i y1 = wrapLanes8(_mm256_add_epi32(iy, one), k.maskT, k.lastT, repeatT);
    // Which halves have every right neighbour next to its texel in memory.
    const int next = _mm256_movemask_epi8(_mm256_cmpeq_epi32(x1, _mm256_add_epi32(x0, one)));
    if constexpr (kWindow) {
        __m256i filtered;
        if (next == -1 && filterWindow512(k, x0, y0, y1, wx, wy, filtered)) {
            return filtered;
        }
    }
    __m128i halves[2];
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
        const __m128i hx0 = h == 0 ? _mm256_castsi256_si128(x0) : highHalf(x0);
        const __m128i hx1 = h == 0 ? _mm256_castsi256_si128(x1) : highHalf(x1);
        const __m128i hy0 = h == 0 ? _mm256_castsi256_si128(y0) : highHalf(y0);
        const __m128i hy1 = h == 0 ? _mm256_castsi256_si128(y1) : highHalf(y1);
        const __m128i hwx = h == 0 ? _mm256_castsi256_si128(wx) : highHalf(wx);
        const __m128i hwy = h == 0 ? _mm256_castsi256_si128(wy) : highHalf(wy);
        const int bits = (next >> (16 * h)) & 0xFFFF;
        halves[h] = bits != 0xFFFF ? filterGathered(k.narrow, hx0, hx1, hy0, hy1, hwx, hwy)
                                   : filterNeighboursWide(k.narrow, hx0, hy0, hy1, hwx, hwy);
    }
    return joinHalves(halves[0], halves[1]);
}

// Eight rasterised colours; each half packs as the four-pixel form packs its group.
__attribute__((target("avx2"))) inline __m256i rasterColor8(const PlaneLanes8* color, __m256 l1, __m256 l2, __m256 w,
                                                             bool perspective, bool alpha = true)
{
    const __m256 half = _mm256_set1_ps(0.5f);
    __m256i c[4];
    // Without its alpha, the alpha bytes come out zero.
    c[3] = _mm256_setzero_si256();
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        if (i == 3 && !alpha) {
            break;
        }
        __m256 v = interpolate8(color[i], l1, l2);
        if (perspective) {
            v = _mm256_mul_ps(v, w);
        }
        c[i] = _mm256_cvttps_epi32(_mm256_add_ps(v, half));
    }
    const __m256i planes =
        _mm256_packus_epi16(_mm256_packs_epi32(c[0], c[1]), _mm256_packs_epi32(c[2], c[3]));
    const __m256i mixed = _mm256_unpacklo_epi8(planes, _mm256_srli_si256(planes, 8));
    return _mm256_unpacklo_epi8(mixed, _mm256_srli_si256(mixed, 8));
}

__attribute__((target("avx2"))) inline __m256i spreadAlpha8(__m256i color)
{
    const __m256i alpha = _mm256_srli_epi32(color, 24);
    const __m256i two = _mm256_or_si256(alpha, _mm256_slli_epi32(alpha, 8));
    return _mm256_or_si256(two, _mm256_slli_epi32(two, 16));
}

struct StageLanes8 {
    __m256i constant[4];
    __m256i fromTexture[4];
    __m256i fromTextureAlpha[4];
    __m256i fromRaster[4];
    __m256i fromRasterAlpha[4];
    __m256i bias;
    __m256i scale;
    __m256i round;
    __m256i multiplier;
    __m256i negate;
    bool product;
    __m256i scaledBias;
    // Whether an input it reads takes an alpha spread over the colour, and whether one takes the
    // rasterised alpha at all: where none does, those lanes would only be masked away.
    bool spreads;
    bool rasterAlpha;
};

__attribute__((target("avx2"))) inline StageLanes8 stageLanes8(const FastDraw& d)
{
    const StageLanes narrow = stageLanes(d);
    StageLanes8 lanes;
    for (int i = 0; i < 4; ++i) {
        lanes.constant[i] = _mm256_broadcastsi128_si256(narrow.constant[i]);
        lanes.fromTexture[i] = _mm256_broadcastsi128_si256(narrow.fromTexture[i]);
        lanes.fromTextureAlpha[i] = _mm256_broadcastsi128_si256(narrow.fromTextureAlpha[i]);
        lanes.fromRaster[i] = _mm256_broadcastsi128_si256(narrow.fromRaster[i]);
        lanes.fromRasterAlpha[i] = _mm256_broadcastsi128_si256(narrow.fromRasterAlpha[i]);
    }
    lanes.bias = _mm256_broadcastsi128_si256(narrow.bias);
    lanes.scale = _mm256_broadcastsi128_si256(narrow.scale);
    lanes.round = _mm256_broadcastsi128_si256(narrow.round);
    lanes.multiplier = _mm256_broadcastsi128_si256(narrow.multiplier);
    lanes.negate = _mm256_broadcastsi128_si256(narrow.negate);
    lanes.product = narrow.product;
    lanes.scaledBias = _mm256_broadcastsi128_si256(narrow.scaledBias);
    lanes.spreads = false;
    lanes.rasterAlpha = false;
    for (int i = 0; i < 4; ++i) {
        if (narrow.product && (i == 0 || i == 3)) {
            continue;
        }
        const u32 fromRaster = static_cast<u32>(_mm_cvtsi128_si32(narrow.fromRaster[i]));
        const bool spread = _mm_cvtsi128_si32(narrow.fromTextureAlpha[i]) != 0 ||
                            _mm_cvtsi128_si32(narrow.fromRasterAlpha[i]) != 0;
        lanes.spreads = lanes.spreads || spread;
        lanes.rasterAlpha = lanes.rasterAlpha || spread || (fromRaster & 0xFF000000u) != 0;
    }
    return lanes;
}

// stageHalf and productHalf for four pixels' channels in 16 bits.
__attribute__((target("avx2"))) inline __m256i stageQuarter8(const StageLanes8& k, __m256i a, __m256i b, __m256i c,
                                                              __m256i d)
{
    const __m256i weight = _mm256_add_epi16(c, _mm256_srli_epi16(c, 7));
    const __m256i lerp = _mm256_add_epi16(_mm256_mullo_epi16(a, _mm256_sub_epi16(_mm256_set1_epi16(256), weight)),
                                          _mm256_mullo_epi16(b, weight));
    const __m256i part = _mm256_mulhi_epu16(_mm256_add_epi16(lerp, k.round), k.multiplier);
    const __m256i signedPart = _mm256_sub_epi16(_mm256_xor_si256(part, k.negate), k.negate);
    return _mm256_add_epi16(_mm256_mullo_epi16(_mm256_add_epi16(d, k.bias), k.scale), signedPart);
}

__attribute__((target("avx2"))) inline __m256i productQuarter8(const StageLanes8& k, __m256i b, __m256i c)
{
    const __m256i weight = _mm256_add_epi16(c, _mm256_srli_epi16(c, 7));
    const __m256i part = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(b, weight), k.round), k.multiplier);
    return _mm256_add_epi16(k.scaledBias, _mm256_sub_epi16(_mm256_xor_si256(part, k.negate), k.negate));
}

template <bool kSpreads>
__attribute__((target("avx2"))) inline __m256i stageArgument8(const StageLanes8& k, int i, __m256i texel,
                                                               __m256i texelAlpha, __m256i raster,
                                                               __m256i rasterAlpha)
{
    if constexpr (!kSpreads) {
        return _mm256_or_si256(k.constant[i], _mm256_or_si256(_mm256_and_si256(texel, k.fromTexture[i]),
                                                              _mm256_and_si256(raster, k.fromRaster[i])));
    }
    const __m256i texture = _mm256_or_si256(_mm256_and_si256(texel, k.fromTexture[i]),
                                            _mm256_and_si256(texelAlpha, k.fromTextureAlpha[i]));
    const __m256i lit = _mm256_or_si256(_mm256_and_si256(raster, k.fromRaster[i]),
                                        _mm256_and_si256(rasterAlpha, k.fromRasterAlpha[i]));
    return _mm256_or_si256(k.constant[i], _mm256_or_si256(texture, lit));
}

template <bool kSpreads>
__attribute__((target("avx2"))) inline __m256i stageCombineWith8(const StageLanes8& k, __m256i texel, __m256i raster)
{
    const __m256i texelAlpha = kSpreads ? spreadAlpha8(texel) : _mm256_setzero_si256();
    const __m256i rasterAlpha = kSpreads ? spreadAlpha8(raster) : _mm256_setzero_si256();
    const __m256i zero = _mm256_setzero_si256();
    if (k.product) {
        const __m256i b = stageArgument8<kSpreads>(k, 1, texel, texelAlpha, raster, rasterAlpha);
        const __m256i c = stageArgument8<kSpreads>(k, 2, texel, texelAlpha, raster, rasterAlpha);
        return _mm256_packus_epi16(
            productQuarter8(k, _mm256_unpacklo_epi8(b, zero), _mm256_unpacklo_epi8(c, zero)),
            productQuarter8(k, _mm256_unpackhi_epi8(b, zero), _mm256_unpackhi_epi8(c, zero)));
    }
    __m256i args[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        args[i] = stageArgument8<kSpreads>(k, i, texel, texelAlpha, raster, rasterAlpha);
    }
    const __m256i low =
        stageQuarter8(k, _mm256_unpacklo_epi8(args[0], zero), _mm256_unpacklo_epi8(args[1], zero),
                      _mm256_unpacklo_epi8(args[2], zero), _mm256_unpacklo_epi8(args[3], zero));
    const __m256i high =
        stageQuarter8(k, _mm256_unpackhi_epi8(args[0], zero), _mm256_unpackhi_epi8(args[1], zero),
                      _mm256_unpackhi_epi8(args[2], zero), _mm256_unpackhi_epi8(args[3], zero));
    return _mm256_packus_epi16(low, high);
}

__attribute__((target("avx2"))) inline __m256i stageCombine8(const StageLanes8& k, __m256i texel, __m256i raster)
{
    return k.spreads ? stageCombineWith8<true>(k, texel, raster) : stageCombineWith8<false>(k, texel, raster);
}

struct FogLanes8 {
    bool ortho;
    bool ranged;
    __m256 nearZ;
    __m256 farZ;
    __m256 depthRange;
    __m256 product;
    __m256 start;
    __m256 range;
    __m256i color;
};

__attribute__((target("avx2"))) inline FogLanes8 fogLanes8(const FastDraw& d)
{
    const FogLanes narrow = fogLanes(d);
    return {narrow.ortho,
            narrow.ranged,
            _mm256_set1_ps(d.fogNear),
            _mm256_set1_ps(d.fogFar),
            _mm256_set1_ps(d.fogDepthRange),
            _mm256_set1_ps(d.fogProduct),
            _mm256_set1_ps(d.fogStart),
            _mm256_set1_ps(d.fogRange),
            _mm256_broadcastsi128_si256(narrow.color)};
}

// Weights of eight pixels over their channels: pixels (0, 1 | 4, 5) or (2, 3 | 6, 7), as the channels of
// a byte unpack lie.
__attribute__((target("avx2"))) inline __m256i spreadWeights8(__m256i weights, bool upper)
{
    const __m256i packed = _mm256_packs_epi32(weights, weights);
    const __m256i pairs = _mm256_unpacklo_epi16(packed, packed);
    return upper ? _mm256_unpackhi_epi32(pairs, pairs) : _mm256_unpacklo_epi32(pairs, pairs);
}

__attribute__((target("avx2"))) inline __m256i applyFog8(const FogLanes8& k, __m256 depth, __m256i color)
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0f);
    __m256 eyeZ;
    if (k.ortho) {
        eyeZ = _mm256_add_ps(k.nearZ, _mm256_mul_ps(depth, k.depthRange));
    } else {
        const __m256 divisor = _mm256_sub_ps(k.farZ, _mm256_mul_ps(depth, k.depthRange));
        const __m256 zeroDivisor = _mm256_cmp_ps(divisor, zero, _CMP_EQ_OQ);
        const __m256 quotient = _mm256_div_ps(k.product, _mm256_or_ps(divisor, _mm256_and_ps(zeroDivisor, one)));
        eyeZ = _mm256_blendv_ps(quotient, k.farZ, zeroDivisor);
    }
    __m256 f = one;
    if (k.ranged) {
        f = _mm256_div_ps(_mm256_sub_ps(eyeZ, k.start), k.range);
    }
    const __m256 below = _mm256_cmp_ps(f, zero, _CMP_LT_OS);
    const __m256 above = _mm256_cmp_ps(f, one, _CMP_GT_OS);
    f = _mm256_blendv_ps(f, one, above);
    f = _mm256_andnot_ps(below, f);
    const __m256i weight = _mm256_cvttps_epi32(_mm256_mul_ps(f, _mm256_set1_ps(256.0f)));
    // A weight of 0 mixes (c * 256 + fog * 0) >> 8, which is c: eight pixels short of the fog keep their colour.
    if (_mm256_testz_si256(weight, weight)) {
        return color;
    }
    const __m256i zeroI = _mm256_setzero_si256();
    const __m256i whole = _mm256_set1_epi16(256);
    __m256i quarters[2];
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
        const __m256i c = h == 0 ? _mm256_unpacklo_epi8(color, zeroI) : _mm256_unpackhi_epi8(color, zeroI);
        const __m256i w = spreadWeights8(weight, h != 0);
        const __m256i mixed =
            _mm256_add_epi16(_mm256_mullo_epi16(c, _mm256_sub_epi16(whole, w)), _mm256_mullo_epi16(k.color, w));
        quarters[h] = _mm256_srli_epi16(mixed, 8);
    }
    const __m256i alphaBytes = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    return select8(alphaBytes, color, _mm256_packus_epi16(quarters[0], quarters[1]));
}

__attribute__((target("avx2"))) inline __m256i depthPasses8(const TestLanes& k, __m256i z, __m256i stored)
{
    __m256i pass = _mm256_setzero_si256();
    if (k.zLess) {
        pass = _mm256_or_si256(pass, _mm256_cmpgt_epi32(stored, z));
    }
    if (k.zEqual) {
        pass = _mm256_or_si256(pass, _mm256_cmpeq_epi32(z, stored));
    }
    if (k.zGreater) {
        pass = _mm256_or_si256(pass, _mm256_cmpgt_epi32(z, stored));
    }
    return pass;
}

__attribute__((target("avx2"))) inline __m256i alphaPasses8(const TestLanes& k, __m256i above, __m256i below,
                                                             __m256i color)
{
    const __m256i alpha = _mm256_srli_epi32(color, 24);
    if (k.alphaRange) {
        return _mm256_and_si256(_mm256_cmpgt_epi32(alpha, above), _mm256_cmpgt_epi32(below, alpha));
    }
    alignas(32) s32 alphas[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(alphas), alpha);
    alignas(32) s32 passes[8];
    for (int i = 0; i < 8; ++i) {
        passes[i] = k.alphaPasses[alphas[i]] ? -1 : 0;
    }
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(passes));
}

// As loadPixels and storePixels, for a group of eight.
__attribute__((target("avx2"))) inline __m256i loadPixels8(const u32* at, int count)
{
    if (count == 8) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    }
    alignas(32) u32 values[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < count; ++i) {
        values[i] = at[i];
    }
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(values));
}

__attribute__((target("avx2"))) inline void storePixels8(u32* at, int count, __m256i value)
{
    if (count == 8) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), value);
        return;
    }
    alignas(32) u32 values[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(values), value);
    for (int i = 0; i < count; ++i) {
        at[i] = values[i];
    }
}

// spanBody for kSpanStage, eight pixels a step; see there for why everything is held in locals.
template <SpanTexture kTexture, SpanBlend kBlend, bool kWindow>
__attribute__((target("avx2"))) inline void stageSpan8(const FastDraw& d, const TriangleSetup& t, int minY,
                                                        int maxY, u64& written)
{
    const bool raster = d.channel >= 0;
    constexpr bool kTextured = kTexture != kSpanNoTexture;
    const s32 step1 = static_cast<s32>(t.stepX[1]);
    const s32 step2 = static_cast<s32>(t.stepX[2]);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i e1Lanes = _mm256_mullo_epi32(lanes, _mm256_set1_epi32(step1));
    const __m256i e2Lanes = _mm256_mullo_epi32(lanes, _mm256_set1_epi32(step2));
    const __m256i e1Step = _mm256_set1_epi32(8 * step1);
    const __m256i e2Step = _mm256_set1_epi32(8 * step2);
    const __m256 inverseArea = _mm256_set1_ps(t.inverseArea);
    const __m256 zeroF = _mm256_setzero_ps();
    const __m256 oneF = _mm256_set1_ps(1.0f);
    const __m256 depthScale = _mm256_set1_ps(16777215.0f);
    const __m256 halfF = _mm256_set1_ps(0.5f);
    const __m256i writeMask = _mm256_set1_epi32(static_cast<int>(d.writeMask));
    const __m256i colorBits = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i forcedAlpha = _mm256_set1_epi32(static_cast<int>(d.forcedAlpha << 24));
    const bool forceAlpha = d.forceAlpha;
    const bool fog = d.fog;
    const bool perspective = t.perspective;
    const bool flat = raster && t.flatColor;
    const __m256i flatColor = _mm256_set1_epi32(static_cast<int>(t.flatColorPacked));
    const TestLanes tests = testLanes(d);
    const __m256i alphaAbove = _mm256_set1_epi32(d.alphaLow - 1);
    const __m256i alphaBelow = _mm256_set1_epi32(d.alphaHigh + 1);
    const PlaneLanes8 depthPlane = planeLanes8(t.depth);
    const bool flatDepth = t.depth.d1 == 0.0f && t.depth.d2 == 0.0f;
    const __m256 flatDepthLanes = _mm256_min_ps(_mm256_max_ps(depthPlane.base, zeroF), oneF);
    const __m256i flatZ = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(flatDepthLanes, depthScale), halfF));
    const PlaneLanes8 iwPlane = planeLanes8(t.iw);
    PlaneLanes8 colorPlanes[4] = {};
    if (raster && !flat) {
        for (int i = 0; i < 4; ++i) {
            colorPlanes[i] = planeLanes8(t.color[d.channel][i]);
        }
    }
    PlaneLanes8 sPlane = {};
    PlaneLanes8 tPlane = {};
    if (kTextured) {
        const Interpolant* tex = d.coord >= 0 ? t.tex[d.coord] : t.tex[0];
        sPlane = planeLanes8(tex[0]);
        tPlane = planeLanes8(tex[1]);
    }
    const Sampler8 k = kTextured ? sampler8(d) : Sampler8{};
    const StageLanes8 stage = stageLanes8(d);
    const FogLanes8 fogK = fog ? fogLanes8(d) : FogLanes8{};
    const __m256 fogClear = _mm256_set1_ps(fog ? fogClearDepth(d, fogLanes(d)) : -1.0f);
    const bool varying = (raster && !flat) || kTextured || perspective || ((tests.zEnable || fog) && !flatDepth);
    u64 count = 0;
    RowWalker rows(t, minY);
    for (int y = minY; y < maxY; ++y, rows.nextRow()) {
    int x0;
    int x1;
    s64 e1Start;
    s64 e2Start;
    if (!rows.screenSpan(x0, x1, e1Start, e2Start)) {
        continue;
    }
    u32* colorRow = gEfbColor + y * kEfbWidth;
    u32* depthRow = gEfbDepth + y * kEfbWidth;
    if (y + 1 < maxY) {
        _mm_prefetch(reinterpret_cast<const char*>(colorRow + kEfbWidth + x0), _MM_HINT_T0);
        if (tests.zEnable) {
            _mm_prefetch(reinterpret_cast<const char*>(depthRow + kEfbWidth + x0), _MM_HINT_T0);
        }
    }
    __m256i e1 = _mm256_add_epi32(_mm256_set1_epi32(static_cast<s32>(e1Start)), e1Lanes);
    __m256i e2 = _mm256_add_epi32(_mm256_set1_epi32(static_cast<s32>(e2Start)), e2Lanes);
    for (int x = x0; x < x1; x += 8, e1 = _mm256_add_epi32(e1, e1Step), e2 = _mm256_add_epi32(e2, e2Step)) {
        const int pixels = x1 - x < 8 ? x1 - x : 8;
        __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(pixels), lanes);
        const int stored = x + 8 <= kEfbWidth ? 8 : pixels;
        __m256 l1 = zeroF;
        __m256 l2 = zeroF;
        if (varying) {
            l1 = _mm256_mul_ps(_mm256_cvtepi32_ps(e1), inverseArea);
            l2 = _mm256_mul_ps(_mm256_cvtepi32_ps(e2), inverseArea);
        }
        __m256i z = flatZ;
        __m256i storedZ = _mm256_setzero_si256();
        __m256 depth = flatDepthLanes;
        if ((tests.zEnable || fog) && !flatDepth) {
            depth = _mm256_min_ps(_mm256_max_ps(interpolate8(depthPlane, l1, l2), zeroF), oneF);
            z = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(depth, depthScale), halfF));
        }
        if (tests.zEnable) {
            storedZ = loadPixels8(depthRow + x, stored);
            live = _mm256_and_si256(live, depthPasses8(tests, z, storedZ));
            if (tests.earlyDepth && tests.zUpdate) {
                storePixels8(depthRow + x, stored, select8(live, z, storedZ));
            }
            if (_mm256_movemask_epi8(live) == 0) {
                continue;
            }
        }
        __m256 w = oneF;
        if (perspective) {
            const __m256 iw = interpolate8(iwPlane, l1, l2);
            w = _mm256_and_ps(_mm256_div_ps(oneF, iw), _mm256_cmp_ps(iw, zeroF, _CMP_NEQ_UQ));
        }
        __m256i rasterLanes = flatColor;
        if (raster && !flat) {
            rasterLanes = stage.rasterAlpha ? rasterColor8(colorPlanes, l1, l2, w, perspective)
                                            : rasterColor8(colorPlanes, l1, l2, w, perspective, false);
        }
        __m256i texel = _mm256_setzero_si256();
        if (kTextured) {
            __m256 s = interpolate8(sPlane, l1, l2);
            __m256 tt = interpolate8(tPlane, l1, l2);
            if (perspective) {
                s = _mm256_mul_ps(s, w);
                tt = _mm256_mul_ps(tt, w);
            }
            texel = kTexture == kSpanPoint ? samplePoint8(k, s, tt) : sampleBilinear8<kWindow>(k, s, tt);
        }
        __m256i source = stageCombine8(stage, texel, rasterLanes);
        if (fog && _mm256_movemask_ps(_mm256_cmp_ps(depth, fogClear, _CMP_GT_OQ)) != 0) {
            source = applyFog8(fogK, depth, source);
        }
        if (!tests.alphaAlwaysPasses) {
            live = _mm256_and_si256(live, alphaPasses8(tests, alphaAbove, alphaBelow, source));
        }
        if (tests.zEnable && !tests.earlyDepth && tests.zUpdate) {
            storePixels8(depthRow + x, stored, select8(live, z, storedZ));
        }
        const int liveMask = _mm256_movemask_ps(_mm256_castsi256_ps(live));
        if (liveMask == 0) {
            continue;
        }
        const __m256i target = loadPixels8(colorRow + x, stored);
        __m256i result = source;
        if (kBlend != kSpanOverwrite) {
            result = joinHalves(blendWide<kBlend>(_mm256_castsi256_si128(source), _mm256_castsi256_si128(target)),
                                blendWide<kBlend>(highHalf(source), highHalf(target)));
        }
        if (forceAlpha) {
            result = _mm256_or_si256(_mm256_and_si256(result, colorBits), forcedAlpha);
        }
        result = select8(writeMask, result, target);
        storePixels8(colorRow + x, stored, select8(live, result, target));
        count += static_cast<u64>(__builtin_popcount(static_cast<unsigned>(liveMask)));
    }
    }
    written += count;
}

template <SpanTexture kTexture, SpanCombiner kCombiner, SpanBlend kBlend>
void fastSpan(const FastDraw& d, const TriangleSetup& t, int minY, int maxY, u64& written)
{
    spanBody<kTexture, kCombiner, kBlend, false>(d, t, minY, maxY, written);
}

// The same code in the newer instruction encoding, where the machine has it: no copies between registers,
// and 256-bit arithmetic for filtering and colours. Every call is taken in whole, as the 256-bit helpers
// can only be inlined here.
template <SpanTexture kTexture, SpanCombiner kCombiner, SpanBlend kBlend>
__attribute__((target("avx2"), flatten)) void fastSpanVex(const FastDraw& d, const TriangleSetup& t, int minY,
                                                          int maxY, u64& written)
{
    if constexpr (kCombiner == kSpanStage) {
        stageSpan8<kTexture, kBlend, false>(d, t, minY, maxY, written);
    } else {
        spanBody<kTexture, kCombiner, kBlend, true>(d, t, minY, maxY, written);
    }
}

// Again, with the 32 registers of the 512-bit encoding, which spare the spills (the vectors stay 256 bits
// at most). Its fused multiply-adds round once where the general path rounds twice, so none are made.
template <SpanTexture kTexture, SpanCombiner kCombiner, SpanBlend kBlend>
__attribute__((target("avx2,avx512f,avx512vl,avx512bw"), SIZZLEBROOK_UNFUSED flatten)) void fastSpanVex512(
    const FastDraw& d, const TriangleSetup& t, int minY, int maxY, u64& written)
{
    if constexpr (kCombiner == kSpanStage) {
        stageSpan8<kTexture, kBlend, true>(d, t, minY, maxY, written);
    } else {
        spanBody<kTexture, kCombiner, kBlend, true>(d, t, minY, maxY, written);
    }
}

template <SpanTexture kTexture, SpanCombiner kCombiner, SpanBlend kBlend>
SpanFunction spanFor(SpanInstructions instructions)
{
    switch (instructions) {
    case SpanInstructions::kAvx512:
        return fastSpanVex512<kTexture, kCombiner, kBlend>;
    case SpanInstructions::kAvx2:
        return fastSpanVex<kTexture, kCombiner, kBlend>;
    default:
        return fastSpan<kTexture, kCombiner, kBlend>;
    }
}

SpanInstructions widestOnMachine()
{
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512bw")) {
        return SpanInstructions::kAvx512;
    }
    return __builtin_cpu_supports("avx2") ? SpanInstructions::kAvx2 : SpanInstructions::kBaseline;
}

}  // namespace

SpanFunction specialisedSpan(SpanTexture texture, SpanCombiner combiner, SpanBlend blend, SpanInstructions widest)
{
    static const SpanInstructions machine = widestOnMachine();
    const SpanInstructions use = std::min(widest, machine);
#define SIZZLEBROOK_SPANS(texture, combiner) \
    {spanFor<texture, combiner, kSpanOverwrite>(use), spanFor<texture, combiner, kSpanSourceAlpha>(use), \
     spanFor<texture, combiner, kSpanPremultiplied>(use), spanFor<texture, combiner, kSpanAdditive>(use)}
    const SpanFunction spans[kSpanTextureModes][kSpanCombiners][kSpanBlends] = {
        {SIZZLEBROOK_SPANS(kSpanNoTexture, kSpanPassColor), SIZZLEBROOK_SPANS(kSpanNoTexture, kSpanConstant), {}, {},
         SIZZLEBROOK_SPANS(kSpanNoTexture, kSpanStage)},
        {{}, {}, SIZZLEBROOK_SPANS(kSpanPoint, kSpanReplace), SIZZLEBROOK_SPANS(kSpanPoint, kSpanModulate),
         SIZZLEBROOK_SPANS(kSpanPoint, kSpanStage)},
        {{}, {}, SIZZLEBROOK_SPANS(kSpanBilinear, kSpanReplace), SIZZLEBROOK_SPANS(kSpanBilinear, kSpanModulate),
         SIZZLEBROOK_SPANS(kSpanBilinear, kSpanStage)},
    };
#undef SIZZLEBROOK_SPANS
    return spans[texture][combiner][blend];
}

#else

SpanFunction specialisedSpan(SpanTexture, SpanCombiner, SpanBlend, SpanInstructions)
{
    return nullptr;
}

#endif

}  // namespace sdk::gx
