// The query object: construction and reuse, the result list and its capping, copying, the ignore
// lists, storage of mesh and hull primitives, and the scratch-stack guard.
#include "collision/collision_info.h"
#include "entity/actor.h"
#include "foundation/memory/scratch_memory.h"

#include "collision_test_helpers.h"

#include <cstring>
#include <new>

namespace {

// Exercises the collision query object by itself, driving its members directly with no set or room
// loaded. Two small actor classes with their own registry entries give the ignore-by-type tests
// something to match, and one shared helper checks the reset state of a context for both the query
// and the notification. Storage tests record the number of heap blocks in use, let queries go out
// of scope or reset them, and require the count to return to where it began. Limits that stop the
// program are checked as death tests, and the scratch stack is set up and torn down inside the one
// test that uses it.
class CTestProp : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;
};
class CTestTrigger : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;
};
int sTestVersion = 1;
// The registered name, not the C++ class name, is what the ignore tests pass in, so this class is
// matched as "CProp". The link to CActor's entry is what lets a base class name match it too.
CEntityClassType CTestProp::registryEntry("CProp", nullptr, &sTestVersion, 1, &CActor::registryEntry,
                                          sizeof(CTestProp));
CEntityClassType CTestTrigger::registryEntry("CTrigger", nullptr, &sTestVersion, 1, &CActor::registryEntry,
                                             sizeof(CTestTrigger));

// Takes the base context so that a notification can be passed as well as a query's own context.
// Indices reset to -1 because 0 is a valid index, while groundType resets to 0. The user words are
// left to the callers to check.
void expectResetContext(const SCollisionContext& c)
{
    EXPECT_EQ(c.actor, nullptr);
    EXPECT_EQ(c.roomIndex, -1);
    EXPECT_EQ(c.userIndex0, -1);
    EXPECT_EQ(c.partIndex, -1);
    EXPECT_EQ(c.groundType, 0);
    EXPECT_EQ(c.userIndex1, -1);
    EXPECT_EQ(c.triIndex, -1);
    EXPECT_EQ(c.leaf, nullptr);
    EXPECT_EQ(c.geom, nullptr);
}

}  // namespace

TEST(CollisionInfo, FreshQueryIsInItsDefaultStateWithEveryContextWordZero)
{
    CCollisionInfo query;
    EXPECT_EQ(query.getPrimitiveType(), kPrimNone);
    EXPECT_EQ(query.resultList, &query.nearestResult);
    EXPECT_EQ(query.resultCapacity, 1);
    EXPECT_EQ(query.getResultCount(), 0);
    EXPECT_FALSE(query.ownsResultList);
    // The limit starts a hair above 1, so a time of exactly 1, the end of the motion, still lies
    // below it.
    EXPECT_FLOAT_EQ(query.maxT, 1.00001f);
    EXPECT_FLOAT_EQ(query.meshSweepT, 1.00001f);
    EXPECT_EQ(query.minT, 0.0f);
    EXPECT_FLOAT_EQ(query.maxSideNormalSq, 1.01f);
    EXPECT_EQ(query.ignoreCount, 0);
    EXPECT_EQ(query.ignoreTypes[0], '\0');
    EXPECT_EQ(query.purpose, 0);
    EXPECT_EQ(query.issuer, nullptr);
    // The flags are joined into one check, so a failure says that at least one is set but not
    // which.
    EXPECT_FALSE(query.isRay || query.stopAtFirstHit || query.skipLevelGeometry || query.collideWithWater ||
                 query.ignoreBreakableFaces || query.hasMotionHint);
    EXPECT_EQ(query.currentTri, nullptr);
    expectResetContext(query.context);
    for (int i = 0; i < kCollisionUserDataWords; ++i) {
        EXPECT_EQ(query.context.userData[i], 0u);
    }
    EXPECT_EQ(query.context.userWord0, 0u);
    EXPECT_EQ(query.context.userWord1, 0u);
    EXPECT_TRUE(query.nearestResult.valid);
    EXPECT_EQ(query.nearestResult.userIndex2, -1);
    // Low above high is an empty range, so a fresh result covers no interval at all.
    EXPECT_GT(query.nearestResult.rangeLow, query.nearestResult.rangeHigh);
}

