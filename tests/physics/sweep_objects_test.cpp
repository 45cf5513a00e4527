// The sweep-and-prune broad phase: keys, the pair table, registration and moves through the sweep
// space's passes, the pairs handed on, island waking, the level quadtree and the markers.
#include "foundation/math/bounding_box.h"
#include "physics/body.h"
#include "physics/contact.h"
#include "physics/geom.h"
#include "physics/physics.h"
#include "physics/sweep_objects.h"
#include "physics/sweep_space.h"
#include "physics/sweep_trees.h"
#include "physics/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

// Drives the sweep-and-prune broad phase with geoms whose bounds the tests choose freely, and
// checks which pairs it keeps and hands on. Geoms go into a sweep space; a pass over the space
// takes in new and moved geoms, updates the pair table and reports pairs with an awake body to a
// recording callback. The table is then read back through its linked lists and, in the randomised
// test, compared with a brute-force overlap check. The broad phase, its quadtree, its markers and
// its work heap are global state, so the fixture builds them before the space and frees them after
// it.
typedef std::array<float, 6> Bounds;
typedef std::set<std::pair<int, int>> PairSet;

// A geom of the tests' own whose bounds are whatever the test sets.
struct SBoxGeom : dxGeom {
    SBoxGeom(dxSpace* space, const Bounds& b) : dxGeom(space, false), box(b) { geomClass = 7; }
    // The broad phase sees the bounds in aabb, not box, so a change to box has no effect until the
    // geom's bounds are computed again. move() takes care of that.
    void computeAABB() override { std::memcpy(aabb, box.data(), sizeof(aabb)); }

    Bounds box;
};

// Minimum and maximum per axis around a centre.
Bounds around(float x, float y, float z, float half)
{
    // The order is minimum then maximum for x, then y, then z, the layout that boundsOverlap and
    // computeAABB expect.
    return {x - half, x + half, y - half, y + half, z - half, z + half};
}

// Filled by recordPair in the order of the hand-over. SetUp and pass() empty it, so it holds the
// pairs of the latest pass and not a running total.
std::vector<std::pair<dxGeom*, dxGeom*>> gHanded;

void recordPair(void* /*data*/, dxGeom* g1, dxGeom* g2)
{
    gHanded.emplace_back(g1, g2);
}

// The pair table read back through the per-id lists, each checked for its order; a fault is
// reported through the problem text.
PairSet tablePairs(std::string* problem)
{
    const CPairManager& pairs = gSweepObjects->multiBody.pairs;
    PairSet found;
    int listed = 0;
    for (int id = 0; id < pairs.idCount; ++id) {
        // Slot ids start at 0, so -1 lets a first partner of 0 count as ascending.
        int lastPartner = -1;
        bool lowerPart = false;
        // Element 0 marks the end of a list and is not a pair. The same pair is linked into two
        // lists, so nextOf needs the id to know which of the two links to follow.
        for (u16 e = pairs.firstOf(id); e != 0; e = pairs.nextOf(id, e)) {
            const SPairElem& elem = pairs.elems[e];
            const int partner = pairs.partnerOf(id, e);
            // Within a list, pairs where the id is the higher one come first and those where it is
            // the lower one follow. Partners therefore ascend over the whole list: for id 5 they
            // may run 0, 2, 3 and then 7, 9.
            if (elem.lowId == id) {
                lowerPart = true;
            } else if (lowerPart) {
                *problem = "a pair where the id is higher follows one where it is lower";
            }
            if (partner <= lastPartner) {
                *problem = "a list is not ordered by partner";
            }
            lastPartner = partner;
            found.emplace(elem.lowId, elem.highId);
            ++listed;
        }
    }
    // A pair such as (2, 5) is met once in the list of 2 and once in the list of 5, and the set
    // folds the two into one. So the visits have to be twice pairCount, and the set exactly
    // pairCount.
    if (listed != 2 * pairs.pairCount || static_cast<int>(found.size()) != pairs.pairCount) {
        *problem = "a pair is not in both lists, or the count is off";
    }
    return found;
}

bool boundsOverlap(const float* a, const float* b)
{
    for (int axis = 0; axis < 3; ++axis) {
        // The comparison is strict, so boxes that share just a face, an edge or a corner overlap:
        // [0, 2] and [2, 4] do.
        if (a[2 * axis] > b[2 * axis + 1] || b[2 * axis] > a[2 * axis + 1]) {
            return false;
        }
    }
    return true;
}

// Every allowed pair of registered geoms whose bounds overlap, by brute force.
PairSet bruteForcePairs()
{
    PairSet expected;
    for (int a = 0; a < CSweepObjects::kMaxObjects; ++a) {
        if (!gSweepObjects->slotInUse(a)) {
            continue;
        }
        // Starting at a + 1 puts the lower slot first, the form in which the table stores its
        // pairs, so the two sets can be compared directly.
        for (int b = a + 1; b < CSweepObjects::kMaxObjects; ++b) {
            if (gSweepObjects->slotInUse(b) && gSweepObjects->pairAllowed(a, b) &&
                boundsOverlap(gSweepObjects->slots[a].geom->aabb, gSweepObjects->slots[b].geom->aabb)) {
                expected.emplace(a, b);
            }
        }
    }
    return expected;
}

class SweepTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The storage comes first, then the state in it, then the level's tree and markers, and
        // last the space that registers geoms there.
        ASSERT_TRUE(CSweepObjects::InitSDM());
        CSweepObjects::init();
        gSweepObjects->initQuadtree(level(120.0f));
        world = WorldCreate();
        space = static_cast<dxSweepSpace*>(dSweepSpaceCreate(nullptr));
        context = {world, space, nullptr};
        gHanded.clear();
    }

    void TearDown() override
    {
        // The space goes first, while the broad phase that its geoms are registered in still
        // exists. Freeing the broad phase earlier would leave them with slots in memory that is
        // gone.
        SpaceDestroy(space);
        WorldDestroy(world);
        gSweepObjects->freeQuadtree();
        CSweepObjects::ClearSDM();
    }

    // A square level of that width around the origin, 20 ft high.
    static CBoundingBox3D level(float width)
    {
        return CBoundingBox3D(CVector(-width / 2, 0, -width / 2), CVector(width / 2, 20, width / 2));
    }

    SBoxGeom* add(const Bounds& b, dxBody* body = nullptr)
    {
        // Without a body the geom is static. It is not registered here but by a later pass or
        // move, so a test has to call one of them before it looks at sweepHandle.
        SBoxGeom* const g = new SBoxGeom(space, b);
        if (body != nullptr) {
            GeomSetBody(g, body);
        }
        return g;
    }

    // With false the new body stays asleep, which the island test needs as its starting state.
    dxBody* body(bool enabled = true)
    {
        dxBody* const b = BodyCreate(world);
        if (enabled) {
            BodyEnable(b);
        }
        return b;
    }

    static void move(SBoxGeom* g, const Bounds& b)
    {
        // The box must be set before GeomMoved, because that call may register the geom at once
        // with the bounds it finds. Two of the tests look at the handle straight after a move,
        // without a pass between.
        g->box = b;
        GeomMoved(g);
    }

    void pass()
    {
        gHanded.clear();
        space->collide(&context, recordPair);
    }

    static PairSet table()
    {
        std::string problem;
        PairSet found = tablePairs(&problem);
        EXPECT_EQ(problem, "");
        return found;
    }

    static bool paired(const dxGeom* a, const dxGeom* b)
    {
        // The table keeps the lower slot first, so the handles are sorted before the lookup. An
        // unregistered geom has the handle -1, which the check on x turns into "not paired".
        const int x = std::min(a->sweepHandle, b->sweepHandle);
        const int y = std::max(a->sweepHandle, b->sweepHandle);
        return x >= 0 && table().count({x, y}) == 1;
    }

    dxWorld* world = nullptr;
    dxSweepSpace* space = nullptr;
    SPhysicsContext context = {};
};

TEST(SweepKeys, OrderAsTheFloatsDoAndDecodeBack)
{
    const float values[] = {-1e30f, -5.0f, -1.0f, -1e-30f, -0.0f, 0.0f, 1e-30f, 1.0f, 5.0f, 1e30f};
    for (size_t i = 0; i + 1 < std::size(values); ++i) {
        const u32 a = encodeFloat(values[i]);
        const u32 b = encodeFloat(values[i + 1]);
        // The branch for equal values is there for -0 and +0, which have different bits but must
        // share one key. Otherwise two boxes meeting at 0 could count as apart.
        if (values[i] == values[i + 1]) {
            EXPECT_EQ(a, b) << values[i] << " and " << values[i + 1] << " touch";
        } else {
            EXPECT_LT(a, b) << values[i] << " < " << values[i + 1];
        }
        EXPECT_EQ(decodeFloat(a), values[i]);
    }
    // A positive float gets its sign bit set, 0x3F800000 to 0xBF800000. A negative one has all its
    // bits inverted, 0xBF800000 to 0x407FFFFF. This makes unsigned comparison follow the order of
    // the floats.
    EXPECT_EQ(encodeFloat(1.0f), 0xBF800000u);
    EXPECT_EQ(encodeFloat(-1.0f), 0x407FFFFFu);
}

