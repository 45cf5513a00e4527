// Way points and the wind: set-up, the spline orientation through text and scripts, the wind's
// direction, ranges and random magnitudes, and the default wind.
#include "entity/waypoint.h"
#include "entity/wind_actor.h"

#include "entity/entity.h"
#include "foundation/core/address.h"
#include "foundation/core/console_os.h"
#include "foundation/math/math_utils.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "game/game_base.h"
#include "render/display_list_prims.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "tests/entity/test_classes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Exercises way points and wind actors both directly and through their script exports, called by
// name with hand-built argument frames. The fixture starts the script machine and a fresh class
// registry for each test and fixes the random seed. Wind tests set heading, pitch and magnitudes,
// then compare the stored wind vector or the answer to a query; nextFraction predicts the random
// part of that answer.
void expectNear(const CVector& actual, const CVector& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The fraction the engine generator draws next from the seed.
float nextFraction(u32 seed)
{
    // One step of the generator, worked out on a copy of the seed so that the real one does not
    // advance. The product wraps at 32 bits, the low 31 bits are kept, and the factor is 1 / 2^31,
    // which gives a fraction from 0 to 1.
    return static_cast<float>((seed * 1103515245u + 12345u) & 0x7FFFFFFFu) * 4.656612873077393e-10f;
}

// CWindActor is deliberately not registered here, because one test checks that the registry lacks
// it until asked.
class WindAndWayPointTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(registerEngineBaseClasses());
        CWayPoint::initClass(gActorClassRegistry);
        // The default wind test predicts its magnitude from this very seed, so the two values must
        // stay equal.
        gRandomNumber = 4711;
    }

    void TearDown() override
    {
        // The registry goes before the machine, the reverse of the start: classes export their
        // script functions to the machine as they register.
        CEntityClassTypeRegistry::ClearSDM();
        TalvoVirtualMachine::kill();
    }

    // Calls a native export through its proxy; the script error it raised, if any.
    static std::string callNative(const char* key, void* frame)
    {
        const TalvoExport* entry = TalvoVirtualMachine::findExport(key);
        EXPECT_NE(entry, nullptr) << key;
        // EXPECT_NE records the failure but carries on, so the null entry must be caught before it
        // is used below.
        if (entry == nullptr) {
            return "missing export";
        }
        // Cleared first, so that an error left by an earlier call is not taken for this one's.
        TalvoVirtualMachine::nativeFunctionExceptionMessage = "";
        // The export's value is the function's address in 32-bit form; it is turned back into a
        // pointer and called with the frame as its argument.
        reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(entry->value)))(frame);
        return static_cast<const char*>(TalvoVirtualMachine::nativeFunctionExceptionMessage);
    }

    // Returns just success or failure; the error text and the warnings are dropped.
    static bool setUp(CActor& actor)
    {
        DynamicString error;
        CStrList warnings;
        return actor.setupGracefully(error, warnings);
    }

    CGameBase game;
};

// ---------------------------------------------------------------------------------------------
// Way points

TEST_F(WindAndWayPointTest, AWayPointIsAnInvisibleMarkerWithItsOrientation)
{
    String error;
    CEntity* const entity = gActorClassRegistry->createByClassName("CWayPoint", error);
    ASSERT_NE(entity, nullptr) << static_cast<const char*>(error);
    CWayPoint* const point = static_cast<CWayPoint*>(entity);
    EXPECT_EQ(point->getClassType()->version, 3);
    EXPECT_TRUE(point->isOfType("CActor"));
    EXPECT_EQ(point->getSplineOrient(), CVector(0.0f, 0.0f, 0.0f));
    ASSERT_TRUE(setUp(*point));
    // Set-up must leave all three flags clear: a way point is neither drawn, nor collided with,
    // nor processed.
    EXPECT_EQ(point->flags & (kActorFlagDrawn | kActorFlagCollidable | kActorFlagWantsProcessing), 0u);
    // A unit cube standing on the actor's origin, centred in x and z.
    EXPECT_EQ(point->lBoundingBox.min, CVector(-0.5f, 0.0f, -0.5f));
    EXPECT_EQ(point->lBoundingBox.max, CVector(0.5f, 1.0f, 0.5f));

    // The property text reads back.
    point->setSplineOrient(CVector(0.25f, -2.0f, 7.5f));
    COutStreamMemory out;
    ASSERT_TRUE(point->writePropertyText("splineOrient", out, error));
    // Built with the stream's length, so the text needs no terminating zero.
    const std::string text(reinterpret_cast<const char*>(out.getData()), static_cast<size_t>(out.getLength()));
    // Reading into a second way point, whose orientation starts at zero, proves that the values
    // travelled through the text.
    CWayPoint copy;
    CInStreamMemory in(text.data(), static_cast<int>(text.size()));
    ASSERT_TRUE(copy.readPropertyText("splineOrient", in, error)) << text;
    EXPECT_EQ(copy.getSplineOrient(), CVector(0.25f, -2.0f, 7.5f));

    // And through the script functions.
    u32 frame[8] = {};
    // Frame offsets are in bytes. The setter takes the object at 0 and the vector at 4 to 15.
    setFrameWord(frame, 0, toAddress32(point));
    setFrameVector(frame, 4, CVector(1.0f, 2.0f, -3.0f));
    EXPECT_EQ(callNative("void CWayPoint::setSplineOrient{@CWayPoint}(vector)", frame), "");
    EXPECT_EQ(point->getSplineOrient(), CVector(1.0f, 2.0f, -3.0f));
    // The getter keeps 0 to 11 for the returned vector and takes the object at 12. That word still
    // held the setter's z, so it can be written only after the setter has run.
    setFrameWord(frame, 12, toAddress32(point));
    EXPECT_EQ(callNative("vector CWayPoint::getSplineOrient{@CWayPoint}()", frame), "");
    EXPECT_EQ(frameVector(frame, 0), CVector(1.0f, 2.0f, -3.0f));

    // A zeroed frame gives a null object under both layouts, so one frame serves both calls, and
    // each must raise its script error instead of touching the object.
    u32 nullFrame[8] = {};
    EXPECT_EQ(callNative("void CWayPoint::setSplineOrient{@CWayPoint}(vector)", nullFrame),
              "CWayPoint::setSplineOrient - called on NULL object");
    EXPECT_EQ(callNative("vector CWayPoint::getSplineOrient{@CWayPoint}()", nullFrame),
              "CWayPoint::getSplineOrient - called on NULL object");
    delete point;
}

