// The game object: the engine's game base with what this game adds to it.
#pragma once

#include "cooking/collision_event_manager.h"
#include "foundation/strings/engine_string.h"
#include "ui/controls/controls.h"
#include "foundation/math/matrix.h"
#include "foundation/math/vector.h"
#include "game/game_base.h"
#include "render/tagged_text.h"

class iGestureManager;
class cReticleHistoryManager;
class cEventManager;
class cScriptEventManager;
class cScreenManager;
class cErrorDialogScreen;
class cMetronomeManager;
class iLevelMetaDatabase;
class cItemDatabase;
class CDialogDatabase;
class CBitFont;
class cBrainManager;
class cWorldStateManager;
class cOptionsManager;
class cDialogueManager;
struct SController;

class CGame : public CGameBase {
public:
    static constexpr int kMaxPlayers = 4;

    CGame();
    ~CGame() override;

    // The static display list, the ROM font the disc-error screens draw with and the other fixed
    // pools, made before anything can fail; false without the display list.
    static bool InitSDM();
    static void ClearSDM();

    static int GetNumPlayers();
    // One player also switches player 0's pointer off and shows the second player no pointer.
    static void SetNumPlayers(int players);
    // Empties the queue of movies to play.
    void clearQueuedVideos();

    // Creates the game's managers, the event bus first since the others listen on it, and registers
    // the game's events for scripts; true.
    bool init() override;
    // Destroys the managers, owners after what they own; null managers are skipped.
    void kill() override;

    // --- Assets and the level -------------------------------------------------------------------
    void createSpecialTextures() override;
    // Releases what was cached for a level: the item database's assets first.
    void resetCaches() override;
    // False when the base, the fires or the views failed; the later caches are tried regardless.
    bool cache(CStrList& errors, CStrList& warnings) override;
    void unloadLevel() override;
    void unloadEverything() override;
    bool getReady(CStrList& errors, CStrList& warnings) override;
    void updateLevelIndicator(const char* text) override;
    void ProjectSpecificPreSetupActors() override;
    void ProjectSpecificPostSetupActors() override;
    // The base's report under a banner that says whether it is the detail or the summary.
    void getMemoryUsageReport(COutStream& out, bool details) override;

    // --- The level loop ---------------------------------------------------------------------------
    // Unloads the level that ended, loads the one requested and runs it, until none is requested.
    void loadStateAndRun();
    // A new game from the engine menu or the front end: caches emptied, databases read, then the loop.
    void newGame();
    // Ends the running level and names the one to follow; a name that does not fit the request
    // buffer is a fatal stop.
    void chainToNextLevel(const char* levelName);

    // --- The frame loop -------------------------------------------------------------------------
    void gameLoop() override;
    bool gameLoopStart(bool restart, String& error) override;
    void gameLoopStop(bool clearRequest) override;
    void gameLoopGo(bool restart, bool fromMenu) override;
    void gameLoopPause(bool restart, bool fromMenu) override;
    // Ignores the cap it is given: the 30 Hz lock decides. Game time, which the time factor may slow
    // or speed, is the measured frame in whole milliseconds scaled by the game's factor.
    void computeFrameTime(float maxFramesPerSecond) override;
    // After the present: the set's streaming and the fade; nothing while the engine menu is open.
    void simStuffThatCannotRunParallelWithRendering();
    // False when the engine menu, open over the level, chose to leave it.
    bool processGameMenu();
    // The automation file's step inside a level: a level load chains to it, an unload or the end of
    // the game leaves the level for the front end's automation loop; waits and calls keep it playing.
    // True when the automation asked to leave the level.
    bool processAutorunInLevel();

    // --- The simulation step ----------------------------------------------------------------------
    static constexpr int kTimedLightCount = 8;
    // A light that scripts add for a while, ramping in and out.
    struct SLight {
        s32 kind;
        CVector position;
        CVector size;
        CMatrix orientation;
        // 0x00RRGGBB.
        u32 color;
        float intensity;
        float duration;
        float rampUp;
        float rampDown;
        // 0 while the slot is free.
        float timeLeft;
        s32 lightSetFlag;
        s32 lightActorFlag;
        s32 otherSwitch;

        // Counts the light down and queues it for the next frame at its ramped intensity.
        void process(float dt);
    };