TEST(SweepPairTable, ListsStayOrderedByPartnerAndPairsComeAndGo)
{
    std::unique_ptr<CPairManager> pairs(new CPairManager);
    pairs->init();
    // Eight calls give six pairs, since (7, 5) and (9, 2) repeat earlier ones in the other order.
    // The count of ids is the highest id plus one.
    const std::pair<int, int> added[] = {{5, 2}, {2, 9}, {5, 9}, {0, 5}, {5, 7}, {3, 5}, {7, 5}, {9, 2}};
    for (const auto& p : added) {
        pairs->addPair(p.first, p.second);
    }
    EXPECT_EQ(pairs->pairCount, 6);
    EXPECT_EQ(pairs->idCount, 10);
    std::vector<int> partners;
    for (u16 e = pairs->firstOf(5); e != 0; e = pairs->nextOf(5, e)) {
        partners.push_back(pairs->partnerOf(5, e));
    }
    EXPECT_EQ(partners, (std::vector<int>{0, 2, 3, 7, 9}));

    // Four removals take away one pair. The second call finds it gone, (4, 1) names ids in range
    // that were not paired, and (11, 12) lies beyond the ids in use.
    pairs->removePair(9, 5);
    pairs->removePair(9, 5);
    pairs->removePair(4, 1);
    pairs->removePair(11, 12);
    EXPECT_EQ(pairs->pairCount, 5);
    // Takes out the four pairs left with id 5, whether it is the lower or the higher one, and
    // leaves 2 with 9.
    pairs->removePairsContainingId(5);
    EXPECT_EQ(pairs->pairCount, 1);
    EXPECT_EQ(pairs->firstOf(5), 0);
    EXPECT_EQ(pairs->partnerOf(9, pairs->firstOf(9)), 2);
    // Freed elements are taken again.
    for (int i = 0; i < 100; ++i) {
        pairs->addPair(20, 21 + i);
    }
    EXPECT_EQ(pairs->pairCount, 101);
}

TEST_F(SweepTest, RegistrationPairsAtOnceAndTouchingBoxesOverlap)
{
    struct SCase {
        const char* name;
        Bounds second;
        bool paired;
    };
    const Bounds first = {0, 2, 0, 2, 0, 2};
    const SCase cases[] = {
        {"face on x", {2, 4, 0, 2, 0, 2}, true},
        {"face on y", {0, 2, 2, 4, 0, 2}, true},
        {"corner", {2, 4, 2, 4, 2, 4}, true},
        {"inside", {0.5f, 1, 0.5f, 1, 0.5f, 1}, true},
        {"gap on z", {0, 2, 0, 2, 2.001f, 4}, false},
        {"straddling the centre", {-10, 10, 0, 1, -10, 10}, true},
        {"outside the level", {-100, 1, 0, 1, -100, 100}, true},
        {"outside, apart", {-100, -90, 0, 1, -100, 100}, false},
    };
    for (const SCase& c : cases) {
        // The first geom is registered by a pass of its own, so the pair has to come from the
        // registration of the second and not from a later move.
        SBoxGeom* const a = add(first, body());
        pass();
        SBoxGeom* const b = add(c.second, body());
        pass();
        EXPECT_EQ(paired(a, b), c.paired) << c.name;
        EXPECT_EQ(gHanded.size(), c.paired ? 1u : 0u) << c.name;
        // Destroying the geoms has to take their pair out of the table too, or the count below
        // would carry over into the next case.
        GeomDestroy(a);
        GeomDestroy(b);
        EXPECT_EQ(gSweepObjects->multiBody.pairs.pairCount, 0) << c.name;
    }
}

TEST_F(SweepTest, MovesAddAndRemovePairsOnTheSwaps)
{
    SBoxGeom* const a = add({0, 2, 0, 2, 0, 2}, body());
    SBoxGeom* const b = add({5, 7, 0, 2, 0, 2}, body());
    pass();
    EXPECT_FALSE(paired(a, b));
    // Box b spans 5 to 7 and a is 2 wide, so a maximum from 5 to 9 overlaps, both ends included:
    // at 9 the minimum of a touches 7. The step from -2 to 12 jumps right across b in one move and
    // must not leave a pair behind.
    const struct {
        float x;
        bool paired;
    } steps[] = {{3, false},     {5, true},  {4.999f, false}, {7, true}, {9, true},
                 {9.0001f, false}, {6, true}, {-2, false},     {12, false}, {5, true}};
    for (const auto& step : steps) {
        move(a, {step.x - 2, step.x, 0, 2, 0, 2});
        pass();
        EXPECT_EQ(paired(a, b), step.paired) << "maximum at " << step.x;
    }
}

