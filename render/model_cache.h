// The named, reference-counted cache that owns the rigid models: at most 256, loaded by name from the
// model folder or from package chunks ("_smf" whole, "_smz" compressed, "ssmf" the header alone with
// the render data in a later chunk of the same name).
#pragma once

#include "foundation/containers/cache_slots.h"
#include "render/model.h"
#include "sdk/types.h"

class CInStream;
class COutStream;
class CStrList;
class String;

// Every operation is static: there is one model cache.
class CModelCache {
public:
    static constexpr int kMaxModels = 256;

    static void init() { initted = true; }
    // Frees the unused models; a model still referenced stops the program.
    static void kill();
    static bool isInitted() { return initted; }

    // The model of that name (any case) with one more reference, loaded and its palette cached when it
    // is not listed yet; null with the reason when it cannot be loaded. A failed load leaves no entry.
    static CModel* load(const char* name, String& error, CStrList& dependencies);
    static void addReference(CModel* model) { ++model->referenceCount; }
    // Drops one reference; the last one removes the model from the cache and deletes it. Null is
    // ignored, and so is a model that the cache does not hold.
    static void removeReference(CModel* model);
    // Frees every model without references (only while the cache is open).
    static void removeUnused(bool verbose = false);
    // The next free entry with no references, after one removeUnused when the cache is full; null
    // with the reason when it is still full.
    static CModel* allocFromCache(String& error);
    static void memoryUsageReport(COutStream& out, bool detailed);
    // The report's order: by name, ignoring case, with a null entry after any model.
    static bool sortModelByName(const CModel* left, const CModel* right);

    static void packageHandler__smf(int tag, const char* chunkName, CInStream& payload);
    static void packageHandler__smz(int tag, const char* chunkName, CInStream& payload);
    static void packageHandler__ssmf(int tag, const char* chunkName, CInStream& payload);

    // The listed model of that name (any case), without a new reference; null when none.
    static CModel* find(const char* name) { return cacheList.find(name); }
    static int getUsedCount() { return cacheList.getUsedCount(); }

private:
    // Reads a whole model from a chunk into a listed header-only model or a new entry.
    static void loadChunk(const char* chunkName, CInStream& in);
    static CModel* allocForPackage(const char* chunkName);

    static CCacheSlots<CModel, kMaxModels> cacheList;
    static inline bool initted = false;
};
