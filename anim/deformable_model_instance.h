// One posed, drawable use of a skinned model. Only the naming side exists so far.
#pragma once

#include "sdk/types.h"

class CDeformableModelInstance {
public:
    static constexpr int kModelNameSize = 80;

    CDeformableModelInstance();
    virtual ~CDeformableModelInstance();

    // Adds the text converter of "CDFMInstance" (its model name) to the text converter registry.
    static void registerTextConverter();

    // Copies the name (at most 79 characters), lets go of the skinned model and pose data of the
    // previous name, and flags the instance for reloading.
    void setModelName(const char* name);
    const char* getModelName() const { return modelName; }
    bool needsReload() const { return reloadPending; }

private:
    CDeformableModelInstance(const CDeformableModelInstance&) = delete;
    CDeformableModelInstance& operator=(const CDeformableModelInstance&) = delete;

    char modelName[kModelNameSize];
    bool reloadPending;
    bool matricesDirty;
};

// Skinned-model instances are called CDFMInstance in property tables.
typedef CDeformableModelInstance CDFMInstance;
