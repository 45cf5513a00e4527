// The level set in the kernel: its colliders, the tunnelling check that keeps fast and small bodies
// on the near side of thin walls, and the sweep space's pass over the level.
#include "collision/bounding_volume_tree.h"
#include "collision/collision_info.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/streams/memory_stream.h"
#include "physics/body.h"
#include "physics/contact.h"
#include "physics/contact_group.h"
#include "physics/convex_geom.h"
#include "physics/cylinder_geom.h"
#include "physics/geom.h"
#include "physics/joint_group.h"
#include "physics/kernel_math.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "physics/set_geom.h"
#include "physics/shapes.h"
#include "physics/solver.h"
#include "physics/sweep_objects.h"
#include "physics/sweep_space.h"
#include "physics/world.h"
#include "physics/world_step.h"
#include "tests/support/sets/level_set.h"
#include "tools/lib/tree/tree_writer.h"
#include "world/room.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

const float kStep = 0.025f;

// Collision parts of the test levels.
const int kPartPlain = 0;
const int kPartBreakable = 1;
// Flagged with a bit that only the plain purpose's mask holds.
const int kPartPlainMasked = 2;
const int kPartCount = 3;
const s32 kBreakerIndex = 2;
const u32 kPlainOnlyFlag = 0x20000000u;

STreeVertex vertex(const CVector& p)
{
    return {p.x, p.y, p.z};
}

// Two triangles over the corners in order, turned so that their normal is the outward one.
void addQuad(std::vector<STreeTriangle>& out, const CVector& a, CVector b, const CVector& c, CVector d,
             const CVector& outward, int part)
{
    if ((b - a).crossProduct(c - a).dotProduct(outward) < 0.0f) {
        std::swap(b, d);
    }
    STreeTriangle first;
    first.corners[0] = vertex(a);
    first.corners[1] = vertex(b);
    first.corners[2] = vertex(c);
    first.part = static_cast<u32>(part);
    STreeTriangle second = first;
    second.corners[1] = vertex(c);
    second.corners[2] = vertex(d);
    out.push_back(first);
    out.push_back(second);
}

// A level floor at y = 0, from -half to half on x and z.
void addFloor(std::vector<STreeTriangle>& out, float half, int part = kPartPlain)
{
    addQuad(out, CVector(-half, 0, -half), CVector(-half, 0, half), CVector(half, 0, half), CVector(half, 0, -half),
            CVector(0, 1, 0), part);
}

// A closed box with outward faces.
void addSolid(std::vector<STreeTriangle>& out, const CVector& lo, const CVector& hi, int part = kPartPlain)
{
    addQuad(out, CVector(lo.x, lo.y, lo.z), CVector(lo.x, hi.y, lo.z), CVector(lo.x, hi.y, hi.z),
            CVector(lo.x, lo.y, hi.z), CVector(-1, 0, 0), part);
    addQuad(out, CVector(hi.x, lo.y, lo.z), CVector(hi.x, hi.y, lo.z), CVector(hi.x, hi.y, hi.z),
            CVector(hi.x, lo.y, hi.z), CVector(1, 0, 0), part);
    addQuad(out, CVector(lo.x, lo.y, lo.z), CVector(hi.x, lo.y, lo.z), CVector(hi.x, lo.y, hi.z),
            CVector(lo.x, lo.y, hi.z), CVector(0, -1, 0), part);
    addQuad(out, CVector(lo.x, hi.y, lo.z), CVector(hi.x, hi.y, lo.z), CVector(hi.x, hi.y, hi.z),
            CVector(lo.x, hi.y, hi.z), CVector(0, 1, 0), part);
    addQuad(out, CVector(lo.x, lo.y, lo.z), CVector(hi.x, lo.y, lo.z), CVector(hi.x, hi.y, lo.z),
            CVector(lo.x, hi.y, lo.z), CVector(0, 0, -1), part);
    addQuad(out, CVector(lo.x, lo.y, hi.z), CVector(hi.x, lo.y, hi.z), CVector(hi.x, hi.y, hi.z),
            CVector(lo.x, hi.y, hi.z), CVector(0, 0, 1), part);
}

// The near callback the physics manager gives the main space: the pair's contacts become contact
// joints by the contact rules.
void levelNearCallback(void* data, dxGeom* g1, dxGeom* g2)
{
    Contact contacts[16];
    const int n = Collide(g1, g2, 5, &contacts[0].geom, static_cast<int>(sizeof(Contact)));
    if (n > 0) {
        gPhysics->processContacts(static_cast<SPhysicsContext*>(data), g1, g2, contacts, n);
    }
}

std::vector<std::pair<dxGeom*, dxGeom*>> gHanded;

void recordingNearCallback(void* data, dxGeom* g1, dxGeom* g2)
{
    gHanded.emplace_back(g1, g2);
    levelNearCallback(data, g1, g2);
}

