#include "anim/character.h"

int CCharacter::fileVersion = 1;
CEntityClassType CCharacter::registryEntry("CCharacter", nullptr, &CCharacter::fileVersion, 1,
                                           &CActor::registryEntry, sizeof(CCharacter));

CCharacter* CCharacter::fromActor(CActor* actor)
{
    return static_cast<CCharacter*>(CEntity::cast(actor, registryEntry.nameHash));
}

bool CCharacter::isCharacter(const CActor* actor)
{
    return CEntity::isOfTypeHash(actor, registryEntry.nameHash);
}
