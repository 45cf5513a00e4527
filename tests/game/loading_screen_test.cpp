#include "foundation/core/console_os.h"
#include "foundation/files/loading_progress.h"
#include "foundation/strings/str_list.h"
#include "foundation/text/region.h"
#include "game/game.h"
#include "game/level_indicator.h"
#include "platform/time/clock.h"
#include "platform/time/frame_time.h"
#include "script/debug/debug_keys.h"
#include "ui/menus/menu_item.h"
#include "render/bit_font.h"
#include "tests/render/bit_font_text.h"
#include "tests/render/render_fixture.h"
#include "ui/elements/game_fonts.h"
#include "ui/screens/wii_strap_screen.h"
#include "world/portal_set.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const OSTime kMs = OSMillisecondsToTicks(1);

}  // namespace

class LoadingScreenTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        writeTexture("ui/loadingscreen/mainmenualpha.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFF0000FFu));
        writeTexture("ui/LoadingScreen/LS_ONLY_text_glow.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFFFFFFu));
    }

    void TearDown() override
    {
        gLevelIndicator->stop(true);
        RenderTest::TearDown();
    }

    // A checkpoint after the clock moved on.
    static int framesAfter(int milliseconds)
    {
        const int before = gLevelIndicator->getFramesDrawn();
        sdk::os::advanceClock(milliseconds * kMs);
        gLevelIndicator->render(1);
        return gLevelIndicator->getFramesDrawn() - before;
    }

    // The pictures are paced by the game's frame clock, which presses the key it is given on its Nth
    // frame.
    class CKeyedGame : public CGame {
    public:
        void computeFrameTime(float maxFramesPerSecond) override
        {
            CGame::computeFrameTime(maxFramesPerSecond);
            if (++frames == keyFrame) {
                gKey->press(key);
            }
        }
        int frames = 0;
        int keyFrame = -1;
        int key = 0;
    };
    CKeyedGame game;
};

TEST_F(LoadingScreenTest, APictureShowsThreeFramesThenItsTimeOnTheGamesClockOrUntilAKeyEndsIt)
{
    gLockTo30Hz = true;
    game.initFrameTime();
    int before = gLevelIndicator->getFramesDrawn();
    u32 start = getTimeMs();
    gLevelIndicator->displayImage("ui\\loadingscreen\\mainmenualpha.tga", 0.1f);
    // Three frames, then frames paced by the game's clock until the tenth of a second is used up.
    const int frames = gLevelIndicator->getFramesDrawn() - before;
    EXPECT_GT(frames, 3);
    EXPECT_EQ(game.frames, frames - 3);
    EXPECT_GE(getTimeMs() - start, 100u);
    EXPECT_TRUE(colourAt(320, 300, 0x0000FF));

    // Afterwards the frame clock starts afresh and the input of the picture is gone.
    game.processTime = 0.5f;
    gKey->press(kMenuKeyDown);
    gLevelIndicator->displayImage("ui\\loadingscreen\\mainmenualpha.tga", 0.1f);
    EXPECT_FLOAT_EQ(game.processTime, 1.0f / 15.0f);
    EXPECT_EQ(gKey->pressed(kMenuKeyDown), 0);

    // A time of 0 holds the picture until Enter, Escape or the menu key.
    for (const int key : {0x1c, 1, 0x20c}) {
        game.frames = 0;
        game.keyFrame = 20;
        game.key = key;
        before = gLevelIndicator->getFramesDrawn();
        gLevelIndicator->displayImage("ui\\loadingscreen\\mainmenualpha.tga", 0.0f);
        EXPECT_EQ(gLevelIndicator->getFramesDrawn() - before, 3 + 20) << key;
        EXPECT_EQ(gKey->pressed(key), 0) << key;
    }
}