TEST_F(SweepTest, PairsNeedDifferentBodiesMeetingBitsAndMoreThanTheLevel)
{
    dxBody* const shared = body();
    SBoxGeom* const moving = add({0, 2, 0, 2, 0, 2}, body());
    SBoxGeom* const staticA = add({0, 2, 0, 2, 0, 2});
    SBoxGeom* const staticB = add({1, 3, 0, 2, 0, 2});
    SBoxGeom* const sameA = add({10, 12, 0, 2, 0, 2}, shared);
    SBoxGeom* const sameB = add({11, 13, 0, 2, 0, 2}, shared);
    SBoxGeom* const levelOnly = add({0, 2, 0, 2, 0, 2}, body());
    GeomSetCollideBits(levelOnly, 1);
    SBoxGeom* const otherCategory = add({0, 2, 0, 2, 0, 2}, body());
    GeomSetCategoryBits(otherCategory, 4);
    // Clearing bit 2 on one side is enough to refuse the pair with otherCategory, although that
    // geom's own collide bits are left as they were created.
    GeomSetCollideBits(moving, ~4u);
    pass();
    EXPECT_TRUE(paired(moving, staticA));
    EXPECT_TRUE(paired(moving, staticB));
    // Two geoms without bodies count as having the same body, none, so static geoms do not pair
    // however much they overlap.
    EXPECT_FALSE(paired(staticA, staticB));
    EXPECT_FALSE(paired(sameA, sameB));
    EXPECT_FALSE(paired(moving, otherCategory));
    // A geom that collides with bit 0 alone is not given a slot at all, which is why six of the
    // seven geoms are counted.
    EXPECT_EQ(levelOnly->sweepHandle, -1);
    EXPECT_EQ(gSweepObjects->objectCount, 6);

    // A disabled geom leaves the broad phase; enabled again it comes back with its pairs.
    GeomDisable(staticA);
    pass();
    EXPECT_EQ(staticA->sweepHandle, -1);
    GeomEnable(staticA);
    pass();
    EXPECT_TRUE(paired(moving, staticA));
}

TEST_F(SweepTest, SettersKeepTheRegistrationUnlessTheValueChanges)
{
    dxBody* const b = body();
    SBoxGeom* const g = add({0, 1, 0, 1, 0, 1}, b);
    SBoxGeom* const other = add({0, 1, 0, 1, 0, 1}, body());
    pass();
    const int slot = g->sweepHandle;
    ASSERT_GE(slot, 0);
    // These calls write the values that are already there. Dropping the registration for them
    // would cost a slot and a rebuild of the pairs for nothing.
    GeomSetBody(g, b);
    GeomSetCategoryBits(g, g->categoryBits);
    GeomSetCollideBits(g, g->collideBits);
    EXPECT_EQ(g->sweepHandle, slot);
    EXPECT_TRUE(paired(g, other));

    // A real change takes the geom out at once, and its pairs with it. The move that follows, to
    // the same place, brings both back without a pass.
    GeomSetCategoryBits(g, 2);
    EXPECT_EQ(g->sweepHandle, -1);
    EXPECT_EQ(gSweepObjects->multiBody.pairs.pairCount, 0);
    move(g, g->box);
    EXPECT_GE(g->sweepHandle, 0);
    EXPECT_TRUE(paired(g, other));
}

// A geom let go by its body leaves the broad phase and comes back, static where the body left it,
// without being placed again.
TEST_F(SweepTest, AGeomLetGoByItsBodyIsTakenInAgain)
{
    dxBody* const b = body();
    SBoxGeom* const held = add({0, 1, 0, 1, 0, 1}, b);
    SBoxGeom* const other = add({0.5f, 2, 0, 1, 0, 1}, body());
    pass();
    ASSERT_TRUE(paired(held, other));
    GeomSetBody(held, nullptr);
    pass();
    EXPECT_GE(held->sweepHandle, 0);
    EXPECT_TRUE(paired(held, other));
}

TEST_F(SweepTest, RemoveObjectRefusesHandlesOfNoSlotInUse)
{
    // Two handles are negative, two are past the slots, and 0 and 1999 are slots that nobody has
    // taken. The handle must come back unchanged in each case, as it is passed by address.
    for (int handle : {-1, -5, 2000, 1 << 20, 0, 1999}) {
        int h = handle;
        EXPECT_EQ(gSweepObjects->removeObject(&h), -2) << handle;
        EXPECT_EQ(h, handle);
    }
}

TEST_F(SweepTest, GeomsBeyondTheSlotsStayUnregistered)
{
    std::vector<SBoxGeom*> geoms;
    for (int i = 0; i < CSweepObjects::kMaxObjects + 5; ++i) {
        // The boxes stand on a grid of 1 ft and are half a foot wide, so they do not touch and,
        // being static, would not pair anyway. Any pair must therefore come from the mover.
        const float x = static_cast<float>(i % 50) - 25.0f;
        const float z = static_cast<float>(i / 50) - 25.0f;
        geoms.push_back(add(around(x, 1, z, 0.25f)));
    }
    // The space walks from the last geom added, so the first ones are the last offered.
    SBoxGeom* const mover = geoms[0];
    GeomSetBody(mover, body());
    move(mover, around(0, 1, 0, 40));
    pass();
    EXPECT_EQ(gSweepObjects->objectCount, CSweepObjects::kMaxObjects);
    // The add list is full: the last ones stay dirty for the next pass, which finds no free slot.
    EXPECT_EQ(mover->sweepHandle, -1);
    EXPECT_NE(mover->flags & kGeomDirty, 0u);
    pass();
    EXPECT_EQ(mover->sweepHandle, -1);
    // Once a pass has found no free slot the geom is no longer dirty, so it is not tried again
    // until it moves.
    EXPECT_EQ(mover->flags & kGeomDirty, 0u);
    EXPECT_TRUE(gHanded.empty());

    // A freed slot is offered to it when it next moves: it pairs with the four boxes it covers.
    GeomDestroy(geoms[100]);
    // The mover now spans 0 to 1 in x and z and reaches the boxes centred at (0, 0), (1, 0), (0,
    // 1) and (1, 1). The destroyed geom stood at (-25, -23), well away from them.
    move(mover, around(0.5f, 1, 0.5f, 0.5f));
    EXPECT_GE(mover->sweepHandle, 0);
    pass();
    EXPECT_EQ(gHanded.size(), 4u);
}

