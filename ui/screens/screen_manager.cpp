/*
 * Finds screens by id in a registry and arranges them on stacks: a modal and a non-modal list
 * shared by the whole game, and the same pair for each player. Direct calls and script events end
 * in the same push and remove functions. The update pass advances active screens and takes closing
 * ones off their lists, and the display pass queues the active ones; in both, the top global modal
 * screen can hold back the rest. Button presses reach only the top of a modal list. The registry
 * owns the screens, while the lists merely point at them.
 */
#include "ui/screens/screen_manager.h"

#include "entity/entity.h"
#include "foundation/core/fatal.h"
#include "platform/input/controller.h"
#include "render/base_view.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "script/events/game_events.h"
#include "ui/elements/sprite.h"
#include "ui/screens/nand_error_dialog_screen.h"
#include "ui/screens/screen.h"
#include "ui/screens/screen_game_hooks.h"

#include <utility>

const char* const cScreenManager::sk_PointerTextureName = "ui\\reticle_menu.tga";
const u32 cScreenManager::sk_PointerColors[kPlayerCount] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};

namespace {

// The manager's stops name it, not its file.
[[noreturn]] void screenManagerStop(int line, const char* message)
{
    gtfoSourceFile = "ScreenManager";
    gtfoSourceLine = line;
    reallyGTFO("%s", message);
}

bool validPort(int port)
{
    return port >= 0 && port < cScreenManager::kPlayerCount;
}

// Gives null for a port out of range or without controls; the callers here treat that as a port
// with no pointer.
SController* playerController(int port)
{
    const SControls* const controls = validPort(port) ? gScreenGameHooks.playerControls(port) : nullptr;
    return controls != nullptr ? controls->getPhysicalController() : nullptr;
}

bool contains(const std::vector<iScreen*>& list, const iScreen* screen)
{
    for (const iScreen* entry : list) {
        if (entry == screen) {
            return true;
        }
    }
    return false;
}

}  // namespace

cScreenManager::cScreenManager()
    : m_drawPointers(false),
      m_pointerSprites{},
      m_pushGlobalListener(*this, &cScreenManager::HandlePushScreenGlobalStack),
      m_removeGlobalListener(*this, &cScreenManager::HandleRemoveScreenGlobalStack),
      m_pushPlayerListener(*this, &cScreenManager::HandlePushScreenPlayerStack),
      m_removePlayerListener(*this, &cScreenManager::HandleRemoveScreenPlayerStack)
{
    for (int port = 0; port < kPlayerCount; ++port) {
        // Each port gets its sprite here, whether or not a player uses it, so later code needs to
        // check only the port and not the sprite.
        m_pointerSprites[port] =
            new cSprite(sk_PointerTextureName, 0.0f, 0.0f, kPointerSize, kPointerSize, eHAlign_Left, eVAlign_Top);
        m_pointerX[port] = kPointerNowhere;
        m_pointerY[port] = kPointerNowhere;
    }
}

cScreenManager::~cScreenManager()
{
    // The registry owns its screens, so they must come from new. The stacks hold borrowed pointers
    // and are not walked here.
    for (auto& entry : m_registry) {
        delete entry.second;
    }
    m_registry.clear();
    m_pushGlobalListener.Unregister();
    m_removeGlobalListener.Unregister();
    m_pushPlayerListener.Unregister();
    m_removePlayerListener.Unregister();
    for (cSprite*& sprite : m_pointerSprites) {
        delete sprite;
        sprite = nullptr;
    }
}

bool cScreenManager::RegisterScreen(iScreen* screen)
{
    // insert does not replace: for an id already present the first screen stays, the result is
    // false and the new screen still belongs to the caller.
    return m_registry.insert(std::make_pair(screen->vGetID(), screen)).second;
}

bool cScreenManager::IsValidScreenID(const cHashedString<5>& id) const
{
    return m_registry.find(id) != m_registry.end();
}

iScreen* cScreenManager::GetScreenByScreenID(const cHashedString<5>& id) const
{
    const auto found = m_registry.find(id);
    return found != m_registry.end() ? found->second : nullptr;
}

cScreenManager::sScreenStackSet* cScreenManager::stackSet(int player)
{
    const cScreenManager& self = *this;
    // Shares the lookup with the const overload. Casting the const away is sound because this
    // object is not const here.
    return const_cast<sScreenStackSet*>(self.stackSet(player));
}

const cScreenManager::sScreenStackSet* cScreenManager::stackSet(int player) const
{
    if (player == kGlobalStack) {
        return &m_globalStacks;
    }
    // The player comes from scripts' bags as well as from code.
    return validPort(player) ? &m_playerStacks[player] : nullptr;
}

