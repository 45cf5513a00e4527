// The grid fluid solver: addressing at the edges, drag, advection at the walls, diffusion and
// pressure pairs, volume control, and a long run of fluid steps.
#include "cooking/fluids/fluid_fields.h"

#include "foundation/core/console_os.h"
#include "foundation/math/math_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A width x height pair of fields, indexed by point.
struct SGrid {
    // Both fields start at zero, so a test sets only the points it cares about and any other
    // non-zero value afterwards came from the call it tests.
    SGrid(int w, int h) : width(w), height(h), density(w * h, 0.0f), velocity(w * h, Vec2D{0.0f, 0.0f}) {}

    // Rows follow one another: on a grid 4 wide, point (1, 2) is index 2 * 4 + 1 = 9. The solver
    // calls get the same arrays through data(), so this order has to match theirs.
    int at(int x, int y) const { return y * width + x; }
    float sum() const
    {
        // Added up in double, so that the rounding of many float additions does not show up as
        // lost or gained volume in the conservation checks.
        double total = 0.0;
        for (float v : density) {
            total += v;
        }
        return static_cast<float>(total);
    }
    void randomDensity(float lo, float hi)
    {
        for (float& v : density) {
            v = fRand(lo, hi);
        }
    }
    void randomVelocity(float range)
    {
        for (Vec2D& v : velocity) {
            v = Vec2D{fRand(-range, range), fRand(-range, range)};
        }
    }

    int width;
    int height;
    std::vector<float> density;
    std::vector<Vec2D> velocity;
};

class FluidFieldsTest : public testing::Test {
protected:
    // Runs before each test, so gRandomNumber starts from the same value whichever tests ran
    // earlier or were filtered out.
    void SetUp() override { gRandomNumber = 20261213; }
};

// ---------------------------------------------------------------------------------------------
// Addressing

TEST_F(FluidFieldsTest, SamplesTakeTheNearestEdgeAndTheFarCornerExactly)
{
    SGrid g(4, 3);
    for (int i = 0; i < 12; ++i) {
        // Squares make the step between neighbours differ along the grid, so a sample taken from
        // the wrong points gives a different value. The added 0.5 keeps point 0 from being zero.
        g.density[i] = static_cast<float>(i * i) + 0.5f;
        g.velocity[i] = Vec2D{static_cast<float>(i), -static_cast<float>(2 * i)};
    }
    const float nan = std::nanf("");
    // x and y are the coordinates asked for; sameAsX and sameAsY are coordinates inside the grid
    // that must give the same sample.
    struct SCase {
        float x, y;
        float sameAsX, sameAsY;
    };
    // Below zero and NaN both count as 0, and anything past the end counts as the last point, 3
    // across or 2 down. Each axis is handled on its own: {9, 0.5} reads as {3, 0.5}, with the
    // half-way row kept.
    const SCase cases[] = {
        {-3.0f, 1.5f, 0.0f, 1.5f},  {nan, 1.5f, 0.0f, 1.5f},  {2.25f, -1.0f, 2.25f, 0.0f},
        {2.25f, nan, 2.25f, 0.0f},  {nan, nan, 0.0f, 0.0f},   {9.0f, 0.5f, 3.0f, 0.5f},
        {1.0f, 40.0f, 1.0f, 2.0f},  {INFINITY, 1.0f, 3.0f, 1.0f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.x << ", " << c.y);
        // Compared exactly, not within a tolerance: once the coordinate is brought to the edge,
        // both calls must do the same arithmetic.
        EXPECT_EQ(CDensityField::GetSamplePoint(4, 3, g.density.data(), c.x, c.y),
                  CDensityField::GetSamplePoint(4, 3, g.density.data(), c.sameAsX, c.sameAsY));
    }
    // Point (3, 2) is index 11, the last of the 12. It has no neighbour to the right or below, so
    // the sample must be that point's own value, 121.5, with nothing read past the array mixed in.
    EXPECT_EQ(CDensityField::GetSamplePoint(4, 3, g.density.data(), 3.0f, 2.0f), g.density[11]);
    EXPECT_EQ(CDensityField::GetSamplePoint(4, 3, g.density.data(), nan, -5.0f), g.density[0]);
    const Vec2D corner = CVelocityField::GetSamplePoint(4, 3, g.velocity.data(), 3.0f, 2.0f);
    EXPECT_EQ(corner.x, 11.0f);
    EXPECT_EQ(corner.y, -22.0f);
    // Between points the sample is bilinear: a quarter of the way across, half-way down.
    const float expected = 0.5f * (0.75f * g.density[g.at(1, 0)] + 0.25f * g.density[g.at(2, 0)]) +
                           0.5f * (0.75f * g.density[g.at(1, 1)] + 0.25f * g.density[g.at(2, 1)]);
    // The four points hold 1.5 and 4.5 above, 25.5 and 36.5 below. The rows blend to 2.25 and
    // 28.25, and half of each gives 15.25.
    EXPECT_FLOAT_EQ(CDensityField::GetSamplePoint(4, 3, g.density.data(), 1.25f, 0.5f), expected);
}