TEST_F(SweepTest, ConveyorGoesSecondAndFiltersDropPairs)
{
    SBoxGeom* const conveyor = add({0, 2, 0, 2, 0, 2});
    GeomSetMaterial(conveyor, eGeomMaterialConveyor);
    SBoxGeom* const box = add({1, 3, 0, 2, 0, 2}, body());
    pass();
    ASSERT_EQ(gHanded.size(), 1u);
    EXPECT_EQ(gHanded[0].first, box);
    EXPECT_EQ(gHanded[0].second, conveyor);

    // The filter is asked for the pair on each pass, so returning false silences it and removing
    // the callback undoes that. The later empty result then comes from the sleeping body alone.
    GeomSetCollideFilterCallback(box, [](void*, dxGeom*, dxGeom*) { return false; });
    pass();
    EXPECT_TRUE(gHanded.empty());
    GeomSetCollideFilterCallback(box, nullptr);
    BodyDisable(box->body);
    pass();
    EXPECT_TRUE(gHanded.empty()) << "no pair without an enabled body";
}

TEST_F(SweepTest, AConveyorIsHandedOnSecondWhicheverSlotItHas)
{
    // Two belts apart from each other, one registered before its box and one after.
    SBoxGeom* const early = add({0, 2, 0, 2, 0, 2});
    SBoxGeom* const first = add({1, 3, 0, 2, 0, 2}, body());
    SBoxGeom* const second = add({20, 22, 0, 2, 0, 2}, body());
    SBoxGeom* const late = add({21, 23, 0, 2, 0, 2});
    GeomSetMaterial(early, eGeomMaterialConveyor);
    GeomSetMaterial(late, eGeomMaterialConveyor);
    pass();
    // Makes sure that the scene covers both slot orders. If both belts had the lower or both the
    // higher slot, handing pairs on in plain slot order could pass this test.
    ASSERT_NE(early->sweepHandle < first->sweepHandle, late->sweepHandle < second->sweepHandle)
        << "one belt holds the lower slot of its pair";
    ASSERT_EQ(gHanded.size(), 2u);
    for (const auto& [g1, g2] : gHanded) {
        EXPECT_EQ(GeomGetMaterial(g2), eGeomMaterialConveyor);
        EXPECT_NE(GeomGetMaterial(g1), eGeomMaterialConveyor);
    }
}

TEST_F(SweepTest, IslandsWakeThroughTouchingBodiesOnly)
{
    // a - b - c touch in a row; c touches the static d and the locked l; e touches only d and l.
    dxBody* const bodies[] = {body(false), body(false), body(false), body(false), body(false)};
    SBoxGeom* const a = add({0, 2, 0, 1, 0, 1}, bodies[0]);
    SBoxGeom* const b = add({2, 4, 0, 1, 0, 1}, bodies[1]);
    SBoxGeom* const c = add({4, 6, 0, 1, 0, 1}, bodies[2]);
    SBoxGeom* const d = add({6, 8, 0, 1, 0, 1});
    SBoxGeom* const l = add({6, 8, 0, 1, 0.5f, 1}, bodies[3]);
    SBoxGeom* const e = add({8, 10, 0, 1, 0, 1}, bodies[4]);
    (void)b;
    (void)c;
    (void)d;
    BodyLock(bodies[3]);
    pass();
    gSweepObjects->visitStamp += 2;
    // The chain wakes across shared faces: a ends at x = 2 where b begins, and b at 4 where c
    // begins. At x = 6 it meets the static d and the locked l, neither of which may pass the wake
    // on to e.
    gSweepObjects->activateIslandRecursive(a->sweepHandle, false);
    EXPECT_TRUE(BodyIsEnabled(bodies[0]));
    EXPECT_TRUE(BodyIsEnabled(bodies[1]));
    EXPECT_TRUE(BodyIsEnabled(bodies[2]));
    EXPECT_FALSE(BodyIsEnabled(bodies[3]));
    EXPECT_FALSE(BodyIsEnabled(bodies[4]));
    EXPECT_GE(l->sweepHandle, 0);
    // A handle of -1 is ignored, so callers may pass that of an unregistered geom.
    gSweepObjects->activateIslandRecursive(-1, false);
    gSweepObjects->activateIslandRecursive(e->sweepHandle, false);
    EXPECT_TRUE(BodyIsEnabled(bodies[4]));
}

