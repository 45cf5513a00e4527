// Bone-chain and cloth secondary motion of a posed skinned-model instance. A
// ".jug" definition names simulated bones, each reduced to the point at its
// tip: the tip follows the animated tip through a spring (or a position step),
// falls under gravity, lags behind the owner's motion, keeps the bone's length,
// is held by links to neighbouring tips and pushed out of capsule-like shapes
// on other bones and out of the ground. After each step every simulated bone is
// turned to point at its tip in the instance's pose.
#pragma once

#include "foundation/math/matrix.h"
#include "foundation/math/quaternion.h"
#include "foundation/math/vector.h"
#include "foundation/math/xform.h"
#include "sdk/types.h"

class CDeformableModelInstance;
class CInStream;
class String;
struct SCollideBone;
struct SPoseBone;

// The file version of the ".jug" text being read; the per-bone readers consult
// it.
extern int currentVersion;

struct SBoneSim {
    static constexpr int kNameSize = 32;
    static constexpr int kMaxLinks = 8;

    void reset();
    // One bone's row in the layout of currentVersion; a malformed row leaves what
    // it did not fill.
    void load(CInStream& in);
    // Binds the bone and takes its tip from the home pose (the instance is left
    // in it). A root bone simulates its origin.
    void setup(CDeformableModelInstance* inst, int bone);
    // One spring step of the tip, then the bone's pose is written back.
    void process(float dt, CDeformableModelInstance* inst, CVector* move, int collideBoneCount,
                 SCollideBone* collideBones, const CVector* ownerPos, const CMatrix* ownerRot, int groundMode);
    // The same step moving the tip by position (Verlet) instead of velocity.
    void processVerlet(float dt, CDeformableModelInstance* inst, CVector* move, int collideBoneCount,
                       SCollideBone* collideBones, const CVector* ownerPos, const CMatrix* ownerRot,
                       int groundMode);

    CVector pos;
    CVector vel;
    CVector boneOrigin;
    CVector prevPos;
    float stiffness;
    float damping;
    float gravity;
    float inertia;
    s32 collide;
    float tipRadius;
    float groundFriction;
    s32 limitAngles;
    s32 collideMidpoints;
    float midpointRadius;
    s32 verlet;
    CVector tipOffset;
    float tipLength;
    char boneName[kNameSize];
    s32 boneIndex;
    s32 parentBoneIndex;
    float pitchMin;
    float pitchMax;
    float headingMin;
    float headingMax;
    s32 linkCount;
    SBoneSim* links[kMaxLinks];
    float linkLengths[kMaxLinks];
    SBoneSim* parentSim;
    CQuat rootOrient;
};

// An elliptic cylinder along a bone (z from 0 to length, semi-axes radiusX and
// radiusY) closed by half-ellipsoids of axial radius capRadius.
struct SCollideBone {
    // Pushes p (body space) out of the shape inflated by radius; false when p
    // was not inside. A point on the axis has no way out and stays put.
    bool collide(CVector& p, float radius) const;

    char name[32];
    float radiusX;
    float radiusY;
    float capRadius;
    CVector offset;
    CEulerAngles angles;
    float lengthOverride;
    s32 boneIndex;
    float length;
    // Bone space to the shape's frame, fixed at set-up.
    CXForm boneToShape;
    // Per step: body directions into the shape's frame (transform) and back
    // (transformTransposed), and the shape's origin in body space.
    CMatrix worldToShape;
    CVector shapeOrigin;
};

struct SBoneSimLink {
    s32 simA;
    s32 simB;
    float restLength;
    char boneNameA[32];
    char boneNameB[32];
};

class CClothSim {
public:
    CClothSim();
    ~CClothSim();

    void reset();
    // Parses a ".jug" text after a reset. A negative count refuses the text:
    // false with err naming it.
    bool load(CInStream& in, String& err, const char* name = "?");
    bool load(const char* name, String& err);
    // Binds the definition to a posed instance; errors are fatal stops, so
    // always true. The instance is left in its home pose.
    bool setup(CDeformableModelInstance* inst, String& err);
    // One step. move: the owner's motion this frame in body space (may be
    // null). groundMode 0 none, 2 the world ground through ownerRot and
    // ownerPos, any other the body-space ground.
    void process(float dt, CDeformableModelInstance* inst, CVector* move, const CVector* ownerPos,
                 const CMatrix* ownerRot, int groundMode);
    // steps sub-steps from the pose of the previous call toward the current one.
    void process(float dt, int steps, CDeformableModelInstance* inst, CVector* move, const CVector* ownerPos,
                 const CMatrix* ownerRot, int groundMode);
    // The frame's step dt as parts equal one-steps on the current pose.
    void processSplit(float dt, int parts, CDeformableModelInstance* inst, CVector* move, const CVector* ownerPos,
                      const CMatrix* ownerRot, int groundMode);
    // Keeps the cloth awake for another second.
    void pump() { pumpTimer = 1.0f; }
    // Wind: every tip's velocity takes the force with a random spread of a
    // tenth of it per axis.
    void applyForceToSystem(const CVector& force);
    void setWorldGroundHeight(float height) { groundHeight = height; }

    s32 collideBoneCount;
    SCollideBone* collideBones;
    s32 linkCount;
    SBoneSimLink* links;
    s32 simCount;
    SBoneSim* sims;
    s32 boneCount;
    SPoseBone* prevPose;
    float groundHeight;
    float linkScale;
    float pumpTimer;

private:
    // One step of exactly dt.
    void step(float dt, CDeformableModelInstance* inst, CVector* move, const CVector* ownerPos,
              const CMatrix* ownerRot, int groundMode);
    // The step of one of parts of a frame's dt: the whole frame, not each part, takes at least the
    // shortest step, or a slow clock would run the cloth faster than itself.
    static float partStep(float dt, int parts);
    void setupCollideBone(int i, CDeformableModelInstance* inst);
    void setupBoneLinks(CDeformableModelInstance* inst);

    CClothSim(const CClothSim&) = delete;
    CClothSim& operator=(const CClothSim&) = delete;
};
