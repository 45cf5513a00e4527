// The Talvo script machine: one per process, all static. It owns the code and data memories, the
// table of loaded programs, the export table through which scripts and native code meet, and the 32
// cooperative script threads that run on the game's main thread.
#pragma once

#include "sdk/types.h"

class CEntity;
class COutStream;
class CDialogDatabaseEntry;
class CRemoteHeap;
class DynamicString;
class String;
class TalvoProgram;

// Result of a run. Failures are negative; natives may report any non-zero code of their own.
enum EProcessTickResult {
    eProcessTick_Finished = 1,
    eProcessTick_Idle = 0,
    eProcessTick_InvalidPointer = -2,
    eProcessTick_InstructionLimit = -3,
    eProcessTick_DivideByZero = -4,
    eProcessTick_StackOverflow = -5,
    eProcessTick_InvalidOpcode = -7,
    eProcessTick_InvalidThread = -8,
    eProcessTick_NativeFailure = -10
};

struct TalvoExport {
    // The kind is stored as its letter, which is also how object files write it.
    enum EKind {
        eKind_Code = 'C',
        eKind_Data = 'D',
        eKind_Member = 'M',
        eKind_ClassSize = 'S',
        eKind_Integer = 'I',
        eKind_Native = 'N'
    };

    EKind kind;
    s32 program;
    s32 nameHash;
    s32 value;
};

// Addresses above this one are 0xFFFFFFFF (handler) and 0xFFFFFFFE (its frame); they destroy nothing.
const u32 kDataAddress_ExceptionHandler = 0xFFFFFFFFu;
const u32 kDataAddress_ExceptionFrame = 0xFFFFFFFEu;
const u32 kDataAddress_FirstMarker = 0xFFFFFFF0u;

struct TalvoDestructorStackEntry {
    u32 dataAddress;
    // Above kTalvoNativeAddressBase a native function taking the object's address, else script code.
    u32 destructor;
};

// A global whose declaration says "persistent".
struct TalvoSpecialVariable {
    enum EType { eType_Bool = 0, eType_Int = 1, eType_Float = 2 };

    char name[64];
    // The export table moves its entries as it grows, so the record names its export by hash.
    s32 exportHash;
    s32 program;
    s32 type;
    bool inUse;
};

const int kTalvoStackBytes = 4096;
const int kTalvoThreadDestructors = 64;

struct TalvoThread {
    TalvoProgram* program;
    s32 pc;
    s32 fp;
    alignas(8) u8 stack[kTalvoStackBytes];
    float timeSlice;
    TalvoDestructorStackEntry destructorStack[kTalvoThreadDestructors];
    s32 destructorCount;
    s32 handle;
    s32 entryAddress;

    void clear();
    bool isLive() const { return pc >= 0; }
    // One "%s\n" line per frame, innermost first.
    void printCallStack(COutStream& out) const;
    bool getInnermostCallStackLine(char (&line)[256]) const;
    // Hands each frame's line to emit, innermost first; returns how many there were.
    int walkCallStack(void (*emit)(const char* line, void* context), void* context, int maxLines) const;
};

// Code addresses are word indices 1 to 0x3FFFF; a call target above 0x40000 is a native function.
const u32 kTalvoMaxCodeAddress = 0x3FFFF;
const u32 kTalvoNativeAddressBase = 0x40000;
// Anything a script points at lies above this address.
const u32 kTalvoLowestValidAddress = 0x10000;

typedef void (*TalvoNativeFunction)(void* frame);

// The built-in program at table position 0.
extern const char* const kNativeProgramName;

class TalvoVirtualMachine {
public:
    static const int kCodeWords = 262144;
    static const int kDataBytes = 51200;
    // Data blocks start at and are rounded to this; offset 0 is never handed out.
    static const int kDataHeapAlignment = 8;
    static const int kMaxPrograms = 5;
    static const int kMaxThreads = 32;
    static const int kMaxExports = 7000;
    static const int kMaxSpecialVariables = 100;
    static const int kProgramDestructors = 1024;
    static const int kDefaultInstructionLimit = 20480;

    // Start-up and shut-down.
    static void init();
    static void kill();

