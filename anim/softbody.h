// Soft-body secondary motion: the bone and joint-pair records read from a
// ".sbs" text. Each bone of a definition becomes a rigid body joined to its
// nearest simulated ancestor.
#pragma once

#include "foundation/math/matrix.h"
#include "foundation/math/vector.h"
#include "script/time_factor/time_factor.h"
#include "sdk/types.h"

class CActor;
class CCollisionInfo;
class CDeformableModelInstance;
class CInStream;
class String;
class dxGeom;
class dxSpace;
struct dxBody;
struct dxJoint;
struct dxJointContactGroup;
struct dxWorld;

// The file version of the ".sbs" text being read; the bone reader consults it.
extern int currentSoftBodyVersion;

class CSoftBodyBone {
public:
    static constexpr int kNameSize = 24;

    CSoftBodyBone() { reset(); }
    // Destroys the body, the shape and the joints the bone owns.
    ~CSoftBodyBone();

    void reset();
    // The bone block in the layout of currentSoftBodyVersion; a malformed row
    // leaves what it did not fill.
    void load(CInStream& in);

    // Binds the bone to skeleton bone `bone` (measured in the home pose) and
    // creates its body, shape and joints; a bone outside the instance stops.
    void setup(CDeformableModelInstance* inst, int bone, dxWorld* world, dxSpace* space);
    void createBodyAndJoints(dxWorld* world, dxSpace* space);
    // bodyPos and bodyRot from the bone as the instance is posed now.
    void pose(CDeformableModelInstance* inst);
    void worldToBody(const CVector& ownerPos, const CMatrix& ownerRot);
    void bodyToWorld(const CVector& ownerPos, const CMatrix& ownerRot);
    // Poses the instance's bone from the body, or the body from the animated
    // bone when the bone is kinematic.
    void process(float dt, CDeformableModelInstance* inst, const CVector& ownerPos, const CMatrix& ownerRot);

    CVector bodyPos;
    CMatrix bodyRot;
    CVector worldPos;
    CMatrix worldRot;
    CVector tipOffset;
    float tipLength;
    char boneName[kNameSize];
    s32 boneIndex;
    s32 parentBoneIndex;
    float limitA[2];
    float limitB[2];
    float limitC[2];
    CSoftBodyBone* parentSim;
    dxBody* body;
    dxGeom* geom;
    dxJoint* joint;
    dxJoint* motor;
    dxJoint* partJoint;
    CVector centre;
    CVector size;
    float massLbs;
    s32 jointKind;
    s32 hingeAxis;
    s32 shapeKind;
    float separationTimer;
    u32 savedCollideBits;
    CVector savedBodyPos;
    CMatrix savedBodyRot;
    s32 kinematic;
    s32 stiff;
    // Kept with the bone from version 13 on; nothing reads them.
    float keptFloats[2];
};

struct SSoftBodyJointPair {
    ~SSoftBodyJointPair();

    s32 boneA = -1;
    s32 boneB = -1;
    char boneNameA[CSoftBodyBone::kNameSize] = {};
    char boneNameB[CSoftBodyBone::kNameSize] = {};
    dxJoint* joint = nullptr;
};

class CSoftBodySim {
public:
    static constexpr int kMaxBones = 32;
    static constexpr int kMaxPairs = 10;

    CSoftBodySim();
    ~CSoftBodySim();

    void reset();
    // Parses a ".sbs" text after a reset. More than 32 bones or 10 pairs, or a
    // negative count, refuses the text: false with err naming it.
    bool load(CInStream& in, String& err, const char* name = "?");
    bool load(const char* name, String& err);

    // Binds the bones to the instance's skeleton and builds their bodies in
    // world and space (the physics manager's main ones when null). False with
    // err when a bone is missing from the skeleton.
    bool setup(CDeformableModelInstance* inst, String& err, dxWorld* world, dxSpace* space);
    // ownerPos and ownerRot are required; impulse and hitPoint may be null.
    void startSBS(CActor* owner, CDeformableModelInstance* inst, const CVector* ownerPos, const CMatrix* ownerRot,
                  CVector* impulse, CVector* hitPoint, int useCurrentPose);
    void stopSBS();
    void pump();
    void cancelMomentum();
    // Once a frame; `move` is not read.
    void process(float dt, CDeformableModelInstance* inst, CVector* move, const CVector* ownerPos,
                 const CMatrix* ownerRot, int recapture, int keepPose);
    void processBonesim(float dt, CDeformableModelInstance* inst, CVector* move, const CVector* ownerPos,
                        const CMatrix* ownerRot);
    // Places the shapes on the animated bones while the simulation is not running.
    void pose(CDeformableModelInstance* inst, const CVector* ownerPos, const CMatrix* ownerRot);
    // Blends back to the animation over duration seconds; returns the heading
    // the first bone lies along.
    float tweenToAnimation(int anim, float animTime, float duration);
    bool isSBSAtRest() const;
    bool isSBSNearRest() const;
    s32 isSBSActive() const { return active; }
    s32 isTweeningActive() const { return tweening; }
    CVector getDelta();
    float getMass(bool all) const;
    void setSelfCollide(bool on);
    void setCollideWithHero(bool b) { collideWithHero = b; }
    void setGravityEnable(int on);
    void setActor(CActor* actor);
    void setNotifyContactCallback(void (*callback)(void*, const dxJointContactGroup*), void* context);
    // The query against the bone's shape as a box; a bone outside the list
    // answers no hit.
    bool collideWithPart(CCollisionInfo& query, int bone);

    // Registers "Fixed Joint ERP" and "Fixed Joint CMF" (start-up).
    static void sInitTweaks();
    static float s_fixedJointERP;
    static float s_fixedJointCMF;

    s32 boneCount;
    CSoftBodyBone* bones[kMaxBones];
    s32 pairCount;
    SSoftBodyJointPair* pairs[kMaxPairs];
    CLocalTimeFactor timeFactor;
    s32 active;
    s32 posed;
    bool selfCollide;
    u32 collideBits;
    s32 attachMode;
    CVector attachAnchor;
    dxJoint* attachBallJoint;
    dxJoint* attachHingeJoint;
    s32 spineBone;
    s32 tweening;
    s32 tweenAnim;
    float tweenAnimTime;
    float tweenElapsed;
    float tweenDuration;
    float wakeTimer;
    bool collideWithHero;
    dxWorld* world;
    dxSpace* space;
    CVector lastPos;
    CMatrix lastRot;

private:
    void restartTimeFactor();
    void findParentSim(const CDeformableModelInstance* inst);
    void attachJoints(CDeformableModelInstance* inst, const CVector& ownerPos, const CMatrix& ownerRot);
    void freeze();
    // Saves every body's pose as the owner's move since the last step carries it.
    void saveCarriedBodies(const CVector& ownerPos, const CMatrix& ownerRot);
    // Hangs a first bone below the skeleton's root from its animated origin, where the owner now puts it.
    void anchorFirstBone(CDeformableModelInstance* inst, const CVector& ownerPos, const CMatrix& ownerRot);

    CSoftBodySim(const CSoftBodySim&) = delete;
    CSoftBodySim& operator=(const CSoftBodySim&) = delete;
};
