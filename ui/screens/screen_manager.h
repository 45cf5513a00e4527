// Holds the registered screens and the screen stacks: one global stack set and one per player, each
// with a modal and a non-modal list. Scripts move screens by raising the stack events, which the
// manager hears on the event bus.
#pragma once

#include "foundation/strings/hashed_string.h"
#include "game/controls.h"
#include "script/events/event_manager.h"

#include <map>
#include <vector>

class iScreen;
class cPushScreenGlobalStackEventData;
class cRemoveScreenGlobalStackEventData;
class cPushScreenPlayerStackEventData;
class cRemoveScreenPlayerStackEventData;

class cScreenManager {
public:
    static const int kPlayerCount = 4;
    // The player argument that names the global stack set.
    static const int kGlobalStack = -1;

    cScreenManager();
    virtual ~cScreenManager();

    // The manager owns the screen from now on; an id already registered keeps its first screen.
    void RegisterScreen(iScreen* screen);
    bool IsValidScreenID(const cHashedString<5>& id) const;
    iScreen* GetScreenByScreenID(const cHashedString<5>& id) const;

    // The id must be registered. A full modal screen deactivates the modal screen it covers.
    void PushScreen(const cHashedString<5>& id, bool modal, int player);
    // Takes the first screen with the id off the list and raises "ScreenRemoved" for it.
    void RemoveScreenFromStack(const cHashedString<5>& id, bool modal, int player);
    void SetBaseModalScreen(const cHashedString<5>& id, int player);
    // Empties the list without telling its screens.
    void ClearAllScreens(bool modal, int player);
    bool IsScreenOnStack(const cHashedString<5>& id, bool modal, int player) const;

    // True when two or more screens stand on the global modal list or the game's pause flag is set.
    bool ShouldPauseGame() const;
    // Every change of a logical control: the top of the global modal list decides, else the top of the
    // player's modal list; false when neither has a screen.
    bool HandleButtonPress(int player, int control, EGameButtonState state);

    bool HandlePushScreenGlobalStack(const cPushScreenGlobalStackEventData& event);
    bool HandleRemoveScreenGlobalStack(const cRemoveScreenGlobalStackEventData& event);
    bool HandlePushScreenPlayerStack(const cPushScreenPlayerStackEventData& event);
    bool HandleRemoveScreenPlayerStack(const cRemoveScreenPlayerStackEventData& event);

private:
    typedef std::vector<iScreen*> TScreenList;

    struct sScreenStackSet {
        TScreenList m_nonModal;
        TScreenList m_modal;
    };

    cScreenManager(const cScreenManager&) = delete;
    cScreenManager& operator=(const cScreenManager&) = delete;

    TScreenList& listFor(bool modal, int player);
    const TScreenList& listFor(bool modal, int player) const;
    // The registered screen of a stack event's id; an unknown id stops the program.
    const cHashedString<5> eventScreenID(int screenID, int player) const;

    std::map<cHashedString<5>, iScreen*> m_registry;
    sScreenStackSet m_globalStacks;
    sScreenStackSet m_playerStacks[kPlayerCount];
    cAutoEventListener m_pushGlobalListener;
    cAutoEventListener m_removeGlobalListener;
    cAutoEventListener m_pushPlayerListener;
    cAutoEventListener m_removePlayerListener;
};
