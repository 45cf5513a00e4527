/*
 * Flies loose debris, either pieces broken off a breaker or model chunks, using a fixed pool of
 * reusable slots. CPortalSet takes a slot, gives it velocity and spin in setupChunk and puts it in
 * the active list; processChunks then moves each active chunk until it rests, sinks, is lost or
 * runs out of life. Large pieces follow a rigid body, while the others fly from one predicted
 * impact to the next, and a thin body on its edge changes over to that simple flight. The pose
 * goes back to the breaker part and its room boxes, or to the model chunk.
 */
#include "world/chunkable.h"

#include "collision/collision_info.h"
#include "effects/particle_fx.h"
#include "entity/chunk_manager.h"
#include "entity/damage_info.h"
#include "foundation/math/math_utils.h"
#include "foundation/math/quaternion.h"
#include "foundation/memory/scratch_memory.h"
#include "physics/body.h"
#include "physics/geom.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "physics/shapes.h"
#include "world/breaker.h"
#include "world/portal_set.h"
#include "world/room.h"
#include "world/water.h"

#include <cmath>
#include <new>

CChunkable chunkList[CChunkable::kPoolSize];
int chunkCount = 0;
// The pool is used as a ring: this slot is taken next, so once the pool has filled it is the one
// taken longest ago, whether or not its chunk still flies.
int nextChunk = 0;
// Holds a pool slot at most once, which keeps the count within kPoolSize. The order means nothing,
// because removal moves the last entry into the gap.
CChunkable* activeChunkList[CChunkable::kPoolSize] = {};
int activeChunkCount = 0;

