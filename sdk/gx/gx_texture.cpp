// Texture and palette objects, texture memory sizes in the tiled layouts, and decoding of the texel
// formats for sampling. Decoded copies are kept while texture memory cannot have changed; once it may
// have (a copy into a texture, an invalidation, or the end of a frame's display copy), a copy is used
// again only after its texture's bytes are found the same as those it was decoded from.
#include "sdk/gx/gx.h"
#include "sdk/gx/gx_internal.h"


namespace sdk::gx {

namespace {

// One allocation holds this header and its texels: findOrDecode reserves room for the whole
// picture behind it, row by row. Image, format, width, height, tlut and tlutGeneration together
// form the key that a lookup compares.
struct CacheEntry {
    const void* image;
    u32 format;
    int width;
    int height;
    u32 tlut;
    // The palette slot's counter at decoding time. GXLoadTlut raises the counter, so an entry
    // coloured with an older palette stops matching. Formats without a palette store 0 here and in
    // tlut.
    u32 tlutGeneration;
    // The texture's bytes as they were decoded, and whether memory may have changed since.
    u8* source;
    size_t sourceBytes;
    bool unchecked;
    // Every texel is the same: a sample anywhere reads it.
    bool uniform;
    u32 texels[1];
};

// Budget of decoded copies (with the texture bytes each keeps, in texels' worth); checked between
// primitives, never while a draw holds decoded texels.
constexpr size_t kMaxCachedTexels = 16u * 1024u * 1024u;
// Reaching this count makes trimDecodedTextures drop the whole cache.
constexpr int kCacheEntriesToTrim = 256;
// One draw can add at most one entry per map.
constexpr int kMaxCacheEntries = kCacheEntriesToTrim + GX_MAX_TEXMAP;

// The first sCacheCount pointers are valid and own their entries. findOrDecode appends without a
// bounds check, so trimDecodedTextures has to run between draws to leave it room.
CacheEntry* sCache[kMaxCacheEntries];
int sCacheCount = 0;
// The sum of cachedTexels over the entries held, compared with the budget when trimming.
size_t sCachedTexels = 0;
u32 sTlutGeneration[kTlutSlots];
// Ready answers for textureForMap, one per map. They point into a cache entry's texels, so the
// flags in sMapDecoded must be cleared whenever such an entry may be freed.
DecodedTexture sMapTextures[GX_MAX_TEXMAP];
bool sMapDecoded[GX_MAX_TEXMAP];

// Widens a field to 8 bits by repeating its top bits below it, so that 0 stays 0 and the maximum
// becomes 255. With 5 bits, 16 gives 128 | 4 = 132 and 31 gives 255. The second shift needs bits
// to be at least 4.
u8 expand(u32 value, int bits)
{
    return static_cast<u8>((value << (8 - bits)) | (value >> (2 * bits - 8)));
}

u32 rgb565(u16 c)
{
    return packColor(expand(c >> 11, 5), expand((c >> 5) & 63, 6), expand(c & 31, 5), 255);
}

u32 rgb5a3(u16 c)
{
    // The top bit picks the layout: set, three 5-bit colours and full opacity; clear, 3 bits of
    // alpha and three 4-bit colours.
    if ((c & 0x8000) != 0) {
        return packColor(expand((c >> 10) & 31, 5), expand((c >> 5) & 31, 5), expand(c & 31, 5), 255);
    }
    const u32 a = (c >> 12) & 7;
    // Multiplying by 17 repeats a 4-bit value in both halves of the byte, so 15 becomes 255. The
    // alpha's three bits are repeated likewise: 4 becomes 128 | 16 | 2 = 146.
    return packColor(((c >> 8) & 15) * 17, ((c >> 4) & 15) * 17, (c & 15) * 17, (a << 5) | (a << 2) | (a >> 1));
}

u32 intensityAlpha(u8 intensity, u8 alpha)
{
    return packColor(intensity, intensity, intensity, alpha);
}

u32 paletteColor(const Tlut* tlut, u32 index)
{
    // An index past the loaded entries gives transparent black and keeps leftovers of an earlier,
    // longer palette from being read.
    if (tlut == nullptr || index >= tlut->count) {
        return 0;
    }
    const u16 entry = tlut->entries[index];
    switch (tlut->format) {
    case GX_TL_IA8:
        return intensityAlpha(static_cast<u8>(entry), static_cast<u8>(entry >> 8));
    case GX_TL_RGB565:
        return rgb565(entry);
    default:
        return rgb5a3(entry);
    }
}

// One CMPR texel: the 4x4 sub-block holds two RGB565 end colours and sixteen 2-bit indices.
u32 cmprTexel(const u8* block, int x, int y)
{
    const u16 c0 = readBE16(block);
    const u16 c1 = readBE16(block + 2);
    // Each row of the sub-block is one byte with its leftmost texel in the top two bits: x = 0
    // shifts by 6, x = 3 by 0.
    const u32 index = (block[4 + y] >> (6 - 2 * x)) & 3;
    const u32 p0 = rgb565(c0);
    const u32 p1 = rgb565(c1);
    if (index < 2) {
        return index == 0 ? p0 : p1;
    }
    // The three colour bytes are mixed one at a time and alpha is added at the end. If c0 > c1,
    // end values 255 and 0 give 170 for index 2 and 85 for index 3; otherwise both indices give
    // the average, 127, and index 3 is transparent.
    u32 result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const u32 a = (p0 >> shift) & 0xFF;
        const u32 b = (p1 >> shift) & 0xFF;
        u32 mixed;
        if (c0 > c1) {
            mixed = index == 2 ? (2 * a + b) / 3 : (a + 2 * b) / 3;
        } else {
            mixed = (a + b) / 2;
        }
        result |= mixed << shift;
    }
    const bool transparent = c0 <= c1 && index == 3;
    return result | (transparent ? 0u : 0xFF000000u);
}

// Reads one texel from a tile; x and y count from the tile's own corner and must lie within the
// shape tileShape gives for the format.
u32 texel(const u8* tile, u32 format, int x, int y, const Tlut* tlut)
{
    switch (format) {
    case GX_TF_I4: {
        const u8 b = tile[(y * 8 + x) / 2];
        // Two texels share a byte, the even one in the high half.
        const u8 i = static_cast<u8>(((x & 1) != 0 ? b & 15 : b >> 4) * 17);
        return intensityAlpha(i, i);
    }
    case GX_TF_I8:
        return intensityAlpha(tile[y * 8 + x], tile[y * 8 + x]);
    case GX_TF_IA4: {
        const u8 b = tile[y * 8 + x];
        return intensityAlpha(static_cast<u8>((b & 15) * 17), static_cast<u8>((b >> 4) * 17));
    }
    case GX_TF_IA8: {
        const u8* p = tile + (y * 4 + x) * 2;
        return intensityAlpha(p[1], p[0]);
    }
    case GX_TF_RGB565:
        return rgb565(readBE16(tile + (y * 4 + x) * 2));
    case GX_TF_RGB5A3:
        return rgb5a3(readBE16(tile + (y * 4 + x) * 2));
    case GX_TF_RGBA8: {
        // The 64-byte tile keeps alpha and red pairs in its first 32 bytes, green and blue pairs
        // in the second. For x = 1, y = 1, k is 10: alpha at 10, red at 11, green at 42, blue at
        // 43.
        const int k = (y * 4 + x) * 2;
        return packColor(tile[k + 1], tile[32 + k], tile[32 + k + 1], tile[k]);
    }
    case GX_TF_CMPR:
        // The 8x8 tile is four 8-byte sub-blocks, left to right and then down. Texel (5, 6) lies
        // in sub-block 3, at byte 24, as its texel (1, 2).
        return cmprTexel(tile + ((y / 4) * 2 + x / 4) * 8, x & 3, y & 3);
    case GX_TF_C4: {
        const u8 b = tile[(y * 8 + x) / 2];
        return paletteColor(tlut, (x & 1) != 0 ? b & 15u : b >> 4u);
    }
    case GX_TF_C8:
        return paletteColor(tlut, tile[y * 8 + x]);
    case GX_TF_C14X2:
        return paletteColor(tlut, readBE16(tile + (y * 4 + x) * 2) & 0x3FFFu);
    default:
        // An unknown format shows as opaque magenta.
        return 0xFFFF00FFu;
    }
}

void decode(const u8* image, u32 format, int width, int height, const Tlut* tlut, u32* out)
{
    int tileWidth;
    int tileHeight;
    int tileBytes;
    tileShape(format, tileWidth, tileHeight, tileBytes);
    // Partly covered tiles are stored whole, so the counts round up: a width of 10 in tiles 8 wide
    // takes 2. The checks on py and px below drop the padding, which would otherwise land outside
    // out or in the next row.
    const int tilesX = (width + tileWidth - 1) / tileWidth;
    const int tilesY = (height + tileHeight - 1) / tileHeight;
    for (int ty = 0; ty < tilesY; ++ty) {
        for (int tx = 0; tx < tilesX; ++tx) {
            const u8* tile = image + static_cast<size_t>(ty * tilesX + tx) * tileBytes;
            for (int y = 0; y < tileHeight; ++y) {
                const int py = ty * tileHeight + y;
                for (int x = 0; x < tileWidth && py < height; ++x) {
                    const int px = tx * tileWidth + x;
                    if (px < width) {
                        out[py * width + px] = texel(tile, format, x, y, tlut);
                    }
                }
            }
        }
    }
}

bool isColorIndexed(u32 format)
{
    return format == GX_TF_C4 || format == GX_TF_C8 || format == GX_TF_C14X2;
}

// The bytes the decoder reads for a texture; none for a format it does not know.
size_t sourceBytes(const GXTexObj& object)
{
    switch (object.format) {
    case GX_TF_I4:
    case GX_TF_I8:
    case GX_TF_IA4:
    case GX_TF_IA8:
    case GX_TF_RGB565:
    case GX_TF_RGB5A3:
    case GX_TF_RGBA8:
    case GX_TF_CMPR:
    case GX_TF_C4:
    case GX_TF_C8:
    case GX_TF_C14X2:
        // The base level alone, which is what decode reads, whatever the object's mipmap field
        // says.
        return GXGetTexBufferSize(object.width, object.height, object.format, GX_FALSE, 0);
    default:
        return 0;
    }
}

// The entry's share of the budget: a 64x64 I8 texture counts 4096 texels plus 4096 / 4 = 1024 for
// its kept bytes. Adding and freeing both use this, so the sizes must not change in between.
size_t cachedTexels(const CacheEntry& entry)
{
    return static_cast<size_t>(entry.width) * entry.height + entry.sourceBytes / sizeof(u32);
}

// Leaves sCache alone: the caller must remove or overwrite the pointer.
void freeEntry(CacheEntry* entry)
{
    // Waiting triangles may sample these texels.
    finishDraws();
    sCachedTexels -= cachedTexels(*entry);
    free(entry->source);
    free(entry);
}

// Whether an entry may be used now: texture memory has not changed since it was decoded, or the
// texture's bytes are still those it was decoded from.
bool stillHolds(CacheEntry* entry)
{
    if (entry->unchecked) {
        if (memcmp(entry->source, entry->image, entry->sourceBytes) != 0) {
            return false;
        }
        entry->unchecked = false;
    }
    return true;
}

const CacheEntry* findOrDecode(const GXTexObj& object)
{
    // A palette name out of range falls back to slot 0.
    const bool indexed = object.colorIndexed != 0 || isColorIndexed(object.format);
    const u32 tlut = indexed && object.tlut < kTlutSlots ? object.tlut : 0;
    const u32 generation = indexed ? sTlutGeneration[tlut] : 0;
    for (int i = 0; i < sCacheCount; ++i) {
        const CacheEntry* entry = sCache[i];
        if (entry->image == object.image && entry->format == object.format && entry->width == object.width &&
            entry->height == object.height && entry->tlut == tlut && entry->tlutGeneration == generation) {
            CacheEntry* found = sCache[i];
            if (stillHolds(found)) {
                return found;
            }
            // No map's record points here: recheckDecodedTextures cleared those flags when it set
            // unchecked, and a map that had taken the entry since would have cleared unchecked
            // through stillHolds.
            freeEntry(found);
            // The last pointer fills the gap, as order carries no meaning. The search can stop,
            // because a key is added only after a search fails to find a usable entry and so
            // occurs once.
            sCache[i] = sCache[--sCacheCount];
            break;
        }
    }
    const size_t texels = static_cast<size_t>(object.width) * object.height;
    CacheEntry* entry = static_cast<CacheEntry*>(malloc(sizeof(CacheEntry) + texels * sizeof(u32)));
    if (entry == nullptr) {
        fprintf(stderr, "GX stand-in: the host is out of memory\n");
        abort();
    }
    const size_t bytes = sourceBytes(object);
    // At least one byte is asked for, so that a null result means lack of memory and not an empty
    // source.
    u8* source = static_cast<u8*>(malloc(bytes == 0 ? 1 : bytes));
    if (source == nullptr) {
        fprintf(stderr, "GX stand-in: the host is out of memory\n");
        abort();
    }
    memcpy(source, object.image, bytes);
    *entry = {object.image, object.format, object.width, object.height, tlut, generation, source, bytes, false, false,
              {0}};
    // The entry's own texel makes room for one more after the last: samplers may read a pair at once.
    entry->texels[texels] = 0;
    decode(static_cast<const u8*>(object.image), object.format, object.width, object.height,
           indexed ? &gState.tluts[tlut] : nullptr, entry->texels);
    // Assumed until a texel differs from the first; a 1x1 texture is therefore uniform.
    entry->uniform = true;
    for (size_t i = 1; i < texels && entry->uniform; ++i) {
        entry->uniform = entry->texels[i] == entry->texels[0];
    }
    sCache[sCacheCount++] = entry;
    sCachedTexels += cachedTexels(*entry);
    return entry;
}

// A texture object described over memory means that memory holds (new) texels.
void forgetDecoded(const void* image)
{
    // Survivors move down in place; kept cannot pass i, so no unread pointer is overwritten.
    int kept = 0;
    for (int i = 0; i < sCacheCount; ++i) {
        CacheEntry* entry = sCache[i];
        if (entry->image == image) {
            freeEntry(entry);
        } else {
            sCache[kept++] = entry;
        }
    }
    if (kept != sCacheCount) {
        sCacheCount = kept;
        // Which maps used the freed entries is not recorded, so all of them look their texture up
        // again.
        for (bool& decoded : sMapDecoded) {
            decoded = false;
        }
    }
}

}  // namespace

