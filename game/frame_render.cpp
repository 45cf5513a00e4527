// One frame's picture: the game views split the screen and each builds and draws the shared display
// list, then the screens, the engine menu, brightness, the blank frames of a level's start, the
// full-screen fade and the safe-area frame go on top. Also the fade itself and the six message slots
// that scripts fill.
#include "game/game.h"

#include "ui/elements/game_fonts.h"
#include "game/game_view.h"
#include "game/main_program.h"
#include "game/menu_controller.h"
#include "render/bit_font.h"
#include "render/display_list.h"
#include "render/hud_poly.h"
#include "render/mini3d.h"
#include "ui/screens/screen_manager.h"
#include "world/portal_set.h"

#include <cstdio>
#include <cstring>

namespace {

// The split-screen divider is two adjoining columns, this one ending at the middle of the screen
// and the grey one starting there. Colours here carry opacity in the top byte, then red, green and
// blue.
constexpr u32 kDividerLeftColor = 0xFFFFFFFFu;
constexpr u32 kDividerRightColor = 0xFFC0C0C0u;
// A fade moves on by at most this much of a slow frame.
constexpr float kMaxFadeStep = 0.04f;
// Automatic message lengths: characters read a second, and the second added.
constexpr float kMessageCharactersPerSecond = 20.0f;
// A message's box: its margin around the text and its greatest opacity.
constexpr float kMessageBoxMargin = 8.0f;
// 0x88 is 136 of 255, so a box at its strongest still lets a little under half of the picture
// through.
constexpr u32 kMessageBoxMaxAlpha = 0x88;
// Unplaced messages stand at this fraction of the safe area's height.
constexpr float kMessageDefaultHeight = 0.75f;

// A colour value in 0..255 units as its byte; the caller has checked the range.
u32 byteOf(float value)
{
    // The cast drops the fraction, so 127.9 becomes 127. Converting a negative float to an
    // unsigned type is undefined, which is why the range check has to come first.
    return static_cast<u32>(value) & 0xFF;
}

// Picks one byte out of a packed colour and scales it to 0..1. Shift 24 gives the opacity, 16 red,
// 8 green and 0 blue; a byte of 0x80 gives 128 / 255, about 0.5.
float channel(u32 color, int shift)
{
    return static_cast<float>((color >> shift) & 0xFF) / 255.0f;
}

}  // namespace

