// The event bus and data bags: TriggerEvent with 1, 16 and 256 native listeners, with and without
// a listener that asks for the event's bag; bag writes and reads by key.
#include "script/events/data_bag.h"
#include "script/events/event_manager.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

class cBenchEvent : public iEventData {
public:
    DECLARE_EVENT_ID()

    void DoSerialize(cDataBagArchive& archive) override
    {
        archive.SerializeInt("ScreenID", m_screenID);
        archive.SerializeBool("Modal", m_modal);
    }

    int m_screenID = 7;
    bool m_modal = true;
};

const cHashedString<0> cBenchEvent::s_EventID("BenchEvent");

class cCountingFunctor : public iEventFunctor {
public:
    cCountingFunctor(bool wantsBag) : iEventFunctor(cBenchEvent::s_EventID), m_wantsBag(wantsBag) {}

    bool Call(const iEventData& event) override
    {
        if (m_wantsBag) {
            m_sum += event.GetPopulatedBag()->getInt("ScreenID");
        }
        ++m_calls;
        return true;
    }

    bool m_wantsBag;
    int m_calls = 0;
    int m_sum = 0;
};

// Arguments: listener count, and whether the listeners read the event through its bag.
void BM_TriggerEvent(benchmark::State& state)
{
    const int listeners = static_cast<int>(state.range(0));
    const bool withBag = state.range(1) != 0;
    cEventManager bus;
    std::vector<cCountingFunctor*> functors;
    for (int i = 0; i < listeners; ++i) {
        functors.push_back(new cCountingFunctor(withBag));
        bus.AddEventListener(functors.back());
    }
    const cBenchEvent event;
    for (auto _ : state) {
        bus.TriggerEvent(event);
    }
    benchmark::DoNotOptimize(functors[0]->m_sum);
    state.SetItemsProcessed(state.iterations());
    for (cCountingFunctor* functor : functors) {
        delete functor;
    }
}
BENCHMARK(BM_TriggerEvent)->ArgNames({"listeners", "bag"})->ArgsProduct({{1, 16, 256}, {0, 1}});

// A bag of 16 ints; each iteration rewrites one value and reads another, by name.
void BM_DataBagSetGet(benchmark::State& state)
{
    char names[16][16];
    CDataBag bag;
    for (int i = 0; i < 16; ++i) {
        snprintf(names[i], sizeof names[i], "Value%d", i);
        bag.setInt(names[i], i);
    }
    int i = 0;
    int sum = 0;
    for (auto _ : state) {
        bag.setInt(names[i & 15], i);
        sum += bag.getInt(names[(i + 7) & 15]);
        ++i;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DataBagSetGet);

// Filling an empty bag with a few typed values, as a native raiser does.
void BM_DataBagFill(benchmark::State& state)
{
    for (auto _ : state) {
        CDataBag bag;
        bag.setBool("Modal", true);
        bag.setInt("ScreenID", 12);
        bag.setInt("PlayerIndex", 1);
        bag.setString("AnimationName", "wave");
        benchmark::DoNotOptimize(bag.getUsedBytes());
    }
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_DataBagFill);

}  // namespace
