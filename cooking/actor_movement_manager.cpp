/*
 * Runs scripted actor moves from a fixed pool of movers. A request takes a free mover, fills in
 * the points its kind needs and then calls Start, which records the actor, the timing and the
 * current pose. Update steps the movers in turn, each warping its actor along the path until the
 * time is up and then calling the script. A mover counts as free when its actor handle is empty,
 * so that handle is the only record of which slots are in use.
 */
#include "cooking/actor_movement_manager.h"

#include "entity/actor.h"
#include "foundation/core/fatal.h"
#include "foundation/math/quaternion.h"
#include "script/events/common_events.h"

namespace {

const float kDegreesToRadians = 0.017453292f;

CEulerAngles anglesOf(const CVector& v)
{
    return CEulerAngles(v.x, v.y, v.z);
}

CEulerAngles radiansOf(const CVector& degrees)
{
    return CEulerAngles(degrees.x * kDegreesToRadians, degrees.y * kDegreesToRadians, degrees.z * kDegreesToRadians);
}

CVector lerp(const CVector& a, const CVector& b, float t)
{
    return a + (b - a) * t;
}

CEulerAngles lerp(const CEulerAngles& a, const CEulerAngles& b, float t)
{
    return CEulerAngles(a.pitch + (b.pitch - a.pitch) * t, a.heading + (b.heading - a.heading) * t,
                        a.bank + (b.bank - a.bank) * t);
}

// Blends through quaternions, so the turn goes along one rotation instead of moving pitch, heading
// and bank separately.
CEulerAngles slerpAngles(const CEulerAngles& a, const CEulerAngles& b, float t)
{
    return quat2euler_L2P(slerp(euler2quat_L2P(a), euler2quat_L2P(b), t));
}

// The cubic curve through four points by repeated linear blends.
template <typename T>
T cubic(const T& p0, const T& p1, const T& p2, const T& p3, float t)
{
    // The result starts at p0 and ends at p3 but is only pulled towards p1 and p2: at t = 0.5 the
    // weights are 1/8, 3/8, 3/8 and 1/8. With Euler angles each component is blended as a plain
    // number without wrapping, so going from 350 to 10 degrees passes through 180.
    const T a = lerp(p0, p1, t);
    const T b = lerp(p1, p2, t);
    const T c = lerp(p2, p3, t);
    return lerp(lerp(a, b, t), lerp(b, c, t), t);
}

}  // namespace

cActorMovementManager* cActorMovementManager::m_instance = nullptr;

cActorMover::cActorMover()
    : m_destinationPosition(kZeroVector),
      m_destinationOrientation(kZeroEulerAngles),
      m_control1Position(kZeroVector),
      m_control1Orientation(kZeroEulerAngles),
      m_control2Position(kZeroVector),
      m_control2Orientation(kZeroEulerAngles),
      m_kind(eKind_Linear),
      m_elapsed(0.0f),
      m_duration(0.0f),
      m_startPosition(kZeroVector),
      m_startOrientation(kZeroEulerAngles),
      m_arrivalCommand("void <actor>_onArrived(@CActor actor)", 4),
      m_levelExitListener(*this, &cActorMover::HandleLevelExit)
{
    // The callback an ActorMover_ native was handed, bound by address: a failure names the mover.
    m_arrivalCommand.setEventName("ActorMover callback");
}

// A handle that is not empty but yields no actor belonged to an actor that has since gone. Freeing
// it here means that any scan of the pool also reclaims such slots.
CActor* cActorMover::GetActor()
{
    CActor* const actor = m_actor.ptr();
    if (actor == nullptr && !m_actor.isEmpty()) {
        Free();
    }
    return actor;
}

// The actor must not be null, since its pose is read here. The destination and control points are
// left as the caller set them.
void cActorMover::Start(CActor* actor, EKind kind, float duration, int callback)
{
    m_actor = CEntityHandle<CActor>(actor);
    m_kind = kind;
    m_duration = duration;
    m_arrivalCommand.setFunctionAddress(static_cast<u32>(callback));
    m_elapsed = 0.0f;
    m_startPosition = actor->pos;
    m_startOrientation = actor->orient;
}

// Only the handle is cleared. The points, times and callback keep their old values until the next
// move overwrites them.
void cActorMover::Free()
{
    m_actor = CEntityHandle<CActor>();
}

void cActorMover::PlaceAt(CActor* actor, float t) const
{
    CVector position;
    CEulerAngles orientation;
    switch (m_kind) {
    case eKind_Spline:
        position = cubic(m_startPosition, m_control1Position, m_control2Position, m_destinationPosition, t);
        orientation =
            cubic(m_startOrientation, m_control1Orientation, m_control2Orientation, m_destinationOrientation, t);
        break;
    case eKind_Bezier: {
        // Quadratic weights (1 - t)^2, 2t(1 - t) and t^2, which add up to 1: at t = 0.5 they are
        // 0.25, 0.5 and 0.25. The control point bends the position only; the orientation goes
        // straight from start to destination.
        const float u = 1.0f - t;
        position = m_startPosition * (u * u) + m_control1Position * (2.0f * t * u) + m_destinationPosition * (t * t);
        orientation = slerpAngles(m_startOrientation, m_destinationOrientation, t);
        break;
    }
    case eKind_Linear:
    default:
        position = lerp(m_startPosition, m_destinationPosition, t);
        orientation = slerpAngles(m_startOrientation, m_destinationOrientation, t);
        break;
    }
    actor->warpToEulerAngles(position, orientation);
}

