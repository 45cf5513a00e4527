// The game's character class, the one levels place: the engine's character with a default model and
// definition, a soft body (and cloth when its variant asks for it) made at set-up, thrown or falling
// physics objects turned into damage, incoming damage filtered, and the choice of when the head may
// look around. Root motion moves nothing and capsule contacts tell nobody: nothing walks this class.
#pragma once

#include "anim/character.h"

struct SCollisionNotify;

class CDARirovedev : public CCharacter, public CDeformableModelInstance::iNewAnimCallback {
public:
    // The model and definition a character has until its level names others.
    static constexpr const char* kDefaultModelName = "Hero.dfm";
    static constexpr const char* kDefaultDefinitionName = "Hero";
    static constexpr int kCarryHands = 3;

    CDARirovedev();
    ~CDARirovedev() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);
    // The "DARirovedev" tuning values and the "IsOnGround" debug switch; once at start-up.
    static void sInitTweaks();

    bool setup(String& error, CStrList& warnings) override;
    // Only while enabled.
    void process(float dt) override;
    void processAutonomy(float dt) override;
    // A dead character coming back into processing falls as a ragdoll.
    void startProcessing() override;
    bool collideWithMe(CCollisionInfo& query) override;
    bool getHurt(SDamageInfo& damage) override;
    // The strongest hit of a thrown or falling physics object this step, as physics damage.
    bool convertCollisionToDamage(int count, SCollisionNotify* notes) override;
    void spawn(const CVector& pos, const CEulerAngles& angles) override;
    // Nothing is sampled: the output keeps the instance's current pose.
    void getModelPoseFrame(CDeformableModelInstance* instance, const SGetPoseInfo& info) override;
    void poseModel(float dt) override;
    void posingFinished(float dt) override;
    bool collideWithMyGeomShape(CCollisionInfo& /*query*/) override { return false; }
    bool shouldTurnoffCollision() override { return physicsMode == ePhysicsModeLocked; }
    // Root motion is handed to the collision step, which moves nothing.
    void handleCollisionDetection(float dt, bool noGravity) override;
    void collisionDetection(CVector& /*move*/, float /*dt*/) override {}
    void processSoftBodySim(float /*dt*/) override {}
    void processNotifyContactCallBack(const dxJointContactGroup* /*group*/) override {}
    void processAnimationSignal(const SAnimationEvent* event) override;
    // The death state machine never kills this class.
    bool shouldIDieNow() override { return false; }
    void updateTimers(float dt) override;
    void NewAnimationWasSet(const DynamicString& /*animationName*/) override {}

    virtual void processGetUp() {}
    virtual CDeformableModelInstance* getConstDFMInstancePtr() { return &modelInstance; }
    // True for every character of this class, whether or not it holds a hero slot.
    virtual bool IsPlayerCharacter() const { return true; }
    // The last step of the character's set-up; never fails it.
    bool ProjectSpecificSetup() { return true; }

    static CEntityClassType registryEntry;
    static int fileVersion;

    // Tuning values.
    static float sPhysicsDamageMinVelocity;
    static float sPhysicsDamageScale;
    static float sPhysicsMass;
    static float sGroundTol;
    static float sIOGRayLength;
    static float sIOGRayOffset;
    static float sIOGRadius;
    static bool sIsOnGround;

private:
    // Chooses whether the head looks around this step and picks its target.
    void chooseLookAt(float dt);
};
