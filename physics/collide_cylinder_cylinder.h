// The cylinder-against-cylinder collider's ellipse geometry: the nearest point of an ellipse in a
// plane across a cylinder axis, used where a cap circle is seen obliquely from another shape.
#pragma once

#include "sdk/types.h"

// An ellipse in the 2D coordinates of a plane across a cylinder axis.
struct SEllipse {
    float centre[2];
    // Unit directions of the two semi-axes.
    float axisA[2];
    float axisB[2];
    float a;
    float b;
};

// Distance from point (2D, relative to the ellipse centre) to the ellipse, negative inside. nearest
// (relative to the centre) and the unit outward normal there are written in the plane's coordinates.
// which 0 starts the Newton search from outside; 1 starts it from the other root, so the two calls
// can find both stationary points of a point inside the ellipse's evolute.
float distPtEll(const float* point, const SEllipse& ellipse, float* nearest, float* normal, int which);
