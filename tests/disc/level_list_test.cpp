// The built sample disc's level list, read as the engine's level chooser reads it.
#include "foundation/files/file_info.h"
#include "foundation/strings/str_list.h"
#include "game/menus/select_level_menu.h"
#include "sdk/dvd/dvd_host.h"

#include <gtest/gtest.h>

namespace {

TEST(SampleDiscLevelList, TheLevelChooserOffersTheFrontEndAndTheChallenge)
{
    sdk::dvd::setDiscRoot(SIZZLEBROOK_SAMPLE_DISC);
    sdk::dvd::resetDrive();
    resetGetFileInfoHooks();
    addGetFileInfoHook(getLocalFileInfo);
    CStrList names;
    CSelectLevelMenu::readLevelList(names);
    resetGetFileInfoHooks();
    sdk::dvd::resetDrive();
    sdk::dvd::setDiscRoot("");
    ASSERT_EQ(names.getCount(), 2);
    // In the chooser's sorted order.
    EXPECT_STREQ(names.get(0), "KitchenChallenge.lvl");
    EXPECT_STREQ(names.get(1), "MainMenuAlpha.lvl");
}

}  // namespace
