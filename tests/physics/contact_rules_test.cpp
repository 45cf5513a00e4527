// The contact rules: which pairs make contact groups, with which bodies, the surface each pair of
// materials gives, the wake and jointed lists, and warm starting from the previous step's contacts.
#include "entity/character_base.h"
#include "physics/body.h"
#include "physics/contact_group.h"
#include "physics/geom.h"
#include "physics/joint_group.h"
#include "physics/joint_kinds.h"
#include "physics/kernel_math.h"
#include "physics/physics.h"
#include "physics/shapes.h"
#include "physics/world.h"

#include "physics_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Feeds hand-made contact points for a pair of geoms to CPhysics::processContacts and checks the
// joints it leaves on the bodies, so no collider runs here. bodyGeom and staticGeom make the pair,
// collide fills the shared contact array and passes it in, and newestGroup fetches the resulting
// group from a body. No test steps the world, so groups gather on the bodies within a test, and a
// check has to follow the pass it belongs to. kDefaultMode is the surface mode expected where no
// special rule of the materials changes it.
const u32 kDefaultMode = 0x3014;

// The fixture is built anew for each test, so changes to the context, the lists or the world do
// not carry over. Within one test they do last: once context.space is changed, the later collide
// calls all use the new value.
class ContactRulesTest : public testing::Test {
protected:
    void SetUp() override
    {
        world = WorldCreate();
        group = JointGroupCreate(0);
        physics = std::make_unique<CPhysics>();
        // The rules only compare the pass's space with the main space.
        physics->mainSpace = reinterpret_cast<dxSpace*>(&mainSpaceStandIn);
        // The space here equals physics->mainSpace, which makes every collide call a main-space
        // pass unless a test changes it. In such a pass a sleeping body that is touched goes on
        // the wake list instead of waking at once.
        context = {world, physics->mainSpace, group};
    }
    void TearDown() override
    {
        // The stand-in is no space to destroy.
        physics->mainSpace = nullptr;
        // The geoms go while the world and its bodies still exist, because a body geom holds a
        // pointer to its body.
        for (dxGeom* geom : geoms) {
            GeomDestroy(geom);
        }
        // The joints in the group point at the world, so the group is emptied before the world
        // goes.
        JointGroupDestroy(group);
        WorldDestroy(world);
    }

    // An awake body at the position with a sphere geom of the material.
    dxGeom* bodyGeom(EGeomMaterial material, float x = 0.0f, float y = 0.0f, float z = 0.0f)
    {
        dxBody* const body = BodyCreate(world);
        BodySetPosition(body, x, y, z);
        BodyEnable(body);
        // The sphere's size has no bearing on the contact points, which collide writes by hand.
        // The geom is put in no space, so the geoms list is what gets it destroyed.
        dxGeom* const geom = CreateSphere(nullptr, 1.0f);
        GeomSetBody(geom, body);
        GeomSetMaterial(geom, material);
        geoms.push_back(geom);
        return geom;
    }

    // A geom with no body, placed by its own position. With the default arguments the box is 2
    // high and centred at y = -1, so its top is at -1 + 2 / 2 = 0, the height at which collide
    // puts its contacts by default.
    dxGeom* staticGeom(EGeomMaterial material, float x = 0.0f, float y = -1.0f, float z = 0.0f)
    {
        dxGeom* const geom = CreateBox(nullptr, 10.0f, 2.0f, 10.0f);
        GeomSetPosition(geom, x, y, z);
        GeomSetMaterial(geom, material);
        geoms.push_back(geom);
        return geom;
    }

    // n contacts at the origin with the normal towards g1 and the depth.
    int collide(dxGeom* g1, dxGeom* g2, int n = 1, float nx = 0.0f, float ny = 1.0f, float nz = 0.0f,
                float depth = 0.1f, float px = 0.0f, float py = 0.0f, float pz = 0.0f)
    {
        // Each entry starts as a fresh Contact, so nothing from an earlier call, such as a
        // surface, reaches this one.
        contacts.assign(static_cast<size_t>(n), Contact());
        for (int i = 0; i < n; ++i) {
            ContactGeom& c = contacts[static_cast<size_t>(i)].geom;
            // Contacts are one unit apart along x: with px = 0.1 they lie at 0.1, 1.1, 2.1. This
            // lets a test tell them apart by position and keeps a small shift nearer to the same
            // contact than to its neighbour.
            c.position[0] = px + static_cast<float>(i);
            c.position[1] = py;
            c.position[2] = pz;
            c.normal[0] = nx;
            c.normal[1] = ny;
            c.normal[2] = nz;
            c.depth = depth;
        }
        // The result is the number of contact joints made, which is 0 when the rules refuse the
        // pair.
        return physics->processContacts(&context, g1, g2, contacts.data(), n);
    }