class SetGeomTest : public testing::Test {
protected:
    void SetUp() override
    {
        initScratchMemory();
        SSolverInstance::InitSDM();
        ASSERT_TRUE(CSweepObjects::InitSDM());
        CSweepObjects::init();
        gSweepObjects->initQuadtree(CBoundingBox3D(CVector(-60, -10, -60), CVector(60, 30, 60)));
        world = WorldCreate();
        WorldSetCFM(world, 1e-5f);
        WorldSetERP(world, 0.5f);
        WorldSetGravity(world, 0.0f, -32.0f, 0.0f);
        space = dSweepSpaceCreate(nullptr);
        group = JointGroupCreate(0);
        context = {world, space, group};
        gPhysics->mainSpace = space;
        gPhysics->initSet();
        gHanded.clear();
    }

    void TearDown() override
    {
        SpaceDestroy(space);
        WorldDestroy(world);
        JointGroupDestroy(group);
        gPhysics->killSet();
        gPhysics->mainSpace = nullptr;
        gSweepObjects->freeQuadtree();
        CSweepObjects::ClearSDM();
        SSolverInstance::ClearSDM();
        CBoundingVolumeNode::root = nullptr;
        bvt_setRoomPartFlagsToIgnore(0);
        killScratchMemory();
    }

    // The level's tree over the triangles, with the three collision parts.
    void buildLevel(std::vector<STreeTriangle> triangles)
    {
        flagEdgesAndVertices(triangles);
        room.allocGeometryMemory(0, kPartCount);
        room.collisionParts[kPartPlain].groundType = 6;
        room.collisionParts[kPartBreakable].groundType = 9;
        room.collisionParts[kPartBreakable].flags = 0x40;
        room.collisionParts[kPartBreakable].breakerIndex = kBreakerIndex;
        room.collisionParts[kPartPlainMasked].flags = kPlainOnlyFlag;
        const std::string block = buildTreeBlock(buildTree(triangles));
        CInStreamMemory in(block.data(), static_cast<int>(block.size()));
        room.tree.loadBinary(in, &room);
        CBoundingVolumeNode::root = room.tree.root;
    }

    dxBody* addBody(dxGeom* geom, const CVector& at, const Mass& mass)
    {
        dxBody* const body = BodyCreate(world);
        GeomSetBody(geom, body);
        BodySetPosition(body, at.x, at.y, at.z);
        BodySetMass(body, &mass);
        BodyEnable(body);
        return body;
    }

    dxBody* addSphere(float radius, const CVector& at)
    {
        Mass mass;
        MassSetSphere(&mass, 1.0f, radius);
        return addBody(CreateSphere(space, radius), at, mass);
    }

    dxBody* addBox(float side, const CVector& at)
    {
        Mass mass;
        MassSetBox(&mass, 1.0f, side, side, side);
        return addBody(CreateBox(space, side, side, side), at, mass);
    }

    dxBody* addCapsule(float radius, float length, const CVector& at)
    {
        Mass mass;
        MassSetCapsule(&mass, 1.0f, 3, radius, length);
        return addBody(CreateCapsule(space, radius, length), at, mass);
    }

    // Upright unless a rotation is given.
    dxBody* addCylinder(float radius, float length, const CVector& at, const float* R = nullptr)
    {
        Mass mass;
        MassSetCylinder(&mass, 1.0f, 2, radius, length);
        dxBody* const body = addBody(CreateCylinder(space, radius, length), at, mass);
        if (R != nullptr) {
            BodySetRotation(body, R);
        }
        return body;
    }

    // A cube hull of the given side, its corners on bit 0 for x, bit 1 for y and bit 2 for z.
    dxBody* addHullCube(float side, const CVector& at)
    {
        float verts[24];
        for (int i = 0; i < 8; ++i) {
            for (int axis = 0; axis < 3; ++axis) {
                verts[3 * i + axis] = (i & (1 << axis)) != 0 ? 0.5f * side : -0.5f * side;
            }
        }
        static const unsigned short kTris[36] = {0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5, 0, 1, 5, 0, 5, 4,
                                                 2, 6, 7, 2, 7, 3, 0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6};
        char message[kConvexMessageSize] = "";
        bool error = false;
        dxGeom* const hull = CreateConvex(space, verts, 8, kTris, 12, message, &error);
        EXPECT_FALSE(error) << message;
        Mass mass;
        MassSetConvex(&mass, 1.0f, verts, 8, kTris, 12);
        return addBody(hull, at, mass);
    }

    // The body at now, having come from last in the step just taken.
    static void moveFrom(dxBody* body, const CVector& last, const CVector& now)
    {
        BodySetPosition(body, last.x, last.y, last.z);
        body->position[0] = now.x;
        body->position[1] = now.y;
        body->position[2] = now.z;
        for (dxGeom* g = body->firstGeom; g != nullptr; g = g->bodyNext) {
            g->computeAABB();
        }
    }