TEST_F(SweepTest, QuadtreeFilesAtTheRootOrInTheCellThatHoldsTheBox)
{
    struct SCase {
        const char* name;
        Bounds box;
        bool atRoot;
    };
    // The level spans -60 to 60, so the centre lines are at 0, and touching one already files a
    // box at the root. Height plays no part: a box 100 ft up still goes into a leaf.
    const SCase cases[] = {
        {"straddling x = 0", {-1, 1, 0, 1, 5, 6}, true},
        {"on the centre line", {0, 1, 0, 1, 5, 6}, true},
        {"outside the ground plan", {70, 71, 0, 1, 5, 6}, true},
        {"above the level", {5, 6, 100, 101, 5, 6}, false},
        {"inside one leaf cell", {1, 2, 0, 1, 1, 2}, false},
    };
    for (const SCase& c : cases) {
        SBoxGeom* const g = add(c.box, body());
        pass();
        const CSweepAABB& record = gSweepObjects->multiBody.records[g->sweepHandle];
        if (c.atRoot) {
            EXPECT_EQ(record.node, quadtree.root) << c.name;
        } else {
            // Nodes are numbered level by level: 1 + 4 + 16 + 64 = 85 nodes lie above the leaves,
            // so the leaves start at 85. The 16 leaves along each side are 120 / 16 = 7.5 ft wide.
            EXPECT_GE(record.node, 85) << c.name << ": filed in a leaf";
        }
        GeomDestroy(g);
    }

    // A 7.5 ft cell: moving inside it keeps the node, crossing its border refiles.
    SBoxGeom* const g = add({1, 2, 0, 1, 1, 2}, body());
    pass();
    const CSweepAABB& record = gSweepObjects->multiBody.records[g->sweepHandle];
    const int cell = record.node;
    // The box stays between 0 and 7.5 in both directions. The next move puts it between 7.5 and 15
    // in x, another leaf, and the last one lays it across 7.5, where no leaf can hold it.
    move(g, {5, 7, 0, 1, 5, 7});
    pass();
    EXPECT_EQ(record.node, cell);
    move(g, {8, 9, 0, 1, 5, 7});
    pass();
    EXPECT_NE(record.node, cell);
    EXPECT_GE(record.node, 85);
    move(g, {7, 9, 0, 1, 5, 7});
    pass();
    EXPECT_LT(record.node, 85) << "straddling a cell border files it higher";
}

// The axis list of one axis, sentinels included, as keys and kinds.
std::vector<std::pair<u32, int>> axisList(int axis)
{
    std::vector<std::pair<u32, int>> list;
    for (const SEndpoint* e = gSweepObjects->multiBody.axisHead[axis]; e != nullptr; e = e->next[axis]) {
        list.emplace_back(e->key[axis], e->isMax);
    }
    return list;
}

TEST_F(SweepTest, MarkersAreSpacedOverTheLevelBetweenTheSentinels)
{
    struct SCase {
        CBoundingBox3D box;
        int xMarkers;
        float xSpacing;
    };
    CBoundingBox3D empty;
    empty.setEmpty();
    // The spacing is 50 ft, with enough markers to reach the far side: 120 ft takes four, at -60,
    // -10, 40 and 90, and 100 ft takes three. The count stops at 31, so a level of 2000 ft spreads
    // them 66.7 ft apart. An empty level still has one.
    const SCase cases[] = {
        {level(120.0f), 4, 50.0f},
        {level(2000.0f), 31, 2000.0f / 30.0f},
        {level(100.0f), 3, 50.0f},
        {empty, 1, 0.0f},
    };
    for (const SCase& c : cases) {
        gSweepObjects->initQuadtree(c.box);
        EXPECT_EQ(embeddedOctree.count[0], c.xMarkers);
        const std::vector<std::pair<u32, int>> list = axisList(0);
        // The list holds the markers and the two sentinels, which have kind 3 and lie at -1e30 and
        // 1e30. Real box ends must stay between them.
        ASSERT_EQ(static_cast<int>(list.size()), c.xMarkers + 2);
        EXPECT_EQ(list.front(), std::make_pair(encodeFloat(-1e30f), 3));
        EXPECT_EQ(list.back(), std::make_pair(encodeFloat(1e30f), 3));
        for (int k = 0; k < c.xMarkers; ++k) {
            EXPECT_EQ(list[k + 1].second, 2);
            EXPECT_NEAR(decodeFloat(list[k + 1].first), c.box.min.x + k * c.xSpacing, 1e-3f);
        }
    }
}

