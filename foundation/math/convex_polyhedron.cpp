#include "foundation/math/convex_polyhedron.h"

#include "foundation/core/fatal.h"
#include "foundation/math/clip_volume.h"

#include <cmath>

typedef CWingedEdgeModel::SVert SVert;
typedef CWingedEdgeModel::SEdge SEdge;
typedef CWingedEdgeModel::SFace SFace;

namespace {

// Vertex classes and half-edge flags against the clipping plane.
enum {
    kOnPlane = 0,
    kOutside = 1,
    kInside = 2,
    kCrossing = 3,
    kKept = 4,
};

// Face marks of addPoint.
enum {
    kSeesPoint = 1,
    kHidden = 2,
    kNewFace = 3,
    kKeptFace = 4,
};

const int kMaxCapSteps = 999;
const int kBatchPlanes = 32;

// Work stacks of the flood fills; each record is pushed at most once. Main thread only.
SEdge* sEdgeStack[CWingedEdgeModel::kMaxEdges];
SFace* sFaceStack[CWingedEdgeModel::kMaxFaces];

float planeTolerance(float d)
{
    return 0.001f * fabsf(d) + 0.01f;
}

// Bit 1: some vertex clearly above the plane; bit 2: some vertex clearly below.
int classifyVerts(const SVert* verts, const CVector& n, float d)
{
    const float epsilon = planeTolerance(d);
    int combined = 0;
    for (const SVert* v = verts; v != nullptr && combined != 3; v = v->next) {
        const float dist = n.dotProduct(v->position) - d;
        if (dist > epsilon) {
            combined |= kOutside;
        } else if (dist < -epsilon) {
            combined |= kInside;
        }
    }
    return combined;
}

// Removes the adjacent pair first, first->next (each other's twins) from the cap loop. Returns the
// half-edge that was before them, or null when they were the whole loop.
SEdge* removeCapSpike(SFace* cap, SEdge* first)
{
    SEdge* second = first->next;
    SEdge* before = first->prev;
    if (before == second) {
        cap->edge = nullptr;
        CWingedEdgeModel::freeEdge(first);
        CWingedEdgeModel::freeEdge(second);
        return nullptr;
    }
    before->next = second->next;
    second->next->prev = before;
    if (cap->edge == first || cap->edge == second) {
        cap->edge = before;
    }
    CWingedEdgeModel::freeEdge(first);
    CWingedEdgeModel::freeEdge(second);
    return before;
}

}  // namespace

// ---- clipping by one plane ------------------------------------------------------------------

bool CConvexPolyhedron::intersectHalfSpace(const CVector& n, float d)
{
    const float epsilon = planeTolerance(d);
    int combined = 0;
    for (SVert* v = m_verts; v != nullptr; v = v->next) {
        v->dist = n.dotProduct(v->position) - d;
        v->mark = v->dist > epsilon ? kOutside : (v->dist < -epsilon ? kInside : kOnPlane);
        combined |= v->mark;
    }
    if (combined == kOnPlane || combined == kOutside) {
        reset();
        return false;
    }
    if (combined == kInside) {
        return true;
    }

    // Split every crossing edge at the plane and find the highest and the deepest vertex.
    SEdge* top = nullptr;
    SEdge* bottom = nullptr;
    float topDist = epsilon;
    float bottomDist = -epsilon;
    for (SFace* face = m_faces; face != nullptr; face = face->next) {
        face->mark = 0;
        SEdge* e = face->edge;
        do {
            SVert* a = e->vert;
            e->flags = a->mark | e->endVert()->mark;
            face->mark |= e->flags;
            if (a->dist > topDist) {
                topDist = a->dist;
                top = e;
            }
            if (a->dist < bottomDist) {
                bottomDist = a->dist;
                bottom = e;
            }
            if (e->flags == kCrossing) {
                splitCrossingEdge(e);
                e->flags = a->mark;
            }
            e = e->next;
        } while (e != face->edge);
    }
    if (top == nullptr || bottom == nullptr || top == bottom) {
        return true;
    }

    markKeptPart(bottom);
    SFace* cap = buildCap(top);
    if (cap->computePlane()) {
        deleteEmptyFacesAndIsolatedVertices();
        return true;
    }
    deleteDegenerateFaces();
    if (m_faces == nullptr) {
        reset();
        return false;
    }
    return true;
}

