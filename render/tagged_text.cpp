/*
 * Turns text with @@name@@ tags into a list of text runs and icons, then places and draws them.
 * parse hands the text to a CParse, which moves a cursor through it, handling a tag or a run at
 * each step, and sets the cursor back when a line has to be cut at its last break. Each element
 * carries a line index; position groups by it to work out line heights and coordinates, and render
 * draws from those. The calls must therefore come in the order parse, position, render. A second
 * parse adds to the list unless clear comes first.
 */
#include "render/tagged_text.h"

#include "foundation/strings/string_utils.h"
#include "foundation/text/message_table.h"
#include "game/game_base.h"
#include "render/bit_font.h"
#include "render/hud_poly.h"
#include "render/mini3d.h"

#include <cmath>
#include <cstdio>
#include <cstring>

textureStruct controllerIconsTexture;

const STaggedTextLayoutInfo kTagArrowUpLayoutInfo = {"ArrowUp", 0, 48.0f, 48.0f, 0.25f, 0.43359375f, 0.75f, 1.0f, {0, 0, 0, 0}, ""};
const STaggedTextLayoutInfo kTagArrowDownLayoutInfo = {"ArrowDown", 0, 48.0f, 48.0f, 0.4375f, 0.62109375f, 0.75f, 1.0f, {0, 0, 0, 0}, ""};
const STaggedTextLayoutInfo kTagArrowLeftLayoutInfo = {"ArrowLeft", 0, 48.0f, 48.0f, 0.625f, 0.80859375f, 0.75f, 1.0f, {0, 0, 0, 0}, ""};
const STaggedTextLayoutInfo kTagArrowRightLayoutInfo = {"ArrowRight", 0, 48.0f, 48.0f, 0.25f, 0.8125f, 0.75f, 1.0f, {0, 0, 0, 0}, ""};

