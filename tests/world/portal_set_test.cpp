/*
 * Loads portal sets from bytes built in memory and checks what comes out: rooms, trees, queries,
 * filed actors, breakers, flying chunks and script functions. Most tests take a three-room
 * description, change a few values, serialise it and load it into the fixture's set, then compare
 * members or the refusal message. The fixture owns the set and four prop actors, and unfiles the
 * props before unloading. Much of the state involved is global, such as the chunk pool, the water
 * object, the random seed, the set tree root and the script machine, so tests that touch it save,
 * clear or restore it themselves.
 */
#include "collision/bounding_volume_tree.h"
#include "collision/collision_info.h"
#include "entity/actor.h"
#include "entity/damage_info.h"
#include "foundation/memory/scratch_memory.h"
#include "physics/body.h"
#include "physics/geom.h"
#include "physics/physics.h"
#include "physics/shapes.h"
#include "physics/sweep_objects.h"
#include "physics/sweep_trees.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "foundation/streams/memory_stream.h"
#include "render/light_info.h"
#include "render/material.h"
#include "sdk/os/os_host.h"
#include "tests/support/disc_folder.h"
#include "tests/support/sets/physics_level.h"
#include "tests/support/sets/set_loading.h"
#include "tools/lib/talvo_asm/talvo_assembler.h"
#include "script/talvo/talvo_program.h"
#include "foundation/core/console_os.h"
#include "tools/lib/material/material_writer.h"
#include "tools/lib/set/bst_writer.h"
#include "tools/lib/set/set_source.h"
#include "render/sky_box.h"
#include "entity/wind_actor.h"
#include "world/portal_set.h"
#include "world/portal_set_bindings.h"
#include "script/talvo/talvo_strings.h"
#include "world/breaker.h"
#include "world/chunkable.h"
#include "entity/actor_set_hooks.h"
#include "world/water.h"
#include "entity/chunk_manager.h"
#include "game/game_base.h"
#include "foundation/core/address.h"
#include "script/talvo/talvo_virtual_machine.h"
#include <cstring>
#include "world/room.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// The floor of a room from x to x + 10, facing up.
std::vector<STreeTriangle> floorTriangles(float x)
{
    // The corners run along z first and then along x; the cross product of the two edges is (0,
    // 100, 0), which is how this triangle comes to face +y.
    STreeTriangle a;
    a.corners[0] = {x, 0, 0};
    a.corners[1] = {x, 0, 10};
    a.corners[2] = {x + 10, 0, 0};
    // The copy keeps corners 1 and 2, the shared diagonal, and swaps corner 0 for the opposite
    // one, so the two triangles cover the ten by ten square without overlapping. Points with (x
    // offset + z) below 10 fall in the first triangle.
    STreeTriangle b = a;
    b.corners[0] = {x + 10, 0, 10};
    return {a, b};
}

// Room n spans x from 10n to 10n + 10 and 0 to 10 in y and z, so roomAt(2) covers 20 to 30.
// Neighbours share a plane exactly, which later tests use for points and actors on a boundary. The
// floor is described three ways: a render mesh, a collision part and a tree. Queries walk the tree
// and read the ground type through the part.
SSetRoomDesc roomAt(int index)
{
    SSetRoomDesc room;
    room.name = "Room" + std::to_string(index);
    const float x = 10.0f * static_cast<float>(index);
    const float box[6] = {x, 0, 0, x + 10, 10, 10};
    // The collision part further down gets the same box as the room, not the flat box of the
    // floor.
    std::copy(box, box + 6, room.box);
    SSetRenderPartDesc floor;
    floor.name = "floor";
    // Index 0 needs a material in the set; a description without materials has to drop these
    // render parts, or the load is refused for naming a material that does not exist.
    floor.materialIndex = 0;
    floor.mesh = buildSetMesh({{x, 0, 0}, {x + 10, 0, 0}, {x, 0, 10}}, 0xF800);
    room.renderParts.push_back(floor);
    SSetCollisionPartDesc part;
    part.name = "ground";
    // An arbitrary marker: queries read 6 back from their hits to prove that a face was resolved
    // to its collision part and not just struck.
    part.groundType = 6;
    std::copy(box, box + 6, part.box);
    room.collisionParts.push_back(part);
    room.tree = buildTree(floorTriangles(x));
    return room;
}

// Three rooms in a row along x, joined by two doorways, with a light, two probes, a brush and a
// material.
SSetDesc threeRooms()
{
    // The description leaves the BSP empty; loaded sets still get five nodes, so the writer
    // supplies one when a test gives none of its own.
    SSetDesc set;
    set.materials.push_back(buildInlineMaterialRecord(stockMaterial(0)));
    set.streamedTextureMasks = {0x5};
    for (int i = 0; i < 3; ++i) {
        set.rooms.push_back(roomAt(i));
    }
    // A chain, 0 - 1 - 2: rooms 0 and 2 do not list each other. The adjacency, sight line and
    // simulation distance checks depend on that gap.
    set.rooms[0].adjacentRooms = {1};
    set.rooms[1].adjacentRooms = {0, 2};
    set.rooms[2].adjacentRooms = {1};
    // An entry with the top bit set names a doorway by its low 31 bits, so 0x80000000 is doorway
    // 0. By the same rule -1 would name doorway 2147483647, which the refusal cases use.
    set.rooms[0].adjacency = {1, static_cast<s32>(0x80000000u)};
    set.rooms[0].lights = {0};
    set.rooms[0].probes = {0, 1};
    SSetRenderPartDesc brush;
    brush.name = "crate";
    brush.flags = 0x20000;
    // Giving a brush instance makes this part draw the shared brush mesh at the instance's place,
    // so it carries no mesh of its own. It becomes render part 1 of room 1, and parts appended by
    // later tests start at index 2.
    brush.brushInstance = 0;
    set.rooms[1].renderParts.push_back(brush);
    SSetLightDesc light;
    light.name = "lamp";
    light.rooms = {0, 1};
    light.thirdTexture = "extra";
    set.lights.push_back(light);
    SSetProbeDesc placed;
    // Only x is set, so the loaded position is expected at (5, 0, 0).
    placed.position[0] = 5.0f;
    placed.cubeMap = "cube";
    placed.environment = "env";
    SSetProbeDesc unplaced = placed;
    // The copy keeps its cube map but loses the environment texture. One absent texture is enough
    // for the loader to move the probe far away.
    unplaced.environment.clear();
    set.probes = {placed, unplaced};
    for (int i = 0; i < 2; ++i) {
        SSetDoorwayDesc doorway;
        const float x = 10.0f * static_cast<float>(i + 1);
        // Doorway i lies in the plane x = 10(i + 1), two wide in z (4 to 6) and eight tall. Paths
        // at y 1 and z 5 pass straight through both openings, which keeps the expected distances
        // simple.
        doorway.outline = {{x, 0, 4}, {x, 0, 6}, {x, 8, 6}, {x, 8, 4}};
        doorway.rooms[0] = i;
        doorway.rooms[1] = i + 1;
        set.doorways.push_back(doorway);
    }
    // The mesh's bounds are -1 to 1 on each axis. Moved to the instance at (15, 2, 5) they become
    // (14, 1, 4) to (16, 3, 6), the box expected for the brush part after loading.
    set.brushMeshes.push_back(buildSetMesh({{-1, -1, -1}, {1, -1, -1}, {-1, 1, 1}}, 0x07E0));
    SSetBrushInstanceDesc instance;
    instance.position[0] = 15.0f;
    instance.position[1] = 2.0f;
    instance.position[2] = 5.0f;
    set.brushInstances.push_back(instance);
    return set;
}

// A box of half size one that answers every query by its box.
class CSetTestProp : public CActor {
public:
    CSetTestProp()
    {
        lBoundingBox = CBoundingBox3D(CVector(-1, -1, -1), CVector(1, 1, 1));
        // The corner of the box lies at the square root of 3, about 1.732, from the centre, so
        // 1.75 just encloses it. Vicinity and notice checks measure against this sphere, while
        // rays are answered by the box.
        boundingSphereRadius = 1.75f;
        flags |= kActorFlagCollidable;
    }
    // Moves the prop without filing it. A caller has to follow with putActorIntoBsp, or the set
    // keeps the prop under the node of its old place.
    void placeAt(const CVector& p)
    {
        pos = p;
        wBoundsCenter = p;
    }
    bool collideWithMe(CCollisionInfo& query) override
    {
        // The count lets a test tell an actor that was asked and missed from one that was culled
        // before its own test ran.
        ++tested;
        return collideWithMyBoundingBox(query);
    }
    void notifySetGeometryChanged(const CVector& centre, float radius) override
    {
        ++notices;
        noticeCentre = centre;
        noticeRadius = radius;
    }
    // Accepts whatever it is given and says so, which is what damageWorld counts. Unlike a breaker
    // it does not remember the attack, so the same record can hurt it repeatedly.
    bool getHurt(SDamageInfo& damage) override
    {
        ++hurt;
        lastDamage = damage.strength;
        lastHitActor = damage.collision.actor;
        return true;
    }
    // Class filters work on this entry; without the override the prop would not answer to its own
    // class name.
    CEntityClassType* getClassType() const override { return &registryEntry; }

    static CEntityClassType registryEntry;
    int tested = 0;
    int notices = 0;
    CVector noticeCentre;
    float noticeRadius = 0.0f;
    int hurt = 0;
    float lastDamage = 0.0f;
    CActor* lastHitActor = nullptr;
};
int sSetTestPropVersion = 1;
// Naming the CActor entry as parent is what lets the expression "CActor & CSetTestProp" match a
// prop.
CEntityClassType CSetTestProp::registryEntry("CSetTestProp", nullptr, &sSetTestPropVersion, 1,
                                             &CActor::registryEntry, sizeof(CSetTestProp));

// Members are destroyed in reverse order, so the set goes before the props it may still refer to;
// TearDown has emptied it by then. Props a test declares locally are not covered and must be
// unfiled by that test.
class PortalSetTest : public testing::Test {
protected:
    // Unfiles first and unloads second, because the tree's entries point at the props and removal
    // needs the nodes. It is called for all four props, filed or not, so removal has to tolerate
    // an actor without a node.
    void TearDown() override
    {
        for (CSetTestProp& prop : props) {
            set.removeActorFromBsp(&prop);
        }
        set.unload();
    }

    // Looks through the whole node list instead of trusting the actor's own bspNode, so an entry
    // left behind in a previous node shows up as a count of 2.
    int filedCount(const CActor* actor) const
    {
        int count = 0;
        for (int i = 0; i < set.bspNodeCount; ++i) {
            for (const SBspNode::SActorPosRad& entry : set.bspNodeList[i].actors) {
                count += entry.actor == actor ? 1 : 0;
            }
        }
        return count;
    }

    CSetTestProp props[4];

    // Several tests call this repeatedly on the same set, so a load must also replace or clear
    // whatever the previous one left. The message is copied out whether or not loading succeeded;
    // callers that expect success print it.
    bool loadBytes(const std::string& bytes, std::string* error = nullptr)
    {
        DynamicString message;
        const bool loaded = loadSetBytes(set, bytes, message);
        if (error != nullptr) {
            *error = static_cast<const char*>(message);
        }
        return loaded;
    }

    CPortalSet set;
};

}  // namespace

// Follows one description through the loader and checks the values the loader derives, such as
// links, boxes, probe places and bounds, beside those it copies.
TEST_F(PortalSetTest, ThreeRoomsLoadWithTheirPartsTreesLinksAndGeometry)
{
    SSetDesc desc = threeRooms();
    // Word 8 holds the light properties version. The refusal text gives 41 as the current one, so
    // loading with 40 shows that this older number is accepted too.
    desc.header[8] = 40;
    // Written as true in the file, so the later check proves that loading discards the value
    // instead of merely keeping a default.
    desc.largeAllOutdoor = 1;
    std::string error;
    ASSERT_TRUE(loadBytes(buildSetFile(desc), &error)) << error;
    ASSERT_EQ(set.roomCount, 3);
    EXPECT_EQ(set.materialCount, 1);
    EXPECT_NE(set.materials[0], nullptr);
    // Each streamed texture mask written into the description must come back unchanged.
    EXPECT_EQ(set.streamedTextureMasks[0], 0x5);
    EXPECT_FALSE(set.parameters.largeAllOutdoor) << "a loaded set never behaves as all outdoor";
    // The sky block hands its moon to the level world.
    EXPECT_EQ(gPortalSet.parameters.moonColor[2], 30);

    const CRoom& first = *set.rooms[0];
    EXPECT_STREQ(first.name, "Room0");
    ASSERT_EQ(first.renderPartCount, 1);
    EXPECT_TRUE(first.renderParts[0].isStreamingDataLoaded());
    EXPECT_TRUE(first.geometryLoaded);
    ASSERT_EQ(first.collisionPartCount, 1);
    EXPECT_EQ(first.collisionParts[0].groundType, 6);
    // -1 marks a collision part that belongs to no breaker.
    EXPECT_EQ(first.collisionParts[0].breakerIndex, -1);
    ASSERT_FALSE(first.tree.isEmpty());
    // The root points back to its room, which is how a query that reaches a leaf through the set
    // tree can complete its hit with the room's data.
    EXPECT_EQ(first.tree.root->room, &first);
    // The reference point is the centre of the room's box, 0 to 10 on each axis.
    EXPECT_EQ(first.referencePoint, CVector(5, 5, 5));
    EXPECT_EQ(first.outlinePointCount, 8);

    // Doorway j is linked into both rooms it joins, with the top bit.
    EXPECT_EQ(first.doorwayCount, 1);
    const CRoom& middle = *set.rooms[1];
    ASSERT_EQ(middle.sceneLinkCount, 2);
    // The top bit marks the link as a doorway and the rest is its index, so room 1 holds doorways
    // 0 and 1 in file order.
    EXPECT_EQ(static_cast<u32>(middle.sceneLinks[0]), 0x80000000u);
    EXPECT_EQ(static_cast<u32>(middle.sceneLinks[1]), 0x80000001u);
    EXPECT_EQ(set.doorways[1].linkCount, 2);
    EXPECT_EQ(set.doorways[1].links[1], 2);

    // The brush part's box is its mesh's box at the instance.
    ASSERT_EQ(middle.renderPartCount, 2);
    EXPECT_EQ(middle.renderParts[1].worldBox.min, CVector(14, 1, 4));
    EXPECT_EQ(middle.renderParts[1].worldBox.max, CVector(16, 3, 6));

    // Probe positions: a probe without both textures is far away.
    ASSERT_EQ(first.probeCount, 2);
    EXPECT_EQ(first.probePositions[0].position, CVector(5, 0, 0));
    EXPECT_EQ(first.probePositions[1].position, CVector(99999.9f, 99999.9f, 99999.9f));
    EXPECT_EQ(first.probePositions[1].index, 1);
    ASSERT_EQ(set.lightCount, 1);
    EXPECT_STREQ(set.lights[0].name, "lamp");
    EXPECT_EQ(set.lights[0].roomCount, 2);
    EXPECT_NE(set.lights[0].thirdTexture, nullptr);

    // The set's bounds are the union of the three room boxes.
    EXPECT_EQ(set.bounds.min, CVector(0, 0, 0));
    EXPECT_EQ(set.bounds.max, CVector(30, 10, 10));
    EXPECT_TRUE(set.areRoomsAdjacent(1, 2));
    EXPECT_FALSE(set.areRoomsAdjacent(0, 2));
    // A room number past the end answers no instead of being used as an index.
    EXPECT_FALSE(set.areRoomsAdjacent(7, 0));

    // A point on a plane is in front of it.
    const struct {
        CVector point;
        // x = 10 lies on the shared plane of rooms 0 and 1 and belongs to the side toward +x, room
        // 1; 19.9 is still short of the next plane.
        int room;
    } points[] = {{CVector(5, 5, 5), 0}, {CVector(10, 5, 5), 1}, {CVector(19.9f, 5, 5), 1}, {CVector(29, 5, 5), 2}};
    for (const auto& p : points) {
        EXPECT_EQ(set.findRoomForPoint(p.point), p.room) << p.point.x;
    }
}

// Starts the broad phase before loading, since the load is what builds the quadtree, and then
// checks that unloading takes down the quadtree, the queued lights and the set tree together.
TEST_F(PortalSetTest, TheBroadPhaseBuildsItsQuadtreeOverTheLoadedSetAndFreesItWithTheRooms)
{
    ASSERT_TRUE(CSweepObjects::InitSDM());
    std::string error;
    ASSERT_TRUE(loadBytes(buildSetFile(threeRooms()), &error)) << error;
    ASSERT_TRUE(quadtree.exists());
    // Nodes store their boxes in an encoded form, so the bounds have to be decoded before
    // comparing. Entries 0 and 3 are the low and high x of the whole set, 0 and 30.
    EXPECT_EQ(decodeFloat(quadtree.nodes[quadtree.root].box[0]), 0.0f);
    EXPECT_EQ(decodeFloat(quadtree.nodes[quadtree.root].box[3]), 30.0f);
    EXPECT_EQ(embeddedOctree.count[0], 2);
    // Lights queued for the next frame belong to the level that is going.
    const CVector glow(5.0f, 5.0f, 5.0f);
    gDynamicLightQueue->addGlowNextFrame(&glow, 4.0f, 0x00FF00, 0, 0, 0);
    ASSERT_EQ(gDynamicLightQueue->count, 1);
    set.unload();
    EXPECT_FALSE(quadtree.exists());
    EXPECT_EQ(gDynamicLightQueue->count, 0);
    // The set tree goes with the rooms, also when no room tree of its own took it along.
    SSetDesc bare = threeRooms();
    // With the root list emptied no room brings a tree, yet the load still creates a set tree
    // root. Unloading must free that root although no room tree leads to it.
    for (SSetRoomDesc& room : bare.rooms) {
        room.tree.root.clear();
    }
    ASSERT_TRUE(loadBytes(buildSetFile(bare), &error)) << error;
    ASSERT_NE(CBoundingVolumeNode::root, nullptr);
    set.unload();
    EXPECT_EQ(CBoundingVolumeNode::root, nullptr);
    CSweepObjects::ClearSDM();
}

// Puts variable-length blocks into the file and checks that what depends on the rest of it still
// comes out right; reading a block a few bytes short or long would shift whatever follows.
TEST_F(PortalSetTest, SkyLayersAreKeptAndBreakersAndNavigationReadPast)
{
    SSetDesc desc = threeRooms();
    SSkyLayerDesc model;
    model.kind = 5;
    // A default layer has kind 1, so the file order is 1, 5, 2, 3, 4. The slots must keep that
    // order and not sort by kind.
    desc.sky.layers = {SSkyLayerDesc(), model};
    for (s32 kind = 2; kind <= 4; ++kind) {
        desc.sky.layers.push_back(SSkyLayerDesc());
        desc.sky.layers.back().kind = kind;
    }
    desc.breakers = {buildBreakerBlock("door", 2, 3), buildBreakerBlock("window", 0, 0)};
    desc.navigation = buildSmallNavigationBlock();
    std::string error;
    ASSERT_TRUE(loadBytes(buildSetFile(desc), &error)) << error;
    const s32 kinds[5] = {1, 5, 2, 3, 4};
    for (int slot = 0; slot < 5; ++slot) {
        ASSERT_NE(gSkyBox->getLayer(slot), nullptr);
        EXPECT_EQ(gSkyBox->getLayer(slot)->kind, kinds[slot]);
    }
    EXPECT_EQ(set.findRoomForPoint(CVector(25, 1, 1)), 2);
    // Three leaves, one for each room, and the two splits that separate them.
    EXPECT_EQ(set.bspNodeCount, 5);
    EXPECT_TRUE(set.rooms[2]->renderParts[0].isStreamingDataLoaded());
}

