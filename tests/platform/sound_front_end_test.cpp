// The sound front end over the silent kit: start-up, the global banks from the disc and from an
// archive, the length tables, the fixed objects, listeners, volumes, the counted pause, sounds started
// every way, and disc errors met while a bank is read.
#include "entity/actor.h"
#include "foundation/codecs/codec.h"
#include "foundation/math/vector.h"
#include "platform/sound/sound_handles.h"
#include "sdk/dvd/dvd.h"
#include "tests/platform/sound_test_support.h"
#include "tools/lib/archives/pod_writer.h"

#include <cstring>
#include <filesystem>

namespace {

using sound_test::bankFile;
using sound_test::lengthFile;
using sound_test::SoundTest;

using SoundFrontEndTest = SoundTest;

// Being a function with a result, it can only use EXPECT: if the name is not found, the failure is
// recorded and the unbound handle is still returned.
HSound bound(const char* name)
{
    HSound sound;
    EXPECT_TRUE(sound.find(name));
    return sound;
}

TEST_F(SoundFrontEndTest, StartUpRegistersTheFixedObjectsAndShutDownUndoesEverything)
{
    startSound();
    ASSERT_NE(gSound, nullptr);
    // The ids are 3 to 19: object 3 plays 2D sounds and 4 to 19 are the sixteen positional ones,
    // so 1 + 16 = 17.
    EXPECT_EQ(kits::sound::registeredObjectCount(), 17);
    EXPECT_TRUE(kits::sound::isObjectRegistered(3));
    EXPECT_TRUE(kits::sound::isObjectRegistered(19));
    EXPECT_FALSE(kits::sound::isObjectRegistered(20));
    EXPECT_EQ(countCalls("RegisterPlugin"), 3u);
    EXPECT_EQ(countCalls("RegisterCodec(0, 4)"), 1u);
    EXPECT_EQ(countCalls("StreamMgr::CreateDevice(1572864, 65536, 1, 2)"), 1u);
    EXPECT_EQ(countCalls("SoundEngine::Init(1572864, 131072)"), 1u);

    CSoundEngine::ClearSDM();
    EXPECT_EQ(gSound, nullptr);
    EXPECT_EQ(AK::hMEM2, nullptr);
    EXPECT_FALSE(AK::SoundEngine::IsInitialized());
    EXPECT_EQ(AK::StreamMgr::GetFileLocationResolver(), nullptr);
    // The kit comes up again after a clean shut-down.
    startSound();
    EXPECT_TRUE(AK::SoundEngine::IsInitialized());
}

TEST_F(SoundFrontEndTest, KitStartUpFailuresAreFatal)
{
    const struct {
        kits::sound::EStartUpStep step;
        const char* message;
    } cases[] = {
        {kits::sound::kStartUpMemoryMgr, "AK::MemoryMgr::Init\\(\\) failed!"},
        {kits::sound::kStartUpStreamMgr, "AK::StreamMgr::Create\\(\\) failed!"},
        {kits::sound::kStartUpDevice, "g_lowLevelIO.Init\\( deviceSettings \\) failed!"},
        {kits::sound::kStartUpSoundEngine, "AK::SoundEngine::Init\\(\\) failed!"},
        {kits::sound::kStartUpMusicEngine, "AK::MusicEngine::Init\\(\\) failed!"},
    };
    for (const auto& entry : cases) {
        // The failure is armed inside the statement, which runs in a child process. It therefore
        // cannot stay armed for the next step of the loop.
        EXPECT_EXIT(
            {
                kits::sound::failStartUp(entry.step);
                CSoundEngine::InitSDM();
            },
            testing::ExitedWithCode(sdk::os::kFatalExitCode), entry.message);
    }
}

TEST_F(SoundFrontEndTest, GlobalBanksLoadFromTheDiscWithTheirLengthTables)
{
    startWithGlobalBanks();
    EXPECT_TRUE(kits::sound::isBankLoaded("Init.bnk"));
    EXPECT_TRUE(kits::sound::isBankLoaded("Player.bnk")) << "found in the language's folder";
    EXPECT_TRUE(kits::sound::isBankLoaded("Global.bnk"));
    EXPECT_EQ(countCalls("LoadBank(\"Player.bnk\") served -> 1"), 1u) << "each bank is asked for once";
    EXPECT_EQ(gSound->getExtendedInfoCount(), 3);

    // global.bnk sorts before init.bnk, so its value wins.
    EXPECT_FLOAT_EQ(gSound->getLengthInSeconds("shared"), 2.0f);
    EXPECT_FLOAT_EQ(gSound->getLengthInSeconds("Say_Hello"), 0.1f);
    EXPECT_FLOAT_EQ(gSound->getLengthInSeconds("SAY_HELLO"), 0.1f) << "the name asked for is lower-cased";
    // Lookups lower-case the name they are given but not the names in the table, so an entry
    // written with capitals can never match.
    EXPECT_FLOAT_EQ(gSound->getLengthInSeconds("Play_Init"), -1.0f) << "a table entry is kept as written";
    // An unknown name gives -1, a null one 0, and one that is too long is treated as unknown.
    EXPECT_FLOAT_EQ(gSound->getLengthInSeconds("nothing"), -1.0f);
    EXPECT_FLOAT_EQ(gSound->getLengthInSeconds(nullptr), 0.0f);
    EXPECT_FLOAT_EQ(gSound->getLengthInSeconds(std::string(200, 'a').c_str()), -1.0f);

    // Bank names match without regard to case or to the .bnk ending, so both calls mean one table;
    // the second finds it gone.
    EXPECT_TRUE(gSound->unloadExtendedInfo("GLOBAL.BNK"));
    EXPECT_FALSE(gSound->unloadExtendedInfo("Global"));
    EXPECT_FLOAT_EQ(gSound->getLengthInSeconds("shared"), 1.0f);
    EXPECT_TRUE(gSound->loadExtendedInfo("Global"));
    EXPECT_TRUE(gSound->loadExtendedInfo("global.BNK")) << "already loaded";
    EXPECT_EQ(gSound->getExtendedInfoCount(), 3);
    EXPECT_FALSE(gSound->loadExtendedInfo("Missing"));
    EXPECT_FALSE(gSound->loadExtendedInfo(nullptr));
    // With the ending the name would be 124 + 4 = 128 characters, before its terminating zero.
    EXPECT_FALSE(gSound->loadExtendedInfo(std::string(124, 'b').c_str())) << "no room left for \".bnk\"";

    // A level start unloads everything and loads the global banks again.
    gSound->ResetSoundBanks();
    EXPECT_EQ(kits::sound::loadedBankCount(), 0);
    EXPECT_EQ(gSound->getExtendedInfoCount(), 0);
    gSound->LoadGlobalSoundBanks();
    EXPECT_EQ(kits::sound::loadedBankCount(), 3);
}

TEST_F(SoundFrontEndTest, BrokenLengthFilesLeaveAnEmptyTable)
{
    const struct {
        std::string image;
        const char* why;
    } cases[] = {
        {lengthFile({{"a", 1}}, 3), "wrong version"},
        {lengthFile({{"a", 1}}, 2, 1000), "count larger than the file"},
        {lengthFile({{"a", 1}}, 2, -1000).substr(0, 8), "negative count"},
        {lengthFile({{"abc", 1}}).substr(0, 13), "name without its end"},
        {lengthFile({{"abcdefg", 1}}).substr(0, 17), "length cut off"},
        {"\x02\x00", "shorter than its header"},
    };
    for (const auto& entry : cases) {
        cAudioExtendedInfo table;
        // Starts empty, so a non-empty text proves that the refusal gave its reason.
        char error[128] = "";
        EXPECT_FALSE(table.readImage(reinterpret_cast<const u8*>(entry.image.data()), static_cast<int>(entry.image.size()),
                                     error, sizeof error))
            << entry.why;
        // The table is empty after a refusal, even for the image whose one entry is whole but
        // whose count says 1000.
        EXPECT_EQ(table.getCount(), 0) << entry.why;
        EXPECT_NE(error[0], '\0') << entry.why;
    }

    cAudioExtendedInfo table;
    // Four entries make three names: the second loud overwrites 10 with 30, while Loud differs in
    // case and stays apart.
    const std::string image = lengthFile({{"loud", 10}, {"ab", 20}, {"loud", 30}, {"Loud", 40}});
    char error[128];
    ASSERT_TRUE(table.readImage(reinterpret_cast<const u8*>(image.data()), static_cast<int>(image.size()), error,
                                sizeof error));
    u32 milliseconds = 0;
    EXPECT_EQ(table.getCount(), 3) << "names are kept as written";
    ASSERT_TRUE(table.find("loud", milliseconds));
    EXPECT_EQ(milliseconds, 30u) << "a later entry replaces an earlier one";
    ASSERT_TRUE(table.find("ab", milliseconds));
    EXPECT_EQ(milliseconds, 20u);

    // A bank whose length file is broken still counts as loaded, with no lengths.
    folder.write("sound/Wii/Global.wwl", lengthFile({{"shared", 2000}}, 2, 99));
    startWithGlobalBanks();
    EXPECT_EQ(gSound->getExtendedInfoCount(), 3);
    // The file claims 99 entries and holds one, so its table is empty and the lookup falls through
    // to the 1 second from init.bnk.
    EXPECT_FLOAT_EQ(gSound->getLengthInSeconds("shared"), 1.0f);
}

TEST_F(SoundFrontEndTest, GlobalBanksLoadFromAnArchive)
{
    std::vector<SPodEntrySource> entries = {
        {"sound\\Wii\\Init.bnk", bankFile("event Play_FromPod 10\n" + std::string(3000, '#') + "\n")},
        {"sound\\Wii\\Player.bnk", bankFile("event Say_Pod 10\n")},
        {"sound\\Wii\\Global.bnk", bankFile("event Play_Global 10\n")},
        {"sound\\Wii\\Global.wwl", lengthFile({{"play_global", 10}})},
        {"sound\\Wii\\Packed.bnk", bankFile("event Play_Packed 10\n"), kCompressionZlib},
    };
    std::string archive;
    std::string error;
    ASSERT_TRUE(buildPod(entries, SPodOptions(), archive, error)) << error;
    // The loose files are removed so that the banks can come only from the archive.
    std::filesystem::remove_all(folder.disc() + "/sound");
    folder.write("sounds.pod", archive);
    ASSERT_TRUE(gPod->mountPodVolume("sounds.pod", nullptr, false));
    addGetFileInfoHook(getFileInfoPod);
    addGetFileInfoHook(getLocalFileInfo);

    startWithGlobalBanks();
    EXPECT_EQ(kits::sound::loadedBankCount(), 3);
    EXPECT_NE(AK::SoundEngine::PostEvent(u"Play_FromPod", 3), AK_INVALID_PLAYING_ID);
    EXPECT_NE(AK::SoundEngine::PostEvent(u"Say_Pod", 3), AK_INVALID_PLAYING_ID);
    EXPECT_FLOAT_EQ(gSound->getLengthInSeconds("Play_Global"), 0.01f);
    // The entries are read from their place inside the archive, never from the archive's start.
    for (const std::string& read : kits::sound::callsStartingWith("Read(")) {
        EXPECT_EQ(read.find("Read(0,"), std::string::npos) << read;
    }

    // A packed entry cannot be read in blocks: the load fails, cleanly.
    AkBankID id = AK_INVALID_BANK_ID;
    // The entry exists, but block reads need bytes that lie in the archive as they are, and this
    // one is zlib-compressed; hence the file counts as not found.
    EXPECT_EQ(AK::SoundEngine::LoadBank(u"Packed.bnk", AK_DEFAULT_POOL_ID, id), AK_FileNotFound);
}

TEST_F(SoundFrontEndTest, ABankRefusedAtOnceEndsItsWaitAndTheOthersStillLoad)
{
    startSound();
    gSound->ResetSoundBanks();
    // The reset makes LoadGlobalSoundBanks request the banks anew, so the armed failure meets its
    // first request, the one for Init.bnk.
    kits::sound::failNextBankRequest(AK_Fail, true);
    gSound->LoadGlobalSoundBanks();
    EXPECT_FALSE(kits::sound::isBankLoaded("Init.bnk"));
    EXPECT_TRUE(kits::sound::isBankLoaded("Player.bnk"));
    EXPECT_TRUE(kits::sound::isBankLoaded("Global.bnk"));
    // Back at 0 after the load: a refusal on the spot must settle the flag too, or the wait for
    // that bank would not end.
    EXPECT_EQ(g_bBankLoaded, 0);
    // A bank that fails while it is read reports back like any other: the wait ends too.
    gSound->ResetSoundBanks();
    folder.write("sound/Wii/Player.bnk", "not a bank");
    gSound->LoadGlobalSoundBanks();
    EXPECT_EQ(kits::sound::loadedBankCount(), 2);
}

TEST_F(SoundFrontEndTest, ADiscErrorDuringABankReadIsWaitedOutThroughTheFlag)
{
    startSound();
    gSound->ResetSoundBanks();
    sdk::dvd::setReadLatency(2);
    // Both errors strike while the banks are read; the loader has to sit them out and then carry
    // on without issuing a read twice.
    sdk::dvd::injectDriveError(DVD_STATE_RETRY, 3);
    sdk::dvd::injectDriveError(DVD_STATE_NO_DISK, 2);
    const int issued = sdk::dvd::readsIssued();
    gSound->LoadGlobalSoundBanks();
    EXPECT_EQ(kits::sound::loadedBankCount(), 3);
    EXPECT_FALSE(g_wwiseDiscErrorFlag);
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END) << "the drive errors were met and waited out";
    EXPECT_EQ(sdk::dvd::pendingReads(), 0);
    EXPECT_EQ(sdk::dvd::readsIssued() - issued, 6) << "three banks and their three length files, none read twice";
    EXPECT_NE(AK::SoundEngine::PostEvent(u"Play_Init", 3), AK_INVALID_PLAYING_ID);

