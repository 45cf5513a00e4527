/*
 * Checks the scratch stack by what can be observed: how far the stack pointer moves, what a pop
 * restores, and which misuse ends the process. The fixture sets the stack up before a test and
 * tears it down afterwards, so blocks start at offset 0. The fatal cases run in death-test child
 * processes, which leaves the parent's stack as it was.
 */
#include "foundation/memory/scratch_memory.h"
#include "sdk/os/os_host.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class ScratchMemory : public testing::Test {
protected:
    void SetUp() override { initScratchMemory(); }
    void TearDown() override { killScratchMemory(); }

    static long used() { return gScratchMemoryStackPtr - gScratchMemory; }
};

using ScratchMemoryDeathTest = ScratchMemory;

TEST_F(ScratchMemory, PushesRoundUpAndAddGuardBytes)
{
    EXPECT_EQ(reinterpret_cast<uintptr_t>(gScratchMemory) % 16, 0u);
    struct Case {
        int size;
        long consumed;
    };
    // The cost is the size rounded up to 16 plus a 16-byte guard: 17 becomes 32 + 16 = 48, and
    // 65520 fills the 65536-byte stack exactly.
    const Case cases[] = {{0, 16}, {1, 32}, {16, 32}, {17, 48}, {65520, 65536}};
    for (const Case& c : cases) {
        void* block = pushScratchMemory(c.size);
        EXPECT_EQ(block, gScratchMemory);
        EXPECT_EQ(used(), c.consumed) << c.size;
        popScratchMemory(c.size);
        EXPECT_EQ(used(), 0);
    }
}

TEST_F(ScratchMemory, NestedPushesPopInReverseOrder)
{
    u8* a = static_cast<u8*>(pushScratchMemory(10));
    u8* b = static_cast<u8*>(pushScratchMemory(100));
    EXPECT_EQ(b, a + 32);
    memset(b, 0xAB, 100);
    popScratchMemory(100);
    popScratchMemory(10);
    EXPECT_EQ(used(), 0);
}

struct Cleaned {
    int value = 5;
    void cleanup() { value = 0; }
};

TEST_F(ScratchMemory, HelperCleansUpAndPops)
{
    Cleaned* object = new (pushScratchMemory(sizeof(Cleaned))) Cleaned;
    {
        CScratchLocalCleanupHelper<Cleaned> holder(object, __FILE__, __LINE__);
        EXPECT_EQ(holder.get()->value, 5);
    }
    // Leaving the scope ran cleanup(); the popped bytes still lie in the stack's storage, so the
    // result can be read here.
    EXPECT_EQ(object->value, 0);
    EXPECT_EQ(used(), 0);
}

TEST_F(ScratchMemoryDeathTest, OneByteMoreThanTheStackOverflows)
{
    // 65521 rounds up to 65536, which leaves no room for the guard.
    EXPECT_EXIT(pushScratchMemory(65521), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "pushScratchMemory - stack overflow");
    EXPECT_EXIT(pushScratchMemory(-1), testing::ExitedWithCode(sdk::os::kFatalExitCode), "negative size");
}

TEST_F(ScratchMemoryDeathTest, WritingPastABlockIsCaughtAtItsPop)
{
    auto overrun = [] {
        u8* block = static_cast<u8*>(pushScratchMemory(16));
        block[16] = 0;
        popScratchMemory(16);
    };
    EXPECT_EXIT(overrun(), testing::ExitedWithCode(sdk::os::kFatalExitCode), "popScratchMemory - Overrun detected");
}

TEST_F(ScratchMemoryDeathTest, PoppingMoreThanWasPushedIsAnImbalance)
{
    auto imbalance = [] {
        pushScratchMemory(16);
        // This pop asks for 64 + 16 = 80 bytes, but the push took 32.
        popScratchMemory(64);
    };
    EXPECT_EXIT(imbalance(), testing::ExitedWithCode(sdk::os::kFatalExitCode), "popScratchMemory - stack imbalance");
    // Even size 0 has a 16-byte guard to take back, which an empty stack lacks.
    EXPECT_EXIT(popScratchMemory(0), testing::ExitedWithCode(sdk::os::kFatalExitCode), "stack imbalance");
}

}  // namespace
