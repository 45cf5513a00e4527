#include "ui/screens/screen_manager.h"

#include "foundation/core/fatal.h"
#include "game/game.h"
#include "script/events/game_events.h"
#include "ui/screens/screen.h"

#include <utility>

namespace {

// The manager's stops name it, not its file.
[[noreturn]] void screenManagerStop(int line, const char* message)
{
    gtfoSourceFile = "ScreenManager";
    gtfoSourceLine = line;
    reallyGTFO("%s", message);
}

}  // namespace

cScreenManager::cScreenManager()
    : m_pushGlobalListener(*this, &cScreenManager::HandlePushScreenGlobalStack),
      m_removeGlobalListener(*this, &cScreenManager::HandleRemoveScreenGlobalStack),
      m_pushPlayerListener(*this, &cScreenManager::HandlePushScreenPlayerStack),
      m_removePlayerListener(*this, &cScreenManager::HandleRemoveScreenPlayerStack)
{
}

cScreenManager::~cScreenManager()
{
    for (auto& entry : m_registry) {
        delete entry.second;
    }
    m_registry.clear();
    m_pushGlobalListener.Unregister();
    m_removeGlobalListener.Unregister();
    m_pushPlayerListener.Unregister();
    m_removePlayerListener.Unregister();
}

void cScreenManager::RegisterScreen(iScreen* screen)
{
    m_registry.insert(std::make_pair(screen->vGetID(), screen));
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

cScreenManager::TScreenList& cScreenManager::listFor(bool modal, int player)
{
    const cScreenManager& self = *this;
    return const_cast<TScreenList&>(self.listFor(modal, player));
}

const cScreenManager::TScreenList& cScreenManager::listFor(bool modal, int player) const
{
    if (player == kGlobalStack) {
        return modal ? m_globalStacks.m_modal : m_globalStacks.m_nonModal;
    }
    // The player comes from scripts' bags as well as from code.
    if (player < 0 || player >= kPlayerCount) {
        GTFO("cScreenManager - invalid player stack %d", player);
    }
    return modal ? m_playerStacks[player].m_modal : m_playerStacks[player].m_nonModal;
}

void cScreenManager::PushScreen(const cHashedString<5>& id, bool modal, int player)
{
    iScreen* screen = GetScreenByScreenID(id);
    const bool popUp = screen->vIsPopUp();
    TScreenList& list = listFor(modal, player);
    if (modal && !popUp && !list.empty()) {
        list.back()->vSetActive(false);
    }
    screen->m_state = iScreen::eState_Active;
    list.push_back(screen);
    screen->vSetActive(true);
}

void cScreenManager::RemoveScreenFromStack(const cHashedString<5>& id, bool modal, int player)
{
    TScreenList& list = listFor(modal, player);
    for (size_t i = 0; i < list.size(); ++i) {
        iScreen* screen = list[i];
        if (!(screen->vGetID() == id)) {
            continue;
        }
        const bool wasTop = i + 1 == list.size();
        const bool popUp = screen->vIsPopUp();
        screen->vSetActive(false);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        if (modal && wasTop && !popUp && !list.empty()) {
            list.back()->vSetActive(true);
        }
        const cScreenRemovedEventData removed(static_cast<int>(id.getHash()));
        cEventManager::m_Instance->TriggerEvent(removed);
        return;
    }
}

void cScreenManager::SetBaseModalScreen(const cHashedString<5>& id, int player)
{
    ClearAllScreens(true, player);
    PushScreen(id, true, player);
}

void cScreenManager::ClearAllScreens(bool modal, int player)
{
    listFor(modal, player).clear();
}

bool cScreenManager::IsScreenOnStack(const cHashedString<5>& id, bool modal, int player) const
{
    for (const iScreen* screen : listFor(modal, player)) {
        if (screen->vGetID() == id) {
            return true;
        }
    }
    return false;
}

bool cScreenManager::ShouldPauseGame() const
{
    const bool gamePaused = gGame != nullptr && gGame->m_paused;
    return m_globalStacks.m_modal.size() >= 2 || gamePaused;
}

bool cScreenManager::HandleButtonPress(int player, int control, EGameButtonState state)
{
    if (!m_globalStacks.m_modal.empty()) {
        return m_globalStacks.m_modal.back()->vHandleButtonPress(player, control, state);
    }
    if (player < 0 || player >= kPlayerCount || m_playerStacks[player].m_modal.empty()) {
        return false;
    }
    return m_playerStacks[player].m_modal.back()->vHandleButtonPress(player, control, state);
}

const cHashedString<5> cScreenManager::eventScreenID(int screenID, int player) const
{
    const cHashedString<5> id = cHashedString<5>::fromHash(static_cast<u32>(screenID));
    if (IsValidScreenID(id)) {
        return id;
    }
    if (player == kGlobalStack) {
        screenManagerStop(__LINE__, "Invalid screen ID attempted to be pushed onto the global screen stack!");
    }
    screenManagerStop(__LINE__, "Invalid screen ID attempted to be pushed onto the player screen stack!");
}

bool cScreenManager::HandlePushScreenGlobalStack(const cPushScreenGlobalStackEventData& event)
{
    PushScreen(eventScreenID(event.m_screenID, kGlobalStack), event.m_modal, kGlobalStack);
    return true;
}

bool cScreenManager::HandleRemoveScreenGlobalStack(const cRemoveScreenGlobalStackEventData& event)
{
    RemoveScreenFromStack(eventScreenID(event.m_screenID, kGlobalStack), event.m_modal, kGlobalStack);
    return true;
}

bool cScreenManager::HandlePushScreenPlayerStack(const cPushScreenPlayerStackEventData& event)
{
    PushScreen(eventScreenID(event.m_screenID, event.m_playerIndex), event.m_modal, event.m_playerIndex);
    return true;
}

bool cScreenManager::HandleRemoveScreenPlayerStack(const cRemoveScreenPlayerStackEventData& event)
{
    RemoveScreenFromStack(eventScreenID(event.m_screenID, event.m_playerIndex), event.m_modal, event.m_playerIndex);
    return true;
}
