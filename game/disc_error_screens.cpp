/*
 * Shows full-screen messages while the disc drive reports trouble and holds the caller there until
 * it reports something else. showDiscErrorScreens picks the message for a status and passes it to
 * wiiDVDRetry, which wraps the text, draws it every frame and returns the first changed status,
 * and that status chooses the next step. Wrapping, measuring and drawing share one ROM font
 * object, so its scale must be set before text is wrapped. Text copies come from the platform heap
 * and go back through dlmalloc_free.
 */
#include "game/disc_error_screens.h"

#include "foundation/core/console_os.h"
#include "foundation/core/fatal.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/strings/str_list.h"
#include "foundation/text/message_table.h"
#include "game/level_indicator.h"
#include "platform/input/controls.h"
#include "platform/sound/sound_front_end.h"
#include "platform/time/clock.h"
#include "render/gx/home_menu.h"
#include "render/gx/wiirend.h"
#include "render/mini3d.h"
#include "render/rom_font.h"
#include "sdk/dvd/dvd.h"
#include "sdk/gx/gx_struct.h"
#include "sdk/os/os.h"
#include "ui/screens/wii_strap_screen.h"

#include <cfloat>
#include <cstdio>
#include <cstring>

const char* const kInsertDiscMessage = "Please insert the\n%s %s \ndisc.";
const char* const kCannotReadDiscMessage =
    "The disc could not be read. Refer to the Wii Operations Manual for details.";
const char* const kDiscTitle = "Sizzlebrook";

namespace {

constexpr float kMessageWidthOfScreen = 0.844f;
constexpr int kMaxWrapPasses = 5;
constexpr float kRewrapFactor = 0.9f;
constexpr float kShortestLineOfWidth = 0.2f;
constexpr u32 kWhite = 0xFFFFFFFFu;

// Falls back to the statically held font when InitSDM leaves gROMFont null, so callers get a
// usable reference either way.
CROMFont& romFont()
{
    if (gROMFont == nullptr) {
        CROMFont::InitSDM();
    }
    return gROMFont != nullptr ? *gROMFont : myROMFont;
}

// The caller owns the copy and must release it with dlmalloc_free, not delete.
char* copyText(const char* text)
{
    const size_t bytes = strlen(text) + 1;
    char* copy = static_cast<char*>(dlmalloc_malloc(bytes));
    if (copy == nullptr) {
        GTFO("Out of memory");
    }
    memcpy(copy, text, bytes);
    return copy;
}

// Width of text[start, end) in the ROM font; the text is ours to cut for a moment.
float measure(char* text, int start, int end)
{
    // The character at end is swapped for a terminator and put back, so end may also be the index
    // of the string's own terminator.
    const char saved = text[end];
    text[end] = '\0';
    const float width = romFont().getTextWidth(text + start);
    text[end] = saved;
    return width;
}

void addLine(char* text, int start, int end, CStrList& lines, float& narrowest)
{
    const float width = measure(text, start, end);
    // Empty lines, such as those from doubled newlines, don't count as narrowest; a width of 0
    // would make wrapText keep rewrapping for nothing.
    if (end > start && width < narrowest) {
        narrowest = width;
    }
    const char saved = text[end];
    text[end] = '\0';
    lines.add(text + start);
    text[end] = saved;
}

// One pass of the wrap at the given limit. False when a single word does not fit; the line that
// holds it is then text[badStart, badEnd).
bool wrapPass(char* text, CStrList& lines, float limit, float& narrowest, int& badStart, int& badEnd)
{
    lines.removeAll();
    narrowest = FLT_MAX;
    int lineStart = 0;
    int lastBlank = -1;
    // Widths are checked only where a word ends. If "aa bb" fits but "aa bb cc" does not, the
    // check at the terminator (i = 8) emits [0, 5), sets lineStart to 6 and resumes scanning
    // there.
    for (int i = 0;; ++i) {
        const char c = text[i];
        if (c != ' ' && c != '\n' && c != '\0') {
            continue;
        }
        if (measure(text, lineStart, i) > limit) {
            // No blank since the line began means there is nowhere to break it, so the word itself
            // is too wide.
            if (lastBlank < lineStart) {
                badStart = lineStart;
                badEnd = i;
                return false;
            }
            addLine(text, lineStart, lastBlank, lines, narrowest);
            lineStart = lastBlank + 1;
            lastBlank = -1;
            // One less than lineStart, because the loop's ++i runs before the next character is
            // read.
            i = lineStart - 1;
            continue;
        }
        if (c == '\n') {
            addLine(text, lineStart, i, lines, narrowest);
            lineStart = i + 1;
            lastBlank = -1;
        } else if (c == '\0') {
            addLine(text, lineStart, i, lines, narrowest);
            return true;
        } else {
            lastBlank = i;
        }
    }
}

// The message table's wording is data: it is used as a format only when its conversions are the two
// strings the built-in English text has (and literal percent signs).
bool takesTwoStrings(const char* format)
{
    int strings = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            continue;
        }
        ++p;
        if (*p == '%') {
            continue;
        }
        // Also catches a format ending in a lone percent sign: p is then on the terminator, and
        // returning here stops the loop from stepping past it. Widths such as "%5s" are refused
        // too.
        if (*p != 's') {
            return false;
        }
        ++strings;
    }
    return strings == 2;
}