TEST_F(FluidFieldsTest, ASplatSpreadsBilinearlyAndAtTheFarCornerLandsWhole)
{
    SGrid g(3, 3);
    // At x 0.5 columns 0 and 1 take half each; at y 1.25 row 1 takes 0.75 and row 2 takes 0.25. Of
    // the 8 added, that is 8 * 0.5 * 0.75 = 3 for each point in row 1 and 8 * 0.5 * 0.25 = 1 for
    // each in row 2.
    CDensityField::AddToPoint(3, 3, g.density.data(), 0.5f, 1.25f, 8.0f);
    EXPECT_FLOAT_EQ(g.density[g.at(0, 1)], 3.0f);
    EXPECT_FLOAT_EQ(g.density[g.at(1, 1)], 3.0f);
    EXPECT_FLOAT_EQ(g.density[g.at(0, 2)], 1.0f);
    EXPECT_FLOAT_EQ(g.density[g.at(1, 2)], 1.0f);
    EXPECT_FLOAT_EQ(g.sum(), 8.0f);

    // (7, 7) is held to the corner (2, 2), index 8, which must take the whole amount. A share
    // meant for a neighbour beyond the corner would either be lost or land on another point, and
    // the loop below checks all nine.
    CVelocityField::AddToPoint(3, 3, g.velocity.data(), 7.0f, 7.0f, Vec2D{2.0f, -1.0f});
    for (int i = 0; i < 9; ++i) {
        const bool last = i == 8;
        EXPECT_EQ(g.velocity[i].x, last ? 2.0f : 0.0f) << i;
        EXPECT_EQ(g.velocity[i].y, last ? -1.0f : 0.0f) << i;
    }
}

TEST_F(FluidFieldsTest, AGridBelowTwoByTwoIsAFatalStop)
{
    float field[4] = {};
    Vec2D velocity[4] = {};
    // EXPECT_DEATH runs the call in a child process and matches the text against what it prints to
    // stderr, so the stop does not end the test program. Either dimension below 2 is enough, as 1
    // x 4 and 4 x 1 show.
    EXPECT_DEATH(CDensityField::GetSamplePoint(1, 4, field, 0.0f, 0.0f), "1 x 4 points is too small");
    EXPECT_DEATH(CVelocityField::AddToPoint(4, 1, velocity, 0.0f, 0.0f, Vec2D{1.0f, 1.0f}), "too small");
    EXPECT_DEATH(CDensityField::Normalize(0, 0, field, 1.0f), "too small");
}

// ---------------------------------------------------------------------------------------------
// Drag

// The largest float whose square is at most the squared speed s2.
float speedWithSquareAtMost(float s2)
{
    float v = std::sqrt(s2);
    // The rounded square root may square to slightly more than s2, which would put the speed on
    // the wrong side of the limit under test. Stepping down one float at a time ends on the first
    // value that does not.
    while (v * v > s2) {
        v = std::nextafter(v, 0.0f);
    }
    return v;
}

