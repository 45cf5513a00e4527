/*
 * Drives a deformable model's bones from a cloth simulation, a soft body simulation or both.
 * Set-up loads each from a file named after the model, and the soft body runs between the start
 * and stop of processing. Each frame applies path pulls and wind first, then steps the
 * simulations, then refits the bounding box and the attached actors. With a soft body the actor
 * follows its first bone, so paths, parents and damage act on it through forces on the bones.
 * Moves imposed from outside go through setPos, which also notifies the simulations.
 */
#include "entity/bonesim_actor.h"

#include "anim/bonesim.h"
#include "anim/deformable_model.h"
#include "anim/softbody.h"
#include "collision/collision_info.h"
#include "entity/camera_path_actor.h"
#include "entity/damage_info.h"
#include "foundation/core/fatal.h"
#include "foundation/math/math_utils.h"
#include "foundation/math/xform.h"
#include "foundation/strings/engine_string.h"
#include "game/game_base.h"
#include "physics/body.h"
#include "physics/joint_kinds.h"
#include "render/display_list.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <cstring>
#include <new>

int CBoneSimActor::fileVersion = 4;
CEntityClassType CBoneSimActor::registryEntry("CBoneSimActor", &CBoneSimActor::CreateFunc,
                                              &CBoneSimActor::fileVersion, 4, &CActor::registryEntry,
                                              sizeof(CBoneSimActor));

int CBoneSimActorBase::fileVersion = 1;
// Has no create function, and its parent is CActor just as for CBoneSimActor, so the two are
// siblings in the registry.
CEntityClassType CBoneSimActorBase::registryEntry("CBoneSimActorBase", nullptr, &CBoneSimActorBase::fileVersion, 1,
                                                  &CActor::registryEntry, sizeof(CActor));

namespace {

// The soft body's hinge joint kind in its definition files.
constexpr int kSoftBodyHinge = 1;
// Kernel hinge parameters: low stop, high stop, stop ERP, stop CFM.
constexpr int kParamLoStop = 0;
constexpr int kParamHiStop = 1;
constexpr int kParamStopERP = 7;
constexpr int kParamStopCFM = 8;
constexpr s32 kDisplayDrawBits = 0x807;
// Longest model base name a definition file name is built from.
constexpr int kSimNameSize = 64;

CVector unitOrZero(const CVector& v)
{
    const float length = v.length();
    // Written as a negated comparison so that a length that is not a number gives the zero vector
    // as well.
    if (!(length > 0.0f)) {
        return CVector(0, 0, 0);
    }
    return v * (1.0f / length);
}

// "<base name of the model file><extension>", without folder; false when it does not fit.
bool simFileName(const char* modelName, const char* extension, char* out, int size)
{
    // "props/asparagus_single.dfm" with ".sbs" gives "asparagus_single.sbs". Both kinds of slash
    // and a drive colon end a folder part.
    const char* base = modelName;
    for (const char* p = modelName; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\' || *p == ':') {
            base = p + 1;
        }
    }
    // Searched for in the base name only, so a dot in a folder name is not taken for the
    // extension. Without a dot the whole base name is kept.
    const char* dot = strrchr(base, '.');
    const size_t baseLength = dot != nullptr ? static_cast<size_t>(dot - base) : strlen(base);
    // The 1 is for the terminator: a buffer of 64 with a 4-character extension leaves at most 59
    // characters for the base name.
    if (baseLength + strlen(extension) + 1 > static_cast<size_t>(size)) {
        return false;
    }
    // memcpy writes no terminator; the strcpy after it supplies one.
    memcpy(out, base, baseLength);
    strcpy(out + baseLength, extension);
    return true;
}

// The object sits at offset 0 of the script frame and the arguments start at offset 4. The proxies
// do nothing when this returns null.
CBoneSimActor* boneSimObject(void* frame, const char* nullMessage)
{
    return frameObjectOrException<CBoneSimActor>(frame, 0, nullMessage);
}

