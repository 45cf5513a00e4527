// Streamed cinematics: the ".cinemat" header with its refusals, the elements resolved against the
// loaded level, and the cache with its look-ups.
#include "game/cinemat_stream.h"
#include "game/game_base.h"
#include "game/game_view.h"
#include "foundation/core/address.h"
#include "foundation/core/fatal.h"
#include "foundation/files/async_file_stream.h"
#include "foundation/memory/remote_heap.h"
#include "platform/time/clock.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "sdk/dvd/dvd_host.h"
#include "sdk/os/os.h"
#include "tests/entity/test_classes.h"
#include "tests/platform/sound_test_support.h"
#include "tests/script/talvo_test_support.h"
#include "tests/support/disc_folder.h"
#include "tools/lib/cinemat/cinemat_writer.h"
#include "world/breaker.h"
#include "world/portal_set.h"
#include "world/room.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// An actor that answers as if it had a skinned model; the pointer is never followed.
class CSkinnedProp : public CProp {
public:
    CDeformableModelInstance* getDFMInstancePtr() override { return reinterpret_cast<CDeformableModelInstance*>(this); }
};

// An actor that records the renderer's calls of prepareRender.
class CPreparingProp : public CProp {
public:
    void prepareRender(bool visible) override { prepared.push_back(visible); }
    std::vector<bool> prepared;
};

class StreamingCinematTest : public EntityRegistryTest {
protected:
    void TearDown() override
    {
        // The views and rooms of a test body are gone: a cinematic still playing must not reach them.
        for (int i = 0; i < gPortalSet.roomCount; ++i) {
            gPortalSet.rooms[i] = nullptr;
        }
        gPortalSet.roomCount = 0;
        gGameViewList[0] = nullptr;
        freeStreamingCinemats();
        gPortalSet.breakers = nullptr;
        gPortalSet.breakerCount = 0;
        EntityRegistryTest::TearDown();
    }

    // Writes the file and caches it; the error text is kept.
    CStreamingCinemat* cache(const char* name, const SCinematDesc& desc)
    {
        disc.write(std::string("cinemats/") + name + ".cinemat", writeCinemat(desc));
        DynamicString error;
        CStreamingCinemat* const cinemat = getStreamingCinemat(name, error);
        message = static_cast<const char*>(error);
        return cinemat;
    }

    static SCinematDesc oneElement(const char* element = "Chef")
    {
        SCinematDesc desc;
        desc.elements.push_back(SCinematElementDesc{element, {}, {}, ""});
        return desc;
    }

    TempDiscFolder disc;
    CGameBase game;
    std::string message;
};

TEST_F(StreamingCinematTest, RefusedHeadersSayWhy)
{
    SCinematDesc tooLong = oneElement();
    tooLong.elements[0].rawName = std::string(64, 'n') + std::string(4, '\0');
    SCinematDesc negativeParts = oneElement();
    negativeParts.elements[0].partCount = -1 - 0x7fffffff;
    SCinematDesc missingParts = oneElement();
    missingParts.elements[0].partCount = 0x7fffffff;
    missingParts.framesWritten = 0;
    const struct {
        const char* name;
        SCinematDesc desc;
        int version;
        std::optional<s32> elementCount;
        const char* message;
    } cases[] = {
        {"v7", oneElement(), 7, {}, "Old streaming cinemat v7.cinemat is version 7 (newest is 10)"},
        {"v11", oneElement(), 11, {}, "Could not load cinemat v11.cinemat. Invalid version 11. Corrupt file?"},
        {"none", oneElement(), 10, 0, "Could not load cinemat none.cinemat. No elements."},
        {"negative", oneElement(), 10, -3, "Could not load cinemat negative.cinemat. Invalid element count -3."},
        {"long", tooLong, 10, {}, "Could not load cinemat long.cinemat.  Element name longer than 63 characters"},
        {"parts", negativeParts, 10, {},
         "Could not load cinemat parts.cinemat.  Invalid part count -2147483648 for element Chef"},
        {"short", missingParts, 10, {},
         "Could not load cinemat short.cinemat.  Unexpected end of file in the parts of element Chef"},
    };
    for (const auto& entry : cases) {
        SCinematDesc desc = entry.desc;
        desc.version = entry.version;
        if (entry.elementCount) {
            desc.elementCount = entry.elementCount;
        }
        EXPECT_EQ(cache(entry.name, desc), nullptr) << entry.name;
        EXPECT_EQ(message, entry.message) << entry.name;
    }
    EXPECT_EQ(gStreamingCinematCount, 0) << "a failed load stays out of the cache";
    DynamicString error;
    EXPECT_EQ(getStreamingCinemat("absent", error), nullptr);
    EXPECT_STREQ(error, "Could not open cinemat file cinemats\\absent.cinemat");
}

