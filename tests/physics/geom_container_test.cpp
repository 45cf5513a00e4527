// Actors' geom containers: shapes from part names, boxes fitted to collision meshes, the kernel shapes
// with their margins and size checks, the single and array forms with their masses, the model forms,
// and queries against the geoms.
#include "collision/bounding_volume_tree.h"
#include "collision/collision_info.h"
#include "foundation/math/math_utils.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "physics/body.h"
#include "physics/convex_geom.h"
#include "physics/cylinder_geom.h"
#include "physics/geom_container.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "physics/shapes.h"
#include "physics/space.h"
#include "render/model.h"
#include "tests/support/sets/physics_level.h"
#include "tools/lib/model/smb_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Compares each axis on its own, so a failure names the axis that is off. The tolerance is
// absolute, not relative to the values. Failures are reported at these lines rather than at the
// caller, which is why table-driven tests set a SCOPED_TRACE first.
void expectNear(const CVector& actual, const CVector& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// A closed mesh with outward triangles, as a collision part holds it.
struct SPartMesh {
    // Read as a flat float array through floats(), so a vertex has to stay three packed floats, 12
    // bytes apart.
    std::vector<CVector> verts;
    // Three indices into verts per triangle; the winding decides which way the face points.
    std::vector<u16> tris;

    // Takes the corners in either order and fixes the winding from the outward direction. For
    // corners (0,0,0), (1,0,0), (0,1,0) the cross product is (0,0,1); with an outward of (0,0,-1)
    // the dot product is -1, so b and c change places. A triangle without area gives 0 and keeps
    // the order passed in. The vertices must already be in verts.
    void addTri(int a, int b, int c, const CVector& outward)
    {
        if ((verts[b] - verts[a]).crossProduct(verts[c] - verts[b]).dotProduct(outward) < 0.0f) {
            std::swap(b, c);
        }
        tris.insert(tris.end(), {static_cast<u16>(a), static_cast<u16>(b), static_cast<u16>(c)});
    }
    // The corners must run around the quad's edge, since it is split along the diagonal from a to
    // c. Each half settles its winding separately, so the ring may run in either direction.
    void addQuad(int a, int b, int c, int d, const CVector& outward)
    {
        addTri(a, b, c, outward);
        addTri(a, c, d, outward);
    }
    // Points into the vector's own storage: adding vertices can invalidate it, and the mesh must
    // have at least one vertex.
    const float* floats() const { return &verts[0].x; }
    int vertCount() const { return static_cast<int>(verts.size()); }
    int triCount() const { return static_cast<int>(tris.size() / 3); }
};

// A box of the sides centred on the point, turned by the angle about y.
SPartMesh boxMesh(const CVector& sides, const CVector& centre = CVector(0, 0, 0), float turnY = 0.0f)
{
    CMatrix turn;
    turn.genMatrix(CEulerAngles(0.0f, turnY, 0.0f));
    SPartMesh m;
    // The bits of the index pick the signs: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 is
    // (+x, -y, +z) and corner 7 is positive on all three. The tests that move single corners rely
    // on this numbering.
    for (int i = 0; i < 8; ++i) {
        const CVector local((i & 1) ? 0.5f * sides.x : -0.5f * sides.x, (i & 2) ? 0.5f * sides.y : -0.5f * sides.y,
                            (i & 4) ? 0.5f * sides.z : -0.5f * sides.z);
        m.verts.push_back(centre + turn.transform(local));
    }
    // The columns are the box's own axes after the turn, which makes them the outward normals of
    // the turned faces.
    const CVector x = turn.getColumn(0);
    const CVector y = turn.getColumn(1);
    const CVector z = turn.getColumn(2);
    // Each quad takes the four corners that share one bit: here 0, 2, 6 and 4 have bit 0 clear, so
    // they form the -x face. Neighbours in the list differ by one bit, which keeps the corners in
    // ring order.
    m.addQuad(0, 2, 6, 4, x * -1.0f);
    m.addQuad(1, 3, 7, 5, x);
    m.addQuad(0, 1, 5, 4, y * -1.0f);
    m.addQuad(2, 3, 7, 6, y);
    m.addQuad(0, 1, 3, 2, z * -1.0f);
    m.addQuad(4, 5, 7, 6, z);
    return m;
}

// The mesh with every triangle wound the other way: its faces point inward.
SPartMesh turnedInside(SPartMesh m)
{
    // Swapping two of three corners reverses a triangle's winding. The mesh was passed by value,
    // so the caller's copy keeps its outward faces. Writing the bound as t + 2 < size avoids an
    // unsigned wrap when there are no triangles.
    for (size_t t = 0; t + 2 < m.tris.size(); t += 3) {
        std::swap(m.tris[t + 1], m.tris[t + 2]);
    }
    return m;
}

// An upright prism over a regular n-gon of radius 1 and height 2: n + 2 faces.
SPartMesh prismMesh(int n)
{
    SPartMesh m;
    // The bottom ring gets indices 0 to n - 1 and the top ring n to 2n - 1, so vertex n + i stands
    // directly above vertex i.
    for (int ring = 0; ring < 2; ++ring) {
        for (int i = 0; i < n; ++i) {
            const float a = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(n);
            m.verts.push_back(CVector(cosf(a), ring == 0 ? -1.0f : 1.0f, sinf(a)));
        }
    }
    for (int i = 0; i < n; ++i) {
        // Wraps the last side back to vertex 0.
        const int j = (i + 1) % n;
        // The angle halfway between the two corners gives the side's normal. With n = 6 the first
        // side runs from 0 to 60 degrees and faces 30 degrees.
        const float a = 2.0f * kPi * (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
        m.addQuad(i, j, n + j, n + i, CVector(cosf(a), 0.0f, sinf(a)));
    }
    // Each cap is a fan from its ring's first vertex, n - 2 triangles in all. They lie in one
    // plane and so count as a single face.
    for (int i = 1; i + 1 < n; ++i) {
        m.addTri(0, i, i + 1, CVector(0, -1, 0));
        m.addTri(n, n + i, n + i + 1, CVector(0, 1, 0));
    }
    return m;
}

// The ground type travels in the stored value, which the model tests read back from the finished
// geom. An empty mesh gives a part without vertices or indices, as the empty convex case needs.
SCollisionMeshDesc partDesc(const std::string& name, const SPartMesh& mesh, s32 groundType = 0)
{
    SCollisionMeshDesc desc;
    desc.name = name;
    desc.storedValue = groundType;
    for (const CVector& v : mesh.verts) {
        desc.vertices.push_back({v.x, v.y, v.z});
    }
    desc.indices = mesh.tris;
    return desc;
}

// Writes the parts out as a model header and loads that back, so the tests get their parts through
// the real loading code. The check is EXPECT and not ASSERT because a fatal assertion can't be
// used in a function that returns a value; after a failed load the model is still returned.
std::unique_ptr<CModel> loadModel(const std::vector<SCollisionMeshDesc>& parts)
{
    SModelDesc desc;
    desc.collisionParts = parts;
    const std::string bytes = buildModelHeader(desc);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    std::unique_ptr<CModel> model(new CModel);
    DynamicString error;
    EXPECT_TRUE(model->loadHeader(in, error)) << static_cast<const char*>(error);
    return model;
}

// Starts from the defaults, so whatever isn't set here, such as the rotation, keeps its default.
// The size is given as full sides, not half extents.
SGeomInfo boxInfo(const CVector& size, const CVector& offset = CVector(0, 0, 0))
{
    SGeomInfo info;
    info.setDefaults();
    info.shape = SGeomInfo::kShapeBox;
    info.size = size;
    info.offset = offset;
    return info;
}

// Shares the physics level, the error buffer and the centre output among the container tests. The
// level is a member, so it is built before SetUp and destroyed after TearDown; containers and
// bodies are locals of the tests and go before it.
class GeomContainerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The hooks are static and shared by all collision meshes, so they are installed for each
        // test and cleared again in TearDown. The tree is made with new in one hook and must be
        // freed with delete in the other.
        CCollisionMesh::treeHooks = {[]() { return new CBoundingVolumeTree; },
                                     [](CBoundingVolumeTree* tree, CInStream& in) { tree->loadBinary(in, nullptr); },
                                     [](CBoundingVolumeTree* tree) { delete tree; }};
    }
    void TearDown() override { CCollisionMesh::treeHooks = {nullptr, nullptr, nullptr}; }

    // Compared before and after a setup that fails, to show that no geom was left behind.
    int geomsInMainSpace() const { return gPhysics->mainSpace->count; }

    CPhysicsLevel level;
    // Keeps its text between calls, so the loops clear the first character before a case that may
    // succeed or fail.
    char error[kGeomErrorSize] = "";
    // Receives the centre of mass from setup, in the frame of the infos or the model.
    CVector centre;
};

