// The game-base script functions as level scripts call them: group look-up, the letterbox from the
// main thread only, animation pre-caching, script tweaks and the level description.
#include "game/game.h"
#include "game/game_base_bindings.h"

#include "entity/actor_group.h"
#include "render/material_system.h"
#include "script/tweaks/global_var_table.h"
#include "tests/anim/anim_fixture.h"
#include "tests/script/talvo_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Exercises script natives by two routes: a small assembled listing run on the virtual machine,
// and direct calls through the export table with a hand-built frame of 32-bit slots. The fixture
// builds the game object and the skeletal and scratch systems around a test and takes them down
// afterwards. Results are then read from program data, the game object, the animation cache or the
// tweak table. A native reports failure through static exception state, which a test has to
// consume before it can judge the next call.
SSkeletonDesc waitingSkeleton()
{
    SSkeletonDesc desc;
    desc.bones = {{"root"}, {"tip", 0}};
    SAnimationRecordDesc record;
    record.name = "Idle";
    record.fileName = "idle.anm";
    // The placeholder takes index 0, so "Idle" lands at index 1, the index the caching test asks
    // for.
    desc.animations = {placeholderRecord(), record};
    return desc;
}

SAnimationFileDesc tinyAnimation()
{
    SAnimationFileDesc file;
    file.frameCount = 4;
    // The channel carries the name of the second bone in waitingSkeleton().
    file.channels.push_back({"tip", keyList(0, {key(0, 1, 0, 0)})});
    return file;
}

// Strings handed to natives must lie where a script address reaches them.
char sLongDescription[301];

class GameBaseBindingsTest : public talvo_test::TalvoTest {
protected:
    void SetUp() override
    {
        TalvoTest::SetUp();
        resetGetFileInfoHooks();
        addGetFileInfoHook(getLocalFileInfo);
        initScratchMemory();
        initSkeletalSystem();
        game = new CGame;
        GameBaseGlobals::initClass();
        // The code is static, so a value left by an earlier test would otherwise show up in the
        // first raised() of this one.
        TalvoVirtualMachine::nativeFunctionExceptionCode = 0;
    }

    void TearDown() override
    {
        // The array holds plain pointers made by addGroup(), so the groups are deleted one by one
        // while the game still exists, and the array is emptied before the game goes.
        for (int i = 0; i < game->actorGroups.n(); ++i) {
            delete game->actorGroups[i];
        }
        game->actorGroups.empty();
        delete game;
        killSkeletalSystem();
        killScratchMemory();
        // The letterbox test leaves this static index at 0; putting back -1 keeps that from
        // leaking into later tests.
        TalvoVirtualMachine::currentThreadIndex = -1;
        TalvoTest::TearDown();
    }

    // Finds the native by its full signature text, turns the export's 32-bit value back into a
    // function pointer and runs it on the caller's frame, one slot per argument in order. A failed
    // ASSERT here returns from this helper alone; the test body carries on.
    static void call(const char* key, u32* frame)
    {
        const TalvoExport* const found = TalvoVirtualMachine::findExport(key);
        ASSERT_NE(found, nullptr) << key;
        reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(found->value)))(frame);
    }

    // The raised text, or "" when nothing was raised; the exception is consumed.
    static std::string raised()
    {
        if (TalvoVirtualMachine::nativeFunctionExceptionCode == 0) {
            return "";
        }
        EXPECT_EQ(TalvoVirtualMachine::nativeFunctionExceptionCode, eProcessTick_NativeFailure);
        // Clearing the code lets the next raised() report just the calls made after this one.
        TalvoVirtualMachine::nativeFunctionExceptionCode = 0;
        return static_cast<const char*>(TalvoVirtualMachine::nativeFunctionExceptionMessage);
    }

    // The game's array takes the group and TearDown() deletes it, so callers must not delete the
    // returned pointer. Order of calls matters, because look-up is expected to give the first
    // match.
    CActorGroup* addGroup(const char* name)
    {
        CActorGroup* const group = new CActorGroup;
        snprintf(group->name, sizeof group->name, "%s", name);
        game->actorGroups.add(group);
        return group;
    }

    // Natives are given the bare file name, while the file itself has to lie under the animations
    // folder.
    void writeAnimationFile(const std::string& name)
    {
        folder.write("animations/" + name, buildAnimationFile(tinyAnimation()));
    }

    CGame* game = nullptr;
    TempDiscFolder folder;
};

