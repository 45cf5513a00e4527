/*
 * Loads four font objects and publishes them under several role pointers, so some roles share one
 * object and its scale. Register the file name hooks before initFonts, which asks them once per
 * call. cacheFonts and scaleFontsToScreenResolution work on whatever is loaded and skip null
 * entries, and killFonts ends the life of all four objects.
 */
#include "ui/elements/game_fonts.h"

#include "foundation/core/fatal.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "render/bit_font.h"
#include "render/mini3d.h"

#include <cstdio>
#include <new>

CBitFont* gQMLargeFont = nullptr;
CBitFont* gQMMediumFont = nullptr;
CBitFont* gQMSmallFont = nullptr;
CBitFont* gMatrixFont = nullptr;
CBitFont* gMediumFont = nullptr;
CBitFont* gSmallFont = nullptr;
CBitFont* gHudFont = nullptr;
float gFontScale = 1.0f;

const char* const kNDATitleFontName = "ui\\font_QM_small";
const char* kTitleFontName = kNDATitleFontName;
const char* kMediumFontName = kNDATitleFontName;
const char* kSmallFontName = kNDATitleFontName;
const char* kHudFontName = kNDATitleFontName;
const char* kMatrixFontName = kNDATitleFontName;

namespace {

const int kGameSpaceWidth = 10;

void holdNothing(bool /*enable*/) {}

// Holds the addresses of the owning pointers, so loops see fonts loaded later. Role pointers stay
// out, or killFonts would delete an object twice.
CBitFont** const kLoadedFonts[] = {&gQMLargeFont, &gQMMediumFont, &gQMSmallFont, &gMatrixFont};

const char* fontFileName(TFontFileNameHook hook, const char* unset)
{
    return hook != nullptr ? hook() : unset;
}

}  // namespace

TLoadingScreenRenderHook gFontCacheLoadingScreenHook = holdNothing;
SFontFileNameHooks gFontFileNameHooks = {nullptr, nullptr, nullptr};

CBitFont* loadFont(const char* name)
{
    // The nothrow form returns null, which lets the failure be reported with the font's name.
    CBitFont* const font = new (std::nothrow) CBitFont;
    if (font == nullptr) {
        GTFO_AT("dfont", 116, "Could not allocate memory for font %s.", name);
    }
    char fileName[256];
    snprintf(fileName, sizeof fileName, "%s.fnt", name);
    if (!font->loadFnt(fileName)) {
        GTFO_AT("dfont", 123, "Could not load font %s.", fileName);
    }
    font->setSpaceWidth(kGameSpaceWidth);
    return font;
}

void initFonts()
{
    gQMLargeFont = loadFont(fontFileName(gFontFileNameHooks.large, kTitleFontName));
    gQMMediumFont = loadFont(fontFileName(gFontFileNameHooks.medium, kMediumFontName));
    gQMSmallFont = loadFont(fontFileName(gFontFileNameHooks.small, kSmallFontName));
    gMatrixFont = loadFont(kMatrixFontName);
    // From here on these are aliases: small, HUD and debug text are one object, so scaling one
    // scales all three.
    gTitleFont = gQMLargeFont;
    gMediumFont = gQMMediumFont;
    gSmallFont = gQMSmallFont;
    gHudFont = gQMSmallFont;
    gDebugFont = gQMSmallFont;
}

void scaleFontsToScreenResolution()
{
    const float byHeight = static_cast<float>(PIXY) / 480.0f;
    const float byWidth = static_cast<float>(PIXX) / 640.0f;
    // The smaller ratio keeps the 640 by 480 layout inside the screen: 1280 by 720 gives 1.5 and
    // 2.0, so 1.5 is used.
    const float s = byHeight < byWidth ? byHeight : byWidth;
    gFontScale = s;
    for (CBitFont** font : kLoadedFonts) {
        if (*font != nullptr) {
            (*font)->setScale(s);
        }
    }
    // A new defaultScale here is what the large and medium look-ups in cFontManager multiply by
    // their factor.
    CBitFont* const based[] = {gQMLargeFont, gQMMediumFont};
    for (CBitFont* font : based) {
        if (font != nullptr) {
            font->setScale(s);
            font->defaultScale = s;
        }
    }
}

void cacheFonts()
{
    gFontCacheLoadingScreenHook(false);
    for (CBitFont** font : kLoadedFonts) {
        if (*font != nullptr) {
            DynamicString error;
            CStrList dependencies;
            (*font)->cache(error, dependencies);
        }
    }
    scaleFontsToScreenResolution();
    gFontCacheLoadingScreenHook(true);
}

void killFonts()
{
    for (CBitFont** font : kLoadedFonts) {
        // Deleting null does nothing, so this may run before initFonts or twice.
        delete *font;
        *font = nullptr;
    }
    gTitleFont = nullptr;
    gMediumFont = nullptr;
    gSmallFont = nullptr;
    gHudFont = nullptr;
    gDebugFont = nullptr;
}
