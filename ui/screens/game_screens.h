// The cooking game's screens, registered with the screen manager once at start-up. Each is known by
// the hash of its name; the controller help screens exist once per player. The dialogs, the cursor
// screens and the script sprite screen have files of their own.
#pragma once

#include "ui/screens/error_dialog_screen.h"
#include "ui/screens/nand_error_dialog_screen.h"
#include "ui/screens/screen.h"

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

class cPauseScreen : public cNamedScreen<cPauseScreen> {
public:
    static const cHashedString<5> s_screenID;
    // Level scripts allow the pause screen; every level start forbids it again.
    static bool s_AllowPauseScreen;
};

class cHUDScreen : public cNamedScreen<cHUDScreen> {
public:
    static const cHashedString<5> s_screenID;
};

class cGameplayScreen : public cNamedScreen<cGameplayScreen> {
public:
    static const cHashedString<5> s_screenID;

    // The HUD screen stays the manager's.
    explicit cGameplayScreen(cHUDScreen* hud) : m_hud(hud) {}
    cHUDScreen* GetHUD() const { return m_hud; }
    // The subtitle sentence.
    void vRenderScreen() override;

private:
    cHUDScreen* m_hud;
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

// The player's controller help.
class WiiControllerScreen : public cPlayerScreen {
public:
    explicit WiiControllerScreen(int player);
    static cHashedString<5> GenerateScreenIDFromPlayerIndex(int player);
    static void sInitTweaks() {}
};

class cSoftwareKeyboardScreen : public cNamedScreen<cSoftwareKeyboardScreen> {
public:
    static const cHashedString<5> s_screenID;
};
