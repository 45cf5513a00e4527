// The engine's arrays. Array grows in the general heaps between an explicit minimum and maximum;
// StaticArray keeps a fixed number of elements inline and never allocates.
//
// Array storage is reallocated and elements are moved bytewise when it grows or when elements are
// inserted or removed: element types kept in an Array must tolerate that.
#pragma once

#include "foundation/memory/platform_heap.h"
#include "sdk/types.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

[[noreturn]] void arrayOutOfMemory();
[[noreturn]] void arrayBeyondMaximum(int maximum);
[[noreturn]] void staticArrayBadIndex(int index, int size);
[[noreturn]] void staticArrayBadCount(int count, int size);

template <typename T>
class Array {
public:
    static const int kUnlimited = 0x7FFFFFFF;
    // Growth reserves a third more than needed, but never less than this many bytes' worth of
    // elements nor more than the upper bound's worth at once.
    static const int kMinimumSpareBytes = 256;
    static const int kMaximumSpareBytes = 4194304;

    Array() : capacity(0), minimum(0), maximum(kUnlimited), count(0), data(nullptr) {}

    Array(int initialCapacity, int minimumCapacity, int maximumCount)
        : capacity(0), minimum(minimumCapacity), maximum(maximumCount), count(0), data(nullptr)
    {
        allocate(initialCapacity);
    }

    Array(const Array& other) : capacity(0), minimum(0), maximum(kUnlimited), count(0), data(nullptr)
    {
        *this = other;
    }

    ~Array()
    {
        minimum = 0;
        empty();
    }

    Array& operator=(const Array& other)
    {
        n(other.count);
        for (int i = 0; i < count; ++i) {
            data[i] = other.data[i];
        }
        return *this;
    }

    // Returns the new element's index.
    int add(const T& element)
    {
        const T* source = keepSourceAcrossGrowth(element, 1);
        new (data + count) T(*source);
        return count++;
    }

    // Returns the new, default-constructed element.
    T& add()
    {
        prepareForMore(1);
        ctorItems(count, 1);
        return data[count++];
    }

    void insert(int index, const T& element)
    {
        const T* source = keepSourceAcrossGrowth(element, 1);
        memmove(static_cast<void*>(data + index + 1), static_cast<const void*>(data + index),
                sizeof(T) * static_cast<size_t>(count - index));
        // An element of this very array that sat at or after the gap has just moved up one.
        if (source >= data + index && source < data + count) {
            ++source;
        }
        new (data + index) T(*source);
        ++count;
    }

    // Removing at least the whole count empties the array; a range running past the end stops at it.
    void remove(int index, int removeCount)
    {
        if (removeCount < 1) {
            return;
        }
        if (removeCount >= count) {
            empty();
            return;
        }
        if (removeCount > count - index) {
            removeCount = count - index;
        }
        if (removeCount < 1) {
            return;
        }
        dtorItems(index, removeCount);
        memmove(static_cast<void*>(data + index), static_cast<const void*>(data + index + removeCount),
                sizeof(T) * static_cast<size_t>(count - index - removeCount));
        count -= removeCount;
    }

    int n() const { return count; }

    void n(int newCount)
    {
        if (newCount == count) {
            return;
        }
        if (newCount > maximum) {
            arrayBeyondMaximum(maximum);
        }
        if (newCount < count) {
            dtorItems(newCount, count - newCount);
            count = newCount;
            return;
        }
        if (newCount > capacity) {
            if (count == 0) {
                allocate(newCount);
            } else {
                prepareForMore(newCount - count);
            }
        }
        ctorItems(count, newCount - count);
        count = newCount;
    }

    void empty()
    {
        dtorItems(0, count);
        count = 0;
        allocate(minimum);
    }