void cActorMover::Process(float dt)
{
    CActor* const actor = GetActor();
    if (actor == nullptr) {
        return;
    }
    // The pose is shown before the time is added, so the first step shows the start pose. With a
    // duration of 1 and steps of 0.25 the actor is placed at t = 0, 0.25, 0.5 and 0.75, and the
    // fifth step arrives. A zero duration arrives at once and never reaches the division.
    if (m_elapsed < m_duration) {
        PlaceAt(actor, m_elapsed / m_duration);
        m_elapsed += dt;
        return;
    }
    // The interpolated steps stop short of t = 1, so the exact destination has to be set here.
    actor->warpToEulerAngles(m_destinationPosition, m_destinationOrientation);
    // Freed before the call, so the callback may start a new move of the same actor.
    Free();
    actor->callEventCommandPassingThis(m_arrivalCommand);
}

// Drops the move when the level ends, so no arrival callback runs afterwards.
bool cActorMover::HandleLevelExit(const cLevelExitEvent& /*event*/)
{
    Free();
    return true;
}

cActorMovementManager::cActorMovementManager()
{
    m_instance = this;
}

cActorMovementManager::~cActorMovementManager()
{
    // Clears the pointer only if it still refers to this object, so destroying an older manager
    // does not unhook a newer one.
    if (m_instance == this) {
        m_instance = nullptr;
    }
}

cActorMover* cActorMovementManager::TakeMover(CActor* actor)
{
    // Refusing an actor that is already moving keeps it to one mover, so two paths never compete
    // for its pose.
    if (actor == nullptr || IsMoving(actor)) {
        return nullptr;
    }
    for (cActorMover& mover : m_movers) {
        if (mover.GetActor() == nullptr) {
            // The slot is not reserved yet: it stays free until Start stores the actor, so the
            // caller must start it before another mover is taken.
            return &mover;
        }
    }
    GTFO("cActorMovementManager ran out of slots for actors to move!! Talk to a programmer!");
}

void cActorMovementManager::LerpActor(CActor* actor, float duration, const CVector& destinationPosition,
                                      const CVector& destinationOrientation, int callback)
{
    cActorMover* const mover = TakeMover(actor);
    if (mover == nullptr) {
        return;
    }
    mover->m_destinationPosition = destinationPosition;
    // These angles are already in radians and are copied unchanged, unlike those of SplineActor.
    mover->m_destinationOrientation = anglesOf(destinationOrientation);
    mover->Start(actor, cActorMover::eKind_Linear, duration, callback);
}

void cActorMovementManager::BezierActor(CActor* actor, const CVector& controlPosition,
                                        const CVector& destinationPosition, const CVector& destinationOrientation,
                                        float duration, int callback)
{
    cActorMover* const mover = TakeMover(actor);
    if (mover == nullptr) {
        return;
    }
    mover->m_control1Position = controlPosition;
    mover->m_destinationPosition = destinationPosition;
    mover->m_destinationOrientation = anglesOf(destinationOrientation);
    mover->Start(actor, cActorMover::eKind_Bezier, duration, callback);
}

void cActorMovementManager::SplineActor(CActor* actor, const CVector& wayPoint1Position,
                                        const CVector& wayPoint1Orientation, const CVector& wayPoint2Position,
                                        const CVector& wayPoint2Orientation, const CVector& destinationPosition,
                                        const CVector& destinationOrientation, float duration, int callback)
{
    cActorMover* const mover = TakeMover(actor);
    if (mover == nullptr) {
        return;
    }
    mover->m_control1Position = wayPoint1Position;
    // Way point and destination angles arrive in degrees and are converted before Start, because
    // the start orientation they are blended with is the actor's own, in radians.
    mover->m_control1Orientation = radiansOf(wayPoint1Orientation);
    mover->m_control2Position = wayPoint2Position;
    mover->m_control2Orientation = radiansOf(wayPoint2Orientation);
    mover->m_destinationPosition = destinationPosition;
    mover->m_destinationOrientation = radiansOf(destinationOrientation);
    mover->Start(actor, cActorMover::eKind_Spline, duration, callback);
}

bool cActorMovementManager::IsMoving(CActor* actor)
{
    if (actor == nullptr) {
        return false;
    }
    for (cActorMover& mover : m_movers) {
        // GetActor rather than a plain handle read, so asking this question also frees movers
        // whose actors are gone.
        if (mover.GetActor() == actor) {
            return true;
        }
    }
    return false;
}

void cActorMovementManager::KillMovement(CActor* actor)
{
    if (actor == nullptr) {
        return;
    }
    for (cActorMover& mover : m_movers) {
        if (mover.GetActor() == actor) {
            mover.Free();
        }
    }
}

void cActorMovementManager::Update(float dt)
{
    // Goes by slot index, so a move that an arrival callback starts in a later slot gets its first
    // step in this same pass, while one placed in the slot just freed waits for the next update.
    for (cActorMover& mover : m_movers) {
        mover.Process(dt);
    }
}