    // The newest group on the body's contacts of this step.
    static dxJointContactGroup* newestGroup(const dxGeom* geom) { return geom->body->contacts->group; }

    // Only the address matters. It is not a space, so nothing may read through it, and TearDown
    // clears the pointer before CPhysics is destroyed.
    int mainSpaceStandIn = 0;
    dxWorld* world = nullptr;
    dxJointGroup* group = nullptr;
    std::unique_ptr<CPhysics> physics;
    SPhysicsContext context = {};
    // Every geom made by the two helpers, kept for TearDown. Tests must not destroy these
    // themselves, or they would be destroyed twice.
    std::vector<dxGeom*> geoms;
    std::vector<Contact> contacts;
};

TEST_F(ContactRulesTest, GroupBlockLinksAndCounts)
{
    dxGeom* const g1 = bodyGeom(eGeomMaterialDefault, 0, 1, 0);
    dxGeom* const g2 = bodyGeom(eGeomMaterialDefault, 0, -1, 0);
    ASSERT_EQ(collide(g1, g2, 3), 3);
    EXPECT_EQ(world->contactCount, 3);
    // newestGroup reads through the body and its contacts without a check, so it may be called
    // only after a pass that made joints. That is why the count is asserted first.
    dxJointContactGroup* const made = newestGroup(g1);
    EXPECT_EQ(newestGroup(g2), made);
    EXPECT_EQ(made->g1, g1);
    EXPECT_EQ(made->g2, g2);
    EXPECT_EQ(made->count, 3);
    for (int i = 0; i < 3; ++i) {
        const dxJointContact& joint = made->joints()[i];
        EXPECT_EQ(joint.vtable, &__contact_vtable);
        EXPECT_EQ(joint.world, world);
        // An exact comparison: with a body on both sides and g1 in the first link, the reverse
        // flag must be absent.
        EXPECT_EQ(joint.flags, kJointInGroup);
        EXPECT_EQ(joint.link[0].body, g1->body);
        EXPECT_EQ(joint.link[1].body, g2->body);
        // Contact i was written at x = i, so this also shows that the joints keep the order of the
        // input.
        EXPECT_EQ(joint.contact.geom.position[0], static_cast<float>(i));
        EXPECT_EQ(joint.contact.surface.mode, kDefaultMode);
        EXPECT_FLOAT_EQ(joint.contact.surface.mu, 0.82f);
        EXPECT_FLOAT_EQ(joint.contact.surface.bounce, 0.1f);
        EXPECT_FLOAT_EQ(joint.contact.surface.softCFM, 1e-5f);
    }
    // Contact joints stay out of the bodies' joint lists and the world's.
    EXPECT_EQ(g1->body->firstJointLink, nullptr);
    EXPECT_EQ(world->jointCount, 0);
    // Local positions in both geoms' frames.
    EXPECT_TRUE(near3(&made->joints()[1].contact.localPos1.x, 1, -1, 0));
    // Contact 1 is at (1, 0, 0) in the world. Taking away g1's centre (0, 1, 0) gives the (1, -1,
    // 0) above, and taking away g2's centre (0, -1, 0) gives (1, 1, 0); neither body is turned.
    EXPECT_TRUE(near3(&made->joints()[1].contact.localPos2.x, 1, 1, 0));
}

