// The disc-error screens and the ROM font they draw with: each drive state's message, drawn where it
// belongs and taken down when the drive is well; Reset during a screen; the fatal screen; the wrap of
// long messages; the platform's fixed translations.
#include "foundation/core/console_os.h"
#include "foundation/files/file_info.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "game/disc_error_screens.h"
#include "render/gx/home_menu.h"
#include "render/rom_font.h"
#include "render/texture_cache.h"
#include "sdk/dvd/dvd_host.h"
#include "sdk/os/os_font.h"
#include "sdk/sc/sc.h"
#include "sdk/sc/sc_host.h"
#include "sdk/vi/vi.h"
#include "sdk/vi/vi_host.h"
#include "tests/platform/sound_test_support.h"
#include "tests/render/wiirend_fixture.h"
#include "tools/lib/archives/message_table_writer.h"
#include "tools/lib/texture/tex_writer.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr float kLineHeight = 24.0f;

// The frame buffer the last present copied into.
const u8* lastCopiedFrame()
{
    return static_cast<const u8*>(frameBuffer[1 - nextFrameBufferToCopyTo]);
}

// The first row of the frame buffer (4:2:2, two bytes a pixel) holding bright pixels, or -1.
int firstBrightRow(const u8* xfb, int width, int height)
{
    for (int y = 0; y < height; ++y) {
        const u8* row = xfb + static_cast<size_t>(y) * width * 2;
        for (int x = 0; x < width * 2; x += 2) {
            if (row[x] > 200) {
                return y;
            }
        }
    }
    return -1;
}

// What a screen looked like while it was up, taken at every retrace.
struct SScreenWatch {
    int retraces = 0;
    int firstTextRow = -1;
    int soundPauses = -1;
    bool handling = false;
    int pressResetAfter = -1;
};
SScreenWatch sWatch;

void watchRetrace(u32 /*count*/)
{
    ++sWatch.retraces;
    if (g_HandlingDVDError) {
        sWatch.handling = true;
        sWatch.soundPauses = gSound != nullptr ? gSound->getPauseCount() : -1;
        sWatch.firstTextRow = firstBrightRow(lastCopiedFrame(), 640, 456);
    }
    if (sWatch.pressResetAfter >= 0 && sWatch.retraces >= sWatch.pressResetAfter) {
        sdk::os::pressReset();
    }
}

// A message table holding one entry (tag and text), as its file would be.
std::string messageTable(const std::string& tag, const std::string& text)
{
    std::string table;
    std::string error;
    EXPECT_TRUE(buildMessageTable({{tag, text}}, 0, table, error)) << error;
    return table;
}

float widthOf(const char* text)
{
    return gROMFont->getTextWidth(text);
}

class DiscErrorScreens : public sound_test::SoundTestOn<WiiRendTest> {
protected:
    void SetUp() override
    {
        SoundTestOn::SetUp();
        String error;
        ASSERT_TRUE(CMini3D::setAcceleration(error));
        addGetFileInfoHook(getLocalFileInfo);
        startSound();
        resetPressed = 0;
        shouldPowerOff = false;
        OSSetResetCallback(resetButtonPressedCallback);
        OSSetPowerCallback(powerButtonPressedCallback);
        CWiiHomeMenu::mInitialized = false;
        CROMFont::InitSDM();
        gROMFont->init();
        gROMFont->scale = 1.0f;
        sWatch = SScreenWatch();
        VISetPostRetraceCallback(watchRetrace);
    }

    void TearDown() override
    {
        VISetPostRetraceCallback(nullptr);
        OSSetResetCallback(nullptr);
        OSSetPowerCallback(nullptr);
        sdk::vi::setFramesFolder(nullptr);
        killMessage();
        SoundTestOn::TearDown();
    }

    // Where the first line of a message of that many lines starts, in frame buffer rows: the body of
    // a capital begins six texels into the cell; the frame buffer has 456 of the screen's 480 lines.
    static int expectedFirstRow(int lines)
    {
        const float top = (480.0f - kLineHeight * (lines + 3)) * 0.5f;
        return static_cast<int>((top + 6.0f) * 456.0f / 480.0f);
    }
};