TEST_F(LoadingScreenTest, CheckpointsDrawAtMostEverySeventyFiveMilliseconds)
{
    const u32 now = getTimeMs();
    gLevelIndicator->start(5, "level1.lvl");
    EXPECT_GE(gLevelIndicator->getFramesDrawn(), 3);
    EXPECT_EQ(gLevelIndicator->getStopTime(), now + 900000u) << "15 minutes ahead during a load";
    EXPECT_STREQ(gLevelIndicator->getPicture().name, "ui\\loadingscreen\\mainmenualpha.tga");
    EXPECT_STREQ(gLevelIndicator->getTitle(), "LevelDisplayTag_level1");
    EXPECT_EQ(gLevelIndicator->getNeonColor(), 0xFFFFFFFFu);

    EXPECT_EQ(framesAfter(80), 1);
    EXPECT_EQ(framesAfter(0), 0) << "no alarm since the last frame";
    EXPECT_EQ(framesAfter(50), 0) << "the alarm ticked but 75 ms have not passed";
    EXPECT_EQ(framesAfter(30), 1);
    EXPECT_TRUE(colourAt(320, 300, 0x0000FF)) << "the fallback picture fills the screen";

    gLevelIndicator->disableRender();
    gLevelIndicator->disableRender();
    gLevelIndicator->enableRender();
    EXPECT_EQ(framesAfter(200), 0);
    gLevelIndicator->enableRender();
    EXPECT_EQ(framesAfter(200), 1);

    gLevelIndicator->update(nullptr, 0);
    EXPECT_EQ(gLevelIndicator->getStep(), 1);
    gLevelIndicator->stop(false);
    EXPECT_FALSE(gLevelIndicator->isActive());
    EXPECT_EQ(framesAfter(200), 0) << "the alarm is cancelled";
}

