/*
 * Lays out and draws text with the font the OS unpacks into memory, putting button pictures where
 * tokens such as "{A}" stand. Measuring and drawing walk a line alike, trying a token first and a
 * single glyph otherwise, so centring agrees with what appears. drawText sets up blending, has
 * drawLines run for the shadow and then for the text, and restores the state; glyphs and pictures
 * end up as textured 2D quads. fontData is valid only after init, which the text calls run
 * themselves, while drawButton counts on its caller for it.
 */
#include "render/rom_font.h"

#include "foundation/files/disc_errors.h"
#include "foundation/files/file_info.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "render/gx/wiirend_textures.h"
#include "render/mini3d.h"
#include "render/texture_cache.h"
#include "render/vertex_desc.h"
#include "sdk/gx/gx_enum.h"
#include "sdk/os/os.h"
#include "sdk/os/os_font.h"

#include <cstring>
#include <new>

// gROMFont points at this static object from the start, so InitSDM has work to do only after
// ClearSDM has cleared the pointer.
constinit CROMFont myROMFont;
constinit CROMFont* gROMFont = &myROMFont;
constinit textureStruct CROMFont::buttons;

namespace {

struct SButtonToken {
    const char* token;
    SButtonTex picture;
};

// Pixels per texel at scale 1: the "{A}" picture, 37.5 texels wide, comes out 27.75 pixels wide.
constexpr float kButtonSize = 0.74f;

// The first entry that matches wins. The closing brace is part of the token, so "{Z}" cannot match
// the start of "{ZL}". "{v}" is the "{^}" rectangle with its t values swapped, and "{<}" mirrors
// "{>}" through its s values.
const SButtonToken kButtonTokens[] = {
    {"{^}", {226, 50, 253, 73, kButtonSize}},
    {"{v}", {226, 73, 253, 50, kButtonSize}},
    {"{<}", {253, 81, 228, 107, kButtonSize}},
    {"{>}", {228, 81, 253, 107, kButtonSize}},
    {"{A}", {0, 57, 37.5f, 93.5f, kButtonSize}},
    {"{B}", {38, 57, 72.5f, 98.5f, kButtonSize}},
    {"{1}", {91, 38, 118.5f, 65.5f, kButtonSize * 1.2f}},
    {"{2}", {119, 38, 146.5f, 65.5f, kButtonSize * 1.2f}},
    {"{+}", {72, 38, 90, 56, kButtonSize * 1.65f}},
    {"{-}", {51, 38, 70.5f, 56.5f, kButtonSize * 1.65f}},
    {"{C}", {147, 38, 185.5f, 65.5f, kButtonSize}},
    {"{Z}", {73, 66, 110.5f, 101.5f, kButtonSize}},
    {"{a}", {149, 66, 186.5f, 103.5f, kButtonSize}},
    {"{b}", {111, 66, 148.5f, 103.5f, kButtonSize}},
    {"{x}", {187, 38, 224.5f, 75.5f, kButtonSize}},
    {"{y}", {187, 76, 224.5f, 113.5f, kButtonSize}},
    {"{L}", {81, 107, 131.5f, 124.5f, kButtonSize * 1.2f}},
    {"{R}", {133, 107, 183.5f, 124.5f, kButtonSize * 1.2f}},
    {"{ZL}", {0, 95, 38.5f, 122.5f, kButtonSize}},
    {"{ZR}", {39, 99, 77.5f, 126.5f, kButtonSize}},
    {"{GA}", {0, 0, 37.5f, 37.5f, kButtonSize}},
    {"{GB}", {38, 5, 65.5f, 32.5f, kButtonSize * 1.15f}},
    {"{GX}", {66, 0, 89.5f, 37.5f, kButtonSize}},
    {"{GY}", {90, 0, 124.5f, 23.5f, kButtonSize}},
    {"{GZ}", {0, 38, 50.5f, 55.5f, kButtonSize}},
    {"{GL}", {125, 4, 177.5f, 37.5f, kButtonSize}},
    {"{GR}", {178, 4, 230.5f, 37.5f, kButtonSize}},
};

// The ROM font's buffer holds the largest font of the console's encoding.
u32 fontBufferBytes()
{
    return OSGetFontEncode() == OS_FONT_ENCODE_SJIS ? OS_FONT_SIZE_SJIS : OS_FONT_SIZE_ANSI;
}

float absolute(float value)
{
    return value < 0.0f ? -value : value;
}

// Characters of the line at text: up to the line feed or the end, at most the drawing limit.
int lineLength(const char* text)
{
    int length = 0;
    while (text[length] != '\0' && text[length] != '\n') {
        ++length;
    }
    return length;
}

// Tells ClearSDM whether the object came from the heap or is the static one, whose memory must not
// be freed.
bool createdBySDM = false;

}  // namespace