TEST_F(DiscErrorScreens, EachDriveStateShowsItsMessageUntilTheDriveIsWell)
{
    char insertText[256];
    formatInsertDiscText(insertText, sizeof insertText);
    struct Case {
        s32 status;
        const char* text;
        bool reissue;
    };
    const Case cases[] = {
        {DVD_STATE_NO_DISK, insertText, false},
        {DVD_STATE_WRONG_DISK, insertText, true},
        {DVD_STATE_RETRY, kCannotReadDiscMessage, false},
    };
    for (const Case& c : cases) {
        CStrList lines;
        wrapText(c.text, lines, 0.844f * PIXX);
        sWatch = SScreenWatch();
        sdk::dvd::injectDriveError(c.status, 3);
        const u32 framesBefore = static_cast<u32>(currentFrameNumber);

        EXPECT_EQ(checkDVDStatusCode(c.status), c.reissue) << "status " << c.status;

        // A frame before each look at the drive: three looks find the error, the fourth finds it well.
        EXPECT_EQ(static_cast<u32>(currentFrameNumber) - framesBefore, 4u) << "status " << c.status;
        EXPECT_TRUE(sWatch.handling);
        EXPECT_EQ(sWatch.soundPauses, 1) << "sound is off while the message is up";
        EXPECT_NEAR(sWatch.firstTextRow, expectedFirstRow(lines.getCount()), 2) << "status " << c.status;
        EXPECT_FALSE(g_HandlingDVDError);
        EXPECT_EQ(gSound->getPauseCount(), 0);
        EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);
    }
}

TEST_F(DiscErrorScreens, TheInsertDiscMessageNamesTheGameAndKeepsTwoBlanks)
{
    char text[256];
    formatInsertDiscText(text, sizeof text);
    EXPECT_STREQ(text, "Please insert the\nSizzlebrook  \ndisc.");
    CStrList lines;
    wrapText(text, lines, 0.844f * PIXX);
    ASSERT_EQ(lines.getCount(), 3);
    EXPECT_STREQ(lines.get(1), "Sizzlebrook  ");
}

TEST_F(DiscErrorScreens, TheMessageTableWordingIsUsedOnlyWhenItTakesTheSameStrings)
{
    struct Case {
        const char* wording;
        const char* expected;
    };
    const Case cases[] = {
        {"Bitte die\n%s %s\nDisc einlegen.", "Bitte die\nSizzlebrook \nDisc einlegen."},
        {"100%% %s%s", "100% Sizzlebrook"},
        {"Bitte %d %s", "Please insert the\nSizzlebrook  \ndisc."},
        {"Bitte %s %s %s", "Please insert the\nSizzlebrook  \ndisc."},
        {"Bitte %n%s", "Please insert the\nSizzlebrook  \ndisc."},
        {"Bitte nur %s", "Please insert the\nSizzlebrook  \ndisc."},
    };
    for (const Case& c : cases) {
        const std::string file = messageTable(kInsertDiscMessage, c.wording);
        CInStreamMemory stream(file.data(), static_cast<int>(file.size()));
        String error;
        ASSERT_TRUE(loadBinary(stream, error)) << static_cast<const char*>(error);
        char text[256];
        formatInsertDiscText(text, sizeof text);
        EXPECT_STREQ(text, c.expected) << c.wording;
    }
}

TEST_F(DiscErrorScreens, AShownFrameIsWrittenWithTheMessage)
{
    const std::string frames = folder.root + "/frames";
    ASSERT_TRUE(sdk::vi::setFramesFolder(frames.c_str()));
    sdk::dvd::injectDriveError(DVD_STATE_NO_DISK, 4);
    checkDVDStatusCode(DVD_STATE_NO_DISK);
    // The frames of the screen reach the display over the next retraces.
    for (int i = 0; i < 4; ++i) {
        VIWaitForRetrace();
    }
    sdk::vi::setFramesFolder(nullptr);

    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(frames)) {
        files.push_back(entry.path().string());
    }
    ASSERT_FALSE(files.empty());
    std::sort(files.begin(), files.end());
    int textPixels = 0;
    int strayPixels = 0;
    for (const std::string& path : files) {
        png_image image = {};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()) != 0) << path;
        image.format = PNG_FORMAT_RGB;
        std::vector<u8> pixels(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0);
        const int firstRow = expectedFirstRow(3) - 2;
        const int lastRow = firstRow + static_cast<int>(3 * kLineHeight * 0.95f) + 4;
        for (u32 y = 0; y < image.height; ++y) {
            for (u32 x = 0; x < image.width; ++x) {
                const u8* p = &pixels[(y * image.width + x) * 3];
                if (p[0] < 200 || p[1] < 200 || p[2] < 200) {
                    continue;
                }
                const bool inText = static_cast<int>(y) >= firstRow && static_cast<int>(y) <= lastRow &&
                                    x > 160 && x < 480;
                (inText ? textPixels : strayPixels) += 1;
            }
        }
    }
    EXPECT_GT(textPixels, 300) << "white text in the middle of the screen";
    EXPECT_EQ(strayPixels, 0);
}

