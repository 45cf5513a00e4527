// A small class tree for the entity tests: concrete actor kinds under CActor, registered into a fresh
// global registry by the fixture.
#pragma once

#include "entity/actor.h"
#include "entity/entity.h"
#include "game/game_base.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <gtest/gtest.h>

#include <new>

// A concrete actor kind named Name, derived from Parent.
#define TEST_ACTOR_CLASS(Name, Parent)                                                                     \
    class Name : public Parent {                                                                          \
    public:                                                                                               \
        CEntityClassType* getClassType() const override { return &registryEntry; }                        \
        static CEntity* create() { return new (std::nothrow) Name; }                                      \
        static void initClass(CEntityClassTypeRegistry* registry) { registryEntry.registerAndInherit(registry); } \
        static inline int fileVersion = 3;                                                                \
        static CEntityClassType registryEntry;                                                            \
    };                                                                                                    \
    inline CEntityClassType Name::registryEntry(#Name, &Name::create, &Name::fileVersion, 3, &Parent::registryEntry, \
                                                sizeof(Name))

// In a namespace of their own: the engine's own kinds of these names come later.
namespace entity_test {

TEST_ACTOR_CLASS(CProp, CActor);
TEST_ACTOR_CLASS(CTrigger, CActor);
TEST_ACTOR_CLASS(CWaypoint, CActor);

// A kind whose allocation always fails.
class CHungryActor : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntity* create() { return nullptr; }
    static CEntityClassType registryEntry;
};
inline CEntityClassType CHungryActor::registryEntry("CHungryActor", &CHungryActor::create, nullptr, 1,
                                                    &CActor::registryEntry, sizeof(CHungryActor));

}  // namespace entity_test

using namespace entity_test;

// The script machine and a fresh registry with the engine's base classes, parents first. Classes
// export their script functions as they register, so the machine starts first.
inline bool registerEngineBaseClasses()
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
    return true;
}

// The engine's classes and the test kinds, in a registry of their own for each test.
class EntityRegistryTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(registerEngineBaseClasses());
        CProp::initClass(gActorClassRegistry);
        CTrigger::initClass(gActorClassRegistry);
        CWaypoint::initClass(gActorClassRegistry);
        CHungryActor::registryEntry.registerAndInherit(gActorClassRegistry);
    }

    void TearDown() override
    {
        CEntityClassTypeRegistry::ClearSDM();
        TalvoVirtualMachine::kill();
    }
};
