// The instruction set: decoding operands into plain pointers and running the current thread until
// it idles, finishes or fails.
#include "entity/entity.h"
#include "foundation/core/address.h"
#include "foundation/core/fatal.h"
#include "foundation/strings/engine_string.h"
#include "script/talvo/talvo_opcodes.h"
#include "script/talvo/talvo_program.h"
#include "script/talvo/talvo_strings.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <cmath>
#include <cstring>

namespace {

struct STalvoVector {
    float x;
    float y;
    float z;
};

// Byte sizes of what each instruction reads or writes through its destination, first and second
// source. 0: the operand's value is not touched (only its place, if anything, is used).
const u8 kOperandBytes[kTalvoOpcodeCount][3] = {
    {0, 0, 0},    // 0 return
    {4, 0, 0},    // 1 reserve frame
    {0, 0, 0},    // 2 invalid
    {4, 0, 0},    // 3 destroy object
    {4, 0, 0},    // 4 destroy string
    {4, 0, 0},    // 5 try
    {4, 4, 0},    // 6 move word
    {12, 12, 0},  // 7 move vector
    {4, 4, 0},    // 8 move string
    {4, 4, 0},    // 9 float to int
    {4, 4, 0},    // 10 int to float
    {4, 4, 0},    // 11 int to string
    {4, 4, 0},    // 12 float to string
    {4, 4, 0},    // 13 bool to string
    {4, 12, 0},   // 14 vector to string
    {4, 0, 0},    // 15 address of
    {4, 0, 0},    // 16 end try
    {4, 4, 4},    // 17 add int
    {4, 4, 4},    // 18 add float
    {12, 12, 12}, // 19 add vector
    {4, 4, 4},    // 20 concatenate
    {4, 4, 4},    // 21 subtract int
    {4, 4, 4},    // 22 subtract float
    {12, 12, 12}, // 23 subtract vector
    {4, 4, 4},    // 24 multiply int
    {4, 4, 4},    // 25 multiply float
    {12, 12, 4},  // 26 scale vector
    {4, 12, 12},  // 27 dot product
    {4, 4, 4},    // 28 divide int
    {4, 4, 4},    // 29 divide float
    {12, 12, 4},  // 30 divide vector
    {4, 4, 4},    // 31 modulo int
    {4, 4, 4},    // 32 modulo float
    {4, 4, 4},    // 33 branch less int
    {4, 4, 4},    // 34 branch less float
    {4, 4, 4},    // 35 branch less or equal int
    {4, 4, 4},    // 36 branch less or equal float
    {4, 4, 4},    // 37 branch equal int
    {4, 4, 4},    // 38 branch equal float
    {4, 12, 12},  // 39 branch equal vector
    {4, 4, 4},    // 40 branch equal string
    {4, 4, 4},    // 41 branch equal bool
    {4, 4, 4},    // 42 branch not equal int
    {4, 4, 4},    // 43 branch not equal float
    {4, 12, 12},  // 44 branch not equal vector
    {4, 4, 4},    // 45 branch not equal string
    {4, 4, 4},    // 46 branch not equal bool
    {4, 4, 4},    // 47 set less int
    {4, 4, 4},    // 48 set less float
    {4, 4, 4},    // 49 set less or equal int
    {4, 4, 4},    // 50 set less or equal float
    {4, 4, 4},    // 51 set equal int
    {4, 4, 4},    // 52 set equal float
    {4, 12, 12},  // 53 set equal vector
    {4, 4, 4},    // 54 set equal string
    {4, 4, 4},    // 55 set equal bool
    {4, 4, 4},    // 56 set not equal int
    {4, 4, 4},    // 57 set not equal float
    {4, 12, 12},  // 58 set not equal vector
    {4, 4, 4},    // 59 set not equal string
    {4, 4, 4},    // 60 set not equal bool
    {4, 4, 4},    // 61 call
    {4, 4, 4},    // 62 register destructor
    {4, 4, 0},    // 63 construct string
    {4, 4, 4},    // 64 cast
    {8, 4, 4},    // 65 start thread
};

const char* const kOperandNames[3] = {"dest", "src1", "src2"};

// Immediates and constants of the three operand positions. Every constant operand gets its own
// fresh copy per instruction, so an instruction that writes to one cannot change the next one's.
s32 sWorkBlocks[3][3];

inline s32 loadInt(const u8* p)
{
    s32 value;
    memcpy(&value, p, sizeof value);
    return value;
}

inline u32 loadWord(const u8* p)
{
    u32 value;
    memcpy(&value, p, sizeof value);
    return value;
}

inline float loadFloat(const u8* p)
{
    float value;
    memcpy(&value, p, sizeof value);
    return value;
}

inline STalvoVector loadVector(const u8* p)
{
    STalvoVector value;
    memcpy(&value, p, sizeof value);
    return value;
}

inline void storeInt(u8* p, s32 value)
{
    memcpy(p, &value, sizeof value);
}

inline void storeWord(u8* p, u32 value)
{
    memcpy(p, &value, sizeof value);
}

inline void storeFloat(u8* p, float value)
{
    memcpy(p, &value, sizeof value);
}

inline void storeVector(u8* p, const STalvoVector& value)
{
    memcpy(p, &value, sizeof value);
}

inline bool truth(const u8* p)
{
    return (loadWord(p) & 0xFF) != 0;
}

inline bool vectorsEqual(const STalvoVector& a, const STalvoVector& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// floor() as an int; values beyond the int range saturate and NaN gives the lowest int, as the
// console's conversion does, instead of being undefined.
s32 floorToInt(float value)
{
    const double floored = std::floor(static_cast<double>(value));
    if (!(floored >= -2147483648.0)) {
        return INT32_MIN;
    }
    if (floored > 2147483647.0) {
        return INT32_MAX;
    }
    return static_cast<s32>(floored);
}

s32 divideInt(s32 a, s32 b)
{
    // The one quotient that does not fit wraps instead of trapping.
    if (b == -1) {
        return static_cast<s32>(0u - static_cast<u32>(a));
    }
    return a / b;
}

s32 moduloInt(s32 a, s32 b)
{
    const s64 wideA = a;
    const s64 wideB = b;
    if (wideA >= 0) {
        return static_cast<s32>(wideA % wideB);
    }
    return static_cast<s32>((wideB - ((-wideA) % wideB)) % wideB);
}

u32 stackAddress(const TalvoThread& thread, int offset)
{
    return toAddress32(thread.stack + offset);
}

enum EOperandFault { eFault_None, eFault_Underflow, eFault_Overflow };

// Checks a frame slot against the stack: its whole value must lie inside.
EOperandFault frameFault(s64 offset, int opcode, int position)
{
    if (offset < 0) {
        return eFault_Underflow;
    }
    const int bytes = opcode < kTalvoOpcodeCount ? kOperandBytes[opcode][position] : 0;
    return offset + (bytes > 0 ? bytes : 1) > kTalvoStackBytes ? eFault_Overflow : eFault_None;
}

// Resolves one operand into a pointer. Frame operands must hold their whole value inside the
// stack; addresses the script made up itself (modes 5 and 7) are checked later, and only where
// the instruction touches the value. Frame slots come first: they are what compiled code uses most.
__attribute__((always_inline)) inline u8* resolveOperand(int mode, const s16*& words, u8* stack, s32 fp, int opcode,
                                                         int position, EOperandFault& fault)
{
    s32* const work = sWorkBlocks[position];
    s64 offset;
    if (mode == eTalvoMode_Frame16) {
        offset = static_cast<s64>(fp) + words[0];
        words += 1;
        // No value is wider than 12 bytes, so anything up to here fits whatever the instruction.
        if (__builtin_expect(static_cast<u64>(offset) <= static_cast<u64>(kTalvoStackBytes - 12), 1)) {
            return stack + offset;
        }
        fault = frameFault(offset, opcode, position);
        return fault == eFault_None ? stack + offset : nullptr;
    }
    if (mode == eTalvoMode_Immediate16) {
        work[0] = words[0];
        words += 1;
        return reinterpret_cast<u8*>(work);
    }
    if (mode <= eTalvoMode_One) {
        work[0] = mode;
        work[1] = 0;
        work[2] = 0;
        return reinterpret_cast<u8*>(work);
    }
    switch (mode) {
        case eTalvoMode_Zero:
            work[0] = 0;
            work[1] = 0;
            work[2] = 0;
            return reinterpret_cast<u8*>(work);
        case eTalvoMode_One:
            work[0] = 1;
            work[1] = 0;
            work[2] = 0;
            return reinterpret_cast<u8*>(work);
        case eTalvoMode_Immediate16:
            work[0] = words[0];
            words += 1;
            return reinterpret_cast<u8*>(work);
        case eTalvoMode_Immediate32:
            work[0] = static_cast<s32>((static_cast<u32>(static_cast<u16>(words[0])) << 16) |
                                       static_cast<u16>(words[1]));
            words += 2;
            return reinterpret_cast<u8*>(work);
        case eTalvoMode_Absolute: {
            const u32 address =
                (static_cast<u32>(static_cast<u16>(words[0])) << 16) | static_cast<u16>(words[1]);
            words += 2;
            return static_cast<u8*>(fromAddress32(address));
        }
        case eTalvoMode_Frame32:
            offset = static_cast<s64>(fp) +
                     static_cast<s32>((static_cast<u32>(static_cast<u16>(words[0])) << 16) |
                                      static_cast<u16>(words[1]));
            words += 2;
            fault = frameFault(offset, opcode, position);
            return fault == eFault_None ? stack + offset : nullptr;
        default: {
            // Indirect: a pointer in a frame slot plus an offset; a null pointer stays null.
            const s64 slot = static_cast<s64>(fp) + words[0];
            const s32 displacement = words[1];
            words += 2;
            if (slot < 0) {
                fault = eFault_Underflow;
                return nullptr;
            }
            if (slot + 4 > kTalvoStackBytes) {
                fault = eFault_Overflow;
                return nullptr;
            }
            const u32 pointer = loadWord(stack + slot);
            if (pointer == 0) {
                return nullptr;
            }
            return static_cast<u8*>(fromAddress32(pointer + static_cast<u32>(displacement)));
        }
    }
}

inline bool isValidPointer(const u8* pointer)
{
    return reinterpret_cast<uintptr_t>(pointer) >= kTalvoLowestValidAddress;
}

bool isLiveHandle(const TalvoThread& thread, s32 handle)
{
    return thread.pc >= 0 && thread.handle == handle;
}

}  // namespace

int TalvoVirtualMachine::runThread(TalvoThread& thread, String& error)
{
    const s16* const codeWords = code;
    u8* const stack = thread.stack;
    // pc and fp live in registers while the thread runs; the thread sees them again whenever
    // something outside this loop might look (natives, destructors, thread creation) and when
    // the run stops. A failing instruction leaves pc on itself.
    s32 pc = thread.pc;
    s32 fp = thread.fp;
    const int limit = s_talvoInstructionLimit;
    int executed = 0;
#define TALVO_STOP(result)                                                                           \
    do {                                                                                             \
        thread.pc = pc;                                                                              \
        thread.fp = fp;                                                                              \
        return (result);                                                                             \
    } while (0)
    for (;;) {
        // The slice is above 0 exactly when its bits, read as an integer, lie in 1 to 0x7F800000
        // (positive numbers up to infinity; not zero, negatives or NaN).
        u32 sliceBits;
        memcpy(&sliceBits, &thread.timeSlice, sizeof sliceBits);
        if (sliceBits - 1u >= 0x7F800000u || pc < 0) {
            TALVO_STOP(eProcessTick_Idle);
        }
        if (static_cast<u32>(pc - 1) >= kTalvoMaxCodeAddress) {
            error.printf("Invalid code address %08X", pc);
            TALVO_STOP(eProcessTick_InvalidOpcode);
        }
        const u16 instruction = static_cast<u16>(codeWords[pc]);
        const int opcode = instruction & kTalvoOpcodeMask;
        const s16* words = codeWords + pc + 1;

        EOperandFault fault = eFault_None;
        u8* const dest =
            resolveOperand((instruction >> kTalvoDestModeShift) & 7, words, stack, fp, opcode, 0, fault);
        if (__builtin_expect(fault != eFault_None, 0)) {
            error = fault == eFault_Underflow ? "Stack underflow in dest operand" : "Stack overflow in dest operand";
            TALVO_STOP(eProcessTick_StackOverflow);
        }
        u8* const src1 =
            resolveOperand((instruction >> kTalvoSrc1ModeShift) & 7, words, stack, fp, opcode, 1, fault);
        if (__builtin_expect(fault != eFault_None, 0)) {
            error = fault == eFault_Underflow ? "Stack underflow in src1 operand" : "Stack overflow in src1 operand";
            TALVO_STOP(eProcessTick_StackOverflow);
        }
        u8* const src2 =
            resolveOperand((instruction >> kTalvoSrc2ModeShift) & 7, words, stack, fp, opcode, 2, fault);
        if (__builtin_expect(fault != eFault_None, 0)) {
            error = fault == eFault_Underflow ? "Stack underflow in src2 operand" : "Stack overflow in src2 operand";
            TALVO_STOP(eProcessTick_StackOverflow);
        }
        const s32 nextPc = static_cast<s32>(words - codeWords);
        if (__builtin_expect(opcode >= kTalvoOpcodeCount, 0)) {
            error.printf("Invalid opcode %d", opcode);
            TALVO_STOP(eProcessTick_InvalidOpcode);
        }
        // Only modes 5 and 7 (bits 0 and 2 of a mode both set) can yield an address the script made
        // up; every other mode points into the machine's own memory.
        const u32 modes = static_cast<u32>(instruction) >> kTalvoDestModeShift;
        if (__builtin_expect(((modes & (modes >> 2)) & 0x49) != 0, 0)) {
            u8* const operands[3] = {dest, src1, src2};
            for (int position = 0; position < 3; ++position) {
                if (kOperandBytes[opcode][position] != 0 && !isValidPointer(operands[position])) {
                    error.printf("Invalid pointer in %s operand", kOperandNames[position]);
                    TALVO_STOP(eProcessTick_InvalidPointer);
                }
            }
        }

        s32 newPc = nextPc;
        switch (opcode) {
            case eTalvoOp_Return: {
                if (fp < 0 || static_cast<s64>(fp) + 8 > kTalvoStackBytes) {
                    error.printf("Corrupt frame pointer %d", fp);
                    TALVO_STOP(eProcessTick_StackOverflow);
                }
                const s32 returnAddress = loadInt(stack + fp);
                if (returnAddress < 0) {
                    thread.pc = pc;
                    killThread(static_cast<int>(&thread - threadList));
                    return eProcessTick_Finished;
                }
                fp = loadInt(stack + fp + 4);
                newPc = returnAddress;
                break;
            }
            case eTalvoOp_ReserveFrame:
                if (static_cast<s64>(fp) + loadInt(dest) >= kTalvoStackBytes - 16) {
                    error = "Stack overflow";
                    TALVO_STOP(eProcessTick_StackOverflow);
                }
                break;
            case eTalvoOp_Invalid:
                error.printf("Invalid opcode %d", opcode);
                TALVO_STOP(eProcessTick_InvalidOpcode);
            case eTalvoOp_DestroyObject:
            case eTalvoOp_DestroyString: {
                const u32 address = toAddress32(dest);
                const bool isStatic = ((instruction >> kTalvoDestModeShift) & 7) == eTalvoMode_Absolute;
                if (opcode == eTalvoOp_DestroyString) {
                    talvoStoreOwnedString(dest, talvoEmptyString());
                }
                TalvoDestructorStackEntry entry = {0, 0};
                if (isStatic) {
                    if (thread.program == nullptr) {
                        break;
                    }
                    entry = thread.program->popDestructor(address);
                } else {
                    if (thread.destructorCount <= 0 ||
                        thread.destructorStack[thread.destructorCount - 1].dataAddress != address) {
                        GTFO("Thread destructor stack mismatch");
                    }
                    entry = thread.destructorStack[--thread.destructorCount];
                }
                if (opcode == eTalvoOp_DestroyObject) {
                    const s32 handle = thread.handle;
                    thread.pc = pc;
                    thread.fp = fp;
                    destructVariable(entry);
                    if (!isLiveHandle(thread, handle)) {
                        return eProcessTick_Idle;
                    }
                }
                break;
            }
            case eTalvoOp_Try: {
                if (thread.destructorCount + 2 > kTalvoThreadDestructors) {
                    GTFO("Thread destructor stack full.");
                }
                const u32 handler = static_cast<u32>(pc) + loadWord(dest);
                thread.destructorStack[thread.destructorCount++] = {kDataAddress_ExceptionHandler, handler};
                thread.destructorStack[thread.destructorCount++] = {kDataAddress_ExceptionFrame,
                                                                    static_cast<u32>(fp)};
                break;
            }
            case eTalvoOp_MoveWord:
                memmove(dest, src1, 4);
                break;
            case eTalvoOp_MoveVector:
                memmove(dest, src1, 12);
                break;
            case eTalvoOp_MoveString: {
                const u32 source = loadWord(src1);
                if (source != loadWord(dest)) {
                    talvoAddStringReference(source);
                    talvoStoreOwnedString(dest, source);
                }
                break;
            }
            case eTalvoOp_FloatToInt:
                storeInt(dest, floorToInt(loadFloat(src1)));
                break;
            case eTalvoOp_IntToFloat:
                storeFloat(dest, static_cast<float>(loadInt(src1)));
                break;
            case eTalvoOp_IntToString:
                talvoStoreOwnedString(dest, talvoNewStringf("%d", loadInt(src1)));
                break;
            case eTalvoOp_FloatToString:
                talvoStoreOwnedString(dest, talvoNewStringf("%g", static_cast<double>(loadFloat(src1))));
                break;
            case eTalvoOp_BoolToString:
                talvoStoreOwnedString(dest, talvoNewString(truth(src1) ? "true" : "false"));
                break;
            case eTalvoOp_VectorToString: {
                const STalvoVector v = loadVector(src1);
                talvoStoreOwnedString(dest, talvoNewStringf("{%g, %g, %g}", static_cast<double>(v.x),
                                                            static_cast<double>(v.y),
                                                            static_cast<double>(v.z)));
                break;
            }
            case eTalvoOp_AddressOf:
                storeWord(dest, src1 == nullptr ? 0 : toAddress32(src1));
                break;
            case eTalvoOp_EndTry: {
                const u32 handler = static_cast<u32>(pc) + loadWord(dest);
                const int count = thread.destructorCount;
                if (count < 2 || thread.destructorStack[count - 1].dataAddress != kDataAddress_ExceptionFrame ||
                    thread.destructorStack[count - 1].destructor != static_cast<u32>(fp) ||
                    thread.destructorStack[count - 2].dataAddress != kDataAddress_ExceptionHandler ||
                    thread.destructorStack[count - 2].destructor != handler) {
                    GTFO("Thread destructor stack mismatch on ENDTRY");
                }
                thread.destructorCount -= 2;
                break;
            }
            case eTalvoOp_AddInt:
                storeWord(dest, loadWord(src1) + loadWord(src2));
                break;
            case eTalvoOp_AddFloat:
                storeFloat(dest, loadFloat(src1) + loadFloat(src2));
                break;
            case eTalvoOp_AddVector: {
                const STalvoVector a = loadVector(src1);
                const STalvoVector b = loadVector(src2);
                storeVector(dest, {a.x + b.x, a.y + b.y, a.z + b.z});
                break;
            }
            case eTalvoOp_Concatenate: {
                talvoConcatenateStrings(dest, loadWord(src1), loadWord(src2));
                break;
            }
            case eTalvoOp_SubInt:
                storeWord(dest, loadWord(src1) - loadWord(src2));
                break;
            case eTalvoOp_SubFloat:
                storeFloat(dest, loadFloat(src1) - loadFloat(src2));
                break;
            case eTalvoOp_SubVector: {
                const STalvoVector a = loadVector(src1);
                const STalvoVector b = loadVector(src2);
                storeVector(dest, {a.x - b.x, a.y - b.y, a.z - b.z});
                break;
            }
            case eTalvoOp_MulInt:
                storeWord(dest, loadWord(src1) * loadWord(src2));
                break;
            case eTalvoOp_MulFloat:
                storeFloat(dest, loadFloat(src1) * loadFloat(src2));
                break;
            case eTalvoOp_ScaleVector: {
                const STalvoVector a = loadVector(src1);
                const float factor = loadFloat(src2);
                storeVector(dest, {a.x * factor, a.y * factor, a.z * factor});
                break;
            }
            case eTalvoOp_Dot: {
                const STalvoVector a = loadVector(src1);
                const STalvoVector b = loadVector(src2);
                storeFloat(dest, a.x * b.x + a.y * b.y + a.z * b.z);
                break;
            }
            case eTalvoOp_DivInt: {
                const s32 divisor = loadInt(src2);
                if (divisor == 0) {
                    error = "Divide by zero";
                    TALVO_STOP(eProcessTick_DivideByZero);
                }
                storeInt(dest, divideInt(loadInt(src1), divisor));
                break;
            }
            case eTalvoOp_DivFloat: {
                const float divisor = loadFloat(src2);
                if (divisor == 0.0f) {
                    error = "Divide by zero";
                    TALVO_STOP(eProcessTick_DivideByZero);
                }
                storeFloat(dest, loadFloat(src1) / divisor);
                break;
            }
            case eTalvoOp_DivVector: {
                const float divisor = loadFloat(src2);
                if (divisor == 0.0f) {
                    error = "Divide by zero";
                    TALVO_STOP(eProcessTick_DivideByZero);
                }
                const float factor = 1.0f / divisor;
                const STalvoVector a = loadVector(src1);
                storeVector(dest, {a.x * factor, a.y * factor, a.z * factor});
                break;
            }
            case eTalvoOp_ModInt: {
                const s32 divisor = loadInt(src2);
                if (divisor == 0) {
                    error = "Divide by zero";
                    TALVO_STOP(eProcessTick_DivideByZero);
                }
                storeInt(dest, moduloInt(loadInt(src1), divisor));
                break;
            }
            case eTalvoOp_ModFloat: {
                const float divisor = loadFloat(src2);
                if (divisor == 0.0f) {
                    error = "Divide by zero";
                    TALVO_STOP(eProcessTick_DivideByZero);
                }
                const float value = loadFloat(src1);
                storeFloat(dest, value - divisor * std::floor(value / divisor));
                break;
            }
            case eTalvoOp_BranchLessInt:
                if (loadInt(src1) < loadInt(src2)) {
                    newPc = pc + loadInt(dest);
                }
                break;
            case eTalvoOp_BranchLessFloat:
                if (loadFloat(src1) < loadFloat(src2)) {
                    newPc = pc + loadInt(dest);
                }
                break;
            case eTalvoOp_BranchLessEqualInt:
                if (loadInt(src1) <= loadInt(src2)) {
                    newPc = pc + loadInt(dest);
                }
                break;
            case eTalvoOp_BranchLessEqualFloat:
                if (loadFloat(src1) <= loadFloat(src2)) {
                    newPc = pc + loadInt(dest);
                }
                break;
            case eTalvoOp_BranchEqualInt:
                if (loadInt(src1) == loadInt(src2)) {
                    newPc = pc + loadInt(dest);
                }
                break;
            case eTalvoOp_BranchEqualFloat:
                if (loadFloat(src1) == loadFloat(src2)) {
                    newPc = pc + loadInt(dest);
                }
                break;
            case eTalvoOp_BranchEqualVector:
                if (vectorsEqual(loadVector(src1), loadVector(src2))) {
                    newPc = pc + loadInt(dest);
                }
                break;
            case eTalvoOp_BranchEqualString:
                if (talvoStringsEqual(loadWord(src1), loadWord(src2))) {
                    newPc = pc + loadInt(dest);
                }
                break;
            case eTalvoOp_BranchEqualBool:
                if (truth(src1) == truth(src2)) {
                    newPc = pc + loadInt(dest);
                }
                break;
            case eTalvoOp_BranchNotEqualInt:
                if (loadInt(src1) != loadInt(src2)) {
                    newPc = pc + loadInt(dest);
                }
                break;
            case eTalvoOp_BranchNotEqualFloat:
                if (loadFloat(src1) != loadFloat(src2)) {
                    newPc = pc + loadInt(dest);
                }
                break;
            case eTalvoOp_BranchNotEqualVector:
                if (!vectorsEqual(loadVector(src1), loadVector(src2))) {
                    newPc = pc + loadInt(dest);
                }
                break;
            case eTalvoOp_BranchNotEqualString:
                if (!talvoStringsEqual(loadWord(src1), loadWord(src2))) {
                    newPc = pc + loadInt(dest);
                }
                break;
            case eTalvoOp_BranchNotEqualBool:
                if (truth(src1) != truth(src2)) {
                    newPc = pc + loadInt(dest);
                }
                break;
            case eTalvoOp_SetLessInt:
                storeInt(dest, loadInt(src1) < loadInt(src2) ? 1 : 0);
                break;
            case eTalvoOp_SetLessFloat:
                storeInt(dest, loadFloat(src1) < loadFloat(src2) ? 1 : 0);
                break;
            case eTalvoOp_SetLessEqualInt:
                storeInt(dest, loadInt(src1) <= loadInt(src2) ? 1 : 0);
                break;
            case eTalvoOp_SetLessEqualFloat:
                storeInt(dest, loadFloat(src1) <= loadFloat(src2) ? 1 : 0);
                break;
            case eTalvoOp_SetEqualInt:
                storeInt(dest, loadInt(src1) == loadInt(src2) ? 1 : 0);
                break;
            case eTalvoOp_SetEqualFloat:
                storeInt(dest, loadFloat(src1) == loadFloat(src2) ? 1 : 0);
                break;
            case eTalvoOp_SetEqualVector:
                storeInt(dest, vectorsEqual(loadVector(src1), loadVector(src2)) ? 1 : 0);
                break;
            case eTalvoOp_SetEqualString:
                storeInt(dest, talvoStringsEqual(loadWord(src1), loadWord(src2)) ? 1 : 0);
                break;
            case eTalvoOp_SetEqualBool:
                storeInt(dest, truth(src1) == truth(src2) ? 1 : 0);
                break;
            case eTalvoOp_SetNotEqualInt:
                storeInt(dest, loadInt(src1) != loadInt(src2) ? 1 : 0);
                break;
            case eTalvoOp_SetNotEqualFloat:
                storeInt(dest, loadFloat(src1) != loadFloat(src2) ? 1 : 0);
                break;
            case eTalvoOp_SetNotEqualVector:
                storeInt(dest, !vectorsEqual(loadVector(src1), loadVector(src2)) ? 1 : 0);
                break;
            case eTalvoOp_SetNotEqualString:
                storeInt(dest, !talvoStringsEqual(loadWord(src1), loadWord(src2)) ? 1 : 0);
                break;
            case eTalvoOp_SetNotEqualBool:
                storeInt(dest, truth(src1) != truth(src2) ? 1 : 0);
                break;
            case eTalvoOp_Call: {
                const u32 target = loadWord(dest);
                if (target == 0) {
                    error = "Call of NULL function";
                    TALVO_STOP(eProcessTick_InvalidPointer);
                }
                if (target > kTalvoNativeAddressBase) {
                    const s32 frameOffset = loadInt(src2);
                    void* frame = nullptr;
                    if (frameOffset >= 0) {
                        if (static_cast<s64>(fp) + frameOffset >= kTalvoStackBytes - 16) {
                            error = "Stack overflow calling native function";
                            TALVO_STOP(eProcessTick_StackOverflow);
                        }
                        frame = thread.stack + fp + frameOffset;
                    }
                    if (!isNativeFunction(target)) {
                        error.printf("Call of unknown native function %08X", target);
                        TALVO_STOP(eProcessTick_InvalidPointer);
                    }
                    const s32 handle = thread.handle;
                    thread.pc = pc;
                    thread.fp = fp;
                    ++nativeFunctionCallDepth;
                    reinterpret_cast<TalvoNativeFunction>(fromAddress32(target))(frame);
                    --nativeFunctionCallDepth;
                    const bool live = isLiveHandle(thread, handle);
                    if (nativeFunctionExceptionCode != 0) {
                        const int code = nativeFunctionExceptionCode;
                        error = nativeFunctionExceptionMessage;
                        nativeFunctionExceptionCode = 0;
                        nativeFunctionExceptionMessage.empty();
                        return code;
                    }
                    if (!live) {
                        // The native ended the thread that called it; it stays ended.
                        return eProcessTick_Idle;
                    }
                    fp = thread.fp;
                    break;
                }
                if (target > kTalvoMaxCodeAddress) {
                    error.printf("Invalid code address %08X", target);
                    TALVO_STOP(eProcessTick_InvalidPointer);
                }
                const s32 frameOffset = loadInt(src1);
                if (frameOffset < 0) {
                    error = "Stack underflow calling VM function";
                    TALVO_STOP(eProcessTick_StackOverflow);
                }
                const s64 newFp = static_cast<s64>(fp) + frameOffset;
                if (newFp >= kTalvoStackBytes - 16) {
                    error = "Stack overflow calling VM function";
                    TALVO_STOP(eProcessTick_StackOverflow);
                }
                storeInt(stack + newFp, nextPc);
                storeInt(stack + newFp + 4, fp);
                fp = static_cast<s32>(newFp);
                newPc = static_cast<s32>(target);
                break;
            }
            case eTalvoOp_RegisterDestructor:
            case eTalvoOp_ConstructString: {
                TalvoDestructorStackEntry entry;
                entry.dataAddress = toAddress32(dest);
                if (opcode == eTalvoOp_ConstructString) {
                    storeWord(dest, talvoEmptyString());
                    entry.destructor = toAddress32(reinterpret_cast<void*>(&talvoStringDestructor));
                } else {
                    entry.destructor = loadWord(src2);
                    // Checked now, so that ending the object later never jumps somewhere unknown.
                    if (entry.destructor == 0 ||
                        (entry.destructor > kTalvoMaxCodeAddress && !isNativeFunction(entry.destructor))) {
                        error.printf("Invalid destructor address %08X", entry.destructor);
                        TALVO_STOP(eProcessTick_InvalidPointer);
                    }
                }
                if (((instruction >> kTalvoDestModeShift) & 7) == eTalvoMode_Absolute) {
                    if (thread.program != nullptr) {
                        thread.program->pushDestructor(entry);
                    }
                    break;
                }
                const s32 handle = loadInt(src1);
                TalvoThread* owner = &thread;
                if (handle != 0) {
                    const int slot = findThreadByHandle(handle);
                    if (slot < 0) {
                        error.printf("Invalid thread handle %d for CTR", handle);
                        TALVO_STOP(eProcessTick_InvalidThread);
                    }
                    owner = &threadList[slot];
                }
                if (owner->destructorCount >= kTalvoThreadDestructors) {
                    GTFO("Thread destructor stack full.");
                }
                owner->destructorStack[owner->destructorCount++] = entry;
                break;
            }
            case eTalvoOp_Cast: {
                const CEntity* entity = fromAddress32As<const CEntity>(loadWord(src1));
                const bool matches = CEntity::isOfTypeHash(entity, loadWord(src2));
                storeWord(dest, matches ? loadWord(src1) : 0);
                break;
            }
            case eTalvoOp_StartThread: {
                DynamicString message;
                thread.pc = pc;
                thread.fp = fp;
                const int slot = createThread(loadInt(src1), loadInt(src2), thread.program, message);
                if (slot < 0) {
                    error.printf("ALLOCTHREAD failed.  %s", static_cast<const char*>(message));
                    TALVO_STOP(eProcessTick_InvalidThread);
                }
                storeInt(dest, threadList[slot].handle);
                storeWord(dest + 4, stackAddress(threadList[slot], 0));
                break;
            }
            default:
                error.printf("Invalid opcode %d", opcode);
                TALVO_STOP(eProcessTick_InvalidOpcode);
        }

        pc = newPc;
        if (++executed > limit) {
            error = "Infinite loop.  (Missing idle() call?)";
            TALVO_STOP(eProcessTick_InstructionLimit);
        }
    }
#undef TALVO_STOP
}

int TalvoVirtualMachine::processCurrentThread(String& error)
{
    if (currentThreadIndex < 0) {
        return eProcessTick_Idle;
    }
    return runThread(threadList[currentThreadIndex], error);
}
