#include "anim/character.h"

#include "anim/softbody.h"

#include <algorithm>

namespace {

constexpr float kMinWalkSeconds = 10.0f;
constexpr float kMaxWalkSeconds = 60.0f;
constexpr float kWalkSecondsPerFoot = 0.5f;

}  // namespace

int CCharacter::fileVersion = 1;
CEntityClassType CCharacter::registryEntry("CCharacter", nullptr, &CCharacter::fileVersion, 1,
                                           &CActor::registryEntry, sizeof(CCharacter));

bool CCharacter::isSoftBodyActive() const
{
    return softBody != nullptr && softBody->active != 0;
}

CCharacter* CCharacter::fromActor(CActor* actor)
{
    return static_cast<CCharacter*>(CEntity::cast(actor, registryEntry.nameHash));
}

bool CCharacter::isCharacter(const CActor* actor)
{
    return CEntity::isOfTypeHash(actor, registryEntry.nameHash);
}

bool CCharacter::queueScriptWalkInfo(const SScriptWalkInfo& info, bool clearFirst)
{
    if (clearFirst) {
        std::fill(walkQueue, walkQueue + kWalkQueueSize, SScriptWalkInfo());
    }
    if (info.destActor == nullptr) {
        walkMode = 0;
        setScriptWalkTimer(-1.0f);
        std::fill(walkQueue, walkQueue + kWalkQueueSize, SScriptWalkInfo());
        return true;
    }
    SScriptWalkInfo* const free = std::find_if(walkQueue, walkQueue + kWalkQueueSize,
                                               [](const SScriptWalkInfo& entry) { return entry.destActor == nullptr; });
    if (free == walkQueue + kWalkQueueSize) {
        return false;
    }
    *free = info;
    free->facingTol *= kPi / 180.0f;
    if (walkQueue[1].destActor == nullptr) {
        const SScriptWalkInfo& first = walkQueue[0];
        walkMode = first.runDistTol < first.atDestTol ? 1 : 2;
        if (isCharacter(first.destActor)) {
            setScriptWalkTimer(-1.0f);
        } else {
            setScriptWalkTimer(std::clamp(kWalkSecondsPerFoot * distance(first.destActor->pos, pos), kMinWalkSeconds,
                                          kMaxWalkSeconds));
        }
    }
    return true;
}
