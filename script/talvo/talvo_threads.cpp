// Threads, the per-frame schedule, delayed calls, destructor stacks, exceptions, call-stack reports,
// and the machine's start-up and shut-down.
#include "foundation/core/address.h"
#include "foundation/core/fatal.h"
#include "foundation/memory/remote_heap.h"
#include "foundation/streams/stream.h"
#include "foundation/strings/engine_string.h"
#include "game/game_base.h"
#include "platform/time/frame_time.h"
#include "script/builtins/talvo_builtins.h"
#include "script/event_calls/event_call.h"
#include "script/talvo/talvo_program.h"
#include "script/talvo/talvo_strings.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

TalvoThread* TalvoVirtualMachine::threadList = nullptr;
int TalvoVirtualMachine::currentThreadIndex = -1;
float TalvoVirtualMachine::zeroTimeSlice = 0.0f;
int TalvoVirtualMachine::s_talvoInstructionLimit = TalvoVirtualMachine::kDefaultInstructionLimit;
int TalvoVirtualMachine::nextThreadHandle = 1;
int TalvoVirtualMachine::nativeFunctionCallDepth = 0;

namespace {

// Script destructors run inside script destructors (one that ends a thread, whose destructors end
// more) nest on the host's stack, each in a thread of its own. As deep as the machine has threads is
// more than any script needs; deeper is a loop that would overflow the stack, and stops instead. A
// native destructor at the bottom of such a chain nests no further.
int sDestructorDepth = 0;

class CDestructorNesting {
public:
    CDestructorNesting()
    {
        if (sDestructorDepth >= TalvoVirtualMachine::kMaxThreads) {
            GTFO("TalvoProgram::destructVariable - destructors nested more than %d deep",
                 TalvoVirtualMachine::kMaxThreads);
        }
        ++sDestructorDepth;
    }
    ~CDestructorNesting() { --sDestructorDepth; }
    CDestructorNesting(const CDestructorNesting&) = delete;
    CDestructorNesting& operator=(const CDestructorNesting&) = delete;
};

}  // namespace
int TalvoVirtualMachine::nativeFunctionExceptionCode = 0;
DynamicString TalvoVirtualMachine::nativeFunctionExceptionMessage;

float* gTimeSlice = &TalvoVirtualMachine::zeroTimeSlice;
float g_LastTickStartAccum = 0.0f;

namespace {

// A stop inside a native a script called names the script's call, as its writer knows it: the native
// itself may name only an actor or a file, or nothing at all. The thread that called stands on its call
// until the native returns.
bool nameScriptOfStop(char* words, size_t size)
{
    if (TalvoVirtualMachine::nativeFunctionCallDepth <= 0 || TalvoVirtualMachine::threadList == nullptr ||
        TalvoVirtualMachine::currentThreadIndex < 0 ||
        TalvoVirtualMachine::currentThreadIndex >= TalvoVirtualMachine::kMaxThreads) {
        return false;
    }
    char where[256];
    char native[128];
    if (!TalvoVirtualMachine::findScriptPlace(TalvoVirtualMachine::threadList[TalvoVirtualMachine::currentThreadIndex].pc,
                                              where, native)) {
        return false;
    }
    if (native[0] != '\0') {
        snprintf(words, size, "during the script's call of %s at %s", native, where);
    } else {
        snprintf(words, size, "during the script at %s", where);
    }
    return true;
}

// Due time to code address; equal due times keep the order they were queued in.
typedef std::multimap<float, int> TQueuedFuncalls;
TQueuedFuncalls* g_pQueuedFuncalls = nullptr;

// The frame time the game starts with, for runs made before there is a game object.
const float kDefaultFrameTime = 1.0f / 30.0f;
// Each frame takes at least its two link words, so no real chain is longer than this.
const int kMaxCallStackLines = kTalvoStackBytes / 8;
// The argument frame of a delayed call, as the event-bound command that runs it declares it.
const int kDelayedCallFrameBytes = 1024;
const char* const kDelayedCallDeclaration = "void callback()";

float gameFrameTime()
{
    return TalvoVirtualMachine::frameSlice(gGameBase != nullptr ? gGameBase->dT() : kDefaultFrameTime);
}

}  // namespace