TEST_F(StreamingCinematTest, VersionsGiveTheirFrameSizeAndDataOffset)
{
    for (int version : {8, 9, 10}) {
        SCinematDesc desc = oneElement();
        desc.version = version;
        desc.elements[0].parts = {{1, 2}, {3, 4}};
        desc.elements.push_back(SCinematElementDesc{"camera", {}, {}, ""});
        desc.headerVectors[5] = 6.5f;
        const std::string name = "take" + std::to_string(version);
        const CStreamingCinemat* cinemat = cache(name.c_str(), desc);
        ASSERT_NE(cinemat, nullptr) << message;
        EXPECT_EQ(cinemat->frameSize, (version == 8 ? 0 : 24) + 60 + 20) << "no level loaded: the camera is unresolved";
        EXPECT_EQ(cinemat->frameSize + 68, cinematFrameSize(desc));
        const int header = 12 + (version == 8 ? 24 : 0) + 64 + 4 + (8 + 4 + 16) + (8 + 4);
        EXPECT_EQ(cinemat->dataOffset, header);
        EXPECT_EQ(cinemat->getElement(0).kind, CStreamingCinemat::CElement::eKindUnresolved);
        EXPECT_EQ(cinemat->getElement(0).parts[1].values[0], 3);
        EXPECT_EQ(cinemat->headerVectors[5], version == 8 ? 6.5f : 0.0f);
    }
}

TEST_F(StreamingCinematTest, ElementsResolveAgainstTheLoadedLevel)
{
    strcpy(game.levelName, "kitchen");
    CProp* const plain = new CProp;
    plain->setName("Chef");
    game.addActorToList(plain);
    CSkinnedProp* const skinned = new CSkinnedProp;
    skinned->setName("Waiter");
    game.addActorToList(skinned);
    CBreaker breakers[1];
    strcpy(breakers[0].name, "Window");
    gPortalSet.breakers = breakers;
    gPortalSet.breakerCount = 1;

    const struct {
        const char* element;
        int kind;
        int frameSize;
        const char* message;
    } cases[] = {
        {"Waiter", CStreamingCinemat::CElement::eKindSkinnedActor, 44, ""},
        {"chef", CStreamingCinemat::CElement::eKindActor, 44, ""},
        {"WINDOW", CStreamingCinemat::CElement::eKindBreaker, 44, ""},
        {"camera", CStreamingCinemat::CElement::eKindCamera, 44 + 68, ""},
        {"Ghost", -1, 0, "Could not load cinemat Ghost.cinemat.  Could not find actor/breaker for Ghost"},
    };
    for (const auto& entry : cases) {
        const CStreamingCinemat* cinemat = cache(entry.element, oneElement(entry.element));
        EXPECT_EQ(message, entry.message) << entry.element;
        if (entry.kind < 0) {
            EXPECT_EQ(cinemat, nullptr);
            continue;
        }
        ASSERT_NE(cinemat, nullptr) << entry.element;
        EXPECT_EQ(cinemat->getElement(0).kind, entry.kind) << entry.element;
        EXPECT_EQ(cinemat->frameSize, entry.frameSize) << entry.element;
    }
    EXPECT_EQ(findStreamingCinemat("waiter")->getElement(0).actor.ptr(), skinned);
    EXPECT_EQ(findStreamingCinemat("Window")->getElement(0).breaker, &breakers[0]);

    // Both sample levels hold a camera-path actor named "Camera": the element "camera" is still the
    // camera, with the block the writer gave it by that name alone, and "Camera" is the actor.
    CProp* const cameraActor = new CProp;
    cameraActor->setName("Camera");
    game.addActorToList(cameraActor);
    const CStreamingCinemat* const shot = cache("shot", oneElement("camera"));
    ASSERT_NE(shot, nullptr) << message;
    EXPECT_EQ(shot->getElement(0).kind, CStreamingCinemat::CElement::eKindCamera);
    EXPECT_EQ(shot->frameSize, 44 + 68);
    EXPECT_EQ(shot->getElement(0).actor.ptr(), nullptr);
    const CStreamingCinemat* const dolly = cache("dolly", oneElement("Camera"));
    ASSERT_NE(dolly, nullptr) << message;
    EXPECT_EQ(dolly->getElement(0).actor.ptr(), cameraActor);
    EXPECT_EQ(dolly->frameSize, 44);
    gPortalSet.breakers = nullptr;
    gPortalSet.breakerCount = 0;
}