// Writes 99 into one of the nine header words at a time and expects the message for exactly that
// word, which fixes both the texts and the order of the checks.
TEST_F(PortalSetTest, HeaderMismatchesStopAtTheFirstWrongField)
{
    const char* const messages[9] = {
        "Wrong .BST version 99, current version is 127.", "Wrong Texture version 99, current version is 7",
        "Wrong Material version 99, current version is 25", "Wrong mesh version 99, current version is 2",
        "Wrong render packet version 99, current version is 9", "Wrong breaker version 99, current version is 11",
        "Wrong breaker properties version 99, current version is 3", "Wrong event version 99, current version is 1",
        "Wrong light properties version 99, current version is 41"};
    for (int field = 0; field < 9; ++field) {
        SSetDesc desc;
        desc.header[field] = 99;
        // A later field wrong too: only the first is reported.
        if (field < 8) {
            desc.header[8] = 98;
        }
        std::string error;
        EXPECT_FALSE(loadBytes(buildSetFile(desc), &error));
        EXPECT_EQ(error, messages[field]);
    }
}

// Breaks one value of an otherwise valid description for each case. Besides the message, it checks
// that a refused load leaves neither rooms nor materials behind.
TEST_F(PortalSetTest, BadCountsAndIndicesAreRefusedWithTheirBlock)
{
    // The expected text needs only to occur within the message, except that an empty one means the
    // message itself must be empty.
    struct SCase {
        const char* name;
        std::function<void(SSetDesc&)> spoil;
        const char* error;
    };
    // The count cases lie one past their limit, for example 513 rooms against 512. The override
    // writes a false count into the bytes without adding entries, so the limit has to be checked
    // before anything is read by that count.
    const SCase cases[] = {
        {"rooms", [](SSetDesc& s) { s.roomCountOverride = 513; }, "513 rooms, at most 512."},
        {"materials", [](SSetDesc& s) { s.materialCountOverride = 769; }, "769 materials, at most 768."},
        {"doorways", [](SSetDesc& s) { s.doorwayCountOverride = 1001; }, "1001 doorways, at most 1000."},
        {"outline", [](SSetDesc& s) { s.doorways[0].outlineCountOverride = 12; }, "doorway 0 has 12 outline points"},
        {"probe count", [](SSetDesc& s) { s.rooms[0].probeCountOverride = 65; }, "Room 0: 65 probe indices, at most 64."},
        {"adjacent count", [](SSetDesc& s) { s.rooms[1].adjacentRoomCountOverride = 33; },
         "Room 1: 33 adjacent rooms, at most 32."},
        {"adjacency count", [](SSetDesc& s) { s.rooms[1].adjacencyCountOverride = 201; },
         "Room 1: 201 adjacency entries, at most 200."},
        {"light count", [](SSetDesc& s) { s.rooms[2].lightCountOverride = 129; }, "Room 2: 129 light indices, at most 128."},
        {"light rooms", [](SSetDesc& s) { s.lights[0].roomCountOverride = 65; }, "Light 0: 65 rooms of a light, at most 64."},
        {"doorway room", [](SSetDesc& s) { s.doorways[1].rooms[1] = 3; }, "doorway 1 joins rooms 1 and 3"},
        {"adjacent room", [](SSetDesc& s) { s.rooms[2].adjacentRooms = {3}; }, "Room 2: adjacent room 3 is not a room."},
        {"adjacency room", [](SSetDesc& s) { s.rooms[0].adjacency = {-1}; }, "adjacency entry 0 names doorway 2147483647"},
        {"adjacency doorway", [](SSetDesc& s) { s.rooms[0].adjacency = {static_cast<s32>(0x80000002u)}; },
         "adjacency entry 0 names doorway 2"},
        {"probe", [](SSetDesc& s) { s.rooms[0].probes = {2}; }, "Room 0: probe 2 is not a lighting probe."},
        {"light", [](SSetDesc& s) { s.rooms[0].lights = {1}; }, "Room 0: light 1 is not a light."},
        {"light's room", [](SSetDesc& s) { s.lights[0].rooms = {0, 5}; }, "Light 0: room 5 is not a room."},
        {"light type", [](SSetDesc& s) { s.lights[0].lightType = 5; },
         "Light 0: Light \"lamp\" has type 5; the types are 0 to 4."},
        {"light width", [](SSetDesc& s) { s.lights[0].size[0] = 0.0f; },
         "Light 0: Light \"lamp\" has a zero width, height or focal length."},
        {"light focal length", [](SSetDesc& s) { s.lights[0].focalLength = 0.0f; }, "has a zero width"},
        {"brush instance", [](SSetDesc& s) { s.rooms[1].renderParts[1].brushInstance = 1; },
         "render part 1 names brush instance 1"},
        {"brush mesh", [](SSetDesc& s) { s.brushInstances[0].mesh = 1; }, "Brushes: instance 0 names mesh 1."},
        {"material", [](SSetDesc& s) { s.rooms[0].renderParts[0].materialIndex = 1; }, "render part 0 names material 1"},
        {"face part",
         [](SSetDesc& s) { s.rooms[2].tree.root[0].faces[0] = packTreeFace(0, 1, 2, 0, 1); },
         "Room 2: a face of its tree names a collision part past its 1."},
        {"streamed offset", [](SSetDesc& s) { s.rooms[1].streamedOffset = 1 << 24; }, "Room 1: streamed geometry at"},
        {"streamed size", [](SSetDesc& s) { s.rooms[0].streamedSize = 4; }, "Room 0: its streamed geometry runs past"},
        // A sky record of no kind, or a dome without a model, fails the sky without a message.
        {"sky kind", [](SSetDesc& s) { s.sky.layers.resize(2); s.sky.layers[0].kind = 0; }, ""},
        {"sky model", [](SSetDesc& s) { s.sky.layers.resize(1); s.sky.layers[0].model = ""; }, ""},
        // A box of no finite size would put the room, or the part, nowhere and everywhere.
        {"room box", [](SSetDesc& s) { s.rooms[0].box[4] = std::numeric_limits<float>::quiet_NaN(); },
         "Room 0: The room's box is not made of finite numbers."},
        {"collision part box",
         [](SSetDesc& s) { s.rooms[2].collisionParts[0].box[0] = -std::numeric_limits<float>::infinity(); },
         "Room 2: Collision part 0's box is not made of finite numbers."},
        {"navigation", [](SSetDesc& s) {
             s.navigation = buildSmallNavigationBlock();
             // Byte 108 is the vertex count of the first polygon; 13 is one more than the 12
             // allowed.
             s.navigation[4 + 20 + 36 + 48] = 13;
         },
         "Navigation polygon 0 has 13 vertices, at most 12."},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh description for each case keeps one spoiled value from leaking into the next.
        SSetDesc desc = threeRooms();
        c.spoil(desc);
        std::string error;
        EXPECT_FALSE(loadBytes(buildSetFile(desc), &error));
        // Searching for an empty string succeeds in any message, so the cases without a message
        // need this exact comparison.
        if (c.error[0] == '\0') {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
        EXPECT_EQ(set.roomCount, 0);
        EXPECT_EQ(set.materialCount, 0);
    }
    const std::string whole = buildSetFile(SSetDesc());
    std::string error;
    // The navigation block comes last, so cutting ten bytes off the end lands in it.
    EXPECT_FALSE(loadBytes(whole.substr(0, whole.size() - 10), &error));
    EXPECT_EQ(error, "The file ends in the navigation block.");
    // Nine header words, then a dependency record cut short: a failed load, not a stop.
    SSetDesc listed;
    listed.dependencies = {"art\\brick.tex"};
    // 36 bytes are the nine header words of four bytes; the 20 after them are too few for the
    // dependency record.
    EXPECT_FALSE(loadBytes(buildSetFile(listed).substr(0, 36 + 20), &error));
    EXPECT_EQ(error, "The file ends in its dependency list.");
}

// Checks that the node list is a proper tree: children in range, no node reached twice, leaves
// naming real rooms and finite planes. Without this a walk over the nodes could run out of the
// array or never end.
TEST_F(PortalSetTest, TheBspMustBeATreeOverTheRooms)
{
    struct SCase {
        const char* name;
        std::function<void(std::vector<SSetBspNodeDesc>&)> spoil;
        const char* error;
    };
    const SCase cases[] = {
        {"child out of range", [](std::vector<SSetBspNodeDesc>& n) { n[0].front = 9; }, "Corrupt reading BSP node 0"},
        {"node reached twice", [](std::vector<SSetBspNodeDesc>& n) { n[2].front = n[2].back; },
         "Corrupt reading BSP node 2"},
        {"cycle", [](std::vector<SSetBspNodeDesc>& n) { n[2].back = 0; }, "Corrupt reading BSP node 2"},
        {"leaf room", [](std::vector<SSetBspNodeDesc>& n) { n[1].room = 3; }, "Corrupt reading BSP node 1"},
        {"plane", [](std::vector<SSetBspNodeDesc>& n) { n[3].distance = std::numeric_limits<float>::infinity(); },
         "Corrupt reading BSP node 3"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SSetDesc desc = threeRooms();
        // Built explicitly here because the cases need actual nodes to spoil; the description's
        // own list is empty.
        desc.bsp = buildBspFromRoomBoxes(desc.rooms);
        // Three leaves plus two splits. The cases index nodes 0 to 3, so this has to hold before
        // any of them runs.
        ASSERT_EQ(desc.bsp.size(), 5u);
        c.spoil(desc.bsp);
        std::string error;
        // The same set takes one bad load after another, so a refusal must leave it fit for the
        // next attempt.
        EXPECT_FALSE(loadBytes(buildSetFile(desc), &error));
        EXPECT_EQ(error, c.error);
    }
    SSetDesc rootOut = threeRooms();
    // One past the last index, 4. A root out of range is reported as node 0.
    rootOut.bspRoot = 5;
    std::string error;
    EXPECT_FALSE(loadBytes(buildSetFile(rootOut), &error));
    EXPECT_EQ(error, "Corrupt reading BSP node 0");
}

// Every collision test against the room's faces would meet a number of no finite size.
TEST_F(PortalSetTest, ACollisionTreeOfNoFiniteSizeStops)
{
    SSetDesc desc = threeRooms();
    ASSERT_FALSE(desc.rooms[2].tree.root.empty());
    STreeNodeDesc* leaf = &desc.rooms[2].tree.root[0];
    // Vertices are stored in leaves, so the walk goes down the first child until there are no more
    // children.
    while (!leaf->children.empty()) {
        leaf = &leaf->children[0];
    }
    ASSERT_FALSE(leaf->vertices.empty());
    leaf->vertices[0].y = std::numeric_limits<float>::quiet_NaN();
    // A bad tree ends the process, where most other bad data makes the load return false; hence a
    // death test that runs the load in a child process.
    EXPECT_DEATH(loadBytes(buildSetFile(desc)),
                 "CBoundingVolumeTree::loadBinary - Vertex 0 of a leaf is not made of finite numbers");
    desc = threeRooms();
    // The node's box is checked separately from the vertices, so an infinite bound stops the load
    // even when the vertices are sound.
    desc.rooms[2].tree.root[0].box[3] = std::numeric_limits<float>::infinity();
    EXPECT_DEATH(loadBytes(buildSetFile(desc)),
                 "CBoundingVolumeTree::loadBinary - A node's box is not made of finite numbers");
}

// A set without rooms still counts as a successful load. Its bounds fall back to the full world
// range, and every query used here must cope with having no tree to walk.
TEST_F(PortalSetTest, WithoutRoomsTheBoundsCoverTheWorldAndNothingIsFound)
{
    ASSERT_TRUE(loadBytes(buildSetFile(SSetDesc())));
    EXPECT_EQ(set.bounds.min, CVector(-8191.75f, -8191.75f, -8191.75f));
    EXPECT_EQ(set.bounds.max, CVector(8191.75f, 8191.75f, 8191.75f));
    EXPECT_EQ(set.findRoomForPoint(CVector(0, 0, 0)), -1);
    set.updateSimDistancesFromPoint(CVector(0, 0, 0));
    // Nothing stands in a sight line across a set without a tree.
    CCollisionInfo sight;
    // The same sight line is blocked in the three-room set, where the start room cannot see the
    // end room. Here there are no rooms to rule it out.
    sight.setupRay(CVector(5, 5, 5), CVector(25, 5, 5));
    sight.purpose = 1;
    sight.stopAtFirstHit = true;
    EXPECT_FALSE(set.collisionDetection(sight));
}

// Distances run from a hero through the doorways and accumulate room by room; several heroes are
// merged by keeping the smaller value.
TEST_F(PortalSetTest, SimulationDistancesFollowTheRoomGraphFromEachHero)
{
    SSetDesc desc = threeRooms();
    ASSERT_TRUE(loadBytes(buildSetFile(desc)));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(set.rooms[i]->simDistance, 0.0f) << "loading leaves every room nearest";
    }
    // Loading leaves each distance at 0 and a hero can lower a distance but not raise it, so
    // without this reset the first update would change nothing.
    set.resetSimDistances();
    set.updateSimDistancesFromPoint(CVector(2, 1, 5));
    EXPECT_EQ(set.rooms[0]->simDistance, 0.0f);
    // From x = 2 to the doorway at x = 10 is 8; crossing room 1 to the doorway at x = 20 adds 10,
    // which gives 18 for room 2.
    EXPECT_FLOAT_EQ(set.rooms[1]->simDistance, 8.0f);
    EXPECT_EQ(set.rooms[1]->simEntryPoint, CVector(10, 1, 5));
    EXPECT_FLOAT_EQ(set.rooms[2]->simDistance, 18.0f);
    // A second hero in a far room lowers what is nearer to it; one in the same room changes nothing.
    set.updateSimDistancesFromPoint(CVector(28, 1, 5));
    // From x = 28 the doorway at x = 20 is also 8 away, so room 1 ties with the first hero and
    // keeps its value, while room 2 drops from 18 to 0.
    EXPECT_FLOAT_EQ(set.rooms[1]->simDistance, 8.0f);
    EXPECT_EQ(set.rooms[2]->simDistance, 0.0f);
    set.updateSimDistancesFromPoint(CVector(3, 1, 5));
    // The third hero is in room 0 as well, but a distance of 0 cannot be lowered, so the entry
    // point stays with the first hero.
    EXPECT_EQ(set.rooms[0]->simEntryPoint, CVector(2, 1, 5));
}

// One outdoor room lists 31 neighbours, which is within the limit of 32 adjacent rooms, so the
// file itself is acceptable. The stop comes later, from the room's table of scene links.
TEST_F(PortalSetTest, TooManySceneLinksStopLikeTooManyDoorways)
{
    SSetDesc desc;
    for (int i = 0; i < 32; ++i) {
        SSetRoomDesc room = roomAt(i);
        // The description has no materials, so parts that name material 0 would be refused before
        // the links are ever built.
        room.renderParts.clear();
        room.outdoor = true;
        desc.rooms.push_back(room);
    }
    for (int i = 1; i < 32; ++i) {
        desc.rooms[0].adjacentRooms.push_back(i);
    }
    const std::string bytes = buildSetFile(desc);
    EXPECT_EXIT(
        {
            CPortalSet big;
            DynamicString error;
            loadSetBytes(big, bytes, error);
        },
        testing::ExitedWithCode(sdk::os::kFatalExitCode), "Too many scene links in room Room0");
}

TEST(PortalSetFile, LoadReadsTheSetsFolderAndNamesTheSet)
{
    TempDiscFolder folder;
    folder.write("sets/Kitchen.bst", buildSetFile(threeRooms()));
    CPortalSet set;
    DynamicString error;
    CStrList dependencies;
    ASSERT_TRUE(set.load("levels\\Kitchen.set", error, dependencies)) << static_cast<const char*>(error);
    EXPECT_STREQ(set.getName(), "Kitchen.set");
    EXPECT_STREQ(set.companionName, "Kitchen.pst");
    EXPECT_EQ(set.roomCount, 3);

    // Both start at values the call must not leave behind, so the checks after it prove that both
    // outputs were written.
    int heap = -1;
    bool flag = true;
    EXPECT_TRUE(set.loadInitializationData("Kitchen.set", &heap, &flag, error));
    EXPECT_EQ(heap, 0);
    EXPECT_FALSE(flag);

    // The failed load runs on a set that holds Kitchen. The three rooms must be gone afterwards: a
    // failure does not leave the former level in place.
    EXPECT_FALSE(set.load("Attic.set", error, dependencies));
    EXPECT_STREQ(error, "Error loading set Attic.set. Can't open Attic.bst.");
    EXPECT_FALSE(set.isLoaded());
    EXPECT_EQ(set.roomCount, 0);
    // Unloading a set that is not loaded must do no harm.
    set.unload();
}

// Sends rays, a particle and a moving sphere through the same geometry. maxT is the fraction of
// the movement at which the nearest hit lies, so it can be worked out by hand.
TEST_F(PortalSetTest, QueriesWalkTheRoomsTreesByTheirPrimitive)
{
    ASSERT_TRUE(loadBytes(buildSetFile(threeRooms())));
    {
        // Down onto the middle room's floor from above it, and across two rooms onto it.
        CCollisionInfo query;
        query.setupRay(CVector(15, 4, 5), CVector(15, -4, 5));
        ASSERT_TRUE(set.collisionDetection(query));
        // The ray drops 8 units from y = 4 and meets the floor after 4 of them, 4 / 8 = 0.5.
        EXPECT_NEAR(query.maxT, 0.5f, 1e-4f);
        EXPECT_EQ(query.getResult(0)->roomIndex, 1);
        EXPECT_EQ(query.getResult(0)->groundType, 6);
        // The room the query is working in is scratch state of the walk and must be back at -1
        // when the query returns; the hit keeps its own room number.
        EXPECT_EQ(query.context.roomIndex, -1);
        query.setupRay(CVector(2, 1, 5), CVector(26, -1, 5));
        ASSERT_TRUE(set.collisionDetection(query));
        // Halfway along, the ray is at y = 0 and x = 2 + 24 / 2 = 14, over room 1, although it
        // starts in room 0 and aims at room 2.
        EXPECT_NEAR(query.maxT, 0.5f, 1e-4f);
        EXPECT_EQ(query.getResult(0)->roomIndex, 1);
    }
    {
        CCollisionInfo query;
        query.setupRay(CVector(15, 4, 5), CVector(15, -4, 5));
        query.skipLevelGeometry = true;
        EXPECT_FALSE(set.collisionDetection(query));
        query.setupRay(CVector(25, 4, 5), CVector(25, 1, 5));
        query.skipLevelGeometry = false;
        EXPECT_FALSE(set.collisionDetection(query)) << "the ray ends above the floor";
    }
    {
        CCollisionInfo query;
        // It starts over room 2 but moves 10 a second toward -x while it falls, so the landing
        // lies in room 1.
        query.setupParticle(CVector(25, 2, 5), CVector(-10, 0, 0), CVector(0, -4, 0), 2.0f);
        ASSERT_TRUE(set.collisionDetection(query));
        EXPECT_EQ(query.getResult(0)->roomIndex, 1);
        // Resets the query before it is given another primitive, so nothing of the particle or its
        // hit carries over.
        query.setDefaults();
        query.setupMovingSphere(CVector(25, 3, 5), 0.5f, CVector(-20, -4, 0));
        ASSERT_TRUE(set.collisionDetection(query));
        // The sphere touches when its centre is at y = 0.5, after 2.5 of the 4 units it falls: 2.5
        // / 4 = 0.625, within the bounds checked here.
        EXPECT_GT(query.maxT, 0.5f);
        EXPECT_LT(query.maxT, 0.7f);
    }
    {
        // A sight line into a room the start room cannot see is blocked without a test.
        CCollisionInfo query;
        // At y = 5 the line runs well above the floors, so a hit here can come only from the room
        // visibility rule, not from a face.
        query.setupRay(CVector(5, 5, 5), CVector(25, 5, 5));
        query.purpose = 1;
        query.stopAtFirstHit = true;
        EXPECT_TRUE(set.collisionDetection(query));
        query.setupRay(CVector(5, 5, 5), CVector(15, 5, 5));
        // Rooms 0 and 1 are neighbours, so this line is really tested, and it meets nothing.
        EXPECT_FALSE(set.collisionDetection(query));
    }
    EXPECT_TRUE(set.canPossiblySeeRoomFromOtherRoom(2, 2));
    // A room sees itself, but equal numbers are not enough: -1 is no room.
    EXPECT_FALSE(set.canPossiblySeeRoomFromOtherRoom(-1, -1));
    EXPECT_FALSE(set.canPossiblySeeRoomFromOtherRoom(0, 2));
}

// An actor is filed at the deepest node whose planes do not cut it, so it sits in a leaf inside a
// room and at a split node across a doorway. Moving an actor and filing it again must replace the
// former entry.
TEST_F(PortalSetTest, ActorsAreFiledWhereNoPlaneSplitsThemAndCollectTheirRooms)
{
    initScratchMemory();
    ASSERT_TRUE(loadBytes(buildSetFile(threeRooms())));
    CSetTestProp& prop = props[0];
    // The box reaches from x = 14 to 16, clear of the planes at 10 and 20.
    prop.placeAt(CVector(15, 5, 5));
    set.putActorIntoBsp(&prop);
    ASSERT_GE(prop.bspNode, 0);
    EXPECT_TRUE(set.bspNodeList[prop.bspNode].isLeaf());
    EXPECT_EQ(prop.room, 1);
    ASSERT_EQ(prop.roomCount, 1);
    EXPECT_EQ(prop.rooms[0], 1);

    // On the plane between two rooms: its room is the front one, and it touches both.
    prop.placeAt(CVector(10, 5, 5));
    set.putActorIntoBsp(&prop);
    EXPECT_FALSE(set.bspNodeList[prop.bspNode].isLeaf());
    EXPECT_EQ(prop.room, 1);
    ASSERT_EQ(prop.roomCount, 2);
    // The order of the two rooms is left open: 0 + 1 and 1 + 0 both give 1.
    EXPECT_EQ(prop.rooms[0] + prop.rooms[1], 1);
    EXPECT_EQ(filedCount(&prop), 1) << "refiling leaves no entry behind";
    set.putActorIntoBsp(&prop);
    EXPECT_EQ(filedCount(&prop), 1);

    // The filed actor answers queries through its own test; ignored or out of reach it is not asked.
    CCollisionInfo query;
    query.setupRay(CVector(2, 5, 5), CVector(28, 5, 5));
    // This purpose lets filed actors take part; purpose 3, used further down, sees the level
    // alone.
    query.purpose = 13;
    ASSERT_TRUE(set.collisionDetection(query));
    EXPECT_EQ(query.getResult(0)->actor, &prop);
    // The prop at x = 10 starts at x = 9, so the ray from 2 to 28 meets it after 7 of its 26
    // units.
    EXPECT_NEAR(query.maxT, 7.0f / 26.0f, 1e-4f);
    query.setupRay(CVector(2, 5, 5), CVector(28, 5, 5));
    query.ignoreActor(&prop);
    // Remembered so the next two queries can show that the prop was culled before its own test was
    // called.
    const int tested = prop.tested;
    EXPECT_FALSE(set.collisionDetection(query));
    query.setDefaults();
    // y = 9 passes over the prop, whose box ends at y = 6 and its sphere at 6.75.
    query.setupRay(CVector(2, 9, 5), CVector(28, 9, 5));
    EXPECT_FALSE(set.collisionDetection(query));
    EXPECT_EQ(prop.tested, tested);
    query.setupRay(CVector(2, 5, 5), CVector(28, 5, 5));
    query.purpose = 3;
    EXPECT_FALSE(set.collisionDetection(query)) << "level-only queries leave actors out";

    set.removeActorFromBsp(&prop);
    EXPECT_EQ(prop.bspNode, -1);
    EXPECT_EQ(filedCount(&prop), 0);
    // Unloading the tree unfiles what is still filed.
    props[1].placeAt(CVector(25, 5, 5));
    set.putActorIntoBsp(&props[1]);
    // Drops the tree while the prop is still filed. The prop's node index must become -1, or a
    // later removal would index nodes that no longer exist.
    set.resetBsp();
    EXPECT_EQ(props[1].bspNode, -1);
}

// Lists the rooms a box touches by walking the BSP. The order follows the front sides, which
// decides which rooms survive when the array is too small.
TEST_F(PortalSetTest, RoomsOfABoxAreListedOnceUpToTheCapacity)
{
    int found[4] = {};
    // Nothing is loaded yet, so this is the answer of a set without nodes.
    EXPECT_EQ(set.findRoomsForBoundingBox(CBoundingBox3D(CVector(0, 0, 0), CVector(1, 1, 1)), found, 4), 0);
    ASSERT_TRUE(loadBytes(buildSetFile(threeRooms())));
    EXPECT_EQ(set.findRoomsForBoundingBox(CBoundingBox3D(CVector(12, 1, 1), CVector(14, 2, 2)), found, 4), 1);
    EXPECT_EQ(found[0], 1);
    ASSERT_EQ(set.findRoomsForBoundingBox(CBoundingBox3D(CVector(5, 1, 1), CVector(25, 2, 2)), found, 4), 3);
    // Three entries that add up to 3 are rooms 0, 1 and 2 in some order; the writer's own BSP does
    // not promise which.
    EXPECT_EQ(found[0] + found[1] + found[2], 3);
    // With room for two the walk stops there and returns the number written, not the number of
    // rooms that matched.
    EXPECT_EQ(set.findRoomsForBoundingBox(CBoundingBox3D(CVector(5, 1, 1), CVector(25, 2, 2)), found, 2), 2);

    // A split node lists its front side before its back side: rooms 0 | 1 | 2 split at x = 10 and 20,
    // fronts toward +x.
    SSetDesc desc = threeRooms();
    // Node 0 splits at x = 10 into leaf 1 (room 0) and node 2, which splits at x = 20 into leaf 3
    // (room 1) and leaf 4 (room 2). Fixing the layout makes the listing order predictable.
    desc.bsp.resize(5);
    desc.bsp[0].distance = 10.0f;
    desc.bsp[0].front = 2;
    desc.bsp[0].back = 1;
    desc.bsp[1].room = 0;
    desc.bsp[2].distance = 20.0f;
    desc.bsp[2].front = 4;
    desc.bsp[2].back = 3;
    desc.bsp[3].room = 1;
    desc.bsp[4].room = 2;
    ASSERT_TRUE(loadBytes(buildSetFile(desc)));
    ASSERT_EQ(set.findRoomsForBoundingBox(CBoundingBox3D(CVector(5, 1, 1), CVector(25, 2, 2)), found, 4), 3);
    // At node 0 the front subtree comes first, and within it the front leaf: room 2, then room 1,
    // then room 0 from the back of the root.
    EXPECT_EQ(found[0], 2);
    EXPECT_EQ(found[1], 1);
    EXPECT_EQ(found[2], 0);
    ASSERT_EQ(set.findRoomsForBoundingBox(CBoundingBox3D(CVector(15, 1, 1), CVector(25, 2, 2)), found, 1), 1);
    EXPECT_EQ(found[0], 2) << "the capacity keeps the front room";
}

// ---------------------------------------------------------------------------------------------
// The set tree and its leaf lists

namespace {

// Counts by recursion. A null child counts 0, so a node with one child, or an empty tree, needs no
// case of its own.
int leavesOf(const CBoundingVolumeNode* node)
{
    if (node == nullptr) {
        return 0;
    }
    return node->isLeaf() ? 1 : leavesOf(node->child0) + leavesOf(node->child1);
}

CBoundingBox3D boxOf(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return CBoundingBox3D(CVector(x0, y0, z0), CVector(x1, y1, z1));
}

}  // namespace

// Loading joins the room trees under set nodes. The static root, leaf count and depth describe
// that shared tree, whose lower links are the rooms' own roots and not copies.
TEST_F(PortalSetTest, TheSetTreeLinksTheRoomTreesUnderSetNodesSplitAtTheMeanCentre)
{
    ASSERT_TRUE(loadBytes(buildSetFile(threeRooms())));
    const CBoundingVolumeNode* const root = CBoundingVolumeNode::root;
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->isSetNode());
    EXPECT_EQ(CBoundingVolumeNode::leafCount, 3);
    // The root's mean centre is (5 + 15 + 25) / 3 = 15. Room 0 lies below it, while room 1 lies on
    // it and goes right with room 2. The second split, at 20, parts those two one level further
    // down.
    EXPECT_EQ(CBoundingVolumeNode::maxDepth, 1);
    // Centres at x 5, 15 and 25: room 0 alone on the left, rooms 1 and 2 under a set node.
    EXPECT_EQ(root->child0, set.rooms[0]->tree.root);
    ASSERT_TRUE(root->child1->isSetNode());
    EXPECT_EQ(root->child1->parent, root);
    EXPECT_EQ(root->child1->child0, set.rooms[1]->tree.root);
    EXPECT_EQ(root->child1->child1, set.rooms[2]->tree.root);
    EXPECT_EQ(set.rooms[2]->tree.root->parent, root->child1);
    EXPECT_EQ(root->box.min, CVector(0, 0, 0));
    EXPECT_EQ(root->box.max, CVector(30, 10, 10));

    // Queries may start at the set root: each leaf's room completes the hit.
    CCollisionInfo query;
    SCollisionResult results[4];
    query.setResultList(results, 0, 4);
    query.setupRay(CVector(25, 4, 5), CVector(25, -4, 5));
    // Enters the tree directly instead of through collisionDetection, so nothing but the leaves
    // can supply the room behind the ground type and part index.
    ASSERT_TRUE(query.intersectBVT(CBoundingVolumeNode::root));
    EXPECT_EQ(query.getResult(0)->groundType, 6);
    EXPECT_EQ(query.getResult(0)->partIndex, 0);
    query.setDefaults();
    // After setDefaults the result list is handed over again before the next query.
    query.setResultList(results, 0, 4);
    query.setupMovingSphere(CVector(15, 3, 5), 0.5f, CVector(0, -4, 0));
    ASSERT_TRUE(query.intersectBVT(CBoundingVolumeNode::root));
    EXPECT_EQ(query.getResult(0)->groundType, 6);
    query.setDefaults();
    query.setResultList(results, 0, 4);
    query.setupParticle(CVector(5, 2, 5), CVector(0, 0, 0), CVector(0, -8, 0), 1.0f);
    ASSERT_TRUE(query.intersectBVT(CBoundingVolumeNode::root));
    EXPECT_EQ(query.getResult(0)->groundType, 6);

    // Leaf lists: what a box meets, in walk order, and nothing past the set.
    CBoundingVolumeNode* list[CBoundingVolumeNode::kMaxLeafList];
    // The return value points one past the last leaf written, so the count is the difference from
    // the start of the array.
    CBoundingVolumeNode** end = CBoundingVolumeNode::root->intersectAABBCreateTriListList(boxOf(12, -1, 1, 14, 1, 2), list);
    ASSERT_EQ(end - list, 1);
    EXPECT_EQ(list[0]->room, set.rooms[1]);
    end = CBoundingVolumeNode::root->intersectAABBCreateTriListList(boxOf(-5, -1, -5, 40, 1, 15), list);
    ASSERT_EQ(end - list, 3);
    EXPECT_EQ(list[0]->room, set.rooms[0]);
    EXPECT_EQ(list[2]->room, set.rooms[2]);
    // A box that meets no leaf gets the start of the array back.
    EXPECT_EQ(CBoundingVolumeNode::root->intersectAABBCreateTriListList(boxOf(50, 0, 0, 60, 1, 1), list), list);

    // Reloading a room's tree unlinks the set tree first; unloading the set frees it.
    CInStreamMemory empty("\x03\0\0\0\0\0\0\0", 8);
    // Set nodes hold pointers to the room roots, so replacing a single tree has to drop the whole
    // set tree. The untouched room 2 must lose its parent link as well, since the node it pointed
    // to is gone.
    set.rooms[1]->tree.loadBinary(empty, set.rooms[1]);
    EXPECT_EQ(CBoundingVolumeNode::root, nullptr);
    EXPECT_EQ(set.rooms[2]->tree.root->parent, nullptr);
    set.unload();
    EXPECT_EQ(CBoundingVolumeNode::root, nullptr);
}

