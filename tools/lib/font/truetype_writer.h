// Writes small TrueType faces of outline glyphs: the tables FreeType needs to open a face, map
// characters and draw them (head, hhea, maxp, cmap, hmtx, loca, glyf), so tests and fuzz seeds get a
// face of a few hundred bytes built from readable points.
#pragma once

#include <string>
#include <vector>

struct STrueTypePoint {
    int x;
    int y;
};

struct STrueTypeGlyph {
    unsigned short code;  // the character it draws
    int advance;          // in font units
    // Closed contours of on-curve points, clockwise; an empty list makes a blank glyph.
    std::vector<std::vector<STrueTypePoint>> contours;
};

// A face of 1,000 units per em whose glyphs follow an empty glyph 0, mapped through a Windows Unicode
// character map. False with the reason when the glyphs do not fit the format.
bool buildTrueTypeFace(const std::vector<STrueTypeGlyph>& glyphs, std::string& face, std::string& error);