TEST_F(StreamingCinematTest, TheCacheHoldsSixtyFourAndAnswersByName)
{
    SCinematDesc desc = oneElement();
    desc.frameCount = 60;
    CStreamingCinemat* const first = cache("Cut0", desc);
    ASSERT_NE(first, nullptr) << message;
    DynamicString error;
    EXPECT_EQ(getStreamingCinemat("cinemats/CUT0.cinemat", error), first) << "cached names match in any case";
    EXPECT_FLOAT_EQ(first->getDuration(), 59.0f / 30.0f);
    first->cursor = 1.0f;
    EXPECT_FLOAT_EQ(first->getFrame(), 30.0f);
    first->cursor = 5.0f;
    EXPECT_FLOAT_EQ(first->getFrame(), 59.0f);
    first->cursor = -1.0f;
    EXPECT_FLOAT_EQ(first->getFrame(), 0.0f);
    EXPECT_EQ(findStreamingCinemat("Uncached"), nullptr);

    for (int i = 1; i < kMaxStreamingCinemats; ++i) {
        ASSERT_NE(cache(("Cut" + std::to_string(i)).c_str(), desc), nullptr) << message;
    }
    EXPECT_EQ(cache("Cut64", desc), nullptr);
    EXPECT_EQ(message, "Streaming cinemat cache full.  (Size is 64)");

    EXPECT_FALSE(areAnyStreamingCinematsPlaying());
    gStreamingCinematList[10]->state = CStreamingCinemat::eStatePlaying;
    EXPECT_TRUE(areAnyStreamingCinematsPlaying());
    gStreamingCinematList[10]->state = CStreamingCinemat::eStateCached;
}

