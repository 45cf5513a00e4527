// The abstract base of every placed object of a level: a named entity with an enable status, a
// placement and bounds, room membership, attach and rest links, processing flags and a damage-filter
// script command, plus the virtual hooks through which the game shell, the renderer, the collision
// system, the physics and the scripts talk to every actor kind.
#pragma once

#include "entity/entity.h"
#include "foundation/math/bounding_box.h"
#include "foundation/math/matrix.h"
#include "foundation/math/vector.h"
#include "foundation/math/xform.h"
#include "foundation/strings/engine_string.h"
#include "platform/sound/sound_handles.h"
#include "render/mini3d.h"
#include "script/event_calls/event_call.h"

class CActor;
class CBreaker;
class CCollisionInfo;
class CDeformableModelInstance;
class CDevMenuNode;
class CDisplayList;
class CDisplayListNode;
class CEventCondition;
class CModelInstance;
class CStrList;
struct SCollisionNotify;
struct SDamageInfo;
struct SDisplayListCallbackInfo;
struct dxBody;
struct dxJointContactGroup;

// The renderer's texture-detail request; its values belong to the renderer.
enum EMipDemand : int;

enum EStopProcessingReason {
    eStopProcessing_Disabled = 0,
    eStopProcessing_OutOfRange = 2,
};

// Enable status of an actor.
constexpr u32 kCreateStatusEnabled = 0x0078A123u;
constexpr u32 kCreateStatusDisabled = 0x06F3874Eu;
constexpr u32 kCreateStatusDestroyed = 0x0495FD67u;

constexpr int kActorNameSize = 32;
constexpr int kMaxActorRooms = 8;

// Flag word of an actor.
constexpr u32 kActorFlagDrawn = 0x1;
constexpr u32 kActorFlagCollidable = 0x4;
constexpr u32 kActorFlagWantsProcessing = 0x8;
constexpr u32 kActorFlagProcessing = 0x10;
constexpr u32 kActorFlagAlwaysProcess = 0x20;
constexpr u32 kActorFlagTransient = 0x40;
constexpr u32 kActorFlagCinematControl = 0x80;
constexpr u32 kActorFlagAlwaysDrawn = 0x100;
constexpr u32 kActorFlagDrawnInAnyRoom = 0x200;

// Set-up states.
constexpr int kSetupStateNone = 0;
constexpr int kSetupStateSettingUp = 1;
constexpr int kSetupStateDone = 2;
constexpr int kSetupStateFailed = -1;

// What a support tells an actor resting on it.
struct SRestingOnActorNotify {
    enum EKind {
        eStopResting = 0,
        eSupportMoved = 1,
    };

    s32 kind;
    // The support's motion: world points p move to motionRotation * p + motionTranslation.
    CMatrix motionRotation;
    CVector motionTranslation;
    CVector newPos;
    CMatrix newMatrix;
};

// The last four values of a replicated property, newest at the index, and the time since the value
// was last sent.
template <typename T>
class CEntityNetHistory : public CEntityNetHistoryBase {
public:
    CEntityNetHistory() : values(), secondsSinceSent(0.0f) {}

    void* getHistory(int index) override { return &values[index & (kHistorySize - 1)]; }
    void* getCurrentHistory() override { return &values[currentIndex]; }
    int getEntrySize() const override { return static_cast<int>(sizeof(T)); }
    const T& current() const { return values[currentIndex]; }
    void push(const T& value) { pushBytes(&value, static_cast<int>(sizeof(T))); }

    T values[kHistorySize];
    float secondsSinceSent;
};

// The farthest an actor stands from the origin along any axis. A place beyond is a corrupt one: a body
// flung there is parked below the world, and a move there of an actor without one stops the game.
constexpr float kMaxActorCoordinate = 32767.0f;

class CActorBase : public CEntity {
public:
    class Cpos_NetHistory : public CEntityNetHistory<CVector> {};
    class Corient_NetHistory : public CEntityNetHistory<CEulerAngles> {};

    // Position and orientation change only through these, so the replicated copies learn of it.
    struct CNetVar_pos {
        static void setValue(CActorBase& actor, const CVector& value);
        static int propertyIndex;
    };
    struct CNetVar_orient {
        static void setValue(CActorBase& actor, const CEulerAngles& value);
        static int propertyIndex;
    };
    // A warp sent to the other machines of a networked game.
    struct CRPC_warpTo {
        static constexpr int kPayloadBytes = 48;
        // Copies the payload in and warps the actor there, as a change applied rather than made.
        void unpack_exec_local(CActorBase& actor, const void* payload);

        CVector position;
        CMatrix matrix;
        static int propertyIndex;
    };

