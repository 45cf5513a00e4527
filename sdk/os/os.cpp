/*
 * Stands in for the console's operating system on a Linux host: memory arenas below 4 GiB with
 * small heaps in them, a clock, alarms, mutexes, the Reset and Power callbacks, and the ways a
 * program ends. The arenas are mapped on first use and the heap calls carve blocks from ranges the
 * program passes in. The clock is either the host's or a counter that sleeps push forward,
 * optionally held to real time. OSSleepTicks ties much of this together: it delivers a waiting
 * Power press, moves the clock and runs the sleep hooks. Alarms have no timer behind them and fire
 * from OSDisableInterrupts, while the console's exits pass through endProcess, whose hooks run
 * before the process stops.
 */
#include "sdk/os/os.h"

#include "sdk/address_sanitizer.h"
#include "sdk/gx/gx_struct.h"
#include "sdk/os/os_host.h"

#include <pthread.h>
#include <sanitizer/lsan_interface.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The console's own addresses, used when this process has them free; any low address serves otherwise.
constexpr uintptr_t kPreferredMem1 = 0x80000000u;
// The 256 MiB between the two addresses is the most MEM1 may take before mapArenas gives up both
// of them.
constexpr uintptr_t kPreferredMem2 = 0x90000000u;

// begin and end are the mapping itself and stay put; lo and hi start out equal to them and are
// what the program moves as it claims memory. The leak scan uses begin and end, so moving lo or hi
// hides nothing from it.
struct Arena {
    uintptr_t begin = 0;
    uintptr_t end = 0;
    uintptr_t lo = 0;
    uintptr_t hi = 0;
};

size_t sMem1Size = sdk::os::kDefaultMem1Size;
size_t sMem2Size = sdk::os::kDefaultMem2Size;
Arena sMem1;
Arena sMem2;
// Set only after both arena records are filled, so a thread that reads true may read the records
// without the lock.
std::atomic<bool> sArenasMapped{false};

bool sExitOnFatal = false;
// Interrupts received; the first is a Power press waiting for the game thread.
std::atomic<int> sInterrupts{0};
// Written by the signal handler and taken on the game thread, hence atomic.
std::atomic<bool> sPowerPressPending{false};
bool sManualClock = false;
std::atomic<OSTime> sManualTicks{0};
// A paced manual clock: the real ticks at which its time 0 falls, and the most a sleep of it woke past its
// time since it was last asked.
bool sPaced = false;
OSTime sPaceBase = 0;
std::atomic<OSTime> sWorstLateness{0};
// After a fatal stop the program only waits for Reset or Power: a sleep then takes real time even on the
// virtual clock, which would otherwise spin a core until the process is ended.
bool sWaitingAfterFatalStop = false;

constexpr int kMaxProcessEndHooks = 8;
void (*sProcessEndHooks[kMaxProcessEndHooks])() = {};
int sProcessEndHookCount = 0;
constexpr int kMaxSleepHooks = 8;
void (*sSleepHooks[kMaxSleepHooks])() = {};
int sSleepHookCount = 0;

OSResetCallback sResetCallback = nullptr;
OSPowerCallback sPowerCallback = nullptr;

u32 sGQR[8];
// What the console's own start-up takes of a repeatable run's clock before the program reads it.
OSTime sStartUpTicks = 0;

