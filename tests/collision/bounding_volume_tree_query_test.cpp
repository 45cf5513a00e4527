#include "collision/bounding_volume_tree.h"
#include "collision/collision_info.h"
#include "collision/collision_tri.h"
#include "foundation/streams/memory_stream.h"
#include "sdk/os/os_host.h"
#include "tools/lib/tree/tree_writer.h"
#include "world/room.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// An 8 x 8 foot floor at y = 0 facing up, in 1-foot squares: x below 4 is part 0 (ground type 6),
// the rest part 1 (ground type 11, flags 0x4000, breaker 3). A lid at y = 4 over x 0..1 is part 0.
class TreeQueryTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::vector<STreeTriangle> triangles;
        for (int i = 0; i < 8; ++i) {
            for (int j = 0; j < 8; ++j) {
                const float x = static_cast<float>(i);
                const float z = static_cast<float>(j);
                const u32 part = i < 4 ? 0 : 1;
                triangles.push_back(face({x, 0, z}, {x, 0, z + 1}, {x + 1, 0, z}, part));
                triangles.push_back(face({x + 1, 0, z}, {x, 0, z + 1}, {x + 1, 0, z + 1}, part));
            }
        }
        triangles.push_back(face({0, 4, 0}, {0, 4, 8}, {1, 4, 0}, 0));
        const std::string block = buildTreeBlock(buildTree(triangles));
        room.collisionPartCount = 2;
        room.collisionParts = new CCollisionPart[2];
        room.collisionParts[0].groundType = 6;
        room.collisionParts[1].groundType = 11;
        room.collisionParts[1].flags = 0x4000;
        room.collisionParts[1].breakerIndex = 3;
        CInStreamMemory in(block.data(), static_cast<int>(block.size()));
        room.tree.loadBinary(in, &room);
        query.setResultList(results, 0, 8);
        bvt_setRoomPartFlagsToIgnore(0x1000);
        bvt_setDamageWorldFlag(false);
    }

    void TearDown() override { bvt_setRoomPartFlagsToIgnore(0); }

    static STreeTriangle face(STreeVertex a, STreeVertex b, STreeVertex c, u32 part)
    {
        STreeTriangle tri;
        tri.corners[0] = a;
        tri.corners[1] = b;
        tri.corners[2] = c;
        tri.part = part;
        return tri;
    }

    bool ray(const CVector& from, const CVector& to)
    {
        query.setDefaults();
        query.setResultList(results, 0, 8);
        query.setupRay(from, to);
        return query.intersectBVT(room.tree.root);
    }

    bool drop(const CVector& from, float distance)
    {
        query.setDefaults();
        query.setResultList(results, 0, 8);
        query.setupMovingSphere(from, 0.25f, CVector(0.0f, -distance, 0.0f));
        return query.intersectBVT(room.tree.root);
    }

    CRoom room;
    CCollisionInfo query;
    SCollisionResult results[8];
};

}  // namespace