TEST_F(ContactRulesTest, JointedBodiesMakeNothing)
{
    dxGeom* const g1 = bodyGeom(eGeomMaterialDefault, 0, 1, 0);
    dxGeom* const g2 = bodyGeom(eGeomMaterialDefault, 0, -1, 0);
    dxJoint* const hinge = JointCreateHinge(world, nullptr);
    // The joint between the two bodies is what excludes the pair. The same placement without it
    // makes contacts in the test above.
    JointAttach(hinge, g1->body, g2->body);
    EXPECT_EQ(collide(g1, g2), 0);
    EXPECT_EQ(world->contactCount, 0);
    EXPECT_EQ(g1->body->contacts, nullptr);
    // Both are awake, jointed and touched: listed once each, however often they touch.
    EXPECT_EQ(collide(g1, g2), 0);
    // Two passes over the same pair still leave two entries, in the order the geoms were passed.
    ASSERT_EQ(physics->jointedList.count, 2);
    EXPECT_EQ(physics->jointedList.geoms[0], g1);
    EXPECT_EQ(physics->jointedList.geoms[1], g2);
}

TEST_F(ContactRulesTest, SleepingBodiesAndTheWakeList)
{
    dxGeom* const sleeper = bodyGeom(eGeomMaterialDefault);
    BodyDisable(sleeper->body);
    dxGeom* const ground = staticGeom(eGeomMaterialDefault);
    EXPECT_EQ(collide(sleeper, ground), 1);
    // The contact with the ground is made, but a geom without a body wakes nobody, so the sleeper
    // is not listed.
    EXPECT_EQ(physics->wakeList.count, 0);

    dxGeom* const a = bodyGeom(eGeomMaterialDefault, 2, 0, 0);
    dxGeom* const b = bodyGeom(eGeomMaterialDefault, -2, 0, 0);
    dxGeom* const other = bodyGeom(eGeomMaterialDefault, 0, 3, 0);
    BodyDisable(other->body);
    // Only a repeat of the newest entry is refused.
    collide(a, sleeper);
    // The sleeper is recognised in either place of the pair. It is already the newest entry from
    // the call before, so it is not added again.
    collide(sleeper, b);
    collide(a, b);
    collide(b, sleeper);
    collide(a, other);
    collide(b, sleeper);
    // The list grows as follows: a with sleeper adds sleeper, the next three calls add nothing, a
    // with other adds other, and b with sleeper adds sleeper again because the newest entry is now
    // other. Whoever reads the list must therefore accept the same geom more than once.
    ASSERT_EQ(physics->wakeList.count, 3);
    EXPECT_EQ(physics->wakeList.geoms[0], sleeper);
    EXPECT_EQ(physics->wakeList.geoms[1], other);
    EXPECT_EQ(physics->wakeList.geoms[2], sleeper);
    // Being listed does not wake the body; during a main-space pass it stays asleep.
    EXPECT_FALSE(BodyIsEnabled(sleeper->body));

    // The set world's pass wakes at once instead.
    context.space = nullptr;
    // A null space differs from the main space, so the body is enabled during the call and the
    // list keeps its three entries.
    collide(a, other);
    EXPECT_TRUE(BodyIsEnabled(other->body));
    EXPECT_EQ(physics->wakeList.count, 3);
}

TEST_F(ContactRulesTest, LockedFirstBodyGivesReversedOneBodyJoints)
{
    dxGeom* const locked = bodyGeom(eGeomMaterialDefault, 0, -1, 0);
    BodyLock(locked->body);
    dxGeom* const free = bodyGeom(eGeomMaterialDefault, 0, 1, 0);
    // A locked body counts as having no body. The joint needs the free body in its first link, so
    // the pair is swapped and kJointReverse records that the first link belongs to the second
    // geom.
    ASSERT_EQ(collide(locked, free, 2), 2);
    const dxJointContactGroup* const made = newestGroup(free);
    EXPECT_EQ(locked->body->contacts, nullptr);
    for (int i = 0; i < 2; ++i) {
        const dxJointContact& joint = made->joints()[i];
        EXPECT_EQ(joint.link[0].body, free->body);
        EXPECT_EQ(joint.link[1].body, nullptr);
        EXPECT_EQ(joint.flags, kJointInGroup | kJointReverse);
    }
    // Two held bodies make nothing.
    dxGeom* const other = bodyGeom(eGeomMaterialDefault, 3, 0, 0);
    BodyLock(other->body);
    // With both bodies locked there is no body left to carry a joint, so the pass returns 0.
    EXPECT_EQ(collide(locked, other), 0);
}

