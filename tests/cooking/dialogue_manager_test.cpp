// The host dialogue manager over the silent sound kit: the queue's rules per kind of line, lines
// played to their marker and end, the pause after each, tips that expire, subtitles in the "textBox"
// movie, and the script callback at the end of a line.
#include "cooking/progress/cooking_save_game_data.h"
#include "cooking/progress/dialogue_manager.h"
#include "cooking/progress/level_meta_database.h"
#include "cooking/progress/progress_game_hooks.h"
#include "foundation/core/address.h"
#include "foundation/streams/memory_stream.h"
#include "game/game.h"
#include "platform/sound/dialog_database.h"
#include "script/builtins/script_requests.h"
#include "script/events/common_events.h"
#include "script/events/data_bag.h"
#include "script/events/event_manager.h"
#include "tests/foundation/ddb_bytes.h"
#include "tests/platform/sound_test_support.h"
#include "tests/script/talvo_test_support.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Lines of one second with a marker naming the line, one that plays until stopped, and one of
// three seconds.
const char* const kLines[] = {"Tip_A",   "Tip_B",  "Dunt_React", "Zelka_Emerg", "Warn_A", "Warn_B",
                              "Judge_A", "Idle_A", "Script_A",   "VS_A"};

// A line whose tag is longer than a sound handle keeps (63 characters), of two and a half seconds, with
// a marker that names it whole.
const std::string kLongLine = "Chef_" + std::string(90, 'x') + "_Welcome";

// onLineDone counts its calls at data+0.
const char* const kProgram = R"ASM(
.program t
.data 16
.init init
.export C "void onLineDone()" onLineDone
init:
 ret
onLineDone:
 addi [data+0], [data+0], one
 ret
)ASM";

// What the movie would have shown: the text and seconds that stood in its registers when it was
// told to queue a subtitle.
struct SMovieCall {
    std::string text;
    float seconds;
};

// Filled only by recordInvoke, so register writes that are never followed by an invoke count as
// nothing shown.
std::vector<SMovieCall> sShown;
std::string sPendingText;
// Negative until a time is first written, which no real subtitle would have. It is not put back
// between tests, and neither is the pending text.
float sPendingSeconds = -1.0f;

// Subtitles reach the movie in three calls: text register, time register, then the invoke. The
// recorders keep the two values and take them as a pair only at the invoke, so a manager that
// invoked before writing would be caught with stale values.
void recordText(const char* tag, const char* name, const char* value)
{
    if (std::string(tag) == "textBox" && std::string(name) == "subtitle_text_register") {
        sPendingText = value;
    }
}

void recordNumber(const char* tag, const char* name, float value)
{
    if (std::string(tag) == "textBox" && std::string(name) == "subtitle_time_register") {
        sPendingSeconds = value;
    }
}

// The pending values stay after the copy, so a second invoke without new writes would record the
// same subtitle again.
void recordInvoke(const char* tag, const char* function)
{
    if (std::string(tag) == "textBox" && std::string(function) == "IV_QueueSubtitle") {
        sShown.push_back({sPendingText, sPendingSeconds});
    }
}

// A test clears this to play a level without the text box; SetUp sets it again for the next test.
bool sTextBoxLoaded = true;

bool textBoxLoaded(const char* tag)
{
    return std::string(tag) == "textBox" && sTextBoxLoaded;
}

