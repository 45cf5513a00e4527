// The recorded input file of the controller stand-in, read into events the stand-in plays frame by frame.
#pragma once

#include "sdk/pad/pad_host.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sdk::pad {

// Which fields an event gives.
enum {
    kSetConnected = 1 << 0,
    kSetBattery = 1 << 1,
    kSetButtons = 1 << 2,
    kSetPointer = 1 << 3,
    kSetDistance = 1 << 4,
    kSetHorizon = 1 << 5,
    kSetAcc = 1 << 6,
    kSetGyro = 1 << 7,
    kSetStick = 1 << 8,
    kSetNunchukAcc = 1 << 9,
    kSetError = 1 << 10,
    kSetFormat = 1 << 11,
};

// One line of the file: a change of what a remote shows from its frame on, or one motion sample of
// that frame.
struct InputEvent {
    int frame;
    int channel;
    bool isSample;
    u32 fields;
    // What the line sets; its samples are kept one event each, so a long recording stays small.
    RemoteValues values;
    // A sample's error code and data format.
    s8 error;
    int format;
};

// The most events the host keeps for one recording (a recording is played from memory), and the longest
// line it reads.
constexpr size_t kMaxInputEvents = size_t{1} << 21;
constexpr size_t kMaxInputLineBytes = 4096;

// The widest values a recording gives, beyond what a remote reports: on each axis of an acceleration (in g,
// the remote's and the Nunchuk's) and of a MotionPlus rate, and the pointer's distance. The game works
// with products of them in whole numbers, which a value the sensors cannot give would overflow.
constexpr f32 kMaxRecordedMotion = 16.0f;
constexpr f32 kMaxRecordedDistance = 16.0f;

// Reads a recording a line at a time, so a file is never held whole. Each line is given without its
// line end; false with the error naming the line, else hasEvent says whether the line gave an event
// (blank and comment lines do not).
class InputRecordingParser {
public:
    explicit InputRecordingParser(size_t maxEvents = kMaxInputEvents) : mMaxEvents(maxEvents) {}
    bool readLine(std::string_view line, InputEvent& event, bool& hasEvent, std::string& error);

private:
    size_t mMaxEvents;
    size_t mEvents = 0;
    int mLineNumber = 0;
    int mLastFrame = 0;
    int mSamplesInFrame[WPAD_MAX_CONTROLLERS] = {};
};

// Events in file order; frames never go backwards. On failure the error names the line.
bool parseInputRecording(std::string_view text, std::vector<InputEvent>& events, std::string& error);
bool parseInputRecording(const char* text, std::vector<InputEvent>& events, std::string& error);

// The line of the file that gives the event, without its line end: read back, it gives the same event.
// Only what the format can say is written (a connected device other than a Nunchuk is a plain remote).
std::string formatInputEvent(const InputEvent& event);

// Applies a change, or appends a sample (up to the library's limit per frame).
void applyInputEvent(const InputEvent& event, RemoteState& state);

}  // namespace sdk::pad