void CBoneSimActor_setMaxWind_proxy(void* frame)
{
    CBoneSimActor* const actor = boneSimObject(frame, "CBoneSimActor::setMaxWind - called on NULL object");
    if (actor != nullptr) {
        actor->setMaxWind(frameVector(frame, 4));
    }
}

void CBoneSimActor_setMinWind_proxy(void* frame)
{
    CBoneSimActor* const actor = boneSimObject(frame, "CBoneSimActor::setMinWind - called on NULL object");
    if (actor != nullptr) {
        actor->setMinWind(frameVector(frame, 4));
    }
}

void CBoneSimActor_followCameraPath_proxy(void* frame)
{
    CBoneSimActor* const actor = boneSimObject(frame, "CBoneSimActor::followCameraPath - called on NULL object");
    if (actor != nullptr) {
        actor->followCameraPath(frameInt(frame, 4));
    }
}

void CBoneSimActor_setJointConstraints_proxy(void* frame)
{
    CBoneSimActor* const actor = boneSimObject(frame, "CBoneSimActor::setJointConstraints - called on NULL object");
    if (actor != nullptr) {
        actor->setJointConstraints(frameFloat(frame, 4), frameFloat(frame, 8), frameFloat(frame, 12));
    }
}

} // namespace

CBoneSimActor::CBoneSimActor()
    : clothSim(nullptr),
      softBodySim(nullptr),
      hasClothSim(0),
      hasSoftBodySim(1),
      maxWind(0, 0, 0),
      minWind(0, 0, 0),
      collideWithActors(false),
      rendersShadow(true),
      selfCollision(false),
      cameraPath(),
      deleteAtEndOfPath(true),
      followedBone(0),
      pathTime(0.0f),
      following(false),
      prevPos(0, 0, 0)
{
    modelInstance.setModelName("asparagus_single.dfm");
}

CBoneSimActor::~CBoneSimActor()
{
    // Both simulations are owned by the actor; the one that was not asked for is null.
    delete clothSim;
    delete softBodySim;
}

CEntity* CBoneSimActor::CreateFunc()
{
    return new CBoneSimActor;
}

// ---------------------------------------------------------------------------------------------
// Set-up

bool CBoneSimActor::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings)) {
        return false;
    }
    // The model has to be loaded before either simulation is set up, since both are given the
    // model instance.
    if (!modelInstance.cache(error, warnings)) {
        return false;
    }
    modelInstance.setAnimation(1, 0.0f);

    char simName[kSimNameSize];
    if (hasClothSim) {
        if (!simFileName(modelInstance.getModelName(), ".jug", simName, sizeof simName)) {
            error.printf("CBoneSimActor::setup - model name too long for a cloth file: %s",
                         modelInstance.getModelName());
            return false;
        }
        clothSim = new (std::nothrow) CClothSim;
        if (clothSim == nullptr) {
            GTFO("CCharacter::setup - Out of memory allocating cloth sim");
        }
        if (!clothSim->load(simName, error)) {
            return false;
        }
        clothSim->setup(&modelInstance, error);
        // The cloth's ground is the height at which the actor stands at this moment.
        clothSim->setWorldGroundHeight(pos.y);
    }
    if (hasSoftBodySim) {
        if (!simFileName(modelInstance.getModelName(), ".sbs", simName, sizeof simName)) {
            error.printf("CBoneSimActor::setup - model name too long for a soft body file: %s",
                         modelInstance.getModelName());
            return false;
        }
        softBodySim = new (std::nothrow) CSoftBodySim;
        if (softBodySim == nullptr) {
            GTFO("CBoneSimActor::setup - Out of memory alloc soft body sim");
        }
        // A file that does not load leaves an empty definition; the set-up below decides.
        String ignored;
        softBodySim->load(simName, ignored);
        softBodySim->setSelfCollide(selfCollision);
        softBodySim->setCollideWithHero(true);
        if (!softBodySim->setup(&modelInstance, error, nullptr, nullptr)) {
            return false;
        }
    }
    flags |= kActorFlagCollidable;
    // Wind set before set-up is lost here, so scripts have to set it afterwards.
    maxWind = CVector(0, 0, 0);
    minWind = CVector(0, 0, 0);
    setBoundingBox(modelInstance.getGoodBoundingBox());
    // The handle is a level property and may name an entity of another class, hence the cast by
    // class hash. followCameraPath checks for a null path before it starts.
    CEntity* const named = hCameraPath.CEntityHandleBase::ptr();
    cameraPath = static_cast<CCameraPathActor*>(CEntity::cast(named, CCameraPathActor::registryEntry.nameHash));
    prevPos = pos;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Processing