// Sets up a sound bank, a script program with a dialogue database, and a game with its own
// dialogue manager. The movie hooks are replaced by the recorders above, so a test sees both what
// was posted to the sound kit and what would have been shown.
class DialogueManagerTest : public sound_test::SoundTestOn<talvo_test::TalvoTest> {
protected:
    void SetUp() override
    {
        SoundTestOn::SetUp();
        std::string bank;
        sound_test::Lengths lengths;
        // Each line goes into two files that must agree. Tip_A gives "event Tip_A 1000" with
        // "marker 100 Tip_A" in the bank, and the length entry tip_a with 1000. The length names
        // are written in lower case, while the markers keep the case of the tag.
        for (const char* line : kLines) {
            bank += std::string("event ") + line + " 1000\nmarker 100 " + line + "\n";
            std::string lower(line);
            for (char& c : lower) {
                c = static_cast<char>(tolower(c));
            }
            lengths.push_back({lower, 1000});
        }
        // Long_A gets no length in the bank and no entry in the length file, which is what lets it
        // play on until it is stopped.
        bank += "event Long_A\nmarker 100 Long_A\nevent Three_A 3000\nmarker 100 Three_A\n";
        lengths.push_back({"three_a", 3000});
        bank += "event " + kLongLine + " 2500\nmarker 100 " + kLongLine + "\n";
        std::string longLower(kLongLine);
        for (char& c : longLower) {
            c = static_cast<char>(tolower(c));
        }
        lengths.push_back({longLower, 2500});
        folder.write("sound/Wii/English(US)/Player.bnk", sound_test::bankFile(bank));
        folder.write("sound/Wii/English(US)/Player.wwl", sound_test::lengthFile(lengths));
        // The bank and length files have to be in the folder before the sound starts and looks for
        // them.
        startWithGlobalBanks();

        program = loadListing("t", kProgram);
        ASSERT_NE(program, nullptr);
        // Only these four tags have subtitle text. The other lines can be spoken, but have nothing
        // to show.
        const std::string ddb = ddbBytes({{"Dunt_React", "Nice chop!"},
                                          {"Script_A", "Welcome."},
                                          {"Tip_A", "Keep stirring."},
                                          {"Zelka_Emerg", "Fire!"}});
        CInStreamMemory in(ddb.data(), static_cast<int>(ddb.size()));
        DynamicString error;
        ASSERT_TRUE(program->dialogDatabase->loadBinary(in, error)) << static_cast<const char*>(error);

        game = new CGame;
        bus = new cEventManager;
        manager = new cDialogueManager;
        game->m_dialogueManager = manager;
        game->playTips = true;
        // The hooks are global, so they are kept here and put back in TearDown; otherwise later
        // tests would call into these recorders.
        savedHooks = gProgressGameHooks;
        gProgressGameHooks.setMovieText = recordText;
        gProgressGameHooks.setMovieNumber = recordNumber;
        gProgressGameHooks.invokeMovie = recordInvoke;
        gProgressGameHooks.isMovieLoaded = textBoxLoaded;
        sTextBoxLoaded = true;
        sShown.clear();
        CookingSaveGameData::Reset();
        CookingSaveGameData::GetSaveGameData()->ShowSubtitles = 1;
        // One hero and no co-op is the base every test starts from: lines use the one-player tag
        // and subtitles may show. Tests that change this rely on TearDown to undo it.
        gHeroCount = 1;
        s_isCoOp = false;
        // A fixed starting value, so that random choices do not depend on which tests ran before.
        gRandomNumber = 12345;
        // Ids count up from here, so the first line queued in a test gets 1.
        cDialogueManager::s_CurrSpeechID = 0;
    }

    void TearDown() override
    {
        // The game lets go of the manager first, because the fixture deletes the manager itself.
        // Then the objects go in the reverse order of their making.
        game->m_dialogueManager = nullptr;
        delete manager;
        delete bus;
        delete game;
        gGame = nullptr;
        gProgressGameHooks = savedHooks;
        gHeroCount = 0;
        s_isCoOp = false;
        CookingSaveGameData::Reset();
        // These are static and outlive the manager, and the tip expiry test sets them to 5.
        cDialogueManager::s_ScriptTime[0] = 0.0f;
        cDialogueManager::s_ScriptTime[1] = 0.0f;
        SoundTestOn::TearDown();
    }

    // Queues a line for player 0 the way a script would, through a data bag, and returns its id,
    // or -1 when the manager refuses it. Without a versus tag the bag has no "VSTag" member at
    // all, which is different from an empty one.
    int queue(const char* type, const char* tag, const char* versusTag = nullptr)
    {
        CDataBag bag;
        bag.setString("Type", type);
        bag.setString("1PTag", tag);
        bag.setInt("Player", 0);
        if (versusTag != nullptr) {
            bag.setString("VSTag", versusTag);
        }
        return manager->QueueFromDataBag(bag);
    }

    // The clock runs and the sound front end hands over the kit's notices.
    static void deliver(int milliseconds)
    {
        // Time has to pass before the notices are handed over, or markers and ends reached in this
        // step would wait for the next one. The manager gets no Update here, so what a test sees
        // after deliver comes from the notices alone.
        advance(milliseconds);
        gSound->process(0.0f);
    }

    // One frame: the notices, then the manager's update.
    void frame(int milliseconds)
    {
        deliver(milliseconds);
        // The manager counts in seconds: 16 milliseconds become 0.016.
        manager->Update(static_cast<float>(milliseconds) / 1000.0f);
    }

    // Front of the queue first. It lists the one-player tags even in versus play, where the line
    // spoken is the versus tag.
    std::vector<std::string> queuedTags() const
    {
        std::vector<std::string> tags;
        for (const cDialogueManager::sSpeechRecord& record : manager->GetQueue()) {
            tags.push_back(static_cast<const char*>(record.onePlayerTag));
        }
        return tags;
    }

    // The playing id of the last line posted.
    static u32 soundOfCurrentLine()
    {
        const std::vector<std::string> posts = kits::sound::callsStartingWith("PostEvent(");
        // The kit's log entry for a post ends in the playing id, so the number after the last
        // space is read. With no post yet the result is 0.
        return posts.empty() ? 0 : static_cast<u32>(std::stoul(posts.back().substr(posts.back().rfind(' ') + 1)));
    }

    int callbackCalls() const { return readInt(program, 0); }

