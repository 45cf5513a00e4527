// The engine's one string family. A string is a single pointer to NUL-terminated text and is never
// null. Where the text lives decides how it copies and frees itself:
//  - pool kind: a block of the string pool, whose reference count sits in the word just before the
//    characters, so copies share the block (FastString, and every result of concatenation,
//    substring and formatting);
//  - heap kind: a private copy in the general heaps (DynamicString).
// Each kind has its own empty value, and emptying a string never changes its kind.
#pragma once

#include "sdk/types.h"

#include <cstdarg>

class CInStream;
class CRemoteHeap;
class FastString;
struct OSMutex;

// Guards the pool's heap and every reference count in it.
struct SStringLock {
    u8 created;
    OSMutex* mutex;
    u8 held; // 1 while a thread holds the lock
};

class String {
public:
    // The pool region and its budget.
    static const int kFastMemoryPoolSize = 0x31000;
    static const int kFastHeapMaxBlocks = 8192;
    // Formatting goes through a buffer of this size; longer results are a fatal stop.
    static const int kPrintfBufferSize = 4096;

    // A pool-kind empty string, as a FastString starts.
    String();
    // Keeps the source's kind: a pool text is shared, a private text is copied.
    String(const String& other);
    ~String();

    operator const char*() const { return text; }
    bool isEmpty() const { return text[0] == '\0'; }

    // Assignments keep the kind of the current text.
    String& operator=(const char* source);
    String& operator=(const String& source);
    String& operator+=(const char* tail);

    // Equal pointers are equal; otherwise equality ignores ASCII case. A null text is never equal.
    bool operator==(const char* other) const;
    bool operator==(const String& other) const { return *this == other.text; }

    // Releases the text and leaves the empty value of the same kind.
    void empty();

    // Returns the formatted length. A text of 4,096 characters or more is kept as its first 4,092 and "...".
    int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int vprintf(const char* format, va_list args);

    // A negative start counts as 0 and the length is cut at the end of the text.
    FastString substring(int start, int length) const;
    FastString operator+(const char* tail) const;
    FastString operator+(const String& tail) const;

    // Releases one text pointer of either kind; the empty values are ignored.
    static void decRef(const char* text);
    static void addFastRef(const char* text);
    static void decFastRef(const char* text);
    static void initFastHeap();
    // Holds the pool's lock across a stretch of pool operations of the calling thread, which then
    // take it again without waiting for it; given back with unlockFastPool.
    static void lockFastPool();
    static void unlockFastPool();

    // True for any pointer into the pool region, the fast empty string included.
    static bool isFastText(const char* text);
    // True for the fast empty string and the text of a pool block still in use: what a reference may
    // name, where isFastText also takes a pointer into the middle of a text or a freed block. Takes no
    // lock and costs the same however many texts the pool holds.
    static inline bool isLiveFastText(const char* text);
    // References held on a pool block; 0 for anything else, the fast empty string included. Takes no
    // lock: the caller must hold a reference of the block.
    static int getFastRefCount(const char* text);
    // getFastRefCount of a text that isLiveFastText has accepted, without asking again where it lies.
    static int getLiveFastRefCount(const char* live)
    {
        return live == fastEmptyString ? 0 : __atomic_load_n(reinterpret_cast<const s32*>(live) - 1, __ATOMIC_ACQUIRE);
    }
    // The pool's region heap, set up on first use.
    static const CRemoteHeap& getFastHeap();

    static char dynamicEmptyString[1];
    // The pool's first byte; null until the pool exists (every pool operation makes it exist first).
    static const char* fastEmptyString;
    static u8* fastMemoryPool;
    static bool heapInitialized;
    static SStringLock stringLock;
    // One bit for each 4-byte unit of the pool, set while a block in use starts there (at its count
    // word). Only a holder of the lock changes it; readers take no lock.
    static u32 liveBlockStarts[kFastMemoryPoolSize / 4 / 32];

protected:
    // Stores the pointer as it is.
    explicit String(char* initial) : text(initial) {}

    static char* fastEmpty();

    // The pool-kind and heap-kind bodies of the operations; String's own operators pick one by
    // the kind of the current text.
    void assignFast(const char* source);
    void assignDynamic(const char* source);
    void appendFast(const char* tail);
    void appendDynamic(const char* tail);
    void shareFast(const String& source);
    bool readBinaryFast(CInStream& stream, int alignment);

    char* text;

private:
    friend FastString operator+(const char* head, const String& tail);

    void replaceText(char* newText);
};

bool String::isLiveFastText(const char* text)
{
    const uintptr_t offset = reinterpret_cast<uintptr_t>(text) - reinterpret_cast<uintptr_t>(fastMemoryPool);
    if (offset == 0) {
        return text != nullptr;
    }
    if (offset >= static_cast<uintptr_t>(kFastMemoryPoolSize) || (offset & 3) != 0) {
        return false;
    }
    // A text starts one count word past its block.
    const uintptr_t unit = offset / 4 - 1;
    return ((__atomic_load_n(&liveBlockStarts[unit / 32], __ATOMIC_RELAXED) >> (unit % 32)) & 1) != 0;
}

class FastString : public String {
public:
    FastString();
    FastString(const FastString& other);
    // A pool-kind source is shared; a heap-kind one is copied into the pool.
    FastString(const String& other);
    FastString(const char* source);

    FastString& operator=(const char* source);
    FastString& operator=(const String& source);
    FastString& operator=(const FastString& source);
    FastString& operator+=(const char* tail);

    // Reads one NUL-terminated string and its padding: alignment 0 reads no padding, a negative one
    // pads to a multiple of -alignment, a positive one is a fixed field of that many bytes (a longer
    // string is a fatal stop). Returns false when the stream ended first; what was read is kept.
    bool readBinary(CInStream& stream, int alignment);

    void assertValid() const {}

private:
    friend class String;
    friend FastString operator+(const char* head, const String& tail);
    struct SAdopt {};
    // Takes over a pool block that already carries its reference.
    FastString(char* block, SAdopt) : String(block) {}
};

class DynamicString : public String {
public:
    DynamicString();
    DynamicString(const DynamicString& other);
    DynamicString(const String& other);
    DynamicString(const char* source);

    DynamicString& operator=(const char* source);
    DynamicString& operator=(const String& source);
    DynamicString& operator=(const DynamicString& source);
    DynamicString& operator+=(const char* tail);

    // As FastString::readBinary; the text passes through the pool on its way.
    bool readBinary(CInStream& stream, int alignment);
};

// A pool string made from a format.
class FastStringf : public FastString {
public:
    explicit FastStringf(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

FastString operator+(const char* head, const String& tail);
