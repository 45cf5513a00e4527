/*
 * Turns each player's pointer into a cursor, an aimed-at actor and the hover, grab, drop and click
 * events that scripts hear. Every frame Update runs the registered interactions, then updatePlayer
 * reads the controller, casts a ray through the cursor and stores the aim target. Button events
 * and calls from Flash movies arrive between updates and act on that stored target and on the
 * per-player flags both sides share. Scripts supply the actor groups that decide what may be
 * touched, grabbed or dropped onto. Leaving a level, or destroying the manager, deletes the
 * interactions and resets this state.
 */
#include "cooking/interaction/interact_manager.h"

#include "anim/da_rirovedev.h"
#include "collision/collision_info.h"
#include "cooking/engine_utils.h"
#include "cooking/interaction/input_events.h"
#include "cooking/interaction/interactions.h"
#include "cooking/stations/stove_knob.h"
#include "entity/actor.h"
#include "entity/damage_info.h"
#include "foundation/memory/scratch_memory.h"
#include "kits/swf/gameswf.h"
#include "platform/input/controller.h"
#include "platform/input/controls.h"
#include "script/builtins/native_frame.h"
#include "script/events/common_events.h"
#include "script/events/data_bag.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "sdk/os/os.h"
#include "ui/controls/controls.h"
#include "ui/screens/screen_game_hooks.h"
#include "ui/screens/screen_manager.h"
#include "world/portal_set.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

// Starts with null hooks, so code here tests a hook before calling it and falls back to a plain
// answer when it is not set.
SInteractGameHooks gInteractGameHooks = {};

// Gives the player's hero as a CDARirovedev, or null when the player has no character. The number
// indexes gHeroList unchecked, so the caller must have validated it, as FindPointedAtActor does.
CDARirovedev* heroGameCharacter(int player)
{
    CCharacter* const character = gHeroList[player].GetHeroCharacter();
    return character != nullptr
               ? static_cast<CDARirovedev*>(CEntity::cast(character, CDARirovedev::registryEntry.nameHash))
               : nullptr;
}
// Set by the constructor and cleared by the destructor. The static movie callback and the free
// functions at the end reach the manager through it and must cope with null.
cInteractManager* cInteractManager::instance = nullptr;

namespace {

// The 640 x 480 layout screen the pointer reports in.
constexpr float kScreenWidth = 640.0f;
constexpr float kScreenHeight = 480.0f;
// The cursor's parking place while it is not shown.
constexpr float kParkedCursor = -100.0f;
// The cursor stays this many pixels inside the window's right and bottom edges.
constexpr float kWindowMargin = 5.0f;
// The pointer ray starts at the near plane and reaches the far plane, in feet.
constexpr float kNearPlaneDist = 0.25f;
constexpr float kFarPlaneDist = 30000.0f;
// The query kinds of picking and of hurting the world.
constexpr int kPickPurpose = 5;
constexpr int kDamagePurpose = 2;
// The logical controls and button states the manager acts on.
constexpr int kControlInteract = 17;
constexpr int kControlGrab = 18;
constexpr int kStateDown = 1;
constexpr int kStateReleased = 2;

// The range check that guards m_players. The private helpers below index that array without
// checking, so public entry points and event handlers call this first.
bool servesPlayer(int player)
{
    return player >= 0 && player < cInteractManager::kPlayerCount;
}

// With no event manager the event is dropped silently, so callers need no test of their own.
void raise(const iEventData& event)
{
    if (cEventManager::m_Instance != nullptr) {
        cEventManager::m_Instance->TriggerEvent(event);
    }
}

void raiseCursorStatus(int status, int player)
{
    raise(cCursorStatusEvent(status, player));
}

// E needs m_target and m_player fields. The target may be null, as it is when a movie rather than
// an actor causes the hover event.
template <typename E>
void raiseActorEvent(CActor* target, int player)
{
    E event;
    event.m_target = target;
    event.m_player = player;
    raise(event);
}

// Fills the event that ends a grab. A null target means a movie's item was held rather than an
// actor, and a null droppedOnto means it was not let go over an accepting actor; the two strings
// then say whether a movie button took part.
void raiseGrabEnd(CActor* target, CActor* droppedOnto, int player, const DynamicString& movieTag,
                  const DynamicString& buttonName)
{
    cActorGrabEndEvent event;
    event.m_target = target;
    event.m_droppedOnto = droppedOnto;
    event.m_player = player;
    event.m_movieTag = movieTag;
    event.m_buttonName = buttonName;
    raise(event);
}

// The physical controller behind the player's controls; null without one.
SController* controllerOf(int player)
{
    if (gScreenGameHooks.playerControls == nullptr) {
        return nullptr;
    }
    SControls* const controls = gScreenGameHooks.playerControls(player);
    return controls != nullptr ? controls->getPhysicalController() : nullptr;
}

cScreenManager* screenManager()
{
    return gScreenGameHooks.screenManager != nullptr ? gScreenGameHooks.screenManager() : nullptr;
}

// The player's window in screen pixels; without a screen manager it has no area.
cScreenManager::sWindowRect windowOf(int player)
{
    cScreenManager* const manager = screenManager();
    if (manager == nullptr) {
        return cScreenManager::sWindowRect{0.0f, 0.0f, 0.0f, 0.0f};
    }
    return manager->GetWindowDimensionsFromPlayerIndex(player);
}

// Capped at kPlayerCount because Update uses the result to index m_players; without the hook one
// player is assumed.
int playerCount()
{
    const int count = gScreenGameHooks.playerCount != nullptr ? gScreenGameHooks.playerCount() : 1;
    return std::min(count, cInteractManager::kPlayerCount);
}

bool isCapturingMouse(int player)
{
    return gInteractGameHooks.isCapturingMouse != nullptr && gInteractGameHooks.isCapturingMouse(player);
}

// A movie call's argument as a whole number, truncated toward zero; 0 when it is not a number or
// lies outside the int range.
int argumentAsInt(const gameswf::fn_call& call, int index)
{
    const double value = call.arg(index).to_number();
    // The bounds sit one beyond the int range because the cast drops the fraction: 2147483647.9
    // still becomes 2147483647, while 2147483648.0 is refused. Casting a value outside the range
    // would be undefined behaviour, so the test must come before it.
    if (!std::isfinite(value) || value <= static_cast<double>(INT_MIN) - 1.0 || value >= static_cast<double>(INT_MAX) + 1.0) {
        return 0;
    }
    return static_cast<int>(value);
}

// Reads three neighbouring axes from firstAxis on, so the x, y and z entries must be consecutive
// in the axis array.
CVector controllerVector(const SController& controller, int firstAxis)
{
    return CVector(controller.axis[firstAxis], controller.axis[firstAxis + 1], controller.axis[firstAxis + 2]);
}

}  // namespace