    void allocate(int newCapacity)
    {
        if (newCapacity < minimum) {
            newCapacity = minimum;
        } else if (newCapacity > maximum) {
            newCapacity = maximum;
        }
        if (newCapacity == capacity) {
            return;
        }
        if (newCapacity <= 0) {
            dlmalloc_free(data);
            data = nullptr;
        } else {
            const size_t bytes = sizeof(T) * static_cast<size_t>(newCapacity);
            void* storage = data == nullptr ? dlmalloc_malloc(bytes) : dlmalloc_realloc(data, bytes);
            if (storage == nullptr) {
                arrayOutOfMemory();
            }
            data = static_cast<T*>(storage);
        }
        capacity = newCapacity;
    }

    void prepareForMore(int extra)
    {
        const s64 need = static_cast<s64>(count) + extra;
        if (need > maximum) {
            arrayBeyondMaximum(maximum);
        }
        if (need <= capacity) {
            return;
        }
        const s64 fewest = kMinimumSpareBytes / static_cast<s64>(sizeof(T)) + 1;
        const s64 most = kMaximumSpareBytes / static_cast<s64>(sizeof(T)) + 1;
        s64 spare = need / 3 + 1;
        if (spare < fewest) {
            spare = fewest;
        } else if (spare > most) {
            spare = most;
        }
        const s64 wanted = need + spare;
        allocate(wanted > kUnlimited ? kUnlimited : static_cast<int>(wanted));
    }

    void ctorItems(int first, int itemCount)
    {
        if constexpr (!std::is_trivially_default_constructible_v<T>) {
            for (int i = 0; i < itemCount; ++i) {
                new (data + first + i) T;
            }
        }
    }

    void dtorItems(int first, int itemCount)
    {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (int i = 0; i < itemCount; ++i) {
                data[first + i].~T();
            }
        }
    }

    T& operator[](int index) { return data[index]; }
    const T& operator[](int index) const { return data[index]; }

    // qsort over all elements with the caller's comparison.
    void sort(int (*compare)(const void*, const void*))
    {
        if (count < 2) {
            return;
        }
        qsort(data, static_cast<size_t>(count), sizeof(T), compare);
    }

    int getMemoryUsage() const { return capacity * static_cast<int>(sizeof(T)); }

    int getCapacity() const { return capacity; }
    int getMinimum() const { return minimum; }
    int getMaximum() const { return maximum; }
    T* getData() { return data; }
    const T* getData() const { return data; }

    T* begin() { return data; }
    T* end() { return data + count; }
    const T* begin() const { return data; }
    const T* end() const { return data + count; }

private:
    // Makes room for more elements. The source may be an element of this very array, which growth
    // moves: the returned pointer is where it is afterwards.
    const T* keepSourceAcrossGrowth(const T& element, int extra)
    {
        const T* source = &element;
        const bool inside = count > 0 && source >= data && source < data + count;
        const int sourceIndex = inside ? static_cast<int>(source - data) : 0;
        prepareForMore(extra);
        return inside ? data + sourceIndex : source;
    }

    int capacity;
    int minimum;
    int maximum;
    int count;
    T* data;
};

template <typename T, int N>
class StaticArray {
public:
    // All N elements exist from construction to destruction; the count only says how many are used.
    StaticArray() : count(0) {}

    // Returns the index, or -1 when the array is full.
    int add(const T& element)
    {
        if (count >= N) {
            return -1;
        }
        items[count] = element;
        return count++;
    }

    int n() const { return count; }

    void n(int newCount)
    {
        if (newCount < 0 || newCount > N) {
            staticArrayBadCount(newCount, N);
        }
        count = newCount;
    }

    T& operator[](int index)
    {
        checkIndex(index);
        return items[index];
    }

    const T& operator[](int index) const
    {
        checkIndex(index);
        return items[index];
    }

    static int size() { return N; }

private:
    static void checkIndex(int index)
    {
        if (index < 0 || index >= N) {
            staticArrayBadIndex(index, N);
        }
    }

    int count;
    T items[N];
};
