/*
 * Reports a storage problem and carries out the player's answer. The kind must be set after
 * vCacheTextures, which clears it, and before activation, which picks the button labels by it.
 * Pointer moves and clicks go to the element list, and a finished press comes back through the
 * listener to HandleUIButtonPressEvents, which erases and resaves, carries on, or leaves for data
 * management. Each drawing lays out the message first and places the panel and buttons by where it
 * ended.
 */
#include "ui/screens/nand_error_dialog_screen.h"

#include "foundation/core/fatal.h"
#include "foundation/text/message_table.h"
#include "platform/input/controls.h"
#include "platform/save/nand_storage.h"
#include "platform/save/save_game.h"
#include "platform/sound/sound_front_end.h"
#include "render/bit_font.h"
#include "render/mini3d.h"
#include "sdk/os/os.h"
#include "sdk/pad/pad.h"
#include "sdk/vi/vi.h"
#include "ui/elements/button_screen_element.h"
#include "ui/elements/font_manager.h"
#include "ui/screens/error_dialog_screen.h"
#include "ui/screens/objectives_screen.h"
#include "ui/screens/screen_game_hooks.h"
#include "ui/screens/screen_manager.h"

#include <cstdio>

const cHashedString<5> cNANDErrorDialogScreen::s_screenID("cNANDErrorDialogScreen");
const char* const cNANDErrorDialogScreen::sk_NoKindMessage =
    "Cannot bring up the NAND error screen without setting an error type BEFORE pushing it onto the stack!";

namespace {

// Message-table keys for the text and the two buttons; an empty key means the button has no label.
struct sKindTexts {
    const char* message;
    const char* first;
    const char* second;
};

// By kind 1 to 4; kind 2 has no way out, so no buttons.
const sKindTexts kKindTexts[4] = {
    {"This file cannot be used because the data is corrupted.", "Delete file", "Continue without saving / loading."},
    {"The Wii system memory has been damaged. Refer to the Wii Operations Manual for details.", "", ""},
    {"There is not enough available space in Wii system memory. Create %s of free space either by moving data to an "
     "SD Card or deleting data in the Wii console's Data Management screen.",
     "Continue without saving", "Return to the Wii Menu Data Management screen"},
    {"There is not enough available space in Wii system memory. Either move data to an SD Card or delete data in the "
     "Wii console's Data Management screen.",
     "Continue without saving", "Return to the Wii Menu Data Management screen"},
};

const sKindTexts* textsFor(int kind)
{
    // Kinds count from 1 and the table from 0, so kind 3 takes entry 2. A kind outside the table
    // gives null, which callers must test.
    return kind >= cScreenManager::eNANDError_Corrupted && kind <= cScreenManager::eNANDError_NoSpace
               ? &kKindTexts[kind - 1]
               : nullptr;
}

bool eraseKind(int kind)
{
    return kind == cScreenManager::eNANDError_Corrupted || kind == cScreenManager::eNANDError_Damaged;
}

bool spaceKind(int kind)
{
    return kind == cScreenManager::eNANDError_NoSpaceSized || kind == cScreenManager::eNANDError_NoSpace;
}

// The caller owns the new button.
cButtonScreenElement* makeButton(const char* id, const char* textID, const char* tag)
{
    return new cButtonScreenElement(cElementID(id), cElementID(textID), nullptr, 128.0f, 64.0f, tag,
                                    cFontManager::eFontQMSmall, 0.0f, 0.0f, cTextScreenElement::eJustifyCentre,
                                    0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu, 0, true, 0.0f, 8.0f,
                                    eHAlign_Centre, eVAlign_Top);
}

cScreenManager::sWindowRect dialogWindow()
{
    const cScreenManager* const manager = gScreenGameHooks.screenManager();
    return manager != nullptr ? manager->GetWindowDimensionsFromPlayerIndex(cScreenManager::kGlobalStack)
                              : cScreenManager::sWindowRect{0.0f, 640.0f, 0.0f, 480.0f};
}

// The console does not come back from its data management screen.
[[noreturn]] void leaveForDataManagement()
{
    // Blanking takes effect only once it is flushed and the next retrace has passed, so the wait
    // keeps the last picture from staying up during the exit.
    VISetBlack(TRUE);
    VIFlush();
    VIWaitForRetrace();
    // Nothing here runs again after the exit, so the motors must be stopped first.
    for (int remote = 0; remote < 4; ++remote) {
        WPADControlMotor(remote, WPAD_MOTOR_STOP);
    }
    OSReturnToDataManager();
}

}  // namespace

