// The silent sound kit: banks read through an I/O hook, events that end after their length, the
// notices it delivers in the audio frame, and the faults a test can inject.
#include "kits/sound/ak_sound_engine.h"
#include "kits/sound/ak_stream_mgr.h"
#include "kits/sound/sound_kit_host.h"
#include "platform/sound/sound_front_end.h"
#include "sdk/os/os_host.h"
#include "tests/support/console_heaps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// SetUp registers this object, so tests can post on it at once. The ids 77 and 99 are left
// unregistered on purpose, for the calls that must be refused.
constexpr AkGameObjectID kObject = 3;

// Files served from memory by name; ones below "lang/" are the language-specific ones.
class MemoryFiles : public IAkFileLocationResolver, public IAkIOHookBlocking {
public:
    // Finds a file by its narrowed name and fills the descriptor with what Read needs to reach the
    // same bytes later: the entry's index in the map and the sector the file starts at.
    AKRESULT Open(const AkOSChar* fileName, AkOpenMode, AkFileSystemFlags* flags, bool& syncOpen,
                  AkFileDesc& desc) override
    {
        std::string name;
        for (const AkOSChar* c = fileName; *c != 0; ++c) {
            // The cast drops the upper byte of a wide character, so names here have to stay within
            // ASCII to match their keys.
            name += static_cast<char>(*c);
        }
        // The prefix keeps the two kinds of lookup apart: a file stored as "lang/Voice.bnk" is
        // found only when the caller sets the language flag, and a plain "Test.bnk" only when it
        // does not.
        if (flags != nullptr && flags->bIsLanguageSpecific) {
            name = "lang/" + name;
        }
        const auto found = files.find(name);
        if (found == files.end()) {
            return AK_FileNotFound;
        }
        syncOpen = true;
        // Reached only for files that exist, so a failed lookup leaves no entry and back() is the
        // last file really opened.
        opened.push_back(name);
        desc.iFileSize = static_cast<AkInt64>(found->second.size());
        // A start other than zero makes the caller add the file's offset itself: with 32-byte
        // blocks the first byte lies at position 64, and a reader that ignored the sector would
        // ask for the wrong place.
        desc.uSector = 2;
        // The index follows the map's sorted order, so it holds only while no file is added or
        // removed between Open and the last Read. Adding "Broken.bnk" moves "Test.bnk" from 0 to
        // 1.
        desc.hFile.entryNum = static_cast<s32>(std::distance(files.begin(), found));
        desc.deviceID = device;
        return AK_Success;
    }

    // Banks are served by name alone; a lookup by numeric id finds nothing.
    AKRESULT Open(AkFileID, AkOpenMode, AkFileSystemFlags*, bool&, AkFileDesc&) override { return AK_FileNotFound; }

    AKRESULT Read(AkFileDesc& desc, const AkIoHeuristics&, void* buffer, AkIOTransferInfo& transfer) override
    {
        auto file = files.begin();
        std::advance(file, desc.hFile.entryNum);
        // Turns the device position back into an offset in the file: 64 - 2 * 32 = 0 for the first
        // piece. The 32 must equal GetBlockSize. A position below 64 wraps to a huge unsigned
        // value and is refused by the range check below.
        const AkUInt64 position = transfer.uFilePosition - desc.uSector * 32;
        // Recorded before the range check, so a read past the end counts too and would upset the
        // number of reads a test expects.
        reads.push_back(Transfer{position, transfer.uRequestedSize, reinterpret_cast<uintptr_t>(buffer) % 32});
        const std::string& bytes = file->second;
        if (position >= bytes.size()) {
            return AK_Fail;
        }
        // The last piece may be shorter than requested, and the caller learns the real count from
        // uSizeTransferred. Test.bnk has 98 bytes, so the read at 64 yields 34.
        const size_t count = std::min<size_t>(transfer.uRequestedSize, bytes.size() - position);
        memcpy(buffer, bytes.data() + position, count);
        transfer.uSizeTransferred = static_cast<AkUInt32>(count);
        return AK_Success;
    }

