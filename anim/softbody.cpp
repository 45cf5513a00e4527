/*
 * Simulates the bones of a skinned model as rigid bodies linked by joints, and writes the result
 * back into the model's pose. Loading reads the bones from versioned text, setup matches them to
 * the skeleton and makes the physics objects switched off, starting places and joins the bodies,
 * and each process step then copies bodies to bones or, for kinematic bones, the reverse. Setup
 * must therefore come before a start or a step. Each bone keeps its body's place twice, in the
 * owner's frame and in the world, and the two must be brought into line whenever the owner or the
 * body moves. The owner's last placement is remembered for steps that pass none and for carrying
 * the bodies along with it.
 */
#include "anim/softbody.h"

#include "anim/deformable_model_instance.h"
#include "anim/skeletal_sim_file_cache.h"
#include "anim/skeleton.h"
#include "collision/collision_info.h"
#include "foundation/core/fatal.h"
#include "foundation/math/bounding_box.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"
#include "physics/body.h"
#include "physics/cylinder_geom.h"
#include "physics/geom.h"
#include "physics/joint.h"
#include "physics/joint_kinds.h"
#include "physics/joint_motors.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "physics/shapes.h"
#include "script/tweaks/global_var_table.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

// The format of the file being read. CSoftBodySim::load sets it and CSoftBodyBone::load branches
// on it, so a bone can only be read after the version line of its own file.
int currentSoftBodyVersion = 0;

namespace {

// Every bone shape is of the soft-body category and meets the level, the
// other bones and the game's dynamic categories.
constexpr u32 kCategoryBits = 2;
constexpr u32 kCollideBits = 0x10D7;
constexpr int kGroundType = 16;
constexpr int kJointBall = 0;
constexpr int kJointHinge = 1;
constexpr int kJointUniversal = 2;
constexpr int kJointFixed = 3;
constexpr int kShapeBox = 0;
constexpr int kShapeSphere = 1;
constexpr int kShapeCapsule = 2;
// Joint parameter numbers of the kernel; add kAxis2 or kAxis3 for the other axes.
constexpr int kParamLoStop = 0;
constexpr int kParamHiStop = 1;
constexpr int kParamVel = 2;
constexpr int kParamFMax = 3;
constexpr int kParamBounce = 5;
constexpr int kParamStopERP = 7;
constexpr int kParamStopCFM = 8;
// Added to a parameter number to address one axis: the high stop is 1 for the first axis, 0x101
// for the second and 0x201 for the third.
constexpr int kAxisParams[3] = {0, 0x100, 0x200};
// The kernel's contact joints do not count as a bone's joints.
constexpr int kContactJointType = 5;
// The start value of wakeTimer. process counts it down and switches the bodies off when it runs
// out.
constexpr float kWakeSeconds = 10.0f;
// An owner below this height gets its soft body frozen.
constexpr float kFreezeHeight = -1000.0f;
// If the owner stands farther than this from the first body, measured level, startSBS places all
// the bodies anew.
constexpr float kRepostDistance = 2.0f;
// If the two sides of a joint lie farther apart than this, the bone stops colliding with the level
// for a while.
constexpr float kSeparationDistance = 2.0f;

// The kernel keeps a rotation as three rows of four floats, the fourth being padding: row 1,
// column 2 goes to R[6]. fromKernel skips the same padding.
void toKernel(const CMatrix& m, float* R)
{
    for (int r = 0; r < 3; ++r) {
        R[r * 4 + 0] = m.m[r][0];
        R[r * 4 + 1] = m.m[r][1];
        R[r * 4 + 2] = m.m[r][2];
        R[r * 4 + 3] = 0.0f;
    }
}

CMatrix fromKernel(const float* R)
{
    CMatrix m;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            m.m[r][c] = R[r * 4 + c];
        }
    }
    return m;
}

// Callers rely on b being applied first and a after it: bodyToWorld passes the owner's rotation as
// a and the bone's own as b.
CMatrix mul(const CMatrix& a, const CMatrix& b)
{
    CMatrix out;
    matrixConcatonate(&out, a, b);
    return out;
}

// The column form of a transform's rotation: transform(v) is v * x without the translation.
CMatrix rotationOf(const CXForm& x)
{
    CMatrix m;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            m.m[i][j] = x.m[j][i];
        }
    }
    return m;
}

void placeBody(dxBody* body, const CVector& p, const CMatrix& rot)
{
    float R[12];
    toKernel(rot, R);
    BodySetPosition(body, p.x, p.y, p.z);
    BodySetRotation(body, R);
}

// Clears force and torque as well as the speeds; a force still waiting would set the body moving
// again at the next physics step.
void stillBody(dxBody* body)
{
    BodySetLinearVel(body, 0, 0, 0);
    BodySetAngularVel(body, 0, 0, 0);
    BodySetForce(body, 0, 0, 0);
    BodySetTorque(body, 0, 0, 0);
}

// A joint without a body on either side constrains nothing. process uses this to pass over motors
// that were never attached, such as that of a bone without a simulated parent.
bool jointAttached(const dxJoint* joint)
{
    return joint != nullptr && (joint->link[0].body != nullptr || joint->link[1].body != nullptr);
}

// The anchor as each of the two bodies sees it; false for kinds without one.
bool jointAnchors(const CSoftBodyBone& bone, CVector& a, CVector& b)
{
    float p1[4];
    float p2[4];
    switch (bone.jointKind) {
    case kJointBall:
        JointGetBallAnchor(bone.joint, p1);
        JointGetBallAnchor2(bone.joint, p2);
        break;
    case kJointHinge:
        JointGetHingeAnchor(bone.joint, p1);
        JointGetHingeAnchor2(bone.joint, p2);
        break;
    case kJointUniversal:
        JointGetUniversalAnchor(bone.joint, p1);
        JointGetUniversalAnchor2(bone.joint, p2);
        break;
    default:
        return false;
    }
    // The two points coincide while the joint holds. Their distance is how far the bones have been
    // pulled apart, which process compares with kSeparationDistance.
    a = CVector(p1[0], p1[1], p1[2]);
    b = CVector(p2[0], p2[1], p2[2]);
    return true;
}

}  // namespace

// These two are shared by the fixed joints of all soft bodies. A changed value takes hold only
// when a joint is next set: at a start, in a recapture step, or at each step for a fixed first
// bone.
float CSoftBodySim::s_fixedJointERP = 0.99f;
float CSoftBodySim::s_fixedJointCMF = 0.01f;

void CSoftBodySim::sInitTweaks()
{
    gGVars->insertFloat("SoftBodySim", "Fixed Joint ERP", &s_fixedJointERP, 0.01f, 0.99f, 0.01f);
    gGVars->insertFloat("SoftBodySim", "Fixed Joint CMF", &s_fixedJointCMF, 0.001f, 0.99f, 0.001f);
}

// The joint is made by attachJoints, and only when both names match a bone, so a pair may end its
// life without one.
SSoftBodyJointPair::~SSoftBodyJointPair()
{
    if (joint != nullptr) {
        JointDestroy(joint);
    }
}

// The bone's joints and shape go before its body, so none of them still refers to the body when
// that is destroyed.
CSoftBodyBone::~CSoftBodyBone()
{
    dxJoint* const joints[] = {joint, motor, partJoint};
    for (dxJoint* j : joints) {
        if (j != nullptr) {
            JointDestroy(j);
        }
    }
    if (geom != nullptr) {
        GeomDestroy(geom);
    }
    if (body != nullptr) {
        BodyDestroy(body);
    }
}

