/*
 * Cuts contact polygons and segments against planes, intersects a line with a cylinder, and
 * measures shapes along an axis or against a circle. The polygon clips derive planes from a
 * triangle, rectangle, box or hull face and pass them one after another to clipPlane, which
 * rewrites the caller's list in place, so each plane works on what the last one left. Segment
 * clipping against hull faces has its own path through clipSegmentBySides, which moves the two end
 * points directly. The remaining functions work on their arguments alone and write results through
 * references or pointers.
 */
#include "collision/collide_clip.h"

#include "physics/closest_point.h"

#include <cmath>
#include <initializer_list>

// Scaling by the largest magnitude keeps both ratios within -1 to 1, so the sum under the root
// stays between 1 and 3. For (3, 0, 4), L is 4, the ratios are 0.75 and 0, s is 1.25, the vector
// becomes (0.6, 0, 0.8) and 5 is returned.
float collide_Normalize(float& x, float& y, float& z)
{
    const float ax = fabsf(x);
    const float ay = fabsf(y);
    const float az = fabsf(z);
    float* big;
    float* other1;
    float* other2;
    if (ay > ax && ay >= az) {
        big = &y;
        other1 = &x;
        other2 = &z;
    } else if (ay <= ax && ax >= az) {
        big = &x;
        other1 = &y;
        other2 = &z;
    } else {
        big = &z;
        other1 = &x;
        other2 = &y;
    }
    const float L = fabsf(*big);
    // Testing x alone is enough: y or z is picked only when strictly larger than some other
    // magnitude, hence above zero, so the zero vector always lands on x. Without this exit the
    // divisions below would be 0 / 0.
    if (big == &x && L <= 0.0f) {
        x = 0.0f;
        y = 0.0f;
        z = 0.0f;
        return 0.0f;
    }
    const float o1 = *other1 / L;
    const float o2 = *other2 / L;
    const float s = sqrtf(1.0f + o1 * o1 + o2 * o2);
    *other1 = o1 / s;
    *other2 = o2 / s;
    *big = (*big < 0.0f ? -1.0f : 1.0f) / s;
    return s * L;
}

