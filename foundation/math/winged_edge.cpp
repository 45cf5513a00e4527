/*
 * Stores polyhedra as linked faces, half-edges and vertices drawn from three static pools, and
 * provides the operations that build, copy, trim and empty them. A model owns a list of faces and
 * a list of vertices; half-edges are reached through their face's loop. Builders allocate vertices
 * first, then faces, and link twins last, because twins are matched by shared vertex records.
 * Edits may leave a face without half-edges in the list, and deleteEmptyFacesAndIsolatedVertices
 * later sweeps such faces and unused vertices back to the pools. The next field of each record
 * serves both its live list or loop and the free list, so a record must be unlinked before it is
 * freed.
 */
#include "foundation/math/winged_edge.h"

#include "foundation/core/fatal.h"
#include "foundation/math/bounding_box.h"

typedef CWingedEdgeModel::SVert SVert;
typedef CWingedEdgeModel::SEdge SEdge;
typedef CWingedEdgeModel::SFace SFace;

namespace {

SFace sFacePool[CWingedEdgeModel::kMaxFaces];
SVert sVertPool[CWingedEdgeModel::kMaxVerts];
SEdge sEdgePool[CWingedEdgeModel::kMaxEdges];
SFace* firstFreeFace = nullptr;
SVert* firstFreeVert = nullptr;
SEdge* firstFreeEdge = nullptr;
bool sPoolsReady = false;

// Chains every record of every pool in array order, once for the whole program.
void setUpPools()
{
    // Runs from the constructors, the allocators and the free counters, so whichever comes first
    // finds the lists built. A second run would chain records in use back into the free lists.
    if (sPoolsReady) {
        return;
    }
    sPoolsReady = true;
    for (int i = 0; i < CWingedEdgeModel::kMaxFaces; ++i) {
        sFacePool[i].next = i + 1 < CWingedEdgeModel::kMaxFaces ? &sFacePool[i + 1] : nullptr;
    }
    for (int i = 0; i < CWingedEdgeModel::kMaxVerts; ++i) {
        sVertPool[i].next = i + 1 < CWingedEdgeModel::kMaxVerts ? &sVertPool[i + 1] : nullptr;
    }
    for (int i = 0; i < CWingedEdgeModel::kMaxEdges; ++i) {
        sEdgePool[i].next = i + 1 < CWingedEdgeModel::kMaxEdges ? &sEdgePool[i + 1] : nullptr;
    }
    firstFreeFace = &sFacePool[0];
    firstFreeVert = &sVertPool[0];
    firstFreeEdge = &sEdgePool[0];
}

// Vertex order of the six box faces and the five pyramid faces; all normals come out pointing outward.
const int kBoxFaces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
// Index 4 is the apex. Each triangle crosses its base side against the direction of the base loop:
// the first has 0 to 2, the base has 2 to 0, so findEdgeTwins can pair them.
const int kPyramidTriangles[4][3] = {{4, 0, 2}, {4, 3, 1}, {4, 1, 0}, {4, 2, 3}};
// Goes round the rim: 0 and 3 are opposite corners, so 0, 1, 2, 3 would cross itself.
const int kPyramidBase[4] = {0, 1, 3, 2};

}  // namespace

// ---- half-edges and faces -------------------------------------------------------------------

void SEdge::deleteMe()
{
    // The twin must not keep pointing at a record that is about to return to the pool and be
    // handed out again.
    if (twin != nullptr) {
        twin->twin = nullptr;
    }
    // The last half-edge of a loop leaves the face empty but still in its model's list, until the
    // sweep for empty faces.
    if (next == this) {
        face->edge = nullptr;
    } else {
        prev->next = next;
        next->prev = prev;
        // The face must enter its loop at a half-edge that is still linked.
        if (face->edge == this) {
            face->edge = next;
        }
    }
    CWingedEdgeModel::freeEdge(this);
}

