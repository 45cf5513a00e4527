// Host control of the flash-memory stand-in: the folder that stands for it, its quota, and the fault
// plan with which tests make it fail.
#pragma once

#include "sdk/nand/nand.h"

#include <string>

namespace sdk::nand {

// The folder that stands for the flash memory; it and the home and "/tmp" directories are created
// when missing. False when the folder cannot be made.
bool setRoot(const char* folder);
const char* root();
// Takes the folder for this process until it ends, so two runs never write one flash memory over each
// other, and then clears what an ended run left unfinished: the flash memory's "/tmp" (which the console
// empties when a game starts) and the half-written files of interrupted commits. 0, or the host's error
// (EWOULDBLOCK: another process holds the folder).
int lockRoot();
// Where a flash-memory path (absolute, or relative to the current directory) lies on the host; empty
// when the name is not a valid flash-memory name.
std::string hostPath(const char* path);
const char* homeDir();

// The home directory's quota, in 16 KB blocks and in files.
constexpr u32 kDefaultQuotaBlocks = 4096;
constexpr u32 kDefaultQuotaFiles = 64;
void setQuota(u32 blocks, u32 files);
u32 usedBlocks();
u32 usedFiles();

enum ECall {
    kCallOpen,
    kCallClose,
    kCallRead,
    kCallWrite,
    kCallSeek,
    kCallReadAsync,
    kCallGetLength,
    kCallCreate,
    kCallDelete,
    kCallMove,
    kCallCheck,
    kCallGetHomeDir,
    kCallGetCurrentDir,
    kCallChangeDir,
    kCallCount
};

// Fault plan: each fault waits for `skip` calls of its kind to pass, then acts on the next one.
// A result is answered instead of doing the call.
void injectResult(ECall call, s32 result, int skip = 0);
// A read returns at most this many bytes.
void injectShortRead(u32 bytes, int skip = 0);
// A read returns its data with the byte at this offset (counted from the read's start) flipped.
void injectCorruption(u32 offset, u8 xorMask, int skip = 0);
// NANDCheck answers this instead of measuring.
void injectCheckAnswer(u32 answer, int skip = 0);
void clearFaults();

int callCount(ECall call);
// Forgets the fault plan, the call counts, the open files and the quota; the current directory
// returns to the root. The folder stays.
void reset();
int openFileCount();

}  // namespace sdk::nand
