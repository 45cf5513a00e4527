#include "script/events/common_events.h"

const cHashedString<0> cLevelInitCompleteEvent::s_EventID("cLevelInitCompleteEvent::s_EventID");
const cHashedString<0> cLevelExitEvent::s_EventID("cLevelExitEvent::s_EventID");
const cHashedString<0> cCinematBeginEvent::s_EventID("cCinematBeginEvent::s_EventID");
const cHashedString<0> cCinematEndEvent::s_EventID("cCinematEndEvent::s_EventID");