// Covers the ends of the set tree builder: one room hangs under the root's second child, no room
// trees leave a root without children, and rooms that share a centre cannot be divided.
TEST_F(PortalSetTest, SetTreesOfOneRoomOrNoneAndRoomsThatCannotBeSplit)
{
    SSetDesc one;
    one.materials.push_back(buildInlineMaterialRecord(stockMaterial(0)));
    one.rooms.push_back(roomAt(0));
    ASSERT_TRUE(loadBytes(buildSetFile(one)));
    ASSERT_NE(CBoundingVolumeNode::root, nullptr);
    // The first child stays null with one room, so walks over the set tree must check both
    // children before following them.
    EXPECT_EQ(CBoundingVolumeNode::root->child0, nullptr);
    EXPECT_EQ(CBoundingVolumeNode::root->child1, set.rooms[0]->tree.root);
    EXPECT_EQ(CBoundingVolumeNode::leafCount, 1);
    CCollisionInfo query;
    SCollisionResult results[2];
    query.setResultList(results, 0, 2);
    query.setupRay(CVector(2, 4, 2), CVector(2, -4, 2));
    EXPECT_TRUE(query.intersectBVT(CBoundingVolumeNode::root));

    SSetDesc none = one;
    // The room remains but brings no tree. A root is still made, with nothing below it.
    none.rooms[0].tree = STreeDesc();
    ASSERT_TRUE(loadBytes(buildSetFile(none)));
    ASSERT_NE(CBoundingVolumeNode::root, nullptr);
    EXPECT_EQ(CBoundingVolumeNode::root->child0, nullptr);
    EXPECT_EQ(CBoundingVolumeNode::root->child1, nullptr);
    EXPECT_EQ(CBoundingVolumeNode::leafCount, 0);
    CBoundingVolumeNode* list[4];
    EXPECT_EQ(CBoundingVolumeNode::root->intersectAABBCreateTriListList(boxOf(-100, -100, -100, 100, 100, 100), list), list);

    SSetDesc stacked = one;
    // Both rooms have their centre at the same point, so the mean puts them on the same side
    // however often the split is repeated. The builder stops instead of recursing without end.
    stacked.rooms = {roomAt(0), roomAt(0)};
    stacked.rooms[1].name = "Twin";
    const std::string bytes = buildSetFile(stacked);
    EXPECT_DEATH(loadBytes(bytes), "CBoundingVolumeTree::buildFromRoomListRecursive - Don't know how to split node");
}

// Uses a tree with more leaves than a listing can hold, to show that the listing stops at its
// capacity, the default or the caller's, and keeps the leaves it met first.
TEST(SetTreeLeafList, ListsStopAtTheirCapacityInWalkOrder)
{
    std::vector<STreeTriangle> triangles;
    // 80 by 80 cells with a triangle each make 6400 triangles.
    for (int i = 0; i < 80; ++i) {
        for (int j = 0; j < 80; ++j) {
            STreeTriangle tri;
            const float x = static_cast<float>(i);
            const float z = static_cast<float>(j);
            tri.corners[0] = {x, 0, z};
            tri.corners[1] = {x, 0, z + 1};
            tri.corners[2] = {x + 1, 0, z};
            triangles.push_back(tri);
        }
    }
    CBoundingVolumeTree tree;
    const std::string block = buildTreeBlock(buildTree(triangles));
    CInStreamMemory in(block.data(), static_cast<int>(block.size()));
    // The tree belongs to no room here; the leaf lists do not need one.
    tree.loadBinary(in, nullptr);
    // If the tree had fewer leaves than the limit, the checks below would pass without reaching
    // it.
    ASSERT_GT(leavesOf(tree.root), CBoundingVolumeNode::kMaxLeafList);
    // The eight spare entries start as null, so a write past the capacity would be seen in them.
    std::vector<CBoundingVolumeNode*> list(CBoundingVolumeNode::kMaxLeafList + 8, nullptr);
    CBoundingVolumeNode** const end = tree.root->intersectAABBCreateTriListList(boxOf(-1, -1, -1, 81, 1, 81), list.data());
    EXPECT_EQ(end - list.data(), CBoundingVolumeNode::kMaxLeafList);
    EXPECT_EQ(list[CBoundingVolumeNode::kMaxLeafList], nullptr) << "nothing is written past the capacity";
    // A caller with less room gives its own capacity.
    std::vector<CBoundingVolumeNode*> small(8, nullptr);
    EXPECT_EQ(tree.root->intersectAABBCreateTriListList(boxOf(-1, -1, -1, 81, 1, 81), small.data(), 5) - small.data(), 5);
    EXPECT_EQ(small[5], nullptr);
    // Walk order: child 0 first, so the first leaf is the leftmost one.
    const CBoundingVolumeNode* first = tree.root;
    while (!first->isLeaf()) {
        first = first->child0;
    }
    EXPECT_EQ(list[0], first);
}

