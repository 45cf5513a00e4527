// Volumetric fog: the fade box, the puffs' opacity, drift and wrap, and filling while seen.
#include "entity/vol_fog.h"

#include "foundation/core/console_os.h"
#include "render/mini3d.h"

#include <gtest/gtest.h>

namespace {

// Checks the fog's simulation without drawing anything: where puffs start, how puffColor fades
// them near the faces of the box, and how process moves them and fills the fog. Each test sets the
// public fields first and then calls setupPuffs, which builds the puffs and the fade box from
// them.
float alphaOf(u32 argb)
{
    return static_cast<float>(argb >> 24);
}

}  // namespace

TEST(VolFogTest, PuffsFadeTowardTheFacesTheyDriftThroughAndTowardTheFloorAndCeiling)
{
    gRandomNumber = 99;
    CVolFog fog;
    fog.maxOpacity = 1.0f;
    fog.setupPuffs();
    ASSERT_EQ(fog.positions.size(), 50u);
    for (const CVector& p : fog.positions) {
        EXPECT_TRUE(p.x >= -10 && p.x <= 10 && p.y >= 0 && p.y <= 10 && p.z >= -10 && p.z <= 10);
    }
    for (const int s : fog.seeds) {
        EXPECT_TRUE(s >= 0 && s <= 65535);
    }
    // At 0.5 above the floor the opacity is halved: 255 * 0.5 is 127.5, cut to 127.
    EXPECT_NEAR(alphaOf(fog.puffColor(CVector(0, 0.5f, 0))), 127.0f, 1.0f) << "half of the opacity at y 5";
    EXPECT_EQ(alphaOf(fog.puffColor(CVector(0, 5, 0))), 255.0f);
    EXPECT_EQ(alphaOf(fog.puffColor(CVector(9.9f, 5, -9.9f))), 255.0f) << "no drift, no fading at the sides";
    EXPECT_EQ(fog.puffColor(CVector(0, 5, 0)) & 0xFFFFFFu, 0xFFFFFFu);

    // Drifting +x by 2: the outer 10 % of each half-width fades; drifting -x: nothing fades along x.
    struct {
        float velocity;
        float maxX;
    } const cases[] = {{2.0f, 9.0f}, {0.5f, 9.5f}, {-2.0f, 10.1f}};
    for (const auto& c : cases) {
        CVolFog drifting;
        drifting.maxOpacity = 1.0f;
        drifting.pieceVelocity = CVector(c.velocity, 0, 0);
        drifting.setupPuffs();
        EXPECT_NEAR(drifting.fadeBox.max.x, c.maxX, 1e-5f) << c.velocity;
        EXPECT_NEAR(drifting.fadeBox.min.x, -c.maxX, 1e-5f) << c.velocity;
    }
    CVolFog drifting;
    drifting.maxOpacity = 1.0f;
    drifting.pieceVelocity = CVector(2, 0, 0);
    drifting.setupPuffs();
    EXPECT_NEAR(alphaOf(drifting.puffColor(CVector(9.5f, 5, 0))), 127.0f, 1.0f) << "halfway through the band";
}

TEST(VolFogTest, PuffsDriftAndWrapAndTheFogFillsOnlyWhileSeen)
{
    gRandomNumber = 7;
    CVolFog fog;
    fog.pieceCount = 1;
    fog.maxOpacity = 1.0f;
    fog.fillTime = 2.0f;
    fog.pieceVelocity = CVector(4, 0, 0);
    fog.setupPuffs();
    // Placed by hand after setupPuffs, which would otherwise overwrite it with a random spot.
    fog.positions[0] = CVector(9, 5, 0);
    ASSERT_EQ(fog.state, 0);
    const u32 base = gFrameNumber;

    // Five frames behind the current one counts as unseen, so neither the puff nor the fill timer
    // may move.
    fog.lastVisibleFrame = static_cast<s32>(base) - 5;
    fog.process(0.5f);
    EXPECT_EQ(fog.positions[0].x, 9.0f) << "unseen fog stands still";
    EXPECT_EQ(fog.timer, 2.0f);

    fog.lastVisibleFrame = static_cast<s32>(base);
    fog.process(0.5f);
    EXPECT_NEAR(fog.positions[0].x, -9.0f, 1e-5f) << "11 wraps to 11 - 20";
    // A quarter through the fill: a quarter of the colour and opacity.
    EXPECT_NEAR(alphaOf(fog.puffColor(CVector(0, 5, 0))), 63.0f, 1.0f);
    EXPECT_EQ(fog.puffColor(CVector(0, 5, 0)) & 0xFFu, 63u);
    // Three more steps of 0.5 bring the seen time to the full fillTime of 2, which switches the
    // state to 1.
    for (int i = 0; i < 3; ++i) {
        fog.process(0.5f);
    }
    EXPECT_EQ(fog.state, 1);
    EXPECT_EQ(alphaOf(fog.puffColor(CVector(0, 5, 0))), 255.0f);

    CVolFog empty;
    empty.fillTime = 1.0f;
    empty.pieceCount = 0;
    empty.setupPuffs();
    EXPECT_EQ(empty.puffColor(CVector(0, 5, 0)), 0u) << "nothing filled yet: alpha alone, and that is 0";
}