namespace {

// Tolerance of the quartic whose roots are the stationary points of a segment's distance to a circle.
const float kQuarticTolerance = 1.1920929e-5f;

// A length, so it only means something against unit side normals; clipSegmentBySides normalises
// them when this margin is in use.
constexpr float kSegmentMargin = 0.01f;

CVector vec(const float* p)
{
    return CVector(p[0], p[1], p[2]);
}

// The clip of one plane over a list whose normals (or mask bits) ride along. normals or mask may be
// null; cutMaskBit is the bit a cut point gets in the mask.
void clipPlane(int& count, CVector* points, CVector* normals, u32* mask, const CVector& m, float d, u32 cutMaskBit)
{
    // The arrays below are sized by the capacity, so a larger count must be cut before anything is
    // indexed.
    if (count > kCollidePointListCapacity) {
        count = kCollidePointListCapacity;
    }
    const int n = count;
    // Lowering the limit by a fraction of |d| makes the tolerance grow with distance from the
    // origin; at d = 0 there is none. Cut points land on this lowered plane.
    const float limit = d - kCollideEpsilon * fabsf(d);
    float s[kCollidePointListCapacity];
    int inside = 0;
    int firstInside = -1;
    for (int i = 0; i < n; ++i) {
        s[i] = m.dotProduct(points[i]) - limit;
        if (s[i] >= 0.0f) {
            ++inside;
            if (firstInside < 0) {
                firstInside = i;
            }
        }
    }
    if (inside == 0) {
        count = 0;
        return;
    }
    // Nothing is cut, so points, normals and mask all keep their places. Past this point there is
    // at least one point on either side, which means n is 2 or more.
    if (inside == n) {
        return;
    }
    // Interpolates from the inside end. With s[in] = 3 and s[out] = -1, lambda is 0.75, three
    // quarters of the way to the outside point. The divisor cannot be zero, as s[in] is at least 0
    // and s[out] is below 0. The scale of m cancels out, so callers need not normalise it.
    auto cut = [&](int in, int out) {
        const float lambda = s[in] / (s[in] - s[out]);
        return points[in] + (points[out] - points[in]) * lambda;
    };
    // A segment is open, so it has one crossing and stays at two points; treating it as a closed
    // polygon would cut the same edge twice. The cut replaces the outside end in its own slot,
    // which keeps the order of the ends and the normal stored there.
    if (n == 2) {
        const int in = firstInside;
        const int out = 1 - in;
        points[out] = cut(in, out);
        if (mask != nullptr && cutMaskBit != 0) {
            *mask |= 1u << out;
        }
        return;
    }

    // Built aside because the cuts still read the old points. A convex polygon loses at least one
    // point and gains two cuts, so the result can exceed n by one; the spare slots hold that until
    // the count is trimmed.
    CVector newPoints[kCollidePointListCapacity + 2];
    CVector newNormals[kCollidePointListCapacity + 2];
    u32 newMask = 0;
    int built = 0;
    auto keep = [&](int i) {
        newPoints[built] = points[i];
        if (normals != nullptr) {
            newNormals[built] = normals[i];
        }
        // Bits follow their point to its new slot: with firstInside = 2, point 2 moves to slot 1,
        // so bit 2 becomes bit 1. The limits of 32 keep the shifts inside the u32.
        if (mask != nullptr && i < 32 && built < 32 && (*mask & (1u << i)) != 0) {
            newMask |= 1u << built;
        }
        ++built;
    };
    // A cut on the edge from polygon point `from` to `to`; it takes the normal of `to`.
    auto addCut = [&](int from, int to) {
        const bool fromInside = s[from] >= 0.0f;
        newPoints[built] = fromInside ? cut(from, to) : cut(to, from);
        if (normals != nullptr) {
            newNormals[built] = normals[to];
        }
        if (cutMaskBit != 0 && built < 32) {
            newMask |= 1u << built;
        }
        ++built;
    };
    // The inside points form one run that starts after an outside point: entry cut, the run, exit
    // cut. If the run reaches the end of the list, i % n closes the polygon on point 0, which is
    // outside here.
    if (firstInside > 0) {
        int i = firstInside;
        addCut(i - 1, i);
        while (i < n && s[i] >= 0.0f) {
            keep(i);
            ++i;
        }
        addCut(i - 1, i % n);
    } else {
        // Point 0 is inside, so the inside run may wrap past the end of the list. The leading part
        // is kept, then the exit cut, the outside run is skipped, and the entry cut and trailing
        // part follow. This preserves the cyclic order. When the outside run reaches the end, the
        // entry cut lies on the closing edge from n - 1 to 0.
        int i = 0;
        while (i < n && s[i] >= 0.0f) {
            keep(i);
            ++i;
        }
        const int firstOutside = i;
        addCut(firstOutside - 1, firstOutside);
        while (i < n && s[i] < 0.0f) {
            ++i;
        }
        if (i < n) {
            addCut(i - 1, i);
            while (i < n && s[i] >= 0.0f) {
                keep(i);
                ++i;
            }
        } else {
            addCut(n - 1, 0);
        }
    }
    if (built > kCollidePointListCapacity) {
        built = kCollidePointListCapacity;
    }
    for (int i = 0; i < built; ++i) {
        points[i] = newPoints[i];
        if (normals != nullptr) {
            normals[i] = newNormals[i];
        }
    }
    if (mask != nullptr) {
        *mask = newMask;
    }
    count = built;
}

void clipByPlane(SCollidePointList& list, const CVector& m, float d)
{
    clipPlane(list.count, list.point, list.normal, nullptr, m, d, 0);
}

}  // namespace

void clipPolyPln(SCollidePointList& list, const float* m, float d)
{
    clipByPlane(list, vec(m), d);
}

void clipPolyPlnValid(SCollidePointListValid& list, const float* m, float d, bool edgeFlag)
{
    // clipPlane only tests the last argument against zero; which bit is set follows from the slot
    // the cut point ends up in.
    clipPlane(list.count, list.point, nullptr, &list.edgeMask, vec(m), d, edgeFlag ? 0u : 1u);
}

