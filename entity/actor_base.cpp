#include "entity/actor_base.h"

#include "entity/actor.h"
#include "game/game_base.h"

#include <cstring>

int CActorBase::fileVersion = 8;
CEntityClassType CActorBase::registryEntry("CActorBase", nullptr, &CActorBase::fileVersion, 8,
                                           &CEntity::registryEntry, sizeof(CActorBase));

CActorBase::CActorBase()
    : levelSection(0),
      flags(9),
      createStatus(kCreateStatusEnabled),
      pos(0.0f, 0.0f, 0.0f),
      orient(0.0f, 0.0f, 0.0f),
      nextInList(nullptr),
      previousLink(nullptr)
{
    name[0] = '\0';
}

CActorBase::~CActorBase()
{
    detachFromList();
    createStatus = kCreateStatusDestroyed;
}

void CActorBase::addDebugVars(CDevMenuNode* /*node*/)
{
}

void CActorBase::setName(const char* text)
{
    if (text == nullptr) {
        name[0] = '\0';
    } else {
        strncpy(name, text, kActorNameSize - 1);
        name[kActorNameSize - 1] = '\0';
    }
    if (gGameBase != nullptr) {
        gGameBase->invalidateActorNameIndex();
    }
}

bool CActorBase::isValid() const
{
    return createStatus == kCreateStatusEnabled || createStatus == kCreateStatusDisabled;
}

void CActorBase::addToEndOfList(CActor** head, CActor** tail)
{
    detachFromList();
    CActor* const self = static_cast<CActor*>(this);
    if (*tail != nullptr) {
        (*tail)->nextInList = self;
        previousLink = &(*tail)->nextInList;
    } else {
        *head = self;
        previousLink = head;
    }
    *tail = self;
    nextInList = nullptr;
}

void CActorBase::detachFromList()
{
    if (previousLink == nullptr) {
        return;
    }
    *previousLink = nextInList;
    if (nextInList != nullptr) {
        nextInList->previousLink = previousLink;
    }
    const bool wasLast = nextInList == nullptr;
    nextInList = nullptr;
    previousLink = nullptr;
    // The game's name index must never keep an actor that has left its list.
    if (gGameBase != nullptr) {
        if (wasLast) {
            gGameBase->updatePointerToLastActorInList(static_cast<CActor*>(this));
        }
        gGameBase->invalidateActorNameIndex();
    }
}