// A new player starts full screen, with the reticle free and the cursor parked at (-100, -100).
cInteractManager::sPlayerInteractInfo::sPlayerInteractInfo()
    : m_isOverInteractable(false), m_isOverMovieGrabbable(false), m_isOverMovieDropTarget(false),
      m_isHoldingMovieItem(false), m_isFullScreen(true), m_isReticleUnlocked(true), m_isOnScreen(true),
      m_aimX(kParkedCursor), m_aimY(kParkedCursor), m_aimRotation(0.0f), m_interactableGroup(nullptr),
      m_grabbableGroup(nullptr), m_droppableGroup(nullptr), m_worldAimPos(0.0f, 0.0f, 0.0f)
{
    m_orientation.SetTolerances(0.0f, 5, 5);
}

// Clears what refers to the level's actors, groups and movies. The full-screen, reticle-lock and
// on-screen flags and the orientation filter are left as they were, so they carry over from one
// level to the next.
void cInteractManager::sPlayerInteractInfo::ResetForLevel()
{
    m_aimX = kParkedCursor;
    m_aimY = kParkedCursor;
    m_aimRotation = 0.0f;
    m_aimTarget = CEntityHandle<CActor>();
    m_grabbedActor = CEntityHandle<CActor>();
    m_interactableGroup = nullptr;
    m_grabbableGroup = nullptr;
    m_droppableGroup = nullptr;
    m_isOverInteractable = false;
    m_isOverMovieGrabbable = false;
    m_isOverMovieDropTarget = false;
    m_isHoldingMovieItem = false;
    m_dropMovieTag = "";
    m_dropButtonName = "";
    m_grabMovieTag = "";
    m_grabButtonName = "";
    m_worldAimPos = CVector(0.0f, 0.0f, 0.0f);
}

cInteractManager::cInteractManager() : m_time(0.0f)
{
    // Without an event bus there is nothing to listen to (a game object made before the bus).
    if (cEventManager::m_Instance != nullptr) {
        m_levelExitListener.Register(*this, &cInteractManager::HandleLevelExitEvent);
        m_buttonListener.Register(*this, &cInteractManager::HandleButtonEventListener);
    }
    instance = this;
    if (gInteractGameHooks.addMovieCallback != nullptr) {
        gInteractGameHooks.addMovieCallback(&cInteractManager::movieCallback);
    }
}

cInteractManager::~cInteractManager()
{
    // Runs while instance still points here, so an interaction's destructor can still reach the
    // manager.
    CleanupInteractableStuff();
    // A manager made later may have taken over the pointer; then it must stay.
    if (instance == this) {
        instance = nullptr;
    }
    m_buttonListener.Unregister();
    m_levelExitListener.Unregister();
}

// A plain static function, as the hook wants one, that forwards to the current manager. Without a
// manager it answers false, meaning the call was not handled.
bool cInteractManager::movieCallback(const char* tag, const gameswf::fn_call& call)
{
    return instance != nullptr && instance->ExternalInterfaceCallback(tag, call);
}

cInteractManager::sPlayerInteractInfo* cInteractManager::GetPlayerInfo(int player)
{
    return servesPlayer(player) ? &m_players[player] : nullptr;
}

const cInteractManager::sPlayerInteractInfo* cInteractManager::GetPlayerInfo(int player) const
{
    return servesPlayer(player) ? &m_players[player] : nullptr;
}

// True for either kind of hold: a movie's item, known just by its flag, or an actor the grab
// handle still resolves to. The player number must already be checked.
bool cInteractManager::isHolding(int player) const
{
    const sPlayerInteractInfo& info = m_players[player];
    return info.m_isHoldingMovieItem || info.m_grabbedActor.ptr() != nullptr;
}

