// The named, reference-counted cache of animation files (at most 1400), loaded by name from
// "animations" or from package entries ("_ani" plain, "_anz" compressed). Every file that enters it is
// offered to the cached skeletons, whose waiting animations bind it.
#pragma once

#include "anim/skeletal_animation_file.h"
#include "foundation/containers/cache_slots.h"

class CInStream;
class COutStream;
class CStrList;
class String;

// Every operation is static: there is one animation-file cache.
class CSkeletalAnimationFileCache {
public:
    static constexpr int kMaxAnimationFiles = 1400;

    static void init() { initted = true; }
    // Frees the unused files; one still held is a fatal stop.
    static void kill();
    static bool isInitted() { return initted; }

    // The file of that name (any case) with one more reference, loaded when not cached; null with the
    // reason when the cache is full or the file cannot be loaded (no entry is left behind).
    static CSkeletalAnimationFile* load(const char* name, String& error, CStrList& dependencies);
    static void addReference(CSkeletalAnimationFile* file);
    // Drops a reference; the last one deletes the file. Null is ignored.
    static void removeReference(CSkeletalAnimationFile* file);
    static void removeUnused(bool verbose = false);
    static CSkeletalAnimationFile* allocFromCache(String& error);
    static void memoryUsageReport(COutStream& out, bool detailed);

    static void packageHandler__ani(int tag, const char* name, CInStream& payload);
    static void packageHandler__anz(int tag, const char* name, CInStream& payload);

    static CSkeletalAnimationFile* find(const char* name) { return cacheList.find(name); }
    static int getUsedCount() { return cacheList.getUsedCount(); }
    static CSkeletalAnimationFile* getEntry(int slot) { return cacheList.getEntry(slot); }

private:
    static void loadChunk(const char* name, CInStream& in);

    static CCacheSlots<CSkeletalAnimationFile, kMaxAnimationFiles> cacheList;
    static inline bool initted = false;
};
