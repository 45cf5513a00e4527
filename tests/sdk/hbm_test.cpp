// The Home Button Menu stand-in: the answer a test sets, or a second Home press, closes it.
#include "sdk/hbm/hbm.h"
#include "sdk/hbm/hbm_host.h"

#include <gtest/gtest.h>

namespace {

// Gives each test a freshly reset menu, created before it is initialised, and tears it down again
// so that an answer set by one test cannot reach the next.
class HomeButtonMenuLibrary : public testing::Test {
protected:
    void SetUp() override
    {
        sdk::hbm::reset();
        // One buffer serves all four pointers, since HBMCreate stops the program when the data or
        // memory is missing.
        info.layoutBuf = info.msgBuf = info.configBuf = info.mem = work;
        HBMCreate(&info);
        HBMInit();
    }

    void TearDown() override
    {
        HBMDelete();
        sdk::hbm::reset();
    }

    HBMDataInfo info = {};
    u8 work[64] = {};
};

TEST_F(HomeButtonMenuLibrary, TheSetAnswerComesAfterItsFrames)
{
    // With 3 the first two HBMCalc calls still return HBM_SELECT_NULL and the third returns the
    // button.
    sdk::hbm::setAnswer(HBM_SELECT_BTN1, 3);
    HBMControllerData controllers = {};
    EXPECT_EQ(HBMCalc(&controllers), HBM_SELECT_NULL);
    EXPECT_EQ(HBMCalc(&controllers), HBM_SELECT_NULL);
    EXPECT_EQ(HBMCalc(&controllers), HBM_SELECT_BTN1);
    EXPECT_EQ(HBMGetSelectBtnNum(), HBM_SELECT_BTN1);
    EXPECT_EQ(sdk::hbm::record().calcs, 3);
}

TEST_F(HomeButtonMenuLibrary, WithoutAnAnswerAHomePressClosesTheMenu)
{
    KPADStatus samples[1] = {};
    HBMControllerData controllers = {};
    // Only slot 2 gets samples, so one remote is seen.
    controllers.wiiCon[2].kpad = samples;
    EXPECT_EQ(HBMCalc(&controllers), HBM_SELECT_NULL);
    EXPECT_EQ(sdk::hbm::record().remotesSeen, 1);
    samples[0].trig = WPAD_BUTTON_HOME;
    EXPECT_EQ(HBMCalc(&controllers), HBM_SELECT_HOMEBTN);
}

TEST_F(HomeButtonMenuLibrary, MissingDataStopsTheMenu)
{
    HBMDataInfo empty = {};
    // The exit happens in a child process, so the test program itself goes on.
    EXPECT_EXIT(HBMCreate(&empty), testing::ExitedWithCode(3), "HBMCreate: the menu's data or memory is missing");
}

}  // namespace
