/*
 * Turns frame time into sixteenth-note ticks and raises bus events for the note values that begin
 * on each tick. Script calls pass through the proxies to the manager supplied by the game's hook;
 * Start resets the count, and Update gathers time and calls Tick whenever a tick length has built
 * up. Listeners run inside Tick and may stop or restart the beat, so Tick and Update compare a
 * start counter to notice that their run has been replaced. Music notifications can also start or
 * stop the beat, matched by playing id.
 */
#include "script/metronome/metronome.h"

#include "foundation/core/fatal.h"
#include "platform/sound/sound_front_end.h"
#include "platform/sound/sound_handles.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <climits>

// The UI events have identifiers of their own, so a listener to "MetronomeQuarter" hears nothing
// while the paused variants are being raised.
const cHashedString<0> cMetronomeMeasureEventData::s_EventID("MetronomeMeasure");
const cHashedString<0> cMetronomeHalfEventData::s_EventID("MetronomeHalf");
const cHashedString<0> cMetronomeQuarterEventData::s_EventID("MetronomeQuarter");
const cHashedString<0> cMetronomeEighthEventData::s_EventID("MetronomeEighth");
const cHashedString<0> cMetronomeSixteenthEventData::s_EventID("MetronomeSixteenth");
const cHashedString<0> cMetronomeUIMeasureEventData::s_EventID("MetronomeUIMeasure");
const cHashedString<0> cMetronomeUIHalfEventData::s_EventID("MetronomeUIHalf");
const cHashedString<0> cMetronomeUIQuarterEventData::s_EventID("MetronomeUIQuarter");
const cHashedString<0> cMetronomeUIEighthEventData::s_EventID("MetronomeUIEighth");
const cHashedString<0> cMetronomeUISixteenthEventData::s_EventID("MetronomeUISixteenth");

namespace {

const int kDefaultBpm = 120;
const int kSixteenthsPerBeat = 4;
const int kSixteenthsPerHalf = 8;

MetronomeOwnerFcn sMetronomeOwner = nullptr;
MetronomePausedFcn sMetronomePaused = nullptr;

bool gameShouldPause()
{
    return sMetronomePaused != nullptr && sMetronomePaused();
}

cMetronomeManager* metronome()
{
    return sMetronomeOwner != nullptr ? sMetronomeOwner() : nullptr;
}

// A measure counts its sixteenths in an int. A count of 0 or less is left to Start, which stops the game
// on it; a count whose sixteenths no int holds fails the script.
bool measureFits(const void* frame, int offset, const char* native)
{
    // The largest count accepted is INT_MAX / 4 = 536870911, which gives 2147483644 sixteenths and
    // still fits an int.
    s32 beats = frameInt(frame, offset);
    return beats <= 0 || frameCheckedInt(frame, offset, native, "beatsPerMeasure", 1, INT_MAX / kSixteenthsPerBeat, beats);
}

void MetronomeGlobals_startMetronome_proxy(void* frame)
{
    // The measure is checked before the metronome is looked up, so an oversized count fails the
    // script even when there is no metronome.
    if (measureFits(frame, 4, "startMetronome") && metronome() != nullptr) {
        metronome()->Start(frameInt(frame, 0), frameInt(frame, 4));
    }
}

void MetronomeGlobals_startMetronomeWithMusic_proxy(void* frame)
{
    if (measureFits(frame, 8, "startMetronomeWithMusic") && metronome() != nullptr) {
        metronome()->StartWithMusic(frameText(frame, 0), frameInt(frame, 4), frameInt(frame, 8));
    }
}

void MetronomeGlobals_isMetronomeRunning_proxy(void* frame)
{
    setFrameBool(frame, 0, metronome() != nullptr && metronome()->IsRunning());
}

void MetronomeGlobals_stopMetronome_proxy(void* /*frame*/)
{
    if (metronome() != nullptr) {
        metronome()->Stop();
    }
}

}  // namespace

// Both hooks are replaced together, and a null one is allowed: the helpers above test for it on
// each call.
void setMetronomeGameHooks(MetronomeOwnerFcn owner, MetronomePausedFcn paused)
{
    sMetronomeOwner = owner;
    sMetronomePaused = paused;
}