void pauseSound(bool pause)
{
    if (gSound != nullptr) {
        gSound->pause(pause);
    }
}

// The screen with sound off; the time it was up does not count towards the wrist-strap reminder.
s32 showRetryScreen(const char* text, s32 status)
{
    pauseSound(true);
    const u32 start = getTimeMs();
    status = wiiDVDRetry(text, status);
    if (gWiiStrapScreen != nullptr) {
        gWiiStrapScreen->SetAccumulatedErrorTime(static_cast<int>(getTimeMs() - start));
    }
    pauseSound(false);
    return status;
}

}  // namespace

void formatInsertDiscText(char* text, size_t size)
{
    const char* format = messageLookup(kInsertDiscMessage, false);
    if (format == nullptr || !takesTwoStrings(format)) {
        format = kInsertDiscMessage;
    }
    snprintf(text, size, format, kDiscTitle, "");
}

// Returns once the status is none of the four handled ones. The result is true if a wrong disc was
// reported at any point during the call, even when other errors followed it.
bool showDiscErrorScreens(s32 status)
{
    bool reissue = false;
    for (;;) {
        checkTheDamnResetButton2();
        if (status == DVD_STATE_NO_DISK || status == DVD_STATE_WRONG_DISK) {
            char text[1024];
            formatInsertDiscText(text, sizeof text);
            if (status == DVD_STATE_WRONG_DISK) {
                reissue = true;
            }
            status = showRetryScreen(text, status);
        } else if (status == DVD_STATE_RETRY) {
            status = showRetryScreen(messageLookup(kCannotReadDiscMessage, false), status);
        } else if (status == DVD_STATE_FATAL_ERROR) {
            pauseSound(true);
            // The status is not changed here and the sound stays paused, so if reportError
            // returned, the loop would report the same error again.
            reportError(messageLookup(kFatalDiscErrorKey, true));
        } else {
            bump_startup_screen_list();
            CWiiHomeMenu::Update();
            CWiiHomeMenu::Render();
            return reissue;
        }
    }
}

