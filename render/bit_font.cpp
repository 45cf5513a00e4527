/*
 * Loads bitmap fonts from three text formats, measures and draws text with them, and keeps a cache
 * of loaded fonts counted by references. Loading fills charList sorted by character code, names
 * the texture pages, sets up the vertex buffer and enters the font in gFontList; cache() must
 * follow, since it readies the textures and works out missing texture coordinates. Drawing looks
 * up each character by binary search and queues a quad in the font's own buffer. Queued quads
 * reach CMini3D at a flush, either when the page changes or the buffer fills, or through
 * flushAllFonts. CFontCache runs the load and cache steps together and shares the result by name.
 */
#include "render/bit_font.h"

#include "foundation/core/address.h"
#include "foundation/core/fatal.h"
#include "foundation/files/file_stream.h"
#include "foundation/files/path_utils.h"
#include "foundation/streams/stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "foundation/strings/string_utils.h"
#include "render/api_dll.h"
#include "render/mini3d.h"
#include "render/texture_cache.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// Slots 0 to gFontCount - 1 hold the loaded fonts without gaps. The list does not own them:
// loadFnt enters a font and kill takes it out, so flushAllFonts does not reach a destroyed one.
CBitFont* gFontList[CBitFont::kMaxFonts];
int gFontCount = 0;
CBitFont* gTitleFont = nullptr;
CBitFont* gDebugFont = nullptr;
void* texture_base = nullptr;
void* opacity_base = nullptr;
void* texturePal = nullptr;

