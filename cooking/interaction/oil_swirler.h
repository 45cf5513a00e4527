// Swirling oil across a skillet or a dish. The remote tilts the pan (at most 15 degrees each way)
// through an embedded orienter; the tilt pulls a small puddle of oil, a soft ring of bones around a
// centre bone held inside the pan by springs, and wherever the small puddle's centre passes, the bones
// of a big puddle (the spread layer) rise. Once every big-puddle bone stands at the raise height the
// level script's completion function is called once, with the player; the oil keeps moving until the
// script ends the interaction.
#pragma once

#include "cooking/interaction/actor_orienter.h"
#include "cooking/interaction/interactions.h"
#include "entity/entity_handle.h"
#include "foundation/containers/array.h"
#include "foundation/math/vector.h"
#include "script/event_calls/event_call.h"

class CActor;
class CBoneSimActor;

// A small-puddle bone and the angle between its rest direction and the tilt, ordered by the angle.
struct BoneDist {
    int bone;
    float angle;
    bool operator<(const BoneDist& other) const { return angle < other.angle; }
};

class cOilSwirler : public iInteraction {
public:
    static constexpr int kRecipeNameSize = 64;
    // The most the pan tilts each way (15 degrees).
    static constexpr float kMaxTilt = 0.2617994f;

    // A round skillet.
    cOilSwirler(int player, const char* recipeName, CActor* skillet, float skilletRadius, CBoneSimActor* smallPuddle,
                float smallRadius, CBoneSimActor* bigPuddle, int callWhenDone);
    // A rectangular dish.
    cOilSwirler(int player, const char* recipeName, CActor* dish, float dishWidth, float dishLength,
                CBoneSimActor* smallPuddle, float smallRadius, CBoneSimActor* bigPuddle, int callWhenDone);

    // Does nothing once the pan or either puddle is gone.
    void vUpdateInteraction(float dt) override;

    const char* GetRecipeName() const { return m_recipeName; }
    bool IsDone() const { return m_done; }
    bool IsSkillet() const { return m_isSkillet; }

private:
    cOilSwirler(const cOilSwirler&) = delete;
    cOilSwirler& operator=(const cOilSwirler&) = delete;

    // Attaches the puddles to the pan's "center" tag, poses the small puddle, rounds its ring out to
    // the small radius and lays the big puddle flat (a dish's a little below the floor).
    void setup(const char* recipeName, int callWhenDone);
    // Pushes the point back inside the pan; true when it had left it.
    bool keepInside(CVector& point) const;
    // The small puddle follows the tilt: the tilt's pull, weaker for bones facing away from it, then
    // springs toward the centre bone, stiffer while the centre is pressed against the rim.
    void moveSmallPuddle(CBoneSimActor& smallPuddle, float pitch, float bank, float dt);
    // True once every big-puddle bone stands at the raise height.
    bool raiseBigPuddle(CBoneSimActor& smallPuddle, CBoneSimActor& bigPuddle) const;

    char m_recipeName[kRecipeNameSize];
    // Weak: the level script may delete the pan or the puddles while the oil moves.
    CEntityHandle<CActor> m_actor;
    float m_skilletRadius;
    float m_dishHalfWidth;
    float m_dishHalfLength;
    bool m_isSkillet;
    cActorOrienter m_orienter;
    CEntityHandle<CBoneSimActor> m_smallPuddle;
    float m_smallRadius;
    CEntityHandle<CBoneSimActor> m_bigPuddle;
    Array<CVector> m_boneVelocities;
    Array<CVector> m_boneRestOffsets;
    bool m_done;
    CEventCommand m_doneCommand;
};
