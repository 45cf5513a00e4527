// A contact as the contact rules and the solver see it: where it lies on both geoms, the friction
// direction, the collider's contact and the surface that the two materials give it.
#pragma once

#include "foundation/math/vector.h"
#include "physics/contact_geom.h"
#include "sdk/types.h"

// Bits of SurfaceParameters::mode.
// The second friction direction uses mu2 instead of mu.
const u32 kContactFriction2 = 0x1;
// fdir1 gives the first friction direction instead of one chosen from the normal.
const u32 kContactFDir1 = 0x2;
const u32 kContactBounce = 0x4;
// softERP replaces the world's ERP for the normal row.
const u32 kContactSoftERP = 0x8;
// softCFM is the CFM of the normal row.
const u32 kContactSoftCFM = 0x10;
// Surface speed along the first and second friction direction.
const u32 kContactMotion1 = 0x20;
const u32 kContactMotion2 = 0x40;
// Force-dependent sliding along the first and second friction direction.
const u32 kContactCreep1 = 0x80;
const u32 kContactCreep2 = 0x100;
// Friction bounded by the normal impulse, per direction.
const u32 kContactPyramid1 = 0x1000;
const u32 kContactPyramid2 = 0x2000;

// A geom's surface material: it picks the contact rules of a pair.
enum EGeomMaterial {
    eGeomMaterialDefault = 0,
    eGeomMaterialSoftBody = 1,
    eGeomMaterialSticky = 2,
    eGeomMaterialLevelSticky = 3,
    eGeomMaterialSlick = 4,
    // Moves what touches it; always handed over as the second geom of a pair.
    eGeomMaterialConveyor = 5,
    eGeomMaterialNoContactCache = 6,
    eGeomMaterialUprightSlide = 7,
    eGeomMaterialNoRule = 8,
    eGeomMaterialFirm = 9,
    eGeomMaterialSoft = 10,
    eGeomMaterialCustom = 11,
    eGeomMaterialCharacter = 12,
    eGeomMaterialWallSlide = 13,
    eGeomMaterialNoBounce = 14,
    eGeomMaterialNoBounceToo = 15,
    eGeomMaterialPlain = 16,
};

struct SurfaceParameters {
    u32 mode;
    // Friction coefficient; 1e30 stands for unlimited.
    float mu;
    float mu2;
    // Restitution, and the least incoming speed that bounces.
    float bounce;
    float bounceVel;
    float softERP;
    float softCFM;
    float motion1;
    float motion2;
    float creep1;
    float creep2;
};

struct Contact {
    // The contact position in the first geom's frame, kept to match contacts from step to step.
    CVector localPos1;
    // In the second geom's frame, or in the world when the second geom has no pose of its own.
    CVector localPos2;
    CVector fdir1;
    ContactGeom geom;
    SurfaceParameters surface;
};
