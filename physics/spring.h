// A damped one-dimensional spring tuned from a mass, an acceleration and a rest deflection: box
// actors float on it. It pushes only: its force is never a pull.
#pragma once

class CSpring {
public:
    CSpring();

    // Tunes the spring so that the mass sags length / 2 under the acceleration, with the given
    // fraction of critical damping. A length of 0 gives a spring with no stiffness or damping.
    void calibrate(float mass, float acceleration, float dampingRatio, float length);
    // The force at the extension and velocity; with a positive maxExtension the extension is held to
    // it and a negative extension gives no force at all. A damping term that would make the force a
    // pull is dropped.
    float calculateForce(float extension, float velocity);

    float stiffness;
    // Stored negative.
    float damping;
    float length;
    float dampingRatio;
    // Set by the spring's user; 0 or less leaves extensions unclamped.
    float maxExtension;
    // The arguments of the last calculateForce, the extension unclamped.
    float lastExtension;
    float lastVelocity;
};
