// The physics manager's debug view: every geom of a space as a translucent shape, coloured by what
// its body is doing.
#include "foundation/math/matrix.h"
#include "physics/body.h"
#include "physics/convex_geom.h"
#include "physics/cylinder_geom.h"
#include "physics/geom.h"
#include "physics/physics.h"
#include "physics/shapes.h"
#include "physics/space.h"
#include "render/display_list_prims.h"

#include <cmath>

namespace {

// Colours 0xAARRGGBB, all at a quarter opacity.
const u32 kStaticColour = 0x3F9900CCu;
const u32 kDisabledGeomColour = 0x3FFF9900u;
const u32 kLockedColour = 0x3F000000u;
const u32 kSleepingColour = 0x3FFF0000u;
const u32 kSettlingColour = 0x3F0000FFu;
const u32 kAwakeColour = 0x3F00FF00u;

// Longer capsules are ragdoll and character shapes that would hide what they surround.
const float kLongestDrawnCapsule = 3.0f;
// Half the side of the square that stands for an endless plane.
const float kPlaneReach = 10.0f;
// The sphere that marks a hull's centre.
const float kHullCentreRadius = 0.1f;

u32 colourOf(const dxGeom* geom)
{
    const dxBody* const body = geom->body;
    if (body == nullptr) {
        return GeomIsEnabled(geom) ? kStaticColour : kDisabledGeomColour;
    }
    if (BodyIsLocked(body)) {
        return kLockedColour;
    }
    if (!GeomIsEnabled(geom)) {
        return kDisabledGeomColour;
    }
    if (!BodyIsEnabled(body)) {
        return kSleepingColour;
    }
    return BodyIsAutoDisableCandidate(body) ? kSettlingColour : kAwakeColour;
}

CVector vectorOf(const float* v)
{
    return CVector(v[0], v[1], v[2]);
}

// A kernel rotation's rows are the matrix's rows.
CMatrix matrixOf(const float* rotation)
{
    CMatrix m;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            m.m[i][j] = rotation[4 * i + j];
        }
    }
    return m;
}

void addSphere(CDisplayList& list, const CVector& centre, float radius, u32 colour)
{
    CDisplayListPrim_Sphere sphere;
    sphere.type = eDLPrim_Sphere;
    sphere.setDefaults();
    sphere.centre = centre;
    sphere.radius = radius;
    sphere.colour = colour;
    list.addPrim3D(sphere);
}

void addBox(CDisplayList& list, const dxGeom* geom, const CVector& position, const float* rotation, u32 colour)
{
    float sides[4];
    GeomBoxGetLengths(geom, sides);
    const CVector half(0.5f * sides[0], 0.5f * sides[1], 0.5f * sides[2]);
    CDisplayListPrim_BoxSolid3D box;
    box.type = eDLPrim_BoxSolid3D;
    box.setDefaults();
    box.minimum = half * -1.0f;
    box.maximum = half;
    box.position = position;
    box.orientation = matrixOf(rotation);
    box.colour = colour;
    list.addPrim3D(box);
}

void addCapsule(CDisplayList& list, const dxGeom* geom, const CVector& position, const float* rotation, u32 colour)
{
    float radius = 0.0f;
    float length = 0.0f;
    GeomCapsuleGetParams(geom, &radius, &length);
    if (length > kLongestDrawnCapsule) {
        return;
    }
    // Along the capsule's own z axis, the third column of its rotation.
    const CVector axis(rotation[2], rotation[6], rotation[10]);
    const CVector start = position - axis * (0.5f * length);
    const CVector end = position + axis * (0.5f * length);
    CDisplayListPrim_Cylinder cylinder;
    cylinder.type = eDLPrim_Cylinder;
    cylinder.setDefaults();
    cylinder.start = start;
    cylinder.end = end;
    cylinder.radius = radius;
    cylinder.colour = colour;
    list.addPrim3D(cylinder);
    addSphere(list, start, radius, colour);
    addSphere(list, end, radius, colour);
}

// Along the cylinder's own y axis, the second column of its rotation.
void addCylinder(CDisplayList& list, const dxGeom* geom, const CVector& position, const float* rotation, u32 colour)
{
    float radius = 0.0f;
    float length = 0.0f;
    GeomCylinderGetParams(geom, &radius, &length, nullptr);
    const CVector axis(rotation[1], rotation[5], rotation[9]);
    CDisplayListPrim_Cylinder cylinder;
    cylinder.type = eDLPrim_Cylinder;
    cylinder.setDefaults();
    cylinder.start = position - axis * (0.5f * length);
    cylinder.end = position + axis * (0.5f * length);
    cylinder.radius = radius;
    cylinder.colour = colour;
    list.addPrim3D(cylinder);
}