void tileShape(u32 format, int& tileWidth, int& tileHeight, int& tileBytes)
{
    // A tile is 32 bytes at 4, 8 or 16 bits per texel, and the shape shrinks as texels grow: 8x8,
    // 8x4, 4x4. The 32-bit formats keep 4x4 and take 64 bytes; formats not listed are treated as
    // 16-bit.
    tileBytes = 32;
    switch (format) {
    case GX_TF_I4:
    case GX_TF_C4:
    case GX_TF_CMPR:
    case GX_CTF_R4:
        tileWidth = 8;
        tileHeight = 8;
        break;
    case GX_TF_I8:
    case GX_TF_IA4:
    case GX_TF_C8:
    case GX_TF_Z8:
    case GX_CTF_RA4:
    case GX_CTF_A8:
    case GX_CTF_R8:
    case GX_CTF_G8:
    case GX_CTF_B8:
        tileWidth = 8;
        tileHeight = 4;
        break;
    case GX_TF_RGBA8:
    case GX_TF_Z24X8:
        tileWidth = 4;
        tileHeight = 4;
        tileBytes = 64;
        break;
    default:
        tileWidth = 4;
        tileHeight = 4;
        break;
    }
}

void trimDecodedTextures()
{
    if (sCachedTexels > kMaxCachedTexels || sCacheCount >= kCacheEntriesToTrim) {
        invalidateDecodedTextures();
    }
}

