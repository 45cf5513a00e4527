/*
 * Implements the menu widgets: the plain item, the text line, the component that groups children,
 * and the label-and-value lines built on it. A value travels through setValue to the item's
 * callback, which by default writes the bound variable, and the callback's answer becomes the
 * changed flag. Components hand input to their active children in order and draw them by shifting
 * each child to screen position for the length of one call. Child positions are therefore relative
 * to the component, while a stand-alone item's are in screen pixels.
 */
#include "ui/menus/menu_item.h"

#include "foundation/core/fatal.h"
#include "render/bit_font.h"
#include "render/mini3d.h"
#include "render/tagged_text.h"
#include "script/debug/debug_keys.h"
#include "ui/elements/game_fonts.h"

#include <cstring>

// The lambda sets the name while globals are initialised; CMenuItem::cache passes the texture to
// the texture cache later.
textureStruct frameTexture = [] {
    textureStruct texture;
    texture.setName("ui\\menu_frame.tga");
    return texture;
}();
textureStruct arrowTexture = [] {
    textureStruct texture;
    texture.setName("ui\\hud_up_arrow.tga");
    return texture;
}();

namespace {

constexpr u32 kTextShadowColor = 0xFF000000u;
constexpr u32 kWhite = 0xFFFFFFFFu;

// Copies text into a buffer of that size, keeping room for the terminator.
void copyText(char* buffer, int size, const char* text)
{
    // At most size - 1 characters are copied, and strncpy leaves a full buffer unterminated, hence
    // the explicit zero in the last place.
    strncpy(buffer, text, static_cast<size_t>(size - 1));
    buffer[size - 1] = '\0';
}

}  // namespace

// --- CMenuItem -----------------------------------------------------------------------------------

CMenuItem::CMenuItem()
{
    // During construction a virtual call reaches this class's version only, so derived classes
    // with defaults of their own call setDefaults again in their constructors.
    setDefaults();
}

void CMenuItem::setDefaults()
{
    setPos(1.0f, 1.0f);
    setSize(1.0f, 1.0f);
    visible = 1;
    // An inactive item gets no input from its component until something sets this flag.
    active = 0;
    foregroundColor = 0xFFFAFAFAu;
    backgroundColor = 0xFF004B96u;
    selectedForegroundColor = 0xFF00FF00u;
    selectedBackgroundColor = 0xFF004B96u;
    disabledForegroundColor = 0xFF96785Au;
    disabledBackgroundColor = 0xFF32281Eu;
    boundVariable = nullptr;
    dataType = eMenuData_Int;
    changed = 0;
    userData = 0;
    setValueCallback = &CMenuItem::static_setValueCallback;
}

void CMenuItem::renderSelected()
{
    if (visible) {
        render(true);
    }
}

int CMenuItem::processInput()
{
    // The changed flag describes one round of input, so valueChanged has to be read before the
    // next call.
    changed = 0;
    return 0;
}

void CMenuItem::setPos(float newX, float newY)
{
    x = newX;
    y = newY;
}

void CMenuItem::setSize(float newWidth, float newHeight)
{
    width = newWidth;
    height = newHeight;
}

void CMenuItem::setBounds(float newX, float newY, float newWidth, float newHeight)
{
    setPos(newX, newY);
    setSize(newWidth, newHeight);
}

// A null output is skipped, so a caller can ask for one coordinate alone.
void CMenuItem::getPos(float* outX, float* outY)
{
    if (outX != nullptr) {
        *outX = x;
    }
    if (outY != nullptr) {
        *outY = y;
    }
}

void CMenuItem::getSize(float* outWidth, float* outHeight)
{
    if (outWidth != nullptr) {
        *outWidth = width;
    }
    if (outHeight != nullptr) {
        *outHeight = height;
    }
}

void CMenuItem::getBounds(float* outX, float* outY, float* outWidth, float* outHeight)
{
    getPos(outX, outY);
    getSize(outWidth, outHeight);
}

// Reads the bound variable as a float whatever its type, and gives 0 when nothing is bound. A
// float holds whole numbers exactly only up to 2^24: an integer 16777217 comes back as 16777216.
float CMenuItem::getValue()
{
    if (boundVariable == nullptr) {
        return 0.0f;
    }
    switch (dataType) {
    case eMenuData_Int:
        return static_cast<float>(*static_cast<const s32*>(boundVariable));
    case eMenuData_Float:
        return *static_cast<const float*>(boundVariable);
    case eMenuData_Bool:
        return *static_cast<const u8*>(boundVariable) != 0 ? 1.0f : 0.0f;
    case eMenuData_Unsigned:
        return static_cast<float>(*static_cast<const u32*>(boundVariable));
    default:
        // Reading an unknown type stops the program, whereas the default set callback merely
        // answers false.
        GTFO("CMenuItem::getValue - Unknown data type %d", dataType);
    }
}

