// The sound functions of level scripts and the completion callbacks: bank requests whose script
// functions run on the game thread in the next frame (and not at all once their level has exited),
// and the end of a dialogue line reaching the script command of its handler.
#include "entity/actor.h"
#include "foundation/core/address.h"
#include "platform/sound/sound_handles.h"
#include "script/events/common_events.h"
#include "script/events/event_manager.h"
#include "script/sound/sound_script.h"
#include "tests/platform/sound_test_support.h"
#include "tests/script/talvo_test_support.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Data: strings at 0 "Extra.bnk", 4 "Missing.bnk", 8 "Play_Sizzle", 12 "Heat"; onBank calls at 40 and
// the bool it got at 44; onUnload calls at 48; onLineDone calls at 52; the actor for onActor at 56;
// results at 60 (spatialised) and 64 (on the actor).
const char* const kProgram = R"ASM(
.program t
.string "Extra.bnk"
.string "Missing.bnk"
.string "Play_Sizzle"
.string "Heat"
.data 128
.init init
.export C "void onBank(bool)" onBank
.export C "void onUnload()" onUnload
.export C "void onLineDone()" onLineDone
.export C "void loadExtra()" loadExtra
.export C "void loadMissing()" loadMissing
.export C "void unloadExtra()" unloadExtra
.export C "void spatialized()" spatialized
.export C "void onActor()" onActor
init:
 ret
onBank:
 addi [data+40], [data+40], one
 mov [data+44], [-4]
 ret
onUnload:
 addi [data+48], [data+48], one
 ret
onLineDone:
 addi [data+52], [data+52], one
 ret
loadExtra:
 mov [8], [data+0]
 mov [12], #C"void onBank(bool)"
 call #N"void LoadSoundBankAsync(String,(void(bool)))", _, #8
 ret
loadMissing:
 mov [8], [data+4]
 mov [12], #C"void onBank(bool)"
 call #N"void LoadSoundBankAsync(String,(void(bool)))", _, #8
 ret
unloadExtra:
 mov [8], [data+0]
 mov [12], #C"void onUnload()"
 call #N"void UnloadSoundBankAsync(String,(void()))", _, #8
 ret
spatialized:
 mov [8], _
 mov [12], [data+8]
 mov [16], #1.5f
 mov [20], #2.5f
 mov [24], #3.5f
 call #N"int startSfxSpatialized(string,vector)", _, #8
 mov [data+60], [8]
 ret
onActor:
 mov [8], _
 mov [12], [data+56]
 mov [16], [data+8]
 call #N"int startSfxOnActor(@CActor,string)", _, #8
 mov [data+64], [8]
 mov [8], [data+56]
 mov [12], [data+12]
 mov [16], #0.25f
 call #N"void SetRTPCValueOnActor(@CActor,string,float)", _, #8
 ret
)ASM";

// Joins the sound test world to the script machine: functions of the listing ask for sounds and
// banks, gSound->process lets the requests finish, and the outcome is read from the program's
// data.
class SoundScriptTest : public sound_test::SoundTestOn<talvo_test::TalvoTest> {
protected:
    void SetUp() override
    {
        SoundTestOn::SetUp();
        // Only Extra.bnk gets files; Missing.bnk is left without one, which makes the request of
        // loadMissing fail. The length 10 comes out as 0.01 seconds in the last test, so the table
        // counts milliseconds.
        folder.write("sound/Wii/Extra.bnk", sound_test::bankFile("event Play_Extra 10\n"));
        folder.write("sound/Wii/Extra.wwl", sound_test::lengthFile({{"play_extra", 10}}));
        startWithGlobalBanks();
        SoundGlobals::initClass();
        program = loadListing("t", kProgram);
        ASSERT_NE(program, nullptr);
    }

    void TearDown() override
    {
        // Waiting callbacks are held by SoundGlobals and not by this fixture, so they are dropped
        // here, before the base class takes down its part, and none is left for a later test.
        SoundGlobals::dropCallbacks();
        SoundTestOn::TearDown();
    }

    void run(const char* declaration)
    {
        const int slot = start(declaration, program);
        ASSERT_GE(slot, 0);
        std::string error;
        ASSERT_EQ(runSlot(slot, &error), eProcessTick_Finished) << error;
    }

    // Gives the number that a handler keeps as its script command. ASSERT cannot be used in a
    // function that returns a value, so a missing export is reported by EXPECT and answered with
    // 0.
    static u32 codeAddress(const char* declaration)
    {
        const TalvoExport* found = TalvoVirtualMachine::findExport(declaration);
        EXPECT_NE(found, nullptr) << declaration;
        return found != nullptr ? static_cast<u32>(found->value) : 0;
    }

