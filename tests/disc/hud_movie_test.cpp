// The sample disc's HUD movie as the cooking meter and the HUD's score functions call it: its own
// functions attach the meter's timer, show the time left (with a minus once the food overcooks), the
// just-right bar and the flame, take the timer away, and put up score splashes where the game says (but
// above the level's instruction lines); the score panel shows the time limit once the script sets it.
#include "kits/swf/gameswf.h"
#include "kits/swf/gameswf_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using gameswf::as_value;

gameswf::tu_file* openHud(const char* path)
{
    std::ifstream file(std::string(SIZZLEBROOK_SAMPLE_DISC) + "/" + path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return bytes.empty() ? nullptr : kits::swf::createMemoryFile(bytes);
}

class HudMovie : public testing::Test {
protected:
    void SetUp() override
    {
        kits::swf::reset();
        gameswf::register_file_opener_callback(openHud);
        player = new gameswf::player;
        hud = player->load_file("art/swf/Main_HUD.trf");
        ASSERT_NE(hud, nullptr);
        hud->advance(0.0f);
    }

    void TearDown() override
    {
        hud = nullptr;
        kits::swf::reset();
    }

    std::string text(const char* path)
    {
        as_value value;
        hud->get_variable(path, &value);
        return value.to_string();
    }

    void update(int m10, int m1, int s10, int s1)
    {
        const as_value digits[] = {as_value(m10), as_value(m1), as_value(s10), as_value(s1)};
        hud->call_method("PanMeter.Update", digits, 4);
    }

    gameswf::smart_ptr<gameswf::player> player;
    gameswf::smart_ptr<gameswf::root> hud;
};

TEST_F(HudMovie, TheMetersTimerShowsTheTimeTheBarAndTheFlameUntilItIsTakenAway)
{
    hud->set_variable("timer_name_register", as_value("PanMeter"));
    hud->set_variable("recipe_name_register", as_value("CARROTS"));
    hud->call_method("IV_CreateTimer", nullptr, 0);
    EXPECT_EQ(text("PanMeter.recipe"), "CARROTS");
    EXPECT_EQ(text("PanMeter._x"), "470");
    EXPECT_EQ(text("PanMeter.timer_mc._visible"), "false");
    EXPECT_EQ(text("PanMeter.flame_mc._visible"), "false");
    struct Case {
        int digits[4];
        const char* shown;
    };
    // 75 s, 5 s, no time left, 5 s and 65 s overcooked (the meter's digits, 0 sent as 10).
    const Case cases[] = {{{10, 1, 1, 5}, "01:15"}, {{10, 10, 10, 5}, "00:05"}, {{10, 10, 10, 10}, "00:00"},
                          {{10, 10, 10, -5}, "-00:05"}, {{10, -1, 10, -5}, "-01:05"}};
    for (const Case& c : cases) {
        update(c.digits[0], c.digits[1], c.digits[2], c.digits[3]);
        EXPECT_EQ(text("PanMeter.time"), c.shown);
    }

    hud->call_method("IV_AttachJustRightMeter", nullptr, 0);
    EXPECT_EQ(text("PanMeter.timer_mc._visible"), "true");
    const as_value frames[] = {as_value(0.0), as_value(50.5), as_value(101.0)};
    // The bar shrinks from full on the first frame to nothing on the last.
    const double scales[] = {100, 51, 0};
    for (int i = 0; i < 3; ++i) {
        hud->call_method("PanMeter.timer_mc.gotoAndStop", &frames[i], 1);
        EXPECT_NEAR(atof(text("PanMeter.timer_mc.bar._xscale").c_str()), scales[i], 0.5) << i;
    }
    hud->call_method("PanMeter.RemoveJustRightMeter", nullptr, 0);
    hud->call_method("PanMeter.ShowFlame", nullptr, 0);
    EXPECT_EQ(text("PanMeter.timer_mc._visible"), "false");
    EXPECT_EQ(text("PanMeter.flame_mc._visible"), "true");
    hud->call_method("PanMeter.HideFlame", nullptr, 0);
    EXPECT_EQ(text("PanMeter.flame_mc._visible"), "false");

    hud->call_method("IV_RemoveTimer", nullptr, 0);
    as_value gone;
    EXPECT_FALSE(hud->get_variable("PanMeter", &gone));
}

TEST_F(HudMovie, ScoreSplashesShowWhatWasScoredWhereTheGameSaysAndFade)
{
    struct Case {
        const char* function;
        double points;
        const char* shown;
    };
    const Case cases[] = {{"IV_SpawnScoreSplash", 100, "+100"},          {"IV_SpawnScoreSplash", -10, "-10"},
                          {"IV_SpawnScoreSplashStepComplete", 250, "Step done +250"},
                          {"IV_SpawnScoreSplashPerfect", 500, "Perfect! +500"}, {"IV_SpawnScoreSplashTooHot", 0, "Too hot!"},
                          {"IV_SpawnScoreSplashTooCold", 0, "Too cold!"},     {"IV_SpawnScoreSplashMessage", 50, "+50"}};
    int depth = 100;
    for (const Case& c : cases) {
        hud->set_variable("score_offset_register", as_value(c.points));
        hud->set_variable("score_top_right_x_register", as_value(200.0));
        hud->set_variable("score_top_right_y_register", as_value(300.0));
        hud->call_method(c.function, nullptr, 0);
        const std::string splash = "splash" + std::to_string(++depth);
        EXPECT_EQ(text((splash + ".label").c_str()), c.shown) << c.function;
        EXPECT_EQ(text((splash + "._x").c_str()), "200") << c.function;
        // Lower down they would sit on the instruction lines.
        EXPECT_EQ(text((splash + "._y").c_str()), "280") << c.function;
    }
    hud->set_variable("score_top_right_y_register", as_value(200.0));
    hud->call_method("IV_SpawnScoreSplash", nullptr, 0);
    EXPECT_EQ(text("splash108._y"), "200");
    // Frame by frame of the movie's 30 a second they rise and fade; a second and a half later they are gone.
    for (int i = 0; i < 15; ++i) {
        hud->advance(1.0f / 30);
    }
    EXPECT_LT(atof(text("splash101._y").c_str()), 280.0);
    EXPECT_LT(atof(text("splash101._alpha").c_str()), 100.0);
    for (int i = 0; i < 30; ++i) {
        hud->advance(1.0f / 30);
    }
    as_value gone;
    EXPECT_FALSE(hud->get_variable("splash101", &gone));
    EXPECT_FALSE(hud->get_variable("splash108", &gone));
}

TEST_F(HudMovie, TheTimeLimitShowsBesideTheSecondsOnceTheScriptSetsIt)
{
    for (int i = 0; i < 3; ++i) {
        hud->advance(1.0f / 30);
    }
    as_value unset;
    EXPECT_FALSE(hud->get_variable("time_limit_text", &unset));
    hud->set_variable("time_limit_register", as_value(60.0));
    hud->advance(1.0f / 30);
    EXPECT_EQ(text("time_limit_text"), "/ 60");
    EXPECT_FALSE(hud->get_variable("time_limit_mc", &unset));
}

}  // namespace