    CActorBase();
    ~CActorBase() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    bool writeText(CWriter& writer, String& error) override;
    // "createStatus" is written as 1 or 0 and read as a number above 0 or not.
    // A "pos" read from text lies within kMaxActorCoordinate of the origin along each axis, or fails the read.
    bool readPropertyText(const char* tag, CInStream& in, String& error) override;
    bool writePropertyText(const char* tag, COutStream& out, String& error) override;

    // --- Virtual hooks, in slot order ---------------------------------------------------------
    virtual void onEnabled(bool on);
    // Moves and/or rotates; either may be null. An invalid position is fatal without a rigid body.
    virtual void setPos(const CVector* position, const CMatrix* matrix);
    // Teleports; also ends resting.
    virtual void warpTo(const CVector& position, const CMatrix& matrix);
    virtual void freeHardware();
    virtual bool allocHardware(String& error, CStrList& warnings);
    // The base part every override calls first.
    virtual bool setup(String& error, CStrList& warnings);
    virtual void process(float dt);
    virtual void processAutonomy(float dt);
    virtual void processInterpolation(float dt);
    virtual void startProcessing();
    virtual void stopProcessing(EStopProcessingReason reason);
    virtual int getDefaultProcessPriority() const;
    virtual void beginCinematControl();
    virtual void endCinematControl();
    virtual void onCinematApplied(bool applied);
    virtual int getLocalPlayerIndex() const;
    virtual void setLocalPlayerIndex(int index);
    // Called each time the actor's room becomes visible (true) or invisible (false).
    virtual void prepareRender(bool visible);
    virtual void setMipDemand(EMipDemand demand);
    virtual bool addToDisplayList(CDisplayList& list);
    virtual void basicDisplayListCallback(SDisplayListCallbackInfo* info, void* data);
    virtual bool collideWithMe(CCollisionInfo& query);
    virtual void collisionNotify(int count, SCollisionNotify* notes);
    virtual bool getHurt(SDamageInfo& damage);
    virtual bool computeCollisionResponse(const SCollisionNotify& note, CVector* impulse);
    virtual bool convertDamageToCollision(SDamageInfo& damage);
    virtual bool convertCollisionToDamage(int count, SCollisionNotify* notes);
    virtual bool isAIObstacle(CActor* asker);
    virtual void notifySetGeometryChanged(const CVector& centre, float radius);
    virtual void notifyYouHurtMe(CActor* victim, const SDamageInfo& damage);
    virtual void notifyYouHurtMe(CBreaker* victim, const SDamageInfo& damage);
    // Adds the actor's developer-menu nodes below the node.
    virtual void addDebugVars(CDevMenuNode* node);
    virtual void startBeingCarried(CActor* carrier);
    virtual void stopBeingCarried(CVector* velocity);
    virtual void stopCarryingObject(CActor* object, CVector* velocity);
    virtual const char* getTagNameForCarryHand(int hand);
    // Called on the parent; the child keeps its world placement.
    virtual void attachActor(CActor* child);
    virtual void attachNotify();
    virtual void detachNotify(CActor* child);
    virtual void attachParentMovedNotify(const CXForm& parentToWorld);
    virtual void restOnActor(CActor* support, int part);
    virtual void stopRestingOnActor();
    virtual void restingOnActorNotify(SRestingOnActorNotify& message);
    // The save-state record: 128 bytes in the console's order (big-endian); kinds that extend it
    // call the base first.
    virtual int getSaveStateSize();
    virtual void saveState(COutStream& out);
    // A short read fails with the field's message, keeping what was applied; a name that finds no
    // actor is fatal.
    virtual bool loadState(CInStream& in, String& error);
    virtual dxBody* getODEBody(CVector* bodyCentreOffset);
    virtual CVector getBodyCog();
    virtual CVector getAngularVelocity();
    virtual CVector getPointVelocity(const CVector& worldPoint);
    virtual float getMass();
    virtual void setInertialVelocity(const CVector& velocity);
    virtual void receiveImpulseForce(const CVector& impulse, const CVector* point);
    virtual CVector getLookAtPoint();
    // Fills up to the caller's points in body coordinates; the count.
    virtual int getAimPointList(CVector* points);
    virtual bool isMoving() const;
    virtual CVector getFocusPoint();
    // Leaves kAimPointDebugColor set for the debug drawing of the aim points; the base draws nothing.
    virtual void debugAimPoints();
    static constexpr u32 kAimPointDebugColor = 0xFFFFFF00;
    // Calls a script command with the actor as its argument; unset commands do nothing.
    virtual void callEventCommandPassingThis(const CEventCommand& command);
    // The condition's answer for the actor; 0 when unset, -1 when the call fails.
    virtual int callEventConditionPassingThis(const CEventCondition& condition);
    // The tag's frame in this actor's body frame, where it is drawn (a scaled skinned model's further out).
    virtual bool getTagToBodyMatrix(const char* tag, CXForm* out);
    virtual CModelInstance* getModelInstancePtr();
    virtual CDeformableModelInstance* getDFMInstancePtr();
    virtual void deleteThis();
    // An effect that follows the actor; its handle, 0 when it did not start.
    virtual u32 startTrackedEffect(const char* name);
    // A null parent detaches.
    virtual void attachToActor(CActor* parent);
    virtual void detachMe();
    virtual CActor* whoIsCarryingMe();
    virtual bool isHidden() const;
    virtual CVector getInertialVelocity();
    virtual void positionAttachedActors();
    // A sound that follows the actor; its playing id, HSoundInstance::kInvalidHandle when unknown.
    virtual int startSfxTracked(const char* sampleName);
    // Negative and not-a-number radii are ignored.
    virtual void setProcessRadius(float radius);
    virtual float getFloorHeight();

