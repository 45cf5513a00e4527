/*
 * Swings chosen bones of a model instance by simulating their tips on springs. A cloth is loaded
 * from text, bound to an instance by setup(), and only then stepped. step() places the collide
 * shapes, then moves each SBoneSim in list order: forces first, then corrections for links,
 * length, shapes, angles and ground, and last the instance's bone is turned toward the resulting
 * tip. Tips and velocities are kept in the instance's body space, so gravity is rotated into it by
 * the owner's rotation. A cloth at rest for about a second stops stepping until something wakes
 * it.
 */
#include "anim/bonesim.h"

#include "anim/deformable_model.h"
#include "anim/deformable_model_instance.h"
#include "anim/pose.h"
#include "anim/skeletal_sim_file_cache.h"
#include "anim/skeleton.h"
#include "foundation/core/fatal.h"
#include "foundation/math/math_utils.h"
#include "foundation/streams/bytes_left.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

// Version of the cloth text loaded last. SBoneSim::load() picks the row layout by it and
// CClothSim::setup() decides by it whether bones are found by index or by name, so a cloth must be
// set up before a text of another version is loaded.
int currentVersion = 0;

namespace {

// The ground height the bone steps compare with; every cloth step sets it
// from its own cloth first.
float worldGroundHeight = -999.9f;

// A frame's step is held between these so a hitch cannot blow the springs up
// and a fast frame still moves the tips.
constexpr float kMinStep = 0.016666668f;
constexpr float kMaxStep = 0.033333335f;
// Tips slower than this (feet per second) count as resting.
constexpr float kRestSpeed = 0.1f;
constexpr int kErrorTextSize = 256;

CVector normalised(const CVector& v)
{
    CVector n = v;
    n.normalize();
    return n;
}

// The rotation of a transform in the column form: transform(v) gives v * x
// without the translation.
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

// Tests p against every collide bone in order, each test pushing the point
// the one before left; true when any of them touched it.
bool pushOutOfShapes(int count, const SCollideBone* shapes, CVector& p, float radius)
{
    bool touched = false;
    for (int i = 0; i < count; ++i) {
        touched = shapes[i].collide(p, radius) || touched;
    }
    return touched;
}

// Damping, gravity, the lag behind the owner's motion and the spring toward
// the animated tip; also records the bone's origin for this step.
CVector stepForce(SBoneSim& sim, const CXForm& M, float invDt, const CVector* move, const CMatrix* ownerRot)
{
    // Damping is per step, not per second: at 0.98 a velocity of 1 is about 0.55 after 30 steps.
    sim.vel = sim.vel * sim.damping;
    CVector g(0.0f, -sim.gravity, 0.0f);
    // Gravity points down in the world; the transposed owner rotation brings it into the body
    // space the tips live in.
    if (ownerRot != nullptr) {
        g = ownerRot->transformTransposed(g);
    }
    sim.boneOrigin = M.getTranslation();
    CVector force = g;
    // move divided by dt squared is an acceleration, and inertia is the share of it the tip feels:
    // 0.1 in 1/30 s at inertia 0.01 gives 0.1 * 900 * 0.01 = 0.9 against the motion.
    if (move != nullptr) {
        force = force - *move * (invDt * invDt * sim.inertia);
    }
    // The spring pulls toward where the bone's matrix puts the tip; stiffness 0 leaves the tip
    // hanging freely.
    const CVector target = sim.tipOffset * M;
    return force + (target - sim.pos) * sim.stiffness;
}

// Links only pull: a linked tip farther than its length draws this tip in.
void pullLinks(SBoneSim& sim, float invDt)
{
    for (int i = 0; i < sim.linkCount; ++i) {
        const CVector d = sim.pos - sim.links[i]->pos;
        const float length = d.length();
        // A tip 0.5 from its partner over a link of 0.4 moves 0.1 closer, and the same shift over
        // dt goes into the velocity. Only this end moves; the partner tests the link on its own
        // turn.
        if (length > sim.linkLengths[i]) {
            const CVector n = normalised(d);
            const float excess = length - sim.linkLengths[i];
            sim.pos = sim.pos - n * excess;
            sim.vel = sim.vel - n * (excess * invDt);
        }
    }
}

// Unlike a link, the bone is rigid: excess may be negative, and a tip too close is pushed out to
// tipLength.
void holdLength(SBoneSim& sim, const CVector& origin, float invDt)
{
    const CVector d = sim.pos - origin;
    const float excess = d.length() - sim.tipLength;
    const CVector n = normalised(d);
    sim.pos = sim.pos - n * excess;
    sim.vel = sim.vel - n * (excess * invDt);
}

// Shapes act one after another on the already moved tip, so a later shape has the last word. Half
// of each push goes into the velocity.
void collideTip(SBoneSim& sim, int count, const SCollideBone* shapes, float invDt)
{
    for (int i = 0; i < count; ++i) {
        CVector q = sim.pos;
        if (shapes[i].collide(q, sim.tipRadius)) {
            sim.vel = sim.vel + (q - sim.pos) * (0.5f * invDt);
            sim.pos = q;
        }
    }
}

// The bone's midpoint and the midpoints of its links, for the spring form: a
// pushed midpoint moves the tip twice as far, as the origin stays.
void collideMidpoints(SBoneSim& sim, const CVector& origin, int count, const SCollideBone* shapes, float invDt)
{
    CVector m = (origin + sim.pos) * 0.5f;
    CVector before = m;
    if (pushOutOfShapes(count, shapes, m, sim.midpointRadius)) {
        const CVector delta = m - before;
        sim.pos = sim.pos + delta * 2.0f;
        // The tip moves by 2 * delta while the velocity gains delta / dt, the same half share as
        // in collideTip().
        sim.vel = sim.vel + delta * invDt;
    }
    for (int i = 0; i < sim.linkCount; ++i) {
        m = (sim.pos + sim.links[i]->pos) * 0.5f;
        before = m;
        if (pushOutOfShapes(count, shapes, m, sim.midpointRadius)) {
            const CVector delta = m - before;
            sim.pos = sim.pos + delta * 2.0f;
            sim.vel = sim.vel + delta * invDt;
        }
    }
}

// The Verlet form moves both ends of a pushed link.
void collideLinkMidpoints(SBoneSim& sim, int count, const SCollideBone* shapes, float invDt)
{
    // Moving both ends by delta moves the midpoint by delta. Only this tip's velocity takes the
    // push; the partner's position changes at once, even if it has already been stepped.
    for (int i = 0; i < sim.linkCount; ++i) {
        SBoneSim& other = *sim.links[i];
        CVector m = (sim.pos + other.pos) * 0.5f;
        const CVector before = m;
        if (pushOutOfShapes(count, shapes, m, sim.tipRadius)) {
            const CVector delta = m - before;
            sim.pos = sim.pos + delta;
            other.pos = other.pos + delta;
            sim.vel = sim.vel + delta * invDt;
        }
    }
}

// Pitch and heading of the tip are clamped in the bone's canonical frame as
// the animation has turned it, so zero follows the animated bone.
void limitAngles(SBoneSim& sim, const CDeformableModelInstance* inst, const CXForm& M, const CVector& origin,
                 float invDt)
{
    // frame leads from the bone's canonical axes to body space; the transposed form takes the
    // tip's direction into them for the clamp and the plain form brings it back.
    CMatrix frame;
    matrixConcatonate(&frame, rotationOf(M), inst->getSkeletonPtr()->getBone(sim.boneIndex).canonical);
    CEulerAngles angles = delta2Orient(frame.transformTransposed(sim.pos - origin));
    angles.pitch = fminf(fmaxf(angles.pitch, sim.pitchMin), sim.pitchMax);
    angles.heading = fminf(fmaxf(angles.heading, sim.headingMin), sim.headingMax);
    const CVector direction = frame.transform(orient2Delta(angles));
    // Built from tipLength, so the limit also restores the bone's length after the collisions.
    const CVector limited = origin + direction * sim.tipLength;
    sim.vel = sim.vel + (limited - sim.pos) * (0.5f * invDt);
    sim.pos = limited;
}

// Mode 0 ignores the ground. Mode 2 compares in the world and needs both owner pointers. Other
// modes compare the tip's y as it is, so there the body space must share the world's height.
void groundTip(SBoneSim& sim, const CVector* ownerPos, const CMatrix* ownerRot, int groundMode, float invDt)
{
    if (groundMode == 0) {
        return;
    }
    if (groundMode == 2) {
        const CVector world = ownerRot->transform(sim.pos) + *ownerPos;
        if (world.y - sim.tipRadius < worldGroundHeight) {
            // With the ground at 0, a radius of 0.0625 and the tip at 0.02, h is 0.0425, which
            // puts the tip's lower edge on the ground.
            const float h = sim.tipRadius + (worldGroundHeight - world.y);
            const CVector lift = ownerRot->transformTransposed(CVector(0.0f, h, 0.0f));
            sim.pos = sim.pos + lift;
            sim.vel = (sim.vel + lift * invDt) * sim.groundFriction;
        }
        return;
    }
    if (sim.pos.y - sim.tipRadius < worldGroundHeight) {
        const float h = worldGroundHeight + sim.tipRadius - sim.pos.y;
        sim.pos.y += h;
        sim.vel = (sim.vel + CVector(0.0f, h * invDt, 0.0f)) * sim.groundFriction;
    }
}

// The bone turns to point at its tip; its animated local rotation is replaced.
// A root bone and a bone without length move their origin instead.
void writeBack(const SBoneSim& sim, CDeformableModelInstance* inst)
{
    if (sim.parentBoneIndex < 0) {
        inst->setBoneOrgInBodySpace(sim.boneIndex, sim.pos);
        inst->setBoneOrientInParentBoneSpace(sim.boneIndex, sim.rootOrient);
        return;
    }
    if (sim.tipLength <= 0.0f) {
        inst->setBoneOrgInBodySpace(sim.boneIndex, sim.pos);
        return;
    }
    // Both directions are taken in the parent bone's space: from is the offset as it lies without
    // a local rotation, to runs from the bone's origin to the simulated tip, and the rotation
    // between them becomes the bone's local one.
    const CVector from = normalised(sim.tipOffset);
    const CVector local = sim.pos * inverse(inst->getOneMatrix(sim.parentBoneIndex));
    const CVector to = normalised(local - inst->getBoneOrgInParentBoneSpace(sim.boneIndex));
    inst->setBoneOrientInParentBoneSpace(sim.boneIndex, quatRotVectorIntoVector(from, to));
}

void addLink(SBoneSim& sim, SBoneSim* other, float length)
{
    if (sim.linkCount >= SBoneSim::kMaxLinks) {
        GTFO("Too many bone links");
    }
    sim.links[sim.linkCount] = other;
    sim.linkLengths[sim.linkCount] = length;
    ++sim.linkCount;
}

// A name between double quotes: the bone's buffer keeps size - 1 characters,
// the rest of the name is skipped up to the closing quote so a long name cannot
// run past the buffer.
bool readQuotedName(CInStream& in, char* buffer, int size)
{
    // Cleared first, so a missing name reads as empty; a character that is no quote goes back for
    // the next read.
    buffer[0] = '\0';
    int c = in.getChar();
    if (c != '"') {
        if (c >= 0) {
            in.ungetChar(c);
        }
        return false;
    }
    int length = 0;
    while ((c = in.getChar()) >= 0 && c != '"') {
        if (length < size - 1) {
            buffer[length++] = static_cast<char>(c);
        }
    }
    buffer[length] = '\0';
    return c == '"';
}

// One literal character of a row; as a formatted read, a mismatch leaves it to the next read.
bool readLiteral(CInStream& in, char wanted)
{
    const int c = in.getChar();
    if (c == wanted) {
        return true;
    }
    if (c >= 0) {
        in.ungetChar(c);
    }
    return false;
}

// A count line after its label; a count the row did not give is 0.
int readCount(CInStream& in)
{
    in.skipLine(1);
    int count = 0;
    in.scanf("%d\n", &count);
    return count;
}

// Every entry takes at least a line of the text, so a count beyond the bytes left cannot be real and
// would only size a huge array.
bool countFits(CInStream& in, int count)
{
    // A negative result from bytesLeft() switches off the upper check; with 40 bytes left a count
    // of 41 is refused.
    const int left = bytesLeft(in);
    return count >= 0 && (left < 0 || count <= left);
}

bool refuseCount(String& err, const char* name, const char* what, int count)
{
    if (count < 0) {
        err.printf("%s: %s count %d is negative", name, what, count);
    } else {
        err.printf("%s: %s count %d is more than the text holds", name, what, count);
    }
    return false;
}

}  // namespace