TEST_F(FluidFieldsTest, DragStopsSlowCellsAndNeverReversesOne)
{
    // vx is the starting speed, a, b and c are the drag coefficients, and expectedFactor is what
    // the velocity should be multiplied by.
    struct SCase {
        const char* what;
        float vx;
        float a, b, c;
        float expectedFactor;
    };
    const float slow = speedWithSquareAtMost(0.001f);
    const float justFaster = std::sqrt(0.0011f);
    const float dt = 0.5f;
    // The factor is 1 - (a * dt * speed + b * dt + c * dt / speed), held at zero. At speed 2, b =
    // 2 alone gives 1 - 1 = 0; a = 3, b = 1, c = 1 gives 1 - 3.75 = -2.75, which must become 0.
    // The first row's formula alone would leave about 0.84, so its stop comes from the speed
    // limit. The last row shows that this limit does not apply when all three coefficients are
    // zero.
    const SCase cases[] = {
        {"squared speed at most 0.001 stops", slow, 0.0f, 0.0f, 0.01f, 0.0f},
        {"squared speed 0.0011 is slowed", justFaster, 1.0f, 0.1f, 0.001f,
         1.0f - (1.0f * dt * justFaster + 0.1f * dt + 0.001f * dt / justFaster)},
        {"a drag reaching zero stops", 2.0f, 0.0f, 2.0f, 0.0f, 0.0f},
        {"a drag past zero stops, no reversal", 2.0f, 3.0f, 1.0f, 1.0f, 0.0f},
        {"no drag keeps even tiny velocities", 1e-5f, 0.0f, 0.0f, 0.0f, 1.0f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        Vec2D v[4];
        for (Vec2D& cell : v) {
            cell = Vec2D{c.vx, 0.0f};
        }
        // The last cell moves along -y at the same speed, so the drag has to depend on the speed
        // alone and not on the axis or the sign.
        v[3] = Vec2D{0.0f, -c.vx};
        CVelocityField::ReduceVelocity(dt, 2, 2, c.a, c.b, c.c, v);
        // The tolerance scales with the speed, since a fixed one would accept almost any result
        // for the 1e-5 case.
        EXPECT_NEAR(v[0].x, c.vx * c.expectedFactor, 1e-5f * c.vx);
        EXPECT_EQ(v[0].y, 0.0f);
        EXPECT_NEAR(v[3].y, -c.vx * c.expectedFactor, 1e-5f * c.vx);
        EXPECT_GE(v[0].x, 0.0f);
    }
}

// ---------------------------------------------------------------------------------------------
// Advection

TEST_F(FluidFieldsTest, ForwardVelocityAdvectionMirrorsAtEachWall)
{
    // One moving cell next to a wall, fast enough to cross it by half a cell and a bit: it lands at
    // the mirror image 1.5 cells inside, split over two points, with its velocity turned round.
    struct SCase {
        // The wall crossed, the moving cell and its velocity, then the two points that share what
        // it carries.
        const char* wall;
        int x, y;
        Vec2D v;
        int landX0, landY0, landX1, landY1;
    };
    // At 15 cells a second for 0.1 s the cell moves 1.5 cells. On the left it goes from 0 to -1.5
    // and mirrors to 1.5; on the right from 3 to 4.5, which mirrors about 3 to 1.5 as well. Either
    // way points 1 and 2 take half each.
    const SCase cases[] = {
        {"left", 0, 1, {-15.0f, 0.0f}, 1, 1, 2, 1},
        {"right", 3, 2, {15.0f, 0.0f}, 1, 2, 2, 2},
        {"top", 2, 0, {0.0f, -15.0f}, 2, 1, 2, 2},
        {"bottom", 1, 3, {0.0f, 15.0f}, 1, 1, 1, 2},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.wall);
        SGrid g(4, 4);
        g.velocity[g.at(c.x, c.y)] = c.v;
        std::vector<Vec2D> out(16);
        // With k = 1 the cell gives away its whole velocity, so the point it started from must end
        // at zero like the others that nothing reached.
        CVelocityField::SelfAdvection_Forward(0.1f, 4, 4, 1.0f, g.velocity.data(), out.data());
        for (int i = 0; i < 16; ++i) {
            const bool landed = i == g.at(c.landX0, c.landY0) || i == g.at(c.landX1, c.landY1);
            // Half the velocity with its sign turned: the left case leaves +7.5 on each of the two
            // points.
            EXPECT_FLOAT_EQ(out[i].x, landed ? -0.5f * c.v.x : 0.0f) << i;
            EXPECT_FLOAT_EQ(out[i].y, landed ? -0.5f * c.v.y : 0.0f) << i;
        }
    }
}

