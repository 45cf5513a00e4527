/*
 * Tests two convex meshes for overlap by GJK and, when they do overlap, finds the penetration
 * vector and a contact point on each by growing a polytope. The meshes are seen only through their
 * support points, and the work is done on differences y = p - q, where p comes from the first mesh
 * and q from the second. The GJK loop keeps a simplex of up to four slots, marked in bits;
 * penetrate packs those slots, completes them to a tetrahedron and goes on using the same arrays
 * as the polytope's vertices. Faces come from a fixed pool refilled at the start of each
 * expansion. All of this is held in the object, so one object can serve one query at a time.
 */
#include "collision/collide_gjk.h"

#include "collision/collide_clip.h"

namespace {

CVector vec(const float* f)
{
    return CVector(f[0], f[1], f[2]);
}

void store(float* out, const CVector& v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

CVector support(const SCollisionCollideMesh* mesh, const CVector& dir)
{
    const float d[3] = {dir.x, dir.y, dir.z};
    float out[3] = {0.0f, 0.0f, 0.0f};
    mesh->getSupportPoint(out, d);
    return vec(out);
}

// The 120-degree turn about the unit axis u, from the quaternion (0.8660254 u, 0.5).
CVector turnThird(const CVector& u, const CVector& d)
{
    // A quaternion holds half the turn, hence the sine and cosine of 60 degrees. u has to be a
    // unit vector, or the rows built below are no rotation. About the z axis, (1, 0, 0) becomes
    // (-0.5, 0.866, 0).
    const float s = 0.8660254f;
    const float w = 0.5f;
    const float x = s * u.x;
    const float y = s * u.y;
    const float z = s * u.z;
    const CVector r0(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - w * z), 2.0f * (x * z + w * y));
    const CVector r1(2.0f * (x * y + w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - w * x));
    const CVector r2(2.0f * (x * z - w * y), 2.0f * (y * z + w * x), 1.0f - 2.0f * (x * x + y * y));
    return CVector(r0.dotProduct(d), r1.dotProduct(d), r2.dotProduct(d));
}

}  // namespace

CCollide_GJK::CCollide_GJK()
    : maxLen2(0.0f),
      bits(0),
      last(0),
      lastBit(0),
      allBits(0),
      relError(1.1920929e-5f),
      epaRelError(1.1920929e-5f),
      faceQueue(nullptr),
      freeFaces(nullptr)
{
    resetFaces();
}

void CCollide_GJK::resetFaces()
{
    // Faces dropped during an expansion are not put back in the free list, so this is the one
    // place that refills the pool. Any face pointer from an earlier query is reused afterwards.
    for (int i = 0; i < kMaxFaces - 1; ++i) {
        faces[i].next = &faces[i + 1];
    }
    faces[kMaxFaces - 1].next = nullptr;
    freeFaces = &faces[0];
    faceQueue = nullptr;
}

int CCollide_GJK::intersect(float* v, const SCollisionCollideMesh* a, const SCollisionCollideMesh* b)
{
    // The caller's v is the first search direction. On a return of 0 it holds the last direction
    // searched, and on 1 it is zeroed. A 0 is also returned when the search stalls without a
    // decision.
    bits = 0;
    allBits = 0;
    float mu = kCollideFloatMax;
    for (;;) {
        if (!calcSupportPointsFromAxis(v, a, b)) {
            return 0;
        }
        // The new point is the lowest of the difference shape along v. If even that lies beyond
        // the origin, the plane across v separates the meshes.
        if (vec(v).dotProduct(y[last]) > 0.0f) {
            return 0;
        }
        // allBits has to be set before the simplex is reduced: it names every slot with a
        // determinant this round, including those about to be dropped, and the next round's
        // duplicate check reads it.
        allBits = bits | lastBit;
        calcDeterminants();
        if (!calcAxisAndSimplex(v)) {
            return 0;
        }
        const float lengthSq = vec(v).lengthSq();
        // v has to become shorter by a relative margin each round. Without this exit, rounding
        // could keep the loop cycling between equally near simplices.
        if (mu - lengthSq <= kCollideEpsilon * mu) {
            return 0;
        }
        // Four kept points enclose the origin, and a v that is tiny against the largest simplex
        // point counts as zero. Either way the meshes overlap. Continuing only below 15 also
        // guarantees a free slot for the next point.
        if (bits < 15 && lengthSq > relError * maxLen2) {
            mu = lengthSq;
            continue;
        }
        store(v, CVector(0.0f, 0.0f, 0.0f));
        return 1;
    }
}