    // One main-world step as the physics manager takes it: the collision pass, the wake-up of bodies
    // hit while asleep, the world step, the clearing of the contact group.
    void step(NearCallback callback = levelNearCallback)
    {
        space->collide(&context, callback);
        for (int i = 0; i < gPhysics->wakeList.count; ++i) {
            dxGeom* const g = gPhysics->wakeList.geoms[i];
            if (g != nullptr && !BodyIsEnabled(g->body)) {
                BodyEnable(g->body);
            }
        }
        WorldStepFast1(world, kStep, 1);
        JointGroupClear(group);
    }

    int collideWithSet(dxGeom* geom, Contact* contacts, int requested = 5)
    {
        return Collide(geom, odeSetID, requested, &contacts[0].geom, static_cast<int>(sizeof(Contact)));
    }

    dxWorld* world = nullptr;
    dxSpace* space = nullptr;
    dxJointGroup* group = nullptr;
    SPhysicsContext context = {};
    CRoom room;
};

CVector positionOf(const dxBody* body)
{
    return CVector(body->position[0], body->position[1], body->position[2]);
}

CVector normalOf(const Contact& c)
{
    return CVector(c.geom.normal[0], c.geom.normal[1], c.geom.normal[2]);
}

}  // namespace

TEST_F(SetGeomTest, TheSetIsOneUnplaceableGeomThatEveryBoxMeets)
{
    EXPECT_EQ(GeomGetClass(odeSetID), kGeomClassSet);
    EXPECT_EQ(odeSetID->flags & kGeomPlaceable, 0u);
    EXPECT_EQ(odeSetID->position, nullptr);
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(odeSetID->aabb[2 * axis], -999999.0f);
        EXPECT_EQ(odeSetID->aabb[2 * axis + 1], 999999.0f);
    }
}