    // Programs.
    static TalvoProgram* createProgram(const char* name, const char* parentName, String& error);
    static int findProgramByName(const char* name);
    static bool unloadProgramByName(const char* name);
    static void unloadProgramByIndex(int position);
    static void unloadAllUserPrograms();
    static bool translateDatabaseEntry(const char* tag, String& out);
    static CDialogDatabaseEntry* findDialogEntryByTag(const char* tag);

    // The export table.
    static TalvoExport* addExport(int program, TalvoExport::EKind kind, const char* name, int value,
                                  char* error);
    static TalvoExport* findExport(const char* name);
    static void removeProgramExports(int program);
    static void exportNativeFunction(const char* className, const char* declaration,
                                     TalvoNativeFunction proxy);
    static void exportMemberVariable(const char* className, const char* declaration, int offset);
    static void exportEnumValue(const char* enumName, const char* valueName, int value);
    static void exportEnum(const char* enumName);
    static void forwardDeclareClass(const char* className);
    static void exportClass(const char* className, const char* parentName, int size);
    static TalvoExport* exportGlobalVariable(const char* declaration, void* address,
                                             TalvoProgram* program, char* error);
    // A global whose name comes from data (a level object, a dialogue tag): one that differs from an
    // earlier global of the same program only in letter case, which names the same symbol, keeps the
    // earlier one (as the level's name lookups find the first) and says so on the debug output.
    static TalvoExport* exportNamedGlobal(const char* declaration, void* address, TalvoProgram* program,
                                          char* error);
    // True when the address is the value of a native export, so a call through it is safe.
    static bool isNativeFunction(u32 address);
    // The type of the function a declaration names: "void SoundBankCallback(bool bResult)" is the
    // type a script writes "(void(bool))". 0 when the declaration does not read.
    static u32 functionTypeOf(const char* declaration);
    // True when the address is a native export of that type. A function handed over to be called
    // back gets a frame of its callback's type: a native of another type would read or write past it.
    static bool isNativeFunctionOfType(u32 address, u32 functionType);

    // Threads.
    static int createThread(int codeAddress, int argumentBytes, TalvoProgram* program, String& error);
    static int createThread(const char* declaration, int argumentBytes, TalvoProgram* program,
                            String& error);
    static void killThread(int slot);
    static void killAllThreads();
    static int findThreadByHandle(int handle);
    static void selectThread(int slot);
    static int processCurrentThread(String& error);
    static int processThreadSynchronously(int slot, String& error);
    static int handleExceptionOnCurrentThread(String& error);
    static void destructVariable(const TalvoDestructorStackEntry& entry);

    // Frames.
    static void beginTick(float dt);
    // The time slice a thread runs on in a frame of game time dt: dt itself, or the real frame's
    // length while game time stands still (a time factor of 0, or one too slow to make a whole
    // millisecond), so the scripts that stopped the clock can start it again.
    static float frameSlice(float dt);
    static int processTick(String& error);
    // One frame of the thread with that handle alone, on the slice frameSlice gives it, as processTick
    // runs each thread (a failure is reported the same way); eProcessTick_Idle when no such thread lives.
    // The other threads and the delayed calls wait: a screen that stops the game lets the script that
    // opened it go on.
    static int processThreadTick(int handle, float dt, String& error);

    // Delayed calls.
    static void enqueDelayedFuncall(int codeAddress, float delay);
    static void abortQueuedFuncall(int codeAddress, bool all);
    static void clearQueuedFuncalls();
    static int getQueuedFuncallCount();

