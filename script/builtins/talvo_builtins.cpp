/*
 * Native functions that scripts call for strings, vectors, threads, numbers, launches, dialogue
 * and failure. Functions ending in _proxy read their arguments from the raw call frame at fixed
 * byte offsets, which must agree with the declaration strings exported at the end. A result lies
 * at offset 0 and pushes the rest back by its size, four bytes for a word or float and twelve for
 * a vector; a method's object comes before its arguments. The thread functions share the slot
 * table of TalvoVirtualMachine, and beginThread can run script code before it returns.
 */
#include "script/builtins/talvo_builtins.h"

#include "foundation/core/fatal.h"
#include "foundation/math/math_utils.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"
#include "platform/sound/dialog_database.h"
#include "script/builtins/native_frame.h"
#include "script/builtins/script_requests.h"
#include "script/talvo/talvo_program.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

float kHugeFloat = 1.0e32f;

namespace {

// Pi divided by 180: a script's 45 degrees becomes about 0.785 radians.
const float kDegreesToRadians = 0.017453292f;
// Gravity of the launch solvers, feet per second squared.
const float kLaunchGravity = 32.0f;
// "%.*f" of the largest float with the most decimals we allow, and its sign and point.
const int kFormatFloatBufferSize = 39 + kMaxFormatFloatDigits + 8;

// ---------------------------------------------------------------------------------------------
// String: the object word is the address of the script's string slot.

const char* stringObjectText(const void* frame, int offset)
{
    // The frame holds the address of the slot and the slot holds the string word, so the text is
    // two steps away. A null object gives a null text, which the callers answer with an empty
    // string or zero.
    const u32* slot = frameObject<u32>(frame, offset);
    return slot != nullptr ? talvoStringText(*slot) : nullptr;
}

// Writes the cut text as the result at offset 0. The numbers go to FastString::substring as they
// come, so out-of-range values from getCharacter and substring are left to its handling.
void setFrameSubstring(void* frame, const char* text, int start, int run)
{
    const FastString whole(text);
    setFrameText(frame, 0, whole.substring(start, run));
}

void String_length_proxy(void* frame)
{
    const char* text = stringObjectText(frame, 4);
    setFrameInt(frame, 0, text != nullptr ? static_cast<s32>(strlen(text)) : 0);
}

void String_getCharacter_proxy(void* frame)
{
    const char* text = stringObjectText(frame, 4);
    if (text == nullptr) {
        setFrameText(frame, 0, "");
        return;
    }
    setFrameSubstring(frame, text, frameInt(frame, 8), 1);
}

void String_substring_proxy(void* frame)
{
    const char* text = stringObjectText(frame, 4);
    if (text == nullptr) {
        setFrameText(frame, 0, "");
        return;
    }
    setFrameSubstring(frame, text, frameInt(frame, 8), frameInt(frame, 12));
}

void String_left_proxy(void* frame)
{
    const char* text = stringObjectText(frame, 4);
    const s32 count = frameInt(frame, 8);
    if (text == nullptr || count < 1) {
        setFrameText(frame, 0, "");
        return;
    }
    setFrameSubstring(frame, text, 0, count);
}

void String_right_proxy(void* frame)
{
    const char* text = stringObjectText(frame, 4);
    const s32 count = frameInt(frame, 8);
    if (text == nullptr || count < 1) {
        setFrameText(frame, 0, "");
        return;
    }
    const s32 length = static_cast<s32>(strlen(text));
    if (count >= length) {
        // The very same text: one more reference on it.
        const u32 same = *frameObject<u32>(frame, 4);
        talvoAddStringReference(same);
        talvoStoreOwnedString(frame, same);
        return;
    }
    // Here count is below length, so the start is at least 1: for "hello" and 2 it is 5 - 2 = 3,
    // which leaves "lo".
    setFrameSubstring(frame, text, length - count, count);
}

// Text that does not begin with a number gives 0, so a script cannot tell it from "0".
void String_atoi_proxy(void* frame)
{
    const char* text = stringObjectText(frame, 4);
    setFrameInt(frame, 0, text != nullptr ? atoi(text) : 0);
}

void String_atof_proxy(void* frame)
{
    const char* text = stringObjectText(frame, 4);
    setFrameFloat(frame, 0, text != nullptr ? static_cast<float>(atof(text)) : 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Vector: the object word is the address of the three floats.

void Vector_zero_proxy(void* frame)
{
    CVector* vector = frameObject<CVector>(frame, 0);
    if (vector != nullptr) {
        vector->zero();
    }
}

void Vector_length_proxy(void* frame)
{
    const CVector* vector = frameObject<CVector>(frame, 4);
    setFrameFloat(frame, 0, vector != nullptr ? sqrtf(vector->lengthSq()) : 0.0f);
}

void Vector_normalize_proxy(void* frame)
{
    CVector* vector = frameObject<CVector>(frame, 0);
    if (vector == nullptr) {
        return;
    }
    const float length = sqrtf(vector->lengthSq());
    // A zero vector has no direction and stays as it is, which also keeps zero out of the
    // division. For (3, 4, 0) the length is 5 and the result (0.6, 0.8, 0).
    if (length > 0.0f) {
        const float reciprocal = 1.0f / length;
        vector->x *= reciprocal;
        vector->y *= reciprocal;
        vector->z *= reciprocal;
    }
}

// ---------------------------------------------------------------------------------------------
// Threads. Each slot remembers the address it was started at.

// A thread's first run happens at once, inside the native call that started it, so threads that start
// threads nest their runs on the game thread's stack. Deeper than this (native calls on the stack, the
// starting one included), a new thread gets its first run from the next frame's schedule instead, as a
// thread does that is started while none runs.
constexpr int kMaxNestedThreadStarts = 16;

bool isCodeAddress(s32 address)
{
    return address >= 1 && address <= static_cast<s32>(kTalvoMaxCodeAddress);
}

// A slot matches by the address its thread was started at, not by where it runs now; the address
// left behind by a dead thread does not count.
bool isLiveThreadAt(int slot, s32 address)
{
    const TalvoThread& thread = TalvoVirtualMachine::threadList[slot];
    return thread.isLive() && thread.entryAddress == address;
}

// A thread started from a running script belongs to that script's program. Without one the program
// at index 1 is taken, and with fewer than two programs createThread receives null.
TalvoProgram* programForNewThread()
{
    const int current = TalvoVirtualMachine::currentThreadIndex;
    if (current >= 0 && TalvoVirtualMachine::threadList[current].program != nullptr) {
        return TalvoVirtualMachine::threadList[current].program;
    }
    return TalvoVirtualMachine::programCount > 1 ? TalvoVirtualMachine::programList[1] : nullptr;
}

// Answers the new thread's handle, or 0 when the address is out of range, a live duplicate is not
// allowed, no thread could be created, or the thread ended in its first run. So 0 does not prove
// that nothing ran.
int beginThread(s32 address, bool allowDuplicateFunction)
{
    if (!isCodeAddress(address)) {
        return 0;
    }
    if (!allowDuplicateFunction) {
        for (int i = 0; i < TalvoVirtualMachine::kMaxThreads; ++i) {
            if (isLiveThreadAt(i, address)) {
                return 0;
            }
        }
    }
    DynamicString error;
    const int slot = TalvoVirtualMachine::createThread(address, 0, programForNewThread(), error);
    if (slot < 0) {
        return 0;
    }
    const TalvoThread& thread = TalvoVirtualMachine::threadList[slot];
    // Saved before the first run, which may end the thread and leave its slot to another one. The
    // reference above stays with the slot, not with the thread.
    const int handle = thread.handle;
    // The depth includes the call being served, so at 16 the thread still runs at once, and at 17
    // its handle is returned before it has run.
    if (TalvoVirtualMachine::nativeFunctionCallDepth > kMaxNestedThreadStarts) {
        return handle;
    }
    // Whatever the first run did (idled, finished, failed), the caller only learns whether the
    // thread still lives; a failed one is reported when the schedule next runs it.
    TalvoVirtualMachine::processThreadSynchronously(slot, error);
    // Being live is not enough, because the slot could hold a newer thread by now; the handle must
    // still be the one noted above.
    return thread.isLive() && thread.handle == handle ? handle : 0;
}

// Zeroes the selected thread's time slice through gTimeSlice. Without a current thread there is no
// slice to give up, so nothing is written.
void TalvoGlobals_idle_proxy(void* /*frame*/)
{
    if (TalvoVirtualMachine::currentThreadIndex >= 0) {
        *gTimeSlice = 0.0f;
    }
}

void TalvoGlobals_beginThread_proxy(void* frame)
{
    setFrameInt(frame, 0, beginThread(frameInt(frame, 4), frameBool(frame, 8)));
}

void TalvoGlobals_killThreadByHandle_proxy(void* frame)
{
    const int slot = TalvoVirtualMachine::findThreadByHandle(frameInt(frame, 4));
    if (slot >= 0) {
        TalvoVirtualMachine::killThread(slot);
    }
    setFrameBool(frame, 0, slot >= 0);
}

// Unlike killAllOtherThreads, this does not spare the calling thread if it was started at the same
// address.
void TalvoGlobals_killThreadByFunction_proxy(void* frame)
{
    const s32 address = frameInt(frame, 4);
    int killed = 0;
    for (int i = 0; i < TalvoVirtualMachine::kMaxThreads; ++i) {
        if (isLiveThreadAt(i, address)) {
            TalvoVirtualMachine::killThread(i);
            ++killed;
        }
    }
    setFrameInt(frame, 0, killed);
}

void TalvoGlobals_killAllOtherThreads_proxy(void* /*frame*/)
{
    for (int i = 0; i < TalvoVirtualMachine::kMaxThreads; ++i) {
        // Dead slots go to killThread as well, and a negative current index matches no slot, so
        // then none is spared.
        if (i != TalvoVirtualMachine::currentThreadIndex) {
            TalvoVirtualMachine::killThread(i);
        }
    }
}

// Gives the lowest matching handle above the start handle, whatever the slot order, so a script
// can walk the threads by passing back the last answer: with handles 5, 9 and 12, starting at 0
// gives 5, then 9, then 12, then 0 for the end.
void TalvoGlobals_findThreadByFunction_proxy(void* frame)
{
    const s32 address = frameInt(frame, 4);
    const s32 after = frameInt(frame, 8);
    s32 found = 0;
    for (int i = 0; i < TalvoVirtualMachine::kMaxThreads; ++i) {
        const s32 handle = TalvoVirtualMachine::threadList[i].handle;
        if (isLiveThreadAt(i, address) && handle > after && (found == 0 || handle < found)) {
            found = handle;
        }
    }
    setFrameInt(frame, 0, found);
}

void TalvoGlobals_isThreadActive_proxy(void* frame)
{
    setFrameBool(frame, 0, TalvoVirtualMachine::findThreadByHandle(frameInt(frame, 4)) >= 0);
}

void TalvoGlobals_debugPrint_proxy(void* /*frame*/) {}

// ---------------------------------------------------------------------------------------------
// Numbers

void TalvoGlobals_iRand_proxy(void* frame)
{
    setFrameInt(frame, 0, iRand(frameInt(frame, 4), frameInt(frame, 8)));
}

void TalvoGlobals_fRand_proxy(void* frame)
{
    setFrameFloat(frame, 0, fRand(frameFloat(frame, 4), frameFloat(frame, 8)));
}

void TalvoGlobals_randBool_proxy(void* frame)
{
    setFrameBool(frame, 0, randomUnit() < frameFloat(frame, 4));
}

void TalvoGlobals_fAbs_proxy(void* frame)
{
    setFrameFloat(frame, 0, fabsf(frameFloat(frame, 4)));
}

// The minimum is tested first: limit(0, 5, 3) gives 3, while with crossed bounds limit(10, 5, 3)
// gives 10. A value that is NaN fails both tests and comes back unchanged.
void TalvoGlobals_limit_proxy(void* frame)
{
    const float minimum = frameFloat(frame, 4);
    const float value = frameFloat(frame, 8);
    const float maximum = frameFloat(frame, 12);
    float result = value;
    if (value < minimum) {
        result = minimum;
    } else if (value > maximum) {
        result = maximum;
    }
    setFrameFloat(frame, 0, result);
}

void TalvoGlobals_floor_proxy(void* frame)
{
    setFrameFloat(frame, 0, floorf(frameFloat(frame, 4)));
}

void TalvoGlobals_ceil_proxy(void* frame)
{
    setFrameFloat(frame, 0, ceilf(frameFloat(frame, 4)));
}

// Negative input gives 0 instead of the NaN that sqrtf would return.
void TalvoGlobals_sqrt_proxy(void* frame)
{
    const float value = frameFloat(frame, 4);
    setFrameFloat(frame, 0, value < 0.0f ? 0.0f : sqrtf(value));
}

void TalvoGlobals_wrapPi_proxy(void* frame)
{
    setFrameFloat(frame, 0, wrapPi(frameFloat(frame, 4)));
}

void TalvoGlobals_cos_proxy(void* frame)
{
    setFrameFloat(frame, 0, cosf(frameFloat(frame, 4)));
}

void TalvoGlobals_sin_proxy(void* frame)
{
    setFrameFloat(frame, 0, sinf(frameFloat(frame, 4)));
}

void TalvoGlobals_simplePatternMatch_proxy(void* frame)
{
    setFrameBool(frame, 0, simplePatternMatch(frameText(frame, 4), frameText(frame, 8), false));
}

void TalvoGlobals_formatFloat_proxy(void* frame)
{
    // Just the upper end is limited below. A negative count reaches snprintf as a negative
    // precision, which C treats as none given, so six decimals appear.
    s32 digits = frameInt(frame, 8);
    // A script may ask for any precision; the text must still fit the buffer.
    if (digits > kMaxFormatFloatDigits) {
        digits = kMaxFormatFloatDigits;
    }
    // The longest text takes a sign, 39 digits, the point, 64 decimals and the end mark: 106 of
    // the 111 bytes.
    char text[kFormatFloatBufferSize];
    snprintf(text, sizeof text, "%.*f", static_cast<int>(digits), static_cast<double>(frameFloat(frame, 4)));
    setFrameText(frame, 0, text);
}

// ---------------------------------------------------------------------------------------------
// Vectors and launches

void TalvoGlobals_distance_proxy(void* frame)
{
    setFrameFloat(frame, 0, distance(frameVector(frame, 4), frameVector(frame, 16)));
}

void TalvoGlobals_crossProduct_proxy(void* frame)
{
    // The vector result fills bytes 0 to 11, so a starts at 12 and b at 24, against 4 and 16 in
    // dotProduct, whose result is one float.
    setFrameVector(frame, 0, frameVector(frame, 12).crossProduct(frameVector(frame, 24)));
}

void TalvoGlobals_dotProduct_proxy(void* frame)
{
    setFrameFloat(frame, 0, frameVector(frame, 4).dotProduct(frameVector(frame, 16)));
}

// A negative flight time is answered with the zero vector and does not reach the solver. Gravity
// is in feet and seconds, so positions and time must be too.
void TalvoGlobals_calcLaunchVelocityTime_proxy(void* frame)
{
    const float flightTime = frameFloat(frame, 36);
    if (flightTime < 0.0f) {
        setFrameVector(frame, 0, kZeroVector);
        return;
    }
    setFrameVector(frame, 0, calcLaunchVelocity(frameVector(frame, 12), frameVector(frame, 24), flightTime, kLaunchGravity));
}

// The limits come in degrees and must lie strictly between -90 and 90; exactly 90, straight up,
// already gives the zero vector. The solver takes radians. The two limits are not compared with
// each other here.
void TalvoGlobals_calcLaunchVelocityPitch_proxy(void* frame)
{
    const float minElevation = frameFloat(frame, 36);
    const float maxElevation = frameFloat(frame, 40);
    if (fabsf(minElevation) >= 90.0f || fabsf(maxElevation) >= 90.0f) {
        setFrameVector(frame, 0, kZeroVector);
        return;
    }
    setFrameVector(frame, 0,
                   calcLaunchVelocityElevationLimit(frameVector(frame, 12), frameVector(frame, 24),
                                                    minElevation * kDegreesToRadians, maxElevation * kDegreesToRadians));
}

void TalvoGlobals_deltaToOrient_proxy(void* frame)
{
    const CEulerAngles angles = delta2Orient(frameVector(frame, 12));
    // Scripts see an orientation as a plain vector: x is pitch, y heading and z bank.
    setFrameVector(frame, 0, CVector(angles.pitch, angles.heading, angles.bank));
}

void TalvoGlobals_orientToDelta_proxy(void* frame)
{
    const CVector orient = frameVector(frame, 12);
    setFrameVector(frame, 0, orient2Delta(CEulerAngles(orient.x, orient.y, orient.z)));
}

// ---------------------------------------------------------------------------------------------
// Dialogue and failure

void TalvoGlobals_findDBEntry_proxy(void* frame)
{
    const char* const tag = frameText(frame, 4);
    const CDialogDatabaseEntry* entry = TalvoVirtualMachine::findDialogEntryByTag(tag);
    // A miss does not fail the script, which gets null and goes on. The message is told once for
    // this place and tag, so a call repeated each frame does not flood the output.
    if (entry == nullptr) {
        tellOfScriptRequest(scriptCallPlace(), "findDBEntry(\"%s\"): no dialogue database of the loaded programs holds "
                            "the line, so it answers null", tag);
    }
    setFrameWord(frame, 0, entry != nullptr ? toAddress32(entry) : 0);
}

void TalvoGlobals_GTFO_proxy(void* frame)
{
    TalvoVirtualMachine::nativeFunctionException(frameText(frame, 0), eProcessTick_NativeFailure);
}

void exportGlobal(const char* declaration, void* address)
{
    TalvoVirtualMachine::exportGlobalVariable(declaration, address, nullptr, nullptr);
}

}  // namespace

void exportTalvoNativeTypes()
{
    // The offsets 0, 4 and 8 repeat CVector's layout; a change there must be made here too, or
    // scripts read the wrong field. The class goes first because its members and methods name it.
    TalvoVirtualMachine::exportClass("Vector", nullptr, sizeof(CVector));
    TalvoVirtualMachine::exportMemberVariable("Vector", "float x", 0);
    TalvoVirtualMachine::exportMemberVariable("Vector", "float y", 4);
    TalvoVirtualMachine::exportMemberVariable("Vector", "float z", 8);
    TalvoVirtualMachine::exportNativeFunction("Vector", "void zero()", Vector_zero_proxy);
    TalvoVirtualMachine::exportNativeFunction("Vector", "float length()", Vector_length_proxy);
    TalvoVirtualMachine::exportNativeFunction("Vector", "void normalize()", Vector_normalize_proxy);

    TalvoVirtualMachine::exportNativeFunction("String", "int length()", String_length_proxy);
    TalvoVirtualMachine::exportNativeFunction("String", "String getCharacter(int N)", String_getCharacter_proxy);
    TalvoVirtualMachine::exportNativeFunction("String", "String substring(int start, int run)", String_substring_proxy);
    TalvoVirtualMachine::exportNativeFunction("String", "String left(int n)", String_left_proxy);
    TalvoVirtualMachine::exportNativeFunction("String", "String right(int n)", String_right_proxy);
    TalvoVirtualMachine::exportNativeFunction("String", "int atoi()", String_atoi_proxy);
    TalvoVirtualMachine::exportNativeFunction("String", "float atof()", String_atof_proxy);

    // The pointer is the machine's own: scripts read the selected thread's slice through it. The
    // script sees the low word of the host pointer, which is the whole address on this host.
    exportGlobal("@float gTimeSlice", &gTimeSlice);
    exportGlobal("float kHugeFloat", &kHugeFloat);
}

void TalvoGlobals::initClass()
{
    // Must come before the table below, because the declaration of findDBEntry names this class as
    // its result type.
    CDialogDatabaseEntry::initClass();

    struct SExport {
        const char* declaration;
        TalvoNativeFunction proxy;
    };
    // A declaration fixes the frame its proxy reads: a parameter put in the middle moves those
    // after it, and the proxy's offsets must follow. By its default, a call to beginThread without
    // the second argument refuses a function that already has a live thread.
    static const SExport kExports[] = {
        {"void idle()", TalvoGlobals_idle_proxy},
        {"int beginThread((void()) threadProc, bool allowDuplicateFunction=false)", TalvoGlobals_beginThread_proxy},
        {"bool killThreadByHandle(int threadHandle)", TalvoGlobals_killThreadByHandle_proxy},
        {"int killThreadByFunction((void()) threadProc)", TalvoGlobals_killThreadByFunction_proxy},
        {"void killAllOtherThreads()", TalvoGlobals_killAllOtherThreads_proxy},
        {"int findThreadByFunction((void()) threadProc, int searchStartHandle=0)",
         TalvoGlobals_findThreadByFunction_proxy},
        {"bool isThreadActive(int threadHandle)", TalvoGlobals_isThreadActive_proxy},
        {"void debugPrint(String msg)", TalvoGlobals_debugPrint_proxy},
        {"int iRand(int min, int max)", TalvoGlobals_iRand_proxy},
        {"float fRand(float min, float max)", TalvoGlobals_fRand_proxy},
        {"float fAbs(float value)", TalvoGlobals_fAbs_proxy},
        {"float limit(float min, float value, float max)", TalvoGlobals_limit_proxy},
        {"float floor(float in)", TalvoGlobals_floor_proxy},
        {"float ceil(float in)", TalvoGlobals_ceil_proxy},
        {"float sqrt(float in)", TalvoGlobals_sqrt_proxy},
        {"float wrapPi(float value)", TalvoGlobals_wrapPi_proxy},
        {"float cos(float in)", TalvoGlobals_cos_proxy},
        {"float sin(float in)", TalvoGlobals_sin_proxy},
        {"bool randBool(float odds)", TalvoGlobals_randBool_proxy},
        {"bool simplePatternMatch(String pattern, String testString)", TalvoGlobals_simplePatternMatch_proxy},
        {"float distance(Vector p1, Vector p2)", TalvoGlobals_distance_proxy},
        {"vector crossProduct(vector a, vector b)", TalvoGlobals_crossProduct_proxy},
        {"float dotProduct(vector a, vector b)", TalvoGlobals_dotProduct_proxy},
        {"string formatFloat(float floatVal, int decimalDigits)", TalvoGlobals_formatFloat_proxy},
        {"vector calcLaunchVelocityTime(vector launchPos, vector targetPos, float flightTime)",
         TalvoGlobals_calcLaunchVelocityTime_proxy},
        {"vector calcLaunchVelocityPitch(vector launchPos, vector targetPos, float minElev, float maxElev)",
         TalvoGlobals_calcLaunchVelocityPitch_proxy},
        {"Vector deltaToOrient(Vector delta)", TalvoGlobals_deltaToOrient_proxy},
        {"Vector orientToDelta(Vector orient)", TalvoGlobals_orientToDelta_proxy},
        {"@CDialogDatabaseEntry findDBEntry(String tag)", TalvoGlobals_findDBEntry_proxy},
        {"void GTFO(String msg)", TalvoGlobals_GTFO_proxy},
    };
    for (const SExport& entry : kExports) {
        TalvoVirtualMachine::exportNativeFunction(nullptr, entry.declaration, entry.proxy);
    }
}
