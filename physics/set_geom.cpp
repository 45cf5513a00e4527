#include "physics/set_geom.h"

#include "collision/bounding_volume_tree.h"
#include "collision/collision_info.h"
#include "foundation/memory/scratch_memory.h"
#include "physics/body.h"
#include "physics/convex_geom.h"
#include "physics/cylinder_geom.h"
#include "physics/shapes.h"
#include "physics/sweep_objects.h"

#include <cmath>
#include <new>

namespace {

const float kSetExtent = 999999.0f;
// The tunnelling ray reaches this far past the geom's position, and a corrected geom stops this much
// more than half its radius short of the crossing.
const float kRayOvershoot = 0.01f;
const float kStandOff = 0.02f;
// Geoms at least this big are traced only when they moved more than this share of their radius.
const float kSmallRadius = 0.1f;
const float kMoveShare = 0.9f;

float halfSmallestSide(const dxGeom* geom)
{
    float lengths[4];
    GeomBoxGetLengths(geom, lengths);
    return 0.5f * fminf(lengths[0], fminf(lengths[1], lengths[2]));
}

// Which caller asks for a tunnelling radius: the colliders, or the sweep's triangle-list road.
enum ERadiusUse { eRadiusForCollider, eRadiusForTriList };

// The radius the tunnelling check uses for the geom; false for a class without one, which must
// collide with the level through its own collider. A cylinder shorter than its radius can slip
// through a wall end first, so the triangle-list road judges it by its length.
bool tunnelingRadius(const dxGeom* geom, ERadiusUse use, float& radius)
{
    switch (geom->geomClass) {
    case kGeomClassSphere:
        radius = GeomSphereGetRadius(geom);
        return true;
    case kGeomClassBox:
        radius = halfSmallestSide(geom);
        return true;
    case kGeomClassCapsule: {
        float length = 0.0f;
        GeomCapsuleGetParams(geom, &radius, &length);
        return true;
    }
    case kGeomClassCylinder: {
        float length = 0.0f;
        GeomCylinderGetParams(geom, &radius, &length, nullptr);
        if (use == eRadiusForTriList) {
            radius = fminf(radius, length);
        }
        return true;
    }
    case kGeomClassConvex:
        radius = GeomConvexMinDistOut(geom);
        return true;
    default:
        return false;
    }
}

CVector vectorOf(const float* v)
{
    return CVector(v[0], v[1], v[2]);
}

// Moves the body, and the bounds and transformed positions of all its geoms, by delta, without
// marking anything moved: only the pose is put back, velocities, rotation and last positions stay. A
// hull's placed vertices and centre go back with it, since its tests read them and not the pose.
void moveBodyBy(dxBody* body, const CVector& delta)
{
    const float d[3] = {delta.x, delta.y, delta.z};
    for (int axis = 0; axis < 3; ++axis) {
        body->position[axis] += d[axis];
    }
    for (dxGeom* g = body->firstGeom; g != nullptr; g = g->bodyNext) {
        for (int axis = 0; axis < 3; ++axis) {
            g->aabb[2 * axis] += d[axis];
            g->aabb[2 * axis + 1] += d[axis];
        }
        if (g->geomClass == kGeomClassConvex) {
            static_cast<dxConvex*>(g)->shiftWorld(delta);
        }
        if (g->transform != nullptr) {
            for (int axis = 0; axis < 3; ++axis) {
                g->transform->worldPosition[axis] += d[axis];
            }
        }
    }
}

// One collider call: the query on the scratch stack, the results on this stack, the tunnelling check,
// the primitive set up from the corrected pose, the contact pass.
typedef void (*SetUpPrimitive)(CCollisionInfo& query, SCollisionResult* results, dxGeom* geom, const dxBody* body);

int collideWithSet(dxGeom* o1, dxGeom* o2, ContactGeom* contact, int skip, SetUpPrimitive setUp)
{
    void* const block = pushScratchMemory(sizeof(CCollisionInfo));
    CCollisionInfo* const query = new (block) CCollisionInfo;
    CScratchLocalCleanupHelper<CCollisionInfo> guard(query, __FILE__, __LINE__);
    SCollisionResult results[kSetMaxContacts];
    const dxBody* const body = o1->body;
    float radius = 0.0f;
    tunnelingRadius(o1, eRadiusForCollider, radius);
    STunnelingData data;
    checkTunneling(query, o1, radius, data);
    setUp(*query, results, o1, body);
    return createContactList(query, results, o1, o2, contact, skip, false, data);
}

void setUpSphere(CCollisionInfo& query, SCollisionResult* /*results*/, dxGeom* geom, const dxBody* /*body*/)
{
    query.setupSphereODE(GeomGetPosition(geom), GeomSphereGetRadius(geom));
}

void setUpBox(CCollisionInfo& query, SCollisionResult* /*results*/, dxGeom* geom, const dxBody* body)
{
    float lengths[4];
    GeomBoxGetLengths(geom, lengths);
    if (body == nullptr) {
        query.setupBoxODE(GeomGetPosition(geom), GeomGetRotation(geom), lengths);
        return;
    }
    // The box's motion lets the box tests tell the faces it approaches.
    const float* const v = body->linearVel;
    query.setupBoxHintODE(GeomGetPosition(geom), GeomGetRotation(geom), lengths, v[0], v[1], v[2]);
}

void setUpCapsule(CCollisionInfo& query, SCollisionResult* /*results*/, dxGeom* geom, const dxBody* /*body*/)
{
    float radius = 0.0f;
    float length = 0.0f;
    GeomCapsuleGetParams(geom, &radius, &length);
    query.setupCapsuleODE(GeomGetPosition(geom), GeomGetRotation(geom), length, radius);
}

void setUpCylinder(CCollisionInfo& query, SCollisionResult* /*results*/, dxGeom* geom, const dxBody* /*body*/)
{
    float radius = 0.0f;
    float length = 0.0f;
    GeomCylinderGetParams(geom, &radius, &length, nullptr);
    query.setupCylinderODE(GeomGetPosition(geom), GeomGetRotation(geom), length, radius);
}

void setUpConvex(CCollisionInfo& query, SCollisionResult* results, dxGeom* geom, const dxBody* /*body*/)
{
    setupInfoConvex(query, results, geom);
}

}  // namespace

