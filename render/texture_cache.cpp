/*
 * Keeps a table of named texture slots and moves texture data from disc files, package chunks or
 * caller memory into the graphics back end. Handles carry a name and a slot hint; a lookup tries
 * the hint first, then searches by name. Loading checks the header, allocates hardware, then reads
 * the texels and uploads them. CMini3D::texture draws only with a handle that is already cached,
 * and currentSlot remembers what each stage holds, so whatever changes a slot's hardware must
 * invalidate the stages. initTexture must run before anything is cached, and killTexture undoes
 * it.
 */
#include "render/texture_cache.h"

#include "foundation/archives/package.h"
#include "foundation/core/fatal.h"
#include "foundation/files/asset_dependency_list.h"
#include "foundation/files/file_stream.h"
#include "foundation/files/path_utils.h"
#include "foundation/math/byte_order.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/streams/stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "foundation/strings/string_utils.h"
#include "game/game_base.h"
#include "kits/swf/gameswf.h"
#include "render/api_dll.h"
#include "render/gx/wiirend_textures.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/rom_font.h"
#include "render/special_textures.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Slot 0 is never handed out, so a hint of 0 in a handle can mean "not cached". An entry whose
// name is empty is free.
STextureEntry* slotList = nullptr;
s32 slotCountTotal = 0;
// One past the highest slot handed out so far. It starts at 1 to pass over slot 0, and slots below
// it may be free again.
s32 slotCountUsed = 1;
textureStruct whiteTexture;
textureStruct blackTexture;
textureStruct whiteCubeTexture;
textureStruct blackCubeTexture;
textureStruct flatBumpTexture;
char gCurrentSWF[kMaxTextureNameLength];
STextureMovieHooks gTextureMovieHooks = {nullptr, nullptr, nullptr, nullptr, nullptr};
void (*gTextureFailHook)(const char* textureName) = nullptr;

