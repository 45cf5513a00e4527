// Convex solids for the collision tests and benchmarks: vertices and outward face loops (boxes,
// wedges, tetrahedra, prisms), handed to the collision code as a collide mesh or a convex hull, with
// double-precision references: the least overlap over the separating axes of two solids, and the
// distance from a point to a solid.
#pragma once

#include "collision/collision_primitives.h"
#include "foundation/math/xform.h"

#include <cmath>
#include <vector>

struct SConvexShape {
    std::vector<CVector> verts;
    // Outward loops: counter-clockwise seen from outside.
    std::vector<std::vector<int>> faces;

    CVector centroid() const
    {
        CVector sum(0.0f, 0.0f, 0.0f);
        for (const CVector& v : verts) {
            sum += v;
        }
        return sum * (1.0f / static_cast<float>(verts.size()));
    }

    // Reverses every loop whose normal points toward the centroid.
    void orientFaces()
    {
        const CVector c = centroid();
        for (std::vector<int>& loop : faces) {
            const CVector n = (verts[loop[1]] - verts[loop[0]]).crossProduct(verts[loop[2]] - verts[loop[0]]);
            if (n.dotProduct(verts[loop[0]] - c) < 0.0f) {
                std::vector<int> reversed(loop.rbegin(), loop.rend());
                loop = reversed;
            }
        }
    }

    // Rotates about the origin by the rows' frame (x' = x r0 + y r1 + z r2), then moves.
    void place(const CVector rows[3], const CVector& by)
    {
        for (CVector& v : verts) {
            v = rows[0] * v.x + rows[1] * v.y + rows[2] * v.z + by;
        }
    }

    // Each undirected edge once, as vertex pairs.
    std::vector<std::pair<int, int>> edges() const
    {
        std::vector<std::pair<int, int>> out;
        for (const std::vector<int>& loop : faces) {
            for (size_t i = 0; i < loop.size(); ++i) {
                const int a = loop[i];
                const int b = loop[(i + 1) % loop.size()];
                if (a < b) {
                    out.emplace_back(a, b);
                }
            }
        }
        return out;
    }
};

inline SConvexShape makeBoxShape(const CVector& half)
{
    SConvexShape s;
    for (int k = 0; k < 8; ++k) {
        s.verts.emplace_back((k & 1) ? half.x : -half.x, (k & 2) ? half.y : -half.y, (k & 4) ? half.z : -half.z);
    }
    s.faces = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    s.orientFaces();
    return s;
}

// A triangle in the xy plane swept along z from -halfDepth to +halfDepth.
inline SConvexShape makeWedgeShape(const CVector& a, const CVector& b, const CVector& c, float halfDepth)
{
    SConvexShape s;
    for (float z : {-halfDepth, halfDepth}) {
        s.verts.emplace_back(a.x, a.y, z);
        s.verts.emplace_back(b.x, b.y, z);
        s.verts.emplace_back(c.x, c.y, z);
    }
    s.faces = {{0, 1, 2}, {3, 5, 4}, {0, 3, 4, 1}, {1, 4, 5, 2}, {2, 5, 3, 0}};
    s.orientFaces();
    return s;
}

inline SConvexShape makeTetraShape(const CVector& a, const CVector& b, const CVector& c, const CVector& d)
{
    SConvexShape s;
    s.verts = {a, b, c, d};
    s.faces = {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}};
    s.orientFaces();
    return s;
}

// A prism over a regular polygon of the given number of sides in the xz plane, from y = -halfHeight
// to +halfHeight: 2 sides vertices.
inline SConvexShape makePrismShape(int sides, float radius, float halfHeight)
{
    SConvexShape s;
    std::vector<int> bottom;
    std::vector<int> top;
    for (int i = 0; i < sides; ++i) {
        const float angle = 6.2831853f * static_cast<float>(i) / static_cast<float>(sides);
        s.verts.emplace_back(radius * cosf(angle), -halfHeight, radius * sinf(angle));
        s.verts.emplace_back(radius * cosf(angle), halfHeight, radius * sinf(angle));
        bottom.push_back(2 * i);
        top.push_back(2 * i + 1);
    }
    s.faces.push_back(bottom);
    s.faces.push_back(top);
    for (int i = 0; i < sides; ++i) {
        const int j = (i + 1) % sides;
        s.faces.push_back({2 * i, 2 * i + 1, 2 * j + 1, 2 * j});
    }
    s.orientFaces();
    return s;
}

// The shape as a static collide mesh (faces fanned into triangles); owns its mesh storage.
class CShapeMesh {
public:
    explicit CShapeMesh(const SConvexShape& shape)
    {
        for (const std::vector<int>& loop : shape.faces) {
            for (size_t i = 1; i + 1 < loop.size(); ++i) {
                tris.push_back({static_cast<u16>(loop[0]), static_cast<u16>(loop[i]), static_cast<u16>(loop[i + 1])});
            }
        }
        SCollisionCollideMesh::SMeshSetup setup;
        setup.verts = shape.verts.data();
        setup.numVerts = static_cast<int>(shape.verts.size());
        setup.tris = reinterpret_cast<const u16(*)[3]>(tris.data());
        setup.numTris = static_cast<int>(tris.size());
        mesh.constructor();
        mesh.kind = SCollisionCollideMesh::kKindStatic;
        mesh.resize(setup.numTris, false);
        mesh.initStart(setup, xformIdentity);
    }
    ~CShapeMesh() { mesh.reset(); }
    CShapeMesh(const CShapeMesh&) = delete;
    CShapeMesh& operator=(const CShapeMesh&) = delete;

