// The 3x3 direction matrix. Its columns are the body axes in the parent frame (column 2 faces), so
// a body direction v maps to the parent as M * v, and it is the transpose of a CXForm's rotation rows.
#pragma once

#include "foundation/math/quaternion.h"
#include "foundation/math/vector.h"

class CMatrix {
public:
    CMatrix() = default;

    void identity();
    bool operator==(const CMatrix& other) const;
    // Row by row, the dot product of matching rows must reach 1 - tolerance.
    bool isEqualToWithinTolerance(const CMatrix& other, float tolerance) const;
    bool isMirrored() const;
    // True when a row or column is not of unit length, or two rows are not at right angles, within 0.01.
    bool isBadRotMatrix() const;

    // Ry(heading) * Rx(pitch) * Rz(bank).
    void genMatrix(const CEulerAngles& angles);
    // Assumes a rotation; in gimbal lock the bank comes back 0.
    CEulerAngles extractPBH() const;
    CQuat toQuatL2P() const;
    void fromQuatL2P(const CQuat& q);
    // Body Z along the unit direction d, with world +Y as the up reference.
    void setupToLookInDirection(const CVector& d);

    CVector getColumn(int column) const { return CVector(m[0][column], m[1][column], m[2][column]); }
    void setColumn(int column, const CVector& v)
    {
        m[0][column] = v.x;
        m[1][column] = v.y;
        m[2][column] = v.z;
    }
    CVector getRow(int row) const { return CVector(m[row][0], m[row][1], m[row][2]); }
    CVector getBodyXAxisInInertialSpace() const { return getColumn(0); }
    CVector getBodyYAxisInInertialSpace() const { return getColumn(1); }
    CVector getBodyZAxisInInertialSpace() const { return getColumn(2); }
    void setBodyXAxisInInertialSpace(const CVector& v) { setColumn(0, v); }
    void setBodyYAxisInInertialSpace(const CVector& v) { setColumn(1, v); }
    void setBodyZAxisInInertialSpace(const CVector& v) { setColumn(2, v); }
    // M * v: a body direction in the parent frame.
    CVector transform(const CVector& v) const
    {
        return CVector(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                       m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z);
    }
    // Transpose(M) * v: a parent direction in body coordinates.
    CVector transformTransposed(const CVector& v) const
    {
        return CVector(m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z, m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
                       m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z);
    }

    float m[3][3];
};

extern const CMatrix kMatrixIdentity;

// The inverse of a rotation.
CMatrix transposed(const CMatrix& m);
// out = a * b; out may be a or b.
void matrixConcatonate(CMatrix* out, const CMatrix& a, const CMatrix& b);
void SwapBytes(CMatrix& matrix);

static_assert(sizeof(CMatrix) == 36, "CMatrix is nine floats in files");
