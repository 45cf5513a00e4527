// Room visibility from a camera: the camera model it is computed for and the volume it leaves
// visible. Scenes of the display list embed one each and cull their nodes against it.
#pragma once

#include "foundation/math/clip_volume.h"
#include "foundation/math/vector.h"
#include "sdk/types.h"

// The camera a visibility computation looks from.
class CVisibilityCamera {
public:
    CVector position;
};

class CPortalVisibility {
public:
    static constexpr int kMaxRooms = 512;

    CVisibilityCamera camera;
    // The rooms the camera sees, in the order they became visible, its own room first.
    s32 visibleRoomCount = 0;
    s32 visibleRooms[kMaxRooms] = {};
    // What the camera may see; nodes whose sphere lies outside it are culled.
    CClipVolume visibleVolume;
};
