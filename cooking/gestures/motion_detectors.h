// Arithmetic shared by the motion signal detectors and the camera code: angle sums and differences
// kept in -pi..pi, and orientations built from a facing direction.
#pragma once

#include "foundation/math/matrix.h"
#include "foundation/math/vector.h"

float AngleSum(float a, float b);
// a - b taken the short way round, in -pi..pi.
float AngleDiff(float a, float b);
// The orientation whose body z axis is forward and whose body y axis lies in the plane of forward and
// up. When up and forward are (anti)parallel the fallback side stands in for their cross product;
// when that is parallel to forward too, world x (else world z) does, so the result is always a
// rotation for a forward of non-zero length.
CMatrix GetFacingMatrix(const CVector& forward, const CVector& up, const CVector& fallbackSide);
