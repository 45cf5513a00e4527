/*
 * Turns script requests into spoken host lines, one at a time, with their subtitles. A data bag
 * becomes a record, the record's type decides its place in the queue, and Update takes the front
 * record whenever the manager is idle. From then on the sound notices drive the line: the marker
 * fills in m_audio, which releases the subtitle, and the end notice starts the pause that leads
 * back to idle. The id in m_audio ties notices to the current line, so it must be cleared whenever
 * a line is given up. Timed script subtitles run beside this on their own clock, whatever the
 * state.
 */
#include "cooking/progress/dialogue_manager.h"

#include "cooking/progress/cooking_save_game_data.h"
#include "cooking/progress/progress_game_hooks.h"
#include "foundation/core/fatal.h"
#include "foundation/math/math_utils.h"
#include "foundation/strings/string_utils.h"
#include "game/game_base.h"
#include "platform/sound/dialog_database.h"
#include "platform/sound/sound_front_end.h"
#include "platform/sound/sound_handles.h"
#include "platform/time/clock.h"
#include "script/builtins/native_frame.h"
#include "script/builtins/script_requests.h"
#include "script/events/common_events.h"
#include "script/events/data_bag.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "script/tweaks/global_var_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Request errors are reported as coming from the host dialogue's own source.
const char* const kSource = "PlayerDirectionManager";
const char* const kTweakCategory = "Dialogue";
const char* const kSubtitleMovie = "textBox";
// A line's marker may name a sound shorter than the time a subtitle needs on screen.
const float kMinimumMarkedDuration = 2.0f;

struct STypeName {
    const char* name;
    cDialogueManager::eSpeechType type;
};

const STypeName kTypeNames[] = {
    {"Tip", cDialogueManager::eSpeech_Tip},           {"Emergency", cDialogueManager::eSpeech_Emergency},
    {"Warning", cDialogueManager::eSpeech_Warning},   {"Reaction", cDialogueManager::eSpeech_Reaction},
    {"Judging", cDialogueManager::eSpeech_Judging},   {"IdleBark", cDialogueManager::eSpeech_IdleBark},
    {"Script", cDialogueManager::eSpeech_Script},
};

bool subtitlesOn()
{
    return CookingSaveGameData::GetSaveGameData()->ShowSubtitles != 0;
}

bool tipsOn()
{
    // Without a game object tips count as switched on.
    return gGameBase == nullptr || gGameBase->playTips;
}

// Update ages only these types. The others are queued with a decay time of 0 and would be dropped
// after one frame if they were aged too.
bool decays(s32 type)
{
    return type == cDialogueManager::eSpeech_Tip || type == cDialogueManager::eSpeech_Reaction;
}

}  // namespace

const char* const cDialogueManager::sk_SpeakerParam = "Speaker";
const char* const cDialogueManager::sk_TypeParam = "Type";
const char* const cDialogueManager::sk_1PTagParam = "1PTag";
const char* const cDialogueManager::sk_VSTagParam = "VSTag";
const char* const cDialogueManager::sk_PlayerParam = "Player";

// Raised before it is handed out, so the first request gets id 1.
s32 cDialogueManager::s_CurrSpeechID = 0;
float cDialogueManager::sk_TipDecayTime = 10.0f;
float cDialogueManager::sk_ReactionDecayTime = 2.0f;
bool cDialogueManager::s_bDebugSpew = false;
bool cDialogueManager::s_bDebugCurrState = false;
float cDialogueManager::s_TipDelay[2] = {0.5f, 1.5f};
float cDialogueManager::s_EmergencyTime[2] = {0.5f, 1.5f};
float cDialogueManager::s_WarningTime[2] = {0.5f, 1.5f};
float cDialogueManager::s_ReactionTime[2] = {0.5f, 1.5f};
float cDialogueManager::s_JudgingTime[2] = {0.0f, 0.0f};
float cDialogueManager::s_IdleBarkTime[2] = {0.5f, 1.5f};
float cDialogueManager::s_ScriptTime[2] = {0.0f, 0.0f};

// ---------------------------------------------------------------------------------------------
// Sound notices