void TalvoThread::clear()
{
    program = nullptr;
    pc = -1;
    fp = 0;
    timeSlice = 0.0f;
    destructorCount = 0;
    handle = 0;
    entryAddress = -1;
}

int TalvoThread::walkCallStack(void (*emit)(const char* line, void* context), void* context, int maxLines) const
{
    int count = 0;
    s32 codeAddress = pc;
    s32 frame = fp;
    while (count < maxLines && codeAddress >= 0 && frame >= 0 && frame + 8 <= kTalvoStackBytes &&
           (frame & 3) == 0) {
        const char* programName = nullptr;
        if (TalvoVirtualMachine::getExportForCodeAddress(codeAddress) != nullptr) {
            for (int i = 1; i < TalvoVirtualMachine::programCount; ++i) {
                if (TalvoVirtualMachine::programList[i]->containsCodeAddress(codeAddress)) {
                    programName = TalvoVirtualMachine::programList[i]->name;
                    break;
                }
            }
        }
        char line[256];
        if (programName != nullptr) {
            snprintf(line, sizeof line, "%04X: %s", codeAddress, programName);
        } else {
            snprintf(line, sizeof line, "%04X: ???", codeAddress);
        }
        emit(line, context);
        ++count;
        s32 callerAddress;
        s32 callerFrame;
        memcpy(&callerAddress, stack + frame, 4);
        memcpy(&callerFrame, stack + frame + 4, 4);
        // A caller's frame always lies below its callee's; anything else is a broken chain.
        if (callerFrame >= frame) {
            break;
        }
        codeAddress = callerAddress;
        frame = callerFrame;
    }
    return count;
}

namespace {

void printLine(const char* line, void* context)
{
    static_cast<COutStream*>(context)->printf("%s\n", line);
}

void keepLine(const char* line, void* context)
{
    snprintf(static_cast<char*>(context), 256, "%s", line);
}

}  // namespace

void TalvoThread::printCallStack(COutStream& out) const
{
    walkCallStack(printLine, &out, kMaxCallStackLines);
}

bool TalvoThread::getInnermostCallStackLine(char (&line)[256]) const
{
    return walkCallStack(keepLine, line, 1) > 0;
}

// ---------------------------------------------------------------------------------------------
// Start-up and shut-down

void TalvoVirtualMachine::init()
{
    g_pQueuedFuncalls = new TQueuedFuncalls;
    g_LastTickStartAccum = 0.0f;
    exportList = new TalvoExport[kMaxExports];
    // A few zero words past the end, so an instruction decoded at the last address cannot read
    // outside the block; such a run fails at its next fetch.
    code = new s16[kCodeWords + 8];
    data = new u8[kDataBytes];
    threadList = new TalvoThread[kMaxThreads];
    vmCodeHeap = new CRemoteHeap("talvo:vm:code:heap");
    vmDataHeap = new CRemoteHeap("talvo:vm:data:heap");
    if (g_pQueuedFuncalls == nullptr || exportList == nullptr || code == nullptr || data == nullptr ||
        threadList == nullptr || vmCodeHeap == nullptr || vmDataHeap == nullptr) {
        GTFO("Out of memory");
    }
    memset(code, 0, sizeof(s16) * (kCodeWords + 8));
    memset(data, 0, kDataBytes);
    exportCount = 0;
    memset(specialVariableList, 0, sizeof specialVariableList);
    specialVariableCount = 0;
    for (int i = 0; i < kMaxThreads; ++i) {
        threadList[i].clear();
    }
    currentThreadIndex = -1;
    zeroTimeSlice = 0.0f;
    gTimeSlice = &zeroTimeSlice;
    nativeFunctionCallDepth = 0;
    sDestructorDepth = 0;
    nativeFunctionExceptionCode = 0;
    // The heaps hand out addresses, not memory: code words from 1, data offsets from 8, so that 0
    // always means "none". Data blocks are 8-aligned because scripts build native objects in them,
    // and on this host those hold 8-byte pointers.
    vmCodeHeap->init(reinterpret_cast<void*>(static_cast<uintptr_t>(1)), kCodeWords - 1, 1, 10);
    vmDataHeap->init(reinterpret_cast<void*>(static_cast<uintptr_t>(kDataHeapAlignment)),
                     kDataBytes - kDataHeapAlignment, kDataHeapAlignment, 10);

    TalvoProgram* native = new TalvoProgram;
    if (native == nullptr) {
        GTFO("Out of memory");
    }
    snprintf(native->name, sizeof native->name, "%s", kNativeProgramName);
    native->index = 0;
    programList[0] = native;
    programCount = 1;
    exportTalvoNativeTypes();
    setFatalStopContext(nameScriptOfStop);
}

