// One posed, drawable use of a skinned model: up to three animation channels ordered by priority, each
// playing one animation of the skeleton with a tween from the previous one; the per-frame advance with
// its events and root motion; the pose blended from the channels; lazily computed body-space bone
// matrices and tag matrices.
#pragma once

#include "anim/animation_var_context.h"
#include "anim/pose.h"
#include "anim/skeleton.h"
#include "foundation/containers/heap.h"
#include "foundation/math/bounding_box.h"
#include "foundation/math/quaternion.h"
#include "foundation/math/vector.h"
#include "foundation/math/xform.h"
#include "foundation/strings/engine_string.h"
#include "sdk/types.h"

class CDeformableModel;
class CDeformableModelInstance;
class CDisplayList;
class CDisplayListNode;
class CMaterial;
class CSkeletalAnimation;
class CStrList;
class String;
struct SAnimationEvent;
struct SDeformableModelDisplayListData;
struct SDeformableModelRenderOptions;
struct SDisplayListCallbackInfo;
struct SRenderContext;

enum EChannelType {
    kChannelNormal = 0,
    kChannelDifference = 1,
    kChannelHeadLook = 2,
    kChannelEyeLook = 3,
};

enum EPrevTweenPoseFlag {
    kPrevTweenPoseWhileTweening = 0,
    kPrevTweenPoseAlways = 1,
    kPrevTweenPoseNever = 2,
};

// A request to start an animation on a channel.
struct CAnimInfo {
    s32 animation = -1;
    float startFrame = 0;
    // Below 0: the animation's tween-in time.
    float tweenTime = -1;
    float unused = -1.0f;
    float weight = 1.0f;
    s32 slot = 0;
    float timeScale = 1.0f;
    // -1: the animation's own end action.
    s32 endAction = -1;
    s32 flagsToClear = 0;
    s32 diffBaseAnimation = -1;
    float diffBaseFrame = 0;
    // 0 keep, 1 toggle, 2 on, 3 off.
    s32 mirrorMode = 0;
    EPrevTweenPoseFlag prevPoseMode = kPrevTweenPoseWhileTweening;
};

struct SBones {
    SPoseBone bones[MAX_BONES];
};

// Snapshots of channel poses that tweens fade out from; shared by every instance.
extern StaticHeap<SBones, 10> gTweenPoseHeap;

class CBlendChannel {
public:
    static constexpr int kNameSize = 64;

    CBlendChannel();
    ~CBlendChannel();

    void returnTweenPose();
    void clearPrevious();
    bool isActive() const { return animation > 0 || tweenWeight > 0.0f; }
    // The tween weight as the pose uses it: eased under flag 0x10, snapped near 0 and 1.
    float easedTweenWeight() const;

    char name[kNameSize];
    float priority;
    s32 nextEvent;
    s32 animation;
    float frame;
    bool mirror;
    s32 diffBaseAnimation;
    float diffBaseFrame;
    float weight;
    s32 flags;
    float timeScale;
    s32 endAction;
    float tweenWeight;
    float tweenRate;

    float prevFrame;
    s32 prevAnimation;
    bool prevMirror;
    s32 prevDiffBaseAnimation;
    float prevDiffBaseFrame;
    float prevWeight;
    s32 prevFlags;
    float prevTimeScale;
    s32 prevEndAction;

    SBones* tweenPose;
    EChannelType type;
    CBoneSet boneSet;
    CAnimInfo queued;
    s32 queuedCount;
    CAnimationVarContext variables;
    CAnimationVarContext prevVariables;

private:
    CBlendChannel(const CBlendChannel&) = delete;
    CBlendChannel& operator=(const CBlendChannel&) = delete;
};

// How an owner turns channels into poses and hears what the animations say.
class IDeformableModelPoser {
public:
    virtual ~IDeformableModelPoser() = default;
    virtual void getModelPoseFrame(CDeformableModelInstance* instance, const SGetPoseInfo& info);
    virtual void applyChannelToModel(CDeformableModelInstance* instance, int slot);
    virtual float getModelChannelPose(CDeformableModelInstance* instance, SPoseBone* out, int slot);
    virtual void animationEventHandler(const SAnimationEvent& /*event*/) {}
    virtual void onAnimationChange(CAnimInfo& /*request*/) {}
};