void CBoneSimActor::startSoftBody()
{
    if (softBodySim != nullptr) {
        // The simulation is given the addresses of the actor's own position and orientation. Both
        // startProcessing and attachNotify come through here, so this can be called again without
        // a stop in between.
        softBodySim->startSBS(this, &modelInstance, &pos, &dirMat, nullptr, nullptr, 0);
    }
}

void CBoneSimActor::startProcessing()
{
    CActorBase::startProcessing();
    startSoftBody();
}

void CBoneSimActor::stopProcessing(EStopProcessingReason reason)
{
    CActorBase::stopProcessing(reason);
    if (softBodySim != nullptr) {
        softBodySim->stopSBS();
    }
}

void CBoneSimActor::attachNotify()
{
    // An attached soft body is moved by pulling its first bone, which needs the simulation
    // started.
    startSoftBody();
    CActorBase::attachNotify();
}

void CBoneSimActor::refreshBoundingBox()
{
    setBoundingBox(modelInstance.getGoodBoundingBox());
}

void CBoneSimActor::process(float dt)
{
    updateAlpha(dt);
    // The path's pull comes before the soft body step below, so it acts within the same frame.
    if (following) {
        followPath(dt);
    }
    if (clothSim != nullptr) {
        // Each axis draws its own random number, so the direction of the gust varies as well as
        // its strength. Where minimum and maximum are equal the random part drops out: 3 and 3
        // give 3.
        CVector wind(minWind.x + randomUnit() * (maxWind.x - minWind.x),
                     minWind.y + randomUnit() * (maxWind.y - minWind.y),
                     minWind.z + randomUnit() * (maxWind.z - minWind.z));
        CVector gameWind(0, 0, 0);
        if (gGameBase == nullptr || !gGameBase->getWindVel(pos, &gameWind)) {
            // When there is no game or it reports no wind, whatever the call left in the vector is
            // discarded.
            gameWind = CVector(0, 0, 0);
        }
        // Both winds are scaled by the frame time, so a wind of 4 over 0.05 seconds is applied as
        // 0.2. Calm winds are skipped.
        for (const CVector& force : {wind * dt, gameWind * dt}) {
            if (force.length() > 0.0f) {
                clothSim->applyForceToSystem(force);
            }
        }
        CVector still(0, 0, 0);
        clothSim->process(dt, &modelInstance, &still, &pos, &dirMat, 2);
        refreshBoundingBox();
    }
    // A soft body at rest is not stepped, and the actor's position and bounding box stay as they
    // are.
    if (softBodySim != nullptr && !softBodySim->isSBSAtRest()) {
        if (softBodySim->boneCount > 0) {
            // The actor stands where its first bone's body is. It moves there before the bones are read
            // back, so they are measured from where the model is drawn. Straight to the base: the jump
            // is the simulation's own, so there is nothing to pump.
            const CVector first = boneWorldPosition(0);
            // Passing by the override also leaves prevPos untouched, so it keeps the position from
            // before the last outside move.
            CActorBase::setPos(&first, nullptr);
        }
        CVector still(0, 0, 0);
        softBodySim->processBonesim(dt, &modelInstance, &still, &pos, &dirMat);
        refreshBoundingBox();
    }
    // Comes last, so that attached actors are placed by this frame's position and bones.
    positionAttachedActors();
}

