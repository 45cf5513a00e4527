// Copies out of the embedded frame buffer: to an external frame buffer as 4:2:2 YUV (two bytes a
// pixel: Y then alternately U and V), and to textures in their tiled layout, optionally halved with a
// 2x2 box filter. Either copy may clear the source rectangle afterwards.
#include "sdk/gx/gx.h"
#include "sdk/gx/gx_internal.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace sdk::gx {

namespace {

// The processor FIFO's write pointer as it stood right after the latest GXCopyDisp. It is null
// before the first one, and after one made with no FIFO attached.
void* sFifoAfterDisplayCopy = nullptr;

// A rectangle already clipped to the frame buffer. The fields are signed, so an expression such as
// height - 1 gives -1 for an empty rectangle instead of wrapping.
struct CopyRect {
    int left;
    int top;
    int width;
    int height;
};

// Clips the corner first and then cuts the size to what is left, without ever summing corner and
// size, so huge values cannot overflow. A left of kEfbWidth - 10 with a width of 64 gives 10; a
// left beyond the edge gives a width of 0.
CopyRect clampToEfb(const Rect& r)
{
    CopyRect out;
    out.left = static_cast<int>(r.left < static_cast<u32>(kEfbWidth) ? r.left : kEfbWidth);
    out.top = static_cast<int>(r.top < static_cast<u32>(kEfbHeight) ? r.top : kEfbHeight);
    // This relies on the corner having been clipped already: an unclipped left could make the
    // difference negative, and the cast would turn that into a huge limit.
    const u32 maxWidth = static_cast<u32>(kEfbWidth - out.left);
    const u32 maxHeight = static_cast<u32>(kEfbHeight - out.top);
    out.width = static_cast<int>(r.width < maxWidth ? r.width : maxWidth);
    out.height = static_cast<int>(r.height < maxHeight ? r.height : maxHeight);
    return out;
}

void clearRect(const CopyRect& r)
{
    const GXColor& c = gState.copyClearColor;
    // Formats other than RGBA6_Z24 clear to opaque, which agrees with the alpha of 255 that
    // copyToTexture gives them.
    const u32 alpha = gState.pixelFormat == GX_PF_RGBA6_Z24 ? c.a : 255u;
    const u32 color = packColor(c.r, c.g, c.b, alpha);
    for (int y = r.top; y < r.top + r.height; ++y) {
        for (int x = r.left; x < r.left + r.width; ++x) {
            gEfbColor[y * kEfbWidth + x] = color;
            gEfbDepth[y * kEfbWidth + x] = gState.copyClearDepth;
        }
    }
}

// Video-range luma: the weights sum to 220, so white gives (56100 + 128) >> 8 = 219, plus 16 =
// 235, and black gives 16.
int luma(int r, int g, int b)
{
    return ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
}

// The weights sum to zero, so any grey gives 128. Pure blue gives 240 and pure yellow 16; the
// yellow sum is negative and needs the shift to keep the sign.
int blueDifference(int r, int g, int b)
{
    return ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
}

int redDifference(int r, int g, int b)
{
    return ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
}

// Packed colours hold red in the low byte, then green, blue and alpha, so indices 0 to 3 follow
// that order.
u8 component(u32 color, int index)
{
    return static_cast<u8>(color >> (index * 8));
}

#if defined(__SSE2__)
// Sixteen pixels at a time in the newer encoding, with copyPairsWide's arithmetic in 256-bit lanes. Its
// packs keep the two 128-bit halves apart, so the 16-bit lanes hold pixels 0-3, 8-11, 4-7 and 12-15 (each
// pair still side by side); the results are put back in pixel order before the store.
// Each pair's average, in both 16-bit halves of its 32-bit lane.
__attribute__((target("avx2"))) inline __m256i averagePairs(__m256i c)
{
    // Lanes hold channel values up to 255, so the sum cannot overflow. The halving rounds down
    // like the scalar loop's division: 10 and 13 give 11, stored in both halves.
    const __m256i sum = _mm256_add_epi32(_mm256_and_si256(c, _mm256_set1_epi32(0xFFFF)), _mm256_srli_epi32(c, 16));
    const __m256i half = _mm256_srli_epi32(sum, 1);
    return _mm256_or_si256(half, _mm256_slli_epi32(half, 16));
}

// The caller must have checked that the processor has AVX2, since the target attribute lets this
// compile regardless of it. Returns the pixels converted, a multiple of 16.
__attribute__((target("avx2"))) int copyPairsWider(const u32* row, int width, u8* out)
{
    const __m256i byteMask = _mm256_set1_epi32(0xFF);
    const __m256i pairMask = _mm256_set1_epi32(0xFFFF);
    const __m256i rounding = _mm256_set1_epi16(128);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x + 8));
        const __m256i r =
            _mm256_packs_epi32(_mm256_and_si256(first, byteMask), _mm256_and_si256(second, byteMask));
        const __m256i g = _mm256_packs_epi32(_mm256_and_si256(_mm256_srli_epi32(first, 8), byteMask),
                                             _mm256_and_si256(_mm256_srli_epi32(second, 8), byteMask));
        // Shifting left by 8 pushes alpha out of the lane, and shifting right by 24 then leaves
        // blue alone, without a mask.
        const __m256i b = _mm256_packs_epi32(_mm256_srli_epi32(_mm256_slli_epi32(first, 8), 24),
                                             _mm256_srli_epi32(_mm256_slli_epi32(second, 8), 24));
        // The sum can reach 56228, which would be negative as a signed 16-bit value, so the shift
        // has to be the logical one. The chroma sums below can be negative and need the arithmetic
        // shift.
        const __m256i y = _mm256_add_epi16(
            _mm256_srli_epi16(
                _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(r, _mm256_set1_epi16(66)),
                                                  _mm256_mullo_epi16(g, _mm256_set1_epi16(129))),
                                 _mm256_add_epi16(_mm256_mullo_epi16(b, _mm256_set1_epi16(25)), rounding)),
                8),
            _mm256_set1_epi16(16));
        const __m256i ar = averagePairs(r);
        const __m256i ag = averagePairs(g);
        const __m256i ab = averagePairs(b);
        const __m256i blue = _mm256_add_epi16(
            _mm256_srai_epi16(
                _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(ar, _mm256_set1_epi16(-38)),
                                                  _mm256_mullo_epi16(ag, _mm256_set1_epi16(-74))),
                                 _mm256_add_epi16(_mm256_mullo_epi16(ab, _mm256_set1_epi16(112)), rounding)),
                8),
            rounding);
        const __m256i red = _mm256_add_epi16(
            _mm256_srai_epi16(
                _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(ar, _mm256_set1_epi16(112)),
                                                  _mm256_mullo_epi16(ag, _mm256_set1_epi16(-94))),
                                 _mm256_add_epi16(_mm256_mullo_epi16(ab, _mm256_set1_epi16(-18)), rounding)),
                8),
            rounding);
        // Both halves of a lane hold the same chroma value, so taking blue difference from the low
        // half and red difference from the high half loses nothing.
        const __m256i chroma =
            _mm256_or_si256(_mm256_and_si256(blue, pairMask), _mm256_andnot_si256(pairMask, red));
        // Luma goes in the low byte of each 16-bit lane and chroma in the high one, so the
        // little-endian store puts Y first.
        const __m256i bytes = _mm256_or_si256(y, _mm256_slli_epi16(chroma, 8));
        // The selector 0xD8 takes the 64-bit quarters in the order 0, 2, 1, 3, swapping the middle
        // two to undo the packs.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x * 2), _mm256_permute4x64_epi64(bytes, 0xD8));
    }
    return x;
}
#endif