    // A native called with a frame built here: the result slot first, then the arguments.
    static u32 callNative(void (*proxy)(void*), std::vector<u32> frame)
    {
        // The proxy works on the vector's own storage and leaves its result in slot 0. A native
        // without a result has its first argument there instead, as in {started} for killSfx, and
        // what this helper returns then means nothing.
        proxy(frame.data());
        return frame[0];
    }

    static u32 text(const char* value) { return talvoNewString(value); }

    TalvoProgram* program = nullptr;
};

// Counts what a handler is told.
class CountingHandler : public WWiseCallbackHandler {
public:
    void BeginNotify(unsigned int playingId, const char* label) override
    {
        // The label is null for a refused line, and a std::string must not be built from a null
        // pointer.
        begins.push_back(label != nullptr ? label : "(none)");
        WWiseCallbackHandler::BeginNotify(playingId, label);
    }

    void EndNotify(unsigned int playingId, const char* label) override
    {
        ++ends;
        // The base class has to hear of the end too, since GetID and Update answer from the state
        // it keeps.
        WWiseCallbackHandler::EndNotify(playingId, label);
    }

    std::vector<std::string> begins;
    int ends = 0;
};

TEST_F(SoundScriptTest, EveryFunctionIsExportedUnderItsKey)
{
    // A script names a native by its whole declaration, so a changed space or argument type in a
    // key would break listings like the one above.
    const char* const keys[] = {
        "void LoadSoundBankAsync(String,(void(bool)))", "void UnloadSoundBankAsync(String,(void()))",
        "bool cacheSfx(string)", "int startSfx(string)", "int startSfxOnActor(@CActor,string)",
        "int startControllerSfx(string,int)", "int startSfxSpatialized(string,vector)", "void pauseSfx(int,bool)",
        "void killSfx(int)", "bool isSfxActive(int)", "void SetScriptChannelVolume(int,float,float)",
        "void LoadSoundBank(string)", "void UnloadSoundBank(string)",
        "void SetRTPCValueOnActor(@CActor,string,float)",
    };
    for (const char* key : keys) {
        const TalvoExport* found = TalvoVirtualMachine::findExport(key);
        ASSERT_NE(found, nullptr) << key;
        EXPECT_EQ(found->kind, TalvoExport::eKind_Native) << key;
    }
}

TEST_F(SoundScriptTest, BankCallbacksRunInTheNextFrameOnTheGameThread)
{
    run("void loadExtra()");
    // Three entries come from the global banks and the fourth is play_extra. It is there before
    // process has run, while the bank itself is still a pending request.
    EXPECT_EQ(gSound->getExtendedInfoCount(), 4) << "the length table loads at once";
    EXPECT_EQ(kits::sound::pendingBankRequests(), 1);
    EXPECT_EQ(readInt(program, 40), 0);
    gSound->process(0.0f);
    EXPECT_TRUE(kits::sound::isBankLoaded("Extra.bnk"));
    EXPECT_EQ(readInt(program, 40), 1);
    EXPECT_EQ(readInt(program, 44), 1);

    run("void loadMissing()");
    gSound->process(0.0f);
    EXPECT_EQ(readInt(program, 40), 2);
    EXPECT_EQ(readInt(program, 44), 0) << "a failed load calls the function with false";

    // Refused before it even started: the function still hears of it, with false.
    kits::sound::failNextBankRequest(AK_Fail, true);
    // data+44 already holds 0 from the failed load before. With 7 in it, only a new call of onBank
    // can bring back the 0.
    writeInt(program, 44, 7);
    run("void loadExtra()");
    gSound->process(0.0f);
    EXPECT_EQ(readInt(program, 40), 3);
    EXPECT_EQ(readInt(program, 44), 0);

    run("void unloadExtra()");
    // Unloading is split like loading: the length table goes at once, while the bank and the call
    // of onUnload wait for process.
    EXPECT_EQ(gSound->getExtendedInfoCount(), 3);
    gSound->process(0.0f);
    EXPECT_EQ(readInt(program, 48), 1);
    EXPECT_FALSE(kits::sound::isBankLoaded("Extra.bnk"));
    EXPECT_EQ(SoundGlobals::getPendingCallbackCount(), 0);
}

