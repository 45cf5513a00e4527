// The save record as the flash memory holds it, read back in a test or as a test's program ends.
#pragma once

#include "cooking/progress/cooking_save_game_data.h"
#include "foundation/core/console_os.h"
#include "platform/save/save_game.h"

#include <cstdio>
#include <cstring>

// The record in save slot 0; false when the slot holds none.
inline bool readStoredSaveRecord(SCookingSaveRecord& record)
{
    static CSaveGameFileData file;
    static u8 bytes[SCookingSaveRecord::kStoredSize];
    memset(&record, 0, sizeof record);
    int err = 0;
    if (!file.load(0, err)) {
        return false;
    }
    CSaveGameInStream in = file.lockForReading(err);
    if (in.read(bytes, sizeof bytes) != static_cast<int>(sizeof bytes)) {
        return false;
    }
    record.read(bytes);
    return true;
}

// A process-end hook (sdk::os::addProcessEndHook) of a death test: says on standard error what the flash
// holds as the program ends, "the flash holds music volume 77".
inline void sayStoredMusicVolume()
{
    // The read's own wait checks the buttons: the press is already being acted on.
    resetPressed = 0;
    shouldPowerOff = false;
    static SCookingSaveRecord record;
    if (readStoredSaveRecord(record)) {
        fprintf(stderr, "the flash holds music volume %d\n", record.MusicLevel);
    }
}