// The first mapping asks for the exact address without replacing what is already there. A kernel
// that does not know that flag treats the address as a hint and may answer elsewhere, so the
// result is compared and such a block is given back before the low-address fallback.
void* mapLow(uintptr_t preferred, size_t bytes)
{
    void* block = mmap(reinterpret_cast<void*>(preferred), bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (block != MAP_FAILED && reinterpret_cast<uintptr_t>(block) == preferred) {
        return block;
    }
    if (block != MAP_FAILED) {
        munmap(block, bytes);
    }
    block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (block == MAP_FAILED) {
        fprintf(stderr, "Fatal error: cannot map %zu bytes of console memory below 4 GiB\n", bytes);
        _exit(sdk::os::kFatalExitCode);
    }
    return block;
}

// Blocks the host's allocator gives the program (FreeType's faces, zlib's streams) are often known only
// to objects in the arenas: the leak checker reads the arenas for such pointers as it reads globals,
// less the gaps the heaps name as free.
struct ScanRange {
    uintptr_t begin;
    uintptr_t end;
};
// Each gap splits a range into at most two, so two arenas with n gaps give at most n + 2 ranges.
ScanRange sScanned[sdk::os::kMostLeakScanGaps + 2];
int sScannedCount = 0;
// Guards sScanned and its count; scanForLeaks expects its caller to hold it.
pthread_mutex_t sScanLock = PTHREAD_MUTEX_INITIALIZER;

void scanForLeaks(uintptr_t begin, uintptr_t end)
{
#ifdef SIZZLEBROOK_ASAN
    __lsan_register_root_region(reinterpret_cast<void*>(begin), end - begin);
#endif
    // Recorded exactly as registered, because setLeakScanGaps must name the same start and length
    // to unregister the range.
    sScanned[sScannedCount++] = {begin, end};
}

Arena makeArena(uintptr_t preferred, size_t bytes)
{
    Arena arena;
    arena.begin = reinterpret_cast<uintptr_t>(mapLow(preferred, bytes));
    // The heaps fill their whole arena at start-up; in large pages that costs a few faults instead of
    // tens of thousands, which is most of a short run's time.
    madvise(reinterpret_cast<void*>(arena.begin), bytes, MADV_HUGEPAGE);
    arena.end = arena.begin + bytes;
    pthread_mutex_lock(&sScanLock);
    scanForLeaks(arena.begin, arena.end);
    pthread_mutex_unlock(&sScanLock);
    arena.lo = arena.begin;
    arena.hi = arena.end;
    return arena;
}

// The console has been on for a while when the program starts: its clock never reads 0.
constexpr OSTime kConsoleUpTicks = OS_TIMER_CLOCK;

// Ticks since the first call, plus the up time. The nanosecond difference may be negative and
// still comes out right: from 1.9 s to 3.1 s is 2 s minus 0.8 s, so 1.2 s.
OSTime realTicks()
{
    static const timespec start = [] {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        return now;
    }();
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const s64 nanoseconds = (now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec);
    return kConsoleUpTicks + nanoseconds * (OS_TIMER_CLOCK / 1000) / 1000000;
}

// The OS heap: first fit over a singly linked block list, enough for the carving done at start-up.
struct OSBlock {
    size_t size;  // bytes including this header
    OSBlock* next;
    bool used;
};

struct OSHeapRecord {
    OSBlock* first = nullptr;
    uintptr_t start = 0;
    uintptr_t end = 0;
};

constexpr int kMaxOSHeaps = 4;
constexpr size_t kOSAlign = 32;
OSHeapRecord sOSHeaps[kMaxOSHeaps];
int sOSHeapCount = 0;

OSHeapRecord* osHeap(OSHeapHandle heap)
{
    if (heap < 0 || heap >= sOSHeapCount) {
        return nullptr;
    }
    return &sOSHeaps[heap];
}

// The alignment must be a power of two: with 32, a value of 33 becomes 64 and 64 stays 64.
size_t alignUp(size_t value, size_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

}  // namespace

volatile OSHeapHandle __OSCurrHeap = -1;

void OSInit()
{
    sdk::os::mapArenas();
    // The time the console's start-up takes is what makes the program's seed, read from the clock just
    // after, differ from run to run; a repeatable run is given it.
    if (sManualClock && sStartUpTicks > 0) {
        // The clock moves forward and the pace base back by the same amount, so their sum, the
        // real time at which the next sleep is due, is unchanged and a paced run does not wait out
        // the start-up time. Clearing the amount keeps a second OSInit from adding it again.
        sManualTicks += sStartUpTicks;
        sPaceBase -= sStartUpTicks;
        sStartUpTicks = 0;
    }
}

void OSReport(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(stdout, format, args);
    va_end(args);
    fflush(stdout);
}

// Text past 2047 characters is cut, and trailing line ends are dropped because the output line
// adds its own. Standard output is flushed first so that the two streams keep their order on a
// shared terminal.
void OSReportError(const char* format, ...)
{
    char message[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    size_t length = strlen(message);
    while (length > 0 && message[length - 1] == '\n') {
        message[--length] = '\0';
    }
    fflush(stdout);
    fprintf(stderr, "Sizzlebrook: %s\n", message);
    fflush(stderr);
}

// On the manual clock the time stands still between sleeps and calls that advance it, so a loop
// that only polls it would not end.
OSTime OSGetTime()
{
    return sManualClock ? sManualTicks.load() : realTicks();
}

OSTick OSGetTick()
{
    return static_cast<OSTick>(OSGetTime());
}

namespace {

void sleepRealTicks(OSTime ticks)
{
    const s64 nanoseconds = ticks * 1000000 / (OS_TIMER_CLOCK / 1000);
    timespec delay{static_cast<time_t>(nanoseconds / 1000000000), static_cast<long>(nanoseconds % 1000000000)};
    // A signal can end this sleep early and the rest is not slept, which lets the program reach
    // its next delivery point sooner.
    nanosleep(&delay, nullptr);
}

// The paced clock waits until its time has come in real time. A little late (a busy frame), the next
// sleeps are shorter and catch up; later than a 60 Hz retrace (a load, a stall of the host), its time
// starts again from now, so that the game goes on at its pace instead of racing through the frames it
// missed.
void paceSleep()
{
    const OSTime due = sPaceBase + sManualTicks.load();
    OSTime now = realTicks();
    if (due > now) {
        sleepRealTicks(due - now);
        now = realTicks();
    }
    const OSTime late = now - due;
    // With a sleep due at 100 ms, waking at 110 ms leaves the base alone, so a following 16 ms
    // sleep is due at 116 ms and lasts only 6. Waking at 150 ms moves the base by 50 ms, and the
    // following sleep is due at 166 ms.
    if (late > OS_TIMER_CLOCK / 60) {
        sPaceBase += late;
    }
    // A sleep cut short by a signal gives a negative lateness, which cannot exceed the stored
    // value and so is ignored.
    if (late > sWorstLateness.load()) {
        sWorstLateness.store(late);
    }
}

}  // namespace

namespace {

void runSleepHooks()
{
    for (int i = 0; i < sSleepHookCount; ++i) {
        sSleepHooks[i]();
    }
}

}  // namespace

// A waiting Power press is delivered before the length is looked at, so even a sleep of 0 serves
// as a delivery point. Hooks run after the time has passed and see the new clock.
void OSSleepTicks(OSTime ticks)
{
    sdk::os::deliverPendingPresses();
    if (ticks <= 0) {
        return;
    }
    if (sManualClock) {
        // Must come before paceSleep, which works out its due time from the advanced counter.
        sManualTicks += ticks;
        if (!sWaitingAfterFatalStop) {
            if (sPaced) {
                paceSleep();
            }
            runSleepHooks();
            return;
        }
    }
    // Reached on the real clock, and on the manual clock after a fatal stop, when the counter has
    // advanced as well but the hooks stay silent.
    sleepRealTicks(ticks);
    if (!sWaitingAfterFatalStop) {
        runSleepHooks();
    }
}

namespace {

// Holds the armed alarms, newest first. An alarm's armed flag and its place on this list must
// change together.
OSAlarm* sAlarms = nullptr;
BOOL sInterruptsEnabled = 1;

// Walks the links rather than the alarms, so the head needs no case of its own. An alarm that is
// not on the list only has its next pointer cleared.
void unlinkAlarm(OSAlarm* alarm)
{
    for (OSAlarm** link = &sAlarms; *link != nullptr; link = &(*link)->next) {
        if (*link == alarm) {
            *link = alarm->next;
            break;
        }
    }
    alarm->next = nullptr;
}

// Each due alarm fires once; periods missed while nobody looked collapse into that one call.
void fireDueAlarms()
{
    const OSTime now = OSGetTime();
    for (OSAlarm* alarm = sAlarms; alarm != nullptr;) {
        // Read before the handler runs, because unlinking a one-shot alarm, or a handler that
        // cancels its own alarm, clears the pointer.
        OSAlarm* const next = alarm->next;
        if (alarm->armed && now >= alarm->fireTime) {
            if (alarm->period > 0) {
                // Skips to the first multiple of the period after now. With a fire time of 100, a
                // period of 50 and now at 270, it adds (170 / 50 + 1) * 50 = 200, so the alarm
                // fires once and is next due at 300.
                alarm->fireTime += ((now - alarm->fireTime) / alarm->period + 1) * alarm->period;
            } else {
                alarm->armed = false;
                unlinkAlarm(alarm);
            }
            // Called after the alarm is rescheduled or disarmed. A handler that disables
            // interrupts comes back into this function and must not find its own alarm still due,
            // and a one-shot handler may set its alarm again.
            alarm->handler(alarm, nullptr);
        }
        alarm = next;
    }
}

}  // namespace

// Must come before the first OSSetPeriodicAlarm, which reads the armed flag. It is not for an
// alarm that is still armed: clearing next would cut off the rest of the list behind it.
void OSCreateAlarm(OSAlarm* alarm)
{
    alarm->handler = nullptr;
    alarm->fireTime = 0;
    alarm->period = 0;
    alarm->next = nullptr;
    alarm->armed = false;
}

// start is an absolute time on the OSGetTime clock, not a delay. A period of 0 makes the alarm
// fire once, and a null handler leaves it disarmed. An alarm already armed is unlinked first, so
// it cannot be on the list twice.
void OSSetPeriodicAlarm(OSAlarm* alarm, OSTime start, OSTime period, OSAlarmHandler handler)
{
    if (alarm->armed) {
        unlinkAlarm(alarm);
    }
    alarm->handler = handler;
    alarm->fireTime = start;
    alarm->period = period;
    alarm->armed = handler != nullptr;
    if (alarm->armed) {
        alarm->next = sAlarms;
        sAlarms = alarm;
    }
}

void OSCancelAlarm(OSAlarm* alarm)
{
    if (alarm->armed) {
        unlinkAlarm(alarm);
    }
    alarm->armed = false;
}

// The program's place for alarms to interrupt it: due ones run here, on the calling thread, just
// before the flag drops. A nested call finds the flag already down and fires nothing.
BOOL OSDisableInterrupts()
{
    if (sInterruptsEnabled) {
        fireDueAlarms();
    }
    const BOOL previous = sInterruptsEnabled;
    sInterruptsEnabled = 0;
    return previous;
}

// Takes the value OSDisableInterrupts returned, so the inner of two nested pairs restores 0 and
// interrupts stay off until the outer one ends.
BOOL OSRestoreInterrupts(BOOL level)
{
    const BOOL previous = sInterruptsEnabled;
    sInterruptsEnabled = level;
    return previous;
}

void* OSGetMEM1ArenaLo() { sdk::os::mapArenas(); return reinterpret_cast<void*>(sMem1.lo); }
void* OSGetMEM1ArenaHi() { sdk::os::mapArenas(); return reinterpret_cast<void*>(sMem1.hi); }
// Of use only once the arenas are mapped, as after OSInit or a getter; mapping fills the whole
// record and would overwrite an earlier value.
void OSSetMEM1ArenaLo(void* address) { sMem1.lo = reinterpret_cast<uintptr_t>(address); }
void OSSetMEM1ArenaHi(void* address) { sMem1.hi = reinterpret_cast<uintptr_t>(address); }
void* OSGetMEM2ArenaLo() { sdk::os::mapArenas(); return reinterpret_cast<void*>(sMem2.lo); }
void* OSGetMEM2ArenaHi() { sdk::os::mapArenas(); return reinterpret_cast<void*>(sMem2.hi); }
void OSSetMEM2ArenaLo(void* address) { sMem2.lo = reinterpret_cast<uintptr_t>(address); }
void OSSetMEM2ArenaHi(void* address) { sMem2.hi = reinterpret_cast<uintptr_t>(address); }

// Forgets earlier heaps, so handles start again at 0. The records live outside the arena, which is
// why the start comes back unchanged with no room taken for a table.
void* OSInitAlloc(void* arenaStart, void* /*arenaEnd*/, int maxHeaps)
{
    sOSHeapCount = 0;
    __OSCurrHeap = -1;
    (void)maxHeaps;
    return arenaStart;
}

// Rounds the range inward to 32 bytes and makes it one free block: 0x1005 to 0x10FF becomes 0x1020
// to 0x10E0, a block of 192 bytes. Answers -1 when the records are used up or the range has no
// room beyond a header.
OSHeapHandle OSCreateHeap(void* start, void* end)
{
    if (sOSHeapCount >= kMaxOSHeaps) {
        return -1;
    }
    const uintptr_t first = alignUp(reinterpret_cast<uintptr_t>(start), kOSAlign);
    const uintptr_t last = reinterpret_cast<uintptr_t>(end) & ~(kOSAlign - 1);
    if (last <= first + sizeof(OSBlock)) {
        return -1;
    }
    OSHeapRecord& heap = sOSHeaps[sOSHeapCount];
    heap.start = first;
    heap.end = last;
    heap.first = reinterpret_cast<OSBlock*>(first);
    heap.first->size = last - first;
    heap.first->next = nullptr;
    heap.first->used = false;
    return sOSHeapCount++;
}

// Takes the handle unchecked; osHeap turns a bad one into a null heap when it is used.
OSHeapHandle OSSetCurrentHeap(OSHeapHandle heap)
{
    const OSHeapHandle previous = __OSCurrHeap;
    __OSCurrHeap = heap;
    return previous;
}

void* OSAllocFromHeap(OSHeapHandle handle, u32 size)
{
    OSHeapRecord* heap = osHeap(handle);
    if (heap == nullptr || size == 0) {
        return nullptr;
    }
    // Header and data are each rounded up to 32, which keeps the returned pointer aligned. On a
    // 64-bit host the header takes 32 bytes, so a request for 100 needs 32 + 128 = 160.
    const size_t need = alignUp(sizeof(OSBlock), kOSAlign) + alignUp(size, kOSAlign);
    for (OSBlock* block = heap->first; block != nullptr; block = block->next) {
        if (block->used || block->size < need) {
            continue;
        }
        // Splits only when the remainder can hold a header and some data. For a need of 160, a
        // block of 256 leaves 96 and is split; one of 192 leaves 32, which stays with the
        // allocation.
        if (block->size - need >= 2 * kOSAlign + sizeof(OSBlock)) {
            OSBlock* rest = reinterpret_cast<OSBlock*>(reinterpret_cast<uintptr_t>(block) + need);
            rest->size = block->size - need;
            rest->next = block->next;
            rest->used = false;
            block->size = need;
            block->next = rest;
        }
        block->used = true;
        return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(block) + alignUp(sizeof(OSBlock), kOSAlign));
    }
    return nullptr;
}

// The block is looked up by address instead of trusting the bytes before the pointer, so a pointer
// that matches no used block of this heap changes nothing.
void OSFreeToHeap(OSHeapHandle handle, void* pointer)
{
    OSHeapRecord* heap = osHeap(handle);
    if (heap == nullptr || pointer == nullptr) {
        return;
    }
    const uintptr_t header = reinterpret_cast<uintptr_t>(pointer) - alignUp(sizeof(OSBlock), kOSAlign);
    for (OSBlock* block = heap->first; block != nullptr; block = block->next) {
        if (reinterpret_cast<uintptr_t>(block) != header || !block->used) {
            continue;
        }
        block->used = false;
        // Merge runs of free blocks so the heap does not splinter.
        for (OSBlock* b = heap->first; b != nullptr; b = b->next) {
            // Repeats on the same block until its successor is used: free blocks of 64, 96 and 32
            // in a row become one of 192.
            while (!b->used && b->next != nullptr && !b->next->used) {
                b->size += b->next->size;
                b->next = b->next->next;
            }
        }
        return;
    }
}

// Sums the free blocks less their headers. The sum may be spread over several blocks, so one
// allocation of that size can still fail; 0 means a full heap and -1 an unknown one.
long OSCheckHeap(OSHeapHandle handle)
{
    OSHeapRecord* heap = osHeap(handle);
    if (heap == nullptr) {
        return -1;
    }
    long freeBytes = 0;
    for (OSBlock* block = heap->first; block != nullptr; block = block->next) {
        if (!block->used) {
            freeBytes += static_cast<long>(block->size - alignUp(sizeof(OSBlock), kOSAlign));
        }
    }
    return freeBytes;
}

// The record belongs to the calling thread and gets its number at that thread's first call,
// counting from 1. The pointer is valid only while the thread lives.
OSThread* OSGetCurrentThread()
{
    static std::atomic<u32> sNextId{1};
    thread_local OSThread thread{sNextId++};
    return &thread;
}

int OSCheckActiveThreads()
{
    return 1;
}

static_assert(sizeof(pthread_mutex_t) <= sizeof(OSMutex::storage), "OSMutex too small");

// Builds the host's mutex inside the OSMutex, so this must precede any locking. It is recursive: a
// thread may lock it again and must then unlock it as many times.
void OSInitMutex(OSMutex* mutex)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(new (mutex->storage) pthread_mutex_t, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void OSLockMutex(OSMutex* mutex)
{
    pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(mutex->storage));
}

void OSUnlockMutex(OSMutex* mutex)
{
    pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t*>(mutex->storage));
}