TEST_F(SweepTest, WithoutAQuadtreeBoxesStillRegisterAndMove)
{
    SBoxGeom* const a = add({0, 2, 0, 2, 0, 2}, body());
    pass();
    gSweepObjects->freeQuadtree();
    // A node of -1 means that the box is filed nowhere. Pairs do not depend on the tree, as the
    // next moves show.
    EXPECT_EQ(gSweepObjects->multiBody.records[a->sweepHandle].node, -1);
    SBoxGeom* const b = add({5, 7, 0, 2, 0, 2}, body());
    pass();
    move(b, {1, 3, 0, 2, 0, 2});
    pass();
    EXPECT_TRUE(paired(a, b));
    GeomDestroy(a);
    // A new level's tree takes the boxes that are still registered.
    gSweepObjects->initQuadtree(level(60.0f));
    EXPECT_GE(gSweepObjects->multiBody.records[b->sweepHandle].node, 0);
    SBoxGeom* const c = add({2, 4, 0, 2, 0, 2}, body());
    pass();
    EXPECT_TRUE(paired(b, c));
    // Two sentinels, three markers for a level 60 ft wide, and two ends each for b and c. The ends
    // of the destroyed a and the old level's markers are gone.
    EXPECT_EQ(axisList(0).size(), 2u + 3u + 4u);
}

TEST_F(SweepTest, ResetDropsEveryRegistrationAndLeavesTheMarkers)
{
    std::vector<SBoxGeom*> geoms;
    for (int i = 0; i < 10; ++i) {
        geoms.push_back(add(around(static_cast<float>(i), 1, 0, 1), body()));
    }
    pass();
    EXPECT_GT(gSweepObjects->multiBody.pairs.pairCount, 0);
    gSweepObjects->reset();
    EXPECT_EQ(gSweepObjects->objectCount, 0);
    EXPECT_EQ(gSweepObjects->multiBody.pairs.pairCount, 0);
    // Two sentinels and the four markers of the 120 ft level are left; the twenty box ends are
    // gone.
    EXPECT_EQ(axisList(0).size(), 2u + 4u);
    for (SBoxGeom* g : geoms) {
        // The broad phase has forgotten them; the space lets them go without it.
        g->sweepHandle = -1;
    }
}

TEST_F(SweepTest, PairTableMatchesBruteForceOverManyPasses)
{
    // The fixed seed makes each run repeat the same moves, so the pass number in a failure message
    // is enough to find it again.
    std::mt19937 random(76);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Half-foot steps make touching boxes common.
    auto grid = [&](float low, float high) { return std::round((low + (high - low) * unit(random)) * 2.0f) / 2.0f; };
    std::vector<dxBody*> bodies;
    for (int i = 0; i < 60; ++i) {
        // Every fourth body sleeps, which makes the number of pairs handed on differ from the
        // number in the table.
        bodies.push_back(body(i % 4 != 0));
    }
    const u32 bitChoices[] = {0xFFFFFFFFu, 2u, 6u, 1u};
    auto randomBox = [&]() {
        const float x = grid(-70, 70);
        const float y = grid(0, 10);
        const float z = grid(-70, 70);
        return Bounds{x, x + grid(0, 6), y, y + grid(0, 3), z, z + grid(0, 6)};
    };
    std::vector<SBoxGeom*> geoms;
    auto create = [&]() {
        // Picks from 60 to 69 have no body, so about one geom in seven is static.
        const int pick = static_cast<int>(random() % 70);
        SBoxGeom* const g = add(randomBox(), pick < 60 ? bodies[pick] : nullptr);
        // Thirteen geoms in sixteen get full collide bits: three quarters do directly, and a
        // quarter of the rest draw the first entry again. The others mix in narrow masks, among
        // them the one that keeps a geom unregistered.
        GeomSetCollideBits(g, bitChoices[random() % 4 == 0 ? random() % 4 : 0]);
        GeomSetCategoryBits(g, random() % 5 == 0 ? 4u : 3u);
        geoms.push_back(g);
    };
    for (int i = 0; i < 150; ++i) {
        create();
    }
    for (int round = 0; round < 300; ++round) {
        for (size_t i = 0; i < geoms.size(); ++i) {
            SBoxGeom* const g = geoms[i];
            const int roll = static_cast<int>(random() % 100);
            if (roll < 25) {
                // Both ends of an axis shift by the same amount, so the box keeps its size. These
                // small moves are the common case, while the larger random jumps below cross many
                // other boxes at once.
                Bounds b = g->box;
                const float dx = grid(-2, 2);
                const float dz = grid(-2, 2);
                b[0] += dx;
                b[1] += dx;
                b[4] += dz;
                b[5] += dz;
                move(g, b);
            } else if (roll < 27) {
                move(g, randomBox());
            } else if (roll < 29) {
                (GeomIsEnabled(g) ? GeomDisable : GeomEnable)(g);
            } else if (roll < 30) {
                GeomSetBody(g, bodies[random() % bodies.size()]);
            } else if (roll < 31) {
                GeomDestroy(g);
                // The last geom fills the gap, so no destroyed pointer stays in the list, and
                // create() appends a new one to keep the count at 150.
                geoms[i] = geoms.back();
                geoms.pop_back();
                create();
            }
        }
        // Now and then the geoms are cleaned before the pass, which must give the same table as
        // leaving the work to the pass itself.
        if (round % 7 == 0) {
            space->cleanGeoms();
        }
        pass();
        std::string problem;
        const PairSet found = tablePairs(&problem);
        ASSERT_EQ(problem, "") << "pass " << round;
        ASSERT_EQ(found, bruteForcePairs()) << "pass " << round;
        int handed = 0;
        for (const auto& p : found) {
            const dxGeom* const g1 = gSweepObjects->slots[p.first].geom;
            const dxGeom* const g2 = gSweepObjects->slots[p.second].geom;
            // A pair is handed on if either of its bodies is awake. Pairs of sleeping or static
            // geoms stay in the table but are not reported.
            const bool awake = (g1->body != nullptr && BodyIsEnabled(g1->body)) ||
                               (g2->body != nullptr && BodyIsEnabled(g2->body));
            handed += awake ? 1 : 0;
        }
        ASSERT_EQ(static_cast<int>(gHanded.size()), handed) << "pass " << round;
    }
}

