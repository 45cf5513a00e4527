// The general script natives: every declaration, linked by an assembled program, and what the natives
// that do more than forward do.
#include "cooking/progress/cooking_save_game_data.h"
#include "foundation/core/address.h"
#include "game/game.h"
#include "game/gameplay_screens.h"
#include "game/talvo_bindings.h"
#include "platform/input/controller.h"
#include "script/builtins/native_frame.h"
#include "script/events/data_bag.h"
#include "tests/script/talvo_test_support.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using talvo_test::TalvoTest;

// Every native of the group as the script machine keys it.
const char* const kExports[] = {
        "void ExtraCameras_Reset(int)",
        "void ExtraCameras_Enable(int,bool)",
        "void ExtraCameras_AddCamera(int,@CCameraPathActor,float,float)",
        "void Actor_SetOnlyCollideWithClasses(@CActor,string)",
        "void Actor_SetOnlyCollideWithActors(@CActor,string)",
        "void Actor_SetNeverCollideWithClasses(@CActor,string)",
        "void Actor_SetNeverCollideWithActors(@CActor,string)",
        "void MotionPlus_Enable(int)",
        "void MotionPlus_Disable(int)",
        "bool MotionPlus_Present(int)",
        "vector MotionPlus_GetAngle(int)",
        "bool PlayerIsSqueezing(int)",
        "bool IsCheating()",
        "void SetCheating(bool)",
        "string HTMLText(string,@CDataBag)",
        "int IntFlag_Set(int,int)",
        "int IntFlag_UnSet(int,int)",
        "bool IntFlag_IsSet(int,int)",
        "void ActorMover_LerpActor(@CActor,float,vector,vector,(void(@CActor)))",
        "void ActorMover_SplineActor(@CActor,@CWayPoint,@CWayPoint,@CWayPoint,float,(void(@CActor)))",
        "void ActorMover_BezierActor(@CActor,float,vector,vector,vector,(void(@CActor)))",
        "bool ActorMover_IsMoving(@CActor)",
        "void ActorMover_KillMovement(@CActor)",
        "string HUD_GetName(int)",
        "void HUD_LoadUI()",
        "void HUD_AddRecipe(string,string)",
        "void HUD_AddRecipeStep(string,int,@CDialogDatabaseEntry,string,@CDialogDatabaseEntry,int,EQABIcon)",
        "void HUD_AdvanceRecipeStep(int,string)",
        "void HUD_HideAll(int)",
        "bool HUD_IsHidden(int)",
        "void HUD_ShowAll(int)",
        "int HUD_GetCurrentStep(int,string)",
        "void HUD_GoToLocation(int,int)",
        "void HUD_AddScore(int,int,string,bool,@CActor)",
        "void HUD_AddScoreAndDistribute(int,int,string,bool,@CActor)",
        "void HUD_AddPerfectScore(int,int,string)",
        "void HUD_AddSpeedScore(int,int,string,bool,@CActor)",
        "void HUD_AddTooHotScore(int,int,string,bool,@CActor)",
        "void HUD_AddTooColdScore(int,int,string,bool,@CActor)",
        "void HUD_AddStepCompleteScore(int,int,string,float,float)",
        "void HUD_AddScoreWithText(int,int,string,string,bool,@CActor)",
        "void enqueDelayedFuncall((void()),float)",
        "void abortQueuedFuncall((void()),bool)",
        "void clearQueuedFuncalls()",
        "bool isInDevMode()",
        "bool isInEditor()",
        "float asin(float)",
        "float acos(float)",
        "float exp(float)",
        "int GetHeroCount()",
        "bool GetDisplayCelsius()",
        "int SG_GetNumOptions()",
        "int SG_GetOptions(int)",
        "int SG_GetUnlockables()",
        "void SG_GetHighScoreInfo(@CDataBag,int,int)",
        "void SG_GetPlayerInfo(@CDataBag,int)",
        "void SG_GetPlayerChallengeInfo(@CDataBag,int,int,int)",
        "void SG_SetOptions(@CDataBag)",
        "int SG_SetUnlockables(int)",
        "int SG_SetHighScoreInfo(@CDataBag,int)",
        "int SG_SetPlayerInfo(@CDataBag,int)",
        "int SG_SetPlayerChallengeInfo(@CDataBag,int,int)",
        "void SG_SaveGameData()",
        "void SG_LoadGameData()",
        "void AllowPauseScreen(bool)",
};

// Exports the general natives into a running script machine on top of a fresh game and an empty
// save record. Tests reach a native either through an assembled program or by calling it directly
// with a hand-made frame.
class GeneralNativesTest : public TalvoTest {
protected:
    void SetUp() override
    {
        TalvoTest::SetUp();
        game = new CGame;
        CookingSaveGameData::Reset();
        // The snapshot has to come before initClass(): what the group adds is later worked out as
        // the difference between the two lists.
        before = nativeHashes();
        GeneralTalvoBindings::initClass();
    }

