// The shape records a collision query carries as its primitive and the narrow-phase tests take as
// arguments: ray, sphere, particle path, oriented box, capsule and cylinder, convex hull and the
// collide mesh. Each fills itself from set-up data, bounds itself at rest and over a motion, and
// expresses itself in a model's frame (P, R), where a world point w becomes R^T (w - P). Plain
// records without constructors: they share the query's primitive storage, so the hull and the mesh
// have explicit construct and release operations.
#pragma once

#include "collision/collide_records.h"
#include "foundation/math/bounding_box.h"
#include "foundation/math/matrix.h"
#include "foundation/math/xform.h"
#include "sdk/types.h"

// A hull face's vertex loop holds at most this many indices; a shorter loop ends at kHullNoVert.
constexpr int kHullFaceVertMax = 16;
constexpr u8 kHullNoVert = 0xFF;

// The margin every primitive bound is grown by.
constexpr float kPrimitiveBoundMargin = 0.05f;

struct SCollisionRay {
    void setup(const float* startPoint, const float* endPoint);
    void instance(const SCollisionRay& src, const CVector& P, const CMatrix& R);

    CVector start;
    CVector end;
    CVector delta;
    CVector dir;
    float length;
};

struct SBaseSphere {
    CVector centre;
    float radius;
    float radiusSq;
};

struct SCollisionSphere : SBaseSphere {
    void setup(const float* centrePoint, float sphereRadius);
    // The centre, plus its position after t * v when t > 0, grown by the margin and the radius.
    void calcBoundingBox(CBoundingBox3D& box, float t, float vx, float vy, float vz) const;
    void instance(const SCollisionSphere& src, const CVector& P, const CMatrix& R);
};

// The path position + velocity t + acceleration t^2 / 2.
struct SCollisionParticle {
    void setup(const CVector& startPosition, const CVector& startVelocity, const CVector& constantAcceleration);
    // The path's bounds up to t, apexes included; not grown.
    void calcBoundingBox(CBoundingBox3D& box, float t) const;
    void instance(const SCollisionParticle& src, const CVector& P, const CMatrix& R);

    CVector position;
    CVector velocity;
    CVector acceleration;
};

// Face 2a has outward normal -axis a, face 2a + 1 outward normal +axis a.
struct SCollisionBox : SBaseBox {
    // Kernel rotation: three rows of four floats; axis a is its column a. Lengths are full lengths.
    void setupODE(const float* position, const float* rotation, const float* lengths);
    void calcBoundingBox(CBoundingBox3D& box) const;
    // The static bounds stretched by the whole motion v; t is not applied.
    void calcBoundingBox(CBoundingBox3D& box, float t, float vx, float vy, float vz) const;
    // The eight vertices in vertex-number order, 24 floats.
    void computeVertices(float* out) const;
    void instance(const SCollisionBox& src, const CVector& P, const CMatrix& R);
    // -1 inside, 0 within 0.01 of the surface, 1 outside.
    int containsPoint(const CVector& p) const;
    // The face whose outward normal points most against dir (dot = dir . that normal, <= 0); earlier
    // axes win ties; face 0 when no normal opposes dir.
    int mostParallelFace(const CVector& dir, float& dot, CVector* normal) const;
};

void getBoxVertex(float& x, float& y, float& z, const SBaseBox& box, int k);

// The curved part of a cylinder or capsule.
struct SBaseTube {
    CVector origin;
    float radius;
    // From the origin to the other end, not normalised.
    CVector axis;
};

// A tube wall without caps: a point at axial coordinate s lies on it when 0 <= s <= 2 halfLength.
struct SCollisionTube : SBaseTube {
    float halfLength;
    CVector axisDir;
    float radiusSq;
};

// The common part of the capsule and the cylinder: the tube and two unit vectors spanning the plane
// across the axis.
struct SCollisionSidedTube : SCollisionTube {
    void calcBoundingBox(CBoundingBox3D& box) const;
    void calcBoundingBox(CBoundingBox3D& box, float t, float vx, float vy, float vz) const;
    void instance(const SCollisionSidedTube& src, const CVector& P, const CMatrix& R);

    CVector sideX;
    CVector sideY;
};

// Points within radius of the axis segment. The axis is the kernel rotation's local z.
struct SCollisionCapsule : SCollisionSidedTube {
    void setupODE(const float* position, const float* rotation, float length, float capsuleRadius);
};

// The solid with flat caps. The axis is the kernel rotation's local y.
struct SCollisionCylinder : SCollisionSidedTube {
    void setupODE(const float* position, const float* rotation, float length, float cylinderRadius);
};

// A convex hull whose arrays usually belong to a kernel convex geom; only the face planes (and the
// vertices of an instanced hull) are its own.
struct SCollisionConvexHull {
    struct SFace {
        // Whether p lies in the face's plane (within 0.01) and inside its side planes.
        bool containsPointCH(const CVector* p, const unsigned char* vertexIndices, const CVector* vertices) const;

        CVector normal;
        float distance;
        int count;
    };

    struct SEdge {
        u8 first;
        u8 second;
    };

