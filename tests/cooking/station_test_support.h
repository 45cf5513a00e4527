// What the kitchen station tests share: the station classes registered as start-up registers them,
// calls of their script natives, and listeners that keep the events they hear.
#pragma once

#include "cooking/stations/chopping_knife.h"
#include "cooking/stations/clock.h"
#include "cooking/stations/cooking_meter.h"
#include "foundation/core/address.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "entity/entity.h"
#include "game/game_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace station_test {

inline bool registerStationClasses()
{
    CGameBase::registerWithFoundation();
    TalvoVirtualMachine::init();
    if (!CEntityClassTypeRegistry::InitSDM()) {
        return false;
    }
    CEntity::initClass(gActorClassRegistry);
    CGlobalEntity::initClass(gActorClassRegistry);
    CActorBase::initClass(gActorClassRegistry);
    CActor::initClass(gActorClassRegistry);
    CProp::initClass(gActorClassRegistry);
    CClock::initClass(gActorClassRegistry);
    CCookingMeter::initClass(gActorClassRegistry);
    CChoppingKnife::initClass(gActorClassRegistry);
    return true;
}

inline void unregisterStationClasses()
{
    CEntityClassTypeRegistry::ClearSDM();
    TalvoVirtualMachine::kill();
}

// Calls a native export through its proxy; the script error it raised, if any.
inline std::string callNative(const char* key, void* frame)
{
    const TalvoExport* entry = TalvoVirtualMachine::findExport(key);
    EXPECT_NE(entry, nullptr) << key;
    if (entry == nullptr) {
        return "missing export";
    }
    TalvoVirtualMachine::nativeFunctionExceptionMessage = "";
    reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(entry->value)))(frame);
    return static_cast<const char*>(TalvoVirtualMachine::nativeFunctionExceptionMessage);
}

// Every event of one class heard while it lives, copied without its bag.
template <typename E>
struct Heard {
    Heard() : listener(*this, &Heard::on) {}

    bool on(const E& event)
    {
        events.push_back(event);
        events.back().ClearBag();
        return true;
    }

    int count() const { return static_cast<int>(events.size()); }

    std::vector<E> events;
    cAutoEventListener listener;
};

}  // namespace station_test
