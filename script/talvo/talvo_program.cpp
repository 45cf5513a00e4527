// The table of loaded programs, the ".talvo" object-file reader and the linker that binds a program
// to the export table.
#include "script/talvo/talvo_program.h"

#include "foundation/core/address.h"
#include "foundation/core/fatal.h"
#include "foundation/files/file_stream.h"
#include "foundation/files/path_utils.h"
#include "foundation/memory/remote_heap.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/streams/text_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"
#include "game/game_base.h"
#include "platform/sound/dialog_database.h"
#include "script/talvo/talvo_decoded.h"
#include "script/talvo/talvo_opcodes.h"
#include "script/talvo/talvo_strings.h"
#include "script/tweaks/global_var_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// Keeps loaded script programs in a table, reads each from its text listing into blocks of the
// machine's shared code and data memory, and links it. A load goes header, allocation, sections,
// then fixups, which are collected first and applied at END PROGRAM. After that the code is
// decoded and the program's init function runs once on a thread of its own. Table order carries
// meaning: position 0 is kept by the bulk unload and skipped by the dialog and segment searches,
// and a parent stands before its children. freeMemory undoes a load, whether it was complete or
// partial.
const char* const kNativeProgramName = "_native";

// Addressed in 16-bit words: a program's codeStart and its code offsets count words here, while
// dataStart counts bytes in data.
s16* TalvoVirtualMachine::code = nullptr;
u8* TalvoVirtualMachine::data = nullptr;
CRemoteHeap* TalvoVirtualMachine::vmCodeHeap = nullptr;
CRemoteHeap* TalvoVirtualMachine::vmDataHeap = nullptr;
// Entries are packed from 0 to programCount - 1 in the order they were created, and the freed tail
// is set to null. A position can therefore change after an unload, while a program's own index
// does not.
TalvoProgram* TalvoVirtualMachine::programList[TalvoVirtualMachine::kMaxPrograms];
int TalvoVirtualMachine::programCount = 0;

namespace {

const int kLineBufferSize = 512;
const int kTextStreamFlags = 0x17;
const int kCurrentVersion = 1;
// The frame time the game starts with, for runs made before there is a game object.
const float kDefaultFrameTime = 1.0f / 30.0f;

// The delta time passes through frameSlice, and the default stands in for it when there is no game
// object. runInitFunction uses the result as the time slice of the init thread.
float gameFrameTime()
{
    return TalvoVirtualMachine::frameSlice(gGameBase != nullptr ? gGameBase->dT() : kDefaultFrameTime);
}

// ---------------------------------------------------------------------------------------------
// Reading the object file, one trimmed, comment-free, non-empty line at a time.

class CObjectFileReader {
public:
    explicit CObjectFileReader(CInStream& in) : text(in, kTextStreamFlags, kLineBufferSize), lineNumber(0) {}

    // False at the end of the file or on a read error.
    bool next()
    {
        // Taken before getLine, so it is the stream's count as it stood before this line was read.
        // The messages and the line notes work with this number.
        lineNumber = text.getLineNumber();
        const int length = text.getLine(line, sizeof line);
        if (length < 0) {
            line[0] = '\0';
            return false;
        }
        return true;
    }

    // Compares the whole line without regard to case, so a marker followed by more text is not
    // recognised.
    bool is(const char* marker) const { return __kvo_stricmp(line, marker) == 0; }

    CInStreamText text;
    char line[kLineBufferSize];
    int lineNumber;
};

bool isBlank(char c)
{
    return isCharSpace(c);
}

const char* skipBlanks(const char* p)
{
    while (*p != '\0' && isBlank(*p)) {
        ++p;
    }
    return p;
}

// Gives -1 for anything that is not a hexadecimal digit, the terminating NUL included, which is
// what ends the digit loop in readHex.
int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Hexadecimal digits (leading blanks skipped) up to the largest value allowed.
bool readHex(const char*& p, u32 maxValue, u32& value)
{
    p = skipBlanks(p);
    // The prefix is skipped only when a digit follows it. A bare "0x" reads as the number 0 and
    // leaves the cursor on the x, for the caller to reject or ignore.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hexDigitValue(p[2]) >= 0) {
        p += 2;
    }
    u64 result = 0;
    int digits = 0;
    for (int digit = hexDigitValue(*p); digit >= 0; digit = hexDigitValue(*++p)) {
        result = result * 16 + static_cast<u64>(digit);
        // Tested after each digit, so result never exceeds 32 bits before the next multiplication
        // and the 64-bit sum cannot overflow, however long the digit string is. On this exit value
        // is left unset.
        if (result > maxValue) {
            return false;
        }
        ++digits;
    }
    value = static_cast<u32>(result);
    // Without a single digit value has been set to 0, but the call fails, so callers must go by
    // the result and not by the value.
    return digits > 0;
}

// A signed decimal number (leading blanks skipped) that fits in 32 bits.
bool readDecimal(const char*& p, s32& value)
{
    p = skipBlanks(p);
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    s64 result = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        result = result * 10 + (*p - '0');
        // The bound lets the magnitude 2147483648 through because it is valid after a minus sign.
        // The positive number of that size is caught further down, so the accepted range is
        // exactly -2147483648 to 2147483647.
        if (result > 0x80000000LL) {
            return false;
        }
        ++p;
        ++digits;
    }
    if (negative) {
        result = -result;
    }
    if (digits == 0 || result > 0x7FFFFFFFLL) {
        return false;
    }
    value = static_cast<s32>(result);
    return true;
}

// A symbol between double quotes (leading blanks skipped); it cannot hold a double quote.
bool readQuoted(const char*& p, char* out, int outSize)
{
    p = skipBlanks(p);
    if (*p != '"') {
        return false;
    }
    const char* end = strchr(p + 1, '"');
    // Refuses a missing closing quote, an empty symbol, and one that leaves no room for the
    // terminator: with a buffer of 512, at most 511 characters fit.
    if (end == nullptr || end == p + 1 || end - (p + 1) >= outSize) {
        return false;
    }
    const int length = static_cast<int>(end - (p + 1));
    memcpy(out, p + 1, static_cast<size_t>(length));
    out[length] = '\0';
    // The cursor ends just past the closing quote, so a caller can go on to read a value from the
    // same line.
    p = end + 1;
    return true;
}

// A kind letter followed by at least one blank.
bool readKind(const char*& p, char& kind)
{
    if (*p == '\0' || isBlank(*p)) {
        return false;
    }
    kind = *p++;
    // The cursor is left on the blank, and the next reader skips it. Two letters run together,
    // such as "CX", are refused here.
    return isBlank(*p);
}

char upper(char c)
{
    return static_cast<char>(gCharToUpperTable[static_cast<u8>(c)]);
}

