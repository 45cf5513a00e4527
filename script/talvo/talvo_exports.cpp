// The export table: one namespace, keyed by the case-blind hash of each declaration, in which native
// code publishes its script interface and loaded programs publish theirs.
#include "foundation/core/address.h"
#include "foundation/core/fatal.h"
#include "foundation/streams/stream.h"
#include "foundation/strings/string_utils.h"
#include "script/talvo/talvo_program.h"
#include "script/talvo/talvo_strings.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <cstdio>
#include <cstring>

// Builds a text key for each declaration, hashes it and keeps the entries in one array sorted by
// signed hash, so that lookup is a binary search and insertion shifts the tail. Functions that add
// entries go through addExport, which checks the value and refuses a hash already present or a
// full table. Beside the table lie a sorted list of native addresses, a list of their types and a
// small cache, which together decide whether a script value may be called as a native. These must
// follow the table: removing natives rebuilds the addresses and empties the cache, and once
// exportList is null, rebuildNativeAddresses frees both lists.
TalvoExport* TalvoVirtualMachine::exportList = nullptr;
int TalvoVirtualMachine::exportCount = 0;
void (*TalvoVirtualMachine::exportObserver)(const TalvoExport& entry, const char* name) = nullptr;
void (*TalvoVirtualMachine::nativeDeclarationObserver)(const char* name, const char* declaration) = nullptr;
// Slots are claimed by exportGlobalVariable and cleared by removeProgramExports. They are not kept
// packed, so a reader must test inUse on each slot instead of stopping at specialVariableCount.
TalvoSpecialVariable TalvoVirtualMachine::specialVariableList[kMaxSpecialVariables];
int TalvoVirtualMachine::specialVariableCount = 0;