    SCollisionCollideMesh mesh;

private:
    struct STri {
        u16 v[3];
    };
    std::vector<STri> tris;
};

// The arrays a convex hull reads, kept alive with it.
class CShapeHull {
public:
    explicit CShapeHull(const SConvexShape& shape) : verts(shape.verts), loops(shape.faces.size())
    {
        for (size_t f = 0; f < shape.faces.size(); ++f) {
            for (int i = 0; i < kHullFaceVertMax; ++i) {
                loops[f].v[i] = i < static_cast<int>(shape.faces[f].size()) ? static_cast<u8>(shape.faces[f][i])
                                                                              : kHullNoVert;
            }
        }
        for (const auto& e : shape.edges()) {
            edges.push_back({static_cast<u8>(e.first), static_cast<u8>(e.second)});
        }
        centre = shape.centroid();
    }

    // Points the hull record at these arrays.
    void setup(SCollisionConvexHull& hull)
    {
        hull.setupConvexHull(centre, verts.data(), static_cast<int>(verts.size()),
                             reinterpret_cast<unsigned char(*)[kHullFaceVertMax]>(loops.data()),
                             static_cast<int>(loops.size()), edges.data(), static_cast<int>(edges.size()));
    }

    std::vector<CVector> verts;
    CVector centre;

private:
    struct SLoop {
        unsigned char v[kHullFaceVertMax];
    };
    std::vector<SLoop> loops;
    std::vector<SCollisionConvexHull::SEdge> edges;
};

struct SRefVec {
    double x;
    double y;
    double z;
};

inline SRefVec refVec(const CVector& v)
{
    return SRefVec{v.x, v.y, v.z};
}

inline SRefVec refSub(const SRefVec& a, const SRefVec& b)
{
    return SRefVec{a.x - b.x, a.y - b.y, a.z - b.z};
}

inline double refDot(const SRefVec& a, const SRefVec& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline SRefVec refCross(const SRefVec& a, const SRefVec& b)
{
    return SRefVec{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline void refInterval(const SConvexShape& s, const SRefVec& axis, double& lo, double& hi)
{
    lo = 1e300;
    hi = -1e300;
    for (const CVector& v : s.verts) {
        const double p = refDot(refVec(v), axis);
        lo = p < lo ? p : lo;
        hi = p > hi ? p : hi;
    }
}

// The least overlap of the two solids over their face normals and edge cross products (unit axes);
// negative when they are apart (by at least its size).
inline double refLeastOverlap(const SConvexShape& a, const SConvexShape& b)
{
    std::vector<SRefVec> axes;
    for (const SConvexShape* s : {&a, &b}) {
        for (const std::vector<int>& loop : s->faces) {
            const SRefVec o = refVec(s->verts[loop[0]]);
            axes.push_back(refCross(refSub(refVec(s->verts[loop[1]]), o), refSub(refVec(s->verts[loop[2]]), o)));
        }
    }
    for (const auto& ea : a.edges()) {
        for (const auto& eb : b.edges()) {
            axes.push_back(refCross(refSub(refVec(a.verts[ea.second]), refVec(a.verts[ea.first])),
                                    refSub(refVec(b.verts[eb.second]), refVec(b.verts[eb.first]))));
        }
    }
    double least = 1e300;
    for (const SRefVec& raw : axes) {
        const double length = std::sqrt(refDot(raw, raw));
        if (length < 1e-9) {
            continue;
        }
        const SRefVec axis{raw.x / length, raw.y / length, raw.z / length};
        double loA;
        double hiA;
        double loB;
        double hiB;
        refInterval(a, axis, loA, hiA);
        refInterval(b, axis, loB, hiB);
        const double overlap = std::fmin(hiA - loB, hiB - loA);
        least = overlap < least ? overlap : least;
    }
    return least;
}

// Distance from the point to the solid (0 inside).
inline double refPointDistance(const SConvexShape& s, const CVector& point)
{
    const SRefVec p = refVec(point);
    bool inside = true;
    double best = 1e300;
    for (const std::vector<int>& loop : s.faces) {
        const SRefVec o = refVec(s.verts[loop[0]]);
        SRefVec n = refCross(refSub(refVec(s.verts[loop[1]]), o), refSub(refVec(s.verts[loop[2]]), o));
        const double length = std::sqrt(refDot(n, n));
        n = SRefVec{n.x / length, n.y / length, n.z / length};
        const double height = refDot(refSub(p, o), n);
        inside = inside && height <= 0.0;
        // The plane's foot when it lies inside every side, else the nearest side segment.
        bool within = true;
        double side = 1e300;
        for (size_t i = 0; i < loop.size(); ++i) {
            const SRefVec a = refVec(s.verts[loop[i]]);
            const SRefVec b = refVec(s.verts[loop[(i + 1) % loop.size()]]);
            const SRefVec e = refSub(b, a);
            within = within && refDot(refCross(e, refSub(p, a)), n) >= 0.0;
            double t = refDot(refSub(p, a), e) / refDot(e, e);
            t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
            const SRefVec d = refSub(p, SRefVec{a.x + e.x * t, a.y + e.y * t, a.z + e.z * t});
            const double dd = std::sqrt(refDot(d, d));
            side = dd < side ? dd : side;
        }
        const double face = within ? std::fabs(height) : side;
        best = face < best ? face : best;
    }
    return inside ? 0.0 : best;
}