// Halves the bone's velocity before adding the force, which damps a pull repeated every frame: a
// bone moving at 6 goes on from 3. The caller guarantees a soft body and a valid index; a bone
// without a body is left alone.
void CBoneSimActor::pullBone(int bone, const CVector& force)
{
    dxBody* const body = softBodySim->bones[bone]->body;
    if (body == nullptr) {
        return;
    }
    const float* const v = BodyGetLinearVel(body);
    BodySetLinearVel(body, v[0] * 0.5f, v[1] * 0.5f, v[2] * 0.5f);
    BodyAddExternalForce(body, force.x, force.y, force.z);
}

// Prefers the physics body's position, and falls back on the stored one for a bone without a body.
// It needs a soft body and a valid index, neither of which it checks.
CVector CBoneSimActor::boneWorldPosition(int bone) const
{
    const CSoftBodyBone* const simulated = softBodySim->bones[bone];
    if (simulated->body == nullptr) {
        return simulated->worldPos;
    }
    const float* const p = BodyGetPosition(simulated->body);
    return CVector(p[0], p[1], p[2]);
}

// A request is dropped without notice when there is no path or soft body, when the index is out of
// range, or while a path is already being followed. A running path is therefore never restarted.
void CBoneSimActor::followCameraPath(int boneIndex)
{
    if (cameraPath.ptr() == nullptr || softBodySim == nullptr || following || boneIndex < 0 ||
        boneIndex >= softBodySim->boneCount) {
        return;
    }
    followedBone = boneIndex;
    pathTime = 0.0f;
    following = true;
}

void CBoneSimActor::followPath(float dt)
{
    CCameraPathActor* const path = cameraPath.ptr();
    // Checked again each frame, because the path actor can go away after following has begun.
    if (path == nullptr || softBodySim == nullptr || followedBone >= softBodySim->boneCount) {
        following = false;
        return;
    }
    // The path ends when its last key does: a start of 4 and a duration of 2 give 6. Without keys
    // the end is 0, so the first frame that takes time finishes it.
    float endTime = 0.0f;
    const int keys = path->getKeyCount();
    if (keys > 0) {
        const CSplinePath::SSplineKey* const last = path->getKey(keys - 1);
        endTime = last->startTime + last->duration;
    }
    pathTime += dt;
    // A frame that takes no time has no speed to pull with.
    if (dt > 0.0f) {
        const CVector d = path->getWPosForTime(pathTime) - boneWorldPosition(followedBone);
        const float distance = d.length();
        // Capping the reach at dt limits the speed gained per frame to 1 unit per second for the
        // whole mass. With dt 0.05, distance 2 and mass 3, the reach is 0.05 and the force 0.05 /
        // 0.05 / 0.05 * 3 = 60. At distance 0.01 it falls to 12, easing the bone onto the path.
        const float reach = dt < distance ? dt : distance;
        const float magnitude = reach / dt / dt * softBodySim->getMass(true);
        pullBone(followedBone, unitOrZero(d) * magnitude);
    }
    if (pathTime > endTime) {
        if (deleteAtEndOfPath) {
            // The actor is disabled here, not destroyed, and following stays set.
            enable(false);
        } else {
            following = false;
        }
    }
}

void CBoneSimActor::setJointConstraints(float range, float erp, float cfm)
{
    if (softBodySim == nullptr) {
        return;
    }
    for (int i = 0; i < softBodySim->boneCount; ++i) {
        CSoftBodyBone* const bone = softBodySim->bones[i];
        // Only hinges take these parameters, and a bone may have no joint at all.
        if (bone->jointKind != kSoftBodyHinge || bone->joint == nullptr) {
            continue;
        }
        // The limits are symmetric: a range of 0.5 allows -0.5 to 0.5. The ERP sets how much of an
        // overshoot is corrected per step, and a larger CFM makes the stop softer.
        JointSetHingeParam(bone->joint, kParamLoStop, -range);
        JointSetHingeParam(bone->joint, kParamHiStop, range);
        JointSetHingeParam(bone->joint, kParamStopERP, erp);
        JointSetHingeParam(bone->joint, kParamStopCFM, cfm);
    }
}

// ---------------------------------------------------------------------------------------------
// Motion from outside