// Also succeeds when the calling thread already holds the mutex, and such a success needs its own
// unlock.
BOOL OSTryLockMutex(OSMutex* mutex)
{
    return pthread_mutex_trylock(reinterpret_cast<pthread_mutex_t*>(mutex->storage)) == 0;
}

OSResetCallback OSSetResetCallback(OSResetCallback callback)
{
    const OSResetCallback previous = sResetCallback;
    sResetCallback = callback;
    return previous;
}

OSPowerCallback OSSetPowerCallback(OSPowerCallback callback)
{
    const OSPowerCallback previous = sPowerCallback;
    sPowerCallback = callback;
    return previous;
}

// Does not start the program again: like the other exits below it ends the process with code 0,
// names the reason on standard error and does not return.
void OSRestart(u32 resetCode)
{
    char why[64];
    snprintf(why, sizeof why, "restart (reset code %u)", resetCode);
    sdk::os::endProcess(0, why);
}

void OSShutdownSystem()
{
    sdk::os::endProcess(0, "power off");
}

void OSReturnToMenu()
{
    sdk::os::endProcess(0, "return to the system menu");
}

void OSReturnToDataManager()
{
    sdk::os::endProcess(0, "return to the data management screen");
}

// The program named is only reported, not started.
void OSExecl(const char* programPath, const char* /*argument*/, ...)
{
    char why[512];
    snprintf(why, sizeof why, "start of the program %s", programPath != nullptr ? programPath : "");
    sdk::os::endProcess(0, why);
}