// The new half-edge has no start vertex yet. The caller sets vert before anything follows the loop
// through endVert().
SEdge* SFace::addEdge()
{
    SEdge* e = CWingedEdgeModel::allocEdge();
    e->face = this;
    if (edge == nullptr) {
        edge = e;
        e->next = e;
        e->prev = e;
        return e;
    }
    // The first half-edge's prev is the end of the loop. Adding C to A, B links B to C and C back
    // to A, while the face still starts at A.
    SEdge* last = edge->prev;
    last->next = e;
    e->prev = last;
    e->next = edge;
    edge->prev = e;
    return e;
}

// Each half-edge adds its share to a normal whose length is twice the enclosed area. The unit
// square (0,0,0), (1,0,0), (1,1,0), (0,1,0) sums to (0,0,2), which gives area 1 and normal +Z.
// Points p of the plane satisfy normal · p = d.
bool SFace::computePlane()
{
    CVector n(0.0f, 0.0f, 0.0f);
    CVector sum(0.0f, 0.0f, 0.0f);
    int count = 0;
    if (edge != nullptr) {
        const SEdge* e = edge;
        do {
            const CVector& a = e->vert->position;
            const CVector& b = e->endVert()->position;
            n.x += (a.y - b.y) * (a.z + b.z);
            n.y += (a.z - b.z) * (a.x + b.x);
            n.z += (a.x - b.x) * (a.y + b.y);
            sum += a;
            ++count;
            e = e->next;
        } while (e != edge);
    }
    if (count < 3) {
        normal.zero();
        d = 0.0f;
        area = 0.0f;
        return false;
    }
    const float len = n.length();
    area = len * 0.5f;
    // Below this length, an area under 0.0005, the direction is too unreliable to divide out. The
    // area keeps its small value while the zero normal marks the face for deleteDegenerateFaces.
    if (len < 0.001f) {
        normal.zero();
        d = 0.0f;
        return false;
    }
    normal = dividedBy(n, len);
    // The plane through the centroid of the loop's vertices.
    d = normal.dotProduct(sum) / static_cast<float>(count);
    return true;
}

bool SFace::deleteIfOnlyTwoEdges()
{
    if (edge == nullptr) {
        return false;
    }
    SEdge* first = edge;
    SEdge* second = first->next;
    // Rejects a loop of one half-edge and loops of three or more.
    if (second == first || second->next != first) {
        return false;
    }
    // Read before the deletions, since deleteMe clears the link of each twin and recycles the
    // half-edge.
    SEdge* outer1 = first->twin;
    SEdge* outer2 = second->twin;
    if (outer1 == second) {
        // The two are each other's twins: nothing outside to join.
        outer1 = nullptr;
        outer2 = nullptr;
    }
    first->deleteMe();
    second->deleteMe();
    // The outer half-edges join the same two vertices in opposite directions, so they become each
    // other's twins. If just one exists, it ends with a null twin. The emptied face stays in its
    // model's list.
    if (outer1 != nullptr) {
        outer1->twin = outer2;
    }
    if (outer2 != nullptr) {
        outer2->twin = outer1;
    }
    return true;
}

int SFace::countEdges() const
{
    if (edge == nullptr) {
        return 0;
    }
    int count = 0;
    const SEdge* e = edge;
    do {
        ++count;
        e = e->next;
    } while (e != edge);
    return count;
}

// ---- the model ------------------------------------------------------------------------------

CWingedEdgeModel::CWingedEdgeModel() : m_faces(nullptr), m_verts(nullptr)
{
    setUpPools();
}

// Both lists must start null, because the assignment begins with a reset that walks them.
CWingedEdgeModel::CWingedEdgeModel(const CWingedEdgeModel& other) : m_faces(nullptr), m_verts(nullptr)
{
    setUpPools();
    *this = other;
}

CWingedEdgeModel::~CWingedEdgeModel()
{
    reset();
}

void CWingedEdgeModel::reset()
{
    while (m_faces != nullptr) {
        SFace* face = m_faces;
        // Taken before freeFace reuses the next field for the free list.
        m_faces = face->next;
        while (face->edge != nullptr) {
            SEdge* e = face->edge;
            if (e->next == e) {
                face->edge = nullptr;
            } else {
                face->edge = e->next;
                // Closing the loop around e keeps it circular for the next round. Twin links are
                // left alone, unlike in deleteMe, since the half-edges on the other faces are
                // being freed as well.
                e->prev->next = e->next;
                e->next->prev = e->prev;
            }
            freeEdge(e);
        }
        freeFace(face);
    }
    while (m_verts != nullptr) {
        SVert* vert = m_verts;
        m_verts = vert->next;
        freeVert(vert);
    }
}