// After the wall pass nothing on a wall points out of the grid; with k = 0 nothing else changes.
TEST_F(FluidFieldsTest, TheWallPassLeavesNoOutwardVelocity)
{
    for (float k : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(testing::Message() << "k " << k);
        // Width and height differ, so a mix-up of the two in the wall pass would show.
        SGrid g(6, 5);
        // Up to 40 cells a second for 0.1 s is as much as 4 cells, enough for many cells to cross
        // a wall.
        g.randomVelocity(40.0f);
        std::vector<Vec2D> out(30);
        CVelocityField::SelfAdvection_Forward(0.1f, 6, 5, k, g.velocity.data(), out.data());
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 6; ++x) {
                const Vec2D& v = out[g.at(x, y)];
                const Vec2D& before = g.velocity[g.at(x, y)];
                const bool outwardX = (x == 0 && before.x < 0.0f) || (x == 5 && before.x > 0.0f);
                const bool outwardY = (y == 0 && before.y < 0.0f) || (y == 4 && before.y > 0.0f);
                // Four separate checks rather than a chain, because a corner lies on two walls and
                // has to satisfy both.
                if (x == 0) {
                    EXPECT_GE(v.x, 0.0f);
                }
                if (x == 5) {
                    EXPECT_LE(v.x, 0.0f);
                }
                if (y == 0) {
                    EXPECT_GE(v.y, 0.0f);
                }
                if (y == 4) {
                    EXPECT_LE(v.y, 0.0f);
                }
                // Nothing is carried at k = 0, so the wall pass can be seen alone: it turns an
                // outward component round at full size instead of zeroing it, and leaves the other
                // component as it was.
                if (k == 0.0f) {
                    EXPECT_EQ(v.x, outwardX ? -before.x : before.x) << x << ", " << y;
                    EXPECT_EQ(v.y, outwardY ? -before.y : before.y) << x << ", " << y;
                }
            }
        }
    }
}

TEST_F(FluidFieldsTest, DensityAdvectionMovesAllWithKOneAndNothingWithKZero)
{
    // A power of two, so one cell per step is exact.
    const float dt = 0.125f;
    SGrid g(4, 3);
    g.randomDensity(0.5f, 1.5f);
    // One cell to the right per step: the last column bounces back into column 2.
    for (Vec2D& v : g.velocity) {
        v = Vec2D{1.0f / dt, 0.0f};
    }
    std::vector<float> out(12);
    CDensityField::Advection_Forward(dt, 4, 3, 1.0f, g.velocity.data(), g.density.data(), out.data());
    for (int y = 0; y < 3; ++y) {
        // Everything in column 0 has moved on and nothing flows in behind it. Column 2 below
        // receives twice: from column 1, and from column 3, whose target 4 mirrors about 3 to 2.
        EXPECT_EQ(out[g.at(0, y)], 0.0f);
        EXPECT_FLOAT_EQ(out[g.at(1, y)], g.density[g.at(0, y)]);
        EXPECT_FLOAT_EQ(out[g.at(2, y)], g.density[g.at(1, y)] + g.density[g.at(3, y)]);
        EXPECT_FLOAT_EQ(out[g.at(3, y)], g.density[g.at(2, y)]);
    }

    // Backward: the one moving point takes the whole amount from where it came from.
    SGrid one(4, 3);
    one.randomDensity(0.5f, 1.5f);
    one.velocity[one.at(2, 1)] = Vec2D{1.0f / dt, 0.0f};
    // Point (2, 1) looks back one cell to (1, 1), empties it and adds the amount to its own. out
    // still holds the forward result, so this also fails if the backward pass adds to its output
    // instead of replacing it.
    CDensityField::Advection_Backward(dt, 4, 3, 1.0f, one.velocity.data(), one.density.data(), out.data());
    for (int i = 0; i < 12; ++i) {
        float expected = one.density[i];
        if (i == one.at(1, 1)) {
            expected = 0.0f;
        } else if (i == one.at(2, 1)) {
            expected = one.density[i] + one.density[one.at(1, 1)];
        }
        EXPECT_NEAR(out[i], expected, 1e-6f) << i;
    }

    SGrid still(5, 4);
    still.randomDensity(0.0f, 2.0f);
    still.randomVelocity(30.0f);
    std::vector<float> forward(20);
    std::vector<float> backward(20);
    // The velocities would reach up to 3.75 cells, yet with k = 0 both passes must copy the
    // densities bit for bit, which is why the checks are exact.
    CDensityField::Advection_Forward(dt, 5, 4, 0.0f, still.velocity.data(), still.density.data(), forward.data());
    CDensityField::Advection_Backward(dt, 5, 4, 0.0f, still.velocity.data(), still.density.data(), backward.data());
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(forward[i], still.density[i]) << i;
        EXPECT_EQ(backward[i], still.density[i]) << i;
    }
}

