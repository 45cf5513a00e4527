// A space: a geom that holds other geoms and finds the pairs among them that may touch. The base
// keeps its geoms in one list with the dirty ones in front, marks moved geoms up the chain of parent
// spaces and gives the bounds of the whole space; the kinds find the pairs.
#pragma once

#include "physics/geom.h"
#include "sdk/types.h"

typedef void (*NearCallback)(void* data, dxGeom* o1, dxGeom* o2);

class dxSpace : public dxGeom {
public:
    // Not placeable; inside the parent space when one is given.
    explicit dxSpace(dxSpace* parent);
    // Destroys the geoms when cleanup is set, else only removes them.
    ~dxSpace() override;
    // The union of the geoms' bounds, stale ones recomputed first; an empty space is all zero.
    void computeAABB() override;

    // The i-th geom from the head, or null past the end. A walk 0, 1, 2, ... costs one step per call.
    virtual dxGeom* getGeom(int i);
    virtual void add(dxGeom* geom);
    virtual void remove(dxGeom* geom);
    // Moves the geom to the head, so every dirty geom sits in front of the clean ones.
    virtual void dirty(dxGeom* geom);
    // Brings the dirty geoms at the head up to date.
    virtual void cleanGeoms() = 0;
    virtual int getSizeInBytes() const = 0;
    virtual void collide(void* data, NearCallback callback) = 0;
    virtual void collide2(void* data, dxGeom* geom, NearCallback callback) = 0;

    int count;
    dxGeom* firstGeom;
    // 1 when the space destroys its geoms with itself.
    int cleanup;
    // The last getGeom answer; reset whenever a geom comes or goes.
    int cachedIndex;
    dxGeom* cachedGeom;
    // Raised while the space walks its list.
    int lockCount;
};

// Marks the geom moved for its spaces and the broad phase, and ends warm starting for its body.
void GeomMoved(dxGeom* geom);
void SpaceCollide(dxSpace* space, void* data, NearCallback callback);
void SpaceAdd(dxSpace* space, dxGeom* geom);
void SpaceRemove(dxSpace* space, dxGeom* geom);
void SpaceDestroy(dxSpace* space);
