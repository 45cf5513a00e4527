// The widgets of the engine's text menus: the base every widget derives from, with its position, size,
// six colours and the variable of the game it may be bound to (written back through a replaceable
// callback), and the text widgets: a single line of text, a component that draws its children
// relative to itself, a label with a value, and a label with a value chosen from a table.
//
// Widgets read input only as key flags of the engine key table: reading a flag clears it, so the first
// reader of a press takes it and the order in which a menu and its widgets read keys decides who wins.
#pragma once

#include "foundation/containers/array.h"
#include "render/texture_struct.h"
#include "sdk/types.h"

class CBitFont;
class CMenuItem;

// The key codes the menus read.
enum EMenuKey {
    kMenuKeyEscape = 1,
    kMenuKeyTag = 18,
    kMenuKeyDisplay = 24,
    kMenuKeyEnter = 28,
    kMenuKeyUp = 72,
    kMenuKeyPageUp = 73,
    kMenuKeyLeft = 75,
    kMenuKeyRight = 77,
    kMenuKeyDown = 80,
    kMenuKeyPageDown = 81,
    kMenuKeyMenu = 524,
};

// What a bound variable is.
enum EMenuDataType {
    eMenuData_Int = 1,
    eMenuData_Float = 2,
    eMenuData_Bool = 3,
    eMenuData_Unsigned = 4,
    // A u32 holding bit flags; only toggles are bound to one, and their owner writes it.
    eMenuData_BitFlag = 6,
};

// Type flags: every class adds one bit to its parent's.
enum EMenuItemType {
    eMenuItemType_Item = 0x2,
    eMenuItemType_Text = 0x4,
    eMenuItemType_CheckBox = 0x8,
    eMenuItemType_Slider = 0x10,
    eMenuItemType_SliderWithText = 0x20,
    eMenuItemType_Frame = 0x40,
    eMenuItemType_List = 0x80,
    eMenuItemType_ScrollList = 0x100,
    eMenuItemType_Table = 0x200,
    eMenuItemType_ButtonBar = 0x400,
    eMenuItemType_Toggle = 0x800,
    eMenuItemType_Component = 0x2000,
    eMenuItemType_ExtendedToggle = 0x4000,
    eMenuItemType_ExtendedText = 0x8000,
    eMenuItemType_Enumerated = 0x10000,
};

enum EJustifyText {
    eJustifyText_Left = 0,
    eJustifyText_Right = 1,
    eJustifyText_Center = 2,
};

// The colour of the translucent box behind a selection.
constexpr u32 kMenuSelectionBoxColor = 0x801932FFu;

// Called with the new value; answers whether the value changed. A bit-flag toggle's new word comes
// whole in word (a float keeps only 24 bits of it); other items pass 0 there.
typedef bool (*MenuItemSetValueCallback)(CMenuItem* item, float value, u32 word);

// One entry of an enumerated item's table.
struct SEnumProperty {
    const char* text;
    s32 value;
};

class CMenuItem {
public:
    CMenuItem();
    virtual ~CMenuItem() {}

    // Sets this class's own fields to their defaults; a constructor runs every class's in turn.
    virtual void setDefaults();
    virtual u32 getTypeFlags() const = 0;
    virtual void render(bool selected) = 0;
    // Drawn as the selected row: render with true while visible.
    virtual void renderSelected();
    // Non-zero when the item handled input; clears the changed flag first.
    virtual int processInput();
    virtual void setPos(float newX, float newY);
    virtual void setSize(float newWidth, float newHeight);
    virtual void setBounds(float newX, float newY, float newWidth, float newHeight);
    // Null out-pointers are skipped.
    virtual void getPos(float* outX, float* outY);
    virtual void getSize(float* outWidth, float* outHeight);
    virtual void getBounds(float* outX, float* outY, float* outWidth, float* outHeight);
    // The bound variable as a float; 0 without one. A type the base does not know is fatal.
    virtual float getValue();
    // Through the value-set callback, which decides the changed flag.
    virtual void setValue(float value);
    // A bit-flag word through the value-set callback, whole.
    void setFlagWord(u32 word);
    // Whether the last input or setValue changed the value.
    virtual bool valueChanged();
    // Binds a variable (null: the item keeps its value itself) and clears the changed flag.
    virtual void setDataModel(int type, void* variable);
    virtual void setForegroundColor(u32 color);
    virtual void setBackgroundColor(u32 color);
    virtual void setSelectedForegroundColor(u32 color);
    virtual void setSelectedBackgroundColor(u32 color);
    virtual void setDisabledForegroundColor(u32 color);
    virtual void setDisabledBackgroundColor(u32 color);
    virtual void setUserData(u32 data);
    virtual void setOnSetCallback(MenuItemSetValueCallback callback);

