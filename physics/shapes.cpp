/*
 * Builds the sphere, box, capsule and plane geoms, works out their world bounds and reads or
 * changes their sizes. Each constructor stores the dimensions and a class tag, and the byte count
 * at the end picks its record by that tag. The bounds of the three solids take two steps: the pose
 * is brought up to date when the geom has a transform, then a half extent per world axis is laid
 * around the position. The size setters finish with GeomMoved because the bounds depend on what
 * they wrote. Accessors cast straight to the concrete type, so the caller must pass a geom of the
 * matching class.
 */
#include "physics/shapes.h"

#include "foundation/core/fatal.h"
#include "physics/space.h"

#include <cmath>

namespace {

void transformedFirst(dxGeom* geom)
{
    if (geom->transform != nullptr) {
        GeomTransformUpdate(geom);
    }
}

// Bounds of the position widened by a half extent per world axis.
void setBounds(dxGeom* geom, const float* half)
{
    // The six floats are min and max pairs by axis: x in 0 and 1, y in 2 and 3, z in 4 and 5.
    // Position 2 with half extent 0.5 gives 1.5 and 2.5.
    for (int axis = 0; axis < 3; ++axis) {
        geom->aabb[2 * axis] = geom->position[axis] - half[axis];
        geom->aabb[2 * axis + 1] = geom->position[axis] + half[axis];
    }
}

template <class T>
T* madeOrStopped(T* geom)
{
    if (geom == nullptr) {
        GTFO("Out of memory");
    }
    return geom;
}

}  // namespace

dxSphere::dxSphere(dxSpace* space, float r) : dxGeom(space, true), radius(r)
{
    geomClass = kGeomClassSphere;
}

void dxSphere::computeAABB()
{
    transformedFirst(this);
    const float half[3] = {radius, radius, radius};
    setBounds(this, half);
}

dxBox::dxBox(dxSpace* space, float lx, float ly, float lz) : dxGeom(space, true), side{lx, ly, lz, 0.0f}
{
    geomClass = kGeomClassBox;
}

void dxBox::computeAABB()
{
    transformedFirst(this);
    const float* const R = rotation;
    float half[3];
    for (int k = 0; k < 3; ++k) {
        // The rotation has four floats per row, so 4 * k starts the row of world axis k. Absolute
        // values add up the reach of the three sides whatever their sign: sides 2, 1, 1 turned 45
        // degrees about z reach 0.5 * (0.707 * 2 + 0.707 * 1), about 1.06, along x.
        half[k] = 0.5f * (fabsf(R[4 * k]) * side[0] + fabsf(R[4 * k + 1]) * side[1] + fabsf(R[4 * k + 2]) * side[2]);
    }
    setBounds(this, half);
}

dxCapsule::dxCapsule(dxSpace* space, float r, float l) : dxGeom(space, true), radius(r), length(l)
{
    geomClass = kGeomClassCapsule;
}

void dxCapsule::computeAABB()
{
    transformedFirst(this);
    const float* const R = rotation;
    float half[3];
    for (int k = 0; k < 3; ++k) {
        // Only the local z axis, the third column, carries length; the caps add the radius in
        // every direction. With length 2 and radius 0.5, an upright capsule gets 1.5 on z and 0.5
        // on x and y.
        half[k] = 0.5f * fabsf(R[4 * k + 2]) * length + radius;
    }
    setBounds(this, half);
}

dxPlane::dxPlane(dxSpace* space, float a, float b, float c, float d) : dxGeom(space, false), params{a, b, c, d}
{
    geomClass = kGeomClassPlane;
}

void dxPlane::computeAABB()
{
    for (int axis = 0; axis < 3; ++axis) {
        aabb[2 * axis] = -INFINITY;
        aabb[2 * axis + 1] = INFINITY;
    }
}

dxGeom* CreateSphere(dxSpace* space, float radius)
{
    return madeOrStopped(new dxSphere(space, radius));
}

dxGeom* CreateBox(dxSpace* space, float lx, float ly, float lz)
{
    return madeOrStopped(new dxBox(space, lx, ly, lz));
}

dxGeom* CreateCapsule(dxSpace* space, float radius, float length)
{
    return madeOrStopped(new dxCapsule(space, radius, length));
}

float GeomSphereGetRadius(const dxGeom* geom)
{
    return static_cast<const dxSphere*>(geom)->radius;
}

void GeomSphereSetRadius(dxGeom* geom, float radius)
{
    static_cast<dxSphere*>(geom)->radius = radius;
    GeomMoved(geom);
}

void GeomBoxGetLengths(const dxGeom* geom, float* lengths)
{
    const dxBox* const box = static_cast<const dxBox*>(geom);
    lengths[0] = box->side[0];
    lengths[1] = box->side[1];
    lengths[2] = box->side[2];
}

void GeomBoxSetLengths(dxGeom* geom, float lx, float ly, float lz)
{
    dxBox* const box = static_cast<dxBox*>(geom);
    box->side[0] = lx;
    box->side[1] = ly;
    box->side[2] = lz;
    GeomMoved(geom);
}

void GeomCapsuleGetParams(const dxGeom* geom, float* radius, float* length)
{
    const dxCapsule* const capsule = static_cast<const dxCapsule*>(geom);
    *radius = capsule->radius;
    *length = capsule->length;
}

void GeomCapsuleSetParams(dxGeom* geom, float radius, float length)
{
    dxCapsule* const capsule = static_cast<dxCapsule*>(geom);
    capsule->radius = radius;
    capsule->length = length;
    GeomMoved(geom);
}

void GeomPlaneGetParams(const dxGeom* geom, float* params)
{
    const dxPlane* const plane = static_cast<const dxPlane*>(geom);
    for (int i = 0; i < 4; ++i) {
        params[i] = plane->params[i];
    }
}

int GeomGetSizeInBytes(const dxGeom* geom)
{
    size_t size = sizeof(dxGeom);
    switch (geom->geomClass) {
        case kGeomClassSphere:
            size = sizeof(dxSphere);
            break;
        case kGeomClassBox:
            size = sizeof(dxBox);
            break;
        case kGeomClassCapsule:
            size = sizeof(dxCapsule);
            break;
        case kGeomClassPlane:
            size = sizeof(dxPlane);
            break;
        default:
            break;
    }
    // A geom on a body is not charged for a pose; a free placeable one adds 16 floats, 64 bytes.
    if (geom->body == nullptr && (geom->flags & kGeomPlaceable) != 0) {
        size += sizeof(float) * 16;
    }
    return static_cast<int>(size);
}