void clipTri(SCollidePointList& list, const SEdgeTri& triangle)
{
    const CVector n = triangle.normal();
    for (int k = 0; k < 3 && list.count > 0; ++k) {
        // Crossing the normal with the edge gives a plane normal lying in the triangle's plane. It
        // points inwards only if the edges run counter-clockwise about the normal, and the clip
        // depends on that.
        const CVector m = n.crossProduct(triangle.getEdge(k));
        clipByPlane(list, m, m.dotProduct(triangle.vertex(k)));
    }
}

void clipTriValid(SCollidePointListValid& list, const SEdgeTri& triangle)
{
    const CVector n = triangle.normal();
    for (int k = 0; k < 3 && list.count > 0; ++k) {
        const CVector m = n.crossProduct(triangle.getEdge(k));
        const float mv[3] = {m.x, m.y, m.z};
        clipPolyPlnValid(list, mv, m.dotProduct(triangle.vertex(k)), (triangle.flags & (kTriEdgeFlag0 << k)) != 0);
    }
}

void clipRect(SCollidePointList& list, const SBaseRect& rect)
{
    for (int k = 0; k < 4 && list.count > 0; ++k) {
        // Uses each edge's direction as the normal of the plane through its starting corner, which
        // matches a side only because the corners are right angles. For corners (0,0), (2,0),
        // (2,1), (0,1), k = 1 keeps x >= 0 and k = 3 keeps -2x >= -4, that is x <= 2.
        const CVector& through = rect.corner[(k + 3) % 4];
        const CVector m = rect.corner[k] - through;
        clipByPlane(list, m, m.dotProduct(through));
    }
}

void clipBoxFace2(SCollidePointList& list, const SBaseBox& box, int faceAxis)
{
    for (int a = 0; a < 3 && list.count > 0; ++a) {
        if (a == faceAxis) {
            continue;
        }
        const CVector& axis = box.axes[a].dir;
        const float c = box.centre.dotProduct(axis);
        // A slab takes two planes, the second with everything negated. With c = 5 and extent 2,
        // the first keeps projections from 3 up and the second keeps -p >= -7, so 3 to 7 remains.
        clipByPlane(list, axis, c - box.axes[a].extent);
        if (list.count > 0) {
            clipByPlane(list, -axis, -c - box.axes[a].extent);
        }
    }
}

void clipChFace(SCollidePointList& list, const SCollisionConvexHull::SFace& face, const unsigned char* vertexIndices,
                const SCollisionConvexHull& hull)
{
    if (face.count <= 0) {
        return;
    }
    // Starting from the last vertex makes the first pass handle the closing edge. The early return
    // for an empty face keeps this from indexing at -1, and leaves the list unclipped.
    CVector previous = hull.verts[vertexIndices[face.count - 1]];
    for (int i = 0; i < face.count && list.count > 0; ++i) {
        const CVector& vertex = hull.verts[vertexIndices[i]];
        const CVector m = face.normal.crossProduct(vertex - previous);
        clipByPlane(list, m, m.dotProduct(vertex));
        previous = vertex;
    }
}