TEST_F(ContactRulesTest, SurfacesByMaterialPair)
{
    struct SCase {
        EGeomMaterial m1;
        EGeomMaterial m2;
        u32 mode;
        float mu;
        float softERP;
        float softCFM;
    };
    const float unlimited = 1e30f;
    // Some pairs follow one side's material: sticky with slick takes the low friction 0.2, while
    // sticky with soft is unlimited. The level-sticky, no-contact-cache and conveyor rows expect
    // the plain default surface, because what sets these materials apart needs more than this
    // table gives: certain collide bits, contacts from a previous step, or second place in the
    // pair with an owner.
    const SCase cases[] = {
        {eGeomMaterialDefault, eGeomMaterialDefault, kDefaultMode, 0.82f, 0.5f, 1e-5f},
        {eGeomMaterialSticky, eGeomMaterialSlick, kDefaultMode, 0.2f, 0.5f, 1e-5f},
        {eGeomMaterialSticky, eGeomMaterialSoft, 0x14, unlimited, 0.5f, 1e-5f},
        {eGeomMaterialSoft, eGeomMaterialSoft, 0x18, 0.05f, 0.1f, 1e-5f},
        {eGeomMaterialSoft, eGeomMaterialPlain, 0x18, unlimited, 0.1f, 1e-5f},
        {eGeomMaterialNoBounce, eGeomMaterialNoBounce, 0x3010, 0.82f, 0.5f, 1e-5f},
        {eGeomMaterialNoBounceToo, eGeomMaterialNoRule, 0x3010, 0.82f, 0.5f, 1e-5f},
        {eGeomMaterialFirm, eGeomMaterialSticky, 0x3018, 0.1f, 1.0f, 0.0f},
        {eGeomMaterialSoftBody, eGeomMaterialDefault, 0x301C, 0.82f, 0.5f, 1e-5f},
        {eGeomMaterialLevelSticky, eGeomMaterialDefault, kDefaultMode, 0.82f, 0.5f, 1e-5f},
        {eGeomMaterialNoContactCache, eGeomMaterialDefault, kDefaultMode, 0.82f, 0.5f, 1e-5f},
        {eGeomMaterialConveyor, eGeomMaterialDefault, kDefaultMode, 0.82f, 0.5f, 1e-5f},
        {eGeomMaterialWallSlide, eGeomMaterialSticky, 0x3018, 0.05f, 0.1f, 0.01f},
    };
    for (const SCase& c : cases) {
        // New bodies for each row, so the group read below cannot come from an earlier row.
        dxGeom* const g1 = bodyGeom(c.m1, 0, 1, 0);
        dxGeom* const g2 = bodyGeom(c.m2, 0, -1, 0);
        ASSERT_EQ(collide(g1, g2), 1);
        const SurfaceParameters& surface = newestGroup(g1)->joints()[0].contact.surface;
        EXPECT_EQ(surface.mode, c.mode) << c.m1 << " " << c.m2;
        EXPECT_FLOAT_EQ(surface.mu, c.mu) << c.m1 << " " << c.m2;
        EXPECT_FLOAT_EQ(surface.softERP, c.softERP) << c.m1 << " " << c.m2;
        EXPECT_FLOAT_EQ(surface.softCFM, c.softCFM) << c.m1 << " " << c.m2;
        // The rules are symmetric for these pairs; a conveyor second needs an owner.
        if (c.m1 == eGeomMaterialConveyor) {
            continue;
        }
        // For the swapped pair only the mode is compared; friction and softness are checked in the
        // first order.
        ASSERT_EQ(collide(g2, g1), 1);
        EXPECT_EQ(newestGroup(g2)->joints()[0].contact.surface.mode, c.mode) << c.m2 << " " << c.m1;
    }

    // Level-sticky holds only for a geom that collides with the level alone.
    dxGeom* const levelOnly = bodyGeom(eGeomMaterialLevelSticky, 0, 1, 0);
    // The table pairs the same two materials without setting these bits and expects kDefaultMode.
    // With the bits at exactly 1 the mode becomes 0x14.
    GeomSetCollideBits(levelOnly, 1);
    dxGeom* const ground = staticGeom(eGeomMaterialDefault);
    collide(levelOnly, ground);
    EXPECT_EQ(newestGroup(levelOnly)->joints()[0].contact.surface.mode, 0x14u);
}

