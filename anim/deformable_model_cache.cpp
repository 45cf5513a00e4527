#include "anim/deformable_model_cache.h"

#include "foundation/files/file_stream.h"
#include "foundation/files/path_utils.h"
#include "foundation/strings/engine_string.h"

#include <cstring>

const char* const kDeformableModelDirectory = "skeletal";

CCacheSlots<CDeformableModel, CDeformableModelCache::kMaxModels> CDeformableModelCache::cacheList;

CDeformableModel::CDeformableModel() : cacheIndex(-1), referenceCount(0)
{
    name[0] = '\0';
}

bool CDeformableModel::load(const char* modelName, String& error)
{
    strncpy(name, modelName, kMaxNameLength);
    name[kMaxNameLength] = '\0';
    char path[kMaxPathLength];
    if (strlen(modelName) >= sizeof path) {
        error.printf("Can't open file '%s'", modelName);
        return false;
    }
    strcpy(path, modelName);
    changeExtension(path, ".bfm");
    CInStreamFile file;
    if (file.open(kDeformableModelDirectory, path, kFileModeBinary) == 0) {
        error.printf("Can't open file '%s'", path);
        return false;
    }
    file.close();
    return true;
}

bool CDeformableModel::cache(bool /*flag*/, String& /*error*/, CStrList& /*dependencies*/)
{
    return true;
}

CDeformableModel* CDeformableModelCache::load(const char* name, bool flag, String& error, CStrList& dependencies)
{
    CDeformableModel* model = cacheList.find(name);
    if (model != nullptr) {
        // An entry nobody holds (one that came from a package) is made resident first.
        if (model->referenceCount == 0 && !model->cache(flag, error, dependencies)) {
            cacheList.remove(model);
            return nullptr;
        }
        ++model->referenceCount;
        return model;
    }
    model = allocFromCache(error);
    if (model == nullptr) {
        return nullptr;
    }
    model->referenceCount = 1;
    if (!model->load(name, error) || !model->cache(flag, error, dependencies)) {
        removeReference(model, true);
        return nullptr;
    }
    return model;
}

void CDeformableModelCache::removeReference(CDeformableModel* model, bool removeNow)
{
    if (model != nullptr && --model->referenceCount == 0 && removeNow) {
        cacheList.remove(model);
    }
}

CDeformableModel* CDeformableModelCache::allocFromCache(String& error)
{
    CDeformableModel* const model = cacheList.allocate();
    if (model == nullptr) {
        error.printf("Deformable Model cache full. The cache can store a maximum of %d files.", kMaxModels);
    }
    return model;
}
