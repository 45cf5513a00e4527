// Instructions decoded once, when a program is loaded and linked, into the form the interpreter runs
// from: the operand modes already turned into frame offsets, fixed addresses and constant values,
// and what could only fail at decode time (a bad opcode, an absolute address below the valid range,
// operand words outside the program) marked, so that such an instruction is decoded again from code
// memory and fails exactly as it always has. Code memory is not written once a program is linked, so
// the two forms agree.
#pragma once

#include "sdk/types.h"

struct TalvoDecodedInstruction {
    // How each operand is found, and so which resolver of the interpreter runs the instruction.
    enum EOperandForm {
        eForm_Frame = 0,     // modes 3 and 6: fp + operand
        eForm_Constant = 1,  // modes 2 and 4: operand, put in the position's work word
        eForm_Zeroed = 2,    // modes 0 and 1: operand, put in the work word with zeros after it
        eForm_Absolute = 3,  // mode 5: operand is the address
        kFormCount = 4
    };
    enum EResolver {
        // Three operand forms in one number: dest + 4 * src1 + 16 * src2.
        kSpecialisedResolvers = kFormCount * kFormCount * kFormCount,
        // An indirect operand (mode 7) among them.
        eResolver_General = kSpecialisedResolvers,
        // Decoded again from code memory each time it runs.
        eResolver_Plain,
        // Closes a program's instructions: the code after it is not the program's.
        eResolver_End,
        kResolverCount
    };

    u16 instruction;
    u8 length;
    u8 resolver;
    // Frame offset, constant value, address, or for indirect operands the frame offset of the
    // pointer in the high half and the displacement in the low half.
    s32 operand[3];
    // The instruction's code address.
    s32 pc;
    // For a branch or call whose destination is a constant naming an instruction of the same program
    // not too far off: how many decoded instructions ahead (or back) that lies, so that going there
    // needs no lookup; else 0.
    s16 jump;
    // Where the interpreter starts the instruction: its resolver, or for the commonest operations in
    // their commonest operand forms, a handler of its own that finds the operands and does the
    // operation in one step.
    u16 entry;
    // With frame operands and a specialised resolver: the frame pointers that put every frame operand
    // well inside the stack run from frameLow to frameLow + frameSpan. Any other sends the instruction
    // to be decoded from code memory.
    s32 frameLow;
    u32 frameSpan;
};

// A program's code decoded: its instructions in code order, as they follow each other from its first
// word, closed by an end marker, and for each code word the instruction that starts there. A jump into
// the middle of an instruction finds none and runs decoded from code memory.
struct TalvoDecodedCode {
    s32 wordCount;
    s32* instructionAt;
    TalvoDecodedInstruction* instructions;

    // Null when there is no memory for it.
    static TalvoDecodedCode* create(const s16* code, int codeStart, int wordCount);
    ~TalvoDecodedCode();

    const TalvoDecodedInstruction* find(int word) const
    {
        const s32 at = static_cast<u32>(word) < static_cast<u32>(wordCount) ? instructionAt[word] : -1;
        return at >= 0 ? instructions + at : nullptr;
    }
};

// Counts the decoded codes let go of: a run that sees it unchanged after calling out knows that every
// decoded instruction it holds is still there.
extern u32 gTalvoDecodedGeneration;

// Runs from the decoded form when set (the default); cleared, every instruction is decoded from code
// memory as it runs. The two must give the same results; tests compare them.
extern bool gTalvoDecodedDispatch;
