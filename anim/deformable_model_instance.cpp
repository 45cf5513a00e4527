/*
 * Poses one skinned model: it blends animation channels into a bone pose, turns that pose into
 * matrices on demand and answers queries about tags, bounds and bones. setModelPtr has to run
 * first, since it takes the skeleton, creates channel 0 and allocates the pose. From then on
 * advance moves the frames and tweens of the channels, and poseToAnimation rebuilds the pose from
 * rest by letting the poser apply the active channels in priority order. Pose changes mark
 * matrices stale through invalidateMatrices, and getOneMatrix or cacheAllMatrices compute them
 * again when needed.
 */
#include "anim/deformable_model_instance.h"

#include "anim/deformable_model.h"
#include "anim/deformable_model_cache.h"
#include "anim/skeletal_animation.h"
#include "anim/skeletal_animation_file.h"
#include "foundation/core/fatal.h"
#include "foundation/math/math_utils.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"
#include "foundation/strings/str_list.h"
#include "foundation/text/rw_base.h"
#include "foundation/text/text_converter_registry.h"
#include "render/material.h"

#include <cmath>
#include <cstring>
#include <strings.h>

// Snapshots of interrupted tweens come from this one pool, shared by all instances. When it is
// full, a channel without a snapshot samples its previous animation instead.
StaticHeap<SBones, 10> gTweenPoseHeap;
// Raised while generatePrevTweenPose samples a channel. getModelChannelPose then hands back a look
// channel's incoming pose without adding the look.
bool CDeformableModelInstance::generatingPrevTweenPose = false;

namespace {

// A looping animation of one frame uses no time in a pass, so without this limit the loop in
// advanceChannel would not end. Time left after the last pass is dropped.
constexpr int kMaxAdvancePasses = 10;

// One pose of MAX_BONES bones on the scratch stack for the length of a scope.
class CScratchPose {
public:
    // No SPoseBone constructor runs on this memory, so the user has to fill the bones it means to
    // read. The object is not to be copied, or the same bytes would be popped twice.
    CScratchPose() : bones(static_cast<SPoseBone*>(pushScratchMemory(kSize))) {}
    ~CScratchPose() { popScratchMemory(kSize); }
    operator SPoseBone*() { return bones; }

private:
    // Sized for MAX_BONES and not for the instance; allocMemory refuses a skeleton with more
    // bones, so a whole pose fits.
    static constexpr int kSize = static_cast<int>(sizeof(SPoseBone) * MAX_BONES);
    SPoseBone* bones;
};

const CBoneSet& setOrAll(const CBoneSet* set, const CSkeleton& skeleton)
{
    return set != nullptr ? *set : skeleton.getAllBonesSet();
}

// boneCount matters only when all bones are copied. A partial set goes run by run with both ends
// included: runs 3 to 5 and 9 to 9 write bones 3, 4, 5 and 9 and leave the rest of dst alone.
void copyBones(SPoseBone* dst, const SPoseBone* src, const CBoneSet& set, int boneCount)
{
    if (set.isAllBones()) {
        memcpy(static_cast<void*>(dst), src, sizeof(SPoseBone) * boneCount);
        return;
    }
    for (int b = 0; b < set.getBlockCount(); ++b) {
        for (int i = set.getFirst(b); i <= set.getLast(b); ++i) {
            dst[i] = src[i];
        }
    }
}

}  // namespace

// ---- Channels

CBlendChannel::CBlendChannel()
    : priority(0), nextEvent(0), animation(0), frame(0), mirror(false), diffBaseAnimation(-1), diffBaseFrame(0),
      weight(1.0f), flags(0), timeScale(1.0f), endAction(-1), tweenWeight(0), tweenRate(1.0f), tweenPose(nullptr),
      type(kChannelNormal), queuedCount(0)
{
    name[0] = '\0';
    // The prev fields are absent from the list above and get their starting values here.
    clearPrevious();
}

CBlendChannel::~CBlendChannel()
{
    returnTweenPose();
}

// The pointer is cleared together with the heap slot, so a repeated call or the destructor does
// not give the same snapshot back twice.
void CBlendChannel::returnTweenPose()
{
    if (tweenPose != nullptr) {
        gTweenPoseHeap.remove(tweenPose);
        tweenPose = nullptr;
    }
}

// Ends a tween by zeroing its weight and marks the previous animation as absent with -1. It does
// not touch tweenPose, so code that ends a tween calls returnTweenPose first; otherwise the heap
// slot would stay taken.
void CBlendChannel::clearPrevious()
{
    prevFrame = -1.0f;
    prevAnimation = -1;
    prevMirror = false;
    prevDiffBaseAnimation = -1;
    prevDiffBaseFrame = 0;
    prevWeight = 1.0f;
    prevFlags = 0;
    prevTimeScale = 1.0f;
    prevEndAction = -1;
    tweenWeight = 0;
}

// The result is the share of the previous pose, which falls from 1 to 0 as the new animation takes
// over. Easing sends it through a squared sine: 0.5 stays 0.5, while 0.25 becomes about 0.146.
// Values next to 0 or 1 snap to them, so callers can skip one side of the blend.
float CBlendChannel::easedTweenWeight() const
{
    float w = tweenWeight;
    if ((flags & kAnimFlagEaseTween) != 0) {
        const float s = sinf(static_cast<float>(M_PI) * 0.5f * w);
        w = s * s;
    }
    if (w < 0.001f) {
        return 0;
    }
    return w > 0.999f ? 1.0f : w;
}

// ---- The default poser

IDeformableModelPoser& CDeformableModelInstance::defaultPoser()
{
    // One object serves the instances that use the default, so it must not hold state that belongs
    // to one of them.
    static IDeformableModelPoser poser;
    return poser;
}

// The instance's getPoseFrame calls in here, so this goes to the model itself; calling the
// instance's method would recurse without end.
void IDeformableModelPoser::getModelPoseFrame(CDeformableModelInstance* instance, const SGetPoseInfo& info)
{
    instance->getModelPtr()->getPoseFrame(info);
}

// An inactive channel gives weight 0 and leaves channelPose unfilled, which is allowed because
// applyDifference and tweenToPose ignore so small a weight. A difference channel is added to the
// current pose, while the other types pull the pose toward their own.
void IDeformableModelPoser::applyChannelToModel(CDeformableModelInstance* instance, int slot)
{
    CScratchPose channelPose;
    const float w = getModelChannelPose(instance, channelPose, slot);
    const CBlendChannel& channel = instance->getChannel(slot);
    if (channel.type == kChannelDifference) {
        instance->applyDifference(channelPose, w, &channel.boneSet);
    } else {
        instance->tweenToPose(channelPose, w, &channel.boneSet);
    }
}

