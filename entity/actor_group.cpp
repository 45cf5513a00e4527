/*
 * Keeps ordered lists of actor pointers and lets scripts build, fill, search and sort them. Every
 * group enters one shared table when it is constructed and leaves it in its destructor or when the
 * script memory it lies in is taken back; forgetActor walks that table to drop an actor from all
 * groups. A group does not own its actors, so forgetActor has to run before an actor is destroyed.
 * Script calls come through the proxies, which use the forgiving talvo_ forms where the native
 * ones stop the program on a bad index.
 */
#include "entity/actor_group.h"

#include "entity/actor.h"
#include "entity/player_data_manager.h"
#include "foundation/containers/live_object_table.h"
#include "foundation/core/fatal.h"
#include "script/builtins/native_frame.h"
#include "script/events/event_manager.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <new>

const cHashedString<0> cActorGroupChangedEvent::s_EventID("cActorGroupChangedEvent::s_EventID");

namespace {

// Groups come from the level and from scripts; a level has a few dozen.
CLiveObjectTable<4096> sLiveGroups("CActorGroup");

// Called after the list has changed, so a listener that looks at the group sees the new state.
// Without an event manager the change still stands, just unannounced.
void raiseChanged(CActorGroup* group, CActor* actor, bool added)
{
    if (cEventManager::m_Instance != nullptr) {
        cEventManager::m_Instance->TriggerEvent(cActorGroupChangedEvent(group, actor, added));
    }
}

// Squares order the same way as distances, so the root is saved: an offset of (3, 0, 4) gives 25.
float squaredDistance(const CActor* actor, const CVector& point)
{
    const CVector offset = actor->pos - point;
    return offset.dotProduct(offset);
}

// The proxies read the frame as every binding does: a result slot first when there is one, then the
// group, then the arguments. A call on a null group raises the script exception.
CActorGroup* groupOf(void* frame, int offset, const char* nullMessage)
{
    // The offset is 4 for a member with a result and 0 for one without.
    return frameObjectOrException<CActorGroup>(frame, offset, nullMessage);
}

// A script builds its groups in its own memory, and never over a live group, whose members' list
// would be lost.
void constructorProxy(void* frame)
{
    void* const place = frameNewObject<CActorGroup>(frame, 0);
    if (place == nullptr) {
        return;
    }
    // The whole extent of a group is tested, not just its start. The check must come before the
    // construction, which would overwrite the old group's list and enter the same place in the
    // table again.
    if (sLiveGroups.overlaps(place, sizeof(CActorGroup), sizeof(CActorGroup))) {
        TalvoVirtualMachine::nativeFunctionException(kInvalidScriptObjectMessage, eProcessTick_NativeFailure);
        return;
    }
    // Builds the group in the script's memory without allocating any, which is why destructorProxy
    // calls the destructor directly and frees nothing.
    new (place) CActorGroup;
}

void destructorProxy(void* frame)
{
    // A null group is passed over without an exception, unlike in the other members.
    CActorGroup* const group = frameObject<CActorGroup>(frame, 0);
    if (group != nullptr) {
        group->~CActorGroup();
    }
}

void getNameProxy(void* frame)
{
    const CActorGroup* const group = groupOf(frame, 4, "CActorGroup::getName - called on NULL object");
    if (group != nullptr) {
        setFrameText(frame, 0, group->name);
    }
}

void nProxy(void* frame)
{
    const CActorGroup* const group = groupOf(frame, 4, "CActorGroup::n - called on NULL object");
    if (group != nullptr) {
        setFrameInt(frame, 0, group->n());
    }
}

void getProxy(void* frame)
{
    const CActorGroup* const group = groupOf(frame, 4, "CActorGroup::get - called on NULL object");
    if (group != nullptr) {
        setFrameWord(frame, 0, toAddress32(group->talvo_get(frameInt(frame, 8))));
    }
}

void findProxy(void* frame)
{
    const CActorGroup* const group = groupOf(frame, 4, "CActorGroup::find - called on NULL object");
    if (group != nullptr) {
        setFrameInt(frame, 0, group->find(frameObject<CActor>(frame, 8)));
    }
}

void containsProxy(void* frame)
{
    const CActorGroup* const group = groupOf(frame, 4, "CActorGroup::contains - called on NULL object");
    if (group != nullptr) {
        setFrameBool(frame, 0, group->contains(frameObject<CActor>(frame, 8)));
    }
}

void addProxy(void* frame)
{
    CActorGroup* const group = groupOf(frame, 4, "CActorGroup::add - called on NULL object");
    if (group != nullptr) {
        // The answer is -1 for a new member: adding an actor to an empty group gives -1, and
        // adding it once more gives its index, 0.
        setFrameInt(frame, 0, group->add(frameObject<CActor>(frame, 8)));
    }
}

void removeByIndexProxy(void* frame)
{
    CActorGroup* const group = groupOf(frame, 0, "CActorGroup::removeByIndex - called on NULL object");
    if (group != nullptr) {
        // The checked form is used, so a bad index from a script does nothing instead of stopping
        // the program.
        group->talvo_removeByIndex(frameInt(frame, 4));
    }
}

void removeByPointerProxy(void* frame)
{
    CActorGroup* const group = groupOf(frame, 4, "CActorGroup::removeByPointer - called on NULL object");
    if (group != nullptr) {
        setFrameBool(frame, 0, group->removeByPointer(frameObject<CActor>(frame, 8)));
    }
}

void removeAllProxy(void* frame)
{
    CActorGroup* const group = groupOf(frame, 0, "CActorGroup::removeAll - called on NULL object");
    if (group != nullptr) {
        group->removeAll();
    }
}

void sortByDistanceToPointProxy(void* frame)
{
    CActorGroup* const group = groupOf(frame, 0, "CActorGroup::sortByDistanceToPoint - called on NULL object");
    if (group != nullptr) {
        group->sortByDistanceToPoint(frameVector(frame, 4));
    }
}

}  // namespace

