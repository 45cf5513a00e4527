// A player's in-game pointer cursor (players 0 and 1): a small movie whose hand follows the player's
// cursor position and rotation on the movie's 640 x 480 stage and changes its picture with the cursor
// status the pointer interaction manager reports, with a short rumble on the changes that matter.
#pragma once

#include "script/events/event_manager.h"
#include "ui/screens/screen.h"

class cCursorStatusEvent;

class cReticleScreen : public iScreen {
public:
    static const char* const sk_MovieFile;

    explicit cReticleScreen(int player);
    ~cReticleScreen() override;

    // The hash of "cReticleScreen_Player_<player>".
    static cHashedString<5> GenerateScreenIDFromPlayerIndex(int player);
    static void sInitTweaks() {}

    const cHashedString<5>& vGetID() const override { return m_screenID; }
    // Loads the cursor movie and tells it whose hand it is.
    void vCacheTextures() override;
    // The hand follows the player's cursor.
    void vUpdateScreen(float dt) override;
    // The movie bridge draws the cursor with the other movies.
    void vRenderScreen() override {}
    void vSetActive(bool /*active*/) override {}

    // A repeated status acts again only when the movie element under the pointer changed.
    bool HandleCursorStatus(const cCursorStatusEvent& event);

    int GetPlayer() const { return m_player; }
    const char* GetMovieTag() const { return m_movieTag; }

private:
    s32 m_player;
    cHashedString<5> m_screenID;
    float m_cursorX;
    float m_cursorY;
    float m_cursorRotation;
    char m_movieTag[32];
    s32 m_currentStatus;
    cAutoEventListener m_statusListener;
};