TEST(GeomInfo, PartNamesPickShapeAndMaterial)
{
    struct SCase {
        const char* name;
        bool accepted;
        s32 shape;
        EGeomMaterial material;
    };
    // The shape words are matched in either case and after an underscore or a dot. Where two
    // shapes or two materials appear, BOX beats SPHERE and SLICK beats STICKY; as the winner also
    // stands last in those names, the table doesn't settle whether position or a fixed order
    // decides.
    const SCase cases[] = {
        {"door_box_01", true, SGeomInfo::kShapeBox, eGeomMaterialDefault},
        {"lid.sphere", true, SGeomInfo::kShapeSphere, eGeomMaterialDefault},
        {"pillar.CYLINDER", true, SGeomInfo::kShapeCylinder, eGeomMaterialDefault},
        {"rod_Capsule", true, SGeomInfo::kShapeCapsule, eGeomMaterialDefault},
        {"hull_CONVEX", true, SGeomInfo::kShapeConvex, eGeomMaterialDefault},
        {"a_SPHERE_BOX", true, SGeomInfo::kShapeBox, eGeomMaterialDefault},
        {"pan_BOX_SLICK", true, SGeomInfo::kShapeBox, eGeomMaterialSlick},
        {"pan_BOX_STICKY_SLICK", true, SGeomInfo::kShapeBox, eGeomMaterialSlick},
        {"mat_box_sticky", true, SGeomInfo::kShapeBox, eGeomMaterialSticky},
        {"handle", false, SGeomInfo::kShapeNone, eGeomMaterialCustom},
        {"handle_SLICK", false, SGeomInfo::kShapeNone, eGeomMaterialCustom},
    };
    for (const SCase& c : cases) {
        SGeomInfo info;
        info.setDefaults();
        // Seeds a value that none of the names ask for. Accepted names must replace it, with the
        // default if they carry no material word, while a refused name must leave it alone, even
        // "handle_SLICK".
        info.material = eGeomMaterialCustom;
        EXPECT_EQ(info.analyzePartName(c.name), c.accepted) << c.name;
        EXPECT_EQ(info.shape, c.shape) << c.name;
        EXPECT_EQ(info.material, c.material) << c.name;
    }
}

