// The cooking game's gesture manager: recognises the motions of the challenges.
#pragma once

#include "cooking/gesture_manager.h"

class cGestureManagerQV : public iGestureManager {
public:
    cGestureManagerQV() {}
    ~cGestureManagerQV() override {}

    void vUpdateGestures(int /*player*/, const KPADStatus& /*status*/, float /*dt*/) override {}
};

void InitGestureTweaks();
