// The cooking game's screens, registered with the screen manager once at start-up. Each is known by
// the hash of its name; the pointer cursor and controller help screens exist once per player.
#pragma once

#include "ui/screens/nand_error_dialog_screen.h"
#include "ui/screens/screen.h"
#include "ui/screens/software_keyboard_screen.h"
#include "ui/screens/wii_controller_screen.h"

// A screen that has no content yet: it stands on its stacks and draws nothing.
class cPlaceholderScreen : public iScreen {
public:
    void vCacheTextures() override {}
    void vUpdateScreen(float /*dt*/) override {}
    void vRenderScreen() override {}
    void vSetActive(bool /*active*/) override {}
};

// A screen whose id is fixed by its class.
template <typename Self>
class cNamedScreen : public cPlaceholderScreen {
public:
    const cHashedString<5>& vGetID() const override { return Self::s_screenID; }
};

class cScriptSpriteNonModalScreen : public cNamedScreen<cScriptSpriteNonModalScreen> {
public:
    static const cHashedString<5> s_screenID;
};

// A screen of one player, its id made from a pattern with the player index.
class cPlayerScreen : public cPlaceholderScreen {
public:
    cPlayerScreen(const char* pattern, int player);
    const cHashedString<5>& vGetID() const override { return m_screenID; }
    int GetPlayer() const { return m_player; }

    static cHashedString<5> MakeScreenID(const char* pattern, int player);

private:
    cHashedString<5> m_screenID;
    int m_player;
};

// The player's in-game pointer cursor.
class cReticleScreen : public cPlayerScreen {
public:
    cReticleScreen(int player, const char* image);
    static cHashedString<5> GenerateScreenIDFromPlayerIndex(int player);
    static void sInitTweaks() {}
    const char* GetImage() const { return m_image; }

private:
    const char* m_image;
};

// The controller error dialog: one report at a time for one remote.
class cErrorDialogScreen : public cNamedScreen<cErrorDialogScreen> {
public:
    static const cHashedString<5> s_screenID;
    bool vIsPopUp() const override { return true; }

    static void Show(int report, int remote);
    static void Hide();
    // The report shown, -1 while hidden, and its remote; how many times a report was shown.
    static int s_shownReport;
    static int s_shownRemote;
    static int s_showCount;
};
