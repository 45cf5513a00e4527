// The engine menus' widgets: type flags and defaults, the bound-variable data model, keys in each
// widget's reading order, lists, scroll lists with type-ahead, tables, and what they draw on the GX
// stand-in.
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/text/message_table.h"
#include "game/game_base.h"
#include "platform/input/controller.h"
#include "render/bit_font.h"
#include "script/debug/debug_keys.h"
#include "tests/render/bit_font_text.h"
#include "tests/render/render_fixture.h"
#include "tools/lib/archives/message_table_writer.h"
#include "ui/elements/game_fonts.h"
#include "ui/menus/menu_button_bar.h"
#include "ui/menus/menu_frame.h"
#include "ui/menus/menu_item.h"
#include "ui/menus/menu_list.h"
#include "ui/menus/menu_table.h"
#include "ui/menus/menu_toggles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Widgets read keys from the shared gKey and typed letters from a shared key buffer, so input is
// cleared on both sides of a test. A press that one test leaves unread would otherwise be taken by
// the first widget of the next.
class MenuWidgets : public testing::Test {
protected:
    void SetUp() override { clearInput(); }
    void TearDown() override { clearInput(); }

    // Leaves the press pending in gKey. It stays there until an active widget's processInput()
    // takes it, so a test can queue several keys for one round or check afterwards that a key was
    // left alone.
    static void press(int key) { gKey->press(key); }
};

// One row of every widget class with the flags it must report.
TEST_F(MenuWidgets, EveryClassAddsItsBitAndCarriesTheBaseDefaults)
{
    CTextItem text;
    CTextToggle toggle;
    CCheckBox checkBox;
    CSimpleSlider slider;
    CSliderWithText sliderWithText;
    CMenuFrame frame;
    CMenuList list;
    CMenuScrollList scrollList;
    CMenuTable table;
    CMenuButtonBar bar;
    CMenuComponent component;
    CExtendedTextToggle extendedToggle;
    CExtendedTextItem extendedText;
    CEnumeratedTextItem enumerated;
    // The flags accumulate down the class tree, and 0x2 is common to all rows. A scroll list is a
    // list's 0x82 plus 0x100, and an enumerated item is an extended text's 0xA002 plus 0x10000. A
    // new class needs a bit of its own, or it can't be told from its base.
    const struct {
        CMenuItem* item;
        u32 flags;
        bool active;
    } cases[] = {
        {&text, 0x6, false},          {&toggle, 0x806, true},          {&checkBox, 0xA, false},
        {&slider, 0x12, false},       {&sliderWithText, 0x32, false},  {&frame, 0x42, false},
        {&list, 0x82, true},          {&scrollList, 0x182, true},      {&table, 0x202, true},
        {&bar, 0x402, false},         {&component, 0x2002, true},      {&extendedToggle, 0x6002, true},
        {&extendedText, 0xA002, true}, {&enumerated, 0x1A002, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(c.item->getTypeFlags(), c.flags);
        EXPECT_EQ(c.item->active != 0, c.active);
        EXPECT_EQ(c.item->visible, 1);
        EXPECT_EQ(c.item->selectedForegroundColor, 0xFF00FF00u);
        EXPECT_EQ(c.item->disabledBackgroundColor, 0xFF32281Eu);
        EXPECT_EQ(c.item->dataType, eMenuData_Int);
        EXPECT_EQ(c.item->setValueCallback, &CMenuItem::static_setValueCallback);
    }
    // Each override's own fields on top of the base's.
    EXPECT_EQ(text.foregroundColor, 0xFFFAFAFAu);
    EXPECT_FLOAT_EQ(text.width, 1.0f);
    EXPECT_EQ(toggle.justification, eJustifyText_Right);
    EXPECT_EQ(toggle.foregroundColor, 0xFFFAFAFAu);
    EXPECT_FLOAT_EQ(checkBox.width, 12.0f);
    EXPECT_EQ(slider.foregroundColor, 0xFF00197Du);
    EXPECT_EQ(slider.backgroundColor, 0xFF000A32u);
    EXPECT_FLOAT_EQ(slider.localValue, 0.5f);
    EXPECT_STREQ(sliderWithText.format, "%.3f");
    EXPECT_EQ(frame.backgroundColor, 0xE0000000u);
    EXPECT_EQ(frame.texture, &frameTexture);
    EXPECT_EQ(frame.foregroundColor, 0xFFFAFAFAu);
    EXPECT_EQ(list.wrap, 1);
    // The composite rows are built from child items. The second child of an extended toggle is its
    // own toggle member, not a copy, so changes made through either are the same change.
    EXPECT_EQ(extendedText.children.n(), 2);
    EXPECT_EQ(extendedToggle.children[1], &extendedToggle.toggle);

    // Text items can be told apart through their flags.
    EXPECT_NE(toggle.getTypeFlags() & eMenuItemType_Text, 0u);
    // An enumerated item holds text items but is not one itself: it is a component, so the plain
    // text bit stays clear and the extended text bit must be tested instead.
    EXPECT_EQ(enumerated.getTypeFlags() & eMenuItemType_Text, 0u);
    EXPECT_NE(enumerated.getTypeFlags() & eMenuItemType_ExtendedText, 0u);

    // The frame's defaults come back after a colour change.
    frame.setBackgroundColor(0xFF123456u);
    // The same colour is set again with the background switched off, which shows that the setter
    // turns the background back on even when the colour does not change.
    frame.background = 0;
    frame.setBackgroundColor(0xFF123456u);
    EXPECT_EQ(frame.background, 1);
    frame.texture = nullptr;
    frame.setDefaults();
    EXPECT_EQ(frame.backgroundColor, 0xE0000000u);
    EXPECT_EQ(frame.texture, &frameTexture);
}

// One item is rebound for each row, so setDataModel() has to replace both the type and the
// pointer. The variables are checked after the loop, where a write through a stale binding to an
// earlier variable would show as well.
TEST_F(MenuWidgets, BoundVariablesReadAndWriteByTheirType)
{
    s32 intValue = 7;
    float floatValue = 0.25f;
    u8 boolValue = 1;
    // Above the largest s32 (2147483647), so a read through a signed type would come out negative.
    // The number is also exact as a float, being 5859375 times 512, so rounding does not blur the
    // comparison.
    u32 unsignedValue = 3000000000u;
    const struct {
        int type;
        void* variable;
        float read;
        float written;
    } cases[] = {
        {eMenuData_Int, &intValue, 7.0f, -2.75f},
        {eMenuData_Float, &floatValue, 0.25f, 0.5f},
        {eMenuData_Bool, &boolValue, 1.0f, 0.0f},
        {eMenuData_Unsigned, &unsignedValue, 3000000000.0f, 12.0f},
    };
    CTextItem item;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        item.setDataModel(c.type, c.variable);
        EXPECT_FLOAT_EQ(item.getValue(), c.read);
        item.setValue(c.written);
        EXPECT_TRUE(item.valueChanged());
    }
    EXPECT_EQ(intValue, -2) << "truncated toward zero";
    EXPECT_FLOAT_EQ(floatValue, 0.5f);
    EXPECT_EQ(boolValue, 0);
    EXPECT_EQ(unsignedValue, 12u);

    // Nothing bound: reads 0, and the default callback stores nothing and reports no change.
    CTextItem loose;
    EXPECT_FLOAT_EQ(loose.getValue(), 0.0f);
    // With no variable there is nowhere to put the 3, and valueChanged() must say so: a page that
    // reacts to changes would otherwise act on a value that was dropped.
    loose.setValue(3.0f);
    EXPECT_FALSE(loose.valueChanged());

    // Bit flags are the owner's to write.
    u32 flags = 0x10;
    // The item still has the default callback, which does not store bit flags. The word therefore
    // keeps 0x10 although 0x11 was offered, and no change is reported.
    item.setDataModel(eMenuData_BitFlag, &flags);
    item.setValue(0x11);
    EXPECT_FALSE(item.valueChanged());
    EXPECT_EQ(flags, 0x10u);
}

