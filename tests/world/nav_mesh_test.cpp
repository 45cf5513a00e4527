// The navigation mesh: its block in the set file, derived polygon data, parts switched by name,
// clearances measured again around changed parts, terminal edges, and its script classes.
#include "foundation/core/address.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/strings/engine_string.h"
#include "script/talvo/talvo_strings.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "tests/support/sets/set_loading.h"
#include "tools/lib/set/bst_writer.h"
#include "world/nav_mesh.h"
#include "world/portal_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Three quads in a corridor 40 wide along x, 24 long each: "west", "middle" and "east", the last
// tilted to rise 24 over its length. Edge 0 joins west and middle, edge 1 middle and east, edge 2
// stands for every border. Every file clearance is 99.
SNavDesc corridor()
{
    SNavDesc nav;
    const float xs[4] = {0, 24, 48, 72};
    // Each x adds a pair of vertices, the even index at z = 0 and the odd one at z = 40, so quad q
    // is built from vertices 2q to 2q + 3. Neighbouring quads share a pair.
    for (int i = 0; i < 4; ++i) {
        // Only the last pair is raised, so the middle quad stays flat and the slope belongs to
        // east alone.
        const float y = i == 3 ? 24.0f : 0.0f;
        nav.vertices.push_back({xs[i], y, 0});
        nav.vertices.push_back({xs[i], y, 40});
    }
    const char* const names[3] = {"west", "middle", "east"};
    for (int q = 0; q < 3; ++q) {
        SNavPolyDesc poly;
        poly.centre[0] = xs[q] + 12.0f;
        poly.centre[2] = 20.0f;
        // Corners (x, 0), (x, 40), (x + 24, 40), (x + 24, 0): left, far, right and near edges.
        poly.vertices = {2 * q, 2 * q + 1, 2 * q + 3, 2 * q + 2};
        // Slots follow the sides in corner order, so slot 0 is the left side and slot 2 the right,
        // with -1 for no neighbour. West gets neighbours -1, -1, 1, -1 and edges 2, 2, 0, 2.
        // Middle names edge 0 in its slot 0, so both sides of a joint share one clearance record.
        poly.neighbours = {q - 1, -1, q < 2 ? q + 1 : -1, -1};
        poly.edges = {q > 0 ? q - 1 : 2, 2, q < 2 ? q : 2, 2};
        poly.part = q;
        nav.polygons.push_back(poly);
        SNavPartDesc part;
        part.name = names[q];
        part.links = {{1, 2, 3, 4}};
        nav.parts.push_back(part);
    }
    nav.componentCount = 2;
    // Each edge has seven clearances, one for each non-zero terrain mask: index m belongs to mask
    // m + 1.
    nav.edges.assign(3, std::vector<float>(7, 99.0f));
    return nav;
}

// Tests describe a mesh, and load() passes it through the set writer and the set loader, so each
// test covers the file format as well as the mesh that comes out in gNavMesh.
class NavMeshTest : public testing::Test {
protected:
    void SetUp() override
    {
        initScratchMemory();
        // A fatal failure here makes the test framework skip the test body, so no test runs
        // without a mesh.
        ASSERT_TRUE(CNavMesh::InitSDM());
    }
    void TearDown() override
    {
        // Unloading the set also empties gNavMesh, so it has to come before the mesh's own
        // ClearSDM.
        set.unload();
        CNavMesh::ClearSDM();
    }

    // Returns the loader's verdict instead of asserting it, so that tests can expect a failure.
    // The tests unload the set before they load into it again.
    bool load(const SNavDesc& nav, std::string* error = nullptr)
    {
        SSetDesc desc;
        desc.navigation = buildNavigationBlock(nav);
        DynamicString message;
        const bool loaded = loadSetBytes(set, buildSetFile(desc), message);
        // The text is copied into the caller's string because message ends with this call. It is
        // written after a successful load too.
        if (error != nullptr) {
            *error = static_cast<const char*>(message);
        }
        return loaded;
    }

    CPortalSet set;
};

}  // namespace