// Fills out with the channel's pose, or with a difference for a difference channel, and returns
// the weight to apply it with. The current animation counts for weight * (1 - w) and the previous
// one for prevWeight * w. With weight 1, prevWeight 0.5 and w 0.25 that is 0.75 + 0.125 = 0.875.
float IDeformableModelPoser::getModelChannelPose(CDeformableModelInstance* instance, SPoseBone* out, int slot)
{
    CBlendChannel& channel = instance->getChannel(slot);
    if (!channel.isActive()) {
        return 0;
    }
    const float w = channel.easedTweenWeight();
    if (channel.type == kChannelHeadLook || channel.type == kChannelEyeLook) {
        const bool head = channel.type == kChannelHeadLook;
        // A look is a turn added to the pose built so far, so it starts from a copy of that pose
        // and not from an animation frame.
        instance->getPose(out);
        if (CDeformableModelInstance::generatingPrevTweenPose) {
            return 1.0f;
        }
        // The previous look works on the pose as it came in, before this channel's own look.
        CScratchPose incoming;
        instance->getPose(incoming);
        float W = 0;
        if (channel.animation > 0 && w < 1.0f) {
            if (head) {
                instance->applyHeadLookAt(out, channel.variables);
            } else {
                instance->applyEyeLookAt(out, channel.variables);
            }
            W = channel.weight * (1.0f - w);
        }
        if (w > 0.001f) {
            if (channel.tweenPose != nullptr) {
                if (W > 0.001f) {
                    instance->tweenPoses(out, channel.tweenPose->bones, w, &channel.boneSet);
                } else {
                    copyBones(out, channel.tweenPose->bones, channel.boneSet, instance->getBoneCount());
                }
                W += channel.prevWeight * w;
            } else if (channel.prevAnimation > 0) {
                // With no snapshot the old look is worked out again from the variables saved when
                // the animation changed.
                if (head) {
                    instance->applyHeadLookAt(incoming, channel.prevVariables);
                } else {
                    instance->applyEyeLookAt(incoming, channel.prevVariables);
                }
                if (W > 0.001f) {
                    instance->tweenPoses(out, incoming, w, &channel.boneSet);
                } else {
                    copyBones(out, incoming, channel.boneSet, instance->getBoneCount());
                }
                W += channel.prevWeight * w;
            }
        }
        return W;
    }
    const bool difference = channel.type == kChannelDifference;
    float W = 0;
    if (channel.animation > 0) {
        if (difference) {
            // A base of -1 compares the animation with itself, so the difference is its movement
            // away from diffBaseFrame.
            const int base = channel.diffBaseAnimation == -1 ? channel.animation : channel.diffBaseAnimation;
            instance->computeFrameDifference(out, base, channel.diffBaseFrame, channel.animation, channel.frame,
                                             &channel.boneSet, channel.mirror, channel.mirror, &channel.variables);
        } else {
            SGetPoseInfo request{channel.animation, channel.frame, channel.mirror, &channel.boneSet, out, slot,
                                 &channel.variables};
            getModelPoseFrame(instance, request);
        }
        W = channel.weight * (1.0f - w);
    }
    if (w > 0.001f) {
        const int boneCount = instance->getBoneCount();
        // A snapshot is preferred to sampling the previous animation again, because it also holds
        // whatever an earlier, unfinished tween had mixed in.
        if (channel.tweenPose != nullptr) {
            if (W > 0.001f) {
                instance->tweenPoses(out, channel.tweenPose->bones, w, &channel.boneSet);
            } else {
                copyBones(out, channel.tweenPose->bones, channel.boneSet, boneCount);
            }
            W += channel.prevWeight * w;
        } else if (channel.prevAnimation > 0) {
            if (difference) {
                const int base = channel.prevDiffBaseAnimation == -1 ? channel.prevAnimation
                                                                     : channel.prevDiffBaseAnimation;
                CScratchPose previous;
                instance->computeFrameDifference(previous, base, channel.prevDiffBaseFrame, channel.prevAnimation,
                                                 channel.prevFrame, &channel.boneSet, channel.prevMirror,
                                                 channel.prevMirror, &channel.prevVariables);
                // Without a current part, out may never have been written, so the previous result
                // is copied over it and not blended into it.
                if (W > 0.001f) {
                    ::tweenPoses(out, previous, w, channel.boneSet);
                } else {
                    copyBones(out, previous, channel.boneSet, boneCount);
                }
            } else {
                // The request points at out, so tweenPoseToFrame blends the old frame into what is
                // there, and getPoseFrame overwrites it when the current animation gave nothing.
                SGetPoseInfo request{channel.prevAnimation, channel.prevFrame, channel.prevMirror, &channel.boneSet,
                                     out, slot, &channel.prevVariables};
                if (W > 0.001f) {
                    instance->tweenPoseToFrame(request, w);
                } else {
                    instance->getPoseFrame(request);
                }
            }
            W += channel.prevWeight * w;
        }
    }
    return W;
}

// ---- The instance

CDeformableModelInstance::CDeformableModelInstance()
    : canceledTranslation(kZeroVector), canceledRotation(1, 0, 0, 0), headLookChannel(-1), eyeLookChannel(-1),
      model(nullptr), boneCount(0), boxDirty(true), currentLod(0), paletteCount(0), palette(nullptr), modelScale(1.0f),
      pose(nullptr), matrices(nullptr), matrixState(-1), poser(&defaultPoser()), channelCount(0), skeleton(nullptr),
      lookatFlags(7)
{
    // A look variable of -1 is not bound yet; the look setters do nothing while one of theirs is
    // negative.
    for (int i = 0; i < 3; ++i) {
        headLookVars[i] = -1;
        eyeLookVars[i] = -1;
    }
    for (float& value : lookatFloats) {
        value = 0;
    }
    modelName[0] = '\0';
    modelNameTooLong = false;
    restoreName[0] = '\0';
    for (bool& shown : partShown) {
        shown = true;
    }
    // In this array 0 marks a matrix as current and 255 as stale.
    memset(matrixValid, 255, sizeof(matrixValid));
    for (s8& slot : order) {
        slot = 0;
    }
}

// The instance holds one reference on the model, one on the skeleton and one for each filled
// palette slot, and gives them back here. Snapshots are returned when the channels themselves are
// destroyed.
CDeformableModelInstance::~CDeformableModelInstance()
{
    freeMemory();
    releasePalette();
    if (model != nullptr) {
        model->removeRef();
    }
    if (skeleton != nullptr) {
        skeleton->removeRef();
    }
}

void CDeformableModelInstance::registerTextConverter()
{
    CTextConverterRegistry::addTyped<CDeformableModelInstance, CRWBase::writeText_CDeformableModelInstance,
                                     CRWBase::readText_CDeformableModelInstance>("CDFMInstance");
}

bool CRWBase::writeText_CDeformableModelInstance(COutStream& out, const CDeformableModelInstance* value,
                                                 String& error)
{
    // The text form is the model name alone; scale, channels and pose are not written.
    return writeText_cstring(out, value->getModelName(), error);
}

bool CRWBase::readText_CDeformableModelInstance(CInStream& in, CDeformableModelInstance* value, String& error)
{
    char line[kLineBufferSize];
    if (!readValueLine(in, line, error)) {
        return false;
    }
    // Setting the name lets go of the old model, so a value read from text has to be cached before
    // it can be posed.
    value->setModelName(line);
    return true;
}

// Renaming releases the model and skeleton but loads nothing: cache does that later under the new
// name. Until then a call that needs the skeleton is a fatal stop.
void CDeformableModelInstance::setModelName(const char* name)
{
    if (name == nullptr) {
        modelName[0] = '\0';
        modelNameTooLong = false;
    } else {
        // A cut name would load whichever model its first characters name: the cache refuses it.
        modelNameTooLong = strlen(name) > static_cast<size_t>(kModelNameSize - 1);
        strncpy(modelName, name, kModelNameSize - 1);
        // strncpy writes no terminator when the name fills the space it is given.
        modelName[kModelNameSize - 1] = '\0';
    }
    if (model != nullptr) {
        model->removeRef();
        model = nullptr;
    }
    if (skeleton != nullptr) {
        skeleton->removeRef();
        skeleton = nullptr;
    }
    for (bool& shown : partShown) {
        shown = true;
    }
    matrixState = -1;
    boxDirty = true;
}

bool CDeformableModelInstance::cache(String& error, CStrList& dependencies, bool /*unused*/)
{
    if (modelNameTooLong) {
        error.printf("Model name %s... is longer than %d characters", modelName, kModelNameSize - 1);
        return false;
    }
    CDeformableModel* const loaded = CDeformableModelCache::load(modelName, true, error, dependencies);
    if (loaded == nullptr) {
        return false;
    }
    setModelPtr(loaded);
    // load returns the model with a reference and setModelPtr takes another, so a freshly loaded
    // model goes from 1 to 2 and back to 1. Dropping the first before setModelPtr would reach 0
    // and take the model out of the cache.
    loaded->removeRef();
    // setModelPtr has just filled the palette, so these are the new model's materials. If one
    // fails, the result is false but the model stays set.
    for (int i = 0; i < paletteCount; ++i) {
        if (palette[i] != nullptr && !palette[i]->cache(error, dependencies)) {
            return false;
        }
    }
    return true;
}

// Clearing the pointer and the count allows repeated calls. Slots may be null, both after
// allocMemory and where the model has no material.
void CDeformableModelInstance::releasePalette()
{
    for (int i = 0; i < paletteCount; ++i) {
        if (palette[i] != nullptr) {
            CMaterialCache::removeReference(palette[i]);
        }
    }
    delete[] palette;
    palette = nullptr;
    paletteCount = 0;
}

