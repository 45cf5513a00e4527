#include "cooking/gestures/motion_detectors.h"

#include "foundation/math/math_utils.h"

#include <cmath>

namespace {

constexpr float kParallelTolerance = 0.0001f;
// Below this squared length a side vector counts as having none.
constexpr float kMinSideLengthSq = 1.0e-12f;

// The part of candidate at right angles to the unit forward, normalised; false when there is none.
bool sideFrom(const CVector& candidate, const CVector& unitForward, CVector* side)
{
    CVector s = candidate - unitForward * candidate.dotProduct(unitForward);
    if (s.lengthSq() <= kMinSideLengthSq) {
        return false;
    }
    s.normalize();
    *side = s;
    return true;
}

} // namespace

float AngleSum(float a, float b)
{
    return wrapPi(a + b);
}

float AngleDiff(float a, float b)
{
    float c = wrapPi(a) - wrapPi(b);
    if (c > kPi) {
        c -= kTwoPi;
    } else if (c < -kPi) {
        c += kTwoPi;
    }
    return c;
}

CMatrix GetFacingMatrix(const CVector& forward, const CVector& up, const CVector& fallbackSide)
{
    CVector z = forward;
    z.normalize();
    const bool sameAsUp = fabsf(forward.x - up.x) < kParallelTolerance && fabsf(forward.y - up.y) < kParallelTolerance
                          && fabsf(forward.z - up.z) < kParallelTolerance;
    CVector side = up.crossProduct(forward);
    if (sameAsUp || side.lengthSq() <= kMinSideLengthSq) {
        if (!sideFrom(fallbackSide, z, &side) && !sideFrom(kUnitVectorX, z, &side)) {
            sideFrom(kUnitVectorZ, z, &side);
        }
    } else {
        side.normalize();
    }
    CVector y = forward.crossProduct(side);
    y.normalize();
    CMatrix m;
    m.setBodyXAxisInInertialSpace(side);
    m.setBodyYAxisInInertialSpace(y);
    m.setBodyZAxisInInertialSpace(z);
    return m;
}
