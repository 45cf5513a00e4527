// The objects of one class that are alive now, by address. Scripts name native objects by number: a
// class whose objects have no record of their own to be checked against (as entities have their handle
// slots) keeps one of these as its objects come and go, so that a reference is followed only while it
// names a live object.
//
// A fixed block, so that objects made before the heaps are (statics) can enter it; few objects of such
// a class live at once, so the searches are linear.
#pragma once

#include "foundation/core/fatal.h"
#include "sdk/types.h"

template <int Capacity>
class CLiveObjectTable {
public:
    explicit constexpr CLiveObjectTable(const char* className) : m_className(className), m_objects{}, m_count(0) {}

    // Fatal when the table is full: a class that needs more says so with a larger table.
    void add(const void* object)
    {
        if (m_count == Capacity) {
            GTFO("Too many live %s objects (at most %d)", m_className, Capacity);
        }
        m_objects[m_count++] = object;
    }

    void remove(const void* object)
    {
        // Objects mostly die in the reverse order of their making.
        for (int i = m_count - 1; i >= 0; --i) {
            if (m_objects[i] == object) {
                m_objects[i] = m_objects[--m_count];
                return;
            }
        }
    }

    bool contains(const void* object) const
    {
        for (int i = m_count - 1; i >= 0; --i) {
            if (m_objects[i] == object) {
                return true;
            }
        }
        return false;
    }

    // Forgets the objects that start among the bytes at pointer: the memory they lay in has gone.
    void removeWithin(const void* pointer, size_t bytes)
    {
        const uintptr_t low = reinterpret_cast<uintptr_t>(pointer);
        for (int i = m_count - 1; i >= 0; --i) {
            if (reinterpret_cast<uintptr_t>(m_objects[i]) - low < bytes) {
                m_objects[i] = m_objects[--m_count];
            }
        }
    }

    // Whether any live object of objectSize bytes shares a byte with the bytes at pointer.
    bool overlaps(const void* pointer, size_t bytes, size_t objectSize) const
    {
        const uintptr_t low = reinterpret_cast<uintptr_t>(pointer);
        for (int i = 0; i < m_count; ++i) {
            const uintptr_t object = reinterpret_cast<uintptr_t>(m_objects[i]);
            if (object < low + bytes && low < object + objectSize) {
                return true;
            }
        }
        return false;
    }

    int count() const { return m_count; }
    // The live objects in no particular order.
    const void* get(int index) const { return m_objects[index]; }

private:
    const char* m_className;
    const void* m_objects[Capacity];
    int m_count;
};
