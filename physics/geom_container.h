// The collision shapes of one actor. A container holds either one geom or an array of geoms, each
// sitting at a fixed offset from the actor's body, all in the physics manager's main space. The shapes
// come from a model's collision parts (a shape suffix in each part's name picks the shape, and an
// oriented box fitted to the part's mesh sizes it), from a model's only part as a convex hull, or from
// one shape fitted to a bounding box. The container forwards pose, body, surface, owner, callbacks and
// enable state to all its geoms and answers collision queries against them, each in its own frame.
#pragma once

#include "foundation/math/bounding_box.h"
#include "foundation/math/matrix.h"
#include "foundation/math/vector.h"
#include "physics/contact.h"
#include "physics/geom.h"
#include "sdk/types.h"

class CActor;
class CCollisionInfo;
class CCollisionMesh;
class CInStream;
class CModel;
class CModelInstance;
struct Mass;

// What the model form of CGeomContainer::setup builds.
enum EGeomType {
    eGeomBox = 1,
    eGeomSphere = 2,
    eGeomCapsule = 3,
    eGeomCylinder = 4,
    // One geom per collision part whose name carries a shape suffix.
    eGeomCollisionParts = 5,
    // One hull from the model's only collision part.
    eGeomConvexHull = 6,
};

// Room for every message the shape builders write.
const int kGeomErrorSize = 256;
// The model form's limit on collision parts with a shape suffix.
const int kGeomMaxParts = 31;

// One collision part: a shape placed in the model (or body) frame.
struct SGeomInfo {
    enum {
        kShapeNone = 0,
        kShapeBox = 1,
        kShapeSphere = 2,
        kShapeCapsule = 3,
        kShapeCylinder = 4,
        kShapeConvex = 6,
    };

    void setDefaults();
    // The 72-byte file record: shape, offset, size, rotation, ground type, material.
    bool loadBinary(CInStream& in);
    // Takes the shape and material from a part name's suffixes; false, the info untouched, when the
    // name names no shape.
    bool analyzePartName(const char* name);
    // analyzeMesh on the part's triangles; the ground type follows the mesh's.
    bool analyzeCollisionMesh(const CCollisionMesh* mesh, char* error);
    // Sizes and places the chosen shape from a mesh: a convex part keeps the mesh, any other gets an
    // oriented box fitted to the faces at vertex 0, turned so the shape's own axis lies along the
    // right extent. stride is the bytes from one vertex to the next.
    bool analyzeMesh(const float* verts, int numVerts, int stride, const u16* tris, int numTris, char* error);
    // The kernel shape, a little larger than the part, with the info's surface and filter bits; null
    // with a message when the size or the hull is refused.
    dxGeom* createGeom(dxSpace* space, int categoryBits, int collideBits, char* error) const;
    // Gives the geom the info's rotation and offset from its parent pose.
    void createTransform(dxGeom* geom) const;
    // The part's mass at the density, about the model origin.
    void getMass(Mass* mass, float density) const;

    s32 shape;
    CVector offset;
    // Full extents along the part's own axes: a sphere's diameter in x, a capsule's diameter in x and
    // overall length in z, a cylinder's diameter in x and length in y.
    CVector size;
    // The part's axes as columns.
    CMatrix rotation;
    s32 groundType;
    EGeomMaterial material;
    // Only for convex parts; borrowed from the model's mesh.
    s32 numVerts;
    const float* verts;
    s32 numTris;
    const u16* tris;
};

class CGeomContainer {
public:
    CGeomContainer();
    ~CGeomContainer();

    void freeMemory();
    // Builds the geoms of the infos, attached to the body when there is one, whose mass then becomes
    // the total mass at the geoms' centre of mass. One info at the identity rotation gives a single
    // geom, anything else an array placed around the centre of mass; centre receives that centre in
    // the model frame. False with a message, the container empty.
    bool setup(int count, const SGeomInfo* infos, dxBody* body, float mass, int categoryBits, int collideBits,
               CVector* centre, char* error);
    // The shapes of a model by type: one shape fitted to the box (types 1 to 4), the shapes of the
    // suffixed collision parts (5), the model's only part as a hull (6); other types build nothing.
    bool setup(CModel* model, dxBody* body, float mass, EGeomType type, const CBoundingBox3D& box, int categoryBits,
               int collideBits, CVector* centre, char* error);
    bool setup(CModelInstance* instance, dxBody* body, float mass, EGeomType type, const CBoundingBox3D& box,
               int categoryBits, int collideBits, CVector* centre, char* error);

    // Applied to every geom.
    void setPosition(const CVector& position);
    void setRotation(const CMatrix& rotation);
    void setBody(dxBody* body);
    void setMaterial(EGeomMaterial material);
    void setGroundType(int groundType);
    void setActor(CActor* actor);
    void setCollideFilterCallback(GeomCollideFilterCallback callback);
    void setNotifyContactCallback(GeomNotifyContactCallback callback);
    void setNotifyContext(void* context);
    void enable();
    void disable();

    // The single geom, else the first of the array.
    dxGeom* getSingleGeom() const;
    int getGeomCount() const { return single != nullptr ? 1 : count; }
    dxGeom* getGeom(int index) const { return single != nullptr ? single : geoms[index]; }
    int getSizeInBytes() const;
    // The query against each geom in the geom's frame (a ray against a hull by the hull, anything else
    // by the geom's box), with the context's part index naming the geom; true on any hit.
    bool collideWithMe(CCollisionInfo& info);

    CVector singleSize;
    dxGeom* single;
    int count;
    dxGeom** geoms;
    CVector* sizes;

private:
    CGeomContainer(const CGeomContainer&) = delete;
    CGeomContainer& operator=(const CGeomContainer&) = delete;

    bool setupConvexHull(CModel* model, dxBody* body, float mass, int categoryBits, int collideBits, CVector* centre,
                         char* error);
};

// The query against one geom at its pose, the local box bounding it; hits are restored into info.
bool collideGeom(dxGeom* geom, const float* position, const float* rotation, CCollisionInfo& info,
                 const CBoundingBox3D& localBox);

// True when no vertex lies beyond any triangle's plane by more than a tolerance that grows with the
// mesh's size; otherwise false with the vertex named.
bool validConvexHull(const float* verts, int numVerts, const u16* tris, int numTris, char* error);

// 32-bit ARGB; magenta for the types that have no colour of their own.
u32 getGroundTypeDebugColor(int type);
