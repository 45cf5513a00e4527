// The instruction set: decoding operands into plain pointers and running the current thread until
// it idles, finishes or fails.
#include "foundation/core/address.h"
#include "foundation/core/fatal.h"
#include "foundation/strings/engine_string.h"
#include "script/talvo/talvo_decoded.h"
#include "script/talvo/talvo_opcodes.h"
#include "script/talvo/talvo_program.h"
#include "script/talvo/talvo_strings.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <cmath>
#include <cstring>
#include <new>

// clang's check for reads of unset locals follows every path between the handlers, which the jump table joins
// each to each: on the dispatch function it runs for many minutes. gcc's builds still check them.
#ifdef __clang__
#pragma clang diagnostic ignored "-Wuninitialized"
#pragma clang diagnostic ignored "-Wsometimes-uninitialized"
#endif

namespace {

struct STalvoVector {
    float x;
    float y;
    float z;
};

// The operand checks of the hot paths, inlined where the interpreter is optimised, which the compiler
// would otherwise keep out of line. Unoptimised (as the sanitizer build compiles the interpreter), forcing
// them into the one large function makes its compilation take minutes instead of seconds.
#ifdef __OPTIMIZE__
#define TALVO_FORCE_INLINE __attribute__((always_inline)) inline
#else
#define TALVO_FORCE_INLINE inline
#endif

// The bytes each instruction touches through its operands, shared with the loader and the assembler.
constexpr const auto& kOperandBytes = kTalvoOperandBytes;

const char* const kOperandNames[3] = {"dest", "src1", "src2"};

// Immediates and constants of the three operand positions. Every constant operand gets its own
// fresh copy per instruction, so an instruction that writes to one cannot change the next one's.
alignas(64) s32 sWorkBlocks[3][3];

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

// A sum or product of two NaNs is the first of them, made quiet, as the host's instruction gives it
// when that operand comes first; the compiler may put either first, and does so differently in
// different handlers, so the choice is made here.
inline float keepFirstNaN(float result, float first)
{
    if (__builtin_expect(result != result, 0) && first != first) {
        u32 bits;
        memcpy(&bits, &first, sizeof bits);
        bits |= 0x00400000u;
        memcpy(&result, &bits, sizeof result);
    }
    return result;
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

inline s32 joinWords(const s16* words)
{
    return static_cast<s32>((static_cast<u32>(static_cast<u16>(words[0])) << 16) | static_cast<u16>(words[1]));
}

inline bool isConstantMode(int mode)
{
    return mode <= eTalvoMode_Immediate16 || mode == eTalvoMode_Immediate32;
}

// A constant operand's value goes to its position's work word, which it then points at; modes 0 and
// 1 fill the whole block, so a vector read of them sees zeros after the value.
inline u8* constantOperand(int mode, s32 value, int position)
{
    s32* const work = sWorkBlocks[position];
    work[0] = value;
    if (mode <= eTalvoMode_One) {
        work[1] = 0;
        work[2] = 0;
    }
    return reinterpret_cast<u8*>(work);
}

// The work block of a position whose operand is the constant zero (mode 0) in all three positions:
// the first zeroes all three blocks, as resolving each would.
inline u8* zeroedWorkBlock(int position)
{
    if (position == 0) {
        memset(sWorkBlocks, 0, sizeof sWorkBlocks);
    }
    return reinterpret_cast<u8*>(sWorkBlocks[position]);
}

// The pointer an indirect operand yields from its frame slot, which lies inside the stack: the pointer
// there plus the displacement; a null pointer stays null.
inline u8* indirectTarget(const u8* stack, s64 slot, s32 displacement)
{
    const u32 pointer = loadWord(stack + slot);
    if (pointer == 0) {
        return nullptr;
    }
    return static_cast<u8*>(fromAddress32(pointer + static_cast<u32>(displacement)));
}

// As indirectTarget, for a slot that must be checked against the stack first.
inline u8* indirectOperand(const u8* stack, s64 slot, s32 displacement, EOperandFault& fault)
{
    if (slot < 0) {
        fault = eFault_Underflow;
        return nullptr;
    }
    if (slot + 4 > kTalvoStackBytes) {
        fault = eFault_Overflow;
        return nullptr;
    }
    return indirectTarget(stack, slot, displacement);
}

// Whether the instruction writes through its destination; branches, calls, tries and the frame's
// reservation only read it. A table, since every indirect destination asks.
constexpr struct SWritesDestination {
    bool writes[kTalvoOpcodeCount];
    constexpr SWritesDestination() : writes()
    {
        for (int opcode = 0; opcode < kTalvoOpcodeCount; ++opcode) {
            writes[opcode] = !(opcode <= eTalvoOp_Invalid || opcode == eTalvoOp_Try || opcode == eTalvoOp_EndTry ||
                               (opcode >= eTalvoOp_BranchLessInt && opcode <= eTalvoOp_BranchNotEqualBool) ||
                               opcode == eTalvoOp_Call);
        }
    }
} kWritesDestination;

inline bool writesDestination(int opcode)
{
    return kWritesDestination.writes[opcode];
}

// A pointer the script made up must lie, with the whole value the instruction touches, in memory the
// program owns (and may write where the instruction writes): above the lowest valid address alone, a
// made-up address could reach any of the host's memory.
TALVO_FORCE_INLINE bool isValidPointer(const u8* pointer, int opcode, int position)
{
    const u32 bytes = kOperandBytes[opcode][position];
    // Most name the machine's own data memory, which lies in the arenas: that is told at once.
    const uintptr_t intoData = reinterpret_cast<uintptr_t>(pointer) - reinterpret_cast<uintptr_t>(TalvoVirtualMachine::data);
    if (intoData <= static_cast<uintptr_t>(TalvoVirtualMachine::kDataBytes - bytes)) {
        return true;
    }
    return reinterpret_cast<uintptr_t>(pointer) >= kTalvoLowestValidAddress &&
           isProgramMemory(pointer, bytes, position == 0 && writesDestination(opcode));
}

// Only modes 5 and 7 can yield an address the script made up; every other mode points into the
// machine's own memory. Such an operand must be valid where the instruction touches its value.
inline bool needsValidation(int opcode, int position, int mode)
{
    return (mode == eTalvoMode_Absolute || mode == eTalvoMode_Indirect) && kOperandBytes[opcode][position] != 0;
}

// One instruction ready to run: its word, where its operands point, and the address after it.
struct SOperands {
    u16 instruction;
    s32 nextPc;
    u8* pointers[3];
};

// Decodes the instruction at pc straight from code memory, checking everything in the order the
// machine always has: each operand in turn, then the opcode, then the validated pointers. Returns 0,
// or the failure with its message.
int decodeFromCode(const s16* code, s32 pc, u8* stack, s32 fp, SOperands& out, String& error)
{
    const u16 instruction = static_cast<u16>(code[pc]);
    const int opcode = instruction & kTalvoOpcodeMask;
    const s16* words = code + pc + 1;
    out.instruction = instruction;
    for (int position = 0; position < 3; ++position) {
        const int mode = (instruction >> (kTalvoDestModeShift + 3 * position)) & 7;
        EOperandFault fault = eFault_None;
        u8* pointer = nullptr;
        switch (mode) {
            case eTalvoMode_Zero:
            case eTalvoMode_One:
                pointer = constantOperand(mode, mode, position);
                break;
            case eTalvoMode_Immediate16:
                pointer = constantOperand(mode, words[0], position);
                break;
            case eTalvoMode_Immediate32:
                pointer = constantOperand(mode, joinWords(words), position);
                break;
            case eTalvoMode_Frame16:
            case eTalvoMode_Frame32: {
                const s64 offset = static_cast<s64>(fp) + (mode == eTalvoMode_Frame16 ? words[0] : joinWords(words));
                fault = frameFault(offset, opcode, position);
                // A slot outside the stack is only reported: a pointer to it would not be one.
                pointer = fault == eFault_None ? stack + offset : nullptr;
                break;
            }
            case eTalvoMode_Absolute:
                pointer = static_cast<u8*>(fromAddress32(static_cast<u32>(joinWords(words))));
                break;
            default:
                pointer = indirectOperand(stack, static_cast<s64>(fp) + words[0], words[1], fault);
                break;
        }
        if (fault != eFault_None) {
            error.printf("Stack %s in %s operand", fault == eFault_Underflow ? "underflow" : "overflow",
                         kOperandNames[position]);
            return eProcessTick_StackOverflow;
        }
        out.pointers[position] = pointer;
        words += talvoOperandWords(mode);
    }
    out.nextPc = static_cast<s32>(words - code);
    if (opcode >= kTalvoOpcodeCount) {
        error.printf("Invalid opcode %d", opcode);
        return eProcessTick_InvalidOpcode;
    }
    for (int position = 0; position < 3; ++position) {
        const int mode = (instruction >> (kTalvoDestModeShift + 3 * position)) & 7;
        if (needsValidation(opcode, position, mode) && !isValidPointer(out.pointers[position], opcode, position)) {
            error.printf("Invalid pointer in %s operand", kOperandNames[position]);
            return eProcessTick_InvalidPointer;
        }
    }
    return 0;
}

// One operand of a decoded instruction with an indirect operand among them; false when it might fail.
TALVO_FORCE_INLINE bool resolveGeneralOperand(int mode, s32 operand, int opcode, int position, u8* stack, s32 fp, u8*& pointer)
{
    switch (mode) {
        case eTalvoMode_Zero:
        case eTalvoMode_One:
        case eTalvoMode_Immediate16:
        case eTalvoMode_Immediate32:
            pointer = constantOperand(mode, operand, position);
            return true;
        case eTalvoMode_Frame16:
        case eTalvoMode_Frame32: {
            const s64 offset = static_cast<s64>(fp) + operand;
            if (frameFault(offset, opcode, position) != eFault_None) {
                return false;
            }
            pointer = stack + offset;
            return true;
        }
        case eTalvoMode_Absolute:
            pointer = static_cast<u8*>(fromAddress32(static_cast<u32>(operand)));
            return true;
        default: {
            const s64 slot = static_cast<s64>(fp) + (operand >> 16);
            if (static_cast<u64>(slot) > static_cast<u64>(kTalvoStackBytes - 4)) {
                return false;
            }
            pointer = indirectTarget(stack, slot, static_cast<s16>(operand & 0xFFFF));
            return kOperandBytes[opcode][position] == 0 || isValidPointer(pointer, opcode, position);
        }
    }
}

// The operands of a decoded instruction with an indirect operand among them. False when anything
// might fail (a frame slot near or outside the stack, an indirect pointer that does not validate): the
// instruction is then decoded from code memory, which reports exactly what failed. Nothing done here
// differs from what that decoding does first, so starting over is harmless.
TALVO_FORCE_INLINE bool resolveGeneral(const TalvoDecodedInstruction& decoded, u8* stack, s32 fp, u8* (&pointers)[3])
{
    const u16 instruction = decoded.instruction;
    const int opcode = instruction & kTalvoOpcodeMask;
    return resolveGeneralOperand((instruction >> kTalvoDestModeShift) & 7, decoded.operand[0], opcode, 0, stack, fp,
                                 pointers[0]) &&
           resolveGeneralOperand((instruction >> (kTalvoDestModeShift + 3)) & 7, decoded.operand[1], opcode, 1, stack,
                                 fp, pointers[1]) &&
           resolveGeneralOperand((instruction >> (kTalvoDestModeShift + 6)) & 7, decoded.operand[2], opcode, 2, stack,
                                 fp, pointers[2]);
}

bool isLiveHandle(const TalvoThread& thread, s32 handle)
{
    return thread.pc >= 0 && thread.handle == handle;
}

// The decoded instruction at pc when pc starts one in the program last found; null otherwise.
inline const TalvoDecodedInstruction* findInBlock(s32 pc, const TalvoProgram* block)
{
    return block != nullptr && block->containsCodeAddress(pc) ? block->decoded->find(pc - block->codeStart) : nullptr;
}

// The decoded instruction at pc, when pc starts one in a program's code. block remembers the program
// last found, since most lookups (jumps and calls) stay inside it.
const TalvoDecodedInstruction* findDecoded(s32 pc, const TalvoProgram*& block)
{
    if (block == nullptr || !block->containsCodeAddress(pc)) {
        block = nullptr;
        for (int i = 0; i < TalvoVirtualMachine::programCount; ++i) {
            const TalvoProgram* program = TalvoVirtualMachine::programList[i];
            if (program != nullptr && program->decoded != nullptr && program->containsCodeAddress(pc)) {
                block = program;
                break;
            }
        }
        if (block == nullptr) {
            return nullptr;
        }
    }
    return block->decoded->find(pc - block->codeStart);
}

}  // namespace

bool gTalvoDecodedDispatch = true;
u32 gTalvoDecodedGeneration = 0;

namespace {

// The string pool's lock while a run holds it across a stretch of string instructions, so that their
// reference counts do not each take it and give it back; given back at the latest when the run ends.
class CPoolHold {
public:
    CPoolHold() = default;
    ~CPoolHold() { release(); }
    CPoolHold(const CPoolHold&) = delete;
    CPoolHold& operator=(const CPoolHold&) = delete;