TEST(CollisionInfo, ClassConstantsHoldTheirExactValues)
{
    // Compared by bits because EXPECT_FLOAT_EQ accepts neighbouring floats, and this constant is
    // exactly one step above 1.0e-6f, as the next check shows.
    EXPECT_EQ(std::bit_cast<u32>(CCollisionInfo::kNearTolSq), 0x358637BEu);
    EXPECT_EQ(std::bit_cast<u32>(CCollisionInfo::kNearTolSq), std::bit_cast<u32>(1.0e-6f) + 1u);
    EXPECT_EQ(CCollisionInfo::meshType, (1u << 10) | (1u << 11) | (1u << 12) | (1u << 17) | (1u << 22) | (1u << 24));
    EXPECT_EQ(CCollisionInfo::convexHullType, 1u << 23);
    // Packs three indices into one number: 0 + 1 * 10 + 2 * 100 = 210, so the order 0, 1, 2 is
    // checked along with the values.
    EXPECT_EQ(CCollisionInfo::kTri[0] + CCollisionInfo::kTri[1] * 10 + CCollisionInfo::kTri[2] * 100, 210);
}

TEST(CollisionInfo, NextResultCapsAtTheCapacityAndOverwritesTheLastSlot)
{
    struct SCase {
        int capacity;
        int calls;
        int expectedCount;
    };
    // With capacity 3 and 7 calls, calls 0 and 1 keep slots 0 and 1, and calls 2 to 6 all receive
    // slot 2, which ends up holding 6. The count stays at 3.
    const SCase cases[] = {{1, 1, 1}, {1, 4, 1}, {3, 2, 2}, {3, 3, 3}, {3, 7, 3}};
    for (const SCase& c : cases) {
        SCollisionResult list[3];
        CCollisionInfo query;
        query.setResultList(list, 0, c.capacity);
        SCollisionResult* last = nullptr;
        for (int i = 0; i < c.calls; ++i) {
            last = query.nextResult();
            ASSERT_NE(last, nullptr);
            // This matters most for a reused slot: with capacity 1 the second call gets the slot
            // already marked 0, and must find it back at -1.
            EXPECT_EQ(last->userIndex2, -1) << "each slot is handed out reset";
            last->userIndex2 = i;
        }
        EXPECT_EQ(query.getResultCount(), c.expectedCount) << "capacity " << c.capacity << " calls " << c.calls;
        EXPECT_EQ(last, &list[c.expectedCount - 1]);
        EXPECT_EQ(list[c.expectedCount - 1].userIndex2, c.calls - 1);
        for (int i = 0; i + 1 < c.expectedCount; ++i) {
            EXPECT_EQ(list[i].userIndex2, i) << "earlier hits stay";
        }
    }
}

TEST(CollisionInfo, NextResultWithoutAListOrCapacityWritesNothing)
{
    CCollisionInfo query;
    SCollisionResult slot;
    // A marker value: had nextResult reset the slot despite the zero capacity, this would read -1
    // afterwards.
    slot.userIndex2 = 77;
    query.setResultList(&slot, 0, 0);
    EXPECT_EQ(query.nextResult(), nullptr);
    EXPECT_EQ(slot.userIndex2, 77);
    EXPECT_EQ(query.getResultCount(), 0);
    query.setResultList(nullptr, 0, 4);
    EXPECT_EQ(query.nextResult(), nullptr);
}

TEST(CollisionInfo, UpdateIntersectTForgetsResultsAndBoundsTheMotion)
{
    SCollisionResult list[4];
    CCollisionInfo query;
    query.setResultList(list, 0, 4);
    query.nextResult();
    query.nextResult();
    query.setPrimitiveType(kPrimMovingSphere);
    const float centre[3] = {0.0f, 0.0f, 0.0f};
    query.sphere.setup(centre, 1.0f);
    query.motion = CVector(10.0f, 0.0f, 0.0f);
    // Half of the 10 unit motion takes the centre to x = 5. Adding the radius of 1 and a margin of
    // 0.05 gives 6.05 ahead, and -1.05 behind the start.
    query.updateIntersectT(0.5f);
    EXPECT_EQ(query.getResultCount(), 0);
    EXPECT_EQ(query.maxT, 0.5f);
    EXPECT_FLOAT_EQ(query.sweptBox.max.x, 6.05f);
    EXPECT_FLOAT_EQ(query.sweptBox.min.x, -1.05f);
}

