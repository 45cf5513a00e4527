/*
 * Keeps the collision shapes' common state and picks the routine that tests a pair of them. A
 * class-by-class table, filled once when the first geom is constructed, gives Collide its routine
 * and tells it whether the pair must be swapped. Most of the rest manages who owns a geom's pose:
 * a free placeable geom has its own heap block, an attached one points into its body, and a
 * transformed one points into its transform, which reads either of those as its parent. Changes of
 * pose, body or offset mark the geom moved, while changes of body or filter bits take it out of
 * the broad phase.
 */
#include "physics/geom.h"

#include "collision/bounding_volume_tree.h"
#include "foundation/core/fatal.h"
#include "foundation/memory/platform_heap.h"
#include "physics/body.h"
#include "physics/collide_cylinder_box.h"
#include "physics/colliders.h"
#include "physics/collide_cylinder_cylinder.h"
#include "physics/convex_geom.h"
#include "physics/cylinder_geom.h"
#include "physics/kernel_math.h"
#include "physics/set_geom.h"
#include "physics/space.h"
#include "physics/sweep_objects.h"

#include <cstring>

// Each hook starts null, so a caller tests the pointer before calling it, as GeomSetActor does.
SGeomActorHooks gGeomActorHooks = {nullptr, nullptr, nullptr};

namespace {

// Indexed by the first geom's class, then the second's. A null collider means the pair never makes
// contacts.
SColliderEntry gColliderTable[kGeomClassCount][kGeomClassCount];
bool gCollidersReady = false;

// A pose block: a 3x4 rotation followed by a position, freed through the rotation pointer.
const int kPoseFloats = 16;

// The block comes back uninitialised, so the caller fills both the rotation and the position.
// Floats 0 to 11 are the rotation and 12 to 15 the position.
float* allocPose(const char* failure)
{
    float* pose = static_cast<float*>(dlmalloc_malloc(sizeof(float) * kPoseFloats));
    if (pose == nullptr) {
        GTFO("%s", failure);
    }
    return pose;
}

// An unregistered geom has nothing to take out of the broad phase.
void removeFromBroadPhase(dxGeom* geom)
{
    if (geom->sweepHandle != -1) {
        gSweepObjects->removeObject(&geom->sweepHandle);
    }
}

// The pose block a free geom owns: its own storage, or what its transform's parent pointers name.
float* ownPose(const dxGeom* geom)
{
    // With a transform, rotation points inside the transform's own allocation and must not be
    // freed as a pose. The heap block is then reachable only through parentRotation.
    return geom->transform != nullptr ? geom->transform->parentRotation : geom->rotation;
}

// Leaves body and bodyNext as they were, so a caller that keeps the geom must set both afterwards.
void unlinkFromBody(dxGeom* geom)
{
    if (geom->body == nullptr) {
        return;
    }
    // Walks the links rather than the geoms, so the head needs no special case. With a list A, B,
    // C and B to remove, link stops at A's bodyNext, which then receives C.
    dxGeom** link = &geom->body->firstGeom;
    while (*link != nullptr && *link != geom) {
        link = &(*link)->bodyNext;
    }
    if (*link == geom) {
        *link = geom->bodyNext;
    }
}

void set(int class1, int class2, GeomCollider collider, bool reversed)
{
    gColliderTable[class1][class2].collider = collider;
    gColliderTable[class1][class2].reversed = reversed ? 1 : 0;
}

// One collider serves a pair of classes both ways: the other order is a reversed entry.
void setPair(int class1, int class2, GeomCollider collider)
{
    set(class1, class2, collider, false);
    // For a class against itself the second call would overwrite the same cell with a reversed
    // entry, and Collide would swap and negate for nothing.
    if (class1 != class2) {
        set(class2, class1, collider, true);
    }
}

}  // namespace

