// The start-up sequence of full-screen pictures shown while the game's archives load: the wrist-strap
// reminder (two pictures, each twice) and then the legal screen, with fades. A button held on the
// first two remotes skips to the legal screen once 1.5 seconds have passed. Time the player spends in
// a disc-error screen or in the Home Button Menu does not count towards how long a picture stays up.
// It is not a screen of the screen manager: the loading and waiting loops drive it.
#pragma once

#include "sdk/types.h"

#include <deque>
#include <string>

struct textureStruct;

class WiiStrapScreen {
public:
    enum EMode { eMode_FadeIn = 0, eMode_Plain = 1, eMode_FadeOut = 2 };

    static const char* const kStrapReminderA_GraphicName;
    static const char* const kStrapReminderB_GraphicName;
    static const char* const kLegalScreen_GraphicName;
    static constexpr int kFadeMs = 500;
    static constexpr int kFirstPictureMs = 5500;
    static constexpr int kPictureMs = 5000;
    static constexpr int kSkipAfterMs = 1500;

    // Loads the three pictures (a picture missing in the current language comes from language 0, and
    // missing there too stops the program) and draws the first one.
    WiiStrapScreen();
    ~WiiStrapScreen();

    // False once the sequence is over.
    bool Update();
    // The current picture under its fade, presented on both frame buffers.
    void Render();
    // Takes the next picture off the queue; false when none is left.
    bool LoadNextScreen();
    // Hands back time spent away from the screen (a disc error, the Home Button Menu).
    void SetAccumulatedErrorTime(int milliseconds);
    int GetAccumulatedErrorTime() const { return m_accumulatedErrorTime; }
    void boxFill(int x0, int y0, int x1, int y1, u32 colour);

    // Set by the remote poll when a player acknowledges the reminder.
    void RequestSkip() { m_skipRequested = true; }
    bool IsSkipRequested() const { return m_skipRequested; }

    int GetMode() const { return m_mode; }
    float GetFade() const { return m_fade; }
    const textureStruct* GetCurrentPicture() const { return m_currentPicture; }
    const textureStruct* GetPicture(int index) const { return m_pictures[index]; }
    int GetTimeOnPicture() const { return m_timeOnPicture; }
    int GetTotalTime() const { return m_totalTime; }
    int GetQueueSize() const { return static_cast<int>(m_queue.size()); }

private:
    WiiStrapScreen(const WiiStrapScreen&) = delete;
    WiiStrapScreen& operator=(const WiiStrapScreen&) = delete;

    static constexpr int kPictureCount = 3;

    // The blocking fade to black of a skip.
    void fadeOutNow();

    s32 m_mode;
    // Milliseconds into the current fade.
    f32 m_fade;
    textureStruct* m_currentPicture;
    // Reminder A, reminder B, legal.
    textureStruct* m_pictures[kPictureCount];
    std::deque<std::string> m_queue;
    bool m_skipRequested;
    s32 m_lastTime;
    s32 m_timeOnPicture;
    s32 m_totalTime;
    s32 m_accumulatedErrorTime;
};

// The sequence while it is shown; null otherwise.
extern WiiStrapScreen* gWiiStrapScreen;