    // Calls a native as the script machine does, with one block of words for both arguments and
    // result. A native that returns something writes it over word 0, so its arguments start at
    // word 1 and callers pass a 0 first. One without a result takes its first argument from word
    // 0. The list must never be empty, since word 0 is read back either way.
    static u32 callNative(void (*proxy)(void*), std::vector<u32> words)
    {
        proxy(words.data());
        return words[0];
    }

    TalvoProgram* program = nullptr;
    CGame* game = nullptr;
    cEventManager* bus = nullptr;
    cDialogueManager* manager = nullptr;
    SProgressGameHooks savedHooks = {};
};

}  // namespace

TEST_F(DialogueManagerTest, QueueRulesByKindOfLine)
{
    struct SRequest {
        const char* type;
        const char* tag;
        bool queued;
    };
    // The requests are made in order with no frame between them, so nothing starts playing and the
    // final queue shows the ordering rules alone.
    struct SCase {
        const char* name;
        std::vector<SRequest> requests;
        std::vector<std::string> queue;
    };
    // A duplicate needs the same kind and the same tag, both compared without case; Tip_A as a tip
    // and as a reaction are two lines. In the last case the final warning throws out five lines,
    // from Tip_A to Judge_A, and takes its place behind Zelka_Emerg and Warn_B, which stay in
    // their order.
    const SCase cases[] = {
        {"a duplicate tip, any case", {{"Tip", "Tip_A", true}, {"tip", "TIP_a", false}}, {"Tip_A"}},
        {"a tip and a reaction with one tag", {{"Tip", "Tip_A", true}, {"Reaction", "Tip_A", true}}, {"Tip_A", "Tip_A"}},
        {"a reaction after judging and before the tips",
         {{"Judging", "Judge_A", true}, {"Tip", "Tip_A", true}, {"Tip", "Tip_B", true}, {"Reaction", "Dunt_React", true}},
         {"Judge_A", "Dunt_React", "Tip_A", "Tip_B"}},
        {"an emergency empties the queue and goes first",
         {{"Tip", "Tip_A", true}, {"Judging", "Judge_A", true}, {"Emergency", "Zelka_Emerg", true}, {"Tip", "Tip_B", true}},
         {"Zelka_Emerg", "Tip_B"}},
        {"a warning keeps emergencies and warnings only",
         {{"Emergency", "Zelka_Emerg", true},
          {"Warning", "Warn_B", true},
          {"Tip", "Tip_A", true},
          {"Reaction", "Dunt_React", true},
          {"IdleBark", "Idle_A", true},
          {"Script", "Script_A", true},
          {"Judging", "Judge_A", true},
          {"Warning", "Warn_A", true}},
         {"Zelka_Emerg", "Warn_B", "Warn_A"}},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.name);
        manager->Reset();
        for (const SRequest& request : test.requests) {
            // The expected id is taken from the counter just before each request, so a case does
            // not depend on how many ids the earlier ones used up.
            const int before = cDialogueManager::s_CurrSpeechID;
            const int id = queue(request.type, request.tag);
            if (request.queued) {
                EXPECT_EQ(id, before + 1) << request.tag;
            } else {
                EXPECT_EQ(id, -1) << request.tag;
            }
        }
        EXPECT_EQ(queuedTags(), test.queue);
    }

    manager->Reset();
    game->playTips = false;
    const int last = cDialogueManager::s_CurrSpeechID;
    EXPECT_EQ(queue("Tip", "Tip_A"), -1);
    EXPECT_EQ(cDialogueManager::s_CurrSpeechID, last) << "a refused tip takes no id";
    EXPECT_EQ(queue("Reaction", "Dunt_React"), last + 1);
    game->playTips = true;

    // Two heroes against each other speak the versus tags: a line without one is not wanted, and tips
    // are never queued (though they get an id).
    manager->Reset();
    // Two heroes with co-op off is versus play.
    gHeroCount = 2;
    EXPECT_EQ(queue("Reaction", "Dunt_React"), -1);
    EXPECT_GT(queue("Reaction", "Dunt_React", "VS_A"), 0);
    const int tip = queue("Tip", "Tip_A", "VS_A");
    EXPECT_GT(tip, 0);
    // In versus play an id above 0 is no proof that a tip is waiting; only isQueued tells.
    EXPECT_FALSE(manager->isQueued(tip));
    EXPECT_EQ(queuedTags(), std::vector<std::string>{"Dunt_React"});
    frame(16);
    EXPECT_EQ(kits::sound::playingCount(), 1);
    EXPECT_EQ(manager->GetCurrent().versusTag, "VS_A");
    // Playing together, two heroes need no versus tag.
    s_isCoOp = true;
    EXPECT_GT(queue("Tip", "Tip_B"), 0);
    // The reaction is no longer listed because it left the queue when the frame above started it.
    EXPECT_EQ(queuedTags(), std::vector<std::string>{"Tip_B"});
}