// Which geoms are traced from their last position, and so which ones the batched pass hands back
// to their collider.
TEST_F(SetGeomTest, SmallOrFarMovedBodiesAreTracedAndLeftOutOfTheBatch)
{
    std::vector<STreeTriangle> level;
    addFloor(level, 20.0f);
    buildLevel(level);
    struct SCase {
        const char* name;
        float radius;
        float moved;
        bool hasBody;
        ESimFidelity fidelity;
        int reject;
    };
    const SCase cases[] = {
        {"radius 1 moved 0.8", 1.0f, 0.8f, true, eSimFidelityNormal, 1},
        {"radius 1 moved 0.95", 1.0f, 0.95f, true, eSimFidelityNormal, 0},
        {"radius 0.05 moved a hair", 0.05f, 1e-4f, true, eSimFidelityNormal, 0},
        {"radius 0.05 not moved", 0.05f, 0.0f, true, eSimFidelityNormal, 1},
        {"debris moved far", 0.05f, 5.0f, true, eSimFidelityDebris, 1},
        {"no body", 0.05f, 0.0f, false, eSimFidelityNormal, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        dxGeom* const geom = CreateSphere(space, c.radius);
        // Resting on the floor, half sunk.
        const float y = 0.5f * c.radius;
        if (c.hasBody) {
            dxBody* const body = addBody(geom, CVector(0, y, 0), Mass());
            BodySetFidelity(body, c.fidelity);
            moveFrom(body, CVector(0, y, 0), CVector(c.moved, y, 0));
        } else {
            GeomSetPosition(geom, 0, y, 0);
            geom->computeAABB();
        }
        EXPECT_EQ(checkTunnelingTrivialReject(geom, c.radius), c.reject);
        CBoundingVolumeNode* list[CBoundingVolumeNode::kMaxLeafList];
        CBoundingVolumeNode** const end = CollideSetCreateTriList(geom, list, CBoundingVolumeNode::kMaxLeafList);
        if (c.reject == 0) {
            EXPECT_EQ(end, nullptr);
        } else {
            ASSERT_NE(end, nullptr);
            EXPECT_GT(end - list, 0);
        }
        GeomDestroy(geom);
    }
    EXPECT_EQ(checkTunnelingTrivialReject(CreateSphere(space, 1.0f), -1.0f), 1) << "a negative radius";
}

// A 0.1 ft wall at x = 5. A body whose last step crossed it is moved back along its path to half its
// radius and 0.02 ft short of the crossing, or to where it came from when that is nearer, and gets a
// contact at its new centre with the wall's normal. The ray leaves out what the contact pass leaves
// out, whatever mask the last walk of the tree left set.
TEST_F(SetGeomTest, ABodyThatCrossedAWallIsPutBackShortOfItWithAContact)
{
    std::vector<STreeTriangle> level;
    addSolid(level, CVector(5.0f, 0.0f, -4.0f), CVector(5.1f, 4.0f, 4.0f), kPartPlain);
    addSolid(level, CVector(5.0f, 0.0f, 6.0f), CVector(5.1f, 4.0f, 14.0f), kPartPlainMasked);
    buildLevel(level);
    struct SCase {
        const char* name;
        float radius;
        CVector last;
        CVector now;
        u32 collideBits;
        bool corrected;
        float endX;
    };
    const SCase cases[] = {
        // 2 ft to the wall: back to 2 - 0.125 - 0.02 along the path.
        {"far from the wall", 0.25f, CVector(3, 2, 0), CVector(7, 2, 0), 3, true, 4.855f},
        {"nearer than the stand-off", 0.05f, CVector(4.97f, 2, 0), CVector(5.5f, 2, 0), 3, true, 4.97f},
        {"masked wall, plain purpose", 0.05f, CVector(3, 2, 10), CVector(7, 2, 10), 3, false, 7.0f},
        {"masked wall, flagged purpose", 0.05f, CVector(3, 2, 10), CVector(7, 2, 10), 0x20001, true, 4.955f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        dxBody* const body = addSphere(c.radius, c.last);
        dxGeom* const geom = body->firstGeom;
        GeomSetCollideBits(geom, c.collideBits);
        BodySetLinearVel(body, 160, 0, 0);
        moveFrom(body, c.last, c.now);
        bvt_setRoomPartFlagsToIgnore(0);
        Contact contacts[16];
        const int n = collideWithSet(geom, contacts);
        EXPECT_NEAR(body->position[0], c.endX, 1e-4f);
        EXPECT_EQ(body->position[1], c.now.y);
        EXPECT_EQ(body->lastPosition[0], c.last.x) << "the step's motion is kept";
        EXPECT_EQ(body->linearVel[0], 160.0f);
        EXPECT_NEAR(geom->aabb[1], body->position[0] + c.radius, 1e-4f) << "the bounds move along";
        int atCentre = 0;
        for (int i = 0; i < n; ++i) {
            const CVector p(contacts[i].geom.position[0], contacts[i].geom.position[1], contacts[i].geom.position[2]);
            if ((p - positionOf(body)).lengthSq() < 1e-6f) {
                ++atCentre;
                EXPECT_EQ(normalOf(contacts[i]), CVector(-1, 0, 0));
                EXPECT_FLOAT_EQ(contacts[i].geom.depth, 0.5f * c.radius);
            }
        }
        EXPECT_EQ(atCentre, c.corrected ? 1 : 0);
        BodyDestroy(body);
        GeomDestroy(geom);
    }
}

// A hull's tests read its placed vertices, not its pose: putting it back moves them along.
TEST_F(SetGeomTest, AHullThatCrossedAWallIsPutBackWithItsPlacedVertices)
{
    std::vector<STreeTriangle> level;
    addSolid(level, CVector(5.0f, 0.0f, -4.0f), CVector(5.1f, 4.0f, 4.0f));
    buildLevel(level);
    dxBody* const body = addHullCube(0.2f, CVector(3, 2, 0));
    const dxConvex* const hull = static_cast<const dxConvex*>(body->firstGeom);
    ASSERT_FLOAT_EQ(GeomConvexMinDistOut(hull), 0.1f);
    moveFrom(body, CVector(3, 2, 0), CVector(7, 2, 0));
    Contact contacts[16];
    const int n = collideWithSet(body->firstGeom, contacts);
    // 2 ft to the wall, less half the radius and the stand-off.
    EXPECT_NEAR(body->position[0], 4.93f, 1e-4f);
    EXPECT_NEAR(hull->worldCentre.x, 4.93f, 1e-4f);
    EXPECT_NEAR(hull->worldVerts[7].x, 5.03f, 1e-4f);
    // Put back 0.03 ft into the wall, the hull's face meets it besides the correction's contact.
    int onFace = 0;
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(normalOf(contacts[i]), CVector(-1, 0, 0));
        onFace += fabsf(contacts[i].geom.position[0] - 4.93f) > 1e-3f ? 1 : 0;
    }
    EXPECT_GE(onFace, 1);
}

TEST_F(SetGeomTest, AHullCubeDroppedOnTheFloorSettlesAndSleeps)
{
    std::vector<STreeTriangle> level;
    addFloor(level, 20.0f);
    buildLevel(level);
    dxBody* const body = addHullCube(1.0f, CVector(0, 2.5f, 0));
    int steps = 0;
    while (BodyIsEnabled(body) && steps < 400) {
        step();
        ++steps;
    }
    EXPECT_LT(steps, 400) << "it sleeps";
    EXPECT_NEAR(body->position[1], 0.5f, 0.05f);
}

// A sphere down a sixteen-sided well with a floor touches seventeen faces: a caller asking for five
// gets the most any level collision writes, and nothing past it.
TEST_F(SetGeomTest, EveryLevelCollisionWritesUpToTwelveContactsWhateverTheCallerAsks)
{
    std::vector<STreeTriangle> level;
    addFloor(level, 4.0f);
    const int sides = 16;
    const float apothem = 0.95f;
    const float corner = apothem / cosf(static_cast<float>(M_PI) / sides);
    for (int k = 0; k < sides; ++k) {
        const float a0 = 2.0f * static_cast<float>(M_PI) * static_cast<float>(k) / sides;
        const float a1 = 2.0f * static_cast<float>(M_PI) * static_cast<float>(k + 1) / sides;
        const float mid = 0.5f * (a0 + a1);
        const CVector p0(corner * cosf(a0), 0, corner * sinf(a0));
        const CVector p1(corner * cosf(a1), 0, corner * sinf(a1));
        addQuad(level, p0, p1, p1 + CVector(0, 3, 0), p0 + CVector(0, 3, 0), CVector(-cosf(mid), 0, -sinf(mid)),
                kPartPlain);
    }
    buildLevel(level);
    dxGeom* const ball = CreateSphere(space, 1.0f);
    GeomSetPosition(ball, 0, 0.97f, 0);
    ball->computeAABB();
    Contact contacts[16];
    contacts[kSetMaxContacts].geom.depth = -7.0f;
    EXPECT_EQ(collideWithSet(ball, contacts, 5), kSetMaxContacts);
    EXPECT_EQ(contacts[kSetMaxContacts].geom.depth, -7.0f);
    for (int i = 0; i < kSetMaxContacts; ++i) {
        EXPECT_GT(contacts[i].geom.depth, 0.0f);
        EXPECT_EQ(contacts[i].geom.groundType, 6);
    }

    // The set first: the same contacts, their normals turned to point at the set.
    Contact reversed[16];
    ASSERT_EQ(Collide(odeSetID, ball, 5, &reversed[0].geom, static_cast<int>(sizeof(Contact))), kSetMaxContacts);
    for (int i = 0; i < kSetMaxContacts; ++i) {
        EXPECT_EQ(normalOf(reversed[i]), normalOf(contacts[i]) * -1.0f);
    }
}

// Geoms that collide with the set alone pass through breakable pieces; the purpose of the collide
// bits picks the faces the room-part mask leaves out. Contacts carry the part's ground type, its
// breaker and its flags.
TEST_F(SetGeomTest, TheCollideBitsChooseWhichLevelFacesAGeomMeets)
{
    std::vector<STreeTriangle> level;
    addQuad(level, CVector(-4, 0, -4), CVector(-4, 0, 4), CVector(0, 0, 4), CVector(0, 0, -4), CVector(0, 1, 0),
            kPartBreakable);
    addQuad(level, CVector(10, 0, -4), CVector(10, 0, 4), CVector(14, 0, 4), CVector(14, 0, -4), CVector(0, 1, 0),
            kPartPlainMasked);
    buildLevel(level);
    struct SCase {
        const char* name;
        float x;
        u32 collideBits;
        bool touches;
    };
    const SCase cases[] = {
        {"breakable, the set alone", -2, 1, false},
        {"breakable, the set and more", -2, 3, true},
        {"masked part, plain purpose", 12, 3, false},
        {"masked part, flagged purpose", 12, 0x20001, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        dxGeom* const ball = CreateSphere(space, 0.5f);
        GeomSetCollideBits(ball, c.collideBits);
        GeomSetPosition(ball, c.x, 0.45f, 0);
        ball->computeAABB();
        Contact contacts[16];
        const int n = collideWithSet(ball, contacts);
        ASSERT_EQ(n > 0, c.touches);
        if (n > 0 && c.x < 0) {
            EXPECT_EQ(contacts[0].geom.groundType, 9);
            EXPECT_EQ(contacts[0].geom.userIndex0, kBreakerIndex);
            EXPECT_EQ(contacts[0].geom.userIndex1, 0x40);
            EXPECT_EQ(normalOf(contacts[0]), CVector(0, 1, 0));
            EXPECT_NEAR(contacts[0].geom.depth, 0.05f, 1e-5f);
        }
        GeomDestroy(ball);
    }
}

// The batched pass sets its query up from the geom: the same primitive as the parameter set-ups
// give, boxed by the geom's bounds; a class without a kernel primitive keeps the query's.
TEST_F(SetGeomTest, AQueryTakesAKernelGeomAsItsPrimitive)
{
    const float rotation[12] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0};
    dxGeom* const ball = CreateSphere(space, 0.5f);
    dxGeom* const box = CreateBox(space, 1.0f, 2.0f, 3.0f);
    dxGeom* const capsule = CreateCapsule(space, 0.25f, 1.5f);
    dxGeom* const plane = new dxPlane(space, 0, 1, 0, 0);
    for (dxGeom* g : {ball, box, capsule}) {
        GeomSetPosition(g, 1, 2, 3);
        GeomSetRotation(g, rotation);
        g->computeAABB();
    }
    plane->computeAABB();
    float lengths[4];
    GeomBoxGetLengths(box, lengths);
    struct SCase {
        dxGeom* geom;
        ECollisionPrimitiveType type;
        std::function<void(CCollisionInfo&)> setUp;
        size_t recordBytes;
    };
    const float* const at = GeomGetPosition(ball);
    const std::vector<SCase> cases = {
        {ball, kPrimKernelSphere, [&](CCollisionInfo& q) { q.setupSphereODE(at, 0.5f); }, sizeof(SCollisionSphere)},
        {box, kPrimKernelBox, [&](CCollisionInfo& q) { q.setupBoxODE(GeomGetPosition(box), rotation, lengths); },
         sizeof(SCollisionBox)},
        {capsule, kPrimKernelCapsule,
         [&](CCollisionInfo& q) { q.setupCapsuleODE(GeomGetPosition(capsule), rotation, 1.5f, 0.25f); },
         sizeof(SCollisionCapsule)},
        {plane, kPrimRay, [](CCollisionInfo& q) { q.setupRay(CVector(0, 1, 0), CVector(0, -1, 0)); },
         sizeof(SCollisionRay)},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.type);
        CCollisionInfo expected;
        c.setUp(expected);
        CCollisionInfo query;
        if (c.geom == plane) {
            c.setUp(query);
        }
        query.setupGeomODE(c.geom);
        EXPECT_EQ(query.getPrimitiveType(), c.type);
        EXPECT_EQ(memcmp(&query.ray, &expected.ray, c.recordBytes), 0);
        const float* const b = c.geom->aabb;
        EXPECT_EQ(query.sweptBox.min, CVector(b[0], b[2], b[4]));
        EXPECT_EQ(query.sweptBox.max, CVector(b[1], b[3], b[5]));
    }
}

