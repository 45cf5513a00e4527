/*
 * Keeps the tweak variables in one fixed array of records, each pointing at a live native
 * variable, so values are read and written in place. The text of a category is held once, in a
 * slot of the table, and records hold that slot's own pointer; the clean-up code compares these
 * pointers to tell whether a slot is still needed. Registration therefore finds or claims a slot
 * before it looks for a record, and removal clears records before it releases slots. Loading
 * writes into records that already exist, so variables must be registered before the tweak file is
 * read.
 */
#include "script/tweaks/global_var_table.h"

#include "foundation/core/fatal.h"
#include "foundation/files/file_stream.h"
#include "foundation/files/out_file_stream.h"
#include "foundation/math/float_math.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/string_utils.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Removal leaves gaps between used records, so searches run over the whole array and test the
// address instead of stopping at the first free record.
CGlobalVariable variableTable[CGlobalVarTable::kMaxVariables];

namespace {

CGlobalVarTable theGlobalVarTable;

const char* const kNoLabelMatch = "No label match";

bool sameText(const char* a, const char* b)
{
    return __kvo_stricmp(a, b) == 0;
}

// A free record is left out even when all is set: it has no address to read a value from.
bool isWritten(const CGlobalVariable& variable, const char* category, bool all)
{
    return variable.address != nullptr && sameText(variable.category, category) && (all || variable.persistent);
}

// The text of a line between its first '[' and the next ']', trimmed; false without a ']' or when
// it does not fit.
bool readCategoryLine(const char* line, char (&category)[CGlobalVarTable::kMaxIniNameLength + 1])
{
    const char* const close = strchr(line, ']');
    if (close == nullptr) {
        return false;
    }
    // The caller has checked that line starts with '['. For "[ab]" the ']' is at index 3, so the
    // length is 3 - 1 = 2.
    const size_t length = static_cast<size_t>(close - (line + 1));
    // Exactly 63 characters still fit, since the array has one more place for the terminator.
    if (length > static_cast<size_t>(CGlobalVarTable::kMaxIniNameLength)) {
        return false;
    }
    memcpy(category, line + 1, length);
    // memcpy brings no terminator along, and trimSpace needs a finished string.
    category[length] = '\0';
    trimSpace(category);
    return true;
}

}  // namespace

CGlobalVarTable* gGVars = &theGlobalVarTable;
const char* const CGlobalVarTable::kTweakFileName = "data\\tweak.txt";

CGlobalVariable::CGlobalVariable()
    : category(""),
      type(kGlobalVarFree),
      address(nullptr),
      minimum(0.0f),
      maximum(0.0f),
      valueAtRegistration(0.0f),
      step(0.0f),
      runTimeDisplay(false),
      persistent(false)
{
}

// Returns the record to its constructed state without touching the variable it pointed at. The
// category slot is left alone, so the caller has to release it if this was the last record using
// it.
void CGlobalVariable::clear()
{
    category = "";
    name.empty();
    type = kGlobalVarFree;
    address = nullptr;
    minimum = 0.0f;
    maximum = 0.0f;
    valueAtRegistration = 0.0f;
    step = 0.0f;
    runTimeDisplay = false;
    persistent = false;
}

// Reads the variable itself, so a record in use must point at memory that is still alive. A free
// record has type kGlobalVarFree and gives 0 without its null address being followed. Ints beyond
// 16777216 may be rounded: 16777217 becomes 16777216.
float CGlobalVariable::getValueAsFloat() const
{
    switch (type) {
    case kGlobalVarInt:
        return static_cast<float>(*static_cast<const int*>(address));
    case kGlobalVarFloat:
        return *static_cast<const float*>(address);
    case kGlobalVarBool:
        return *static_cast<const bool*>(address) ? 1.0f : 0.0f;
    default:
        return 0.0f;
    }
}

int CGlobalVarTable::findCategorySlot(const char* category) const
{
    for (int i = 0; i < kMaxCategories; ++i) {
        // Free slots are skipped first, so an empty category cannot match one of them.
        if (!categoryNames[i].isEmpty() && categoryNames[i] == category) {
            return i;
        }
    }
    return -1;
}

bool CGlobalVarTable::categoryInUse(const char* text) const
{
    for (const CGlobalVariable& variable : variableTable) {
        // Compares pointers, not characters: insert gives each record the slot's own text pointer.
        // Equal text held elsewhere would not be found, so callers must pass a slot or a pointer
        // taken from a record.
        if (variable.address != nullptr && variable.category == text) {
            return true;
        }
    }
    return false;
}

