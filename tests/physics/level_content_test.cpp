// Shapes on the sample disc's Kitchen set as the disc build makes it: its source read and built by the
// set step, loaded by the game's set reader, and met by the level-set collider of a running physics
// world. The counter's top is two triangles whose shared diagonal runs from (-4, 3, 6) to (4, 3, 9).
#include "foundation/memory/scratch_memory.h"
#include "foundation/strings/engine_string.h"
#include "physics/body.h"
#include "physics/contact.h"
#include "physics/cylinder_geom.h"
#include "physics/geom.h"
#include "physics/kernel_math.h"
#include "physics/physics.h"
#include "physics/shapes.h"
#include "tests/support/disc_folder.h"
#include "tests/support/sets/physics_level.h"
#include "tests/support/sets/set_loading.h"
#include "world/portal_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

const CVector kDiagonalStart(-4.0f, 3.0f, 6.0f);
const CVector kDiagonalEnd(4.0f, 3.0f, 9.0f);

// The kernel rotation that turns the body's z axis about y by the angle (a capsule's axis then lies
// level, at that heading).
void levelTurn(float* R, float heading)
{
    const float q[4] = {cosf(0.5f * heading), 0.0f, sinf(0.5f * heading), 0.0f};
    dRSetIdentity(R);
    dQtoR(q, R);
}

// A point of the counter's diagonal (0 at its start, 1 at its end) moved across it, level, by the
// offset (positive towards +x).
CVector besideDiagonal(float along, float offset)
{
    const CVector d = kDiagonalEnd - kDiagonalStart;
    CVector across(d.z, 0.0f, -d.x);
    across.normalize();
    return kDiagonalStart + d * along + across * offset;
}

float headingOfDiagonal()
{
    const CVector d = kDiagonalEnd - kDiagonalStart;
    return atan2f(d.x, d.z);
}

class KitchenLevel : public testing::Test {
protected:
    void SetUp() override
    {
        const std::string source = TempDiscFolder::readFile(std::string(SIZZLEBROOK_SOURCE_DISC) + "/sets/Kitchen.set.txt");
        ASSERT_FALSE(source.empty());
        DynamicString error;
        ASSERT_TRUE(loadSetSource(gPortalSet, source, error)) << static_cast<const char*>(error);
        ASSERT_NE(CBoundingVolumeNode::root, nullptr) << "the set's tree is the level the physics meets";
        // The level's scene set-up makes the level-set geom anew, as freeing the old rooms took it.
        gPhysics->initSet();
    }
    void TearDown() override { gPortalSet.unload(); }

    // The contacts of the geom, placed, with the level; false when any points more than the tolerance
    // (radians) off straight up or there are none.
    static bool pushedStraightUp(dxGeom* geom, float tolerance, std::string& why)
    {
        Contact contacts[16];
        const int n = Collide(geom, odeSetID, 16, &contacts[0].geom, static_cast<int>(sizeof(Contact)));
        if (n == 0) {
            why = "no contact";
            return false;
        }
        for (int i = 0; i < n; ++i) {
            const float* const normal = contacts[i].geom.normal;
            if (normal[1] < cosf(tolerance)) {
                why = "normal " + std::to_string(normal[0]) + ", " + std::to_string(normal[1]) + ", " +
                      std::to_string(normal[2]);
                return false;
            }
        }
        return true;
    }

    // How far the body's centre moves across the ground in the seconds at the frame rate.
    static float driftOver(dxBody* body, float seconds, int framesPerSecond)
    {
        const float* const start = BodyGetPosition(body);
        const CVector from(start[0], start[1], start[2]);
        const float dt = 1.0f / static_cast<float>(framesPerSecond);
        for (int frame = 0; frame < static_cast<int>(seconds * static_cast<float>(framesPerSecond)); ++frame) {
            gPhysics->process(dt, 6);
        }
        const float* const end = BodyGetPosition(body);
        return sqrtf((end[0] - from.x) * (end[0] - from.x) + (end[2] - from.z) * (end[2] - from.z));
    }