class CDeformableModelInstance {
public:
    // Told of a newly set animation by name. The instance only keeps the pointer and never calls it.
    class iNewAnimCallback {
    public:
        virtual ~iNewAnimCallback() = default;
        virtual void NewAnimationWasSet(const DynamicString& animationName) = 0;
    };

    static constexpr int kModelNameSize = 80;
    static constexpr int kMaxParts = 200;
    static constexpr int kMaxChannels = 3;
    static constexpr int kRestoreNameSize = 64;

    CDeformableModelInstance();
    virtual ~CDeformableModelInstance();

    // Adds the text converter of "CDFMInstance" (its model name) to the text converter registry.
    static void registerTextConverter();
    // The poser of every instance that has not been given its own.
    static IDeformableModelPoser& defaultPoser();
    // Set while a channel's pose is taken as a tween snapshot: look channels pass the pose through.
    static bool generatingPrevTweenPose;

    // ---- Model binding
    // Copies the name (at most 79 characters) and lets go of the model and skeleton; `cache` binds it.
    void setModelName(const char* name);
    const char* getModelName() const { return modelName; }
    bool cache(String& error, CStrList& dependencies, bool unused = false);
    void setModelPtr(CDeformableModel* model);
    CDeformableModel* getModelPtr() const { return model; }
    float getModelScale() const { return modelScale; }
    // Stores s only inside 0.1..10; returns the scale before. The scale takes the model, about its
    // origin, into its owner's space: the drawn model, the box and the queries below are scaled; the
    // pose, the bone matrices and what works on them (cloth, soft body, tags) stay in the model's own.
    float setModelScale(float s);
    // The skeleton; none is a fatal stop.
    CSkeleton* getSkeletonPtr() const;
    // The skeleton or null, for callers that cope with an unbound instance.
    CSkeleton* findSkeletonPtr() const { return skeleton; }
    int getBoneCount() const { return boneCount; }
    const CBoundingBox3D& getBoundingBox() const { return boundingBox; }
    int getMemoryUsage() const;

    // ---- Tweaks
    // Registers "Skel Cache Max Screen Area" and "Use LOD" (start-up).
    static void sInitTweaks();
    // Kept for the tweak page; nothing reads it.
    static int sSkelCacheMaxScreenArea;
    // Off: checkLOD shows "High" whatever the distance.
    static bool sUseLOD;
    // Where the game view of the first hero stands; false without a hero or its view. The game
    // registers it at start-up.
    static bool (*sFirstHeroViewPosition)(CVector& position);

    // ---- Material palette
    CMaterial** getMaterialPalette() const { return palette; }
    int getMaterialPaletteCount() const { return paletteCount; }
    s32 getDisplayListFlags() const;
    // Lets every palette material go and takes the model's own again.
    void resetMaterialPalette();
    // Puts the named material in the slot of the first palette material called oldName (any case);
    // nothing changes when there is none or the new one cannot be loaded.
    void swapMaterial(const char* oldName, const char* newName);

    // ---- Parts
    // A negative part is ignored; one outside the model's parts is a fatal stop.
    void setPartStatus(int part, bool shown);
    bool getPartStatus(int part) const;
    int findPartByName(const char* name, char* error) const;
    int getPartCount() const;

    // ---- Level of detail
    // Shows "High" and hides "Low" and "Lowest", those the model has.
    void initLOD();
    // Picks "High", "Low" or "Lowest" by the distance from centre to the first hero's view.
    void checkLOD(const CVector& centre, float nearDistance, float farDistance);
    int getCurrentLod() const { return currentLod; }

    // ---- Bounds and queries, in the owner's space (scaled)
    // The box of the current pose and shown parts, rebuilt when something marked it dirty.
    const CBoundingBox3D& getGoodBoundingBox();
    float approxFindDistanceToPoint(const CVector& point, CVector* nearest);
    float approxRayTrace(const CVector& start, const CVector& delta);
    // Where the bone's origin is drawn: its body-space origin scaled.
    CVector getBoneOrgInOwnerSpace(int bone) const { return getBoneOrgInBodySpace(bone) * modelScale; }
    // Where the bone is drawn: its body-space frame with its origin scaled, its axes as they are.
    CXForm getBoneToOwnerMatrix(int bone) const
    {
        CXForm boneToOwner = getOneMatrix(bone);
        boneToOwner.setTranslation(getBoneOrgInOwnerSpace(bone));
        return boneToOwner;
    }