TEST(GeomInfo, TheFileRecordIsSeventyTwoBytes)
{
    // In order: the shape, three floats of offset, three of size, nine of rotation, the ground
    // type and the material. The hex words are IEEE floats: 0x3F800000 is 1, 0x40000000 is 2,
    // 0x40400000 is 3 and 0x3F000000 is 0.5. The rotation is the identity.
    const s32 words[18] = {3, 0x3F800000, 0x40000000, 0x40400000, 0x3F000000, 0x3F000000, 0x40000000,
                           0x3F800000, 0, 0, 0, 0x3F800000, 0, 0, 0, 0x3F800000, 11, 4};
    SGeomInfo info;
    info.setDefaults();
    CInStreamMemory in(words, sizeof words);
    ASSERT_TRUE(info.loadBinary(in));
    EXPECT_EQ(info.shape, SGeomInfo::kShapeCapsule);
    expectNear(info.offset, CVector(1, 2, 3));
    expectNear(info.size, CVector(0.5f, 0.5f, 2));
    EXPECT_EQ(info.rotation.m[1][1], 1.0f);
    EXPECT_EQ(info.groundType, 11);
    EXPECT_EQ(info.material, eGeomMaterialSlick);
    // One byte less than the full record: a cut-off read must be reported as a failure.
    CInStreamMemory shorter(words, sizeof words - 1);
    EXPECT_FALSE(info.loadBinary(shorter));
}

TEST(GeomInfo, BoxesFittedToMeshes)
{
    struct SCase {
        const char* name;
        s32 shape;
        SPartMesh mesh;
        CVector size;
        CVector offset;
        // The column of the rotation that is the shape's own axis, and the world axis it must lie along.
        int column;
        CVector along;
    };
    CMatrix turn;
    // The same angle as the turned box's mesh below, so the first column is the direction of its
    // side of length 2.
    turn.genMatrix(CEulerAngles(0.0f, kPi / 4.0f, 0.0f));
    const CVector diagonal = turn.getColumn(0);
    // The order of the fitted sizes depends on the shape. A capsule puts its length last and runs
    // along column 2; a cylinder puts its length in the middle, runs along column 1 and takes the
    // larger of its two other sides, so 2 x 2.5 x 5 becomes (2.5, 5, 2.5). A box side of 0.01 is
    // raised to 0.05. When x and y tie for the capsule's length, y wins.
    const SCase cases[] = {
        {"box", SGeomInfo::kShapeBox, boxMesh(CVector(2, 1, 3), CVector(1, 2, 3)), CVector(2, 1, 3), CVector(1, 2, 3),
         2, CVector(0, 0, 1)},
        {"turned box", SGeomInfo::kShapeBox, boxMesh(CVector(2, 1, 3), CVector(0, 0, 0), kPi / 4.0f),
         CVector(2, 1, 3), CVector(0, 0, 0), 0, diagonal},
        {"flat box", SGeomInfo::kShapeBox, boxMesh(CVector(2, 0.01f, 3)), CVector(2, 0.05f, 3), CVector(0, 0, 0), 1,
         CVector(0, 1, 0)},
        {"capsule long in x", SGeomInfo::kShapeCapsule, boxMesh(CVector(3, 1, 1)), CVector(1, 1, 3), CVector(0, 0, 0),
         2, CVector(1, 0, 0)},
        {"capsule long in y", SGeomInfo::kShapeCapsule, boxMesh(CVector(1, 3, 1)), CVector(1, 1, 3), CVector(0, 0, 0),
         2, CVector(0, 1, 0)},
        {"capsule with x tied with y", SGeomInfo::kShapeCapsule, boxMesh(CVector(1, 1, 0.9f)), CVector(1, 0.9f, 1),
         CVector(0, 0, 0), 2, CVector(0, 1, 0)},
        {"cylinder along z", SGeomInfo::kShapeCylinder, boxMesh(CVector(2, 2.5f, 5)), CVector(2.5f, 5, 2.5f),
         CVector(0, 0, 0), 1, CVector(0, 0, 1)},
        {"cylinder along y", SGeomInfo::kShapeCylinder, boxMesh(CVector(2, 5, 2)), CVector(2, 5, 2), CVector(0, 0, 0),
         1, CVector(0, 1, 0)},
        {"cylinder along x", SGeomInfo::kShapeCylinder, boxMesh(CVector(5, 2, 2.5f)), CVector(2.5f, 5, 2.5f),
         CVector(0, 0, 0), 1, CVector(1, 0, 0)},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SGeomInfo info;
        info.setDefaults();
        info.shape = c.shape;
        char error[kGeomErrorSize] = "";
        // The 12 is the distance in bytes from one vertex to the next.
        ASSERT_TRUE(info.analyzeMesh(c.mesh.floats(), c.mesh.vertCount(), 12, c.mesh.tris.data(), c.mesh.triCount(),
                                     error))
            << error;
        expectNear(info.size, c.size);
        expectNear(info.offset, c.offset);
        // The fitted axis may point either way along the line, so only the size of the dot product
        // counts; 1 means parallel.
        EXPECT_NEAR(fabsf(info.rotation.getColumn(c.column).dotProduct(c.along)), 1.0f, 1e-4f);
        // Always a proper rotation.
        const CVector x = info.rotation.getColumn(0);
        // The triple product is the determinant: a mirrored set of axes would give -1 and still
        // pass the axis check above.
        EXPECT_NEAR(x.crossProduct(info.rotation.getColumn(1)).dotProduct(info.rotation.getColumn(2)), 1.0f, 1e-4f);
    }
}