// EXPECT_DEATH runs its statement in a child process, so the items here are still usable after
// each check. The expected message is a regular expression, which is why the parentheses and the
// asterisks of the slider's signature are escaped.
TEST_F(MenuWidgets, WrongBindingsStopFatally)
{
    u32 flags = 0;
    CTextItem item;
    // Binding a bit-flag word is accepted; it is the read through getValue() that stops. Code that
    // handles items of mixed types has to keep bit-flag items away from getValue().
    item.setDataModel(eMenuData_BitFlag, &flags);
    EXPECT_DEATH(item.getValue(), "CMenuItem::getValue - Unknown data type 6");
    CEnumeratedTextItem enumerated;
    // The short overload is reachable through the base class but has no table to give the item, so
    // it stops rather than leave the item half set up. The slider below refuses it in the same way
    // for want of a range and a step.
    EXPECT_DEATH(enumerated.setDataModel(eMenuData_Int, &flags),
                 "Do not call this directly, use the four-param version for proper setup");
    CSliderWithText slider;
    EXPECT_DEATH(slider.setDataModel(eMenuData_Float, &flags),
                 "CSimpleSlider::setDataModel\\(int,void\\*,float,float,float\\) must be used instead.");
}

TEST_F(MenuWidgets, TextsKeepRoomForTheirTerminator)
{
    // Longer than each of the buffers, so every text is cut. The main texts keep 255 characters
    // and a toggle's second word 127, which with the terminator makes 256 and 128 bytes.
    const std::string longText(300, 'x');
    CTextItem text;
    text.setText(longText.c_str(), eJustifyText_Center);
    EXPECT_EQ(strlen(text.getText()), 255u);
    EXPECT_EQ(text.justification, eJustifyText_Center);
    CTextToggle toggle;
    toggle.setText(longText.c_str(), longText.c_str());
    EXPECT_EQ(strlen(toggle.getText()), 255u);
    EXPECT_EQ(strlen(toggle.trueText), 127u);
    CMenuButtonBar bar;
    bar.setText(longText.c_str());
    EXPECT_EQ(strlen(bar.text), 255u);
}

TEST_F(MenuWidgets, EnumeratedItemsStepThroughTheirTableWithoutWrapping)
{
    // The item looks up the bound value in this table to find its place, then steps by entry and
    // not by number: Right from 20 gives 30 because "High" follows "Mid".
    static const SEnumProperty kTable[] = {{"Low", 10}, {"Mid", 20}, {"High", 30}};
    s32 value = 99;
    CEnumeratedTextItem item;
    item.setText("Quality");
    item.setDataModel(eMenuData_Int, &value, kTable, 3);
    EXPECT_STREQ(item.value.getText(), "") << "a value no entry holds";
    EXPECT_EQ(item.value.justification, eJustifyText_Right);

    const struct {
        int key;
        s32 before;
        s32 after;
        const char* shown;
        bool changed;
    } cases[] = {
        {kMenuKeyLeft, 99, 99, "", false},   // nothing to step back to, but the key is taken
        {kMenuKeyRight, 99, 10, "Low", true}, // from no entry to the first
        {kMenuKeyLeft, 10, 10, "Low", true},  // the first ignores Left; the value is written again
        {kMenuKeyRight, 20, 30, "High", true},
        {kMenuKeyRight, 30, 30, "High", true},
    };
    // The variable is changed behind the item's back before each press, so the item must find its
    // entry from the bound value every round. A remembered index would fail at the fourth row,
    // where the value jumps from 10 to 20 before Right is pressed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        value = c.before;
        press(c.key);
        EXPECT_EQ(item.processInput(), 1);
        EXPECT_EQ(value, c.after);
        EXPECT_STREQ(item.value.getText(), c.shown);
        EXPECT_EQ(item.valueChanged(), c.changed);
        EXPECT_EQ(gKey->pressed(c.key), 0) << "the item took the press";
    }
    // No key is pending now, so the round returns 0 and also drops the change flag from the last
    // press. A page has to ask valueChanged() before it runs processInput() again.
    EXPECT_EQ(item.processInput(), 0);
    EXPECT_FALSE(item.valueChanged()) << "each round of input clears the flag";

    // Never bound, the item only reports the key.
    CEnumeratedTextItem loose;
    // The table is put in directly, without setDataModel(), so there are entries to step through
    // but no variable to read a place from or write to. The key still counts as handled.
    loose.table = kTable;
    loose.count = 3;
    press(kMenuKeyRight);
    EXPECT_EQ(loose.processInput(), 1);
    EXPECT_STREQ(loose.value.getText(), "");
    EXPECT_FALSE(loose.valueChanged());
}

