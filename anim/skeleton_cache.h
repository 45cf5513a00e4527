// The named, reference-counted cache of skeletons (at most 48), loaded by name from "skeletal" or from
// package entries ("_skl" plain, "_skz" compressed). Names are stored with the extension ".skl".
#pragma once

#include "anim/skeleton.h"
#include "foundation/containers/cache_slots.h"

class CInStream;
class COutStream;
class CSkeletalAnimation;
class CStrList;
class String;

// A skeleton as the cache holds it: with its slot and the count of its holders.
class CSkeletonCacheEntry : public CSkeleton {
public:
    CSkeletonCacheEntry() : cacheIndex(-1), referenceCount(0) {}

    void addRef() override;
    void removeRef() override;
    int getReferenceCount() const { return referenceCount; }
    int getCacheIndex() const { return cacheIndex; }

private:
    friend class CSkeletonCache;
    friend class CCacheSlots<CSkeletonCacheEntry, 48>;

    s32 cacheIndex;
    s32 referenceCount;
};

// Every operation is static: there is one skeleton cache.
class CSkeletonCache {
public:
    static constexpr int kMaxSkeletons = 48;

    static void init() { initted = true; }
    // Frees the unused skeletons; one still held is a fatal stop.
    static void kill();
    static bool isInitted() { return initted; }

    // The skeleton of that name (any case) with one more reference, loaded when not cached; null with
    // the reason when the cache is full or the file cannot be loaded (no entry is left behind).
    static CSkeleton* load(const char* name, String& error, CStrList& dependencies);
    // Drops a reference; the last one deletes the skeleton. Null is ignored.
    // One more reference; null is a fatal stop.
    static void addReference(CSkeletonCacheEntry* skeleton);
    static void removeReference(CSkeleton* skeleton);
    // Deletes every skeleton nobody holds (only while the cache is open).
    static void removeUnused(bool verbose = false);
    static CSkeletonCacheEntry* allocFromCache(String& error);
    static void memoryUsageReport(COutStream& out, bool detailed);

    // The first animation of that name (any case) in slot order; null when no skeleton has one.
    static CSkeletalAnimation* getSkeletalAnimation(const char* name);
    // Lets every cached skeleton bind a newly cached animation file.
    static void checkCacheAnimation(CSkeletalAnimationFile* file);

    static void packageHandler__skl(int tag, const char* name, CInStream& payload);
    static void packageHandler__skz(int tag, const char* name, CInStream& payload);

    static CSkeletonCacheEntry* find(const char* name) { return cacheList.find(name); }
    static int getUsedCount() { return cacheList.getUsedCount(); }
    static CSkeletonCacheEntry* getEntry(int slot) { return cacheList.getEntry(slot); }

private:
    static void loadChunk(const char* name, CInStream& in);

    static CCacheSlots<CSkeletonCacheEntry, kMaxSkeletons> cacheList;
    static inline bool initted = false;
};
