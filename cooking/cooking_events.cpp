#include "cooking/cooking_events.h"

// The controller events come with the screen that raises them; until then scripts have none of them to
// listen to.
void RegisterWiiControllerEvent(cScriptEventManager& /*manager*/) {}

void ClearHeatSources() {}
