// The engine's character: a skinned model built from a character definition, standing in an upright
// capsule body, posed every frame, able to rest on other actors, to ignore characters it was made
// to overlap, and to fall into its soft-body ragdoll and get back up. The game's own character class
// derives from it and supplies the movement step. Other systems test actors against its class
// record to treat characters apart (the process list, the heroes).
#pragma once

#include "anim/deformable_model_instance.h"
#include "entity/character_base.h"
#include "entity/cinematic_skeleton_model.h"
#include "entity/entity_handle.h"
#include "foundation/containers/array.h"
#include "foundation/core/address.h"
#include "platform/sound/sound_handles.h"
#include "script/event_calls/event_call.h"

class CBasicLightInfo;
class CCharacterInfo;
class CDialogDatabaseEntry;
class CCharacterInfoVariant;
class CClothSim;
class CGameView;
class CSoftBodySim;
struct dxJoint;
class dxGeom;

// A scripted walk request: a point or an actor to reach, how near counts as there, when to run
// and how well to face, and the script function told on arrival. Scripts build it in their own memory
// and reach its members by offset, so its layout is theirs: 48 bytes, the actor a 32-bit address.
struct SScriptWalkInfo {
    // A script fills the record: it must lie where the script may write, naming a live actor or none.
    static bool isLiveObject(const SScriptWalkInfo* info);

    CVector wDest = CVector(0.0f, 0.0f, 0.0f);
    CVector orient = CVector(0.0f, 0.0f, 0.0f);
    CPointer32<CActor> destActor = nullptr;
    float atDestTol = 3.0f;
    float runDistTol = 1e30f;
    // Degrees as given; radians once queued.
    float facingTol = 1e30f;
    s32 eventFunction = 0;
    bool cancelScriptControl = false;
};

// A hand that can hold an actor: the model tag it holds at and the part it belongs to.
// The held actor is a weak handle: an actor destroyed while held leaves the hand empty.
struct SCarryHand {
    char tagName[32] = {};
    int partIndex = -1;
    HActor actor;
};

// The model's state as a replica would receive it. No network moves it on this platform.
struct SCharacterModelNetData {
    s32 animation = -1;
    float frame = 0.0f;
};

// The recent model states. Its record lookup hands back the whole array whatever the index.
class CCharacterModelNetHistory : public CEntityNetHistoryBase {
public:
    void* getHistory(int /*index*/) override { return values; }
    void* getCurrentHistory() override { return &values[currentIndex & (kHistorySize - 1)]; }
    int getEntrySize() const override { return static_cast<int>(sizeof(SCharacterModelNetData)); }

    SCharacterModelNetData values[kHistorySize];
};

// What the character keeps per model part.
struct SCharacterPartInfo {
    int partIndex;
    int word0;
    float value;
    int word1;
    int word2;
    int word3;
    int word4;
    int word5;
};

enum EPhysicsMode {
    ePhysicsModeSimulated = 0,
    ePhysicsModeLocked = 1,
    ePhysicsModeFree = 2,
};

class CCharacter : public CCharacterBase {
public:
    static constexpr int kWalkQueueSize = 32;
    static constexpr int kMaxIgnoredCharacters = 8;
    // Characters walked when overlaps are collected: the game's character list holds at most this.
    static constexpr int kMaxListedCharacters = 30;
    static constexpr float kFloorUnknown = 9999.0f;
    static constexpr float kFloorProbeDepth = 30.0f;
    static constexpr float kMinCapsuleSlack = 0.05f;
    static constexpr float kCapsuleMassLbs = 200.0f;

