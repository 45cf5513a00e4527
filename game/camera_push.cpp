#include "game/camera_push.h"

#include <cmath>

float s_tweakPushCamFOV = 2.0f * std::atan(18.0f / kStandardFocalLength) * 180.0f / static_cast<float>(M_PI);