    // Failures raised by natives during a call.
    static void nativeFunctionException(const char* message, EProcessTickResult code);
    // Where the selected thread stands, for a native that names the script that asked: its program
    // and code address ("Kitchen at 0123", from the innermost line of its call-stack report). False,
    // and empty, when no thread is selected.
    static bool currentScriptPosition(char (&place)[256]);
    // Where a script stands at a code address, as its writer knows it: the listing's file and line when
    // the object file notes them ("world/Kitchen.tasm, line 42"), else the program and the address
    // ("Kitchen, code address 0123"); and for a call of a native the object file names, the native
    // ("startEffect"; empty otherwise). False when no loaded program holds the address.
    static bool findScriptPlace(int codeAddress, char (&where)[256], char (&native)[128]);
    // Adds to a script failure's report the line that says where it happened, when the listing or the
    // native say more than the call-stack line: "\nin the call of startEffect at world/spark.tasm, line 42".
    static void appendScriptPlace(String& report, int codeAddress);
    // Adds to the report of a thread that failed where it stands: its innermost call-stack line
    // ("\n0123: PROGRAM") and the script place appendScriptPlace gives. The frame step's report of a
    // failing thread is made so; a caller that runs a thread itself (the level's set-up) names it the same.
    static void appendThreadFailurePlace(int slot, String& report);
    // The script program whose code holds the address; null for none.
    static const TalvoProgram* programHolding(int codeAddress);

    // Whether the entity is of the class with that name hash, for the cast instruction. Entities sit
    // above the script machine, so they register the test at start-up; unset, no cast succeeds.
    typedef bool (*EntityTypeTestFcn)(const CEntity* entity, u32 typeHash);
    static EntityTypeTestFcn entityTypeTest;
    // Whether the object is a live entity of the named class or of one derived from it, for what lies
    // below the entities and takes entity references from scripts (the sound functions, events read
    // from a script's bag). Registered at start-up with the cast's test; unset, references are taken
    // as they are.
    typedef bool (*EntityClassTestFcn)(const void* object, const char* className);
    static EntityClassTestFcn entityClassTest;

    // Whether the bytes lie wholly in the machine's own memory: the programs' data or a thread's stack,
    // where scripts build the native objects they create. Nothing of native code lives there.
    static bool isScriptMemory(const void* pointer, size_t bytes);
    // Whether the bytes lie wholly in the data segment of one loaded program: what lives there goes
    // only with the program.
    static bool isProgramData(const void* pointer, size_t bytes);
    // Told when script memory goes back to the machine (a program's data as it unloads, a thread's stack
    // as the thread ends), after the destructors registered there ran: a class that keeps a table of the
    // objects scripts build forgets those the script left there. Registered at start-up; may be unset.
    typedef void (*ScriptMemoryReleasedFcn)(const void* pointer, size_t bytes);
    static ScriptMemoryReleasedFcn scriptMemoryReleased;

    // Diagnostics.
    static bool printCallStackForCurrentThread(COutStream& out);
    static const TalvoExport* getExportForCodeAddress(int codeAddress);

    // Memories and heaps.
    static s16* code;
    static u8* data;
    static CRemoteHeap* vmCodeHeap;
    static CRemoteHeap* vmDataHeap;

    // Programs.
    static TalvoProgram* programList[kMaxPrograms];
    static int programCount;

    // Exports.
    static TalvoExport* exportList;
    static int exportCount;
    // Told of every export the table takes, with its name, which the table itself keeps only as a hash:
    // a tool that lists what the game exports to its scripts sets it. Null by default.
    static void (*exportObserver)(const TalvoExport& entry, const char* name);
    // Told of every native function's declaration as written, with the names of its arguments, beside
    // the name the table keeps (the types alone): the tool's list shows both. Null by default.
    static void (*nativeDeclarationObserver)(const char* name, const char* declaration);
    static TalvoSpecialVariable specialVariableList[kMaxSpecialVariables];
    static int specialVariableCount;

    // Threads.
    static TalvoThread* threadList;
    static int currentThreadIndex;
    static float zeroTimeSlice;
    static int s_talvoInstructionLimit;
    static int nextThreadHandle;
    static int nativeFunctionCallDepth;
    static int nativeFunctionExceptionCode;
    static DynamicString nativeFunctionExceptionMessage;

private:
    static int runThread(TalvoThread& thread, String& error);
    // Prints the failing thread's call stack and hands the failure, with its innermost line, to the game.
    static void reportThreadFailure(int slot, String& error);
    static void runDelayedFuncall(int codeAddress);
    static void rebuildNativeAddresses();
};

// The selected thread's time slice, or zeroTimeSlice when none is selected; scripts reach it as
// "@float gTimeSlice".
extern float* gTimeSlice;
// The script clock: the sum of every frame time given to beginTick.
extern float g_LastTickStartAccum;