// A null result means an unknown player; the callers then do nothing or report an empty stack.
cScreenManager::TScreenList* cScreenManager::listFor(bool modal, int player)
{
    sScreenStackSet* set = stackSet(player);
    if (set == nullptr) {
        return nullptr;
    }
    return modal ? &set->m_modal : &set->m_nonModal;
}

void cScreenManager::PushScreen(const cHashedString<5>& id, bool modal, int player)
{
    TScreenList* list = listFor(modal, player);
    iScreen* screen = GetScreenByScreenID(id);
    // An unknown id or player is ignored, before any button is released or any screen is told that
    // it is covered.
    if (list == nullptr || screen == nullptr) {
        return;
    }
    const bool popUp = screen->vIsPopUp();
    // A held button is released to the screen that had the buttons.
    if (modal) {
        if (player == kGlobalStack) {
            gScreenGameHooks.debounceControls();
        } else if (SControls* const controls = gScreenGameHooks.playerControls(player)) {
            controls->debounceAll();
        }
    }
    // Only a full modal screen deactivates the one it covers. Under a pop-up that screen stays
    // active, so RemoveScreenFromStack must not activate it again.
    if (modal && !popUp && !list->empty()) {
        list->back()->vSetActive(false);
    }
    // A screen that was closed earlier still carries the closing state. Without this reset the
    // next update would take it off again.
    screen->m_state = iScreen::eState_Active;
    // The screen goes on the list before it is activated, so it can find itself on the stack from
    // within vSetActive.
    list->push_back(screen);
    screen->vSetActive(true);
}

void cScreenManager::RemoveScreenFromStack(const cHashedString<5>& id, bool modal, int player)
{
    TScreenList* list = listFor(modal, player);
    if (list == nullptr) {
        return;
    }
    // The search runs from the bottom and ends at the first match, so a screen pushed twice loses
    // only its lower entry.
    for (size_t i = 0; i < list->size(); ++i) {
        iScreen* screen = (*list)[i];
        if (!(screen->vGetID() == id)) {
            continue;
        }
        // Taken before the erase, which changes the size that this test compares with.
        const bool wasTop = i + 1 == list->size();
        const bool popUp = screen->vIsPopUp();
        screen->vSetActive(false);
        list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
        // Undoes what the push did to the covered screen. With A below a full modal B, pushing B
        // deactivated A and removing B activates it again; a screen taken from the middle leaves
        // the top as it was.
        if (modal && wasTop && !popUp && !list->empty()) {
            list->back()->vSetActive(true);
        }
        // Sent last, so that listeners see the stack without the screen and with its new top
        // already active. The id travels as its hash in an int, the form that eventScreenID turns
        // back into an id.
        if (cEventManager::m_Instance != nullptr) {
            cEventManager::m_Instance->TriggerEvent(cScreenRemovedEventData(static_cast<int>(id.getHash())));
        }
        return;
    }
}

void cScreenManager::SetBaseModalScreen(const cHashedString<5>& id, int player)
{
    // The clearing drops the old screens without deactivating them, and the push then finds an
    // empty list with nothing to cover. An unknown id leaves the stack empty.
    ClearAllScreens(true, player);
    PushScreen(id, true, player);
}

void cScreenManager::ClearAllScreens(bool modal, int player)
{
    TScreenList* list = listFor(modal, player);
    if (list != nullptr) {
        // Only the list is emptied: the screens get no vSetActive(false), no removal event is
        // sent, and they stay registered for later pushes.
        list->clear();
    }
}

bool cScreenManager::IsScreenOnStack(const cHashedString<5>& id, bool modal, int player) const
{
    const sScreenStackSet* set = stackSet(player);
    if (set == nullptr) {
        return false;
    }
    for (const iScreen* screen : modal ? set->m_modal : set->m_nonModal) {
        if (screen->vGetID() == id) {
            return true;
        }
    }
    return false;
}

// --- The frame --------------------------------------------------------------------------------------

