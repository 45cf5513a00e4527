// Tilting the remote tilts an actor: its pitch and bank follow the remote's acceleration (in g, taken
// as radians) around the orientation it had when the interaction began, within the given limits. For
// its lifetime the remote's accelerometer processing gets a play radius of 0.5 and a sensitivity of 1;
// the remote's own settings come back when the last orienter holding it ends.
#pragma once

#include "cooking/interaction/interactions.h"
#include "entity/entity_handle.h"
#include "foundation/math/vector.h"
#include "sdk/pad/pad.h"

class CActor;

class cActorOrienter : public iInteraction {
public:
    cActorOrienter(int player, CActor* actor, float maxPitch, float maxBank);
    // The last orienter on the remote gives it back the accelerometer settings it had before the first.
    ~cActorOrienter() override;

    // Does nothing once the actor is gone or without the player's remote.
    void vUpdateInteraction(float dt) override;

    CActor* GetActor() const { return m_actor.ptr(); }

private:
    cActorOrienter(const cActorOrienter&) = delete;
    cActorOrienter& operator=(const cActorOrienter&) = delete;

    // Weak: the level script may delete the actor while the interaction runs.
    CEntityHandle<CActor> m_actor;
    CEulerAngles m_startOrientation;
    float m_maxPitch;
    float m_maxBank;
    // Two values the record carries at 0; nothing reads them.
    float m_reserved0;
    float m_reserved1;
    // The remote whose settings were changed; -1 when the player had none.
    int m_channel;
};
