// The breakable rigid-body actor's base: one body built from a physics definition, one geom per
// collision part, a hit-point record per component and a visibility and collision word per logical
// part. The actor and the body follow each other; impulses are collected and handed to the body in
// the next step; wake-ups can be held back and delivered once per island.
#pragma once

#include "entity/actor.h"
#include "foundation/containers/array.h"
#include "foundation/math/vector.h"
#include "platform/sound/sound_handles.h"
#include "script/event_calls/event_call.h"
#include "sdk/types.h"

class CPhysicsObjectDefinition;
class CPhysicsObjectProperties;
struct dxBody;
struct dxGeom;
struct dxJoint;
struct SJointData;

struct SComponentStatus {
    short alive;
    short damageStage;
    float hitPoints;
};

class CPhysicsObjectBase : public CActor {
public:
    static constexpr int kMaxJoints = 4;
    static constexpr int kMaxWakeUps = 1000;
    // State flags.
    static constexpr u32 kStateAnchored = 0x1;
    static constexpr u32 kStateLocked = 0x2;
    // Part flags words.
    static constexpr u32 kPartVisible = 0x1;
    static constexpr u32 kPartCollidable = 0x2;
    static constexpr u32 kPartGone = 0x4;
    static constexpr u32 kPartDisabled = 0x8;

    CPhysicsObjectBase();
    ~CPhysicsObjectBase() override;

    void onEnabled(bool on) override;
    void setPos(const CVector* position, const CMatrix* matrix) override;
    void warpTo(const CVector& position, const CMatrix& matrix) override;
    bool setup(String& error, CStrList& dependencies) override;
    // Life timer, fade, and the scrape and rolling sounds.
    void process(float dt) override;
    void stopProcessing(EStopProcessingReason reason) override;
    // Each collidable part answers as a box; sight lines pass unless blocksLineOfSight.
    bool collideWithMe(CCollisionInfo& query) override;
    dxBody* getODEBody(CVector* /*bodyCentreOffset*/) override { return body; }

    // --- Further virtual operations, in slot order ---------------------------------------------
    virtual void setDefaults();
    virtual bool needsToProcess();
    // Called by the kernel during each step: hands the collected impulses over as force and torque.
    virtual void calculateFM(CVector& force, CVector& torque, float dt);
    // Started here as detach, disable, joints gone; the damage model completes it.
    virtual void die();
    virtual bool blocksLineOfSight() { return false; }
    // The body moved in the kernel: the actor follows, less its centre of mass.
    virtual void notifyBodyMoved();
    // Into the first free of the four slots; null when all are in use.
    virtual dxJoint* addJoint(SJointData* data);
    // Only a joint this object holds is destroyed.
    virtual void removeJoint(dxJoint* joint);
    virtual void removeAllJoints();

    // Builds, attaches and configures the joint the data describes; null only for null data.
    dxJoint* createJoint(SJointData* data);

    bool setupDefinition(String& error);
    void updatePartStatus();
    void computeMassDistribution();
    void computeBoundingBox();
    void enableBodyAndGeoms();
    void setupContactNotify();
    void positionBody();
    // Destroys joints, body and geoms; safe on a half-built object.
    void freeSimStuff();
    void lockInPlace(bool lock);
    void wakeUp();
    bool isLocked() const;
    float getHitPoints() const { return hitPoints; }
    // Contact callbacks only matter when the properties do damage or make sounds on contact.
    static constexpr float kContactNotifyThreshold = 5.0f;

    // Below this spin (30 degrees a second) a rolling object winds its sound down.
    static constexpr float kRollSpinThreshold = 0.5236f;
    // How long rolling must last before it is heard, and how long it stays heard once it stops.
    static constexpr float kRollHold = 0.25f;

    // Collects an impulse; a point (not zero, every coordinate below 999,999) adds spin about the
    // world centre of mass.
    void receiveImpulseForce(const CVector& impulse, const CVector* worldPoint);
    dxBody* getBody() const { return body; }
    const CVector& getBodyCog() const { return centreOfMass; }
    const CPhysicsObjectProperties* getProperties() const;

    static void reset();
    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType registryEntry;
    static void bodyMovedCallback(void* context);
    static void derivativeCallback(void* context, float* force, float* torque, float dt);

    static int fileVersion;
    static int nextTransientID;
    static bool wakeUpNow;
    static int wakeUpCount;
    static CPhysicsObjectBase* wakeUpList[kMaxWakeUps];
    static CPhysicsObjectBase* transferGeomsFromParentDuringSetup;

    DynamicString definitionName;
    Array<SComponentStatus> componentStatus;
    Array<u32> partFlags;
    const CPhysicsObjectDefinition* definition;
    Array<dxGeom*> childGeoms;
    float fadeLevel;
    bool goTransparent;
    float hitPoints;
    float accumulatedDamage;
    float lifeTimer;
    HSoundInstance impactSound;
    HSoundInstance scrapeSound;
    HSoundInstance rollSound;
    dxBody* body;
    dxJoint* joints[kMaxJoints];
    u32 stateFlags;
    int rollPart;
    float rollTimer;
    int contactState;
    CVector pendingImpulse;
    CVector pendingAngularImpulse;
    CVector centreOfMass;
    // Called with the object when its hit points first reach 0.
    CEventCommand breakEvent;

private:
    CPhysicsObjectBase(const CPhysicsObjectBase&) = delete;
    CPhysicsObjectBase& operator=(const CPhysicsObjectBase&) = delete;
};

// Holds wake-ups back while open; on closing, wakes each listed island that still sleeps, once.
struct STrackWakeUp {
    STrackWakeUp() { CPhysicsObjectBase::wakeUpNow = false; }
    ~STrackWakeUp();
};
