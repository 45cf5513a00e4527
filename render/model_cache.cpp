/*
 * Keeps the shared rigid models in one static slot list and fills it from two sides. load finds or
 * reads a model by name and hands out a counted reference, while the package handlers list models
 * with no reference, which stay until removeUnused or the release of a last reference. A header
 * chunk may list a model first; loadChunk later completes the same entry with its render data. Bad
 * package data stops the program, whereas load reports its failure to the caller. init must come
 * before removeUnused can free anything, also when a full cache needs room.
 */
#include "render/model_cache.h"

#include "foundation/archives/package.h"
#include "foundation/core/fatal.h"
#include "foundation/streams/stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "foundation/strings/string_utils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

CCacheSlots<CModel, CModelCache::kMaxModels> CModelCache::cacheList;

namespace {

constexpr int kSmzPipeBufferSize = 16384;

}  // namespace

void CModelCache::kill()
{
    // This has to run before initted is cleared, as removeUnused does nothing on a closed cache.
    // On an open cache, what is left afterwards is still referenced.
    removeUnused();
    const int left = cacheList.getUsedCount();
    if (left > 0) {
        for (int i = 0; i < left; ++i) {
            const CModel* const model = cacheList.getEntry(i);
            gOutStreamDebug.printf("Model '%s' has %d references\n", model->getName(), model->getReferenceCount());
        }
        GTFO("%d model left in the smf cache.  See debug output for more info.", left);
    }
    initted = false;
}

CModel* CModelCache::load(const char* name, String& error, CStrList& dependencies)
{
    CModel* model = cacheList.find(name);
    if (model != nullptr) {
        ++model->referenceCount;
        return model;
    }
    model = allocFromCache(error);
    if (model == nullptr) {
        return nullptr;
    }
    // The reference is taken before loading so that a failure can go through removeReference: the
    // count goes 0, 1, 0 and the entry is removed. On success the same reference belongs to the
    // caller.
    ++model->referenceCount;
    if (!model->load(name, error, dependencies) || !model->cachePalette(error, dependencies)) {
        removeReference(model);
        return nullptr;
    }
    return model;
}

void CModelCache::removeReference(CModel* model)
{
    if (model == nullptr) {
        return;
    }
    --model->referenceCount;
    // A slot number alone does not prove membership, so the entry at that slot must be this very
    // model. With 3 entries in use, slot 3 fails the range test before getEntry is called.
    const int slot = model->cacheIndex;
    // Models made outside the cache are counted but never listed.
    if (model->referenceCount == 0 && slot >= 0 && slot < cacheList.getUsedCount() &&
        cacheList.getEntry(slot) == model) {
        cacheList.remove(model);
    }
}

void CModelCache::removeUnused(bool /*verbose*/)
{
    if (initted) {
        cacheList.removeUnused();
    }
}

// The new entry has no reference yet, so a later removeUnused, even one made by another allocation
// in a full cache, can delete it. A caller that keeps the model must count a reference first.
CModel* CModelCache::allocFromCache(String& error)
{
    if (cacheList.getUsedCount() >= kMaxModels) {
        removeUnused();
    }
    CModel* const model = cacheList.allocate();
    if (model == nullptr) {
        error.printf("Model cache full. The cache can store a maximum of %d files.", kMaxModels);
    }
    return model;
}

bool CModelCache::sortModelByName(const CModel* left, const CModel* right)
{
    // Two nulls give false both ways and so count as equal, which keeps the order consistent for a
    // sort.
    if (left == nullptr || right == nullptr) {
        return left != nullptr && right == nullptr;
    }
    return __kvo_stricmp(left->getName(), right->getName()) < 0;
}

