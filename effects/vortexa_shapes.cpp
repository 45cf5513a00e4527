#include "effects/vortexa_shapes.h"

#include "foundation/math/math_utils.h"

#include <cmath>

namespace {

float rootOrZero(float x)
{
    return x > 0.0f ? static_cast<float>(sqrt(static_cast<double>(x))) : 0.0f;
}

}  // namespace

CVector vxaRandomDirectionVector()
{
    const float z = randomSigned();
    const float theta = kTwoPi * randomUnit();
    const float a = rootOrZero(1.0f - z * z);
    return CVector(a * static_cast<float>(cos(theta)), a * static_cast<float>(sin(theta)), z);
}

CVector vxaRandomPointInUnitSphere()
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    for (int attempt = 0; attempt < 11; ++attempt) {
        x = randomSigned();
        y = randomSigned();
        z = randomSigned();
        if (x * x + y * y + z * z <= 1.0f) {
            return CVector(x, y, z);
        }
    }
    // Rejection rarely fails eleven times; the last triple then places a point by angle and depth.
    const float a = rootOrZero(1.0f - x * x);
    const float theta = kPi * y + kPi;
    const float k = 1.0f - rootOrZero(0.5f * z + 0.5f);
    return CVector(k * a * static_cast<float>(cos(theta)), k * a * static_cast<float>(sin(theta)), k * x);
}
