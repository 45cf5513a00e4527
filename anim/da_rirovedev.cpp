#include "anim/da_rirovedev.h"

#include <new>

int CDARirovedev::fileVersion = 1;
CEntityClassType CDARirovedev::registryEntry("CDARirovedev", &CDARirovedev::CreateFunc, &CDARirovedev::fileVersion, 1,
                                             &CCharacter::registryEntry, sizeof(CDARirovedev));

CEntity* CDARirovedev::CreateFunc()
{
    return new (std::nothrow) CDARirovedev;
}

void CDARirovedev::initClass(CEntityClassTypeRegistry* registry)
{
    // The engine's character comes first: a class copies its parent's finished property table.
    if (registry->findByClassName("CCharacter") == nullptr) {
        CCharacter::registryEntry.registerAndInherit(registry);
    }
    registryEntry.registerAndInherit(registry);
}
