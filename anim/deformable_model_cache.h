// The named, reference-counted cache of skinned models (at most 40), loaded by name from "skeletal" or
// from package entries: "sdfm" the header alone, "_dfm" header and data, "_dfz" the same compressed.
#pragma once

#include "anim/deformable_model.h"
#include "foundation/containers/cache_slots.h"

class CInStream;
class COutStream;
class CStrList;
class String;

// A skinned model as the cache holds it: with its slot and the count of its holders.
class CDeformableModelCacheEntry : public CDeformableModel {
public:
    CDeformableModelCacheEntry() : cacheIndex(-1), referenceCount(0) {}

    void addRef() override;
    void removeRef() override;
    int getReferenceCount() const { return referenceCount; }
    int getCacheIndex() const { return cacheIndex; }

private:
    friend class CDeformableModelCache;
    friend class CCacheSlots<CDeformableModelCacheEntry, 40>;

    s32 cacheIndex;
    s32 referenceCount;
};

// Every operation is static: there is one skinned-model cache.
class CDeformableModelCache {
public:
    static constexpr int kMaxModels = 40;

    static void init() { initted = true; }
    // Frees the unused models; one still held is a fatal stop.
    static void kill();
    static bool isInitted() { return initted; }

    // The model of that name (any case) with one more reference, loaded and cached when it is not yet
    // in the cache; an entry nobody holds is cached again first. Null with the reason when it cannot
    // be (no entry is left behind).
    static CDeformableModel* load(const char* name, bool flag, String& error, CStrList& dependencies);
    static CDeformableModel* load(const char* name, String& error, CStrList& dependencies)
    {
        return load(name, true, error, dependencies);
    }
    // Drops one reference. At zero the model leaves the cache and is deleted when removeNow is set;
    // otherwise it stays, unreferenced, until unused models are removed. Null is ignored.
    // One more reference; null is a fatal stop.
    static void addReference(CDeformableModelCacheEntry* model);
    static void removeReference(CDeformableModel* model, bool removeNow);
    // Deletes every model nobody holds (only while the cache is open).
    static void removeUnused(bool verbose = false);
    static CDeformableModelCacheEntry* allocFromCache(String& error);
    static void memoryUsageReport(COutStream& out, bool detailed);

    static void packageHandler__dfm(int tag, const char* name, CInStream& payload);
    static void packageHandler__dfz(int tag, const char* name, CInStream& payload);
    static void packageHandler__sdfm(int tag, const char* name, CInStream& payload);

    static CDeformableModelCacheEntry* find(const char* name) { return cacheList.find(name); }
    static int getUsedCount() { return cacheList.getUsedCount(); }
    static CDeformableModelCacheEntry* getEntry(int slot) { return cacheList.getEntry(slot); }

private:
    static CDeformableModelCacheEntry* allocForPackage(const char* name);
    static void loadChunk(const char* name, CInStream& in);
    static void dropUnheld(CDeformableModelCacheEntry* entry);

    static CCacheSlots<CDeformableModelCacheEntry, kMaxModels> cacheList;
    static inline bool initted = false;
};
