// The slot list behind a named, reference-counted asset cache. Live entries fill slots 0 to
// used - 1 with no gaps; an entry object left in a slot past them is reused by the next allocation.
// The entry type keeps its slot in cacheIndex and its count in referenceCount and names itself
// through getName().
#pragma once

#include "foundation/strings/string_utils.h"

#include <algorithm>
#include <new>

template <typename T, int N>
class CCacheSlots {
public:
    CCacheSlots() : used(0)
    {
        for (int i = 0; i < N; ++i) {
            slots[i] = nullptr;
        }
    }

    // The live entry of that name (any case), or null.
    T* find(const char* name) const
    {
        for (int i = 0; i < used; ++i) {
            if (__kvo_stricmp(slots[i]->getName(), name) == 0) {
                return slots[i];
            }
        }
        return nullptr;
    }

    // The next free entry with no references; null when all N are live or memory runs out.
    T* allocate()
    {
        if (used >= N) {
            return nullptr;
        }
        T* entry = slots[used];
        if (entry == nullptr) {
            entry = new (std::nothrow) T;
            if (entry == nullptr) {
                return nullptr;
            }
            slots[used] = entry;
        }
        entry->cacheIndex = used;
        entry->referenceCount = 0;
        ++used;
        return entry;
    }

    // Takes a live entry out, moving the last live one into its slot, and deletes it.
    void remove(T* entry)
    {
        const int slot = entry->cacheIndex;
        --used;
        slots[slot] = slots[used];
        slots[slot]->cacheIndex = slot;
        slots[used] = nullptr;
        delete entry;
    }

    // Deletes every live entry without references; the others keep their order and get new slots.
    void removeUnused()
    {
        int kept = 0;
        for (int i = 0; i < used; ++i) {
            T* const entry = slots[i];
            if (entry->referenceCount == 0) {
                delete entry;
                continue;
            }
            entry->cacheIndex = kept;
            slots[kept++] = entry;
        }
        for (int i = kept; i < used; ++i) {
            slots[i] = nullptr;
        }
        used = kept;
    }

    // The live entries something references, sorted by name (any case, or by the cache's own order
    // when it gives one), as memory reports list them; listed has room for N. Returns how many.
    int listReferencedByName(T** listed, bool (*before)(const T* left, const T* right) = nullptr) const
    {
        int count = 0;
        for (int i = 0; i < used; ++i) {
            if (slots[i]->referenceCount > 0) {
                listed[count++] = slots[i];
            }
        }
        if (before != nullptr) {
            std::sort(listed, listed + count, before);
        } else {
            std::sort(listed, listed + count, [](const T* left, const T* right) {
                return __kvo_stricmp(left->getName(), right->getName()) < 0;
            });
        }
        return count;
    }

    int getUsedCount() const { return used; }
    // A live entry (index below the used count).
    T* getEntry(int index) const { return slots[index]; }

private:
    T* slots[N];
    int used;
};
