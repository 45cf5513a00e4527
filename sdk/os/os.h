// The console OS as the program calls it: time base, arenas, the OS heap, threads and mutexes,
// Reset/Power callbacks and the calls that end the program.
#pragma once

#include "sdk/types.h"

typedef s64 OSTime;
typedef u32 OSTick;

// Bus clock of the console; the OS timer runs at a quarter of it.
constexpr u32 kOSBusClock = 243000000u;
constexpr u32 OSGetBusClock() { return kOSBusClock; }
#define OS_TIMER_CLOCK (OSGetBusClock() / 4)
#define OSMillisecondsToTicks(ms) ((OSTime)(ms) * (OS_TIMER_CLOCK / 1000))
#define OSTicksToMilliseconds(ticks) ((ticks) / (OS_TIMER_CLOCK / 1000))

void OSInit();
void OSReport(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A problem the program reports and goes on past, or stops for: a file that is missing, damaged or
// refused, a command that cannot run. The console's debugger shows it; here it goes to standard error
// (after what the debug output holds so far), one line "Sizzlebrook: MESSAGE" or several, so a user
// sees it even where the debug output goes unread.
void OSReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));

OSTime OSGetTime();
OSTick OSGetTick();
void OSSleepTicks(OSTime ticks);

// Alarms. On the console the handler runs in interrupt context; here due alarms fire on the game
// thread when it disables interrupts, so a flag an alarm sets is seen by the test that follows.
struct OSContext;
struct OSAlarm;
typedef void (*OSAlarmHandler)(OSAlarm* alarm, OSContext* context);
struct OSAlarm {
    OSAlarmHandler handler;
    OSTime fireTime;
    OSTime period;
    OSAlarm* next;
    bool armed;
};
void OSCreateAlarm(OSAlarm* alarm);
// First fires at start, then every period.
void OSSetPeriodicAlarm(OSAlarm* alarm, OSTime start, OSTime period, OSAlarmHandler handler);
void OSCancelAlarm(OSAlarm* alarm);
// Returns the previous state for OSRestoreInterrupts.
BOOL OSDisableInterrupts();
BOOL OSRestoreInterrupts(BOOL level);

// Arenas: MEM1 and MEM2, handed out from their low ends.
void* OSGetMEM1ArenaLo();
void* OSGetMEM1ArenaHi();
void OSSetMEM1ArenaLo(void* address);
void OSSetMEM1ArenaHi(void* address);
void* OSGetMEM2ArenaLo();
void* OSGetMEM2ArenaHi();
void OSSetMEM2ArenaLo(void* address);
void OSSetMEM2ArenaHi(void* address);

// The OS heap: one heap over a range of MEM1.
typedef int OSHeapHandle;
extern volatile OSHeapHandle __OSCurrHeap;
void* OSInitAlloc(void* arenaStart, void* arenaEnd, int maxHeaps);
OSHeapHandle OSCreateHeap(void* start, void* end);
OSHeapHandle OSSetCurrentHeap(OSHeapHandle heap);
void* OSAllocFromHeap(OSHeapHandle heap, u32 size);
void OSFreeToHeap(OSHeapHandle heap, void* block);
// Free bytes of the heap, or -1 when the heap is broken or unknown.
long OSCheckHeap(OSHeapHandle heap);

struct OSThread {
    u32 id;
};
OSThread* OSGetCurrentThread();
int OSCheckActiveThreads();

// Recursive, like the console's mutexes.
struct OSMutex {
    alignas(8) u8 storage[48];
};
void OSInitMutex(OSMutex* mutex);
void OSLockMutex(OSMutex* mutex);
void OSUnlockMutex(OSMutex* mutex);
BOOL OSTryLockMutex(OSMutex* mutex);

typedef void (*OSResetCallback)();
typedef void (*OSPowerCallback)();
OSResetCallback OSSetResetCallback(OSResetCallback callback);
OSPowerCallback OSSetPowerCallback(OSPowerCallback callback);

// Calls that never return on the console.
[[noreturn]] void OSRestart(u32 resetCode);
[[noreturn]] void OSShutdownSystem();
[[noreturn]] void OSReturnToMenu();
// Leaves for the system menu's data management screen (the save-memory dialog's way out).
[[noreturn]] void OSReturnToDataManager();
// Starts another console program in place of this one, with arguments ending in a null pointer.
[[noreturn]] void OSExecl(const char* programPath, const char* argument, ...);
// The OS's own stops: a panic names its source; the fatal screen shows a message in the given
// colours until the console is switched off. Neither returns.
[[noreturn]] void OSPanic(const char* file, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
struct GXColor;
[[noreturn]] void OSFatal(GXColor textColor, GXColor backgroundColor, const char* message);

// The debugger's view of a fatal stop: where it happened and why. The program parks itself afterwards.
void OSReportFatalStop(const char* file, int line, const char* message);

// Paired-single quantisation registers (no paired singles here; the values are only kept).
void OSSetGQR(int index, u32 value);
u32 OSGetGQR(int index);
