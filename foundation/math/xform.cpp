/*
 * Builds, combines, inverts and blends transforms that act on row vectors: rows 0 to 2 hold the
 * images of the X, Y and Z axes and row 3 the translation. The setup functions write the rows
 * directly, and the parent-to-local forms derive from the local-to-parent ones by transposing.
 * Conversions to and from Euler angles and quaternions deal with rotation alone, so callers handle
 * translation, and xformTween also takes scale out before it converts.
 */
#include "foundation/math/xform.h"

#include "foundation/core/fatal.h"
#include "foundation/math/byte_order.h"
#include "foundation/math/float_math.h"

// Being constexpr, it lets both identity constants be initialised at compile time, before the
// constructors of other globals could use them.
constexpr CXForm makeIdentityXForm()
{
    CXForm x{};
    x.m[0][0] = 1.0f;
    x.m[1][1] = 1.0f;
    x.m[2][2] = 1.0f;
    x.m[3][3] = 1.0f;
    return x;
}

const CXForm xformIdentity = makeIdentityXForm();
const CXForm kXFormIdentity = makeIdentityXForm();

namespace {

struct SSinCos {
    float sp, cp, sh, ch, sb, cb;
};

SSinCos sinCosOf(const CEulerAngles& e)
{
    return SSinCos{mathSin(e.pitch),   mathCos(e.pitch), mathSin(e.heading),
                   mathCos(e.heading), mathSin(e.bank),  mathCos(e.bank)};
}

// Translation that undoes position once the rotation rows are in place: -(position * R).
void setInverseTranslation(CXForm& x, const CVector& position)
{
    for (int j = 0; j < 3; ++j) {
        x.m[3][j] = -(position.x * x.m[0][j] + position.y * x.m[1][j] + position.z * x.m[2][j]);
    }
}

// New transforms get a tidy fourth column, though nothing reads it.
void clearFourthColumn(CXForm& x)
{
    x.m[0][3] = 0.0f;
    x.m[1][3] = 0.0f;
    x.m[2][3] = 0.0f;
    x.m[3][3] = 1.0f;
}

// Swaps each entry above the diagonal with its mirror below. This inverts the rotation only when
// the rows are unit length and perpendicular.
void transposeRotation(CXForm& x)
{
    for (int r = 0; r < 3; ++r) {
        for (int c = r + 1; c < 3; ++c) {
            const float keep = x.m[r][c];
            x.m[r][c] = x.m[c][r];
            x.m[c][r] = keep;
        }
    }
}

}  // namespace

void CXForm::identity()
{
    setRow(0, kUnitVectorX);
    setRow(1, kUnitVectorY);
    setRow(2, kUnitVectorZ);
    setRow(3, kZeroVector);
}

// Keeps the translation, unlike identity.
void CXForm::noRotScale()
{
    setRow(0, kUnitVectorX);
    setRow(1, kUnitVectorY);
    setRow(2, kUnitVectorZ);
}

// Rebuilds unit, perpendicular axes. Z keeps its direction, Y only tells which way is up, and the
// old X is not read, so a mirrored transform comes out unmirrored. If Z is zero or parallel to Y,
// the cross product vanishes and X and Y become zero rows.
void CXForm::noScale()
{
    CVector zAxis = getRow(2);
    zAxis.normalize();
    CVector xAxis = getRow(1).crossProduct(zAxis);
    xAxis.normalize();
    setRow(0, xAxis);
    setRow(1, zAxis.crossProduct(xAxis));
    setRow(2, zAxis);
}

void CXForm::setupScale(float scale)
{
    setRow(0, CVector(scale, 0.0f, 0.0f));
    setRow(1, CVector(0.0f, scale, 0.0f));
    setRow(2, CVector(0.0f, 0.0f, scale));
    setRow(3, kZeroVector);
}

// A positive angle turns +Y towards +Z: a quarter turn makes row 1 (0, 0, 1).
void CXForm::setupRotX(float angle)
{
    const float s = mathSin(angle);
    const float c = mathCos(angle);
    setRow(0, CVector(1.0f, 0.0f, 0.0f));
    setRow(1, CVector(0.0f, c, s));
    setRow(2, CVector(0.0f, -s, c));
    setRow(3, kZeroVector);
}

// A positive angle turns +Z towards +X, the same sense as heading.
void CXForm::setupRotY(float angle)
{
    const float s = mathSin(angle);
    const float c = mathCos(angle);
    setRow(0, CVector(c, 0.0f, -s));
    setRow(1, CVector(0.0f, 1.0f, 0.0f));
    setRow(2, CVector(s, 0.0f, c));
    setRow(3, kZeroVector);
}

