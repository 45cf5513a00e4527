// The per-player script store as level scripts use it: reserving slots for both players, reading and
// writing them per player, clearing, and the stops for misuse.
#include "entity/player_data_manager.h"

#include "entity/actor_group.h"
#include "foundation/core/address.h"
#include "script/talvo/talvo_strings.h"
#include "tests/script/talvo_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Fixture for scripts that are assembled from text, run to their end and judged by what they leave
// in the program's data area. Test bodies store each result at a data offset of its own, and the
// test reads that offset back afterwards.
class PlayerDataTest : public talvo_test::TalvoTest {
protected:
    void SetUp() override
    {
        TalvoTest::SetUp();
        PlayerDataManager::initClass();
        // The store outlives levels, so it outlives tests too: start each from no reserved slots.
        for (PlayerDataManager::SBlock& block : PlayerDataManager::mPlayerData) {
            // Only the counts are cleared. That is enough to make every index bad again, since an
            // access at or past the count stops, and a new reservation fills its slots with the
            // default. Without this, the first reservation in a test would not return index 0.
            memset(block.counts, 0, sizeof block.counts);
        }
    }

    // Runs "void main()" made of the body to its end.
    static TalvoProgram* run(const std::string& body)
    {
        // The final instruction is appended here, so a body has to end with a line break and must
        // not return by itself.
        TalvoProgram* const program = loadMain(body + " ret", 128);
        if (program == nullptr) {
            return nullptr;
        }
        std::string error;
        // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
        // value. The program is therefore returned even after a failed run, and callers only check
        // it for null.
        EXPECT_EQ(runMain(program, &error), eProcessTick_Finished) << error;
        return program;
    }
};

// Calls of the store as a compiler would emit them: every argument given, defaults included.
std::string reserveInt(int howMany, int value)
{
    // The result comes back in [8], so the arguments of a function that returns something start at
    // [12]. A void function has no result and takes its first argument in [8]. Each fragment ends
    // with a line break so that fragments can be joined in any order.
    return " mov [12], #" + std::to_string(howMany) + "\n mov [16], #" + std::to_string(value) +
           "\n call #N\"int PlayerData_ReserveInt(int,int)\", _, #8\n";
}

// Reads one slot and copies the result to the given data offset. Each call overwrites [8], so the
// value must be saved before the next one.
std::string getInt(int player, int index, int dataOffset)
{
    return " mov [12], #" + std::to_string(player) + "\n mov [16], #" + std::to_string(index) +
           "\n call #N\"int PlayerData_GetInt(int,int)\", _, #8\n mov [data+" + std::to_string(dataOffset) +
           "], [8]\n";
}

const char kClearAll[] = " call #N\"void PlayerData_ClearAll()\", _, #8\n";
// A second entry point, "read", after main's code.
const char kReadExport[] = ".export C \"void read()\" read";

TEST_F(PlayerDataTest, ReservedSlotsHoldTheirDefaultsForBothPlayersAndAreSetPerPlayer)
{
    // The two int reservations return 0 and 3, giving indices 0 to 3. Only player 1's index 2 is
    // then set, to 42. The four reads cover player 0's untouched copy of that slot, the changed
    // one, a neighbour with the default 7, and index 3 from the second reservation. Float and bool
    // are read at index 0 although four int slots exist, because each type is numbered separately.
    TalvoProgram* const program = run(reserveInt(3, 7) + " mov [data+0], [8]\n" + reserveInt(1, 0) +
                                      " mov [data+4], [8]\n"
                                      " mov [8], one\n mov [12], #2\n mov [16], #42\n"
                                      " call #N\"void PlayerData_SetInt(int,int,int)\", _, #8\n" +
                                      getInt(0, 2, 8) + getInt(1, 2, 12) + getInt(1, 0, 16) + getInt(0, 3, 20) +
                                      // A float and a bool slot: the default true is stored as 1.
                                      " mov [12], one\n mov [16], #2.5f\n"
                                      " call #N\"int PlayerData_ReserveFloat(int,float)\", _, #8\n"
                                      " mov [12], one\n mov [16], #5\n"
                                      " call #N\"int PlayerData_ReserveBool(int,bool)\", _, #8\n"
                                      " mov [12], one\n mov [16], _\n"
                                      " call #N\"float PlayerData_GetFloat(int,int)\", _, #8\n mov [data+24], [8]\n"
                                      " mov [12], _\n mov [16], _\n"
                                      " call #N\"bool PlayerData_GetBool(int,int)\", _, #8\n mov [data+28], [8]\n");
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(readInt(program, 0), 0) << "the first reserved index";
    EXPECT_EQ(readInt(program, 4), 3) << "numbering goes on from the count";
    EXPECT_EQ(readInt(program, 8), 7) << "player 0 keeps the default";
    EXPECT_EQ(readInt(program, 12), 42);
    EXPECT_EQ(readInt(program, 16), 7) << "player 1's other slots hold the default too";
    EXPECT_EQ(readInt(program, 20), 0);
    EXPECT_FLOAT_EQ(readFloat(program, 24), 2.5f);
    EXPECT_EQ(readInt(program, 28), 1);
}