TEST_F(DialogueManagerTest, InterruptionsStopTheLineBeingSpoken)
{
    queue("Tip", "Tip_A");
    queue("Tip", "Tip_B");
    // One frame takes Tip_A from the queue and starts it, while Tip_B stays behind.
    frame(16);
    ASSERT_EQ(manager->GetState(), cDialogueManager::eState_Playing);
    const u32 tip = soundOfCurrentLine();
    ASSERT_TRUE(kits::sound::isPlaying(tip));

    const int emergency = queue("Emergency", "Zelka_Emerg");
    // No frame has run since the request: queueing the emergency itself stops the sound, sets the
    // state to idle and drops the waiting Tip_B.
    EXPECT_FALSE(kits::sound::isPlaying(tip));
    EXPECT_EQ(manager->GetState(), cDialogueManager::eState_Idle);
    EXPECT_EQ(queuedTags(), std::vector<std::string>{"Zelka_Emerg"});
    // The emergency starts in the same frame; the cut-off tip's end notice comes with the next audio
    // frame and must not end the emergency line.
    manager->Update(0.016f);
    EXPECT_EQ(manager->GetCurrent().id, emergency);
    frame(16);
    EXPECT_EQ(manager->GetState(), cDialogueManager::eState_Playing);
    EXPECT_EQ(manager->GetCurrent().id, emergency);
    // The marker lies 100 milliseconds into the line, and a line counts as playing only once its
    // marker has come.
    frame(100);
    EXPECT_TRUE(manager->IsPlayingDialogue(emergency));

    // A warning waits behind an emergency...
    queue("Warning", "Warn_A");
    EXPECT_EQ(manager->GetCurrent().id, emergency);
    EXPECT_TRUE(kits::sound::isPlaying(soundOfCurrentLine()));
    // ...but cuts a reaction off.
    manager->Reset();
    // Long frames so that nothing of the emergency is left; the state must be idle before the
    // reaction is queued, or the next frame might not start it.
    frame(2000);
    frame(2000);
    ASSERT_EQ(manager->GetState(), cDialogueManager::eState_Idle);
    queue("Reaction", "Dunt_React");
    frame(16);
    const u32 reaction = soundOfCurrentLine();
    ASSERT_TRUE(kits::sound::isPlaying(reaction));
    queue("Warning", "Warn_B");
    EXPECT_FALSE(kits::sound::isPlaying(reaction));
    frame(16);
    EXPECT_EQ(manager->GetCurrent().onePlayerTag, "Warn_B");
}

TEST_F(DialogueManagerTest, ALineFromStartThroughMarkerEndAndPause)
{
    const int id = queue("Tip", "Dunt_React");
    frame(16);
    // The sound has been posted, but to callers the line is not playing yet: until the marker, its
    // duration is -1.
    EXPECT_FALSE(manager->IsPlayingDialogue(id));
    EXPECT_EQ(manager->GetDialogueDuration(id), -1.0f) << "before the marker";
    deliver(100);
    EXPECT_TRUE(manager->IsPlayingDialogue(id));
    // The length file says 1000 milliseconds, so 1.0 second, which is raised to the minimum of
    // 2.0.
    EXPECT_EQ(manager->GetDialogueDuration(id), 2.0f) << "a one-second line counts at least two";
    EXPECT_STREQ(manager->GetDialogueDesc(), "Dunt_React");
    // The line is now 1100 milliseconds old, past its end at 1000. The end notice alone moves the
    // state to pausing, and as no Update has run, the timer still holds the whole pause that was
    // drawn, between 0.5 and 1.5 seconds.
    deliver(1000);
    EXPECT_EQ(manager->GetState(), cDialogueManager::eState_Pausing);
    EXPECT_FALSE(manager->IsPlayingDialogue(id));
    EXPECT_STREQ(manager->GetDialogueDesc(), "");
    EXPECT_GE(manager->GetStateTimer(), 0.5f);
    EXPECT_LE(manager->GetStateTimer(), 1.5f);

    // Longer lines keep their own length; judging lines are followed by no pause.
    manager->Reset();
    const int judged = queue("Judging", "Judge_A");
    // This record is built by hand and skips the data bag and the id counter, so the line can be
    // asked for later by the fixed id 99.
    manager->QueueSpeechRecord([&] {
        cDialogueManager::sSpeechRecord record;
        record.id = 99;
        record.type = cDialogueManager::eSpeech_Script;
        record.onePlayerTag = "Three_A";
        return record;
    }());
    frame(16);
    deliver(1100);
    EXPECT_EQ(manager->GetCurrent().id, judged);
    EXPECT_EQ(manager->GetState(), cDialogueManager::eState_Pausing);
    EXPECT_EQ(manager->GetStateTimer(), 0.0f);
    // Two updates give the manager room to leave the empty pause and start the next line; then 100
    // milliseconds bring it to its marker.
    frame(16);
    frame(16);
    deliver(100);
    EXPECT_EQ(manager->GetDialogueDuration(99), 3.0f);

    // A line the sound engine refuses is skipped without a pause.
    manager->Reset();
    // Longer than the three seconds of Three_A, so that no sound of the earlier part runs on into
    // this one.
    deliver(4000);
    frame(16);
    ASSERT_EQ(manager->GetState(), cDialogueManager::eState_Idle);
    // Just one post is refused. The reaction goes ahead of the tip, so it is the one that fails,
    // and the tip must then play as usual.
    kits::sound::refusePosts(1);
    queue("Reaction", "Dunt_React");
    queue("Tip", "Tip_A");
    frame(16);
    EXPECT_EQ(manager->GetState(), cDialogueManager::eState_Pausing);
    EXPECT_EQ(manager->GetStateTimer(), 0.0f);
    // A refused line leaves no current line behind, so no query can match its id.
    EXPECT_EQ(manager->GetCurrent().id, -1);
    frame(16);
    frame(16);
    EXPECT_EQ(manager->GetCurrent().onePlayerTag, "Tip_A");
    EXPECT_EQ(manager->GetState(), cDialogueManager::eState_Playing);
}