void invalidateDecodedTextures()
{
    for (int i = 0; i < sCacheCount; ++i) {
        freeEntry(sCache[i]);
    }
    sCacheCount = 0;
    sCachedTexels = 0;
    for (bool& decoded : sMapDecoded) {
        decoded = false;
    }
}

void recheckDecodedTextures()
{
    for (int i = 0; i < sCacheCount; ++i) {
        sCache[i]->unchecked = true;
    }
    // Without this, textureForMap would hand out its stored record and skip the comparison in
    // stillHolds.
    for (bool& decoded : sMapDecoded) {
        decoded = false;
    }
}

// Returns null for a map that is out of range, not loaded, or without an image or size. The record
// stays usable until the map is loaded again or its flag is cleared.
const DecodedTexture* textureForMap(int map)
{
    if (map < 0 || map >= GX_MAX_TEXMAP || !gState.maps[map].loaded) {
        return nullptr;
    }
    const GXTexObj& object = gState.maps[map].object;
    if (object.image == nullptr || object.width == 0 || object.height == 0) {
        return nullptr;
    }
    if (!sMapDecoded[map]) {
        const CacheEntry* entry = findOrDecode(object);
        // Wrapping and filtering come from the map's object and not from the entry, so two maps
        // can share texels and sample them differently.
        sMapTextures[map] = {entry->texels, entry->width, entry->height, object.wrapS, object.wrapT,
                             object.magFilter != GX_NEAR, entry->uniform};
        sMapDecoded[map] = true;
    }
    return &sMapTextures[map];
}

}  // namespace sdk::gx