void OSPanic(const char* file, int line, const char* format, ...)
{
    char message[512];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    fflush(stdout);
    fprintf(stderr, "OS panic: %s (%s:%d)\n", message, file != nullptr ? file : "?", line);
    sdk::os::endProcess(sdk::os::kFatalExitCode, "OS panic");
}

void OSFatal(GXColor /*textColor*/, GXColor /*backgroundColor*/, const char* message)
{
    // The console's fatal screen waits for the power switch; here the message goes to the error
    // output and the program ends.
    fflush(stdout);
    fprintf(stderr, "Fatal error: %s\n", message != nullptr ? message : "");
    sdk::os::endProcess(sdk::os::kFatalExitCode, "fatal error screen");
}

// Unlike OSPanic this returns when exit-on-fatal is off. The caller is then expected to keep
// calling OSSleepTicks, which is where the Power press of an interrupt gets delivered.
void OSReportFatalStop(const char* file, int line, const char* message)
{
    fflush(stdout);
    fprintf(stderr, "Fatal error: %s (%s:%d)\n", message, file != nullptr ? file : "?", line);
    if (sExitOnFatal) {
        fflush(stderr);
        sdk::os::endProcess(sdk::os::kFatalExitCode, "fatal stop");
    }
    // The console now waits for Reset or Power; on the host only an interrupt can press them.
    sWaitingAfterFatalStop = true;
    fprintf(stderr, "The program waits for Reset or Power: press Ctrl-C to press Power and leave "
                    "(run with --exit-on-fatal to end on a fatal stop).\n");
    fflush(stderr);
}

