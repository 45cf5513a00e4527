// The named, reference-counted cache that owns the rigid models.
#pragma once

#include "foundation/containers/cache_slots.h"
#include "render/model.h"
#include "sdk/types.h"

class CStrList;
class String;

// Every operation is static: there is one model cache.
class CModelCache {
public:
    static constexpr int kMaxModels = 256;

    // The cache is open between the game's start-up and shut-down.
    static void init() { initted = true; }
    static void kill() { initted = false; }
    static bool isInitted() { return initted; }

    // The model of that name (any case) with one more reference, loaded when it is not yet cached;
    // null with the reason when it cannot be loaded.
    static CModel* load(const char* name, String& error, CStrList& dependencies);
    // Drops one reference; the last one removes the model from the cache and deletes it. Null is
    // ignored.
    static void removeReference(CModel* model);
    // The next free entry with no references, or null with the reason when the cache is full.
    static CModel* allocFromCache(String& error);

    static int getUsedCount() { return cacheList.getUsedCount(); }

private:
    static CCacheSlots<CModel, kMaxModels> cacheList;
    static inline bool initted = false;
};
