/*
 * Writes nested blocks and properties as indented text in the form CReader takes. Block tags go
 * straight to the output, while a property's value is collected in memory until endProperty,
 * because its layout depends on whether it contains a line feed. Blocks and the open property
 * share one name stack, whose depth also sets the indentation. The typed writers run
 * beginProperty, a converter and finishProperty in turn, and after a failure later begin and end
 * calls are refused.
 */
#include "foundation/text/text_writer.h"

#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"
#include "foundation/text/text_converter_registry.h"
#include "foundation/text/text_reader.h"

#include <cstring>

namespace {

// The reader refuses these characters bare or takes them as the start of an escape or quote, so
// both sides must change together. encodeLine handles tabs itself.
bool needsEscape(char c)
{
    return c == '<' || c == '=' || c == '>' || c == '\\' || c == '"';
}

}  // namespace

CWriter::CWriter(COutStream& output) : depth(0), propertyOpen(false), failed(false), out(&output)
{
    memset(names, 0, sizeof names);
}

CWriter::~CWriter()
{
}

bool CWriter::fail(String& error, const char* message)
{
    error = message;
    failed = true;
    return false;
}

// No method here clears the flag, so one failure ends the output of this writer.
bool CWriter::checkNotFailed(String& error)
{
    if (failed) {
        error = "The stream failed on previous call";
        return false;
    }
    return true;
}

bool CWriter::writeRaw(const char* text, int length)
{
    return length == 0 || out->write(text, length) == length;
}

bool CWriter::writeIndent(int tabs)
{
    for (int i = 0; i < tabs; ++i) {
        if (out->putChar('\t') != 0) {
            return false;
        }
    }
    return true;
}

// The checks come before any output, so a refused name or depth leaves no partial line. The level
// is pushed only once the start tag is written.
bool CWriter::beginBlock(const char* name, String& error)
{
    if (!checkNotFailed(error)) {
        return false;
    }
    if (name == nullptr || !isValidTextPropertyName(name)) {
        error.printf("Invalid tag (%s).", name != nullptr ? name : "");
        failed = true;
        return false;
    }
    if (depth >= kMaxDepth) {
        return fail(error, "Hierarchy is too deep. Please reconsider organization.");
    }
    if (propertyOpen) {
        return fail(error, "Previous property wasn't closed");
    }
    if (!writeIndent(depth) || out->printf("<%s>\n", name) < 0) {
        return fail(error, "Failed to write to output stream");
    }
    strcpy(names[depth++], name);
    return true;
}

bool CWriter::endBlock(String& error)
{
    if (!checkNotFailed(error)) {
        return false;
    }
    if (depth == 0) {
        return fail(error, "No block to close");
    }
    // The open property's tag sits on the same stack; closing it as a block would garble the file.
    if (propertyOpen) {
        return fail(error, "Previous property wasn't closed");
    }
    // The depth drops first so that the end tag gets the indentation of its start tag, for example
    // one tab for a block begun at depth 1.
    --depth;
    const bool written = writeIndent(depth) && out->printf("</%s>\n", names[depth]) >= 0;
    names[depth][0] = '\0';
    if (!written) {
        return fail(error, "Failed to write to output stream");
    }
    return true;
}

// Writes nothing yet: the caller fills the returned buffer, which belongs to the writer and is
// closed again by endProperty. The tag takes a level of its own, so a property is refused when
// kMaxDepth blocks are open.
COutStream* CWriter::beginProperty(const char* tag, String& error)
{
    if (!checkNotFailed(error)) {
        return nullptr;
    }
    if (depth >= kMaxDepth) {
        fail(error, "Hierarchy too deep. Please reconsider organization");
        return nullptr;
    }
    if (propertyOpen) {
        fail(error, "Please property was never closed");
        return nullptr;
    }
    if (tag == nullptr || !isValidTextPropertyName(tag)) {
        error.printf("Invalid tag (%s).", tag != nullptr ? tag : "");
        failed = true;
        return nullptr;
    }
    strcpy(names[depth++], tag);
    propertyOpen = true;
    valueBuffer.close();
    return &valueBuffer;
}

bool CWriter::endProperty(String& error)
{
    if (!checkNotFailed(error)) {
        return false;
    }
    if (depth == 0) {
        return fail(error, "No property to end");
    }
    if (!propertyOpen) {
        return fail(error, "Property was never started");
    }
    // Once the level is released, depth is that of the enclosing block and gives the indentation.
    // The tag still sits in names[depth], so it is cleared only after writing.
    --depth;
    propertyOpen = false;
    const bool written = writeProperty(names[depth], depth, error);
    names[depth][0] = '\0';
    valueBuffer.close();
    return written;
}

// Quotes go around an empty line and around one with white space at either end, because the reader
// trims lines and ignores blank ones. A space followed by a<b, four characters, becomes " a\<b",
// seven characters. The result has no terminator; encodedLength gives its size.
bool CWriter::encodeLine(const char* text, int length, int indent, char* encoded, int& encodedLength,
                         String& error)
{
    // The reader takes lines of kMaxLineLength characters, the indentation in front included.
    const int room = kMaxLineLength - indent;
    const bool quoted = length == 0 || isCharSpace(text[0]) || isCharSpace(text[length - 1]);
    int used = 0;
    auto put = [&](char c) {
        // Counting goes on past room while storing stops, so an overlong line stays inside the
        // buffer and used still shows that it did not fit.
        if (used < room) {
            encoded[used] = c;
        }
        ++used;
    };
    if (quoted) {
        put('"');
    }
    for (int i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '\t') {
            put('\\');
            put('t');
        } else {
            if (needsEscape(c)) {
                put('\\');
            }
            put(c);
        }
    }
    if (quoted) {
        put('"');
    }
    if (used > room) {
        error.printf("Value line too long. %d characters allowed.", room);
        failed = true;
        return false;
    }
    encodedLength = used;
    return true;
}

