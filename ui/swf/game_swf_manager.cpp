#include "ui/swf/game_swf_manager.h"

#include "foundation/strings/engine_string.h"

CGameSWFManager gSWFManager;

void CGameSWFManager::init() {}

void CGameSWFManager::kill() {}

void CGameSWFManager::reset() {}

void CGameSWFManager::clearGlyphs() {}

gameswf::root* CGameSWFManager::loadMovie(const char* name, bool /*textureMode*/, String& error)
{
    // No movie player is wired in yet: every movie is one that cannot be loaded.
    error.printf("Could not load %s", name);
    return nullptr;
}
