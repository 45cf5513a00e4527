// Draws the glyphs of a TrueType face with FreeType onto one page and writes the bitmap font: a
// version-3 ".fnt" text (glyphs in code order) and its page as a 32-bit ".tex" (white glyphs whose
// alpha is the coverage).
#pragma once

#include "tools/lib/texture/tex_writer.h"

#include <string>

// The smallest page the writer draws on.
constexpr int kLeastFontPage = 8;

struct SFntBuild {
    // The ".fnt" text and the page.
    std::string fnt;
    STexDesc page;
    // Set when the build failed because the glyphs of that size need a larger page.
    bool pageTooSmall = false;
};

// Characters 32 to 126 at the pixel size, on a page of the given power-of-two size; false with the
// reason when the face cannot be read or the glyphs do not fit.
bool buildBitmapFont(const char* facePath, int pixelSize, int pageSize, SFntBuild& out, std::string& error);
