// The value widgets of the engine's text menus: a toggle between two words, a label beside a toggle,
// a check box, and sliders for a float between a minimum and a maximum, plain or with the value
// printed over them. Each shows and sets a bound variable of the game, or keeps its value itself.
#pragma once

#include "ui/menus/menu_item.h"

// Two words, "false / true", ending at the item's x; the current one in the foreground colour.
class CTextToggle : public CTextItem {
public:
    static constexpr int kTrueTextSize = 128;

    CTextToggle();
    void setDefaults() override;
    u32 getTypeFlags() const override { return CTextItem::getTypeFlags() | eMenuItemType_Toggle; }
    void render(bool selected) override;
    // A translucent box behind the current word, under the words.
    void renderSelected() override;
    // Enter flips the value, Left sets it false and Right true.
    int processInput() override;
    // Binds the variable with no bit mask, toggled between 0 and 1.
    void setDataModel(int type, void* variable) override;
    // The two values the toggle writes for its words, for a variable whose range is one step wide: the
    // false word stands for off, the true word for on, and the toggle shows the true word for any value
    // but off.
    void setRange(float off, float on);

    // Keeps at most 255 and 127 characters.
    void setText(const char* falseText, const char* newTrueText);
    bool getCurrentValue();

    char trueText[kTrueTextSize];
    u8 localState;
    // The bit of a bit-flag variable that the toggle shows and sets.
    u32 bitMask;
    float offValue;
    float onValue;

private:
    void setCurrentValue(bool on);
};

// A label at the row's left edge and a toggle ending at its right edge.
class CExtendedTextToggle : public CMenuComponent {
public:
    CExtendedTextToggle();
    u32 getTypeFlags() const override { return CMenuComponent::getTypeFlags() | eMenuItemType_ExtendedToggle; }
    void setSize(float newWidth, float newHeight) override;
    float getValue() override { return toggle.getValue(); }
    void setValue(float newValue) override { toggle.setValue(newValue); }
    bool valueChanged() override { return toggle.valueChanged(); }
    void setDataModel(int type, void* variable) override;
    // For a bit-flag variable, the mask of the bit shown.
    void setDataModel(int type, void* variable, u32 mask);
    void setUserData(u32 data) override;
    void setOnSetCallback(MenuItemSetValueCallback callback) override;

    // A null label is kept; the words change only when both are given.
    virtual void setText(const char* labelText, const char* falseText, const char* trueText);
    void setFont(CBitFont* font);

    CTextItem label;
    CTextToggle toggle;
};

// A filled square showing a bool; its owner sets it.
class CCheckBox : public CMenuItem {
public:
    CCheckBox();
    u32 getTypeFlags() const override { return eMenuItemType_Item | eMenuItemType_CheckBox; }
    void render(bool selected) override;
    // Accepts only a bool variable; any other call is ignored.
    void setDataModel(int type, void* variable) override;

    void setChecked(bool checked);
    bool isChecked();

    u8 state;
};

// A bar filled up to the value's place between minimum and maximum; Left and Right move it a step.
class CSimpleSlider : public CMenuItem {
public:
    CSimpleSlider();
    u32 getTypeFlags() const override { return eMenuItemType_Item | eMenuItemType_Slider; }
    void render(bool selected) override;
    // The bar inside a red frame.
    void renderSelected() override;
    int processInput() override;
    // Fatal: a slider needs its range with the variable.
    void setDataModel(int type, void* variable) override;
    void setDataModel(int type, void* variable, float minimum, float maximum, float step);

    // The bound value, or the slider's own.
    float getCurrentValue();
    // Where the value lies between minimum and maximum; 0 when the range is empty.
    float getFraction();

    float localValue;
    float minimumValue;
    float maximumValue;
    float stepValue;

private:
    void drawBar(bool withFrames);
};

// A slider with its value, times the display scale, printed over the bar.
class CSliderWithText : public CSimpleSlider {
public:
    static constexpr int kTextSize = 24;

    CSliderWithText();
    u32 getTypeFlags() const override { return CSimpleSlider::getTypeFlags() | eMenuItemType_SliderWithText; }
    void render(bool selected) override;
    void renderSelected() override;

    void setFont(CBitFont* newFont) { font = newFont; }
    // A printf format of one float.
    void setFormat(const char* newFormat) { format = newFormat; }
    void setDisplayScale(float scale) { displayScale = scale; }

    CBitFont* font;
    const char* format;
    float displayScale;

private:
    void drawValueText();
};