// A geom can keep the result of its last leaf listing together with the region in which that
// result holds. The geom to serve is passed in a static pointer that one listing uses up.
TEST_F(PortalSetTest, AGeomsCacheSlotAnswersBoxesInsideTheRegionItRecorded)
{
    ASSERT_TRUE(loadBytes(buildSetFile(threeRooms())));
    dxGeom* const geom = CreateSphere(nullptr, 1.0f);
    CBoundingVolumeNode* uncached[8];
    CBoundingVolumeNode* cached[8];
    const CBoundingBox3D box = boxOf(12, -1, 4, 13, 1, 5);
    // Listed with no geom set, so this is the plain walk the cached answer is compared with.
    const int plain = static_cast<int>(CBoundingVolumeNode::root->intersectAABBCreateTriListList(box, uncached) - uncached);

    // This has to be set again before each listing that should use the cache, since the listing
    // clears it.
    CBoundingVolumeNode::geom = geom;
    EXPECT_EQ(CBoundingVolumeNode::root->intersectAABBCreateTriListList(box, cached) - cached, plain);
    EXPECT_EQ(CBoundingVolumeNode::geom, nullptr) << "a listing names its geom once";
    ASSERT_GE(geom->levelCacheSlot, 0);
    const SGeomData& slot = CBoundingVolumeNode::geomCache.slots[geom->levelCacheSlot];
    EXPECT_EQ(slot.owner, geom);
    EXPECT_EQ(slot.leafCount, 1) << "the box grown by a foot still meets room 1 alone";
    // The region reaches almost to the neighbouring rooms' trees, which lie flush with it.
    EXPECT_NEAR(slot.box.min.x, 10.0f, 1e-4f);
    EXPECT_NEAR(slot.box.max.x, 20.0f, 1e-4f);
    EXPECT_LT(slot.box.max.x, 20.0f);

    // Inside the region: answered from the slot, the same leaves.
    const int slotIndex = geom->levelCacheSlot;
    CBoundingVolumeNode::geom = geom;
    // x from 14 to 15 lies inside the recorded region of 10 to 20, so the leaf can come from the
    // slot.
    ASSERT_EQ(CBoundingVolumeNode::root->intersectAABBCreateTriListList(boxOf(14, -1, 4, 15, 1, 5), cached) - cached, 1);
    EXPECT_EQ(cached[0], uncached[0]);
    EXPECT_EQ(geom->levelCacheSlot, slotIndex);
    // Reaching out of it: walked again, and the slot takes the new listing.
    CBoundingVolumeNode::geom = geom;
    // The box reaches x = 21, past the end of the region at 20, and touches the trees of rooms 1
    // and 2. The slot then holds two leaves and keeps its number.
    EXPECT_EQ(CBoundingVolumeNode::root->intersectAABBCreateTriListList(boxOf(18, -1, 4, 21, 1, 5), cached) - cached, 2);
    EXPECT_EQ(CBoundingVolumeNode::geomCache.slots[slotIndex].leafCount, 2);
    GeomDestroy(geom);
    // Destroying the geom must release its slot, or the slot would name an owner that no longer
    // exists.
    EXPECT_EQ(CBoundingVolumeNode::geomCache.slots[slotIndex].owner, nullptr);
}

