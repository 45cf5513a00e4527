// The engine's simple rigid-body kind: one body shaped by one model, a crate, barrel or ball that can
// be pushed, carried, anchored to the world or to another actor by a joint, float in water, and make
// impact, scrape and tumble sounds and effects. Its class record answers type tests (a character asks
// whether its floor is one) but is never registered, so no level file creates one: it is made directly.
#pragma once

#include "entity/actor.h"
#include "entity/entity_handle.h"
#include "entity/joint_data.h"
#include "foundation/math/vector.h"
#include "foundation/strings/engine_string.h"
#include "platform/sound/sound_handles.h"
#include "render/model_instance.h"
#include "script/time_factor/time_factor.h"
#include "sdk/types.h"

class CGeomContainer;
class CSpring;
struct dxBody;
struct dxJoint;
struct dxJointContactGroup;

// What the contact handler tells impactNotify about one hard contact.
struct SImpactInfo {
    CVector position;
    // Null for the level's static geometry.
    CActor* otherActor;
    int groundType;
    CVector normal;
    // Of the other body; zero when it has none.
    CVector velocity;
    CVector angularVelocity;
};

class CBoxActor : public CActor {
public:
    static constexpr int kMaxJoints = 3;
    // Collision primitives.
    static constexpr int kPrimitiveNone = 0;
    static constexpr int kPrimitiveBox = 1;
    static constexpr int kPrimitiveSphere = 2;
    static constexpr int kPrimitiveCapsule = 3;
    static constexpr int kPrimitiveCylinder = 4;
    static constexpr int kPrimitiveConvex = 5;
    static constexpr int kPrimitiveCollisionMesh = 7;
    // Anchor types; any other value but none anchors to the world.
    static constexpr int kAnchorNone = 0;
    static constexpr int kAnchorToActor = 2;
    static constexpr int kSaveStateBytes = 96;
    // Seconds after an impact or scrape effect in which contacts stay quiet.
    static constexpr float kQuietTime = 0.25f;

    // A warp sent to the other machines of a networked game.
    struct CRPC_warpTo {
        static constexpr int kPayloadBytes = 48;
        static constexpr const char* kName = "CBoxActor_CRPC_warpTo";
        // Warps the box there, as a change applied rather than made.
        void unpack_exec_local(CBoxActor& box, const void* payload);

        CVector position;
        CMatrix matrix;
    };