void CConvexPolyhedron::splitCrossingEdge(SEdge* e)
{
    SVert* a = e->vert;
    SVert* b = e->endVert();
    SVert* v = allocVert();
    const float da = a->dist;
    const float db = b->dist;
    const float span = da - db;
    v->position =
        CVector((da * b->position.x - db * a->position.x) / span, (da * b->position.y - db * a->position.y) / span,
                (da * b->position.z - db * a->position.z) / span);
    v->mark = kOnPlane;
    v->dist = 0.0f;

    // e keeps its start and now ends at v; the new half-edge carries on from v to b.
    SEdge* after = allocEdge();
    after->face = e->face;
    after->vert = v;
    after->prev = e;
    after->next = e->next;
    e->next->prev = after;
    e->next = after;

    // On the twin's side a new half-edge from b to v goes in before the twin, which now starts at v.
    SEdge* t = e->twin;
    if (t == nullptr) {
        return;
    }
    SEdge* before = allocEdge();
    before->face = t->face;
    before->vert = b;
    before->next = t;
    before->prev = t->prev;
    t->prev->next = before;
    t->prev = before;
    t->vert = v;
    after->twin = before;
    before->twin = after;
}

// Marks everything reachable from the deepest vertex without entering half-edges that touch only
// outside and on-plane vertices: those half-edges, their start vertices included, are kept.
void CConvexPolyhedron::markKeptPart(SEdge* bottom)
{
    int depth = 0;
    bottom->flags = kKept;
    bottom->vert->mark = kKept;
    sEdgeStack[depth++] = bottom;
    while (depth > 0) {
        SEdge* e = sEdgeStack[--depth];
        SEdge* neighbours[3] = {e->prev, e->next, e->twin};
        for (SEdge* x : neighbours) {
            if (x == nullptr || x->flags == kOutside || x->flags == kKept) {
                continue;
            }
            x->flags = kKept;
            x->vert->mark = kKept;
            sEdgeStack[depth++] = x;
        }
    }
}

// Opens the mesh along the top edge with a two-sided cap face, then lets the cap's boundary sweep
// around the outside region, swallowing its vertices, until it runs once round without change.
// Its loop then passes through the on-plane vertices and the outside faces have lost all their
// half-edges.
SFace* CConvexPolyhedron::buildCap(SEdge* top)
{
    SFace* cap = allocFace();
    SEdge* c1 = cap->addEdge();
    SEdge* c2 = cap->addEdge();
    c1->vert = top->endVert();
    c2->vert = top->vert;
    c1->flags = 0;
    c2->flags = 0;
    SEdge* formerTwin = top->twin;
    c1->twin = top;
    top->twin = c1;
    c2->twin = formerTwin;
    if (formerTwin != nullptr) {
        formerTwin->twin = c2;
    }

    SEdge* e = c1;
    SEdge* remembered = c2;
    for (int step = 0; step < kMaxCapSteps && e != nullptr; ++step) {
        if (e->twin != nullptr && e->twin->face == cap) {
            if (e->twin == e->prev) {
                e = e->prev;
            }
            if (e->twin == e->next) {
                SEdge* before = removeCapSpike(cap, e);
                if (before == nullptr) {
                    return cap;
                }
                e = before;
                remembered = before->prev;
                continue;
            }
            remembered = e;
            e = e->next;
            continue;
        }
        if (e->vert->mark == kKept) {
            if (e == remembered) {
                return cap;
            }
            e = e->next;
            continue;
        }

        // Absorb e's start vertex: the half-edge s leaving it in the twin's face moves into the cap.
        SEdge* w = e->twin;
        if (w == nullptr) {
            return cap;
        }
        SEdge* s = w->next;
        SFace* wFace = w->face;
        SEdge* afterS = s->next;
        if (wFace->edge == s) {
            wFace->edge = afterS;
        }
        w->next = afterS;
        afterS->prev = w;
        SEdge* beforeE = e->prev;
        beforeE->next = s;
        s->prev = beforeE;
        s->next = e;
        e->prev = s;
        s->face = cap;
        e->vert = afterS->vert;
        if (wFace->countEdges() == 2) {
            wFace->deleteIfOnlyTwoEdges();
        }
        if (s->twin == s->prev && removeCapSpike(cap, s->prev) == nullptr) {
            return cap;
        }
        remembered = e;
        e = e->next;
    }
    return cap;
}

