/*
 * Draws random numbers, wraps and eases angles, converts between directions and angles, aims
 * ballistic throws, fits oriented boxes and multiplies and inverts matrices. The random functions
 * share one generator state, gRandomNumber, so the number and order of draws decide what later
 * callers get. Y is up, heading 0 looks along +z and a positive pitch looks down. In the raw float
 * matrices vectors are rows multiplied from the left, with the translation in elements 12 to 14.
 * Those matrix functions finish their result in a local array first, so the output may overlap an
 * input.
 */
#include "foundation/math/math_utils.h"

#include "foundation/core/console_os.h"
#include "foundation/math/bounding_box.h"
#include "foundation/math/float_math.h"
#include "foundation/math/matrix.h"
#include "foundation/math/quaternion.h"
#include "foundation/math/xform.h"

#include <cfloat>
#include <cstring>

namespace {

constexpr float kRandomScale = 4.656612873077393e-10f;  // 2^-31
constexpr float kOneDegree = 0.01745329f;
// The elevation search solves its arcs for this fixed gravity, while calcLaunchVelocity takes one
// from its caller; the velocity found only hits the target under this value.
constexpr float kLaunchGravity = 32.0f;

float clampTo(float value, float lo, float hi)
{
    if (value < lo) {
        return lo;
    }
    return value > hi ? hi : value;
}

// Determinant of the 2x2 block at rows r0, r1 and columns c0, c1, with four floats to a row. The
// alternating cofactor sign is left to the caller.
float cofactor3(const float* m, int r0, int r1, int c0, int c1)
{
    return m[r0 * 4 + c0] * m[r1 * 4 + c1] - m[r0 * 4 + c1] * m[r1 * 4 + c0];
}

}  // namespace

u32 randomNumber()
{
    // The mask keeps 31 bits, so the value also fits a non-negative int.
    gRandomNumber = (gRandomNumber * 1103515245u + 12345u) & 0x7FFFFFFFu;
    return gRandomNumber;
}

float randomUnit()
{
    // Both ends can occur: a float holds 24 significant bits, so a draw of 2147483647 rounds up to
    // 2^31 and gives exactly 1.
    return static_cast<float>(randomNumber()) * kRandomScale;
}

float randomSigned()
{
    return static_cast<float>(randomNumber()) * (2.0f * kRandomScale) - 1.0f;
}

float fRand(float lo, float hi)
{
    return lo + kRandomScale * ((hi - lo) * static_cast<float>(randomNumber()));
}

int iRand(int lo, int hi)
{
    // The range's width in 64 bits: a script may ask for one wider than an int holds.
    const float v =
        static_cast<float>(lo) + randomUnit() * (static_cast<float>(static_cast<s64>(hi) - lo) + 0.99999f);
    // Near the ends of an int a float draw can round past them, where no int conversion is defined.
    if (v >= 2147483648.0f) {
        return hi;
    }
    if (v < -2147483648.0f) {
        return lo;
    }
    // Truncated toward zero, not rounded down: below zero that folds each value's interval onto the
    // next value up, so a range reaching below zero almost never gives its lowest value. Scripts see
    // this sequence and levels were tuned against it, so it stays.
    int result = static_cast<int>(v);
    // Large bounds are rounded on becoming floats (16777217 turns into 16777216), so the result is
    // brought back into range here. With the bounds reversed, as in iRand(5, 2), the second clamp
    // wins and gives hi.
    if (result < lo) {
        result = lo;
    }
    return result > hi ? hi : result;
}

int randChoice(int count, const float* weights)
{
    if (count <= 1) {
        return 0;
    }
    // Reservoir choice: each positive weight takes over with its share of the running sum.
    int choice = 0;
    float sum = weights[0];
    for (int i = 1; i < count; ++i) {
        // Written negated so that NaN is skipped too. A skipped entry makes no draw, so the
        // weights also decide how far the generator advances.
        if (!(weights[i] > 0.0f)) {
            continue;
        }
        sum += weights[i];
        // With weights 1, 1, 2, entry 1 takes over with chance 1/2, then entry 2 with 2/4, leaving
        // 1/4, 1/4 and 1/2.
        if (randomUnit() < weights[i] / sum) {
            choice = i;
        }
    }
    return choice;
}