// One mesh of the hull's faces over the vertices they use, and a small sphere on its centre. A closed
// hull within the hull limits (36 faces) uses at most 68 vertices and 240 polygon words, well inside a
// mesh record; a face that would not fit is left out rather than written past the record.
void addCollisionConvex(CDisplayList& list, const dxGeom* geom, const CVector& position, const float* rotation,
                        u32 colour)
{
    CVector* local = nullptr;
    int vertexCount = 0;
    unsigned char(*faces)[kHullFaceVertMax] = nullptr;
    int faceCount = 0;
    SCollisionConvexHull::SEdge* edges = nullptr;
    int edgeCount = 0;
    CVector localCentre;
    GeomConvexGetParamsLocal(geom, local, vertexCount, faces, faceCount, edges, edgeCount, localCentre);
    // The hull's own world vertices are those of its last placement, which need not be the pose asked for.
    const auto place = [position, rotation](const CVector& v) {
        return CVector(rotation[0] * v.x + rotation[1] * v.y + rotation[2] * v.z + position.x,
                       rotation[4] * v.x + rotation[5] * v.y + rotation[6] * v.z + position.y,
                       rotation[8] * v.x + rotation[9] * v.y + rotation[10] * v.z + position.z);
    };
    CDisplayListPrim_SimpleMesh mesh;
    mesh.type = eDLPrim_SimpleMesh;
    mesh.setDefaults();
    mesh.colour = colour;
    // The mesh's vertex of each hull vertex, -1 while it has none.
    s32 slotOf[kConvexMaxVerts];
    for (s32& slot : slotOf) {
        slot = -1;
    }
    int words = 0;
    for (int f = 0; f < faceCount; ++f) {
        const unsigned char* const corners = faces[f];
        int cornerCount = 0;
        int newCorners = 0;
        while (cornerCount < kHullFaceVertMax && corners[cornerCount] != kHullNoVert) {
            newCorners += slotOf[corners[cornerCount]] < 0 ? 1 : 0;
            ++cornerCount;
        }
        if (mesh.vertexCount + newCorners > CDisplayListPrim_SimpleMesh::kMaxVertices ||
            words + 1 + cornerCount > CDisplayListPrim_SimpleMesh::kMaxPolygonWords) {
            continue;
        }
        mesh.polygons[words++] = cornerCount;
        for (int i = 0; i < cornerCount; ++i) {
            s32& slot = slotOf[corners[i]];
            if (slot < 0) {
                slot = mesh.vertexCount++;
                mesh.vertices[slot] = place(local[corners[i]]);
            }
            mesh.polygons[words++] = slot;
        }
        ++mesh.polygonCount;
    }
    list.addPrim3D(mesh);
    addSphere(list, place(localCentre), kHullCentreRadius, colour);
}

// A square of the plane around the point of it nearest the origin.
void addPlane(CDisplayList& list, const dxGeom* geom, u32 colour)
{
    float params[4];
    GeomPlaneGetParams(geom, params);
    const CVector normal(params[0], params[1], params[2]);
    const CVector centre = normal * params[3];
    // Any direction not along the normal gives the first edge of the square.
    const CVector helper = fabsf(normal.x) < 0.9f ? CVector(1, 0, 0) : CVector(0, 1, 0);
    CVector u = normal.crossProduct(helper);
    u = u * (kPlaneReach / sqrtf(u.lengthSq()));
    CVector v = normal.crossProduct(u);
    v = v * (kPlaneReach / sqrtf(v.lengthSq()));
    CDisplayListPrim_SimpleMesh mesh;
    mesh.type = eDLPrim_SimpleMesh;
    mesh.setDefaults();
    mesh.vertexCount = 4;
    mesh.vertices[0] = centre - u - v;
    mesh.vertices[1] = centre + u - v;
    mesh.vertices[2] = centre + u + v;
    mesh.vertices[3] = centre - u + v;
    mesh.polygonCount = 1;
    const s32 square[] = {4, 0, 1, 2, 3};
    for (int i = 0; i < 5; ++i) {
        mesh.polygons[i] = square[i];
    }
    mesh.colour = colour;
    list.addPrim3D(mesh);
}

}  // namespace

void CPhysics::addDebug3DToDisplayList(CDisplayList& list, dxSpace* space)
{
    if (space == nullptr) {
        space = mainSpace;
    }
    if (mainSpace == nullptr || mainSpace->firstGeom == nullptr || space == nullptr) {
        return;
    }
    for (dxGeom* geom = space->firstGeom; geom != nullptr; geom = geom->next) {
        addGeomToDisplayList(list, geom, colourOf(geom), nullptr, nullptr);
    }
}

void CPhysics::addGeomToDisplayList(CDisplayList& list, dxGeom* geom, u32 colour, const float* position,
                                    const float* rotation)
{
    const int geomClass = GeomGetClass(geom);
    if (geomClass == kGeomClassPlane) {
        addPlane(list, geom, colour);
        return;
    }
    if ((geom->flags & kGeomPlaceable) == 0) {
        return;
    }
    const CVector at = vectorOf(position != nullptr ? position : geom->position);
    const float* const turn = rotation != nullptr ? rotation : geom->rotation;
    switch (geomClass) {
        case kGeomClassSphere:
            addSphere(list, at, GeomSphereGetRadius(geom), colour);
            break;
        case kGeomClassBox:
            addBox(list, geom, at, turn, colour);
            break;
        case kGeomClassCapsule:
            addCapsule(list, geom, at, turn, colour);
            break;
        case kGeomClassCylinder:
            addCylinder(list, geom, at, turn, colour);
            break;
        case kGeomClassConvex:
            addCollisionConvex(list, geom, at, turn, colour);
            break;
        default:
            break;
    }
}
