/*
 * Keeps one text and draws it either as a single justified line or wrapped inside a box. A
 * dialogue tag is stored in the same container as the final text and marked pending; each render
 * looks it up again until an entry is found, and the tag itself is drawn meanwhile. Texts set
 * explicitly clear the mark and skip the lookup. The container below stores short texts in place
 * and moves longer ones to the heap, with its kind telling which member of the union is live.
 */
#include "ui/elements/text_screen_element.h"

#include "foundation/core/fatal.h"
#include "foundation/strings/engine_string.h"
#include "platform/sound/dialog_database.h"
#include "render/bit_font.h"
#include "script/talvo/talvo_virtual_machine.h"

#include <cstdio>
#include <cstring>
#include <new>

// --- Container ------------------------------------------------------------------------------------

cTextScreenElement::cTextContainer::cTextContainer(const char* text) : m_kind(0), m_capacity(kInlineSize)
{
    memset(m_inline, 0, sizeof(m_inline));
    assign_text(text);
}

cTextScreenElement::cTextContainer::~cTextContainer()
{
    freeHeap();
}

cTextScreenElement::cTextContainer& cTextScreenElement::cTextContainer::operator=(const char* text)
{
    assign_text(text);
    return *this;
}

// The pointer shares its bytes with the inline buffer, so the block must be deleted before the
// memset wipes them. Afterwards the container is an empty inline text, which is the state
// assign_text builds on.
void cTextScreenElement::cTextContainer::freeHeap()
{
    if (m_kind != 0) {
        delete[] m_heap;
    }
    memset(m_inline, 0, sizeof(m_inline));
    m_kind = 0;
    m_capacity = kInlineSize;
}

void cTextScreenElement::cTextContainer::assign_text(const char* text)
{
    if (text == nullptr) {
        freeHeap();
        return;
    }
    const size_t length = strlen(text);
    // The terminator needs a place too: 119 characters fit the 120 inline bytes, 120 do not. A
    // heap block is kept for later shorter texts; only a null text brings the container back to
    // inline storage.
    if (length >= static_cast<size_t>(m_capacity)) {
        // Rounds length plus terminator up to a multiple of 64: a length of 120 gives 184 / 64 = 2
        // steps, so 128 bytes, and a length of 128 gives 192.
        const size_t size = (length + 1 + kHeapStep - 1) / kHeapStep * kHeapStep;
        // The capacity is a 16-bit count: longer texts are cut to the largest block it can name.
        const size_t limit = 0x7FFF / kHeapStep * kHeapStep;
        char* block = new (std::nothrow) char[size < limit ? size : limit]();
        if (block == nullptr) {
            GTFO("Out of memory");
        }
        // Releases the old block and resets kind and capacity. The new pointer can be stored only
        // after this, since the reset clears the union.
        freeHeap();
        m_heap = block;
        m_kind = 1;
        m_capacity = static_cast<s16>(size < limit ? size : limit);
    }
    char* storage = m_kind == 0 ? m_inline : m_heap;
    // The length exceeds the capacity here only when the block was cut to the limit of 32704
    // bytes: a text of 40000 characters then keeps 32703 and the terminator.
    const size_t kept = length < static_cast<size_t>(m_capacity) ? length : static_cast<size_t>(m_capacity - 1);
    // The source may lie in the storage being written, which memmove allows and memcpy does not.
    memmove(storage, text, kept);
    storage[kept] = '\0';
}

// --- Element --------------------------------------------------------------------------------------

cTextScreenElement::cTextScreenElement(const cElementID& id, const char* tag, cFontManager::eFontType font, float x,
                                       float y, eTextJustification justification, unsigned color,
                                       unsigned shadowColor)
    : iScreenElement(id, eKind_Text, eState_Disabled, x, y),
      m_font(font),
      m_justification(justification),
      m_color(color),
      m_shadowColor(shadowColor),
      m_tagPending(false),
      m_boundToRegion(false),
      m_boundingWidth(0.0f),
      m_boundingHeight(0.0f),
      m_horizontalAlignment(1),
      m_verticalAlignment(1)
{
    SetTextFromTag(tag);
}

void cTextScreenElement::SetTextFromTag(const char* tag)
{
    if (tag == nullptr || tag[0] == '\0') {
        SetTextExplicitly(tag);
        return;
    }
    // From here until the lookup succeeds, GetText returns the tag and not the dialogue text.
    m_tagPending = true;
    m_text = tag;
}

void cTextScreenElement::SetTextExplicitly(const char* text)
{
    // The text may be this element's own.
    const DynamicString copy(text != nullptr ? text : "");
    m_text = static_cast<const char*>(copy);
    m_tagPending = false;
}

