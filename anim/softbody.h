// Soft-body secondary motion: the bone and joint-pair records read from a
// ".sbs" text. Each bone of a definition becomes a rigid body joined to its
// nearest simulated ancestor.
#pragma once

#include "foundation/math/vector.h"
#include "sdk/types.h"

class CInStream;
class String;
struct dxBody;
struct dxGeom;
struct dxJoint;

// The file version of the ".sbs" text being read; the bone reader consults it.
extern int currentSoftBodyVersion;

class CSoftBodyBone {
public:
    static constexpr int kNameSize = 24;

    CSoftBodyBone() { reset(); }

    void reset();
    // The bone block in the layout of currentSoftBodyVersion; a malformed row
    // leaves what it did not fill.
    void load(CInStream& in);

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
    s32 kinematic;
    s32 stiff;
    // Kept with the bone from version 13 on; nothing reads them.
    float keptFloats[2];
};

struct SSoftBodyJointPair {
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

    s32 boneCount;
    CSoftBodyBone* bones[kMaxBones];
    s32 pairCount;
    SSoftBodyJointPair* pairs[kMaxPairs];
    s32 active;
    s32 posed;
    bool selfCollide;
    u32 collideBits;
    s32 attachMode;
    CVector attachAnchor;
    s32 spineBone;
    s32 tweening;
    s32 tweenAnim;
    float tweenAnimTime;
    float tweenElapsed;
    float tweenDuration;
    float wakeTimer;
    bool collideWithHero;

private:
    CSoftBodySim(const CSoftBodySim&) = delete;
    CSoftBodySim& operator=(const CSoftBodySim&) = delete;
};