void CMenuItem::setValue(float value)
{
    // Reports that the callback accepted the value, not that it differs: storing the same number
    // again also counts as changed.
    changed = setValueCallback(this, value, 0) ? 1 : 0;
}

// Hands the word over twice, rounded to a float and unaltered, so that a callback can use every
// bit. The default callback reads only the float.
void CMenuItem::setFlagWord(u32 word)
{
    changed = setValueCallback(this, static_cast<float>(word), word) ? 1 : 0;
}

bool CMenuItem::valueChanged()
{
    return changed != 0;
}

// Only the address is kept, so the variable must outlive its use by the item, and type must match
// its real size: 4 bytes for the integers and the float, 1 byte for a bool.
void CMenuItem::setDataModel(int type, void* variable)
{
    boundVariable = variable;
    dataType = type;
    changed = 0;
}

void CMenuItem::setForegroundColor(u32 color)
{
    foregroundColor = color;
}

void CMenuItem::setBackgroundColor(u32 color)
{
    backgroundColor = color;
}

void CMenuItem::setSelectedForegroundColor(u32 color)
{
    selectedForegroundColor = color;
}

void CMenuItem::setSelectedBackgroundColor(u32 color)
{
    selectedBackgroundColor = color;
}

void CMenuItem::setDisabledForegroundColor(u32 color)
{
    disabledForegroundColor = color;
}

void CMenuItem::setDisabledBackgroundColor(u32 color)
{
    disabledBackgroundColor = color;
}

void CMenuItem::setUserData(u32 data)
{
    userData = data;
}

// Must not be null, because setValue and setFlagWord call it without a test.
void CMenuItem::setOnSetCallback(MenuItemSetValueCallback callback)
{
    setValueCallback = callback;
}

void CMenuItem::cache()
{
    CMini3D::cacheTextureUngracefully(&frameTexture);
    CMini3D::cacheTextureUngracefully(&arrowTexture);
}

// The default callback. Integer types drop the fraction, so 2.9 is stored as 2 and, for a signed
// variable, -2.9 as -2. The value must fit the target type, since C++ leaves an out-of-range
// conversion undefined. False means that nothing was written.
bool CMenuItem::static_setValueCallback(CMenuItem* item, float value, u32 /*word*/)
{
    void* const variable = item->boundVariable;
    if (variable == nullptr) {
        return false;
    }
    switch (item->dataType) {
    case eMenuData_Int:
        *static_cast<s32*>(variable) = static_cast<s32>(value);
        return true;
    case eMenuData_Float:
        *static_cast<float*>(variable) = value;
        return true;
    case eMenuData_Bool:
        *static_cast<u8*>(variable) = value != 0.0f ? 1 : 0;
        return true;
    case eMenuData_Unsigned:
        *static_cast<u32*>(variable) = static_cast<u32>(value);
        return true;
    default:
        return false;
    }
}

// --- CTextItem -----------------------------------------------------------------------------------

CTextItem::CTextItem()
{
    setDefaults();
}

// Resets the text settings alone and leaves position, colours and visibility as they are. The font
// is whatever gMediumFont holds at this moment; if that is null, the item draws nothing until it
// is given a font.
void CTextItem::setDefaults()
{
    tagged = 0;
    text[0] = '\0';
    font = gMediumFont;
    drawingSelected = 0;
    boxed = 0;
    justification = eJustifyText_Left;
}

void CTextItem::setText(const char* newText, EJustifyText newJustification)
{
    copyText(text, kTextSize, newText != nullptr ? newText : "");
    justification = newJustification;
}

void CTextItem::getSize(float* outWidth, float* outHeight)
{
    // The width is that of the current text, not of the box given to setSize, unless there is no
    // font to measure with.
    if (outWidth != nullptr) {
        *outWidth = font != nullptr ? font->getTextWidth(text) : width;
    }
    if (outHeight != nullptr) {
        *outHeight = height;
    }
}

namespace {

ETextAlignX alignmentOf(EJustifyText justification)
{
    switch (justification) {
    case eJustifyText_Right:
        return eTextAlignX_Right;
    case eJustifyText_Center:
        return eTextAlignX_Center;
    default:
        return eTextAlignX_Left;
    }
}

}  // namespace