void CallbackNotify::BeginNotify(unsigned int playingId, const char* label)
{
    WWiseCallbackHandler::BeginNotify(playingId, label);
    cDialogueManager::sAudioPlayingInfo& audio = m_manager.m_audio;
    // StopPlayingLine sets the stored id to 0, so the late notices of a line that was cut off no
    // longer match and cannot disturb its successor.
    if (playingId != audio.playingInstance) {
        return;
    }
    // A marker without a label keeps the duration that StartLine looked up. With a label, a sound
    // of 1.2 seconds is raised to 2.0 and one of 3.5 stays as it is.
    if (label != nullptr) {
        // Timed by the whole name: a sound handle keeps only the first 63 characters of a longer one.
        audio.duration = std::max(HSound::getLengthInSeconds(label), kMinimumMarkedDuration);
    }
    audio.description = label != nullptr ? label : "";
    // A non-zero marker time is what IsPlayingDialogue takes as the sign that the line is being
    // spoken.
    audio.markerTime = static_cast<s32>(getTimeMs());
}

void CallbackNotify::EndNotify(unsigned int playingId, const char* label)
{
    WWiseCallbackHandler::EndNotify(playingId, label);
    if (playingId != m_manager.m_audio.playingInstance) {
        return;
    }
    // m_current is left alone here, because the change to Pausing still takes the pause length
    // from it.
    m_manager.m_audio.Clear();
    m_manager.ChangeManagerState(cDialogueManager::eState_Pausing);
}

void cDialogueManager::sAudioPlayingInfo::Clear()
{
    playingInstance = 0;
    startTime = 0;
    markerTime = 0;
    duration = 0.0f;
    description = "";
}

// ---------------------------------------------------------------------------------------------
// The manager

cDialogueManager::cDialogueManager()
    : m_state(eState_Idle),
      m_stateTimer(0.0f),
      m_soundCallback(new CallbackNotify(*this)),
      m_subtitlesStarted(false),
      m_subtitleClock(0.0f),
      m_lastSubtitledInstance(0),
      m_scriptCallback(0)
{
    // The function setDialogueCallback was handed, bound by address: a failure names the native.
    m_soundCallback->getCommand().setEventName("setDialogueCallback");
}

cDialogueManager::~cDialogueManager()
{
    delete m_soundCallback;
}

void cDialogueManager::sInitTweakValues()
{
    gGVars->insertPersistentFloat(kTweakCategory, "Decay Time-Tips", &sk_TipDecayTime, 0.0f, 20.0f, 0.1f);
    gGVars->insertPersistentFloat(kTweakCategory, "Decay Time-Reacts", &sk_ReactionDecayTime, 0.0f, 20.0f, 0.1f);
    gGVars->insertPersistentBool(kTweakCategory, "Debug Spew", &s_bDebugSpew);
    gGVars->insertPersistentBool(kTweakCategory, "Debug Curr State", &s_bDebugCurrState);
    struct SDelayTweak {
        const char* minimumName;
        const char* maximumName;
        float* pair;
    };
    // Each pair is registered by the address of its two floats, the same ones GetDelayTime reads,
    // so a changed tweak counts from the next request queued. Lines already waiting keep the pause
    // they were given.
    const SDelayTweak delays[] = {
        {"Tips Min", "Tips Max", s_TipDelay},
        {"Emrgncy Min", "Emrgncy Max", s_EmergencyTime},
        {"Warning Min", "Warning Max", s_WarningTime},
        {"Reaction Min", "Reaction Max", s_ReactionTime},
        {"Judging Min", "Judging Max", s_JudgingTime},
        {"IdleBark Min", "IdleBark Max", s_IdleBarkTime},
        {"Script Min", "Script Max", s_ScriptTime},
    };
    for (const SDelayTweak& delay : delays) {
        gGVars->insertPersistentFloat(kTweakCategory, delay.minimumName, &delay.pair[0], 0.0f, 5.0f, 0.05f);
        gGVars->insertPersistentFloat(kTweakCategory, delay.maximumName, &delay.pair[1], 0.0f, 5.0f, 0.05f);
    }
}

bool cDialogueManager::IsTwoHeroCompetitive()
{
    // With no co-op hook installed the game counts as not co-op, so two heroes are then taken as
    // opponents.
    const bool coOp = gProgressGameHooks.isCoOp != nullptr && gProgressGameHooks.isCoOp();
    return !coOp && gHeroCount == 2;
}

