// One posed, drawable use of a skinned model. Only the naming side exists so far.
#pragma once

#include "foundation/math/xform.h"
#include "sdk/types.h"

class CSkeleton;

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

    // The skeleton of the posed model, or null.
    CSkeleton* getSkeletonPtr() const { return skeleton; }
    // The bone's current frame in the model's body coordinates; the index is one of the skeleton's.
    const CXForm& getOneMatrix(int bone) const { return boneMatrices[bone]; }
    // Uses a skeleton and its current bone frames; both are the caller's and outlive the pose.
    void setPose(CSkeleton* poseSkeleton, const CXForm* matrices);
    // The tag's frame in body coordinates; false while the skinned model has no tags loaded.
    bool getTagToBodyMatrix(const char* tag, CXForm* out) const;

private:
    CDeformableModelInstance(const CDeformableModelInstance&) = delete;
    CDeformableModelInstance& operator=(const CDeformableModelInstance&) = delete;

    char modelName[kModelNameSize];
    bool reloadPending;
    bool matricesDirty;
    CSkeleton* skeleton;
    const CXForm* boneMatrices;
};

// Skinned-model instances are called CDFMInstance in property tables.
typedef CDeformableModelInstance CDFMInstance;
