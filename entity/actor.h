// The concrete actor base every stock and game actor kind derives from. Its class record is abstract:
// only its descendants are created by class name.
#pragma once

#include "entity/actor_base.h"
#include "entity/entity_handle.h"

class CActor : public CActorBase {
public:
    CActor();
    ~CActor() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }

    // Registers the actor with the sound front end the first time; only while gSound exists.
    void enableWwiseGameObject();

    // Adds the text converter of actor handles ("HActor") to the text converter registry.
    static void registerTextConverter();
    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType registryEntry;
    static int fileVersion;

    bool wwiseGameObjectEnabled;
};

typedef CEntityHandle<CActor> HActor;