// The steps build on each other: channels need the skeleton for their bone sets, applyLoadedState
// needs channel 0, posing needs the allocated arrays, and the box needs a finished pose. Null
// frees the pose and palette and leaves the instance empty.
void CDeformableModelInstance::setModelPtr(CDeformableModel* newModel)
{
    // Taking the new reference first matters when the same model is set again: its count goes from
    // 1 to 2 and back and does not pass through 0.
    if (newModel != nullptr) {
        newModel->addRef();
    }
    if (model != nullptr) {
        model->removeRef();
    }
    model = newModel;
    if (skeleton != nullptr) {
        skeleton->removeRef();
        skeleton = nullptr;
    }
    if (model == nullptr) {
        freeMemory();
        releasePalette();
        boneCount = 0;
        return;
    }
    skeleton = model->getSkeletonPtr();
    skeleton->addRef();
    // Renewed before addChannel, which builds the channel contexts on these variables.
    variables = CAnimationVarContext();
    for (CBlendChannel& channel : channels) {
        resetChannel(channel);
    }
    // Channels added for the earlier model do not survive this, so a caller that uses more than
    // slot 0 has to add them again.
    channelCount = 0;
    addChannel(0, -1, "Full Model", kChannelNormal);
    boneCount = skeleton->getBoneCount();
    allocMemory();
    // Resetting the channels lost the animation, so a saved name is looked up before the first
    // pose is built.
    applyLoadedState();
    poseToAnimation();
    updateBoundingBox();
    // lodBox takes the box of this first pose; later calls of updateBoundingBox change only
    // boundingBox.
    lodBox = boundingBox;
    fillPaletteFromModel();
}

void CDeformableModelInstance::fillPaletteFromModel()
{
    releasePalette();
    paletteCount = model->getMaterialCount();
    // A model without materials still gets an array of one element, so palette is not null.
    palette = new CMaterial*[paletteCount > 0 ? paletteCount : 1];
    for (int i = 0; i < paletteCount; ++i) {
        palette[i] = model->getMaterial(i);
        if (palette[i] != nullptr) {
            CMaterialCache::addReference(palette[i]);
        }
    }
}

// A scale outside 0.1 to 10 is ignored and not clamped: asking for 12 leaves a scale of 1 at 1.
// The scale held before the call is returned either way.
float CDeformableModelInstance::setModelScale(float s)
{
    const float before = modelScale;
    if (s >= 0.1f && s <= 10.0f && s != modelScale) {
        modelScale = s;
        boxDirty = true;
    }
    return before;
}

// Callers use the result without a null test, because a missing skeleton stops here. Some call
// this only for that check and then read the skeleton member directly.
CSkeleton* CDeformableModelInstance::getSkeletonPtr() const
{
    if (skeleton == nullptr) {
        GTFO("CDeformableModelInstance::getSkeletonPtr - Invalid skeleton pointer");
    }
    return skeleton;
}

// Covers the object, its pose and its matrices; the shared model and skeleton and the palette
// array are not counted.
int CDeformableModelInstance::getMemoryUsage() const
{
    return static_cast<int>(sizeof(*this) + boneCount * (sizeof(SPoseBone) + sizeof(CXForm)));
}

void CDeformableModelInstance::updateBoundingBox()
{
    if (!boxDirty || model == nullptr) {
        return;
    }
    cacheAllMatrices();
    model->calcBoundingBox(&boundingBox, matrices, partShown);
    // The bone matrices carry no model scale, so the corners are scaled after the box is computed.
    boundingBox.min = boundingBox.min * modelScale;
    boundingBox.max = boundingBox.max * modelScale;
    boxDirty = false;
}

// Copies the matrices as they stand and computes none, so cacheAllMatrices has to run first. out
// needs room for boneCount entries.
void CDeformableModelInstance::copyScaledMatrices(CXForm* out) const
{
    CXForm scale;
    scale.setupScale(modelScale);
    for (int i = 0; i < boneCount; ++i) {
        out[i] = matrices[i] * scale;
    }
}

// ---- Channels

void CDeformableModelInstance::resetChannel(CBlendChannel& channel)
{
    // Only playback goes back to its defaults; name, type, priority, bone set and variables stay.
    channel.nextEvent = 0;
    channel.animation = 0;
    channel.frame = 0;
    channel.mirror = false;
    channel.returnTweenPose();
    channel.clearPrevious();
    channel.queuedCount = 0;
    channel.weight = 1.0f;
    channel.timeScale = 1.0f;
    channel.flags = 0;
    channel.diffBaseAnimation = -1;
    channel.diffBaseFrame = 0;
    channel.endAction = -1;
}

// Returns the new slot, or -1 when no slot is left or a second head or eye look is asked for. Slot
// numbers do not change afterwards; order lists them by rising priority, so a higher priority is
// applied later, on top of the others.
int CDeformableModelInstance::addChannel(float priority, int rootBone, const char* name, EChannelType type)
{
    if (channelCount >= kMaxChannels) {
        return -1;
    }
    for (int i = 0; i < channelCount; ++i) {
        // An existing look channel is known by its name and not its type, so it has to be added as
        // "HeadLook" or "EyeLook", in any case, for this test to find it.
        if ((type == kChannelHeadLook && strcasecmp(channels[i].name, "HeadLook") == 0) ||
            (type == kChannelEyeLook && strcasecmp(channels[i].name, "EyeLook") == 0)) {
            return -1;
        }
    }
    const int slot = channelCount;
    int position = channelCount;
    for (int i = 0; i < channelCount; ++i) {
        // Equal priorities keep the order they were added in: with 0, 5 and 10 present, a new 5
        // goes to position 2, between the old 5 and the 10.
        if (channels[order[i]].priority > priority) {
            position = i;
            break;
        }
    }
    // Moving entries up from the end keeps each from being overwritten before it is copied.
    for (int i = channelCount; i > position; --i) {
        order[i] = order[i - 1];
    }
    order[position] = static_cast<s8>(slot);
    CBlendChannel& channel = channels[slot];
    resetChannel(channel);
    channel.priority = priority;
    channel.boneSet.reset(getSkeletonPtr(), rootBone);
    channel.variables = CAnimationVarContext(&variables);
    channel.prevVariables = CAnimationVarContext(&variables);
    strncpy(channel.name, name, CBlendChannel::kNameSize - 1);
    channel.name[CBlendChannel::kNameSize - 1] = '\0';
    channel.type = type;
    ++channelCount;
    return slot;
}

// The channels remain, with their weight, flags, time scale and end action; the animation, its
// tween and the queue are cleared. Without includeFirst slot 0 plays on.
void CDeformableModelInstance::clearChannels(bool includeFirst)
{
    for (int slot = includeFirst ? 0 : 1; slot < channelCount; ++slot) {
        CBlendChannel& channel = channels[slot];
        channel.nextEvent = 0;
        channel.animation = 0;
        channel.frame = 0;
        channel.mirror = false;
        channel.returnTweenPose();
        channel.clearPrevious();
        channel.queuedCount = 0;
    }
}

void CDeformableModelInstance::setAnimation(const CAnimInfo& request)
{
    // A direct request cancels the queued one, which _setAnimation by itself would leave waiting.
    channels[request.slot].queuedCount = 0;
    _setAnimation(request);
}

void CDeformableModelInstance::setAnimation(int animation, float startFrame, float tweenTime, int slot)
{
    CAnimInfo request;
    request.animation = animation;
    request.startFrame = startFrame;
    request.tweenTime = tweenTime;
    request.slot = slot;
    setAnimation(request);
}

// The scan stops at the first event not before frame, so events have to be sorted by frame. With
// events at 5 and 12, frame 5 gives 0, frame 6 gives 1 and frame 13 gives 2, the event count,
// meaning that none is left.
int CDeformableModelInstance::firstEventAtOrAfter(const CSkeletalAnimation& animation, float frame) const
{
    int index = 0;
    while (index < animation.getEventCount() && animation.getEvent(index).frame < frame) {
        ++index;
    }
    return index;
}