    // A flag left by a read is cleared by the next frame once the drive is well.
    g_wwiseDiscErrorFlag = true;
    sdk::dvd::injectDriveError(DVD_STATE_WRONG_DISK, 2);
    // One call is enough although the drive reports a wrong disc at first: the flag is down only
    // after the drive has recovered.
    gSound->process(0.0f);
    EXPECT_FALSE(g_wwiseDiscErrorFlag);
}

TEST_F(SoundFrontEndTest, PointSoundsCycleThroughTheSixteenPositionalObjects)
{
    startWithGlobalBanks();
    const HSound sizzle = bound("Play_Sizzle");
    std::vector<AkPlayingID> started;
    // Seventeen starts, one more than there are positional objects: i = 15 uses object 19 and i =
    // 16 comes back to 4 + 16 % 16 = 4.
    for (int i = 0; i < 17; ++i) {
        const HSoundInstance instance = gSound->startSound(sizzle, CVector(static_cast<float>(i), 0, 0));
        ASSERT_TRUE(instance.isActive());
        started.push_back(instance.getPlayingID());
        EXPECT_EQ(kits::sound::playingObject(instance.getPlayingID()), static_cast<AkGameObjectID>(4 + i % 16));
    }
    AkSoundPosition position;
    ASSERT_TRUE(kits::sound::objectPosition(4, position));
    EXPECT_EQ(position.Position.X, 16.0f) << "the seventeenth sound moved object 4";
    EXPECT_EQ(position.Orientation.Y, 1.0f);
    EXPECT_TRUE(kits::sound::isPlaying(started[0])) << "what still plays there is moved along, not stopped";
    // The cursor names the object for the next point sound, so after object 4 was reused it stands
    // at 5.
    EXPECT_EQ(CSoundEngine::sCurrentGameObj, 5);

    // A remote-speaker sound routes object 5, which the next point sound also uses.
    const HSoundInstance speaker = gSound->startControllerSound(sizzle, 2);
    EXPECT_EQ(kits::sound::playingObject(speaker.getPlayingID()), 5u);
    // The mask is 0x1000 plus the bit of the controller: 0x1000 | 1 << 2 = 0x1004.
    EXPECT_EQ(kits::sound::activeControllers(5), 0x1004u);
    gSound->startSound(sizzle, CVector(1, 2, 3));
    // A point sound on the same object does not reset the routing, so it keeps the mask of the
    // remote-speaker sound before it.
    EXPECT_EQ(kits::sound::activeControllers(5), 0x1004u);
    gSound->startControllerSound(sizzle, 7);
    // The cycle has moved on, but controller sounds still use object 5. Controller 7 does not get
    // a bit of its own; the mask falls back to 1.
    EXPECT_EQ(kits::sound::activeControllers(5), 1u);

    HSound everything;
    // An id with all bits set is turned away before anything reaches the kit, as the unchanged
    // count of posts shows.
    everything = static_cast<int>(0xFFFFFFFF);
    const size_t posts = countCalls("PostEvent(");
    EXPECT_FALSE(gSound->startSound(everything).isActive());
    EXPECT_FALSE(gSound->startSound(everything, CVector(0, 0, 0)).isActive());
    EXPECT_FALSE(gSound->startControllerSound(everything, 0).isActive());
    EXPECT_EQ(countCalls("PostEvent("), posts);
}

