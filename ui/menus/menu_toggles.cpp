/*
 * Draws and edits on/off and numeric values in menu rows. The toggle and the slider clear the
 * changed flag, poll debounced keys and return 1 when one of their keys was used. A new value goes
 * through the base item to the bound variable or, with nothing bound, into the widget's own field,
 * where the changed flag has to be raised by hand. Drawing asks the same getters again, so the
 * picture follows the variable even when other code alters it.
 */
#include "ui/menus/menu_toggles.h"

#include "foundation/core/fatal.h"
#include "render/bit_font.h"
#include "render/mini3d.h"
#include "script/debug/debug_keys.h"
#include "ui/elements/game_fonts.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr u32 kBlack = 0xFF000000u;
constexpr const char* kToggleSeparator = " / ";

}  // namespace

// --- CTextToggle ---------------------------------------------------------------------------------

CTextToggle::CTextToggle() : bitMask(0), offValue(0.0f), onValue(1.0f)
{
    // A virtual call in a constructor runs this class's version, never an override in a class
    // derived from it.
    setDefaults();
}

void CTextToggle::setDefaults()
{
    // The bit mask and the off and on values are left as they are.
    active = 1;
    localState = 0;
    trueText[0] = '\0';
    justification = eJustifyText_Right;
}

void CTextToggle::setDataModel(int type, void* variable)
{
    // Binding resets the mask and the range, so a caller's own mask or setRange must come after
    // this call.
    CMenuItem::setDataModel(type, variable);
    bitMask = 0;
    setRange(0.0f, 1.0f);
}

void CTextToggle::setRange(float off, float on)
{
    offValue = off;
    onValue = on;
}

void CTextToggle::setText(const char* falseText, const char* newTrueText)
{
    CTextItem::setText(falseText, justification);
    // strncpy writes no terminator when the source fills the count, hence the explicit one below.
    // A null true text becomes an empty word.
    strncpy(trueText, newTrueText != nullptr ? newTrueText : "", kTrueTextSize - 1);
    trueText[kTrueTextSize - 1] = '\0';
}

bool CTextToggle::getCurrentValue()
{
    if (boundVariable == nullptr) {
        return localState != 0;
    }
    // Mask 0x4 on the word 0x6 reads as on. A mask of several bits is on when one or more of them
    // are set, and a mask of 0 is off for every word.
    if (dataType == eMenuData_BitFlag) {
        return (*static_cast<const u32*>(boundVariable) & bitMask) != 0;
    }
    // With setRange(2, 3), a variable of 2 shows the false word, while 3 and also 7 show the true
    // word.
    return getValue() != offValue;
}

void CTextToggle::setCurrentValue(bool on)
{
    // No base setter runs for an unbound toggle, so the change is flagged here.
    if (boundVariable == nullptr) {
        changed = 1;
        localState = on ? 1 : 0;
        return;
    }
    if (dataType == eMenuData_BitFlag) {
        const u32 word = *static_cast<const u32*>(boundVariable);
        // Other bits of the word survive: with mask 0x4, the word 0x5 stays 0x5 for on and becomes
        // 0x1 for off.
        setFlagWord(on ? word | bitMask : word & ~bitMask);
        return;
    }
    setValue(on ? onValue : offValue);
}

int CTextToggle::processInput()
{
    // Cleared before the active test, so an inactive item does not go on reporting an earlier
    // change.
    changed = 0;
    if (!active) {
        return 0;
    }
    const bool left = gKey->debounce(kMenuKeyLeft) != 0;
    const bool right = gKey->debounce(kMenuKeyRight) != 0;
    const bool enter = gKey->debounce(kMenuKeyEnter) != 0;
    // When several keys arrive in one call, Enter wins over Left and Left over Right. Left on a
    // value that is already false still writes it and returns 1.
    if (enter) {
        setCurrentValue(!getCurrentValue());
    } else if (left) {
        setCurrentValue(false);
    } else if (right) {
        setCurrentValue(true);
    } else {
        return 0;
    }
    return 1;
}

void CTextToggle::render(bool /*selected*/)
{
    if (!visible || font == nullptr) {
        return;
    }
    const bool on = getCurrentValue();
    // The words must end at x, so all three widths are taken off first: with x 300 and widths 40,
    // 20 and 30 the pen starts at 210. Each drawText result then moves the pen to the next piece.
    int penX = static_cast<int>(x) - static_cast<int>(font->getTextWidth(text)) -
               static_cast<int>(font->getTextWidth(kToggleSeparator)) - static_cast<int>(font->getTextWidth(trueText));
    const int penY = static_cast<int>(y);
    penX += font->drawText(text, penX, penY, on ? disabledForegroundColor : foregroundColor, kBlack);
    penX += font->drawText(kToggleSeparator, penX, penY, disabledForegroundColor, kBlack);
    font->drawText(trueText, penX, penY, on ? foregroundColor : disabledForegroundColor, kBlack);
}

