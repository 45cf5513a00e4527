// Reading arguments from and writing results into the argument frame a native proxy is handed: 4-byte
// words at byte offsets (the frame is only 4-aligned), vectors as three floats, strings as pooled text
// slots and references as 32-bit addresses. A script that calls with a negative frame offset passes no
// frame at all: its arguments then read as zeros and its result goes nowhere.
#pragma once

#include "foundation/core/address.h"
#include "foundation/math/vector.h"
#include "script/talvo/talvo_strings.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "sdk/types.h"

#include <cstring>

inline u32 frameWord(const void* frame, int offset)
{
    if (frame == nullptr) {
        return 0;
    }
    u32 value;
    memcpy(&value, static_cast<const u8*>(frame) + offset, sizeof value);
    return value;
}

inline s32 frameInt(const void* frame, int offset)
{
    return static_cast<s32>(frameWord(frame, offset));
}

inline bool frameBool(const void* frame, int offset)
{
    return frameWord(frame, offset) != 0;
}

inline float frameFloat(const void* frame, int offset)
{
    if (frame == nullptr) {
        return 0.0f;
    }
    float value;
    memcpy(&value, static_cast<const u8*>(frame) + offset, sizeof value);
    return value;
}

inline CVector frameVector(const void* frame, int offset)
{
    return CVector(frameFloat(frame, offset), frameFloat(frame, offset + 4), frameFloat(frame, offset + 8));
}

// The text of a string argument.
inline const char* frameText(const void* frame, int offset)
{
    return talvoStringText(frameWord(frame, offset));
}

// Script memory comes in 4-byte words, but on this host a native object may need 8: a script that
// places one where it cannot live is refused with this, never handed a misaligned object.
constexpr const char* kMisalignedScriptObjectMessage = "Script object at a misaligned address";
// A reference is a number the script can make up: one that names no memory of the program is refused
// with this rather than followed.
constexpr const char* kInvalidScriptObjectMessage = "Script object at an invalid address";

// The object a reference argument (or a method's object word) names; null for 0, and null after
// raising the script exception when the address does not suit the object.
template <typename T>
inline T* frameObject(const void* frame, int offset)
{
    const u32 address = frameWord(frame, offset);
    if (address % alignof(T) != 0) {
        TalvoVirtualMachine::nativeFunctionException(kMisalignedScriptObjectMessage, eProcessTick_NativeFailure);
        return nullptr;
    }
    T* const object = fromAddress32As<T>(address);
    if (object != nullptr && (address < kTalvoLowestValidAddress || !isProgramMemory(object, sizeof(T), true))) {
        TalvoVirtualMachine::nativeFunctionException(kInvalidScriptObjectMessage, eProcessTick_NativeFailure);
        return nullptr;
    }
    return object;
}

// The object a method was called on; null after raising the script exception with the message when
// the script called it on a null reference.
template <typename T>
inline T* frameObjectOrException(const void* frame, int offset, const char* nullMessage)
{
    if (frameWord(frame, offset) == 0) {
        TalvoVirtualMachine::nativeFunctionException(nullMessage, eProcessTick_NativeFailure);
        return nullptr;
    }
    return frameObject<T>(frame, offset);
}

inline void setFrameWord(void* frame, int offset, u32 value)
{
    if (frame == nullptr) {
        return;
    }
    memcpy(static_cast<u8*>(frame) + offset, &value, sizeof value);
}

inline void setFrameInt(void* frame, int offset, s32 value)
{
    setFrameWord(frame, offset, static_cast<u32>(value));
}

inline void setFrameBool(void* frame, int offset, bool value)
{
    setFrameWord(frame, offset, value ? 1u : 0u);
}

inline void setFrameFloat(void* frame, int offset, float value)
{
    if (frame == nullptr) {
        return;
    }
    memcpy(static_cast<u8*>(frame) + offset, &value, sizeof value);
}

inline void setFrameVector(void* frame, int offset, const CVector& value)
{
    setFrameFloat(frame, offset, value.x);
    setFrameFloat(frame, offset + 4, value.y);
    setFrameFloat(frame, offset + 8, value.z);
}

// A string result: the slot's old text is released and a new one stored.
inline void setFrameText(void* frame, int offset, const char* text)
{
    if (frame == nullptr) {
        return;
    }
    talvoStoreOwnedString(static_cast<u8*>(frame) + offset, talvoNewString(text));
}