cNANDErrorDialogScreen::cNANDErrorDialogScreen()
    : m_yesButton(makeButton("cNANDErrorDialogScreen::m_YesButtonElement",
                             "cNANDErrorDialogScreen::m_YesButtonElementTextElement", "UI_CorruptionChoice_Delete")),
      m_noButton(makeButton("cNANDErrorDialogScreen::m_NoButtonElement",
                            "cNANDErrorDialogScreen::m_NoButtonElementTextElement", "UI_CorruptionChoice_Continue")),
      m_panel(cTileBoxArtManager::GetTileSetForType(cTileBoxArtManager::eTileBoxType_Gray), cUITileBox::eScaleOut_None,
              16.0f, 16.0f, -1, eHAlign_Centre, eVAlign_Top),
      m_kind(cScreenManager::eNANDError_None),
      m_pressFinishListener(*this, &cNANDErrorDialogScreen::HandleUIButtonPressEvents),
      m_savedPointers{},
      m_message{}
{
    // The list is what pointer moves and clicks are passed to; deleting the buttons stays with the
    // destructor.
    m_elements.Add(m_yesButton);
    m_elements.Add(m_noButton);
}

cNANDErrorDialogScreen::~cNANDErrorDialogScreen()
{
    // Done before the deletes, because the handler reads both buttons' IDs.
    m_pressFinishListener.Unregister();
    delete m_yesButton;
    delete m_noButton;
}

void cNANDErrorDialogScreen::requireKind() const
{
    // Called wherever the kind decides what happens, so a forgotten kind stops the game with a
    // message instead of showing an empty dialog.
    if (m_kind == cScreenManager::eNANDError_None) {
        GTFO("%s", sk_NoKindMessage);
    }
}

bool cNANDErrorDialogScreen::buttonsShown() const
{
    // The damaged kind is left out, as it offers no choice.
    return m_kind == cScreenManager::eNANDError_Corrupted || spaceKind(m_kind);
}

void cNANDErrorDialogScreen::vCacheTextures()
{
    // A kind set before the textures are cached is lost here.
    m_kind = cScreenManager::eNANDError_None;
    m_yesButton->vCacheTextures();
    m_noButton->vCacheTextures();
    m_panel.CacheTextures();
}

void cNANDErrorDialogScreen::vSetActive(bool active)
{
    gErrorDialogGameHooks.resetScreenFade();
    cScreenManager* const manager = gScreenGameHooks.screenManager();
    if (!active) {
        if (gSound != nullptr) {
            gSound->pause(false);
        }
        if (manager != nullptr) {
            for (int port = 0; port < 4; ++port) {
                manager->SetPointerActive(port, m_savedPointers[port]);
            }
            manager->m_drawPointers = false;
        }
        return;
    }
    if (manager != nullptr) {
        // Unlike the controller dialog, this one has buttons to aim at, so the pointers are drawn.
        manager->m_drawPointers = true;
    }
    if (gSound != nullptr) {
        gSound->pause(true);
    }
    for (int remote = 0; remote < 2; ++remote) {
        CForceFeedbackManager::toggle(remote, 0.0f, 0.0f, 0.0f);
    }
    if (manager != nullptr) {
        for (int port = 0; port < 4; ++port) {
            // The old state is read before it is overwritten, for the restore on deactivation.
            m_savedPointers[port] = manager->IsPointerActive(port);
            manager->SetPointerActive(port, port == 0);
        }
    }
    gErrorDialogGameHooks.advanceMovies(0.1f);

    requireKind();
    const sKindTexts* const texts = textsFor(m_kind);
    cButtonScreenElement* const buttons[2] = {m_yesButton, m_noButton};
    const char* const labels[2] = {texts != nullptr ? texts->first : "", texts != nullptr ? texts->second : ""};
    const cScreenManager::sWindowRect window = dialogWindow();
    const float sx = (window.right - window.left) / 640.0f;
    const float sy = (window.bottom - window.top) / 480.0f;
    for (int i = 0; i < 2; ++i) {
        // An empty key is not looked up: for the damaged kind both buttons simply get empty text.
        buttons[i]->GetText().SetTextFromTag(labels[i][0] != '\0' ? messageLookup(labels[i], false) : "");
        // The size follows from the new text and the text's place from the size, so this order
        // matters.
        buttons[i]->UpdateSizeForText();
        buttons[i]->UpdateTextPosition();
        buttons[i]->vSetState(iScreenElement::eState_Normal);
        // The height is provisional, since vRenderScreen moves both buttons below the message; the
        // x set here is kept.
        buttons[i]->vSetPosition(320.0f * sx, (i == 0 ? 280.0f : 360.0f) * sy);
    }
}

