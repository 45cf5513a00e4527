// The bitmap font all on-screen text is drawn with: glyph rectangles on up to eight texture pages,
// read from a text ".fnt" file in "data". It measures text and draws it by queueing one screen-space
// quad per glyph, handed to the immediate-mode interface when the page changes, the buffer fills or
// the font is flushed.
#pragma once

#include "render/texture_struct.h"
#include "render/vertex_desc.h"
#include "sdk/types.h"

class CInStream;
class COSFont;
class COutStream;
class CStrList;
class String;

// One glyph, sorted by code in the font's array.
struct SBitFontChar {
    // The character's UTF-8 bytes; bytes beyond its length are 0.
    u8 code[4];
    u16 x;
    u16 y;
    u16 width;
    u16 height;
    u16 page;
    // How far the glyph's top lies below the pen, in pixels.
    s16 offset;
    float u0;
    float v0;
    float u1;
    float v1;
};

class CBitFont {
public:
    static constexpr int kMaxPages = 8;
    static constexpr int kMaxFonts = 20;
    static constexpr int kQuadBufferVertices = 1000;
    static constexpr int kQuadBufferBytes = 32032;

    CBitFont();
    virtual ~CBitFont();

    // Reads "data\<name>"; any failure is a fatal stop.
    bool loadFnt(const char* name);
    // Reads "data\<name>"; false with the reason (the font is then empty).
    bool loadFnt(const char* name, String& error, CStrList& dependencies);
    // Reads a ".fnt" text of version 1, 2 or 3; false with the reason in error (the font is then empty).
    bool loadFnt(CInStream& in, const char* name, String& error, CStrList& dependencies);
    void kill();
    void reset();
    // Loads the pages' textures; with no texture coordinates in the file, works them out from the
    // page sizes. False with the reason.
    bool cache(String& error, CStrList& dependencies);
    // A page's texture into a stage; an empty or unknown page is fatal.
    void selectTexture(int page, int stage);

    // Scales glyphs; line height and line spacing follow the point size.
    void setScale(float s);
    float getScale() const { return scale; }
    void setSpaceWidth(int w);
    int getSpaceWidth() const;

    // 1 to 4: the length of the UTF-8 character starting the text.
    static int getCharBytes(const char* text);
    const SBitFontChar* getCharInfo(const char* text) const;
    float getCharWidth(const char* text) const;
    int getCharHeight(const char* text) const;
    // The tallest glyph at the font's scale: the height menus give a line of this font.
    float getMaxCharHeight() const { return static_cast<float>(largestCharHeight) * scale; }

    // Pixels, a whole number: the widest line.
    virtual float getTextWidth(const char* text) const;
    virtual float getTextHeight(const char* text) const;

    // fitText flags.
    static constexpr int kFitSkipLeadingSpace = 0x01;
    static constexpr int kFitTrimTrailingSpace = 0x02;
    static constexpr int kFitSkipFollowingSpace = 0x04;
    static constexpr int kFitStopAtNewline = 0x08;
    static constexpr int kFitCutWords = 0x10;
    static constexpr int kFitCutUnbrokenWords = 0x20;
    static constexpr int kFitAppend = 0x40;
    // fitText results.
    static constexpr int kFitSourceEnded = 0;
    static constexpr int kFitDestinationFull = 1;
    static constexpr int kFitTooWide = 2;
    static constexpr int kFitNewline = 3;

    // Copies as much of src into dst as fits in dstSize - 1 characters and maxWidth pixels; used
    // receives the source bytes consumed.
    int fitText(const char* src, char* dst, int dstSize, int maxWidth, int flags, int& used) const;
    // Word-wraps src into lineCount lines of lineSize bytes (zeroed first); the lines used.
    int wrapText(const char* src, char* lines, int lineCount, int lineSize, int maxWidth) const;

    // The width drawn; a shadow colour of 0 draws no shadow.
    int drawText(const char* text, int x, int y, u32 color, u32 shadowColor);
    int drawText(int x, int y, u32 color, u32 shadowColor, const char* text);
    // Centred on x, ending at x, centred between x1 and x2, centred in the window.
    int drawTextC(int x, int y, u32 color, u32 shadowColor, const char* text);
    int drawTextR(int x, int y, u32 color, u32 shadowColor, const char* text);
    int drawTextC2(int x1, int x2, int y, u32 color, u32 shadowColor, const char* text);
    int drawTextCScreen(int y, u32 color, u32 shadowColor, const char* text);
    // Queues the glyphs' quads; the pen's travel in x.
    int drawTextPolygon(const char* text, int x, int y, u32 color);
    // Steps the pen over one character without a renderer; its advance.
    int drawChar(const char* text, int x, int y, u32 color, u32 shadowColor);
    // Draws what is queued.
    void flush();

