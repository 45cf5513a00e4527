// One room of the level set: a cell of the level joined to its neighbours by doorways.
#pragma once

#include "foundation/math/vector.h"

class CRoom {
public:
    CRoom() : simDistance(0.0f), simEntryPoint(0.0f, 0.0f, 0.0f) { name[0] = '\0'; }

    // Scripts find the room by it ("CRoom <name>").
    char name[64];

    // Feet from the nearest hero through the room graph, for the actors' process radii; 0 for a room
    // a player sees.
    float simDistance;
    // Where the shortest path from a hero enters the room.
    CVector simEntryPoint;
};
