/*
 * Sets up the program-wide physics state over a small hand-built level and takes it down again. A
 * test constructs the object, adds quads to the triangle list, calls build() to turn them into the
 * room's tree and the global tree root, and adds bodies. The object must exist before the bodies,
 * as they go into the world and space of gPhysics. Since that state is shared, levels must not
 * overlap in time.
 */
#include "tests/support/sets/physics_level.h"

#include "collision/bounding_volume_tree.h"
#include "foundation/math/bounding_box.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/streams/memory_stream.h"
#include "physics/body.h"
#include "physics/geom.h"
#include "physics/joint.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "physics/shapes.h"
#include "physics/solver.h"
#include "physics/space.h"
#include "physics/sweep_objects.h"
#include "physics/world.h"
#include "tests/support/sets/level_set.h"

#include <string>
#include <utility>

namespace {

STreeVertex vertex(const CVector& p)
{
    return {p.x, p.y, p.z};
}

// Two triangles over the corners in order, turned so that their normal is the outward one.
void addQuad(std::vector<STreeTriangle>& out, const CVector& a, CVector b, const CVector& c, CVector d,
             const CVector& outward)
{
    // The corners run round the quad here, so exchanging b and d reverses the turn and keeps the
    // diagonal from a to c. For addSolid's -x face the cross product points along +x, its dot
    // product with (-1, 0, 0) is negative, and the swap happens.
    if ((b - a).crossProduct(c - a).dotProduct(outward) < 0.0f) {
        std::swap(b, d);
    }
    // Zeroed, so both triangles belong to part 0, the one whose ground type build() sets.
    STreeTriangle first = {};
    first.corners[0] = vertex(a);
    first.corners[1] = vertex(b);
    first.corners[2] = vertex(c);
    STreeTriangle second = first;
    second.corners[1] = vertex(c);
    second.corners[2] = vertex(d);
    out.push_back(first);
    out.push_back(second);
}

dxBody* addBody(dxGeom* geom, const Mass& mass, const CVector& at)
{
    dxBody* const body = BodyCreate(gPhysics->mainWorld);
    GeomSetBody(geom, body);
    BodySetPosition(body, at.x, at.y, at.z);
    BodySetMass(body, &mass);
    BodyEnable(body);
    return body;
}

}  // namespace

CPhysicsLevel::CPhysicsLevel(const CVector& lo, const CVector& hi)
{
    initScratchMemory();
    SSolverInstance::InitSDM();
    CSweepObjects::InitSDM();
    CSweepObjects::init();
    gSweepObjects->initQuadtree(CBoundingBox3D(lo, hi));
    gPhysics->init();
    gPhysics->initSet();
}

CPhysicsLevel::~CPhysicsLevel()
{
    // Needs the world and space, so it comes before they are killed. Scratch memory, set up first,
    // goes last.
    clearBodies();
    gPhysics->killSet();
    gPhysics->kill();
    gSweepObjects->freeQuadtree();
    CSweepObjects::ClearSDM();
    SSolverInstance::ClearSDM();
    // The root points into room's tree, and room, being a member, is destroyed after this body:
    // left set, the root would dangle.
    CBoundingVolumeNode::root = nullptr;
    bvt_setRoomPartFlagsToIgnore(0);
    killScratchMemory();
}

void CPhysicsLevel::addFloor(float half)
{
    addQuad(triangles, CVector(-half, 0, -half), CVector(-half, 0, half), CVector(half, 0, half),
            CVector(half, 0, -half), CVector(0, 1, 0));
}

void CPhysicsLevel::addSolid(const CVector& lo, const CVector& hi)
{
    // lo must be below hi on each axis: the outward directions are fixed, so exchanged bounds
    // would turn faces inward.
    addQuad(triangles, CVector(lo.x, lo.y, lo.z), CVector(lo.x, hi.y, lo.z), CVector(lo.x, hi.y, hi.z),
            CVector(lo.x, lo.y, hi.z), CVector(-1, 0, 0));
    addQuad(triangles, CVector(hi.x, lo.y, lo.z), CVector(hi.x, hi.y, lo.z), CVector(hi.x, hi.y, hi.z),
            CVector(hi.x, lo.y, hi.z), CVector(1, 0, 0));
    addQuad(triangles, CVector(lo.x, lo.y, lo.z), CVector(hi.x, lo.y, lo.z), CVector(hi.x, lo.y, hi.z),
            CVector(lo.x, lo.y, hi.z), CVector(0, -1, 0));
    addQuad(triangles, CVector(lo.x, hi.y, lo.z), CVector(hi.x, hi.y, lo.z), CVector(hi.x, hi.y, hi.z),
            CVector(lo.x, hi.y, hi.z), CVector(0, 1, 0));
    addQuad(triangles, CVector(lo.x, lo.y, lo.z), CVector(hi.x, lo.y, lo.z), CVector(hi.x, hi.y, lo.z),
            CVector(lo.x, hi.y, lo.z), CVector(0, 0, -1));
    addQuad(triangles, CVector(lo.x, lo.y, hi.z), CVector(hi.x, lo.y, hi.z), CVector(hi.x, hi.y, hi.z),
            CVector(lo.x, hi.y, hi.z), CVector(0, 0, 1));
}

void CPhysicsLevel::build()
{
    flagEdgesAndVertices(triangles);
    room.allocGeometryMemory(0, 1);
    room.collisionParts[0].groundType = kGroundType;
    // The tree goes through its binary form and the loader instead of being linked by hand.
    // Triangles added later are not in it.
    const std::string block = buildTreeBlock(buildTree(triangles));
    CInStreamMemory in(block.data(), static_cast<int>(block.size()));
    room.tree.loadBinary(in, &room);
    CBoundingVolumeNode::root = room.tree.root;
}

dxBody* CPhysicsLevel::addBox(const CVector& sides, float mass, const CVector& at)
{
    Mass m;
    MassSetBoxTotal(&m, mass, sides.x, sides.y, sides.z);
    return addBody(CreateBox(gPhysics->mainSpace, sides.x, sides.y, sides.z), m, at);
}

dxBody* CPhysicsLevel::addSphere(float radius, float mass, const CVector& at)
{
    Mass m;
    // The density of 1 is only a start: MassAdjust then brings the mass to the requested total.
    MassSetSphere(&m, 1.0f, radius);
    MassAdjust(&m, mass);
    return addBody(CreateSphere(gPhysics->mainSpace, radius), m, at);
}

dxBody* CPhysicsLevel::addCapsule(float radius, float length, float mass, const CVector& at)
{
    Mass m;
    MassSetCapsule(&m, 1.0f, 3, radius, length);
    MassAdjust(&m, mass);
    return addBody(CreateCapsule(gPhysics->mainSpace, radius, length), m, at);
}

void CPhysicsLevel::clearBodies()
{
    // Each loop takes the head of a list until none is left, so it relies on the destroy call to
    // unlink it. Geoms and joints go before the bodies they may refer to. Body pointers handed out
    // earlier are invalid afterwards.
    dxSpace* const space = gPhysics->mainSpace;
    while (space != nullptr && space->firstGeom != nullptr) {
        GeomDestroy(space->firstGeom);
    }
    dxWorld* const world = gPhysics->mainWorld;
    while (world != nullptr && world->firstJoint != nullptr) {
        JointDestroy(world->firstJoint);
    }
    while (world != nullptr && world->firstBody != nullptr) {
        BodyDestroy(world->firstBody);
    }
}
