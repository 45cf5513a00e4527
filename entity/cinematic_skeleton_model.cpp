/*
 * Runs an animated actor that scripts drive by animation name. setup picks the model through the
 * character info variant, loads it and prepares cloth and soft body; process then advances the
 * animation or follows a leader's, poses the model, applies look-at and animation motion, and
 * steps the simulations last. The model's poser passes animation events to processAnimationEvent,
 * which starts sounds and effects and raises script signals; looping ones are tracked until the
 * animation changes. Two models can be paired by syncWith, linked through a pair of handles until
 * stopSync. The script proxies at the top only unpack arguments and call the public methods.
 */
#include "entity/cinematic_skeleton_model.h"

#include "anim/bonesim.h"
#include "anim/character_info.h"
#include "anim/character_info_manager.h"
#include "anim/character_info_variant.h"
#include "anim/deformable_model.h"
#include "anim/skeletal_animation.h"
#include "anim/skeleton.h"
#include "anim/softbody.h"
#include "effects/particle_fx.h"
#include "effects/vortexa.h"
#include "foundation/math/math_utils.h"
#include "foundation/math/xform.h"
#include "foundation/strings/str_list.h"
#include "foundation/text/rw_base.h"
#include "foundation/text/text_writer.h"
#include "game/game_base.h"
#include "render/display_list.h"
#include "render/render_context.h"
#include "script/builtins/native_frame.h"
#include "foundation/core/address.h"
#include "foundation/core/fatal.h"
#include "foundation/strings/string_utils.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "sdk/os/os.h"

#include <cstdio>
#include <cstring>
#include <new>

int CCinematicSkeletonModel::fileVersion = 2;
CEntityClassType CCinematicSkeletonModel::registryEntry("CCinematicSkeletonModel", &CCinematicSkeletonModel::CreateFunc,
                                                        &CCinematicSkeletonModel::fileVersion, 2,
                                                        &CActor::registryEntry, sizeof(CCinematicSkeletonModel));

namespace {

// The script function the signal command is meant for: "<actor>_onSignal(@CCinematicSkeletonModel, int)".
const char* const kSignalDeclaration = "void (@CCinematicSkeletonModel csm, int signalValue)";
// Two arguments of four bytes, the object and the signal value, as laid out in
// processAnimationSignal.
constexpr int kSignalFrameSize = 8;
constexpr int kLookAtAnimationFlag = 0x40;
constexpr s32 kShadowCastingFlag = 4;
constexpr s32 kVisibleBits = 0x807;
// The query purpose every actor answers at least with its bounds.
constexpr int kPurposeAlwaysAnswered = 7;
// Enough to show the new pose in the frame an animation starts.
constexpr float kStartStep = 0.03f;
constexpr float kLodNear = 70.0f;
constexpr float kLodFar = 200.0f;

enum { kEventSignal = 0, kEventSound = 1, kEventEffect = 2 };

// The file name without folder and extension.
void baseName(const char* path, char* out, int size)
{
    // Separators are dropped first, then the text from the last dot: "chars/Dunt.dfm" becomes
    // "Dunt.dfm" and then "Dunt". A dot in a folder name does no harm, since the folder is gone by
    // then.
    const char* start = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\' || *p == ':') {
            start = p + 1;
        }
    }
    snprintf(out, static_cast<size_t>(size), "%s", start);
    if (char* const dot = strrchr(out, '.')) {
        *dot = '\0';
    }
}


// ---------------------------------------------------------------------------------------------
// Script proxies: the frame holds the result slot first when there is one, then the object, then
// the arguments, four bytes each.

#define CSM_OBJECT(offset, method) \
    frameObjectOrException<CCinematicSkeletonModel>(frame, offset, "CCinematicSkeletonModel::" method " - called on NULL object")

void CSM_setAnimation_proxy(void* frame)
{
    if (CCinematicSkeletonModel* const csm = CSM_OBJECT(0, "setAnimation")) {
        csm->setAnimation(frameText(frame, 4), frameBool(frame, 8));
    }
}

void CSM_setAnimationTime_proxy(void* frame)
{
    if (CCinematicSkeletonModel* const csm = CSM_OBJECT(0, "setAnimationTime")) {
        csm->setAnimationTime(frameFloat(frame, 4));
    }
}

void CSM_getAnimationTime_proxy(void* frame)
{
    if (CCinematicSkeletonModel* const csm = CSM_OBJECT(4, "getAnimationTime")) {
        setFrameFloat(frame, 0, csm->getAnimationTime());
    }
}

void CSM_getAnimationLength_proxy(void* frame)
{
    if (CCinematicSkeletonModel* const csm = CSM_OBJECT(4, "getAnimationLength")) {
        setFrameFloat(frame, 0, csm->getAnimationLength(frameText(frame, 8)));
    }
}

void CSM_setPartStatus_proxy(void* frame)
{
    if (CCinematicSkeletonModel* const csm = CSM_OBJECT(0, "setPartStatus")) {
        csm->setPartStatus(frameText(frame, 4), frameBool(frame, 8));
    }
}

void CSM_enableSoftBody_proxy(void* frame)
{
    if (CCinematicSkeletonModel* const csm = CSM_OBJECT(0, "enableSoftBody")) {
        csm->enableSoftBody(frameBool(frame, 4));
    }
}

