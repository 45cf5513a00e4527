/*
 * Answers the PAD, WPAD and KPAD calls from remotes kept in sChannels, whose state comes from a
 * recording or from code that writes through remote(). There is no clock: reading a channel twice
 * moves on to the next frame, which plays that frame's events and then runs the frame hook.
 * KPADRead turns the waiting motion samples, or the lasting state if there are none, into
 * KPADStatus entries. WPADGetInfoAsync merely notes a request, and a later WPADProbe of the same
 * channel delivers the answer. The state is shared and has no lock, so calls must not overlap.
 */
#include "sdk/pad/pad.h"

#include "sdk/pad/input_recording.h"
#include "sdk/pad/pad_host.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

using sdk::pad::InputEvent;
using sdk::pad::RemoteSample;
using sdk::pad::RemoteState;

// The single info request a channel can have open. info points into the caller's memory and is
// written when the answer is delivered, so it must stay valid until the callback has run.
struct PendingInfo {
    bool active;
    WPADInfo* info;
    WPADCallback callback;
    int delay;
};

// state is what the remote shows now, as set by the recording or the host. The prev fields are
// what makeSample last reported, from which it works out presses and movement; the rest holds
// settings, set faults and counters for tests.
struct Channel {
    RemoteState state;
    // Set by the first read of a frame. A read that finds it set starts the next frame.
    bool readInFrame;
    // What the previous sample showed, for the changes a sample carries.
    u32 prevHold;
    KPADVec3 prevAcc;
    KPADVec3 prevNunchukAcc;
    KPADVec2 prevPointer;
    KPADVec2 prevHorizon;
    f32 prevDistance;
    u32 motor;
    bool dpd;
    bool aiming;
    f32 accPlayRadius;
    f32 accSensitivity;
    // kNoFault lets the connection decide the probe's answer; any other value is returned in its
    // place.
    s32 probeFault;
    s32 infoResult;
    PendingInfo pending;
    int infoRequests;
    int disconnects;
};

Channel sChannels[WPAD_MAX_CONTROLLERS];
// The recording is the stand-in's own data, not the console's: it lives in the host's memory, and a
// recording too large for it is refused rather than let run the console's heaps dry.
template <typename T>
struct HostAllocator {
    using value_type = T;
    HostAllocator() = default;
    template <typename U>
    HostAllocator(const HostAllocator<U>&) {}
    T* allocate(size_t count)
    {
        // The division guards the product: a count whose size in bytes would not fit in size_t is
        // refused instead of wrapping to a small block.
        void* block = count <= SIZE_MAX / sizeof(T) ? malloc(count * sizeof(T)) : nullptr;
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t) { free(block); }
    // The allocator holds no state, so a block from one can be freed by another. That lets a move
    // or swap hand over the recording's block without copying the events.
    bool operator==(const HostAllocator&) const { return true; }
};

using Recording = std::vector<InputEvent, HostAllocator<InputEvent>>;
Recording sRecording;
// Index of the first event not played yet. It only grows until a recording is loaded or reset.
size_t sNextEvent = 0;
int sFrame = 0;
void (*sFrameHook)(int frame) = nullptr;
sdk::HostRing<sdk::pad::MotorEvent> sMotorLog(sdk::pad::kMotorLogLength);
// How many status queries go by before an answer; copied into a request when it is made.
int sInfoDelay = 0;
u32 sRecalibrateMask = 0;
bool sInitialised = false;
bool sAcceptConnections = false;
WPADAlloc sAlloc = nullptr;
WPADFree sFree = nullptr;
// The library's own working memory, taken from the allocator the program registered.
void* sWorkArea = nullptr;
constexpr u32 kWorkAreaSize = 0x4000;
s8 sStickClampMin = 0;
s8 sStickClampMax = 0;
constexpr f32 kDefaultAccPlayRadius = 0.0f;
constexpr f32 kDefaultAccSensitivity = 1.0f;

bool validChannel(s32 channel)
{
    return channel >= 0 && channel < WPAD_MAX_CONTROLLERS;
}

// Clears everything, then sets the defaults that differ from zero.
void resetChannel(Channel& channel)
{
    channel = Channel{};
    channel.state = sdk::pad::defaultRemoteState();
    // Matches the starting horizon, so that the first sample shows no movement; from zero it would
    // seem to jump by (1, 0).
    channel.prevHorizon = channel.state.horizon;
    channel.dpd = true;
    channel.accPlayRadius = kDefaultAccPlayRadius;
    channel.accSensitivity = kDefaultAccSensitivity;
    channel.probeFault = sdk::pad::kNoFault;
    channel.infoResult = WPAD_ERR_NONE;
}

