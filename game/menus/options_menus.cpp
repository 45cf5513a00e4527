/*
 * Builds the options page and the video and audio pages behind it. The options page maps its
 * chosen entry to a menu number in nextMenu and answers eMenuResult_OpenNext. On the other two,
 * init binds each control to a variable by address, so that variable must outlive the page. layout
 * derives row sizes from the current safe area before the list arranges them.
 */
#include "game/menus/options_menus.h"

#include "game/game_base.h"
#include "render/bit_font.h"
#include "script/debug/debug_keys.h"
#include "ui/elements/game_fonts.h"

namespace {

const char* const kSliderFormat = "%3.0f";
// The scale affects only the display: a stored 0.25 shows as 25, while the bound value stays
// between 0 and 1.
constexpr float kSliderScale = 100.0f;

// A label across the row and a slider at its right edge over the bound float, 0 to 1 in steps of 0.01.
void buildSliderRow(CMenuComponent& row, CTextItem& label, CSliderWithText& slider, const char* text, float* value)
{
    label.setText(text, eJustifyText_Left);
    label.setFont(gMediumFont);
    slider.active = 1;
    slider.setDataModel(eMenuData_Float, value, 0.0f, 1.0f, 0.01f);
    slider.setFormat(kSliderFormat);
    slider.setDisplayScale(kSliderScale);
    slider.setFont(gMediumFont);
    row.add(&label);
    row.add(&slider);
}

void layoutSliderRow(CMenuComponent& row, CTextItem& label, CSliderWithText& slider, float width, float line)
{
    label.setBounds(0.0f, 0.0f, width, line);
    // Positions are relative to the row. At width 600 the slider starts at 476 and is 120 wide, so
    // it ends at 596, exactly the row's right edge.
    slider.setBounds(0.8f * width - 4.0f, 0.0f, 0.2f * width, line);
    row.setSize(width - 4.0f, line);
}

void setListTitle(CMenu& menu, const char* text)
{
    menu.title.setText(text, eJustifyText_Left);
    menu.title.setFont(gTitleFont);
}

}  // namespace

// --- COptionsMenu --------------------------------------------------------------------------------

COptionsMenu::COptionsMenu() : CMenu(eMenu_Options, eMenuBackground_Clear) {}

void COptionsMenu::init()
{
    heading.setText("Options", eJustifyText_Center);
    heading.setForegroundColor(kHeadingColor);
    controls.setText("Controls", eJustifyText_Center);
    audio.setText("Audio", eJustifyText_Center);
    video.setText("Video", eJustifyText_Center);
    list.setWrap(true);
    list.addItem(&controls);
    list.addItem(&audio);
    list.addItem(&video);
    items.add(&heading);
    items.add(&list);
}

void COptionsMenu::layout()
{
    CMenu::layout();
    const float line = lineHeight(gMediumFont);
    const float third = width / 3.0f;
    // The box is six lines high. With centerY 240 and a line of 20 it spans 180 to 300, with the
    // heading at 180 and the entries at 220, 240 and 260.
    frame.setBounds(centerX, centerY, third, 6.0f * line);
    heading.setBounds(centerX, centerY - 3.0f * line, third, line);
    controls.setBounds(centerX, centerY - line, third, line);
    audio.setBounds(centerX, centerY, third, line);
    video.setBounds(centerX, centerY + line, third, line);
}

