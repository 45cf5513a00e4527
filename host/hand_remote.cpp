/*
 * Turns what a player's hands ask for into input events, one frame at a time. The setters only
 * note requests in m_asked under the mutex; takeFrame copies them out under the same lock, and the
 * rest of its work uses state that no setter touches, so it runs unlocked. Each frame draws motion
 * from one source: queued chops and shakes first, then stirring, then turning, with resting
 * samples filling what is left. m_shown keeps what earlier events reported, so later change events
 * carry only differences.
 */
#include "host/hand_remote.h"

#include <cmath>

namespace host {

namespace {

using motion::MotionSample;
using motion::MotionWriter;
using sdk::pad::InputEvent;

// The motions as the sample challenge's recording plays them: a chop every 0.4 s, stirring circles whose
// axes cross their means every half second (a chunk of one second is one whole circle, so chunks follow
// each other without a jump), and a good shake.
constexpr float kChopInterval = 0.4f;
constexpr float kStirCrossing = 0.5f;
constexpr float kStirChunkSeconds = 1.0f;
constexpr int kShakeRising = 16;
constexpr float kShakePeak = 2.5f;
constexpr float kShakeAfter = 1.0f;
constexpr KPADVec3 kLevel = {0.0f, 0.0f, 1.0f};
// How far from the screen the remote is held, as the sample recordings hold it.
constexpr f32 kDistance = 1.5f;

// The recording tool puts sample k into frame floor(k * frame rate / sample rate).
int firstSampleOf(long long frame, int frameRate)
{
    const long long rate = static_cast<long long>(MotionWriter::kRemoteRate);
    // Adding frameRate - 1 rounds the division up, giving the first k whose floor(k * frameRate /
    // rate) reaches this frame. At 30 frames and 200 samples a second, frames 0 to 3 start at
    // samples 0, 7, 14 and 20.
    return static_cast<int>((frame * rate + frameRate - 1) / frameRate);
}

int samplesInFrame(int frame, int frameRate)
{
    // Taking the difference of two starts loses no sample to rounding: at 30 frames a second the
    // counts run 7, 7, 6 and repeat, and at 25 each frame gets 8.
    return firstSampleOf(static_cast<long long>(frame) + 1, frameRate) - firstSampleOf(frame, frameRate);
}

bool operator!=(const KPADVec2& a, const KPADVec2& b)
{
    return a.x != b.x || a.y != b.y;
}

bool operator!=(const KPADVec3& a, const KPADVec3& b)
{
    return a.x != b.x || a.y != b.y || a.z != b.z;
}

// Up to count of the samples waiting in the queue; whether there were any.
bool takeSamples(const std::vector<MotionSample>& queue, size_t& next, int count, std::vector<MotionSample>& out)
{
    const size_t first = next;
    for (int taken = 0; taken < count && next < queue.size(); ++taken) {
        out.push_back(queue[next++]);
    }
    return next > first;
}

// Starts with no field flagged and default values; the caller must set a flag in fields for each
// value it fills in.
InputEvent newEvent(int frame, bool isSample)
{
    InputEvent event;
    event.frame = frame;
    event.channel = 0;
    event.isSample = isSample;
    event.fields = 0;
    event.values = sdk::pad::defaultRemoteState();
    event.error = 0;
    event.format = sdk::pad::kDefaultFormat;
    return event;
}

}  // namespace

HandRemote::HandRemote(int framesPerSecond) : m_frameRate(framesPerSecond) {}

void HandRemote::setButtons(u32 held)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only bits that were up before count as taps. They stay set until takeFrame clears them, so a
    // press released before the next frame still shows.
    m_asked.tapped |= held & ~m_asked.held;
    m_asked.held = held;
}

void HandRemote::setPointer(bool valid, f32 x, f32 y)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_asked.pointerValid = valid;
    // Off the picture the last position is kept, and x and y are ignored.
    if (valid) {
        m_asked.pointer = {x, y};
    }
}

void HandRemote::setStick(f32 x, f32 y)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_asked.stick = {x, y};
}

void HandRemote::chop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_asked.chops;
}

void HandRemote::shake()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_asked.shakes;
}

void HandRemote::setStirring(bool stirring)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_asked.stirring = stirring;
}

void HandRemote::setTurning(int direction)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_asked.turning = direction > 0 ? 1 : (direction < 0 ? -1 : 0);
}

void HandRemote::queue(const MotionWriter& writer)
{
    const size_t most = static_cast<size_t>(kMostQueuedSeconds * MotionWriter::kRemoteRate);
    // Only samples still unplayed count, and the test comes before the insert: with 399 waiting a
    // whole motion still goes in, with 400 it is dropped.
    if (m_motions.size() - m_nextMotion >= most) {
        return;
    }
    // Played samples go first, so the vector does not grow through a long session; the index must
    // return to 0 with them.
    m_motions.erase(m_motions.begin(), m_motions.begin() + static_cast<long>(m_nextMotion));
    m_nextMotion = 0;
    m_motions.insert(m_motions.end(), writer.samples().begin(), writer.samples().end());
}

