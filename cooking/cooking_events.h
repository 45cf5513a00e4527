// The cooking game's script events, registered with the script event manager at start-up.
#pragma once

class cScriptEventManager;

void RegisterCookingEvents(cScriptEventManager& manager);