using namespace sdk::gx;

void GXInitTexObj(GXTexObj* texture, void* image, u16 width, u16 height, GXTexFmt format, GXTexWrapMode wrapS,
                  GXTexWrapMode wrapT, GXBool mipmap)
{
    forgetDecoded(image);
    memset(texture, 0, sizeof *texture);
    texture->image = image;
    texture->width = width;
    texture->height = height;
    texture->format = static_cast<u8>(format);
    texture->wrapS = static_cast<u8>(wrapS);
    texture->wrapT = static_cast<u8>(wrapT);
    texture->mipmap = mipmap;
    texture->minFilter = mipmap ? GX_LIN_MIP_LIN : GX_LINEAR;
    texture->magFilter = GX_LINEAR;
    texture->edgeLod = mipmap;
    texture->maxAniso = GX_ANISO_1;
}

void GXInitTexObjCI(GXTexObj* texture, void* image, u16 width, u16 height, GXCITexFmt format,
                    GXTexWrapMode wrapS, GXTexWrapMode wrapT, GXBool mipmap, u32 tlutName)
{
    // This call zeroes the record, so the palette fields have to be set after it.
    GXInitTexObj(texture, image, width, height, static_cast<GXTexFmt>(format), wrapS, wrapT, mipmap);
    texture->colorIndexed = 1;
    texture->tlut = tlutName;
}