void HandRemote::takeFrame(int frame, std::vector<InputEvent>& events)
{
    Asked asked;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        asked = m_asked;
        // The one-shot requests are cleared under the lock that copied them, so one arriving later
        // waits for the next frame instead of being lost. Held buttons, pointer, stick, stirring
        // and turning persist.
        m_asked.tapped = 0;
        m_asked.chops = 0;
        m_asked.shakes = 0;
    }
    const u32 buttons = asked.held | asked.tapped;
    const int count = samplesInFrame(frame, m_frameRate);
    for (int i = 0; i < asked.chops; ++i) {
        MotionWriter writer;
        writer.chops(1, kChopInterval);
        queue(writer);
    }
    for (int i = 0; i < asked.shakes; ++i) {
        MotionWriter writer;
        writer.shake(kShakeRising, kShakePeak, kShakeAfter);
        queue(writer);
    }
    // Dropping the unplayed rest makes the next stirring start at the beginning of a circle. A
    // chop during stirring leaves m_stir alone, so the circle resumes where it paused.
    if (!asked.stirring) {
        m_stir.clear();
        m_nextStir = 0;
    }

    std::vector<MotionSample> samples;
    // A motion played in the frame brings the remote back level.
    bool moved = false;
    if (m_nextMotion < m_motions.size()) {
        moved = takeSamples(m_motions, m_nextMotion, count, samples);
    } else if (asked.stirring) {
        // Refills before the chunk runs short and keeps the unplayed tail in front, so a frame can
        // span two circles without a resting sample between them.
        if (m_stir.size() - m_nextStir < static_cast<size_t>(count)) {
            m_stir.erase(m_stir.begin(), m_stir.begin() + static_cast<long>(m_nextStir));
            m_nextStir = 0;
            MotionWriter writer;
            writer.stir(kStirChunkSeconds, kStirCrossing);
            m_stir.insert(m_stir.end(), writer.samples().begin(), writer.samples().end());
        }
        moved = takeSamples(m_stir, m_nextStir, count, samples);
    } else if (asked.turning != 0) {
        // The angle follows the frame's sample count, which keeps the speed even: 7 samples last
        // 0.035 s and turn 3.15 degrees, 6 turn 2.7.
        const float seconds = static_cast<float>(count) / MotionWriter::kRemoteRate;
        const float degrees = static_cast<float>(asked.turning) * kTurnDegreesPerSecond * seconds;
        MotionWriter writer;
        writer.turn(degrees, seconds, m_wristDegrees);
        samples = writer.samples();
        m_wristDegrees = std::fmod(m_wristDegrees + degrees, 360.0f);
        // Resting at the last turned sample keeps the remote at that angle once the direction is
        // released.
        m_restingAcc = samples.back().acc;
    }
    // Compares with the previous frame's buttons, so this must run before m_shown.buttons is
    // updated below. The reset must also precede the filling, or a motion ending mid-frame would
    // be padded with the old tilt.
    const bool letGoOfA = (m_shown.buttons & WPAD_BUTTON_A) != 0 && (buttons & WPAD_BUTTON_A) == 0;
    if (moved || letGoOfA) {
        m_wristDegrees = 0.0f;
        m_restingAcc = kLevel;
    }
    // A remote sends its samples all the time, resting ones too, as the recording tool writes them: the
    // game's detectors count samples, not frames.
    while (static_cast<int>(samples.size()) < count) {
        samples.push_back(motion::restingSample(m_restingAcc));
    }

    InputEvent change = newEvent(frame, false);
    sdk::pad::RemoteValues& v = change.values;
    if (!m_started) {
        change.fields |= sdk::pad::kSetConnected | sdk::pad::kSetBattery | sdk::pad::kSetDistance |
                         sdk::pad::kSetNunchukAcc;
        v.connected = true;
        v.deviceType = WPAD_DEV_FREESTYLE;
        v.battery = WPAD_BATTERY_LEVEL_MAX;
        v.distance = kDistance;
        v.nunchukAcc = kLevel;
    }
    if (!m_started || buttons != m_shown.buttons) {
        change.fields |= sdk::pad::kSetButtons;
        v.buttons = m_shown.buttons = buttons;
    }
    // A differing position matters only while the pointer is valid; going on or off the picture is
    // reported by itself.
    if (!m_started || asked.pointerValid != m_shown.pointerValid ||
        (asked.pointerValid && asked.pointer != m_shown.pointer)) {
        change.fields |= sdk::pad::kSetPointer;
        v.pointerValid = m_shown.pointerValid = asked.pointerValid;
        v.pointer = m_shown.pointer = asked.pointer;
    }
    if (!m_started || asked.stick != m_shown.stick) {
        change.fields |= sdk::pad::kSetStick;
        v.stick = m_shown.stick = asked.stick;
    }
    if (!m_started || m_restingAcc != m_shown.acc) {
        change.fields |= sdk::pad::kSetAcc;
        v.acc = m_shown.acc = m_restingAcc;
    }
    m_started = true;
    if (change.fields != 0) {
        events.push_back(change);
    }
    for (const MotionSample& sample : samples) {
        InputEvent event = newEvent(frame, true);
        // The stick is flagged only for samples that carry one, so other samples do not claim a
        // stick position.
        event.fields = sdk::pad::kSetAcc | sdk::pad::kSetNunchukAcc | (sample.hasStick ? sdk::pad::kSetStick : 0);
        event.values.acc = sample.acc;
        event.values.nunchukAcc = sample.nunchukAcc;
        event.values.stick = sample.stick;
        events.push_back(event);
    }
}

}  // namespace host