namespace {

constexpr float kTwoPi = 6.28318530718f;
// A bounce keeps this share of the speed; the impulse restitutes 1.6 of the approach.
constexpr float kBounceDamping = 0.75f;
constexpr float kBounceImpulse = 1.6f;
// Below this squared speed a chunk on a floor stays there.
constexpr float kRestSpeedSq = 75.0f;
// Normals steeper than this are floors to rest on.
constexpr float kFloorNormalY = 0.8f;
constexpr int kHitSlots = 4;
// Pieces whose squared size exceeds this fly as rigid bodies.
constexpr float kBodySizeSq = 4.0f;
// A body this far from the origin (squared) fell out of the level.
constexpr float kLostDistanceSq = 1e9f;
// A resting body whose thinnest side is below this and lies on its edge topples flat as a simple chunk.
constexpr float kToppleThickness = 0.75f;
constexpr float kEdgeAxisY = 0.1f;
// The set world's box: debris meets the level only.
constexpr u32 kChunkCategoryBits = 8;
constexpr u32 kChunkCollideBits = 1;

float uniform(float low, float high)
{
    return low + (high - low) * randomUnit();
}

float clampTo(float v, float low, float high)
{
    return v < low ? low : (v > high ? high : v);
}

// Brings an angle into 0 to two pi. fmodf keeps the sign of its argument, so -0.5 stays -0.5 and
// needs the full turn added, giving about 5.78.
float wrapAngle(float angle)
{
    angle = fmodf(angle, kTwoPi);
    return angle < 0.0f ? angle + kTwoPi : angle;
}

void turn(CEulerAngles& angles, const CVector& rate, float t)
{
    angles.pitch = wrapAngle(angles.pitch + rate.x * t);
    angles.heading = wrapAngle(angles.heading + rate.y * t);
    angles.bank = wrapAngle(angles.bank + rate.z * t);
}

float component(const CVector& v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// The query points into the results array of the same object, so the two share one scratch block
// and must not be moved apart. cleanup detaches the array again.
struct SChunkQuery {
    CCollisionInfo query;
    SCollisionResult results[kHitSlots];

    SChunkQuery() { query.setResultList(results, 0, kHitSlots); }
    void cleanup()
    {
        query.setResultList(nullptr, 0, 0);
        query.setDefaults();
    }
};

// A pool entry, oldest first; a piece still flying there is hidden.
CChunkable& takeChunk()
{
    CChunkable& chunk = chunkList[nextChunk];
    if (chunkCount < CChunkable::kPoolSize) {
        ++chunkCount;
    }
    nextChunk = (nextChunk + 1) % CChunkable::kPoolSize;
    // Life above zero means still in flight. A piece that has landed has life 0, so reusing its
    // slot leaves it visible where it lies, and its breaker pointer, perhaps old by then, is not
    // followed.
    if (chunk.life > 0.0f && chunk.breaker != nullptr && chunk.partIndex >= 0) {
        chunk.breaker->parts[chunk.partIndex].state = SBreakerLogicalPart::kHidden;
        chunk.breaker->setPartStatus();
    }
    chunk.breaker = nullptr;
    chunk.partIndex = -1;
    chunk.modelChunk = nullptr;
    chunk.collisionOff = 0;
    return chunk;
}

}  // namespace

CChunkable::CChunkable()
    : position(kZeroVector),
      orientation(0.0f, 0.0f, 0.0f),
      velocity(kZeroVector),
      acceleration(0.0f, -32.0f, 0.0f),
      angularVelocity(kZeroVector),
      impactNormal(kZeroVector),
      impactTime(kNoImpact),
      inertiaFactors(1.0f, 1.0f, 1.0f),
      impactPlaneDistance(0.0f),
      body(nullptr),
      geom(nullptr),
      localBox(kZeroVector, kZeroVector),
      breaker(nullptr),
      partIndex(-1),
      collisionOff(0),
      effect(0),
      modelChunk(nullptr),
      life(0.0f),
      settled(false)
{
    parentToLocal.identity();
    localToParent.identity();
}

// The pool is static, so this runs at program exit. A chunk that was already stopped holds no
// body, geom or effect, and the call changes nothing.
CChunkable::~CChunkable()
{
    stop();
}

// Ends the flight and gives up what the slot holds; calling it twice does no harm. It neither
// hides the breaker piece nor clears the breaker pointer, so a landed piece stays in view.
void CChunkable::stop()
{
    destroyBody();
    life = 0.0f;
    if (effect != 0) {
        gFx.detachEffect(effect);
        gFx.releaseEffect(effect);
        effect = 0;
    }
    settled = false;
}

void CChunkable::destroyBody()
{
    if (geom != nullptr) {
        GeomDestroy(geom);
        geom = nullptr;
    }
    if (body != nullptr) {
        BodyDestroy(body);
        body = nullptr;
    }
}

// Needs position, localToParent, velocity and angularVelocity to be set already, since the body
// starts from them.
void CChunkable::createBody(const CVector& sides)
{
    body = BodyCreate(gPhysics->setWorld);
    geom = CreateBox(gPhysics->setSpace, sides.x, sides.y, sides.z);
    GeomSetBody(geom, body);
    GeomSetCategoryBits(geom, kChunkCategoryBits);
    GeomSetCollideBits(geom, collisionOff != 0 ? 0 : kChunkCollideBits);
    // The mass of a squatter box, so a plank does not spin like a needle.
    const float smallest = fminf(sides.x, fminf(sides.y, sides.z));
    const float largest = fmaxf(sides.x, fmaxf(sides.y, sides.z));
    // No side counts as less than half the longest one. A 4 by 0.5 by 0.5 plank gets the inertia
    // of a 4 by 2 by 2 box, while the collision geom keeps the real sides.
    const float least = fmaxf(smallest, largest * 0.5f);
    Mass mass;
    MassSetBoxTotal(&mass, 1.0f, fmaxf(sides.x, least), fmaxf(sides.y, least), fmaxf(sides.z, least));
    BodySetMass(body, &mass);
    BodySetPosition(body, position.x, position.y, position.z);
    // The kernel's matrix takes the body axes as columns; the transform holds them as rows.
    float R[12];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            R[4 * i + j] = localToParent.m[j][i];
        }
        R[4 * i + 3] = 0.0f;
    }
    BodySetRotation(body, R);
    BodySetLinearVel(body, velocity.x, velocity.y, velocity.z);
    BodySetAngularVel(body, angularVelocity.x, angularVelocity.y, angularVelocity.z);
    BodySetFidelity(body, eSimFidelityDebris);
    BodyEnable(body);
    GeomEnable(geom);
}

// Finds the next impact on the current path, searching with the remaining life, so life must be
// set first. On a miss only impactTime changes; the normal and plane distance stay those of the
// last surface.
void CChunkable::predictCollision(CPortalSet& set)
{
    SChunkQuery* const level = new (pushScratchMemory(sizeof(SChunkQuery))) SChunkQuery;
    CScratchLocalCleanupHelper<SChunkQuery> release(level, __FILE__, __LINE__);
    level->query.setupParticle(position, velocity, acceleration, life);
    level->query.ignoreBreakableFaces = true;
    if (set.collisionDetection(level->query) && level->query.getResultCount() > 0) {
        const SCollisionResult& hit = *level->query.getResult(level->query.getResultCount() - 1);
        impactTime = level->query.maxT;
        impactNormal = hit.normal;
        // With the plane kept as normal and distance, a point's height over the surface is its dot
        // product with the normal minus this value.
        impactPlaneDistance = impactNormal.dotProduct(hit.triCopy.vertex(0));
    } else {
        impactTime = kNoImpact;
    }
}