void CBoneSimActor::setPos(const CVector* newPosition, const CMatrix* matrix)
{
    // Keeps the old position before the base overwrites it. The simulations are pumped only after
    // the move, since the jump came from outside them.
    prevPos = pos;
    CActorBase::setPos(newPosition, matrix);
    if (clothSim != nullptr) {
        clothSim->pump();
    }
    if (softBodySim != nullptr) {
        softBodySim->pump();
    }
}

void CBoneSimActor::attachParentMovedNotify(const CXForm& parentToWorld)
{
    // Transforms apply from left to right: the attachment offset, then the tag's bone if there is
    // one, then the parent. This plain product stands when no tag is named or the parent does not
    // know it.
    CXForm objectToWorld = attachOffset * parentToWorld;
    CXForm tagToBody;
    if (!attachTagName.isEmpty() && attachParent != nullptr &&
        attachParent->getBoneToBodyMatrix(attachTagName, &tagToBody)) {
        // The bone's scale is removed so that it does not carry over to the attached actor.
        tagToBody.noScale();
        objectToWorld = attachOffset * tagToBody * parentToWorld;
    }
    // Without simulated bones there is nothing to pull, so the actor is placed rigidly.
    if (softBodySim == nullptr || softBodySim->boneCount == 0) {
        warpToObjectToWorld(objectToWorld);
        return;
    }
    CVector d = objectToWorld.getTranslation() - boneWorldPosition(0);
    const float distance = d.length();
    // Beyond 1 unit the direction is normalised and the force grows linearly: distance 3 gives 300
    // times the mass. Within 1 unit the vector keeps its length, so the force falls with the
    // square: 0.5 gives 25 times the mass. Both meet at 100 for a distance of 1.
    if (distance > 1.0f) {
        d = d * (1.0f / distance);
    }
    pullBone(0, d * (100.0f * distance * softBodySim->getMass(true)));
}