// Eight pixels (four pairs) of a line at a time, with the same integer arithmetic as the pixel-pair loop:
// each sum fits 16 bits (luma's is at most 56228 unsigned, the differences' within +-28688 signed), and
// every result fits a byte. Returns how many pixels it did.
int copyPairsWide(const u32* row, int width, u8* out)
{
#if defined(__SSE2__)
    // Tested once, on the first call, and kept. The language makes this initialisation run once
    // even when several threads arrive together.
    static const bool wider = __builtin_cpu_supports("avx2");
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128i pairMask = _mm_set1_epi32(0xFFFF);
    // The wider loop goes first and this one takes over where it stopped. For a width of 30, it
    // does 16 pixels, this loop 8 more, and the remaining 6 go to the scalar loop.
    int x = wider ? copyPairsWider(row, width, out) : 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 4));
        // Channels of the eight pixels in 16-bit lanes, in pixel order.
        const __m128i r = _mm_packs_epi32(_mm_and_si128(first, byteMask), _mm_and_si128(second, byteMask));
        const __m128i g = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(first, 8), byteMask),
                                          _mm_and_si128(_mm_srli_epi32(second, 8), byteMask));
        const __m128i b = _mm_packs_epi32(_mm_srli_epi32(_mm_slli_epi32(first, 8), 24),
                                          _mm_srli_epi32(_mm_slli_epi32(second, 8), 24));
        const __m128i y = _mm_add_epi16(
            _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(66)),
                                                       _mm_mullo_epi16(g, _mm_set1_epi16(129))),
                                         _mm_add_epi16(_mm_mullo_epi16(b, _mm_set1_epi16(25)), _mm_set1_epi16(128))),
                           8),
            _mm_set1_epi16(16));
        // Each pair's average, in both 16-bit halves of its 32-bit lane.
        const auto average = [pairMask](__m128i c) {
            const __m128i sum = _mm_add_epi32(_mm_and_si128(c, pairMask), _mm_srli_epi32(c, 16));
            const __m128i half = _mm_srli_epi32(sum, 1);
            return _mm_or_si128(half, _mm_slli_epi32(half, 16));
        };
        const __m128i ar = average(r);
        const __m128i ag = average(g);
        const __m128i ab = average(b);
        const __m128i rounding = _mm_set1_epi16(128);
        const __m128i blue = _mm_add_epi16(
            _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(ar, _mm_set1_epi16(-38)),
                                                       _mm_mullo_epi16(ag, _mm_set1_epi16(-74))),
                                         _mm_add_epi16(_mm_mullo_epi16(ab, _mm_set1_epi16(112)), rounding)),
                           8),
            rounding);
        const __m128i red = _mm_add_epi16(
            _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(ar, _mm_set1_epi16(112)),
                                                       _mm_mullo_epi16(ag, _mm_set1_epi16(-94))),
                                         _mm_add_epi16(_mm_mullo_epi16(ab, _mm_set1_epi16(-18)), rounding)),
                           8),
            rounding);
        // A pair's four bytes: Y0, U, Y1, V, with U from the low half of its lane and V from the high.
        const __m128i chroma = _mm_or_si128(_mm_and_si128(blue, pairMask), _mm_andnot_si128(pairMask, red));
        // Stores 16 bytes for eight pixels, so the output never runs past width * 2.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 2), _mm_or_si128(y, _mm_slli_epi16(chroma, 8)));
    }
    return x;