// Starts an animation on a slot. With a tween time above 0 the old playback state moves into the
// prev fields, from where it fades out; otherwise the change is a hard cut and the old state is
// forgotten.
void CDeformableModelInstance::_setAnimation(const CAnimInfo& request)
{
    CSkeleton* const bones = getSkeletonPtr();
    // An index naming no record (0 is no animation, so it stays allowed) leaves the channel as it was.
    if (request.animation < 0 || request.animation >= bones->getAnimationCount()) {
        return;
    }
    CBlendChannel& channel = channels[request.slot];
    const CSkeletalAnimation& A = bones->getAnimation(request.animation);
    // A start past the end is pulled back to the last frame: with 20 frames, 25 becomes 19.
    const float startFrame = fminf(request.startFrame, static_cast<float>(A.getFrameCount() - 1));
    // An end action of -1 and a negative tween time both ask for the animation's own setting, so a
    // tween time of exactly 0 is the way to force a cut.
    const int endAction = request.endAction == -1 ? A.getEndAction() : request.endAction;
    const float tweenTime = request.tweenTime < 0 ? A.getTweenInTime() : request.tweenTime;
    if (tweenTime > 0) {
        // The snapshot has to come before the copies below: it samples the channel as it still
        // plays, and it may store the blended weight in channel.weight, which then becomes
        // prevWeight.
        generatePrevTweenPose(request.slot, request.prevPoseMode);
        channel.prevAnimation = channel.animation;
        channel.prevFrame = channel.frame;
        channel.prevMirror = channel.mirror;
        channel.prevDiffBaseAnimation = channel.diffBaseAnimation;
        channel.prevDiffBaseFrame = channel.diffBaseFrame;
        channel.prevWeight = channel.weight;
        channel.prevFlags = channel.flags;
        channel.prevTimeScale = channel.timeScale;
        channel.prevEndAction = channel.endAction;
        channel.prevVariables = channel.variables;
        channel.tweenWeight = 1.0f;
        // The weight falls by this much per unit of time, so a tween of 0.25 seconds gives a rate
        // of 4.
        channel.tweenRate = 1.0f / tweenTime;
    } else {
        channel.returnTweenPose();
        channel.clearPrevious();
    }
    channel.animation = request.animation;
    channel.frame = startFrame;
    channel.diffBaseAnimation = request.diffBaseAnimation;
    channel.diffBaseFrame = request.diffBaseFrame;
    channel.weight = request.weight;
    channel.timeScale = request.timeScale;
    channel.flags = A.getFlags() & ~request.flagsToClear;
    channel.endAction = endAction;
    switch (request.mirrorMode) {
    case 1:
        channel.mirror = !channel.prevMirror;
        break;
    case 2:
        channel.mirror = true;
        break;
    case 3:
        channel.mirror = false;
        break;
    default:
        channel.mirror = channel.prevMirror;
        break;
    }
    // Events before the start frame are skipped, while one exactly on it still fires.
    channel.nextEvent = firstEventAtOrAfter(A, startFrame);
}

// Freezes the channel's blended pose as the start of the next tween. A tween broken off halfway
// shows a mix of two animations, and prevAnimation can name only one of them, so without the
// snapshot the pose would jump.
void CDeformableModelInstance::generatePrevTweenPose(int slot, EPrevTweenPoseFlag mode)
{
    CBlendChannel& channel = channels[slot];
    if (mode == kPrevTweenPoseNever || (mode == kPrevTweenPoseWhileTweening && channel.tweenWeight <= 0)) {
        return;
    }
    // A channel that already owns a snapshot writes over it, so a full heap stops only a channel
    // that has none.
    if (channel.tweenPose == nullptr && gTweenPoseHeap.isFull()) {
        return;
    }
    // Sampled into scratch memory first, because getModelChannelPose may still read the channel's
    // old snapshot while it fills its output.
    CScratchPose snapshot;
    generatingPrevTweenPose = true;
    const float w = poser->getModelChannelPose(this, snapshot, slot);
    generatingPrevTweenPose = false;
    if (w > 0) {
        if (channel.tweenPose == nullptr) {
            channel.tweenPose = gTweenPoseHeap.add();
        }
        copyBones(channel.tweenPose->bones, snapshot, channel.boneSet, boneCount);
        channel.weight = w;
    }
}

void CDeformableModelInstance::processFrames(const CSkeletalAnimation& animation, int slot, float from, float to,
                                             float weight, bool mirror, const CAnimationVarContext* context)
{
    // Only slot 0 adds to the canceled movement, so a gesture on another channel does not shift
    // the total.
    if (slot != 0) {
        return;
    }
    CVector movement(kZeroVector);
    CQuat turn(1, 0, 0, 0);
    // The result is a set of bits, 1 for movement found and 2 for a turn found; a sum that was not
    // found is left out of the totals.
    const int found = animation.sumCanceledMovement(from, to, &movement, &turn, mirror,
                                                    context != nullptr ? context : &variables, *skeleton);
    if ((found & 1) != 0) {
        canceledTranslation += movement * weight;
    }
    if ((found & 2) != 0) {
        canceledRotation *= turn;
    }
}

void CDeformableModelInstance::advance(float dt)
{
    // Called for its check alone, as advanceChannel and advanceTween use the skeleton member
    // without testing it.
    getSkeletonPtr();
    for (int n = 0; n < channelCount; ++n) {
        advanceChannel(order[n], dt);
    }
}

// used is the time the calling pass consumed, and w is the tween weight before that pass. While
// the tween fades, the previous animation goes on playing at its own rate, so the old movement
// does not freeze.
void CDeformableModelInstance::advanceTween(int slot, float used, float w)
{
    CBlendChannel& channel = channels[slot];
    if (channel.tweenWeight <= 0) {
        return;
    }
    channel.tweenWeight -= used * channel.tweenRate;
    if (channel.tweenWeight <= 0) {
        channel.returnTweenPose();
        channel.clearPrevious();
        return;
    }
    if (channel.prevAnimation < 0 || channel.prevAnimation >= skeleton->getAnimationCount()) {
        return;
    }
    const CSkeletalAnimation& P = skeleton->getAnimation(channel.prevAnimation);
    const float pfps = P.getFPS(&channel.prevVariables, *skeleton);
    // A previous rate of 0 or less counts as 0, so the frame cannot run backwards.
    const float next = channel.prevFrame + used * (pfps > 0 ? pfps : 0.0f);
    const float M = static_cast<float>(P.getFrameCount() - 1);
    const float pw = channel.prevWeight * w;
    if (next < M) {
        processFrames(P, slot, channel.prevFrame, next, pw, channel.prevMirror, &channel.prevVariables);
        channel.prevFrame = next;
        return;
    }
    processFrames(P, slot, channel.prevFrame, M, pw, channel.prevMirror, &channel.prevVariables);
    if (channel.prevEndAction == kEndActionLoop) {
        // The part of next beyond whole rounds is kept: with M at 10 and next at 23, 2.3 - 2
        // leaves 0.3, which is frame 3. An animation of one frame has M at 0 and would divide by
        // zero.
        const float wrapped = M > 0 ? (next / M - floorf(next / M)) * M : 0.0f;
        processFrames(P, slot, 0, wrapped, pw, channel.prevMirror, &channel.prevVariables);
        channel.prevFrame = wrapped;
    } else {
        // Any other end action holds the last frame; an animation that is fading out does not
        // start a follow-up.
        channel.prevFrame = M;
    }
}

