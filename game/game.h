// The game object: the engine's game base with what this game adds to it.
#pragma once

#include "cooking/collision_event_manager.h"
#include "foundation/strings/engine_string.h"
#include "game/controls.h"
#include "game/game_base.h"

class iGestureManager;
class cReticleHistoryManager;
class cEventManager;
class cScriptEventManager;
class cScreenManager;
class cMetronomeManager;
class iLevelMetaDatabase;
class cItemDatabase;
class CDialogDatabase;
struct SController;

class CGame : public CGameBase {
public:
    CGame();
    ~CGame() override;

    // Ignores the cap it is given: the 30 Hz lock decides. Then game time, which the time factor may
    // slow or speed, is derived from the measured real time.
    void computeFrameTime(float maxFramesPerSecond) override;

    // The ROM font the disc-error screens draw with, made before anything can fail and released last.
    static void InitSDM();
    static void ClearSDM();

    static int GetNumPlayers();
    static void SetNumPlayers(int players);

    // Creates the game's managers, the event bus first since the others listen on it, and registers
    // the game's events for scripts.
    virtual bool init();
    // Destroys the managers; the event bus goes last, after everything that listens on it.
    virtual void kill();
    // Registers the cooking game's own script events, before the game object's.
    void ProjectSpecificInit();
    void ProjectSpecificKill();
    // The last step of start-up: points the movie manager's hooks at the movie bridge, makes the level
    // meta database and the interact manager.
    void ProjectSpecificInitGame();
    // When a level has initialised: the movies' three text faces must be on the disc.
    void ProjectSpecificPostLevelInit();
    // Before a level unloads: the movies defined for the level go.
    void ProjectSpecificPreUnloadLevel();
    // The level's assets: the controller-button pictures of movie text first.
    bool cache(CStrList& errors, CStrList& warnings) override;

    // Whether the loaded level is a front-end menu level; false without a level meta database.
    bool IsMenuLevel() const;
    // Releases what was cached for a level: the item database's assets first.
    virtual void resetCaches();

    // Temperature tags: "<deg>F</deg>" holds a Fahrenheit value, "<deg-sym>" the degree sign's text.
    static bool CustomTagFind(const char* text);
    // The text with its first tag replaced; empty for a broken tag.
    static DynamicString CustomTagConvert(const char* text);
    // Replaces tags until none is left.
    static void ConvertCustomTags(const char* text, DynamicString& out);
    // The text of that entry of the game's dialogue database; null without database or entry.
    static const char* ResolveGameDatabaseTag(const char* tag);

    // --- Player controls --------------------------------------------------------------------------
    static constexpr int kPlayerControlCount = 4;
    // Every player's default mapping.
    void defaultControls() override;
    // Ends every hero's presses (and, unless keepPressRecords, the controllers' press records).
    void debounceControls(bool keepPressRecords) override;
    // Resets the controllers of the players with a hero.
    void resetControls() override;
    // Players 0..3; the setter ignores others, the getter answers -1.
    void setPlayerPhysicalControllerPort(int player, int port) override;
    int getPlayerPhysicalControllerPort(int player) override;
    // Null for a player outside 0..3 or one without a port.
    SController* getPlayerPhysicalController(int player);
    // The frame's press machines of the players with a hero; while the engine menus run, their
    // presses are ended instead.
    void processPlayerControls();

    // --- Controller notifications and cinematics ---------------------------------------------------
    enum eControllerErrorType {
        eControllerError_NoRemote = 0,
        eControllerError_NoNunchuk = 1,
        eControllerError_LowBattery = 2,
        eControllerError_None = 5,
    };
    // The Home Button Menu and the missing-remote, missing-Nunchuk and low-battery warnings; false
    // while the menu or a warning holds the screen.
    bool handleNotifications();
    // Lets hero 0's player (or the keyboard) skip a cinematic once it has run for "Cine Skip Wait".
    void processKeys();
    // Clears pending presses when the letterbox comes on, then announces it on the event bus.
    void setLetterboxMode(int mode) override;
    // Also needs the game to be running, not paused.
    bool canSkipCinematic() override;
    // Holds the error in force and what the error dialog shows (kinds 0-2 for types 0-2, 3 for type 4,
    // else 5 for player 0).
    void ShowControllerError(int type, int player);
    void ClearControllerError();
    // Colours 0 and no time left.
    void resetScreenFade();
    // The pause flag, or a dialog standing over the gameplay screen.
    bool isGamePaused() const;

    SControls m_controls[kPlayerControlCount];
    s32 m_controllerError;
    // What the error dialog is asked to show.
    s32 m_controllerErrorKind;
    s32 m_controllerErrorPlayer;
    float m_cinematSkipTimer;
    u32 m_fadeTargetColor;
    u32 m_fadeCurrentColor;
    float m_fadeTimeLeft;
    // Developer free camera.
    bool m_slewMode;

    // The game's dialogue database ("game.txt"), null until start-up reads it.
    static CDialogDatabase* s_gameDatabase;

    cEventManager* m_eventManager;
    cScriptEventManager* m_scriptEventManager;
    cScreenManager* m_screenManager;
    cMetronomeManager* m_metronome;
    // Set by scripts through GAME_Pause; the screen manager's pause test reads it.
    bool m_paused;

    // Every actor-to-actor collision notification passes through it.
    cCollisionEventManager m_collisionEventManager;

    // Owned by the game's managers; null while absent.
    iGestureManager* m_gestureManager;
    cReticleHistoryManager* m_reticleHistory;
    // Both read once, from the front end, and kept until shut-down; null while absent.
    iLevelMetaDatabase* m_levelMetaDatabase;
    cItemDatabase* m_itemDatabase;

private:
    // The constructor's share for the controls, the controller error, the skip timer and the fade.
    void initPlayerControls();
};

// The game object while it exists; the platform layer tests it for null.
extern CGame* gGame;

// Set by scripts: a kiosk runs without the controller warnings. Cleared when a level is prepared.
extern bool g_KioskMode;
// Seconds a cinematic runs before a player may skip it.
extern float s_tweakCinematSkipWait;
// What the controller warnings show and whether the low-battery warning is still wanted; the
// warning is shown once per run at most.
extern bool g_bShowingNoController;
extern bool g_bShowingNoNunchuk;
extern bool g_bShowingBattery;
extern bool g_bBatteryLowDisabled;
extern int g_CountdownToReleaseLowBatt;

// Sets or clears the game's pause flag.
void GAME_Pause(bool paused);
