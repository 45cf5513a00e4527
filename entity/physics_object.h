// The concrete physics object placed in levels and made for every chunk: a physics object base that
// shrugs off small hits while undamaged, reports its body falling asleep and waking on the event bus,
// tells a script of every chunk it sheds, remembers who threw it, and lets scripts fade it out, toss
// or restore single components, and steer its gravity, velocity and collision.
#pragma once

#include "entity/physics_object_base.h"

class CPhysicsObject : public CPhysicsObjectBase {
public:
    // How long after a throw the thrower is still remembered.
    static constexpr float kNoThrowTimer = -1.0f;

    CPhysicsObject();
    ~CPhysicsObject() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    // The base, then the chunk-created event (failure fails the set-up); the properties may lock it.
    bool setup(String& error, CStrList& dependencies) override;
    // The base, the alpha fade, the thrower's timer, the auto-disable cap and the sleep event.
    void process(float dt) override;
    // Nothing while the alpha is 0 or less; both nodes take the alpha, ambient and sort bias.
    bool addToDisplayList(CDisplayList& list) override;
    // An undamaged object holds back hits no stronger than its absorbed-damage threshold.
    bool getHurt(SDamageInfo& damage) override;
    bool isMoving() const override;
    void detachMe() override;
    // The tags of the first model of the definition's physics file.
    int getTagCount() override;
    const char* getTagName(int index) override;
    bool needsToProcess() override { return true; }
    void onChunkCreated(CPhysicsObjectBase* chunk, const SDamageInfo* damage) override;

    // The component leaves as a chunk, which is returned; null for an object of one component or a
    // component already gone. An index outside the components is a fatal stop.
    CPhysicsObject* tossComponent(int index, CVector* impulse);
    // Sets the component's alive flag; an index outside the components is a fatal stop.
    void enableComponent(int index, bool status);
    // Whether the index names a component of the definition.
    bool isComponentIndex(int index) const;
    int componentCount() const;
    // Camera occlusion and character damage ask these; no loader fills them, so both answer false.
    bool damagesOnlyWhenThrown() const { return false; }
    bool blocksCamera() const { return false; }
    // Frees the simulation and sets the object up again from its definition.
    void resurrect();
    // The object fades out during the last second of the time and dies.
    void fadeOut(float time);
    void setCollisionEnabled(bool enabled);
    bool getCollisionEnabled() const;
    CVector getLinearVelocity() const;
    // Wakes the object and pushes it by the velocity times its mass, at the point when given.
    void addVelocity(const CVector& velocity, const CVector* impactPosition);

    static void cache() {}
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);
    // The script class "CPhysicsObject" and its functions.
    static void exportScriptFunctions();

    static CEntityClassType registryEntry;
    static int fileVersion;

    bool asleep;
    float autoDisableTime;
    bool canBeTKed;
    float tkCostPerSecond;
    CActor* thrower;
    float thrownTimer;
    bool damageUponTouch;
    // Called with this object and the chunk for every chunk made from it.
    CEventCommand chunkCreatedEvent;
    float heldDamage;
};
