// The engine's character: an actor with a skeleton, animation and a capsule body. Other systems test
// actors against its class record to treat characters apart (the process list, the heroes).
#pragma once

#include "entity/actor.h"

class CGameView;

class CCharacter : public CActor {
public:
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

    // Runs after the character's game view moved its camera this frame.
    virtual void processViewDependent(float /*dt*/) {}

    // The game view that shows this character; set by the view.
    CGameView* gameView = nullptr;
    // Where the remote's pointer looks, set every frame: a pitch in radians and a heading value of
    // -1..1 that the view scales to its quick-look angle.
    float pointerLookPitch = 0.0f;
    float pointerLookHeading = 0.0f;
    int localPlayerIndex = -1;
};