// Only clears the pointers and destroys nothing, so it suits a bone that owns no physics objects
// yet; on a bone already set up it would lose them.
void CSoftBodyBone::reset()
{
    bodyPos = CVector(0, 0, 0);
    bodyRot = kMatrixIdentity;
    worldPos = CVector(0, 0, 0);
    worldRot = kMatrixIdentity;
    savedBodyPos = CVector(0, 0, 0);
    savedBodyRot = kMatrixIdentity;
    tipOffset = CVector(0, 0, 0);
    tipLength = 0.0f;
    boneName[0] = '\0';
    boneIndex = -1;
    parentBoneIndex = -1;
    float* const limits[] = {limitA, limitB, limitC};
    // The low stop starts above the high stop, an empty range, until a file gives real limits.
    // Files before version 7 have no third limit, so limitC stays like this for them.
    for (float* limit : limits) {
        limit[0] = 9999.9f;
        limit[1] = -9999.9f;
    }
    parentSim = nullptr;
    body = nullptr;
    geom = nullptr;
    joint = nullptr;
    motor = nullptr;
    partJoint = nullptr;
    centre = CVector(0, 0, 0);
    // A depth of zero means that the bone has none of its own; setup then replaces it with the
    // length to the tip.
    size = CVector(0.5f, 0.5f, 0.0f);
    massLbs = 16.0f;
    jointKind = 0;
    hingeAxis = 1;
    shapeKind = 0;
    separationTimer = 0.0f;
    savedCollideBits = 0;
    kinematic = 0;
    stiff = 0;
    keptFloats[0] = 0.5f;
    keptFloats[1] = 0.1f;
}

void CSoftBodyBone::load(CInStream& in)
{
    const int v = currentSoftBodyVersion;
    int i = 0;
    float f = 0.0f;
    CVector& t = tipOffset;
    // The oldest rows hold no centre and no mass. Fields without a use now are read into i and f
    // to keep the row in step. The centre is put halfway along the bone: a tip offset of (0, 3, 4)
    // has length 5 and gives (0, 0, 2.5). The mass stays at its default.
    if (v < 2) {
        in.scanf("%f,%f,%f,%f,%d,%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%d,%f,%f,%f\n", &f, &f, &f, &f, &i, &t.x, &t.y, &t.z,
                 &i, &f, &limitA[0], &limitA[1], &limitB[0], &limitB[1], &f, &f, &i, &size.x, &size.y, &size.z);
        centre = CVector(0, 0, 0.5f * sqrtf(t.x * t.x + t.y * t.y + t.z * t.z));
        return;
    }
    if (v < 7) {
        // One row; each later version appends its fields to the one before. Values past the end of a
        // shorter format are simply not read.
        static const char* const kRows[] = {
            "%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f\n",
            "%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f\n",
            "%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%d,%d,%f\n",
            "%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%d,%d,%f,%d\n",
            "%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%d,%d,%f,%d,%f\n",
        };
        // Versions 2 to 6 pick rows 0 to 4. A version 4 row, for example, ends with the joint
        // kind, the hinge axis and a float that is dropped, so its shape kind stays 0, a box.
        in.scanf(kRows[v - 2], &t.x, &t.y, &t.z, &i, &limitA[0], &limitA[1], &limitB[0], &limitB[1], &centre.x,
                 &centre.y, &centre.z, &size.x, &size.y, &size.z, &massLbs, &jointKind, &hingeAxis, &f, &shapeKind,
                 &f);
        return;
    }
    // From version 7 every value line follows a label line.
    in.skipLine(1);
    in.scanf("%f,%f,%f\n", &t.x, &t.y, &t.z);
    in.skipLine(1);
    in.scanf("%f,%f\n", &limitA[0], &limitA[1]);
    in.skipLine(1);
    in.scanf("%f,%f\n", &limitB[0], &limitB[1]);
    in.skipLine(1);
    in.scanf("%f,%f\n", &limitC[0], &limitC[1]);
    in.skipLine(1);
    in.scanf("%f,%f,%f\n", &centre.x, &centre.y, &centre.z);
    in.skipLine(1);
    in.scanf("%f,%f,%f\n", &size.x, &size.y, &size.z);
    in.skipLine(1);
    in.scanf("%f\n", &massLbs);
    in.skipLine(1);
    // Version 7 has one more float at the end of this line, read and dropped.
    if (v == 7) {
        in.scanf("%d,%d,%f\n", &jointKind, &hingeAxis, &f);
    } else {
        in.scanf("%d,%d\n", &jointKind, &hingeAxis);
    }
    in.skipLine(1);
    in.scanf("%d\n", &shapeKind);
    if (v == 7) {
        in.skipLine(1);
        in.scanf("%f\n", &f);
    }
    // The mass line of a version 8 file is read above to stay in step with the labels, but the
    // default replaces its value.
    if (v == 8) {
        massLbs = 16.0f;
    }
    // The fields from here on were appended by later versions. For older files they keep the
    // values given by reset: neither kinematic nor stiff.
    if (v >= 10) {
        in.skipLine(1);
        in.scanf("%d\n", &kinematic);
    }
    if (v >= 11) {
        in.skipLine(1);
        in.scanf("%d\n", &stiff);
    }
    if (v >= 13) {
        in.skipLine(1);
        in.scanf("%f,%f\n", &keptFloats[0], &keptFloats[1]);
    }
}

// The arrays and joint pointers must be null before the body runs, because reset deletes whatever
// they point to.
CSoftBodySim::CSoftBodySim()
    : boneCount(0),
      bones(),
      pairCount(0),
      pairs(),
      attachBallJoint(nullptr),
      attachHingeJoint(nullptr),
      collideWithHero(false),
      world(nullptr),
      space(nullptr),
      lastPos(0, 0, 0),
      lastRot(kMatrixIdentity)
{
    timeFactor.reset();
    reset();
}

CSoftBodySim::~CSoftBodySim()
{
    reset();
}

// Destroys the bones, pairs and attach joints and returns to the state before a load.
// collideWithHero and the owner's last placement are not touched.
void CSoftBodySim::reset()
{
    for (CSoftBodyBone*& bone : bones) {
        delete bone;
        bone = nullptr;
    }
    boneCount = 0;
    for (SSoftBodyJointPair*& pair : pairs) {
        delete pair;
        pair = nullptr;
    }
    pairCount = 0;
    if (attachBallJoint != nullptr) {
        JointDestroy(attachBallJoint);
        attachBallJoint = nullptr;
    }
    if (attachHingeJoint != nullptr) {
        JointDestroy(attachHingeJoint);
        attachHingeJoint = nullptr;
    }
    active = 0;
    attachMode = 0;
    attachAnchor = CVector(0, 0, 0);
    spineBone = -1;
    tweening = 0;
    tweenAnim = 0;
    tweenAnimTime = 0.0f;
    tweenElapsed = 0.0f;
    tweenDuration = 0.0f;
    wakeTimer = 0.0f;
    posed = 0;
    world = nullptr;
    space = nullptr;
    restartTimeFactor();
    selfCollide = true;
    collideBits = kCollideBits;
}

namespace {

// Skips the label line above the number, then reads the number from its own line.
int readCount(CInStream& in)
{
    in.skipLine(1);
    int count = 0;
    in.scanf("%d\n", &count);
    return count;
}

}  // namespace

// Starts from an empty soft body, so a second load replaces the first. A refused pair count
// returns false with the bones already read still in place; the next load or reset deletes them.
bool CSoftBodySim::load(CInStream& in, String& err, const char* name)
{
    reset();
    in.skipLine(1);
    currentSoftBodyVersion = 0;
    in.scanf("%d\n", &currentSoftBodyVersion);
    // The bone and pair arrays have fixed sizes: a larger count would write past
    // them.
    const int count = readCount(in);
    if (count < 0 || count > kMaxBones) {
        err.printf("CSoftBodySim::load - %s has %d bones (0 to %d allowed)", name, count, kMaxBones);
        return false;
    }
    in.skipLine(1);
    for (int i = 0; i < count; ++i) {
        CSoftBodyBone* const bone = new (std::nothrow) CSoftBodyBone;
        if (bone == nullptr) {
            GTFO("CSoftBodySim::load - Out of memory");
        }
        // Listed before it is read, so that reset can delete it whatever happens during the
        // reading.
        bones[boneCount++] = bone;
        in.getLine(bone->boneName, CSoftBodyBone::kNameSize);
        bone->load(in);
    }
    // Joint pairs came with version 12; older files end after the bones.
    if (currentSoftBodyVersion < 12) {
        return true;
    }
    const int pairTotal = readCount(in);
    if (pairTotal < 0 || pairTotal > kMaxPairs) {
        err.printf("CSoftBodySim::load - %s has %d joint pairs (0 to %d allowed)", name, pairTotal, kMaxPairs);
        return false;
    }
    in.skipLine(1);
    for (int i = 0; i < pairTotal; ++i) {
        SSoftBodyJointPair* const pair = new (std::nothrow) SSoftBodyJointPair;
        if (pair == nullptr) {
            GTFO("CSoftBodySim::load - Out of memory");
        }
        pairs[pairCount++] = pair;
        // Unlike the bones, each name of a pair has a label line of its own.
        in.skipLine(1);
        in.getLine(pair->boneNameA, CSoftBodyBone::kNameSize);
        in.skipLine(1);
        in.getLine(pair->boneNameB, CSoftBodyBone::kNameSize);
    }
    return true;
}

