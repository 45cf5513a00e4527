// Host view of the controller stand-in: what each remote shows (set directly by tests, or played
// from a recorded input file frame by frame), the fault plan, and the records of what the program did.
//
// A frame of input lasts until the program reads a remote that it already read in that frame: one
// poll of all remotes is one frame.
#pragma once

#include "sdk/host_memory.h"
#include "sdk/pad/pad.h"

#include <string>

namespace sdk::pad {

constexpr int kDefaultFormat = -1;

// One motion sample of a remote.
struct RemoteSample {
    KPADVec3 acc;
    KPADVec3 gyro;
    KPADVec3 nunchukAcc;
    // The Nunchuk stick of this sample instead of the remote's current one.
    bool hasStick = false;
    KPADVec2 stick = {0.0f, 0.0f};
    // The library's error code of the sample, and its data format (kDefaultFormat: the one the
    // attached device gives).
    s8 error = 0;
    int format = kDefaultFormat;
};

// What one remote shows besides its motion samples: everything stays as it is until changed.
struct RemoteValues {
    bool connected;
    u32 deviceType;
    u8 battery;
    u32 buttons;
    bool pointerValid;
    KPADVec2 pointer;
    f32 distance;
    KPADVec2 horizon;
    KPADVec3 acc;
    KPADVec3 gyro;
    KPADVec2 stick;
    KPADVec3 nunchukAcc;
};

// What one remote shows, with the samples that the next read of the remote takes.
struct RemoteState : RemoteValues {
    // Oldest first. With none waiting, a read returns one sample made of the values above.
    int sampleCount;
    RemoteSample samples[KPAD_MAX_READ_BUFS];
};

// A remote switched off: no Nunchuk, full battery, level and pointing nowhere.
RemoteState defaultRemoteState();

// Every remote switched off, no recording, no faults, every record cleared, frame 0.
void reset();
RemoteState& remote(int channel);

// A recording replaces what the remotes show from frame 0 on (the format is in docs/running.md, "Recorded input").
bool loadInput(const char* text, std::string& error);
bool loadInputFile(const char* path, std::string& error);
int currentFrame();
// A live source of input (the window's remote played by hand): called at once for the current frame, then
// on the game thread as each later frame begins, once a recording's changes of that frame are in. It sets
// what the remotes show in the frame. Null: none; reset() removes it.
void setFrameHook(void (*hook)(int frame));

// Fault plan. A probe result other than kNoFault is answered by WPADProbe whatever the remote shows;
// the info result is what later information requests answer; the delay is how many status queries
// pass before an answer arrives.
constexpr s32 kNoFault = 1;
void setProbeResult(int channel, s32 result);
void setInfoResult(int channel, s32 result);
void setInfoDelay(int queries);

// Records.
struct MotorEvent {
    int frame;
    int channel;
    u32 command;
};
u32 motorCommand(int channel);
// The newest motor commands, oldest first.
constexpr size_t kMotorLogLength = 4096;
const sdk::HostRing<MotorEvent>& motorLog();
bool pointerEnabled(int channel);
bool aimingMode(int channel);
int infoRequestCount(int channel);
int disconnectCount(int channel);
u32 lastRecalibrateMask();
bool acceptsConnections();
bool initialised();

}  // namespace sdk::pad
