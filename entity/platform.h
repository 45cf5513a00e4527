// A placed model that travels along a camera path between the path's start and end: lifts, doors,
// moving floors. Script conditions decide when it leaves each end; events report arrival, starting,
// stopping and every moving step; sounds play on start, on stop and while it moves. A solid platform
// is a heavy body in the physics world driven along the path by velocity motors, so what stands on it
// or lies in its way is carried and pushed by the physics. A platform attached to another platform
// slides along its own path until its "male" tag meets the parent's "female" tag.
#pragma once

#include "entity/actor.h"
#include "entity/entity_handle.h"
#include "foundation/core/address.h"
#include "platform/sound/sound_handles.h"
#include "render/model_instance.h"
#include "script/event_calls/event_call.h"

class CCameraPathActor;
class CGeomContainer;
struct dxJoint;

class CPlatform : public CActor {
public:
    // Values of state.
    enum EState {
        eState_AtStart = 0,
        eState_AtEnd = 1,
        eState_Stopped = 2,
        eState_MovingForward = 3,
        eState_MovingBackward = 4,
    };

    // Values of modelType.
    enum EModelType {
        eModel_DrawnAndCollidable = 0,
        eModel_CollidableOnly = 1,
        eModel_None = 2,
    };

    static constexpr int kProcessPriority = 50;
    static constexpr float kProcessRadius = 900.0f;
    static constexpr float kBodyWeightLbs = 200000.0f;
    static constexpr int kBodyCategoryBits = 0x1000;
    static constexpr int kBodyCollideBits = 0x56;

    CPlatform();
    ~CPlatform() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    // Takes the path at once when the path handle is read.
    bool readPropertyText(const char* tag, CInStream& in, String& error) override;
    // Enables or disables the shapes with the actor and stops both motors.
    void onEnabled(bool on) override;
    // Moves the body along with the actor.
    void setPos(const CVector* position, const CMatrix* matrix) override;
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    bool addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& query) override;
    // Slides along the path to meet the parent platform's "female" tag with the "male" tag.
    void attachParentMovedNotify(const CXForm& parentToWorld) override;
    void restingOnActorNotify(SRestingOnActorNotify& message) override;
    dxBody* getODEBody(CVector* bodyCentreOffset) override;
    bool getTagToBodyMatrix(const char* tag, CXForm* out) override;
    // The path's speed at the platform's time scaled by the rate; zero unless moving.
    CVector getInertialVelocity() override;

    // --- Further virtual operations, in slot order ---------------------------------------------
    virtual bool shouldWeGoTransparent() { return goTransparent != 0; }
    // The body, its shapes and its two motors; nothing without a geomType. False with the message.
    virtual bool createODEStuff(String& error);

    // Sets off towards the path time (clamped to the path); a rate above 0 is used as given, below 0
    // picks the forward or backward rate, 0 keeps the current one.
    void startMoving(float goal, float rate);
    void moveToStart();
    void moveToEnd();
    void moveToKey(int keyIndex, float rate);
    void moveToNextKey(float rate);
    void moveToPrevKey(float rate);
    // Stops part-way (state 2), with the stop sound when it was not stopped already.
    void stopMoving();
    // Places the platform at its path time: directly with teleport or without a body, otherwise by
    // setting the motors so the next physics step carries the body there.
    void positionPlatform(bool teleport);
    // Moves param so that the offset, carried along the path, comes nearest the world point.
    void computeAttachPositionAlongPath(const CVector& target, const CVector& offset);
    // One collision mesh of the model against the query; hits carry groundType.
    bool collideWithMyMesh(CCollisionInfo& query, int meshIndex);
    // 0 without a path or keys.
    float getPathTotalTime() const;
    // The script's setParameter: a platform at an end is then stopped part-way.
    void setParameter(float value);
    // The script's SetPath: a non-null path is taken, from its start.
    void setPath(CCameraPathActor* path);
    void destroyODEStuff();

    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);
    static void initProperties();

    static CEntityClassType registryEntry;
    static int fileVersion;

    CModelInstance modelInstance;
    s32 state;
    s32 groundType;
    float param;
    float goalParam;
    float movementRate;
    float forwardMovementRate;
    float backwardMovementRate;
    CEntityHandle<CCameraPathActor> hPathActor;
    // The path in use; a 32-bit slot, as scripts read it in place.
    CPointer32<CCameraPathActor> pathActor;
    CEventCondition toStartCondition;
    CEventCondition toEndCondition;
    CEventCondition stopCondition;
    CEventCommand arriveAtEndEvent;
    CEventCommand arriveAtStartEvent;
    DynamicString startSound;
    DynamicString stopSound;
    DynamicString activeSound;
    HSound stopSoundHandle;
    HSound startSoundHandle;
    HSound activeSoundHandle;
    HSoundInstance activeSoundInstance;
    s32 oneShot;
    s32 plotAsBoxInShadow;
    s32 plotInShadowFlag;
    CEventCommand movingEvent;
    CEventCommand m_startMovingEvent;
    CEventCommand m_stopMovingEvent;
    s32 goTransparent;
    bool alwaysVisible;
    bool pushCamera;
    s32 loop;
    bool m_turnsCamera;
    bool m_pitchesCamera;
    s32 damageStyle;
    s32 damageType;
    CVector targetPosition;
    float damageTimer;
    s32 attackId;
    s32 geomType;
    s32 geomMaterial;
    // The body's centre from the actor position, in actor axes.
    CVector bodyOffset;
    dxBody* body;
    dxJoint* angularMotor;
    dxJoint* linearMotor;
    bool m_useAMotor;
    s32 modelType;
    CGeomContainer* geoms;
};