TEST_F(StreamingCinematTest, CueingChecksThePositionAndPlayWaitsForTheDisc)
{
    strcpy(game.levelName, "kitchen");
    CProp* const chef = new CProp;
    chef->setName("Chef");
    game.addActorToList(chef);
    CGameView view;
    view.focalLength = 1.25f;
    gGameViewList[0] = &view;

    SCinematDesc desc = oneElement();
    desc.frameCount = 60;
    desc.elements.push_back(SCinematElementDesc{"camera", {}, {}, ""});
    desc.cameraFocalLength = 2.5f;
    CStreamingCinemat* const cinemat = cache("Flambe", desc);
    ASSERT_NE(cinemat, nullptr) << message;

    DynamicString error;
    EXPECT_FALSE(playStreamingCinemat("Flambe", error));
    EXPECT_STREQ(error, "Can't play cinemat 'Flambe'.  The cinemat was never cued.");
    EXPECT_FALSE(cueStreamingCinemat("Souffle", 0.0f, error));
    EXPECT_STREQ(error, "Can't cue cinemat 'Souffle'.  Cinemat wasn't cached.");
    for (float position : {-0.1f, cinemat->getDuration() + 0.01f}) {
        EXPECT_FALSE(cueStreamingCinemat("Flambe", position, error));
    }
    EXPECT_STREQ(error, "Can't cue cinemat 'Flambe' - initialCursorPos 1.97667 invalid.");
    EXPECT_TRUE(cueStreamingCinemat("Flambe", cinemat->getDuration(), error)) << "the very end may be cued";
    EXPECT_FALSE(playStreamingCinemat("Flambe", error));
    EXPECT_STREQ(error, "Can't play cinemat 'Flambe'.  Fewer than two frame records from the cue position.")
        << "a play that could never start is refused rather than waited for";

    // The disc answers slowly: play sleeps until the two frame records are in.
    sdk::dvd::setReadLatency(40);
    ASSERT_TRUE(cueStreamingCinemat("Flambe", 1.0f, error)) << static_cast<const char*>(error);
    EXPECT_FLOAT_EQ(cinemat->getFrame(), 30.0f);
    const OSTime before = OSGetTime();
    ASSERT_TRUE(playStreamingCinemat("Flambe", error)) << static_cast<const char*>(error);
    EXPECT_GE(OSGetTime() - before, OSMillisecondsToTicks(5)) << "play slept while the disc filled the stream";
    EXPECT_TRUE(cinemat->isPlaying());
    EXPECT_TRUE(areAnyStreamingCinematsPlaying());
    EXPECT_NE(chef->flags & kActorFlagCinematControl, 0u);
    EXPECT_EQ(cinemat->getElement(0).currentTransform.position[0], 30.0f) << "the frame at the cursor";
    EXPECT_EQ(cinemat->getElement(0).nextTransform.position[0], 31.0f);
    EXPECT_EQ(cinemat->getElement(1).currentTransform.rotation[1], 1);
    EXPECT_FLOAT_EQ(cinemat->cameraFocalLength, 2.5f);
    EXPECT_FLOAT_EQ(cinemat->savedFocalLength, 1.25f);
    EXPECT_FALSE(playStreamingCinemat("flambe", error));
    EXPECT_STREQ(error, "Can't play cinemat 'flambe'.  The cinemat is already playing.");

    stopStreamingCinemat("Flambe");
    EXPECT_TRUE(cinemat->isPlaying()) << "it runs out rather than stopping at once";
    EXPECT_FLOAT_EQ(cinemat->cursor, cinemat->getDuration() - 0.01f);

    view.focalLength = 3.0f;
    cinemat->stop();
    EXPECT_FLOAT_EQ(view.focalLength, 1.25f);
    EXPECT_EQ(chef->flags & kActorFlagCinematControl, 0u);
    EXPECT_FALSE(areAnyStreamingCinematsPlaying());
    sdk::dvd::setReadLatency(1);
    gGameViewList[0] = nullptr;
}

TEST_F(StreamingCinematTest, FramesLargerThanTheStreamBufferAreRefused)
{
    SCinematDesc desc = oneElement();
    desc.frameCount = 4;
    desc.elements[0].parts.assign(700, {0, 0});
    CStreamingCinemat* const cinemat = cache("Banquet", desc);
    ASSERT_NE(cinemat, nullptr) << message;
    DynamicString error;
    ASSERT_TRUE(cueStreamingCinemat("Banquet", 0.0f, error));
    EXPECT_FALSE(playStreamingCinemat("Banquet", error));
    EXPECT_STREQ(error, "Can't play cinemat 'Banquet'.  Two frame records (28088 bytes) do not fit the stream buffer "
                        "(25600 bytes a half).");
    EXPECT_FALSE(cinemat->isPlaying());
}

// The header's frame count and rate come from the file: a count far beyond the records the file holds
// puts the cue past its end, where play finds no two records, and a rate that is not a number puts the
// cursor at the first frame.
TEST_F(StreamingCinematTest, FrameCountsAndRatesTheRecordsCannotBackAreHeldToTheFile)
{
    SCinematDesc promising = oneElement();
    promising.elements[0].parts.assign(100, {0, 0});
    promising.frameCount = 0x40000000;
    promising.framesWritten = 4;
    CStreamingCinemat* const far = cache("Feast", promising);
    ASSERT_NE(far, nullptr) << message;
    DynamicString error;
    ASSERT_TRUE(cueStreamingCinemat("Feast", far->getDuration() / 2.0f, error));
    EXPECT_EQ(far->stream->tell(), far->fileSize);
    EXPECT_FALSE(playStreamingCinemat("Feast", error));
    EXPECT_STREQ(error, "Can't play cinemat 'Feast'.  Fewer than two frame records from the cue position.");
    far->stop();

    SCinematDesc unrated = oneElement();
    unrated.framesPerSecond = std::numeric_limits<float>::quiet_NaN();
    CStreamingCinemat* const still = cache("Still", unrated);
    ASSERT_NE(still, nullptr) << message;
    ASSERT_TRUE(cueStreamingCinemat("Still", 0.0f, error));
    EXPECT_EQ(still->getFrame(), 0.0f);
    EXPECT_EQ(still->stream->tell(), still->dataOffset);
    still->stop();
}