void CSM_syncWith_proxy(void* frame)
{
    if (CCinematicSkeletonModel* const csm = CSM_OBJECT(4, "syncWith")) {
        // The result is at 0, the object at 4, the partner at 8 and the name at 12. The partner
        // may be null, and syncWith answers false for that.
        setFrameBool(frame, 0, csm->syncWith(frameObject<CCinematicSkeletonModel>(frame, 8), frameText(frame, 12)));
    }
}

void CSM_stopSync_proxy(void* frame)
{
    if (CCinematicSkeletonModel* const csm = CSM_OBJECT(0, "stopSync")) {
        csm->stopSync();
    }
}

void CSM_setCustomRimLightEnabled_proxy(void* frame)
{
    if (CCinematicSkeletonModel* const csm = CSM_OBJECT(4, "setCustomRimLightEnabled")) {
        setFrameBool(frame, 0, csm->setCustomRimLightEnabled(frameBool(frame, 8)));
    }
}

void CSM_setTimeScale_proxy(void* frame)
{
    // The scale moves the animation's frame, which becomes a key index.
    CCinematicSkeletonModel* const csm = CSM_OBJECT(0, "setTimeScale");
    float timeScale = 0.0f;
    // A value that fails the bounds check leaves the old time scale in force.
    if (csm != nullptr && frameBoundedFloat(frame, 4, "CCinematicSkeletonModel::setTimeScale", "timeScale", timeScale)) {
        csm->timeScale = timeScale;
    }
}

void CSM_SetLookAtActor_proxy(void* frame)
{
    if (CCinematicSkeletonModel* const csm = CSM_OBJECT(0, "SetLookAtActor")) {
        csm->setLookAtActor(frameObject<CActor>(frame, 4));
    }
}

#undef CSM_OBJECT

}  // namespace

// The model instance knows only its poser, so the event is handed on to the actor that owns both.
void cCSModelPoser::animationEventHandler(const SAnimationEvent& event)
{
    owner->processAnimationEvent(&event);
}

// A currentAnimIndex of -1 means this model has not yet started an animation by name. Until then
// getAnimationTime returns 0 and setAnimationTime does nothing.
CCinematicSkeletonModel::CCinematicSkeletonModel()
    : previousPos(0.0f, 0.0f, 0.0f),
      charInfo(nullptr),
      charInfoVariant(nullptr),
      clothMode(0),
      clothSim(nullptr),
      softBodySim(nullptr),
      charInfoVariantName("Random"),
      useCollision(1),
      useSoftBody(0),
      eventToRaiseAtSignal(kSignalDeclaration, kSignalFrameSize),
      castShadows(false),
      bCustomRimLightEnabled(false),
      modelScale(1.0f),
      entryTweenTime(-1.0f),
      m_useCanceledMotion(false),
      savedProcessPriority(100),
      timeScale(1.0f),
      currentAnimIndex(-1),
      poser(this),
      lookAtActive(false),
      m_doNotCull(false)
{
    // Stands until the level text or the character info variant names another model.
    modelInstance.setModelName("Dunt.dfm");
    modelInstance.setPoser(&poser);
}

CCinematicSkeletonModel::~CCinematicSkeletonModel()
{
    delete clothSim;
    delete softBodySim;
    // Tracked effects were attached with the addresses of pos, dirMat and the model instance, so
    // they have to end while those members still exist.
    stopTracked();
    // The poser is a member of this object too, so the instance lets go of it before the members
    // are destroyed.
    modelInstance.setPoser(nullptr);
}

CEntity* CCinematicSkeletonModel::CreateFunc()
{
    return new CCinematicSkeletonModel;
}

// ---------------------------------------------------------------------------------------------
// Text

bool CCinematicSkeletonModel::readPropertyText(const char* tag, CInStream& in, String& error)
{
    // The variant name is not in the property table of initProperties, so it is read here by hand
    // and every other tag goes to the base. writeText must keep using the same tag for a saved
    // level to load again.
    if (__kvo_stricmp(tag, "charInfoVariantName") != 0) {
        return CActorBase::readPropertyText(tag, in, error);
    }
    return CRWBase::readText_String(in, &charInfoVariantName, error);
}

bool CCinematicSkeletonModel::writeText(CWriter& writer, String& error)
{
    if (!CActorBase::writeText(writer, error)) {
        return false;
    }
    return writer.write_String("charInfoVariantName", &charInfoVariantName, error);
}

int CCinematicSkeletonModel::getMemorySizeInBytes() const
{
    // The class size already counts the bare model instance, so that part is taken out and
    // replaced by the instance's own figure. With a class size of 1000, an instance of 400 and a
    // reported usage of 5000, the result is 5600 before cloth.
    int size = registryEntry.size - static_cast<int>(sizeof(CDeformableModelInstance)) + modelInstance.getMemoryUsage();
    if (clothSim != nullptr) {
        size += static_cast<int>(sizeof(CClothSim));
    }
    return size;
}

// ---------------------------------------------------------------------------------------------
// Set-up

void CCinematicSkeletonModel::startSoftBody()
{
    // softBodySim must exist; both callers see to that. The two null pointers mean no impulse and
    // no hit point, and gravity is turned off only after the start.
    softBodySim->startSBS(this, &modelInstance, &pos, &dirMat, nullptr, nullptr, 1);
    softBodySim->setGravityEnable(0);
}

