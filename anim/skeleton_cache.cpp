/*
 * Holds loaded skeletons in a fixed number of slots and counts the holders of each. A load by name
 * adds a reference to a listed skeleton, or claims a slot and reads the file into it; the package
 * handlers fill slots ahead of time with a count of zero, so the first load by name finds the data
 * ready. When the last reference is dropped the slot is emptied. The name look-ups for animations
 * and the binding of newly arrived animation files walk the same slots. Closing the cache first
 * deletes the unheld skeletons and stops the program if one remains.
 */
#include "anim/skeleton_cache.h"

#include "anim/skeletal_animation.h"
#include "foundation/archives/package.h"
#include "foundation/core/fatal.h"
#include "foundation/streams/stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"

#include <cstdio>
#include <cstdlib>

CCacheSlots<CSkeletonCacheEntry, CSkeletonCache::kMaxSkeletons> CSkeletonCache::cacheList;

namespace {

constexpr int kCompressedBufferSize = 0x4000;
// This is 1/1024, so a skeleton of 2048 bytes is reported as 2.0K.
constexpr double kKilobytes = 0.0009765625;

// Counts the object and its records; the file figures that getStats also delivers are left out of
// the report.
int skeletonBytes(const CSkeleton& skeleton)
{
    CSkeleton::SStats stats;
    skeleton.getStats(stats);
    return stats.objectBytes + stats.recordBytes;
}

}  // namespace

void CSkeletonCacheEntry::addRef()
{
    CSkeletonCache::addReference(this);
}

void CSkeletonCacheEntry::removeRef()
{
    CSkeletonCache::removeReference(this);
}

void CSkeletonCache::addReference(CSkeletonCacheEntry* skeleton)
{
    if (skeleton == nullptr) {
        GTFO("SkeletonCache::addReference - can't add reference to NULL skeleton!");
    }
    ++skeleton->referenceCount;
}

void CSkeletonCache::kill()
{
    if (!initted) {
        return;
    }
    // Package skeletons that were never loaded by name have no holder and go here, so whatever is
    // still listed afterwards is really held.
    removeUnused(true);
    const int left = cacheList.getUsedCount();
    if (left > 0) {
        for (int i = 0; i < left; ++i) {
            const CSkeletonCacheEntry* const entry = cacheList.getEntry(i);
            gOutStreamDebug.printf("Skeleton '%s' has %d references\n", entry->getName(), entry->getReferenceCount());
        }
        GTFO("%d skeleton(s) left in the cache.  See debug output for more info.", left);
    }
    // Cleared last, because removeUnused does nothing once the cache is closed.
    initted = false;
}

CSkeleton* CSkeletonCache::load(const char* name, String& error, CStrList& /*dependencies*/)
{
    CSkeletonCacheEntry* entry = cacheList.find(name);
    if (entry != nullptr) {
        ++entry->referenceCount;
        return entry;
    }
    entry = allocFromCache(error);
    if (entry == nullptr) {
        return nullptr;
    }
    // Counted before the file is read, so that a failed load can go through removeReference, which
    // takes the count from 1 to 0 and frees the slot.
    entry->referenceCount = 1;
    if (!entry->load(name, error)) {
        removeReference(entry);
        return nullptr;
    }
    return entry;
}

void CSkeletonCache::removeReference(CSkeleton* skeleton)
{
    if (skeleton == nullptr) {
        return;
    }
    // Only listed skeletons are counted; one made outside the cache is left to its owner.
    for (int i = 0; i < cacheList.getUsedCount(); ++i) {
        CSkeletonCacheEntry* const entry = cacheList.getEntry(i);
        if (entry == skeleton) {
            if (--entry->referenceCount == 0) {
                cacheList.remove(entry);
            }
            // The slots may have changed with the removal, so the walk must not go on.
            return;
        }
    }
}

void CSkeletonCache::removeUnused(bool /*verbose*/)
{
    if (initted) {
        cacheList.removeUnused();
    }
}

CSkeletonCacheEntry* CSkeletonCache::allocFromCache(String& error)
{
    CSkeletonCacheEntry* const entry = cacheList.allocate();
    if (entry == nullptr) {
        error.printf("Skeleton cache full. The cache can store a maximum of %d files.", kMaxSkeletons);
    }
    return entry;
}

void CSkeletonCache::memoryUsageReport(COutStream& out, bool detailed)
{
    // One place for each slot, enough even when every skeleton is held.
    CSkeletonCacheEntry* listed[kMaxSkeletons];
    const int count = cacheList.listReferencedByName(listed);
    if (detailed) {
        out.printf("%-45s%10s\n", "skeleton", "bytes");
        out.printf("%-45s%10s\n", "-----------", "-----");
    }
    double total = 0.0;
    for (int i = 0; i < count; ++i) {
        const double size = skeletonBytes(*listed[i]) * kKilobytes;
        total += size;
        if (detailed) {
            out.printf("%-45s%10.1fK\n", listed[i]->getName(), size);
        }
    }
    if (detailed) {
        out.printf("--------------\n");
        char label[64];
        snprintf(label, sizeof label, "TOTAL for %d skeletons", count);
        out.printf("%-45s%10.1fK\n\n", label, total);
    } else {
        out.printf("%d skeletons: %.1fK\n", count, total);
    }
}

CSkeletalAnimation* CSkeletonCache::getSkeletalAnimation(const char* name)
{
    for (int i = 0; i < cacheList.getUsedCount(); ++i) {
        CSkeletonCacheEntry* const entry = cacheList.getEntry(i);
        const int index = entry->findAnimationByName(name);
        // Index 0 is a valid animation; only -1 means not found.
        if (index >= 0) {
            return &entry->getAnimation(index);
        }
    }
    return nullptr;
}

void CSkeletonCache::checkCacheAnimation(CSkeletalAnimationFile* file)
{
    for (int i = 0; i < cacheList.getUsedCount(); ++i) {
        cacheList.getEntry(i)->checkCacheAnimation(file);
    }
}

// No reference is added: the entry keeps the count of zero from its constructor until load finds
// it by name, and removeUnused may delete it before that.
void CSkeletonCache::loadChunk(const char* name, CInStream& in)
{
    CSkeletonCacheEntry* const entry = cacheList.allocate();
    if (entry == nullptr) {
        GTFO("packageHandler__skl - Out of memory");
    }
    DynamicString error;
    if (!entry->loadStreamBinary(in, name, error)) {
        // The half-read skeleton gives its slot back first: a stop that is unwound (a harness takes it
        // for a refusal) must not leave the cache listing it.
        cacheList.remove(entry);
        GTFO("Skeleton '%s' in package is corrupt.  %s", name, static_cast<const char*>(error));
    }
}

void CSkeletonCache::packageHandler__skl(int /*tag*/, const char* name, CInStream& payload)
{
    // A name already in the cache keeps its skeleton, so pointers held by others stay valid, and
    // the payload is left unread.
    if (cacheList.find(name) == nullptr) {
        loadChunk(name, payload);
    }
}

void CSkeletonCache::packageHandler__skz(int /*tag*/, const char* name, CInStream& payload)
{
    if (cacheList.find(name) != nullptr) {
        return;
    }
    // loadChunk is handed over to read the unpacked data, so plain and compressed entries share
    // one path. Bad skeleton contents stop there with their own message.
    if (!loadCompressedChunk("_skz", name, payload, kCompressedBufferSize, loadChunk)) {
        GTFO("Skeleton '%s' in package is corrupt.  The compressed header is cut short.", name);
    }
}