void CTextItem::render(bool selected)
{
    if (!visible || font == nullptr) {
        return;
    }
    if (tagged) {
        renderTaggedText(text, font, static_cast<int>(x), static_cast<int>(y), static_cast<int>(width),
                         alignmentOf(justification), eTextAlignY_Center);
        return;
    }
    const CSaveDestBlend savedDestBlend;
    CMini3D::setDestBlend(0);
    const int savedLineHeight = font->lineHeight;
    // The font object is shared, so its line height is replaced for this text only and must be put
    // back before returning.
    font->lineHeight = static_cast<int>(font->getTextHeight(text));
    // renderSelected raises drawingSelected, which suppresses this box while the item is drawn as
    // the selected one.
    if (boxed && !drawingSelected) {
        const CSaveARGB savedColor;
        CMini3D::setARGB(kMenuSelectionBoxColor);
        CMini3D::blendFlag = 1;
        CMini3D::boxFill(static_cast<int>(x - 2.0f), static_cast<int>(y), static_cast<int>(x + width + 2.0f),
                         static_cast<int>(y + height));
    }
    const u32 color = selected ? selectedForegroundColor : foregroundColor;
    // The same x goes to all three draw calls and the width is not added, so for right-justified
    // or centred plain text x has to be the anchor, not the box's left edge.
    const int drawX = static_cast<int>(x);
    const int drawY = static_cast<int>(y);
    switch (justification) {
    case eJustifyText_Right:
        font->drawTextR(drawX, drawY, color, kTextShadowColor, text);
        break;
    case eJustifyText_Center:
        font->drawTextC(drawX, drawY, color, kTextShadowColor, text);
        break;
    default:
        font->drawText(drawX, drawY, color, kTextShadowColor, text);
        break;
    }
    font->lineHeight = savedLineHeight;
    const CSaveARGB savedColor;
    CMini3D::setARGB(kWhite);
    font->flush();
}

// Tagged text is centred here whatever its justification, while plain text keeps its own and goes
// through render in the selected colour.
void CTextItem::renderSelected()
{
    if (!visible || font == nullptr) {
        return;
    }
    if (tagged) {
        renderTaggedText(text, font, static_cast<int>(x), static_cast<int>(y), static_cast<int>(width),
                         eTextAlignX_Center, eTextAlignY_Center);
        return;
    }
    drawingSelected = 1;
    render(true);
    drawingSelected = 0;
}

// --- CMenuComponent ------------------------------------------------------------------------------

CMenuComponent::CMenuComponent()
{
    // Unlike a plain item, a component starts active, so it passes input on without further setup.
    active = 1;
}

// The child takes over the component's user data and set callback as they are now, replacing its
// own. The order of adding is also the order of drawing and of input. The child is used at once,
// so it must not be null.
void CMenuComponent::add(CMenuItem* child)
{
    children.add(child);
    child->setUserData(userData);
    child->setOnSetCallback(setValueCallback);
}

int CMenuComponent::processInput()
{
    changed = 0;
    if (!active) {
        return 0;
    }
    for (int i = 0; i < children.n(); ++i) {
        CMenuItem* const child = children[i];
        // The first child that handles the input ends the round. Children after it are not called,
        // so their changed flags keep their earlier state.
        if (child != nullptr && child->active && child->processInput() != 0) {
            return 1;
        }
    }
    return 0;
}

// Draws each child at its position plus the component's. A child at (10, 5) in a component at
// (100, 200) is drawn at (110, 205). A nested component works the same way, because its own x and
// y are already shifted when it draws its children.
void CMenuComponent::drawChildren(bool throughSelected, bool selected)
{
    if (!visible) {
        return;
    }
    for (int i = 0; i < children.n(); ++i) {
        CMenuItem* const child = children[i];
        if (child == nullptr) {
            continue;
        }
        float childX = 0.0f;
        float childY = 0.0f;
        child->getPos(&childX, &childY);
        child->setPos(childX + x, childY + y);
        if (throughSelected) {
            child->renderSelected();
        } else {
            child->render(selected);
        }
        // Without this the offset would add up with every frame.
        child->setPos(childX, childY);
    }
}

void CMenuComponent::render(bool selected)
{
    drawChildren(false, selected);
}

void CMenuComponent::renderSelected()
{
    drawChildren(true, true);
}

// A call through a member pointer still dispatches virtually, so for the background colour a
// nested component passes it on to its children and a CMenuFrame child also switches its
// background on.
void CMenuComponent::setChildrenColor(void (CMenuItem::*setter)(u32), u32 color)
{
    for (int i = 0; i < children.n(); ++i) {
        if (children[i] != nullptr) {
            (children[i]->*setter)(color);
        }
    }
}

void CMenuComponent::setForegroundColor(u32 color)
{
    // The qualified name sets the component's own colour without dispatching back into this
    // override.
    CMenuItem::setForegroundColor(color);
    setChildrenColor(&CMenuItem::setForegroundColor, color);
}

void CMenuComponent::setBackgroundColor(u32 color)
{
    CMenuItem::setBackgroundColor(color);
    setChildrenColor(&CMenuItem::setBackgroundColor, color);
}

