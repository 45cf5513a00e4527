// The oriented box against one triangle: the kernel's overlap test, a separating-axis search over
// the triangle normal, the three box axes and the nine edge crosses that keeps the shallowest axis,
// followed by the contact builder that axis calls for; and the box sweeping along the query's motion.
// Contacts point the way the box must move to leave the triangle and go through createResult with
// the triangle, so a shared edge or corner is reported by the triangle that owns it.
#include "collision/collide_clip.h"
#include "collision/collide_sat.h"
#include "collision/collision_info.h"
#include "physics/colliders.h"

#include <bit>
#include <cmath>
#include <initializer_list>

namespace {

constexpr float kVertexLevelTol = 0.01f;
constexpr float kShortEdgeSq = 1.0e-4f;
constexpr float kTinyAxisSq = 1.4210855e-14f;
constexpr float kFacing = 0.995f;
constexpr float kAcross = 0.1f;
constexpr float kFlat = 0.9999995f;
constexpr float kFaceAxisMin = 0.001f;
constexpr float kCornerNearSq = 1.0e-4f;
// Axis codes: 0 the triangle normal, 1 + i box axis i, 4 (i + 1) + k box axis i across edge k; the
// other side of an axis adds kOtherSide.
constexpr int kOtherSide = 16;
constexpr int kFirstEdgeCode = 4;
const char* const kBoxLabel = "boxPenetrateTriangle";

// 1 / sqrt(x) from the bit-pattern estimate and two Newton steps: close enough for a depth, and no
// division by a square root for an axis that wins.
float reciprocalSqrt(float x)
{
    const float half = 0.5f * x;
    float y = std::bit_cast<float>(0x5F375A86u - (std::bit_cast<u32>(x) >> 1));
    y = y * (1.5f - half * y * y);
    y = y * (1.5f - half * y * y);
    return y;
}

SEdgeTri edgeTriOf(const SCollisionTri& tri)
{
    SEdgeTri out;
    static_cast<SCollisionTri&>(out) = tri;
    out.computeEdges();
    return out;
}

bool isFlagged(const SCollisionTri& tri, u32 firstFlag, int k)
{
    return (tri.flags & (firstFlag << k)) != 0;
}

void contact(SCollisionInfoODE& query, const CVector& p, const CVector& n, float depth, const SCollisionTri& tri)
{
    query.createResult(p.x, p.y, p.z, n.x, n.y, n.z, depth, &tri, 0.0f, 0.0f, kBoxLabel);
}

// The shallowest axis found so far and what the builders need of it.
struct SBoxTriAxis {
    float depth;
    int code;
    CVector normal;
    int boxAxis;
    int edge;
    bool edgeFlagged;
};

}  // namespace

SCollidePointList::SCollidePointList(const SCollisionBox& box, int face) : count(4)
{
    const int a = face / 2;
    const int b = (a + 1) % 3;
    const int c = (a + 2) % 3;
    const float side = (face & 1) != 0 ? 1.0f : -1.0f;
    const CVector f = box.centre + box.axes[a].dir * (side * box.axes[a].extent);
    const CVector u = box.axes[b].dir * box.axes[b].extent;
    const CVector v = box.axes[c].dir * box.axes[c].extent;
    point[0] = f + u + v;
    point[1] = f - u + v;
    point[2] = f - u - v;
    point[3] = f + u - v;
}

