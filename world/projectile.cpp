/*
 * Moves, collides and draws grenades, shell casings and bullets, skipping a slot whose state, life
 * or active field marks it as empty. Grenades and casings are moved by the particle step and then
 * turned by their spin; a grenade also casts a ray over the stretch it has just flown. A bullet's
 * process chooses the end of the frame's stretch and damageActors hurts what lies on it; the
 * position moves on only afterwards, because that ray starts from it. Collision queries live on
 * the scratch stack for one call. Drawing uses the position and direction the last step left.
 */
#include "world/projectile.h"

#include "collision/collision_info.h"
#include "effects/particle_fx.h"
#include "entity/actor.h"
#include "entity/decal.h"
#include "foundation/math/math_utils.h"
#include "foundation/math/xform.h"
#include "foundation/memory/scratch_memory.h"
#include "game/game_base.h"
#include "render/display_list.h"
#include "render/light_info.h"
#include "render/mini3d.h"
#include "render/model.h"
#include "render/vertex_desc.h"
#include "world/breaker.h"
#include "world/fire.h"
#include "world/portal_set.h"

#include <algorithm>
#include <new>

// These stay null until something loads a model, and drawModelAt draws nothing for a null one.
CModel* CGrenade::model = nullptr;
CModel* CBullet::rocketModel = nullptr;
CModel* CBullet::rpgModel = nullptr;

namespace {

// The purpose by which actors answer a bullet's ray.
constexpr int kBulletPurpose = 5;
constexpr float kRpgAccelerationGrowth = 1.25f;
constexpr float kRocketGlowRadius = 10.0f;
constexpr u32 kRocketGlowColour = 0x004080FFu;
// A hit on a hero's body: its own debris is left to the character.
constexpr int kSurfaceFlesh = 16;
// Head and tail are the same white and differ only in the top byte, the alpha, which falls from
// 0xF0 to 0 and makes the tracer fade out.
constexpr u32 kTracerHeadColour = 0xF0FFFFFFu;
constexpr u32 kTracerTailColour = 0x00FFFFFFu;

// A query with room for a few hits, pushed on the scratch stack and popped when the scope ends. A
// ray's nearer hit empties the list, so the last result is the nearest.
struct SScratchQuery {
    static constexpr int kResults = 4;

    SScratchQuery() { query.setResultList(results, 0, kResults); }
    // Takes the result list away from the query, so that it holds no pointer into scratch memory
    // about to be released.
    void cleanup()
    {
        query.setResultList(nullptr, 0, 0);
        query.setDefaults();
    }
    // Null when the ray met nothing.
    const SCollisionResult* nearest() const
    {
        const int count = query.getResultCount();
        return count > 0 ? query.getResult(count - 1) : nullptr;
    }

    CCollisionInfo query;
    SCollisionResult results[kResults];
};

// Without a game object nobody counts as a hero.
bool isHeroActor(const CActor* actor)
{
    return gGameBase != nullptr && gGameBase->isHero(actor);
}

CEulerAngles addScaled(const CEulerAngles& angles, const CEulerAngles& rate, float dt)
{
    return CEulerAngles(angles.pitch + rate.pitch * dt, angles.heading + rate.heading * dt,
                        angles.bank + rate.bank * dt);
}

// The early return comes before the instance is pushed, so instance and instanceRestore stay
// paired.
void drawModelAt(const CModel* model, const CVector& position, const CEulerAngles& orientation)
{
    if (model == nullptr) {
        return;
    }
    CMini3D::setOrigin(position);
    CMini3D::instance(orientation, kZeroVector);
    model->render(nullptr);
    CMini3D::instanceRestore();
}

}  // namespace

// --- Grenade --------------------------------------------------------------------------------------

void CGrenade::reset()
{
    CRovuvParticle::reset();
    orientation = CEulerAngles(0.0f, 0.0f, 0.0f);
    spin = CEulerAngles(0.0f, 0.0f, 0.0f);
    owner = nullptr;
    state = 0;
}

// The particle step comes first, since it yields the new position the ray needs; a grenade whose
// life has run out ends before any ray is cast.
void CGrenade::process(float dt)
{
    if (state == 0) {
        return;
    }
    step(dt);
    if (life <= 0.0f) {
        reset();
        return;
    }
    SScratchQuery* const ray = new (pushScratchMemory(sizeof(SScratchQuery))) SScratchQuery;
    CScratchLocalCleanupHelper<SScratchQuery> release(ray, __FILE__, __LINE__);
    // The ray covers the whole stretch of this step, not just its end, so a fast grenade cannot
    // jump over a thin wall between two frames.
    ray->query.setupRay(previousPosition, position);
    if (owner != nullptr) {
        ray->query.ignoreActor(owner);
    }
    ray->query.ignoreActorType("CBarrier");
    if (gPortalSet.collisionDetection(ray->query)) {
        reset();
        return;
    }
    orientation = addScaled(orientation, spin, dt);
    // render asks about this room's visibility, so it has to follow the grenade after each step
    // that it survives.
    room = gPortalSet.findRoomForPoint(position);
}