#else
    (void)row;
    (void)width;
    (void)out;
    // Zero leaves the whole line to the scalar loop in copyDisplayLines.
    return 0;
#endif
}

// What the lines of a display copy share, for the threads that convert them.
struct DisplayCopyJob {
    CopyRect source;
    // Pixels converted per line, which may be fewer than the destination's row holds.
    int width;
    // Kept above zero by copyToDisplay, because each line number is divided by it.
    f32 yScale;
    u8* destination;
};

// copyDisplayLines receives just a line range, so the rest of the job travels through here. It is
// filled before any line is converted and only read during conversion, so the threads need no
// lock, but there is room for one display copy at a time.
DisplayCopyJob sDisplayCopy;

// Converts the lines from first up to but not including last, so neighbouring ranges meet without
// overlap.
void copyDisplayLines(int first, int last)
{
    const DisplayCopyJob& job = sDisplayCopy;
    const CopyRect& source = job.source;
    const int width = job.width;
    for (int line = first; line < last; ++line) {
        int sourceLine = static_cast<int>(line / job.yScale);
        sourceLine = sourceLine < source.height ? sourceLine : source.height - 1;
        const u32* row = &gEfbColor[(source.top + sourceLine) * kEfbWidth + source.left];
        // Steps by the destination's full row width, not job.width, so a narrower source leaves
        // the rest of each row untouched.
        u8* out = job.destination + static_cast<size_t>(line) * gState.dispCopyWidth * 2;
        // The vector code stops at a multiple of 8, so x starts even and each pair keeps its U and
        // V in the right places.
        for (int x = copyPairsWide(row, width, out); x < width; x += 2) {
            const u32 c0 = row[x];
            // With an odd width the last pixel has no partner and is averaged with itself.
            const u32 c1 = x + 1 < width ? row[x + 1] : c0;
            const int r = (component(c0, 0) + component(c1, 0)) / 2;
            const int g = (component(c0, 1) + component(c1, 1)) / 2;
            const int b = (component(c0, 2) + component(c1, 2)) / 2;
            out[x * 2] = static_cast<u8>(luma(component(c0, 0), component(c0, 1), component(c0, 2)));
            out[x * 2 + 1] = static_cast<u8>(blueDifference(r, g, b));
            // A lone last pixel gets just Y and U. Writing the partner's two bytes would go past
            // the converted width, and into the next row when that width fills the row.
            if (x + 1 < width) {
                out[x * 2 + 2] = static_cast<u8>(luma(component(c1, 0), component(c1, 1), component(c1, 2)));
                out[x * 2 + 3] = static_cast<u8>(redDifference(r, g, b));
            }
        }
    }
}