// Applies one impulse to a body of mass 1, changing both speed and spin. With no spin and r
// parallel to the normal, an approach at 10 gives an impulse of 16, so the chunk leaves at 6,
// damped to 4.5.
void CChunkable::bounce()
{
    const CVector& n = impactNormal;
    CVector axes[3];
    CVector r = kZeroVector;
    for (int i = 0; i < 3; ++i) {
        axes[i] = localToParent.getRow(i);
        const float half = component(localBox.max, i);
        r = r + (axes[i].dotProduct(n) >= 0.0f ? axes[i] * half : axes[i] * -half);
    }
    // Takes a world vector apart along the chunk's axes, divides each share by that axis's factor
    // and puts it together again. The factors must not be zero, which setupChunk ensures.
    auto inverseInertia = [&](const CVector& v) {
        CVector out = kZeroVector;
        for (int i = 0; i < 3; ++i) {
            out = out + axes[i] * (axes[i].dotProduct(v) / component(inertiaFactors, i));
        }
        return out;
    };
    const CVector pointVelocity = velocity + angularVelocity.crossProduct(r);
    const float denominator = 1.0f + n.dotProduct(inverseInertia(r.crossProduct(n)).crossProduct(r));
    const float j = -kBounceImpulse * pointVelocity.dotProduct(n) / denominator;
    velocity = (velocity + n * j) * kBounceDamping;
    angularVelocity = angularVelocity + inverseInertia(r.crossProduct(n * j));
}

void CChunkable::hideBreakerPiece()
{
    if (breaker != nullptr && partIndex >= 0) {
        breaker->parts[partIndex].state = SBreakerLogicalPart::kHidden;
        breaker->setPartStatus();
    }
}

// Advances tau seconds without looking for impacts; flySimple splits the step so that none is
// crossed unnoticed. A settled chunk ignores its spin and turns towards lying flat instead.
void CChunkable::freeFlight(float tau, bool cameToRest)
{
    position = position + velocity * tau + acceleration * (0.5f * tau * tau);
    if (settled) {
        if (cameToRest) {
            // Makes the share below exactly 1, so a chunk coming to rest finishes its turn in this
            // step, even when tau is 0.
            impactTime = tau;
        }
        // The thinnest side turns down onto the surface it landed on.
        int thinnest = 0;
        for (int i = 1; i < 3; ++i) {
            if (component(localBox.max, i) < component(localBox.max, thinnest)) {
                thinnest = i;
            }
        }
        // The axis as the chunk is turned now: at an impact the chunk has turned since local-to-parent
        // was last built.
        CXForm pose;
        pose.setupLocalToParent(position, orientation);
        CVector axis = pose.getRow(thinnest);
        if (axis.y < 0.0f) {
            axis = axis * -1.0f;
        }
        const CQuat q = euler2quat_L2P(orientation);
        const CQuat q1 = quatRotVectorIntoVector(axis, impactNormal);
        // The share is of the turn still missing, as q is the current orientation. A step of 0.1
        // with 0.4 left to the impact makes a quarter of it, and with no time left the turn is
        // completed.
        const float share = impactTime > 0.0f ? clampTo(tau / impactTime, 0.0f, 1.0f) : 1.0f;
        orientation = quat2euler_L2P(slerp(q, q * q1, share));
    } else {
        turn(orientation, angularVelocity, tau);
    }
    // Comes after the position, which needs the speed at the start of the interval for its
    // half-acceleration term to be exact.
    velocity = velocity + acceleration * tau;
}

void CChunkable::placeBreakerPiece()
{
    SBreakerLogicalPart& part = breaker->parts[partIndex];
    // Undoes the piece's original placement, then applies its present one. The room geometry is
    // stored in place, so a piece that has not moved gets the identity.
    part.transform = parentToLocal * localToParent;
    // Starts as a point at the chunk's centre and grows over the eight turned corners, giving an
    // upright box that encloses the piece at any angle.
    CBoundingBox3D box(kZeroVector * localToParent, kZeroVector * localToParent);
    for (int corner = 0; corner < 8; ++corner) {
        const CVector local((corner & 1) ? localBox.max.x : localBox.min.x, (corner & 2) ? localBox.max.y : localBox.min.y,
                            (corner & 4) ? localBox.max.z : localBox.min.z);
        box.add(local * localToParent);
    }
    CPortalSet* const set = breaker->set;
    if (set == nullptr) {
        return;
    }
    for (int i = 0; i < breaker->entryCount; ++i) {
        const SBreakerEntry& entry = breaker->entries[i];
        if (entry.part != partIndex) {
            continue;
        }
        CRoom* const room = set->getRoom(entry.room);
        if (entry.isCollisionTarget()) {
            room->collisionParts[entry.getTargetIndex()].box = box;
        } else {
            room->renderParts[entry.getTargetIndex()].worldBox = box;
        }
    }
}

