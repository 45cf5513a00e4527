// The engine's game-framework base: the parts of the game object every game shares.
#pragma once

#include "foundation/strings/engine_string.h"
#include "sdk/types.h"

#include <atomic>

class CActor;
class CDevMenuNode;

class CGameBase {
public:
    CGameBase();
    virtual ~CGameBase();

    // Systems every later step needs: the scratch stack, disc reads, controls.
    static void initLowLevelSystems();
    static void killLowLevelSystems();
    // Installs the file-lookup hooks; called once, before any file is opened by name.
    static void initFileSystem();
    // The package chunk handlers of the engine's caches.
    static void registerPackageLoadHandlers();
    // What the foundation reaches only through registration: the text converters of the game's
    // types and the loading screen's callbacks. The low-level systems' start-up does it first.
    static void registerWithFoundation();
    // The packages of the level file: the common ones, then the level's own.
    static void loadLevelPackages(const char* levelFile);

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

    // The running level's actors. Appends at the end of the actor list.
    void addActorToList(CActor* actor);
    // The actor carrying the name (case-blind), or null. With several of one name, any one of them.
    CActor* findActorByName(const char* name);
    void invalidateActorNameIndex() { actorNameIndexValid = false; }
    // Keeps the list's tail valid when the actor has just been unlinked.
    void updatePointerToLastActorInList(CActor* actor);
    // The game's side of enabling or disabling an actor: onEnabled runs only when the status changes,
    // and then the active set is rebuilt.
    void enableActor(CActor* actor, bool enable);
    // Called before an actor leaves play.
    void aboutToRemoveActor(CActor* actor);
    // Takes the actor out of the active set; the later entries move down.
    void removeActorFromActiveSet(CActor* actor);

    // Adds the game's own nodes to the developer menu's "Default" page, before the engine's.
    virtual void buildDefaultMenuPage(CDevMenuNode* page);

    // The physical stick axis or button a logical control (its name between "@@" marks) is mapped
    // to, or a negative value when the name is no mapped control. The engine maps none.
    virtual int getAxisMappingForLogicalControl(const char* /*name*/, int /*player*/) { return -1; }
    virtual int getButtonMappingForLogicalControl(const char* /*name*/, int /*player*/) { return -1; }

    // getTimeMs when the last frame ended.
    u32 frameStart;
    // Seconds of the current frame: clamped, unclamped, for video pacing, and for the actors.
    float frameTime;
    float rawFrameTime;
    float videoFrameTime;
    float processTime;
    bool scriptExceptionPending;
    DynamicString scriptExceptionText;

    static constexpr int kMaxActorsInSituation = 2000;
    CActor* firstActor;
    CActor* lastActor;
    // The enabled actors, in list order; rebuilt when dirty.
    bool activeSetDirty;
    s32 activeSetCount;
    CActor* activeSet[kMaxActorsInSituation];
    // The actor list sorted by name, rebuilt on the first lookup after any change.
    bool actorNameIndexValid;
    s32 actorNameIndexCount;
    CActor* actorNameIndex[kMaxActorsInSituation];
};

// The one game object (null until it is built).
extern CGameBase* gGameBase;

// Set while the sound engine meets a disc error (from its own I/O thread); a disc status query clears
// it once the drive is well.
extern std::atomic<bool> g_wwiseDiscErrorFlag;
// The texture loader skips the first mip level of every texture while this is set ("skipmip.yes").
extern bool gForceSkipFirstMIP;
// Set when the player quits: long loads stop early.
extern bool gQuitFlag;
