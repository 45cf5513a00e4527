// The base of every walking character: what the physics needs of a character while its capsule geoms
// touch the world.
#pragma once

#include "entity/actor.h"
#include "foundation/math/vector.h"

class CCharacterBase : public CActor {
public:
    CCharacterBase() : contactOffset(0.0f, 0.0f, 0.0f), moveVector(0.0f, 0.0f, 0.0f) {}

    // Added to a contact point taken in the capsule body's frame, so the feet sit where the
    // animation puts them rather than at the capsule's end.
    CVector contactOffset;
    // Horizontal motion the character asks for; x or z is non-zero while it walks.
    CVector moveVector;
};