float cDialogueManager::GetDelayTime(s32 type)
{
    const float* pair = nullptr;
    switch (type) {
    case eSpeech_Invalid:
        // This stop and the one in the default case are fatal, so pair is set whenever the last
        // line is reached.
        GTFO_FROM(kSource, "Attempted to get delay timer for dialogue marked 'invalid'!");
    case eSpeech_Tip:
        pair = s_TipDelay;
        break;
    case eSpeech_Emergency:
        pair = s_EmergencyTime;
        break;
    case eSpeech_Warning:
        pair = s_WarningTime;
        break;
    case eSpeech_Reaction:
        pair = s_ReactionTime;
        break;
    case eSpeech_Judging:
        pair = s_JudgingTime;
        break;
    case eSpeech_IdleBark:
        pair = s_IdleBarkTime;
        break;
    case eSpeech_Script:
        pair = s_ScriptTime;
        break;
    default:
        GTFO_FROM(kSource, "Unknown/unsupported speech type encountered!");
    }
    // Picks a point between minimum and maximum. For a tip with the preset pair 0.5 and 1.5, a
    // random value of 0.25 gives 0.5 + 1.0 * 0.25 = 0.75 seconds.
    return pair[0] + (pair[1] - pair[0]) * randomUnit();
}

// Checks the request field by field and builds the record on the way. Only the speaker and the
// versus tag may be missing: no speaker means either host. Some requests end early with -1, and
// the fields after that point are then not checked.
int cDialogueManager::QueueFromDataBag(const CDataBag& bag)
{
    sSpeechRecord record;
    record.member = eMember_Either;
    if (bag.containsString(sk_SpeakerParam)) {
        const char* const speaker = bag.getString(sk_SpeakerParam);
        if (__kvo_stricmp(speaker, "Dunt") == 0) {
            record.member = eMember_Dunt;
        } else if (__kvo_stricmp(speaker, "Zelka") == 0) {
            record.member = eMember_Zelka;
        } else if (__kvo_stricmp(speaker, "Either") == 0) {
            record.member = eMember_Either;
        } else {
            GTFO_FROM(kSource, "Invalid dialogue member for '%s' found:  '%s'.  Must be 'Dunt', 'Zelka' or 'Either'!",
                      sk_SpeakerParam, speaker);
        }
    }

    if (!bag.containsString(sk_TypeParam)) {
        GTFO_FROM(kSource, "Attempted to queue dialogue with out a '%s' member!", sk_TypeParam);
    }
    const char* const typeName = bag.getString(sk_TypeParam);
    // Starts as invalid, so a name that matches no entry of the table reaches the fatal stop
    // below.
    record.type = eSpeech_Invalid;
    for (const STypeName& entry : kTypeNames) {
        if (__kvo_stricmp(typeName, entry.name) == 0) {
            record.type = entry.type;
        }
    }
    // With tips switched off a tip ends here, before its player and tags are looked at and before
    // an id is used up.
    if (record.type == eSpeech_Tip && !tipsOn()) {
        return -1;
    }
    if (record.type == eSpeech_Invalid) {
        GTFO_FROM(kSource, "Invalid dialogue member of '%s' found:  '%s'.", sk_TypeParam, typeName);
    }

    if (!bag.containsInt(sk_PlayerParam)) {
        GTFO_FROM(kSource, "Attempted to queue dialogue without a '%s' integer member!", sk_PlayerParam);
    }
    record.player = bag.getInt(sk_PlayerParam);
    // The cast folds both bounds into one test: -1 becomes 4294967295, which is greater than 1 as
    // well.
    if (static_cast<u32>(record.player) > 1) {
        GTFO_FROM(kSource, "Dialogue must be targeted to player 0 or 1!");
    }

    if (!bag.containsString(sk_1PTagParam)) {
        GTFO_FROM(kSource, "Attempted to queue dialogue without a '%s' member!", sk_1PTagParam);
    }
    record.onePlayerTag = bag.getString(sk_1PTagParam);
    // StartLine speaks the versus tag when two heroes compete, so a request without one has
    // nothing to say there and is dropped. In other games the tag just stays empty.
    if (bag.containsString(sk_VSTagParam)) {
        record.versusTag = bag.getString(sk_VSTagParam);
    } else if (IsTwoHeroCompetitive()) {
        return -1;
    }

    // -1 means "nothing queued", so the ids skip it when they wrap.
    s_CurrSpeechID = static_cast<s32>(static_cast<u32>(s_CurrSpeechID) + 1);
    // The addition above is done unsigned because signed overflow is undefined: after 2147483647
    // the ids go on from -2147483648 up to -2, and the next one becomes 0. An id is used up even
    // if the record then proves a duplicate, so ids can have gaps.
    if (s_CurrSpeechID == -1) {
        s_CurrSpeechID = 0;
    }
    record.id = s_CurrSpeechID;
    if (record.type == eSpeech_Tip) {
        record.decayTime = sk_TipDecayTime;
    } else if (record.type == eSpeech_Reaction) {
        record.decayTime = sk_ReactionDecayTime;
    } else {
        record.decayTime = 0.0f;
    }
    // The pause is drawn now and travels with the record; it is used only when the line has ended.
    record.delay = GetDelayTime(record.type);
    return QueueSpeechRecord(record);
}

