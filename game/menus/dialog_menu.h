// The engine menus' modal prompts. A dialog shows a framed box with an optional title, a message of
// up to three wrapped lines and no button, "OK", or "OK" and "Cancel"; the input prompt waits for one
// button, axis or key of the first player's controller. Both block their caller and run their own
// frame loop, drawn by the menu controller on top of its menus, until answered.
#pragma once

#include "ui/menus/menu.h"
#include "ui/menus/menu_frame.h"

class CDialogMenu : public CMenu {
public:
    enum EDialogType {
        eDialogType_NoButton = 0,
        eDialogType_Ok = 1,
        eDialogType_OkCancel = 2,
    };
    static constexpr int kMaxLines = 3;
    static constexpr int kLineSize = 64;
    static constexpr u32 kTitleColor = 0xFF1932FFu;

    // The title and message are borrowed and may be null.
    CDialogMenu(EDialogType type, const char* title, const char* message);
    ~CDialogMenu() override {}

    // The title, the message wrapped into at most three lines and the buttons of the type.
    void init() override;
    // A box centred in the safe area, half its width wide, with the rows from its top.
    void layout() override;
    void render() override;
    // Takes all five keys every pass: 11 for "OK", 12 for "Cancel", 0 while unanswered.
    int processInput() override;
    // Runs the dialog's own frame loop until it is answered; the answer.
    virtual int show();

    // Shows a dialog over the menus until answered; true only when "OK" was chosen. okSelected
    // chooses which of "OK" and "Cancel" is highlighted first.
    static bool prompt(EDialogType type, const char* title, const char* message, bool okSelected);

    EDialogType type;
    const char* titleText;
    const char* message;
    int lineCount;
    // In a two-button dialog, whether "OK" is the highlighted button.
    bool okSelected;
    CMenuFrame frame;
    CTextItem okItem;
    CTextItem cancelItem;
    CTextItem lines[kMaxLines];
};

class CGetInputMenu : public CDialogMenu {
public:
    enum EInputType {
        eInputType_Button = 0,
        eInputType_Axis = 1,
        eInputType_Key = 2,
    };
    // Keys a player may never assign: cancel, Num Lock, the two system keys and the application key.
    static constexpr int kRefusedKeys[] = {1, 69, 347, 348, 349};
    // An axis counts beyond this magnitude.
    static constexpr float kAxisThreshold = 0.75f;

    CGetInputMenu(EInputType inputType, const char* title, const char* message);
    ~CGetInputMenu() override {}

    // 9 once one input alone counts; two at once, or a refused key, count as none.
    int processInput() override;

    // Waits for the first player's controller to be let go, then for one input of the kind; its index.
    static int getInput(EInputType inputType, const char* title, const char* message);

    EInputType inputType;
    // The captured input's index; -1 while none.
    int result;
};
