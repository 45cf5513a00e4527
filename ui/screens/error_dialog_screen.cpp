/*
 * Warns of a controller fault in a box over the dimmed window, and supplies the message filler and
 * the hook table that the NAND dialog uses too. Show puts the screen on the global stack and
 * records the report. Activation saves the pointer state, pauses the sound and stops the rumble,
 * and deactivation gives sound and pointers back. Each drawing advances the title's pulse, builds
 * the message and sizes the panel from the text just laid out.
 */
#include "ui/screens/error_dialog_screen.h"

#include "foundation/text/message_table.h"
#include "game/game_base.h"
#include "platform/sound/sound_front_end.h"
#include "render/bit_font.h"
#include "render/mini3d.h"
#include "sdk/pad/pad.h"
#include "ui/elements/font_manager.h"
#include "ui/screens/objectives_screen.h"
#include "ui/screens/screen_game_hooks.h"
#include "ui/screens/screen_manager.h"

#include <cstdio>
#include <cstring>

namespace {

// Stand in until the game sets its hooks, so callers need no null test.
void noAdvance(float) {}
void noFade() {}
void noResave() {}

const int kMessageSize = 1024;
// Indexed by the report kind, so the order must match the enum values 0 to 2.
const char* const kBodyKeys[3] = {
    "Communications with Wii Remote %d have been interrupted.",
    "Connect a Nunchuk to Wii Remote %d.",
    "The battery charge is running low on Wii Remote %d.",
};

int lineAdvance(const CBitFont& font)
{
    return font.lineHeight + font.lineSpacing;
}

}  // namespace

SErrorDialogGameHooks gErrorDialogGameHooks = {noAdvance, noFade, noResave};

void FillDialogMessage(const char* text, const char* conversion, const char* value, char* out, int outSize)
{
    if (outSize <= 0) {
        return;
    }
    // The text is never used as a format itself, which keeps stray percent signs harmless. For
    // "Remote %d low" and the value "2", the 7 characters before the conversion are copied, then
    // the value, then " low". Only the first match is replaced.
    const char* const found = text != nullptr ? strstr(text, conversion) : nullptr;
    if (found == nullptr) {
        snprintf(out, static_cast<size_t>(outSize), "%s", text != nullptr ? text : "");
        return;
    }
    snprintf(out, static_cast<size_t>(outSize), "%.*s%s%s", static_cast<int>(found - text), text, value,
             found + strlen(conversion));
}

const cHashedString<5> cErrorDialogScreen::s_screenID("cErrorDialogScreen");

cErrorDialogScreen::cErrorDialogScreen()
    : m_pulseDirection(true),
      m_pulseTimer(1.0f),
      m_kind(eError_None),
      m_player(0),
      m_panel(cTileBoxArtManager::GetTileSetForType(cTileBoxArtManager::eTileBoxType_Gray), cUITileBox::eScaleOut_None,
              16.0f, 16.0f, -1, eHAlign_Centre, eVAlign_Top),
      m_savedPointers{},
      m_savedDrawPointers(false),
      m_titleAlpha(255)
{
}

void cErrorDialogScreen::Show(int kind, int player)
{
    cScreenManager* const manager = gScreenGameHooks.screenManager();
    // A dialog already on the stack is not pushed twice; a second call just replaces the report.
    if (manager != nullptr && !manager->IsScreenOnStack(s_screenID, true, cScreenManager::kGlobalStack)) {
        manager->PushScreen(s_screenID, true, cScreenManager::kGlobalStack);
    }
    // Stored after the push, which works because vSetActive does not read the report.
    m_kind = kind;
    m_player = player;
    gErrorDialogGameHooks.advanceMovies(0.1f);
}

void cErrorDialogScreen::Hide()
{
    cScreenManager* const manager = gScreenGameHooks.screenManager();
    if (manager != nullptr && manager->IsScreenOnStack(s_screenID, true, cScreenManager::kGlobalStack)) {
        manager->RemoveScreenFromStack(s_screenID, true, cScreenManager::kGlobalStack);
    }
}

void cErrorDialogScreen::vSetActive(bool active)
{
    cScreenManager* const manager = gScreenGameHooks.screenManager();
    if (gSound != nullptr) {
        gSound->pause(active);
    }
    if (!active) {
        if (manager != nullptr) {
            for (int port = 0; port < 4; ++port) {
                manager->SetPointerActive(port, m_savedPointers[port]);
            }
            manager->m_drawPointers = m_savedDrawPointers;
        }
        return;
    }
    if (manager != nullptr) {
        for (int port = 0; port < 4; ++port) {
            // Read before the port is changed, or leaving the dialog would restore the dialog's
            // own setting.
            m_savedPointers[port] = manager->IsPointerActive(port);
            manager->SetPointerActive(port, port == 0);
        }
        m_savedDrawPointers = manager->m_drawPointers;
        manager->m_drawPointers = false;
    }
    m_pulseTimer = 1.0f;
    m_pulseDirection = true;
    // Stops a rumble already under way, which could otherwise run on while the dialog holds up the
    // game.
    for (int remote = 0; remote < 4; ++remote) {
        WPADControlMotor(remote, WPAD_MOTOR_STOP);
    }
}

