// The physics manager over a small static level, set up as the game does it: the solver's work
// area, the broad phase with its quadtree, both worlds, and the level-set geom over one room whose
// tree holds the level's triangles. Bodies made through it live in the main world and its space.
#pragma once

#include "foundation/math/vector.h"
#include "tools/lib/tree/tree_writer.h"
#include "world/room.h"

#include <vector>

class dxGeom;
struct dxBody;

class CPhysicsLevel {
public:
    // The room's ground type.
    static constexpr int kGroundType = 6;

    // The quadtree covers the box from lo to hi.
    CPhysicsLevel(const CVector& lo = CVector(-60, -10, -60), const CVector& hi = CVector(60, 30, 60));
    // Destroys every body and geom left, then the worlds and the level.
    ~CPhysicsLevel();
    CPhysicsLevel(const CPhysicsLevel&) = delete;
    CPhysicsLevel& operator=(const CPhysicsLevel&) = delete;

    // Level triangles: a floor at y = 0 from -half to half on x and z, and a closed box with outward
    // faces. build() makes the tree of what was added.
    void addFloor(float half);
    void addSolid(const CVector& lo, const CVector& hi);
    void build();

    // Enabled bodies of the given total mass, with one geom centred on them in the main space.
    dxBody* addBox(const CVector& sides, float mass, const CVector& at);
    dxBody* addSphere(float radius, float mass, const CVector& at);
    // Along the body's z axis.
    dxBody* addCapsule(float radius, float length, float mass, const CVector& at);
    // Destroys the geoms, joints and bodies of the main world, leaving it empty.
    void clearBodies();

    std::vector<STreeTriangle> triangles;
    CRoom room;
};