// CClothSim::load() calls this before each row, so a field that an older layout lacks keeps the
// value set here. tipOffset is not touched, and rows before version 4 lack it; the memset in
// CClothSim::load() gives it zero.
void SBoneSim::reset()
{
    vel = CVector(0, 0, 0);
    stiffness = 0.0f;
    damping = 0.98f;
    gravity = 32.0f;
    inertia = 0.01f;
    collide = 0;
    tipRadius = 0.0625f;
    groundFriction = 0.5f;
    limitAngles = 0;
    collideMidpoints = 0;
    midpointRadius = 0.0625f;
    verlet = 0;
    pitchMin = -9999.9f;
    pitchMax = 9999.9f;
    headingMin = -9999.9f;
    headingMax = 9999.9f;
    linkCount = 0;
    parentSim = nullptr;
    rootOrient.identity();
}

// Each range of versions has its own fixed row: up to 7 the row starts with the bone index, from 8
// on the bone is known by the name read before it. Columns read into unused and unusedFloat are
// dropped but must stay in the format, or the ones after them would shift.
void SBoneSim::load(CInStream& in)
{
    int unused = 0;
    float unusedFloat = 0.0f;
    CVector& t = tipOffset;
    const int v = currentVersion;
    if (v < 3) {
        in.scanf("%d,%f,%f\n", &boneIndex, &stiffness, &damping);
        gravity = 32.0f;
    } else if (v == 3) {
        in.scanf("%d,%f,%f,%f\n", &boneIndex, &stiffness, &damping, &gravity);
    } else if (v == 4) {
        in.scanf("%d,%f,%f,%f,%f,%f,%f\n", &boneIndex, &stiffness, &damping, &gravity, &t.x, &t.y, &t.z);
    } else if (v == 5) {
        in.scanf("%d,%f,%f,%f,%f,%f,%f,%f\n", &boneIndex, &stiffness, &damping, &gravity, &inertia, &t.x, &t.y, &t.z);
    } else if (v == 6) {
        in.scanf("%d,%f,%f,%f,%f,%d,%f,%f,%f\n", &boneIndex, &stiffness, &damping, &gravity, &inertia, &collide, &t.x,
                 &t.y, &t.z);
    } else if (v == 7) {
        in.scanf("%d,%f,%f,%f,%f,%d,%f,%f,%f,%d\n", &boneIndex, &stiffness, &damping, &gravity, &inertia, &collide,
                 &t.x, &t.y, &t.z, &unused);
    } else if (v <= 9) {
        in.scanf("%f,%f,%f,%f,%d,%f,%f,%f,%d\n", &stiffness, &damping, &gravity, &inertia, &collide, &t.x, &t.y, &t.z,
                 &unused);
    } else if (v == 10) {
        in.scanf("%f,%f,%f,%f,%d,%f,%f,%f,%d,%f\n", &stiffness, &damping, &gravity, &inertia, &collide, &t.x, &t.y,
                 &t.z, &unused, &tipRadius);
    } else if (v == 11) {
        in.scanf("%f,%f,%f,%f,%d,%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f\n", &stiffness, &damping, &gravity, &inertia,
                 &collide, &t.x, &t.y, &t.z, &unused, &tipRadius, &pitchMin, &pitchMax, &headingMin, &headingMax,
                 &groundFriction, &unusedFloat);
    } else if (v <= 13) {
        in.scanf("%f,%f,%f,%f,%d,%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%d\n", &stiffness, &damping, &gravity, &inertia,
                 &collide, &t.x, &t.y, &t.z, &unused, &tipRadius, &pitchMin, &pitchMax, &headingMin, &headingMax,
                 &groundFriction, &unusedFloat, &limitAngles);
    } else if (v <= 16) {
        in.scanf("%f,%f,%f,%f,%d,%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%d,%d,%f\n", &stiffness, &damping, &gravity, &inertia,
                 &collide, &t.x, &t.y, &t.z, &unused, &tipRadius, &pitchMin, &pitchMax, &headingMin, &headingMax,
                 &groundFriction, &unusedFloat, &limitAngles, &collideMidpoints, &midpointRadius);
    } else {
        in.scanf("%f,%f,%f,%f,%d,%f,%f,%f,%d,%f,%f,%f,%f,%f,%f,%f,%d,%d,%f,%d\n", &stiffness, &damping, &gravity,
                 &inertia, &collide, &t.x, &t.y, &t.z, &unused, &tipRadius, &pitchMin, &pitchMax, &headingMin,
                 &headingMax, &groundFriction, &unusedFloat, &limitAngles, &collideMidpoints, &midpointRadius, &verlet);
    }
}