    CCharacter();
    ~CCharacter() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    int getMemorySizeInBytes() const override;
    void sync(float /*seconds*/) override {}
    bool writeText(CWriter& writer, String& error) override;
    bool readPropertyText(const char* tag, CInStream& in, String& error) override;
    void onEnabled(bool on) override;
    void setPos(const CVector* position, const CMatrix* matrix) override;
    void warpTo(const CVector& position, const CMatrix& matrix) override;
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    void processAutonomy(float dt) override;
    void stopProcessing(EStopProcessingReason reason) override;
    void endCinematControl() override;
    int getLocalPlayerIndex() const override { return localPlayerIndex; }
    void setLocalPlayerIndex(int index) override { localPlayerIndex = index; }
    bool collideWithMe(CCollisionInfo& query) override;
    bool getHurt(SDamageInfo& damage) override;
    void notifySetGeometryChanged(const CVector& centre, float radius) override;
    void notifyYouHurtMe(CActor* /*victim*/, const SDamageInfo& /*damage*/) override {}
    void attachNotify() override;
    void stopRestingOnActor() override;
    void restingOnActorNotify(SRestingOnActorNotify& message) override;
    int getSaveStateSize() override;
    void saveState(COutStream& out) override;
    bool loadState(CInStream& in, String& error) override;
    dxBody* getODEBody(CVector* /*bodyCentreOffset*/) override { return body; }
    CVector getBodyCog() override { return cog; }
    CDeformableModelInstance* getDFMInstancePtr() override { return &modelInstance; }
    void detachMe() override;
    CVector getInertialVelocity() override;
    float getFloorHeight() override;
    // Non-zero while the character is dead; a character that is not enabled reports 2.
    int getDeadState() override { return isEnabled() ? deadState : 2; }

    float getCapsuleHeight() override { return capsuleHeight; }
    float getCapsuleRadius() override { return capsuleRadius; }
    bool isJumping() override;
    // True with a soft body that is running.
    bool isSoftBodyActive() override;
    bool isSoftBodyActive() const;

    // --- Added after the actor's operations ----------------------------------------------------
    // Resets the per-life state; the constructor, setup and spawn call it.
    virtual void init();
    // The frame's look, after every actor has moved: posing finished, the voice counted down.
    virtual void processPresentation(float dt);
    // Runs after the character's game view moved its camera this frame: keeps its eye and view.
    virtual void processViewDependent(float dt);
    virtual void onSoftBodySimStart() { setPhysicsMode(ePhysicsModeLocked); }
    virtual void onSoftBodySimStop() { setPhysicsMode(ePhysicsModeSimulated); }
    virtual void poseModel(float dt);
    virtual void posingFinished(float dt);
    virtual bool collideWithMyGeomShape(CCollisionInfo& query);
    virtual void setSimPos();
    virtual void simUpdate();
    virtual bool shouldAddGravity();
    // Always true: a capsule that is too short is lengthened, with a warning.
    virtual bool verifyCapsuleSetup(CStrList& warnings);
    // The end centres of the capsule, a at the feet, b at the head, and its radius.
    virtual void getCapsule(CVector* a, CVector* b, float* r);
    virtual bool shouldTurnoffCollision() { return false; }
    // The derived class's movement step and its collision step: the game's character class supplies
    // them, so this class is abstract.
    virtual void handleCollisionDetection(float dt, bool noGravity) = 0;
    virtual void collisionDetection(CVector& move, float dt) = 0;
    virtual bool isCollisionDisabled();
    virtual void computeCog();
    virtual void createBody();
    virtual void createGeom();
    virtual void createBallGeom() {}
    virtual void enableGeoms(bool on);
    virtual void updateGeom();
    virtual const char* getVoiceBaseName() { return "none"; }
    virtual int identifierForPart(int /*part*/) { return 0; }
    // The bone the model part hangs on.
    virtual int boneForPart(int part);
    virtual void assignMotions() {}
    virtual void clearPendingAction();
    // Looks the skeleton's named ranges up into aniRange.
    virtual void findAniRanges();
    virtual void setPhysicsMode(EPhysicsMode mode);
    virtual void startSoftBodySim(CVector* impulse, CVector* hitPoint, int bone);
    virtual bool earlyOutFromSoftBodySim() { return false; }
    virtual void processSoftBodySim(float dt);
    virtual int getGetupFromSoftbodyAni(float& tween);
    virtual bool getGetupFromSoftbodyDir();
    virtual void processNotifyContactCallBack(const dxJointContactGroup* group);
    virtual void processTransformGeomCollisionCallBack(const dxJointContactGroup* /*group*/) {}
    virtual void processSoftBodyCollisionCallBack(const dxJointContactGroup* group);
    // No footstep sound: -1.
    virtual int playFootstep() { return -1; }
    virtual void advanceAnimation(float dt) { modelInstance.advance(dt); }
    virtual int getPosture() { return 2; }
    // How much of its speed a slowing effect leaves the character: 1, nothing slows it.
    virtual float getSlowedPct() const { return 1.0f; }
    // Starts dying once the hit points are gone, and ends dying when the death delay has run out.
    virtual bool shouldIDieNow();
    virtual void applyDeltaHeading();
    virtual void setScriptWalkTimer(float seconds) { scriptWalkTimer = seconds; }
    virtual void dropAndDisableWeapon(int /*hand*/) {}