// Hits of a geom lying across a thin wall: one face pushes it one way, the face behind the other.
TEST(SetOpposingNormals, NearlyOppositeNormalsOnAThinWallTakeTheirFaceNormals)
{
    SCollisionTri front;
    front.set(CVector(0, 0, 0), CVector(0, 1, 0), CVector(0, 0, 1));
    SCollisionTri back;
    back.set(CVector(-0.1f, 0, 0), CVector(-0.1f, 0, 1), CVector(-0.1f, 1, 0));
    ASSERT_EQ(front.normal(), CVector(1, 0, 0));
    ASSERT_EQ(back.normal(), CVector(-1, 0, 0));
    const CVector slant(0.6f, 0.8f, 0.0f);
    auto hit = [](const SCollisionTri* tri, const CVector& normal) {
        SCollisionResult r;
        r.hitTri = tri;
        if (tri != nullptr) {
            r.triCopy = *tri;
        }
        r.normal = normal;
        return r;
    };
    struct SCase {
        const char* name;
        std::vector<SCollisionResult> results;
        std::vector<CVector> expected;
    };
    const std::vector<SCase> cases = {
        {"both faces",
         {hit(&front, slant), hit(&front, slant), hit(&back, slant * -1.0f), hit(&back, CVector(0, 1, 0))},
         {CVector(1, 0, 0), CVector(1, 0, 0), CVector(-1, 0, 0), CVector(0, 1, 0)}},
        {"not quite opposite", {hit(&front, slant), hit(&back, CVector(-0.6f, -0.79f, 0.0f))},
         {slant, CVector(-0.6f, -0.79f, 0.0f)}},
        {"a hit without a triangle stops it", {hit(nullptr, slant), hit(&back, slant * -1.0f)},
         {slant, slant * -1.0f}},
        {"later pairs too", {hit(&front, CVector(0, 1, 0)), hit(&front, slant), hit(&back, slant * -1.0f)},
         {CVector(0, 1, 0), CVector(1, 0, 0), CVector(-1, 0, 0)}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SCollisionResult> results = c.results;
        opposingNormals(results.data(), static_cast<int>(results.size()));
        for (size_t i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results[i].normal, c.expected[i]) << "result " << i;
        }
    }
}