bool CWriter::writeProperty(const char* tag, int indent, String& error)
{
    const char* const value = reinterpret_cast<const char*>(valueBuffer.getData());
    const int length = valueBuffer.getLength();
    const char* const lineFeed = length > 0 ? static_cast<const char*>(memchr(value, '\n', static_cast<size_t>(length)))
                                            : nullptr;
    char encoded[kLineBufferSize];
    int encodedLength = 0;
    if (!writeIndent(indent) || out->printf("%s = ", tag) < 0) {
        return fail(error, "Failed to write to output stream");
    }
    if (lineFeed == nullptr) {
        // The indent is 0 here because the reader has consumed the tabs and the tag before it
        // starts counting the value's line.
        if (!encodeLine(value, length, 0, encoded, encodedLength, error)) {
            return false;
        }
        if (!writeRaw(encoded, encodedLength) || out->putChar('\n') != 0) {
            return fail(error, "Failed to write to output stream");
        }
        return true;
    }
    if (out->printf("<\n") < 0 || !writeIndent(indent + 1)) {
        return fail(error, "Failed to write to output stream");
    }
    int start = 0;
    for (;;) {
        // Each pass takes the text up to the next line feed, or the rest. For an a followed by a
        // line feed, the second pass starts at the end of the value, finds nothing and writes "",
        // which the reader turns back into the trailing line feed.
        const void* const found = memchr(value + start, '\n', static_cast<size_t>(length - start));
        const int end = found != nullptr ? static_cast<int>(static_cast<const char*>(found) - value) : length;
        if (!encodeLine(value + start, end - start, indent + 1, encoded, encodedLength, error)) {
            return false;
        }
        if (!writeRaw(encoded, encodedLength)) {
            return fail(error, "Failed to write to output stream");
        }
        if (found == nullptr) {
            break;
        }
        if (out->putChar('\n') != 0 || !writeIndent(indent + 1)) {
            return fail(error, "Failed to write to output stream");
        }
        start = end + 1;
    }
    // The closing '>' stands on its own line, for which the reader adds neither text nor a line
    // break.
    if (out->putChar('\n') != 0 || !writeIndent(indent) || out->printf(">\n") < 0) {
        return fail(error, "Failed to write to output stream");
    }
    return true;
}

// A null stream means beginProperty has failed and set error already. After a failed conversion
// the property is left open, none of it reaches the output, and error keeps what the converter put
// there.
bool CWriter::finishProperty(COutStream* stream, bool converted, String& error)
{
    if (stream == nullptr) {
        return false;
    }
    if (!converted) {
        failed = true;
        return false;
    }
    return endProperty(error);
}

// The null test keeps the converter from running when beginProperty has refused the tag. The other
// typed writers follow the same pattern.
bool CWriter::write_int(const char* tag, const int* value, String& error)
{
    COutStream* const stream = beginProperty(tag, error);
    return finishProperty(stream, stream != nullptr && writeText_int(*stream, value, error), error);
}

bool CWriter::write_float(const char* tag, const float* value, String& error)
{
    COutStream* const stream = beginProperty(tag, error);
    return finishProperty(stream, stream != nullptr && writeText_float(*stream, value, error), error);
}

bool CWriter::write_bool(const char* tag, const bool* value, String& error)
{
    COutStream* const stream = beginProperty(tag, error);
    return finishProperty(stream, stream != nullptr && writeText_bool(*stream, value, error), error);
}

bool CWriter::write_String(const char* tag, const String* value, String& error)
{
    COutStream* const stream = beginProperty(tag, error);
    return finishProperty(stream, stream != nullptr && writeText_String(*stream, value, error), error);
}

bool CWriter::write_CVector(const char* tag, const CVector* value, String& error)
{
    COutStream* const stream = beginProperty(tag, error);
    return finishProperty(stream, stream != nullptr && writeText_CVector(*stream, value, error), error);
}

bool CWriter::write_CEulerAngles(const char* tag, const CEulerAngles* value, String& error)
{
    COutStream* const stream = beginProperty(tag, error);
    return finishProperty(stream, stream != nullptr && writeText_CEulerAngles(*stream, value, error), error);
}

// A type name without a registered converter counts as a failed conversion, so it stops the writer
// as well.
bool CWriter::write_HActor(const char* tag, const HActor* value, String& error)
{
    COutStream* const stream = beginProperty(tag, error);
    return finishProperty(
        stream, stream != nullptr && CTextConverterRegistry::writeText("HActor", *stream, value, error), error);
}

bool CWriter::write_textureStruct(const char* tag, const textureStruct* value, String& error)
{
    COutStream* const stream = beginProperty(tag, error);
    return finishProperty(
        stream, stream != nullptr && CTextConverterRegistry::writeText("textureStruct", *stream, value, error), error);
}
