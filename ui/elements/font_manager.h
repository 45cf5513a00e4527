// The nine font types of the native screens, mapped onto the game's four bitmap fonts, and the word
// wrapper that fills an array of fixed-size lines.
#pragma once

class CBitFont;

class cFontManager {
public:
    enum eFontType {
        eFontTitle = 0,
        eFontSmall = 1,
        eFontMedium = 2,
        eFontQMLarge = 3,
        eFontQMMedium = 4,
        eFontQMSmall = 5,
        eFontHud = 6,
        eFontMatrix = 7,
        eFontDebug = 8,
    };

    // Null for a type outside the nine. The studio sizes (3 to 5) set their font object's scale on
    // every look-up, so other types sharing the object draw at the last size set.
    static CBitFont* GetFontFromEnumeration(eFontType type);
    // Wraps the text into lines of lineSize bytes at lineSize * i in lines, at most width pixels wide,
    // after the lineCount lines already there. A last line that ends with the text is written but
    // not counted: callers end their text with a newline.
    static void WrapTextToLineArray(CBitFont* font, const char* text, unsigned maxLines, unsigned lineSize, int width,
                                    char* lines, unsigned& lineCount);
};
