#include "render/model_instance.h"

#include <cstring>

CModelInstance::CModelInstance() : boxDirty(true), matricesDirty(true), currentFrame(0.0f), modelPtr(nullptr)
{
    modelName[0] = '\0';
}

CModelInstance::~CModelInstance()
{
    releaseAssets();
}

void CModelInstance::setModelName(const char* name)
{
    if (name == nullptr) {
        modelName[0] = '\0';
    } else {
        strncpy(modelName, name, kModelNameSize - 1);
        modelName[kModelNameSize - 1] = '\0';
    }
    releaseAssets();
}

void CModelInstance::releaseAssets()
{
    // The model cache does not exist yet; nothing holds a reference to release.
    modelPtr = nullptr;
    boxDirty = true;
    matricesDirty = true;
}
