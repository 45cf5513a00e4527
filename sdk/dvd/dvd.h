// The disc drive as the program calls it. The disc is a host folder; reads are queued by priority and
// progress only when the program asks the drive for a status, so completion callbacks always run on
// the game thread, inside a status query.
#pragma once

#include "sdk/types.h"

#include <cstdio>

// Command and drive states.
enum {
    DVD_STATE_FATAL_ERROR = -1,
    DVD_STATE_END = 0,
    DVD_STATE_BUSY = 1,
    DVD_STATE_WAITING = 2,
    DVD_STATE_COVER_CLOSED = 3,
    DVD_STATE_NO_DISK = 4,
    DVD_STATE_COVER_OPEN = 5,
    DVD_STATE_WRONG_DISK = 6,
    DVD_STATE_MOTOR_STOPPED = 7,
    DVD_STATE_PAUSING = 8,
    DVD_STATE_IGNORED = 9,
    DVD_STATE_CANCELED = 10,
    DVD_STATE_RETRY = 11,
};

// Results handed to read callbacks besides a byte count.
enum {
    DVD_RESULT_FATAL_ERROR = -1,
    DVD_RESULT_CANCELED = -3,
};

struct DVDCommandBlock {
    s32 state;
};

struct DVDFileInfo;
typedef void (*DVDCallback)(s32 result, DVDFileInfo* fileInfo);

struct DVDFileInfo {
    DVDCommandBlock cb;
    s32 entryNum; // -1 while closed
    u32 length;
    DVDCallback callback;
};

void DVDInit();
BOOL DVDSetAutoFatalMessaging(BOOL enable);
// Where the disc's file-system table sits in MEM1 (at the arena's top on this host).
void* DVDGetFSTLocation();
// Entry number of a file on the disc, or -1 when the disc holds no such file. Names are matched
// without regard to case, with either separator.
s32 DVDConvertPathToEntrynum(const char* path);
BOOL DVDOpen(const char* path, DVDFileInfo* fileInfo);
BOOL DVDFastOpen(s32 entryNum, DVDFileInfo* fileInfo);
// Closing a file drops any read of it that has not completed; its callback is not called.
BOOL DVDClose(DVDFileInfo* fileInfo);
u32 DVDGetLength(const DVDFileInfo* fileInfo);
// Queues a read. The address must be 32-byte aligned, the length a multiple of 32 and the offset a
// multiple of 4; priority 0 is the most urgent, 3 the least. FALSE when the read cannot be queued.
BOOL DVDReadAsyncPrio(DVDFileInfo* fileInfo, void* address, s32 length, s32 offset, DVDCallback callback,
                      s32 priority);
s32 DVDGetCommandBlockStatus(const DVDCommandBlock* block);
s32 DVDGetDriveStatus();
// Cancels every queued read that the drive has not started.
void DVDDumpWaitingQueue();

// Files the program writes itself (logs, reports, the tweak file) go to the writable output folder,
// never to the disc. Names are disc-style names and stay inside that folder; missing folders on the
// way are created. Null when the file cannot be opened. The disc lookup finds these files first.
FILE* DVDOpenOutputFile(const char* name, const char* mode);
// Writes to and closes a file DVDOpenOutputFile opened. A file that cannot be opened, written or closed
// is said on standard error with its host path and the reason (once a file).
size_t DVDWriteOutputFile(FILE* file, const void* data, size_t bytes);
int DVDCloseOutputFile(FILE* file);
// Removes a plain file of the output folder (one that could not be written whole); 0 when it is gone.
int DVDRemoveOutputFile(const char* name);
