/*
 * Composes, converts and interpolates rotations held as quaternions. The class product runs in
 * order of application, while the squad formulas are written for the textbook order and go through
 * hamilton, which swaps the operands. Most formulas assume unit input: the conjugate stands in for
 * the inverse, and the Euler conversion has the unit length built into its constants. For a smooth
 * path, squad_computeIntermediatePoint is run per key first, and squad then blends two keys with
 * their two intermediate points.
 */
#include "foundation/math/quaternion.h"

#include "foundation/math/float_math.h"
#include "foundation/math/math_utils.h"

constexpr CQuat quatIdentity(1.0f, 0.0f, 0.0f, 0.0f);

namespace {

// The textbook product a (x) b, used where the formulas are written that way.
CQuat hamilton(const CQuat& a, const CQuat& b)
{
    return b * a;
}

// For a unit q = (cos a, sin a * u) this gives (0, a * u), where a is half the rotation angle: a
// 90 degree turn yields a vector of length pi/4. quatExp undoes it.
CQuat quatLog(const CQuat& q)
{
    const CVector v = q.vectorPart();
    const float len = v.length();
    if (len == 0.0f) {
        return CQuat(0.0f, 0.0f, 0.0f, 0.0f);
    }
    float theta = 0.0f;
    // Rounding can push w just past 1 in size, where the arc cosine is undefined, so both ends are
    // handled apart.
    if (q.w <= -1.0f) {
        theta = kPi;
    } else if (q.w < 1.0f) {
        theta = mathAcos(q.w);
    }
    const CVector u = v * (theta / len);
    return CQuat(0.0f, u.x, u.y, u.z);
}

CQuat quatExp(const CQuat& q)
{
    const CVector u = q.vectorPart();
    const float len = u.length();
    if (len == 0.0f) {
        return quatIdentity;
    }
    const CVector v = u * (mathSin(len) / len);
    return CQuat(mathCos(len), v.x, v.y, v.z);
}

}  // namespace

CQuat CQuat::operator*(const CQuat& other) const
{
    const CVector va = vectorPart();
    const CVector vb = other.vectorPart();
    // The cross product is vb x va, not va x vb; this order is what makes the left operand act
    // first.
    const CVector v = vb * w + va * other.w + vb.crossProduct(va);
    return CQuat(w * other.w - va.dotProduct(vb), v.x, v.y, v.z);
}

void CQuat::extractAngleAndAxis(float* angle, CVector* axis) const
{
    const CVector v = vectorPart();
    const float len = v.length();
    // The length is never negative, so the doubled arctangent spans 0..2 pi before wrapping. A
    // turn of 270 degrees about +Y comes out as -90 about the same +Y; the axis is not flipped.
    if (angle != nullptr) {
        *angle = wrapPi(2.0f * mathAtan2(len, w));
    }
    if (axis != nullptr) {
        if (len > 0.0f) {
            *axis = v * (1.0f / len);
        } else {
            axis->zero();
        }
    }
}

CQuat quatRotAxis(float angle, const CVector& axis)
{
    const float half = angle * 0.5f;
    const CVector v = axis * mathSin(half);
    return CQuat(mathCos(half), v.x, v.y, v.z);
}

CQuat quatPow(const CQuat& q, float exponent)
{
    float angle;
    CVector axis;
    // The identity gives angle 0 and a zero axis, which quatRotAxis turns back into the identity.
    // A 270 degree turn to the power 0.5 becomes -45 degrees.
    q.extractAngleAndAxis(&angle, &axis);
    return quatRotAxis(angle * exponent, axis);
}

CQuat quatRotVectorIntoVector(const CVector& from, const CVector& to)
{
    float c = from.dotProduct(to);
    if (std::isnan(c)) {
        c = 0.0f;
    } else if (c > 1.0f) {
        c = 1.0f;
    } else if (c < -1.0f) {
        c = -1.0f;
    }
    // The half-angle identity: h is the squared cosine of half the angle. The clamp above keeps h
    // within 0..1, so neither square root below sees a negative number.
    const float h = (1.0f + c) * 0.5f;
    const float w = mathSqrt(h);
    CVector n = from.crossProduct(to);
    // The cross product has length sin(angle) = 2 * sin(half) * w, so 0.5 / w scales it to
    // sin(half). At 90 degrees w is 0.7071 and so is the vector part. Below 0.02, beyond about
    // 177.7 degrees, that division would magnify rounding errors.
    if (w >= 0.02f) {
        const CVector v = n * (0.5f / w);
        return CQuat(w, v.x, v.y, v.z);
    }
    // Nearly opposite: the cross product no longer tells the axis, so pick any perpendicular one.
    if (n.length() < 1e-6f) {
        n = from.crossProduct(kUnitVectorY);
        // from lies almost along Y, so X serves as the helper axis instead.
        if (n.length() < 0.01f) {
            n = from.crossProduct(kUnitVectorX);
        }
    }
    const CVector v = dividedBy(n, n.length()) * mathSqrt(1.0f - h);
    return CQuat(w, v.x, v.y, v.z);
}