// The tip starts where the home pose puts it, with no velocity. Links are cleared here and must be
// joined again by setupBoneLinks() afterwards.
void SBoneSim::setup(CDeformableModelInstance* inst, int bone)
{
    if (bone < 0 || bone >= inst->getBoneCount()) {
        GTFO("SBoneSim::setup - invalid bone index");
    }
    boneIndex = bone;
    inst->poseToHome(nullptr);
    tipLength = tipOffset.length();
    const CXForm M = inst->getOneMatrix(bone);
    pos = tipOffset * M;
    prevPos = pos;
    vel.zero();
    boneOrigin = M.getTranslation();
    parentBoneIndex = inst->getBoneParent(bone);
    if (parentBoneIndex < 0) {
        tipOffset.zero();
        pos = boneOrigin;
        // The position step takes its first motion from pos - prevPos.
        prevPos = pos;
    }
    snprintf(boneName, sizeof boneName, "%s", inst->getSkeletonPtr()->getBone(bone).name);
    linkCount = 0;
}

// The velocity is advanced first and then moves the tip. The corrections run from links to ground,
// and where two disagree the later one wins. Collisions may leave the tip off its length; for a
// bone with a parent and a length writeBack() takes only its direction.
void SBoneSim::process(float dt, CDeformableModelInstance* inst, CVector* move, int collideBoneCount,
                       SCollideBone* collideBones, const CVector* ownerPos, const CMatrix* ownerRot, int groundMode)
{
    const CXForm M = inst->getOneMatrix(boneIndex);
    const float invDt = dt > 0.0f ? 1.0f / dt : 0.0f;
    const CVector force = stepForce(*this, M, invDt, move, ownerRot);
    const CVector origin = boneOrigin;
    vel = vel + force * dt;
    pos = pos + vel * dt;
    pullLinks(*this, invDt);
    holdLength(*this, origin, invDt);
    if (collide != 0) {
        // Midpoints go first, as they shift the tip that collideTip() then tests. The fields
        // collideMidpoints and limitAngles hide the helpers of those names, hence the global scope
        // in the calls.
        if (collideMidpoints != 0) {
            ::collideMidpoints(*this, origin, collideBoneCount, collideBones, invDt);
        }
        collideTip(*this, collideBoneCount, collideBones, invDt);
    }
    if (limitAngles != 0) {
        ::limitAngles(*this, inst, M, origin, invDt);
    }
    groundTip(*this, ownerPos, ownerRot, groundMode, invDt);
    writeBack(*this, inst);
}

