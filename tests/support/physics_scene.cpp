/*
 * Drives a small rigid-body world through fixed steps without a broad phase. A pass tests the
 * geoms pair by pair; pairs that survive the filter reach the near callback, which fills contact
 * records and gives them to the physics manager. Bodies on the manager's wake list are then
 * enabled, and the solver advances the world. The scene and the manager share one world, space and
 * contact group, so a collision pass must come before each solve, and the group is emptied after
 * it.
 */
#include "physics_scene.h"

#include "physics/body.h"
#include "physics/joint_group.h"
#include "physics/mass.h"
#include "physics/shapes.h"
#include "physics/solver.h"
#include "physics/world.h"
#include "physics/world_step.h"

#include <functional>
#include <utility>

namespace {

// The request handed to the collider must not exceed the size of the contact array.
const int kPairContacts = 16;
const int kRequestedContacts = 5;

// A geom without a body is static and counts as not enabled, so two static geoms never form a
// pair.
bool hasEnabledBody(const dxGeom* geom)
{
    return geom->body != nullptr && BodyIsEnabled(geom->body);
}

void refreshBounds(dxGeom* geom)
{
    if ((geom->flags & kGeomBoundsStale) != 0) {
        geom->computeAABB();
        geom->flags &= ~kGeomBoundsStale;
    }
}

}  // namespace

void CAllPairsSpace::cleanGeoms()
{
    // The walk ends at the first geom that is not dirty, so it relies on dirty geoms standing at
    // the front of the list.
    for (dxGeom* g = firstGeom; g != nullptr && (g->flags & kGeomDirty) != 0; g = g->next) {
        refreshBounds(g);
        g->flags &= ~(kGeomDirty | kGeomMoved);
    }
}

bool CAllPairsSpace::allowed(dxGeom* g1, dxGeom* g2)
{
    if (!hasEnabledBody(g1) && !hasEnabledBody(g2)) {
        return false;
    }
    if (g1->body != nullptr && g1->body == g2->body) {
        return false;
    }
    if (!GeomIsEnabled(g1) || !GeomIsEnabled(g2)) {
        return false;
    }
    // Both directions must meet: with category 1 and collide 2 against category 2 and collide 0,
    // the second test passes but the first gives 0, so the pair is dropped.
    if ((g1->categoryBits & g2->collideBits) == 0 || (g2->categoryBits & g1->collideBits) == 0) {
        return false;
    }
    // Bounds are brought up to date only for pairs that passed the cheaper tests, and must be
    // before the comparison below reads them.
    refreshBounds(g1);
    refreshBounds(g2);
    for (int axis = 0; axis < 3; ++axis) {
        // Each axis stores its minimum, then its maximum. The comparison is strict, so touching
        // bounds still pass: for 0..1 and 1..2, neither 0 > 2 nor 1 > 1 holds.
        if (g1->aabb[2 * axis] > g2->aabb[2 * axis + 1] || g2->aabb[2 * axis] > g1->aabb[2 * axis + 1]) {
            return false;
        }
    }
    return true;
}

void CAllPairsSpace::collide(void* data, NearCallback callback)
{
    cleanGeoms();
    for (dxGeom* g1 = firstGeom; g1 != nullptr; g1 = g1->next) {
        // Starting after g1 visits each unordered pair once and never pairs a geom with itself.
        for (dxGeom* g2 = g1->next; g2 != nullptr; g2 = g2->next) {
            if (allowed(g1, g2)) {
                // Every step hands a pair over in the same order, as the broad phase's slot order
                // does (warm starting finds last step's contacts by the pair's order), but a conveyor
                // geom always second.
                dxGeom* first = std::less<dxGeom*>()(g1, g2) ? g1 : g2;
                dxGeom* second = first == g1 ? g2 : g1;
                // Two conveyors are swapped as well, which gives descending address order, still
                // the same at every step.
                if (first->material == eGeomMaterialConveyor) {
                    std::swap(first, second);
                }
                callback(data, first, second);
            }
        }
    }
}

void CAllPairsSpace::collide2(void* data, dxGeom* geom, NearCallback callback)
{
    cleanGeoms();
    for (dxGeom* g = firstGeom; g != nullptr; g = g->next) {
        // The geom may itself be in this space's list, so it is skipped; it always goes to the
        // callback first, without the reordering that collide does.
        if (g != geom && allowed(geom, g)) {
            callback(data, geom, g);
        }
    }
}

CPhysicsScene::CPhysicsScene()
{
    SSolverInstance::InitSDM();
    world = WorldCreate();
    WorldSetCFM(world, 1e-5f);
    WorldSetERP(world, 0.5f);
    WorldSetGravity(world, 0.0f, -32.0f, 0.0f);
    space = new CAllPairsSpace;
    contactGroup = JointGroupCreate(0);
    physics = std::make_unique<CPhysics>();
    physics->mainWorld = world;
    physics->mainSpace = space;
    physics->mainContactGroup = contactGroup;
}

CPhysicsScene::~CPhysicsScene()
{
    // The manager owns the world, the space and the contact group, as the game's does.
    physics->kill();
    SSolverInstance::ClearSDM();
}

dxGeom* CPhysicsScene::addGround(float lx, float ly, float lz, float x, float y, float z)
{
    dxGeom* const geom = CreateBox(space, lx, ly, lz);
    GeomSetPosition(geom, x, y, z);
    return geom;
}