TEST(CollisionInfo, IgnoreListsFollowTheirRules)
{
    // One more than the twelve the list holds, so the last actor can stand for one that was not
    // added.
    CActor actors[13];
    for (CActor& actor : actors) {
        // Without this flag ignoreActor would skip these actors and the counts below would stay at
        // 0.
        actor.flags = kActorFlagCollidable;
    }
    CCollisionInfo query;
    query.ignoreActor(nullptr);
    query.ignoreActor(&actors[0]);
    query.ignoreActor(&actors[0]);
    EXPECT_EQ(query.ignoreCount, 1) << "the same actor is stored once";
    CActor quiet;
    quiet.flags = 0;
    query.ignoreActor(&quiet);
    EXPECT_EQ(query.ignoreCount, 1) << "an actor without the collidable flag is never stored";
    for (int i = 1; i < 12; ++i) {
        query.ignoreActor(&actors[i]);
    }
    EXPECT_EQ(query.ignoreCount, 12);
    EXPECT_TRUE(query.isActorIgnored(&actors[11]));
    EXPECT_FALSE(query.isActorIgnored(&actors[12]));

    query.removeIgnoredActor(&actors[0]);
    EXPECT_EQ(query.ignoreCount, 11);
    // Removal does not keep the list's order, so an index into it must not be held across a
    // removal.
    EXPECT_EQ(query.ignoreList[0], &actors[11]) << "the last entry moves into the freed place";
    query.removeIgnoredActor(&actors[12]);
    EXPECT_EQ(query.ignoreCount, 11);

    CCollisionInfo all;
    // A count of -1 is a marker meaning that all actors are ignored. Adding an actor must leave it
    // alone, since raising it to 0 would turn it into an empty list.
    all.ignoreCount = -1;
    EXPECT_TRUE(all.areAllActorsIgnored());
    EXPECT_TRUE(all.isActorIgnored(&actors[0]));
    all.ignoreActor(&actors[0]);
    EXPECT_EQ(all.ignoreCount, -1);
}

TEST(CollisionInfo, IgnoredTypesJoinWithBarsAndMatchDerivedClasses)
{
    CTestProp prop;
    CTestTrigger trigger;
    CActor plain;
    prop.flags = trigger.flags = plain.flags = kActorFlagCollidable;
    CCollisionInfo query;
    query.ignoreActorType("CProp");
    query.ignoreActorType("CTrigger");
    EXPECT_STREQ(query.ignoreTypes, "CProp|CTrigger");
    EXPECT_TRUE(query.isActorIgnored(&prop));
    EXPECT_TRUE(query.isActorIgnored(&trigger));
    EXPECT_FALSE(query.isActorIgnored(&plain));
    query.ignoreActor(&prop);
    EXPECT_EQ(query.ignoreCount, 0) << "an actor ignored by type is not stored";

    CCollisionInfo byBase;
    byBase.ignoreActorType("CActor");
    // The trigger's registry entry names CActor's as its parent, so the match succeeds one step
    // up. The reverse does not hold: the plain actor above is not matched by the derived names.
    EXPECT_TRUE(byBase.isActorIgnored(&trigger));
}

TEST(CollisionInfoDeathTest, ThirteenthIgnoredActorStops)
{
    EXPECT_DEATH(
        {
            CActor actors[13];
            CCollisionInfo query;
            for (CActor& actor : actors) {
                // Set before the call, because an unflagged actor is not stored and the list would
                // then not fill up. Twelve calls fit and the thirteenth stops the program.
                actor.flags = kActorFlagCollidable;
                query.ignoreActor(&actor);
            }
        },
        "CCollisionInfo::ignoreActor - too many! \\(collide_set:");
}

TEST(CollisionInfoDeathTest, IgnoredTypeListPast127CharactersStops)
{
    CCollisionInfo query;
    char name[64];
    // Two names of 62 characters and a bar make 125. Adding "XY" would need 125 + 1 + 2 = 128 and
    // stops, while "X" reaches exactly 127. The same name is joined twice, so duplicates are not
    // merged.
    memset(name, 'A', 62);
    name[62] = '\0';
    query.ignoreActorType(name);
    query.ignoreActorType(name);
    EXPECT_EQ(strlen(query.ignoreTypes), 125u);
    // The statement runs in a child process, so this query still holds 125 characters for the call
    // that follows.
    EXPECT_DEATH(query.ignoreActorType("XY"), "CCollisionInfo::ignoreActorType - too long! \\(collide_set:");
    query.ignoreActorType("X");
    EXPECT_EQ(strlen(query.ignoreTypes), 127u);
}

