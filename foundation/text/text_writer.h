// Writes the engine's nested text property format. Any error stops the writer for good: every later
// call fails, so a half-written file is never mistaken for a good one.
#pragma once

#include "foundation/streams/memory_stream.h"
#include "foundation/text/rw_base.h"

class CWriter : public CRWBase {
public:
    static constexpr int kMaxDepth = 16;
    static constexpr int kMaxNameLength = 64;

    explicit CWriter(COutStream& out);
    ~CWriter() override;

    bool beginBlock(const char* name, String& error);
    bool endBlock(String& error);
    // The buffer that receives the value text of the property; null on failure.
    COutStream* beginProperty(const char* tag, String& error);
    // Encodes the buffered value and writes the whole property.
    bool endProperty(String& error);

    bool write_int(const char* tag, const int* value, String& error);
    bool write_float(const char* tag, const float* value, String& error);
    bool write_bool(const char* tag, const bool* value, String& error);
    bool write_String(const char* tag, const String* value, String& error);
    bool write_CVector(const char* tag, const CVector* value, String& error);
    bool write_CEulerAngles(const char* tag, const CEulerAngles* value, String& error);
    // These two go through the text converter registry: their types register the converters at
    // start-up.
    bool write_HActor(const char* tag, const HActor* value, String& error);
    bool write_textureStruct(const char* tag, const textureStruct* value, String& error);

    bool hasFailed() const { return failed; }
    int getDepth() const { return depth; }

private:
    CWriter(const CWriter&) = delete;
    CWriter& operator=(const CWriter&) = delete;

    bool fail(String& error, const char* message);
    bool checkNotFailed(String& error);
    bool writeIndent(int tabs);
    bool writeRaw(const char* text, int length);
    // Encodes one line of the value into a line buffer; false when it would not fit a line the reader
    // can take back with the given indentation in front of it.
    bool encodeLine(const char* text, int length, int indent, char* out, int& outLength, String& error);
    // The property's closing step once the tag is known; the value buffer is consumed.
    bool writeProperty(const char* tag, int indent, String& error);
    // The end of a typed write: a converter failure stops the writer like any other error.
    bool finishProperty(COutStream* stream, bool converted, String& error);

    char names[kMaxDepth][kMaxNameLength + 1];
    int depth;
    bool propertyOpen;
    bool failed;
    COutStream* out;
    COutStreamMemory valueBuffer;
};
