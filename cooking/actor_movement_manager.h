// Moves actors of the kitchen along the paths level scripts give them: from the actor's pose when the
// move starts to a destination pose over a given time, along a straight line, a quadratic curve through
// one control point or a cubic curve through two way points, calling back into the script on arrival.
#pragma once

#include "entity/entity_handle.h"
#include "foundation/math/vector.h"
#include "script/event_calls/event_call.h"
#include "script/events/event_manager.h"

class CActor;
class cLevelExitEvent;

// One scripted move. Free while it holds no actor; the actor is held weakly, so a mover whose actor
// was deleted frees itself without moving anything or calling back.
class cActorMover {
public:
    enum EKind {
        eKind_Linear = 0,
        eKind_Spline = 1,
        eKind_Bezier = 2,
    };

    cActorMover();

    // The moving actor; null when the mover is free, which it becomes once its actor is gone.
    CActor* GetActor();
    // Takes the actor's current pose as the start; the caller has stored the kind's points.
    void Start(CActor* actor, EKind kind, float duration, int callback);
    // Frees the mover: no final pose, no callback.
    void Free();
    // One frame: shows the pose at the elapsed time, or, once the time is up, places the actor at the
    // destination, frees the mover and then calls back.
    void Process(float dt);
    bool HandleLevelExit(const cLevelExitEvent& event);

    CVector m_destinationPosition;
    CEulerAngles m_destinationOrientation;
    // The Bezier control point, or the spline's first way point.
    CVector m_control1Position;
    CEulerAngles m_control1Orientation;
    // The spline's second way point.
    CVector m_control2Position;
    CEulerAngles m_control2Orientation;

private:
    cActorMover(const cActorMover&) = delete;
    cActorMover& operator=(const cActorMover&) = delete;

    void PlaceAt(CActor* actor, float t) const;

    CEntityHandle<CActor> m_actor;
    EKind m_kind;
    float m_elapsed;
    float m_duration;
    CVector m_startPosition;
    CEulerAngles m_startOrientation;
    CEventCommand m_arrivalCommand;
    cAutoEventListener m_levelExitListener;
};

class cActorMovementManager {
public:
    static const int kMaxMovers = 64;

    // Becomes the instance; needs the event manager, on which every mover hears the level end.
    cActorMovementManager();
    ~cActorMovementManager();

    // The three kinds of move. An actor that is already moving keeps its running move and the request
    // is ignored; a 65th moving actor is a fatal stop. Orientations of LerpActor and BezierActor are in
    // radians, those of SplineActor in degrees. The callback is a script function, 0 for none.
    void LerpActor(CActor* actor, float duration, const CVector& destinationPosition,
                   const CVector& destinationOrientation, int callback);
    void BezierActor(CActor* actor, const CVector& controlPosition, const CVector& destinationPosition,
                     const CVector& destinationOrientation, float duration, int callback);
    void SplineActor(CActor* actor, const CVector& wayPoint1Position, const CVector& wayPoint1Orientation,
                     const CVector& wayPoint2Position, const CVector& wayPoint2Orientation,
                     const CVector& destinationPosition, const CVector& destinationOrientation, float duration,
                     int callback);
    bool IsMoving(CActor* actor);
    // Stops every move of the actor where the last update left it, without a callback.
    void KillMovement(CActor* actor);
    // Every frame in which the game is not paused: movers 0 to 63 in order.
    void Update(float dt);

    static cActorMovementManager* m_instance;

private:
    cActorMovementManager(const cActorMovementManager&) = delete;
    cActorMovementManager& operator=(const cActorMovementManager&) = delete;

    // The first free mover for the actor, or null when the actor is already moving. No free mover is a
    // fatal stop.
    cActorMover* TakeMover(CActor* actor);

    cActorMover m_movers[kMaxMovers];
};