TEST_F(SweepTest, TheWorkHeapHoldsExactlyAFullRegistrationBatch)
{
    const int pointer = static_cast<int>(sizeof(void*));
    EXPECT_EQ(sweepHeap.heap.getSize(), 6001 * pointer);
    EXPECT_DEATH(
        {
            sweepHeap.lock();
            sweepHeap.alloc(2000 * pointer);
            sweepHeap.alloc(4001 * pointer);
            sweepHeap.alloc(1);
        },
        "Out of heap memory");
}

TEST_F(SweepTest, FatalStops)
{
    // Each statement runs in a child process, so the lock taken there does not exist in the test
    // itself. That is why the unlock below still finds the heap unlocked.
    EXPECT_DEATH(
        {
            sweepHeap.lock();
            sweepHeap.lock();
        },
        "Already locked");
    EXPECT_DEATH(sweepHeap.unlock(), "Not already locked");
    EXPECT_DEATH(sweepHeap.alloc(16), "Heap not locked");
    EXPECT_DEATH(space->collide2(&context, nullptr, recordPair), "dxSweepSpace::collide2 - Not necessary");
}

// A pile of more overlapping boxes than the table holds pairs for loses the pairs it has no room for,
// registered at once or moved into one another, and the rest of the table stays whole: a pair freed
// as two boxes part is taken by the next two that meet.
TEST_F(SweepTest, AFullPairTableDropsTheNewestPairsAndTakesThemAgainOnceThereIsRoom)
{
    // Element 0 ends the lists and cannot hold a pair, so the room is one less than the number of
    // elements.
    const int room = kMaxSweepPairElems - 1;
    // 156 boxes over one another make 12,090 pairs.
    std::vector<SBoxGeom*> pile;
    for (int i = 0; i < 156; ++i) {
        pile.push_back(add({0, 1, 0, 1, 0, 1}, body()));
    }
    pass();
    EXPECT_EQ(gSweepObjects->multiBody.pairs.pairCount, room);
    EXPECT_EQ(static_cast<int>(table().size()), room);
    // The hand-over has a limit of its own, kMaxPairs. All the bodies here are awake, so nothing
    // else holds pairs back.
    EXPECT_EQ(static_cast<int>(gHanded.size()), CSweepObjects::kMaxPairs);

    // Two boxes away from the pile meet, with the table full: no pair.
    SBoxGeom* const a = add({10, 11, 0, 1, 10, 11}, body());
    SBoxGeom* const b = add({12, 13, 0, 1, 10, 11}, body());
    pass();
    move(b, {10.5f, 11.5f, 0, 1, 10, 11});
    pass();
    EXPECT_FALSE(paired(a, b));

    // A box leaving the pile frees its pairs; the two part and meet again and are paired.
    move(pile.back(), {-30, -29, 0, 1, -30, -29});
    pass();
    // The box that left overlapped up to 155 others, and more than 150 of those pairs were in the
    // table and are now free.
    EXPECT_LT(gSweepObjects->multiBody.pairs.pairCount, room - 150);
    // A dropped pair does not come back while the boxes merely go on overlapping. They have to
    // part first, so that meeting again makes the broad phase add the pair anew.
    move(b, {12, 13, 0, 1, 10, 11});
    pass();
    move(b, {10.5f, 11.5f, 0, 1, 10, 11});
    pass();
    EXPECT_TRUE(paired(a, b));
    const PairSet found = table();
    const PairSet all = bruteForcePairs();
    // The table need not hold every overlapping pair here, since those of the pile that found no
    // room are still missing. It must hold none that do not overlap.
    EXPECT_TRUE(std::includes(all.begin(), all.end(), found.begin(), found.end())) << "only pairs that overlap";
}

}  // namespace
