// A small physics scene for tests: a world with the game's settings, a space that hands every
// overlapping pair of its geoms to the near callback, static ground, and a step that does what the
// physics manager does in one fixed step: collide, wake the bodies that were hit while asleep, step
// the world, clear the contact group. Energies are measured in the kernel's units (mass, ft, s).
#pragma once

#include "physics/contact.h"
#include "physics/geom.h"
#include "physics/physics.h"
#include "physics/space.h"

#include <memory>

struct dxBody;
struct dxJointGroup;
struct dxWorld;

// Every pair whose bounds overlap and that the main space's pair rules allow: at least one enabled
// body, not one body twice, both geoms enabled, the category and collide bits meeting both ways.
class CAllPairsSpace : public dxSpace {
public:
    CAllPairsSpace() : dxSpace(nullptr) {}

    void cleanGeoms() override;
    int getSizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    void collide(void* data, NearCallback callback) override;
    void collide2(void* data, dxGeom* geom, NearCallback callback) override;

    // Whether the pair passes the rules above, bounds included.
    static bool allowed(dxGeom* g1, dxGeom* g2);
};

class CPhysicsScene {
public:
    static constexpr float kStep = 0.025f;

    CPhysicsScene();
    ~CPhysicsScene();

    // A static box centred at the position.
    dxGeom* addGround(float lx, float ly, float lz, float x, float y, float z);
    // Enabled bodies of the given total mass with one geom centred on them.
    dxBody* addBox(float lx, float ly, float lz, float mass, float x, float y, float z);
    dxBody* addSphere(float radius, float mass, float x, float y, float z);
    // Along the body's z axis.
    dxBody* addCapsule(float radius, float length, float mass, float x, float y, float z);

    // One fixed step: the collision pass, the wake-up of the bodies hit while asleep, the world
    // step and the clearing of the contact group.
    void step(float h = kStep);
    // The two halves of a step: the collision pass with the wake-up, then the world step and the
    // clearing of the contact group.
    void collide();
    void solve(float h = kStep);
    void run(int steps);

    // Linear and rotational kinetic energy plus the potential energy in the world's gravity, of
    // every body of the world.
    double energy() const;
    int enabledCount() const;

    dxWorld* world = nullptr;
    CAllPairsSpace* space = nullptr;
    dxJointGroup* contactGroup = nullptr;
    std::unique_ptr<CPhysics> physics;
    // Copied into every contact record before the collider fills it: it reaches the joints of
    // pairs with a custom-material geom unchanged.
    SurfaceParameters customSurface = {};

private:
    static void nearCallback(void* data, dxGeom* g1, dxGeom* g2);
    void enableCollidedBodies();
    dxBody* addBody(dxGeom* geom, float x, float y, float z);
};
