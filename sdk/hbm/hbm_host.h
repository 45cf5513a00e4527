// Host control of the Home Button Menu stand-in: the answer a test wants and what the program did.
// Used by tests and the host entry point, never by the system.
#pragma once

#include "sdk/hbm/hbm.h"

namespace sdk::hbm {

// The menu answers this button after the given number of HBMCalc calls (1: at the first). Without an
// answer set the menu closes when a remote presses Home again.
void setAnswer(HBMSelectBtnNum button, int afterFrames);
// Forgets the answer and the records.
void reset();

struct Record {
    bool created;         // between HBMCreate and HBMDelete
    bool soundCreated;    // between HBMCreateSound and HBMDeleteSound
    BOOL adjust;
    HBMDataInfo info;     // as given to HBMCreate
    int showings;         // HBMInit calls
    int calcs;            // HBMCalc calls of the current showing
    int draws;            // HBMDraw calls of the current showing
    int soundUpdates;
    // Remotes whose samples reached the last HBMCalc.
    int remotesSeen;
};
const Record& record();

}  // namespace sdk::hbm
