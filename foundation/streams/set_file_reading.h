// Small readers shared by the set file's blocks: flags, fixed name fields, boxes, counted lists and
// tables. Each is false on a short read; counts are checked against their limit before use.
#pragma once

#include "foundation/core/fatal.h"
#include "foundation/math/bounding_box.h"
#include "foundation/math/byte_order.h"
#include "foundation/strings/engine_string.h"
#include "foundation/streams/stream.h"
#include "sdk/types.h"

#include <cstring>
#include <new>

// An i32 that is true when nonzero.
inline bool readFlag(CInStream& in, bool& flag)
{
    s32 value = 0;
    if (!readBinary(in, &value)) {
        return false;
    }
    flag = value != 0;
    return true;
}

// A fixed name field; the last character is always the terminator.
inline bool readName(CInStream& in, char* name, int size)
{
    if (in.read(name, size) != size) {
        return false;
    }
    name[size - 1] = '\0';
    return true;
}

inline bool readBox(CInStream& in, CBoundingBox3D& box)
{
    return readBinary(in, &box.min) && readBinary(in, &box.max);
}

// A count of what (0 to maximum); false with the reason otherwise.
inline bool readCount(CInStream& in, s32& count, int maximum, const char* what, String& error)
{
    if (!readBinary(in, &count)) {
        error.printf("The file ends in the %s.", what);
        return false;
    }
    if (count < 0 || count > maximum) {
        error.printf("%d %s, at most %d.", count, what, maximum);
        count = 0;
        return false;
    }
    return true;
}

// A count and that many words into a table of capacity entries.
inline bool readList(CInStream& in, s32& count, s32* list, int capacity, const char* what, String& error)
{
    if (!readCount(in, count, capacity, what, error)) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (!readBinary(in, &list[i])) {
            error.printf("The file ends in the %s.", what);
            count = 0;
            return false;
        }
    }
    return true;
}

const int kMaxSetPaddedString = 256;

// A NUL-terminated string filling whole words; the first size - 1 characters are kept in out (when
// given). False when the data ends in it or it runs past kMaxSetPaddedString characters.
inline bool readPaddedString(CInStream& in, char* out, int size)
{
    char word[4];
    int length = 0;
    for (;;) {
        if (length >= kMaxSetPaddedString || in.read(word, 4) != 4) {
            return false;
        }
        for (int i = 0; i < 4; ++i) {
            if (out != nullptr && length + i < size - 1) {
                out[length + i] = word[i];
            }
        }
        length += 4;
        if (memchr(word, '\0', 4) != nullptr) {
            break;
        }
    }
    if (out != nullptr) {
        out[(length < size ? length : size) - 1] = '\0';
    }
    return true;
}

// A table of count entries (at least one, so an empty table is not a null pointer); the fatal
// message names the allocation that failed.
template <typename T>
T* allocTable(s32 count, const char* outOfMemory)
{
    T* const table = new (std::nothrow) T[static_cast<size_t>(count > 0 ? count : 1)];
    if (table == nullptr) {
        GTFO("%s", outOfMemory);
    }
    return table;
}

template <typename T>
void freeTable(T*& table, s32& count)
{
    delete[] table;
    table = nullptr;
    count = 0;
}
