/*
 * Renders a Latin-1 bitmap font from glyph rows drawn as text, then answers lookups against the
 * result. OSInitFont lays out header, width table and sheet in the caller's buffer, and for each
 * character code builds a small ink bitmap, from a direct design or a base letter plus accent, and
 * enlarges it into that character's sheet cell. It keeps the buffer's address in sLoadedFont, so
 * the buffer must stay alive and unchanged while OSGetFontTexture and OSGetFontWidth are in use.
 * Until a call to it has succeeded, those two return the string they were given and write no
 * outputs.
 */
#include "sdk/os/os_font.h"

#include "sdk/gx/gx_enum.h"

#include <cstring>

namespace {

// Design grid of a glyph, in font pixels: rows 0-1 hold the accents of capitals, row 2 is a gap,
// rows 3-9 the body (capital height), rows 10-11 the descender. Lower case letters start their
// x-height at row 5 and take their accents at rows 2-3.
constexpr int kGridRows = 12;
constexpr int kBodyRow = 3;
// Together with the one font pixel of spacing this fills a cell exactly: (7 + 1) * 2 = 16 texels.
// A wider glyph would need a larger kCellWidth, or its ink would run into the next cell.
constexpr int kMaxGlyphWidth = 7;
// Every font pixel is drawn as a 2 x 2 block of texels.
constexpr int kPixelScale = 2;
constexpr int kCellWidth = 16;
constexpr int kCellHeight = kGridRows * kPixelScale;
constexpr int kFirstChar = 0x20;
constexpr int kLastChar = 0xFF;
constexpr int kCharCount = kLastChar - kFirstChar + 1;
constexpr int kSheetColumns = 16;
// Rounds up so a partly filled last row still gets cells. The present range gives 224 characters,
// which is 14 full rows and a sheet of 256 x 336 texels.
constexpr int kSheetRows = (kCharCount + kSheetColumns - 1) / kSheetColumns;
constexpr int kSheetWidth = kSheetColumns * kCellWidth;
constexpr int kSheetHeight = kSheetRows * kCellHeight;
// Two 4-bit texels share a byte, so 256 * 336 / 2 = 43008 bytes.
constexpr u32 kSheetBytes = kSheetWidth * kSheetHeight / 2;
constexpr int kSpaceWidth = 3;
// Must name a character that has a design: glyphCode falls back to it without checking its width.
constexpr u16 kInvalidChar = '?';

// One designed glyph: its character, the body row its first row lands on (0 is the capital top,
// 2 the x-height top) and its rows, separated by '|', '#' for ink.
struct GlyphDesign {
    u8 code;
    u8 firstRow;
    const char* rows;
};

// Searched from the top by code, so the order is free, but the first of two entries with the same
// code would win. No row may be wider than kMaxGlyphWidth, and firstRow plus the row count may not
// exceed 9, because stamp drops ink outside the grid.
const GlyphDesign kGlyphs[] = {
    {'!', 0, "#|#|#|#|#|.|#"},
    {'"', 0, "#.#|#.#"},
    {'#', 0, ".#.#.|.#.#.|#####|.#.#.|#####|.#.#.|.#.#."},
    {'$', 0, "..#..|.####|#.#..|.###.|..#.#|####.|..#.."},
    {'%', 0, "##..#|##..#|...#.|..#..|.#...|#..##|#..##"},
    {'&', 0, ".##..|#..#.|#.#..|.#...|#.#.#|#..#.|.##.#"},
    {'\'', 0, "#|#"},
    {'(', 0, "..#|.#.|#..|#..|#..|.#.|..#"},
    {')', 0, "#..|.#.|..#|..#|..#|.#.|#.."},
    {'*', 1, "..#..|#.#.#|.###.|#.#.#|..#.."},
    {'+', 1, "..#..|..#..|#####|..#..|..#.."},
    {',', 5, ".#|.#|#."},
    {'-', 3, "####"},
    {'.', 6, "#"},
    {'/', 0, "....#|...#.|...#.|..#..|.#...|.#...|#...."},
    {'0', 0, ".###.|#...#|#..##|#.#.#|##..#|#...#|.###."},
    {'1', 0, ".#.|##.|.#.|.#.|.#.|.#.|###"},
    {'2', 0, ".###.|#...#|....#|...#.|..#..|.#...|#####"},
    {'3', 0, "#####|...#.|..#..|...#.|....#|#...#|.###."},
    {'4', 0, "...#.|..##.|.#.#.|#..#.|#####|...#.|...#."},
    {'5', 0, "#####|#....|####.|....#|....#|#...#|.###."},
    {'6', 0, "..##.|.#...|#....|####.|#...#|#...#|.###."},
    {'7', 0, "#####|....#|...#.|..#..|.#...|.#...|.#..."},
    {'8', 0, ".###.|#...#|#...#|.###.|#...#|#...#|.###."},
    {'9', 0, ".###.|#...#|#...#|.####|....#|...#.|.##.."},
    {':', 2, "#|.|.|#"},
    {';', 2, ".#|..|..|.#|.#|#."},
    {'<', 0, "...#|..#.|.#..|#...|.#..|..#.|...#"},
    {'=', 2, "####|....|####"},
    {'>', 0, "#...|.#..|..#.|...#|..#.|.#..|#..."},
    {'?', 0, ".###.|#...#|....#|...#.|..#..|.....|..#.."},
    {'@', 0, ".###.|#...#|#.###|#.#.#|#.###|#....|.####"},
    {'A', 0, ".###.|#...#|#...#|#####|#...#|#...#|#...#"},
    {'B', 0, "####.|#...#|#...#|####.|#...#|#...#|####."},
    {'C', 0, ".###.|#...#|#....|#....|#....|#...#|.###."},
    {'D', 0, "####.|#...#|#...#|#...#|#...#|#...#|####."},
    {'E', 0, "#####|#....|#....|####.|#....|#....|#####"},
    {'F', 0, "#####|#....|#....|####.|#....|#....|#...."},
    {'G', 0, ".###.|#...#|#....|#.###|#...#|#...#|.####"},
    {'H', 0, "#...#|#...#|#...#|#####|#...#|#...#|#...#"},
    {'I', 0, "###|.#.|.#.|.#.|.#.|.#.|###"},
    {'J', 0, "..###|...#.|...#.|...#.|...#.|#..#.|.##.."},
    {'K', 0, "#...#|#..#.|#.#..|##...|#.#..|#..#.|#...#"},
    {'L', 0, "#....|#....|#....|#....|#....|#....|#####"},
    {'M', 0, "#...#|##.##|#.#.#|#.#.#|#...#|#...#|#...#"},
    {'N', 0, "#...#|#...#|##..#|#.#.#|#..##|#...#|#...#"},
    {'O', 0, ".###.|#...#|#...#|#...#|#...#|#...#|.###."},
    {'P', 0, "####.|#...#|#...#|####.|#....|#....|#...."},
    {'Q', 0, ".###.|#...#|#...#|#...#|#.#.#|#..#.|.##.#"},
    {'R', 0, "####.|#...#|#...#|####.|#.#..|#..#.|#...#"},
    {'S', 0, ".####|#....|#....|.###.|....#|....#|####."},
    {'T', 0, "#####|..#..|..#..|..#..|..#..|..#..|..#.."},
    {'U', 0, "#...#|#...#|#...#|#...#|#...#|#...#|.###."},
    {'V', 0, "#...#|#...#|#...#|#...#|#...#|.#.#.|..#.."},
    {'W', 0, "#...#|#...#|#...#|#.#.#|#.#.#|#.#.#|.#.#."},
    {'X', 0, "#...#|#...#|.#.#.|..#..|.#.#.|#...#|#...#"},
    {'Y', 0, "#...#|#...#|.#.#.|..#..|..#..|..#..|..#.."},
    {'Z', 0, "#####|....#|...#.|..#..|.#...|#....|#####"},
    {'[', 0, "###|#..|#..|#..|#..|#..|###"},
    {'\\', 0, "#....|.#...|.#...|..#..|...#.|...#.|....#"},
    {']', 0, "###|..#|..#|..#|..#|..#|###"},
    {'^', 0, "..#..|.#.#.|#...#"},
    {'_', 7, "#####"},
    {'`', 0, "#.|.#"},
    {'a', 2, ".###.|....#|.####|#...#|.####"},
    {'b', 0, "#....|#....|#.##.|##..#|#...#|#...#|####."},
    {'c', 2, ".###.|#....|#....|#...#|.###."},
    {'d', 0, "....#|....#|.##.#|#..##|#...#|#...#|.####"},
    {'e', 2, ".###.|#...#|#####|#....|.###."},
    {'f', 0, "..##.|.#..#|.#...|###..|.#...|.#...|.#..."},
    {'g', 2, ".####|#...#|#...#|#...#|.####|....#|.###."},
    {'h', 0, "#....|#....|#.##.|##..#|#...#|#...#|#...#"},
    {'i', 0, ".#.|...|##.|.#.|.#.|.#.|###"},
    {'j', 0, "...#|....|..##|...#|...#|...#|...#|#..#|.##."},
    {'k', 0, "#....|#....|#..#.|#.#..|##...|#.#..|#..#."},
    {'l', 0, "##.|.#.|.#.|.#.|.#.|.#.|###"},
    {'m', 2, "##.#.|#.#.#|#.#.#|#...#|#...#"},
    {'n', 2, "#.##.|##..#|#...#|#...#|#...#"},
    {'o', 2, ".###.|#...#|#...#|#...#|.###."},
    {'p', 2, "####.|#...#|#...#|#...#|####.|#....|#...."},
    {'q', 2, ".####|#...#|#...#|#...#|.####|....#|....#"},
    {'r', 2, "#.##.|##..#|#....|#....|#...."},
    {'s', 2, ".####|#....|.###.|....#|####."},
    {'t', 0, ".#...|.#...|####.|.#...|.#...|.#..#|..##."},
    {'u', 2, "#...#|#...#|#...#|#..##|.##.#"},
    {'v', 2, "#...#|#...#|#...#|.#.#.|..#.."},
    {'w', 2, "#...#|#...#|#.#.#|#.#.#|.#.#."},
    {'x', 2, "#...#|.#.#.|..#..|.#.#.|#...#"},
    {'y', 2, "#...#|#...#|#...#|#...#|.####|....#|.###."},
    {'z', 2, "#####|...#.|..#..|.#...|#####"},
    {'{', 0, "..#|.#.|.#.|#..|.#.|.#.|..#"},
    {'|', 0, "#|#|#|#|#|#|#|#"},
    {'}', 0, "#..|.#.|.#.|..#|.#.|.#.|#.."},
    {'~', 2, ".#...|#.#.#|...#."},
    {0xA1, 0, "#|.|#|#|#|#|#"},
    {0xA2, 1, "..#..|.####|#.#..|#.#..|.####|..#.."},
    {0xA3, 0, "..##.|.#..#|.#...|###..|.#...|.#..#|#.##."},
    {0xA4, 1, "#...#|.###.|.#.#.|.###.|#...#"},
    {0xA5, 0, "#...#|.#.#.|#####|..#..|#####|..#..|..#.."},
    {0xA6, 0, "#|#|#|.|#|#|#"},
    {0xA7, 0, ".###|#...|.##.|#..#|.##.|...#|###."},
    {0xA8, 0, "#.#"},
    {0xA9, 0, ".#####.|#.....#|#.###.#|#.#...#|#.###.#|#.....#|.#####."},
    {0xAA, 0, "##.|..#|###|#.#|###|...|###"},
    {0xAB, 2, ".#.#|#.#.|.#.#"},
    {0xAC, 3, "####|...#"},
    {0xAE, 0, ".#####.|#.....#|#.##..#|#.#.#.#|#.##..#|#.#.#.#|.#####."},
    {0xAF, 0, "#####"},
    {0xB0, 0, ".#.|#.#|.#."},
    {0xB1, 1, "..#..|..#..|#####|..#..|..#..|#####"},
    {0xB2, 0, "##.|..#|.#.|###"},
    {0xB3, 0, "##.|.##|..#|##."},
    {0xB4, 0, ".#|#."},
    {0xB5, 2, "#...#|#...#|#...#|#..##|###.#|#....|#...."},
    {0xB6, 0, ".####|###.#|###.#|.##.#|..#.#|..#.#|..#.#"},
    {0xB7, 3, "#"},
    {0xB8, 7, ".#|#."},
    {0xB9, 0, ".#|##|.#|.#"},
    {0xBA, 0, ".#.|#.#|.#.|...|###"},
    {0xBB, 2, "#.#.|.#.#|#.#."},
    {0xBC, 0, "#....#.|#...#..|#..#...|..#..#.|.#..##.|#..#.#.|...####"},
    {0xBD, 0, "#....#.|#...#..|#..#...|..#.##.|.#...#|#...#..|...###."},
    {0xBE, 0, "##...#.|.#..#..|##.#...|..#..#.|.#..##.|#..#.#.|...####"},
    {0xBF, 0, "..#..|.....|..#..|.#...|#....|#...#|.###."},
    {0xC6, 0, ".####|#.#..|#.#..|#####|#.#..|#.#..|#.###"},
    {0xD0, 0, ".####.|.#...#|.#...#|###..#|.#...#|.#...#|.####."},
    {0xD7, 1, "#...#|.#.#.|..#..|.#.#.|#...#"},
    {0xD8, 0, ".###.|#..##|#.#.#|#.#.#|#.#.#|##..#|.###."},
    {0xDE, 0, "#....|####.|#...#|#...#|####.|#....|#...."},
    {0xDF, 0, ".##..|#..#.|#..#.|#.##.|#...#|#...#|#.##."},
    {0xE6, 2, "##.#.|..#.#|.####|#.#..|.#.##"},
    {0xF0, 0, "#.#..|.#...|#.#..|...#.|.####|#...#|.###."},
    {0xF7, 1, "..#..|.....|#####|.....|..#.."},
    {0xF8, 2, ".###.|#..##|#.#.#|##..#|.###."},
    {0xFE, 0, "#....|#....|####.|#...#|#...#|#...#|####.|#....|#...."},
    // Dotless i, only a base for the accented i's; its code is one the font does not show.
    {0x01, 2, "##.|.#.|.#.|.#.|###"},
};

// The values index kAccents, so both lists must keep the same order.
enum EAccent {
    kGrave,
    kAcute,
    kCircumflex,
    kTilde,
    kDiaeresis,
    kRing,
    kCedilla,
};

// Accent shapes: rows over the glyph (the last row sits just above the gap), or under it for the
// cedilla.
struct AccentDesign {
    const char* rows;
    // Has to match the number of rows in the string: composeGlyph uses it to find the starting
    // row, while stamp draws until the string ends.
    int rowCount;
};

const AccentDesign kAccents[] = {
    {"#.|.#", 2},     // grave
    {".#|#.", 2},     // acute
    {".#.|#.#", 2},   // circumflex
    {".#.#|#.#.", 2}, // tilde
    {"#.#", 1},       // diaeresis
    {".#.|#.#|.#.", 3}, // ring
    {".#|#.", 2},     // cedilla
};

// The base is looked up in kGlyphs only, so it can't itself be a composed character. A base
// without a design makes composeGlyph fail, and the character then shows as the invalid one.
struct ComposedGlyph {
    u8 code;
    u8 base;
    u8 accent;
};

const ComposedGlyph kComposed[] = {
    {0xC0, 'A', kGrave},  {0xC1, 'A', kAcute},     {0xC2, 'A', kCircumflex}, {0xC3, 'A', kTilde},
    {0xC4, 'A', kDiaeresis}, {0xC5, 'A', kRing},   {0xC7, 'C', kCedilla},    {0xC8, 'E', kGrave},
    {0xC9, 'E', kAcute},  {0xCA, 'E', kCircumflex}, {0xCB, 'E', kDiaeresis}, {0xCC, 'I', kGrave},
    {0xCD, 'I', kAcute},  {0xCE, 'I', kCircumflex}, {0xCF, 'I', kDiaeresis}, {0xD1, 'N', kTilde},
    {0xD2, 'O', kGrave},  {0xD3, 'O', kAcute},     {0xD4, 'O', kCircumflex}, {0xD5, 'O', kTilde},
    {0xD6, 'O', kDiaeresis}, {0xD9, 'U', kGrave},  {0xDA, 'U', kAcute},      {0xDB, 'U', kCircumflex},
    {0xDC, 'U', kDiaeresis}, {0xDD, 'Y', kAcute},  {0xE0, 'a', kGrave},      {0xE1, 'a', kAcute},
    {0xE2, 'a', kCircumflex}, {0xE3, 'a', kTilde}, {0xE4, 'a', kDiaeresis},  {0xE5, 'a', kRing},
    {0xE7, 'c', kCedilla}, {0xE8, 'e', kGrave},    {0xE9, 'e', kAcute},      {0xEA, 'e', kCircumflex},
    {0xEB, 'e', kDiaeresis}, {0xEC, 0x01, kGrave}, {0xED, 0x01, kAcute},     {0xEE, 0x01, kCircumflex},
    {0xEF, 0x01, kDiaeresis}, {0xF1, 'n', kTilde}, {0xF2, 'o', kGrave},      {0xF3, 'o', kAcute},
    {0xF4, 'o', kCircumflex}, {0xF5, 'o', kTilde}, {0xF6, 'o', kDiaeresis},  {0xF9, 'u', kGrave},
    {0xFA, 'u', kAcute},  {0xFB, 'u', kCircumflex}, {0xFC, 'u', kDiaeresis}, {0xFD, 'y', kAcute},
    {0xFF, 'y', kDiaeresis},
};

// A glyph being built: ink per font pixel of the design grid.
struct Bitmap {
    u8 ink[kGridRows][kMaxGlyphWidth];
    int width;
};

// Counts the characters up to the next separator or the end of the string, so the caller can tell
// from row[width] whether another row follows.
int rowWidth(const char* row)
{
    int width = 0;
    while (row[width] != '\0' && row[width] != '|') {
        ++width;
    }
    return width;
}

// Draws rows of '#' into the bitmap at the grid position; returns the widest row.
int stamp(Bitmap& bitmap, const char* rows, int gridRow, int column)
{
    int widest = 0;
    for (const char* row = rows; gridRow < kGridRows; ++gridRow) {
        const int width = rowWidth(row);
        // Ink beyond the right edge is clipped here and ink left of column 0 by the test below, so
        // a column that is negative or too large can't write outside the array. The returned width
        // still counts clipped columns.
        for (int x = 0; x < width && column + x < kMaxGlyphWidth; ++x) {
            if (row[x] == '#' && column + x >= 0) {
                bitmap.ink[gridRow][column + x] = 1;
            }
        }
        widest = width > widest ? width : widest;
        // The last row ends in the terminator, not a separator. Stepping on by width + 1 from
        // there would read past the string.
        if (row[width] == '\0') {
            break;
        }
        row += width + 1;
    }
    return widest;
}

const GlyphDesign* findDesign(u8 code)
{
    for (const GlyphDesign& design : kGlyphs) {
        if (design.code == code) {
            return &design;
        }
    }
    return nullptr;
}

// The widest row becomes the glyph's width, which later sets its advance. The result is always
// true, so buildGlyph can return it directly.
bool drawDesign(Bitmap& bitmap, const GlyphDesign& design)
{
    bitmap.width = stamp(bitmap, design.rows, kBodyRow + design.firstRow, 0);
    return true;
}

// Draws the base letter first because its width is needed to centre the accent. The accent's own
// width is not added, so an accented letter advances exactly as far as its base.
bool composeGlyph(Bitmap& bitmap, u8 code)
{
    for (const ComposedGlyph& composed : kComposed) {
        if (composed.code != code) {
            continue;
        }
        const GlyphDesign* base = findDesign(composed.base);
        if (base == nullptr) {
            return false;
        }
        drawDesign(bitmap, *base);
        const AccentDesign& accent = kAccents[composed.accent];
        const int accentWidth = rowWidth(accent.rows);
        // Integer division leans odd gaps to the left: a 2-wide grave over a 5-wide A gives (5 -
        // 2) / 2 = 1.
        const int column = (bitmap.width - accentWidth) / 2;
        if (composed.accent == kCedilla) {
            // Row 3 + 7 = 10 is the first one under the baseline, so the two cedilla rows fill 10
            // and 11, the last of the grid. The extra column moves the 2-wide shape from 1 to 2
            // under a 5-wide C.
            stamp(bitmap, accent.rows, kBodyRow + 7, column + (accentWidth == 2 ? 1 : 0));
            return true;
        }
        // Capitals carry their accents over the gap row, lower case letters over their x-height.
        const bool capital = base->firstRow == 0;
        // A first row of 0 stands for a capital, which holds for the bases in kComposed. A tall
        // lower case letter such as b also starts at row 0 and would get its accent at capital
        // height.
        const int lastRow = capital ? 1 : 3;
        // Aligns the accent's bottom with lastRow. Over a capital, a 2-row accent starts at row 0
        // and the diaeresis at row 1. The 3-row ring would start at -1, so it is held at 0 and
        // also takes the gap row; over a lower case letter it fits in rows 1 to 3.
        stamp(bitmap, accent.rows, lastRow - accent.rowCount + 1 < 0 ? 0 : lastRow - accent.rowCount + 1, column);
        return true;
    }
    return false;
}

// Tries blanks first, then whole designs, then composed letters. False means the font has no such
// character, as for 0x7F to 0x9F.
bool buildGlyph(Bitmap& bitmap, u8 code)
{
    // The caller passes an uninitialised bitmap, and stamp only ever sets ink, so old values would
    // show up as stray pixels.
    memset(&bitmap, 0, sizeof bitmap);
    if (code == ' ' || code == 0xA0) {
        bitmap.width = kSpaceWidth;
        return true;
    }
    if (code == 0xAD) {
        // The soft hyphen shows as a hyphen.
        code = '-';
    }
    const GlyphDesign* design = findDesign(code);
    if (design != nullptr) {
        return drawDesign(bitmap, *design);
    }
    return composeGlyph(bitmap, code);
}

// Sets one texel of the 4-bit intensity sheet, laid out in the console's 8 x 8 texel tiles.
void setTexel(u8* sheet, int x, int y, u8 intensity)
{
    const int tilesPerRow = kSheetWidth / 8;
    // A tile holds 64 texels in 32 bytes, and tiles run left to right, 32 to a row. Texel (17, 25)
    // lies in tile 3 * 32 + 2 = 98, at byte 3136 of the sheet; inside the tile it is (1, 1), so
    // byte (8 + 1) / 2 = 4, low half.
    u8* tile = sheet + ((y / 8) * tilesPerRow + x / 8) * 32;
    u8& pair = tile[((y & 7) * 8 + (x & 7)) / 2];
    // The even texel of a pair sits in the high four bits, the odd one in the low four. The other
    // half is kept, and intensity must be 0 to 15 or it would spill into it.
    if ((x & 1) != 0) {
        pair = static_cast<u8>((pair & 0xF0) | intensity);
    } else {
        pair = static_cast<u8>((pair & 0x0F) | (intensity << 4));
    }
}

// Gives the top-left texel of a character's cell. For 'A', 0x41 - 0x20 = 33, so column 1 and row
// 2, at (16, 48). Codes below kFirstChar are not handled; callers pass codes within the font's
// range.
void cellOrigin(int code, int& x, int& y)
{
    const int index = code - kFirstChar;
    x = (index % kSheetColumns) * kCellWidth;
    y = (index / kSheetColumns) * kCellHeight;
}

// Borrowed from the caller of OSInitFont and never freed here. A later successful call replaces
// it; a failed one leaves the previous font in use.
const OSFontHeader* sLoadedFont = nullptr;

// Works only for powers of two, since the mask clears the low bits: alignUp(268, 32) is 299 with
// its low five bits cleared, 288.
u32 alignUp(u32 value, u32 alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

int glyphCode(const OSFontHeader& font, u8 c)
{
    if (c < font.firstChar || c > font.lastChar) {
        return font.invalidChar;
    }
    const u8* widths = reinterpret_cast<const u8*>(&font) + font.widthTable;
    // Codes the font leaves empty (no width) show the invalid character.
    return widths[c - font.firstChar] == 0 ? font.invalidChar : c;
}

}  // namespace

u16 OSGetFontEncode()
{
    return OS_FONT_ENCODE_ANSI;
}

BOOL OSInitFont(OSFontHeader* fontData)
{
    // The sheet's offset is a multiple of 32, so its address is 32-byte aligned only if the buffer
    // is too.
    if (fontData == nullptr || (reinterpret_cast<uintptr_t>(fontData) & 31) != 0) {
        return FALSE;
    }
    u8* base = reinterpret_cast<u8*>(fontData);
    const u32 widthTable = alignUp(sizeof(OSFontHeader), 4);
    const u32 sheetImage = alignUp(widthTable + kCharCount, 32);
    // The header's 44 bytes and 224 widths end at 268, the sheet starts at 288 and everything ends
    // at 43296, well below the limit. The check guards against growing the tables; the real size
    // of the buffer is the caller's responsibility.
    if (sheetImage + kSheetBytes > OS_FONT_SIZE_ANSI) {
        return FALSE;
    }
    // The zeros matter later: a width of 0 marks a character without a glyph, and only inked
    // texels are written to the sheet.
    memset(base, 0, sheetImage + kSheetBytes);
    OSFontHeader& font = *fontData;
    font.fontType = 0;
    font.firstChar = kFirstChar;
    font.lastChar = kLastChar;
    font.invalidChar = kInvalidChar;
    // Counts from the top of the cell, accent rows included, down to the baseline: (3 + 7) * 2 =
    // 20 texels. The descent takes the remaining 4, so the two add up to the cell height of 24.
    font.ascent = (kBodyRow + 7) * kPixelScale;
    font.descent = (kGridRows - kBodyRow - 7) * kPixelScale;
    font.leading = kCellHeight;
    font.cellWidth = kCellWidth;
    font.cellHeight = kCellHeight;
    font.sheetSize = kSheetBytes;
    font.sheetFormat = GX_TF_I4;
    font.sheetColumn = kSheetColumns;
    font.sheetRow = kSheetRows;
    font.sheetWidth = kSheetWidth;
    font.sheetHeight = kSheetHeight;
    font.widthTable = widthTable;
    font.sheetImage = sheetImage;

    u8* widths = base + widthTable;
    u8* sheet = base + sheetImage;
    u16 widest = 0;
    for (int code = kFirstChar; code <= kLastChar; ++code) {
        Bitmap bitmap;
        if (!buildGlyph(bitmap, static_cast<u8>(code))) {
            // Leaves the width at 0, which glyphCode takes as the sign to show the invalid
            // character.
            continue;
        }
        // One font pixel of space follows every glyph.
        const u16 advance = static_cast<u16>((bitmap.width + 1) * kPixelScale);
        // Fits a byte, as the widest glyph advances 16 texels. A space gives (3 + 1) * 2 = 8.
        widths[code - kFirstChar] = static_cast<u8>(advance);
        widest = advance > widest ? advance : widest;
        int cellX;
        int cellY;
        cellOrigin(code, cellX, cellY);
        for (int row = 0; row < kGridRows; ++row) {
            for (int column = 0; column < kMaxGlyphWidth; ++column) {
                if (bitmap.ink[row][column] == 0) {
                    continue;
                }
                for (int dy = 0; dy < kPixelScale; ++dy) {
                    for (int dx = 0; dx < kPixelScale; ++dx) {
                        setTexel(sheet, cellX + column * kPixelScale + dx, cellY + row * kPixelScale + dy, 15);
                    }
                }
            }
        }
    }
    font.width = widest;
    // Set only once the buffer is complete, so lookups never see a half-built font through a first
    // call.
    sLoadedFont = fontData;
    return TRUE;
}

const char* OSGetFontTexture(const char* string, void** image, s32* x, s32* y, s32* width)
{
    if (string == nullptr || sLoadedFont == nullptr) {
        return string;
    }
    const OSFontHeader& font = *sLoadedFont;
    // The cast keeps Latin-1 codes from 0x80 up positive where char is signed; 0xE9 would
    // otherwise arrive as a negative number.
    const int code = glyphCode(font, static_cast<u8>(*string));
    int cellX;
    int cellY;
    cellOrigin(code, cellX, cellY);
    // Each output is optional. The image is the start of the whole sheet, the same for every
    // character; x and y pick out the cell.
    if (image != nullptr) {
        *image = const_cast<u8*>(reinterpret_cast<const u8*>(&font) + font.sheetImage);
    }
    if (x != nullptr) {
        *x = cellX;
    }
    if (y != nullptr) {
        *y = cellY;
    }
    if (width != nullptr) {
        *width = reinterpret_cast<const u8*>(&font)[font.widthTable + (code - font.firstChar)];
    }
    // Stays on the terminator so a caller can't be led past the end of the string. The outputs
    // then describe the invalid character, since 0 lies below firstChar.
    return *string != '\0' ? string + 1 : string;
}

const char* OSGetFontWidth(const char* string, s32* width)
{
    return OSGetFontTexture(string, nullptr, nullptr, nullptr, width);
}
