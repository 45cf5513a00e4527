// The abstract base of every walking character: an actor that is also the poser of its own skinned
// model, so the animation system asks it for poses and tells it about animation events, and what the
// physics needs of a character while its capsule geoms touch the world.
#pragma once

#include "anim/deformable_model_instance.h"
#include "entity/actor.h"
#include "foundation/math/vector.h"

class CSoftBodySim;

class CCharacterBase : public CActor, public IDeformableModelPoser {
public:
    CCharacterBase() : contactOffset(0.0f, 0.0f, 0.0f), moveVector(0.0f, 0.0f, 0.0f) {}
    ~CCharacterBase() override = default;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    int getDeadState() override = 0;

    // --- Added after the actor's operations ----------------------------------------------------
    // The capsule's size; a base without a capsule answers 0.
    virtual float getCapsuleHeight() { return 0.0f; }
    virtual float getCapsuleRadius() { return 0.0f; }
    virtual bool isJumping() = 0;
    // True with a soft body that reports itself running.
    virtual bool isSoftBodyActive();

    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType registryEntry;
    static int fileVersion;

    // Set by the derived character.
    CSoftBodySim* softBodySim = nullptr;
    int word = 0;
    // Added to a contact point taken in the capsule body's frame, so the feet sit where the
    // animation puts them rather than at the capsule's end.
    CVector contactOffset;
    // Horizontal motion the character asks for; x or z is non-zero while it walks.
    CVector moveVector;
    float scale = 0.25f;
};