    // --- The character's own operations ----------------------------------------------------------
    // The actor as a character, or null when it is none.
    static CCharacter* fromActor(CActor* actor);
    static bool isCharacter(const CActor* actor);
    // Called while a level is cached; characters load what they need in their own set-up.
    static void cache() {}

    // Queues a walk (emptying the queue first when asked); a request without a target actor cancels
    // every walk. False, with nothing changed, when the queue is full.
    bool queueScriptWalkInfo(const SScriptWalkInfo& info, bool clearFirst);

    // Gives the character that many empty hands; the old ones are let go.
    void allocCarryHandList(int count);
    // Drops what the hand held, then holds the actor at the hand's tag; a hidden hand part only
    // drops. An index outside the hands is fatal.
    void pickupObjectNow(int hand, CActor* actor);
    // The voice's countdown: a line counts down while its sound reports progress.
    void processVoice(float dt);

    void invalidateFloorHeight() { floorHeight = kFloorUnknown; }
    void killBodyAndGeom();
    bool isIntersectingCharacter(CCharacter* other);
    void disableCharacterCollision(bool disable);
    bool shouldCollideWithCharacter(CCharacter* other);
    bool isCharacterListed(const CCharacter* other) const;

    // The kernel's contact callbacks, with the character as their context.
    static void notifyContactFunc(void* context, const dxJointContactGroup* group);
    static void notifySBSContactFunc(void* context, const dxJointContactGroup* group);

    // --- Drawing, carrying, walk requests, damage and respawn --------------------------------------
    // Adds the model decorated with the actor's ambient and rim light, fade and sort bias; nothing
    // for an editor-only character.
    bool addToDisplayList(CDisplayList& list) override;
    virtual void renderShadow();
    virtual bool rendersInLight(CBasicLightInfo* /*light*/) { return true; }
    virtual void setMaterialVariables() {}

    // Lets go of the hand's actor, the velocity turned from the character's frame into the world.
    virtual void dropObjectNow(int hand, CVector* localVelocity);
    // Every hand holding the actor lets it go with the velocity as given.
    virtual void stopCarryingItem(CActor* actor, CVector* velocity);
    virtual void positionObjectsIAmCarrying();
    // Places the hand's actor at its tag; a hand whose actor is gone becomes empty.
    virtual void positionOneObjectIAmCarrying(int hand);
    void computePickup(int hand) { positionOneObjectIAmCarrying(hand); }
    void dropEverything() {}

    // Follows a camera path (stored only); a request without a target stops following, one whose
    // target is no camera path is refused.
    bool setFollowSplineInfo(const SScriptWalkInfo& info, bool shouldWalk);

    virtual void setDeadState(int state) { deadState = state; }
    // Hit points to 0 and the death event told.
    virtual void dieNow();
    virtual void setHitPoints(float points) { hitPoints = points > 0.0f ? points : 0.0f; }
    virtual void handleMyAttack() {}
    virtual void evadeWindowClosed() {}
    bool canSpawn() override;
    // Makes the character new again where it stands; the placement arguments are not used.
    void spawn(const CVector& pos, const CEulerAngles& angles) override;
    virtual void unspawn();
    // Counts the timers down, not below 0; the death delay only while dying, and with a soft body
    // only while it rests.
    virtual void updateTimers(float dt);

