// The gesture manager fed through the controller stand-in: synthesised motion is loaded as recorded
// input and played frame by frame through the platform's remote poll, and listeners count the events
// the gesture states raise, with the time of the sample that raised them.
#pragma once

#include "cooking/gestures/gesture_events.h"
#include "cooking/gestures/gesture_manager_qv.h"
#include "game/game.h"
#include "platform/input/controls.h"
#include "platform/time/frame_time.h"
#include "render/gx/home_menu.h"
#include "script/events/event_manager.h"
#include "sdk/os/os_host.h"
#include "sdk/pad/pad_host.h"
#include "tools/lib/motion/motion_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace gesture_test {

// Counts the remote samples the gesture states saw, through the raw-data event, and their time.
struct SampleClock {
    SampleClock() : samples(0), seconds(0.0f), listener(*this, &SampleClock::on) {}

    bool on(const cWiiRemoteStatusEvent& event)
    {
        ++samples;
        seconds += event.m_dt;
        return true;
    }

    int samples;
    float seconds;
    cAutoEventListener listener;
};

// The events of one class as they were heard, each with the sample clock's time.
template <typename E>
struct Heard {
    explicit Heard(const SampleClock* clockToRead = nullptr) : clock(clockToRead), listener(*this, &Heard::on) {}

    bool on(const E& event)
    {
        events.push_back(event);
        events.back().ClearBag();
        times.push_back(clock != nullptr ? clock->seconds : 0.0f);
        return true;
    }

    int count() const { return static_cast<int>(events.size()); }

    const SampleClock* clock;
    std::vector<E> events;
    std::vector<float> times;
    cAutoEventListener listener;
};

class GestureTest : public testing::Test {
protected:
    void SetUp() override
    {
        sdk::pad::reset();
        sdk::os::setManualClock(true);
        deltaT = 16;
        videoDeltaT = 1.0f / 60.0f;
        initControls();
        game = new CGame;
        game->frameTime = 1.0f / 60.0f;
        bus = new cEventManager;
        manager = new cGestureManagerQV;
        game->m_gestureManager = manager;
    }

    void TearDown() override
    {
        game->m_gestureManager = nullptr;
        delete manager;
        delete bus;
        delete game;
        killControls();
        sdk::pad::reset();
        sdk::os::setManualClock(false);
        CWiiHomeMenu::mShowing = false;
    }

    static void enable(int gesture, int controller = 0, bool on = true)
    {
        bus->TriggerEvent(cListenForGestureEventData(controller, gesture, on));
    }

    // Loads the motion as remote 0's input; the frames are then played with poll.
    static void load(const motion::MotionWriter& motion, bool nunchuk = true, float frameRate = 60.0f,
                     int channel = 0)
    {
        std::string error;
        ASSERT_TRUE(sdk::pad::loadInput(motion.inputText(channel, nunchuk, frameRate).c_str(), error)) << error;
        game->frameTime = 1.0f / frameRate;
    }

    static void poll(int frames = 1)
    {
        for (int i = 0; i < frames; ++i) {
            sdk::os::advanceClock(OSMillisecondsToTicks(16));
            pollControls();
        }
    }

    // The frames that hold the motion's samples, as MotionWriter::inputText lays them out.
    static int framesOf(const motion::MotionWriter& motion, float frameRate = 60.0f)
    {
        if (motion.count() == 0) {
            return 0;
        }
        return static_cast<int>(std::floor((motion.count() - 1) * static_cast<double>(frameRate) / motion.rate() + 1e-9)) + 1;
    }

    // Loads the motion and plays every frame that holds its samples.
    static void play(const motion::MotionWriter& motion, bool nunchuk = true, float frameRate = 60.0f)
    {
        load(motion, nunchuk, frameRate);
        poll(framesOf(motion, frameRate));
    }

    static inline CGame* game = nullptr;
    static inline cEventManager* bus = nullptr;
    static inline cGestureManagerQV* manager = nullptr;
};

}  // namespace gesture_test