TEST_F(GameBaseBindingsTest, AScriptLinksAgainstTheGroupAndReadsItsAnswers)
{
    // "Pantry" keeps the wanted group off index 0, and the later "kitchen" would be returned by a
    // search that took the last match. The script asks for "KITCHEN", which equals neither
    // spelling exactly.
    addGroup("Pantry");
    CActorGroup* const kitchen = addGroup("Kitchen");
    addGroup("kitchen");
    // The two string references sit at data+0 and data+4, and answers are stored from data+16 up.
    // Each look-up puts its argument in [12] and reads its answer from [8].
    TalvoProgram* const program = loadListing("t", R"ASM(
.program t
.data 64
.string "KITCHEN"
.string "Cellar"
.init init
.export C "void main()" main
init:
 ret
main:
 mov [12], [data+0]
 call #N"@CActorGroup findActorGroupByName(string)", _, #8
 mov [data+16], [8]
 mov [12], [data+4]
 call #N"@CActorGroup findActorGroupByName(string)", _, #8
 mov [data+20], [8]
 call #N"EGameControl getPlayerControllerType()", _, #8
 mov [data+24], [8]
 call #N"bool isDemoBuild()", _, #8
 mov [data+28], [8]
 call #N"bool isRunningOnGen3Platform()", _, #8
 mov [data+32], [8]
 mov [data+36], #I"EGameControl eMouseAndKeyboard"/32
 mov [data+40], #I"EGameControl eGamepad"/32
 mov [data+44], #D"CMaterialSystem gMaterialSystem"/32
 call #N"void snapProfile()", _, #8
 ret
)ASM");
    ASSERT_NE(program, nullptr);
    std::string error;
    ASSERT_EQ(runMain(program, &error), eProcessTick_Finished) << error;
    EXPECT_EQ(static_cast<u32>(readInt(program, 16)), toAddress32(kitchen)) << "any case, the first match";
    // No group is called "Cellar", so the script receives a null group as 0.
    EXPECT_EQ(readInt(program, 20), 0);
    // The value 1 is also what the listing reads for eGamepad, so a fresh game reports the
    // gamepad.
    EXPECT_EQ(readInt(program, 24), 1);
    EXPECT_EQ(readInt(program, 28), 0);
    EXPECT_EQ(readInt(program, 32), 0);
    EXPECT_EQ(readInt(program, 36), 0);
    EXPECT_EQ(readInt(program, 40), 1);
    EXPECT_EQ(static_cast<u32>(readInt(program, 44)), toAddress32(&gMaterialSystem));
}

// Runs without the fixture, whose SetUp() would already have registered these exports; it
// therefore starts and stops the virtual machine itself.
TEST(GameBaseGlobals, TheGlobalTheEnumAndTwentySixFunctions)
{
    TalvoVirtualMachine::init();
    const int before = TalvoVirtualMachine::exportCount;
    GameBaseGlobals::initClass();
    // Counting the difference leaves out whatever init() registered: 1 global, 2 enum values and
    // 26 functions give 29. Adding a binding means changing this sum.
    EXPECT_EQ(TalvoVirtualMachine::exportCount - before, 1 + 2 + 26);
    TalvoVirtualMachine::kill();
}

TEST_F(GameBaseBindingsTest, OnlyTheMainScriptThreadMovesTheLetterbox)
{
    u32 frame[1] = {1};
    // Any index but 0 stands for a side thread here; the call must leave both the mode and the
    // hero controls as they were.
    TalvoVirtualMachine::currentThreadIndex = 1;
    call("void letterbox(bool)", frame);
    EXPECT_EQ(game->letterboxMode, 0);
    EXPECT_TRUE(game->allowHeroControls);
    TalvoVirtualMachine::currentThreadIndex = 0;
    call("void letterbox(bool)", frame);
    EXPECT_EQ(game->letterboxMode, 1);
    EXPECT_FALSE(game->allowHeroControls);
    frame[0] = 0;
    call("void letterbox(bool)", frame);
    EXPECT_EQ(game->letterboxMode, 0);
}

