// Holds the registered screens and the screen stacks: one global stack set and one per player, each
// with a modal and a non-modal list. Decides once per frame which screens update and draw and which
// one receives the buttons, draws the menu pointer cursors and carries script messages to screens.
// Scripts move screens by raising the stack events, which the manager hears on the event bus.
#pragma once

#include "foundation/strings/hashed_string.h"
#include "script/events/event_manager.h"
#include "ui/controls/controls.h"

#include <map>
#include <vector>

class CBaseView;
class CDataBag;
class CDisplayList;
class cSprite;
class iScreen;
class cPushScreenGlobalStackEventData;
class cRemoveScreenGlobalStackEventData;
class cPushScreenPlayerStackEventData;
class cRemoveScreenPlayerStackEventData;
struct SDisplayListCallbackInfo2D;

class cScreenManager {
public:
    static const int kPlayerCount = 4;
    // The player argument that names the global stack set.
    static const int kGlobalStack = -1;
    static const char* const sk_PointerTextureName;
    static const u32 sk_PointerColors[kPlayerCount];
    static constexpr float kPointerSize = 50.0f;
    // Where a cursor heads when its pointer cannot be read.
    static constexpr float kPointerNowhere = -500.0f;
    // Each frame a cursor moves this share of the way to the pointer.
    static constexpr float kPointerFollow = 0.75f;

    // What the save record asks the NAND error dialog to show.
    enum eNANDErrorType {
        eNANDError_None = 0,
        eNANDError_Corrupted = 1,
        eNANDError_Damaged = 2,
        eNANDError_NoSpaceSized = 3,
        eNANDError_NoSpace = 4,
    };

    // Left, right, top, bottom in screen pixels.
    struct sWindowRect {
        float left;
        float right;
        float top;
        float bottom;
    };

    cScreenManager();
    virtual ~cScreenManager();

    // The manager owns the screen from now on and true is returned. An id already registered keeps its
    // first screen: the second is refused (false) and stays its caller's.
    bool RegisterScreen(iScreen* screen);
    bool IsValidScreenID(const cHashedString<5>& id) const;
    iScreen* GetScreenByScreenID(const cHashedString<5>& id) const;

    // The player is -1 for the global set, 0 to 3 for a player's; any other player is ignored.
    // The id must be registered. A modal push first ends the held buttons of the players it covers;
    // a full modal screen deactivates the modal screen it covers.
    void PushScreen(const cHashedString<5>& id, bool modal, int player);
    // Takes the first screen with the id off the list and raises "ScreenRemoved" for it.
    void RemoveScreenFromStack(const cHashedString<5>& id, bool modal, int player);
    void SetBaseModalScreen(const cHashedString<5>& id, int player);
    // Empties the list without telling its screens.
    void ClearAllScreens(bool modal, int player);
    bool IsScreenOnStack(const cHashedString<5>& id, bool modal, int player) const;

    // The frame's updates: cursors, the global modal top, then (unless that top blocks) the global
    // non-modal screens and each player's screens. Closing screens leave after the walk.
    void Update(float dt);
    // One node per active screen (the global modal screens always), then the cursors'.
    void AddToDisplayList(CDisplayList& displayList);
    // Every change of a logical control: the top of the global modal list decides, else the top of the
    // player's modal list; false when neither has a screen.
    bool HandleButtonPress(int player, int control, EGameButtonState state);
    void CacheTextures();

    // True when two or more screens stand on the global modal list or the game's pause flag is set.
    bool ShouldPauseGame() const;
    // The screens' own share of that: two or more screens on the global modal list (a dialog over the
    // gameplay screen), without the game's pause flag.
    bool ScreensPauseGame() const;
    // Whether an active global modal top keeps everything else from updating.
    bool GlobalModalBlockingUpdates() const;
    // The screen's answer; an unknown id is a fatal stop.
    bool SendScreenDataBagMessage(const cHashedString<5>& id, CDataBag& message);
    // -1: the renderer's whole window. A player: the window of that player's game view, else player
    // 0's, else the whole window.
    sWindowRect GetWindowDimensionsFromPlayerIndex(int player) const;
    // The game view's own window.
    static sWindowRect GetWindowDimensions(const CBaseView& view);
    // The smoothed cursor position of a port (0 to 3); (-500, -500) for any other.
    void GetPointerLocation(int port, float& x, float& y) const;
    // The pointer of the controller behind that player's controls; nothing without one.
    void SetPointerActive(int port, bool active);
    bool IsPointerActive(int port) const;
    cSprite* GetPointerSprite(int port) const;
    // Shows the NAND error dialog with the kind; a second lack-of-space kind only changes its text.
    virtual void PushNANDErrorScreen(eNANDErrorType kind);
    void ProjectSpecificAddToDisplayList(CDisplayList& /*displayList*/) {}
    // The id of the list's screen at the position from the bottom; an empty id past the end.
    cHashedString<5> GetScreenIDOnStack(int position, bool modal, int player) const;
    int GetStackSize(bool modal, int player) const;

    bool HandlePushScreenGlobalStack(const cPushScreenGlobalStackEventData& event);
    bool HandleRemoveScreenGlobalStack(const cRemoveScreenGlobalStackEventData& event);
    bool HandlePushScreenPlayerStack(const cPushScreenPlayerStackEventData& event);
    bool HandleRemoveScreenPlayerStack(const cRemoveScreenPlayerStackEventData& event);

    // Whether the cursor sprites are updated and drawn.
    bool m_drawPointers;

private:
    typedef std::vector<iScreen*> TScreenList;

    struct sScreenStackSet {
        TScreenList m_nonModal;
        TScreenList m_modal;
        // Screens found closing during the current pass; they leave once it has walked its list.
        TScreenList m_pendingNonModal;
        TScreenList m_pendingModal;
    };

    cScreenManager(const cScreenManager&) = delete;
    cScreenManager& operator=(const cScreenManager&) = delete;

    // Null for a player outside -1..3.
    sScreenStackSet* stackSet(int player);
    const sScreenStackSet* stackSet(int player) const;
    TScreenList* listFor(bool modal, int player);
    // The registered screen of a stack event's id; an unknown id stops the program, naming the kind of
    // stack the event was for.
    const cHashedString<5> eventScreenID(int screenID, bool globalEvent) const;
    void updateCursors();
    void updateNonModal(sScreenStackSet& set, int player, float dt);
    // The top's update; true when it is active and blocks updates.
    bool updateModalTop(sScreenStackSet& set, int player, float dt);
    static void cursorDisplayListCallback(SDisplayListCallbackInfo2D* info);

    std::map<cHashedString<5>, iScreen*> m_registry;
    sScreenStackSet m_globalStacks;
    sScreenStackSet m_playerStacks[kPlayerCount];
    cSprite* m_pointerSprites[kPlayerCount];
    float m_pointerX[kPlayerCount];
    float m_pointerY[kPlayerCount];
    cAutoEventListener m_pushGlobalListener;
    cAutoEventListener m_removeGlobalListener;
    cAutoEventListener m_pushPlayerListener;
    cAutoEventListener m_removePlayerListener;
};

// The four script functions of the screen manager.
class ScreenManagerGlobals {
public:
    static void initClass();
};
