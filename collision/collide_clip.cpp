#include "collision/collide_clip.h"

#include <cmath>

float collide_Normalize(float& x, float& y, float& z)
{
    const float ax = fabsf(x);
    const float ay = fabsf(y);
    const float az = fabsf(z);
    float* big;
    float* other1;
    float* other2;
    if (ay > ax && ay >= az) {
        big = &y;
        other1 = &x;
        other2 = &z;
    } else if (ay <= ax && ax >= az) {
        big = &x;
        other1 = &y;
        other2 = &z;
    } else {
        big = &z;
        other1 = &x;
        other2 = &y;
    }
    const float L = fabsf(*big);
    if (big == &x && L <= 0.0f) {
        x = 0.0f;
        y = 0.0f;
        z = 0.0f;
        return 0.0f;
    }
    const float o1 = *other1 / L;
    const float o2 = *other2 / L;
    const float s = sqrtf(1.0f + o1 * o1 + o2 * o2);
    *other1 = o1 / s;
    *other2 = o2 / s;
    *big = (*big < 0.0f ? -1.0f : 1.0f) / s;
    return s * L;
}