TEST_F(TreeQueryTest, RaysFindTheNearestFaceAndItsPart)
{
    // Straight down: zero displacement on x and z.
    ASSERT_TRUE(ray(CVector(2.25f, 5, 2.5f), CVector(2.25f, -5, 2.5f)));
    ASSERT_EQ(query.getResultCount(), 1);
    const SCollisionResult& hit = *query.getResult(0);
    EXPECT_NEAR(query.maxT, 0.5f, 1e-6f);
    EXPECT_NEAR(hit.point.y, 0.0f, 1e-5f);
    EXPECT_EQ(hit.normal, CVector(0, 1, 0));
    EXPECT_EQ(hit.groundType, 6);
    EXPECT_EQ(hit.partIndex, 0);
    EXPECT_EQ(hit.userIndex0, -1);
    ASSERT_NE(hit.leaf, nullptr);
    SCollisionTri tri;
    hit.leaf->getTri(hit.triIndex, tri);
    EXPECT_TRUE(tri.containsPoint(hit.point));

    // The lid is nearer from above; from below, one-sided rays pass through the floor's back.
    ASSERT_TRUE(ray(CVector(0.25f, 9, 1), CVector(0.25f, -1, 1)));
    EXPECT_NEAR(query.getResult(0)->point.y, 4.0f, 1e-5f);
    EXPECT_FALSE(ray(CVector(2.5f, -1, 2.5f), CVector(2.5f, 1, 2.5f)));
    query.setDefaults();
    query.setResultList(results, 0, 8);
    query.setupRay(CVector(2.5f, -1, 2.5f), CVector(2.5f, 1, 2.5f));
    query.isRay = false;
    EXPECT_TRUE(query.intersectBVT(room.tree.root));

    // The breaker's part: its words, then left out by the part mask and by the skip-breaker flag.
    ASSERT_TRUE(ray(CVector(6.5f, 1, 6.5f), CVector(6.5f, -1, 6.5f)));
    EXPECT_EQ(query.getResult(0)->groundType, 11);
    EXPECT_EQ(query.getResult(0)->userIndex0, 3);
    EXPECT_EQ(query.getResult(0)->userIndex1, 0x4000);
    bvt_setRoomPartFlagsToIgnore(0x5000);
    EXPECT_FALSE(ray(CVector(6.5f, 1, 6.5f), CVector(6.5f, -1, 6.5f)));
    bvt_setRoomPartFlagsToIgnore(0x1000);
    query.setDefaults();
    query.setResultList(results, 0, 8);
    query.setupRay(CVector(6.5f, 1, 6.5f), CVector(6.5f, -1, 6.5f));
    query.ignoreBreakableFaces = true;
    EXPECT_FALSE(query.intersectBVT(room.tree.root));

    // Short of the floor, and an empty tree: nothing.
    EXPECT_FALSE(ray(CVector(2, 5, 2), CVector(2, 1, 2)));
    CBoundingVolumeTree empty;
    EXPECT_FALSE(query.intersectBVT(empty.root));
}

TEST_F(TreeQueryTest, MovingSpheresUseTheCachedListsUntilTheyAreInvalidated)
{
    ASSERT_TRUE(drop(CVector(6.5f, 2, 6.5f), 4));
    EXPECT_EQ(query.getResult(0)->groundType, 11);
    EXPECT_EQ(query.getResult(0)->partIndex, 1);
    EXPECT_NEAR(query.getResult(0)->point.y, 0.0f, 1e-4f);

    // Same mask and flags: the same cached list. Skipping breakers keys a list of its own.
    query.setDefaults();
    query.setResultList(results, 0, 8);
    query.setupMovingSphere(CVector(6.5f, 2, 6.5f), 0.25f, CVector(0, -4, 0));
    query.ignoreBreakableFaces = true;
    EXPECT_FALSE(query.intersectBVT(room.tree.root));

    // A part switched off stays in the cached list until the cache is invalidated.
    room.collisionParts[1].flags |= 0x1000;
    EXPECT_TRUE(drop(CVector(6.5f, 2, 6.5f), 4));
    CBoundingVolumeTree::invalidateCollisionCache();
    EXPECT_FALSE(drop(CVector(6.5f, 2, 6.5f), 4));
    room.collisionParts[1].flags &= ~0x1000u;
    CBoundingVolumeTree::invalidateCollisionCache();

    // Too short a drop, or beside the floor: no hit.
    EXPECT_FALSE(drop(CVector(2.5f, 2, 2.5f), 1));
    EXPECT_FALSE(drop(CVector(12, 2, 2.5f), 4));
}

TEST_F(TreeQueryTest, ParticlesAndGatheringWalkOnlyTheBoxesTheyReach)
{
    query.setDefaults();
    query.setResultList(results, 0, 8);
    query.setupParticle(CVector(1.5f, 1, 5.5f), CVector(0, 0, 0), CVector(0, -8, 0), 1.0f);
    ASSERT_TRUE(query.intersectBVT(room.tree.root));
    EXPECT_EQ(query.getResult(0)->groundType, 6);

    // Gathering goes down the box walk: every floor triangle within a foot of the point, none of the
    // lid's, and the list stops when the array is full.
    SCollisionTri gathered[16];
    query.setDefaults();
    query.setPrimitiveType(kPrimGatherTris);
    query.sphere.centre = CVector(2.5f, 0.5f, 2.5f);
    query.sphere.radius = 0.75f;
    query.sphere.radiusSq = 0.75f * 0.75f;
    query.sweptBox = CBoundingBox3D(CVector(1.75f, -0.25f, 1.75f), CVector(3.25f, 1.25f, 3.25f));
    query.gatherTris = gathered;
    query.gatherCapacity = 16;
    query.gatherCount = 0;
    ASSERT_TRUE(query.intersectBVT(room.tree.root));
    EXPECT_GT(query.gatherCount, 2);
    EXPECT_LE(query.gatherCount, 16);
    for (int i = 0; i < query.gatherCount; ++i) {
        EXPECT_EQ(gathered[i].v[0][1], 0.0f);
    }
    query.gatherCapacity = 1;
    query.gatherCount = 0;
    ASSERT_TRUE(query.intersectBVT(room.tree.root));
    EXPECT_EQ(query.gatherCount, 1);
    query.gatherTris = nullptr;
}