// The owner of a bit-flag toggle writes the word back itself.
bool writeFlagWord(CMenuItem* item, float /*value*/, u32 word)
{
    *static_cast<u32*>(item->boundVariable) = word;
    // True reports the word as stored, and the toggle test below then sees valueChanged() turn
    // true. The default callback leaves a bit-flag word alone and no change is reported.
    return true;
}

TEST_F(MenuWidgets, TogglesTakeEnterLeftAndRight)
{
    // Kept by the toggle itself.
    CTextToggle toggle;
    // Left sets the state to 0 and Right to 1 whatever it was, while Enter flips it. A press that
    // leaves the state as it was, such as Left at 0, still counts as a change.
    const struct {
        int key;
        u8 before;
        u8 after;
    } localCases[] = {
        {kMenuKeyEnter, 0, 1}, {kMenuKeyEnter, 1, 0}, {kMenuKeyLeft, 1, 0}, {kMenuKeyLeft, 0, 0},
        {kMenuKeyRight, 0, 1}, {kMenuKeyRight, 1, 1},
    };
    for (const auto& c : localCases) {
        toggle.localState = c.before;
        press(c.key);
        EXPECT_EQ(toggle.processInput(), 1);
        EXPECT_EQ(toggle.localState, c.after);
        EXPECT_TRUE(toggle.valueChanged());
    }
    // Enter is read last, but all three are taken in the one round.
    toggle.localState = 0;
    // The start state of 0 tells the order apart: Left keeps 0 and Enter then flips it to 1. Were
    // Enter read first, it would give 1 and Left would put it back to 0.
    press(kMenuKeyEnter);
    press(kMenuKeyLeft);
    EXPECT_EQ(toggle.processInput(), 1);
    EXPECT_EQ(toggle.localState, 1) << "Enter wins over Left";
    EXPECT_EQ(gKey->pressed(kMenuKeyLeft), 0);
    // Returns 0 because the round before took Left as well as Enter. A Left still pending would
    // act one frame late.
    EXPECT_EQ(toggle.processInput(), 0);
    EXPECT_FALSE(toggle.valueChanged());

    // A bit-flag word changes only under the mask, through the owner's callback, every one of its
    // 32 bits kept (a float holds 24).
    u32 word = 0x87654321;
    CExtendedTextToggle row;
    row.setOnSetCallback(&writeFlagWord);
    // Bit 0x80 is clear in the low byte 0x21, so the toggle starts off. Enter sets it, giving
    // 0xA1, and Left clears it again, giving 0x21; the other bits of the word must come through
    // both writes.
    row.setDataModel(eMenuData_BitFlag, &word, 0x0080);
    EXPECT_EQ(row.toggle.setValueCallback, &writeFlagWord);
    EXPECT_FALSE(row.toggle.getCurrentValue());
    press(kMenuKeyEnter);
    EXPECT_EQ(row.processInput(), 1);
    EXPECT_EQ(word, 0x876543A1u);
    EXPECT_TRUE(row.valueChanged());
    press(kMenuKeyLeft);
    row.processInput();
    EXPECT_EQ(word, 0x87654321u);

    // With the default callback the word stays as it is.
    CTextToggle plain;
    plain.setDataModel(eMenuData_BitFlag, &word);
    // The two-argument binding has no mask to pass, so it is set by hand.
    plain.bitMask = 0x1;
    press(kMenuKeyRight);
    EXPECT_EQ(plain.processInput(), 1);
    EXPECT_EQ(word, 0x87654321u);
    EXPECT_FALSE(plain.valueChanged());

    // A check box shows and writes a bound bool.
    u8 on = 1;
    CCheckBox box;
    // The refused binding must leave boundVariable null. A float written through a pointer to this
    // single byte would run over its neighbours.
    box.setDataModel(eMenuData_Float, &on);
    EXPECT_EQ(box.boundVariable, nullptr) << "only a bool can be bound";
    box.setDataModel(eMenuData_Bool, &on);
    EXPECT_TRUE(box.isChecked());
    box.setChecked(false);
    EXPECT_EQ(on, 0);
    EXPECT_TRUE(box.valueChanged());
}

TEST_F(MenuWidgets, SlidersStepWithinTheirRange)
{
    float volume = 0.95f;
    CSimpleSlider slider;
    // Sliders start inactive and take no keys until this is set, as the last part of this test
    // shows.
    slider.active = 1;
    // The last three arguments are minimum, maximum and step. A step past an end stops at that
    // end: 0.95 + 0.1 gives 1.0 and not 1.05, and 0.05 - 0.1 gives 0. Right at 1.0 still reports a
    // change.
    slider.setDataModel(eMenuData_Float, &volume, 0.0f, 1.0f, 0.1f);
    const struct {
        int key;
        float before;
        float after;
    } cases[] = {
        {kMenuKeyRight, 0.95f, 1.0f},
        {kMenuKeyRight, 1.0f, 1.0f},
        {kMenuKeyLeft, 0.5f, 0.4f},
        {kMenuKeyLeft, 0.05f, 0.0f},
    };
    for (const auto& c : cases) {
        volume = c.before;
        press(c.key);
        EXPECT_EQ(slider.processInput(), 1);
        EXPECT_FLOAT_EQ(volume, c.after);
        EXPECT_TRUE(slider.valueChanged());
    }
    EXPECT_EQ(slider.processInput(), 0);

    // An empty range is no fault.
    slider.setDataModel(eMenuData_Float, &volume, 2.0f, 2.0f, 0.1f);
    EXPECT_FLOAT_EQ(slider.getFraction(), 0.0f);

    // Unbound, the slider keeps its own value; inactive, it takes nothing.
    CSimpleSlider loose;
    // One press serves both calls. The inactive slider must leave it pending, and the same press
    // then moves the slider once it is active, from its default 0.5 by a step of 0.01.
    press(kMenuKeyRight);
    EXPECT_EQ(loose.processInput(), 0);
    EXPECT_NE(gKey->pressed(kMenuKeyRight), 0);
    loose.active = 1;
    EXPECT_EQ(loose.processInput(), 1);
    EXPECT_FLOAT_EQ(loose.localValue, 0.51f);
}