namespace {

const char* const kTextureFolder = "art";
// A packed texture: a 16-byte header whose last word is the unpacked size, then the zlib stream.
const int kTezPipeBufferSize = 32768;
const int kSkipPiece = 4096;
// parseSpecialTextureName passes this plus one as the exclusive limit, so "directHandle2047" is
// accepted and "directHandle2048" is not.
const s32 kMaxDirectHandle = 2047;
// Textures whose first level is not skipped (either side at most this).
const s32 kSmallestSkippedSide = 32;

// Names of the built-in handles, set once before anything looks them up.
struct SBuiltInNames {
    SBuiltInNames()
    {
        whiteTexture.setName("white.tga");
        blackTexture.setName("_swatch_gray_000.tga");
        whiteCubeTexture.setName("whitecube.tga");
        blackCubeTexture.setName("blackcube.tga");
        flatBumpTexture.setName("_flat_bump.tga");
    }
} sBuiltInNames;

// The last textures that failed to cache, with why: a texture drawn later without its data stops the
// program, and that stop names the cause here, which its caller may have set aside.
const int kRememberedFailures = 8;
struct SCacheFailure {
    char name[kMaxTextureNameLength];
    char error[256];
};
SCacheFailure sCacheFailures[kRememberedFailures];
int sNextCacheFailure = 0;

// Writes into a ring of eight, so a ninth failure replaces the oldest. Both strings go through
// "%s" because a name or message may itself hold percent signs, and long ones are cut to fit.
void rememberCacheFailure(const char* name, const char* error)
{
    SCacheFailure& failure = sCacheFailures[sNextCacheFailure];
    sNextCacheFailure = (sNextCacheFailure + 1) % kRememberedFailures;
    snprintf(failure.name, sizeof failure.name, "%s", name);
    snprintf(failure.error, sizeof failure.error, "%s", error);
}

// Walks the ring from the newest entry back, so a texture that failed twice reports its latest
// reason. With sNextCacheFailure at 0, the first index tried is (0 + 8 - 1) % 8 = 7, the one
// written last. Entries not yet used have an empty name and are passed over.
const char* cacheFailureOf(const char* name)
{
    for (int i = 1; i <= kRememberedFailures; ++i) {
        const SCacheFailure& failure = sCacheFailures[(sNextCacheFailure + kRememberedFailures - i) % kRememberedFailures];
        if (failure.name[0] != '\0' && __kvo_stricmp(failure.name, name) == 0) {
            return failure.error;
        }
    }
    return nullptr;
}

bool isPowerOfTwo(s32 value)
{
    // A power of two has one bit set, so clearing the lowest bit leaves zero: 64 & 63 is 0, but 48
    // & 47 is 32. Zero and negative values are refused first.
    return value > 0 && (value & (value - 1)) == 0;
}

// Rounds down for values that are no power of two, and gives 0 for anything up to 1.
s32 log2Of(s32 value)
{
    s32 bits = 0;
    while (value > 1) {
        value >>= 1;
        ++bits;
    }
    return bits;
}

bool isCubeMap32(s32 type)
{
    return type == kTextureTypeCubeMap32Bit || type == kTextureTypeWiiCubeMap8888;
}

// What the back end can allocate and upload from a file: the linear 32-bit type (tiled here first), the
// 32-bit cube maps of the lighting probes and the console's own types.
bool isLoadableType(s32 type)
{
    return type == kTextureType32Bit || isCubeMap32(type) || isConsoleNativeTextureType(type);
}

// Sizes the back end can take, and no more levels than the smaller side has.
bool isValidFormat(const SAPITextureFormat& format)
{
    if (!isPowerOfTwo(format.width) || !isPowerOfTwo(format.height) || format.width > kMaxTextureDimension ||
        format.height > kMaxTextureDimension) {
        return false;
    }
    // mipCount counts the levels after the first. A 64x32 texture may have at most log2Of(32) = 5
    // of them, ending at 2x1, so shifting either side by a level number never reaches zero.
    const s32 smaller = format.width < format.height ? format.width : format.height;
    return format.mipCount >= 0 && format.mipCount <= log2Of(smaller) && isLoadableType(format.type);
}

// Types without a palette give 0, so loadOptimized then reads no palette bytes and the levels
// start at the beginning of its block.
s32 nativePaletteBytes(s32 type)
{
    switch (type) {
    case kTextureTypeGCPaletted24:
    case kTextureTypeGCPaletted32:
        return 512;
    case kTextureTypeGCPaletted4:
        return 32;
    default:
        return 0;
    }
}

// Reads and drops bytes: package streams cannot always seek.
bool skipBytes(CInStream& in, s32 count)
{
    u8 piece[kSkipPiece];
    // Goes through a stack buffer one piece at a time: 10000 bytes are read as 4096, 4096 and
    // 1808. A count of zero or less succeeds without touching the stream.
    while (count > 0) {
        const int want = count < kSkipPiece ? count : kSkipPiece;
        if (in.read(piece, want) != want) {
            return false;
        }
        count -= want;
    }
    return true;
}

u8* allocateTexels(s32 bytes)
{
    // Texture memory on this console has to start on a 32-byte boundary. A request for nothing
    // still asks for one byte, so a null result can only mean that memory ran out.
    void* block = dlmalloc_memalign(32, static_cast<size_t>(bytes > 0 ? bytes : 1));
    if (block == nullptr) {
        GTFO("STextureEntry::loadOptimized - Out of memory");
    }
    return static_cast<u8*>(block);
}

// A zero-byte request succeeds without calling the stream, which loadOptimized relies on for types
// that have no palette.
bool readExactly(CInStream& in, void* buffer, s32 bytes)
{
    return bytes == 0 || in.read(buffer, bytes) == bytes;
}

// An entry with a special name holds a number taken from that name, not a texture allocated by
// this cache, so freeHardware must not give it back to the back end.
bool ownsHardware(const STextureEntry& entry)
{
    s32 type;
    s32 handle;
    return !parseSpecialTextureName(entry.name, &type, &handle);
}

// A number made of decimal digits only, below the limit.
bool parseIndex(const char* digits, s32 limit, s32* value)
{
    if (digits[0] == '\0') {
        return false;
    }
    // The limit is tested after each digit, so the number stays small however long the string is.
    // With a limit of 16, "12" passes as 1 then 12, while "16" is refused at its last digit.
    // Leading zeros are accepted, so "007" is 7.
    s64 number = 0;
    for (const char* p = digits; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        number = number * 10 + (*p - '0');
        if (number >= limit) {
            return false;
        }
    }
    *value = static_cast<s32>(number);
    return true;
}

bool hasExtension(const char* name, const char* extension)
{
    char own[kMaxPathLength];
    return splitFilename(name, nullptr, nullptr, nullptr, own) && compareExtensions(own, extension) == 0;
}

// Why the last texture file could not be loaded, for the message that names it, and the disc file being
// loaded (empty for a texture read from a package).
char sLoadProblem[160] = "";
char sLoadingFile[kMaxPathLength + 8] = "";

// Keeps only the latest reason, cut to the size of sLoadProblem. loadOptimized sets it for package
// textures too, though only STextureEntry::cache puts it in a message.
void noteLoadProblem(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(sLoadProblem, sizeof sLoadProblem, format, arguments);
    va_end(arguments);
}

// The ".tex" file of a texture name.
void textureFileName(const char* name, char* out)
{
    // "white.tga" becomes "white.tex": the extension in a texture's name does not say which file
    // is read. The output buffer must have room for the name with its new extension.
    strcpy(out, name);
    changeExtension(out, "tex");
}

bool hasPrefix(const char* name, const char* prefix)
{
    return __kvo_strnicmp(name, prefix, static_cast<int>(strlen(prefix))) == 0;
}

// Texels of the 32-bit file type, little-endian in the file, tiled for the back end.
// Bytes of one level by the file's count: its texels times the type's bytes per texel.
s32 nativeLevelBytes(s32 type, s32 width, s32 height)
{
    const s32 texels = width * height;
    switch (type) {
    case kTextureTypeGC32Bit:
        return texels * 4;
    case kTextureTypeGCGrayscaleAlpha8:
        return texels * 2;
    case kTextureTypeGCCompressed:
    case kTextureTypeGCPaletted4:
        // The division rounds down, so a 1x1 level of these types counts as 0 bytes in the file;
        // readNativeLevels then fills its whole tile with zeros.
        return texels / 2;
    default:
        return texels;
    }
}

// The levels of a console-layout image into memory laid out in whole tiles. A file counts each level
// by its texels, so a level smaller than a tile holds only the start of its tile; the tiles are padded
// here. A file written in whole tiles loads as well: what follows the counted bytes is taken as the
// padding when the stream holds all of it.
bool readNativeLevels(CInStream& in, const SAPITextureFormat& format, u8* out, s32 tileBytes)
{
    s32 counted = 0;
    for (s32 level = 0; level <= format.mipCount; ++level) {
        counted += nativeLevelBytes(format.type, format.width >> level, format.height >> level);
    }
    // The counted size is checked against the buffer before reading, since the read goes straight
    // into memory of only tileBytes.
    if (counted > tileBytes || !readExactly(in, out, counted)) {
        return false;
    }
    if (counted == tileBytes) {
        return true;
    }
    // The stream itself tells the two layouts apart. If it still holds the missing bytes, the file
    // was written in whole tiles and everything is already in its place.
    const s32 rest = tileBytes - counted;
    const int more = in.read(out + counted, rest);
    if (more == rest) {
        return true;
    }
    // Anything but the end of the stream after the counted bytes is a broken file.
    if (more != 0 && more != -1) {
        return false;
    }
    // Counted levels: each moves to its tile's place, the last first, and its tile's tail is zeroed.
    s32 from = counted;
    // Take a 4x4 texture of the 32-bit console type with two further levels. The file counts 64 +
    // 16 + 4 = 84 bytes, but three 64-byte tiles need 192. The last level moves from offset 80 to
    // 128, the middle one stays at 64, and the first stays at 0.
    s32 to = tileBytes;
    for (s32 level = format.mipCount; level >= 0; --level) {
        const s32 w = format.width >> level;
        const s32 h = format.height >> level;
        const s32 fileBytes = nativeLevelBytes(format.type, w, h);
        const s32 memoryBytes = textureImageBytes(format.type, w, h, 0);
        from -= fileBytes;
        to -= memoryBytes;
        // A level never moves towards the start, so working from the last one down keeps it from
        // overwriting a level not yet moved. Source and destination of a single level may still
        // overlap, hence memmove.
        memmove(out + to, out + from, static_cast<size_t>(fileBytes));
        memset(out + to + fileBytes, 0, static_cast<size_t>(memoryBytes - fileBytes));
    }
    return true;
}

// The file's 32-bit texels in host order, as laid out in the file; null on a short read.
u32* readTexels32(CInStream& in, const SAPITextureFormat& format)
{
    const s32 bytes = format.getMemorySizeInBytes();
    u32* linear = reinterpret_cast<u32*>(allocateTexels(bytes));
    if (!readExactly(in, linear, bytes)) {
        dlmalloc_free(linear);
        return nullptr;
    }
    // Swaps in place, one word at a time, because the file is little-endian and the tiling code
    // and cube map readers work on host-order words.
    for (s32 i = 0; i < bytes / 4; ++i) {
        linear[i] = littleEndian32(&linear[i]);
    }
    return linear;
}

// Reads all levels as plain rows first, then writes a second, tiled copy, so both buffers exist at
// once for a moment. The caller owns the returned block and frees it with dlmalloc_free.
u8* readLinear32(CInStream& in, const SAPITextureFormat& format)
{
    u32* const linear = readTexels32(in, format);
    if (linear == nullptr) {
        return nullptr;
    }
    u8* tiled = allocateTexels(textureImageBytes(kTextureTypeGC32Bit, format.width, format.height, format.mipCount));
    u8* out = tiled;
    const u32* level = linear;
    for (s32 i = 0; i <= format.mipCount; ++i) {
        const s32 w = format.width >> i;
        const s32 h = format.height >> i;
        tileTexelsRGBA8(level, w, h, out);
        // Sides round up to whole 4x4 tiles of 64 bytes. A 2x2 level moves the output on by 1 * 1
        // * 64 bytes while the input moves on by only 4 texels.
        out += ((w + 3) / 4) * ((h + 3) / 4) * 64;
        level += w * h;
    }
    dlmalloc_free(linear);
    return tiled;
}

}  // namespace

