#include "cooking/cooking_events.h"

#include "cooking/interaction/input_events.h"
#include "script/events/script_event_manager.h"

void RegisterInputEvents(cScriptEventManager& manager)
{
    manager.RegisterEvent<cCursorStatusEvent>();
}

// The gesture and controller events come with the managers that raise them; until then scripts have
// none of them to listen to.
void RegisterGestureEvents(cScriptEventManager& /*manager*/) {}
void RegisterWiiControllerEvent(cScriptEventManager& /*manager*/) {}

void ClearHeatSources() {}
