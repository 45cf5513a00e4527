// The console's ROM font as the OS hands it out: one font per console encoding, loaded into a buffer
// the program provides, with a sheet of glyph cells the graphics library can texture from.
//
// This console's font is our own Latin-1 bitmap font (0x20 to 0x7E and 0xA0 to 0xFF; the codes between
// show the invalid character): the glyphs are drawn at twice their design size into 16 x 24 cells of a
// 4-bit intensity sheet, and each glyph carries its own advance width. Shift-JIS consoles are not stood in for; the OS always reports ANSI.
#pragma once

#include "sdk/types.h"

enum {
    OS_FONT_ENCODE_ANSI = 0,
    OS_FONT_ENCODE_SJIS = 1,
};

// Bytes a font buffer must have for each encoding.
constexpr u32 OS_FONT_SIZE_ANSI = 131360;
constexpr u32 OS_FONT_SIZE_SJIS = 1183488;

// The loaded font, at the start of the program's buffer. Offsets count from the header's first byte.
struct OSFontHeader {
    u16 fontType;
    u16 firstChar;
    u16 lastChar;
    u16 invalidChar;
    u16 ascent;
    u16 descent;
    u16 width;       // widest glyph
    u16 leading;
    u16 cellWidth;
    u16 cellHeight;
    u32 sheetSize;   // bytes of the sheet image
    u16 sheetFormat; // GX texel format of the sheet
    u16 sheetColumn; // cells per row of the sheet
    u16 sheetRow;    // rows of cells
    u16 sheetWidth;  // sheet size in texels
    u16 sheetHeight;
    u16 reserved;
    u32 widthTable;  // offset of one advance width (u8) per character from firstChar
    u32 sheetImage;  // offset of the sheet, 32-byte aligned
};

u16 OSGetFontEncode();
// Unpacks the console's font into the buffer (at least OS_FONT_SIZE_ANSI bytes, 32-byte aligned);
// FALSE when the buffer is unusable.
BOOL OSInitFont(OSFontHeader* fontData);
// The glyph of the character at string: its sheet, the top-left texel of its cell and its advance
// width. Characters the font does not have give the invalid character's glyph. Returns the next
// character of the string.
const char* OSGetFontTexture(const char* string, void** image, s32* x, s32* y, s32* width);
// The advance width of the character at string; returns the next character.
const char* OSGetFontWidth(const char* string, s32* width);