// Natives are not among the kinds an object file may export, so a line with that kind is refused
// as an invalid code, although fixups may refer to natives.
bool isKnownExportKind(char kind)
{
    return kind == TalvoExport::eKind_Code || kind == TalvoExport::eKind_Data || kind == TalvoExport::eKind_Member ||
           kind == TalvoExport::eKind_ClassSize || kind == TalvoExport::eKind_Integer;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The program table

TalvoProgram* TalvoVirtualMachine::createProgram(const char* name, const char* parentName, String& error)
{
    if (name == nullptr || name[0] == '\0') {
        error = "Program must have a name";
        return nullptr;
    }
    char baseName[kMaxPathLength];
    // Only the base name is kept, and the duplicate check, the init function's name and the file
    // to open are all built from it.
    if (!splitFilename(name, nullptr, nullptr, baseName, nullptr) || baseName[0] == '\0') {
        error = "Program must have a name";
        return nullptr;
    }
    // The program reads the file of its own name and is found by it: a cut name would read another
    // program's file and never be found under the name it was asked for.
    const size_t length = strlen(baseName);
    if (length >= sizeof TalvoProgram::name) {
        error.printf("Program name %s is %d characters long. Max is %d", baseName, static_cast<int>(length),
                     static_cast<int>(sizeof TalvoProgram::name) - 1);
        return nullptr;
    }
    // The lookup ignores case, so two names that differ only in case count as the same program.
    if (findProgramByName(baseName) >= 0) {
        error = "Program already loaded";
        return nullptr;
    }
    const char* parent = parentName != nullptr && parentName[0] != '\0' ? parentName : kNativeProgramName;
    // A parent has to be in the table already, which is why children come after parents. On an
    // empty table every call ends here, even one asking for the native program itself.
    if (findProgramByName(parent) < 0) {
        error.printf("Parent program '%s' not loaded", parent);
        return nullptr;
    }
    if (programCount >= kMaxPrograms) {
        error.printf("Max number of programs (%d) reached", kMaxPrograms);
        return nullptr;
    }
    TalvoProgram* program = new (std::nothrow) TalvoProgram;
    if (program == nullptr) {
        error = "Out of memory";
        return nullptr;
    }
    // The names are copied after construction because the constructor's freeMemory clears
    // parentName.
    snprintf(program->name, sizeof program->name, "%.31s", baseName);
    snprintf(program->parentName, sizeof program->parentName, "%.31s", parent);
    // Exports are removed by the index of the program that made them, so no two loaded programs
    // may share one: after an unload the table position can repeat, so the next free number is
    // taken from there on.
    int index = programCount;
    // The scan starts over after each step, since an entry already passed may hold the new number.
    // With indexes 0, 1, 2 and 3 and the second program unloaded, 0, 2 and 3 remain; the count
    // suggests 3, that is taken, and the new program gets 4.
    for (bool taken = true; taken;) {
        taken = false;
        for (int i = 0; i < programCount; ++i) {
            if (programList[i]->index == index) {
                taken = true;
                ++index;
                break;
            }
        }
    }
    program->index = index;
    // Appending at the end keeps the parent-before-child order that unloading depends on.
    programList[programCount++] = program;
    return program;
}

// Returns the position in the table, not the program's index field, and ignores case. The position
// holds only until the next unload.
int TalvoVirtualMachine::findProgramByName(const char* name)
{
    for (int i = 0; i < programCount; ++i) {
        if (__kvo_stricmp(programList[i]->name, name) == 0) {
            return i;
        }
    }
    return -1;
}

bool TalvoVirtualMachine::unloadProgramByName(const char* name)
{
    const int position = findProgramByName(name);
    if (position < 0) {
        return false;
    }
    unloadProgramByIndex(position);
    return true;
}

// Unloads the program with its descendants. For A at position 1, B (child of A) at 2 and C (child
// of B) at 3, the loop passes C, recurses into B, which removes C and then B, and A goes last. A
// position outside the table is ignored.
void TalvoVirtualMachine::unloadProgramByIndex(int position)
{
    if (position < 0 || position >= programCount) {
        return;
    }
    // Children first; they come later in the table than their parent, so going down from the end
    // never moves an entry still to be looked at.
    for (int i = programCount - 1; i > position; --i) {
        if (i < programCount && __kvo_stricmp(programList[i]->parentName, programList[position]->name) == 0) {
            // The recursion removes this entry and entries behind it, so position still names the
            // same program afterwards.
            unloadProgramByIndex(i);
        }
    }
    TalvoProgram* program = programList[position];
    // The destructor ends the program's threads and runs its registered variable destructors, and
    // it does so while the entry still stands in the table.
    delete program;
    // Closing the gap by shifting, instead of moving the last entry into it, preserves load order.
    // A swap could put a child before its parent, and the loop above would then miss it.
    for (int i = position; i + 1 < programCount; ++i) {
        programList[i] = programList[i + 1];
    }
    --programCount;
    programList[programCount] = nullptr;
}

// Takes programs from the end so that children go before their parents, and leaves position 0 in
// place.
void TalvoVirtualMachine::unloadAllUserPrograms()
{
    while (programCount > 1) {
        unloadProgramByIndex(programCount - 1);
    }
}

// Searches in load order from position 1, so when two programs define the same tag, the one loaded
// earlier wins.
CDialogDatabaseEntry* TalvoVirtualMachine::findDialogEntryByTag(const char* tag)
{
    for (int i = 1; i < programCount; ++i) {
        CDialogDatabaseEntry* entry = programList[i]->dialogDatabase->find(tag);
        if (entry != nullptr) {
            return entry;
        }
    }
    return nullptr;
}

// An unknown tag still fills out, with a bracketed notice naming the tag, so a caller that ignores
// the result has something visible to show.
bool TalvoVirtualMachine::translateDatabaseEntry(const char* tag, String& out)
{
    const CDialogDatabaseEntry* entry = findDialogEntryByTag(tag);
    if (entry == nullptr) {
        out.printf("[Undefined text tag '%s']", tag);
        return false;
    }
    out = entry->text;
    return true;
}

// ---------------------------------------------------------------------------------------------
// TalvoProgram

TalvoProgram::TalvoProgram()
    : index(-1),
      codeStart(-1),
      codeSize(0),
      dataStart(-1),
      dataSize(0),
      stringCount(0),
      dialogDatabase(new CDialogDatabase),
      destructorCount(0),
      decoded(nullptr)
{
    name[0] = '\0';
    parentName[0] = '\0';
    if (dialogDatabase == nullptr) {
        GTFO("Out of memory");
    }
    // With both starts at -1 and the counts at 0 no block, string or destructor is released here,
    // but the call does clear the machine's queued calls.
    freeMemory();
}

TalvoProgram::~TalvoProgram()
{
    // Must come before the database is deleted, because freeMemory empties that database as its
    // last step.
    freeMemory();
    delete dialogDatabase;
}

// For a program named kitchen this gives "__kitchen_init", or "void __kitchen_init()" with the
// declaration, the form runInitFunction hands to createThread.
FastString TalvoProgram::getInitFunctionName(bool withDeclaration) const
{
    if (withDeclaration) {
        return FastStringf("void __%s_init()", name);
    }
    return FastStringf("__%s_init", name);
}

// The symbol under which allocateMemory exports the first byte of the data block, for example
// "__kitchen_data". Fixups against it turn offsets within the segment into addresses.
FastString TalvoProgram::getDataSegmentLinkageFixupName() const
{
    return FastStringf("__%s_data", name);
}

// Records a variable whose destructor has to run when the program goes. Entries are kept in order
// of registration, and freeMemory works through them backwards.
void TalvoProgram::pushDestructor(const TalvoDestructorStackEntry& entry)
{
    if (destructorCount >= TalvoVirtualMachine::kProgramDestructors) {
        GTFO("Program %s destructor stack full.  Too many statically-allocated variables", name);
    }
    destructorStack[destructorCount++] = entry;
}

// Removes the top entry, and only if it belongs to the variable at dataAddress: variables must be
// taken off in the reverse of the order they were pushed, and any other address is treated as a
// mismatch.
TalvoDestructorStackEntry TalvoProgram::popDestructor(u32 dataAddress)
{
    if (destructorCount <= 0 || destructorStack[destructorCount - 1].dataAddress != dataAddress) {
        GTFO("Program %s destructor stack mismatch", name);
    }
    return destructorStack[--destructorCount];
}

// String slots fill the start of the data segment, four bytes each with no gaps, so the count
// alone locates them: three strings are released at offsets 8, 4 and 0. Storing 0 takes the place
// of the string the slot owned. Without a data block there are no slots, and only the count is
// reset.
void TalvoProgram::releaseStrings()
{
    if (dataStart < 0) {
        stringCount = 0;
        return;
    }
    u8* segment = TalvoVirtualMachine::data + dataStart;
    while (stringCount > 0) {
        --stringCount;
        u8* slot = segment + 4 * stringCount;
        talvoStoreOwnedString(slot, 0);
    }
}

// The order matters: queued calls and threads stop first, then the variable destructors run while
// code, data, strings and exports are all still there, and the memory goes last. Each piece is put
// back to its empty state, so a second call finds nothing more of this program to release, and the
// constructor and destructor can both use it.
void TalvoProgram::freeMemory()
{
    // Takes no program, so calls queued for other programs are dropped as well.
    TalvoVirtualMachine::clearQueuedFuncalls();
    // The list may not exist yet when a program is built early. In a slot, a pc of 0 or more marks
    // a thread in use, and only threads of this program are killed.
    if (TalvoVirtualMachine::threadList != nullptr) {
        for (int i = 0; i < TalvoVirtualMachine::kMaxThreads; ++i) {
            if (TalvoVirtualMachine::threadList[i].pc >= 0 && TalvoVirtualMachine::threadList[i].program == this) {
                TalvoVirtualMachine::killThread(i);
            }
        }
    }
    while (destructorCount > 0) {
        // The entry is taken off before its destructor runs, so it cannot be run twice even if
        // that destructor leads back here. The variable registered last is destroyed first.
        const TalvoDestructorStackEntry entry = destructorStack[--destructorCount];
        TalvoVirtualMachine::destructVariable(entry);
    }
    // Comes after the variable destructors, which may still use the strings, and before the data
    // block holding the slots is given back.
    releaseStrings();
    if (TalvoVirtualMachine::exportList != nullptr) {
        TalvoVirtualMachine::removeProgramExports(index);
    }
    parentName[0] = '\0';
    delete decoded;
    decoded = nullptr;
    // The heap hands out offsets into the shared code array in the form of pointers, so the stored
    // offset is turned back into one here. A start of -1 means that no block is held, which
    // prevents a second release.
    if (codeStart >= 0) {
        TalvoVirtualMachine::vmCodeHeap->freeMemory(reinterpret_cast<void*>(static_cast<uintptr_t>(codeStart)));
        codeStart = -1;
    }
    if (dataStart >= 0) {
        // A tweak a script made of one of its variables would otherwise read freed memory.
        if (gGVars != nullptr) {
            // Must happen before the block returns to the heap, since another program may be given
            // the same bytes.
            gGVars->removeVariablesIn(TalvoVirtualMachine::data + dataStart, dataSize);
        }
        // An optional callback, told of the address range while dataStart still describes it.
        if (TalvoVirtualMachine::scriptMemoryReleased != nullptr) {
            TalvoVirtualMachine::scriptMemoryReleased(TalvoVirtualMachine::data + dataStart, static_cast<size_t>(dataSize));
        }
        TalvoVirtualMachine::vmDataHeap->freeMemory(reinterpret_cast<void*>(static_cast<uintptr_t>(dataStart)));
        dataStart = -1;
    }
    codeSize = 0;
    dataSize = 0;
    stringCount = 0;
    sourceMap = TalvoSourceMap();
    dialogDatabase->freeMemory();
}

// Publishes each dialog entry as a named global of this program, so scripts can refer to it by its
// tag. The first refused entry ends the work with the refusal as the error, and the entries before
// it stay exported.
bool TalvoProgram::loadDialogDatabase(String& error)
{
    if (!dialogDatabase->load(name, error)) {
        return false;
    }
    for (int i = 0; i < dialogDatabase->getEntryCount(); ++i) {
        CDialogDatabaseEntry* entry = dialogDatabase->getEntry(i);
        DynamicString declaration;
        declaration.printf("CDialogDatabaseEntry %s", static_cast<const char*>(entry->tag));
        char refusal[256];
        if (TalvoVirtualMachine::exportNamedGlobal(declaration, entry, this, refusal) == nullptr) {
            error = refusal;
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Loading

namespace {

// The sections; each returns false with the message (not yet wrapped) in error.
class CProgramLoader {
public:
    // The three public steps must run in the order header, memory, sections: the header supplies
    // the sizes for the allocation, and the sections write straight into the blocks.
    CProgramLoader(TalvoProgram& target, CObjectFileReader& fileReader) : program(target), reader(fileReader) {}

    bool readHeader(String& error);
    bool allocateMemory(String& error);
    bool readSections(String& error);

    // The line of the object file that a failure to link names (an assumption, an export, a fixup); 0
    // for the others.
    int failedLine = 0;

private:
    bool readHeaderValue(s32& value, String& error);
    bool readStrings(String& error);
    bool readStringLine(String& error);
    bool readAssumptions(String& error);
    bool readExports(String& error);
    bool readCode(String& error);
    bool readCodeLine(s32& counter, String& error);
    bool readFixups(String& error);
    bool applyFixups(String& error);

    // One line of a FIXUPS section: a symbol, or a site patched with the symbol before it.
    struct SFixupLine {
        int line = 0;
        bool isSymbol = false;
        char kind = 0;
        std::string symbol;
        // An offset in words from the start of the program's code, not yet checked against its
        // size; applyOneFixup does that.
        s32 address = 0;
        bool is16Bit = false;
    };

    bool dataOperandHolds(s32 site, const TalvoExport& symbol, int line, String& error);
    void noteNativeSite(s32 site, const std::string& declaration);

    TalvoProgram& program;
    CObjectFileReader& reader;
    s32 declaredDataSize = 0;
    s32 declaredCodeSize = 0;
    std::vector<SFixupLine> fixupLines;
    // For each code word that begins an absolute operand: its opcode times 4 plus its position, plus 1;
    // 0 for every other word. Built when a data fixup first needs it.
    std::vector<s16> absoluteOperands;
};

// Reads one decimal number from the next line. Text after the number is not looked at.
bool CProgramLoader::readHeaderValue(s32& value, String& error)
{
    const bool read = reader.next();
    const char* p = reader.line;
    if (!read || !readDecimal(p, value)) {
        error.printf("Corrupt near line %d\n", reader.lineNumber);
        return false;
    }
    return true;
}

// Expects three lines: version, data size in bytes, code size in words. Lines reading 1, 64 and
// 120 declare 64 bytes of data and 120 words of code. Zero is allowed for either size and leads to
// no block being allocated.
bool CProgramLoader::readHeader(String& error)
{
    s32 version = 0;
    if (!readHeaderValue(version, error)) {
        return false;
    }
    if (version != kCurrentVersion) {
        error.printf("Incorrect version %d, current version is %d\n", version, kCurrentVersion);
        return false;
    }
    if (!readHeaderValue(declaredDataSize, error)) {
        return false;
    }
    if (declaredDataSize < 0) {
        error.printf("Corrupt near line %d\n", reader.lineNumber);
        return false;
    }
    if (!readHeaderValue(declaredCodeSize, error)) {
        return false;
    }
    if (declaredCodeSize < 0) {
        error.printf("Corrupt near line %d\n", reader.lineNumber);
        return false;
    }
    // Stored in the program as well, because the export checks, the fixups and the address lookups
    // test against these sizes.
    program.dataSize = declaredDataSize;
    program.codeSize = declaredCodeSize;
    return true;
}

// Takes one block from each shared heap for the sizes declared. A size equal to or above the whole
// memory is refused without asking the heap, and a size of 0 leaves the start at -1.
bool CProgramLoader::allocateMemory(String& error)
{
    if (declaredCodeSize > 0) {
        void* block = declaredCodeSize < TalvoVirtualMachine::kCodeWords
                          ? TalvoVirtualMachine::vmCodeHeap->allocMemory(declaredCodeSize)
                          : nullptr;
        if (block == nullptr) {
            error.printf("Can't allocate %d instructions from VM code heap\n", declaredCodeSize);
            return false;
        }
        // The returned pointer is really a word offset into the code array. Null stands for
        // failure, so an offset of 0 is never accepted as a block.
        program.codeStart = static_cast<s32>(reinterpret_cast<uintptr_t>(block));
    }
    if (declaredDataSize > 0) {
        void* block = declaredDataSize < TalvoVirtualMachine::kDataBytes
                          ? TalvoVirtualMachine::vmDataHeap->allocMemory(declaredDataSize)
                          : nullptr;
        if (block == nullptr) {
            error.printf("Can't allocate %d bytes from VM data heap\n", declaredDataSize);
            return false;
        }
        program.dataStart = static_cast<s32>(reinterpret_cast<uintptr_t>(block));
        u8* segment = TalvoVirtualMachine::data + program.dataStart;
        // The block may have served an earlier program. Clearing it gives variables a zero start
        // and leaves the string slots at 0, the same value releaseStrings stores, instead of stale
        // contents that would be taken for owned strings.
        memset(segment, 0, static_cast<size_t>(declaredDataSize));
        const FastString segmentName = program.getDataSegmentLinkageFixupName();
        // Exported before any section is read, so fixups and assumptions in the file can name the
        // segment.
        TalvoVirtualMachine::addExport(program.index, TalvoExport::eKind_Data, segmentName,
                                       static_cast<int>(toAddress32(segment)), nullptr);
    }
    return true;
}

// Sections may come in any order and more than once. END PROGRAM is the only successful way out;
// the stream running dry before it, or an unknown marker, fails the load. Nothing after END
// PROGRAM is read.
bool CProgramLoader::readSections(String& error)
{
    for (;;) {
        if (!reader.next()) {
            error.printf("Corrupt near line %d\n", reader.lineNumber);
            return false;
        }
        bool ok;
        if (reader.is("END PROGRAM")) {
            return applyFixups(error);
        } else if (reader.is("BEGIN STRINGS")) {
            ok = readStrings(error);
        } else if (reader.is("BEGIN ASSUMPTIONS")) {
            ok = readAssumptions(error);
        } else if (reader.is("BEGIN EXPORTS")) {
            ok = readExports(error);
        } else if (reader.is("BEGIN CODE")) {
            ok = readCode(error);
        } else if (reader.is("BEGIN FIXUPS")) {
            ok = readFixups(error);
        } else {
            error.printf("Corrupt near line %d\n", reader.lineNumber);
            return false;
        }
        if (!ok) {
            return false;
        }
    }
}

bool CProgramLoader::readStrings(String& error)
{
    for (;;) {
        if (!reader.next()) {
            error.printf("Corrupt reading STRING near line %d\n", reader.lineNumber);
            return false;
        }
        if (reader.is("END STRINGS")) {
            return true;
        }
        if (!readStringLine(error)) {
            return false;
        }
    }
}

// Reads one line made of a hexadecimal offset and a quoted text, turns its escapes into characters
// and stores the result in the next string slot. Text after the closing quote is ignored.
bool CProgramLoader::readStringLine(String& error)
{
    const int line = reader.lineNumber;
    const char* p = reader.line;
    u32 address = 0;
    if (!readHex(p, 0xFFFFFFFFu, address)) {
        error.printf("Corrupt reading STRING near line %d\n", line);
        return false;
    }
    p = skipBlanks(p);
    // The opening quote must be at least the third character, which leaves room for a digit and a
    // separator: 0 "a" is accepted and 0"a" is refused.
    if (*p != '"' || p + 1 - reader.line < 3) {
        error.printf("Corrupt reading STRING near line %d\n", line);
        return false;
    }
    // Strings must be listed in slot order without gaps, so the third one has to be at offset 8.
    // releaseStrings relies on this when it finds the slots from the count alone.
    const u32 expected = 4u * static_cast<u32>(program.stringCount);
    if (address != expected) {
        error.printf("Corrupt reading STRING near line %d.  Address was %x, expected %x\n", line, address, expected);
        return false;
    }
    // The slot must lie inside the data segment the header declared.
    if (static_cast<s64>(address) + 4 > declaredDataSize) {
        error.printf("Corrupt reading STRING near line %d\n", line);
        return false;
    }
    // As large as the line buffer, and each character or escape of the line yields a single byte,
    // so the decoded text always fits with its terminator.
    char text[kLineBufferSize];
    int length = 0;
    for (++p;; ++p) {
        if (*p == '\0') {
            error.printf("Corrupt reading STRING near line %d\n", line);
            return false;
        }
        if (*p == '"') {
            break;
        }
        char c = *p;
        // An escape takes two characters and gives one. Only t, n, both quotes and the backslash
        // are known, and a backslash at the very end of the line counts as corrupt.
        if (c == '\\') {
            ++p;
            switch (*p) {
                case 't':
                    c = '\t';
                    break;
                case 'n':
                    c = '\n';
                    break;
                case '"':
                case '\'':
                case '\\':
                    c = *p;
                    break;
                case '\0':
                    error.printf("Corrupt reading STRING near line %d\n", line);
                    return false;
                default:
                    error.printf("Corrupt reading STRING near line %d.  Invalid escape sequence \\%c\n", line, *p);
                    return false;
            }
        }
        text[length++] = c;
    }
    text[length] = '\0';
    u8* slot = TalvoVirtualMachine::data + program.dataStart + address;
    talvoStoreOwnedString(slot, talvoNewString(text));
    // Raised only once the slot is filled, so after a failed load releaseStrings goes over exactly
    // the slots that were written.
    ++program.stringCount;
    return true;
}

// Compares values recorded when the script was compiled with the ones exported now. If a line
// records 48 for a symbol and the export table holds 52, the load stops and asks for a recompile,
// since code built on the old number would be wrong. Symbols are looked up at once, so they must
// have been exported before this line is reached.
bool CProgramLoader::readAssumptions(String& error)
{
    for (;;) {
        if (!reader.next()) {
            error.printf("Corrupt reading ASSUMPTION near line %d\n", reader.lineNumber);
            return false;
        }
        if (reader.is("END ASSUMPTIONS")) {
            return true;
        }
        const int line = reader.lineNumber;
        const char* p = reader.line;
        char kind = 0;
        char symbol[kLineBufferSize];
        s32 value = 0;
        if (!readKind(p, kind) || !readQuoted(p, symbol, sizeof symbol) || !readDecimal(p, value)) {
            error.printf("Corrupt reading ASSUMPTION near line %d\n", line);
            return false;
        }
        kind = upper(kind);
        const TalvoExport* entry = TalvoVirtualMachine::findExport(symbol);
        // Set only after the line has parsed, so a malformed line leaves it at 0 and a failed link
        // reports its place. It is cleared once the checks pass.
        failedLine = line;
        if (entry == nullptr) {
            error.printf("Assumption %s=%d at line %d cannot be verified, symbol '%s' not found\n", symbol, value,
                         line, symbol);
            return false;
        }
        if (entry->kind != kind || entry->value != value) {
            error.printf("Script is out of date and must be recompiled.  Assumption %s=%d at line %d failed\n",
                         symbol, value, line);
            return false;
        }
        failedLine = 0;
    }
}

// Checks each symbol, turns its offset into a place in the shared memory and adds it to the export
// table. What was added before a failing line stays there until freeMemory removes this program's
// exports.
bool CProgramLoader::readExports(String& error)
{
    for (;;) {
        if (!reader.next()) {
            error.printf("Corrupt reading EXPORT near line %d\n", reader.lineNumber);
            return false;
        }
        if (reader.is("END EXPORTS")) {
            return true;
        }
        const int line = reader.lineNumber;
        const char* p = reader.line;
        char written = 0;
        u32 value = 0;
        char symbol[kLineBufferSize];
        if (!readKind(p, written) || !readHex(p, 0xFFFFFFFFu, value) || !readQuoted(p, symbol, sizeof symbol)) {
            error.printf("Corrupt reading EXPORT near line %d\n", line);
            return false;
        }
        const char kind = upper(written);
        if (!isKnownExportKind(kind)) {
            error.printf("Invalid EXPORT code '%c' near line %d\n", written, line);
            return false;
        }
        // Code and data exports must point into what this program declared, or just past its end,
        // where the compiler marks the end of its code and data; the export table would otherwise
        // stop the program, or hand scripts an address outside the segment.
        failedLine = line;
        // The end itself is allowed: with 64 bytes of data, 0x40 passes and 0x44 does not. Data
        // exports must also lie on a four-byte boundary, so 0x12 is refused.
        if ((kind == TalvoExport::eKind_Code && value > static_cast<u32>(program.codeSize)) ||
            (kind == TalvoExport::eKind_Data && (value > static_cast<u32>(program.dataSize) || (value & 3) != 0))) {
            error.printf("EXPORT '%s' on line %d lies outside the program (value %x)\n", symbol, line, value);
            return false;
        }
        // The remaining kinds keep their number as written, and the cast lets 0xFFFFFFFF stand for
        // -1.
        s32 relocated = static_cast<s32>(value);
        if (kind == TalvoExport::eKind_Code) {
            // Becomes a word index into the shared code array: offset 0x20 in a block starting at
            // 100 gives 132.
            relocated = program.codeStart + static_cast<s32>(value);
        } else if (kind == TalvoExport::eKind_Data) {
            // Becomes a full 32-bit address, the form that an absolute operand holds, and not an
            // offset into data.
            relocated = static_cast<s32>(toAddress32(TalvoVirtualMachine::data + program.dataStart + value));
        }
        // The search covers the whole table, so a name already exported by another program is
        // refused just like a repeat within this file.
        if (TalvoVirtualMachine::findExport(symbol) != nullptr) {
            error.printf("EXPORT '%s' on line %d was multiply defined\n", symbol, line);
            return false;
        }
        TalvoVirtualMachine::addExport(program.index, static_cast<TalvoExport::EKind>(kind), symbol, relocated,
                                       nullptr);
        failedLine = 0;
    }
}

// counter is the offset of the next instruction in words. Each line moves it past its operands,
// and at END CODE it must equal the declared size exactly, so a listing that is cut short is
// noticed.
bool CProgramLoader::readCode(String& error)
{
    s32 counter = 0;
    for (;;) {
        if (!reader.next()) {
            error.printf("Corrupt reading CODE address %08X near line %d\n", counter, reader.lineNumber);
            return false;
        }
        if (reader.is("END CODE")) {
            if (counter != declaredCodeSize) {
                error.printf("Premature END CODE near line %d\n", reader.lineNumber);
                return false;
            }
            return true;
        }
        if (counter >= declaredCodeSize) {
            error.printf("Expected END CODE near line %d\n", reader.lineNumber);
            return false;
        }
        if (!readCodeLine(counter, error)) {
            return false;
        }
    }
}

// Reads an address, a colon, the instruction word and its operand words. For example, "0000000A:
// 0986 0008 0005" is a word move from a 16-bit immediate to a frame slot: the modes ask for one
// operand word each, so counter goes from 10 to 13.
bool CProgramLoader::readCodeLine(s32& counter, String& error)
{
    const int line = reader.lineNumber;
    const char* p = reader.line;
    u32 address = 0;
    u32 word = 0;
    bool read = readHex(p, 0xFFFFFFFFu, address);
    p = skipBlanks(p);
    read = read && *p == ':';
    if (read) {
        ++p;
        read = readHex(p, 0xFFFF, word);
    }
    if (!read) {
        error.printf("Corrupt reading CODE address %08X near line %d\n", counter, line);
        return false;
    }
    // The written address is only a check: code is stored at counter, and a line that was dropped
    // or repeated shows up here.
    if (address != static_cast<u32>(counter)) {
        error.printf("Expected CODE address %08X but read %08X near line %d\n", counter, address, line);
        return false;
    }
    // The modes in the instruction word alone decide how many operand words must follow, so the
    // count is known before any of them is read.
    const int operandWords = talvoInstructionOperandWords(static_cast<u16>(word));
    // Every word must land inside the program's own code block.
    if (counter + 1 + operandWords > declaredCodeSize) {
        error.printf("Corrupt reading CODE address %08X near line %d\n", counter, line);
        return false;
    }
    s16* target = TalvoVirtualMachine::code + program.codeStart + counter;
    target[0] = static_cast<s16>(word);
    for (int i = 1; i <= operandWords; ++i) {
        // At least one blank must stand before each operand, otherwise the rest of an overlong
        // number could be taken for the next word.
        if (!isBlank(*p) || !readHex(p, 0xFFFF, word)) {
            error.printf("Corrupt reading CODE address %08X near line %d\n", counter, line);
            return false;
        }
        target[i] = static_cast<s16>(word);
    }
    // Anything left over means more words than the modes call for, and the line is refused.
    if (*skipBlanks(p) != '\0') {
        error.printf("Corrupt reading CODE address %08X near line %d\n", counter, line);
        return false;
    }
    counter += 1 + operandWords;
    return true;
}

// Only collects the lines. A line starting with @ names a site for the symbol above it, 32 bits
// wide unless it ends in .16, so "@0000000B.16" is a one-word site at offset 11. Each section has
// to name a symbol before its first site.
bool CProgramLoader::readFixups(String& error)
{
    bool haveSymbol = false;
    for (;;) {
        if (!reader.next()) {
            error.printf("Corrupt reading FIXUP near line %d\n", reader.lineNumber);
            return false;
        }
        if (reader.is("END FIXUPS")) {
            return true;
        }
        SFixupLine entry;
        entry.line = reader.lineNumber;
        const char* p = reader.line;
        if (*p != '@') {
            char written = 0;
            char symbol[kLineBufferSize];
            if (!readKind(p, written) || !readQuoted(p, symbol, sizeof symbol)) {
                error.printf("Corrupt reading FIXUP near line %d\n", entry.line);
                return false;
            }
            entry.isSymbol = true;
            entry.kind = upper(written);
            entry.symbol = symbol;
            fixupLines.push_back(entry);
            haveSymbol = true;
            continue;
        }
        ++p;
        u32 address = 0;
        s32 width = 32;
        bool read = haveSymbol && readHex(p, 0xFFFFFFFFu, address);
        if (read && *p == '.') {
            ++p;
            read = readDecimal(p, width);
        }
        if (!read || (width != 32 && width != 16)) {
            error.printf("Corrupt reading FIXUP near line %d\n", entry.line);
            return false;
        }
        // An address of 0x80000000 or more turns negative here and is refused by the range test in
        // applyOneFixup.
        entry.address = static_cast<s32>(address);
        entry.is16Bit = width == 16;
        fixupLines.push_back(entry);
    }
}

// Fixups are applied once every section is in, so that they hold whatever order the sections
// came in: a site is never overwritten by code read after it, and a symbol may be exported later
// in the file than it is referenced.
bool CProgramLoader::applyFixups(String& error)
{
    // Stays in force for the sites that follow until the next symbol line. readFixups refuses a
    // site with no symbol before it, so this is set by the time a site uses it.
    const TalvoExport* current = nullptr;
    TalvoLinkageFixup fixup;
    fixup.symbol[0] = '\0';
    for (const SFixupLine& entry : fixupLines) {
        failedLine = entry.line;
        if (entry.isSymbol) {
            snprintf(fixup.symbol, sizeof fixup.symbol, "%s", entry.symbol.c_str());
            current = TalvoVirtualMachine::findExport(fixup.symbol);
            if (current == nullptr) {
                error.printf("'%s' referenced but not defined at line %d\n", fixup.symbol, entry.line);
                return false;
            }
            // The kind must match as well as the name, so a reference to code cannot be bound to,
            // say, an integer of the same name.
            if (current->kind != entry.kind) {
                const char exported[2] = {static_cast<char>(current->kind), '\0'};
                error.printf("'%s' referenced as type '%c', but not exported as '%s' line %d\n", fixup.symbol,
                             entry.kind, exported, entry.line);
                return false;
            }
            continue;
        }
        fixup.address = entry.address;
        fixup.is16Bit = entry.is16Bit;
        DynamicString message;
        // Patches the site first, because dataOperandHolds reads the finished address back from
        // the code.
        if (!program.applyOneFixup(fixup, *current, message)) {
            error.printf("%s  (FIXUP error near line %d.)", static_cast<const char*>(message), entry.line);
            return false;
        }
        if (!entry.is16Bit && current->kind == TalvoExport::eKind_Data &&
            !dataOperandHolds(entry.address, *current, entry.line, error)) {
            return false;
        }
        if (current->kind == TalvoExport::eKind_Native) {
            // Remembers which native the site refers to, so that nativeCalledAt can later name it
            // from a code address.
            noteNativeSite(entry.address, fixup.symbol);
        }
    }
    failedLine = 0;
    return true;
}

// The data of a program is a block of the machine's one data memory, the next program's block right after
// it: an operand placed in a program's data by a symbol must touch only that data, or an instruction would
// read or overwrite another program's in silence. An address the script makes up as it runs is checked then,
// against the machine's memory; this one is known as the program loads, so it is held to its segment here.
bool CProgramLoader::dataOperandHolds(s32 site, const TalvoExport& symbol, int line, String& error)
{
    // One walk over the code serves all data fixups of the program. The sites were patched only in
    // their operand words, so the instruction words still give the right lengths.
    if (absoluteOperands.empty()) {
        absoluteOperands.assign(static_cast<size_t>(program.codeSize), 0);
        const s16* const code = TalvoVirtualMachine::code + program.codeStart;
        for (s32 pc = 0; pc < program.codeSize;) {
            const u16 instruction = static_cast<u16>(code[pc]);
            s32 word = pc + 1;
            for (int position = 0; position < 3; ++position) {
                const int mode = (instruction >> (kTalvoDestModeShift + 3 * position)) & 7;
                if (mode == eTalvoMode_Absolute && word < program.codeSize) {
                    // Only the first word of the operand is marked. The first source of a word
                    // move is stored as 6 * 4 + 1 + 1 = 26, from which (26 - 1) / 4 gives opcode 6
                    // and (26 - 1) % 4 gives position 1. The largest possible value, 511, fits the
                    // 16-bit entry.
                    absoluteOperands[static_cast<size_t>(word)] =
                        static_cast<s16>((instruction & kTalvoOpcodeMask) * 4 + position + 1);
                }
                word += talvoOperandWords(mode);
            }
            pc = word;
        }
    }
    // applyOneFixup has accepted this site already, so it lies inside the table. A 0 means the
    // site does not begin an absolute operand, as with an address used as an immediate, and there
    // is no access to measure.
    const s16 operand = absoluteOperands[static_cast<size_t>(site)];
    const int opcode = (operand - 1) / 4;
    // An opcode field can hold up to 127, and the operand size table has an entry only below
    // kTalvoOpcodeCount, so the larger ones must leave before the lookup.
    if (operand == 0 || opcode >= kTalvoOpcodeCount) {
        return true;
    }
    // The segment the symbol lies in: its own program's first (an export may stand just past the end of
    // its data, where the next program's may begin), else any program's.
    const TalvoProgram* owner = nullptr;
    const u32 exported = static_cast<u32>(symbol.value);
    for (int pass = 0; pass < 2 && owner == nullptr; ++pass) {
        for (int i = 1; i < TalvoVirtualMachine::programCount; ++i) {
            const TalvoProgram* const candidate = TalvoVirtualMachine::programList[i];
            if (candidate->dataStart < 0 || (pass == 0 && candidate->index != symbol.program)) {
                continue;
            }
            const u32 start = toAddress32(TalvoVirtualMachine::data + candidate->dataStart);
            // The end counts as inside, so an export just past the data still finds its owner. The
            // subtraction is done after start is known not to exceed exported, so it cannot wrap.
            if (exported >= start && exported - start <= static_cast<u32>(candidate->dataSize)) {
                owner = candidate;
                break;
            }
        }
    }
    // A symbol outside the data of the programs searched has no segment to be held to.
    if (owner == nullptr) {
        return true;
    }
    const s16* const words = TalvoVirtualMachine::code + program.codeStart + site;
    // The casts to u16 keep a word with its top bit set from spreading sign bits over the other
    // half.
    const u32 address = (static_cast<u32>(static_cast<u16>(words[0])) << 16) | static_cast<u16>(words[1]);
    // Kept in 64 bits and signed, so an address before the segment gives a negative offset and is
    // refused, instead of wrapping to a large positive one.
    const s64 offset = static_cast<s64>(address) - static_cast<s64>(toAddress32(TalvoVirtualMachine::data + owner->dataStart));
    const int bytes = kTalvoOperandBytes[opcode][(operand - 1) % 4];
    // A vector takes 12 bytes: in a segment of 64 it may start at offset 52 but not at 56, which
    // would end at 68. An operand whose size is 0 may point at the very end.
    if (offset >= 0 && offset + bytes <= owner->dataSize) {
        return true;
    }
    error.printf("Corrupt reading FIXUP near line %d.  The operand at code address %08X takes %d bytes at offset %lld of "
                 "the data of '%s', which holds %d bytes\n",
                 line, site, bytes, static_cast<long long>(offset), owner->name, owner->dataSize);
    return false;
}

// The name a stop names the native by: the declaration without its result, object and arguments.
void CProgramLoader::noteNativeSite(s32 site, const std::string& declaration)
{
    // For "void playSound(int)" the bracket is at 14 and the last space before it at 4, which
    // leaves "playSound". Without a space the name starts at the front, and without a bracket it
    // runs to the end.
    const size_t open = declaration.find_first_of("({");
    const size_t space = declaration.rfind(' ', open);
    const size_t start = space == std::string::npos ? 0 : space + 1;
    program.sourceMap.nativeSites.emplace_back(site, declaration.substr(start, open == std::string::npos ? open : open - start));
}

}  // namespace

bool TalvoProgram::applyOneFixup(const TalvoLinkageFixup& fixup, const TalvoExport& symbol, String& error)
{
    // A 32-bit site covers two words, so its second word must be inside the code too. Working in
    // 64 bits keeps the addition from overflowing at the largest address.
    const s64 lastWord = static_cast<s64>(fixup.address) + (fixup.is16Bit ? 0 : 1);
    if (fixup.address < 0 || lastWord >= codeSize) {
        error.printf("Code address %08X is out of range.  The program's code size is %08X", fixup.address, codeSize);
        return false;
    }
    s16* site = TalvoVirtualMachine::code + codeStart + fixup.address;
    if (fixup.is16Bit) {
        // The symbol's value is added to what the code already holds, so an offset written by the
        // assembler is kept: 8 in the word plus a member offset of 40 gives 48.
        const s64 sum = static_cast<s64>(site[0]) + symbol.value;
        const s64 value = symbol.value;
        // Both the sum and the symbol's value must stay below 0x7FFF in size, so 32766 is the
        // largest result accepted. Nothing has been written when this fails.
        if ((sum < 0 ? -sum : sum) >= 0x7FFF || (value < 0 ? -value : value) >= 0x7FFF) {
            error.printf("16-bit fixup overflow involving symbol '%s' (address or offset is %d)", fixup.symbol,
                         symbol.value);
            return false;
        }
        site[0] = static_cast<s16>(sum);
        // While a file is loading there is no decoded form yet, so this applies to patches made
        // afterwards, which would otherwise leave the decoded copy with the old operand.
        if (decoded != nullptr) {
            decodeCode();
        }
        return true;
    }
    const u32 before = (static_cast<u32>(static_cast<u16>(site[0])) << 16) | static_cast<u16>(site[1]);
    // Unsigned addition over the joined halves carries from the low word into the high one and
    // lets negative values wrap correctly: 0x00000010 plus 0x00012FF8 gives 0x00013008, stored as
    // 0001 and 3008.
    const u32 after = before + static_cast<u32>(symbol.value);
    site[0] = static_cast<s16>(after >> 16);
    site[1] = static_cast<s16>(after & 0xFFFF);
    if (decoded != nullptr) {
        decodeCode();
    }
    return true;
}

// Replaces the whole decoded form, so a pointer obtained from the old one is invalid afterwards. A
// program without code has none.
void TalvoProgram::decodeCode()
{
    delete decoded;
    decoded = codeSize > 0 ? TalvoDecodedCode::create(TalvoVirtualMachine::code + codeStart, codeStart, codeSize) : nullptr;
}

// Runs the program's init function to its end on a temporary thread. Idling counts as a failure
// just as an error does, because the program is reported as loaded right after this, with its
// variables expected to be set up.
bool TalvoProgram::runInitFunction(String& error)
{
    const FastString declaration = getInitFunctionName(true);
    DynamicString message;
    const int slot = TalvoVirtualMachine::createThread(declaration, 0, this, message);
    if (slot < 0) {
        error.printf("Error calling initialization function.  %s", static_cast<const char*>(message));
        return false;
    }
    // The load may take place while another thread is current, so that selection is put back as
    // soon as the init thread has run.
    const int previous = TalvoVirtualMachine::currentThreadIndex;
    TalvoVirtualMachine::selectThread(slot);
    TalvoVirtualMachine::threadList[slot].timeSlice = gameFrameTime();
    const int result = TalvoVirtualMachine::processCurrentThread(message);
    TalvoVirtualMachine::selectThread(previous);
    if (result < 0) {
        // Must come before killThread, as the place of the failure is looked up through the
        // thread's slot.
        TalvoVirtualMachine::appendThreadFailurePlace(slot, message);
    }
    TalvoVirtualMachine::killThread(slot);
    if (result == eProcessTick_Idle) {
        error = "Error calling initialization function.  "
                "Initialization function thread didn't finish immediately, and entered idle state??";
        return false;
    }
    if (result < 0) {
        error.printf("Error calling initialization function.  Thread didn't complete successfully.  %s",
                     static_cast<const char*>(message));
        return false;
    }
    return true;
}

namespace {

// The offset of the first byte in the first kilobyte of the stream that no text listing holds (a NUL or
// a control character other than tab, line feed, carriage return and form feed), or -1.
// The raw text of a line of the stream (1 for the first), comments and all; false past its end.
bool rawLine(CInStream& in, int number, std::string& text)
{
    // Starts from the beginning of the stream each time, so the caller's reading position is lost.
    // A line longer than the buffer size is cut, not refused.
    text.clear();
    if (in.seek(0, SEEK_SET) != 1) {
        return false;
    }
    int line = 1;
    for (int c = in.getChar(); c >= 0; c = in.getChar()) {
        if (c == '\n') {
            if (line == number) {
                return true;
            }
            ++line;
        } else if (line == number && text.size() < kLineBufferSize) {
            text += static_cast<char>(c);
        }
    }
    // The last line may lack a line feed, so reaching the end while on the wanted line still
    // counts as finding it.
    return line == number;
}

// The listing an assembled object file notes on its first line; false when it notes none.
bool notedListing(CInStream& in, std::string& listing)
{
    static const char kListingNote[] = "// assembled from ";
    // When the note is absent, listing holds whatever the first line contained, so callers must go
    // by the result.
    if (!rawLine(in, 1, listing) || listing.compare(0, strlen(kListingNote), kListingNote) != 0) {
        return false;
    }
    listing.erase(0, strlen(kListingNote));
    // Also takes off a carriage return left by files with two-character line ends.
    while (!listing.empty() && isBlank(listing.back())) {
        listing.pop_back();
    }
    return true;
}

// The listing's line an object file's line notes after its contents ("// line 40"); 0 when none.
int notedLine(const std::string& line)
{
    static const char kLineNote[] = "// line ";
    const size_t note = line.find(kLineNote);
    // Without a note the empty text makes readDecimal fail, and the result is 0, as it is for a
    // written number that is zero or negative.
    const char* p = note != std::string::npos ? line.c_str() + note + strlen(kLineNote) : "";
    s32 listingLine = 0;
    return readDecimal(p, listingLine) && listingLine > 0 ? listingLine : 0;
}

// Where a line of an object file comes from, as its assembler noted it: "(line 540 comes from
// world\KitchenChallenge.tasm, line 40)"; empty when the file notes no listing or no line there.
std::string listingOfLine(CInStream& in, int number)
{
    std::string listing;
    std::string line;
    // A number of 0 means that the failure was not one of linking, and no place is reported for
    // it.
    if (number <= 0 || !notedListing(in, listing) || !rawLine(in, number, line) || notedLine(line) == 0) {
        return "";
    }
    return "(line " + std::to_string(number) + " comes from " + listing + ", line " + std::to_string(notedLine(line)) +
           ")\n";
}

// Gives the offset of the first control character that is not a tab, line feed, carriage return or
// form feed, looking at no more than 1024 bytes. The answer is -1 if there is none, and also if
// the stream cannot be rewound.
int firstBinaryByte(CInStream& in)
{
    if (in.seek(0, SEEK_SET) != 1) {
        return -1;
    }
    for (int offset = 0; offset < 1024; ++offset) {
        const int c = in.getChar();
        if (c < 0) {
            return -1;
        }
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') {
            return offset;
        }
    }
    return -1;
}

}  // namespace

// Loads, links and decodes, but does not run the program. On failure the blocks, strings and
// exports made so far remain with the program until freeMemory. The stream must allow seeking,
// because the notes are read from its raw text in further passes.
bool TalvoProgram::readObjectFile(CInStream& in, const char* fileName, String& error)
{
    bool loaded;
    int failedLine = 0;
    DynamicString message;
    {
        CObjectFileReader reader(in);
        CProgramLoader loader(*this, reader);
        // Each step runs only if the one before succeeded, and message holds the reason given by
        // the first that failed.
        loaded = loader.readHeader(message) && loader.allocateMemory(message) && loader.readSections(message);
        // Copied out because the loader ends with this block, while the line is still needed for
        // the error text.
        failedLine = loader.failedLine;
    }
    if (!loaded) {
        error.printf("Can't load %s.  %s\n", fileName, static_cast<const char*>(message));
        // An assembled program names its listing: a link that fails is named where it was written.
        error += listingOfLine(in, failedLine).c_str();
        // Line numbers of a file that is not text mean little: say what the file is instead.
        const int offset = firstBinaryByte(in);
        if (offset >= 0) {
            DynamicString note;
            note.printf("(%s is not a script listing: it holds a binary byte at offset %d)\n", fileName, offset);
            error += static_cast<const char*>(note);
        }
        return false;
    }
    // Sites were noted in the order of the fixup lines, grouped by symbol, and the binary search
    // in nativeCalledAt needs them in order of address.
    std::sort(sourceMap.nativeSites.begin(), sourceMap.nativeSites.end());
    readListingNotes(in);
    // Comes after all fixups, so the decoded form is built once, from final operands.
    decodeCode();
    return true;
}

void TalvoProgram::readListingNotes(CInStream& in)
{
    std::string listing;
    if (!notedListing(in, listing)) {
        return;
    }
    // One pass over the file: the lines between the code's markers begin with their code offset.
    in.seek(0, SEEK_SET);
    bool inCode = false;
    std::string line;
    for (int c = in.getChar();; c = in.getChar()) {
        // A negative character falls through together with the line feed, so a last line without a
        // line end is still handled before the loop stops.
        if (c >= 0 && c != '\n') {
            if (line.size() < kLineBufferSize) {
                line += static_cast<char>(c);
            }
            continue;
        }
        const char* p = skipBlanks(line.c_str());
        // Only the start of the line is compared, since comments are still present here and may
        // follow the marker.
        if (__kvo_strnicmp(p, "BEGIN CODE", 10) == 0) {
            inCode = true;
        } else if (__kvo_strnicmp(p, "END CODE", 8) == 0) {
            inCode = false;
        } else if (inCode) {
            u32 address = 0;
            const int listingLine = notedLine(line);
            if (listingLine > 0 && readHex(p, 0xFFFFFFFFu, address) && address < static_cast<u32>(codeSize)) {
                sourceMap.lines.emplace_back(static_cast<s32>(address), listingLine);
            }
        }
        line.clear();
        if (c < 0) {
            break;
        }
    }
    // listingPlaceOf searches this list by halves, which needs ascending offsets.
    std::sort(sourceMap.lines.begin(), sourceMap.lines.end());
    sourceMap.listing = listing;
}

bool TalvoProgram::listingPlaceOf(int codeAddress, char* place, size_t size) const
{
    // An empty listing name means that the file carried no notes, and an address in another
    // program's code is refused as well.
    if (sourceMap.listing.empty() || !containsCodeAddress(codeAddress)) {
        return false;
    }
    // The instruction holding the address is the last one that begins at or before it.
    const s32 offset = codeAddress - codeStart;
    // The highest possible line number makes the search stop behind all entries with this offset.
    // With entries at 0, 10 and 13, offset 12 stops at 13, and the entry before it, at 10, is the
    // instruction that contains the address.
    const auto after = std::upper_bound(sourceMap.lines.begin(), sourceMap.lines.end(),
                                        std::make_pair(offset, static_cast<s32>(0x7FFFFFFF)));
    // No noted instruction begins at or before the address.
    if (after == sourceMap.lines.begin()) {
        return false;
    }
    snprintf(place, size, "%s, line %d", sourceMap.listing.c_str(), static_cast<int>((after - 1)->second));
    return true;
}

// Expects the address of the call instruction itself. The text returned belongs to the source map,
// so it lasts only until the program is freed or the map changes.
const char* TalvoProgram::nativeCalledAt(int codeAddress) const
{
    if (!containsCodeAddress(codeAddress) ||
        (TalvoVirtualMachine::code[codeAddress] & kTalvoOpcodeMask) != eTalvoOp_Call) {
        return nullptr;
    }
    // The callee is the destination operand, whose words follow the instruction word.
    const s32 site = codeAddress - codeStart + 1;
    const auto found = std::lower_bound(sourceMap.nativeSites.begin(), sourceMap.nativeSites.end(), site,
                                        [](const std::pair<s32, std::string>& entry, s32 value) { return entry.first < value; });
    // The search gives the first site not below the wanted one, so equality has to be checked. A
    // call whose callee is not a native symbol finds no match and gives null.
    return found != sourceMap.nativeSites.end() && found->first == site ? found->second.c_str() : nullptr;
}

bool TalvoProgram::loadFromStream(CInStream& in, const char* fileName, String& error)
{
    // The init function runs only if reading succeeded, since it may call anything the file refers
    // to.
    return readObjectFile(in, fileName, error) && runInitFunction(error);
}

bool TalvoProgram::load(String& error)
{
    char fileName[kMaxPathLength];
    // The file name is built from the program's own name, which is why createProgram refuses a
    // name that would have to be cut.
    if (!mergeFilename(fileName, nullptr, nullptr, name, ".talvo")) {
        error.printf("Can't open '%s.talvo'", name);
        return false;
    }
    CInStreamFile file;
    if (file.open("world", fileName, kFileModeText) == 0) {
        error.printf("Can't open '%s'", fileName);
        return false;
    }
    // The whole file in memory reads faster line by line; without the memory, the file itself.
    CInStreamMemory* memory = MakeMemoryStream(file);
    if (memory == nullptr) {
        // The failed attempt may have moved the position, so the file is read again from its
        // start.
        file.seek(0, 0);
    }
    const bool read = readObjectFile(memory != nullptr ? static_cast<CInStream&>(*memory) : file, fileName, error);
    // The memory copy and the file are both let go before the init function runs, since nothing in
    // the program refers to them any more.
    delete memory;
    file.close();
    return read && runInitFunction(error);
}
