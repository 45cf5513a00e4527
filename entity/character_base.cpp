/*
 * Registers the abstract walking-character class with the entity and script systems, and answers
 * whether its soft body is running.
 */
#include "entity/character_base.h"

#include "anim/softbody.h"
#include "script/talvo/talvo_virtual_machine.h"

int CCharacterBase::fileVersion = 1;
// Abstract: no create function, level files cannot name it.
CEntityClassType CCharacterBase::registryEntry("CCharacterBase", nullptr, &CCharacterBase::fileVersion, 1,
                                               &CActor::registryEntry, sizeof(CCharacterBase));

bool CCharacterBase::isSoftBodyActive()
{
    // The null test comes first, because a character without a soft body leaves the pointer null.
    return softBodySim != nullptr && softBodySim->isSBSActive() != 0;
}

void CCharacterBase::initClass(CEntityClassTypeRegistry* registry)
{
    registryEntry.registerAndInherit(registry);
    TalvoVirtualMachine::exportClass("CCharacterBase", "CActor", -1);
}
