/*
 * Manages the memory behind the engine's textures and render targets and describes it to GX.
 * Textures live in a fixed table addressed by handle: a slot is allocated, filled by upload, by
 * stream or by registering outside memory, then selected for an engine stage. Selecting only
 * records a pointer in desiredTexture; CTexture::load builds the GX objects on first use and binds
 * them to a map. Whatever changes or frees a texture's memory clears its entries in desiredTexture
 * and lastTexture. Render targets share one pool and are filled by copies from the embedded frame
 * buffer, whose covered pixels are saved and redrawn around each pass.
 */
#include "render/gx/wiirend_textures.h"

#include "foundation/core/fatal.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/streams/stream.h"
#include "kits/alloc/mspace.h"
#include "render/gx/wiirend.h"
#include "render/gx/wiirend_geometry.h"
#include "render/gx/wiirend_states.h"
#include "render/mini3d.h"
#include "render/special_textures.h"
#include "sdk/os/os_cache.h"
#include "sdk/os/os_font.h"

#include <cstring>

// A handle is an index into this table. A slot counts as free while its imageBytes is zero, and
// allocation starts at 1, so 0 is never handed out as a handle.
CTexture textureList[kMaxTextures];
CTexture renderTextureList[kMaxRenderTextures];
s32 renderTextureCount = 0;
// One block that holds the pixels of every render texture. The entries in renderTextureList only
// point into it, so the pool is freed as a whole and never image by image.
u8* renderTexturePoolPtr = nullptr;
// Index of the target between begin and end, -1 otherwise. There is one such index, one save
// texture and one saved viewport, so a second begin before the end replaces the first one's state.
s32 curRenderTextureSlot = -1;
s32 frameBufferSaveTextureSlot = -1;
s32 backBufferAsRenderTexture = -1;
s32 postFxColorRenderTexture = -1;
s32 postFxHalfSizeColorRenderTexture = -1;
s32 postFxQuarterSizeColorRenderTexture = -1;
s32 postFxDepthRenderTexture = -1;
void* videoTextureBuffer = nullptr;
// Indexes temporaryTLUT and tlutObj and is also the GX palette slot of the palette last set by
// APIDLLsetClut. Paletted textures without a palette of their own are built against it.
s32 lastTLUT = 0;
// Sixteen two-byte entries make 32 bytes, so with this alignment each palette fills exactly one
// cache line and flushing one leaves its neighbours alone.
alignas(32) u16 temporaryTLUT[kClutSlots][16];
GXTlutObj tlutObj[kClutSlots];
Mtx texMat2x4[3] = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
                    {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
                    {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

namespace {

// The viewport in force when the current target began (x, y, width, height), while one did.
s32 sViewportBeforeTarget[4];
bool sViewportSaved = false;

// 256 entries of two bytes. This is also the offset of the image behind the palette in registered
// memory.
constexpr s32 kPaletteBytes256 = 512;
constexpr s32 kPaletteBytes16 = 32;
// Fixed amount flushed for a memory texture whatever its size: at four bits a texel it covers 128
// by 128.
constexpr u32 kMemoryTextureFlushBytes = 8 * 1024;
// Bounds the wait for the GPU in APIDLLsetClut, so that a token that never arrives cannot hang the
// caller.
constexpr int kDrawSyncPolls = 10000;
// The back end's own render textures come after the renderer's, in the same table.
constexpr s32 kExtraRenderTextures = 2;

CTexture sMemoryTexture;
CTexture sSystemFontTexture;

bool validHandle(s32 handle)
{
    return handle >= 0 && handle < kMaxTextures;
}

bool isPowerOfTwo(s32 value)
{
    // A power of two shares no bit with the number below it: 64 & 63 is 0, while 96 & 95 is 64.
    // The first test is needed because zero would pass the second.
    return value > 0 && (value & (value - 1)) == 0;
}

// Levels a texture of this size can have after the first (down to 1x1).
s32 maxMipLevels(s32 width, s32 height)
{
    // Halves the larger side until it is 1, so 64 by 16 gives 6 further levels and 1 by 1 gives
    // none.
    s32 levels = 0;
    s32 size = width > height ? width : height;
    while (size > 1) {
        size >>= 1;
        ++levels;
    }
    return levels;
}

s32 paletteBytesOf(s32 type)
{
    switch (type) {
    case kTextureTypePaletted24:
    case kTextureTypePaletted32:
    case kTextureTypeGCPaletted24:
    case kTextureTypeGCPaletted32:
        return kPaletteBytes256;
    case kTextureTypeGCPaletted4:
        return kPaletteBytes16;
    default:
        return 0;
    }
}

// The types allocate() lets through. The two upload() overloads each take a narrower set, so a new
// type has to be added to their switches as well as here and in textureTypeGXFormat.
bool isSupportedType(s32 type)
{
    switch (type) {
    case kTextureTypePaletted24:
    case kTextureType8BitOpacityMap:
    case kTextureType32Bit:
    case kTextureType16Bit565:
    case kTextureTypePaletted32:
    case kTextureTypeGCCompressed:
    case kTextureTypeGC32Bit:
    case kTextureTypeGCPaletted24:
    case kTextureTypeGCPaletted32:
    case kTextureTypeGCPaletted4:
    case kTextureTypeWiiCubeMap8888:
    case kTextureTypeGCGrayscale8:
    case kTextureTypeGCGrayscaleAlpha8:
        return true;
    default:
        return false;
    }
}

void* allocateTextureMemory(u32 alignment, s32 bytes)
{
    return dlmalloc_memalign(alignment, static_cast<size_t>(bytes));
}

void freeBlock(void* block)
{
    if (block != nullptr) {
        dlmalloc_free(block);
    }
}

// Turns a handle into its table entry, or null when it is out of range. A slot that was never
// allocated still gives a pointer, so callers see an empty texture and not null.
CTexture* slot(s32 handle)
{
    return validHandle(handle) ? &textureList[handle] : nullptr;
}

bool validRenderTexture(s32 index)
{
    // The first upper bound keeps callers off the back end's own textures, which follow the
    // renderer's in the table. The second rejects indices for textures that have been asked for in
    // gSpecialTextures but not yet created.
    return index >= 0 && index < gSpecialTextures.renderTextureCount && index < renderTextureCount;
}

// The copy filter is shared by screen copies and texture copies. The screen setting uses the video
// mode's antialiasing and vertical filter, which would blur a texture, so texture copies switch
// both off and put the screen setting back afterwards.
void setTextureCopyFilter(bool screen)
{
    GXRenderModeObj* mode = getGXRenderModeObj();
    if (screen) {
        GXSetCopyFilter(mode->aa, mode->sample_pattern, GX_TRUE, mode->vfilter);
    } else {
        GXSetCopyFilter(GX_FALSE, mode->sample_pattern, GX_FALSE, mode->vfilter);
    }
}

// Copies from the top left corner of the embedded frame buffer into the texture's memory. With
// mipmap set the copy halves both directions, so a 640 by 480 source fills 320 by 240 texels;
// otherwise source and texture sizes should match. With clear set the copied area is cleared
// behind the copy.
void copyEfbToTexture(const CTexture& texture, GXBool mipmap, u16 sourceWidth, u16 sourceHeight, GXBool clear)
{
    setTextureCopyFilter(false);
    GXSetTexCopySrc(0, 0, sourceWidth, sourceHeight);
    GXSetTexCopyDst(texture.width, texture.height, textureTypeGXFormat(texture.type), mipmap);
    GXCopyTex(texture.image, clear);
    setTextureCopyFilter(true);
}

// A quad over the whole of the current target, from a texture, white and unlit.
void drawFullQuad(CTexture* texture, float width, float height, float s0, float t0, float s1, float t1)
{
    // Constant colour and lighting are overwritten here and not put back. Callers follow up with
    // restoreRendererColorAndLighting, directly or through APIDLLendRenderToTexture.
    APIDLLsetConstantColor(1.0f, 1.0f, 1.0f, 1.0f);
    APIDLLenableLighting(0);
    setRenderStates(0, kWiiVertexTypeLit, nullptr);
    renderQuad(0.0f, 0.0f, width, height, kFarQuadDepth * zMax, s0, t0, s1, t1, texture);
}

void initRenderTexture(CTexture& texture, s32 width, s32 height, s32 type)
{
    // Leaves image and texObj null and ownsMemory zero. layOut supplies the address and
    // makeRenderTextureObject the GX object, in that order.
    texture = CTexture();
    texture.width = static_cast<u16>(width);
    texture.height = static_cast<u16>(height);
    texture.type = type;
    texture.imageBytes = static_cast<s32>(GXGetTexBufferSize(texture.width, texture.height,
                                                             textureTypeGXFormat(type), GX_FALSE, 0));
}

// Textures of the pool start at the given offset, one after another.
s32 layOut(s32 first, s32 count, s32 offset)
{
    for (s32 i = first; i < first + count; ++i) {
        renderTextureList[i].image = renderTexturePoolPtr + offset;
        // The running offset is returned, so that the caller could continue after the last texture
        // laid out.
        offset += renderTextureList[i].imageBytes;
    }
    return offset;
}

// The image address goes into the GX object, so the texture must already be laid out in the pool.
// These objects have a single level and clamp at the edges, which also permits sizes that are not
// powers of two.
void makeRenderTextureObject(CTexture& texture, bool nearest)
{
    texture.texObj = static_cast<GXTexObj*>(allocateTextureMemory(32, sizeof(GXTexObj)));
    if (texture.texObj == nullptr) {
        GTFO("Out of memory");
    }
    GXInitTexObj(texture.texObj, texture.image, texture.width, texture.height,
                 static_cast<GXTexFmt>(textureTypeGXFormat(texture.type)), GX_CLAMP, GX_CLAMP, GX_FALSE);
    const GXTexFilter filter = nearest ? GX_NEAR : GX_LINEAR;
    GXInitTexObjLOD(texture.texObj, filter, filter, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
}

}  // namespace

u32 textureTypeGXFormat(s32 type)
{
    switch (type) {
    case kTextureTypePaletted24:
    case kTextureTypePaletted32:
    case kTextureTypeGCPaletted24:
    case kTextureTypeGCPaletted32:
        return GX_TF_C8;
    case kTextureTypeGCPaletted4:
        return GX_TF_C4;
    case kTextureType16Bit565:
        return GX_TF_RGB565;
    case kTextureTypeGCCompressed:
        return GX_TF_CMPR;
    case kTextureTypeGCGrayscale8:
        return GX_TF_I8;
    case kTextureTypeGCGrayscaleAlpha8:
        return GX_TF_IA8;
    // Covers both 32-bit types and the cube map, and also every type the switch does not name, the
    // opacity map among them.
    default:
        return GX_TF_RGBA8;
    }
}

// Each level takes whole tiles, as GX lays textures out.
s32 textureImageBytes(s32 type, s32 width, s32 height, s32 mipLevels)
{
    const u32 format = textureTypeGXFormat(type);
    if (type == kTextureTypeWiiCubeMap8888) {
        // Six faces of one level each, whatever mipLevels says.
        return 6 * static_cast<s32>(GXGetTexBufferSize(static_cast<u16>(width), static_cast<u16>(height), format,
                                                       GX_FALSE, 0));
    }
    // GX counts the first level too, hence the plus one. A 64 by 64 GX_TF_CMPR texture with 6
    // further levels takes 2048 + 512 + 128 + 4 * 32 = 2816 bytes, since the levels of 8 by 8 and
    // below each still fill a 32-byte tile.
    return static_cast<s32>(GXGetTexBufferSize(static_cast<u16>(width), static_cast<u16>(height), format,
                                               mipLevels > 0 ? GX_TRUE : GX_FALSE, static_cast<u8>(mipLevels + 1)));
}

// Clears every stage that wants this texture and every GPU map recorded as holding it. Without the
// second part a slot reused at the same address could look already loaded and keep showing the old
// image. Stages that had it selected must select it again.
void removeTextureFromTables(const CTexture* texture)
{
    for (CTexture*& stage : desiredTexture) {
        if (stage == texture) {
            stage = nullptr;
        }
    }
    for (CTexture*& map : lastTexture) {
        if (map == texture) {
            map = nullptr;
        }
    }
}

CTexture::CTexture()
    : image(nullptr),
      palette(nullptr),
      texObj(nullptr),
      tlutObj(nullptr),
      width(0),
      height(0),
      type(0),
      ownsMemory(0),
      mipLevels(0),
      imageBytes(0),
      paletteBytes(0)
{
}

void CTexture::freeGXObjects()
{
    // Both objects can be rebuilt from the other fields, so dropping them is cheap: load() makes
    // new ones at the next bind, provided image is still set.
    freeBlock(texObj);
    freeBlock(tlutObj);
    texObj = nullptr;
    tlutObj = nullptr;
}

void CTexture::release()
{
    // Registered and pooled memory belongs to someone else, so only the pointers are dropped for
    // it. Sizes and type stay as they are, which means that release alone does not free the slot;
    // that takes an assignment from CTexture().
    if (ownsMemory != 0) {
        freeBlock(image);
        freeBlock(palette);
    }
    image = nullptr;
    palette = nullptr;
    freeGXObjects();
}

void CTexture::allocate(const SAPITextureFormat* format, s32 noAllocation)
{
    // Checked before anything is released, so the sizes below are known to fit the u16 fields and
    // the mip count.
    if (!isPowerOfTwo(format->width) || !isPowerOfTwo(format->height) || format->width > kMaxTextureSize ||
        format->height > kMaxTextureSize) {
        GTFO("CTexture::allocate - invalid texture size %dx%d!", format->width, format->height);
    }
    // The entry may hold an earlier texture. Its memory goes first, while the pointers and the
    // ownership flag still describe it.
    release();
    removeTextureFromTables(this);
    width = static_cast<u16>(format->width);
    height = static_cast<u16>(format->height);
    type = format->type;
    ownsMemory = 1;
    if (!isSupportedType(type)) {
        GTFO("APIDLLallocateTexture : Unsupported texture format %d!", type);
    }
    // A file may claim more levels than its size allows, or a negative count.
    s32 levels = format->mipCount < 0 ? 0 : format->mipCount;
    // For example, a 32 by 32 texture that claims 9 levels is cut to 5.
    const s32 possible = maxMipLevels(width, height);
    levels = levels > possible ? possible : levels;
    mipLevels = static_cast<u16>(type == kTextureTypeWiiCubeMap8888 ? 0 : levels);
    imageBytes = textureImageBytes(type, width, height, mipLevels);
    paletteBytes = paletteBytesOf(type);
    // Leaves a described but empty texture for APIDLLregisterTexture to point at outside memory.
    // The sizes are already set, so the slot counts as taken and the later flushes know their
    // length.
    if (noAllocation != 0) {
        return;
    }
    if (imageBytes == 0) {
        GTFO("WHY am I allocating a zero-size texture?");
    }
    image = static_cast<u8*>(allocateTextureMemory(64, imageBytes));
    if (image == nullptr) {
        GTFO("Out of texture heap space");
    }
    if (paletteBytes > 0) {
        palette = static_cast<u8*>(allocateTextureMemory(32, paletteBytes));
        if (palette == nullptr) {
            GTFO("Out of texture heap space - palette");
        }
    }
}

void CTexture::upload(const void* sourceImage, const void* sourcePalette, const void* /*extra*/)
{
    if (sourceImage == nullptr) {
        GTFO("CTexture::upload - no texture data!");
    }
    if (image == nullptr) {
        GTFO("CTexture::upload - no texture memory allocated!");
    }
    switch (type) {
    case kTextureType32Bit:
    case kTextureTypeGCCompressed:
    case kTextureTypeGC32Bit:
    case kTextureTypeGCGrayscale8:
    case kTextureTypeGCGrayscaleAlpha8:
        // Source and destination may be the same memory when the caller filled the image in place;
        // then only the flush is needed.
        if (sourceImage != image) {
            memcpy(image, sourceImage, static_cast<size_t>(imageBytes));
        }
        // The GPU reads main memory and not the CPU's cache, so the new pixels have to be written
        // back before a draw can use them.
        DCFlushRange(image, static_cast<u32>(imageBytes));
        break;
    case kTextureTypeGCPaletted24:
    case kTextureTypeGCPaletted32:
    case kTextureTypeGCPaletted4:
        if (sourceImage != image) {
            memcpy(image, sourceImage, static_cast<size_t>(imageBytes));
        }
        if (sourcePalette != nullptr && palette != nullptr && sourcePalette != palette) {
            memcpy(palette, sourcePalette, static_cast<size_t>(paletteBytes));
        }
        DCFlushRange(image, static_cast<u32>(imageBytes));
        if (palette != nullptr) {
            DCFlushRange(palette, static_cast<u32>(paletteBytes));
        }
        break;
    case kTextureTypeWiiCubeMap8888:
        break;
    default:
        GTFO("Invalid texture type.");
    }
    // The GPU's texture cache may still hold what this memory held before (a refreshed memory texture).
    GXInvalidateTexAll();
    // Drops the texture from every stage as well, so a caller that refreshes a selected texture
    // has to select it again before drawing.
    removeTextureFromTables(this);
}

void CTexture::upload(s32 /*size*/, CInStream& stream, s32 /*flag*/)
{
    if (stream.ok() == 0) {
        GTFO("CTexture::upload - no texture data!");
    }
    switch (type) {
    case kTextureType32Bit:
    case kTextureTypeGC32Bit:
    case kTextureTypeGCCompressed:
        // Sets up the cache lines as zeros, which spares fetching old contents from memory that
        // the read is about to overwrite. It works on whole 32-byte lines, which the alignment
        // from allocate() and the tile-sized images satisfy.
        DCZeroRange(image, static_cast<u32>(imageBytes));
        stream.read(image, imageBytes);
        DCFlushRange(image, static_cast<u32>(imageBytes));
        break;
    case kTextureTypeGCPaletted24:
    case kTextureTypeGCPaletted32:
    case kTextureTypeGCPaletted4: {
        // In the stream the palette comes before the image, so the order of these reads is fixed
        // by the file layout.
        DCZeroRange(palette, static_cast<u32>(paletteBytes));
        stream.read(palette, paletteBytes);
        DCFlushRange(palette, static_cast<u32>(paletteBytes));
        // Palettes shorter than 32 bytes are padded to 32 in the file.
        u8 padding[32];
        if (paletteBytes < 32) {
            stream.read(padding, 32 - paletteBytes);
        }
        DCZeroRange(image, static_cast<u32>(imageBytes));
        stream.read(image, imageBytes);
        DCFlushRange(image, static_cast<u32>(imageBytes));
        break;
    }
    default:
        GTFO("Type not supported for direct-load!");
    }
}

// Binds the texture to a GPU map, building its GX objects the first time. Later calls reuse them
// and only refresh what can differ between binds: the palette slot and the wrap modes. It does not
// touch lastTexture, so keeping that table in step is the caller's job.
void CTexture::load(u32 map, u32 paletteSlot, GXTexWrapMode wrapS, GXTexWrapMode wrapT)
{
    if (image != nullptr && texObj == nullptr) {
        texObj = static_cast<GXTexObj*>(allocateTextureMemory(32, sizeof(GXTexObj)));
        if (texObj == nullptr) {
            GTFO("Could not allocate gxTex!");
        }
        const GXBool mipmap = mipLevels > 0 ? GX_TRUE : GX_FALSE;
        if (palette == nullptr) {
            // A four-bit image without its own palette borrows the one last set by APIDLLsetClut.
            // The slot number is fixed when the object is built.
            if (type == kTextureTypeGCPaletted4) {
                GXInitTexObjCI(texObj, image, width, height, GX_TF_C4, wrapS, wrapT, mipmap,
                               static_cast<u32>(lastTLUT));
            } else {
                GXInitTexObj(texObj, image, width, height, static_cast<GXTexFmt>(textureTypeGXFormat(type)), wrapS,
                             wrapT, mipmap);
            }
        } else {
            tlutObj = static_cast<GXTlutObj*>(allocateTextureMemory(32, sizeof(GXTlutObj)));
            if (tlutObj == nullptr) {
                GTFO("Could not Allocate gxTlut!");
            }
            if (type == kTextureTypeGCPaletted4) {
                GXInitTlutObj(tlutObj, palette, GX_TL_RGB5A3, 16);
                GXInitTexObjCI(texObj, image, width, height, GX_TF_C4, wrapS, wrapT, mipmap, paletteSlot);
            } else {
                // The 32 variant has palette entries with alpha, so it takes RGB5A3; the other
                // uses RGB565, which has none.
                GXInitTlutObj(tlutObj, palette, type == kTextureTypeGCPaletted32 ? GX_TL_RGB5A3 : GX_TL_RGB565, 256);
                GXInitTexObjCI(texObj, image, width, height, GX_TF_C8, wrapS, wrapT, mipmap, paletteSlot);
            }
        }
        if (mipLevels > 0) {
            // GX cannot blend between mip levels of colour-index textures, so paletted ones pick
            // the nearest level and go without anisotropy. The largest level of detail equals
            // mipLevels because the first level is number 0.
            const bool direct = palette == nullptr;
            GXInitTexObjLOD(texObj, direct ? GX_LIN_MIP_LIN : GX_LIN_MIP_NEAR, GX_LINEAR, 0.0f,
                            static_cast<f32>(mipLevels), 0.0f, GX_FALSE, direct ? GX_TRUE : GX_FALSE,
                            direct ? GX_ANISO_4 : GX_ANISO_1);
        }
    }
    if (tlutObj != nullptr) {
        // Palette slots are shared between textures, so the slot may differ from the last bind and
        // its contents may have been replaced. Both the reference and the palette itself are
        // therefore sent each time.
        GXInitTexObjTlut(texObj, paletteSlot);
        GXLoadTlut(tlutObj, paletteSlot);
    }
    if (texObj != nullptr) {
        GXInitTexObjWrapMode(texObj, wrapS, wrapT);
        GXLoadTexObj(texObj, static_cast<GXTexMapID>(map));
    }
}

s32 APIDLLallocateTexture(const SAPITextureFormat* format, s32 noAllocation)
{
    // Linear search for the first slot with zero imageBytes. allocate() sets imageBytes even when
    // it reserves no memory, which is what claims the slot for either kind of texture.
    for (s32 handle = 1; handle < kMaxTextures; ++handle) {
        if (textureList[handle].imageBytes == 0) {
            textureList[handle].allocate(format, noAllocation);
            return handle;
        }
    }
    GTFO("You need to increase the size of texture cache.");
}

// Points a slot at memory the caller owns and must keep alive while the texture is in use. Type
// and sizes come from the earlier allocation, which should have been made without memory, because
// the old pointers are overwritten and not freed.
void APIDLLregisterTexture(void* data, s32 handle)
{
    CTexture* texture = slot(handle);
    if (texture == nullptr) {
        return;
    }
    u8* bytes = static_cast<u8*>(data);
    switch (texture->type) {
    case kTextureTypeGCPaletted24:
    case kTextureTypeGCPaletted32:
        // The palette lies in front of the image: 512 bytes for 256 entries, 32 bytes for 16.
        texture->palette = bytes;
        texture->image = bytes + kPaletteBytes256;
        break;
    case kTextureTypeGCPaletted4:
        texture->palette = bytes;
        texture->image = bytes + kPaletteBytes16;
        break;
    default:
        texture->image = bytes;
        break;
    }
    texture->ownsMemory = 0;
    // The GX objects describe the old memory; the next bind builds them over this one.
    texture->freeGXObjects();
    if (texture->type != kTextureTypeWiiCubeMap8888) {
        DCFlushRange(texture->image, static_cast<u32>(texture->imageBytes));
    }
    if (texture->palette != nullptr) {
        DCFlushRange(texture->palette, static_cast<u32>(texture->paletteBytes));
    }
    removeTextureFromTables(texture);
}

s32 APIDLLuploadTexture(s32 handle, const SAPITexture* texture)
{
    CTexture* target = slot(handle);
    if (target != nullptr) {
        target->upload(texture->data, texture->palette, texture->opacityMap);
    }
    return 0;
}

void loadOptimizedTextureGC(s32 handle, const SAPITexture* /*texture*/, CInStream& stream, s32 type)
{
    CTexture* target = slot(handle);
    if (target == nullptr) {
        return;
    }
    // The levels in the file are laid out as in texture memory: whole tiles per level.
    const s32 dataBytes = textureImageBytes(type, target->width, target->height, target->mipLevels);
    switch (type) {
    case kTextureTypeGCPaletted24:
    case kTextureTypeGCPaletted32:
    case kTextureTypeGC32Bit:
    case kTextureTypeGCCompressed:
    case kTextureTypeGCPaletted4:
        target->upload(dataBytes, stream, 0);
        break;
    case kTextureTypeGCGrayscale8:
    case kTextureTypeGCGrayscaleAlpha8: {
        // The greyscale types are not accepted by the stream upload, so they go through a
        // temporary block and the memory upload, which copies it. The block can be freed straight
        // away.
        void* block = dlmalloc_memalign(32, static_cast<size_t>(dataBytes));
        if (block == nullptr) {
            GTFO("loadOptimizedTextureGC::loadOptimized - Out of memory");
        }
        if (stream.read(block, dataBytes) != dataBytes) {
            GTFO("Unable to read optimized texture.");
        }
        target->upload(block, nullptr, nullptr);
        dlmalloc_free(block);
        break;
    }
    default:
        break;
    }
}

s32 APIDLLunregisterTexture(s32 handle)
{
    CTexture* texture = slot(handle);
    if (texture != nullptr) {
        // The counterpart of APIDLLregisterTexture: the memory stays with its owner and only the
        // pointers go. imageBytes is kept, so the slot remains taken until APIDLLfreeTexture.
        texture->image = nullptr;
        texture->palette = nullptr;
        texture->freeGXObjects();
    }
    return 0;
}

void APIDLLfreeTexture(u32 handle)
{
    if (handle >= static_cast<u32>(kMaxTextures)) {
        return;
    }
    CTexture& texture = textureList[handle];
    texture.release();
    removeTextureFromTables(&texture);
    // Zeroes imageBytes and so returns the slot to allocation. It has to follow release(), which
    // needs the old pointers.
    texture = CTexture();
}

// Only notes which texture the stage wants; the GPU sees nothing until the stages are set for a
// draw. Bad handles and stages without a map are ignored, and the result is 1 either way.
s32 APIDLLselectTexture(s32 handle, u32 stage)
{
    if (stage >= kNumEngineTextureStages || textureStageMapID[stage] == kNoTextureMap || !validHandle(handle)) {
        return 1;
    }
    desiredTexture[stage] = &textureList[handle];
    return 1;
}

void APIDLLinvalidateTextureStage(u32 stage)
{
    if (stage >= kNumEngineTextureStages || textureStageMapID[stage] == kNoTextureMap) {
        return;
    }
    const u8 map = textureStageMapID[stage];
    // Forgetting what the map holds makes the next bind send the texture again even if it is the
    // same one. APIDLLdisableTextureStage leaves that record alone.
    if (lastTexture[map] == desiredTexture[stage]) {
        lastTexture[map] = nullptr;
    }
    desiredTexture[stage] = nullptr;
}

void APIDLLdisableTextureStage(u32 stage)
{
    if (stage >= kNumEngineTextureStages || textureStageMapID[stage] == kNoTextureMap) {
        return;
    }
    desiredTexture[stage] = nullptr;
    // Stage 33 is kStageReflection.
    if (stage == 33) {
        gUsePlanarReflectionUVMapping = true;
    }
}

s32 APIDLLsetTextureClamp(u32 mode, u32 stage)
{
    if (stage >= kNumEngineTextureStages) {
        return 0;
    }
    if (textureStageMapID[stage] == kNoTextureMap) {
        return 1;
    }
    // Bit 0 clamps S and bit 1 clamps T, so mode 2 repeats across and clamps down. The change flag
    // is raised only when a mode really differs, which keeps repeated calls cheap.
    const u8 wrapS = (mode & 1) != 0 ? GX_CLAMP : GX_REPEAT;
    const u8 wrapT = (mode & 2) != 0 ? GX_CLAMP : GX_REPEAT;
    if (wrapS != clampModeS[stage] || wrapT != clampModeT[stage]) {
        clampModeS[stage] = wrapS;
        clampModeT[stage] = wrapT;
        clampModeChanged = true;
    }
    return 1;
}

void APIDLLsetTextureTransform(const float* matrix2x4, s32 index)
{
    static const Mtx kIdentity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    // A null matrix with a negative index resets all three matrices; with an index from 0 to 2 it
    // resets just that one. Other indices change no matrix.
    if (matrix2x4 == nullptr && index < 0) {
        for (Mtx& m : texMat2x4) {
            memcpy(m, kIdentity, sizeof(Mtx));
        }
    } else if (index >= 0 && index < 3) {
        memcpy(texMat2x4[index], kIdentity, sizeof(Mtx));
        if (matrix2x4 != nullptr) {
            // Eight floats fill the first two rows. The third keeps the identity row written just
            // before.
            memcpy(texMat2x4[index], matrix2x4, 8 * sizeof(float));
        }
    }
    reloadMatrices = true;
}

s32 APIDLLresetTextureCache()
{
    // Emptied slots are zeroed too, or allocation would never hand them out again.
    for (CTexture& texture : textureList) {
        texture.release();
        removeTextureFromTables(&texture);
        texture = CTexture();
    }
    // The loop cleared only entries that point into textureList. This also drops render, font and
    // memory textures from the stages and maps.
    memset(lastTexture, 0, sizeof lastTexture);
    memset(desiredTexture, 0, sizeof desiredTexture);
    return 1;
}

// Keeps the pixels and the slots and gives up only the GX objects, which load() builds again. The
// stage tables are emptied because a map recorded as loaded would otherwise skip that rebuild.
void unloadNonStreamingTextures()
{
    for (CTexture& texture : textureList) {
        texture.freeGXObjects();
    }
    memset(lastTexture, 0, sizeof lastTexture);
    memset(desiredTexture, 0, sizeof desiredTexture);
}

void APIDLLcreateSpecialTextures()
{
    // Makes a repeated call start from nothing: the old pool and objects are freed before new ones
    // are described.
    APIDLLfreeSpecialTextures();
    const s32 count = gSpecialTextures.renderTextureCount;
    // The table holds the renderer's render textures and the back end's two of its own.
    if (count < 0 || count > kMaxRenderTextures - kExtraRenderTextures) {
        GTFO("APIDLLcreateSpecialTextures : Unsupported render texture count %d!", count);
    }
    gSpecialTextures.renderCubeMapCount = 0;
    for (SSpecialTextures::SGroup& group : gSpecialTextures.others) {
        group.count = 0;
    }
    s32 largestWidth = 0;
    s32 largestHeight = 0;
    for (s32 i = 0; i < count; ++i) {
        const SSpecialTextureDesc& desc = gSpecialTextures.renderTextures[i];
        initRenderTexture(renderTextureList[i], desc.width, desc.height, kTextureType16Bit565);
        // Width and height are maximised separately, so targets of 256 by 128 and 128 by 256 need
        // a save texture of 256 by 256 to cover either.
        largestWidth = desc.width > largestWidth ? desc.width : largestWidth;
        largestHeight = desc.height > largestHeight ? desc.height : largestHeight;
    }
    s32 next = count;
    // Without render textures there is nothing to save around, so the slot stays -1 and
    // APIDLLbeginRenderToTexture returns 0.
    if (count > 0) {
        frameBufferSaveTextureSlot = next++;
        initRenderTexture(renderTextureList[frameBufferSaveTextureSlot], largestWidth, largestHeight,
                          kTextureType32Bit);
    }
    backBufferAsRenderTexture = next++;
    // Half the frame buffer in each direction, to match the halving copy in
    // APIDLLcopyBackBufferToRenderTexture.
    initRenderTexture(renderTextureList[backBufferAsRenderTexture], static_cast<s32>(efbSizeXOversized) / 2,
                      static_cast<s32>(efbSizeYOversized) / 2, kTextureType16Bit565);
    renderTextureCount = next;

    s32 renderBytes = 0;
    for (s32 i = 0; i < count; ++i) {
        renderBytes += renderTextureList[i].imageBytes;
    }
    const s32 specialBytes = renderTextureList[backBufferAsRenderTexture].imageBytes;
    const s32 saveBytes = count > 0 ? renderTextureList[frameBufferSaveTextureSlot].imageBytes : 0;
    // The shared part is as large as the bigger of its two uses. With two 256 by 256 targets
    // (131072 bytes each), a save texture of 262144 and a back buffer texture of 320 by 240
    // (153600), the pool is 262144 + 262144 = 524288 bytes.
    const s32 poolBytes = saveBytes + (renderBytes > specialBytes ? renderBytes : specialBytes);
    renderTexturePoolPtr = static_cast<u8*>(dlmalloc_memalign(32, static_cast<size_t>(poolBytes)));
    if (renderTexturePoolPtr == nullptr) {
        GTFO("Out of memory");
    }
    if (count > 0) {
        layOut(frameBufferSaveTextureSlot, 1, 0);
    }
    // The back end's special texture and the renderer's render textures share the memory after the
    // frame-save texture.
    layOut(backBufferAsRenderTexture, 1, saveBytes);
    // In the example above, target 0 starts at 262144, the same place as the back buffer texture,
    // and target 1 at 393216. A back buffer copy therefore overwrites what the targets held in
    // that range.
    layOut(0, count, saveBytes);
    for (s32 i = 0; i < renderTextureCount; ++i) {
        // The save texture is drawn back pixel for pixel, so it is sampled with the nearest filter
        // to return exactly what was saved.
        makeRenderTextureObject(renderTextureList[i], i == frameBufferSaveTextureSlot);
    }
    // The video buffer is the start of the pool, which it shares with the save texture when there
    // is one.
    videoTextureBuffer = renderTexturePoolPtr;
}

void APIDLLfreeSpecialTextures()
{
    freeBlock(renderTexturePoolPtr);
    renderTexturePoolPtr = nullptr;
    videoTextureBuffer = nullptr;
    for (s32 i = 0; i < renderTextureCount; ++i) {
        CTexture& texture = renderTextureList[i];
        // Only the GX objects are freed per texture, since the images went with the pool.
        texture.freeGXObjects();
        removeTextureFromTables(&texture);
        texture = CTexture();
    }
    renderTextureCount = 0;
    frameBufferSaveTextureSlot = -1;
    backBufferAsRenderTexture = -1;
    postFxColorRenderTexture = -1;
    postFxHalfSizeColorRenderTexture = -1;
    postFxQuarterSizeColorRenderTexture = -1;
    postFxDepthRenderTexture = -1;
    curRenderTextureSlot = -1;
}

s32 APIDLLselectRenderTexture(s32 index, u32 stage)
{
    if (!validRenderTexture(index) || stage >= kNumEngineTextureStages || textureStageMapID[stage] == kNoTextureMap) {
        return 1;
    }
    desiredTexture[stage] = &renderTextureList[index];
    return 1;
}

s32 APIDLLbeginRenderToTexture(s32 index, s32 flags)
{
    // A valid index implies a nonzero count and so a save texture; the second test holds that rule
    // explicitly.
    if (!validRenderTexture(index) || frameBufferSaveTextureSlot < 0) {
        return 0;
    }
    curRenderTextureSlot = index;
    forceZBufferOff = true;
    // The end puts back this viewport: a target begun in the middle of one view of a split screen
    // (a movie texture) must leave the rest of that view drawing into its own half.
    sViewportBeforeTarget[0] = logicalWinX1;
    sViewportBeforeTarget[1] = logicalWinY1;
    sViewportBeforeTarget[2] = logicalWinXS;
    sViewportBeforeTarget[3] = logicalWinYS;
    sViewportSaved = true;
    GXFlush();
    // What the target will cover of the screen is kept, to be put back at the end.
    const CTexture& save = renderTextureList[frameBufferSaveTextureSlot];
    // Copied without clearing, so the frame buffer keeps its pixels until the target's own drawing
    // covers them.
    copyEfbToTexture(save, GX_FALSE, save.width, save.height, GX_FALSE);
    const CTexture& target = renderTextureList[index];
    const SSpecialTextureDesc& desc = gSpecialTextures.renderTextures[index];
    // Drawing code works in the sizes of the description, and the scale maps those to the texels
    // the target really has.
    scaleX = static_cast<float>(target.width) / static_cast<float>(desc.width);
    scaleY = static_cast<float>(target.height) / static_cast<float>(desc.height);
    APIDLLsetViewport(0, 0, desc.width, desc.height);
    // Flag 2 continues an earlier picture: the target's present contents are drawn first, so new
    // drawing goes on top of them.
    if ((flags & 2) != 0) {
        drawFullQuad(&renderTextureList[index], static_cast<float>(desc.width), static_cast<float>(desc.height), 0.0f,
                     0.0f, 1.0f, 1.0f);
        restoreRendererColorAndLighting();
    }
    return 1;
}

s32 APIDLLendRenderToTexture()
{
    if (curRenderTextureSlot >= 0) {
        GXFlush();
        const CTexture& target = renderTextureList[curRenderTextureSlot];
        // The finished picture goes to the target's memory, and the area is cleared for what is
        // drawn next.
        copyEfbToTexture(target, GX_FALSE, target.width, target.height, GX_TRUE);
        // Makes later drawing wait for the copy, and the invalidation after it stops the GPU from
        // sampling stale cached texels of the target.
        GXPixModeSync();
        GXInvalidateTexAll();
        GXFlush();
    }
    curRenderTextureSlot = -1;
    forceZBufferOff = false;
    scaleX = screenScaleX;
    scaleY = screenScaleY;
    // The screen's viewport comes back before the saved pixels are drawn, so that they land where
    // they were taken from.
    APIDLLsetViewport(0, 0, PIXX, PIXY);
    if (frameBufferSaveTextureSlot >= 0) {
        CTexture& save = renderTextureList[frameBufferSaveTextureSlot];
        // The save texture is measured in pixels and the quad in logical units, so the size is
        // divided by the scale: 256 texels at a scale of 0.8 make a quad 320 units wide, which
        // covers the same 256 pixels.
        drawFullQuad(&save, save.width / scaleX, save.height / scaleY, 0.0f, 0.0f, 1.0f, 1.0f);
        restoreRendererColorAndLighting();
    }
    // Restored last, because the quad above needs the full-screen viewport.
    if (sViewportSaved) {
        APIDLLsetViewport(sViewportBeforeTarget[0], sViewportBeforeTarget[1], sViewportBeforeTarget[2],
                          sViewportBeforeTarget[3]);
        sViewportSaved = false;
    }
    return 1;
}

// Fills a render texture with part of the screen; the four floats are texture coordinates, so 0,
// 0, 1, 1 takes all of it. The screen is first copied at half size, then drawn into the target as
// an ordinary render-to-texture pass.
void APIDLLcopyBackBufferToRenderTexture(s32 index, float left, float top, float right, float bottom)
{
    if (!validRenderTexture(index) || backBufferAsRenderTexture < 0) {
        return;
    }
    const CTexture& backBuffer = renderTextureList[backBufferAsRenderTexture];
    // Must happen before the begin, while the frame buffer still holds the untouched screen. The
    // target may share memory with this copy, which works because the target is written only at
    // the end, after the quad has read it.
    copyEfbToTexture(backBuffer, GX_TRUE, static_cast<u16>(efbSizeX), static_cast<u16>(efbSizeY), GX_FALSE);
    GXPixModeSync();
    GXInvalidateTexAll();
    APIDLLbeginRenderToTexture(index, 0);
    const SSpecialTextureDesc& desc = gSpecialTextures.renderTextures[index];
    drawFullQuad(&renderTextureList[backBufferAsRenderTexture], static_cast<float>(desc.width),
                 static_cast<float>(desc.height), left, top, right, bottom);
    APIDLLendRenderToTexture();
}

void selectSystemFont(void* sheet, const OSFontHeader* header, u32 /*map*/)
{
    OSLockMutex(&renderMutex);
    // The texture object is rebuilt only when the font changes: the sheet stays where the OS put it.
    if (sSystemFontTexture.image != sheet || sSystemFontTexture.texObj == nullptr) {
        sSystemFontTexture.freeGXObjects();
        sSystemFontTexture = CTexture();
        sSystemFontTexture.image = static_cast<u8*>(sheet);
        sSystemFontTexture.width = header->sheetWidth;
        sSystemFontTexture.height = header->sheetHeight;
        sSystemFontTexture.texObj = static_cast<GXTexObj*>(allocateTextureMemory(32, sizeof(GXTexObj)));
        if (sSystemFontTexture.texObj == nullptr) {
            GTFO("Could not allocate gxTex!");
        }
        // The format comes from the font header. Since the object is built here, load() finds it
        // ready and does not derive a format from type, which stays 0.
        GXInitTexObj(sSystemFontTexture.texObj, sheet, header->sheetWidth, header->sheetHeight,
                     static_cast<GXTexFmt>(header->sheetFormat), GX_CLAMP, GX_CLAMP, GX_FALSE);
        GXInitTexObjLOD(sSystemFontTexture.texObj, GX_LINEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE,
                        GX_ANISO_1);
    }
    APIDLLsetSrcBlend(0);
    APIDLLsetDestBlend(0);
    CMini3D::removeTextureFromCache(nullptr);
    desiredTexture[0] = &sSystemFontTexture;
    // Forces a fresh bind even if the map already held this texture object.
    lastTexture[0] = nullptr;
    OSUnlockMutex(&renderMutex);
}

// Shows a four-bit image straight from the caller's memory, without a copy, so that memory has to
// stay valid while it is drawn. The GX object is rebuilt at every call.
void APIDLLsetMemoryTextureInPlace(s32 /*unused*/, void* image, s32 width, s32 height)
{
    sMemoryTexture.freeGXObjects();
    sMemoryTexture = CTexture();
    sMemoryTexture.image = static_cast<u8*>(image);
    sMemoryTexture.width = static_cast<u16>(width);
    sMemoryTexture.height = static_cast<u16>(height);
    sMemoryTexture.type = kTextureTypeGCPaletted4;
    sMemoryTexture.texObj = static_cast<GXTexObj*>(allocateTextureMemory(32, sizeof(GXTexObj)));
    if (sMemoryTexture.texObj == nullptr) {
        GTFO("Could not allocate gxTex!");
    }
    // Takes the palette slot current at this moment, so APIDLLsetClut has to be called before this
    // function for the image to use the new colours.
    GXInitTexObjCI(sMemoryTexture.texObj, image, sMemoryTexture.width, sMemoryTexture.height, GX_TF_C4, GX_CLAMP,
                   GX_CLAMP, GX_FALSE, static_cast<u32>(lastTLUT));
    GXInitTexObjLOD(sMemoryTexture.texObj, GX_NEAR, GX_NEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
    DCFlushRange(image, kMemoryTextureFlushBytes);
    CMini3D::removeTextureFromCache(nullptr);
    desiredTexture[0] = &sMemoryTexture;
    lastTexture[0] = nullptr;
}

// Converts sixteen ARGB colours to the GPU's RGB5A3 format and loads them into the next palette
// slot. Moving on by one slot each time leaves the previous palette intact for draws that already
// refer to it.
void APIDLLsetClut(s32 /*unused1*/, s32 /*unused2*/, const u32* colors)
{
    if (colors == nullptr) {
        GTFO("Palette not supplied for setClut()");
    }
    DCFlushRange(const_cast<u32*>(colors), 16 * sizeof(u32));
    // The GPU may still read the palette slot about to be reused.
    const u16 tokens[2] = {0xFEED, 0xBEEF};
    // Two different tokens are needed: after an earlier call the register may still read the
    // second one, and waiting for that alone would end at once. The first has to arrive anew. If
    // the polls run out, the code goes on regardless.
    for (u16 token : tokens) {
        GXSetDrawSync(token);
        for (int poll = 0; poll < kDrawSyncPolls && GXReadDrawSync() != token; ++poll) {
        }
    }
    lastTLUT = (lastTLUT + 1) % kClutSlots;
    u8* entries = reinterpret_cast<u8*>(temporaryTLUT[lastTLUT]);
    for (int i = 0; i < 16; ++i) {
        const u32 c = colors[i];
        const u32 a = c >> 24;
        const u32 r = (c >> 16) & 0xFF;
        const u32 g = (c >> 8) & 0xFF;
        const u32 b = c & 0xFF;
        u16 value;
        // Opaque colours set the top bit and keep five bits a channel: 0xFFFF8000 becomes 0xFE00.
        // Others trade colour for three bits of alpha and keep four bits a channel: 0x80FF8000
        // becomes 0x4F80.
        if (a == 0xFF) {
            value = static_cast<u16>(0x8000 | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
        } else {
            value = static_cast<u16>(((a >> 5) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
        }
        // The palette is read by the GPU in the console's order.
        entries[i * 2] = static_cast<u8>(value >> 8);
        entries[i * 2 + 1] = static_cast<u8>(value);
    }
    // The palette must reach main memory before GXLoadTlut makes the GPU fetch it from there.
    DCFlushRange(temporaryTLUT[lastTLUT], sizeof temporaryTLUT[lastTLUT]);
    GXInitTlutObj(&tlutObj[lastTLUT], temporaryTLUT[lastTLUT], GX_TL_RGB5A3, 16);
    GXLoadTlut(&tlutObj[lastTLUT], static_cast<u32>(lastTLUT));
}