TEST(GeomInfo, MeshesThatAreNotBoxes)
{
    SPartMesh slanted = boxMesh(CVector(1, 1, 1));
    // Corners 1 and 3 move from z = -0.5 to -0.2, so the -z face stays flat but rises by 0.3
    // across the width of 1. Its normal is then neither parallel to the z axis nor perpendicular
    // to the x faces.
    slanted.verts[1] = CVector(0.5f, -0.5f, -0.2f);
    slanted.verts[3] = CVector(0.5f, 0.5f, -0.2f);
    SPartMesh plane;
    // Two quads back to back on the same four corners. All normals lie along y, so there are no
    // other face directions to build a box from.
    plane.verts = {CVector(0, 0, 0), CVector(1, 0, 0), CVector(1, 0, 1), CVector(0, 0, 1)};
    plane.addQuad(0, 1, 2, 3, CVector(0, 1, 0));
    plane.addQuad(0, 1, 2, 3, CVector(0, -1, 0));
    struct SCase {
        const char* name;
        s32 shape;
        const SPartMesh* mesh;
        const char* message;
    };
    const SPartMesh cube = boxMesh(CVector(1, 1, 1));
    // The cube is a valid box but has no side that stands out as a cylinder's axis. Passing no
    // shape at all must give an error message too.
    const SCase cases[] = {
        {"slanted face", SGeomInfo::kShapeBox, &slanted,
         "Mesh isn't a simple box, it has a pair of faces that are neither perpendicular nor parallel."},
        {"plane", SGeomInfo::kShapeBox, &plane, "Mesh isn't a simple box, it's probably a degenerate plane"},
        {"cube cylinder", SGeomInfo::kShapeCylinder, &cube,
         "Can't determine cylinder axis from box size.  (Box can't be a cube.  Yes, this is a kludge.)"},
        {"no shape", SGeomInfo::kShapeNone, &cube, "BUG: bogus shape."},
    };
    for (const SCase& c : cases) {
        SGeomInfo info;
        info.setDefaults();
        info.shape = c.shape;
        char error[kGeomErrorSize] = "";
        EXPECT_FALSE(
            info.analyzeMesh(c.mesh->floats(), c.mesh->vertCount(), 12, c.mesh->tris.data(), c.mesh->triCount(), error))
            << c.name;
        EXPECT_STREQ(error, c.message) << c.name;
    }
}

TEST(GeomInfo, ConvexHullCheck)
{
    const SPartMesh cube = boxMesh(CVector(1, 1, 1));
    char error[kGeomErrorSize] = "";
    EXPECT_TRUE(validConvexHull(cube.floats(), cube.vertCount(), cube.tris.data(), cube.triCount(), error));
    // Corner 7 pushed in by 0.3: the top face folds inward.
    SPartMesh dented = cube;
    dented.verts[7].z -= 0.3f;
    EXPECT_FALSE(validConvexHull(dented.floats(), dented.vertCount(), dented.tris.data(), dented.triCount(), error));
    // Quad 4, 5, 7, 6 is split into 4-5-7 and 4-7-6. With corner 7 at z = 0.2, corner 6 stands 0.3
    // / sqrt(1.09) = 0.287 outside the plane of the first triangle, and corner 5 just as far
    // outside the second. Either may be the one reported, so the pattern leaves the vertex number
    // open.
    EXPECT_THAT(error, testing::MatchesRegex("Collision part is not convex\\.  Vertex [0-9] is 0\\.28[0-9]* ft "
                                             "out of spec\\.  Allowable limit is 0\\.04ft"));
}

TEST(GeomInfo, MassIsTurnedAndMoved)
{
    // A 1 x 2 x 3 box of mass 6, turned a quarter about y and raised by 2.
    SGeomInfo info = boxInfo(CVector(1, 2, 3), CVector(0, 2, 0));
    info.rotation.genMatrix(CEulerAngles(0.0f, kHalfPi, 0.0f));
    Mass mass;
    info.getMass(&mass, 1.0f);
    EXPECT_FLOAT_EQ(mass.mass, 6.0f);
    EXPECT_NEAR(mass.centre[1], 2.0f, 1e-5f);
    // Unturned, the box has 6 / 12 x (4 + 9) = 6.5 about x, 5 about y and 2.5 about z. The quarter
    // turn swaps x and z, and raising it by 2 adds 6 x 2 x 2 = 24 to both but nothing to y. The
    // inertia is therefore about the frame's origin, not the centre of mass. Indices 0, 5 and 10
    // are the diagonal, in rows of four.
    EXPECT_NEAR(mass.inertia[0], 2.5f + 24.0f, 1e-3f);
    EXPECT_NEAR(mass.inertia[5], 5.0f, 1e-3f);
    EXPECT_NEAR(mass.inertia[10], 6.5f + 24.0f, 1e-3f);
}

