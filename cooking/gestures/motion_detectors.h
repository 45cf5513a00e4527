// The motion signal detectors the gesture states and the pointer interaction feed one value per remote
// sample (beats in a signal, the time between crossings of its running mean, the running mean of
// acceleration, how many recent directions lie in a cone), and the angle arithmetic they share with
// the camera code. None allocates after construction or setup.
#pragma once

#include "foundation/containers/array.h"
#include "foundation/math/matrix.h"
#include "foundation/math/vector.h"

// An energy beat detector: a value is an onset when it stands out of the window's mean by more than the
// window's own recent excess, with a threshold that tightens as the window grows noisier. No onset is
// reported until the window has filled once, nor sooner than the sensitivity after the last one.
class cOnsetDetector {
public:
    cOnsetDetector(int window, float sensitivity);

    void update(float value, float dt);
    bool isOnset() const { return m_onset; }
    // The excess energy of the last onset.
    float getStrength() const { return m_strength; }
    // The shortest time between two onsets, in seconds.
    void setSensitivity(float seconds) { m_sensitivity = seconds; }
    // Empties the window; the sensitivity stays.
    void reset();

private:
    Array<float> m_samples;
    Array<float> m_energies;
    unsigned m_index;
    unsigned m_count;
    bool m_onset;
    float m_strength;
    float m_timeSinceOnset;
    float m_sensitivity;
};

// Times the crossings of a signal through the mean of its recent window: the period is the time
// between the last two crossings, half a period of a steady swing.
class cOscillationDetector {
public:
    // The window holds rate x seconds values.
    cOscillationDetector(float rate, float seconds);

    void Update(float value, float dt);
    void Reset();
    float GetPeriod() const { return m_period; }
    float GetMean() const { return m_mean; }

private:
    float m_last;
    Array<float> m_samples;
    unsigned m_index;
    float m_timer;
    float m_mean;
    float m_period;
};

// The running mean of the last few acceleration vectors: where gravity points while the remote moves.
class CGravityDetector {
public:
    explicit CGravityDetector(int window);

    void Update(const CVector& acceleration);
    CVector ComputeGravity() const;
    // Zeroes the window; the write position stays where it was.
    void Reset();

private:
    Array<CVector> m_samples;
    unsigned m_index;
};

// Counts how many of the last few directions lie within a cone around a given one.
class COrientationDetector {
public:
    COrientationDetector() : m_cosTolerance(1.0f), m_index(0), m_required(0) {}

    // The cone's half angle in degrees, how many directions are kept and how many must lie in the
    // cone. A window of 0 (or less) keeps nothing, so only a requirement of 0 or less passes.
    void SetTolerances(float angleDegrees, int count, int required);
    // A direction of no length is kept as (100, 100, 100).
    void Update(const CVector& direction);
    bool IsWithinTolerance(const CVector& direction) const;

private:
    float m_cosTolerance;
    Array<CVector> m_directions;
    unsigned m_index;
    int m_required;
};

float AngleSum(float a, float b);
// a - b taken the short way round, in -pi..pi.
float AngleDiff(float a, float b);
// The orientation whose body z axis is forward and whose body y axis lies in the plane of forward and
// up. When up and forward are (anti)parallel the fallback side stands in for their cross product;
// when that is parallel to forward too, world x (else world z) does, so the result is always a
// rotation for a forward of non-zero length.
CMatrix GetFacingMatrix(const CVector& forward, const CVector& up, const CVector& fallbackSide);
