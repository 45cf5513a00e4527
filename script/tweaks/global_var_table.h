// The table of tweak variables: native ints, floats and bools of every subsystem, registered by
// category and name with a range and a step, listed and changed by the tweak menus, and (when
// persistent) saved to and loaded from the tweak file.
#pragma once

#include "foundation/strings/engine_string.h"
#include "sdk/types.h"

class CInStream;
class COutStream;

enum EGlobalVarType {
    kGlobalVarFree = 0,
    kGlobalVarInt = 1,
    kGlobalVarFloat = 2,
    kGlobalVarBool = 3,
};

struct CGlobalVariable {
    CGlobalVariable();

    void clear();
    // The variable's current value as a float (bools as 0 or 1).
    float getValueAsFloat() const;

    const char* category; // the category's text in the table; "" while free
    DynamicString name;
    s32 type;
    void* address; // null marks a free record
    float minimum;
    float maximum;
    float valueAtRegistration;
    float step;
    bool runTimeDisplay;
    bool persistent;
};

class CGlobalVarTable {
public:
    static constexpr int kMaxCategories = 128;
    static constexpr int kMaxVariables = 1280;
    // Lines of the tweak file, and the category and variable names in it.
    static constexpr int kMaxIniLineLength = 511;
    static constexpr int kMaxIniNameLength = 63;

    void init() {}
    void kill() { removeAll(true); }

    // Null when the categories or the records are all taken. A second registration of a category and
    // name only moves the record to the new address.
    CGlobalVariable* insert(const char* category, const char* name, void* address, int type, float minimum,
                            float maximum, float step, bool persistent);
    CGlobalVariable* insert(const char* category, const char* name, bool* address);
    CGlobalVariable* insertInt(const char* category, const char* name, int* address, int minimum, int maximum,
                               int step);
    CGlobalVariable* insertPersistentInt(const char* category, const char* name, int* address, int minimum,
                                         int maximum, int step);
    CGlobalVariable* insertFloat(const char* category, const char* name, float* address, float minimum,
                                 float maximum, float step);
    CGlobalVariable* insertPersistentFloat(const char* category, const char* name, float* address, float minimum,
                                           float maximum, float step);
    CGlobalVariable* insertBool(const char* category, const char* name, bool* address);
    CGlobalVariable* insertPersistentBool(const char* category, const char* name, bool* address);

    void remove(const char* category, const char* name);
    // Every variable that lives in the bytes from start on: memory about to be freed.
    void removeVariablesIn(const void* start, int bytes);
    // All records, or (all false) every record that is not persistent.
    void removeAll(bool all);

    CGlobalVariable* findMember(const char* category, const char* name);
    CGlobalVariable* getVariable(int index);
    int getMaxVariableCount() const { return kMaxVariables; }

    int getCategoryCount() const;
    // The index-th category in slot order; null past the end.
    const char* getCategoryName(int index) const;
    int getCategoryMemberCount(const char* category) const;
    // "No label match" past the end.
    const char* getCategoryMemberName(const char* category, int index) const;

    bool getRunTimeDisplay(const char* category, const char* name);
    CGlobalVariable* toggleRunTimeDisplay(const char* category, const char* name);

    // The persistent variables from the tweak file; a missing or empty file changes nothing.
    void loadIni();
    void loadIni(CInStream& in);
    // Every variable (all) or only the persistent ones; false when the file cannot be written.
    bool saveIni(bool all);
    bool saveIni(COutStream& out, bool all);

    static const char* const kTweakFileName;

private:
    int findCategorySlot(const char* category) const;
    bool categoryInUse(const char* text) const;
    void emptyUnusedCategories();
    void setFromFile(CGlobalVariable& variable, float value);

    DynamicString categoryNames[kMaxCategories];
};

// The records of every table; the one table shares them.
extern CGlobalVariable variableTable[CGlobalVarTable::kMaxVariables];
extern CGlobalVarTable* gGVars;