bool CGrenade::hit(CVector* normal)
{
    if ((hitSurfaceFlags & kNoMarkSurfaceFlag) == 0) {
        CVector point = position;
        CVector facing = *normal;
        gDecalManager.createGrenadeHole(point, facing, hitSurfaceCode);
    }
    if (state != 0) {
        reset();
    }
    return true;
}

void CGrenade::render()
{
    if (state != 0 && gPortalSet.isRoomPotentiallyVisible(room)) {
        drawModelAt(model, position, orientation);
    }
}

// --- Shell casing ---------------------------------------------------------------------------------

void CShell::process(float dt)
{
    if (life <= 0.0f) {
        return;
    }
    step(dt);
    orientation = addScaled(orientation, spin, dt);
}

// The bounce count scales the random spin: the first bounce has 4 * 0.25 = 1, the second 0.75, the
// fourth 0.25 and the fifth 0. The lower limit of zero keeps later bounces from growing again with
// the sign reversed.
bool CShell::hit(CVector* /*normal*/)
{
    const float scale = std::max(static_cast<float>(kSpinningBounces - bounceCount) * 0.25f, 0.0f);
    // Pitch first, then heading: a fixed seed repeats the tumble.
    spin.pitch = scale * fRand(-2.0f * kPi, 2.0f * kPi);
    spin.heading = scale * fRand(-kPi, kPi);
    ++bounceCount;
    return false;
}

void CShell::render()
{
    if (life > 0.0f) {
        drawModelAt(model, position, orientation);
    }
}

// --- Bullet ---------------------------------------------------------------------------------------

void CBullet::reset()
{
    active = 0;
    breakerIndex = -1;
    trailEffect = -1;
}

void CBullet::releaseTrail()
{
    if (trailEffect != -1) {
        gFx.releaseEffect(trailEffect);
    }
}

// The path was settled at launch, so nothing here looks for the level: arrival is judged by
// distance from the start, and only actors are searched for.
void CBullet::process(float dt)
{
    if (active == 0) {
        return;
    }
    if (isRocket()) {
        if (damage.ammoType == eAmmoRPG) {
            // The growth applies once per call, whatever dt is: an acceleration of 40 becomes 50,
            // then 62.5, until the cap of 125 holds it. The speed has the same cap.
            acceleration = std::min(acceleration * kRpgAccelerationGrowth, kRocketSpeed);
            speed = std::min(speed + acceleration * dt, kRocketSpeed);
        }
        if (gDynamicLightQueue != nullptr) {
            // The glow lasts for one frame, so a rocket in flight queues it anew at each step.
            gDynamicLightQueue->addGlowNextFrame(&position, kRocketGlowRadius, kRocketGlowColour, 0, 0, 0);
        }
    }
    const CVector next = position + direction * (speed * dt);
    // Squared distances from the start are compared, which saves two roots. With the impact 100
    // feet away, a bullet at 99 feet doing 125 feet a second over a sixtieth of a second would
    // reach 101.1, so it arrives in this step.
    if ((next - start).lengthSq() <= (impactPoint - start).lengthSq()) {
        damageActors(next);
        position = next;
        return;
    }

    // The last stretch ends at the impact point and not at the overshot position, so actors beyond
    // the surface are not hurt.
    damageActors(impactPoint);
    active = 0;
    CVector point = impactPoint;
    CVector normal = impactNormal;
    const int surface = damage.collision.groundType;
    if (isRocket()) {
        releaseTrail();
        if (leavesMark) {
            gDecalManager.createGrenadeHole(point, normal, surface);
        }
        gFire.startDebrisFx(impactPoint, impactNormal, surface, damage.ammoType);
    } else {
        gFire.startDebrisFx(impactPoint, impactNormal, surface, damage.ammoType);
        gFire.playImpactSfx(impactPoint, surface, false);
        if (leavesMark) {
            gDecalManager.createBulletHole(point, normal, surface, damage.ammoType);
        }
    }
    // Covers both -1 for no breaker and an index beyond the set's current breakers. The breaker is
    // handed a copy, so the bullet's own record stays as it was.
    if (breakerIndex >= 0 && breakerIndex < gPortalSet.breakerCount) {
        SDamageInfo copy = damage;
        gPortalSet.breakers[breakerIndex].getHurt(copy);
    }
    position = impactPoint;
}

