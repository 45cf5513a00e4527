// World-state flags combined by the manager, and the sign helper.
#include "foundation/ai/world_state.h"
#include "foundation/math/float_math.h"

#include <gtest/gtest.h>

namespace {

// States 0..3 of target and source: (false,false), (false,true), (true,false), (true,true).
void fill(cWorldState& target, cWorldState& source)
{
    const bool targetStates[] = {false, false, true, true};
    const bool sourceStates[] = {false, true, false, true};
    // Each pass writes both objects, false as well as true, so calling this again wipes out
    // whatever the previous operation left in them.
    for (int i = 0; i < 4; ++i) {
        target.SetState(i, targetStates[i]);
        source.SetState(i, sourceStates[i]);
    }
}

bool states(const cWorldState& state, int i)
{
    return state.GetState(i);
}

TEST(WorldState, CombineOnlySetsSubtractOnlyClearsResetClearsAll)
{
    cWorldStateManager manager;
    cWorldState target(4);
    cWorldState source(4);

    fill(target, source);
    // Only state 1 should change here: false in the target and true in the source, it becomes
    // true.
    manager.CombineWorldView(target, source);
    EXPECT_FALSE(states(target, 0));
    EXPECT_TRUE(states(target, 1));
    EXPECT_TRUE(states(target, 2)) << "combine never clears";
    EXPECT_TRUE(states(target, 3));

    fill(target, source);
    // Only state 3 is true in both, so it is the one that must turn false.
    manager.SubtractWorldView(target, source);
    EXPECT_FALSE(states(target, 0));
    EXPECT_FALSE(states(target, 1)) << "subtract never sets";
    EXPECT_TRUE(states(target, 2));
    EXPECT_FALSE(states(target, 3));

    fill(target, source);
    manager.ResetWorldView(target);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(states(target, i));
    }
    EXPECT_TRUE(states(source, 3)) << "the source is only read";
}

TEST(WorldState, TheTargetsCountBoundsTheOperations)
{
    cWorldStateManager manager;
    cWorldState target(2);
    cWorldState source(4);
    source.SetState(3, true);
    // Source state 3 lies past the target's two states, so it must not carry over.
    manager.CombineWorldView(target, source);
    EXPECT_FALSE(target.GetState(3));
    // With a count of 2 the valid indices are 0 and 1, making 2 the first one outside.
    target.SetState(2, true);
    EXPECT_FALSE(target.GetState(2)) << "outside the count nothing is stored";
}

TEST(Sign, ZeroOfEitherSignIsPositive)
{
    // Negative zero compares equal to zero, so a sign-bit test would fail here.
    EXPECT_EQ(Sign(-0.0f), 1.0f);
    EXPECT_EQ(Sign(0.0f), 1.0f);
    EXPECT_EQ(Sign(-1e-30f), -1.0f);
    EXPECT_EQ(Sign(3.0f), 1.0f);
}

}  // namespace
