/*
 * Runs modal prompts that hold their caller in a private frame loop until the player answers. The
 * static entry points prompt and getInput build a dialog on the heap, hand it to the menu
 * controller for drawing, call show, and detach the dialog before deleting it. show runs init
 * once, then alternates processInput with a render until the result is no longer eMenuResult_None.
 * The input prompt reuses that loop and replaces only processInput, which leaves the captured
 * index in result. gKey must exist throughout, while the game and menu controller globals may be
 * null.
 */
#include "game/menus/dialog_menu.h"

#include "foundation/core/fatal.h"
#include "game/game.h"
#include "game/menu_controller.h"
#include "platform/input/controller.h"
#include "platform/input/controls.h"
#include "render/bit_font.h"
#include "render/mini3d.h"
#include "script/debug/debug_keys.h"
#include "ui/elements/game_fonts.h"

#include <cmath>

namespace {

constexpr u32 kWhite = 0xFFFFFFFFu;

// The first player's controller; null without a game or a port.
SController* firstPlayerController()
{
    return gGame != nullptr ? gGame->getPlayerPhysicalController(0) : nullptr;
}

// Slots 28 to 31 repeat A, 1, 2 and B (slots 0, 2, 3 and 1); every other slot is its own.
int firstSlotOf(int button)
{
    switch (button) {
    case kButtonA2:
        return kButtonA;
    case kButton1b:
        return kButton1;
    case kButton2b:
        return kButton2;
    case kButtonB2:
        return kButtonB;
    default:
        return button;
    }
}

bool wentDown(const SController& controller, int button)
{
    // Set now and clear in the previous state, so a button that is held down does not count again
    // on later polls.
    return controller.buttonState[button] != 0 && controller.prevButtonState[button] == 0;
}

// Polls until the controller is let go, so the press that ends one prompt does not reach the next.
void pollUntilIdle()
{
    // The pointer is fetched once, and pollControls changes the state behind it. Without a
    // controller the loop ends at once; otherwise this blocks for as long as the controller is not
    // idle.
    const SController* const controller = firstPlayerController();
    while (controller != nullptr && !controller->isIdle()) {
        pollControls();
    }
}

}  // namespace

// --- CDialogMenu ---------------------------------------------------------------------------------

CDialogMenu::CDialogMenu(EDialogType dialogType, const char* title, const char* text)
    : CMenu(eMenu_None, eMenuBackground_Clear),
      type(dialogType),
      titleText(title),
      message(text),
      lineCount(0),
      okSelected(false)
{
}

void CDialogMenu::init()
{
    // The safe area must be measured before the message is wrapped, because the wrap width comes
    // from width, which the constructor leaves at 0.
    resize();
    for (CTextItem& line : lines) {
        line.setText("");
    }
    lineCount = 0;
    if (message != nullptr && gMediumFont != nullptr) {
        char wrapped[kMaxLines][kLineSize];
        // Half the safe area is also the row width layout uses, so wrapped lines match their rows:
        // a width of 600 wraps at 300. The resulting count drives both the box height and the
        // number of lines drawn.
        lineCount = gMediumFont->wrapText(message, &wrapped[0][0], kMaxLines, kLineSize, static_cast<int>(0.5f * width));
        for (int i = 0; i < lineCount; ++i) {
            lines[i].setFont(gMediumFont);
            lines[i].setText(wrapped[i], eJustifyText_Center);
        }
    }
    if (titleText != nullptr) {
        title.setText(titleText, eJustifyText_Center);
        title.setFont(gMediumFont);
        title.setForegroundColor(kTitleColor);
    }
    if (type == eDialogType_Ok || type == eDialogType_OkCancel) {
        okItem.setFont(gMediumFont);
        okItem.setText("OK", eJustifyText_Center);
    }
    if (type == eDialogType_OkCancel) {
        cancelItem.setFont(gMediumFont);
        cancelItem.setText("Cancel", eJustifyText_Center);
    }
}