// Steps the position straight from the force. vel does not move the tip here, but it still takes
// the damping and the corrections, and step() reads it to tell rest.
void SBoneSim::processVerlet(float dt, CDeformableModelInstance* inst, CVector* move, int collideBoneCount,
                             SCollideBone* collideBones, const CVector* ownerPos, const CMatrix* ownerRot,
                             int groundMode)
{
    const CXForm M = inst->getOneMatrix(boneIndex);
    const float invDt = dt > 0.0f ? 1.0f / dt : 0.0f;
    const CVector force = stepForce(*this, M, invDt, move, ownerRot);
    const CVector origin = boneOrigin;
    pos = pos + (pos - prevPos) + force * (32.0f * dt * dt);
    pullLinks(*this, invDt);
    holdLength(*this, origin, invDt);
    if (collide != 0) {
        collideTip(*this, collideBoneCount, collideBones, invDt);
        collideLinkMidpoints(*this, collideBoneCount, collideBones, invDt);
    }
    if (limitAngles != 0) {
        ::limitAngles(*this, inst, M, origin, invDt);
    }
    groundTip(*this, ownerPos, ownerRot, groundMode, invDt);
    writeBack(*this, inst);
    prevPos = pos;
}

// Tests p, as a ball of the given radius, against a tube of elliptic section along local z with
// rounded caps, and moves p to the surface on a hit. Growing the radii by the ball's reduces this
// to a point test. On a miss p stays as it was.
bool SCollideBone::collide(CVector& p, float radius) const
{
    const CVector local = worldToShape.transform(p - shapeOrigin);
    const float rx = radiusX + radius;
    const float ry = radiusY + radius;
    const float rz = capRadius + radius;
    // Dividing by the radii turns the ellipse into a unit circle. With radii of 0.2, a ball of
    // 0.05, local x = 0.1 and y = 0, a is 0.4, which is a hit, and x goes out to 0.25.
    const float a = local.x / rx;
    const float b = local.y / ry;
    CVector pushed;
    if (local.z >= 0.0f && local.z <= length) {
        if (sqrtf(a * a + b * b) >= 1.0f) {
            return false;
        }
        const CVector n = normalised(CVector(a, b, 0.0f));
        pushed = CVector(n.x * rx, n.y * ry, local.z);
    } else if (local.z < 0.0f && local.z > -rz) {
        const float e = local.z / rz;
        if (sqrtf(a * a + b * b + e * e) >= 1.0f) {
            return false;
        }
        const CVector n = normalised(CVector(a, b, e));
        pushed = CVector(n.x * rx, n.y * ry, n.z * rz);
    } else if (local.z > length && local.z < length + rz) {
        // The far cap measures z from length, and adds length back after the push.
        const float e = (local.z - length) / rz;
        if (sqrtf(a * a + b * b + e * e) >= 1.0f) {
            return false;
        }
        const CVector n = normalised(CVector(a, b, e));
        pushed = CVector(n.x * rx, n.y * ry, n.z * rz + length);
    } else {
        return false;
    }
    p = shapeOrigin + worldToShape.transformTransposed(pushed);
    return true;
}

