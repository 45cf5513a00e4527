// The Home Button Menu ready to open over a test's disc, closing by its own button after one pass of
// its loop, and put away again after the test.
#pragma once

#include "render/gx/home_menu.h"
#include "sdk/hbm/hbm_host.h"
#include "tests/support/disc_folder.h"
#include "tools/lib/home_button/home_button_files.h"

inline void prepareHomeMenu(const TempDiscFolder& folder)
{
    for (const auto& file : homeButtonFiles()) {
        folder.write(std::string(CWiiHomeMenu::kDataFolder) + "/" + file.first, file.second);
    }
    // The menu's heap stays for the whole run; the files are read into it afresh.
    if (g_pHbmHeapMemory != nullptr) {
        g_HbmHeap.reset();
    }
    CWiiHomeMenu::Initialize();
    sdk::hbm::reset();
    sdk::hbm::setAnswer(HBM_SELECT_HOMEBTN, 1);
}

inline void putHomeMenuAway()
{
    CWiiHomeMenu::mInitialized = false;
    CWiiHomeMenu::mShowing = false;
    sdk::hbm::reset();
}
