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

// Byte sizes of what each instruction reads or writes through its destination, first and second
// source. 0: the operand's value is not touched (only its place, if anything, is used). The machine
// checks made-up addresses with them; the loader and the assembler hold data operands to their segment.
inline constexpr u8 kTalvoOperandBytes[kTalvoOpcodeCount][3] = {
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
