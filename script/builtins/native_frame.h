// Reading arguments from and writing results into the argument frame a native proxy is handed: 4-byte
// words at byte offsets (the frame is only 4-aligned), vectors as three floats, strings as pooled text
// slots and references as 32-bit addresses. A script that calls with a negative frame offset passes no
// frame at all: its arguments then read as zeros and its result goes nowhere.
#pragma once

#include "foundation/core/address.h"
#include "foundation/files/path_utils.h"
#include "foundation/math/vector.h"
#include "script/talvo/talvo_strings.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "sdk/types.h"

#include <charconv>
#include <cmath>
#include <cstdio>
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

// A number a script hands a native that converts it (to an int, a byte, milliseconds), orders by it or keeps
// it as an enum must be finite and inside what the native can take; the script is refused anything else,
// in words that name the native, the argument and the value:
//   "setDisplaySize - size nan is not a finite number"
//   "startMetronome - beatsPerMeasure 2147483647 is outside 1..536870911"
// A converted number that has no narrower range of its own keeps within kScriptNumberLimit either way: far
// beyond any screen position, colour or time a level uses, and still safe to scale and convert.
constexpr float kScriptNumberLimit = 1.0e6f;

inline void refuseScriptNumber(const char* native, const char* argument, float value, float low, float high)
{
    char message[192];
    if (std::isfinite(value)) {
        snprintf(message, sizeof message, "%s - %s %g is outside %g..%g", native, argument,
                 static_cast<double>(value), static_cast<double>(low), static_cast<double>(high));
    } else {
        snprintf(message, sizeof message, "%s - %s %g is not a finite number", native, argument,
                 static_cast<double>(value));
    }
    TalvoVirtualMachine::nativeFunctionException(message, eProcessTick_NativeFailure);
}

// The float argument when it is finite and within low..high; false after raising the script exception.
inline bool frameCheckedFloat(const void* frame, int offset, const char* native, const char* argument, float low,
                              float high, float& value)
{
    value = frameFloat(frame, offset);
    if (std::isfinite(value) && value >= low && value <= high) {
        return true;
    }
    refuseScriptNumber(native, argument, value, low, high);
    return false;
}

// The float argument when it is finite, at most kScriptNumberLimit either way; false after raising the
// script exception.
inline bool frameBoundedFloat(const void* frame, int offset, const char* native, const char* argument, float& value)
{
    return frameCheckedFloat(frame, offset, native, argument, -kScriptNumberLimit, kScriptNumberLimit, value);
}

// The vector argument when each of its components is finite, at most limit (kScriptNumberLimit unless given)
// either way; false after raising the script exception, which names the component ("warpKey - newPos.y nan is
// not a finite number").
inline bool frameBoundedVector(const void* frame, int offset, const char* native, const char* argument, CVector& value,
                               float limit = kScriptNumberLimit)
{
    static const char* const kComponents[3] = {"x", "y", "z"};
    float components[3];
    for (int i = 0; i < 3; ++i) {
        char name[64];
        snprintf(name, sizeof name, "%s.%s", argument, kComponents[i]);
        if (!frameCheckedFloat(frame, offset + 4 * i, native, name, -limit, limit, components[i])) {
            return false;
        }
    }
    value = CVector(components[0], components[1], components[2]);
    return true;
}

// The float argument when it is finite and its truncation fits an int, for a native that keeps the number in
// an int a level's own property may fill to its ends; false after raising the script exception:
//   "setMaxHitPoints - hitPoints 2147483648 is outside an int's range -2147483648..2147483647"
inline bool frameIntFloat(const void* frame, int offset, const char* native, const char* argument, float& value)
{
    value = frameFloat(frame, offset);
    // -2^31 and 2^31 are exact floats: every float from the one up to below the other truncates into an int.
    if (value >= -2147483648.0f && value < 2147483648.0f) {
        return true;
    }
    if (!std::isfinite(value)) {
        refuseScriptNumber(native, argument, value, -2147483648.0f, 2147483647.0f);
        return false;
    }
    // The shortest digits that read back as the value: 2147483648 in full, 1e+30 short.
    char number[32];
    *std::to_chars(number, number + sizeof number - 1, value).ptr = '\0';
    char message[192];
    snprintf(message, sizeof message, "%s - %s %s is outside an int's range -2147483648..2147483647", native,
             argument, number);
    TalvoVirtualMachine::nativeFunctionException(message, eProcessTick_NativeFailure);
    return false;
}

// The float argument held to low..high, for a native whose number has that range by nature (a colour
// component, an alpha); only a number that is not finite is refused (false after raising the script exception).
inline bool frameClampedFloat(const void* frame, int offset, const char* native, const char* argument, float low,
                              float high, float& value)
{
    value = frameFloat(frame, offset);
    if (!std::isfinite(value)) {
        refuseScriptNumber(native, argument, value, low, high);
        return false;
    }
    value = value < low ? low : (value > high ? high : value);
    return true;
}

// The int argument when it is within low..high; false after raising the script exception.
inline bool frameCheckedInt(const void* frame, int offset, const char* native, const char* argument, s32 low,
                            s32 high, s32& value)
{
    value = frameInt(frame, offset);
    if (value >= low && value <= high) {
        return true;
    }
    char message[192];
    snprintf(message, sizeof message, "%s - %s %d is outside %d..%d", native, argument, static_cast<int>(value),
             static_cast<int>(low), static_cast<int>(high));
    TalvoVirtualMachine::nativeFunctionException(message, eProcessTick_NativeFailure);
    return false;
}

