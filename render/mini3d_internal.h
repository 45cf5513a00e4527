// Helpers the immediate-mode interface's files share; not for callers of the interface.
#pragma once

#include "render/api_dll.h"

namespace mini3d_internal {

// Drawing and most state calls reach the back end only while the accelerator is on.
inline bool active()
{
    return APImode != 0;
}

// Rebuilds the base frame from the view orientation, zoom and position (no back-end call).
void rebuildBaseFrame();
// The current frame changed: resend it before the next primitive, recompute the cached matrices.
void frameChanged();
// Bits of CMini3D::matricesValid.
enum {
    kObjectToWorldValid = 0x1,
    kWorldToObjectValid = 0x2,
    kObjectToLightValid = 0x8,
    kOmniPositionValid = 0x10,
};

// 4x4 row-vector product: out = a * b (out may not be a or b).
void multiply4x4(float* out, const float* a, const float* b);

}  // namespace mini3d_internal
