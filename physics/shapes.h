// The standard solids of the kernel (sphere, box, capsule) and the plane record. A capsule is a
// cylinder of the given length along its local z axis with hemispherical caps of its radius; a box
// is given by its full side lengths; a plane is the points x with n . x = d, n = (a, b, c) a unit
// vector.
#pragma once

#include "physics/geom.h"

class dxSpace;

// The smallest side, diameter or length the physics layer builds a kernel shape with: a part fitted
// thinner is widened to it, and a cylinder's hull needs that much length between its two rings.
constexpr float kMinShapeSize = 0.05f;

class dxSphere : public dxGeom {
public:
    dxSphere(dxSpace* space, float radius);
    void computeAABB() override;

    float radius;
};

class dxBox : public dxGeom {
public:
    dxBox(dxSpace* space, float lx, float ly, float lz);
    void computeAABB() override;

    float side[4];
};

class dxCapsule : public dxGeom {
public:
    dxCapsule(dxSpace* space, float radius, float length);
    void computeAABB() override;

    float radius;
    // Of the cylindrical part alone.
    float length;
};

// No kernel operation makes a plane; whoever wants one builds this record. It has no pose of its
// own and unbounded bounds.
class dxPlane : public dxGeom {
public:
    dxPlane(dxSpace* space, float a, float b, float c, float d);
    void computeAABB() override;

    float params[4];
};

dxGeom* CreateSphere(dxSpace* space, float radius);
dxGeom* CreateBox(dxSpace* space, float lx, float ly, float lz);
dxGeom* CreateCapsule(dxSpace* space, float radius, float length);

// The setters mark the geom moved so the bounds are recomputed. No accessor checks the class.
float GeomSphereGetRadius(const dxGeom* geom);
void GeomSphereSetRadius(dxGeom* geom, float radius);
void GeomBoxGetLengths(const dxGeom* geom, float* lengths);
void GeomBoxSetLengths(dxGeom* geom, float lx, float ly, float lz);
void GeomCapsuleGetParams(const dxGeom* geom, float* radius, float* length);
void GeomCapsuleSetParams(dxGeom* geom, float radius, float length);
void GeomPlaneGetParams(const dxGeom* geom, float* params);
// The record of the geom's class, plus its own pose while it is free and placeable.
int GeomGetSizeInBytes(const dxGeom* geom);
