/*
 * Matrix, quaternion and vector kernels for the physics code. Matrices are stored by rows with
 * padding, a 3x3 rotation taking twelve floats, and quaternions hold the scalar part first.
 * Inverting a positive definite matrix chains the Cholesky factoring and solving routines, while
 * the rotation builder, its determinant check and the quaternion conversions serve orientations.
 * Several routines answer degenerate input with a fixed unit result or a failure code, while
 * others leave their output as it was, so callers need to know which applies.
 */
#include "physics/kernel_math.h"

#include "foundation/math/float_math.h"

#include <alloca.h>
#include <cmath>
#include <cstring>

// Factors a symmetric positive definite matrix in place into L * L^T and returns 1. It reads and
// writes the lower triangle, leaving the upper one as it was. For rows (4, 2) and (2, 5), L has
// rows (2) and (1, 2).
int dFactorCholesky(float* matrix, int n)
{
    const int stride = kernelRowStride(n);
    // Reciprocals of the diagonal found so far, so the elements below it need no division.
    float* recip = static_cast<float*>(alloca(sizeof(float) * static_cast<size_t>(n)));
    for (int i = 0; i < n; ++i) {
        float* rowI = matrix + i * stride;
        for (int j = 0; j < i; ++j) {
            const float* rowJ = matrix + j * stride;
            float sum = rowI[j];
            for (int k = 0; k < j; ++k) {
                sum -= rowI[k] * rowJ[k];
            }
            rowI[j] = sum * recip[j];
        }
        float sum = rowI[i];
        for (int k = 0; k < i; ++k) {
            sum -= rowI[k] * rowI[k];
        }
        // A pivot that is not positive means the matrix is not positive definite, and the root or
        // its reciprocal below would be unusable. By then earlier rows have already been
        // overwritten.
        if (sum <= 0.0f) {
            return 0;
        }
        rowI[i] = mathSqrt(sum);
        recip[i] = 1.0f / rowI[i];
    }
    return 1;
}

// Solves with a factor from dFactorCholesky, replacing the right side with the solution. For L
// with rows (2) and (1, 2) and b = (8, 12), the first pass gives (4, 4) and the second gives x =
// (1, 2).
void dSolveCholesky(const float* factor, float* vector, int n)
{
    const int stride = kernelRowStride(n);
    // L y = b, then L^T x = y.
    for (int i = 0; i < n; ++i) {
        float sum = vector[i];
        for (int k = 0; k < i; ++k) {
            sum -= factor[i * stride + k] * vector[k];
        }
        vector[i] = sum / factor[i * stride + i];
    }
    for (int i = n - 1; i >= 0; --i) {
        float sum = vector[i];
        for (int k = i + 1; k < n; ++k) {
            // Walking down column i of L is the same as walking along row i of L^T, so no
            // transposed copy is needed.
            sum -= factor[k * stride + i] * vector[k];
        }
        vector[i] = sum / factor[i * stride + i];
    }
}

// Solves against each unit vector in turn; every solution is one column of the inverse. The input
// is copied before factoring and so stays intact, and on failure the inverse is left unwritten.
int InvertPDMatrix(const float* matrix, float* inverse, int n)
{
    const int stride = kernelRowStride(n);
    const size_t bytes = sizeof(float) * static_cast<size_t>(n * stride);
    float* factor = static_cast<float*>(alloca(bytes));
    memcpy(factor, matrix, bytes);
    if (!dFactorCholesky(factor, n)) {
        return 0;
    }
    float* column = static_cast<float*>(alloca(sizeof(float) * static_cast<size_t>(n)));
    // The loops below fill n columns, so this is what clears the padding at the end of the rows.
    memset(inverse, 0, bytes);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            column[j] = j == i ? 1.0f : 0.0f;
        }
        dSolveCholesky(factor, column, n);
        for (int j = 0; j < n; ++j) {
            inverse[j * stride + i] = column[j];
        }
    }
    return 1;
}

void dRSetIdentity(float* R)
{
    for (int i = 0; i < 12; ++i) {
        R[i] = 0.0f;
    }
    R[0] = 1.0f;
    R[5] = 1.0f;
    R[10] = 1.0f;
}

// Checks the determinant and the padding column. A shear can also have determinant 1, so the test
// suits matrices whose columns were already made perpendicular, as in dRFrom2Axes.
int isValidR(const float* R)
{
    const float det = R[0] * (R[5] * R[10] - R[6] * R[9]) - R[1] * (R[4] * R[10] - R[6] * R[8]) +
                      R[2] * (R[4] * R[9] - R[5] * R[8]);
    return fabsf(det - 1.0f) < 2.3841858e-6f && R[3] == 0.0f && R[7] == 0.0f && R[11] == 0.0f;
}