TEST(CollisionInfo, AssignmentCopiesEveryResultSlotIntoAnOwnedListAndReleasesIt)
{
    const size_t blocksBefore = heapBlocksInUse();
    {
        SCollisionResult list[12];
        CCollisionInfo src;
        src.setResultList(list, 0, 12);
        for (int i = 0; i < 12; ++i) {
            src.nextResult()->userIndex2 = 100 + i;
        }
        src.purpose = 8;
        src.context.userData[3] = 0xABCDu;
        src.ignoreBreakableFaces = true;
        src.ignoreActorType("CProp");
        CCollisionInfo copy;
        copy = src;
        EXPECT_TRUE(copy.ownsResultList);
        EXPECT_EQ(copy.resultCapacity, 12);
        EXPECT_EQ(copy.getResultCount(), 12);
        EXPECT_NE(copy.resultList, list);
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(copy.getResult(i)->userIndex2, 100 + i);
        }
        EXPECT_EQ(copy.purpose, 8);
        EXPECT_EQ(copy.context.userData[3], 0xABCDu);
        EXPECT_STREQ(copy.ignoreTypes, "CProp");
        EXPECT_FALSE(copy.ignoreBreakableFaces) << "not part of the common copy";
        // The twelve slots sit in a single heap block.
        EXPECT_EQ(heapBlocksInUse(), blocksBefore + 1);
        // Pointing the query at another list releases the owned one straight away, without waiting
        // for the destructor.
        copy.setResultList(&copy.nearestResult, 0, 1);
        EXPECT_FALSE(copy.ownsResultList);
        EXPECT_EQ(heapBlocksInUse(), blocksBefore);
        // Gives the copy an owned list again, so that leaving the scope tests the destructor's
        // release.
        copy = src;
    }
    EXPECT_EQ(heapBlocksInUse(), blocksBefore) << "the destructor releases an owned list";
}