// Plays the recording's events of the current frame.
void applyFrameEvents()
{
    // The events are in frame order, so the loop can stop at the first one of a later frame.
    // Events of the same frame are applied in file order, which samples depend on.
    while (sNextEvent < sRecording.size() && sRecording[sNextEvent].frame <= sFrame) {
        const InputEvent& event = sRecording[sNextEvent++];
        applyInputEvent(event, sChannels[event.channel].state);
    }
}

// A remote that is off (or that the library cannot hear) hands over nothing of this frame: its waiting
// motion samples go, so a remote that comes back gives the samples of its own frame only, and its button
// history starts again, so a button held when it comes back is a new press.
void forgetWhileUnheard(Channel& channel)
{
    channel.state.sampleCount = 0;
    // A remote that is still connected but has a fault set keeps its history, so a button held
    // through the fault is not reported as a new press.
    if (!channel.state.connected) {
        channel.prevHold = 0;
    }
}

// The order matters: leftovers of remotes that are off go first, then the new events come in. The
// other way round, the new frame's samples of a remote that has just connected could be lost.
void advanceFrame()
{
    ++sFrame;
    for (Channel& channel : sChannels) {
        channel.readInFrame = false;
        // Unread, the frame's samples of a remote that is off would still be waiting when it comes back.
        if (!channel.state.connected) {
            forgetWhileUnheard(channel);
        }
    }
    applyFrameEvents();
    // The hook runs after the events, so it sees the new frame's state and can still change it
    // before the read goes on.
    if (sFrameHook != nullptr) {
        sFrameHook(sFrame);
    }
}

