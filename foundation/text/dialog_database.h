// The spoken lines of a level by tag: each entry's text in the current language. Each script
// program owns the database of its own name and shows its entries to scripts as globals.
#pragma once

#include "foundation/strings/engine_string.h"
#include "sdk/types.h"

class CInStream;

class CDialogDatabaseEntry {
public:
    FastString tag;
    FastString text;
};

class CDialogDatabase {
public:
    CDialogDatabase();
    ~CDialogDatabase();

    // Reads "world\<language>\<name>.ddb". Reading the file format comes with the dialogue
    // database itself; until then every database is empty and a load finds nothing to add.
    bool load(const char* name, String& error);
    void freeMemory();

    // Case-blind search by tag; null when absent.
    CDialogDatabaseEntry* find(const char* tag) const;

    int getEntryCount() const { return entryCount; }
    CDialogDatabaseEntry* getEntry(int index) const { return &entries[index]; }

private:
    CDialogDatabase(const CDialogDatabase&) = delete;
    CDialogDatabase& operator=(const CDialogDatabase&) = delete;

    int entryCount;
    // One array, sorted by tag ignoring case.
    CDialogDatabaseEntry* entries;
};
