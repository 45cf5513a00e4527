#include "anim/deformable_model_instance.h"

#include <cstring>

CDeformableModelInstance::CDeformableModelInstance() : reloadPending(false), matricesDirty(true)
{
    modelName[0] = '\0';
}

CDeformableModelInstance::~CDeformableModelInstance()
{
}

void CDeformableModelInstance::setModelName(const char* name)
{
    if (name == nullptr) {
        modelName[0] = '\0';
    } else {
        strncpy(modelName, name, kModelNameSize - 1);
        modelName[kModelNameSize - 1] = '\0';
    }
    matricesDirty = true;
    reloadPending = true;
}