// ---------------------------------------------------------------------------------------------
// Wind

TEST_F(WindAndWayPointTest, TheDefaultWindAnswersZero)
{
    CWindActor wind;
    EXPECT_EQ(wind.triggerSize, CVector(5.0f, 9.0f, 5.0f));
    EXPECT_EQ(wind.windRadius, 10.0f);
    // Starts at ones, so the zeros below must have been written by the query, which returns true
    // even when there is no wind.
    CVector answer(1.0f, 1.0f, 1.0f);
    EXPECT_TRUE(wind.getWindVel(CVector(3.0f, 4.0f, 5.0f), &answer));
    EXPECT_EQ(answer, CVector(0.0f, 0.0f, 0.0f));
    wind.process(1.0f / 60.0f);
    EXPECT_EQ(wind.windVector, CVector(0.0f, 0.0f, 0.0f));
}

TEST_F(WindAndWayPointTest, HeadingAndPitchGiveTheDirection)
{
    CWindActor ahead;
    ahead.setMagnitudeMax(2.0f);
    // With the minimum equal to the maximum the random draw has no effect, and the answer is
    // exactly 2 long.
    ahead.setMagnitudeMin(2.0f);
    CWindActor across;
    across.setMagnitudeMax(2.0f);
    across.setMagnitudeMin(2.0f);
    across.setHeading(90.0f);
    across.setPitch(0.0f);
    CVector a;
    CVector b;
    ahead.getWindVel(kZeroVector, &a);
    across.getWindVel(kZeroVector, &b);
    EXPECT_NEAR(b.length(), 2.0f, 1e-5f);
    EXPECT_NEAR(b.y, 0.0f, 1e-5f);
    // A dot product of zero: headings 0 and 90 are at right angles.
    EXPECT_NEAR(a.x * b.x + a.y * b.y + a.z * b.z, 0.0f, 1e-4f);
    expectNear(a, CVector(0.0f, 0.0f, 2.0f));
    expectNear(b, CVector(2.0f, 0.0f, 0.0f));

    // Pitch tilts the direction about x; past 90 degrees it points back and down.
    struct SCase {
        float heading, pitch;
        CVector direction;
    };
    const float h = std::sqrt(0.5f);
    // Pitch gives y = -sin and z = cos, then heading turns the result about y. For 180 and 135,
    // the pitch alone gives (0, -h, -h), and the half turn flips z to h.
    const SCase cases[] = {
        {0.0f, 90.0f, CVector(0.0f, -1.0f, 0.0f)},
        {0.0f, -45.0f, CVector(0.0f, h, h)},
        {180.0f, 135.0f, CVector(0.0f, -h, h)},
        {270.0f, 0.0f, CVector(-1.0f, 0.0f, 0.0f)},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.heading << ", " << c.pitch);
        CWindActor wind;
        wind.setMagnitudeMax(1.0f);
        wind.setHeading(c.heading);
        wind.setPitch(c.pitch);
        // The setters work out the stored vector at once, with the maximum as its length; a
        // maximum of 1 therefore leaves the plain direction.
        expectNear(wind.windVector, c.direction, 1e-4f);
    }

    // The actor's own rotation turns the wind.
    CWindActor turned;
    turned.orient = CEulerAngles(0.0f, kHalfPi, 0.0f);
    // The matrix must be rebuilt before the magnitude is set, since the setter computes the wind
    // from the actor's rotation at that moment. A quarter turn about y carries the default +z wind
    // to +x.
    turned.computeDirMat();
    turned.setMagnitudeMax(3.0f);
    expectNear(turned.windVector, CVector(3.0f, 0.0f, 0.0f), 1e-4f);
}