void initColliders()
{
    if (gCollidersReady) {
        return;
    }
    gCollidersReady = true;
    // Pairs that are not set below keep a null collider, which Collide reads as no contact.
    std::memset(gColliderTable, 0, sizeof(gColliderTable));
    setPair(kGeomClassSphere, kGeomClassSphere, CollideSphereSphere);
    setPair(kGeomClassSphere, kGeomClassBox, CollideSphereBox);
    setPair(kGeomClassSphere, kGeomClassPlane, CollideSpherePlane);
    setPair(kGeomClassBox, kGeomClassBox, CollideBoxBox);
    setPair(kGeomClassBox, kGeomClassPlane, CollideBoxPlane);
    setPair(kGeomClassCapsule, kGeomClassSphere, CollideCapsuleSphere);
    setPair(kGeomClassCapsule, kGeomClassBox, CollideCapsuleBox);
    setPair(kGeomClassCapsule, kGeomClassCapsule, CollideCapsuleCapsule);
    setPair(kGeomClassCapsule, kGeomClassPlane, CollideCapsulePlane);
    setPair(kGeomClassSphere, kGeomClassSet, CollideSetSphere);
    setPair(kGeomClassCapsule, kGeomClassSet, CollideSetCapsule);
    setPair(kGeomClassBox, kGeomClassSet, CollideSetBox);
    setPair(kGeomClassCylinder, kGeomClassSphere, CollideCylS);
    setPair(kGeomClassCylinder, kGeomClassBox, CollideCylBox);
    setPair(kGeomClassCylinder, kGeomClassCapsule, CollideCylCapsule);
    setPair(kGeomClassCylinder, kGeomClassCylinder, CollideCylCyl);
    setPair(kGeomClassCylinder, kGeomClassPlane, CollideCylPlane);
    setPair(kGeomClassCylinder, kGeomClassSet, CollideSetCylinder);
    setPair(kGeomClassConvex, kGeomClassCylinder, CollideConvexCylinder);
    setPair(kGeomClassConvex, kGeomClassConvex, CollideConvexConvex);
    setPair(kGeomClassConvex, kGeomClassSphere, CollideConvexSphere);
    setPair(kGeomClassConvex, kGeomClassBox, CollideConvexBox);
    setPair(kGeomClassConvex, kGeomClassCapsule, CollideConvexCapsule);
    setPair(kGeomClassConvex, kGeomClassPlane, CollideConvexPlane);
    setPair(kGeomClassConvex, kGeomClassSet, CollideConvexSet);
    // Each collider joins the table with its shapes: the cylinder is first against sphere, box,
    // capsule and plane, the convex hull first against every other shape and the set, and the set second
    // against every shape but the convex hull. Plane and set never collide with plane or set, and
    // spaces never collide as geoms.
}

// The class numbers are not range checked, so both must lie in 0 to kGeomClassCount - 1.
const SColliderEntry& colliderEntry(int class1, int class2)
{
    return gColliderTable[class1][class2];
}

int Collide(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int stride)
{
    if (o1 == o2) {
        return 0;
    }
    // The constructor leaves geomClass at -1, so a geom must have been given its class before it
    // gets here; -1 would index outside the table.
    const SColliderEntry& entry = gColliderTable[o1->geomClass][o2->geomClass];
    if (entry.collider == nullptr) {
        return 0;
    }
    if (entry.reversed == 0) {
        return entry.collider(o1, o2, flags, contacts, stride);
    }
    // The collider sees the pair swapped, so its normals point towards o2 and must be flipped to
    // point towards o1. With a sphere as o1 and a cylinder as o2, CollideCylS runs with the
    // cylinder first, and a normal of (0, -1, 0) towards the cylinder is returned as (0, 1, 0).
    // Position and depth do not depend on the order.
    const int count = entry.collider(o2, o1, flags, contacts, stride);
    for (int i = 0; i < count; ++i) {
        float* const normal = contactAt(contacts, stride, i)->normal;
        normal[0] = -normal[0];
        normal[1] = -normal[1];
        normal[2] = -normal[2];
    }
    return count;
}

