// Rotations for interpolation: path orientations, animation keys and transform blends go through
// quaternions and back. q = (w, x, y, z); q and -q are the same rotation.
#pragma once

#include "foundation/math/vector.h"

class CQuat {
public:
    CQuat() = default;
    constexpr CQuat(float aw, float ax, float ay, float az) : w(aw), x(ax), y(ay), z(az) {}

    void identity()
    {
        w = 1.0f;
        x = 0.0f;
        y = 0.0f;
        z = 0.0f;
    }

    // a * b is rotation a followed by rotation b: the Hamilton product b (x) a.
    CQuat operator*(const CQuat& other) const;
    CQuat& operator*=(const CQuat& other)
    {
        *this = *this * other;
        return *this;
    }

    CQuat operator+(const CQuat& other) const { return CQuat(w + other.w, x + other.x, y + other.y, z + other.z); }
    CQuat operator-() const { return CQuat(-w, -x, -y, -z); }
    CQuat operator*(float factor) const { return CQuat(w * factor, x * factor, y * factor, z * factor); }
    bool operator==(const CQuat& other) const { return w == other.w && x == other.x && y == other.y && z == other.z; }

    float dotProduct(const CQuat& other) const { return w * other.w + x * other.x + y * other.y + z * other.z; }
    CVector vectorPart() const { return CVector(x, y, z); }
    CQuat conjugate() const { return CQuat(w, -x, -y, -z); }

    // Either pointer may be null. The angle is wrapped into -pi..pi.
    void extractAngleAndAxis(float* angle, CVector* axis) const;

    float w;
    float x;
    float y;
    float z;
};

extern const CQuat quatIdentity;

// The axis is used as given: callers pass a unit axis.
CQuat quatRotAxis(float angle, const CVector& axis);
// Same axis, angle scaled; the angle is wrapped first so the power turns the short way.
CQuat quatPow(const CQuat& q, float exponent);
// Shortest rotation taking the unit vector from onto the unit vector to.
CQuat quatRotVectorIntoVector(const CVector& from, const CVector& to);
CQuat euler2quat_L2P(const CEulerAngles& angles);
// The rotation held by a 3x3 matrix laid out as CMatrix keeps it (m[row][column]); a matrix stored
// the other way round, as CXForm keeps its rotation, passes its transpose.
CQuat rotationToQuat(const float m[3][3]);
CEulerAngles quat2euler_L2P(const CQuat& q);
// Not renormalised; blends linearly when the two are almost equal.
CQuat slerp(const CQuat& a, const CQuat& b, float t);
CQuat squad(const CQuat& q0, const CQuat& q1, const CQuat& s0, const CQuat& s1, float t);
CQuat squad_computeIntermediatePoint(const CQuat& previous, const CQuat& current, const CQuat& next);