    // ---- Drawing
    // Null when the box is culled; nothing is built for a culled box.
    CDisplayListNode* addToDisplayList(CDisplayList& list, const SDeformableModelRenderOptions& options);
    CDisplayListNode* addToDisplayListNoTrivialReject(CDisplayList& list, s32 visibility,
                                                      const SDeformableModelRenderOptions& options);
    // The node's data in the list's arena: the drawable packets of the LOD with their materials and a
    // copy of every bone matrix, so the pose may change before the list is drawn.
    SDeformableModelDisplayListData* setupDisplayListData(CDisplayList& list,
                                                          const SDeformableModelRenderOptions& options);
    static void displayListCallback(SDisplayListCallbackInfo* info);
    void render(const SRenderContext* context, const SDeformableModelRenderOptions& options);
    void render(const SDeformableModelRenderOptions& options);

    // ---- Channels
    int addChannel(float priority, int rootBone, const char* name, EChannelType type);
    void clearChannels(bool includeFirst);
    int getChannelCount() const { return channelCount; }
    // Slot of the n-th channel in priority order.
    int getChannelOrder(int n) const { return order[n]; }
    CBlendChannel& getChannel(int slot) { return channels[slot]; }
    const CBlendChannel& getChannel(int slot) const { return channels[slot]; }
    void setAnimation(const CAnimInfo& request);
    void setAnimation(int animation, float startFrame = 0, float tweenTime = -1, int slot = 0);
    void _setAnimation(const CAnimInfo& request);
    void advance(float dt);
    // The record of the channel's animation; null (and the name "") when the skeleton has no such record.
    CSkeletalAnimation* getCurrentAnimationPtr(int slot) const;
    const char* getCurrentAnimationName(int slot) const;
    bool isInRange(int range, int slot) const;
    void applyLoadedState();
    // The animation that the next applyLoadedState takes up by name in slot 0 (empty: none).
    char restoreName[kRestoreNameSize];
    void setPoser(IDeformableModelPoser* newPoser) { poser = newPoser != nullptr ? newPoser : &defaultPoser(); }
    IDeformableModelPoser* getPoser() const { return poser; }
    CAnimationVarContext& getVariables() { return variables; }
    // Kept for the owner; nothing calls it.
    iNewAnimCallback* newAnimCallback = nullptr;
    // Root motion gathered by `advance`; the owner applies and resets it.
    CVector canceledTranslation;
    CQuat canceledRotation;

    // ---- Pose
    void allocMemory();
    void freeMemory();
    void poseToAnimation();
    void poseToHome(const CBoneSet* set);
    void setPose(const SPoseBone* pose, const CBoneSet* set);
    void getPose(SPoseBone* out) const;
    SPoseBone* getPoseBuffer() { return pose; }
    void getPoseFrame(SGetPoseInfo& request);
    void tweenPoses(SPoseBone* dst, const SPoseBone* src, float w, const CBoneSet* set) const;
    void tweenToPose(const SPoseBone* src, float w, const CBoneSet* set);
    void applyDifferenceToPose(SPoseBone* out, const SPoseBone* in, const SPoseBone* difference, float w,
                               const CBoneSet* set) const;
    void applyDifference(const SPoseBone* difference, float w, const CBoneSet* set);
    void computeFrameDifference(SPoseBone* out, int baseAnimation, float baseFrame, int animation, float frame,
                                const CBoneSet* set, bool baseMirror, bool mirror,
                                const CAnimationVarContext* context);
    void tweenPoseToFrame(SGetPoseInfo& request, float w);

    // ---- Bones
    int getBoneParent(int bone) const;
    const CQuat& getBoneOrientInParentBoneSpace(int bone) const { return pose[bone].rotation; }
    void setBoneOrientInParentBoneSpace(int bone, const CQuat& q);
    CQuat calcBoneOrientInBodySpace(int bone) const;
    void setBoneOrientInBodySpace(int bone, const CQuat& q);
    const CVector& getBoneOrgInParentBoneSpace(int bone) const { return pose[bone].origin; }
    // M: the body orientation of the bone's canonical frame, rows as the model's canonical-to-body
    // transform gives them.
    void setBoneOrientInCanonicalBodySpace(int bone, const CMatrix& M);
    void getBoneCanonicalToBodyMatrix(int bone, CXForm* out) const;
    CVector getBoneOrgInBodySpace(int bone) const;
    void setBoneOrgInBodySpace(int bone, const CVector& p);

