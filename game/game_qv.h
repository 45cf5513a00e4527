// The cooking game's side of the game object: the project hooks' state, the front end's choice of
// game kept from level to level, and the small game functions its scripts call.
#pragma once

#include "game/game.h"

// The front end's choice of game.
struct SGameModeInfo {
    static constexpr int kTokenNameSize = 16;

    // -1 nothing chosen yet, 0 one player, 1 several players, 2 co-op.
    int playType;
    int playerCount;
    char tokenNames[CGame::kMaxPlayers][kTokenNameSize];
    int tokenIcons[CGame::kMaxPlayers];
};

extern SGameModeInfo sGameModeInfo;
// Each player's experience flag, set and read by scripts.
extern bool sInExperience[CGame::kMaxPlayers];
// Whether the attract mode may start, and the seconds of idleness the frame loop counts for it.
extern bool bAllowAttrackMode;
extern float g_fPlayAttractMode;
// The remote of the controller error dialog last shown, -1 while none is.
extern int gLastPlayerIndex_Error;
extern bool s_tweakShowQAInfo;
extern float s_tweakDisplayListMinPixelHeight;
constexpr int kSavePointCount = 10;
extern bool tweakSetSavePoint[kSavePointCount];

// The three font faces the HUD's text needs from the SWF glyph provider.
extern const char* const kHUDFontFaces[3];

// Chains to the level with the player count and the co-op flag the front end chose. A name that
// does not fit the level request is refused: false, and nothing changed.
bool chainToLevel(const char* levelName, int numPlayers, bool isCoOp);
// Starts a front-end sound event; nothing while the sound front end is not up.
void postSound(const char* eventName);
// Passes the controller to player n (1 to 4); other numbers do nothing.
void GAME_PassController(int nextPlayer);
// Players 0 to 3; out of range the setter does nothing and the getter answers false.
void GAME_SetInExp(int player, bool inExperience);
bool GAME_GetInExp(int player);
void GAME_CheckForAttractMode();

