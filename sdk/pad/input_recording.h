// The recorded input file of the controller stand-in, read into events the stand-in plays frame by frame.
#pragma once

#include "sdk/pad/pad_host.h"

#include <string>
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
    RemoteState values;
    // A sample's error code and data format.
    s8 error;
    int format;
};

// Events in file order; frames never go backwards. On failure the error names the line.
bool parseInputRecording(const char* text, std::vector<InputEvent>& events, std::string& error);

// Applies a change, or appends a sample (up to the library's limit per frame).
void applyInputEvent(const InputEvent& event, RemoteState& state);

}  // namespace sdk::pad