void cScreenManager::updateCursors()
{
    for (int port = 0; port < kPlayerCount; ++port) {
        // A port without a hero keeps its sprite's last tint and position.
        if (!gScreenGameHooks.portHasHero(port)) {
            continue;
        }
        cSprite& sprite = *m_pointerSprites[port];
        if (!IsPointerActive(port)) {
            // The tint is cleared but the position kept, so a pointer that comes back starts
            // gliding from where it was.
            sprite.SetTint(0);
            continue;
        }
        float x = kPointerNowhere;
        float y = kPointerNowhere;
        const SController* controller = playerController(port);
        // Both values are set again after a failed reading, so nothing it may have left in them is
        // used. The pointer then drifts towards kPointerNowhere instead of jumping there.
        if (controller == nullptr || !controller->getPointerXY(x, y)) {
            x = kPointerNowhere;
            y = kPointerNowhere;
        }
        sprite.SetTint(sk_PointerColors[port]);
        float previousX = 0.0f;
        float previousY = 0.0f;
        sprite.GetPosition(previousX, previousY);
        // Moves a fixed share of the remaining way on each call, whatever the frame time. If the
        // share were 0.25, a pointer at 0 with its target at 100 would go to 25 and then to 43.75.
        m_pointerX[port] = kPointerFollow * x + (1.0f - kPointerFollow) * previousX;
        m_pointerY[port] = kPointerFollow * y + (1.0f - kPointerFollow) * previousY;
        sprite.SetPosition(m_pointerX[port], m_pointerY[port]);
    }
}

void cScreenManager::updateNonModal(sScreenStackSet& set, int player, float dt)
{
    // A screen may set its own state while the list is walked; it leaves after the walk.
    for (size_t i = 0; i < set.m_nonModal.size(); ++i) {
        iScreen* screen = set.m_nonModal[i];
        if (screen->m_state == iScreen::eState_Active) {
            screen->vUpdateScreen(dt);
        } else if (screen->m_state == iScreen::eState_Closing) {
            set.m_pendingNonModal.push_back(screen);
        }
    }
    for (iScreen* screen : set.m_pendingNonModal) {
        // Checked again because an earlier removal calls screens and event listeners, which may
        // have reactivated this screen or taken it off already.
        if (screen->m_state == iScreen::eState_Closing && contains(set.m_nonModal, screen)) {
            RemoveScreenFromStack(screen->vGetID(), false, player);
        }
    }
    set.m_pendingNonModal.clear();
}

bool cScreenManager::updateModalTop(sScreenStackSet& set, int player, float dt)
{
    if (set.m_modal.empty()) {
        return false;
    }
    // Only the top is looked at. A closing screen further down stays on the list until those above
    // it have gone.
    iScreen* top = set.m_modal.back();
    // Read once, before the update: a top that closes in its own update leaves in the next pass.
    const s32 state = top->m_state;
    bool blocked = false;
    if (state == iScreen::eState_Active) {
        top->vUpdateScreen(dt);
        // Asked after the update, so a blocking dialog that closes itself still blocks this pass.
        // The next pass removes it and returns false, letting the other stacks update; the screen
        // uncovered below gets its first update in the pass after that.
        blocked = top->vBlocksUpdatesAsGlobalModal();
    } else if (state == iScreen::eState_Closing) {
        set.m_pendingModal.push_back(top);
    }
    for (iScreen* screen : set.m_pendingModal) {
        if (screen->m_state == iScreen::eState_Closing && contains(set.m_modal, screen)) {
            RemoveScreenFromStack(screen->vGetID(), true, player);
        }
    }
    set.m_pendingModal.clear();
    return blocked;
}

void cScreenManager::Update(float dt)
{
    // Pointers move before the modal check, so they keep following the controllers under a
    // blocking dialog.
    if (m_drawPointers) {
        updateCursors();
    }
    // The global modal top goes first, since its answer decides whether anything else is updated
    // in this pass.
    if (updateModalTop(m_globalStacks, kGlobalStack, dt)) {
        return;
    }
    updateNonModal(m_globalStacks, kGlobalStack, dt);
    for (int player = 0; player < kPlayerCount; ++player) {
        updateNonModal(m_playerStacks[player], player, dt);
        // A player's modal screen blocks nothing.
        updateModalTop(m_playerStacks[player], player, dt);
    }
}

void cScreenManager::AddToDisplayList(CDisplayList& displayList)
{
    const auto addActive = [&displayList](const TScreenList& list) {
        for (iScreen* screen : list) {
            if (screen->m_state == iScreen::eState_Active) {
                screen->vAddToDisplayList(displayList);
            }
        }
    };
    // The top's state is not considered: a closing screen that blocks drawing still hides the
    // others until it is removed, although it is no longer drawn itself.
    const bool blocked = !m_globalStacks.m_modal.empty() && m_globalStacks.m_modal.back()->vBlocksRendersAsGlobalModal();
    if (!blocked) {
        const int views = gScreenGameHooks.gameViewCount();
        // Only players with a view are drawn, though Update advances the stacks of all players.
        // With two views, the screens of players 2 and 3 are updated but not queued.
        for (int player = 0; player < views && player < kPlayerCount; ++player) {
            addActive(m_playerStacks[player].m_nonModal);
            addActive(m_playerStacks[player].m_modal);
        }
        addActive(m_globalStacks.m_nonModal);
    }
    addActive(m_globalStacks.m_modal);
    if (m_drawPointers) {
        // The node keeps a plain pointer to the manager, which must therefore still exist when the
        // list is drawn.
        displayList.addNode2D(cursorDisplayListCallback, 0, this, iScreen::kDisplayLayer);
    }
    ProjectSpecificAddToDisplayList(displayList);
}