void OSSetGQR(int index, u32 value)
{
    if (index >= 0 && index < 8) {
        sGQR[index] = value;
    }
}

u32 OSGetGQR(int index)
{
    return index >= 0 && index < 8 ? sGQR[index] : 0;
}

namespace sdk::os {

// Call it before OSInit, which spends the time once and only on the manual clock; on the real
// clock it stays unspent.
void setStartUpTime(u32 milliseconds)
{
    sStartUpTicks = static_cast<OSTime>(milliseconds) * (OS_TIMER_CLOCK / 1000);
}

// Ignored once the arenas are mapped, since their blocks cannot change size.
void setArenaSizes(size_t mem1Bytes, size_t mem2Bytes)
{
    if (!sArenasMapped) {
        sMem1Size = mem1Bytes;
        sMem2Size = mem2Bytes;
    }
}

void mapArenas()
{
    static pthread_mutex_t sLock = PTHREAD_MUTEX_INITIALIZER;
    if (sArenasMapped.load(std::memory_order_acquire)) {
        return;
    }
    pthread_mutex_lock(&sLock);
    // Checked again under the lock, because another thread may have mapped the arenas while this
    // one waited.
    if (!sArenasMapped.load(std::memory_order_relaxed)) {
        // The fixed addresses only serve while both arenas fit below 4 GiB without overlapping.
        const bool console = sMem1Size <= kPreferredMem2 - kPreferredMem1 && sMem2Size <= 0x60000000u;
        // Both arenas use their fixed address or neither does. A MEM1 of 300 MiB, for instance,
        // would run from 0x80000000 past 0x90000000 into MEM2, so both are then placed wherever
        // low memory is free.
        sMem1 = makeArena(console ? kPreferredMem1 : 0, sMem1Size);
        sMem2 = makeArena(console ? kPreferredMem2 : 0, sMem2Size);
        sArenasMapped.store(true, std::memory_order_release);
    }
    pthread_mutex_unlock(&sLock);
}

// Replaces the gaps of any earlier call. Empty gaps are dropped, and those beyond the limit are
// left out, which only means that their memory goes on being scanned.
void setLeakScanGaps(const LeakScanGap* gaps, int count)
{
    if (!sArenasMapped.load(std::memory_order_acquire)) {
        return;
    }
    LeakScanGap sorted[kMostLeakScanGaps];
    int kept = 0;
    for (int i = 0; i < count && kept < kMostLeakScanGaps; ++i) {
        if (gaps[i].begin >= gaps[i].end) {
            continue;
        }
        int at = kept++;
        // Insertion by start address; the walk over each arena below needs the gaps in that order.
        for (; at > 0 && sorted[at - 1].begin > gaps[i].begin; --at) {
            sorted[at] = sorted[at - 1];
        }
        sorted[at] = gaps[i];
    }
    pthread_mutex_lock(&sScanLock);
#ifdef SIZZLEBROOK_ASAN
    for (int i = 0; i < sScannedCount; ++i) {
        __lsan_unregister_root_region(reinterpret_cast<void*>(sScanned[i].begin),
                                      sScanned[i].end - sScanned[i].begin);
    }
#endif
    sScannedCount = 0;
    for (const Arena* arena : {&sMem1, &sMem2}) {
        uintptr_t from = arena->begin;
        for (int i = 0; i < kept; ++i) {
            if (sorted[i].end <= from || sorted[i].begin >= arena->end) {
                continue;
            }
            if (sorted[i].begin > from) {
                scanForLeaks(from, sorted[i].begin);
            }
            // Carries the scan past the gap. For an arena of 0 to 100 with gaps 10 to 30 and 20 to
            // 50, the ranges are 0 to 10 and 50 to 100: the second gap starts before 30, so it
            // adds no range and only moves the start on to 50.
            from = sorted[i].end < arena->end ? sorted[i].end : arena->end;
        }
        if (from < arena->end) {
            scanForLeaks(from, arena->end);
        }
    }
    pthread_mutex_unlock(&sScanLock);
}

uintptr_t mem1Begin() { mapArenas(); return sMem1.begin; }
uintptr_t mem1End() { mapArenas(); return sMem1.end; }
uintptr_t mem2Begin() { mapArenas(); return sMem2.begin; }
uintptr_t mem2End() { mapArenas(); return sMem2.end; }

namespace {

struct LowStackCall {
    int (*fn)(void*);
    void* argument;
    int result;
};

void* lowStackEntry(void* context)
{
    LowStackCall* call = static_cast<LowStackCall*>(context);
    call->result = call->fn(call->argument);
    return nullptr;
}

}  // namespace

namespace {

// A thread whose stack is mapped below 4 GiB, with a guard page under it; the stack's extent comes back.
pthread_t startOnLowStack(void* (*entry)(void*), void* context, size_t stackBytes, void*& mapping, size_t& mappedBytes)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    stackBytes = (stackBytes + page - 1) & ~(page - 1);
    // One page more than the stack, for the guard. With 4096-byte pages, a request for 100000
    // bytes gives a stack of 102400 and a mapping of 106496.
    mappedBytes = stackBytes + page;
    mapping = mmap(nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT | MAP_STACK,
                   -1, 0);
    if (mapping == MAP_FAILED) {
        fprintf(stderr, "Fatal error: cannot map a %zu-byte stack below 4 GiB\n", stackBytes);
        _exit(kFatalExitCode);
    }
    // A guard page under the stack turns an overflow into a crash instead of silent corruption.
    mprotect(mapping, page, PROT_NONE);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Starts one page up, leaving the guard page below the end toward which the stack grows.
    pthread_attr_setstack(&attributes, static_cast<char*>(mapping) + page, stackBytes);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, entry, context) != 0) {
        fprintf(stderr, "Fatal error: cannot start the game thread\n");
        _exit(kFatalExitCode);
    }
    pthread_attr_destroy(&attributes);
    return thread;
}

}  // namespace