// ---- clipping by many planes ----------------------------------------------------------------

bool CConvexPolyhedron::intersectHalfSpaces(int count, const CVector* normals, const float* distances)
{
    if (m_faces == nullptr) {
        return false;
    }
    // Classifying is cheap next to clipping, so planes that no longer cut after the previous batch
    // cost one pass over the vertices.
    int batch[kBatchPlanes];
    int batchCount = 0;
    for (int i = 0; i < count; ++i) {
        const int result = classifyVerts(m_verts, normals[i], distances[i]);
        if (result == kOutside) {
            reset();
            return false;
        }
        if (result == kCrossing) {
            batch[batchCount++] = i;
        }
        if (batchCount < kBatchPlanes && i + 1 < count) {
            continue;
        }
        for (int k = 0; k < batchCount; ++k) {
            if (!intersectHalfSpace(normals[batch[k]], distances[batch[k]])) {
                return false;
            }
        }
        batchCount = 0;
    }
    return true;
}

bool CConvexPolyhedron::intersectClipVolume(const CClipVolume& volume)
{
    if (m_faces == nullptr) {
        return false;
    }
    if (volume.numSlabs < 0 || volume.numSlabs > CClipVolume::kMaxSlabs) {
        GTFO("intersectClipVolume - bad slab count %d", volume.numSlabs);
    }
    // Bit 1: some vertex clearly below the slab's minimum; bit 2: clearly above its maximum.
    int sides[CClipVolume::kMaxSlabs];
    bool anyCut = false;
    for (int i = 0; i < volume.numSlabs; ++i) {
        const SClipSlab& slab = volume.slabs[i];
        const float lowEpsilon = planeTolerance(slab.minimum);
        const float highEpsilon = planeTolerance(slab.maximum);
        bool allLow = true;
        bool allHigh = true;
        sides[i] = 0;
        for (const SVert* v = m_verts; v != nullptr; v = v->next) {
            const float h = slab.direction.dotProduct(v->position);
            if (h < slab.minimum + lowEpsilon) {
                allHigh = false;
                if (h < slab.minimum - lowEpsilon) {
                    sides[i] |= 1;
                }
            } else if (h > slab.maximum - highEpsilon) {
                allLow = false;
                if (h > slab.maximum + highEpsilon) {
                    sides[i] |= 2;
                }
            } else {
                allLow = false;
                allHigh = false;
            }
        }
        if (allLow || allHigh) {
            reset();
            return false;
        }
        anyCut = anyCut || sides[i] != 0;
    }
    if (!anyCut) {
        return true;
    }
    for (int i = 0; i < volume.numSlabs; ++i) {
        const SClipSlab& slab = volume.slabs[i];
        if ((sides[i] & 1) != 0 && !intersectHalfSpace(-slab.direction, -slab.minimum)) {
            return false;
        }
        if ((sides[i] & 2) != 0 && !intersectHalfSpace(slab.direction, slab.maximum)) {
            return false;
        }
    }
    return true;
}

// ---- growing toward a point -----------------------------------------------------------------