// Uses up the step in passes, each of which ends at an event, at the end of the animation or with
// the time. An event, a loop or a change of animation can fall inside the step, and the time after
// it has to be played from the new state.
void CDeformableModelInstance::advanceChannel(int slot, float dt)
{
    CBlendChannel& channel = channels[slot];
    if (!(channel.animation > 0 || channel.tweenWeight > 0)) {
        return;
    }
    float t = dt * channel.timeScale;
    for (int pass = 0; pass < kMaxAdvancePasses && t > 0.00001f; ++pass) {
        // Look channels have no frames to play; only their tween moves.
        if (channel.type == kChannelHeadLook || channel.type == kChannelEyeLook) {
            channel.tweenWeight -= dt * channel.tweenRate;
            if (channel.tweenWeight < 0) {
                channel.returnTweenPose();
                channel.clearPrevious();
            }
            return;
        }
        const CSkeletalAnimation& A = skeleton->getAnimation(channel.animation);
        const float fps = A.getFPS(&channel.variables, *skeleton);
        // A rate of 0 or less cannot move the frame; the channel stays where it is, while a tween into
        // it still fades over its time.
        if (!(fps > 0)) {
            advanceTween(slot, t, channel.easedTweenWeight());
            return;
        }
        const bool frozen = (channel.flags & kAnimFlagFrozen) != 0;
        float s = t * fps;
        // Playback ends early by the length of the tween to the next animation, which then covers
        // the last frames. With 31 frames at 30 a second and a tween of 0.2 seconds, L is 30 - 6 =
        // 24.
        float L = static_cast<float>(A.getFrameCount() - 1);
        if (!frozen) {
            L -= A.getTweenToNextTime() * fps;
        }
        // A tween longer than the animation would put the end before frame 0.
        L = fmaxf(L, 0.0f);
        const float r = fmaxf(L - channel.frame, 0.0f);
        // Cutting the step at the end leaves the remaining time for the next pass. A holding
        // channel has nothing after its end, so it keeps the full step and its tween goes on
        // fading on the last frame.
        if (channel.endAction != kEndActionHold) {
            s = fminf(s, r);
        }
        // v is the time of the step before an event shortens it; u below is the time up to that
        // event.
        const float v = s / fps;
        bool atEvent = false;
        if (channel.nextEvent < A.getEventCount()) {
            const float distance = A.getEvent(channel.nextEvent).frame - channel.frame;
            if (distance <= s) {
                // An event behind the current frame counts as reached without using time.
                s = fmaxf(distance, 0.0f);
                atEvent = true;
            }
        }
        const float u = s / fps;
        // Read before advanceTween lowers the weight, so the movement of this pass is weighted as
        // the pass began.
        const float w = channel.easedTweenWeight();
        // The tween and the previous animation take the time this pass uses: a pass that stops at an
        // event uses only the time up to it, and the rest goes to the next pass.
        advanceTween(slot, atEvent && !frozen ? u : v, w);
        // A frozen channel fades its tween, but its frame stays and its events do not fire.
        if (frozen) {
            return;
        }
        const float weight = channel.weight * (1.0f - w);
        if (atEvent) {
            const SAnimationEvent& event = A.getEvent(channel.nextEvent);
            processFrames(A, slot, channel.frame, event.frame, weight, channel.mirror, &channel.variables);
            channel.frame = event.frame;
            // The index moves on before the next pass, so the same event is not found again.
            ++channel.nextEvent;
            t = u >= t ? 0.0f : t - u;
            // The handler comes last in the pass, when the frame, the event index and the time
            // left are already up to date.
            poser->animationEventHandler(event);
        } else if (r > s) {
            processFrames(A, slot, channel.frame, channel.frame + s, weight, channel.mirror, &channel.variables);
            channel.frame += s;
            t = 0;
        } else {
            processFrames(A, slot, channel.frame, L, weight, channel.mirror, &channel.variables);
            channel.frame = L;
            t = u >= t ? 0.0f : t - u;
            // A queued request goes before the end action. The count is cleared here because
            // _setAnimation does not touch the queue, and the request would start again at the
            // next end.
            if (channel.queuedCount > 0) {
                channel.queuedCount = 0;
                const CAnimInfo request = channel.queued;
                _setAnimation(request);
            } else if (channel.endAction == kEndActionHold) {
                t = 0;
            } else if (channel.endAction == kEndActionLoop) {
                // The rest of the step is played from the start: at frame 23 with L at 24, 30
                // frames a second and 0.1 seconds left, one frame uses 0.033 and the next pass
                // gets 0.067. The event index restarts as well, so events fire in each round.
                channel.frame = 0;
                channel.nextEvent = firstEventAtOrAfter(A, 0);
            } else if (channel.endAction < 0 || channel.endAction >= skeleton->getAnimationCount()) {
                // An end naming no record holds the last frame.
                t = 0;
            } else {
                CAnimInfo request;
                request.animation = channel.endAction;
                request.startFrame = A.getNextStartFrame();
                // The same time by which L was shortened, so the old animation runs through its
                // last frames while the tween fades it out.
                request.tweenTime = A.getTweenToNextTime();
                request.slot = slot;
                // The poser hears of the change while the channel still plays the old animation.
                poser->onAnimationChange(request);
                setAnimation(request);
            }
        }
    }
}

CSkeletalAnimation* CDeformableModelInstance::getCurrentAnimationPtr(int slot) const
{
    // A skeleton may hold no animations at all, not even the record that index 0 names.
    const CSkeleton* const bones = getSkeletonPtr();
    const int animation = channels[slot].animation;
    if (animation < 0 || animation >= bones->getAnimationCount()) {
        return nullptr;
    }
    return &bones->getAnimation(animation);
}

const char* CDeformableModelInstance::getCurrentAnimationName(int slot) const
{
    const CSkeletalAnimation* const animation = getCurrentAnimationPtr(slot);
    return animation != nullptr ? animation->getName() : "";
}

// Slot -1 asks slots 2, 1 and 0 in turn. Both ends belong to a range, and frames can be
// fractional: a range from 5 to 9 takes in 9 but not 9.2.
bool CDeformableModelInstance::isInRange(int range, int slot) const
{
    if (slot == -1) {
        return isInRange(range, 2) || isInRange(range, 1) || isInRange(range, 0);
    }
    const CBlendChannel& channel = channels[slot];
    const CSkeleton* const bones = getSkeletonPtr();
    if (channel.animation < 0 || channel.animation >= bones->getAnimationCount()) {
        return false;
    }
    const CSkeletalAnimation& A = bones->getAnimation(channel.animation);
    for (int i = 0; i < A.getRangeCount(); ++i) {
        const SAnimationRange& entry = A.getRange(i);
        if (entry.namedRange == range && entry.firstFrame <= channel.frame && channel.frame <= entry.lastFrame) {
            return true;
        }
    }
    return false;
}

// Turns the saved restoreName into an index of the current skeleton and finds the next event from
// the frame the channel holds. The name is used once and then emptied; a name the skeleton does
// not know gives 0, no animation.
void CDeformableModelInstance::applyLoadedState()
{
    CBlendChannel& channel = channels[0];
    channel.returnTweenPose();
    channel.clearPrevious();
    if (skeleton == nullptr) {
        return;
    }
    if (restoreName[0] != '\0') {
        const int found = skeleton->findAnimationByName(restoreName);
        channel.animation = found < 0 ? 0 : found;
        restoreName[0] = '\0';
    }
    if (channel.animation >= 0 && channel.animation < skeleton->getAnimationCount()) {
        channel.nextEvent = firstEventAtOrAfter(skeleton->getAnimation(channel.animation), channel.frame);
    }
}

// ---- Pose

void CDeformableModelInstance::allocMemory()
{
    const int count = getSkeletonPtr()->getBoneCount();
    // The scratch poses and the origins array in poseToHome have room for MAX_BONES entries, so a
    // larger skeleton would run past them.
    if (count > MAX_BONES) {
        GTFO("CDeformableModelInstance boneCount of %d exceeds MAX_BONES limit of %d", count, MAX_BONES);
    }
    freeMemory();
    boneCount = count;
    // The nothrow form returns null where plain new would throw, and the test below turns that
    // into a fatal stop.
    pose = new (std::nothrow) SPoseBone[count > 0 ? count : 1];
    matrices = new (std::nothrow) CXForm[count > 0 ? count : 1];
    if (pose == nullptr || matrices == nullptr) {
        GTFO("Out of memory");
    }
    matrixState = -1;
    boxDirty = true;
    // The palette is only sized here; fillPaletteFromModel replaces it at the end of setModelPtr.
    // Its slots have to be null until then, because releasePalette looks at each of them.
    releasePalette();
    paletteCount = model->getMaterialCount();
    palette = new CMaterial*[paletteCount > 0 ? paletteCount : 1];
    for (int i = 0; i < paletteCount; ++i) {
        palette[i] = nullptr;
    }
}

// boneCount is left as it was, so a caller that keeps the instance without a pose sets it to 0
// itself, as setModelPtr does.
void CDeformableModelInstance::freeMemory()
{
    delete[] pose;
    pose = nullptr;
    delete[] matrices;
    matrices = nullptr;
    matrixState = -1;
}