// The text comes through the file cache as a memory stream, which is closed whether or not the
// reading succeeds.
bool CSoftBodySim::load(const char* name, String& err)
{
    CInStreamMemory stream;
    if (!CSkeletalSimFileCache::cache(name, stream, err)) {
        return false;
    }
    const bool loaded = load(stream, err, name);
    stream.close();
    return loaded;
}

// ---- Bones

void CSoftBodyBone::setup(CDeformableModelInstance* inst, int bone, dxWorld* world, dxSpace* space)
{
    if (bone < 0 || bone >= inst->getBoneCount()) {
        GTFO("CSoftBodyBone::setup - invalid bone index");
    }
    boneIndex = bone;
    // The matrix read below has to be that of the home pose. CSoftBodySim::setup puts the
    // instance's own animation back after the last bone.
    inst->poseToHome(nullptr);
    tipLength = sqrtf(tipOffset.x * tipOffset.x + tipOffset.y * tipOffset.y + tipOffset.z * tipOffset.z);
    // A bone without a depth of its own runs its length, its body centred on it, whatever its shape.
    // This is settled before the shape is made, so the shape, the mass and the queries agree, and
    // before the body is first placed, so the joints built at the first start hold the bodies where
    // they are.
    if (size.z == 0.0f) {
        size.z = tipLength;
        centre = CVector(0, 0, tipLength * 0.5f);
    }
    const CXForm& M = inst->getOneMatrix(bone);
    bodyPos = tipOffset * M;
    parentBoneIndex = inst->getBoneParent(bone);
    // A bone at the root of the skeleton has no parent to be offset from, so its body starts at
    // the bone's origin. tipLength, taken above, keeps its value.
    if (parentBoneIndex < 0) {
        tipOffset = CVector(0, 0, 0);
        bodyPos = M.getTranslation();
    }
    const CSkeleton& skeleton = *inst->getSkeletonPtr();
    // Takes over the skeleton's spelling of the name. strncpy writes no end mark when the name
    // fills the buffer, hence the line after it.
    strncpy(boneName, skeleton.getBone(bone).name, kNameSize - 1);
    boneName[kNameSize - 1] = '\0';
    createBodyAndJoints(world, space);
}

// Makes only what does not exist yet, so a repeated setup keeps the body and joints and just gives
// the existing shape its new measurements.
void CSoftBodyBone::createBodyAndJoints(dxWorld* world, dxSpace* space)
{
    if (body == nullptr) {
        body = BodyCreate(world);
    }
    // For the round shapes size.x is the diameter. With size.x 0.5 and size.z 2.0 the radius is
    // 0.25 and the rod 1.5, so a capsule with both its caps is 2.0 long.
    const float radius = size.x * 0.5f;
    // A capsule no longer than its diameter is a ball: the kernel takes no negative
    // length between the cap centres.
    const float rod = size.z - size.x > 0.0f ? size.z - size.x : 0.0f;
    // A cylinder's hull needs its two rings apart; a shorter one is a thin disc.
    const float drum = rod > kMinShapeSize ? rod : kMinShapeSize;
    if (geom == nullptr) {
        switch (shapeKind) {
        case kShapeBox:
            geom = CreateBox(space, size.x, size.y, size.z);
            break;
        case kShapeSphere:
            geom = CreateSphere(space, radius);
            break;
        case kShapeCapsule:
            geom = CreateCapsule(space, radius, rod);
            break;
        default:
            geom = CreateCylinder(space, radius, drum);
            break;
        }
        GeomSetCategoryBits(geom, kCategoryBits);
        GeomSetCollideBits(geom, kCollideBits);
        GeomSetMaterial(geom, eGeomMaterialSoftBody);
        GeomSetGroundType(geom, kGroundType);
    } else {
        switch (shapeKind) {
        case kShapeBox:
            GeomBoxSetLengths(geom, size.x, size.y, size.z);
            break;
        case kShapeSphere:
            GeomSphereSetRadius(geom, radius);
            break;
        case kShapeCapsule:
            GeomCapsuleSetParams(geom, radius, rod);
            break;
        default:
            GeomCylinderSetParams(geom, radius, drum);
            break;
        }
    }
    // The joint is made with no bodies; attachJoints connects it once they are placed. A kind
    // outside 0 to 3 becomes a slider.
    if (joint == nullptr) {
        switch (jointKind) {
        case kJointHinge:
            joint = JointCreateHinge(world, nullptr);
            break;
        case kJointBall:
            joint = JointCreateBall(world, nullptr);
            break;
        case kJointUniversal:
            joint = JointCreateUniversal(world, nullptr);
            break;
        case kJointFixed:
            joint = JointCreateFixed(world, nullptr);
            break;
        default:
            joint = JointCreateSlider(world, nullptr);
            break;
        }
    }
    // Every bone gets a motor, but only ball joints have theirs attached, as they have no stops of
    // their own.
    if (motor == nullptr) {
        motor = JointCreateAMotor(world, nullptr);
    }
    // Nothing may move or collide before startSBS switches the bone on.
    BodyDisable(body);
    GeomDisable(geom);
}

// Derives the body's frame from the pose the instance has now: the bone's rotation joined with its
// canonical matrix, and the bone's origin moved by the centre offset. An unrotated bone at (1, 0,
// 0) with an identity canonical matrix and a centre of (0, 0, 2) puts its body at (1, 0, 2). The
// result is in the owner's frame; bodyToWorld must follow before worldPos is used.
void CSoftBodyBone::pose(CDeformableModelInstance* inst)
{
    const CXForm& M = inst->getOneMatrix(boneIndex);
    const CMatrix& C = inst->getSkeletonPtr()->getBone(boneIndex).canonical;
    bodyRot = mul(rotationOf(M), C);
    bodyPos = M.getTranslation() + bodyRot.transform(centre);
}

void CSoftBodyBone::bodyToWorld(const CVector& ownerPos, const CMatrix& ownerRot)
{
    worldPos = ownerRot.transform(bodyPos) + ownerPos;
    worldRot = mul(ownerRot, bodyRot);
}

// Undoes bodyToWorld, using the transpose as the inverse, which holds for a pure rotation. With an
// unrotated owner at (10, 0, 0), a body at (11, 2, 3) in the world is at (1, 2, 3) here.
void CSoftBodyBone::worldToBody(const CVector& ownerPos, const CMatrix& ownerRot)
{
    bodyPos = ownerRot.transformTransposed(worldPos - ownerPos);
    bodyRot = mul(transposed(ownerRot), worldRot);
}