TEST_F(MenuWidgets, ComponentsPassColoursAndInputToTheirChildren)
{
    CExtendedTextToggle row;
    CTextItem extra;
    CMenuComponent component;
    component.add(&extra);
    // The place of this call between the two adds matters. A child gets the component's user data
    // when it is added, so the row, and through it the toggle, receives 42, while the earlier
    // child keeps 0.
    component.setUserData(42);
    component.add(&row);
    void (CMenuItem::*const setters[])(u32) = {
        &CMenuItem::setForegroundColor,         &CMenuItem::setBackgroundColor,
        &CMenuItem::setSelectedForegroundColor, &CMenuItem::setSelectedBackgroundColor,
        &CMenuItem::setDisabledForegroundColor, &CMenuItem::setDisabledBackgroundColor,
    };
    // Paired by index with the setters above, so both arrays must keep the same order. The colour
    // differs in each round, so a setter that writes the wrong field leaves an old colour in the
    // right one and fails.
    u32 CMenuItem::*const fields[] = {
        &CMenuItem::foregroundColor,         &CMenuItem::backgroundColor,
        &CMenuItem::selectedForegroundColor, &CMenuItem::selectedBackgroundColor,
        &CMenuItem::disabledForegroundColor, &CMenuItem::disabledBackgroundColor,
    };
    for (int i = 0; i < 6; ++i) {
        const u32 color = 0xFF000000u + static_cast<u32>(i);
        (component.*setters[i])(color);
        for (CMenuItem* item : {static_cast<CMenuItem*>(&component), static_cast<CMenuItem*>(&row),
                                static_cast<CMenuItem*>(&row.label), static_cast<CMenuItem*>(&row.toggle),
                                static_cast<CMenuItem*>(&extra)}) {
            EXPECT_EQ(item->*fields[i], color) << i;
        }
    }
    EXPECT_EQ(row.toggle.getUserData(), 42u);
    EXPECT_EQ(extra.getUserData(), 0u) << "added before the component had user data";

    // The toggle is the first active child; the label is not active.
    press(kMenuKeyRight);
    // The press goes down two levels: the component passes over the inactive text item to the row,
    // and the row passes over its label to the toggle.
    EXPECT_EQ(component.processInput(), 1);
    EXPECT_EQ(row.toggle.localState, 1);
    EXPECT_FLOAT_EQ(row.getValue(), 0.0f) << "unbound: the toggle keeps the value itself";

    // The label spans the row from the left; the toggle ends at the right edge.
    row.setSize(200.0f, 20.0f);
    EXPECT_FLOAT_EQ(row.label.x, 0.0f);
    EXPECT_FLOAT_EQ(row.toggle.x, 200.0f);
    EXPECT_FLOAT_EQ(row.toggle.height, 20.0f);
    row.setText("Subtitles", "Off", "On");
    EXPECT_STREQ(row.toggle.getText(), "Off");
    EXPECT_STREQ(row.toggle.trueText, "On");
    // The first word is given without the second, and the toggle keeps both old ones. Taking just
    // the one would leave "No" paired with "On".
    row.setText(nullptr, "No", nullptr);
    EXPECT_STREQ(row.toggle.getText(), "Off") << "both words or none";
}

// A list of plain text rows, each 10 high, without a font.
class MenuLists : public MenuWidgets {
protected:
    // The list holds bare pointers to the rows, and clearing the vector destroys the old ones. A
    // list that was filled before must therefore be emptied before it is filled again, as the
    // tests below do.
    void fill(CMenuList& list, int count)
    {
        rows.clear();
        for (int i = 0; i < count; ++i) {
            rows.push_back(std::make_unique<CTextItem>());
            rows.back()->setFont(nullptr);
            rows.back()->setSize(100.0f, 10.0f);
            list.addItem(rows.back().get());
        }
    }

    // Owns the rows for the lists. As a fixture member it outlives the list, which is a local of
    // the test body, so the list never outlasts its rows.
    std::vector<std::unique_ptr<CTextItem>> rows;
};

TEST_F(MenuLists, ListsWrapAndTakeTheSidewaysKeysWithTheirOwn)
{
    CMenuList list;
    fill(list, 4);
    EXPECT_EQ(list.rowCount, 4);
    const struct {
        int key;
        int before;
        int after;
    } cases[] = {
        {kMenuKeyUp, 0, 3}, {kMenuKeyDown, 3, 0}, {kMenuKeyDown, 1, 2}, {kMenuKeyUp, 2, 1},
    };
    for (const auto& c : cases) {
        list.setSelectedRow(c.before);
        press(c.key);
        EXPECT_EQ(list.processInput(), 1);
        EXPECT_EQ(list.getSelectedRow(), c.after);
    }
    // The last case left the selection on row 1. Neither call may move it: 4 is one past the end
    // of four rows, and -1 is before the start.
    list.setSelectedRow(4);
    list.setSelectedRow(-1);
    EXPECT_EQ(list.getSelectedRow(), 1) << "rows outside the list are ignored";
    EXPECT_EQ(list.itemAt(4), nullptr);

    // The selected row's toggle sees Right only when the list did not move.
    CTextToggle toggle;
    // Inserted at row 2, which pushes the later rows down and makes five. The selection is still
    // on row 1, so the next Down lands on the toggle.
    list.addItem(&toggle, 2);
    EXPECT_EQ(list.rowCount, 5);
    press(kMenuKeyDown);
    // Right is pending together with Down. The list moves and takes both, so the toggle it has
    // just reached does not change by accident; a second Right, with no move, gets through to it.
    press(kMenuKeyRight);
    list.processInput();
    EXPECT_EQ(list.getSelectedItem(), &toggle);
    EXPECT_EQ(toggle.localState, 0);
    EXPECT_EQ(gKey->pressed(kMenuKeyRight), 0);
    press(kMenuKeyRight);
    EXPECT_EQ(list.processInput(), 1);
    EXPECT_EQ(toggle.localState, 1);

    // Page Down walks a page of rows; with no selected row the page keys do nothing.
    list.setBounds(0.0f, 0.0f, 100.0f, 30.0f);
    // Without wrapping, so the page walk cannot run round past the end. Row 2 starts two rows of
    // 10 below row 0, still within the page of 30.
    list.setWrap(false);
    list.setSelectedRow(0);
    press(kMenuKeyPageDown);
    EXPECT_EQ(list.processInput(), 1);
    EXPECT_EQ(list.getSelectedRow(), 2);
    list.empty();
    EXPECT_EQ(list.rowCount, 0);
    press(kMenuKeyPageUp);
    EXPECT_EQ(list.processInput(), 0);
    EXPECT_EQ(list.getSelectedRow(), 0);

    // Rows without height never use up a page: a wrapping list steps once and returns.
    fill(list, 3);
    for (auto& row : rows) {
        row->setSize(100.0f, 0.0f);
    }
    // The heights add up to 0 however far the walk goes, so the page's height alone could never
    // end it in a list that wraps. A single step up from row 0 wraps to row 2.
    list.setWrap(true);
    press(kMenuKeyPageUp);
    EXPECT_EQ(list.processInput(), 1);
    EXPECT_EQ(list.getSelectedRow(), 2);
    list.empty();

    // Layout stacks the rows by their heights.
    fill(list, 3);
    list.setPos(50.0f, 100.0f);
    list.layout();
    // The rows take the list's own position as their origin: the third one lies at 100 + 10 + 10 =
    // 120.
    EXPECT_FLOAT_EQ(rows[2]->x, 50.0f);
    EXPECT_FLOAT_EQ(rows[2]->y, 120.0f);
}