TEST_F(SoundFrontEndTest, PauseIsCountedAndOnlyTheOuterPairSwitchesSound)
{
    startWithGlobalBanks();
    // The count goes 1, 2, 1. Only the step from 0 to 1 posts the off event and only the step from
    // 1 to 0 posts the on event, so nested pauses do not switch sound back too early.
    gSound->pause(true);
    gSound->pause(true);
    gSound->pause(false);
    EXPECT_EQ(gSound->getPauseCount(), 1);
    EXPECT_EQ(countCalls("PostEvent(\"Global_Sound_Off\")"), 1u);
    EXPECT_EQ(countCalls("PostEvent(\"Global_Sound_On\")"), 0u) << "sound stays off";
    gSound->pause(false);
    EXPECT_EQ(countCalls("PostEvent(\"Global_Sound_On\")"), 1u);
    const std::vector<std::string>& log = kits::sound::calls();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2].rfind("PostEvent(", 0), 0u);
    EXPECT_EQ(log.back(), "RenderAudio") << "the switch is rendered at once";
    // An unpause without a pause has nothing to undo and must not post the on event a second time.
    gSound->pause(false);
    EXPECT_EQ(countCalls("PostEvent(\"Global_Sound_On\")"), 1u);
}

TEST_F(SoundFrontEndTest, EachFrameSendsActorPositionsAndTheFourVolumes)
{
    startWithGlobalBanks();
    AkGameObjectID object = 0;
    {
        CActor actor;
        actor.pos = CVector(4, 5, 6);
        actor.enableWwiseGameObject();
        // Repeated on purpose: an actor that is already registered must not be entered a second
        // time.
        actor.enableWwiseGameObject();
        EXPECT_EQ(gSound->getRegisteredActorCount(), 1);
        // An actor's object id is made from its address, which is why the actor has to leave the
        // kit when it is destroyed.
        const AkGameObjectID id = static_cast<AkGameObjectID>(reinterpret_cast<uintptr_t>(&actor));
        gSound->setSFXVolume(20.0f);
        gSound->setMusicVolume(30.0f);
        kits::sound::clearCalls();
        gSound->process(1.0f / 30.0f);
        AkSoundPosition position;
        ASSERT_TRUE(kits::sound::objectPosition(id, position));
        EXPECT_EQ(position.Position.Y, 5.0f);
        // The frame update sends an orientation with Y at 0; a sound started by name on an actor
        // uses Y = 1 instead.
        EXPECT_EQ(position.Orientation.Y, 0.0f);
        const std::vector<std::string> volumes = kits::sound::callsStartingWith("SetRTPCValue(\"");
        ASSERT_EQ(volumes.size(), 4u);
        EXPECT_EQ(volumes[0], "SetRTPCValue(\"Volume_Master\")");
        EXPECT_EQ(volumes[1], "SetRTPCValue(\"Volume_SFX\")");
        EXPECT_EQ(volumes[2], "SetRTPCValue(\"Volume_Music\")");
        EXPECT_EQ(volumes[3], "SetRTPCValue(\"Volume_Dialogue\")");
        float value = 0.0f;
        ASSERT_TRUE(kits::sound::rtpcValue("Volume_SFX", AK_INVALID_GAME_OBJECT, value));
        EXPECT_EQ(value, 20.0f);
        ASSERT_TRUE(kits::sound::rtpcValue("Volume_Dialogue", AK_INVALID_GAME_OBJECT, value));
        EXPECT_EQ(value, 50.0f);
        EXPECT_EQ(kits::sound::calls().back(), "RenderAudio");
        EXPECT_TRUE(kits::sound::isObjectRegistered(id));
        object = id;
    }
    EXPECT_EQ(gSound->getRegisteredActorCount(), 0) << "a destroyed actor leaves the sound objects";
    EXPECT_FALSE(kits::sound::isObjectRegistered(object));
}