    // --- Lifecycle ------------------------------------------------------------------------------
    // setup with the state kept; a failure leaves a 6-foot placeholder box and returns false.
    bool setupGracefully(String& error, CStrList& warnings);
    // The same, with a failure fatal.
    void setupUngracefully();
    // Asks the game to enable or disable the actor.
    void enable(bool on);
    bool isEnabled() const { return createStatus == kCreateStatusEnabled; }
    // Enabled or disabled, that is neither being destroyed nor destroyed.
    bool isValid() const;

    const char* getName() const { return name; }
    // Keeps at most 31 characters.
    void setName(const char* text);
    // Drawn within the last that many frames.
    bool wasVisible(int frames) const;
    // The exist loop as the actor's status wants it: one playing loop of the bound sound while
    // enabled, none otherwise. A loop already playing ends first, since its instance is the only way
    // to stop it.
    void updateExistLoop();

    void insertIntoBsp();
    void removeFromBsp();
    void reinsertIntoBsp();

    // The game's actor lists are singly linked through nextInList; previousLink points at the link
    // that points at this actor (a list head or the previous actor's nextInList).
    void addToEndOfList(CActor** head, CActor** tail);
    void detachFromList();
    CActor* getPrevActorInSituation() const;
    CVector getWTargetPos();

    // --- Placement ------------------------------------------------------------------------------
    void warpToEulerAngles(const CVector& position, const CEulerAngles& angles);
    void setPosEulerAngles(const CVector* position, const CEulerAngles* angles);
    void warpToObjectToWorld(const CXForm& objectToWorld);
    void setPosObjectToWorld(const CXForm& objectToWorld);
    void warpToActor(CActor* destination);
    void warpOnlyPosition(CVector position);
    void warpOnlyOrientation(CEulerAngles angles);
    void talvo_warpTo(CVector position, CEulerAngles angles);
    // Wraps orient into -pi..pi and builds dirMat from it.
    void computeDirMat();
    // Axes thinner than 0.01 are widened to 0.01.
    void setBoundingBox(const CBoundingBox3D& box);
    void computeBoundsCenter();
    const CVector& getBoundsCenter() const { return wBoundsCenter; }
    float getBoundingSphereRadius() const { return boundingSphereRadius; }
    // Turns the actor by the angle about an axis given in world axes.
    void talvo_applyAxisAngle(CVector axis, float angle);
    CXForm getLocalToWorld() const;

    // Frame conversions; an input with a component that is not finite gives the zero vector.
    CVector talvo_w2i(CVector point) const;
    CVector talvo_i2w(CVector point) const;
    CVector talvo_b2i(CVector point) const;
    CVector talvo_i2b(CVector point) const;
    CVector talvo_b2w(CVector point) const;
    CVector talvo_w2b(CVector point) const;

    // The bone's frame in this actor's body frame, where it is drawn (a scaled model's further out).
    bool getBoneToBodyMatrix(const char* bone, CXForm* out);
    bool getTagToWorldMatrix(const char* tag, CXForm* out);
    CVector talvo_getTagPos(const char* tag);
    CEulerAngles talvo_getTagOrient(const char* tag);

    // --- Attach and rest links ------------------------------------------------------------------
    // Called on the parent. A missing tag still links the child, without moving it.
    void attachActorToTag(CActor* child, const char* tag, bool useCurrentRelativePosition, bool isBone);
    void attachToActorTag(CActor* parent, const char* tag, bool useCurrentRelativePosition);
    void stopActorsRestingOnMe();
    void notifyActorsRestingOnMeThatIMoved(const CVector& oldPos, const CMatrix& oldMatrix);

