/*
 * Answers and changes single key states in the controls code's shared key set, bounds-checking the
 * code first, and chooses the mask for scanning extended keys.
 */
#include "script/debug/debug_keys.h"

#include "platform/input/controller.h"

s32 keyScanMask = kKeyScanMaskPlain;
bool overrideExtendedKeysSetting = false;

namespace {

CKey theKey;

bool inKeySet(int code)
{
    return code >= 0 && code < kKeysetSize;
}

}  // namespace

CKey* gKey = &theKey;

u8 CKey::pressed(int code) const
{
    return inKeySet(code) ? keyset[code] : 0;
}

u8 CKey::debounce(int code)
{
    if (!inKeySet(code)) {
        return 0;
    }
    const u8 state = keyset[code];
    keyset[code] = 0;
    return state;
}

void CKey::press(int code)
{
    if (inKeySet(code)) {
        keyset[code] = 1;
    }
}

bool CKey::pressedAlt() const
{
    return pressed(kKeyAlt) != 0 || pressed(kKeyAltExtended) != 0;
}

bool CKey::pressedCtrl() const
{
    return pressed(kKeyCtrl) != 0 || pressed(kKeyCtrlExtended) != 0;
}

// The override wins over a zero argument, but setting it changes nothing until this is called
// again, since the mask is computed just here.
void CKey::allowExtendedKeys(int allow)
{
    keyScanMask = allow != 0 || overrideExtendedKeysSetting ? kKeyScanMaskExtended : kKeyScanMaskPlain;
}

void CKey::clear()
{
    unbufferKeyboard();
}