void cMetronomeEventData::DoSerialize(cDataBagArchive& archive)
{
    archive.SerializeInt("Measure", m_measure);
    archive.SerializeInt("Tick", m_tick);
}

// ---------------------------------------------------------------------------------------------
// The music's notifications

void cMetronomeManager::cCallbackNotify::BeginNotify(unsigned int playingId, const char* label)
{
    WWiseCallbackHandler::BeginNotify(playingId, label);
    // An id of 0 means no music is tied, so it must not match a cleared m_musicId. Stop clears
    // that id, and later markers of the same song then no longer restart the beat.
    if (playingId != 0 && playingId == m_owner->m_musicId && !m_owner->m_running) {
        m_owner->Start(m_owner->m_bpm, m_owner->m_beatsPerMeasure);
    }
}

void cMetronomeManager::cCallbackNotify::EndNotify(unsigned int playingId, const char* label)
{
    WWiseCallbackHandler::EndNotify(playingId, label);
    // Comparing ids keeps the end of an earlier song from stopping a beat now tied to another one.
    if (playingId != 0 && playingId == m_owner->m_musicId && m_owner->m_running) {
        m_owner->Stop();
    }
}

// ---------------------------------------------------------------------------------------------
// The beat

cMetronomeManager::cMetronomeManager()
    : m_levelExitListener(*this, &cMetronomeManager::HandleLevelExitEvent),
      m_notify(*this),
      m_musicId(0),
      m_bpm(kDefaultBpm),
      m_beatsPerMeasure(1),
      m_ticksPerMeasure(1),
      m_running(false),
      m_time(0.0f),
      m_tick(0),
      m_measure(0),
      m_starts(0),
      m_raising(nullptr),
      m_firstTickDue(false)
{
}

float cMetronomeManager::TickLength() const
{
    // A sixteenth note; in floats, so no tempo a script gives can overflow it.
    return 1.0f / ((static_cast<float>(kSixteenthsPerBeat) * static_cast<float>(m_bpm)) / 60.0f);
}

void cMetronomeManager::Update(float dt)
{
    if (!m_running) {
        return;
    }
    // A listener may stop the beat from inside a tick, or start it again: the rest of the frame's ticks
    // go with the old run, and a new one counts from its own start, with its first tick here.
    const unsigned run = m_starts;
    if (m_firstTickDue) {
        // Cleared before the tick, because a listener that restarts the beat inside it sets the
        // flag again for the next Update.
        m_firstTickDue = false;
        Tick();
        if (m_starts != run) {
            return;
        }
    }
    // Time short of a full tick is carried over. With 0.05 seconds held, a frame of 0.3 and ticks
    // of 0.125, two ticks are raised and about 0.1 stays for the next frame.
    m_time += dt;
    const float tickLength = TickLength();
    for (int ticks = 0; m_running && m_time >= tickLength; ++ticks) {
        if (ticks == kMaxTicksPerFrame) {
            // The frame's remaining ticks are dropped rather than owed to the next frame.
            m_time = 0.0f;
            return;
        }
        Tick();
        // A restart has set m_time to 0, so subtracting a tick length from it would delay the new
        // run.
        if (m_starts != run) {
            return;
        }
        m_time -= tickLength;
    }
}

// The event is a temporary that lasts only until Dispatch returns, so m_raising must not point to
// it beyond that.
template <typename TGame, typename TPaused>
void cMetronomeManager::Raise(bool paused, int measure, int tick)
{
    if (paused) {
        Dispatch(TPaused(measure, tick));
    } else {
        Dispatch(TGame(measure, tick));
    }
}

void cMetronomeManager::Dispatch(const iEventData& event)
{
    if (cEventManager::m_Instance == nullptr) {
        return;
    }
    // The previous value is restored, not just null, so a dispatch nested in another leaves the
    // outer event marked as being raised.
    const iEventData* const outer = m_raising;
    m_raising = &event;
    cEventManager::m_Instance->TriggerEvent(event);
    m_raising = outer;
}

