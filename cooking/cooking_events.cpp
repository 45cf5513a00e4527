#include "cooking/cooking_events.h"

// The input, gesture, cooking and controller events come with the managers that raise them; until
// then scripts have none of them to listen to.
void RegisterInputEvents(cScriptEventManager& /*manager*/) {}
void RegisterGestureEvents(cScriptEventManager& /*manager*/) {}
void RegisterCookingEvents(cScriptEventManager& /*manager*/) {}
void RegisterWiiControllerEvent(cScriptEventManager& /*manager*/) {}

void ClearHeatSources() {}
