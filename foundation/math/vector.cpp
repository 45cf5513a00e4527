/*
 * Defines the shared vector and angle constants, the normalising and checking methods of the
 * vector type, and the fast reciprocal square root that approxNormalize scales by.
 */
#include "foundation/math/vector.h"

#include <cstring>

constexpr CVector vzero(0.0f, 0.0f, 0.0f);
constexpr CVector kZeroVector(0.0f, 0.0f, 0.0f);
constexpr CVector kMaxVector(2147483648.0f, 2147483648.0f, 2147483648.0f);
constexpr CVector kUnitVectorX(1.0f, 0.0f, 0.0f);
constexpr CVector kUnitVectorY(0.0f, 1.0f, 0.0f);
constexpr CVector kUnitVectorZ(0.0f, 0.0f, 1.0f);
constexpr CEulerAngles kZeroEulerAngles(0.0f, 0.0f, 0.0f);

void CVector::normalize()
{
    const float len = length();
    if (len > 0.0f) {
        *this *= 1.0f / len;
        return;
    }
    zero();
}

void CVector::setLength(float newLength)
{
    const float len = length();
    // NaN fails this test too, so it also ends at zero(). Setting (3, 0, 4) to length 10 scales by
    // 10 / 5 = 2.
    if (len > 0.0f) {
        *this *= newLength / len;
        return;
    }
    zero();
}

void CVector::approxNormalize()
{
    *this *= fisqrt(lengthSq());
}

bool CVector::isOk() const
{
    if (std::isnan(x) || std::isnan(y) || std::isnan(z)) {
        return false;
    }
    return !(std::isinf(x) || std::isinf(y) || std::isinf(z));
}

float fisqrt(float x)
{
    u32 bits;
    memcpy(&bits, &x, sizeof bits);
    // The shift halves the exponent and the subtraction negates it, giving a first guess that the
    // Newton steps refine.
    bits = 0x5F375A86u - (bits >> 1);
    float y;
    memcpy(&y, &bits, sizeof y);
    const float half = 0.5f * x;
    // h * y first, so x = 0 stays finite (about 3e19) instead of turning into a NaN.
    y = y * (1.5f - y * (half * y));
    y = y * (1.5f - y * (half * y));
    return y;
}