// Builds a rotation whose first column is a, whose second is the part of b perpendicular to a, and
// whose third is their cross product. For a = (2, 0, 0) and b = (1, 1, 0) the result is the
// identity. If an axis is zero or b is parallel to a, it returns without writing R, so the caller
// should fill R first.
void dRFrom2Axes(float* R, float ax, float ay, float az, float bx, float by, float bz)
{
    // Rounding can leave the first result slightly off a rotation; one retry from the already
    // orthonormal axes settles it, and the identity is the last resort.
    for (int attempt = 0; attempt < 2; ++attempt) {
        float l = mathSqrt(ax * ax + ay * ay + az * az);
        if (l <= 0.0f) {
            return;
        }
        l = 1.0f / l;
        ax *= l;
        ay *= l;
        az *= l;
        const float k = ax * bx + ay * by + az * bz;
        bx -= k * ax;
        by -= k * ay;
        bz -= k * az;
        l = mathSqrt(bx * bx + by * by + bz * bz);
        if (l <= 0.0f) {
            return;
        }
        l = 1.0f / l;
        bx *= l;
        by *= l;
        bz *= l;
        R[0] = ax;
        R[4] = ay;
        R[8] = az;
        R[1] = bx;
        R[5] = by;
        R[9] = bz;
        R[2] = ay * bz - az * by;
        R[6] = az * bx - ax * bz;
        R[10] = ax * by - ay * bx;
        R[3] = 0.0f;
        R[7] = 0.0f;
        R[11] = 0.0f;
        if (isValidR(R)) {
            return;
        }
    }
    dRSetIdentity(R);
}

// Expects a true rotation. Each branch takes the root for a component known to be large and
// divides the others by it, which avoids dividing by something near zero. For a half turn about x
// the diagonal is (1, -1, -1), the trace is -1, s is 2 and q becomes (0, 1, 0, 0).
void dRtoQ(const float* R, float* q)
{
    const float trace = R[0] + R[5] + R[10];
    if (trace >= 0.0f) {
        float s = mathSqrt(trace + 1.0f);
        q[0] = 0.5f * s;
        s = 0.5f / s;
        q[1] = (R[9] - R[6]) * s;
        q[2] = (R[2] - R[8]) * s;
        q[3] = (R[4] - R[1]) * s;
        return;
    }
    int largest = R[5] > R[0] ? 1 : 0;
    // The diagonal sits at elements 0, 5 and 10, hence the factor of 5.
    if (R[10] > R[largest * 5]) {
        largest = 2;
    }
    if (largest == 0) {
        float s = mathSqrt((R[0] - (R[5] + R[10])) + 1.0f);
        q[1] = 0.5f * s;
        s = 0.5f / s;
        q[2] = (R[1] + R[4]) * s;
        q[3] = (R[8] + R[2]) * s;
        q[0] = (R[9] - R[6]) * s;
    } else if (largest == 1) {
        float s = mathSqrt((R[5] - (R[10] + R[0])) + 1.0f);
        q[2] = 0.5f * s;
        s = 0.5f / s;
        q[3] = (R[6] + R[9]) * s;
        q[1] = (R[1] + R[4]) * s;
        q[0] = (R[2] - R[8]) * s;
    } else {
        float s = mathSqrt((R[10] - (R[0] + R[5])) + 1.0f);
        q[3] = 0.5f * s;
        s = 0.5f / s;
        q[1] = (R[8] + R[2]) * s;
        q[2] = (R[6] + R[9]) * s;
        q[0] = (R[4] - R[1]) * s;
    }
}

// Holds for unit quaternions; other lengths give a matrix that is not a rotation. The padding
// elements 3, 7 and 11 are not written.
void dQtoR(const float* q, float* R)
{
    const float qq1 = 2.0f * q[1] * q[1];
    const float qq2 = 2.0f * q[2] * q[2];
    const float qq3 = 2.0f * q[3] * q[3];
    R[0] = 1.0f - qq2 - qq3;
    R[1] = 2.0f * (q[1] * q[2] - q[0] * q[3]);
    R[2] = 2.0f * (q[1] * q[3] + q[0] * q[2]);
    R[4] = 2.0f * (q[1] * q[2] + q[0] * q[3]);
    R[5] = 1.0f - qq1 - qq3;
    R[6] = 2.0f * (q[2] * q[3] - q[0] * q[1]);
    R[8] = 2.0f * (q[1] * q[3] - q[0] * q[2]);
    R[9] = 2.0f * (q[2] * q[3] + q[0] * q[1]);
    R[10] = 1.0f - qq1 - qq2;
}

// Computes half the product of (0, w) and q, with w in world coordinates. For the identity and w =
// (0, 0, 2) the rate is (0, 0, 0, 1). Adding such a rate over a finite step changes q's length, so
// q needs normalising afterwards.
void dWtoDQ(const float* w, const float* q, float* dq)
{
    dq[0] = 0.5f * (-w[0] * q[1] - w[1] * q[2] - w[2] * q[3]);
    dq[1] = 0.5f * (w[0] * q[0] + w[1] * q[3] - w[2] * q[2]);
    dq[2] = 0.5f * (-w[0] * q[3] + w[1] * q[0] + w[2] * q[1]);
    dq[3] = 0.5f * (w[0] * q[2] - w[1] * q[1] + w[2] * q[0]);
}