TEST_F(DialogueManagerTest, ALineWithALongTagIsTimedByItsWholeTag)
{
    // The tag has 5 + 90 + 8 = 103 characters. These bounds keep it longer than a sound handle
    // holds if someone changes it, as a shorter one would test nothing here.
    ASSERT_GT(kLongLine.size(), 63u);
    ASSERT_LT(kLongLine.size(), 128u);
    const int id = queue("Script", kLongLine.c_str());
    frame(16);
    ASSERT_EQ(manager->GetCurrent().onePlayerTag, kLongLine.c_str());
    deliver(100);
    ASSERT_TRUE(manager->IsPlayingDialogue(id));
    // The length of 2.5 seconds is above the two-second minimum on purpose. If the tag were cut
    // short and its length not found, the minimum would come back and the difference would show.
    EXPECT_FLOAT_EQ(manager->GetDialogueDuration(id), 2.5f) << "by the marker's whole name, not two at least";
    // As a script asks it.
    const u32 seconds = callNative(DialogueManagerGlobals_getDialogueDuration_proxy, {0, static_cast<u32>(id)});
    float asFloat = 0.0f;
    // A float result comes back as its bits in a word, so the bits are copied; a cast would
    // convert the number instead.
    memcpy(&asFloat, &seconds, sizeof asFloat);
    EXPECT_FLOAT_EQ(asFloat, 2.5f);
}

TEST_F(DialogueManagerTest, TipsExpireOnlyWhileOtherLinesPlay)
{
    cDialogueManager::s_ScriptTime[0] = 5.0f;
    cDialogueManager::s_ScriptTime[1] = 5.0f;
    queue("Script", "Script_A");
    const int tip = queue("Tip", "Tip_A");
    frame(16);
    // Ends the one-second script line, so the manager is pausing with the tip still in the queue.
    frame(1100);
    ASSERT_EQ(manager->GetState(), cDialogueManager::eState_Pausing);
    const float left = manager->GetQueue().front().decayTime;
    // Four seconds are far more than the longest pause of 1.5, yet an update that begins in the
    // pause takes nothing from the waiting tip.
    frame(4000);
    EXPECT_EQ(manager->GetQueue().front().decayTime, left) << "no decay while pausing";
    EXPECT_TRUE(manager->isQueued(tip));

    // A line that plays on and on: the tip waits ten seconds and is dropped.
    manager->Reset();
    frame(16);
    queue("Script", "Long_A");
    const int waiting = queue("Tip", "Tip_B");
    const int reaction = queue("Reaction", "Dunt_React");
    // Starts Long_A. The 16 milliseconds of this frame do not count against the waiting lines,
    // otherwise the tip could not last exactly ten seconds below.
    frame(16);
    for (int i = 0; i < 20; ++i) {
        frame(500);
        // After i = 3 the reaction has waited 4 x 0.5 = 2.0 seconds and is still there; at i = 4,
        // after 2.5 seconds, it is gone. A line is dropped only once its time is exceeded, not
        // when it is just used up. Steps of 0.5 add up exactly in floating point, so the limit can
        // be tested this sharply.
        EXPECT_EQ(manager->isQueued(reaction), i < 4) << "reactions wait two seconds";
    }
    EXPECT_TRUE(manager->isQueued(waiting)) << "ten seconds exactly";
    // At 10.5 seconds the tip is over its limit of ten.
    frame(500);
    EXPECT_FALSE(manager->isQueued(waiting));
}

// The counter goes from INT_MAX to INT_MIN and carries on through the negative numbers. After -2
// would come -1, which means a refused line, so that value is passed over and 0 is given.
TEST_F(DialogueManagerTest, IdsWrapButNeverGiveMinusOne)
{
    cDialogueManager::s_CurrSpeechID = INT_MAX - 1;
    EXPECT_EQ(queue("Script", "Script_A"), INT_MAX);
    EXPECT_EQ(queue("Script", "Judge_A"), INT_MIN);
    cDialogueManager::s_CurrSpeechID = -2;
    EXPECT_EQ(queue("Script", "Idle_A"), 0);
}