dxGeom::dxGeom(dxSpace* space, bool placeable)
{
    // Every geom passes through here, so the table is filled before any pair can exist.
    initColliders();
    geomClass = -1;
    sweepHandle = -1;
    material = eGeomMaterialDefault;
    next = nullptr;
    prevLink = nullptr;
    parentSpace = nullptr;
    // The moved marks include the stale-bounds bit, so the zero box set below is only a
    // placeholder until computeAABB runs.
    flags = kGeomMovedMarks | kGeomEnabled;
    for (float& bound : aabb) {
        bound = 0.0f;
    }
    actor = nullptr;
    groundType = 0;
    body = nullptr;
    bodyNext = nullptr;
    rotation = nullptr;
    position = nullptr;
    lastPosition = nullptr;
    // A geom that is not placeable keeps null pose pointers, so the pose setters must not be used
    // on it.
    if (placeable) {
        flags |= kGeomPlaceable;
        rotation = allocPose("Out of memory");
        // Position is an interior pointer of the same block; only rotation may be passed to the
        // heap.
        position = rotation + 12;
        dRSetIdentity(rotation);
        for (int i = 0; i < 4; ++i) {
            position[i] = 0.0f;
        }
    }
    islandStamp = 0;
    notifyContext = nullptr;
    notifyCallback = nullptr;
    notifyThreshold = 0.0f;
    collideFilterCallback = nullptr;
    transform = nullptr;
    levelCacheSlot = -1;
    categoryBits = 0xFFFFFFFFu;
    collideBits = 0xFFFFFFFFu;
    // Comes last so that the space receives a geom whose base fields are all set. The derived
    // constructor has not run yet: geomClass is still -1, and a virtual call from here would not
    // reach the derived class.
    if (space != nullptr) {
        SpaceAdd(space, this);
    }
}

dxGeom::~dxGeom()
{
    // Geoms made in no space (the level set, a cylinder's hull) have nothing to leave.
    if (parentSpace != nullptr) {
        SpaceRemove(parentSpace, this);
    }
    // An attached geom's pose belongs to its body, so only a free geom has a block to release.
    // This must come before the transform is freed, because ownPose may read the block's address
    // out of it.
    if ((flags & kGeomPlaceable) != 0 && body == nullptr) {
        dlmalloc_free(ownPose(this));
    }
    dlmalloc_free(transform);
    unlinkFromBody(this);
    CBoundingVolumeNode::releaseGeom(this);
}

bool dxGeom::AABBTest(dxGeom* /*other*/, float* /*bounds*/)
{
    return true;
}

void GeomDestroy(dxGeom* geom)
{
    delete geom;
}

void GeomTransformUpdate(dxGeom* geom)
{
    SGeomTransform* const t = geom->transform;
    // Must come before the world position is overwritten, or the previous position would be lost.
    dCopy3(t->lastPosition, t->worldPosition);
    // Turns the offset into the parent's frame, then adds the parent's position. With an unrotated
    // parent at (5, 0, 0) and an offset of (0, 1, 0), the world position is (5, 1, 0).
    dMULTIPLY0_331(t->worldPosition, t->parentRotation, t->offsetPosition);
    for (int i = 0; i < 3; ++i) {
        t->worldPosition[i] += t->parentPosition[i];
    }
    // Column by column: world rotation = parent rotation * offset rotation.
    for (int j = 0; j < 3; ++j) {
        // Matrices are stored as three rows of four floats, so column j sits at j, 4 + j and 8 +
        // j. The fourth float of each row is not written here.
        const float column[3] = {t->offsetRotation[j], t->offsetRotation[4 + j], t->offsetRotation[8 + j]};
        float turned[3];
        dMULTIPLY0_331(turned, t->parentRotation, column);
        t->worldRotation[j] = turned[0];
        t->worldRotation[4 + j] = turned[1];
        t->worldRotation[8 + j] = turned[2];
    }
}

void GeomTransformPlace(dxGeom* geom)
{
    GeomTransformUpdate(geom);
    // Overwrites the previous position that the update has just saved, so the two positions are
    // equal after a placement.
    dCopy3(geom->transform->lastPosition, geom->transform->worldPosition);
}

void GeomSetPosition(dxGeom* geom, float x, float y, float z)
{
    // An attached geom has no pose of its own to write; its pointers lead to the body's storage,
    // so the body's setter does the work.
    if (geom->body != nullptr) {
        BodySetPosition(geom->body, x, y, z);
        return;
    }
    const float p[3] = {x, y, z};
    if (geom->transform == nullptr) {
        dCopy3(geom->position, p);
    } else {
        // The position given is the parent's, not the shape's. The world position is derived from
        // it and ends up away from it by the turned offset.
        dCopy3(geom->transform->parentPosition, p);
        GeomTransformPlace(geom);
    }
    GeomMoved(geom);
}

