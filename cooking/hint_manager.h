// Draws the players' attention to what the level script marks as hinted: a glint sits on the hinted
// object nearest to the first player's hero and grows brighter as the hero comes closer. One candidate
// is looked at a frame, so the glint settles on the nearest object within one pass over the list. It
// listens on the event bus, which must exist before it.
#pragma once

#include "cooking/engine_utils.h"
#include "entity/entity_handle.h"
#include "foundation/containers/array.h"
#include "script/events/event_manager.h"

class CActor;
class sItemCreatedEvent;

class cHintManager {
public:
    // Becomes the instance.
    cHintManager();
    virtual ~cHintManager();

    // Every frame, paused or not: the glint, then the rumble pulse.
    virtual void UpdateHints(float dt);
    // Before the level's actors are set up: forgets the last level's objects and caches the glint.
    virtual void SetupHints();

    // Adds the object once; later calls with it change nothing.
    void RegisterHintedObject(CActor* actor);

    int GetHintedCount() const { return m_hinted.n(); }
    CActor* GetGlintTarget() const { return m_glintTarget.ptr(); }
    int GetGlintHandle() { return m_glint.GetEffectHandle(); }
    // The glint's brightness for a hero that far from its target: 15 at the hero, 1 at 20 ft and beyond.
    static float GlintIntensity(float distance);

    static cHintManager* s_pInstance;

private:
    cHintManager(const cHintManager&) = delete;
    cHintManager& operator=(const cHintManager&) = delete;

    void UpdateGlints(float dt);
    void UpdatePulse(float dt);
    // The game has no item system, so an item being made is a fatal stop.
    bool HandleItemCreated(const sItemCreatedEvent& event);

    // Weak: a hinted object stays listed until the next level even once deleted, and is skipped.
    Array<CEntityHandle<CActor>> m_hinted;
    // Nothing offers pulse targets yet, so no pulse is ever given.
    Array<CEntityHandle<CActor>> m_pulseTargets;
    int m_glintIndex;
    int m_pulseIndex;
    CEntityHandle<CActor> m_glintTarget;
    CEntityHandle<CActor> m_pulseTarget;
    cEffectWrapper m_glint;
    cFeedbackHelper m_rumble;
    cAutoEventListener m_itemListener;
};

// The level scripts' "registerHintedObject".
class HintGlobals {
public:
    static void initClass();
};