// The rows are the product of bank, then pitch, then heading, multiplied out. With no bank, a
// heading of a quarter turn faces +X, and a positive pitch lowers the Z axis.
void CXForm::setupLocalToParent(const CVector& position, const CEulerAngles& angles)
{
    const SSinCos a = sinCosOf(angles);
    setRow(0, CVector(a.ch * a.cb + a.sh * a.sp * a.sb, a.sb * a.cp, -a.sh * a.cb + a.ch * a.sp * a.sb));
    setRow(1, CVector(-a.ch * a.sb + a.sh * a.sp * a.cb, a.cb * a.cp, a.sh * a.sb + a.ch * a.sp * a.cb));
    setRow(2, CVector(a.sh * a.cp, -a.sp, a.ch * a.cp));
    setRow(3, position);
}

// Expects d to be unit length, since it becomes the Z row unchanged. The X row has no vertical
// part, so the result has no bank: d = (0.6, 0, 0.8) gives X = (0.8, 0, -0.6) and Y = (0, 1, 0).
void CXForm::setupLocalToParent(const CVector& position, const CVector& d)
{
    setRow(2, d);
    const float h = mathSqrt(d.x * d.x + d.z * d.z);
    // h is the divisor below, so directions this close to vertical need their own axes.
    if (h < 0.0001f) {
        // Straight up or down: any horizontal X axis will do.
        setRow(0, CVector(1.0f, 0.0f, 0.0f));
        setRow(1, CVector(0.0f, 0.0f, -d.y));
    } else {
        setRow(0, CVector(d.z / h, 0.0f, -d.x / h));
        setRow(1, CVector(-d.x * d.y / h, (d.x * d.x + d.z * d.z) / h, -d.y * d.z / h));
    }
    setRow(3, position);
}

void CXForm::setupParentToLocal(const CVector& position, const CEulerAngles& angles)
{
    setupLocalToParent(kZeroVector, angles);
    // A pure rotation is inverted by its transpose. It must come before the translation, which is
    // computed from the transposed rows so that position maps to the origin.
    transposeRotation(*this);
    setInverseTranslation(*this, position);
}

// As with the angles, but direction must be unit length or the transpose is not the inverse.
void CXForm::setupParentToLocal(const CVector& position, const CVector& direction)
{
    setupLocalToParent(kZeroVector, direction);
    transposeRotation(*this);
    setInverseTranslation(*this, position);
}

void CXForm::setRotationFromQuat(const CQuat& q)
{
    // Dividing by the squared length means q need not be unit, but it must not be zero. For w = 1,
    // y = 1 and the rest 0, k is 1 and the rows become (0, 0, -1), (0, 1, 0), (1, 0, 0), a quarter
    // turn about Y. Row 3 is left as it was.
    const float k = 2.0f / (q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    const float xx = k * q.x * q.x;
    const float yy = k * q.y * q.y;
    const float zz = k * q.z * q.z;
    const float xy = k * q.x * q.y;
    const float xz = k * q.x * q.z;
    const float yz = k * q.y * q.z;
    const float wx = k * q.w * q.x;
    const float wy = k * q.w * q.y;
    const float wz = k * q.w * q.z;
    setRow(0, CVector(1.0f - yy - zz, xy + wz, xz - wy));
    setRow(1, CVector(xy - wz, 1.0f - xx - zz, yz + wx));
    setRow(2, CVector(xz + wy, yz - wx, 1.0f - xx - yy));
}

CEulerAngles CXForm::extractPBH_L2P() const
{
    // Dividing by the column lengths removes a uniform scale.
    float columnLength[3];
    for (int c = 0; c < 3; ++c) {
        const float len = CVector(m[0][c], m[1][c], m[2][c]).length();
        // A column of zeros is divided by 1 instead, so it stays zero.
        columnLength[c] = len > 0.0f ? len : 1.0f;
    }
    const float s = -m[2][1] / columnLength[1];
    float pitch;
    float c;
    // Rounding can push s slightly past 1 in size, where the square root and arcsine have no
    // result, so values near the ends snap to a quarter turn.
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
    // At vertical pitch, heading and bank turn about the same axis and can't be told apart, so
    // heading takes the whole turn and bank is 0. Otherwise c is at least about 0.0045, so only
    // the two snapped cases land here.
    if (c < 1e-7f) {
        return CEulerAngles(pitch, mathAtan2(-m[0][2] / columnLength[2], m[0][0] / columnLength[0]), 0.0f);
    }
    // Both arguments carry the same positive cosine of pitch, which doesn't change the angle; the
    // bank below relies on this too.
    const float heading = mathAtan2(m[2][0] / columnLength[0], m[2][2] / columnLength[2]);
    const float bank = mathAtan2(m[0][1] / columnLength[1], m[1][1] / columnLength[1]);
    return CEulerAngles(pitch, heading, bank);
}

// Exact comparison without tolerance. The fourth column is left out, so transforms differing only
// there are equal.
bool CXForm::operator==(const CXForm& other) const
{
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) {
            if (m[r][c] != other.m[r][c]) {
                return false;
            }
        }
    }
    return m[3][0] == other.m[3][0] && m[3][1] == other.m[3][1] && m[3][2] == other.m[3][2];
}

