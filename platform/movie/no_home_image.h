// The picture shown when the Home Button Menu cannot be opened, kept inside the program so that it
// can be shown without reading the disc: "art\nohome.tex", a 64 x 64 texture of the console's 32-bit
// type in the engine's texture file layout.
#pragma once

#include "sdk/types.h"

constexpr const char* kNoHomeTextureName = "art\\nohome.tex";
constexpr int kNoHomeTextureBytes = 16436;

// The file's bytes (registered in the embedded-file table at start-up).
const u8* noHomeTexture();
