// The script machine with the event bus, the script event manager and a game object, and the
// script interface of bags and events exported, as the game sets them up.
#pragma once

#include "game/game.h"
#include "script/event_calls/event_call.h"
#include "script/events/data_bag.h"
#include "script/events/event_manager.h"
#include "script/events/script_event_manager.h"
#include "sdk/os/os_host.h"
#include "tests/script/talvo_test_support.h"

#include <regex>
#include <string>

namespace event_test {

// Death-test patterns match the message literally.
inline std::string literally(const std::string& text)
{
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// Saves the event into a fresh bag, loads the bag into a default event, and hands both over.
template <typename E>
void roundTrip(const E& source, E& loaded, CDataBag& bag)
{
    source.UseUnpopulatedBag(&bag);
    ASSERT_EQ(source.GetPopulatedBag(), &bag);
    source.ClearBag();
    loaded.UsePopulatedBag(&bag);
}

class EventScriptTest : public talvo_test::TalvoTest {
protected:
    void SetUp() override
    {
        TalvoTest::SetUp();
        CDataBag::initClass();
        ScriptEventGlobals::initClass();
        game = new CGame;
        bus = new cEventManager;
        scriptEvents = new cScriptEventManager;
    }

    void TearDown() override
    {
        delete scriptEvents;
        delete bus;
        delete game;
        CEventBase::allowLateBinding = true;
        CEventBase::eventCallStackPtr = 0;
        TalvoTest::TearDown();
    }

    static int listenersOf(const char* name) { return bus->GetListenerCount(cHashedString<0>(name)); }

    static inline CGame* game = nullptr;
    static inline cEventManager* bus = nullptr;
    static inline cScriptEventManager* scriptEvents = nullptr;
};

}  // namespace event_test
