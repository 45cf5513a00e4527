/*
 * Lays flat marks on level geometry and records them in two fixed rings, one for bullet and turret
 * holes, one for the other types. The hole makers turn a surface code into a type and pass one
 * point as both ends to createDecal, which snaps the ends to the surface by ray, takes the next
 * ring slot and fills it. hitTest scans the same rings for a mark already there. Rings, next
 * indices and materials are globals shared by all manager objects; cache loads the materials,
 * reset and kill release them.
 */
#include "entity/decal.h"

#include "entity/damage_info.h"
#include "entity/level_ray.h"
#include "foundation/math/fast_sqrt.h"
#include "foundation/math/math_utils.h"
#include "foundation/math/matrix.h"
#include "foundation/strings/engine_string.h"
#include "render/material.h"
#include "sdk/os/os.h"

#include <cmath>

// Rows are indexed by EDecalType, so their order must follow the enum. The size is half an edge:
// 0.8 with a variation of 0.1 gives squares 1.4 to 1.8 across.
const SDecalInfo decalInfo[kDecalTypes] = {
    {0.1f, 0.02f, 0, 1, 1, {1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}, 0xFFFFFFFFu},
    {0.6f, 0.1f, 0, 1, 1, {1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}, 0xFFFFFFFFu},
    {0.8f, 0.1f, 1, 1, 1, {1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}, 0xFF8ECF1Cu},
    {0.8f, 0.1f, 1, 1, 1, {1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}, 0xFFA421F0u},
    {0.8f, 0.1f, 1, 1, 1, {1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}, 0xFF3AC8F7u},
};

const char* const kDecalMaterialNames[kDecalTypes] = {"placeholder", "placeholder", "creeping_glow", "creeping_glow",
                                                      "creeping_glow"};

CDecalManager gDecalManager;
SDecal bulletDecalList[kBulletDecals];
int nextBulletDecal = 0;
SDecal specialDecalList[kSpecialDecals];
int nextSpecialDecal = 0;
CMaterial* decalMaterials[kDecalTypes] = {};
bool decalManagerReady = false;

namespace {

constexpr float kRayAbove = 0.1f;
constexpr float kRayBelow = 1.0f;
// Lifts the anchor off the surface so the mark does not lie in the same plane as the level
// polygon.
constexpr float kAnchorLift = 0.01f;
constexpr float kShortStreak = 0.1f;

bool isBulletType(EDecalType type)
{
    return type == eDecalBulletHole || type == eDecalTurretHole;
}

bool isKnownType(EDecalType type)
{
    return type >= 0 && type < kDecalTypes;
}

// The surface under a point, looked for from just above it to a foot below, along the normal.
bool findSurface(const CVector& point, const CVector& normal, CVector& anchor, CVector& surfaceNormal)
{
    SCollisionResult hit;
    if (!castLevelRay(point + normal * kRayAbove, point - normal * kRayBelow, kCollisionPurposeDecal, hit)) {
        return false;
    }
    // The outputs are written only on a hit, and the lift follows the normal of the surface found,
    // not the one passed in.
    anchor = hit.point + hit.normal * kAnchorLift;
    surfaceNormal = hit.normal;
    return true;
}

CVector unitOrZero(CVector v)
{
    v.normalize();
    return v;
}

void releaseMaterials()
{
    for (CMaterial*& material : decalMaterials) {
        CMaterialCache::removeReference(material);
        // Clearing the slot keeps a second call, such as kill after reset, from dropping the same
        // reference twice.
        material = nullptr;
    }
}

}  // namespace