void cNANDErrorDialogScreen::vUpdateScreen(float dt)
{
    cScreenManager* const manager = gScreenGameHooks.screenManager();
    if (manager != nullptr) {
        // Switched on again at each update, so that other code turning it off cannot leave the
        // player without a way to choose.
        manager->SetPointerActive(0, true);
        if (manager->IsPointerActive(0)) {
            float x = 0.0f;
            float y = 0.0f;
            manager->GetPointerLocation(0, x, y);
            m_elements.HandlePointerMovement(x, y, 0);
        }
    }
    requireKind();
    if (buttonsShown()) {
        m_yesButton->vUpdateElement(dt);
        m_noButton->vUpdateElement(dt);
    }
}

bool cNANDErrorDialogScreen::vHandleButtonPress(int player, int control, EGameButtonState state)
{
    // The damaged kind does not take the press. The other kinds take every control, even those
    // that do nothing here.
    if (m_kind == cScreenManager::eNANDError_Damaged) {
        return false;
    }
    if (control == eControlOk) {
        const cScreenManager* const manager = gScreenGameHooks.screenManager();
        // Without a manager the click keeps this position rather than an uninitialised one.
        float x = cScreenManager::kPointerNowhere;
        float y = cScreenManager::kPointerNowhere;
        if (manager != nullptr) {
            manager->GetPointerLocation(player, x, y);
        }
        m_elements.HandleClick(player, x, y, state);
    }
    return true;
}

bool cNANDErrorDialogScreen::HandleUIButtonPressEvents(const cUIButtonPressFinishEventData& event)
{
    const bool first = event.m_buttonID == m_yesButton->m_id;
    const bool second = event.m_buttonID == m_noButton->m_id;
    // Finished presses are matched by button ID, and those of other buttons are passed over
    // without touching the dialog.
    if (!first && !second) {
        return true;
    }
    requireKind();
    if (!eraseKind(m_kind) && !spaceKind(m_kind)) {
        return true;
    }
    if (second && spaceKind(m_kind)) {
        // Does not return, so the closing steps below run only for the other answers.
        leaveForDataManagement();
    }
    m_state = eState_Closing;
    // Deleting a corrupted file takes this branch. Continuing from a corrupted file and the first
    // button of both no-space kinds take the other.
    if (first && eraseKind(m_kind)) {
        gErrorDialogGameHooks.eraseAndResave();
    } else {
        SetMemunitAccessEnabler(true);
    }
    return true;
}

void cNANDErrorDialogScreen::RenderButtonForState(cButtonScreenElement* button, float sx, float sy)
{
    float w = 0.0f;
    float h = 0.0f;
    button->GetSize(w, h);
    // White remains for states the switch does not name.
    u32 color = 0xFFFFFFFFu;
    switch (button->m_state) {
    case iScreenElement::eState_Normal:
        color = 0xFF3250FFu;
        break;
    case iScreenElement::eState_Highlighted:
        color = 0xFF0094FFu;
        break;
    case iScreenElement::eState_Pressed:
        color = 0xFF0026FFu;
        break;
    default:
        break;
    }
    // The dialog's own panel is reused as the button's frame, so every property is set again
    // before drawing. At scale 1 a 128 by 64 button gets a 144 by 80 frame raised by 8, which
    // leaves 8 on every side.
    m_panel.SetState(cUITileBox::eState_Sized);
    m_panel.SetDesiredSize(w + 16.0f * sx, h + 16.0f * sy, 0.0f);
    m_panel.SetDesiredColor(color, color, 0.0f);
    m_panel.SetPosition(button->m_x, button->m_y - 8.0f * sy);
    m_panel.Render();
}

