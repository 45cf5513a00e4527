// The physics manager's shared state.
#pragma once

class dxGeom;

// The level-set geom of the loaded level; null while no level is loaded.
extern dxGeom* odeSetID;
