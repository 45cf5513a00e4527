/*
 * Ties one use of a shared model to its own state: a counted reference, an on/off switch per part,
 * the animation frame, and the part transforms and box worked out from these. setModelName only
 * stores a name and lets go of the old model; cache or setModelPtr then binds one and sizes the
 * arrays. Changes of frame or switches just set dirty flags, and the drawing and box calls
 * recompute what is stale. Whatever goes through model() stops the program while no model is
 * bound.
 */
#include "render/model_instance.h"

#include "foundation/core/fatal.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"
#include "foundation/text/rw_base.h"
#include "foundation/text/text_converter_registry.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/model_cache.h"
#include "render/render_context.h"
#include "render/render_packet.h"

#include <cstring>
#include <new>

CModelInstance::CModelInstance()
    : partStatus(nullptr), boxDirty(true), matricesDirty(true), currentFrame(0.0f), partMatrices(nullptr),
      modelPtr(nullptr)
{
    modelName[0] = '\0';
    box.setEmpty();
}

CModelInstance::~CModelInstance()
{
    freeMemory();
    releaseAssets();
}

void CModelInstance::registerTextConverter()
{
    CTextConverterRegistry::addTyped<CModelInstance, CRWBase::writeText_CModelInstance,
                                     CRWBase::readText_CModelInstance>("CModelInstance");
}

bool CRWBase::writeText_CModelInstance(COutStream& out, const CModelInstance* value, String& error)
{
    return writeText_cstring(out, value->getModelName(), error);
}

// Only the name is read; the model itself is loaded by a later cache call. Part switches and the
// frame are not in the text.
bool CRWBase::readText_CModelInstance(CInStream& in, CModelInstance* value, String& error)
{
    char line[kLineBufferSize];
    if (!readValueLine(in, line, error)) {
        return false;
    }
    value->setModelName(line);
    return true;
}

void CModelInstance::setModelName(const char* name)
{
    if (name == nullptr) {
        modelName[0] = '\0';
    } else {
        // strncpy writes no terminator when the name fills the field, so the last byte is set by
        // hand; a longer name is cut.
        strncpy(modelName, name, kModelNameSize - 1);
        modelName[kModelNameSize - 1] = '\0';
    }
    // The held model may not match the new name, so the instance is unbound until the next cache
    // or setModelPtr.
    releaseAssets();
}

const CModel& CModelInstance::model() const
{
    if (modelPtr == nullptr) {
        GTFO("Tried to do something with model %s, but modelPtr not set.  (CModelInstance::cache not called.)",
             modelName);
    }
    return *modelPtr;
}

bool CModelInstance::cache(String& error, CStrList& dependencies, bool /*unused*/)
{
    if (modelName[0] == '\0') {
        error = "No model name specified";
        return false;
    }
    CModel* const loaded = CModelCache::load(modelName, error, dependencies);
    if (loaded == nullptr) {
        return false;
    }
    // For a newly loaded model the count is 1 after load, 2 after setModelPtr and 1 again once
    // load's own reference is dropped. Dropping it before setModelPtr would delete the model.
    setModelPtr(loaded);
    CModelCache::removeReference(loaded);
    // load does not check the palette of a model that is already listed, so it is done here. On
    // failure the instance stays bound to the model.
    return loaded->cachePalette(error, dependencies);
}

// Drops only the reference; the part arrays stay until setModelPtr or the destructor frees them.
void CModelInstance::releaseAssets()
{
    CModel* const old = modelPtr;
    modelPtr = nullptr;
    CModelCache::removeReference(old);
    boxDirty = true;
    matricesDirty = true;
}

void CModelInstance::setModelPtr(CModel* newModel)
{
    // The new reference is counted before the old one is dropped, so setting the model already
    // held does not take its count to 0 and delete it.
    if (newModel != nullptr) {
        CModelCache::addReference(newModel);
    }
    CModel* const old = modelPtr;
    modelPtr = newModel;
    CModelCache::removeReference(old);
    if (modelPtr != nullptr) {
        allocMemory();
    } else {
        freeMemory();
    }
    matricesDirty = true;
}

void CModelInstance::freeMemory()
{
    delete[] partStatus;
    partStatus = nullptr;
    delete[] partMatrices;
    partMatrices = nullptr;
}

