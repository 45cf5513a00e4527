// One owner's use of a cached model, named by the model. Only the naming side exists so far.
#pragma once

#include "sdk/types.h"

class CModel;
class CXForm;

class CModelInstance {
public:
    static constexpr int kModelNameSize = 64;

    CModelInstance();
    ~CModelInstance();

    // Adds the text converter of "CModelInstance" (its model name) to the text converter registry.
    static void registerTextConverter();

    // Copies the name (at most 63 characters) and lets go of the model loaded for the previous one;
    // the instance must be cached again before use.
    void setModelName(const char* name);
    const char* getModelName() const { return modelName; }
    CModel* getModelPtr() const { return modelPtr; }
    // Uses the cached model; the caller keeps it alive while the instance names it.
    void setModelPtr(CModel* model) { modelPtr = model; }
    // The tag's frame in the model's body coordinates at the instance's current time; false without a
    // model or without the tag.
    bool getTagToBodyMatrix(const char* tag, CXForm* out) const;
    void releaseAssets();

private:
    CModelInstance(const CModelInstance&) = delete;
    CModelInstance& operator=(const CModelInstance&) = delete;

    bool boxDirty;
    bool matricesDirty;
    float currentFrame;
    char modelName[kModelNameSize];
    CModel* modelPtr;
};