TEST_F(DialogueManagerTest, SubtitlesGoToTheTextBoxMovie)
{
    // The entry keeps its own copy of the tag.
    std::string tag = "Tip_A";
    // The arguments are the tag, the seconds to show it, and the time after StartSubtitles at
    // which it is due. The entries are due at 1.0, 2.0 and 0.5, so the list need not be in order
    // of time.
    manager->QueueSubtitle(tag.c_str(), 3.7f, 1.0f);
    tag = "xxxxx";
    manager->QueueSubtitle("Dunt_React", 2.0f, 2.0f);
    manager->QueueSubtitle("Unknown_Tag", 2.0f, 0.5f);
    manager->StartSubtitles();
    // At 0.9 only the unknown tag is due.
    manager->Update(0.9f);
    EXPECT_TRUE(sShown.empty()) << "an unknown tag shows nothing";
    // At 1.1 the entry due at 1.0 is shown.
    manager->Update(0.2f);
    ASSERT_EQ(sShown.size(), 1u);
    EXPECT_EQ(sShown[0].text, "Keep stirring.") << "no host named, no prefix";
    // The movie gets whole seconds, cut and not rounded: 3.7 becomes 3.
    EXPECT_EQ(sShown[0].seconds, 3.0f);
    manager->Update(1.0f);
    ASSERT_EQ(sShown.size(), 2u);
    // The speaker's name is taken from the start of the tag: Dunt_React gives "Dunt: ", while
    // Tip_A above names no host.
    EXPECT_EQ(sShown[1].text, "Dunt: Nice chop!");
    EXPECT_TRUE(manager->SubtitlesStarted());
    manager->Update(0.1f);
    EXPECT_FALSE(manager->SubtitlesStarted()) << "the empty list stops them on the next update";

    // A spoken line shows its subtitle once, after its marker.
    sShown.clear();
    queue("Emergency", "Zelka_Emerg");
    // One frame starts the line and the next passes the marker; the two after that would show up a
    // subtitle sent again on every update.
    frame(16);
    frame(100);
    frame(16);
    frame(16);
    ASSERT_EQ(sShown.size(), 1u);
    EXPECT_EQ(sShown[0].text, "Zelka: Fire!");
    EXPECT_EQ(sShown[0].seconds, 2.0f);

    // With subtitles off nothing is queued or shown; with two heroes nothing is shown.
    sShown.clear();
    CookingSaveGameData::GetSaveGameData()->ShowSubtitles = 0;
    // With the option off, QueueSubtitle adds no entry, so switching subtitles on later would not
    // bring this one back.
    manager->QueueSubtitle("Tip_A", 1.0f, 0.0f);
    EXPECT_EQ(manager->GetSubtitleCount(), 0);
    manager->DisplaySubtitle("Tip_A", 1.0f);
    CookingSaveGameData::GetSaveGameData()->ShowSubtitles = 1;
    gHeroCount = 2;
    s_isCoOp = true;
    manager->DisplaySubtitle("Tip_A", 1.0f);
    EXPECT_TRUE(sShown.empty());
}