TEST_F(MenuLists, ScrollListsKeepTheSelectionOnScreenAndSkipHiddenRows)
{
    CMenuScrollList list;
    fill(list, 8);
    // Room for three rows of 10, so eight rows have to scroll.
    list.setBounds(0.0f, 0.0f, 100.0f, 30.0f);
    rows[1]->visible = 0;
    press(kMenuKeyDown);
    list.processInput();
    EXPECT_EQ(list.getSelectedRow(), 2) << "the hidden row is skipped";
    // Five steps lead from row 2 to row 7 and the other five push against the end. The selection
    // must be on screen after each one, including those that do not move it.
    for (int step = 0; step < 10; ++step) {
        press(kMenuKeyDown);
        list.processInput();
        EXPECT_TRUE(list.isVisibleOnScreen(list.getSelectedRow()));
    }
    EXPECT_EQ(list.getSelectedRow(), 7) << "no wrap";
    // Rows 5, 6 and 7 fill the 30. Up then selects row 6, which is already on screen, so the list
    // does not scroll.
    EXPECT_EQ(list.topRow, 5);
    EXPECT_FALSE(list.isVisibleOnScreen(4));
    press(kMenuKeyUp);
    list.processInput();
    EXPECT_EQ(list.topRow, 5);
    list.setSelectedRow(0);
    EXPECT_EQ(list.topRow, 0);
    press(kMenuKeyUp);
    EXPECT_EQ(list.processInput(), 0) << "no wrap at the top either";

    // Rows that can never be shown are selected where the list stands.
    list.setSelectedRow(6);
    // Row 1 is hidden and row 3 is about to be made 40 high in a list of 30, so no scroll position
    // could show either. The selection still moves to them, but the top row must stay where it
    // was.
    const int top = list.topRow;
    list.setSelectedRow(1);
    EXPECT_EQ(list.getSelectedRow(), 1);
    EXPECT_EQ(list.topRow, top);
    rows[3]->setSize(100.0f, 40.0f);
    list.setSelectedRow(3);
    EXPECT_EQ(list.getSelectedRow(), 3);
    EXPECT_EQ(list.topRow, top);

    // The window's place in the content: 7 shown rows of 10, from row 2 on.
    rows[3]->setSize(100.0f, 10.0f);
    // Set directly, without moving the selection. Row 0 lies above the window and the hidden row 1
    // adds no height, so the window runs from 10 to 10 + 30 = 40 in a content of 7 times 10 = 70.
    // The outputs start at -1 so that one left unwritten shows.
    list.topRow = 2;
    float winTop = -1.0f;
    float winBottom = -1.0f;
    float minimum = -1.0f;
    float maximum = -1.0f;
    list.getScrollBarPos(&winTop, &winBottom, &minimum, &maximum);
    EXPECT_FLOAT_EQ(winTop, 10.0f);
    EXPECT_FLOAT_EQ(winBottom, 40.0f);
    EXPECT_FLOAT_EQ(minimum, 0.0f);
    EXPECT_FLOAT_EQ(maximum, 70.0f);

    // Rows are narrowed to the room the scroll bar leaves.
    list.layout();
    // The visible content of 70 is taller than the 30 of the list, so a scroll bar takes another
    // 16 of the width. Two rows need just 20, and the refilled list below gives them 90 of its
    // 100.
    EXPECT_FLOAT_EQ(rows[0]->width, 74.0f);
    list.empty();
    EXPECT_EQ(list.topRow, 0);
    fill(list, 2);
    list.layout();
    EXPECT_FLOAT_EQ(rows[0]->width, 90.0f) << "all rows fit: no scroll bar";
}

TEST_F(MenuLists, TypedLettersFindTheNextMatchingName)
{
    CGameBase game;
    // The list is not handed this object, yet the pause that ends a search is timed by its
    // frameTime. Each call of processInput() stands for 0.1 s.
    game.frameTime = 0.1f;
    CMenuScrollList list;
    const char* const names[] = {"abbey", "apple", "banana", "abacus", "0kitchen", "cherry"};
    fill(list, 6);
    for (int i = 0; i < 6; ++i) {
        rows[static_cast<size_t>(i)]->setText(names[i]);
    }
    list.setBounds(0.0f, 0.0f, 100.0f, 30.0f);
    // Puts each character into the shared ring buffer at its tail, wraps the tail at the end of
    // the array, and runs one round of input, so letters arrive one per frame.
    const auto type = [&list](const char* keys) {
        for (const char* k = keys; *k != '\0'; ++k) {
            keyBufferArray[keyBufferTail] = static_cast<s8>(*k);
            keyBufferTail = (keyBufferTail + 1) % kKeyBufferSize;
            list.processInput();
        }
    };
    const auto wait = [&list](int frames) {
        for (int i = 0; i < frames; ++i) {
            list.processInput();
        }
    };

    type("a");
    EXPECT_EQ(list.getSelectedRow(), 1) << "a new search starts after the selection";
    // Upper case is folded, so the search becomes "ab". From row 1 the next match is "abacus" in
    // row 3; "abbey" in row 0 matches too but lies before the selection.
    type("B");
    EXPECT_EQ(list.getSelectedRow(), 3) << "the next name starting \"ab\"";
    EXPECT_STREQ(list.searchText, "ab");
    // Three frames of 0.1 s stay under the pause of 0.5 s, and the two after them complete it.
    wait(3);
    EXPECT_EQ(list.searchLength, 2) << "0.4 s have not passed";
    wait(2);
    EXPECT_EQ(list.searchLength, 0) << "a pause of 0.5 s ends the search";
    // The "a" finds nothing after row 3 and goes round to "abbey" in row 0. The "b" then extends
    // the search and stays there, because a longer text may keep the current row; if it had to
    // move on, it would end at "abacus".
    type("ab");
    EXPECT_EQ(list.getSelectedRow(), 0) << "none after the selection: the first from the top";
    wait(5);
    type("kit");
    EXPECT_EQ(list.getSelectedRow(), 4) << "a leading 0 is passed over";
    type("-!");
    EXPECT_STREQ(list.searchText, "kit") << "other characters are dropped";

    // The search text stops growing at 101 characters.
    for (int i = 0; i < 120; ++i) {
        type("z");
    }
    EXPECT_EQ(list.searchLength, 101);
    EXPECT_EQ(strlen(list.searchText), 101u);
}