void CGame::render()
{
    const bool menuActive = engineMenuActive();
    const bool menuBackground = menuActive && gMenuController->hasMenuBackground();
    // With the menu's own background no view is built or drawn in this frame, so the message slots
    // are not drawn in this branch either. The pass for the screens further down makes up for
    // that.
    if (menuBackground) {
        CMini3D::beginScene();
    } else {
        CMini3D::clear(2);
        const float fullX = static_cast<float>(PIXX);
        const float fullY = static_cast<float>(PIXY);
        for (int i = 0; i < gGameViewCount; ++i) {
            CGameView* const view = gGameViewList[i];
            const float n = static_cast<float>(i);
            if (gGameViewCount == 1) {
                view->setWindow(0.0f, 0.0f, fullX, fullY);
            } else if (gGameViewCount == 2 && s_tweakUseHorizontal) {
                // Each view takes the band from n to n + 1 halves: with a PIXY of 480, view 0 gets
                // 0 to 240 and view 1 gets 240 to 480. A count other than 1 or 2 matches no
                // branch, and those views keep the window they have.
                view->setWindow(0.0f, n * fullY / 2.0f, fullX, (n + 1.0f) * fullY / 2.0f);
            } else if (gGameViewCount == 2) {
                view->setWindow(n * fullX / 2.0f, 0.0f, (n + 1.0f) * fullX / 2.0f, fullY);
            }
            // The views share one list, so each view must be drawn before the next one builds into
            // it.
            view->createDisplayList(*theActualDisplayList);
            // The first view also draws the message slots.
            view->renderDisplayList(*theActualDisplayList);
        }
        // Puts the window back to the whole screen for the divider and the overlays, whatever part
        // the last view used.
        CMini3D::setWindow(0.0f, 0.0f, fullX, fullY);
        if (gGameViewCount == 2) {
            CSaveARGB savedColor;
            CMini3D::setARGB(kDividerLeftColor);
            CMini3D::boxFill(PIXX / 2 - 1, 0, PIXX / 2, 480);
            CMini3D::setARGB(kDividerRightColor);
            CMini3D::boxFill(PIXX / 2, 0, PIXX / 2 + 1, 480);
        }
    }

    // The copy is taken between two scenes, when the views are drawn but the letterbox and the
    // screens are not, so neither of those shows up in the water's texture.
    if (gPortalSet.getWaterEnable()) {
        CMini3D::endScene();
        CMini3D::copyBackBufferToRenderTexture(2, 0.0f, 0.0f, 0.0f, 0.0f, static_cast<EMultiTextureBlend>(0));
        CMini3D::beginScene();
    }
    gGameBase->renderLetterbox();
    // The list still holds what the last view built. Without the reset the pass below would draw
    // that again along with the screens.
    theActualDisplayList->reset();
    if (m_screenManager != nullptr) {
        m_screenManager->AddToDisplayList(*theActualDisplayList);
    }
    if (gGameViewCount > 0) {
        // The screens pass through the last view; with one view that is the first, whose own pass drew
        // the messages already (unless the engine menu's background left no such pass).
        CGameView* const last = gGameViewList[gGameViewCount - 1];
        last->messagesDrawn = !menuBackground;
        last->renderDisplayList(*theActualDisplayList);
        // The flag must not outlast this pass, or the view would leave out the messages in the
        // next frame.
        last->messagesDrawn = false;
    }
    if (menuActive) {
        CMini3D::clear(2);
        gMenuController->render();
    }
    renderBrightness();
    renderPerformanceMeters();
    ProjectSpecificDebugRender();
    flushAllFonts();
    // The frame is drawn in full and then wiped, so a count of 3 hides three rendered frames. The
    // fade and the safe-area frame come after the clear and still show.
    if (m_blankFrames > 0) {
        CMini3D::clear(1);
        --m_blankFrames;
    }
    // An opaque fade would otherwise cover the engine menu and leave it unreadable.
    if (!menuActive) {
        renderScreenFade();
    }
    if (cheatFlags[kCheatShowSafeArea] != 0) {
        renderSafeArea();
    }
    CMini3D::endScene();
}

// --- The fade -------------------------------------------------------------------------------------

void CGame::fade(float opacity, float r, float g, float b, float duration)
{
    // The tests are written as negations so that a NaN, which fails every comparison, is refused
    // too. All the checks come before the first assignment, so a refused call leaves a running
    // fade as it was.
    for (const float value : {opacity, r, g, b}) {
        if (!(value >= 0.0f && value <= 255.0f)) {
            return;
        }
    }
    if (!(duration >= 0.0f)) {
        return;
    }
    // Opacity 255 with red 255, green 128 and blue 0 packs to 0xFFFF8000. The current colour is
    // left alone, so a new fade starts from whatever is on screen, even halfway through another
    // one.
    m_fadeTargetColor = byteOf(opacity) << 24 | byteOf(r) << 16 | byteOf(g) << 8 | byteOf(b);
    m_fadeTimeLeft = duration;
    // A fade without duration shows in the next picture without waiting for processScreenFade.
    if (duration == 0.0f) {
        m_fadeCurrentColor = m_fadeTargetColor;
    }
}