// Carries one bone between the simulation and the model. A kinematic bone goes from the animation
// to its body, any other from its body to the model.
void CSoftBodyBone::process(float dt, CDeformableModelInstance* inst, const CVector& ownerPos,
                            const CMatrix& ownerRot)
{
    // bodyPos and worldPos must already hold the animated place, which CSoftBodySim::process works
    // out beforehand. startSBS tied the joint from the simulated parent to the world, so moving
    // its anchor draws the parent after this bone. Only ball and universal joints can be moved
    // like this.
    if (kinematic) {
        switch (jointKind) {
        case kJointBall:
            JointSetBallAnchorX(joint, worldPos.x, worldPos.y, worldPos.z);
            break;
        case kJointUniversal:
            JointSetUniversalAnchorX(joint, worldPos.x, worldPos.y, worldPos.z);
            break;
        default:
            GTFO("CSoftBodyBone::process - Don't know what to do");
        }
        // bodyPos is the body's centre; the bone's origin lies the centre's
        // offset behind it.
        inst->setBoneOrgInBodySpace(boneIndex, bodyPos - bodyRot.transform(centre));
        // The instance takes the canonical frame with its axes as rows.
        inst->setBoneOrientInCanonicalBodySpace(boneIndex, transposed(bodyRot));
        placeBody(body, worldPos, worldRot);
        BodyDisable(body);
        GeomDisable(geom);
        return;
    }
    const float* p = BodyGetPosition(body);
    worldPos = CVector(p[0], p[1], p[2]);
    worldRot = fromKernel(BodyGetRotation(body));
    worldToBody(ownerPos, ownerRot);
    const CMatrix& C = inst->getSkeletonPtr()->getBone(boneIndex).canonical;
    // Takes back out what pose put in: the canonical matrix by its transpose, and on the next line
    // the centre offset.
    const CMatrix rotation = mul(bodyRot, transposed(C));
    const CVector origin = bodyPos - bodyRot.transform(centre);
    // While the timer runs, the bone meets only soft-body shapes. When it runs out, the saved bits
    // bring back the other collisions.
    if (separationTimer > 0.0f) {
        separationTimer -= dt;
        if (separationTimer <= 0.0f) {
            separationTimer = 0.0f;
            GeomSetCollideBits(geom, savedCollideBits);
        }
    } else if (parentSim != nullptr) {
        CVector a;
        CVector b;
        // Fixed and slider joints have no anchors to compare, so their bones never enter this
        // state. For the others a gap of 2.5 starts the timer and one of 1.5 does not.
        if (jointAnchors(*this, a, b) && (a - b).length() > kSeparationDistance) {
            // Meeting only other bones, the joint can pull its bones together
            // through whatever came between them.
            separationTimer = 1.0f;
            // The narrowed bits themselves are not saved, or they would replace the ones to be
            // restored.
            if (GeomGetCollideBits(geom) != kCategoryBits) {
                savedCollideBits = GeomGetCollideBits(geom);
            }
            GeomSetCollideBits(geom, kCategoryBits);
        }
    }
    inst->setBoneOrgInBodySpace(boneIndex, origin);
    inst->setBoneOrientInBodySpace(boneIndex, rotation.toQuatL2P());
}

// ---- The soft body

void CSoftBodySim::restartTimeFactor()
{
    timeFactor.reset();
    timeFactor.setObjType(eTimeFactorObjectType_2);
    timeFactor.resetStartTime();
}

// Prepares a loaded soft body for one model instance: resolves the names, makes the physics
// objects, finds the simulated parents and leaves all of it detached and switched off. Without a
// given world and space it uses the main ones.
bool CSoftBodySim::setup(CDeformableModelInstance* inst, String& err, dxWorld* aWorld, dxSpace* aSpace)
{
    world = aWorld != nullptr ? aWorld : gPhysics->mainWorld;
    space = aSpace != nullptr ? aSpace : gPhysics->mainSpace;
    // The bones' setup forces the instance into its home pose, so the animation and frame of
    // channel 0 are noted here and set again at the end.
    const CBlendChannel& channel = inst->getChannel(0);
    const int animation = channel.animation;
    const float animTime = channel.frame;
    const CSkeleton& skeleton = *inst->getSkeletonPtr();
    // All names are looked up before the first bone is set up, so an unknown name fails before
    // this call makes any physics object.
    for (int i = 0; i < boneCount; ++i) {
        const int index = skeleton.findBoneByName(bones[i]->boneName);
        if (index < 0) {
            err.printf("Bone '%s' not found in skeleton.", bones[i]->boneName);
            return false;
        }
        bones[i]->boneIndex = index;
    }
    for (int i = 0; i < boneCount; ++i) {
        bones[i]->setup(inst, bones[i]->boneIndex, world, space);
    }
    // Has to wait until every bone knows its own index and its parent's.
    findParentSim(inst);
    active = 0;
    posed = 0;
    attachMode = 0;
    // This is -1 when the skeleton has no bone of that name, which does not make the setup fail.
    spineBone = skeleton.findBoneByName("Bip01 Spine");
    for (int i = 0; i < boneCount; ++i) {
        CSoftBodyBone& bone = *bones[i];
        // On a repeated setup the joints may still hold bodies from the last run; they are let go
        // until the next start attaches them.
        JointAttach(bone.joint, nullptr, nullptr);
        JointAttach(bone.motor, nullptr, nullptr);
        BodyDisable(bone.body);
        GeomDisable(bone.geom);
        if (bone.partJoint != nullptr) {
            JointDestroy(bone.partJoint);
            bone.partJoint = nullptr;
        }
    }
    if (attachBallJoint == nullptr) {
        attachBallJoint = JointCreateBall(world, nullptr);
    }
    if (attachHingeJoint == nullptr) {
        attachHingeJoint = JointCreateHinge(world, nullptr);
    }
    JointAttach(attachBallJoint, nullptr, nullptr);
    JointAttach(attachHingeJoint, nullptr, nullptr);
    tweenElapsed = 0.0f;
    wakeTimer = 0.0f;
    restartTimeFactor();
    inst->setAnimation(animation, animTime, 0, 0);
    inst->poseToAnimation();
    return true;
}

// Finds for each bone the simulated bone it hangs from. The skeleton's direct parent is taken when
// it is simulated too; otherwise an ancestor farther up is looked for, because bones between the
// two may have been left out.
void CSoftBodySim::findParentSim(const CDeformableModelInstance* inst)
{
    const CSkeleton& skeleton = *inst->getSkeletonPtr();
    for (int i = 0; i < boneCount; ++i) {
        CSoftBodyBone& bone = *bones[i];
        bone.parentSim = nullptr;
        for (int j = 0; j < boneCount; ++j) {
            if (j != i && bones[j]->boneIndex == bone.parentBoneIndex) {
                bone.parentSim = bones[j];
                break;
            }
        }
        // The first bone may end without a parent: it is the root of the chain, and startSBS ties
        // it to the world instead.
        if (bone.parentSim != nullptr || i == 0) {
            continue;
        }
        // The first bone is the fallback. There is no break below, so the last listed ancestor
        // wins, which is the nearest when parents are listed before their children. With pelvis,
        // spine and head simulated but not the neck, the head starts with the pelvis and ends with
        // the spine.
        bone.parentSim = bones[0];
        for (int j = 1; j < boneCount; ++j) {
            if (j != i && skeleton.boneBranchLevel(bone.boneIndex, bones[j]->boneIndex) >= 1) {
                bone.parentSim = bones[j];
            }
        }
    }
}