int runOnLowStack(int (*fn)(void*), void* argument, size_t stackBytes)
{
    LowStackCall call{fn, argument, 0};
    void* mapping = nullptr;
    size_t mappedBytes = 0;
    const pthread_t thread = startOnLowStack(lowStackEntry, &call, stackBytes, mapping, mappedBytes);
    // The call record is on this function's stack and the thread runs on the mapping, so both must
    // outlast the thread; the join also makes the result ready to read.
    pthread_join(thread, nullptr);
    munmap(mapping, mappedBytes);
    return call.result;
}

// A mailbox for one call at a time. The caller fills call and raises pending; the thread stores
// the result and lowers it. Both sides wait on the same condition, so each rechecks pending in a
// loop.
struct LowStackThread {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    LowStackCall call{nullptr, nullptr, 0};
    bool pending = false;
};

namespace {

void* serveLowStackCalls(void* context)
{
    LowStackThread* thread = static_cast<LowStackThread*>(context);
    pthread_mutex_lock(&thread->lock);
    for (;;) {
        while (!thread->pending) {
            pthread_cond_wait(&thread->changed, &thread->lock);
        }
        // The lock is not held while the function runs; pending stays true, which keeps the caller
        // waiting until the result is stored.
        pthread_mutex_unlock(&thread->lock);
        thread->call.result = thread->call.fn(thread->call.argument);
        pthread_mutex_lock(&thread->lock);
        thread->pending = false;
        pthread_cond_broadcast(&thread->changed);
    }
    return nullptr;
}

}  // namespace

