// The push camera's fixed values that other parts of the game read.
#pragma once

// The standard focal length of the game views, in millimetres.
constexpr float kStandardFocalLength = 23.0f;

// Horizontal field of view in degrees, from the standard focal length on an 18 mm half-width film.
extern float s_tweakPushCamFOV;