CActorGroup::CActorGroup() : levelSection(0)
{
    name[0] = '\0';
    // From here on forgetActor reaches this group, so the table must not keep it past its end.
    sLiveGroups.add(this);
}

CActorGroup::~CActorGroup()
{
    // The group leaves the table last, after its members and the player slots naming it are gone.
    removeAll();
    PlayerDataManager::forgetActorGroup(this);
    sLiveGroups.remove(this);
}

bool CActorGroup::isLiveObject(const CActorGroup* group)
{
    return sLiveGroups.contains(group);
}

// A group a script built without a destructor to end it is gone with the memory it lay in; its members'
// list is lost with it.
void CActorGroup::forgetScriptGroups(const void* memory, size_t bytes)
{
    // Drops the table entries without running destructors. If they stayed, forgetActor would later
    // reach into memory that is no longer a group.
    sLiveGroups.removeWithin(memory, bytes);
}

void CActorGroup::forgetActor(const CActor* actor)
{
    // A listener of the change may make or end groups: the table is read afresh at every step.
    for (int i = sLiveGroups.count() - 1; i >= 0; --i) {
        // With three groups, i starts at 2; if a listener then ends two of them, the count is 1,
        // so i = 1 is skipped and i = 0 is still served.
        if (i < sLiveGroups.count()) {
            static_cast<CActorGroup*>(const_cast<void*>(sLiveGroups.get(i)))->removeByPointer(actor);
        }
    }
}

CActor* CActorGroup::get(int index) const
{
    if (index < 0 || index >= actors.n()) {
        GTFO("CActorGroup::get - invalid index %d used on actor group '%s', which contains %d actors", index, name,
             actors.n());
    }
    return actors[index];
}

int CActorGroup::find(const CActor* actor) const
{
    for (int i = 0; i < actors.n(); ++i) {
        if (actors[i] == actor) {
            return i;
        }
    }
    return -1;
}

int CActorGroup::add(CActor* actor)
{
    if (actor == nullptr) {
        return -1;
    }
    // The search keeps an actor from being listed twice, and a repeated add raises no event.
    const int index = find(actor);
    if (index >= 0) {
        return index;
    }
    actors.add(actor);
    raiseChanged(this, actor, true);
    return -1;
}

void CActorGroup::removeByIndex(int index)
{
    if (index < 0 || index >= actors.n()) {
        GTFO("CActorGroup::removeByIndex - invalid index %d used on actor group '%s', which contains %d actors",
             index, name, actors.n());
    }
    // Read before the removal, since the event still has to name the actor that left.
    CActor* const actor = actors[index];
    actors.remove(index, 1);
    raiseChanged(this, actor, false);
}

bool CActorGroup::removeByPointer(const CActor* actor)
{
    const int index = find(actor);
    if (index < 0) {
        return false;
    }
    removeByIndex(index);
    return true;
}

void CActorGroup::sortByDistanceToPoint(const CVector& point)
{
    // Each place i in turn receives the nearest of the members from i on, by swapping whenever a
    // nearer one turns up. Squared distances 9, 4, 1 become 4, 9, 1, then 1, 9, 4, then 1, 4, 9.
    // The work grows with the square of the member count, and no event is raised.
    for (int i = 0; i < actors.n(); ++i) {
        for (int j = i + 1; j < actors.n(); ++j) {
            if (squaredDistance(actors[j], point) < squaredDistance(actors[i], point)) {
                CActor* const nearer = actors[j];
                actors[j] = actors[i];
                actors[i] = nearer;
            }
        }
    }
}

CActor* CActorGroup::talvo_get(int index) const
{
    return index >= 0 && index < actors.n() ? actors[index] : nullptr;
}

void CActorGroup::talvo_removeByIndex(int index)
{
    // The same range test as in removeByIndex, made first so that its fatal branch is not reached.
    if (index >= 0 && index < actors.n()) {
        removeByIndex(index);
    }
}

void CActorGroup::initClass()
{
    // Set before the class is exported, so scripts cannot build groups while released memory would
    // go unnoticed.
    TalvoVirtualMachine::scriptMemoryReleased = forgetScriptGroups;
    // The exported size must be the native one, because constructorProxy builds a full CActorGroup
    // in the space the script sets aside.
    TalvoVirtualMachine::exportClass("CActorGroup", nullptr, static_cast<int>(sizeof(CActorGroup)));
    const struct {
        const char* declaration;
        TalvoNativeFunction proxy;
    } functions[] = {
        {"void constructor()", constructorProxy},
        {"void destructor()", destructorProxy},
        {"string getName()", getNameProxy},
        {"int n()", nProxy},
        {"@CActor get(int index)", getProxy},
        {"int find(@CActor actor)", findProxy},
        {"bool contains(@CActor actor)", containsProxy},
        {"int add(@CActor actor)", addProxy},
        {"void removeByIndex(int index)", removeByIndexProxy},
        {"bool removeByPointer(@CActor actor)", removeByPointerProxy},
        {"void removeAll()", removeAllProxy},
        {"void sortByDistanceToPoint(vector point)", sortByDistanceToPointProxy},
    };
    // As with any binding, the declared result fixes the offset a proxy uses: "int n()" has its
    // group at 4, "void removeAll()" at 0.
    for (const auto& function : functions) {
        TalvoVirtualMachine::exportNativeFunction("CActorGroup", function.declaration, function.proxy);
    }
}