dxBody* CPhysicsScene::addBody(dxGeom* geom, float x, float y, float z)
{
    dxBody* const body = BodyCreate(world);
    GeomSetBody(geom, body);
    BodySetPosition(body, x, y, z);
    BodyEnable(body);
    return body;
}

dxBody* CPhysicsScene::addBox(float lx, float ly, float lz, float mass, float x, float y, float z)
{
    dxBody* const body = addBody(CreateBox(space, lx, ly, lz), x, y, z);
    Mass m;
    MassSetBoxTotal(&m, mass, lx, ly, lz);
    BodySetMass(body, &m);
    return body;
}

dxBody* CPhysicsScene::addSphere(float radius, float mass, float x, float y, float z)
{
    dxBody* const body = addBody(CreateSphere(space, radius), x, y, z);
    Mass m;
    MassSetSphere(&m, 1.0f, radius);
    // The density of 1 only shapes the inertia; this rescales mass and inertia together to the
    // requested total.
    MassAdjust(&m, mass);
    BodySetMass(body, &m);
    return body;
}

dxBody* CPhysicsScene::addCapsule(float radius, float length, float mass, float x, float y, float z)
{
    dxBody* const body = addBody(CreateCapsule(space, radius, length), x, y, z);
    Mass m;
    MassSetCapsule(&m, 1.0f, 3, radius, length);
    MassAdjust(&m, mass);
    BodySetMass(body, &m);
    return body;
}

void CPhysicsScene::nearCallback(void* data, dxGeom* g1, dxGeom* g2)
{
    CPhysicsScene* const scene = static_cast<CPhysicsScene*>(data);
    Contact contacts[kPairContacts] = {};
    for (Contact& contact : contacts) {
        contact.surface = scene->customSurface;
    }
    // The stride is that of the whole contact record, since the collider writes only the geom part
    // embedded in each one.
    const int n = Collide(g1, g2, kRequestedContacts, &contacts[0].geom, static_cast<int>(sizeof(Contact)));
    if (n > 0) {
        SPhysicsContext context = {scene->world, scene->space, scene->contactGroup};
        scene->physics->processContacts(&context, g1, g2, contacts, n);
    }
}

void CPhysicsScene::enableCollidedBodies()
{
    SPhysicsGeomList& list = physics->wakeList;
    // A count beyond the capacity is cut to it, so the loop stays inside the array.
    const int count = list.count < SPhysicsGeomList::kCapacity ? list.count : SPhysicsGeomList::kCapacity;
    for (int i = 0; i < count; ++i) {
        dxGeom* const geom = list.geoms[i];
        if (geom == nullptr) {
            continue;
        }
        if (!BodyIsEnabled(geom->body)) {
            BodyEnable(geom->body);
            BodySetAutoDisableTimerToMax(geom->body);
        } else {
            // Entries whose body is already enabled are blanked. If two geoms of one sleeping body
            // are listed, the first wakes it and the second is cleared, leaving one entry per
            // woken body.
            list.geoms[i] = nullptr;
        }
    }
}

void CPhysicsScene::collide()
{
    physics->wakeList.count = 0;
    physics->jointedList.count = 0;
    space->collide(this, nearCallback);
    // Waking waits for the end of the pair loop, so it cannot change which pairs that loop lets
    // through; a woken body's pairs with static or sleeping neighbours are first tested in the
    // next pass.
    enableCollidedBodies();
}

void CPhysicsScene::solve(float h)
{
    WorldStepFast1(world, h, 1);
    // The world step needs this pass's contact joints, so they are cleared only afterwards.
    JointGroupClear(contactGroup);
}

void CPhysicsScene::step(float h)
{
    collide();
    solve(h);
}

void CPhysicsScene::run(int steps)
{
    for (int i = 0; i < steps; ++i) {
        step();
    }
}

double CPhysicsScene::energy() const
{
    double total = 0.0;
    for (const dxBody* body = world->firstBody; body != nullptr; body = body->next) {
        const double m = body->mass.mass;
        const float* const v = body->linearVel;
        const float* const w = body->angularVel;
        const float* const R = body->rotation;
        const float* const I = body->mass.inertia;
        // The spin in body axes: R^T w.
        double local[3];
        for (int i = 0; i < 3; ++i) {
            // Rows of the rotation are four floats apart, so this takes the dot product of column
            // i with the world-space spin, matching the body-frame inertia used below.
            local[i] = R[i] * w[0] + R[4 + i] * w[1] + R[8 + i] * w[2];
        }
        double rotational = 0.0;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                rotational += local[i] * I[4 * i + j] * local[j];
            }
        }
        double linear = 0.0;
        double potential = 0.0;
        for (int i = 0; i < 3; ++i) {
            linear += static_cast<double>(v[i]) * v[i];
            // Height zero is the origin: mass 2 at y = 3 with gravity -32 and scale 1 adds 2 * 32
            // * 3 = 192.
            potential -= m * body->gravityScale * world->gravity[i] * body->position[i];
        }
        total += 0.5 * m * linear + 0.5 * rotational + potential;
    }
    return total;
}

int CPhysicsScene::enabledCount() const
{
    int count = 0;
    for (const dxBody* body = world->firstEnabledBody; body != nullptr; body = body->nextEnabled) {
        ++count;
    }
    return count;
}