// One pass routes every moving geom: a body that did not move keeps its level contacts without a
// collision; a small fast one goes to its collider through the callback; a slow one near the floor
// is collided in the batch; one far from the level is dropped from the list.
TEST_F(SetGeomTest, ThePassCollidesEachMovingGeomWithTheLevelByItsOwnRoad)
{
    std::vector<STreeTriangle> level;
    addFloor(level, 20.0f);
    buildLevel(level);
    dxBody* const resting = addSphere(0.5f, CVector(-5, 0.45f, 0));
    dxBody* const fast = addSphere(0.05f, CVector(0, 3, 0));
    dxBody* const slow = addSphere(0.5f, CVector(5, 0.45f, 0));
    dxBody* const aloft = addSphere(0.5f, CVector(10, 25, 0));
    step();
    ASSERT_NE(resting->previousContacts, nullptr);
    const dxJointContactGroup* const before = resting->previousContacts->group;
    ASSERT_EQ(before->g2, odeSetID);
    // Held exactly where the last step left it; the others moved.
    for (int axis = 0; axis < 3; ++axis) {
        resting->position[axis] = resting->lastPosition[axis];
    }
    moveFrom(fast, CVector(0, 3, 0), CVector(0, 2.9f, 0));
    moveFrom(slow, CVector(5, 0.46f, 0), CVector(5, 0.45f, 0));
    moveFrom(aloft, CVector(10, 25.01f, 0), CVector(10, 25, 0));
    gHanded.clear();
    space->collide(&context, recordingNearCallback);

    ASSERT_EQ(gHanded.size(), 1u);
    EXPECT_EQ(gHanded[0].first, fast->firstGeom);
    EXPECT_EQ(gHanded[0].second, odeSetID);

    ASSERT_NE(resting->contacts, nullptr);
    const dxJointContactGroup* const reused = resting->contacts->group;
    EXPECT_EQ(reused->g1, nullptr);
    EXPECT_EQ(reused->g2, odeSetID);
    ASSERT_EQ(reused->count, before->count);
    EXPECT_EQ(resting->contacts->next, nullptr) << "no collision of its own";
    for (int i = 0; i < reused->count; ++i) {
        const dxJointContact& joint = reused->joints()[i];
        EXPECT_EQ(joint.link[0].body, resting);
        EXPECT_EQ(joint.link[1].body, nullptr);
        EXPECT_EQ(joint.link[0].joint, &joint);
        EXPECT_EQ(memcmp(&joint.contact, &before->joints()[i].contact, sizeof(Contact)), 0);
        EXPECT_EQ(joint.force[1], before->joints()[i].force[1]) << "warm start kept";
    }

    ASSERT_NE(slow->contacts, nullptr);
    EXPECT_EQ(slow->contacts->group->g1, slow->firstGeom);
    EXPECT_EQ(slow->contacts->group->g2, odeSetID);
    EXPECT_EQ(aloft->contacts, nullptr);
    bool aloftListed = false;
    for (int i = 0; i < CSweepObjects::kMaxPairs; ++i) {
        aloftListed = aloftListed || gSweepObjects->setList[i] == aloft->firstGeom;
    }
    EXPECT_FALSE(aloftListed) << "a geom with no leaves near leaves the list";

    // The re-used contacts hold it up: without them it would fall 0.02 ft in the step.
    WorldStepFast1(world, kStep, 1);
    JointGroupClear(group);
    EXPECT_GE(resting->position[1], resting->lastPosition[1]);
}