    void TearDown() override
    {
        // Profile assignments, the save record, the cheat and pause flags and the controllers are
        // not part of the fixture object, so each is put back by hand or it would leak into the
        // next test.
        for (int p = 0; p < CGame::kMaxPlayers; ++p) {
            GAME_SetPlayerProfileIndex(p, -1);
        }
        CookingSaveGameData::Reset();
        cPauseScreen::s_AllowPauseScreen = false;
        SetCheating(false);
        gController[0] = SController();
        delete game;
        gGame = nullptr;
        TalvoTest::TearDown();
    }

    // Looks a native up by its full declaration and turns the 32-bit address in the export back
    // into a callable pointer. A missing key fails the test but still returns null, since a fatal
    // assertion cannot be used in a function that returns a value; callers must check before
    // calling.
    static TalvoNativeFunction native(const char* key)
    {
        const TalvoExport* const entry = TalvoVirtualMachine::findExport(key);
        EXPECT_NE(entry, nullptr) << key;
        return entry != nullptr ? reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(entry->value)))
                                : nullptr;
    }

    static std::vector<s32> nativeHashes()
    {
        std::vector<s32> hashes;
        for (int i = 0; i < TalvoVirtualMachine::exportCount; ++i) {
            // Other kinds of export, such as the enum value eQABTongs, are left out, so the
            // comparison covers functions alone.
            if (TalvoVirtualMachine::exportList[i].kind == TalvoExport::eKind_Native) {
                hashes.push_back(TalvoVirtualMachine::exportList[i].nameHash);
            }
        }
        // std::set_difference needs both of its ranges sorted.
        std::sort(hashes.begin(), hashes.end());
        return hashes;
    }

    CGame* game = nullptr;
    std::vector<s32> before;
};

TEST_F(GeneralNativesTest, TheGroupExportsItsDeclarationsAndNoOthers)
{
    const std::vector<s32> after = nativeHashes();
    std::vector<s32> exported;
    // Keeps the hashes present after initClass() and absent before it, which are the natives this
    // group added.
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(exported));
    std::vector<s32> expected;
    for (const char* key : kExports) {
        const TalvoExport* const entry = TalvoVirtualMachine::findExport(key);
        ASSERT_NE(entry, nullptr) << key;
        expected.push_back(entry->nameHash);
    }
    // The machine keeps its exports sorted for look-up, so only the set can be compared.
    std::sort(expected.begin(), expected.end());
    // Fails both for a native the group exports without a line in kExports and for a listed one
    // that was already there before the group was added.
    EXPECT_EQ(exported, expected);
    ASSERT_NE(TalvoVirtualMachine::findExport("EQABIcon eQABTongs"), nullptr);
}

TEST_F(GeneralNativesTest, AProgramLinksEveryNativeAndReachesTheSaveRecordByPlayerOrProfile)
{
    // A function never run calls every native, so the program loads only if each one resolves.
    std::string linkAll;
    // Each key becomes one call line; "bool isInDevMode()" gives: call #N"bool isInDevMode()", _,
    // #8. The calls have no arguments prepared, so linkAll must never be run; main does not call
    // it.
    for (const char* key : kExports) {
        linkAll += std::string(" call #N\"") + key + "\", _, #8\n";
    }
    // The #8 places the native's frame at [8]. A native with a result has it there and its
    // arguments after it, so SG_SetPlayerInfo takes the bag at [12] and the player at [16]. A void
    // native's arguments begin at [8] itself. A vector result fills [8], [12] and [16], which
    // pushes the argument of MotionPlus_GetAngle to [20].
    TalvoProgram* const program = loadListing("t", R"ASM(
.program t
.data 64
.init init
.export C "void main()" main
.export C "void linkAll()" linkAll
init:
 ret
main:
 mov [12], [data+0]
 mov [16], #1
 call #N"int SG_SetPlayerInfo(@CDataBag,int)", _, #8
 mov [data+8], [8]
 mov [8], [data+4]
 mov [12], #1
 call #N"void SG_GetPlayerInfo(@CDataBag,int)", _, #8
 mov [20], #0
 call #N"vector MotionPlus_GetAngle(int)", _, #8
 mov [data+12], [8]
 mov [data+16], [12]
 mov [data+20], [16]
 mov [8], #1
 call #N"void SetCheating(bool)", _, #8
 call #N"bool IsCheating()", _, #8
 mov [data+24], [8]
 mov [8], #1
 call #N"void AllowPauseScreen(bool)", _, #8
 ret
linkAll:
)ASM" + linkAll + " ret\n");
    // Null here means the listing did not load, for instance because a declaration in kExports did
    // not resolve.
    ASSERT_NE(program, nullptr);

    // Player 1 plays with profile 5.
    GAME_SetPlayerProfileIndex(1, 5);
    // Separates the two ways of addressing the record. Both calls in main pass 1: SG_SetPlayerInfo
    // takes it as a player and writes to that player's profile, 5, while SG_GetPlayerInfo takes it
    // as the profile and reads "Ana" from slot 1. Mixing them up would overwrite "Ana" or read
    // back "Cy".
    strcpy(CookingSaveGameData::GetSaveGameData()->tokens[1].Name, "Ana");
    // The script's bags, where a script builds them.
    CDataBag& written = *talvo_test::scriptMemoryBag(4096);
    written.setString("Name", "Cy");
    written.setInt("Icon", 3);
    written.setInt("Trophies", 0);
    CDataBag& read = *talvo_test::scriptMemoryBag(8192);
    // The program picks the bags up from data words 0 and 4 as 32-bit addresses, the same form in
    // which the natives receive them.
    writeInt(program, 0, static_cast<s32>(toAddress32(&written)));
    writeInt(program, 4, static_cast<s32>(toAddress32(&read)));
    // A remote with MotionPlus still reports no angle.
    game->m_controls[0].physicalPort = 0;
    gController[0].motionPlusOn = 1;
    // The three words that receive the angle start at 9, so reading zeros afterwards proves the
    // native wrote its result.
    for (const int offset : {12, 16, 20}) {
        writeFloat(program, offset, 9.0f);
    }

    std::string error;
    ASSERT_EQ(runMain(program, &error), eProcessTick_Finished) << error;
    EXPECT_STREQ(CookingSaveGameData::GetSaveGameData()->tokens[5].Name, "Cy");
    EXPECT_STREQ(CookingSaveGameData::GetSaveGameData()->tokens[1].Name, "Ana");
    EXPECT_STREQ(read.getString("Name"), "Ana");
    for (const int offset : {12, 16, 20}) {
        EXPECT_EQ(readFloat(program, offset), 0.0f);
    }
    // A bool result is judged by its low byte; the program has just called SetCheating(true), and
    // IsCheating still answers false.
    EXPECT_EQ(readInt(program, 24) & 0xFF, 0) << "cheats are never on";
    EXPECT_TRUE(cPauseScreen::s_AllowPauseScreen);
}