TEST_F(StreamingCinematTest, CueForcesRoomsAndPlayTakesTheViewUntilStop)
{
    strcpy(game.levelName, "kitchen");
    CPreparingProp* const chef = new CPreparingProp;
    chef->setName("Chef");
    game.addActorToList(chef);
    CPreparingProp* const waiter = new CPreparingProp;
    waiter->setName("Waiter");
    game.addActorToList(waiter);
    CPreparingProp* const cook = new CPreparingProp;
    cook->setName("Cook");
    game.addActorToList(cook);
    // Under cinematic control and not drawn yet: only the chef must load its assets at the cue.
    chef->beginCinematControl();
    waiter->beginCinematControl();
    waiter->renderPrepared = true;

    std::vector<std::unique_ptr<CRoom>> rooms;
    for (int i = 0; i < 10; ++i) {
        rooms.push_back(std::make_unique<CRoom>());
        gPortalSet.rooms[i] = rooms.back().get();
    }
    gPortalSet.roomCount = 10;
    rooms[1]->forcedVisible = true;
    rooms[8]->forcedVisible = true;
    CGameView view;
    view.focalLength = 1.25f;
    gGameViewList[0] = &view;

    SCinematDesc desc = oneElement();
    desc.elements.push_back(SCinematElementDesc{"Waiter", {}, {}, ""});
    desc.elements.push_back(SCinematElementDesc{"Cook", {}, {}, ""});
    desc.elements.push_back(SCinematElementDesc{"camera", {}, {}, ""});
    desc.frameCount = 10;
    desc.roomMask[0] = 0x05;  // rooms 0 and 2 shown, 1 and 3 to 7 hidden
    desc.roomMask[2] = 0xFF;  // rooms 16 to 23: beyond the level's rooms
    desc.frameRoomMask[0] = 0x02;
    CStreamingCinemat* const cinemat = cache("Plating", desc);
    ASSERT_NE(cinemat, nullptr) << message;

    DynamicString error;
    const u32 before = getTimeMs();
    ASSERT_TRUE(cueStreamingCinemat("Plating", 0.0f, error)) << static_cast<const char*>(error);
    EXPECT_GE(cinemat->cueTime, before);
    const bool forced[10] = {true, false, true, false, false, false, false, false, true, false};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(rooms[i]->forcedVisible, forced[i]) << "room " << i << " (rooms 8 and 9 have a zero byte)";
    }
    EXPECT_EQ(chef->prepared, std::vector<bool>{true});
    EXPECT_TRUE(waiter->prepared.empty()) << "already drawn";
    EXPECT_TRUE(cook->prepared.empty()) << "not under cinematic control";
    EXPECT_GT(streamBufferHeap.getUsedBytes(), 0) << "the buffer comes from the cinematics' heap";

    ASSERT_TRUE(playStreamingCinemat("Plating", error)) << static_cast<const char*>(error);
    EXPECT_EQ(view.flag, 1);
    EXPECT_TRUE(gPortalSet.streamingCinemat);
    EXPECT_FLOAT_EQ(cinemat->savedFocalLength, 1.25f);

    view.streamingCinematCamera = 7;
    view.focalLength = 3.0f;
    cinemat->stop();
    EXPECT_EQ(view.flag, 0);
    EXPECT_EQ(view.streamingCinematCamera, 0);
    EXPECT_FALSE(gPortalSet.streamingCinemat);
    EXPECT_FLOAT_EQ(view.focalLength, 1.25f);
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(rooms[i]->forcedVisible) << "room " << i;
    }
    EXPECT_EQ(streamBufferHeap.getUsedBytes(), 0) << "the buffer went back";
    EXPECT_EQ(cook->flags & kActorFlagCinematControl, 0u);

    // The camera's frame replaced the mask; cued again but never played, stopping leaves the rooms
    // as the cue set them.
    ASSERT_TRUE(cueStreamingCinemat("Plating", 0.0f, error));
    cinemat->stop();
    EXPECT_FALSE(rooms[0]->forcedVisible);
    EXPECT_TRUE(rooms[1]->forcedVisible);
    EXPECT_EQ(streamBufferHeap.getUsedBytes(), 0);
}