TEST_F(MenuWidgets, TablesMoveOntoFilledCellsWithoutWrapping)
{
    CTextItem cells[5];
    CMenuTable table;
    table.setTableSize(2, 3);
    // Fills the first row and two cells of the second, so the cell at row 1, column 2 stays empty.
    // The moves below depend on that gap.
    for (int i = 0; i < 5; ++i) {
        table.addItem(&cells[i], i / 3, i % 3);
    }
    table.addItem(&cells[0], 2, 0);
    EXPECT_EQ(table.itemAt(1, 2), nullptr) << "outside cells are ignored";
    EXPECT_EQ(table.itemAt(3, 0), nullptr);
    const struct {
        int key;
        int row;
        int column;
        int afterRow;
        int afterColumn;
    } cases[] = {
        {kMenuKeyRight, 1, 1, 0, 2},  // the short column is entered one row up
        {kMenuKeyDown, 0, 2, 0, 2},   // onto an empty cell
        {kMenuKeyRight, 0, 2, 0, 2},  // no wrap
        {kMenuKeyLeft, 1, 0, 1, 0},
        {kMenuKeyUp, 0, 1, 0, 1},
        {kMenuKeyDown, 0, 1, 1, 1},
        {kMenuKeyLeft, 1, 1, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " from " << c.row << "," << c.column);
        table.selectedRow = c.row;
        table.selectedColumn = c.column;
        press(c.key);
        EXPECT_EQ(table.processInput(), 1) << "a pressed key counts even when nothing moves";
        EXPECT_EQ(table.selectedRow, c.afterRow);
        EXPECT_EQ(table.selectedColumn, c.afterColumn);
    }
    // Right with both candidates empty stays.
    table.addItem(nullptr, 0, 2);
    table.selectedRow = 1;
    table.selectedColumn = 1;
    press(kMenuKeyRight);
    table.processInput();
    EXPECT_EQ(table.selectedColumn, 1);
    EXPECT_EQ(table.getSelectedItem(), &cells[4]);
    table.empty();
    EXPECT_EQ(table.getSelectedItem(), nullptr);
    // The selection outlives its cells, so getSelectedItem() can return null while row and column
    // still look valid. Callers have to test the pointer.
    EXPECT_EQ(table.selectedRow, 1) << "emptying keeps the selection";
}

// --- Drawing -------------------------------------------------------------------------------------

// Every quad the renderer is handed: its first corner and colour.
struct SQuad {
    float x;
    float y;
    u32 color;
};
// Global because the renderer's hook is a plain function pointer, with no object through which a
// fixture could be reached.
std::vector<SQuad> gQuads;

void recordQuads(const CVertexDesc* /*desc*/, const void* vertices, s32 count, s32 /*flags*/)
{
    const SD3DTLVertex* v = static_cast<const SD3DTLVertex*>(vertices);
    // Four vertices make a quad. The bound of i + 3 keeps the reads inside the array if the count
    // is not a multiple of four.
    for (int i = 0; i + 3 < count; i += 4) {
        gQuads.push_back({v[i].x, v[i].y, v[i].color});
    }
}

// Holds the characters of the texts drawn below. Some tests count quads, so a new text needs its
// characters added here first.
const std::string kFontCharacters = " /08ABOWfn";

// Each test draws into the scene that SetUp() opened, calls finish(), and then samples pixels.
// While recording, quads go to gQuads instead of the surface, so a pixel check needs something
// drawn with recording off.
class MenuDrawing : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        clearInput();
        std::string error;
        ASSERT_TRUE(loadFromText(font, version3(kFontCharacters, static_cast<int>(kFontCharacters.size())),
                                 "test.fnt", &error))
            << error;
        for (textureStruct& page : font.pages) {
            page.name[0] = '\0';
        }
        gMediumFont = &font;
        // Written before CMenuItem::cache(), which loads the menu textures. Solid green makes the
        // frame's corners recognisable by colour in the frame test.
        writeTexture("ui/menu_frame.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFF00FF00u));
        writeTexture("ui/hud_up_arrow.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFFFFFFu));
        CMenuItem::cache();
        // White means untouched from here on: white() tells the tests that nothing was drawn at a
        // point, so a widget drawn in white would go unnoticed.
        sdk::gx::fillEfb({255, 255, 255, 255}, 0xFFFFFF);
        CMini3D::setARGB(0xFFFFFFFFu);
        CMini3D::blendFlag = 1;
        CMini3D::polyFlag = 0xC0;
        CMini3D::beginScene();
    }

    void TearDown() override
    {
        // A failed ASSERT leaves the test body at once, possibly with recordQuads still installed,
        // as in the toggle test. The renderer's own function must be back before the base class
        // tears down.
        stopRecording();
        // It points at the fixture's own font, which is destroyed with the fixture.
        gMediumFont = nullptr;
        clearInput();
        RenderTest::TearDown();
    }

    void record()
    {
        gQuads.clear();
        // Saves whatever is installed, so a second record() without a stopRecording() between them
        // would save recordQuads itself and lose the renderer's function.
        savedQuadList = pAPIDLLquadList;
        pAPIDLLquadList = recordQuads;
    }

    void stopRecording()
    {
        // Null means that nothing is being recorded, so the call does no harm when repeated or
        // when a test never recorded. TearDown() relies on this.
        if (savedQuadList != nullptr) {
            pAPIDLLquadList = savedQuadList;
            savedQuadList = nullptr;
        }
    }

    static void finish() { CMini3D::endScene(); }

    static bool white(float x, float y)
    {
        const sdk::gx::Pixel p = at(x, y);
        return p.r == 255 && p.g == 255 && p.b == 255;
    }

    CBitFont font;
    decltype(pAPIDLLquadList) savedQuadList = nullptr;
};

