// GameCube controller ports (PAD), Wii Remotes (WPAD) and their processed samples (KPAD), as the
// program calls them.
#pragma once

#include "sdk/types.h"

#define PAD_CHAN0_BIT 0x80000000u
#define PAD_CHAN1_BIT 0x40000000u
#define PAD_CHAN2_BIT 0x20000000u
#define PAD_CHAN3_BIT 0x10000000u

#define WPAD_MAX_CONTROLLERS 4
#define WPAD_MOTOR_STOP 0
#define WPAD_MOTOR_RUMBLE 1

// Results of the remote library.
#define WPAD_ERR_NONE 0
#define WPAD_ERR_NO_CONTROLLER -1
#define WPAD_ERR_BUSY -2
#define WPAD_ERR_TRANSFER -3
#define WPAD_ERR_INVALID -4

// Device types reported by WPADProbe.
#define WPAD_DEV_CORE 0
#define WPAD_DEV_FREESTYLE 1
#define WPAD_DEV_CLASSIC 2
#define WPAD_DEV_NOT_FOUND 253
#define WPAD_DEV_UNKNOWN 255

// Buttons of the remote; the Nunchuk's Z and C share the word.
#define WPAD_BUTTON_LEFT 0x0001
#define WPAD_BUTTON_RIGHT 0x0002
#define WPAD_BUTTON_DOWN 0x0004
#define WPAD_BUTTON_UP 0x0008
#define WPAD_BUTTON_PLUS 0x0010
#define WPAD_BUTTON_2 0x0100
#define WPAD_BUTTON_1 0x0200
#define WPAD_BUTTON_B 0x0400
#define WPAD_BUTTON_A 0x0800
#define WPAD_BUTTON_MINUS 0x1000
#define WPAD_BUTTON_Z 0x2000
#define WPAD_BUTTON_C 0x4000
#define WPAD_BUTTON_HOME 0x8000

// Battery levels of WPADInfo::battery.
#define WPAD_BATTERY_LEVEL_CRITICAL 0
#define WPAD_BATTERY_LEVEL_MAX 4

// Data formats of a sample; 0, 3 and 6 carry no accelerometer data.
#define WPAD_FMT_CORE 0
#define WPAD_FMT_CORE_ACC 1
#define WPAD_FMT_CORE_ACC_DPD 2
#define WPAD_FMT_FREESTYLE 3
#define WPAD_FMT_FREESTYLE_ACC 4
#define WPAD_FMT_FREESTYLE_ACC_DPD 5
#define WPAD_FMT_CLASSIC 6

#define KPAD_MAX_READ_BUFS 16

struct KPADVec2 {
    f32 x;
    f32 y;
};

struct KPADVec3 {
    f32 x;
    f32 y;
    f32 z;
};

// The Nunchuk's part of a sample.
struct KPADFSStatus {
    KPADVec2 stick;
    KPADVec3 acc;
    f32 acc_value;
    f32 acc_speed;
};

// The MotionPlus's part of a sample: rotation rates about the three axes (turns a second).
struct KPADMPStatus {
    KPADVec3 mpls;
};

// One processed sample of a remote.
struct KPADStatus {
    u32 hold;
    u32 trig;
    u32 release;
    KPADVec3 acc;
    f32 acc_value;
    f32 acc_speed;
    KPADVec2 pos;
    KPADVec2 vec;
    f32 speed;
    KPADVec2 horizon;
    KPADVec2 hori_vec;
    f32 hori_speed;
    f32 dist;
    f32 dist_vec;
    f32 dist_speed;
    KPADVec2 acc_vertical;
    u8 dev_type;
    s8 wpad_err;
    s8 dpd_valid_fg;
    u8 data_format;
    KPADFSStatus fs;
    KPADMPStatus mp;
};

// The answer of an information request.
struct WPADInfo {
    BOOL dpd;
    BOOL speaker;
    BOOL attach;
    BOOL lowBat;
    BOOL nearempty;
    u8 battery;
    u8 led;
    u8 protocol;
    u8 firmware;
};

typedef void (*WPADCallback)(s32 channel, s32 result);
typedef void* (*WPADAlloc)(u32 size);
typedef u8 (*WPADFree)(void* block);

BOOL PADInit();
BOOL PADRecalibrate(u32 mask);

void WPADRegisterAllocator(WPADAlloc alloc, WPADFree free);
void WPADInit();
void WPADShutdown();
void WPADSetAcceptConnection(BOOL accept);
// Result of the channel's connection, and the type of device plugged into the remote.
s32 WPADProbe(s32 channel, u32* type);
// The answer arrives through the callback at a later status query (WPADProbe) of the channel.
s32 WPADGetInfoAsync(s32 channel, WPADInfo* info, WPADCallback callback);
void WPADDisconnect(s32 channel);
void WPADControlMotor(s32 channel, u32 command);

void KPADInit();
void KPADShutdown();
// Up to length samples that arrived since the last read, newest first; the count read.
s32 KPADRead(s32 channel, KPADStatus* samples, u32 length);
void KPADSetFSStickClamp(s8 min, s8 max);
void KPADEnableDPD(s32 channel);
void KPADDisableDPD(s32 channel);
void KPADEnableAimingMode(s32 channel);
void KPADDisableAimingMode(s32 channel);
// The accelerometer's play radius and sensitivity of the remote's sample processing, kept per remote
// (0 and 1 until set). The stand-in keeps them for the program to read back; samples are not
// filtered by them. An invalid channel reads 0 and 1 and ignores a set.
void KPADGetAccParam(s32 channel, f32* playRadius, f32* sensitivity);
void KPADSetAccParam(s32 channel, f32 playRadius, f32 sensitivity);