TEST_F(TreeQueryTest, DamageModeTakesOnlyBreakerFacesAndListsTheirBreakers)
{
    CBoundingVolumeTree::resetIntersectedBreakerCount();
    bvt_setDamageWorldFlag(true);
    EXPECT_FALSE(drop(CVector(2.5f, 2, 2.5f), 4));
    EXPECT_TRUE(drop(CVector(6.5f, 2, 6.5f), 4));
    EXPECT_TRUE(drop(CVector(5.5f, 2, 1.5f), 4));
    bvt_setDamageWorldFlag(false);
    ASSERT_EQ(CBoundingVolumeTree::getIntersectedBreakerCount(), 1);
    EXPECT_EQ(CBoundingVolumeTree::getIntersectedBreaker(0), 3);
}

namespace {

// A cube of twelve faces of the part, half size 0.5 around the centre.
void addCube(std::vector<STreeTriangle>& triangles, const CVector& c, u32 part)
{
    static const int kFaces[12][3] = {{0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}, {0, 1, 5}, {0, 5, 4},
                                      {2, 6, 7}, {2, 7, 3}, {0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}};
    for (const auto& f : kFaces) {
        STreeTriangle tri;
        for (int k = 0; k < 3; ++k) {
            const int i = f[k];
            tri.corners[k] = {c.x + ((i & 1) ? 0.5f : -0.5f), c.y + ((i & 2) ? 0.5f : -0.5f), c.z + ((i & 4) ? 0.5f : -0.5f)};
        }
        tri.part = part;
        triangles.push_back(tri);
    }
}

}  // namespace

TEST_F(TreeQueryTest, ASecondTreeListsTheBoxesTheFloorMeetsWherePlaced)
{
    // Box 7 at the model's origin, box 9 three feet up its y axis.
    std::vector<STreeTriangle> cubes;
    addCube(cubes, CVector(0, 0, 0), 7);
    addCube(cubes, CVector(0, 3, 0), 9);
    CBoundingVolumeTree model;
    const std::string block = buildTreeBlock(buildTree(cubes));
    CInStreamMemory in(block.data(), static_cast<int>(block.size()));
    model.loadBinary(in, nullptr);
    ASSERT_FALSE(model.root->isLeaf());

    s32 boxes[2] = {-1, -1};
    int count = 0;
    auto walk = [&](const CMatrix& orientation, int capacity) {
        count = 0;
        CBoundingVolumeNode::setTreeQueryTarget(CVector(2, 0, 2), orientation, boxes, capacity, &count);
        query.setDefaults();
        query.setPrimitiveType(kPrimTree);
        query.tree = &model;
        return query.intersectBVT(room.tree.root);
    };
    // Upright: the lower box sits in the floor, the upper one well above it.
    ASSERT_TRUE(walk(kMatrixIdentity, 2));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(boxes[0], 7);
    // Laid over so the model's y axis runs along the floor: both boxes meet it, each listed once.
    CMatrix laid;
    laid.setColumn(0, CVector(0, -1, 0));
    laid.setColumn(1, CVector(1, 0, 0));
    laid.setColumn(2, CVector(0, 0, 1));
    ASSERT_TRUE(walk(laid, 2));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(boxes[0] + boxes[1], 16);
    // The face rules of the room still apply.
    bvt_setRoomPartFlagsToIgnore(0x1000);
    room.collisionParts[0].flags = 0x1000;
    room.collisionParts[1].flags = 0x1000;
    CBoundingVolumeTree::invalidateCollisionCache();
    EXPECT_FALSE(walk(laid, 2));
    room.collisionParts[0].flags = 0;
    room.collisionParts[1].flags = 0x4000;
    // Without a list nothing is walked; a list too short stops.
    CBoundingVolumeNode::setTreeQueryTarget(CVector(2, 0, 2), laid, nullptr, 0, nullptr);
    query.setDefaults();
    query.setPrimitiveType(kPrimTree);
    query.tree = &model;
    EXPECT_FALSE(query.intersectBVT(room.tree.root));
    EXPECT_DEATH(walk(laid, 1), "Too many boxes");
}