bool CDecalManager::createDecal(CVector& end1, CVector& end2, CVector& normal, EDecalType type, float lifetime,
                                bool* touched)
{
    if (touched != nullptr) {
        *touched = false;
    }
    if (!isKnownType(type)) {
        return false;
    }
    const SDecalInfo& info = decalInfo[type];
    float size = info.size;
    if (info.sizeVariation > 0.0f) {
        size += fRand(-info.sizeVariation, info.sizeVariation);
    }

    // The square-root estimate of zero is not zero, so coincidence is judged on the squared distance.
    if ((end2 - end1).lengthSq() < 1e-30f && hitTest(end1, 1e-30f, type) >= 0) {
        // A single-point mark is refused when its centre falls inside an existing one. The radius
        // squared underflows to zero, so the old mark's size alone decides: with size 0.1, a point
        // 0.05 from its anchor gives 0.0025 < 0.01 and is refused.
        if (touched != nullptr) {
            *touched = true;
        }
        return false;
    }

    CVector a1;
    CVector n1;
    if (!findSurface(end1, normal, a1, n1)) {
        return false;
    }
    // Only the first end decides touched; a failure from here on returns false with touched still
    // true.
    if (touched != nullptr) {
        *touched = true;
    }
    CVector a2;
    CVector n2;
    if (!findSurface(end2, normal, a2, n2)) {
        return false;
    }
    // Both ends must lie on equally facing surfaces. The comparison is exact, so even a slight
    // bend between them refuses the mark.
    if (n1.x != n2.x || n1.y != n2.y || n1.z != n2.z) {
        return false;
    }

    const CVector along = a2 - a1;
    // Ends closer than 0.1 give no dependable direction, so a tangent is made from the normal
    // instead: (0,1,0) crossed with (1,1,1) is (1,0,-1), which lies in the surface.
    CVector axisX = fastSqrt(along.lengthSq()) < kShortStreak ? n1.crossProduct(CVector(1.0f, 1.0f, 1.0f)) : along;
    axisX.normalize();
    const CVector axisY = n1.crossProduct(axisX);
    CMatrix frame;
    frame.setColumn(0, axisX);
    frame.setColumn(1, axisY);
    frame.setColumn(2, n1);
    // Checked before a slot is taken, so a bad frame costs no existing decal.
    if (frame.isBadRotMatrix()) {
        return false;
    }

    // The old decal in the slot is gone even when this one fails.
    SDecal* decal;
    if (isBulletType(type)) {
        decal = &bulletDecalList[nextBulletDecal];
        nextBulletDecal = (nextBulletDecal + 1) % kBulletDecals;
    } else {
        decal = &specialDecalList[nextSpecialDecal];
        nextSpecialDecal = (nextSpecialDecal + 1) % kSpecialDecals;
    }
    // Stays 0 until the corners have passed, so hitTest skips a half-filled record.
    decal->state = 0;
    normal = n1;
    end1 = a1;
    end2 = a2;
    decal->colour = info.colour;
    decal->normal = n1;
    decal->end1 = a1;
    decal->end2 = a2;

    float local[4][2] = {{-size, size}, {size, size}, {size, -size}, {-size, -size}};
    if (info.randomRotation != 0) {
        // The corners turn about their own anchor, within the surface plane.
        const float angle = fRand(-kPi, kPi);
        const float c = cosf(angle);
        const float s = sinf(angle);
        for (float* corner : local) {
            const float x = corner[0];
            const float y = corner[1];
            corner[0] = c * x - s * y;
            corner[1] = s * x + c * y;
        }
    }
    for (int k = 0; k < 4; ++k) {
        // Corners 0 and 3 belong to the first end, 1 and 2 to the second, so a streak reaches one
        // size past each end: ends 0.5 apart with size 0.1 give a mark 0.7 long and 0.2 wide.
        const CVector& anchor = k == 0 || k == 3 ? a1 : a2;
        decal->corners[k] = anchor + axisX * local[k][0] + axisY * local[k][1];
    }

    // Each corner needs geometry beneath it, which refuses marks hanging over an edge.
    if (info.checkCorners != 0) {
        for (const CVector& corner : decal->corners) {
            SCollisionResult hit;
            if (!castLevelRay(corner + n1 * kRayAbove, corner - n1 * kRayBelow, kCollisionPurposeDecal, hit)) {
                return false;
            }
        }
    }

    decal->state = 1;
    decal->lifetime = lifetime;
    decal->created = clock;
    decal->type = type;
    decal->radiusSq = size * size;
    decal->edgeU = unitOrZero(decal->corners[0] - decal->corners[1]);
    decal->edgeV = unitOrZero(decal->corners[3] - decal->corners[0]);
    for (int k = 0; k < 4; ++k) {
        decal->u[k] = info.u[k];
        decal->v[k] = info.v[k];
    }
    return true;
}