    CPhysicsLevel physics;
};

}  // namespace

// Spheres, standing cylinders and lying capsules resting on the counter within 0.12 ft of its
// diagonal, a little into it, along the middle of the diagonal (away from the top's outer edges): each
// is pushed straight up. With every edge of every triangle flagged, the diagonal too, a sphere there
// would be pushed up to 42 degrees off, a cylinder sideways.
TEST_F(KitchenLevel, ShapesRestingNearTheCounterDiagonalArePushedStraightUp)
{
    dxGeom* const sphere = CreateSphere(nullptr, 0.15f);
    dxGeom* const cylinder = CreateCylinder(nullptr, 0.15f, 0.3f);
    dxGeom* const capsule = CreateCapsule(nullptr, 0.1f, 0.4f);
    float upright[12];
    dRSetIdentity(upright);
    // The cylinder's axis is its y axis: upright as made.
    GeomSetRotation(cylinder, upright);
    int failures = 0;
    std::string first;
    for (int i = 0; i < 200; ++i) {
        const float along = 0.15f + 0.7f * static_cast<float>(i) / 199.0f;
        const float offset = -0.12f + 0.24f * static_cast<float>((i * 37) % 200) / 199.0f;
        const float sink = 0.005f + 0.015f * static_cast<float>((i * 11) % 7) / 6.0f;
        const CVector at = besideDiagonal(along, offset);
        float lying[12];
        levelTurn(lying, 0.1f * static_cast<float>(i));
        GeomSetRotation(capsule, lying);
        const struct {
            dxGeom* geom;
            float height;
            const char* what;
        } shapes[] = {{sphere, 0.15f, "sphere"}, {cylinder, 0.15f, "cylinder"}, {capsule, 0.1f, "capsule"}};
        for (const auto& shape : shapes) {
            GeomSetPosition(shape.geom, at.x, at.y + shape.height - sink, at.z);
            std::string why;
            if (!pushedStraightUp(shape.geom, 0.02f, why)) {
                if (failures++ == 0) {
                    first = std::string(shape.what) + " at " + std::to_string(along) + " along, " +
                            std::to_string(offset) + " across: " + why;
                }
            }
        }
    }
    EXPECT_EQ(failures, 0) << "first: " << first;
    GeomDestroy(sphere);
    GeomDestroy(cylinder);
    GeomDestroy(capsule);
}

// In a running world, at 30 and 60 frames a second, a ball and a capsule lying along the diagonal a
// few hundredths of a foot beside it stay where they were put. Over a flagged diagonal the ball would
// roll 1.94 ft in 5 s; the capsule, its ends and wall pushed from the diagonal towards its axis, would
// roll away over the diagonal left clear.
TEST_F(KitchenLevel, ABallAndACapsuleBesideTheCounterDiagonalStayPut)
{
    for (const int rate : {30, 60}) {
        for (const float offset : {-0.06f, -0.03f, 0.03f, 0.06f}) {
            SCOPED_TRACE(testing::Message() << rate << " frames a second, " << offset << " ft across");
            const CVector at = besideDiagonal(0.5f, offset);
            dxBody* const ball = physics.addSphere(0.15f, 1.0f, at + CVector(0.0f, 0.15f, 0.0f));
            EXPECT_LT(driftOver(ball, 5.0f, rate), 0.01f) << "the ball";
            physics.clearBodies();

            dxBody* const capsule = physics.addCapsule(0.1f, 0.4f, 1.0f, at + CVector(0.0f, 0.1f, 0.0f));
            float lying[12];
            levelTurn(lying, headingOfDiagonal());
            BodySetRotation(capsule, lying);
            EXPECT_LT(driftOver(capsule, 5.0f, rate), 0.01f) << "the capsule";
            physics.clearBodies();
        }
    }
}
