// The small named handle callers keep for a texture of the renderer's texture cache, and the pool of
// 128 shared, reference-counted handles.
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

// A pool handle: the handle with its reference count and its links in the allocated or free list.
struct STextureStructPoolEntry {
    textureStruct handle;
    s32 referenceCount;
    s32 previous;
    s32 next;
};

const int kTextureStructPoolSize = 128;

// Null for a null or empty name; a handle of the same name (case-blind) is shared and counted.
textureStruct* allocTextureStruct(const char* name);
// Lowers the count and frees the handle at 0; the texture stays cached.
void freeTextureStruct(textureStruct* texture);
// Every pool handle free again.
void resetTextureStructPool();

extern STextureStructPoolEntry gTextureStructPool[kTextureStructPoolSize];
extern s32 firstAllocatedTextureStruct;
extern s32 firstFreeTextureStruct;
