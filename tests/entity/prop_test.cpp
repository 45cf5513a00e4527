// Props and animated models: set-up from a level's properties, shapes from collision parts and what
// they do in the physics world, queries, drawing with fades and camera facing, and the animation
// patterns of animated models.
#include "collision/bounding_volume_tree.h"
#include "collision/collision_info.h"
#include "entity/animated_model.h"
#include "entity/entity.h"
#include "entity/prop.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "foundation/text/text_reader.h"
#include "game/game_base.h"
#include "physics/body.h"
#include "physics/geom.h"
#include "physics/geom_container.h"
#include "physics/physics.h"
#include "physics/shapes.h"
#include "physics/space.h"
#include "render/base_view.h"
#include "render/display_list.h"
#include "render/model_cache.h"
#include "render/render_context.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "tests/render/render_fixture.h"
#include "tests/support/sets/physics_level.h"
#include "tools/lib/model/smb_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Compares component by component with an absolute tolerance. The checks are non-fatal, so one
// call can report all three components and the test goes on.
void expectNear(const CVector& actual, const CVector& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// A closed axis-aligned box from lo to hi as a collision part.
SCollisionMeshDesc boxPart(const std::string& name, const CVector& lo, const CVector& hi)
{
    SCollisionMeshDesc part;
    part.name = name;
    // The bits of i choose the corner: bit 0 takes hi.x, bit 1 hi.y and bit 2 hi.z, so vertex 5
    // (binary 101) is (hi.x, lo.y, hi.z). The triangles below depend on this numbering: 0, 4 and
    // 6, for example, all have bit 0 clear and so lie on the lo.x face.
    for (int i = 0; i < 8; ++i) {
        part.vertices.push_back({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
    }
    // Outward, counter-clockwise seen from outside.
    part.indices = {0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5, 0, 1, 5, 0, 5, 4,
                    2, 6, 7, 2, 7, 3, 0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6};
    return part;
}

// A flat square of side 2 at height y around x on the x axis, facing up.
SCollisionMeshDesc flatPart(const std::string& name, float y, float x)
{
    SCollisionMeshDesc part;
    part.name = name;
    part.vertices = {{x - 1, y, -1}, {x + 1, y, -1}, {x + 1, y, 1}, {x - 1, y, 1}};
    // Wound so that the normals point to +y: from vertex 0 the edges to 2 and 1 are (2, 0, 2) and
    // (2, 0, 0), whose cross product is (0, 4, 0). The vertices share one y, so the part's own
    // bounding box has no height.
    part.indices = {0, 2, 1, 0, 3, 2};
    return part;
}

// The red square of side 2 in the xy plane, drawn, with the collision parts given.
SModelDesc propModel(const std::vector<SCollisionMeshDesc>& parts)
{
    SModelDesc model = squareModel(0xF800);
    model.collisionParts = parts;
    return model;
}

// Runs each test with the class registry, the material and model caches and a physics level with a
// floor in place. Props come from makeProp, which writes the model to disc, reads the prop from
// text and sets it up. The fixture owns them and deletes them in TearDown while the caches are
// still up.
class PropTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // Collision meshes reach their trees through these three hooks: create, load from a
        // stream, delete. They go in before any model is loaded, and TearDown clears them after
        // the model cache is gone, so a mesh being freed can still delete its tree.
        CCollisionMesh::treeHooks = {[]() { return new CBoundingVolumeTree; },
                                     [](CBoundingVolumeTree* tree, CInStream& in) { tree->loadBinary(in, nullptr); },
                                     [](CBoundingVolumeTree* tree) { delete tree; }};
        CGameBase::registerWithFoundation();
        TalvoVirtualMachine::init();
        ASSERT_TRUE(CEntityClassTypeRegistry::InitSDM());
        CEntity::initClass(gActorClassRegistry);
        CGlobalEntity::initClass(gActorClassRegistry);
        CActorBase::initClass(gActorClassRegistry);
        CActor::initClass(gActorClassRegistry);
        CProp::initClass(gActorClassRegistry);
        startMaterialCache();
        CModelCache::init();
        level.addFloor(50.0f);
        level.build();
    }

    void TearDown() override
    {
        // makeProp put the prop on the game's actor list, so it leaves the list before its memory
        // goes; otherwise the list would keep a dangling pointer. Props also go before the caches,
        // because their model instances refer to cached models.
        for (CProp* prop : made) {
            prop->detachFromList();
            delete prop;
        }
        CModelCache::kill();
        CMaterialCache::kill();
        CEntityClassTypeRegistry::ClearSDM();
        TalvoVirtualMachine::kill();
        CCollisionMesh::treeHooks = {nullptr, nullptr, nullptr};
        RenderTest::TearDown();
    }

    // A prop read from level text and set up; the model is written to the disc under the name.
    CProp* makeProp(const std::string& modelName, const SModelDesc& model, const std::string& items,
                    const CVector& where = CVector(0, 0, 0), std::string* setupError = nullptr)
    {
        // The file has to be on disc before setup, which finds the model by the name given in the
        // modelInstance property.
        folder.write("models/" + modelName + ".smb", buildModelFile(model));
        CProp* const prop = new CProp;
        // Recorded before anything can fail, so TearDown frees the prop even when reading or setup
        // goes wrong.
        made.push_back(prop);
        // The items are further property lines, each with its own line end; an empty string leaves
        // the prop's other properties at their defaults.
        const std::string text = "<CProp>\nmodelInstance = \"" + modelName + "\"\n" + items + "</CProp>\n";
        CInStreamMemory in(text.data(), static_cast<int>(text.size()));
        CReader reader(in);
        DynamicString error;
        EXPECT_TRUE(reader.beginBlock("CProp", error));
        EXPECT_TRUE(prop->readText(reader, error)) << static_cast<const char*>(error);
        // The prop stands in its place before setup builds any shapes. A board one unit high
        // placed at y 5, for instance, must have its box centre at 5.5 as soon as makeProp
        // returns.
        prop->warpToEulerAngles(where, kZeroEulerAngles);
        game.addActorToList(prop);
        CStrList warnings;
        const bool ok = prop->setup(error, warnings);
        // Passing setupError drops the check that setup succeeds and hands back the error text
        // instead. It does not demand a failure, so the caller has to check the text itself.
        if (setupError != nullptr) {
            *setupError = static_cast<const char*>(error);
        } else {
            EXPECT_TRUE(ok) << static_cast<const char*>(error);
        }
        return prop;
    }

    CPhysicsLevel level;
    CGameBase game;
    // Owns the props: tests get plain pointers from makeProp and must not delete them.
    std::vector<CProp*> made;
};

TEST(FixBoundingBox, FlatBoxesReachTheMinimumAboutTheirMiddle)
{
    // The large heights matter because float steps grow with the value: near 2047.77 neighbouring
    // floats are about 0.00012 apart, so a box widened to 0.05 on paper can come out slightly
    // thinner after rounding. EXPECT_GE allows no such shortfall.
    const float heights[] = {0.0f, 3.7f, -12.9f, 100.3f, 2047.77f};
    for (float h : heights) {
        for (float thickness : {0.0f, 0.01f, 0.049f}) {
            // Each thickness is below the minimum of 0.05 while x and z are already wide, so y
            // alone has to grow. For height 3.7 and thickness 0.01 the middle is 3.705 and must
            // stay there.
            CBoundingBox3D box(CVector(-1, h, -2), CVector(1, h + thickness, 2));
            fixBoundingBox(box);
            EXPECT_GE(box.max.y - box.min.y, 0.05f) << h << " " << thickness;
            EXPECT_NEAR((box.min.y + box.max.y) * 0.5f, h + thickness * 0.5f, 1e-3f) << h;
            EXPECT_EQ(box.max.x - box.min.x, 2.0f);
        }
    }
}

TEST_F(PropTest, ShapesByPartName)
{
    struct SCase {
        const char* name;
        int geomClass;
        const char* message;
    };
    // The part's name picks the shape: a name without a shape word gives a box, box wins over
    // sphere when both words occur, and upper case counts like lower case.
    const SCase cases[] = {
        {"door_box_01", kGeomClassBox, nullptr},
        {"handle", kGeomClassBox, nullptr},
        {"a_SPHERE_BOX", kGeomClassBox, nullptr},
        {"lid.sphere", kGeomClassSphere, nullptr},
        {"rod_capsule", kGeomClassCapsule, nullptr},
        {"pillar.CYLINDER", kGeomClassCylinder, nullptr},
    };
    std::vector<SCollisionMeshDesc> parts;
    for (const SCase& c : cases) {
        // Long in z, along which a capsule fitted to the box lies.
        parts.push_back(boxPart(c.name, CVector(-0.5f, 0, -1.5f), CVector(0.5f, 1, 1.5f)));
    }
    // Without useCollisionParts setup builds no shapes, so the loop can ask for them one at a time
    // by part index.
    CProp* const prop = makeProp("parts", propModel(parts), "");
    for (int i = 0; i < static_cast<int>(sizeof cases / sizeof cases[0]); ++i) {
        const SCase& c = cases[i];
        DynamicString error;
        CStrList warnings;
        // The container belongs to the caller here and is not entered in the prop's geoms, which
        // is why the loop deletes it after the checks.
        CGeomContainer* const container = prop->addCollisionGeom(i, error, warnings);
        if (c.message != nullptr) {
            EXPECT_EQ(container, nullptr) << c.name;
            EXPECT_STREQ(error, c.message);
            continue;
        }
        ASSERT_NE(container, nullptr) << c.name << ": " << static_cast<const char*>(error);
        ASSERT_NE(container->single, nullptr);
        EXPECT_EQ(GeomGetClass(container->single), c.geomClass) << c.name;
        // The link back to the prop is how a geom met in the physics world can be traced to its
        // actor.
        EXPECT_EQ(GeomGetActor(container->single), prop);
        EXPECT_EQ(container->single->categoryBits, 0x1u);
        EXPECT_EQ(container->single->collideBits, 0x10D6u);
        delete container;
    }
    DynamicString error;
    CStrList warnings;
    // An index below zero must be refused with null, not used to reach before the first part.
    EXPECT_EQ(prop->addCollisionGeom(-1, error, warnings), nullptr);
}

TEST_F(PropTest, SetUpFlagsAndTheBaseAnswerWithoutShapes)
{
    CProp* const plain = makeProp("plain", propModel({boxPart("top_box", CVector(-1, 0, -1), CVector(1, 1, 1))}), "");
    // The flag word is compared whole, so any extra flag fails the test. A prop that has built its
    // shapes is expected to hold the same word with kActorFlagCollidable added.
    EXPECT_EQ(plain->flags, 0x9u);
    EXPECT_TRUE(plain->geoms.n() == 0);
    struct SCase {
        int purpose;
        bool hit;
    };
    // The ray runs down through the box part in all three cases, yet the expected answer changes
    // with the purpose. Without shapes, then, it is not the part's geometry that decides.
    for (const SCase& c : {SCase{7, true}, SCase{2, false}, SCase{0, false}}) {
        CCollisionInfo query;
        query.setupRay(CVector(0, 5, 0), CVector(0, -5, 0));
        query.purpose = c.purpose;
        EXPECT_EQ(plain->collideWithMe(query), c.hit) << c.purpose;
    }

    std::string error;
    // The square model has no collision parts, so asking for them makes setup fail. The prop must
    // then withdraw the request itself: useCollisionParts goes back to false and the collidable
    // flag stays clear.
    CProp* const bare = makeProp("bare", squareModel(0xF800), "useCollisionParts = 1\n", CVector(), &error);
    EXPECT_EQ(error, "Model for CProp does not have any collision parts.");
    EXPECT_FALSE(bare->useCollisionParts);
    EXPECT_EQ(bare->flags & kActorFlagCollidable, 0u);
}

TEST_F(PropTest, AFailingShapeLeavesNoShapesBehind)
{
    // Taken once the level is built, so the level's own geoms are in the count and the comparison
    // at the end shows just what the prop left behind.
    const int before = gPhysics->mainSpace->count;
    std::string error;
    // The order of the parts matters: the box succeeds first and the capsule fails after it, so
    // setup has a finished shape to take back. With the capsule first there would be nothing to
    // undo.
    CProp* const prop = makeProp("broken",
                                 propModel({boxPart("top_box", CVector(-1, 0, -1), CVector(1, 1, 1)),
                                            // Wider than long: no capsule fits it.
                                            boxPart("rail_capsule", CVector(-1, 0, -0.5f), CVector(1, 1, 0.5f))}),
                                 "useCollisionParts = 1\n", CVector(), &error);
    // The sizes follow from the part: x from -1 to 1 is 2, y from 0 to 1 is 1 and z from -0.5 to
    // 0.5 is 1. A capsule lies along z, and here z is shorter than x.
    EXPECT_EQ(error, "CProp::addCollisionGeom: Invalid bounding box for capsule: X:2.000000 Y:1.000000 Z:1.000000 - "
                     "adding part: rail_capsules");
    EXPECT_FALSE(prop->useCollisionParts);
    EXPECT_EQ(prop->geoms.n(), 0);
    EXPECT_EQ(gPhysics->mainSpace->count, before);
}

TEST_F(PropTest, ShapesFollowThePropAndHoldBodies)
{
    // A 2 x 1 x 2 board standing on the origin, and a flat sheet at height 3.7 beside it, both
    // turned with the prop.
    CProp* const prop =
        makeProp("board",
                 propModel({boxPart("board_box", CVector(-1, 0, -1), CVector(1, 1, 1)), flatPart("sheet", 3.7f, 3.0f)}),
                 "useCollisionParts = 1\n", CVector(0, 5, 0));
    EXPECT_EQ(prop->flags, 0x9u | kActorFlagCollidable);
    ASSERT_EQ(prop->geoms.n(), 2);
    dxGeom* const board = prop->geoms[0]->single;
    dxGeom* const sheet = prop->geoms[1]->single;
    // Geoms sit at the middle of their part's box, not at the prop's origin: the board spans 0 to
    // 1 above the prop at 5, giving 5.5, and the sheet lies at 5 + 3.7 = 8.7.
    EXPECT_FLOAT_EQ(GeomGetPosition(board)[1], 5.5f);
    EXPECT_NEAR(GeomGetPosition(sheet)[1], 8.7f, 1e-5f);
    // The sheet has no thickness in the model, so its shape must have been widened to the minimum
    // for bodies to rest on it.
    EXPECT_GE(prop->geoms[1]->singleSize.y, 0.05f);

    CMatrix turned;
    turned.genMatrix(CEulerAngles(0.0f, kHalfPi, 0.0f));
    const CVector to(20, 5, 0);
    prop->setPos(&to, &turned);
    // The board is centred on the prop's origin in x and z, so the turn leaves its centre at x 20.
    // The sheet, 3 units off the origin, is carried round by the same turn, as checked further
    // down.
    EXPECT_FLOAT_EQ(GeomGetPosition(board)[0], 20.0f);
    // Entry 2 of the geom's rotation is the third of its first row, so it is held against m[0][2].
    // A transposed copy would put m[2][0] there.
    EXPECT_NEAR(GeomGetRotation(board)[2], turned.m[0][2], 1e-6f);

    prop->onEnabled(false);
    EXPECT_FALSE(GeomIsEnabled(board));
    prop->onEnabled(true);
    EXPECT_TRUE(GeomIsEnabled(sheet));

    // Queries meet the collision meshes, and not a part switched off.
    CCollisionInfo query;
    query.setupRay(CVector(20, 7, 0), CVector(20, 0, 0));
    EXPECT_TRUE(prop->collideWithMe(query));
    // The ray is 7 long and the board's top lies at 5 + 1 = 6, so it is met after 1 unit; maxT
    // comes back as that fraction of the ray.
    EXPECT_NEAR(query.maxT, 1.0f / 7.0f, 1e-4f);
    EXPECT_EQ(prop->modelInstance.enablePartsByNamePattern("board*", false), 1);
    CCollisionInfo missing;
    // A fresh query, so the shortened maxT of the first hit plays no part. This ray starts above
    // the board's top at 6 and would meet it if the part were still on; the sheet is too far to
    // the side to be hit.
    missing.setupRay(CVector(20, 6.5f, 0), CVector(20, 0, 0));
    EXPECT_FALSE(prop->collideWithMe(missing));
    prop->modelInstance.enablePartsByNamePattern("board*", true);

    // Balls dropped on the board and on the sheet come to rest on them.
    const CVector sheetAt(GeomGetPosition(sheet)[0], GeomGetPosition(sheet)[1], GeomGetPosition(sheet)[2]);
    expectNear(sheetAt, to + turned.transform(CVector(3, 3.7f, 0)));
    // Dropped a little off centre but well within the board, which reaches 1 unit from its middle.
    // At rest the ball's centre is its radius above the top: 6 + 0.5 = 6.5.
    dxBody* const onBoard = level.addSphere(0.5f, 1.0f, CVector(20.2f, 9, 0.1f));
    dxBody* const onSheet = level.addSphere(0.5f, 1.0f, sheetAt + CVector(0.1f, 2, 0));
    // 150 frames of a thirtieth of a second make five seconds, time for the balls to fall and
    // settle before their heights are read.
    for (int frame = 0; frame < 150; ++frame) {
        gPhysics->process(1.0f / 30.0f, 4);
    }
    EXPECT_NEAR(BodyGetPosition(onBoard)[1], 6.5f, 0.1f);
    EXPECT_NEAR(BodyGetPosition(onBoard)[0], 20.2f, 0.2f);
    EXPECT_NEAR(BodyGetPosition(onSheet)[1], sheetAt.y + 0.5f, 0.1f);
}

TEST_F(PropTest, DrawingWithAlphaAndCameraFacing)
{
    CBaseView view;
    // The prop stands at the origin, so the camera is seen along (1, 1, 0). Turning by heading
    // alone drops the height and gives (1, 0, 0); adding pitch keeps it and gives the normalised
    // diagonal.
    view.viewPosition = CVector(10, 10, 0);
    CDisplayList list;
    list.ownerView = &view;
    CProp* const prop = makeProp("square", squareModel(0xF800), "");

    struct SCase {
        const char* name;
        float alpha;
        u32 propFlags;
        bool drawn;
        // The way the node's forward axis must point.
        CVector forward;
    };
    const CVector tilted = CVector(1, 1, 0) * (1.0f / sqrtf(2.0f));
    const SCase cases[] = {
        {"hidden", 0.0f, 0, false, CVector()},
        {"half faded", 0.5f, 0, true, CVector(0, 0, 1)},
        {"turns to the camera", 1.0f, CProp::kFlagFaceCameraHeading, true, CVector(1, 0, 0)},
        {"turns and tilts to the camera", 1.0f, CProp::kFlagFaceCameraHeading | CProp::kFlagFaceCameraPitch, true,
         tilted},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        list.reset();
        // Given again after each reset, because the cases that turn to the camera need the view's
        // position.
        list.ownerView = &view;
        prop->mCurrentAlpha = c.alpha;
        prop->propFlags = c.propFlags;
        CDisplayListNode* const node = prop->addPropToDisplayList(list);
        // Whatever addPropToDisplayList pushes on the list it must pop again, also when it adds no
        // node for a hidden prop.
        EXPECT_EQ(list.instanceDepth, 0);
        if (!c.drawn) {
            EXPECT_EQ(node, nullptr);
            EXPECT_EQ(list.getNodeCount(), 0);
            continue;
        }
        ASSERT_NE(node, nullptr);
        // The node's alpha counts only with the fade flag, which a faded prop sets with it.
        EXPECT_EQ((node->flags & CDisplayListNode::kFlagAlpha) != 0, c.alpha < 1.0f);
        if (c.alpha < 1.0f) {
            EXPECT_FLOAT_EQ(node->alpha, c.alpha);
        }
        EXPECT_TRUE(node->customAmbientEnabled);
        EXPECT_NE(node->flags & CDisplayListNode::kFlagCustomAmbient, 0);
        // The shadow flag must be off on an ordinary prop; kFlagKeepShadow, tried after the loop,
        // is what leaves it on.
        EXPECT_EQ(node->flags & CDisplayListNode::kFlagShadowCaster, 0);
        expectNear(node->orientation.getColumn(2), c.forward);
    }

    // The shadow flag kept, the rim light and the sort bias within its bounds.
    list.reset();
    // The last case left the camera flags on the prop, so alpha and flags are set afresh before
    // the remaining options are tried on one node.
    prop->mCurrentAlpha = 1.0f;
    prop->propFlags = CProp::kFlagKeepShadow;
    prop->bCustomRimLightEnabled = true;
    prop->useAlphaBias = true;
    prop->alphaSortBias = 1000000.0f;
    prop->alphaSortRadius = 3.0f;
    CDisplayListNode* const node = prop->addPropToDisplayList(list);
    ASSERT_NE(node, nullptr);
    EXPECT_NE(node->flags & CDisplayListNode::kFlagShadowCaster, 0);
    EXPECT_NE(node->flags & CDisplayListNode::kFlagCustomAmbientSecond, 0);
    EXPECT_EQ(node->sortBias, 1000000.0f);
    // With useAlphaBias on, the node takes alphaSortRadius as its radius in place of the model's
    // own.
    EXPECT_EQ(node->radius, 3.0f);

    // A global switch, so it has to go back on: left off, it would keep props undrawn in any test
    // run later in the same process.
    gRenderProps = false;
    EXPECT_FALSE(prop->addToDisplayList(list));
    gRenderProps = true;
}

// ---------------------------------------------------------------------------------------------
// Animated models

class AnimatedModelTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Eleven frames at 10 a second: one second end to end.
        SModelDesc desc;
        desc.tags = {"spout"};
        desc.frameCount = 11;
        desc.frameRate = 10.0f;
        // The header alone is enough here: these tests move the animation and draw nothing.
        const std::string bytes = buildModelHeader(desc);
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        DynamicString error;
        ASSERT_TRUE(model.loadHeader(in, error)) << static_cast<const char*>(error);
        animated.modelInstance.setModelPtr(&model);
    }

    // Declared before the animated model, and so destroyed after it, because the model instance
    // keeps a pointer to this object.
    CModel model;
    CAnimatedModel animated;
};

