// Weak references between entities. Every entity takes a slot of one global table while it lives; a
// handle is the pair (slot, unique id), so it turns into null once its entity is gone, even when the
// slot and the storage are reused by a newer entity.
#pragma once

#include "sdk/types.h"

class CEntity;

constexpr int kMaxEntitySlotEntries = 8000;

class CEntityHandleBase {
public:
    CEntityHandleBase() : slot(0), uniqueId(0) {}
    // The empty handle for a null entity.
    CEntityHandleBase(const CEntity* entity);

    // Null when the handle is empty, out of range, or its slot is free or held by another entity.
    CEntity* ptr() const;
    bool isEmpty() const { return slot == 0 && uniqueId == 0; }

    // True when the pointer names an entity that lives: a script's reference is a number it can make up,
    // and nothing else may be read as an entity.
    static bool isLiveEntity(const CEntity* entity);

    // Called by the entity's constructor and destructor.
    static void registerEntity(CEntity* entity);
    static void releaseEntity(CEntity* entity);

    // A word with its low bit clear is the address of the live entity of that slot; with the low bit
    // set it links the free list as (next free slot * 2 + 1). Slot 0 is never used.
    static u32 sCollSlotEntries[kMaxEntitySlotEntries];
    static u16 sNextAvailableSlot;
    static u16 sNextAvailableUniqueId;

    u16 slot;
    u16 uniqueId;
};

// A handle typed for one entity class; it adds no fields.
template <typename T>
class CEntityHandle : public CEntityHandleBase {
public:
    CEntityHandle() {}
    CEntityHandle(const T* entity) : CEntityHandleBase(entity) {}
    ~CEntityHandle()
    {
        slot = 0;
        uniqueId = 0;
    }

    T* ptr() const { return static_cast<T*>(CEntityHandleBase::ptr()); }
};

static_assert(sizeof(CEntityHandleBase) == 4, "a handle is two 16-bit fields in records and packets");
