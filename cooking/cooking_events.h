// The cooking game's script events, registered with the script event manager at start-up, and the
// level's heat sources.
#pragma once

class cScriptEventManager;

void RegisterCookingEvents(cScriptEventManager& manager);

// Forgets every heat source; each level registers its own.
void ClearHeatSources();