// Runs once until ClearSDM resets the flag. Both a lack of memory and a failed font load end in
// OSPanic, so code after a call may use fontData.
void CROMFont::init()
{
    if (initialised) {
        return;
    }
    const u32 bytes = fontBufferBytes();
    initPlatformHeap();
    // The buffer is aligned to 32 bytes and comes from the MEM2 heap, with MEM1 as the fallback.
    void* buffer = mspace_memalign(gDLMem2Base, 32, bytes);
    if (buffer == nullptr) {
        buffer = mspace_memalign(gDLMem1Base, 32, bytes);
    }
    if (buffer == nullptr) {
        OSPanic("gcutil", __LINE__, "Ins. memory to load ROM font.");
    }
    fontData = static_cast<OSFontHeader*>(buffer);
    if (!OSInitFont(fontData)) {
        OSPanic("gcutil", __LINE__, "ROM font is available in boot ROM ver 0.8 or later.");
    }
    // These defaults overwrite what a caller stored before the first init, so scale and colours
    // have to be set after it. scaleY is not touched.
    scale = 1.0f;
    colour = 0xFFFFFFFFu;
    shadowColour = 0;
    shadowOffsetX = 2.0f;
    shadowOffsetY = 2.0f;
    buttons.setName("controller_buttons.tga");
    initialised = true;
}

float CROMFont::cellHeight()
{
    init();
    return fontData->cellHeight;
}

bool CROMFont::getButtonTex(const char* text, SButtonTex& button, int& tokenLength) const
{
    if (text == nullptr || text[0] != '{') {
        return false;
    }
    for (const SButtonToken& entry : kButtonTokens) {
        // Only the token's own length is compared, so whatever text follows it does not matter.
        const size_t length = strlen(entry.token);
        if (strncmp(text, entry.token, length) == 0) {
            button = entry.picture;
            tokenLength = static_cast<int>(length);
            return true;
        }
    }
    return false;
}

float CROMFont::drawButton(float x, float y, const SButtonTex& button, bool measureOnly)
{
    // Mirrored pictures have s1 below s0, hence the absolute value: "{<}" runs from 253 to 228 and
    // is 25 * 0.74 = 18.5 pixels wide at scale 1.
    const float width = button.size * scale * absolute(button.s1 - button.s0);
    if (measureOnly || !buttonSheetReady()) {
        return width;
    }
    const float height = button.size * scale * absolute(button.t1 - button.t0);
    // Half the difference in height goes above the picture: 20 pixels in a 24 pixel cell start 2
    // below y, and a picture taller than the cell starts above y.
    const float top = y + 0.5f * (fontData->cellHeight * scale - height);
    const float s0 = button.s0 / kButtonSheetWidth;
    const float t0 = button.t0 / kButtonSheetHeight;
    const float s1 = button.s1 / kButtonSheetWidth;
    const float t1 = button.t1 / kButtonSheetHeight;
    // Takes the alpha of the text colour but keeps white, so the picture fades with the text
    // without being tinted by it.
    const u32 color = (colour & 0xFF000000u) | 0x00FFFFFFu;
    const float z = CMini3D::getNext2DZ();
    const SD3DTLVertex quad[4] = {
        {x, top, z, 1.0f / z, color, 0, s0, t0},
        {x + width, top, z, 1.0f / z, color, 0, s1, t0},
        {x + width, top + height, z, 1.0f / z, color, 0, s1, t1},
        {x, top + height, z, 1.0f / z, color, 0, s0, t1},
    };
    CMini3D::texture(&buttons, 0);
    CMini3D::quadList(kSD3DTLVertexDesc, quad, 4);
    return width;
}

bool CROMFont::cacheButtonSheet()
{
    init();
    return buttonSheetReady();
}

bool CROMFont::buttonSheetReady()
{
    // Asked before the disc conditions below, so a sheet cached earlier is still drawn on a
    // disc-error screen.
    if (CMini3D::isTextureInCache(&buttons)) {
        return true;
    }
    // The sheet is read the first time a button is drawn, once the texture cache exists; never from a
    // disc-error screen, whose drive is in trouble, nor where the disc must not be read.
    if (slotList == nullptr || g_HandlingDVDError || gShouldNotHitTheDisk) {
        return false;
    }
    String error;
    CStrList warnings;
    return CMini3D::cacheTexture(&buttons, error, warnings);
}

float CROMFont::lineWidth(const char* line, int length)
{
    init();
    float width = 0.0f;
    const int drawn = length < kMaxLineLength ? length : kMaxLineLength;
    for (int i = 0; i < drawn;) {
        SButtonTex button;
        int tokenLength = 0;
        // A token that would cross the limit is treated as plain characters: at index 253 a
        // three-character token ends at 256, past 255. drawLines makes the same test, which keeps
        // both widths equal.
        if (getButtonTex(line + i, button, tokenLength) && i + tokenLength <= drawn) {
            width += drawButton(0.0f, 0.0f, button, true);
            i += tokenLength;
            continue;
        }
        s32 glyphWidth = 0;
        OSGetFontWidth(line + i, &glyphWidth);
        width += glyphWidth * scale;
        ++i;
    }
    return width;
}

