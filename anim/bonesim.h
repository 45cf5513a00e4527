// Bone-chain and cloth secondary motion: the definition records read from a
// ".jug" text. A definition names simulated bones (a spring tip each), collide
// shapes on other bones and links between bones.
#pragma once

#include "foundation/math/quaternion.h"
#include "foundation/math/vector.h"
#include "sdk/types.h"

class CInStream;
class String;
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

struct SCollideBone {
    char name[32];
    float radiusX;
    float radiusY;
    float capRadius;
    CVector offset;
    CEulerAngles angles;
    float lengthOverride;
    s32 boneIndex;
    float length;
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
    CClothSim(const CClothSim&) = delete;
    CClothSim& operator=(const CClothSim&) = delete;
};