TEST_F(StreamingCinematTest, PlayGivesUpWaitingOnlyWhenTheProgramQuitsAfterAFatalStop)
{
    SCinematDesc desc = oneElement();
    desc.frameCount = 10;
    CStreamingCinemat* const cinemat = cache("Garnish", desc);
    ASSERT_NE(cinemat, nullptr) << message;
    // The disc never answers within the test.
    sdk::dvd::setReadLatency(1 << 30);
    DynamicString error;
    ASSERT_TRUE(cueStreamingCinemat("Garnish", 0.0f, error));
    gtfoCalled = 1;
    gQuitFlag = true;
    EXPECT_FALSE(playStreamingCinemat("Garnish", error));
    gtfoCalled = 0;
    gQuitFlag = false;
    EXPECT_STREQ(error, "Can't play cinemat 'Garnish'.  The data has not been read from disk yet.  You didn't cue "
                        "the cinemat far enough in advance..");
    EXPECT_FALSE(cinemat->isPlaying());
    cinemat->stop();
    sdk::dvd::setReadLatency(1);
}

// A ".subb" set of one line: version 3, an empty build-dependency list, the line in every language.
std::string oneLineSubtitles()
{
    std::string bytes;
    const auto put32 = [&bytes](u32 value) {
        for (int i = 0; i < 4; ++i) {
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    };
    put32(3);
    bytes += std::string(16, '\0') + std::string(4, '\0');
    put32(1);
    for (int language = 0; language < kSubtitleLanguages; ++language) {
        bytes += std::string("Yes chef") + std::string(4, '\0');
    }
    put32(0);
    put32(0);
    return bytes;
}

class StreamingCinematAudioTest : public sound_test::SoundTestOn<EntityRegistryTest> {
protected:
    void SetUp() override
    {
        SoundTestOn::SetUp();
        CSubtitleCache::init();
        startWithGlobalBanks();
        SCinematDesc desc;
        desc.elements.push_back(SCinematElementDesc{"Chef", {}, {}, ""});
        desc.frameCount = 10;
        folder.write("cinemats/Service.cinemat", writeCinemat(desc));
    }

    void TearDown() override
    {
        freeStreamingCinemats();
        CSubtitleCache::kill();
        SoundTestOn::TearDown();
    }

    CGameBase game;
};

TEST_F(StreamingCinematAudioTest, AudioStartsAtTheCueAndStopsWhenTheCinematicRunsOut)
{
    folder.write("data/subtitle/Play_Sizzle.subb", oneLineSubtitles());
    DynamicString error;
    ASSERT_TRUE(cacheStreamingCinematAndAudio("Service", "Play_Sizzle", error)) << static_cast<const char*>(error);
    CStreamingCinemat* const cinemat = findStreamingCinemat("Service");
    ASSERT_NE(cinemat, nullptr);
    EXPECT_TRUE(static_cast<bool>(cinemat->audio));
    ASSERT_NE(cinemat->subtitles.getSet(), nullptr) << "the set named like the audio";
    EXPECT_STREQ(cinemat->subtitles.getSet()->lines[0].text[CSubtitleCache::language], "Yes chef");

    ASSERT_TRUE(cueStreamingCinemat("Service", 0.0f, error));
    const u32 first = cinemat->audioInstance.getPlayingID();
    EXPECT_TRUE(kits::sound::isPlaying(first));
    ASSERT_TRUE(cueStreamingCinemat("Service", 0.1f, error));
    EXPECT_FALSE(kits::sound::isPlaying(first)) << "a second cue stops the first start";
    const u32 second = cinemat->audioInstance.getPlayingID();
    EXPECT_TRUE(kits::sound::isPlaying(second));

    ASSERT_TRUE(playStreamingCinemat("Service", error)) << static_cast<const char*>(error);
    EXPECT_TRUE(kits::sound::isPlaying(second));
    stopStreamingCinemat("Service");
    EXPECT_FALSE(kits::sound::isPlaying(second));
    EXPECT_TRUE(cinemat->isPlaying());

    ASSERT_TRUE(cacheStreamingCinematAndAudio("Service", "Play_Sizzle", error));
    cinemat->stop();
    ASSERT_TRUE(cueStreamingCinemat("Service", 0.0f, error));
    const u32 third = cinemat->audioInstance.getPlayingID();
    cinemat->stop();
    EXPECT_FALSE(kits::sound::isPlaying(third)) << "stop silences a cued cinematic too";
}

TEST_F(StreamingCinematAudioTest, AudioAndSubtitlesAreOptional)
{
    DynamicString error;
    ASSERT_TRUE(cacheStreamingCinematAndAudio("Service", "Play_Sizzle", error)) << "no subtitle set on the disc";
    EXPECT_EQ(findStreamingCinemat("Service")->subtitles.getSet(), nullptr);
    EXPECT_TRUE(cacheStreamingCinematAndAudio("Service", "", error));
    EXPECT_FALSE(cacheStreamingCinematAndAudio("Missing", "Play_Sizzle", error));
    EXPECT_STREQ(error, "Can't cache cinemat 'Missing'.  Could not open cinemat file cinemats\\Missing.cinemat");
}

// Calls a native export by its key, as a script's call instruction reaches it.
void callNative(const char* key, void* frame)
{
    const TalvoExport* const found = TalvoVirtualMachine::findExport(key);
    ASSERT_NE(found, nullptr) << key;
    reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(found->value)))(frame);
}

