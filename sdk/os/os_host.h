// Host control of the OS stand-in: used by the host entry point and by tests, never by the system.
#pragma once

#include "sdk/os/os.h"

namespace sdk::os {

// Arena sizes; must be set before the first allocation (they default to the console's).
constexpr size_t kDefaultMem1Size = 24u * 1024u * 1024u;
constexpr size_t kDefaultMem2Size = 64u * 1024u * 1024u;
void setArenaSizes(size_t mem1Bytes, size_t mem2Bytes);
// Maps both arenas below 4 GiB the first time it is called; later calls do nothing.
void mapArenas();
// Address ranges of the two arenas as mapped.
uintptr_t mem1Begin();
uintptr_t mem1End();
uintptr_t mem2Begin();
uintptr_t mem2End();

// The AddressSanitizer build's leak checker reads both arenas for pointers to blocks of the host's
// allocator. Ranges of them that hold nothing live (what a heap keeps free) can be left unread: these
// gaps, in any order, replace those named before (past kMostLeakScanGaps they are read all the same).
// Elsewhere nothing is read and the call does nothing.
struct LeakScanGap {
    uintptr_t begin;
    uintptr_t end;
};
constexpr int kMostLeakScanGaps = 32;
void setLeakScanGaps(const LeakScanGap* gaps, int count);

// Runs fn(argument) on a thread whose stack lies below 4 GiB and returns its result.
int runOnLowStack(int (*fn)(void*), void* argument, size_t stackBytes);

// A thread that stays, waiting on a stack below 4 GiB, and runs one call at a time for its caller: for
// a host that makes many short calls into the console program (a fuzzer's inputs) without a new
// thread and stack for each. It lasts as long as the process.
struct LowStackThread;
LowStackThread* startLowStackThread(size_t stackBytes);
// Runs fn(argument) on the thread and returns its result once it is done.
int runOnLowStackThread(LowStackThread* thread, int (*fn)(void*), void* argument);

// Console buttons: calls the installed callback, as the console's interrupt would.
void pressReset();
void pressPower();

// Ctrl-C (SIGINT) and SIGTERM press Power: the press is delivered on the game thread at its next sleep
// (or retrace wait), so the program leaves as Power makes it, with exit code 0. A second Ctrl-C or
// SIGTERM ends the process at once with 128 + the signal's number.
void pressPowerOnInterrupt();
// Leaves a Power press pending, as an interrupt does: it reaches the program at the next defined point.
void pressPowerAtNextPoint();
// Delivers a Power press an interrupt left pending; called at the stand-ins' defined points.
void deliverPendingPresses();

// A fatal stop ends the process with kFatalExitCode instead of waiting for Reset or Power.
constexpr int kFatalExitCode = 3;
void setExitOnFatal(bool exitOnFatal);
bool exitOnFatal();

// The clock runs on real time unless it is manual; a manual clock moves only when told or slept.
void setManualClock(bool manual);
bool manualClock();
void advanceClock(OSTime ticks);
// The virtual console clock of a repeatable run (--seed): a manual clock from a fixed time after the
// console was switched on. The program's time is then only what it slept and waited for retraces (each
// exactly one retrace period of the video mode), so a run is the same whatever the host's speed; it is
// not paced to real time.
void startVirtualClock();
// Paces the virtual clock from now on: a sleep or a retrace wait also waits on the host's clock until its
// virtual time has come, so a repeatable run goes at the game's own pace (a window played by hand) and
// never ahead of real time. A sleep that wakes a little late is made up by the next; one later than a
// 60 Hz retrace (a load, a stalled host) starts the pace again from then. Starting or switching a clock
// ends the pacing.
void paceVirtualClock();
// The most a sleep of the paced clock woke past its time since the last call, in nanoseconds (0 without
// a paced clock).
s64 takePacedLateness();

// How long the console's own start-up (OSInit) takes on a manual clock: the program's random seed is
// the clock's reading soon after, so each time gives a run of its own (--seed).
void setStartUpTime(u32 milliseconds);

// Runs hook at every sleep of the program, once its time has passed (not while a fatal stop waits): for
// stand-ins whose work the console does on threads of their own, delivered at this defined point.
void addSleepHook(void (*hook)());

// The one exit path of calls that do not return on the console. It first runs the hooks that other
// stand-ins added (a frame still being written is finished), in the order they were added.
[[noreturn]] void endProcess(int exitCode, const char* why);
void addProcessEndHook(void (*hook)());

}  // namespace sdk::os