TEST_F(NavMeshTest, TheBlockLoadsWithItsDerivedDataAndZeroCountsEmptyTheMesh)
{
    ASSERT_TRUE(load(corridor()));
    // This reference is still read after the unload below, which empties the mesh object in place.
    CNavMesh& mesh = *gNavMesh;
    EXPECT_EQ(mesh.vertexCount, 8);
    EXPECT_EQ(mesh.polygonCount, 3);
    EXPECT_EQ(mesh.partCount, 3);
    EXPECT_EQ(mesh.edgeCount, 3);
    EXPECT_EQ(mesh.components[1].second, kUnusedSlot);
    const SNavPoly& west = mesh.polygons[0];
    // With the first index repeated at the end, side i runs from vertices[i] to vertices[i + 1]
    // and the last side needs no wrap-around.
    EXPECT_EQ(west.vertices[4], west.vertices[0]) << "the loop is closed";
    // File indices have become pointers: 1 is the address of polygon 1, and -1 is null.
    EXPECT_EQ(west.neighbours[2], &mesh.polygons[1]);
    EXPECT_EQ(west.neighbours[0], nullptr);
    EXPECT_EQ(west.normal, CVector(0, 1, 0));
    // The tilted quad's Newell normal leans back against its rise.
    const CVector tilted = mesh.polygons[2].normal;
    // The sides (0, 0, 40) and (24, 24, 0) have the cross product (-960, 960, 0), which normalises
    // to (-0.707, 0.707, 0).
    EXPECT_NEAR(tilted.x, -std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(tilted.y, std::sqrt(0.5f), 1e-5f);
    EXPECT_EQ(mesh.polygons[2].maxY, 24.0f);
    EXPECT_EQ(mesh.parts[2].box.max, CVector(72, 24, 40));
    EXPECT_TRUE(mesh.parts[1].enabled);
    // A part starts with the two low bits set. Sea is bit 4, so it is not among them.
    EXPECT_EQ(mesh.parts[1].terrainMask, 3);
    EXPECT_EQ(mesh.parts[1].workingLinks[0][2], 4);
    EXPECT_EQ(mesh.edges[0].clearances[6], 99.0f);
    // Names are matched without regard to case. An unknown name gives false, the same answer as a
    // disabled part.
    EXPECT_TRUE(mesh.getPartEnabledByName("EAST"));
    EXPECT_FALSE(mesh.getPartEnabledByName("attic"));
    set.unload();
    EXPECT_EQ(mesh.polygonCount, 0) << "the set takes its mesh with it";

    // No vertices and no polygons: nothing more is read, whatever the other counts say.
    SNavDesc none;
    // No records stand behind these counts, so the load can succeed only if the reader stops at
    // the two zeros.
    none.countOverrides[3] = 5;
    none.countOverrides[4] = 2;
    std::string error;
    ASSERT_TRUE(load(none, &error)) << error;
    EXPECT_EQ(gNavMesh->polygonCount, 0);
    EXPECT_EQ(gNavMesh->partCount, 0);
}

TEST_F(NavMeshTest, DisablingAPartMakesTheEdgesIntoItTerminalAndClearancesAreMeasuredAroundIt)
{
    ASSERT_TRUE(load(corridor()));
    CNavMesh& mesh = *gNavMesh;
    // Gives the squared distance to the nearest terminal edge, or -1, which no squared distance
    // can be. It also checks that the result list agrees with the return value.
    auto terminal = [&mesh](const CVector& point, s32 mask) {
        STerminalEdgeQuery query;
        query.point = point;
        query.maxDistance = CNavMesh::kClearanceRange;
        query.terrainMask = mask;
        const bool found = mesh.findClosestTerminalEdge(&query);
        EXPECT_EQ(query.results.n(), found ? 1 : 0);
        return found ? query.results[0].distanceSq : -1.0f;
    };
    // The point is 20 from both long borders and 22 from the west-middle edge. Only the
    // middle-east edge at x = 48 is in range, and it is still open.
    EXPECT_EQ(terminal(CVector(46, 0, 20), 1), -1.0f) << "nothing terminal within 10";
    mesh.enablePartByName("East", false);
    EXPECT_TRUE(mesh.dirty);
    EXPECT_EQ(mesh.changedPartCount, 1);
    EXPECT_EQ(mesh.fastSearchListSize, 3 * CNavMesh::fastSearchRecordBytes(4));
    for (s32 mask = 1; mask <= 3; ++mask) {
        // The point at x = 46 is 2 from the edge at x = 48, and 2 squared is 4. Masks 1 to 3 are
        // made of the bits the middle part carries.
        EXPECT_FLOAT_EQ(terminal(CVector(46, 0, 20), mask), 4.0f) << mask;
    }
    EXPECT_EQ(terminal(CVector(46, 0, 20), 4), -1.0f) << "the middle part carries no sea";
    // Switching to the value it has changes nothing.
    mesh.enablePartByName("east", false);
    EXPECT_EQ(mesh.changedPartCount, 1);

    // Only edges of polygons within 10 of the east part are measured: the middle-east edge is
    // closed now, the west-middle edge 24 away keeps its file value.
    mesh.recalculateClearances();
    EXPECT_FALSE(mesh.dirty);
    EXPECT_EQ(mesh.changedPartCount, 0);
    for (int m = 0; m < 7; ++m) {
        EXPECT_EQ(mesh.edges[1].clearances[m], 0.0f) << m;
        EXPECT_EQ(mesh.edges[0].clearances[m], 99.0f) << m;
    }

    // Sixteen changes are listed; the seventeenth measures them first. The west-middle edge then
    // finds nothing terminal within 10 of its middle samples and gets the full 10 for the masks
    // both parts carry.
    for (int i = 0; i < 16; ++i) {
        // The argument alternates between false and true, so each call is a real change and is
        // listed again for the same part. The last one, i = 15, leaves west enabled.
        mesh.enablePartByName("west", i % 2 != 0);
    }
    EXPECT_EQ(mesh.changedPartCount, 16);
    // Listing a change measures nothing by itself, so the file value is still there with sixteen
    // waiting.
    EXPECT_EQ(mesh.edges[0].clearances[0], 99.0f);
    STerrainTypeInfo everything = {};
    everything.land = everything.air = everything.sea = true;
    mesh.setPartTerrainTypeByName("middle", &everything);
    // The list was emptied before the new change went in, so the count is 1 and not 17.
    EXPECT_EQ(mesh.changedPartCount, 1);
    EXPECT_EQ(mesh.parts[1].terrainMask, 7);
    // Indices 0 to 2 are masks 1 to 3, which hold no sea. Indices 3 to 6 below are masks 4 to 7,
    // and each of those contains the sea bit.
    for (int m = 0; m < 3; ++m) {
        EXPECT_EQ(mesh.edges[0].clearances[m], CNavMesh::kClearanceRange) << m;
    }
    for (int m = 3; m < 7; ++m) {
        EXPECT_EQ(mesh.edges[0].clearances[m], 0.0f) << "west carries no sea";
    }

    // A reset enables every part with its file mask again.
    mesh.reset();
    EXPECT_TRUE(mesh.parts[2].enabled);
    EXPECT_EQ(mesh.parts[1].terrainMask, 3);
}

TEST_F(NavMeshTest, BadCountsAndIndicesFailTheSetLoadNamingWhatIsWrong)
{
    struct SBad {
        const char* expected;
        void (*spoil)(SNavDesc&);
    };
    // The bad values lie right beside legal ones: with 8 vertices, index 8 is the first past the
    // end, and since -1 means no neighbour, -2 is the first bad negative. The last row announces
    // four edges where three are written.
    const SBad bad[] = {
        {"Navigation counts", [](SNavDesc& n) { n.countOverrides[4] = -1; }},
        {"Navigation counts", [](SNavDesc& n) { n.countOverrides[0] = CNavMesh::kMaxCount + 1; }},
        {"polygon 1 has 0 vertices", [](SNavDesc& n) { n.polygons[1].vertexCountOverride = 0; }},
        {"polygon 1 has 13 vertices", [](SNavDesc& n) { n.polygons[1].vertexCountOverride = 13; }},
        {"polygon 0 names vertex 8", [](SNavDesc& n) { n.polygons[0].vertices[2] = 8; }},
        {"polygon 0 names neighbour -2", [](SNavDesc& n) { n.polygons[0].neighbours[1] = -2; }},
        {"polygon 2 names neighbour 3", [](SNavDesc& n) { n.polygons[2].neighbours[1] = 3; }},
        {"polygon 1 names edge 3", [](SNavDesc& n) { n.polygons[1].edges[3] = 3; }},
        {"polygon 2 names part 3", [](SNavDesc& n) { n.polygons[2].part = 3; }},
        {"part 1 has 5 links", [](SNavDesc& n) { n.parts[1].linkCountOverride = 5; }},
        {"ends in the navigation edges", [](SNavDesc& n) { n.countOverrides[4] = 4; }},
    };
    for (const SBad& b : bad) {
        // Every row spoils a fresh corridor, so one row's damage cannot cause the next row's
        // message.
        SNavDesc nav = corridor();
        b.spoil(nav);
        std::string error;
        EXPECT_FALSE(load(nav, &error)) << b.expected;
        EXPECT_NE(error.find(b.expected), std::string::npos) << error;
        // A load that fails must not leave a partly read mesh behind.
        EXPECT_EQ(gNavMesh->polygonCount, 0);
        set.unload();
    }
}

TEST_F(NavMeshTest, ScriptsReachTheMeshAndTheTerrainRecord)
{
    ASSERT_TRUE(load(corridor()));
    // The machine has to be up before the two classes add their exports, and the lookups below
    // need both steps.
    TalvoVirtualMachine::init();
    CNavMesh::initClass();
    STerrainTypeInfo::initClass();
    const auto native = [](const char* key) {
        const TalvoExport* const found = TalvoVirtualMachine::findExport(key);
        EXPECT_NE(found, nullptr) << key;
        // For a function the export's value is a 32-bit address, turned back into a callable
        // pointer here. For the members below, the value is a byte offset.
        return found != nullptr ? reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(found->value)))
                                : nullptr;
    };
    const struct {
        const char* key;
        int offset;
    } members[] = {{"bool STerrainTypeInfo::land", 0}, {"bool STerrainTypeInfo::air", 4}, {"bool STerrainTypeInfo::sea", 8}};
    for (const auto& member : members) {
        const TalvoExport* const found = TalvoVirtualMachine::findExport(member.key);
        ASSERT_NE(found, nullptr) << member.key;
        EXPECT_EQ(found->value, member.offset) << member.key;
    }
    EXPECT_NE(TalvoVirtualMachine::findExport("@CNavMesh gNavMesh"), nullptr);

    const u32 mesh = toAddress32(gNavMesh);
    // A native without a result finds its object in slot 0 and its arguments after it; the final 0
    // is the bool false.
    u32 disable[3] = {mesh, talvoNewString("middle"), 0};
    native("void CNavMesh::enablePart{@CNavMesh}(string,bool)")(disable);
    EXPECT_FALSE(gNavMesh->parts[1].enabled);
    // A native with a result writes it to slot 0, which moves the object to slot 1. The slot
    // starts at 1, so reading 0 proves that it was written.
    u32 asked[3] = {1, mesh, talvoNewString("middle")};
    native("bool CNavMesh::isPartEnabled{@CNavMesh}(string)")(asked);
    EXPECT_EQ(asked[0], 0u);
    // A script builds its records in its own memory.
    STerrainTypeInfo& sea = *reinterpret_cast<STerrainTypeInfo*>(TalvoVirtualMachine::data + 64);
    // All three flags are set first so that the constructor's clearing can be seen.
    sea.land = sea.air = sea.sea = true;
    u32 constructed[1] = {toAddress32(&sea)};
    native("void STerrainTypeInfo::constructor{@STerrainTypeInfo}()")(constructed);
    EXPECT_FALSE(sea.land || sea.air || sea.sea);
    sea.sea = true;
    u32 terrain[3] = {mesh, talvoNewString("west"), toAddress32(&sea)};
    native("void CNavMesh::setPartTerrainType{@CNavMesh}(string,@STerrainTypeInfo)")(terrain);
    // The record replaces the mask: sea alone turns 3 into 4, not 7.
    EXPECT_EQ(gNavMesh->parts[0].terrainMask, 4);

    const struct {
        const char* key;
        const char* message;
    } nulls[] = {
        {"void CNavMesh::enablePart{@CNavMesh}(string,bool)", "CNavMesh::enablePartByName - called on NULL object"},
        {"bool CNavMesh::isPartEnabled{@CNavMesh}(string)", "CNavMesh::getPartEnabledByName - called on NULL object"},
        {"void CNavMesh::setPartTerrainType{@CNavMesh}(string,@STerrainTypeInfo)",
         "CNavMesh::setPartTerrainTypeByName - called on NULL object"},
    };
    for (const auto& entry : nulls) {
        // Zeros throughout make the object null whether it sits in slot 0 or, behind a result, in
        // slot 1.
        u32 nullFrame[4] = {};
        // Cleared on each pass, so that a message left by the previous native cannot satisfy the
        // check.
        TalvoVirtualMachine::nativeFunctionExceptionMessage = "";
        const TalvoNativeFunction function = native(entry.key);
        if (function != nullptr) {
            function(nullFrame);
            EXPECT_STREQ(TalvoVirtualMachine::nativeFunctionExceptionMessage, entry.message) << entry.key;
            EXPECT_EQ(TalvoVirtualMachine::nativeFunctionExceptionCode, -10);
        }
    }
    TalvoVirtualMachine::kill();
}