void CConvexPolyhedron::addPoint(const CVector& p)
{
    SFace* top = nullptr;
    SFace* bottom = nullptr;
    float topDelta = 0.0f;
    float bottomDelta = 0.0f;
    const float pointTerm = 0.001f * (p.length() + 1.0f);
    for (SFace* face = m_faces; face != nullptr; face = face->next) {
        const float delta = face->normal.dotProduct(p) - face->d;
        if (delta > 0.001f * fabsf(face->d) + pointTerm) {
            face->mark = kSeesPoint;
            if (delta > topDelta) {
                topDelta = delta;
                top = face;
            }
        } else {
            face->mark = kHidden;
            if (delta < bottomDelta) {
                bottomDelta = delta;
                bottom = face;
            }
        }
    }
    if (topDelta < 0.2f || top == nullptr || bottom == nullptr) {
        return;
    }

    // The faces that stay are those reached from the bottom face without crossing a seeing face.
    int depth = 0;
    bottom->mark = kKeptFace;
    sFaceStack[depth++] = bottom;
    while (depth > 0) {
        SFace* face = sFaceStack[--depth];
        SEdge* e = face->edge;
        do {
            SFace* across = e->twin != nullptr ? e->twin->face : nullptr;
            if (across != nullptr && across->mark == kHidden) {
                across->mark = kKeptFace;
                sFaceStack[depth++] = across;
            }
            e = e->next;
        } while (e != face->edge);
    }

    mergeFacesThatSee(top);
    const bool horizonLeft = top->edge != nullptr;
    deleteEmptyFacesAndIsolatedVertices();
    if (!horizonLeft) {
        return;
    }
    fanToPoint(top, p);
    top->computePlane();
    deleteDegenerateFaces();
}

// Merges every face that is not kept into the top face, whose loop then is the horizon: every
// half-edge of it borders a kept face.
void CConvexPolyhedron::mergeFacesThatSee(SFace* top)
{
    SEdge* e = top->edge;
    SEdge* remembered = e->prev;
    // Each step removes records or moves on; the bound only guards against a pinched input.
    for (int step = 0; step < 4 * kMaxEdges && e != nullptr; ++step) {
        SEdge* w = e->twin;
        SFace* across = w != nullptr ? w->face : nullptr;
        if (across == top) {
            if (w == e->prev) {
                SEdge* next = e->next;
                const bool lastPair = next == w;
                w->deleteMe();
                e->deleteMe();
                if (lastPair) {
                    return;
                }
                e = next;
            } else {
                e = e->next;
            }
            remembered = e->prev;
            continue;
        }
        if (across == nullptr || across->mark == kKeptFace) {
            if (e == remembered) {
                return;
            }
            e = e->next;
            continue;
        }
        SEdge* next = w->next;
        deleteEdgeAndMergeFaces(w);
        e = next;
        remembered = e->prev;
    }
}

// Replaces the horizon face by a fan of triangles from the horizon to p; the top face itself ends
// as the last triangle.
void CConvexPolyhedron::fanToPoint(SFace* top, const CVector& p)
{
    SVert* q = allocVert();
    q->position = p;
    SEdge* spikeOut = top->addEdge();
    spikeOut->vert = top->edge->vert;
    SEdge* spikeBack = top->addEdge();
    spikeBack->vert = q;
    spikeOut->twin = spikeBack;
    spikeBack->twin = spikeOut;
    top->edge = spikeOut->prev;

    SEdge* o = spikeBack->next;
    while (o != top->edge) {
        SEdge* fromQ = o->prev;
        SEdge* nextO = o->next;
        SFace* face = allocFace();
        face->mark = kNewFace;
        face->edge = fromQ;
        SEdge* toQ = allocEdge();
        toQ->face = face;
        toQ->vert = nextO->vert;
        fromQ->face = face;
        o->face = face;
        fromQ->prev = toQ;
        toQ->next = fromQ;
        o->next = toQ;
        toQ->prev = o;

        // Its twin stays in the top face, right after the spike, and leads to the next horizon edge.
        SEdge* stay = allocEdge();
        stay->face = top;
        stay->vert = q;
        stay->prev = spikeOut;
        stay->next = nextO;
        spikeOut->next = stay;
        nextO->prev = stay;
        stay->twin = toQ;
        toQ->twin = stay;
        face->computePlane();
        o = nextO;
    }
}
