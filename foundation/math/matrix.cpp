/*
 * Builds, tests, converts and multiplies 3x3 direction matrices. Euler angles and quaternions
 * enter through genMatrix and fromQuatL2P and leave through extractPBH and toQuatL2P. Each pair
 * depends on the same element layout and signs, so a change to one side must be matched in the
 * other. The tests only report on a matrix; nothing here re-orthogonalises one.
 */
#include "foundation/math/matrix.h"

#include "foundation/math/byte_order.h"
#include "foundation/math/float_math.h"

constexpr CMatrix makeIdentityMatrix()
{
    CMatrix matrix{};
    matrix.m[0][0] = 1.0f;
    matrix.m[1][1] = 1.0f;
    matrix.m[2][2] = 1.0f;
    return matrix;
}

// Constant-initialised through the constexpr function, so start-up code in other files can already
// read it.
const CMatrix kMatrixIdentity = makeIdentityMatrix();

namespace {

bool isUnitWithin(const CVector& v, float tolerance)
{
    return fabsf(v.lengthSq() - 1.0f) <= tolerance;
}

}  // namespace

void CMatrix::identity()
{
    *this = kMatrixIdentity;
}

bool CMatrix::operator==(const CMatrix& other) const
{
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            if (m[r][c] != other.m[r][c]) {
                return false;
            }
        }
    }
    return true;
}

bool CMatrix::isEqualToWithinTolerance(const CMatrix& other, float tolerance) const
{
    for (int r = 0; r < 3; ++r) {
        // For unit rows the dot product is the cosine of the angle between them, so a tolerance of
        // 0.01 accepts rows up to about 8 degrees apart.
        if (getRow(r).dotProduct(other.getRow(r)) < 1.0f - tolerance) {
            return false;
        }
    }
    return true;
}

bool CMatrix::isMirrored() const
{
    // The determinant turns negative when one or all three axes of a rotation are flipped.
    const float det = m[0][0] * (m[1][1] * m[2][2] - m[2][1] * m[1][2]) +
                      m[1][0] * (m[2][1] * m[0][2] - m[0][1] * m[2][2]) +
                      m[2][0] * (m[0][1] * m[1][2] - m[1][1] * m[0][2]);
    return det < 0.0f;
}

bool CMatrix::isBadRotMatrix() const
{
    const float kTolerance = 0.01f;
    for (int r = 0; r < 3; ++r) {
        // The squared length is tested, so 0.01 allows lengths of about 0.995 to 1.005. A NaN
        // fails the <= inside and counts as bad. A mirrored matrix passes all these tests;
        // isMirrored tells it apart.
        if (!isUnitWithin(getRow(r), kTolerance)) {
            return true;
        }
    }
    for (int c = 0; c < 3; ++c) {
        if (!isUnitWithin(getColumn(c), kTolerance)) {
            return true;
        }
    }
    const CVector row0 = getRow(0);
    const CVector row1 = getRow(1);
    const CVector row2 = getRow(2);
    return fabsf(row0.dotProduct(row1)) > kTolerance || fabsf(row0.dotProduct(row2)) > kTolerance ||
           fabsf(row1.dotProduct(row2)) > kTolerance;
}

void CMatrix::genMatrix(const CEulerAngles& e)
{
    const float sp = mathSin(e.pitch);
    const float cp = mathCos(e.pitch);
    const float sh = mathSin(e.heading);
    const float ch = mathCos(e.heading);
    const float sb = mathSin(e.bank);
    const float cb = mathCos(e.bank);
    m[0][0] = ch * cb + sh * sp * sb;
    m[0][1] = -ch * sb + sh * sp * cb;
    m[0][2] = sh * cp;
    m[1][0] = sb * cp;
    m[1][1] = cb * cp;
    m[1][2] = -sp;
    m[2][0] = -sh * cb + ch * sp * sb;
    m[2][1] = sh * sb + ch * sp * cb;
    m[2][2] = ch * cp;
}

CEulerAngles CMatrix::extractPBH() const
{
    const float s = -m[1][2];
    float pitch;
    float c;
    if (s < -0.99999f) {
        pitch = -kHalfPi;
        c = 0.0f;
    } else if (s > 0.99999f) {
        pitch = kHalfPi;
        c = 0.0f;
    } else {
        c = mathSqrt(1.0f - s * s);
        pitch = mathAsin(s);
    }
    // Only the two pole branches get here. Heading and bank then turn about the same axis, so
    // their combination is reported as heading: pitch 90, heading 30, bank 10 degrees comes back
    // as heading 20, bank 0.
    if (c <= 1e-7f) {
        return CEulerAngles(pitch, mathAtan2(-m[2][0], m[0][0]), 0.0f);
    }
    return CEulerAngles(pitch, mathAtan2(m[0][2], m[2][2]), mathAtan2(m[1][0], m[1][1]));
}

CQuat CMatrix::toQuatL2P() const
{
    return rotationToQuat(m);
}

void CMatrix::fromQuatL2P(const CQuat& q)
{
    // Dividing by the squared length gives a pure rotation even from a quaternion that is not of
    // unit length, such as a slerp result.
    const float k = 2.0f / (q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    m[0][0] = 1.0f - k * (q.y * q.y + q.z * q.z);
    m[0][1] = k * (q.x * q.y - q.w * q.z);
    m[0][2] = k * (q.x * q.z + q.w * q.y);
    m[1][0] = k * (q.x * q.y + q.w * q.z);
    m[1][1] = 1.0f - k * (q.x * q.x + q.z * q.z);
    m[1][2] = k * (q.y * q.z - q.w * q.x);
    m[2][0] = k * (q.x * q.z - q.w * q.y);
    m[2][1] = k * (q.y * q.z + q.w * q.x);
    m[2][2] = 1.0f - k * (q.x * q.x + q.y * q.y);
}

void CMatrix::setupToLookInDirection(const CVector& d)
{
    setColumn(2, d);
    const float q = d.x * d.x + d.z * d.z;
    // Within 0.01 of vertical there is no usable horizontal part to scale, so X is fixed and Y
    // completes the right-handed frame.
    if (q < 0.0001f) {
        setColumn(0, CVector(1.0f, 0.0f, 0.0f));
        setColumn(1, CVector(0.0f, 0.0f, -d.y));
        return;
    }
    const float r = fisqrt(q);
    // X is horizontal and Y is Z cross X: d = (0, 0.6, 0.8) gives X = (1, 0, 0) and Y = (0, 0.8,
    // -0.6).
    setColumn(0, CVector(d.z * r, 0.0f, -d.x * r));
    setColumn(1, CVector(-d.x * d.y * r, q * r, -d.y * d.z * r));
}

void matrixConcatonate(CMatrix* out, const CMatrix& a, const CMatrix& b)
{
    // Collected in a local because out may alias an input that is still being read.
    CMatrix result;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            result.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c];
        }
    }
    *out = result;
}

void SwapBytes(CMatrix& matrix)
{
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            SwapBytes(matrix.m[r][c]);
        }
    }
}

CMatrix transposed(const CMatrix& m)
{
    CMatrix t;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            t.m[r][c] = m.m[c][r];
        }
    }
    return t;
}
