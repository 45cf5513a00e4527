/*
 * Gives the cooking events their IDs, the serialising of their fields and their registration with
 * the script event manager. An event's sender fills its members, as CClock::process does, and
 * DoSerialize hands each one to the archive under a key of its own.
 */
#include "cooking/stations/cooking_event_data.h"

#include "cooking/cooking_events.h"
#include "script/events/script_event_manager.h"

// The ID is built from the string, so changing one changes the event's identity for whatever looks
// it up by name.
const cHashedString<0> CSplashEventData::s_EventID("Splash");
const cHashedString<0> CClockSecondsEvent::s_EventID("ClockSeconds");
const cHashedString<0> CGatherEvent::s_EventID("GatherEvent");
const cHashedString<0> CKnobReleaseEvent::s_EventID("KnobReleaseEvent");
const cHashedString<0> CCookingMeterEndEvent::s_EventID("CookingMeterEndEvent");
const cHashedString<0> CCookingMeterStatusEvent::s_EventID("CookingMeterStatusEvent");

void CSplashEventData::DoSerialize(cDataBagArchive& archive)
{
    archive.SerializeVector("Location", Location);
}

void CClockSecondsEvent::DoSerialize(cDataBagArchive& archive)
{
    // CurrTime is the whole second after the step and DeltaTime the change from the whole second
    // before it: 12 and 2 when the clock goes from 10.5 to 12.5.
    archive.SerializeActor("Clock", Clock);
    archive.SerializeInt("CurrTime", CurrTime);
    archive.SerializeInt("DeltaTime", DeltaTime);
}

void CGatherEvent::DoSerialize(cDataBagArchive& archive)
{
    archive.SerializeInt("Player", Player);
    archive.SerializeActor("Target", Target);
}

void CKnobReleaseEvent::DoSerialize(cDataBagArchive& archive)
{
    archive.SerializeInt("Player", Player);
    archive.SerializeActor("Burner", Burner);
    archive.SerializeInt("Notch", Notch);
    archive.SerializeBool("Correct", Correct);
}

void CCookingMeterEndEvent::DoSerialize(cDataBagArchive& archive)
{
    archive.SerializeInt("Player", Player);
    archive.SerializeActor("Meter", Meter);
    archive.SerializeBool("ForStyle", ForStyle);
    archive.SerializeInt("TotalDuration", TotalDuration);
    archive.SerializeInt("TotalDings", TotalDings);
}

void CCookingMeterStatusEvent::DoSerialize(cDataBagArchive& archive)
{
    archive.SerializeInt("Player", Player);
    archive.SerializeActor("Meter", Meter);
    archive.SerializeInt("Points", Points);
    archive.SerializeInt("Dings", Dings);
}

void RegisterCookingEvents(cScriptEventManager& manager)
{
    // A new event type needs a line here as well as its ID and DoSerialize above.
    manager.RegisterEvent<CSplashEventData>();
    manager.RegisterEvent<CClockSecondsEvent>();
    manager.RegisterEvent<CGatherEvent>();
    manager.RegisterEvent<CKnobReleaseEvent>();
    manager.RegisterEvent<CCookingMeterEndEvent>();
    manager.RegisterEvent<CCookingMeterStatusEvent>();
}