TEST(CollisionInfo, AssignmentOfAHullQueryKeepsTheDestinationsOwnHull)
{
    CVector verts[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    unsigned char faces[4][kHullFaceVertMax];
    // Fills every face entry with the no-vertex value, so the faces carry no vertex indices.
    memset(faces, kHullNoVert, sizeof faces);
    CCollisionInfo src;
    src.setPrimitiveType(kPrimConvexHull);
    src.hull.setupConvexHull(CVector(0.25f, 0.25f, 0.25f), verts, 4, faces, 4, nullptr, 0);
    src.maxT = 0.25f;
    src.motion = CVector(1.0f, 2.0f, 3.0f);
    CCollisionInfo copy;
    copy = src;
    EXPECT_EQ(copy.getPrimitiveType(), kPrimConvexHull);
    // The type, time and motion are copied but the hull's contents are not, so a copied hull query
    // needs its own hull set up before use.
    EXPECT_EQ(copy.hull.verts, nullptr);
    EXPECT_EQ(copy.hull.numVerts, 0);
    EXPECT_EQ(copy.maxT, 0.25f);
    EXPECT_EQ(copy.motion, CVector(1.0f, 2.0f, 3.0f));
}

TEST(CollisionInfo, MeshStorageLivesWhileAMeshTypeIsSet)
{
    const size_t blocksBefore = heapBlocksInUse();
    CCollisionInfo query;
    query.setPrimitiveType(kPrimMovingOrientedBox);
    query.mesh.kind = SCollisionCollideMesh::kKindMoving;
    query.mesh.resize(12, false);
    SCollisionCollideMesh::SFaceStart* faces = query.mesh.faceStarts;
    EXPECT_EQ(heapBlocksInUse(), blocksBefore + 1);
    query.setPrimitiveType(kPrimOrientedBox);
    EXPECT_EQ(query.mesh.faceStarts, faces) << "a change between mesh types keeps the storage";
    // Leaving the mesh types releases the face storage, so pointers such as faces must not be used
    // after this.
    query.setPrimitiveType(kPrimRay);
    EXPECT_EQ(heapBlocksInUse(), blocksBefore);

    query.setPrimitiveType(kPrimMesh);
    query.mesh.kind = SCollisionCollideMesh::kKindMovingPerFace;
    // Asking for end positions as well fills faceEnds, which the copy must then have too.
    query.mesh.resize(3, true);
    CCollisionInfo copy;
    copy = query;
    EXPECT_EQ(copy.mesh.faceCount, 3);
    EXPECT_NE(copy.mesh.faceEnds, nullptr);
    // Both queries are reset before the count is taken, so storage left behind by either one would
    // show.
    copy.setDefaults();
    query.setDefaults();
    EXPECT_EQ(heapBlocksInUse(), blocksBefore);
}

TEST(CollisionInfo, SingleHitQueryAllocatesNothing)
{
    const size_t blocksBefore = heapBlocksInUse();
    {
        CCollisionInfo query;
        query.setPrimitiveType(kPrimRay);
        const float a[3] = {0, 0, 0};
        const float b[3] = {0, 0, 5};
        query.ray.setup(a, b);
        query.updateIntersectT(0.5f);
        // With no list set, the hit goes into the nearestResult slot inside the query, which is
        // why no heap block is needed.
        SCollisionResult* hit = query.nextResult();
        hit->point = CVector(0, 0, 2.5f);
        EXPECT_EQ(heapBlocksInUse(), blocksBefore);
    }
    EXPECT_EQ(heapBlocksInUse(), blocksBefore);
}

TEST(CollisionInfo, ScratchQueryIsResetAndPoppedByItsGuard)
{
    initScratchMemory();
    u8* const top = gScratchMemoryStackPtr;
    const size_t blocksBefore = heapBlocksInUse();
    {
        void* block = pushScratchMemory(sizeof(CCollisionInfo));
        // Built in place on scratch memory, so it must not be deleted. The guard declared next
        // does both the reset and the pop when the scope ends.
        CCollisionInfo* query = new (block) CCollisionInfo;
        CScratchLocalCleanupHelper<CCollisionInfo> guard(query, __FILE__, __LINE__);
        query->setPrimitiveType(kPrimMesh);
        query->mesh.resize(4, false);
        // The mesh storage comes from the heap, not the scratch stack, so popping the stack alone
        // would leave this block behind.
        EXPECT_EQ(heapBlocksInUse(), blocksBefore + 1);
    }
    EXPECT_EQ(gScratchMemoryStackPtr, top);
    EXPECT_EQ(heapBlocksInUse(), blocksBefore);
    {
        void* block = pushScratchMemory(sizeof(SCollisionInfoODE));
        SCollisionInfoODE* kernelQuery = new (block) SCollisionInfoODE;
        CScratchLocalCleanupHelper<SCollisionInfoODE> guard(kernelQuery, __FILE__, __LINE__);
        EXPECT_EQ(kernelQuery->getPrimitiveType(), kPrimNone);
    }
    EXPECT_EQ(gScratchMemoryStackPtr, top);
    // Comes after both scopes have closed, because the guards still need the scratch stack when
    // they pop it.
    killScratchMemory();
}

TEST(CollisionInfo, NotificationStartsWithItsDefaults)
{
    SCollisionNotify notify;
    EXPECT_EQ(notify.otherActor, nullptr);
    EXPECT_EQ(notify.otherIndex0, -1);
    EXPECT_EQ(notify.otherIndex1, -1);
    EXPECT_EQ(notify.restitution, 0.5f);
    EXPECT_EQ(notify.otherInvMass, 0.0f);
    EXPECT_TRUE(notify.velocitiesValid);
    EXPECT_TRUE(notify.applyResponse);
    EXPECT_EQ(notify.userWord0, 0u);
    expectResetContext(notify);
    // Changed away from the defaults so that the copy and the later reset can each be told apart
    // from a fresh notification.
    notify.restitution = 0.1f;
    notify.applyResponse = false;
    SCollisionNotify copy;
    copy = notify;
    EXPECT_EQ(copy.restitution, 0.1f);
    copy.reset();
    EXPECT_EQ(copy.restitution, 0.5f);
    EXPECT_TRUE(copy.applyResponse);
}