void cNANDErrorDialogScreen::vRenderScreen()
{
    const cScreenManager::sWindowRect window = dialogWindow();
    const float sx = (window.right - window.left) / 640.0f;
    const float sy = (window.bottom - window.top) / 480.0f;
    {
        // The inner block ends the saved colour's life right after the dimming box.
        const CSaveARGB savedColor;
        CMini3D::setARGB(0xA0000000u);
        CMini3D::boxFill(static_cast<int>(window.left), static_cast<int>(window.top), static_cast<int>(window.right),
                         static_cast<int>(window.bottom));
    }
    requireKind();
    const bool shown = buttonsShown();

    // Emptied on each drawing, so a kind without texts does not show an earlier message.
    m_message[0] = '\0';
    if (const sKindTexts* const texts = textsFor(m_kind)) {
        char size[kStorageDeviceTextSize] = "";
        // Only this kind's message has a %s to fill; the others are copied whole and the empty
        // size goes unused.
        if (m_kind == cScreenManager::eNANDError_NoSpaceSized) {
            getStorageDeviceSizeString(0, 1, size, sizeof size);
        }
        FillDialogMessage(messageLookup(texts->message, false), "%s", size, m_message, sizeof m_message);
    }

    CBitFont* const font = cFontManager::GetFontFromEnumeration(cFontManager::eFontQMMedium);
    if (font == nullptr) {
        return;
    }
    const float y0 = window.top + 150.0f * sy;
    int endY = 0;
    float widest = 0.0f;
    // endY and widest come back from the layout and set the buttons' places and the panel's size
    // below.
    cObjectivesScreen::RenderCenteredTextList(font, m_message, window.left + 64.0f * sx, window.left + 576.0f * sx, y0,
                                              endY, widest, 0xFFFFFFFFu, 0, 255,
                                              static_cast<int>(1.15f * font->getTextHeight(m_message)), nullptr, false);

    float w = 0.0f;
    float h = 0.0f;
    m_yesButton->GetSize(w, h);
    // Replaces the provisional heights: with the text ending at 300 and a button height of 40, the
    // first button goes to 340 and the second to 460.
    m_yesButton->vSetPosition(m_yesButton->m_x, static_cast<float>(endY) + h);
    m_noButton->vSetPosition(m_noButton->m_x, m_yesButton->m_y + 3.0f * h);

    float noWidth = 0.0f;
    float noHeight = 0.0f;
    m_noButton->GetSize(noWidth, noHeight);
    const float top = y0 - 8.0f * sy;
    // With buttons the panel ends 16 below the second one: at 460 with a height of 40 that is 516
    // at scale 1. Without them it ends 8 below the text.
    const float bottom = shown ? m_noButton->m_y + noHeight + 16.0f * sy : static_cast<float>(endY) + 8.0f * sy;
    const float centreX = window.left + 0.5f * (window.right - window.left);
    m_panel.SetState(cUITileBox::eState_Sized);
    m_panel.SetDesiredSize(widest + 32.0f * sx, bottom - top, 0.0f);
    // First the shadow, then the panel itself over it.
    m_panel.SetDesiredColor(0x60000000u, 0x60000000u, 0.0f);
    m_panel.SetPosition(centreX + 8.0f * sx, top + 8.0f * sx);
    m_panel.Render();
    m_panel.SetDesiredColor(0xFFFFFFFFu, 0xFFFFFFFFu, 0.0f);
    m_panel.SetPosition(centreX, top);
    m_panel.Render();

    // Comes after the panel so that the message lies on top of it, and before the buttons, which
    // draw their own frames and labels.
    font->flush();

    cButtonScreenElement* const buttons[2] = {m_yesButton, m_noButton};
    for (cButtonScreenElement* button : buttons) {
        // Buttons that are not drawn are also disabled, so the damaged kind leaves none active out
        // of sight.
        button->m_enabled = shown;
        if (shown) {
            RenderButtonForState(button, sx, sy);
            button->vRenderElement();
        }
    }
}
