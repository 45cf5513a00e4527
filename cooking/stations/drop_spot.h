// An invisible box where a player may drop what they hold: one of the spot's accepted actors, or a
// HUD item icon whose name the spot accepts. While its player holds a matching item the spot shows its
// "on" effect and is a drop target; while that player also points at it, its "over" effect.
#pragma once

#include "entity/actor.h"
#include "entity/entity_handle.h"
#include "foundation/containers/array.h"
#include "foundation/math/vector.h"
#include "foundation/strings/engine_string.h"
#include "script/events/event_manager.h"

class cActorGrabBeginEvent;
class cActorGrabEndEvent;

class CDropSpot : public CActor {
public:
    CDropSpot();
    // Stops its effects and leaves the players' droppable groups.
    ~CDropSpot() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    // The base set-up, the two effects cached (false when either cannot be), and the box from the size:
    // centred across x and z, its floor at the actor's origin.
    bool setup(String& error, CStrList& warnings) override;
    // While active: the over effect while the player points at the spot, the on effect otherwise.
    void process(float dt) override;
    // Nothing: the spot is invisible.
    bool addToDisplayList(CDisplayList& list) override;
    // The bounding box alone, so pointer rays meet the box.
    bool collideWithMe(CCollisionInfo& query) override;

    // The accepted lists only grow. Names are compared exactly; actors are held weakly, so a deleted
    // one matches nothing.
    void addQAB(const char* qabName);
    void addActor(CActor* actor);
    bool IsActive() const { return m_active; }

    bool HandleGrabEvent(const cActorGrabBeginEvent& event);
    bool HandleDropEvent(const cActorGrabEndEvent& event);

    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType registryEntry;
    static int fileVersion;

    DynamicString m_onFXName;
    DynamicString m_overFXName;
    s32 m_player;
    // Width (x), height (y) and depth (z) in feet.
    CVector m_size;

    bool m_active;
    int m_onFx;
    int m_overFx;
    Array<DynamicString> m_qabNames;
    Array<CEntityHandle<CActor>> m_actors;
    cAutoEventListener m_grabListener;
    cAutoEventListener m_dropListener;

private:
    bool matches(const cActorGrabBeginEvent& event) const;
    // Starts the effect at the spot's position and orientation, first stopping the handle's one.
    void start(int& handle, const char* name);
    static void kill(int& handle);
    void leaveDroppableGroup(int player);
};
