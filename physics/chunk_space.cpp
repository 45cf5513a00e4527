/*
 * Pairs the geoms in this space's list with the one level-set geom, odeSetID, and passes the
 * surviving pairs to a callback. The collide walk runs cleanGeoms first, so chunk bounds are
 * current before boundsOverlap reads them; the set's bounds are read as they stand. The pair rules
 * come before the bounds test, and lockCount stays raised during both walks.
 */
#include "physics/chunk_space.h"

#include "foundation/core/fatal.h"
#include "physics/body.h"
#include "physics/physics.h"

namespace {

bool hasEnabledBody(const dxGeom* geom)
{
    return geom->body != nullptr && BodyIsEnabled(geom->body);
}

bool boundsOverlap(const float* a, const float* b)
{
    // Each axis holds its minimum at 2 * axis and its maximum right after. Touching counts as
    // overlap: 0..1 against 1..2 passes.
    for (int axis = 0; axis < 3; ++axis) {
        if (a[2 * axis] > b[2 * axis + 1] || b[2 * axis] > a[2 * axis + 1]) {
            return false;
        }
    }
    return true;
}

// The rules a chunk and the level set must pass, in order, before their bounds are compared.
bool pairAllowed(dxGeom* chunk, dxGeom* set)
{
    if (!hasEnabledBody(chunk) && !hasEnabledBody(set)) {
        return false;
    }
    if (chunk->body == set->body) {
        return false;
    }
    if ((set->flags & kGeomEnabled) == 0) {
        return false;
    }
    // Both directions must match; one side's consent is not enough.
    if ((chunk->categoryBits & set->collideBits) == 0 || (set->categoryBits & chunk->collideBits) == 0) {
        return false;
    }
    if (chunk->collideFilterCallback != nullptr && !chunk->collideFilterCallback(chunk->notifyContext, chunk, set)) {
        return false;
    }
    return set->collideFilterCallback == nullptr || set->collideFilterCallback(set->notifyContext, set, chunk);
}

}  // namespace

dxChunkSpace::dxChunkSpace(dxSpace* parent) : dxSpace(parent)
{
    geomClass = kGeomClassSpace;
}

dxChunkSpace::~dxChunkSpace() = default;

void dxChunkSpace::add(dxGeom* geom)
{
    dxSpace::add(geom);
}

void dxChunkSpace::remove(dxGeom* geom)
{
    dxSpace::remove(geom);
}

void dxChunkSpace::dirty(dxGeom* geom)
{
    dxSpace::dirty(geom);
}

void dxChunkSpace::cleanGeoms()
{
    ++lockCount;
    // The walk ends at the first clean geom, so dirty geoms must stand ahead of clean ones in the
    // list.
    for (dxGeom* g = firstGeom; g != nullptr && (g->flags & kGeomDirty) != 0; g = g->next) {
        if ((g->flags & kGeomBoundsStale) != 0) {
            g->computeAABB();
        }
        g->flags &= ~(kGeomDirty | kGeomBoundsStale);
    }
    --lockCount;
}

int dxChunkSpace::getSizeInBytes() const
{
    return static_cast<int>(sizeof(dxChunkSpace));
}

void dxChunkSpace::collide(void* data, NearCallback callback)
{
    ++lockCount;
    cleanGeoms();
    // odeSetID is tested again at each step, so a null set yields no pairs.
    for (dxGeom* g = firstGeom; g != nullptr && odeSetID != nullptr; g = g->next) {
        if ((g->flags & kGeomEnabled) == 0 || !pairAllowed(g, odeSetID)) {
            continue;
        }
        // A conveyor moves what touches it only as the second geom of a pair.
        dxGeom* const first = g->material == eGeomMaterialConveyor ? odeSetID : g;
        dxGeom* const second = first == g ? odeSetID : g;
        if (boundsOverlap(g->aabb, odeSetID->aabb)) {
            callback(data, first, second);
        }
    }
    --lockCount;
}

void dxChunkSpace::collide2(void* /*data*/, dxGeom* /*geom*/, NearCallback /*callback*/)
{
    GTFO("dxChunkSpace::collide2 - Not necessary");
}