bool CCollide_GJK::calcSupportPointsFromAxis(float* v, const SCollisionCollideMesh* a, const SCollisionCollideMesh* b)
{
    last = 0;
    lastBit = 1;
    while (bits & lastBit) {
        ++last;
        lastBit <<= 1;
    }
    const CVector axis = vec(v);
    // The first mesh is searched against the axis and the second along it, so that the difference
    // of the two is the lowest point of the difference shape.
    const CVector pa = support(a, -axis);
    const CVector pb = support(b, axis);
    const CVector w = pa - pb;
    const float wf[3] = {w.x, w.y, w.z};
    // A repeated point cannot bring the simplex nearer. The check comes before the slot is
    // written, because that slot may still hold a point dropped in the last round, which has to be
    // recognised too.
    if (isDegenerate(wf)) {
        return false;
    }
    p[last] = pa;
    q[last] = pb;
    y[last] = w;
    y2[last] = w.lengthSq();
    return true;
}

bool CCollide_GJK::isDegenerate(const float* w) const
{
    for (int i = 0; i < 4; ++i) {
        if ((allBits & (1 << i)) != 0 && fabsf(y[i].x - w[0]) <= kCollideEpsilon &&
            fabsf(y[i].y - w[1]) <= kCollideEpsilon && fabsf(y[i].z - w[2]) <= kCollideEpsilon) {
            return true;
        }
    }
    return false;
}

void CCollide_GJK::calcDeterminants()
{
    // det[subset][i] is the unnormalised weight of point i in the point nearest the origin over
    // that subset. Only subsets that include the new slot are computed; the rest are still valid
    // from earlier rounds because kept points do not change slots.
    const int n = last;
    for (int i = 0; i < 4; ++i) {
        if (bits & (1 << i)) {
            dp[i][n] = dp[n][i] = y[i].dotProduct(y[n]);
        }
    }
    dp[n][n] = y[n].dotProduct(y[n]);
    det[lastBit][n] = 1.0f;
    for (int i = 0; i < 4; ++i) {
        const int bitI = 1 << i;
        if ((bits & bitI) == 0) {
            continue;
        }
        const int s2 = bitI | lastBit;
        // For y[i] = (1, 0, 0) and y[n] = (-3, 0, 0), dp[n][n] = 9 and dp[n][i] = -3, so the
        // weights are 12 and 4, and (12 * 1 - 4 * 3) / 16 = 0 puts the nearest point on the
        // origin.
        det[s2][i] = dp[n][n] - dp[n][i];
        det[s2][n] = dp[i][i] - dp[i][n];
        for (int j = 0; j < i; ++j) {
            const int bitJ = 1 << j;
            if ((bits & bitJ) == 0) {
                continue;
            }
            // Each determinant of a three-point subset from those of the two-point subset without it.
            const int s3 = bitJ | s2;
            det[s3][j] = det[s2][i] * (dp[i][i] - dp[i][j]) + det[s2][n] * (dp[n][i] - dp[n][j]);
            det[s3][i] = det[bitJ | lastBit][j] * (dp[j][j] - dp[j][i]) +
                         det[bitJ | lastBit][n] * (dp[n][j] - dp[n][i]);
            det[s3][n] = det[bitJ | bitI][j] * (dp[j][j] - dp[j][n]) + det[bitJ | bitI][i] * (dp[i][j] - dp[i][n]);
        }
    }
    // The indices 14, 13, 11 and 7 are the three-point subsets that leave out slot 0, 1, 2 and 3.
    // They must be complete before this step, which is why it follows the loop.
    if (allBits == 15) {
        det[15][0] = det[14][1] * (dp[1][1] - dp[1][0]) + det[14][2] * (dp[2][1] - dp[2][0]) +
                     det[14][3] * (dp[3][1] - dp[3][0]);
        det[15][1] = det[13][0] * (dp[0][0] - dp[0][1]) + det[13][2] * (dp[2][0] - dp[2][1]) +
                     det[13][3] * (dp[3][0] - dp[3][1]);
        det[15][2] = det[11][0] * (dp[0][0] - dp[0][2]) + det[11][1] * (dp[1][0] - dp[1][2]) +
                     det[11][3] * (dp[3][0] - dp[3][2]);
        det[15][3] = det[7][0] * (dp[0][0] - dp[0][3]) + det[7][1] * (dp[1][0] - dp[1][3]) +
                     det[7][2] * (dp[2][0] - dp[2][3]);
    }
}