// Places all bodies in the instance's present pose, then joins each to its parent, then joins the
// extra pairs. The order matters: a joint takes the relative position of its two bodies at this
// moment as its rest state, so both must already be in place. Stops are therefore measured from
// the pose in which this is called.
void CSoftBodySim::attachJoints(CDeformableModelInstance* inst, const CVector& P, const CMatrix& O)
{
    for (int i = 0; i < boneCount; ++i) {
        bones[i]->pose(inst);
        bones[i]->bodyToWorld(P, O);
    }
    for (int i = 0; i < boneCount; ++i) {
        CSoftBodyBone& bone = *bones[i];
        placeBody(bone.body, bone.worldPos, bone.worldRot);
        Mass mass;
        // The mass is spread as in a box of the bone's size, whatever the collision shape. setup
        // has already replaced a zero depth.
        MassSetBoxTotal(&mass, CPhysics::convertLbsToMass(bone.massLbs), bone.size.x, bone.size.y, bone.size.z);
        BodySetMass(bone.body, &mass);
        // CSoftBodySim::pose detaches the shapes from their bodies, so they are tied together
        // again here.
        GeomSetBody(bone.geom, bone.body);
        BodyEnable(bone.body);
        GeomEnable(bone.geom);
        stillBody(bone.body);
        GeomSetCategoryBits(bone.geom, kCategoryBits);
        // The soft body's own mask is used, so a choice made with setSelfCollide before the start
        // holds.
        GeomSetCollideBits(bone.geom, collideBits);
        GeomSetMaterial(bone.geom, eGeomMaterialSoftBody);
    }
    for (int i = 0; i < boneCount; ++i) {
        CSoftBodyBone& bone = *bones[i];
        if (bone.parentSim == nullptr) {
            continue;
        }
        // The joint sits at the bone's origin, which is generally not the centre of its body.
        const CVector a = O.transform(inst->getBoneOrgInBodySpace(bone.boneIndex)) + P;
        JointAttach(bone.joint, bone.body, bone.parentSim->body);
        const CVector x = bone.worldRot.getColumn(0);
        const CVector y = bone.worldRot.getColumn(1);
        const CVector z = bone.worldRot.getColumn(2);
        switch (bone.jointKind) {
        case kJointHinge: {
            JointSetHingeAnchor(bone.joint, a.x, a.y, a.z);
            // Hinge axis 0 turns about the bone's x axis within limitA, axis 1 about its y axis
            // within limitB. Another value is a fatal stop before limit is read.
            const float* limit = nullptr;
            if (bone.hingeAxis == 0) {
                JointSetHingeAxis(bone.joint, x.x, x.y, x.z);
                limit = bone.limitA;
            } else if (bone.hingeAxis == 1) {
                JointSetHingeAxis(bone.joint, y.x, y.y, y.z);
                limit = bone.limitB;
            } else {
                GTFO("Unknown hinge axis : %d", bone.hingeAxis);
            }
            JointSetHingeParam(bone.joint, kParamLoStop, limit[0]);
            JointSetHingeParam(bone.joint, kParamHiStop, limit[1]);
            // A motor that aims at zero speed with very little force acts as slight friction in
            // the hinge.
            JointSetHingeParam(bone.joint, kParamFMax, 0.001f);
            JointSetHingeParam(bone.joint, kParamVel, 0.0f);
            JointSetHingeParam(bone.joint, kParamStopERP, 0.1f);
            JointSetHingeParam(bone.joint, kParamStopCFM, 0.0f);
            break;
        }
        case kJointBall:
            JointSetBallAnchor(bone.joint, a.x, a.y, a.z);
            break;
        case kJointUniversal:
            JointSetUniversalAnchor(bone.joint, a.x, a.y, a.z);
            // Both stops of both axes are 0, so the joint is held at the angles it is attached
            // with and gives only by the softness set below. The limits from the file are not used
            // for this kind.
            JointSetUniversalAxis1(bone.joint, y.x, y.y, y.z);
            JointSetUniversalAxis2(bone.joint, x.x, x.y, x.z);
            for (int axis = 0; axis < 2; ++axis) {
                const int k = kAxisParams[axis];
                JointSetUniversalParam(bone.joint, k + kParamLoStop, 0.0f);
                JointSetUniversalParam(bone.joint, k + kParamHiStop, 0.0f);
                JointSetUniversalParam(bone.joint, k + kParamFMax, 0.0f);
                JointSetUniversalParam(bone.joint, k + kParamVel, 0.0f);
                JointSetUniversalParam(bone.joint, k + kParamStopERP, 0.125f);
                JointSetUniversalParam(bone.joint, k + kParamStopCFM, 0.1f);
            }
            break;
        case kJointFixed:
            JointSetFixed(bone.joint, s_fixedJointERP, s_fixedJointCMF);
            break;
        default:
            // A slider lets the bone travel a quarter of a unit either way along its own z axis.
            JointSetSliderAxis(bone.joint, z.x, z.y, z.z);
            JointSetSliderParam(bone.joint, kParamLoStop, -0.25f);
            JointSetSliderParam(bone.joint, kParamHiStop, 0.25f);
            JointSetSliderParam(bone.joint, kParamStopERP, 0.1f);
            JointSetSliderParam(bone.joint, kParamStopCFM, 0.01f);
            BodySetFidelity(bone.body, eSimFidelitySoftBody);
            break;
        }
        // A ball joint leaves all three turns free, so its limits have to come from the motor. The
        // other kinds are complete here.
        if (bone.jointKind != kJointBall) {
            continue;
        }
        JointSetAMotorMode(bone.motor, kAMotorEuler);
        JointAttach(bone.motor, bone.body, bone.parentSim->body);
        JointSetAMotorNumAxes(bone.motor, 3);
        // In Euler mode axis 0 is tied to the first body, the bone, and axis 2 to the second, its
        // parent. The kernel derives axis 1 from these two, so it is not set.
        JointSetAMotorAxis(bone.motor, 0, 1, y.x, y.y, y.z);
        JointSetAMotorAxis(bone.motor, 2, 2, z.x, z.y, z.z);
        // limitA, limitB and limitC belong to motor axes 0, 1 and 2. A stiff bone gets 0 for both
        // stops on each axis, which holds it at the angles it is attached with.
        const float* const limits[3] = {bone.limitA, bone.limitB, bone.limitC};
        for (int axis = 0; axis < 3; ++axis) {
            const int k = kAxisParams[axis];
            JointSetAMotorParam(bone.motor, k + kParamLoStop, bone.stiff ? 0.0f : limits[axis][0]);
            JointSetAMotorParam(bone.motor, k + kParamHiStop, bone.stiff ? 0.0f : limits[axis][1]);
            JointSetAMotorParam(bone.motor, k + kParamFMax, 0.0f);
            JointSetAMotorParam(bone.motor, k + kParamVel, 0.0f);
            JointSetAMotorParam(bone.motor, k + kParamStopERP, 0.1f);
            JointSetAMotorParam(bone.motor, k + kParamStopCFM, 0.1f);
            JointSetAMotorParam(bone.motor, k + kParamBounce, 0.0f);
        }
    }
    // The names are matched anew at every attach, ignoring case, and the first bone that fits is
    // taken.
    for (int i = 0; i < pairCount; ++i) {
        SSoftBodyJointPair& pair = *pairs[i];
        pair.boneA = -1;
        pair.boneB = -1;
        for (int j = 0; j < boneCount; ++j) {
            if (pair.boneA < 0 && __kvo_stricmp(bones[j]->boneName, pair.boneNameA) == 0) {
                pair.boneA = j;
            }
            if (pair.boneB < 0 && __kvo_stricmp(bones[j]->boneName, pair.boneNameB) == 0) {
                pair.boneB = j;
            }
        }
        // A pair with an unmatched name is passed over without an error.
        if (pair.boneA < 0 || pair.boneB < 0) {
            continue;
        }
        // The joint is made once and reused by later starts.
        if (pair.joint == nullptr) {
            pair.joint = JointCreateFixed(world, nullptr);
        }
        JointAttach(pair.joint, bones[pair.boneA]->body, bones[pair.boneB]->body);
        JointSetFixed(pair.joint, s_fixedJointERP, s_fixedJointCMF);
    }
}