void TalvoVirtualMachine::kill()
{
    if (code == nullptr) {
        return;
    }
    setFatalStopContext(nullptr);
    delete g_pQueuedFuncalls;
    g_pQueuedFuncalls = nullptr;
    g_LastTickStartAccum = 0.0f;
    while (programCount > 0) {
        unloadProgramByIndex(programCount - 1);
    }
    selectThread(-1);
    if (scriptMemoryReleased != nullptr) {
        scriptMemoryReleased(data, kDataBytes);
        for (int i = 0; i < kMaxThreads; ++i) {
            scriptMemoryReleased(threadList[i].stack, kTalvoStackBytes);
        }
    }
    delete[] exportList;
    exportList = nullptr;
    exportCount = 0;
    rebuildNativeAddresses();
    vmCodeHeap->kill();
    vmDataHeap->kill();
    delete vmCodeHeap;
    delete vmDataHeap;
    vmCodeHeap = nullptr;
    vmDataHeap = nullptr;
    delete[] code;
    delete[] data;
    delete[] threadList;
    code = nullptr;
    data = nullptr;
    threadList = nullptr;
}

namespace {

bool liesWithin(const void* pointer, size_t bytes, const void* block, size_t size)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(pointer);
    const uintptr_t low = reinterpret_cast<uintptr_t>(block);
    return at >= low && at - low <= size && bytes <= size - (at - low);
}

}  // namespace

bool TalvoVirtualMachine::isScriptMemory(const void* pointer, size_t bytes)
{
    if (data == nullptr) {
        return false;
    }
    if (liesWithin(pointer, bytes, data, kDataBytes)) {
        return true;
    }
    for (int i = 0; i < kMaxThreads; ++i) {
        if (liesWithin(pointer, bytes, threadList[i].stack, kTalvoStackBytes)) {
            return true;
        }
    }
    return false;
}

TalvoVirtualMachine::ScriptMemoryReleasedFcn TalvoVirtualMachine::scriptMemoryReleased = nullptr;

