// Skinned models and the named, reference-counted cache that owns them. So far a skinned model is its
// name and the check that its file is on the disc; the packets, palette, parts and skeleton come later.
#pragma once

#include "foundation/containers/cache_slots.h"
#include "sdk/types.h"

class CStrList;
class String;

extern const char* const kDeformableModelDirectory;

class CDeformableModel {
public:
    static constexpr int kMaxNameLength = 79;

    CDeformableModel();
    virtual ~CDeformableModel() {}

    // Names the model and opens its ".bfm" file in the skinned-model folder; false with the reason
    // when it cannot be opened.
    bool load(const char* name, String& error);
    // Makes the model's assets resident; the flag is passed on to what it caches.
    bool cache(bool flag, String& error, CStrList& dependencies);
    bool cache(String& error, CStrList& dependencies) { return cache(true, error, dependencies); }

    const char* getName() const { return name; }
    int getReferenceCount() const { return referenceCount; }

private:
    friend class CDeformableModelCache;
    friend class CCacheSlots<CDeformableModel, 40>;

    char name[kMaxNameLength + 1];
    int cacheIndex;
    int referenceCount;
};

// Every operation is static: there is one skinned-model cache.
class CDeformableModelCache {
public:
    static constexpr int kMaxModels = 40;

    // The model of that name (any case) with one more reference, loaded and cached when it is not yet
    // in the cache; null with the reason when it cannot be.
    static CDeformableModel* load(const char* name, bool flag, String& error, CStrList& dependencies);
    static CDeformableModel* load(const char* name, String& error, CStrList& dependencies)
    {
        return load(name, true, error, dependencies);
    }
    // Drops one reference. At zero the model leaves the cache and is deleted when removeNow is set;
    // otherwise it stays, unreferenced, until unused models are removed. Null is ignored.
    static void removeReference(CDeformableModel* model, bool removeNow);
    static CDeformableModel* allocFromCache(String& error);

    static int getUsedCount() { return cacheList.getUsedCount(); }

private:
    static CCacheSlots<CDeformableModel, kMaxModels> cacheList;
};