TEST_F(MenuDrawing, CheckBoxesAndSliders)
{
    u8 on = 1;
    CCheckBox checked;
    checked.setDataModel(eMenuData_Bool, &on);
    checked.setPos(100.0f, 100.0f);
    checked.render(false);
    CCheckBox unchecked;
    unchecked.setPos(200.0f, 100.0f);
    unchecked.renderSelected();

    CSimpleSlider empty;
    empty.setBounds(100.0f, 200.0f, 100.0f, 20.0f);
    empty.localValue = 0.0f;
    empty.render(false);
    CSimpleSlider full;
    full.setBounds(300.0f, 200.0f, 100.0f, 20.0f);
    full.localValue = 1.0f;
    full.renderSelected();
    finish();

    // The box is 12 wide by default and runs from 100 to 112, so 106 is its middle, 100.5 and
    // 111.5 lie on the rim and 114 is outside.
    EXPECT_TRUE(colourAt(106.0f, 106.0f, 0x00AAFF));
    EXPECT_TRUE(colourAt(100.5f, 106.0f, 0x000000)) << "the black rim";
    EXPECT_TRUE(colourAt(111.5f, 106.0f, 0x000000));
    EXPECT_TRUE(colourAt(206.0f, 106.0f, 0x460A0A));
    EXPECT_TRUE(white(114.0f, 106.0f));

    EXPECT_TRUE(colourAt(110.0f, 210.0f, 0x000A32)) << "at its minimum only the bar";
    EXPECT_TRUE(colourAt(195.0f, 210.0f, 0x000A32));
    EXPECT_TRUE(colourAt(350.0f, 210.0f, 0x00197D)) << "at its maximum filled";
    // The bar itself starts at 300, so the selected frame lies outside the slider's bounds; at 296
    // it has already ended.
    EXPECT_TRUE(colourAt(297.5f, 210.0f, 0xFF0000)) << "the selected frame";
    EXPECT_TRUE(white(296.0f, 210.0f));
}

TEST_F(MenuDrawing, SliderTextPrintsTheScaledValueCentredOnTheBar)
{
    float brightness = 0.8f;
    CSliderWithText slider;
    slider.setDataModel(eMenuData_Float, &brightness, 0.0f, 1.0f, 0.01f);
    slider.setFormat("%3.0f");
    // The scale affects the text and not the value: 0.8 times 100 prints as " 80" with this
    // format, while the bound variable stays in its range of 0 to 1.
    slider.setDisplayScale(100.0f);
    slider.setBounds(100.0f, 100.0f, 200.0f, 20.0f);
    record();
    slider.render(false);
    // Glyphs wait in the font until it is flushed, so this has to come before the recording stops,
    // or the digits would be missing from gQuads.
    font.flush();
    stopRecording();
    std::vector<SQuad> digits;
    for (const SQuad& q : gQuads) {
        // Keeps the quads in the text's colour; the bar's own quads and the black shadows behind
        // the digits were recorded too.
        if (q.color == 0xFFFAFAFAu) {
            digits.push_back(q);
        }
    }
    // " 80": the space draws nothing, the two digits sit either side of the bar's middle.
    ASSERT_EQ(digits.size(), 2u);
    EXPECT_LT(digits[0].x, 200.0f);
    EXPECT_GT(digits[1].x, 195.0f);

    // With nothing to show the bar is empty, and no fault.
    gQuads.clear();
    // The range is empty again, so no part may be filled. Recording has stopped, so this bar
    // reaches the surface and its pixel can be read.
    slider.setDataModel(eMenuData_Float, &brightness, 1.0f, 1.0f, 0.01f);
    slider.render(false);
    finish();
    EXPECT_TRUE(colourAt(110.0f, 110.0f, 0x000A32));
}

TEST_F(MenuDrawing, HighlightedListsBoxTheSelectedRowAcrossTheList)
{
    CTextItem first;
    CTextItem second;
    for (CTextItem* row : {&first, &second}) {
        row->setFont(nullptr);
        row->setSize(20.0f, 10.0f);
    }
    CMenuList list;
    list.addItem(&first);
    list.addItem(&second);
    list.setBounds(100.0f, 100.0f, 200.0f, 40.0f);
    // Places the rows at 100 to 110 and 110 to 120 down. They are 20 wide, so a point at x = 290
    // belongs to no row and can be coloured only by a box as wide as the list.
    list.layout();
    list.setHighlightSelection(true);
    list.setSelectedRow(1);
    list.render(false);
    finish();
    EXPECT_FALSE(white(290.0f, 115.0f)) << "the box spans the list's width";
    EXPECT_TRUE(white(290.0f, 105.0f)) << "the other row has none";
}

TEST_F(MenuDrawing, BoxedTextShowsItsBoxOnlyUnselected)
{
    CTextItem text;
    text.setText("AB");
    text.setBoxed(true);
    text.setBounds(100.0f, 100.0f, 80.0f, 20.0f);
    text.render(false);
    CTextItem selected;
    selected.setText("AB");
    selected.setBoxed(true);
    selected.setBounds(100.0f, 200.0f, 80.0f, 20.0f);
    selected.renderSelected();
    finish();
    // The sample at x = 170 lies in the box but to the right of the two letters, so it tells the
    // box apart from the text.
    EXPECT_FALSE(white(170.0f, 110.0f));
    EXPECT_TRUE(white(170.0f, 210.0f));
    EXPECT_FALSE(white(101.0f, 201.0f)) << "the text itself is drawn";
}