namespace {

// A script's group may end while the manager still names it (a group the script built goes with its
// program): only a live one is looked in.
const CActorGroup* liveGroup(const CActorGroup* group)
{
    return group != nullptr && CActorGroup::isLiveObject(group) ? group : nullptr;
}

}  // namespace

// An actor counts when it is in the player's own group or in the group shared by both players. A
// null actor is refused first, so callers may pass an empty aim target.
bool cInteractManager::isInteractable(int player, const CActor* actor) const
{
    if (actor == nullptr) {
        return false;
    }
    const CActorGroup* const group = liveGroup(m_players[player].m_interactableGroup);
    return (group != nullptr && group->find(actor) >= 0) || m_sharedInteractables.find(actor) >= 0;
}

// Besides being in the player's grabbable group, the actor must be neither aimed at nor held by
// the other player. The other player is found as 1 - player, which relies on the numbers being 0
// and 1.
bool cInteractManager::isGrabbable(int player, const CActor* actor) const
{
    const CActorGroup* const group = liveGroup(m_players[player].m_grabbableGroup);
    if (actor == nullptr || group == nullptr || group->find(actor) < 0) {
        return false;
    }
    const sPlayerInteractInfo& other = m_players[1 - player];
    return other.m_aimTarget.ptr() != actor && other.m_grabbedActor.ptr() != actor;
}

// Looser than isGrabbable: an actor the other player merely aims at is still a valid target, but
// one the other player holds is not.
bool cInteractManager::isDropTarget(int player, const CActor* actor) const
{
    const CActorGroup* const group = liveGroup(m_players[player].m_droppableGroup);
    if (actor == nullptr || group == nullptr || group->find(actor) < 0) {
        return false;
    }
    return m_players[1 - player].m_grabbedActor.ptr() != actor;
}

void cInteractManager::Update(float dt)
{
    // The clock and the players' cursors advance even while a screen pauses the game; just the
    // interactions stop, so menus keep a working pointer.
    m_time += dt;
    cScreenManager* const manager = screenManager();
    if (manager == nullptr || !manager->ShouldPauseGame()) {
        // An interaction may end others while it runs: the list is read afresh at each step.
        for (int i = 0; i < m_interactions.n(); ++i) {
            if (m_interactions[i] != nullptr) {
                m_interactions[i]->vUpdateInteraction(dt);
            }
        }
    }
    const int count = playerCount();
    for (int p = 0; p < count; ++p) {
        updatePlayer(p);
    }
}

// One frame for one player: sample the controller, place the cursor, find the actor under it,
// report the cursor's look, then raise hover events by comparing with last frame's target. The
// early returns skip the later stages, so whatever they do not set keeps its value from the frame
// before.
void cInteractManager::updatePlayer(int p)
{
    sPlayerInteractInfo& info = m_players[p];
    if (SController* const controller = controllerOf(p)) {
        info.m_orientation.Update(controllerVector(*controller, kAxisAccX));
        if (gInteractGameHooks.setThumbstick != nullptr) {
            gInteractGameHooks.setThumbstick(p, controller->axis[kAxisStickX], controller->axis[kAxisStickY]);
        }
    }
    float x = 0.0f;
    float y = 0.0f;
    float rotation = 0.0f;
    const bool ok = FindPlayerAimingPosition(p, x, y, rotation);
    if (ok) {
        info.m_aimRotation = rotation;
    }
    // A locked reticle freezes position and target and sends no cursor status, though the
    // orientation, thumbstick and rotation above were still updated.
    if (!info.m_isReticleUnlocked) {
        return;
    }
    if (!ok) {
        raiseCursorStatus(kCursorNoPointer, p);
        return;
    }
    cScreenManager::sWindowRect window = windowOf(p);
    if (info.m_isFullScreen) {
        window = cScreenManager::sWindowRect{0.0f, kScreenWidth, 0.0f, kScreenHeight};
    }
    // The usable size after the margin. Full screen gives w = 635 and h = 475, so a pointer at x =
    // 320 lands at 320 / 640 * 635 = 317.5.
    const float w = window.right - window.left - kWindowMargin;
    const float h = window.bottom - window.top - kWindowMargin;
    // Written as max of min so that a window narrower than the margin parks the cursor on 0, which
    // counts as off screen.
    info.m_aimX = std::max(0.0f, std::min(x / kScreenWidth * w, w));
    info.m_aimY = std::max(0.0f, std::min(y, h));
    // The edges count as outside. This has to be judged before the shift below, since adding w to
    // the second player's x would make it look past the right edge.
    const bool off = info.m_aimX <= 0.0f || info.m_aimX >= w || y <= 0.0f || y >= h;
    // In split screen the second player's cursor is moved one usable width to the right. With a
    // window 320 wide, w is 315 and a local x of 100 becomes 415.
    if (p == 1 && !info.m_isFullScreen) {
        info.m_aimX += w;
    }
    if (off) {
        info.m_aimTarget = CEntityHandle<CActor>();
        info.m_isOnScreen = false;
        raiseCursorStatus(kCursorOffScreen, p);
        return;
    }
    info.m_isOnScreen = true;
    // Last frame's target is kept here because the hover events below need both the old and the
    // new one; m_aimTarget is overwritten at the very end.
    CActor* const prev = info.m_aimTarget.ptr();
    // While the mouse is captured no actor is searched for, so the world behind is not picked
    // through.
    CActor* const target = isCapturingMouse(p) ? nullptr : FindPointedAtActor(p, info.m_aimX, info.m_aimY);
    if (CStoveKnob* const knob = static_cast<CStoveKnob*>(CEntity::cast(target, CStoveKnob::registryEntry.nameHash))) {
        knob->setHover();
    }

    const bool holding = isHolding(p);
    const bool interactable = isInteractable(p, target);
    // The order of the tests is the priority. Empty-handed over something both grabbable and
    // interactable shows the grab cursor, and a held item shows the holding cursor unless it is
    // over a place to drop it. The last case covers a hover that did not come from the current
    // actor, such as a movie's hand cursor, and asks the movie element itself.
    int status = kCursorPointing;
    if (holding && (isDropTarget(p, target) || info.m_isOverMovieDropTarget)) {
        status = kCursorCanDrop;
    } else if (!holding && (info.m_isOverMovieGrabbable || isGrabbable(p, target))) {
        status = kCursorCanGrab;
    } else if (!holding && interactable) {
        status = kCursorCanInteract;
    } else if (holding) {
        status = kCursorHolding;
    } else if (info.m_isOverInteractable) {
        status = UseHandCursor(p) ? kCursorCanInteract : kCursorPointing;
    }
    raiseCursorStatus(status, p);

    // Keeps hover events paired. Moving straight from actor A to actor B raises off for A, then
    // over for B; staying on A raises nothing.
    if (!info.m_isOverInteractable) {
        if (interactable) {
            info.m_isOverInteractable = true;
            raiseActorEvent<cOverInteractableEvent>(target, p);
        }
    } else if (interactable) {
        if (target != prev) {
            raiseActorEvent<cOffInteractableEvent>(prev, p);
            raiseActorEvent<cOverInteractableEvent>(target, p);
        }
    } else if (isInteractable(p, prev)) {
        // Reached when the previous target was interactable and the new one is not. A hover begun
        // by a movie, with no such actor behind it, is left alone here and ended by the movie's
        // MouseCursorArrow call.
        info.m_isOverInteractable = false;
        raiseActorEvent<cOffInteractableEvent>(prev, p);
    }
    info.m_aimTarget = CEntityHandle<CActor>(target);
}

