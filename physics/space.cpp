/*
 * Keeps the list of geoms a space holds, with moved ones pulled to the front, and merges their
 * boxes into one. A change to a geom enters through GeomMoved, which climbs the parent spaces,
 * sets the moved marks and relinks through dirty; add and remove end in that same call.
 * computeAABB later uses the stale mark to recompute just the boxes that need it.
 */
#include "physics/space.h"

#include "physics/body.h"

#include <cmath>

void GeomMoved(dxGeom* geom)
{
    if (geom->body != nullptr) {
        geom->body->previousContacts = nullptr;
    }
    // Stops at the first geom already dirty: it has its place at the front of its parent's list,
    // so the loop below sets marks and relinks nothing.
    dxGeom* g = geom;
    while (g->parentSpace != nullptr && (g->flags & kGeomDirty) == 0) {
        g->flags |= kGeomMovedMarks;
        g->parentSpace->dirty(g);
        g = g->parentSpace;
    }
    for (; g != nullptr; g = g->parentSpace) {
        g->flags |= kGeomMovedMarks;
    }
}

dxSpace::dxSpace(dxSpace* parent) : dxGeom(parent, false)
{
    count = 0;
    firstGeom = nullptr;
    cleanup = 1;
    cachedIndex = 0;
    cachedGeom = nullptr;
    lockCount = 0;
}

dxSpace::~dxSpace()
{
    dxGeom* g = firstGeom;
    while (g != nullptr) {
        // remove clears g->next and GeomDestroy ends g, so the successor is read first.
        dxGeom* const following = g->next;
        if (cleanup == 1) {
            GeomDestroy(g);
        } else {
            remove(g);
        }
        g = following;
    }
}

void dxSpace::computeAABB()
{
    if (firstGeom == nullptr) {
        for (float& bound : aabb) {
            bound = 0.0f;
        }
        return;
    }
    // Inverted bounds, so the first geom's box replaces them.
    float bounds[6] = {INFINITY, -INFINITY, INFINITY, -INFINITY, INFINITY, -INFINITY};
    for (dxGeom* g = firstGeom; g != nullptr; g = g->next) {
        if ((g->flags & kGeomBoundsStale) != 0) {
            g->computeAABB();
            g->flags &= ~kGeomBoundsStale;
        }
        for (int axis = 0; axis < 3; ++axis) {
            bounds[2 * axis] = fminf(bounds[2 * axis], g->aabb[2 * axis]);
            bounds[2 * axis + 1] = fmaxf(bounds[2 * axis + 1], g->aabb[2 * axis + 1]);
        }
    }
    for (int i = 0; i < 6; ++i) {
        aabb[i] = bounds[i];
    }
}

dxGeom* dxSpace::getGeom(int i)
{
    dxGeom* g;
    // After getGeom(4), getGeom(5) takes one step from the cached geom; asking for 4 again walks
    // from the head.
    if (cachedGeom != nullptr && cachedIndex == i - 1) {
        g = cachedGeom->next;
    } else {
        g = firstGeom;
        for (int k = 0; k < i && g != nullptr; ++k) {
            g = g->next;
        }
    }
    cachedIndex = i;
    cachedGeom = g;
    return g;
}

namespace {

// prevLink holds the address of whichever pointer leads to the geom, the head or a neighbour's
// next, so unlink needs neither the head nor a case for the first geom.
void linkAtHead(dxGeom** head, dxGeom* geom)
{
    geom->next = *head;
    if (*head != nullptr) {
        (*head)->prevLink = &geom->next;
    }
    geom->prevLink = head;
    *head = geom;
}

void unlink(dxGeom* geom)
{
    *geom->prevLink = geom->next;
    if (geom->next != nullptr) {
        geom->next->prevLink = geom->prevLink;
    }
}

}  // namespace

void dxSpace::add(dxGeom* geom)
{
    geom->parentSpace = this;
    linkAtHead(&firstGeom, geom);
    ++count;
    cachedIndex = 0;
    cachedGeom = nullptr;
    geom->flags |= kGeomMovedMarks;
    GeomMoved(geom);
}

void dxSpace::remove(dxGeom* geom)
{
    unlink(geom);
    --count;
    geom->next = nullptr;
    geom->prevLink = nullptr;
    geom->parentSpace = nullptr;
    cachedIndex = 0;
    cachedGeom = nullptr;
    GeomMoved(geom);
}

void dxSpace::dirty(dxGeom* geom)
{
    unlink(geom);
    linkAtHead(&firstGeom, geom);
}

void SpaceCollide(dxSpace* space, void* data, NearCallback callback)
{
    space->collide(data, callback);
}

void SpaceAdd(dxSpace* space, dxGeom* geom)
{
    space->add(geom);
}

void SpaceRemove(dxSpace* space, dxGeom* geom)
{
    space->remove(geom);
}

void SpaceDestroy(dxSpace* space)
{
    GeomDestroy(space);
}