    CBoxActor();
    ~CBoxActor() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    int getMemorySizeInBytes() const override;
    // The three sound names; every other tag goes to the actor base, after which "hAnchorActor" also
    // names the anchor joint's partner.
    bool readPropertyText(const char* tag, CInStream& in, String& error) override;
    // Actor and body move together.
    void setPos(const CVector* position, const CMatrix* matrix) override;
    void warpTo(const CVector& position, const CMatrix& matrix) override;
    bool setup(String& error, CStrList& dependencies) override;
    // Time factor, damping, the tumble sound.
    void process(float dt) override;
    void startProcessing() override;
    void stopProcessing(EStopProcessingReason reason) override;
    bool addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& query) override;
    // Only an awake box takes a hit; it is pushed by it.
    bool getHurt(SDamageInfo& damage) override;
    // A change of the level near the box wakes it.
    void notifySetGeometryChanged(const CVector& centre, float radius) override;
    void startBeingCarried(CActor* carrier) override;
    void stopBeingCarried(CVector* velocity) override;
    const char* getTagNameForCarryHand(int hand) override;
    void attachNotify() override;
    void attachParentMovedNotify(const CXForm& parentToWorld) override;
    // The actor base record and 96 bytes of body state.
    int getSaveStateSize() override;
    void saveState(COutStream& out) override;
    bool loadState(CInStream& in, String& error) override;
    dxBody* getODEBody(CVector* bodyCentreOffset) override;
    CVector getBodyCog() override { return centreOfMass; }
    void setInertialVelocity(const CVector& velocity) override;
    // Only a mobile box with a body collects impulses; they reach the body in the next step.
    void receiveImpulseForce(const CVector& impulse, const CVector* point) override;
    CModelInstance* getModelInstancePtr() override { return &modelInstance; }
    void detachMe() override;
    CActor* whoIsCarryingMe() override { return carrier; }
    CVector getInertialVelocity() override;
    bool isAIObstacle(CActor* asker) override;

    // --- Further virtual operations, in slot order ---------------------------------------------
    virtual void breakIt(CVector /*where*/) {}
    // A hard contact: an impact or a scrape, with its sound and effect.
    virtual void impactNotify(const SImpactInfo& info);
    virtual void addVelocity(const CVector& velocity);
    // Rebuilds the anchor joint from the anchor joint data.
    virtual void createAnchorJoint();
    // Into the first free of the three slots; null when all are in use.
    virtual dxJoint* addJoint(SJointData* data);
    // Only a joint this box holds is destroyed.
    virtual void removeJoint(dxJoint* joint);
    virtual void immobilize();
    virtual void mobilize();
    // The body moved in the kernel: the actor follows, less its centre of mass.
    virtual void simUpdate();
    // Joints, body and geometries; safe on a half-built box.
    virtual void freeMemory();
    virtual CVector getPhysicalCenter() const;
    virtual void setMyBoundingBox();
    virtual void computeAndSetCog();

    // Builds, attaches and configures the joint the data describes; null only for null data.
    dxJoint* createJoint(SJointData* data);
    // Called by the kernel during each step: buoyancy and the collected impulses.
    void fetchFM(CVector& force, CVector& torque, float dt);
    // The water's lift, drag and righting torques on the box; zero out of the water.
    void calculateBuoyantFM(CVector& force, CVector& torque);

    // A glancing contact (the other body moving across the normal, slowly turning) scrapes; any other
    // contact is an impact.
    static bool isScrape(const SImpactInfo& info);

    static void notifyMovedFunc(void* context);
    static void fetchFMFunc(void* context, float* force, float* torque, float dt);
    static void notifyContactFunc(void* context, const dxJointContactGroup* group);

    // The water's surface height under a point, asked of the level world above the actors; false
    // where there is no water. Unset, there is no water anywhere.
    typedef bool (*TWaterHeightQuery)(const CVector& point, float* height);
    static TWaterHeightQuery s_waterHeight;

    static CEntityClassType registryEntry;
    static int fileVersion;

    CModelInstance modelInstance;
    CGeomContainer* geomContainer;
    dxJoint* anchorJoint;
    dxJoint* joints[kMaxJoints];
    dxJoint* attachJoint;
    float nonImpactTimer;
    float tumbleTimer;
    int contactCount;
    dxBody* body;
    bool mobile;
    bool awake;
    CActor* carrier;
    // Pounds.
    float weight;
    int groundType;
    int collisionPrimitive;
    int anchorType;
    CVector centreOfMass;
    SJointData anchorJointData;
    HActor anchorActor;
    int buoyancyEnabled;
    // 1 turns the box right side up in water.
    int floatUpright;
    // Feet above the centre of mass along the body's up axis.
    float waterline;
    CLocalTimeFactor localTimeFactor;
    bool anchorEnabled;
    HSound impactSound;
    HSound scrapeSound;
    HSound tumbleSound;
    DynamicString impactSoundName;
    DynamicString scrapeSoundName;
    DynamicString tumbleSoundName;
    HSoundInstance tumbleSoundInstance;
    DynamicString impactEffectName;
    DynamicString scrapeEffectName;
    // 3 makes the box an obstacle to the game's movers; 1 and 2 answer their queries.
    int obstacleType;
    u32 collideFlags;
    CVector pendingImpulse;
    CVector pendingAngularImpulse;
    CRPC_warpTo warpToRPC;

private:
    CBoxActor(const CBoxActor&) = delete;
    CBoxActor& operator=(const CBoxActor&) = delete;

    void wakeBody();
    float tumbleRadius() const;
};