bool CCollide_GJK::isValidSubset(int subset) const
{
    // A subset holds the nearest point when each of its own weights is positive and adding any
    // other current point would give that point no positive weight. The determinants read for the
    // larger subsets exist only if subset contains lastBit, as both callers ensure.
    for (int i = 0; i < 4; ++i) {
        const int bit = 1 << i;
        if ((allBits & bit) == 0) {
            continue;
        }
        if (subset & bit) {
            if (!(det[subset][i] > 0.0f)) {
                return false;
            }
        } else if (det[subset | bit][i] > 0.0f) {
            return false;
        }
    }
    return true;
}

bool CCollide_GJK::calcAxisAndSimplex(float* v)
{
    // Runs through the subsets of the old simplex and adds the new point to each, so the new point
    // is kept in whatever is chosen. In the first round bits is 0 and the loop is skipped.
    for (int s = bits; s > 0; --s) {
        if ((s & bits) == s && isValidSubset(s | lastBit)) {
            bits = s | lastBit;
            getAxis(v, bits);
            return true;
        }
    }
    if (isValidSubset(lastBit)) {
        bits = lastBit;
        maxLen2 = y2[last];
        store(v, y[last]);
        return true;
    }
    // Rounding can leave no subset that passes. intersect then gives up with v unchanged.
    return false;
}

void CCollide_GJK::getAxis(float* v, int subset)
{
    // sum is above zero because isValidSubset has required a positive weight for each point used.
    // maxLen2 is gathered here as the scale for the zero test in intersect.
    float sum = 0.0f;
    CVector point(0.0f, 0.0f, 0.0f);
    maxLen2 = 0.0f;
    for (int i = 0; i < 4; ++i) {
        if (subset & (1 << i)) {
            sum += det[subset][i];
            point += y[i] * det[subset][i];
            if (y2[i] > maxLen2) {
                maxLen2 = y2[i];
            }
        }
    }
    store(v, point * (1.0f / sum));
}

void CCollide_GJK::supportInto(int k, const CVector& dirA, const SCollisionCollideMesh* a,
                               const SCollisionCollideMesh* b)
{
    p[k] = support(a, dirA);
    q[k] = support(b, -dirA);
    y[k] = p[k] - q[k];
}

// y2, dp and det are not moved along, so after a copy the GJK tables no longer match the slots. A
// new search therefore has to begin from an empty simplex, as intersect does.
void CCollide_GJK::copySlot(int to, int from)
{
    p[to] = p[from];
    q[to] = q[from];
    y[to] = y[from];
}

bool CCollide_GJK::isOriginContained(const float* a, const float* b, const float* c, const float* d)
{
    const float* const sets[4][4] = {{a, b, c, d}, {b, c, d, a}, {c, d, a, b}, {d, a, b, c}};
    for (const auto& s : sets) {
        const CVector first = vec(s[0]);
        const CVector m = (vec(s[1]) - first).crossProduct(vec(s[2]) - first);
        // Along each face's normal the origin must lie between the face and the opposite corner.
        // Offsets of 2 and -1 pass; 2 and 1 fail, since then all four corners lie on one side of
        // the origin.
        if ((m.dotProduct(first) <= 0.0f) == (m.dotProduct(vec(s[3])) <= 0.0f)) {
            return false;
        }
    }
    return true;
}

