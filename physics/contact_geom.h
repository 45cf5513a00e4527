// One contact as a collider writes it. Callers pass an array and a stride in bytes, so a contact may
// sit inside a larger record (the physics manager's Contact records).
#pragma once

#include "sdk/types.h"

struct ContactGeom {
    // World coordinates, with a pad float.
    float position[4];
    // Unit normal pointing from the second geom towards the first: moving the first geom along it by
    // the depth separates the pair.
    float normal[4];
    // Penetration, not negative.
    float depth;
    // Filled by the colliders that work through a collision query (the ground type of the part hit
    // and the query result's user indices); other colliders leave what the caller put there.
    int groundType;
    int userIndex0;
    int userIndex1;
};

// The i-th record of a caller's contact array, stride bytes apart.
inline ContactGeom* contactAt(ContactGeom* contacts, int stride, int i)
{
    return reinterpret_cast<ContactGeom*>(reinterpret_cast<u8*>(contacts) + i * stride);
}
