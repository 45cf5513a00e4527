// The physics manager's shared state.
#pragma once

class dxGeom;
struct SCollisionResult;
struct dxBody;

// The level-set geom of the loaded level; null while no level is loaded.
extern dxGeom* odeSetID;

// The body's inverse mass at the result's point along its normal: the plain inverse mass for a zero
// normal or a point at the far limits, 1 for a normal that is not of unit length.
float computeInvEffectiveMass(const dxBody* body, const SCollisionResult& result);