// Run this after the records have been cleared; a slot that some record still points at has to
// keep its text.
void CGlobalVarTable::emptyUnusedCategories()
{
    for (DynamicString& slot : categoryNames) {
        if (!slot.isEmpty() && !categoryInUse(slot)) {
            slot.empty();
        }
    }
}

CGlobalVariable* CGlobalVarTable::insert(const char* category, const char* name, void* address, int type,
                                         float minimum, float maximum, float step, bool persistent)
{
    // A null address is refused because it is the mark of a free record. An empty name is
    // accepted, an empty category is not, as empty text marks a free slot.
    if (category == nullptr || category[0] == '\0' || name == nullptr || address == nullptr) {
        return nullptr;
    }
    int slot = findCategorySlot(category);
    if (slot < 0) {
        // The empty body is intended: the loop stops at the first free slot, or at kMaxCategories
        // when all are taken.
        for (slot = 0; slot < kMaxCategories && !categoryNames[slot].isEmpty(); ++slot) {
        }
        if (slot == kMaxCategories) {
            return nullptr;
        }
        categoryNames[slot] = category;
    }
    // Taken after the slot has received its text, because the records store this pointer and are
    // later compared by it.
    const char* const categoryText = categoryNames[slot];
    if (CGlobalVariable* const existing = findMember(categoryText, name)) {
        // Type, range, step, persistence and the value at registration stay as first given, so the
        // new address must hold a variable of the same type.
        existing->address = address;
        return existing;
    }
    for (CGlobalVariable& variable : variableTable) {
        if (variable.address != nullptr) {
            continue;
        }
        variable.category = categoryText;
        variable.name = name;
        variable.address = address;
        variable.type = type;
        variable.minimum = minimum;
        variable.maximum = maximum;
        // A bool steps by 1 whatever the caller passed, which takes it from 0 to 1 in one step.
        variable.step = type == kGlobalVarBool ? 1.0f : step;
        variable.persistent = persistent;
        variable.runTimeDisplay = false;
        // Has to follow the assignments of address and type, since getValueAsFloat uses both.
        variable.valueAtRegistration = variable.getValueAsFloat();
        return &variable;
    }
    return nullptr;
}

CGlobalVariable* CGlobalVarTable::insert(const char* category, const char* name, bool* address)
{
    return insert(category, name, address, kGlobalVarBool, 0.0f, 1.0f, 1.0f, false);
}

// The range and step are kept as floats, the form shared by all types; whole numbers up to
// 16777216 survive that exactly.
CGlobalVariable* CGlobalVarTable::insertInt(const char* category, const char* name, int* address, int minimum,
                                            int maximum, int step)
{
    return insert(category, name, address, kGlobalVarInt, static_cast<float>(minimum), static_cast<float>(maximum),
                  static_cast<float>(step), false);
}

CGlobalVariable* CGlobalVarTable::insertPersistentInt(const char* category, const char* name, int* address,
                                                      int minimum, int maximum, int step)
{
    return insert(category, name, address, kGlobalVarInt, static_cast<float>(minimum), static_cast<float>(maximum),
                  static_cast<float>(step), true);
}

CGlobalVariable* CGlobalVarTable::insertFloat(const char* category, const char* name, float* address,
                                              float minimum, float maximum, float step)
{
    return insert(category, name, address, kGlobalVarFloat, minimum, maximum, step, false);
}

CGlobalVariable* CGlobalVarTable::insertPersistentFloat(const char* category, const char* name, float* address,
                                                        float minimum, float maximum, float step)
{
    return insert(category, name, address, kGlobalVarFloat, minimum, maximum, step, true);
}

CGlobalVariable* CGlobalVarTable::insertBool(const char* category, const char* name, bool* address)
{
    return insert(category, name, address, kGlobalVarBool, 0.0f, 1.0f, 1.0f, false);
}

CGlobalVariable* CGlobalVarTable::insertPersistentBool(const char* category, const char* name, bool* address)
{
    return insert(category, name, address, kGlobalVarBool, 0.0f, 1.0f, 1.0f, true);
}

