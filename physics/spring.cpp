/*
 * Computes a damped spring's push: calibrate derives stiffness and damping from the load to carry,
 * and calculateForce applies them and records its arguments.
 */
#include "physics/spring.h"

#include <cmath>

namespace {

const float kFourPiSquared = 39.47842f;
const float kTwoPi = 6.2831855f;

}  // namespace

CSpring::CSpring()
    : stiffness(0.0f), damping(0.0f), length(0.0f), dampingRatio(0.0f), maxExtension(0.0f), lastExtension(0.0f),
      lastVelocity(0.0f)
{
}

void CSpring::calibrate(float mass, float acceleration, float ratio, float restLength)
{
    length = restLength;
    dampingRatio = ratio;
    const float deflection = restLength * 0.5f;
    float frequency = 0.0f;
    if (deflection != 0.0f) {
        const float q = acceleration / (kFourPiSquared * deflection);
        if (q > 0.0f) {
            frequency = sqrtf(q);
        }
    }
    const float omega = kTwoPi * frequency;
    // With mass 2, acceleration 10 and length 1 the deflection is 0.5, omega squared is 20 and the
    // stiffness 40; at 0.5 that gives 20, the mass times the acceleration.
    stiffness = mass * omega * omega;
    damping = -(omega * 2.0f * ratio * mass);
}

float CSpring::calculateForce(float extension, float velocity)
{
    lastExtension = extension;
    lastVelocity = velocity;
    float x = extension;
    if (maxExtension > 0.0f) {
        // Out of reach of the spring (a box above the water) there is nothing to push or damp.
        if (x < 0.0f) {
            return 0.0f;
        }
        if (x > maxExtension) {
            x = maxExtension;
        }
    }
    float force = stiffness * x + damping * velocity;
    // A spring term of 4 and a damping term of -6 give 4, not -2.
    if (force < 0.0f) {
        force = stiffness * x;
    }
    return force;
}