void CModelCache::memoryUsageReport(COutStream& out, bool detailed)
{
    CModel* listed[kMaxModels];
    const int count = cacheList.listReferencedByName(listed, sortModelByName);
    int total = 0;
    if (detailed) {
        out.printf("%-45s%10s%8s%8s\n", "model", "bytes", "parts", "frames");
        out.printf("%-45s%10s%8s%8s\n", "-----------", "-----", "-----", "------");
    }
    for (int i = 0; i < count; ++i) {
        const int bytes = listed[i]->getMemoryUsage(0, false);
        total += bytes;
        if (detailed) {
            out.printf("%-45s%10d%8d%8d\n", listed[i]->getName(), bytes, listed[i]->getTotalPartCount(),
                       listed[i]->getFrameCount());
        }
    }
    if (detailed) {
        out.printf("--------------\n");
        // The count goes into the label first so that the whole text is padded to 45 columns and
        // the total lines up under the bytes column.
        char label[64];
        snprintf(label, sizeof label, "TOTAL for %d models", count);
        out.printf("%-45s%10d\n", label, total);
    } else {
        out.printf("%d simple models: %.1fK\n", count, static_cast<double>(total) / 1024.0);
    }
}

CModel* CModelCache::allocForPackage(const char* chunkName)
{
    // The cache finds a model by its whole name, and a package entry's name may run past what a model
    // keeps: such a chunk is refused, not listed under a cut name.
    const size_t length = strlen(chunkName);
    // 47 characters pass and 48 stop the program, since the name field keeps one byte for the
    // terminator.
    if (length > static_cast<size_t>(CModel::kMaxNameLength)) {
        GTFO("Model '%s' in package %s is corrupt.  Name %s is %d characters long. Max is %d", chunkName,
             getLoadingPackageName(), chunkName, static_cast<int>(length), CModel::kMaxNameLength);
    }
    DynamicString error;
    CModel* const model = allocFromCache(error);
    if (model == nullptr) {
        GTFO("Can't load %s because model manager is full.  (Size is %d)", chunkName, kMaxModels);
    }
    return model;
}

void CModelCache::packageHandler__ssmf(int /*tag*/, const char* chunkName, CInStream& payload)
{
    // An entry of that name is enough, header-only or whole, since a header alone adds nothing to
    // either.
    if (cacheList.find(chunkName) != nullptr) {
        return;
    }
    CModel* const model = allocForPackage(chunkName);
    DynamicString error;
    if (!model->loadHeader(payload, error)) {
        GTFO("Model '%s' in package is corrupt.  %s", chunkName, static_cast<const char*>(error));
    }
    model->setHeaderOnly(true);
    // The later chunk with the render data finds the entry by this name.
    model->setName(chunkName);
}

// A whole entry is kept and the payload left unread; a header-only entry is filled in place, so
// pointers to it stay good; otherwise a new entry is made. No reference is added in any of these
// cases.
void CModelCache::loadChunk(const char* chunkName, CInStream& in)
{
    CModel* model = cacheList.find(chunkName);
    if (model != nullptr && !model->isHeaderOnly()) {
        return;
    }
    if (model == nullptr) {
        model = allocForPackage(chunkName);
    }
    model->setHeaderOnly(false);
    DynamicString error;
    if (!model->loadHeader(in, error)) {
        GTFO("Model '%s' in package is corrupt.  %s", chunkName, static_cast<const char*>(error));
    }
    // The render data follows the header in the stream, so these two reads must stay in this
    // order.
    model->loadRenderData(in);
    CStrList dependencies;
    if (!model->cachePalette(error, dependencies)) {
        GTFO("Error caching model %s.  %s", chunkName, static_cast<const char*>(error));
    }
    model->setName(chunkName);
}

void CModelCache::packageHandler__smf(int /*tag*/, const char* chunkName, CInStream& payload)
{
    loadChunk(chunkName, payload);
}

void CModelCache::packageHandler__smz(int /*tag*/, const char* chunkName, CInStream& payload)
{
    const CModel* const model = cacheList.find(chunkName);
    // loadChunk makes the same test, but leaving here also spares the unpacking.
    if (model != nullptr && !model->isHeaderOnly()) {
        return;
    }
    if (!loadCompressedChunk("_smz", chunkName, payload, kSmzPipeBufferSize, loadChunk)) {
        GTFO("Model '%s' in package is corrupt.  The compressed header is cut short.", chunkName);
    }
}