void cScreenManager::cursorDisplayListCallback(SDisplayListCallbackInfo2D* info)
{
    if (CEntity::editorMode) {
        return;
    }
    const cScreenManager* manager = static_cast<const cScreenManager*>(info->node->userData);
    for (int port = 0; port < kPlayerCount; ++port) {
        // Asked again at drawing time, so a pointer switched off after the last update is not
        // drawn.
        if (manager->IsPointerActive(port)) {
            manager->m_pointerSprites[port]->Render();
        }
    }
}

bool cScreenManager::HandleButtonPress(int player, int control, EGameButtonState state)
{
    // A global modal screen has the buttons to itself: even when it does not take the press, the
    // player's own stack is not tried. The player number is passed on to it unchecked.
    if (!m_globalStacks.m_modal.empty()) {
        return m_globalStacks.m_modal.back()->vHandleButtonPress(player, control, state);
    }
    if (!validPort(player) || m_playerStacks[player].m_modal.empty()) {
        return false;
    }
    return m_playerStacks[player].m_modal.back()->vHandleButtonPress(player, control, state);
}

void cScreenManager::CacheTextures()
{
    for (cSprite* sprite : m_pointerSprites) {
        sprite->CacheTextures();
    }
    // Goes through the registry rather than the stacks, so screens that are not showing are
    // prepared too.
    for (auto& entry : m_registry) {
        entry.second->vCacheTextures();
    }
}

// --- Queries ----------------------------------------------------------------------------------------

bool cScreenManager::ShouldPauseGame() const
{
    const bool gamePaused = gScreenGameHooks.gamePaused();
    return ScreensPauseGame() || gamePaused;
}

bool cScreenManager::ScreensPauseGame() const
{
    // A single global modal screen does not pause the game; a second one on top of it does.
    // Pop-ups count like full screens, and a closing screen counts until it is removed.
    return m_globalStacks.m_modal.size() >= 2;
}

bool cScreenManager::GlobalModalBlockingUpdates() const
{
    if (m_globalStacks.m_modal.empty()) {
        return false;
    }
    const iScreen* top = m_globalStacks.m_modal.back();
    // A closing top does not count, in line with updateModalTop, which lets the other stacks
    // update while it removes such a screen.
    return top->m_state == iScreen::eState_Active && top->vBlocksUpdatesAsGlobalModal();
}

bool cScreenManager::SendScreenDataBagMessage(const cHashedString<5>& id, CDataBag& message)
{
    iScreen* screen = GetScreenByScreenID(id);
    if (screen == nullptr) {
        // Does not return, so the screen is not null below. An unknown id is fatal here, whereas
        // PushScreen ignores one.
        screenManagerStop(__LINE__, "Invalid screen ID attempted to get sent a data bag message!");
    }
    return screen->vHandleDataBagMessage(message);
}

cScreenManager::sWindowRect cScreenManager::GetWindowDimensionsFromPlayerIndex(int player) const
{
    const int views = gScreenGameHooks.gameViewCount();
    if (player >= 0 && views > 0) {
        // Players without a view of their own (a split screen of two has none for players 2 and 3)
        // share the first player's.
        const CBaseView* view = player < views ? gScreenGameHooks.gameView(player) : nullptr;
        if (view == nullptr) {
            view = gScreenGameHooks.gameView(0);
        }
        if (view != nullptr) {
            return GetWindowDimensions(*view);
        }
    }
    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    // Reached for a negative player or when there is no view to use. The window is moved to the
    // origin: one from 10, 20 to 650, 500 gives 0 to 640 across and 0 to 480 down.
    return sWindowRect{0.0f, x2 - x1, 0.0f, y2 - y1};
}

cScreenManager::sWindowRect cScreenManager::GetWindowDimensions(const CBaseView& view)
{
    // The rectangle takes both horizontal edges before both vertical ones, so the two middle
    // entries change places.
    return sWindowRect{view.window[0], view.window[2], view.window[1], view.window[3]};
}

