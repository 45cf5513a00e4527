// Turns each player's remote pointer into kitchen interaction. Every frame it maps the pointer to a
// cursor in the player's window, casts a ray from the player's camera through it to find the actor
// under the cursor, tells the cursor screen which cursor to show and raises the over/off events. The
// Grab and Interact buttons become grab, drop and interact events; movie buttons can be grabbed and
// dropped like actors through the movies' commands; the timed held-utensil interactions run here.
//
// It serves two players, 0 and 1: every member taking a player ignores any other index, and the
// getters answer the initial values for it.
#pragma once

#include "cooking/gestures/motion_detectors.h"
#include "entity/actor_group.h"
#include "entity/entity_handle.h"
#include "foundation/containers/array.h"
#include "foundation/math/vector.h"
#include "foundation/strings/engine_string.h"
#include "script/events/event_manager.h"

class CActor;
class CDARirovedev;
class cButtonEventData;
class cLevelExitEvent;
class iInteraction;
struct SDamageInfo;

namespace gameswf {
class character;
struct fn_call;
}  // namespace gameswf

// What the manager asks of the game above it: the movie bridge, the players' cameras and views, the
// level kind and the HUD. The game registers these at start-up; unset, there are no movies, no
// cameras, no menu level and no HUD.
struct SInteractGameHooks {
    typedef bool (*TMovieCallback)(const char* tag, const gameswf::fn_call& call);

    // Whether a movie element lies under the player's pointer, and the topmost such element.
    bool (*isCapturingMouse)(int player);
    gameswf::character* (*topMostEntity)(int player);
    // Hands the movies' calls the bridge does not answer to the callback.
    void (*addMovieCallback)(TMovieCallback callback);
    // The hero's camera position and the unit world direction through the normalised view point
    // (-1..1 across the view, y down); false when the hero has no view.
    bool (*aimRay)(const CDARirovedev& hero, float nx, float ny, CVector& origin, CVector& direction);
    // The stick to the camera manager of the player's view; nothing while that view does not exist.
    void (*setThumbstick)(int player, float x, float y);
    bool (*isMenuLevel)();
    bool (*hudIsHidden)(int player);
    bool (*playerIsSqueezing)(int player);
};

extern SInteractGameHooks gInteractGameHooks;

// The game character in the player's hero slot; null when the slot holds none (or another kind).
CDARirovedev* heroGameCharacter(int player);

class cInteractManager {
public:
    static constexpr int kPlayerCount = 2;

    struct sPlayerInteractInfo {
        sPlayerInteractInfo();
        // Back to the level's starting state; the full-screen, unlock and on-screen flags and the
        // orientation tolerances stay.
        void ResetForLevel();

        // Weak: an actor deleted while aimed at or held reads as none.
        CEntityHandle<CActor> m_aimTarget;
        CEntityHandle<CActor> m_grabbedActor;
        bool m_isOverInteractable;
        bool m_isOverMovieGrabbable;
        bool m_isOverMovieDropTarget;
        DynamicString m_dropMovieTag;
        DynamicString m_dropButtonName;
        bool m_isHoldingMovieItem;
        DynamicString m_grabMovieTag;
        DynamicString m_grabButtonName;
        bool m_isFullScreen;
        bool m_isReticleUnlocked;
        bool m_isOnScreen;
        float m_aimX;
        float m_aimY;
        float m_aimRotation;
        COrientationDetector m_orientation;
        CActorGroup* m_interactableGroup;
        CActorGroup* m_grabbableGroup;
        CActorGroup* m_droppableGroup;
        CVector m_worldAimPos;
    };

    cInteractManager();
    ~cInteractManager();