void CGame::processScreenFade()
{
    const float dt = frameTime < kMaxFadeStep ? frameTime : kMaxFadeStep;
    // The last step lands exactly on the target. It also catches a fade that has already ended, so
    // the division below never sees a remaining time of zero.
    if (m_fadeTimeLeft <= dt) {
        m_fadeTimeLeft = 0.0f;
        m_fadeCurrentColor = m_fadeTargetColor;
        return;
    }
    // The step is a share of the time still left, not of the whole duration, which keeps the
    // change even. With 0.1 s left and steps of 0.025 s, the shares are 1/4, 1/3 and 1/2, which
    // take an opacity from 0 to about 0.25, 0.5 and 0.75 before the final step sets 1.
    const float t = dt / m_fadeTimeLeft;
    u32 color = 0;
    for (const int shift : {24, 16, 8, 0}) {
        const float current = channel(m_fadeCurrentColor, shift);
        const float value = current + (channel(m_fadeTargetColor, shift) - current) * t;
        color |= (static_cast<u32>(value * 255.0f) & 0xFF) << shift;
    }
    m_fadeCurrentColor = color;
    m_fadeTimeLeft -= dt;
}

void CGame::renderScreenFade()
{
    // With no opacity the quad would change nothing, so the full-screen blend is saved.
    if ((m_fadeCurrentColor >> 24) == 0) {
        return;
    }
    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    CHUDPoly poly;
    poly.x = x1;
    poly.y = y1;
    poly.width = x2 - x1;
    poly.height = y2 - y1;
    poly.color = m_fadeCurrentColor;
    poly.draw(ePolyBlend_Alpha, eClampMode_UV);
}

// --- Message slots --------------------------------------------------------------------------------

void CGame::displayMessage(const char* text, float duration, int slot, int x, int y, ETextAlignX alignX, bool boxed,
                           u32 color, CBitFont* font, float size)
{
    // This comes before the text test, so an empty text sent to a bad slot number clears slot 0.
    if (slot < 0 || slot >= kMessageSlotCount) {
        slot = 0;
    }
    SMessage& message = m_messages[slot];
    // Stopping the timer is enough to clear a slot, since renderMessages skips it from then on.
    // The old text and style stay in place until the next message.
    if (text == nullptr || text[0] == '\0') {
        message.timer = 0.0f;
        return;
    }
    // The wrap width is not among the arguments, so maxWidth keeps the value it had.
    message.color = color;
    message.size = size;
    message.x = static_cast<float>(x);
    message.y = static_cast<float>(y);
    message.alignX = alignX;
    message.boxed = boxed;
    message.font = font != nullptr ? font : gMediumFont;
    message.lineCount = 0;
    // A text of 40 characters lasts 40 / 20 + 1 = 3 seconds. The length is that of the whole text
    // passed in, tags included, even if the copy below is cut. A duration of exactly 0 shows
    // nothing.
    message.timer = duration < 0.0f ? static_cast<float>(strlen(text)) / kMessageCharactersPerSecond + 1.0f : duration;
    // Keeps at most 255 characters and always ends the text. Passing it through "%s" prints
    // percent signs in a message as they are.
    snprintf(message.text, sizeof message.text, "%s", text);
}

void CGame::resetMessages()
{
    for (SMessage& message : m_messages) {
        message.text[0] = '\0';
        message.timer = 0.0f;
        message.alignX = eTextAlignX_Center;
        message.font = gTitleFont;
        message.boxed = false;
        message.color = 0xFFFFFFFFu;
        // The negative position and wrap width are what make renderMessages choose the centre, the
        // default height and the full width.
        message.x = -1.0f;
        message.y = -1.0f;
        message.maxWidth = -1.0f;
        message.size = 1.0f;
        message.lineCount = 0;
    }
}