// Copies the body's pose into the chunk. False means the body was lost and the chunk is already
// stopped; true may still leave body null, when the chunk has changed to simple flight.
bool CChunkable::followBody(CPortalSet& set, bool& atRest)
{
    BodySetTimeFactor(body, getTimeFactor());
    const float* const p = BodyGetPosition(body);
    const CVector at(p[0], p[1], p[2]);
    if (at.dotProduct(at) > kLostDistanceSq) {
        hideBreakerPiece();
        stop();
        return false;
    }
    const float* const R = BodyGetRotation(body);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            localToParent.m[j][i] = R[4 * i + j];
        }
    }
    localToParent.setTranslation(at);
    position = at;
    atRest = !BodyIsEnabled(body);
    if (!BodyIsAutoDisableCandidate(body) || GeomGetClass(geom) != kGeomClassBox) {
        return true;
    }
    int thinnest = 0;
    for (int i = 1; i < 3; ++i) {
        if (component(localBox.max, i) < component(localBox.max, thinnest)) {
            thinnest = i;
        }
    }
    // Resting on its edge: it finishes as a simple chunk, which lays it flat on what it meets.
    if (2.0f * component(localBox.max, thinnest) >= kToppleThickness ||
        fabsf(localToParent.getRow(thinnest).y) >= kEdgeAxisY) {
        return true;
    }
    // The simple flight works from Euler angles and its own speeds, which are not kept up to date
    // while a body drives the chunk. They are read here, before destroyBody takes the body away.
    orientation = localToParent.extractPBH_L2P();
    const float* const v = BodyGetLinearVel(body);
    const float* const w = BodyGetAngularVel(body);
    velocity = CVector(v[0], v[1], v[2]);
    angularVelocity = CVector(w[0], w[1], w[2]);
    predictCollision(set);
    // The body is given up only when there is a surface ahead to land on; otherwise it goes on
    // driving the chunk.
    if (impactTime < 999.0f) {
        destroyBody();
        position.y += 0.01f;
        settled = fabsf(impactNormal.y) > kFloorNormalY;
        // Life must reach the impact, or the chunk would stop in the air, half turned.
        if (impactTime > life) {
            life = impactTime;
        }
    }
    return true;
}

bool CChunkable::process(CPortalSet& set, float dt)
{
    bool atRest = false;
    if (body != nullptr && !followBody(set, atRest)) {
        return false;
    }
    // Tested again after followBody rather than with an else, so a chunk that has just lost its
    // body flies on in the same step.
    if (body == nullptr) {
        flySimple(set, atRest);
    }
    if (breaker != nullptr && partIndex >= 0) {
        placeBreakerPiece();
    }
    const float waterLevel = gWater != nullptr && gWater->enabled ? gWater->baseHeight : set.parameters.waterHeight;
    // Ten units under the water the flight ends: with the water at 0, a chunk below -10 stops
    // there.
    if (position.y < waterLevel - 10.0f) {
        atRest = true;
    }
    if (modelChunk != nullptr) {
        modelChunk->position = localToParent.getTranslation();
        modelChunk->angles = localToParent.extractPBH_L2P();
    }
    // Life runs on the dt passed in, while the flight in flySimple runs on the chunk's own
    // getDt().
    life -= dt;
    if (life <= 0.0f || atRest) {
        stop();
        return false;
    }
    return true;
}

