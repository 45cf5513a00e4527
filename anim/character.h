// The engine's character: an actor with a skeleton, animation and a capsule body. Other systems test
// actors against its class record to treat characters apart (the process list, the heroes).
#pragma once

#include "entity/actor.h"

class CGameView;
class CSoftBodySim;

// A scripted walk request: a point or an actor to reach, how near counts as there, when to run
// and how well to face, and the script function told on arrival.
struct SScriptWalkInfo {
    CVector wDest = CVector(0.0f, 0.0f, 0.0f);
    CVector orient = CVector(0.0f, 0.0f, 0.0f);
    CActor* destActor = nullptr;
    float atDestTol = 3.0f;
    float runDistTol = 1e30f;
    // Degrees as given; radians once queued.
    float facingTol = 1e30f;
    s32 eventFunction = 0;
    bool cancelScriptControl = false;
};

class CCharacter : public CActor {
public:
    static constexpr int kWalkQueueSize = 32;

    CEntityClassType* getClassType() const override { return &registryEntry; }

    // The actor as a character, or null when it is none.
    static CCharacter* fromActor(CActor* actor);
    static bool isCharacter(const CActor* actor);
    // The frame's look: animation blending, the face and the mouth.
    virtual void processPresentation(float /*dt*/) {}

    static CEntityClassType registryEntry;
    static int fileVersion;

    // The player steering the character, which is also its view's index in gGameViewList; -1 for
    // none.
    int getLocalPlayerIndex() const override { return localPlayerIndex; }
    void setLocalPlayerIndex(int index) override { localPlayerIndex = index; }

    // Queues a walk (emptying the queue first when asked); a request without a target actor cancels
    // every walk. False, with nothing changed, when the queue is full.
    bool queueScriptWalkInfo(const SScriptWalkInfo& info, bool clearFirst);
    virtual void setScriptWalkTimer(float seconds) { scriptWalkTimer = seconds; }

    // How much of its speed a slowing effect leaves the character: 1, nothing slows it.
    virtual float getSlowedPct() const { return 1.0f; }

    // Runs after the character's game view moved its camera this frame.
    virtual void processViewDependent(float /*dt*/) {}

    // Non-zero while the character is dead.
    int getDeadState() override { return deadState; }
    // True with a soft body that is running.
    bool isSoftBodyActive() const;

    int deadState = 0;
    // The character's soft body; null without one.
    CSoftBodySim* softBody = nullptr;
    // Where the character looks from and which way: the eye position and the view angles.
    CVector cameraPos = CVector(0.0f, 0.0f, 0.0f);
    CEulerAngles cameraDir = CEulerAngles(0.0f, 0.0f, 0.0f);

    // The game view that shows this character; set by the view.
    CGameView* gameView = nullptr;
    // Where the remote's pointer looks, set every frame: a pitch in radians and a heading value of
    // -1..1 that the view scales to its quick-look angle.
    float pointerLookPitch = 0.0f;
    float pointerLookHeading = 0.0f;
    int localPlayerIndex = -1;
    SScriptWalkInfo walkQueue[kWalkQueueSize];
    // 0 none, 1 walking, 2 running, 4 along a path.
    int walkMode = 0;
    // Seconds the walk may take; -1 without a limit.
    float scriptWalkTimer = -1.0f;
};
