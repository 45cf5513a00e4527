// The value converters of the text property format: one writer and one reader per value type. A
// writer prints the value's text into an output stream (the property writer's value buffer); a
// reader parses it from an input stream (the property reader's value stream). Both report failure
// as false with a message in the error text.
#pragma once

#include "sdk/types.h"

class CActor;
class CDeformableModelInstance;
class CEulerAngles;
class CEventCommand;
class CEventCondition;
class CInStream;
class CKeyFramedARGB;
class CModelInstance;
class COutStream;
class CVector;
class String;
class CTextDepotTag;
struct textureStruct;
template <typename T>
class CEntityHandle;
typedef CEntityHandle<CActor> HActor;

class CRWBase {
public:
    // A line of a value holds at most this many characters; buffers hold one more.
    static constexpr int kMaxLineLength = 2047;
    static constexpr int kLineBufferSize = 2048;
    // formatFloat needs a buffer of at least this size.
    static constexpr int kFloatBufferSize = 64;
    static constexpr int kFloatDecimals = 2;

    virtual ~CRWBase() {}

    // "%.*f", then trailing zeros and a trailing point removed; "-0" becomes "0". Decimals are
    // taken from 0 to 20. Returns the buffer.
    static char* formatFloat(char* buffer, float value, int decimals);

    static bool writeText_int(COutStream& out, const int* value, String& error);
    static bool readText_int(CInStream& in, int* value, String& error);
    static bool writeText_unsigned(COutStream& out, const u32* value, String& error);
    static bool readText_unsigned(CInStream& in, u32* value, String& error);
    static bool writeText_float(COutStream& out, const float* value, String& error);
    static bool readText_float(CInStream& in, float* value, String& error);
    static bool writeText_bool(COutStream& out, const bool* value, String& error);
    // True when the number is above 0.
    static bool readText_bool(CInStream& in, bool* value, String& error);

    static bool writeText_cstring(COutStream& out, const char* text, String& error);
    // Reads one line of at most limit characters into text, which has room for limit + 1. An input
    // already at its end gives the empty text.
    static bool readText_cstring(CInStream& in, char* text, int limit, String& error);
    // The value's first line into a zeroed buffer, through the cstring reader, so its limits and
    // messages hold for every reader that takes a line.
    static bool readValueLine(CInStream& in, char (&line)[kLineBufferSize], String& error);
    static bool writeText_String(COutStream& out, const String* value, String& error);
    static bool readText_String(CInStream& in, String* value, String& error);

    // A component that is not a finite number is written as zeros, with a warning in error; the
    // result is still true.
    static bool writeText_CVector(COutStream& out, const CVector* value, String& error);
    static bool readText_CVector(CInStream& in, CVector* value, String& error);
    // Heading, pitch, bank in degrees. With wrap, each angle is brought into -pi..pi.
    static bool writeText_CEulerAngles(COutStream& out, const CEulerAngles* value, String& error);
    static bool readText_CEulerAngles(CInStream& in, CEulerAngles* value, bool wrap, String& error);

    // The converters of the game's types are defined next to those types, which register them with
    // the text converter registry at start-up; the foundation itself only ever calls them through it.

    // An actor by its name; the empty text is no actor. Reading looks the name up in the running
    // level, so the actor must exist already.
    static bool writeText_HActor(COutStream& out, const HActor* value, String& error);
    static bool readText_HActor(CInStream& in, HActor* value, String& error);

    static bool writeText_textureStruct(COutStream& out, const textureStruct* value, String& error);
    static bool readText_textureStruct(CInStream& in, textureStruct* value, String& error);
    static bool writeText_CModelInstance(COutStream& out, const CModelInstance* value, String& error);
    static bool readText_CModelInstance(CInStream& in, CModelInstance* value, String& error);
    static bool writeText_CDeformableModelInstance(COutStream& out, const CDeformableModelInstance* value,
                                                   String& error);
    static bool readText_CDeformableModelInstance(CInStream& in, CDeformableModelInstance* value, String& error);
    // A dialogue tag: written as its tag, read through importTextForTag.
    static bool writeText_CTextDepotTag(COutStream& out, const CTextDepotTag* value, String& error);
    static bool readText_CTextDepotTag(CInStream& in, CTextDepotTag* value, String& error);
    // An event call: written as the function it names (nothing when it names none), read through setData.
    static bool writeText_CEventCommand(COutStream& out, const CEventCommand* value, String& error);
    static bool readText_CEventCommand(CInStream& in, CEventCommand* value, String& error);
    static bool writeText_CEventCondition(COutStream& out, const CEventCondition* value, String& error);
    static bool readText_CEventCondition(CInStream& in, CEventCondition* value, String& error);
    // The curve's own text form, handed the stream unchanged.
    static bool writeText_CKeyFramedARGB(COutStream& out, const CKeyFramedARGB* value, String& error);
    static bool readText_CKeyFramedARGB(CInStream& in, CKeyFramedARGB* value, String& error);
};
