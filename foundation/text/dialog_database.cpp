/*
 * Looks up entries by tag with a binary search over an owned array. Releasing the array destroys
 * the entries, so pointers handed out earlier die with it.
 */
#include "foundation/text/dialog_database.h"

#include "foundation/strings/string_utils.h"

CDialogDatabase::CDialogDatabase() : entryCount(0), entries(nullptr)
{
}

CDialogDatabase::~CDialogDatabase()
{
    freeMemory();
}

bool CDialogDatabase::load(const char* /*name*/, String& /*error*/)
{
    return true;
}

void CDialogDatabase::freeMemory()
{
    delete[] entries;
    entries = nullptr;
    entryCount = 0;
}

CDialogDatabaseEntry* CDialogDatabase::find(const char* tag) const
{
    // The entries must be in the order of __kvo_stricmp. An empty database starts with high at -1
    // and returns null.
    int low = 0;
    int high = entryCount - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int order = __kvo_stricmp(tag, entries[middle].tag);
        if (order == 0) {
            return &entries[middle];
        }
        if (order < 0) {
            high = middle - 1;
        } else {
            low = middle + 1;
        }
    }
    return nullptr;
}