// True just when the pointer is on, both its coordinates are valid, the window has area and the
// position can be read. On failure rotation is not written; if the pointer is off or there is no
// controller, x and y are not written either, while an enabled pointer without a reading gives the
// window's centre.
bool cInteractManager::FindPlayerAimingPosition(int player, float& x, float& y, float& rotation) const
{
    if (!servesPlayer(player)) {
        return false;
    }
    cScreenManager::sWindowRect window = windowOf(player);
    if (m_players[player].m_isFullScreen) {
        window = cScreenManager::sWindowRect{0.0f, kScreenWidth, 0.0f, kScreenHeight};
    }
    const float w = window.right - window.left;
    const float h = window.bottom - window.top;
    const SController* const controller = controllerOf(player);
    if (controller == nullptr || !controller->isPointerOn()) {
        return false;
    }
    if (controller->pointerValid[0] != 0 && controller->pointerValid[1] != 0 && w * h > 0.0f
        && controller->getPointerXY(x, y)) {
        rotation = controller->pointerAngle;
        return true;
    }
    x = w / 2.0f;
    y = h / 2.0f;
    return false;
}

// Picks the actor under a cursor position and, when something is hit, records the hit point in
// m_worldAimPos. Null means no actor from the player's groups was hit, even if the ray struck the
// world.
CActor* cInteractManager::FindPointedAtActor(int player, float x, float y)
{
    if (!servesPlayer(player)) {
        return nullptr;
    }
    const cScreenManager::sWindowRect window = windowOf(player);
    const float w = window.right - window.left;
    const float h = window.bottom - window.top;
    // The window is divided by below; the negated comparison also turns away a NaN size.
    if (!(w > 0.0f) || !(h > 0.0f)) {
        return nullptr;
    }
    // Maps the window to -1..1 on both axes. In a window from 0 to 640, x = 0 gives -1, 320 gives
    // 0 and 640 gives 1.
    const float nx = 2.0f * (x - window.left) / w - 1.0f;
    const float ny = 2.0f * (y - window.top) / h - 1.0f;

    CDARirovedev* const hero = heroGameCharacter(player);
    CVector origin(0.0f, 0.0f, 0.0f);
    CVector direction(0.0f, 0.0f, 0.0f);
    if (hero == nullptr || hero->gameView == nullptr || gInteractGameHooks.aimRay == nullptr
        || !gInteractGameHooks.aimRay(*hero, nx, ny, origin, direction)) {
        return nullptr;
    }
    const float length = direction.length();
    // A zero or NaN length cannot be normalised, and the distances below are in feet only if the
    // direction has unit length.
    if (!(length > 0.0f)) {
        return nullptr;
    }
    direction = direction * (1.0f / length);
    const CVector start = origin + direction * kNearPlaneDist;
    const CVector end = start + direction * kFarPlaneDist;

    // The query lives in scratch memory through placement new. The helper on the next line
    // releases it when the function leaves, so no pointer to it may outlive this call.
    CCollisionInfo* const query = new (pushScratchMemory(sizeof(CCollisionInfo))) CCollisionInfo;
    CScratchLocalCleanupHelper<CCollisionInfo> release(query, __FILE__, __LINE__);
    query->setupRay(start, end);
    query->purpose = kPickPurpose;
    query->ignoreActorType("CFluidActor");
    query->ignoreActorType("CWaterActor");
    query->ignoreActorType("CBarrier");
    query->issuer = hero;

    const sPlayerInteractInfo& info = m_players[player];
    // Searched in this order, and the first actor hit wins without comparing distances to the
    // others. Groups that have ended come out of liveGroup as null and are skipped.
    const CActorGroup* const groups[] = {&m_sharedInteractables, liveGroup(info.m_interactableGroup),
                                         liveGroup(info.m_grabbableGroup), liveGroup(info.m_droppableGroup)};
    CActor* picked = nullptr;
    for (const CActorGroup* group : groups) {
        if (group == nullptr) {
            continue;
        }
        for (int i = 0; i < group->n() && picked == nullptr; ++i) {
            CActor* const actor = group->get(i);
            if (actor == nullptr || !actor->isEnabled() || (actor->flags & kActorFlagCollidable) == 0) {
                continue;
            }
            query->context.actor = actor;
            if (actor->collideWithMe(*query) && query->getResultCount() > 0) {
                const SCollisionResult* const result = query->getResult(query->getResultCount() - 1);
                // The hit may name an actor other than the one tested; that one is preferred, with
                // the group member as the fallback.
                picked = result->actor != nullptr ? result->actor : actor;
                m_players[player].m_worldAimPos = result->point;
            }
            query->context.actor = nullptr;
        }
        if (picked != nullptr) {
            break;
        }
    }
    // Nothing pickable was hit, so the ray is cast against the world to keep the aim point
    // current. The result still reports no actor.
    if (picked == nullptr) {
        query->ignoreCount = -1;
        if (gPortalSet.collisionDetection(*query) && query->getResultCount() > 0) {
            m_players[player].m_worldAimPos = query->getResult(query->getResultCount() - 1)->point;
        }
    }
    query->setDefaults();
    return picked;
}