TEST_F(SoundScriptTest, CallbacksOfALevelThatExitedAreDropped)
{
    cEventManager bus;
    run("void loadExtra()");
    run("void loadMissing()");
    // The first is already reported by the kit but not yet run; the second not even served.
    AK::SoundEngine::RenderAudio();
    // Both loads were answered by RenderAudio, but their script functions wait for process. This
    // unload comes after it and stays pending, which gives the counts 2 and 1.
    run("void unloadExtra()");
    EXPECT_EQ(SoundGlobals::getCompletedCallbackCount(), 2);
    EXPECT_EQ(SoundGlobals::getPendingCallbackCount(), 1);
    bus.TriggerEvent(cLevelExitEvent());
    EXPECT_EQ(SoundGlobals::getCompletedCallbackCount(), 0);
    EXPECT_EQ(SoundGlobals::getPendingCallbackCount(), 0);
    // Serves the unload that outlived its level. The bank goes away, but no script function is
    // called, so both counters stay at 0.
    gSound->process(0.0f);
    EXPECT_EQ(readInt(program, 40), 0);
    EXPECT_EQ(readInt(program, 48), 0);
    EXPECT_FALSE(kits::sound::isBankLoaded("Extra.bnk")) << "the kit still did the work";

    // The next level's requests are answered again.
    run("void loadExtra()");
    gSound->process(0.0f);
    EXPECT_EQ(readInt(program, 40), 1);
}

TEST_F(SoundScriptTest, TheEndOfADialogueLineRunsTheHandlersCommandOnce)
{
    CountingHandler handler;
    handler.SetFunction(codeAddress("void onLineDone()"));
    HSound line;
    ASSERT_TRUE(line.find("Say_Hello"));
    // The handler is passed to startDialogue so that it hears of labels and the end, and Start
    // then gives it the playing ID by which it counts as active.
    handler.Start(gSound->startDialogue(line, nullptr, &handler));
    EXPECT_NE(handler.GetID(), 0u);
    EXPECT_TRUE(handler.isActive());
    handler.Update(0.0f);
    EXPECT_EQ(readInt(program, 52), 0);

    // The line is over once 100 have passed: the first 60 reach its label "Half", the next 40 its
    // end.
    advance(60);
    gSound->process(0.0f);
    ASSERT_EQ(handler.begins.size(), 1u);
    EXPECT_EQ(handler.begins[0], "Half");
    EXPECT_NE(handler.GetID(), 0u);
    advance(40);
    gSound->process(0.0f);
    EXPECT_EQ(handler.ends, 1);
    // The end clears the ID but does not call the script. The command waits for the next Update,
    // which runs it once.
    EXPECT_EQ(handler.GetID(), 0u);
    handler.Update(0.0f);
    EXPECT_EQ(readInt(program, 52), 1);
    handler.Update(0.0f);
    EXPECT_EQ(readInt(program, 52), 1) << "the command runs once";

    // A line on an actor registers the actor first.
    CActor actor;
    CountingHandler onActor;
    const u32 playing = gSound->startDialogue(line, &actor, &onActor);
    // An actor's address serves as its game object ID in the kit.
    EXPECT_EQ(kits::sound::playingObject(playing), static_cast<AkGameObjectID>(reinterpret_cast<uintptr_t>(&actor)));
    EXPECT_EQ(gSound->getRegisteredActorCount(), 1);
}

TEST_F(SoundScriptTest, ARefusedDialogueLineEndsAtOnce)
{
    CountingHandler handler;
    handler.SetFunction(codeAddress("void onLineDone()"));
    HSound line;
    ASSERT_TRUE(line.find("Say_Hello"));
    kits::sound::refusePosts(1);
    // A refused post returns 0, yet the handler is told of a begin without a label and of an end,
    // both inside this call. Otherwise a script that waits for the line would never go on.
    const u32 playing = gSound->startDialogue(line, nullptr, &handler);
    EXPECT_EQ(playing, 0u);
    EXPECT_EQ(handler.begins, std::vector<std::string>{"(none)"});
    EXPECT_EQ(handler.ends, 1);
    // Start comes after the end was reported. With ID 0 it must not undo that end, so the next
    // Update still runs the command.
    handler.Start(playing);
    EXPECT_EQ(handler.GetID(), 0u);
    handler.Update(0.0f);
    EXPECT_EQ(readInt(program, 52), 1);

    // Nothing to call: nothing happens, also after the end.
    CountingHandler empty;
    // This handler was given no function, so the counter stays at the 1 from the other handler.
    empty.Start(0);
    empty.Update(0.0f);
    EXPECT_EQ(readInt(program, 52), 1);
    HSound everything;
    everything = static_cast<int>(0xFFFFFFFF);
    EXPECT_EQ(gSound->startDialogue(everything, nullptr, &handler), 0u);
}