bool CBoneSimActor::getHurt(SDamageInfo& damage)
{
    // Damage only pushes the bones; no health is taken here and the result is true in every case.
    if (softBodySim == nullptr || !CGameBase::actorDamagedByAttack(this, damage.attackId)) {
        return true;
    }
    // A strength of exactly 10 still counts as weak.
    const bool strong = damage.strength > 10.0f;
    const float radius = strong ? 2.0f : 1.0f;
    const float push = strong ? 10.0f : 5.0f;
    const CVector contact = damage.position();
    // Points from the source of the damage toward the contact. If the two coincide, the force is
    // zero.
    const CVector force = unitOrZero(contact - damage.wSourceOfDamage) * push;
    for (int i = 0; i < softBodySim->boneCount; ++i) {
        CSoftBodyBone* const bone = softBodySim->bones[i];
        if (bone->body == nullptr || (boneWorldPosition(i) - contact).length() > radius) {
            continue;
        }
        // A body that has come to rest is not simulated, so it is woken before the force is added.
        // Each bone in range gets the full force, applied at the contact point, so it can spin the
        // bone too.
        BodyEnable(bone->body);
        BodyAddForceAtPos(bone->body, force.x, force.y, force.z, contact.x, contact.y, contact.z);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Queries and drawing

bool CBoneSimActor::collideWithMe(CCollisionInfo& query)
{
    const int purpose = query.purpose;
    if (purpose == 1 || purpose == kCollisionPurposeCamera || purpose == 12) {
        return false;
    }
    if (purpose == 0 && softBodySim == nullptr) {
        return false;
    }
    // Queries from actors pass through a model without a soft body unless collideWithActors is set
    // or the purpose is 2 or 5. With a soft body that property has no effect.
    if (query.issuer != nullptr && !collideWithActors && softBodySim == nullptr && purpose != 2 && purpose != 5) {
        return false;
    }
    // Tested after the refusals above, so they hold for bounding box queries too.
    if (purpose == kCollisionPurposeBoundingBox) {
        return collideWithMyBoundingBox(query);
    }
    if (softBodySim == nullptr) {
        return collideWithMySkeletalModel(query, modelInstance);
    }
    for (int i = 0; i < softBodySim->boneCount; ++i) {
        // Bones are tried in index order and the first hit ends the search.
        if (softBodySim->collideWithPart(query, i)) {
            return true;
        }
    }
    return false;
}

bool CBoneSimActor::addToDisplayList(CDisplayList& list)
{
    // Returns before instance is called, so the list's depth needs no restoring on this path.
    if (getFadeValue() <= 0.0f) {
        return false;
    }
    s32 displayFlags = modelInstance.getDisplayListFlags();
    if (!rendersShadow) {
        displayFlags &= ~CDisplayListNode::kFlagShadowCaster;
    }
    // The box and the model are in the actor's own frame.
    instance(list);
    // One of the draw bits is enough. The result stays true even if the model then yields no node.
    const bool seen = (list.checkBox(lBoundingBox, displayFlags) & kDisplayDrawBits) != 0;
    if (seen) {
        SDeformableModelRenderOptions options;
        options.setDefaults();
        CDisplayListNode* const node = modelInstance.addToDisplayList(list, options);
        if (node != nullptr) {
            setAlphaFade(node);
        }
    }
    // Undoes the instance call above and must run whether or not the box was seen; a return in
    // between would leave the depth raised.
    --list.instanceDepth;
    return seen;
}

// ---------------------------------------------------------------------------------------------
// Class

void CBoneSimActor::initClass(CEntityClassTypeRegistry* registry)
{
    using P = CEntityProperty;
    registryEntry.registerAndInherit(registry);
    registryEntry.add(P::eType_CDFMInstance, "Model file", "modelInstance",
                      ENTITY_MEMBER_OFFSET(CBoneSimActor, modelInstance), true, sizeof(CDeformableModelInstance));
    registryEntry.add(P::eType_int, "Has cloth sim ?", "hasClothSim", ENTITY_MEMBER_OFFSET(CBoneSimActor, hasClothSim),
                      true, 4);
    registryEntry.add(P::eType_int, "Has softbody sim ?", "hasSoftBodySim",
                      ENTITY_MEMBER_OFFSET(CBoneSimActor, hasSoftBodySim), true, 4);
    registryEntry.add(P::eType_bool, "Collides with other actors", "collideWithActors",
                      ENTITY_MEMBER_OFFSET(CBoneSimActor, collideWithActors), true, 1);
    registryEntry.add(P::eType_bool, "Render's shadows ?", "rendersShadow",
                      ENTITY_MEMBER_OFFSET(CBoneSimActor, rendersShadow), true, 1);
    registryEntry.add(P::eType_bool, "Collide with self", "selfCollision",
                      ENTITY_MEMBER_OFFSET(CBoneSimActor, selfCollision), true, 1);
    registryEntry.add(P::eType_HActor, "Camera path", "hCameraPath", ENTITY_MEMBER_OFFSET(CBoneSimActor, hCameraPath),
                      true, 4);
    registryEntry.add(P::eType_bool, "Delete at end of path", "deleteAtEndOfPath",
                      ENTITY_MEMBER_OFFSET(CBoneSimActor, deleteAtEndOfPath), true, 1);
    TalvoVirtualMachine::exportClass("CBoneSimActor", "CActor", -1);
    // The signature text and the proxy have to agree: the proxy reads its arguments by byte
    // offset, so reordering the parameters means changing the offsets too.
    TalvoVirtualMachine::exportNativeFunction("CBoneSimActor", "void setMaxWind(vector windVelocity)",
                                              CBoneSimActor_setMaxWind_proxy);
    TalvoVirtualMachine::exportNativeFunction("CBoneSimActor", "void setMinWind(vector windVelocity)",
                                              CBoneSimActor_setMinWind_proxy);
    TalvoVirtualMachine::exportNativeFunction("CBoneSimActor", "void followCameraPath(int boneIndex)",
                                              CBoneSimActor_followCameraPath_proxy);
    TalvoVirtualMachine::exportNativeFunction("CBoneSimActor",
                                              "void setJointConstraints(float range, float erp, float cfm)",
                                              CBoneSimActor_setJointConstraints_proxy);
}
