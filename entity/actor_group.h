// A named, ordered set of actors that level designers define and scripts query and fill.
#pragma once

#include "foundation/containers/array.h"
#include "foundation/math/vector.h"
#include "script/events/event_data.h"
#include "sdk/types.h"

class CActor;
class CActorGroup;

// Raised when one actor joins (added) or leaves a group; emptying a group raises none.
class cActorGroupChangedEvent : public iEventData {
public:
    DECLARE_EVENT_ID()
    void DoSerialize(cDataBagArchive& /*archive*/) override { RefuseBagForm(); }
    cActorGroupChangedEvent(CActorGroup* group, CActor* actor, bool added) : group(group), actor(actor), added(added)
    {
    }

    CActorGroup* group;
    CActor* actor;
    bool added;
};

class CActorGroup {
public:
    static constexpr int kNameSize = 32;

    CActorGroup();
    // Lets the members go without announcing it; the per-player script slots that name the group are
    // cleared, so they read back as null.
    ~CActorGroup();

    int n() const { return actors.n(); }
    // Fatal for an index outside the group.
    CActor* get(int index) const;
    // The member's index, or -1.
    int find(const CActor* actor) const;
    bool contains(const CActor* actor) const { return find(actor) >= 0; }
    // A member's index when it is one already; -1 when null or newly appended.
    int add(CActor* actor);
    // Fatal for an index outside the group; the others keep their order.
    void removeByIndex(int index);
    bool removeByPointer(const CActor* actor);
    void removeAll() { actors.empty(); }
    // Nearest first by squared distance of the members' positions; equally far members keep their order.
    void sortByDistanceToPoint(const CVector& point);

    // The script forms: an index outside the group gives null or does nothing instead of stopping.
    CActor* talvo_get(int index) const;
    void talvo_removeByIndex(int index);

    // Exports the script class "CActorGroup" and its functions.
    static void initClass();
    // Whether a script's reference names a group that is alive now.
    static bool isLiveObject(const CActorGroup* group);
    // The script machine tells of script memory it takes back.
    static void forgetScriptGroups(const void* memory, size_t bytes);
    // Takes the actor out of every live group, the level's and those scripts built, before it goes.
    static void forgetActor(const CActor* actor);

    char name[kNameSize];
    s32 levelSection;
    Array<CActor*> actors;

private:
    CActorGroup(const CActorGroup&) = delete;
    CActorGroup& operator=(const CActorGroup&) = delete;
};