    AKRESULT Write(AkFileDesc&, const AkIoHeuristics&, void*, AkIOTransferInfo&) override { return AK_Fail; }

    AKRESULT Close(AkFileDesc&) override
    {
        ++closes;
        return AK_Success;
    }

    // Read's sector arithmetic and its misalignment figure both use this 32; change them together.
    AkUInt32 GetBlockSize(AkFileDesc&) override { return 32; }

    struct Transfer {
        AkUInt64 position;
        AkUInt32 size;
        uintptr_t misalignment;
    };

    std::map<std::string, std::string> files;
    std::vector<std::string> opened;
    std::vector<Transfer> reads;
    int closes = 0;
    AkDeviceID device = AK_INVALID_DEVICE_ID;
};

// A copy of what a callback received. The label is held as a string of its own, so tests can look
// at it after the callback has returned.
struct Notice {
    AkCallbackType type;
    AkPlayingID playing;
    std::string label;
    AkUInt32 position;
};

// Global because the kit calls back through a plain function; SetUp empties it so that notices do
// not carry over between tests.
std::vector<Notice> gNotices;

// Treats the info as an event's for whatever type arrives, so it may be registered only with flags
// whose info derives from AkEventCallbackInfo, such as the end and marker flags used here. Label
// and position stay empty and 0 for other types than markers.
void recordNotice(AkCallbackType type, AkCallbackInfo* info)
{
    const AkEventCallbackInfo* event = static_cast<const AkEventCallbackInfo*>(info);
    Notice notice{type, event->playingID, "", 0};
    if (type == AK_Marker) {
        const AkMarkerCallbackInfo* marker = static_cast<const AkMarkerCallbackInfo*>(info);
        notice.label = marker->strLabel;
        notice.position = marker->uPosition;
    }
    gNotices.push_back(notice);
}

struct BankReport {
    AKRESULT result;
    void* cookie;
};

std::vector<BankReport> gBankReports;

// Keeps the result and the cookie. The cookie tells which request a report belongs to, since the
// bank id is dropped.
void recordBank(AkBankID, AKRESULT result, AkMemPoolId, void* cookie)
{
    gBankReports.push_back(BankReport{result, cookie});
}

class SoundKitTest : public testing::Test {
protected:
    void SetUp() override
    {
        kits::sound::reset();
        gNotices.clear();
        gBankReports.clear();
        // From here time moves only through advance(), which lets the tests name exact
        // milliseconds.
        sdk::os::setManualClock(true);
        // The heap is laid over the static buffer before the managers and the engine start, as
        // bank memory comes from it; its 256 KB are the limit the huge bank runs into.
        AK::hMEM2 = create_mspace_with_base(heap.bytes, sizeof heap.bytes, 0);
        AkMemSettings memory{20};
        ASSERT_EQ(AK::MemoryMgr::Init(&memory), AK_Success);
        AkStreamMgrSettings streams{32768};
        streamMgr = AK::StreamMgr::Create(streams);
        ASSERT_NE(streamMgr, nullptr);
        AkDeviceSettings device;
        AK::StreamMgr::GetDefaultDeviceSettings(device);
        // Two 32-byte blocks, small enough that the 98 bytes of Test.bnk need two reads. The cut
        // at byte 64 falls inside the "marker 60 Plate" line, so the pieces have to be joined
        // before that line can be read.
        device.uGranularity = 64;
        // Open copies this id into each descriptor, so it must be stored before the first bank is
        // loaded.
        files.device = AK::StreamMgr::CreateDevice(device, &files);
        AK::StreamMgr::SetFileLocationResolver(&files);
        AkInitSettings init;
        AkPlatformInitSettings platform;
        AK::SoundEngine::GetDefaultInitSettings(init);
        AK::SoundEngine::GetDefaultPlatformInitSettings(platform);
        ASSERT_EQ(AK::SoundEngine::Init(&init, &platform), AK_Success);
        ASSERT_EQ(AK::SoundEngine::RegisterGameObj(kObject), AK_Success);
        // Markers belong to the event above them and count milliseconds from its start. Play_Music
        // has no length, and the comment, the blank line and the CRLF endings check that the
        // reader accepts them.
        files.files["Test.bnk"] = "SILENTBANK 1\n"
                                  "# a comment\n"
                                  "event Play_Sizzle 100\n"
                                  "marker 40 Flip\n"
                                  "marker 60 Plate\n"
                                  "\r\n"
                                  "event Play_Music\r\n";
    }