void CTextToggle::renderSelected()
{
    if (!visible || font == nullptr) {
        return;
    }
    const float falseWidth = font->getTextWidth(text);
    const float separatorWidth = font->getTextWidth(kToggleSeparator);
    const float trueWidth = font->getTextWidth(trueText);
    // The same layout as in render, kept in floats to find the current word. With x 300 and widths
    // 40, 20 and 30, the true word starts at 270 and its box runs from 268 to 303.
    const float start = x - falseWidth - separatorWidth - trueWidth;
    const bool on = getCurrentValue();
    const float wordLeft = on ? start + falseWidth + separatorWidth : start;
    const float wordWidth = on ? trueWidth : falseWidth;
    // What is queued goes first, so the box lies over earlier text and under these words.
    flushAllFonts();
    const CSaveARGB savedColor;
    const CSaveDestBlend savedDestBlend;
    CMini3D::setARGB(kMenuSelectionBoxColor);
    CMini3D::setDestBlend(0);
    CMini3D::blendFlag = 1;
    CMini3D::boxFill(static_cast<int>(wordLeft - 2.0f), static_cast<int>(y),
                     static_cast<int>(wordLeft + wordWidth + 1.0f + 2.0f),
                     static_cast<int>(y + static_cast<float>(font->getCharHeight("W")) + 1.0f));
    render(false);
}

// --- CExtendedTextToggle -------------------------------------------------------------------------

CExtendedTextToggle::CExtendedTextToggle()
{
    // Both children are members, so the addresses given to add stay valid as long as the row
    // lives.
    add(&label);
    add(&toggle);
}

void CExtendedTextToggle::setSize(float newWidth, float newHeight)
{
    CMenuItem::setSize(newWidth, newHeight);
    label.setPos(0.0f, 0.0f);
    label.setSize(newWidth, newHeight);
    // A text toggle is drawn leftwards from its x, so the row's width is its position: in a row
    // 400 wide the words end at 400.
    toggle.setPos(newWidth, 0.0f);
    toggle.setSize(newWidth, newHeight);
}

void CExtendedTextToggle::setDataModel(int type, void* variable)
{
    // A mask of 0 suits the types that are not bit flags; a bit flag bound this way reads false
    // and keeps its word when toggled.
    setDataModel(type, variable, 0);
}

void CExtendedTextToggle::setDataModel(int type, void* variable, u32 mask)
{
    toggle.setDataModel(type, variable);
    // Set after the binding, which clears the mask.
    toggle.bitMask = mask;
}

void CExtendedTextToggle::setUserData(u32 data)
{
    CMenuItem::setUserData(data);
    label.setUserData(data);
    toggle.setUserData(data);
}

void CExtendedTextToggle::setOnSetCallback(MenuItemSetValueCallback callback)
{
    // The toggle holds the value, not the row, so the callback has to reach the children too.
    CMenuItem::setOnSetCallback(callback);
    label.setOnSetCallback(callback);
    toggle.setOnSetCallback(callback);
}

void CExtendedTextToggle::setText(const char* labelText, const char* falseText, const char* trueText)
{
    if (labelText != nullptr) {
        label.setText(labelText, eJustifyText_Left);
    }
    if (falseText != nullptr && trueText != nullptr) {
        toggle.setText(falseText, trueText);
    }
}

void CExtendedTextToggle::setFont(CBitFont* font)
{
    label.setFont(font);
    toggle.setFont(font);
}

// --- CCheckBox -----------------------------------------------------------------------------------

CCheckBox::CCheckBox() : state(0)
{
    setSize(12.0f, 12.0f);
}

void CCheckBox::setDataModel(int type, void* variable)
{
    // A refused call leaves an earlier binding in place; an unbound box goes on using its own
    // state.
    if (type == eMenuData_Bool) {
        CMenuItem::setDataModel(type, variable);
    }
}

bool CCheckBox::isChecked()
{
    return boundVariable != nullptr ? getValue() != 0.0f : state != 0;
}

void CCheckBox::setChecked(bool checked)
{
    // While a variable is bound, state is neither read nor written, so it may differ from what the
    // box shows.
    if (boundVariable != nullptr) {
        setValue(checked ? 1.0f : 0.0f);
        return;
    }
    state = checked ? 1 : 0;
    changed = 1;
}

void CCheckBox::render(bool /*selected*/)
{
    if (!visible) {
        return;
    }
    const CSaveARGB savedColor;
    const int x0 = static_cast<int>(x);
    const int y0 = static_cast<int>(y);
    const int x1 = static_cast<int>(x + width);
    const int y1 = static_cast<int>(y + height);
    // The black square is covered by a coloured one inset by 2 on each side, which leaves a
    // border: the default 12 by 12 box has an 8 by 8 centre.
    CMini3D::setRGB(kBlack);
    CMini3D::boxFill(x0, y0, x1, y1);
    CMini3D::setRGB(isChecked() ? 0xFF00AAFFu : 0xFF460A0Au);
    CMini3D::boxFill(static_cast<int>(x + 2.0f), static_cast<int>(y + 2.0f), static_cast<int>(x + width - 2.0f),
                     static_cast<int>(y + height - 2.0f));
}