// The prefix is compared without regard to case and picks the branch for good; a bad or
// out-of-range number after it gives false, and the name is then treated as an ordinary file name.
// The type may already be written in that case, so callers use the outputs only when this returns
// true.
bool parseSpecialTextureName(const char* name, s32* type, s32* handle)
{
    if (hasPrefix(name, "renderTexture")) {
        *type = kTextureTypeRenderTexture;
        return parseIndex(name + strlen("renderTexture"), gSpecialTextures.renderTextureCount, handle);
    }
    if (hasPrefix(name, "renderCubeMap")) {
        *type = kTextureTypeRenderCubeMap;
        return parseIndex(name + strlen("renderCubeMap"), gSpecialTextures.renderCubeMapCount, handle);
    }
    if (hasPrefix(name, "directHandle")) {
        *type = kTextureType32Bit;
        // Zero is refused because a handle of 0 means "no hardware texture" throughout the entry
        // code.
        return parseIndex(name + strlen("directHandle"), kMaxDirectHandle + 1, handle) && *handle >= 1;
    }
    return false;
}

// A linear search that ignores case, and the slow path behind the handle version below. Free slots
// are skipped by their empty name, and a null or empty name never matches.
STextureEntry* findTextureSlot(const char* name)
{
    if (name == nullptr || name[0] == '\0' || slotList == nullptr) {
        return nullptr;
    }
    for (s32 i = 1; i < slotCountUsed; ++i) {
        if (slotList[i].name[0] != '\0' && __kvo_stricmp(slotList[i].name, name) == 0) {
            return &slotList[i];
        }
    }
    return nullptr;
}

STextureEntry* findTextureSlot(textureStruct* texture)
{
    if (texture == nullptr || slotList == nullptr) {
        return nullptr;
    }
    const s32 hint = texture->slot;
    // The hint is trusted only if the slot still bears this handle's name, because a slot can be
    // cleared and given to another texture while old handles keep its number.
    if (hint >= 1 && hint < slotCountUsed && __kvo_stricmp(slotList[hint].name, texture->name) == 0) {
        return &slotList[hint];
    }
    STextureEntry* entry = findTextureSlot(texture->name);
    if (entry != nullptr) {
        // Repairs the hint so the next lookup is direct. lookupCount rises only on this path, not
        // when the hint was already right.
        texture->slot = textureSlotIndex(entry);
        ++entry->lookupCount;
    }
    return entry;
}

s32 textureSlotIndex(const STextureEntry* entry)
{
    // The entry must lie inside slotList; pointer subtraction gives its index.
    return static_cast<s32>(entry - slotList);
}

// Hands out fresh slots until the table has been filled once, and only then searches for freed
// ones. The slot comes back without a name, and until the caller gives it one it still counts as
// free for that search. A full table stops the program.
STextureEntry* takeFreeTextureSlot()
{
    if (slotCountUsed < slotCountTotal) {
        return &slotList[slotCountUsed++];
    }
    for (s32 i = 1; i < slotCountTotal; ++i) {
        if (slotList[i].name[0] == '\0') {
            slotList[i].clear();
            return &slotList[i];
        }
    }
    GTFO("All texture cache slots used.  (Size is %d)!", slotCountTotal);
}

void STextureEntry::freeHardware()
{
    // Both handles are set to zero below even when nothing is freed, so a special entry forgets
    // its number without touching the texture behind it.
    if (ownsHardware(*this) && pAPIDLLfreeTexture != nullptr) {
        if (handle != 0) {
            pAPIDLLfreeTexture(static_cast<u32>(handle));
        }
        if (lowResHandle != 0) {
            pAPIDLLfreeTexture(static_cast<u32>(lowResHandle));
        }
    }
    handle = 0;
    lowResHandle = 0;
}