void CMenuComponent::setSelectedForegroundColor(u32 color)
{
    CMenuItem::setSelectedForegroundColor(color);
    setChildrenColor(&CMenuItem::setSelectedForegroundColor, color);
}

void CMenuComponent::setSelectedBackgroundColor(u32 color)
{
    CMenuItem::setSelectedBackgroundColor(color);
    setChildrenColor(&CMenuItem::setSelectedBackgroundColor, color);
}

void CMenuComponent::setDisabledForegroundColor(u32 color)
{
    CMenuItem::setDisabledForegroundColor(color);
    setChildrenColor(&CMenuItem::setDisabledForegroundColor, color);
}

void CMenuComponent::setDisabledBackgroundColor(u32 color)
{
    CMenuItem::setDisabledBackgroundColor(color);
    setChildrenColor(&CMenuItem::setDisabledBackgroundColor, color);
}

// --- CExtendedTextItem ---------------------------------------------------------------------------

CExtendedTextItem::CExtendedTextItem()
{
    // The label comes first, so it is drawn before the value.
    add(&label);
    add(&value);
}

// Positions the two halves relative to the item. With a width of 200 the label starts at 0 and the
// value sits at 200, the right edge, where its right-justified plain text is anchored.
void CExtendedTextItem::setSize(float newWidth, float newHeight)
{
    CMenuItem::setSize(newWidth, newHeight);
    label.setPos(0.0f, 0.0f);
    label.setSize(newWidth, newHeight);
    value.setPos(newWidth, 0.0f);
    value.setSize(newWidth, newHeight);
}

// A null text leaves that half as it was, including the value's tagged flag.
void CExtendedTextItem::setText(const char* labelText, const char* valueText, bool valueTagged)
{
    if (labelText != nullptr) {
        label.setText(labelText, eJustifyText_Left);
    }
    if (valueText != nullptr) {
        value.setTagged(valueTagged);
        value.setText(valueText, eJustifyText_Right);
    }
}

void CExtendedTextItem::setFont(CBitFont* font)
{
    label.setFont(font);
    value.setFont(font);
}

// --- CEnumeratedTextItem -------------------------------------------------------------------------

CEnumeratedTextItem::CEnumeratedTextItem() : table(nullptr), count(0) {}

// Binding without a table would leave no entries to step through, so this form is a fatal stop.
void CEnumeratedTextItem::setDataModel(int /*type*/, void* /*variable*/)
{
    GTFO("Do not call this directly, use the four-param version for proper setup");
}

void CEnumeratedTextItem::setDataModel(int type, int* variable, const SEnumProperty* newTable, int newCount)
{
    CMenuItem::setDataModel(type, variable);
    table = newTable;
    // Without a table the count is 0, which keeps the search and the stepping from touching the
    // null pointer.
    count = newTable != nullptr ? newCount : 0;
    // The variable must be bound before this search, which reads it through getValue. A value
    // missing from the table shows as empty text.
    const int entry = findCurrentEntry();
    showValueText(entry >= 0 ? table[entry].text : "");
}

// Also blanks the shown value, so call it before setDataModel; otherwise the value stays blank
// until the next step or binding.
void CEnumeratedTextItem::setText(const char* labelText)
{
    if (labelText != nullptr) {
        label.setText(labelText, eJustifyText_Left);
    }
    showValueText("");
}

void CEnumeratedTextItem::showValueText(const char* valueText)
{
    value.setText(valueText, eJustifyText_Right);
}

// Returns the index of the first entry with the bound value, or -1. Table values should be
// distinct, since a later duplicate is never found.
int CEnumeratedTextItem::findCurrentEntry()
{
    const int current = static_cast<int>(getValue());
    for (int i = 0; i < count; ++i) {
        if (table[i].value == current) {
            return i;
        }
    }
    return -1;
}

int CEnumeratedTextItem::processInput()
{
    changed = 0;
    if (!active) {
        return 0;
    }
    // Both keys are debounced before either is acted on; if both answer, left wins.
    const bool left = gKey->debounce(kMenuKeyLeft) != 0;
    const bool right = gKey->debounce(kMenuKeyRight) != 0;
    int entry = findCurrentEntry();
    if (left) {
        if (entry > 0) {
            --entry;
        }
    } else if (right) {
        // Stepping stops at the ends without wrapping. From -1, a value not in the table, right
        // selects entry 0, while left stays at -1 and stores nothing.
        if (entry < count - 1) {
            ++entry;
        }
    } else {
        return 0;
    }
    // Never bound, there is no value to step: the key is only reported.
    if (boundVariable != nullptr && entry >= 0 && entry < count) {
        setValue(static_cast<float>(table[entry].value));
        showValueText(table[entry].text);
    }
    // A key press counts as handled even when the entry could not move, so the component's later
    // children do not see this round.
    return 1;
}
