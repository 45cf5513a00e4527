// The rigid-body kernel's small numeric library, on caller storage.
//
// Storage conventions of every kernel record: a 3x3 matrix is 3 rows of 4 floats, element (i, j) at
// 4 * i + j, the fourth float of each row a spare that the setters write as 0; a vector takes 4
// floats (x, y, z, pad); a quaternion is stored w, x, y, z. Square matrices of other sizes keep the
// same idea: a row is n floats rounded up to a multiple of 4.
#pragma once

#include "sdk/types.h"

// Row stride, in floats, of an n x n kernel matrix.
inline int kernelRowStride(int n)
{
    return (n + 3) & ~3;
}

// Cholesky factorisation A = L * L^T of a symmetric positive definite matrix, L left in the lower
// triangle. Returns 0 as soon as A proves not positive definite (A is then partly overwritten).
int dFactorCholesky(float* matrix, int n);
// Solves L * L^T * x = b in place, with L from dFactorCholesky.
void dSolveCholesky(const float* factor, float* vector, int n);
// Returns 1 and writes the inverse, or returns 0 and leaves the inverse untouched when the matrix
// is not positive definite.
int InvertPDMatrix(const float* matrix, float* inverse, int n);

void dRSetIdentity(float* R);
// The rotation whose columns are a, b made perpendicular to a, and a x b. A zero a, or a b parallel
// to a, leaves R as it was.
void dRFrom2Axes(float* R, float ax, float ay, float az, float bx, float by, float bz);
// Determinant within 20 single-precision epsilons of 1 and the three spare floats exactly 0.
int isValidR(const float* R);

void dRtoQ(const float* R, float* q);
// Writes the nine matrix elements only; the spare floats keep what they held.
void dQtoR(const float* q, float* R);
// dq = 1/2 (0, w) q: the time derivative of the orientation q under the world angular velocity w.
void dWtoDQ(const float* w, const float* q, float* dq);

// Hamilton products, w first: qa = qb qc, conj(qb) qc, qb conj(qc), conj(qb) conj(qc). qa must not
// be one of the inputs.
void dQMultiply0(float* qa, const float* qb, const float* qc);
void dQMultiply1(float* qa, const float* qb, const float* qc);
void dQMultiply2(float* qa, const float* qb, const float* qc);
void dQMultiply3(float* qa, const float* qb, const float* qc);

// A quaternion of zero length becomes (1, 0, 0, 0).
void Normalize4(float* q);
// Scales by the largest component first, so tiny and huge vectors neither underflow nor overflow.
// A zero vector becomes (1, 0, 0).
void Normalize3(float* v);

inline float dDOT(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// out = M v on three components.
inline void dMULTIPLY0_331(float* out, const float* M, const float* v)
{
    out[0] = M[0] * v[0] + M[1] * v[1] + M[2] * v[2];
    out[1] = M[4] * v[0] + M[5] * v[1] + M[6] * v[2];
    out[2] = M[8] * v[0] + M[9] * v[1] + M[10] * v[2];
}

// out = M^T v on three components: a world direction in the frame whose rotation is M.
inline void dMULTIPLY1_331(float* out, const float* M, const float* v)
{
    out[0] = M[0] * v[0] + M[4] * v[1] + M[8] * v[2];
    out[1] = M[1] * v[0] + M[5] * v[1] + M[9] * v[2];
    out[2] = M[2] * v[0] + M[6] * v[1] + M[10] * v[2];
}

inline void dCROSS(float* out, const float* a, const float* b)
{
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

inline void dCopy3(float* to, const float* from)
{
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
}

// out = a + k v on three components; out may be a.
inline void dAddScaled3(float* out, const float* a, float k, const float* v)
{
    out[0] = a[0] + k * v[0];
    out[1] = a[1] + k * v[1];
    out[2] = a[2] + k * v[2];
}

// Column k of a rotation: its local axis k in the world.
inline void dGetColumn(float* out, const float* R, int k)
{
    out[0] = R[k];
    out[1] = R[4 + k];
    out[2] = R[8 + k];
}

// out = R M R^T: a body-frame tensor turned into the world. The spare floats of out are 0.
void multiplyRMRt(float* out, const float* R, const float* M);

// 1 / sqrt(x), the root and the division in double precision, rounded to float once.
float RecipSqrt(float x);

// Two unit vectors p and q at right angles to the unit vector n and to each other, n x p = q.
void PlaneSpace(const float* n, float* p, float* q);