namespace {

const STaggedTextLayoutInfo kTagBigArrowLayoutInfo[] = {
    {"BigArrowUp", 0, 48.0f, 48.0f, 0.25f, 0.43359375f, 0.75f, 1.0f, {0, 0, 0, 0}, ""},
    {"BigArrowDown", 0, 48.0f, 48.0f, 0.4375f, 0.62109375f, 0.75f, 1.0f, {0, 0, 0, 0}, ""},
    {"BigArrowLeft", 0, 48.0f, 48.0f, 0.625f, 0.80859375f, 0.75f, 1.0f, {0, 0, 0, 0}, ""},
    {"BigArrowRight", 0, 48.0f, 48.0f, 0.25f, 0.8125f, 0.75f, 1.0f, {0, 0, 0, 0}, ""},
};

// The identifier is the axis number the game's control mapping returns. Both axes of a stick share
// one glyph, so 11 and 12 have the same texture rectangle, as do 8 and 9.
const STaggedTextLayoutInfo kTagAxisLayoutInfo[] = {
    {"AxisXLeft", 11, 64.0f, 64.0f, 0.5f, 0.75f, 0.25f, 0.5f, {0, 0, 0, 0}, ""},
    {"AxisYLeft", 12, 64.0f, 64.0f, 0.5f, 0.75f, 0.25f, 0.5f, {0, 0, 0, 0}, ""},
    {"AxisXRight", 8, 64.0f, 64.0f, 0.75f, 1.0f, 0.25f, 0.5f, {0, 0, 0, 0}, ""},
    {"AxisYRight", 9, 64.0f, 64.0f, 0.75f, 1.0f, 0.25f, 0.5f, {0, 0, 0, 0}, ""},
};

const STaggedTextLayoutInfo kTagButtonLayoutInfo[] = {
    {"???", -1, 64.0f, 64.0f, 0.0f, 0.0f, 0.0f, 0.0f, {0, 0, 0, 0}, ""},
};

const u32 kTagColor = 0xFFFFFFFFu;
// Glyphs stand this many font pixels high.
const float kGlyphHeight = 30.0f;
// A tag needs this much room beyond its own width to stay on a line.
const int kTagMargin = 10;
const int kStartButton = 4;
const int kMaxTagName = 128;
const int kOverlaySize = 48;
const char* const kUnknownGlyphText = "???";

// The order up, down, left, right has to match overlayArrows in the records and the position
// tables in renderElement, since one index runs through all of them.
const STaggedTextLayoutInfo* const kOverlayArrows[4] = {&kTagArrowUpLayoutInfo, &kTagArrowDownLayoutInfo,
                                                        &kTagArrowLeftLayoutInfo, &kTagArrowRightLayoutInfo};

template <int N>
const STaggedTextLayoutInfo* findByName(const STaggedTextLayoutInfo (&table)[N], const char* name)
{
    for (const STaggedTextLayoutInfo& record : table) {
        if (__kvo_stricmp(record.name, name) == 0) {
            return &record;
        }
    }
    return nullptr;
}

const STaggedTextLayoutInfo* axisGlyph(int axis)
{
    for (const STaggedTextLayoutInfo& record : kTagAxisLayoutInfo) {
        if (record.identifier == axis) {
            return &record;
        }
    }
    return nullptr;
}

const STaggedTextLayoutInfo* buttonGlyph(int button)
{
    for (const STaggedTextLayoutInfo& record : kTagButtonLayoutInfo) {
        if (record.identifier == button) {
            return &record;
        }
    }
    return nullptr;
}

bool isTagStart(const char* p)
{
    // The second character is read only when the first is '@', so a test at the terminator does
    // not look past the end of the string.
    return p[0] == '@' && p[1] == '@';
}

// "@@name@@": at least one character other than '@' between the marks; the name comes back
// trimmed. A trimmed name longer than the buffer is known to be no tag: it comes back cut, with
// tooLong set, as cutting it could turn it into a known one.
bool readTag(const char* p, char (&name)[kMaxTagName], int& consumed, bool& tooLong)
{
    int length = 0;
    // A single '@' also ends the scan, so "@@a@b@@" is a syntax error. For "@@nl@@" the length is
    // 2 and consumed is 6: the name plus four marks.
    while (p[2 + length] != '\0' && p[2 + length] != '@') {
        ++length;
    }
    if (length == 0 || !isTagStart(p + 2 + length)) {
        return false;
    }
    consumed = length + 4;
    const char* begin = p + 2;
    const char* end = begin + length;
    while (begin < end && isCharSpace(*begin)) {
        ++begin;
    }
    while (end > begin && isCharSpace(end[-1])) {
        --end;
    }
    const int trimmed = static_cast<int>(end - begin);
    tooLong = trimmed > kMaxTagName - 1;
    const int kept = tooLong ? kMaxTagName - 1 : trimmed;
    memcpy(name, begin, static_cast<size_t>(kept));
    name[kept] = '\0';
    return true;
}

bool isFrench()
{
    return strcmp(getLanguageCode(getCurrentLanguage(false)), "fr") == 0;
}

// Alpha scaled by the opacity, in single precision and truncated.
u32 withOpacity(u32 argb, float opacity)
{
    // An alpha of 255 at opacity 0.5 gives 127.5, stored as 127. The result is not clamped, so
    // opacity has to lie between 0 and 1.
    const float alpha = static_cast<float>(argb >> 24) / 255.0f * opacity * 255.0f;
    return (argb & 0x00FFFFFFu) | (static_cast<u32>(static_cast<int>(alpha)) << 24);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Parsing and wrapping

class CTaggedTextParser::CParse {
public:
    CParse(CTaggedTextParser& parser, const char* text, int width, char* error)
        : m_parser(parser),
          m_elements(parser.elements),
          m_text(text),
          m_width(width),
          m_error(error),
          m_p(text),
          m_line(0),
          m_count(0),
          m_runningWidth(0),
          m_lineFirst(0),
          m_french(isFrench())
    {
    }

    bool run()
    {
        // Sets m_break, which the constructor leaves unset, before a handler can cut back to it.
        startLine();
        while (*m_p != '\0') {
            // A handler that returns false has already written the error text. Elements made up to
            // then stay in the list.
            const bool ok = isTagStart(m_p) ? handleTag() : handleRun();
            if (!ok) {
                return false;
            }
        }
        return true;
    }

private:
    // Points to which a line can be cut back.
    enum EBreakKind {
        eBreak_LineStart,
        eBreak_AfterTag,
        eBreak_InRun,
    };

    struct SBreak {
        EBreakKind kind;
        // Where reading resumes.
        const char* at;
        // The value of m_count at the break, from which cutBack restores its own.
        int count;
        // The list's size when the break was taken.
        int elementsBefore;
        // For a break inside a run: the run and how many of its characters stay.
        int element;
        int characters;
    };

    // Skips leading whitespace, so a wrapped line does not begin with the spaces it was cut at.
    // The break recorded here is the fallback for a line that offers no later one.
    void startLine()
    {
        m_runningWidth = 0;
        while (*m_p != '\0' && isCharSpace(*m_p)) {
            ++m_p;
        }
        m_lineFirst = m_elements.n();
        setBreak(eBreak_LineStart, m_p, -1, 0);
    }

    // resumeAt may lie before the cursor, in which case the text from there is read again for the
    // new line. The line index rises even if the line got no element; position sees no such line
    // and gives it no height, so two newline tags in a row leave no gap.
    void endLine(const char* resumeAt)
    {
        ++m_line;
        m_p = resumeAt;
        startLine();
    }

    void setBreak(EBreakKind kind, const char* at, int element, int characters)
    {
        m_break.kind = kind;
        m_break.at = at;
        m_break.count = m_count;
        m_break.elementsBefore = m_elements.n();
        m_break.element = element;
        m_break.characters = characters;
    }

    // Measures the whole text afresh, so it must be called after each change to element.text.
    // Without a font the run takes up no room.
    void measureRun(CTaggedTextElement& element) const
    {
        const CBitFont* font = element.font;
        element.width = font != nullptr ? static_cast<int>(font->getTextWidth(element.text)) : 0;
        if (font == nullptr) {
            element.height = 0;
            return;
        }
        // The line height comes from a fixed point size; a font whose glyphs stand taller than that
        // would draw each line over the one before, so a run is at least as tall as the font's glyphs.
        const int lineHeight = static_cast<int>(static_cast<float>(font->lineHeight) * font->scale);
        const int glyphHeight = static_cast<int>(ceilf(font->getMaxCharHeight()));
        element.height = lineHeight > glyphHeight ? lineHeight : glyphHeight;
    }

    CTaggedTextElement& newElement(int kind, u32 color)
    {
        CTaggedTextElement& element = m_elements.add();
        // Leaves the text empty and x and y at 0 until position sets them.
        memset(&element, 0, sizeof element);
        element.line = m_line;
        element.kind = kind;
        element.color = color;
        element.opacity = m_parser.opacity;
        element.font = m_parser.font;
        element.shadowColor = m_parser.shadowColor;
        ++m_count;
        return element;
    }

    // Makes one element that is never wrapped inside: handleTag keeps it or moves it as a whole,
    // like an icon. Text beyond 127 characters is cut off. It takes the fixed tag colour, not the
    // parser's.
    void textElement(const char* text)
    {
        CTaggedTextElement& element = newElement(eTaggedTextElement_Text, kTagColor);
        snprintf(element.text, sizeof element.text, "%s", text);
        measureRun(element);
    }

    void glyphElement(const STaggedTextLayoutInfo* record)
    {
        if (record == nullptr) {
            textElement(kUnknownGlyphText);
            return;
        }
        if (record->messageKey[0] != '\0') {
            textElement(messageLookup(record->messageKey));
            return;
        }
        CTaggedTextElement& element = newElement(eTaggedTextElement_Icon, kTagColor);
        const float fontScale = m_parser.font != nullptr ? m_parser.font->scale : 1.0f;
        element.height = static_cast<int>(kGlyphHeight * fontScale);
        // Keeps the glyph's proportions at the fixed height: a 64 by 64 record at font scale 0.5
        // becomes 15 by 15.
        element.width = static_cast<int>(record->width * kGlyphHeight / record->height * fontScale);
        element.texture = &controllerIconsTexture;
        element.uFrom = record->uFrom;
        element.uTo = record->uTo;
        element.vFrom = record->vFrom;
        element.vTo = record->vTo;
        memcpy(element.overlayArrows, record->overlayArrows, sizeof element.overlayArrows);
    }

    // Adds the element a tag stands for; false for a name that means nothing.
    bool tagElement(const char* name)
    {
        if (__kvo_stricmp(name, "startButtonName") == 0) {
            glyphElement(buttonGlyph(kStartButton));
            return true;
        }
        // Logical controls are looked up with their marks, so these are put back round the trimmed
        // name. The longest name has 127 characters; four marks and the terminator make 132, the
        // exact size of this buffer.
        char control[kMaxTagName + 4];
        snprintf(control, sizeof control, "@@%s@@", name);
        // A negative result means no axis is mapped, and the search moves on to buttons and then
        // to the fixed names. A mapped control therefore wins over a fixed name tested further
        // down.
        const int axis = gGameBase != nullptr ? gGameBase->getAxisMappingForLogicalControl(control, 0) : -1;
        if (axis >= 0) {
            glyphElement(axisGlyph(axis));
            return true;
        }
        const int button = gGameBase != nullptr ? gGameBase->getButtonMappingForLogicalControl(control, 0) : -1;
        if (button >= 0) {
            glyphElement(buttonGlyph(button));
            return true;
        }
        if (__kvo_stricmp(name, "selectButtonName") == 0) {
            textElement(messageLookup("BACK"));
            return true;
        }
        const STaggedTextLayoutInfo* arrow = findByName(kTagBigArrowLayoutInfo, name);
        if (arrow != nullptr) {
            glyphElement(arrow);
            return true;
        }
        return false;
    }

    // Cuts the line back to the break and ends it there. A run the break lies in keeps what comes
    // before it; a run after the break keeps nothing, and the count drops one more so that a word
    // that never fits ends the parse.
    bool cutBack(const SBreak& point)
    {
        int keep;
        // Take "hello world" overflowing at the 'r': the break lies after the space with 6
        // characters. The trailing space is trimmed, "hello" stays with 5, and reading resumes at
        // the 'w'.
        if (point.kind == eBreak_InRun) {
            CTaggedTextElement& run = m_elements[point.element];
            int length = point.characters;
            while (length > 0 && isCharSpace(run.text[length - 1])) {
                --length;
            }
            run.text[length] = '\0';
            measureRun(run);
            keep = point.element + 1;
            m_count = point.count;
        } else {
            // The element at elementsBefore is the run begun after the break, so both callers must
            // have one there. It stays as an empty run of width 0, which still gives the line the
            // font's height.
            CTaggedTextElement& run = m_elements[point.elementsBefore];
            run.text[0] = '\0';
            measureRun(run);
            run.width = 0;
            keep = point.elementsBefore + 1;
            // Say one element precedes a word wider than the line. The first cut lowers the count
            // from 1 to 0 and retries the word on a new line; the second lowers it to -1 and the
            // parse fails. Without the extra drop the same word would be retried for ever.
            m_count = point.count - 1;
        }
        m_elements.remove(keep, m_elements.n() - keep);
        if (m_count < 0) {
            snprintf(m_error, kTaggedTextErrorSize, "Width of %d could not fit text '%s'", m_width, m_text);
            return false;
        }
        endLine(point.at);
        return true;
    }

    bool handleTag()
    {
        const char* tagStart = m_p;
        char name[kMaxTagName];
        int consumed = 0;
        bool tooLong = false;
        if (!readTag(m_p, name, consumed, tooLong)) {
            snprintf(m_error, kTaggedTextErrorSize, "Syntax error starting at '%20s'", m_p);
            return false;
        }
        if (tooLong) {
            snprintf(m_error, kTaggedTextErrorSize, "Unknown tag '%s'", name);
            return false;
        }
        const char* after = m_p + consumed;
        if (__kvo_stricmp(name, "newline") == 0 || __kvo_stricmp(name, "nl") == 0) {
            endLine(after);
            return true;
        }
        if (__kvo_stricmp(name, "doubleNewLine") == 0) {
            if (m_count > 0 && m_elements.n() > 0) {
                m_elements[m_elements.n() - 1].height *= 2;
            }
            endLine(after);
            return true;
        }
        // Kept so that a tag taken back for the next line is not counted twice when it is read
        // again there.
        const int countBefore = m_count;
        if (!tagElement(name)) {
            snprintf(m_error, kTaggedTextErrorSize, "Unknown tag '%s'", name);
            return false;
        }
        const int index = m_elements.n() - 1;
        const int tagWidth = m_elements[index].width;
        // With a width of 300 and 250 already used, a 40-wide tag just stays, as 250 + 40 + 10 is
        // 300; a 41-wide one has to move.
        if (m_runningWidth + tagWidth + kTagMargin <= m_width) {
            m_runningWidth += tagWidth;
            m_p = after;
            setBreak(eBreak_AfterTag, m_p, -1, 0);
            return true;
        }
        // Moving it down would not help: the next line is no wider, and the same tag would be read
        // again without end.
        if (index == m_lineFirst) {
            // Alone on its line it stays, however wide.
            endLine(after);
            return true;
        }
        m_elements.remove(index, 1);
        m_count = countBefore;
        // Whitespace or a tag before it: it starts the next line. Text joined to it at the start of
        // the line: the two part there, since cutting back further cannot make them fit.
        if (m_break.at == tagStart || m_break.kind == eBreak_LineStart) {
            endLine(tagStart);
            return true;
        }
        // Text joined to it further along the line goes to the next line with it.
        return cutBack(m_break);
    }

    // Reads characters up to the next tag or the end of the text into one element, measuring after
    // each. When the run gets too wide or too long, cutBack ends the line and sets the cursor
    // back, and run() then starts a new element for the rest.
    bool handleRun()
    {
        CTaggedTextElement& created = newElement(eTaggedTextElement_Text, m_parser.color);
        const int index = m_elements.n() - 1;
        measureRun(created);
        int length = 0;
        while (*m_p != '\0' && !isTagStart(m_p)) {
            CTaggedTextElement& run = m_elements[index];
            const char c = *m_p++;
            run.text[length++] = c;
            run.text[length] = '\0';
            measureRun(run);
            // French puts a space before '!' and '?'. That space is no break, so the mark cannot
            // land alone at the start of a line.
            if (isCharSpace(c) && !(m_french && (*m_p == '!' || *m_p == '?'))) {
                // Set before the width test: if the space itself is what overflows, the cut falls
                // right after it and the word before it stays on this line.
                setBreak(eBreak_InRun, m_p, index, length);
            }
            // The second test protects the buffer: at 127 characters only the terminator's place
            // is left. Such a run is cut at its last break even if the width would allow more.
            if (m_runningWidth + run.width > m_width || length >= kTaggedTextRunSize - 1) {
                return cutBack(m_break);
            }
        }
        // Reached only when the run ended at a tag or at the end of the text; after a cut,
        // startLine has already set the running width back to 0.
        m_runningWidth += m_elements[index].width;
        return true;
    }

    CTaggedTextParser& m_parser;
    Array<CTaggedTextElement>& m_elements;
    const char* m_text;
    int m_width;
    char* m_error;
    const char* m_p;
    int m_line;
    // Elements made, less those taken back; below 0 the text cannot be laid out.
    int m_count;
    int m_runningWidth;
    // List index of the line's first element, or of the next one to be added while the line is
    // empty.
    int m_lineFirst;
    bool m_french;
    SBreak m_break;
};

// Takes whatever gTitleFont holds at construction. The colour applies to plain runs only; what a
// tag produces has its own.
CTaggedTextParser::CTaggedTextParser()
    : font(gTitleFont), opacity(1.0f), color(0xFFFFFFFFu), shadowColor(0xFF000000u), shadowType(0)
{
}

// A null text counts as empty and succeeds with no elements. error must point to a buffer even so,
// since it is cleared first and stays empty on success.
bool CTaggedTextParser::parse(const char* text, int width, char* error)
{
    error[0] = '\0';
    CParse parsing(*this, text != nullptr ? text : "", width, error);
    return parsing.run();
}

// ---------------------------------------------------------------------------------------------
// Positioning and drawing

void CTaggedTextParser::position(int x, int y, int width, ETextAlignX alignX, ETextAlignY alignY)
{
    int left = x;
    int right = x + width;
    // For x 320 and width 200 the area runs from 220 to 420.
    if (alignX == eTextAlignX_Center) {
        left = x - width / 2;
        right = x + width / 2;
    } else if (alignX == eTextAlignX_Right) {
        left = x - width;
        right = x;
    }
    const int count = elements.n();
    int total = 0;
    // A first pass adds up the height of the tallest element on each line, because centre and
    // bottom alignment need the total before the first line can be placed. Elements of one line
    // stand next to each other, as the parser's line index only grows.
    for (int first = 0; first < count;) {
        int height = 0;
        int last = first;
        for (; last < count && elements[last].line == elements[first].line; ++last) {
            height = elements[last].height > height ? elements[last].height : height;
        }
        total += height;
        first = last;
    }
    int top = y;
    if (alignY == eTextAlignY_Center) {
        top = y - total / 2;
    } else if (alignY == eTextAlignY_Bottom) {
        top = y - total;
    }
    for (int first = 0; first < count;) {
        int lineWidth = 0;
        int lineHeight = 0;
        int last = first;
        for (; last < count && elements[last].line == elements[first].line; ++last) {
            lineWidth += elements[last].width;
            lineHeight = elements[last].height > lineHeight ? elements[last].height : lineHeight;
        }
        int cursor = left;
        if (alignX == eTextAlignX_Center) {
            cursor = (left + right - lineWidth) / 2;
        } else if (alignX == eTextAlignX_Right) {
            cursor = right - lineWidth;
        }
        // On a line at top 100 with a 20-high run and a 30-high icon, the icon gets y 115 and the
        // run y 110, so both end at 130.
        for (int i = first; i < last; ++i) {
            CTaggedTextElement& element = elements[i];
            element.x = cursor;
            cursor += element.width;
            // Icons are placed by their centre, text sits on the line's bottom.
            element.y = element.kind == eTaggedTextElement_Icon ? top + lineHeight / 2 : top + lineHeight - element.height;
        }
        top += lineHeight;
        first = last;
    }
}

void CTaggedTextParser::renderElement(const CTaggedTextElement& element) const
{
    const u32 argb = withOpacity(element.color, element.opacity);
    if (element.kind == eTaggedTextElement_Text) {
        const u32 shadow = element.shadowColor != 0 ? withOpacity(element.shadowColor, element.opacity) : 0;
        if (element.font != nullptr) {
            element.font->drawText(element.x, element.y, argb, shadow, element.text);
        }
        return;
    }
    CHUDPoly icon;
    icon.x = static_cast<float>(element.x);
    icon.y = static_cast<float>(element.y);
    icon.width = static_cast<float>(element.width);
    icon.height = static_cast<float>(element.height);
    // Matches position, which gives an icon the y of its centre and a text run the y of its top.
    icon.alignY = eHUDPolyAlign_Center;
    icon.texture = element.texture;
    icon.u0 = element.uFrom;
    icon.u1 = element.uTo;
    icon.v0 = element.vFrom;
    icon.v1 = element.vTo;
    icon.color = argb;
    icon.draw(ePolyBlend_Alpha, eClampMode_UV);
    const float iconTop = icon.y - icon.height / 2.0f;
    // Up and down arrows are centred across the icon; left and right ones sit against its sides.
    // For a 64 by 64 icon at x 100, y 200, the x values are 108, 108, 100 and 116, and the y
    // values 192, 208, 200 and 200.
    const float overlayX[4] = {icon.x + (icon.width - kOverlaySize) / 2.0f, icon.x + (icon.width - kOverlaySize) / 2.0f,
                               icon.x, icon.x + icon.width - kOverlaySize};
    const float overlayY[4] = {iconTop + kOverlaySize / 2.0f, iconTop + icon.height - kOverlaySize / 2.0f, icon.y, icon.y};
    for (int i = 0; i < 4; ++i) {
        if (element.overlayArrows[i] == 0) {
            continue;
        }
        CHUDPoly arrow;
        arrow.x = overlayX[i];
        arrow.y = overlayY[i];
        arrow.width = static_cast<float>(kOverlaySize);
        arrow.height = static_cast<float>(kOverlaySize);
        arrow.alignY = eHUDPolyAlign_Center;
        arrow.texture = element.texture;
        // The arrows come from the same texture as the icon, so only the rectangle changes.
        arrow.u0 = kOverlayArrows[i]->uFrom;
        arrow.u1 = kOverlayArrows[i]->uTo;
        arrow.v0 = kOverlayArrows[i]->vFrom;
        arrow.v1 = kOverlayArrows[i]->vTo;
        arrow.color = argb;
        arrow.draw(ePolyBlend_Alpha, eClampMode_UV);
    }
}

void CTaggedTextParser::render()
{
    // Named so that it lives until the last element is drawn; a temporary would be destroyed at
    // once. It is given the parser's current font, while elements draw with the one they took
    // during parse, so do not change the font in between.
    const CSaveFontShadowType saver(font, shadowType);
    for (int i = 0; i < elements.n(); ++i) {
        renderElement(elements[i]);
    }
}

void CTaggedTextParser::cache()
{
    controllerIconsTexture.setName("");
    if (controllerIconsTexture.name[0] != '\0') {
        CMini3D::cacheTextureUngracefully(&controllerIconsTexture);
    }
}

void renderTaggedText(const char* text, CBitFont* font, int x, int y, int width, ETextAlignX alignX,
                      ETextAlignY alignY)
{
    CTaggedTextParser parser;
    parser.setFont(font);
    char error[kTaggedTextErrorSize];
    // On failure the message is drawn at x, y as given, without alignment or wrapping. With a null
    // font nothing is shown.
    if (!parser.parse(text, width, error)) {
        if (font != nullptr) {
            font->drawText(x, y, 0xFFFFFFFFu, 0, error);
        }
        return;
    }
    parser.position(x, y, width, alignX, alignY);
    parser.render();
}
