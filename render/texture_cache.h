// The renderer's texture cache, by name. Images handed over from packages and movies arrive here as
// open streams.
#pragma once

#include "sdk/types.h"

class CInStream;

// Cache controls of a slot.
enum ETextureCacheControl {
    kTextureCacheStatic = 0,
    kTextureCacheStreaming = 1,
    kTextureCacheManaged = 2,
};

constexpr int kMaxTextureNameLength = 64;

// Makes the cache entry named name from an optimised texture read from the stream at its position; a
// texture of that name already cached is replaced in place. streaming asks for a managed slot. False
// when the name is unusable or the image cannot be read.
bool cacheOptimizedTexture(const char* name, bool streaming, CInStream& data);

bool isTextureInCache(const char* name);
// The image bytes the entry holds until it is decoded and uploaded; null when not cached.
const u8* getCachedTextureImage(const char* name, int* size);
int getCachedTextureControl(const char* name);
// Releases every entry.
void freeAllTextures();

// The package chunk handlers of textures ("1tex") and zlib-packed textures ("1tez"); the game adds
// them to the package loader's handler table at start-up.
void packageHandler_1tex(int tag, const char* name, CInStream& payload);
void packageHandler_1tez(int tag, const char* name, CInStream& payload);