// Casts the ray again after each actor met, from the hit point on, until nothing is left, the
// limit is reached or the bullet stops at its first actor.
void CBullet::damageActors(const CVector& to)
{
    SScratchQuery* const ray = new (pushScratchMemory(sizeof(SScratchQuery))) SScratchQuery;
    CScratchLocalCleanupHelper<SScratchQuery> release(ray, __FILE__, __LINE__);
    CCollisionInfo& query = ray->query;
    query.purpose = kBulletPurpose;
    query.setupRay(position, to);
    CActor* const shooter = damage.whoFired;
    CActor* const weapon = damage.weapon;
    if (shooter != nullptr) {
        query.ignoreActor(shooter);
    }
    if (weapon != nullptr) {
        query.ignoreActor(weapon);
    }
    CVector along = to - position;
    // A stretch of no length keeps a zero direction instead of being normalized.
    if (along.lengthSq() > 0.0f) {
        along.normalize();
    }
    for (int i = 0; i < kMaxActorsPerFrame; ++i) {
        if (!gPortalSet.collisionDetection(query)) {
            return;
        }
        const SCollisionResult* const nearest = ray->nearest();
        if (nearest == nullptr || nearest->actor == nullptr) {
            return;
        }
        // Copied out because the result lives in the query's list, which the next ray uses again.
        const SCollisionResult hit = *nearest;
        SDamageInfo copy = damage;
        // Only the base part is assigned: point, actor and ground type come from this hit, while
        // the fields the damage's collision record adds keep the bullet's values.
        static_cast<SCollisionResult&>(copy.collision) = hit;
        // The actor is told the direction of travel in place of the surface's normal.
        copy.collision.normal = along;
        const CVector& velocity = damage.collision.otherPointVelocity;
        // Multiplied axis by axis: a velocity of (10, 10, 10) along (0.6, 0, 0.8) becomes (6, 0,
        // 8).
        copy.collision.otherPointVelocity =
            CVector(velocity.x * direction.x, velocity.y * direction.y, velocity.z * direction.z);
        copy.convertToCollision = true;
        if (hit.actor != shooter) {
            hit.actor->getHurt(copy);
        }
        if (damage.stopAtFirstActor) {
            if (isRocket()) {
                releaseTrail();
            } else {
                if (!(isHeroActor(hit.actor) && hit.groundType == kSurfaceFlesh)) {
                    gFire.startDebrisFx(hit.point, hit.normal, hit.groundType, damage.ammoType);
                }
                gFire.playImpactSfx(hit.point, hit.groundType, isHeroActor(shooter));
            }
            active = 0;
            return;
        }
        // Leaving out the actor just hurt keeps the next ray, which starts on its surface, from
        // finding it again.
        query.ignoreActor(hit.actor);
        query.setupRay(hit.point, to);
    }
}

void CBullet::addToDisplayList(CDisplayList& list)
{
    if (active == 0) {
        return;
    }
    if (isRocket()) {
        const CEulerAngles facing = delta2Orient(direction);
        CXForm transform;
        transform.setupLocalToParent(position, facing);
        list.instance(transform);
        if (damage.ammoType == eAmmoAT4) {
            if (rocketModel != nullptr) {
                rocketModel->addToDisplayList(list, nullptr, SModelRenderOptions());
            }
        } else {
            drawModelAt(rpgModel, position, facing);
        }
        // Undoes the level that list.instance added; both rocket kinds reach this line.
        --list.instanceDepth;
        return;
    }
    // Spans the whole path flown, so the node's box holds the tracer however long it is drawn.
    CBoundingBox3D box;
    box.setEmpty();
    box.add(start);
    box.add(position);
    STracer tracer;
    tracer.position = position;
    tracer.start = start;
    tracer.direction = direction;
    list.addNode(box, bulletRenderCallback, kTracerNodeFlags, static_cast<int>(sizeof tracer), &tracer);
}

void CBullet::bulletRenderCallback(SDisplayListCallbackInfo* info)
{
    const STracer& tracer = *static_cast<const STracer*>(info->node->userData);
    // The streak is no longer than the path behind the bullet: 30 feet after 30 feet of flight,
    // and 100 after 250.
    const float length = std::min((tracer.position - tracer.start).length(), kTracerMaxLength);
    const CVector tail = tracer.position - tracer.direction * length;
    // Across the path, at right angles to the line of sight, so the sliver faces the camera.
    CVector across = tracer.direction.crossProduct(CMini3D::getViewPosition() - tracer.position);
    // Looking straight along the path gives a zero cross product; the triangle then has no width
    // and nothing is divided by zero.
    if (across.lengthSq() > 0.0f) {
        across.normalize();
    }
    across *= 0.5f * kTracerWidth;
    const CVector corners[3] = {tracer.position + across, tracer.position - across, tail};
    const u32 colours[3] = {kTracerHeadColour, kTracerHeadColour, kTracerTailColour};
    SD3DLVertex vertices[3];
    for (int i = 0; i < 3; ++i) {
        vertices[i].x = corners[i].x;
        vertices[i].y = corners[i].y;
        vertices[i].z = corners[i].z;
        vertices[i].unused = 0;
        vertices[i].color = colours[i];
        vertices[i].specular = 0;
        vertices[i].u = 0.0f;
        vertices[i].v = 0.0f;
    }
    // Both windings: the sliver shows from either side.
    static const u16 kIndices[6] = {0, 1, 2, 0, 2, 1};
    // The corners are world positions, so the origin is set to zero for the draw and put back
    // afterwards.
    const CVector origin = CMini3D::getOrigin();
    CMini3D::setOrigin(kZeroVector);
    CMini3D::blendFlag = 1;
    CMini3D::selectWhiteTexture(0);
    CMini3D::polyList(vertices, 3, kIndices, 2);
    CMini3D::setOrigin(origin);
}