void GeomSetRotation(dxGeom* geom, const float* R)
{
    if (geom->body != nullptr) {
        BodySetRotation(geom->body, R);
        return;
    }
    float* const target = geom->transform == nullptr ? geom->rotation : geom->transform->parentRotation;
    // R must hold twelve floats in the same three rows of four; the padding float of each row is
    // copied too.
    std::memcpy(target, R, sizeof(float) * 12);
    if (geom->transform != nullptr) {
        GeomTransformPlace(geom);
    }
    GeomMoved(geom);
}

// Returns the live storage, not a copy. For an untransformed geom the pointer goes stale when
// GeomSetBody changes the body, since the pose then lives elsewhere.
const float* GeomGetPosition(const dxGeom* geom)
{
    return geom->position;
}

const float* GeomGetRotation(const dxGeom* geom)
{
    return geom->rotation;
}

void GeomSetBody(dxGeom* geom, dxBody* body)
{
    if (body != geom->body) {
        // Setting the same body again skips this, so the geom keeps its broad-phase entry.
        removeFromBroadPhase(geom);
    }
    if (body != nullptr) {
        // Only a free geom owns a block, and it must be released while the pointers still name it;
        // they are redirected to the body further down. The early return below cannot follow this
        // free, because here geom->body is null and body is not.
        if (geom->body == nullptr && (geom->flags & kGeomPlaceable) != 0) {
            dlmalloc_free(ownPose(geom));
        }
        if (body == geom->body) {
            return;
        }
        unlinkFromBody(geom);
        geom->body = body;
        // The geom becomes the head of the body's list, so the body's geoms are listed newest
        // first.
        geom->bodyNext = body->firstGeom;
        body->firstGeom = geom;
        if (geom->transform == nullptr) {
            geom->rotation = body->rotation;
            geom->position = body->position;
            geom->lastPosition = body->lastPosition;
        } else {
            // Only the parent pointers change. The geom's own pose pointers stay on the
            // transform's world part, which is recomputed from the body's pose.
            geom->transform->parentRotation = body->rotation;
            geom->transform->parentPosition = body->position;
            GeomTransformPlace(geom);
        }
        GeomMoved(geom);
        return;
    }
    dxBody* const old = geom->body;
    if (old == nullptr) {
        return;
    }
    // The pose is copied from the body while old is still at hand, so the geom stays in place. The
    // block now belongs to the geom and is released by the next attachment or by the destructor.
    float* const pose = allocPose("GeomSetBody - Out of memory");
    std::memcpy(pose, old->rotation, sizeof(float) * 12);
    std::memcpy(pose + 12, old->position, sizeof(float) * 4);
    if (geom->transform == nullptr) {
        geom->rotation = pose;
        geom->position = pose + 12;
        // A free geom without a transform has no previous position, and the old pointer would
        // still lead into the body.
        geom->lastPosition = nullptr;
    } else {
        geom->transform->parentRotation = pose;
        geom->transform->parentPosition = pose + 12;
        GeomTransformPlace(geom);
    }
    unlinkFromBody(geom);
    geom->body = nullptr;
    geom->bodyNext = nullptr;
    // Detaching left the broad phase above; a static geom that is never placed again must still be
    // taken in at the next pass.
    GeomMoved(geom);
}

dxBody* GeomGetBody(const dxGeom* geom)
{
    return geom->body;
}

dxGeom* GeomGetBodyNext(const dxGeom* geom)
{
    return geom->bodyNext;
}

SGeomTransform* CreateGeomTransform()
{
    SGeomTransform* const transform = static_cast<SGeomTransform*>(dlmalloc_malloc(sizeof(SGeomTransform)));
    if (transform == nullptr) {
        GTFO("CreateGeomTransform - Out of memory");
    }
    // Zeroing gives a null offset and clears the padding floats, which later updates do not write.
    // The offset rotation is all zero too, so it must be filled before the transform is used.
    std::memset(transform, 0, sizeof(SGeomTransform));
    return transform;
}

void GeomCreateTransform(dxGeom* geom, const float* offsetPosition, const float* offsetRotation)
{
    SGeomTransform* const transform = CreateGeomTransform();
    if (offsetPosition != nullptr) {
        dCopy3(transform->offsetPosition, offsetPosition);
    }
    if (offsetRotation != nullptr) {
        std::memcpy(transform->offsetRotation, offsetRotation, sizeof(float) * 12);
    } else {
        // Indices 0, 5 and 10 are the diagonal of a 3x4 row matrix; the other entries are already
        // zero.
        transform->offsetRotation[0] = 1.0f;
        transform->offsetRotation[5] = 1.0f;
        transform->offsetRotation[10] = 1.0f;
    }
    GeomSetTransform(geom, transform);
}

