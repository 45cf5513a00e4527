// Small shared helpers: the engine's one random generator and its draws, angle wrapping and
// lagging, direction and angle conversions, launch velocities, a best-fit box, and 4x4 float
// arrays (rows 0-2 the axes, row 3 the translation, points as row vectors).
#pragma once

#include "foundation/math/vector.h"
#include "sdk/types.h"

class CBoundingBox3D;
class CMatrix;

// The generator: s = s * 1103515245 + 12345 with the top bit cleared, kept in gRandomNumber.
// Every draw of every subsystem advances the same state, so the order of draws matters.
u32 randomNumber();
// r * 2^-31, in 0..1.
float randomUnit();
// r * 2^-30 - 1, in -1..1.
float randomSigned();

float fRand(float lo, float hi);
// lo..hi inclusive.
int iRand(int lo, int hi);
// Index chosen with probability proportional to its weight; zero weights draw nothing.
int randChoice(int count, const float* weights);

// Into -pi..pi; -pi and pi themselves are kept.
float wrapPi(float angle);
CEulerAngles wrapPi(const CEulerAngles& angles);
float lag(float target, float rate, float current, float dt);
// lag for angles: moves the short way round and wraps the result.
float wrapPiLag(float target, float rate, float current, float dt);
CEulerAngles lagGracefully(CEulerAngles current, CEulerAngles target, float a, float b, float fraction);

// The angles that face the direction, bank 0.
CEulerAngles delta2Orient(const CVector& direction);
CVector orient2Delta(const CEulerAngles& angles);
// v turned by a random angle below maxAngle about a random axis at right angles to v.
CVector perturbVector(const CVector& v, float maxAngle);
// v tilted by a random pitch and turned by a random heading; its length is kept.
CVector perturbVector(const CVector& v, float pitchRange, float headingRange);

// Velocity carrying a projectile from one point to the other in time seconds under downward
// gravity; with time <= 0 the unit direction instead.
CVector calcLaunchVelocity(const CVector& from, const CVector& to, float time, float gravity);
// Searches the flight time (gravity 32 ft/s^2) until the launch elevation lies within the limits.
CVector calcLaunchVelocityElevationLimit(const CVector& from, const CVector& to, float minElevation,
                                         float maxElevation);
// Smallest of 144 heading/pitch trial boxes; the box is in the frame whose body axes are the
// columns of the returned matrix.
void findBestOrientedBoundingBox(int count, const void* points, int stride, CBoundingBox3D* box, CMatrix* orientation);

CVector computeNormal(const CVector& a, const CVector& b, const CVector& c);
bool isWithinTolerance(const CVector& a, const CVector& b, float tolerance);
// The part of v at right angles to the unit normal n.
CVector tangentComponent(const CVector& n, const CVector& v);

inline bool isBetween(float x, float r)
{
    return -r <= x && x <= r;
}

// The value tested is the middle argument.
inline bool isBetween(float a, float x, float b)
{
    return a <= x && x <= b;
}

// out (3 floats) = in (3 floats) * m + row 3 of m.
void transformVectorBy4x4Matrix(float* out, const float* in, const float* m);
// Inverse of an affine 4x4 array; the fourth column of out becomes (0, 0, 0, 1).
void invertMatrix3x4(float* out, const float* in);
// General 4x4 inverse by cofactors. Neither inverse tests for a zero determinant.
void invertMatrix(float* out, const float* in);
// out = a * b; out may be a or b.
void matrixMult(float* out, const float* a, const float* b);
