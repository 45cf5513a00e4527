// Gesture recognition per frame: four remotes with sixteen samples each through the gesture manager
// with every gesture state on, with no script listening and with one script listening to the raw
// remote data (the only case in which the raw data's bag is filled).
#include "cooking/gestures/gesture_events.h"
#include "cooking/gestures/gesture_manager_qv.h"
#include "foundation/streams/memory_stream.h"
#include "game/game.h"
#include "script/events/data_bag.h"
#include "script/events/event_manager.h"
#include "script/events/script_event_manager.h"
#include "script/talvo/talvo_program.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// A listener that counts what it hears, as the assembler of tools/ makes it from this listing:
// .program bench
// .data 16
// .init init
// .export C "bool onRaw(@CDataBag)" onRaw
// init:
//  ret
// onRaw:
//  addi [data+0], [data+0], one
//  mov [-8], one
//  ret
const char* const kListener = R"talvo(1
16
9
BEGIN STRINGS
END STRINGS
BEGIN ASSUMPTIONS
END ASSUMPTIONS
BEGIN EXPORTS
C 0 "void __bench_init()"
C 1 "bool onRaw(@CDataBag)"
END EXPORTS
BEGIN CODE
0 : 0000
1 : 3691 0000 0000 0000 0000
6 : 0586 FFF8
8 : 0000
END CODE
BEGIN FIXUPS
D "__bench_data"
@2
@4
END FIXUPS
END PROGRAM
)talvo";

constexpr int kRemotes = 4;
constexpr int kSamplesPerFrame = 16;
constexpr int kFrames = 60;

// A second of stirring, chopping and shaking with a Nunchuk, at 16 samples a frame.
void makeMotion(KPADStatus (&samples)[kFrames][kSamplesPerFrame])
{
    KPADVec3 previous = {0.0f, 0.0f, 1.0f};
    for (int f = 0; f < kFrames; ++f) {
        for (int s = 0; s < kSamplesPerFrame; ++s) {
            const float t = (f * kSamplesPerFrame + s) / 960.0f;
            KPADStatus& status = samples[f][s];
            memset(&status, 0, sizeof status);
            status.acc = {0.8f * sinf(12.0f * t) + ((f % 15) == 0 ? 2.0f : 0.0f), 0.8f * cosf(12.0f * t),
                          1.0f + 0.5f * sinf(40.0f * t)};
            const KPADVec3& a = status.acc;
            status.acc_value = sqrtf(a.x * a.x + a.y * a.y + a.z * a.z);
            status.acc_speed = sqrtf((a.x - previous.x) * (a.x - previous.x) + (a.y - previous.y) * (a.y - previous.y) +
                                     (a.z - previous.z) * (a.z - previous.z));
            previous = a;
            status.dev_type = WPAD_DEV_FREESTYLE;
            status.data_format = WPAD_FMT_FREESTYLE_ACC_DPD;
            status.dpd_valid_fg = 2;
            status.fs.stick = {sinf(3.0f * t), cosf(3.0f * t)};
            status.fs.acc = {0.0f, 0.3f * sinf(30.0f * t), 1.0f};
            status.fs.acc_value = 1.0f;
            status.fs.acc_speed = 0.4f * fabsf(sinf(30.0f * t));
        }
    }
}

class CGestureBench {
public:
    explicit CGestureBench(bool scriptListener)
    {
        TalvoVirtualMachine::init();
        CDataBag::initClass();
        ScriptEventGlobals::initClass();
        game = new CGame;
        game->frameTime = 1.0f / 60.0f;
        bus = new cEventManager;
        scriptEvents = new cScriptEventManager;
        RegisterGestureEvents(*scriptEvents);
        manager = new cGestureManagerQV;
        for (int player = 0; player < kRemotes; ++player) {
            for (int gesture = 0; gesture < eGestureCount; ++gesture) {
                manager->GetTracker(player).TrackGesture(gesture, true);
            }
        }
        makeMotion(samples);
        if (!scriptListener) {
            return;
        }
        DynamicString message;
        program = TalvoVirtualMachine::createProgram("bench", nullptr, message);
        CInStreamMemory in(kListener, static_cast<int>(strlen(kListener)));
        if (program == nullptr || !program->loadFromStream(in, "bench.talvo", message)) {
            fprintf(stderr, "gesture bench: %s\n", static_cast<const char*>(message));
            program = nullptr;
            return;
        }
        scriptEvents->AddEventListener("WiiRemoteStatus",
                                       TalvoVirtualMachine::findExport("bool onRaw(@CDataBag)")->value, false, false);
    }

    ~CGestureBench()
    {
        delete manager;
        delete scriptEvents;
        delete bus;
        delete game;
        TalvoVirtualMachine::kill();
    }

    void frame(int index)
    {
        for (int player = 0; player < kRemotes; ++player) {
            for (const KPADStatus& status : samples[index % kFrames]) {
                manager->vUpdateGestures(player, status, game->frameTime / kSamplesPerFrame);
            }
        }
    }

    int heard() const
    {
        int count = 0;
        memcpy(&count, TalvoVirtualMachine::data + program->dataStart, sizeof count);
        return count;
    }

    CGame* game = nullptr;
    cEventManager* bus = nullptr;
    cScriptEventManager* scriptEvents = nullptr;
    cGestureManagerQV* manager = nullptr;
    TalvoProgram* program = nullptr;
    KPADStatus samples[kFrames][kSamplesPerFrame];
};

// Argument: whether a script listens to the raw remote data.
void BM_GestureFrame(benchmark::State& state)
{
    const bool scriptListener = state.range(0) != 0;
    CGestureBench bench(scriptListener);
    if (scriptListener && bench.program == nullptr) {
        state.SkipWithError("listener did not load");
        return;
    }
    int frame = 0;
    for (auto _ : state) {
        bench.frame(frame++);
    }
    if (scriptListener && bench.heard() != frame * kRemotes * kSamplesPerFrame) {
        state.SkipWithError("the script did not hear every sample");
    }
    state.SetItemsProcessed(state.iterations() * kRemotes * kSamplesPerFrame);
}
BENCHMARK(BM_GestureFrame)->ArgNames({"script"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
