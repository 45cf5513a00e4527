// Geoms, offset transforms and bodies; spaces and the chunk space; the collider table's empty
// entries; the level's leaf-cache slot of a geom.
#include "collision/bounding_volume_tree.h"
#include "physics/body.h"
#include "physics/chunk_space.h"
#include "physics/contact_group.h"
#include "physics/geom.h"
#include "physics/kernel_math.h"
#include "physics/physics.h"
#include "physics/space.h"
#include "physics/world.h"

#include "physics_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// A cube of the tests' own, in an unused class, with bounds of its position plus or minus half.
struct STestShape : dxGeom {
    // A null space leaves the geom free, so the test that made it must destroy it. A geom created
    // in a space is destroyed along with that space as long as the space's cleanup is on.
    STestShape(dxSpace* space, float halfSide, int shapeClass = 7) : dxGeom(space, true), half(halfSide)
    {
        geomClass = shapeClass;
        ++sLiving;
    }
    ~STestShape() override { --sLiving; }

    // An offset geom's world pose is derived from its parent's pose, so it has to be refreshed
    // before position is read. Without that step the bounds would describe the place before the
    // last move.
    void computeAABB() override
    {
        if (transform != nullptr) {
            GeomTransformUpdate(this);
        }
        // Bounds are stored as low and high per axis, and rotation is ignored. With half 1 and x
        // at 10, aabb[0] is 9 and aabb[1] is 11.
        for (int axis = 0; axis < 3; ++axis) {
            aabb[2 * axis] = position[axis] - half;
            aabb[2 * axis + 1] = position[axis] + half;
        }
        ++computeCount;
    }

    float half;
    // Lets a test tell whether a clean-up recomputed this geom or left it alone.
    int computeCount = 0;
    // Every constructor adds one and every destructor takes one away, so a value other than zero
    // at teardown means a leaked or doubly destroyed geom.
    static int sLiving;
};

int STestShape::sLiving = 0;

// Rows are four floats wide, which puts the second row at index 4. The identity fills all twelve
// floats first, so whole matrices can be compared with memcmp.
void rotationAboutZ(float* R, float angle)
{
    dRSetIdentity(R);
    R[0] = cosf(angle);
    R[1] = -sinf(angle);
    R[4] = sinf(angle);
    R[5] = cosf(angle);
}

// Writes the flags directly, so neither list order nor parent spaces are touched. Any mark found
// afterwards was set by the call under test.
void clearMarks(dxGeom* geom)
{
    geom->flags &= ~kGeomMovedMarks;
}

// A stand-in for a body's contact list from the last step: GeomMoved must drop it.
dxContactLink* someContacts()
{
    // Static storage gives the same address on every call, so a test can plant the pointer and
    // later compare against it.
    static dxContactLink link = {nullptr, nullptr};
    return &link;
}

// Follows the next links from the head, so the result shows the space's real list order,
// independent of getGeom and its cache.
std::vector<dxGeom*> spaceOrder(const dxSpace* space)
{
    std::vector<dxGeom*> order;
    for (dxGeom* g = space->firstGeom; g != nullptr; g = g->next) {
        order.push_back(g);
    }
    return order;
}

class GeomTest : public testing::Test {
protected:
    void SetUp() override { world = WorldCreate(); }
    void TearDown() override
    {
        // The head is read again on each round because BodyDestroy unlinks the body, which makes
        // the old pointer useless for stepping on.
        for (dxBody* body = world->firstBody; body != nullptr; body = world->firstBody) {
            BodyDestroy(body);
        }
        WorldDestroy(world);
        // Destroying a body only detaches its geoms, so each test must have destroyed its own free
        // geoms by this point.
        EXPECT_EQ(STestShape::sLiving, 0);
    }

    dxWorld* world = nullptr;
};