// A floor under a tall stack of ceilings facing down: a particle dropped through the stack lands on the
// floor, and its path up to the hit still crosses every ceiling's leaf, far more than the sixteen leaf
// lists the walks keep.
TEST(TreeQueryWalk, AHitKeepsItsTriangleAfterTheWalkHasMovedOnThroughMoreLeavesThanItCaches)
{
    auto square = [](std::vector<STreeTriangle>& into, float y, bool up) {
        STreeTriangle a;
        a.corners[0] = {0, y, 0};
        a.corners[1] = {0, y, 1};
        a.corners[2] = {1, y, 0};
        STreeTriangle b;
        b.corners[0] = {1, y, 0};
        b.corners[1] = {0, y, 1};
        b.corners[2] = {1, y, 1};
        if (!up) {
            std::swap(a.corners[1], a.corners[2]);
            std::swap(b.corners[1], b.corners[2]);
        }
        into.push_back(a);
        into.push_back(b);
    };
    std::vector<STreeTriangle> triangles;
    square(triangles, 0.0f, true);
    // Faces that claim none of their edges or corners, as a mesh's inner faces may.
    triangles[0].flags = 0;
    triangles[1].flags = 0;
    for (int i = 1; i <= 300; ++i) {
        square(triangles, static_cast<float>(i), false);
    }
    const std::string block = buildTreeBlock(buildTree(triangles));
    CRoom room;
    room.collisionPartCount = 1;
    room.collisionParts = new CCollisionPart[1];
    CInStreamMemory in(block.data(), static_cast<int>(block.size()));
    room.tree.loadBinary(in, &room);
    CBoundingVolumeTree::invalidateCollisionCache();
    SCollisionResult results[4];
    CCollisionInfo query;
    query.setResultList(results, 0, 4);
    query.setupParticle(CVector(0.3f, 305.0f, 0.6f), CVector(0.0f, -400.0f, 0.0f), CVector(0.0f, 0.0f, 0.0f), 1.0f);
    ASSERT_TRUE(query.intersectBVT(room.tree.root));
    const SCollisionResult& hit = *query.getResult(query.getResultCount() - 1);
    EXPECT_NEAR(hit.point.y, 0.0f, 1e-3f);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(hit.triCopy.vertex(k).y, 0.0f) << k;
        if (hit.hitTri != nullptr) {
            EXPECT_EQ(hit.hitTri->vertex(k), hit.triCopy.vertex(k)) << "the hit's triangle pointer names another face";
        }
    }

    // The same tree placed 10 feet up, as a model's mesh is: the copy of the face comes back into the
    // world with the hit, flags or none.
    const CVector P(0.0f, 10.0f, 0.0f);
    CMatrix R;
    R.identity();
    query.setDefaults();
    query.setResultList(results, 0, 4);
    query.setupParticle(CVector(0.3f, 315.0f, 0.6f), CVector(0.0f, -400.0f, 0.0f), CVector(0.0f, 0.0f, 0.0f), 1.0f);
    CCollisionInfo local;
    query.instance(P, R, &local);
    ASSERT_TRUE(local.intersectBVT(room.tree.root));
    query.instanceRestore(P, R, local);
    ASSERT_GT(query.getResultCount(), 0);
    const SCollisionResult& placed = *query.getResult(query.getResultCount() - 1);
    EXPECT_NEAR(placed.point.y, 10.0f, 1e-3f);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(placed.triCopy.vertex(k).y, 10.0f) << k;
    }
    query.setResultList(nullptr, 0, 0);
}