// Moves a record from the free list to the front of this model's list, so the list runs in reverse
// order of allocation. Position, mark and dist keep what the record last held; the caller fills in
// what it needs.
SVert* CWingedEdgeModel::allocVert()
{
    setUpPools();
    SVert* vert = firstFreeVert;
    if (vert == nullptr) {
        GTFO_FROM("winged_edge", "Out of convex polyhedra verts.");
    }
    firstFreeVert = vert->next;
    vert->next = m_verts;
    m_verts = vert;
    return vert;
}

SFace* CWingedEdgeModel::allocFace()
{
    setUpPools();
    SFace* face = firstFreeFace;
    if (face == nullptr) {
        GTFO_FROM("winged_edge", "Out of convex polyhedra faces.");
    }
    firstFreeFace = face->next;
    // A recycled face must start with no loop, or addEdge would append to a stale one. The normal,
    // d, area and mark are not cleared and mean nothing until they are set.
    face->edge = nullptr;
    face->next = m_faces;
    m_faces = face;
    return face;
}

// Static because a half-edge belongs to a face rather than to a model's list; the caller links it.
// All links are cleared, but flags keeps its old contents.
SEdge* CWingedEdgeModel::allocEdge()
{
    setUpPools();
    SEdge* e = firstFreeEdge;
    if (e == nullptr) {
        GTFO_FROM("winged_edge", "Out of convex polyhedra edges.");
    }
    firstFreeEdge = e->next;
    e->face = nullptr;
    e->next = nullptr;
    e->prev = nullptr;
    e->twin = nullptr;
    e->vert = nullptr;
    return e;
}

// Overwrites next, so the half-edge must already be out of its loop, and a caller walking that
// loop must have read next beforehand.
void CWingedEdgeModel::freeEdge(SEdge* e)
{
    e->next = firstFreeEdge;
    firstFreeEdge = e;
}

// Frees the face record alone. Its half-edges must be gone and the face unlinked from m_faces, as
// reset and the sweep for empty faces do.
void CWingedEdgeModel::freeFace(SFace* face)
{
    face->next = firstFreeFace;
    firstFreeFace = face;
}

void CWingedEdgeModel::freeVert(SVert* vert)
{
    vert->next = firstFreeVert;
    firstFreeVert = vert;
}

// Joins the loops of e and its twin t into one. If e's loop is e, a, b and t's is t, c, d, the
// merged loop is a, b, c, d. The surviving plane and area are not recomputed.
void CWingedEdgeModel::deleteEdgeAndMergeFaces(SEdge* e)
{
    SEdge* t = e->twin;
    // Splicing a loop into itself would cut it in two and lose one half from the pools.
    if (t == nullptr || t->face == e->face) {
        return;
    }
    SFace* into = t->face;
    // The face is emptied, not freed, so a caller walking the face list can still step on from it.
    e->face->edge = nullptr;
    // t is about to be freed, so the face must not enter its loop there. If t is alone this still
    // yields t, and the branches below replace it.
    if (into->edge == t) {
        into->edge = t->next;
    }
    if (e->next == e) {
        // Nothing of e's loop remains to splice in: t just leaves its loop.
        if (t->next == t) {
            into->edge = nullptr;
        } else {
            t->prev->next = t->next;
            t->next->prev = t->prev;
        }
    } else {
        // The half-edges that change loops must name their new face, or a later deleteMe would
        // alter the wrong one.
        for (SEdge* x = e->next; x != e; x = x->next) {
            x->face = into;
        }
        // Nothing remains of t's loop, so the rest of e's loop closes on itself and becomes the
        // whole face.
        if (t->next == t) {
            e->prev->next = e->next;
            e->next->prev = e->prev;
            into->edge = e->next;
        } else {
            // Two joins make one circle: t's predecessor leads into e's successor, and e's
            // predecessor leads into t's successor.
            t->prev->next = e->next;
            e->next->prev = t->prev;
            e->prev->next = t->next;
            t->next->prev = e->prev;
        }
    }
    // Both are already out of the loops, so they go straight to the pool without deleteMe's
    // unlinking.
    freeEdge(e);
    freeEdge(t);
}