    // Takes things down in the reverse order of SetUp; the heap goes after the engine has returned
    // its blocks. One test calls Term itself, so Term must stand being called a second time here.
    void TearDown() override
    {
        AK::SoundEngine::Term();
        streamMgr->Destroy();
        AK::MemoryMgr::Term();
        kits::sound::reset();
        destroy_mspace(AK::hMEM2);
        AK::hMEM2 = nullptr;
        sdk::os::setManualClock(false);
    }

    // Moves the clock and no more: notices due by the new time arrive with the next RenderAudio.
    static void advance(int milliseconds) { sdk::os::advanceClock(OSMillisecondsToTicks(milliseconds)); }

    // Uses the blocking overload, whose return value is the outcome of the whole load; the bank's
    // id is not kept.
    static AKRESULT loadBank(const char16_t* name)
    {
        AkBankID id = AK_INVALID_BANK_ID;
        return AK::SoundEngine::LoadBank(name, AK_DEFAULT_POOL_ID, id);
    }

    struct alignas(16) Heap {
        u8 bytes[256 * 1024];
    };
    // One buffer shared by the whole suite, while files is new for each test. SetUp builds a new
    // heap over it, so nothing in it survives from test to test.
    static inline Heap heap;
    MemoryFiles files;
    AK::IAkStreamMgr* streamMgr = nullptr;
};

TEST_F(SoundKitTest, BankReadThroughTheHookMakesItsEventsPlayable)
{
    // The id comes from the name alone and is there before any bank is loaded; whether it can be
    // posted depends on the bank.
    const AkUInt32 sizzle = AK::SoundEngine::GetIDFromString("Play_Sizzle");
    EXPECT_EQ(AK::SoundEngine::PostEvent(sizzle, kObject), AK_INVALID_PLAYING_ID) << "no bank yet";
    ASSERT_EQ(loadBank(u"Test.bnk"), AK_Success);
    EXPECT_TRUE(kits::sound::isBankLoaded("TEST.BNK"));
    EXPECT_EQ(files.closes, 1);
    // The file is read in pieces of the device's granularity, into block-aligned room, at positions
    // counted from the file's first sector.
    const size_t size = files.files["Test.bnk"].size();
    // Rounds up to whole pieces: (98 + 63) / 64 = 2.
    ASSERT_EQ(files.reads.size(), (size + 63) / 64);
    for (size_t i = 0; i < files.reads.size(); ++i) {
        EXPECT_EQ(files.reads[i].position, i * 64);
        EXPECT_EQ(files.reads[i].misalignment, 0u);
    }

    EXPECT_EQ(AK::SoundEngine::GetIDFromString(u"PLAY_SIZZLE"), sizzle) << "ids ignore case";
    const AkPlayingID first = AK::SoundEngine::PostEvent(sizzle, kObject);
    const AkPlayingID second = AK::SoundEngine::PostEvent(u"Play_Music", kObject);
    EXPECT_NE(first, AK_INVALID_PLAYING_ID);
    EXPECT_NE(second, AK_INVALID_PLAYING_ID);
    EXPECT_NE(first, second);
    EXPECT_EQ(kits::sound::playingObject(second), kObject);
    EXPECT_EQ(AK::SoundEngine::PostEvent(u"Play_Unknown", kObject), AK_INVALID_PLAYING_ID);
    EXPECT_EQ(AK::SoundEngine::PostEvent(sizzle, 77), AK_INVALID_PLAYING_ID) << "object not registered";
    // The refusal is used up by the next post, so the one after it goes through.
    kits::sound::refusePosts(1);
    EXPECT_EQ(AK::SoundEngine::PostEvent(sizzle, kObject), AK_INVALID_PLAYING_ID);
    EXPECT_NE(AK::SoundEngine::PostEvent(sizzle, kObject), AK_INVALID_PLAYING_ID) << "only one post was refused";
    // A post that failed is still in the call log, under the name it was given.
    EXPECT_EQ(kits::sound::callsStartingWith("PostEvent(\"Play_Unknown\")").size(), 1u);

    ASSERT_EQ(AK::SoundEngine::UnloadBank(u"test.bnk"), AK_Success);
    // Three accepted posts were still playing until now, as the clock has not moved and Play_Music
    // has no length.
    EXPECT_EQ(kits::sound::playingCount(), 0) << "unloading a bank stops its events";
    EXPECT_EQ(AK::SoundEngine::PostEvent(sizzle, kObject), AK_INVALID_PLAYING_ID);
    EXPECT_EQ(AK::SoundEngine::UnloadBank(u"test.bnk"), AK_UnknownBankID);
}