void STextureEntry::freeSoftwareCopy()
{
    // Whatever these three pointers hold must come from the dlmalloc heap, including buffers
    // passed in through memoryTexture.
    dlmalloc_free(texture.data);
    dlmalloc_free(texture.opacityMap);
    dlmalloc_free(texture.palette);
    texture.data = nullptr;
    texture.opacityMap = nullptr;
    texture.palette = nullptr;
}

// Drops the hardware, the software copy and the movie but keeps the name, format and cacheControl,
// so cacheTexture can reload the same slot. The stages are invalidated because one of them may
// still be recorded as holding this slot.
void STextureEntry::release()
{
    freeHardware();
    freeSoftwareCopy();
    if (movie != nullptr) {
        movie->drop_ref();
        movie = nullptr;
    }
    CMini3D::invalidateAllTextureStages();
}

void STextureEntry::clear()
{
    // Releasing has to come first, since the memset wipes the handles and pointers needed to free
    // things. Zeroing the name is what makes the slot free again.
    release();
    memset(this, 0, sizeof *this);
}

// Fills an entry whose name is already set, by one of three routes: a special name only takes its
// number as the handle, an "swf" name goes to the movie loader, and anything else is read from the
// art folder. On failure the error text says why.
bool STextureEntry::cache(String& error)
{
    if (strlen(name) >= static_cast<size_t>(kMaxTextureNameLength)) {
        error.printf("%s: texture name is too long", name);
        return false;
    }
    s32 type;
    s32 special;
    if (parseSpecialTextureName(name, &type, &special)) {
        texture.format = SAPITextureFormat();
        texture.format.type = type;
        handle = special;
        return true;
    }
    if (hasExtension(name, "swf")) {
        char movieName[kMaxTextureNameLength];
        strcpy(movieName, name);
        if (!loadSWF(movieName, error)) {
            // The movie manager's reason is what a content maker needs (a missing companion, a
            // damaged movie); its companion message ends in a line break, which is no part of it.
            char reason[512];
            // The reason is copied out first because the printf below writes into the same String
            // it would be reading from.
            snprintf(reason, sizeof reason, "%s", static_cast<const char*>(error));
            trimSpace(reason);
            error.printf("'%s': Error loading swf file (%s)", movieName, reason);
            return false;
        }
        return true;
    }
    char fileName[kMaxPathLength];
    textureFileName(name, fileName);
    // A local copy is needed because loadOptimized clears the entry on failure, which would wipe
    // the name before the message is built. It also copies this string into name, and the two must
    // not overlap.
    char textureName[kMaxTextureNameLength];
    strcpy(textureName, name);
    CInStreamFile file;
    if (file.open(kTextureFolder, fileName, kFileModeBinary) == 0) {
        error.printf("'%s': Error loading file (%s\\%s: no such file on the disc)", textureName, kTextureFolder,
                     fileName);
        return false;
    }
    // Clears any reason left by an earlier load, so the message below cannot quote it for the
    // wrong file.
    sLoadProblem[0] = '\0';
    snprintf(sLoadingFile, sizeof sLoadingFile, "%s\\%s", kTextureFolder, fileName);
    const bool loaded = loadOptimized(textureName, file, false);
    sLoadingFile[0] = '\0';
    if (!loaded) {
        error.printf("'%s': Error loading file (%s\\%s: %s)", textureName, kTextureFolder, fileName,
                     sLoadProblem[0] != '\0' ? sLoadProblem : "it cannot be read");
        return false;
    }
    return true;
}