int cDialogueManager::QueueSpeechRecord(const sSpeechRecord& record)
{
    if (s_bDebugSpew && static_cast<u32>(record.type) > eSpeech_Script) {
        GTFO_FROM(kSource, "Unknown/unsupported speech type encountered!");
    }
    // A duplicate has the same type and the same one-player tag; the versus tag and the player are
    // not compared. The line being spoken has already left the queue, so the same request can be
    // queued again while it plays.
    for (const sSpeechRecord& queued : m_queue) {
        if (queued.type == record.type && queued.onePlayerTag == record.onePlayerTag) {
            return -1;
        }
    }
    switch (record.type) {
    case eSpeech_Tip:
        if (!IsTwoHeroCompetitive()) {
            m_queue.push_back(record);
        }
        break;
    case eSpeech_Emergency:
        // An emergency drops everything that waits, earlier emergencies included, and cuts off the
        // line being spoken. Going idle also ends a running pause, so the next Update starts it at
        // once. The state is tested before it is changed, since only a playing line needs
        // stopping.
        if (m_state == eState_Playing) {
            StopPlayingLine();
        }
        ChangeManagerState(eState_Idle);
        m_queue.clear();
        m_queue.push_front(record);
        break;
    case eSpeech_Warning: {
        // Only emergencies and earlier warnings stay ahead of a warning, so urgent lines are
        // spoken in the order they came.
        m_queue.remove_if([](const sSpeechRecord& queued) {
            return queued.type != eSpeech_Emergency && queued.type != eSpeech_Warning;
        });
        m_queue.push_back(record);
        const bool urgentPlaying = m_current.type == eSpeech_Emergency || m_current.type == eSpeech_Warning;
        // A less urgent line is cut off, but a pause is not: a warning that arrives while the
        // manager is pausing waits until the pause is over. The type is read before going idle,
        // which resets it to invalid.
        if (m_state == eState_Playing && !urgentPlaying) {
            StopPlayingLine();
            ChangeManagerState(eState_Idle);
        }
        break;
    }
    case eSpeech_Reaction: {
        // A reaction goes ahead of the first waiting tip and behind everything before it: Script,
        // Tip, Tip becomes Script, Reaction, Tip, Tip. Without a tip the search gives the end of
        // the queue, and the insertion appends.
        auto firstTip = std::find_if(m_queue.begin(), m_queue.end(),
                                     [](const sSpeechRecord& queued) { return queued.type == eSpeech_Tip; });
        m_queue.insert(firstTip, record);
        break;
    }
    case eSpeech_Judging:
    case eSpeech_IdleBark:
    case eSpeech_Script:
        m_queue.push_back(record);
        break;
    default:
        break;
    }
    return record.id;
}

// Leaves the state as it is, so the caller must change it afterwards; both callers go idle.
void cDialogueManager::StopPlayingLine()
{
    HSoundInstance(static_cast<int>(m_soundCallback->GetID())).stop(false);
    m_audio.Clear();
}

