// The Home Button Menu library as the program calls it: a modal menu over the game with three ways
// out (back to the game, reset the console, return to the system menu). The program gives it its
// data files, memory and remote input, runs HBMCalc and HBMDraw once a frame and asks which button
// was chosen.
#pragma once

#include "sdk/pad/pad.h"
#include "sdk/types.h"

// What HBMCalc and HBMGetSelectBtnNum answer.
enum HBMSelectBtnNum {
    HBM_SELECT_NULL = -1,    // still showing
    HBM_SELECT_HOMEBTN = 0,  // closed with the Home button: back to the game
    HBM_SELECT_BTN1 = 1,     // return to the system menu
    HBM_SELECT_BTN2 = 2,     // reset the console
    HBM_SELECT_BTN3 = 3,
    HBM_SELECT_BTN4 = 4,
};

typedef int (*HBMSoundCallback)(int event, int id);

// The data the menu runs on, in this order.
struct HBMDataInfo {
    void* layoutBuf;       // the menu layout archive of the console's language
    void* spkSeBuf;        // sounds for the remote's speaker
    void* msgBuf;          // the menu's messages
    void* configBuf;       // the menu configuration
    void* mem;             // work memory
    HBMSoundCallback soundCallback;
    int backFlag;
    int region;            // the menu's language
    int cursor;
    int messageFlag;
    u32 configBufSize;
    u32 memSize;
    f32 frameDelta;
    f32 adjustX;           // horizontal stretch of a wide screen (1.0 on 4:3)
    f32 adjustY;
    void* pAllocator;
};

constexpr int HBM_CONTROLLER_COUNT = 4;

// One remote's input for a frame: its samples (null when the remote is not there) and pointer.
struct HBMKPadData {
    KPADStatus* kpad;
    f32 x;
    f32 y;
    BOOL useDevCursor;
};

struct HBMControllerData {
    HBMKPadData wiiCon[HBM_CONTROLLER_COUNT];
};

// Bytes of sound work memory the menu's sounds need.
constexpr u32 HBM_SOUND_WORK_SIZE = 100096;

void HBMCreate(const HBMDataInfo* info);
void HBMInit();
void HBMSetAdjustFlag(BOOL adjust);
void HBMCreateSound(void* soundData, void* memory, u32 memorySize);
void HBMUpdateSound();
// A frame of the menu's logic; the chosen button once the player has chosen, else HBM_SELECT_NULL.
HBMSelectBtnNum HBMCalc(const HBMControllerData* controllers);
// Draws the menu with the graphics state the program set up for it.
void HBMDraw();
HBMSelectBtnNum HBMGetSelectBtnNum();
void HBMDeleteSound();
void HBMDelete();
