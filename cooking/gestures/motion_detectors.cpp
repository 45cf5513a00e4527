/*
 * Turns a stream of samples into beats, crossing times, a mean vector and a cone test, beside
 * separate helpers for angles and facing. Each detector keeps a fixed-size ring: construction or
 * setup sizes and zeroes it, and an update overwrites one slot and steps the index through
 * nextIndex. The two float detectors judge a new value against the window before storing it, while
 * the two vector detectors only store and do their sums when asked. Slots not yet written hold
 * zeros and still count in the means.
 */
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
    // Taking off the part along forward leaves the perpendicular rest, which holds only because
    // forward has length 1.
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
    // Two wrapped angles can still differ by nearly a full turn: 3 and -3 give 6, which the step
    // below brings to about -0.283.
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
    // Catches only an up nearly equal to forward; an opposite one, or a parallel one of another
    // length, is caught by the squared length of the cross product.
    const bool sameAsUp = fabsf(forward.x - up.x) < kParallelTolerance && fabsf(forward.y - up.y) < kParallelTolerance
                          && fabsf(forward.z - up.z) < kParallelTolerance;
    CVector side = up.crossProduct(forward);
    if (sameAsUp || side.lengthSq() <= kMinSideLengthSq) {
        if (!sideFrom(fallbackSide, z, &side) && !sideFrom(kUnitVectorX, z, &side)) {
            // Reached only when forward runs along world x, so world z is at right angles to it
            // and needs no check.
            sideFrom(kUnitVectorZ, z, &side);
        }
    } else {
        side.normalize();
    }
    // Forward keeps its own length here, so the product is normalised. With forward +z and up +y,
    // side is +x and this gives +y.
    CVector y = forward.crossProduct(side);
    y.normalize();
    CMatrix m;
    m.setBodyXAxisInInertialSpace(side);
    m.setBodyYAxisInInertialSpace(y);
    m.setBodyZAxisInInertialSpace(z);
    return m;
}

namespace {

// The window's values back to zero.
void zeroFloats(Array<float>& values)
{
    for (float& value : values) {
        value = 0.0f;
    }
}

void zeroVectors(Array<CVector>& vectors)
{
    for (CVector& vector : vectors) {
        vector = CVector(0.0f, 0.0f, 0.0f);
    }
}

float sumOf(const Array<float>& values)
{
    float sum = 0.0f;
    for (const float value : values) {
        sum += value;
    }
    return sum;
}

// Scaled to length 1; a zero vector stays zero.
CVector unitOrZero(const CVector& v)
{
    const float length = v.length();
    if (length == 0.0f) {
        return CVector(0.0f, 0.0f, 0.0f);
    }
    return v * (1.0f / length);
}

unsigned nextIndex(unsigned index, int size)
{
    ++index;
    return index >= static_cast<unsigned>(size) ? 0u : index;
}

// The threshold factor falls as the window's variance rises.
constexpr float kVarianceSlope = -0.0025714999f;
constexpr float kVarianceBase = 1.5142857f;
// Stored for a direction of no length.
const CVector kNoDirection(100.0f, 100.0f, 100.0f);

}  // namespace

cOnsetDetector::cOnsetDetector(int window, float sensitivity)
    : m_index(0), m_count(0), m_onset(false), m_strength(0.0f), m_timeSinceOnset(0.0f), m_sensitivity(sensitivity)
{
    const int n = window > 0 ? window : 1;
    m_samples.n(n);
    m_energies.n(n);
    zeroFloats(m_samples);
    zeroFloats(m_energies);
}

