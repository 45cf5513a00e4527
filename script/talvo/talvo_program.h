// One loaded script program: its code block, its data segment with the string constants at its
// start, its dialogue database and the destructors of its statically allocated variables.
#pragma once

#include "foundation/strings/engine_string.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <string>
#include <utility>
#include <vector>

class CDialogDatabase;
class CInStream;
struct TalvoDecodedCode;

// Where a program's code comes from, so that a stop in play can name it as its writer knows it: the
// listing the object file notes it was assembled from with the listing's line of each instruction (empty
// when the file notes none), and the native function each call site names.
struct TalvoSourceMap {
    std::string listing;
    // Code offsets (from the program's first word) where an instruction begins, each with its listing's
    // line, in ascending order.
    std::vector<std::pair<s32, s32>> lines;
    // Code offsets of the sites patched with a native function's address, with the native's name as the
    // listing calls it ("startEffect", "CPhysicsObject::tossComponent").
    std::vector<std::pair<s32, std::string>> nativeSites;
};

// One fixup site being applied.
struct TalvoLinkageFixup {
    s32 address;
    bool is16Bit;
    char symbol[512];
};

class TalvoProgram {
public:
    TalvoProgram();
    ~TalvoProgram();

    // Reads, links and initialises the program from "world\<name>.talvo".
    bool load(String& error);
    // The same from an object file already open; the file name only appears in messages.
    bool loadFromStream(CInStream& in, const char* fileName, String& error);
    // Reads and links the object file only; its initialisation, the program's own code, is not run.
    bool readObjectFile(CInStream& in, const char* fileName, String& error);
    bool loadDialogDatabase(String& error);
    void freeMemory();

    // "__<name>_init", or with the declaration "void __<name>_init()".
    FastString getInitFunctionName(bool withDeclaration) const;
    // "__<name>_data": the data export of the segment's absolute address.
    FastString getDataSegmentLinkageFixupName() const;

    bool containsCodeAddress(int codeAddress) const
    {
        return codeStart >= 0 && codeAddress >= codeStart && codeAddress < codeStart + codeSize;
    }

    // Static destructors; full and mismatched stacks are fatal.
    void pushDestructor(const TalvoDestructorStackEntry& entry);
    TalvoDestructorStackEntry popDestructor(u32 dataAddress);

    char name[32];
    char parentName[32];
    s32 index;
    s32 codeStart;
    s32 codeSize;
    s32 dataStart;
    s32 dataSize;
    s32 stringCount;
    CDialogDatabase* dialogDatabase;
    TalvoDestructorStackEntry destructorStack[TalvoVirtualMachine::kProgramDestructors];
    s32 destructorCount;
    // The code decoded for the interpreter; null when there was no memory for it (the code then runs
    // decoded from code memory as it goes).
    TalvoDecodedCode* decoded;

    // Patches one site with the symbol's value: a 16-bit word, or a 32-bit value in two words.
    bool applyOneFixup(const TalvoLinkageFixup& fixup, const TalvoExport& symbol, String& error);

    // The listing's file and line of the instruction at a code address ("world/Kitchen.tasm, line 42");
    // false when the object file notes no listing or the address has no line.
    bool listingPlaceOf(int codeAddress, char* place, size_t size) const;
    // The native function a call instruction at the code address calls, as the listing names it; null
    // when the instruction calls none the object file names.
    const char* nativeCalledAt(int codeAddress) const;

    TalvoSourceMap sourceMap;

private:
    TalvoProgram(const TalvoProgram&) = delete;
    TalvoProgram& operator=(const TalvoProgram&) = delete;

    bool runInitFunction(String& error);
    // The listing and its lines, from the notes the assembler leaves in the object file's comments.
    void readListingNotes(CInStream& in);
    void releaseStrings();
    // Builds the decoded form again from code memory.
    void decodeCode();
};
