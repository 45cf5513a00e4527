/*
 * Shares animation files by name and counts the users of each. load() looks in cacheList first,
 * and on a miss takes a slot, reads the file and offers it to CSkeletonCache. The package handlers
 * fill the same list from package entries through loadChunk(), which takes no reference for
 * anyone. A file leaves when removeReference() counts it down to zero, or in removeUnused() and
 * kill(). A full cache is an error text from load() but a fatal stop for a package entry.
 */
#include "anim/animation_file_cache.h"

#include "anim/skeleton_cache.h"
#include "foundation/archives/package.h"
#include "foundation/core/fatal.h"
#include "foundation/streams/stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"

#include <cstdio>
#include <cstdlib>

CCacheSlots<CSkeletalAnimationFile, CSkeletalAnimationFileCache::kMaxAnimationFiles>
    CSkeletalAnimationFileCache::cacheList;

namespace {

constexpr int kCompressedBufferSize = 0x4000;
// 1/1024, so 2048 bytes are reported as 2.00K.
constexpr double kKilobytes = 0.0009765625;

}  // namespace

// Unused files go first, so that what is still listed has a holder; those names are printed before
// the fatal stop. initted is cleared last because removeUnused() does nothing without it.
void CSkeletalAnimationFileCache::kill()
{
    if (!initted) {
        return;
    }
    removeUnused(true);
    const int left = cacheList.getUsedCount();
    if (left > 0) {
        for (int i = 0; i < left; ++i) {
            const CSkeletalAnimationFile* const file = cacheList.getEntry(i);
            gOutStreamDebug.printf("Animation '%s' has %d references\n", file->getName(), file->getReferenceCount());
        }
        GTFO("%d animation(s) left in the animation file cache.  See debug output for more info.", left);
    }
    initted = false;
}

CSkeletalAnimationFile* CSkeletalAnimationFileCache::load(const char* name, String& error, CStrList& /*dependencies*/)
{
    CSkeletalAnimationFile* file = cacheList.find(name);
    if (file != nullptr) {
        ++file->referenceCount;
        return file;
    }
    file = allocFromCache(error);
    if (file == nullptr) {
        return nullptr;
    }
    // The reference is counted before reading, so a failed read can go through removeReference():
    // 1 drops to 0 and the slot is given back.
    file->referenceCount = 1;
    if (!file->loadBinary(name, error)) {
        removeReference(file);
        return nullptr;
    }
    CSkeletonCache::checkCacheAnimation(file);
    return file;
}

// Unlike in removeReference(), null is a fatal stop here.
void CSkeletalAnimationFileCache::addReference(CSkeletalAnimationFile* file)
{
    if (file == nullptr) {
        GTFO("CSkeletalAnimationFileCache::addReference - can't add reference to NULL animation!");
    }
    ++file->referenceCount;
}

void CSkeletalAnimationFileCache::removeReference(CSkeletalAnimationFile* file)
{
    if (file == nullptr) {
        return;
    }
    --file->referenceCount;
    // The slot must lie in the used range and hold this very file; cacheIndex alone does not prove
    // that it is listed.
    const int slot = file->cacheIndex;
    // A file made outside the cache is counted but never listed.
    if (file->referenceCount == 0 && slot >= 0 && slot < cacheList.getUsedCount() && cacheList.getEntry(slot) == file) {
        cacheList.remove(file);
    }
}

void CSkeletalAnimationFileCache::removeUnused(bool /*verbose*/)
{
    if (initted) {
        cacheList.removeUnused();
    }
}

// Sets no reference count; that is left to the caller, as in load().
CSkeletalAnimationFile* CSkeletalAnimationFileCache::allocFromCache(String& error)
{
    CSkeletalAnimationFile* const file = cacheList.allocate();
    if (file == nullptr) {
        error.printf("Animation file cache full. The cache can store a maximum of %d files.\n", kMaxAnimationFiles);
    }
    return file;
}

void CSkeletalAnimationFileCache::memoryUsageReport(COutStream& out, bool detailed)
{
    // One static list serves every call, so two reports must not overlap.
    static CSkeletalAnimationFile* listed[kMaxAnimationFiles];
    const int count = cacheList.listReferencedByName(listed);
    if (detailed) {
        out.printf("%-45s%11s%11s%11s\n", "Animation", "overhead", "data", "total");
        out.printf("%-45s%11s%11s%11s\n", "---------", "--------", "----", "-----");
    }
    double overhead = 0.0;
    double data = 0.0;
    for (int i = 0; i < count; ++i) {
        SSkeletalAnimationFileStats stats;
        listed[i]->getStats(stats);
        const double fileOverhead = stats.overhead * kKilobytes;
        const double fileData = stats.keyDataBytes * kKilobytes;
        overhead += fileOverhead;
        data += fileData;
        if (detailed) {
            // Ten characters and the K fill the 11 columns of the headings.
            out.printf("%-45s%10.2fK%10.2fK%10.2fK\n", listed[i]->getName(), fileOverhead, fileData,
                       fileOverhead + fileData);
        }
    }
    if (detailed) {
        out.printf("--------------\n");
        char label[64];
        snprintf(label, sizeof label, "TOTAL for %d animations", count);
        out.printf("%-45s%10.1fK%10.1fK%10.1fK\n\n", label, overhead, data, overhead + data);
    } else {
        out.printf("%d animations: %.1fK\n", count, overhead + data);
    }
}

void CSkeletalAnimationFileCache::loadChunk(const char* name, CInStream& in)
{
    CSkeletalAnimationFile* const file = cacheList.allocate();
    if (file == nullptr) {
        GTFO("Can't load %s because animation file cache is full.  (Size is %d)", name, kMaxAnimationFiles);
    }
    DynamicString error;
    if (!file->loadStreamBinary(in, error)) {
        // The half-read file gives its slot back first: a stop that is unwound (a harness takes it for
        // a refusal) must not leave the cache listing it.
        cacheList.remove(file);
        GTFO("**ERROR** Failed to load animation %s from package.  %s", name, static_cast<const char*>(error));
    }
    // loadStreamBinary() was given no name, so the file is named here, before the skeletons are
    // offered it.
    file->setName(name);
    CSkeletonCache::checkCacheAnimation(file);
}

// A name already cached keeps its file, and the payload is left unread.
void CSkeletalAnimationFileCache::packageHandler__ani(int /*tag*/, const char* name, CInStream& payload)
{
    if (cacheList.find(name) == nullptr) {
        loadChunk(name, payload);
    }
}

// Decompresses the entry and passes the plain stream to loadChunk(), the path that _ani entries
// take.
void CSkeletalAnimationFileCache::packageHandler__anz(int /*tag*/, const char* name, CInStream& payload)
{
    if (cacheList.find(name) != nullptr) {
        return;
    }
    // Animation chunks decode without a codec hint.
    if (!loadCompressedChunk(nullptr, name, payload, kCompressedBufferSize, loadChunk)) {
        GTFO("**ERROR** Failed to load animation %s from package.  The compressed header is cut short.", name);
    }
}