bool TalvoVirtualMachine::isProgramData(const void* pointer, size_t bytes)
{
    for (int i = 0; i < programCount; ++i) {
        const TalvoProgram* const program = programList[i];
        if (program != nullptr && program->dataStart >= 0 &&
            liesWithin(pointer, bytes, data + program->dataStart, static_cast<size_t>(program->dataSize))) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Threads

int TalvoVirtualMachine::createThread(int codeAddress, int argumentBytes, TalvoProgram* program,
                                      String& error)
{
    // The arguments and the two link words of the first frame must fit in the stack.
    if (argumentBytes < 0 || argumentBytes > kTalvoStackBytes - 16) {
        error.printf("Invalid thread argument size %d", argumentBytes);
        return -1;
    }
    int slot = -1;
    for (int i = 0; i < kMaxThreads; ++i) {
        if (threadList[i].pc < 0) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        for (int i = 0; i < kMaxThreads; ++i) {
            threadList[i].printCallStack(gOutStreamDebug);
        }
        error = "Too many threads already active.  (See debug output for list of active threads)";
        return -1;
    }
    TalvoThread& thread = threadList[slot];
    thread.clear();
    thread.program = program;
    thread.pc = codeAddress;
    thread.entryAddress = codeAddress;
    thread.fp = argumentBytes;
    thread.timeSlice = 0.0f;
    // The whole stack, not only the arguments: a native's string result releases what its slot held,
    // and a word an earlier thread of this slot left there can name a text someone else holds now.
    memset(thread.stack, 0, kTalvoStackBytes);
    const s32 noLink = -1;
    memcpy(thread.stack + argumentBytes, &noLink, 4);
    memcpy(thread.stack + argumentBytes + 4, &noLink, 4);
    thread.handle = nextThreadHandle++;
    return slot;
}

int TalvoVirtualMachine::createThread(const char* declaration, int argumentBytes, TalvoProgram* program,
                                      String& error)
{
    const TalvoExport* symbol = findExport(declaration);
    if (symbol == nullptr) {
        error.printf("'%s' not found", declaration);
        return -1;
    }
    if (symbol->kind != TalvoExport::eKind_Code) {
        error.printf("'%s' is not a VM function", declaration);
        return -1;
    }
    return createThread(symbol->value, argumentBytes, program, error);
}

void TalvoVirtualMachine::killThread(int slot)
{
    if (slot < 0 || slot >= kMaxThreads) {
        return;
    }
    TalvoThread& thread = threadList[slot];
    while (thread.destructorCount > 0) {
        const TalvoDestructorStackEntry entry = thread.destructorStack[--thread.destructorCount];
        destructVariable(entry);
    }
    thread.clear();
    if (scriptMemoryReleased != nullptr) {
        scriptMemoryReleased(thread.stack, kTalvoStackBytes);
    }
}

void TalvoVirtualMachine::killAllThreads()
{
    for (int i = 0; i < kMaxThreads; ++i) {
        killThread(i);
    }
}

int TalvoVirtualMachine::findThreadByHandle(int handle)
{
    if (handle == 0) {
        return -1;
    }
    for (int i = 0; i < kMaxThreads; ++i) {
        if (threadList[i].pc >= 0 && threadList[i].handle == handle) {
            return i;
        }
    }
    return -1;
}

void TalvoVirtualMachine::selectThread(int slot)
{
    if (slot < 0 || slot >= kMaxThreads) {
        currentThreadIndex = -1;
        zeroTimeSlice = 0.0f;
        gTimeSlice = &zeroTimeSlice;
        return;
    }
    currentThreadIndex = slot;
    gTimeSlice = &threadList[slot].timeSlice;
}

int TalvoVirtualMachine::processThreadSynchronously(int slot, String& error)
{
    const int previous = currentThreadIndex;
    selectThread(slot);
    threadList[slot].timeSlice = gameFrameTime();
    const int result = processCurrentThread(error);
    if (result == eProcessTick_Idle) {
        error = "Thread did not complete immediately, idle() was called.";
    }
    selectThread(previous);
    return result;
}

void TalvoVirtualMachine::destructVariable(const TalvoDestructorStackEntry& entry)
{
    if (entry.dataAddress >= kDataAddress_FirstMarker) {
        return;
    }
    if (entry.destructor > kTalvoNativeAddressBase) {
        if (!isNativeFunction(entry.destructor)) {
            GTFO("TalvoProgram::destructVariable - unknown native destructor %08X", entry.destructor);
        }
        u32 frame[1] = {entry.dataAddress};
        ++nativeFunctionCallDepth;
        reinterpret_cast<TalvoNativeFunction>(fromAddress32(entry.destructor))(frame);
        --nativeFunctionCallDepth;
        // Nobody examines a destructor's failure; it must not fail the next native call instead.
        nativeFunctionExceptionCode = 0;
        nativeFunctionExceptionMessage.empty();
        return;
    }
    const CDestructorNesting nesting;
    DynamicString error;
    const int slot = createThread(static_cast<int>(entry.destructor), 4, nullptr, error);
    if (slot < 0) {
        GTFO("TalvoProgram::destructVariable - can't create thread.  %s", static_cast<const char*>(error));
    }
    memcpy(threadList[slot].stack, &entry.dataAddress, 4);
    const int previous = currentThreadIndex;
    selectThread(slot);
    threadList[slot].timeSlice = gameFrameTime();
    const int result = processCurrentThread(error);
    selectThread(previous);
    if (result < 0) {
        appendThreadFailurePlace(slot, error);
    }
    killThread(slot);
    if (result == eProcessTick_Idle) {
        GTFO("TalvoProgram::destructVariable - thread didn't finish immediately, and entered idle state??");
    }
    if (result < 0) {
        GTFO("TalvoProgram::destructVariable - thread didn't complete successfully.  %s",
             static_cast<const char*>(error));
    }
}

int TalvoVirtualMachine::handleExceptionOnCurrentThread(String& error)
{
    if (currentThreadIndex < 0) {
        error = "No thread selected";
        return eProcessTick_Finished;
    }
    TalvoThread& thread = threadList[currentThreadIndex];
    while (thread.destructorCount > 0) {
        const TalvoDestructorStackEntry top = thread.destructorStack[--thread.destructorCount];
        if (top.dataAddress == kDataAddress_ExceptionFrame) {
            const bool hasHandler = thread.destructorCount > 0 &&
                                    thread.destructorStack[thread.destructorCount - 1].dataAddress ==
                                        kDataAddress_ExceptionHandler;
            const u32 handler = hasHandler ? thread.destructorStack[thread.destructorCount - 1].destructor : 0;
            if (!hasHandler || top.destructor > static_cast<u32>(kTalvoStackBytes - 1) ||
                handler > kTalvoMaxCodeAddress) {
                killThread(currentThreadIndex);
                error = "Corrupt exception unwind stack";
                return eProcessTick_Finished;
            }
            --thread.destructorCount;
            thread.fp = static_cast<s32>(top.destructor);
            thread.pc = static_cast<s32>(handler);
            return processCurrentThread(error);
        }
        if (top.dataAddress == kDataAddress_ExceptionHandler) {
            killThread(currentThreadIndex);
            error = "Corrupt exception unwind stack";
            return eProcessTick_Finished;
        }
        destructVariable(top);
    }
    killThread(currentThreadIndex);
    error = "Unhandled exception";
    return eProcessTick_Finished;
}

void TalvoVirtualMachine::nativeFunctionException(const char* message, EProcessTickResult code)
{
    nativeFunctionExceptionCode = code;
    nativeFunctionExceptionMessage = message;
}

bool TalvoVirtualMachine::currentScriptPosition(char (&place)[256])
{
    place[0] = '\0';
    char line[256];
    if (threadList == nullptr || currentThreadIndex < 0 || currentThreadIndex >= kMaxThreads ||
        !threadList[currentThreadIndex].getInnermostCallStackLine(line)) {
        return false;
    }
    // The report's "%04X: %s" read the other way round, as a place: the program, then where in it, and
    // the listing's line when the program notes it.
    const char* const separator = strstr(line, ": ");
    if (separator == nullptr) {
        snprintf(place, sizeof place, "%s", line);
        return true;
    }
    char listing[200];
    const TalvoProgram* const program = programHolding(threadList[currentThreadIndex].pc);
    const bool noted = program != nullptr && program->listingPlaceOf(threadList[currentThreadIndex].pc, listing, sizeof listing);
    snprintf(place, sizeof place, "%s at %.*s%s%s%s", separator + 2, static_cast<int>(separator - line), line,
             noted ? " (" : "", noted ? listing : "", noted ? ")" : "");
    return true;
}

const TalvoProgram* TalvoVirtualMachine::programHolding(int codeAddress)
{
    for (int i = 1; i < programCount; ++i) {
        if (programList[i]->containsCodeAddress(codeAddress)) {
            return programList[i];
        }
    }
    return nullptr;
}

bool TalvoVirtualMachine::findScriptPlace(int codeAddress, char (&where)[256], char (&native)[128])
{
    where[0] = '\0';
    native[0] = '\0';
    const TalvoProgram* const program = programHolding(codeAddress);
    if (program == nullptr) {
        return false;
    }
    if (!program->listingPlaceOf(codeAddress, where, sizeof where)) {
        snprintf(where, sizeof where, "%s, code address %04X", program->name, codeAddress);
    }
    const char* const called = program->nativeCalledAt(codeAddress);
    snprintf(native, sizeof native, "%s", called != nullptr ? called : "");
    return true;
}

void TalvoVirtualMachine::appendScriptPlace(String& report, int codeAddress)
{
    char where[256];
    char native[128];
    const TalvoProgram* const program = programHolding(codeAddress);
    if (!findScriptPlace(codeAddress, where, native) || (native[0] == '\0' && program->sourceMap.listing.empty())) {
        return;
    }
    DynamicString line;
    if (native[0] != '\0') {
        line.printf("\nin the call of %s at %s", native, where);
    } else {
        line.printf("\nat %s", where);
    }
    report += line;
}

void TalvoVirtualMachine::appendThreadFailurePlace(int slot, String& report)
{
    const TalvoThread& failing = threadList[slot];
    char innermost[256];
    if (failing.getInnermostCallStackLine(innermost)) {
        report += "\n";
        report += innermost;
    }
    appendScriptPlace(report, failing.pc);
}

// ---------------------------------------------------------------------------------------------
// The frame

float TalvoVirtualMachine::frameSlice(float dt)
{
    if (dt > 0.0f) {
        return dt;
    }
    return videoDeltaT > 0.0f ? videoDeltaT : kDefaultFrameTime;
}

void TalvoVirtualMachine::beginTick(float dt)
{
    selectThread(-1);
    const float slice = frameSlice(dt);
    for (int i = 0; i < kMaxThreads; ++i) {
        if (threadList[i].pc >= 0) {
            threadList[i].timeSlice = slice;
        }
    }
    // Delayed calls stay on game time: they wait while it stands still.
    g_LastTickStartAccum += dt;
}

int TalvoVirtualMachine::processTick(String& error)
{
    if (g_pQueuedFuncalls != nullptr && !g_pQueuedFuncalls->empty()) {
        // Taken out first, so calls queued by the calls themselves wait for a later frame.
        std::vector<int> due;
        while (!g_pQueuedFuncalls->empty() && g_pQueuedFuncalls->begin()->first <= g_LastTickStartAccum) {
            due.push_back(g_pQueuedFuncalls->begin()->second);
            g_pQueuedFuncalls->erase(g_pQueuedFuncalls->begin());
        }
        for (size_t i = 0; i < due.size(); ++i) {
            runDelayedFuncall(due[i]);
        }
    }

    int scan = currentThreadIndex < 0 ? 0 : currentThreadIndex;
    for (;;) {
        selectThread(-1);
        int found = -1;
        for (int i = 0; i < kMaxThreads; ++i) {
            const int slot = (scan + i) % kMaxThreads;
            if (threadList[slot].pc >= 0 && threadList[slot].timeSlice > 0.0f) {
                found = slot;
                break;
            }
        }
        if (found < 0) {
            return eProcessTick_Idle;
        }
        scan = found;
        selectThread(found);
        const int result = processCurrentThread(error);
        if (result >= 0) {
            continue;
        }
        reportThreadFailure(found, error);
        return result;
    }
}

int TalvoVirtualMachine::processThreadTick(int handle, float dt, String& error)
{
    const int slot = findThreadByHandle(handle);
    if (slot < 0) {
        return eProcessTick_Idle;
    }
    threadList[slot].timeSlice = frameSlice(dt);
    int result = eProcessTick_Idle;
    while (threadList[slot].pc >= 0 && threadList[slot].handle == handle && threadList[slot].timeSlice > 0.0f) {
        selectThread(slot);
        result = processCurrentThread(error);
        if (result < 0) {
            reportThreadFailure(slot, error);
            break;
        }
    }
    selectThread(-1);
    return result;
}

void TalvoVirtualMachine::reportThreadFailure(int slot, String& error)
{
    threadList[slot].printCallStack(gOutStreamDebug);
    DynamicString report(error);
    appendThreadFailurePlace(slot, report);
    if (gGameBase != nullptr) {
        gGameBase->reportScriptException(report);
    }
}

// ---------------------------------------------------------------------------------------------
// Delayed calls

void TalvoVirtualMachine::enqueDelayedFuncall(int codeAddress, float delay)
{
    // A due time that is not a number has no place in the queue's order.
    const float due = g_LastTickStartAccum + delay;
    if (codeAddress < 1 || codeAddress > static_cast<int>(kTalvoMaxCodeAddress) || g_pQueuedFuncalls == nullptr ||
        std::isnan(due)) {
        return;
    }
    g_pQueuedFuncalls->insert(TQueuedFuncalls::value_type(due, codeAddress));
}

void TalvoVirtualMachine::abortQueuedFuncall(int codeAddress, bool all)
{
    if (g_pQueuedFuncalls == nullptr) {
        return;
    }
    for (TQueuedFuncalls::iterator it = g_pQueuedFuncalls->begin(); it != g_pQueuedFuncalls->end();) {
        if (it->second != codeAddress) {
            ++it;
            continue;
        }
        it = g_pQueuedFuncalls->erase(it);
        if (!all) {
            return;
        }
    }
}

void TalvoVirtualMachine::clearQueuedFuncalls()
{
    if (g_pQueuedFuncalls != nullptr) {
        g_pQueuedFuncalls->clear();
    }
}

int TalvoVirtualMachine::getQueuedFuncallCount()
{
    return g_pQueuedFuncalls != nullptr ? static_cast<int>(g_pQueuedFuncalls->size()) : 0;
}

// An event-bound command bound straight to the address: its own thread with the command's argument
// frame and no program, run to completion; a run that does not finish is ended. Nobody waits for the
// outcome, so a failure goes to the game as a listener's does, named by the native that queued it.
void TalvoVirtualMachine::runDelayedFuncall(int codeAddress)
{
    CEventCommand command(kDelayedCallDeclaration, kDelayedCallFrameBytes);
    command.setFunctionAddress(static_cast<u32>(codeAddress));
    command.setEventName("enqueDelayedFuncall");
    command.executeCommand(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Diagnostics

bool TalvoVirtualMachine::printCallStackForCurrentThread(COutStream& out)
{
    if (currentThreadIndex < 0) {
        return false;
    }
    threadList[currentThreadIndex].printCallStack(out);
    return true;
}

const TalvoExport* TalvoVirtualMachine::getExportForCodeAddress(int codeAddress)
{
    const TalvoProgram* const owner = programHolding(codeAddress);
    if (owner == nullptr) {
        return nullptr;
    }
    const TalvoExport* best = nullptr;
    for (int i = 0; i < exportCount; ++i) {
        const TalvoExport& entry = exportList[i];
        if (entry.kind != TalvoExport::eKind_Code || entry.program != owner->index || entry.value > codeAddress) {
            continue;
        }
        if (best == nullptr || entry.value > best->value) {
            best = &entry;
        }
    }
    return best;
}
