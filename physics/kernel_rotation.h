#pragma once

// Conversions between the engine's matrices (three rows of three) and the rigid-body kernel's
// rotations (three rows of four floats, the fourth unused).

#include "foundation/math/matrix.h"

inline void toKernelRotation(const CMatrix& m, float* R)
{
    for (int i = 0; i < 3; ++i) {
        R[4 * i + 0] = m.m[i][0];
        R[4 * i + 1] = m.m[i][1];
        R[4 * i + 2] = m.m[i][2];
        R[4 * i + 3] = 0.0f;
    }
}

inline CMatrix fromKernelRotation(const float* R)
{
    CMatrix m;
    for (int i = 0; i < 3; ++i) {
        m.m[i][0] = R[4 * i + 0];
        m.m[i][1] = R[4 * i + 1];
        m.m[i][2] = R[4 * i + 2];
    }
    return m;
}
