#include "game/actor_group.h"

#include "foundation/core/fatal.h"

CActorGroup::CActorGroup() : levelSection(0)
{
    name[0] = '\0';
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
    const int index = find(actor);
    if (index >= 0) {
        return index;
    }
    actors.add(actor);
    return -1;
}

void CActorGroup::removeByIndex(int index)
{
    if (index < 0 || index >= actors.n()) {
        GTFO("CActorGroup::removeByIndex - invalid index %d used on actor group '%s', which contains %d actors",
             index, name, actors.n());
    }
    actors.remove(index, 1);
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
