// How deeply two convex collide meshes overlap: the GJK distance search on their difference A - B
// decides whether they meet, and when they do the expanding polytope grows the final simplex until
// its face nearest the origin gives the penetration vector and a witness point on each shape. The
// shapes are reached only through their support function. Every buffer lives inside the object,
// which the caller builds on its stack for one query: nothing is allocated.
#pragma once

#include "collision/collision_primitives.h"
#include "foundation/math/vector.h"
#include "sdk/types.h"

class CCollide_GJK {
public:
    static constexpr int kMaxPoints = 100;
    static constexpr int kMaxFaces = 100;
    static constexpr int kMaxHorizonEdges = 200;

    // One triangle of the polytope; neighbouring faces run along a shared edge in opposite directions.
    struct SFaceGJK;

    // The horizon: the edges (face, edge index) around the faces the new point sees, as a closed chain.
    struct SEdgeBuffer {
        SFaceGJK** face;
        s32* edge;
        s32 count;
        s32 capacity;
        // Set when the chain would not fit; the polytope step then stops.
        bool overflow;
    };

    struct SFaceGJK {
        // Walks away from the face it was reached from (through edgeIndex) over the faces that see w,
        // killing them and collecting the edges of the first faces that do not.
        void silhouette(int edgeIndex, const float* w, SEdgeBuffer& buffer);

        s32 vertex[3];
        float dist2;
        float det;
        float lambda1;
        float lambda2;
        CVector closest;
        s32 adjEdge[3];
        SFaceGJK* adj[3];
        u8 live;
        SFaceGJK* next;
    };

    CCollide_GJK();

    // 1 when the shapes intersect (v zeroed), 0 when not (v the last search axis). v starts as the
    // first search axis.
    int intersect(float* v, const SCollisionCollideMesh* a, const SCollisionCollideMesh* b);
    // 1 with v the penetration vector (the point of the boundary of A - B nearest the origin) and the
    // witness points on A and B; 0 when the shapes do not intersect or no polytope could be built.
    int penetrate(float* v, float* pointA, float* pointB, const SCollisionCollideMesh* a,
                  const SCollisionCollideMesh* b);

    // Adds the support point of A - B along -v in the first free simplex slot; false when it repeats
    // a point of the simplex.
    bool calcSupportPointsFromAxis(float* v, const SCollisionCollideMesh* a, const SCollisionCollideMesh* b);
    // Johnson's sub-determinants for the newest point.
    void calcDeterminants();
    // Keeps the smallest sub-simplex holding the point nearest the origin and writes that point to v;
    // false when no sub-simplex is valid.
    bool calcAxisAndSimplex(float* v);
    void getAxis(float* v, int subset);
    bool isDegenerate(const float* w) const;
    bool expandLineToTetrahedron(const SCollisionCollideMesh* a, const SCollisionCollideMesh* b);
    bool expandTriangleToTetrahedron(const SCollisionCollideMesh* a, const SCollisionCollideMesh* b);
    // Null, consuming nothing, when no face is free or the triangle is degenerate; the face is queued
    // only when its plane's nearest point lies on it and its distance lies within the bounds.
    SFaceGJK* addFace(int i0, int i1, int i2, float lowerBound, float upperBound);
    static bool isOriginContained(const float* a, const float* b, const float* c, const float* d);

    float det[16][4];
    float dp[4][4];
    CVector p[kMaxPoints];
    CVector q[kMaxPoints];
    CVector y[kMaxPoints];
    float y2[4];
    float maxLen2;
    s32 bits;
    s32 last;
    s32 lastBit;
    s32 allBits;
    float relError;
    float epaRelError;
    SFaceGJK* faceQueue;
    SFaceGJK* freeFaces;
    SFaceGJK faces[kMaxFaces];

private:
    bool isValidSubset(int subset) const;
    // Writes the support points of A along dirA and of B along -dirA into slot k.
    void supportInto(int k, const CVector& dirA, const SCollisionCollideMesh* a, const SCollisionCollideMesh* b);
    void copySlot(int to, int from);
    void resetFaces();
};