// Moves the chunk by one step and handles at most one impact in it: fly to the impact, bounce,
// predict the next one, then fly the remaining time. The matrix is rebuilt once, at the end.
void CChunkable::flySimple(CPortalSet& set, bool& atRest)
{
    const float localDt = getDt();
    if (localDt > impactTime) {
        const float t = impactTime;
        position = position + velocity * t + acceleration * (0.5f * t * t);
        velocity = velocity + acceleration * t;
        turn(orientation, angularVelocity, t);
        const bool wasSettled = settled;
        bounce();
        // A settled chunk has already turned flat on its way here, so this second impact ends its
        // flight. Against a steep surface the piece would hang in view, so it is hidden.
        if (wasSettled) {
            atRest = true;
            if (fabsf(impactNormal.y) < kFloorNormalY) {
                hideBreakerPiece();
            }
        }
        const float below = position.dotProduct(impactNormal) - impactPlaneDistance;
        // Puts a centre that ended behind the struck plane back onto it: at -0.2 it moves 0.2
        // along the normal.
        if (below < 0.0f) {
            position = position - impactNormal * below;
        }
        const bool slow = velocity.dotProduct(velocity) < kRestSpeedSq;
        // A slow chunk at rest skips the prediction, because the resting correction below still
        // needs the normal and plane of the surface just struck.
        if (!atRest || !slow) {
            // Settling is judged by the surface just struck, before the prediction moves on to the
            // next one: a slow piece that slides off a floor into a wall stops against the wall.
            const bool onFloor = fabsf(impactNormal.y) > kFloorNormalY;
            predictCollision(set);
            if (!atRest && slow) {
                settled = onFloor;
            }
        }
        // The impact just predicted lies ahead of the rest of the step.
        const float predicted = impactTime;
        freeFlight(localDt - t, atRest);
        if (!atRest) {
            impactTime = predicted;
        }
    } else {
        // Reduced before freeFlight, which weighs the step against the time left after it.
        impactTime -= localDt;
        freeFlight(localDt, false);
    }
    if (atRest && breaker != nullptr) {
        // A resting piece sits on its thinnest half-side above the surface, not sunk into it.
        float smallest = localBox.max.x < localBox.max.y ? localBox.max.x : localBox.max.y;
        smallest = smallest < localBox.max.z ? smallest : localBox.max.z;
        const float d = position.dotProduct(impactNormal) - impactPlaneDistance;
        // Sets the centre at exactly the smallest half-side from the plane: with 0.25 and a
        // distance of 0.1 it moves 0.15 outwards. A centre deeper behind the plane than that
        // half-side is left alone.
        if (-d < smallest) {
            position = position + impactNormal * (smallest - d);
        }
    }
    localToParent.setupLocalToParent(position, orientation);
}

void CPortalSet::setupChunk(CChunkable* started, CVector size, const CVector& position,
                            const CEulerAngles& orientation, const CVector& velocity)
{
    CChunkable& chunk = *started;
    // takeChunk does not release what a reused slot still holds, so the old body and effect go
    // here, before anything new is set.
    chunk.stop();
    chunk.setObjType(static_cast<ETimeFactorObjectType>(2));
    chunk.resetStartTime();
    chunk.velocity = velocity;
    chunk.acceleration = CVector(0.0f, -32.0f, 0.0f);
    CVector spin(uniform(-kPi, kPi), uniform(-kPi, kPi), uniform(-kPi, kPi));
    const float magnitude = uniform(kPi * 0.5f, kPi);
    const float length = spin.length();
    // The draw is rescaled to a length between half pi and pi, then each axis is cut to a quarter
    // pi. At that length the largest axis is at least 0.9, above the limit of 0.785, so some axis
    // turns at full rate.
    spin = length > 0.0f ? spin * (magnitude / length) : kZeroVector;
    const float limit = kPi * 0.25f;
    spin = CVector(clampTo(spin.x, -limit, limit), clampTo(spin.y, -limit, limit), clampTo(spin.z, -limit, limit));
    chunk.angularVelocity = spin;
    // Chunks with a body keep these unit factors, and bounce() divides by them if followBody later
    // turns the chunk into a simple one.
    chunk.inertiaFactors = CVector(1.0f, 1.0f, 1.0f);
    // Judged on the size as given, before thickening: 2 by 0.5 by 0.2 has a squared length of 4.29
    // and counts as large, and its 0.2 side then becomes 0.5 to 0.6.
    const bool large = size.dotProduct(size) > kBodySizeSq;
    if (large) {
        // Thin sides are thickened so the box stays stable in the solver.
        size = CVector(size.x < 0.5f ? 0.5f + uniform(0.0f, 0.1f) : size.x,
                       size.y < 0.5f ? 0.5f + uniform(0.0f, 0.1f) : size.y,
                       size.z < 0.5f ? 0.5f + uniform(0.0f, 0.1f) : size.z);
    }
    chunk.localBox = CBoundingBox3D(size * -0.5f, size * 0.5f);
    chunk.position = position;
    chunk.orientation = orientation;
    chunk.localToParent.setupLocalToParent(position, orientation);
    chunk.life = CChunkable::kLife;
    if (large && gPhysics != nullptr && gPhysics->setWorld != nullptr) {
        chunk.createBody(size);
    } else {
        const CVector half = size * 0.5f;
        const CVector sums(half.y * half.y + half.z * half.z, half.x * half.x + half.z * half.z,
                           half.x * half.x + half.y * half.y);
        float smallest = sums.x < sums.y ? sums.x : sums.y;
        smallest = smallest < sums.z ? smallest : sums.z;
        // Scales the box's inertia sums so the smallest is 2. Sides of 1, 1 and 0.5 give sums
        // 0.3125, 0.3125 and 0.5, hence factors 2, 2 and 3.2. A box with no extent on two axes
        // would divide by zero and gets unit factors.
        chunk.inertiaFactors = smallest > 0.0f ? sums * (2.0f / smallest) : CVector(1.0f, 1.0f, 1.0f);
        chunk.predictCollision(*this);
    }
    // A slot taken while still in flight is already listed. A second entry would move it twice in
    // each step and could push the count past the array.
    for (int i = 0; i < activeChunkCount; ++i) {
        if (activeChunkList[i] == &chunk) {
            return;
        }
    }
    activeChunkList[activeChunkCount++] = &chunk;
}