void cMetronomeManager::Tick()
{
    // The pause state is read once, so a listener that changes it cannot split one tick between
    // game and UI events.
    const bool paused = gameShouldPause();
    const int measure = m_measure;
    const int tick = m_tick;
    // A listener that starts the beat again ends this tick: the new run starts over, and neither the rest
    // of this one's events nor its step may follow it.
    const unsigned run = m_starts;
    const auto goesOn = [this, run] { return m_starts == run; };
    // Events go from the longest note to the shortest. With 3 beats there are 12 ticks: tick 0
    // raises all five, tick 8 a half, quarter, eighth and sixteenth, tick 6 an eighth and
    // sixteenth, and tick 7 only a sixteenth. Stop does not change m_starts, so stopping from a
    // listener still lets this tick finish.
    if (tick == 0) {
        Raise<cMetronomeMeasureEventData, cMetronomeUIMeasureEventData>(paused, measure, tick);
    }
    if (goesOn() && tick % kSixteenthsPerHalf == 0) {
        Raise<cMetronomeHalfEventData, cMetronomeUIHalfEventData>(paused, measure, tick);
    }
    if (goesOn() && tick % kSixteenthsPerBeat == 0) {
        Raise<cMetronomeQuarterEventData, cMetronomeUIQuarterEventData>(paused, measure, tick);
    }
    if (goesOn() && tick % 2 == 0) {
        Raise<cMetronomeEighthEventData, cMetronomeUIEighthEventData>(paused, measure, tick);
    }
    if (goesOn()) {
        Raise<cMetronomeSixteenthEventData, cMetronomeUISixteenthEventData>(paused, measure, tick);
    }
    if (!goesOn()) {
        return;
    }
    ++m_tick;
    if (m_tick >= m_ticksPerMeasure) {
        m_tick = 0;
        ++m_measure;
    }
}

void cMetronomeManager::Start(int bpm, int beatsPerMeasure)
{
    if (beatsPerMeasure <= 0 || bpm <= 0) {
        GTFO("Invalid values in cMetronomeManager::Start()");
    }
    m_bpm = bpm;
    m_beatsPerMeasure = beatsPerMeasure;
    m_ticksPerMeasure = kSixteenthsPerBeat * beatsPerMeasure;
    m_time = 0.0f;
    m_tick = 0;
    m_measure = 0;
    m_running = true;
    // This tells a Tick or Update further up the call stack that its run is over.
    ++m_starts;
    // Only a tick's listeners run while one of its events is being raised.
    if (m_raising != nullptr) {
        m_firstTickDue = true;
        // The bus pointer needs no test here, since m_raising is set only after Dispatch has found
        // a bus.
        cEventManager::m_Instance->StopDispatch(*m_raising);
        return;
    }
    // The first tick is raised right here, so one still pending from an earlier start must not be
    // raised as well.
    m_firstTickDue = false;
    Tick();
}

void cMetronomeManager::StartWithMusic(const char* songName, int bpm, int beatsPerMeasure)
{
    HSound song;
    song.cache(songName, false);
    // Both are cleared before the song starts, so a notification arriving during startDialogue
    // matches no tied music. Without a sound front end the id stays 0 and the beat runs untied.
    m_running = false;
    m_musicId = 0;
    if (gSound != nullptr) {
        m_musicId = gSound->startDialogue(song, nullptr, &m_notify);
    }
    m_bpm = bpm;
    m_beatsPerMeasure = beatsPerMeasure;
    Start(bpm, beatsPerMeasure);
}

void cMetronomeManager::Stop()
{
    m_running = false;
    m_musicId = 0;
    // A first tick still waiting belongs to the run being stopped, so it is dropped too.
    m_firstTickDue = false;
}

bool cMetronomeManager::HandleLevelExitEvent(const cLevelExitEvent& /*event*/)
{
    Stop();
    return true;
}

void MetronomeGlobals::initClass()
{
    // Exporting needs no metronome yet, because the proxies ask for it at each call.
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void startMetronome(int bpm, int beatsPerMeasure)",
                                              MetronomeGlobals_startMetronome_proxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr,
                                              "void startMetronomeWithMusic(string songName, int bpm, int beatsPerMeasure)",
                                              MetronomeGlobals_startMetronomeWithMusic_proxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "bool isMetronomeRunning()", MetronomeGlobals_isMetronomeRunning_proxy);
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void stopMetronome()", MetronomeGlobals_stopMetronome_proxy);
}