s32 wiiDVDRetry(const char* text, s32 status)
{
    CMini3D::setValidStates();
    CROMFont& font = romFont();
    // Set before wrapText, which measures at the font's current scale; lineHeight below uses the
    // same scale.
    font.scale = 1.0f;
    font.colour = kWhite;
    font.shadowColour = 0;

    CStrList lines;
    wrapText(text, lines, kMessageWidthOfScreen * PIXX);
    const int count = lines.getCount();
    if (count == 0) {
        GTFO("Empty message passed to wiiRunDialog");
    }
    CMessage* messages = new CMessage[count];
    if (messages == nullptr) {
        GTFO("Out of memory");
    }
    for (int i = 0; i < count; ++i) {
        messages[i].setText(lines.get(i));
    }
    const float lineHeight = font.cellHeight() * font.scale;
    // Counting three extra lines lifts the block above the middle. With PIXY 480, a line height of
    // 24 and three lines, top is (480 - 144) / 2 = 168 and the text ends at 240.
    const float top = (PIXY - lineHeight * (count + 3)) * 0.5f;

    g_HandlingDVDError = true;
    s32 now = status;
    do {
        checkTheDamnResetButton2();
        // True only when the caller passed the fatal status in; a drive that turns fatal later
        // ends the loop, and the status is returned instead.
        if (now == DVD_STATE_FATAL_ERROR) {
            showDiscErrorScreens(DVD_STATE_FATAL_ERROR);
        }
        const bool quickClear = getQuickClear();
        setQuickClear(true);
        // The copy that ends the frame clears to the fog colour: black, with fog off.
        CMini3D::fogFlag = 0;
        CMini3D::setFog(0, 0, 0, 0.0f, 1.0f, 1.0f);
        CMini3D::clear(3);
        for (int i = 0; i < count; ++i) {
            messages[i].drawC(0.5f * PIXX, top + lineHeight * i);
        }
        pollControls();
        CMini3D::toggle();
        setQuickClear(quickClear);
        // Busy counts as no change, so the message stays up while the drive works.
        now = DVDGetDriveStatus();
    } while (now == status || now == DVD_STATE_BUSY);
    g_HandlingDVDError = false;
    delete[] messages;
    return now;
}

void prepareFatalScreen()
{
    setQuickClear(true);
}

void wrapText(const char* text, CStrList& lines, float maxWidth)
{
    lines.removeAll();
    if (text == nullptr) {
        return;
    }
    char* copy = copyText(text);
    float limit = maxWidth;
    float fitted = maxWidth;
    // Narrows the limit until no line is much shorter than the rest. With maxWidth 500 the first
    // pass wraps at 500, then limit becomes 450, and a shortest line under 90 asks for a pass at
    // 450. The fifth and last pass would wrap at about 328.
    for (int pass = 0; pass < kMaxWrapPasses; ++pass) {
        float narrowest = 0.0f;
        int badStart = 0;
        int badEnd = 0;
        if (!wrapPass(copy, lines, limit, narrowest, badStart, badEnd)) {
            if (pass == 0) {
                // Only the first pass is fatal, as no wider wrap exists to fall back on.
                GTFO("wrapText message string too long: \"%.*s\"", badEnd - badStart, copy + badStart);
            }
            // A word that fitted the wider limit does not fit the narrower one: the last wrap that
            // fitted stands.
            wrapPass(copy, lines, fitted, narrowest, badStart, badEnd);
            break;
        }
        fitted = limit;
        limit *= kRewrapFactor;
        if (narrowest >= kShortestLineOfWidth * limit) {
            break;
        }
    }
    dlmalloc_free(copy);
}

CMessage::CMessage() : width(0.0f), height(0.0f), text(nullptr), flags(0) {}

CMessage::~CMessage()
{
    if (text != nullptr) {
        dlmalloc_free(text);
    }
}

void CMessage::setText(const char* newText)
{
    // Unchanged text keeps its copy and its measured size.
    if (newText != nullptr && text != nullptr && strcmp(newText, text) == 0) {
        return;
    }
    if (text != nullptr) {
        dlmalloc_free(text);
        text = nullptr;
    }
    width = 0.0f;
    height = 0.0f;
    if (newText == nullptr) {
        return;
    }
    text = copyText(newText);
    CROMFont& font = romFont();
    const float scale = font.scale;
    // Width is stored at scale 1 whatever the font is set to; the previous scale is restored for
    // other users of the shared font.
    font.scale = 1.0f;
    width = font.getTextWidth(text);
    font.scale = scale;
    int lines = 1;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n') {
            ++lines;
        }
    }
    height = lines * font.cellHeight();
}

void CMessage::drawC(float x, float y) const
{
    if (text != nullptr) {
        romFont().drawStringC(x, y, text);
    }
}