f32 length(const KPADVec3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

f32 distanceBetween(const KPADVec3& a, const KPADVec3& b)
{
    return length(KPADVec3{a.x - b.x, a.y - b.y, a.z - b.z});
}

// A set fault outranks the connection, even for a remote that is off.
s32 probeResult(const Channel& channel)
{
    if (channel.probeFault != sdk::pad::kNoFault) {
        return channel.probeFault;
    }
    return channel.state.connected ? WPAD_ERR_NONE : WPAD_ERR_NO_CONTROLLER;
}

// Builds one entry and moves the prev fields on to it, so it must be called once per sample,
// oldest first; otherwise the speeds and differences are measured from the wrong one.
KPADStatus makeSample(Channel& channel, const RemoteSample& motion, bool first)
{
    const RemoteState& state = channel.state;
    const bool nunchuk = state.deviceType == WPAD_DEV_FREESTYLE;
    KPADStatus sample = {};
    sample.hold = state.buttons;
    // With A held before and A and B held now, trig has B alone and release is empty. The buttons
    // are the same for all samples of a read, so the changes go to the first one made.
    sample.trig = first ? state.buttons & ~channel.prevHold : 0;
    sample.release = first ? channel.prevHold & ~state.buttons : 0;
    channel.prevHold = state.buttons;

    sample.acc = motion.acc;
    sample.acc_value = length(motion.acc);
    sample.acc_speed = distanceBetween(motion.acc, channel.prevAcc);
    channel.prevAcc = motion.acc;

    // With the pointer unseen or switched off, the pointer and distance fields stay zero and the
    // previous values are kept. When it returns, its movement is measured from where it was last
    // reported.
    const bool pointer = state.pointerValid && channel.dpd;
    if (pointer) {
        sample.dpd_valid_fg = 2;
        sample.pos = state.pointer;
        sample.vec = {state.pointer.x - channel.prevPointer.x, state.pointer.y - channel.prevPointer.y};
        sample.speed = std::sqrt(sample.vec.x * sample.vec.x + sample.vec.y * sample.vec.y);
        sample.dist = state.distance;
        // Signed, so it tells nearer from farther; dist_speed is its size alone.
        sample.dist_vec = state.distance - channel.prevDistance;
        sample.dist_speed = std::fabs(sample.dist_vec);
        channel.prevPointer = state.pointer;
        channel.prevDistance = state.distance;
    }
    sample.horizon = state.horizon;
    sample.hori_vec = {state.horizon.x - channel.prevHorizon.x, state.horizon.y - channel.prevHorizon.y};
    sample.hori_speed = std::sqrt(sample.hori_vec.x * sample.hori_vec.x + sample.hori_vec.y * sample.hori_vec.y);
    channel.prevHorizon = state.horizon;

    // The library's vertical-plane acceleration: along the remote's length and across its face.
    sample.acc_vertical = {motion.acc.y, motion.acc.z};

    sample.dev_type = static_cast<u8>(state.deviceType);
    sample.wpad_err = motion.error;
    // A format given in the recording wins; otherwise it follows from whether a Nunchuk is
    // attached.
    if (motion.format != sdk::pad::kDefaultFormat) {
        sample.data_format = static_cast<u8>(motion.format);
    } else {
        sample.data_format = nunchuk ? WPAD_FMT_FREESTYLE_ACC_DPD : WPAD_FMT_CORE_ACC_DPD;
    }
    // For other devices the Nunchuk part stays zero, whatever stick or nacc values the recording
    // sets.
    if (nunchuk) {
        sample.fs.stick = motion.hasStick ? motion.stick : state.stick;
        sample.fs.acc = motion.nunchukAcc;
        sample.fs.acc_value = length(motion.nunchukAcc);
        sample.fs.acc_speed = distanceBetween(motion.nunchukAcc, channel.prevNunchukAcc);
        channel.prevNunchukAcc = motion.nunchukAcc;
    }
    sample.mp.mpls = motion.gyro;
    return sample;
}

// An answer is delivered at a status query of its channel, once its delay has run out.
void deliverInfo(s32 channelIndex)
{
    Channel& channel = sChannels[channelIndex];
    PendingInfo& pending = channel.pending;
    if (!pending.active) {
        return;
    }
    // With a delay of 2, the first two probes count it down to 0 and the third delivers. With 0
    // the very next probe does.
    if (pending.delay > 0) {
        --pending.delay;
        return;
    }
    // Cleared before the callback runs, so the callback can ask for the next info at once without
    // getting WPAD_ERR_BUSY. Nothing below may read pending after that call.
    pending.active = false;
    s32 result = channel.infoResult;
    // The remote may have gone off since the request was made; that outranks the result set for
    // tests.
    if (!channel.state.connected) {
        result = WPAD_ERR_NO_CONTROLLER;
    }
    // The caller's info is written on success only, and a null info still gets its callback.
    if (result == WPAD_ERR_NONE && pending.info != nullptr) {
        WPADInfo& info = *pending.info;
        info = WPADInfo{};
        info.dpd = channel.dpd ? TRUE : FALSE;
        info.speaker = FALSE;
        info.attach = channel.state.deviceType == WPAD_DEV_FREESTYLE ? TRUE : FALSE;
        info.battery = channel.state.battery;
        // Levels 0 and 1 count as low.
        info.lowBat = channel.state.battery <= 1 ? TRUE : FALSE;
        info.nearempty = channel.state.battery == WPAD_BATTERY_LEVEL_CRITICAL ? TRUE : FALSE;
        // One bit for the channel: channel 2 gives 4.
        info.led = static_cast<u8>(1u << channelIndex);
    }
    if (pending.callback != nullptr) {
        pending.callback(channelIndex, result);
    }
}

struct StandInStart {
    StandInStart() { sdk::pad::reset(); }
};
// Puts the remotes in their default state before the program starts. It has to stand below the
// recording and the motor log, since objects of one file are constructed in order and reset() uses
// both.
const StandInStart sStart;

}  // namespace

BOOL PADInit()
{
    return TRUE;
}

BOOL PADRecalibrate(u32 mask)
{
    sRecalibrateMask = mask;
    return TRUE;
}

// Must come before WPADInit for the library to take its work area. The free function in force at
// WPADShutdown has to fit the allocator that was used.
void WPADRegisterAllocator(WPADAlloc alloc, WPADFree free)
{
    sAlloc = alloc;
    sFree = free;
}

void WPADInit()
{
    // A repeated init keeps the area it has. Without an allocator, initialising still succeeds,
    // just with no area.
    if (sWorkArea == nullptr && sAlloc != nullptr) {
        sWorkArea = sAlloc(kWorkAreaSize);
    }
    sInitialised = true;
}

void WPADShutdown()
{
    if (sWorkArea != nullptr && sFree != nullptr) {
        sFree(sWorkArea);
    }
    // Lets a later WPADInit take a new area. The remotes and the registered allocator outlast a
    // shutdown.
    sWorkArea = nullptr;
    sInitialised = false;
    sAcceptConnections = false;
}