// The pointers must be null before reset(), which deletes them. groundHeight is set here because
// reset() leaves it alone, so a height given later outlives a reload.
CClothSim::CClothSim()
    : collideBoneCount(0), collideBones(nullptr), linkCount(0), links(nullptr), simCount(0), sims(nullptr),
      boneCount(0), prevPose(nullptr), groundHeight(-999.9f), linkScale(1.0f), pumpTimer(1.0f)
{
    reset();
}

CClothSim::~CClothSim()
{
    reset();
}

void CClothSim::reset()
{
    delete[] sims;
    sims = nullptr;
    simCount = 0;
    delete[] collideBones;
    collideBones = nullptr;
    collideBoneCount = 0;
    delete[] links;
    links = nullptr;
    linkCount = 0;
    delete[] prevPose;
    prevPose = nullptr;
    boneCount = 0;
    linkScale = 1.0f;
    pumpTimer = 1.0f;
}

// Sections follow in the order bones, collide shapes, links and link scale, and the version
// decides which exist. Each count is tested before its array is made, and the count field is
// stored after it, so a refused text leaves a state that reset() can free.
bool CClothSim::load(CInStream& in, String& err, const char* name)
{
    reset();
    in.skipLine(1);
    currentVersion = 0;
    in.scanf("%d\n", &currentVersion);
    const int count = readCount(in);
    if (!countFits(in, count)) {
        return refuseCount(err, name, "bone", count);
    }
    in.skipLine(1);
    if (count > 0) {
        sims = new (std::nothrow) SBoneSim[count];
        if (sims == nullptr) {
            GTFO("Out of memory");
        }
        memset(static_cast<void*>(sims), 0, sizeof(SBoneSim) * static_cast<size_t>(count));
    }
    simCount = count;
    // Versions 2 to 7 have a line here that is skipped; setup() takes those bones' names from the
    // skeleton.
    const bool named = currentVersion < 2 || currentVersion >= 8;
    for (int i = 0; i < simCount; ++i) {
        SBoneSim& sim = sims[i];
        sim.reset();
        if (named) {
            in.getLine(sim.boneName, SBoneSim::kNameSize);
        } else {
            in.skipLine(1);
        }
        sim.load(in);
    }
    if (currentVersion >= 6) {
        const int collides = readCount(in);
        if (!countFits(in, collides)) {
            return refuseCount(err, name, "collide bone", collides);
        }
        if (collides > 0) {
            collideBones = new (std::nothrow) SCollideBone[collides]();
            if (collideBones == nullptr) {
                GTFO("SBoneSimList::load - Out of memory");
            }
        }
        collideBoneCount = collides;
        for (int i = 0; i < collideBoneCount; ++i) {
            SCollideBone& shape = collideBones[i];
            readQuotedName(in, shape.name, sizeof shape.name);
            // The file gives the angles as pitch, bank, heading.
            in.scanf(",%f,%f, %f,%f,%f, %f,%f,%f, %f\n", &shape.radiusX, &shape.radiusY, &shape.offset.x,
                     &shape.offset.y, &shape.offset.z, &shape.angles.pitch, &shape.angles.bank, &shape.angles.heading,
                     &shape.lengthOverride);
        }
    }
    if (currentVersion >= 9) {
        const int count = readCount(in);
        if (!countFits(in, count)) {
            return refuseCount(err, name, "link", count);
        }
        if (count > 0) {
            links = new (std::nothrow) SBoneSimLink[count]();
            if (links == nullptr) {
                GTFO("SBoneSimList::load - Out of memory");
            }
        }
        linkCount = count;
        for (int i = 0; i < linkCount; ++i) {
            SBoneSimLink& link = links[i];
            if (currentVersion < 13) {
                in.scanf("%d,%d,%f\n", &link.simA, &link.simB, &link.restLength);
            } else if (readQuotedName(in, link.boneNameA, sizeof link.boneNameA) && readLiteral(in, ',') &&
                       readQuotedName(in, link.boneNameB, sizeof link.boneNameB)) {
                in.scanf(",%f\n", &link.restLength);
            }
        }
    }
    if (currentVersion >= 15) {
        readCount(in);
    }
    if (currentVersion >= 16) {
        in.skipLine(1);
        in.scanf("%f\n", &linkScale);
    }
    return true;
}