TEST_F(AnimatedModelTest, PatternsOverTime)
{
    struct SCase {
        const char* name;
        int pattern;
        bool forward;
        float speed;
        float seconds;
        float fraction;
        bool stillPlaying;
    };
    // The once pattern counts the speed twice, so 0.1 s at speed 2 covers 0.1 * 2 * 2 = 0.4. The
    // triangle and the sine take one second out and one back, which puts the triangle at 0.5 again
    // after 1.5 s. Going backward, the saw falls from the end: 1 - 0.25 = 0.75.
    const SCase cases[] = {
        {"once forward", 0, true, 1.0f, 0.3f, 0.3f, true},
        {"once at double speed goes four times as far", 0, true, 2.0f, 0.1f, 0.4f, true},
        {"once forward to the end", 0, true, 1.0f, 1.2f, 1.0f, false},
        {"once backward to the start", 0, false, 1.0f, 0.2f, 0.0f, false},
        {"saw", 1, true, 1.0f, 0.25f, 0.25f, true},
        {"saw wraps", 1, true, 1.0f, 1.25f, 0.25f, true},
        {"saw backward", 1, false, 1.0f, 0.25f, 0.75f, true},
        {"triangle out", 2, true, 1.0f, 0.5f, 0.5f, true},
        {"triangle back", 2, true, 1.0f, 1.5f, 0.5f, true},
        {"triangle at the far end", 2, true, 1.0f, 1.0f, 1.0f, true},
        {"sine starts at the first frame", 3, true, 1.0f, 0.0f, 0.0f, true},
        {"sine halfway", 3, true, 1.0f, 0.5f, 0.5f, true},
        {"sine at the far end", 3, true, 1.0f, 1.0f, 1.0f, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One object serves all the cases, so position, speed, waveform and time are set anew each
        // time. setupWaveform comes after the pattern and direction it has to work from.
        animated.modelInstance.setToPercent(0.0f);
        animated.playPattern = c.pattern;
        animated.playsForward = c.forward;
        animated.speed = c.speed;
        animated.playing = true;
        animated.waveform.reset();
        animated.setupWaveform();
        animated.waveformTime = 0.0f;
        // Started at 0.1, the once pattern going backward reaches the first frame after 0.1 s of
        // its 0.2 s and must stop there without going below zero.
        if (!c.forward && c.pattern == 0) {
            animated.modelInstance.setToPercent(0.1f);
        }
        // For a case of zero seconds the loop does not run, and this starting value is what gets
        // compared.
        float fraction = animated.modelInstance.getCurrentPercent();
        // In small steps, as frames would come.
        for (float t = 0.0f; t < c.seconds - 1e-6f; t += 0.05f) {
            fraction = animated.advanceAnimation(fminf(0.05f, c.seconds - t));
        }
        EXPECT_NEAR(fraction, c.fraction, 1e-4f);
        EXPECT_NEAR(animated.modelInstance.getCurrentPercent(), c.fraction, 1e-4f);
        EXPECT_EQ(animated.playing, c.stillPlaying);
    }
}

TEST_F(AnimatedModelTest, WaveformTypes)
{
    // At time 0.2 of a one-second cycle, and at 0.8.
    struct SCase {
        int type;
        float early;
        float late;
    };
    // Type 1 rises with time, types 2 and 5 are steps opposite to each other, and type 4 rises to
    // the middle and falls again, so 0.2 and 0.8 both give 0.4. Type 3 is sin(2 * pi * t),
    // negative at 0.8, so the result is not held to 0..1. Type 9 has no waveform and gives 0.
    const SCase cases[] = {{0, 0.0f, 0.0f},
                           {1, 0.2f, 0.8f},
                           {2, 0.0f, 1.0f},
                           {3, sinf(0.4f * kPi), sinf(1.6f * kPi)},
                           {4, 0.4f, 0.4f},
                           {5, 1.0f, 0.0f},
                           {6, 0.0f, 1.0f},
                           {9, 0.0f, 0.0f}};
    animated.playPattern = 1;
    for (const SCase& c : cases) {
        animated.waveform.reset();
        // Filled in by hand without setupWaveform, so each type can be tried apart from the play
        // patterns.
        animated.waveform.type = c.type;
        animated.waveform.amplitude = 1.0f;
        animated.waveform.frequency = 1.0f;
        animated.waveformTime = 0.0f;
        animated.speed = 1.0f;
        EXPECT_NEAR(animated.advanceAnimation(0.2f), c.early, 1e-4f) << c.type;
        // The time adds up over calls: 0.2 from the first and 0.6 now make the 0.8 of the table.
        EXPECT_NEAR(animated.advanceAnimation(0.6f), c.late, 1e-4f) << c.type;
    }
}

TEST_F(AnimatedModelTest, SpeedRampsToItsTargetAndAStopEndsPlaying)
{
    animated.playPattern = 1;
    animated.setupWaveform();
    animated.playing = true;
    animated.targetSpeed = 2.0f;
    animated.speedRate = 1.0f;
    animated.process(0.5f);
    EXPECT_FLOAT_EQ(animated.speed, 1.5f);
    // A full step would give 1.5 + 0.75 = 2.25. The speed must stop at the target instead, and the
    // rate drops to 0 to mark the ramp as finished.
    animated.process(0.75f);
    EXPECT_FLOAT_EQ(animated.speed, 2.0f);
    EXPECT_EQ(animated.speedRate, 0.0f);

    // A target below zero is a request to stop. The step would take the speed from 2 to -2, but it
    // ends at 0, not at the target, and playing is switched off.
    animated.targetSpeed = -1.0f;
    animated.speedRate = -4.0f;
    animated.process(1.0f);
    EXPECT_EQ(animated.speed, 0.0f);
    EXPECT_FALSE(animated.playing);
    const float frozen = animated.modelInstance.getCurrentPercent();
    animated.process(1.0f);
    EXPECT_EQ(animated.modelInstance.getCurrentPercent(), frozen);
}

}  // namespace