TEST_F(PlayerDataTest, AStringSlotKeepsItsOwnText)
{
    // data+0: a string the test owns, handed to the script and let go of after the set.
    TalvoProgram* const program = loadMain(
        " mov [12], one\n call #N\"int PlayerData_ReserveString(int)\", _, #8\n"
        " mov [8], one\n mov [12], _\n mov [16], [data+0]\n"
        " call #N\"void PlayerData_SetString(int,int,string)\", _, #8\n ret\n"
        "read:\n mov [12], one\n mov [16], _\n"
        " call #N\"string PlayerData_GetString(int,int)\", _, #8\n movs [data+4], [8]\n mov [12], _\n"
        " call #N\"string PlayerData_GetString(int,int)\", _, #8\n movs [data+8], [8]\n ret\n",
        64, kReadExport);
    ASSERT_NE(program, nullptr);
    const u32 source = talvoNewString("Basil and thyme");
    writeInt(program, 0, static_cast<s32>(source));
    ASSERT_EQ(runMain(program), eProcessTick_Finished);
    // The script's reference is cleared before the release, so the program's data does not go on
    // holding a string that has been let go.
    writeInt(program, 0, 0);
    talvoReleaseString(source);
    // This text has the same length as the first, 15 characters, so it can land in the memory just
    // freed. A slot that had kept only the address would then show the wrong text.
    const u32 reuse = talvoNewString("Something else!");
    ASSERT_EQ(runSlot(start("void read()", program)), eProcessTick_Finished);
    EXPECT_EQ(readString(program, 4), "Basil and thyme");
    EXPECT_EQ(readString(program, 8), "") << "player 0 keeps the empty default";
    talvoReleaseString(reuse);
    // The script stored this string in data+4, so its handle is taken from there, after the text
    // has been checked.
    talvoReleaseString(static_cast<u32>(readInt(program, 4)));
}

TEST_F(PlayerDataTest, ReservingUpTo127OfATypeSucceeds)
{
    // 127 is the largest count accepted; 128 is among the misuse cases below. The groups get there
    // in two steps, 100 and then 27, so the limit applies to the running total and the second call
    // returns 100.
    TalvoProgram* const program =
        run(" mov [12], #127\n mov [16], _\n call #N\"int PlayerData_ReserveFloat(int,float)\", _, #8\n"
            " mov [data+0], [8]\n"
            " mov [12], #100\n mov [16], _\n call #N\"int PlayerData_ReserveActorGroup(int,@CActorGroup)\", _, #8\n"
            " mov [12], #27\n mov [16], _\n call #N\"int PlayerData_ReserveActorGroup(int,@CActorGroup)\", _, #8\n"
            " mov [data+4], [8]\n");
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(readInt(program, 0), 0);
    EXPECT_EQ(readInt(program, 4), 100);
    // No player is passed when reserving, so player 1's block must show the same count.
    EXPECT_EQ(PlayerDataManager::mPlayerData[1].counts[PlayerDataManager::eActorGroup], 127);
}