TEST_F(SoundKitTest, LanguageSpecificBanksAndBrokenBanks)
{
    // No plain "Voice.bnk" exists, so this load succeeds only if the kit asks for the
    // language-specific file.
    files.files["lang/Voice.bnk"] = "SILENTBANK 1\nevent Say_Hello 10\n";
    EXPECT_EQ(loadBank(u"Voice.bnk"), AK_Success);
    EXPECT_EQ(files.opened.back(), "lang/Voice.bnk");

    // In order: a wrong header, a length that is no number, a marker before any event, a length
    // beyond 32 bits, and an unknown record.
    const struct {
        const char* content;
        AKRESULT expected;
    } cases[] = {
        {"SOMETHING ELSE\nevent A 1\n", AK_InvalidFile},
        {"SILENTBANK 1\nevent A ten\n", AK_InvalidFile},
        {"SILENTBANK 1\nmarker 5 Early\n", AK_InvalidFile},
        {"SILENTBANK 1\nevent A 99999999999\n", AK_InvalidFile},
        {"SILENTBANK 1\nsong A 10\n", AK_InvalidFile},
    };
    for (const auto& entry : cases) {
        files.files["Broken.bnk"] = entry.content;
        EXPECT_EQ(loadBank(u"Broken.bnk"), entry.expected) << entry.content;
        EXPECT_FALSE(kits::sound::isBankLoaded("Broken.bnk"));
    }
    EXPECT_EQ(loadBank(u"Missing.bnk"), AK_FileNotFound);
    kits::sound::failReads(1);
    EXPECT_EQ(loadBank(u"Test.bnk"), AK_BankReadError);
    EXPECT_EQ(loadBank(u"Test.bnk"), AK_Success);
    // Voice.bnk and Test.bnk; the broken, missing and unreadable loads must leave nothing counted.
    EXPECT_EQ(kits::sound::loadedBankCount(), 2);
    EXPECT_EQ(AK::SoundEngine::ClearBanks(), AK_Success);
    EXPECT_EQ(kits::sound::loadedBankCount(), 0);
}

TEST_F(SoundKitTest, ABankTheSoundMemoryCannotHoldIsRefused)
{
    // The 13-byte header and 307,200 more make 307,213 bytes, over the heap's 262,144. The filler
    // is one long comment line, so size and not content is the cause of the refusal.
    files.files["Huge.bnk"] = "SILENTBANK 1\n" + std::string(300 * 1024, '#');
    EXPECT_EQ(loadBank(u"Huge.bnk"), AK_InsufficientMemory);
    EXPECT_EQ(loadBank(u"Test.bnk"), AK_Success) << "the failed load gave its memory back";
}