TEST_F(GameBaseBindingsTest, CachingAnAnimationKeepsOnlyFilesThatASkeletonBinds)
{
    // A skeleton waiting for "idle.anm", which is on the disc together with a file no one names.
    const std::string bytes = buildSkeletonFile(waitingSkeleton());
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    // The skeleton is fed from memory under the name that find() uses below.
    CSkeletonCache::packageHandler__skl(0, "cook.skl", in);
    writeAnimationFile("idle.anm");
    writeAnimationFile("spare.anm");
    CSkeletonCacheEntry* const cook = CSkeletonCache::find("cook.skl");
    ASSERT_NE(cook, nullptr);

    // Frames carry just an address, so the strings are named locals that outlive the calls.
    const FastString spare("spare.anm");
    const FastString idle("IDLE");
    u32 frame[1] = {talvo_test::poolTextAddress(spare)};
    call("void cacheSkeletalAnimation(string)", frame);
    EXPECT_EQ(raised(), "");
    EXPECT_EQ(CSkeletalAnimationFileCache::getUsedCount(), 0) << "nothing binds it: it leaves at once";

    // This native takes the record name, not the file name: "IDLE" matches the record "Idle" in
    // another case, which leads to idle.anm.
    frame[0] = talvo_test::poolTextAddress(idle);
    call("void cacheSkeletalAnimationByName(string)", frame);
    EXPECT_EQ(raised(), "");
    ASSERT_NE(cook->getAnimation(1).getFile(), nullptr);
    EXPECT_EQ(CSkeletalAnimationFileCache::getUsedCount(), 1);
    EXPECT_EQ(cook->getAnimation(1).getFile()->getReferenceCount(), 1) << "the call's own reference is dropped";

    // The first name has no file on the disc; the second is no record in the loaded skeleton.
    const struct {
        const char* key;
        const char* name;
        const char* message;
    } refusals[] = {
        {"void cacheSkeletalAnimation(string)", "gone.anm",
         "Error in cacheSkeletalAnimation_proxy: Can't open 'animations\\gone.anm'"},
        {"void cacheSkeletalAnimationByName(string)", "Jump", "cacheSkeletalAnimationByName: Jump not found in any skeleton"},
    };
    for (const auto& refusal : refusals) {
        const FastString name(refusal.name);
        frame[0] = talvo_test::poolTextAddress(name);
        call(refusal.key, frame);
        EXPECT_EQ(raised(), refusal.message);
    }
    // The refused calls neither add an entry nor push out idle.anm.
    EXPECT_EQ(CSkeletalAnimationFileCache::getUsedCount(), 1);
}

