// Room visibility from a camera: the camera model it is computed for and the volume it leaves
// visible. Scenes of the display list embed one each and cull their nodes against it.
#pragma once

#include "foundation/math/clip_volume.h"
#include "foundation/math/vector.h"

// The camera a visibility computation looks from.
class CVisibilityCamera {
public:
    CVector position;
};

class CPortalVisibility {
public:
    CVisibilityCamera camera;
    // What the camera may see; nodes whose sphere lies outside it are culled.
    CClipVolume visibleVolume;
};
