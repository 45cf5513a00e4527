/*
 * Builds triangles with their unit normals and answers geometric questions about them: whether one
 * is too small or badly formed, whether it contains a point, and which neighbour claims a shared
 * edge. The queries read the normal stored by computeNormal, so moving a vertex calls for
 * computing it again first.
 */
#include "collision/collision_tri.h"

#include "collision/collide_clip.h"

#include <cmath>

namespace {

// Lengths are in feet: half an inch squared is (0.5 / 12)^2 = 0.001736, and half a square inch is
// 0.5 / 144 = 0.003472.
constexpr float kShortEdgeSq = 0.0017361112f;
constexpr float kSmallArea = 0.0034722222f;

}  // namespace

void SCollisionTri::set(const CVector& a, const CVector& b, const CVector& c)
{
    setVertex(0, a);
    setVertex(1, b);
    setVertex(2, c);
    flags = kTriAllFlags;
    computeNormal();
}

bool SCollisionTri::computeNormal()
{
    const CVector e = vertex(1) - vertex(0);
    const CVector f = vertex(2) - vertex(1);
    CVector n = e.crossProduct(f);
    // The squared cross product is |e|^2 |f|^2 sin^2 of the angle between the edges, so the test
    // limits the angle whatever the triangle's size. A zero-length edge gives 0 > 0 and fails too.
    if (n.lengthSq() > kCollideEpsilon * e.lengthSq() * f.lengthSq()) {
        collide_Normalize(n.x, n.y, n.z);
        setNormal(n);
        return true;
    }
    setNormal(CVector(0.0f, 0.0f, 0.0f));
    return false;
}

bool SCollisionTri::isSuspicious() const
{
    const CVector e1 = vertex(1) - vertex(0);
    const CVector e2 = vertex(2) - vertex(1);
    const CVector e3 = vertex(0) - vertex(2);
    if (e1.lengthSq() < kShortEdgeSq || e2.lengthSq() < kShortEdgeSq || e3.lengthSq() < kShortEdgeSq) {
        return true;
    }
    if (0.5f * e1.crossProduct(e2).length() < kSmallArea) {
        return true;
    }
    // Compares the squared length, so a zero normal left by computeNormal is caught here.
    return fabsf(normal().lengthSq() - 1.0f) > 0.1f;
}

bool SCollisionTri::containsPoint(const CVector& p) const
{
    const CVector n = normal();
    const float ax = fabsf(n.x);
    const float ay = fabsf(n.y);
    const float az = fabsf(n.z);
    // The two axes that remain after dropping the normal's largest component; ties go to the later axis.
    int u = 0;
    int w = 1;
    if (ax > ay) {
        if (ax > az) {
            u = 1;
            w = 2;
        }
    } else if (ay > az) {
        u = 0;
        w = 2;
    }
    const CVector a = vertex(0);
    const CVector d = p - a;
    const CVector e1 = vertex(1) - a;
    const CVector e2 = vertex(2) - a;
    const float det = e1[u] * e2[w] - e1[w] * e2[u];
    if (det == 0.0f) {
        return false;
    }
    // Solves d = s * e1 + r * e2 by Cramer's rule. Dividing by the signed det makes the result
    // independent of the winding.
    const float s = (d[u] * e2[w] - d[w] * e2[u]) / det;
    if (s < 0.0f) {
        return false;
    }
    const float r = (e1[u] * d[w] - e1[w] * d[u]) / det;
    if (r < 0.0f) {
        return false;
    }
    return 1.0f - s - r >= 0.0f;
}

bool ownsEdge(const CVector& start, const CVector& end)
{
    // The neighbour runs the same edge the other way, so for distinct end points exactly one of
    // the two triangles gets true.
    if (end.x != start.x) {
        return end.x > start.x;
    }
    if (end.y != start.y) {
        return end.y > start.y;
    }
    return end.z >= start.z;
}
