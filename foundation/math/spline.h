// What the keyed spline paths need from the foundation: Bezier arc lengths, the parameter at an arc
// length, the closest point of a segment, and blending of key angles across the wrap-around.
#pragma once

#include "foundation/math/vector.h"

// Arc length of the cubic Bezier p0..p3, subdividing until each piece's control polygon is within
// tolerance of its chord. Non-finite points and a tolerance of 0 or less still give an answer.
float approxBezierLength(const CVector& p0, const CVector& p1, const CVector& p2, const CVector& p3, float tolerance);
// True with *out = the parameter (0..1) at which the arc length from p0 reaches length; false with
// *out = the whole curve's length when length is beyond it.
bool approxBezierParamForLength(const CVector& p0, const CVector& p1, const CVector& p2, const CVector& p3,
                                float length, float* out, float tolerance);

// One cubic segment in power basis for t in 0..1: a t^3 + b t^2 + c t + d, for x, then y, then z.
class C3DCubicSpline {
public:
    CVector evaluate(float t) const;
    // Searches p0..p3 (this spline's Bezier form between t0 and t1) for a point nearer than the
    // squared distance in best; returns its parameter and lowers best, or returns -1.
    float findClosestTimeOnSegment(const CVector& point, float& best, const CVector& p0, const CVector& p1,
                                   const CVector& p2, const CVector& p3, float t0, float t1) const;

    float coefficients[3][4];
};

// The Catmull-Rom basis of four consecutive keys at the current parameter: the weights of the keys
// and, after them, the weights of their derivatives.
class CSpline {
public:
    // Fills both sets of weights for the fraction (0 at the second key, 1 at the third).
    void setFraction(float v);
    // Weighted sum of the key angles after unwrapping each against its neighbour.
    float angleRadians(float a0, float a1, float a2, float a3) const;

    float weights[4];
    float derivativeWeights[4];
};
