/*
 * Keeps one shared copy of each skinned model in a fixed set of slots, found by name and counted
 * by its holders. A model comes in by two routes: load reads and caches it for a caller, while the
 * package handlers fill an entry that nobody holds yet and that load makes resident when it is
 * asked for. Both routes take their slots from the static cacheList. A model whose load fails
 * gives its slot back before the error is reported, unless something holds it. Unused models can
 * be removed only between init and kill.
 */
#include "anim/deformable_model_cache.h"

#include "foundation/archives/package.h"
#include "foundation/core/fatal.h"
#include "foundation/streams/stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "foundation/strings/string_utils.h"

#include <cstdio>
#include <cstdlib>

CCacheSlots<CDeformableModelCacheEntry, CDeformableModelCache::kMaxModels> CDeformableModelCache::cacheList;

namespace {

constexpr int kCompressedBufferSize = 0x4000;
// This is 1/1024, so a model of 1536 bytes is reported as 1.5K.
constexpr double kKilobytes = 0.0009765625;

}  // namespace

void CDeformableModelCacheEntry::addRef()
{
    CDeformableModelCache::addReference(this);
}

void CDeformableModelCacheEntry::removeRef()
{
    CDeformableModelCache::removeReference(this, true);
}

void CDeformableModelCache::addReference(CDeformableModelCacheEntry* model)
{
    if (model == nullptr) {
        GTFO("CDeformableModelCache::addReference - can't add reference to NULL dfm!");
    }
    ++model->referenceCount;
}

void CDeformableModelCache::kill()
{
    if (!initted) {
        return;
    }
    // This has to come before initted is cleared, because removeUnused does nothing once the cache
    // is closed. What is left afterwards is still held by someone.
    removeUnused(true);
    const int left = cacheList.getUsedCount();
    if (left > 0) {
        for (int i = 0; i < left; ++i) {
            const CDeformableModelCacheEntry* const entry = cacheList.getEntry(i);
            gOutStreamDebug.printf("Model '%s' has %d references\n", entry->getName(), entry->getReferenceCount());
        }
        GTFO("%d model(s) left in the dfm cache.  See debug output for more info.", left);
    }
    initted = false;
}

CDeformableModel* CDeformableModelCache::load(const char* name, bool flag, String& error, CStrList& dependencies)
{
    CDeformableModelCacheEntry* entry = cacheList.find(name);
    if (entry != nullptr) {
        // An entry nobody holds (one that came from a package, or was let go without removal) is made
        // resident again first.
        if (entry->referenceCount == 0 && !entry->cache(flag, error, dependencies)) {
            // The count is 0 here, so the entry is removed directly; removeReference would take it
            // to -1 and leave it listed.
            entry->freeMemory();
            cacheList.remove(entry);
            return nullptr;
        }
        ++entry->referenceCount;
        return entry;
    }
    entry = allocFromCache(error);
    if (entry == nullptr) {
        return nullptr;
    }
    // Counting the caller before the load lets the failure path use removeReference, which brings
    // 1 down to 0 and frees the slot.
    entry->referenceCount = 1;
    if (!entry->load(name, error) || !entry->cache(flag, error, dependencies)) {
        entry->freeMemory();
        removeReference(entry, true);
        return nullptr;
    }
    return entry;
}

void CDeformableModelCache::removeReference(CDeformableModel* model, bool removeNow)
{
    if (model == nullptr) {
        return;
    }
    // Only listed models are counted; one made outside the cache is left to its owner.
    for (int i = 0; i < cacheList.getUsedCount(); ++i) {
        CDeformableModelCacheEntry* const entry = cacheList.getEntry(i);
        // The match is by address and the count is changed through the entry, so a model that is
        // not listed is not read or written.
        if (entry == model) {
            // The count drops whatever removeNow says, because the decrement is the first half of
            // the test.
            if (--entry->referenceCount == 0 && removeNow) {
                cacheList.remove(entry);
            }
            return;
        }
    }
}

void CDeformableModelCache::removeUnused(bool /*verbose*/)
{
    if (initted) {
        cacheList.removeUnused();
    }
}

CDeformableModelCacheEntry* CDeformableModelCache::allocFromCache(String& error)
{
    CDeformableModelCacheEntry* const entry = cacheList.allocate();
    if (entry == nullptr) {
        error.printf("Deformable Model cache full. The cache can store a maximum of %d files.", kMaxModels);
    }
    return entry;
}