TEST_F(ContactRulesTest, CustomContactsAreCopiedWhole)
{
    dxGeom* const g1 = bodyGeom(eGeomMaterialDefault, 0, 1, 0);
    dxGeom* const g2 = staticGeom(eGeomMaterialCustom);
    // Filled by hand because collide resets every surface, and the surface is what a custom
    // material passes on.
    contacts.assign(1, Contact());
    contacts[0].geom.normal[1] = 1.0f;
    contacts[0].geom.depth = 0.2f;
    contacts[0].surface.mode = kContactBounce;
    contacts[0].surface.bounce = 0.5f;
    contacts[0].surface.mu = 0.3f;
    ASSERT_EQ(physics->processContacts(&context, g1, g2, contacts.data(), 1), 1);
    const SurfaceParameters& surface = newestGroup(g1)->joints()[0].contact.surface;
    // The mode must come through exactly as given, without the bits the other materials add.
    EXPECT_EQ(surface.mode, kContactBounce);
    EXPECT_EQ(surface.bounce, 0.5f);
    EXPECT_EQ(surface.mu, 0.3f);
}

TEST_F(ContactRulesTest, SoftBodyBonesTreatUprightAndUncachedGeomsAsStatic)
{
    dxGeom* const bone = bodyGeom(eGeomMaterialSoftBody, 0, 1, 0);
    dxGeom* const prop = bodyGeom(eGeomMaterialUprightSlide, 0, -1, 0);
    // The prop has an awake body of its own, yet against a soft-body geom it is handled like a
    // locked one: the bone takes the first link, and as the bone was passed second the joint is
    // reversed.
    ASSERT_EQ(collide(prop, bone), 1);
    const dxJointContact& joint = newestGroup(bone)->joints()[0];
    EXPECT_EQ(joint.link[0].body, bone->body);
    EXPECT_EQ(joint.link[1].body, nullptr);
    EXPECT_EQ(joint.flags & kJointReverse, kJointReverse);
    EXPECT_EQ(prop->body->contacts, nullptr);
}

TEST_F(ContactRulesTest, WallSlideFlattensShallowNormals)
{
    struct SCase {
        float nx;
        float ny;
        float ex;
        float ey;
    };
    const float s = sinf(50.0f * 3.14159265f / 180.0f);
    const float c = cosf(50.0f * 3.14159265f / 180.0f);
    // The tilted normals lean 50 degrees from the vertical, about (0.766, 0.643). Straight up
    // stays as it is, the upward lean is flattened to the unit vector (1, 0), and the same lean
    // pointing down is left alone.
    const SCase cases[] = {{0.0f, 1.0f, 0.0f, 1.0f}, {s, c, 1.0f, 0.0f}, {s, -c, s, -c}};
    for (const SCase& k : cases) {
        dxGeom* const slider = bodyGeom(eGeomMaterialWallSlide, 0, 1, 0);
        dxGeom* const ground = staticGeom(eGeomMaterialDefault);
        collide(slider, ground, 1, k.nx, k.ny, 0.0f);
        const float* const n = newestGroup(slider)->joints()[0].contact.geom.normal;
        EXPECT_TRUE(near3(n, k.ex, k.ey, 0.0f)) << k.ny;
        // As the second geom the normal is seen from the other side.
        collide(ground, slider, 1, -k.nx, -k.ny, 0.0f);
        // In the middle row this pass is given (-0.766, -0.643) and must yield (-1, 0). The rule
        // has to turn the normal to the slider's side before judging its slope, or this would look
        // like the downward case.
        const float* const reversed = newestGroup(slider)->joints()[0].contact.geom.normal;
        EXPECT_TRUE(near3(reversed, -k.ex, -k.ey, 0.0f)) << k.ny;
    }
}

