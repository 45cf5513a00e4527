#include "entity/actor.h"

#include "foundation/strings/engine_string.h"
#include "foundation/text/rw_base.h"
#include "foundation/text/text_converter_registry.h"
#include "game/game_base.h"
#include "platform/sound/sound_front_end.h"
#include "script/talvo/talvo_virtual_machine.h"

int CActor::fileVersion = 1;
CEntityClassType CActor::registryEntry("CActor", nullptr, &CActor::fileVersion, 1, &CActorBase::registryEntry,
                                       sizeof(CActor));

CActor::CActor() : wwiseGameObjectEnabled(false)
{
}

CActor::~CActor()
{
    if (gSound != nullptr) {
        gSound->unregisterActor(this);
    }
}

void CActor::enableWwiseGameObject()
{
    if (wwiseGameObjectEnabled) {
        return;
    }
    gSound->registerActor(this);
    wwiseGameObjectEnabled = true;
}

void CActor::initClass(CEntityClassTypeRegistry* registry)
{
    registryEntry.registerAndInherit(registry);
    TalvoVirtualMachine::exportClass("CActor", "CActorBase", -1);
}

void CActor::registerTextConverter()
{
    CTextConverterRegistry::addTyped<HActor, CRWBase::writeText_HActor, CRWBase::readText_HActor>("HActor");
}

bool CRWBase::writeText_HActor(COutStream& out, const HActor* value, String& error)
{
    const CActor* const actor = value->ptr();
    return writeText_cstring(out, actor != nullptr ? actor->getName() : "", error);
}

bool CRWBase::readText_HActor(CInStream& in, HActor* value, String& error)
{
    char line[kLineBufferSize];
    if (!readValueLine(in, line, error)) {
        return false;
    }
    if (line[0] == '\0') {
        *value = HActor();
        return true;
    }
    CActor* const actor = gGameBase != nullptr ? gGameBase->findActorByName(line) : nullptr;
    if (actor == nullptr) {
        error.printf("Failed to find actor (%s)", line);
        return false;
    }
    *value = HActor(actor);
    return true;
}