void CDeformableModelCache::memoryUsageReport(COutStream& out, bool detailed)
{
    CDeformableModelCacheEntry* listed[kMaxModels];
    // The array has a slot for each model the cache can hold, so the list fits even when all are
    // referenced.
    const int count = cacheList.listReferencedByName(listed);
    if (detailed) {
        out.printf("%-45s%10s\n", "model", "bytes");
        out.printf("%-45s%10s\n", "-----------", "-----");
    }
    double total = 0.0;
    for (int i = 0; i < count; ++i) {
        const double size = listed[i]->getMemoryUsage(-1, false) * kKilobytes;
        total += size;
        if (detailed) {
            out.printf("%-45s%10.1fK\n", listed[i]->getName(), size);
        }
    }
    if (detailed) {
        out.printf("--------------\n");
        char label[64];
        snprintf(label, sizeof label, "TOTAL for %d models", count);
        out.printf("%-45s%10.1fK\n\n", label, total);
    } else {
        out.printf("%d skeletal models: %.1fK\n", count, total);
    }
}

CDeformableModelCacheEntry* CDeformableModelCache::allocForPackage(const char* name)
{
    CDeformableModelCacheEntry* const entry = cacheList.allocate();
    if (entry == nullptr) {
        GTFO("Can't load %s because deformable model manager is full.  (Size is %d)", name, kMaxModels);
    }
    return entry;
}

// Header and data of a "_dfm" or "_dfz" entry: a new model, or the rest of one that came header first.
void CDeformableModelCache::loadChunk(const char* name, CInStream& in)
{
    CDeformableModelCacheEntry* entry = cacheList.find(name);
    // A model already listed here came as a header alone. Its header is read again, since this
    // entry carries both parts.
    const bool completing = entry != nullptr;
    if (entry == nullptr) {
        entry = allocForPackage(name);
    }
    DynamicString error;
    if (!entry->loadHeader(in, name, error)) {
        dropUnheld(entry);
        GTFO("Error loading '%s'.  %s", name, static_cast<const char*>(error));
    }
    entry->loadData(in);
    // A model new to the cache stops here with its data read; load caches it on first use. One
    // that was waiting for its data is cached now and then loses its header-only mark.
    if (!completing) {
        return;
    }
    CStrList dependencies;
    if (!entry->cache(error, dependencies)) {
        dropUnheld(entry);
        GTFO("Error caching model %s.  %s", name, static_cast<const char*>(error));
    }
    entry->setHeaderOnly(false);
}

void CDeformableModelCache::dropUnheld(CDeformableModelCacheEntry* entry)
{
    // A half-read model gives its slot back before its load stops: a stop that is unwound (a harness
    // takes it for a refusal) must not leave the cache listing it. One that something holds stays its
    // holders'.
    if (entry->referenceCount == 0) {
        entry->freeMemory();
        cacheList.remove(entry);
    }
}

void CDeformableModelCache::packageHandler__sdfm(int /*tag*/, const char* name, CInStream& payload)
{
    // The first entry of a name wins, so a later header neither replaces the model nor takes a
    // second slot.
    if (cacheList.find(name) != nullptr) {
        return;
    }
    CDeformableModelCacheEntry* const entry = allocForPackage(name);
    DynamicString error;
    if (!entry->loadHeader(payload, name, error)) {
        dropUnheld(entry);
        GTFO("Error loading '%s'.  %s", name, static_cast<const char*>(error));
    }
    entry->setHeaderOnly(true);
}

void CDeformableModelCache::packageHandler__dfm(int /*tag*/, const char* name, CInStream& payload)
{
    const CDeformableModelCacheEntry* const entry = cacheList.find(name);
    if (entry == nullptr || entry->isHeaderOnly()) {
        loadChunk(name, payload);
    }
}

void CDeformableModelCache::packageHandler__dfz(int /*tag*/, const char* name, CInStream& payload)
{
    const CDeformableModelCacheEntry* const entry = cacheList.find(name);
    // The same test as for "_dfm", made before unpacking so that a complete model costs no
    // decompression.
    if (entry != nullptr && !entry->isHeaderOnly()) {
        return;
    }
    // loadChunk is passed on to read the unpacked bytes, so both forms of the entry share one
    // loader.
    if (!loadCompressedChunk("_dfz", name, payload, kCompressedBufferSize, loadChunk)) {
        GTFO("Error loading '%s'.  The compressed header is cut short.", name);
    }
}