void CGlobalVarTable::remove(const char* category, const char* name)
{
    CGlobalVariable* const variable = findMember(category, name);
    if (variable == nullptr) {
        return;
    }
    // Saved before clear() resets the record's category to "", as the slot is found by this
    // pointer afterwards.
    const char* const text = variable->category;
    variable->clear();
    // Asked after the record is cleared, so it does not count itself as a user of the category.
    if (!categoryInUse(text)) {
        for (DynamicString& slot : categoryNames) {
            if (static_cast<const char*>(slot) == text) {
                slot.empty();
            }
        }
    }
}

void CGlobalVarTable::removeVariablesIn(const void* start, int bytes)
{
    const u8* const begin = static_cast<const u8*>(start);
    for (CGlobalVariable& variable : variableTable) {
        const u8* const address = static_cast<const u8*>(variable.address);
        // The range includes start and excludes its end: with 16 bytes from 0x1000, a variable at
        // 0x100f goes and one at 0x1010 stays. The variable's first byte decides.
        if (address != nullptr && address >= begin && address < begin + bytes) {
            variable.clear();
        }
    }
    emptyUnusedCategories();
}

void CGlobalVarTable::removeAll(bool all)
{
    for (CGlobalVariable& variable : variableTable) {
        // Clearing a record that is already free changes nothing, so free ones need no separate
        // case.
        if (all || variable.address == nullptr || !variable.persistent) {
            variable.clear();
        }
    }
    // Categories that still have a persistent record survive, because that record points at their
    // text.
    emptyUnusedCategories();
}

// The result points into variableTable. After the variable is removed, the same record may be
// given to a different one, so look it up again instead of keeping the pointer across removals.
CGlobalVariable* CGlobalVarTable::findMember(const char* category, const char* name)
{
    if (category == nullptr || name == nullptr) {
        return nullptr;
    }
    for (CGlobalVariable& variable : variableTable) {
        if (variable.address != nullptr && sameText(variable.category, category) && variable.name == name) {
            return &variable;
        }
    }
    return nullptr;
}

// Addresses records by position, free ones included, so a caller walking the table must check
// address before using a record.
CGlobalVariable* CGlobalVarTable::getVariable(int index)
{
    if (index < 0 || index >= kMaxVariables) {
        return nullptr;
    }
    return &variableTable[index];
}

int CGlobalVarTable::getCategoryCount() const
{
    int count = 0;
    for (const DynamicString& slot : categoryNames) {
        count += slot.isEmpty() ? 0 : 1;
    }
    return count;
}

const char* CGlobalVarTable::getCategoryName(int index) const
{
    if (index < 0 || index >= kMaxCategories) {
        return nullptr;
    }
    for (const DynamicString& slot : categoryNames) {
        // index counts down over occupied slots alone. With "A", a free slot and "B", index 1
        // drops to 0 at "A", passes the free slot unchanged and returns "B".
        if (!slot.isEmpty() && index-- == 0) {
            return slot;
        }
    }
    return nullptr;
}

int CGlobalVarTable::getCategoryMemberCount(const char* category) const
{
    if (category == nullptr || category[0] == '\0') {
        return 0;
    }
    int count = 0;
    for (const CGlobalVariable& variable : variableTable) {
        if (variable.address != nullptr && sameText(variable.category, category)) {
            ++count;
        }
    }
    return count;
}

// Members come in record order, and a new variable may fill a gap left by a removed one. An index
// is therefore good only until the table changes.
const char* CGlobalVarTable::getCategoryMemberName(const char* category, int index) const
{
    if (category != nullptr && category[0] != '\0' && index >= 0) {
        for (const CGlobalVariable& variable : variableTable) {
            if (variable.address != nullptr && sameText(variable.category, category) && index-- == 0) {
                return variable.name;
            }
        }
    }
    return kNoLabelMatch;
}

bool CGlobalVarTable::getRunTimeDisplay(const char* category, const char* name)
{
    const CGlobalVariable* const variable = findMember(category, name);
    return variable != nullptr && variable->runTimeDisplay;
}

// Returns the record so the caller can read the new state, or null when there is no such variable.
CGlobalVariable* CGlobalVarTable::toggleRunTimeDisplay(const char* category, const char* name)
{
    CGlobalVariable* const variable = findMember(category, name);
    if (variable != nullptr) {
        variable->runTimeDisplay = !variable->runTimeDisplay;
    }
    return variable;
}