TEST_F(DiscErrorScreens, ResetDuringADiscErrorRestartsTheConsole)
{
    // The disc stays out far longer than it takes to press Reset; should Reset fail, the screen ends
    // when the disc returns and the test sees a normal exit.
    sdk::dvd::injectDriveError(DVD_STATE_NO_DISK, 200);
    sWatch.pressResetAfter = 5;
    const auto showScreen = [] {
        checkDVDStatusCode(DVD_STATE_NO_DISK);
        exit(1);
    };
    EXPECT_EXIT(showScreen(), testing::ExitedWithCode(0), "restart");
}

TEST_F(DiscErrorScreens, AFatalDriveErrorShowsTheConsoleFatalScreen)
{
    EXPECT_EXIT(checkDVDStatusCode(DVD_STATE_FATAL_ERROR), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "An error has occurred.\n\nPress the Eject Button, remove the disc,");
}

// A message table may give a key no text: the screen is then one empty line, shown until the drive is well.
TEST_F(DiscErrorScreens, AnEmptyMessageShowsABlankScreenUntilTheDriveIsWell)
{
    CStrList lines;
    wrapText("", lines, 0.844f * PIXX);
    ASSERT_EQ(lines.getCount(), 1);
    EXPECT_STREQ(lines.get(0), "");
    sdk::dvd::injectDriveError(DVD_STATE_NO_DISK, 3);
    EXPECT_EQ(wiiDVDRetry("", DVD_STATE_NO_DISK), DVD_STATE_END);
    EXPECT_FALSE(g_HandlingDVDError);
}

TEST_F(DiscErrorScreens, LongMessagesWrapAtBlanksAndLineFeeds)
{
    const float limit = 0.844f * PIXX;
    CStrList lines;
    wrapText(kCannotReadDiscMessage, lines, limit);
    ASSERT_GE(lines.getCount(), 2);
    std::string joined;
    for (int i = 0; i < lines.getCount(); ++i) {
        EXPECT_LE(widthOf(lines.get(i)), limit) << lines.get(i);
        joined += (i > 0 ? " " : "") + std::string(lines.get(i));
    }
    EXPECT_EQ(joined, kCannotReadDiscMessage);

    wrapText(kFatalDiscErrorKey, lines, limit);
    ASSERT_EQ(lines.getCount(), 6);
    EXPECT_STREQ(lines.get(1), "");
    EXPECT_STREQ(lines.get(5), "for further instructions.");
}

TEST_F(DiscErrorScreens, AVeryShortLastLineIsWrappedAgainNarrower)
{
    // Eight 128-pixel words take four to a line at 540 pixels and leave "i" alone on the last line;
    // at 90 % of the width three words fit, and the last line is long enough.
    const std::string word = std::string(10, 'W') + "I";
    std::string text;
    for (int i = 0; i < 8; ++i) {
        text += word + " ";
    }
    text += "i";
    CStrList lines;
    wrapText(text.c_str(), lines, 540.0f);
    ASSERT_EQ(lines.getCount(), 3);
    EXPECT_EQ(std::string(lines.get(0)), word + " " + word + " " + word);
    EXPECT_EQ(std::string(lines.get(2)), word + " " + word + " i");
}

TEST_F(DiscErrorScreens, AWordThatFitsIsNeverAFatalStopWhenTheWrapNarrows)
{
    // 44 W's (528 pixels) fit 540 but not the narrower width the short last line asks for.
    const std::string word(44, 'W');
    CStrList lines;
    wrapText((word + " i").c_str(), lines, 540.0f);
    ASSERT_EQ(lines.getCount(), 2);
    EXPECT_EQ(std::string(lines.get(0)), word);
    EXPECT_STREQ(lines.get(1), "i");

    const std::string tooLong(46, 'W');
    EXPECT_EXIT(wrapText(("a " + tooLong).c_str(), lines, 540.0f), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "wrapText message string too long: \"W+\"");
}

