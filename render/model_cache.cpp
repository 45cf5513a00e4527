#include "render/model_cache.h"

#include "foundation/strings/engine_string.h"

CCacheSlots<CModel, CModelCache::kMaxModels> CModelCache::cacheList;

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
    ++model->referenceCount;
    if (!model->load(name, error, dependencies)) {
        removeReference(model);
        return nullptr;
    }
    return model;
}

void CModelCache::removeReference(CModel* model)
{
    if (model != nullptr && --model->referenceCount == 0) {
        cacheList.remove(model);
    }
}

CModel* CModelCache::allocFromCache(String& error)
{
    CModel* const model = cacheList.allocate();
    if (model == nullptr) {
        error.printf("Model cache full. The cache can store a maximum of %d files.", kMaxModels);
    }
    return model;
}