void cTextScreenElement::ForceStringTagResolution()
{
    if (!m_tagPending) {
        return;
    }
    if (m_text.c_str()[0] == '\0') {
        SetTextExplicitly(m_text.c_str());
        return;
    }
    const CDialogDatabaseEntry* entry = TalvoVirtualMachine::findDialogEntryByTag(m_text.c_str());
    // Without an entry the tag stays pending, so a database loaded later is still picked up by a
    // following render.
    if (entry != nullptr) {
        SetTextExplicitly(entry->text);
    }
}

void cTextScreenElement::vRenderElement()
{
    if (m_tagPending) {
        ForceStringTagResolution();
    }
    CBitFont* font = cFontManager::GetFontFromEnumeration(m_font);
    if (font == nullptr) {
        return;
    }
    const int x = static_cast<int>(m_x);
    const int y = static_cast<int>(m_y);
    const char* text = m_text.c_str();
    if (m_boundToRegion) {
        renderBounded(*font);
    } else if (m_justification == eJustifyLeft) {
        font->drawText(text, x, y, m_color, m_shadowColor);
    } else if (m_justification == eJustifyScreenCentre) {
        // Only y is passed on: the element's x has no effect with this justification.
        font->drawTextCScreen(y, m_color, m_shadowColor, text);
    } else if (m_justification == eJustifyRight) {
        font->drawTextR(x, y, m_color, m_shadowColor, text);
    } else if (m_justification == eJustifyCentre) {
        // Here x names the middle of the line: at x = 320 a text 100 wide starts at 270.
        font->drawText(text, static_cast<int>(m_x - 0.5f * font->getTextWidth(text)), y, m_color, m_shadowColor);
    }
    font->flush();
}

void cTextScreenElement::renderBounded(CBitFont& font)
{
    const int width = static_cast<int>(m_boundingWidth);
    // The width starts at 0, so a text bound to a region draws nothing until a bounding width of
    // at least 1 is set.
    if (width <= 0) {
        return;
    }
    // Longer texts are cut so the newline that ends the last line still fits.
    char work[kBoundedTextBufferSize];
    snprintf(work, sizeof work, "%.*s\n", kBoundedTextBufferSize - 2, m_text.c_str());
    char lines[kBoundedMaxLines][kBoundedLineSize];
    unsigned lineCount = 0;
    cFontManager::WrapTextToLineArray(&font, work, kBoundedMaxLines, kBoundedLineSize, width, &lines[0][0], lineCount);

    const float lineStep = 2.0f * static_cast<float>(font.lineHeight + font.lineSpacing);
    // Counts the steps between lines, not the lines, and cuts them to what the height holds. With
    // a step of 20, five lines and a height of 50, the smaller of 4 and 2.5 is truncated to 2,
    // giving a block height of 40; the loop below then draws three lines, at offsets 0, 20 and 40.
    float shownSteps = lineCount > 0 ? static_cast<float>(lineCount - 1) : 0.0f;
    if (m_boundingHeight / lineStep < shownSteps) {
        shownSteps = m_boundingHeight / lineStep;
    }
    const float blockHeight = lineStep * static_cast<float>(static_cast<unsigned>(shownSteps));
    float left = m_x;
    // Turns the position into the left edge of the box. For x = 320 and a width of 200, centring
    // gives 220, right alignment 120, and other values leave 320. The justification then places
    // each line within that box.
    if (m_horizontalAlignment == 3) {
        left -= 0.5f * static_cast<float>(width);
    } else if (m_horizontalAlignment == 2) {
        left -= static_cast<float>(width);
    }
    float top = m_y;
    if (m_verticalAlignment == 3) {
        top -= 0.5f * blockHeight;
    } else if (m_verticalAlignment == 2) {
        top -= blockHeight;
    }
    // The first line always shows; the box's height decides how many follow it.
    float offset = 0.0f;
    for (unsigned i = 0; i < lineCount; ++i) {
        const char* line = lines[i];
        const int y = static_cast<int>(top + offset);
        if (m_justification == eJustifyCentre) {
            const float lineWidth = font.getTextWidth(line);
            // Centres each line by its own width: in a box from 220 that is 200 wide, a line of 80
            // starts at 220 + 100 - 40 = 280.
            font.drawText(line, static_cast<int>(left + 0.5f * static_cast<float>(width) - 0.5f * lineWidth), y,
                          m_color, m_shadowColor);
        } else if (m_justification == eJustifyLeft) {
            font.drawText(line, static_cast<int>(left), y, m_color, m_shadowColor);
        } else if (m_justification == eJustifyRight) {
            font.drawTextR(static_cast<int>(left) + width, y, m_color, m_shadowColor, line);
        } else if (m_justification == eJustifyScreenCentre) {
            // Centring on the screen would ignore the box, so this justification must not be
            // combined with a bounded region; it stops the program as soon as there is a line to
            // draw.
            GTFO("Bounded text drawing does not support screen-centered text right now!");
        }
        offset += lineStep;
        if (offset >= m_boundingHeight) {
            break;
        }
    }
}