TEST_F(DiscErrorScreens, PlatformTranslationsFollowTheConsoleLanguage)
{
    EXPECT_EQ(platformMessageLookup("not a platform key", false), nullptr);
    EXPECT_STREQ(platformMessageLookup("     ", false), "     ");
    // Outside the European release the hardware query offers English, French and Spanish only.
    struct Case {
        u8 consoleLanguage;
        const char* start;
    };
    const Case cases[] = {
        {SC_LANG_FRENCH, "Une erreur est survenue.\n\nAppuyez sur le bouton EJECT,\nretirez le disque et \xE9teignez"},
        {SC_LANG_SPANISH, "Ocurri\xF3 un Error."},
        {SC_LANG_GERMAN, "An error has occurred.\n\nPress the Eject Button, remove the disc,"},
        {SC_LANG_KOREAN, "An error has occurred."},
    };
    for (const Case& c : cases) {
        sdk::sc::setLanguage(c.consoleLanguage);
        const char* text = platformMessageLookup(kFatalDiscErrorKey, true);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text).rfind(c.start, 0), 0u) << text;
    }
    sdk::sc::setLanguage(SC_LANG_ENGLISH);
    // The fixed translation wins over the message table.
    const std::string file = messageTable(kFatalDiscErrorKey, "table text");
    CInStreamMemory stream(file.data(), static_cast<int>(file.size()));
    String error;
    ASSERT_TRUE(loadBinary(stream, error));
    EXPECT_STREQ(messageLookup(kFatalDiscErrorKey, false), platformMessageLookup(kFatalDiscErrorKey, false));
}

TEST_F(DiscErrorScreens, TheEuropeanReleaseHasItsOwnEnglish)
{
    folder.write("settings.ini", "[game]\nregion=EU\n");
    const auto lookup = [] {
        const char* text = platformMessageLookup(kFatalDiscErrorKey, true);
        const bool european = text != nullptr && std::string(text).rfind("An error has occurred.\n\nPress the EJECT Button,\nremove", 0) == 0;
        exit(european ? 0 : 1);
    };
    EXPECT_EXIT(lookup(), testing::ExitedWithCode(0), "");
}

class ROMFont : public DiscErrorScreens {};

TEST_F(ROMFont, ButtonTokensMeasureAsPicturesAndBrokenOnesAsCharacters)
{
    CROMFont& font = *gROMFont;
    EXPECT_FLOAT_EQ(widthOf("{A}"), 0.74f * 37.5f);
    EXPECT_FLOAT_EQ(widthOf("{+}"), 0.74f * 1.65f * 18.0f);
    EXPECT_FLOAT_EQ(widthOf("{<}"), 0.74f * 25.0f) << "swapped corners mirror the picture";
    EXPECT_FLOAT_EQ(widthOf("{A"), widthOf("{") + widthOf("A"));
    SButtonTex button;
    int length = 0;
    ASSERT_TRUE(font.getButtonTex("{ZL} to zoom", button, length));
    EXPECT_EQ(length, 4);
    EXPECT_FALSE(font.getButtonTex("{Q}", button, length));
    EXPECT_FLOAT_EQ(widthOf("AB\nABCD\nA"), widthOf("ABCD"));
    font.scale = 2.0f;
    EXPECT_FLOAT_EQ(widthOf("{A}A"), 2.0f * (0.74f * 37.5f) + 2.0f * 12.0f);
    font.scale = 1.0f;
}

TEST_F(ROMFont, LinesLongerThanTheDrawingLimitAreCut)
{
    const std::string line(300, 'W');
    EXPECT_FLOAT_EQ(widthOf(line.c_str()), widthOf(line.substr(0, CROMFont::kMaxLineLength).c_str()));
    // Drawing the line stays inside the font's own limit (nothing beyond 255 glyphs is drawn).
    gROMFont->drawString(0.0f, 0.0f, line.c_str());
}