// More leaves than the node buffer's first size holds: it is doubled and every list written again.
TEST_F(SetGeomTest, ThePassGrowsItsNodeBufferForGeomsThatMeetManyLeaves)
{
    std::vector<STreeTriangle> level;
    const float cell = 0.25f;
    for (int i = 0; i < 80; ++i) {
        for (int j = 0; j < 80; ++j) {
            const float x = cell * static_cast<float>(i) - 10.0f;
            const float z = cell * static_cast<float>(j) - 10.0f;
            addQuad(level, CVector(x, 0, z), CVector(x, 0, z + cell), CVector(x + cell, 0, z + cell),
                    CVector(x + cell, 0, z), CVector(0, 1, 0), kPartPlain);
        }
    }
    buildLevel(level);
    CBoundingVolumeNode* probe[CBoundingVolumeNode::kMaxLeafList];
    const CBoundingBox3D wide(CVector(-6, -1, -6), CVector(6, 1, 6));
    ASSERT_GT(CBoundingVolumeNode::root->intersectAABBCreateTriListList(wide, probe) - probe,
              kSetNodesPerGeom * 2 + kSetNodeReserve - kSetNodeRoom)
        << "the wide geom alone passes the first buffer's threshold";
    dxBody* const small = addSphere(0.5f, CVector(-8, 0.45f, -8));
    dxBody* const wide1 = addSphere(6.0f, CVector(0, 5.95f, 0));
    step();
    for (const dxBody* body : {small, wide1}) {
        ASSERT_NE(body->previousContacts, nullptr);
        const dxJointContactGroup* const contacts = body->previousContacts->group;
        EXPECT_EQ(contacts->g2, odeSetID);
        EXPECT_NEAR(contacts->joints()[0].contact.geom.normal[1], 1.0f, 1e-5f);
    }
    EXPECT_EQ(gSweepObjects->setNodeBuffer, nullptr);
    EXPECT_EQ(gSweepObjects->setNodeEnds, nullptr);
}