namespace {

// Moves the outside end of a..b onto the plane where s changes sign; false when both ends are outside.
bool clipSegmentEnds(CVector& a, CVector& b, float sa, float sb, bool& movedA, bool& movedB)
{
    if (sa < 0.0f && sb < 0.0f) {
        return false;
    }
    if (sa >= 0.0f && sb < 0.0f) {
        b = b - (b - a) * (sb / (sb - sa));
        movedB = true;
    } else if (sa < 0.0f && sb >= 0.0f) {
        a = a - (b - a) * (sa / (sb - sa));
        movedA = true;
    }
    return true;
}

// Walks the side planes of a hull face, from its last vertex round; unit sides moved margin outwards
// for the plain form, raw sides without margin for the triangle-edge form.
bool clipSegmentBySides(CVector& a, CVector& b, int faceIndex, const SCollisionConvexHull& hull, bool unitSides,
                        float margin, bool& movedA, bool& movedB)
{
    movedA = false;
    movedB = false;
    // The face tables are filled on demand and must be ready before the face and its vertex loop
    // are read below.
    if (!hull.facesReady) {
        hull.setupConvexHullFaces();
    }
    const SCollisionConvexHull::SFace& face = hull.faces[faceIndex];
    const unsigned char* loop = hull.faceVerts[faceIndex];
    if (face.count <= 0) {
        return true;
    }
    CVector previous = hull.verts[loop[face.count - 1]];
    for (int i = 0; i < face.count; ++i) {
        const CVector& vertex = hull.verts[loop[i]];
        CVector m = face.normal.crossProduct(vertex - previous);
        // Unit length turns the dot products into real distances to which the margin can be added.
        // With a zero margin the scale cancels in the cut ratio, so raw normals do.
        if (unitSides) {
            collide_Normalize(m.x, m.y, m.z);
        }
        // Distances are taken afresh from the current a and b, so each side sees the ends as moved
        // by earlier ones. On false, an earlier side may already have changed a or b.
        if (!clipSegmentEnds(a, b, m.dotProduct(a - vertex) + margin, m.dotProduct(b - vertex) + margin, movedA,
                             movedB)) {
            return false;
        }
        previous = vertex;
    }
    return true;
}

}  // namespace

bool clipChSegment(CVector& a, CVector& b, int faceIndex, const SCollisionConvexHull& hull)
{
    bool movedA;
    bool movedB;
    return clipSegmentBySides(a, b, faceIndex, hull, true, kSegmentMargin, movedA, movedB);
}

bool clipChSegment(CVector& a, CVector& b, bool& flagA, bool& flagB, const SCollisionTri& triangle, int edgeIndex,
                   int faceIndex, const SCollisionConvexHull& hull)
{
    // Presumes that a is the edge's vertex edgeIndex and b the next one round; for edge 2, b takes
    // the flag of vertex 0.
    flagA = (triangle.flags & (kTriVertexFlag0 << edgeIndex)) != 0;
    flagB = (triangle.flags & (kTriVertexFlag0 << ((edgeIndex + 1) % 3))) != 0;
    const bool edgeFlag = (triangle.flags & (kTriEdgeFlag0 << edgeIndex)) != 0;
    bool movedA;
    bool movedB;
    if (!clipSegmentBySides(a, b, faceIndex, hull, false, 0.0f, movedA, movedB)) {
        flagA = false;
        flagB = false;
        return false;
    }
    // A moved end lies on a cut made along the edge, so it takes the edge's flag.
    if (movedA) {
        flagA = edgeFlag;
    }
    if (movedB) {
        flagB = edgeFlag;
    }
    return true;
}

