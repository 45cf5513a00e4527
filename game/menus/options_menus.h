// The engine's settings menus: the options menu choosing between controls, audio and video, the
// video options (brightness and subtitles) and the audio options (four volume sliders shown only).
#pragma once

#include "ui/menus/menu.h"
#include "ui/menus/menu_frame.h"
#include "ui/menus/menu_list.h"
#include "ui/menus/menu_toggles.h"

class COptionsMenu : public CMenu {
public:
    static constexpr u32 kHeadingColor = 0xFF1932FFu;

    COptionsMenu();
    // Heading and list only: no title or button bar, and the frame is not drawn.
    void init() override;
    void layout() override;
    // Enter (or, outside a level, the menu key) opens the chosen row's menu; in a level the menu key
    // closes the menus.
    int processInput() override;

    CMenuList list;
    CMenuFrame frame;
    CTextItem heading;
    CTextItem controls;
    CTextItem audio;
    CTextItem video;
};

class CVideoOptionsMenu : public CMenu {
public:
    CVideoOptionsMenu();
    void init() override;
    void layout() override;
    // The rows first; what they leave, the standard tail.
    int processInput() override;

    CMenuList list;
    CTextItem brightnessLabel;
    CSliderWithText brightnessSlider;
    CMenuComponent brightnessRow;
    CExtendedTextToggle subtitles;
    // Sized but never filled or listed.
    CExtendedTextItem spare;
};

class CAudioOptionsMenu : public CMenu {
public:
    static constexpr int kVolumeCount = 4;

    CAudioOptionsMenu();
    void init() override;
    void layout() override;
    // Only the standard tail: the sliders are shown but never moved.
    int processInput() override;

    // Effects, dialog, music and ambience; nothing else reads them.
    float volumes[kVolumeCount];
    CMenuList list;
    CTextItem labels[kVolumeCount];
    CSliderWithText sliders[kVolumeCount];
    CMenuComponent rows[kVolumeCount];
};