// Reads version, dependency list, format and texels, in that order. Every failure return notes a
// reason and clears the entry, so a half-loaded texture never keeps its name. cacheControl must be
// set before the call, as it decides both the level skipping and the kind of allocation.
bool STextureEntry::loadOptimized(const char* textureName, CInStream& data, bool headerOnly)
{
    s32 type;
    s32 special;
    if (parseSpecialTextureName(textureName, &type, &special)) {
        GTFO("STextureEntry::loadOptimized - Special texture '%s' should not be handled this way", textureName);
    }
    if (strlen(textureName) >= static_cast<size_t>(kMaxTextureNameLength)) {
        noteLoadProblem("the name is longer than %d characters", kMaxTextureNameLength - 1);
        clear();
        return false;
    }
    s32 version = 0;
    if (!readBinary(data, &version) || version != kTextureFileVersion) {
        noteLoadProblem("version %d, not %d", version, kTextureFileVersion);
        clear();
        return false;
    }
    if (!skipAssetBuildDependencyListOrFail(data)) {
        noteLoadProblem("the file ends in its dependency list");
        clear();
        return false;
    }
    SAPITextureFormat format;
    if (!readBinary(data, &format)) {
        noteLoadProblem("the file ends in its format");
        clear();
        return false;
    }
    // The format comes straight from the file, so it is checked before any size, shift or
    // allocation is worked out from it.
    if (!isValidFormat(format)) {
        noteLoadProblem("type %d, %dx%d with %d mip levels is no texture the renderer takes", format.type,
                        format.width, format.height, format.mipCount);
        clear();
        return false;
    }
    // The file's own dimensions are kept because the size of the level to be skipped depends on
    // them, while format goes on to describe what is loaded.
    const SAPITextureFormat full = format;
    skippedFirstLevel = 0;
    // With the switch on, 128x64 with 3 further levels loads as 64x32 with 2. A 64x32 texture
    // stays whole because its height is not above 32. Managed textures, cube maps, header-only
    // loads and textures with a single level are never cut down.
    if (gForceSkipFirstMIP && cacheControl != kTextureCacheManaged && !headerOnly && format.mipCount >= 1 &&
        !isCubeMap32(format.type) && format.width > kSmallestSkippedSide &&
        format.height > kSmallestSkippedSide) {
        format.width /= 2;
        format.height /= 2;
        format.mipCount -= 1;
        skippedFirstLevel = 1;
    }
    texture.format = format;
    strcpy(name, textureName);
    // Works from texture.format and cacheControl, so both must be final here. The format is the
    // reduced one when the first level is skipped.
    allocateHardware();
    if (headerOnly) {
        return true;
    }
    if (format.type == kTextureType32Bit) {
        // The largest level comes first in the file at four bytes a texel, so for a 128x128
        // texture 65536 bytes are passed over before the levels that are kept.
        if (skippedFirstLevel != 0 && !skipBytes(data, full.width * full.height * 4)) {
            noteLoadProblem("the file ends in its texels");
            clear();
            return false;
        }
        texture.data = readLinear32(data, format);
        if (texture.data == nullptr) {
            noteLoadProblem("the file ends in its texels");
            clear();
            return false;
        }
        upload();
        return true;
    }
    if (isCubeMap32(format.type)) {
        // Kept as the file lays the faces out: the lighting probes sample the software copy.
        texture.data = readTexels32(data, format);
        if (texture.data == nullptr) {
            noteLoadProblem("the file ends in its texels");
            clear();
            return false;
        }
        upload();
        return true;
    }
    // The console's own layout: the palette (if any), then the levels in whole tiles, as the back end's
    // loader reads them; the whole block is read here first so a short file fails cleanly.
    const s32 paletteBytes = nativePaletteBytes(format.type);
    const s32 levelBytes = textureImageBytes(format.type, format.width, format.height, format.mipCount);
    // One block holds the palette followed directly by the levels, the order in which
    // loadOptimizedTextureGC is to read them from the memory stream.
    u8* block = allocateTexels(paletteBytes + levelBytes);
    bool ok = readExactly(data, block, paletteBytes);
    if (ok && skippedFirstLevel != 0) {
        // The palette has been read already, so the stream now stands at the first level, which is
        // the one to drop.
        ok = skipBytes(data, textureImageBytes(format.type, full.width, full.height, 0));
    }
    ok = ok && readNativeLevels(data, format, block + paletteBytes, levelBytes);
    if (!ok) {
        noteLoadProblem("the file ends in its texels");
        dlmalloc_free(block);
        clear();
        return false;
    }
    // Without a hardware texture there is nothing to fill, yet the stream has still been read and
    // checked. The block is only a staging copy, freed below either way.
    if (handle != 0) {
        CInStreamMemory native(block, paletteBytes + levelBytes);
        loadOptimizedTextureGC(handle, &texture, native, format.type);
    }
    dlmalloc_free(block);
    return true;
}

// Replaces whatever hardware the entry had with a new texture for its current format. Render
// targets are left alone, and with APImode 0 or no allocator the handle stays 0, which is not an
// error.
void STextureEntry::allocateHardware()
{
    if (texture.format.type == kTextureTypeRenderTexture || texture.format.type == kTextureTypeRenderCubeMap) {
        return;
    }
    CMini3D::invalidateAllTextureStages();
    freeHardware();
    if (APImode == 0 || pAPIDLLallocateTexture == nullptr) {
        return;
    }
    // The console draws every cube map in its own 8888 cube format.
    SAPITextureFormat hardware = texture.format;
    if (hardware.type == kTextureTypeCubeMap32Bit) {
        hardware.type = kTextureTypeWiiCubeMap8888;
    }
    switch (cacheControl) {
    case kTextureCacheStatic:
    case kTextureCacheManaged:
        // Nothing streams a managed texture's full level in on this console, so it is held whole.
        handle = pAPIDLLallocateTexture(&hardware, 0);
        break;
    case kTextureCacheStreaming:
        handle = pAPIDLLallocateTexture(&hardware, 1);
        break;
    default:
        GTFO("Unhandle cacheControl");
    }
    if (handle == 0) {
        GTFO("Can't allocate a texture on the video card.  Please lower your graphics settings.");
    }
}

// Sends the software copy to the hardware, then frees it unless the texture streams or is a 32-bit
// cube map. A caller must not use texture.data afterwards without knowing which case applies.
void STextureEntry::upload()
{
    CMini3D::invalidateAllTextureStages();
    if (APImode != 0 && texture.data != nullptr && pAPIDLLuploadTexture != nullptr) {
        // memoryTexture gets here with no handle after it has cleared the entry for a new format.
        if (handle == 0) {
            allocateHardware();
        }
        pAPIDLLuploadTexture(handle, &texture);
    }
    if (cacheControl != kTextureCacheStreaming && texture.format.type != kTextureTypeCubeMap32Bit) {
        freeSoftwareCopy();
    }
}

void STextureEntry::selectHardware(int stage)
{
    // Counted before the APImode test, so the statistics also add up when nothing is drawn.
    CMini3D::stats.textureSelections += 1;
    CMini3D::stats.texelsSelected += static_cast<u32>(texture.format.width * texture.format.height);
    if (APImode == 0) {
        return;
    }
    // Tested before the format, since an entry that has a movie is drawn through selectSWF
    // whatever its format says.
    if (movie != nullptr) {
        selectSWF(stage);
        return;
    }
    if (texture.format.type == kTextureTypeRenderTexture) {
        CMini3D::selectRenderTexture(handle, stage);
        return;
    }
    if (texture.format.type == kTextureTypeRenderCubeMap) {
        if (pAPIDLLselectCubeTexture != nullptr) {
            pAPIDLLselectCubeTexture(handle, static_cast<u32>(stage));
        }
        // This forgets every stage, including the one just set; CMini3D::texture records that one
        // again after this returns.
        CMini3D::invalidateAllTextureStages();
        return;
    }
    if (handle == 0) {
        upload();
    }
    if (pAPIDLLselectTexture != nullptr) {
        pAPIDLLselectTexture(handle, static_cast<u32>(stage));
    }
}