float wrapPi(float angle)
{
    // Angles already in range come back bit for bit, both -pi and pi included, and NaN passes
    // through.
    if (!(fabsf(angle) > kPi)) {
        return angle;
    }
    float y = angle + kPi;
    // Floor, unlike truncation, also handles negative angles. For 1.5 pi, y is 2.5 pi, one whole
    // turn comes off, and the result is -0.5 pi.
    y = y - kTwoPi * static_cast<float>(floor(static_cast<double>(y * kOneOverTwoPi)));
    return y - kPi;
}

CEulerAngles wrapPi(const CEulerAngles& angles)
{
    return CEulerAngles(wrapPi(angles.pitch), wrapPi(angles.heading), wrapPi(angles.bank));
}

float lag(float target, float rate, float current, float dt)
{
    // A step of 1 or more would overshoot, so it lands on the target; a rate of zero or less means
    // no smoothing, not standing still. Otherwise rate 2 and dt 0.1 cover a fifth of the gap.
    if (rate * dt >= 1.0f || rate <= 0.0f) {
        return target;
    }
    return current + (target - current) * rate * dt;
}

float wrapPiLag(float target, float rate, float current, float dt)
{
    if (rate * dt >= 1.0f || rate <= 0.0f) {
        return wrapPi(target);
    }
    // The inner wrap picks the shorter way round: from 3 to -3 the raw gap of -6 becomes about
    // 0.28, so the angle moves up across pi. The outer wrap brings the sum back into range.
    return wrapPi(current + dt * (rate * wrapPi(target - current)));
}

CEulerAngles lagGracefully(CEulerAngles current, CEulerAngles target, float a, float b, float fraction)
{
    // The largest change per angle in one call. With a = 2, b = 0.1 and fraction 0.5, a gap of 1
    // asks for 0.5 and gets 0.2. Gaps are plain differences, not wrapped as in wrapPiLag.
    const float limit = a * b;
    CEulerAngles result = current;
    result.bank += clampTo((target.bank - current.bank) * fraction, -limit, limit);
    result.heading += clampTo((target.heading - current.heading) * fraction, -limit, limit);
    result.pitch += clampTo((target.pitch - current.pitch) * fraction, -limit, limit);
    return result;
}

CEulerAngles delta2Orient(const CVector& v)
{
    // A vertical direction has no heading, so 0 is chosen. The zero vector also lands here and
    // counts as straight down.
    if (v.x == 0.0f && v.z == 0.0f) {
        return CEulerAngles(v.y > 0.0f ? -kHalfPi : kHalfPi, 0.0f, 0.0f);
    }
    const float horizontal = mathSqrt(v.x * v.x + v.z * v.z);
    return CEulerAngles(-mathAtan2(v.y, horizontal), mathAtan2(v.x, v.z), 0.0f);
}

CVector orient2Delta(const CEulerAngles& angles)
{
    // Undoes delta2Orient up to length: the result has unit length, and bank plays no part because
    // it turns about this very direction.
    const float cp = mathCos(angles.pitch);
    return CVector(mathSin(angles.heading) * cp, -mathSin(angles.pitch), mathCos(angles.heading) * cp);
}

CVector perturbVector(const CVector& v, float maxAngle)
{
    if (maxAngle <= 0.0f) {
        return v;
    }
    // Separate statements fix the order of the draws; as constructor arguments their evaluation
    // order would be up to the compiler.
    const float u1 = randomSigned();
    const float u2 = randomSigned();
    const float u3 = randomSigned();
    // The cross product makes the axis perpendicular to v, so v tilts by the full angle drawn and
    // keeps its length.
    CVector axis = CVector(u1, u2, u3).crossProduct(v);
    axis.normalize();
    const float angle = maxAngle * randomUnit();
    CXForm rotation = xformIdentity;
    rotation.setRotationFromQuat(quatRotAxis(angle, axis));
    return rotation.rotate(v);
}

CVector perturbVector(const CVector& v, float pitchRange, float headingRange)
{
    const float a1 = headingRange * randomSigned();
    const float a2 = pitchRange * randomSigned();
    const float s1 = mathSin(a1);
    const float c1 = mathCos(a1);
    const float s2 = mathSin(a2);
    const float c2 = mathCos(a2);
    // Without a horizontal part the division by h below is impossible; a1 then serves as the
    // heading, measured from +z, toward which the vector tips.
    if (v.x == 0.0f && v.z == 0.0f) {
        return CVector(s1 * v.y * s2, v.y * c2, c1 * v.y * s2);
    }
    const float h = mathSqrt(v.x * v.x + v.z * v.z);
    // k scales the horizontal part from h to h * c2 + v.y * s2. Together with the new y this is a
    // rotation by a2 in the vertical plane, so the length is kept; a1 then turns the result about
    // y.
    const float k = c2 + v.y * s2 / h;
    return CVector(k * (v.x * c1 + v.z * s1), v.y * c2 - h * s2, k * (v.z * c1 - v.x * s1));
}

