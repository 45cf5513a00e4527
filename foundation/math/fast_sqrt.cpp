/*
 * Halves the exponent by shifting the float's bits, then restores half the bias: 4.0 (0x40800000)
 * becomes 0x40000000, 2.0.
 */
#include "foundation/math/fast_sqrt.h"

#include <cstring>

u32 OneAsInteger = 0x3F800000u;
u32 kSqrShift = OneAsInteger >> 1;
u32 kInvShift = OneAsInteger + kSqrShift;

void initFloat() {}
void killFloat() {}

float fastSqrt(float x)
{
    u32 bits;
    memcpy(&bits, &x, sizeof bits);
    bits = kSqrShift + (bits >> 1);
    float result;
    memcpy(&result, &bits, sizeof result);
    return result;
}
