// Spline paths and camera paths: evaluation by time, the time table, closest points, key text,
// focal lengths, followers and the script functions.
#include "tests/entity/test_classes.h"

#include "entity/camera_path_actor.h"
#include "foundation/core/address.h"
#include "foundation/math/math_utils.h"
#include "foundation/math/spline.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "foundation/text/text_reader.h"
#include "foundation/text/text_writer.h"
#include "script/talvo/talvo_strings.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The keys of a camera path are this larger type, while getKey hands them out as
// CSplinePath::SSplineKey pointers. The tests cast back to CameraKey wherever they need
// focalLength.
typedef CCameraPathActor::CameraPathSKey CameraKey;

// Compares each component by itself against an absolute tolerance. A failure is reported inside
// this helper, so the message shows the component but not the calling line.
void expectNear(const CVector& actual, const CVector& expected, float tolerance = 1e-3f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// One row of a path as the tests spell it, brace-initialised in this field order. The duration
// runs from this key to the next, so the last row's value adds nothing to the total time.
struct SKeyLayout {
    CVector position;
    float duration;
    // Mode 2 gives Catmull-Rom tangents and mode 3 a straight, linear segment. Modes 4 and 5 keep
    // their own tangent length, but set-up turns them into 2 at either end of the path.
    int tangentMode;
};

// Gives each test a script machine, the registered path classes and a game to hold the actors.
// Paths and followers made through the helpers belong to the fixture, so tests must not delete
// them.
class SplinePathTest : public EntityRegistryTest {
protected:
    void SetUp() override
    {
        // The base set-up runs before initClass is handed gActorClassRegistry, and TearDown undoes
        // the steps in reverse, with the base last.
        EntityRegistryTest::SetUp();
        TalvoVirtualMachine::init();
        CSplinePath::initClass(gActorClassRegistry);
        CCameraPathActor::initClass(gActorClassRegistry);
    }

    // A camera path through the keys, set up at the placement.
    CCameraPathActor* makePath(const std::vector<SKeyLayout>& layout, int loopType = 0,
                               const CVector& where = CVector(0.0f, 0.0f, 0.0f), float heading = 0.0f)
    {
        CCameraPathActor* const path = new CCameraPathActor;
        path->setName("Sweep");
        // The placement comes before setup, because setup reads the keys relative to it and then
        // moves the actor onto the first key.
        path->warpToEulerAngles(where, CEulerAngles(0.0f, heading, 0.0f));
        path->loopType = loopType;
        // The key count is set before the loop, since getKey can only hand out keys that exist.
        // Fields the loop leaves alone, such as the focal length and the eases, keep their
        // defaults.
        path->setKeyCount(static_cast<int>(layout.size()));
        for (size_t i = 0; i < layout.size(); ++i) {
            CSplinePath::SSplineKey* const key = path->getKey(static_cast<int>(i));
            key->Position = layout[i].position;
            key->duration = layout[i].duration;
            key->tangentMode = layout[i].tangentMode;
        }
        // A failed setup is recorded together with its message, but the helper carries on and
        // still returns the path.
        DynamicString error;
        CStrList warnings;
        EXPECT_TRUE(path->setup(error, warnings)) << static_cast<const char*>(error);
        game.addActorToList(path);
        // From here the fixture owns the path, and TearDown deletes it.
        paths.push_back(path);
        return path;
    }

    // Makes a prop that belongs to the fixture. Its priority of 70 differs both from the 41 a
    // follower is given and from the 100 held by an empty follower record, so a check for 70
    // proves that the prop's own value was kept or put back.
    CProp* makeFollower(const char* name)
    {
        CProp* const prop = new CProp;
        prop->setName(name);
        prop->processPriority = 70;
        game.addActorToList(prop);
        followers.push_back(prop);
        return prop;
    }

    // Followers are deleted before the paths they may still be attached to, and both go while the
    // script machine and the registry still exist.
    void TearDown() override
    {
        for (CProp* prop : followers) {
            delete prop;
        }
        for (CCameraPathActor* path : paths) {
            delete path;
        }
        TalvoVirtualMachine::kill();
        EntityRegistryTest::TearDown();
    }

    // As a member, the game is destroyed after TearDown has run, so it outlives the actors that
    // were added to it.
    CGameBase game;
    std::vector<CCameraPathActor*> paths;
    std::vector<CProp*> followers;
};

// Three keys along x, durations 1 and 3: total time 4.
const std::vector<SKeyLayout> kThreeKeys = {
    {CVector(0.0f, 0.0f, 0.0f), 1.0f, 2},
    {CVector(4.0f, 0.0f, 0.0f), 3.0f, 2},
    {CVector(8.0f, 2.0f, 0.0f), 5.0f, 2},
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Evaluation

TEST_F(SplinePathTest, NoKeyGivesTheDefaultKeyAndOneKeyGivesThatKeyAlways)
{
    CCameraPathActor* const empty = makePath({});
    CameraKey key;
    // A position the path cannot produce, so that the zero below proves bEval overwrote the key.
    key.Position = CVector(5.0f, 5.0f, 5.0f);
    // The qualified name runs the base class's evaluation, in the path's own space, without going
    // through any override. The result pointer may be null when the caller wants just the key.
    empty->CSplinePath::bEval(3.0f, &key, nullptr);
    EXPECT_EQ(key.Position, kZeroVector);
    EXPECT_FLOAT_EQ(key.duration, 1.0f);
    EXPECT_EQ(key.tangentMode, 2);
    EXPECT_FLOAT_EQ(empty->getTotalTime(), 0.0f);
    empty->updateBoundingBoxAndPosFromKeyData();
    // Without keys the box still gets a size, reaching one unit from the origin, rather than being
    // left empty.
    EXPECT_EQ(empty->lBoundingBox.min, CVector(-1.0f, -1.0f, -1.0f));

    // The lone key's duration of 2 is reported as 0 below, because set-up clears the duration of
    // the last key. Its local position is zero, so the world answer at the end of the test is
    // simply the placement.
    CCameraPathActor* const single = makePath({{CVector(0.0f, 0.0f, 0.0f), 2.0f, 2}}, 0, CVector(3.0f, 1.0f, 0.0f));
    CSplinePath::setKeyName(single->getKey(0), "only");
    // The times lie before the start, at it, inside the given duration and far past it. Each must
    // name the same key as both ends of the segment, with a fraction of 0.
    for (float t : {-1.0f, 0.0f, 0.5f, 100.0f}) {
        CSplinePath::SEvalResult result;
        single->CSplinePath::bEval(t, &key, &result);
        EXPECT_EQ(key.Position, kZeroVector);
        EXPECT_STREQ(key.keyName, "only");
        EXPECT_FLOAT_EQ(key.duration, 0.0f);
        EXPECT_EQ(result.keyA, single->getKey(0));
        EXPECT_EQ(result.keyB, single->getKey(0));
        EXPECT_FLOAT_EQ(result.fraction, 0.0f);
    }
    expectNear(single->getWPosForTime(7.0f), CVector(3.0f, 1.0f, 0.0f));
}

// Loop type 1 wraps and type 2 runs back and forth. With a total of 10, type 1 takes 25 to 25 - 20
// = 5. Type 2 takes 12.5 to 20 - 12.5 = 7.5, and 22.5, past a full there-and-back of 20, to 2.5.
TEST_F(SplinePathTest, LoopTypesFoldTimesPastTheEnd)
{
    const struct {
        int loopType;
        float t;
        float folded;
    } cases[] = {
        {1, 12.5f, 2.5f}, {1, 25.0f, 5.0f}, {2, 12.5f, 7.5f}, {2, 22.5f, 2.5f}, {0, 5.0f, 5.0f},
    };
    for (const auto& entry : cases) {
        // The keys are 10 units and 10 seconds apart on a linear segment, so x equals the folded
        // time and a tenth of it is the fraction. The last key's duration of 1 does not lengthen
        // the loop.
        CCameraPathActor* const path =
            makePath({{CVector(0.0f, 0.0f, 0.0f), 10.0f, 3}, {CVector(10.0f, 0.0f, 0.0f), 1.0f, 3}}, entry.loopType);
        CameraKey key;
        CSplinePath::SEvalResult result;
        path->CSplinePath::bEval(entry.t, &key, &result);
        EXPECT_NEAR(result.time, entry.folded, 1e-4f) << entry.loopType << " " << entry.t;
        EXPECT_NEAR(result.fraction, entry.folded / 10.0f, 1e-4f);
        EXPECT_NEAR(key.Position.x, entry.folded, 1e-3f);
        // The key keeps the time that was asked for, unfolded. The folded time is found in the
        // result's time field.
        EXPECT_FLOAT_EQ(key.startTime, entry.t);
    }
    // With loop type 0, a time at or past the end answers the last key itself, name included, and
    // its startTime stays at 10 however late the time is.
    CCameraPathActor* const clamped =
        makePath({{CVector(0.0f, 0.0f, 0.0f), 10.0f, 2}, {CVector(10.0f, 3.0f, 0.0f), 1.0f, 2}});
    CSplinePath::setKeyName(clamped->getKey(1), "end");
    for (float t : {10.0f, 11.0f, 1000.0f}) {
        CameraKey key;
        CSplinePath::SEvalResult result;
        clamped->CSplinePath::bEval(t, &key, &result);
        EXPECT_EQ(key.Position, clamped->getKey(1)->Position);
        EXPECT_STREQ(key.keyName, "end");
        EXPECT_FLOAT_EQ(key.startTime, 10.0f);
        EXPECT_EQ(result.keyA, clamped->getKey(1));
        // At the clamped end the fraction is 10, the path's total time, and not a share between 0
        // and 1. Code that blends by it must treat this case apart.
        EXPECT_FLOAT_EQ(result.fraction, 10.0f);
    }
}

// Key 1 starts at 1 and lasts 3, so time 2 lies (2 - 1) / 3 = 1/3 into its segment. The key
// parameter joins the key index and that fraction: 1 + 1/3.
TEST_F(SplinePathTest, SegmentsFractionsAndTheTimeTable)
{
    CCameraPathActor* const path = makePath(kThreeKeys);
    EXPECT_FLOAT_EQ(path->getTotalTime(), 4.0f);
    // The layout gave the last key a duration of 5. Set-up clears it, which leaves a total of 1 +
    // 3.
    EXPECT_FLOAT_EQ(path->getKey(2)->duration, 0.0f);
    EXPECT_FLOAT_EQ(path->getKey(1)->startTime, 1.0f);
    CameraKey key;
    CSplinePath::SEvalResult result;
    path->CSplinePath::bEval(2.0f, &key, &result);
    EXPECT_EQ(result.keyA, path->getKey(1));
    EXPECT_EQ(result.keyB, path->getKey(2));
    EXPECT_NEAR(result.fraction, 1.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(result.oneMinusFraction, 2.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(path->getKeyForTime(2.0f), 1.0f + 1.0f / 3.0f, 1e-5f);
    EXPECT_FLOAT_EQ(path->getKeyForTime(-1.0f), 0.0f);

    // Catmull-Rom segments are sampled ceil(10 d + 0.1) times (at most 16), the last key once.
    EXPECT_EQ(path->sampleCount, 11 + 16 + 1);
    // The first segment has ceil(10.1) = 11 samples and the second ceil(30.1) = 31, cut to 16.
    // Both columns must rise strictly across the whole table, because a repeated value would leave
    // a time without a single key parameter, or the reverse.
    for (int i = 1; i < path->sampleCount; ++i) {
        EXPECT_GT(path->samples[i].time, path->samples[i - 1].time);
        EXPECT_GT(path->samples[i].keyParam, path->samples[i - 1].keyParam);
    }
    // Time for key parameter walks the table and inverts the table's own entries.
    EXPECT_FLOAT_EQ(path->getTimeForKey(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(path->getTimeForKey(2.0f), 4.0f);
    // A key parameter past the last key gives the total time and one below zero gives 0, so
    // neither extrapolates.
    EXPECT_FLOAT_EQ(path->getTimeForKey(9.0f), 4.0f);
    EXPECT_FLOAT_EQ(path->getTimeForKey(-1.0f), 0.0f);
    // Entry 5 lies inside the first segment, whose samples are 0 to 10, so this checks a lookup
    // between keys as well as those at the keys above.
    const CSplinePath::SPathSample& middle = path->samples[5];
    EXPECT_NEAR(path->getTimeForKey(middle.keyParam), middle.time, 1e-5f);

    // Two linear keys make a straight segment, sampled once.
    CCameraPathActor* const straight =
        makePath({{CVector(0.0f, 0.0f, 0.0f), 2.0f, 3}, {CVector(0.0f, 0.0f, 9.0f), 1.0f, 3}});
    // One sample for the straight segment and one for the last key.
    EXPECT_EQ(straight->sampleCount, 2);
    // The tangent of a linear segment is the whole step from one key to the next.
    EXPECT_EQ(straight->getKey(0)->tanOut, CVector(0.0f, 0.0f, 9.0f));
}

// Covers how set-up resolves the tangent modes, then how eases reshape the speed along a segment
// without moving its ends or its middle.
TEST_F(SplinePathTest, TangentModesAndEases)
{
    // Mode 4 and 5 at the ends become Catmull-Rom; in the middle they keep their own length.
    CCameraPathActor* const path = makePath({{CVector(0.0f, 0.0f, 0.0f), 1.0f, 4},
                                             {CVector(2.0f, 0.0f, 0.0f), 1.0f, 4},
                                             {CVector(2.0f, 0.0f, 2.0f), 1.0f, 5}});
    EXPECT_EQ(path->getKey(0)->tangentMode, 2);
    EXPECT_EQ(path->getKey(2)->tangentMode, 2);
    EXPECT_EQ(path->getKey(0)->tanIn, path->getKey(0)->tanOut);
    // The incoming tangent is the full step from key 0, (2, 0, 0). A Catmull-Rom tangent here
    // would be half the way from key 0 to key 2, (1, 0, 1).
    EXPECT_EQ(path->getKey(1)->tanIn, CVector(2.0f, 0.0f, 0.0f));

    // Full sinusoidal ease at both ends of a segment: the position barely moves near either end.
    CCameraPathActor* const eased =
        makePath({{CVector(0.0f, 0.0f, 0.0f), 1.0f, 3}, {CVector(10.0f, 0.0f, 0.0f), 1.0f, 3}});
    eased->getKey(0)->easeOut2 = 1.0f;
    eased->getKey(1)->easeIn2 = 1.0f;
    // Set-up runs again after keys are edited, so that what it derives from them, such as tangents
    // and the time table, matches the new values.
    eased->setupPath();
    // The three steps below cover the same span h, so their lengths compare speeds directly. The
    // middle one is about 20 * 0.01 = 0.2, which limits the outer two to 0.004. At even speed each
    // would be 0.1.
    const float h = 0.01f;
    const float startStep = eased->getWPosForTime(0.02f).x - eased->getWPosForTime(0.02f - h).x;
    const float endStep = eased->getWPosForTime(1.0f - h).x - eased->getWPosForTime(1.0f - 2.0f * h).x;
    const float middleStep = eased->getWPosForTime(0.5f + h).x - eased->getWPosForTime(0.5f).x;
    EXPECT_LT(startStep, middleStep * 0.02f);
    EXPECT_LT(endStep, middleStep * 0.02f);
    EXPECT_NEAR(eased->getWPosForTime(0.5f).x, 5.0f, 1e-3f);
    // Mid-segment the eased curve runs at twice the even speed of 10 feet per second.
    expectNear(eased->getVelocity(0.5f, true), CVector(20.0f, 0.0f, 0.0f), 0.3f);
    // A false second argument gives the velocity of travelling the path backwards: the same size
    // with the sign turned.
    expectNear(eased->getVelocity(0.5f, false), CVector(-20.0f, 0.0f, 0.0f), 0.3f);
}

// Headings 3 and -3 are 2 * pi - 6, about 0.28, apart across the wrap, and halfway between them
// that way is pi. Plain averaging would give 0. The mode is changed in the loop without running
// set-up again.
TEST_F(SplinePathTest, OrientationModes)
{
    CCameraPathActor* const path =
        makePath({{CVector(0.0f, 0.0f, 0.0f), 1.0f, 3}, {CVector(0.0f, 0.0f, 10.0f), 1.0f, 3}});
    path->getKey(0)->Orient = CEulerAngles(0.0f, 3.0f, 0.0f);
    path->getKey(1)->Orient = CEulerAngles(0.0f, -3.0f, 0.0f);
    path->setupPath();
    // Every mode turns the short way across the wrap-around: halfway is pi.
    for (int mode = 0; mode < 4; ++mode) {
        path->orientInterpolation = mode;
        CameraKey key;
        path->CSplinePath::bEval(0.5f, &key, nullptr);
        // Pi and -pi are the same heading, so the wrapped value is compared by size alone.
        EXPECT_NEAR(std::fabs(wrapPi(key.Orient.heading)), kPi, 2e-3f) << mode;
    }
    // Following the path: the heading faces along +x once the keys lie along x.
    path->getKey(0)->orientationFollowPath = true;
    // The segment ran along +z until now, where the heading is 0. Turning it to +x makes the
    // path's heading differ from both that and the keys' own 3 and -3.
    path->getKey(1)->Position = CVector(10.0f, 0.0f, 0.0f);
    path->setupPath();
    CameraKey key;
    path->CSplinePath::bEval(0.5f, &key, nullptr);
    EXPECT_NEAR(key.Orient.heading, kHalfPi, 1e-4f);
    // Key 0 alone has the flag, so inside a segment the flag comes from the key the segment starts
    // at.
    EXPECT_TRUE(key.orientationFollowPath);
}

TEST_F(SplinePathTest, ASlerpedSegmentEndsWhereAFollowPathKeyTurns)
{
    CCameraPathActor* const path = makePath(
        {{CVector(0.0f, 0.0f, 0.0f), 1.0f, 2}, {CVector(10.0f, 0.0f, 10.0f), 1.0f, 2}, {CVector(20.0f, 0.0f, 10.0f), 1.0f, 2}});
    // The mode is set before set-up runs in the loop below.
    path->orientInterpolation = 2;
    path->getKey(1)->orientationFollowPath = true;
    // The segment into key 1 turns to the heading key 1 takes along the path, with no jump at the key,
    // and set-up run again changes nothing.
    for (int setUps = 0; setUps < 2; ++setUps) {
        path->setupPath();
        CameraKey before;
        CameraKey after;
        // Key 1 starts at time 1, so the two evaluations fall just inside the segments on either
        // side of it.
        path->CSplinePath::bEval(0.999f, &before, nullptr);
        path->CSplinePath::bEval(1.001f, &after, nullptr);
        // Key 1's Catmull-Rom tangent is half the way from key 0 to key 2, (20, 0, 10) / 2 = (10,
        // 0, 5). Heading is measured from +z towards +x, hence atan2 of x over z, about 1.107.
        EXPECT_NEAR(after.Orient.heading, atan2f(10.0f, 5.0f), 1e-2f) << setUps;
        EXPECT_NEAR(before.Orient.heading, after.Orient.heading, 1e-2f) << setUps;
    }
}

TEST_F(SplinePathTest, WorldSpaceRebasingAndWarps)
{
    // Keys are re-based on the first key, whose world position becomes the actor's.
    CCameraPathActor* const path =
        makePath({{CVector(1.0f, 0.0f, 0.0f), 1.0f, 2}, {CVector(1.0f, 0.0f, 5.0f), 1.0f, 2}}, 0,
                 CVector(10.0f, 0.0f, 0.0f), kHalfPi);
    // At a heading of half pi, local +x points along world -z and local +z along world +x. The
    // first key at local (1, 0, 0) therefore lies at (10, 0, -1), and the second, 5 further along
    // local z, at (15, 0, -1).
    expectNear(path->pos, CVector(10.0f, 0.0f, -1.0f));
    expectNear(path->getKey(0)->Position, kZeroVector);
    expectNear(path->talvo_getWKeyPos(1), CVector(15.0f, 0.0f, -1.0f));
    // The box spans the re-based keys, (0, 0, 0) to (0, 0, 5), widened by half a unit on each
    // side.
    expectNear(path->lBoundingBox.min, CVector(-0.5f, -0.5f, -0.5f));
    expectNear(path->lBoundingBox.max, CVector(0.5f, 0.5f, 5.5f));
    // A path without followers has nothing to do each frame. It asks for processing once a
    // follower is added.
    EXPECT_EQ(path->flags & (kActorFlagDrawn | kActorFlagCollidable | kActorFlagWantsProcessing), 0u);
    // A key index past the end answers the zero vector here, whereas getWKey below reports it by
    // returning false. The zero cannot be told from a real position.
    EXPECT_EQ(path->talvo_getWKeyPos(2), kZeroVector);

    CameraKey world;
    ASSERT_TRUE(path->getWKey(1, &world));
    expectNear(world.Position, CVector(15.0f, 0.0f, -1.0f));
    // The key's own heading is 0, so its world heading is that of the actor.
    EXPECT_NEAR(world.Orient.heading, kHalfPi, 1e-5f);
    EXPECT_FALSE(path->getWKey(2, &world));

    // Warping the first key moves the actor, and what rests on it moves along.
    CProp* const rider = makeFollower("Rider");
    // The rider stands straight above the actor's position, so its expected place depends on the
    // move alone and not on whether the actor also turns.
    rider->warpToEulerAngles(CVector(10.0f, 1.0f, -1.0f), kZeroEulerAngles);
    rider->restOnActor(path, 0);
    path->warpKey(0, CVector(10.0f, 0.0f, -3.0f), CEulerAngles(0.0f, 1.0f, 0.0f));
    expectNear(path->pos, CVector(10.0f, 0.0f, -3.0f));
    // Moving key 0 moves the actor, yet key 1 stays where it was in the world. The local positions
    // of the other keys must be re-based against the new placement.
    expectNear(path->talvo_getWKeyPos(1), CVector(15.0f, 0.0f, -1.0f));
    EXPECT_NEAR(path->getWKeyOrient(0).heading, 1.0f, 1e-5f);
    expectNear(rider->pos, CVector(10.0f, 1.0f, -3.0f));
    path->warpKeyToActor(1, rider);
    expectNear(path->talvo_getWKeyPos(1), rider->pos);
    // There is no key 7, so the call must change nothing.
    path->warpKey(7, kZeroVector, kZeroEulerAngles);
    expectNear(path->talvo_getWKeyPos(1), rider->pos);
}

TEST_F(SplinePathTest, ClosestTimeToPoint)
{
    // The path is both moved and turned, so a search that forgot to bring the world point into the
    // path's space would miss the keys.
    CCameraPathActor* const path = makePath(kThreeKeys, 0, CVector(2.0f, 0.0f, 1.0f), 0.7f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(path->findClosestTimeToPoint(path->talvo_getWKeyPos(i), nullptr, nullptr),
                    path->getKey(i)->startTime, 1e-3f)
            << i;
    }
    // A point just off the curve answers the time of the curve point beside it.
    const float t = 2.5f;
    const CVector onPath = path->getWPosForTime(t);
    // Crossing the velocity with the up axis gives a horizontal direction square to the curve.
    // Stepping off that way keeps the starting point the nearest one on the curve.
    const CVector offset = path->getVelocity(t, true).crossProduct(CVector(0.0f, 1.0f, 0.0f));
    CVector off = offset;
    off.normalize();
    const CVector query = onPath + off * 0.05f;
    const float found = path->findClosestTimeToPoint(query, nullptr, nullptr);

    // Hints: the answer's key and curve parameter come back; a hint past the keys is no hint. The
    // curve point at that parameter is the nearest one, and the time is the time table's for it.
    for (int hintKey : {1, 3, 99}) {
        int key = hintKey;
        float param = 0.0f;
        EXPECT_NEAR(path->findClosestTimeToPoint(query, &key, &param), found, 1e-3f) << hintKey;
        // The point was taken at time 2.5, and key 1's segment runs from 1 to 4.
        ASSERT_EQ(key, 1);
        C3DCubicSpline cubic;
        CVector bezier[4];
        path->getSegmentCubic(1, &cubic, bezier);
        // The cubic is in the path's own space, so its point is turned by the actor's matrix and
        // then moved by its position before it meets the world query.
        const CVector world = path->pos + path->dirMat.transform(cubic.evaluate(param));
        EXPECT_NEAR((world - query).length(), 0.05f, 2e-3f);
        // The time comes from the table at key parameter 1 + param, so it is held against the
        // table and not against the exact 2.5.
        EXPECT_NEAR(path->getTimeForKey(1.0f + param), found, 1e-4f);
    }
}

// ---------------------------------------------------------------------------------------------
// Key text

namespace {

// Wraps the path's own text in a class block, which writeText leaves to its caller, so that
// readPath can open the result again.
std::string writePath(CSplinePath& path)
{
    COutStreamMemory out;
    CWriter writer(out);
    DynamicString error;
    EXPECT_TRUE(writer.beginBlock("CCameraPathActor", error));
    EXPECT_TRUE(path.writeText(writer, error)) << static_cast<const char*>(error);
    EXPECT_TRUE(writer.endBlock(error));
    // The string is built from the stream's length, so the bytes need no terminating zero.
    return std::string(reinterpret_cast<const char*>(out.getData()), static_cast<size_t>(out.getLength()));
}

// Opens the class block and lets the path read what is inside. Both the outcome and the error text
// go back to the caller, so a test can check a failure that it expects.
bool readPath(CSplinePath& path, const std::string& text, std::string* message, CStrList* warnings = nullptr)
{
    CInStreamMemory in(text.data(), static_cast<int>(text.size()));
    CReader reader(in);
    // Warnings are attached before anything is read. Without a list the pointer is null and the
    // test makes no claim about them.
    reader.setWarnings(warnings);
    DynamicString error;
    EXPECT_TRUE(reader.beginBlock("CCameraPathActor", error));
    const bool result = path.readText(reader, error);
    *message = static_cast<const char*>(error);
    return result;
}

}  // namespace

// Gives the keys values unlike the defaults, writes them, reads them into a bare path, and
// compares the two paths by what they evaluate to and not field by field.
TEST_F(SplinePathTest, KeysWrittenAndReadBackEvaluateIdentically)
{
    CCameraPathActor* const path = makePath(kThreeKeys, 1);
    path->orientInterpolation = 3;
    CSplinePath::setKeyName(path->getKey(1), "Counter");
    static_cast<CameraKey*>(path->getKey(0))->focalLength = 20.0f;
    static_cast<CameraKey*>(path->getKey(2))->focalLength = 80.0f;
    path->getKey(1)->Orient = CEulerAngles(0.25f, 1.5f, 0.0f);
    path->getKey(1)->easeIn2 = 0.5f;
    path->getKey(2)->orientationFollowPath = true;
    path->setupPath();
    const std::string text = writePath(*path);
    EXPECT_NE(text.find("<Keys>"), std::string::npos) << text;
    EXPECT_NE(text.find("KeyCount = 3"), std::string::npos) << text;
    EXPECT_NE(text.find("<Key_2>"), std::string::npos) << text;
    // The base key's fields are written ahead of those the camera key adds.
    EXPECT_LT(text.find("orientationFollowPath"), text.find("focalLength")) << text;

    CCameraPathActor copy;
    std::string message;
    ASSERT_TRUE(readPath(copy, text, &message)) << message;
    ASSERT_EQ(copy.getKeyCount(), 3);
    EXPECT_EQ(copy.loopType, 1);
    EXPECT_EQ(copy.orientInterpolation, 3);
    EXPECT_STREQ(copy.getKeyName(1), "Counter");
    // The lookup ignores case, so the stored "Counter" is found as "COUNTER".
    EXPECT_EQ(copy.findKeyByNameGraceful("COUNTER"), 1);
    // Reading fills in the keys and settings. Set-up must follow before the copy is evaluated.
    copy.setupPath();
    // The total time is 4 and the path loops, so times up to 9 go more than twice round. The odd
    // step makes each round sample different places on the curve.
    for (float t = 0.0f; t < 9.0f; t += 0.37f) {
        CameraKey a;
        CameraKey b;
        path->wEval(t, &a);
        copy.wEval(t, &b);
        expectNear(a.Position, b.Position, 1e-3f);
        EXPECT_NEAR(a.Orient.heading, b.Orient.heading, 1e-3f) << t;
        EXPECT_NEAR(a.focalLength, b.focalLength, 1e-2f) << t;
    }
}

// Reads small key blocks and checks the whole error text. With a count of 2 the valid names are
// Key_0 and Key_1, so Key_2 is already one too far, and without a KeyCount not even Key_0 is
// valid.
TEST_F(SplinePathTest, KeyTextErrors)
{
    const struct {
        // The lines placed inside the Keys block. The loop below adds the enclosing tags, so a row
        // that is to pass must close each block it opens.
        const char* keys;
        bool ok;
        const char* message;
    } cases[] = {
        {"KeyCount = 2\n<Key_2>\n</Key_2>\n", false, "Invalid key block 'Key_2'"},
        {"KeyCount = 2\n<Key>\n</Key>\n", false, "Unknown block 'Key'"},
        {"<Key_0>\n</Key_0>\n", false, "Invalid key block 'Key_0'"},
        {"KeyCount = -1\n", false, "Invalid key count -1"},
        {"KeyCount = 2000000000\n", false, "Not enough memory for 2000000000 keys"},
        {"KeyCount = 1\nColour = 3\n", false, "Unexpected property 'Colour'"},
        {"KeyCount = 1\n<Key_0>\n<Inner>\n</Inner>\n</Key_0>\n", false, "Key 0: Unexpected sub-block"},
        // A focal length the view does not draw: the range's edges are pinned in the level loading tests.
        {"KeyCount = 2\n<Key_1>\nfocalLength = 0\n</Key_1>\n", false,
         "Key 1: focalLength 0 is outside 1..1e+09, the focal lengths (in millimetres, 28 the usual lens) the view draws: "
         "below 1 it shows all but the frame's middle black, above 1e+09 nothing"},
        {"KeyCount = 1\n<Key_0>\nfocalLength = -35\n</Key_0>\n", false,
         "Key 0: focalLength -35 is outside 1..1e+09, the focal lengths (in millimetres, 28 the usual lens) the view "
         "draws: below 1 it shows all but the frame's middle black, above 1e+09 nothing"},
        {"KeyCount = 1\n<Key_0>\nwobble = 3\nPOSITION = 1, 2, 3\nFocalLength = 50\n</Key_0>\n", true, ""},
    };
    for (const auto& entry : cases) {
        CCameraPathActor path;
        // The name shows up in the warning that the last row expects.
        path.setName("Camera");
        std::string message;
        CStrList warnings;
        const std::string text = std::string("<CCameraPathActor>\n<Keys>\n") + entry.keys + "</Keys>\n</CCameraPathActor>\n";
        EXPECT_EQ(readPath(path, text, &message, &warnings), entry.ok) << entry.keys;
        EXPECT_EQ(message, entry.message) << entry.keys;
        if (entry.ok) {
            // The row wrote POSITION and FocalLength, so property names are matched without regard
            // to case, and the unknown property before them did not stop the reading.
            EXPECT_EQ(path.getKey(0)->Position, CVector(1.0f, 2.0f, 3.0f));
            EXPECT_FLOAT_EQ(static_cast<CameraKey*>(path.getKey(0))->focalLength, 50.0f);
            // A tag no key takes is skipped, and said with its line, as an actor's unknown tag is.
            ASSERT_EQ(warnings.getCount(), 1);
            EXPECT_STREQ(warnings.get(0), "line 5: CCameraPathActor (Camera) key 0 has no property \"wobble\"; it is "
                                          "ignored");
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Camera paths

TEST_F(SplinePathTest, CameraPathDefaultsAndFocalLengths)
{
    CCameraPathActor path;
    EXPECT_EQ(path.processPriority, 40);
    EXPECT_EQ(path.getDefaultProcessPriority(), 40);
    EXPECT_EQ(path.renderLineColor, 0xC037FFFFu);
    EXPECT_EQ(path.renderKeyColor, 0x6437FFFFu);
    EXPECT_EQ(path.orientInterpolation, 1);
    // The base class knows its keys by this size, so it must be that of the camera key for the
    // extra focal length to have room.
    EXPECT_EQ(path.keySize, sizeof(CameraKey));
    EXPECT_FALSE(path.shouldRender());
    EXPECT_STREQ(path.getClassName(), "CCameraPathActor");
    EXPECT_NE(gActorClassRegistry->findByClassName("CSplinePath"), nullptr);
    // The base class is registered and can be found by name, but it has no function to create an
    // actor, unlike a class meant to be placed.
    EXPECT_EQ(gActorClassRegistry->findByClassName("CSplinePath")->createFunction, nullptr);

    CCameraPathActor* const zoom =
        makePath({{CVector(0.0f, 0.0f, 0.0f), 2.0f, 3}, {CVector(0.0f, 0.0f, 4.0f), 1.0f, 3}});
    // The size counts the object, its keys and its time table. The table exists only after set-up,
    // so the sample count is read from the path.
    EXPECT_EQ(zoom->getMemorySizeInBytes(),
              static_cast<int>(sizeof(CCameraPathActor) + 2 * sizeof(CameraKey) +
                               zoom->sampleCount * sizeof(CSplinePath::SPathSample)));
    EXPECT_FLOAT_EQ(static_cast<CameraKey*>(zoom->getKey(1))->focalLength, 28.0f);
    static_cast<CameraKey*>(zoom->getKey(0))->focalLength = 20.0f;
    static_cast<CameraKey*>(zoom->getKey(1))->focalLength = 80.0f;
    zoom->setupPath();
    float focal = 0.0f;
    CVector where;
    zoom->evalCamera(1.0f, &where, nullptr, &focal);
    // Halfway between 20 and 80 the focal length is their geometric mean, sqrt(20 * 80) = 40, and
    // not the average of 50. The position halfway is the plain middle, 2 of 4.
    EXPECT_NEAR(focal, 40.0f, 1e-3f);
    expectNear(where, CVector(0.0f, 0.0f, 2.0f));
    // Past the end the last key's focal length holds. Outputs that the caller does not want may be
    // null.
    zoom->evalCamera(5.0f, nullptr, nullptr, &focal);
    EXPECT_FLOAT_EQ(focal, 80.0f);
    zoom->evalCamera(0.0f, nullptr, nullptr, &focal);
    EXPECT_FLOAT_EQ(focal, 20.0f);
}

// ---------------------------------------------------------------------------------------------
// Followers

namespace {

// Each entry is a path address and an actor address. The lists are global because the script
// machine calls plain functions, which have no fixture to reach, and so each test must start by
// emptying them.
std::vector<std::pair<u32, u32>> gReachedStart;
std::vector<std::pair<u32, u32>> gReachedEnd;

// The frame holds the arguments in the order they are declared, one 32-bit word each: the path,
// then the actor. Neither function returns a value, so no result slot comes before them.
void recordFrame(void* frame, std::vector<std::pair<u32, u32>>& into)
{
    u32 words[2];
    memcpy(words, frame, sizeof words);
    into.emplace_back(words[0], words[1]);
}

void reachedStartProxy(void* frame)
{
    recordFrame(frame, gReachedStart);
}

void reachedEndProxy(void* frame)
{
    recordFrame(frame, gReachedEnd);
}

}  // namespace

// Adds two native functions that record the path events, so a test can count how often each end
// was reached and by whom.
class FollowerTest : public SplinePathTest {
protected:
    void SetUp() override
    {
        // The script machine must be running before functions can be exported to it, so the base
        // set-up goes first.
        SplinePathTest::SetUp();
        TalvoVirtualMachine::exportNativeFunction(nullptr, "void reachedStart(@CCameraPathActor p, @CActor a)",
                                                  reachedStartProxy);
        TalvoVirtualMachine::exportNativeFunction(nullptr, "void reachedEnd(@CCameraPathActor p, @CActor a)",
                                                  reachedEndProxy);
        gReachedStart.clear();
        gReachedEnd.clear();
    }

    // Makes a path of 8 units in 4 seconds, 2 units per second, that reports both of its ends to
    // the recording functions.
    CCameraPathActor* makeEventPath(int loopType)
    {
        CCameraPathActor* const path =
            makePath({{CVector(0.0f, 0.0f, 0.0f), 4.0f, 3}, {CVector(8.0f, 0.0f, 0.0f), 1.0f, 3}}, loopType);
        // The events are named by signature, without parameter names, and match the functions
        // exported in SetUp.
        path->onReachedStart.setData("void reachedStart(@CCameraPathActor,@CActor)");
        path->onReachedEnd.setData("void reachedEnd(@CCameraPathActor,@CActor)");
        DynamicString error;
        CStrList warnings;
        // makePath has already run setup, but before the events were named, so it runs again. The
        // first key already lies at local zero, so re-basing a second time moves nothing.
        EXPECT_TRUE(path->setup(error, warnings)) << static_cast<const char*>(error);
        return path;
    }
};

TEST_F(FollowerTest, ClampedPathRaisesStartThenEndAndLetsGo)
{
    CCameraPathActor* const path = makeEventPath(0);
    CProp* const cart = makeFollower("Cart");
    path->addFollower(cart);
    EXPECT_TRUE(path->hasFollower(cart));
    EXPECT_EQ(cart->attachParent, path);
    // One more than the path's own 40, in place of the prop's 70.
    EXPECT_EQ(cart->processPriority, 41);
    EXPECT_NE(path->flags & kActorFlagWantsProcessing, 0u);
    EXPECT_FLOAT_EQ(path->getFollowerSpeed(cart), 1.0f);

    path->process(1.0f);
    ASSERT_EQ(gReachedStart.size(), 1u);
    EXPECT_EQ(gReachedStart[0].first, toAddress32(path));
    EXPECT_EQ(gReachedStart[0].second, toAddress32(cart));
    // A step places the follower by the time it had and then advances that time. After one second
    // the cart still stands at the start, and after two it stands at x = 2, the place for time 1.
    expectNear(cart->pos, kZeroVector);
    path->process(1.0f);
    expectNear(cart->pos, CVector(2.0f, 0.0f, 0.0f));
    path->process(1.0f);
    EXPECT_TRUE(gReachedEnd.empty());
    // The fourth step takes the time from 3 to 4, which reaches the end. The event is raised and
    // the follower released within this one call.
    path->process(1.0f);
    ASSERT_EQ(gReachedEnd.size(), 1u);
    EXPECT_EQ(gReachedEnd[0].second, toAddress32(cart));
    EXPECT_EQ(gReachedStart.size(), 1u);
    EXPECT_FALSE(path->hasFollower(cart));
    EXPECT_EQ(cart->attachParent, nullptr);
    // The priority saved when the cart was added comes back, and with no followers left the path
    // stops asking to be processed.
    EXPECT_EQ(cart->processPriority, 70);
    EXPECT_EQ(path->followerCount, 0);
    EXPECT_EQ(path->flags & kActorFlagWantsProcessing, 0u);
    // A step after the release must not raise the end a second time.
    path->process(1.0f);
    EXPECT_EQ(gReachedEnd.size(), 1u);
}

TEST_F(FollowerTest, LoopAndPingPongCrossings)
{
    CCameraPathActor* const loop = makeEventPath(1);
    CProp* const cart = makeFollower("Cart");
    loop->addFollower(cart);
    loop->setFollowerTime(cart, 3.5f);
    // The time goes from 3.5 to 4.5, across the loop point at 4, which counts as reaching the end
    // and starting over.
    loop->process(1.0f);
    EXPECT_EQ(gReachedStart.size(), 1u);
    EXPECT_EQ(gReachedEnd.size(), 1u);
    EXPECT_TRUE(loop->hasFollower(cart));
    // The follower's time is kept unfolded. The position still belongs to the time before the
    // step, 3.5 * 2 = 7.
    EXPECT_FLOAT_EQ(loop->getFollowerTime(cart), 4.5f);
    expectNear(cart->pos, CVector(7.0f, 0.0f, 0.0f));

    gReachedStart.clear();
    gReachedEnd.clear();
    CCameraPathActor* const pingPong = makeEventPath(2);
    CProp* const swing = makeFollower("Swing");
    pingPong->addFollower(swing);
    pingPong->setFollowerTime(swing, 3.5f);
    // This step crosses time 4, where the path turns back, so the end event is raised and the
    // follower stays on.
    pingPong->process(1.0f);
    EXPECT_EQ(gReachedEnd.size(), 1u);
    pingPong->process(1.0f);
    EXPECT_EQ(gReachedEnd.size(), 2u);
    // At speed 4 a one-second step covers 4 seconds, from 5.5 to 9.5. That passes 8, where the
    // swing is back at the first key.
    pingPong->setFollowerSpeed(swing, 4.0f);
    pingPong->process(1.0f);
    EXPECT_EQ(gReachedStart.size(), 1u);
}

TEST_F(FollowerTest, FollowerOperations)
{
    // Keys one second and one unit apart make the key number, the time and x the same figure, so
    // the expected values below can be read either way.
    CCameraPathActor* const path = makePath({{CVector(0.0f, 0.0f, 0.0f), 1.0f, 3},
                                             {CVector(1.0f, 0.0f, 0.0f), 1.0f, 3},
                                             {CVector(2.0f, 0.0f, 0.0f), 1.0f, 3},
                                             {CVector(3.0f, 0.0f, 0.0f), 1.0f, 3},
                                             {CVector(4.0f, 0.0f, 0.0f), 1.0f, 3}});
    CProp* const cart = makeFollower("Cart");
    CProp* const stranger = makeFollower("Stranger");
    path->addFollower(cart);
    path->setFollowerSpeed(cart, 3.0f);
    path->pauseFollower(cart);
    EXPECT_TRUE(path->isFollowerPaused(cart));
    path->resumeFollower(cart);
    // Resuming sets the speed to 1. The 3 from before the pause is not kept.
    EXPECT_FLOAT_EQ(path->getFollowerSpeed(cart), 1.0f);

    const struct {
        float from;
        bool next;
        float to;
    } steps[] = {{1.0f, true, 2.0f}, {1.5f, true, 3.0f}, {2.0f, false, 1.0f}, {0.5f, false, 0.0f}};
    for (const auto& step : steps) {
        path->moveFollowerToKey(cart, step.from);
        EXPECT_NEAR(path->getFollowerKey(cart), step.from, 1e-4f);
        if (step.next) {
            path->moveFollowerToNextKey(cart);
        } else {
            path->moveFollowerToPrevKey(cart);
        }
        EXPECT_NEAR(path->getFollowerKey(cart), step.to, 1e-4f) << step.from;
    }
    // On a clamped path a time that is set is held within 0 and the total time of 4.
    path->setFollowerTime(cart, -3.0f);
    EXPECT_FLOAT_EQ(path->getFollowerTime(cart), 0.0f);
    path->setFollowerTime(cart, 30.0f);
    EXPECT_FLOAT_EQ(path->getFollowerTime(cart), 4.0f);
    path->moveFollowerToStart(cart);
    EXPECT_FLOAT_EQ(path->getFollowerTime(cart), 0.0f);
    path->moveFollowerToEnd(cart);
    EXPECT_FLOAT_EQ(path->getFollowerTime(cart), 4.0f);

    // Someone else's actor: nothing changes and the neutral answers come back.
    path->setFollowerTime(stranger, 2.0f);
    path->removeFollower(stranger);
    EXPECT_FALSE(path->hasFollower(stranger));
    // An actor that does not follow the path counts as paused, and its time, speed and key read
    // -1, a value that setFollowerTime's clamping keeps a real time from taking.
    EXPECT_TRUE(path->isFollowerPaused(stranger));
    EXPECT_FLOAT_EQ(path->getFollowerTime(stranger), -1.0f);
    EXPECT_FLOAT_EQ(path->getFollowerSpeed(stranger), -1.0f);
    EXPECT_FLOAT_EQ(path->getFollowerKey(stranger), -1.0f);
    EXPECT_FALSE(path->hasFollower(nullptr));
}

TEST_F(FollowerTest, RecordsFollowTheAttachListAndAreBounded)
{
    CCameraPathActor* const path =
        makePath({{CVector(0.0f, 0.0f, 0.0f), 10.0f, 3}, {CVector(10.0f, 0.0f, 0.0f), 1.0f, 3}});
    CProp* const first = makeFollower("First");
    CProp* const middle = makeFollower("Middle");
    CProp* const last = makeFollower("Last");
    const float times[] = {1.0f, 2.0f, 3.0f};
    // Each follower gets its own time and speed, so a record that ended up with the wrong actor
    // would show.
    const float speeds[] = {0.5f, 2.0f, 3.0f};
    CProp* const three[] = {first, middle, last};
    for (int i = 0; i < 3; ++i) {
        path->addFollower(three[i]);
        path->setFollowerTime(three[i], times[i]);
        path->setFollowerSpeed(three[i], speeds[i]);
    }
    // Adding a follower a second time must not give it a second record.
    path->addFollower(middle);
    EXPECT_EQ(path->followerCount, 3);
    path->removeFollower(middle);
    EXPECT_EQ(path->followerCount, 2);
    EXPECT_EQ(middle->processPriority, 70);
    // Taking out the middle one moves the last follower's record down a slot. Its values must move
    // with it and stay matched to the same actor.
    for (int i : {0, 2}) {
        EXPECT_FLOAT_EQ(path->getFollowerTime(three[i]), times[i]);
        EXPECT_FLOAT_EQ(path->getFollowerSpeed(three[i]), speeds[i]);
    }
    // The slot that was freed is put back to its empty values and not left with a copy of the last
    // record.
    EXPECT_FLOAT_EQ(path->followers[2].speed, 0.0f);
    EXPECT_EQ(path->followers[2].savedProcessPriority, 100);

    // Followers stand where their time puts them whenever the path moves.
    path->warpToEulerAngles(CVector(0.0f, 5.0f, 0.0f), kZeroEulerAngles);
    // The path covers one unit per second, so times 1 and 3 give x = 1 and x = 3, raised by the
    // path's new height. No process call is needed for this.
    expectNear(first->pos, CVector(1.0f, 5.0f, 0.0f));
    expectNear(last->pos, CVector(3.0f, 5.0f, 0.0f));

    // Two followers are still on the path, so the first kMaxFollowers - 2 of the crowd fit and the
    // last two are refused. A refused prop keeps its priority of 70 and is not half attached.
    CProp* crowd[CCameraPathActor::kMaxFollowers];
    for (int i = 0; i < CCameraPathActor::kMaxFollowers; ++i) {
        crowd[i] = makeFollower("Crowd");
        path->addFollower(crowd[i]);
    }
    EXPECT_EQ(path->followerCount, CCameraPathActor::kMaxFollowers);
    EXPECT_FALSE(path->hasFollower(crowd[CCameraPathActor::kMaxFollowers - 1]));
    EXPECT_EQ(crowd[CCameraPathActor::kMaxFollowers - 1]->processPriority, 70);
    EXPECT_TRUE(path->hasFollower(crowd[CCameraPathActor::kMaxFollowers - 3]));
}

// ---------------------------------------------------------------------------------------------
// Script functions

namespace {

// Finds an exported function by its full script signature. The export stores a 32-bit address,
// which is turned back into a pointer. An unknown signature fails the test and gives null.
TalvoNativeFunction nativeFor(const char* key)
{
    const TalvoExport* const found = TalvoVirtualMachine::findExport(key);
    EXPECT_NE(found, nullptr) << key;
    return found != nullptr ? reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(found->value)))
                            : nullptr;
}

}  // namespace

TEST_F(FollowerTest, ScriptFunctions)
{
    CCameraPathActor* const path = makePath(kThreeKeys, 0, CVector(1.0f, 2.0f, 3.0f));
    CSplinePath::setKeyName(path->getKey(2), "Oven");
    CProp* const cart = makeFollower("Cart");

    // Stands in for the script stack. The result takes the first words, then come the object and
    // the arguments. A Vector result fills words 0 to 2, which puts the path in word 3 and the key
    // index in word 4.
    u32 frame[16] = {};
    frame[3] = toAddress32(path);
    frame[4] = 1;
    nativeFor("Vector CSplinePath::getKeyPos{@CSplinePath}(int)")(frame);
    float position[3];
    memcpy(position, frame, sizeof position);
    // Key 1 is at local (4, 0, 0) and the path at (1, 2, 3) without a turn, which gives x = 5 and
    // y = 2.
    EXPECT_NEAR(position[0], 5.0f, 1e-4f);
    EXPECT_NEAR(position[1], 2.0f, 1e-4f);

    memset(frame, 0, sizeof frame);
    // An int result takes one word, so the object moves to word 1 and the string to word 2.
    frame[1] = toAddress32(path);
    frame[2] = talvoNewString("oven");
    nativeFor("int CSplinePath::findKeyByName{@CSplinePath}(string)")(frame);
    EXPECT_EQ(static_cast<s32>(frame[0]), 2);
    // The test made the string and releases it itself. The called function leaves it alone, which
    // is why "Sink" can serve two calls below before its one release.
    talvoReleaseString(frame[2]);
    frame[2] = talvoNewString("Sink");
    // Cleared before the call, so that a message found afterwards must come from it.
    TalvoVirtualMachine::nativeFunctionExceptionMessage = "";
    nativeFor("int CSplinePath::findKeyByName{@CSplinePath}(string)")(frame);
    EXPECT_EQ(static_cast<s32>(frame[0]), -1);
    EXPECT_STREQ(TalvoVirtualMachine::nativeFunctionExceptionMessage, "CSplinePath::findKeyByName - Key name not found");
    TalvoVirtualMachine::nativeFunctionExceptionMessage = "";
    // Gives the same -1 for a missing name, but raises no script exception.
    nativeFor("int CSplinePath::findKeyByNameGraceful{@CSplinePath}(string)")(frame);
    EXPECT_EQ(static_cast<s32>(frame[0]), -1);
    EXPECT_STREQ(TalvoVirtualMachine::nativeFunctionExceptionMessage, "");
    talvoReleaseString(frame[2]);

    memset(frame, 0, sizeof frame);
    frame[1] = toAddress32(path);
    nativeFor("float CSplinePath::getTotalTime{@CSplinePath}()")(frame);
    float total;
    memcpy(&total, frame, sizeof total);
    EXPECT_FLOAT_EQ(total, 4.0f);

    memset(frame, 0, sizeof frame);
    // A void function has no result slot, so the object comes first and the arguments follow from
    // word 1.
    frame[0] = toAddress32(path);
    frame[1] = toAddress32(cart);
    nativeFor("void CCameraPathActor::addFollower{@CCameraPathActor}(@CActor)")(frame);
    EXPECT_TRUE(path->hasFollower(cart));
    const float time = 2.5f;
    // The float goes into its word bit for bit. Words 0 and 1 still hold the path and the cart
    // from the call before.
    memcpy(&frame[2], &time, sizeof time);
    nativeFor("void CCameraPathActor::setFollowerTime{@CCameraPathActor}(@CActor,float)")(frame);
    EXPECT_FLOAT_EQ(path->getFollowerTime(cart), 2.5f);

    // The message carries the name of the native function, which can differ from the script's:
    // warpKey reports itself as talvo_warpKey.
    const struct {
        const char* key;
        const char* message;
    } nulls[] = {
        {"void CCameraPathActor::addFollower{@CCameraPathActor}(@CActor)",
         "CCameraPathActor::addFollower - called on NULL object"},
        {"void CSplinePath::warpKey{@CSplinePath}(int,Vector,Vector)",
         "CSplinePath::talvo_warpKey - called on NULL object"},
        {"bool CCameraPathActor::hasFollower{@CCameraPathActor}(@CActor)",
         "CCameraPathActor::hasFollower - called on NULL object"},
        {"float CCameraPathActor::getFollowerKey{@CCameraPathActor}(@CActor)",
         "CCameraPathActor::getFollowerKey - called on NULL object"},
        {"Vector CSplinePath::getKeyOrient{@CSplinePath}(int)",
         "CSplinePath::talvo_getWKeyOrient - called on NULL object"},
        {"float CSplinePath::findClosestTimeToPoint{@CSplinePath}(Vector)",
         "CSplinePath::talvo_findClosestTimeToPoint - called on NULL object"},
    };
    for (const auto& entry : nulls) {
        // An all-zero frame makes the object null whichever word it is read from, so one loop
        // serves signatures with different result sizes.
        memset(frame, 0, sizeof frame);
        TalvoVirtualMachine::nativeFunctionExceptionMessage = "";
        nativeFor(entry.key)(frame);
        EXPECT_STREQ(TalvoVirtualMachine::nativeFunctionExceptionMessage, entry.message);
    }
}