void CGlobalVarTable::setFromFile(CGlobalVariable& variable, float value)
{
    switch (variable.type) {
    case kGlobalVarFloat:
        *static_cast<float*>(variable.address) = value;
        // The loaded value also becomes the reference value, replacing the one noted at
        // registration.
        variable.valueAtRegistration = value;
        break;
    case kGlobalVarInt:
        *static_cast<int*>(variable.address) = truncateToInt(value);
        // Read back from the variable, so the reference is the whole number actually stored and
        // not the file's fraction.
        variable.valueAtRegistration = variable.getValueAsFloat();
        break;
    case kGlobalVarBool:
        *static_cast<bool*>(variable.address) = value != 0.0f;
        // Any nonzero number counts as true: 0.5 in the file sets the bool, and the reference
        // becomes 1.
        variable.valueAtRegistration = variable.getValueAsFloat();
        break;
    default:
        break;
    }
}

void CGlobalVarTable::loadIni()
{
    CInStreamFile file;
    if (file.open(kTweakFileName, kFileModeText) == 0) {
        return;
    }
    if (file.getFileSize() <= 0) {
        return;
    }
    CInStreamMemory* const contents = MakeMemoryStream(file);
    if (contents == nullptr) {
        GTFO("Out of memory");
    }
    loadIni(*contents);
    // The memory stream belongs to this function, which frees it once the lines are parsed.
    delete contents;
}

// Goes line by line, remembering the last category header. Lines naming an unknown or
// non-persistent variable are passed over, so a variable registered after this call does not get
// its saved value.
void CGlobalVarTable::loadIni(CInStream& in)
{
    char line[kMaxIniLineLength + 1];
    char category[kMaxIniNameLength + 1] = {};
    bool haveCategory = false;
    // A length of 0 is a blank line, not the end; a negative result ends the loop.
    while (in.getLine(line, sizeof line) >= 0) {
        trimSpace(line);
        if (line[0] == '\0') {
            continue;
        }
        if (line[0] == '[') {
            if (strchr(line, ']') == nullptr) {
                // A header without its ']' is ignored, and the category before it stays in force.
                continue;
            }
            // A category too long for any table entry still ends the one before it.
            haveCategory = readCategoryLine(line, category);
            continue;
        }
        if (!haveCategory) {
            continue;
        }
        char name[kMaxIniNameLength + 1];
        float value = 0.0f;
        // The 63 must match kMaxIniNameLength, which sizes name with one place more for the
        // terminator. "speed = 2.5" gives "speed " and 2.5, so two items; a line without '=' or
        // with a longer name gives fewer and is skipped.
        if (sscanf(line, "%63[^=]=%f", name, &value) != 2) {
            continue;
        }
        // The scan takes everything up to '=', including blanks before it, which would spoil the
        // look-up.
        trimSpace(name);
        CGlobalVariable* const variable = findMember(category, name);
        if (variable != nullptr && variable->persistent) {
            setFromFile(*variable, value);
        }
    }
}

bool CGlobalVarTable::saveIni(bool all)
{
    // Written under the name it is read by, so the output folder's copy is what the next start finds.
    COutStreamFile file;
    if (file.open(kTweakFileName, "wt") == 0) {
        return false;
    }
    const bool written = saveIni(file, all);
    // close() stands first so that it runs even after a failed write, and its own failure also
    // makes the save fail.
    return file.close() != 0 && written;
}

bool CGlobalVarTable::saveIni(COutStream& out, bool all)
{
    bool ok = true;
    bool first = true;
    // Going by category and then through all records gathers each category under one header,
    // though its records may be scattered over the table.
    for (const DynamicString& slot : categoryNames) {
        if (slot.isEmpty()) {
            continue;
        }
        bool headerWritten = false;
        for (const CGlobalVariable& variable : variableTable) {
            if (!isWritten(variable, slot, all)) {
                continue;
            }
            // The header waits for the first variable to be written, so a category with nothing to
            // save leaves no trace in the file.
            if (!headerWritten) {
                if (!first) {
                    // The print comes before "&& ok" here and below, so an earlier failure does
                    // not skip later output but is still reported.
                    ok = out.printf("\n") >= 0 && ok;
                }
                ok = out.printf("[%s]\n", static_cast<const char*>(slot)) >= 0 && ok;
                headerWritten = true;
                first = false;
            }
            // Gives lines that loadIni can read back, such as "speed=0.5", or "shown=1" for a bool
            // that is true.
            ok = out.printf("%s=%g\n", static_cast<const char*>(variable.name),
                            static_cast<double>(variable.getValueAsFloat())) >= 0 && ok;
        }
    }
    return ok;
}
