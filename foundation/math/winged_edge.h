// A closed polyhedral surface of vertices, faces and half-edges with neighbour links: the
// representation on which view frustums, portal and shadow volumes are clipped and grown.
// Every face is a circular, doubly linked loop of half-edges, counter-clockwise seen from outside
// (so its Newell normal points outward); a half-edge runs from its own start vertex to the start
// of the next one, and its twin runs the other way on the neighbouring face.
// All models share three fixed pools, so building and clipping volumes every frame allocates nothing.
#pragma once

#include "foundation/math/vector.h"

class CBoundingBox3D;

class CWingedEdgeModel {
public:
    struct SFace;
    struct SEdge;

    struct SVert {
        CVector position;
        SVert* next;
        // Scratch of the operations: a mark or class, or the record's copy while copying.
        union {
            int mark;
            SVert* copy;
        };
        float dist;
    };

    struct SEdge {
        SVert* endVert() const { return next->vert; }
        // Unlinks the half-edge from its loop (clearing its twin's link) and frees it.
        void deleteMe();

        SFace* face;
        SEdge* next;
        SEdge* prev;
        SEdge* twin;
        SVert* vert;
        union {
            int flags;
            SEdge* copy;
        };
    };

    struct SFace {
        // Appends a new half-edge at the end of the loop (just before the first one) and returns it.
        SEdge* addEdge();
        // Newell's method over the loop; false (plane zeroed) for fewer than three half-edges or
        // almost no area.
        bool computePlane();
        // Removes a face of exactly two half-edges, joining their outer twins.
        bool deleteIfOnlyTwoEdges();
        int countEdges() const;

        SEdge* edge;
        CVector normal;
        float d;
        float area;
        SFace* next;
        union {
            int mark;
            SFace* copy;
        };
    };

    static constexpr int kMaxFaces = 512;
    static constexpr int kMaxVerts = 512;
    static constexpr int kMaxEdges = 2048;

    CWingedEdgeModel();
    CWingedEdgeModel(const CWingedEdgeModel& other);
    ~CWingedEdgeModel();
    // Deep copy; the source's scratch words are overwritten.
    CWingedEdgeModel& operator=(const CWingedEdgeModel& other);

    // Returns every record to the pools.
    void reset();
    SVert* allocVert();
    SFace* allocFace();
    static SEdge* allocEdge();
    static void freeEdge(SEdge* edge);

    // Removes e and merges its face into the face of its twin (which keeps its plane).
    void deleteEdgeAndMergeFaces(SEdge* e);
    void deleteEmptyFacesAndIsolatedVertices();
    void deleteDegenerateFaces();
    // Links twins by shared vertex records; quadratic, for the small models built here.
    void findEdgeTwins();
    // Corners numbered like CBoundingBox3D::corner.
    void setToBox(const CVector corners[8]);
    void setToBox(const CBoundingBox3D& box);
    // Points 0-3 are the base, numbered like a box face (0 opposite 3); point 4 is the apex.
    void setToPyramidFrustum(const CVector points[5]);

    SFace* getFirstFace() const { return m_faces; }
    SVert* getFirstVert() const { return m_verts; }
    bool isEmpty() const { return m_faces == nullptr; }
    int countFaces() const;
    int countVerts() const;
    int countEdges() const;

    // Free records left in the shared pools.
    static int countFreeFaces();
    static int countFreeVerts();
    static int countFreeEdges();

protected:
    void freeFace(SFace* face);
    void freeVert(SVert* vert);
    void addFace(SVert* const* verts, const int* order, int count);

    SFace* m_faces;
    SVert* m_verts;
};