// Switches every part on, even when the same model is set again. partMatrices is made only for
// more than one key frame, and the other methods take a null there as nothing to animate. A model
// without parts gets neither array and still returns true.
bool CModelInstance::allocMemory()
{
    freeMemory();
    const int total = model().getTotalPartCount();
    if (total > 0) {
        partStatus = new (std::nothrow) bool[static_cast<size_t>(total)];
        if (partStatus == nullptr) {
            return false;
        }
        if (model().getFrameCount() > 1) {
            partMatrices = new (std::nothrow) CXForm[static_cast<size_t>(total)];
            if (partMatrices == nullptr) {
                return false;
            }
        }
        for (int i = 0; i < total; ++i) {
            partStatus[i] = true;
        }
    }
    boxDirty = true;
    matricesDirty = true;
    return true;
}

void CModelInstance::setToPercent(float fraction)
{
    const int frames = model().getFrameCount();
    if (frames <= 1 || partMatrices == nullptr) {
        return;
    }
    const float last = static_cast<float>(frames - 1);
    float frame = fraction * last;
    // Written so that NaN fails the first test.
    if (!(frame >= 0.0f)) {
        frame = 0.0f;
    } else if (frame >= last) {
        frame = last;
    }
    currentFrame = frame;
    boxDirty = true;
    matricesDirty = true;
}

// The inverse of setToPercent: frame 2.5 of 11 gives 0.25. A single frame would divide by zero, so
// it answers 0.
float CModelInstance::getCurrentPercent() const
{
    const int frames = model().getFrameCount();
    return frames <= 1 ? 0.0f : currentFrame / static_cast<float>(frames - 1);
}

// Works out the whole list at most once per change of frame or model, however many calls ask for
// it.
void CModelInstance::cacheAllMatrices()
{
    if (partMatrices != nullptr && matricesDirty) {
        model().getPartToWorldMatrixList(currentFrame, partMatrices);
        matricesDirty = false;
    }
}

const CBoundingBox3D& CModelInstance::getBoundingBox()
{
    if (boxDirty) {
        // The box is built from the transforms, so they must be fresh first. The returned
        // reference is to the instance's own box, which a later call may rewrite.
        cacheAllMatrices();
        model().calcBoundingBox(&box, partMatrices, partStatus);
        boxDirty = false;
    }
    return box;
}

void CModelInstance::render(const SRenderContext& context, const SModelRenderOptions& options)
{
    cacheAllMatrices();
    model().render(partStatus, partMatrices, context, options);
}

void CModelInstance::render()
{
    cacheAllMatrices();
    model().render(partStatus, partMatrices);
}

// Being const, it cannot refresh the cached transforms: while they are stale it works out just the
// asked part and leaves the flag set. -1 is findTag's answer for an unknown tag and returns false
// with out untouched.
bool CModelInstance::getTagToBodyMatrix(int partIndex, CXForm* out) const
{
    if (partIndex == -1) {
        return false;
    }
    const CModel& m = model();
    if (partMatrices != nullptr && matricesDirty) {
        *out = m.getPartToWorldMatrix(partIndex, currentFrame);
        return true;
    }
    // A single key frame does not yet mean identity, because tags also make a model animated. With
    // 2 mesh parts, 1 tag and 1 frame, index 2 goes past this return and is read from the model at
    // frame 0.
    if (partMatrices == nullptr && (partIndex < 0 || !m.isAnimated())) {
        *out = xformIdentity;
        return true;
    }
    // The cache and the key frames are read at the index, so it must be one of the model's parts.
    if (partIndex < 0 || partIndex >= m.getTotalPartCount()) {
        GTFO("CModel::getPartToWorldMatrix - invalid partIndex %d", partIndex);
    }
    *out = partMatrices != nullptr ? partMatrices[partIndex] : m.getPartToWorldMatrix(partIndex, 0.0f);
    return true;
}

bool CModelInstance::getTagToBodyMatrix(const char* tag, CXForm* out) const
{
    return getTagToBodyMatrix(model().findTag(tag), out);
}