// Sets the soft body going. The bodies are placed unless they are still in place from before, the
// first bone is tied to the world, everything is switched on, the impulse is shared out, and last
// the kinematic bones are taken out of the simulation. The impulse and the hit point are given in
// the owner's frame.
void CSoftBodySim::startSBS(CActor* owner, CDeformableModelInstance* inst, const CVector* ownerPos,
                            const CMatrix* ownerRot, CVector* impulse, CVector* hitPoint, int useCurrentPose)
{
    lastPos = *ownerPos;
    lastRot = *ownerRot;
    const CVector& P = *ownerPos;
    const CMatrix& O = *ownerRot;
    // Without bones only the owner's placement is recorded, and the soft body does not become
    // active.
    if (boneCount < 1) {
        return;
    }
    tweening = 0;
    tweenAnim = 0;
    tweenAnimTime = 0.0f;
    tweenElapsed = 0.0f;
    tweenDuration = 0.0f;
    restartTimeFactor();
    wakeTimer = kWakeSeconds;
    active = 1;
    CSoftBodyBone& first = *bones[0];
    if (posed) {
        const float dx = P.x - first.worldPos.x;
        const float dz = P.z - first.worldPos.z;
        // Height is left out: an owner 3 units to the side has the bodies placed anew, one 3 units
        // straight above does not.
        if (sqrtf(dx * dx + dz * dz) > kRepostDistance) {
            posed = 0;
        }
    }
    if (!posed) {
        posed = 1;
        std::vector<SPoseBone> kept(static_cast<size_t>(inst->getBoneCount()));
        inst->getPose(kept.data());
        // The joints are normally built in the home pose, so that their stops are measured from
        // there. With useCurrentPose the present pose becomes the rest state instead.
        if (!useCurrentPose) {
            inst->poseToHome(nullptr);
        }
        attachJoints(inst, P, O);
        for (int i = 0; i < boneCount; ++i) {
            stillBody(bones[i]->body);
        }
        // The joints now hold their rest state, so the bodies can move to the pose the model
        // really had. Doing this before attachJoints would make that pose the zero of every limit.
        inst->setPose(kept.data(), nullptr);
        for (int i = 0; i < boneCount; ++i) {
            CSoftBodyBone& bone = *bones[i];
            bone.pose(inst);
            bone.bodyToWorld(P, O);
            placeBody(bone.body, bone.worldPos, bone.worldRot);
        }
    }
    if (first.boneIndex != 0 && first.parentBoneIndex >= 0) {
        // The chain hangs where its first bone meets the animated rest of the
        // skeleton. The body's own side of the joint is set here too: no
        // parent ever set it.
        const CVector a = O.transform(inst->getBoneOrgInBodySpace(first.boneIndex)) + P;
        // With no second body the joint holds the first bone to the world; process moves its
        // anchor along with the animation.
        JointAttach(first.joint, first.body, nullptr);
        switch (first.jointKind) {
        case kJointBall:
            JointSetBallAnchor(first.joint, a.x, a.y, a.z);
            break;
        case kJointUniversal:
            JointSetUniversalAnchor(first.joint, a.x, a.y, a.z);
            break;
        case kJointHinge:
            JointSetHingeAnchor(first.joint, a.x, a.y, a.z);
            break;
        case kJointFixed:
            JointSetFixed(first.joint, s_fixedJointERP, s_fixedJointCMF);
            break;
        default:
            GTFO("CSoftBodySim::startSBS - Unknown joint type for bone %s", first.boneName);
        }
    }
    for (int i = 0; i < boneCount; ++i) {
        CSoftBodyBone& bone = *bones[i];
        BodyEnable(bone.body);
        GeomEnable(bone.geom);
        GeomSetActor(bone.geom, owner);
        BodySetGravityScale(bone.body, 1.0f);
    }
    // The impulse becomes a force for the coming step. A smaller time factor needs a larger force:
    // 0.5 doubles it.
    const float s = gPhysics->getImpulseScalar() / timeFactor.getTimeFactor();
    if (impulse != nullptr) {
        const CVector v = O.transform(*impulse) * s;
        for (int i = 0; i < boneCount; ++i) {
            // The speed limits are set only when there is an impulse, and stay on the bodies
            // afterwards.
            BodySetAngularVelLimit(bones[i]->body, 31.415928f);
            BodySetLinearVelLimit(bones[i]->body, 200.0f);
        }
        if (hitPoint == nullptr) {
            for (int i = 0; i < boneCount; ++i) {
                // A force in proportion to the mass gives every bone the same acceleration, so the
                // whole body moves as one.
                const CVector f = v * BodyGetMassValue(bones[i]->body);
                BodyAddForce(bones[i]->body, f.x, f.y, f.z);
            }
        } else {
            const CVector h = O.transform(*hitPoint) + P;
            // The bone whose body centre is nearest takes the hit, which need not be the one whose
            // shape was struck.
            int nearest = 0;
            float best = (bones[0]->worldPos - h).length();
            for (int i = 1; i < boneCount; ++i) {
                const float d = (bones[i]->worldPos - h).length();
                if (d < best) {
                    best = d;
                    nearest = i;
                }
            }
            dxBody* const hit = bones[nearest]->body;
            int joined = 0;
            for (int i = 0; i < boneCount; ++i) {
                if (i != nearest && AreConnectedExcluding(hit, bones[i]->body, kContactJointType)) {
                    ++joined;
                }
            }
            // The bones linked to the hit one are pushed harder, to make up for those that get
            // nothing. With 12 bones and 2 linked, the share is 12 / 3 = 4. The hit bone gets its
            // force unscaled, but at the hit point, so that it also turns.
            const float share = static_cast<float>(boneCount) / static_cast<float>(joined + 1);
            for (int i = 0; i < boneCount; ++i) {
                if (i != nearest && AreConnectedExcluding(hit, bones[i]->body, kContactJointType)) {
                    const CVector f = v * (BodyGetMassValue(bones[i]->body) * share);
                    BodyAddForce(bones[i]->body, f.x, f.y, f.z);
                }
            }
            const CVector f = v * BodyGetMassValue(hit);
            BodyAddForceAtPos(hit, f.x, f.y, f.z, h.x, h.y, h.z);
        }
    }
    for (int i = 0; i < boneCount; ++i) {
        CSoftBodyBone& bone = *bones[i];
        // A kinematic bone without a simulated parent has nothing to pin.
        if (!bone.kinematic || bone.parentSim == nullptr) {
            continue;
        }
        // The animated bone pins its simulated parent where it stands. Both
        // sides are set: the parent's side was measured against this bone's
        // own body, which the joint no longer holds.
        JointAttach(bone.joint, bone.parentSim->body, nullptr);
        switch (bone.jointKind) {
        case kJointBall:
            JointSetBallAnchor(bone.joint, bone.worldPos.x, bone.worldPos.y, bone.worldPos.z);
            break;
        case kJointUniversal:
            JointSetUniversalAnchor(bone.joint, bone.worldPos.x, bone.worldPos.y, bone.worldPos.z);
            break;
        default:
            GTFO("CSoftBodySim::startSBS - Don't know what to do");
        }
        // The motor would go on limiting the parent's turn against a body that no longer takes
        // part.
        JointAttach(bone.motor, nullptr, nullptr);
        BodyDisable(bone.body);
        GeomDisable(bone.geom);
    }
}

// Ends the simulation and any tween. With collideWithHero the shapes stay switched on, so they can
// still be met. Clearing posed makes the next start place the bodies anew.
void CSoftBodySim::stopSBS()
{
    active = 0;
    tweening = 0;
    for (int i = 0; i < boneCount; ++i) {
        BodyDisable(bones[i]->body);
        if (!collideWithHero) {
            GeomDisable(bones[i]->geom);
        }
    }
    wakeTimer = 0.0f;
    posed = 0;
}

// Switches everything off but, unlike stopSBS, leaves active and posed as they are and takes the
// shapes out even with collideWithHero.
void CSoftBodySim::freeze()
{
    wakeTimer = 0.0f;
    for (int i = 0; i < boneCount; ++i) {
        BodyDisable(bones[i]->body);
        GeomDisable(bones[i]->geom);
    }
}

