// Every read from the game disc: fifteen read slots over the disc library, a batch form for large
// aligned chunk reads, and a synchronous read with error checks. A status query watches the drive and
// hands drive errors to the disc-error screens, then re-issues the read.
#pragma once

#include "sdk/dvd/dvd.h"
#include "sdk/types.h"

struct SFileInfo;

enum EAsyncLoadState {
    kAsyncSlotFree = 0,
    kAsyncSlotReading = 1,
    kAsyncStatusInProgress = 2,
    kAsyncSlotBatchIdle = 3,
    kAsyncStatusCancelled = 4,
    kAsyncSlotComplete = 5,
    kAsyncSlotFailed = -1,
};

struct SAsyncLoadSlot {
    int state;
    DVDFileInfo fileInfo;
    char name[256];
    int offset;
    int entryNum;
    int discPosition;
    int fileStart;
    int length;
    int readLength;
    int headSkip;
    u8* buffer;
    u8* destination;
};

// Slot 0 is never used: a slot number of 0 means "no slot".
constexpr int kAsyncLoadSlots = 16;
extern SAsyncLoadSlot loadList[kAsyncLoadSlots];
extern int dvdErrorCode;

// Results of errorCheckDVDRead besides the byte count.
constexpr int kDiscReadRetry = -1;  // the drive had trouble; re-open and read again
constexpr int kDiscReadFailed = -2; // the drive was well but the read came back short or failed

void initAsyncIO();
void killAsyncIO();

int asyncLoadBegin(const SFileInfo& file, int offset, int length, void* destination);
int asyncLoadBegin(const SFileInfo& file, int offset, int length, void* destination, int unused);
int asyncLoadGetStatus(int slot);
void asyncLoadClose(int slot);
void asyncCallback(s32 result, DVDFileInfo* fileInfo);

int asyncLoadBatchBegin(const SFileInfo& file, void* buffer);
int asyncLoadBatchChunkOpen(int slot, int offset, int size);
int asyncLoadBatchGetStatus(int slot, bool cancelIsError);
void asyncLoadBatchChunkClose(int slot);
void asyncLoadBatchEnd(int slot);

// Reads length bytes (cut down to a multiple of 32) at position and waits for them, showing the
// disc-error screens meanwhile. The byte count, kDiscReadRetry or kDiscReadFailed.
int errorCheckDVDRead(DVDFileInfo* fileInfo, void* buffer, int length, int position);
void errorCheckCallback(s32 result, DVDFileInfo* fileInfo);
