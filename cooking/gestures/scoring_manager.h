// The score manager: a level script opens a scoring run for a player, reports each kitchen action and
// closes the run. Each action is graded by the time since the previous one against the run's speed
// window, its points and feedback go to the player's HUD, and a run of only quick actions earns the
// perfect bonus. Every point value is read by name from "pointValues.txt" in "data", which the cooking
// meter, the HUD and the save record's default high scores read too.
#pragma once

#include "entity/entity_handle.h"

#include <cstddef>
#include <string_view>

class CActor;

// What the score manager asks of the HUD above it; the game registers these at start-up. Unset, the
// scores are counted but shown nowhere.
struct SScoreHudHooks {
    void (*addScoreWithText)(int player, int amount, const char* recipeName, const char* message, bool splash,
                             CActor* splashActor);
    void (*addPerfectScore)(int player, int amount, const char* recipeName);
};

extern SScoreHudHooks gScoreHudHooks;

// One player's open or last scoring run.
struct sScoreData {
    static constexpr int kRecipeNameSize = 128;

    bool m_active;
    int m_goodPoints;
    int m_greatPoints;
    float m_speedWindow;
    // Seconds on the interaction clock of the start, the last action or the last window reset.
    float m_lastTime;
    int m_perfectBonus;
    int m_actionCount;
    // 1 per great action, 0.5 per too-slow one, nothing for way too slow.
    float m_accuracySum;
    // Where the score splash shows; held weakly, since the actor may go before the run ends.
    CEntityHandle<CActor> m_spawnActor;
    char m_recipeName[kRecipeNameSize];
};

constexpr int kScorePlayerCount = 4;
extern sScoreData mScoreData[kScorePlayerCount];

// Reads the point values; a missing or short file stops the game.
void ScoreMgr_LoadXML();
void ScoreMgr_Unload();
// The value's text as an int (atoi) or float (atof); a missing key, or no file loaded, gives 0. A key the
// loaded file lacks is said on standard error, once a name: the 0 changes scores and times unseen.
int ScoreMgr_GetPointValue(const char* pointValueName);
float GetFloatPointValue(const char* pointValueName);
// For a caller that has its own value when the file lacks the key: the value's text as an int, or
// false (and nothing said) when the key is missing.
bool ScoreMgr_FindPointValue(const char* pointValueName, int& value);
// Whether a value's text is written as a number (a sign, digits with a decimal point among or before
// them, blanks around), as the game holds the file to when it loads it: another reads as the number it
// starts with, or 0.
bool ScoreMgr_IsWrittenNumber(const char* text, size_t size);
// The part of a value's text (ended by a nul) that the game reads as its number, blanks before it left
// out; empty where it reads as 0.
std::string_view ScoreMgr_NumberReadFrom(const char* text);

// Players outside 0..3 are ignored: the functions do nothing and answer 0.
void ScoreMgr_ResetAll();
// Every record back to its state before any run; the end of a level does this, since the records name
// the level's actors and runs it never closed.
void ScoreMgr_ForgetAll();
void ScoreMgr_StartScoring(int player, const char* recipeName, int pointsPerAction, int speedBonus, float speedWindow,
                           int perfectBonus, CActor* spawnActor);
// The speed window counts from now; a non-null actor becomes the new place of the score splash.
void ScoreMgr_ResetSpeedWindow(int player, CActor* newSpawnActor);
// The run's accuracy, 0..1; a stop without any action stops the game.
float ScoreMgr_StopScoring(int player);
// Grades one action and returns its points; the run need not be open.
int ScoreMgr_AddToScore(int player);

// Prints the allocation statistics of both general heaps; the arguments are ignored.
void DumpMemoryUsage(const char* name, int type);

class ScoringManager {
public:
    static void initClass();
};
