/*
 * Defines the names by which the screens are known and draws the gameplay screen's conversation
 * sentence. Per-player screens make their ID from a pattern and a player number, and the
 * controller screen's constructor and ID lookup share one pattern so that their hashes agree.
 */
#include "ui/screens/game_screens.h"

#include "ui/elements/conversation_mgr.h"

#include <cstdio>

const cHashedString<5> cPauseScreen::s_screenID("cPauseScreen");
bool cPauseScreen::s_AllowPauseScreen = false;
const cHashedString<5> cHUDScreen::s_screenID("cHUDScreen");
const cHashedString<5> cGameplayScreen::s_screenID("cGameplayScreen");
void cGameplayScreen::vRenderScreen()
{
    CConversationMgr::RenderSentence();
}

const cHashedString<5> cSoftwareKeyboardScreen::s_screenID("cSoftwareKeyboardScreen");

namespace {

// The name the screen has always been hashed from, misspelling included.
const char* const kControllerPattern = "WiiControlelerScreen_Player_%d";

}  // namespace

cPlayerScreen::cPlayerScreen(const char* pattern, int player) : m_screenID(MakeScreenID(pattern, player)), m_player(player)
{
}

// Player 2 with the controller pattern hashes "WiiControlelerScreen_Player_2"; a name longer than
// 63 characters would be cut before hashing.
cHashedString<5> cPlayerScreen::MakeScreenID(const char* pattern, int player)
{
    char name[64];
    snprintf(name, sizeof name, pattern, player);
    return cHashedString<5>(name);
}

WiiControllerScreen::WiiControllerScreen(int player) : cPlayerScreen(kControllerPattern, player) {}

cHashedString<5> WiiControllerScreen::GenerateScreenIDFromPlayerIndex(int player)
{
    return MakeScreenID(kControllerPattern, player);
}

