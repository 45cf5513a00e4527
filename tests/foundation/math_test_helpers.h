// Comparisons shared by the math tests.
#pragma once

#include "foundation/math/quaternion.h"
#include "foundation/math/vector.h"

#include <gtest/gtest.h>

#include <cmath>

// Comparisons of vectors, quaternions and Euler angles that return a gtest AssertionResult, so a
// failing EXPECT_TRUE prints the values and the tolerance. Components are checked one by one with
// the bound included: a tolerance of 0 asks for equal values, and a NaN fails because its
// comparison is false. sameRotation builds on quatNear and tries both signs of the expected
// quaternion.
inline testing::AssertionResult vectorNear(const CVector& actual, const CVector& expected, float tolerance)
{
    const CVector d = actual - expected;
    if (fabsf(d.x) <= tolerance && fabsf(d.y) <= tolerance && fabsf(d.z) <= tolerance) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") is not within "
                                       << tolerance << " of (" << expected.x << ", " << expected.y << ", " << expected.z
                                       << ")";
}

// The sign counts here: q against -q fails although both turn a vector the same way. Components
// are printed with w first.
inline testing::AssertionResult quatNear(const CQuat& actual, const CQuat& expected, float tolerance)
{
    if (fabsf(actual.w - expected.w) <= tolerance && fabsf(actual.x - expected.x) <= tolerance &&
        fabsf(actual.y - expected.y) <= tolerance && fabsf(actual.z - expected.z) <= tolerance) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "(" << actual.w << ", " << actual.x << ", " << actual.y << ", " << actual.z
                                       << ") is not within " << tolerance << " of (" << expected.w << ", " << expected.x
                                       << ", " << expected.y << ", " << expected.z << ")";
}

// The same rotation: q and -q both count.
inline testing::AssertionResult sameRotation(const CQuat& actual, const CQuat& expected, float tolerance)
{
    if (quatNear(actual, expected, tolerance)) {
        return testing::AssertionSuccess();
    }
    // On failure the message comes from this second comparison, so it prints the negated expected
    // value.
    return quatNear(actual, -expected, tolerance);
}

// Angles are compared as plain numbers with no wrapping: pi and -pi are 2 pi apart here, so the
// expected value has to name the same end of the range as the result.
inline testing::AssertionResult anglesNear(const CEulerAngles& actual, const CEulerAngles& expected, float tolerance)
{
    if (fabsf(actual.pitch - expected.pitch) <= tolerance && fabsf(actual.heading - expected.heading) <= tolerance &&
        fabsf(actual.bank - expected.bank) <= tolerance) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "pitch " << actual.pitch << ", heading " << actual.heading << ", bank "
                                       << actual.bank << " is not within " << tolerance << " of pitch "
                                       << expected.pitch << ", heading " << expected.heading << ", bank "
                                       << expected.bank;
}
