#pragma once

// The flash memory of a save test: a folder of the test's own, no save slot filled and no storage device
// chosen, as a run finds them when it starts.

#include "platform/save/save_game.h"
#include "sdk/nand/nand_host.h"

#include <string>

// Points the flash memory at FOLDER and puts the save slot and the storage settings back; false when the
// folder cannot serve as the flash memory.
inline bool useFreshFlashMemory(const std::string& folder)
{
    sdk::nand::reset();
    if (!sdk::nand::setRoot(folder.c_str())) {
        return false;
    }
    gSaveGames[0] = CSaveGameFileData();
    gStorageDeviceId = -1;
    bDisableAllMemunitAccess = false;
    bEnforceMemunitWaitPeriods = false;
    return true;
}