// A subtitle a script queues that cannot show is said once on standard error: the tag, why, and the
// script's place; one that shows says nothing.
TEST_F(DialogueManagerTest, ASubtitleThatCannotShowIsSaidWithWhyAndTheScriptsPlace)
{
    // Registers the natives that the listings below call by their signatures.
    DialogueManagerGlobals::initClass();
    // What has already been told is remembered outside the manager, so an earlier test could
    // otherwise silence the messages expected here.
    forgetToldScriptRequests();
    struct Case {
        const char* tag;
        bool loaded;
        s32 showSubtitles;
        int heroes;
        const char* said;  // empty: it shows, and nothing is said
    };
    // The memory of told requests is cleared only once, before the cases, so each failing case
    // uses a tag that no earlier case has reported. Tip_A can come twice because its first case
    // shows and says nothing.
    const Case cases[] = {
        {"Tip_A", true, 1, 1, ""},
        {"Tip_A", false, 1, 1, "QueueSubtitle(\"Tip_A\"): no movie \"textBox\" is loaded to show it, so it never shows"},
        {"Tip_Z", true, 1, 1,
         "QueueSubtitle(\"Tip_Z\"): no dialogue database of the loaded programs holds the line, so it never shows"},
        {"Dunt_React", true, 0, 1,
         "QueueSubtitle(\"Dunt_React\"): subtitles are switched off (the save record's ShowSubtitles option), so it "
         "never shows"},
        {"Script_A", true, 1, 2,
         "QueueSubtitle(\"Script_A\"): the level has two heroes, and subtitles show only with one, so it never shows"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.tag);
        sTextBoxLoaded = test.loaded;
        CookingSaveGameData::GetSaveGameData()->ShowSubtitles = test.showSubtitles;
        gHeroCount = test.heroes;
        sShown.clear();
        // Each case loads its own program under the same name, so the one before has to go first.
        TalvoVirtualMachine::unloadProgramByName("q");
        // The program's main lays out the three arguments from offset 8: the tag at 8, 2.0 seconds
        // at 12 and the due time at 16. It then queues and starts the subtitles, and the update of
        // 0.1 seconds after it is enough to show one.
        TalvoProgram* const queuer = loadListing(
            "q", std::string(".program q\n.data 16\n.string \"") + test.tag +
                     "\"\n.init init\n.export C \"void main()\" main\ninit:\n ret\nmain:\n mov [8], [data+0]\n"
                     " mov [12], #2.0f\n mov [16], _\n call #N\"void QueueSubtitle(string,float,float)\", _, #8\n"
                     " call #N\"void StartSubtitles()\", _, #8\n ret\n");
        ASSERT_NE(queuer, nullptr);
        // The second run makes the same request again, to check that the message is not repeated.
        for (int time = 0; time < 2; ++time) {
            testing::internal::CaptureStderr();
            EXPECT_EQ(runMain(queuer), eProcessTick_Finished);
            manager->Update(0.1f);
            const std::string said = testing::internal::GetCapturedStderr();
            if (test.said[0] == '\0' || time == 1) {
                EXPECT_EQ(said, "") << "said once, however often it is asked";
                continue;
            }
            EXPECT_NE(said.find(test.said), std::string::npos) << said;
            EXPECT_NE(said.find("(script q at "), std::string::npos) << said;
        }
        // A subtitle that can show does so on both runs, hence two; the others never reach the
        // movie.
        EXPECT_EQ(sShown.size(), test.said[0] == '\0' ? 2u : 0u);
    }
    // A line the hosts speak says the same of its subtitle, with no script's place.
    sTextBoxLoaded = false;
    CookingSaveGameData::GetSaveGameData()->ShowSubtitles = 1;
    gHeroCount = 1;
    // The frames run inside the capture because a spoken line's subtitle is only tried after its
    // marker.
    testing::internal::CaptureStderr();
    queue("Emergency", "Zelka_Emerg");
    frame(16);
    frame(100);
    frame(16);
    const std::string said = testing::internal::GetCapturedStderr();
    // The newline is part of the expected text, which proves that no script place follows the
    // message.
    EXPECT_NE(said.find("the host dialogue's line \"Zelka_Emerg\": no movie \"textBox\" is loaded to show its subtitle, "
                        "so it never shows\n"),
              std::string::npos)
        << said;
}

TEST_F(DialogueManagerTest, TheScriptCallbackRunsOnceAfterItsLine)
{
    const TalvoExport* const done = TalvoVirtualMachine::findExport("void onLineDone()");
    ASSERT_NE(done, nullptr);
    // A script function is handed to the native as the plain value of its export.
    const u32 function = static_cast<u32>(done->value);
    callNative(DialogueManagerGlobals_setDialogueCallback_proxy, {function});
    queue("Script", "Script_A");
    queue("Script", "Judge_A");
    frame(16);
    frame(500);
    EXPECT_EQ(callbackCalls(), 0);
    // The line is 1100 milliseconds old here, past its end at 1000. At 500 the callback had to
    // stay silent.
    frame(600);
    EXPECT_EQ(callbackCalls(), 1);
    frame(16);
    frame(1100);
    frame(16);
    frame(16);
    EXPECT_EQ(callbackCalls(), 1) << "only the line started after it was set";

    // The level's program goes away while a line is playing: its end calls nothing.
    callNative(DialogueManagerGlobals_setDialogueCallback_proxy, {function});
    queue("Script", "Idle_A");
    frame(16);
    // Sent through the event manager; nothing else here tells the dialogue manager that the level
    // is gone.
    bus->TriggerEvent(cLevelExitEvent());
    frame(1100);
    frame(16);
    EXPECT_EQ(callbackCalls(), 1);

    // Emptied first, so that the message checked below can only come from the call with the null
    // function.
    TalvoVirtualMachine::nativeFunctionExceptionMessage = "";
    callNative(DialogueManagerGlobals_setDialogueCallback_proxy, {0});
    EXPECT_STREQ(TalvoVirtualMachine::nativeFunctionExceptionMessage, "setDialogCallback - called on a NULL object");
}