// Runs one step for the whole soft body: the anchors follow the animation, the wake time is
// counted, each bone is carried over to the model, and a running tween blends toward its
// animation. With recapture the joints are first steered to the animated pose.
void CSoftBodySim::process(float dt, CDeformableModelInstance* inst, CVector* /*move*/, const CVector* ownerPos,
                           const CMatrix* ownerRot, int recapture, int keepPose)
{
    // Without the owner's placement the last one known stands.
    const CVector P = ownerPos != nullptr ? *ownerPos : lastPos;
    const CMatrix O = ownerRot != nullptr ? *ownerRot : lastRot;
    CSoftBodyBone* const first = boneCount > 0 ? bones[0] : nullptr;
    // Recapture reads the wanted joint angles from the bodies themselves. They are put into the
    // animated pose for a moment, the joints are set to what they measure there, and the bodies
    // then return to their simulated places. They must be saved first, as placing them overwrites
    // the only copy.
    if (recapture) {
        saveCarriedBodies(P, O);
        inst->poseToAnimation();
        for (int i = 0; i < boneCount; ++i) {
            CSoftBodyBone& bone = *bones[i];
            bone.pose(inst);
            bone.bodyToWorld(P, O);
            placeBody(bone.body, bone.worldPos, bone.worldRot);
        }
        for (int i = 0; i < boneCount; ++i) {
            CSoftBodyBone& bone = *bones[i];
            if (bone.jointKind == kJointBall && jointAttached(bone.motor)) {
                JointComputeAMotorAngles(bone.motor);
                for (int axis = 0; axis < 3; ++axis) {
                    const int k = kAxisParams[axis];
                    const float angle = JointGetAMotorAngle(bone.motor, axis);
                    // Equal stops leave the joint one wanted angle: a measured 0.3 sets both to
                    // 0.3, and the stops then pull the bone there.
                    JointSetAMotorParam(bone.motor, k + kParamLoStop, angle);
                    JointSetAMotorParam(bone.motor, k + kParamHiStop, angle);
                    JointSetAMotorParam(bone.motor, k + kParamStopERP, 0.1f);
                    JointSetAMotorParam(bone.motor, k + kParamStopCFM, 0.1f);
                }
            } else if (bone.jointKind == kJointFixed) {
                // A fixed joint is attached and set again while the bodies stand in the animated
                // pose, so that it holds the offset they have there. Without a simulated parent it
                // holds to the world.
                JointAttach(bone.joint, bone.body, bone.parentSim != nullptr ? bone.parentSim->body : nullptr);
                JointSetFixed(bone.joint, s_fixedJointERP, s_fixedJointCMF);
            }
        }
        if (first != nullptr && first->boneIndex != 0) {
            anchorFirstBone(inst, P, O);
        }
        // Only the places are restored. The speeds were not changed by placeBody, and
        // saveCarriedBodies has already turned them with the owner.
        for (int i = 0; i < boneCount; ++i) {
            placeBody(bones[i]->body, bones[i]->savedBodyPos, bones[i]->savedBodyRot);
        }
    } else if (first != nullptr && first->boneIndex != 0) {
        // With keepPose the pose that the caller has set on the instance is used as it stands.
        if (!keepPose) {
            inst->poseToAnimation();
        }
        for (int i = 0; i < boneCount; ++i) {
            // The bone's own process reads the animated place of a kinematic bone from these
            // fields, so they have to be renewed at each step.
            if (bones[i]->kinematic) {
                bones[i]->pose(inst);
                bones[i]->bodyToWorld(P, O);
            }
        }
        anchorFirstBone(inst, P, O);
    }
    // Mode 1 moves the hinge and mode 2 the ball to the anchor; mode 0 moves neither.
    if (attachMode == 1) {
        JointSetHingeAnchorX(attachHingeJoint, attachAnchor.x, attachAnchor.y, attachAnchor.z);
    } else if (attachMode == 2) {
        JointSetBallAnchorX(attachBallJoint, attachAnchor.x, attachAnchor.y, attachAnchor.z);
    }
    // When the time runs out the bodies are switched off even if they still move, and each later
    // step switches them off again until pump or a start renews the time. With collideWithHero the
    // time does not run.
    if (!collideWithHero && active) {
        wakeTimer -= dt;
        if (wakeTimer <= 0.0f) {
            wakeTimer = 0.0f;
            for (int i = 0; i < boneCount; ++i) {
                BodyDisable(bones[i]->body);
            }
        }
    }
    // Returns before the bones are carried over, so the model keeps the pose it has and the last
    // placement is not updated.
    if (ownerPos != nullptr && ownerPos->y < kFreezeHeight) {
        freeze();
        return;
    }
    if (!recapture && first != nullptr && first->boneIndex == 0) {
        // Bones the soft body does not move stay at home.
        inst->poseToHome(nullptr);
    }
    for (int i = 0; i < boneCount; ++i) {
        BodySetTimeFactor(bones[i]->body, timeFactor.getTimeFactor());
        bones[i]->process(dt, inst, P, O);
    }
    if (tweening) {
        // During a tween the bodies stand still, so the pose taken from them below stays a fixed
        // starting point.
        for (int i = 0; i < boneCount; ++i) {
            BodyDisable(bones[i]->body);
            GeomDisable(bones[i]->geom);
        }
        tweenElapsed += dt;
        // Tested before the division below, so a tween of zero duration ends at its first step and
        // never divides by zero.
        if (tweenElapsed >= tweenDuration) {
            stopSBS();
            inst->setAnimation(tweenAnim, tweenAnimTime, 0, 0);
            inst->poseToAnimation();
            return;
        }
        // The pose from the bodies is set aside, the animation is posed, and the two are blended.
        // The weight of the kept pose falls from 1 to 0: after 0.25 s of a 1 s tween it is 0.75.
        std::vector<SPoseBone> kept(static_cast<size_t>(inst->getBoneCount()));
        inst->getPose(kept.data());
        inst->setAnimation(tweenAnim, tweenAnimTime, 0, 0);
        inst->poseToAnimation();
        inst->tweenToPose(kept.data(), 1.0f - tweenElapsed / tweenDuration, nullptr);
    }
    // Stored at the end, because saveCarriedBodies needs the placement of the previous step to
    // find out how far the owner has moved.
    if (ownerPos != nullptr) {
        lastPos = *ownerPos;
    }
    if (ownerRot != nullptr) {
        lastRot = *ownerRot;
    }
}

void CSoftBodySim::saveCarriedBodies(const CVector& ownerPos, const CMatrix& ownerRot)
{
    // Steered toward the animation, the bodies live in the owner's frame: a move or turn of the owner
    // since the last step takes them along, or they would stay behind and be drawn where they were.
    const CMatrix turn = mul(ownerRot, transposed(lastRot));
    const auto turned = [&turn](const float* v) { return turn.transform(CVector(v[0], v[1], v[2])); };
    for (int i = 0; i < boneCount; ++i) {
        CSoftBodyBone& bone = *bones[i];
        const float* const p = BodyGetPosition(bone.body);
        // The body's offset from the old owner place is turned and added to the new one. If an
        // unturned owner goes from (0, 0, 0) to (1, 0, 0), a body at (5, 0, 0) is saved at (6, 0,
        // 0).
        bone.savedBodyPos = turn.transform(CVector(p[0], p[1], p[2]) - lastPos) + ownerPos;
        bone.savedBodyRot = mul(turn, fromKernel(BodyGetRotation(bone.body)));
        // Speeds are directions without a place, so they are only turned. They go straight back to
        // the body, while its place waits in the saved fields until the joints have been measured.
        const CVector linear = turned(BodyGetLinearVel(bone.body));
        const CVector angular = turned(BodyGetAngularVel(bone.body));
        BodySetLinearVel(bone.body, linear.x, linear.y, linear.z);
        BodySetAngularVel(bone.body, angular.x, angular.y, angular.z);
    }
}

// Keeps the chain hanging from the animated skeleton by moving the world side of the first bone's
// joint to where the bone's origin is now. Callers make sure that there is a first bone; the
// instance must already be in the wanted pose.
void CSoftBodySim::anchorFirstBone(CDeformableModelInstance* inst, const CVector& ownerPos, const CMatrix& ownerRot)
{
    CSoftBodyBone* const first = bones[0];
    const CVector a = ownerRot.transform(inst->getBoneOrgInBodySpace(first->boneIndex)) + ownerPos;
    switch (first->jointKind) {
    case kJointBall:
        JointSetBallAnchorX(first->joint, a.x, a.y, a.z);
        break;
    case kJointUniversal:
        JointSetUniversalAnchorX(first->joint, a.x, a.y, a.z);
        break;
    case kJointHinge:
        JointSetHingeAnchorX(first->joint, a.x, a.y, a.z);
        break;
    case kJointFixed:
        JointSetFixed(first->joint, s_fixedJointERP, s_fixedJointCMF);
        break;
    // A slider cannot serve as the first joint here; startSBS stops on it as well.
    default:
        GTFO("CSoftBodySim::process - Unknown joint type for %s", first->boneName);
    }
}