void CDialogMenu::layout()
{
    CMenu::layout();
    const float line = lineHeight(gMediumFont);
    // Two lines cover the title and the gap below it, and the last two cover the empty row and
    // "OK". With a line of 20, a title and two message lines this gives 40 + 40 + 40 = 120, and
    // the "Cancel" row makes it 140.
    float boxHeight = (titleText != nullptr ? 2.0f * line : 0.0f) + line * static_cast<float>(lineCount) + 2.0f * line;
    if (type == eDialogType_OkCancel) {
        boxHeight += line;
    }
    const float rowWidth = 0.5f * width;
    frame.setBounds(centerX, centerY, rowWidth, boxHeight);

    float y = centerY - 0.5f * boxHeight;
    if (titleText != nullptr) {
        title.setBounds(centerX, y, rowWidth, line);
        y += 2.0f * line;
    }
    for (int i = 0; i < lineCount; ++i) {
        lines[i].setBounds(centerX, y, rowWidth, line);
        y += line;
    }
    // An empty row between the message and the buttons.
    y += line;
    // Both buttons are placed whatever the type; render decides which of them appear. A dialog
    // without buttons therefore keeps the space of the "OK" row empty.
    okItem.setBounds(centerX, y, rowWidth, line);
    cancelItem.setBounds(centerX, y + line, rowWidth, line);
}

void CDialogMenu::render()
{
    frame.render(false);
    if (titleText != nullptr) {
        title.render(false);
    }
    for (int i = 0; i < lineCount; ++i) {
        lines[i].render(false);
    }
    if (type == eDialogType_Ok) {
        // A lone "OK" is drawn highlighted regardless of okSelected, which matters only with two
        // buttons.
        okItem.renderSelected();
    } else if (type == eDialogType_OkCancel) {
        CTextItem& chosen = okSelected ? okItem : cancelItem;
        CTextItem& other = okSelected ? cancelItem : okItem;
        chosen.renderSelected();
        other.render(false);
    }
    const CSaveARGB savedColor;
    CMini3D::setARGB(kWhite);
    flushAllFonts();
}

int CDialogMenu::processInput()
{
    // Each key is read into a local before any decision. Chaining the calls with || would skip the
    // debounce of the keys after the first hit.
    const bool accept = gKey->debounce(kMenuKeyEnter) != 0;
    const bool cancel = gKey->debounce(kMenuKeyEscape) != 0;
    const bool menuKey = gKey->debounce(kMenuKeyMenu) != 0;
    const bool up = gKey->debounce(kMenuKeyUp) != 0;
    const bool down = gKey->debounce(kMenuKeyDown) != 0;
    if (type == eDialogType_NoButton || type == eDialogType_Ok) {
        // Even Escape answers eMenuResult_Ok here, so prompt returns true however a dialog of
        // these two types is dismissed.
        return accept || cancel || menuKey ? eMenuResult_Ok : eMenuResult_None;
    }
    if (type != eDialogType_OkCancel) {
        return eMenuResult_None;
    }
    if (up) {
        okSelected = true;
    }
    // Down wins when both came in the same frame.
    if (down) {
        okSelected = false;
    }
    // The highlight has already moved, so up and accept in the same pass choose "OK" even if
    // "Cancel" was highlighted before. Accept also wins over cancel when both arrive together.
    if (accept || menuKey) {
        return okSelected ? eMenuResult_Ok : eMenuResult_Cancel;
    }
    return cancel ? eMenuResult_Cancel : eMenuResult_None;
}

int CDialogMenu::show()
{
    init();
    int answer = eMenuResult_None;
    do {
        if (gGame != nullptr) {
            gGame->computeFrameTime(1024.0f);
            gGame->processKeys();
        }
        answer = processInput();
        // The answer is tested only at the bottom of the loop, so the answering pass still draws a
        // frame.
        if (gMenuController != nullptr) {
            gMenuController->renderScreen(false);
        } else {
            // Nothing draws the prompt, but the console is still serviced and the remotes read.
            idleCheck();
        }
    } while (answer == eMenuResult_None);
    return answer;
}

