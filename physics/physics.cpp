#include "physics/physics.h"

dxGeom* odeSetID = nullptr;