void GeomSetTransform(dxGeom* geom, SGeomTransform* transform)
{
    // The current pose pointers, whether the geom's own block or its body's, must be saved as the
    // parent before they are redirected below. A second transform would take the first one's world
    // part as its parent and lose the block's address.
    transform->parentRotation = geom->rotation;
    transform->parentPosition = geom->position;
    geom->transform = transform;
    geom->rotation = transform->worldRotation;
    geom->position = transform->worldPosition;
    geom->lastPosition = transform->lastPosition;
    GeomTransformPlace(geom);
    GeomMoved(geom);
}

// The geom must already have a transform. Placing it again makes the new offset take effect
// without showing as motion.
void GeomSetTransformPosition(dxGeom* geom, float x, float y, float z)
{
    float* const offset = geom->transform->offsetPosition;
    offset[0] = x;
    offset[1] = y;
    offset[2] = z;
    GeomTransformPlace(geom);
    GeomMoved(geom);
}

const float* GeomGetTransformPosition(const dxGeom* geom)
{
    return geom->transform->offsetPosition;
}

bool GeomIsTransformed(const dxGeom* geom)
{
    return geom->transform != nullptr;
}

void GeomEnable(dxGeom* geom)
{
    if ((geom->flags & kGeomEnabled) == 0) {
        GeomMoved(geom);
        geom->flags |= kGeomEnabled;
    }
}

void GeomDisable(dxGeom* geom)
{
    // Disabling a geom that is already disabled does nothing, so repeated calls do not mark it
    // moved.
    if ((geom->flags & kGeomEnabled) != 0) {
        GeomMoved(geom);
        geom->flags &= ~kGeomEnabled;
    }
}

bool GeomIsEnabled(const dxGeom* geom)
{
    return (geom->flags & kGeomEnabled) != 0;
}

void GeomSetCategoryBits(dxGeom* geom, u32 bits)
{
    // An unchanged value returns without touching the broad phase, so setting the same bits
    // repeatedly does not force a new registration.
    if (bits != geom->categoryBits) {
        removeFromBroadPhase(geom);
        geom->categoryBits = bits;
    }
}

void GeomSetCollideBits(dxGeom* geom, u32 bits)
{
    if (bits != geom->collideBits) {
        removeFromBroadPhase(geom);
        geom->collideBits = bits;
    }
}

u32 GeomGetCollideBits(const dxGeom* geom)
{
    return geom->collideBits;
}

void GeomSetMaterial(dxGeom* geom, EGeomMaterial material)
{
    geom->material = material;
}

EGeomMaterial GeomGetMaterial(const dxGeom* geom)
{
    return geom->material;
}

void GeomSetGroundType(dxGeom* geom, int groundType)
{
    geom->groundType = groundType;
}

int GeomGetGroundType(const dxGeom* geom)
{
    return geom->groundType;
}

void GeomSetActor(dxGeom* geom, CActor* actor)
{
    geom->actor = actor;
    // The handle is taken once, at this call; registering the hook later does not fill in handles
    // of geoms set earlier. A null actor is passed on as well, so the hook must accept one.
    geom->actorHandle = gGeomActorHooks.handleOf != nullptr ? gGeomActorHooks.handleOf(actor) : SGeomActorHandle();
}

CActor* GeomGetActor(const dxGeom* geom)
{
    return geom->actor;
}

int GeomGetClass(const dxGeom* geom)
{
    return geom->geomClass;
}

void GeomSetNotifyContactCallback(dxGeom* geom, GeomNotifyContactCallback callback)
{
    geom->notifyCallback = callback;
}

void GeomSetNotifyContext(dxGeom* geom, void* context)
{
    geom->notifyContext = context;
}

void GeomSetNotifyContactThreshold(dxGeom* geom, float threshold)
{
    geom->notifyThreshold = threshold;
}

void GeomSetCollideFilterCallback(dxGeom* geom, GeomCollideFilterCallback callback)
{
    geom->collideFilterCallback = callback;
}
