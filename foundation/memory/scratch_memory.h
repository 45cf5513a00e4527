// The scratch stack: a 64 KB last-in-first-out arena for short-lived work buffers.
#pragma once

#include "sdk/types.h"

#include <type_traits>

constexpr int kScratchMemorySize = 65536;

extern void* gScratchMemoryAlloc;
extern u8* gScratchMemory;
extern u8* gScratchMemoryStackPtr;

void initScratchMemory();
void killScratchMemory();
void* pushScratchMemoryFunction(int size, const char* file, int line);
void popScratchMemoryFunction(int size, const char* file, int line);

#define pushScratchMemory(size) pushScratchMemoryFunction((size), __FILE__, __LINE__)
#define popScratchMemory(size) popScratchMemoryFunction((size), __FILE__, __LINE__)

// Types with a clean-up operation are reset through it before their scratch space is popped.
template <typename T>
concept ScratchCleanable = requires(T& object) { object.cleanup(); };

// Holds one object pushed on the scratch stack and pops it when the scope ends.
template <typename T>
class CScratchLocalCleanupHelper {
public:
    CScratchLocalCleanupHelper(T* object, const char* file, int line)
        : mObject(object), mFile(file), mLine(line)
    {
    }
    ~CScratchLocalCleanupHelper()
    {
        if constexpr (ScratchCleanable<T>) {
            if (mObject != nullptr) {
                mObject->cleanup();
            }
        }
        popScratchMemoryFunction(static_cast<int>(sizeof(T)), mFile, mLine);
    }
    CScratchLocalCleanupHelper(const CScratchLocalCleanupHelper&) = delete;
    CScratchLocalCleanupHelper& operator=(const CScratchLocalCleanupHelper&) = delete;

    T* get() const { return mObject; }

private:
    T* mObject;
    const char* mFile;
    int mLine;
};