// A name a script hands a native to look up (a file, an effect, an animation, a cinematic) is at most as
// long as a name on the disc: a longer one is refused before it is looked up or written into a refusal,
// with the native, the argument and its length ("startEffect - effectName of 10240 characters is longer
// than 255"). False after raising the script exception.
inline bool frameNameFits(const void* frame, int offset, const char* native, const char* argument)
{
    const size_t length = strlen(frameText(frame, offset));
    if (length < static_cast<size_t>(kMaxPathLength)) {
        return true;
    }
    char message[192];
    snprintf(message, sizeof message, "%s - %s of %zu characters is longer than %d", native, argument, length,
             kMaxPathLength - 1);
    TalvoVirtualMachine::nativeFunctionException(message, eProcessTick_NativeFailure);
    return false;
}

// Script memory comes in 4-byte words, but on this host a native object may need 8: a script that
// places one where it cannot live is refused with this, never handed a misaligned object.
constexpr const char* kMisalignedScriptObjectMessage = "Script object at a misaligned address";
// A reference is a number the script can make up: one that names no memory of the program is refused
// with this rather than followed.
constexpr const char* kInvalidScriptObjectMessage = "Script object at an invalid address";

// Whether a reference names an object a native of class T may use. An entity must be a live one of
// T's class or a class derived from it; a class that knows its live objects says so through a static
// isLiveObject; a plain value (a vector, a record a script fills) need only lie in memory the script
// may write.
template <typename T>
inline bool isLiveScriptObject(const T* object)
{
    if constexpr (requires { T::registryEntry.nameHash; }) {
        return T::isOfTypeHash(object, T::registryEntry.nameHash);
    } else if constexpr (requires { T::isLiveObject(object); }) {
        return T::isLiveObject(object);
    } else {
        return isProgramMemory(object, sizeof(T), true);
    }
}

// Where a frame word points as an object of class T; null after raising the script exception when the
// address is misaligned for T.
template <typename T>
inline T* frameAlignedObject(const void* frame, int offset)
{
    const u32 address = frameWord(frame, offset);
    if (address % alignof(T) != 0) {
        TalvoVirtualMachine::nativeFunctionException(kMisalignedScriptObjectMessage, eProcessTick_NativeFailure);
        return nullptr;
    }
    return fromAddress32As<T>(address);
}

// The object a reference argument (or a method's object word) names; null for 0, and null after
// raising the script exception when the address does not name one.
template <typename T>
inline T* frameObject(const void* frame, int offset)
{
    T* const object = frameAlignedObject<T>(frame, offset);
    if (object != nullptr &&
        (reinterpret_cast<uintptr_t>(object) < kTalvoLowestValidAddress || !isLiveScriptObject(object))) {
        TalvoVirtualMachine::nativeFunctionException(kInvalidScriptObjectMessage, eProcessTick_NativeFailure);
        return nullptr;
    }
    return object;
}

// Where a script's "constructor" builds an object of class T: only in the script machine's own memory,
// where no native object lives, so the new object is written over nothing but the script's own bytes.
// Null for 0, and null after raising the script exception anywhere else.
template <typename T>
inline T* frameNewObject(const void* frame, int offset)
{
    T* const place = frameAlignedObject<T>(frame, offset);
    if (place != nullptr && !TalvoVirtualMachine::isScriptMemory(place, sizeof(T))) {
        TalvoVirtualMachine::nativeFunctionException(kInvalidScriptObjectMessage, eProcessTick_NativeFailure);
        return nullptr;
    }
    return place;
}

// An entity reference taken below the entities, where the class is known only by its name: null for 0,
// and null after raising the script exception when it names no live entity of that class.
inline void* frameEntity(const void* frame, int offset, const char* className)
{
    void* const object = fromAddress32(frameWord(frame, offset));
    if (object != nullptr && TalvoVirtualMachine::entityClassTest != nullptr &&
        !TalvoVirtualMachine::entityClassTest(object, className)) {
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

// A function a script hands over to be called back later with a frame of the callback's type: 0 for
// none, a script function's code address, or a native export of that very type. Anything else raises
// the script exception and gives false.
inline bool frameCallback(const void* frame, int offset, u32 functionType, u32& function)
{
    function = frameWord(frame, offset);
    if (function <= kTalvoMaxCodeAddress || TalvoVirtualMachine::isNativeFunctionOfType(function, functionType)) {
        return true;
    }
    char message[96];
    snprintf(message, sizeof message,
             TalvoVirtualMachine::isNativeFunction(function) ? "Native function %08X is not of the callback's type"
                                                             : "Call of unknown native function %08X",
             function);
    TalvoVirtualMachine::nativeFunctionException(message, eProcessTick_NativeFailure);
    return false;
}

// Binds an event call to the function a script hands over, as frameCallback takes it; a refused one
// leaves the event as it was.
template <typename TEventCall>
inline void bindFrameCallback(TEventCall& event, const void* frame, int offset)
{
    u32 function = 0;
    if (frameCallback(frame, offset, event.getFunctionType(), function)) {
        event.setFunctionAddress(function);
    }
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