    void constructorConvexHull();
    void destructorConvexHull();
    void setupConvexHull(const CVector& centrePoint, CVector* vertices, int vertexCount,
                         unsigned char (*faceVertices)[kHullFaceVertMax], int faceCount, SEdge* edgeList,
                         int edgeCount);
    // Builds the face planes; a zero-area face gets a zero plane.
    void setupConvexHullFaces() const;
    void instanceConvexHull(const SCollisionConvexHull& src, const CVector& P, const CMatrix& R);
    void calcBoundingBox(CBoundingBox3D& box) const;

    // The largest (smallest) v . (x, y, z) and the first vertex reaching it.
    float computeIntervalMaxVert(float x, float y, float z, int& index) const;
    float computeIntervalMinVert(float x, float y, float z, int& index) const;
    // The face whose normal points most against dir; face 0 with dot 0 when none opposes it.
    int mostParallelFace(const CVector& dir, float& dot, CVector* normal) const;
    // The neighbour across the edge at vertex most nearly perpendicular to dir, kHullNoVert when the
    // vertex has no edge; best receives its score.
    u8 getEdgeVertPerp(u8 vertex, const CVector& dir, float& best) const;
    // The neighbour across the first edge at vertex that runs along dir (either way), or kHullNoVert.
    u8 findEdgeVert(u8 vertex, const CVector& dir) const;
    u8 findEdgeVert(u8 vertex, SEdge edge) const;
    bool faceHasVert(int face, int vertex) const;
    // -1 inside, 0 on the surface, 1 outside, with a tolerance that grows with |p|.
    int containsPointCH(const CVector* p) const;

    // Indices of face f's loop before its end marker.
    int faceVertCount(int face) const;

    int numVerts;
    int numEdges;
    int numFaces;
    mutable int faceCapacity;
    CVector centre;
    CVector* verts;
    mutable SFace* faces;
    SEdge* edges;
    unsigned char (*faceVerts)[kHullFaceVertMax];
    bool ownsVerts;
    mutable bool facesReady;

private:
    void ensureFaces() const
    {
        if (!facesReady) {
            setupConvexHullFaces();
        }
    }
};

// A triangle mesh built from a box or a triangle, static or moving.
struct SCollisionCollideMesh {
    enum {
        kKindUnset = -1,
        kKindStatic = 0,
        kKindMoving = 1,
        kKindMovingPerFace = 2,
    };

    // A face at time 0: the triangle's twelve floats, its three edge vectors and its bounds over the
    // motion (filled by calcBoundingBox).
    struct SFaceStart {
        CVector vertex(int k) const { return CVector(v[k][0], v[k][1], v[k][2]); }
        CVector normal() const { return CVector(v[0][3], v[1][3], v[2][3]); }

        float v[3][4];
        CVector edge[3];
        CBoundingBox3D box;
    };

    // A face at time 1 (kind 2 only), with its vertices' own displacements and a common one.
    struct SFaceEnd {
        CVector vertex(int k) const { return CVector(v[k][0], v[k][1], v[k][2]); }

        float v[3][4];
        CVector vertexDisplacement[3];
        CVector displacement;
    };

    // Vertices and index triples of a mesh to build; from a box it holds the box's own corners.
    struct SMeshSetup {
        SMeshSetup() : verts(nullptr), numVerts(0), tris(nullptr), numTris(0) {}
        explicit SMeshSetup(const CBoundingBox3D& box);

        const CVector* verts;
        int numVerts;
        const u16 (*tris)[3];
        int numTris;
        CVector corners[8];
    };

    void constructor();
    // Releases the face arrays and returns to the unset state.
    void reset();
    // Reuses the arrays when they are large enough and their end records match withEnds.
    void resize(int count, bool withEnds);
    void copy(const SCollisionCollideMesh& src);
    // Fills the first numTris faces from the set-up's triangles transformed by xform.
    void initStart(const SMeshSetup& setup, const CXForm& xform);
    void instance(const SCollisionCollideMesh& src, const CVector& P, const CMatrix& R);
    // Union of the face bounds up to t by kind; an unknown kind with faces stops fatally.
    void calcBoundingBox(CBoundingBox3D& box, float t) const;
    void calcAABBLinear(CBoundingBox3D& box, int face, float t) const;
    void calcAABBRotate(CBoundingBox3D& box, int face, float t) const;
    // The first time-0 face vertex with the largest v . dir.
    void getSupportPoint(float* out, const float* dir) const;
    // Face i's triangle at time t, its normal recomputed; flags of out are left alone.
    void interpolateTri(SCollisionTri& out, int face, float t, bool perVertex) const;
    // The same from the face end backwards; a mesh without face ends stops fatally.
    void backInterpolateTri(SCollisionTri& out, int face, float t, bool perVertex) const;

    int kind;
    CVector displacement;
    CVector vertexMean;
    CVector auxVector;
    int faceCount;
    SFaceStart* faceStarts;
    SFaceEnd* faceEnds;
};

// The twelve triangles of a box set-up over its corners in CBoundingBox3D::corner order, faces outward.
extern const u16 kBoxSetupTris[12][3];