// The product applies a first and then b: a's axes are rotated by b, and a's translation goes
// through b as a point.
CXForm operator*(const CXForm& a, const CXForm& b)
{
    CXForm result;
    for (int r = 0; r < 3; ++r) {
        result.setRow(r, b.rotate(a.getRow(r)));
    }
    result.setRow(3, a.getTranslation() * b);
    clearFourthColumn(result);
    return result;
}

// Divides the cofactors by the determinant rather than transposing, so scaled and skewed
// transforms invert too.
CXForm inverse(const CXForm& x)
{
    const float(*m)[4] = x.m;
    const float det = m[0][0] * (m[1][1] * m[2][2] - m[2][1] * m[1][2]) -
                      m[1][0] * (m[0][1] * m[2][2] - m[2][1] * m[0][2]) +
                      m[2][0] * (m[0][1] * m[1][2] - m[1][1] * m[0][2]);
    if (det == 0.0f) {
        GTFO_FROM("xform", "inverse() - Singular matrix");
    }
    CXForm result;
    result.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    result.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    result.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    result.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    result.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    result.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    result.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    result.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    result.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    // Needs the finished rotation rows. For scale 2 with translation (4, 0, 0), the inverse has
    // scale 0.5 and translation (-2, 0, 0).
    result.setTranslation(-result.rotate(x.getTranslation()));
    clearFourthColumn(result);
    return result;
}

// A positive angle turns +X towards +Y.
CXForm xformRotZ(float angle)
{
    const float s = mathSin(angle);
    const float c = mathCos(angle);
    CXForm x = xformIdentity;
    x.setRow(0, CVector(c, s, 0.0f));
    x.setRow(1, CVector(-s, c, 0.0f));
    return x;
}

CQuat xform2quat(const CXForm& x)
{
    // The transform stores its rotation transposed against the shared conversion.
    float rotation[3][3];
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            rotation[row][column] = x.m[column][row];
        }
    }
    return rotationToQuat(rotation);
}

CXForm quat2xform(const CQuat& q)
{
    // The quaternion sets only the rotation rows, so the identity supplies the zero translation.
    CXForm x = xformIdentity;
    x.setRotationFromQuat(q);
    return x;
}

// Blends rotation, the length of each axis and translation separately, so the axes don't shrink
// midway as they would if entries were mixed. The ends return a or b unchanged. In between, each
// axis row must be non-zero, as its length is a divisor.
CXForm xformTween(const CXForm& a, const CXForm& b, float t)
{
    if (t <= 0.0f) {
        return a;
    }
    if (t >= 1.0f) {
        return b;
    }
    CXForm unitA = a;
    CXForm unitB = b;
    float lengthA[3];
    float lengthB[3];
    for (int r = 0; r < 3; ++r) {
        lengthA[r] = a.getRow(r).length();
        lengthB[r] = b.getRow(r).length();
        unitA.setRow(r, dividedBy(a.getRow(r), lengthA[r]));
        unitB.setRow(r, dividedBy(b.getRow(r), lengthB[r]));
    }
    CXForm result = xformIdentity;
    result.setRotationFromQuat(slerp(xform2quat(unitA), xform2quat(unitB), t));
    for (int r = 0; r < 3; ++r) {
        // Puts the scale back row by row: lengths 1 and 3 at t = 0.25 give 1 + 0.25 * 2 = 1.5.
        result.setRow(r, result.getRow(r) * (lengthA[r] + t * (lengthB[r] - lengthA[r])));
    }
    result.setTranslation(a.getTranslation() * (1.0f - t) + b.getTranslation() * t);
    return result;
}

void SwapBytes(CXForm& x)
{
    for (int r = 0; r < 4; ++r) {
        // Stops at column 2, so the fourth column keeps its byte order.
        for (int c = 0; c < 3; ++c) {
            SwapBytes(x.m[r][c]);
        }
    }
}
