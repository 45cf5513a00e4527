// The game object's way with what it owns: made or the program stops, deleted and forgotten.
#pragma once

#include "foundation/core/fatal.h"

// The new object; a failed allocation stops the program.
template <typename T>
T* created(T* object)
{
    if (object == nullptr) {
        GTFO("Out of memory");
    }
    return object;
}

// Deletes the object (null is fine) and clears the pointer.
template <typename T>
void destroy(T*& object)
{
    delete object;
    object = nullptr;
}
