// The cooking game's cameras: the fader and the core sample they stand on, the springs, the push
// camera, the occlusion handler against small level sets, the camera manager with its extra cameras,
// and the game view that runs it.
#include "tests/entity/test_classes.h"

#include "anim/da_rirovedev.h"
#include "cooking/engine_utils.h"
#include "entity/camera_path_actor.h"
#include "entity/physics_object.h"
#include "foundation/core/address.h"
#include "foundation/math/math_utils.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "game/camera_manager_qv.h"
#include "game/camera_push.h"
#include "game/camera_utils.h"
#include "game/game.h"
#include "game/game_view_qv.h"
#include "game/occlusion_handler.h"
#include "script/events/event_manager.h"
#include "script/events/game_events.h"
#include "tests/support/sets/set_loading.h"
#include "tools/lib/material/material_writer.h"
#include "tools/lib/set/bst_writer.h"
#include "game/talvo_bindings.h"
#include "ui/screens/screen_manager.h"
#include "world/portal_set.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

namespace {

// Factor that turns degrees into radians, as the camera and fov functions take radians: 90 * kDeg
// is pi / 2.
constexpr float kDeg = kPi / 180.0f;

// Compares axis by axis, so a failure names the coordinate that is off. The checks are non-fatal
// and report the position of this helper, not of its caller; in loops the frame has to be worked
// out from the values.
void expectNear(const CVector& actual, const CVector& expected, float tolerance = 1e-3f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// One quad of the level's collision: its normal is u x v.
void addQuad(std::vector<STreeTriangle>& tris, const CVector& o, const CVector& u, const CVector& v)
{
    // Corner 0 is the origin, 1 lies along u, 2 along v, and 3 is the far corner; the two index
    // triples below rely on this order.
    const CVector corners[4] = {o, o + u, o + v, o + u + v};
    STreeTriangle a;
    STreeTriangle b;
    const int first[3] = {0, 1, 2};
    // Starting at the far corner, the edges are -u and -v, and (-u) x (-v) equals u x v. Both
    // triangles of the quad thus face the same way; with another order one half would be seen as
    // the back of the surface.
    const int second[3] = {3, 2, 1};
    for (int i = 0; i < 3; ++i) {
        a.corners[i] = {corners[first[i]].x, corners[first[i]].y, corners[first[i]].z};
        b.corners[i] = {corners[second[i]].x, corners[second[i]].y, corners[second[i]].z};
    }
    tris.push_back(a);
    tris.push_back(b);
}

// A set of one large room holding the quads as its collision.
bool loadSetOf(const std::vector<STreeTriangle>& tris)
{
    // Builds a set in memory, writes it to bytes and loads those into the global gPortalSet.
    // Whoever loads a second set in the same test unloads the first one before; TearDown unloads
    // the last.
    SSetDesc set;
    set.materials.push_back(buildInlineMaterialRecord(stockMaterial(0)));
    SSetRoomDesc room;
    room.name = "Hall";
    // The room reaches from (-60, -20, -60) to (60, 40, 60), and the actors and probes of the
    // tests stay within it. The collision part below takes the same box.
    const float box[6] = {-60, -20, -60, 60, 40, 60};
    std::copy(box, box + 6, room.box);
    SSetCollisionPartDesc part;
    part.name = "walls";
    std::copy(box, box + 6, part.box);
    room.collisionParts.push_back(part);
    // The list may be empty: the tree is then built from no triangles, which gives an open room
    // with nothing to hit but actors.
    room.tree = buildTree(tris);
    set.rooms.push_back(room);
    const std::string bytes = buildSetFile(set);
    DynamicString error;
    const bool loaded = loadSetBytes(gPortalSet, bytes, error);
    // The loader's own message goes into the failure. The result is returned as well, so that
    // callers can wrap the call in ASSERT_TRUE and stop before they query a set that isn't there.
    EXPECT_TRUE(loaded) << static_cast<const char*>(error);
    return loaded;
}

// A floor-like quad across x and z at the height, facing up or down.
void addFloor(std::vector<STreeTriangle>& tris, float y, bool up)
{
    const CVector x(40.0f, 0.0f, 0.0f);
    const CVector z(0.0f, 0.0f, 40.0f);
    // The order of the edges decides the facing: z x x points along +y, x x z along -y. The quad
    // covers -20 to 20 on both axes, so a vertical probe at (5, 5) goes through it well away from
    // its border.
    if (up) {
        addQuad(tris, CVector(-20.0f, y, -20.0f), z, x);
    } else {
        addQuad(tris, CVector(-20.0f, y, -20.0f), x, z);
    }
}

// A slab across x 0..30 from z 16 to z 17, 12 high: its faces look along +z and -z.
std::vector<STreeTriangle> wallSlab(float nearZ = 17.0f, float farZ = 16.0f)
{
    std::vector<STreeTriangle> tris;
    // The quad at nearZ has the normal x x y = +z and the one at farZ the normal y x x = -z. nearZ
    // must be the larger of the two, or the faces would look into the slab instead of out of it.
    addQuad(tris, CVector(0.0f, 0.0f, nearZ), CVector(30.0f, 0.0f, 0.0f), CVector(0.0f, 12.0f, 0.0f));
    addQuad(tris, CVector(0.0f, 0.0f, farZ), CVector(0.0f, 12.0f, 0.0f), CVector(30.0f, 0.0f, 0.0f));
    return tris;
}

// A game character whose body speed the test sets, and whose box the level queries can meet.
class CTestChef : public CDARirovedev {
public:
    CTestChef()
    {
        // The box is 1 foot wide and deep and 2 high, and starts at the chef's position, so the
        // position is where its feet are. The constructor sets no collidable flag; tests that want
        // level queries to consider the chef set it themselves and put the chef into the BSP.
        lBoundingBox = CBoundingBox3D(CVector(-0.5f, 0.0f, -0.5f), CVector(0.5f, 2.0f, 0.5f));
        boundingSphereRadius = 2.0f;
    }
    // The chef never moves by this: it only reports the speed. A test can so make a camera believe
    // in a run of 6 feet per second while the chef stays in place.
    CVector getInertialVelocity() override { return velocity; }
    bool collideWithMe(CCollisionInfo& query) override { return collideWithMyBoundingBox(query); }

    CVector velocity = CVector(0.0f, 0.0f, 0.0f);
};

// A solid prop of the level that the camera must see around.
class CTestCrate : public CActor {
public:
    CTestCrate()
    {
        // A cube of 2 feet around its position: at z 24 it covers 23 to 25. Its corners are sqrt
        // 3, about 1.732, from the centre, so the radius of 1.75 encloses them.
        lBoundingBox = CBoundingBox3D(CVector(-1.0f, -1.0f, -1.0f), CVector(1.0f, 1.0f, 1.0f));
        boundingSphereRadius = 1.75f;
        flags |= kActorFlagCollidable;
    }
    bool collideWithMe(CCollisionInfo& query) override { return collideWithMyBoundingBox(query); }
};

// Gives each test a small running game: script machine, actor classes, scratch memory, and a CGame
// that sends its events through the fixture's event manager. Actors from makeChef and makePath
// belong to the actors list and die in TearDown. Managers, views and handlers are locals of the
// test body and are gone before that, so the actors outlive the cameras that point at them.
class CameraQVTest : public EntityRegistryTest {
protected:
    void SetUp() override
    {
        EntityRegistryTest::SetUp();
        TalvoVirtualMachine::init();
        CDARirovedev::initClass(gActorClassRegistry);
        CSplinePath::initClass(gActorClassRegistry);
        CCameraPathActor::initClass(gActorClassRegistry);
        initScratchMemory();
        game = new CGame;
        // The event manager is a member of the fixture and the game merely borrows it. Cameras and
        // listeners that a test creates need it in place, so it is set before any test body runs.
        game->m_eventManager = &events;
        // The hero count is a global that changes the focal length of the view. One hero is the
        // case the tests take as standard; the old value comes back in TearDown so that other
        // tests aren't affected.
        savedHeroCount = gHeroCount;
        gHeroCount = 1;
    }
    void TearDown() override
    {
        gHeroCount = savedHeroCount;
        // The actors go first, while the game, its event manager and the level set still exist.
        // Each one leaves the BSP before it is deleted, so that the set keeps no pointer to freed
        // memory; this is done for actors that were never put in, too.
        for (CActor* actor : actors) {
            gPortalSet.removeActorFromBsp(actor);
            delete actor;
        }
        gPortalSet.unload();
        // The borrowed pointer is taken back before the game is deleted, since the event manager
        // is a member that lives longer than the game.
        game->m_eventManager = nullptr;
        delete game;
        killScratchMemory();
        TalvoVirtualMachine::kill();
        EntityRegistryTest::TearDown();
    }

    // The heading is in radians: 0 faces +z and pi / 2 faces +x. The chef is on the game's actor
    // list but not in the BSP, so level queries don't meet it until a test puts it there. The
    // fixture owns it; the caller must not delete it.
    CTestChef* makeChef(const CVector& position, float heading, int player = 0)
    {
        CTestChef* const chef = new CTestChef;
        chef->setName("Chef");
        chef->warpToEulerAngles(position, CEulerAngles(0.0f, heading, 0.0f));
        chef->setLocalPlayerIndex(player);
        game->addActorToList(chef);
        actors.push_back(chef);
        return chef;
    }

    // A path of two keys from the position along +z, 10 seconds long.
    CCameraPathActor* makePath(const CVector& position, float heading = 0.0f)
    {
        // The actor itself is placed without rotation, and the heading goes into both keys
        // instead. The positions of the keys are offsets from the actor: a path at (0, 10, -20)
        // runs from z -20 to z -10.
        CCameraPathActor* const path = new CCameraPathActor;
        path->setName("CamPath");
        path->warpToEulerAngles(position, CEulerAngles(0.0f, 0.0f, 0.0f));
        path->setKeyCount(2);
        for (int i = 0; i < 2; ++i) {
            CSplinePath::SSplineKey* const key = path->getKey(i);
            key->Position = CVector(0.0f, 0.0f, 10.0f * static_cast<float>(i));
            key->Orient = CEulerAngles(0.0f, heading, 0.0f);
            key->duration = 10.0f;
        }
        DynamicString error;
        CStrList warnings;
        // The keys must be filled in before setup is called. If it fails, the path is still
        // registered and returned, so that TearDown deletes it like the others.
        EXPECT_TRUE(path->setup(error, warnings)) << static_cast<const char*>(error);
        game->addActorToList(path);
        actors.push_back(path);
        return path;
    }

    // Deletes an actor in the middle of a test. It is taken off the list first, or TearDown would
    // delete it a second time. It isn't removed from the BSP here, so this is for actors that were
    // never put into it.
    void forget(CActor* actor)
    {
        for (size_t i = 0; i < actors.size(); ++i) {
            if (actors[i] == actor) {
                actors.erase(actors.begin() + static_cast<long>(i));
                break;
            }
        }
        delete actor;
    }

    cEventManager events;
    CGame* game = nullptr;
    int savedHeroCount = 0;
    // Owns the actors: what is pushed here must come from new and is deleted in TearDown. Tests
    // that create a crate push it themselves.
    std::vector<CActor*> actors;
};

// ---------------------------------------------------------------------------------------------
// Fader, springs, core samples

TEST(Fader, FadesFromOneToZeroAndIsZeroBeforeAndAfter)
{
    cFader fader;
    EXPECT_FLOAT_EQ(fader.GetFade(), 0.0f);
    fader.Update(1.0f);
    EXPECT_FLOAT_EQ(fader.GetFade(), 0.0f);
    // The fade falls in a straight line over the given time: after 0.5 of 2 seconds it is 1 - 0.5
    // / 2 = 0.75, and after 0.5 + 1.5 seconds it reaches 0. Further updates leave it at 0 instead
    // of taking it below.
    fader.StartFadeOut(2.0f);
    EXPECT_FLOAT_EQ(fader.GetFade(), 1.0f);
    fader.Update(0.5f);
    EXPECT_FLOAT_EQ(fader.GetFade(), 0.75f);
    fader.Update(1.5f);
    EXPECT_FLOAT_EQ(fader.GetFade(), 0.0f);
    fader.Update(3.0f);
    EXPECT_FLOAT_EQ(fader.GetFade(), 0.0f);
}

// Repeats the spring's integration by hand and expects the same floats from one call with a frame
// of 0.05.
TEST(CameraSpring, LongFramesAreCutIntoStepsOfAtMostTwoHundredths)
{
    // By hand: 0.02, 0.02, 0.01.
    float position = 0.0f;
    float velocity = 0.0f;
    const float k = 90.0f;
    // The velocity is advanced first and the position then uses the new velocity; swapping the two
    // would give other numbers. The damping 2 * sqrt(k) is the critical one. From rest at 0
    // towards 1, the first step gives acceleration 90, velocity 1.8 and position 0.036; after the
    // three steps the position is about 0.124.
    for (const float s : {0.02f, 0.02f, 0.01f}) {
        const float acceleration = k * (1.0f - position) - 2.0f * std::sqrt(k) * velocity;
        velocity += acceleration * s;
        position += velocity * s;
    }
    float sprung = 0.0f;
    float sprungVelocity = 0.0f;
    ApplySpringAccelerationTowards(sprung, sprungVelocity, 1.0f, k, 0.05f);
    EXPECT_FLOAT_EQ(sprung, position);
    EXPECT_FLOAT_EQ(sprungVelocity, velocity);

    // One frame of 0.05 lands where a single 0.05 step would not.
    float single = 0.0f;
    float singleVelocity = 0.0f;
    ApplySpringAccelerationTowards(single, singleVelocity, 1.0f, k, 0.02f);
    EXPECT_LT(single, sprung);

    CVector point(0.0f, 0.0f, 0.0f);
    CVector pointVelocity(0.0f, 0.0f, 0.0f);
    // The vector form works on each axis alone. The spring is linear and starts at rest, so a
    // target of 2 gives twice the way that a target of 1 gave, and an axis whose target is already
    // reached stays at 0.
    ApplySpringAccelerationTowards(point, pointVelocity, CVector(0.0f, 2.0f, 0.0f), k, 0.05f);
    EXPECT_FLOAT_EQ(point.y, 2.0f * position);
    EXPECT_FLOAT_EQ(point.x, 0.0f);
}

// Loads stacks of floors, probes them from above and compares the entries. An entry facing up is
// where the probe goes into something solid, one facing down is where it comes out.
TEST_F(CameraQVTest, CoreSamplesFindSpansAndFillTheirMissingSides)
{
    // A probe from y 10 down to y -10: t = (10 - y) / 20.
    const CVector top(5.0f, 10.0f, 5.0f);
    const CVector bottom(5.0f, -10.0f, 5.0f);
    struct Case {
        const char* what;
        // Height of each floor, and true where it faces up.
        std::vector<std::pair<float, bool>> floors;
        // Expected entries in the order the probe meets them: the fraction t of the way, and the
        // side.
        std::vector<std::pair<float, cCoreSample::ECoreSampleFacing>> entries;
    };
    // Heights 6, 4, 2 and 0 give t 0.2, 0.3, 0.4 and 0.5. In the second row two lower sides follow
    // each other, so an upper side is added at the first one's t, 0.4. In the third row two upper
    // sides follow each other, so a lower side is added at the second one's t, 0.3. Three floors
    // thus become four entries that alternate.
    const Case cases[] = {
        {"one slab", {{4.0f, true}, {2.0f, false}}, {{0.3f, cCoreSample::kFacingUp}, {0.4f, cCoreSample::kFacingDown}}},
        {"a lower side alone under a slab gets its upper side where the slab ends",
         {{4.0f, true}, {2.0f, false}, {0.0f, false}},
         {{0.3f, cCoreSample::kFacingUp},
          {0.4f, cCoreSample::kFacingDown},
          {0.4f, cCoreSample::kFacingUp},
          {0.5f, cCoreSample::kFacingDown}}},
        {"an upper side alone over a slab closes at the slab's top",
         {{6.0f, true}, {4.0f, true}, {2.0f, false}},
         {{0.2f, cCoreSample::kFacingUp},
          {0.3f, cCoreSample::kFacingDown},
          {0.3f, cCoreSample::kFacingUp},
          {0.4f, cCoreSample::kFacingDown}}},
        {"a trailing upper side stays alone", {{4.0f, true}}, {{0.3f, cCoreSample::kFacingUp}}},
    };
    for (const Case& c : cases) {
        std::vector<STreeTriangle> tris;
        for (const auto& floor : c.floors) {
            addFloor(tris, floor.first, floor.second);
        }
        ASSERT_TRUE(loadSetOf(tris));
        const cCoreSample sample(top, bottom, nullptr);
        // Fatal on purpose: the loop below runs over the sample's entries and would read past the
        // end of the expected ones if there were more of them.
        ASSERT_EQ(sample.GetEntryCount(), static_cast<int>(c.entries.size())) << c.what;
        for (int i = 0; i < sample.GetEntryCount(); ++i) {
            EXPECT_NEAR(sample.GetEntry(i).t, c.entries[i].first, 1e-4f) << c.what << " entry " << i;
            EXPECT_EQ(sample.GetEntry(i).facing, c.entries[i].second) << c.what << " entry " << i;
            // Entries that come from the level's own collision, not from an actor, have a null
            // actor. The ones added to fill a gap have it as well.
            EXPECT_EQ(sample.GetEntry(i).actor, nullptr);
        }
        // Unloaded at once, because the next case loads its own set.
        gPortalSet.unload();
    }

    // Inside the slab a position goes up to the slab's top; outside it stays.
    std::vector<STreeTriangle> tris;
    addFloor(tris, 4.0f, true);
    addFloor(tris, 2.0f, false);
    ASSERT_TRUE(loadSetOf(tris));
    const cCoreSample slab(top, bottom, nullptr);
    // t 0.35 is y 3, inside the slab between y 4 and y 2, and goes back along the probe to its top
    // at t 0.3. t 0.2 is y 6, above the slab, and t 0.6 is y -2, below it; both come back
    // unchanged.
    EXPECT_NEAR(slab.FindNextHighestOutsidePos(0.35f), 0.3f, 1e-4f);
    EXPECT_FLOAT_EQ(slab.FindNextHighestOutsidePos(0.2f), 0.2f);
    EXPECT_FLOAT_EQ(slab.FindNextHighestOutsidePos(0.6f), 0.6f);
    // Without a filter every entry counts, so the first one that faces up is the answer.
    EXPECT_NEAR(slab.GetFirstUpwardFacingInterval(nullptr), 0.3f, 1e-4f);

    // Points less than 0.0001 apart sample nothing.
    const cCoreSample empty(top, top + CVector(0.00005f, -0.00005f, 0.0f), nullptr);
    // The two points are about 0.00007 apart. With no entries the first interval is 1, the far end
    // of the probe, which means that nothing is in the way, and a position is handed back as it
    // came.
    EXPECT_EQ(empty.GetEntryCount(), 0);
    EXPECT_FLOAT_EQ(empty.GetFirstUpwardFacingInterval(nullptr), 1.0f);
    EXPECT_FLOAT_EQ(empty.FindNextHighestOutsidePos(0.37f), 0.37f);
}

TEST_F(CameraQVTest, CoreSamplesNameTheActorsTheyMeetAndTheFilterPassesOver)
{
    ASSERT_TRUE(loadSetOf(wallSlab()));
    CTestCrate* const crate = new CTestCrate;
    crate->warpToEulerAngles(CVector(5.0f, 5.0f, 24.0f), CEulerAngles(0.0f, 0.0f, 0.0f));
    actors.push_back(crate);
    // A sample finds an actor only through the BSP; the crate must be in it before the sample is
    // taken.
    gPortalSet.putActorIntoBsp(crate);

    CCollisionInfo query;
    query.purpose = 4;
    // From z 30 towards z 10: the crate (25 .. 23), then the wall (17 .. 16).
    const cCoreSample sample(CVector(5.0f, 5.0f, 30.0f), CVector(5.0f, 5.0f, 10.0f), &query);
    // The probe is 20 feet long and t is (30 - z) / 20: the crate's faces at z 25 and 23 are at
    // 0.25 and 0.35, the wall's at z 17 and 16 are at 0.65 and 0.7. On a level probe "up" means
    // towards its start, here +z, and not the world's up.
    ASSERT_EQ(sample.GetEntryCount(), 4);
    EXPECT_EQ(sample.GetEntry(0).actor, crate);
    EXPECT_NEAR(sample.GetEntry(0).t, 0.25f, 1e-4f);
    EXPECT_EQ(sample.GetEntry(1).actor, crate);
    EXPECT_EQ(sample.GetEntry(1).facing, cCoreSample::kFacingDown);
    EXPECT_EQ(sample.GetEntry(2).actor, nullptr);
    EXPECT_NEAR(sample.GetFirstUpwardFacingInterval(nullptr), 0.25f, 1e-4f);
    // The filter is asked with the actor of an entry and is given null for the level's collision.
    // This one accepts the level alone, so the crate is passed over and the wall's near face is
    // found: (30 - 17) / 20 = 0.65.
    EXPECT_NEAR(sample.GetFirstUpwardFacingInterval([](CActor* actor) { return actor == nullptr; }), 0.65f, 1e-4f);
}

// ---------------------------------------------------------------------------------------------
// Occlusion

TEST_F(CameraQVTest, OcclusionPopsInAfterHalfASecondAndDolliesOutHalfASecondAfterClearing)
{
    ASSERT_TRUE(loadSetOf(wallSlab()));
    CTestChef* const chef = makeChef(CVector(15.0f, 0.0f, 20.0f), 0.0f);
    cOcclusionHandler handler(chef);
    const float fov = s_tweakPushCamFOV * kDeg;
    // An eighth of a second is exact in binary, so four frames add up to exactly half a second and
    // the timer runs out on the fourth frame, not a frame later through rounding.
    const float dt = 0.125f;
    // Beside the wall the way is clear; behind it the wall hides the focus.
    const CVector clearFocus(45.0f, 5.0f, 20.0f);
    // The wall reaches from x 0 to x 30. At x 15 it lies between the focus at z 20 and the camera
    // at z 8; at x 45 there is nothing between them.
    const CVector hiddenFocus(15.0f, 5.0f, 20.0f);
    const CVector back(0.0f, 0.0f, -12.0f);

    // The first call sees a clear view. The handler then has to wait once the focus gets hidden,
    // and that wait is what the next frames check.
    expectNear(handler.HandleOcclusion(clearFocus + back, clearFocus, fov, dt), clearFocus + back);
    // Three hidden frames make 0.375 seconds, less than the half second needed, so the camera
    // still stands where it was wanted, although the wall is in between.
    for (int frame = 1; frame <= 3; ++frame) {
        expectNear(handler.HandleOcclusion(hiddenFocus + back, hiddenFocus, fov, dt), hiddenFocus + back);
    }
    // The samples run from the focus to the near plane, 11.75 feet; the wall's face is 3 along.
    const CVector popped = handler.HandleOcclusion(hiddenFocus + back, hiddenFocus, fov, dt);
    // The fraction found along the 11.75 feet is applied to the full 12: 12 * 3 / 11.75 is about
    // 3.06, which puts the camera at z 16.94.
    EXPECT_NEAR(popped.z, 20.0f - 12.0f * 3.0f / 11.75f, 1e-3f);
    EXPECT_NEAR(handler.GetDollyFraction(), 3.0f / 11.75f, 1e-4f);

    // Clear again: the camera holds for half a second, then dollies out.
    const float held = handler.GetDollyFraction();
    // The same count the other way round: after three clear frames the fraction is exactly what it
    // was, and on the fourth it has begun to grow.
    for (int frame = 1; frame <= 3; ++frame) {
        handler.HandleOcclusion(clearFocus + back, clearFocus, fov, dt);
        EXPECT_FLOAT_EQ(handler.GetDollyFraction(), held) << frame;
    }
    handler.HandleOcclusion(clearFocus + back, clearFocus, fov, dt);
    EXPECT_GT(handler.GetDollyFraction(), held + 0.01f);
    // Another 40 frames are 5 seconds, enough for the dolly to come within a thousandth of the
    // full distance.
    for (int frame = 0; frame < 40; ++frame) {
        handler.HandleOcclusion(clearFocus + back, clearFocus, fov, dt);
    }
    EXPECT_NEAR(handler.GetDollyFraction(), 1.0f, 1e-3f);
}

TEST_F(CameraQVTest, OcclusionKeepsTwoFeetAndLooksThroughCharactersAndItsOwner)
{
    // A wall half a foot in front of the focus would put the camera almost on it: 2 feet stay.
    ASSERT_TRUE(loadSetOf(wallSlab(19.5f, 19.0f)));
    CTestChef* const chef = makeChef(CVector(15.0f, 0.0f, 20.0f), 0.0f);
    cOcclusionHandler handler(chef);
    const float fov = s_tweakPushCamFOV * kDeg;
    const CVector focus(15.0f, 5.0f, 20.0f);
    const CVector wanted = focus + CVector(0.0f, 0.0f, -12.0f);
    // One call is enough here, since this handler has not seen a clear view before. The wall alone
    // would allow 12 * 0.5 / 11.75, about half a foot; the lower limit of 2 feet wins.
    expectNear(handler.HandleOcclusion(wanted, focus, fov, 0.1f), focus + CVector(0.0f, 0.0f, -2.0f));
    // A wanted place nearer than 2 feet is kept; one within 0.001 comes back as it is.
    const CVector close = focus + CVector(0.0f, 0.0f, -1.5f);
    expectNear(handler.HandleOcclusion(close, focus, fov, 0.1f), close);
    const CVector same = focus + CVector(0.0005f, 0.0f, 0.0f);
    // Focus and camera nearly coincide, so there is no direction to sample along. The wanted place
    // comes back bit for bit, hence the exact comparison, and the dolly fraction is at its full 1.
    const CVector answer = handler.HandleOcclusion(same, focus, fov, 0.1f);
    EXPECT_EQ(answer.x, same.x);
    EXPECT_EQ(answer.z, same.z);
    EXPECT_FLOAT_EQ(handler.GetDollyFraction(), 1.0f);
    gPortalSet.unload();

    // In an open room: other characters and the owner never hide it, a crate does.
    ASSERT_TRUE(loadSetOf(std::vector<STreeTriangle>{}));
    // The line from the focus at z 20 to the camera at z 8 runs at height 5. This chef covers y 4
    // to 6 around z 14, and the owner is moved to z 18 at the same height, so both stand right
    // across it.
    CTestChef* const other = makeChef(CVector(15.0f, 4.0f, 14.0f), 0.0f, 1);
    // Both are made collidable and put into the BSP. It is then the filter that lets the camera
    // see through them, and not that the query couldn't find them.
    other->flags |= kActorFlagCollidable;
    chef->flags |= kActorFlagCollidable;
    chef->warpToEulerAngles(CVector(15.0f, 4.0f, 18.0f), CEulerAngles(0.0f, 0.0f, 0.0f));
    gPortalSet.putActorIntoBsp(other);
    gPortalSet.putActorIntoBsp(chef);
    // A new handler, so that the dolly and timers left from the wall don't enter into it.
    cOcclusionHandler open(chef);
    // Ten frames of 0.1 are a full second, twice as long as a hidden focus is put up with.
    for (int frame = 0; frame < 10; ++frame) {
        expectNear(open.HandleOcclusion(wanted, focus, fov, 0.1f), wanted);
    }
    // Null stands for the level's own collision, which does block the view.
    EXPECT_TRUE(OcclusionFilter(nullptr));
    EXPECT_FALSE(OcclusionFilter(other));
    CTestCrate* const crate = new CTestCrate;
    crate->warpToEulerAngles(CVector(15.0f, 5.0f, 12.0f), CEulerAngles(0.0f, 0.0f, 0.0f));
    actors.push_back(crate);
    gPortalSet.putActorIntoBsp(crate);
    // The crate covers z 13 to 11, so its near face is 7 feet from the focus, a fraction of about
    // 0.6. The limit of 0.9 checked at the end leaves room for how far the handler has got.
    EXPECT_TRUE(OcclusionFilter(crate));
    // No physics object blocks the camera.
    CPhysicsObject physicsObject;
    EXPECT_FALSE(OcclusionFilter(&physicsObject));
    for (int frame = 0; frame < 10; ++frame) {
        open.HandleOcclusion(wanted, focus, fov, 0.1f);
    }
    EXPECT_LT(open.GetDollyFraction(), 0.9f);
}

TEST_F(CameraQVTest, FrustumCornersFollowThePlayersWindow)
{
    cScreenManager screens;
    game->m_screenManager = &screens;
    cGameViewQV view;
    view.setWindow(0.0f, 0.0f, 640.0f, 320.0f);
    // The chef is player 0, and slot 0 of the global list is where its view is looked up. The view
    // and the screen manager are locals, so the globals that point at them are cleared at the end
    // of the test, before they go out of scope.
    gGameViewList[0] = &view;
    gGameViewCount = 1;
    CTestChef* const chef = makeChef(CVector(0.0f, 0.0f, 0.0f), 0.0f);
    CVector corners[4];
    // The angle is the horizontal one. The height of the plane follows from the shape of the
    // window, 640 by 320.
    const float fov = 90.0f * kDeg;
    CameraUtils::FindFrustumPlaneCorners(chef, fov, CVector(1.0f, 2.0f, 3.0f), CEulerAngles(0.0f, 0.0f, 0.0f), 0.25f,
                                         corners[0], corners[1], corners[2], corners[3]);
    // Width 2 x 0.25 x tan 45 = 0.5; the window is twice as wide as high.
    expectNear(corners[0], CVector(0.75f, 2.125f, 3.25f), 1e-5f);
    // The corners come in the order top left, top right, bottom left, bottom right. With the
    // camera at (1, 2, 3) they are 0.25 to either side in x, 0.125 above or below in y, and 0.25
    // ahead in z.
    expectNear(corners[1], CVector(1.25f, 2.125f, 3.25f), 1e-5f);
    expectNear(corners[2], CVector(0.75f, 1.875f, 3.25f), 1e-5f);
    expectNear(corners[3], CVector(1.25f, 1.875f, 3.25f), 1e-5f);
    // Turned to face +x, the left corners lie towards +z.
    CameraUtils::FindFrustumPlaneCorners(chef, fov, CVector(0.0f, 0.0f, 0.0f), CEulerAngles(0.0f, kHalfPi, 0.0f), 1.0f,
                                         corners[0], corners[1], corners[2], corners[3]);
    // At distance 1 the half width is tan 45 = 1 and the half height is 0.5, which gives (1, 0.5,
    // 1) for the top left corner.
    expectNear(corners[0], CVector(1.0f, 0.5f, 1.0f), 1e-5f);
    gGameViewList[0] = nullptr;
    gGameViewCount = 0;
    game->m_screenManager = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Push camera

TEST_F(CameraQVTest, PushCameraStartsBehindAndAboveItsFocusAndStaysThere)
{
    CTestChef* const chef = makeChef(CVector(10.0f, 0.0f, 20.0f), kHalfPi);
    cCameraPush camera(chef);
    cCameraData data;
    camera.vUpdate(1.0f / 30.0f, data);
    // Facing +x, the camera stands 11.82 feet back along -x and 2.08 above the focus, 4 over the chef.
    const CVector focus(10.0f, 4.0f, 20.0f);
    expectNear(data.GetFocusPoint(), focus);
    // The camera sits on an arm of 12 feet raised by 10 degrees: 12 cos 10 is about 11.82 back and
    // 12 sin 10 about 2.08 up.
    const float back = 12.0f * std::cos(10.0f * kDeg);
    const float up = 12.0f * std::sin(10.0f * kDeg);
    expectNear(data.GetPosition(), focus + CVector(-back, up, 0.0f));
    EXPECT_NEAR(data.GetFocalLength(), kStandardFocalLength, 1e-3f);
    // The camera's heading points from the focus to the camera, opposite to the way the chef
    // faces. pi / 2 + pi is wrapped to -pi / 2, the side of -x.
    EXPECT_NEAR(camera.GetHeading(), wrapPi(kHalfPi + kPi), 1e-5f);

    // The second frame stands where the first did: no jump.
    camera.vUpdate(1.0f / 30.0f, data);
    expectNear(data.GetPosition(), focus + CVector(-back, up, 0.0f));
    expectNear(data.GetVelocity(), CVector(0.0f, 0.0f, 0.0f), 1e-2f);
}

TEST_F(CameraQVTest, PushCameraSwingsBehindARunningCharacterOnly)
{
    const float dt = 1.0f / 30.0f;
    // Heading 0 behind a chef facing +z: the camera stands at -z, its heading pi.
    struct Case {
        const char* what;
        float facing;
        CVector velocity;
        bool swings;
    };
    // The chef faces the way it runs. It takes both enough speed and a direction that isn't
    // straight at the camera to make the camera swing; each of the first three rows lacks one of
    // these.
    const Case cases[] = {
        {"standing", 0.0f, CVector(0.0f, 0.0f, 0.0f), false},
        {"walking at 3", kHalfPi, CVector(3.0f, 0.0f, 0.0f), false},
        {"running at the camera", kPi, CVector(0.0f, 0.0f, -6.0f), false},
        {"running across", kHalfPi, CVector(6.0f, 0.0f, 0.0f), true},
    };
    for (const Case& c : cases) {
        CTestChef* const chef = makeChef(CVector(0.0f, 0.0f, 0.0f), 0.0f);
        cCameraPush camera(chef);
        cCameraData data;
        // The first update puts the camera behind the chef while it still faces +z. Its heading is
        // read before the chef is turned, so that the later difference is the swing alone.
        camera.vUpdate(dt, data);
        const float start = camera.GetHeading();
        // The position is kept and only the facing changes. As the chef never leaves its place, a
        // change of heading can't come from following it.
        chef->warpToEulerAngles(chef->pos, CEulerAngles(0.0f, c.facing, 0.0f));
        chef->velocity = c.velocity;
        for (int frame = 0; frame < 5; ++frame) {
            camera.vUpdate(dt, data);
        }
        if (c.swings) {
            EXPECT_GT(std::fabs(wrapPi(camera.GetHeading() - start)), 0.01f) << c.what;
        } else {
            // The differences are wrapped because headings lie around pi here, where the sign may
            // flip without the camera having moved.
            EXPECT_NEAR(wrapPi(camera.GetHeading() - start), 0.0f, 1e-5f) << c.what;
        }
    }

    // Across the view the camera swings all the way behind the motion, faster the faster the run.
    float turned[2] = {};
    const float speeds[2] = {6.0f, 12.0f};
    for (int i = 0; i < 2; ++i) {
        CTestChef* const chef = makeChef(CVector(0.0f, 0.0f, 0.0f), 0.0f);
        chef->velocity = CVector(speeds[i], 0.0f, 0.0f);
        cCameraPush camera(chef);
        cCameraData data;
        camera.vUpdate(dt, data);
        chef->warpToEulerAngles(chef->pos, CEulerAngles(0.0f, kHalfPi, 0.0f));
        camera.vUpdate(dt, data);
        // Measured one update after the turn, while the swing is still under way, from pi, the
        // place behind a chef that faces +z. The two values are compared at the end to show that
        // the faster run turns the camera further.
        turned[i] = std::fabs(wrapPi(camera.GetHeading() - kPi));
        // 150 frames are 5 seconds, after which the camera stands behind a run along +x: heading
        // -pi / 2, and close to 11.82 feet back along -x.
        for (int frame = 0; frame < 150; ++frame) {
            camera.vUpdate(dt, data);
        }
        EXPECT_NEAR(camera.GetHeading(), -kHalfPi, 1e-2f) << speeds[i];
        EXPECT_LT(data.GetPosition().x, -11.0f) << "behind the run";
    }
    EXPECT_GT(turned[1], turned[0]);
}

TEST_F(CameraQVTest, PushCameraFocusKeepsAFootUnderACeilingAndHearsItsOwnOverride)
{
    std::vector<STreeTriangle> tris;
    // The focus is normally 4 feet above the chef. A ceiling at 3.5 takes it down to 3.5 - 1 =
    // 2.5; without the ceiling it is back at 4.
    addFloor(tris, 3.5f, false);
    ASSERT_TRUE(loadSetOf(tris));
    CTestChef* const chef = makeChef(CVector(5.0f, 0.0f, 5.0f), 0.0f);
    // The chef's own box is made visible to the queries as well, and the result shows that it
    // doesn't push the focus about.
    chef->flags |= kActorFlagCollidable;
    gPortalSet.putActorIntoBsp(chef);
    cCameraPush camera(chef);
    expectNear(camera.FindFocusPoint(), CVector(5.0f, 2.5f, 5.0f));
    gPortalSet.unload();
    expectNear(camera.FindFocusPoint(), CVector(5.0f, 4.0f, 5.0f));

    // An override turns even a camera the chef runs straight at towards the point; another chef's
    // request is not heard.
    CTestChef* const other = makeChef(CVector(0.0f, 0.0f, 0.0f), 0.0f, 1);
    cCameraData data;
    camera.vUpdate(0.1f, data);
    // The chef turns round and runs straight at the camera, the case in which the camera doesn't
    // swing by itself. Any turn that follows must then come from the override.
    chef->warpToEulerAngles(chef->pos, CEulerAngles(0.0f, kPi, 0.0f));
    chef->velocity = CVector(0.0f, 0.0f, -6.0f);
    sSetCameraDesiredTargetOverrideEvent event;
    event.player = other;
    event.target = CVector(25.0f, 0.0f, 5.0f);
    event.time = 2.0f;
    // First sent for the other chef: the event manager delivers it, but this camera serves another
    // player and its heading has to stay exactly the same.
    events.TriggerEvent(event);
    const float start = camera.GetHeading();
    camera.vUpdate(0.1f, data);
    EXPECT_FLOAT_EQ(camera.GetHeading(), start);
    event.player = chef;
    events.TriggerEvent(event);
    // 15 frames of 0.1 are 1.5 seconds, less than the 2 that the request carries, so the override
    // is still in force when the heading is checked.
    for (int frame = 0; frame < 15; ++frame) {
        camera.vUpdate(0.1f, data);
    }
    // Looking at (25, 0, 5) from behind: the camera heads to -pi/2, standing at -x.
    EXPECT_NEAR(camera.GetHeading(), -kHalfPi, 0.05f);
}

// ---------------------------------------------------------------------------------------------
// Camera manager

TEST_F(CameraQVTest, ManagerBuildsTheModesCameraOnlyForItsOwnCharacter)
{
    CTestChef* const chef = makeChef(CVector(0.0f, 0.0f, 0.0f), 0.0f);
    CTestChef* const other = makeChef(CVector(5.0f, 0.0f, 0.0f), 0.0f, 1);
    CCameraPathActor* const path = makePath(CVector(0.0f, 10.0f, -20.0f));
    cCameraManagerQV manager;
    // Added and switched on before the reset, to show that Reset empties the list and switches the
    // extra cameras off.
    manager.AddExtraCamera(path, 0.0f, 1.0f);
    manager.EnableExtraCameras(true);
    manager.Reset(chef);
    EXPECT_EQ(manager.GetCamera(), manager.GetPushCamera());
    EXPECT_FALSE(manager.IsTransitioning());
    EXPECT_FALSE(manager.AreExtraCamerasEnabled());
    EXPECT_EQ(manager.GetExtraCameraCount(), 0);

    cViewModeChangeEventData event;
    event.m_player = other;
    event.m_viewMode = cCameraManagerQV::kViewModeTurret;
    event.m_transitionTime = 1.0f;
    // Goes through the event manager, as a real change would. The later changes call the handler
    // directly, so that its return value can be checked.
    events.TriggerEvent(event);
    EXPECT_EQ(manager.GetCamera(), manager.GetPushCamera()) << "another chef's change";
    EXPECT_FALSE(manager.IsTransitioning());

    // A mode without a camera of its own takes the camera away: the view stays where it was.
    CVector position;
    CEulerAngles angles;
    float focal = 0.0f;
    manager.Update(0.1f, position, angles, focal);
    event.m_player = chef;
    event.m_viewMode = 3;
    event.m_transitionTime = 0.0f;
    EXPECT_TRUE(manager.HandleViewModeChange(event)) << "a mode without a camera";
    EXPECT_EQ(manager.GetCamera(), nullptr);
    // A fresh variable, so that the exact match shows Update wrote the old view into it and did
    // not just leave it alone.
    CVector stillPosition;
    manager.Update(0.1f, stillPosition, angles, focal);
    EXPECT_EQ(stillPosition, position);
    // From here on the changes take a second, which the loop checks through IsTransitioning and
    // GetDuration.
    event.m_transitionTime = 1.0f;

    const struct {
        int mode;
        bool lookAt;
    } modes[] = {{15, false}, {9, false}, {10, true}, {14, false}};
    // Modes 9 and 10 both use the path camera, 15 the turret camera and 14 the push camera. The
    // path settings are sent with all of them.
    for (const auto& m : modes) {
        event.m_viewMode = m.mode;
        event.m_cameraPath = path;
        event.m_lookAt = other;
        event.m_pathSpeed = 2.0f;
        event.m_pathStartTime = 3.0f;
        EXPECT_TRUE(manager.HandleViewModeChange(event)) << m.mode;
        EXPECT_TRUE(manager.IsTransitioning());
        EXPECT_FLOAT_EQ(manager.GetDuration(), 1.0f);
        if (m.mode == 15) {
            EXPECT_EQ(manager.GetCamera(), manager.GetTurretCamera());
        } else if (m.mode == 14) {
            EXPECT_EQ(manager.GetCamera(), manager.GetPushCamera());
        } else {
            // Fatal, because the next check goes through the path camera's pointer.
            ASSERT_EQ(manager.GetCamera(), manager.GetPathCamera());
            EXPECT_FLOAT_EQ(manager.GetPathCamera()->GetTime(), 3.0f);
        }
    }
    // A path camera looking at the other chef aims above its position by 85% of its box's height;
    // without a look-at actor it looks ahead.
    other->lBoundingBox = CBoundingBox3D(CVector(-0.5f, -1.0f, -0.5f), CVector(0.5f, 3.0f, 0.5f));
    event.m_viewMode = 10;
    // With no transition time the current data comes from the new camera alone, not from a blend
    // with the previous one.
    event.m_transitionTime = 0.0f;
    manager.HandleViewModeChange(event);
    manager.Update(0.1f, position, angles, focal);
    expectNear(manager.GetCurrent().GetFocusPoint(), CVector(5.0f, 0.85f * 4.0f, 0.0f));

    // Forgetting the character drops the push camera; no change for a null character builds one.
    cViewModeChangeEventData none;
    none.m_viewMode = 14;
    manager.Reset(nullptr);
    EXPECT_EQ(manager.GetPushCamera(), nullptr);
    // Asks for the push mode while the manager has no character. There is nobody to follow, so no
    // push camera may be built.
    manager.HandleViewModeChange(none);
    EXPECT_EQ(manager.GetPushCamera(), nullptr);
    EXPECT_EQ(manager.GetCamera(), nullptr);
}

TEST_F(CameraQVTest, ExtraCamerasPullTheViewByTheStick)
{
    CTestChef* const chef = makeChef(CVector(0.0f, 0.0f, 0.0f), 0.0f);
    CCameraPathActor* const left = makePath(CVector(-20.0f, 10.0f, 0.0f));
    CCameraPathActor* const right = makePath(CVector(20.0f, 10.0f, 0.0f));
    cCameraManagerQV manager;
    manager.Reset(chef);
    CVector position;
    CEulerAngles angles;
    float focal = 0.0f;
    manager.Update(0.1f, position, angles, focal);
    // The view of the push camera alone; what the extra cameras do is measured from here.
    const CVector base = position;

    // A null path is turned away and takes up no place.
    manager.AddExtraCamera(nullptr, 0.0f, 1.0f);
    EXPECT_EQ(manager.GetExtraCameraCount(), 0);
    // The two numbers are the place on the stick where the camera pulls fully: this one sits at
    // (-1, 1), the other at (1, 1).
    manager.AddExtraCamera(left, -1.0f, 1.0f);
    manager.AddExtraCamera(right, 1.0f, 1.0f);
    manager.EnableExtraCameras(true);

    // At rest the stick pulls nothing.
    for (int frame = 0; frame < 5; ++frame) {
        manager.Update(0.1f, position, angles, focal);
    }
    expectNear(position, base);

    // Pushed up between two cameras equally far: half of each, chased a tenth a frame.
    manager.SetThumbstickValues(0.0f, 1.0f);
    manager.Update(0.1f, position, angles, focal);
    cCameraData a;
    cCameraData b;
    // Both paths are taken at their ends, (-20, 10, 10) and (20, 10, 10), so the middle between
    // them is (0, 10, 10).
    EvaluateCameraPathActor(*left, a);
    EvaluateCameraPathActor(*right, b);
    cCameraData half;
    half.Interpolate(a, b, 0.5f);
    expectNear(position, base + (half.GetPosition() - base) * 0.1f);
    // Each frame takes away a tenth of what is left. After 200 frames hardly anything remains, and
    // the view stands on its target.
    for (int frame = 0; frame < 200; ++frame) {
        manager.Update(0.1f, position, angles, focal);
    }
    expectNear(position, half.GetPosition(), 1e-2f);
    expectNear(half.GetPosition(), CVector(0.0f, 10.0f, 10.0f), 1e-3f);

    // A deleted camera is passed over. The one left stands at (1, 1), beyond the stick's reach of 1:
    // it pulls the view 1 / sqrt 2 of the way.
    forget(left);
    for (int frame = 0; frame < 200; ++frame) {
        manager.Update(0.1f, position, angles, focal);
    }
    // The push camera holds the rest of the weight: the view goes about 0.707 of the way from base
    // to the right camera, to x 14.14.
    expectNear(position, base + (b.GetPosition() - base) * (1.0f / std::sqrt(2.0f)), 1e-2f);
    // The same path may be added more than once; each addition counts.
    for (int i = 0; i < 8; ++i) {
        manager.AddExtraCamera(right, 1.0f, 1.0f);
    }
    EXPECT_EQ(manager.GetExtraCameraCount(), 9);
    manager.ResetExtraCameras();
    EXPECT_EQ(manager.GetExtraCameraCount(), 0);
}

TEST_F(CameraQVTest, PathActorsAreEvaluatedAtTheirEnd)
{
    CCameraPathActor* const path = makePath(CVector(0.0f, 10.0f, 0.0f), kHalfPi);
    cCameraData data;
    EvaluateCameraPathActor(*path, data);
    CVector position;
    CEulerAngles angles;
    float focal = 0.0f;
    // Twenty seconds are past the end of a path of ten, so this gives the path's end.
    // EvaluateCameraPathActor must give the same place, and a focus point 10 feet ahead of it
    // along the view.
    path->evalCamera(20.0f, &position, &angles, &focal);
    expectNear(data.GetPosition(), position);
    expectNear(data.GetFocusPoint(), position + orient2Delta(angles) * 10.0f);
    expectNear(data.GetUpDirection(), CVector(0.0f, 1.0f, 0.0f));
    EXPECT_FLOAT_EQ(data.GetFocalLength(), focal);
}

// ---------------------------------------------------------------------------------------------
// The game view

TEST_F(CameraQVTest, ViewFollowsItsCharacterAndNarrowsForTwoHeroes)
{
    CTestChef* const chef = makeChef(CVector(0.0f, 0.0f, 0.0f), 0.0f);
    cGameViewQV view;
    view.setWindow(0.0f, 0.0f, 640.0f, 480.0f);
    // The reset ties view and chef together both ways: the view follows the chef and the chef's
    // gameView points back at the view.
    view.reset(chef);
    EXPECT_EQ(view.GetCharacter(), chef);
    EXPECT_EQ(view.getViewMode(), 14);
    EXPECT_EQ(view.GetCameraManager().GetCamera(), view.GetCameraManager().GetPushCamera());
    EXPECT_EQ(chef->gameView, &view);

    view.process(1.0f / 30.0f);
    EXPECT_NEAR(view.viewPosition.z, -12.0f * std::cos(10.0f * kDeg), 1e-3f);
    EXPECT_NEAR(view.focalLength, kStandardFocalLength, 1e-3f);
    gHeroCount = 2;
    // With two heroes the focal length is multiplied by 40 / 28, about 1.43. Three frames are
    // checked because the factor must be applied to the standard length each time and not pile up.
    for (int frame = 0; frame < 3; ++frame) {
        view.process(1.0f / 30.0f);
        EXPECT_NEAR(view.focalLength, kStandardFocalLength * 40.0f / 28.0f, 1e-3f) << frame;
    }
    gHeroCount = 1;

    // Paused, the camera stays as it is.
    game->m_paused = true;
    const CVector still = view.viewPosition;
    // The chef is moved while the game is paused. A camera that still followed it would show a
    // different position.
    chef->warpToEulerAngles(CVector(5.0f, 0.0f, 5.0f), CEulerAngles(0.0f, 0.0f, 0.0f));
    view.process(1.0f / 30.0f);
    expectNear(view.viewPosition, still);
    game->m_paused = false;

    view.reset();
    EXPECT_EQ(view.GetCharacter(), nullptr);
    // The view ends with this test; the chef, deleted later, must not reach back into it.
    chef->gameView = nullptr;
}

// Hears every view-mode change.
class cModeListener {
public:
    cModeListener() : listener(*this, &cModeListener::Heard) {}
    bool Heard(const cViewModeChangeEventData& event)
    {
        // Keeps a copy, so that a test can read the event after the trigger has returned.
        last = event;
        ++count;
        return true;
    }
    cViewModeChangeEventData last;
    int count = 0;
    // Declared last, so that it is built after the event copy and the counter that its handler
    // writes to, and destroyed before them.
    cAutoEventListener listener;
};

TEST_F(CameraQVTest, ViewModeChangesTravelWithThePathSettings)
{
    CTestChef* const chef = makeChef(CVector(0.0f, 0.0f, 0.0f), 0.0f, 1);
    CCameraPathActor* const path = makePath(CVector(0.0f, 10.0f, -20.0f));
    cGameViewQV view;
    view.reset(chef);
    // Created after the reset, so the count of 1 below belongs to setCameraPathActor alone.
    cModeListener heard;
    view.setCameraPathActor(path, 0.75f, 4.0f, false);
    ASSERT_EQ(heard.count, 1);
    EXPECT_EQ(heard.last.m_player, chef);
    EXPECT_EQ(heard.last.m_playerIndex, 1);
    EXPECT_EQ(heard.last.m_viewMode, 9);
    EXPECT_EQ(heard.last.m_cameraPath, path);
    EXPECT_FLOAT_EQ(heard.last.m_pathStartTime, 4.0f);
    EXPECT_FLOAT_EQ(heard.last.m_pathSpeed, 1.0f);
    EXPECT_FLOAT_EQ(heard.last.m_transitionTime, 0.75f);
    EXPECT_EQ(view.GetCameraManager().GetCamera(), view.GetCameraManager().GetPathCamera());

    // The fixed mode sends an actor to look at, and the path camera then aims at it.
    view.setCameraModeFixed(path, chef, 0.5f);
    EXPECT_EQ(heard.last.m_viewMode, 10);
    EXPECT_EQ(heard.last.m_lookAt, chef);
    EXPECT_FLOAT_EQ(heard.last.m_transitionTime, 0.5f);
    // Mode 0 after a cut: the push camera, with no transition time.
    view.resetCamera();
    view.setViewMode(0);
    EXPECT_EQ(heard.last.m_viewMode, 14);
    EXPECT_FLOAT_EQ(heard.last.m_transitionTime, 0.0f);
    EXPECT_EQ(view.GetCameraManager().GetCamera(), view.GetCameraManager().GetPushCamera());
    // The chef outlives this view as well, and the view isn't reset here, so the pointer back is
    // cleared by hand.
    chef->gameView = nullptr;
}

TEST_F(CameraQVTest, AViewWhoseHeroIsAPathFliesItsScriptedPath)
{
    CCameraPathActor* const hero = makePath(CVector(0.0f, 6.0f, 0.0f));
    cGameViewQV view;
    view.setWindow(0.0f, 0.0f, 640.0f, 480.0f);
    // A path is no character: the view takes it as its hero but has nobody to follow, and so no
    // push camera.
    view.reset(hero);
    EXPECT_EQ(view.GetCharacter(), nullptr);
    EXPECT_EQ(view.GetCameraManager().GetPushCamera(), nullptr);
    for (int frame = 0; frame < 3; ++frame) {
        view.process(1.0f / 30.0f);
    }
    // There is no camera yet that says where the view should be; the frames only have to pass
    // without a crash and leave a usable number.
    EXPECT_TRUE(std::isfinite(view.viewPosition.x));

    view.setCameraPathActor(hero, 0.0f, 0.0f, false);
    for (int frame = 0; frame < 30; ++frame) {
        view.process(0.1f);
    }
    CVector expected;
    // 30 frames of 0.1 at speed 1 from start time 0 bring the path to 3 seconds. Null is passed
    // for the outputs that aren't needed, and the wider tolerance allows for the summed frame
    // times.
    hero->evalCamera(3.0f, &expected, nullptr, nullptr);
    expectNear(view.viewPosition, expected, 1e-2f);
}

TEST_F(CameraQVTest, ScriptsManageEachPlayersExtraCameras)
{
    // Registers the native functions; without it the lookups below would find nothing.
    GeneralTalvoBindings::initClass();
    // Calls a native function the way a script would: it is looked up by its full signature, so
    // the text must match to the letter, and gets its arguments as a frame of 32-bit words.
    // ASSERT_NE leaves only this lambda; the test goes on after a failed lookup.
    const auto call = [](const char* key, u32* frame) {
        const TalvoExport* entry = TalvoVirtualMachine::findExport(key);
        ASSERT_NE(entry, nullptr) << key;
        reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(entry->value)))(frame);
    };
    CCameraPathActor* const path = makePath(CVector(0.0f, 10.0f, -20.0f));
    cGameViewQV view;
    // Slot 1 is the view of player 1, the number passed as first argument below. No character is
    // needed for the extra cameras.
    gGameViewList[1] = &view;
    cCameraManagerQV& manager = view.GetCameraManager();
    const float x = 0.5f;
    const float y = -0.25f;
    // One word for each argument, in the order of the signature: the player, the path's address as
    // 32 bits, and the two floats as their bit patterns. Converting the floats to integers would
    // lose them, 0.5 becoming 0.
    u32 add[4] = {1, toAddress32(path), std::bit_cast<u32>(x), std::bit_cast<u32>(y)};
    call("void ExtraCameras_AddCamera(int,@CCameraPathActor,float,float)", add);
    EXPECT_EQ(manager.GetExtraCameraCount(), 1);
    u32 enable[2] = {1, 1};
    call("void ExtraCameras_Enable(int,bool)", enable);
    EXPECT_TRUE(manager.AreExtraCamerasEnabled());
    u32 reset[1] = {1};
    call("void ExtraCameras_Reset(int)", reset);
    EXPECT_EQ(manager.GetExtraCameraCount(), 0);
    // Players without a view are passed over.
    for (const u32 player : {0u, 4u, 0xFFFFFFFFu}) {
        // 0xFFFFFFFF arrives in the int parameter as -1, so the check has to stop negative numbers
        // as well.
        u32 other[4] = {player, toAddress32(path), 0, 0};
        call("void ExtraCameras_AddCamera(int,@CCameraPathActor,float,float)", other);
    }
    EXPECT_EQ(manager.GetExtraCameraCount(), 0);
    // The view is a local; its slot is emptied before it goes out of scope.
    gGameViewList[1] = nullptr;
}

}  // namespace