TEST_F(SoundFrontEndTest, SoundsByNameOnActorsAndOnTheSpeakers)
{
    startWithGlobalBanks();
    const size_t posts = countCalls("PostEvent(");
    EXPECT_EQ(gSound->startSfx(""), HSoundInstance::kInvalidHandle);
    EXPECT_EQ(gSound->startSfx(nullptr), HSoundInstance::kInvalidHandle);
    EXPECT_EQ(countCalls("PostEvent("), posts) << "nothing is posted for no name";
    const int sizzle = gSound->startSfx("Play_Sizzle");
    EXPECT_NE(sizzle, 0);
    EXPECT_EQ(kits::sound::playingObject(static_cast<AkPlayingID>(sizzle)), 3u);
    EXPECT_EQ(gSound->startSfx("Play_Nothing"), 0) << "an event the kit does not know";
    kits::sound::refusePosts(1);
    EXPECT_EQ(gSound->startSfx("Play_Sizzle"), 0) << "a refused post";
    // Unlike startControllerSound, this does not use object 5; the sound goes to object 3, the one
    // for 2D sounds.
    const int remote = gSound->startControllerSfx("Play_Sizzle", 1);
    EXPECT_EQ(kits::sound::playingObject(static_cast<AkPlayingID>(remote)), 3u) << "played as a 2D sound";

    CActor actor;
    actor.pos = CVector(7, 8, 9);
    EXPECT_EQ(gSound->startSfxOnActor(nullptr, "Play_Sizzle"), 0);
    EXPECT_EQ(gSound->startSfxOnActor(&actor, ""), 0);
    // Registration comes before the test for an empty name, so the call above leaves the actor
    // registered although nothing played. A null actor registers nothing.
    EXPECT_EQ(gSound->getRegisteredActorCount(), 1) << "the actor registers even without a name";
    const AkGameObjectID id = static_cast<AkGameObjectID>(reinterpret_cast<uintptr_t>(&actor));
    const int onActor = gSound->startSfxOnActor(&actor, "Play_Sizzle");
    EXPECT_EQ(kits::sound::playingObject(static_cast<AkPlayingID>(onActor)), id);
    // A mask with one bit per listener: 3 stands for listeners 0 and 1, so both views hear the
    // actor.
    EXPECT_EQ(kits::sound::activeListeners(id), 3u);
    AkSoundPosition position;
    ASSERT_TRUE(kits::sound::objectPosition(id, position));
    EXPECT_EQ(position.Position.Z, 9.0f);
    EXPECT_EQ(position.Orientation.Y, 1.0f);

    killSoundImmediately();
    EXPECT_EQ(kits::sound::playingCount(), 0);
}