int levelPurposeOf(const dxGeom* geom)
{
    return (geom->collideBits & kCollideBitLevelPurpose) != 0 ? kSetPurposeFlagged : kSetPurposePlain;
}

void ignoreRoomPartsForPurpose(int purpose)
{
    bvt_setRoomPartFlagsToIgnore(ignoreRoomPartFlagsForPurposeTable[purpose]);
}

void setContactFromResult(ContactGeom& contact, const SCollisionResult& result)
{
    contact.position[0] = result.point.x;
    contact.position[1] = result.point.y;
    contact.position[2] = result.point.z;
    contact.normal[0] = result.normal.x;
    contact.normal[1] = result.normal.y;
    contact.normal[2] = result.normal.z;
    contact.depth = result.t;
    contact.groundType = result.groundType;
    contact.userIndex0 = result.userIndex0;
    contact.userIndex1 = result.userIndex1;
}

dxSet::dxSet(dxSpace* space) : dxGeom(space, false)
{
    geomClass = kGeomClassSet;
}

void dxSet::computeAABB()
{
    for (int axis = 0; axis < 3; ++axis) {
        aabb[2 * axis] = -kSetExtent;
        aabb[2 * axis + 1] = kSetExtent;
    }
}

dxGeom* CreateSet(dxSpace* space)
{
    dxSet* const set = new (std::nothrow) dxSet(space);
    if (set != nullptr) {
        set->computeAABB();
    }
    return set;
}

int CollideSetSphere(dxGeom* o1, dxGeom* o2, int /*flags*/, ContactGeom* contact, int skip)
{
    return collideWithSet(o1, o2, contact, skip, setUpSphere);
}

int CollideSetBox(dxGeom* o1, dxGeom* o2, int /*flags*/, ContactGeom* contact, int skip)
{
    return collideWithSet(o1, o2, contact, skip, setUpBox);
}

int CollideSetCapsule(dxGeom* o1, dxGeom* o2, int /*flags*/, ContactGeom* contact, int skip)
{
    return collideWithSet(o1, o2, contact, skip, setUpCapsule);
}

int CollideSetCylinder(dxGeom* o1, dxGeom* o2, int /*flags*/, ContactGeom* contact, int skip)
{
    return collideWithSet(o1, o2, contact, skip, setUpCylinder);
}