TEST_F(GeneralNativesTest, IntegerFlagsKeepToBitsZeroToThirtyOne)
{
    const TalvoNativeFunction set = native("int IntFlag_Set(int,int)");
    const TalvoNativeFunction unset = native("int IntFlag_UnSet(int,int)");
    const TalvoNativeFunction isSet = native("bool IntFlag_IsSet(int,int)");
    ASSERT_TRUE(set != nullptr && unset != nullptr && isSet != nullptr);
    // Worked on 5, binary 101: setting bit 2 changes nothing and clearing it gives 1, while
    // setting bit 1 gives 7 and clearing it changes nothing. Bit 31 is the sign bit, so setting it
    // in 0 gives INT32_MIN. For bits 32, -1 and 1000 the value comes back unchanged, and IsSet is
    // false even when the value is -1.
    const struct {
        s32 value;
        s32 bit;
        s32 set;
        s32 unset;
        bool isSet;
    } cases[] = {
        {0, 31, INT32_MIN, 0, false},
        {5, 2, 5, 1, true},
        {5, 1, 7, 5, false},
        {-1, 31, -1, INT32_MAX, true},
        {5, 32, 5, 5, false},
        {5, -1, 5, 5, false},
        {-1, 1000, -1, -1, false},
    };
    for (const auto& c : cases) {
        // Word 0 receives the result and words 1 and 2 hold the arguments. One frame serves all
        // three calls, which relies on the natives leaving their arguments as they were.
        u32 frame[3] = {0, static_cast<u32>(c.value), static_cast<u32>(c.bit)};
        set(frame);
        EXPECT_EQ(static_cast<s32>(frame[0]), c.set) << c.value << " " << c.bit;
        unset(frame);
        EXPECT_EQ(static_cast<s32>(frame[0]), c.unset) << c.value << " " << c.bit;
        // With every bit set beforehand, a native that wrote nothing would read as true, so the
        // false rows prove that the result is written.
        frame[0] = 0xFFFFFFFFu;
        isSet(frame);
        EXPECT_EQ(frameBool(frame, 0), c.isSet) << c.value << " " << c.bit;
    }
}

TEST_F(GeneralNativesTest, ANullDataBagEndsTheScriptInsteadOfReachingTheRecord)
{
    // The bag goes in at [12] as address 0 and the player at [16], the same layout as a valid
    // call.
    TalvoProgram* const program = loadMain(R"ASM( mov [12], #0
 mov [16], #0
 call #N"int SG_SetPlayerInfo(@CDataBag,int)", _, #8
 ret)ASM");
    ASSERT_NE(program, nullptr);
    std::string error;
    // The program still loads and links; the failure comes at run time, when the native refuses
    // the bag and the script stops with a message naming the cause.
    EXPECT_EQ(runMain(program, &error), eProcessTick_NativeFailure);
    EXPECT_NE(error.find("null data bag"), std::string::npos) << error;
}

}  // namespace
