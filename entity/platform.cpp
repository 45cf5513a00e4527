/*
 * Moves a platform along a camera path by driving a physics body with motors. process runs a state
 * machine over param, the current time on the path; startMoving sets goal, rate and direction, and
 * stopMoving ends the trip. positionPlatform then evaluates the path at param and gives the motors
 * the velocity that closes the gap in one frame, so the actor follows the body. setup has to build
 * the body first; a platform without one is placed straight on the path. Script natives call the
 * same methods, and script events are raised from them.
 */
#include "entity/platform.h"

#include "collision/collision_info.h"
#include "entity/camera_path_actor.h"
#include "entity/damage_info.h"
#include "foundation/core/fatal.h"
#include "foundation/math/math_utils.h"
#include "foundation/math/quaternion.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/strings/string_utils.h"
#include "game/game_base.h"
#include "physics/body.h"
#include "physics/geom_container.h"
#include "physics/joint.h"
#include "physics/joint_limit_motor.h"
#include "physics/joint_motors.h"
#include "physics/kernel_rotation.h"
#include "physics/physics.h"
#include "render/display_list.h"
#include "render/model.h"
#include "render/render_context.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <cmath>
#include <cstdio>
#include <new>

int CPlatform::fileVersion = 30;
CEntityClassType CPlatform::registryEntry("CPlatform", &CPlatform::CreateFunc, &CPlatform::fileVersion, 30,
                                          &CActor::registryEntry, sizeof(CPlatform));

namespace {

// A condition's frame holds a 4-byte result and the platform, 8 bytes in all; a command has no
// result, so its frame is 4.
constexpr int kConditionFrameSize = 8;
constexpr int kCommandFrameSize = 4;
constexpr float kDamageInterval = 0.5f;
// Below this squared speed the shapes are left where the body keeps them.
constexpr float kShapeMoveSpeedSq = 0.0001f;
constexpr int kPingPongLoopType = 2;
constexpr float kAttachSearchStep = 1.0f;
constexpr float kAttachSearchPrecision = 0.0001f;
constexpr int kAttachSearchRounds = 100;
constexpr float kKeyRounding = 0.0001f;

// Each axis has its own block of parameters, so block plus parameter picks one: kJointParamAxis2 +
// kJointParamVelocity is the second axis's speed.
const int kAxisParameter[3] = {0, kJointParamAxis2, kJointParamAxis3};

CVector bodyPosition(const dxBody* body)
{
    const float* const p = BodyGetPosition(body);
    return CVector(p[0], p[1], p[2]);
}

void placeBody(dxBody* body, const CVector& position, const CMatrix& rotation)
{
    BodySetPosition(body, position.x, position.y, position.z);
    float R[12];
    toKernelRotation(rotation, R);
    BodySetRotation(body, R);
}

// Into -pi..pi by one turn at most: the two angles it compares are each already within a turn.
float wrapOnce(float angle)
{
    // Without this a turn across the half-circle would go the long way: from 3.0 to -3.0 the
    // difference is -6.0, which becomes about 0.283.
    if (angle > kPi) {
        return angle - kTwoPi;
    }
    if (angle < -kPi) {
        return angle + kTwoPi;
    }
    return angle;
}

// Serves both motors, which share parameter numbers but have different setters. A null motor is
// skipped, so callers need not know whether the platform has a body or an angular motor.
void setMotorVelocities(dxJoint* motor, void (*setParam)(dxJoint*, int, float), const CVector& velocity)
{
    if (motor == nullptr) {
        return;
    }
    setParam(motor, kAxisParameter[0] + kJointParamVelocity, velocity.x);
    setParam(motor, kAxisParameter[1] + kJointParamVelocity, velocity.y);
    setParam(motor, kAxisParameter[2] + kJointParamVelocity, velocity.z);
}

// Open on every axis and as strong as the kernel allows, so nothing the platform meets holds it back.
void openMotorAxes(dxJoint* motor, void (*setParam)(dxJoint*, int, float))
{
    const float infinity = InfinityValueBytes.value;
    for (int axis = 0; axis < 3; ++axis) {
        setParam(motor, kAxisParameter[axis] + kJointParamMaxForce, infinity);
        setParam(motor, kAxisParameter[axis] + kJointParamLoStop, -infinity);
        setParam(motor, kAxisParameter[axis] + kJointParamHiStop, infinity);
    }
    setParam(motor, kJointParamCFM, 0.0f);
}

bool isTrue(int answer)
{
    return answer > 0;
}

}  // namespace

CPlatform::CPlatform()
    : state(eState_AtStart),
      groundType(0),
      param(0.0f),
      goalParam(0.0f),
      movementRate(0.0f),
      forwardMovementRate(1.0f),
      backwardMovementRate(1.0f),
      pathActor(nullptr),
      toStartCondition("bool <actor>_shouldMoveToStart(@CPlatform platform)", kConditionFrameSize),
      toEndCondition("bool <actor>_shouldMoveToEnd(@CPlatform platform)", kConditionFrameSize),
      stopCondition("bool <actor>_shouldStop(@CPlatform platform)", kConditionFrameSize),
      arriveAtEndEvent("void <actor>_onArriveAtEnd(@CPlatform platform)", kCommandFrameSize),
      arriveAtStartEvent("void <actor>_onArriveAtStart(@CPlatform platform)", kCommandFrameSize),
      oneShot(0),
      plotAsBoxInShadow(0),
      plotInShadowFlag(1),
      movingEvent("void <actor>_onMoving(@CPlatform platform)", kCommandFrameSize),
      m_startMovingEvent("void <actor>_onStartMoving(@CPlatform platform)", kCommandFrameSize),
      m_stopMovingEvent("void <actor>_onStopMoving(@CPlatform platform)", kCommandFrameSize),
      goTransparent(0),
      alwaysVisible(false),
      pushCamera(true),
      loop(0),
      m_turnsCamera(false),
      m_pitchesCamera(false),
      damageStyle(0),
      damageType(100),
      targetPosition(pos),
      damageTimer(0.0f),
      attackId(0),
      geomType(1),
      geomMaterial(0),
      bodyOffset(kZeroVector),
      body(nullptr),
      angularMotor(nullptr),
      linearMotor(nullptr),
      m_useAMotor(true),
      modelType(eModel_DrawnAndCollidable),
      geoms(nullptr)
{
    modelInstance.setModelName("placeholder.smf");
    processPriority = kProcessPriority;
}

