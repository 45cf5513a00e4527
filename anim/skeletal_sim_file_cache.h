// The raw texts of the bone-chain (".jug") and soft-body (".sbs") definitions,
// at most 64 by name: from package entries ("_sbs"/"_jug" plain, "_sbz"/"_jgz"
// compressed) or read from "skeletal" on a miss. Readers parse a memory stream
// over the cached text.
#pragma once

#include "sdk/types.h"

class CInStream;
class CInStreamMemory;
class String;

class CSkeletalSimFileCache {
public:
    static constexpr int kMaxEntries = 64;
    static constexpr int kNameSize = 64;
    static constexpr int kHeaderVersion = 1;
    static constexpr int kCompressedBufferSize = 0x4000;
    static constexpr const char* kBoneSimDirectory = "skeletal";

    struct SEntry {
        u8* data;
        s32 size;
        char name[kNameSize];
    };

    // Opens stream over the text of that name (any case), reading it from
    // "skeletal" when not cached. The cache keeps the text: the stream must not
    // outlive a reset. False with the reason otherwise.
    static bool cache(const char* name, CInStreamMemory& stream, String& err);
    static void reset();
    static void addPackageLoadHandlers();

    static void packageHandler__sbs(int tag, const char* name, CInStream& stream);
    static void packageHandler__jug(int tag, const char* name, CInStream& stream);
    static void packageHandler__sbz(int tag, const char* name, CInStream& stream);
    static void packageHandler__jgz(int tag, const char* name, CInStream& stream);

    static int getUsedCount() { return cacheUsedCount; }
    static const SEntry& getEntry(int index) { return cacheList[index]; }

private:
    static SEntry* find(const char* name);
    static void loadChunk(const char* name, CInStream& in);

    static SEntry cacheList[kMaxEntries];
    static int cacheUsedCount;
};