// Calls the triangle pass for the physics kernel directly with a prepared leaf list. The triangle
// index left in the query's context tells how far the pass got.
TEST_F(PortalSetTest, KernelTriangleListsTestOnlyTrianglesTheBoxOverlaps)
{
    ASSERT_TRUE(loadBytes(buildSetFile(threeRooms())));
    CBoundingVolumeNode* list[8];
    CBoundingVolumeNode** const end = CBoundingVolumeNode::root->intersectAABBCreateTriListList(boxOf(12, -1, 1, 14, 1, 2), list);
    ASSERT_EQ(end - list, 1);
    struct SCase {
        ECollisionPrimitiveType type;
        CBoundingBox3D box;
        int lastTested;
    };
    const SCase cases[] = {
        // The box reaches into the floor's plane: both triangles' bounds overlap it.
        {kPrimKernelSphere, boxOf(12, -1, 1, 14, 1, 2), 1},
        {kPrimKernelBox, boxOf(12, -1, 1, 14, 1, 2), 1},
        // Resting on the floor's plane only touches the bounds: nothing is tested.
        {kPrimKernelSphere, boxOf(12, 0, 1, 14, 1, 2), -1},
        // Not a kernel type.
        {kPrimRay, boxOf(12, -1, 1, 14, 1, 2), -1},
    };
    for (const SCase& c : cases) {
        SCollisionInfoODE query;
        query.setPrimitiveType(c.type);
        query.sweptBox = c.box;
        // -1 stays when no triangle is tested. A final value of 1 means the second of the floor's
        // two triangles was reached.
        query.context.triIndex = -1;
        CBoundingVolumeNode::intersectTriListODE(query, list, end);
        EXPECT_EQ(query.context.triIndex, c.lastTested) << c.type;
        // The leaf in the context is cleared after the pass, so no pointer into the tree outlives
        // it.
        EXPECT_EQ(query.context.leaf, nullptr);
        EXPECT_EQ(query.getResultCount(), 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Actors near a point, geometry notices and radius damage

TEST_F(PortalSetTest, ActorsInTheVicinityAreFoundBySphereMaskAndClass)
{
    ASSERT_TRUE(loadBytes(buildSetFile(threeRooms())));
    const CVector places[4] = {CVector(5, 5, 5), CVector(10, 5, 5), CVector(15, 5, 5), CVector(25, 5, 5)};
    for (int i = 0; i < 4; ++i) {
        // At x = 10 the prop straddles the plane between rooms 0 and 1, so it is filed at a split
        // node; the search has to look at entries there as well as in the leaves.
        props[i].placeAt(places[i]);
        set.putActorIntoBsp(&props[i]);
    }
    // The prop stays filed and is still found with the mask -1, but drops out when the mask asks
    // for collidable actors.
    props[3].flags &= ~kActorFlagCollidable;
    CActor* found[4] = {};
    // Spheres of 1.75 feet: within 5 of x 12 lie the props at 10 and 15 (and 5 touches exactly).
    ASSERT_EQ(set.findActorsInVicinity(CVector(12, 5, 5), 5.25f, found, 4, nullptr, -1), 2);
    EXPECT_TRUE((found[0] == &props[1] && found[1] == &props[2]) || (found[0] == &props[2] && found[1] == &props[1]));
    EXPECT_EQ(set.findActorsInVicinity(CVector(12, 5, 5), 100.0f, found, 4, nullptr, -1), 4);
    EXPECT_EQ(set.findActorsInVicinity(CVector(12, 5, 5), 100.0f, found, 4, nullptr, kActorFlagCollidable), 3);
    // The search stops once the array is full and returns the number stored.
    EXPECT_EQ(set.findActorsInVicinity(CVector(12, 5, 5), 100.0f, found, 2, nullptr, -1), 2);
    // A class name by hash, an expression, and more matches than room.
    EXPECT_EQ(set.findActorsInVicinity(CVector(12, 5, 5), 100.0f, found, 3, "CSetTestProp", -1), 3);
    EXPECT_EQ(set.findActorsInVicinity(CVector(12, 5, 5), 100.0f, found, 4, "csettestprop", -1), 4);
    EXPECT_EQ(set.findActorsInVicinity(CVector(12, 5, 5), 100.0f, found, 4, "!CSetTestProp", -1), 0);
    EXPECT_EQ(set.findActorsInVicinity(CVector(12, 5, 5), 100.0f, found, 4, "CActor & CSetTestProp", -1), 4);
    EXPECT_EQ(set.findActorsInVicinity(CVector(12, 5, 5), 100.0f, found, 4, "CLight", -1), 0);
    CPortalSet empty;
    EXPECT_EQ(empty.findActorsInVicinity(CVector(12, 5, 5), 100.0f, found, 4, nullptr, -1), 0);
    // A node's back side is walked before its front: with room for one of the props at either end,
    // the one behind the root's plane.
    set.removeActorFromBsp(&props[1]);
    set.removeActorFromBsp(&props[2]);
    const SBspNode& root = set.bspNodeList[set.bspRoot];
    // The writer chose the root plane, so the side of each end is worked out from it instead of
    // being assumed.
    const bool firstBehind = root.normal.dotProduct(places[0]) < root.distance;
    ASSERT_NE(firstBehind, root.normal.dotProduct(places[3]) < root.distance);
    ASSERT_EQ(set.findActorsInVicinity(CVector(12, 5, 5), 100.0f, found, 1, nullptr, -1), 1);
    EXPECT_EQ(found[0], firstBehind ? &props[0] : &props[3]);
    set.putActorIntoBsp(&props[1]);
    set.putActorIntoBsp(&props[2]);

    // Notices reach actors within 50 feet past the radius, less their own.
    set.notifyActorsGeometryChanged(CVector(-38, 5, 5), 1.0f);
    EXPECT_EQ(props[0].notices, 1);
    EXPECT_EQ(props[0].noticeCentre, CVector(-38, 5, 5));
    EXPECT_EQ(props[0].noticeRadius, 1.0f);
    EXPECT_EQ(props[1].notices, 1);
    EXPECT_EQ(props[2].notices, 0) << "53 feet away, more than 51 less its radius";
    EXPECT_EQ(props[3].notices, 0);
}

namespace {

bool refuseAll(CCollisionInfo*, SDamageInfo*, void*)
{
    return false;
}

// Stands in for a caller's damage filter: it counts its calls through the user pointer and accepts
// when it was given a query and the original strength.
bool countFilter(CCollisionInfo* query, SDamageInfo* damage, void* user)
{
    ++*static_cast<int*>(user);
    return query != nullptr && damage->strength == 30.0f;
}

}  // namespace

// damageWorld sweeps the query's shape, passes the damage to what it meets and returns how many
// were hurt. The caller's query must come out without results of its own.
TEST_F(PortalSetTest, RadiusDamageHurtsTheCollidableActorsItReaches)
{
    initScratchMemory();
    ASSERT_TRUE(loadBytes(buildSetFile(threeRooms())));
    props[0].placeAt(CVector(5, 5, 5));
    props[1].placeAt(CVector(15, 5, 5));
    props[2].placeAt(CVector(15, 5, 8));
    // This prop's box starts at z = 7, within the sweep's reach, so its disabled status is what
    // spares it.
    props[2].createStatus = kCreateStatusDisabled;
    for (int i = 0; i < 3; ++i) {
        set.putActorIntoBsp(&props[i]);
    }
    SDamageInfo damage;
    damage.strength = 30.0f;
    CCollisionInfo query;
    SCollisionResult results[4];
    query.setResultList(results, 0, 4);
    // The sphere moves from z = 2 to 8 with radius 1. It meets the prop at x = 15 (z 4 to 6),
    // while the one at x = 5 lies far to the side.
    query.setupMovingSphere(CVector(15, 5, 2), 1.0f, CVector(0, 0, 6));
    EXPECT_EQ(set.damageWorld(query, damage, nullptr, nullptr), 1);
    EXPECT_EQ(props[1].hurt, 1);
    EXPECT_EQ(props[1].lastDamage, 30.0f);
    EXPECT_EQ(props[1].lastHitActor, &props[1]) << "the damage carries the hit";
    EXPECT_EQ(props[0].hurt + props[2].hurt, 0) << "out of reach, and switched off";
    EXPECT_EQ(query.getResultCount(), 0) << "the caller's query is left as it was";

    int asked = 0;
    // The same damage record counts again here because the prop keeps no memory of attacks; a
    // breaker would ignore the repeat.
    EXPECT_EQ(set.damageWorld(query, damage, countFilter, &asked), 1);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(set.damageWorld(query, damage, refuseAll, nullptr), 0);
    query.ignoreActor(&props[1]);
    EXPECT_EQ(set.damageWorld(query, damage, nullptr, nullptr), 0);
    // Two hits in all: the call without a filter and the one with the accepting filter. The
    // refusing filter and the ignore list added none.
    EXPECT_EQ(props[1].hurt, 2);

    // A particle's damage stays at the root node; the prop is filed in its room's leaf.
    CCollisionInfo particle;
    particle.setResultList(results, 0, 4);
    particle.setupParticle(CVector(15, 5, 2), CVector(0, 0, 6), CVector(0, 0, 0), 1.0f);
    EXPECT_EQ(set.damageWorld(particle, damage, nullptr, nullptr), 0);
    EXPECT_EQ(props[1].hurt, 2);
}

// ---------------------------------------------------------------------------------------------
// Breakers and switched parts

namespace {

// Room 1's floor (collision part 0 and render part 0) is a crate of two damage levels: the intact
// form, two damaged forms and the broken form share the floor; a second render part is a piece.
SSetDesc setWithCrate(const char* onBroken = "")
{
    SSetDesc desc = threeRooms();
    // Appended behind the floor (0) and the brush (1), so the lid is render part 2, the number the
    // last entry names.
    SSetRenderPartDesc lid = desc.rooms[1].renderParts[0];
    lid.name = "lid";
    desc.rooms[1].renderParts.push_back(lid);
    SBreakerDesc crate;
    crate.name = "Crate";
    // With the default of 100 hit points, a threshold of 5 lets tests send blows that count and
    // blows that are too weak.
    crate.damageThreshold = 5.0f;
    crate.onGetHurt = "crateHurt";
    crate.onBroken = onBroken;
    const float box[6] = {10, 0, 0, 20, 2, 10};
    std::copy(box, box + 6, crate.box);
    crate.parts.resize(4);
    crate.parts[0].kind = SBreakerLogicalPart::kIntact;
    crate.parts[1].kind = SBreakerLogicalPart::kDamageLevel;
    // The highest level given is 1, and the loaded breaker counts one more, 2. The broken form
    // then belongs to level 3.
    crate.parts[1].level = 1;
    crate.parts[2].kind = SBreakerLogicalPart::kBroken;
    crate.parts[3].kind = SBreakerLogicalPart::kRandomPiece;
    // An entry is a breaker part, a room and a target. A target with the top bit is a collision
    // part, otherwise a render part. The intact form thus owns the floor's collision part 0 and
    // render part 0 of room 1, and the broken form owns the lid. The random piece has no geometry.
    crate.entries = {{0, 1, static_cast<s16>(0x8000)}, {0, 1, 0}, {2, 1, 2}};
    // The other breaker comes first so the crate gets index 1, which a breaker index stuck at 0
    // would not match.
    desc.breakers = {buildBreakerBlock("Window", 0, 0), buildBreakerBlock(crate)};
    return desc;
}

}  // namespace

// Checks the loaded breaker, its lookup by name in any case and the index written back into the
// collision part it owns, then the binding of its events and the refusal of bad blocks.
TEST_F(PortalSetTest, BreakersAreReadWithTheirPartsAndNameTheirCollisionParts)
{
    SSetDesc desc = setWithCrate();
    std::string error;
    ASSERT_TRUE(loadBytes(buildSetFile(desc), &error)) << error;
    ASSERT_EQ(set.breakerCount, 2);
    const CBreaker& crate = set.breakers[1];
    EXPECT_STREQ(crate.name, "Crate");
    EXPECT_EQ(crate.properties.damageThreshold, 5.0f);
    EXPECT_STREQ(crate.properties.onGetHurt.getName(), "crateHurt");
    EXPECT_STREQ(crate.properties.breakSoundName, "break");
    EXPECT_EQ(crate.damageLevelCount, 2);
    EXPECT_TRUE(crate.hasIntactForm);
    EXPECT_EQ(crate.parts[2].level, 3);
    // Damage finds the breaker through this index on the collision part that was struck.
    EXPECT_EQ(set.rooms[1]->collisionParts[0].breakerIndex, 1);
    EXPECT_EQ(set.rooms[0]->collisionParts[0].breakerIndex, -1);
    EXPECT_EQ(set.findBreakerByName("CRATE"), 1);
    EXPECT_EQ(set.findBreakerByName("window"), 0);
    EXPECT_EQ(set.findBreakerByName("door"), -1);
    // Loaded intact: the intact form shows, the broken form is hidden.
    EXPECT_EQ(set.rooms[1]->renderParts[0].flags & CRenderPart::kFlagHidden, 0u);
    EXPECT_NE(set.rooms[1]->renderParts[2].flags & CRenderPart::kFlagHidden, 0u);

    // Events bind against the loaded script; names no script exports fail with the breaker's name.
    CStrList errors;
    // Late binding would let an unknown function name pass, so it is turned off for the call. The
    // flag is global and goes back to its former value straight afterwards.
    const bool lateBinding = CEventBase::allowLateBinding;
    CEventBase::allowLateBinding = false;
    EXPECT_FALSE(set.setupEvents(errors));
    CEventBase::allowLateBinding = lateBinding;
    ASSERT_EQ(errors.getCount(), 1);
    EXPECT_STREQ(errors.get(0), "Crate\tFunction 'crateHurt' not found");

    // Bad entries and counts are refused with the block named.
    struct SBad {
        SBreakerEntryDesc entry;
        s32 partCount;
    };
    // In order: a part past the breaker's one, a room past the set's three, a render part and a
    // collision part that room 1 does not have, a negative part count, and one part more than the
    // limit.
    const SBad bad[] = {
        {{4, 1, 0}, kSetAuto},
        {{0, 3, 0}, kSetAuto},
        {{0, 1, 5}, kSetAuto},
        {{0, 1, static_cast<s16>(0x8001)}, kSetAuto},
        {{0, 1, 0}, -1},
        {{0, 1, 0}, CBreaker::kMaxParts + 1},
    };
    for (const SBad& b : bad) {
        SBreakerDesc broken;
        broken.name = "Bad";
        broken.parts.resize(1);
        broken.entries = {b.entry};
        broken.partCountOverride = b.partCount;
        SSetDesc badSet = threeRooms();
        badSet.breakers = {buildBreakerBlock(broken)};
        EXPECT_FALSE(loadBytes(buildSetFile(badSet), &error));
        // rfind with position 0 asks whether the message starts with the block's name.
        EXPECT_EQ(error.rfind("Breakers: ", 0), 0u) << error;
    }
    SBreakerDesc wrong;
    wrong.version = 10;
    SSetDesc wrongSet = threeRooms();
    wrongSet.breakers = {buildBreakerBlock(wrong)};
    const std::string wrongBytes = buildSetFile(wrongSet);
    // A wrong version inside a breaker ends the process, where the bad entries above make the load
    // return false.
    EXPECT_DEATH(loadBytes(wrongBytes), "CBreaker::loadBinary - Bad version 10 must be 11");
}

// Follows one breaker from intact to broken and back. Damage adds up, the level decides which form
// shows, and visibility reaches the queries through the hidden flag on the collision part.
TEST_F(PortalSetTest, BreakersTakeDamageByLevelsAndBreakOnce)
{
    initScratchMemory();
    ASSERT_TRUE(loadBytes(buildSetFile(setWithCrate())));
    CBreaker& crate = set.breakers[1];
    CRoom& room = *set.rooms[1];
    SDamageInfo hit;
    hit.strength = 4.0f;
    EXPECT_FALSE(crate.getHurt(hit)) << "below the threshold";
    hit.strength = 5.0f;
    ASSERT_TRUE(crate.getHurt(hit));
    // The record carries the identity of its attack, so the same record is refused the second time
    // even though it is strong enough.
    EXPECT_FALSE(crate.getHurt(hit)) << "one attack counts once";
    struct SStep {
        float strength;
        s32 level;
        bool broken;
    };
    // Two damage levels of 100 hit points: 30 gives level 1, 51 level 2, 100 breaks (level 3).
    const SStep steps[] = {{25.0f, 1, false}, {21.0f, 2, false}, {49.0f, 3, true}};
    for (const SStep& step : steps) {
        // A new record for each blow makes it a separate attack; reusing one would be refused as a
        // repeat.
        SDamageInfo next;
        next.strength = step.strength;
        ASSERT_TRUE(crate.getHurt(next));
        EXPECT_EQ(crate.damageLevel, step.level) << crate.currentDamage;
        EXPECT_EQ(crate.broken, step.broken);
    }
    // Broken: the floor's collision part is gone from the queries, the broken form shows.
    EXPECT_NE(room.collisionParts[0].flags & CCollisionPart::kFlagHidden, 0u);
    EXPECT_NE(room.renderParts[0].flags & CRenderPart::kFlagHidden, 0u);
    EXPECT_EQ(room.renderParts[2].flags & CRenderPart::kFlagHidden, 0u);
    CCollisionInfo query;
    query.setupRay(CVector(15, 4, 5), CVector(15, -4, 5));
    EXPECT_FALSE(set.collisionDetection(query));
    SDamageInfo after;
    after.strength = 50.0f;
    EXPECT_FALSE(crate.getHurt(after));

    // The set's reset makes it whole and solid again.
    set.resetState();
    EXPECT_FALSE(crate.broken);
    EXPECT_EQ(crate.currentDamage, 0.0f);
    EXPECT_EQ(room.collisionParts[0].flags & CCollisionPart::kFlagHidden, 0u);
    query.setupRay(CVector(15, 4, 5), CVector(15, -4, 5));
    EXPECT_TRUE(set.collisionDetection(query));
    // Switched off, the whole breaker is hidden and rays pass where it stands.
    crate.setMasterEnableSwitch(false);
    EXPECT_NE(room.renderParts[0].flags & CRenderPart::kFlagHidden, 0u);
    query.setupRay(CVector(15, 4, 5), CVector(15, -4, 5));
    EXPECT_FALSE(set.collisionDetection(query));
    crate.setMasterEnableSwitch(true);

    // Setting the damage shows the broken form without breaking; switched off, it hides all.
    crate.setCurrentDamage(100.0f);
    EXPECT_EQ(crate.damageLevel, 3);
    EXPECT_FALSE(crate.broken);
    crate.setMasterEnableSwitch(false);
    EXPECT_NE(room.renderParts[2].flags & CRenderPart::kFlagHidden, 0u);
    EXPECT_NE(room.collisionParts[0].flags & CCollisionPart::kFlagHidden, 0u);
}

// Without an intact form the pieces are the object itself, so they come off one after another as
// damage mounts, the nearest to the blow first.
TEST_F(PortalSetTest, PiecesOfABreakerWithoutAnIntactFormFlyOffNearestFirst)
{
    initScratchMemory();
    SSetDesc desc = threeRooms();
    SBreakerDesc wall;
    wall.name = "Wall";
    // With no threshold even a blow of 1 counts, which lets the damage creep across the first
    // limit.
    wall.damageThreshold = 0.0f;
    for (int i = 0; i < 4; ++i) {
        SSetRenderPartDesc brick = desc.rooms[1].renderParts[0];
        brick.name = "brick";
        // The bricks start at x = 11, 13, 15 and 17 and are one wide, so a blow at 17.5 is nearest
        // to the last.
        const float x = 11.0f + 2.0f * static_cast<float>(i);
        brick.mesh = buildSetMesh({{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}}, 0xF800);
        desc.rooms[1].renderParts.push_back(brick);
        SBreakerPartDesc piece;
        piece.kind = SBreakerLogicalPart::kPiece;
        wall.parts.push_back(piece);
        // Render parts 0 and 1 of the room are its floor and brush, so piece i owns part 2 + i.
        wall.entries.push_back({static_cast<s16>(i), 1, static_cast<s16>(2 + i)});
    }
    desc.breakers = {buildBreakerBlock(wall)};
    std::string error;
    ASSERT_TRUE(loadBytes(buildSetFile(desc), &error)) << error;
    CBreaker& breaker = set.breakers[0];
    EXPECT_FALSE(breaker.hasIntactForm);
    // Counts pieces by their state and not through the chunk pool, so it tells what the breaker
    // itself believes.
    auto flying = [&breaker]() {
        int count = 0;
        for (int i = 0; i < breaker.partCount; ++i) {
            count += breaker.parts[i].state == SBreakerLogicalPart::kFlying ? 1 : 0;
        }
        return count;
    };
    // Four pieces: the first flies past an eighth of the hit points, the nearest to the hit.
    SDamageInfo hit;
    // An eighth of 100 hit points is 12.5: 12 leaves all four in place, and the next blow of 1
    // makes 13 and sends one off.
    hit.strength = 12.0f;
    hit.collision.point = CVector(17.5f, 0, 0);
    ASSERT_TRUE(breaker.getHurt(hit));
    EXPECT_EQ(flying(), 0);
    SDamageInfo more;
    more.strength = 1.0f;
    more.collision.point = CVector(17.5f, 0, 0);
    ASSERT_TRUE(breaker.getHurt(more));
    ASSERT_EQ(flying(), 1);
    EXPECT_EQ(breaker.parts[3].state, SBreakerLogicalPart::kFlying);
    // Piece 3 owns render part 2 + 3 = 5. While it flies, that part is drawn through the piece's
    // own transform.
    EXPECT_EQ(set.rooms[1]->renderParts[5].ownTransform, &breaker.parts[3].transform);
    SDamageInfo rest;
    rest.strength = 100.0f;
    ASSERT_TRUE(breaker.getHurt(rest));
    EXPECT_EQ(flying(), 4);
    EXPECT_TRUE(breaker.broken);
}

// A set source's breakers as the set step builds them: each box a breaker names is a part of its line's
// kind over the box's render parts (a box of many cells has several) and its collision part, whatever
// its room and however its name is written; the game reads them, finds them and breaks them.
TEST_F(PortalSetTest, BreakersOfASetSourceNameTheirBoxesAndBreak)
{
    initScratchMemory();
    // The rooms are numbered 0 Hall, 1 Pantry and 2 Yard. Names are written in different cases on
    // purpose, and the jar's boxes lie in two rooms. The shard is 120 ft a side so that it comes
    // out as several render parts.
    const std::string source = "material m\n"
                               "breaker Jar 40 5\n"
                               "  intact jar\n"
                               "  damaged 1 Cracked\n"
                               "  damaged 2 shattered\n"
                               "  broken base\n"
                               "  piece shard\n"
                               "  always LABEL\n"
                               "  on-broken void jarBroken(@CBreaker b)\n"
                               "room Hall\n"
                               "  box floor 0 -10 -1 -10 10 0 10 0xFFFF\n"
                               "  box jar 0 0 0 0 1 2 1 0xFFFF\n"
                               "  box cracked 0 0 0 0 1 2 1 0xFFFF\n"
                               "room Pantry\n"
                               "  box shattered 0 20 0 0 21 1 1 0xFFFF\n"
                               "  box base 0 20 0 0 21 0.2 1 0xFFFF\n"
                               "  tile 4\n"
                               "  box shard 0 -60 0 -60 60 1 60 0xFFFF\n"
                               "  box label 0 20 1 0 21 1.5 0.1 0xFFFF\n"
                               "breaker Wall 100\n"
                               "  piece brick\n"
                               "room Yard\n"
                               "  box brick 0 30 0 0 31 1 1 0xFFFF\n"
                               "  box brick 0 32 0 0 33 1 1 0xFFFF\n";
    DynamicString message;
    ASSERT_TRUE(loadSetSource(set, source, message)) << static_cast<const char*>(message);
    ASSERT_EQ(set.breakerCount, 2);
    EXPECT_EQ(set.findBreakerByName("jar"), 0);
    EXPECT_EQ(set.findBreakerByName("WALL"), 1);
    CBreaker& jar = set.breakers[0];
    EXPECT_EQ(jar.properties.maxHitPoints, 40.0f);
    EXPECT_EQ(jar.properties.damageThreshold, 5.0f);
    EXPECT_STREQ(jar.properties.onBroken.getName(), "void jarBroken(@CBreaker b)");
    EXPECT_STREQ(jar.properties.onGetHurt.getName(), "");
    EXPECT_STREQ(jar.properties.breakSoundName, "");
    ASSERT_EQ(jar.partCount, 6);
    EXPECT_EQ(jar.damageLevelCount, 3) << "one more than the highest level given";
    EXPECT_TRUE(jar.hasIntactForm);
    // The parts keep the order of the source lines, so the kinds read intact, two damaged, broken,
    // piece and always.
    const s32 kinds[] = {1, 2, 2, 3, 4, 6};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(jar.parts[i].kind, kinds[i]) << i;
    }
    EXPECT_EQ(jar.parts[2].level, 2);
    // The shard's place is its box's centre and size, for the debris it becomes.
    EXPECT_EQ(jar.parts[4].position, CVector(0, 0.5f, 0));
    EXPECT_EQ(jar.parts[4].size, CVector(120, 1, 120));
    // The union of the jar's boxes: the shard sets x and z, and the jar's own box, 2 high, sets
    // the top.
    EXPECT_EQ(jar.box.min, CVector(-60, 0, -60));
    EXPECT_EQ(jar.box.max, CVector(60, 2, 60));
    // Every render part of every box, and each box's collision part.
    int renderEntries = 0;
    int collisionEntries = 0;
    // Resolves each entry the way the game does, through its room and then its target index, so an
    // entry naming the wrong room would show here.
    for (int i = 0; i < jar.entryCount; ++i) {
        const SBreakerEntry& entry = jar.entries[i];
        const CRoom& room = *set.getRoom(entry.room);
        if (entry.isCollisionTarget()) {
            ++collisionEntries;
            EXPECT_EQ(room.collisionParts[entry.getTargetIndex()].breakerIndex, 0);
        } else {
            ++renderEntries;
        }
    }
    EXPECT_EQ(collisionEntries, 6);
    EXPECT_GT(renderEntries, 6) << "the shard, 120 ft a side, is cut into several packets";
    EXPECT_EQ(set.getRoom(0)->collisionParts[0].breakerIndex, -1) << "the floor belongs to no breaker";
    // Two boxes are called brick, and the single piece line takes both as parts of their own.
    ASSERT_EQ(set.breakers[1].partCount, 2) << "every box of the name";
    EXPECT_FALSE(set.breakers[1].hasIntactForm);

    // Hurt past the threshold, a quarter of its hit points at a time, the jar cracks, shatters, shows no
    // damaged form in the last level, then breaks and its shard flies.
    const auto shown = [&jar](int part) { return jar.parts[part].state == SBreakerLogicalPart::kShown; };
    const struct {
        s32 level;
        bool intact, cracked, shattered, base;
    } steps[] = {{1, false, true, false, false}, {2, false, false, true, false}, {3, false, false, false, false},
                 {4, false, false, false, true}};
    EXPECT_TRUE(shown(0));
    for (const auto& step : steps) {
        SDamageInfo hit;
        hit.strength = 10.0f;
        ASSERT_TRUE(jar.getHurt(hit));
        EXPECT_EQ(jar.damageLevel, step.level);
        // The intact form goes at the first blow and no damaged form was given for level 3, so
        // nothing but the label shows there.
        EXPECT_EQ(shown(0), step.intact) << step.level;
        EXPECT_EQ(shown(1), step.cracked) << step.level;
        EXPECT_EQ(shown(2), step.shattered) << step.level;
        EXPECT_EQ(shown(3), step.base) << step.level;
    }
    EXPECT_TRUE(jar.broken);
    EXPECT_EQ(jar.parts[4].state, SBreakerLogicalPart::kFlying);
    // A part given with "always" stays in view even after the break, while the piece is flying.
    EXPECT_EQ(jar.parts[5].state, SBreakerLogicalPart::kShown);
}

// What the set step refuses of a breaker, with the line: what the game would not read or could not show.
TEST(SetSourceBreakers, WhatTheGameWouldNotReadOrShowIsRefusedWithItsLine)
{
    const std::string room = "material m\nroom Hall\n  box jar 0 0 0 0 1 1 1 0xFFFF\n  box lid 0 0 1 0 1 2 1 0xFFFF\n";
    const struct {
        std::string lines;
        std::string message;
    } cases[] = {
        {"piece jar\n", "line 5: \"piece\" belongs to a breaker, and no breaker line comes before it"},
        {"breaker Jar 0\n  piece jar\n", "line 5: breaker Jar: its hit points, 0, are no number above 0"},
        {"breaker Jar nan\n  piece jar\n", "line 5: breaker Jar: its hit points, nan, are no number above 0"},
        {"breaker Jar 10 -1\n  piece jar\n", "line 5: breaker Jar: its threshold, -1, is no number of 0 or more"},
        {"breaker Jar\n", "line 5: can't read \"breaker Jar\""},
        {"breaker " + std::string(32, 'j') + " 10\n", "line 5: the breaker's name \"" + std::string(32, 'j') +
                                                     "\" has 32 characters, and the file keeps at most 31 of it"},
        {"breaker Jar 10\n  piece jar\nbreaker JAR 10\n  piece lid\n",
         "line 7: breaker JAR is named like the breaker of line 5 (in any case): a script finds a breaker by its name"},
        {"breaker Jar 10\n", "line 5: breaker Jar has no parts: give the boxes it shows"},
        {"breaker Jar 10\n  piece pot\n", "line 6: breaker Jar: no box of the set is named pot"},
        {"breaker Jar 10\n  piece\n", "line 6: breaker Jar: \"piece\" names no box"},
        {"breaker Jar 10\n  intact jar\n  piece JAR\n",
         "line 7: breaker Jar: the box JAR is a part of line 6 already: a box belongs to one part of one breaker"},
        {"breaker Jar 10\n  piece jar\nbreaker Pot 10\n  piece jar\n",
         "line 8: breaker Pot: the box jar is a part of line 6 already"},
        {"breaker Jar 10\n  damaged 0 jar\n", "line 6: breaker Jar: \"damaged\" takes a damage level, 1 or more"},
        {"breaker Jar 10\n  damaged lid\n", "line 6: breaker Jar: \"damaged\" takes a damage level, 1 or more"},
        {"breaker Jar 10\n  damaged 2 jar\n  intact lid\n",
         "line 5: breaker Jar: its damage levels have no level 1, below level 2: the game would show none of its "
         "damaged forms there"},
    };
    for (const auto& c : cases) {
        // A new description for each case, since a refused parse may already have filled part of
        // it.
        SSetDesc set;
        std::string error;
        EXPECT_FALSE(parseSetSource(room + c.lines, set, error)) << c.lines;
        // Compares the beginning only, so a message may go on after the part that matters.
        EXPECT_EQ(error.substr(0, c.message.size()), c.message) << c.lines;
    }
    // More parts than the game's reader takes: the boxes of one name, each a part.
    std::string many = "material m\nroom Hall\n";
    // The loop runs one past the limit: 2049 boxes, each a part with one render and one collision
    // entry, hence the 4098 entries in the message.
    for (int i = 0; i <= CBreaker::kMaxParts; ++i) {
        many += "  box b 0 0 0 0 1 1 1 0xFFFF\n";
    }
    SSetDesc set;
    std::string error;
    EXPECT_FALSE(parseSetSource(many + "breaker Heap 10\n  piece b\n", set, error));
    EXPECT_EQ(error, "line " + std::to_string(CBreaker::kMaxParts + 4) + ": breaker Heap: the game's reader refuses the "
                     "breaker built: Breaker Heap has 2049 parts and 4098 entries, at most 2048 and 8192.");
}

// Predicts the random draw instead of trusting a seed, and checks both sides of the half as well
// as a breaker whose random piece is not considered at all.
TEST_F(PortalSetTest, RandomPiecesBreakOffOnADrawBelowAHalfAndOnlyFromAnIntactForm)
{
    initScratchMemory();
    SSetDesc desc = setWithCrate();
    // A third breaker without an intact form: one piece and one random piece.
    SBreakerDesc wall;
    wall.name = "Wall";
    wall.damageThreshold = 0.0f;
    wall.parts.resize(2);
    wall.parts[0].kind = SBreakerLogicalPart::kPiece;
    wall.parts[1].kind = SBreakerLogicalPart::kRandomPiece;
    desc.breakers.push_back(buildBreakerBlock(wall));
    ASSERT_TRUE(loadBytes(buildSetFile(desc)));
    CGameBase game;
    game.videoFrameTime = 1.0f / 30.0f;
    // The crate's random piece takes the first draw of its break.
    const auto firstDraw = [](u32 seed) {
        return static_cast<float>((seed * 1103515245u + 12345u) & 0x7FFFFFFFu) / 2147483648.0f;
    };
    u32 below = 1;
    while (firstDraw(below) >= 0.5f) {
        ++below;
    }
    u32 above = 1;
    while (firstDraw(above) < 0.5f) {
        ++above;
    }
    CBreaker& crate = set.breakers[1];
    for (const auto& [seed, flies] : {std::pair<u32, bool>{below, true}, std::pair<u32, bool>{above, false}}) {
        SCOPED_TRACE(flies ? "below a half" : "a half or more");
        // Makes the crate whole and clears the flown piece; otherwise the second round would hit a
        // breaker that is already broken and refuses damage.
        set.resetState();
        // Set as late as possible, because a draw taken between here and the break would shift the
        // one that decides.
        gRandomNumber = seed;
        SDamageInfo hit;
        hit.strength = 100.0f;
        ASSERT_TRUE(crate.getHurt(hit));
        ASSERT_TRUE(crate.broken);
        EXPECT_EQ(crate.parts[3].state, flies ? SBreakerLogicalPart::kFlying : SBreakerLogicalPart::kShown);
        // The chunk pool must agree with the piece's state: a flying piece holds one active chunk,
        // a piece that stays holds none.
        EXPECT_EQ(activeChunkCount, flies ? 1 : 0);
    }

    set.resetState();
    CBreaker& plain = set.breakers[2];
    ASSERT_FALSE(plain.hasIntactForm);
    // The random piece's state is compared with itself, so what it is beforehand does not matter,
    // just that the break leaves it alone.
    const s32 before = plain.parts[1].state;
    SDamageInfo hit;
    hit.strength = 1000.0f;
    ASSERT_TRUE(plain.getHurt(hit));
    EXPECT_EQ(plain.parts[0].state, SBreakerLogicalPart::kFlying);
    EXPECT_EQ(plain.parts[1].state, before);
    // The pool is global; a piece left flying would still point at this set's breaker.
    set.resetChunks();
}

// Level damage works through faces: the query finds the collision parts it strikes, and those that
// name a breaker pass the damage on.
TEST_F(PortalSetTest, RadiusDamageHurtsTheBreakersWhoseFacesItHits)
{
    initScratchMemory();
    ASSERT_TRUE(loadBytes(buildSetFile(setWithCrate())));
    SDamageInfo damage;
    damage.strength = 30.0f;
    CCollisionInfo query;
    SCollisionResult results[4];
    query.setResultList(results, 0, 4);
    query.setupRay(CVector(15, 4, 5), CVector(15, -4, 5));
    // The ray meets the middle floor, whose collision part names breaker 1.
    EXPECT_EQ(set.damageWorld(query, damage, nullptr, nullptr), 1);
    EXPECT_EQ(set.breakers[1].currentDamage, 30.0f);
    // Every breaker hit counts, also one the same attack no longer hurts.
    EXPECT_EQ(set.damageWorld(query, damage, nullptr, nullptr), 1);
    EXPECT_EQ(set.breakers[1].currentDamage, 30.0f);
    // Damage mode is over: the next query sees every face again.
    CCollisionInfo plain;
    plain.setupRay(CVector(5, 4, 5), CVector(5, -4, 5));
    EXPECT_TRUE(set.collisionDetection(plain));
    // Faces of no breaker take no damage; a disabled breaker is out of it, even for a new attack.
    query.setupRay(CVector(5, 4, 5), CVector(5, -4, 5));
    EXPECT_EQ(set.damageWorld(query, damage, nullptr, nullptr), 0);
    set.breakers[1].setMasterEnableSwitch(false);
    // Gives the record a new identity, so the result of 0 is due to the switch and not to a
    // repeated attack.
    damage.attackId += 1;
    query.setupRay(CVector(15, 4, 5), CVector(15, -4, 5));
    EXPECT_EQ(set.damageWorld(query, damage, nullptr, nullptr), 0);
    EXPECT_EQ(set.breakers[1].currentDamage, 30.0f);
}

// A render part and a collision part share a name that differs in case. Switching by name has to
// reach both, so that what is drawn and what is solid stay in step.
TEST_F(PortalSetTest, PartsSwitchedByNameHideAndTellTheActorsNearThem)
{
    SSetDesc desc = threeRooms();
    desc.rooms[1].renderParts[0].name = "Door";
    desc.rooms[1].renderParts[0].flags = 0x100000;
    desc.rooms[1].collisionParts[0].name = "door";
    desc.rooms[1].collisionParts[0].flags = 0x100000;
    ASSERT_TRUE(loadBytes(buildSetFile(desc)));
    CRoom& room = *set.rooms[1];
    CCollisionInfo query;
    // Querying before the switch matters: it fills the cached triangle lists that the switch later
    // has to drop.
    query.setupRay(CVector(15, 4, 5), CVector(15, -4, 5));
    ASSERT_TRUE(set.collisionDetection(query));

    EXPECT_EQ(room.enableParts("nothing", 0), 0);
    // The second argument is 0 to hide, 1 to show and 2 to count alone. The answer is the number
    // of parts with that name, here one render part and one collision part.
    EXPECT_EQ(room.enableParts("DOOR", 2), 2) << "counted, not switched";
    EXPECT_EQ(room.renderParts[0].flags & CRenderPart::kFlagHidden, 0u);
    EXPECT_EQ(room.enableParts("DOOR", 0), 2);
    EXPECT_NE(room.renderParts[0].flags & CRenderPart::kFlagHidden, 0u);
    EXPECT_NE(room.collisionParts[0].flags & CCollisionPart::kFlagHidden, 0u);
    query.setupRay(CVector(15, 4, 5), CVector(15, -4, 5));
    EXPECT_FALSE(set.collisionDetection(query)) << "the cached triangle lists were dropped";
    // Hiding parts that are already hidden still counts them: the answer tells how many carry the
    // name, not how many changed.
    EXPECT_EQ(room.enableParts("door", 0), 2);
    EXPECT_EQ(room.enableParts("door", 1), 2);
    query.setupRay(CVector(15, 4, 5), CVector(15, -4, 5));
    EXPECT_TRUE(set.collisionDetection(query));
}

// Loading succeeds without the textures; caching is the step that looks for them. It goes on after
// a failure and gathers one error for each texture, in room order.
TEST(PortalSetFile, CachingNamesEachRoomTextureThatCannotBeFound)
{
    TempDiscFolder folder;
    SSetDesc desc = threeRooms();
    desc.rooms[0].lightmap = "lightmaps\\missing";
    desc.rooms[2].streamingTextures = {"", "art\\gone"};
    // Clears the cube maps so the probes do not add errors of their own to the three expected.
    for (SSetProbeDesc& probe : desc.probes) {
        probe.cubeMap.clear();
    }
    CPortalSet set;
    const std::string bytes = buildSetFile(desc);
    DynamicString error;
    ASSERT_TRUE(loadSetBytes(set, bytes, error)) << static_cast<const char*>(error);
    CStrList errors;
    CStrList dependencies;
    EXPECT_FALSE(set.cache(errors, dependencies));
    ASSERT_EQ(errors.getCount(), 3);
    EXPECT_NE(strstr(errors.get(0), "missing"), nullptr) << errors.get(0);
    EXPECT_NE(strstr(errors.get(1), "gone"), nullptr) << errors.get(1);
    EXPECT_NE(strstr(errors.get(2), "volfog"), nullptr) << "the fog particle is not on this disc";
    set.unload();
}

namespace {

// Asks the set a question of its own whenever it is asked one.
class CNestingProp : public CSetTestProp {
public:
    bool collideWithMe(CCollisionInfo& query) override
    {
        CCollisionInfo inner;
        SCollisionResult results[2];
        inner.setResultList(results, 0, 2);
        // The inner ray goes down at x = 5, far from this prop at x = 15, so it does not reach the
        // prop again and the nesting ends after one level.
        inner.setupRay(CVector(5, 4, 5), CVector(5, -4, 5));
        innerHit = set->collisionDetection(inner) && inner.getResult(0)->roomIndex == 0;
        return CSetTestProp::collideWithMe(query);
    }
    // Must be set before the prop is filed and queried, since collideWithMe uses it without a
    // check.
    CPortalSet* set = nullptr;
    bool innerHit = false;
};

}  // namespace

TEST_F(PortalSetTest, AQueryAskedFromInsideAnotherLeavesTheOuterHitsIntact)
{
    initScratchMemory();
    ASSERT_TRUE(loadBytes(buildSetFile(threeRooms())));
    CNestingProp prop;
    prop.set = &set;
    prop.placeAt(CVector(15, 5, 5));
    set.putActorIntoBsp(&prop);
    // Down through the prop onto the middle floor: the prop's top is the nearest hit.
    CCollisionInfo query;
    // The outer query has a list of its own, as has the inner one, so the two cannot mix results
    // through the caller's memory.
    SCollisionResult results[4];
    query.setResultList(results, 0, 4);
    query.setupRay(CVector(15, 9, 5), CVector(15, -4, 5));
    query.purpose = 13;
    ASSERT_TRUE(set.collisionDetection(query));
    EXPECT_TRUE(prop.innerHit);
    ASSERT_EQ(query.getResultCount(), 1);
    EXPECT_EQ(query.getResult(0)->actor, &prop);
    // The prop's top is at y = 6, 3 units into a ray of 13; the floor would come at 9 / 13. The
    // nearer hit must have replaced the farther one.
    EXPECT_NEAR(query.maxT, 3.0f / 13.0f, 1e-4f);
    // Without the prop in the way the floor of the middle room is found, with its room.
    query.setDefaults();
    query.setResultList(results, 0, 4);
    // x = 12 and z = 2 pass beside the prop, whose box covers x 14 to 16 and z 4 to 6.
    query.setupRay(CVector(12, 9, 2), CVector(12, -4, 2));
    ASSERT_TRUE(set.collisionDetection(query));
    EXPECT_EQ(query.getResult(0)->roomIndex, 1);
    EXPECT_EQ(query.getResult(0)->groundType, 6);
    // This prop is local and dies before TearDown, which knows just the fixture's four, so it has
    // to be unfiled here.
    set.removeActorFromBsp(&prop);
}

namespace {

// Looks up a native by its full script signature. The export stores the function as a 32-bit
// address, which is widened to a pointer before the cast. An unknown key fails the check and
// returns null, so a caller that goes on must look first.
TalvoNativeFunction breakerNative(const char* key)
{
    const TalvoExport* const found = TalvoVirtualMachine::findExport(key);
    EXPECT_NE(found, nullptr) << key;
    return found != nullptr ? reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(found->value)))
                            : nullptr;
}

}  // namespace