CPlatform::~CPlatform()
{
    // A looping sound would otherwise play on with nothing left to stop it.
    if (activeSoundInstance.isActive()) {
        activeSoundInstance.stop();
    }
    destroyODEStuff();
}

CEntity* CPlatform::CreateFunc()
{
    return new (std::nothrow) CPlatform;
}

// The joints go before the body they are attached to, and the shapes, which were set up on that
// body, go before both. The pointers are cleared so the call can be repeated: setup makes it
// before each build and the destructor makes it last.
void CPlatform::destroyODEStuff()
{
    delete geoms;
    geoms = nullptr;
    if (angularMotor != nullptr) {
        JointDestroy(angularMotor);
        angularMotor = nullptr;
    }
    if (linearMotor != nullptr) {
        JointDestroy(linearMotor);
        linearMotor = nullptr;
    }
    if (body != nullptr) {
        BodyDestroy(body);
        body = nullptr;
    }
}

bool CPlatform::readPropertyText(const char* tag, CInStream& in, String& error)
{
    if (!CActorBase::readPropertyText(tag, in, error)) {
        return false;
    }
    if (__kvo_stricmp(tag, "hPathActor") == 0) {
        // The handle may name any actor: only a camera path is taken as the path.
        CEntity* const named = hPathActor.CEntityHandleBase::ptr();
        pathActor = static_cast<CCameraPathActor*>(CEntity::cast(named, CCameraPathActor::registryEntry.nameHash));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Set-up

bool CPlatform::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings)) {
        return false;
    }
    if (modelType != eModel_None && !modelInstance.cache(error, warnings, true)) {
        return false;
    }
    // Both bits are cleared before the model type sets them, so a second setup does not keep bits
    // from the first.
    flags &= ~(kActorFlagDrawn | kActorFlagCollidable);
    if (modelType == eModel_CollidableOnly) {
        flags |= kActorFlagCollidable;
    } else if (modelType == eModel_None) {
        geomType = 0;
        damageStyle = 0;
    } else {
        flags |= kActorFlagDrawn | kActorFlagCollidable;
    }
    if (geomType != 0) {
        flags |= kActorFlagCollidable;
    }
    if (modelType == eModel_None) {
        setBoundingBox(CBoundingBox3D(CVector(-0.25f, 0.0f, -0.25f), CVector(0.25f, 0.5f, 0.25f)));
    } else {
        setBoundingBox(modelInstance.getBoundingBox());
    }
    // The bounding box has to be set by now, because createODEStuff passes it to the shapes. What
    // an earlier setup built is released first.
    destroyODEStuff();
    if (!createODEStuff(error)) {
        return false;
    }
    positionPlatform(false);

    CEventBase* const events[] = {&toStartCondition, &toEndCondition, &stopCondition,      &arriveAtEndEvent,
                                  &arriveAtStartEvent, &movingEvent,  &m_startMovingEvent, &m_stopMovingEvent};
    for (CEventBase* event : events) {
        if (!event->setup(error)) {
            return false;
        }
    }
    setProcessRadius(kProcessRadius);
    // The results are not tested: a sound that cannot be cached does not fail the setup, unlike a
    // model or an event.
    activeSoundHandle.cache(activeSound, error, warnings, false);
    stopSoundHandle.cache(stopSound, error, warnings, false);
    startSoundHandle.cache(startSound, error, warnings, false);
    return true;
}

