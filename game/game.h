// The game object: the engine's game base with what this game adds to it.
#pragma once

#include "cooking/collision_event_manager.h"
#include "foundation/strings/engine_string.h"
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
    // The last step of start-up: makes the level meta database.
    void ProjectSpecificInitGame();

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
};

// The game object while it exists; the platform layer tests it for null.
extern CGame* gGame;

// Sets or clears the game's pause flag.
void GAME_Pause(bool paused);