// ---------------------------------------------------------------------------------------------
// Diffusion and pressure

TEST_F(FluidFieldsTest, DiffusionConservesTheSumAndSkipsTheLastColumnsVerticalPairs)
{
    SGrid g(7, 6);
    g.randomDensity(0.0f, 3.0f);
    std::vector<float> out(42);
    CDensityField::DoDiffusion(kFluidStepDt, 7, 6, 2.0f, g.density.data(), out.data());
    double total = 0.0;
    for (float v : out) {
        total += v;
    }
    // What one point of a pair gains the other loses, so only rounding may change the sum.
    EXPECT_NEAR(total, g.sum(), 1e-4);

    // Rows that are uniform across: only vertical pairs differ, and the last column's never exchange.
    SGrid rows(4, 4);
    std::vector<Vec2D> velocityOut(16);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Squares give steps of 1, 3 and 5 between rows, so each row has a net exchange. With
            // plain y the middle rows would gain as much as they lose, and the checks for a change
            // in column 0 would fail.
            rows.density[rows.at(x, y)] = static_cast<float>(y * y);
            rows.velocity[rows.at(x, y)] = Vec2D{static_cast<float>(y * y), -static_cast<float>(y * y)};
        }
    }
    CDensityField::Diffuse_Simple(0.25f, 4, 4, 1.0f, rows.density.data(), out.data());
    CVelocityField::Diffuse_Simple(0.25f, 4, 4, 1.0f, rows.velocity.data(), velocityOut.data());
    for (int y = 0; y < 4; ++y) {
        // Neighbours across a row are equal, so the last column could change only through a
        // vertical exchange; column 0 shows that the other columns do have one.
        EXPECT_EQ(out[rows.at(3, y)], rows.density[rows.at(3, y)]) << y;
        EXPECT_EQ(velocityOut[rows.at(3, y)].x, rows.velocity[rows.at(3, y)].x) << y;
        EXPECT_NE(out[rows.at(0, y)], rows.density[rows.at(0, y)]) << y;
        EXPECT_NE(velocityOut[rows.at(0, y)].y, rows.velocity[rows.at(0, y)].y) << y;
    }
    // Column 0, row 1: 1 + 0.25 * ((0 - 1) + (4 - 1)).
    EXPECT_FLOAT_EQ(out[rows.at(0, 1)], 1.5f);
}

TEST_F(FluidFieldsTest, PressurePushesFromHighToLowExceptDownTheLastColumn)
{
    SGrid g(3, 3);
    g.density[g.at(1, 1)] = 1.0f;
    // Step 0.5 times rate 2 makes the push equal to the height difference. The raised centre
    // drives its four neighbours away at 1 each, while its own pushes from opposite sides cancel
    // to 0.
    CVelocityField::ApplyPressure(0.5f, 3, 3, 2.0f, g.density.data(), g.velocity.data());
    EXPECT_FLOAT_EQ(g.velocity[g.at(0, 1)].x, -1.0f);
    EXPECT_FLOAT_EQ(g.velocity[g.at(1, 1)].x, 0.0f);
    EXPECT_FLOAT_EQ(g.velocity[g.at(2, 1)].x, 1.0f);
    EXPECT_FLOAT_EQ(g.velocity[g.at(1, 0)].y, -1.0f);
    EXPECT_FLOAT_EQ(g.velocity[g.at(1, 1)].y, 0.0f);
    EXPECT_FLOAT_EQ(g.velocity[g.at(1, 2)].y, 1.0f);

    SGrid rows(3, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            // Heights fall 3, 2, 1 down the grid, so the pushes on the middle row add up instead
            // of cancelling and each row of column 0 must flow towards +y.
            rows.density[rows.at(x, y)] = static_cast<float>(3 - y);
        }
    }
    CVelocityField::ApplyPressure(1.0f, 3, 3, 1.0f, rows.density.data(), rows.velocity.data());
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(rows.velocity[rows.at(2, y)].y, 0.0f) << y;
        EXPECT_GT(rows.velocity[rows.at(0, y)].y, 0.0f) << y;
    }
}