TEST_F(SoundKitTest, AsynchronousBankRequestsAreServedAndReportedInTheAudioFrame)
{
    // Only the addresses matter: they show which request each report answers.
    int cookies[4];
    AkBankID id = AK_INVALID_BANK_ID;
    ASSERT_EQ(AK::SoundEngine::LoadBank(u"Test.bnk", recordBank, &cookies[0], AK_DEFAULT_POOL_ID, id), AK_Success);
    // The id is handed out when the request is queued, before the file is read, and is that of the
    // name without its extension.
    EXPECT_EQ(id, AK::SoundEngine::GetIDFromString("Test"));
    // Queuing does not look for the file, so the call succeeds and the missing file shows up in
    // the callback.
    ASSERT_EQ(AK::SoundEngine::LoadBank(u"Missing.bnk", recordBank, &cookies[1], AK_DEFAULT_POOL_ID, id), AK_Success);
    EXPECT_EQ(kits::sound::pendingBankRequests(), 2);
    EXPECT_FALSE(kits::sound::isBankLoaded("Test.bnk"));
    EXPECT_TRUE(gBankReports.empty());

    AK::SoundEngine::RenderAudio();
    ASSERT_EQ(gBankReports.size(), 2u);
    EXPECT_EQ(gBankReports[0].result, AK_Success);
    EXPECT_EQ(gBankReports[0].cookie, &cookies[0]);
    EXPECT_EQ(gBankReports[1].result, AK_FileNotFound);
    EXPECT_TRUE(kits::sound::isBankLoaded("Test.bnk"));

    // Refused at once: the call says so and nothing is queued or reported later.
    kits::sound::failNextBankRequest(AK_Fail, true);
    EXPECT_EQ(AK::SoundEngine::LoadBank(u"Other.bnk", recordBank, &cookies[2], AK_DEFAULT_POOL_ID, id), AK_Fail);
    EXPECT_EQ(kits::sound::pendingBankRequests(), 0);
    // Failing when served: the callback carries the failure.
    kits::sound::failNextBankRequest(AK_BankReadError, false);
    // Success here means only that the request was queued; the injected failure waits for the
    // audio frame, and the bank stays loaded.
    EXPECT_EQ(AK::SoundEngine::UnloadBank(u"Test.bnk", recordBank, &cookies[3]), AK_Success);
    AK::SoundEngine::RenderAudio();
    ASSERT_EQ(gBankReports.size(), 3u);
    EXPECT_EQ(gBankReports[2].result, AK_BankReadError);
    EXPECT_EQ(gBankReports[2].cookie, &cookies[3]);
    EXPECT_TRUE(kits::sound::isBankLoaded("Test.bnk"));
    EXPECT_EQ(AK::SoundEngine::LoadBank(nullptr, recordBank, nullptr, AK_DEFAULT_POOL_ID, id), AK_InvalidParameter);
}

