// The console's Home Button Menu over the game. A Home press makes a request; the next Render within
// a quarter of a second runs the menu in a loop of its own while game, sound and rumble stop, and
// then resumes the game, resets the console or returns to the system menu as the player chose.
#pragma once

#include "foundation/memory/remote_heap.h"
#include "platform/input/controls.h"
#include "sdk/gx/gx_struct.h"
#include "sdk/hbm/hbm.h"
#include "sdk/types.h"

// The menu library's data record, its remote input and the data files as read.
struct SHomeMenuData {
    HBMDataInfo info;
    HBMControllerData controllers;
    void* soundBuffer;
    void* soundEffects;
    int layoutSize;
    int speakerSoundSize;
    int messageSize;
    int configSize;
    int soundEffectSize;
};

class CWiiHomeMenu {
public:
    // The folder of the menu's data files on the disc.
    static const char* const kDataFolder;
    static constexpr u32 kHeapBytes = 2 * 1024 * 1024;
    static constexpr u32 kWorkBytes = 524288;
    static constexpr u32 kSoundBufferBytes = 100096;
    // A request older than this when Render comes is dropped.
    static constexpr u32 kRequestLifetimeMs = 250;
    // The wide-screen stretch of the menu: 26/19.
    static constexpr float kWideAdjust = 1.3684211f;

    // Prepares the memory and the data files; once, while the first start-up screen is set up.
    static void Initialize();
    // Takes any Home request the remotes made; whether a request is pending (false until initialised).
    static bool Update();
    static bool IsShowing() { return mShowing; }
    // Runs the menu when a request is pending.
    static void Render();

    // Reads a whole data file into the menu's heap; size becomes its length rounded up to 32 bytes.
    static void* HomeButtonReadDVDFile(const char* folder, const char* name, int& size);
    static void HomeButtonInitInfo(HBMDataInfo* info);
    // The graphics state and projection the menu draws with.
    static void InitHomeGX();

    static bool mInitialized;
    static bool mShowing;
    static GXRenderModeObj m_HomeMode;
    static SHomeMenuData m_HomeData;
};

// What the menu asks of the game, which registers it at start-up; a null entry does nothing.
struct SHomeMenuHooks {
    // Pauses the running game; whether it was paused already (false without a game).
    bool (*pauseGame)();
    // The game goes on as it was before the menu (paused or not).
    void (*resumeGame)(bool wasPaused);
    // The menu was up this many milliseconds, which the start-up screens' wrist-strap reminder does
    // not count.
    void (*menuClosed)(int milliseconds);
};
extern SHomeMenuHooks gHomeMenuHooks;

// The menu library's sound callback.
int OnHBMSound(int event, int id);

// The start-up's preparation of the menu once the renderer is bound. The menu's memory and files are
// made ready when the art archive is mounted (Initialize), so there is nothing left to do here.
void wiiHomeButtonPrep();

extern CRemoteHeap g_HbmHeap;
extern void* g_pHbmHeapMemory;
// getTimeMs of the last Home request.
extern u32 sRequestHomeTime;