// Covers collision parts and tags as well as mesh parts. The result counts the matches, including
// parts already in that state.
int CModelInstance::enablePartsByNamePattern(const char* pattern, bool on)
{
    const CModel& m = model();
    int matched = 0;
    for (int i = 0; i < m.getTotalPartCount(); ++i) {
        if (!simplePatternMatch(pattern, m.getPartName(i), false)) {
            continue;
        }
        if (partStatus == nullptr) {
            GTFO("Part status list for model %s not yet allocated.", modelName);
        }
        partStatus[i] = on;
        boxDirty = true;
        ++matched;
    }
    return matched;
}

// Mesh part names come first in the model's list, so the loop index is the part index. Collision
// parts and tags are not searched, and the first of equal names wins.
int CModelInstance::findPartByName(const char* name) const
{
    const CModel& m = model();
    for (int i = 0; i < m.getMeshPartCount(); ++i) {
        if (__kvo_stricmp(m.getPartName(i), name) == 0) {
            return i;
        }
    }
    return -1;
}

// Tests the upper end only; the callers deal with negative indices themselves.
void CModelInstance::checkPartIndex(int partIndex) const
{
    const CModel& m = model();
    if (partIndex >= m.getTotalPartCount()) {
        GTFO("Invalid part index %d.\nModel %s only has %d parts.", partIndex, modelName, m.getMeshPartCount());
    }
}

void CModelInstance::setPartStatus(int partIndex, bool on)
{
    // Called just for its check that a model is bound.
    model();
    if (partStatus == nullptr) {
        GTFO("Part status list for model %s not yet allocated.", modelName);
    }
    // findPartByName's -1 can be passed straight in and changes nothing.
    if (partIndex < 0) {
        return;
    }
    checkPartIndex(partIndex);
    partStatus[partIndex] = on;
    // The box covers only switched-on parts, while the transforms are kept for parts that are off
    // too, so matricesDirty is not set.
    boxDirty = true;
}

bool CModelInstance::getPartStatus(int partIndex) const
{
    // Unlike setPartStatus, which ignores a negative index, this has no status to return for one.
    if (partIndex < 0) {
        GTFO("Invalid part index %d.\nModel %s only has %d parts.", partIndex, modelName, model().getMeshPartCount());
    }
    checkPartIndex(partIndex);
    if (partStatus == nullptr) {
        GTFO("Part status list for model %s not yet allocated.", modelName);
    }
    return partStatus[partIndex];
}

int CModelInstance::getMemoryUsage() const
{
    const CModel& m = model();
    const int total = m.getTotalPartCount();
    // One byte per switch and 64 per transform: 10 parts with several key frames add 10 + 640 =
    // 650 bytes to the object. The shared model is not counted.
    return static_cast<int>(sizeof(*this)) + total + (m.getFrameCount() > 1 ? total * 64 : 0);
}

SModelDisplayListData* CModelInstance::setupDisplayListData(CDisplayList& list, const SModelRenderOptions& options)
{
    cacheAllMatrices();
    return model().setupDisplayListData(list, partStatus, partMatrices, options);
}

CDisplayListNode* CModelInstance::addToDisplayList(CDisplayList& list, const SModelRenderOptions& options)
{
    // Null here means that statics are switched off, so callers must not take it as an error.
    if (!g_DrawStatics) {
        return nullptr;
    }
    cacheAllMatrices();
    const CBoundingBox3D& bounds = getBoundingBox();
    return model().addToDisplayList(list, partStatus, partMatrices, bounds, options);
}

// Adds the node itself, with the caller's flags, instead of going through the model's
// addToDisplayList. The record comes first because the node carries it to displayListCallback;
// without a record no node is added.
CDisplayListNode* CModelInstance::addToDisplayListNoTrivialReject(CDisplayList& list, s32 flags,
                                                                  const SModelRenderOptions& options)
{
    if (!g_DrawStatics) {
        return nullptr;
    }
    SModelDisplayListData* const data = setupDisplayListData(list, options);
    if (data == nullptr) {
        return nullptr;
    }
    return list.addNodeNoTrivialReject(getBoundingBox(), SModelDisplayListData::displayListCallback, flags, 0, data);
}

// Taken from the model's own palette; a replacement in SModelRenderOptions::materialPal is not
// looked at.
s32 CModelInstance::getDisplayListFlags() const
{
    const CModel& m = model();
    return CDisplayList::getFlagsForMaterials(m.getMaterialCount(), m.getMaterialPal());
}
