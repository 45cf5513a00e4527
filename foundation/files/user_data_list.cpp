/*
 * Keeps an array of hashed names with an int, a float or an owned text each, loads it from a
 * stream and answers number lookups. The type field decides which union member is live, so
 * freeing, loading and lookup all branch on it. Loading empties the list, then reads item by item
 * into storage that grows ahead of count; count covers just the items that are safe to release,
 * which lets empty clean up at any point.
 */
#include "foundation/files/user_data_list.h"

#include "foundation/core/fatal.h"
#include "foundation/math/byte_order.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"

#include <cstdio>
#include <cstring>

namespace {

// Only a text owns memory. For the other types the same union bytes hold a number, and freeing
// them as a pointer would corrupt the heap.
void releaseText(CUserDataItem& item)
{
    if (item.type == kUserDataString) {
        dlmalloc_free(item.stringValue);
        item.stringValue = nullptr;
    }
}

void makeZeroInt(CUserDataItem& item)
{
    item.nameHash = 0;
    item.type = kUserDataInt;
    item.intValue = 0;
}

}  // namespace

// Overwrites the union without freeing an earlier text, so the item must not own one; readItem
// calls it with stringValue null.
void CUserDataItem::setString(const char* text)
{
    const size_t length = strlen(text);
    char* copy = static_cast<char*>(dlmalloc_malloc(length + 1));
    if (copy == nullptr) {
        GTFO("CUserDataItem::setString - out of memory");
    }
    memcpy(copy, text, length + 1);
    type = kUserDataString;
    stringValue = copy;
}

CUserDataList::CUserDataList() : count(0), items(nullptr) {}

CUserDataList::~CUserDataList()
{
    empty();
}

void CUserDataList::empty()
{
    for (int i = 0; i < count; ++i) {
        releaseText(items[i]);
    }
    dlmalloc_free(items);
    items = nullptr;
    count = 0;
}

// Moving the items as raw bytes is enough, since a text pointer stays valid when its item moves.
// New slots are uninitialised until the caller fills them, and callers pass only positive counts.
void CUserDataList::resize(int newCount)
{
    void* storage = dlmalloc_realloc(items, sizeof(CUserDataItem) * static_cast<size_t>(newCount));
    if (storage == nullptr) {
        GTFO("CUserDataList::n - out of memory");
    }
    items = static_cast<CUserDataItem*>(storage);
}

void CUserDataList::n(int newCount)
{
    if (newCount <= 0) {
        empty();
        return;
    }
    // Dropped texts are freed before the storage shrinks, while their items can still be read.
    for (int i = newCount; i < count; ++i) {
        releaseText(items[i]);
    }
    resize(newCount);
    for (int i = count; i < newCount; ++i) {
        makeZeroInt(items[i]);
    }
    count = newCount;
}

// The target is raw storage, so it becomes a valid int first; a read that stops early then leaves
// an item releaseText can handle. An unknown type takes no value from the stream and still returns
// true.
bool CUserDataList::readItem(CInStream& in, CUserDataItem& target)
{
    makeZeroInt(target);
    int type = 0;
    if (!readBinary(in, &target.nameHash) || !readBinary(in, &type)) {
        return false;
    }
    target.type = type;
    if (type == kUserDataInt) {
        return readBinary(in, &target.intValue);
    }
    if (type == kUserDataFloat) {
        return readBinary(in, &target.floatValue);
    }
    if (type == kUserDataString) {
        // The type already says text, so the pointer must be null in case the read below fails and
        // the item is released.
        target.stringValue = nullptr;
        FastString text;
        if (!text.readBinary(in, -4)) {
            return false;
        }
        target.setString(text);
    }
    return true;
}

bool CUserDataList::loadBinary(CInStream& in)
{
    empty();
    int version = 0;
    int wanted = 0;
    if (!readBinary(in, &version)) {
        return false;
    }
    if (version != kVersion) {
        GTFO("CUserDataList - Bad file version");
    }
    if (!readBinary(in, &wanted) || wanted < 0) {
        return false;
    }
    // The count comes from the file: the storage grows with the items actually read, so a count the
    // data cannot back never becomes one huge allocation.
    int capacity = 0;
    while (count < wanted) {
        if (count == capacity) {
            // For 100 wanted items the capacity goes 16, 48, 100: it doubles plus 16 while more
            // than that is outstanding, then takes the exact count.
            capacity = wanted - count > capacity + 16 ? capacity * 2 + 16 : wanted;
            resize(capacity);
        }
        CUserDataItem& target = items[count];
        const bool complete = readItem(in, target);
        // Counted even when incomplete, so that empty also releases this item.
        ++count;
        if (!complete) {
            empty();
            return false;
        }
    }
    if (count > 0 && count < capacity) {
        resize(count);
    }
    return true;
}

// The first matching hash decides: if that item holds no number the answer is false, and later
// items with the same hash are not tried.
bool CUserDataList::getFloat(const char* name, float* value) const
{
    const u32 hash = computeStringHashIgnoreCase(name, 0);
    for (int i = 0; i < count; ++i) {
        const CUserDataItem& candidate = items[i];
        if (candidate.nameHash != hash) {
            continue;
        }
        switch (candidate.type) {
        case kUserDataFloat: *value = candidate.floatValue; return true;
        case kUserDataInt: *value = static_cast<float>(candidate.intValue); return true;
        // A leading number is enough: "1.5 m" gives 1.5, while a text that starts with a letter
        // such as "m" gives false.
        case kUserDataString: return candidate.stringValue != nullptr && sscanf(candidate.stringValue, "%f", value) == 1;
        default: return false;
        }
    }
    return false;
}