// Decides whether the topmost movie element under the pointer wants a hand. An explicit
// useHandCursor member settles it either way; without one, an element that has a name counts as
// clickable. Elements at depth 0 or below are refused.
bool cInteractManager::UseHandCursor(int player) const
{
    if (gInteractGameHooks.topMostEntity == nullptr) {
        return false;
    }
    gameswf::character* const element = gInteractGameHooks.topMostEntity(player);
    if (element == nullptr || element->get_depth() <= 0) {
        return false;
    }
    gameswf::as_value value;
    if (element->get_member("useHandCursor", &value)) {
        return value.to_bool();
    }
    const char* const name = element->get_name();
    return name != nullptr && name[0] != '\0';
}

// Turns the grab and interact controls into events, using the target stored by the last
// updatePlayer. It returns true on each path, including for players it does not serve.
bool cInteractManager::HandleButtonEventListener(const cButtonEventData& event)
{
    const int p = event.m_player;
    if (!servesPlayer(p)) {
        return true;
    }
    sPlayerInteractInfo& info = m_players[p];
    if (event.m_control == kControlGrab && event.m_state == kStateReleased) {
        if (!isHolding(p)) {
            return true;
        }
        // Null when the thing held is a movie's item.
        CActor* const held = info.m_grabbedActor.ptr();
        CActor* const aim = info.m_aimTarget.ptr();
        // An actor under the pointer comes before a movie's drop area. Dropped on an actor, the
        // event carries the tag and button the item was grabbed from; dropped on a movie, it
        // carries those of the drop area; anywhere else both are empty.
        if (isDropTarget(p, aim)) {
            raiseGrabEnd(held, aim, p, info.m_grabMovieTag, info.m_grabButtonName);
        } else if (info.m_isOverMovieDropTarget) {
            raiseGrabEnd(held, nullptr, p, info.m_dropMovieTag, info.m_dropButtonName);
        } else {
            raiseGrabEnd(held, nullptr, p, DynamicString(), DynamicString());
        }
        // The hold is cleared after the event is raised, because the event is built from these
        // very strings.
        info.m_isHoldingMovieItem = false;
        info.m_grabButtonName = "";
        info.m_grabMovieTag = "";
        info.m_dropMovieTag = "";
        info.m_dropButtonName = "";
        info.m_grabbedActor = CEntityHandle<CActor>();
        return true;
    }
    if (event.m_control == kControlGrab && event.m_state == kStateDown) {
        // A new press forgets any earlier hold before testing the target, and no end event is
        // raised for it here.
        info.m_grabbedActor = CEntityHandle<CActor>();
        info.m_isHoldingMovieItem = false;
        CActor* const aim = info.m_aimTarget.ptr();
        if (isGrabbable(p, aim)) {
            info.m_grabbedActor = CEntityHandle<CActor>(aim);
            // The held actor stops being the aim target at once, so it is not treated as something
            // pointed at until the next update looks again.
            info.m_aimTarget = CEntityHandle<CActor>();
            cActorGrabBeginEvent begin;
            begin.m_target = aim;
            begin.m_player = p;
            raise(begin);
        }
        return true;
    }
    if (event.m_control == kControlInteract && event.m_state == kStateDown && !isHolding(p)) {
        CActor* const aim = info.m_aimTarget.ptr();
        if (isInteractable(p, aim)) {
            raiseActorEvent<cActorInteractEvent>(aim, p);
            return true;
        }
        const SController* const controller = controllerOf(p);
        const bool hudHidden = gInteractGameHooks.hudIsHidden != nullptr && gInteractGameHooks.hudIsHidden(p);
        const bool squeezing =
            gInteractGameHooks.playerIsSqueezing != nullptr && gInteractGameHooks.playerIsSqueezing(p);
        const bool menuLevel = gInteractGameHooks.isMenuLevel != nullptr && gInteractGameHooks.isMenuLevel();
        // A click counts as landing nowhere just when nothing else could claim it: no movie has
        // the mouse, the target is not grabbable, the HUD is shown, the player is not squeezing,
        // the pointer is on and this is not a menu level.
        if (!isCapturingMouse(p) && !isGrabbable(p, aim) && !hudHidden && !squeezing && controller != nullptr
            && controller->isPointerOn() && !menuLevel) {
            cClickedNowhereEvent clicked;
            clicked.m_player = p;
            raise(clicked);
        }
    }
    return true;
}