void CDeformableModelInstance::poseToAnimation()
{
    invalidateMatrices(nullptr);
    // Channels blend into what the pose already holds, so each rebuild starts from rest; otherwise
    // the last result would leak into the new one.
    poseToHome(nullptr);
    for (int n = 0; n < channelCount; ++n) {
        if (channels[order[n]].isActive()) {
            poser->applyChannelToModel(this, order[n]);
        }
    }
}

void CDeformableModelInstance::poseToHome(const CBoneSet* set)
{
    const CSkeleton& bones = *getSkeletonPtr();
    CVector origins[MAX_BONES];
    for (int i = 0; i < boneCount; ++i) {
        origins[i] = model->getRestOffset(i);
    }
    ::poseToHome(pose, setOrAll(set, bones), origins);
    invalidateMatrices(set);
}

// source is indexed by bone number, so even for a small set it has to reach the highest bone in
// that set.
void CDeformableModelInstance::setPose(const SPoseBone* source, const CBoneSet* set)
{
    copyBones(pose, source, setOrAll(set, *getSkeletonPtr()), boneCount);
    invalidateMatrices(set);
}

// Copies the whole pose, so out needs room for boneCount bones; a CScratchPose is large enough.
void CDeformableModelInstance::getPose(SPoseBone* out) const
{
    memcpy(static_cast<void*>(out), pose, sizeof(SPoseBone) * boneCount);
}

// Missing fields are filled in the caller's own request, so context and boneSet are no longer null
// after the call.
void CDeformableModelInstance::getPoseFrame(SGetPoseInfo& request)
{
    if (request.context == nullptr) {
        request.context = &variables;
    }
    if (request.boneSet == nullptr) {
        request.boneSet = &getSkeletonPtr()->getAllBonesSet();
    }
    poser->getModelPoseFrame(this, request);
}

// Moves dst toward src by w; near 0 it does nothing and near 1 it copies. Both poses belong to the
// caller, so no matrix is marked stale here; tweenToPose does that for the instance's own pose.
void CDeformableModelInstance::tweenPoses(SPoseBone* dst, const SPoseBone* src, float w, const CBoneSet* set) const
{
    const CBoneSet& bones = setOrAll(set, *getSkeletonPtr());
    if (w <= 0.001f) {
        return;
    }
    if (w > 0.999f) {
        copyBones(dst, src, bones, boneCount);
        return;
    }
    ::tweenPoses(dst, src, w, bones);
}

void CDeformableModelInstance::tweenToPose(const SPoseBone* src, float w, const CBoneSet* set)
{
    if (w > 0.001f) {
        tweenPoses(pose, src, w, set);
        invalidateMatrices(set);
    }
}

void CDeformableModelInstance::applyDifferenceToPose(SPoseBone* out, const SPoseBone* in, const SPoseBone* difference,
                                                     float w, const CBoneSet* set) const
{
    const CBoneSet& bones = setOrAll(set, *getSkeletonPtr());
    // Negative weights are let through, hence fabsf. With next to no weight the input still has to
    // reach out, unless both are the same array.
    if (fabsf(w) <= 0.001f) {
        if (out != in) {
            copyBones(out, in, bones, boneCount);
        }
        return;
    }
    ::applyDifferenceToPose(out, in, difference, w, bones);
}

void CDeformableModelInstance::applyDifference(const SPoseBone* difference, float w, const CBoneSet* set)
{
    if (fabsf(w) > 0.001f) {
        applyDifferenceToPose(pose, pose, difference, w, set);
        invalidateMatrices(set);
    }
}

void CDeformableModelInstance::computeFrameDifference(SPoseBone* out, int baseAnimation, float baseFrame,
                                                      int animation, float frame, const CBoneSet* set,
                                                      bool baseMirror, bool mirror,
                                                      const CAnimationVarContext* context)
{
    const CBoneSet& bones = setOrAll(set, *getSkeletonPtr());
    CScratchPose base;
    CScratchPose target;
    // Both frames come straight from the model and not through the poser.
    model->getPoseFrame(SGetPoseInfo{baseAnimation, baseFrame, baseMirror, &bones, base, 0, context});
    model->getPoseFrame(SGetPoseInfo{animation, frame, mirror, &bones, target, 0, context});
    computePoseDifference(out, base, target, bones);
}

// request.pose has to hold the pose to blend with and receives the result. The frame is sampled
// into scratch memory by pointing the request there for a moment; the pointer is put back so that
// the caller's request does not keep an address about to be popped.
void CDeformableModelInstance::tweenPoseToFrame(SGetPoseInfo& request, float w)
{
    if (w < 0.001f) {
        return;
    }
    if (w > 0.999f) {
        getPoseFrame(request);
        return;
    }
    SPoseBone* const out = request.pose;
    CScratchPose sample;
    request.pose = sample;
    getPoseFrame(request);
    request.pose = out;
    tweenPoses(out, sample, w, request.boneSet);
}

// ---- Bones

int CDeformableModelInstance::getBoneParent(int bone) const
{
    return getSkeletonPtr()->getBone(bone).parent;
}

// A bone's matrix has those of its ancestors multiplied in, so a change to one bone makes the
// matrices below it stale too.
void CDeformableModelInstance::invalidateSubtree(int bone)
{
    CBoneSet subtree;
    subtree.reset(getSkeletonPtr(), bone);
    invalidateMatrices(&subtree);
}

void CDeformableModelInstance::setBoneOrientInParentBoneSpace(int bone, const CQuat& q)
{
    pose[bone].rotation = q;
    invalidateSubtree(bone);
}

CQuat CDeformableModelInstance::calcBoneOrientInBodySpace(int bone) const
{
    // q1 * q2 applies q1 first: the bone's own turn, then its parents' up to the root.
    CQuat q = pose[bone].rotation;
    for (int parent = getBoneParent(bone); parent >= 0; parent = getBoneParent(parent)) {
        q = q * pose[parent].rotation;
    }
    return q;
}

void CDeformableModelInstance::setBoneOrientInBodySpace(int bone, const CQuat& q)
{
    const int parent = getBoneParent(bone);
    if (parent < 0) {
        pose[bone].rotation = q;
    } else {
        // The body turn is the bone's own turn times its parent's, so the own turn is q times the
        // inverse of the parent's. The conjugate is that inverse only for unit quaternions.
        pose[bone].rotation = q * calcBoneOrientInBodySpace(parent).conjugate();
    }
    invalidateSubtree(bone);
}

void CDeformableModelInstance::setBoneOrientInCanonicalBodySpace(int bone, const CMatrix& M)
{
    // The canonical-to-body rows are C transposed times the body rotation, so the rotation is C times M.
    const CMatrix& C = getSkeletonPtr()->getBone(bone).canonical;
    CXForm body;
    body.identity();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            body.m[i][j] = C.m[i][0] * M.m[0][j] + C.m[i][1] * M.m[1][j] + C.m[i][2] * M.m[2][j];
        }
    }
    setBoneOrientInBodySpace(bone, euler2quat_L2P(body.extractPBH_L2P()));
}

void CDeformableModelInstance::getBoneCanonicalToBodyMatrix(int bone, CXForm* out) const
{
    // Called for its side effect: it brings matrices[bone] up to date before the model reads the
    // array.
    getOneMatrix(bone);
    *out = model->canonicalToBody(bone, matrices);
}

CVector CDeformableModelInstance::getBoneOrgInBodySpace(int bone) const
{
    return getOneMatrix(bone).getTranslation();
}

void CDeformableModelInstance::setBoneOrgInBodySpace(int bone, const CVector& p)
{
    const int parent = getBoneParent(bone);
    if (parent < 0) {
        pose[bone].origin = p;
    } else {
        // A bone's origin is stored in its parent's space, so the body position goes back through
        // the parent's matrix.
        pose[bone].origin = p * inverse(getOneMatrix(parent));
    }
    invalidateSubtree(bone);
}

// ---- Matrices

