#include "ui/screens/game_screens.h"

#include <cstdio>

const cHashedString<5> cScriptSpriteNonModalScreen::s_screenID("ScriptSpriteScreen");
const cHashedString<5> cErrorDialogScreen::s_screenID("cErrorDialogScreen");

int cErrorDialogScreen::s_shownReport = -1;
int cErrorDialogScreen::s_shownRemote = -1;
int cErrorDialogScreen::s_showCount = 0;

namespace {

const char* const kReticlePattern = "cReticleScreen_Player_%d";

}  // namespace

cPlayerScreen::cPlayerScreen(const char* pattern, int player) : m_screenID(MakeScreenID(pattern, player)), m_player(player)
{
}

cHashedString<5> cPlayerScreen::MakeScreenID(const char* pattern, int player)
{
    char name[64];
    snprintf(name, sizeof name, pattern, player);
    return cHashedString<5>(name);
}

cReticleScreen::cReticleScreen(int player, const char* image) : cPlayerScreen(kReticlePattern, player), m_image(image)
{
}

cHashedString<5> cReticleScreen::GenerateScreenIDFromPlayerIndex(int player)
{
    return MakeScreenID(kReticlePattern, player);
}

void cErrorDialogScreen::Show(int report, int remote)
{
    s_shownReport = report;
    s_shownRemote = remote;
    ++s_showCount;
}

void cErrorDialogScreen::Hide()
{
    s_shownReport = -1;
    s_shownRemote = -1;
}
