// The motion signal detectors' arithmetic on plain value streams.
#include "cooking/gestures/motion_detectors.h"

#include <gtest/gtest.h>

namespace {

TEST(OnsetDetector, NothingUntilTheWindowHasFilledThenOnlyValuesAboveTheWindow)
{
    cOnsetDetector detector(200, 0.1f);
    // The window takes 200 values, so this stream with its jumps of 100 ends on the very update
    // that fills it, and no onset may be reported up to then.
    for (int i = 0; i < 200; ++i) {
        detector.update(i % 2 == 0 ? 100.0f : 0.0f, 0.005f);
        ASSERT_FALSE(detector.isOnset()) << "update " << i;
    }
    detector.reset();
    // The reset empties the window, so 400 equal values first fill it again and then run 200
    // updates past it.
    for (int i = 0; i < 400; ++i) {
        detector.update(3.4f, 0.005f);
        ASSERT_FALSE(detector.isOnset()) << "a constant never stands out, update " << i;
    }
    detector.update(6.0f, 0.005f);
    EXPECT_TRUE(detector.isOnset());
    EXPECT_GT(detector.getStrength(), 0.0f);
}

TEST(OnsetDetector, ASuppressedOnsetDoesNotRestartTheTimer)
{
    cOnsetDetector detector(10, 0.1f);
    // Thirty updates fill the window of 10 and cover 0.3 s, so neither the filling nor the 0.1 s
    // spacing can hold back the first onset.
    for (int i = 0; i < 30; ++i) {
        detector.update(1.0f, 0.01f);
    }
    detector.update(5.0f, 0.01f);
    ASSERT_TRUE(detector.isOnset());
    // 0.06 s later: suppressed.
    for (int i = 0; i < 5; ++i) {
        detector.update(1.0f, 0.01f);
    }
    detector.update(8.0f, 0.01f);
    EXPECT_FALSE(detector.isOnset());
    // 0.11 s after the first onset, 0.05 s after the suppressed one: it counts.
    for (int i = 0; i < 4; ++i) {
        detector.update(1.0f, 0.01f);
    }
    detector.update(8.0f, 0.01f);
    EXPECT_TRUE(detector.isOnset());
}

TEST(OscillationDetector, CrossingsOfTheMeanAreTimedAndAValueOnTheMeanCrossesNothing)
{
    cOscillationDetector detector(4.0f, 1.0f);
    // The window of 4 holds 1, -1, 1, -1: mean 0.
    const float values[] = {1.0f, -1.0f, 1.0f, -1.0f};
    for (const float value : values) {
        detector.Update(value, 0.1f);
    }
    EXPECT_FLOAT_EQ(0.1f, detector.GetPeriod());
    // The mean expected here is that of the four values before this one; counting the new 0 would
    // give (-1 + 1 - 1 + 0) / 4 = -0.25.
    detector.Update(0.0f, 0.1f);
    EXPECT_FLOAT_EQ(0.0f, detector.GetMean());
    detector.Update(0.0f, 0.1f);
    EXPECT_FLOAT_EQ(0.1f, detector.GetPeriod()) << "staying on one side crosses nothing";
    detector.Update(5.0f, 0.1f);
    EXPECT_FLOAT_EQ(0.1f, detector.GetPeriod()) << "from the mean itself is no crossing either";
    // The last crossing came on the fourth update and this is the eighth, so the period is 4 x 0.1
    // = 0.4 s.
    detector.Update(-5.0f, 0.1f);
    EXPECT_NEAR(0.4f, detector.GetPeriod(), 1e-6f);
    detector.Reset();
    EXPECT_EQ(0.0f, detector.GetPeriod());
}

TEST(GravityDetector, MeanOfTheWindowAndAResetKeepsThePosition)
{
    CGravityDetector detector(4);
    detector.Update(CVector(0.0f, 0.0f, 4.0f));
    detector.Update(CVector(4.0f, 0.0f, 0.0f));
    // The sum is divided by the window size and not by the updates made: (4, 0, 4) / 4, with two
    // slots still zero.
    EXPECT_EQ(CVector(1.0f, 0.0f, 1.0f), detector.ComputeGravity());
    detector.Reset();
    EXPECT_EQ(CVector(0.0f, 0.0f, 0.0f), detector.ComputeGravity());
    for (int i = 0; i < 2; ++i) {
        detector.Update(CVector(0.0f, 8.0f, 0.0f));
    }
    detector.Update(CVector(0.0f, 0.0f, 0.0f));
    // Writes go on from where they were before the reset.
    detector.Update(CVector(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(CVector(0.0f, 4.0f, 0.0f), detector.ComputeGravity());
}

TEST(OrientationDetector, CountsDirectionsInsideTheCone)
{
    COrientationDetector detector;
    detector.SetTolerances(10.0f, 3, 2);
    detector.Update(CVector(0.0f, 0.0f, 5.0f));
    EXPECT_FALSE(detector.IsWithinTolerance(CVector(0.0f, 0.0f, 1.0f)));
    // About 2.9 degrees off the z axis, so it joins the first direction inside the tolerance of 10
    // and makes up the required 2.
    detector.Update(CVector(0.0f, 0.1f, 2.0f));
    EXPECT_TRUE(detector.IsWithinTolerance(CVector(0.0f, 0.0f, 1.0f)));
    EXPECT_FALSE(detector.IsWithinTolerance(CVector(0.0f, 1.0f, 0.0f)));
    // Directions of no length are kept as (100, 100, 100), which pushes out the oldest.
    detector.Update(CVector(0.0f, 0.0f, 0.0f));
    detector.Update(CVector(0.0f, 0.0f, 0.0f));
    // The three slots now hold one direction near z and two of (100, 100, 100), which meet the
    // required 2 along (1, 1, 1).
    EXPECT_FALSE(detector.IsWithinTolerance(CVector(0.0f, 0.0f, -1.0f)));
    EXPECT_TRUE(detector.IsWithinTolerance(CVector(1.0f, 1.0f, 1.0f)));

    struct Case {
        int count;
        int required;
        bool passes;
    };
    // The updates below lie at right angles to the direction asked for, so the answer rests on the
    // required number: 0 is met by no matches, 1 is not. A negative count behaves as 0.
    const Case cases[] = {{3, 0, true}, {0, 0, true}, {0, 1, false}, {-2, 1, false}, {-2, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " required " << c.required);
        detector.SetTolerances(10.0f, c.count, c.required);
        // With no room, updates store nothing.
        detector.Update(CVector(1.0f, 0.0f, 0.0f));
        detector.Update(CVector(1.0f, 0.0f, 0.0f));
        EXPECT_EQ(c.passes, detector.IsWithinTolerance(CVector(0.0f, 1.0f, 0.0f)));
    }
}

}  // namespace
