#include "cooking/gestures/scoring_manager.h"

#include "foundation/memory/platform_heap.h"
#include "sdk/os/os.h"

namespace {

void reportHeap(const char* label, mspace heap)
{
    if (heap == nullptr) {
        return;
    }
    const mspace_info info = mspace_get_info(heap);
    OSReport("%s: capacity %zu, used %zu in %zu blocks, free %zu, largest free %zu\n", label, info.capacity,
             info.usedBytes, info.usedBlocks, info.freeBytes, info.largestFreeBlock);
}

}  // namespace

void DumpMemoryUsage(const char* /*name*/, int /*type*/)
{
    reportHeap("MEM1", gDLMem1Base);
    reportHeap("MEM2", gDLMem2Base);
}

// The scoring tables arrive with the challenges; nothing is read or held yet.
void ScoreMgr_LoadXML() {}
void ScoreMgr_Unload() {}