// Calls the natives directly with hand-made frames of 32-bit words, without a script. A result
// takes the first words of the frame, followed by the object and then the other arguments.
TEST_F(PortalSetTest, ScriptsReachBreakersThroughTheirClassAndNullsRaiseTheirTexts)
{
    ASSERT_TRUE(loadBytes(buildSetFile(setWithCrate())));
    CBreaker& crate = set.breakers[1];
    TalvoVirtualMachine::init();
    CBreaker::initClass();

    // Scripts read the properties in place inside the breaker.
    const struct {
        const char* key;
        const float* field;
    } members[] = {{"float CBreaker::maxHitPoints", &crate.properties.maxHitPoints},
                   {"float CBreaker::damageThreshold", &crate.properties.damageThreshold},
                   {"float CBreaker::weightInLbs", &crate.properties.weightInLbs}};
    for (const auto& member : members) {
        const TalvoExport* const found = TalvoVirtualMachine::findExport(member.key);
        ASSERT_NE(found, nullptr) << member.key;
        // For a member the export's value is its offset from the start of the object, not an
        // address; adding it to the crate must lead to the very field.
        EXPECT_EQ(reinterpret_cast<const u8*>(&crate) + found->value, reinterpret_cast<const u8*>(member.field))
            << member.key;
    }

    const u32 self = toAddress32(&crate);
    u32 set25[2] = {self, 0};
    const float amount = 25.0f;
    // Floats travel as their bit pattern, so they are copied as bytes; a plain assignment would
    // convert 25.0 to the integer 25.
    memcpy(&set25[1], &amount, sizeof amount);
    breakerNative("void CBreaker::setCurrentDamage{@CBreaker}(float)")(set25);
    EXPECT_EQ(crate.damageLevel, 1);
    // Word 0 is room for the result and the object follows it, unlike the void calls, where the
    // object comes first.
    auto floatResult = [self](const char* key) {
        u32 frame[2] = {0, self};
        breakerNative(key)(frame);
        float value;
        memcpy(&value, &frame[0], sizeof value);
        return value;
    };
    // Health is what remains of the 100 hit points after 25 damage, and the percentage is given as
    // a fraction.
    EXPECT_EQ(floatResult("float CBreaker::getHealth{@CBreaker}()"), 75.0f);
    EXPECT_EQ(floatResult("float CBreaker::getHealthPct{@CBreaker}()"), 0.75f);

    // A record from a script applies once; disabling hides the geometry but keeps the damage.
    SDamageInfo hit;
    hit.strength = 10.0f;
    u32 hurt[2] = {self, toAddress32(&hit)};
    const TalvoNativeFunction getHurt = breakerNative("void CBreaker::talvo_getHurt{@CBreaker}(@SDamageInfo)");
    getHurt(hurt);
    // The same record again: the total is 25 + 10 = 35 and not 45, because one attack counts once
    // here too.
    getHurt(hurt);
    EXPECT_EQ(crate.currentDamage, 35.0f);
    u32 off[2] = {self, 0};
    breakerNative("void CBreaker::enable{@CBreaker}(bool)")(off);
    EXPECT_FALSE(crate.masterEnableSwitch);
    EXPECT_NE(set.rooms[1]->collisionParts[0].flags & CCollisionPart::kFlagHidden, 0u);
    // The frame made for the disabling call serves again, since this function needs the object
    // alone. It also turns the breaker back on.
    breakerNative("void CBreaker::fixIt{@CBreaker}()")(off);
    EXPECT_TRUE(crate.masterEnableSwitch);
    EXPECT_EQ(crate.currentDamage, 0.0f);

    // A null actor measures 0 and raises its own text; so does a null record.
    u32 distance[3] = {0x3F800000u, self, 0};
    TalvoVirtualMachine::nativeFunctionExceptionMessage = "";
    breakerNative("float CBreaker::getDistanceFromActor{@CBreaker}(@CActor)")(distance);
    EXPECT_EQ(distance[0], 0u);
    EXPECT_STREQ(TalvoVirtualMachine::nativeFunctionExceptionMessage,
                 "CBreaker::getDistanceFromActor() called with NULL pointer");
    u32 noRecord[2] = {self, 0};
    // The message stays until it is replaced, so it is cleared before each call; otherwise the
    // previous text could satisfy the check.
    TalvoVirtualMachine::nativeFunctionExceptionMessage = "";
    getHurt(noRecord);
    EXPECT_STREQ(TalvoVirtualMachine::nativeFunctionExceptionMessage, "CBreaker::getHurt() called with NULL pointer");

    const struct {
        const char* key;
        const char* message;
    } nulls[] = {
        {"float CBreaker::getCurrentDamage{@CBreaker}()", "CBreaker::getCurrentDamage - called on NULL object"},
        {"void CBreaker::setCurrentDamage{@CBreaker}(float)", "CBreaker::setCurrentDamage - called on NULL object"},
        {"void CBreaker::fixIt{@CBreaker}()", "CBreaker::resetState - called on NULL object"},
        {"bool CBreaker::isEnabled{@CBreaker}()", "CBreaker::getMasterEnableSwitch - called on NULL object"},
        {"void CBreaker::enable{@CBreaker}(bool)", "CBreaker::setMasterEnableSwitch - called on NULL object"},
        {"float CBreaker::getDistanceFromActor{@CBreaker}(@CActor)",
         "CBreaker::getDistanceFromActor - called on NULL object"},
        {"vector CBreaker::getPosAtCenter{@CBreaker}()", "CBreaker::getPosAtCenter - called on NULL object"},
        {"string CBreaker::getName{@CBreaker}()", "CBreaker::getName - called on NULL object"},
        {"void CBreaker::die{@CBreaker}()", "CBreaker::die - called on NULL object"},
        {"void CBreaker::talvo_getHurt{@CBreaker}(@SDamageInfo)", "CBreaker::talvo_getHurt - called on NULL object"},
        {"float CBreaker::getHealth{@CBreaker}()", "CBreaker::getHealth - called on NULL object"},
        {"float CBreaker::getHealthPct{@CBreaker}()", "CBreaker::getHealthPct - called on NULL object"},
        {"vector CBreaker::getOrient{@CBreaker}()", "CBreaker::getOrient - called on NULL object"},
    };
    for (const auto& entry : nulls) {
        // All zero words mean a null object whatever the layout. Four words cover the largest
        // case, a vector result of three followed by the object.
        u32 nullFrame[4] = {};
        TalvoVirtualMachine::nativeFunctionExceptionMessage = "";
        const TalvoNativeFunction function = breakerNative(entry.key);
        // breakerNative has already reported an unknown key; calling through the null pointer
        // would end the whole run.
        if (function != nullptr) {
            function(nullFrame);
            EXPECT_STREQ(TalvoVirtualMachine::nativeFunctionExceptionMessage, entry.message) << entry.key;
        }
    }
    TalvoVirtualMachine::kill();
}

// Chunks live in a ring of fixed size. When it is full the next one takes the oldest place, and
// the breaker piece that flew there has to be told.
TEST_F(PortalSetTest, TheChunkPoolReusesItsOldestEntryAndHidesAPieceStillFlyingThere)
{
    initScratchMemory();
    SSetDesc desc = threeRooms();
    SBreakerDesc wall;
    wall.name = "Wall";
    SBreakerPartDesc piece;
    piece.kind = SBreakerLogicalPart::kPiece;
    wall.parts = {piece};
    wall.entries = {{0, 1, 0}};
    desc.breakers = {buildBreakerBlock(wall)};
    std::string error;
    ASSERT_TRUE(loadBytes(buildSetFile(desc), &error)) << error;
    CBreaker& breaker = set.breakers[0];
    // Written directly instead of through getHurt, so the breaker counts as damaged without
    // launching a chunk of its own.
    breaker.currentDamage = 10.0f;
    SDamageInfo hit;
    set.createChunkFromBreaker(&breaker, 0, hit);
    // Creating the chunk does not refresh the breaker's forms here, so the states are brought up
    // to date by hand before they are compared.
    breaker.setPartStatus();
    EXPECT_EQ(breaker.parts[0].state, SBreakerLogicalPart::kFlying);
    const CVector launch = chunkList[0].velocity;
    EXPECT_GE(launch.y, 10.0f);
    EXPECT_LT(launch.y, 20.0f);
    // A frame later the piece is drawn through its displacement and its room part's box went with it.
    {
        CGameBase game;
        game.videoFrameTime = 1.0f / 30.0f;
        set.processChunks(1.0f / 30.0f);
    }
    const CVector moved = breaker.parts[0].transform.getTranslation();
    // After one frame of 1/30 s the rise is the launch speed times 1/30, less half of 32 times the
    // time squared, which is 16 / 900.
    EXPECT_NEAR(moved.y, launch.y / 30.0f - 16.0f / 900.0f, 1e-3f);
    EXPECT_EQ(set.rooms[1]->renderParts[0].ownTransform, &breaker.parts[0].transform);
    // The floor mesh is flat at y = 0, so the middle of its moved box is at the height of the
    // displacement itself.
    EXPECT_NEAR(set.rooms[1]->renderParts[0].worldBox.center().y, moved.y, 1e-3f);
    // The breaker's piece already holds entry 0, so the loop starts at 1 and leaves the pool
    // exactly full.
    for (int i = 1; i < CChunkable::kPoolSize; ++i) {
        set.createChunkFromModel(nullptr, CVector(1000, 1000, 1000), CEulerAngles(0, 0, 0), kZeroVector,
                                 CVector(1, 1, 1));
    }
    EXPECT_EQ(breaker.parts[0].state, SBreakerLogicalPart::kFlying);
    EXPECT_EQ(activeChunkCount, CChunkable::kPoolSize);
    set.createChunkFromModel(nullptr, CVector(1000, 1000, 1000), CEulerAngles(0, 0, 0), kZeroVector, CVector(1, 1, 1));
    EXPECT_EQ(breaker.parts[0].state, SBreakerLogicalPart::kHidden) << "the 513th took the first entry";
    EXPECT_NE(set.rooms[1]->renderParts[0].flags & CRenderPart::kFlagHidden, 0u);
    EXPECT_EQ(chunkCount, CChunkable::kPoolSize);
    // The write position wrapped to 0, used that entry and moved on to 1, while the total stays at
    // the pool's size.
    EXPECT_EQ(nextChunk, 1);
    set.resetChunks();
    EXPECT_EQ(activeChunkCount, 0);
    EXPECT_EQ(nextChunk, 0);
}

