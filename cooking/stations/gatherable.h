// An ingredient lying in the kitchen. Pointing at it shows a floating label with its name from the
// dialogue database, one label per player; pressing interact on it gathers it: it flies toward the
// player's camera, fades out and disappears, and the level script hears who gathered what.
#pragma once

#include "entity/prop.h"
#include "foundation/strings/engine_string.h"
#include "script/events/event_manager.h"

class cActorInteractEvent;
class cOffInteractableEvent;
class cOverInteractableEvent;

class CGatherable : public CProp {
public:
    // The label of an ingredient whose dialogue entry is missing.
    static const char* const kMissingText;
    // The label movie.
    static const char* const kTextBoxMovie;
    static const float kGatherFlightSeconds;
    static const float kGatherFadeSeconds;
    // How far below the midpoint of camera and ingredient the flight ends, in feet.
    static const float kGatherDrop;

    CGatherable();
    // Leaves the shared interactable group, which would otherwise keep pointing at it.
    ~CGatherable() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    // Looks the label text up (a missing entry warns and shows kMissingText), joins the shared
    // interactable group, then the prop's set-up.
    bool setup(String& error, CStrList& warnings) override;
    // Disables the ingredient once it has faded out completely.
    void process(float dt) override;

    bool HandleOverInteractable(const cOverInteractableEvent& event);
    bool HandleOffInteractable(const cOffInteractableEvent& event);
    bool HandleInteract(const cActorInteractEvent& event);

    const char* GetHoverText() const { return m_hoverText; }

    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType registryEntry;
    static int fileVersion;

    DynamicString m_dbEntryTag;
    DynamicString m_hoverText;
    cAutoEventListener m_overListener;
    cAutoEventListener m_offListener;
    cAutoEventListener m_interactListener;

private:
    // "<actor name><player>" in m_label.
    const char* labelName(int player);
    void showLabel(int player);
    void hideLabel(int player);

    char m_label[kActorNameSize + 16];
};
