#include "physics/sweep_space.h"

#include "foundation/core/fatal.h"
#include "physics/body.h"
#include "physics/physics.h"
#include "physics/sweep_objects.h"

namespace {

const int kListBytes = CSweepObjects::kMaxObjects * static_cast<int>(sizeof(dxGeom*));

// Enabled, colliding with the level set, with a body that is awake.
bool collidesWithLevel(const dxGeom* geom)
{
    const dxBody* const body = geom->body;
    return (geom->flags & kGeomEnabled) != 0 && odeSetID != nullptr && (odeSetID->categoryBits & geom->collideBits) != 0 &&
           body != nullptr && (body->flags & kBodyDisabled) == 0;
}

// A body that did not move in the last step and touched something then: its contacts with the level
// are used again instead of colliding it anew.
bool restsOnLevel(const dxBody* body)
{
    return body->position[0] == body->lastPosition[0] && body->position[1] == body->lastPosition[1] &&
           body->position[2] == body->lastPosition[2] && body->previousContacts != nullptr;
}

// Enabled, not the level set, and colliding with more than the level.
bool wantsBroadPhase(const dxGeom* geom)
{
    return (geom->flags & kGeomEnabled) != 0 && geom != odeSetID && geom->collideBits != 1;
}

void refreshBounds(dxGeom* geom)
{
    if ((geom->flags & kGeomBoundsStale) != 0) {
        geom->computeAABB();
        geom->flags &= ~kGeomBoundsStale;
    }
}

dxGeom** takeList()
{
    return static_cast<dxGeom**>(sweepHeap.alloc(kListBytes));
}

}  // namespace

dxSweepSpace::dxSweepSpace(dxSpace* parent) : dxSpace(parent)
{
    geomClass = kGeomClassSpace;
}

dxSweepSpace::~dxSweepSpace()
{
    // The base destructor removes the geoms through its own remove: no slot may keep a geom that is
    // about to be freed.
    for (dxGeom* g = firstGeom; g != nullptr; g = g->next) {
        if (g->sweepHandle != -1) {
            gSweepObjects->removeObject(&g->sweepHandle);
        }
    }
}

void dxSweepSpace::add(dxGeom* geom)
{
    dxSpace::add(geom);
    geom->sweepHandle = -1;
}

void dxSweepSpace::remove(dxGeom* geom)
{
    if (geom->sweepHandle != -1 && gSweepObjects->removeObject(&geom->sweepHandle) != 1) {
        GTFO("Error removing object from sweep and prune system");
    }
    dxSpace::remove(geom);
}

void dxSweepSpace::dirty(dxGeom* geom)
{
    dxSpace::dirty(geom);
    const bool enabled = (geom->flags & kGeomEnabled) != 0;
    if (enabled && geom->sweepHandle == -1 && geom->collideBits != 1) {
        gSweepObjects->addObject(geom);
    } else if (!enabled && geom->sweepHandle != -1) {
        gSweepObjects->removeObject(&geom->sweepHandle);
    }
}

void dxSweepSpace::keepDirty(dxGeom* geom)
{
    // Moved too, so the moved geoms stay in front of the rest.
    geom->flags |= kGeomDirty | kGeomMoved;
    dxSpace::dirty(geom);
}

void dxSweepSpace::cleanGeoms()
{
    ++lockCount;
    CSweepObjects* const objects = gSweepObjects;
    objects->visitStamp += 2;
    sweepHeap.lock();
    dxGeom** const addList = takeList();
    int addCount = 0;
    dxGeom* following = nullptr;
    for (dxGeom* g = firstGeom; g != nullptr && (g->flags & kGeomDirty) != 0; g = following) {
        following = g->next;
        refreshBounds(g);
        g->flags &= ~kGeomDirty;
        if (!wantsBroadPhase(g)) {
            if (g->sweepHandle != -1) {
                objects->removeObject(&g->sweepHandle);
            }
        } else if (g->sweepHandle != -1) {
            objects->updateObject(g->sweepHandle, g->aabb);
        } else if (addCount < CSweepObjects::kMaxObjects) {
            addList[addCount++] = g;
        } else {
            keepDirty(g);
        }
    }
    objects->addObjects(addList, addCount);
    sweepHeap.free(addList);
    sweepHeap.unlock();
    --lockCount;
}

int dxSweepSpace::getSizeInBytes() const
{
    return static_cast<int>(sizeof(dxSweepSpace));
}

void dxSweepSpace::collide(void* data, NearCallback callback)
{
    ++lockCount;
    CSweepObjects* const objects = gSweepObjects;
    sweepData = *static_cast<const SPhysicsContext*>(data);
    sweepCallback = callback;
    geomPairCount = 0;
    gPhysics->wakeList.count = 0;
    gPhysics->jointedList.count = 0;

    // Moved geoms sit at the head: their bounds are brought up to date before anything reads them,
    // and those of awake bodies collide with the level.
    int setCount = 0;
    for (dxGeom* g = firstGeom; g != nullptr && (g->flags & kGeomMoved) != 0; g = g->next) {
        refreshBounds(g);
        g->flags &= ~kGeomMoved;
        if (collidesWithLevel(g) && !restsOnLevel(g->body) && setCount < CSweepObjects::kMaxPairs) {
            objects->setList[setCount++] = g;
        }
    }
    gPhysics->addSetContactsToNonMovingBodies(&sweepData);
    if (odeSetID != nullptr && odeSetID->geomClass == kGeomClassSet) {
        objects->collideGeomSet(setCount);
    } else {
        for (int i = 0; i < setCount; ++i) {
            callback(&sweepData, objects->setList[i], odeSetID);
        }
    }

    sweepHeap.lock();
    dxGeom** const addList = takeList();
    dxGeom** const updateList = takeList();
    dxGeom** const removeList = takeList();
    int addCount = 0;
    int updateCount = 0;
    int removeCount = 0;
    dxGeom* following = nullptr;
    for (dxGeom* g = firstGeom; g != nullptr && (g->flags & kGeomDirty) != 0; g = following) {
        following = g->next;
        refreshBounds(g);
        g->flags &= ~kGeomDirty;
        if (!wantsBroadPhase(g)) {
            if (g->sweepHandle != -1) {
                removeList[removeCount++] = g;
            }
        } else if (g->sweepHandle != -1) {
            updateList[updateCount++] = g;
        } else if (addCount < CSweepObjects::kMaxObjects) {
            addList[addCount++] = g;
        } else {
            keepDirty(g);
        }
    }
    for (int i = 0; i < removeCount; ++i) {
        objects->removeObject(&removeList[i]->sweepHandle);
    }
    for (int i = 0; i < updateCount; ++i) {
        dxGeom* const g = updateList[i];
        objects->slots[g->sweepHandle].inUse = 1;
        objects->updateObject(g->sweepHandle, g->aabb);
    }
    // A full registration batch needs the room of both lists.
    sweepHeap.free(removeList);
    sweepHeap.free(updateList);
    objects->addObjects(addList, addCount);
    sweepHeap.free(addList);
    sweepHeap.unlock();

    objects->visitStamp += 2;
    objects->collideGeoms();
    --lockCount;
}

void dxSweepSpace::collide2(void* /*data*/, dxGeom* /*geom*/, NearCallback /*callback*/)
{
    GTFO("dxSweepSpace::collide2 - Not necessary");
}

dxSpace* dSweepSpaceCreate(dxSpace* parent)
{
    return new dxSweepSpace(parent);
}