TEST_F(LoadingScreenTest, CheckpointsFromInsideTheScreensOwnWorkDrawNothingAndTheBarShowsItsMaterial)
{
    writeTexture("green.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFF00FF00u));
    startMaterialCache();
    SMaterialDesc bar;
    bar.diffuse[0] = "green";
    writeMaterial(loadAnimMaterial, bar);
    registerLoadingScreenCallbacks();
    gLevelIndicator->start(5, "level1.lvl");
    EXPECT_EQ(framesAfter(80), 1);

    // Re-caching reads the bar's material and texture from the disc; each read reports progress,
    // which reaches the screen while it is busy caching and must not draw.
    sdk::os::advanceClock(200 * kMs);
    const int frames = gLevelIndicator->getFramesDrawn();
    const int steps = gLevelIndicator->getStepCounter();
    gLevelIndicator->cache();
    EXPECT_GT(gLevelIndicator->getStepCounter(), steps) << "the reads did report";
    EXPECT_EQ(gLevelIndicator->getFramesDrawn(), frames);
    ASSERT_NE(gLevelIndicator->getLoadBarMaterial(), nullptr);
    EXPECT_STREQ(gLevelIndicator->getLoadBarMaterial()->name, "loading_bar");

    EXPECT_EQ(framesAfter(0), 1) << "the frame that was due is drawn at the next checkpoint";
    EXPECT_TRUE(colourAt(320, 42, 0x00FF00)) << "the bar across the top";
    EXPECT_TRUE(colourAt(320, 60, 0x0000FF));

    gLevelIndicator->stop(true);
    setLoadingProgressCallback(nullptr);
    gLevelIndicator->kill();
    EXPECT_EQ(gLevelIndicator->getLoadBarMaterial(), nullptr);
    CMaterialCache::kill();
}

TEST_F(LoadingScreenTest, AFourByThreePictureOnAWideScreenKeepsFortyPixelBars)
{
    writeTexture("ui/LoadingScreen/level2.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFF0000u));
    CMini3D::wideScreenFlag = 1;
    gLevelIndicator->start(5, "level2.lvl");
    EXPECT_STREQ(gLevelIndicator->getPicture().name, "ui\\LoadingScreen\\level2.tex");
    EXPECT_FALSE(gLevelIndicator->hasWideScreenPicture());
    EXPECT_TRUE(colourAt(20, 240, 0x000000));
    EXPECT_TRUE(colourAt(50, 240, 0xFF0000));
    EXPECT_TRUE(colourAt(620, 240, 0x000000));
    EXPECT_TRUE(colourAt(590, 240, 0xFF0000));
    gLevelIndicator->stop(true);

    writeTexture("ui/LoadingScreen/level2_ws.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFF00FF00u));
    gLevelIndicator->start(5, "level2.lvl");
    EXPECT_TRUE(gLevelIndicator->hasWideScreenPicture());
    EXPECT_TRUE(colourAt(20, 240, 0x00FF00));
    gLevelIndicator->stop(true);

    // A name too long for a texture handle falls back to the default picture.
    const std::string longName(80, 'x');
    gLevelIndicator->start(5, longName.c_str());
    EXPECT_STREQ(gLevelIndicator->getPicture().name, "ui\\loadingscreen\\mainmenualpha.tga");
}

namespace {

// The level loop with loading and readying replaced by a journal of what each level found.
class CReminderLoopGame : public CGame {
public:
    bool loadLevel(const char* fileName, String& /*error*/) override
    {
        snprintf(levelName, sizeof levelName, "%.*s", static_cast<int>(strcspn(fileName, ".")), fileName);
        gHeroCount = 1;
        return true;
    }
    bool getReady(CStrList& /*errors*/, CStrList& /*warnings*/) override { return true; }
    void resetCaches() override { journal.push_back("resetCaches"); }
    void gameLoop() override
    {
        journal.push_back(std::string("run ") + levelName + (gWiiStrapScreen != nullptr ? " reminder" : "") +
                          " set " + gPortalSet.getName());
        snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", next);
        next = "";
        gSaveGameId = -1;
    }

    std::vector<std::string> journal;
    const char* next = "Cellar.lvl";
};

}  // namespace

TEST_F(LoadingScreenTest, AFullReloadUnderTheWristStrapReminderKeepsTheSetUntilTheLoadWaitedItOut)
{
    for (const char* name : {"strap_reminder", "strap_reminder2", "legal_screen"}) {
        writeTexture(std::string("ui/en/") + name + ".tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFF0000u));
    }
    // The reminder counts its time from its making, so the wait is measured from there.
    const u32 start = getTimeMs();
    gWiiStrapScreen = new WiiStrapScreen;
    snprintf(gPortalSet.name, sizeof gPortalSet.name, "%s", "Pantry");
    CReminderLoopGame game;
    snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", "Kitchen.lvl");
    game.loadStateAndRun();
    // The reminder's own count: 5.5 s, three times 5 s and its fade, then the legal screen's 5 s.
    EXPECT_GE(getTimeMs() - start, 26000u) << "the first load's end waited for the reminder";
    const std::vector<std::string> expected = {"run Kitchen reminder set Pantry", "resetCaches", "run Cellar set "};
    EXPECT_EQ(game.journal, expected);
    EXPECT_EQ(gWiiStrapScreen, nullptr);
    delete gWiiStrapScreen;
    gWiiStrapScreen = nullptr;
    gPortalSet.unload();
}

TEST(GameFonts, TheScreenScaleFollowsTheSmallerAxis)
{
    const s32 width = PIXX;
    const s32 height = PIXY;
    PIXX = 640;
    PIXY = 448;
    scaleFontsToScreenResolution();
    EXPECT_FLOAT_EQ(gFontScale, 0.93333334f);
    PIXY = 480;
    scaleFontsToScreenResolution();
    EXPECT_FLOAT_EQ(gFontScale, 1.0f);
    PIXX = width;
    PIXY = height;
    killFonts();
    EXPECT_EQ(gTitleFont, nullptr);
    EXPECT_EQ(gDebugFont, nullptr);
}

namespace {

const char* bigFontName()
{
    return "ui\\big";
}
const char* middleFontName()
{
    return "ui\\middle";
}
const char* littleFontName()
{
    return "ui\\little";
}

}  // namespace

TEST(GameFonts, TheProjectNamesTheLargeMediumAndSmallFonts)
{
    TempDiscFolder folder;
    // Told apart by their numbers of glyphs.
    const struct {
        const char* file;
        const char* glyphs;
    } files[] = {{"big", "A"}, {"middle", "AB"}, {"little", "ABC"}, {"font_QM_small", "ABCD"}};
    for (const auto& f : files) {
        folder.write(std::string("data/ui/") + f.file + ".fnt", version3(f.glyphs, static_cast<int>(strlen(f.glyphs))));
    }
    const SFontFileNameHooks saved = gFontFileNameHooks;
    gFontFileNameHooks = SFontFileNameHooks{bigFontName, middleFontName, littleFontName};
    initFonts();
    gFontFileNameHooks = saved;
    ASSERT_NE(gMatrixFont, nullptr);
    EXPECT_EQ(gQMLargeFont->charCount, 1u);
    EXPECT_EQ(gQMMediumFont->charCount, 2u);
    EXPECT_EQ(gQMSmallFont->charCount, 3u);
    EXPECT_EQ(gMatrixFont->charCount, 4u) << "the matrix font keeps its own name";
    EXPECT_EQ(gTitleFont, gQMLargeFont);
    EXPECT_EQ(gHudFont, gQMSmallFont);
    killFonts();
}

TEST(TemperatureTags, FahrenheitBecomesCelsiusOnTheDial)
{
    CGameBase base;
    base.displayCelsius = true;
    const struct {
        const char* text;
        const char* converted;
    } cases[] = {
        {"Bake at <deg>350</deg> degrees", "Bake at 175 degrees"},
        {"<deg>375</deg>", "190"},
        {"<deg>450</deg>", "225"},
        {"<deg>400</deg>", "205"},
        {"<deg>212</deg>", "100"},
        {"Heat to <deg>350", ""},
        {"<deg></deg>", ""},
        {"<deg>212</deg><deg-sym> and <deg>400</deg>", "100[Undefined text tag 'DEGREES_C'] and 205"},
        {"no tags", "no tags"},
    };
    for (const auto& c : cases) {
        DynamicString out;
        CGame::ConvertCustomTags(c.text, out);
        EXPECT_STREQ(out, c.converted) << c.text;
    }
    // A long entry with its tag late is converted whole, the text before the tag and after it.
    const std::string before(1100, 'b');
    const std::string after(300, 'a');
    DynamicString longOut;
    CGame::ConvertCustomTags((before + "<deg>450</deg>" + after + "<deg>350</deg>.").c_str(), longOut);
    EXPECT_TRUE(std::string(longOut) == before + "225" + after + "175.") << strlen(longOut) << " characters";
    EXPECT_TRUE(CGame::CustomTagFind("a <deg-sym>"));
    EXPECT_FALSE(CGame::CustomTagFind("a <deg"));
    base.displayCelsius = false;
    DynamicString out;
    CGame::ConvertCustomTags("<deg>350</deg><deg-sym>", out);
    EXPECT_STREQ(out, "350[Undefined text tag 'DEGREES_F']");
    EXPECT_EQ(CGame::ResolveGameDatabaseTag("LevelDisplayTag_x"), nullptr);
}

// A degree number at the int's ends went through a float and came out tens of degrees off (2147483647 read
// 1193046530 where (F - 32) x 5 / 9 is 1193046452.8). Every number converts exactly, truncated, then to the
// dial's mark of 5 (up from a remainder of 3 or 4), at both ends and next to them; a number past the int reads
// as its nearest end; without the Celsius flag the number stays as it is.
TEST(TemperatureTags, TheIntsEndsConvertExactlyWithinTheDial)
{
    CGameBase base;
    base.displayCelsius = true;
    const struct {
        long long fahrenheit;
        int celsius;
    } cases[] = {
        {2147483647LL, 1193046450},  {2147483646LL, 1193046450},   {2147483600LL, 1193046425},
        {99999999999LL, 1193046450}, {-2147483648LL, -1193046485}, {-2147483647LL, -1193046485},
        {-2147483600LL, -1193046460}, {-99999999999LL, -1193046485}, {0, -15}, {32, 0}, {-40, -40}, {41, 5},
        {212, 100}, {400, 205},
    };
    for (const auto& c : cases) {
        const long long f = c.fahrenheit < INT32_MIN ? INT32_MIN : (c.fahrenheit > INT32_MAX ? INT32_MAX : c.fahrenheit);
        const long double exact = (static_cast<long double>(f) - 32.0L) * 5.0L / 9.0L;
        EXPECT_EQ(c.celsius % 5, 0) << c.fahrenheit;
        EXPECT_LT(std::fabs(static_cast<long double>(c.celsius) - exact), 5.0L) << c.fahrenheit;
        DynamicString out;
        CGame::ConvertCustomTags(("<deg>" + std::to_string(c.fahrenheit) + "</deg>").c_str(), out);
        EXPECT_STREQ(out, std::to_string(c.celsius).c_str()) << c.fahrenheit;
    }
    base.displayCelsius = false;
    for (const char* number : {"2147483647", "-2147483648"}) {
        DynamicString out;
        CGame::ConvertCustomTags((std::string("<deg>") + number + "</deg>").c_str(), out);
        EXPECT_STREQ(out, number);
    }
}

TEST(RegionDeathTest, SettingsPickTheLanguages)
{
    // The region is read once per process, so each case runs in a process of its own.
    EXPECT_EXIT(
        {
            TempDiscFolder folder;
            exit(!isEuroSKU() && isLanguageSupported(0) && !isLanguageSupported(1) &&
                         isLanguageSupportedHardwareQuery(3)
                     ? 0
                     : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            TempDiscFolder folder;
            folder.write("settings.ini", "[game]\nregion=eu\n");
            exit(isEuroSKU() && isLanguageSupported(7) && isLanguageSupported(4) && !isLanguageSupported(5) &&
                         !isLanguageSupportedHardwareQuery(0)
                     ? 0
                     : 1);
        },
        testing::ExitedWithCode(0), "");
}