    // Weapons, aiming and movement: no class of the game is a weapon, and nothing steers a character.
    virtual bool fireWeapon(CActor* weapon);
    virtual float getWeaponInaccuracyInDeg() { return 0.0f; }
    virtual const char* getTagNameForAiming() { return "R_hand"; }
    virtual void stopFiring();
    virtual bool calcDisplacement() { return false; }
    virtual bool areControlsScreenRelative() { return true; }
    // The horizontal length of moveInput, at most 1.
    virtual float getMovementPct();
    virtual void filterWalkRunPct() {}
    virtual bool processCurrentAction() { return false; }
    virtual int getPelvisBone() { return -1; }
    bool inAimMode() const { return aimMode; }
    // The animation the game's class plays for one of the engine's animation slots; the engine's
    // own character plays the slot's number.
    virtual int getAni(int index) { return index; }

    // Drawn with the rim light of the actor's custom lighting.
    bool bCustomRimLightEnabled = false;

    // The camera of the view that follows the character, which lives above it; registered by the
    // game at start-up. Unset, the eye and view stay as they were.
    static void (*sViewCamera)(CGameView* view, CVector* position, CEulerAngles* angles);

    // What the character needs of the game views, which live above it: a view that follows the
    // character is told to follow nothing when it goes, and to snap its camera when it warps. The
    // game registers them at start-up; unset, nothing is told.
    struct SViewHooks {
        void (*forgetTarget)(CGameView* view);
        void (*resetCamera)(CGameView* view);
    };
    static SViewHooks sViewHooks;

    static CEntityClassType registryEntry;
    static int fileVersion;

    // Registers the class with its property table, then exports the script class "CCharacter", its
    // walk request "SScriptWalkInfo" and the enumerations scripts use with it. The script machine must
    // be running.
    static void initClass(CEntityClassTypeRegistry* registry);
    static void initProperties();

    // --- Model and definition ----------------------------------------------------------------
    CDeformableModelInstance modelInstance;
    DynamicString charInfoFilename;
    DynamicString charInfoVariantName;
    CCharacterInfo* charInfo = nullptr;
    const CCharacterInfoVariant* charInfoVariant = nullptr;
    Array<sTrackedAnimationEffect> trackedAnimationEffects;
    Array<sTrackedSound> trackedSounds;
    int currentAnimation = -1;
    int aniRange[17];
    SCharacterPartInfo* partInfo = nullptr;
    int partInfoCount = 0;
    float modelScale = 1.0f;
    float entryTweenTime = -1.0f;

    // --- Physics -------------------------------------------------------------------------------
    float capsuleRadius = 1.0f;
    float capsuleSpare = 1.2f;
    float capsuleHeight = -999.0f;
    float floorHeight = kFloorUnknown;
    int floorSurface = 0;
    float deltaHeading = 0.0f;
    float pendingDeltaHeading = 0.0f;
    CVector supportMove{};
    CVector platformVelocity{};
    bool characterCollisionDisabled = false;
    int collisionIgnoreCount = 0;
    CCharacter* collisionIgnoreList[kMaxIgnoredCharacters] = {};
    CClothSim* clothSim = nullptr;
    dxBody* body = nullptr;
    dxJoint* uprightMotor = nullptr;
    dxGeom* capsuleGeom = nullptr;
    // The derived class's own shape; destroyed with the others.
    dxGeom* extraGeom = nullptr;
    dxGeom* cylinderGeom = nullptr;
    EPhysicsMode physicsMode = ePhysicsModeSimulated;
    bool bodyLocked = false;
    CVector cog{};
    CVector prevPos{};
    CEulerAngles prevOrient{};

    // Soft-body bookkeeping. The pending start is set by nothing in this class.
    bool softBodyStartPending = false;
    CVector softBodyStartImpulse{};
    CVector softBodyStartVectors[2]{};
    int softBodyStartInt = -1;
    // Above 0, the ragdoll step advances the animation.
    float softBodyAnimate = 0.0f;
    int selfDamageAttackId = 0;
    float selfDamageStrength = 0.0f;
    int selfDamageType = 100;
    int selfDamageAttackLevel = 0;
    float softBodyHitCooldown = 0.0f;
    bool softBodyHitPending = false;
    int softBodyHitWord = 0;
    CVector softBodyHitPoint{};
    CVector softBodyHitNormal{};
    CVector softBodyHitImpulse{};
    float softBodyHurtSpeed = 4.0f;
    float softBodyUnread = 16.0f;
    float getUpTimer = 0.0f;
    CVector getUpPos{};