// A flying piece drags the boxes of its render part and collision part along. Both ways of
// resetting, the breaker's and the set's, must end the flight and put those boxes back.
TEST_F(PortalSetTest, AResetPutsAFlownPiecesBoxesBackAndLetsGoOfItInFlight)
{
    initScratchMemory();
    SSetDesc desc = threeRooms();
    SBreakerDesc wall;
    wall.name = "Wall";
    SBreakerPartDesc piece;
    piece.kind = SBreakerLogicalPart::kPiece;
    const float place[3] = {15, 1, 5};
    std::copy(place, place + 3, piece.position);
    wall.parts = {piece};
    // The one piece owns both the render part and the collision part of the middle floor, so both
    // boxes can be followed.
    wall.entries = {{0, 1, 0}, {0, 1, static_cast<s16>(0x8000)}};
    desc.breakers = {buildBreakerBlock(wall)};
    std::string error;
    ASSERT_TRUE(loadBytes(buildSetFile(desc), &error)) << error;
    CGameBase game;
    const float dt = 1.0f / 30.0f;
    game.videoFrameTime = dt;
    CWater* const water = gWater;
    gWater = nullptr;
    CBreaker& breaker = set.breakers[0];
    CRenderPart& drawn = set.rooms[1]->renderParts[0];
    CCollisionPart& solid = set.rooms[1]->collisionParts[0];
    // Copied before the flight, since the parts' own boxes move with the piece.
    const CBoundingBox3D drawnBox = drawn.worldBox;
    const CBoundingBox3D solidBox = solid.box;
    auto expectInPlace = [&](const char* after) {
        EXPECT_EQ(drawn.worldBox.min, drawnBox.min) << after;
        EXPECT_EQ(drawn.worldBox.max, drawnBox.max) << after;
        EXPECT_EQ(solid.box.min, solidBox.min) << after;
        EXPECT_EQ(solid.box.max, solidBox.max) << after;
        EXPECT_EQ(breaker.parts[0].state, SBreakerLogicalPart::kShown) << after;
        EXPECT_EQ(drawn.ownTransform, nullptr) << after;
    };
    auto fly = [&]() {
        SDamageInfo hit;
        hit.strength = 100.0f;
        ASSERT_TRUE(breaker.getHurt(hit));
        ASSERT_EQ(breaker.parts[0].state, SBreakerLogicalPart::kFlying);
        for (int frame = 0; frame < 10; ++frame) {
            // Ten frames, a third of a second, are enough to lift the box clear of its place
            // without the piece landing.
            set.processChunks(dt);
        }
        ASSERT_EQ(activeChunkCount, 1) << "still in the air";
        ASSERT_GT(drawn.worldBox.min.y, drawnBox.max.y) << "the part's box went up with the piece";
    };

    // The script's fixIt while the piece is in the air: it stops, and its place is its own again, where
    // culling, clipping and lighting look for it.
    fly();
    breaker.resetState();
    expectInPlace("fixIt");
    EXPECT_EQ(activeChunkCount, 0);
    // One more frame shows that no chunk is left holding on to the part and moving it away again.
    set.processChunks(dt);
    expectInPlace("a frame after fixIt");

    // A restart on the same set.
    fly();
    set.resetState();
    expectInPlace("the set's reset");
    set.processChunks(dt);
    expectInPlace("a frame after the set's reset");
    gWater = water;
}

// Simple chunks have no physics body: they follow a parabola and look ahead for the face they will
// strike. The heights and times follow from a fall of 16 t squared.
TEST_F(PortalSetTest, SimpleChunksFlyTheirLifeOverNothingAndComeToRestOnAFloor)
{
    initScratchMemory();
    ASSERT_TRUE(loadBytes(buildSetFile(threeRooms())));
    CGameBase game;
    game.videoFrameTime = 1.0f / 30.0f;
    const float dt = 1.0f / 30.0f;
    CModelChunk record{};
    // The set's own water height decides, not a water object left from elsewhere.
    CWater* const water = gWater;
    gWater = nullptr;
    // Over nothing: the full ten seconds, then idle.
    auto framesToStop = [this, dt]() {
        // The limit of 1000 frames keeps a chunk that fails to stop from hanging the run.
        int frames = 0;
        while (activeChunkCount > 0 && frames < 1000) {
            set.processChunks(dt);
            ++frames;
        }
        return frames;
    };
    // Far from the rooms nothing lies below, so no impact is predicted and the chunk's life of ten
    // seconds decides: 300 frames at 30 a second.
    set.createChunkFromModel(&record, CVector(1000, 5000, 1000), CEulerAngles(0, 0, 0), kZeroVector, CVector(1, 1, 1));
    EXPECT_EQ(chunkList[0].impactTime, CChunkable::kNoImpact);
    EXPECT_NEAR(framesToStop(), 300, 1);
    // 16 times 10 squared is 1600, which leaves the record near 3400; the 20 allows for a frame
    // more or less.
    EXPECT_NEAR(record.position.y, 5000.0f - 16.0f * 100.0f, 20.0f) << "it fell all that time";

    // More than 10 below the water (the set's height, 0) it stops: a fall of 5 from -5 takes 0.56 s.
    set.resetChunks();
    set.createChunkFromModel(&record, CVector(1000, -5, 1000), CEulerAngles(0, 0, 0), kZeroVector, CVector(1, 1, 1));
    // The square root of 5 / 16 is 0.559 s, or 16.8 frames.
    EXPECT_NEAR(framesToStop(), 17, 1);

    // Dropped onto the floor of the middle room: it lands, settles and stops on top of it.
    set.resetChunks();
    set.createChunkFromModel(&record, CVector(15, 3, 5), CEulerAngles(0, 0, 0), kZeroVector, CVector(1, 1, 1));
    const CChunkable& chunk = chunkList[0];
    // From y = 3 a free fall to the floor takes at most the square root of 3 / 16, about 0.43 s.
    EXPECT_LT(chunk.impactTime, 1.0f);
    EXPECT_GT(chunk.impactNormal.y, 0.8f);
    EXPECT_LT(framesToStop(), 300) << "came to rest before its life ran out";
    EXPECT_GT(record.position.y, -0.1f);
    EXPECT_LT(record.position.y, 1.0f);

    // A record given back to the gib pool is let go, though its chunk flies on.
    set.resetChunks();
    set.createChunkFromModel(&record, CVector(1000, 5000, 1000), CEulerAngles(0, 0, 0), kZeroVector, CVector(1, 1, 1));
    set.processChunks(dt);
    EXPECT_LT(record.position.y, 5000.0f);
    // The hooks are global. They are saved, filled with the set's functions for the one call and
    // put back.
    const SActorSetHooks hooks = gActorSetHooks;
    registerPortalSetWithActors();
    gActorSetHooks.releaseModelChunk(&record);
    gActorSetHooks = hooks;
    // A position the chunk would overwrite in its next frame if it still held the record.
    record.position = CVector(1, 2, 3);
    set.processChunks(dt);
    EXPECT_EQ(activeChunkCount, 1);
    EXPECT_EQ(record.position, CVector(1, 2, 3));
    gWater = water;
}

namespace {

// Data: 0 and 4 the breaker and the record the hurt event saw, 8 its calls, 12 the breaker the
// broken event saw.
const char* const kBreakerEvents = R"ASM(
.program t
.data 32
.init init
.export C "crateHurt" hurt
.export C "crateBroken" broken
init:
 ret
hurt:
 mov [data+0], [-8]
 mov [data+4], [-4]
 addi [data+8], [data+8], one
 ret
broken:
 mov [data+12], [-4]
 ret
)ASM";

}  // namespace

// Runs a real script program and reads its data block to see which events were raised and with
// what arguments.
TEST_F(PortalSetTest, BreakerEventsReachTheLevelScriptWithTheBreakerAndTheRecord)
{
    initScratchMemory();
    ASSERT_TRUE(loadBytes(buildSetFile(setWithCrate("crateBroken"))));
    TalvoVirtualMachine::init();
    std::string object;
    std::string asmError;
    ASSERT_TRUE(assembleTalvo(kBreakerEvents, object, asmError)) << asmError;
    DynamicString error;
    // The program has to be loaded before setupEvents, which looks for the exported names in the
    // loaded scripts.
    TalvoProgram* const program = TalvoVirtualMachine::createProgram("t", nullptr, error);
    ASSERT_NE(program, nullptr) << static_cast<const char*>(error);
    CInStreamMemory in(object.data(), static_cast<int>(object.size()));
    ASSERT_TRUE(program->loadFromStream(in, "t.talvo", error)) << static_cast<const char*>(error);
    CStrList errors;
    ASSERT_TRUE(set.setupEvents(errors));
    const u8* const data = TalvoVirtualMachine::data + program->dataStart;
    // Offsets are in bytes within the program's own data. The word is copied out, which asks
    // nothing of the address's alignment.
    const auto word = [data](int offset) {
        u32 value;
        memcpy(&value, data + offset, sizeof value);
        return value;
    };

    CBreaker& crate = set.breakers[1];
    SDamageInfo below;
    below.strength = 4.0f;
    EXPECT_FALSE(crate.getHurt(below));
    EXPECT_EQ(word(8), 0u) << "a hit below the threshold raises nothing";
    SDamageInfo hit;
    hit.strength = 40.0f;
    ASSERT_TRUE(crate.getHurt(hit));
    EXPECT_EQ(word(0), toAddress32(&crate));
    // The script gets the address of the caller's own record, not of a copy.
    EXPECT_EQ(word(4), toAddress32(&hit));
    EXPECT_EQ(word(12), 0u);
    crate.die();
    // Dying raises the hurt event as well as the broken one, so the count goes from 1 to 2.
    EXPECT_EQ(word(8), 2u);
    EXPECT_EQ(word(12), toAddress32(&crate));
    EXPECT_TRUE(crate.broken);
    TalvoVirtualMachine::kill();
}

// Larger chunks are handed to the physics world as bodies. This checks the size limit, the body's
// setup, its rest on a floor and its release.
TEST_F(PortalSetTest, LargePiecesFlyAsBodiesOfTheSetWorldUntilTheyRest)
{
    CPhysicsLevel level;
    level.addFloor(50.0f);
    level.build();
    CGameBase game;
    const float dt = 1.0f / 30.0f;
    game.videoFrameTime = dt;
    CWater* const water = gWater;
    gWater = nullptr;
    // Chunks stop when they are deep under water; -100 keeps that depth far below the floor they
    // are meant to rest on.
    set.parameters.waterHeight = -100.0f;
    CModelChunk record{};
    const CChunkable& chunk = chunkList[0];

    // |s|^2 = 3 stays simple.
    set.createChunkFromModel(&record, CVector(0, 3, 0), CEulerAngles(0, 0, 0), kZeroVector, CVector(1, 1, 1));
    EXPECT_EQ(chunk.body, nullptr);
    set.resetChunks();

    // |s|^2 = 4.08: a body of mass 1 in the set world, its thin sides widened to 0.5 .. 0.6.
    set.createChunkFromModel(&record, CVector(0, 3, 0), CEulerAngles(0, 0, 0), kZeroVector, CVector(2, 0.2f, 0.2f));
    // 4 + 0.04 + 0.04 = 4.08, above the limit, while the unit cube's 3 lies below it.
    ASSERT_NE(chunk.body, nullptr);
    EXPECT_EQ(chunk.body->world, gPhysics->setWorld);
    EXPECT_EQ(chunk.body->fidelity, eSimFidelityDebris);
    EXPECT_NEAR(BodyGetMassValue(chunk.body), 1.0f, 1e-5f);
    EXPECT_EQ(GeomGetCollideBits(chunk.geom), 1u);
    float sides[3];
    GeomBoxGetLengths(chunk.geom, sides);
    // The long side is taken as it is, while the two of 0.2 are widened.
    EXPECT_EQ(sides[0], 2.0f);
    for (int i = 1; i < 3; ++i) {
        EXPECT_GE(sides[i], 0.5f);
        EXPECT_LT(sides[i], 0.6f);
    }
    // It falls onto the level's floor and stops there once the set world puts it to sleep.
    int frames = 0;
    while (activeChunkCount > 0 && frames < 300) {
        // Physics first, then the chunks, so the chunk picks up the body's new place within the
        // same frame.
        gPhysics->process(dt, 6);
        set.processChunks(dt);
        ++frames;
    }
    EXPECT_LT(frames, 300);
    // Half of a widened side of 0.5 to 0.6 is 0.25 to 0.3, which is the height of the centre above
    // a floor at 0.
    EXPECT_GT(record.position.y, 0.2f);
    EXPECT_LT(record.position.y, 0.4f);
    // The body is released when the chunk stops, so bodies exist just for pieces in motion.
    EXPECT_EQ(chunk.body, nullptr);
    gPhysics->makeSureWorldIsEmpty();

    // A body far out of the level is dropped at once.
    set.resetChunks();
    set.createChunkFromModel(&record, CVector(40000, 0, 0), CEulerAngles(0, 0, 0), kZeroVector, CVector(3, 3, 3));
    ASSERT_NE(chunk.body, nullptr);
    set.processChunks(dt);
    EXPECT_EQ(activeChunkCount, 0);
    EXPECT_EQ(chunk.body, nullptr);
    gWater = water;
}

// A piece that settles remains visible at its resting place, while one that a wall stops in
// mid-air is hidden. Two pieces with the same push and different starts end in the two ways.
TEST_F(PortalSetTest, APieceSettlingOnAFloorStaysWhereItRestsAndOneStoppedByAWallHides)
{
    initScratchMemory();
    SSetDesc desc = threeRooms();
    // A wall across the middle room at x = 17.25, facing back along -x.
    const float wallX = 17.25f;
    std::vector<STreeTriangle> triangles = floorTriangles(10.0f);
    STreeTriangle a;
    a.corners[0] = {wallX, 0, 0};
    a.corners[1] = {wallX, 0, 10};
    a.corners[2] = {wallX, 10, 0};
    STreeTriangle b;
    b.corners[0] = {wallX, 10, 10};
    b.corners[1] = {wallX, 10, 0};
    b.corners[2] = {wallX, 0, 10};
    triangles.push_back(a);
    triangles.push_back(b);
    desc.rooms[1].tree = buildTree(triangles);
    SBreakerDesc shelf;
    shelf.name = "Shelf";
    shelf.parts.resize(2);
    for (int i = 0; i < 2; ++i) {
        SSetRenderPartDesc brick = desc.rooms[1].renderParts[0];
        brick.name = "brick";
        desc.rooms[1].renderParts.push_back(brick);
        shelf.parts[i].kind = SBreakerLogicalPart::kPiece;
        // The bricks follow the floor and the brush, so they are render parts 2 and 3 of the room.
        shelf.entries.push_back({static_cast<s16>(i), 1, static_cast<s16>(2 + i)});
    }
    desc.breakers = {buildBreakerBlock(shelf)};
    std::string error;
    ASSERT_TRUE(loadBytes(buildSetFile(desc), &error)) << error;
    CGameBase game;
    const float dt = 1.0f / 30.0f;
    game.videoFrameTime = dt;
    CWater* const water = gWater;
    gWater = nullptr;
    CBreaker& breaker = set.breakers[0];
    // Marks the breaker as damaged without the break that getHurt could cause, which would launch
    // pieces beyond the two placed below.
    breaker.currentDamage = 10.0f;

    // Each piece strikes the floor without spin, moving at 6 ft/s towards the wall: it leaves the
    // floor slowly, so it settles. The one close to the wall meets the wall next and stops there.
    const float starts[2] = {wallX - 0.25f, 12.0f};
    for (int i = 0; i < 2; ++i) {
        SDamageInfo hit;
        set.createChunkFromBreaker(&breaker, i, hit);
        // The launch is random, so position, motion and the predicted impact are all overwritten.
        // An impact time of 0 on the plane y = 0 makes the floor contact happen in the first
        // frame.
        CChunkable& chunk = chunkList[i];
        chunk.position = CVector(starts[i], 0.01f, 5);
        chunk.orientation = CEulerAngles(0, 0, 0);
        chunk.velocity = CVector(6, -8, 0);
        chunk.angularVelocity = kZeroVector;
        chunk.impactTime = 0.0f;
        chunk.impactNormal = CVector(0, 1, 0);
        chunk.impactPlaneDistance = 0.0f;
        chunk.settled = false;
    }
    int frames = 0;
    while (activeChunkCount > 0 && frames < 300) {
        set.processChunks(dt);
        ++frames;
    }
    EXPECT_LT(frames, 30);
    CRoom& room = *set.rooms[1];
    EXPECT_EQ(breaker.parts[0].state, SBreakerLogicalPart::kHidden);
    EXPECT_NE(room.renderParts[2].flags & CRenderPart::kFlagHidden, 0u);
    // The resting piece keeps the flying state although its chunk is idle: that state means drawn
    // through its own transform, which still holds the place where it stopped.
    EXPECT_EQ(breaker.parts[1].state, SBreakerLogicalPart::kFlying);
    EXPECT_EQ(room.renderParts[3].flags & CRenderPart::kFlagHidden, 0u);
    EXPECT_EQ(room.renderParts[3].ownTransform, &breaker.parts[1].transform);
    const CVector rest = breaker.parts[1].transform.getTranslation();
    EXPECT_GT(rest.x, 12.0f);
    EXPECT_LT(rest.x, wallX);
    EXPECT_NEAR(rest.y, 0.5f, 1e-3f) << "pushed out of the floor by half its side";
    gWater = water;
}

// Sets up one contact with round numbers and follows the bounce through the impulse, the damping
// and the frame of gravity after it.
TEST_F(PortalSetTest, ABounceGivesBackOnePointSixOfTheApproachAndKeepsThreeQuarters)
{
    initScratchMemory();
    ASSERT_TRUE(loadBytes(buildSetFile(threeRooms())));
    CGameBase game;
    const float dt = 1.0f / 30.0f;
    game.videoFrameTime = dt;
    CWater* const water = gWater;
    gWater = nullptr;
    // A unit cube high over nothing, made to strike a floor now at 10 ft/s straight down, unturned.
    CModelChunk record{};
    set.createChunkFromModel(&record, CVector(1000, 5000, 1000), CEulerAngles(0, 0, 0), kZeroVector, CVector(1, 1, 1));
    CChunkable& chunk = chunkList[0];
    chunk.velocity = CVector(0, -10, 0);
    chunk.angularVelocity = kZeroVector;
    chunk.impactTime = 0.0f;
    chunk.impactNormal = CVector(0, 1, 0);
    // The plane lies one below the centre. The motion is taken from the impact time of 0, so the
    // strike comes at once.
    chunk.impactPlaneDistance = 4999.0f;
    set.processChunks(dt);
    // Struck at its corner (0.5, 0.5, 0.5) with inertia factors 2: the impulse is 16 / 1.25 = 12.8.
    EXPECT_NEAR(chunk.velocity.x, 0.0f, 1e-5f);
    // The 16 is 1.6 times the approach of 10. The 1.25 is 1 plus 0.5 / 2: the arm crossed with the
    // normal is (-0.5, 0, 0.5), whose square is 0.5, over the inertia factor 2. Then (12.8 - 10) *
    // 0.75 = 2.1, less 32 / 30, leaves about 1.03.
    EXPECT_NEAR(chunk.velocity.y, (12.8f - 10.0f) * 0.75f - 32.0f * dt, 1e-4f) << "then a frame of gravity";
    // The arm crossed with the impulse, 12.8 * 0.5 / 2 = 3.2 about x and z. The three quarters
    // apply to the velocity and not to this spin.
    EXPECT_NEAR((chunk.angularVelocity - CVector(-3.2f, 0, 3.2f)).length(), 0.0f, 1e-4f);
    set.resetChunks();
    gWater = water;
}