TEST_F(ContactRulesTest, UprightSlideByTiltAndWithoutABody)
{
    dxGeom* const upright = bodyGeom(eGeomMaterialUprightSlide, 0, -1, 0);
    dxGeom* const box = bodyGeom(eGeomMaterialDefault, 0, 1, 0);
    collide(box, upright);
    // Standing upright, the geom gives the slippery surface; the default material of the box does
    // not change that.
    EXPECT_EQ(newestGroup(box)->joints()[0].contact.surface.mode, 0x3004u);
    EXPECT_FLOAT_EQ(newestGroup(box)->joints()[0].contact.surface.mu, 0.05f);

    // Tipped over (70 degrees about z).
    const float q[4] = {cosf(0.61086524f), 0.0f, 0.0f, sinf(0.61086524f)};
    float R[12] = {};
    // A quaternion holds half the angle, scalar part first: 0.61086524 radians is 35 degrees,
    // which makes a turn of 70 degrees.
    dQtoR(q, R);
    BodySetRotation(upright->body, R);
    collide(box, upright);
    EXPECT_EQ(newestGroup(box)->joints()[0].contact.surface.mode, 0x14u);

    // A static or locked upright geom reads its own pose.
    dxGeom* const fixedProp = staticGeom(eGeomMaterialUprightSlide);
    EXPECT_EQ(collide(box, fixedProp), 1);
    EXPECT_EQ(newestGroup(box)->joints()[0].contact.surface.mode, 0x3004u);
    BodyLock(upright->body);
    EXPECT_EQ(collide(box, upright), 1);
    // The locked body is still tipped over, so the surface is that of a tipped geom. The lock
    // takes the body out of the joint but does not hide its tilt from the rule.
    EXPECT_EQ(newestGroup(box)->joints()[0].contact.surface.mode, 0x14u);
}

TEST_F(ContactRulesTest, CharacterRule)
{
    // The base is abstract; the rule reads only its members.
    struct CWalker : CCharacterBase {
        int getDeadState() override { return 0; }
        bool isJumping() override { return false; }
    } character;
    // The rows below set only the y of the offset and the x of the movement, so the other parts
    // must start at zero.
    EXPECT_TRUE(near3(&character.contactOffset.x, 0, 0, 0));
    EXPECT_TRUE(near3(&character.moveVector.x, 0, 0, 0));
    dxGeom* const capsule = bodyGeom(eGeomMaterialCharacter, 0, 2, 0);
    GeomSetActor(capsule, &character);
    dxGeom* const ground = staticGeom(eGeomMaterialSticky);

    struct SCase {
        float contactY;
        float offsetY;
        float moveX;
        float mu;
        float depth;
    };
    // Contacts below the capsule's centre are its feet.
    const SCase cases[] = {
        {1.0f, 0.0f, 0.0f, 0.82f, 0.09f},
        {2.5f, 0.0f, 0.0f, 0.001f, 0.1f},
        {1.0f, 1.4f, 0.0f, 0.001f, 0.1f},
        {1.0f, 0.0f, 1.0f, 0.05f, 0.1f},
    };
    // The capsule's centre is at y = 2. A contact at 1.0 is below it, so it grips with 0.82 and
    // its depth drops from 0.1 to 0.09. At 2.5 it is above and nearly frictionless. In the third
    // row the offset of 1.4 outweighs the distance of 1.0 to the centre, so the contact no longer
    // counts as a foot. In the last row the character moves, which lowers the friction to 0.05 and
    // leaves the depth alone.
    for (const SCase& c : cases) {
        character.contactOffset.y = c.offsetY;
        character.moveVector.x = c.moveX;
        collide(capsule, ground, 1, 0, 1, 0, 0.1f, 0.0f, c.contactY, 0.0f);
        const Contact& contact = newestGroup(capsule)->joints()[0].contact;
        EXPECT_EQ(contact.surface.mode, 0x3018u);
        EXPECT_FLOAT_EQ(contact.surface.mu, c.mu) << c.contactY;
        EXPECT_FLOAT_EQ(contact.geom.depth, c.depth) << c.contactY;
        EXPECT_EQ(contact.surface.softERP, 1.0f);
        EXPECT_EQ(contact.surface.softCFM, 0.0f);
    }

    // A capsule geom without a body still makes its contacts, read at the geom's own pose.
    dxGeom* const loose = staticGeom(eGeomMaterialCharacter, 0, 5, 0);
    GeomSetActor(loose, &character);
    // The last row left the character moving, which would keep the depth at 0.1. Standing still is
    // needed for the 0.09 expected below.
    character.moveVector.x = 0.0f;
    character.contactOffset.y = 0.0f;
    dxGeom* const box = bodyGeom(eGeomMaterialDefault, 0, 3, 0);
    // The geom is at y = 5 and the contact at 4, so it is a foot contact.
    ASSERT_EQ(collide(loose, box, 1, 0, 1, 0, 0.1f, 0.0f, 4.0f, 0.0f), 1);
    EXPECT_FLOAT_EQ(newestGroup(box)->joints()[0].contact.geom.depth, 0.09f);
}