// Loads from an open stream into the slot that already has this name, or a new one. Reusing the
// slot keeps the hints in existing handles valid.
bool cacheOptimizedTexture(const char* name, bool streaming, CInStream& data)
{
    if (name == nullptr || name[0] == '\0' || slotList == nullptr) {
        return false;
    }
    STextureEntry* entry = findTextureSlot(name);
    if (entry != nullptr) {
        entry->clear();
    } else {
        entry = takeFreeTextureSlot();
    }
    // "Streaming" from a package gives a managed entry, not a streaming one: its texels are all
    // loaded here, and its first level is never skipped.
    entry->cacheControl = streaming ? kTextureCacheManaged : kTextureCacheStatic;
    return entry->loadOptimized(name, data, false);
}

void packageHandler_1tex(int /*tag*/, const char* name, CInStream& payload)
{
    cacheOptimizedTexture(name, false, payload);
}

// The chunk is unpacked by loadCompressedChunk, and the lambda gets the plain stream. The result
// is dropped, so a chunk that fails just leaves its name uncached.
void packageHandler_1tez(int /*tag*/, const char* name, CInStream& payload)
{
    loadCompressedChunk("1tez", name, payload, kTezPipeBufferSize,
                        [](const char* chunkName, CInStream& data) { cacheOptimizedTexture(chunkName, false, data); });
}

// Builds an empty table, tearing down an existing one first. The slot count includes the reserved
// slot 0, so 1000 slots hold at most 999 textures.
void initTexture(int slotCount)
{
    if (slotList != nullptr) {
        killTexture();
    }
    slotList = static_cast<STextureEntry*>(dlmalloc_malloc(sizeof(STextureEntry) * static_cast<size_t>(slotCount)));
    if (slotList == nullptr) {
        GTFO("Out of memory");
    }
    // Entries are plain zeroed memory: an empty name marks a slot free, and null pointers and zero
    // handles let clear run on one that was never filled.
    memset(slotList, 0, sizeof(STextureEntry) * static_cast<size_t>(slotCount));
    slotCountTotal = slotCount;
    slotCountUsed = 1;
    resetTextureStructPool();
    if (gTextureMovieHooks.init != nullptr) {
        gTextureMovieHooks.init();
    }
}

void killTexture()
{
    // The movies go first, while their bitmaps can still let go of their slots; emptied after them,
    // the cache has no kept movie to cache textures for again.
    if (gTextureMovieHooks.kill != nullptr) {
        gTextureMovieHooks.kill();
    }
    freeAllTextures();
    dlmalloc_free(slotList);
    slotList = nullptr;
    slotCountTotal = 0;
    slotCountUsed = 0;
}

void freeAllTextures()
{
    const s32 used = slotCountUsed;
    // The count drops before the loop, so a name lookup made while the entries are being emptied
    // finds nothing. The old count is kept in a local to reach them all.
    slotCountUsed = 1;
    gTextureFrame = 0;
    for (s32 i = 1; i < used && slotList != nullptr; ++i) {
        slotList[i].clear();
    }
    if (pAPIDLLresetTextureCache != nullptr) {
        pAPIDLLresetTextureCache();
    }
    CMini3D::invalidateAllTextureStages();
    CMini3D::textureTransformActive = 1;
    if (gTextureMovieHooks.reset != nullptr) {
        gTextureMovieHooks.reset();
    }
    // The last material refers to textures that are now gone, so it must not pass for the current
    // one.
    gLastMaterial = nullptr;
}

// Makes sure a handle's texture is held as a static entry. Success for a nameless handle is
// deliberate: it gets slot 0 and a warning, and is stopped only if something later selects it.
bool CMini3D::cacheTexture(textureStruct* texture, String& error, CStrList& warnings)
{
    if (texture->name[0] == '\0') {
        texture->slot = 0;
        warnings.add("Tried to use a texture with no name");
        return true;
    }
    if (slotList == nullptr) {
        error.printf("'%s': Error loading file", texture->name);
        return false;
    }
    STextureEntry* entry = findTextureSlot(texture);
    // Only a static entry counts as done. A managed or streaming one is released and loaded again
    // as static, in the same slot.
    if (entry != nullptr && entry->cacheControl == kTextureCacheStatic) {
        return true;
    }
    if (entry != nullptr) {
        entry->release();
        entry->cacheControl = kTextureCacheStatic;
    } else {
        entry = takeFreeTextureSlot();
        strcpy(entry->name, texture->name);
        texture->slot = textureSlotIndex(entry);
    }
    if (!entry->cache(error)) {
        // The reason is stored before the caller gets it, so CMini3D::texture can still quote it
        // if the caller ignores the failure and draws anyway.
        rememberCacheFailure(texture->name, error);
        entry->clear();
        texture->slot = 0;
        return false;
    }
    return true;
}

bool cacheTexture(textureStruct* texture, CStrList& errors, CStrList& warnings)
{
    String error;
    if (CMini3D::cacheTexture(texture, error, warnings)) {
        return true;
    }
    errors.add(error);
    return false;
}

// For textures the program cannot go on without: a failure stops it with the loader's message, and
// warnings are discarded.
void CMini3D::cacheTextureUngracefully(textureStruct* texture)
{
    String error;
    CStrList warnings;
    if (!cacheTexture(texture, error, warnings)) {
        GTFO("%s", static_cast<const char*>(error));
    }
}

// Reserves a slot and hardware from the file's header alone. The entry counts as cached but not as
// loaded, and selecting it stops the program until loadedData is set.
void CMini3D::cacheTextureHeader(textureStruct* texture)
{
    if (slotList == nullptr || texture->name[0] == '\0' || findTextureSlot(texture) != nullptr) {
        return;
    }
    STextureEntry* entry = takeFreeTextureSlot();
    // Set before loading because allocateHardware asks the back end for a different kind of
    // texture for streaming entries.
    entry->cacheControl = kTextureCacheStreaming;
    char fileName[kMaxPathLength];
    textureFileName(texture->name, fileName);
    CInStreamFile file;
    if (file.open(kTextureFolder, fileName, kFileModeBinary) == 0 || !entry->loadOptimized(texture->name, file, true)) {
        GTFO("CMini3D::cacheStreamingTexture - Unable to load %s\n", texture->name);
    }
    entry->cacheControl = kTextureCacheStreaming;
    entry->loadedData = nullptr;
    texture->slot = textureSlotIndex(entry);
}

