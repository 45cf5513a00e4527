// The physics manager: the main world, which moves the level's dynamic objects in fixed steps of
// 1/40 s, and the set world, which moves debris against the level once a frame; the level-set geom
// and the contact groups of both; the lists of bodies that a collision pass found touched while
// asleep or while jointed; the notification of contacts and moves to the owners of geoms and bodies;
// and a debug view of the geoms. The contact rules that turn a geom pair's contacts into contact
// joints live here too.
#pragma once

#include "sdk/types.h"

class CDisplayList;
class CVector;
class dxGeom;
class dxSpace;
struct Contact;
struct SCollisionResult;
struct SurfaceParameters;
struct dxBody;
struct dxJointContact;
struct dxJointContactGroup;
struct dxJointGroup;
struct dxJointVtable;
struct dxWorld;

// The level-set geom of the loaded level; null while no level is loaded. It is of category 1 and
// collides with everything, so a geom meets the level exactly when bit 0 of its collide bits is set.
extern dxGeom* odeSetID;

// Pounds per kernel mass unit.
extern float gPhysicsWeightScale;

// The kernel's infinity, shared by the joint limits that scripts and data leave open. Its bytes are
// fixed when the program is built, so no static constructor can read it before it is set.
union UInfinityValue {
    float value;
    u8 bytes[4];
};
extern const UInfinityValue InfinityValueBytes;

// The surface every contact starts from before the materials' rules change it.
void setDefaultContactSurface(SurfaceParameters& surface);
// Readies records on the stack for a collider: what colliders leave as they find it (the surface, which
// a custom-material pair takes over whole, the ground type and the user indices) starts at its default.
void presetContacts(Contact* contacts, int count);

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
    // Gives the loaded level its level-set geom and both worlds their contact groups, where missing.
    void initSet();
    // Destroys the level-set geom and both contact groups; the set world is not stepped again until
    // the next initSet.
    void killSet();
    // Stops the simulation at the end of a game loop.
    void stop() {}
    // Advances the main world by dt in fixed steps of 1/simRate, at most maxSteps of them (the last
    // one taking up any backlog), then tells the moved bodies, then steps the set world once.
    void process(float dt, int maxSteps);
    // The main world's gravity; the set world keeps its own.
    void setGravity(const CVector& g);
    // What soft bodies multiply their impulses by: the main world's steps per second.
    float getImpulseScalar() const { return simRate; }
    static float convertMassToLbs(float mass);
    // The pounds clamped to 0.5 .. 10,000 first.
    static float convertLbsToMass(float lbs);
    // Wakes the body and every body whose geoms touch its geoms, registering its geoms with the broad
    // phase first where they are not.
    void activateIsland(dxBody* body);
    // Stops fatally when a body or joint is left in either world, or a geom other than the level set
    // in either space.
    void makeSureWorldIsEmpty();
    // A debug shape for every geom of the space (null: the main space), coloured by its state.
    void addDebug3DToDisplayList(CDisplayList& list, dxSpace* space);
    // One geom's debug shape at the pose given, or at its own when position or rotation is null.
    // Only placeable geoms and planes are drawn.
    void addGeomToDisplayList(CDisplayList& list, dxGeom* geom, u32 colour, const float* position,
                              const float* rotation);

    // The steps of one fixed main-world step after its collision pass, in order.
    // Wakes the bodies hit while asleep and collides them with the level at once.
    void enableCollidedBodies(SPhysicsContext* context);
    // Undoes a squeeze of a third geom between two jointed bodies: tilts the contacts so a light
    // one slides out, or moves a light jointed body that passed through back to the heavy side. At
    // most one body is moved per call.
    void checkJointedBodyCollisions(SPhysicsContext* context);
    // Calls the contact callbacks of the geoms of every contact group of the world's awake bodies
    // from the last step, once per geom and group, above the geoms' speed thresholds.
    void notifyContacts(dxWorld* world);
    // Disables the bodies that fell out of the level and calls the others' moved callbacks, clearing
    // their external forces.
    void notifyMoved();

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

// The near callback of both worlds; the data is an SPhysicsContext.
void nearCallback(void* data, dxGeom* g1, dxGeom* g2);

// The mass reachable from start through joints without passing exclude (motors left out): the
// float maximum when the group is held by the static world, -1 when it loops back to start or runs
// deeper than 200 bodies.
float findJointedMass(const dxBody* start, const dxBody* exclude);