TEST_F(SoundScriptTest, SoundFunctionsThroughTheirFrames)
{
    run("void spatialized()");
    const AkPlayingID spatialized = static_cast<AkPlayingID>(readInt(program, 60));
    ASSERT_NE(spatialized, 0u);
    EXPECT_EQ(kits::sound::playingObject(spatialized), 4u);
    AkSoundPosition position;
    ASSERT_TRUE(kits::sound::objectPosition(4, position));
    // The vector travels by value as three floats in the frame slots 16, 20 and 24, right after
    // the name. X is the first of them and Z the last.
    EXPECT_EQ(position.Position.X, 1.5f);
    EXPECT_EQ(position.Position.Z, 3.5f);

    CActor actor;
    // The actor is passed as a 32-bit address, which onActor hands from data+56 to both natives.
    writeInt(program, 56, static_cast<s32>(toAddress32(&actor)));
    run("void onActor()");
    const AkGameObjectID actorID = static_cast<AkGameObjectID>(reinterpret_cast<uintptr_t>(&actor));
    EXPECT_EQ(kits::sound::playingObject(static_cast<AkPlayingID>(readInt(program, 64))), actorID);
    float value = 0.0f;
    ASSERT_TRUE(kits::sound::rtpcValue("Heat", actorID, value));
    EXPECT_EQ(value, 0.25f);
    const size_t rtpcs = countCalls("SetRTPCValue(");
    // This native has no result slot, so the leading 0 is the actor.
    callNative(SoundGlobals_SetRTPCValueOnActor_proxy, {0, text("Heat"), 0});
    EXPECT_EQ(countCalls("SetRTPCValue("), rtpcs) << "a null actor does nothing";

    const u32 started = callNative(SoundGlobals_startSfx_proxy, {0, text("Play_Sizzle")});
    EXPECT_NE(started, 0u);
    EXPECT_NE(callNative(SoundGlobals_startControllerSfx_proxy, {0, text("Play_Sizzle"), 2}), 0u);
    EXPECT_EQ(callNative(SoundGlobals_startSfx_proxy, {0, text("")}), 0u);
    // Slot 0 is seeded with 9, so an answer of 0 or 1 must come from the native. ID 0 is not
    // active, while 12345, which was not started here, is reported as active.
    EXPECT_EQ(callNative(SoundGlobals_isSfxActive_proxy, {9, 0}), 0u);
    EXPECT_EQ(callNative(SoundGlobals_isSfxActive_proxy, {9, 12345}), 1u);
    EXPECT_EQ(callNative(SoundGlobals_cacheSfx_proxy, {9, text("Play_Anything")}), 1u);
    EXPECT_EQ(callNative(SoundGlobals_cacheSfx_proxy, {9, text("")}), 0u);
    EXPECT_EQ(callNative(SoundGlobals_startSfxSpatialized_proxy, {9, text(""), 0, 0, 0}), 0u);
    callNative(SoundGlobals_killSfx_proxy, {started});
    EXPECT_FALSE(kits::sound::isPlaying(started));
}

TEST_F(SoundScriptTest, SynchronousBankFunctionsAndALevelThatMayNotReadTheDisc)
{
    // Unlike the Async natives, this one has the bank loaded when it returns, without a call of
    // process.
    callNative(SoundGlobals_LoadSoundBank_proxy, {text("Extra.bnk")});
    EXPECT_TRUE(kits::sound::isBankLoaded("Extra.bnk"));
    EXPECT_EQ(gSound->getExtendedInfoCount(), 4);
    callNative(SoundGlobals_UnloadSoundBank_proxy, {text("Extra.bnk")});
    EXPECT_FALSE(kits::sound::isBankLoaded("Extra.bnk"));
    EXPECT_EQ(gSound->getExtendedInfoCount(), 3);

    // While a level plays only the length table is loaded, and reading it is allowed.
    gShouldNotHitTheDisk = true;
    callNative(SoundGlobals_LoadSoundBank_proxy, {text("Extra.bnk")});
    EXPECT_FALSE(kits::sound::isBankLoaded("Extra.bnk"));
    // The table's 10 read as milliseconds, which shows that the lengths are known although the
    // bank was not loaded.
    EXPECT_FLOAT_EQ(gSound->getLengthInSeconds("play_extra"), 0.01f);
    // The flag has to be set when the load returns, even though the table was read from the disc.
    EXPECT_TRUE(gShouldNotHitTheDisk);
    callNative(SoundGlobals_UnloadSoundBank_proxy, {text("Extra.bnk")});
    // An event without a known length gives -1. The unload drops the table even though the bank
    // itself was not loaded this time.
    EXPECT_FLOAT_EQ(gSound->getLengthInSeconds("play_extra"), -1.0f);
}

}  // namespace