// Works in the cylinder's own frame, measured from its middle, so the caps sit at plus and minus h
// along the axis. The line is unbounded: parameters may fall outside 0 to 1, and they are not
// sorted, since cap hits are written before side hits.
int clipLnCyl(const SBaseSeg& line, const SCollisionCylinder& cyl, float* params)
{
    const CVector& e = line.dir;
    if (e.lengthSq() <= kCollideEpsilon) {
        return 0;
    }
    const CVector C = cyl.origin + cyl.axis * 0.5f;
    const CVector delta = line.origin - C;
    const float v = delta.dotProduct(cyl.sideX);
    const float w = delta.dotProduct(cyl.sideY);
    const float z = delta.dotProduct(cyl.axisDir);
    const float ex = e.dotProduct(cyl.sideX);
    const float ey = e.dotProduct(cyl.sideY);
    const float eu = e.dotProduct(cyl.axisDir);
    // Substituting the line into the circle equation gives R t² + 2 J t + (F - rSq) = 0. The
    // factor 2 is divided out, hence the reduced discriminant and roots (-J ± root) / R.
    const float R = ex * ex + ey * ey;
    const float F = v * v + w * w;
    const float J = v * ex + w * ey;
    const float h = cyl.halfLength;
    const float rSq = cyl.radiusSq;
    // Parallel to the axis, the side equation degenerates and R cannot be divided by. The line
    // then either runs through both caps or misses.
    if (R <= kCollideEpsilon) {
        if (F > rSq) {
            return 0;
        }
        params[0] = (h - z) / eu;
        params[1] = (-h - z) / eu;
        return 2;
    }
    const float disc = J * J - (F - rSq) * R;
    // Square to the axis, the cap divisions by eu are unusable, so only the height is checked and
    // the side equation solved. Radius 1 and a start 3 short of the axis with unit direction give
    // R = 1, F = 9, J = -3, disc = 1 and parameters 2 and 4.
    if (fabsf(eu) <= kCollideEpsilon) {
        if (h < fabsf(z) || disc < 0.0f) {
            return 0;
        }
        if (disc > 0.0f) {
            const float root = sqrtf(disc);
            params[0] = (-J - root) / R;
            params[1] = (-J + root) / R;
            return 2;
        }
        params[0] = -J / R;
        return 1;
    }
    int written = 0;
    const float t1 = (h - z) / eu;
    const float t2 = (-h - z) / eu;
    for (const float t : {t1, t2}) {
        const float a = v + t * ex;
        const float b = w + t * ey;
        if (a * a + b * b <= rSq) {
            params[written++] = t;
        }
    }
    // A line crosses the surface of a convex body at two points at most, so with both caps hit the
    // side needs no test.
    if (written == 2) {
        return 2;
    }
    if (disc < 0.0f) {
        return 0;
    }
    const float lo = t1 < t2 ? t1 : t2;
    const float hi = t1 < t2 ? t2 : t1;
    float roots[2];
    int rootCount = 1;
    if (disc > 0.0f) {
        const float root = sqrtf(disc);
        roots[0] = (-J - root) / R;
        roots[1] = (-J + root) / R;
        rootCount = 2;
    } else {
        roots[0] = -J / R;
    }
    for (int i = 0; i < rootCount && written < 2; ++i) {
        const float t = roots[i];
        // Side roots belong to the endless cylinder; only those between the two cap planes lie on
        // the finite one.
        if (lo <= t && t <= hi && fabsf(t * eu + z) <= h) {
            params[written++] = t;
        }
    }
    return written;
}

void projectBoxMax(const SBaseBox& box, const CVector& v, float& out)
{
    // Each axis adds its extent times |dir . v|, the furthest reach of the box along v. Extents 1,
    // 2, 3 on the coordinate axes with v = (1, 1, 0) give 3. The result scales with the length of
    // v, as in the other projections here.
    float half = 0.0f;
    for (int a = 0; a < 3; ++a) {
        half += box.axes[a].extent * fabsf(box.axes[a].dir.dotProduct(v));
    }
    out = box.centre.dotProduct(v) + half;
}

void projectBoxMin(const SBaseBox& box, const CVector& v, float& out)
{
    float half = 0.0f;
    for (int a = 0; a < 3; ++a) {
        half += box.axes[a].extent * fabsf(box.axes[a].dir.dotProduct(v));
    }
    out = box.centre.dotProduct(v) - half;
}

void projectTube(const SBaseTube& tube, float vx, float vy, float vz, float& outMin, float& outMax)
{
    const CVector v(vx, vy, vz);
    const float axisSq = tube.axis.lengthSq();
    if (axisSq <= kCollideEpsilon) {
        outMin = kCollideFloatMax;
        outMax = kCollideFloatMinNormal;
        return;
    }
    const float c = (tube.origin + tube.axis * 0.5f).dotProduct(v);
    const float along = tube.axis.dotProduct(v);
    // Squared length of the part of v perpendicular to the axis, which rounding can push just
    // below zero, hence the clamp before the root. Axis (0, 0, 4), radius 1 and v = (3, 0, 4) give
    // along = 16, across = 25 - 16 = 9 and half = 8 + 3 = 11.
    const float across = v.lengthSq() - along * along / axisSq;
    const float half = 0.5f * fabsf(along) + tube.radius * (across > 0.0f ? sqrtf(across) : 0.0f);
    outMin = c - half;
    outMax = c + half;
}