void GXInitTexObjLOD(GXTexObj* texture, GXTexFilter minFilter, GXTexFilter magFilter, f32 minLod, f32 maxLod,
                     f32 lodBias, GXBool biasClamp, GXBool edgeLod, GXAnisotropy maxAniso)
{
    const auto lod = [](f32 value) {
        // Limited to 0 to 10 and kept in sixteenths: 2.5 becomes 40, and the largest value, 160,
        // fits the byte.
        const f32 clamped = value < 0.0f ? 0.0f : (value > 10.0f ? 10.0f : value);
        return static_cast<u8>(clamped * 16.0f);
    };
    texture->minFilter = static_cast<u8>(minFilter);
    texture->magFilter = static_cast<u8>(magFilter);
    texture->minLod = lod(minLod);
    texture->maxLod = lod(maxLod);
    // In thirty-seconds the limits become -128 and 127, the range of a signed byte.
    const f32 bias = lodBias < -4.0f ? -4.0f : (lodBias > 3.99f ? 3.99f : lodBias);
    texture->lodBias = static_cast<s16>(bias * 32.0f);
    texture->biasClamp = biasClamp;
    texture->edgeLod = edgeLod;
    texture->maxAniso = static_cast<u8>(maxAniso);
}

void GXInitTexObjWrapMode(GXTexObj* texture, GXTexWrapMode wrapS, GXTexWrapMode wrapT)
{
    texture->wrapS = static_cast<u8>(wrapS);
    texture->wrapT = static_cast<u8>(wrapT);
}