bool cInteractManager::HandleLevelExitEvent(const cLevelExitEvent& /*event*/)
{
    CleanupInteractableStuff();
    return true;
}

namespace {

// The most characters a movie's text may have in the event that hands it to scripts: the event's data
// bag holds its other fields, as given (the text empty), and the text with its end, kMostBytes in all.
// A longer one would stop the game as a script heard the event.
int roomForText(const iEventData& withoutText)
{
    // The event fills this local bag with its other fields and an empty text, and what remains is
    // the answer. The text's terminator is already counted, so the result compares directly with
    // strlen.
    CDataBag bag;
    withoutText.UseUnpopulatedBag(&bag);
    return CDataBag::kMostBytes - withoutText.GetPopulatedBag()->getUsedBytes();
}

// The end of a grab a movie's button takes part in, without its button's name.
cActorGrabEndEvent grabEndOf(int player, const DynamicString& movieTag)
{
    cActorGrabEndEvent end;
    end.m_player = player;
    end.m_movieTag = movieTag;
    return end;
}

// True when the text fits the room its events leave it; else false, said with the movie's tag.
bool movieTextFits(const char* tag, const char* command, const char* what, const DynamicString& text, int room)
{
    const size_t length = strlen(text);
    // A negative room is raised to 0 before the cast, since as a size_t it would become huge and
    // let any text through. With no room, just an empty text fits.
    if (length <= static_cast<size_t>(room < 0 ? 0 : room)) {
        return true;
    }
    OSReportError("the movie \"%s\" sends \"%s\" with %s of %zu characters, more than the %d its event carries: it is "
                  "dropped",
                  tag, command, what, length, room);
    return false;
}

}  // namespace

// Tells how long a movie's text may be for a command, or -1 for a command that has no such limit
// here. The movie's tag matters because it shares the bag with the button name: a longer tag
// leaves less room.
int cInteractManager::MovieTextRoom(const char* command, int player, const char* movieTag)
{
    if (strcmp(command, "RecipeTip") == 0) {
        return roomForText(cRecipeTipEvent(player, DynamicString(""), 0));
    }
    const DynamicString tag(movieTag);
    if (strcmp(command, "RollOverDroppable") == 0) {
        return roomForText(grabEndOf(player, tag));
    }
    if (strcmp(command, "ClickGrabbing") == 0) {
        cActorGrabBeginEvent begin;
        begin.m_player = player;
        begin.m_movieTag = tag;
        // The button name goes out twice, in the begin event now and possibly in the end event on
        // release, so the tighter of the two limits applies. Rooms of 200 and 190 would give 190.
        return std::min(roomForText(begin), roomForText(grabEndOf(player, tag)));
    }
    return -1;
}

