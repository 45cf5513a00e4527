// The game's four bitmap fonts, loaded once and published under the role names its text drawing uses.
#pragma once

class CBitFont;

extern CBitFont* gQMLargeFont;
extern CBitFont* gQMMediumFont;
extern CBitFont* gQMSmallFont;
extern CBitFont* gMatrixFont;
// Role names (gTitleFont, the large font, and gDebugFont are declared with CBitFont).
extern CBitFont* gMediumFont;
extern CBitFont* gSmallFont;
extern CBitFont* gHudFont;
// The screen scale last applied.
extern float gFontScale;

// Font names, without extension.
extern const char* const kNDATitleFontName;
extern const char* kTitleFontName;
extern const char* kMediumFontName;
extern const char* kSmallFontName;
extern const char* kHudFontName;
extern const char* kMatrixFontName;

// Holds the loading screen's drawing off (false) while the fonts re-cache and lets it draw again
// (true) after; the game, which owns the loading screen, registers it at start-up. Unset, nothing
// is held.
typedef void (*TLoadingScreenRenderHook)(bool enable);
extern TLoadingScreenRenderHook gFontCacheLoadingScreenHook;

// The project names the files of the large, medium and small fonts; the game, which knows the
// project, registers these at start-up. An unset entry takes the font's constant name.
typedef const char* (*TFontFileNameHook)();
struct SFontFileNameHooks {
    TFontFileNameHook large;
    TFontFileNameHook medium;
    TFontFileNameHook small;
};
extern SFontFileNameHooks gFontFileNameHooks;

// Loads the large, medium and small fonts by the project's names and the matrix font, and sets the
// role names.
void initFonts();
// Loads "<name>.fnt"; a font that cannot be made or read stops the program.
CBitFont* loadFont(const char* name);
// Re-caches the fonts' pages and applies the screen scale, with the loading screen held off.
void cacheFonts();
// The smaller of PIXY / 480 and PIXX / 640 on every font; the large and medium fonts keep it as
// their default scale.
void scaleFontsToScreenResolution();
// Deletes the four fonts and clears every pointer.
void killFonts();
