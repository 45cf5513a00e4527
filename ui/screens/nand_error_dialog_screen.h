// The dialog that reports a failed read or write of the console's flash memory and offers the two ways
// on: delete the broken file or go on without saving; go on without saving or leave for the console's
// data management. The save record sets the kind and pushes it on the global modal stack; a choice
// closes it, except for damaged memory, which has no way out.
#pragma once

#include "script/events/event_manager.h"
#include "ui/elements/screen_element.h"
#include "ui/elements/tile_box.h"
#include "ui/screens/screen.h"

class cButtonScreenElement;
class cUIButtonPressFinishEventData;

class cNANDErrorDialogScreen : public iScreen {
public:
    static const cHashedString<5> s_screenID;
    static const char* const sk_NoKindMessage;

    cNANDErrorDialogScreen();
    ~cNANDErrorDialogScreen() override;

    const cHashedString<5>& vGetID() const override { return s_screenID; }
    // The kind goes back to none: the save record sets it before each showing.
    void vCacheTextures() override;
    void vUpdateScreen(float dt) override;
    void vRenderScreen() override;
    void vSetActive(bool active) override;
    // Damaged memory leaves every control unhandled; OK clicks the buttons; the rest are swallowed.
    bool vHandleButtonPress(int player, int control, EGameButtonState state) override;
    bool vBlocksUpdatesAsGlobalModal() const override { return true; }
    bool vIsPopUp() const override { return true; }

    // A button's pressed face has shown: act on the choice.
    bool HandleUIButtonPressEvents(const cUIButtonPressFinishEventData& event);
    // The panel behind one button, coloured by the button's state.
    void RenderButtonForState(cButtonScreenElement* button, float sx, float sy);

    int GetKind() const { return m_kind; }
    void SetKind(int kind) { m_kind = kind; }
    cButtonScreenElement* GetFirstButton() const { return m_yesButton; }
    cButtonScreenElement* GetSecondButton() const { return m_noButton; }
    // The message of the last drawing.
    const char* GetMessage() const { return m_message; }

private:
    cNANDErrorDialogScreen(const cNANDErrorDialogScreen&) = delete;
    cNANDErrorDialogScreen& operator=(const cNANDErrorDialogScreen&) = delete;

    // Stops the program when no kind was set.
    void requireKind() const;
    bool buttonsShown() const;

    cScreenElementList m_elements;
    cButtonScreenElement* m_yesButton;
    cButtonScreenElement* m_noButton;
    cUITileBox m_panel;
    s32 m_kind;
    cAutoEventListener m_pressFinishListener;
    bool m_savedPointers[4];
    char m_message[1024];
};