void cDialogueManager::Update(float dt)
{
    m_soundCallback->Update(dt);

    if (m_subtitlesStarted) {
        m_subtitleClock += dt;
        // When the last entry has gone the clock stops. Entries queued after that wait for another
        // StartSubtitles, and a start with nothing queued lapses at the next Update.
        if (m_subtitles.empty()) {
            m_subtitlesStarted = false;
        } else {
            // Walks backwards because erasing an entry moves the ones behind it: the indexes still
            // to be visited stay valid.
            for (int i = static_cast<int>(m_subtitles.size()) - 1; i >= 0; --i) {
                if (m_subtitles[static_cast<size_t>(i)].start < m_subtitleClock) {
                    // Copied before the erase, as the tag and the place are still needed for the
                    // display.
                    const sSubtitleEntry entry = m_subtitles[static_cast<size_t>(i)];
                    m_subtitles.erase(m_subtitles.begin() + i);
                    DisplaySubtitle(entry.tag, entry.length, entry.place);
                }
            }
        }
    }

    switch (m_state) {
    case eState_Idle:
        if (!m_queue.empty()) {
            // The record is copied out before it is popped, because its tags, type and pause are
            // needed until the line and its pause are over.
            m_current = m_queue.front();
            m_queue.pop_front();
            StartLine();
        }
        break;
    case eState_Playing: {
        // The description is empty until the marker arrives, so the subtitle appears with the
        // speech and not with the request to play it. Remembering the instance shows it once per
        // line, although this runs every frame.
        if (!m_audio.description.isEmpty() && subtitlesOn() && m_audio.playingInstance != m_lastSubtitledInstance) {
            m_lastSubtitledInstance = m_audio.playingInstance;
            DisplaySubtitle(m_audio.description, m_audio.duration);
        }
        bool expired = false;
        // Waiting time runs down only while a line is playing, not during pauses. A tip with 10
        // seconds left therefore outlasts 8 seconds of speech, however long the pauses between the
        // lines are.
        for (sSpeechRecord& queued : m_queue) {
            if (decays(queued.type)) {
                queued.decayTime -= dt;
                expired = expired || queued.decayTime < 0.0f;
            }
        }
        if (expired) {
            // The type is tested again because a record handed straight to QueueSpeechRecord may
            // still carry the preset decay time of -1, which must not remove a line that does not
            // decay.
            m_queue.remove_if(
                [](const sSpeechRecord& queued) { return decays(queued.type) && queued.decayTime < 0.0f; });
        }
        // With no sound id there is no end notice to wait for, so the manager frees itself instead
        // of staying in this state.
        if (m_audio.playingInstance == 0) {
            ChangeManagerState(eState_Idle);
        }
        break;
    }
    case eState_Pausing:
        m_stateTimer -= dt;
        // A pause of 0 ends at the first Update with time in it. That Update only goes idle; the
        // next line starts in the one after.
        if (m_stateTimer < 0.0f) {
            ChangeManagerState(eState_Idle);
        }
        break;
    }
}

// Called from the idle state with the record already in m_current. The audio details are reset
// first, so nothing of the line before, such as its marker time, is taken for this one's.
void cDialogueManager::StartLine()
{
    const char* const tag = IsTwoHeroCompetitive() ? m_current.versusTag : m_current.onePlayerTag;
    HSound sound;
    sound.cache(tag, true);
    m_audio.playingInstance = 0;
    // Timed by the whole tag, as the length table lists the line; a sound handle keeps only its first 63
    // characters.
    m_audio.duration = HSound::getLengthInSeconds(tag);
    m_audio.startTime = static_cast<s32>(getTimeMs());
    m_audio.markerTime = 0;
    m_audio.description = "";
    // The callback belongs to this line alone: the next line does not call it again.
    m_soundCallback->SetFunction(m_scriptCallback);
    // Cleared once handed over, so a following line without a callback of its own passes 0.
    m_scriptCallback = 0;
    // A missing sound front end is treated like a line it refuses to play: both give 0.
    const u32 playing = gSound != nullptr ? gSound->startDialogue(sound, nullptr, m_soundCallback) : 0;
    if (playing == 0) {
        // A refused line still runs through the end notice. Id 0 matches the instance reset above,
        // so the audio is cleared and the manager goes to Pausing; as the state was still idle,
        // the pause is 0 and the queue soon moves on. The id is dropped first, so that nobody is
        // told this line is current.
        m_current.id = -1;
        m_soundCallback->EndNotify(0, nullptr);
        m_audio.markerTime = 0;
        return;
    }
    m_soundCallback->Start(playing);
    m_audio.playingInstance = playing;
    ChangeManagerState(eState_Playing);
}