CQuat rotationToQuat(const float m[3][3])
{
    // For a rotation, 1 + trace is 4w^2. Each branch takes the root for a component of at least
    // about one half and divides the off-diagonal sums by it, so s never gets near zero. A half
    // turn about X has diagonal (1, -1, -1): the trace is -1, the X branch gets s = 2, and the
    // result is (0, 1, 0, 0).
    const float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0.0f) {
        const float s = mathSqrt(1.0f + trace);
        const float k = 0.5f / s;
        return CQuat(s * 0.5f, k * (m[2][1] - m[1][2]), k * (m[0][2] - m[2][0]), k * (m[1][0] - m[0][1]));
    }
    if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const float s = mathSqrt(1.0f + m[0][0] - m[1][1] - m[2][2]);
        const float k = 0.5f / s;
        return CQuat(k * (m[2][1] - m[1][2]), s * 0.5f, k * (m[1][0] + m[0][1]), k * (m[2][0] + m[0][2]));
    }
    if (!(m[0][0] > m[1][1]) && m[1][1] > m[2][2]) {
        const float s = mathSqrt(1.0f + m[1][1] - m[2][2] - m[0][0]);
        const float k = 0.5f / s;
        return CQuat(k * (m[0][2] - m[2][0]), k * (m[0][1] + m[1][0]), s * 0.5f, k * (m[2][1] + m[1][2]));
    }
    const float s = mathSqrt(1.0f + m[2][2] - m[0][0] - m[1][1]);
    const float k = 0.5f / s;
    return CQuat(k * (m[1][0] - m[0][1]), k * (m[0][2] + m[2][0]), k * (m[1][2] + m[2][1]), s * 0.5f);
}

CQuat euler2quat_L2P(const CEulerAngles& angles)
{
    const float sp = mathSin(angles.pitch * 0.5f);
    const float cp = mathCos(angles.pitch * 0.5f);
    const float sh = mathSin(angles.heading * 0.5f);
    const float ch = mathCos(angles.heading * 0.5f);
    const float sb = mathSin(angles.bank * 0.5f);
    const float cb = mathCos(angles.bank * 0.5f);
    // Bank, then pitch, then heading, multiplied out: the same rotation as CMatrix::genMatrix
    // builds.
    return CQuat(ch * cp * cb + sh * sp * sb, ch * sp * cb + sh * cp * sb, sh * cp * cb - ch * sp * sb,
                 ch * cp * sb - sh * sp * cb);
}

CEulerAngles quat2euler_L2P(const CQuat& q)
{
    // This is the sine of pitch, the negated m[1][2] of the matching matrix. The arctangents below
    // use matrix elements at half size, hence 0.5 in place of 1, which is harmless as only their
    // ratio counts.
    const float s = 2.0f * (q.w * q.x - q.y * q.z);
    if (s < -0.99999f || s > 0.99999f) {
        const float heading = mathAtan2(q.w * q.y - q.x * q.z, 0.5f - q.y * q.y - q.z * q.z);
        return CEulerAngles(s < 0.0f ? -kHalfPi : kHalfPi, heading, 0.0f);
    }
    const float pitch = mathAsin(s);
    const float heading = mathAtan2(q.x * q.z + q.w * q.y, 0.5f - q.x * q.x - q.y * q.y);
    const float bank = mathAtan2(q.x * q.y + q.w * q.z, 0.5f - q.x * q.x - q.z * q.z);
    return CEulerAngles(pitch, heading, bank);
}

CQuat slerp(const CQuat& a, const CQuat& b, float t)
{
    if (t <= 0.0f) {
        return a;
    }
    if (t >= 1.0f) {
        return b;
    }
    CQuat to = b;
    float c = a.dotProduct(b);
    // Negating one end keeps its rotation but makes the blend take the shorter arc.
    if (c < 0.0f) {
        to = -b;
        c = -c;
    }
    float k0 = 1.0f - t;
    float k1 = t;
    // Close to 1 the sine would be a near-zero divisor. The test also sends a dot product rounded
    // above 1 to the linear weights, away from the square root.
    if (!(c > 0.99999f)) {
        const float sn = mathSqrt(1.0f - c * c);
        const float omega = mathAtan2(sn, c);
        k0 = mathSin((1.0f - t) * omega) / sn;
        k1 = mathSin(t * omega) / sn;
    }
    return a * k0 + to * k1;
}

CQuat squad(const CQuat& q0, const CQuat& q1, const CQuat& s0, const CQuat& s1, float t)
{
    // The outer weight is 0 at both ends and peaks at 0.5 for t = 0.5, so the curve passes exactly
    // through q0 and q1 and only leans towards s0 and s1 between them.
    return slerp(slerp(q0, q1, t), slerp(s0, s1, t), 2.0f * t * (1.0f - t));
}

CQuat squad_computeIntermediatePoint(const CQuat& previous, const CQuat& current, const CQuat& next)
{
    const CQuat inverse = current.conjugate();
    const CQuat toNext = quatLog(hamilton(inverse, next));
    const CQuat toPrevious = quatLog(hamilton(inverse, previous));
    // Evenly spaced keys about one axis have opposite logarithms, so the sum vanishes and the
    // point is current itself. Unlike in slerp, a neighbour's sign matters here: q and -q have
    // different logarithms.
    const CQuat sum = (toNext + toPrevious) * -0.25f;
    return hamilton(current, quatExp(sum));
}
