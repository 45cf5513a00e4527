// Remote 0 played by hand. The window tells it, from its own thread, what the mouse and the keys hold and
// which motions they ask for; at each frame of input the game's thread takes what the remote shows in that
// frame as the events a recording holds for it, so a session played by hand is a recording like any other.
// Motions are the recording tool's own samples (the motion writer's), 200 a second spread over the game's
// polls, one a frame, as the tool spreads them: 30 a second, 25 on a PAL screen.
#pragma once

#include "sdk/pad/input_recording.h"
#include "tools/lib/motion/motion_writer.h"

#include <mutex>
#include <vector>

namespace host {

class HandRemote {
public:
    // The game's frames a second under the NTSC, EURGB60 and MPAL video modes, and under PAL.
    static constexpr int kFrameRate = 30;
    static constexpr int kPalFrameRate = 25;
    static constexpr float kTurnDegreesPerSecond = 90.0f;
    // Motions asked for while this much waits to play are dropped: a key hammered on does not queue
    // chops for the next minute.
    static constexpr float kMostQueuedSeconds = 2.0f;

    // The game polls the remote framesPerSecond times a second.
    explicit HandRemote(int framesPerSecond = kFrameRate);

    // The window's side, from any thread.
    // The buttons held now (WPAD_BUTTON_*); one pressed and let go between two frames shows in one frame.
    void setButtons(u32 held);
    // Where the remote points: -1 to 1 across the picture, the screen's centre at 0,0; off the picture it
    // points nowhere.
    void setPointer(bool valid, f32 x, f32 y);
    void setStick(f32 x, f32 y);
    // One chop, or one shake, after the motions asked for before; each starts with the remote level.
    void chop();
    void shake();
    // Stirring circles go on while stirring is on; they stop, wherever in the circle, when it goes off.
    void setStirring(bool stirring);
    // While a direction is held (1 clockwise, -1 anticlockwise as the remote's face sees it, 0 none) the
    // remote stands on its end and turns like a dial; it stays turned until A is let go or another
    // motion starts, which bring it back level.
    void setTurning(int direction);

    // The game's side: the events of the frame, the change first (when anything changed), then the
    // frame's samples, resting ones when no motion plays. Frame 0 connects the remote with its Nunchuk.
    // Frames come in order.
    void takeFrame(int frame, std::vector<sdk::pad::InputEvent>& events);

private:
    struct Asked {
        u32 held = 0;
        u32 tapped = 0;
        bool pointerValid = false;
        KPADVec2 pointer = {0.0f, 0.0f};
        KPADVec2 stick = {0.0f, 0.0f};
        int chops = 0;
        int shakes = 0;
        bool stirring = false;
        int turning = 0;
    };

    // Queues the writer's samples after those waiting, unless too many wait.
    void queue(const motion::MotionWriter& writer);

    std::mutex m_mutex;
    Asked m_asked;

    const int m_frameRate;

    // The game thread's own.
    bool m_started = false;
    sdk::pad::RemoteValues m_shown = {};
    std::vector<motion::MotionSample> m_motions;
    size_t m_nextMotion = 0;
    std::vector<motion::MotionSample> m_stir;
    size_t m_nextStir = 0;
    float m_wristDegrees = 0.0f;
    KPADVec3 m_restingAcc = {0.0f, 0.0f, 1.0f};
};

}  // namespace host
