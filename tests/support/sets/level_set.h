// The level-sized set of the collision tests and benchmarks: 64 kitchen rooms of 16 ft on an 8 x 8
// grid, 99,840 triangles in all. Each room has a gently rolling floor, four inward-facing walls (the
// +x and +z walls with a doorway), a counter along the -z wall and an island, and clutter of crates
// and eight-sided pots, some turned, on the floor and on the counters. Built on first use from a fixed
// seed, so every run and every process sees the same level.
#pragma once

#include "collision/collision_tri.h"
#include "foundation/math/bounding_box.h"
#include "tools/lib/tree/tree_writer.h"

#include <string>
#include <vector>

struct SLevelSet {
    static constexpr int kRoomsPerSide = 8;
    static constexpr int kRooms = kRoomsPerSide * kRoomsPerSide;
    static constexpr float kRoomSize = 16.0f;
    // Collision parts of every room, in this order.
    static constexpr int kPartFloor = 0;
    static constexpr int kPartWalls = 1;
    static constexpr int kPartCounters = 2;
    static constexpr int kPartClutter = 3;

    // The ".bst" of the set writer: one tree per room over that room's triangles.
    std::string bytes;
    // Every triangle, room by room in the order its tree was built from, with its flags, as the
    // room's tree hands it to a query.
    std::vector<SCollisionTri> triangles;
    // Where each room's triangles start in the list, and the list's size at the end.
    std::vector<int> roomStarts;
    // The box of every triangle.
    CBoundingBox3D bounds;
};

// Built once per process.
const SLevelSet& levelSet();