TEST_F(StreamingCinematTest, ScriptFunctionsAnswerForUncachedNamesAndRaiseRefusals)
{
    CinematGlobals::initClass();
    SCinematDesc desc = oneElement();
    desc.frameCount = 61;
    ASSERT_NE(cache("Chop", desc), nullptr) << message;

    const struct {
        const char* name;
        float result;
    } durations[] = {{"Chop", 2.0f}, {"Uncached", 0.0f}};
    for (const auto& entry : durations) {
        const FastString name(entry.name);
        u32 frame[2] = {0, talvo_test::poolTextAddress(name)};
        callNative("float streamingCinematGetDuration(string)", frame);
        float result;
        memcpy(&result, frame, sizeof result);
        EXPECT_FLOAT_EQ(result, entry.result) << entry.name;
    }

    const float late = 2.5f;
    const FastString chop("Chop");
    const FastString missing("Missing");
    u32 frame[2] = {talvo_test::poolTextAddress(chop), 0};
    memcpy(&frame[1], &late, sizeof late);
    callNative("void cueStreamingCinemat(string,float)", frame);
    EXPECT_EQ(TalvoVirtualMachine::nativeFunctionExceptionCode, eProcessTick_NativeFailure);
    EXPECT_STREQ(TalvoVirtualMachine::nativeFunctionExceptionMessage,
                 "Can't cue cinemat 'Chop' - initialCursorPos 2.5 invalid.");
    TalvoVirtualMachine::nativeFunctionExceptionCode = 0;
    frame[0] = talvo_test::poolTextAddress(missing);
    callNative("void cacheStreamingCinemat(string)", frame);
    EXPECT_STREQ(TalvoVirtualMachine::nativeFunctionExceptionMessage,
                 "Can't cache cinemat 'Missing'.  Could not open cinemat file cinemats\\Missing.cinemat");
    TalvoVirtualMachine::nativeFunctionExceptionCode = 0;
    TalvoVirtualMachine::nativeFunctionExceptionMessage.empty();
}

}  // namespace