TEST_F(ContactRulesTest, ConveyorMovesOnlyAsSecondGeomOfALiveOwner)
{
    CActor belt;
    belt.conveyorSpeed = 2.5f;
    dxGeom* const surface = staticGeom(eGeomMaterialConveyor);
    GeomSetActor(surface, &belt);
    dxGeom* const crate = bodyGeom(eGeomMaterialDefault, 0, 1, 0);

    struct SCase {
        int direction;
        float x;
        float z;
    };
    // Each direction number gives a unit vector in the ground plane: 1 is +z, 2 is -z, 3 is -x and
    // 4 is +x.
    const SCase cases[] = {{1, 0, 1}, {2, 0, -1}, {3, -1, 0}, {4, 1, 0}};
    for (const SCase& c : cases) {
        belt.conveyorDirection = c.direction;
        // Set low before each pass, so that the 1.0 checked below can only come from the conveyor
        // rule.
        crate->body->autoDisableTimer = 0.2f;
        collide(crate, surface);
        const Contact& contact = newestGroup(crate)->joints()[0].contact;
        // The belt adds its bits to the default mode: 0x3014 | 0x76 = 0x3076.
        EXPECT_EQ(contact.surface.mode, kDefaultMode | 0x76u) << c.direction;
        EXPECT_TRUE(near3(&contact.fdir1.x, c.x, 0, c.z)) << c.direction;
        EXPECT_EQ(contact.surface.motion1, 2.5f);
        EXPECT_EQ(contact.surface.motion2, 0.0f);
        EXPECT_EQ(crate->body->autoDisableTimer, 1.0f);
    }
    // A number outside the four directions is no error; the contact keeps the default surface.
    belt.conveyorDirection = 7;
    collide(crate, surface);
    EXPECT_EQ(newestGroup(crate)->joints()[0].contact.surface.mode, kDefaultMode);

    // First in the pair, the conveyor is plain ground.
    belt.conveyorDirection = 1;
    // The normal points towards the first geom, which is now the belt below the crate, hence -1.
    collide(surface, crate, 1, 0, -1, 0);
    const Contact& first = newestGroup(crate)->joints()[0].contact;
    EXPECT_EQ(first.surface.mode, kDefaultMode);
    EXPECT_EQ(first.surface.motion1, 0.0f);

    // An owner that is gone moves nothing, though the geom still points at it.
    CActor* const gone = new CActor;
    gone->conveyorDirection = 1;
    dxGeom* const orphan = staticGeom(eGeomMaterialConveyor);
    GeomSetActor(orphan, gone);
    // From here the geom's owner pointer dangles, and reading through it would be undefined.
    delete gone;
    // A deleted owner still gives an ordinary contact, whereas a conveyor in second place that had
    // no owner set is a fatal stop.
    EXPECT_EQ(collide(crate, orphan), 1);
    EXPECT_EQ(newestGroup(crate)->joints()[0].contact.surface.mode, kDefaultMode);
}