bool SCollisionInfoODE::boxPenetrateTriangle(const SCollisionBox& box, const SCollisionTri& tri)
{
    const CVector n = tri.normal();
    const CVector V[3] = {tri.vertex(0), tri.vertex(1), tri.vertex(2)};
    const CVector& C = box.centre;
    const float plane = n.dotProduct(V[0]);
    if (n.dotProduct(C) < plane) {
        return false;
    }
    float lowest;
    projectBoxMin(box, n, lowest);
    if (lowest > plane) {
        return false;
    }
    SBoxTriAxis best = {plane - lowest, 0, n, 0, 0, false};

    // Box axes. One wins only where a triangle corner outside the box sits at the deepest level; a
    // corner the triangle shares leaves the triangle normal as the way out.
    for (int i = 0; i < 3; ++i) {
        const CVector& a = box.axes[i].dir;
        const float e = box.axes[i].extent;
        float p[3];
        for (int k = 0; k < 3; ++k) {
            p[k] = a.dotProduct(V[k] - C);
        }
        const float pos = e - std::fmin(p[0], std::fmin(p[1], p[2]));
        const float neg = e + std::fmax(p[0], std::fmax(p[1], p[2]));
        const float d = std::fmin(pos, neg);
        if (d < 0.0f) {
            return false;
        }
        if (!(d < best.depth)) {
            continue;
        }
        const bool negativeSide = neg < pos;
        bool taken = false;
        bool flaggedCorner = false;
        for (int k = 0; k < 3 && !flaggedCorner; ++k) {
            if (box.containsPoint(V[k]) < 0) {
                continue;
            }
            const float own = negativeSide ? e + p[k] : e - p[k];
            if (fabsf(own - d) <= kVertexLevelTol) {
                taken = true;
                flaggedCorner = isFlagged(tri, kTriVertexFlag0, k);
            }
        }
        if (!taken) {
            continue;
        }
        best.depth = d;
        best.code = negativeSide ? kOtherSide + 1 + i : 1 + i;
        best.normal = flaggedCorner ? (negativeSide ? a : -a) : n;
        best.boxAxis = i;
    }

    // Edge crosses, worked in the box's frame: there box axis i is the unit vector i, so its cross
    // with an edge has one zero component and the box's radius is a sum of two terms.
    CVector q[3];
    for (int k = 0; k < 3; ++k) {
        const CVector r = V[k] - C;
        q[k] = CVector(box.axes[0].dir.dotProduct(r), box.axes[1].dir.dotProduct(r), box.axes[2].dir.dotProduct(r));
    }
    for (int k = 0; k < 3; ++k) {
        const CVector edge = q[(k + 1) % 3] - q[k];
        if (edge.lengthSq() < kShortEdgeSq) {
            continue;
        }
        for (int i = 0; i < 3; ++i) {
            CVector L;
            switch (i) {
            case 0:
                L = CVector(0.0f, -edge.z, edge.y);
                break;
            case 1:
                L = CVector(edge.z, 0.0f, -edge.x);
                break;
            default:
                L = CVector(-edge.y, edge.x, 0.0f);
                break;
            }
            const float radius = box.axes[0].extent * fabsf(L.x) + box.axes[1].extent * fabsf(L.y) +
                                 box.axes[2].extent * fabsf(L.z);
            const float onEdge = L.dotProduct(q[k]);
            const float third = L.dotProduct(q[(k + 2) % 3]);
            const float dPos = radius - std::fmin(onEdge, third);
            const float dNeg = std::fmax(onEdge, third) + radius;
            const bool negativeSide = dNeg < dPos;
            const float d = negativeSide ? dNeg : dPos;
            if (d < 0.0f) {
                return false;
            }
            const float lengthSq = L.lengthSq();
            if (!(lengthSq > kTinyAxisSq) || !(d * d < best.depth * best.depth * lengthSq)) {
                continue;
            }
            if (negativeSide ? onEdge < third : onEdge > third) {
                continue;
            }
            best.depth = d * reciprocalSqrt(lengthSq);
            best.code = kFirstEdgeCode * (i + 1) + k + (negativeSide ? kOtherSide : 0);
            best.boxAxis = i;
            best.edge = k;
            best.edgeFlagged = isFlagged(tri, kTriEdgeFlag0, k);
        }
    }

    const int t = best.code >= kOtherSide ? best.code - kOtherSide : best.code;
    CVector N = best.normal;
    if (t >= kFirstEdgeCode) {
        if (!best.edgeFlagged) {
            N = n;
        } else {
            N = box.axes[best.boxAxis].dir.crossProduct(V[(best.edge + 1) % 3] - V[best.edge]);
            collide_Normalize(N.x, N.y, N.z);
            if (best.code < kOtherSide) {
                N = -N;
            }
        }
    }
    const float depth = best.depth;
    float delta;
    CVector m;
    const int f = box.mostParallelFace(N, delta, &m);
    const float c1 = n.dotProduct(m);
    const float c2 = n.dotProduct(N);
    const bool onBoxAxis = t >= 1 && t <= 3;
    auto towards = [&](int j) { return box.axes[j].dir.dotProduct(N); };

    if (t == 0 || c2 > kFacing) {
        // The box face lying on the triangle.
        if (c1 < -kFacing && delta < -kFacing && boxClipFaceReportResults(box, f, tri, N, depth)) {
            return true;
        }
        // A box edge lying on it.
        if (c2 > -delta) {
            int along = 2;
            for (int j = 1; j >= 0; --j) {
                if (fabsf(towards(j)) < fabsf(towards(along))) {
                    along = j;
                }
            }
            if (fabsf(towards(along)) < kAcross) {
                CVector mid = C;
                for (int j = 0; j < 3; ++j) {
                    if (j != along) {
                        const CVector step = box.axes[j].dir * box.axes[j].extent;
                        mid = towards(j) >= 0.0f ? mid - step : mid + step;
                    }
                }
                const CVector half = box.axes[along].dir * box.axes[along].extent;
                if (chClipEdgeReportResults(mid - half, mid + half, tri, N, depth) != 0) {
                    return true;
                }
            }
        }
        // A box corner pushing in.
        if (t == 0 || c2 > kFlat) {
            CVector W = C;
            for (int j = 0; j < 3; ++j) {
                const CVector step = box.axes[j].dir * box.axes[j].extent;
                W = towards(j) >= 0.0f ? W - step : W + step;
            }
            if (tri.containsPoint(W + N * (plane - N.dotProduct(W)))) {
                contact(*this, W, N, depth, tri);
                return true;
            }
            const SEdgeTri edgeTri = edgeTriOf(tri);
            bool found = false;
            CVector deepest(0.0f, 0.0f, 0.0f);
            float lowestAlong = 0.0f;
            for (int j = 0; j < 3; ++j) {
                const float h = towards(j);
                if (fabsf(h) < kFaceAxisMin) {
                    continue;
                }
                SCollidePointList list(box, h <= 0.0f ? 2 * j + 1 : 2 * j);
                clipTri(list, edgeTri);
                for (int p = 0; p < list.count; ++p) {
                    const float along = N.dotProduct(list.point[p]);
                    if (!found || along < lowestAlong) {
                        found = true;
                        lowestAlong = along;
                        deepest = list.point[p];
                    }
                }
            }
            // No clipped point at all is the deepest point at infinity: a negative depth, no contact.
            if (!found) {
                return false;
            }
            const float own = plane - lowestAlong;
            if (own < 0.0f) {
                return false;
            }
            contact(*this, deepest, N, own < depth ? own : depth, tri);
            return true;
        }
    }

    // A triangle edge cutting through the box.
    if (onBoxAxis || delta < -kFacing) {
        int across = -1;
        float acrossValue = 0.0f;
        for (int k = 2; k >= 0; --k) {
            CVector e = V[(k + 1) % 3] - V[k];
            if (e.lengthSq() < kShortEdgeSq) {
                continue;
            }
            collide_Normalize(e.x, e.y, e.z);
            const float value = fabsf(e.dotProduct(N));
            if (across < 0 || value < acrossValue) {
                across = k;
                acrossValue = value;
            }
        }
        if (across >= 0 && acrossValue < kAcross) {
            CVector a = V[across];
            CVector b = V[(across + 1) % 3];
            const float thirdAlong = N.dotProduct(V[(across + 2) % 3]);
            if (N.dotProduct(a) > thirdAlong && N.dotProduct(b) > thirdAlong) {
                float rotation[12];
                float extents[3];
                for (int j = 0; j < 3; ++j) {
                    for (int r = 0; r < 3; ++r) {
                        rotation[4 * r + j] = box.axes[j].dir[r];
                    }
                    rotation[4 * j + 3] = 0.0f;
                    extents[j] = box.axes[j].extent;
                }
                if (clipSegToBox(&a.x, &b.x, &C.x, rotation, extents)) {
                    const float faceExtent = box.axes[f / 2].extent;
                    for (const CVector& P : {a, b}) {
                        const float own = faceExtent - m.dotProduct(P - C);
                        contact(*this, P, N, own > 0.0f ? own : 0.0f, tri);
                    }
                    return true;
                }
            }
        }
    }

    // A triangle corner inside a box face.
    if (onBoxAxis) {
        int corner = 0;
        for (int k = 1; k < 3; ++k) {
            if (N.dotProduct(V[k]) > N.dotProduct(V[corner])) {
                corner = k;
            }
        }
        contact(*this, V[corner], N, depth, tri);
        return true;
    }

    // Two crossing edges.
    if (t >= kFirstEdgeCode) {
        const int i = t / kFirstEdgeCode - 1;
        const int k = t % kFirstEdgeCode;
        CVector start = C - box.axes[i].dir * box.axes[i].extent;
        for (int j = 0; j < 3; ++j) {
            if (j != i) {
                const CVector step = box.axes[j].dir * box.axes[j].extent;
                start = towards(j) < 0.0f ? start + step : start - step;
            }
        }
        const CVector boxEdge = box.axes[i].dir * (2.0f * box.axes[i].extent);
        return chEdgeEdge(start, boxEdge, V[k], V[(k + 1) % 3] - V[k], N, depth, &tri) != 0;
    }
    return false;
}

