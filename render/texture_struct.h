// The small named handle callers keep for a texture of the renderer's texture cache.
#pragma once

#include "sdk/types.h"

struct textureStruct {
    static const int kMaxNameLength = 63;

    // Stores the name (cut to 63 characters) and forgets the slot, so the texture is looked up anew.
    void setName(const char* newName);

    // Adds the text converter of "textureStruct" to the text converter registry.
    static void registerTextConverter();

    u32 unused = 0;
    // 0 while not cached, -1 once removed, else the cache slot as a hint.
    s32 slot = 0;
    char name[kMaxNameLength + 1] = {};
};

// A handle on the named texture (any case) from the shared pool of 128, not yet loaded; a name
// already allocated gives the same handle. Null for a null or empty name.
textureStruct* allocTextureStruct(const char* name);
