// The animation and AI enumerations as a compiled level script links against them.
#include "script/enums/anim_ai_enums.h"

#include "tests/script/talvo_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Checks that level scripts can link against the animation and AI enumeration names and get the
// expected numbers. The fixture exports both groups of names once the virtual machine is up, which
// must happen before a program that imports them is loaded. The first test builds a listing with
// one store per name, runs it and compares each word of the program's data with the table. The
// second counts exports without running a script.
class AnimAiEnumsTest : public talvo_test::TalvoTest {
protected:
    void SetUp() override
    {
        TalvoTest::SetUp();
        QMAnimGlobals::initClass();
        QMAIGlobals::initClass();
    }
};

TEST_F(AnimAiEnumsTest, AScriptReadsTheTellingValues)
{
    // Some names share a value, such as Walk and Walk_Forward at 1. The place of Count differs
    // too: among the goals All comes just before it, among the actions All and None follow it.
    const std::vector<std::pair<const char*, int>> cases = {
        {"EAnim eAnim_Stand", 0},
        {"EAnim eAnim_Walk", 1},
        {"EAnim eAnim_Walk_Forward", 1},
        {"EAnim eAnim_Walk_Back", 2},
        {"EAnim eAnim_Run", 11},
        {"EAnim eAnim_Run_Forward", 11},
        {"EAnim eAnim_TurnRight", 21},
        {"EAnim eAnim_GetupFront", 27},
        {"EAnim eAnim_Dying", 52},
        {"EAnim eAnim_Dead", 53},
        {"EAnim eAnim_SwimmingMove", 89},
        {"EAnim eAnim_SwimmingMove_Forward", 89},
        {"EAnim eAnim_Punted", 90},
        {"EAnim eAnim_Resurrect", 93},
        {"EAnim eAnim_Count", 94},
        {"EQMGoalType eGoalType_None", 0},
        {"EQMGoalType eGoalType_EntertainEnemy", 21},
        {"EQMGoalType eGoalType_All", 22},
        {"EQMGoalType eGoalType_Count", 23},
        {"EActionType eActionType_MeleeAttackSlash", 0},
        {"EActionType eActionType_ImmobileRangedAttack", 32},
        {"EActionType eActionType_Count", 33},
        {"EActionType eActionType_All", 34},
        {"EActionType eActionType_None", 35},
        {"EWrangleDataType eWrangleEvent_WrangleLost", 5},
        {"EWrangleDataType eWrangleEvent_Count", 6},
        {"ELocomotionMovementMode eMovementMode_Default", 0},
        {"ELocomotionMovementMode eMovementMode_RunNoSlow", 3},
        {"ELocomotionMovementMode eMovementMode_Count", 4},
    };
    std::string listing = ".program t\n.data " + std::to_string(4 * cases.size()) +
                          "\n.init init\n.export C \"void main()\" main\ninit:\n ret\nmain:\n";
    for (size_t i = 0; i < cases.size(); ++i) {
        // Each name gets its own 4 byte word, so entry 3 becomes a store of EAnim eAnim_Walk_Back
        // to data+12.
        listing += " mov [data+" + std::to_string(4 * i) + "], #I\"" + cases[i].first + "\"/32\n";
    }
    listing += " ret\n";
    TalvoProgram* const program = loadListing("t", listing);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(runMain(program), eProcessTick_Finished);
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(readInt(program, static_cast<int>(4 * i)), cases[i].second) << cases[i].first;
    }
}

TEST(AnimAiEnums, EveryNameIsExported)
{
    TalvoVirtualMachine::init();
    // Counting from here leaves out whatever init itself exported.
    const int before = TalvoVirtualMachine::exportCount;
    QMAnimGlobals::initClass();
    // The values 0 to 93 and Count make 95 names, and the three _Forward aliases bring them to 98.
    EXPECT_EQ(TalvoVirtualMachine::exportCount - before, 98);
    QMAIGlobals::initClass();
    EXPECT_EQ(TalvoVirtualMachine::exportCount - before, 98 + 24 + 36 + 7 + 5);
    TalvoVirtualMachine::kill();
}

}  // namespace