    // --- Display --------------------------------------------------------------------------------
    // Push and pop the actor's placement on the immediate-mode renderer.
    void instance();
    void instanceRestore();
    // Pushes the placement onto the display list's instance stack; the caller pops it.
    void instance(CDisplayList& list);
    // A node over the local box whose callback reaches basicDisplayListCallback with the data (copied
    // when dataSize is above 0); null when the list took no node.
    CDisplayListNode* addBasicCallbackToDisplayList(CDisplayList& list, int key, int dataSize, void* data,
                                                    bool allowTrivialReject);

    // A solid box of the local bounding box at the actor's placement, in the colour (a debug aid).
    CDisplayListNode* addMyBoxToDisplayList(CDisplayList& list, u32 colour);

    void raiseDamageFilterEvent(SDamageInfo& damage);

    // --- Collision and body -----------------------------------------------------------------------
    // The query against the local bounding box at the actor's placement; hits go to the query.
    bool collideWithMyBoundingBox(CCollisionInfo& query);
    // The query against the collision meshes of the switched-on collision parts of the model, each at
    // its place in the model's current frame; stops at the first part hit when the query asks.
    bool collideWithMyModelCollisionMeshes(CCollisionInfo& query, const CModelInstance& model);
    // The query against the skinned model's shown parts as posed: rays and spheres by the model's
    // approximate tests, every other primitive against the twelve triangles of each bone-bound part box.
    bool collideWithMySkeletalModel(CCollisionInfo& query, const CDeformableModelInstance& instance);
    // The contact callback of actor kinds with rigid bodies: each contact of the group becomes a
    // notification queued on the game for the actor whose geom it touched.
    static void standardActorODEContactNotify(void* actor, const dxJointContactGroup* group);
    dxBody* GetODEBodyConst() const { return const_cast<CActorBase*>(this)->getODEBody(nullptr); }
    // getInertialVelocity in body axes.
    CVector getBodyVelocity();

    static void initClass(CEntityClassTypeRegistry* registry);
    static void initProperties();
    // Exports the member functions of the script class "CActorBase".
    static void initClass_IMPL();

    static CEntityClassType registryEntry;
    static int fileVersion;

    char name[kActorNameSize];
    s32 levelSection;
    u32 flags;
    u32 createStatus;
    // World position in feet.
    CVector pos;
    Cpos_NetHistory posHistory;
    // Pitch, heading, bank in radians.
    CEulerAngles orient;
    Corient_NetHistory orientHistory;
    // Built from orient; its columns are the body axes in world space.
    CMatrix dirMat;
    CRPC_warpTo warpToRPC;
    s32 setupState;
    s32 processPriority;
    float processRadius;
    bool renderPrepared;
    SRenderStats renderStats;
    float boundingSphereRadius;
    CVector wBoundsCenter;
    s32 bspNode;
    s32 room;
    s32 roomCount;
    s32 rooms[kMaxActorRooms];
    CEventCommand damageFilterEvent;
    CActor* firstAttachedActor;
    CActor* nextAttachedActor;
    CActor* attachParent;
    DynamicString attachTagName;
    bool attachToBone;
    CXForm attachOffset;
    bool restOnActorValid;
    CActor* restingOnActor;
    s32 restPart;
    CActor* firstRestingActor;
    CActor* nextRestingActor;
    CBoundingBox3D lBoundingBox;
    CActor* nextInList;
    CActor** previousLink;
    s32 lastVisibleFrame;
    s32 enabledFrame;
    HSound existSound;
    HSoundInstance existSoundInstance;
    // Surface speed in ft/s that the actor's conveyor geoms give what touches them.
    float conveyorSpeed;
    // The axis the surface moves along: 1 the actor's +Z, 2 its -Z, 3 its -X, 4 its +X, else none.
    s32 conveyorDirection;

private:
    CActorBase(const CActorBase&) = delete;
    CActorBase& operator=(const CActorBase&) = delete;

    // False with the reason when pos lies beyond kMaxActorCoordinate along an axis.
    bool placeAllowed(String& error) const;
    // The tag's frame in this actor's body frame, scale removed; false when missing.
    bool findAttachTagFrame(const char* tag, bool isBone, CXForm* out);
    void linkChild(CActor* child, const char* tag, bool isBone);
};

// Tells the game the actor leaves play, then destroys it.
void deleteActor(CActor* actor);
// An actor of the class, neither named, listed nor set up; null with the reason copied (bounded and
// terminated) into errorOut when it has room.
CActor* createActorOfType(const char* className, char* errorOut, int errorOutSize);
// The script's form: the actor named uniquely, listed, set up and placed at the position; null when the
// class makes no actor or its set-up fails, with the reason in error.
CActor* createActorOfType(const char* className, const CVector& wPos, String& error);

// The global script function "@CActor createActorOfType(string className, vector wPos)".
class ActorBaseGlobals {
public:
    static void initClass();
};