// The new state is stored last because the pause depends on the old one: only a line that was
// really playing earns its delay. Idle forgets the current id and type, while Pausing keeps them.
void cDialogueManager::ChangeManagerState(eManagerState state)
{
    switch (state) {
    case eState_Idle:
        m_stateTimer = 0.0f;
        m_current.id = -1;
        m_current.type = eSpeech_Invalid;
        break;
    case eState_Playing:
        m_stateTimer = 0.0f;
        break;
    case eState_Pausing:
        m_stateTimer = m_state == eState_Playing ? m_current.delay : 0.0f;
        break;
    }
    m_state = state;
}

// The audio details are kept, so a line still sounding can send its end notice. The state is no
// longer Playing by then, so no delay follows it. Its id is forgotten at once, and the script's
// timed subtitles are not touched.
void cDialogueManager::Reset()
{
    m_queue.clear();
    ChangeManagerState(eState_Idle);
}

void cDialogueManager::ClearSubtitles()
{
    m_subtitlesStarted = false;
    m_subtitles.clear();
}

void cDialogueManager::StartSubtitles()
{
    m_subtitlesStarted = true;
    // Start times count from here, for entries queued before the call as well as for those queued
    // while the clock runs. An entry with start 0 is due at the first Update with time in it.
    m_subtitleClock = 0.0f;
}

void cDialogueManager::QueueSubtitle(const char* tag, float length, float start)
{
    const char* const text = tag != nullptr ? tag : "";
    const DynamicString place = scriptCallPlace();
    // Only the first reason that applies is told. It does not by itself keep the entry out: with
    // subtitles on, a subtitle for two heroes or an unknown tag is still queued, and
    // DisplaySubtitle tests again when its time comes.
    const char* why = nullptr;
    if (!subtitlesOn()) {
        why = "subtitles are switched off (the save record's ShowSubtitles option)";
    } else if (gHeroCount == 2) {
        why = "the level has two heroes, and subtitles show only with one";
    } else if (TalvoVirtualMachine::findDialogEntryByTag(text) == nullptr) {
        why = "no dialogue database of the loaded programs holds the line";
    }
    if (why != nullptr) {
        tellOfScriptRequest(place, "QueueSubtitle(\"%s\"): %s, so it never shows", text, why);
    }
    if (subtitlesOn()) {
        m_subtitles.push_back(sSubtitleEntry{DynamicString(text), length, start, place});
    }
}

bool cDialogueManager::isQueued(int id) const
{
    // A line leaves the queue when it starts, so this is false for the one being spoken.
    for (const sSpeechRecord& queued : m_queue) {
        if (queued.id == id) {
            return true;
        }
    }
    return false;
}

void cDialogueManager::GetSpeakerTag(const char* tag, char* output, int outputSize)
{
    const char* prefix = "";
    // A tag that contains both names is given to Dunt, as that test comes first.
    if (stristr(tag, "dunt") != nullptr) {
        prefix = "Dunt: ";
    } else if (stristr(tag, "zelka") != nullptr) {
        prefix = "Zelka: ";
    }
    snprintf(output, static_cast<size_t>(outputSize), "%s", prefix);
}