// Returns false when the call is not one of these commands, or has the wrong number of arguments,
// and true once it is recognised. True does not mean an event was raised: a text that is too long
// or an unserved player still counts as handled.
bool cInteractManager::ExternalInterfaceCallback(const char* tag, const gameswf::fn_call& call)
{
    if (call.nargs < 1) {
        return false;
    }
    const char* const command = call.arg(0).to_string();
    if (command == nullptr) {
        return false;
    }
    // The command itself is argument 0. A ClickGrabbing call with a player and a button name has
    // nargs 3, so extra is 2 and the values sit at indexes 1 and 2.
    const int extra = call.nargs - 1;
    const DynamicString movieTag(tag != nullptr ? tag : "");
    auto is = [&](const char* name, int count) { return std::strcmp(command, name) == 0 && extra == count; };
    auto text = [&](int index) { return DynamicString(call.arg(index).to_string()); };

    if (is("NavMenuEvent", 2)) {
        cNavMenuEvent event;
        event.m_player = argumentAsInt(call, 1);
        event.m_station = argumentAsInt(call, 2);
        raise(event);
        return true;
    }
    if (is("ButtonPress", 2)) {
        raise(cUIButtonPressEvent(argumentAsInt(call, 1), text(2)));
        return true;
    }
    if (is("RecipeTip", 3)) {
        const cRecipeTipEvent tip(argumentAsInt(call, 1), text(2), argumentAsInt(call, 3));
        if (movieTextFits(movieTag, command, "a tip", tip.m_tipTag, MovieTextRoom(command, tip.m_player, movieTag))) {
            raise(tip);
        }
        return true;
    }
    // Accepted without action, since the release of the grab control ends the hold in
    // HandleButtonEventListener.
    if (is("ReleaseDropping", 2)) {
        return true;
    }
    const bool twoArguments = is("RollOverGrabbable", 2) || is("RollOverDroppable", 2) || is("RollOffGrabbable", 2)
                              || is("RollOffDroppable", 2) || is("ClickGrabbing", 2);
    const bool oneArgument = is("MouseCursorHand", 1) || is("MouseCursorArrow", 1);
    if (!twoArguments && !oneArgument) {
        return false;
    }
    // The remaining commands carry the player first and change that player's state, so the number
    // is checked before it is used as an index.
    const int p = argumentAsInt(call, 1);
    if (!servesPlayer(p)) {
        return true;
    }
    sPlayerInteractInfo& info = m_players[p];
    if (is("RollOverGrabbable", 2)) {
        info.m_isOverMovieGrabbable = true;
    } else if (is("RollOverDroppable", 2)) {
        // Checked when the name is stored, because it is sent later, when the button is released.
        // A refused name leaves the drop state untouched.
        if (!movieTextFits(movieTag, command, "a button name", text(2), MovieTextRoom(command, p, movieTag))) {
            return true;
        }
        info.m_isOverMovieDropTarget = true;
        info.m_dropMovieTag = movieTag;
        info.m_dropButtonName = text(2);
    } else if (is("RollOffGrabbable", 2)) {
        info.m_isOverMovieGrabbable = false;
    } else if (is("RollOffDroppable", 2)) {
        info.m_isOverMovieDropTarget = false;
        info.m_dropMovieTag = "";
        info.m_dropButtonName = "";
    } else if (is("ClickGrabbing", 2)) {
        if (!movieTextFits(movieTag, command, "a button name", text(2), MovieTextRoom(command, p, movieTag))) {
            return true;
        }
        cActorGrabBeginEvent begin;
        begin.m_player = p;
        begin.m_movieTag = movieTag;
        // The hold is recorded before the event is raised. No actor is involved; the flag and the
        // two strings are all that describe the held item until release.
        info.m_isHoldingMovieItem = true;
        info.m_grabMovieTag = movieTag;
        info.m_grabButtonName = text(2);
        begin.m_buttonName = info.m_grabButtonName;
        raise(begin);
    } else if (is("MouseCursorHand", 1)) {
        // Repeated calls during one hover raise the over event just once.
        if (!info.m_isOverInteractable) {
            info.m_isOverInteractable = true;
            raiseActorEvent<cOverInteractableEvent>(nullptr, p);
            raiseCursorStatus(UseHandCursor(p) ? kCursorCanInteract : kCursorPointing, p);
        }
    } else if (!isInteractable(p, info.m_aimTarget.ptr()) && info.m_isOverInteractable) {
        // Ends the hover unless the actor behind the movie is itself interactable; in that case
        // the flag belongs to the actor, and updatePlayer ends it when the aim moves off.
        info.m_isOverInteractable = false;
        raiseActorEvent<cOffInteractableEvent>(nullptr, p);
    }
    return true;
}

// Takes ownership: the manager deletes the interaction when it ends or the list is cleared. The id
// is the slot number, and the first free slot is used again, so after ending id 1 of 0, 1 and 2
// the next one registered gets 1. Null is refused with -1.
int cInteractManager::RegisterInteraction(iInteraction* interaction)
{
    if (interaction == nullptr) {
        return -1;
    }
    for (int i = 0; i < m_interactions.n(); ++i) {
        if (m_interactions[i] == nullptr) {
            m_interactions[i] = interaction;
            return i;
        }
    }
    return m_interactions.add(interaction);
}

// Leaves a null in the slot instead of closing the gap, so the ids of the other interactions stay
// valid. An id already ended, or out of range, does nothing.
void cInteractManager::EndInteraction(int id)
{
    if (id < 0 || id >= m_interactions.n()) {
        return;
    }
    iInteraction* const interaction = m_interactions[id];
    // Emptied before the delete, so a destructor that looks up or ends its own id finds nothing
    // and cannot delete twice.
    m_interactions[id] = nullptr;
    delete interaction;
}

iInteraction* cInteractManager::GetInteraction(int id) const
{
    return id >= 0 && id < m_interactions.n() ? m_interactions[id] : nullptr;
}

// Frees the reticle, drops a held actor with an end event that names no drop place, and forgets
// the aim target.
void cInteractManager::StopInteractions(int player)
{
    if (!servesPlayer(player)) {
        return;
    }
    sPlayerInteractInfo& info = m_players[player];
    info.m_isReticleUnlocked = true;
    if (CActor* const held = info.m_grabbedActor.ptr()) {
        // The handle is cleared before the event goes out, so a handler that calls back in here
        // finds nothing held and does not raise a second end.
        info.m_grabbedActor = CEntityHandle<CActor>();
        raiseGrabEnd(held, nullptr, player, DynamicString(), DynamicString());
    }
    info.m_grabbedActor = CEntityHandle<CActor>();
    info.m_aimTarget = CEntityHandle<CActor>();
}

