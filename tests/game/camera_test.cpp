// The camera records, the camera manager's blends, the path camera and the angle helpers.
#include "tests/entity/test_classes.h"

#include "cooking/gestures/motion_detectors.h"
#include "entity/camera_path_actor.h"
#include "foundation/math/math_utils.h"
#include "foundation/strings/str_list.h"
#include "game/camera_manager.h"
#include "game/game_base.h"
#include "script/events/game_events.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Checks camera code by feeding it known records and comparing the results with values worked out
// by hand. The manager tests attach fixed cameras, call Update with chosen time steps and read
// position, angles and focal length back through its reference arguments. The path tests build
// straight spline paths in a shared game and follow one through the same manager. Order matters
// there: classes are registered and the virtual machine started before a path is made, and paths
// are deleted before either is shut down.
void expectNear(const CVector& actual, const CVector& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

bool finite(const CEulerAngles& a)
{
    return std::isfinite(a.pitch) && std::isfinite(a.heading) && std::isfinite(a.bank);
}

// A camera that writes a fixed record and counts its updates.
class cFixedCamera : public iCamera {
public:
    cFixedCamera(const CVector& position, const CVector& focus, float focalLength)
    {
        data.SetPosition(position);
        data.SetFocusPoint(focus);
        data.SetFocalLength(focalLength);
    }
    // Replaces the whole record and ignores the time step, so whatever changes between two updates
    // of a blend comes from the manager's weighting and not from the camera.
    void vUpdate(float /*dt*/, cCameraData& out) override
    {
        ++updates;
        out = data;
    }
    cCameraData data;
    int updates = 0;
};

TEST(AngleHelpers, SumsDifferencesAndFacing)
{
    // The plain difference is 6, which is beyond pi, so a full turn comes off and leaves about
    // -0.283. The sum below wraps the same way: 4 becomes about -2.283.
    EXPECT_NEAR(AngleDiff(3.0f, -3.0f), 6.0f - kTwoPi, 1e-5f);
    EXPECT_NEAR(AngleDiff(-3.0f, 3.0f), kTwoPi - 6.0f, 1e-5f);
    EXPECT_NEAR(AngleSum(3.0f, 1.0f), 4.0f - kTwoPi, 1e-5f);

    // The forward vector has length 2, yet unit axes are expected back, so the input need not be
    // normalised.
    const CMatrix ahead = GetFacingMatrix(CVector(0.0f, 0.0f, 2.0f), kUnitVectorY, kUnitVectorX);
    expectNear(ahead.getBodyXAxisInInertialSpace(), kUnitVectorX);
    expectNear(ahead.getBodyYAxisInInertialSpace(), kUnitVectorY);
    expectNear(ahead.getBodyZAxisInInertialSpace(), kUnitVectorZ);

    // Forward along up, against up, and with a fallback that is itself parallel: always a rotation.
    const struct {
        CVector forward;
        CVector fallback;
        CVector side;
    } cases[] = {
        {CVector(0.0f, 1.0f, 0.0f), CVector(0.0f, 0.0f, -1.0f), CVector(0.0f, 0.0f, -1.0f)},
        {CVector(0.0f, -1.0f, 0.0f), CVector(1.0f, 0.0f, 0.0f), CVector(1.0f, 0.0f, 0.0f)},
        {CVector(0.0f, -1.0f, 0.0f), CVector(0.0f, 0.0f, 0.0f), CVector(1.0f, 0.0f, 0.0f)},
        {CVector(1.0f, 0.0f, 0.0f), CVector(0.0f, 0.0f, 0.0f), CVector(0.0f, 0.0f, -1.0f)},
    };
    for (const auto& c : cases) {
        // Makes up parallel to forward in each row: the last row looks along x and uses x as up,
        // the others look along y. A cross product of the two is then zero, and the side axis has
        // to come from elsewhere.
        const CVector up = c.forward.x != 0.0f ? c.forward : kUnitVectorY;
        const CMatrix m = GetFacingMatrix(c.forward, up, c.fallback);
        EXPECT_FALSE(m.isBadRotMatrix()) << c.forward.y;
        expectNear(m.getBodyZAxisInInertialSpace(), c.forward);
        // The absolute value accepts the side axis pointing either way along the expected line.
        // The two rows with a zero fallback still need a definite side: x when looking down, z
        // when looking along x.
        EXPECT_NEAR(std::fabs(m.getBodyXAxisInInertialSpace().dotProduct(c.side)), 1.0f, 1e-5f);
    }
}

TEST(CameraData, VelocitiesSettersAndOrientation)
{
    cCameraData data;
    EXPECT_FLOAT_EQ(data.GetFocalLength(), 23.0f);
    expectNear(data.GetUpDirection(), kUnitVectorY);
    data.SetPosition(CVector(1.0f, 0.0f, 0.0f));
    // Velocity is the change from the stored position over the time: (3 - 1) / 0.5 = 4. The plain
    // SetPosition before it supplies the starting point.
    data.SetPositionAndVelocity(CVector(3.0f, 0.0f, 0.0f), 0.5f);
    expectNear(data.GetVelocity(), CVector(4.0f, 0.0f, 0.0f));
    // A frame of no time keeps the velocity rather than dividing by zero.
    data.SetPositionAndVelocity(CVector(5.0f, 0.0f, 0.0f), 0.0f);
    expectNear(data.GetVelocity(), CVector(4.0f, 0.0f, 0.0f));
    expectNear(data.GetPosition(), CVector(5.0f, 0.0f, 0.0f));
    data.SetFocusPoint(CVector(0.0f, 0.0f, 0.0f));
    data.SetFocusPointAndVelocity(CVector(0.0f, 2.0f, 0.0f), 0.25f);
    expectNear(data.GetFocusPointVelocity(), CVector(0.0f, 8.0f, 0.0f));
    // A negative time is treated like zero: the focus moves to 3 but the velocity stays at 8,
    // where a division would have given -1.
    data.SetFocusPointAndVelocity(CVector(0.0f, 3.0f, 0.0f), -1.0f);
    expectNear(data.GetFocusPointVelocity(), CVector(0.0f, 8.0f, 0.0f));
    data.SetUpDirection(CVector(0.0f, 5.0f, 0.0f));
    expectNear(data.GetUpDirection(), kUnitVectorY);

    // Looking along +x: heading 90 degrees; then the focus on the position keeps that direction.
    cCameraData looking;
    looking.SetPosition(CVector(0.0f, 0.0f, 0.0f));
    looking.SetFocusPoint(CVector(10.0f, 0.0f, 0.0f));
    const CEulerAngles along = looking.GetOrient();
    EXPECT_NEAR(along.heading, kHalfPi, 1e-5f);
    EXPECT_NEAR(along.pitch, 0.0f, 1e-5f);
    looking.SetFocusPoint(CVector(0.00005f, 0.0f, 0.0f));
    EXPECT_NEAR(looking.GetOrient().heading, kHalfPi, 1e-5f);

    // Straight down and straight up give finite angles.
    for (float dy : {-1.0f, 1.0f}) {
        cCameraData vertical;
        vertical.SetFocusPoint(CVector(0.0f, dy, 0.0f));
        const CEulerAngles angles = vertical.GetOrient();
        EXPECT_TRUE(finite(angles)) << dy;
        // Pitch is positive when looking down: dy of -1 expects +90 degrees and dy of 1 expects
        // -90.
        EXPECT_NEAR(angles.pitch, -dy * kHalfPi, 1e-3f) << dy;
    }
}

TEST(CameraData, InterpolateBlendsAndSlerps)
{
    cCameraData a;
    a.SetPosition(CVector(0.0f, 0.0f, 0.0f));
    a.SetFocusPoint(CVector(0.0f, 0.0f, 10.0f));
    a.SetFocalLength(20.0f);
    cCameraData b;
    b.SetPosition(CVector(4.0f, 0.0f, 0.0f));
    b.SetFocusPoint(CVector(14.0f, 0.0f, 0.0f));
    b.SetFocalLength(40.0f);

    cCameraData out;
    out.Interpolate(a, b, 0.0f);
    expectNear(out.GetPosition(), CVector(0.0f, 0.0f, 0.0f));
    // The blended focus is placed one unit from the blended position along the view direction, so
    // the source's distance of 10 is not kept even at weight 0.
    expectNear(out.GetFocusPoint(), CVector(0.0f, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ(out.GetFocalLength(), 20.0f);

    out.Interpolate(a, b, 0.5f);
    expectNear(out.GetPosition(), CVector(2.0f, 0.0f, 0.0f));
    // Halfway between looking along +z and along +x is 45 degrees, a unit direction of (0.707, 0,
    // 0.707). Added to the blended position (2, 0, 0), it puts the focus at (2.707, 0, 0.707).
    const float h = std::sqrt(0.5f);
    expectNear(out.GetFocusPoint(), CVector(2.0f + h, 0.0f, h));
    EXPECT_FLOAT_EQ(out.GetFocalLength(), 30.0f);
    EXPECT_NEAR(out.GetOrient().heading, kPi / 4.0f, 1e-4f);

    // A record whose focus is on its position blends from the direction it last had, upright.
    cCameraData still;
    still.SetFocusPoint(CVector(10.0f, 0.0f, 0.0f));
    // Called for its effect, with the result dropped: it has to run while the focus still lies
    // along +x, the direction the blend is expected to recover once focus and position coincide.
    still.GetOrient();
    still.SetFocusPoint(CVector(0.0f, 0.0f, 0.0f));
    out.Interpolate(still, a, 0.0f);
    expectNear(out.GetFocusPoint(), CVector(1.0f, 0.0f, 0.0f));
    expectNear(out.GetUpDirection(), kUnitVectorY);

    // A record looking straight down blends without a zero side.
    cCameraData down;
    // This view is parallel to the default up direction, so a side axis taken from their cross
    // product would have no length.
    down.SetFocusPoint(CVector(0.0f, -5.0f, 0.0f));
    out.Interpolate(down, a, 0.5f);
    EXPECT_TRUE(out.GetFocusPoint().isOk());
    EXPECT_NEAR((out.GetFocusPoint() - out.GetPosition()).length(), 1.0f, 1e-4f);
}

TEST(CameraManager, SmoothCurveCutsAndBlends)
{
    iCameraManager manager;
    CVector position;
    CEulerAngles angles;
    float focal = 0.0f;
    // Without a camera the record stays as it was.
    manager.Update(0.1f, position, angles, focal);
    expectNear(position, CVector(0.0f, 0.0f, 0.0f));
    // The variable went in as 0, so 23 shows that Update writes out the manager's default record
    // even when no camera is attached.
    EXPECT_FLOAT_EQ(focal, 23.0f);

    cFixedCamera first(CVector(0.0f, 0.0f, 0.0f), CVector(0.0f, 0.0f, 5.0f), 20.0f);
    manager.TransitionSnap(&first);
    manager.Update(0.1f, position, angles, focal);
    expectNear(position, CVector(0.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(focal, 20.0f);

    cFixedCamera second(CVector(10.0f, 0.0f, 0.0f), CVector(10.0f, 0.0f, 5.0f), 40.0f);
    manager.TransitionSmooth(&second, -1.0f);
    EXPECT_FALSE(manager.IsTransitioning());
    manager.Update(0.1f, position, angles, focal);
    expectNear(position, CVector(10.0f, 0.0f, 0.0f)); // a negative time cuts

    manager.TransitionSnap(&first);
    // A step of no time puts the first camera's record into the manager, which until now held the
    // second's. The blend below is thus measured from x = 0 and focal length 20.
    manager.Update(0.0f, position, angles, focal);
    manager.TransitionSmooth(&second, 2.0f);
    // Each step is a quarter of the two-second blend. The weights follow 2f² up to the middle and
    // 1 - 2(1 - f)² after it: f = 0.25 gives 0.125, so x is 1.25 and the focal length 22.5, and f
    // = 0.75 gives 0.875.
    const struct {
        float dt;
        float weight;
    } steps[] = {{0.5f, 0.125f}, {0.5f, 0.5f}, {0.5f, 0.875f}, {0.5f, 1.0f}};
    for (const auto& s : steps) {
        manager.Update(s.dt, position, angles, focal);
        EXPECT_NEAR(position.x, 10.0f * s.weight, 1e-4f) << manager.GetElapsed();
        EXPECT_NEAR(focal, 20.0f + 20.0f * s.weight, 1e-4f);
    }
    EXPECT_FALSE(manager.IsTransitioning());
}

// sSmooth read through a manager in a given state.
class cSmoothProbe : public iCameraManager {
public:
    // Sets both protected fields on each call, so the curve can be sampled at any point without
    // running updates and no sample depends on the one before.
    float at(float elapsed, float duration)
    {
        m_elapsed = elapsed;
        m_duration = duration;
        return sSmooth(*this);
    }
};

TEST(CameraManager, SmoothIsSymmetricEaseInOut)
{
    cSmoothProbe probe;
    EXPECT_FLOAT_EQ(probe.at(0.0f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(probe.at(0.5f, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ(probe.at(1.0f, 1.0f), 1.0f);
    // Points equally far from the two ends must add up to 1; for example, 0.25 gives 0.125 and
    // 0.75 gives 0.875.
    for (float f = 0.0f; f <= 0.5f; f += 0.05f) {
        EXPECT_NEAR(probe.at(f, 1.0f) + probe.at(1.0f - f, 1.0f), 1.0f, 1e-5f) << f;
    }
}

// Supplies registered path classes, a running virtual machine and a game to hold the paths. The
// fixture owns each path from makePath and deletes it in TearDown, so a test that deletes one
// itself must also take it out of the list.
class CameraPathTest : public EntityRegistryTest {
protected:
    void SetUp() override
    {
        EntityRegistryTest::SetUp();
        TalvoVirtualMachine::init();
        CSplinePath::initClass(gActorClassRegistry);
        CCameraPathActor::initClass(gActorClassRegistry);
    }
    void TearDown() override
    {
        // The paths go first, while the virtual machine and the class registry they were created
        // under still exist.
        for (CCameraPathActor* path : paths) {
            delete path;
        }
        TalvoVirtualMachine::kill();
        EntityRegistryTest::TearDown();
    }

    // A straight path along +z of keyCount keys, each segment lasting segment seconds.
    CCameraPathActor* makePath(int keyCount, float segment, int loopType)
    {
        CCameraPathActor* const path = new CCameraPathActor;
        path->setName("CamPath");
        path->warpToEulerAngles(CVector(0.0f, 0.0f, 0.0f), CEulerAngles(0.0f, 0.0f, 0.0f));
        path->loopType = loopType;
        // The keys must exist before the loop fills them in, and setup runs only once positions
        // and durations are in place. Three keys, for example, lie at z = 0, 10 and 20.
        path->setKeyCount(keyCount);
        for (int i = 0; i < keyCount; ++i) {
            CSplinePath::SSplineKey* const key = path->getKey(i);
            key->Position = CVector(0.0f, 0.0f, 10.0f * static_cast<float>(i));
            key->duration = segment;
        }
        DynamicString error;
        CStrList warnings;
        // A failure is reported but does not stop the function, because the fatal ASSERT form
        // cannot be used where a value is returned.
        EXPECT_TRUE(path->setup(error, warnings)) << static_cast<const char*>(error);
        game.addActorToList(path);
        paths.push_back(path);
        return path;
    }

    CGameBase game;
    std::vector<CCameraPathActor*> paths;
};

TEST_F(CameraPathTest, TimeStopsWrapsOrRunsOnByLoopType)
{
    // Each case steps from 9.5 by 1 second on a path 10 seconds long. Type 0 stops at the end,
    // types 1 and 2 wrap to 0.5, and type 3 runs on to 10.5.
    const struct {
        int loopType;
        float expected;
    } cases[] = {{0, 10.0f}, {1, 0.5f}, {2, 0.5f}, {3, 10.5f}};
    for (const auto& c : cases) {
        CCameraPathActor* const path = makePath(2, 10.0f, c.loopType);
        // Two keys of 10 seconds make one segment, so the total is 10 and not 20, for the wrapping
        // types as well.
        ASSERT_FLOAT_EQ(path->getTotalTime(), 10.0f);
        EXPECT_NEAR(advanceCameraPathTime(*path, 9.5f, 1.0f), c.expected, 1e-5f) << c.loopType;
        // Going backwards past the start stops at 0 for each loop type; even the wrapping ones do
        // not come round to the end.
        EXPECT_FLOAT_EQ(advanceCameraPathTime(*path, 0.5f, -1.0f), 0.0f);
    }
}

TEST_F(CameraPathTest, HoldsItsTimeUntilTheBlendEndsAndForgetsADeletedPath)
{
    CCameraPathActor* const path = makePath(3, 5.0f, 0);
    iCameraManager manager;
    cFixedCamera start(CVector(0.0f, 50.0f, 0.0f), CVector(0.0f, 50.0f, 5.0f), 23.0f);
    manager.TransitionSnap(&start);
    CVector position;
    CEulerAngles angles;
    float focal = 0.0f;
    manager.Update(0.0f, position, angles, focal);

    cCameraPath camera(&manager, path, 1.0f, 2.0f, nullptr);
    manager.TransitionSmooth(&camera, 1.0f);
    manager.Update(0.5f, position, angles, focal);
    EXPECT_FLOAT_EQ(camera.GetTime(), 2.0f) << "held while blending";
    // This update completes the one-second blend and already moves the path on by its full half
    // second, from 2 to 2.5.
    manager.Update(0.5f, position, angles, focal);
    EXPECT_FLOAT_EQ(camera.GetTime(), 2.5f) << "advances once the blend is over";
    // Without a look-at actor the camera looks along the path, 10 feet ahead.
    const cCameraData& current = manager.GetCurrent();
    // The path runs straight along +z, so the difference in z is the whole look-ahead distance. A
    // blended record would have its focus only one unit away.
    EXPECT_NEAR(current.GetFocusPoint().z - current.GetPosition().z, 10.0f, 0.01f);

    delete path;
    // Keeps TearDown from deleting the same path a second time.
    paths.clear();
    // Taken as a copy, because GetCurrent is read again through the manager's own record, which
    // the next update may overwrite.
    const CVector before = manager.GetCurrent().GetPosition();
    manager.Update(0.5f, position, angles, focal);
    expectNear(position, before);
}

TEST(CameraEvents, IdentifiersAreTheHashedTexts)
{
    // An identifier depends on the exact text hashed, which need not match the type's name: this
    // one leaves out the class name, while the next includes the "::s_EventID" suffix. Changing
    // either text changes the identifier.
    EXPECT_EQ(cViewModeChangeEventData::s_EventID, cHashedString<0>("CameraChangeEvent"));
    EXPECT_EQ(sSetCameraDesiredTargetOverrideEvent::s_EventID,
              cHashedString<0>("sSetCameraDesiredTargetOverrideEvent::s_EventID"));
}

} // namespace