bool SCollisionInfoODE::boxClipFaceReportResults(const SCollisionBox& box, int face, const SCollisionTri& tri,
                                                 const CVector& /*axis*/, float maxDepth)
{
    SCollidePointListValid list;
    static_cast<SCollidePointList&>(list) = SCollidePointList(box, face);
    list.edgeMask = 0;
    clipTriValid(list, edgeTriOf(tri));
    if (list.count == 0) {
        return false;
    }
    const CVector n = tri.normal();
    // A point cut against a shared edge still counts on a corner this triangle owns.
    for (int i = 0; i < list.count; ++i) {
        if ((list.edgeMask & (1u << i)) == 0) {
            continue;
        }
        for (int j = 0; j < 3; ++j) {
            if (!isFlagged(tri, kTriVertexFlag0, j)) {
                continue;
            }
            const CVector r = list.point[i] - tri.vertex(j);
            if ((r - n * r.dotProduct(n)).lengthSq() < kCornerNearSq) {
                list.edgeMask &= ~(1u << i);
                break;
            }
        }
    }
    const CVector V0 = tri.vertex(0);
    for (int i = 0; i < list.count; ++i) {
        if ((list.edgeMask & (1u << i)) != 0) {
            continue;
        }
        const float own = n.dotProduct(V0 - list.point[i]);
        if (own > 0.0f) {
            contact(*this, list.point[i], n, own < maxDepth ? own : maxDepth, tri);
        }
    }
    return true;
}

bool CCollisionInfo::boxSweepTriangle(const SCollisionBox& box, const SCollisionTri& tri)
{
    SCollidePointList list;
    list.count = 0;
    float t0 = 0.0f;
    float t1 = 0.0f;
    const int code = intersectTriBox(edgeTriOf(tri), box, &motion.x, 1.0f, list, &t0, &t1);
    if (code == 0) {
        return false;
    }
    if (code == 2 || fabsf(t0) < kCollideEpsilon) {
        // Already touching: the overlap's contacts, measured with the sweep's last time as the bound.
        const float saved = maxT;
        maxT = t1;
        const bool hit = boxPenetrateTriangle(box, tri);
        maxT = saved;
        return hit;
    }
    for (int i = 0; i < list.count; ++i) {
        const CVector& P = list.point[i];
        const CVector& N = list.normal[i];
        const float depth = -(1.0f - t0) * motion.dotProduct(N);
        if (depth >= 0.0f) {
            createResult(P.x, P.y, P.z, N.x, N.y, N.z, depth, &tri, t0, t1, "boxSweepTriangle");
        }
    }
    return true;
}
