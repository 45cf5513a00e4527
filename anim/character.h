// The engine's character: an actor with a skeleton, animation and a capsule body. Other systems test
// actors against its class record to treat characters apart (the process list, the heroes).
#pragma once

#include "entity/actor.h"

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
};