TEST_F(WindAndWayPointTest, ValuesOutsideTheRangesChangeNothing)
{
    CWindActor wind;
    // Values other than the defaults, so that a setter that resets or clamps would show up as well
    // as one that accepts the bad value.
    wind.setMagnitudeMax(4.0f);
    wind.setHeading(30.0f);
    wind.setPitch(-20.0f);
    const CVector before = wind.windVector;
    struct SCase {
        const char* what;
        void (CWindActor::*setter)(float);
        float value;
    };
    const SCase cases[] = {
        {"heading 400", &CWindActor::setHeading, 400.0f},  {"heading -1", &CWindActor::setHeading, -1.0f},
        {"pitch 200", &CWindActor::setPitch, 200.0f},       {"pitch -181", &CWindActor::setPitch, -181.0f},
        {"maximum -1", &CWindActor::setMagnitudeMax, -1.0f}, {"minimum -0.5", &CWindActor::setMagnitudeMin, -0.5f},
    };
    // All cases share one actor, and after each of them every field is checked, so a setter may
    // not disturb its neighbours either.
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        (wind.*c.setter)(c.value);
        EXPECT_EQ(wind.windVector, before);
        EXPECT_EQ(wind.heading, 30.0f);
        EXPECT_EQ(wind.pitch, -20.0f);
        EXPECT_EQ(wind.magMax, 4.0f);
        EXPECT_EQ(wind.magMin, 0.0f);
    }
    // The ends of the ranges are taken.
    wind.setHeading(360.0f);
    // 360 is kept as it is, not wrapped to 0.
    EXPECT_EQ(wind.heading, 360.0f);
    wind.setPitch(-180.0f);
    EXPECT_EQ(wind.pitch, -180.0f);
}

TEST_F(WindAndWayPointTest, MagnitudesAreDrawnFromTheSharedGeneratorByTheFormula)
{
    CWindActor wind;
    wind.setHeading(45.0f);
    // The maximum is below the minimum on purpose: the formula min + r * (max - min) then runs
    // from 3 down to 1, so r = 0.25 gives 2.5.
    wind.setMagnitudeMax(1.0f);
    wind.setMagnitudeMin(3.0f);
    // The stored vector has the maximum's length, here 1, so it doubles as the unit direction.
    const CVector direction = wind.windVector;
    for (int i = 0; i < 20; ++i) {
        // Predicted before the query, because the query advances gRandomNumber. The loop holds
        // only if each query draws exactly one number.
        const float r = nextFraction(gRandomNumber);
        CVector answer;
        ASSERT_TRUE(wind.getWindVel(kZeroVector, &answer));
        EXPECT_NEAR(answer.length(), 3.0f + r * (1.0f - 3.0f), 1e-5f);
        EXPECT_GE(answer.length(), 1.0f - 1e-5f);
        EXPECT_LE(answer.length(), 3.0f + 1e-5f);
        expectNear(answer * (1.0f / answer.length()), direction, 1e-5f);
        // The stored wind is not changed by a query.
        EXPECT_EQ(wind.windVector, direction);
    }

    // process rescales the stored wind, repeatably from the same seed.
    gRandomNumber = 99;
    wind.process(0.1f);
    const CVector first = wind.windVector;
    // Works the stored wind out afresh, so that the second run does not start from the vector the
    // first one rescaled.
    wind.setupForce();
    gRandomNumber = 99;
    wind.process(0.1f);
    // Compared exactly, without a tolerance: the same seed and the same start must give the same
    // vector.
    EXPECT_EQ(wind.windVector, first);
    expectNear(first * (1.0f / first.length()), direction, 1e-5f);
}