void cInteractManager::StopAllInteractions()
{
    for (int p = 0; p < kPlayerCount; ++p) {
        StopInteractions(p);
    }
}

CActor* cInteractManager::GetPlayerAimTarget(int player) const
{
    return servesPlayer(player) ? m_players[player].m_aimTarget.ptr() : nullptr;
}

void cInteractManager::GetPlayerAimPos(int player, float& x, float& y, float& rotation) const
{
    if (!servesPlayer(player)) {
        // An unserved player gets the parking position, the same as a cursor that is not shown.
        x = kParkedCursor;
        y = kParkedCursor;
        rotation = 0.0f;
        return;
    }
    x = m_players[player].m_aimX;
    y = m_players[player].m_aimY;
    rotation = m_players[player].m_aimRotation;
}

bool cInteractManager::IsPlayerOnScreen(int player) const
{
    return servesPlayer(player) && m_players[player].m_isOnScreen;
}

// An unserved player counts as full screen, matching the state a new player starts in.
bool cInteractManager::IsPlayerFullScreen(int player) const
{
    return !servesPlayer(player) || m_players[player].m_isFullScreen;
}

void cInteractManager::SetPlayerIsFullScreen(int player, bool fullScreen)
{
    if (servesPlayer(player)) {
        m_players[player].m_isFullScreen = fullScreen;
    }
}

CActorGroup* cInteractManager::GetDroppableActorGroup(int player) const
{
    return servesPlayer(player) ? m_players[player].m_droppableGroup : nullptr;
}

// Each slot is emptied before its interaction is deleted, for the same reason as in
// EndInteraction.
void cInteractManager::deleteInteractions()
{
    for (int i = 0; i < m_interactions.n(); ++i) {
        iInteraction* const interaction = m_interactions[i];
        m_interactions[i] = nullptr;
        delete interaction;
    }
    m_interactions.empty();
}

// Starts with no interactions and the clock at zero. The groups and the players' state are not
// touched; CleanupInteractableStuff resets those.
void cInteractManager::SetupInteractableStuff()
{
    deleteInteractions();
    m_time = 0.0f;
}

// Shared by the level-exit handler and the destructor. Calling it again is harmless, as the lists
// are then already empty and the players already reset.
void cInteractManager::CleanupInteractableStuff()
{
    deleteInteractions();
    m_sharedInteractables.removeAll();
    for (sPlayerInteractInfo& info : m_players) {
        info.ResetForLevel();
    }
}

void StopAllInteractions()
{
    if (cInteractManager::instance != nullptr) {
        cInteractManager::instance->StopAllInteractions();
    }
}

float GetCurrTime()
{
    return cInteractManager::instance != nullptr ? cInteractManager::instance->GetCurrTime() : 0.0f;
}

// Hurts the world within a sphere around the damage's source. The record and radius come from a
// script, so both are checked before any query is built, and a refused call does no damage.
void DamageWorld(SDamageInfo* info, float radius)
{
    // The record is the script's, every word of it.
    if (info == nullptr || !SDamageInfo::checkScriptFields(*info, "DamageWorld")) {
        return;
    }
    if (!std::isfinite(radius)) {
        refuseScriptNumber("DamageWorld", "damRadius", radius, -HUGE_VALF, HUGE_VALF);
        return;
    }
    CCollisionInfo* const query = new (pushScratchMemory(sizeof(CCollisionInfo))) CCollisionInfo;
    CScratchLocalCleanupHelper<CCollisionInfo> release(query, __FILE__, __LINE__);
    query->setupSphere(info->wSourceOfDamage, radius);
    query->purpose = kDamagePurpose;
    // The one who fired is left out of the query, so a blast does not hurt its own source; the
    // field may be null.
    if (CActor* const shooter = info->whoFired) {
        query->ignoreActor(shooter);
    }
    gPortalSet.damageWorld(*query, *info, nullptr, nullptr);
    query->setDefaults();
}

// Switches the pointer off and parks the cursor, then drops whatever the player holds.
// StopInteractions also lifts a reticle lock, so a lock that should last must be set after this
// call.
void DisableReticle(int player)
{
    cInteractManager* const manager = cInteractManager::instance;
    cInteractManager::sPlayerInteractInfo* const info = manager != nullptr ? manager->GetPlayerInfo(player) : nullptr;
    if (info == nullptr) {
        return;
    }
    if (SController* const controller = controllerOf(player)) {
        controller->setPointerOn(false);
    }
    info->m_aimX = kParkedCursor;
    info->m_aimY = kParkedCursor;
    info->m_isOnScreen = false;
    manager->StopInteractions(player);
}

// While locked, updatePlayer leaves cursor and target where they are. StopInteractions unlocks
// again, so the lock does not survive it.
void LockReticle(int player, bool lock)
{
    cInteractManager* const manager = cInteractManager::instance;
    if (cInteractManager::sPlayerInteractInfo* const info = manager != nullptr ? manager->GetPlayerInfo(player) : nullptr) {
        info->m_isReticleUnlocked = !lock;
    }
}