CVector calcLaunchVelocity(const CVector& from, const CVector& to, float time, float gravity)
{
    const CVector d = to - from;
    CVector u = d;
    u.normalize();
    // With no flight time there is no arc to solve, and the caller gets a unit direction instead
    // of a velocity.
    if (time <= 0.0f) {
        return u;
    }
    CVector horizontal(u.x, 0.0f, u.z);
    horizontal.normalize();
    horizontal *= mathSqrt(d.x * d.x + d.z * d.z) / time;
    // Set after the scaling, which must only touch x and z. Half of gravity * time offsets the
    // fall: for a level target, time 2 and gravity 32 give 32 upward, and 32 * 2 - 16 * 4 returns
    // to height 0.
    horizontal.y = d.y / time + gravity * time * 0.5f;
    return horizontal;
}

// Searches for a flight time by bisection between lo and hi, relying on longer flights leaving
// more steeply. If 100 trials pass without a break, the last velocity tried is returned, within
// the limits or not.
CVector calcLaunchVelocityElevationLimit(const CVector& from, const CVector& to, float minElevation, float maxElevation)
{
    const bool wideLimits = maxElevation - minElevation > kOneDegree;
    float lo = 1.0f;
    float hi = 10.0f;
    float t = 1.0f;
    CVector velocity(0.0f, 0.0f, 0.0f);
    for (int iteration = 0; iteration < 100; ++iteration) {
        velocity = calcLaunchVelocity(from, to, t, kLaunchGravity);
        const float speed = mathSqrt(velocity.x * velocity.x + velocity.z * velocity.z);
        float elevation = 0.0f;
        if (velocity.y != 0.0f) {
            if (speed == 0.0f) {
                elevation = velocity.y > 0.0f ? kHalfPi : -kHalfPi;
            } else {
                elevation = mathAtan2(velocity.y, speed);
            }
        }
        if (elevation < minElevation) {
            // Too flat: fly longer.
            lo = t;
            // The bracket has nearly closed at its upper end, so it is extended. If each trial is
            // too flat, t runs 1, 5.5, 7.75, 8.875, 9.4375, 9.71875; then hi becomes 19.71875 and
            // t 14.71875.
            if (hi - t <= 0.5f && wideLimits) {
                hi = t + 10.0f;
            }
            t = t + (hi - t) * 0.5f;
        } else if (elevation > maxElevation) {
            // Too steep: fly shorter.
            hi = t;
            // Needed from the first trial on: t and lo both start at 1, so without lowering lo the
            // step below would be zero and t would stay at 1.
            if (t - lo <= 0.5f && wideLimits) {
                lo = 0.0f;
            }
            t = t - (t - lo) * 0.5f;
        } else {
            // Within the limits: keep shortening the flight while the bracket is wide.
            if (!(hi - lo > 0.5f)) {
                break;
            }
            hi = t;
            // True when the very first flight time of 1 fits; t cannot shrink below lo, so the
            // search ends. The velocity returned belongs to the time just tried, not to the new t.
            const bool last = t <= lo;
            t = t - (t - lo) * 0.5f;
            if (last) {
                break;
            }
        }
    }
    return velocity;
}

// Tries 144 orientations, pitch and heading in steps of 15 degrees with no bank, so the fit is
// approximate and costs 144 passes over the points. The box is expressed in the chosen
// orientation's frame.
void findBestOrientedBoundingBox(int count, const void* points, int stride, CBoundingBox3D* box, CMatrix* orientation)
{
    orientation->identity();
    if (count < 1) {
        box->setEmpty();
        return;
    }
    const u8* bytes = static_cast<const u8*>(points);
    CVector first;
    memcpy(&first, bytes, sizeof first);
    if (count == 1) {
        box->min = first;
        box->max = first;
        return;
    }
    float bestScore = FLT_MAX;
    bool found = false;
    for (int i = 0; i < 12; ++i) {
        for (int j = 0; j < 12; ++j) {
            const float pitch = kPi * static_cast<float>(j) / 12.0f;
            const float heading = kPi * static_cast<float>(i) / 12.0f;
            CMatrix trial;
            trial.genMatrix(CEulerAngles(pitch, heading, 0.0f));
            CBoundingBox3D trialBox;
            trialBox.setEmpty();
            for (int k = 0; k < count; ++k) {
                CVector p;
                // Each record starts with its position; stride is in bytes, and copying makes no
                // demand on alignment.
                memcpy(&p, bytes + static_cast<ptrdiff_t>(k) * stride, sizeof p);
                trialBox.add(trial.transformTransposed(p));
            }
            const CVector size = trialBox.max - trialBox.min;
            // The pitch term lets the flatter trial win among equal volumes.
            const float score = 10.0f * (size.x + 0.1f) * (size.y + 0.1f) * (size.z + 0.1f) + pitch;
            // The first trial is taken whatever its score, so both outputs get filled.
            if (!found || score < bestScore) {
                found = true;
                bestScore = score;
                *box = trialBox;
                *orientation = trial;
            }
        }
    }
}