    // One frame of the game: screens and services always, the world only while not paused.
    void simulate() override;
    void simStepPrePhysics() override;
    void simStepPostPhysics() override;
    void simEndFrame() override;
    // A script failure a step reported stops the program with its text.
    void stopOnScriptException();
    // While paused: the script thread whose pause screen is up runs its frame, alone.
    void processScriptThatPaused();
    // Runs the process list; a non-positive step processes nothing.
    void processActors(float dt);
    void processCharacterPresentation(float dt);
    // The timed lights, then the rim lights' transition.
    void processLights(float dt);
    // One listener per view, then the sound engine's frame.
    void processSound();
    void processCheatCodes(float /*dt*/) {}
    // Ignored when the ramps outlast the duration or every slot is lit.
    void addLight(const CVector& position, float radius, const CVector& rgb, float intensity, float duration,
                  float rampUp, float rampDown);
    void resetTimedLights();
    // The developer's free camera on hero 0.
    void processSlewControls();
    void toggleSlew();
    void startSlew();

    // --- Frame rendering --------------------------------------------------------------------------
    static constexpr int kMessageSlotCount = 6;
    static constexpr int kMessageTextSize = 256;
    struct SMessage {
        char text[kMessageTextSize];
        // Seconds left on screen.
        float timer;
        ETextAlignX alignX;
        CBitFont* font;
        bool boxed;
        u32 color;
        // In 640 x 480 units; negative x centres, negative y takes the default height.
        float x;
        float y;
        // Wrap width in 640-wide units; not above 0 means automatic.
        float maxWidth;
        // On the font's own scale.
        float size;
        s32 lineCount;
    };

    // The views, the screens, the engine menu and the overlays of one frame.
    void render();
    // Ignored with a colour value outside 0..255 or a negative duration.
    void fade(float opacity, float r, float g, float b, float duration);
    void processScreenFade();
    void renderScreenFade() override;
    // A slot outside 0..5 means slot 0; an empty text clears the slot. A negative duration lasts by
    // the text's length.
    void displayMessage(const char* text, float duration, int slot, int x, int y, ETextAlignX alignX, bool boxed,
                        u32 color, CBitFont* font, float size);
    void resetMessages();
    void renderMessages() override;

    // --- Project hooks (the cooking game) ---------------------------------------------------------
    // Makes the game object in zero-filled storage; true when it exists.
    static bool ProjectSpecificInitSDM();
    static void ProjectSpecificClearSDM();
    // Registers the cooking game's managers and script events, before the game object's own events.
    void ProjectSpecificInit();
    void ProjectSpecificKill();
    // The cooking game's script classes and actor classes; it needs no game object, so a tool can
    // register them too.
    static bool ProjectSpecificInitTalvoBindings();
    void ProjectSpecificInitTweaks();
    // The last step of start-up: the level meta database, the interact manager and the screens.
    bool ProjectSpecificInitGame();
    void ProjectSpecificSimulate();
    void ProjectSpecificDebugRender();
    // Four views in static storage, whatever the number of players.
    void ProjectSpecificBuildGameViewList();
    void ProjectSpecificUnbuildGameViewList();
    // The end of a level's start: the SWF glyph provider and its three font faces must exist.
    void ProjectSpecificPostLevelInit();
    void ProjectSpecificPreUnloadLevel();
    static const char* ProjectSpecificGetSmallFontFileName();
    static const char* ProjectSpecificGetMediumFontFileName();
    static const char* ProjectSpecificGetLargeFontFileName();
    static const char* ProjectSpecificGetDemoLevelName();
    static const char* ProjectSpecificGetTitleScreenImageName();
    // Sends the front end's last choice of game back to the front-end movie; nothing before a choice.
    static void HandleSkipToChallengeSelect();

