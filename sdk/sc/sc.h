// Console settings as the program reads them.
#pragma once

#include "sdk/types.h"

enum {
    SC_LANG_JAPANESE = 0,
    SC_LANG_ENGLISH = 1,
    SC_LANG_GERMAN = 2,
    SC_LANG_FRENCH = 3,
    SC_LANG_SPANISH = 4,
    SC_LANG_ITALIAN = 5,
    SC_LANG_DUTCH = 6,
    SC_LANG_SIMP_CHINESE = 7,
    SC_LANG_TRAD_CHINESE = 8,
    SC_LANG_KOREAN = 9,
};

enum {
    SC_ASPECT_RATIO_4x3 = 0,
    SC_ASPECT_RATIO_16x9 = 1,
};

void SCInit();
// English (1) until the host sets another; the setter stores any byte, so a switch on it needs a
// default.
u8 SCGetLanguage();
u8 SCGetAspectRatio();
// 0 until the host sets it.
u8 SCGetProgressiveMode();