bool CClothSim::load(const char* name, String& err)
{
    CInStreamMemory stream;
    if (!CSkeletalSimFileCache::cache(name, stream, err)) {
        return false;
    }
    const bool loaded = load(stream, err, name);
    stream.close();
    return loaded;
}

// Order matters: the sims find their bones first, since setupBoneLinks() matches links by the
// sims' boneIndex, and a missing prevPose is filled last, from the pose that the setup left on the
// instance. Bad names and indices are fatal stops, so the result is true whenever it returns.
bool CClothSim::setup(CDeformableModelInstance* inst, String& /*err*/)
{
    // A buffer sized for another model would be overrun by the sub-stepped copy.
    if (prevPose != nullptr && boneCount != inst->getBoneCount()) {
        delete[] prevPose;
        prevPose = nullptr;
    }
    boneCount = inst->getBoneCount();
    const CSkeleton& skeleton = *inst->getSkeletonPtr();
    for (int i = 0; i < simCount; ++i) {
        SBoneSim& sim = sims[i];
        if (currentVersion < 8) {
            // Old files give the index; check it before naming the bone from it.
            if (sim.boneIndex < 0 || sim.boneIndex >= boneCount) {
                GTFO("SBoneSim::setup - invalid bone index");
            }
            snprintf(sim.boneName, sizeof sim.boneName, "%s", skeleton.getBone(sim.boneIndex).name);
        } else {
            char why[kErrorTextSize];
            sim.boneIndex = skeleton.findBoneByName(sim.boneName, why);
            if (sim.boneIndex < 0) {
                GTFO("%s", why);
            }
        }
        sim.setup(inst, sim.boneIndex);
    }
    for (int i = 0; i < collideBoneCount; ++i) {
        setupCollideBone(i, inst);
    }
    setupBoneLinks(inst);
    if (prevPose == nullptr) {
        prevPose = new (std::nothrow) SPoseBone[boneCount];
        if (prevPose == nullptr) {
            GTFO("CClothSim::setup - Out of memory");
        }
        inst->getPose(prevPose);
    }
    pumpTimer = 1.0f;
    return true;
}