bool CCinematicSkeletonModel::setup(String& error, CStrList& warnings)
{
    // A scale outside 0.1 to 10 falls back to 1 rather than to the nearer limit: 0.05 and 12 both
    // become 1, while 10 is kept.
    if (modelScale < 0.1f || modelScale > 10.0f) {
        modelScale = 1.0f;
    }

    // Without a character info file the model named in the level is used. charInfoVariant then
    // stays null, so there is no cloth and setPartStatus does nothing.
    if (!charInfoFilename.isEmpty()) {
        charInfo = CCharacterInfoManager::getCharacterInfo(charInfoFilename, nullptr, 0, error, warnings);
        if (charInfo == nullptr) {
            return false;
        }
        charInfoVariant = charInfo->findVariantForActor(charInfoVariantName, charInfoFilename, error);
        if (charInfoVariant == nullptr) {
            return false;
        }
        // Has to happen before the cache call below, which loads the model by this name.
        modelInstance.setModelName(charInfoVariant->getModelName());
    }

    if (!CActor::setup(error, warnings)) {
        return false;
    }
    if (!modelInstance.cache(error, warnings, true)) {
        return false;
    }
    modelInstance.setModelScale(modelScale);

    char base[CDeformableModelInstance::kModelNameSize];
    // The cloth and soft-body files share the model's base name: "Dunt.dfm" leads to "Dunt.jug"
    // and "Dunt.sbs". The 8 spare bytes in defName hold the extension, so the name is not cut.
    baseName(modelInstance.getModelName(), base, sizeof base);
    char defName[CDeformableModelInstance::kModelNameSize + 8];
    if (charInfoVariant != nullptr) {
        CCharacterInfo::setupVariantModelInstance(charInfoVariant, &modelInstance, error);
        // The mode is chosen by the variant. 0 means no cloth, and processClothSim knows 1 to 3
        // and stops fatally on anything else.
        clothMode = charInfoVariant->getClothValue();
        if (clothMode != 0) {
            // A second set-up reuses the simulation it already has and only loads the definition
            // again.
            if (clothSim == nullptr) {
                clothSim = new (std::nothrow) CClothSim;
                if (clothSim == nullptr) {
                    GTFO("CCinematicSkeletonModel::setup - Out of memory allocating cloth sim");
                }
            }
            snprintf(defName, sizeof defName, "%s.jug", base);
            // Unlike a soft body, a variant that asks for cloth cannot do without its definition,
            // so a failed load fails the whole set-up.
            if (!clothSim->load(defName, error)) {
                return false;
            }
            clothSim->setup(&modelInstance, error);
        }
    }

    if (useSoftBody != 0) {
        if (softBodySim == nullptr) {
            softBodySim = new (std::nothrow) CSoftBodySim;
            if (softBodySim == nullptr) {
                GTFO("CCinematicSkeletonModel::setup - Out of memory allocation soft body sim");
            }
        }
        snprintf(defName, sizeof defName, "%s.sbs", base);
        // A model without a soft-body definition simply runs without one.
        DynamicString ignored;
        if (softBodySim->load(defName, ignored)) {
            softBodySim->setup(&modelInstance, error, nullptr, nullptr);
            startSoftBody();
        }
    }

    setBoundingBox(modelInstance.getGoodBoundingBox());
    // An instance that arrives with an animation on its first channel is put back to record 0,
    // which stands for none. What plays is then up to setAnimation.
    if (modelInstance.getChannel(0).animation != 0) {
        modelInstance.setAnimation(0, 0.0f, -1.0f, 0);
    }
    if (useCollision != 0) {
        flags |= kActorFlagCollidable;
    }
    if (!eventToRaiseAtSignal.setup(error)) {
        return false;
    }
    modelInstance.applyLookAt();
    modelInstance.initLOD();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Per frame

void CCinematicSkeletonModel::process(float dt)
{
    // Fading uses the plain dt and the animation the scaled one. At a time scale of 0.5 a step of
    // 0.04 moves the animation by 0.02, and at 0 the model freezes but still fades.
    const float scaled = dt * timeScale;
    updateAlpha(dt);
    // While a cinematic controls the actor, nothing after the fade runs: no animation step, no
    // pose, no bounds and no simulation.
    if ((flags & kActorFlagCinematControl) != 0) {
        return;
    }
    // Cleared at the start of each frame so that ProcessCanceledMotion applies only what this
    // frame produces. Without it, motion would pile up whenever m_useCanceledMotion is off.
    modelInstance.canceledTranslation = kZeroVector;
    modelInstance.canceledRotation = CQuat(1.0f, 0.0f, 0.0f, 0.0f);
    // A follower takes its frame and place from its leader and does not advance by itself. A
    // handle with a slot but no object means the leader has been deleted.
    if (master.ptr() != nullptr) {
        syncWithMaster(scaled);
    } else {
        if (master.slot != 0) {
            // The master was deleted: back to our own clock.
            stopSync();
        }
        advanceAnimation(scaled);
    }
    modelInstance.checkLOD(getBoundsCenter(), kLodNear, kLodFar);
    // The order matters from here on: look-at works on the finished pose, the animation's motion
    // may move the actor, and only then are the bounds and attached actors placed. The simulations
    // come last because they need the move just made.
    modelInstance.poseToAnimation();
    ProcessLookAt();
    ProcessCanceledMotion();
    setBoundingBox(modelInstance.getGoodBoundingBox());
    positionAttachedActors();
    processClothSim(scaled);
    processSoftBodySim(scaled);
    // The secondary motion has had this frame's move; standing still, the next frame gives it none.
    previousPos = pos;
}

// Ends everything processAnimationEvent has tracked. The tables are left empty, so a second call
// does nothing and the next animation may start the same names again.
void CCinematicSkeletonModel::stopTracked()
{
    for (int i = 0; i < trackedEffects.n(); ++i) {
        gFx.killEffect(trackedEffects[i].handle);
    }
    trackedEffects.empty();
    for (int i = 0; i < trackedSounds.n(); ++i) {
        if (trackedSounds[i].instance.isActive()) {
            trackedSounds[i].instance.stop();
        }
        trackedSounds[i].instance = HSoundInstance();
    }
    trackedSounds.empty();
}

void CCinematicSkeletonModel::setAnimation(const char* name, bool retrigger)
{
    // Without retrigger, asking for the animation already playing changes nothing and it keeps its
    // current frame. Scripts can therefore repeat the call every frame.
    if (!retrigger) {
        const char* const current = modelInstance.getCurrentAnimationName(0);
        if (current != nullptr && __kvo_stricmp(current, name) == 0) {
            return;
        }
    }
    CSkeleton* const skeleton = modelInstance.findSkeletonPtr();
    const int index = skeleton != nullptr ? skeleton->findAnimationByName(name) : -1;
    if (index < 0) {
        // A name the skeleton lacks may be meant for another model; a skeleton with no animations at all
        // is a content mistake that would otherwise leave the model standing in silence. Its record 0
        // stands for no animation, and every skeleton a tool writes has it.
        if (skeleton == nullptr || skeleton->getAnimationCount() <= 1) {
            OSReportError("%s: its skeleton holds no animations, so setAnimation(\"%s\") starts nothing", getName(), name);
        }
        return;
    }
    // Starts at frame 0. An entryTweenTime of -1 asks for the default blend.
    modelInstance.setAnimation(index, 0.0f, entryTweenTime, 0);
    // The old animation's sounds and effects go before the start step, which may start the new one's.
    if (index != currentAnimIndex) {
        stopTracked();
        currentAnimIndex = index;
    }
    // This is a complete frame of processing, so fade, bounds and simulations move too. It is
    // scaled like any other: a time scale of 0 poses the model without advancing it.
    process(kStartStep);
}

// Makes this model the leader and withWhom the follower, both starting the named animation at
// frame 0. Returns false for a null partner, for itself, or when either skeleton lacks the
// animation.
bool CCinematicSkeletonModel::syncWith(CCinematicSkeletonModel* withWhom, const char* name)
{
    if (withWhom == nullptr || withWhom == this) {
        return false;
    }
    CSkeleton* const mine = modelInstance.findSkeletonPtr();
    const int a = mine != nullptr ? mine->findAnimationByName(name) : -1;
    CDeformableModelInstance* const other = withWhom->getDFMInstancePtr();
    if (other == nullptr) {
        return false;
    }
    CSkeleton* const theirs = other->findSkeletonPtr();
    const int b = theirs != nullptr ? theirs->findAnimationByName(name) : -1;
    // Both lookups are finished before either model is touched, so a refused pairing leaves both
    // playing what they had.
    if (a == -1 || b == -1) {
        return false;
    }
    // The negative "use default" value is not passed on here; it becomes 0, so both models switch
    // at once with the same blend.
    const float tween = entryTweenTime >= 0.0f ? entryTweenTime : 0.0f;
    modelInstance.setAnimation(a, 0.0f, tween, 0);
    other->setAnimation(b, 0.0f, tween, 0);
    if (a != currentAnimIndex) {
        stopTracked();
        currentAnimIndex = a;
    }
    // Each side holds a handle to the other, and stopSync has to clear both.
    slave = CEntityHandle<CCinematicSkeletonModel>(withWhom);
    withWhom->master = CEntityHandle<CCinematicSkeletonModel>(this);
    // The follower's own priority is stored before it is overwritten, so stopSync can give it
    // back. With a leader at 100 the follower gets 101.
    withWhom->savedProcessPriority = withWhom->processPriority;
    withWhom->processPriority = processPriority + 1;
    return true;
}

// Copies the leader's frame instead of advancing by time, then moves this model onto the leader's
// "sync" tag. The step length is not used, so the follower's own time scale has no influence on
// its animation frame.
void CCinematicSkeletonModel::syncWithMaster(float /*dt*/)
{
    CCinematicSkeletonModel* const leader = master.ptr();
    if (leader == nullptr) {
        stopSync();
        return;
    }
    CDeformableModelInstance* const theirs = leader->getDFMInstancePtr();
    const float frame = theirs != nullptr ? theirs->getChannel(0).frame : 0.0f;
    // The follower keeps its own animation number, since the same name may have a different index
    // in its skeleton. The tween is 0 so that the copied frame shows at once.
    modelInstance.setAnimation(modelInstance.getChannel(0).animation, frame, 0.0f, 0);
    CXForm tagToBody;
    // Without the tag the animation still keeps in step, but the follower stays where it stands.
    if (theirs == nullptr || !theirs->getTagToOwnerMatrix("sync", &tagToBody)) {
        return;
    }
    CXForm localToParent;
    localToParent.setupLocalToParent(leader->pos, leader->orient);
    // The tag is taken into the leader's body first and then into the world. For an unturned
    // leader at (10, 0, 5) with the tag at (0, 0, 2), the follower lands at (10, 0, 7).
    const CXForm tagToWorld = tagToBody * localToParent;
    const CEulerAngles angles = tagToWorld.extractPBH_L2P();
    const CVector where = tagToWorld.getTranslation();
    setPosEulerAngles(&where, &angles);
}

// Works from either side of the pair. A model with a live follower releases that follower and
// returns; otherwise it gives up its own leader, if it has one.
void CCinematicSkeletonModel::stopSync()
{
    // Following a tag can leave a model tilted, so it is set upright with only its heading kept:
    // angles of (10, 90, 5) become (0, 90, 0).
    auto level = [](CCinematicSkeletonModel* model) {
        const CEulerAngles angles(0.0f, model->orient.heading, 0.0f);
        model->setPosEulerAngles(nullptr, &angles);
    };
    if (CCinematicSkeletonModel* const follower = slave.ptr()) {
        follower->processPriority = follower->savedProcessPriority;
        level(follower);
        follower->master = CEntityHandle<CCinematicSkeletonModel>();
        slave = CEntityHandle<CCinematicSkeletonModel>();
        return;
    }
    slave = CEntityHandle<CCinematicSkeletonModel>();
    // The slot is tested rather than the pointer, so a leader that has been deleted is also let
    // go. ptr() is then null and only this side has a handle to clear.
    if (master.slot != 0) {
        level(this);
        if (CCinematicSkeletonModel* const leader = master.ptr()) {
            leader->slave = CEntityHandle<CCinematicSkeletonModel>();
        }
        master = CEntityHandle<CCinematicSkeletonModel>();
    }
}

// An actor set by script wins while it exists. Otherwise the nearer of the two heroes is chosen by
// the distance between bounds centres, and the result is null when there is no hero.
CActor* CCinematicSkeletonModel::lookAtTarget() const
{
    CActor* target = lookAtActor.ptr();
    if (target != nullptr) {
        return target;
    }
    float best = 0.0f;
    for (int i = 0; i < 2; ++i) {
        CActor* const hero = CGameBase::getHeroActor(i);
        if (hero == nullptr) {
            continue;
        }
        const float distance = (hero->getBoundsCenter() - getBoundsCenter()).length();
        // Only a strictly nearer hero replaces the choice: the earlier one wins a tie.
        if (target == nullptr || distance < best) {
            target = hero;
            best = distance;
        }
    }
    return target;
}

void CCinematicSkeletonModel::ProcessLookAt()
{
    const CSkeletalAnimation* const animation = modelInstance.getCurrentAnimationPtr(0);
    // Looking at a target is a property of the animation: without its flag the head is left as the
    // animation poses it. lookAtActive follows the flag alone and stays true when no target is
    // found.
    lookAtActive = animation != nullptr && (animation->getFlags() & kLookAtAnimationFlag) != 0;
    if (!lookAtActive) {
        return;
    }
    CActor* const target = lookAtTarget();
    if (target == nullptr) {
        return;
    }
    // Turns the target's world position into model space. The transposed rotation undoes the
    // actor's own turn; for an unturned actor at (10, 0, 0) and a target at (12, 1, 0) the result
    // is (2, 1, 0).
    const CVector p = dirMat.transformTransposed(target->getBoundsCenter() - pos);
    modelInstance.setLookatFlagsOff(4);
    modelInstance.setLookatPosInModelSpace(p);
    modelInstance.setLookatEyePosInModelSpace(p);
    modelInstance.applyLookAt();
}

// Moves the actor by the motion taken out of the animation, when the property asks for it. Without
// that the animation plays on the spot.
void CCinematicSkeletonModel::ProcessCanceledMotion()
{
    if (!m_useCanceledMotion) {
        return;
    }
    // The translation is in model space, so it is turned by the actor's present rotation before
    // being added, and that happens before the new rotation is built.
    const CVector newPos = pos + dirMat.transform(modelInstance.canceledTranslation);
    CMatrix newMatrix;
    newMatrix.fromQuatL2P(modelInstance.canceledRotation * dirMat.toQuatL2P());
    // Going through setPos stores the old position in previousPos, so the simulations feel this
    // step as movement.
    setPos(&newPos, &newMatrix);
    // Used up now, so applying it again before the next animation step would move nothing.
    modelInstance.canceledTranslation = kZeroVector;
    modelInstance.canceledRotation = CQuat(1.0f, 0.0f, 0.0f, 0.0f);
}

// The move since previousPos, turned into model space for the simulations. A move longer than 1
// counts as a jump and gives zero, so a teleport does not whip the cloth: 0.2 is passed on, 5 is
// not.
CVector CCinematicSkeletonModel::frameMotion() const
{
    const CVector motion = dirMat.transformTransposed(pos - previousPos);
    return motion.length() > 1.0f ? kZeroVector : motion;
}

void CCinematicSkeletonModel::processClothSim(float dt)
{
    // A time scale of 0 holds the cloth too, though its own step would round a zero step up.
    if (clothMode == 0 || dt == 0.0f) {
        return;
    }
    // clothSim needs no null test, because setup allocates it whenever it sets a mode other than
    // 0.
    clothSim->pump();
    CVector motion = frameMotion();
    // Mode 1 takes the whole step at once. Modes 2 and 3 both pass a count of 2 but through
    // different calls, so they are not interchangeable.
    switch (clothMode) {
    case 1:
        clothSim->process(dt, &modelInstance, &motion, &pos, &dirMat, 1);
        break;
    case 2:
        clothSim->processSplit(dt, 2, &modelInstance, &motion, &pos, &dirMat, 1);
        break;
    case 3:
        clothSim->process(dt, 2, &modelInstance, &motion, &pos, &dirMat, 1);
        break;
    default:
        GTFO("CCinematicSkeletonModel::processClothSim - unknown cloth mode");
    }
}

void CCinematicSkeletonModel::processSoftBodySim(float dt)
{
    // useSoftBody governs every frame, not only set-up. With it at 0 not even the resting pose
    // below is updated.
    if (useSoftBody == 0 || softBodySim == nullptr) {
        return;
    }
    // A resting soft body's shapes follow the animated bones whatever the clock does.
    if (softBodySim->isSBSActive() == 0) {
        softBodySim->pose(&modelInstance, &pos, &dirMat);
        return;
    }
    // A time scale of 0 holds a running soft body as it holds the cloth.
    if (dt == 0.0f) {
        return;
    }
    softBodySim->pump();
    CVector motion = frameMotion();
    softBodySim->process(dt, &modelInstance, &motion, &pos, &dirMat, 1, 1);
}

// ---------------------------------------------------------------------------------------------
// Animation events

void CCinematicSkeletonModel::processAnimationEvent(const SAnimationEvent* event)
{
    if (event == nullptr) {
        return;
    }
    // The kind decides what the data pointer is cast to, so a kind and its data type have to
    // change together. Kinds not listed are ignored.
    switch (event->kind) {
    case kEventSignal:
        processAnimationSignal(event);
        break;
    case kEventSound: {
        SAnimationSoundEventData* const data = static_cast<SAnimationSoundEventData*>(event->data);
        // The event goes ahead only when the number drawn is below the probability: at 0.25 a draw
        // of 0.1 plays and a draw of 0.25 does not.
        if (data == nullptr || randomUnit() >= data->probability) {
            return;
        }
        // A one-shot ends by itself, so it is not tracked and can sound again on the next pass of
        // the animation.
        if (data->sound.isOneshot()) {
            data->sound.start(pos, this);
            return;
        }
        for (int i = 0; i < trackedSounds.n(); ++i) {
            if (trackedSounds[i].sound == data->sound) {
                return;
            }
        }
        // Tracked until the animation changes, so each sound event plays once per animation.
        sTrackedSound tracked;
        tracked.sound = data->sound;
        tracked.instance = data->sound.start(pos, this);
        trackedSounds.add(tracked);
        break;
    }
    case kEventEffect: {
        const SAnimationEffectEventData* const data = static_cast<const SAnimationEffectEventData*>(event->data);
        if (data == nullptr || randomUnit() >= data->probability) {
            return;
        }
        // The name field in the event data may be full to its last byte without a terminator. The
        // copy is one byte longer and always ends in zero; the tag below is treated the same way.
        char name[sizeof data->name + 1];
        memcpy(name, data->name, sizeof data->name);
        name[sizeof data->name] = '\0';
        for (int i = 0; i < trackedEffects.n(); ++i) {
            // An endless effect of this name is already running, so another pass of the animation
            // must not stack a second one on it.
            if (__kvo_stricmp(trackedEffects[i].name, name) == 0) {
                return;
            }
        }
        if (gVortexa == nullptr) {
            return;
        }
        const int handle = gVortexa->startEffect(name, 0, true);
        // Only an endless effect is kept, to be killed when the animation changes; one that ends by
        // itself may start again on every pass. A start that failed has no duration either, so its
        // name is kept too and not tried again before the animation changes.
        if (gVortexa->getEffectDuration(handle) <= 0.0f) {
            sTrackedAnimationEffect tracked;
            tracked.handle = handle;
            snprintf(tracked.name, sizeof tracked.name, "%s", name);
            trackedEffects.add(tracked);
        }
        char tag[sizeof data->tag + 1];
        memcpy(tag, data->tag, sizeof data->tag);
        tag[sizeof data->tag] = '\0';
        // A bone index of 0 or more comes first, then a named tag, and with neither the effect
        // follows the actor itself. The positions are passed as addresses, not as values.
        if (data->bone >= 0) {
            gVortexa->attachEffectToDeformableModelBone(handle, &modelInstance, &pos, &dirMat, data->bone);
        } else if (tag[0] != '\0') {
            gVortexa->attachEffectToDeformableModelTag(handle, &modelInstance, &pos, &dirMat, tag);
        } else {
            gVortexa->attachEffectPositionAndOrientation(handle, &pos, &dirMat);
        }
        break;
    }
    default:
        break;
    }
}

void CCinematicSkeletonModel::processAnimationSignal(const SAnimationEvent* event)
{
    // With no script function bound to the event, signals are dropped without building a frame.
    if (eventToRaiseAtSignal.getTarget() == 0) {
        return;
    }
    // The script machine addresses objects with 32 bits.
    u32 frame[2];
    // The order follows kSignalDeclaration, object first and signal value second. The frame's 8
    // bytes have to agree with kSignalFrameSize.
    frame[0] = toAddress32(this);
    frame[1] = static_cast<u32>(event->dataIndex);
    eventToRaiseAtSignal.call(frame, sizeof frame, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Other actor hooks

void CCinematicSkeletonModel::setPos(const CVector* position, const CMatrix* matrix)
{
    // Has to be taken before the base moves the actor, as frameMotion measures the move from here.
    previousPos = pos;
    CActorBase::setPos(position, matrix);
}

void CCinematicSkeletonModel::onCinematApplied(bool applied)
{
    CActor::onCinematApplied(applied);
    // process skips the bounds while a cinematic is in control, so they are brought up to date
    // with the pose here.
    setBoundingBox(modelInstance.getGoodBoundingBox());
}

bool CCinematicSkeletonModel::collideWithMe(CCollisionInfo& query)
{
    // With collision off, only the query purpose that every actor answers gets through. The flag
    // set in setup is thus not the only gate.
    if (useCollision == 0 && query.purpose != kPurposeAlwaysAnswered) {
        return false;
    }
    return collideWithMySkeletalModel(query, modelInstance);
}

void CCinematicSkeletonModel::onEnabled(bool on)
{
    // Disabling silences the tracked sounds and effects and stops the soft body. Enabling starts
    // only the soft body; sounds and effects return when the animation raises their events again.
    if (!on) {
        stopTracked();
        if (softBodySim != nullptr) {
            softBodySim->stopSBS();
        }
    } else if (useSoftBody != 0 && softBodySim != nullptr) {
        startSoftBody();
    }
    CActor::onEnabled(on);
}

bool CCinematicSkeletonModel::addToDisplayList(CDisplayList& list)
{
    // Both refusals come before instance(), so they leave the list's depth as it was.
    if (!g_DrawSkinned || mCurrentAlpha <= 0.0f) {
        return false;
    }
    instance(list);
    s32 nodeFlags = modelInstance.getDisplayListFlags();
    // Removes just the shadow bit from the flags: 7 becomes 3.
    if (!castShadows) {
        nodeFlags &= ~kShadowCastingFlag;
    }
    CDisplayListNode* node = nullptr;
    const s32 visibility = list.checkBox(lBoundingBox, nodeFlags);
    if ((visibility & kVisibleBits) != 0) {
        SDeformableModelRenderOptions options;
        options.setDefaults();
        // The box has already been tested above and its result is passed along, hence the variant
        // that does not reject again.
        node = modelInstance.addToDisplayListNoTrivialReject(list, visibility, options);
        setAlphaFade(node);
    }
    if (node != nullptr) {
        setCustomAmbient(node);
        // The value and its flag on the node are set together; the flag is added only when the rim
        // light is on.
        node->customAmbientSecond = bCustomRimLightEnabled;
        if (bCustomRimLightEnabled) {
            node->flags |= CDisplayListNode::kFlagCustomAmbientSecond;
        }
    }
    // Balances the instance() call above. A return added between the two would leave the depth
    // wrong for everything drawn afterwards.
    --list.instanceDepth;
    return node != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Script-facing operations

float CCinematicSkeletonModel::getAnimationTime() const
{
    CSkeleton* const skeleton = modelInstance.findSkeletonPtr();
    if (currentAnimIndex < 0 || skeleton == nullptr) {
        return 0.0f;
    }
    const float fps = skeleton->getAnimation(currentAnimIndex).getFramesPerSecond();
    // Frames divided by frames per second: frame 45 at 30 gives 1.5 seconds. A rate of 0 gives 0
    // instead of a division by zero.
    return fps != 0.0f ? modelInstance.getChannel(0).frame / fps : 0.0f;
}

void CCinematicSkeletonModel::setAnimationTime(float exactTime)
{
    CSkeleton* const skeleton = modelInstance.findSkeletonPtr();
    if (currentAnimIndex < 0 || skeleton == nullptr) {
        return;
    }
    const float fps = skeleton->getAnimation(currentAnimIndex).getFramesPerSecond();
    if (fps == 0.0f) {
        return;
    }
    // The reverse of getAnimationTime: 1.5 seconds at 30 frames per second is frame 45. The zero
    // tween makes the jump immediate.
    modelInstance.setAnimation(currentAnimIndex, exactTime * fps, 0.0f, 0);
}

float CCinematicSkeletonModel::getAnimationLength(const char* name) const
{
    CSkeleton* const skeleton = modelInstance.findSkeletonPtr();
    const int index = skeleton != nullptr ? skeleton->findAnimationByName(name) : -1;
    // An unknown name and a missing skeleton both give 0, so a script cannot tell them from an
    // animation of no length.
    return index >= 0 ? skeleton->getAnimation(index).getLength() : 0.0f;
}

void CCinematicSkeletonModel::setPartStatus(const char* partName, bool status)
{
    if (charInfoVariant == nullptr) {
        return;
    }
    DynamicString error;
    // Part names are known only to the character info variant. An unknown name is ignored, and its
    // message goes no further than this function.
    const int part = charInfoVariant->getKeyPart(partName, error);
    if (part >= 0) {
        modelInstance.setPartStatus(part, status);
    }
}

void CCinematicSkeletonModel::enableSoftBody(bool enable)
{
    // The simulation exists only if setup ran with useSoftBody set, so a script cannot bring in a
    // soft body that the level did not ask for.
    if (softBodySim == nullptr) {
        return;
    }
    // A body that is already running is left alone, so repeated calls do not restart it.
    if (enable && softBodySim->isSBSActive() == 0) {
        // A zero impulse at a zero hit point pushes nothing but brings the bodies' speed limits.
        CVector impulse(0.0f, 0.0f, 0.0f);
        CVector hitPoint(0.0f, 0.0f, 0.0f);
        softBodySim->startSBS(this, &modelInstance, &pos, &dirMat, &impulse, &hitPoint, 1);
        softBodySim->cancelMomentum();
    } else if (!enable) {
        softBodySim->stopSBS();
    }
}

bool CCinematicSkeletonModel::setCustomRimLightEnabled(bool enabled)
{
    const bool previous = bCustomRimLightEnabled;
    bCustomRimLightEnabled = enabled;
    // The old setting is returned so that a script can put it back later.
    return previous;
}

// ---------------------------------------------------------------------------------------------
// Class

void CCinematicSkeletonModel::initClass(CEntityClassTypeRegistry* registry)
{
    registryEntry.registerAndInherit(registry);
    initProperties();
    const char* const kClass = "CCinematicSkeletonModel";
    TalvoVirtualMachine::exportClass(kClass, "CActor", -1);
    // Each declaration fixes the frame its proxy reads, so the two must change together. Here the
    // object is at 0, the name at 4 and the flag at 8.
    TalvoVirtualMachine::exportNativeFunction(kClass, "void setAnimation(string animationName, bool retriggerIfSameAnim = false)",
                                              CSM_setAnimation_proxy);
    TalvoVirtualMachine::exportNativeFunction(kClass, "void setAnimationTime(float const exactTime)",
                                              CSM_setAnimationTime_proxy);
    TalvoVirtualMachine::exportNativeFunction(kClass, "float getAnimationTime()", CSM_getAnimationTime_proxy);
    TalvoVirtualMachine::exportNativeFunction(kClass, "float getAnimationLength(string animationName)",
                                              CSM_getAnimationLength_proxy);
    TalvoVirtualMachine::exportNativeFunction(kClass, "void setPartStatus(string partName, bool status)",
                                              CSM_setPartStatus_proxy);
    TalvoVirtualMachine::exportNativeFunction(kClass, "void enableSoftBody(bool enable)", CSM_enableSoftBody_proxy);
    TalvoVirtualMachine::exportNativeFunction(kClass, "bool syncWith(@CCinematicSkeletonModel withWhom, string animationName)",
                                              CSM_syncWith_proxy);
    TalvoVirtualMachine::exportNativeFunction(kClass, "void stopSync()", CSM_stopSync_proxy);
    TalvoVirtualMachine::exportNativeFunction(kClass, "bool setCustomRimLightEnabled(bool bEnabled)",
                                              CSM_setCustomRimLightEnabled_proxy);
    TalvoVirtualMachine::exportNativeFunction(kClass, "void setTimeScale(float timeScale)", CSM_setTimeScale_proxy);
    TalvoVirtualMachine::exportNativeFunction(kClass, "void SetLookAtActor(@CActor actor)", CSM_SetLookAtActor_proxy);
}

// Ties each name in the level text to a member by its offset, type and size, so a member that
// changes type needs its line here changed too. clothMode is absent because setup takes it from
// the variant.
void CCinematicSkeletonModel::initProperties()
{
    CEntityClassType& type = registryEntry;
    type.add(CEntityProperty::eType_String, "Character info file", "charInfoFilename",
             ENTITY_MEMBER_OFFSET(CCinematicSkeletonModel, charInfoFilename), true, sizeof(DynamicString));
    type.add(CEntityProperty::eType_CDFMInstance, "Model file", "modelInstance",
             ENTITY_MEMBER_OFFSET(CCinematicSkeletonModel, modelInstance), true, sizeof(CDeformableModelInstance));
    type.add(CEntityProperty::eType_int, "Collides ?", "useCollision",
             ENTITY_MEMBER_OFFSET(CCinematicSkeletonModel, useCollision), true, 4);
    type.add(CEntityProperty::eType_int, "Use SoftBody Sim?", "useSoftBody",
             ENTITY_MEMBER_OFFSET(CCinematicSkeletonModel, useSoftBody), true, 4);
    type.add(CEntityProperty::eType_CEventCommand, "Anim signal Event", "eventToRaiseAtSignal",
             ENTITY_MEMBER_OFFSET(CCinematicSkeletonModel, eventToRaiseAtSignal), true, 20);
    type.add(CEntityProperty::eType_bool, "Cast shadows", "castShadows",
             ENTITY_MEMBER_OFFSET(CCinematicSkeletonModel, castShadows), true, 1);
    type.add(CEntityProperty::eType_bool, "Custom Rim Light Enabled", "bCustomRimLightEnabled",
             ENTITY_MEMBER_OFFSET(CCinematicSkeletonModel, bCustomRimLightEnabled), true, 1);
    type.add(CEntityProperty::eType_float, "Uniform Scaling (0 < modelScale <= 10)", "modelScale",
             ENTITY_MEMBER_OFFSET(CCinematicSkeletonModel, modelScale), true, 4);
    type.add(CEntityProperty::eType_float, "Entry Tween Time (in seconds, -1 == use default)", "entryTweenTime",
             ENTITY_MEMBER_OFFSET(CCinematicSkeletonModel, entryTweenTime), true, 4);
    type.add(CEntityProperty::eType_bool, "Apply Motion From Animations", "m_useCanceledMotion",
             ENTITY_MEMBER_OFFSET(CCinematicSkeletonModel, m_useCanceledMotion), true, 1);
    type.add(CEntityProperty::eType_bool, "Never Cull", "m_doNotCull",
             ENTITY_MEMBER_OFFSET(CCinematicSkeletonModel, m_doNotCull), true, 1);
}