void CWingedEdgeModel::deleteEmptyFacesAndIsolatedVertices()
{
    // Marks start at 0 and become 1 for each vertex that starts some half-edge. The mark shares
    // storage with the copy pointer, so this overwrites anything left by a copy.
    for (SVert* v = m_verts; v != nullptr; v = v->next) {
        v->mark = 0;
    }
    // Holding the address of the link lets the first face be removed like any other. After a
    // removal the link already holds the following face, so it must not advance.
    SFace** faceLink = &m_faces;
    while (*faceLink != nullptr) {
        SFace* face = *faceLink;
        if (face->edge == nullptr) {
            *faceLink = face->next;
            freeFace(face);
            continue;
        }
        SEdge* e = face->edge;
        do {
            e->vert->mark = 1;
            e = e->next;
        } while (e != face->edge);
        faceLink = &face->next;
    }
    SVert** vertLink = &m_verts;
    while (*vertLink != nullptr) {
        SVert* vert = *vertLink;
        if (vert->mark == 0) {
            *vertLink = vert->next;
            freeVert(vert);
            continue;
        }
        vertLink = &vert->next;
    }
}

// Two-edge faces go first, then faces with no usable plane are merged into a neighbour. Both
// passes only empty faces, which keeps the list intact while it is walked, and the sweep at the
// end frees them.
void CWingedEdgeModel::deleteDegenerateFaces()
{
    for (SFace* face = m_faces; face != nullptr; face = face->next) {
        face->deleteIfOnlyTwoEdges();
    }
    // A failed plane computation left a zero normal.
    for (SFace* face = m_faces; face != nullptr; face = face->next) {
        // Computed normals have squared length near 1 and failed ones exactly 0, so 0.7 separates
        // them. The edge test skips faces that the first pass emptied.
        if (face->edge != nullptr && face->normal.lengthSq() < 0.7f) {
            deleteEdgeAndMergeFaces(face->edge);
        }
    }
    deleteEmptyFacesAndIsolatedVertices();
}

void CWingedEdgeModel::findEdgeTwins()
{
    for (SFace* a = m_faces; a != nullptr; a = a->next) {
        if (a->edge == nullptr) {
            continue;
        }
        // Starting after a visits each pair of faces once, and two half-edges of the same face are
        // never paired.
        for (SFace* b = a->next; b != nullptr; b = b->next) {
            if (b->edge == nullptr) {
                continue;
            }
            SEdge* e = a->edge;
            do {
                SEdge* f = b->edge;
                do {
                    // Compares vertex records, not positions, so faces must share vertices to be
                    // joined. A half-edge without a match keeps the twin it had, which is null
                    // when freshly allocated.
                    if (e->vert == f->endVert() && e->endVert() == f->vert) {
                        e->twin = f;
                        f->twin = e;
                    }
                    f = f->next;
                } while (f != b->edge);
                e = e->next;
            } while (e != a->edge);
        }
    }
}

void CWingedEdgeModel::addFace(SVert* const* verts, const int* order, int count)
{
    SFace* face = allocFace();
    for (int i = 0; i < count; ++i) {
        face->addEdge()->vert = verts[order[i]];
    }
    // Must wait for the whole loop: each half-edge takes its end from the next one's start vertex.
    face->computePlane();
}

// Replaces the current contents with 8 vertices and 6 faces of 4 half-edges, 24 in all, which
// findEdgeTwins joins into 12 pairs.
void CWingedEdgeModel::setToBox(const CVector corners[8])
{
    reset();
    SVert* verts[8];
    for (int i = 0; i < 8; ++i) {
        verts[i] = allocVert();
        verts[i]->position = corners[i];
    }
    for (int f = 0; f < 6; ++f) {
        addFace(verts, kBoxFaces[f], 4);
    }
    findEdgeTwins();
}

