// The disc drive as the program calls it. The disc is a host folder.
#pragma once

#include "sdk/types.h"

void DVDInit();
BOOL DVDSetAutoFatalMessaging(BOOL enable);
// Where the disc's file-system table sits in MEM1 (at the arena's top on this host).
void* DVDGetFSTLocation();
// Entry number of a file on the disc, or -1 when the disc holds no such file.
s32 DVDConvertPathToEntrynum(const char* path);
