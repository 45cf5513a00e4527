// Hardware textures of the back end: 2,048 slots holding GX-ready image and palette memory, the
// render-target textures, and the special textures (palette upload, in-place memory texture).
#pragma once

#include "render/texture_format.h"
#include "sdk/gx/gx.h"

class CInStream;
struct OSFontHeader;

class CTexture {
public:
    CTexture();

    void allocate(const SAPITextureFormat* format, s32 noAllocation);
    void upload(const void* sourceImage, const void* sourcePalette, const void* extra);
    void upload(s32 size, CInStream& stream, s32 flag);
    void load(u32 map, u32 paletteSlot, GXTexWrapMode wrapS, GXTexWrapMode wrapT);
    // Frees the GX texture and palette objects; they are rebuilt on the next load.
    void freeGXObjects();
    // Frees what the slot owns and its GX objects.
    void release();

    u8* image;
    u8* palette;
    GXTexObj* texObj;
    GXTlutObj* tlutObj;
    u16 width;
    u16 height;
    s32 type;
    u8 ownsMemory;
    u16 mipLevels;
    s32 imageBytes;
    s32 paletteBytes;
};

constexpr s32 kMaxTextures = 2048;
constexpr s32 kMaxRenderTextures = 16;
constexpr s32 kMaxTextureSize = 1024;
constexpr int kClutSlots = 16;

extern CTexture textureList[kMaxTextures];
extern CTexture renderTextureList[kMaxRenderTextures];
extern s32 renderTextureCount;
extern u8* renderTexturePoolPtr;
extern s32 curRenderTextureSlot;
extern s32 frameBufferSaveTextureSlot;
extern s32 backBufferAsRenderTexture;
extern s32 postFxColorRenderTexture;
extern s32 postFxHalfSizeColorRenderTexture;
extern s32 postFxQuarterSizeColorRenderTexture;
extern s32 postFxDepthRenderTexture;
extern void* videoTextureBuffer;
extern s32 lastTLUT;
extern u16 temporaryTLUT[kClutSlots][16];
extern GXTlutObj tlutObj[kClutSlots];
// The 2x4 texture matrices; only the first is sent to GX.
extern Mtx texMat2x4[3];

// The GX texel format of a texture type, and the bytes of its image in the tiled layout.
u32 textureTypeGXFormat(s32 type);
s32 textureImageBytes(s32 type, s32 width, s32 height, s32 mipLevels);
// Forgets a texture in the stage and map tables, so that it is bound afresh on next use.
void removeTextureFromTables(const CTexture* texture);

s32 APIDLLallocateTexture(const SAPITextureFormat* format, s32 noAllocation);
void APIDLLregisterTexture(void* data, s32 handle);
s32 APIDLLuploadTexture(s32 handle, const SAPITexture* texture);
void loadOptimizedTextureGC(s32 handle, const SAPITexture* texture, CInStream& stream, s32 type);
s32 APIDLLunregisterTexture(s32 handle);
void APIDLLfreeTexture(u32 handle);
s32 APIDLLselectTexture(s32 handle, u32 stage);
void APIDLLinvalidateTextureStage(u32 stage);
void APIDLLdisableTextureStage(u32 stage);
s32 APIDLLsetTextureClamp(u32 mode, u32 stage);
void APIDLLsetTextureTransform(const float* matrix2x4, s32 index);
s32 APIDLLresetTextureCache();
void unloadNonStreamingTextures();
void APIDLLcreateSpecialTextures();
void APIDLLfreeSpecialTextures();
s32 APIDLLselectRenderTexture(s32 index, u32 stage);
s32 APIDLLbeginRenderToTexture(s32 index, s32 flags);
s32 APIDLLendRenderToTexture();
void APIDLLcopyBackBufferToRenderTexture(s32 index, float left, float top, float right, float bottom);
// The console's ROM font sheet becomes stage 0's texture, blended by its alpha.
void selectSystemFont(void* sheet, const OSFontHeader* header, u32 map);
void APIDLLsetMemoryTextureInPlace(s32 unused, void* image, s32 width, s32 height);
void APIDLLsetClut(s32 unused1, s32 unused2, const u32* colors);