    bool held() const { return m_held; }
    void take()
    {
        String::lockFastPool();
        m_held = true;
    }
    void release()
    {
        if (m_held) {
            m_held = false;
            String::unlockFastPool();
        }
    }

private:
    bool m_held = false;
};

// Instructions a run holds the string pool's lock for at most, so that other threads wait for it
// only briefly.
const s64 kPoolHoldInstructions = 64;

// The operations that also have handlers of their own, and the operand forms those take: a written
// destination in a frame slot or at a fixed address (a move's unused second source is the zero
// constant as the assembler writes it), a branch's destination its constant displacement; the
// sources in any of the four forms but indirect.
#define TALVO_HOT_SOURCES(X, op, d)                                         \
    X(op, d, F, F) X(op, d, K, F) X(op, d, Z, F) X(op, d, A, F)             \
    X(op, d, F, K) X(op, d, K, K) X(op, d, Z, K) X(op, d, A, K)             \
    X(op, d, F, Z) X(op, d, K, Z) X(op, d, Z, Z) X(op, d, A, Z)             \
    X(op, d, F, A) X(op, d, K, A) X(op, d, Z, A) X(op, d, A, A)
#define TALVO_HOT_WRITE(X, op) TALVO_HOT_SOURCES(X, op, F) TALVO_HOT_SOURCES(X, op, A)
#define TALVO_HOT_MOVE(X, d) X(MoveWord, d, F, Z) X(MoveWord, d, K, Z) X(MoveWord, d, Z, Z) X(MoveWord, d, A, Z)
// Calls of script code with a constant target and frame offset, and returns as the assembler writes
// them, all three operands the constant zero (form O: the three work blocks are zeroed at once).
#define TALVO_HOT_CALLS(X) X(Call, K, K, Z) X(Call, K, K, K) X(Call, K, Z, Z) X(Call, K, Z, K) X(Return, O, O, O)
#define TALVO_HOT_HANDLERS(X)                                                                        \
    TALVO_HOT_MOVE(X, F) TALVO_HOT_MOVE(X, A) TALVO_HOT_CALLS(X)                                     \
    TALVO_HOT_WRITE(X, AddInt) TALVO_HOT_WRITE(X, SubInt) TALVO_HOT_WRITE(X, MulInt)                 \
    TALVO_HOT_WRITE(X, AddFloat) TALVO_HOT_WRITE(X, SubFloat) TALVO_HOT_WRITE(X, MulFloat)           \
    TALVO_HOT_SOURCES(X, BranchLessInt, K) TALVO_HOT_SOURCES(X, BranchLessEqualInt, K)               \
    TALVO_HOT_SOURCES(X, BranchEqualInt, K) TALVO_HOT_SOURCES(X, BranchNotEqualInt, K)               \
    TALVO_HOT_SOURCES(X, BranchLessFloat, K) TALVO_HOT_SOURCES(X, BranchLessEqualFloat, K)

// Pairs of instructions that follow each other often enough to be run as one, without looking up the
// second: a function's result and its return, a count going up and the test that ends its loop, and
// the moves that fill in a call's arguments. Each is named by the first's operation and forms, then
// the second's.
#define TALVO_FUSED_TEST_SOURCES(X, op, d, s1, s2, test)                                                         \
    X(op, d, s1, s2, test, K, F, F) X(op, d, s1, s2, test, K, F, K) X(op, d, s1, s2, test, K, F, Z)              \
    X(op, d, s1, s2, test, K, F, A) X(op, d, s1, s2, test, K, A, F) X(op, d, s1, s2, test, K, A, K)              \
    X(op, d, s1, s2, test, K, A, Z) X(op, d, s1, s2, test, K, A, A)
#define TALVO_FUSED_COUNT(X, d, s2)                                                                              \
    TALVO_FUSED_TEST_SOURCES(X, AddInt, d, d, s2, BranchLessInt)                                                 \
    TALVO_FUSED_TEST_SOURCES(X, AddInt, d, d, s2, BranchLessEqualInt)                                            \
    TALVO_FUSED_TEST_SOURCES(X, AddInt, d, d, s2, BranchEqualInt)                                                \
    TALVO_FUSED_TEST_SOURCES(X, AddInt, d, d, s2, BranchNotEqualInt)
#define TALVO_FUSED_MOVES(X, d, s1)                                                                              \
    X(MoveWord, d, s1, Z, MoveWord, F, F, Z) X(MoveWord, d, s1, Z, MoveWord, F, K, Z)                            \
    X(MoveWord, d, s1, Z, MoveWord, F, Z, Z) X(MoveWord, d, s1, Z, MoveWord, F, A, Z)                            \
    X(MoveWord, d, s1, Z, MoveWord, A, F, Z) X(MoveWord, d, s1, Z, MoveWord, A, K, Z)                            \
    X(MoveWord, d, s1, Z, MoveWord, A, Z, Z) X(MoveWord, d, s1, Z, MoveWord, A, A, Z)
#define TALVO_FUSED_RETURN_SOURCES(X, op)                                                                        \
    X(op, F, F, F, Return, O, O, O) X(op, F, K, F, Return, O, O, O) X(op, F, Z, F, Return, O, O, O)              \
    X(op, F, A, F, Return, O, O, O) X(op, F, F, K, Return, O, O, O) X(op, F, K, K, Return, O, O, O)              \
    X(op, F, Z, K, Return, O, O, O) X(op, F, A, K, Return, O, O, O) X(op, F, F, Z, Return, O, O, O)              \
    X(op, F, K, Z, Return, O, O, O) X(op, F, Z, Z, Return, O, O, O) X(op, F, A, Z, Return, O, O, O)              \
    X(op, F, F, A, Return, O, O, O) X(op, F, K, A, Return, O, O, O) X(op, F, Z, A, Return, O, O, O)              \
    X(op, F, A, A, Return, O, O, O)
#define TALVO_FUSED_RETURNS(X)                                                                                   \
    X(MoveWord, F, F, Z, Return, O, O, O) X(MoveWord, F, K, Z, Return, O, O, O)                                  \
    X(MoveWord, F, Z, Z, Return, O, O, O) X(MoveWord, F, A, Z, Return, O, O, O)                                  \
    TALVO_FUSED_RETURN_SOURCES(X, AddInt) TALVO_FUSED_RETURN_SOURCES(X, SubInt)
#define TALVO_FUSED_HANDLERS(X)                                                                                  \
    TALVO_FUSED_RETURNS(X)                                                                                       \
    TALVO_FUSED_COUNT(X, F, Z) TALVO_FUSED_COUNT(X, F, K) TALVO_FUSED_COUNT(X, A, Z) TALVO_FUSED_COUNT(X, A, K)   \
    TALVO_FUSED_MOVES(X, F, F) TALVO_FUSED_MOVES(X, F, K) TALVO_FUSED_MOVES(X, F, Z) TALVO_FUSED_MOVES(X, F, A)   \
    TALVO_FUSED_MOVES(X, A, F) TALVO_FUSED_MOVES(X, A, K) TALVO_FUSED_MOVES(X, A, Z) TALVO_FUSED_MOVES(X, A, A)

// Their meanings, each written once for its general handler and its own ones; the operations that
// may come first in a pair also on their own, without going on.
#define TALVO_DO_MoveWord memmove(dest, src1, 4);
#define TALVO_MEANING_MoveWord \
    TALVO_DO_MoveWord          \
    TALVO_NEXT();
#define TALVO_DO_AddInt storeWord(dest, loadWord(src1) + loadWord(src2));
#define TALVO_MEANING_AddInt \
    TALVO_DO_AddInt          \
    TALVO_NEXT();
#define TALVO_DO_SubInt storeWord(dest, loadWord(src1) - loadWord(src2));
#define TALVO_MEANING_SubInt \
    TALVO_DO_SubInt          \
    TALVO_NEXT();
#define TALVO_MEANING_MulInt                              \
    storeWord(dest, loadWord(src1) * loadWord(src2));     \
    TALVO_NEXT();
#define TALVO_MEANING_AddFloat                                                     \
    {                                                                              \
        const float first = loadFloat(src1);                                       \
        storeFloat(dest, keepFirstNaN(first + loadFloat(src2), first));            \
    }                                                                              \
    TALVO_NEXT();
#define TALVO_MEANING_SubFloat                            \
    storeFloat(dest, loadFloat(src1) - loadFloat(src2));  \
    TALVO_NEXT();
#define TALVO_MEANING_MulFloat                                                     \
    {                                                                              \
        const float first = loadFloat(src1);                                       \
        storeFloat(dest, keepFirstNaN(first * loadFloat(src2), first));            \
    }                                                                              \
    TALVO_NEXT();
#define TALVO_BRANCH_IF(condition)                   \
    if (condition) {                                 \
        TALVO_JUMP(TALVO_PC() + loadInt(dest));      \
    }                                                \
    TALVO_NEXT();
#define TALVO_MEANING_BranchLessInt TALVO_BRANCH_IF(loadInt(src1) < loadInt(src2))
#define TALVO_MEANING_BranchLessEqualInt TALVO_BRANCH_IF(loadInt(src1) <= loadInt(src2))
#define TALVO_MEANING_BranchEqualInt TALVO_BRANCH_IF(loadInt(src1) == loadInt(src2))
#define TALVO_MEANING_BranchNotEqualInt TALVO_BRANCH_IF(loadInt(src1) != loadInt(src2))
#define TALVO_MEANING_BranchLessFloat TALVO_BRANCH_IF(loadFloat(src1) < loadFloat(src2))
#define TALVO_MEANING_BranchLessEqualFloat TALVO_BRANCH_IF(loadFloat(src1) <= loadFloat(src2))

// A call of script code whose target and frame offset were found sound when the program was decoded
// (a script address and an offset of 0 or more), so only where the new frame lies can fail.
#define TALVO_MEANING_Call                                                                          \
    {                                                                                               \
        const s64 newFp = static_cast<s64>(fp) + loadInt(src1);                                     \
        TALVO_CHECK_NEW_FRAME(newFp, "Stack underflow calling VM function",                         \
                              "Stack overflow calling VM function");                                \
        storeInt(stack + newFp, TALVO_NEXT_PC());                                                   \
        storeInt(stack + newFp + 4, fp);                                                            \
        if (decoded != nullptr) {                                                                   \
            callReturnPc = decoded[1].pc;                                                           \
            callReturnDecoded = decoded + 1;                                                        \
            callReturnBlock = block;                                                                \
        }                                                                                           \
        TALVO_SET_FP(static_cast<s32>(newFp));                                                      \
        TALVO_JUMP(static_cast<s32>(loadWord(dest)));                                               \
    }
#define TALVO_MEANING_Return                                                                        \
    {                                                                                               \
        if (fp < 0 || static_cast<s64>(fp) + 8 > kTalvoStackBytes) {                                \
            error.printf("Corrupt frame pointer %d", fp);                                           \
            TALVO_STOP(eProcessTick_StackOverflow);                                                 \
        }                                                                                           \
        const s32 returnAddress = loadInt(stack + fp);                                              \
        if (returnAddress < 0) {                                                                    \
            thread.pc = TALVO_PC();                                                                 \
            pool.release();                                                                         \
            killThread(static_cast<int>(&thread - threadList));                                     \
            return eProcessTick_Finished;                                                           \
        }                                                                                           \
        TALVO_SET_FP(loadInt(stack + fp + 4));                                                      \
        if (returnAddress == callReturnPc && decoded != nullptr && block == callReturnBlock) {      \
            decoded = callReturnDecoded;                                                            \
            TALVO_CONTINUE();                                                                       \
        }                                                                                           \
        TALVO_JUMP(returnAddress);                                                                  \
    }

// Each handler of its own by the opcode and resolver it stands for, in the order of kEntries.
struct SHotForm {
    int opcode;
    int resolver;
};
#define TALVO_FORM_F TalvoDecodedInstruction::eForm_Frame
#define TALVO_FORM_K TalvoDecodedInstruction::eForm_Constant
#define TALVO_FORM_Z TalvoDecodedInstruction::eForm_Zeroed
#define TALVO_FORM_O TalvoDecodedInstruction::eForm_Zeroed
#define TALVO_FORM_A TalvoDecodedInstruction::eForm_Absolute
#define TALVO_HOT_FORM(op, d, s1, s2) \
    {eTalvoOp_##op, TALVO_FORM_##d + TalvoDecodedInstruction::kFormCount * (TALVO_FORM_##s1 + TalvoDecodedInstruction::kFormCount * TALVO_FORM_##s2)},
constexpr SHotForm kHotForms[] = {TALVO_HOT_HANDLERS(TALVO_HOT_FORM)};
// The pairs, in the order of their handlers after those of single instructions.
struct SFusedForm {
    SHotForm first;
    SHotForm second;
};
#define TALVO_FUSED_FORM(a, ad, as1, as2, b, bd, bs1, bs2) {TALVO_HOT_FORM(a, ad, as1, as2) TALVO_HOT_FORM(b, bd, bs1, bs2)},
constexpr SFusedForm kFusedForms[] = {TALVO_FUSED_HANDLERS(TALVO_FUSED_FORM)};
#undef TALVO_FUSED_FORM
#undef TALVO_HOT_FORM
#undef TALVO_FORM_F
#undef TALVO_FORM_K
#undef TALVO_FORM_Z
#undef TALVO_FORM_O
#undef TALVO_FORM_A
constexpr int kHotHandlerCount = sizeof kHotForms / sizeof kHotForms[0];
constexpr int kFusedHandlerCount = sizeof kFusedForms / sizeof kFusedForms[0];
// Handlers of their own, of single instructions and of pairs.
constexpr int kOwnHandlerCount = kHotHandlerCount + kFusedHandlerCount;

// The entry of an instruction's own handler by its opcode and resolver; 0 for none.
struct SHotEntries {
    u16 entry[kTalvoOpcodeCount][TalvoDecodedInstruction::kSpecialisedResolvers];
};
constexpr SHotEntries makeHotEntries()
{
    SHotEntries table{};
    for (int i = 0; i < kHotHandlerCount; ++i) {
        table.entry[kHotForms[i].opcode][kHotForms[i].resolver] =
            static_cast<u16>(TalvoDecodedInstruction::kResolverCount + i);
    }
    return table;
}
constexpr SHotEntries kHotEntries = makeHotEntries();

// Room left after a frame operand for the largest value an operand holds (a vector).
const int kFrameRoom = 12;

// Frame pointers fall in bands: from each of kBandStarts to the next, the last one up to kBandsTop, and
// outside them all. A handler of its own comes in two kinds, one checking its frame operands against
// the instruction's frame range and one not; while the frame pointer lies in a band, the instructions
// whose frame range covers it from that band's start up run the kind that does not check. Which kind
// each instruction runs is found by its entry, through the table of the band, chosen when fp changes.
// A frame's arguments lie below it, so a function's instructions usually cover the frame pointers
// from a little above 0; the bands start close together there.
const int kBandCount = 4;
constexpr s32 kBandStarts[kBandCount] = {0, 16, 64, 256};
// Bands are told apart by fp / kBandGrain, so they start and end on whole grains.
const int kBandGrain = 16;
const int kBandsTop = (kTalvoStackBytes - kFrameRoom - 1024) / kBandGrain * kBandGrain - 1;

// The band whose start an instruction's frame range reaches down to (0 also for no frame operand),
// or kBandCount when it does not reach up to kBandsTop: it is checked in that band and the ones
// before, and outside the bands. An entry of its own is the handler's position plus its reach times
// the number of handlers.
const int kReachCount = kBandCount + 1;

// The table to run by, for each grain of frame pointers and one more for all beyond the stack: 0
// outside the bands, else 1 + the band.
struct SBandTables {
    u8 table[kTalvoStackBytes / kBandGrain + 1];
};
constexpr SBandTables makeBandTables()
{
    SBandTables tables{};
    for (int grain = 0; grain <= kTalvoStackBytes / kBandGrain; ++grain) {
        const int fp = grain * kBandGrain;
        int table = 0;
        for (int band = 0; band < kBandCount && fp <= kBandsTop; ++band) {
            table = fp >= kBandStarts[band] ? 1 + band : table;
        }
        tables.table[grain] = static_cast<u8>(table);
    }
    return tables;
}
constexpr SBandTables kBandTables = makeBandTables();

// The grain of frame pointers fp lies in, the last for all beyond the stack.
inline u32 frameGrain(s32 fp)
{
    const u32 place = static_cast<u32>(fp) < static_cast<u32>(kTalvoStackBytes) ? static_cast<u32>(fp)
                                                                                : static_cast<u32>(kTalvoStackBytes);
    return place / kBandGrain;
}

// The frame pointers for which each frame operand of the resolver's forms leaves that room inside the
// stack, as frameLow and frameSpan. False when there are none: the instruction then always runs
// decoded from code memory, which finds out exactly what fits.
bool findFrameRange(int resolver, TalvoDecodedInstruction& decoded)
{
    s64 lowest = 0;
    s64 highest = 0;
    bool any = false;
    for (int position = 0; position < 3; ++position) {
        if (((resolver >> (2 * position)) & 3) != TalvoDecodedInstruction::eForm_Frame) {
            continue;
        }
        const s64 operand = decoded.operand[position];
        lowest = any && lowest < operand ? lowest : operand;
        highest = any && highest > operand ? highest : operand;
        any = true;
    }
    if (!any) {
        return true;
    }
    const s64 first = -lowest;
    const s64 last = kTalvoStackBytes - kFrameRoom - highest;
    if (last < first || first < INT32_MIN || first > INT32_MAX) {
        return false;
    }
    decoded.frameLow = static_cast<s32>(first);
    decoded.frameSpan = static_cast<u32>(last - first);
    return true;
}

// Decodes the instruction at word at of a program's count code words; one that reaches past the last
// of them stays plain, since the words there may belong to another program later.
void decodeInstruction(const s16* code, int at, int count, TalvoDecodedInstruction& decoded)
{
    const u16 instruction = static_cast<u16>(code[at]);
    const int opcode = instruction & kTalvoOpcodeMask;
    decoded.instruction = instruction;
    decoded.length = static_cast<u8>(1 + talvoInstructionOperandWords(instruction));
    decoded.resolver = TalvoDecodedInstruction::eResolver_Plain;
    decoded.entry = TalvoDecodedInstruction::eResolver_Plain;
    decoded.operand[0] = decoded.operand[1] = decoded.operand[2] = 0;
    decoded.jump = 0;
    decoded.frameLow = 0;
    decoded.frameSpan = 0;
    if (opcode >= kTalvoOpcodeCount || at + decoded.length > count) {
        return;
    }
    const s16* words = code + at + 1;
    int resolver = 0;
    int scale = 1;
    bool indirect = false;
    for (int position = 0; position < 3; ++position) {
        const int mode = (instruction >> (kTalvoDestModeShift + 3 * position)) & 7;
        s32& operand = decoded.operand[position];
        int form = TalvoDecodedInstruction::eForm_Constant;
        switch (mode) {
            case eTalvoMode_Zero:
            case eTalvoMode_One:
                operand = mode;
                form = TalvoDecodedInstruction::eForm_Zeroed;
                break;
            case eTalvoMode_Immediate16:
            case eTalvoMode_Frame16:
                operand = words[0];
                form = mode == eTalvoMode_Frame16 ? TalvoDecodedInstruction::eForm_Frame
                                                  : TalvoDecodedInstruction::eForm_Constant;
                break;
            case eTalvoMode_Immediate32:
            case eTalvoMode_Frame32:
                operand = joinWords(words);
                form = mode == eTalvoMode_Frame32 ? TalvoDecodedInstruction::eForm_Frame
                                                  : TalvoDecodedInstruction::eForm_Constant;
                break;
            case eTalvoMode_Absolute:
                operand = joinWords(words);
                form = TalvoDecodedInstruction::eForm_Absolute;
                if (needsValidation(opcode, position, mode) &&
                    !isValidPointer(static_cast<u8*>(fromAddress32(static_cast<u32>(operand))), opcode, position)) {
                    return;
                }
                break;
            default:
                operand = joinWords(words);
                indirect = true;
                break;
        }
        resolver += form * scale;
        scale *= TalvoDecodedInstruction::kFormCount;
        words += talvoOperandWords(mode);
    }
    if (indirect) {
        decoded.resolver = TalvoDecodedInstruction::eResolver_General;
        decoded.entry = decoded.resolver;
        return;
    }
    if (!findFrameRange(resolver, decoded)) {
        return;
    }
    decoded.resolver = static_cast<u8>(resolver);
    u16 hot = kHotEntries.entry[opcode][resolver];
    if (opcode == eTalvoOp_Return && instruction != talvoMakeInstruction(eTalvoOp_Return, 0, 0, 0)) {
        hot = 0;
    }
    if (opcode == eTalvoOp_Call) {
        // Only a call of script code at a frame offset of 0 or more has a handler of its own.
        const u32 target = static_cast<u32>(decoded.operand[0]);
        if (target == 0 || target > kTalvoMaxCodeAddress || decoded.operand[1] < 0) {
            hot = 0;
        }
    }
    if (hot == 0) {
        decoded.entry = decoded.resolver;
        return;
    }
    int reach = 0;
    bool framed = false;
    for (int position = 0; position < 3; ++position) {
        framed = framed || ((resolver >> (2 * position)) & 3) == TalvoDecodedInstruction::eForm_Frame;
    }
    if (framed) {
        const s64 first = decoded.frameLow;
        const s64 last = first + decoded.frameSpan;
        reach = kBandCount;
        for (int band = kBandCount - 1; band >= 0 && last >= kBandsTop && first <= kBandStarts[band]; --band) {
            reach = band;
        }
    }
    decoded.entry = static_cast<u16>(hot + reach * kOwnHandlerCount);
}

// The handler of its own an entry names, as its position among those handlers, and its reach; false
// for the entry of a resolver.
bool ownHandlerOf(int entry, int& position, int& reach)
{
    const int own = entry - TalvoDecodedInstruction::kResolverCount;
    if (own < 0) {
        return false;
    }
    position = own % kOwnHandlerCount;
    reach = own / kOwnHandlerCount;
    return true;
}

// Where first and the instruction after it run as a pair, first is entered by the pair's handler,
// checked as far as either of the two needs; the second keeps its own entry for jumps that go to it.
void fusePair(TalvoDecodedInstruction& first, const TalvoDecodedInstruction& second)
{
    int firstHandler = 0;
    int firstReach = 0;
    int secondHandler = 0;
    int secondReach = 0;
    if (!ownHandlerOf(first.entry, firstHandler, firstReach) || !ownHandlerOf(second.entry, secondHandler, secondReach) ||
        firstHandler >= kHotHandlerCount || secondHandler >= kHotHandlerCount) {
        return;
    }
    const SHotForm& a = kHotForms[firstHandler];
    const SHotForm& b = kHotForms[secondHandler];
    for (int pair = 0; pair < kFusedHandlerCount; ++pair) {
        const SFusedForm& form = kFusedForms[pair];
        if (form.first.opcode == a.opcode && form.first.resolver == a.resolver && form.second.opcode == b.opcode &&
            form.second.resolver == b.resolver) {
            const int reach = firstReach > secondReach ? firstReach : secondReach;
            first.entry = static_cast<u16>(TalvoDecodedInstruction::kResolverCount + reach * kOwnHandlerCount +
                                           kHotHandlerCount + pair);
            return;
        }
    }
}

}  // namespace

TalvoDecodedCode* TalvoDecodedCode::create(const s16* code, int codeStart, int wordCount)
{
    TalvoDecodedCode* decoded = new (std::nothrow) TalvoDecodedCode;
    if (decoded == nullptr) {
        return nullptr;
    }
    decoded->wordCount = wordCount;
    decoded->instructionAt = new (std::nothrow) s32[wordCount > 0 ? wordCount : 1];
    // Each instruction takes at least one word, and the end marker one entry more.
    decoded->instructions = new (std::nothrow) TalvoDecodedInstruction[wordCount + 1];
    if (decoded->instructionAt == nullptr || decoded->instructions == nullptr) {
        delete decoded;
        return nullptr;
    }
    int count = 0;
    int next = 0;
    for (int word = 0; word < wordCount; ++word) {
        if (word != next) {
            decoded->instructionAt[word] = -1;
            continue;
        }
        decoded->instructionAt[word] = count;
        decodeInstruction(code, word, wordCount, decoded->instructions[count]);
        decoded->instructions[count].pc = codeStart + word;
        next += decoded->instructions[count].length;
        ++count;
    }
    TalvoDecodedInstruction& end = decoded->instructions[count];
    end.instruction = 0;
    end.length = 0;
    end.resolver = TalvoDecodedInstruction::eResolver_End;
    end.entry = TalvoDecodedInstruction::eResolver_End;
    end.frameLow = 0;
    end.frameSpan = 0;
    end.operand[0] = end.operand[1] = end.operand[2] = 0;
    end.jump = 0;
    end.pc = codeStart + next;
    for (int at = 0; at + 1 < count; ++at) {
        fusePair(decoded->instructions[at], decoded->instructions[at + 1]);
    }
    // Targets of branches and calls, now that every instruction has its place.
    for (int word = 0; word < wordCount; ++word) {
        const s32 at = decoded->instructionAt[word];
        if (at < 0) {
            continue;
        }
        TalvoDecodedInstruction& instruction = decoded->instructions[at];
        const int opcode = instruction.instruction & kTalvoOpcodeMask;
        const int destForm = instruction.resolver % TalvoDecodedInstruction::kFormCount;
        const bool isBranch = opcode >= eTalvoOp_BranchLessInt && opcode <= eTalvoOp_BranchNotEqualBool;
        if (instruction.resolver >= TalvoDecodedInstruction::kSpecialisedResolvers ||
            (destForm != TalvoDecodedInstruction::eForm_Constant && destForm != TalvoDecodedInstruction::eForm_Zeroed) ||
            (!isBranch && opcode != eTalvoOp_Call)) {
            continue;
        }
        // A branch's displacement counts from itself; a call names its target's code address.
        const s64 target = isBranch ? static_cast<s64>(word) + instruction.operand[0]
                                    : static_cast<s64>(instruction.operand[0]) - codeStart;
        if (target >= 0 && target < wordCount && decoded->instructionAt[target] >= 0) {
            const s32 ahead = decoded->instructionAt[target] - at;
            instruction.jump = static_cast<s16>(ahead) == ahead ? static_cast<s16>(ahead) : 0;
        }
    }
    return decoded;
}

TalvoDecodedCode::~TalvoDecodedCode()
{
    ++gTalvoDecodedGeneration;
    delete[] instructionAt;
    delete[] instructions;
}

TalvoVirtualMachine::EntityTypeTestFcn TalvoVirtualMachine::entityTypeTest = nullptr;
TalvoVirtualMachine::EntityClassTestFcn TalvoVirtualMachine::entityClassTest = nullptr;

int TalvoVirtualMachine::runThread(TalvoThread& thread, String& error)
{
    const s16* const codeWords = code;
    u8* const stack = thread.stack;
    const CTalvoStringRecycling recycling;
    // pc and fp live in registers while the thread runs; the thread sees them again whenever
    // something outside this loop might look (natives, destructors, thread creation) and when
    // the run stops. A failing instruction leaves pc on itself. While the decoded form runs, it
    // holds the pc and this one is set only on leaving it.
    s32 pc = thread.pc;
    s32 fp = thread.fp;
    // Where fp points, as a number: it may lie outside the stack, and becomes a pointer only with
    // an operand that puts it inside.
    uintptr_t frameBase = reinterpret_cast<uintptr_t>(stack) + static_cast<uintptr_t>(static_cast<intptr_t>(fp));
    // The entries to run by, for the band fp lies in (see kBandTables); set with fp.
    const void* const* entries = nullptr;
#define TALVO_SET_FP(value)                                                                          \
    do {                                                                                             \
        fp = (value);                                                                                \
        frameBase = reinterpret_cast<uintptr_t>(stack) + static_cast<uintptr_t>(static_cast<intptr_t>(fp)); \
        entries = kBandEntries.entries[frameGrain(fp)];                                              \
    } while (0)
    // Instructions this run may complete before it next stops to check: when the limit stops it, or
    // earlier when a check is due; the instructions beyond a check are parked meanwhile.
    s64 budget = s_talvoInstructionLimit;
    s64 parkedBudget = 0;
    // Due at the next check: whether the slice is still there, after an instruction that may have
    // changed it; and the string pool's lock is given back at every check.
    bool sliceCheckPending = false;
    CPoolHold pool;
#define TALVO_HOLD_POOL()                                                                            \
    do {                                                                                             \
        if (!pool.held()) {                                                                          \
            pool.take();                                                                             \
            if (budget > kPoolHoldInstructions) {                                                    \
                parkedBudget += budget - kPoolHoldInstructions;                                      \
                budget = kPoolHoldInstructions;                                                      \
            }                                                                                        \
        }                                                                                            \
    } while (0)
    // The decoded instruction at pc, or null when it has to be looked up. Both are forgotten
    // whenever something outside the loop ran, since it may have unloaded a program.
    const TalvoDecodedInstruction* decoded = nullptr;
    const TalvoProgram* block = nullptr;
    // Decoded code is only ever let go of outside the loop; while this count stays, every decoded
    // instruction this run holds is still there.
    u32 generation = gTalvoDecodedGeneration;
    // Where the last call made in decoded form returns to, found then: a return to that address in the
    // same program (a leaf function's, most often) goes straight on from it instead of looking it up.
    s32 callReturnPc = -1;
    const TalvoDecodedInstruction* callReturnDecoded = nullptr;
    const TalvoProgram* callReturnBlock = nullptr;
    // One resolver for each combination of operand forms finds the three pointers without testing how
    // each is found; the forms are named F(rame), K (constant), Z (constant with zeros after it) and
    // A(bsolute). A frame pointer outside the instruction's range (a frame slot near the stack's end
    // or outside it) sends the instruction to be decoded from code memory, which reports the failure
    // if there is one; no pointer is formed before.
#define TALVO_IS_FRAME_F true
#define TALVO_IS_FRAME_K false
#define TALVO_IS_FRAME_Z false
#define TALVO_IS_FRAME_A false
#define TALVO_IS_FRAME_O false
#define TALVO_CHECK_FRAME(d, s1, s2)                                                                \
    if ((TALVO_IS_FRAME_##d || TALVO_IS_FRAME_##s1 || TALVO_IS_FRAME_##s2) &&                       \
        static_cast<u32>(fp) - static_cast<u32>(decoded->frameLow) > decoded->frameSpan) {          \
        goto plain;                                                                                 \
    }
#define TALVO_POINTER_F(position) \
    reinterpret_cast<u8*>(frameBase + static_cast<uintptr_t>(static_cast<intptr_t>(decoded->operand[position])))
#define TALVO_POINTER_K(position) constantOperand(eTalvoMode_Immediate16, decoded->operand[position], position)
#define TALVO_POINTER_Z(position) constantOperand(eTalvoMode_Zero, decoded->operand[position], position)
#define TALVO_POINTER_O(position) zeroedWorkBlock(position)
#define TALVO_POINTER_A(position) static_cast<u8*>(fromAddress32(static_cast<u32>(decoded->operand[position])))
#define TALVO_RESOLVER(d, s1, s2)                                                                   \
    resolve_##d##s1##s2 : TALVO_CHECK_FRAME(d, s1, s2)                                              \
    dest = TALVO_POINTER_##d(0);                                                                    \
    src1 = TALVO_POINTER_##s1(1);                                                                   \
    src2 = TALVO_POINTER_##s2(2);                                                                   \
    TALVO_SLICE_AFTER_##d                                                                           \
    goto* kInstructions[decoded->instruction & kTalvoOpcodeMask];
    // A handler of its own does the same and then the operation, over pointers of its own, so that
    // nothing is looked up between the two.
#define TALVO_HOT_OPERANDS(d, s1, s2)                                                               \
    /* Only the decoded form comes here; said so, the tests for the other one go. */                \
    if (decoded == nullptr) {                                                                       \
        __builtin_unreachable();                                                                    \
    }                                                                                               \
    [[maybe_unused]] u8* const dest = TALVO_POINTER_##d(0);                                         \
    [[maybe_unused]] u8* const src1 = TALVO_POINTER_##s1(1);                                        \
    [[maybe_unused]] u8* const src2 = TALVO_POINTER_##s2(2);                                        \
    TALVO_SLICE_AFTER_##d
#define TALVO_HOT_BODY(op, d, s1, s2)                                                               \
    {                                                                                               \
        TALVO_HOT_OPERANDS(d, s1, s2)                                                               \
        TALVO_MEANING_##op                                                                          \
    }
    // Each comes in the kind that checks the frame operands and the kind that needs not.
#define TALVO_HOT_HANDLER(op, d, s1, s2)                                                            \
    hot_##op##_##d##s1##s2 : TALVO_CHECK_FRAME(d, s1, s2) TALVO_HOT_BODY(op, d, s1, s2)             \
    unchecked_##op##_##d##s1##s2 : TALVO_HOT_BODY(op, d, s1, s2)
    // The first of a pair, done and counted; the second follows at once.
#define TALVO_HOT_STEP(op, d, s1, s2)                                                               \
    {                                                                                               \
        TALVO_HOT_OPERANDS(d, s1, s2)                                                               \
        TALVO_DO_##op                                                                               \
        decoded += 1;                                                                               \
        if (--budget < 0) {                                                                         \
            goto instructionLimit;                                                                  \
        }                                                                                           \
    }
#define TALVO_FUSED_HANDLER(a, ad, as1, as2, b, bd, bs1, bs2)                                       \
    fused_##a##_##ad##as1##as2##_##b##_##bd##bs1##bs2 : TALVO_CHECK_FRAME(ad, as1, as2)             \
    TALVO_HOT_STEP(a, ad, as1, as2) TALVO_CHECK_FRAME(bd, bs1, bs2) TALVO_HOT_BODY(b, bd, bs1, bs2) \
    unchecked_fused_##a##_##ad##as1##as2##_##b##_##bd##bs1##bs2 : TALVO_HOT_STEP(a, ad, as1, as2)   \
    TALVO_HOT_BODY(b, bd, bs1, bs2)
    // Of the four forms, only a destination at an absolute address may be the slice itself, when a
    // value written there, of 12 bytes at most, reaches it.
    const uintptr_t sliceNear = reinterpret_cast<uintptr_t>(&thread.timeSlice) - (kFrameRoom - 1);
    const uintptr_t kSliceReach = kFrameRoom + sizeof thread.timeSlice - 1;
#define TALVO_SLICE_AFTER_F
#define TALVO_SLICE_AFTER_K
#define TALVO_SLICE_AFTER_Z
#define TALVO_SLICE_AFTER_O
#define TALVO_SLICE_AFTER_A                                                                         \
    if (reinterpret_cast<uintptr_t>(dest) - sliceNear < kSliceReach) {                              \
        TALVO_CHECK_SLICE_AFTER();                                                                  \
    }
#define TALVO_RESOLVER_LABEL(d, s1, s2) &&resolve_##d##s1##s2,
#define TALVO_HOT_LABEL(op, d, s1, s2) &&hot_##op##_##d##s1##s2,
#define TALVO_UNCHECKED_LABEL(op, d, s1, s2) &&unchecked_##op##_##d##s1##s2,
#define TALVO_FUSED_LABEL(a, ad, as1, as2, b, bd, bs1, bs2) &&fused_##a##_##ad##as1##as2##_##b##_##bd##bs1##bs2,
#define TALVO_UNCHECKED_FUSED_LABEL(a, ad, as1, as2, b, bd, bs1, bs2) \
    &&unchecked_fused_##a##_##ad##as1##as2##_##b##_##bd##bs1##bs2,
    // In the order of the resolver numbers: dest + 4 * src1 + 16 * src2, forms F, K, Z, A.
#define TALVO_FORMS_DEST(X, s1, s2) X(F, s1, s2) X(K, s1, s2) X(Z, s1, s2) X(A, s1, s2)
#define TALVO_FORMS_SRC1(X, s2) \
    TALVO_FORMS_DEST(X, F, s2) TALVO_FORMS_DEST(X, K, s2) TALVO_FORMS_DEST(X, Z, s2) TALVO_FORMS_DEST(X, A, s2)
#define TALVO_FORMS(X) TALVO_FORMS_SRC1(X, F) TALVO_FORMS_SRC1(X, K) TALVO_FORMS_SRC1(X, Z) TALVO_FORMS_SRC1(X, A)
    // The resolvers in the order of their numbers, then the handlers of their own in the order of
    // kHotForms, once for each reach; by band: outside the bands, then each band in turn.
#define TALVO_RESOLVER_ENTRIES TALVO_FORMS(TALVO_RESOLVER_LABEL) &&resolve_general, &&resolve_plain, &&resolve_end,
#define TALVO_CHECKED TALVO_HOT_HANDLERS(TALVO_HOT_LABEL) TALVO_FUSED_HANDLERS(TALVO_FUSED_LABEL)
#define TALVO_UNCHECKED TALVO_HOT_HANDLERS(TALVO_UNCHECKED_LABEL) TALVO_FUSED_HANDLERS(TALVO_UNCHECKED_FUSED_LABEL)
    static const void* const kEntries[1 + kBandCount][TalvoDecodedInstruction::kResolverCount +
                                                      kReachCount * kOwnHandlerCount] = {
        {TALVO_RESOLVER_ENTRIES TALVO_CHECKED TALVO_CHECKED TALVO_CHECKED TALVO_CHECKED TALVO_CHECKED},
        {TALVO_RESOLVER_ENTRIES TALVO_UNCHECKED TALVO_CHECKED TALVO_CHECKED TALVO_CHECKED TALVO_CHECKED},
        {TALVO_RESOLVER_ENTRIES TALVO_UNCHECKED TALVO_UNCHECKED TALVO_CHECKED TALVO_CHECKED TALVO_CHECKED},
        {TALVO_RESOLVER_ENTRIES TALVO_UNCHECKED TALVO_UNCHECKED TALVO_UNCHECKED TALVO_CHECKED TALVO_CHECKED},
        {TALVO_RESOLVER_ENTRIES TALVO_UNCHECKED TALVO_UNCHECKED TALVO_UNCHECKED TALVO_UNCHECKED TALVO_CHECKED}};
    static_assert(kBandCount == 4, "one table for each band");
    // The entries of each grain of frame pointers.
    struct SBandEntries {
        const void* const* entries[sizeof kBandTables.table];
    };
    static const SBandEntries kBandEntries = [] {
        SBandEntries built{};
        for (size_t grain = 0; grain < sizeof kBandTables.table; ++grain) {
            built.entries[grain] = kEntries[kBandTables.table[grain]];
        }
        return built;
    }();
    entries = kBandEntries.entries[frameGrain(fp)];
    // Where the running instruction is: the decoded form knows it; decoded from code memory, pc does.
#define TALVO_PC() (decoded != nullptr ? decoded->pc : pc)
#define TALVO_STOP(result)                                                                           \
    do {                                                                                             \
        thread.pc = TALVO_PC();                                                                      \
        thread.fp = fp;                                                                              \
        return (result);                                                                             \
    } while (0)
    // A frame for a call must start inside the stack with room for its link words after it.
#define TALVO_CHECK_NEW_FRAME(start, underflow, overflow)                                            \
    do {                                                                                             \
        if (static_cast<u64>(start) >= static_cast<u64>(kTalvoStackBytes - 16)) {                    \
            error = (start) < 0 ? (underflow) : (overflow);                                          \
            TALVO_STOP(eProcessTick_StackOverflow);                                                  \
        }                                                                                            \
    } while (0)
    // The slice is above 0 exactly when its bits, read as an integer, lie in 1 to 0x7F800000
    // (positive numbers up to infinity; not zero, negatives or NaN).
#define TALVO_CHECK_SLICE()                                                                          \
    do {                                                                                             \
        u32 sliceBits;                                                                               \
        memcpy(&sliceBits, &thread.timeSlice, sizeof sliceBits);                                     \
        if (sliceBits - 1u >= 0x7F800000u) {                                                         \
            TALVO_STOP(eProcessTick_Idle);                                                           \
        }                                                                                            \
    } while (0)
    // The instruction being run: where its operands point, and when it was decoded from code memory,
    // its word and the address after it (the decoded form holds both otherwise).
    u8* dest = nullptr;
    u8* src1 = nullptr;
    u8* src2 = nullptr;
    u16 plainInstruction = 0;
    s32 plainNextPc = 0;
    static const void* const kInstructions[kTalvoOpcodeCount] = {
        &&op_Return,
        &&op_ReserveFrame,
        &&op_Invalid,
        &&op_DestroyObject,
        &&op_DestroyString,
        &&op_Try,
        &&op_MoveWord,
        &&op_MoveVector,
        &&op_MoveString,
        &&op_FloatToInt,
        &&op_IntToFloat,
        &&op_IntToString,
        &&op_FloatToString,
        &&op_BoolToString,
        &&op_VectorToString,
        &&op_AddressOf,
        &&op_EndTry,
        &&op_AddInt,
        &&op_AddFloat,
        &&op_AddVector,
        &&op_Concatenate,
        &&op_SubInt,
        &&op_SubFloat,
        &&op_SubVector,
        &&op_MulInt,
        &&op_MulFloat,
        &&op_ScaleVector,
        &&op_Dot,
        &&op_DivInt,
        &&op_DivFloat,
        &&op_DivVector,
        &&op_ModInt,
        &&op_ModFloat,
        &&op_BranchLessInt,
        &&op_BranchLessFloat,
        &&op_BranchLessEqualInt,
        &&op_BranchLessEqualFloat,
        &&op_BranchEqualInt,
        &&op_BranchEqualFloat,
        &&op_BranchEqualVector,
        &&op_BranchEqualString,
        &&op_BranchEqualBool,
        &&op_BranchNotEqualInt,
        &&op_BranchNotEqualFloat,
        &&op_BranchNotEqualVector,
        &&op_BranchNotEqualString,
        &&op_BranchNotEqualBool,
        &&op_SetLessInt,
        &&op_SetLessFloat,
        &&op_SetLessEqualInt,
        &&op_SetLessEqualFloat,
        &&op_SetEqualInt,
        &&op_SetEqualFloat,
        &&op_SetEqualVector,
        &&op_SetEqualString,
        &&op_SetEqualBool,
        &&op_SetNotEqualInt,
        &&op_SetNotEqualFloat,
        &&op_SetNotEqualVector,
        &&op_SetNotEqualString,
        &&op_SetNotEqualBool,
        &&op_Call,
        &&op_RegisterDestructor,
        &&op_ConstructString,
        &&op_Cast,
        &&op_StartThread};
#define TALVO_CHECK_SLICE_AFTER()                                                                    \
    do {                                                                                             \
        if (!sliceCheckPending) {                                                                    \
            sliceCheckPending = true;                                                                \
            parkedBudget += budget;                                                                  \
            budget = 0;                                                                              \
        }                                                                                            \
    } while (0)
    // The first instruction is looked up; from then on each one goes on to the next.
    goto lookup;

    // An instruction that completed: pc moves on, the limit counts it, and the next one runs. Only
    // a write through an address the script chose, or something run outside the loop, can take the
    // slice away: after the first the budget is parked, so that the count runs out and the slice is
    // checked on the way; after the second the next instruction is looked up, which checks it too.
#define TALVO_CONTINUE()                                                                             \
    do {                                                                                             \
        if (--budget < 0) {                                                                          \
            goto instructionLimit;                                                                   \
        }                                                                                            \
        if (decoded == nullptr) {                                                                    \
            goto lookup;                                                                             \
        }                                                                                            \
        goto* entries[decoded->entry];                                                               \
    } while (0)
#define TALVO_INSTRUCTION() (decoded != nullptr ? decoded->instruction : plainInstruction)
#define TALVO_NEXT_PC() (decoded != nullptr ? decoded[1].pc : plainNextPc)
    // Something outside the loop ran. When it let go of decoded code, perhaps this program's, the
    // decoded form is looked up again from the next instruction on; else it goes on from here.
#define TALVO_AFTER_OUTSIDE()                                                                        \
    do {                                                                                             \
        if (gTalvoDecodedGeneration != generation) {                                                 \
            generation = gTalvoDecodedGeneration;                                                    \
            callReturnPc = -1;                                                                       \
            plainNextPc = TALVO_NEXT_PC();                                                           \
            pc = TALVO_PC();                                                                         \
            decoded = nullptr;                                                                       \
            block = nullptr;                                                                         \
        }                                                                                            \
    } while (0)
    // Straight on after something outside the loop ran, which may have taken the slice away: it is
    // checked before the next instruction, as looking that one up does.
#define TALVO_NEXT_AFTER_OUTSIDE()                                                                   \
    do {                                                                                             \
        if (decoded == nullptr) {                                                                    \
            TALVO_NEXT();                                                                            \
        }                                                                                            \
        decoded += 1;                                                                                \
        if (--budget < 0) {                                                                          \
            goto instructionLimit;                                                                   \
        }                                                                                            \
        TALVO_CHECK_SLICE();                                                                         \
        goto* entries[decoded->entry];                                                               \
    } while (0)
    // Straight on: the next decoded instruction follows this one.
#define TALVO_NEXT()                                                                                 \
    do {                                                                                             \
        if (decoded != nullptr) {                                                                    \
            decoded += 1;                                                                            \
        } else {                                                                                     \
            pc = plainNextPc;                                                                        \
        }                                                                                            \
        TALVO_CONTINUE();                                                                            \
    } while (0)
    // Elsewhere: a branch or call whose destination is a constant knows its target, since the
    // target it computes is always that constant's; a return finds it in the same program; anywhere
    // else is looked up.
#define TALVO_JUMP(target)                                                                           \
    do {                                                                                             \
        const s32 jumpTarget = (target);                                                             \
        if (decoded != nullptr && decoded->jump != 0) {                                              \
            decoded += decoded->jump;                                                                \
        } else {                                                                                     \
            decoded = findInBlock(jumpTarget, block);                                                \
            if (decoded == nullptr) {                                                                \
                pc = jumpTarget;                                                                     \
            }                                                                                        \
        }                                                                                            \
        TALVO_CONTINUE();                                                                            \
    } while (0)

lookup:
    TALVO_CHECK_SLICE();
    if (pc < 0) {
        TALVO_STOP(eProcessTick_Idle);
    }
    if (static_cast<u32>(pc - 1) >= kTalvoMaxCodeAddress) {
        error.printf("Invalid code address %08X", pc);
        TALVO_STOP(eProcessTick_InvalidOpcode);
    }
    decoded = gTalvoDecodedDispatch ? findDecoded(pc, block) : nullptr;
    if (decoded == nullptr) {
        goto plain;
    }
    goto* entries[decoded->entry];

    TALVO_FORMS(TALVO_RESOLVER)
    TALVO_HOT_HANDLERS(TALVO_HOT_HANDLER)
    TALVO_FUSED_HANDLERS(TALVO_FUSED_HANDLER)
resolve_general: {
    u8* pointers[3];
    if (!resolveGeneral(*decoded, stack, fp, pointers)) {
        goto plain;
    }
    dest = pointers[0];
    src1 = pointers[1];
    src2 = pointers[2];
    // Wherever an indirect operand points, only a destination there can reach the slice.
    TALVO_SLICE_AFTER_A
    goto* kInstructions[decoded->instruction & kTalvoOpcodeMask];
}
resolve_end:
    pc = decoded->pc;
    decoded = nullptr;
    goto lookup;
resolve_plain:
plain: {
    if (decoded != nullptr) {
        pc = decoded->pc;
    }
    SOperands operands;
    const int fault = decodeFromCode(codeWords, pc, stack, fp, operands, error);
    if (fault != 0) {
        TALVO_STOP(fault);
    }
    plainInstruction = operands.instruction;
    plainNextPc = operands.nextPc;
    TALVO_CHECK_SLICE_AFTER();
    dest = operands.pointers[0];
    src1 = operands.pointers[1];
    src2 = operands.pointers[2];
    goto* kInstructions[plainInstruction & kTalvoOpcodeMask];
}
instructionLimit:
    // The count ran out: a check is due, or the run's instructions are all used up.
    budget += parkedBudget;
    parkedBudget = 0;
    pool.release();
    if (budget >= 0) {
        if (sliceCheckPending) {
            sliceCheckPending = false;
            TALVO_CHECK_SLICE();
        }
        if (decoded == nullptr) {
            goto lookup;
        }
        goto* entries[decoded->entry];
    }
    sliceCheckPending = false;
    error = "Infinite loop.  (Missing idle() call?)";
    TALVO_STOP(eProcessTick_InstructionLimit);

    // Each instruction's meaning, once, over its resolved operands.
op_Return:
    TALVO_MEANING_Return
op_ReserveFrame:
    if (static_cast<s64>(fp) + loadInt(dest) >= kTalvoStackBytes - 16) {
        error = "Stack overflow";
        TALVO_STOP(eProcessTick_StackOverflow);
    }
    TALVO_NEXT();
op_Invalid:
    error.printf("Invalid opcode %d", TALVO_INSTRUCTION() & kTalvoOpcodeMask);
    TALVO_STOP(eProcessTick_InvalidOpcode);
op_DestroyObject:
op_DestroyString: {
    const u32 address = toAddress32(dest);
    const bool isStatic = ((TALVO_INSTRUCTION() >> kTalvoDestModeShift) & 7) == eTalvoMode_Absolute;
    const int opcode = TALVO_INSTRUCTION() & kTalvoOpcodeMask;
    if (opcode == eTalvoOp_DestroyString) {
        TALVO_HOLD_POOL();
        talvoStoreOwnedStringRecycled(dest, talvoEmptyString());
    }
    TalvoDestructorStackEntry entry = {0, 0};
    if (isStatic) {
        if (thread.program == nullptr) {
            TALVO_NEXT();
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
        thread.pc = TALVO_PC();
        thread.fp = fp;
        pool.release();
        destructVariable(entry);
        TALVO_AFTER_OUTSIDE();
        if (!isLiveHandle(thread, handle)) {
            return eProcessTick_Idle;
        }
        TALVO_NEXT_AFTER_OUTSIDE();
    }
    TALVO_NEXT();
}
op_Try: {
    if (thread.destructorCount + 2 > kTalvoThreadDestructors) {
        GTFO("Thread destructor stack full.");
    }
    const u32 handler = static_cast<u32>(TALVO_PC()) + loadWord(dest);
    thread.destructorStack[thread.destructorCount++] = {kDataAddress_ExceptionHandler, handler};
    thread.destructorStack[thread.destructorCount++] = {kDataAddress_ExceptionFrame,
                                                        static_cast<u32>(fp)};
    TALVO_NEXT();
}
op_MoveWord:
    TALVO_MEANING_MoveWord
op_MoveVector:
    memmove(dest, src1, 12);
    TALVO_NEXT();
op_MoveString: {
    const u32 source = loadWord(src1);
    if (source != loadWord(dest)) {
        TALVO_HOLD_POOL();
        talvoAddStringReference(source);
        talvoStoreOwnedStringRecycled(dest, source);
    }
    TALVO_NEXT();
}
op_FloatToInt:
    storeInt(dest, floorToInt(loadFloat(src1)));
    TALVO_NEXT();
op_IntToFloat:
    storeFloat(dest, static_cast<float>(loadInt(src1)));
    TALVO_NEXT();
op_IntToString:
    TALVO_HOLD_POOL();
    talvoStoreOwnedString(dest, talvoNewStringf("%d", loadInt(src1)));
    TALVO_NEXT();
op_FloatToString:
    TALVO_HOLD_POOL();
    talvoStoreOwnedString(dest, talvoNewStringf("%g", static_cast<double>(loadFloat(src1))));
    TALVO_NEXT();
op_BoolToString:
    TALVO_HOLD_POOL();
    talvoStoreOwnedString(dest, talvoNewString(truth(src1) ? "true" : "false"));
    TALVO_NEXT();
op_VectorToString: {
    TALVO_HOLD_POOL();
    const STalvoVector v = loadVector(src1);
    talvoStoreOwnedString(dest, talvoNewStringf("{%g, %g, %g}", static_cast<double>(v.x),
                                                static_cast<double>(v.y),
                                                static_cast<double>(v.z)));
    TALVO_NEXT();
}
op_AddressOf:
    storeWord(dest, src1 == nullptr ? 0 : toAddress32(src1));
    TALVO_NEXT();
op_EndTry: {
    const u32 handler = static_cast<u32>(TALVO_PC()) + loadWord(dest);
    const int count = thread.destructorCount;
    if (count < 2 || thread.destructorStack[count - 1].dataAddress != kDataAddress_ExceptionFrame ||
        thread.destructorStack[count - 1].destructor != static_cast<u32>(fp) ||
        thread.destructorStack[count - 2].dataAddress != kDataAddress_ExceptionHandler ||
        thread.destructorStack[count - 2].destructor != handler) {
        GTFO("Thread destructor stack mismatch on ENDTRY");
    }
    thread.destructorCount -= 2;
    TALVO_NEXT();
}
op_AddInt:
    TALVO_MEANING_AddInt
op_AddFloat:
    TALVO_MEANING_AddFloat
op_AddVector: {
    const STalvoVector a = loadVector(src1);
    const STalvoVector b = loadVector(src2);
    storeVector(dest, {a.x + b.x, a.y + b.y, a.z + b.z});
    TALVO_NEXT();
}
op_Concatenate: {
    TALVO_HOLD_POOL();
    talvoConcatenateStrings(dest, loadWord(src1), loadWord(src2));
    TALVO_NEXT();
}
op_SubInt:
    TALVO_MEANING_SubInt
op_SubFloat:
    TALVO_MEANING_SubFloat
op_SubVector: {
    const STalvoVector a = loadVector(src1);
    const STalvoVector b = loadVector(src2);
    storeVector(dest, {a.x - b.x, a.y - b.y, a.z - b.z});
    TALVO_NEXT();
}
op_MulInt:
    TALVO_MEANING_MulInt
op_MulFloat:
    TALVO_MEANING_MulFloat
op_ScaleVector: {
    const STalvoVector a = loadVector(src1);
    const float factor = loadFloat(src2);
    storeVector(dest, {a.x * factor, a.y * factor, a.z * factor});
    TALVO_NEXT();
}
op_Dot: {
    const STalvoVector a = loadVector(src1);
    const STalvoVector b = loadVector(src2);
    storeFloat(dest, a.x * b.x + a.y * b.y + a.z * b.z);
    TALVO_NEXT();
}
op_DivInt: {
    const s32 divisor = loadInt(src2);
    if (divisor == 0) {
        error = "Divide by zero";
        TALVO_STOP(eProcessTick_DivideByZero);
    }
    storeInt(dest, divideInt(loadInt(src1), divisor));
    TALVO_NEXT();
}
op_DivFloat: {
    const float divisor = loadFloat(src2);
    if (divisor == 0.0f) {
        error = "Divide by zero";
        TALVO_STOP(eProcessTick_DivideByZero);
    }
    storeFloat(dest, loadFloat(src1) / divisor);
    TALVO_NEXT();
}
op_DivVector: {
    const float divisor = loadFloat(src2);
    if (divisor == 0.0f) {
        error = "Divide by zero";
        TALVO_STOP(eProcessTick_DivideByZero);
    }
    const float factor = 1.0f / divisor;
    const STalvoVector a = loadVector(src1);
    storeVector(dest, {a.x * factor, a.y * factor, a.z * factor});
    TALVO_NEXT();
}
op_ModInt: {
    const s32 divisor = loadInt(src2);
    if (divisor == 0) {
        error = "Divide by zero";
        TALVO_STOP(eProcessTick_DivideByZero);
    }
    storeInt(dest, moduloInt(loadInt(src1), divisor));
    TALVO_NEXT();
}
op_ModFloat: {
    const float divisor = loadFloat(src2);
    if (divisor == 0.0f) {
        error = "Divide by zero";
        TALVO_STOP(eProcessTick_DivideByZero);
    }
    const float value = loadFloat(src1);
    storeFloat(dest, value - divisor * std::floor(value / divisor));
    TALVO_NEXT();
}
op_BranchLessInt:
    TALVO_MEANING_BranchLessInt
op_BranchLessFloat:
    TALVO_MEANING_BranchLessFloat
op_BranchLessEqualInt:
    TALVO_MEANING_BranchLessEqualInt
op_BranchLessEqualFloat:
    TALVO_MEANING_BranchLessEqualFloat
op_BranchEqualInt:
    TALVO_MEANING_BranchEqualInt
op_BranchEqualFloat:
    if (loadFloat(src1) == loadFloat(src2)) {
        TALVO_JUMP(TALVO_PC() + loadInt(dest));
    }
    TALVO_NEXT();
op_BranchEqualVector:
    if (vectorsEqual(loadVector(src1), loadVector(src2))) {
        TALVO_JUMP(TALVO_PC() + loadInt(dest));
    }
    TALVO_NEXT();
op_BranchEqualString:
    if (talvoStringsEqual(loadWord(src1), loadWord(src2))) {
        TALVO_JUMP(TALVO_PC() + loadInt(dest));
    }
    TALVO_NEXT();
op_BranchEqualBool:
    if (truth(src1) == truth(src2)) {
        TALVO_JUMP(TALVO_PC() + loadInt(dest));
    }
    TALVO_NEXT();
op_BranchNotEqualInt:
    TALVO_MEANING_BranchNotEqualInt
op_BranchNotEqualFloat:
    if (loadFloat(src1) != loadFloat(src2)) {
        TALVO_JUMP(TALVO_PC() + loadInt(dest));
    }
    TALVO_NEXT();
op_BranchNotEqualVector:
    if (!vectorsEqual(loadVector(src1), loadVector(src2))) {
        TALVO_JUMP(TALVO_PC() + loadInt(dest));
    }
    TALVO_NEXT();
op_BranchNotEqualString:
    if (!talvoStringsEqual(loadWord(src1), loadWord(src2))) {
        TALVO_JUMP(TALVO_PC() + loadInt(dest));
    }
    TALVO_NEXT();
op_BranchNotEqualBool:
    if (truth(src1) != truth(src2)) {
        TALVO_JUMP(TALVO_PC() + loadInt(dest));
    }
    TALVO_NEXT();
op_SetLessInt:
    storeInt(dest, loadInt(src1) < loadInt(src2) ? 1 : 0);
    TALVO_NEXT();
op_SetLessFloat:
    storeInt(dest, loadFloat(src1) < loadFloat(src2) ? 1 : 0);
    TALVO_NEXT();
op_SetLessEqualInt:
    storeInt(dest, loadInt(src1) <= loadInt(src2) ? 1 : 0);
    TALVO_NEXT();
op_SetLessEqualFloat:
    storeInt(dest, loadFloat(src1) <= loadFloat(src2) ? 1 : 0);
    TALVO_NEXT();
op_SetEqualInt:
    storeInt(dest, loadInt(src1) == loadInt(src2) ? 1 : 0);
    TALVO_NEXT();
op_SetEqualFloat:
    storeInt(dest, loadFloat(src1) == loadFloat(src2) ? 1 : 0);
    TALVO_NEXT();
op_SetEqualVector:
    storeInt(dest, vectorsEqual(loadVector(src1), loadVector(src2)) ? 1 : 0);
    TALVO_NEXT();
op_SetEqualString:
    storeInt(dest, talvoStringsEqual(loadWord(src1), loadWord(src2)) ? 1 : 0);
    TALVO_NEXT();
op_SetEqualBool:
    storeInt(dest, truth(src1) == truth(src2) ? 1 : 0);
    TALVO_NEXT();
op_SetNotEqualInt:
    storeInt(dest, loadInt(src1) != loadInt(src2) ? 1 : 0);
    TALVO_NEXT();
op_SetNotEqualFloat:
    storeInt(dest, loadFloat(src1) != loadFloat(src2) ? 1 : 0);
    TALVO_NEXT();
op_SetNotEqualVector:
    storeInt(dest, !vectorsEqual(loadVector(src1), loadVector(src2)) ? 1 : 0);
    TALVO_NEXT();
op_SetNotEqualString:
    storeInt(dest, !talvoStringsEqual(loadWord(src1), loadWord(src2)) ? 1 : 0);
    TALVO_NEXT();
op_SetNotEqualBool:
    storeInt(dest, truth(src1) != truth(src2) ? 1 : 0);
    TALVO_NEXT();
op_Call: {
    const u32 target = loadWord(dest);
    if (target == 0) {
        error = "Call of NULL function";
        TALVO_STOP(eProcessTick_InvalidPointer);
    }
    if (target > kTalvoNativeAddressBase) {
        const s32 frameOffset = loadInt(src2);
        void* frame = nullptr;
        if (frameOffset >= 0) {
            const s64 frameStart = static_cast<s64>(fp) + frameOffset;
            TALVO_CHECK_NEW_FRAME(frameStart, "Stack underflow calling native function",
                                  "Stack overflow calling native function");
            frame = thread.stack + frameStart;
        }
        if (!isNativeFunction(target)) {
            error.printf("Call of unknown native function %08X", target);
            TALVO_STOP(eProcessTick_InvalidPointer);
        }
        const s32 handle = thread.handle;
        thread.pc = TALVO_PC();
        thread.fp = fp;
        pool.release();
        ++nativeFunctionCallDepth;
        reinterpret_cast<TalvoNativeFunction>(fromAddress32(target))(frame);
        --nativeFunctionCallDepth;
        TALVO_AFTER_OUTSIDE();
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
        TALVO_SET_FP(thread.fp);
        TALVO_NEXT_AFTER_OUTSIDE();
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
    TALVO_CHECK_NEW_FRAME(newFp, "Stack underflow calling VM function", "Stack overflow calling VM function");
    storeInt(stack + newFp, TALVO_NEXT_PC());
    storeInt(stack + newFp + 4, fp);
    TALVO_SET_FP(static_cast<s32>(newFp));
    TALVO_JUMP(static_cast<s32>(target));
}
op_RegisterDestructor:
op_ConstructString: {
    TalvoDestructorStackEntry entry;
    entry.dataAddress = toAddress32(dest);
    const int opcode = TALVO_INSTRUCTION() & kTalvoOpcodeMask;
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
    if (((TALVO_INSTRUCTION() >> kTalvoDestModeShift) & 7) == eTalvoMode_Absolute) {
        if (thread.program != nullptr) {
            thread.program->pushDestructor(entry);
        }
        TALVO_NEXT();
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
    TALVO_NEXT();
}
op_Cast: {
    pool.release();
    const CEntity* entity = fromAddress32As<const CEntity>(loadWord(src1));
    const bool matches = entityTypeTest != nullptr && entityTypeTest(entity, loadWord(src2));
    storeWord(dest, matches ? loadWord(src1) : 0);
    TALVO_NEXT();
}
op_StartThread: {
    thread.pc = TALVO_PC();
    thread.fp = fp;
    pool.release();
    int slot = -1;
    {
        // The message is gone before the jump to the next instruction, which would skip its destructor.
        DynamicString message;
        slot = createThread(loadInt(src1), loadInt(src2), thread.program, message);
        if (slot < 0) {
            error.printf("ALLOCTHREAD failed.  %s", static_cast<const char*>(message));
        }
    }
    TALVO_AFTER_OUTSIDE();
    if (slot < 0) {
        TALVO_STOP(eProcessTick_InvalidThread);
    }
    storeInt(dest, threadList[slot].handle);
    storeWord(dest + 4, stackAddress(threadList[slot], 0));
    TALVO_NEXT_AFTER_OUTSIDE();
}
#undef TALVO_STOP
#undef TALVO_HOLD_POOL
#undef TALVO_SET_FP
#undef TALVO_PC
#undef TALVO_CHECK_SLICE
#undef TALVO_CHECK_SLICE_AFTER
#undef TALVO_SLICE_AFTER_F
#undef TALVO_SLICE_AFTER_K
#undef TALVO_SLICE_AFTER_Z
#undef TALVO_SLICE_AFTER_O
#undef TALVO_SLICE_AFTER_A
#undef TALVO_CONTINUE
#undef TALVO_NEXT
#undef TALVO_JUMP
#undef TALVO_INSTRUCTION
#undef TALVO_NEXT_PC
#undef TALVO_AFTER_OUTSIDE
#undef TALVO_NEXT_AFTER_OUTSIDE
#undef TALVO_CHECK_NEW_FRAME
#undef TALVO_HOT_BODY
#undef TALVO_UNCHECKED_LABEL
#undef TALVO_RESOLVER_ENTRIES
#undef TALVO_CHECKED
#undef TALVO_UNCHECKED
#undef TALVO_HOT_CALLS
#undef TALVO_HOT_STEP
#undef TALVO_FUSED_HANDLER
#undef TALVO_FUSED_LABEL
#undef TALVO_UNCHECKED_FUSED_LABEL
#undef TALVO_FUSED_HANDLERS
#undef TALVO_FUSED_MOVES
#undef TALVO_FUSED_COUNT
#undef TALVO_FUSED_TEST_SOURCES
#undef TALVO_DO_MoveWord
#undef TALVO_DO_AddInt
#undef TALVO_DO_SubInt
#undef TALVO_FUSED_RETURNS
#undef TALVO_FUSED_RETURN_SOURCES
#undef TALVO_MEANING_Call
#undef TALVO_MEANING_Return
#undef TALVO_IS_FRAME_F
#undef TALVO_IS_FRAME_K
#undef TALVO_IS_FRAME_Z
#undef TALVO_IS_FRAME_A
#undef TALVO_IS_FRAME_O
#undef TALVO_CHECK_FRAME
#undef TALVO_POINTER_F
#undef TALVO_POINTER_K
#undef TALVO_POINTER_Z
#undef TALVO_POINTER_O
#undef TALVO_POINTER_A
#undef TALVO_RESOLVER
#undef TALVO_HOT_HANDLER
#undef TALVO_HOT_LABEL
#undef TALVO_HOT_SOURCES
#undef TALVO_HOT_WRITE
#undef TALVO_HOT_MOVE
#undef TALVO_HOT_HANDLERS
#undef TALVO_MEANING_MoveWord
#undef TALVO_MEANING_AddInt
#undef TALVO_MEANING_SubInt
#undef TALVO_MEANING_MulInt
#undef TALVO_MEANING_AddFloat
#undef TALVO_MEANING_SubFloat
#undef TALVO_MEANING_MulFloat
#undef TALVO_BRANCH_IF
#undef TALVO_MEANING_BranchLessInt
#undef TALVO_MEANING_BranchLessEqualInt
#undef TALVO_MEANING_BranchEqualInt
#undef TALVO_MEANING_BranchNotEqualInt
#undef TALVO_MEANING_BranchLessFloat
#undef TALVO_MEANING_BranchLessEqualFloat
#undef TALVO_RESOLVER_LABEL
#undef TALVO_FORMS_DEST
#undef TALVO_FORMS_SRC1
#undef TALVO_FORMS
}

int TalvoVirtualMachine::processCurrentThread(String& error)
{
    if (currentThreadIndex < 0) {
        return eProcessTick_Idle;
    }
    return runThread(threadList[currentThreadIndex], error);
}
