// GameCube controller ports (PAD) and Wii Remotes (WPAD) as the program calls them.
#pragma once

#include "sdk/types.h"

#define PAD_CHAN0_BIT 0x80000000u
#define PAD_CHAN1_BIT 0x40000000u
#define PAD_CHAN2_BIT 0x20000000u
#define PAD_CHAN3_BIT 0x10000000u

#define WPAD_MAX_CONTROLLERS 4
#define WPAD_MOTOR_STOP 0
#define WPAD_MOTOR_RUMBLE 1

BOOL PADRecalibrate(u32 mask);
void WPADControlMotor(s32 channel, u32 command);
