/*
 * Registers the item class beneath CActor, with a factory for creating instances, and exports it
 * to scripts without adding any properties or functions of its own.
 */
#include "entity/qm_item.h"

#include "script/talvo/talvo_virtual_machine.h"

int CQMItem::fileVersion = 18;
CEntityClassType CQMItem::registryEntry("CQMItem", &CQMItem::CreateFunc, &CQMItem::fileVersion, 18,
                                        &CActor::registryEntry, sizeof(CQMItem));

CEntity* CQMItem::CreateFunc()
{
    return new CQMItem;
}

void CQMItem::initClass(CEntityClassTypeRegistry* registry)
{
    registryEntry.registerAndInherit(registry);
    TalvoVirtualMachine::exportClass("CQMItem", "CActor", -1);
}