void CWingedEdgeModel::setToBox(const CBoundingBox3D& box)
{
    CVector corners[8];
    for (int i = 0; i < 8; ++i) {
        corners[i] = box.corner(i);
    }
    setToBox(corners);
}

// Builds 5 vertices, 4 side triangles and the base: 4 * 3 + 4 = 16 half-edges, or 8 twin pairs.
void CWingedEdgeModel::setToPyramidFrustum(const CVector points[5])
{
    reset();
    SVert* verts[5];
    for (int i = 0; i < 5; ++i) {
        verts[i] = allocVert();
        verts[i]->position = points[i];
    }
    for (int f = 0; f < 4; ++f) {
        addFace(verts, kPyramidTriangles[f], 3);
    }
    addFace(verts, kPyramidBase, 4);
    findEdgeTwins();
}

// Works in three passes: vertices, then faces with their loops, then twins. Loop order is kept,
// but the face and vertex lists come out reversed because allocation adds at the front.
CWingedEdgeModel& CWingedEdgeModel::operator=(const CWingedEdgeModel& other)
{
    // Without this test the reset would empty the source as well.
    if (&other == this) {
        return *this;
    }
    reset();
    // The source's records live in the shared pools; their scratch words carry the copies.
    for (SVert* v = other.m_verts; v != nullptr; v = v->next) {
        SVert* copy = allocVert();
        copy->position = v->position;
        v->copy = copy;
    }
    for (SFace* f = other.m_faces; f != nullptr; f = f->next) {
        SFace* copy = allocFace();
        copy->normal = f->normal;
        copy->d = f->d;
        // The area is not carried over; computePlane must run on the copy before its area is used.
        copy->area = 0.0f;
        f->copy = copy;
        if (f->edge == nullptr) {
            continue;
        }
        SEdge* e = f->edge;
        do {
            SEdge* edgeCopy = copy->addEdge();
            edgeCopy->vert = e->vert->copy;
            e->copy = edgeCopy;
            e = e->next;
        } while (e != f->edge);
    }
    // Twins need a pass of their own, since a twin may lie on a face that had no copy yet. Each
    // twin must belong to the same source model, or its scratch word holds no copy.
    for (SFace* f = other.m_faces; f != nullptr; f = f->next) {
        if (f->edge == nullptr) {
            continue;
        }
        SEdge* e = f->edge;
        do {
            e->copy->twin = e->twin != nullptr ? e->twin->copy : nullptr;
            e = e->next;
        } while (e != f->edge);
    }
    return *this;
}

int CWingedEdgeModel::countFaces() const
{
    int count = 0;
    for (const SFace* f = m_faces; f != nullptr; f = f->next) {
        ++count;
    }
    return count;
}

int CWingedEdgeModel::countVerts() const
{
    int count = 0;
    for (const SVert* v = m_verts; v != nullptr; v = v->next) {
        ++count;
    }
    return count;
}

// Counts half-edges, so an edge between two faces counts twice: a box gives 24, not 12.
int CWingedEdgeModel::countEdges() const
{
    int count = 0;
    for (const SFace* f = m_faces; f != nullptr; f = f->next) {
        count += f->countEdges();
    }
    return count;
}

int CWingedEdgeModel::countFreeFaces()
{
    // Lets the count be right even before any model exists, when it is the full pool.
    setUpPools();
    int count = 0;
    for (const SFace* f = firstFreeFace; f != nullptr; f = f->next) {
        ++count;
    }
    return count;
}

int CWingedEdgeModel::countFreeVerts()
{
    setUpPools();
    int count = 0;
    for (const SVert* v = firstFreeVert; v != nullptr; v = v->next) {
        ++count;
    }
    return count;
}

int CWingedEdgeModel::countFreeEdges()
{
    setUpPools();
    int count = 0;
    for (const SEdge* e = firstFreeEdge; e != nullptr; e = e->next) {
        ++count;
    }
    return count;
}