const CXForm& CDeformableModelInstance::computeOneMatrix(int bone, CXForm& local) const
{
    // The parent's matrix comes from the cache when its flag is 0 and is computed first otherwise,
    // so the recursion ends at the nearest current ancestor or at a root.
    const int parent = skeleton->getBone(bone).parent;
    // The ancestors first, so the one temporary serves every level.
    const CXForm* const above =
        parent < 0 ? nullptr : (matrixValid[parent] == 0 ? &matrices[parent] : &computeOneMatrix(parent, local));
    local = pose[bone].computeBoneToParentMatrix();
    matrices[bone] = above == nullptr ? local : local * *above;
    matrixValid[bone] = 0;
    return matrices[bone];
}

// Computes only the bone and its stale ancestors. matrixState is -1 when no cached matrix may be
// used, 0 when matrixValid decides bone by bone, and 1 when all are current.
const CXForm& CDeformableModelInstance::getOneMatrix(int bone) const
{
    getSkeletonPtr();
    if (matrixState >= 0 && matrixValid[bone] == 0) {
        return matrices[bone];
    }
    // In state -1 the flags may be left from an earlier pose, so they are all marked stale before
    // state 0 makes them count.
    if (matrixState == -1) {
        memset(matrixValid, 255, sizeof(matrixValid));
        matrixState = 0;
    }
    CXForm* const local = static_cast<CXForm*>(pushScratchMemory(static_cast<int>(sizeof(CXForm))));
    const CXForm& matrix = computeOneMatrix(bone, *local);
    popScratchMemory(static_cast<int>(sizeof(CXForm)));
    return matrix;
}

void CDeformableModelInstance::cacheAllMatrices()
{
    if (matrixState == 1) {
        return;
    }
    getSkeletonPtr()->computeMatricesForPose(matrices, pose);
    matrixState = 1;
    memset(matrixValid, 0, sizeof(matrixValid));
}

void CDeformableModelInstance::invalidateMatrices(const CBoneSet* set)
{
    // Nothing is cached in this state. updateBoundingBox fills the matrices before it clears
    // boxDirty, so the box needs no mark either.
    if (matrixState == -1) {
        return;
    }
    boxDirty = true;
    // Only a set of one run is marked bone by bone; null, all bones, an empty set or several runs
    // drop the whole cache. The run has to include the bones below it, whose matrices contain
    // those of their parents.
    if (set == nullptr || set->getBlockCount() != 1 || set->isAllBones()) {
        matrixState = -1;
        return;
    }
    for (int i = set->getFirst(0); i <= set->getLast(0); ++i) {
        matrixValid[i] = 255;
    }
    matrixState = 0;
}

// ---- Tags

bool CDeformableModelInstance::getTagToBodyMatrixForAnimation(const char* tag, CXForm* out, int animation,
                                                              float frame, bool mirror) const
{
    const CSkeleton& bones = *getSkeletonPtr();
    if (animation < 0 || animation >= bones.getAnimationCount()) {
        return false;
    }
    const CSkeletalAnimation& A = bones.getAnimation(animation);
    if (A.getBlendNode() != nullptr) {
        return A.getBlendNode()->getTagToBodyMatrix();
    }
    const CSkeletalAnimationFile* const file = A.getFile();
    if (file == nullptr) {
        return false;
    }
    const int index = file->findTagByName(tag);
    if (index < 0) {
        return false;
    }
    const STag& entry = file->getTag(index);
    // A tag whose bone name was left empty rides on the body.
    static const s32 kBodyHash = static_cast<s32>(computeStringHashIgnoreCase("", 0));
    // The two mirror settings cancel out: a mirrored request for an animation flagged as mirrored
    // samples the plain side.
    const bool mirrored = mirror != ((A.getFlags() & kAnimFlagMirrored) != 0);
    const bool reversed = (A.getFlags() & kAnimFlagReversed) != 0;
    const float last = static_cast<float>(file->getFrameCount() - 1);
    // A reversed animation is read from its end: with 21 frames, frame 5 samples frame 15.
    const float sampleFrame = reversed ? last - frame : frame;
    if (entry.boneHash != kBodyHash) {
        int bone = bones.findBoneByNameHash(entry.boneHash);
        if (bone < 0) {
            return false;
        }
        // Mirroring swaps the sides, so the tag rides on the partner bone where there is one.
        if (mirrored && bones.getBone(bone).mirror >= 0) {
            bone = bones.getBone(bone).mirror;
        }
        *out = entry.getTagToBoneMatrixForFrame(sampleFrame, mirrored) * getOneMatrix(bone);
        return true;
    }
    const float f0 = floorf(frame);
    // A whole frame, a file of one frame or a tag without a second key has nothing to interpolate
    // and is sampled directly.
    if (file->getFrameCount() <= 1 || (entry.translation.count <= 1 && entry.rotation.count <= 1 && entry.scale.count <= 1) || f0 == frame) {
        *out = entry.getTagToBoneMatrixForFrame(sampleFrame, mirrored);
        return true;
    }
    // Between whole frames the body tag follows the movement the animation cancels, so that a tag riding
    // on the root keeps its path instead of cutting the corner between two keys.
    const auto canceled = [&](float f) {
        CVector movement(kZeroVector);
        CQuat turn(1, 0, 0, 0);
        A.sumCanceledMovement(0, f, &movement, &turn, false, &variables, bones);
        CXForm x = SPoseBone{turn, kHomePoseBoneScale, movement}.computeBoneToParentMatrix();
        return x;
    };
    // For frame 3.25, frames 3 and 4 are sampled with their canceled movement put back and blended
    // by 0.25; then the movement up to 3.25 is taken out again.
    const float f1 = f0 + 1.0f;
    const auto sample = [&](float f) { return entry.getTagToBoneMatrixForFrame(reversed ? last - f : f, mirrored); };
    *out = xformTween(sample(f0) * canceled(f0), sample(f1) * canceled(f1), frame - f0) * inverse(canceled(frame));
    return true;
}

bool CDeformableModelInstance::getTagToBodyMatrix(const char* tag, CXForm* out) const
{
    float weight = 0;
    return getTagToBodyMatrix(tag, out, &weight, 0);
}

bool CDeformableModelInstance::getTagToOwnerMatrix(const char* tag, CXForm* out) const
{
    if (!getTagToBodyMatrix(tag, out)) {
        return false;
    }
    // Only the position is scaled; the axes are left alone, so the matrix does not resize what is
    // attached to the tag.
    out->setTranslation(out->getTranslation() * modelScale);
    return true;
}

// A is the share of the result that the animations supply. Where both have the tag they are
// blended by w. Where only one has it, the model's own tag fills the rest: with w at 0.25 and the
// tag only in the current animation, A is 0.75 and the result lies three quarters of the way from
// the model's tag to the animated one. Without a model tag, weightOut reports A.
bool CDeformableModelInstance::getTagToBodyMatrix(const char* tag, CXForm* out, float* weightOut, int slot) const
{
    getSkeletonPtr();
    const CBlendChannel& channel = channels[slot];
    const float w = channel.easedTweenWeight();
    float A = 0;
    if (getTagToBodyMatrixForAnimation(tag, out, channel.animation, channel.frame, channel.mirror)) {
        A = 1.0f - w;
        if (A > 0.999f) {
            *weightOut = 1.0f;
            return true;
        }
    }
    if (w > 0) {
        CXForm previous;
        if (getTagToBodyMatrixForAnimation(tag, &previous, channel.prevAnimation, channel.prevFrame,
                                           channel.prevMirror)) {
            *weightOut = 1.0f;
            if (A > 0) {
                *out = xformTween(*out, previous, w);
                return true;
            }
            *out = previous;
            A = w;
        }
    }
    const int index = model->findTagByName(tag);
    if (index < 0) {
        *weightOut = A;
        return A > 0;
    }
    const SDeformableModelTag& entry = model->getTag(index);
    CXForm modelTag = entry.transform;
    // A model tag with a negative bone is already in body space; otherwise the bone's matrix takes
    // it there.
    if (entry.bone >= 0) {
        modelTag = modelTag * getOneMatrix(entry.bone);
    }
    *out = A > 0 ? xformTween(modelTag, *out, A) : modelTag;
    *weightOut = 1.0f;
    return true;
}

// ---- Look-at