TEST_F(GameBaseBindingsTest, ScriptTweaksComeAndGoWithTheirProgram)
{
    // The program is never run; it is loaded for its 64 bytes of data, where the three tweaked
    // variables lie at offsets 8, 12 and 16.
    TalvoProgram* const program = loadMain(" ret", 64);
    ASSERT_NE(program, nullptr);
    int* const heat = reinterpret_cast<int*>(dataOf(program) + 8);
    float* const speed = reinterpret_cast<float*>(dataOf(program) + 12);
    bool* const steam = reinterpret_cast<bool*>(dataOf(program) + 16);
    float floats[3] = {0.5f, 2.0f, 0.25f};
    const FastString heatName("Heat");
    const FastString speedName("Speed");
    const FastString steamName("Steam");
    // Slots are name, address, minimum, maximum and step, so Heat runs from 1 to 9 in steps of 2.
    u32 intFrame[5] = {talvo_test::poolTextAddress(heatName), toAddress32(heat), 1, 9, 2};
    call("void insertTweakVarInt(string,@int,int,int,int)", intFrame);
    u32 floatFrame[5] = {talvo_test::poolTextAddress(speedName), toAddress32(speed), 0, 0, 0};
    // The bits are copied because plain assignment to u32 would convert the values, turning 0.5
    // into 0.
    memcpy(&floatFrame[2], floats, sizeof floats);
    call("void insertTweakVarFloat(string,@float,float,float,float)", floatFrame);
    u32 boolFrame[2] = {talvo_test::poolTextAddress(steamName), toAddress32(steam)};
    call("void insertTweakVarBool(string,@bool)", boolFrame);

    const CGlobalVariable* const heatVar = gGVars->findMember("Talvo", "Heat");
    ASSERT_NE(heatVar, nullptr);
    EXPECT_EQ(heatVar->address, heat);
    EXPECT_EQ(heatVar->type, kGlobalVarInt);
    EXPECT_EQ(heatVar->maximum, 9.0f);
    EXPECT_EQ(heatVar->step, 2.0f);
    const CGlobalVariable* const speedVar = gGVars->findMember("Talvo", "Speed");
    ASSERT_NE(speedVar, nullptr);
    EXPECT_EQ(speedVar->minimum, 0.5f);
    EXPECT_EQ(speedVar->step, 0.25f);
    ASSERT_NE(gGVars->findMember("Talvo", "Steam"), nullptr);

    u32 removeFrame[1] = {talvo_test::poolTextAddress(speedName)};
    call("void removeTweakVar(string)", removeFrame);
    EXPECT_EQ(gGVars->findMember("Talvo", "Speed"), nullptr);
    EXPECT_NE(gGVars->findMember("Talvo", "Heat"), nullptr);

    // A script may make a tweak only of its program's data: of anything else (an object that may go
    // before the tweak does, the thread's stack) it is refused, and nothing can find it afterwards.
    int elsewhere = 0;
    // "Speed" was removed just above, so finding it afterwards could only mean that this insert
    // went through.
    u32 elsewhereFrame[5] = {talvo_test::poolTextAddress(speedName), toAddress32(&elsewhere), 0, 9, 1};
    call("void insertTweakVarInt(string,@int,int,int,int)", elsewhereFrame);
    EXPECT_EQ(raised(), "Tweak variable outside the program's data");
    EXPECT_EQ(gGVars->findMember("Talvo", "Speed"), nullptr);

    // A tweak native code makes of anything else survives the program.
    int native = 0;
    // It shares the "Talvo" category with the script's tweaks, which shows that unloading does not
    // simply clear the category.
    gGVars->insertInt("Talvo", "Native", &native, 0, 1, 1);
    // The program's data goes with it, so heat, speed and steam must not be dereferenced from here
    // on.
    TalvoVirtualMachine::unloadProgramByName("t");
    EXPECT_EQ(gGVars->findMember("Talvo", "Heat"), nullptr);
    EXPECT_EQ(gGVars->findMember("Talvo", "Steam"), nullptr);
    EXPECT_NE(gGVars->findMember("Talvo", "Native"), nullptr);
    // The table holds the address of a local variable, so the entry has to go before the test
    // returns.
    gGVars->remove("Talvo", "Native");
    EXPECT_EQ(gGVars->getCategoryMemberCount("Talvo"), 0);
}

TEST_F(GameBaseBindingsTest, ALongLevelDescriptionKeepsItsFirst255Characters)
{
    // Filling 300 of the 301 bytes leaves the last one zero from static initialisation, which ends
    // the string.
    memset(sLongDescription, 'd', 300);
    // The odd first letter tells the first 255 characters from the last 255.
    sLongDescription[0] = 'A';
    const FastString description(sLongDescription);
    u32 frame[1] = {talvo_test::poolTextAddress(description)};
    call("void setLevelDescription(string)", frame);
    // Of 300 characters 45 are dropped, and strlen() also proves that the shortened copy is
    // terminated.
    EXPECT_EQ(strlen(game->levelDescription), 255u);
    EXPECT_EQ(game->levelDescription[0], 'A');
}

}  // namespace