TEST_F(ROMFont, GlyphsAreDrawnInTheFontColourWhereTheTextIs)
{
    CROMFont& font = *gROMFont;
    font.colour = 0xFFFF0000u;
    font.drawString(100.0f, 100.0f, "H");
    font.colour = 0xFFFFFFFFu;
    // The left stem of the H and the gap beside it, one font pixel (two texels) wide; the frame's rows
    // are the screen's scaled by 456/480.
    const int stemRow = static_cast<int>((100.0f + 10.0f) * 0.95f);
    EXPECT_TRUE(pixelIs(100, stemRow, 255, 0, 0, 40));
    EXPECT_TRUE(pixelIs(104, stemRow, 0, 0, 0, 40));
    EXPECT_TRUE(pixelIs(100, static_cast<int>(96.0f * 0.95f), 0, 0, 0, 0)) << "nothing above the cell";

    // A blank is fetched and drawn like any other glyph, so it takes its 2D depth too.
    CMini3D::z2d = 3.0f;
    font.drawString(100.0f, 200.0f, "H H");
    EXPECT_FLOAT_EQ(CMini3D::z2d, 2.97f);
}

TEST_F(ROMFont, ButtonTokensDrawTheirPictureFromTheSheet)
{
    // The sheet's left half red, its right half blue: {A} comes from the left, {x} from the right.
    STexDesc sheet = solidTexture(kTextureTypeGC32Bit, 256, 128, 0, 0xFFFF0000u);
    for (size_t i = 0; i < sheet.texels.size(); ++i) {
        if (i % 256 >= 128) {
            sheet.texels[i] = 0xFF0000FFu;
        }
    }
    std::string bytes;
    std::string error;
    ASSERT_TRUE(buildTexFile(sheet, bytes, error)) << error;
    folder.write("art/controller_buttons.tex", bytes);

    // Without the texture cache the picture keeps its place and nothing is drawn.
    gROMFont->drawString(100.0f, 100.0f, "{A}");
    EXPECT_TRUE(pixelIs(113, 106, 0, 0, 0, 0));

    initTexture(2048);
    gROMFont->drawString(100.0f, 100.0f, "{A}{x}");
    // {A} is 27.75 wide and 27 high, centred in the 24-pixel cell; {x} follows it.
    EXPECT_TRUE(pixelIs(113, 106, 255, 0, 0, 8));
    EXPECT_TRUE(pixelIs(141, 106, 0, 0, 255, 8));
    EXPECT_TRUE(pixelIs(113, static_cast<int>(97.0f * 0.95f), 0, 0, 0, 0)) << "nothing above the picture";
    killTexture();
}

TEST_F(ROMFont, EveryCharacterOfTheTranslationsHasAGlyph)
{
    std::vector<s32> widths;
    for (const SHardTransText& entry : g_hardTransText) {
        for (const char* text : entry.text) {
            for (const char* p = text; *p != '\0'; ++p) {
                if (*p == '\n') {
                    continue;
                }
                void* sheet = nullptr;
                s32 x = -1;
                s32 y = -1;
                s32 width = 0;
                OSGetFontTexture(p, &sheet, &x, &y, &width);
                s32 invalidX = -1;
                s32 invalidY = -1;
                OSGetFontTexture("?", &sheet, &invalidX, &invalidY, &width);
                EXPECT_TRUE(*p == '?' || x != invalidX || y != invalidY) << "no glyph for " << int(u8(*p));
            }
        }
    }
    // Control characters show the invalid character.
    s32 x = 0;
    s32 y = 0;
    s32 qx = 1;
    s32 qy = 1;
    OSGetFontTexture("\x01", nullptr, &x, &y, nullptr);
    OSGetFontTexture("?", nullptr, &qx, &qy, nullptr);
    EXPECT_EQ(x, qx);
    EXPECT_EQ(y, qy);
}

TEST_F(ROMFont, MessagesMeasureAtScaleOneAndKeepTheirText)
{
    gROMFont->scale = 2.0f;
    CMessage message;
    message.setText("AB\nA");
    gROMFont->scale = 1.0f;
    EXPECT_FLOAT_EQ(message.width, widthOf("AB"));
    EXPECT_FLOAT_EQ(message.height, 2.0f * kLineHeight);
    char* kept = message.text;
    message.setText("AB\nA");
    EXPECT_EQ(message.text, kept) << "the same text again changes nothing";
    message.setText(nullptr);
    EXPECT_EQ(message.text, nullptr);
}

}  // namespace
