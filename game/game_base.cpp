#include "game/game_base.h"

#include "foundation/memory/scratch_memory.h"
#include "foundation/strings/engine_string.h"
#include "platform/input/controls.h"

void CGameBase::initLowLevelSystems()
{
    initScratchMemory();
    String::initFastHeap();
    initControls();
}

void CGameBase::killLowLevelSystems()
{
    killScratchMemory();
    killControls();
}