// The short form of process: it poses no animation, does not renew kinematic bones or the first
// bone's anchor, and runs neither wake time nor tween. Kinematic bones therefore use the place
// they were last given.
void CSoftBodySim::processBonesim(float dt, CDeformableModelInstance* inst, CVector* /*move*/,
                                  const CVector* ownerPos, const CMatrix* ownerRot)
{
    const CVector P = ownerPos != nullptr ? *ownerPos : lastPos;
    const CMatrix O = ownerRot != nullptr ? *ownerRot : lastRot;
    if (attachMode == 1) {
        JointSetHingeAnchorX(attachHingeJoint, attachAnchor.x, attachAnchor.y, attachAnchor.z);
    } else if (attachMode == 2) {
        JointSetBallAnchorX(attachBallJoint, attachAnchor.x, attachAnchor.y, attachAnchor.z);
    }
    if (ownerPos != nullptr && ownerPos->y < kFreezeHeight) {
        freeze();
        return;
    }
    for (int i = 0; i < boneCount; ++i) {
        BodySetTimeFactor(bones[i]->body, timeFactor.getTimeFactor());
        bones[i]->process(dt, inst, P, O);
    }
    if (ownerPos != nullptr) {
        lastPos = *ownerPos;
    }
    if (ownerRot != nullptr) {
        lastRot = *ownerRot;
    }
}

// While the simulation is off, lets the collision shapes follow the animated model. The shapes are
// detached from their bodies so that they can be placed alone; attachJoints ties them together
// again. An active soft body is left alone, as its bodies move the shapes.
void CSoftBodySim::pose(CDeformableModelInstance* inst, const CVector* ownerPos, const CMatrix* ownerRot)
{
    if (active) {
        return;
    }
    const CVector P = ownerPos != nullptr ? *ownerPos : lastPos;
    const CMatrix O = ownerRot != nullptr ? *ownerRot : lastRot;
    for (int i = 0; i < boneCount; ++i) {
        CSoftBodyBone& bone = *bones[i];
        bone.pose(inst);
        bone.bodyToWorld(P, O);
        float R[12];
        toKernel(bone.worldRot, R);
        GeomSetBody(bone.geom, nullptr);
        GeomSetPosition(bone.geom, bone.worldPos.x, bone.worldPos.y, bone.worldPos.z);
        GeomSetRotation(bone.geom, R);
    }
}

// Only records the target; process does the blending and calls stopSBS at the end. Returns the
// heading of the first body, or 0 without bones.
float CSoftBodySim::tweenToAnimation(int anim, float animTime, float duration)
{
    tweenAnim = anim;
    tweening = 1;
    tweenAnimTime = animTime;
    tweenElapsed = 0.0f;
    tweenDuration = duration;
    posed = 0;
    return boneCount > 0 ? bones[0]->worldRot.extractPBH().heading : 0.0f;
}

// The wake time starts at 10, so a soft body is never at rest in the first second after a start or
// a pump. An expired time always counts as rest. In between, every body must have been switched
// off.
bool CSoftBodySim::isSBSAtRest() const
{
    if (wakeTimer > 9.0f) {
        return false;
    }
    if (wakeTimer <= 0.0f) {
        return true;
    }
    for (int i = 0; i < boneCount; ++i) {
        if (BodyIsEnabled(bones[i]->body)) {
            return false;
        }
    }
    return true;
}

bool CSoftBodySim::isSBSNearRest() const
{
    if (wakeTimer > 9.0f) {
        return false;
    }
    if (wakeTimer <= 0.0f) {
        return true;
    }
    for (int i = 0; i < boneCount; ++i) {
        // Looser than isSBSAtRest: a body that is still on does not count against it if the kernel
        // already considers switching it off.
        if (BodyIsEnabled(bones[i]->body) && !BodyIsAutoDisableCandidate(bones[i]->body)) {
            return false;
        }
    }
    return true;
}

// Not a plain getter: it also takes the returned offset out of every bone's place. With the first
// body at height 1.0 and size.x 0.5, the offset's height is 1.0 - 0.25 = 0.75 and the body ends at
// (0, 0.25, 0). A second call right after returns zero.
CVector CSoftBodySim::getDelta()
{
    if (tweening || boneCount < 1) {
        return CVector(0, 0, 0);
    }
    CVector d = bones[0]->bodyPos;
    d.y -= bones[0]->size.x * 0.5f;
    for (int i = 0; i < boneCount; ++i) {
        bones[i]->bodyPos = bones[i]->bodyPos - d;
    }
    return d;
}

// Gives the soft body the full wake time again and holds off the kernel's own switching off.
void CSoftBodySim::pump()
{
    for (int i = 0; i < boneCount; ++i) {
        BodySetAutoDisableTimerToMax(bones[i]->body);
    }
    wakeTimer = kWakeSeconds;
}

void CSoftBodySim::cancelMomentum()
{
    for (int i = 0; i < boneCount; ++i) {
        stillBody(bones[i]->body);
    }
}

// startSBS sets the scale back to 1, so gravity has to be turned off after the start.
void CSoftBodySim::setGravityEnable(int on)
{
    for (int i = 0; i < boneCount; ++i) {
        BodySetGravityScale(bones[i]->body, on ? 1.0f : 0.0f);
    }
}

// Changes one bit of the mask: with the default 0x10D7, turning it off gives 0x10D5. The bit
// stands for soft-body shapes in general, not only for this one's. The mask is kept for the next
// start, and shapes that exist take it at once; before setup there are none.
void CSoftBodySim::setSelfCollide(bool on)
{
    selfCollide = on;
    if (on) {
        collideBits |= kCategoryBits;
    } else {
        collideBits &= ~kCategoryBits;
    }
    for (int i = 0; i < boneCount; ++i) {
        if (bones[i]->geom != nullptr) {
            GeomSetCollideBits(bones[i]->geom, collideBits);
        }
    }
}

void CSoftBodySim::setActor(CActor* actor)
{
    for (int i = 0; i < boneCount; ++i) {
        GeomSetActor(bones[i]->geom, actor);
        BodySetActor(bones[i]->body, actor);
    }
}

void CSoftBodySim::setNotifyContactCallback(void (*callback)(void*, const dxJointContactGroup*), void* context)
{
    for (int i = 0; i < boneCount; ++i) {
        BodySetNotifyContext(bones[i]->body, context);
        GeomSetNotifyContext(bones[i]->geom, context);
        GeomSetNotifyContactCallback(bones[i]->geom, callback);
    }
}

// Without all, only bodies that are switched on count, so a soft body that has gone to sleep
// weighs 0.
float CSoftBodySim::getMass(bool all) const
{
    float total = 0.0f;
    for (int i = 0; i < boneCount; ++i) {
        if (all || BodyIsEnabled(bones[i]->body)) {
            total += CPhysics::convertLbsToMass(bones[i]->massLbs);
        }
    }
    return total;
}

// Tests the query against one bone's box. The index counts the simulated bones, while the part
// reported in the result is the skeleton's bone index.
bool CSoftBodySim::collideWithPart(CCollisionInfo& query, int index)
{
    if (index < 0 || index >= boneCount) {
        return false;
    }
    const CSoftBodyBone& bone = *bones[index];
    // Round shapes are tested as the box around them, with size.x for both cross axes: a capsule
    // of size (0.5, 0.8, 2.0) gets half sizes (0.25, 0.25, 1.0). A hit near a corner can therefore
    // lie outside the real shape.
    CVector half = bone.size * 0.5f;
    if (bone.shapeKind == kShapeSphere) {
        half = CVector(half.x, half.x, half.x);
    } else if (bone.shapeKind != kShapeBox) {
        half = CVector(half.x, half.x, half.z);
    }
    CBoundingBox3D box;
    box.min = CVector(-half.x, -half.y, -half.z);
    box.max = half;
    // The local copy of the query lives in scratch memory, and the guard cleans it up on both ways
    // out.
    void* const block = pushScratchMemory(sizeof(CCollisionInfo));
    CCollisionInfo* const local = new (block) CCollisionInfo;
    CScratchLocalCleanupHelper<CCollisionInfo> guard(local, __FILE__, __LINE__);
    // The query is brought into the bone's frame, where the box lies along the axes. The place is
    // the one that the last process, pose or start left in the bone.
    query.instance(bone.worldPos, bone.worldRot, local);
    if (!local->intersectBox(box)) {
        return false;
    }
    query.instanceRestore(bone.worldPos, bone.worldRot, *local);
    restartTimeFactor();
    if (query.getResultCount() > 0) {
        query.getResult(0)->partIndex = bone.boneIndex;
    }
    return true;
}
