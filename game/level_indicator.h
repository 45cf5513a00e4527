// The loading screen. While a level loads no frame loop runs: the loaders call render at their
// checkpoints, and a 50 ms periodic alarm decides when such a call really draws. The same calls
// advance the wrist-strap reminder, which replaces the loading picture while it is up.
#pragma once

#include "cooking/engine_utils.h"
#include "render/texture_struct.h"
#include "sdk/os/os.h"
#include "sdk/types.h"

class CLevelIndicator {
public:
    static const int kStatusTextSize = 256;
    static const int kTitleSize = 256;

    CLevelIndicator();

    // Starts the screen for a level: picture, title and neon colour, three frames, the alarm.
    void start(int totalSteps, const char* levelName);
    // Cancels the alarm; unless told not to, waits for the wrist-strap reminder to go.
    void stop(bool dontWaitForReminder);
    // The checkpoint call: counts the work done and, when a frame is due, polls Reset and the remotes
    // and draws the screen.
    void render(int steps);
    // One more step done (at most the total) and the status text ("Loading..." for null).
    void update(const char* text, int unused);
    // Loads the picture and shows it for the time given (three frames at least).
    void displayImage(const char* picture, float seconds);
    void drawImage();
    // Reloads the pictures, the fonts and the load bar's material after the caches were emptied.
    void cache();
    // Lets go of the load bar's material; the game's shut-down calls it before the material cache goes.
    void kill() { loadBar.SetMaterialName(nullptr); }
    CMaterial* getLoadBarMaterial() const { return loadBar.GetMaterial(); }
    // During a load: 15 minutes ahead; after it: when it ended.
    u32 getStopTime() const { return stopTime; }
    // The alarm's callback: marks a frame due.
    static void sys_callback();
    void enableRender();
    void disableRender();

    bool isActive() const { return active; }
    int getStep() const { return step; }
    int getStepCounter() const { return stepCounter; }
    int getDrawnSteps() const { return drawnSteps; }
    const char* getStatusText() const { return statusText; }
    const char* getTitle() const { return title; }
    u32 getNeonColor() const { return neonColor; }
    const textureStruct& getPicture() const { return picture; }
    bool hasWideScreenPicture() const { return wideScreenPicture; }
    int getFramesDrawn() const { return framesDrawn; }

private:
    // A frame at most this often, whatever the alarm says.
    static const u32 kMinimumFrameGapMs = 75;
    static const u32 kAlarmPeriodMs = 50;
    static const u32 kLoadTimeLimitMs = 900000;

    void releasePictures();
    void loadPictures();
    void beginFrame();
    void endFrame();

    bool active;
    int totalSteps;
    int step;
    int stepCounter;
    int drawnSteps;
    u32 startTime;
    u32 lastDrawTime;
    u32 stopTime;
    char statusText[kStatusTextSize];
    char title[kTitleSize];
    u32 neonColor;
    textureStruct picture;
    textureStruct glow;
    bool wideScreenPicture;
    // Calls in progress: a checkpoint reached from inside a draw does nothing.
    int depth;
    int renderOffCount;
    volatile bool frameDue;
    // The picture quad. It only ever draws with layout 0 and colour state 7, which start sets.
    struct sLoadScreenPanel {
        int layout;
        int colorState;
        int alpha;
        // The picture selected on stage 0 across the screen, inset at both sides, under the alpha.
        void Render(float inset) const;
    };
    sLoadScreenPanel panel;
    cMaterialWrapper loadBar;
    int framesDrawn;
};

// The loading screen, or null while none exists.
extern CLevelIndicator* gLevelIndicator;

// Keeps the loading screen up for its scope: started on construction, stopped (waiting for the
// wrist-strap reminder) when the scope ends.
class CLevelIndicatorAnchor {
public:
    CLevelIndicatorAnchor(int mode, const char* levelName) : m_active(false)
    {
        if (gLevelIndicator != nullptr) {
            gLevelIndicator->start(mode, levelName);
            m_active = true;
        }
    }
    ~CLevelIndicatorAnchor()
    {
        if (m_active && gLevelIndicator != nullptr) {
            gLevelIndicator->stop(false);
        }
        m_active = false;
    }

private:
    CLevelIndicatorAnchor(const CLevelIndicatorAnchor&) = delete;
    CLevelIndicatorAnchor& operator=(const CLevelIndicatorAnchor&) = delete;

    bool m_active;
};

// The path of the level being loaded or played (at most 255 characters).
extern char gCurrentLevelName[256];
// The picture shown when a level has none of its own.
extern const char* loadScreenFilename;
extern const char* loadAnimMaterial;
// The 50 ms alarm that marks a loading frame due, and the time base it was started at.
extern OSAlarm cli_alarm;
extern OSTime startTicks;


// Hooks the loading screen to the loaders' progress reports and the start-up screens to the mounting
// of the art archive; part of the game's start-up, before the file system comes up.
void registerLoadingScreenCallbacks();

// Called once the art archive is mounted: the first call brings up the start-up screens (the
// wrist-strap reminder and the Home Button Menu); later calls do nothing.
void bump_first_startup_screen();
// One frame of the start-up screens while the wrist-strap reminder is up: 1 while it still shows,
// 0 once it has finished (or when there is none).
int bump_startup_screen_list();
