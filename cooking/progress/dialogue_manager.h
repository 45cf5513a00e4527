// The hosts' spoken lines. Level scripts never play a host line themselves: they queue a request as a
// data bag, and the manager decides what speaks when. One queue ordered by the kind of line, one line
// at a time through the sound front end, its subtitle with the speaker's name in the "textBox" movie,
// tips and reactions that expire when they wait too long, a random pause after each line, and a script
// function called when a line ends. Scripted scenes also get a timed series of subtitles. The game
// owns the single manager: made at start-up, reset at every level start, updated once per simulated
// frame.
#pragma once

#include "foundation/strings/engine_string.h"
#include "script/events/event_manager.h"
#include "script/sound/sound_script.h"
#include "sdk/types.h"

#include <list>
#include <vector>

class CDataBag;
class cDialogueManager;
class cLevelExitEvent;

// The sound notices of the line being spoken: its marker gives the line's real duration and tag, its
// end starts the pause before the next line. Notices of any other sound (a line that was cut off
// ends later) leave the manager alone.
class CallbackNotify : public WWiseCallbackHandler {
public:
    explicit CallbackNotify(cDialogueManager& manager) : m_manager(manager) {}

    void BeginNotify(unsigned int playingId, const char* label) override;
    void EndNotify(unsigned int playingId, const char* label) override;

private:
    cDialogueManager& m_manager;
};

class cDialogueManager {
public:
    enum eSpeechType {
        eSpeech_Invalid = 0,
        eSpeech_Tip = 1,
        eSpeech_Emergency = 2,
        eSpeech_Warning = 3,
        eSpeech_Reaction = 4,
        eSpeech_Judging = 5,
        eSpeech_IdleBark = 6,
        eSpeech_Script = 7,
    };

    enum eDialogueMember {
        eMember_Either = 1,
        eMember_Dunt = 2,
        eMember_Zelka = 3,
    };

    enum eManagerState {
        eState_Idle = 0,
        eState_Playing = 1,
        eState_Pausing = 2,
    };

    struct sSpeechRecord {
        s32 id = -1;
        s32 member = eMember_Either;
        s32 type = eSpeech_Invalid;
        // The line's tag in single-player and co-op games, and in two-hero competitive games.
        DynamicString onePlayerTag;
        DynamicString versusTag;
        // Seconds the record may still wait in the queue (tips and reactions).
        float decayTime = -1.0f;
        // Seconds of silence after the line.
        float delay = 0.0f;
        s32 player = -1;
    };

    // The tag is the entry's own copy: the script's string may be gone before the entry shows.
    struct sSubtitleEntry {
        DynamicString tag;
        float length;
        float start;
        // Where the script queued it, for the line that says it cannot show.
        DynamicString place;
    };

    struct sAudioPlayingInfo {
        void Clear();

        // The sound engine's id of the line, 0 when none.
        u32 playingInstance = 0;
        // getTimeMs when the line was started and when its marker came (0 until then).
        s32 startTime = 0;
        s32 markerTime = 0;
        float duration = 0.0f;
        // The marker's label: the tag of the line being spoken.
        DynamicString description;
    };

    static const char* const sk_SpeakerParam;
    static const char* const sk_TypeParam;
    static const char* const sk_1PTagParam;
    static const char* const sk_VSTagParam;
    static const char* const sk_PlayerParam;

    cDialogueManager();
    ~cDialogueManager();

    // Queues the request of a script; the new record's id, or -1 when nothing was queued. A malformed
    // request is a fatal stop.
    int QueueFromDataBag(const CDataBag& bag);
    // Places the record by the rule of its type; -1 for a duplicate, else the record's id.
    int QueueSpeechRecord(const sSpeechRecord& record);
    // Once a simulated frame while the game is not paused.
    void Update(float dt);
    // Drops the queued lines and goes idle; a line already playing plays on.
    void Reset();