// Every line is converted on its own, so the lines are shared among the rasteriser's threads.
void copyToDisplay(u8* destination)
{
    DisplayCopyJob& job = sDisplayCopy;
    job.source = clampToEfb(gState.dispCopySource);
    job.width = job.source.width < gState.dispCopyWidth ? job.source.width : gState.dispCopyWidth;
    job.yScale = gState.dispCopyYScale > 0.0f ? gState.dispCopyYScale : 1.0f;
    job.destination = destination;
    // An empty source gives no lines, which also keeps copyDisplayLines from clamping to line -1.
    const int lines =
        job.source.height == 0 ? 0 : GXGetNumXfbLines(static_cast<u16>(job.source.height), gState.dispCopyYScale);
    if (lines == 0) {
        return;
    }
    // When the threads do not take the work, this thread converts every line itself.
    if (!runOnRasterThreads(lines, copyDisplayLines)) {
        copyDisplayLines(0, lines);
    }
}

// The colour (or depth) of one texel of the copy, box-filtered when the copy halves the source.
void sourceTexel(const CopyRect& source, bool halve, int x, int y, int* rgba, u32& depth)
{
    if (!halve) {
        const int index = (source.top + y) * kEfbWidth + source.left + x;
        const u32 c = gEfbColor[index];
        for (int i = 0; i < 4; ++i) {
            rgba[i] = component(c, i);
        }
        depth = gEfbDepth[index];
        return;
    }
    int sum[4] = {0, 0, 0, 0};
    // Four 32-bit depths can exceed 32 bits, hence the wider sum.
    u64 depthSum = 0;
    for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
            // Repeats the edge pixel if the 2x2 block crosses the source's edge. Sizes from
            // copyToTexture are halved rounding down, so its blocks already fit.
            const int sx = x * 2 + dx < source.width ? x * 2 + dx : source.width - 1;
            const int sy = y * 2 + dy < source.height ? y * 2 + dy : source.height - 1;
            const int index = (source.top + sy) * kEfbWidth + source.left + sx;
            const u32 c = gEfbColor[index];
            for (int i = 0; i < 4; ++i) {
                sum[i] += component(c, i);
            }
            depthSum += gEfbDepth[index];
        }
    }
    for (int i = 0; i < 4; ++i) {
        // Colours round to nearest, so a sum of 2 gives 1 and four values of 255 stay 255. Depth
        // below is truncated instead.
        rgba[i] = (sum[i] + 2) / 4;
    }
    depth = static_cast<u32>(depthSum / 4);
}

