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

class CDisplayList;
class CDisplayListNode;
class CPhysicsObjectCollisionPart;
class CPhysicsObjectDefinition;
class CPhysicsObjectProperties;
struct SDisplayListCallbackInfo;
struct SModelDisplayListData;
struct dxBody;
struct dxGeom;
struct dxJoint;
struct SCollisionNotify;
struct SDamageInfo;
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

    CEntityClassType* getClassType() const override { return &registryEntry; }

    void onEnabled(bool on) override;
    void setPos(const CVector* position, const CMatrix* matrix) override;
    void warpTo(const CVector& position, const CMatrix& matrix) override;
    bool setup(String& error, CStrList& dependencies) override;
    // Life timer, fade, and the scrape and rolling sounds.
    void process(float dt) override;
    void stopProcessing(EStopProcessingReason reason) override;
    // Each collidable part answers as a box; sight lines pass unless blocksLineOfSight.
    bool collideWithMe(CCollisionInfo& query) override;
    bool getHurt(SDamageInfo& damage) override;
    // Hard contacts of one frame become one damage record; also starts the impact and scrape sounds.
    bool convertCollisionToDamage(int count, SCollisionNotify* notes) override;
    void attachNotify() override;
    dxBody* getODEBody(CVector* /*bodyCentreOffset*/) override { return body; }
    CVector getBodyCog() override { return centreOfMass; }
    // The first of the definition's render models that has the tag answers.
    bool getTagToBodyMatrix(const char* tag, CXForm* out) override;
    void detachMe() override;
    // True when a node was made (addPartsToDisplayList).
    bool addToDisplayList(CDisplayList& list) override;

    // --- Further virtual operations, in slot order ---------------------------------------------
    virtual void setDefaults();
    virtual bool needsToProcess();
    // Called by the kernel during each step: hands the collected impulses over as force and torque.
    virtual void calculateFM(CVector& force, CVector& torque, float dt);
    // A piece broken off this object has just been made; the damage model gives it its send-off.
    virtual void onChunkCreated(CPhysicsObjectBase* chunk, const SDamageInfo* damage);
    // Detaches, wakes the island, drops the joints, plays the break effect and disables the actor; a
    // transient object then goes back to the recycler.
    virtual void die();
    virtual bool blocksLineOfSight() { return false; }
    virtual float collisionToDamageGetColliderInvMass(SCollisionNotify* note);
    // The body moved in the kernel: the actor follows, less its centre of mass.
    virtual void notifyBodyMoved();
    virtual void onDamageChangedGeometry(const SDamageInfo* damage);
    // Into the first free of the four slots; null when all are in use.
    virtual dxJoint* addJoint(SJointData* data);
    // Only a joint this object holds is destroyed.
    virtual void removeJoint(dxJoint* joint);
    virtual void removeAllJoints();
    // What a script holds for a joint of this object: a number given to one joint only in the whole run,
    // so a handle kept after its joint went (removed, or dropped as the object died) names no other
    // joint, however the joint's memory is reused. 0 for a joint the object does not hold.
    u32 getJointHandle(const dxJoint* joint) const;
    // Removes the joint of this object with that handle; a handle of no joint it holds does nothing.
    void removeJointByHandle(u32 handle);
    // A transient object (flag 0x40) is parked for reuse by the next one of its class.
    virtual void addToTransientRecycler();
    // A fading object draws the node through a chained callback that lowers the opacity; the node to
    // use is returned.
    virtual CDisplayListNode* setupDisplayListChainData(CDisplayList& list, CDisplayListNode* node,
                                                        SModelDisplayListData* data);

    // The drawn parts in up to two nodes: the opaque one is returned and the translucent one handed
    // back through second (null when there is none); without an opaque node the translucent one is
    // returned. Null when hidden, outside the view or out of nodes.
    CDisplayListNode* addPartsToDisplayList(CDisplayList& list, CDisplayListNode** second);
    // Draws the chained node at the stored opacity times the current one, with polygon type 64.
    static void physicsObjectBaseChainCallback(SDisplayListCallbackInfo* info);
    // The opacity a fading object is drawn with: the fade level while below 1, else the life timer
    // during its last second; 1 when not fading.
    float getDrawOpacity() const;

    // Builds, attaches and configures the joint the data describes; null only for null data.
    dxJoint* createJoint(SJointData* data);

    // Spreads the damage through the components from the nearest to the impact; true when any broke.
    bool damageComponents(const SDamageInfo& damage);
    void gibComponent(const CPhysicsObjectDefinition* from, int component, const SDamageInfo* damage);
    // The chunk the component becomes, or null (bad index, no chunk, or it burst into gibs).
    CPhysicsObjectBase* tossComponent(int component, const SDamageInfo* damage);
    // The components marked for tossing leave: one alone, several together as one chunk.
    void tossMarkedComponents(const SDamageInfo* damage);
    // Sends off, group by group, whatever no longer connects to the anchored (or first) component.
    void isolationCheck();
    void floodfillEnabledComponents(int component, int mark);
    // A new or recycled object of the class, set up from the definition; null for a class that is not
    // a physics object.
    static CPhysicsObjectBase* createTransient(const CPhysicsObjectDefinition* from, const CVector& position,
                                               const CMatrix& orientation, const char* className);
    // The impact sound's parameter: 0.2 at 5 ft/s falling to 0 at 40 ft/s.
    static float impactSoundParameter(float closingSpeed);

    bool setupDefinition(String& error);
    void updatePartStatus();
    void computeMassDistribution();
    void computeBoundingBox();
    void enableBodyAndGeoms();
    // The collide bits set-up gives the geom of a collision part, which turning collision back on restores.
    static u32 setupCollideBits(const CPhysicsObjectDefinition& from, const CPhysicsObjectCollisionPart& part);
    // Makes the collision part the roll part when it rolls on a larger radius than any before it.
    void noteRollCandidate(int collisionPart, float& largestRadius);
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
    const CPhysicsObjectProperties* getProperties() const;

    static void reset();
    static void initClass(CEntityClassTypeRegistry* registry);
    // The script class "CPhysicsObjectBase" and its functions.
    static void exportScriptFunctions();

    static CEntityClassType registryEntry;
    static void bodyMovedCallback(void* context);
    static void derivativeCallback(void* context, float* force, float* torque, float dt);

    static int fileVersion;
    static int nextTransientID;
    static bool wakeUpNow;
    static int wakeUpCount;
    static CPhysicsObjectBase* wakeUpList[kMaxWakeUps];
    static CPhysicsObjectBase* transferGeomsFromParentDuringSetup;
    // Whether physics objects are drawn at all.
    static bool gRenderPhysicsObjects;
    // The game object's cheat flag that hides physics objects (and the other rigid-body props).
    static constexpr int kCheatHidePhysicsObjects = 8;
    // True while that cheat flag is set.
    static bool isHiddenByCheat();
    // Whether marked components are sent off; nothing clears it.
    static bool multiplayer_tossMarkedComponents;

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
    // The handle of the joint in each slot; meaningful only while the slot holds a joint.
    u32 jointHandles[kMaxJoints];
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
    void gibAllAlive(const SDamageInfo* damage);

    CPhysicsObjectBase(const CPhysicsObjectBase&) = delete;
    CPhysicsObjectBase& operator=(const CPhysicsObjectBase&) = delete;
};

// Chunks of components of kind 3 live for ever instead of ten seconds; nothing sets it.
extern bool gMegaDamage;

// Holds wake-ups back while open; on closing, wakes each listed island that still sleeps, once.
struct STrackWakeUp {
    STrackWakeUp() { CPhysicsObjectBase::wakeUpNow = false; }
    ~STrackWakeUp();
};
