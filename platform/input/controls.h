// Controller polling: every remote is read once a frame into the controller records, rumble runs
// down, and the idle timer of the attract mode is kept.
#pragma once

#include "sdk/pad/pad.h"

constexpr int kPadChannelCount = 4;
// A remote is asked for its information this long after it is first seen.
constexpr u32 kPadInfoRequestDelayMs = 250;
constexpr u32 kWpadHeapSize = 131072;

// This poll's and the previous poll's view of a channel.
struct ControllerStatus {
    s8 connected;
    s8 hasNunchuk;
};

class CForceFeedback {
public:
    CForceFeedback();
    // Strengths between 0 and 0.3 count as 0 but leave a running motor alone.
    void toggle(float low, float high, float duration);

    int channel;
    float timeLeft;
    int enabled;
    bool motorOn;
};

class CForceFeedbackManager {
public:
    static void toggle(int channel, float low, float high, float duration);
};

extern KPADStatus g_Status[kPadChannelCount];
extern int g_NumSamplesRead[kPadChannelCount];
// -1 no remote, 0 connected and ready, else the pending result of an information request.
extern int g_PadStatus[kPadChannelCount];
extern u32 g_PadConnectTime[kPadChannelCount];
extern u32 g_PadInfoReqTime[kPadChannelCount];
extern u32 g_PadInfoRecvTime[kPadChannelCount];
extern WPADInfo g_PadInfo[kPadChannelCount];
extern ControllerStatus gControllerStatus[kPadChannelCount];
extern ControllerStatus gPrevControllerStatus[kPadChannelCount];
extern CForceFeedback* gForceFeedback;
// Tells the game to re-check its controllers.
extern bool g_PadStateChange;
extern int gControllerListState;
extern bool g_bControllersActive;
extern void* wpadHeapPtr;
// Seconds since any remote was last used.
extern float gLastControllerInput;
// True while the Home Button Menu's own loop runs; the remote poll stays out of its way.
extern bool g_HandlingHomeButton;

// What the poll hands up to the game and its screens; the game fills it in at start-up, and until
// then each null entry does nothing.
struct SControlsHooks {
    // The game's share of a remote's samples of this poll, newest first: gestures and pointer smoothing.
    void (*feedGame)(int channel, const KPADStatus* samples, int sampleCount);
    // The number of players the game wants remotes for.
    int (*numPlayers)();
    // A button on remote 0 or 1 acknowledges the wrist-strap reminder of the start-up screens.
    void (*acknowledgeStrapScreen)();
    // Takes the remotes' Home requests for the Home Button Menu.
    bool (*updateHomeMenu)();
};
extern SControlsHooks gControlsHooks;

void initControls();
void killControls();
void pollControls();
// What every wait does each time round: polls the remotes, acts on Reset and Power and advances the
// asynchronous loads.
void idleCheck();

void readController(int channel, const KPADStatus* status, int samples);
void addController(int channel);
void padInfoCallback(s32 channel, s32 result);
bool wiiPadIsActive(int channel);
bool wiiPadHasNunchuk(int channel);
bool wiiPadBattIsLow(int channel);
void wiiDisconnectPad(int channel);

// Resets the idle timer when the port shows input; the poll advances the timer once a frame.
void UpdateLastIdleTime(int channel);
void ResetLastIdleTime();
float GetLastIdleTime();

void* allocForWPAD(u32 size);
u8 freeForWPAD(void* block);
void ValidateMPLS();