bool CCollide_GJK::expandLineToTetrahedron(const SCollisionCollideMesh* a, const SCollisionCollideMesh* b)
{
    CVector u = y[1] - y[0];
    collide_Normalize(u.x, u.y, u.z);
    // Across u by dropping its smallest component.
    CVector d1;
    // The two larger components are swapped with one sign changed, so d1 cannot come out as zero
    // for a unit u. For u = (0, 0.6, 0.8) it is (0, -0.8, 0.6).
    if (fabsf(u.x) <= fabsf(u.y)) {
        d1 = fabsf(u.x) > fabsf(u.z) ? CVector(-u.y, u.x, 0.0f) : CVector(0.0f, -u.z, u.y);
    } else {
        d1 = fabsf(u.y) >= fabsf(u.z) ? CVector(-u.y, u.x, 0.0f) : CVector(-u.z, 0.0f, u.x);
    }
    const CVector d2 = turnThird(u, d1);
    const CVector d3 = turnThird(u, d2);
    supportInto(2, d1, a, b);
    supportInto(3, d2, a, b);
    supportInto(4, d3, a, b);
    // The three new points form a triangle around the segment, with a tetrahedron towards each
    // end. The half that holds the origin is kept, and slot 4 moves into the place of the unused
    // end so that the corners are slots 0 to 3.
    if (isOriginContained(&y[0].x, &y[2].x, &y[3].x, &y[4].x)) {
        copySlot(1, 4);
        return true;
    }
    if (isOriginContained(&y[1].x, &y[2].x, &y[3].x, &y[4].x)) {
        copySlot(0, 4);
        return true;
    }
    return false;
}

bool CCollide_GJK::expandTriangleToTetrahedron(const SCollisionCollideMesh* a, const SCollisionCollideMesh* b)
{
    const CVector n = (y[1] - y[0]).crossProduct(y[2] - y[0]);
    // The origin lies in or close to the triangle, so the missing corner may be on either side.
    // Both are fetched, and the one whose tetrahedron holds the origin ends up in slot 3.
    supportInto(3, n, a, b);
    supportInto(4, -n, a, b);
    if (isOriginContained(&y[0].x, &y[1].x, &y[2].x, &y[4].x)) {
        copySlot(3, 4);
        return true;
    }
    return isOriginContained(&y[0].x, &y[1].x, &y[2].x, &y[3].x);
}

CCollide_GJK::SFaceGJK* CCollide_GJK::addFace(int i0, int i1, int i2, float lowerBound, float upperBound)
{
    if (freeFaces == nullptr) {
        return nullptr;
    }
    const CVector e1 = y[i1] - y[i0];
    const CVector e2 = y[i2] - y[i0];
    CVector n = e1.crossProduct(e2);
    // Written as a negated comparison so that a NaN is turned away along with slivers. The
    // rejections come before a face is taken from the pool, so a refused face costs nothing.
    if (!(collide_Normalize(n.x, n.y, n.z) > kCollideEpsilon)) {
        return nullptr;
    }
    const float e11 = e1.lengthSq();
    const float e22 = e2.lengthSq();
    const float e12 = e1.dotProduct(e2);
    const float faceDet = e11 * e22 - e12 * e12;
    if (!(faceDet > kCollideEpsilon)) {
        return nullptr;
    }
    SFaceGJK* face = freeFaces;
    freeFaces = face->next;
    face->vertex[0] = i0;
    face->vertex[1] = i1;
    face->vertex[2] = i2;
    face->live = 1;
    face->next = nullptr;
    face->adj[0] = face->adj[1] = face->adj[2] = nullptr;
    face->adjEdge[0] = face->adjEdge[1] = face->adjEdge[2] = 0;
    face->det = faceDet;
    const float a0 = y[i0].dotProduct(e2);
    const float b0 = y[i0].dotProduct(e1);
    // The weights of the corners i1 and i2 at the plane's nearest point, still multiplied by
    // faceDet. For corners (-1, -1, 2), (3, -1, 2) and (-1, 3, 2), faceDet = 256 and both come to
    // 64, so 0.25 each leads to (0, 0, 2).
    face->lambda1 = a0 * e12 - b0 * e22;
    face->lambda2 = b0 * e12 - a0 * e11;
    face->closest = n * y[i0].dotProduct(n);
    face->dist2 = face->closest.lengthSq();

    // A face whose nearest point falls outside it, or whose distance is out of bounds, is not
    // queued for expansion. It is still returned, because it belongs to the surface and its
    // neighbours must be linked to it.
    const bool onFace =
        face->lambda1 >= 0.0f && face->lambda2 >= 0.0f && face->lambda1 + face->lambda2 <= faceDet;
    if (!onFace || !(lowerBound <= face->dist2 && face->dist2 <= upperBound)) {
        return face;
    }
    // Sorted by distance; a face as near as the first goes behind it.
    if (faceQueue == nullptr || face->dist2 < faceQueue->dist2) {
        face->next = faceQueue;
        faceQueue = face;
        return face;
    }
    SFaceGJK* before = faceQueue;
    while (before->next != nullptr && before->next->dist2 < face->dist2) {
        before = before->next;
    }
    face->next = before->next;
    before->next = face;
    return face;
}