void cOnsetDetector::update(float value, float dt)
{
    m_timeSinceOnset += dt;
    const int n = m_samples.n();
    const float mean = sumOf(m_samples) / n;
    float variance = 0.0f;
    for (const float sample : m_samples) {
        variance += (sample - mean) * (sample - mean);
    }
    variance /= n;
    // At variance 0 a value must pass about 1.514 times the mean; at variance 200 the factor is
    // down to about 1.0.
    const float c = kVarianceSlope * variance + kVarianceBase;
    float energy = value - c * mean;
    if (energy <= 0.0f) {
        energy = 0.0f;
    }
    float excess = energy - sumOf(m_energies) / n;
    if (excess <= 0.0f) {
        excess = 0.0f;
    }
    // The count rises after this test, so a window of n values needs n earlier updates. The timer
    // starts at 0, so the sensitivity also delays the first onset.
    if (m_timeSinceOnset < m_sensitivity || m_count < static_cast<unsigned>(n)) {
        m_onset = false;
    } else if (excess > 0.0f) {
        m_onset = true;
        m_strength = excess;
        m_timeSinceOnset = 0.0f;
    } else {
        m_onset = false;
    }
    // Stored last, so a spike does not raise the mean it is measured against.
    m_samples[m_index] = value;
    m_energies[m_index] = energy;
    m_index = nextIndex(m_index, n);
    ++m_count;
}

void cOnsetDetector::reset()
{
    m_index = 0;
    m_count = 0;
    m_onset = false;
    m_timeSinceOnset = 0.0f;
    zeroFloats(m_samples);
    zeroFloats(m_energies);
}

cOscillationDetector::cOscillationDetector(float rate, float seconds)
    : m_last(0.0f), m_index(0), m_timer(0.0f), m_mean(0.0f), m_period(0.0f)
{
    const int n = static_cast<int>(rate * seconds);
    m_samples.n(n > 0 ? n : 1);
    zeroFloats(m_samples);
}

void cOscillationDetector::Update(float value, float dt)
{
    m_timer += dt;
    m_mean = sumOf(m_samples) / m_samples.n();
    // Both sides are compared with the present mean, and strictly, so a value equal to it is no
    // crossing.
    const bool crossed = (value > m_mean && m_last < m_mean) || (value < m_mean && m_last > m_mean);
    if (crossed) {
        m_period = m_timer;
        m_timer = 0.0f;
    }
    m_samples[m_index] = value;
    m_index = nextIndex(m_index, m_samples.n());
    m_last = value;
}

void cOscillationDetector::Reset()
{
    m_last = 0.0f;
    zeroFloats(m_samples);
    m_index = 0;
    m_timer = 0.0f;
    m_mean = 0.0f;
    m_period = 0.0f;
}

CGravityDetector::CGravityDetector(int window) : m_index(0)
{
    m_samples.n(window > 0 ? window : 1);
    zeroVectors(m_samples);
}

void CGravityDetector::Update(const CVector& acceleration)
{
    m_samples[m_index] = acceleration;
    m_index = nextIndex(m_index, m_samples.n());
}

CVector CGravityDetector::ComputeGravity() const
{
    CVector sum(0.0f, 0.0f, 0.0f);
    for (const CVector& sample : m_samples) {
        sum += sample;
    }
    // Divides by the whole window even while it fills: one sample of (0, -1, 0) in a window of 4
    // gives (0, -0.25, 0).
    return sum * (1.0f / m_samples.n());
}

void CGravityDetector::Reset()
{
    // The mean does not depend on slot order, so writing can go on from any position.
    zeroVectors(m_samples);
}

void COrientationDetector::SetTolerances(float angleDegrees, int count, int required)
{
    m_cosTolerance = cosf(angleDegrees * 3.1415925f / 180.0f);
    m_directions.n(0);
    m_directions.n(count > 0 ? count : 0);
    zeroVectors(m_directions);
    m_index = 0;
    m_required = required;
}

void COrientationDetector::Update(const CVector& direction)
{
    // Without a window there is no slot to write to.
    if (m_directions.n() == 0) {
        return;
    }
    m_directions[m_index] = direction.lengthSq() == 0.0f ? kNoDirection : unitOrZero(direction);
    m_index = nextIndex(m_index, m_directions.n());
}

bool COrientationDetector::IsWithinTolerance(const CVector& direction) const
{
    const CVector d = unitOrZero(direction);
    int inside = 0;
    for (const CVector& stored : m_directions) {
        // For unit vectors the dot product is the cosine of the angle between them, so a 60 degree
        // cone needs at least 0.5. An unwritten zero slot gives 0 and stays outside any cone under
        // 90 degrees.
        if (stored.dotProduct(d) >= m_cosTolerance) {
            ++inside;
        }
    }
    return inside >= m_required;
}