TEST_F(WindAndWayPointTest, SetUpSizesTheVolumeAndTheBoxIsDrawnInItsColour)
{
    CWindActor wind;
    wind.setMagnitudeMax(1.0f);
    // Set before set-up, which derives the bounding box and the radius from it.
    wind.triggerSize = CVector(4.0f, 6.0f, 2.0f);
    ASSERT_TRUE(setUp(wind));
    EXPECT_EQ(wind.flags & (kActorFlagDrawn | kActorFlagCollidable), 0u);
    EXPECT_NE(wind.flags & kActorFlagWantsProcessing, 0u);
    EXPECT_EQ(wind.lBoundingBox.min, CVector(-2.0f, 0.0f, -1.0f));
    EXPECT_EQ(wind.lBoundingBox.max, CVector(2.0f, 6.0f, 1.0f));
    // The diagonal of the volume plus 10, rounded up: the root of 56 is about 7.48, so the radius
    // is 18.
    EXPECT_EQ(wind.windRadius, std::ceil(std::sqrt(16.0f + 36.0f + 4.0f) + 10.0f));
    expectNear(wind.windVector, CVector(0.0f, 0.0f, 1.0f));

    CDisplayList list;
    // The drawn flag is clear, yet a direct call still adds a node, which holds the solid box.
    ASSERT_TRUE(wind.addToDisplayList(list));
    ASSERT_EQ(list.getNodeCount(), 1);
    EXPECT_EQ(static_cast<const CDisplayListPrim_BoxSolid3D*>(list.getNode(0)->userData)->colour, 0x20808000u);
}

// The class is complete but start-up leaves it out of the registry, so no level can make one.
TEST_F(WindAndWayPointTest, TheWindClassRegistersOnlyWhenAsked)
{
    EXPECT_EQ(gActorClassRegistry->findByClassName("CWindActor"), nullptr);
    CWindActor::initClass(gActorClassRegistry);
    // The registry hands back the class's own static entry, not a copy.
    ASSERT_EQ(gActorClassRegistry->findByClassName("CWindActor"), &CWindActor::registryEntry);
    EXPECT_EQ(CWindActor::registryEntry.version, 1);
    const char* const tags[] = {"triggerSize", "heading", "pitch", "magMax", "magMin"};
    for (const char* tag : tags) {
        EXPECT_NE(CWindActor::registryEntry.findPropertyByTag(tag), nullptr) << tag;
    }

    CWindActor wind;
    u32 frame[4] = {};
    setFrameWord(frame, 0, toAddress32(&wind));
    setFrameFloat(frame, 4, 5.0f);
    EXPECT_EQ(callNative("void CWindActor::setMagnitudeMax{@CWindActor}(float)", frame), "");
    // Just the float is replaced; the object's address from the first call is still in place at 0.
    setFrameFloat(frame, 4, 90.0f);
    EXPECT_EQ(callNative("void CWindActor::setHeading{@CWindActor}(float)", frame), "");
    // Maximum 5 at heading 90 points along +x, which shows that both script calls reached the same
    // actor.
    expectNear(wind.windVector, CVector(5.0f, 0.0f, 0.0f), 1e-4f);
    struct SCase {
        const char* key;
        const char* message;
    };
    const SCase cases[] = {
        {"void CWindActor::setHeading{@CWindActor}(float)", "CWindActor::setHeading - called on NULL object"},
        {"void CWindActor::setPitch{@CWindActor}(float)", "CWindActor::setPitch - called on NULL object"},
        {"void CWindActor::setMagnitudeMax{@CWindActor}(float)", "CWindActor::setMagnitudeMax - called on NULL object"},
        {"void CWindActor::setMagnitudeMin{@CWindActor}(float)", "CWindActor::setMagnitudeMin - called on NULL object"},
    };
    for (const SCase& c : cases) {
        // A fresh zeroed frame for each call, so the object is null and the message must name the
        // function that was called.
        u32 nullFrame[4] = {};
        EXPECT_EQ(callNative(c.key, nullFrame), c.message);
    }
}

TEST_F(WindAndWayPointTest, TheDefaultWindLivesFromStartUpToShutDown)
{
    ASSERT_EQ(gWind, nullptr);
    CWindActor::InitSDM();
    ASSERT_NE(gWind, nullptr);
    CWindActor* const first = gWind;
    // A second start must keep the existing wind rather than replace it, or pointers to the first
    // would go stale.
    CWindActor::InitSDM();
    EXPECT_EQ(gWind, first);
    // A handle taken while the wind lives; once the wind is cleared it must answer null instead of
    // the old address.
    const HActor handle(gWind);
    EXPECT_EQ(handle.ptr(), gWind);
    gWind->setMagnitudeMax(1.5f);
    CVector answer;
    EXPECT_TRUE(gWind->getWindVel(kZeroVector, &answer));
    // The minimum is still 0, so the length is r * 1.5. Using the fixture's seed here also shows
    // that nothing since SetUp has drawn from the generator.
    EXPECT_NEAR(answer.length(), nextFraction(4711) * 1.5f, 1e-5f);
    CWindActor::ClearSDM();
    EXPECT_EQ(gWind, nullptr);
    EXPECT_EQ(handle.ptr(), nullptr);
    // Clearing again with gWind already null must do nothing.
    CWindActor::ClearSDM();
}

}  // namespace