void CGame::renderMessages()
{
    CSaveARGB savedColor;
    const float left = static_cast<float>(getSafeAreaBorderX());
    const float top = static_cast<float>(getSafeAreaBorderY());
    const float width = static_cast<float>(getSafeAreaSizeX());
    const float height = static_cast<float>(getSafeAreaSizeY());
    for (const SMessage& message : m_messages) {
        if (!(message.timer > 0.0f) || message.text[0] == '\0' || message.font == nullptr) {
            continue;
        }
        CTaggedTextParser parser;
        parser.setFont(message.font);
        parser.setColor(message.color);
        // Over its last second a message fades out with its timer: 0.4 s left means an opacity of
        // 0.4.
        parser.setOpacity(message.timer < 1.0f ? message.timer : 1.0f);

        float xpos = left + width / 2.0f;
        float wrap = width;
        ETextAlignX alignX = eTextAlignX_Center;
        // A negative x ignores the slot's alignment and wrap width. Otherwise x is scaled from 640
        // units into the safe area: with left 32 and width 576, an x of 160 lands at 32 + 144 =
        // 176. Left-aligned text then wraps at the 432 that remain to the right edge,
        // right-aligned text at the 144 to the left edge, and centred text at the full width.
        if (message.x >= 0.0f) {
            alignX = message.alignX;
            xpos = left + message.x * width / 640.0f;
            if (message.maxWidth > 0.0f) {
                wrap = message.maxWidth;
            } else if (alignX == eTextAlignX_Left) {
                wrap = left + width - xpos;
            } else if (alignX == eTextAlignX_Right) {
                wrap = xpos - left;
            }
        }
        // With top 24 and height 432, the default height is 24 + 324 = 348, and a y of 120 gives
        // 24 + 108 = 132.
        const float ypos = message.y < 0.0f ? top + kMessageDefaultHeight * height : top + message.y * height / 480.0f;

        // The font is shared with other text, so its scale is changed only for this message. It
        // has to be set before parsing and positioning, so that they work at the size that is
        // drawn.
        const float fontScale = message.font->getScale();
        message.font->setScale(fontScale * message.size);
        char error[kTaggedTextErrorSize];
        // A text that does not parse is left out of the picture, and its error text is not
        // reported.
        if (parser.parse(message.text, static_cast<int>(wrap), error)) {
            parser.position(static_cast<int>(xpos), static_cast<int>(ypos), static_cast<int>(wrap), alignX,
                            eTextAlignY_Top);
            const Array<CTaggedTextElement>& elements = parser.getElements();
            if (message.boxed && elements.n() > 0) {
                // Grows a rectangle around all the elements, starting from the first one; starting
                // from zero would stretch the box to the screen's corner. Elements spanning 100 to
                // 180 and 190 to 240 give 100 to 240, and the margin makes that a box 156 wide
                // starting at 92.
                int x1 = elements[0].x;
                int y1 = elements[0].y;
                int x2 = x1 + elements[0].width;
                int y2 = y1 + elements[0].height;
                for (int i = 1; i < elements.n(); ++i) {
                    const CTaggedTextElement& element = elements[i];
                    x1 = element.x < x1 ? element.x : x1;
                    y1 = element.y < y1 ? element.y : y1;
                    x2 = element.x + element.width > x2 ? element.x + element.width : x2;
                    y2 = element.y + element.height > y2 ? element.y + element.height : y2;
                }
                // The box is as opaque as the message's colour up to the limit: 0xFF gives 0x88,
                // while 0x40 stays 0x40. Shifting only the opacity into place leaves the colour
                // itself black.
                u32 alpha = message.color >> 24;
                alpha = alpha > kMessageBoxMaxAlpha ? kMessageBoxMaxAlpha : alpha;
                CHUDPoly box;
                box.x = static_cast<float>(x1) - kMessageBoxMargin;
                box.y = static_cast<float>(y1) - kMessageBoxMargin;
                box.width = static_cast<float>(x2 - x1) + 2.0f * kMessageBoxMargin;
                box.height = static_cast<float>(y2 - y1) + 2.0f * kMessageBoxMargin;
                box.color = alpha << 24;
                // The box must be drawn before the text, or it would cover it.
                box.draw(ePolyBlend_Alpha, eClampMode_UV);
            }
            parser.render();
        }
        // Runs after a failed parse as well. Without it the message's size would multiply the
        // font's scale again on every frame.
        message.font->setScale(fontScale);
    }
}