// Puts caller-made texels into a slot and selects the result on stage 0. Once a slot is found the
// entry owns the source's data, opacity map and palette, so they must come from the dlmalloc heap
// and the caller must not free them.
void CMini3D::memoryTexture(textureStruct* texture, const SAPITexture& source)
{
    if (texture == nullptr || texture->name[0] == '\0' || slotList == nullptr) {
        return;
    }
    STextureEntry* entry = findTextureSlot(texture);
    if (entry == nullptr) {
        entry = takeFreeTextureSlot();
        texture->slot = textureSlotIndex(entry);
    }
    const SAPITextureFormat& had = entry->texture.format;
    const SAPITextureFormat& wants = source.format;
    // The hardware texture is reused when type, size and transparency all match, so a picture
    // redrawn at the same size does not allocate again. Any difference clears the entry, which
    // also wipes its name, so that is written back.
    if (entry->name[0] == '\0' || had.type != wants.type || had.width != wants.width ||
        had.height != wants.height || had.transparency != wants.transparency) {
        entry->clear();
        entry->texture.format = wants;
        strcpy(entry->name, texture->name);
        texture->slot = textureSlotIndex(entry);
    }
    entry->freeSoftwareCopy();
    entry->texture.data = source.data;
    entry->texture.opacityMap = source.opacityMap;
    entry->texture.palette = source.palette;
    entry->upload();
    CMini3D::texture(texture, 0);
}

// Takes ownership of texels and frees them as soon as the tiled copy is made, so they must be a
// dlmalloc block. Only one level is built.
void CMini3D::memoryTexture8888(textureStruct* texture, int width, int height, u32* texels, int transparency)
{
    // The back end takes the console's tiled layout as it is.
    u8* tiled = allocateTexels(textureImageBytes(kTextureTypeGC32Bit, width, height, 0));
    tileTexelsRGBA8(texels, width, height, tiled);
    dlmalloc_free(texels);
    SAPITexture source = {};
    source.format.type = kTextureTypeGC32Bit;
    source.format.width = width;
    source.format.height = height;
    source.format.transparency = transparency;
    source.data = tiled;
    memoryTexture(texture, source);
}

void CMini3D::removeTextureFromCache(textureStruct* texture)
{
    if (texture != nullptr) {
        STextureEntry* entry = findTextureSlot(texture);
        if (entry != nullptr) {
            const s32 index = textureSlotIndex(entry);
            entry->clear();
            // Only the highest slot lowers the count: with slots 1 to 5 used and the count at 6,
            // removing slot 5 makes it 5. Removing slot 3 leaves a hole, found again once the
            // table has been filled.
            if (index != 0 && index == slotCountUsed - 1) {
                --slotCountUsed;
            }
        }
        // A value below 1 fails the hint test in CMini3D::texture, so this handle cannot be drawn
        // until it is cached again.
        texture->slot = -1;
    }
    invalidateAllTextureStages();
}

// Detaches the handle only; the entry and its hardware stay cached for others that use the same
// name.
void CMini3D::releaseTexture(textureStruct* texture)
{
    STextureEntry* entry = findTextureSlot(texture);
    if (entry != nullptr) {
        --entry->lookupCount;
    }
    if (texture != nullptr) {
        texture->slot = 0;
    }
}

bool CMini3D::isTextureInCache(textureStruct* texture)
{
    return findTextureSlot(texture) != nullptr;
}

bool CMini3D::isTextureLoaded(textureStruct* texture)
{
    const STextureEntry* entry = findTextureSlot(texture);
    if (entry == nullptr) {
        return false;
    }
    // Static and managed entries count as loaded as soon as they exist, while a streaming one also
    // needs its data.
    return entry->cacheControl != kTextureCacheStreaming || entry->loadedData != nullptr;
}

bool CMini3D::getTextureFormat(textureStruct* texture, SAPITextureFormat* format)
{
    const STextureEntry* entry = findTextureSlot(texture);
    if (entry == nullptr) {
        return false;
    }
    *format = entry->texture.format;
    return true;
}

// A nameless handle reports 0, in line with cacheTexture accepting it, but a named one that is not
// cached stops the program.
s32 getTextureTransparency(textureStruct* texture)
{
    if (texture->name[0] == '\0') {
        return 0;
    }
    const STextureEntry* entry = findTextureSlot(texture);
    if (entry == nullptr) {
        GTFO("getTextureTransparency - Texture '%s' isn't cached", texture->name);
    }
    return entry->texture.format.transparency;
}

void* CMini3D::getRawTextureMemory(textureStruct* texture)
{
    const STextureEntry* entry = findTextureSlot(texture);
    if (entry == nullptr) {
        return nullptr;
    }
    // For this type upload keeps the software copy, so its texels can be returned. Other types
    // give loadedData, which may be null.
    if (entry->texture.format.type == kTextureTypeCubeMap32Bit) {
        return entry->texture.data;
    }
    return entry->loadedData;
}

// Binds a cached texture to a stage. It never loads a missing one: an uncached handle, or a
// streaming entry without data, stops the program with the best reason known.
void CMini3D::texture(textureStruct* texture, ETextureStage stage)
{
    // Only a handle that was cached may be selected; its hint then finds the slot, or its name does
    // when the slot has been given to another texture since.
    const bool hinted = texture->slot >= 1 && texture->slot < slotCountUsed;
    STextureEntry* entry = hinted ? findTextureSlot(texture) : nullptr;
    if (entry == nullptr) {
        const char* const cause = cacheFailureOf(texture->name);
        if (cause != nullptr) {
            GTFO("Texture '%s' was selected for rendering without being cached: caching it failed with %s",
                 texture->name, cause);
        }
        GTFO("Texture '%s' was selected for rendering without being cached", texture->name);
    }
    if (entry->cacheControl == kTextureCacheStreaming && entry->loadedData == nullptr) {
        GTFO("Streamiing Texture '%s' was selected for rendering without it's data being loaded", texture->name);
    }
    const s32 index = textureSlotIndex(entry);
    // Skips the back end when the stage already holds this slot. That is right only while
    // currentSlot is invalidated whenever a slot's hardware changes. A stage out of range selects
    // nothing.
    if (stage >= 0 && stage < kNumTextureStages && currentSlot[stage] != index) {
        // On these two stages black is taken to mean no texture, so the stage is switched off
        // instead of sampled. The slot is still recorded, so repeating the call costs nothing.
        if ((stage == 6 || stage == 10) && __kvo_stricmp(entry->name, blackTexture.name) == 0) {
            disableTextureStage(stage);
        } else {
            entry->selectHardware(stage);
        }
        currentSlot[stage] = index;
    }
    // Stamped even when the stage already held the texture, so the frame number reflects use and
    // not just changes of binding.
    entry->lastFrame = gTextureFrame;
}

