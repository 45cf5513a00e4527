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

void initControls();
void killControls();
void pollControls();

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