LowStackThread* startLowStackThread(size_t stackBytes)
{
    // The host's own memory: the thread is no part of the console program.
    void* memory = malloc(sizeof(LowStackThread));
    if (memory == nullptr) {
        fprintf(stderr, "Fatal error: cannot start the game thread\n");
        _exit(kFatalExitCode);
    }
    LowStackThread* thread = new (memory) LowStackThread;
    void* mapping = nullptr;
    size_t mappedBytes = 0;
    // The serving loop has no end, so nobody joins the thread, and its stack and record stay for
    // the life of the process.
    pthread_detach(startOnLowStack(serveLowStackCalls, thread, stackBytes, mapping, mappedBytes));
    return thread;
}

// Blocks until the function returns. Successive calls run on the same thread, so thread-local data
// such as the OSGetCurrentThread record carries over, unlike with runOnLowStack. It must not be
// called from that thread itself, which would wait for its own answer.
int runOnLowStackThread(LowStackThread* thread, int (*fn)(void*), void* argument)
{
    pthread_mutex_lock(&thread->lock);
    thread->call = LowStackCall{fn, argument, 0};
    thread->pending = true;
    pthread_cond_broadcast(&thread->changed);
    while (thread->pending) {
        pthread_cond_wait(&thread->changed, &thread->lock);
    }
    const int result = thread->call.result;
    pthread_mutex_unlock(&thread->lock);
    return result;
}