TEST_F(GeomTest, ANewGeomCarriesItsConstructionValues)
{
    STestShape* const geom = new STestShape(nullptr, 1.0f);
    // The placeable flag comes from the true that STestShape passes to its base. The dirty, stale
    // and moved marks are present before anything has moved the geom.
    EXPECT_EQ(geom->flags, kGeomDirty | kGeomBoundsStale | kGeomPlaceable | kGeomEnabled | kGeomMoved);
    EXPECT_EQ(geom->sweepHandle, -1);
    EXPECT_EQ(geom->levelCacheSlot, -1);
    EXPECT_EQ(geom->categoryBits, 0xFFFFFFFFu);
    EXPECT_EQ(geom->collideBits, 0xFFFFFFFFu);
    EXPECT_EQ(geom->lastPosition, nullptr);
    EXPECT_EQ(geom->parentSpace, nullptr);
    float identity[12];
    dRSetIdentity(identity);
    EXPECT_EQ(std::memcmp(GeomGetRotation(geom), identity, sizeof(identity)), 0);
    EXPECT_TRUE(near3(GeomGetPosition(geom), 0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(geom->AABBTest(geom, geom->aabb));
    // A geom in no space is destroyed without a space to leave.
    GeomDestroy(geom);
    GeomDestroy(nullptr);
}

TEST_F(GeomTest, AttachingToTheSameBodyChangesNothing)
{
    dxBody* const body = BodyCreate(world);
    STestShape* const geom = new STestShape(nullptr, 1.0f);
    GeomSetBody(geom, body);
    EXPECT_EQ(GeomGetBody(geom), body);
    EXPECT_EQ(body->firstGeom, geom);
    // These compare addresses, not values: an attached geom without an offset reads the body's own
    // storage, so a body move needs no copying to reach it.
    EXPECT_EQ(GeomGetPosition(geom), body->position);
    EXPECT_EQ(geom->lastPosition, body->lastPosition);

    clearMarks(geom);
    // With the marks cleared and a contact list planted, a second attach that relinked the geom or
    // reported a move would show up in one of the checks below.
    body->previousContacts = someContacts();
    GeomSetBody(geom, body);
    EXPECT_EQ(geom->flags & kGeomMovedMarks, 0u);
    EXPECT_EQ(body->previousContacts, someContacts());
    EXPECT_EQ(body->firstGeom, geom);
    EXPECT_EQ(GeomGetBodyNext(geom), nullptr);
    GeomDestroy(geom);
    EXPECT_EQ(body->firstGeom, nullptr);
}

TEST_F(GeomTest, MovingToAnotherBodyRelinksAndMarksMoved)
{
    dxBody* const a = BodyCreate(world);
    dxBody* const b = BodyCreate(world);
    STestShape* const first = new STestShape(nullptr, 1.0f);
    STestShape* const second = new STestShape(nullptr, 1.0f);
    GeomSetBody(first, a);
    GeomSetBody(second, a);
    // The latest geom attached goes to the head, so the body's list reads second, then first.
    EXPECT_EQ(a->firstGeom, second);
    EXPECT_EQ(GeomGetBodyNext(second), first);

    clearMarks(first);
    b->previousContacts = someContacts();
    // Here first is the tail of a's list, so the unlinking has to walk past second and end the
    // list there. The new body loses its planted contacts because gaining a geom counts as a move.
    GeomSetBody(first, b);
    EXPECT_EQ(first->flags & kGeomMovedMarks, kGeomMovedMarks);
    EXPECT_EQ(b->previousContacts, nullptr);
    EXPECT_EQ(a->firstGeom, second);
    EXPECT_EQ(GeomGetBodyNext(second), nullptr);
    EXPECT_EQ(b->firstGeom, first);
    EXPECT_EQ(GeomGetPosition(first), b->position);
    GeomDestroy(first);
    GeomDestroy(second);
}

TEST_F(GeomTest, DetachingKeepsTheGeomWhereTheBodyWas)
{
    dxBody* const body = BodyCreate(world);
    STestShape* const geom = new STestShape(nullptr, 1.0f);
    GeomSetBody(geom, body);
    float R[12];
    rotationAboutZ(R, 0.5f);
    BodySetRotation(body, R);
    BodySetPosition(body, 1.0f, 2.0f, 3.0f);

    // The body setters above have already marked the geom, so the marks are cleared to show that
    // detaching sets them by itself.
    clearMarks(geom);
    GeomSetBody(geom, nullptr);
    EXPECT_EQ(GeomGetBody(geom), nullptr);
    EXPECT_EQ(body->firstGeom, nullptr);
    EXPECT_EQ(geom->lastPosition, nullptr);
    EXPECT_EQ(geom->flags & kGeomMovedMarks, kGeomMovedMarks) << "the broad phase must take it in again";
    EXPECT_TRUE(near3(GeomGetPosition(geom), 1.0f, 2.0f, 3.0f));
    EXPECT_EQ(std::memcmp(GeomGetRotation(geom), body->rotation, sizeof(float) * 12), 0);

    // The body takes a new pose after the detach. The geom must hold its own copy, staying at 1,
    // 2, 3 with its 0.5 radian turn; a pointer left on the body would follow it.
    BodySetPosition(body, 9.0f, 9.0f, 9.0f);
    rotationAboutZ(R, 1.5f);
    BodySetRotation(body, R);
    EXPECT_TRUE(near3(GeomGetPosition(geom), 1.0f, 2.0f, 3.0f));
    EXPECT_NEAR(GeomGetRotation(geom)[0], cosf(0.5f), 1e-6f);

    // Detaching a free geom does nothing.
    const float* const pose = GeomGetPosition(geom);
    GeomSetBody(geom, nullptr);
    // The same address shows that the existing storage is kept and not replaced by a fresh copy.
    EXPECT_EQ(GeomGetPosition(geom), pose);
    GeomDestroy(geom);
}

TEST_F(GeomTest, DestroyingABodyDetachesItsGeomsWithACopyOfItsPose)
{
    dxBody* const body = BodyCreate(world);
    STestShape* const plain = new STestShape(nullptr, 1.0f);
    STestShape* const offset = new STestShape(nullptr, 1.0f);
    GeomSetBody(plain, body);
    GeomSetBody(offset, body);
    const float shift[3] = {0.0f, 1.0f, 0.0f};
    // The offset is given while the body is still at its starting place, so the later
    // BodySetPosition has to carry it along: body y of 5 plus an offset of 1 gives 6.
    GeomCreateTransform(offset, shift, nullptr);
    BodySetPosition(body, 4.0f, 5.0f, 6.0f);

    BodyDestroy(body);
    EXPECT_EQ(GeomGetBody(plain), nullptr);
    EXPECT_EQ(GeomGetBody(offset), nullptr);
    EXPECT_TRUE(near3(GeomGetPosition(plain), 4.0f, 5.0f, 6.0f));
    EXPECT_TRUE(near3(GeomGetPosition(offset), 4.0f, 6.0f, 6.0f));
    // An offset geom keeps the parent pose apart from its world pose. The body's pose must be
    // copied there, since its storage goes away with the body.
    EXPECT_TRUE(near3(offset->transform->parentPosition, 4.0f, 5.0f, 6.0f));
    // Unlike a plain detached geom, whose last position becomes null, an offset geom still has one
    // of its own.
    EXPECT_TRUE(near3(offset->lastPosition, 4.0f, 6.0f, 6.0f));
    GeomDestroy(plain);
    GeomDestroy(offset);
}

TEST_F(GeomTest, ATransformedGeomCirclesItsTurningBody)
{
    dxBody* const body = BodyCreate(world);
    STestShape* const geom = new STestShape(nullptr, 0.5f);
    GeomSetBody(geom, body);
    const float offset[3] = {2.0f, 0.0f, 0.0f};
    // A null rotation means no extra turn, so the geom's rotation below equals the body's.
    GeomCreateTransform(geom, offset, nullptr);
    EXPECT_TRUE(GeomIsTransformed(geom));
    EXPECT_TRUE(near3(GeomGetTransformPosition(geom), 2.0f, 0.0f, 0.0f));
    BodySetPosition(body, 1.0f, 1.0f, 0.0f);
    EXPECT_TRUE(near3(GeomGetPosition(geom), 3.0f, 1.0f, 0.0f));
    EXPECT_TRUE(near3(geom->lastPosition, 3.0f, 1.0f, 0.0f)) << "placing is not motion";

    // The angles run from 0.7 to 5.6 radians, nearly a full circle of radius 2 around 1, 1. At the
    // first step the geom stands near 2.53, 2.29.
    for (int step = 1; step <= 8; ++step) {
        const float angle = step * 0.7f;
        float R[12];
        rotationAboutZ(R, angle);
        clearMarks(geom);
        BodySetRotation(body, R);
        EXPECT_EQ(geom->flags & kGeomMovedMarks, kGeomMovedMarks);
        EXPECT_TRUE(near3(GeomGetPosition(geom), 1.0f + 2.0f * cosf(angle), 1.0f + 2.0f * sinf(angle), 0.0f));
        // Moving through a setter is a placement, so the last position must equal the new one
        // exactly; a difference would look like travel during a step.
        EXPECT_EQ(std::memcmp(geom->lastPosition, GeomGetPosition(geom), sizeof(float) * 3), 0);
        EXPECT_NEAR(GeomGetRotation(geom)[4], sinf(angle), 1e-5f);
    }

    // Stepping moves the body pose directly; the bounds update then trails the last position by one.
    const float before[3] = {geom->position[0], geom->position[1], geom->position[2]};
    // Writing the field bypasses BodySetPosition and so its update of the geoms. The following
    // computeAABB refreshes the offset pose and keeps the old position as the last one.
    body->position[0] += 1.0f;
    geom->computeAABB();
    EXPECT_TRUE(near3(geom->lastPosition, before[0], before[1], before[2]));
    EXPECT_TRUE(near3(GeomGetPosition(geom), before[0] + 1.0f, before[1], before[2]));

    // The offset moves too, as a placement.
    GeomSetTransformPosition(geom, 0.0f, 0.0f, 3.0f);
    // The body is now at 2, 1, 0, and its turn about z leaves an offset along z unchanged, so the
    // geom lands at 2, 1, 3.
    EXPECT_TRUE(near3(GeomGetPosition(geom), 2.0f, 1.0f, 3.0f));
    EXPECT_EQ(std::memcmp(geom->lastPosition, GeomGetPosition(geom), sizeof(float) * 3), 0);
    GeomDestroy(geom);
}

TEST_F(GeomTest, PoseSettersOnFreeAndAttachedGeoms)
{
    // Free: the geom's own storage.
    STestShape* const free = new STestShape(nullptr, 1.0f);
    clearMarks(free);
    GeomSetPosition(free, 1.0f, 2.0f, 3.0f);
    EXPECT_TRUE(near3(GeomGetPosition(free), 1.0f, 2.0f, 3.0f));
    EXPECT_EQ(free->flags & kGeomMovedMarks, kGeomMovedMarks);
    float R[12];
    rotationAboutZ(R, 0.25f);
    GeomSetRotation(free, R);
    EXPECT_EQ(std::memcmp(GeomGetRotation(free), R, sizeof(R)), 0);

    // Free and transformed: the parent storage, then the offset.
    const float offset[3] = {1.0f, 0.0f, 0.0f};
    float quarter[12];
    rotationAboutZ(quarter, static_cast<float>(M_PI / 2));
    GeomCreateTransform(free, offset, quarter);
    // From here the setters change the parent pose, not the world pose. A quarter turn swings the
    // offset 1, 0, 0 to 0, 1, 0, so a parent at 5, 0, 0 puts the geom at 5, 1, 0. The two quarter
    // turns make a half turn, whose cosine is -1.
    GeomSetRotation(free, quarter);
    GeomSetPosition(free, 5.0f, 0.0f, 0.0f);
    EXPECT_TRUE(near3(free->transform->parentPosition, 5.0f, 0.0f, 0.0f));
    EXPECT_TRUE(near3(GeomGetPosition(free), 5.0f, 1.0f, 0.0f));
    EXPECT_NEAR(GeomGetRotation(free)[0], -1.0f, 1e-6f) << "two quarter turns";
    EXPECT_EQ(std::memcmp(free->lastPosition, GeomGetPosition(free), sizeof(float) * 3), 0);

    // Attached: the whole body moves, and with it every geom of the body.
    dxBody* const body = BodyCreate(world);
    STestShape* const other = new STestShape(nullptr, 1.0f);
    GeomSetBody(free, body);
    GeomSetBody(other, body);
    clearMarks(free);
    // The position is set through other but lands on the shared body, so free must move and be
    // marked too. Its offset survived the attach: the body at 0, 0, 7 gives 1, 0, 7.
    GeomSetPosition(other, 0.0f, 0.0f, 7.0f);
    EXPECT_TRUE(near3(BodyGetPosition(body), 0.0f, 0.0f, 7.0f));
    EXPECT_TRUE(near3(GeomGetPosition(free), 1.0f, 0.0f, 7.0f)) << "the body's pose replaces the parent storage";
    EXPECT_EQ(free->flags & kGeomMovedMarks, kGeomMovedMarks);
    // The body's quarter turn swings the offset of free from x to y, giving 0, 1, 7.
    GeomSetRotation(other, quarter);
    EXPECT_TRUE(near3(GeomGetPosition(free), 0.0f, 1.0f, 7.0f));
    GeomDestroy(free);
    GeomDestroy(other);
}

TEST_F(GeomTest, EnablingAndFilterBitsChangeOnlyOnAChange)
{
    STestShape* const geom = new STestShape(nullptr, 1.0f);
    clearMarks(geom);
    // The geom is enabled from construction, so this call changes nothing and must leave no marks.
    // Only a real switch, in either direction, marks it as moved.
    GeomEnable(geom);
    EXPECT_EQ(geom->flags & kGeomMovedMarks, 0u);
    GeomDisable(geom);
    EXPECT_FALSE(GeomIsEnabled(geom));
    EXPECT_EQ(geom->flags & kGeomMovedMarks, kGeomMovedMarks);
    clearMarks(geom);
    GeomDisable(geom);
    EXPECT_EQ(geom->flags & kGeomMovedMarks, 0u);
    GeomEnable(geom);
    EXPECT_TRUE(GeomIsEnabled(geom));
    EXPECT_EQ(geom->flags & kGeomMovedMarks, kGeomMovedMarks);

    GeomSetCategoryBits(geom, 2);
    GeomSetCollideBits(geom, 1);
    EXPECT_EQ(geom->categoryBits, 2u);
    EXPECT_EQ(GeomGetCollideBits(geom), 1u);
    GeomSetMaterial(geom, eGeomMaterialConveyor);
    GeomSetGroundType(geom, 4);
    EXPECT_EQ(GeomGetMaterial(geom), eGeomMaterialConveyor);
    EXPECT_EQ(GeomGetGroundType(geom), 4);
    EXPECT_EQ(GeomGetClass(geom), 7);
    GeomDestroy(geom);
}

TEST_F(GeomTest, DestructionReleasesTheLevelCacheSlot)
{
    // The cache is static and shared between tests. It must start empty for the two updates below
    // to get slots 0 and 1 in turn.
    CBoundingVolumeNode::resetGeomCache();
    STestShape* const geom = new STestShape(nullptr, 1.0f);
    STestShape* const other = new STestShape(nullptr, 1.0f);
    CBoundingBox3D box(CVector(0.0f, 0.0f, 0.0f), CVector(1.0f, 1.0f, 1.0f));
    CBoundingVolumeNode::geomCache.update(geom, box, nullptr, 0);
    CBoundingVolumeNode::geomCache.update(other, box, nullptr, 0);
    EXPECT_EQ(geom->levelCacheSlot, 0);
    EXPECT_EQ(other->levelCacheSlot, 1);
    GeomDestroy(geom);
    // The slot must forget its owner, or the cache would keep a pointer to a destroyed geom. The
    // neighbouring slot stays untouched.
    EXPECT_EQ(CBoundingVolumeNode::geomCache.slots[0].owner, nullptr);
    EXPECT_EQ(CBoundingVolumeNode::geomCache.slots[1].owner, other);
    GeomDestroy(other);
    EXPECT_EQ(CBoundingVolumeNode::geomCache.slots[1].owner, nullptr);
}

TEST_F(GeomTest, CollideGivesNothingForTheSameGeomAndForEmptyEntries)
{
    for (int c = 0; c < kGeomClassCount; ++c) {
        // Both orders of each pair are checked, so from class 7 upwards every row and every column
        // of the table has to be empty.
        for (int other = 7; other < kGeomClassCount; ++other) {
            EXPECT_EQ(colliderEntry(c, other).collider, nullptr) << c << ", " << other;
            EXPECT_EQ(colliderEntry(other, c).collider, nullptr) << other << ", " << c;
        }
    }
    STestShape* const a = new STestShape(nullptr, 1.0f);
    STestShape* const b = new STestShape(nullptr, 1.0f, 8);
    ContactGeom contact;
    // The fill pattern shows whether Collide writes to its output: the four bytes of groundType
    // must still read 0x5A5A5A5A after two calls that report no contacts.
    std::memset(&contact, 0x5A, sizeof(contact));
    EXPECT_EQ(Collide(a, a, 5, &contact, sizeof(contact)), 0);
    EXPECT_EQ(Collide(a, b, 5, &contact, sizeof(contact)), 0);
    EXPECT_EQ(contact.groundType, 0x5A5A5A5A);
    GeomDestroy(a);
    GeomDestroy(b);
}

// ---------------------------------------------------------------------------------------------------

class SpaceTest : public GeomTest {
protected:
    // The base setup runs first. The space has no parent, so it is the top of any nesting a test
    // builds.
    void SetUp() override
    {
        GeomTest::SetUp();
        space = new dxChunkSpace(nullptr);
    }
    void TearDown() override
    {
        // The space goes before the base teardown because it takes its geoms with it, and the base
        // then expects none to be living. The global set pointer is cleared so the next test
        // doesn't inherit it.
        SpaceDestroy(space);
        odeSetID = nullptr;
        GeomTest::TearDown();
    }

    dxChunkSpace* space = nullptr;
};

TEST_F(SpaceTest, AFirstGeomIsDirtyMovedAndFound)
{
    EXPECT_EQ(space->getGeom(0), nullptr);
    EXPECT_EQ(GeomGetClass(space), kGeomClassSpace);
    EXPECT_EQ(space->flags & kGeomPlaceable, 0u);
    EXPECT_EQ(space->getSizeInBytes(), static_cast<int>(sizeof(dxChunkSpace)));
    STestShape* const geom = new STestShape(space, 1.0f);
    EXPECT_EQ(geom->parentSpace, space);
    EXPECT_EQ(space->count, 1);
    EXPECT_EQ(geom->flags & kGeomMovedMarks, kGeomMovedMarks);
    EXPECT_EQ(space->getGeom(0), geom);
    EXPECT_EQ(space->getGeom(1), nullptr);

    // A sequential walk through the cache finds every geom in list order.
    STestShape* const second = new STestShape(space, 1.0f);
    STestShape* const third = new STestShape(space, 1.0f);
    // New geoms enter at the front, so index 0 is the latest one and the first geom has moved to
    // index 2.
    EXPECT_EQ(space->getGeom(0), third);
    EXPECT_EQ(space->getGeom(1), second);
    EXPECT_EQ(space->getGeom(2), geom);
    EXPECT_EQ(space->getGeom(3), nullptr);
    // Stepping back after running off the end shows that the lookup does not depend on ascending
    // indices.
    EXPECT_EQ(space->getGeom(1), second);

    // The geom removed is the one just looked up at index 1. The next lookup of that index must
    // give its successor, so a remembered position may not outlive a change to the list.
    SpaceRemove(space, second);
    EXPECT_EQ(space->count, 2);
    EXPECT_EQ(second->parentSpace, nullptr);
    EXPECT_EQ(space->getGeom(1), geom);
    GeomDestroy(second);
}

TEST_F(SpaceTest, MovedGeomsSitInFrontOnce)
{
    STestShape* const a = new STestShape(space, 1.0f);
    STestShape* const b = new STestShape(space, 1.0f);
    STestShape* const c = new STestShape(space, 1.0f);
    // After the three inserts the order is c, b, a. Cleaning computes each geom's bounds once, and
    // that is the base for the counts below.
    space->cleanGeoms();
    // The casts give the braced list a single element type, which the loop needs.
    for (dxGeom* g : {static_cast<dxGeom*>(a), static_cast<dxGeom*>(b), static_cast<dxGeom*>(c)}) {
        EXPECT_EQ(g->flags & (kGeomDirty | kGeomBoundsStale), 0u);
        g->flags &= ~kGeomMoved;
    }
    EXPECT_EQ(a->computeCount, 1);

    GeomMoved(a);
    // The second call meets a geom that is already marked. It must neither link it twice nor
    // disturb the order: c, b, a becomes a, c, b.
    GeomMoved(a);
    EXPECT_EQ(spaceOrder(space), (std::vector<dxGeom*>{a, c, b}));
    EXPECT_EQ(a->flags & kGeomMovedMarks, kGeomMovedMarks);
    GeomMoved(b);
    EXPECT_EQ(spaceOrder(space), (std::vector<dxGeom*>{b, a, c}));

    // Clean-up stops at the first clean geom.
    space->cleanGeoms();
    // Only a and b were marked, and both sit ahead of c. This order is what lets the clean-up stop
    // early, so a marked geom behind a clean one would be missed.
    EXPECT_EQ(a->computeCount, 2);
    EXPECT_EQ(b->computeCount, 2);
    EXPECT_EQ(c->computeCount, 1);
}

TEST_F(SpaceTest, MovingMarksEveryParentSpaceAndDropsTheBodysContacts)
{
    dxChunkSpace* const inner = new dxChunkSpace(space);
    STestShape* const geom = new STestShape(inner, 1.0f);
    STestShape* const neighbour = new STestShape(space, 1.0f);
    dxBody* const body = BodyCreate(world);
    GeomSetBody(geom, body);
    // Marks are cleared by hand at every level, so each one seen later came from the single body
    // move. The order in the outer space stays neighbour, then inner.
    for (dxGeom* g : {static_cast<dxGeom*>(inner), static_cast<dxGeom*>(geom), static_cast<dxGeom*>(neighbour),
                      static_cast<dxGeom*>(space)}) {
        clearMarks(g);
    }
    EXPECT_EQ(space->firstGeom, neighbour);
    body->previousContacts = someContacts();

    // The move has to travel from the body to its geom, on to the inner space and then to the
    // outer one. The neighbour is not on that path and stays unmarked.
    BodySetPosition(body, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(body->previousContacts, nullptr);
    EXPECT_EQ(geom->flags & kGeomMovedMarks, kGeomMovedMarks);
    EXPECT_EQ(inner->flags & kGeomMovedMarks, kGeomMovedMarks);
    EXPECT_EQ(space->flags & kGeomMovedMarks, kGeomMovedMarks);
    EXPECT_EQ(space->firstGeom, inner) << "the inner space moves to the front of its parent";
    EXPECT_EQ(neighbour->flags & kGeomMovedMarks, 0u);
}

TEST_F(SpaceTest, BoundsAreTheUnionAndAnEmptySpaceIsZero)
{
    // Filling the bounds with a nonzero value first proves that an empty space writes its zeros
    // and does not just keep what was there.
    for (float& bound : space->aabb) {
        bound = 5.0f;
    }
    space->computeAABB();
    for (float bound : space->aabb) {
        EXPECT_EQ(bound, 0.0f);
    }
    STestShape* const a = new STestShape(space, 1.0f);
    STestShape* const b = new STestShape(space, 0.5f);
    GeomSetPosition(a, 10.0f, 0.0f, 0.0f);
    GeomSetPosition(b, -4.0f, 3.0f, 20.0f);
    space->computeAABB();
    // On x, a spans 9 to 11 and b spans -4.5 to -3.5, so the union is -4.5 to 11. All the values
    // are exact in a float, which permits comparison without a tolerance.
    const float expected[6] = {-4.5f, 11.0f, -1.0f, 3.5f, -1.0f, 20.5f};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(space->aabb[i], expected[i]) << i;
    }
    EXPECT_EQ(a->flags & kGeomBoundsStale, 0u);
}

TEST_F(SpaceTest, DestroyingASpaceDestroysOrReleasesItsGeoms)
{
    // No pointer is kept because the space owns its geoms by default, and that ownership reaches
    // through the nested space as well.
    new STestShape(space, 1.0f);
    new STestShape(space, 1.0f);
    dxChunkSpace* const nested = new dxChunkSpace(space);
    new STestShape(nested, 1.0f);
    EXPECT_EQ(STestShape::sLiving, 3);
    SpaceDestroy(space);
    EXPECT_EQ(STestShape::sLiving, 0);

    space = new dxChunkSpace(nullptr);
    // With cleanup off the space only lets its geoms go. They come out unlinked, with no parent
    // and no next, and the caller must destroy them.
    space->cleanup = 0;
    STestShape* const kept = new STestShape(space, 1.0f);
    SpaceDestroy(space);
    EXPECT_EQ(kept->parentSpace, nullptr);
    EXPECT_EQ(kept->next, nullptr);
    GeomDestroy(kept);
    // The fixture's teardown destroys whatever space points to, so it needs a live one again.
    space = new dxChunkSpace(nullptr);
}

// ---------------------------------------------------------------------------------------------------

struct SPairLog {
    std::vector<std::pair<dxGeom*, dxGeom*>> pairs;
};

void logPair(void* data, dxGeom* o1, dxGeom* o2)
{
    // The pair is stored in the order received, because the tests check which geom comes first.
    static_cast<SPairLog*>(data)->pairs.emplace_back(o1, o2);
}

bool refuse(void* /*context*/, dxGeom* /*self*/, dxGeom* /*other*/)
{
    return false;
}

bool accept(void* context, dxGeom* self, dxGeom* /*other*/)
{
    // The context handed over is the asking geom's own.
    EXPECT_EQ(context, self);
    return true;
}

class ChunkSpaceTest : public SpaceTest {
protected:
    // Builds an arrangement that yields exactly one pair, so that a test can change one thing and
    // see its effect. The set spans y from -10 to 10 and the chunk from 9.5 to 11.5, an overlap of
    // half a unit.
    void SetUp() override
    {
        SpaceTest::SetUp();
        set = new STestShape(nullptr, 10.0f);
        // The set belongs to no space; the collision pass finds it through this global.
        odeSetID = set;
        body = BodyCreate(world);
        BodyEnable(body);
        chunk = new STestShape(space, 1.0f);
        GeomSetBody(chunk, body);
        BodySetPosition(body, 0.0f, 10.5f, 0.0f);
        // No space cleans the set's bounds, so they are computed by hand, once. The chunk's bounds
        // are left to the collision pass.
        set->computeAABB();
    }
    void TearDown() override
    {
        GeomDestroy(set);
        SpaceTest::TearDown();
    }

    // Runs one pass over the space and returns the reported pairs. The lock count must be back at
    // zero, or the space would still count as locked.
    std::vector<std::pair<dxGeom*, dxGeom*>> collide()
    {
        SPairLog log;
        SpaceCollide(space, &log, logPair);
        EXPECT_EQ(space->lockCount, 0);
        return log.pairs;
    }

public:
    // Public because the lambdas in the rule table reach these fields through a ChunkSpaceTest
    // pointer, which protected access does not allow from a derived test class.
    STestShape* set = nullptr;
    STestShape* chunk = nullptr;
    dxBody* body = nullptr;
};

TEST_F(ChunkSpaceTest, AnAllowedChunkMeetsTheLevelSetAndAConveyorComesSecond)
{
    typedef std::vector<std::pair<dxGeom*, dxGeom*>> Pairs;
    EXPECT_EQ(collide(), (Pairs{{chunk, set}}));
    EXPECT_EQ(chunk->flags & (kGeomDirty | kGeomBoundsStale), 0u) << "collision cleans the space first";

    GeomSetMaterial(chunk, eGeomMaterialConveyor);
    // Only the order changes: the same two geoms meet, with the set now first.
    EXPECT_EQ(collide(), (Pairs{{set, chunk}}));

    GeomSetNotifyContext(chunk, chunk);
    GeomSetNotifyContext(set, set);
    GeomSetCollideFilterCallback(chunk, accept);
    GeomSetCollideFilterCallback(set, accept);
    // Both filters must agree for the pair to survive, and each checks its own context on the way.
    EXPECT_EQ(collide().size(), 1u);

    odeSetID = nullptr;
    EXPECT_TRUE(collide().empty());
}

TEST_F(ChunkSpaceTest, EveryRuleCanDropThePair)
{
    struct SCase {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing and get the
        // fixture as an argument.
        void (*apply)(ChunkSpaceTest* test);
    };
    // Each case breaks one condition of the working arrangement. In the last one the chunk spans y
    // from 10.5 to 12.5, clear of the set's top at 10.
    const SCase cases[] = {
        {"disabled chunk body", [](ChunkSpaceTest* t) { BodyDisable(t->body); }},
        {"chunk without a body", [](ChunkSpaceTest* t) { GeomSetBody(t->chunk, nullptr); }},
        {"disabled chunk geom", [](ChunkSpaceTest* t) { GeomDisable(t->chunk); }},
        {"disabled set geom", [](ChunkSpaceTest* t) { GeomDisable(t->set); }},
        {"chunk filter refuses", [](ChunkSpaceTest* t) { GeomSetCollideFilterCallback(t->chunk, refuse); }},
        {"set filter refuses", [](ChunkSpaceTest* t) { GeomSetCollideFilterCallback(t->set, refuse); }},
        {"category misses collide",
         [](ChunkSpaceTest* t) {
             // Category 2 and collide bits 1 share no bit, while the opposite direction still has
             // all bits set. One failing direction is therefore enough to drop the pair; the next
             // case mirrors this.
             GeomSetCategoryBits(t->chunk, 2);
             GeomSetCollideBits(t->set, 1);
         }},
        {"collide misses category",
         [](ChunkSpaceTest* t) {
             GeomSetCollideBits(t->chunk, 2);
             GeomSetCategoryBits(t->set, 1);
         }},
        {"bounds apart", [](ChunkSpaceTest* t) { BodySetPosition(t->body, 0.0f, 11.5f, 0.0f); }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Changes to the fixture would carry over into the next case, so it is rebuilt each time.
        // The calls stay balanced: the first teardown closes the framework's setup, and the
        // framework's teardown closes the last setup here.
        TearDown();
        SetUp();
        c.apply(this);
        EXPECT_TRUE(collide().empty());
    }
}

TEST_F(ChunkSpaceTest, CollidingWithOneGeomIsAFatalStop)
{
    // The death check runs the call in a child process and matches its error output, so the
    // fixture here stays intact for teardown.
    EXPECT_DEATH(space->collide2(nullptr, chunk, logPair), "dxChunkSpace::collide2 - Not necessary");
}

}  // namespace
