// Clipping of contact polygons by half-spaces, segment and line clipping against hull faces and
// cylinders, projections of shapes onto an axis, circle distances, and the overflow-safe
// normalisation the whole collision code uses. Free functions without state; units are feet.
#pragma once

#include "sdk/types.h"

// The single-precision epsilon the narrow phase uses for degenerate directions and divisions.
constexpr float kCollideEpsilon = 1.1920929e-7f;
constexpr float kCollideFloatMax = 3.40282347e38f;
constexpr float kCollideFloatMinNormal = 1.17549435e-38f;

// Normalises (x, y, z) in place and returns its former length; the zero vector stays zero and
// returns 0. Divides by the largest component first, so no square overflows or vanishes.
float collide_Normalize(float& x, float& y, float& z);
