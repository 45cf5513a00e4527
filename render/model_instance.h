// One owner's use of a cached model: it names the model, holds one reference once cached, keeps which
// parts are switched on and the position in the model's animation, and draws the model or adds it to
// the display list with the part transforms and box of that position, both worked out lazily.
#pragma once

#include "foundation/math/bounding_box.h"
#include "render/model.h"
#include "sdk/types.h"

class CDisplayList;
class CDisplayListNode;
class CStrList;
class String;
class CXForm;
struct SRenderContext;

class CModelInstance {
public:
    static constexpr int kModelNameSize = 64;

    CModelInstance();
    ~CModelInstance();

    // Adds the text converter of "CModelInstance" (its model name) to the text converter registry.
    static void registerTextConverter();

    // Copies the name and lets go of the model; the instance must be cached again before use. A name
    // of more than 63 characters is kept cut short and fails to cache.
    void setModelName(const char* name);
    const char* getModelName() const { return modelName; }
    // Loads the named model and caches its palette; false with the reason. The instance then holds
    // exactly one reference.
    bool cache(String& error, CStrList& dependencies, bool unused = false);
    void releaseAssets();
    // Takes a reference on the model, lets go of the old one and makes the per-part storage.
    void setModelPtr(CModel* model);
    CModel* getModelPtr() const { return modelPtr; }
    bool allocMemory();

    // Moves along the animation (0 the first key frame, 1 the last); only models of several frames.
    void setToPercent(float fraction);
    float getCurrentPercent() const;
    float getCurrentFrame() const { return currentFrame; }
    void cacheAllMatrices();
    const CBoundingBox3D& getBoundingBox();

    void render(const SRenderContext& context, const SModelRenderOptions& options);
    void render();

    // The part's frame in the model's body coordinates at the current position; false for index -1.
    bool getTagToBodyMatrix(int partIndex, CXForm* out) const;
    // The same for the tag part of that name (any case); false without such a tag.
    bool getTagToBodyMatrix(const char* tag, CXForm* out) const;
    // Switches every part whose name matches the pattern (any case); the number that matched.
    int enablePartsByNamePattern(const char* pattern, bool on);
    // The mesh part of that name (any case), or -1.
    int findPartByName(const char* name) const;
    void setPartStatus(int partIndex, bool on);
    bool getPartStatus(int partIndex) const;
    int getMemoryUsage() const;
    void setMipDemand(float /*demand*/) {}
    void prepareRender(bool /*unused*/) {}

    SModelDisplayListData* setupDisplayListData(CDisplayList& list, const SModelRenderOptions& options);
    CDisplayListNode* addToDisplayList(CDisplayList& list, const SModelRenderOptions& options);
    // Adds the node without the culling test; the caller gives the flags.
    CDisplayListNode* addToDisplayListNoTrivialReject(CDisplayList& list, s32 flags, const SModelRenderOptions& options);
    s32 getDisplayListFlags() const;

private:
    CModelInstance(const CModelInstance&) = delete;
    CModelInstance& operator=(const CModelInstance&) = delete;

    // The model, or a fatal stop naming the instance's model when it was never cached.
    const CModel& model() const;
    void freeMemory();
    void checkPartIndex(int partIndex) const;

    bool* partStatus;
    bool boxDirty;
    CBoundingBox3D box;
    bool matricesDirty;
    float currentFrame;
    CXForm* partMatrices;
    char modelName[kModelNameSize];
    CModel* modelPtr;
};