void cScreenManager::GetPointerLocation(int port, float& x, float& y) const
{
    // This is the smoothed position from the last cursor update, not the controller's current
    // reading.
    x = validPort(port) ? m_pointerX[port] : kPointerNowhere;
    y = validPort(port) ? m_pointerY[port] : kPointerNowhere;
}

void cScreenManager::SetPointerActive(int port, bool active)
{
    SController* controller = playerController(port);
    if (controller != nullptr) {
        // The controller holds the on or off state and the manager keeps no copy. For a port
        // without a controller the request is dropped.
        controller->setPointerOn(active);
    }
}

bool cScreenManager::IsPointerActive(int port) const
{
    const SController* controller = playerController(port);
    return controller != nullptr && controller->isPointerOn();
}

cSprite* cScreenManager::GetPointerSprite(int port) const
{
    return validPort(port) ? m_pointerSprites[port] : nullptr;
}

void cScreenManager::PushNANDErrorScreen(eNANDErrorType kind)
{
    cNANDErrorDialogScreen* dialog =
        static_cast<cNANDErrorDialogScreen*>(GetScreenByScreenID(cNANDErrorDialogScreen::s_screenID));
    if (dialog == nullptr) {
        return;
    }
    // Must be read before SetKind overwrites the previous kind.
    const bool wasSpace = dialog->GetKind() == eNANDError_NoSpaceSized || dialog->GetKind() == eNANDError_NoSpace;
    dialog->SetKind(kind);
    // A lack of space reported after another one only changes the kind and never pushes, whether
    // or not the dialog is on the stack.
    if ((kind == eNANDError_NoSpaceSized || kind == eNANDError_NoSpace) && wasSpace) {
        return;
    }
    // A dialog that is already up is not pushed a second time; it just takes on the new kind.
    if (!IsScreenOnStack(cNANDErrorDialogScreen::s_screenID, true, kGlobalStack)) {
        PushScreen(cNANDErrorDialogScreen::s_screenID, true, kGlobalStack);
    }
}

// --- Stack events -----------------------------------------------------------------------------------

cHashedString<5> cScreenManager::GetScreenIDOnStack(int position, bool modal, int player) const
{
    // The cast only gives access to the shared lookup; the list is read and not changed.
    const TScreenList* list = const_cast<cScreenManager*>(this)->listFor(modal, player);
    // Position 0 is the bottom of the stack and size - 1 the top. Anything outside yields a
    // default id.
    if (list == nullptr || position < 0 || position >= static_cast<int>(list->size())) {
        return cHashedString<5>();
    }
    return (*list)[position]->vGetID();
}

int cScreenManager::GetStackSize(bool modal, int player) const
{
    const TScreenList* list = const_cast<cScreenManager*>(this)->listFor(modal, player);
    return list != nullptr ? static_cast<int>(list->size()) : 0;
}

const cHashedString<5> cScreenManager::eventScreenID(int screenID, bool globalEvent) const
{
    // The event carries the hash as a signed number, and the cast restores its bits: -1 becomes
    // 0xFFFFFFFF.
    const cHashedString<5> id = cHashedString<5>::fromHash(static_cast<u32>(screenID));
    if (IsValidScreenID(id)) {
        return id;
    }
    // Removal events are checked here as well, so a stop that speaks of pushing may come from a
    // removal.
    if (globalEvent) {
        screenManagerStop(__LINE__, "Invalid screen ID attempted to be pushed onto the global screen stack!");
    }
    screenManagerStop(__LINE__, "Invalid screen ID attempted to be pushed onto the player screen stack!");
}

bool cScreenManager::HandlePushScreenGlobalStack(const cPushScreenGlobalStackEventData& event)
{
    PushScreen(eventScreenID(event.m_screenID, true), event.m_modal, kGlobalStack);
    return true;
}

bool cScreenManager::HandleRemoveScreenGlobalStack(const cRemoveScreenGlobalStackEventData& event)
{
    RemoveScreenFromStack(eventScreenID(event.m_screenID, true), event.m_modal, kGlobalStack);
    return true;
}

bool cScreenManager::HandlePushScreenPlayerStack(const cPushScreenPlayerStackEventData& event)
{
    // The two values are treated differently: an unknown screen id stops the program, while a
    // player index out of range makes the push do nothing.
    PushScreen(eventScreenID(event.m_screenID, false), event.m_modal, event.m_playerIndex);
    return true;
}

bool cScreenManager::HandleRemoveScreenPlayerStack(const cRemoveScreenPlayerStackEventData& event)
{
    RemoveScreenFromStack(eventScreenID(event.m_screenID, false), event.m_modal, event.m_playerIndex);
    return true;
}
