/*
 * Opens a face with FreeType, renders characters 32 to 126 in turn and copies their coverage onto
 * one square page, filling rows from left to right. The same pass writes a text line for each
 * glyph's cell and keeps the largest cell sizes. The header is put in front last, because it
 * carries those sizes and the glyph count. When a cell does not fit, the build stops with
 * pageTooSmall set and the text of out unwritten.
 */
#include "tools/lib/font/fnt_writer.h"

#include "render/texture_format.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const int kFirstCharacter = 32;
const int kLastCharacter = 126;
const int kGap = 1;

class CFace {
public:
    // The face goes first: FT_Done_FreeType destroys the faces its library still holds, so the
    // other order would release this one twice.
    ~CFace()
    {
        if (face != nullptr) {
            FT_Done_Face(face);
        }
        if (library != nullptr) {
            FT_Done_FreeType(library);
        }
    }

    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

}  // namespace

bool buildBitmapFont(const char* facePath, int pixelSize, int pageSize, SFntBuild& out, std::string& error)
{
    CFace font;
    if (FT_Init_FreeType(&font.library) != 0 || FT_New_Face(font.library, facePath, 0, &font.face) != 0 ||
        FT_Set_Pixel_Sizes(font.face, 0, static_cast<FT_UInt>(pixelSize)) != 0) {
        error = std::string("cannot read the face ") + facePath + (access(facePath, R_OK) != 0 ? std::string(": ") + strerror(errno) : ": not a face FreeType reads");
        return false;
    }
    out.page = STexDesc();
    out.page.type = kTextureTypeGC32Bit;
    out.page.width = pageSize;
    out.page.height = pageSize;
    out.page.mipCount = 0;
    out.page.transparency = 2;
    // White with zero alpha, the colour the glyphs have too, so texels around an edge differ only
    // in alpha.
    out.page.texels.assign(static_cast<size_t>(pageSize) * static_cast<size_t>(pageSize), 0x00FFFFFFu);
    // FreeType gives these metrics in 26.6 fixed point, 64 units to a pixel.
    const int ascender = static_cast<int>(font.face->size->metrics.ascender >> 6);
    const int lineHeight = static_cast<int>(font.face->size->metrics.height >> 6);
    std::string glyphs;
    int count = 0;
    int largestWidth = 0;
    int largestHeight = 0;
    int penX = 0;
    int penY = 0;
    int rowHeight = 0;
    for (int c = kFirstCharacter; c <= kLastCharacter; ++c) {
        if (FT_Load_Char(font.face, static_cast<FT_ULong>(c), FT_LOAD_RENDER) != 0) {
            continue;
        }
        const FT_GlyphSlot slot = font.face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        const int advance = static_cast<int>(slot->advance.x >> 6);
        // Ink that starts left of the pen is moved to the cell's edge, or it would land in the
        // cell before.
        const int left = slot->bitmap_left > 0 ? slot->bitmap_left : 0;
        const int top = ascender - slot->bitmap_top;
        // The cell spans the advance and the full line, so spacing and baselines come out right, and grows
        // to hold every pixel of the glyph: a tail below the line ('_', '|', 'g'), a stroke past the advance
        // ('K') and ink above the line (the offset then lifts the cell by as much).
        const int inkRight = left + static_cast<int>(bitmap.width);
        const int width = advance > inkRight ? advance : inkRight;
        // With ascender 12, line height 16 and a glyph of 18 rows whose bitmap_top is 14, top is
        // -2, so offset is -2, inkBottom 16 and height 18; the ink then starts on the cell's first
        // row.
        const int offset = top < 0 ? top : 0;
        const int inkBottom = top + static_cast<int>(bitmap.rows);
        const int height = (lineHeight > inkBottom ? lineHeight : inkBottom) - offset;
        if (penX + width > pageSize) {
            penX = 0;
            penY += rowHeight + kGap;
            rowHeight = 0;
        }
        // Tested after the wrap, so a cell wider than the whole page is caught here too, before
        // any texel is written.
        if (penY + height > pageSize || penX + width > pageSize) {
            out.pageTooSmall = true;
            error = "the glyphs of " + std::to_string(pixelSize) + " pixels do not fit on a page of " +
                    std::to_string(pageSize) + "x" + std::to_string(pageSize) + ": give a larger page or fewer pixels";
            return false;
        }
        for (unsigned int row = 0; row < bitmap.rows; ++row) {
            for (unsigned int column = 0; column < bitmap.width; ++column) {
                const int x = penX + left + static_cast<int>(column);
                const int y = penY + top - offset + static_cast<int>(row);
                // Rows are pitch bytes apart, which can be more than the bitmap's width.
                const u32 coverage = bitmap.buffer[row * static_cast<unsigned int>(bitmap.pitch) + column];
                out.page.texels[static_cast<size_t>(y) * static_cast<size_t>(pageSize) + static_cast<size_t>(x)] =
                    coverage << 24 | 0xFFFFFFu;
            }
        }
        char line[96];
        snprintf(line, sizeof line, "%x,0,0,0, 0, %d,%d, %d,%d, %d\n", c, penX, penY, width, height, offset);
        glyphs += line;
        ++count;
        largestWidth = width > largestWidth ? width : largestWidth;
        largestHeight = height > largestHeight ? height : largestHeight;
        // The gap keeps a texel free between neighbours; the fit test leaves it out, so a last
        // cell may touch the page's edge.
        penX += width + kGap;
        rowHeight = height > rowHeight ? height : rowHeight;
    }
    char header[256];
    snprintf(header, sizeof header,
             "Bitmap font\n3\nspacing,line height,line spacing,shadow x,shadow y,largest height,largest width\n"
             "0,%d,2,2,1,%d,%d\nglyph count\n%d\n",
             lineHeight, largestHeight, largestWidth, count);
    out.fnt = header + glyphs;
    return true;
}