void CMini3D::selectWhiteTexture(ETextureStage stage)
{
    texture(&whiteTexture, stage);
}

void CMini3D::selectBlackTexture(ETextureStage stage)
{
    texture(&blackTexture, stage);
}

void CMini3D::selectBlackCubeTexture(ETextureStage stage)
{
    texture(&blackCubeTexture, stage);
}

const char* CMini3D::getWhiteTexture(textureStruct* texture)
{
    if (texture != nullptr) {
        *texture = whiteTexture;
    }
    return whiteTexture.name;
}

void CMini3D::cache2DTextures()
{
    // A missing built-in is reported when something selects it.
    String error;
    CStrList warnings;
    // Errors are ignored here but not lost: the failure is remembered, and CMini3D::texture names
    // it if the texture is selected.
    cacheTexture(&whiteTexture, error, warnings);
    cacheTexture(&blackTexture, error, warnings);
    CMaterialCache::cacheStockMaterials();
    // Every reset of the cache is followed by this, so the sheet is always there for a disc error.
    if (gROMFont != nullptr) {
        gROMFont->cacheButtonSheet();
    }
}

void CMini3D::suspendManagedTextureCacheIO(bool /*suspend*/) {}

void doneCachingTextures(int /*starting*/) {}

void initTextureHeap() {}

namespace {

struct SReportLine {
    const STextureEntry* entry;
    SAPITextureFormat listed;
};

int compareReportLines(const void* a, const void* b)
{
    return __kvo_stricmp(static_cast<const SReportLine*>(a)->entry->name, static_cast<const SReportLine*>(b)->entry->name);
}

const char* cacheControlName(s32 control)
{
    switch (control) {
    case kTextureCacheStreaming:
        return "stream";
    case kTextureCacheManaged:
        return "manage";
    default:
        return "static";
    }
}

}  // namespace

void textureMemoryUsageReport(COutStream& out, bool summaryOnly)
{
    const s32 used = slotList != nullptr ? slotCountUsed : 0;
    // The extra element keeps the request above zero bytes, so an empty cache is not mistaken for
    // a failed allocation.
    SReportLine* lines = static_cast<SReportLine*>(dlmalloc_malloc(sizeof(SReportLine) * static_cast<size_t>(used + 1)));
    if (lines == nullptr) {
        GTFO("Out of memory");
    }
    int count = 0;
    for (s32 i = 1; i < used; ++i) {
        if (slotList[i].name[0] == '\0') {
            continue;
        }
        // Undoes the level skip on a copy, so the list shows the size in the file: an entry loaded
        // as 64x64 with 2 further levels is listed as 128x128 with 3.
        SAPITextureFormat listed = slotList[i].texture.format;
        if (slotList[i].skippedFirstLevel != 0) {
            listed.width *= 2;
            listed.height *= 2;
            listed.mipCount += 1;
        }
        lines[count++] = {&slotList[i], listed};
    }
    qsort(lines, static_cast<size_t>(count), sizeof(SReportLine), compareReportLines);
    if (!summaryOnly) {
        out.printf("%-64s%7s%7s%5s %-25s%10s  %s\n", "Name", "Width", "Height", "Mip", "Format", "Size", "Cache");
    }
    int staticCount = 0;
    int streamingCount = 0;
    double staticBytes = 0.0;
    double streamingBytes = 0.0;
    double savings = 0.0;
    for (int i = 0; i < count; ++i) {
        const STextureEntry& entry = *lines[i].entry;
        const SAPITextureFormat& listed = lines[i].listed;
        const s32 size = listed.getMemorySizeInBytes();
        if (!summaryOnly) {
            out.printf("%-64s%7d%7d%5d %-25s%10d  %s\n", entry.name, listed.width, listed.height, listed.mipCount,
                       getTextureTypeName(listed.type), size, cacheControlName(entry.cacheControl));
        }
        if (entry.cacheControl == kTextureCacheStreaming) {
            ++streamingCount;
            streamingBytes += size;
        } else if (entry.cacheControl == kTextureCacheManaged) {
            ++staticCount;
            // Managed textures join the non-streaming count, but with only a quarter of their
            // listed size.
            staticBytes += size / 4.0;
        } else {
            ++staticCount;
            const s32 loaded = entry.texture.format.getMemorySizeInBytes();
            staticBytes += loaded;
            // The listed size minus what was loaded, which is the skipped first level; it is 0
            // when nothing was skipped. Only static entries add to the savings.
            savings += size - loaded;
        }
    }
    dlmalloc_free(lines);
    if (summaryOnly) {
        out.printf("%d textures: %.1fK  (non-streaming)\n", staticCount, staticBytes / 1024.0);
        out.printf("%d streaming textures: %.1fK\n", streamingCount, streamingBytes / 1024.0);
        out.printf("skipped mip savings: %.1fK\n", savings / 1024.0);
        return;
    }
    out.printf("\n");
    out.printf("TOTAL: %d textures, %.1f K.  %d streaming, %.1f K.  skipped mip savings %.1f K\n", staticCount,
               staticBytes / 1024.0, streamingCount, streamingBytes / 1024.0, savings / 1024.0);
}