// --- CSimpleSlider -------------------------------------------------------------------------------

CSimpleSlider::CSimpleSlider() : localValue(0.5f), minimumValue(0.0f), maximumValue(1.0f), stepValue(0.01f)
{
    foregroundColor = 0xFF00197Du;
    backgroundColor = 0xFF000A32u;
}

void CSimpleSlider::setDataModel(int /*type*/, void* /*variable*/)
{
    GTFO("CSimpleSlider::setDataModel(int,void*,float,float,float) must be used instead.");
}

void CSimpleSlider::setDataModel(int type, void* variable, float minimum, float maximum, float step)
{
    // Nothing is clamped here: a variable outside the limits keeps its value until a key moves it.
    CMenuItem::setDataModel(type, variable);
    minimumValue = minimum;
    maximumValue = maximum;
    stepValue = step;
}

float CSimpleSlider::getCurrentValue()
{
    return boundVariable != nullptr ? getValue() : localValue;
}

float CSimpleSlider::getFraction()
{
    // A value of 4 between 2 and 10 gives 0.25. The empty range is caught before the division, and
    // a value outside the limits gives a fraction outside 0 to 1.
    const float range = maximumValue - minimumValue;
    if (range == 0.0f) {
        return 0.0f;
    }
    return (getCurrentValue() - minimumValue) / range;
}

int CSimpleSlider::processInput()
{
    changed = 0;
    if (!active) {
        return 0;
    }
    const bool left = gKey->debounce(kMenuKeyLeft) != 0;
    const bool right = gKey->debounce(kMenuKeyRight) != 0;
    float value = getCurrentValue();
    if (left) {
        value -= stepValue;
    } else if (right) {
        value += stepValue;
    } else {
        return 0;
    }
    // A step past a limit lands on it: 0.995 plus 0.01 becomes 1. The tests rely on the minimum
    // not exceeding the maximum.
    if (value < minimumValue) {
        value = minimumValue;
    } else if (value > maximumValue) {
        value = maximumValue;
    }
    if (boundVariable != nullptr) {
        setValue(value);
    } else {
        changed = 1;
        localValue = value;
    }
    // The key counts as used even when the limit kept the value where it was.
    return 1;
}

void CSimpleSlider::drawBar(bool withFrames)
{
    if (!visible) {
        return;
    }
    const int x0 = static_cast<int>(x);
    const int y0 = static_cast<int>(y + 3.0f);
    const int x1 = static_cast<int>(x + width);
    const int y1 = static_cast<int>(y + height - 3.0f);
    const int xf = static_cast<int>(x + width * getFraction());
    const CSaveARGB savedColor;
    // The boxes go from the largest to the smallest, each covering all but a one-pixel rim of the
    // one before. With y 100 and height 20 the bar spans 103 to 117, so the outermost box fills
    // exactly 100 to 120.
    if (withFrames) {
        CMini3D::setRGB(0xFFFF0000u);
        CMini3D::boxFill(x0 - 3, y0 - 3, x1 + 3, y1 + 3);
        CMini3D::setRGB(0x7FFFFFFFu);
        CMini3D::boxFill(x0 - 2, y0 - 2, x1 + 2, y1 + 2);
    }
    CMini3D::setRGB(backgroundColor);
    CMini3D::boxFill(x0 - 1, y0 - 1, x1 + 1, y1 + 1);
    // At the minimum xf equals x0 and no filled part is drawn.
    if (xf > x0) {
        CMini3D::setRGB(foregroundColor);
        CMini3D::boxFill(x0, y0, xf, y1);
    }
}

void CSimpleSlider::render(bool /*selected*/)
{
    drawBar(false);
}

void CSimpleSlider::renderSelected()
{
    drawBar(true);
}

// --- CSliderWithText -----------------------------------------------------------------------------

CSliderWithText::CSliderWithText() : font(gMediumFont), format("%.3f"), displayScale(1.0f) {}

void CSliderWithText::drawValueText()
{
    char buffer[kTextSize];
    // Works out to the current value, except for an empty range, which prints the minimum. A value
    // of 0.25 with display scale 100 prints as 25.000, and longer texts are cut at 23 characters.
    const float shown = minimumValue + (maximumValue - minimumValue) * getFraction();
    snprintf(buffer, sizeof buffer, format, static_cast<double>(displayScale * shown));
    const float textHeight = font->getTextHeight(buffer);
    font->drawTextC(static_cast<int>(x + width / 2.0f), static_cast<int>(y + (height - textHeight) / 2.0f),
                    0xFFFAFAFAu, kBlack, buffer);
}

void CSliderWithText::render(bool selected)
{
    if (!visible || font == nullptr) {
        return;
    }
    // The bar goes first so that the number lies over it.
    CSimpleSlider::render(selected);
    drawValueText();
}

void CSliderWithText::renderSelected()
{
    if (!visible || font == nullptr) {
        return;
    }
    CSimpleSlider::renderSelected();
    drawValueText();
}