TEST_F(ContactRulesTest, WarmStartFromThePreviousStep)
{
    struct SCase {
        EGeomMaterial material;
        float shift;
        bool kept;
    };
    // Both shifted rows use the same material, so the distance alone decides: 0.1 still matches
    // the old contact and 0.3 does not. The last row does not move at all and loses its forces
    // because of its material.
    const SCase cases[] = {
        {eGeomMaterialDefault, 0.1f, true},
        {eGeomMaterialDefault, 0.3f, false},
        {eGeomMaterialNoContactCache, 0.0f, false},
    };
    for (const SCase& c : cases) {
        dxGeom* const g1 = bodyGeom(c.material, 0, 1, 0);
        dxGeom* const g2 = bodyGeom(eGeomMaterialDefault, 0, -1, 0);
        collide(g1, g2, 2);
        dxJointContactGroup* const old = newestGroup(g1);
        for (int i = 0; i < 2; ++i) {
            for (int k = 0; k < 6; ++k) {
                // Contact 0 gets 1 to 6 and contact 1 gets 11 to 16, so forces handed to the wrong
                // contact or in the wrong order would show.
                old->joints()[i].force[k] = static_cast<float>(10 * i + k + 1);
            }
        }
        // What the end of a step does: this step's contacts become the previous ones.
        for (dxGeom* g : {g1, g2}) {
            // Both bodies are moved on alike. Clearing contacts afterwards makes the second pass
            // start an empty list, so the group read below is the new one.
            g->body->previousContacts = g->body->contacts;
            g->body->contacts = nullptr;
        }
        collide(g1, g2, 2, 0, 1, 0, 0.1f, c.shift, 0.0f, 0.0f);
        const dxJointContactGroup* const made = newestGroup(g1);
        for (int i = 0; i < 2; ++i) {
            // The first and last of the six values stand for the whole set. A joint without a
            // match must start from zero.
            EXPECT_EQ(made->joints()[i].force[0], c.kept ? static_cast<float>(10 * i + 1) : 0.0f)
                << c.material << " " << c.shift;
            EXPECT_EQ(made->joints()[i].force[5], c.kept ? static_cast<float>(10 * i + 6) : 0.0f);
        }
    }
}

TEST_F(ContactRulesTest, FatalStops)
{
    // Each death test runs its statement in a child process, so the geoms made there do not reach
    // this fixture's list.
    EXPECT_DEATH(
        {
            dxGeom* const a = bodyGeom(eGeomMaterialConveyor, 0, 1, 0);
            dxGeom* const b = bodyGeom(eGeomMaterialConveyor, 0, -1, 0);
            collide(a, b);
        },
        "CPhysics::nearCallback - Unknown material");
    // The no-rule material gets a surface from its partner in the table above, but against itself
    // nothing supplies one.
    EXPECT_DEATH(
        {
            dxGeom* const a = bodyGeom(eGeomMaterialNoRule, 0, 1, 0);
            dxGeom* const b = staticGeom(eGeomMaterialNoRule);
            collide(a, b);
        },
        "CPhysics::nearCallback - Unknown material");
    // A character geom must have an actor set before it touches anything.
    EXPECT_DEATH(
        {
            dxGeom* const a = bodyGeom(eGeomMaterialCharacter, 0, 1, 0);
            dxGeom* const b = staticGeom(eGeomMaterialDefault);
            collide(a, b);
        },
        "nearCallback - Bad actor cast to character");
    // The owner really is a CCharacterBase, but the hook's answer decides. The hook is replaced
    // only in the child process, so the other tests keep their own.
    EXPECT_DEATH(
        {
            // An owner that the entity side says is no character.
            gGeomActorHooks.characterContact = [](const CActor*, float&, bool&) { return false; };
            struct CWalker : CCharacterBase {
                int getDeadState() override { return 0; }
                bool isJumping() override { return false; }
            } owner;
            dxGeom* const a = bodyGeom(eGeomMaterialCharacter, 0, 1, 0);
            GeomSetActor(a, &owner);
            dxGeom* const b = staticGeom(eGeomMaterialDefault);
            collide(a, b);
        },
        "nearCallback - Bad actor cast to character");
    // Only second place demands an owner; the table above passes an ownerless conveyor first and
    // gets a default surface.
    EXPECT_DEATH(
        {
            dxGeom* const a = bodyGeom(eGeomMaterialDefault, 0, 1, 0);
            dxGeom* const b = staticGeom(eGeomMaterialConveyor);
            collide(a, b);
        },
        "nearCallback - Material is conveyor but actor isn't");
}

}  // namespace