TEST_F(SoundFrontEndTest, ListenersFollowTheViewsAndSplitScreenTurnsSpatialisationOff)
{
    startSound();
    CVector position(1, 2, 3);
    CVector velocity(0, 0, 0);
    CEulerAngles facing(0, 0, 0);
    gSound->setListener(&position, &velocity, &facing, 1);
    AkListenerPosition placed;
    ASSERT_TRUE(kits::sound::listenerPosition(1, placed));
    EXPECT_EQ(placed.Position.Z, 3.0f);
    // Zero angles look along +Z with +Y up; the tolerance allows for rounding in the computed
    // directions.
    EXPECT_NEAR(placed.OrientationFront.Z, 1.0f, 1e-6f);
    EXPECT_NEAR(placed.OrientationTop.Y, 1.0f, 1e-6f);
    EXPECT_NEAR(placed.OrientationTop.Z, 0.0f, 1e-6f);

    // Spatialisation follows the count: two listeners turn it off for both, and going back to one
    // turns it on again for listener 0.
    gSound->setListenerCount(2);
    EXPECT_FALSE(kits::sound::isListenerSpatialized(0));
    EXPECT_FALSE(kits::sound::isListenerSpatialized(1));
    gSound->setListenerCount(1);
    EXPECT_TRUE(kits::sound::isListenerSpatialized(0));
    EXPECT_EQ(gSound->getListenerCount(), 1);
}