bool CDialogMenu::prompt(EDialogType type, const char* title, const char* message, bool okSelected)
{
    CDialogMenu* const dialog = new CDialogMenu(type, title, message);
    if (dialog == nullptr) {
        GTFO("Out of memory");
    }
    // The constructor highlights "Cancel", so the caller's choice has to be stored after it and
    // before show; init leaves it alone.
    dialog->okSelected = okSelected;
    if (gGameBase != nullptr) {
        gGameBase->initFrameTime();
    }
    if (gMenuController != nullptr) {
        gMenuController->setDialog(dialog);
    }
    const int answer = dialog->show();
    // The controller must let go of the dialog before the delete below, or it would keep a
    // dangling pointer.
    if (gMenuController != nullptr) {
        gMenuController->setDialog(nullptr);
    }
    delete dialog;
    const bool knownType = type == eDialogType_NoButton || type == eDialogType_Ok || type == eDialogType_OkCancel;
    return knownType && answer == eMenuResult_Ok;
}

// --- CGetInputMenu -------------------------------------------------------------------------------

CGetInputMenu::CGetInputMenu(EInputType kind, const char* title, const char* message)
    : CDialogMenu(eDialogType_NoButton, title, message), inputType(kind), result(-1)
{
}

int CGetInputMenu::processInput()
{
    // Each pass starts with nothing captured, so an input rejected earlier cannot linger.
    result = -1;
    const SController* const controller = firstPlayerController();
    int found = 0;
    // The first input that counts; a second one in the same pass makes the pass count for nothing.
    auto counts = [&](int index) {
        if (++found == 1) {
            result = index;
        }
    };
    switch (inputType) {
    case eInputType_Button:
        for (int button = 0; controller != nullptr && button < kControllerButtonCount; ++button) {
            const int first = firstSlotOf(button);
            // A, B, 1 and 2 set two slots at once: the press counts once, as the first slot's.
            if (wentDown(*controller, button) && (first == button || !wentDown(*controller, first))) {
                counts(first);
            }
        }
        break;
    case eInputType_Axis:
        for (int axis = 0; controller != nullptr && axis < kControllerAxisCount; ++axis) {
            // This tests the current deflection in either direction, not a change: -0.8 counts,
            // exactly 0.75 does not.
            if (std::fabs(controller->axis[axis]) > kAxisThreshold) {
                counts(axis);
            }
        }
        break;
    case eInputType_Key:
        for (int key = 0; key < kKeysetSize; ++key) {
            if (gKey->pressed(key) != 0) {
                counts(key);
            }
        }
        break;
    }
    if (found > 1) {
        result = -1;
        return eMenuResult_None;
    }
    // The refused list applies to keys only, since a number such as 1 is also a valid button slot
    // or axis index.
    if (inputType == eInputType_Key) {
        for (const int refused : kRefusedKeys) {
            if (result == refused) {
                result = -1;
                return eMenuResult_None;
            }
        }
    }
    // result is already stored, so the polling done here cannot change what was captured.
    pollUntilIdle();
    return result != -1 ? eMenuResult_Back2 : eMenuResult_None;
}

int CGetInputMenu::getInput(EInputType inputType, const char* title, const char* message)
{
    CGetInputMenu* const dialog = new CGetInputMenu(inputType, title, message);
    if (dialog == nullptr) {
        GTFO("Out of memory");
    }
    if (gGameBase != nullptr) {
        gGameBase->initFrameTime();
    }
    // At least one poll, so a press still held from the menu that opened the prompt is seen and let go.
    pollControls();
    pollUntilIdle();
    if (gMenuController != nullptr) {
        gMenuController->setDialog(dialog);
    }
    dialog->show();
    if (gMenuController != nullptr) {
        gMenuController->setDialog(nullptr);
    }
    // The return value of show only says that the loop ended. The index lives in the dialog and
    // must be copied out before the delete.
    const int captured = dialog->result;
    delete dialog;
    return captured;
}
