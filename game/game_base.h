// The engine's game-framework base: the parts of the game object every game shares.
#pragma once

#include "foundation/strings/engine_string.h"
#include "sdk/types.h"

#include <atomic>

class CGameBase {
public:
    CGameBase();
    virtual ~CGameBase();

    // Systems every later step needs: the scratch stack, disc reads, controls.
    static void initLowLevelSystems();
    static void killLowLevelSystems();
    // Installs the file-lookup hooks; called once, before any file is opened by name.
    static void initFileSystem();

    // Frame clock. After any long wait (a menu, a dialog, a save, a video) the clock restarts, so the
    // wait does not count as one long frame.
    void initFrameTime();
    // Sleeps until the pace allows the next frame, then measures it.
    virtual void computeFrameTime(float maxFramesPerSecond);
    float dT() const { return frameTime; }

    // Keeps the first script failure text (later ones are ignored until it is consumed); the next
    // pre-physics step stops the program with it.
    void reportScriptException(String& text);
    bool isScriptExceptionPending() const { return scriptExceptionPending; }
    const char* getScriptExceptionText() const { return scriptExceptionText; }
    void clearScriptException();

    // getTimeMs when the last frame ended.
    u32 frameStart;
    // Seconds of the current frame: clamped, unclamped, for video pacing, and for the actors.
    float frameTime;
    float rawFrameTime;
    float videoFrameTime;
    float processTime;
    bool scriptExceptionPending;
    DynamicString scriptExceptionText;
};

// The one game object (null until it is built).
extern CGameBase* gGameBase;

// Set while the sound engine meets a disc error (from its own I/O thread); a disc status query clears
// it once the drive is well.
extern std::atomic<bool> g_wwiseDiscErrorFlag;
// The texture loader skips the first mip level of every texture while this is set ("skipmip.yes").
extern bool gForceSkipFirstMIP;