    // ---- Matrices
    const CXForm& getOneMatrix(int bone) const;
    void cacheAllMatrices();
    const CXForm* getMatrices() const { return matrices; }
    void invalidateMatrices(const CBoneSet* set);
    int getMatrixState() const { return matrixState; }

    // ---- Tags
    // The tag's frame in body space as the channel in slot 0 shows it.
    bool getTagToBodyMatrix(const char* tag, CXForm* out) const;
    bool getTagToBodyMatrix(const char* tag, CXForm* out, float* weightOut, int slot) const;
    bool getTagToBodyMatrixForAnimation(const char* tag, CXForm* out, int animation, float frame,
                                        bool mirror) const;
    // Where the tag is drawn: its body-space frame with its position scaled as the model is, its axes left
    // unscaled, so what the tag carries keeps its own size.
    bool getTagToOwnerMatrix(const char* tag, CXForm* out) const;

    // ---- Look-at
    // The head-look and eye-look channels (-1 none) and the skeleton variables (-1 none) that hold their
    // targets x, y, z. No part of the game sets them.
    s32 headLookChannel;
    s32 eyeLookChannel;
    s32 headLookVars[3];
    s32 eyeLookVars[3];
    // Store the target in the look channel's variables, clamped to the variables' ranges; nothing
    // without a look channel or its variables.
    void setLookatPosInModelSpace(const CVector& p);
    void setLookatEyePosInModelSpace(const CVector& p);
    void setLookatFlagsOff(int bits) { lookatFlags &= ~bits; }
    int getLookatFlags() const { return lookatFlags; }
    // Eye yaw minimum and its "eye_moves" frame, yaw maximum and frame, pitch minimum and frame, pitch
    // maximum and frame.
    float lookatFloats[8];
    void applyLookAt();
    void applyHeadLookAt(SPoseBone* target, const CAnimationVarContext& context) const;
    void applyEyeLookAt(SPoseBone* target, const CAnimationVarContext& context);
    // v with its forward (z) part at least 0.1 and its sideways part at most tan(angle) times that.
    static CVector constrainLookVector(float angle, const CVector& v);

private:
    CDeformableModelInstance(const CDeformableModelInstance&) = delete;
    CDeformableModelInstance& operator=(const CDeformableModelInstance&) = delete;

    void resetChannel(CBlendChannel& channel);
    void generatePrevTweenPose(int slot, EPrevTweenPoseFlag mode);
    int firstEventAtOrAfter(const CSkeletalAnimation& animation, float frame) const;
    void processFrames(const CSkeletalAnimation& animation, int slot, float from, float to, float weight,
                       bool mirror, const CAnimationVarContext* context);
    void advanceChannel(int slot, float dt);
    // Fades the channel's tween by the time used and plays the previous animation on under it.
    void advanceTween(int slot, float used, float w);
    void releasePalette();
    void fillPaletteFromModel();
    void invalidateSubtree(int bone);
    // The bone's matrix after its ancestors', with local as the temporary of every level.
    const CXForm& computeOneMatrix(int bone, CXForm& local) const;
    // The bone's body matrix from a pose, without the matrix cache.
    CXForm computeMatrixHelper(const SPoseBone* from, int bone) const;
    CVector lookTarget(const s32 vars[3], const CAnimationVarContext& context) const;
    void updateBoundingBox();
    // The bone matrices as drawn: each one scaled into the owner's space.
    void copyScaledMatrices(CXForm* out) const;

    char modelName[kModelNameSize];
    // The name given was longer than modelName holds.
    bool modelNameTooLong;
    CDeformableModel* model;
    s32 boneCount;
    bool partShown[kMaxParts];
    CBoundingBox3D boundingBox;
    bool boxDirty;
    CBoundingBox3D lodBox;
    s32 currentLod;
    s32 paletteCount;
    CMaterial** palette;
    float modelScale;
    SPoseBone* pose;
    CXForm* matrices;
    mutable s32 matrixState;
    mutable u8 matrixValid[MAX_BONES];
    IDeformableModelPoser* poser;
    CBlendChannel channels[kMaxChannels];
    s8 order[kMaxChannels];
    s32 channelCount;
    CAnimationVarContext variables;
    CSkeleton* skeleton;
    s32 lookatFlags;
};

// Skinned-model instances are called CDFMInstance in property tables.
typedef CDeformableModelInstance CDFMInstance;