    // Whether the loaded level is a front-end menu level; false without a level meta database.
    bool IsMenuLevel() const;
    // The front end's memory dump under a label: a console developer's tool, which does nothing here.
    static void DumpMemory(const char* /*label*/) {}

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
    // else 5 for player 0). The same error for the same remote again changes nothing; another error
    // replaces the one shown.
    void ShowControllerError(int type, int player);
    void ClearControllerError();
    // A new level clears the screen stacks: a warning still up is taken down first (its sound pause and
    // pointers undone), and the remotes are looked at anew after the new level's grace, so the warning
    // comes back while its remote is still missing.
    void putControllerErrorAwayForNextLevel();
    // The registered controller error dialog; null without a screen manager.
    cErrorDialogScreen* errorDialog() const;
    // Colours 0 and no time left.
    void resetScreenFade();
    // The pause flag, or a dialog standing over the gameplay screen.
    bool isGamePaused() const;
    // The base's cheats, then the cheat time factor back to 1.
    void resetCheats() override;

    // The game's fonts: each forwards to the game font function of the same name.
    virtual void initFonts();
    virtual void killFonts();
    virtual void cacheFonts();
    virtual CBitFont* loadFont(const char* name);
    virtual void scaleFontsToScreenResolution();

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
    SLight m_timedLights[kTimedLightCount];
    SMessage m_messages[kMessageSlotCount];
    // Frames cleared to black at a level's start while its first frames settle.
    s32 m_blankFrames;
    float m_gameOverTimer;

    // A checkpoint the player may go back to: its display name first. Nothing fills the table yet,
    // so it stays empty.
    static constexpr int kCheckpointCount = 25;
    static constexpr int kCheckpointTextCount = 3;
    static constexpr int kCheckpointTextSize = 256;
    struct SCheckpoint {
        char text[kCheckpointTextCount][kCheckpointTextSize];
    };
    SCheckpoint m_checkpoints[kCheckpointCount];

    // The game's dialogue database ("game.txt"), null until start-up reads it.
    static CDialogDatabase* s_gameDatabase;

    cEventManager* m_eventManager;
    cScriptEventManager* m_scriptEventManager;
    cScreenManager* m_screenManager;
    cMetronomeManager* m_metronome;
    cBrainManager* m_brainManager;
    cWorldStateManager* m_worldStateManager;
    // Set by scripts through GAME_Pause; the screen manager's pause test reads it.
    bool m_paused;
    bool m_soundPausedByLoop;
    // Set by chainToNextLevel: the frame loop ends without opening the engine menu.
    bool m_levelChaining;
    bool m_playTutorial;
    // Restored from the save record; the dialogue manager reads it.
    bool m_dialogueOption;

    // Every actor-to-actor collision notification passes through it.
    cCollisionEventManager m_collisionEventManager;

    // Owned by the game's managers; null while absent.
    iGestureManager* m_gestureManager;
    cReticleHistoryManager* m_reticleHistory;
    cOptionsManager* m_optionsManager;
    cDialogueManager* m_dialogueManager;
    // Both read once, from the front end, and kept until shut-down; null while absent.
    iLevelMetaDatabase* m_levelMetaDatabase;
    cItemDatabase* m_itemDatabase;

private:
    // The constructor's share for the controls, the controller error, the skip timer and the fade.
    void initPlayerControls();
};

// The game object while it exists; the platform layer tests it for null.
extern CGame* gGame;
// The game's metronome while the game is initialised.
extern cMetronomeManager* gMetronome;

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

// The next level: gLevelToLoad names it; empty, gSaveGameId decides (2 the same level without a full
// reload, -1 none, anything else the same level again).
extern int gSaveGameId;
// Requests the frame loop acts on at its next exit check.
extern bool quitLevel;
extern bool restartLevel;
// The version tag from "version.ini" (at most 80 characters), empty without one.
extern char gVersionTag[81];
// The save profile chosen for each player slot, -1 while none is.
extern s8 s_playerIndices[CGame::kMaxPlayers];
extern u8* checkpointData;
extern int checkpointDataSize;
// Player counts that chainToLevel sets and the views and screens read.
extern int s_howManyPlayers;
extern bool s_isCoOp;
extern int s_howManyCoOpPlayers;

// Sets or clears the game's pause flag.
void GAME_Pause(bool paused);
// The save profile index of the player slot; -1 out of range or while none is chosen.
int GAME_GetPlayerProfileIndex(int player);
// Keeps the low byte of the index; a player outside 0..3 changes nothing.
void GAME_SetPlayerProfileIndex(int player, int profileIndex);
// Whether the chosen game is co-op, and for how many players.
bool GAME_isCoOp();
int GAME_CoOpPlayerCount();
