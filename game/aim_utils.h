// Between a player's 3D camera and the 2D screen: world points projected into a game view's window,
// and pointer positions turned into world rays from the player's camera.
#pragma once

#include "foundation/math/vector.h"

class CGameView;
class CDARirovedev;

// Normalised view coordinates, -1..1 across the view, y up; false when the point is not in front of
// the camera, lies off the view, or the view's window has no area. x and y are written either way.
bool ProjectToWorldScreen(const CGameView* view, const CVector& point, float& x, float& y);
// Pixel coordinates in the view's window, and whether the point is on screen; a point that cannot be
// projected lands on its centre.
bool ProjectToScreen(const CGameView* view, const CVector& point, float& x, float& y);
// The unit world direction through the normalised view point of the character's camera; the zero
// vector when the character has no view or its window has no area.
CVector GetRayDir(const CDARirovedev& character, float x, float y);

// The tangents of the view's vertical and horizontal half field of view.
bool GetWorldScreenHalfDims(const CGameView* view, float& halfHeight, float& halfWidth);