TEST_F(SoundFrontEndTest, HandlesBindByNameAndStartEveryWay)
{
    startWithGlobalBanks();
    HSound sound;
    EXPECT_FALSE(static_cast<bool>(sound));
    ASSERT_TRUE(sound.find("Play_Sizzle"));
    EXPECT_STREQ(sound.getName(), "Play_Sizzle");
    // The kit hashes names without regard to case, so both spellings give one id.
    EXPECT_EQ(sound.getID(), AK::SoundEngine::GetIDFromString("play_sizzle"));
    EXPECT_FALSE(sound.find(""));
    EXPECT_FALSE(sound.cache(nullptr, false));
    EXPECT_STREQ(sound.getName(), "Play_Sizzle") << "a failed bind leaves the handle as it was";
    EXPECT_FLOAT_EQ(sound.getLengthInSeconds(), 0.3f);

    HSound same;
    // A handle made from a bare id has no name. Assigning a handle with the same id changes
    // nothing, so copy stays nameless, yet it compares equal to sound.
    same = static_cast<int>(sound.getID());
    HSound copy(same);
    copy = sound;
    EXPECT_STREQ(copy.getName(), "") << "same id: the assignment keeps the handle's own name";
    EXPECT_TRUE(copy == sound);

    HSound longName;
    const std::string name(100, 'x');
    longName.find(name.c_str());
    // The name is cut from 100 characters to 63, which with the terminating zero makes 64 bytes.
    EXPECT_EQ(strlen(longName.getName()), 63u);

    HSoundInstance instance = sound.start();
    EXPECT_TRUE(instance.isActive());
    // Longer than the 0.3 seconds of the sound, so it has ended in the kit. The instance only
    // remembers its playing id and stays active until stop() clears it.
    advance(1000);
    gSound->process(0.0f);
    EXPECT_FALSE(kits::sound::isPlaying(instance.getPlayingID()));
    EXPECT_TRUE(instance.isActive()) << "the kit is not asked";
    EXPECT_TRUE(instance.stop());
    EXPECT_FALSE(instance.isActive());
    EXPECT_EQ(instance.getPlaybackTime(), -1.0f);

    HSound unbound;
    // The handle does not check for id 0 itself: the post goes out and comes back as 0.
    EXPECT_FALSE(unbound.start().isActive()) << "id 0 is refused by the kit";
    EXPECT_EQ(countCalls("PostEvent(0, 3, 0x0) -> 0"), 1u);
    const CVector at(1, 1, 1);
    // A position makes this a point sound. The 0 in the next call is a controller number, not a
    // null position: 0x1000 | 1 << 0 = 0x1001.
    EXPECT_TRUE(sound.start(&at, nullptr, nullptr, 0, 0.0f, false).isActive());
    EXPECT_TRUE(sound.start(0).isActive());
    EXPECT_EQ(kits::sound::activeControllers(5), 0x1001u);

    // Release drops the id, so the handle tests false, but leaves the name.
    sound.release();
    EXPECT_FALSE(static_cast<bool>(sound));
    EXPECT_STREQ(sound.getName(), "Play_Sizzle");

    AkGameObjectID objectID = 0;
    {
        // The constructor registers the object and the destructor removes it, so the id is copied
        // out for the check after the scope.
        CWwiseGameObject object;
        objectID = object.getID();
        EXPECT_TRUE(kits::sound::isObjectRegistered(objectID));
        const CEulerAngles facing(0, 0, 0);
        const CVector where(5, 0, 0);
        // With angles the facing is computed, zero angles giving +Z; without them the
        // orientation's Y is 1, as for point sounds.
        object.SetPosition(&where, &facing);
        AkSoundPosition position;
        ASSERT_TRUE(kits::sound::objectPosition(objectID, position));
        EXPECT_NEAR(position.Orientation.Z, 1.0f, 1e-6f);
        object.SetPosition(&where, nullptr);
        ASSERT_TRUE(kits::sound::objectPosition(objectID, position));
        EXPECT_EQ(position.Orientation.Y, 1.0f);
        const AkPlayingID byName = object.PostEvent(u"Play_Music");
        EXPECT_EQ(kits::sound::playingObject(byName), objectID);
        EXPECT_EQ(kits::sound::activeListeners(objectID), 3u);
        const HSound music = bound("Play_Music");
        EXPECT_NE(music.start(object), 0u);
    }
    EXPECT_FALSE(kits::sound::isObjectRegistered(objectID));
}

}  // namespace