TEST_F(SoundKitTest, EventsEndAfterTheirLengthWithTheirMarkersFirst)
{
    ASSERT_EQ(loadBank(u"Test.bnk"), AK_Success);
    const AkUInt32 flags = AK_EndOfEvent | AK_Marker;
    const AkPlayingID sizzle = AK::SoundEngine::PostEvent(u"Play_Sizzle", kObject, flags, recordNotice, nullptr);
    const AkPlayingID music = AK::SoundEngine::PostEvent(u"Play_Music", kObject, flags, recordNotice, nullptr);
    const AkPlayingID quiet = AK::SoundEngine::PostEvent(u"Play_Sizzle", kObject);

    // At 50 ms the marker at 40 has passed and the one at 60 has not. The second Play_Sizzle
    // passes its marker too, but has no callback, so a single notice arrives.
    advance(50);
    AK::SoundEngine::RenderAudio();
    ASSERT_EQ(gNotices.size(), 1u);
    EXPECT_EQ(gNotices[0].type, AK_Marker);
    EXPECT_EQ(gNotices[0].label, "Flip");
    EXPECT_EQ(gNotices[0].position, 40u);
    EXPECT_EQ(gNotices[0].playing, sizzle);

    // The clock now stands at 100 ms, exactly the event's length, which already ends it. The
    // marker at 60 falls due in the same frame and must be told first.
    advance(50);
    AK::SoundEngine::RenderAudio();
    ASSERT_EQ(gNotices.size(), 3u);
    EXPECT_EQ(gNotices[1].label, "Plate");
    EXPECT_EQ(gNotices[2].type, AK_EndOfEvent);
    EXPECT_EQ(gNotices[2].playing, sizzle);
    EXPECT_FALSE(kits::sound::isPlaying(sizzle));
    EXPECT_FALSE(kits::sound::isPlaying(quiet)) << "an event without callback ends silently";
    EXPECT_TRUE(kits::sound::isPlaying(music)) << "an event without a length plays until stopped";

    // Stopping ends it too; the notice comes with the next audio frame.
    AK::SoundEngine::StopPlayingID(music);
    EXPECT_EQ(gNotices.size(), 3u);
    AK::SoundEngine::RenderAudio();
    ASSERT_EQ(gNotices.size(), 4u);
    EXPECT_EQ(gNotices[3].playing, music);

    // Gives the endless event a length for posts made from now on: ending after exactly 20 ms
    // shows that it was taken.
    kits::sound::setEventLength("Play_Music", 20);
    const AkPlayingID timed = AK::SoundEngine::PostEvent(u"Play_Music", kObject, flags, recordNotice, nullptr);
    advance(20);
    AK::SoundEngine::RenderAudio();
    ASSERT_EQ(gNotices.size(), 5u);
    EXPECT_EQ(gNotices[4].playing, timed);
}

TEST_F(SoundKitTest, ObjectsListenersParametersAndRouting)
{
    ASSERT_EQ(loadBank(u"Test.bnk"), AK_Success);
    // This id needs 37 bits, so a kit that cut ids to 32 would lose it.
    ASSERT_EQ(AK::SoundEngine::RegisterGameObj(0x12345678AB), AK_Success) << "ids as wide as a host address";
    const AkSoundPosition where = {{1, 2, 3}, {0, 1, 0}};
    EXPECT_EQ(AK::SoundEngine::SetPosition(0x12345678AB, where), AK_Success);
    AkSoundPosition read;
    ASSERT_TRUE(kits::sound::objectPosition(0x12345678AB, read));
    EXPECT_EQ(read.Position.Z, 3.0f);
    EXPECT_EQ(AK::SoundEngine::SetPosition(99, where), AK_Fail);

    EXPECT_EQ(kits::sound::activeListeners(kObject), 1u);
    // A bit mask: 3 is listeners 0 and 1, where a new object starts with 1, listener 0 alone.
    AK::SoundEngine::SetActiveListeners(kObject, 3);
    EXPECT_EQ(kits::sound::activeListeners(kObject), 3u);
    AK::SoundEngine::Wii::SetActiveControllers(kObject, 0x1002);
    EXPECT_EQ(kits::sound::activeControllers(kObject), 0x1002u);

    AK::SoundEngine::SetListenerSpatialization(1, false);
    EXPECT_FALSE(kits::sound::isListenerSpatialized(1));
    EXPECT_TRUE(kits::sound::isListenerSpatialized(0));
    EXPECT_EQ(AK::SoundEngine::SetListenerPosition(AkListenerPosition{}, 8), AK_InvalidParameter);

    float value = 0.0f;
    EXPECT_EQ(AK::SoundEngine::SetRTPCValue(u"Volume_SFX", 25.0f), AK_Success);
    // Set without an object, the value is stored under AK_INVALID_GAME_OBJECT, and its name is
    // found whatever its case.
    ASSERT_TRUE(kits::sound::rtpcValue("volume_sfx", AK_INVALID_GAME_OBJECT, value));
    EXPECT_EQ(value, 25.0f);
    EXPECT_EQ(AK::SoundEngine::SetRTPCValue(u"Heat", 0.5f, 99), AK_Fail) << "object not registered";

    const AkPlayingID onObject =
        AK::SoundEngine::PostEvent(u"Play_Music", 0x12345678AB, AK_EndOfEvent, recordNotice, nullptr);
    const AkPlayingID elsewhere = AK::SoundEngine::PostEvent(u"Play_Music", kObject);
    EXPECT_EQ(AK::SoundEngine::UnregisterGameObj(0x12345678AB), AK_Success);
    EXPECT_FALSE(kits::sound::isPlaying(onObject)) << "unregistering an object stops its sounds";
    EXPECT_TRUE(kits::sound::isPlaying(elsewhere));
    AK::SoundEngine::StopAll();
    EXPECT_EQ(kits::sound::playingCount(), 0);
    AK::SoundEngine::RenderAudio();
    // The notice outlives the unregistered object and comes with the frame. The other event was
    // stopped too, but had no callback to tell.
    ASSERT_EQ(gNotices.size(), 1u);
    EXPECT_EQ(gNotices[0].playing, onObject);
}

