#include "entity/entity_handle.h"

#include "entity/entity.h"
#include "foundation/core/address.h"
#include "foundation/core/fatal.h"

u32 CEntityHandleBase::sCollSlotEntries[kMaxEntitySlotEntries];
u16 CEntityHandleBase::sNextAvailableSlot = 0;
u16 CEntityHandleBase::sNextAvailableUniqueId = 0;

namespace {

constexpr u32 kAllOnes = 0xFFFFFFFFu;

// Built by the first registration, which may come from static initialisation.
void setUpSlotTable()
{
    u32* const words = CEntityHandleBase::sCollSlotEntries;
    for (int i = 1; i < kMaxEntitySlotEntries - 1; ++i) {
        words[i] = static_cast<u32>((i + 1) * 2 + 1);
    }
    words[0] = kAllOnes;
    words[kMaxEntitySlotEntries - 1] = kAllOnes;
    CEntityHandleBase::sNextAvailableSlot = 1;
    CEntityHandleBase::sNextAvailableUniqueId = 1;
}

}  // namespace

CEntityHandleBase::CEntityHandleBase(const CEntity* entity)
    : slot(entity != nullptr ? entity->handleSlot : 0), uniqueId(entity != nullptr ? entity->uniqueId : 0)
{
}

CEntity* CEntityHandleBase::ptr() const
{
    if (slot == 0 || slot >= kMaxEntitySlotEntries || uniqueId == 0) {
        return nullptr;
    }
    const u32 word = sCollSlotEntries[slot];
    if ((word & 1u) != 0) {
        return nullptr;
    }
    CEntity* const entity = fromAddress32As<CEntity>(word);
    return entity->uniqueId == uniqueId ? entity : nullptr;
}

// Reads a field of what may not be an entity to find out whether it is one: the sanitizer's check of
// the object's type at that read would stop on exactly the case the function answers.
__attribute__((no_sanitize("vptr"))) bool CEntityHandleBase::isLiveEntity(const CEntity* entity)
{
    // Its slot is read only once the memory is known to be the program's and the place one can hold.
    if (entity == nullptr || reinterpret_cast<uintptr_t>(entity) % alignof(CEntity) != 0 ||
        !isProgramMemory(entity, sizeof(CEntity), false)) {
        return false;
    }
    const u16 slot = entity->handleSlot;
    return slot != 0 && slot < kMaxEntitySlotEntries && sCollSlotEntries[slot] == toAddress32(entity);
}

void CEntityHandleBase::registerEntity(CEntity* entity)
{
    if (sCollSlotEntries[0] == 0) {
        setUpSlotTable();
    }
    if (sNextAvailableSlot >= kMaxEntitySlotEntries) {
        GTFO("Out of handle slots - increase kMaxEntitySlotEntries");
    }
    const u16 taken = sNextAvailableSlot;
    entity->handleSlot = taken;
    entity->uniqueId = sNextAvailableUniqueId;
    ++sNextAvailableUniqueId;
    if (sNextAvailableUniqueId == 0) {
        sNextAvailableUniqueId = 1;
    }
    sNextAvailableSlot = static_cast<u16>(static_cast<s32>(sCollSlotEntries[taken]) >> 1);
    sCollSlotEntries[taken] = toAddress32(entity);
}

void CEntityHandleBase::releaseEntity(CEntity* entity)
{
    const u16 released = entity->handleSlot;
    if (released == 0 || released >= kMaxEntitySlotEntries) {
        return;
    }
    sCollSlotEntries[released] = static_cast<u32>(sNextAvailableSlot) * 2u + 1u;
    sNextAvailableSlot = released;
    entity->handleSlot = 0;
    entity->uniqueId = 0;
}
