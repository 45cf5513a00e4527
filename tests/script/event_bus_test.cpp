// The event bus: dispatch order, the snapshot rules, bags filled on demand, native listeners.
#include "entity/actor_group.h"
#include "script/events/data_bag.h"
#include "script/events/event_manager.h"
#include "sdk/os/os_host.h"
#include "ui/elements/button_screen_element.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Pins down the order in which the event bus calls its listeners and when an event is turned into
// a data bag. Each listener writes its tag to a shared log, so comparing the log checks both who
// was called and in what order. The two counters, set to zero before each test, show how often a
// test event was saved to or loaded from a bag. Native owners register through cAutoEventListener,
// which is not handed a bus, so the fixture's bus must exist before an owner is made.
int gSaves = 0;
int gLoads = 0;

class cTestEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    explicit cTestEvent(int value = 0) : m_value(value) {}

    // Serves both directions: the archive's mode decides whether m_value is written to the bag or
    // read from it, and which counter goes up.
    void DoSerialize(cDataBagArchive& archive) override
    {
        ++(archive.IsLoading() ? gLoads : gSaves);
        archive.SerializeInt("Value", m_value);
    }

    int m_value;
};

class cOtherEvent : public iEventData {
public:
    DECLARE_EVENT_ID()
};

// Each class needs its own ID, because listeners are registered and counted under it.
const cHashedString<0> cTestEvent::s_EventID("TestEvent");
const cHashedString<0> cOtherEvent::s_EventID("OtherEvent");

// Logs its tag when called, then does whatever the test asks of it.
class cLoggingFunctor : public iEventFunctor {
public:
    cLoggingFunctor(std::vector<std::string>& log, const char* tag, const cHashedString<0>& id = cTestEvent::s_EventID)
        : iEventFunctor(id), m_log(log), m_tag(tag)
    {
    }

    // The tag is logged before the action runs, so nested calls appear after their caller.
    // Returning true neither stops later listeners nor makes TriggerEvent return true.
    bool Call(const iEventData& event) override
    {
        m_log.push_back(m_tag);
        if (m_action) {
            m_action(event);
        }
        return true;
    }

    // Held by reference, so the log must outlive the functor.
    std::vector<std::string>& m_log;
    std::string m_tag;
    std::function<void(const iEventData&)> m_action;
};

class EventBusTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The counters are globals and would otherwise carry over from an earlier test.
        gSaves = 0;
        gLoads = 0;
    }

    cEventManager bus;
    std::vector<std::string> log;
};

TEST_F(EventBusTest, ListenersRunInOrderFromTheSnapshotTakenAtTheStart)
{
    cLoggingFunctor a(log, "a");
    cLoggingFunctor b(log, "b");
    cLoggingFunctor c(log, "c");
    cLoggingFunctor other(log, "other", cOtherEvent::s_EventID);
    // The first listener adds a third and removes the second: the third waits for the next
    // dispatch, the second still hears this one.
    a.m_action = [&](const iEventData&) {
        // The tag is already logged, so the size is 1 when this listener is called first. After
        // the log is cleared that holds again: the second dispatch adds another entry for c, which
        // comes too late for its own snapshot.
        if (log.size() == 1) {
            bus.AddEventListener(&c);
            bus.RemoveEventListener(&b);
        }
    };
    bus.AddEventListener(&a);
    bus.AddEventListener(&b);
    // Registered under another ID, so its tag must not turn up in either dispatch.
    bus.AddEventListener(&other);
    EXPECT_FALSE(bus.TriggerEvent(cTestEvent()));
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    log.clear();
    bus.TriggerEvent(cTestEvent());
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
}

TEST_F(EventBusTest, AFunctorAddedTwiceRunsTwiceAndOneRemovalTakesOneEntry)
{
    cLoggingFunctor a(log, "a");
    cLoggingFunctor b(log, "b");
    bus.AddEventListener(&a);
    bus.AddEventListener(&b);
    bus.AddEventListener(&a);
    bus.TriggerEvent(cTestEvent());
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "a"}));
    log.clear();
    bus.RemoveEventListener(&a);
    bus.RemoveEventListener(&a);
    // Two entries exist, so the third removal finds nothing; it must do no harm and leave b
    // registered.
    bus.RemoveEventListener(&a);
    bus.TriggerEvent(cTestEvent());
    EXPECT_EQ(log, (std::vector<std::string>{"b"}));
}