    // --- Animation and look-at ------------------------------------------------------------------
    bool lookAroundEnabled = true;
    int lookAtSuppressed = 0;
    CVector aimDir{};
    HActor lookAtActor;
    float lookAtHeading = 0.0f;
    float lookAtPitch = 0.0f;
    float lookAtWeight = 0.0f;
    int lookAtHeadBone = -1;
    float lookAtRepickTimer = 0.0f;
    int lookAtAxes = 7;
    HActor lookAtTarget;
    bool scriptAnimationControl = false;
    int scriptAnimation = -1;
    int scriptAnimationArg = 0;
    CEntityHandle<CCharacter> syncHost;
    CEntityHandle<CCharacter> syncGuest;
    int savedProcessPriority = 0;
    // The frame's root motion of the animation, handed to the movement step.
    CVector animMove{};

    // --- Behaviour ------------------------------------------------------------------------------
    float hitPoints = 100.0f;
    float maxHitPoints = 100.0f;
    int invulnerableFlag = 0;
    int deadState = 0;
    float deathDelay = 0.5f;
    CEventCommand deathEvent;
    CEventCommand rallyPointNameEvent;
    CEventCommand rallyPointEvent;
    CEventCommand completedAttackEvent;
    CEventCommand requestDialogEvent;
    HSound voiceSound;
    int voiceBone = -1;
    HSoundInstance voiceInstance;
    float talkTimeLeft = 0.0f;
    int carryHandCount = 0;
    SCarryHand* carryHands = nullptr;
    SScriptWalkInfo walkQueue[kWalkQueueSize];
    // 0 none, 1 walking, 2 running, 4 along a path.
    int walkMode = 0;
    // Seconds the walk may take; -1 without a limit.
    float scriptWalkTimer = -1.0f;
    CActor* followSpline = nullptr;
    float splineSpeed = 0.5f;
    s32 splineEvent = 0;
    CVector moveInput{};
    float hurtTimer = 0.0f;
    float countdowns[4] = {};
    int spawnType = 2;
    // The game view that shows this character; set by the view.
    CGameView* gameView = nullptr;
    // The player steering the character, which is also its view's index in gGameViewList; -1 for
    // none.
    int localPlayerIndex = -1;
    HActor actorToControl;
    bool aimMode = false;
    // Where the remote's pointer looks: a pitch in radians and a heading value of -1..1 that the
    // view scales to its quick-look angle. Nothing sets them.
    float pointerLookPitch = 0.0f;
    float pointerLookHeading = 0.0f;

    // --- Settings a level may take from the definition -----------------------------------------
    // Each switch says whether the matching settings come from the character's definition.
    int useCitMaxHitPoints = 0;
    int useCitShadowControls = 1;
    bool useCITAlphaBiasControl = false;
    bool useCitForEditorOnlyRenderControl = true;
    bool glowIsCITControlled = true;
    bool shadowEnabled = false;
    float shadowMinSize = 0.0f;
    float shadowMaxSize = 0.0f;
    // 0 no shadow at all, 255 the darkest.
    float shadowIntensity = 32.0f;
    int shadowType = 2;
    bool glowIsDynamic = false;
    int glowStrength = 255;
    SCharacterModelNetData modelNetData;
    CCharacterModelNetHistory modelNetDataHistory;

    // --- Drawing --------------------------------------------------------------------------------
    bool editorOnlyRender = false;
    bool fadeEnabled = false;
    float fadeLevel = 1.0f;
    int fadeStartMs = 0;
    int fadeDurationMs = 0;
    float fadeTarget = 1.0f;
    // Where the character looks from and which way: the eye position and the view angles.
    CVector cameraPos{};
    CEulerAngles cameraDir{};

