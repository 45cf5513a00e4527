// The debug keyboard: one state byte per key code in the controls code's key set (non-zero while the
// key is down), which debug code queries and debounces. Codes 0 to 255 are plain keys, 256 onward
// their extended forms.
#pragma once

#include "sdk/types.h"

constexpr int kKeyAlt = 56;
constexpr int kKeyAltExtended = 312;
constexpr int kKeyCtrl = 29;
constexpr int kKeyCtrlExtended = 285;
constexpr s32 kKeyScanMaskPlain = 127;
constexpr s32 kKeyScanMaskExtended = 511;

// Whether the controls code scans extended codes.
extern s32 keyScanMask;
extern bool overrideExtendedKeysSetting;

class CKey {
public:
    // Codes outside the key set read as up and ignore presses.
    u8 pressed(int code) const;
    // The state byte, cleared, so a press is seen once.
    u8 debounce(int code);
    void press(int code);
    bool pressedAlt() const;
    bool pressedCtrl() const;
    void allowExtendedKeys(int allow);
    // Empties the controls code's keyboard buffer.
    void clear();
};

extern CKey* gKey;