// A flat body can come to rest balanced on its edge. The chunk code notices this and carries on as
// a simple chunk so that the piece falls over; the other cases show when it must not.
TEST_F(PortalSetTest, ABodyRestingOnItsThinEdgeFinishesAsASimpleChunk)
{
    CPhysicsLevel level;
    ASSERT_TRUE(loadBytes(buildSetFile(threeRooms())));
    CGameBase game;
    const float dt = 1.0f / 30.0f;
    game.videoFrameTime = dt;
    CWater* const water = gWater;
    gWater = nullptr;
    // 1.5707964 radians is a quarter of a full turn, 90 degrees, which lays the thin y axis level.
    const float halfTurn = 1.5707964f;
    struct SCase {
        const char* what;
        CVector size;
        float bank;
        float timer;
        bool simple;
    } const cases[] = {
        {"on its thin edge, resting", CVector(2, 0.6f, 2), halfTurn, 0.5f, true},
        {"lying flat", CVector(2, 0.6f, 2), 0.0f, 0.5f, false},
        {"too thick to topple", CVector(2, 0.8f, 2), halfTurn, 0.5f, false},
        {"still moving", CVector(2, 0.6f, 2), halfTurn, 1.0f, false},
        {"leaning past an edge", CVector(2, 0.6f, 2), halfTurn - 0.15f, 0.5f, false},
    };
    const CChunkable& chunk = chunkList[0];
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        set.resetChunks();
        CModelChunk record{};
        // Over the middle room's floor, its centre 1 up.
        set.createChunkFromModel(&record, CVector(15, 1, 5), CEulerAngles(0, 0, c.bank), kZeroVector, c.size);
        ASSERT_NE(chunk.body, nullptr);
        // The timer is written by hand and the physics world is not stepped, so the body stays
        // exactly where it was created and its state is the one the case names.
        chunk.body->autoDisableTimer = c.timer;
        set.processChunks(dt);
        ASSERT_EQ(activeChunkCount, 1);
        EXPECT_EQ(chunk.body == nullptr, c.simple);
        if (c.simple) {
            // Lifted 0.01 off the body's place, it falls freely for the frame towards the floor below.
            EXPECT_TRUE(chunk.settled);
            // 1 + 0.01 - 16 / 900 is about 0.992.
            EXPECT_NEAR(chunk.position.y, 1.01f - 16.0f * dt * dt, 1e-4f);
            EXPECT_GT(chunk.impactTime, 0.0f);
            EXPECT_LT(chunk.impactTime, 0.3f);
        } else {
            EXPECT_FLOAT_EQ(chunk.position.y, 1.0f);
        }
    }
    gWater = water;
    // The set world goes with the level below: the rooms go first.
    set.unload();
}

// Once settled, a chunk turns its thin axis to the floor's normal while it falls, paced so that it
// lies flat on landing.
TEST_F(PortalSetTest, ASettledChunkTurnsItsThinSideOntoTheFloorAsItComesDown)
{
    initScratchMemory();
    ASSERT_TRUE(loadBytes(buildSetFile(threeRooms())));
    CGameBase game;
    const float dt = 1.0f / 30.0f;
    game.videoFrameTime = dt;
    CWater* const water = gWater;
    gWater = nullptr;
    const CVector up(0, 1, 0);
    // A slab whose thin axis leans 0.5 from the vertical, upward or (turned over) downward: the axis
    // taken upward is the one that lines up with the floor's normal.
    struct SCase {
        float bank;
        // The sign of the thin axis along up: turned over, the axis points down and must line up
        // with -y rather than swing all the way round.
        float side;
    } const cases[] = {{0.5f, 1.0f}, {3.1415927f - 0.5f, -1.0f}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.bank);
        set.resetChunks();
        CModelChunk record{};
        set.createChunkFromModel(&record, CVector(15, 2, 5), CEulerAngles(0, 0, c.bank), kZeroVector,
                                 CVector(1, 0.2f, 1));
        CChunkable& chunk = chunkList[0];
        ASSERT_EQ(chunk.body, nullptr);
        // Set by hand, because a chunk normally settles after its first contact, and this one
        // should already turn on its first fall.
        chunk.settled = true;
        const float landing = chunk.impactTime;
        ASSERT_GT(landing, 0.2f);
        set.processChunks(dt);
        // Each frame turns it by the frame's share of the time left to the landing.
        const float share = dt / (landing - dt);
        // Rounding can lift the product of two unit vectors slightly above 1, where acosf gives no
        // number; hence the cap.
        const float lean = acosf(fminf(1.0f, chunk.localToParent.getRow(1).dotProduct(up) * c.side));
        EXPECT_NEAR(lean, 0.5f * (1.0f - share), 1e-3f);
        int frames = 0;
        while (activeChunkCount > 0 && frames < 100) {
            set.processChunks(dt);
            ++frames;
        }
        EXPECT_LT(frames, 100);
        EXPECT_NEAR((chunk.localToParent.getRow(1) - up * c.side).length(), 0.0f, 1e-3f);
    }
    gWater = water;
}

// Random numbers enter at the launch, so equal seeds must give equal paths to the last bit. The
// comparison is exact on purpose.
TEST_F(PortalSetTest, TheSameSeedFliesAPieceTheSamePath)
{
    initScratchMemory();
    ASSERT_TRUE(loadBytes(buildSetFile(setWithCrate())));
    CGameBase game;
    const float dt = 1.0f / 30.0f;
    game.videoFrameTime = dt;
    CWater* const water = gWater;
    gWater = nullptr;
    CBreaker& crate = set.breakers[1];
    crate.currentDamage = 10.0f;
    const auto fly = [&](u32 seed) {
        set.resetChunks();
        // The former flight left the piece in another state; it is shown again so that both
        // launches start alike.
        crate.parts[3].state = SBreakerLogicalPart::kShown;
        // Seeded directly before the launch, after the pool reset, so nothing else draws in
        // between.
        gRandomNumber = seed;
        SDamageInfo hit;
        set.createChunkFromBreaker(&crate, 3, hit);
        std::vector<CVector> path;
        for (int frame = 0; frame < 60; ++frame) {
            set.processChunks(dt);
            path.push_back(crate.parts[3].transform.getTranslation());
        }
        return path;
    };
    const std::vector<CVector> first = fly(1234);
    EXPECT_EQ(fly(1234), first);
    EXPECT_NE(fly(4321), first);
    gWater = water;
}

namespace {

// The same lookup as for the breaker functions: the exported 32-bit address becomes a callable
// pointer, or null with a failed check when the key is unknown.
TalvoNativeFunction portalNative(const char* key)
{
    const TalvoExport* const found = TalvoVirtualMachine::findExport(key);
    EXPECT_NE(found, nullptr) << key;
    return found != nullptr ? reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(found->value)))
                            : nullptr;
}

// Copies the bits instead of converting the value, since frames hold floats as raw words;
// wordFloat is the way back.
u32 floatWord(float value)
{
    u32 word;
    memcpy(&word, &value, sizeof word);
    return word;
}

float wordFloat(u32 word)
{
    float value;
    memcpy(&value, &word, sizeof value);
    return value;
}

}  // namespace

// Script functions without an object work on the global set, so this loads gPortalSet rather than
// a local one and has to unload it at the end.
TEST(PortalSetBindings, LightsRoomsAndBreakersThroughTheirScriptFunctions)
{
    initScratchMemory();
    DynamicString loadError;
    SSetDesc desc = setWithCrate();
    // Marks the lid, the last part, as switchable, so that enablePart finds one part to act on.
    desc.rooms[1].renderParts.back().flags |= CRenderPart::kFlagSwitchable;
    ASSERT_TRUE(loadSetBytes(gPortalSet, buildSetFile(desc), loadError)) << static_cast<const char*>(loadError);
    TalvoVirtualMachine::init();
    CPortalLight::initClass();
    CRoom::initClass();
    CBreaker::initClass();
    PortalGlobals::initClass();
    CPortalLight& lamp = gPortalSet.lights[0];
    const u32 light = toAddress32(&lamp);

    // Colours clamp and pack; a half reads back as 127/255. Intensity clamps to 4.
    u32 colour[4] = {light, floatWord(-1.0f), floatWord(2.0f), floatWord(0.5f)};
    portalNative("void CPortalLight::setColor{@CPortalLight}(float,float,float)")(colour);
    // -1 clamps to 0, 2 clamps to 255, and 0.5 * 255 = 127.5 is cut to 127, or 0x7F. The mask
    // leaves the top byte out of the comparison.
    EXPECT_EQ(lamp.color & 0xFFFFFFu, 0x00FF7Fu);
    // The vector takes words 0 to 2, so the object moves to word 3.
    u32 read[4] = {0, 0, 0, light};
    portalNative("vector CPortalLight::getColor{@CPortalLight}()")(read);
    EXPECT_EQ(wordFloat(read[0]), 0.0f);
    EXPECT_EQ(wordFloat(read[1]), 1.0f);
    EXPECT_EQ(wordFloat(read[2]), 127.0f / 255.0f);
    u32 intensity[2] = {light, floatWord(10.0f)};
    portalNative("void CPortalLight::setIntensity{@CPortalLight}(float)")(intensity);
    EXPECT_EQ(lamp.intensity, 4.0f);
    u32 off[1] = {0};
    portalNative("void enableAllLights(bool)")(off);
    EXPECT_FALSE(lamp.enabled);

    // Rooms by point (a warning and null outside every room) and by name, silently null when unknown.
    const auto findRoom = [](const CVector& point) {
        // The marker in word 0 is no valid answer, so a function that left its result unwritten
        // would be noticed.
        u32 frame[4] = {0xDEADu, floatWord(point.x), floatWord(point.y), floatWord(point.z)};
        portalNative("@CRoom findRoomForPoint(vector)")(frame);
        return frame[0];
    };
    TalvoVirtualMachine::nativeFunctionExceptionMessage = "";
    EXPECT_EQ(findRoom(CVector(15, 5, 5)), toAddress32(gPortalSet.rooms[1]));
    EXPECT_STREQ(TalvoVirtualMachine::nativeFunctionExceptionMessage, "");
    const auto byName = [](const char* key, const char* name) {
        // Strings are passed as handles made by the script string pool, not as C pointers.
        u32 frame[2] = {0xDEADu, talvoNewString(name)};
        TalvoVirtualMachine::nativeFunctionExceptionMessage = "";
        portalNative(key)(frame);
        EXPECT_STREQ(TalvoVirtualMachine::nativeFunctionExceptionMessage, "") << name;
        return frame[0];
    };
    EXPECT_EQ(byName("@CRoom findRoomByName(string)", "ROOM2"), toAddress32(gPortalSet.rooms[2]));
    EXPECT_EQ(byName("@CRoom findRoomByName(string)", "attic"), 0u);
    EXPECT_EQ(byName("@CBreaker findBreakerByName(string)", "cRaTe"), toAddress32(&gPortalSet.breakers[1]));
    EXPECT_EQ(byName("@CBreaker findBreakerByName(string)", "door"), 0u);
    EXPECT_EQ(byName("@CPortalLight findLightByName(string)", "lamp"), 0u);

    // A room switches its parts by name and answers how many carry it.
    u32 part[4] = {0, toAddress32(gPortalSet.rooms[1]), talvoNewString("lid"), 0};
    portalNative("int CRoom::enablePart{@CRoom}(string,bool)")(part);
    EXPECT_EQ(part[0], 1u);

    // resetBreakers makes a broken breaker whole and stops its flying pieces.
    CBreaker& crate = gPortalSet.breakers[1];
    crate.die();
    ASSERT_TRUE(crate.broken);
    SDamageInfo hit;
    // The crate's random piece may or may not have flown at the break, so one is launched here to
    // make sure there is something to stop.
    gPortalSet.createChunkFromBreaker(&crate, 3, hit);
    ASSERT_GT(activeChunkCount, 0);
    // This function takes no arguments; the one-word frame from above merely gives it something to
    // point at.
    portalNative("void resetBreakers()")(off);
    EXPECT_FALSE(crate.broken);
    EXPECT_EQ(crate.currentDamage, 0.0f);
    EXPECT_EQ(activeChunkCount, 0);

    const struct {
        const char* key;
        const char* message;
    } nulls[] = {
        {"void CPortalLight::enable{@CPortalLight}(bool)", "CPortalLight::enable - called on NULL object"},
        {"bool CPortalLight::isEnabled{@CPortalLight}()", "CPortalLight::isEnabled - called on NULL object"},
        {"void CPortalLight::setColor{@CPortalLight}(float,float,float)", "CPortalLight::setColor - called on NULL object"},
        {"vector CPortalLight::getColor{@CPortalLight}()", "CPortalLight::getColor - called on NULL object"},
        {"void CPortalLight::setIntensity{@CPortalLight}(float)", "CPortalLight::setIntensity - called on NULL object"},
        {"float CPortalLight::getIntensity{@CPortalLight}()", "CPortalLight::getIntensity - called on NULL object"},
        {"int CRoom::enablePart{@CRoom}(string,bool)", "CRoom::enableParts - called on NULL object"},
        {"string CRoom::getName{@CRoom}()", "CRoom::getName - called on NULL object"},
    };
    for (const auto& entry : nulls) {
        // Five zero words cover the longest of these signatures, whose object is null like every
        // other word.
        u32 nullFrame[5] = {};
        TalvoVirtualMachine::nativeFunctionExceptionMessage = "";
        const TalvoNativeFunction function = portalNative(entry.key);
        if (function != nullptr) {
            function(nullFrame);
            EXPECT_STREQ(TalvoVirtualMachine::nativeFunctionExceptionMessage, entry.message) << entry.key;
        }
    }
    // With no rooms at all a point finds none, with the warning.
    gPortalSet.unload();
    EXPECT_EQ(findRoom(CVector(15, 5, 5)), 0u);
    EXPECT_STREQ(TalvoVirtualMachine::nativeFunctionExceptionMessage,
                 "WARNING: findRoomForPoint - failed?  There aren't any rooms!");
    // The text is a warning, and the code that goes with it is checked beside it.
    EXPECT_EQ(TalvoVirtualMachine::nativeFunctionExceptionCode, -10);
    TalvoVirtualMachine::kill();
}

// Scripts change lights, fog, sky and wind during play. A restart on the loaded set must return
// them to the values in the file, and loading another set must stop the wind as well.
TEST(PortalSetBindings, ARestartOnTheSameSetUndoesWhatScriptsChangedAndEachSetStartsInStillAir)
{
    initScratchMemory();
    SSetDesc desc = threeRooms();
    desc.lights[0].color = 0x00336699u;
    desc.lights[0].intensity = 1.5f;
    desc.fogColor[0] = 20;
    desc.fogColor[1] = 30;
    desc.fogColor[2] = 40;
    desc.fogBegin = 50.0f;
    desc.fogEnd = 600.0f;
    desc.fogMaximum = 0.5f;
    DynamicString loadError;
    const std::string bytes = buildSetFile(desc);
    ASSERT_TRUE(loadSetBytes(gPortalSet, bytes, loadError)) << static_cast<const char*>(loadError);
    TalvoVirtualMachine::init();
    CPortalLight::initClass();
    PortalGlobals::initClass();
    // The wind object has to exist before a script function can change it; it is taken down again
    // at the end.
    CWindActor::InitSDM();
    CPortalLight& lamp = gPortalSet.lights[0];
    const u32 light = toAddress32(&lamp);
    // Changes one thing of each kind through the script functions. The two checks at its end make
    // sure the changes arrived, so that the resets afterwards have something to undo.
    auto play = [light, &lamp]() {
        u32 off[2] = {light, 0};
        portalNative("void CPortalLight::enable{@CPortalLight}(bool)")(off);
        u32 red[4] = {light, floatWord(1.0f), floatWord(0.0f), floatWord(0.0f)};
        portalNative("void CPortalLight::setColor{@CPortalLight}(float,float,float)")(red);
        u32 dim[2] = {light, floatWord(0.25f)};
        portalNative("void CPortalLight::setIntensity{@CPortalLight}(float)")(dim);
        u32 fog[7] = {200, 10, 10, floatWord(1.0f), floatWord(2.0f), floatWord(1.0f), floatWord(3.0f)};
        portalNative("void setFog(int,int,int,float,float,float,float)")(fog);
        // Advances a second so that the fog moves off its loaded values while its ramp is still
        // under way; the reset has to cancel the ramp and not just the current colour.
        gPortalSet.process(1.0f);
        u32 sky[4] = {floatWord(10.0f), floatWord(20.0f), floatWord(30.0f), 1};
        portalNative("void setSkyboxAngle(float,float,float,bool)")(sky);
        u32 heading[1] = {floatWord(90.0f)};
        portalNative("void setGlobalWindHeading(float)")(heading);
        u32 gust[1] = {floatWord(5.0f)};
        portalNative("void setGlobalWindMagnitudeMax(float)")(gust);
        ASSERT_FALSE(lamp.enabled);
        ASSERT_GT(gWind->windVector.length(), 0.0f);
    };
    // Heading, strongest gust and the current vector are checked apart, since clearing the
    // settings alone would leave the present wind blowing.
    auto expectStillAir = [](const char* after) {
        EXPECT_EQ(gWind->heading, 0.0f) << after;
        EXPECT_EQ(gWind->magMax, 0.0f) << after;
        EXPECT_EQ(gWind->windVector, CVector(0, 0, 0)) << after;
    };

    play();
    gPortalSet.resetState();
    EXPECT_TRUE(lamp.enabled);
    EXPECT_EQ(lamp.color & 0xFFFFFFu, 0x336699u);
    EXPECT_EQ(lamp.intensity, 1.5f);
    s32 c[3];
    float fog[3];
    gPortalSet.getFog(&c[0], &c[1], &c[2], &fog[0], &fog[1], &fog[2]);
    EXPECT_EQ(c[0], 20);
    EXPECT_EQ(c[1], 30);
    EXPECT_EQ(c[2], 40);
    EXPECT_EQ(fog[0], 50.0f);
    EXPECT_EQ(fog[1], 600.0f);
    EXPECT_EQ(fog[2], 0.5f);
    // A second without a script call. If the ramp had survived the reset, the fog would drift from
    // its loaded colour here.
    gPortalSet.process(1.0f);
    gPortalSet.getFog(&c[0], &c[1], &c[2], &fog[0], &fog[1], &fog[2]);
    EXPECT_EQ(c[0], 20) << "the ramp the script started is over too";
    EXPECT_EQ(gSkyBox->currentAngles.pitch, 0.0f);
    EXPECT_EQ(gSkyBox->targetAngles.heading, 0.0f);
    expectStillAir("a restart");

    // Another set: the wind the last level's script raised does not blow through it.
    play();
    // Loads over the set in use without an explicit unload, so the load itself has to calm the
    // wind.
    ASSERT_TRUE(loadSetBytes(gPortalSet, buildSetFile(threeRooms()), loadError)) << static_cast<const char*>(loadError);
    expectStillAir("another set");
    CWindActor::ClearSDM();
    gPortalSet.unload();
    TalvoVirtualMachine::kill();
}