    // Per-life values no behaviour reads; the random factor keeps the shared generator's sequence.
    float randomFactor = 1.0f;
    // Per-frame movement of the derived class, cleared by processAutonomy.
    CVector frameMove{};
    CVector frameVector{};
    int frameInts[2] = {};
    bool frameByte = false;
    bool aiObstacleByte = false;

    // --- Animation, look targets, sight and voice -----------------------------------------------
    // The marker point that switches looking off; compared, never read.
    static const CVector* const kLookSwitchedOff;
    // Shakes the camera of every game view, which live above the character; registered by the game
    // at start-up. Unset, nothing shakes.
    static void (*sShakeEveryView)(float strength, float duration, float rampUp, float rampDown);

    void onCinematApplied(bool applied) override;
    // The actor's box from the posed model, or around the capsule without one.
    void refreshBoundingBox();
    CVector getLookAtPoint() override;
    int getAimPointList(CVector* points) override;
    CVector getFocusPoint() override;
    // True while alive, unless the character was made no obstacle.
    bool isAIObstacle(CActor* asker) override;

    // A range test: true when channel 0 plays inside the named range.
    bool isInAniRange(int rangeIndex) const;
    bool isPlayingGetUpAni() const { return isInAniRange(10); }
    virtual bool isDodging() { return isInAniRange(3); }
    // Starts the request on the model; effects and sounds of the previous animation are let go when
    // the animation changes. A negative animation plays none, a negative tween the entry tween.
    void setAnimation(CAnimInfo& request);
    void setAnimation(int animation, float startFrame, float tweenTime, int slot);
    // What the script asks the character to play; -1 asks for nothing.
    virtual void setScriptAnimation(int animation, int arg);
    // Turns the head bone toward the look angles by the look weight.
    void applyLookAt();
    virtual void processAnimationSignal(const SAnimationEvent* event);
    virtual int getClothFidelity() { return 0; }
    void processClothSim(float dt);
    // Follows the host's animation from frame 0, processed right after it; false with err when this
    // character already follows another or the two cannot play it in step.
    virtual bool startSyncingAnimation(CCharacter* host, const char* animationName, String& err);
    virtual void stopSyncingAnimation();
    CCharacter* getSyncHost() const { return syncHost.ptr(); }
    CCharacter* getSyncGuest() const { return syncGuest.ptr(); }

    // Picks or follows a look target and moves the look angles and weight toward it. point may be
    // kLookSwitchedOff; point and actor may be null.
    void findSomethingToLookAt(float dt, const CVector* point, CActor* actor);
    virtual CVector getEyeWPos();
    virtual bool canSeeActor(CActor* actor, float fovDegrees);
    virtual bool canSeePoint(const CVector& point);
    virtual int getAlliance(CActor* /*other*/) { return 2; }
    // Starts the line at the character; its length in seconds, 0 when dead or disabled. The handle's
    // name times it, which it holds cut to 63 characters; a dialogue line is timed by its whole tag.
    float startTalking(HSound sound);
    float startTalking(const CDialogDatabaseEntry& line);
    CVector getVoicePosition();
    virtual void setActorToControl(CActor* actor);
    CActor* getActorToControl() const { return actorToControl.ptr(); }

private:
    // The best-scoring character in view of the head frame, or null.
    CActor* pickSomethingToLookAt(const CXForm& worldToHead);

    CCharacter(const CCharacter&) = delete;
    CCharacter& operator=(const CCharacter&) = delete;

    void releaseTracked(bool kill);
    // Starts the sound at the character and times the talk by the length listed under name.
    float talk(const HSound& sound, const char* name);
    // The shadow, editor-only, alpha-sort and glow settings whose switches say they come from the
    // definition.
    void takeSettingsFromDefinition(const CCharacterInfo& info);
    void maintainIgnoreList();
    // The actor the hand holds; null for a hand outside the list or an empty one. A hand whose actor
    // is gone (destroyed or recycled) is emptied, so a stale pointer is never used.
    CActor* heldActor(int hand);
};