    int getQueuedVertexCount() const { return queuedVertices; }
    u32 getCharCount() const { return charCount; }
    const textureStruct& getPage(int page) const { return pages[page]; }

    SBitFontChar* charList;
    u32 charCount;
    textureStruct pages[kMaxPages];
    void* quadBufferAllocation;
    SD3DTLVertex* quadBuffer;
    int queuedVertices;
    int queuedPage;
    int largestCharWidth;
    int largestCharHeight;
    // Public settings: callers change them for one drawing and restore them.
    int lineHeight;
    int spacing;
    int lineSpacing;
    int shadowX;
    int shadowY;
    int spaceWidth;
    int paddingTop;
    int paddingRight;
    int paddingBottom;
    int paddingLeft;
    // A system font the font may hand its text to, with its enable word; nothing attaches one, so
    // every operation works on the glyph table. The font frees one it holds.
    COSFont* osFont;
    s32 osFontEnable;
    float vertexZ;
    float vertexRhw;
    float scale;
    float pointSize;
    // Kept for the font's users; the font itself does not apply it.
    float defaultScale;
    // 0 draws the shadow once at the shadow offset, 1 as an outline of four copies.
    int shadowType;

private:
    CBitFont(const CBitFont&) = delete;
    CBitFont& operator=(const CBitFont&) = delete;

    // False, with why in reason, for a file cut short: one that ends inside its header lines or before
    // the glyphs it promises (version 3: or with a count it cannot hold). A malformed line elsewhere
    // only ends the body.
    bool loadFntVersion1(CInStream& in, String& reason);
    bool loadFntVersion2(CInStream& in, const char* name, String& reason);
    bool loadFntVersion3(CInStream& in, const char* name, String& reason);
    SBitFontChar* allocateChars(int count, const char* name);
    void measureLargestChars();
    const SBitFontChar* spaceChar() const;
};

// Every loaded font, so all queued text can be pushed out at once.
extern CBitFont* gFontList[CBitFont::kMaxFonts];
extern int gFontCount;
void flushAllFonts();
// The texture state the fonts last selected; the texture cache's reset forgets it.
extern void* texture_base;
extern void* opacity_base;
extern void* texturePal;

// The default font of tagged text and the engine's menus (null until the game loads it).
extern CBitFont* gTitleFont;
// The font of debug overlays (null until the game loads its fonts).
extern CBitFont* gDebugFont;

// A font of the named cache, with its slot and its count of references.
class CBitFontCacheEntry : public CBitFont {
public:
    int cacheIndex = 0;
    s32 referenceCount = 0;
    char name[64] = {};
};

// A small named cache of fonts; nothing is done before init.
class CFontCache {
public:
    static const int kMaxFonts = 16;

    static void init() { initted = 1; }
    // The font of that name (any case) with one more reference, read from "data" with its pages when
    // it is not cached yet; null with the reason when it cannot be read, the name does not fit or the
    // cache is full.
    static CBitFontCacheEntry* loadByName(const char* name, String& error);
    // The cached font of that name (any case), without a new reference; null when none.
    static CBitFontCacheEntry* find(const char* name);
    static void addReference(CBitFontCacheEntry* font);
    // Null is ignored. A font without references stays cached until removeUnused.
    static void removeReference(CBitFontCacheEntry* font);
    // Deletes every entry without references and packs the others to the front.
    static void removeUnused(bool verbose);
    // Entries left after removeUnused are fatal.
    static void kill();
    static void memoryUsageReport(COutStream& out, bool detailed);

    static u8 initted;
    static CBitFontCacheEntry* cacheList[kMaxFonts];
    static int cacheUsedCount;
};

// Null entries after all others, else by name without regard to case.
bool sortBitFontByName(const CBitFontCacheEntry* a, const CBitFontCacheEntry* b);

// Saves a font's shadow type and puts it back when it goes.
class CSaveFontShadowType {
public:
    CSaveFontShadowType(CBitFont* font, int type) : m_font(font), m_saved(font != nullptr ? font->shadowType : 0)
    {
        if (m_font != nullptr) {
            m_font->shadowType = type;
        }
    }
    ~CSaveFontShadowType()
    {
        if (m_font != nullptr) {
            m_font->shadowType = m_saved;
        }
    }

private:
    CBitFont* m_font;
    int m_saved;
};