void CCollide_GJK::SFaceGJK::silhouette(int edgeIndex, const float* w, SEdgeBuffer& buffer)
{
    if (!live) {
        return;
    }
    // A face whose plane has w on the origin's side stays, and the edge it was entered by joins
    // the horizon. With closest = (0, 0, 2) and dist2 = 4, w = (5, 0, 1) gives 2 and keeps the
    // face, while (0, 0, 3) gives 6 and removes it.
    if (closest.dotProduct(vec(w)) < dist2) {
        if (buffer.count >= buffer.capacity) {
            buffer.overflow = true;
            return;
        }
        buffer.face[buffer.count] = this;
        buffer.edge[buffer.count] = edgeIndex;
        ++buffer.count;
        return;
    }
    // Cleared before the recursion so that the walk cannot come back through this face. If the
    // face is queued it stays there, and the main loop passes over it by this flag.
    live = 0;
    // Visiting the other two edges in this fixed order makes the horizon edges come out one after
    // another around the hole, which the stitching in penetrate relies on.
    for (int k = 1; k <= 2; ++k) {
        const int e = (edgeIndex + k) % 3;
        if (adj[e] != nullptr) {
            adj[e]->silhouette(adjEdge[e], w, buffer);
        }
    }
}

int CCollide_GJK::penetrate(float* v, float* pointA, float* pointB, const SCollisionCollideMesh* a,
                            const SCollisionCollideMesh* b)
{
    if (intersect(v, a, b) == 0) {
        return 0;
    }
    int n = 0;
    // n never runs ahead of i, so packing the slots forwards does not overwrite one that is still
    // to be read.
    for (int i = 0; i < 4; ++i) {
        if (bits & (1 << i)) {
            copySlot(n++, i);
        }
    }
    // A single point means the shapes meet at the origin without a direction to expand in. From
    // here on a 0 can mean an overlap whose depth could not be found; v is then zero and the two
    // points are unwritten.
    if (n < 2) {
        return 0;
    }
    if (n == 2 && !expandLineToTetrahedron(a, b)) {
        return 0;
    }
    if (n == 3 && !expandTriangleToTetrahedron(a, b)) {
        return 0;
    }
    n = 4;

    resetFaces();
    static const int kTetra[4][3] = {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}};
    SFaceGJK* tetra[4];
    for (int i = 0; i < 4; ++i) {
        tetra[i] = addFace(kTetra[i][0], kTetra[i][1], kTetra[i][2], 0.0f, kCollideFloatMax);
        // A face through the origin has no direction from which to measure a depth, and dist2 is a
        // divisor further down.
        if (tetra[i] == nullptr || tetra[i]->dist2 == 0.0f) {
            return 0;
        }
    }
    if (faceQueue == nullptr) {
        return 0;
    }
    // Across each edge lies the face that runs along it the other way.
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 3; ++k) {
            for (int j = 0; j < 4; ++j) {
                for (int m = 0; m < 3; ++m) {
                    // Edge k runs from vertex k to vertex k + 1. Edge 0 of the first face is 0 to
                    // 1, and the second face, {0, 3, 1}, has it as edge 2, from 1 to 0.
                    if (j != i && tetra[j]->vertex[m] == tetra[i]->vertex[(k + 1) % 3] &&
                        tetra[j]->vertex[(m + 1) % 3] == tetra[i]->vertex[k]) {
                        tetra[i]->adj[k] = tetra[j];
                        tetra[i]->adjEdge[k] = m;
                    }
                }
            }
        }
    }

    SFaceGJK* horizonFaces[kMaxHorizonEdges];
    s32 horizonEdges[kMaxHorizonEdges];
    SEdgeBuffer buffer = {horizonFaces, horizonEdges, 0, kMaxHorizonEdges, false};
    float upper = kCollideFloatMax;
    SFaceGJK* f = nullptr;
    for (;;) {
        f = faceQueue;
        faceQueue = f->next;
        if (f->live) {
            if (n >= kMaxPoints) {
                break;
            }
            supportInto(n, f->closest, a, b);
            const CVector& w = y[n];
            ++n;
            // The shape reaches no further along this direction than w, so the squared distance to
            // that supporting plane limits the squared depth. With closest = (0, 0, 2) and w = (1,
            // 0, 3), reach = 6 and bound = 36 / 4 = 9.
            const float reach = f->closest.dotProduct(w);
            const float bound = reach * reach / f->dist2;
            upper = bound < upper ? bound : upper;
            if (upper <= epaRelError * f->dist2 || w == y[f->vertex[0]] || w == y[f->vertex[1]] ||
                w == y[f->vertex[2]]) {
                break;
            }
            // f is removed first, so the three walks that start from its neighbours cannot pass
            // back through it.
            f->live = 0;
            buffer.count = 0;
            buffer.overflow = false;
            for (int k = 0; k < 3; ++k) {
                if (f->adj[k] != nullptr) {
                    f->adj[k]->silhouette(f->adjEdge[k], &w.x, buffer);
                }
            }
            if (buffer.count == 0) {
                return 0;
            }
            // Running out of room for edges, faces or points ends the expansion but not the query:
            // f, the face being expanded, is then used as the answer.
            if (buffer.overflow) {
                break;
            }
            SFaceGJK* first = nullptr;
            SFaceGJK* previous = nullptr;
            bool closed = true;
            for (int i = 0; i < buffer.count; ++i) {
                SFaceGJK* g = buffer.face[i];
                const int e = buffer.edge[i];
                // The horizon edge is taken in reverse, so the new face runs along it opposite to
                // g, as adjacency requires. Its edge 0 borders g, edge 1 the next new face and
                // edge 2 the previous one.
                SFaceGJK* h = addFace(g->vertex[(e + 1) % 3], g->vertex[e], n - 1, f->dist2, upper);
                if (h == nullptr) {
                    closed = false;
                    break;
                }
                h->adj[0] = g;
                h->adjEdge[0] = e;
                g->adj[e] = h;
                g->adjEdge[e] = 0;
                if (previous == nullptr) {
                    first = h;
                } else {
                    h->adj[2] = previous;
                    h->adjEdge[2] = 1;
                    previous->adj[1] = h;
                    previous->adjEdge[1] = 2;
                    // Neighbouring new faces must share the edge from the horizon to the new
                    // point. If the horizon edges did not come out as a connected chain, the links
                    // would be false and the expansion stops.
                    if (h->vertex[2] != previous->vertex[2] || h->vertex[0] != previous->vertex[1]) {
                        closed = false;
                        break;
                    }
                }
                previous = h;
            }
            if (!closed) {
                break;
            }
            // The last new face is joined to the first, which closes the fan around the new point.
            first->adj[2] = previous;
            first->adjEdge[2] = 1;
            previous->adj[1] = first;
            previous->adjEdge[1] = 2;
        }
        // The queue is sorted by distance, so once its head lies beyond upper, no face left in it
        // can matter.
        if (faceQueue == nullptr || upper < faceQueue->dist2) {
            break;
        }
    }

    store(v, f->closest);
    // The same corner weights are applied to the points of each mesh separately. As y = p - q in
    // each slot, pointA - pointB equals v up to rounding.
    const float l1 = f->lambda1 / f->det;
    const float l2 = f->lambda2 / f->det;
    const int* vx = f->vertex;
    store(pointA, p[vx[0]] + (p[vx[1]] - p[vx[0]]) * l1 + (p[vx[2]] - p[vx[0]]) * l2);
    store(pointB, q[vx[0]] + (q[vx[1]] - q[vx[0]]) * l1 + (q[vx[2]] - q[vx[0]]) * l2);
    return 1;
}
