// Light descriptions: what the display list and the base view hand every callback about a light.
#pragma once

#include "foundation/math/vector.h"
#include "sdk/types.h"

enum ELightType {
    eLightType_Spot = 0,
    eLightType_Omni = 1,
    eLightType_Directional = 2,
    eLightType_TwoSidedSpot = 3,
    eLightType_FakeSpot = 4,
};

class CBasicLightInfo {
public:
    CBasicLightInfo() { setDefaults(); }

    void setDefaults()
    {
        type = eLightType_Directional;
        position = kZeroVector;
        direction = CVector(0.0f, -1.0f, 0.0f);
        red = 1.0f;
        green = 1.0f;
        blue = 1.0f;
    }

    s32 type;
    CVector position;
    CVector direction;
    float red;
    float green;
    float blue;
};