TEST_F(EventBusTest, NestedDispatchesCompleteBeforeTheOuterGoesOn)
{
    cLoggingFunctor first(log, "first");
    cLoggingFunctor second(log, "second");
    cLoggingFunctor inner(log, "inner", cOtherEvent::s_EventID);
    // Raises another event from inside a listener. Inner was added last but runs before second,
    // because the nested call returns before the outer loop moves on.
    first.m_action = [&](const iEventData&) { bus.TriggerEvent(cOtherEvent()); };
    bus.AddEventListener(&first);
    bus.AddEventListener(&second);
    bus.AddEventListener(&inner);
    bus.TriggerEvent(cTestEvent());
    EXPECT_EQ(log, (std::vector<std::string>{"first", "inner", "second"}));
}

TEST_F(EventBusTest, TheBagIsFilledOnceAndOnlyWhenAsked)
{
    const cTestEvent unheard(7);
    EXPECT_FALSE(bus.TriggerEvent(unheard));
    // Outside a dispatch an event without a bag of its own answers null and is not saved.
    EXPECT_EQ(unheard.GetPopulatedBag(), nullptr);

    cLoggingFunctor quiet(log, "quiet");
    bus.AddEventListener(&quiet);
    bus.TriggerEvent(cTestEvent(7));
    // A listener ran but did not ask, so nothing was saved.
    EXPECT_EQ(gSaves, 0);

    std::vector<CDataBag*> seen;
    cLoggingFunctor asking1(log, "asking1");
    cLoggingFunctor asking2(log, "asking2");
    // Both listeners get the same action, so the bag is asked for twice in one dispatch.
    asking1.m_action = asking2.m_action = [&](const iEventData& event) { seen.push_back(event.GetPopulatedBag()); };
    bus.AddEventListener(&asking1);
    bus.AddEventListener(&asking2);
    const cTestEvent event(42);
    bus.TriggerEvent(event);
    // The first request fills the bag and the second reuses it: one save, and the same pointer
    // seen twice.
    EXPECT_EQ(gSaves, 1);
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    // After the dispatch the event is back to having no bag.
    EXPECT_FALSE(event.HasPopulatedBag());
    EXPECT_EQ(event.GetPopulatedBag(), nullptr);
}

TEST_F(EventBusTest, AnEventRaisedWithItsOwnBagKeepsIt)
{
    CDataBag bag;
    bag.setInt("Value", 9);
    // No field of the event matches this entry, so a bag rebuilt from the fields would lose it.
    bag.setString("Extra", "kept");
    cTestEvent event;
    // Loads the fields at once, taking m_value from 0 to 9, and keeps pointing at the caller's
    // bag, which must therefore outlive its use by the event.
    event.UsePopulatedBag(&bag);
    EXPECT_EQ(event.m_value, 9);
    EXPECT_EQ(gLoads, 1);
    const CDataBag* seen = nullptr;
    cLoggingFunctor asking(log, "asking");
    asking.m_action = [&](const iEventData& e) { seen = e.GetPopulatedBag(); };
    bus.AddEventListener(&asking);
    bus.TriggerEvent(event);
    EXPECT_EQ(seen, &bag);
    EXPECT_EQ(gSaves, 0);
    // A bag supplied by the caller stays attached after the dispatch, whereas one filled on demand
    // is dropped.
    EXPECT_TRUE(event.HasPopulatedBag());
}

// A native owner listening through a member.
class cOwner {
public:
    // The handler's parameter type selects the event to listen for, so no ID is passed.
    cOwner(std::vector<std::string>& log, const char* tag)
        : m_log(log), m_tag(tag), m_listener(*this, &cOwner::Handle)
    {
    }

    bool Handle(const cTestEvent& event)
    {
        // Logged before m_onCall runs, so the entry is there whatever the callback destroys.
        m_log.push_back(m_tag + "=" + std::to_string(event.m_value));
        if (m_onCall) {
            m_onCall();
        }
        return true;
    }

    bool HandleOther(const cOtherEvent&)
    {
        m_log.push_back(m_tag + " other");
        return true;
    }

    std::vector<std::string>& m_log;
    std::string m_tag;
    std::function<void()> m_onCall;
    // Declared last, so it is bound after the members the handler uses are ready and is destroyed
    // before them.
    cAutoEventListener m_listener;
};