void CClothSim::setupCollideBone(int i, CDeformableModelInstance* inst)
{
    SCollideBone& shape = collideBones[i];
    char why[kErrorTextSize];
    shape.boneIndex = inst->getSkeletonPtr()->findBoneByName(shape.name, why);
    if (shape.boneIndex < 0) {
        GTFO("Can't setup collide bone.  %s", why);
    }
    const int child = inst->getModelPtr()->getChildBone(shape.boneIndex);
    if (child < 0) {
        GTFO("Can't orient bone with no children!");
    }
    // The child's origin in this bone's space gives the shape its axis and its default length.
    const CVector v = inst->getBoneOrgInParentBoneSpace(child);
    shape.length = v.length();
    CXForm alongBone;
    alongBone.setupParentToLocal(kZeroVector, delta2Orient(v));
    CXForm placed;
    placed.setupParentToLocal(shape.offset, shape.angles);
    shape.boneToShape = alongBone * placed;
    // The caps use the mean radius: 0.2 and 0.4 give 0.3.
    shape.capRadius = 0.5f * (shape.radiusX + shape.radiusY);
    if (shape.lengthOverride > 0.0f) {
        shape.length = shape.lengthOverride;
    }
}

// Runs after every sim's setup(), which clears the links and sets boneIndex. The pointers stored
// in the sims point into the sims array, so they hold until reset() frees it.
void CClothSim::setupBoneLinks(CDeformableModelInstance* inst)
{
    for (int i = 0; i < simCount; ++i) {
        sims[i].linkCount = 0;
    }
    inst->poseToHome(nullptr);
    const CSkeleton& skeleton = *inst->getSkeletonPtr();
    for (int i = 0; i < linkCount; ++i) {
        SBoneSimLink& link = links[i];
        // Old files give positions in the bone list; one outside it names no bone.
        if (link.boneNameA[0] == '\0') {
            if (link.simA < 0 || link.simA >= simCount) {
                GTFO("CClothSim::setupLinks - Didn't find two");
            }
            snprintf(link.boneNameA, sizeof link.boneNameA, "%s", sims[link.simA].boneName);
        }
        if (link.boneNameB[0] == '\0') {
            if (link.simB < 0 || link.simB >= simCount) {
                GTFO("CClothSim::setupLinks - Didn't find two");
            }
            snprintf(link.boneNameB, sizeof link.boneNameB, "%s", sims[link.simB].boneName);
        }
        char why[kErrorTextSize];
        const int boneA = skeleton.findBoneByName(link.boneNameA, why);
        if (boneA < 0) {
            GTFO("%s", why);
        }
        const int boneB = skeleton.findBoneByName(link.boneNameB, why);
        if (boneB < 0) {
            GTFO("%s", why);
        }
        int found = 0;
        for (int s = 0; s < simCount; ++s) {
            if (sims[s].boneIndex == boneA) {
                link.simA = s;
                ++found;
            }
            if (sims[s].boneIndex == boneB) {
                link.simB = s;
                ++found;
            }
        }
        // Two bones simulated once each give 2; an end without a sim leaves 1 and stops.
        if (found != 2) {
            GTFO("CClothSim::setupLinks - Didn't find two");
        }
        // The distance in the home pose replaces the one in the text; at 0.5 and a linkScale of
        // 1.2 the link begins to pull beyond 0.6.
        link.restLength = distance(inst->getBoneOrgInBodySpace(boneA), inst->getBoneOrgInBodySpace(boneB));
        const float length = link.restLength * linkScale;
        // Both ends get the link, so each tip can pull itself toward the other.
        addLink(sims[link.simA], &sims[link.simB], length);
        addLink(sims[link.simB], &sims[link.simA], length);
    }
    for (int i = 0; i < simCount; ++i) {
        SBoneSim& sim = sims[i];
        sim.parentSim = nullptr;
        for (int j = 0; j < simCount && sim.parentSim == nullptr; ++j) {
            if (j != i && sims[j].boneIndex == sim.parentBoneIndex) {
                sim.parentSim = &sims[j];
            }
        }
    }
}

