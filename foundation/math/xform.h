// The engine's affine transform. Points are row vectors: p maps to
// p.x * row 0 + p.y * row 1 + p.z * row 2 + row 3. Rows 0-2 are the local axes in the parent frame
// (their lengths are the scales), row 3 the translation. The fourth float of each row means nothing:
// it is copied along but never read for a result. _L2P names map local to parent.
#pragma once

#include "foundation/math/quaternion.h"
#include "foundation/math/vector.h"

class CXForm {
public:
    CXForm() = default;

    CVector getRow(int row) const { return CVector(m[row][0], m[row][1], m[row][2]); }
    void setRow(int row, const CVector& v)
    {
        m[row][0] = v.x;
        m[row][1] = v.y;
        m[row][2] = v.z;
    }
    CVector getTranslation() const { return getRow(3); }
    void setTranslation(const CVector& t) { setRow(3, t); }

    void identity();
    void noTrans() { setTranslation(kZeroVector); }
    void noRotScale();
    // Re-orthonormalises the rotation keeping the Z direction; row 0 is rebuilt from rows 1 and 2.
    void noScale();
    void setupScale(float scale);
    void setupRotX(float angle);
    void setupRotY(float angle);
    void setupLocalToParent(const CVector& position, const CEulerAngles& angles);
    // Body Z along direction (not normalised here), with world +Y as the up reference.
    void setupLocalToParent(const CVector& position, const CVector& direction);
    void setupParentToLocal(const CVector& position, const CEulerAngles& angles);
    void setupParentToLocal(const CVector& position, const CVector& direction);
    // Rows 0-2 from the quaternion; the translation and the fourth floats are kept.
    void setRotationFromQuat(const CQuat& q);
    // Exact for rotations with a uniform scale; in gimbal lock the bank comes back 0.
    CEulerAngles extractPBH_L2P() const;
    CVector rotate(const CVector& v) const
    {
        return CVector(v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
                       v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]);
    }
    CVector getZAxis_L2P() const { return getRow(2); }
    // Compares the rotation and translation only; the fourth floats are skipped.
    bool operator==(const CXForm& other) const;

    float m[4][4];
};

extern const CXForm xformIdentity;
extern const CXForm kXFormIdentity;

inline CVector operator*(const CVector& p, const CXForm& x)
{
    return x.rotate(p) + x.getTranslation();
}

// Composition: the result maps p to (p * a) * b, so a is applied first.
CXForm operator*(const CXForm& a, const CXForm& b);
// Full 3x3 inverse (scale and shear invert too); a determinant of exactly 0 is a fatal stop.
CXForm inverse(const CXForm& x);
CXForm xformRotZ(float angle);
// For rotation rows without scale; the result is not normalised.
CQuat xform2quat(const CXForm& x);
CXForm quat2xform(const CQuat& q);
// Blends rotation (slerp), per-row scale and translation. Rows must not have length 0.
CXForm xformTween(const CXForm& a, const CXForm& b, float t);
// Converts the twelve meaningful floats from file order; the fourth float of each row stays as read.
void SwapBytes(CXForm& x);

static_assert(sizeof(CXForm) == 64, "CXForm is sixteen floats in files");
