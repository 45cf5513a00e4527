// What the platform's remote poll hands every motion sample to.
#pragma once

#include "sdk/pad/pad.h"

class iGestureManager {
public:
    virtual ~iGestureManager() {}
    // Once per sample, oldest first, with the sample's share of the frame time.
    virtual void vUpdateGestures(int player, const KPADStatus& status, float dt) = 0;
    // Reads the gesture definitions while a level's assets are cached.
    virtual void vLoadGestures() {}
};
