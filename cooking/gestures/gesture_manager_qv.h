// The cooking game's gesture manager: one gesture tracker per controller, fed every valid remote
// sample while the game runs; scripts switch the trackers' states through "enableGesture" and
// "disableGesture", which reach the manager as a cListenForGestureEventData.
#pragma once

#include "cooking/gestures/gesture_manager.h"
#include "cooking/gestures/gesture_tracker.h"
#include "script/events/event_manager.h"

// A script switching a gesture state of a controller. Not visible to scripts.
class cListenForGestureEventData : public iEventData {
public:
    DECLARE_EVENT_ID()

    cListenForGestureEventData(int controller, int gesture, bool enable)
        : m_controller(controller), m_gesture(gesture), m_enable(enable)
    {
    }

    int m_controller;
    int m_gesture;
    bool m_enable;
};

class cGestureManagerQV : public iGestureManager {
public:
    static const int kHistoryLength = 200;

    // Needs the event bus.
    cGestureManagerQV();
    ~cGestureManagerQV() override {}

    // Nothing while the game is paused or any player holds +; a blocking screen or the Home Button Menu
    // resets the player's tracker instead.
    void vUpdateGestures(int player, const KPADStatus& status, float dt) override;
    void vLoadGestures() override {}

    bool HandleChangeGesture(const cListenForGestureEventData& event);
    cGestureTracker& GetTracker(int player) { return m_trackers[player]; }

private:
    cGestureManagerQV(const cGestureManagerQV&) = delete;
    cGestureManagerQV& operator=(const cGestureManagerQV&) = delete;

    static bool UpdatesBlocked();
    // The acceleration graphs the "Gestures" draw tweaks ask for.
    void drawDebugGraphs() const;

    cAutoEventListener m_changeListener;
    cGestureTracker m_trackers[kControllerCount];
    // The x and y accelerations of whichever controller updated last, for the debug graphs.
    int m_historyIndex;
    float m_historyX[kHistoryLength];
    float m_historyY[kHistoryLength];
};

// The gesture tweaks under "Gestures", then the thresholds the states share.
void InitGestureTweaks();

// The script functions "enableGesture" and "disableGesture" and the enum "EGesture".
class GestureGlobals {
public:
    static void initClass();
};