void CDeformableModelInstance::setLookatPosInModelSpace(const CVector& p)
{
    // Nothing happens until the channel and its three variables are bound. The point is only
    // stored, clamped, and shows when the channel is next applied.
    if (headLookChannel < 0 || headLookVars[0] < 0 || headLookVars[1] < 0 || headLookVars[2] < 0) {
        return;
    }
    CAnimationVarContext& context = channels[headLookChannel].variables;
    const CSkeleton& bones = *getSkeletonPtr();
    context.setClampedValue(headLookVars[0], p.x, bones);
    context.setClampedValue(headLookVars[1], p.y, bones);
    context.setClampedValue(headLookVars[2], p.z, bones);
}

void CDeformableModelInstance::setLookatEyePosInModelSpace(const CVector& p)
{
    // The eyes have their own channel and variables, so they can look at a different point from
    // the head.
    if (eyeLookChannel < 0 || eyeLookVars[0] < 0 || eyeLookVars[1] < 0 || eyeLookVars[2] < 0) {
        return;
    }
    CAnimationVarContext& context = channels[eyeLookChannel].variables;
    const CSkeleton& bones = *getSkeletonPtr();
    context.setClampedValue(eyeLookVars[0], p.x, bones);
    context.setClampedValue(eyeLookVars[1], p.y, bones);
    context.setClampedValue(eyeLookVars[2], p.z, bones);
}

void CDeformableModelInstance::applyLookAt()
{
    bool started = false;
    for (int n = 0; n < channelCount; ++n) {
        const CBlendChannel& channel = channels[order[n]];
        if (!channel.isActive()) {
            continue;
        }
        // Channels before the first active look are left out, so the pose has to hold their result
        // already. Those after it are applied whatever their type, as they belong on top of the
        // look.
        started = started || channel.type == kChannelHeadLook || channel.type == kChannelEyeLook;
        if (started) {
            poser->applyChannelToModel(this, order[n]);
        }
    }
}

// Keeps a direction inside a cone around +z. Raising z to at least 0.1 makes a target behind still
// give a forward direction. For 30 degrees and (3, 0, 1) the limit is about 0.577, so the result
// is (0.577, 0, 1). angle has to stay below 90 degrees, where the tangent has no bound.
CVector CDeformableModelInstance::constrainLookVector(float angle, const CVector& v)
{
    const float d = fmaxf(v.z, 0.1f);
    CVector side(v.x, v.y, 0);
    const float length = sqrtf(side.x * side.x + side.y * side.y);
    const float limit = tanf(angle) * d;
    if (length > limit) {
        side = side * (limit / length);
    }
    return CVector(side.x, side.y, d);
}

// Built from the pose passed in, because the cached matrices belong to the instance's own pose.
// The walk from bone to root multiplies the bone's own step first.
CXForm CDeformableModelInstance::computeMatrixHelper(const SPoseBone* from, int bone) const
{
    CXForm m;
    m.identity();
    for (int b = bone; b >= 0; b = skeleton->getBone(b).parent) {
        m = m * from[b].computeBoneToParentMatrix();
    }
    return m;
}

CVector CDeformableModelInstance::lookTarget(const s32 vars[3], const CAnimationVarContext& context) const
{
    return CVector(context.getValueOrDefault(vars[0], *skeleton), context.getValueOrDefault(vars[1], *skeleton),
                   context.getValueOrDefault(vars[2], *skeleton));
}

namespace {

// The turn that takes +z onto the direction, the direction first kept inside the look cone.
CQuat turnToward(const CVector& direction)
{
    constexpr float kCone = static_cast<float>(M_PI) / 6.0f;
    CVector c = CDeformableModelInstance::constrainLookVector(kCone, direction);
    // z is at least 0.1 after the cone, so there is a length to divide by.
    c.normalize();
    return quatRotVectorIntoVector(CVector(0, 0, 1), c);
}

}  // namespace

void CDeformableModelInstance::applyHeadLookAt(SPoseBone* target, const CAnimationVarContext& context) const
{
    const CSkeleton& bones = *getSkeletonPtr();
    const int head = bones.getHeadBone();
    if (head < 0 || bones.getBone(head).parent < 0) {
        return;
    }
    const int neck = bones.getBone(head).parent;
    const CVector point = lookTarget(headLookVars, context);
    // The neck takes half of the turn toward the target, the head the rest from where that leaves it.
    const CXForm neckFrame = computeMatrixHelper(target, neck);
    // The point is taken into the neck's space, and slerp from no rotation keeps half of the turn:
    // a target 20 degrees to the side turns the neck by 10.
    const CQuat neckTurn = slerp(CQuat(1, 0, 0, 0), turnToward(point * inverse(neckFrame)), 0.5f);
    target[neck].rotation = neckTurn * target[neck].rotation;
    // Computed after the neck has turned, since the head's chain runs through it.
    const CXForm headFrame = computeMatrixHelper(target, head);
    target[head].rotation = turnToward(point * inverse(headFrame)) * target[head].rotation;
}

// Aims the eye bones at the target and then lets the lids follow through frames of "eye_moves".
// lookatFloats holds pairs of an angle limit and the frame for it: 0 and 1 for the lower yaw
// limit, 2 and 3 for the upper, 4 and 5 for the lower pitch limit, 6 and 7 for the upper.
void CDeformableModelInstance::applyEyeLookAt(SPoseBone* target, const CAnimationVarContext& context)
{
    const CSkeleton& bones = *getSkeletonPtr();
    const int head = bones.getHeadBone();
    if (head < 0 || bones.getBone(head).parent < 0) {
        return;
    }
    const CVector point = lookTarget(eyeLookVars, context);
    float yaw = 0;
    float pitch = 0;
    for (int which = 0; which < 2; ++which) {
        const int eye = bones.getEyeBone(which);
        if (eye < 0) {
            continue;
        }
        const int parent = bones.getBone(eye).parent;
        // The eye's origin is stored in its parent's space, so the target is taken there before
        // the two are subtracted.
        const CVector inParent = parent >= 0 ? point * inverse(computeMatrixHelper(target, parent)) : point;
        const CEulerAngles angles = delta2Orient(inParent - target[eye].origin);
        yaw = fminf(fmaxf(angles.heading, lookatFloats[0]), lookatFloats[2]);
        pitch = fminf(fmaxf(angles.pitch, lookatFloats[4]), lookatFloats[6]);
        // The eye's rotation is replaced and not added to, so its earlier turn has no effect.
        target[eye].rotation = euler2quat_L2P(CEulerAngles(pitch, yaw, 0));
    }
    const int moves = bones.findAnimationByName("eye_moves");
    // Without the animation, or without lid bones further down, the eyes keep their new aim and
    // the lids stay as they were.
    if (moves < 0) {
        return;
    }
    static const char* const kLids[] = {"bone_L_eye_lolid", "bone_R_eye_lolid", "bone_L_eye_uplid",
                                        "bone_R_eye_uplid"};
    // The lids alone, not what hangs below them: the set starts empty (no bone past the last) and takes
    // each lid as a single bone.
    CBoneSet lids;
    lids.reset(&bones, bones.getBoneCount());
    for (const char* lid : kLids) {
        const int bone = bones.findBoneByName(lid);
        if (bone >= 0) {
            lids.addRange(bone, bone);
        }
    }
    if (lids.getBlockCount() == 0) {
        return;
    }
    const auto follow = [&](float value, int limitIndex) {
        const float limit = lookatFloats[limitIndex];
        // A limit of 0 would divide by zero and leaves the lids alone on that side.
        if (limit == 0) {
            return;
        }
        // This is how far the angle has gone toward its limit: a pitch of -5 against a limit of
        // -20 gives 0.25.
        const float w = fminf(fmaxf(value / limit, 0.0f), 1.0f);
        SGetPoseInfo request{moves, lookatFloats[limitIndex + 1], false, &lids, target, 0, &context};
        tweenPoseToFrame(request, w);
    };
    // The sign picks the limit on the side the eye has turned to. Yaw is blended over the result
    // of pitch, so at full yaw weight the lids take the yaw frame alone.
    follow(pitch, pitch > 0 ? 6 : 4);
    follow(yaw, yaw > 0 ? 2 : 0);
}