// The game calls the kit every frame for hours: its log keeps the newest calls, outside the console's heaps.
TEST_F(SoundKitTest, TheCallLogKeepsTheNewestCallsOutsideTheConsoleHeaps)
{
    const AkPlayingID dropped = 5;
    // Ids run from 0, so with five calls more than the log holds, 0 to 4 fall out and 5 is the
    // oldest left. Stopping an id that is not playing is logged all the same.
    const AkPlayingID calls = static_cast<AkPlayingID>(kits::sound::kLoggedCalls) + dropped;
    kits::sound::clearCalls();
    const size_t used = consoleHeapBytesUsed();
    for (AkPlayingID id = 0; id < calls; ++id) {
        AK::SoundEngine::StopPlayingID(id);
    }
    EXPECT_EQ(consoleHeapBytesUsed(), used);
    const std::vector<std::string> log = kits::sound::calls();
    ASSERT_EQ(log.size(), kits::sound::kLoggedCalls);
    EXPECT_EQ(log.front(), "StopPlayingID(" + std::to_string(dropped) + ")");
    EXPECT_EQ(log.back(), "StopPlayingID(" + std::to_string(calls - 1) + ")");
    EXPECT_EQ(kits::sound::callsStartingWith("StopPlayingID(4)").size(), 0u) << "the oldest calls are gone";
    kits::sound::clearCalls();
    AK::SoundEngine::RenderAudio();
    EXPECT_EQ(kits::sound::calls(), std::vector<std::string>{"RenderAudio"});
}

TEST_F(SoundKitTest, TermForgetsEverythingAndNothingWorksAfterIt)
{
    ASSERT_EQ(loadBank(u"Test.bnk"), AK_Success);
    AK::SoundEngine::PostEvent(u"Play_Sizzle", kObject, AK_EndOfEvent, recordNotice, nullptr);
    // Leaves an end notice waiting, since no audio frame follows; Term has to drop it rather than
    // deliver it.
    AK::SoundEngine::StopAll();
    AK::SoundEngine::Term();
    EXPECT_EQ(kits::sound::loadedBankCount(), 0);
    EXPECT_EQ(kits::sound::registeredObjectCount(), 0);
    EXPECT_EQ(kits::sound::pendingNotices(), 0) << "undelivered notices are dropped";
    EXPECT_EQ(AK::SoundEngine::RenderAudio(), AK_Fail);
    EXPECT_EQ(loadBank(u"Test.bnk"), AK_Fail);
    EXPECT_TRUE(gNotices.empty());
    // Checked here because TearDown destroys the heap, after which its blocks can no longer be
    // counted.
    EXPECT_EQ(mspace_get_info(AK::hMEM2).usedBlocks, 0u) << "the banks' memory went back";
}

}  // namespace
