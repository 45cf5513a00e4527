// The three screens of ordinary play. The gameplay screen is every level's base screen: it turns the
// players' buttons into button events, opens the pause screen and keeps the HUD and the script
// sprites up while it is active. The HUD screen advances and draws the movies and the objectives and
// takes the players' pointer clicks for the movies. The pause screen pauses the game behind the pause
// movie until the pause button or the movie's resume or quit button closes it.
#pragma once

#include "foundation/strings/hashed_string.h"
#include "platform/sound/sound_handles.h"
#include "script/events/event_manager.h"
#include "ui/elements/screen_element.h"
#include "ui/screens/screen.h"

#include <set>

class cUIButtonPressEvent;

class cHUDScreen : public iScreen {
public:
    static const cHashedString<5> s_screenID;

    const cHashedString<5>& vGetID() const override { return s_screenID; }
    // On and off the global non-modal list.
    static void Show();
    static void Hide();

    void vCacheTextures() override {}
    // The movies, then the pointers of the players whose pointer is on, then the elements.
    void vUpdateScreen(float dt) override;
    // The movies, then hero 0's objectives and the elements while the HUD may show.
    void vRenderScreen() override;
    void vSetActive(bool active) override;
    // Interact and Grab of a player whose pointer is on: the movies first, then the elements.
    bool vHandleButtonPress(int player, int control, EGameButtonState state) override;
    bool vIsPointerOverElement(float x, float y, int player) const;

    cScreenElementList m_elements;
};

class cGameplayScreen : public iScreen {
public:
    static const cHashedString<5> s_screenID;

    // The HUD screen stays the manager's; without one the HUD steps are skipped.
    explicit cGameplayScreen(cHUDScreen* hud);
    const cHashedString<5>& vGetID() const override { return s_screenID; }
    cHUDScreen* GetHUD() const { return m_hud; }

    void vCacheTextures() override {}
    void vUpdateScreen(float /*dt*/) override {}
    // The subtitle sentence.
    void vRenderScreen() override;
    void vSetActive(bool active) override;
    // Debug, pause and the cheat control are the screen's own; the HUD sees the rest first, and a
    // supported control it leaves raises "ButtonAction" and stays unhandled.
    bool vHandleButtonPress(int player, int control, EGameButtonState state) override;

    // The controls that reach stations and scripts as button events.
    static std::set<int> s_supportedControls;

private:
    cHUDScreen* m_hud;
};

class cPauseScreen : public iScreen {
public:
    static const cHashedString<5> s_screenID;
    static const char* const kMovieTag;
    static const int kPlayerCount = 4;

    // Listens for the movie's buttons from now on: the game's event bus must exist.
    cPauseScreen();
    const cHashedString<5>& vGetID() const override { return s_screenID; }

    // Opens the screen for the player; nothing while scripts have not allowed it.
    static void Show(int player);
    // A script's pause is this screen, which the first player (or the script) can close: a bare pause
    // flag would hold every script thread with no way back. False, with nothing changed, where the
    // screen may not open (a menu level, or before the level's script allowed it).
    static bool ShowForScript();
    // Closes the screen a script opened, or clears a pause flag set without it.
    static void CloseForScript();
    // The handle of the script thread whose ShowForScript opened the screen that is up, 0 when none: that
    // thread alone runs while the screen holds the game, so its own GAME_Pause(false) can close it.
    static int ScriptThreadThatPaused();
    // "resume the game" closes the screen, "quit the game" closes it and goes back to the front end.
    // Every press is taken, shown or not.
    bool HandleUIButton(const cUIButtonPressEvent& event);

    void vCacheTextures() override;
    void vUpdateScreen(float dt) override;
    void vRenderScreen() override;
    void vSetActive(bool active) override;
    // A press of pause asks the screen to close at its next update.
    bool vHandleButtonPress(int player, int control, EGameButtonState state) override;

    // Level scripts allow the pause screen; every level start forbids it again.
    static bool s_AllowPauseScreen;
    static int s_playerInteractingWithPause;
    // The thread whose pause the screen is (0 none); cleared when the screen closes.
    static int s_pausingThread;

    bool m_closeRequest;
    bool m_savedPointerOn[kPlayerCount];
    bool m_savedFullScreen[kPlayerCount];
    cAutoEventListener m_buttonListener;
    HSound m_openSound;
    HSound m_closeSound;
    // Set on opening; the cursors are swapped on the first frame drawn after it.
    bool m_firstFrame;
};
