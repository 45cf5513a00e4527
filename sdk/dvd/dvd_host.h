// Host control of the disc stand-in: used by the host entry point and by tests, never by the system.
#pragma once

#include "sdk/types.h"

namespace sdk::dvd {

// The folder that stands for the disc; names never resolve outside it.
void setDiscRoot(const char* folder);
const char* discRoot();
// The writable output folder; the disc lookup looks here first, so written files read back. Makes the
// folder; false when it cannot be made or written (an empty name sets no folder and succeeds).
bool setOutputRoot(const char* folder);
const char* outputRoot();

// Status queries a read stays in progress before it completes (1: the first query completes it).
void setReadLatency(int polls);

// The fault plan. Each injected drive error lasts for the given number of status queries (a negative
// count: for ever), one after another; meanwhile reads make no progress and report the error.
void injectDriveError(s32 driveStatus, int polls);
// The next read to complete reports this result (a short count, or -1 for a failed read) and delivers
// only that many bytes.
void injectReadResult(s32 result);
// The next read to complete is cancelled instead.
void injectCancel();
// Forgets the fault plan, every queued read and the latency.
void resetDrive();

// Reads queued and not yet completed or cancelled; reads queued since start-up.
int pendingReads();
int readsIssued();

}  // namespace sdk::dvd
