// The stand-ins' own memory. What a stand-in keeps for its own work or for tests (the disc's file table,
// the drive's queue, a recording, the calls it was given) lives in the host's allocator, never in the
// console heaps the program allocates from: there it would crowd the game, pass for the game's own use,
// and, kept for a long run, fill the heaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

namespace sdk {

// The host itself is out of memory: says so on standard error and ends the process with the fatal exit
// code. Nothing a stand-in keeps is worth running on without.
[[noreturn]] void hostMemoryExhausted(size_t bytes);

template <typename T>
struct HostAllocator {
    typedef T value_type;
    HostAllocator() = default;
    template <typename U>
    HostAllocator(const HostAllocator<U>&)
    {
    }
    T* allocate(size_t count)
    {
        void* block = count <= SIZE_MAX / sizeof(T) ? malloc(count * sizeof(T)) : nullptr;
        if (block == nullptr) {
            hostMemoryExhausted(count * sizeof(T));
        }
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t) { free(block); }
    template <typename U>
    bool operator==(const HostAllocator<U>&) const
    {
        return true;
    }
};

typedef std::basic_string<char, std::char_traits<char>, HostAllocator<char>> HostString;

template <typename T>
using HostVector = std::vector<T, HostAllocator<T>>;

// A record a stand-in keeps for tests: the newest `capacity` entries, oldest first. A long run keeps
// recording without growing; a test reads what it just made the program do.
template <typename T>
class HostRing {
public:
    typedef typename std::deque<T, HostAllocator<T>>::const_iterator const_iterator;

    explicit HostRing(size_t capacity) : mCapacity(capacity) {}

    void push(T entry)
    {
        if (mEntries.size() == mCapacity) {
            mEntries.pop_front();
        }
        mEntries.push_back(std::move(entry));
    }
    void clear() { mEntries.clear(); }

    size_t size() const { return mEntries.size(); }
    bool empty() const { return mEntries.empty(); }
    size_t capacity() const { return mCapacity; }
    const T& operator[](size_t index) const { return mEntries[index]; }
    const T& front() const { return mEntries.front(); }
    const T& back() const { return mEntries.back(); }
    const_iterator begin() const { return mEntries.begin(); }
    const_iterator end() const { return mEntries.end(); }

private:
    size_t mCapacity;
    std::deque<T, HostAllocator<T>> mEntries;
};

}  // namespace sdk