bool CPlatform::createODEStuff(String& error)
{
    // Type 0 is a success with nothing built; body == nullptr is then what the other methods test.
    // When a later step fails, the partly built objects stay in their members, where
    // destroyODEStuff releases them.
    if (geomType == 0) {
        return true;
    }
    body = BodyCreate(gPhysics->mainWorld);
    geoms = new CGeomContainer;
    if (geoms == nullptr) {
        GTFO("CPlatform::setup - Out of memory");
    }
    char message[kGeomErrorSize] = "";
    // bodyOffset comes back as the place of the body's centre seen from the actor's origin. It is
    // needed whenever a position is carried between actor and body.
    if (!geoms->setup(&modelInstance, body, CPhysics::convertLbsToMass(kBodyWeightLbs), static_cast<EGeomType>(geomType),
                      lBoundingBox, kBodyCategoryBits, kBodyCollideBits, &bodyOffset, message)) {
        error = message;
        bodyOffset = kZeroVector;
        return false;
    }
    geoms->setMaterial(static_cast<EGeomMaterial>(geomMaterial));
    geoms->setActor(this);
    geoms->setNotifyContext(this);
    geoms->setCollideFilterCallback(&CActor::collideFilter);

    // The body's centre is the actor's position plus the turned offset: offset (0, 1, 0) on an
    // unturned actor at (5, 0, 0) gives (5, 1, 0). positionPlatform undoes the same sum.
    placeBody(body, pos + dirMat.transform(bodyOffset), dirMat);

    linearMotor = JointCreateLMotor(gPhysics->mainWorld, nullptr);
    JointSetActor(linearMotor, this);
    // A null second body ties the motor to the world. The 0 in the axis calls below keeps the axes
    // in world space, so the x, y and z of a world velocity can be set directly.
    JointAttach(linearMotor, body, nullptr);
    JointSetLMotorNumAxes(linearMotor, 3);
    JointSetLMotorAxis(linearMotor, 0, 0, 1.0f, 0.0f, 0.0f);
    JointSetLMotorAxis(linearMotor, 1, 0, 0.0f, 1.0f, 0.0f);
    JointSetLMotorAxis(linearMotor, 2, 0, 0.0f, 0.0f, 1.0f);
    setMotorVelocities(linearMotor, JointSetLMotorParam, kZeroVector);
    openMotorAxes(linearMotor, JointSetLMotorParam);

    // In Euler mode the kernel derives the middle axis from the other two, the first fixed to the
    // body (1) and the last to the second body (2), which here is the world. Without this motor
    // positionPlatform sets the spin directly on the body.
    if (m_useAMotor) {
        angularMotor = JointCreateAMotor(gPhysics->mainWorld, nullptr);
        JointSetActor(angularMotor, this);
        JointAttach(angularMotor, body, nullptr);
        JointSetAMotorMode(angularMotor, kAMotorEuler);
        JointSetAMotorNumAxes(angularMotor, 3);
        JointSetAMotorAxis(angularMotor, 0, 1, 1.0f, 0.0f, 0.0f);
        JointSetAMotorAxis(angularMotor, 1, 0, 0.0f, 1.0f, 0.0f);
        JointSetAMotorAxis(angularMotor, 2, 2, 0.0f, 0.0f, 1.0f);
        openMotorAxes(angularMotor, JointSetAMotorParam);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Travel

float CPlatform::getPathTotalTime() const
{
    const CCameraPathActor* const path = pathActor;
    if (path == nullptr || path->getKeyCount() < 1) {
        return 0.0f;
    }
    return path->getTotalTime();
}

// Sets up a trip that process then carries out. The goal is held to 0..total, and its side of
// param picks the direction. A positive rate is taken as given, a negative one asks for the
// direction's own rate, and 0 keeps the last one. On a path of total time 10 at param 4,
// startMoving(12, -1) heads forward to 10 at forwardMovementRate.
void CPlatform::startMoving(float goal, float rate)
{
    const float total = getPathTotalTime();
    goal = goal < 0.0f ? 0.0f : (goal > total ? total : goal);
    goalParam = goal;
    // A goal equal to param leaves the state as it was, yet the start sound and the event below
    // still follow.
    if (goal > param) {
        state = eState_MovingForward;
    } else if (goal < param) {
        state = eState_MovingBackward;
    }
    if (rate > 0.0f) {
        movementRate = rate;
    } else if (rate < 0.0f) {
        if (state == eState_MovingForward) {
            movementRate = forwardMovementRate;
        } else if (state == eState_MovingBackward) {
            movementRate = backwardMovementRate;
        }
    }
    if (!startSound.isEmpty()) {
        startSoundHandle.start(pos, this);
    }
    callEventCommandPassingThis(m_startMovingEvent);
}

void CPlatform::moveToStart()
{
    startMoving(0.0f, backwardMovementRate);
}

void CPlatform::moveToEnd()
{
    startMoving(getPathTotalTime(), forwardMovementRate);
}

void CPlatform::moveToKey(int keyIndex, float rate)
{
    const CCameraPathActor* const path = pathActor;
    if (path == nullptr || path->getKeyCount() < 1) {
        return;
    }
    const int last = path->getKeyCount() - 1;
    // Held to the keys the path has: with 4 keys, index 9 means key 3 and -2 means key 0. The
    // key's start time becomes the goal.
    keyIndex = keyIndex < 0 ? 0 : (keyIndex > last ? last : keyIndex);
    startMoving(path->getKey(keyIndex)->startTime, rate);
}

void CPlatform::moveToNextKey(float rate)
{
    const CCameraPathActor* const path = pathActor;
    if (path == nullptr) {
        return;
    }
    // getKeyForTime gives a fractional key index. The small addition keeps a platform that stopped
    // just short of a key from being sent to that same key: at 1.99995 the sum floors to 2, so the
    // next key is 3.
    int key = static_cast<int>(floorf(path->getKeyForTime(param) + kKeyRounding)) + 1;
    if (key < 1) {
        key = 1;
    }
    moveToKey(key, rate);
}

void CPlatform::moveToPrevKey(float rate)
{
    const CCameraPathActor* const path = pathActor;
    if (path == nullptr) {
        return;
    }
    int key = static_cast<int>(floorf(path->getKeyForTime(param) + kKeyRounding)) - 1;
    if (key > path->getKeyCount() - 1) {
        key = path->getKeyCount() - 1;
    }
    moveToKey(key, rate);
}

void CPlatform::stopMoving()
{
    // The sound marks the change into the stopped state, so a repeated call is silent, but the
    // event below is raised each time.
    if (state != eState_Stopped) {
        state = eState_Stopped;
        if (!stopSound.isEmpty()) {
            stopSoundHandle.start(pos, this);
        }
    }
    callEventCommandPassingThis(m_stopMovingEvent);
}

void CPlatform::setParameter(float value)
{
    param = value;
    // process pins param to 0 or to the total while the state is at an end, so the new value would
    // be lost at the next tick. A moving platform keeps its state and goes on to its goal from the
    // new place.
    if (state == eState_AtStart || state == eState_AtEnd) {
        state = eState_Stopped;
    }
    positionPlatform(false);
}

void CPlatform::setPath(CCameraPathActor* path)
{
    // Null is ignored and the old path stays. State and goal are kept, so a platform under way
    // goes on along the new path from its start.
    if (path != nullptr) {
        pathActor = path;
        param = 0.0f;
    }
}

// With a body this does two things: it reads back where the physics left the actor, then sets
// velocities aimed at the path's position for param. With no body, or when teleport is set, the
// actor is placed there at once.
void CPlatform::positionPlatform(bool teleport)
{
    const CCameraPathActor* const path = pathActor;
    if (path == nullptr) {
        return;
    }
    CSplinePath::CKeyRecord record(*path);
    CCameraPathActor::CameraPathSKey* const key = static_cast<CCameraPathActor::CameraPathSKey*>(record.get());
    path->wEval(param, key);
    targetPosition = key->Position;
    if (teleport || body == nullptr) {
        setPosEulerAngles(&key->Position, &key->Orient);
        return;
    }

    const CMatrix bodyRotation = fromKernelRotation(BodyGetRotation(body));
    // Takes off the offset to get from the body's centre to the actor's origin. The base setPos is
    // named because CPlatform::setPos would write the position back into the body.
    const CVector actorPosition = bodyPosition(body) - bodyRotation.transform(bodyOffset);
    CActorBase::setPos(&actorPosition, &bodyRotation);

    const float dT = gGameBase != nullptr ? gGameBase->dT() : 0.0f;
    // The speed that covers the whole gap in one frame: 0.5 units at a dT of 0.05 gives 10 units a
    // second. An error left by one step is part of the next gap, so errors do not build up. When
    // no time has passed the speed is 0, which also avoids a division by zero.
    const CVector linear = dT > 0.0f ? (key->Position - pos) * (1.0f / dT) : kZeroVector;
    setMotorVelocities(linearMotor, JointSetLMotorParam, linear);

    if (!m_useAMotor || angularMotor == nullptr) {
        CMatrix keyRotation;
        keyRotation.genMatrix(key->Orient);
        // The turn from the body's rotation to the key's, as one angle about one axis; divided by
        // dT it is the spin that covers it in a frame.
        const CQuat turn = bodyRotation.toQuatL2P().conjugate() * keyRotation.toQuatL2P();
        float angle = 0.0f;
        CVector axis;
        turn.extractAngleAndAxis(&angle, &axis);
        const CVector angular = dT > 0.0f ? axis * (angle / dT) : kZeroVector;
        BodySetAngularVel(body, angular.x, angular.y, angular.z);
    } else {
        const CEulerAngles bodyAngles = bodyRotation.extractPBH();
        // The components follow the motor's axes: pitch about x, heading about y, bank about z.
        CVector rates(wrapOnce(key->Orient.pitch - bodyAngles.pitch), wrapOnce(key->Orient.heading - bodyAngles.heading),
                      wrapOnce(key->Orient.bank - bodyAngles.bank));
        rates = dT > 0.0f ? rates * (1.0f / dT) : kZeroVector;
        // All three angles turn right-handedly about their axes (a positive pitch lowers the nose), so
        // each rate drives its own axis as it is: a negated pitch rate would push any tilt further.
        setMotorVelocities(angularMotor, JointSetAMotorParam, dirMat.transform(rates));
    }
    // A body put to sleep by the kernel is not stepped, so the speeds just set would not move it.
    BodyEnable(body);
}

// The fade and the damage timer run even for a platform that is spent or attached. After that the
// state machine moves param, the looping sound follows the outcome, and positionPlatform turns
// param into motor speeds. The stop condition is asked before param moves, so a stop takes effect
// in the tick that answers it.
void CPlatform::process(float dt)
{
    updateAlpha(dt);
    damageTimer = damageTimer - dt > 0.0f ? damageTimer - dt : 0.0f;
    // A one-shot that has arrived is marked 2 and runs no more states. An attached platform is
    // placed from attachParentMovedNotify, and its own states would work against that.
    if (oneShot >= 2 || attachParent != nullptr) {
        return;
    }

    const CCameraPathActor* const path = pathActor;
    const float total = getPathTotalTime();
    const bool pingPong = path != nullptr && path->loopType == kPingPongLoopType;
    bool moving = false;
    switch (state) {
    case eState_AtStart:
        // The call only sets up the trip: param is pinned right after it, and the first step is
        // taken in the next tick.
        if (isTrue(callEventConditionPassingThis(toEndCondition))) {
            moveToEnd();
        }
        param = 0.0f;
        break;
    case eState_AtEnd:
        if (isTrue(callEventConditionPassingThis(toStartCondition))) {
            moveToStart();
        }
        param = total;
        break;
    case eState_Stopped:
        // When both conditions hold, the end wins.
        if (isTrue(callEventConditionPassingThis(toEndCondition))) {
            moveToEnd();
        } else if (isTrue(callEventConditionPassingThis(toStartCondition))) {
            moveToStart();
        }
        break;
    case eState_MovingForward:
        if (isTrue(callEventConditionPassingThis(stopCondition))) {
            stopMoving();
            break;
        }
        param += dt * movementRate;
        callEventCommandPassingThis(movingEvent);
        // Strictly greater: with a goal of 10 and steps of 0.5, a param of exactly 10 still counts
        // as moving, and the arrival comes one tick later at 10.5.
        if (param > goalParam) {
            if (param >= total) {
                // A ping-pong path turns round at the end. Another looping path keeps the
                // overshoot so the pace stays even: with a total of 10, param 10.3 goes on at 0.3.
                if (loop != 0) {
                    if (pingPong) {
                        param = total;
                        moveToStart();
                    } else {
                        param -= total;
                    }
                } else {
                    param = goalParam;
                    // stopMoving leaves eState_Stopped, so the end state has to be set after it.
                    stopMoving();
                    state = eState_AtEnd;
                }
                // Raised once param and state are settled, so a trip the script starts here is not
                // overwritten. For a one-shot the mark below still ends the processing, even if
                // the script began such a trip.
                callEventCommandPassingThis(arriveAtEndEvent);
                if (oneShot != 0) {
                    oneShot = 2;
                }
            } else {
                // A goal short of the end, such as a middle key, stops the platform without the
                // arrive event.
                param = goalParam;
                stopMoving();
            }
        }
        // The state is tested again because the script events above may have stopped or turned the
        // platform.
        moving = state == eState_MovingForward && !(param > goalParam);
        break;
    case eState_MovingBackward:
        if (isTrue(callEventConditionPassingThis(stopCondition))) {
            stopMoving();
            break;
        }
        param -= dt * movementRate;
        callEventCommandPassingThis(movingEvent);
        if (param < goalParam) {
            if (param <= 0.0f) {
                if (loop != 0) {
                    if (pingPong) {
                        param = 0.0f;
                        moveToEnd();
                    } else {
                        param += total;
                        state = eState_AtEnd;
                    }
                } else {
                    param = goalParam;
                    stopMoving();
                    state = eState_AtStart;
                }
                callEventCommandPassingThis(arriveAtStartEvent);
                if (oneShot != 0) {
                    oneShot = 2;
                }
            } else {
                param = goalParam;
                stopMoving();
            }
        }
        moving = state == eState_MovingBackward && !(param < goalParam);
        break;
    default:
        break;
    }

    // The sound is started once and then left playing; a tick that ends with the platform stopped
    // silences it.
    if (moving && activeSoundHandle) {
        if (!activeSoundInstance.isActive()) {
            activeSoundInstance = activeSoundHandle.start(pos, this);
        }
    } else if (activeSoundInstance.isActive()) {
        activeSoundInstance.stop();
    }

    // The sweep that would hurt what the platform moves into is not run: only its timer and attack
    // id are kept, so a platform deals no damage.
    if (moving && damageStyle != 0 && damageTimer <= 0.0f) {
        damageTimer = kDamageInterval;
        attackId = SDamageInfo::getNextAttackId();
    }

    // positionPlatform overwrites pos with the body's place, so the old one is saved to work out
    // the speed.
    const CVector oldPos = pos;
    positionPlatform(false);
    // No time passed: no speed to give the sound, and the shapes stay where they are.
    const CVector velocity = dt > 0.0f ? (pos - oldPos) * (1.0f / dt) : kZeroVector;
    activeSoundInstance.setVelocity(velocity);
    // The limit is a squared speed: 0.0001 stands for 0.01 units a second.
    if (geomType != 0 && geoms != nullptr && velocity.lengthSq() > kShapeMoveSpeedSq) {
        geoms->setPosition(pos + dirMat.transform(bodyOffset));
        geoms->setRotation(dirMat);
    }
}

CVector CPlatform::getInertialVelocity()
{
    const CCameraPathActor* const path = pathActor;
    if (path == nullptr || (state != eState_MovingForward && state != eState_MovingBackward)) {
        return kZeroVector;
    }
    // The path's velocity is per unit of path time, so the rate scales it: 2 units at a rate of
    // 1.5 gives 3 a second. Going backward turns it round.
    const CVector velocity = path->getVelocity(param, true) * movementRate;
    return state == eState_MovingBackward ? velocity * -1.0f : velocity;
}

// Moves actor and body together, where positionPlatform only moves the actor to the body. A null
// matrix leaves the body's rotation alone.
void CPlatform::setPos(const CVector* position, const CMatrix* matrix)
{
    CActorBase::setPos(position, matrix);
    if (body == nullptr) {
        return;
    }
    const CVector centre = pos + dirMat.transform(bodyOffset);
    BodySetPosition(body, centre.x, centre.y, centre.z);
    if (matrix != nullptr) {
        float R[12];
        toKernelRotation(*matrix, R);
        BodySetRotation(body, R);
    }
}

void CPlatform::onEnabled(bool on)
{
    CActor::onEnabled(on);
    if (geoms != nullptr) {
        if (on) {
            geoms->enable();
        } else {
            geoms->disable();
        }
    }
    // The motors hold the last speed positionPlatform gave them; zeroing it keeps an old speed
    // from acting before process sets a new one.
    setMotorVelocities(linearMotor, JointSetLMotorParam, kZeroVector);
    setMotorVelocities(angularMotor, JointSetAMotorParam, kZeroVector);
}

dxBody* CPlatform::getODEBody(CVector* /*bodyCentreOffset*/)
{
    return body;
}

bool CPlatform::getTagToBodyMatrix(const char* tag, CXForm* out)
{
    return modelInstance.getModelPtr() != nullptr && modelInstance.getTagToBodyMatrix(tag, out);
}

// ---------------------------------------------------------------------------------------------
// Riding and resting

void CPlatform::attachParentMovedNotify(const CXForm& parentToWorld)
{
    CPlatform* const parent =
        static_cast<CPlatform*>(CEntity::cast(attachParent, CPlatform::registryEntry.nameHash));
    CXForm female;
    CXForm male;
    // The parent's "female" tag is the place to meet, and this platform slides along its own path
    // to bring its "male" tag near it. If either tag is missing, or the parent is no platform, the
    // base's handling applies.
    if (parent != nullptr && parent->getTagToBodyMatrix("female", &female) && getTagToBodyMatrix("male", &male)) {
        const CVector target = parent->pos + parent->dirMat.transform(female.getTranslation());
        computeAttachPositionAlongPath(target, male.getTranslation());
        return;
    }
    CActorBase::attachParentMovedNotify(parentToWorld);
}

// Searches for the param that brings the tag level with the target, starting from the current one
// and halving the step at each turn. On a straight path from 3.0 with the target level at 3.3,
// param goes 4.0, 3.5, 3.0, 3.25, 3.5, 3.375 and closes in. Fewer than two keys leave no line to
// search, and the platform stays where it is.
void CPlatform::computeAttachPositionAlongPath(const CVector& target, const CVector& offset)
{
    const CCameraPathActor* const path = pathActor;
    if (path == nullptr || path->getKeyCount() < 2) {
        return;
    }
    const float total = path->getTotalTime();
    CSplinePath::CKeyRecord record(*path);
    CCameraPathActor::CameraPathSKey* const key = static_cast<CCameraPathActor::CameraPathSKey*>(record.get());
    float step = kAttachSearchStep;
    // From 1 the step falls below 0.0001 after 14 halvings; the round limit ends a search that
    // travels far without turning.
    for (int round = 0; round < kAttachSearchRounds && fabsf(step) > kAttachSearchPrecision; ++round) {
        path->wEval(param, key);
        CMatrix rotation;
        rotation.genMatrix(key->Orient);
        const CVector toTarget = target - (key->Position + rotation.transform(offset));
        // Its dot product with toTarget is positive while the target lies ahead on the path; times
        // the step, it tells whether the search is going the right way.
        const CVector along = path->getVelocity(param, true);
        // Turn back, at half the step, once the tag has passed the target.
        if (along.dotProduct(toTarget) * step <= 0.0f) {
            step = -0.5f * step;
        }
        if (param <= 0.0f && step < 0.0f) {
            param = 0.0f;
            break;
        }
        if (param >= total && step > 0.0f) {
            param = total;
            break;
        }
        param += step;
        // A step past an end is held there and the search turns inward at half the step. If the
        // target lies beyond that end, the next round points outward again and the tests above
        // stop the search.
        if (param <= 0.0f) {
            param = 0.0f;
            step = fabsf(0.5f * step);
        } else if (param >= total) {
            param = total;
            step = -fabsf(0.5f * step);
        }
    }
    // process returns early for an attached platform, so the new param is acted on here.
    positionPlatform(false);
}

void CPlatform::restingOnActorNotify(SRestingOnActorNotify& message)
{
    // When the support moved, the platform is only placed again; when resting stops, only the base
    // is told; any other kind does both.
    if (message.kind != SRestingOnActorNotify::eStopResting) {
        positionPlatform(false);
    }
    if (message.kind != SRestingOnActorNotify::eSupportMoved) {
        CActorBase::restingOnActorNotify(message);
    }
}

// ---------------------------------------------------------------------------------------------
// Queries and drawing

bool CPlatform::collideWithMe(CCollisionInfo& query)
{
    // A platform without shapes refuses every purpose but 5, and one with pushCamera off lets the
    // camera through.
    if ((query.purpose != 5 && geomType == 0) || (!pushCamera && query.purpose == kCollisionPurposeCamera)) {
        return false;
    }
    if (query.purpose == kCollisionPurposeBoundingBox) {
        return collideWithMyBoundingBox(query);
    }
    const CModel* const model = modelInstance.getModelPtr();
    if (modelType == eModel_None || model == nullptr) {
        return false;
    }
    if (model->getCollisionPartCount() < 1) {
        return collideWithMyBoundingBox(query);
    }
    bool hit = false;
    // The loop does not stop at the first hit, so each part can add its result to the query.
    for (int i = 0; i < model->getCollisionPartCount(); ++i) {
        if (collideWithMyMesh(query, i)) {
            hit = true;
        }
    }
    return hit;
}

bool CPlatform::collideWithMyMesh(CCollisionInfo& query, int meshIndex)
{
    const CModel* const model = modelInstance.getModelPtr();
    // Collision parts are numbered after the mesh parts: with 3 mesh parts, collision mesh 1 is
    // part 4.
    const int part = model->getMeshPartCount() + meshIndex;
    const CXForm partToWorld = model->getPartToWorldMatrix(part, modelInstance.getCurrentFrame()) * getLocalToWorld();
    CMatrix rotation;
    for (int axis = 0; axis < 3; ++axis) {
        rotation.setColumn(axis, partToWorld.getRow(axis));
    }
    const CVector position = partToWorld.getTranslation();

    // The part-space copy of the query lives in scratch memory, and the guard gives it back on
    // both returns below. Results reach the caller's query only through instanceRestore, after a
    // hit.
    void* const block = pushScratchMemory(sizeof(CCollisionInfo));
    CCollisionInfo* const local = new (block) CCollisionInfo;
    CScratchLocalCleanupHelper<CCollisionInfo> guard(local, __FILE__, __LINE__);
    query.instance(position, rotation, local);
    local->context.partIndex = meshIndex;
    if (!local->intersectCollisionMesh(model->getCollisionPartByIndex(meshIndex))) {
        return false;
    }
    query.instanceRestore(position, rotation, *local);
    if (query.getResultCount() > 0) {
        query.getResult(query.getResultCount() - 1)->groundType = groundType;
    }
    return true;
}

bool CPlatform::addToDisplayList(CDisplayList& list)
{
    if (!g_DrawStatics || mCurrentAlpha <= 0.0f || modelInstance.getModelPtr() == nullptr) {
        return false;
    }
    instance(list);
    const SModelRenderOptions options;
    CDisplayListNode* const node = modelInstance.addToDisplayList(list, options);
    if (node != nullptr) {
        setCustomAmbient(node);
        setAlphaFade(node);
    }
    // Undoes the level that instance(list) added. It runs even when no node came back, or the
    // depth would grow with each draw.
    --list.instanceDepth;
    return node != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Class record and script bindings

namespace {

// A method's frame holds its result first (when it has one), then the object, then the arguments.
CPlatform* object(void* frame, int offset, const char* function)
{
    // A zero object word raises a script exception and gives null, so the proxy skips its call and
    // leaves any result slot unwritten.
    if (frameWord(frame, offset) == 0) {
        char message[96];
        snprintf(message, sizeof message, "CPlatform::%s - called on NULL object", function);
        TalvoVirtualMachine::nativeFunctionException(message, eProcessTick_NativeFailure);
        return nullptr;
    }
    return frameObject<CPlatform>(frame, offset);
}

void setPathProxy(void* frame)
{
    if (CPlatform* const platform = object(frame, 0, "SetPath")) {
        platform->setPath(frameObject<CCameraPathActor>(frame, 4));
    }
}

void getParameterProxy(void* frame)
{
    // The result takes bytes 0 to 3, so the object is at 4; a function without a result has the
    // object at 0 and its arguments from 4.
    if (CPlatform* const platform = object(frame, 4, "getParameter")) {
        setFrameFloat(frame, 0, platform->param);
    }
}

void setParameterProxy(void* frame)
{
    if (CPlatform* const platform = object(frame, 0, "setParameter")) {
        platform->setParameter(frameFloat(frame, 4));
    }
}

void startMovingProxy(void* frame)
{
    if (CPlatform* const platform = object(frame, 0, "startMoving")) {
        platform->startMoving(frameFloat(frame, 4), frameFloat(frame, 8));
    }
}

void moveToStartProxy(void* frame)
{
    if (CPlatform* const platform = object(frame, 0, "moveToStart")) {
        platform->moveToStart();
    }
}

void moveToEndProxy(void* frame)
{
    if (CPlatform* const platform = object(frame, 0, "moveToEnd")) {
        platform->moveToEnd();
    }
}

void moveToNextKeyProxy(void* frame)
{
    if (CPlatform* const platform = object(frame, 0, "moveToNextKey")) {
        platform->moveToNextKey(frameFloat(frame, 4));
    }
}

void moveToPrevKeyProxy(void* frame)
{
    if (CPlatform* const platform = object(frame, 0, "moveToPrevKey")) {
        platform->moveToPrevKey(frameFloat(frame, 4));
    }
}

// A key the path does not have is refused: held to the last key, a script's count past the path's keys
// would stop the platform at the end in silence. Without a path or keys the move does nothing.
void moveToKeyProxy(void* frame)
{
    CPlatform* const platform = object(frame, 0, "moveToKey");
    if (platform == nullptr) {
        return;
    }
    const CCameraPathActor* const path = platform->pathActor;
    const s32 last = path != nullptr ? path->getKeyCount() - 1 : -1;
    s32 key = 0;
    // With no keys last is -1 and the range check is skipped, since 0..-1 holds no index; key
    // stays 0.
    if (last < 0 || frameCheckedInt(frame, 4, "moveToKey", "keyIndex", 0, last, key)) {
        platform->moveToKey(key, frameFloat(frame, 8));
    }
}

void stopMovingProxy(void* frame)
{
    if (CPlatform* const platform = object(frame, 0, "stopMoving")) {
        platform->stopMoving();
    }
}

void getPathTotalTimeProxy(void* frame)
{
    if (CPlatform* const platform = object(frame, 4, "getPathTotalTime")) {
        setFrameFloat(frame, 0, platform->getPathTotalTime());
    }
}

void getMovementRateProxy(void* frame)
{
    if (CPlatform* const platform = object(frame, 4, "getMovementRate")) {
        setFrameFloat(frame, 0, platform->movementRate);
    }
}

void setMovementRateProxy(void* frame)
{
    if (CPlatform* const platform = object(frame, 0, "setMovementRate")) {
        platform->movementRate = frameFloat(frame, 4);
    }
}

void enablePartsProxy(void* frame)
{
    if (CPlatform* const platform = object(frame, 4, "enableParts")) {
        setFrameInt(frame, 0, platform->modelInstance.enablePartsByNamePattern(frameText(frame, 8), frameBool(frame, 12)));
    }
}

}  // namespace

void CPlatform::initClass(CEntityClassTypeRegistry* registry)
{
    // The class record is registered before properties are added to it, and the script class is
    // exported before its members.
    registryEntry.registerAndInherit(registry);
    initProperties();
    TalvoVirtualMachine::exportClass("CPlatform", "CActor", -1);
    TalvoVirtualMachine::exportMemberVariable("CPlatform", "@CCameraPathActor pathActor",
                                              static_cast<int>(ENTITY_MEMBER_OFFSET(CPlatform, pathActor)));
    const struct {
        const char* declaration;
        TalvoNativeFunction proxy;
    } functions[] = {
        {"void SetPath(@CCameraPathActor newPathActor)", setPathProxy},
        {"float getParameter()", getParameterProxy},
        {"void setParameter(float param)", setParameterProxy},
        {"void startMoving(float goalParam, float movementRate)", startMovingProxy},
        {"void moveToStart()", moveToStartProxy},
        {"void moveToEnd()", moveToEndProxy},
        {"void moveToNextKey(float movementRate)", moveToNextKeyProxy},
        {"void moveToPrevKey(float movementRate)", moveToPrevKeyProxy},
        {"void moveToKey(int keyIndex, float movementRate)", moveToKeyProxy},
        {"void stopMoving()", stopMovingProxy},
        {"float getPathTotalTime()", getPathTotalTimeProxy},
        {"float getMovementRate()", getMovementRateProxy},
        {"void setMovementRate(float movementRate)", setMovementRateProxy},
        {"int enableParts(string namePattern, bool flag)", enablePartsProxy},
    };
    // A declaration has to match the offsets its proxy reads, four bytes an argument in the order
    // declared.
    for (const auto& function : functions) {
        TalvoVirtualMachine::exportNativeFunction("CPlatform", function.declaration, function.proxy);
    }
}

// Each row ties a tag to a member's offset and size, so a member whose type changes needs its row
// changed too. The "hPathActor" tag is the one readPropertyText looks for.
void CPlatform::initProperties()
{
    typedef CEntityProperty P;
    const struct {
        P::EDataType type;
        const char* label;
        const char* tag;
        u32 offset;
        int size;
    } properties[] = {
        {P::eType_CModelInstance, "Model", "modelInstance", ENTITY_MEMBER_OFFSET(CPlatform, modelInstance),
         sizeof(CModelInstance)},
        {P::eType_int, "State", "state", ENTITY_MEMBER_OFFSET(CPlatform, state), 4},
        {P::eType_int, "Ground Type", "groundType", ENTITY_MEMBER_OFFSET(CPlatform, groundType), 4},
        {P::eType_float, "Current time", "param", ENTITY_MEMBER_OFFSET(CPlatform, param), 4},
        {P::eType_float, "Forward movement rate", "forwardMovementRate",
         ENTITY_MEMBER_OFFSET(CPlatform, forwardMovementRate), 4},
        {P::eType_float, "Backward movement rate", "backwardMovementRate",
         ENTITY_MEMBER_OFFSET(CPlatform, backwardMovementRate), 4},
        {P::eType_HActor, "Path", "hPathActor", ENTITY_MEMBER_OFFSET(CPlatform, hPathActor), 4},
        {P::eType_CEventCondition, "Move to start condition", "toStartCondition",
         ENTITY_MEMBER_OFFSET(CPlatform, toStartCondition), sizeof(CEventCondition)},
        {P::eType_CEventCondition, "Move to end condition", "toEndCondition",
         ENTITY_MEMBER_OFFSET(CPlatform, toEndCondition), sizeof(CEventCondition)},
        {P::eType_CEventCondition, "Stop condition", "stopCondition", ENTITY_MEMBER_OFFSET(CPlatform, stopCondition),
         sizeof(CEventCondition)},
        {P::eType_CEventCommand, "Arrive at End Event", "arriveAtEndEvent",
         ENTITY_MEMBER_OFFSET(CPlatform, arriveAtEndEvent), sizeof(CEventCommand)},
        {P::eType_CEventCommand, "Arrive at Start Event", "arriveAtStartEvent",
         ENTITY_MEMBER_OFFSET(CPlatform, arriveAtStartEvent), sizeof(CEventCommand)},
        {P::eType_String, "Start sound", "startSound", ENTITY_MEMBER_OFFSET(CPlatform, startSound),
         sizeof(DynamicString)},
        {P::eType_String, "Stop sound", "stopSound", ENTITY_MEMBER_OFFSET(CPlatform, stopSound), sizeof(DynamicString)},
        {P::eType_String, "Active sound", "activeSound", ENTITY_MEMBER_OFFSET(CPlatform, activeSound),
         sizeof(DynamicString)},
        {P::eType_int, "One Shot", "oneShot", ENTITY_MEMBER_OFFSET(CPlatform, oneShot), 4},
        {P::eType_int, "Plot as a box in shadow", "plotAsBoxInShadow", ENTITY_MEMBER_OFFSET(CPlatform, plotAsBoxInShadow),
         4},
        {P::eType_int, "Plot in shadow flag", "plotInShadowFlag", ENTITY_MEMBER_OFFSET(CPlatform, plotInShadowFlag), 4},
        {P::eType_CEventCommand, "Event to raise when moving", "movingEvent", ENTITY_MEMBER_OFFSET(CPlatform, movingEvent),
         sizeof(CEventCommand)},
        {P::eType_CEventCommand, "Start Moving Event", "m_startMovingEvent",
         ENTITY_MEMBER_OFFSET(CPlatform, m_startMovingEvent), sizeof(CEventCommand)},
        {P::eType_CEventCommand, "Stop Moving Event", "m_stopMovingEvent",
         ENTITY_MEMBER_OFFSET(CPlatform, m_stopMovingEvent), sizeof(CEventCommand)},
        {P::eType_bool, "Is always Visible ?", "alwaysVisible", ENTITY_MEMBER_OFFSET(CPlatform, alwaysVisible), 1},
        {P::eType_bool, "Push Camera ?", "pushCamera", ENTITY_MEMBER_OFFSET(CPlatform, pushCamera), 1},
        {P::eType_int, "Should loop ?", "loop", ENTITY_MEMBER_OFFSET(CPlatform, loop), 4},
        {P::eType_bool, "Turns Camera", "m_turnsCamera", ENTITY_MEMBER_OFFSET(CPlatform, m_turnsCamera), 1},
        {P::eType_bool, "Pitches Camera", "m_pitchesCamera", ENTITY_MEMBER_OFFSET(CPlatform, m_pitchesCamera), 1},
        {P::eType_int, "Damage style", "damageStyle", ENTITY_MEMBER_OFFSET(CPlatform, damageStyle), 4},
        {P::eType_int, "Damage type", "damageType", ENTITY_MEMBER_OFFSET(CPlatform, damageType), 4},
        {P::eType_int, "Geom type", "geomType", ENTITY_MEMBER_OFFSET(CPlatform, geomType), 4},
        {P::eType_int, "Geom material type", "geomMaterial", ENTITY_MEMBER_OFFSET(CPlatform, geomMaterial), 4},
        {P::eType_bool, "Use AMotor", "m_useAMotor", ENTITY_MEMBER_OFFSET(CPlatform, m_useAMotor), 1},
        {P::eType_int, "Model type", "modelType", ENTITY_MEMBER_OFFSET(CPlatform, modelType), 4},
    };
    for (const auto& property : properties) {
        registryEntry.add(property.type, property.label, property.tag, property.offset, true, property.size);
    }
}
