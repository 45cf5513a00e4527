/*
 * Defines the one shared render-target record, zero-filled before any code runs.
 */
#include "render/special_textures.h"

SSpecialTextures gSpecialTextures;