void WPADSetAcceptConnection(BOOL accept)
{
    sAcceptConnections = accept != FALSE;
}

s32 WPADProbe(s32 channel, u32* type)
{
    if (!validChannel(channel)) {
        if (type != nullptr) {
            *type = WPAD_DEV_NOT_FOUND;
        }
        return WPAD_ERR_INVALID;
    }
    // Comes before the result is worked out, so a callback runs inside this call and what it
    // changes already shows in the answer.
    deliverInfo(channel);
    const Channel& c = sChannels[channel];
    const s32 result = probeResult(c);
    if (type != nullptr) {
        // A busy remote is still known to be there, so its type is given as well.
        const bool seen = result == WPAD_ERR_NONE || result == WPAD_ERR_BUSY;
        *type = seen ? c.state.deviceType : WPAD_DEV_NOT_FOUND;
    }
    return result;
}

// Just notes the request; info is not filled when this returns. An invalid channel, a remote that
// is off or a request still open is refused, and then no callback follows.
s32 WPADGetInfoAsync(s32 channel, WPADInfo* info, WPADCallback callback)
{
    if (!validChannel(channel)) {
        return WPAD_ERR_INVALID;
    }
    Channel& c = sChannels[channel];
    if (!c.state.connected) {
        return WPAD_ERR_NO_CONTROLLER;
    }
    if (c.pending.active) {
        return WPAD_ERR_BUSY;
    }
    // Counts accepted requests, not those refused above.
    ++c.infoRequests;
    c.pending = PendingInfo{true, info, callback, sInfoDelay};
    return WPAD_ERR_NONE;
}

// Turns the remote off until a connect line of the recording or the host brings it back. An info
// request still open is answered with WPAD_ERR_NO_CONTROLLER at the next probe. The motor stops
// without an entry in the motor log.
void WPADDisconnect(s32 channel)
{
    if (!validChannel(channel)) {
        return;
    }
    Channel& c = sChannels[channel];
    ++c.disconnects;
    c.state.connected = false;
    c.state.deviceType = WPAD_DEV_NOT_FOUND;
    c.motor = WPAD_MOTOR_STOP;
}

void WPADControlMotor(s32 channel, u32 command)
{
    if (!validChannel(channel)) {
        return;
    }
    // Kept and logged even when the remote is off; the log entry carries the frame of the command.
    sChannels[channel].motor = command;
    sMotorLog.push({sFrame, channel, command});
}

void KPADInit() {}

void KPADShutdown() {}

s32 KPADRead(s32 channel, KPADStatus* samples, u32 length)
{
    // A call that can return nothing leaves the frame as it is.
    if (!validChannel(channel) || samples == nullptr || length == 0) {
        return 0;
    }
    Channel& c = sChannels[channel];
    // This is what moves time on. Reading channels 0, 1 and then 0 again starts a new frame at the
    // third read, so a program that reads each remote once per round gets one frame per round.
    if (c.readInFrame) {
        advanceFrame();
    }
    // Has to follow advanceFrame, which clears the flag for all channels.
    c.readInFrame = true;
    const s32 probe = probeResult(c);
    // The connection is tested by itself because a set probe result can say busy for a remote that
    // is off. A busy remote that is connected still gives samples.
    if (!c.state.connected || (probe != WPAD_ERR_NONE && probe != WPAD_ERR_BUSY)) {
        forgetWhileUnheard(c);
        return 0;
    }
    const RemoteState& state = c.state;
    RemoteSample motions[KPAD_MAX_READ_BUFS];
    int count = state.sampleCount;
    // A connected remote gives at least one sample per read; without sample lines it is made from
    // the lasting motion values.
    if (count == 0) {
        motions[0] = RemoteSample{state.acc, state.gyro, state.nunchukAcc};
        count = 1;
    } else {
        for (int i = 0; i < count; ++i) {
            motions[i] = state.samples[i];
        }
        // A read takes the samples that arrived since the last one.
        c.state.sampleCount = 0;
    }
    KPADStatus made[KPAD_MAX_READ_BUFS];
    // Made from oldest to newest, and all of them even when the caller has room for fewer, so that
    // the prev fields end at the newest.
    for (int i = 0; i < count; ++i) {
        made[i] = makeSample(c, motions[i], i == 0);
    }
    const int returned = count < static_cast<int>(length) ? count : static_cast<int>(length);
    for (int i = 0; i < returned; ++i) {
        // The newest comes first. With 3 made and room for 2, the caller gets made[2] and made[1].
        samples[i] = made[count - 1 - i];
    }
    return returned;
}

