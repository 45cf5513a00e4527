// Reads the PNG pictures that textures are built from.
#pragma once

#include "tools/lib/texture/tex_writer.h"

#include <string>

// The picture's texels as 0xAARRGGBB into texture (width, height and texels; the rest is kept); false
// with the reason when the file is not a PNG picture that libpng can read.
bool readPngTexels(const std::string& path, STexDesc& texture, std::string& error);
