/*
 * Builds kernel collision geoms from boxes, named collision parts or a convex hull, and gives the
 * attached body a matching mass. An SGeomInfo describes one shape: the analysis step fills its
 * offset, size and rotation, and geom creation, transform and mass are then derived from those
 * fields. CGeomContainer turns a list of them into either one bare geom or an array of geoms with
 * transforms, all measured from the combined centre of mass, which setup hands back to the caller.
 * Setup must succeed before the forwarders or collision queries have geoms to act on. Queries are
 * moved into each geom's own space, tested there, and copied back on a hit.
 */
#include "physics/geom_container.h"

#include "collision/collision_info.h"
#include "foundation/core/fatal.h"
#include "foundation/math/byte_order.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/strings/string_utils.h"
#include "physics/body.h"
#include "physics/convex_geom.h"
#include "physics/kernel_rotation.h"
#include "physics/cylinder_geom.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "physics/shapes.h"
#include "render/model.h"
#include "render/model_instance.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

const char* const kSource = "geomutil";

// Every kernel shape is made this much larger than its part, so resting contacts settle just outside
// the drawn surface.
const float kShapeMargin = 0.025f;
// Upper limit for each side of a non-convex shape in createGeom.
const float kMaxSize = 99999.9f;

// The stride is in bytes, so vertices may sit inside larger records; only the first three floats
// of a record are read. A stride of 12 means tightly packed x, y, z.
CVector vertexAt(const float* verts, int stride, int index)
{
    const float* const v =
        reinterpret_cast<const float*>(reinterpret_cast<const u8*>(verts) + static_cast<size_t>(stride) * index);
    return CVector(v[0], v[1], v[2]);
}

// Testing the length first keeps a zero vector from being divided by zero, which would spread NaN
// into later dot products.
CVector normalisedOrZero(const CVector& v)
{
    const float length = v.length();
    return length > 0.0f ? v * (1.0f / length) : CVector(0.0f, 0.0f, 0.0f);
}

// The face normal of the outward triangle a, b, c as the shape builders take it.
CVector triangleNormal(const CVector& a, const CVector& b, const CVector& c)
{
    // Using c - b rather than c - a gives the same cross product, because the two differ only by
    // the edge b - a. A triangle with no area yields the zero vector.
    return normalisedOrZero((b - a).crossProduct(c - b));
}

bool hasHullData(int numVerts, int numTris, const float* verts, const u16* tris)
{
    return numVerts > 0 && numTris > 0 && verts != nullptr && tris != nullptr;
}

// The longest side of the box around a hull's vertices.
float largestHullSide(const float* verts, int numVerts)
{
    CBoundingBox3D bounds;
    bounds.setEmpty();
    for (int i = 0; i < numVerts; ++i) {
        bounds.add(vertexAt(verts, 12, i));
    }
    const CVector extent = bounds.max - bounds.min;
    return fmaxf(extent.x, fmaxf(extent.y, extent.z));
}

// A volume this small a share of the hull's bounding cube is a flat mesh's rounding noise.
const float kFlatHullShare = 1e-6f;

// A mesh that closes no volume (a flat part, or one exported with its faces turned inward) has no mass
// to give a body; the mass helpers would stop the game on it.
bool hullHasVolume(const float* verts, int numVerts, const u16* tris, int numTris)
{
    const float side = largestHullSide(verts, numVerts);
    // The volume must come out positive, so a mesh wound inward fails along with a flat one. For a
    // hull with longest side 2 the limit is 0.000001 * 8 = 0.000008. A hull shrunk to a point has
    // limit 0 and volume 0, and the strict comparison rejects it too.
    return convexMeshVolume(verts, tris, numTris) > kFlatHullShare * side * side * side;
}

// The hull's vertices less the offset, in a block the caller frees; null when memory runs out.
float* centredCopy(const float* verts, int numVerts, const CVector& offset)
{
    float* const copy = new (std::nothrow) float[static_cast<size_t>(numVerts) * 3];
    if (copy == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < numVerts; ++i) {
        copy[3 * i + 0] = verts[3 * i + 0] - offset.x;
        copy[3 * i + 1] = verts[3 * i + 1] - offset.y;
        copy[3 * i + 2] = verts[3 * i + 2] - offset.z;
    }
    return copy;
}

