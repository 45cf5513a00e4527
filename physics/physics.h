// The physics manager's shared state: the main world, which moves the level's dynamic objects, and
// the set world, which moves debris against the level; the contact groups of both; and the lists of
// bodies that a collision pass found touched while asleep or while jointed. The contact rules that
// turn a geom pair's contacts into contact joints live here too.
#pragma once

#include "sdk/types.h"

class CVector;
class dxGeom;
class dxSpace;
struct Contact;
struct SCollisionResult;
struct dxBody;
struct dxJointContact;
struct dxJointContactGroup;
struct dxJointGroup;
struct dxJointVtable;
struct dxWorld;

// The level-set geom of the loaded level; null while no level is loaded.
extern dxGeom* odeSetID;

// The body's inverse mass at the result's point along its normal: the plain inverse mass for a zero
// normal or a point at the far limits, 1 for a normal that is not of unit length.
float computeInvEffectiveMass(const dxBody* body, const SCollisionResult& result);

// World, space and contact group of one collision pass, handed to the near callback.
struct SPhysicsContext {
    dxWorld* world;
    dxSpace* space;
    dxJointGroup* contactGroup;
};

// Geoms noted during one collision pass; additions past the capacity are dropped.
struct SPhysicsGeomList {
    static constexpr int kCapacity = 600;

    s32 count;
    dxGeom* geoms[kCapacity];
};

class CPhysics {
public:
    CPhysics();
    ~CPhysics();

    // Creates the main world with its sweep-and-prune space and the set world with its chunk space; a
    // second call while the main world exists stops fatally.
    void init();
    // Destroys each of the main contact group, main space, main world, set space, set world and set
    // contact group that exists, in that order.
    void kill();
    // Stops the simulation at the end of a game loop.
    void stop() {}
    // Forgets what the last level left behind.
    void reset() {}
    // Steps the worlds by the frame; the solver has not joined the frame yet.
    void process(float /*dt*/, int /*maxIterations*/) {}
    // The main world's gravity; the set world keeps its own.
    void setGravity(const CVector& g);
    // Pounds to kernel mass: the weight is held to 0.5 to 10,000 pounds first.
    static float convertLbsToMass(float lbs);
    static float convertMassToLbs(float mass);

    // Turns the n contacts that the collider wrote for g1 and g2 into one contact group by the two
    // geoms' materials, and notes the sleeping and jointed bodies touched. Returns the number of
    // contact joints made, 0 when the pair makes none.
    int processContacts(SPhysicsContext* context, dxGeom* g1, dxGeom* g2, Contact* contacts, int n);
    // One block for the pair: the two contact links, pushed on the bodies' contacts of this step,
    // and the group with n zeroed contact joints, not yet attached.
    dxJointContactGroup* createContactJointLocal(dxBody* b1, dxBody* b2, dxGeom* g1, dxGeom* g2, dxWorld* world,
                                                 dxJointGroup* group, const dxJointVtable* kind, int n, bool mainPass);
    // Gives every enabled body of the context's world that did not move in the last step its
    // contacts with the level set of that step again, in the context's contact group. The new groups
    // name no first geom, so neither notification nor the jointed-body correction sees them; the main
    // space leaves such bodies out of its collision with the level.
    void addSetContactsToNonMovingBodies(SPhysicsContext* context);
    // Attaches n consecutive contact joints; without b1 the joints take b2 as their only body and
    // are marked reversed. Contact joints never enter the bodies' joint lists.
    void dJointAttachContactLocal(dxJointContact* first, dxBody* b1, dxBody* b2, int n);

    dxWorld* mainWorld;
    dxSpace* mainSpace;
    dxJointGroup* mainContactGroup;
    dxWorld* setWorld;
    dxSpace* setSpace;
    dxJointGroup* setContactGroup;
    // Geoms of sleeping bodies that another body touched in this main-world pass; an entry turns
    // null when its body proves to be awake already.
    SPhysicsGeomList wakeList;
    // Geoms of awake jointed bodies that touched something in this pass, each its body's last geom.
    SPhysicsGeomList jointedList;
    s32 movedCount;
    // Main-world steps per second.
    float simRate;
    // Time not yet simulated, in seconds.
    float accumulator;
};

extern CPhysics* gPhysics;
// Pounds per kernel mass unit.
extern float gPhysicsWeightScale;
