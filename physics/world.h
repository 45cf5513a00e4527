// A rigid-body world: every body and joint of one simulation, the enabled bodies that a step
// touches, gravity and the solver's global ERP and CFM. Records are plain structures driven by flat
// functions; no function checks its pointers.
#pragma once

#include "sdk/types.h"

struct dxBody;
struct dxJoint;

struct dxWorld {
    // Raised around every operation that relinks the enabled list. Nothing reads it: it only
    // documents the re-entrancy the kernel guards against.
    void lockWorld() { ++lockDepth; }
    void unLockWorld() { --lockDepth; }
    void assertWorldLocked() const {}

    dxBody* firstBody;
    dxJoint* firstJoint;
    int bodyCount;
    int jointCount;
    float gravity[4];
    float erp;
    float cfm;
    dxBody* firstEnabledBody;
    int enabledCount;
    // Contact records added to the world's contact groups since the last step.
    int contactCount;
    int lockDepth;
};

dxWorld* WorldCreate();
// Frees the world, its bodies as plain records (their geoms must be destroyed or detached first)
// and its heap joints; joints of a joint group are only cut loose, their group owns them.
void WorldDestroy(dxWorld* world);
void WorldSetGravity(dxWorld* world, float x, float y, float z);
void WorldSetERP(dxWorld* world, float erp);
void WorldSetCFM(dxWorld* world, float cfm);

inline void checkLockedWorld(dxWorld* /*world*/) {}
