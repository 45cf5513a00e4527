// Squared distances with the parameters of their closest points (triangle, segment and point), and
// the contact points of touching triangles and segments and of a line against a widened tube.
// Free functions without state; parameter outputs may be null. A segment is o + tau d, tau in
// [0, 1]; a triangle point (s, t) is v0 + s (v1 - v0) + t (v2 - v0).
#pragma once

#include "collision/collide_records.h"
#include "collision/collision_primitives.h"
#include "sdk/types.h"

// What the triangle distances return for a degenerate triangle; callers treat a negative squared
// distance as no result.
constexpr float kDegenerateTriDistance = -3.40282347e38f;

float dt2SGPT(const float* o, const float* d, const float* p, float* tau);
// A point on v0 answers first, even for a degenerate triangle.
float dt2TRPT(const SCollisionTri& triangle, const float* p, float* s, float* t);
// A segment crossing the triangle answers 0 first; then the nearest edge or end candidate.
float dt2TRSG(const SCollisionTri& triangle, const float* o, const float* d, float* s, float* t, float* tau);
// Between o0 + s d0 and o1 + t d1; parallel segments take the first nearest of their candidates.
float dt2SGSG(const float* o0, const float* d0, const float* o1, const float* d1, float* s, float* t);

// 1 with the entry and exit parameters when the line o + t d meets the infinite cylinder of the
// tube's radius plus extraRadius; a tangent line leaves at the lowest float.
int contactTubeLn(const SCollisionTube& tube, float extraRadius, const float* o, const float* d, float& tEnter,
                  float& tLeave);
// Coplanar triangles give b clipped by a; others the points where a's plane cuts b.
void contactTriTri(SCollidePointList& list, const SEdgeTri& a, const SEdgeTri& b);
void contactNonCoplanarTriTri(SCollidePointList& list, const SEdgeTri& a, const SEdgeTri& b);
// Crossing segments give one point with the unit normal s1.dir x s2.dir; parallel ones the overlap.
void contactSgSg(SCollidePointList& list, const SBaseSeg& s1, const SBaseSeg& s2);
void contactSgPln(SCollidePointList& list, const SBaseSeg& s1, const SBaseSeg& s2, float nx, float ny, float nz);
void contactColinearSgSg(SCollidePointList& list, const SBaseSeg& s1, const SBaseSeg& s2);

// The vertex order that sorts three projections ascending, by the triangle configuration's
// decision tree (ties keep a fixed order).
void sortTriProjections(const float p[3], int order[3]);