namespace {

const int kErrorBufferSize = 256;
const int kMaxKeyLength = 1024;

// Proxy addresses of the native exports, sorted, so that a call through a script value can be
// checked before the machine jumps there.
u32* sNativeAddresses = nullptr;
int sNativeAddressCount = 0;

// The caller's buffer must hold at least kErrorBufferSize bytes, since that is the bound used here
// whatever its real size. Callers test for a null error first.
void copyError(char* error, const char* text)
{
    snprintf(error, kErrorBufferSize, "%s", text);
}

// Index of the first entry whose hash is not below the given one.
int lowerBound(s32 hash)
{
    // With hashes -5, 3, 9 and 3 sought, the range narrows from 0..3 to 0..1 to 1..1 and gives 1.
    // Seeking 10 gives 3, which is exportCount, so callers must compare the result with the count
    // before reading the entry.
    int low = 0;
    int high = TalvoVirtualMachine::exportCount;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (TalvoVirtualMachine::exportList[middle].nameHash < hash) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

// Native addresses and plain integers take the default case and are not checked.
void validateValue(TalvoExport::EKind kind, const char* name, int value)
{
    switch (kind) {
        case TalvoExport::eKind_Code:
            // Address 0 is refused because the interpreter takes a call target of 0 as a NULL
            // function.
            if (value < 1 || value > static_cast<int>(kTalvoMaxCodeAddress)) {
                GTFO("Invalid VM code address 0x%X for symbol '%s'", value, name);
            }
            break;
        case TalvoExport::eKind_Data:
            // Only alignment to 4 bytes is asked of a data address. It may look negative as an
            // int, since it is a 32-bit address, so there is no sign test as there is for offsets
            // and sizes.
            if ((value & 3) != 0) {
                GTFO("Invalid data address 0x%X for symbol '%s'", value, name);
            }
            break;
        case TalvoExport::eKind_Member:
            if (value < 0 || (value & 3) != 0) {
                GTFO("Invalid member variable offset %d for symbol '%s'", value, name);
            }
            break;
        case TalvoExport::eKind_ClassSize:
            if (value < 0 || (value & 3) != 0) {
                GTFO("Invalid class size %d for symbol '%s'", value, name);
            }
            break;
        default:
            break;
    }
}

bool isSpace(char c)
{
    return isCharSpace(c);
}

const char* skipSpace(const char* p)
{
    while (*p != '\0' && isSpace(*p)) {
        ++p;
    }
    return p;
}

// A run of non-blank characters, as "%s" reads it (leading blanks skipped). False when there is
// none or when it does not fit.
bool readWord(const char*& p, char* out, int outSize)
{
    // The caller's pointer moves past the blanks even when no word follows. On success it stops
    // right after the word, so successive calls read successive words.
    p = skipSpace(p);
    int length = 0;
    while (p[length] != '\0' && !isSpace(p[length])) {
        ++length;
    }
    // The terminator needs a byte as well, so a word of outSize - 1 characters is the longest that
    // fits. A longer one is refused, not cut.
    if (length == 0 || length >= outSize) {
        return false;
    }
    memcpy(out, p, length);
    out[length] = '\0';
    p += length;
    return true;
}

// Characters up to (not including) any of the stop characters or the end; at least one.
bool readUntil(const char*& p, const char* stops, char* out, int outSize)
{
    int length = 0;
    // The end must be tested before strchr, which would find the terminator in any stop list.
    // Blanks are ordinary characters here, so a blank between a name and its stop character stays
    // part of the name.
    while (p[length] != '\0' && strchr(stops, p[length]) == nullptr) {
        ++length;
    }
    if (length == 0 || length >= outSize) {
        return false;
    }
    memcpy(out, p, length);
    out[length] = '\0';
    p += length;
    return true;
}

bool appendKey(char* key, const char* part)
{
    const size_t used = strlen(key);
    const size_t extra = strlen(part);
    // A total equal to kMaxKeyLength is refused too, leaving a byte for the terminator. On refusal
    // the key is left as it was.
    if (used + extra >= static_cast<size_t>(kMaxKeyLength)) {
        return false;
    }
    memcpy(key + used, part, extra + 1);
    return true;
}

// The canonical key of a native function: return type, name and the argument types only. The name
// (with its class) runs from nameStart to nameEnd in the key.
bool buildNativeFunctionKey(const char* className, const char* declaration, char* key, int* nameStart = nullptr,
                            int* nameEnd = nullptr)
{
    char returnType[kMaxKeyLength];
    char name[kMaxKeyLength];
    const char* p = declaration;
    // "void SetOpen(bool open, int count = 3);" becomes "void SetOpen(bool,int)". With class
    // CDoor, "void SetOpen(bool open)" becomes "void CDoor::SetOpen{@CDoor}(bool)".
    if (!readWord(p, returnType, sizeof returnType)) {
        return false;
    }
    p = skipSpace(p);
    if (!readUntil(p, "(", name, sizeof name) || *p != '(') {
        return false;
    }
    ++p;
    int written;
    if (className == nullptr) {
        written = snprintf(key, kMaxKeyLength, "%s %s(", returnType, name);
    } else {
        written = snprintf(key, kMaxKeyLength, "%s %s::%s{@%s}(", returnType, className, name, className);
    }
    if (written < 0 || written >= kMaxKeyLength) {
        return false;
    }
    // The name's start includes the blank before it, so that cutting the name leaves none behind.
    // Both offsets stay right while the arguments are added, since those only go on the end.
    if (nameStart != nullptr) {
        *nameStart = static_cast<int>(strlen(returnType));
        // The 2 is for the "::" between class and name.
        const size_t qualifier = className != nullptr ? strlen(className) + 2 : 0;
        *nameEnd = static_cast<int>(strlen(returnType) + 1 + qualifier + strlen(name));
    }
    // Only a parenthesis closed at once means no arguments; a blank between the two is read as the
    // start of one and fails.
    if (*p != ')') {
        for (;;) {
            char type[kMaxKeyLength];
            char argumentName[kMaxKeyLength];
            if (!readWord(p, type, sizeof type)) {
                return false;
            }
            p = skipSpace(p);
            // Each argument must be named: in "f(int)" the word read as the type is "int)", which
            // leaves no name and fails the declaration.
            if (!readUntil(p, "),=", argumentName, sizeof argumentName) || !appendKey(key, type)) {
                return false;
            }
            if (*p == '=') {
                // A default value is dropped up to the next comma or closing parenthesis, wherever
                // that stands, so a default cannot contain either character itself.
                p += strcspn(p, ",)");
            }
            if (*p == ')') {
                break;
            }
            if (*p != ',' || !appendKey(key, ",")) {
                return false;
            }
            ++p;
        }
    }
    ++p;
    if (*p == ';') {
        ++p;
    }
    // After the closing parenthesis one semicolon may follow and nothing else, not even a blank.
    return *p == '\0' && appendKey(key, ")");
}

// The hash of a function's type, its key without the name: "void(bool)", or "int{@CDataBag}()" for a
// method. 0 when the declaration does not read.
u32 functionTypeOfDeclaration(const char* className, const char* declaration)
{
    char key[kMaxKeyLength];
    int nameStart = 0;
    int nameEnd = 0;
    if (declaration == nullptr || !buildNativeFunctionKey(className, declaration, key, &nameStart, &nameEnd)) {
        return 0;
    }
    // For "int CDataBag::Count{@CDataBag}()" the name runs from 3 to 3 + 1 + 10 + 5 = 19, where
    // the brace stands, and moving the rest down gives "int{@CDataBag}()". The two ranges overlap,
    // hence memmove; the extra byte carries the terminator.
    memmove(key + nameStart, key + nameEnd, strlen(key + nameEnd) + 1);
    return computeStringHashIgnoreCase(key, 0);
}

// The type of every native export by its proxy's address, sorted by address. A proxy exported under
// several declarations has one record for each. Natives leave the table only with the machine, so a
// record may outlive its export: the address must also still be a native's.
struct SNativeType {
    u32 address;
    u32 type;
};
SNativeType* sNativeTypes = nullptr;
int sNativeTypeCount = 0;

void insertNativeType(u32 address, u32 type)
{
    if (sNativeTypes == nullptr) {
        sNativeTypes = new SNativeType[TalvoVirtualMachine::kMaxExports];
        if (sNativeTypes == nullptr) {
            GTFO("Out of memory");
        }
    }
    // A full list drops the record without a word, and hasNativeType then answers false for that
    // address and type.
    if (sNativeTypeCount >= TalvoVirtualMachine::kMaxExports) {
        return;
    }
    int position = sNativeTypeCount;
    // Entries above the new address move up one place. Equal addresses are not passed, so the
    // types of one proxy stay side by side in the order they were exported, as hasNativeType
    // needs.
    while (position > 0 && sNativeTypes[position - 1].address > address) {
        sNativeTypes[position] = sNativeTypes[position - 1];
        --position;
    }
    sNativeTypes[position] = SNativeType{address, type};
    ++sNativeTypeCount;
}

bool hasNativeType(u32 address, u32 type)
{
    // The search must land on the first record of the address, not just any, because the scan
    // after it only goes forward. With addresses 0x100, 0x200, 0x200 and 0x200 sought, it ends at
    // index 1 and the scan reads 1 and 2.
    int low = 0;
    int high = sNativeTypeCount;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (sNativeTypes[middle].address < address) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    for (int i = low; i < sNativeTypeCount && sNativeTypes[i].address == address; ++i) {
        if (sNativeTypes[i].type == type) {
            return true;
        }
    }
    return false;
}

// There is no check for a full list: this is called once for each native entry of the table, and
// addExport keeps those within kMaxExports. A proxy exported under two declarations appears twice,
// which does not disturb the search.
void insertNativeAddress(u32 address)
{
    if (sNativeAddresses == nullptr) {
        sNativeAddresses = new u32[TalvoVirtualMachine::kMaxExports + 1];
        if (sNativeAddresses == nullptr) {
            GTFO("Out of memory");
        }
    }
    int position = sNativeAddressCount;
    while (position > 0 && sNativeAddresses[position - 1] > address) {
        sNativeAddresses[position] = sNativeAddresses[position - 1];
        --position;
    }
    sNativeAddresses[position] = address;
    ++sNativeAddressCount;
}

// Addresses lately found in the table, each in the place a few of its bits choose: scripts call the
// same few natives again and again. Emptied whenever natives leave the table; 0 marks an empty place.
const int kKnownNatives = 64;
u32 sKnownNatives[kKnownNatives];

u32& knownNativePlace(u32 address)
{
    // Address 0x12340 shifted by 4 is 4660, which falls in place 52. Addresses 0x400 apart share a
    // place and displace each other, which costs a search and never a wrong answer, since the
    // whole address is compared. The reference serves both reading and writing.
    return sKnownNatives[(address >> 4) % kKnownNatives];
}

void rebuildNativeAddressesFromTable()
{
    // Without this, a native that has left the table would still be accepted from the cache.
    memset(sKnownNatives, 0, sizeof sKnownNatives);
    sNativeAddressCount = 0;
    for (int i = 0; i < TalvoVirtualMachine::exportCount; ++i) {
        if (TalvoVirtualMachine::exportList[i].kind == TalvoExport::eKind_Native) {
            insertNativeAddress(static_cast<u32>(TalvoVirtualMachine::exportList[i].value));
        }
    }
}

}  // namespace

// Adds one entry and keeps the table sorted. With an error buffer, a duplicate or a full table
// gives null and a message; without one, either is fatal. A value of the wrong range or alignment
// is fatal in both cases.
TalvoExport* TalvoVirtualMachine::addExport(int program, TalvoExport::EKind kind, const char* name,
                                            int value, char* error)
{
    validateValue(kind, name, value);
    // The table is ordered by the hash as a signed number, so 0xFFFFFFFF sorts as -1, before 0.
    // findExport has to make the same cast or its search would miss.
    const s32 hash = static_cast<s32>(computeStringHashIgnoreCase(name, 0));
    const int position = lowerBound(hash);
    char refusal[kErrorBufferSize];
    refusal[0] = '\0';
    // Only hashes are compared, as the entry keeps no name: two different declarations with the
    // same hash also count as already exported.
    if (position < exportCount && exportList[position].nameHash == hash) {
        snprintf(refusal, sizeof refusal, "Symbol %s already exported", name);
    } else if (exportCount >= kMaxExports) {
        snprintf(refusal, sizeof refusal, "Export table full.  Need to increase TALVO_MAX_EXPORTS.");
    }
    if (refusal[0] != '\0') {
        if (error == nullptr) {
            GTFO("TalvoVirtualMachine::addExport - %s", refusal);
        }
        copyError(error, refusal);
        return nullptr;
    }
    // Every entry from position on moves up, so pointers to entries obtained earlier may now name
    // a different export. The pointer returned below likewise holds only until the table next
    // changes.
    memmove(exportList + position + 1, exportList + position,
            sizeof(TalvoExport) * static_cast<size_t>(exportCount - position));
    TalvoExport& entry = exportList[position];
    entry.kind = kind;
    entry.program = program;
    entry.nameHash = hash;
    entry.value = value;
    ++exportCount;
    if (kind == TalvoExport::eKind_Native) {
        insertNativeAddress(static_cast<u32>(value));
    }
    // Told last, when the entry is complete. The name is passed along because the entry holds only
    // its hash.
    if (exportObserver != nullptr) {
        exportObserver(entry, name);
    }
    return &entry;
}

// The name must be the full key as exported, with the same spacing, such as "sizeof(CDoor)"; only
// its case is free. Gives null while there is no table.
TalvoExport* TalvoVirtualMachine::findExport(const char* name)
{
    if (exportList == nullptr) {
        return nullptr;
    }
    const s32 hash = static_cast<s32>(computeStringHashIgnoreCase(name, 0));
    const int position = lowerBound(hash);
    if (position < exportCount && exportList[position].nameHash == hash) {
        return &exportList[position];
    }
    return nullptr;
}

// Index 0 is shared by natives and by globals exported without a program, so passing 0 removes all
// of those together.
void TalvoVirtualMachine::removeProgramExports(int program)
{
    for (int i = 0; i < kMaxSpecialVariables; ++i) {
        if (specialVariableList[i].inUse && specialVariableList[i].program == program) {
            // Zeroing the record also clears inUse, which frees the slot for a later export.
            memset(&specialVariableList[i], 0, sizeof specialVariableList[i]);
            --specialVariableCount;
        }
    }
    bool removedNative = false;
    int kept = 0;
    for (int i = 0; i < exportCount; ++i) {
        if (exportList[i].program == program) {
            removedNative = removedNative || exportList[i].kind == TalvoExport::eKind_Native;
            continue;
        }
        // Entries kept slide down in their old order, so the table stays sorted without sorting
        // again.
        exportList[kept++] = exportList[i];
    }
    exportCount = kept;
    if (removedNative) {
        rebuildNativeAddressesFromTable();
    }
}

bool TalvoVirtualMachine::isNativeFunction(u32 address)
{
    // Address 0 must be ruled out first, since an empty place holds 0 and would match it.
    if (address != 0 && knownNativePlace(address) == address) {
        return true;
    }
    // The interpreter records this function as the destructor of the strings it constructs, so it
    // is accepted without an entry in the table.
    if (address == toAddress32(reinterpret_cast<const void*>(&talvoStringDestructor))) {
        return true;
    }
    int low = 0;
    int high = sNativeAddressCount;
    while (low < high) {
        const int middle = (low + high) / 2;
        const u32 candidate = sNativeAddresses[middle];
        if (candidate == address) {
            // Only addresses found are remembered. An unknown one is searched for afresh each
            // time.
            knownNativePlace(address) = address;
            return true;
        }
        if (candidate < address) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return false;
}

// For functions without a class. Passing the result to isNativeFunctionOfType avoids reading the
// declaration again at each check.
u32 TalvoVirtualMachine::functionTypeOf(const char* declaration)
{
    return functionTypeOfDeclaration(nullptr, declaration);
}

bool TalvoVirtualMachine::isNativeFunctionOfType(u32 address, u32 functionType)
{
    // Type 0 stands for a declaration that could not be read, so it must match nothing.
    return functionType != 0 && isNativeFunction(address) && hasNativeType(address, functionType);
}

void TalvoVirtualMachine::rebuildNativeAddresses()
{
    // With the table gone, both lists are freed and their pointers cleared, so that the first
    // native exported afterwards allocates them anew. exportList must therefore already be null
    // when this is called to clean up.
    if (exportList == nullptr) {
        memset(sKnownNatives, 0, sizeof sKnownNatives);
        delete[] sNativeAddresses;
        sNativeAddresses = nullptr;
        sNativeAddressCount = 0;
        delete[] sNativeTypes;
        sNativeTypes = nullptr;
        sNativeTypeCount = 0;
        return;
    }
    rebuildNativeAddressesFromTable();
}

// Publishes the proxy under its canonical key, then records its type for isNativeFunctionOfType.
// With no error buffer passed on, a repeated key or a full table is fatal.
void TalvoVirtualMachine::exportNativeFunction(const char* className, const char* declaration,
                                               TalvoNativeFunction proxy)
{
    char key[kMaxKeyLength];
    if (declaration == nullptr || !buildNativeFunctionKey(className, declaration, key)) {
        GTFO("Invalid native function declaration '%s'", declaration != nullptr ? declaration : "");
    }
    const u32 address = toAddress32(reinterpret_cast<const void*>(proxy));
    addExport(0, TalvoExport::eKind_Native, key, static_cast<int>(address), nullptr);
    insertNativeType(address, functionTypeOfDeclaration(className, declaration));
    if (nativeDeclarationObserver != nullptr) {
        // The observer gets both forms: the key has lost the argument names and default values,
        // which only the declaration still has.
        nativeDeclarationObserver(key, declaration);
    }
}

void TalvoVirtualMachine::exportMemberVariable(const char* className, const char* declaration, int offset)
{
    char type[kMaxKeyLength];
    char name[kMaxKeyLength];
    const char* p = declaration != nullptr ? declaration : "";
    // "float range" for class CLight gives the key "float CLight::range". The name is everything
    // up to the next blank, so a semicolon written against it would become part of the key.
    if (!readWord(p, type, sizeof type) || !readWord(p, name, sizeof name)) {
        GTFO("Invalid member variable declaration '%s'", declaration != nullptr ? declaration : "");
    }
    char key[kMaxKeyLength * 3];
    snprintf(key, sizeof key, "%s %s::%s", type, className, name);
    addExport(0, TalvoExport::eKind_Member, key, offset, nullptr);
}

// The key is the enum's name, a blank and the value's name, the same shape as a type and a
// variable. The value may be any int, as this kind is not checked.
void TalvoVirtualMachine::exportEnumValue(const char* enumName, const char* valueName, int value)
{
    char key[kMaxKeyLength];
    snprintf(key, sizeof key, "%s %s", enumName, valueName);
    addExport(0, TalvoExport::eKind_Integer, key, value, nullptr);
}

void TalvoVirtualMachine::exportEnum(const char* /*enumName*/)
{
    // Enum values are exported one by one; the enum itself needs no entry.
}

void TalvoVirtualMachine::forwardDeclareClass(const char* /*className*/)
{
    // Classes are known by their size and members; nothing needs declaring ahead.
}

void TalvoVirtualMachine::exportClass(const char* className, const char* /*parentName*/, int size)
{
    // A class without a positive size gets no entry, so looking up its sizeof finds nothing.
    if (size <= 0) {
        return;
    }
    char key[kMaxKeyLength];
    snprintf(key, sizeof key, "sizeof(%s)", className);
    addExport(0, TalvoExport::eKind_ClassSize, key, size, nullptr);
}

namespace {

// Only a declaration that begins with the word is one: the level exports every actor, room, light,
// breaker, group and dialogue tag by its name, and a name such as "PersistentSteam" is no keyword.
bool startsWithPersistentWord(const char* declaration)
{
    const char* p = declaration;
    char word[kMaxKeyLength];
    // The whole word is compared without regard to case. A spelling such as "Persistent" therefore
    // counts as the keyword here and is then refused by the exact comparison in
    // exportGlobalVariable, instead of passing as an ordinary global.
    return readWord(p, word, sizeof word) && __kvo_stricmp(word, "persistent") == 0;
}

}  // namespace

// Exports a global under its whole declaration, the word "persistent" included, and for a
// persistent one also fills a special variable record with its type and bare name.
TalvoExport* TalvoVirtualMachine::exportGlobalVariable(const char* declaration, void* address,
                                                       TalvoProgram* program, char* error)
{
    const int programIndex = program != nullptr ? program->index : 0;
    char refusal[kErrorBufferSize];
    // The local buffer makes addExport return a refusal instead of stopping, so that every failure
    // here ends in the one report at the bottom.
    TalvoExport* entry = addExport(programIndex, TalvoExport::eKind_Data, declaration,
                                   static_cast<int>(toAddress32(address)), refusal);
    char type[kMaxKeyLength];
    char name[kMaxKeyLength];
    if (entry != nullptr && startsWithPersistentWord(declaration)) {
        const char* p = skipSpace(declaration);
        const int wordLength = 10;
        if (strncmp(p, "persistent", wordLength) != 0) {
            snprintf(refusal, sizeof refusal, "Error parsing persistent value declaration: '%s'", declaration);
            entry = nullptr;
        } else {
            // Skips the 10 letters of the keyword; what must follow is a type and a name, each a
            // separate word.
            p += wordLength;
            if (!readWord(p, type, sizeof type) || !readWord(p, name, sizeof name)) {
                snprintf(refusal, sizeof refusal, "Error parsing persistent value declaration: '%s'", declaration);
                entry = nullptr;
            }
        }
        int valueType = -1;
        if (entry != nullptr) {
            if (__kvo_stricmp(type, "int") == 0) {
                valueType = TalvoSpecialVariable::eType_Int;
            } else if (__kvo_stricmp(type, "float") == 0) {
                valueType = TalvoSpecialVariable::eType_Float;
            } else if (__kvo_stricmp(type, "bool") == 0) {
                valueType = TalvoSpecialVariable::eType_Bool;
            }
            // Tested before the type, so when both are wrong the message is about the full list.
            if (specialVariableCount >= kMaxSpecialVariables) {
                snprintf(refusal, sizeof refusal,
                         "Too many Talvo special variables.  Increase TALVO_MAX_SPECIAL_VARIABLES");
                entry = nullptr;
            } else if (valueType < 0) {
                // The limits of 64 and 128 characters keep the message whole: with 61 characters
                // of fixed text it is at most 253 long, within the buffer of 256.
                snprintf(refusal, sizeof refusal, "Invalid data type '%.64s' in Talvo special variable declaration '%.128s'",
                         type, declaration);
                entry = nullptr;
            }
        }
        if (entry != nullptr) {
            // The count was below the limit, so a free slot exists as long as specialVariableCount
            // matches the number of slots in use. Both must change together.
            for (int i = 0; i < kMaxSpecialVariables; ++i) {
                TalvoSpecialVariable& record = specialVariableList[i];
                if (record.inUse) {
                    continue;
                }
                memset(&record, 0, sizeof record);
                snprintf(record.name, sizeof record.name, "%.63s", name);
                // The hash is kept and not the entry's address, because entries move whenever the
                // table changes.
                record.exportHash = entry->nameHash;
                // This index is how removeProgramExports finds the record when the program's
                // exports go.
                record.program = programIndex;
                record.type = valueType;
                record.inUse = true;
                ++specialVariableCount;
                break;
            }
        }
    }
    if (entry != nullptr) {
        return entry;
    }
    if (error == nullptr) {
        GTFO("Error exporting global variable declaration '%s'.  %s", declaration, refusal);
    }
    copyError(error, refusal);
    return nullptr;
}

// Lets one program name the same global more than once: the first entry is returned and the new
// address is ignored.
TalvoExport* TalvoVirtualMachine::exportNamedGlobal(const char* declaration, void* address, TalvoProgram* program,
                                                    char* error)
{
    TalvoExport* const earlier = findExport(declaration);
    const int programIndex = program != nullptr ? program->index : 0;
    // All three conditions matter. If the name belongs to another program or to another kind of
    // export, the call goes on to exportGlobalVariable, where addExport refuses it as a duplicate.
    if (earlier != nullptr && earlier->kind == TalvoExport::eKind_Data && earlier->program == programIndex) {
        gOutStreamDebug.printf("'%s' names the same global as an earlier one of %s; the earlier one is kept\n",
                               declaration, program != nullptr ? program->name : "_native");
        return earlier;
    }
    return exportGlobalVariable(declaration, address, program, error);
}