TEST_F(EventBusTest, AutoListenersBindForTheirOwnersLifetime)
{
    {
        cOwner owner(log, "owner");
        EXPECT_TRUE(owner.m_listener.IsRegistered());
        EXPECT_EQ(bus.GetListenerCount(cTestEvent::s_EventID), 1);
        bus.TriggerEvent(cTestEvent(3));
        // Registering again replaces the binding: exactly one entry stays.
        owner.m_listener.Register(owner, &cOwner::HandleOther);
        EXPECT_EQ(bus.GetListenerCount(cTestEvent::s_EventID), 0);
        EXPECT_EQ(bus.GetListenerCount(cOtherEvent::s_EventID), 1);
        bus.TriggerEvent(cOtherEvent());
        owner.m_listener.Unregister();
        EXPECT_FALSE(owner.m_listener.IsRegistered());
        bus.TriggerEvent(cOtherEvent());
        // Binds once more just before the scope ends, so the count of 0 afterwards shows that
        // destruction removed a live entry.
        owner.m_listener.Register(owner, &cOwner::Handle);
    }
    EXPECT_EQ(bus.GetListenerCount(cTestEvent::s_EventID), 0);
    bus.TriggerEvent(cTestEvent(4));
    EXPECT_EQ(log, (std::vector<std::string>{"owner=3", "owner other"}));
}

TEST_F(EventBusTest, AListenerDestroyedDuringADispatchIsNotCalled)
{
    cOwner* first = new cOwner(log, "first");
    // Listeners run in the order their owners are created, so doomed is due right after first.
    cOwner* doomed = new cOwner(log, "doomed");
    cOwner* last = new cOwner(log, "last");
    first->m_onCall = [&] {
        // Doomed is already in this dispatch's snapshot. A functor removed with
        // RemoveEventListener is still called in that case, but here the owner no longer exists,
        // so its entry must be skipped.
        delete doomed;
        doomed = nullptr;
    };
    bus.TriggerEvent(cTestEvent(1));
    EXPECT_EQ(log, (std::vector<std::string>{"first=1", "last=1"}));
    delete first;
    delete last;
}

TEST_F(EventBusTest, OneEventHoldsAtMost256Listeners)
{
    std::vector<cLoggingFunctor*> functors;
    // Fills the event exactly to its limit; all 256 must be called before one more is tried.
    for (int i = 0; i < cEventManager::kMaxListenersPerEvent; ++i) {
        functors.push_back(new cLoggingFunctor(log, "x"));
        bus.AddEventListener(functors.back());
    }
    bus.TriggerEvent(cTestEvent());
    EXPECT_EQ(log.size(), 256u);
    cLoggingFunctor extra(log, "extra");
    // The fatal exit happens in a child process, so this process does not end with it.
    EXPECT_EXIT(bus.AddEventListener(&extra), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "more than 256 listeners for event");
    for (cLoggingFunctor* functor : functors) {
        delete functor;
    }
}

TEST_F(EventBusTest, AnEventWithNoFieldsFillsNoBagWhileANativeOnlyEventRefusesOne)
{
    // An event class that moves nothing keeps the base's form: a listener asking gets the empty bag.
    cLoggingFunctor asking(log, "asking", cOtherEvent::s_EventID);
    const CDataBag* seen = nullptr;
    asking.m_action = [&](const iEventData& e) { seen = e.GetPopulatedBag(); };
    bus.AddEventListener(&asking);
    bus.TriggerEvent(cOtherEvent());
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->getSize(), 0);

    // The game's native-only events have no bag form: asking for one is a fault in the asker.
    cLoggingFunctor groupAsking(log, "group", cActorGroupChangedEvent::s_EventID);
    groupAsking.m_action = [](const iEventData& e) { e.GetPopulatedBag(); };
    bus.AddEventListener(&groupAsking);
    // The exit comes while the listener asks for the bag, inside TriggerEvent. It ends only the
    // child process, so the button event can be tried afterwards on the same bus.
    EXPECT_EXIT(bus.TriggerEvent(cActorGroupChangedEvent(nullptr, nullptr, true)),
                testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "iEventData::DoSerialize\\(\\) called; this should not happen");
    cLoggingFunctor buttonAsking(log, "button", cUIButtonPressEventData::s_EventID);
    buttonAsking.m_action = [](const iEventData& e) { e.GetPopulatedBag(); };
    bus.AddEventListener(&buttonAsking);
    EXPECT_EXIT(bus.TriggerEvent(cUIButtonPressEventData(0, cElementID())),
                testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "iEventData::DoSerialize\\(\\) called; this should not happen");
}

TEST_F(EventBusTest, LoadingANullBagStops)
{
    cTestEvent event;
    // The message names Deserialize because UsePopulatedBag loads the fields right away, so a null
    // bag is caught here and not at a later dispatch.
    EXPECT_EXIT(event.UsePopulatedBag(nullptr), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "iEventData::Deserialize\\(\\) called with null bag pointer");
}

}  // namespace