void cDialogueManager::DisplaySubtitle(const char* tag, float duration, const char* place)
{
    // Tested again here because the option or the number of heroes may have changed since the
    // subtitle was queued.
    if (!subtitlesOn() || gHeroCount == 2) {
        return;
    }
    // The longest prefix, "Zelka: ", takes 8 bytes with its end mark.
    char prefix[16];
    GetSpeakerTag(tag, prefix, sizeof prefix);
    const CDialogDatabaseEntry* const entry = TalvoVirtualMachine::findDialogEntryByTag(tag);
    // A queued subtitle's script was told of these as it queued it; the host dialogue's lines are told here.
    const bool queued = place != nullptr;
    if (entry == nullptr) {
        if (!queued) {
            tellOfScriptRequest("", "the host dialogue's line \"%s\": no dialogue database of the loaded programs "
                                "holds it, so its subtitle never shows", tag);
        }
        return;
    }
    // Without the hook the movie counts as loaded, and each call below is skipped if its own hook
    // is missing.
    if (gProgressGameHooks.isMovieLoaded != nullptr && !gProgressGameHooks.isMovieLoaded(kSubtitleMovie)) {
        if (queued) {
            tellOfScriptRequest(place, "QueueSubtitle(\"%s\"): no movie \"%s\" is loaded to show it, so it never shows",
                                tag, kSubtitleMovie);
        } else {
            tellOfScriptRequest("", "the host dialogue's line \"%s\": no movie \"%s\" is loaded to show its subtitle, "
                                "so it never shows", tag, kSubtitleMovie);
        }
        return;
    }
    const std::string text = std::string(prefix) + static_cast<const char*>(entry->text);
    // The fraction is cut off, not rounded: 3.9 seconds become 3, and anything under one second
    // becomes 0.
    const float seconds = static_cast<float>(static_cast<int>(duration));
    if (gProgressGameHooks.setMovieText != nullptr) {
        gProgressGameHooks.setMovieText(kSubtitleMovie, "subtitle_text_register", text.c_str());
    }
    if (gProgressGameHooks.setMovieNumber != nullptr) {
        gProgressGameHooks.setMovieNumber(kSubtitleMovie, "subtitle_time_register", seconds);
    }
    if (gProgressGameHooks.invokeMovie != nullptr) {
        gProgressGameHooks.invokeMovie(kSubtitleMovie, "IV_QueueSubtitle");
    }
}

void cDialogueManager::SetScriptCallback(u32 function)
{
    // Held until StartLine takes it. A second call before that replaces the first, and a line
    // already playing keeps the callback it started with.
    m_scriptCallback = function;
    // The bus may have been replaced since the last callback; registering again moves to the new one.
    if (cEventManager::m_Instance != nullptr) {
        m_levelExitListener.Register(*this, &cDialogueManager::HandleLevelExitEvent);
    }
}

bool cDialogueManager::HandleLevelExitEvent(const cLevelExitEvent& /*event*/)
{
    // The callback lives in the program that is unloading: a line ending later must not call it.
    m_scriptCallback = 0;
    // The function may be held in two places: waiting in m_scriptCallback, or already handed to
    // the sound callback by StartLine. Both must be emptied.
    m_soundCallback->getCommand().setData("");
    return true;
}

float cDialogueManager::GetDialogueDuration(int id) const
{
    // -1 stands for a line that is not being spoken; a real duration is never taken from a line
    // whose marker has not come.
    return IsPlayingDialogue(id) ? m_audio.duration : -1.0f;
}

bool cDialogueManager::IsPlayingDialogue(int id) const
{
    // Both tests are needed. The id is set before the marker arrives and survives into the pause,
    // but the marker time is 0 in both of those spans.
    return id == m_current.id && m_audio.markerTime != 0;
}

// ---------------------------------------------------------------------------------------------
// Services of the game's manager

void ClearSubtitles()
{
    if (cDialogueManager* const manager = GetGameDialogueManager()) {
        manager->ClearSubtitles();
    }
}

void QueueSubtitle(const char* tag, float length, float start)
{
    if (cDialogueManager* const manager = GetGameDialogueManager()) {
        manager->QueueSubtitle(tag, length, start);
    }
}

bool isQueued(int id)
{
    const cDialogueManager* const manager = GetGameDialogueManager();
    return manager != nullptr && manager->isQueued(id);
}

// Empty between a line's start and its marker, and again after its end, since the description is
// cleared at both points.
const char* getDialogueDesc()
{
    const cDialogueManager* const manager = GetGameDialogueManager();
    return manager != nullptr ? manager->GetDialogueDesc() : "";
}

// ---------------------------------------------------------------------------------------------
// Script functions

void DialogueManagerGlobals_queueDialogue_proxy(void* frame)
{
    // In this frame offset 0 takes the result and the arguments begin at 4. Natives that return
    // nothing have their first argument at 0, as in QueueSubtitle with its tag at 0, length at 4
    // and start at 8.
    if (frameWord(frame, 4) == 0) {
        GTFO_FROM(kSource, "Attempted to send queueDialogue() a NULL databag!");
    }
    // A bag where no bag can live has already raised the script exception.
    const CDataBag* const bag = frameObject<CDataBag>(frame, 4);
    if (bag == nullptr) {
        return;
    }
    cDialogueManager* const manager = GetGameDialogueManager();
    setFrameInt(frame, 0, manager != nullptr ? manager->QueueFromDataBag(*bag) : -1);
}

