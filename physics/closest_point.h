// Small geometric routines the narrow-phase colliders share: the sphere pair contact, closest
// points between lines, segments and a box, a line against a sphere, and real roots of polynomials
// up to degree four. Vectors are three floats; rotations are the kernel's 3x4 rows.
#pragma once

struct ContactGeom;

// One contact when the spheres touch, its normal towards the first; coincident centres push along
// (1, 0, 0).
int CollideSpheres(const float* c1, float r1, const float* c2, float r2, ContactGeom* contact);
// Parameters of the closest points a + alpha ua and b + beta ub of two lines with unit directions;
// both 0 for nearly parallel lines.
void LineClosestApproach(const float* a, const float* ua, const float* b, const float* ub, float* alpha,
                         float* beta);
void ClosestLineSegmentPoints(const float* a1, const float* a2, const float* b1, const float* b2, float* onA,
                              float* onB);
// Squared distance between p0 + s (p1 - p0) and q0 + t (q1 - q0), s and t in 0..1; either output
// may be null.
float ClosestSegSeg(const float* p0, const float* p1, const float* q0, const float* q1, float* s, float* t);
// Closest points of the segment p1-p2 and the solid box of full side lengths side.
void ClosestLineBoxPoints(const float* p1, const float* p2, const float* centre, const float* R, const float* side,
                          float* onSegment, float* onBox);
// Crossings of p + t d with the sphere of radius r around c: 0, 1 or 2 parameters, t[0] <= t[1].
int ClipLineCircle(const float* p, const float* d, const float* c, float r, float* t);

// Real roots of c0 + c1 x + ... ; each degree solves the next lower one when its leading coefficient
// is within e of 0. 1 when a root was found. Roots are not sorted and may repeat; the quartic form
// needs room for 4.
int CalcRootA(float* roots, int* count, float c0, float c1, float e);
int CalcRootA(float* roots, int* count, float c0, float c1, float c2, float e);
int CalcRootA(float* roots, int* count, float c0, float c1, float c2, float c3, float e);
int CalcRootA(float* roots, int* count, float c0, float c1, float c2, float c3, float c4, float e);