float CROMFont::getTextWidth(const char* text)
{
    if (text == nullptr) {
        return 0.0f;
    }
    float widest = 0.0f;
    for (const char* line = text;;) {
        const int length = lineLength(line);
        const float width = lineWidth(line, length);
        widest = width > widest ? width : widest;
        if (line[length] == '\0') {
            return widest;
        }
        // Steps over the line feed. Text ending in a line feed has an empty last line of width 0.
        line += length + 1;
    }
}

// Draws the whole font cell, although the pen in drawLines moves on by the glyph's own width
// alone.
void CROMFont::drawGlyph(float x, float y, const char* character, u32 color)
{
    void* sheet = nullptr;
    s32 cellX = 0;
    s32 cellY = 0;
    s32 width = 0;
    OSGetFontTexture(character, &sheet, &cellX, &cellY, &width);
    // Selected for each glyph, because the OS hands back the sheet that holds this particular
    // character.
    selectSystemFont(sheet, fontData, GX_TEXMAP0);
    const float sheetWidth = fontData->sheetWidth;
    const float sheetHeight = fontData->sheetHeight;
    const float s0 = cellX / sheetWidth;
    const float t0 = cellY / sheetHeight;
    const float s1 = (cellX + fontData->cellWidth) / sheetWidth;
    const float t1 = (cellY + fontData->cellHeight) / sheetHeight;
    const float x1 = x + fontData->cellWidth * scale;
    const float y1 = y + fontData->cellHeight * scale * scaleY;
    const float z = CMini3D::getNext2DZ();
    const SD3DTLVertex quad[4] = {
        {x, y, z, 1.0f / z, color, 0, s0, t0},
        {x1, y, z, 1.0f / z, color, 0, s1, t0},
        {x1, y1, z, 1.0f / z, color, 0, s1, t1},
        {x, y1, z, 1.0f / z, color, 0, s0, t1},
    };
    CMini3D::quadList(kSD3DTLVertexDesc, quad, 4);
}

void CROMFont::drawLines(float x, float y, const char* text, bool centred, u32 color)
{
    const float lineStep = fontData->cellHeight * scale;
    for (const char* line = text;;) {
        // The full length finds the next line, while the capped one limits what is drawn, so the
        // cut part of a long line is not carried over into the next.
        const int length = lineLength(line);
        const int drawn = length < kMaxLineLength ? length : kMaxLineLength;
        float penX = centred ? x - 0.5f * lineWidth(line, length) : x;
        for (int i = 0; i < drawn;) {
            SButtonTex button;
            int tokenLength = 0;
            if (getButtonTex(line + i, button, tokenLength) && i + tokenLength <= drawn) {
                penX += drawButton(penX, y, button, false);
                i += tokenLength;
                continue;
            }
            s32 glyphWidth = 0;
            OSGetFontWidth(line + i, &glyphWidth);
            drawGlyph(penX, y, line + i, color);
            penX += glyphWidth * scale;
            ++i;
        }
        if (line[length] == '\0') {
            return;
        }
        line += length + 1;
        y += lineStep;
    }
}

void CROMFont::drawText(float x, float y, const char* text, bool centred)
{
    if (text == nullptr) {
        return;
    }
    init();
    const u32 savedColour = CMini3D::constantColorARGB;
    const s32 savedSrcBlend = CMini3D::srcBlend;
    const s32 savedDestBlend = CMini3D::destBlendFlag;
    const s32 savedBlendFlag = CMini3D::blendFlag;
    CMini3D::blendFlag = 1;
    // A shadow colour of 0 means no shadow. The shadow goes first so that the text lies over it.
    if (shadowColour != 0) {
        drawLines(x + shadowOffsetX, y + shadowOffsetY, text, centred, shadowColour);
    }
    drawLines(x, y, text, centred, colour);
    CMini3D::blendFlag = savedBlendFlag;
    CMini3D::setSrcBlend(savedSrcBlend);
    CMini3D::setDestBlend(savedDestBlend);
    CMini3D::setARGB(savedColour);
}

void CROMFont::drawStringC(float x, float y, const char* text)
{
    drawText(x, y, text, true);
}

void CROMFont::drawString(float x, float y, const char* text)
{
    drawText(x, y, text, false);
}

// Without memory gROMFont simply stays null, so a caller cannot take the object for granted.
void CROMFont::InitSDM()
{
    if (gROMFont != nullptr) {
        return;
    }
    void* block = dlmalloc_malloc(sizeof(CROMFont));
    if (block == nullptr) {
        return;
    }
    gROMFont = new (block) CROMFont;
    createdBySDM = true;
}

// Frees the font data and clears the flag, so that the static object would load the font again if
// used. The fields are reset before the object is destroyed, as they cannot be touched afterwards.
void CROMFont::ClearSDM()
{
    if (gROMFont == nullptr) {
        return;
    }
    if (gROMFont->fontData != nullptr) {
        dlmalloc_free(gROMFont->fontData);
        gROMFont->fontData = nullptr;
    }
    gROMFont->initialised = false;
    if (createdBySDM) {
        gROMFont->~CROMFont();
        dlmalloc_free(gROMFont);
        createdBySDM = false;
    }
    gROMFont = nullptr;
}