int CDecalManager::hitTest(const CVector& point, float radius, EDecalType type) const
{
    const bool bullets = isBulletType(type);
    const SDecal* const list = bullets ? bulletDecalList : specialDecalList;
    const int count = bullets ? kBulletDecals : kSpecialDecals;
    for (int i = 0; i < count; ++i) {
        const SDecal& decal = list[i];
        if (decal.state != 1) {
            continue;
        }
        // Squares are added, so a radius of 0.3 and a decal size of 0.4 reach 0.5. Only the two
        // ends are measured, not the stretch between them.
        const float reachSq = radius * radius + decal.radiusSq;
        if ((point - decal.end1).lengthSq() < reachSq || (point - decal.end2).lengthSq() < reachSq) {
            return i;
        }
    }
    return -1;
}

void CDecalManager::createBulletHole(CVector& point, CVector& normal, int surface, int ammoType)
{
    if (surface != 2) {
        return;
    }
    const EDecalType type = ammoType == eAmmoTurret ? eDecalTurretHole : eDecalBulletHole;
    // A separate copy is needed because createDecal writes to both ends; being equal, they also
    // bring in its test for an existing mark.
    CVector other = point;
    createDecal(point, other, normal, type, -1.0f, nullptr);
}

void CDecalManager::createGrenadeHole(CVector& point, CVector& normal, int surface)
{
    EDecalType type;
    if (surface == 3) {
        type = randomUnit() < 0.5f ? eDecalGrenadeMarkA : eDecalGrenadeMarkB;
    } else if (surface == 2) {
        type = eDecalGrenadeMarkB;
    } else {
        return;
    }
    CVector other = point;
    createDecal(point, other, normal, type, -1.0f, nullptr);
}

void CDecalManager::init() {}

bool CDecalManager::cache(CStrList& /*errors*/, CStrList& /*warnings*/)
{
    // Stays false while loading and turns true only if all the materials load. A missing one is
    // reported to the console, not through the error list, and caching still succeeds.
    decalManagerReady = false;
    bool allLoaded = true;
    for (int type = 0; type < kDecalTypes; ++type) {
        // Drops the reference from an earlier caching before the slot is overwritten.
        CMaterialCache::removeReference(decalMaterials[type]);
        String error;
        decalMaterials[type] = CMaterialCache::loadByName(kDecalMaterialNames[type], 1, error);
        // A disc without the decal materials still plays; its decals just have nothing to draw with.
        if (decalMaterials[type] == nullptr) {
            OSReport("Decal material \"%s\": %s\n", kDecalMaterialNames[type], static_cast<const char*>(error));
            allLoaded = false;
            continue;
        }
        decalMaterials[type]->cacheUngracefully();
    }
    decalManagerReady = allLoaded;
    return true;
}

void CDecalManager::reset()
{
    for (SDecal& decal : bulletDecalList) {
        // Clearing the state is enough to free a slot, since createDecal rewrites the other fields
        // before setting it to 1. The next indices can stay where they are.
        decal.state = 0;
    }
    for (SDecal& decal : specialDecalList) {
        decal.state = 0;
    }
    releaseMaterials();
}

void CDecalManager::kill()
{
    releaseMaterials();
    decalManagerReady = false;
}