// Keeps the top 5, 6 and 5 bits: 255, 128, 0 becomes 0xF800 | 0x0400 = 0xFC00.
u16 toRgb565(const int* c)
{
    return static_cast<u16>(((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[2] >> 3));
}

u16 toRgb5a3(const int* c)
{
    // Alpha of 224 and up sets the top bit and gets 5-bit colour with no alpha field. Lower alpha
    // keeps 3 bits, at most 6, so the top bit stays clear to mark the 4-bit colour form; alpha 128
    // stores 4.
    if (c[3] >= 0xE0) {
        return static_cast<u16>(0x8000 | ((c[0] >> 3) << 10) | ((c[1] >> 3) << 5) | (c[2] >> 3));
    }
    return static_cast<u16>(((c[3] >> 5) << 12) | ((c[0] >> 4) << 8) | ((c[1] >> 4) << 4) | (c[2] >> 4));
}

// Writes one texel of the destination format into its tile.
void storeTexel(u8* tile, u32 format, int x, int y, const int* c, u32 depth)
{
    // Here x and y are positions inside the tile. Intensity formats store video-range luma, so
    // white becomes 235 in I8, not 255.
    const int intensity = luma(c[0], c[1], c[2]);
    switch (format) {
    case GX_TF_I4:
    case GX_CTF_R4: {
        const int value = (format == GX_TF_I4 ? intensity : c[0]) >> 4;
        // Two texels share a byte, the even x in the high half. The other half is kept, so texels
        // can be written in any order.
        u8& b = tile[(y * 8 + x) / 2];
        b = (x & 1) != 0 ? static_cast<u8>((b & 0xF0) | value) : static_cast<u8>((b & 0x0F) | (value << 4));
        break;
    }
    case GX_TF_I8:
        tile[y * 8 + x] = static_cast<u8>(intensity);
        break;
    case GX_TF_IA4:
    case GX_CTF_RA4:
        tile[y * 8 + x] =
            static_cast<u8>(((c[3] >> 4) << 4) | ((format == GX_TF_IA4 ? intensity : c[0]) >> 4));
        break;
    case GX_TF_IA8:
    case GX_CTF_RA8:
        tile[(y * 4 + x) * 2] = static_cast<u8>(c[3]);
        tile[(y * 4 + x) * 2 + 1] = static_cast<u8>(format == GX_TF_IA8 ? intensity : c[0]);
        break;
    case GX_TF_RGB565:
        writeBE16(tile + (y * 4 + x) * 2, toRgb565(c));
        break;
    case GX_TF_RGB5A3:
        writeBE16(tile + (y * 4 + x) * 2, toRgb5a3(c));
        break;
    case GX_TF_RGBA8: {
        // A tile is 64 bytes: alpha and red pairs in the first 32, green and blue in the last 32.
        // Texel (1, 0) uses bytes 2, 3, 34 and 35.
        const int k = (y * 4 + x) * 2;
        tile[k] = static_cast<u8>(c[3]);
        tile[k + 1] = static_cast<u8>(c[0]);
        tile[32 + k] = static_cast<u8>(c[1]);
        tile[32 + k + 1] = static_cast<u8>(c[2]);
        break;
    }
    case GX_CTF_A8:
    case GX_CTF_R8:
    case GX_CTF_G8:
    case GX_CTF_B8: {
        // The subtraction needs the R8, G8 and B8 constants to be consecutive; A8 is handled
        // apart.
        const int channel = format == GX_CTF_A8 ? 3 : static_cast<int>(format - GX_CTF_R8);
        tile[y * 8 + x] = static_cast<u8>(c[channel]);
        break;
    }
    case GX_CTF_RG8:
    case GX_CTF_GB8: {
        // The later channel comes first in memory: RG8 writes green then red, and GB8 blue then
        // green.
        const int first = format == GX_CTF_RG8 ? 0 : 1;
        tile[(y * 4 + x) * 2] = static_cast<u8>(c[first + 1]);
        tile[(y * 4 + x) * 2 + 1] = static_cast<u8>(c[first]);
        break;
    }
    case GX_TF_Z8:
        // Depth formats keep the top bits of a 24-bit value: 0x123456 gives 0x12 in Z8, 0x1234 in
        // Z16 and all three bytes in Z24X8.
        tile[y * 8 + x] = static_cast<u8>(depth >> 16);
        break;
    case GX_TF_Z16:
        writeBE16(tile + (y * 4 + x) * 2, static_cast<u16>(depth >> 8));
        break;
    case GX_TF_Z24X8: {
        const int k = (y * 4 + x) * 2;
        tile[k] = 0;
        tile[k + 1] = static_cast<u8>(depth >> 16);
        tile[32 + k] = static_cast<u8>(depth >> 8);
        tile[32 + k + 1] = static_cast<u8>(depth);
        break;
    }
    default:
        break;
    }
}

void copyToTexture(u8* destination)
{
    const CopyRect source = clampToEfb(gState.texCopySource);
    const bool halve = gState.texCopyMipmap;
    int width = gState.texCopyWidth;
    int height = gState.texCopyHeight;
    const int sourceWidth = halve ? source.width / 2 : source.width;
    const int sourceHeight = halve ? source.height / 2 : source.height;
    // Only the overlap of source and destination is written; texels beyond it keep their old
    // contents.
    width = width < sourceWidth ? width : sourceWidth;
    height = height < sourceHeight ? height : sourceHeight;
    int tileWidth;
    int tileHeight;
    int tileBytes;
    tileShape(gState.texCopyFormat, tileWidth, tileHeight, tileBytes);
    // Counted from the full texture width, rounded up, so a clipped source does not shift later
    // tile rows. A width of 20 with 8-wide tiles gives 3.
    const int tilesX = (gState.texCopyWidth + tileWidth - 1) / tileWidth;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int rgba[4];
            u32 depth;
            sourceTexel(source, halve, x, y, rgba, depth);
            if (gState.pixelFormat != GX_PF_RGBA6_Z24) {
                rgba[3] = 255;
            }
            // With 8x4 tiles and 3 tiles a row, texel (9, 5) lands in tile 1 * 3 + 1 = 4, at
            // position (1, 1) inside it.
            u8* tile = destination + static_cast<size_t>((y / tileHeight) * tilesX + x / tileWidth) * tileBytes;
            storeTexel(tile, gState.texCopyFormat, x % tileWidth, y % tileHeight, rgba, depth);
        }
    }
}

}  // namespace

