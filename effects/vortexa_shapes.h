// Random points of the effect system's shapes, drawn from the engine's one generator.
#pragma once

#include "foundation/math/vector.h"

// A unit vector, uniform over the sphere (two draws).
CVector vxaRandomDirectionVector();
// A point in the unit ball (three draws per try, at most eleven tries).
CVector vxaRandomPointInUnitSphere();