int CollideConvexSet(dxGeom* o1, dxGeom* o2, int /*flags*/, ContactGeom* contact, int skip)
{
    return collideWithSet(o1, o2, contact, skip, setUpConvex);
}

int checkTunnelingTrivialReject(dxGeom* geom, float radius)
{
    const dxBody* const body = geom->body;
    if (body == nullptr || body->fidelity == eSimFidelityDebris || radius < 0.0f) {
        return 1;
    }
    const CVector moved = vectorOf(geom->position) - vectorOf(geom->lastPosition);
    const float movedSq = moved.lengthSq();
    if (movedSq == 0.0f) {
        return 1;
    }
    const float reach = kMoveShare * radius;
    if (radius >= kSmallRadius && movedSq <= reach * reach) {
        return 1;
    }
    return 0;
}

void checkTunneling(CCollisionInfo* query, dxGeom* geom, float radius, STunnelingData& data)
{
    data.state = 0;
    if (checkTunnelingTrivialReject(geom, radius) == 1) {
        return;
    }
    const CVector last = vectorOf(geom->lastPosition);
    const CVector current = vectorOf(geom->position);
    const CVector path = current - last;
    const float length = path.length();
    const float reach = length + kRayOvershoot;
    query->setupRay(last, last + path * (reach / length));
    if ((geom->categoryBits & kCategoryBitPhysicsObject) != 0) {
        query->ignoreActorType("!CPhysicsObjectBase");
    } else {
        query->ignoreCount = -1;
    }
    // The ray leaves out the faces the contact pass that follows leaves out, not whatever the last
    // walk of the tree chose.
    ignoreRoomPartsForPurpose(levelPurposeOf(geom));
    if (!query->intersectBVT(CBoundingVolumeNode::root)) {
        query->setDefaults();
        return;
    }
    data.state = 2;
    const int count = query->getResultCount();
    data.normal = query->getResult(count > 0 ? count - 1 : 0)->normal;
    const float t = query->maxT;
    query->setDefaults();
    float travel = t * reach - 0.5f * radius - kStandOff;
    travel = travel > 0.0f ? travel : 0.0f;
    const CVector corrected = last + path * (travel / length);
    data.point = corrected;
    data.depth = 0.5f * radius;
    moveBodyBy(geom->body, corrected - current);
}

int createContactList(CCollisionInfo* query, SCollisionResult* results, dxGeom* o1, dxGeom* /*o2*/,
                      ContactGeom* contact, int skip, bool /*unused*/, STunnelingData& data)
{
    query->purpose = levelPurposeOf(o1);
    // Only the level's triangles: actors collide with the geom through the broad phase.
    query->ignoreCount = -1;
    if (o1->collideBits == 1) {
        // A geom that collides with nothing but the set passes through the level's breakable pieces.
        query->ignoreBreakableFaces = true;
    }
    query->setResultList(results, 0, kSetMaxContacts);
    ignoreRoomPartsForPurpose(query->purpose);
    query->intersectBVT(CBoundingVolumeNode::root);
    opposingNormals(results, query->getResultCount());
    if (data.state != 0) {
        query->createResult(data.point.x, data.point.y, data.point.z, data.normal.x, data.normal.y, data.normal.z,
                            data.depth, nullptr, 0.0f, 0.0f, nullptr);
    }
    const int count = query->getResultCount();
    for (int i = 0; i < count; ++i) {
        setContactFromResult(*contactAt(contact, skip, i), results[i]);
    }
    return count;
}

CBoundingVolumeNode** CollideSetCreateTriList(dxGeom* geom, CBoundingVolumeNode** list, int capacity)
{
    float radius = 0.0f;
    if (!tunnelingRadius(geom, eRadiusForTriList, radius) || checkTunnelingTrivialReject(geom, radius) == 0) {
        return nullptr;
    }
    ignoreRoomPartsForPurpose(levelPurposeOf(geom));
    CBoundingVolumeNode* const root = CBoundingVolumeNode::root;
    if (root == nullptr) {
        return list;
    }
    const float* const b = geom->aabb;
    const CBoundingBox3D box(CVector(b[0], b[2], b[4]), CVector(b[1], b[3], b[5]));
    return root->intersectAABBCreateTriListList(box, list, capacity);
}