void GXInitTexObjFilter(GXTexObj* texture, GXTexFilter minFilter, GXTexFilter magFilter)
{
    texture->minFilter = static_cast<u8>(minFilter);
    texture->magFilter = static_cast<u8>(magFilter);
}

void GXInitTexObjTlut(GXTexObj* texture, u32 tlutName)
{
    texture->tlut = tlutName;
}

void GXLoadTexObj(const GXTexObj* texture, GXTexMapID map)
{
    // The FIFO moves even when the map number is then refused.
    fifoAdvance(4 * 5);
    if (map >= GX_MAX_TEXMAP) {
        return;
    }
    // The object is copied, so later changes to it need another load; the image itself is still
    // read through its pointer.
    gState.maps[map].object = *texture;
    gState.maps[map].loaded = true;
    sMapDecoded[map] = false;
}

void GXInitTlutObj(GXTlutObj* tlut, void* lut, GXTlutFmt format, u16 entries)
{
    tlut->lut = lut;
    tlut->format = static_cast<u16>(format);
    tlut->entries = entries;
}

void GXLoadTlut(const GXTlutObj* tlut, u32 tlutName)
{
    fifoAdvance(3 * 5);
    if (tlutName >= kTlutSlots || tlut->lut == nullptr) {
        return;
    }
    Tlut& slot = gState.tluts[tlutName];
    const u16 count = tlut->entries > kTlutMaxEntries ? kTlutMaxEntries : tlut->entries;
    const u8* source = static_cast<const u8*>(tlut->lut);
    for (u16 i = 0; i < count; ++i) {
        // Entries are turned into the host's byte order here, so paletteColor can use them
        // directly.
        slot.entries[i] = readBE16(source + i * 2);
    }
    slot.format = static_cast<u8>(tlut->format);
    slot.count = count;
    slot.loaded = true;
    ++sTlutGeneration[tlutName];
    // Maps that use this slot must search again with the new generation.
    for (bool& decoded : sMapDecoded) {
        decoded = false;
    }
}

u32 GXGetTexBufferSize(u16 width, u16 height, u32 format, GXBool mipmap, u8 maxLod)
{
    int tileWidth;
    int tileHeight;
    int tileBytes;
    tileShape(format, tileWidth, tileHeight, tileBytes);
    // Here maxLod is the number of levels, and 0 counts as 1. A 32x32 RGB565 texture with 3 levels
    // takes 2048 + 512 + 128 = 2688 bytes.
    const u32 levels = mipmap ? (maxLod == 0 ? 1 : maxLod) : 1;
    u32 w = width;
    u32 h = height;
    u32 size = 0;
    for (u32 level = 0; level < levels; ++level) {
        const u32 tilesX = (w + tileWidth - 1) / tileWidth;
        const u32 tilesY = (h + tileHeight - 1) / tileHeight;
        size += tilesX * tilesY * static_cast<u32>(tileBytes);
        // The chain ends at 1x1, however many levels were asked for; that level still fills a
        // whole tile.
        if (w == 1 && h == 1) {
            break;
        }
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return size;
}

u16 GXGetTexObjWidth(const GXTexObj* texture)
{
    return texture->width;
}

u16 GXGetTexObjHeight(const GXTexObj* texture)
{
    return texture->height;
}

u32 GXGetTexObjFmt(const GXTexObj* texture)
{
    return texture->format;
}

void* GXGetTexObjData(const GXTexObj* texture)
{
    return texture->image;
}