// The length is shown in whole seconds; the start orders the queue against the subtitle clock.
void DialogueManagerGlobals_QueueSubtitle_proxy(void* frame)
{
    float length = 0.0f;
    float start = 0.0f;
    // If either number is refused, the call ends before anything is queued. The start has no
    // finite limits, so a negative one is simply due as soon as the clock runs.
    if (!frameBoundedFloat(frame, 4, "QueueSubtitle", "length", length) ||
        !frameCheckedFloat(frame, 8, "QueueSubtitle", "start", -HUGE_VALF, HUGE_VALF, start)) {
        return;
    }
    QueueSubtitle(frameText(frame, 0), length, start);
}

void DialogueManagerGlobals_StartSubtitles_proxy(void* /*frame*/)
{
    if (cDialogueManager* const manager = GetGameDialogueManager()) {
        manager->StartSubtitles();
    }
}

void DialogueManagerGlobals_ClearSubtitles_proxy(void* /*frame*/)
{
    ClearSubtitles();
}

void DialogueManagerGlobals_getDialogueDuration_proxy(void* frame)
{
    const cDialogueManager* const manager = GetGameDialogueManager();
    // Without a manager the answer is the same -1 as for a line that is not being spoken.
    setFrameFloat(frame, 0, manager != nullptr ? manager->GetDialogueDuration(frameInt(frame, 4)) : -1.0f);
}

void DialogueManagerGlobals_isPlayingDialogue_proxy(void* frame)
{
    const cDialogueManager* const manager = GetGameDialogueManager();
    setFrameBool(frame, 0, manager != nullptr && manager->IsPlayingDialogue(frameInt(frame, 4)));
}

void DialogueManagerGlobals_getDialogueDesc_proxy(void* frame)
{
    setFrameText(frame, 0, getDialogueDesc());
}

void DialogueManagerGlobals_isQueued_proxy(void* frame)
{
    setFrameBool(frame, 0, isQueued(frameInt(frame, 4)));
}

void DialogueManagerGlobals_setDialogueCallback_proxy(void* frame)
{
    u32 function = 0;
    // The declaration given here only describes the type expected: a function that takes nothing
    // and returns nothing.
    if (!frameCallback(frame, 0, TalvoVirtualMachine::functionTypeOf("void lineDone()"), function)) {
        return;
    }
    // A null function raises a script exception and leaves the stored callback alone, so a script
    // cannot withdraw a callback by passing null.
    if (function == 0) {
        TalvoVirtualMachine::nativeFunctionException("setDialogCallback - called on a NULL object",
                                                     eProcessTick_NativeFailure);
        return;
    }
    if (cDialogueManager* const manager = GetGameDialogueManager()) {
        manager->SetScriptCallback(function);
    }
}

void DialogueManagerGlobals::initClass()
{
    struct SExport {
        const char* declaration;
        void (*proxy)(void*);
    };
    // Each declaration fixes the frame layout its proxy reads by offset, so a change of parameters
    // or result type must be made in both.
    static const SExport kExports[] = {
        {"int queueDialogue(@CDataBag messageData)", DialogueManagerGlobals_queueDialogue_proxy},
        {"void QueueSubtitle(string tag, float length, float start)", DialogueManagerGlobals_QueueSubtitle_proxy},
        {"void StartSubtitles()", DialogueManagerGlobals_StartSubtitles_proxy},
        {"void ClearSubtitles()", DialogueManagerGlobals_ClearSubtitles_proxy},
        {"float getDialogueDuration(int ID)", DialogueManagerGlobals_getDialogueDuration_proxy},
        {"bool isPlayingDialogue(int ID)", DialogueManagerGlobals_isPlayingDialogue_proxy},
        {"string getDialogueDesc()", DialogueManagerGlobals_getDialogueDesc_proxy},
        {"bool isQueued(int ID)", DialogueManagerGlobals_isQueued_proxy},
        {"void setDialogueCallback( (void()) callback)", DialogueManagerGlobals_setDialogueCallback_proxy},
    };
    for (const SExport& entry : kExports) {
        TalvoVirtualMachine::exportNativeFunction(nullptr, entry.declaration, entry.proxy);
    }
}