TEST_F(DialogueManagerTest, ScriptFunctionsReachTheGamesManager)
{
    DialogueManagerGlobals::initClass();
    // The keys are whole signatures, so a changed parameter type fails here just as a missing
    // function does.
    for (const char* key : {"int queueDialogue(@CDataBag)", "void QueueSubtitle(string,float,float)",
                            "void StartSubtitles()", "void ClearSubtitles()", "float getDialogueDuration(int)",
                            "bool isPlayingDialogue(int)", "string getDialogueDesc()", "bool isQueued(int)",
                            "void setDialogueCallback((void()))"}) {
        EXPECT_NE(TalvoVirtualMachine::findExport(key), nullptr) << key;
    }
    // The proxy receives the bag as a 32-bit address, so it has to lie in script memory and not on
    // the stack as in queue().
    CDataBag& bag = *talvo_test::scriptMemoryBag();
    bag.setString("Type", "Reaction");
    bag.setString("1PTag", "Dunt_React");
    bag.setInt("Player", 1);
    // Lower case on purpose: the speaker's name is matched without regard to case.
    bag.setString("Speaker", "zelka");
    const int id = static_cast<int>(callNative(DialogueManagerGlobals_queueDialogue_proxy, {0, toAddress32(&bag)}));
    EXPECT_EQ(manager->GetQueue().front().member, cDialogueManager::eMember_Zelka);
    EXPECT_EQ(callNative(DialogueManagerGlobals_isQueued_proxy, {0, static_cast<u32>(id)}), 1u);
    frame(16);
    frame(100);
    EXPECT_EQ(callNative(DialogueManagerGlobals_isPlayingDialogue_proxy, {0, static_cast<u32>(id)}), 1u);
    const u32 desc = callNative(DialogueManagerGlobals_getDialogueDesc_proxy, {0});
    EXPECT_STREQ(talvoStringText(desc), "Dunt_React");

    // This native returns nothing, so the string sits in word 0, and the two zero words are the
    // bits of 0.0.
    callNative(DialogueManagerGlobals_QueueSubtitle_proxy, {talvoNewString("Tip_A"), 0, 0});
    EXPECT_EQ(manager->GetSubtitleCount(), 1);
    callNative(DialogueManagerGlobals_ClearSubtitles_proxy, {0});
    EXPECT_EQ(manager->GetSubtitleCount(), 0);

    // The level records' reset and save point 0 start the hosts over.
    queue("Tip", "Tip_A");
    game->m_levelMetaDatabase = new cQVLevelMetaDatabase;
    // The dialogue manager is not called directly: the reset of the level records has to reach it
    // through the game.
    game->m_levelMetaDatabase->vResetMDT();
    EXPECT_TRUE(manager->GetQueue().empty());
    delete game->m_levelMetaDatabase;
    // Cleared so that the game, which lives on until TearDown, holds no pointer to the deleted
    // database.
    game->m_levelMetaDatabase = nullptr;
}

using DialogueManagerDeathTest = DialogueManagerTest;

// EXPECT_DEATH runs its statement in a child process, so this process's manager and queue stay
// untouched and all cases can share one fixture.
TEST_F(DialogueManagerDeathTest, MalformedRequestsStopNamingTheDialogueSource)
{
    // A null pointer, or player set to false, leaves that member out of the bag altogether.
    struct SCase {
        const char* speaker;
        const char* type;
        bool player;
        int playerValue;
        const char* tag;
        const char* message;
    };
    // The messages are regular expressions, hence the escaped parentheses. The player values -1
    // and 2 lie just outside the allowed 0 and 1. A missing speaker is no error: only the first
    // case has one, and the others must fail for their own reason.
    const SCase cases[] = {
        {"Bob", "Tip", true, 0, "Tip_A",
         "Invalid dialogue member for 'Speaker' found:  'Bob'.  Must be 'Dunt', 'Zelka' or 'Either'! "
         "\\(PlayerDirectionManager:"},
        {nullptr, nullptr, true, 0, "Tip_A", "Attempted to queue dialogue with out a 'Type' member!"},
        {nullptr, "Gossip", true, 0, "Tip_A", "Invalid dialogue member of 'Type' found:  'Gossip'."},
        {nullptr, "Tip", false, 0, "Tip_A", "Attempted to queue dialogue without a 'Player' integer member!"},
        {nullptr, "Tip", true, -1, "Tip_A", "Dialogue must be targeted to player 0 or 1!"},
        {nullptr, "Tip", true, 2, "Tip_A", "Dialogue must be targeted to player 0 or 1!"},
        {nullptr, "Tip", true, 1, nullptr, "Attempted to queue dialogue without a '1PTag' member!"},
    };
    for (const SCase& test : cases) {
        CDataBag bag;
        if (test.speaker != nullptr) {
            bag.setString("Speaker", test.speaker);
        }
        if (test.type != nullptr) {
            bag.setString("Type", test.type);
        }
        if (test.player) {
            bag.setInt("Player", test.playerValue);
        }
        if (test.tag != nullptr) {
            bag.setString("1PTag", test.tag);
        }
        EXPECT_DEATH(manager->QueueFromDataBag(bag), test.message);
    }
    // The second word is the bag's address, so 0 there is a null bag; the first is the place for
    // the result.
    EXPECT_DEATH(callNative(DialogueManagerGlobals_queueDialogue_proxy, {0, 0}),
                 "Attempted to send queueDialogue\\(\\) a NULL databag!");
}