void projectTri(const SCollisionTri& triangle, float vx, float vy, float vz, float& outMin, float& outMax)
{
    const CVector v(vx, vy, vz);
    outMin = triangle.vertex(0).dotProduct(v);
    outMax = outMin;
    for (int k = 1; k < 3; ++k) {
        const float p = triangle.vertex(k).dotProduct(v);
        if (p < outMin) {
            outMin = p;
        } else if (p > outMax) {
            outMax = p;
        }
    }
}

float dt2CIPT(const float* c, const float* rot, float r, float px, float py, float pz, float* closest)
{
    const CVector centre = vec(c);
    const CVector U(rot[1], rot[5], rot[9]);
    const CVector p(px, py, pz);
    const CVector w = p - centre;
    // Splits the offset from the centre into height a along the axis and q within the circle's
    // plane; the nearest circle point lies in the direction of q. This needs U to be of unit
    // length.
    const float a = U.dotProduct(w);
    const CVector q = w - U * a;
    const float qSq = q.lengthSq();
    if (qSq > kCollideEpsilon) {
        const CVector K = centre + q * (r / sqrtf(qSq));
        if (closest != nullptr) {
            closest[0] = K.x;
            closest[1] = K.y;
            closest[2] = K.z;
        }
        return (p - K).lengthSq();
    }
    if (closest != nullptr) {
        closest[0] = kCollideFloatMax;
        closest[1] = kCollideFloatMax;
        closest[2] = kCollideFloatMax;
    }
    // On the axis every circle point is equally far, so the distance is known although no single
    // nearest point exists: r = 2 at height 3 gives 4 + 9 = 13.
    return r * r + a * a;
}

float dt2CISG(const float* c, const float* rot, float r, const float* p, const float* d, float* closest, float* t)
{
    const CVector U(rot[1], rot[5], rot[9]);
    const CVector delta = vec(p) - vec(c);
    const CVector direction = vec(d);
    const float a = U.dotProduct(direction);
    const float b = delta.dotProduct(direction);
    const float kc = U.dotProduct(delta);
    const float E = direction.lengthSq();
    // Along the segment, h t² + 2 g t + k is the squared distance from the circle's axis, while E
    // t + b is half the derivative of the squared distance from its centre.
    const float g = b - a * kc;
    const float h = E - a * a;
    const float k = delta.lengthSq() - kc * kc;
    const float r2 = r * r;
    // The stationary points of the distance along the line.
    float roots[4];
    int count = 0;
    // Setting the derivative to zero and squaring away the root gives (E t + b)² (h t² + 2 g t +
    // k) = r2 (h t + g)², passed here from the constant term up to t⁴. Squaring can add roots that
    // are not minima; they do no harm, as the loop measures the real distance at each.
    CalcRootA(roots, &count, b * b * k - r2 * g * g, 2.0f * b * E * k + 2.0f * b * b * g - 2.0f * r2 * g * h,
              b * b * h + E * E * k + 4.0f * b * g * E - r2 * h * h, 2.0f * g * E * E + 2.0f * b * E * h, E * E * h,
              kQuarticTolerance);
    float best = kCollideFloatMax;
    for (int i = 0; i < count; ++i) {
        // A root beyond an end is pulled back to that end, which is how the segment's end points
        // come to be considered.
        const float at = fminf(fmaxf(roots[i], 0.0f), 1.0f);
        float circlePoint[3];
        const float distance =
            dt2CIPT(c, rot, r, p[0] + at * d[0], p[1] + at * d[1], p[2] + at * d[2], circlePoint);
        // Strictly less, so of equally near candidates the first root wins. When the nearest point
        // lies on the axis, closest receives the marker values from dt2CIPT.
        if (distance < best) {
            best = distance;
            if (t != nullptr) {
                *t = at;
            }
            if (closest != nullptr) {
                closest[0] = circlePoint[0];
                closest[1] = circlePoint[1];
                closest[2] = circlePoint[2];
            }
        }
    }
    return best;
}
