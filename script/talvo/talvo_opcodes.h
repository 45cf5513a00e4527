// The Talvo instruction word: a 7-bit opcode and three 3-bit operand modes, followed by the operand
// words of the destination, the first and the second source. Shared by the machine, the object-file
// loader and the host-side assembler, so all three agree on the encoding.
#pragma once

#include "sdk/types.h"

enum ETalvoOpcode {
    eTalvoOp_Return = 0,
    eTalvoOp_ReserveFrame = 1,
    eTalvoOp_Invalid = 2,
    eTalvoOp_DestroyObject = 3,
    eTalvoOp_DestroyString = 4,
    eTalvoOp_Try = 5,
    eTalvoOp_MoveWord = 6,
    eTalvoOp_MoveVector = 7,
    eTalvoOp_MoveString = 8,
    eTalvoOp_FloatToInt = 9,
    eTalvoOp_IntToFloat = 10,
    eTalvoOp_IntToString = 11,
    eTalvoOp_FloatToString = 12,
    eTalvoOp_BoolToString = 13,
    eTalvoOp_VectorToString = 14,
    eTalvoOp_AddressOf = 15,
    eTalvoOp_EndTry = 16,
    eTalvoOp_AddInt = 17,
    eTalvoOp_AddFloat = 18,
    eTalvoOp_AddVector = 19,
    eTalvoOp_Concatenate = 20,
    eTalvoOp_SubInt = 21,
    eTalvoOp_SubFloat = 22,
    eTalvoOp_SubVector = 23,
    eTalvoOp_MulInt = 24,
    eTalvoOp_MulFloat = 25,
    eTalvoOp_ScaleVector = 26,
    eTalvoOp_Dot = 27,
    eTalvoOp_DivInt = 28,
    eTalvoOp_DivFloat = 29,
    eTalvoOp_DivVector = 30,
    eTalvoOp_ModInt = 31,
    eTalvoOp_ModFloat = 32,
    eTalvoOp_BranchLessInt = 33,
    eTalvoOp_BranchLessFloat = 34,
    eTalvoOp_BranchLessEqualInt = 35,
    eTalvoOp_BranchLessEqualFloat = 36,
    eTalvoOp_BranchEqualInt = 37,
    eTalvoOp_BranchEqualFloat = 38,
    eTalvoOp_BranchEqualVector = 39,
    eTalvoOp_BranchEqualString = 40,
    eTalvoOp_BranchEqualBool = 41,
    eTalvoOp_BranchNotEqualInt = 42,
    eTalvoOp_BranchNotEqualFloat = 43,
    eTalvoOp_BranchNotEqualVector = 44,
    eTalvoOp_BranchNotEqualString = 45,
    eTalvoOp_BranchNotEqualBool = 46,
    eTalvoOp_SetLessInt = 47,
    eTalvoOp_SetLessFloat = 48,
    eTalvoOp_SetLessEqualInt = 49,
    eTalvoOp_SetLessEqualFloat = 50,
    eTalvoOp_SetEqualInt = 51,
    eTalvoOp_SetEqualFloat = 52,
    eTalvoOp_SetEqualVector = 53,
    eTalvoOp_SetEqualString = 54,
    eTalvoOp_SetEqualBool = 55,
    eTalvoOp_SetNotEqualInt = 56,
    eTalvoOp_SetNotEqualFloat = 57,
    eTalvoOp_SetNotEqualVector = 58,
    eTalvoOp_SetNotEqualString = 59,
    eTalvoOp_SetNotEqualBool = 60,
    eTalvoOp_Call = 61,
    eTalvoOp_RegisterDestructor = 62,
    eTalvoOp_ConstructString = 63,
    eTalvoOp_Cast = 64,
    eTalvoOp_StartThread = 65,

    kTalvoOpcodeCount = 66
};

enum ETalvoOperandMode {
    eTalvoMode_Zero = 0,           // constant zero block
    eTalvoMode_One = 1,            // constant int 1
    eTalvoMode_Immediate16 = 2,    // one word, sign-extended
    eTalvoMode_Frame16 = 3,        // fp + signed word
    eTalvoMode_Immediate32 = 4,    // two words, high first
    eTalvoMode_Absolute = 5,       // two words: the address itself
    eTalvoMode_Frame32 = 6,        // fp + 32-bit offset
    eTalvoMode_Indirect = 7        // pointer in a frame slot (first word) plus an offset (second word)
};

const int kTalvoOpcodeMask = 0x7F;
const int kTalvoDestModeShift = 7;
const int kTalvoSrc1ModeShift = 10;
const int kTalvoSrc2ModeShift = 13;

constexpr int talvoOperandWords(int mode)
{
    return mode < 2 ? 0 : (mode < 4 ? 1 : 2);
}

// Operand words of an instruction word, summed over its three modes.
inline int talvoInstructionOperandWords(u16 instruction)
{
    return talvoOperandWords((instruction >> kTalvoDestModeShift) & 7) +
           talvoOperandWords((instruction >> kTalvoSrc1ModeShift) & 7) +
           talvoOperandWords((instruction >> kTalvoSrc2ModeShift) & 7);
}

inline u16 talvoMakeInstruction(int opcode, int destMode, int src1Mode, int src2Mode)
{
    return static_cast<u16>((opcode & kTalvoOpcodeMask) | (destMode << kTalvoDestModeShift) |
                            (src1Mode << kTalvoSrc1ModeShift) | (src2Mode << kTalvoSrc2ModeShift));
}