// ---------------------------------------------------------------------------------------------
// Volume control

TEST_F(FluidFieldsTest, ClampPressureKeepsTheTotal)
{
    SGrid inRange(4, 4);
    inRange.randomDensity(0.0f, 1.5f);
    std::vector<float> before = inRange.density;
    CDensityField::ApplyClampPressure(4, 4, 1.5f, inRange.density.data());
    // With nothing outside 0 to 1.5 there is nothing to spread, so the field must come back
    // exactly as it was.
    EXPECT_EQ(inRange.density, before);

    SGrid clipped(4, 4);
    // Kept well inside the limits, so the two cells set below are the only ones clipped.
    clipped.randomDensity(0.2f, 1.0f);
    clipped.density[3] = 2.5f;
    clipped.density[7] = -0.3f;
    const float total = clipped.sum();
    before = clipped.density;
    CDensityField::ApplyClampPressure(4, 4, 1.5f, clipped.density.data());
    EXPECT_NEAR(clipped.sum(), total, 1e-5f);
    // Clipping 2.5 to 1.5 removes 1.0 and raising -0.3 to 0 adds 0.3. The net 0.7 is shared over
    // all 16 points, 0.04375 each, the clipped ones included, so a point may end slightly above
    // the limit: here 1.54375.
    const float spread = (1.0f - 0.3f) / 16.0f;
    EXPECT_FLOAT_EQ(clipped.density[3], 1.5f + spread);
    EXPECT_FLOAT_EQ(clipped.density[7], spread);
    EXPECT_FLOAT_EQ(clipped.density[0], before[0] + spread);
}

TEST_F(FluidFieldsTest, NormalizeRescalesToTheMeanOrResetsANearZeroField)
{
    struct SCase {
        float firstCell;
        bool reset;
    };
    // The negative case shows that nearness to zero is judged by size, not by sign.
    const SCase cases[] = {{0.009f, true}, {-0.009f, true}, {0.02f, false}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.firstCell);
        float field[4] = {c.firstCell, 0.0f, 0.0f, 0.0f};
        CDensityField::Normalize(2, 2, field, 0.75f);
        // Four points with a mean of 0.75 sum to 3. Rescaling leaves the zeros at zero, so the
        // first cell takes all 3; a reset puts 0.75 in each point instead.
        EXPECT_FLOAT_EQ(field[0], c.reset ? 0.75f : 3.0f);
        EXPECT_FLOAT_EQ(field[3], c.reset ? 0.75f : 0.0f);
    }
    SGrid g(5, 3);
    g.randomDensity(0.1f, 4.0f);
    const std::vector<float> before = g.density;
    CDensityField::Normalize(5, 3, g.density.data(), 0.5f);
    EXPECT_NEAR(g.sum() / 15.0f, 0.5f, 1e-6f);
    // One common factor is applied to the whole field, so the ratio between two points does not
    // change.
    EXPECT_FLOAT_EQ(g.density[4] / g.density[9], before[4] / before[9]);
}

// ---------------------------------------------------------------------------------------------
// The fluid step