TEST_F(SetGeomTest, DroppedBodiesComeToRestOnTheFloorAndSleep)
{
    std::vector<STreeTriangle> level;
    addFloor(level, 20.0f);
    buildLevel(level);
    dxBody* const ball = addSphere(0.5f, CVector(-3, 3, 0));
    dxBody* const capsule = addCapsule(0.25f, 1.0f, CVector(3, 2, 0));
    dxBody* const box = addBox(1.0f, CVector(0, 2.5f, 3));
    int steps = 0;
    while ((BodyIsEnabled(ball) || BodyIsEnabled(capsule) || BodyIsEnabled(box)) && steps < 400) {
        step();
        ++steps;
    }
    EXPECT_LT(steps, 400) << "all sleep";
    // As deep as they settle on any other static geom.
    EXPECT_NEAR(ball->position[1], 0.5f, 0.02f);
    EXPECT_NEAR(capsule->position[1], 0.25f, 0.05f);
    EXPECT_NEAR(box->position[1], 0.5f, 0.05f);
}

// A cylinder's colliders judge its tunnelling by its radius, the triangle-list road by the smaller
// of radius and length: a flat disc that moved half its radius is traced on the list road, so it
// goes to its collider, which then finds no check needed. Standing sunk 0.02 ft in the floor, it
// touches with its lower rim, normals up, the floor's ground type.
TEST_F(SetGeomTest, ACylinderMeetsTheLevelAndAFlatOneLeavesTheBatch)
{
    std::vector<STreeTriangle> level;
    addFloor(level, 20.0f);
    buildLevel(level);
    const struct {
        const char* name;
        float length;
        bool batched;
    } cases[] = {{"a drum", 2.0f, true}, {"a disc", 0.05f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const float y = 0.5f * c.length - 0.02f;
        dxBody* const body = addCylinder(1.0f, c.length, CVector(0, y, 0));
        dxGeom* const geom = body->firstGeom;
        moveFrom(body, CVector(-0.5f, y, 0), CVector(0, y, 0));
        CBoundingVolumeNode* list[CBoundingVolumeNode::kMaxLeafList];
        CBoundingVolumeNode** const end = CollideSetCreateTriList(geom, list, CBoundingVolumeNode::kMaxLeafList);
        EXPECT_EQ(end != nullptr, c.batched);
        EXPECT_EQ(checkTunnelingTrivialReject(geom, 1.0f), 1);

        Contact contacts[16];
        const int n = collideWithSet(geom, contacts);
        ASSERT_GE(n, 3);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(normalOf(contacts[i]), CVector(0, 1, 0)) << i;
            EXPECT_NEAR(contacts[i].geom.depth, 0.02f, 1e-4f) << i;
            EXPECT_EQ(contacts[i].geom.groundType, 6) << i;
        }
        Contact reversed[16];
        ASSERT_EQ(Collide(odeSetID, geom, 5, &reversed[0].geom, static_cast<int>(sizeof(Contact))), n);
        EXPECT_EQ(normalOf(reversed[0]), CVector(0, -1, 0));
        BodyDestroy(body);
        GeomDestroy(geom);
    }
}

TEST_F(SetGeomTest, CylindersDroppedOnTheFloorComeToRestAndSleep)
{
    std::vector<STreeTriangle> level;
    addFloor(level, 20.0f);
    buildLevel(level);
    float lying[12];
    dRSetIdentity(lying);
    // About x by a right angle: the axis along z.
    lying[5] = 0.0f;
    lying[6] = -1.0f;
    lying[9] = 1.0f;
    lying[10] = 0.0f;
    dxBody* const standing = addCylinder(0.5f, 1.0f, CVector(-3, 2, 0));
    dxBody* const log = addCylinder(0.4f, 2.0f, CVector(3, 2, 0), lying);
    int steps = 0;
    while ((BodyIsEnabled(standing) || BodyIsEnabled(log)) && steps < 400) {
        step();
        ++steps;
    }
    EXPECT_LT(steps, 400) << "both sleep";
    EXPECT_NEAR(standing->position[1], 0.5f, 0.05f);
    EXPECT_NEAR(log->position[1], 0.4f, 0.05f);
    EXPECT_GT(fabsf(standing->rotation[5]), 0.999f) << "still upright";
    EXPECT_LT(fabsf(log->rotation[5]), 0.02f) << "still lying";
}

// A 0.05 ft ball thrown at 200 ft/s at a 0.1 ft wall travels 5 ft a step, far more than the wall is
// thick, and never ends up behind it: a step may carry it through, and the next collision pass puts
// it back in front before anything else is collided.
TEST_F(SetGeomTest, ASmallFastBallNeverPassesAThinWall)
{
    std::vector<STreeTriangle> level;
    addFloor(level, 20.0f);
    addSolid(level, CVector(5.0f, 0.0f, -4.0f), CVector(5.1f, 6.0f, 4.0f));
    buildLevel(level);
    // Its first step would carry it from x = 0.5 to 5.5, clear through.
    dxBody* const ball = addSphere(0.05f, CVector(0.5f, 2, 0));
    BodySetLinearVel(ball, 200, 0, 0);
    for (int i = 0; i < 40; ++i) {
        space->collide(&context, levelNearCallback);
        ASSERT_LT(ball->position[0], 5.0f) << "at step " << i;
        WorldStepFast1(world, kStep, 1);
        JointGroupClear(group);
    }
}