    // Once a frame, paused or not, except while the global modal screens block updates.
    void Update(float dt);
    bool HandleButtonEventListener(const cButtonEventData& event);
    bool HandleLevelExitEvent(const cLevelExitEvent& event);
    // A movie's command, with the calling movie's tag; true when it was one of the manager's.
    bool ExternalInterfaceCallback(const char* tag, const gameswf::fn_call& call);
    // The most characters of text a movie of that tag may hand to scripts with the command: the button name of
    // "ClickGrabbing" (which goes with the grab's beginning and its end) or of "RollOverDroppable" (with the
    // drop's end), the tip of "RecipeTip". Its events' data bags hold it beside their other fields; a longer
    // text is dropped. -1 for a command that hands no text.
    static int MovieTextRoom(const char* command, int player, const char* movieTag);

    // The pointer in screen pixels and its rotation; false without valid pointer data (the window's
    // centre is written then) or with the pointer off (nothing written).
    bool FindPlayerAimingPosition(int player, float& x, float& y, float& rotation) const;
    // The first actor of the searched groups that the ray through the cursor hits; also sets the
    // player's world aim point.
    CActor* FindPointedAtActor(int player, float x, float y);
    bool UseHandCursor(int player) const;
    // The interaction's id; -1 for null.
    int RegisterInteraction(iInteraction* interaction);
    // Deletes the interaction of the id; an id outside the list does nothing.
    void EndInteraction(int id);
    void StopInteractions(int player);
    void StopAllInteractions();

    CActor* GetPlayerAimTarget(int player) const;
    // The cursor in screen pixels and its rotation in degrees.
    void GetPlayerAimPos(int player, float& x, float& y, float& rotation) const;
    bool IsPlayerOnScreen(int player) const;
    bool IsPlayerFullScreen(int player) const;
    void SetPlayerIsFullScreen(int player, bool fullScreen);
    CActorGroup* GetDroppableActorGroup(int player) const;
    CActorGroup& GetSharedInteractables() { return m_sharedInteractables; }
    float GetCurrTime() const { return m_time; }

    // Before the level's actors are set up: nothing is needed.
    void CacheInteractableStuff() {}
    // After they are set up: the interactions end and the clock restarts.
    void SetupInteractableStuff();
    // When the level unloads: interactions, shared actors and the players' level state go.
    void CleanupInteractableStuff();

    // The record of a served player; null for any other index.
    sPlayerInteractInfo* GetPlayerInfo(int player);
    const sPlayerInteractInfo* GetPlayerInfo(int player) const;
    int GetInteractionCount() const { return m_interactions.n(); }
    iInteraction* GetInteraction(int id) const;

    static cInteractManager* instance;

    sPlayerInteractInfo m_players[kPlayerCount];

private:
    static bool movieCallback(const char* tag, const gameswf::fn_call& call);

    bool isHolding(int player) const;
    bool isInteractable(int player, const CActor* actor) const;
    bool isGrabbable(int player, const CActor* actor) const;
    bool isDropTarget(int player, const CActor* actor) const;
    void updatePlayer(int player);
    void deleteInteractions();

    CActorGroup m_sharedInteractables;
    float m_time;
    cAutoEventListener m_levelExitListener;
    cAutoEventListener m_buttonListener;
    Array<iInteraction*> m_interactions;

    cInteractManager(const cInteractManager&) = delete;
    cInteractManager& operator=(const cInteractManager&) = delete;
};

// For native callers and the script functions; each does nothing without the manager, and those
// taking a player ignore any other than 0 and 1.
void StopAllInteractions();
float GetCurrTime();
// Hurts what a sphere of the radius at the damage's source reaches, leaving out whoever fired.
void DamageWorld(SDamageInfo* info, float radius);
// Switches the player's pointer off, parks the cursor off screen and ends the player's grab.
void DisableReticle(int player);
void LockReticle(int player, bool lock);

// Registers the "Interactions" tweaks of the held-utensil interactions.
void InitInteractionsTweaks();

// The pointer, reticle, controller, vibration and interaction functions of the level scripts.
class InteractGlobals {
public:
    static void initClass();
};