    u32 getUserData() const { return userData; }

    // Loads the menu frame and arrow textures now; a texture that cannot be loaded is fatal.
    static void cache();
    // Stores the value into the bound variable by its type; true for the four plain types. Without a
    // variable, or for bit flags, it stores nothing and answers false.
    static bool static_setValueCallback(CMenuItem* item, float value, u32 word);

    u8 visible;
    u8 active;
    float x;
    float y;
    float width;
    float height;
    u32 foregroundColor;
    u32 backgroundColor;
    u32 selectedForegroundColor;
    u32 selectedBackgroundColor;
    u32 disabledForegroundColor;
    u32 disabledBackgroundColor;
    void* boundVariable;
    s32 dataType;
    u8 changed;
    u32 userData;
    MenuItemSetValueCallback setValueCallback;

private:
    CMenuItem(const CMenuItem&) = delete;
    CMenuItem& operator=(const CMenuItem&) = delete;
};

// One line of text, plain or holding double-at-sign tags, optionally on a translucent box.
class CTextItem : public CMenuItem {
public:
    static constexpr int kTextSize = 256;

    CTextItem();
    void setDefaults() override;
    u32 getTypeFlags() const override { return eMenuItemType_Item | eMenuItemType_Text; }
    void render(bool selected) override;
    // In the selected colour, never with the box; tagged text centred.
    void renderSelected() override;
    // The width is the text's drawn width.
    void getSize(float* outWidth, float* outHeight) override;

    // Keeps at most 255 characters.
    void setText(const char* newText, EJustifyText newJustification = eJustifyText_Left);
    const char* getText() const { return text; }
    char* getText() { return text; }
    void setFont(CBitFont* newFont) { font = newFont; }
    void setBoxed(bool on) { boxed = on ? 1 : 0; }
    void setTagged(bool on) { tagged = on ? 1 : 0; }
    void setJustification(EJustifyText newJustification) { justification = newJustification; }

    u8 tagged;
    char text[kTextSize];
    CBitFont* font;
    u8 drawingSelected;
    u8 boxed;
    EJustifyText justification;
};

// Draws and feeds its children, which it does not own, with positions relative to its own.
class CMenuComponent : public CMenuItem {
public:
    CMenuComponent();
    u32 getTypeFlags() const override { return eMenuItemType_Item | eMenuItemType_Component; }
    void render(bool selected) override;
    void renderSelected() override;
    // The first active child that handles input ends the round.
    int processInput() override;
    void setForegroundColor(u32 color) override;
    void setBackgroundColor(u32 color) override;
    void setSelectedForegroundColor(u32 color) override;
    void setSelectedBackgroundColor(u32 color) override;
    void setDisabledForegroundColor(u32 color) override;
    void setDisabledBackgroundColor(u32 color) override;

    // Appends the child and hands it this component's user data and callback.
    void add(CMenuItem* child);

    Array<CMenuItem*> children;

private:
    void drawChildren(bool throughSelected, bool selected);
    void setChildrenColor(void (CMenuItem::*setter)(u32), u32 color);
};

// A label at the left and a value ending at the right edge, on one row.
class CExtendedTextItem : public CMenuComponent {
public:
    CExtendedTextItem();
    u32 getTypeFlags() const override
    {
        return eMenuItemType_Item | eMenuItemType_Component | eMenuItemType_ExtendedText;
    }
    // The label spans the row from its left edge, the value is placed at its right edge.
    void setSize(float newWidth, float newHeight) override;

    // Null leaves that part unchanged.
    virtual void setText(const char* labelText, const char* valueText, bool valueTagged);
    void setFont(CBitFont* font);

    CTextItem label;
    CTextItem value;
};

// A label and a value chosen from a table with Left and Right; always bound to an s32 variable.
class CEnumeratedTextItem : public CExtendedTextItem {
public:
    CEnumeratedTextItem();
    u32 getTypeFlags() const override { return CExtendedTextItem::getTypeFlags() | eMenuItemType_Enumerated; }
    int processInput() override;
    // Fatal: the table must come with the variable.
    void setDataModel(int type, void* variable) override;
    // Binds the variable and shows the entry holding its value (an empty text when none does).
    void setDataModel(int type, int* variable, const SEnumProperty* newTable, int newCount);
    using CExtendedTextItem::setText;
    // The label; the value text is emptied.
    virtual void setText(const char* labelText);

    const SEnumProperty* table;
    s32 count;

private:
    void showValueText(const char* valueText);
    // The first entry holding the variable's value; -1 when none does.
    int findCurrentEntry();
};

// The menu widgets' textures, loaded by CMenuItem::cache.
extern textureStruct frameTexture;
extern textureStruct arrowTexture;