namespace {

// qa = (bw, b) (cw, c) with the vector parts already conjugated as the caller wants.
void hamilton(float* qa, float bw, float bx, float by, float bz, float cw, float cx, float cy, float cz)
{
    // The factors arrive by value, so qa may be the same array as either input of the callers
    // below.
    qa[0] = bw * cw - bx * cx - by * cy - bz * cz;
    qa[1] = bw * cx + bx * cw + by * cz - bz * cy;
    qa[2] = bw * cy + by * cw + bz * cx - bx * cz;
    qa[3] = bw * cz + bz * cw + bx * cy - by * cx;
}

}  // namespace

void dQMultiply0(float* qa, const float* qb, const float* qc)
{
    hamilton(qa, qb[0], qb[1], qb[2], qb[3], qc[0], qc[1], qc[2], qc[3]);
}

void dQMultiply1(float* qa, const float* qb, const float* qc)
{
    // Conjugates the first factor. For unit quaternions this is its inverse, so equal inputs give
    // the identity.
    hamilton(qa, qb[0], -qb[1], -qb[2], -qb[3], qc[0], qc[1], qc[2], qc[3]);
}

void dQMultiply2(float* qa, const float* qb, const float* qc)
{
    hamilton(qa, qb[0], qb[1], qb[2], qb[3], qc[0], -qc[1], -qc[2], -qc[3]);
}

void dQMultiply3(float* qa, const float* qb, const float* qc)
{
    // With both factors conjugated, the result is the conjugate of qc * qb.
    hamilton(qa, qb[0], -qb[1], -qb[2], -qb[3], qc[0], -qc[1], -qc[2], -qc[3]);
}

void Normalize4(float* q)
{
    const float l = mathSqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (l > 0.0f) {
        q[0] /= l;
        q[1] /= l;
        q[2] /= l;
        q[3] /= l;
        return;
    }
    q[0] = 1.0f;
    q[1] = 0.0f;
    q[2] = 0.0f;
    q[3] = 0.0f;
}

// Divides by the largest component before squaring, so very large or small vectors do not overflow
// or vanish. For (3e30, 4e30, 0), s is 0.75, l is 0.8 and the result is (0.6, 0.8, 0).
void Normalize3(float* v)
{
    const float a0 = fabsf(v[0]);
    const float a1 = fabsf(v[1]);
    const float a2 = fabsf(v[2]);
    int big = 0;
    int other1 = 1;
    int other2 = 2;
    if (!(a0 >= a1 && a0 >= a2)) {
        if (a1 >= a2) {
            big = 1;
            other1 = 0;
        } else {
            big = 2;
            other2 = 0;
        }
    }
    const float magnitude = fabsf(v[big]);
    // A zero vector becomes the x axis, so callers get a unit direction even from a degenerate
    // cross product.
    if (magnitude <= 0.0f) {
        v[0] = 1.0f;
        v[1] = 0.0f;
        v[2] = 0.0f;
        return;
    }
    const float s = v[other1] / magnitude;
    const float t = v[other2] / magnitude;
    const float l = RecipSqrt(1.0f + s * s + t * t);
    // The scaling used the magnitude, which drops this component's sign; the other two kept theirs
    // in s and t.
    v[big] = copysignf(l, v[big]);
    v[other1] = s * l;
    v[other2] = t * l;
}

void multiplyRMRt(float* out, const float* R, const float* M)
{
    // M * R^T is finished in t before out is written, so out may be M itself, but it must not be
    // R.
    float t[12];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            t[4 * i + j] = M[4 * i] * R[4 * j] + M[4 * i + 1] * R[4 * j + 1] + M[4 * i + 2] * R[4 * j + 2];
        }
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out[4 * i + j] = R[4 * i] * t[j] + R[4 * i + 1] * t[4 + j] + R[4 * i + 2] * t[8 + j];
        }
        out[4 * i + 3] = 0.0f;
    }
}

float RecipSqrt(float x)
{
    return static_cast<float>(1.0 / sqrt(static_cast<double>(x)));
}

// Extends a unit n to three perpendicular unit vectors, with q equal to n cross p. The threshold,
// the root of one half, keeps a at about 0.5 or more in either branch, so its reciprocal root
// stays moderate. For n = (0, 0, 1), p is (0, -1, 0) and q is (1, 0, 0).
void PlaneSpace(const float* n, float* p, float* q)
{
    if (fabsf(n[2]) > 0.70710677f) {
        const float a = n[1] * n[1] + n[2] * n[2];
        const float k = RecipSqrt(a);
        p[0] = 0.0f;
        p[1] = -n[2] * k;
        p[2] = n[1] * k;
        q[0] = a * k;
        q[1] = -n[0] * p[2];
        q[2] = n[0] * p[1];
    } else {
        const float a = n[0] * n[0] + n[1] * n[1];
        const float k = RecipSqrt(a);
        p[0] = -n[1] * k;
        p[1] = n[0] * k;
        p[2] = 0.0f;
        q[0] = -n[2] * p[1];
        q[1] = n[2] * p[0];
        q[2] = a * k;
    }
}