// A hull geom of the centred copy. A hull the geom refuses still comes back built with its failure
// flag raised; it must not stay in the space.
dxGeom* createConvexGeom(dxSpace* space, const float* verts, int numVerts, const u16* tris, int numTris,
                         const CVector& offset, char* error)
{
    float* const copy = centredCopy(verts, numVerts, offset);
    if (copy == nullptr) {
        strcpy(error, "Out of memory for convex hull");
        return nullptr;
    }
    bool failed = false;
    char message[kConvexMessageSize] = "";
    dxGeom* geom = CreateConvex(space, copy, numVerts, tris, numTris, message, &failed);
    // The copy lives only for the CreateConvex call, so the geom must not depend on this block
    // afterwards. It is freed before the failure test so that both outcomes release it.
    delete[] copy;
    if (failed) {
        // The bounded print cuts a long message to what the caller's buffer must hold, which is
        // kGeomErrorSize characters.
        snprintf(error, kGeomErrorSize, "%s", message);
        GeomDestroy(geom);
        geom = nullptr;
    }
    return geom;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// SGeomInfo

void SGeomInfo::setDefaults()
{
    shape = kShapeNone;
    offset = CVector(0.0f, 0.0f, 0.0f);
    size = CVector(0.0f, 0.0f, 0.0f);
    rotation.identity();
    groundType = 0;
    material = eGeomMaterialDefault;
    numVerts = 0;
    verts = nullptr;
    numTris = 0;
    tris = nullptr;
}

// Reading stops at the first field that fails, leaving the later ones at their earlier values, so
// call setDefaults first. The hull pointers and counts are not part of the stream and stay as they
// were. The material travels as an s32 and is converted back to the enum afterwards.
bool SGeomInfo::loadBinary(CInStream& in)
{
    s32 materialValue = material;
    const bool ok = readBinary(in, &shape) && readBinary(in, &offset) && readBinary(in, &size) &&
                    readBinary(in, &rotation) && readBinary(in, &groundType) && readBinary(in, &materialValue);
    material = static_cast<EGeomMaterial>(materialValue);
    return ok;
}

// Matches tags anywhere in the name, not just at its end. On false, shape and material are
// untouched, so the caller can reuse the same object for the next name.
bool SGeomInfo::analyzePartName(const char* name)
{
    struct SSuffix {
        const char* underscore;
        const char* dot;
        s32 shape;
    };
    static const SSuffix kSuffixes[] = {
        {"_BOX", ".BOX", kShapeBox},
        {"_SPHERE", ".SPHERE", kShapeSphere},
        {"_CYLINDER", ".CYLINDER", kShapeCylinder},
        {"_CAPSULE", ".CAPSULE", kShapeCapsule},
        {"_CONVEX", ".CONVEX", kShapeConvex},
    };
    const SSuffix* found = nullptr;
    // Table order decides when a name holds several tags, not their order in the name:
    // "A_SPHERE_BOX" becomes a box because that row is tried first.
    for (const SSuffix& suffix : kSuffixes) {
        if (stristr(name, suffix.underscore) != nullptr || stristr(name, suffix.dot) != nullptr) {
            found = &suffix;
            break;
        }
    }
    if (found == nullptr) {
        return false;
    }
    shape = found->shape;
    if (stristr(name, "_SLICK") != nullptr) {
        material = eGeomMaterialSlick;
    } else if (stristr(name, "_STICKY") != nullptr) {
        material = eGeomMaterialSticky;
    } else {
        material = eGeomMaterialDefault;
    }
    return true;
}

// The shape must already be set, normally by analyzePartName, because analyzeMesh chooses its
// method from it. The ground type is taken over only when the analysis succeeds.
bool SGeomInfo::analyzeCollisionMesh(const CCollisionMesh* mesh, char* error)
{
    const float* const meshVerts = mesh->vertexList != nullptr ? &mesh->vertexList[0].x : nullptr;
    if (!analyzeMesh(meshVerts, mesh->vertexCount, static_cast<int>(sizeof(CVector)), mesh->indexList,
                     mesh->triangleCount, error)) {
        return false;
    }
    groundType = mesh->storedValue;
    return true;
}

// Fits the already chosen shape to a mesh. A convex part keeps the mesh itself; the other shapes
// require a box-like mesh and are derived from its axes and extents. On false some fields may
// already have changed, so the result must be dropped.
bool SGeomInfo::analyzeMesh(const float* meshVerts, int meshVertCount, int stride, const u16* meshTris,
                            int meshTriCount, char* error)
{
    if (shape == kShapeConvex) {
        // The mass helper cannot take an empty hull.
        if (!hasHullData(meshVertCount, meshTriCount, meshVerts, meshTris)) {
            strcpy(error, "Convex part has no vertices or no triangles.");
            return false;
        }
        if (!hullHasVolume(meshVerts, meshVertCount, meshTris, meshTriCount)) {
            strcpy(error, "Convex part has no volume: it is flat or its faces point inward.");
            return false;
        }
        // These pointers are borrowed, not copied, so the mesh must outlive later calls to
        // createGeom and getMass. The hull helpers read vertices 12 bytes apart, so a convex mesh
        // must be packed that way whatever stride is passed.
        numVerts = meshVertCount;
        verts = meshVerts;
        numTris = meshTriCount;
        tris = meshTris;
        Mass mass;
        // The total of 1 is arbitrary: only the centre of mass is wanted here, and that doesn't
        // depend on how heavy the hull is.
        MassSetConvexTotal(&mass, 1.0f, verts, numVerts, tris, numTris);
        offset = CVector(mass.centre[0], mass.centre[1], mass.centre[2]);
        CVector reach(0.0f, 0.0f, 0.0f);
        for (int i = 0; i < numVerts; ++i) {
            const CVector d = vertexAt(verts, stride, i) - offset;
            reach.x = fmaxf(reach.x, fabsf(d.x));
            reach.y = fmaxf(reach.y, fabsf(d.y));
            reach.z = fmaxf(reach.z, fabsf(d.z));
        }
        // Doubling the largest reach gives a box centred on the centre of mass that covers the
        // hull, often with room to spare. With x running from -1 to 3 and the centre at 0.5, the
        // reach is 2.5 and the size 5, though the hull is only 4 wide.
        size = reach * 2.0f;
        rotation.identity();
        return true;
    }

    // The box's axes are the distinct normals of the faces around vertex 0.
    CVector axes[3];
    int axisCount = 0;
    for (int t = 0; t < meshTriCount; ++t) {
        const u16* const tri = &meshTris[3 * t];
        // Skips triangles that don't use vertex 0. At a box corner three faces meet, so those that
        // remain are enough to give all three axes, provided the faces share their corner
        // vertices.
        if (tri[0] != 0 && tri[1] != 0 && tri[2] != 0) {
            continue;
        }
        const CVector n = triangleNormal(vertexAt(meshVerts, stride, tri[0]), vertexAt(meshVerts, stride, tri[1]),
                                         vertexAt(meshVerts, stride, tri[2]));
        bool known = false;
        for (int a = 0; a < axisCount && !known; ++a) {
            // The absolute value makes opposite normals count as one axis. Above 0.99 (within
            // about 8 degrees) the face repeats a known axis; from there down to 0.1 (about 84
            // degrees) it is slanted and the mesh is refused; below that it counts as
            // perpendicular.
            const float along = fabsf(n.dotProduct(axes[a]));
            if (along > 0.99f) {
                known = true;
            } else if (along > 0.1f) {
                strcpy(error, "Mesh isn't a simple box, it has a pair of faces that are neither perpendicular nor "
                              "parallel.");
                return false;
            }
        }
        if (known) {
            continue;
        }
        if (axisCount == 3) {
            strcpy(error, "Mesh isn't a simple box");
            return false;
        }
        axes[axisCount++] = n;
    }
    // A flat quad, for instance, offers only one distinct normal and ends here.
    if (axisCount < 3) {
        strcpy(error, "Mesh isn't a simple box, it's probably a degenerate plane");
        return false;
    }
    // The found normals are only roughly perpendicular and may come in either handedness. Keeping
    // the first and rebuilding the others by cross products gives an exact right-handed set, which
    // a rotation matrix needs. If the first two are x and z, the result is x, z, -y.
    CVector a0 = axes[0];
    CVector a2 = normalisedOrZero(a0.crossProduct(axes[1]));
    CVector a1 = normalisedOrZero(a2.crossProduct(a0));

    CVector lo(1e30f, 1e30f, 1e30f);
    CVector hi(-1e30f, -1e30f, -1e30f);
    for (int i = 0; i < meshVertCount; ++i) {
        const CVector v = vertexAt(meshVerts, stride, i);
        // Projecting onto the axes measures the vertices in the box's own frame, so a tilted box
        // gets its true side lengths instead of those of a larger upright box.
        const CVector local(v.dotProduct(a0), v.dotProduct(a1), v.dotProduct(a2));
        lo = CVector(fminf(lo.x, local.x), fminf(lo.y, local.y), fminf(lo.z, local.z));
        hi = CVector(fmaxf(hi.x, local.x), fmaxf(hi.y, local.y), fmaxf(hi.z, local.z));
    }
    const CVector middle = (lo + hi) * 0.5f;
    // The middle was measured along the box axes; summing the axes weighted by it brings the point
    // back to mesh space. The axis swaps below don't affect it.
    offset = a0 * middle.x + a1 * middle.y + a2 * middle.z;
    // A side that is too thin is raised to the minimum here, so it passes the lower size check in
    // createGeom.
    size = CVector(fmaxf(hi.x - lo.x, kMinShapeSize), fmaxf(hi.y - lo.y, kMinShapeSize),
                   fmaxf(hi.z - lo.z, kMinShapeSize));

    switch (shape) {
    case kShapeBox:
    case kShapeSphere:
        break;
    case kShapeCapsule:
        // The kernel capsule lies along its z axis: the longest extent goes there.
        if (size.x > size.y && size.x > size.z) {
            // Swapping two axes alone would mirror the frame, so the third is negated to keep it
            // right-handed. Sizes follow their axes: 6, 2, 2 becomes 2, 2, 6.
            const CVector old0 = a0;
            a0 = a2;
            a1 = a1 * -1.0f;
            a2 = old0;
            const float swap = size.x;
            size.x = size.z;
            size.z = swap;
        } else if (size.y > size.z) {
            // Also reached when x and y tie for longest, since the test above is strict: 4, 4, 2
            // becomes 4, 2, 4.
            const CVector old1 = a1;
            a0 = a0 * -1.0f;
            a1 = a2;
            a2 = old1;
            const float swap = size.y;
            size.y = size.z;
            size.z = swap;
        }
        break;
    case kShapeCylinder: {
        // The kernel cylinder lies along its y axis: the extent unlike the other two goes there.
        const float dxy = fabsf(size.x - size.y);
        const float dxz = fabsf(size.x - size.z);
        const float dyz = fabsf(size.y - size.z);
        if (dxy < dxz && dxy < dyz) {
            // Here x and y match, so the axis is z and moves to y: 2, 2, 6 becomes 2, 6, 2.
            // Negating the first axis keeps the frame right-handed.
            const CVector old1 = a1;
            a0 = a0 * -1.0f;
            a1 = a2;
            a2 = old1;
            const float swap = size.y;
            size.y = size.z;
            size.z = swap;
        } else if (dxz < dxy && dxz < dyz) {
        } else if (dyz < dxy && dyz < dxz) {
            // Here y and z match, so x is the axis and trades places with y: 6, 2, 2 becomes 2, 6,
            // 2. The third axis is negated to keep the handedness.
            const CVector old0 = a0;
            a0 = a1;
            a1 = old0;
            a2 = a2 * -1.0f;
            const float swap = size.x;
            size.x = size.y;
            size.y = swap;
        } else {
            // Reached whenever the smallest difference is shared, not only by cubes: sides 1, 2, 3
            // give differences 1, 2, 1 and are refused as well.
            strcpy(error, "Can't determine cylinder axis from box size.  (Box can't be a cube.  Yes, this is a "
                          "kludge.)");
            return false;
        }
        // The larger side sets the diameter, so a slightly oval cross-section is still covered.
        const float radial = fmaxf(size.x, size.z);
        size.x = radial;
        size.z = radial;
        break;
    }
    default:
        strcpy(error, "BUG: bogus shape.");
        return false;
    }
    // With the shape's axes as columns, the matrix turns shape-local directions into mesh
    // directions, matching how the offset was rebuilt above.
    rotation.setColumn(0, a0);
    rotation.setColumn(1, a1);
    rotation.setColumn(2, a2);
    return true;
}

// Returns a geom without any transform, or null with the reason in error. A caller that needs the
// offset and rotation must call createTransform as well.
dxGeom* SGeomInfo::createGeom(dxSpace* space, int categoryBits, int collideBits, char* error) const
{
    if (shape != kShapeConvex) {
        const float* const c = &size.x;
        for (int i = 0; i < 3; ++i) {
            // Written as a negated range test so that a NaN side, which fails every comparison, is
            // rejected too. Convex parts skip this because their geom is built from vertices, not
            // from size.
            if (!(c[i] >= kMinShapeSize && c[i] <= kMaxSize)) {
                snprintf(error, kGeomErrorSize, "Invalid size: %g,%g,%g", size.x, size.y, size.z);
                return nullptr;
            }
        }
    }
    dxGeom* geom = nullptr;
    switch (shape) {
    case kShapeSphere:
        // The margin is added to the radius here but to the full side for a box, so a size of 1
        // gives a sphere of radius 0.525 and a box of side 1.025.
        geom = CreateSphere(space, size.x * 0.5f + kShapeMargin);
        break;
    case kShapeCapsule: {
        const float radius = size.x * 0.5f + kShapeMargin;
        // The length covers only the straight part between the round caps, which take up one
        // diameter of z. A size of 1, 1, 3 gives radius 0.525 and length 2.025. When z is clearly
        // shorter than x the length turns negative and the check below refuses it.
        const float length = size.z + kShapeMargin - size.x;
        if (radius < kMinShapeSize || length < kMinShapeSize) {
            snprintf(error, kGeomErrorSize, "Invalid bounding box for capsule: X:%f Y:%f Z:%f", size.x, size.y, size.z);
            return nullptr;
        }
        geom = CreateCapsule(space, radius, length);
        break;
    }
    case kShapeCylinder:
        geom = CreateCylinder(space, size.x * 0.5f + kShapeMargin, size.y + kShapeMargin);
        break;
    case kShapeConvex:
        if (!hasHullData(numVerts, numTris, verts, tris)) {
            strcpy(error, "Convex part has no vertices or no triangles.");
            return nullptr;
        }
        // Tested again here because an SGeomInfo can be filled without analyzeMesh, and
        // analyzeMesh itself checks volume but not convexity.
        if (!validConvexHull(verts, numVerts, tris, numTris, error)) {
            return nullptr;
        }
        // The vertices are shifted so that the offset becomes the geom's origin. The caller makes
        // up for it, either through createTransform or by using the offset as the centre.
        geom = createConvexGeom(space, verts, numVerts, tris, numTris, offset, error);
        if (geom == nullptr) {
            return nullptr;
        }
        break;
    default:
        geom = CreateBox(space, size.x + kShapeMargin, size.y + kShapeMargin, size.z + kShapeMargin);
        break;
    }
    GeomSetMaterial(geom, material);
    GeomSetGroundType(geom, groundType);
    GeomSetCategoryBits(geom, static_cast<u32>(categoryBits));
    GeomSetCollideBits(geom, static_cast<u32>(collideBits));
    return geom;
}

// Stores the part's pose relative to the mesh origin. CGeomContainer::setup later moves the
// position so that it is relative to the common centre of mass.
void SGeomInfo::createTransform(dxGeom* geom) const
{
    SGeomTransform* const transform = CreateGeomTransform();
    toKernelRotation(rotation, transform->offsetRotation);
    transform->offsetPosition[0] = offset.x;
    transform->offsetPosition[1] = offset.y;
    transform->offsetPosition[2] = offset.z;
    GeomSetTransform(geom, transform);
}

// Gives the mass in mesh space, so several parts can be summed with MassAdd. The bare sizes are
// used, without the margin createGeom adds.
void SGeomInfo::getMass(Mass* mass, float density) const
{
    switch (shape) {
    case kShapeSphere:
        MassSetSphere(mass, density, size.x * 0.5f);
        break;
    case kShapeCapsule:
        // Direction 3 is the z axis, and 2 for the cylinder below is y, the same axes analyzeMesh
        // puts the long side on.
        MassSetCapsule(mass, density, 3, size.x * 0.5f, size.z - size.x);
        break;
    case kShapeCylinder:
        MassSetCylinder(mass, density, 2, size.x * 0.5f, size.y);
        break;
    case kShapeConvex: {
        MassSetConvex(mass, density, verts, numVerts, tris, numTris);
        const float cx = mass->centre[0];
        const float cy = mass->centre[1];
        const float cz = mass->centre[2];
        // The centre is cleared so that the translation starts from zero and ends at the hull's
        // real centre; with a centre of 2 left in place it would end at 4.
        mass->centre[0] = 0.0f;
        mass->centre[1] = 0.0f;
        mass->centre[2] = 0.0f;
        MassTranslate(mass, cx, cy, cz);
        // Hull vertices are already in mesh space, so the rotation and offset applied to the other
        // shapes below must not be applied here.
        return;
    }
    default:
        MassSetBox(mass, density, size.x, size.y, size.z);
        break;
    }
    float R[12];
    toKernelRotation(rotation, R);
    // Rotation has to come first, while the mass is still centred on the origin. After the
    // translation it would swing the part around the mesh origin.
    MassRotate(mass, R);
    MassTranslate(mass, offset.x, offset.y, offset.z);
}

// Checks that no vertex lies beyond the plane of any triangle, which costs triangles times
// vertices, so it belongs in setup code. Triangles must face outward. One without area has a zero
// normal, measures every distance as 0 and so never fails the hull.
bool validConvexHull(const float* verts, int numVerts, const u16* tris, int numTris, char* error)
{
    // The slack grows with the part: a longest side of 4 allows 0.02 * 5 = 0.1.
    const float tolerance = 0.02f * (1.0f + largestHullSide(verts, numVerts));
    for (int t = 0; t < numTris; ++t) {
        const CVector a = vertexAt(verts, 12, tris[3 * t]);
        const CVector n = triangleNormal(a, vertexAt(verts, 12, tris[3 * t + 1]), vertexAt(verts, 12, tris[3 * t + 2]));
        const float d = n.dotProduct(a);
        for (int i = 0; i < numVerts; ++i) {
            const float out = n.dotProduct(vertexAt(verts, 12, i)) - d;
            if (out > tolerance) {
                snprintf(error, kGeomErrorSize,
                         "Collision part is not convex.  Vertex %d is %g ft out of spec.  Allowable limit is %gft", i,
                         out, tolerance);
                return false;
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// CGeomContainer

CGeomContainer::CGeomContainer() : single(nullptr), count(0), geoms(nullptr), sizes(nullptr)
{
}

CGeomContainer::~CGeomContainer()
{
    freeMemory();
}

// Returns the container to its empty state, so it can be called repeatedly. GeomDestroy is handed
// null for an unused single and for array slots a failed setup never reached, so it must accept
// null.
void CGeomContainer::freeMemory()
{
    GeomDestroy(single);
    single = nullptr;
    for (int i = 0; i < count; ++i) {
        GeomDestroy(geoms[i]);
    }
    delete[] geoms;
    delete[] sizes;
    geoms = nullptr;
    sizes = nullptr;
    count = 0;
}

// Replaces whatever the container held; on failure it is left empty. The centre receives the
// point, in the space of the infos, that the geoms and the body's mass are now measured from, so
// the caller needs it to place them against the model.
bool CGeomContainer::setup(int infoCount, const SGeomInfo* infos, dxBody* body, float mass, int categoryBits,
                           int collideBits, CVector* centre, char* error)
{
    freeMemory();
    *centre = CVector(0.0f, 0.0f, 0.0f);
    if (infoCount < 1) {
        strcpy(error, "Must have at least one geom");
        return false;
    }
    CMatrix identity;
    identity.identity();
    Mass total;
    dxSpace* const space = gPhysics->mainSpace;
    // A lone unrotated part needs no transform: its own centre becomes the origin and the offset
    // is passed out instead. A lone rotated part takes the array path with a count of 1, because
    // only a transform can hold its rotation.
    if (infoCount == 1 && infos[0].rotation.isEqualToWithinTolerance(identity, 0.001f)) {
        single = infos[0].createGeom(space, categoryBits, collideBits, error);
        if (single == nullptr) {
            freeMemory();
            return false;
        }
        infos[0].getMass(&total, 1.0f);
        GeomSetBody(single, body);
        *centre = infos[0].offset;
        singleSize = infos[0].size;
    } else {
        count = infoCount;
        geoms = new dxGeom*[count];
        sizes = new CVector[count];
        if (geoms == nullptr || sizes == nullptr) {
            GTFO_FROM(kSource, "CGeomContainer::setup - Out of memory");
        }
        // The slots must be null before the loop, since freeMemory walks all of them if a part
        // fails halfway.
        memset(geoms, 0, sizeof(dxGeom*) * count);
        MassSetZero(&total);
        for (int i = 0; i < count; ++i) {
            geoms[i] = infos[i].createGeom(space, categoryBits, collideBits, error);
            if (geoms[i] == nullptr) {
                freeMemory();
                return false;
            }
            infos[i].createTransform(geoms[i]);
            GeomSetBody(geoms[i], body);
            Mass part;
            // Every part uses density 1, so mass is shared out by volume and MassAdjust sets the
            // total later. Parts of volume 1 and 3 in a body of mass 10 end up weighing 2.5 and
            // 7.5.
            infos[i].getMass(&part, 1.0f);
            MassAdd(&total, &part);
            sizes[i] = infos[i].size;
        }
        *centre = CVector(total.centre[0], total.centre[1], total.centre[2]);
        // Needs a second pass because the common centre is known only after the last part is
        // added. A part at x = 5 with the centre at x = 2 ends up at 3.
        for (int i = 0; i < count; ++i) {
            const float* const p = GeomGetTransformPosition(geoms[i]);
            GeomSetTransformPosition(geoms[i], p[0] - centre->x, p[1] - centre->y, p[2] - centre->z);
        }
    }
    // Without a body the geoms still exist but no mass is needed. Otherwise the mass is shifted by
    // the same centre as the geoms, so both share the body's origin, and then scaled to the
    // requested total.
    if (body != nullptr) {
        MassTranslate(&total, -centre->x, -centre->y, -centre->z);
        MassAdjust(&total, mass);
        BodySetMass(body, &total);
    }
    return true;
}

bool CGeomContainer::setup(CModelInstance* instance, dxBody* body, float mass, EGeomType type,
                           const CBoundingBox3D& box, int categoryBits, int collideBits, CVector* centre, char* error)
{
    return setup(instance->getModelPtr(), body, mass, type, box, categoryBits, collideBits, centre, error);
}

bool CGeomContainer::setup(CModel* model, dxBody* body, float mass, EGeomType type, const CBoundingBox3D& box,
                           int categoryBits, int collideBits, CVector* centre, char* error)
{
    freeMemory();
    *centre = CVector(0.0f, 0.0f, 0.0f);
    switch (type) {
    case eGeomBox:
    case eGeomSphere:
    case eGeomCapsule:
    case eGeomCylinder: {
        SGeomInfo info;
        info.setDefaults();
        // The enum value is stored directly as a shape code, so these four EGeomType values must
        // stay equal to their kShape counterparts.
        info.shape = type;
        info.offset = (box.min + box.max) * 0.5f;
        // The box is used as it stands, with no axis search as in analyzeMesh: a capsule runs
        // along z and a cylinder along y, and both take their radius from the x side.
        info.size = box.max - box.min;
        return setup(1, &info, body, mass, categoryBits, collideBits, centre, error);
    }
    case eGeomConvexHull:
        return setupConvexHull(model, body, mass, categoryBits, collideBits, centre, error);
    case eGeomCollisionParts: {
        // One slot past the limit, so the part that overflows it is analysed like the rest first.
        SGeomInfo infos[kGeomMaxParts + 1];
        for (SGeomInfo& info : infos) {
            info.setDefaults();
        }
        int accepted = 0;
        const int parts = model->getCollisionPartCount();
        for (int i = 0; i < parts; ++i) {
            // The model lists collision part names after those of its mesh parts, hence the
            // shifted index.
            const char* const name = model->getPartName(model->getMeshPartCount() + i);
            SGeomInfo& info = infos[accepted];
            // A part without a shape tag is skipped, not an error; its slot stays unchanged and
            // goes to the next part.
            if (!info.analyzePartName(name)) {
                continue;
            }
            char partError[kGeomErrorSize] = "";
            if (!info.analyzeCollisionMesh(model->getCollisionPartByIndex(i), partError)) {
                snprintf(error, kGeomErrorSize, "Error with part '%s'.  %s", name, partError);
                return false;
            }
            // The count can exceed the limit by one at most before returning, so indexing infos
            // never runs past the spare slot.
            if (++accepted > kGeomMaxParts) {
                strcpy(error, "Too many geoms");
                return false;
            }
        }
        // If no part carried a shape tag, accepted is 0 and this call fails with its own message.
        return setup(accepted, infos, body, mass, categoryBits, collideBits, centre, error);
    }
    default:
        // Other types succeed with an empty container, a zero centre and the body's mass left
        // alone.
        return true;
    }
}

// Expects the container to have been emptied by setup, since it overwrites single without
// destroying an old geom. The model must have exactly one collision part; its name isn't examined.
bool CGeomContainer::setupConvexHull(CModel* model, dxBody* body, float mass, int categoryBits, int collideBits,
                                     CVector* centre, char* error)
{
    if (model->getCollisionPartCount() != 1) {
        strcpy(error, "Can't find single collision part for convex hull");
        return false;
    }
    const CCollisionMesh* const mesh = model->getCollisionPartByIndex(0);
    const float* const verts = mesh->vertexList != nullptr ? &mesh->vertexList[0].x : nullptr;
    if (!hasHullData(mesh->vertexCount, mesh->triangleCount, verts, mesh->indexList)) {
        snprintf(error, kGeomErrorSize, "Convex part '%s' has no vertices or no triangles.",
                 model->getPartName(model->getMeshPartCount()));
        return false;
    }
    if (!hullHasVolume(verts, mesh->vertexCount, mesh->indexList, mesh->triangleCount)) {
        snprintf(error, kGeomErrorSize, "Convex part '%s' has no volume: it is flat or its faces point inward.",
                 model->getPartName(model->getMeshPartCount()));
        return false;
    }
    if (!validConvexHull(verts, mesh->vertexCount, mesh->indexList, mesh->triangleCount, error)) {
        return false;
    }
    Mass total;
    // The requested mass goes in directly, so no later MassAdjust is needed.
    MassSetConvexTotal(&total, mass, verts, mesh->vertexCount, mesh->indexList, mesh->triangleCount);
    *centre = CVector(total.centre[0], total.centre[1], total.centre[2]);
    single = createConvexGeom(gPhysics->mainSpace, verts, mesh->vertexCount, mesh->indexList, mesh->triangleCount,
                              *centre, error);
    if (single == nullptr) {
        return false;
    }
    // Queries bound the hull by its reach from the centre, as the part analysis sizes a convex part.
    singleSize = CVector(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < mesh->vertexCount; ++i) {
        const CVector d = mesh->vertexList[i] - *centre;
        singleSize.x = fmaxf(singleSize.x, 2.0f * fabsf(d.x));
        singleSize.y = fmaxf(singleSize.y, 2.0f * fabsf(d.y));
        singleSize.z = fmaxf(singleSize.z, 2.0f * fabsf(d.z));
    }
    GeomSetBody(single, body);
    if (body != nullptr) {
        BodySetMass(body, &total);
    }
    GeomSetCategoryBits(single, static_cast<u32>(categoryBits));
    GeomSetCollideBits(single, static_cast<u32>(collideBits));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Forwarders

void CGeomContainer::setPosition(const CVector& position)
{
    // All parts get the same position, that of the common centre; their transforms keep them
    // apart.
    for (int i = 0; i < getGeomCount(); ++i) {
        GeomSetPosition(getGeom(i), position.x, position.y, position.z);
    }
}

void CGeomContainer::setRotation(const CMatrix& rotation)
{
    float R[12];
    toKernelRotation(rotation, R);
    // As with the position, one rotation serves every part, and a part's own tilt stays in its
    // transform.
    for (int i = 0; i < getGeomCount(); ++i) {
        GeomSetRotation(getGeom(i), R);
    }
}

void CGeomContainer::setBody(dxBody* body)
{
    // Only the link changes: the new body's mass is not set here, as it is in setup.
    for (int i = 0; i < getGeomCount(); ++i) {
        GeomSetBody(getGeom(i), body);
    }
}

void CGeomContainer::setMaterial(EGeomMaterial material)
{
    // Overwrites any material that individual parts were given through their names.
    for (int i = 0; i < getGeomCount(); ++i) {
        GeomSetMaterial(getGeom(i), material);
    }
}

void CGeomContainer::setGroundType(int groundType)
{
    // Overwrites the ground type each part took from its mesh.
    for (int i = 0; i < getGeomCount(); ++i) {
        GeomSetGroundType(getGeom(i), groundType);
    }
}

void CGeomContainer::setActor(CActor* actor)
{
    for (int i = 0; i < getGeomCount(); ++i) {
        GeomSetActor(getGeom(i), actor);
    }
}

void CGeomContainer::setCollideFilterCallback(GeomCollideFilterCallback callback)
{
    for (int i = 0; i < getGeomCount(); ++i) {
        GeomSetCollideFilterCallback(getGeom(i), callback);
    }
}

void CGeomContainer::setNotifyContactCallback(GeomNotifyContactCallback callback)
{
    for (int i = 0; i < getGeomCount(); ++i) {
        GeomSetNotifyContactCallback(getGeom(i), callback);
    }
}

void CGeomContainer::setNotifyContext(void* context)
{
    for (int i = 0; i < getGeomCount(); ++i) {
        GeomSetNotifyContext(getGeom(i), context);
    }
}

void CGeomContainer::enable()
{
    for (int i = 0; i < getGeomCount(); ++i) {
        GeomEnable(getGeom(i));
    }
}

void CGeomContainer::disable()
{
    for (int i = 0; i < getGeomCount(); ++i) {
        GeomDisable(getGeom(i));
    }
}

// With several parts this is just the first one, so it can't stand for the whole shape; an empty
// container gives null.
dxGeom* CGeomContainer::getSingleGeom() const
{
    if (single != nullptr) {
        return single;
    }
    return count > 0 ? geoms[0] : nullptr;
}

int CGeomContainer::getSizeInBytes() const
{
    int bytes = static_cast<int>(sizeof(*this));
    for (int i = 0; i < getGeomCount(); ++i) {
        bytes += GeomGetSizeInBytes(getGeom(i));
    }
    return bytes;
}

bool CGeomContainer::collideWithMe(CCollisionInfo& info)
{
    // The loop overwrites both context fields for each part, so the caller's values are kept here
    // and put back on every way out of it.
    const int savedPart = info.context.partIndex;
    const int savedGround = info.context.groundType;
    bool hit = false;
    // A single geom answers as an array of one: box actors' hulls are single, and would never be hit.
    for (int k = 0; k < getGeomCount(); ++k) {
        dxGeom* const geom = getGeom(k);
        // The box is centred on the geom's origin and uses the plain size, without the margin of
        // the kernel shape.
        const CVector half = (single != nullptr ? singleSize : sizes[k]) * 0.5f;
        const CBoundingBox3D localBox(half * -1.0f, half);
        info.context.partIndex = k;
        info.context.groundType = GeomGetGroundType(geom);
        // The non-short-circuit operator keeps testing later parts after a hit, unless the query
        // asked to stop at the first.
        hit |= collideGeom(geom, GeomGetPosition(geom), GeomGetRotation(geom), info, localBox);
        if (hit && info.stopAtFirstHit) {
            break;
        }
    }
    info.context.partIndex = savedPart;
    info.context.groundType = savedGround;
    return hit;
}

// Only rays against convex geoms are tested against the real hull. Other combinations use the
// local box, so a sphere is hit as its box.
bool collideGeom(dxGeom* geom, const float* position, const float* rotation, CCollisionInfo& info,
                 const CBoundingBox3D& localBox)
{
    void* const block = pushScratchMemory(sizeof(CCollisionInfo));
    CCollisionInfo* const local = new (block) CCollisionInfo;
    // The guard cleans up the scratch copy on each return, including the early one for a hull
    // without data.
    CScratchLocalCleanupHelper<CCollisionInfo> guard(local, __FILE__, __LINE__);
    const CVector P(position[0], position[1], position[2]);
    const CMatrix R = fromKernelRotation(rotation);
    // Moving the query into the geom's space lets the box and hull tests work with unrotated
    // shapes at the origin.
    info.instance(P, R, local);
    bool hit = false;
    if (info.getPrimitiveType() == kPrimRay && GeomGetClass(geom) == kGeomClassConvex) {
        SCollisionConvexHull hull;
        hull.constructorConvexHull();
        // These start out null or zero so the check after the call can tell when the geom supplied
        // no hull data.
        CVector* verts = nullptr;
        int vertCount = 0;
        unsigned char(*faces)[kHullFaceVertMax] = nullptr;
        int faceCount = 0;
        SCollisionConvexHull::SEdge* edges = nullptr;
        int edgeCount = 0;
        CVector centre;
        GeomConvexGetParamsLocal(geom, verts, vertCount, faces, faceCount, edges, edgeCount, centre);
        if (verts == nullptr || faces == nullptr || edges == nullptr || vertCount == 0 || faceCount == 0 ||
            edgeCount == 0) {
            return false;
        }
        hull.setupConvexHull(centre, verts, vertCount, faces, faceCount, edges, edgeCount);
        hit = local->rayIntersectConvexHull(local->ray, hull) != 0;
        hull.destructorConvexHull();
    } else {
        hit = local->intersectBox(localBox);
    }
    if (hit) {
        // Results are copied back only on a hit, converted to the caller's space; after a miss
        // this step is skipped.
        info.instanceRestore(P, R, *local);
    }
    return hit;
}

// Ten of the listed types share the first colour. Types without a case, including the 0 from
// setDefaults, fall through to the last one.
u32 getGroundTypeDebugColor(int type)
{
    switch (type) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
    case 8:
    case 9:
    case 10:
    case 12:
    case 13:
        return 0xFF808080u;
    case 6:
    case 26:
        return 0xFF0000C8u;
    case 11:
        return 0xFFFF0000u;
    case 16:
        return 0xFFB4988Fu;
    case 17:
        return 0xFFC8C8C8u;
    case 18:
        return 0xFF646464u;
    case 29:
        return 0xFF825748u;
    case 30:
        return 0xFF808000u;
    default:
        return 0xFFFF00FFu;
    }
}