void pressReset()
{
    if (sResetCallback != nullptr) {
        sResetCallback();
    }
}

// Calls the callback at once, on the calling thread. Without one nothing happens, whereas
// deliverPendingPresses ends the process in that case.
void pressPower()
{
    if (sPowerCallback != nullptr) {
        sPowerCallback();
    }
}

namespace {

// Limited to what a signal handler may do: set atomics, write and _exit. The callback itself waits
// for the next sleep. A second signal ends the process without the end hooks, with code 130 for
// SIGINT (128 + 2).
void onInterrupt(int signalNumber)
{
    if (sInterrupts.fetch_add(1) == 0) {
        sPowerPressPending.store(true);
        return;
    }
    static const char kLine[] = "\nInterrupted again: ending at once.\n";
    const ssize_t ignored = write(2, kLine, sizeof kLine - 1);
    (void)ignored;
    _exit(128 + signalNumber);
}

}  // namespace

void pressPowerOnInterrupt()
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Does not count as an interrupt, so the first Ctrl-C after it still asks for Power instead of
// ending the process.
void pressPowerAtNextPoint()
{
    sPowerPressPending.store(true);
}

void deliverPendingPresses()
{
    // Takes the press before acting on it, so a callback that sleeps does not receive the same
    // press again.
    if (!sPowerPressPending.exchange(false)) {
        return;
    }
    // Before the console program installs its callback, Power switches the console off directly.
    if (sPowerCallback == nullptr) {
        endProcess(0, "power off");
    }
    sPowerCallback();
}

void setExitOnFatal(bool exitOnFatal) { sExitOnFatal = exitOnFatal; }
bool exitOnFatal() { return sExitOnFatal; }

// Switching on carries the real time over, so the clock does not jump; a repeated call keeps the
// manual time. Either way pacing is switched off and must be asked for again.
void setManualClock(bool manual)
{
    if (manual && !sManualClock) {
        sManualTicks = realTicks();
    }
    sManualClock = manual;
    sPaced = false;
    sWorstLateness = 0;
}

bool manualClock()
{
    return sManualClock;
}

// Starts from a fixed time instead of the real one, so that two runs read the same clock.
void startVirtualClock()
{
    sManualTicks = kConsoleUpTicks;
    sManualClock = true;
    sPaced = false;
    sWorstLateness = 0;
}

// Chooses the base so that base plus manual time equals the real time now: the next sleep is
// measured from this moment. Call it after the manual clock is started, since starting it switches
// pacing off.
void paceVirtualClock()
{
    sPaceBase = realTicks() - sManualTicks.load();
    sWorstLateness = 0;
    sPaced = true;
}

// Answers in nanoseconds and starts the measurement afresh.
s64 takePacedLateness()
{
    const OSTime late = sWorstLateness.exchange(0);
    return late > 0 ? late * 1000000 / (OS_TIMER_CLOCK / 1000) : 0;
}

// Moves only the counter, without waiting or running hooks. On a paced clock the next sleep also
// waits out the time added here.
void advanceClock(OSTime ticks)
{
    sManualTicks += ticks;
}

// A hook already present is not added twice, and once the table is full further ones are ignored.
void addSleepHook(void (*hook)())
{
    for (int i = 0; i < sSleepHookCount; ++i) {
        if (sSleepHooks[i] == hook) {
            return;
        }
    }
    if (sSleepHookCount < kMaxSleepHooks) {
        sSleepHooks[sSleepHookCount++] = hook;
    }
}

void addProcessEndHook(void (*hook)())
{
    for (int i = 0; i < sProcessEndHookCount; ++i) {
        if (sProcessEndHooks[i] == hook) {
            return;
        }
    }
    if (sProcessEndHookCount < kMaxProcessEndHooks) {
        sProcessEndHooks[sProcessEndHookCount++] = hook;
    }
}

// Hooks run in the order they were added and must not call this function, which would start the
// list again. Standard output is flushed by hand because _exit skips that, along with exit
// handlers and static destructors.
void endProcess(int exitCode, const char* why)
{
    for (int i = 0; i < sProcessEndHookCount; ++i) {
        sProcessEndHooks[i]();
    }
    fflush(stdout);
    fprintf(stderr, "Sizzlebrook: %s\n", why);
    fflush(stderr);
    _exit(exitCode);
}

}  // namespace sdk::os
