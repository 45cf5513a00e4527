// The placeholder of a carryable, spawnable item: level files and item definitions may name the class,
// but it has no model, draws nothing, processes nothing and keeps nothing beyond its actor part.
#pragma once

#include "entity/actor.h"

class CQMItem : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    // Succeeds without the actor's own set-up: there is nothing to bind.
    bool setup(String& /*error*/, CStrList& /*warnings*/) override { return true; }
    // No base handling, so no enable event either.
    void onEnabled(bool /*on*/) override {}
    void stopProcessing(EStopProcessingReason /*reason*/) override {}
    void process(float /*dt*/) override {}
    void processAutonomy(float /*dt*/) override {}
    bool addToDisplayList(CDisplayList& /*list*/) override { return false; }
    // True with no result recorded; the item is never collidable, so no query of the level asks it.
    bool collideWithMe(CCollisionInfo& /*query*/) override { return true; }
    CModelInstance* getModelInstancePtr() override { return nullptr; }
    CDeformableModelInstance* getDFMInstancePtr() override { return nullptr; }
    void startBeingCarried(CActor* /*carrier*/) override {}
    void stopBeingCarried(CVector* /*velocity*/) override {}
    CActor* whoIsCarryingMe() override { return nullptr; }
    bool canSpawn() override { return true; }
    bool canCarryMe() override { return true; }
    void spawn(const CVector& /*pos*/, const CEulerAngles& /*orient*/) override {}

    // --- Added after the actor's operations ----------------------------------------------------
    virtual bool correctTypeToSpawn(int /*type*/) { return true; }
    virtual void unspawn() {}
    virtual void ejectShell() {}

    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType registryEntry;
    static int fileVersion;
};