void* fifoPointerAfterLastDisplayCopy()
{
    return sFifoAfterDisplayCopy;
}

}  // namespace sdk::gx

using namespace sdk::gx;

// The FIFO, the counter and the texture recheck are updated even when no pixels are wanted. A null
// destination or disabled rasterising skips the copy and the clear alike.
void GXCopyDisp(void* destination, GXBool clear)
{
    // Outstanding draws must reach the frame buffer before it is read or cleared.
    finishDraws();
    fifoAdvance(4 * 5);
    // Taken after the advance, so the saved position lies beyond this copy's own commands.
    sFifoAfterDisplayCopy = gState.cpuFifo != nullptr ? gState.cpuFifo->writePointer : nullptr;
    ++gCounters.displayCopies;
    // A new frame begins: whatever the program changed in texture memory since is seen afresh.
    recheckDecodedTextures();
    if (!gRasterizing || destination == nullptr) {
        return;
    }
    copyToDisplay(static_cast<u8*>(destination));
    // The clear has to follow the copy, as it overwrites the very pixels being copied.
    if (clear) {
        clearRect(clampToEfb(gState.dispCopySource));
    }
}

// Follows the same order as GXCopyDisp but leaves the saved FIFO position alone, since that marks
// display copies.
void GXCopyTex(void* destination, GXBool clear)
{
    finishDraws();
    fifoAdvance(4 * 5);
    ++gCounters.textureCopies;
    recheckDecodedTextures();
    if (!gRasterizing || destination == nullptr) {
        return;
    }
    copyToTexture(static_cast<u8*>(destination));
    if (clear) {
        clearRect(clampToEfb(gState.texCopySource));
    }
}