CVector computeNormal(const CVector& a, const CVector& b, const CVector& c)
{
    // The order of the points sets the side the normal faces; swapping two of them flips it.
    CVector n = (b - a).crossProduct(c - b);
    n.normalize();
    return n;
}

bool isWithinTolerance(const CVector& a, const CVector& b, float tolerance)
{
    for (int i = 0; i < 3; ++i) {
        // Compares axis by axis, limits included, so this is a box test and not a distance. A NaN
        // fails it.
        if (!(b[i] - tolerance <= a[i] && a[i] <= b[i] + tolerance)) {
            return false;
        }
    }
    return true;
}

CVector tangentComponent(const CVector& n, const CVector& v)
{
    // Removes the part of v along n, which must have unit length: n = (0, 1, 0) turns (3, 4, 0)
    // into (3, 0, 0).
    return v - n * n.dotProduct(v);
}

void transformVectorBy4x4Matrix(float* out, const float* in, const float* m)
{
    float result[3];
    for (int c = 0; c < 3; ++c) {
        // The input counts as a point with w = 1; the matrix's fourth column is ignored and
        // nothing is divided by w.
        result[c] = in[0] * m[c] + in[1] * m[4 + c] + in[2] * m[8 + c] + m[12 + c];
    }
    memcpy(out, result, sizeof result);
}

// For matrices whose fourth column is 0, 0, 0, 1: that column isn't read, but all 16 floats are
// written. The upper 3x3 must be invertible, since the determinant is divided by unchecked.
void invertMatrix3x4(float* out, const float* in)
{
    float result[16];
    // Adjugate of the upper 3x3, divided by the determinant.
    result[0] = cofactor3(in, 1, 2, 1, 2);
    result[1] = -cofactor3(in, 0, 2, 1, 2);
    result[2] = cofactor3(in, 0, 1, 1, 2);
    result[4] = -cofactor3(in, 1, 2, 0, 2);
    result[5] = cofactor3(in, 0, 2, 0, 2);
    result[6] = -cofactor3(in, 0, 1, 0, 2);
    result[8] = cofactor3(in, 1, 2, 0, 1);
    result[9] = -cofactor3(in, 0, 2, 0, 1);
    result[10] = cofactor3(in, 0, 1, 0, 1);
    const float det = in[0] * result[0] + in[1] * result[4] + in[2] * result[8];
    const float k = 1.0f / det;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            result[r * 4 + c] *= k;
        }
    }
    for (int c = 0; c < 3; ++c) {
        // Uses the rows already divided by the determinant, so it has to follow that loop. A scale
        // of 2 with translation 6 inverts to scale 0.5 and translation -3.
        result[12 + c] = -(in[12] * result[c] + in[13] * result[4 + c] + in[14] * result[8 + c]);
    }
    result[3] = 0.0f;
    result[7] = 0.0f;
    result[11] = 0.0f;
    result[15] = 1.0f;
    memcpy(out, result, sizeof result);
}

// Inverts a full 4x4 matrix, fourth column included, as the adjugate over the determinant, which
// must not be zero.
void invertMatrix(float* out, const float* m)
{
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
              m[8] * m[2] * m[5];
    // Expands along the first row of m, reusing the cofactors in the first column of inv.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    const float k = 1.0f / det;
    for (int i = 0; i < 16; ++i) {
        out[i] = inv[i] * k;
    }
}

// With row vectors, the product applies a first and then b.
void matrixMult(float* out, const float* a, const float* b)
{
    float result[16];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            result[r * 4 + c] =
                a[r * 4] * b[c] + a[r * 4 + 1] * b[4 + c] + a[r * 4 + 2] * b[8 + c] + a[r * 4 + 3] * b[12 + c];
        }
    }
    memcpy(out, result, sizeof result);
}