TEST_F(MenuDrawing, TogglesShowTheCurrentWordInTheForegroundColour)
{
    CTextToggle toggle;
    toggle.setText("Off", "On");
    toggle.setPos(300.0f, 100.0f);
    record();
    for (u8 state : {0, 1}) {
        gQuads.clear();
        toggle.localState = state;
        toggle.render(false);
        font.flush();
        std::vector<SQuad> words;
        for (const SQuad& q : gQuads) {
            if (q.color != 0xFF000000u) {
                words.push_back(q);
            }
        }
        // "Off", " / " and "On": the space draws nothing.
        ASSERT_EQ(words.size(), 6u);
        const u32 shown = 0xFFFAFAFAu;
        const u32 other = 0xFF96785Au;
        EXPECT_EQ(words[0].color, state ? other : shown);
        EXPECT_EQ(words[3].color, other) << "the separator";
        EXPECT_EQ(words[5].color, state ? shown : other);
        EXPECT_LT(words[5].x, 300.0f) << "the words end at the toggle's x";
    }
    stopRecording();
}

TEST_F(MenuDrawing, ComponentsDrawTheirChildrenRelativeToThemselves)
{
    CTextItem child;
    child.setText("A");
    child.setPos(10.0f, 5.0f);
    CMenuComponent component;
    component.add(&child);
    component.setPos(100.0f, 50.0f);
    record();
    component.renderSelected();
    stopRecording();
    ASSERT_FALSE(gQuads.empty());
    // The component's 100 plus the child's 10. The last quad is the glyph itself, since its shadow
    // is drawn first. The child's own position must read as before, or it would drift with each
    // frame.
    EXPECT_FLOAT_EQ(gQuads.back().x, 110.0f);
    EXPECT_EQ(gQuads.back().color, 0xFF00FF00u) << "drawn selected";
    EXPECT_FLOAT_EQ(child.x, 10.0f);
    EXPECT_FLOAT_EQ(child.y, 5.0f);
}

TEST_F(MenuDrawing, ScrollBarsShowTheWindowsShareOfTheContent)
{
    std::vector<std::unique_ptr<CTextItem>> rows;
    CMenuScrollList list;
    for (int i = 0; i < 20; ++i) {
        rows.push_back(std::make_unique<CTextItem>());
        rows.back()->setFont(nullptr);
        rows.back()->setSize(100.0f, 10.0f);
        list.addItem(rows.back().get());
    }
    // Shows 50 of the 200 that twenty rows take up, so the thumb gets a quarter of the track, at
    // its top while the first row is selected.
    list.setBounds(100.0f, 100.0f, 200.0f, 50.0f);
    list.render(false);
    finish();
    EXPECT_TRUE(colourAt(295.0f, 106.0f, 0x1932FA)) << "the thumb, a quarter of the track";
    EXPECT_TRUE(colourAt(295.0f, 116.0f, 0x64AFFA)) << "the track below it";
    EXPECT_TRUE(colourAt(295.0f, 145.0f, 0x64AFFA));
    EXPECT_TRUE(colourAt(290.5f, 106.0f, 0x5972FF)) << "the light edge";
    EXPECT_TRUE(white(285.0f, 120.0f));

    // Wipes the first picture so that its thumb can't be mistaken for the second. finish() has
    // closed the scene, so a new one has to be opened before drawing again.
    sdk::gx::fillEfb({255, 255, 255, 255}, 0xFFFFFF);
    CMini3D::beginScene();
    list.setSelectedRow(19);
    list.render(false);
    finish();
    EXPECT_TRUE(colourAt(295.0f, 143.0f, 0x1932FA)) << "scrolled to the end";
    EXPECT_TRUE(colourAt(295.0f, 120.0f, 0x64AFFA));
}

TEST_F(MenuDrawing, FramesOfNoSizeStillShowTheirCorners)
{
    CMenuFrame frame;
    frame.setBounds(320.0f, 240.0f, 0.0f, 0.0f);
    frame.render(false);
    finish();
    // 25.6 each way from the centre, plus a corner of 25.6: 102.4 pixels square.
    EXPECT_TRUE(colourAt(270.0f, 240.0f, 0x00FF00));
    // The frame reaches 51.2 from its centre, so it spans 268.8 to 371.2 across and 188.8 to 291.2
    // down. Each side is sampled just inside and then just outside.
    EXPECT_TRUE(colourAt(370.0f, 240.0f, 0x00FF00));
    EXPECT_TRUE(colourAt(320.0f, 190.5f, 0x00FF00));
    EXPECT_TRUE(colourAt(320.0f, 290.0f, 0x00FF00));
    EXPECT_TRUE(white(267.0f, 240.0f));
    EXPECT_TRUE(white(373.0f, 240.0f));
    EXPECT_TRUE(white(320.0f, 186.0f));
    EXPECT_TRUE(white(320.0f, 294.0f));
}

TEST_F(MenuDrawing, ButtonBarsDrawTheirTextThroughTheMessageTable)
{
    CMenuButtonBar bar;
    bar.setText("B");
    bar.setBounds(10.0f, 400.0f, 600.0f, 20.0f);
    record();
    // The bar has no font of its own and must not fall back on gMediumFont, which the fixture has
    // set. The flush below brings out any glyph that was queued all the same.
    bar.render(false);
    flushAllFonts();
    EXPECT_TRUE(gQuads.empty()) << "no font, nothing drawn";

    std::string table;
    std::string error;
    // The key has one letter and its text four, so the number of glyphs shows which of the two was
    // drawn.
    ASSERT_TRUE(buildMessageTable({{"B", "AAAA"}}, 0, table, error)) << error;
    CInStreamMemory in(table.data(), static_cast<int>(table.size()));
    String loadError;
    ASSERT_TRUE(loadBinary(in, loadError)) << static_cast<const char*>(loadError);
    bar.setFont(&font);
    bar.render(false);
    font.flush();
    // The loaded table is shared by the whole program, so it is dropped here, once the bar has
    // been drawn, and later tests do not find it.
    killMessage();
    stopRecording();
    int glyphs = 0;
    for (const SQuad& q : gQuads) {
        glyphs += q.color != 0xFF000000u ? 1 : 0;
    }
    EXPECT_EQ(glyphs, 4) << "the key's text, not the key";
}

}  // namespace