TEST_F(GeomContainerTest, KernelShapesTakeTheMarginsAndSizeChecks)
{
    struct SCase {
        const char* name;
        s32 shape;
        CVector size;
        const char* message;
        // Read according to the shape: three sides for a box, the radius for a sphere, radius and
        // length for a capsule or cylinder.
        float expect[3];
    };
    // The margin of 0.025 is added once to each full side, radius and length. A capsule of 0.5 x
    // 0.5 x 2 has radius 0.25 and a straight part of 2 - 0.5 = 1.5, giving 0.275 and 1.525. A side
    // of 0.05 is still accepted, 0.04 is not. The refused capsule has the very size fitted to the
    // tied box in BoxesFittedToMeshes, so a mesh that fits can still fail here.
    const SCase cases[] = {
        {"box", SGeomInfo::kShapeBox, CVector(1, 2, 3), nullptr, {1.025f, 2.025f, 3.025f}},
        {"thinnest box", SGeomInfo::kShapeBox, CVector(0.05f, 1, 1), nullptr, {0.075f, 1.025f, 1.025f}},
        {"too thin", SGeomInfo::kShapeBox, CVector(0.04f, 1, 1), "Invalid size: 0.04,1,1", {}},
        {"too large", SGeomInfo::kShapeBox, CVector(1, 1e6f, 1), "Invalid size: 1,1e+06,1", {}},
        {"sphere", SGeomInfo::kShapeSphere, CVector(2, 2, 2), nullptr, {1.025f}},
        {"capsule", SGeomInfo::kShapeCapsule, CVector(0.5f, 0.5f, 2), nullptr, {0.275f, 1.525f}},
        {"short capsule", SGeomInfo::kShapeCapsule, CVector(1, 0.9f, 1),
         "Invalid bounding box for capsule: X:1.000000 Y:0.900000 Z:1.000000", {}},
        {"cylinder", SGeomInfo::kShapeCylinder, CVector(1, 3, 1), nullptr, {0.525f, 3.025f}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SGeomInfo info = boxInfo(c.size);
        info.shape = c.shape;
        info.groundType = 11;
        info.material = eGeomMaterialSticky;
        error[0] = '\0';
        dxGeom* const geom = info.createGeom(gPhysics->mainSpace, 0x1, 0x10D6, error);
        // A refused size gives a null geom with the reason in the buffer, so there is nothing to
        // destroy before going on.
        if (c.message != nullptr) {
            EXPECT_EQ(geom, nullptr);
            EXPECT_STREQ(error, c.message);
            continue;
        }
        ASSERT_NE(geom, nullptr) << error;
        EXPECT_EQ(GeomGetGroundType(geom), 11);
        EXPECT_EQ(GeomGetMaterial(geom), eGeomMaterialSticky);
        EXPECT_EQ(geom->categoryBits, 0x1u);
        EXPECT_EQ(geom->collideBits, 0x10D6u);
        if (c.shape == SGeomInfo::kShapeBox) {
            float lengths[3];
            GeomBoxGetLengths(geom, lengths);
            for (int i = 0; i < 3; ++i) {
                EXPECT_FLOAT_EQ(lengths[i], c.expect[i]);
            }
        } else if (c.shape == SGeomInfo::kShapeSphere) {
            EXPECT_FLOAT_EQ(GeomSphereGetRadius(geom), c.expect[0]);
        } else if (c.shape == SGeomInfo::kShapeCylinder) {
            float radius = 0.0f;
            float length = 0.0f;
            GeomCylinderGetParams(geom, &radius, &length, nullptr);
            EXPECT_FLOAT_EQ(radius, c.expect[0]);
            EXPECT_FLOAT_EQ(length, c.expect[1]);
        } else {
            float radius = 0.0f;
            float length = 0.0f;
            GeomCapsuleGetParams(geom, &radius, &length);
            EXPECT_FLOAT_EQ(radius, c.expect[0]);
            EXPECT_FLOAT_EQ(length, c.expect[1]);
        }
        // This geom was made directly from the info, with no container to own it.
        GeomDestroy(geom);
    }
}

TEST_F(GeomContainerTest, SingleFormOnlyForOneUnturnedInfo)
{
    struct SCase {
        const char* name;
        float turnY;
        bool single;
    };
    // A turn of 0.0009 puts about 0.0009 into the off-diagonal terms, below the tolerance of
    // 0.001, so it still counts as unturned.
    const SCase cases[] = {{"identity", 0.0f, true}, {"just within 0.001", 0.0009f, true}, {"90 degrees", kHalfPi, false}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SGeomInfo info = boxInfo(CVector(1, 2, 3), CVector(0, 1, 0));
        info.rotation.genMatrix(CEulerAngles(0.0f, c.turnY, 0.0f));
        CGeomContainer container;
        ASSERT_TRUE(container.setup(1, &info, nullptr, 0.0f, 1, 2, &centre, error)) << error;
        expectNear(centre, CVector(0, 1, 0));
        // The two forms exclude each other: the single form leaves the count at 0, the array form
        // leaves single null. getSingleGeom() has to return the one geom in both.
        EXPECT_EQ(container.single != nullptr, c.single);
        EXPECT_EQ(container.count, c.single ? 0 : 1);
        dxGeom* const geom = container.getSingleGeom();
        ASSERT_NE(geom, nullptr);
        EXPECT_EQ(GeomIsTransformed(geom), !c.single);
        if (c.single) {
            // The size as given in the info, without the margin that the kernel's box gets.
            expectNear(container.singleSize, CVector(1, 2, 3));
        } else {
            // Placed around the centre of mass, which is the part's own centre.
            expectNear(CVector(GeomGetTransformPosition(geom)[0], GeomGetTransformPosition(geom)[1],
                               GeomGetTransformPosition(geom)[2]),
                       CVector(0, 0, 0));
        }
    }
    CGeomContainer empty;
    EXPECT_FALSE(empty.setup(0, nullptr, nullptr, 0.0f, 1, 2, &centre, error));
    EXPECT_STREQ(error, "Must have at least one geom");
}

TEST_F(GeomContainerTest, ArrayFormSitsAroundTheCentreOfMassWithTheBodysTotalMass)
{
    // Two equal boxes, at x = 0 and x = 2: the centre of mass is at x = 1.
    SGeomInfo infos[2] = {boxInfo(CVector(1, 1, 1)), boxInfo(CVector(1, 1, 1), CVector(2, 0, 0))};
    dxBody* const body = BodyCreate(gPhysics->mainWorld);
    {
        // The inner block makes the container, with its geoms attached to the body, go away before
        // the body is destroyed.
        CGeomContainer container;
        ASSERT_TRUE(container.setup(2, infos, body, 3.0f, 1, 2, &centre, error)) << error;
        expectNear(centre, CVector(1, 0, 0));
        ASSERT_EQ(container.count, 2);
        // The offsets 0 and 2 less the centre of mass at 1.
        EXPECT_FLOAT_EQ(GeomGetTransformPosition(container.geoms[0])[0], -1.0f);
        EXPECT_FLOAT_EQ(GeomGetTransformPosition(container.geoms[1])[0], 1.0f);
        EXPECT_EQ(GeomGetBody(container.geoms[1]), body);
        Mass mass;
        BodyGetMass(body, &mass);
        EXPECT_FLOAT_EQ(mass.mass, 3.0f);
        // The geoms are placed around the centre of mass, so the body's own mass centre is at its
        // origin.
        EXPECT_NEAR(mass.centre[0], 0.0f, 1e-6f);
        // Two unit cubes of 1.5 each, 1 from the axis: 2 x (1.5 / 6 + 1.5).
        EXPECT_NEAR(mass.inertia[10], 3.5f, 1e-4f);
        EXPECT_EQ(container.getSizeInBytes(), static_cast<int>(sizeof(CGeomContainer)) +
                                                  GeomGetSizeInBytes(container.geoms[0]) +
                                                  GeomGetSizeInBytes(container.geoms[1]));

        // A failing info empties the container and leaves nothing in the space.
        const int before = geomsInMainSpace() - 2;
        // Only the second info is too thin, so the failure comes after a valid first one.
        infos[1].size.y = 0.04f;
        EXPECT_FALSE(container.setup(2, infos, body, 3.0f, 1, 2, &centre, error));
        EXPECT_EQ(container.count, 0);
        EXPECT_EQ(container.getSingleGeom(), nullptr);
        EXPECT_EQ(geomsInMainSpace(), before);
    }
    BodyDestroy(body);
}

TEST_F(GeomContainerTest, CollisionPartsOfAModel)
{
    const SPartMesh cube = boxMesh(CVector(1, 1, 1));
    {
        // "trim" names no shape and is skipped without an error, which leaves two geoms in the
        // order of their parts.
        std::unique_ptr<CModel> model = loadModel({partDesc("counter_BOX", boxMesh(CVector(4, 1, 2)), 11),
                                                   partDesc("bowl.sphere", boxMesh(CVector(1, 1, 1), CVector(0, 1, 0))),
                                                   partDesc("trim", cube)});
        CGeomContainer container;
        ASSERT_TRUE(container.setup(model.get(), nullptr, 0.0f, eGeomCollisionParts, CBoundingBox3D(), 1, 2, &centre,
                                    error))
            << error;
        ASSERT_EQ(container.count, 2);
        EXPECT_EQ(GeomGetClass(container.geoms[0]), kGeomClassBox);
        EXPECT_EQ(GeomGetGroundType(container.geoms[0]), 11);
        EXPECT_EQ(GeomGetClass(container.geoms[1]), kGeomClassSphere);
    }
    struct SCase {
        const char* name;
        int parts;
        const char* partName;
        SPartMesh mesh;
        const char* message;
    };
    // 31 geoms is the most a container takes. Parts without a shape word are skipped, so three of
    // them end as no geoms at all. The flat convex is turned and off the origin, where the rounded
    // terms of its volume need not cancel to an exact zero; the inside-out cube has a volume of -1
    // when summed with its winding. Errors from a part are prefixed with its name.
    const SCase cases[] = {
        {"31 parts", 31, "p_BOX", cube, nullptr},
        {"32 parts", 32, "p_BOX", cube, "Too many geoms"},
        {"no suffix", 3, "p", cube, "Must have at least one geom"},
        {"cube cylinder", 1, "leg_CYLINDER", cube,
         "Error with part 'leg_CYLINDER'.  Can't determine cylinder axis from box size.  (Box can't be a cube.  Yes, "
         "this is a kludge.)"},
        {"empty convex", 1, "lump_CONVEX", SPartMesh(),
         "Error with part 'lump_CONVEX'.  Convex part has no vertices or no triangles."},
        {"flat convex", 1, "lump_CONVEX", boxMesh(CVector(1, 0, 1), CVector(3, 2, 1), 0.4f),
         "Error with part 'lump_CONVEX'.  Convex part has no volume: it is flat or its faces point inward."},
        {"inside-out convex", 1, "lump_CONVEX", turnedInside(cube),
         "Error with part 'lump_CONVEX'.  Convex part has no volume: it is flat or its faces point inward."},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SCollisionMeshDesc> parts(c.parts, partDesc(c.partName, c.mesh));
        std::unique_ptr<CModel> model = loadModel(parts);
        // Taken after the model is loaded, so the comparison covers setup alone.
        const int before = geomsInMainSpace();
        CGeomContainer container;
        error[0] = '\0';
        const bool ok =
            container.setup(model.get(), nullptr, 0.0f, eGeomCollisionParts, CBoundingBox3D(), 1, 2, &centre, error);
        if (c.message == nullptr) {
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(container.count, c.parts);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_STREQ(error, c.message);
            EXPECT_EQ(geomsInMainSpace(), before);
        }
    }
}

TEST_F(GeomContainerTest, ConvexHullOfAModelsOnlyPart)
{
    // Shared by all cases. Each container ends with its pass of the loop, so none is still
    // attached when the body is destroyed below.
    dxBody* const body = BodyCreate(gPhysics->mainWorld);
    struct SCase {
        const char* name;
        std::vector<SCollisionMeshDesc> parts;
        const char* message;
    };
    SPartMesh dented = boxMesh(CVector(1, 1, 1));
    dented.verts[7].z -= 0.3f;
    // This form takes the model's only part whatever its name, so "lump" needs no shape word.
    const std::vector<SCase> cases = {
        {"hull", {partDesc("lump", boxMesh(CVector(1, 2, 1), CVector(0, 3, 0)))}, nullptr},
        {"two parts", {partDesc("a", boxMesh(CVector(1, 1, 1))), partDesc("b", boxMesh(CVector(1, 1, 1)))},
         "Can't find single collision part for convex hull"},
        {"not convex", {partDesc("lump", dented)}, "Collision part is not convex."},
        {"flat", {partDesc("lump", boxMesh(CVector(1, 0, 1)))},
         "Convex part 'lump' has no volume: it is flat or its faces point inward."},
        {"inside out", {partDesc("lump", turnedInside(boxMesh(CVector(1, 1, 1))))},
         "Convex part 'lump' has no volume: it is flat or its faces point inward."},
        // 62 faces: more than a hull geom takes, which it reports after it has been made.
        {"beyond the hull's limits", {partDesc("lump", prismMesh(60))}, "refused"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CModel> model = loadModel(c.parts);
        const int before = geomsInMainSpace();
        CGeomContainer container;
        error[0] = '\0';
        const bool ok =
            container.setup(model.get(), body, 4.0f, eGeomConvexHull, CBoundingBox3D(), 0x1, 0x10D6, &centre, error);
        if (c.message == nullptr) {
            ASSERT_TRUE(ok) << error;
            ASSERT_NE(container.single, nullptr);
            EXPECT_EQ(GeomGetClass(container.single), kGeomClassConvex);
            expectNear(centre, CVector(0, 3, 0));
            expectNear(container.singleSize, CVector(1, 2, 1));
            EXPECT_FLOAT_EQ(BodyGetMassValue(body), 4.0f);
            EXPECT_EQ(container.single->collideBits, 0x10D6u);
            continue;
        }
        EXPECT_FALSE(ok);
        // "refused" is a marker of this table, not an expected text: that case only needs some
        // message. The others compare the beginning, because the message for a hull that isn't
        // convex goes on with the vertex and the distance.
        if (strcmp(c.message, "refused") != 0) {
            EXPECT_THAT(error, testing::StartsWith(c.message));
        } else {
            EXPECT_NE(error[0], '\0');
        }
        EXPECT_EQ(container.getSingleGeom(), nullptr);
        EXPECT_EQ(geomsInMainSpace(), before);
    }
    BodyDestroy(body);
}

TEST_F(GeomContainerTest, QueriesAgainstEachGeomInItsFrame)
{
    // Two boxes on x, one at 0 and one at 4, the second of ground type 11.
    SGeomInfo infos[2] = {boxInfo(CVector(1, 1, 1)), boxInfo(CVector(1, 1, 1), CVector(4, 0, 0))};
    infos[1].groundType = 11;
    CGeomContainer container;
    ASSERT_TRUE(container.setup(2, infos, nullptr, 0.0f, 1, 2, &centre, error)) << error;
    // Setup placed the geoms at -2 and +2 around the centre of mass at x = 2; moving the container
    // there puts the boxes back at 0 and 4.
    container.setPosition(centre);

    struct SCase {
        const char* name;
        CVector from;
        CVector to;
        bool stopAtFirstHit;
        bool hit;
        int part;
        int groundType;
        float t;
    };
    // A ray from y = 5 to -5 meets the top at 0.5 after 4.5 of 10, so t = 0.45. The kernel's
    // margin would put the top at 0.5125 and t at 0.44875, outside the tolerance, so queries use
    // the size without the margin. Stopping at the first hit means the first geom in array order:
    // from x = 10 it reports box 0 at 9.5 / 15 although box 1 is nearer.
    const SCase cases[] = {
        {"first box from above", CVector(0, 5, 0), CVector(0, -5, 0), false, true, 0, 0, 0.45f},
        {"second box from above", CVector(4, 5, 0), CVector(4, -5, 0), false, true, 1, 11, 0.45f},
        {"between them", CVector(2, 5, 0), CVector(2, -5, 0), false, false, 0, 0, 0.0f},
        {"along x: the nearer box", CVector(-5, 0, 0), CVector(10, 0, 0), false, true, 0, 0, 4.5f / 15.0f},
        {"along x from behind: the nearer box", CVector(10, 0, 0), CVector(-5, 0, 0), false, true, 1, 11, 5.5f / 15.0f},
        {"first hit only stops at the first box", CVector(10, 0, 0), CVector(-5, 0, 0), true, true, 0, 0,
         9.5f / 15.0f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCollisionInfo query;
        query.setupRay(c.from, c.to);
        query.stopAtFirstHit = c.stopAtFirstHit;
        // Values that match neither box. The results must carry the part and ground type of the
        // geom that was hit, while the query's own context comes back as it was.
        query.context.partIndex = 7;
        query.context.groundType = 3;
        EXPECT_EQ(container.collideWithMe(query), c.hit);
        EXPECT_EQ(query.context.partIndex, 7);
        EXPECT_EQ(query.context.groundType, 3);
        // One result even when the ray passes through both boxes: the nearer hit replaces the
        // farther one. Being fatal, the check also guards the getResult(0) calls below.
        ASSERT_EQ(query.getResultCount(), c.hit ? 1 : 0);
        if (c.hit) {
            EXPECT_EQ(query.getResult(0)->partIndex, c.part);
            EXPECT_EQ(query.getResult(0)->groundType, c.groundType);
            EXPECT_NEAR(query.maxT, c.t, 1e-4f);
        }
    }
}

TEST_F(GeomContainerTest, RaysAgainstHullsAndSingleGeoms)
{
    // A hull turned in an array (by its info's rotation) and a single box: both answer.
    SPartMesh prism = prismMesh(6);
    SGeomInfo hull;
    hull.setDefaults();
    hull.shape = SGeomInfo::kShapeConvex;
    ASSERT_TRUE(hull.analyzeMesh(prism.floats(), prism.vertCount(), 12, prism.tris.data(), prism.triCount(), error));
    // Has to follow analyzeMesh, which sets the info's rotation itself. The turn of 0.3 is far
    // beyond the 0.001 tolerance, so setup picks the array form.
    hull.rotation.genMatrix(CEulerAngles(0.0f, 0.3f, 0.0f));
    CGeomContainer hulls;
    ASSERT_TRUE(hulls.setup(1, &hull, nullptr, 0.0f, 1, 2, &centre, error)) << error;
    ASSERT_EQ(hulls.count, 1);
    // Adding the centre of mass puts the hull's own origin at x = 10.
    hulls.setPosition(CVector(10, 0, 0) + centre);

    SGeomInfo box = boxInfo(CVector(2, 2, 2));
    CGeomContainer single;
    ASSERT_TRUE(single.setup(1, &box, nullptr, 0.0f, 1, 2, &centre, error));
    ASSERT_NE(single.single, nullptr);
    single.setPosition(CVector(-10, 0, 0));

    struct SCase {
        const char* name;
        CGeomContainer* container;
        CVector from;
        CVector to;
        bool hit;
        float t;
    };
    // In the hull's frame, (0.9, 0.8) on x and z lies inside the hexagon's box but outside the hexagon.
    const CVector corner = hull.rotation.transform(CVector(0.9f, 0.0f, 0.8f));
    // Both tops are at y = 1, so a ray from 5 to -5 hits after 4 of 10. The single box spans x
    // from -11 to -9, which the ray at -12 misses.
    const SCase cases[] = {
        {"hull from above", &hulls, CVector(10, 5, 0), CVector(10, -5, 0), true, 0.4f},
        {"inside the hull's box, beside the hull", &hulls, CVector(10, 5, 0) + corner, CVector(10, -5, 0) + corner,
         false, 0},
        {"single box", &single, CVector(-10, 5, 0), CVector(-10, -5, 0), true, 0.4f},
        {"beside the single box", &single, CVector(-12, 5, 0), CVector(-12, -5, 0), false, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCollisionInfo query;
        query.setupRay(c.from, c.to);
        EXPECT_EQ(c.container->collideWithMe(query), c.hit);
        if (c.hit) {
            ASSERT_EQ(query.getResultCount(), 1);
            // Part 0 in both forms, whether the geom is held as the single one or as the first of
            // the array.
            EXPECT_EQ(query.getResult(0)->partIndex, 0);
            EXPECT_NEAR(query.maxT, c.t, 1e-4f);
        }
    }
}

}  // namespace