TEST_F(PlayerDataTest, AGroupSlotReadsNullOnceTheGroupIsDestroyed)
{
    CActorGroup* const kept = new CActorGroup;
    CActorGroup* const doomed = new CActorGroup;
    std::string read = "read:\n";
    for (int player = 0; player < 2; ++player) {
        for (int slot = 0; slot < 2; ++slot) {
            // Results are laid out by player, then slot: player 0 fills data+8 and data+12, player
            // 1 fills data+16 and data+20.
            read += " mov [12], #" + std::to_string(player) + "\n mov [16], #" + std::to_string(slot) +
                    "\n call #N\"@CActorGroup PlayerData_GetActorGroup(int,int)\", _, #8\n mov [data+" +
                    std::to_string(8 + 8 * player + 4 * slot) + "], [8]\n";
        }
    }
    // Both slots of both players start out as the doomed group, then player 1's slot 1 is set to
    // the kept one. Reading is a separate entry point so that the group can be destroyed between
    // the two runs.
    TalvoProgram* const program = loadMain(
        " mov [12], #2\n mov [16], [data+0]\n call #N\"int PlayerData_ReserveActorGroup(int,@CActorGroup)\", _, #8\n"
        " mov [8], one\n mov [12], one\n mov [16], [data+4]\n"
        " call #N\"void PlayerData_SetActorGroup(int,int,@CActorGroup)\", _, #8\n ret\n" + read + " ret\n",
        64, kReadExport);
    ASSERT_NE(program, nullptr);
    writeInt(program, 0, static_cast<s32>(toAddress32(doomed)));
    writeInt(program, 4, static_cast<s32>(toAddress32(kept)));
    ASSERT_EQ(runMain(program), eProcessTick_Finished);
    delete doomed;
    ASSERT_EQ(runSlot(start("void read()", program)), eProcessTick_Finished);
    EXPECT_EQ(readInt(program, 8), 0);
    EXPECT_EQ(readInt(program, 12), 0);
    EXPECT_EQ(readInt(program, 16), 0);
    // The one slot that was pointed at the other group must be unaffected by the deletion.
    EXPECT_EQ(static_cast<u32>(readInt(program, 20)), toAddress32(kept));
    delete kept;
}

TEST_F(PlayerDataTest, MisuseStopsWithTheFunctionsName)
{
    // EXPECT_DEATH treats the message as a regular expression that may match anywhere in the
    // output. These texts contain no special characters; a new one with brackets or dots would
    // need escaping. For a bad access, the number at the end is whichever value was refused, the
    // player or the index.
    const struct {
        std::string body;
        const char* message;
    } cases[] = {
        {" mov [12], #128\n mov [16], _\n call #N\"int PlayerData_ReserveFloat(int,float)\", _, #8\n",
         "PlayerData_ReserveFloat: Not enough room to reserve 128 slots!"},
        {reserveInt(127, 0) + reserveInt(1, 0), "PlayerData_ReserveInt: Not enough room to reserve 1 slots!"},
        // A request that would overflow the count is still only too big.
        {reserveInt(1, 0) + reserveInt(0x7FFFFFFF, 0),
         "PlayerData_ReserveInt: Not enough room to reserve 2147483647 slots!"},
        {reserveInt(0, 0), "PlayerData_ReserveInt: number of requested slots must be greater than zero!!"},
        {" mov [12], #-1\n call #N\"int PlayerData_ReserveString(int)\", _, #8\n",
         "PlayerData_ReserveString: number of requested slots must be greater than zero!!"},
        {" mov [12], _\n mov [16], _\n call #N\"bool PlayerData_GetBool(int,int)\", _, #8\n",
         "PlayerData_GetBool: tried to access a bad index - 0"},
        {reserveInt(2, 0) + kClearAll + getInt(0, 1, 0), "PlayerData_GetInt: tried to access a bad index - 1"},
        {reserveInt(1, 0) + getInt(0, -1, 0), "PlayerData_GetInt: tried to access a bad index - -1"},
        // Only two players have blocks.
        {reserveInt(1, 0) + getInt(2, 0, 0), "PlayerData_GetInt: tried to access a bad index - 2"},
        {reserveInt(1, 0) + " mov [8], #-1\n mov [12], _\n mov [16], _\n"
                            " call #N\"void PlayerData_SetInt(int,int,int)\", _, #8\n",
         "PlayerData_SetInt: tried to access a bad index - -1"},
        {" mov [8], _\n mov [12], _\n mov [16], _\n call #N\"void PlayerData_SetActor(int,int,@CActor)\", _, #8\n",
         "PlayerData_SetActor: tried to access a bad index - 0"},
    };
    for (const auto& c : cases) {
        // The body runs in a child process, so its reservations are lost with it and each case
        // starts from the empty counts made in SetUp.
        EXPECT_DEATH(run(c.body), c.message) << c.body;
    }
}

}  // namespace
