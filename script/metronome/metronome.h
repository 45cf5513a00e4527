// The beat clock level scripts start with a tempo and a measure length, optionally tied to a song.
// It counts sixteenth notes and raises one event per note value the current sixteenth begins:
// measure, half, quarter, eighth and sixteenth. While the screen manager holds the game paused it
// raises the UI variants of the same events instead. One per process, owned by the game object, which
// advances it once per frame while the game is not paused.
#pragma once

#include "script/events/common_events.h"
#include "script/events/event_manager.h"
#include "script/sound/sound_script.h"
#include "sdk/types.h"

enum EMetronomeNoteValue {
    eMetronomeNote_Measure = 0,
    eMetronomeNote_Half = 1,
    eMetronomeNote_Quarter = 2,
    eMetronomeNote_Eighth = 3,
    eMetronomeNote_Sixteenth = 4,
};

// Base of the ten metronome events: where in the beat the tick fell. Scripts see the measure and the
// tick in the bag; the note value is the event's own.
class cMetronomeEventData : public iEventData {
public:
    cMetronomeEventData(int measure, int tick, int noteValue)
        : m_measure(measure), m_tick(tick), m_noteValue(noteValue)
    {
    }
    void DoSerialize(cDataBagArchive& archive) override;

    int m_measure;
    int m_tick;
    int m_noteValue;

protected:
    ~cMetronomeEventData() {}
};

#define DECLARE_METRONOME_EVENT(name, note)                                                         \
    class name : public cMetronomeEventData {                                                      \
    public:                                                                                         \
        DECLARE_EVENT_ID()                                                                          \
        name(int measure = 0, int tick = 0) : cMetronomeEventData(measure, tick, note) {}           \
    };

DECLARE_METRONOME_EVENT(cMetronomeMeasureEventData, eMetronomeNote_Measure)
DECLARE_METRONOME_EVENT(cMetronomeHalfEventData, eMetronomeNote_Half)
DECLARE_METRONOME_EVENT(cMetronomeQuarterEventData, eMetronomeNote_Quarter)
DECLARE_METRONOME_EVENT(cMetronomeEighthEventData, eMetronomeNote_Eighth)
DECLARE_METRONOME_EVENT(cMetronomeSixteenthEventData, eMetronomeNote_Sixteenth)
// Raised instead while the game is paused; not known to scripts.
DECLARE_METRONOME_EVENT(cMetronomeUIMeasureEventData, eMetronomeNote_Measure)
DECLARE_METRONOME_EVENT(cMetronomeUIHalfEventData, eMetronomeNote_Half)
DECLARE_METRONOME_EVENT(cMetronomeUIQuarterEventData, eMetronomeNote_Quarter)
DECLARE_METRONOME_EVENT(cMetronomeUIEighthEventData, eMetronomeNote_Eighth)
DECLARE_METRONOME_EVENT(cMetronomeUISixteenthEventData, eMetronomeNote_Sixteenth)

#undef DECLARE_METRONOME_EVENT

class cMetronomeManager {
public:
    // The sound front end's notification target for the music the beat is tied to.
    class cCallbackNotify : public WWiseCallbackHandler {
    public:
        explicit cCallbackNotify(cMetronomeManager& owner) : m_owner(&owner) {}

        // A marker of the tied music starts a beat that is not running.
        void BeginNotify(unsigned int playingId, const char* label) override;
        // The end of the tied music stops the beat.
        void EndNotify(unsigned int playingId, const char* label) override;

    private:
        cMetronomeManager* m_owner;
    };

    // Ticks of one frame at most: far more than any tempo gives in a frame, and an end to a frame whose
    // tick is too short to lower the float time it is taken from.
    static constexpr int kMaxTicksPerFrame = 1000;

    cMetronomeManager();

    // Advances the beat by the frame time; several ticks may fall into one frame. A run started from
    // inside a tick raises its first tick here, first.
    void Update(float dt);
    // Raises the events of the current sixteenth and moves on to the next.
    void Tick();
    // From the beginning, ticking at once. A tempo or measure that is not above 0 is a fatal stop. Asked
    // from inside a tick (a listener starting the beat again), the old run's tick ends there, its event
    // reaches no further listener, and the new run's first tick waits for the next Update: raised at
    // once, it would call the listener again inside its own call, without end.
    void Start(int bpm, int beatsPerMeasure);
    // Starts the song and the beat together; the beat starts whether or not the song plays.
    void StartWithMusic(const char* songName, int bpm, int beatsPerMeasure);
    void Stop();
    bool HandleLevelExitEvent(const cLevelExitEvent& event);

    bool IsRunning() const { return m_running; }
    u32 GetMusicId() const { return m_musicId; }
    int GetMeasure() const { return m_measure; }
    int GetTick() const { return m_tick; }
    float GetTime() const { return m_time; }
    int GetTicksPerMeasure() const { return m_ticksPerMeasure; }
    cCallbackNotify& GetNotify() { return m_notify; }

private:
    cMetronomeManager(const cMetronomeManager&) = delete;
    cMetronomeManager& operator=(const cMetronomeManager&) = delete;

    float TickLength() const;
    template <typename TGame, typename TPaused>
    void Raise(bool paused, int measure, int tick);
    void Dispatch(const iEventData& event);

    cAutoEventListener m_levelExitListener;
    cCallbackNotify m_notify;
    u32 m_musicId;
    int m_bpm;
    int m_beatsPerMeasure;
    int m_ticksPerMeasure;
    bool m_running;
    float m_time;
    int m_tick;
    int m_measure;
    // Counts the starts, so a tick whose listener starts the beat again ends with that start.
    unsigned m_starts;
    // The event of a tick being raised, whose listeners run inside it; null between ticks.
    const iEventData* m_raising;
    // A run started from inside a tick, whose first tick the next Update raises.
    bool m_firstTickDue;
};

// "startMetronome", "startMetronomeWithMusic", "isMetronomeRunning" and "stopMetronome"; they reach
// the metronome through the game object.
class MetronomeGlobals {
public:
    static void initClass();
};

// The game owns the metronome and knows when its screens hold it paused; the script layer sits below
// it, so the game registers these two questions at start-up. Unset, there is no metronome and
// nothing is paused.
typedef cMetronomeManager* (*MetronomeOwnerFcn)();
typedef bool (*MetronomePausedFcn)();
void setMetronomeGameHooks(MetronomeOwnerFcn owner, MetronomePausedFcn paused);
