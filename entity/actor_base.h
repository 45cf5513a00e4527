// The abstract base of every placed object of a level: a named entity that lives in the game's actor
// list. Only what the foundation and script layers need of it so far is here.
#pragma once

#include "entity/entity.h"
#include "foundation/math/vector.h"

class CActor;
class CDevMenuNode;

// Enable status of an actor.
constexpr u32 kCreateStatusEnabled = 0x0078A123u;
constexpr u32 kCreateStatusDisabled = 0x06F3874Eu;
constexpr u32 kCreateStatusDestroyed = 0x0495FD67u;

constexpr int kActorNameSize = 32;

// Bits of the actor flag word.
constexpr u32 kActorFlagCollidable = 0x4;

class CActorBase : public CEntity {
public:
    CActorBase();
    ~CActorBase() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }

    // Adds the actor's developer-menu nodes below the node; actors of this system add none.
    virtual void addDebugVars(CDevMenuNode* node);

    const char* getName() const { return name; }
    // Keeps at most 31 characters.
    void setName(const char* text);
    // Enabled or disabled, that is neither being destroyed nor destroyed.
    bool isValid() const;

    // The game's actor lists are singly linked through nextInList; previousLink points at the link
    // that points at this actor (a list head or the previous actor's nextInList).
    void addToEndOfList(CActor** head, CActor** tail);
    void detachFromList();

    static CEntityClassType registryEntry;
    static int fileVersion;

    char name[kActorNameSize];
    s32 levelSection;
    u32 flags;
    u32 createStatus;
    // World position in feet, and orientation.
    CVector pos;
    CEulerAngles orient;
    CActor* nextInList;
    CActor** previousLink;
};