void cErrorDialogScreen::vRenderScreen()
{
    m_pulseTimer -= gGameBase != nullptr ? gGameBase->dT() : 0.0f;
    // The timer runs from 1 down to 0 and each restart turns the pulse round. Restarting before
    // the alpha is computed keeps the timer above 0 and the alpha within 0 to 255. At 0.25 the
    // fading half gives 63 and the rising half 191.
    if (m_pulseTimer <= 0.0f) {
        m_pulseTimer = 1.0f;
        m_pulseDirection = !m_pulseDirection;
    }
    m_titleAlpha = static_cast<u32>(m_pulseDirection ? 255.0f * m_pulseTimer : 255.0f - 255.0f * m_pulseTimer);

    char player[16];
    // Remotes are counted from 0 inside and from 1 on screen.
    snprintf(player, sizeof player, "%d", m_player + 1);
    char body[kMessageSize] = "";
    // Keeps the index inside kBodyKeys; for other kinds the body stays empty and only the title
    // shows.
    if (m_kind >= eError_NoRemote && m_kind <= eError_LowBattery) {
        FillDialogMessage(messageLookup(kBodyKeys[m_kind], false), "%d", player, body, sizeof body);
    }
    const char* const title = messageLookup("Warning", false);

    const cScreenManager* const manager = gScreenGameHooks.screenManager();
    cScreenManager::sWindowRect window{0.0f, 640.0f, 0.0f, 480.0f};
    if (manager != nullptr) {
        window = manager->GetWindowDimensionsFromPlayerIndex(cScreenManager::kGlobalStack);
    }
    // Layout numbers are for a 640 by 480 window and are scaled to the real one: at a width of
    // 320, the margin of 64 becomes 32.
    const float sx = (window.right - window.left) / 640.0f;
    const float sy = (window.bottom - window.top) / 480.0f;
    {
        const CSaveARGB savedColor;
        CMini3D::setARGB(0x80000000u);
        CMini3D::boxFill(static_cast<int>(window.left), static_cast<int>(window.top), static_cast<int>(window.right),
                         static_cast<int>(window.bottom));
    }

    CBitFont* const titleFont = cFontManager::GetFontFromEnumeration(cFontManager::eFontQMLarge);
    CBitFont* const bodyFont = cFontManager::GetFontFromEnumeration(cFontManager::eFontQMMedium);
    if (titleFont == nullptr || bodyFont == nullptr) {
        return;
    }
    const float left = window.left + 64.0f * sx;
    const float right = window.left + 576.0f * sx;
    const float titleY = window.top + 120.0f * sy;
    const int titleSpacing = 2 * lineAdvance(*titleFont);
    int titleEnd = 0;
    float titleWidest = 0.0f;
    // The call also reports where the text ended and how wide it was; the body's position and the
    // panel's size depend on both.
    cObjectivesScreen::RenderCenteredTextList(titleFont, title, left, right, titleY, titleEnd, titleWidest, 0xFFFFFFFFu,
                                              0, m_titleAlpha, titleSpacing, nullptr, false);
    const int bodySpacing = static_cast<int>(2.0f * static_cast<float>(lineAdvance(*bodyFont)));
    int bodyEnd = 0;
    float bodyWidest = 0.0f;
    cObjectivesScreen::RenderCenteredTextList(bodyFont, body, left, right, static_cast<float>(titleEnd + titleSpacing),
                                              bodyEnd, bodyWidest, 0xFFC0C0C0u, 0, 255, bodySpacing, nullptr, false);

    const float widest = titleWidest > bodyWidest ? titleWidest : bodyWidest;
    const float top = titleY - 8.0f * sy;
    const float centreX = window.left + 0.5f * (window.right - window.left);
    m_panel.SetState(cUITileBox::eState_Sized);
    // The panel starts 8 above the title, so a height of 24 more than the text leaves 16 below it.
    m_panel.SetDesiredSize(widest + 16.0f * sx, (static_cast<float>(bodyEnd) - titleY) + 24.0f * sy, 0.0f);
    // The panel is drawn twice: first dark and shifted by 8 as a shadow, then in full colour at
    // its place.
    m_panel.SetDesiredColor(0x60000000u, 0x60000000u, 0.0f);
    m_panel.SetPosition(centreX + 8.0f * sx, top + 8.0f * sy);
    m_panel.Render();
    m_panel.SetDesiredColor(0xFFFFFFFFu, 0xFFFFFFFFu, 0.0f);
    m_panel.SetPosition(centreX, top);
    m_panel.Render();

    // The text had to be laid out before the panel could be sized; flushing the fonts last puts
    // the letters on top of it.
    titleFont->flush();
    bodyFont->flush();
}