void CClothSim::process(float dt, CDeformableModelInstance* inst, CVector* move, const CVector* ownerPos,
                        const CMatrix* ownerRot, int groundMode)
{
    step(fminf(fmaxf(dt, kMinStep), kMaxStep), inst, move, ownerPos, ownerRot, groundMode);
}

// The frame is raised to 1/60 before it is split, so a part can be shorter than that: 0.01 in two
// parts gives 0.0083. The cap holds per part: 0.2 in four parts gives 0.0333, not 0.05.
float CClothSim::partStep(float dt, int parts)
{
    return fminf(fmaxf(dt, kMinStep) / static_cast<float>(parts), kMaxStep);
}

void CClothSim::processSplit(float dt, int parts, CDeformableModelInstance* inst, CVector* move,
                             const CVector* ownerPos, const CMatrix* ownerRot, int groundMode)
{
    const float part = partStep(dt, parts);
    for (int i = 0; i < parts; ++i) {
        step(part, inst, move, ownerPos, ownerRot, groundMode);
    }
}

void CClothSim::step(float dt, CDeformableModelInstance* inst, CVector* move, const CVector* ownerPos,
                     const CMatrix* ownerRot, int groundMode)
{
    worldGroundHeight = groundHeight;
    if (move != nullptr && move->length() > 0.0f) {
        pumpTimer = 1.0f;
    }
    // At rest nothing is written to the instance, so its bones keep the pose the caller gave them.
    if (pumpTimer <= 0.0f) {
        return;
    }
    // Shapes are placed once, before any tip moves, so bones turned in this step carry their
    // shapes along only in a later one.
    for (int i = 0; i < collideBoneCount; ++i) {
        SCollideBone& shape = collideBones[i];
        // toShape leads from body space through the bone into the shape's space; the translation
        // of its inverse is therefore the shape's origin in body space.
        const CXForm toShape = inverse(inst->getOneMatrix(shape.boneIndex)) * shape.boneToShape;
        shape.worldToShape = rotationOf(toShape);
        shape.shapeOrigin = inverse(toShape).getTranslation();
    }
    int resting = 0;
    // Tips move in list order: a linked tip later in the list still stands where the last step
    // left it, unless a push has moved it.
    for (int i = 0; i < simCount; ++i) {
        SBoneSim& sim = sims[i];
        if (sim.verlet != 0) {
            sim.processVerlet(dt, inst, move, collideBoneCount, collideBones, ownerPos, ownerRot, groundMode);
        } else {
            sim.process(dt, inst, move, collideBoneCount, collideBones, ownerPos, ownerRot, groundMode);
        }
        if (sim.vel.length() < kRestSpeed) {
            ++resting;
        }
    }
    // All tips must be slow in the same step. The timer falls from 1 by dt, so about 30 steps of
    // 1/30 s put the cloth to sleep; one faster tip sets it back to 1.
    if (resting == simCount) {
        pumpTimer = fmaxf(pumpTimer - dt, 0.0f);
    } else {
        pumpTimer = 1.0f;
    }
}

// Moves the animation from the pose of the last call to the current one in equal shares, stepping
// at each: four steps tween by 0.25, 0.5 and 0.75, and the last sets the target exactly. Needs
// prevPose from setup().
void CClothSim::process(float dt, int steps, CDeformableModelInstance* inst, CVector* move, const CVector* ownerPos,
                        const CMatrix* ownerRot, int groundMode)
{
    worldGroundHeight = groundHeight;
    SPoseBone target[MAX_BONES];
    inst->getPose(target);
    const float part = partStep(dt, steps);
    for (int i = 0; i < steps; ++i) {
        if (i == steps - 1) {
            inst->setPose(target, nullptr);
        } else {
            inst->setPose(prevPose, nullptr);
            inst->tweenToPose(target, static_cast<float>(i + 1) / static_cast<float>(steps), nullptr);
        }
        step(part, inst, move, ownerPos, ownerRot, groundMode);
    }
    // Kept as the start of the next call's tween, with the simulated bones as the last step left
    // them.
    inst->getPose(prevPose);
}

// Adds a velocity, not a force over time. Each axis varies by a tenth either way: 10 with u from 0
// to 1 gives 9 to 11. A share of inertia is held back, so 0.01 passes on 99%.
void CClothSim::applyForceToSystem(const CVector& force)
{
    const CVector spread(0.1f * fabsf(force.x), 0.1f * fabsf(force.y), 0.1f * fabsf(force.z));
    for (int i = 0; i < simCount; ++i) {
        CVector w;
        for (int axis = 0; axis < 3; ++axis) {
            const float u = randomUnit();
            w[axis] = force[axis] + (-spread[axis] + 2.0f * spread[axis] * u);
        }
        sims[i].vel = sims[i].vel + w - w * sims[i].inertia;
    }
    // Without this a resting cloth would return from step() before the new velocity moved a tip.
    pumpTimer = 1.0f;
}