int COptionsMenu::processInput()
{
    list.processInput();
    if (gKey->debounce(kMenuKeyEscape) != 0) {
        return eMenuResult_Back;
    }
    const bool enter = gKey->debounce(kMenuKeyEnter) != 0;
    const bool menuKey = gKey->debounce(kMenuKeyMenu) != 0;
    // The menu key has two roles: outside a level it opens the entry as Enter does, inside one it
    // resumes play. If both arrive during a level, Enter wins.
    if (enter || (menuKey && !inTheGame)) {
        const CMenuItem* const chosen = list.getSelectedItem();
        // Entries are matched by the address of the member item. One added to the list in init
        // also needs a row here, or choosing it does nothing.
        const struct {
            const CTextItem* item;
            int menu;
        } opens[] = {{&controls, eMenu_ControllerOptions}, {&audio, eMenu_AudioOptions}, {&video, eMenu_VideoOptions}};
        for (const auto& open : opens) {
            if (chosen == open.item) {
                nextMenu = open.menu;
                return eMenuResult_OpenNext;
            }
        }
        return eMenuResult_None;
    }
    return menuKey && inTheGame ? eMenuResult_Resume : eMenuResult_None;
}

// --- CVideoOptionsMenu ---------------------------------------------------------------------------

CVideoOptionsMenu::CVideoOptionsMenu() : CMenu(eMenu_VideoOptions, eMenuBackground_Clear) {}

void CVideoOptionsMenu::init()
{
    setListTitle(*this, "Video Options");
    buildSliderRow(brightnessRow, brightnessLabel, brightnessSlider, "Brightness", &gameBrightness);
    subtitles.setText("Subtitles", "Off", "On");
    // The toggle is bound only if the game object already exists when init runs.
    if (gGameBase != nullptr) {
        subtitles.setDataModel(eMenuData_Int, &gGameBase->subtitleMode);
    }
    list.addItem(&brightnessRow);
    list.addItem(&subtitles);
    items.add(&title);
    items.add(&list);
}

void CVideoOptionsMenu::layout()
{
    CMenu::layout();
    const float line = lineHeight(gMediumFont);
    layoutSliderRow(brightnessRow, brightnessLabel, brightnessSlider, width, line);
    subtitles.setSize(width - 4.0f, line);
    spare.setSize(width - 4.0f, line);
    // One line stays free at the bottom: with contentTop 80, bottom 420 and a line of 20 the list
    // is 320 high and ends at 400.
    list.setBounds(left, contentTop, width, bottom - contentTop - line);
    list.layout();
}

int CVideoOptionsMenu::processInput()
{
    // A nonzero answer from the list ends the pass, so standardTail does not also act on the same
    // input.
    if (list.processInput() != 0) {
        return eMenuResult_None;
    }
    return standardTail();
}

// --- CAudioOptionsMenu ---------------------------------------------------------------------------

CAudioOptionsMenu::CAudioOptionsMenu() : CMenu(eMenu_AudioOptions, eMenuBackground_Clear)
{
    // Full volume until something sets them; nothing connects them to the sound engine.
    for (float& volume : volumes) {
        volume = 1.0f;
    }
}

void CAudioOptionsMenu::init()
{
    setListTitle(*this, "Audio Options");
    buttonBar.setText("@@okButtonName@@ Accept    @@cancelButtonName@@ Cancel    @@TagButtonName@@ Toggle Min/Max Volume");
    buttonBar.setFont(gSmallFont);
    const char* const names[kVolumeCount] = {"Effects volume", "Dialog volume", "Music volume", "Ambience volume"};
    for (int i = 0; i < kVolumeCount; ++i) {
        // Rows, labels, sliders, names and volumes share one index. Raising kVolumeCount without
        // adding a name would pass a null text here.
        buildSliderRow(rows[i], labels[i], sliders[i], names[i], &volumes[i]);
        list.addItem(&rows[i]);
    }
    items.add(&title);
    items.add(&list);
    items.add(&buttonBar);
}

void CAudioOptionsMenu::layout()
{
    CMenu::layout();
    const float line = lineHeight(gMediumFont);
    for (int i = 0; i < kVolumeCount; ++i) {
        layoutSliderRow(rows[i], labels[i], sliders[i], width, line);
    }
    list.setBounds(left, contentTop, width, bottom - contentTop - line);
    list.layout();
}

int CAudioOptionsMenu::processInput()
{
    return standardTail();
}