void KPADSetFSStickClamp(s8 min, s8 max)
{
    sStickClampMin = min;
    sStickClampMax = max;
}

void KPADEnableDPD(s32 channel)
{
    if (validChannel(channel)) {
        sChannels[channel].dpd = true;
    }
}

void KPADDisableDPD(s32 channel)
{
    if (validChannel(channel)) {
        sChannels[channel].dpd = false;
    }
}

void KPADEnableAimingMode(s32 channel)
{
    if (validChannel(channel)) {
        sChannels[channel].aiming = true;
    }
}

void KPADDisableAimingMode(s32 channel)
{
    if (validChannel(channel)) {
        sChannels[channel].aiming = false;
    }
}

// Either pointer may be null. An invalid channel gives the defaults, so the caller's variables are
// set in any case.
void KPADGetAccParam(s32 channel, f32* playRadius, f32* sensitivity)
{
    const bool valid = validChannel(channel);
    if (playRadius != nullptr) {
        *playRadius = valid ? sChannels[channel].accPlayRadius : kDefaultAccPlayRadius;
    }
    if (sensitivity != nullptr) {
        *sensitivity = valid ? sChannels[channel].accSensitivity : kDefaultAccSensitivity;
    }
}

void KPADSetAccParam(s32 channel, f32 playRadius, f32 sensitivity)
{
    if (validChannel(channel)) {
        sChannels[channel].accPlayRadius = playRadius;
        sChannels[channel].accSensitivity = sensitivity;
    }
}