namespace {

// Each vertex carries this depth together with its reciprocal, so vertexZ and vertexRhw have to
// change as a pair.
const float kVertexZ = 1.1f;
const int kQuadBufferAlignment = 32;
const int kVersion2Characters = 128;
const int kHeaderLineSize = 256;
// Text extents stay in float and capped: a font's spacing or line height may make text larger than an int
// holds, and callers place text with its extents as ints.
const float kLargestTextExtent = 1 << 30;

// Tests just that no terminator falls within the first bytes of the character; the bit patterns of
// the following bytes are not examined. The first byte is left to the caller, so a length of 1
// passes at once.
bool isUtf8Continuation(const char* text, int bytes)
{
    for (int i = 1; i < bytes; ++i) {
        if (text[i] == '\0') {
            return false;
        }
    }
    return true;
}

// The length to step over: a character cut short by the end of the text ends there.
int stepBytes(const char* text)
{
    const int bytes = CBitFont::getCharBytes(text);
    return isUtf8Continuation(text, bytes) ? bytes : 1;
}

// The bytes after the read position; INT_MAX for a stream that cannot tell its end.
int bytesLeft(CInStream& in)
{
    // The end is found by seeking there and back, so the read position is unchanged for the
    // caller.
    const int position = in.tell();
    if (position < 0 || in.seek(0, SEEK_END) < 0) {
        return INT_MAX;
    }
    const int end = in.tell();
    in.seek(position, SEEK_SET);
    // Standing at the supposed end without an end-of-file mark means the seek did not really move,
    // so the size is unknown and the caller's limit must not apply.
    if (end == position && in.eof() == 0) {
        return INT_MAX;
    }
    return end > position ? end - position : 0;
}

// A header line that does not read ends the body, as a malformed one may; one the file ends before
// means the file was cut short, and its text would silently vanish.
bool endsHere(CInStream& in, const char* what, String& reason)
{
    if (in.eof() == 0) {
        return false;
    }
    reason.printf("it ends before %s", what);
    return true;
}

// A header line that does not give the numbers its version has: the file cut inside it, or a line that is no
// part of the font. Either way the font would load without some or all of its glyphs, and every text drawn
// with it would vanish without a word. Always false, with the reason.
bool refuseShortLine(CInStream& in, int values, const char* what, const char* line, int version, const char* wanted,
                     String& reason)
{
    if (values <= 0 && endsHere(in, what, reason)) {
        return false;
    }
    // A failed read can give a negative count, which the message shows as 0. With 3 numbers read
    // it says, for example, "its spacing line holds 3 numbers, where a version-1 font gives 5".
    const int numbers = values > 0 ? values : 0;
    reason.printf("%s holds %d number%s, where a version-%d font gives %s", line, numbers, numbers == 1 ? "" : "s",
                  version, wanted);
    return false;
}

// Orders codes byte by byte as unsigned values. Codes shorter than four bytes are padded with
// zeros, so 41 00 00 00 comes before C3 A9 00 00. Sorting and lookup both rely on this one order;
// changing it in one place would make the search miss glyphs.
int compareCodes(const u8* a, const u8* b)
{
    for (int i = 0; i < 4; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

int compareGlyphs(const void* a, const void* b)
{
    return compareCodes(static_cast<const SBitFontChar*>(a)->code, static_cast<const SBitFontChar*>(b)->code);
}

}  // namespace

CBitFont::CBitFont() : charList(nullptr), quadBufferAllocation(nullptr), spaceWidth(0), osFont(nullptr), osFontEnable(0)
{
    reset();
    pointSize = 12.0f;
    paddingTop = 0;
    paddingRight = 0;
    paddingBottom = 0;
    paddingLeft = 0;
    vertexZ = kVertexZ;
    vertexRhw = 1.0f / kVertexZ;
}

CBitFont::~CBitFont()
{
    kill();
    delete osFont;
}

// Sets the pointers to null without freeing them, so whatever they own must be released first, as
// kill does. Padding, point size, page names, the space width and osFont are left as they are.
void CBitFont::reset()
{
    charList = nullptr;
    charCount = 0;
    quadBufferAllocation = nullptr;
    quadBuffer = nullptr;
    queuedVertices = 0;
    queuedPage = 0;
    largestCharWidth = 0;
    largestCharHeight = 0;
    lineHeight = 0;
    spacing = 1;
    lineSpacing = 2;
    shadowX = 2;
    shadowY = 1;
    scale = 1.0f;
    defaultScale = 1.0f;
    shadowType = 0;
}

// Unregisters the font, frees its glyphs and vertex buffer and returns to the defaults. It may run
// twice, as when a failed load is followed by the destructor: after reset both pointers are null,
// and delete[] on null does nothing. Quads still queued are dropped, not drawn.
void CBitFont::kill()
{
    // Moves the remaining fonts down in their old order, so the list stays without gaps. kept is
    // never ahead of i, so no entry is overwritten before it has been looked at.
    int kept = 0;
    for (int i = 0; i < gFontCount; ++i) {
        if (gFontList[i] != this) {
            gFontList[kept++] = gFontList[i];
        }
    }
    for (int i = kept; i < gFontCount; ++i) {
        gFontList[i] = nullptr;
    }
    gFontCount = kept;
    delete[] static_cast<u8*>(quadBufferAllocation);
    delete[] charList;
    reset();
}

// ---------------------------------------------------------------------------------------------
// Loading

bool CBitFont::loadFnt(const char* name)
{
    DynamicString error;
    CStrList dependencies;
    if (!loadFnt(name, error, dependencies)) {
        if (!error.isEmpty()) {
            GTFO("%s", static_cast<const char*>(error));
        }
        GTFO("Failed to load font '%s'", name);
    }
    return true;
}

bool CBitFont::loadFnt(const char* name, String& error, CStrList& dependencies)
{
    // The old glyphs go before the file is opened, so a failed reload leaves an empty font rather
    // than the previous one.
    delete[] charList;
    charList = nullptr;
    charCount = 0;
    CInStreamFile file;
    if (file.open("data", name, kFileModeText) == 0) {
        error.printf("Can't open %s", name);
        kill();
        return false;
    }
    return loadFnt(file, name, error, dependencies);
}

// Callers use the result without a check, so running out of memory is dealt with here.
SBitFontChar* CBitFont::allocateChars(int count, const char* name)
{
    SBitFontChar* chars = new (std::nothrow) SBitFontChar[static_cast<size_t>(count)];
    if (chars == nullptr) {
        if (name == nullptr) {
            GTFO("Unable to allocate memory for font character list");
        }
        GTFO("Unable to allocate charList for font %s with %d characters", name, count);
    }
    // The zeros matter: unused code bytes must be 0 for the search to match, and texture
    // coordinates left at 0 tell cache() to work them out.
    memset(chars, 0, sizeof(SBitFontChar) * static_cast<size_t>(count));
    return chars;
}

// Version 1 needs this pass over the glyphs; version 2 keeps the maxima while it reads, and
// version 3 takes them from its header.
void CBitFont::measureLargestChars()
{
    largestCharWidth = 0;
    largestCharHeight = 0;
    for (u32 i = 0; i < charCount; ++i) {
        largestCharWidth = charList[i].width > largestCharWidth ? charList[i].width : largestCharWidth;
        largestCharHeight = charList[i].height > largestCharHeight ? charList[i].height : largestCharHeight;
    }
}

// Reads a font whose characters form one unbroken range of single-byte codes. The glyph lines
// carry no code, only their position in the range, and they bring their own texture coordinates.
bool CBitFont::loadFntVersion1(CInStream& in, String& reason)
{
    in.skipLine(1);
    const int spacingValues = in.scanf("%d,%d,%d,%d,%d\n", &spacing, &lineHeight, &lineSpacing, &shadowX, &shadowY);
    if (spacingValues < 5) {
        return refuseShortLine(in, spacingValues, "its spacing line", "its spacing line", 1, "5", reason);
    }
    in.skipLine(1);
    int first = 0;
    int last = 0;
    const int rangeValues = in.scanf("%d,%d\n", &first, &last);
    if (rangeValues < 2) {
        return refuseShortLine(in, rangeValues, "its first and last character",
                               "its line of the first and last character", 1, "2", reason);
    }
    // Both ends are inclusive and must fit the single code byte. A range of 32 to 126 gives 126 -
    // 32 + 1 = 95 glyphs.
    if (first < 0 || first > last || last > 255) {
        GTFO("Invalid font firstChar/lastChar %d/%d\n", first, last);
    }
    const int count = last - first + 1;
    charList = allocateChars(count, nullptr);
    // Only the glyphs read count: a zero record after them would break the binary search by code,
    // and every glyph of the font would go missing.
    charCount = 0;
    for (int i = 0; i < count; ++i) {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        int offset = 0;
        SBitFontChar& glyph = charList[i];
        if (in.scanf("%d,%d, %d,%d, %d, %f,%f, %f,%f\n", &x, &y, &width, &height, &offset, &glyph.u0, &glyph.v0,
                     &glyph.u1, &glyph.v1) < 9) {
            // Glyphs the file promised and ends before are a file cut short, not a shorter font.
            if (in.eof() != 0) {
                reason.printf("it ends after %d of its %d glyphs", i, count);
                return false;
            }
            break;
        }
        // Codes rise with i, so the list is already in search order and needs no sort.
        glyph.code[0] = static_cast<u8>(first + i);
        glyph.x = static_cast<u16>(x);
        glyph.y = static_cast<u16>(y);
        glyph.width = static_cast<u16>(width);
        glyph.height = static_cast<u16>(height);
        glyph.offset = static_cast<s16>(offset);
        glyph.page = 0;
        charCount = static_cast<u32>(i + 1);
    }
    measureLargestChars();
    return true;
}

// Reads ASCII glyphs in any order, with no count given. They are first collected in a table
// indexed by character, then copied out in index order, which leaves charList sorted without a
// sort.
bool CBitFont::loadFntVersion2(CInStream& in, const char* name, String& reason)
{
    in.skipLine(1);
    const int spacingValues = in.scanf("%d,%d,%d,%d,%d\n", &spacing, &lineHeight, &lineSpacing, &shadowX, &shadowY);
    if (spacingValues < 5) {
        return refuseShortLine(in, spacingValues, "its spacing line", "its spacing line", 2, "5", reason);
    }
    SBitFontChar table[kVersion2Characters];
    bool present[kVersion2Characters] = {};
    memset(table, 0, sizeof table);
    int lines = 0;
    for (;;) {
        char token[16];
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        int offset = 0;
        // The width limit of 15 leaves room in token for the terminator. Of the token, just its
        // first byte names the glyph.
        const int values = in.scanf("%15s %d, %d, %d, %d, %d\n", token, &x, &y, &width, &height, &offset);
        if (values < 6) {
            // The glyphs have no count: a file that ends before the first glyph or inside a glyph's line was
            // cut short, and would load with fewer glyphs than it had.
            if (in.eof() != 0 && (values > 0 || lines == 0)) {
                if (values > 0) {
                    reason.printf("it ends inside the line of its glyph %d", lines + 1);
                } else {
                    reason = "it ends before its first glyph";
                }
                return false;
            }
            break;
        }
        // The cast to unsigned comes first because a plain char may be negative, which would slip
        // past the check and index before the table.
        const u8 character = static_cast<u8>(token[0]);
        if (character > 0x7F) {
            GTFO("Invalid ASCII character 0x%X in font file\n", character);
        }
        // A second line for the same character replaces the first, though both count in lines.
        SBitFontChar& glyph = table[character];
        glyph.code[0] = character;
        glyph.x = static_cast<u16>(x);
        glyph.y = static_cast<u16>(y);
        glyph.width = static_cast<u16>(width);
        glyph.height = static_cast<u16>(height);
        glyph.offset = static_cast<s16>(offset);
        present[character] = true;
        largestCharWidth = width > largestCharWidth ? width : largestCharWidth;
        largestCharHeight = height > largestCharHeight ? height : largestCharHeight;
        ++lines;
    }
    if (lines == 0) {
        return true;
    }
    // lines is at least the number of distinct characters, so the list is large enough. With 10
    // lines, one of them a repeat, 9 glyphs are copied and charCount becomes 9.
    charList = allocateChars(lines, name);
    int copied = 0;
    for (int c = 0; c < kVersion2Characters; ++c) {
        if (!present[c]) {
            continue;
        }
        if (copied >= lines) {
            GTFO("Somehow we didn't allocate enough characters for font %s?", name);
        }
        charList[copied++] = table[c];
    }
    charCount = static_cast<u32>(copied);
    return true;
}

// Reads glyphs with codes of up to four bytes, spread over texture pages. The header gives the
// glyph count and the largest character size, and may add the padding around each glyph.
bool CBitFont::loadFntVersion3(CInStream& in, const char* name, String& reason)
{
    in.skipLine(1);
    char header[kHeaderLineSize];
    if (in.getLine(header, sizeof header) < 0) {
        return !endsHere(in, "its spacing line", reason);
    }
    int top = 0;
    int right = 0;
    int bottom = 0;
    int left = 0;
    // The padding goes into locals first, so a header of 7 numbers leaves the font's padding
    // untouched. 8 to 10 numbers would be an incomplete padding and are refused.
    const int values = sscanf(header, "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", &spacing, &lineHeight, &lineSpacing, &shadowX,
                              &shadowY, &largestCharHeight, &largestCharWidth, &top, &right, &bottom, &left);
    if (values != 7 && values != 11) {
        return refuseShortLine(in, values > 0 ? values : 0, "its spacing line", "its spacing line", 3, "7 or 11",
                               reason);
    }
    if (values == 11) {
        paddingTop = top;
        paddingRight = right;
        paddingBottom = bottom;
        paddingLeft = left;
    }
    in.skipLine(1);
    int count = 0;
    const int countValues = in.scanf("%d\n", &count);
    if (countValues < 1) {
        return refuseShortLine(in, countValues, "its glyph count", "its glyph count line", 3, "1", reason);
    }
    if (count == 0) {
        return true;
    }
    // Every glyph takes a line of at least one byte, so a count beyond the bytes left is a lie.
    if (count < 0 || count > bytesLeft(in)) {
        reason.printf(count < 0 ? "its glyph count %d is negative" : "its glyph count %d is more than the file holds",
                      count);
        return false;
    }
    charList = allocateChars(count, name);
    charCount = 0;
    for (int i = 0; i < count; ++i) {
        unsigned int code[4] = {};
        int page = 0;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        int offset = 0;
        if (in.scanf("%x,%x,%x,%x, %d, %d,%d, %d,%d, %d\n", &code[0], &code[1], &code[2], &code[3], &page, &x, &y,
                     &width, &height, &offset) < 10) {
            // The file ends before its glyphs do: it was cut short, and its text would silently vanish.
            if (in.eof() != 0) {
                reason.printf("it ends after %d of its %d glyphs", i, count);
                return false;
            }
            // The rest of the bad line is no part of the next glyph's.
            in.skipLine(1);
            continue;
        }
        // A slot is taken only once a whole line has been read. If the third of 5 lines is
        // malformed, the other glyphs fill slots 0 to 3 and charCount ends at 4.
        SBitFontChar& glyph = charList[charCount++];
        for (int b = 0; b < 4; ++b) {
            glyph.code[b] = static_cast<u8>(code[b]);
        }
        glyph.page = static_cast<u16>(page);
        glyph.x = static_cast<u16>(x);
        glyph.y = static_cast<u16>(y);
        glyph.width = static_cast<u16>(width);
        glyph.height = static_cast<u16>(height);
        glyph.offset = static_cast<s16>(offset);
    }
    // A malformed line is left out rather than kept as a zero record, and lines out of order are put
    // in order: glyphs are found by a binary search of their codes.
    qsort(charList, charCount, sizeof(SBitFontChar), compareGlyphs);
    return true;
}

// The loader the other two overloads end in. It reads the version, hands over to that version's
// reader, then does what all versions share: page names, the vertex buffer and the entry in
// gFontList. On each path that returns false, kill has emptied the font and error holds the
// reason.
bool CBitFont::loadFnt(CInStream& in, const char* name, String& error, CStrList& /*dependencies*/)
{
    delete[] charList;
    charList = nullptr;
    charCount = 0;
    in.skipLine(1);
    int version = 0;
    const bool versionRead = in.scanf("%d\n", &version) == 1;
    if (!versionRead && in.eof() != 0) {
        error.printf("%s is corrupt: it ends before its version", name);
        kill();
        return false;
    }
    if (!versionRead || version < 1 || version > 3) {
        error.printf("%s is corrupt", name);
        kill();
        return false;
    }
    DynamicString reason;
    bool read = true;
    if (version == 1) {
        read = loadFntVersion1(in, reason);
    } else if (version == 2) {
        read = loadFntVersion2(in, name, reason);
    } else {
        read = loadFntVersion3(in, name, reason);
    }
    // A reader may have set the spacing and some glyphs before it gave up; kill clears them so
    // that no half-loaded font remains.
    if (!read) {
        error.printf("%s is corrupt: %s", name, static_cast<const char*>(reason));
        kill();
        return false;
    }
    in.close();
    vertexZ = kVertexZ;
    vertexRhw = 1.0f / kVertexZ;

    // The page count is not stored in the file but taken from the highest page a glyph uses. A
    // font without glyphs still gets a name for page 0.
    int highestPage = 0;
    for (u32 i = 0; i < charCount; ++i) {
        highestPage = charList[i].page > highestPage ? charList[i].page : highestPage;
    }
    // pages has kMaxPages entries, and later code indexes it by glyph page without another check,
    // so a larger number has to stop here.
    if (highestPage >= kMaxPages) {
        error.printf("Too many textures for font %s - had %d, max is %d", name, highestPage + 1, kMaxPages);
        kill();
        return false;
    }
    // Names from an earlier load would otherwise stay on pages this font lacks, and selectTexture
    // takes an empty name to mean there is no such page.
    for (int i = 0; i < kMaxPages; ++i) {
        pages[i].setName("");
    }
    char pageName[kMaxPathLength];
    for (int i = 0; i <= highestPage; ++i) {
        snprintf(pageName, sizeof pageName, "%s", name);
        // A font with one page uses its own name with the extension tga. With more pages each name
        // ends in a two-digit number, so page 3 ends in "03.tga".
        if (highestPage == 0) {
            changeExtension(pageName, "tga");
        } else {
            removeExtension(pageName);
            const size_t used = strlen(pageName);
            snprintf(pageName + used, sizeof pageName - used, "%02d.tga", i);
        }
        pages[i].setName(pageName);
    }

    delete[] static_cast<u8*>(quadBufferAllocation);
    quadBufferAllocation = new (std::nothrow) u8[kQuadBufferBytes];
    if (quadBufferAllocation == nullptr) {
        GTFO("Out of memory");
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(quadBufferAllocation);
    // Rounds the start up to a multiple of 32: 0x1004 + 31 = 0x1023, and clearing the low five
    // bits gives 0x1020. Keep quadBufferAllocation for delete[], as quadBuffer may point past the
    // start of the block.
    quadBuffer = reinterpret_cast<SD3DTLVertex*>((start + kQuadBufferAlignment - 1) & ~static_cast<uintptr_t>(kQuadBufferAlignment - 1));
    queuedVertices = 0;

    if (gFontCount >= kMaxFonts) {
        error = "Too many fonts";
        kill();
        return false;
    }
    // Registration comes last, so the list gains the font only once its pages and buffer are ready
    // for flush.
    gFontList[gFontCount++] = this;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Settings

void CBitFont::setScale(float s)
{
    scale = s;
    lineHeight = static_cast<int>(ceil(static_cast<double>(s * pointSize) + 0.5));
    lineSpacing = static_cast<int>(ceil(0.5 + static_cast<double>(s * pointSize) / 3.0));
}

const SBitFontChar* CBitFont::spaceChar() const
{
    return getCharInfo(" ");
}

// Sets the width on the space glyph if the font has one, and in spaceWidth for fonts without. The
// value is unscaled; measuring and polygon drawing multiply it by scale. Changing a width does not
// disturb the order of charList, which depends on the codes alone.
void CBitFont::setSpaceWidth(int w)
{
    SBitFontChar* space = const_cast<SBitFontChar*>(spaceChar());
    if (space != nullptr) {
        space->width = static_cast<u16>(w);
    }
    spaceWidth = w;
}

int CBitFont::getSpaceWidth() const
{
    const SBitFontChar* space = spaceChar();
    return space != nullptr ? space->width : spaceWidth;
}

// ---------------------------------------------------------------------------------------------
// Lookup and measuring

int CBitFont::getCharBytes(const char* text)
{
    const u8 first = static_cast<u8>(text[0]);
    if (first < 0x80) {
        return 1;
    }
    if (first >= 0xC2 && first <= 0xDF) {
        return 2;
    }
    if (first >= 0xE0 && first <= 0xEF) {
        return 3;
    }
    if (first >= 0xF0 && first <= 0xF4) {
        return 4;
    }
    return 1;
}

// Finds the glyph of the character at the start of text, or null when the font has none. The
// pointer leads into charList and is valid until the font is reloaded or killed.
const SBitFontChar* CBitFont::getCharInfo(const char* text) const
{
    if (text == nullptr) {
        return nullptr;
    }
    // The key has the same zero padding as the stored codes: the two bytes C3 A9 become C3 A9 00
    // 00. stepBytes keeps the copy from reading past the end of the text.
    u8 key[4] = {};
    const int bytes = stepBytes(text);
    memcpy(key, text, static_cast<size_t>(bytes));
    int low = 0;
    // For an empty font high starts at -1, so the loop does not run and the null charList is not
    // touched.
    int high = static_cast<int>(charCount) - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int order = compareCodes(key, charList[middle].code);
        if (order == 0) {
            return &charList[middle];
        }
        if (order < 0) {
            high = middle - 1;
        } else {
            low = middle + 1;
        }
    }
    return nullptr;
}

float CBitFont::getCharWidth(const char* text) const
{
    // Spaces take this path so that a font without a space glyph still gets the width set by
    // setSpaceWidth.
    if (text[0] == ' ') {
        return scale * static_cast<float>(getSpaceWidth());
    }
    const SBitFontChar* glyph = getCharInfo(text);
    return glyph != nullptr ? scale * static_cast<float>(glyph->width) : 0.0f;
}

// Measures from the pen's line down to the bottom of the glyph, so the offset counts too. Height
// 10 with offset 3 at scale 1.5 gives 19.5, rounded up to 20.
int CBitFont::getCharHeight(const char* text) const
{
    const SBitFontChar* glyph = getCharInfo(text);
    if (glyph == nullptr) {
        return 0;
    }
    return static_cast<int>(ceilf(scale * static_cast<float>(glyph->height + glyph->offset)));
}

// Gives the width of the widest line. The text must not be null, as it is read at once.
float CBitFont::getTextWidth(const char* text) const
{
    const float gap = static_cast<float>(spacing) * scale;
    float widest = 0.0f;
    const char* p = text;
    for (;;) {
        float line = 0.0f;
        while (*p != '\0' && *p != '\n') {
            // A gap is added with each character and one is taken off at the end of the line,
            // leaving gaps between characters only. Three characters of width 8 with spacing 1
            // give 27 - 1 = 26.
            line += gap + getCharWidth(p);
            p += stepBytes(p);
        }
        if (line > 0.0f) {
            line -= gap;
        }
        const float width = truncf(line);
        widest = width > widest ? width : widest;
        if (*p == '\0') {
            break;
        }
        ++p;
    }
    return widest < kLargestTextExtent ? widest : kLargestTextExtent;
}

// A single line is as tall as its tallest glyph, while text with newlines is measured by line
// height whatever glyphs it holds. With lineHeight 13, lineSpacing 5 and two newlines the result
// is 13 + 2 * 18 + 0.5 = 49.5.
float CBitFont::getTextHeight(const char* text) const
{
    int newlines = 0;
    int tallest = 0;
    for (const char* p = text; *p != '\0'; p += stepBytes(p)) {
        if (*p == '\n') {
            ++newlines;
            continue;
        }
        const int height = getCharHeight(p);
        tallest = height > tallest ? height : tallest;
    }
    if (newlines == 0) {
        return 0.5f + static_cast<float>(tallest);
    }
    const float line = static_cast<float>(lineHeight);
    const float height = line + static_cast<float>(newlines) * (line + static_cast<float>(lineSpacing)) + 0.5f;
    return std::clamp(height, -kLargestTextExtent, kLargestTextExtent);
}

// ---------------------------------------------------------------------------------------------
// Drawing

int CBitFont::drawText(int x, int y, u32 color, u32 shadowColor, const char* text)
{
    return drawText(text, x, y, color, shadowColor);
}

int CBitFont::drawText(const char* text, int x, int y, u32 color, u32 shadowColor)
{
    if (text == nullptr) {
        return 0;
    }
    // Shadows are drawn first so that the text lies over them. The inner calls pass a shadow color
    // of 0, which ends the recursion after one level. With offsets 2 and 1, text at (100, 50) has
    // its shadow at (102, 51); type 1 adds (102, 49), (98, 51) and (98, 49).
    if (shadowColor != 0) {
        drawText(text, x + shadowX, y + shadowY, shadowColor, 0);
        if (shadowType == 1) {
            drawText(text, x + shadowX, y - shadowY, shadowColor, 0);
            drawText(text, x - shadowX, y + shadowY, shadowColor, 0);
            drawText(text, x - shadowX, y - shadowY, shadowColor, 0);
        }
    }
    // The text may live in a buffer that a flush triggered by drawing overwrites, so draw a copy of
    // whatever length it has.
    const size_t length = strlen(text);
    char* const copy = new (std::nothrow) char[length + 1];
    if (copy == nullptr) {
        GTFO("Out of memory");
    }
    memcpy(copy, text, length + 1);
    int width = 0;
    // Quads are queued in one branch only. The other just moves the pen by unscaled widths, so
    // there the call yields a width and nothing is drawn.
    if (APImode != 0) {
        width = drawTextPolygon(copy, x, y, color);
    } else {
        int penX = x;
        int penY = y;
        for (const char* p = copy; *p != '\0'; p += stepBytes(p)) {
            if (*p == '\r') {
                continue;
            }
            if (*p == '\n') {
                penX = x;
                penY += lineHeight + lineSpacing;
                continue;
            }
            penX += drawChar(p, penX, penY, color, shadowColor);
        }
        // Measured from x to the pen, so for text with newlines this is the width of the last
        // line, including the gap after its last character.
        width = penX - x;
    }
    delete[] copy;
    return width;
}

int CBitFont::drawTextC(int x, int y, u32 color, u32 shadowColor, const char* text)
{
    const int w = static_cast<int>(getTextWidth(text));
    return drawText(text, x - w / 2, y, color, shadowColor);
}

// x is the last column the text covers: with x = 100 and width 26 it starts at 75 and fills 75 to
// 100.
int CBitFont::drawTextR(int x, int y, u32 color, u32 shadowColor, const char* text)
{
    const int w = static_cast<int>(getTextWidth(text));
    return drawText(text, x - w + 1, y, color, shadowColor);
}

// Both edges are inclusive, hence the + 1. Between 0 and 639 a text 100 wide starts at (640 - 100)
// / 2 = 270 and ends at 369, leaving 270 columns on each side.
int CBitFont::drawTextC2(int x1, int x2, int y, u32 color, u32 shadowColor, const char* text)
{
    const int w = static_cast<int>(getTextWidth(text));
    return drawText(text, (x1 + x2 + 1 - w) / 2, y, color, shadowColor);
}

int CBitFont::drawTextCScreen(int y, u32 color, u32 shadowColor, const char* text)
{
    const int w = static_cast<int>(getTextWidth(text));
    return drawText(text, (::winX1 + ::winX2 + 1 - w) / 2, y, color, shadowColor);
}

// Returns how far the pen moves and draws nothing. A character without a glyph, or with an empty
// one, still takes up the spacing.
int CBitFont::drawChar(const char* text, int /*x*/, int /*y*/, u32 /*color*/, u32 /*shadowColor*/)
{
    if (text[0] == ' ') {
        return spacing + getSpaceWidth();
    }
    const SBitFontChar* glyph = getCharInfo(text);
    if (glyph == nullptr || glyph->width == 0 || glyph->height == 0) {
        return spacing;
    }
    return glyph->width + spacing;
}

// Queues one quad for each glyph and returns the distance from x to the pen. Text stays in the
// buffer until a flush, so a caller that needs it on screen in a certain order has to flush.
int CBitFont::drawTextPolygon(const char* text, int x, int y, u32 color)
{
    // Scales the color's alpha by the global opacity: alpha 128 with opacity 128 gives 16384 / 255
    // = 64. The other three bytes of the color stay as they are.
    const u32 alpha = (color >> 24) * static_cast<u32>(gOpacity) / 255;
    color = (color & 0x00FFFFFFu) | (alpha & 0xFF) << 24;
    const float gap = static_cast<float>(spacing) * scale;
    float penX = static_cast<float>(x);
    float penY = static_cast<float>(y);
    for (const char* p = text; *p != '\0'; p += stepBytes(p)) {
        if (*p == '\r') {
            continue;
        }
        if (*p == '\n') {
            penX = static_cast<float>(x);
            // Not multiplied by scale, because setScale has already worked it into both values.
            penY += static_cast<float>(lineHeight + lineSpacing);
            continue;
        }
        if (*p == ' ') {
            penX += scale * static_cast<float>(getSpaceWidth()) + gap;
            continue;
        }
        const SBitFontChar* glyph = getCharInfo(p);
        if (glyph == nullptr || quadBuffer == nullptr) {
            penX += gap;
            continue;
        }
        // A batch is drawn with a single texture, so quads of another page must go out before this
        // glyph is queued.
        if (queuedVertices > 0 && queuedPage != glyph->page) {
            flush();
        }
        // Flushes even when four more vertices would fill the buffer exactly, so a batch stays
        // below kQuadBufferVertices.
        if (queuedVertices + 4 >= kQuadBufferVertices) {
            flush();
        }
        // Padding widens the quad but does not move the pen. With the pen at 50, width 10, padding
        // 2 left and 3 right at scale 1, the quad runs from 48 to 63 while the pen advances by 10
        // plus the gap. cache() widens the texture area by the same padding, so the image is not
        // stretched.
        const float x0 = penX - static_cast<float>(paddingLeft) * scale;
        const float x1 = penX + static_cast<float>(glyph->width + paddingRight) * scale;
        const float y0 = penY + static_cast<float>(glyph->offset - paddingTop) * scale;
        const float y1 = penY + static_cast<float>(glyph->offset + glyph->height + paddingBottom) * scale;
        const SD3DTLVertex corners[4] = {
            {x0, y0, vertexZ, vertexRhw, color, 0, glyph->u0, glyph->v0},
            {x1, y0, vertexZ, vertexRhw, color, 0, glyph->u1, glyph->v0},
            {x1, y1, vertexZ, vertexRhw, color, 0, glyph->u1, glyph->v1},
            {x0, y1, vertexZ, vertexRhw, color, 0, glyph->u0, glyph->v1},
        };
        memcpy(quadBuffer + queuedVertices, corners, sizeof corners);
        queuedVertices += 4;
        queuedPage = glyph->page;
        penX += static_cast<float>(glyph->width) * scale + gap;
    }
    return static_cast<int>(penX - static_cast<float>(x));
}

// Draws the queued quads as one batch with the texture of queuedPage and empties the queue. With
// nothing queued it returns before touching any render state.
void CBitFont::flush()
{
    if (queuedVertices == 0) {
        return;
    }
    CMini3D::setDefaultMaterialStates();
    if (pages[queuedPage].name[0] != '\0') {
        CMini3D::texture(&pages[queuedPage], 0);
    }
    // These are shared by all drawing through CMini3D, so they are put back after the batch. They
    // are read after setDefaultMaterialStates, so what returns is the state that call left.
    const s32 savedBlend = CMini3D::blendFlag;
    const s32 savedPoly = CMini3D::polyFlag;
    const s32 savedFog = CMini3D::fogFlag;
    const s32 savedMultiTextureBlend = CMini3D::mtb;
    CMini3D::blendFlag = 1;
    CMini3D::polyFlag = 0;
    CMini3D::fogFlag = 0;
    CMini3D::setMultiTextureBlend(0);
    CMini3D::disableClipping();
    CMini3D::quadList(kSD3DTLVertexDesc, quadBuffer, queuedVertices);
    CMini3D::blendFlag = savedBlend;
    CMini3D::polyFlag = savedPoly;
    CMini3D::fogFlag = savedFog;
    CMini3D::setMultiTextureBlend(savedMultiTextureBlend);
    queuedVertices = 0;
}

void CBitFont::selectTexture(int page, int stage)
{
    if (page < 0 || page >= kMaxPages || pages[page].name[0] == '\0') {
        GTFO("CBitFont::selectTexture called with invalid index %d", page);
    }
    CMini3D::texture(&pages[page], stage);
}

// Readies the textures of a loaded font and fills in texture coordinates the file did not give. It
// needs the page names set by loadFnt. On failure error tells why, and the font itself stays
// loaded.
bool CBitFont::cache(String& error, CStrList& dependencies)
{
    if (charCount == 0) {
        return true;
    }
    int highestPage = 0;
    // Stays true only if all four coordinates of every glyph are 0, as versions 2 and 3 leave
    // them. A single nonzero value means the font has its own, and also keeps a second call from
    // computing them again.
    bool noCoordinates = true;
    for (u32 i = 0; i < charCount; ++i) {
        const SBitFontChar& glyph = charList[i];
        highestPage = glyph.page > highestPage ? glyph.page : highestPage;
        noCoordinates = noCoordinates && glyph.u0 == 0.0f && glyph.v0 == 0.0f && glyph.u1 == 0.0f && glyph.v1 == 0.0f;
    }
    // Entries are filled only when coordinates have to be worked out, and only up to highestPage,
    // which covers every page the loop below looks up.
    SAPITextureFormat formats[kMaxPages];
    for (int page = 0; page <= highestPage; ++page) {
        if (!CMini3D::cacheTexture(&pages[page], error, dependencies)) {
            return false;
        }
        if (noCoordinates && !CMini3D::getTextureFormat(&pages[page], &formats[page])) {
            error.printf("Cannot get font texture format for %s", pages[page].name);
            return false;
        }
    }
    if (!noCoordinates) {
        return true;
    }
    for (u32 i = 0; i < charCount; ++i) {
        SBitFontChar& glyph = charList[i];
        const float w = static_cast<float>(formats[glyph.page].width);
        const float h = static_cast<float>(formats[glyph.page].height);
        // Turns pixel positions into fractions of the texture size. A glyph at x = 32 with width
        // 10 and no padding on a texture 256 wide gets u0 = 32 / 256 = 0.125 and u1 = 42 / 256,
        // about 0.164.
        glyph.u0 = static_cast<float>(glyph.x - paddingLeft) / w;
        glyph.v0 = static_cast<float>(glyph.y - paddingTop) / h;
        glyph.u1 = static_cast<float>(glyph.x + paddingRight + glyph.width) / w;
        glyph.v1 = static_cast<float>(glyph.y + paddingBottom + glyph.height) / h;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Fitting and wrapping

int CBitFont::fitText(const char* src, char* dst, int dstSize, int maxWidth, int flags, int& used) const
{
    int pos = 0;
    if ((flags & kFitAppend) != 0) {
        pos = static_cast<int>(strlen(dst));
    } else {
        dst[0] = '\0';
    }
    if (src == nullptr) {
        src = "";
    }
    int read = 0;
    const auto skipSpace = [&]() {
        // With kFitStopAtNewline a newline is not skipped as space, so an empty line in the source
        // is kept as a line of its own.
        while (src[read] != '\0' && isCharSpace(src[read]) && !((flags & kFitStopAtNewline) != 0 && src[read] == '\n')) {
            ++read;
        }
    };
    if ((flags & kFitSkipLeadingSpace) != 0) {
        skipSpace();
    }
    // The last place where the text may be split, as a pair: the length of dst and the position in
    // src. Both have to move together, or a cut would lose or repeat characters.
    int breakPos = pos;
    int breakRead = read;
    int status = kFitSourceEnded;
    for (;;) {
        const char c = src[read];
        if (c == '\0') {
            break;
        }
        if (c == '\r') {
            // Carriage returns are not copied but do mark a place to split. The same holds for
            // newlines unless they end the line.
            ++read;
            breakPos = pos;
            breakRead = read;
            continue;
        }
        if (c == '\n') {
            ++read;
            if ((flags & kFitStopAtNewline) != 0) {
                status = kFitNewline;
                break;
            }
            breakPos = pos;
            breakRead = read;
            continue;
        }
        if (pos >= dstSize - 1) {
            status = kFitDestinationFull;
        } else {
            // The character is stored before it is accepted, so that the whole line is measured
            // with the gaps between characters. If it does not fit, pos does not move and the
            // terminator written at the end removes it.
            dst[pos] = c;
            dst[pos + 1] = '\0';
            if (static_cast<int>(getTextWidth(dst)) > maxWidth) {
                status = kFitTooWide;
            }
        }
        if (status != kFitSourceEnded) {
            // The text is cut right here if the character is a space, since the word before it is
            // complete, or if words may be cut. A breakPos of 0 means the word began the line and
            // would not fit on a new one either.
            if (isCharSpace(c) || (flags & kFitCutWords) != 0 ||
                ((flags & kFitCutUnbrokenWords) != 0 && breakPos == 0)) {
                break;
            }
            // Goes back to the last split so that the whole word moves to the next line. If "one
            // two" gets too wide at the w, dst is cut back to "one " and used is 4, so the next
            // call starts at "two".
            pos = breakPos;
            read = breakRead;
            break;
        }
        ++pos;
        ++read;
        if (isCharSpace(c)) {
            breakPos = pos;
            breakRead = read;
        }
    }
    if ((flags & kFitTrimTrailingSpace) != 0) {
        while (pos > 0 && isCharSpace(dst[pos - 1])) {
            --pos;
        }
    }
    if (pos < dstSize) {
        dst[pos] = '\0';
    }
    if ((flags & kFitSkipFollowingSpace) != 0) {
        skipSpace();
    }
    used = read;
    return status;
}

// Splits src into at most lineCount rows, each starting lineSize bytes after the one before, and
// returns the number of rows filled. Text that needs more rows is left out.
int CBitFont::wrapText(const char* src, char* lines, int lineCount, int lineSize, int maxWidth) const
{
    // Clearing the whole block makes each unused row an empty string, also when src is null.
    memset(lines, 0, static_cast<size_t>(lineCount) * static_cast<size_t>(lineSize));
    if (src == nullptr) {
        return 0;
    }
    const int flags = kFitSkipLeadingSpace | kFitTrimTrailingSpace | kFitSkipFollowingSpace | kFitStopAtNewline |
                      kFitCutUnbrokenWords;
    int i = 0;
    while (i < lineCount) {
        int used = 0;
        char* const line = lines + i * lineSize;
        const int status = fitText(src, line, lineSize, maxWidth, flags, used);
        src += used;
        if (status == kFitSourceEnded) {
            // An empty rest takes no row, so "a\n" gives one row, not two.
            if (line[0] != '\0') {
                ++i;
            }
            break;
        }
        // A row is used up even if nothing fitted in it, so the loop ends also when maxWidth is
        // narrower than a single character.
        ++i;
    }
    return i;
}

void flushAllFonts()
{
    for (int i = 0; i < gFontCount; ++i) {
        gFontList[i]->flush();
    }
}

// ---------------------------------------------------------------------------------------------
// Font cache

u8 CFontCache::initted = 0;
// The first cacheUsedCount slots are in use, and each entry's cacheIndex is its slot. The cache
// owns the entries; callers hold counted references.
CBitFontCacheEntry* CFontCache::cacheList[CFontCache::kMaxFonts];
int CFontCache::cacheUsedCount = 0;

// Deletes the fonts nobody refers to and closes the gaps. Until this runs, a font whose count fell
// to 0 stays loaded, and loadByName can hand it out again without reading the file.
void CFontCache::removeUnused(bool /*verbose*/)
{
    if (initted == 0) {
        return;
    }
    int kept = 0;
    for (int i = 0; i < kMaxFonts; ++i) {
        CBitFontCacheEntry* const entry = cacheList[i];
        // Each slot is cleared before its entry is kept or deleted. Kept entries move to slot i or
        // lower, so the loop does not meet them again.
        cacheList[i] = nullptr;
        if (entry == nullptr) {
            continue;
        }
        if (entry->referenceCount == 0) {
            delete entry;
            continue;
        }
        entry->cacheIndex = kept;
        cacheList[kept++] = entry;
    }
    cacheUsedCount = kept;
}

CBitFontCacheEntry* CFontCache::find(const char* name)
{
    for (int i = 0; i < cacheUsedCount; ++i) {
        if (cacheList[i] != nullptr && __kvo_stricmp(cacheList[i]->name, name) == 0) {
            return cacheList[i];
        }
    }
    return nullptr;
}

// Returns the cached font or loads it. Each successful call adds a reference that the caller gives
// back with removeReference. On failure the result is null and error says why.
CBitFontCacheEntry* CFontCache::loadByName(const char* name, String& error)
{
    if (initted == 0) {
        error = "The font cache is not running";
        return nullptr;
    }
    CBitFontCacheEntry* found = find(name);
    if (found != nullptr) {
        addReference(found);
        return found;
    }
    // A cut name would never be found again: every later look-up would load another copy.
    if (strlen(name) >= sizeof found->name) {
        error.printf("Font name %s is too long for the font cache", name);
        return nullptr;
    }
    if (cacheUsedCount >= kMaxFonts) {
        error.printf("Can't cache font %s: the font cache holds %d fonts already", name, kMaxFonts);
        return nullptr;
    }
    CBitFontCacheEntry* const entry = new (std::nothrow) CBitFontCacheEntry;
    if (entry == nullptr) {
        error.printf("Out of memory caching font %s", name);
        return nullptr;
    }
    CStrList dependencies;
    // The entry joins the list only after both steps have succeeded, so a look-up cannot find a
    // font that is half loaded.
    if (!entry->loadFnt(name, error, dependencies) || !entry->cache(error, dependencies)) {
        delete entry;
        return nullptr;
    }
    snprintf(entry->name, sizeof entry->name, "%s", name);
    entry->cacheIndex = cacheUsedCount;
    entry->referenceCount = 1;
    cacheList[cacheUsedCount++] = entry;
    return entry;
}

void CFontCache::addReference(CBitFontCacheEntry* font)
{
    if (font == nullptr) {
        GTFO("CFontCache::addReference - can't add reference to NULL font!");
    }
    ++font->referenceCount;
}

// Just lowers the count and frees nothing; removeUnused does that later. Null and a count already
// at 0 are ignored.
void CFontCache::removeReference(CBitFontCacheEntry* font)
{
    if (font != nullptr && font->referenceCount > 0) {
        --font->referenceCount;
    }
}

void CFontCache::kill()
{
    if (initted == 0) {
        return;
    }
    // Drops the unreferenced fonts first, so whatever is still counted afterwards is held by
    // someone who did not give it back.
    removeUnused(false);
    if (cacheUsedCount > 0) {
        GTFO("%d font left in the fnt cache.  See debug output for more info.", cacheUsedCount);
    }
    initted = 0;
}

bool sortBitFontByName(const CBitFontCacheEntry* a, const CBitFontCacheEntry* b)
{
    // Puts null entries last and treats two nulls as equal, which keeps this a consistent order,
    // as std::sort requires.
    if (a == nullptr || b == nullptr) {
        return a != nullptr && b == nullptr;
    }
    return __kvo_stricmp(a->name, b->name) < 0;
}

// Lists the fonts that are in use, sorted by name; entries waiting for removeUnused are left out.
// Without detailed it prints a single line with the count and the total in units of 1024 bytes.
void CFontCache::memoryUsageReport(COutStream& out, bool detailed)
{
    if (initted == 0) {
        return;
    }
    CBitFontCacheEntry* entries[kMaxFonts];
    int count = 0;
    for (int i = 0; i < cacheUsedCount && i < kMaxFonts; ++i) {
        if (cacheList[i] != nullptr && cacheList[i]->referenceCount >= 1) {
            entries[count++] = cacheList[i];
        }
    }
    std::sort(entries, entries + count, sortBitFontByName);
    int total = 0;
    if (detailed) {
        out.printf("%-45s%10s%8s%8s\n", "font", "bytes", "parts", "frames");
        out.printf("%-45s%10s%8s%8s\n", "-----------", "-----", "-----", "------");
    }
    for (int i = 0; i < count; ++i) {
        const CBitFontCacheEntry* const entry = entries[i];
        // An estimate from fixed amounts, not a measurement: with a vertex buffer and 95 glyphs it
        // gives 32724 + 95 * 32 = 35764.
        const int bytes = (entry->quadBufferAllocation != nullptr ? 32724 : 692) + static_cast<int>(entry->getCharCount()) * 32;
        total += bytes;
        if (detailed) {
            out.printf("%-45s%10d\n", entry->name, bytes);
        }
    }
    if (detailed) {
        out.printf("--------------\n");
        char label[64];
        snprintf(label, sizeof label, "TOTAL for %d fonts", count);
        out.printf("%-45s%10d\n", label, total);
    } else {
        out.printf("%d fonts: %.1fK\n", count, static_cast<double>(total) / 1024.0);
    }
}