    void ClearSubtitles();
    void StartSubtitles();
    // Only while subtitles are switched on: shows the tag's text for length seconds, start seconds
    // after StartSubtitles. A subtitle that cannot show (subtitles switched off, two heroes, a tag no
    // database holds, no "textBox" movie when its time comes) is said once on standard error with the
    // script's place.
    void QueueSubtitle(const char* tag, float length, float start);
    bool isQueued(int id) const;
    // The tag's text from the dialogue databases, with the speaker's name, into the "textBox" movie. With
    // the place of the script that queued it, a subtitle that cannot show is said as the script's.
    void DisplaySubtitle(const char* tag, float duration, const char* place = nullptr);
    // "Dunt: " or "Zelka: " by the name the tag contains, else empty; cut to the output's size.
    static void GetSpeakerTag(const char* tag, char* output, int outputSize);
    void ChangeManagerState(eManagerState state);

    // The script function to call when the next started line ends.
    void SetScriptCallback(u32 function);
    // The line's duration and whether it is being spoken: only once its marker has come.
    float GetDialogueDuration(int id) const;
    bool IsPlayingDialogue(int id) const;
    const char* GetDialogueDesc() const { return m_audio.description; }

    eManagerState GetState() const { return m_state; }
    float GetStateTimer() const { return m_stateTimer; }
    const sSpeechRecord& GetCurrent() const { return m_current; }
    const std::list<sSpeechRecord>& GetQueue() const { return m_queue; }
    int GetSubtitleCount() const { return static_cast<int>(m_subtitles.size()); }
    bool SubtitlesStarted() const { return m_subtitlesStarted; }

    // The "Dialogue" tweaks; called from the game's tweak hook.
    static void sInitTweakValues();

    // The last id given.
    static s32 s_CurrSpeechID;
    static float sk_TipDecayTime;
    static float sk_ReactionDecayTime;
    static bool s_bDebugSpew;
    static bool s_bDebugCurrState;
    // (minimum, maximum) seconds of the pause after a line of each type.
    static float s_TipDelay[2];
    static float s_EmergencyTime[2];
    static float s_WarningTime[2];
    static float s_ReactionTime[2];
    static float s_JudgingTime[2];
    static float s_IdleBarkTime[2];
    static float s_ScriptTime[2];

private:
    friend class CallbackNotify;

    cDialogueManager(const cDialogueManager&) = delete;
    cDialogueManager& operator=(const cDialogueManager&) = delete;

    static float GetDelayTime(s32 type);
    // The player's versus tag is spoken when two heroes play against each other.
    static bool IsTwoHeroCompetitive();
    void StartLine();
    // Cuts the line being spoken off and forgets it.
    void StopPlayingLine();
    bool HandleLevelExitEvent(const cLevelExitEvent& event);

    std::list<sSpeechRecord> m_queue;
    sSpeechRecord m_current;
    eManagerState m_state;
    float m_stateTimer;
    CallbackNotify* m_soundCallback;
    std::vector<sSubtitleEntry> m_subtitles;
    bool m_subtitlesStarted;
    float m_subtitleClock;
    sAudioPlayingInfo m_audio;
    u32 m_lastSubtitledInstance;
    u32 m_scriptCallback;
    cAutoEventListener m_levelExitListener;
};

// The game's manager's subtitle and queue services, for the script functions; without a manager
// they do nothing and answer false or "".
void ClearSubtitles();
void QueueSubtitle(const char* tag, float length, float start);
bool isQueued(int id);
const char* getDialogueDesc();

// The script functions of the host dialogue.
class DialogueManagerGlobals {
public:
    static void initClass();
};

void DialogueManagerGlobals_queueDialogue_proxy(void* frame);
void DialogueManagerGlobals_QueueSubtitle_proxy(void* frame);
void DialogueManagerGlobals_StartSubtitles_proxy(void* frame);
void DialogueManagerGlobals_ClearSubtitles_proxy(void* frame);
void DialogueManagerGlobals_getDialogueDuration_proxy(void* frame);
void DialogueManagerGlobals_isPlayingDialogue_proxy(void* frame);
void DialogueManagerGlobals_getDialogueDesc_proxy(void* frame);
void DialogueManagerGlobals_isQueued_proxy(void* frame);
void DialogueManagerGlobals_setDialogueCallback_proxy(void* frame);
