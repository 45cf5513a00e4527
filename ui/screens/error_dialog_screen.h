// The controller error dialog: a global modal pop-up over the gameplay screen that warns that a remote
// lost contact, lacks its Nunchuk or runs low on battery. It swallows every button, stops the screens
// below from updating (the game pauses), silences the sound and leaves only port 0's pointer on; the
// game object shows and hides it from its controller notifications.
#pragma once

#include "ui/elements/tile_box.h"
#include "ui/screens/screen.h"

// What the dialogs ask of the game above them; the game fills them in at start-up, and until then
// each does nothing.
struct SErrorDialogGameHooks {
    // Advances the movie bridge once, so a movie shows its state under the dialog.
    void (*advanceMovies)(float dt);
    // Clears the game's screen fade.
    void (*resetScreenFade)();
    // Deletes the save files and writes a fresh save of the cooking record.
    void (*eraseAndResave)();
};

extern SErrorDialogGameHooks gErrorDialogGameHooks;

// A message-table text with its one conversion of that kind ("%d" or "%s") filled by the value; any
// other '%' in a translated text is shown as it stands. Always ends the buffer.
void FillDialogMessage(const char* text, const char* conversion, const char* value, char* out, int outSize);

class cErrorDialogScreen : public iScreen {
public:
    enum eErrorToReport {
        eError_NoRemote = 0,
        eError_NoNunchuk = 1,
        eError_LowBattery = 2,
        eError_Type4 = 3,
        eError_None = 5,
    };

    static const cHashedString<5> s_screenID;

    cErrorDialogScreen();

    // Pushes the dialog unless it is up already, then shows this report for that remote.
    void Show(int kind, int player);
    // Takes it off when it is up.
    void Hide();
    int GetKind() const { return m_kind; }
    int GetPlayer() const { return m_player; }
    // The title's alpha of the last drawing.
    u32 GetTitleAlpha() const { return m_titleAlpha; }

    const cHashedString<5>& vGetID() const override { return s_screenID; }
    void vCacheTextures() override { m_panel.CacheTextures(); }
    void vUpdateScreen(float dt) override { m_panel.Update(dt); }
    void vRenderScreen() override;
    void vSetActive(bool active) override;
    bool vHandleButtonPress(int /*player*/, int /*control*/, EGameButtonState /*state*/) override { return true; }
    bool vBlocksUpdatesAsGlobalModal() const override { return true; }
    bool vIsPopUp() const override { return true; }

private:
    bool m_pulseDirection;
    float m_pulseTimer;
    s32 m_kind;
    s32 m_player;
    cUITileBox m_panel;
    bool m_savedPointers[4];
    bool m_savedDrawPointers;
    u32 m_titleAlpha;
};