namespace sdk::pad {

// Off, with a full battery, held level and at rest. parseLine starts its events from these values
// too.
RemoteState defaultRemoteState()
{
    RemoteState state = {};
    state.connected = false;
    state.deviceType = WPAD_DEV_NOT_FOUND;
    state.battery = WPAD_BATTERY_LEVEL_MAX;
    state.horizon = {1.0f, 0.0f};
    // Lying flat, the accelerometer feels gravity along z.
    state.acc = {0.0f, 0.0f, 1.0f};
    return state;
}

// Returns remotes, recording, frame, log and hook to the start. What the program registered or set
// up for the library itself (allocator, work area, initialised flag, stick clamp) is kept.
void reset()
{
    for (Channel& channel : sChannels) {
        resetChannel(channel);
    }
    // Swapping with an empty vector gives the memory back, where clear() would keep it reserved.
    Recording().swap(sRecording);
    sNextEvent = 0;
    sFrame = 0;
    sMotorLog.clear();
    sInfoDelay = 0;
    sRecalibrateMask = 0;
    sAcceptConnections = false;
    sFrameHook = nullptr;
}

// Gives the live state, which the host may change directly; later events of the recording
// overwrite what they name. An invalid channel gives channel 0, so the reference can be used in
// any case.
RemoteState& remote(int channel)
{
    return sChannels[validChannel(channel) ? channel : 0].state;
}

namespace {

// Starts the new recording at frame 0. The remotes keep their other state, such as connection and
// buttons, until an event changes it.
void playRecording(Recording&& events)
{
    sRecording = std::move(events);
    sNextEvent = 0;
    sFrame = 0;
    for (Channel& channel : sChannels) {
        channel.readInFrame = false;
        // Samples still waiting belong to the earlier recording and must go before frame 0's are
        // added.
        channel.state.sampleCount = 0;
    }
    // Plays frame 0 now, since advanceFrame counts up before it plays and the first read does not
    // advance.
    applyFrameEvents();
}

}  // namespace

bool loadInput(const char* text, std::string& error)
{
    std::vector<InputEvent> events;
    // Parsed in full before anything is replaced, so a bad text leaves the present recording
    // playing.
    if (!parseInputRecording(text, events, error)) {
        return false;
    }
    playRecording(Recording(events.begin(), events.end()));
    return true;
}

// Cuts the file into lines itself, feeds them to one parser and starts playing once the whole file
// was good. On any failure the present recording stays.
bool loadInputFile(const char* path, std::string& error)
{
    FILE* file = fopen(path, "rb");
    if (file == nullptr) {
        error = std::string("cannot open the input file \"") + path + "\": " + strerror(errno);
        return false;
    }
    // Read a line at a time: a long recording is never held whole as text.
    Recording events;
    sdk::pad::InputRecordingParser parser;
    // One line into the recording; false with the error when it is bad or the host has no room for it.
    const auto addLine = [&](const std::string& text) {
        InputEvent event;
        bool hasEvent = false;
        if (!parser.readLine(text, event, hasEvent, error)) {
            return false;
        }
        // The recording's allocator throws when the host is out of memory; here that becomes an
        // ordinary error that names the event it had no room for.
        try {
            if (hasEvent) {
                events.push_back(event);
            }
        } catch (const std::bad_alloc&) {
            error = "the recording is too long: the host has no memory for its " + std::to_string(events.size() + 1) +
                    "th change or sample";
            return false;
        }
        return true;
    };
    // Holds the piece of a line that runs on into the next block. If a block ends in "2 0 bu",
    // that text waits here and the next block is added to it.
    std::string line;
    char buffer[4096];
    size_t got = 0;
    bool parsed = true;
    while (parsed && (got = fread(buffer, 1, sizeof(buffer), file)) > 0) {
        for (size_t at = 0; parsed && at < got;) {
            const char* newline = static_cast<const char*>(memchr(buffer + at, '\n', got - at));
            const size_t end = newline != nullptr ? static_cast<size_t>(newline - buffer) : got;
            // A line past the longest one read is refused by the parser as soon as it passes it, not at a
            // line end that may never come (a stream of zero bytes has none).
            line.append(buffer + at, std::min(end - at, sdk::pad::kMaxInputLineBytes + 1 - line.size()));
            // The line is not complete yet, so wait for more. What waits is at most
            // kMaxInputLineBytes long, which keeps the subtraction above from going below zero.
            if (newline == nullptr && line.size() <= sdk::pad::kMaxInputLineBytes) {
                break;
            }
            parsed = addLine(line);
            line.clear();
            at = newline != nullptr ? end + 1 : got;
        }
    }
    const bool failed = ferror(file) != 0;
    // Saved before fclose, which may change errno.
    const int readError = errno;
    fclose(file);
    // A failed read is reported ahead of a bad line, as the text may simply have been cut short by
    // it.
    if (failed) {
        error = std::string("cannot read the input file \"") + path + "\": " + strerror(readError);
        return false;
    }
    // The last line may have no line end, in which case it is still waiting here.
    if (parsed && !line.empty()) {
        parsed = addLine(line);
    }
    if (!parsed) {
        error = std::string(path) + ": " + error;
        return false;
    }
    playRecording(std::move(events));
    return true;
}

int currentFrame()
{
    return sFrame;
}

// Calls the hook at once with the current frame, since advanceFrame would first call it for the
// next one and frame 0 would be missed. Loading a recording does not call it. Null removes the
// hook.
void setFrameHook(void (*hook)(int frame))
{
    sFrameHook = hook;
    if (hook != nullptr) {
        hook(sFrame);
    }
}

// kNoFault takes the fault away again. Besides the probe, a fault other than busy also stops
// KPADRead from giving samples.
void setProbeResult(int channel, s32 result)
{
    if (validChannel(channel)) {
        sChannels[channel].probeFault = result;
    }
}

// The result the callback gets, as long as the remote is still connected when the answer is
// delivered. With an error, the caller's info is not filled.
void setInfoResult(int channel, s32 result)
{
    if (validChannel(channel)) {
        sChannels[channel].infoResult = result;
    }
}

// Holds for requests made from now on; one already open keeps its own count. A negative number
// counts as 0.
void setInfoDelay(int queries)
{
    sInfoDelay = queries > 0 ? queries : 0;
}

u32 motorCommand(int channel)
{
    return validChannel(channel) ? sChannels[channel].motor : WPAD_MOTOR_STOP;
}

// The live log, not a copy: later commands add to it and reset() empties it.
const sdk::HostRing<MotorEvent>& motorLog()
{
    return sMotorLog;
}

bool pointerEnabled(int channel)
{
    return validChannel(channel) && sChannels[channel].dpd;
}

bool aimingMode(int channel)
{
    return validChannel(channel) && sChannels[channel].aiming;
}

int infoRequestCount(int channel)
{
    return validChannel(channel) ? sChannels[channel].infoRequests : 0;
}

int disconnectCount(int channel)
{
    return validChannel(channel) ? sChannels[channel].disconnects : 0;
}

u32 lastRecalibrateMask()
{
    return sRecalibrateMask;
}

bool acceptsConnections()
{
    return sAcceptConnections;
}

bool initialised()
{
    return sInitialised;
}

}  // namespace sdk::pad