void CPortalSet::createChunkFromBreaker(CBreaker* breakerHit, int partIndex, const SDamageInfo& damage)
{
    SBreakerLogicalPart& part = breakerHit->parts[partIndex];
    part.state = SBreakerLogicalPart::kFlying;
    part.transform.identity();
    CChunkable& chunk = takeChunk();
    // Kept for the whole flight: placeBreakerPiece uses it to measure the displacement from the
    // original place.
    chunk.parentToLocal.setupParentToLocal(part.position, part.orientation);
    chunk.breaker = breakerHit;
    chunk.partIndex = partIndex;
    // The piece leaves with the hit's sideways speed and always upward; the draws go x, z, y.
    const CVector& contact = damage.collision.otherPointVelocity;
    const float x = contact.x + uniform(-5.0f, 5.0f);
    const float z = contact.z + uniform(-5.0f, 5.0f);
    const float y = uniform(10.0f, 20.0f);
    setupChunk(&chunk, part.size, part.position, part.orientation, CVector(x, y, z));
}

void CPortalSet::createChunkFromModel(CModelChunk* modelChunk, const CVector& position,
                                      const CEulerAngles& orientation, const CVector& velocity, const CVector& size)
{
    CChunkable& chunk = takeChunk();
    // Must follow takeChunk, which clears the pointer. The chunk does not own the model, so
    // releaseModelChunk has to run before the model goes away.
    chunk.modelChunk = modelChunk;
    setupChunk(&chunk, size, position, orientation, velocity);
}

void CPortalSet::processChunks(float dt)
{
    int i = 0;
    while (i < activeChunkCount) {
        CChunkable* const chunk = activeChunkList[i];
        if (chunk->process(*this, dt)) {
            ++i;
            continue;
        }
        chunk->stop();
        // The last chunk moves into the gap and i stays, so the moved chunk still gets its step in
        // this pass.
        activeChunkList[i] = activeChunkList[--activeChunkCount];
    }
}

void CPortalSet::resetChunks()
{
    for (int i = 0; i < activeChunkCount; ++i) {
        activeChunkList[i]->stop();
    }
    activeChunkCount = 0;
    chunkCount = 0;
    nextChunk = 0;
}

// Must run before the breaker or its parts are freed, as active chunks write through the pointer.
// Part states are left as they are.
void CPortalSet::releaseChunksOfBreaker(const CBreaker* breakerOwning)
{
    int i = 0;
    while (i < activeChunkCount) {
        CChunkable* const chunk = activeChunkList[i];
        if (chunk->breaker != breakerOwning) {
            ++i;
            continue;
        }
        chunk->stop();
        chunk->breaker = nullptr;
        chunk->partIndex = -1;
        activeChunkList[i] = activeChunkList[--activeChunkCount];
    }
}

// Searches the whole pool, not just the active list, since stopped chunks keep their model pointer
// until the slot is taken again.
void releaseModelChunk(CModelChunk* chunk)
{
    for (CChunkable& entry : chunkList) {
        if (entry.modelChunk == chunk) {
            entry.modelChunk = nullptr;
        }
    }
}
