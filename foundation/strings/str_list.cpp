/*
 * Keeps an ordered list as a growing array of pointers, each to its own copy in the general heaps.
 * Adding puts a copy behind the last entry, while removing, swapping and sorting move only
 * pointers. Broken preconditions and failed allocations end in a fatal stop.
 */
#include "foundation/strings/str_list.h"

#include "foundation/core/fatal.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/strings/string_utils.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Fatal stops here report the module the engine knows this code by.
const char* const kSource = "strlist";

int compareEntries(const void* a, const void* b)
{
    return __kvo_stricmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

}  // namespace

CStrList::CStrList() : count(0), capacity(0), items(nullptr) {}

CStrList::~CStrList()
{
    removeAll();
}

void CStrList::removeAll()
{
    for (int i = 0; i < count; ++i) {
        dlmalloc_free(items[i]);
    }
    dlmalloc_free(items);
    // Back to the constructed state, so the list can be filled again and a second call finds
    // nothing to free.
    items = nullptr;
    count = 0;
    capacity = 0;
}

void CStrList::allocate(int newCapacity)
{
    if (newCapacity < capacity) {
        GTFO_FROM(kSource, "CStrList::allocate - Can't shrink list!");
    }
    if (newCapacity < 1) {
        GTFO_FROM(kSource, "CStrList::allocate - invalid count: %d", newCapacity);
    }
    void* grown = dlmalloc_realloc(items, sizeof(char*) * static_cast<size_t>(newCapacity));
    if (grown == nullptr) {
        GTFO_FROM(kSource, "CStrList::insert - out of memory");
    }
    items = static_cast<char**>(grown);
    capacity = newCapacity;
}

int CStrList::add(const char* text)
{
    if (count < 0) {
        GTFO_FROM(kSource, "CStrList::insert - invalid index");
    }
    const int index = count;
    if (index + 1 > capacity) {
        // An empty list gets 0 + 1 + 20 = 21 slots, so the next growth comes with the 22nd entry.
        allocate(index + 1 + kGrowBy);
    }
    // Growing moves only the pointer array, so text may itself be an entry of this list.
    const size_t bytes = strlen(text) + 1;
    char* copy = static_cast<char*>(dlmalloc_malloc(bytes));
    if (copy == nullptr) {
        GTFO_FROM(kSource, "CStrList::insert - out of memory");
    }
    memcpy(copy, text, bytes);
    items[index] = copy;
    count = index + 1;
    return index;
}

int CStrList::addf(const char* format, ...)
{
    char buffer[kMaxFormattedLength + 1];
    va_list args;
    va_start(args, format);
    std::__kvo_vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    buffer[kMaxFormattedLength] = '\0';
    return add(buffer);
}

void CStrList::remove(int index)
{
    if (index < 0 || index >= count) {
        GTFO_FROM(kSource, "CStrList::remove - invalid range");
    }
    dlmalloc_free(items[index]);
    // Closes the gap and keeps the order: removing entry 1 of 5 moves 3 pointers, removing the
    // last moves none.
    memmove(items + index, items + index + 1, sizeof(char*) * static_cast<size_t>(count - index - 1));
    --count;
}

void CStrList::swap(int i, int j)
{
    if (i < 0 || i >= count || j < 0 || j >= count) {
        GTFO_FROM(kSource, "CStrList::swap - invalid indices");
    }
    if (i == j) {
        return;
    }
    char* kept = items[i];
    items[i] = items[j];
    items[j] = kept;
}

void CStrList::sortRange(int first, int last)
{
    // Comes before the range check, so sorting an empty list, 0 to -1, returns quietly.
    if (first >= last) {
        return;
    }
    if (first < 0 || last >= count) {
        GTFO_FROM(kSource, "CStrList::sort - invalid range!");
    }
    // qsort is not stable: entries differing only in case may end up in either order.
    qsort(items + first, static_cast<size_t>(last - first + 1), sizeof(char*), compareEntries);
}