TEST_F(FluidFieldsTest, TheStepPushesTheFlowByTheDiffusedHeights)
{
    // A still pool with one raised cell: the only flow is the pressure's, and it must come from the
    // diffused heights, not the ones the step started with.
    const SFluidStepParams water = {4.0f, 1.0f, 13.0f, 0.1f, 0.0f, 0.0f, 1.0f, 2.0f};
    SGrid g(8, 8);
    std::fill(g.density.begin(), g.density.end(), 1.0f);
    // Point (3, 3) is away from the walls, so the pressure around it acts on interior points.
    g.density[3 * 8 + 3] = 1.5f;
    std::fill(g.velocity.begin(), g.velocity.end(), Vec2D{0.0f, 0.0f});
    const std::vector<float> start = g.density;

    std::vector<float> diffused(64);
    std::vector<Vec2D> flow(64, Vec2D{0.0f, 0.0f});
    std::vector<Vec2D> work(64, Vec2D{0.0f, 0.0f});
    std::vector<float> heights = start;
    // The expected flow is built by hand in the order the step must keep: diffuse the heights
    // first, then move the velocities with the diffused result. Working on copies leaves g
    // untouched for the real step.
    CDensityField::DoDiffusion(kFluidStepDt, 8, 8, water.diffusionRate, heights.data(), diffused.data());
    // If diffusion left the raised cell alone, the old and the diffused heights would give the
    // same flow and the comparison below would prove nothing.
    ASSERT_NE(diffused[3 * 8 + 3], start[3 * 8 + 3]) << "diffusion changed the heights";
    CVelocityField::DoAdvection(kFluidStepDt, 8, 8, water.viscosity, water.pressureRate, water.velocityDragA,
                                water.velocityDragB, water.velocityDragC, diffused.data(), flow.data(), work.data());

    std::vector<Vec2D> velocityWork(64);
    std::vector<float> densityWork(64);
    // The step's result is read back from the same arrays that went in; the two work arrays only
    // need to be of the same size.
    runFluidStep(8, 8, water, g.velocity.data(), velocityWork.data(), g.density.data(), densityWork.data());
    for (int i = 0; i < 64; ++i) {
        EXPECT_FLOAT_EQ(g.velocity[i].x, flow[i].x) << i;
        EXPECT_FLOAT_EQ(g.velocity[i].y, flow[i].y) << i;
    }
}

TEST_F(FluidFieldsTest, TenThousandStepsStayFiniteAndKeepTheDepth)
{
    const SFluidStepParams water = {1.0f, 1.0f, 13.0f, 0.1f, 0.0f, 0.0f, 0.75f, 2.0f};
    SGrid g(32, 32);
    // Starts within a tenth of the target depth, between 0.675 and 0.825.
    g.randomDensity(0.9f * water.depth, 1.1f * water.depth);
    g.randomVelocity(3.0f);
    std::vector<Vec2D> velocityWork(g.velocity.size());
    std::vector<float> densityWork(g.density.size());
    for (int step = 0; step < 10000; ++step) {
        // Something keeps stirring, as bodies and scripts do.
        if (step % 50 == 0) {
            // A push every 50 steps makes 200 over the run. The positions cover the whole grid up
            // to the last point, 31, so the edges are stirred too.
            CVelocityField::AddToPoint(32, 32, g.velocity.data(), fRand(0.0f, 31.0f), fRand(0.0f, 31.0f),
                                       Vec2D{fRand(-20.0f, 20.0f), fRand(-20.0f, 20.0f)});
        }
        runFluidStep(32, 32, water, g.velocity.data(), velocityWork.data(), g.density.data(), densityWork.data());
        // Checked at every step, in one pass over plain pointers. A sum in double of values below the
        // float limit cannot overflow, so it is finite exactly when every value is; the depth is summed
        // in the same order as sum() sums it.
        const float* density = g.density.data();
        const Vec2D* velocity = g.velocity.data();
        // Infinities of opposite sign cannot hide in this sum, because adding them gives NaN,
        // which is not finite either.
        double every = 0.0;
        double depth = 0.0;
        for (int i = 0; i < 32 * 32; ++i) {
            every += static_cast<double>(density[i]) + velocity[i].x + velocity[i].y;
            depth += density[i];
        }
        // ASSERT ends the test at the first bad step, so the message names where the run went
        // wrong instead of repeating for each step after it.
        ASSERT_TRUE(std::isfinite(every)) << "step " << step;
        // The mean over the 1024 points has to return to the depth after every step, or a tiny
        // drift per step would build up over the run.
        ASSERT_NEAR(static_cast<float>(depth) / 1024.0f, water.depth, 1e-4f) << "step " << step;
        // After a step the velocity work array must hold the same bytes as the velocities
        // themselves. Comparing bytes is stricter than comparing values: it would tell 0 from -0.
        ASSERT_EQ(memcmp(velocityWork.data(), g.velocity.data(), sizeof(Vec2D) * 1024), 0) << "step " << step;
    }
}

}  // namespace
