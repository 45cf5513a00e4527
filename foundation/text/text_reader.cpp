/*
 * Turns nested blocks and properties from an input stream into decoded values, one item at a time.
 * Item reads start in readHead, which classifies the text up to the next '=' or '>'; for a
 * property, readValue then gathers the whole value into one shared memory stream for the
 * converters to parse. That stream holds a single value, so the next property replaces it, and a
 * property opened with beginProperty blocks further heads until endProperty. The name stack
 * follows beginBlock and endBlock alone.
 */
#include "foundation/text/text_reader.h"

#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "foundation/strings/string_utils.h"
#include "foundation/text/text_converter_registry.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// A head quoted in a message: printable characters as they are, others as \xNN, and no more than a short
// excerpt, so a file that is not text does not pour its bytes onto the terminal.
const char* quotedHead(const char* head, char* out, size_t size)
{
    const size_t kMostShown = 64;
    size_t used = 0;
    size_t shown = 0;
    // The margin of 8 covers the longest piece added in one step, the four characters of \xNN, and
    // the terminator. With a buffer of 128, a head of 65 printable characters comes out as 64 and
    // "...", while a run of control bytes stops after 30 of them, at 120 characters.
    for (const char* p = head; *p != '\0' && used + 8 < size; ++p, ++shown) {
        if (shown == kMostShown) {
            used += static_cast<size_t>(snprintf(out + used, size - used, "..."));
            break;
        }
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c < 0x7F) {
            out[used++] = static_cast<char>(c);
        } else {
            used += static_cast<size_t>(snprintf(out + used, size - used, "\\x%02X", c));
        }
    }
    out[used] = '\0';
    return out;
}

const char* const kPropertyInUse = "Property stream already in use";
const u8 kEmptyValue[1] = {0};

bool isNameCharacter(char c)
{
    // The cast keeps a character above 127 from indexing the table with a negative number where
    // char is signed.
    const u8 type = gCharTypeTable[static_cast<u8>(c)];
    return (type & (kCharTypeLetter | kCharTypeDigit)) != 0 || c == '_' || c == '-' || c == '.' || c == '[' ||
           c == ']';
}

bool failWith(String& error, const char* message)
{
    error = message;
    return false;
}

// A '>' closes a multi-line value unless a backslash escapes it, so a value line that ends with
// '>' survives being written and read back.
bool endsWithClosingBracket(const char* line, int length)
{
    if (length == 0 || line[length - 1] != '>') {
        return false;
    }
    // An even run of backslashes consists of escaped pairs: in a\> there is one, so the bracket is
    // text; in a\\> there are two, so it closes the value.
    int backslashes = 0;
    for (int i = length - 2; i >= 0 && line[i] == '\\'; --i) {
        ++backslashes;
    }
    return backslashes % 2 == 0;
}

bool isSpecialInValue(char c)
{
    return c == '<' || c == '=' || c == '>' || c == '"' || c == '\t' || c == '\n';
}

}  // namespace

bool isValidTextPropertyName(const char* name)
{
    const size_t length = strlen(name);
    // This limit lets checked names fit the fixed rows of the reader's name stack. The writer
    // applies the same test to its tags.
    if (length < 1 || length > static_cast<size_t>(CReader::kMaxNameLength)) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (!isNameCharacter(name[i])) {
            return false;
        }
    }
    return true;
}

// Keeps a pointer to the input without owning it, so the stream must outlive the reader.
CReader::CReader(CInStream& input) : depth(0), propertyOpen(false), in(&input), itemPosition(-1), warnings(nullptr)
{
    memset(names, 0, sizeof names);
}

int CReader::getItemLine()
{
    const int position = in->tell();
    if (itemPosition < 0 || position < 0 || in->seek(0, 0) != 1) {
        return 0;
    }
    int line = 1;
    for (int i = 0; i < itemPosition; ++i) {
        const int c = in->getChar();
        if (c < 0) {
            break;
        }
        line += c == '\n' ? 1 : 0;
    }
    in->seek(position, 0);
    return line;
}

void CReader::warn(const char* format, ...)
{
    if (warnings == nullptr) {
        return;
    }
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    warnings->addf("line %d: %s", getItemLine(), text);
}

CReader::~CReader()
{
}

// A head matches a pattern only with the pattern's closing '>' or '=': the format's final "%n" is
// reached only past that character, so a line of plain words inside a block is no property and a
// block head cut short is no block.
static bool matchesHead(const char* head, const char* format, char* name)
{
    int end = -1;
    return sscanf(head, format, name, &end) == 1 && end >= 0;
}

// For "tag = 5" this consumes "tag =" and leaves " 5" for readValue. Results at or below
// kItemEndOfInput come with a message in error; for a block start, block end or property, error is
// left alone and the name has passed isValidTextPropertyName.
int CReader::readHead(char* name, String& error)
{
    name[0] = '\0';
    if (propertyOpen) {
        error = kPropertyInUse;
        return kItemPropertyOpen;
    }
    if (in->eof() > 0) {
        error = "End of file";
        return kItemEndOfInput;
    }
    if (in->ok() == 0) {
        error = "Stream is empty";
        return kItemEndOfInput;
    }
    int c = in->getChar();
    while (c >= 0 && isCharSpace(static_cast<char>(c))) {
        c = in->getChar();
    }
    const int after = in->tell();
    // The first character is already consumed, so the item starts one before the current position.
    // Recording it here gives a malformed item a line number too.
    itemPosition = after > 0 ? after - 1 : -1;
    if (c == -1) {
        error = "End of file";
        return kItemEndOfInput;
    }
    if (c < -1) {
        error = "Stream error";
        return kItemError;
    }
    char head[kMaxHeadLength + 1];
    int length = 0;
    for (;;) {
        if (length >= kMaxHeadLength) {
            error.printf("Line too long. %d characters allowed.", kMaxHeadLength + 1);
            return kItemTooLong;
        }
        head[length++] = static_cast<char>(c);
        if (c == '=' || c == '>') {
            break;
        }
        c = in->getChar();
        // Input that ends inside a head is not reported here: the cut head goes on to the pattern
        // tests and fails there for want of its '>' or '='.
        if (c == -1) {
            break;
        }
        if (c < -1) {
            error = "Stream error";
            return kItemError;
        }
    }
    head[length] = '\0';
    trimSpace(head);

    int kind = kItemError;
    if (head[0] == '<') {
        // Excluding '/' makes "</name>" fail this pattern and fall through to the block end. The
        // width 2047 must stay in step with kMaxHeadLength, which sizes the name buffers.
        if (matchesHead(head, "< %2047[^/>] >%n", name)) {
            kind = kItemBlockStart;
        } else if (matchesHead(head, "</ %2047[^>] >%n", name)) {
            kind = kItemBlockEnd;
        }
    } else if (matchesHead(head, "%2047[^ =] =%n", name)) {
        kind = kItemProperty;
    }
    if (kind == kItemError) {
        name[0] = '\0';
        char quoted[128];
        error.printf("No valid tag information found on the line (%s).", quotedHead(head, quoted, sizeof quoted));
        return kItemError;
    }
    if (!isValidTextPropertyName(name)) {
        char quoted[128];
        error.printf("Invalid character in tag (%s).", quotedHead(name, quoted, sizeof quoted));
        return kItemError;
    }
    return kind;
}

// Seeks back after a failure as well as a success, so the next call meets the same item. An input
// whose tell is negative stays advanced.
int CReader::peek(String& name, String& error)
{
    const int position = in->tell();
    char found[kMaxHeadLength + 1];
    const int kind = readHead(found, error);
    if (position >= 0) {
        in->seek(position, 0);
    }
    name = found;
    return kind;
}

bool CReader::beginBlock(const char* name, String& error)
{
    char found[kMaxHeadLength + 1];
    const int kind = readHead(found, error);
    if (kind != kItemBlockStart) {
        if (kind == kItemBlockEnd || kind == kItemProperty) {
            error.printf("Expected block start but instead found '%s'", found);
        }
        return false;
    }
    // The name stack has room for a fixed depth; deeper files are refused rather than overrun it.
    if (depth >= kMaxDepth) {
        return failWith(error, "Hierarchy is too deep. Please reconsider organization.");
    }
    if (name != nullptr && __kvo_stricmp(name, found) != 0) {
        error.printf("Expected block '%s' but found block '%s'", name, found);
    }
    strcpy(names[depth++], found);
    return true;
}

// Peeks at each item to pick the call that consumes it: leftover properties are opened and closed,
// inner blocks go to skip, and the first end seen at this level finishes the block. Input that
// runs out before that end is a failure.
bool CReader::endBlock(String& error)
{
    if (propertyOpen) {
        return failWith(error, kPropertyInUse);
    }
    for (;;) {
        DynamicString name;
        const int kind = peek(name, error);
        if (kind == kItemBlockEnd) {
            char found[kMaxHeadLength + 1];
            readHead(found, error);
            if (depth > 0) {
                --depth;
                names[depth][0] = '\0';
            }
            return true;
        }
        if (kind == kItemProperty) {
            if (beginProperty(error) == nullptr || !endProperty(error)) {
                return false;
            }
            continue;
        }
        if (kind == kItemBlockStart) {
            if (!skip(error)) {
                return false;
            }
            continue;
        }
        return false;
    }
}

// Decodes the whole value before returning the stream, so a malformed one fails here and not
// midway through the caller's reading. propertyOpen is set last, so a failed read leaves nothing
// to close.
CInStream* CReader::beginProperty(String& error)
{
    if (propertyOpen) {
        error = kPropertyInUse;
        return nullptr;
    }
    char tag[kMaxHeadLength + 1];
    const int kind = readHead(tag, error);
    if (kind != kItemProperty) {
        if (kind == kItemBlockStart || kind == kItemBlockEnd) {
            error = "Next thing is not a property";
        }
        return nullptr;
    }
    if (!readValue(error)) {
        // The reason is copied first because printf overwrites the string it comes from.
        DynamicString reason(error);
        error.printf("Failed to read value for tag \"%s\". %s", tag, static_cast<const char*>(reason));
        return nullptr;
    }
    propertyOpen = true;
    return &valueStream;
}

bool CReader::endProperty(String& error)
{
    if (!propertyOpen) {
        return failWith(error, "Wasn't reading a property");
    }
    valueStream.close();
    propertyOpen = false;
    return true;
}

// The typed reads all come through here. propertyOpen stays false, so no endProperty is due
// afterwards. The head is consumed before the tag is compared, so a mismatch cannot be retried
// with another tag; peek gives the name beforehand.
bool CReader::expectPropertyTag(const char* tag, String& error)
{
    char found[kMaxHeadLength + 1];
    const int kind = readHead(found, error);
    if (kind != kItemProperty) {
        DynamicString reason;
        // These kinds bring their own message. For a block start or end readHead sets none, and an
        // older text in error must not be quoted.
        if (kind <= kItemEndOfInput) {
            reason = error;
        }
        error.printf("Parse error. Next item is not a property. %s", static_cast<const char*>(reason));
        return false;
    }
    if (tag != nullptr && __kvo_stricmp(tag, found) != 0) {
        error.printf("Tag mis-match, found (\"%s\"), expecting (\"%s\")", found, tag);
        return false;
    }
    if (!readValue(error)) {
        DynamicString reason(error);
        error.printf("Failed to parse the value. %s", static_cast<const char*>(reason));
        return false;
    }
    return true;
}

// A property's value is decoded although it is dropped, since that is how its end is found, so a
// malformed one fails the skip. The name stack is untouched because the block is never entered.
bool CReader::skip(String& error)
{
    char found[kMaxHeadLength + 1];
    int kind = readHead(found, error);
    if (kind == kItemProperty) {
        return readValue(error);
    }
    if (kind != kItemBlockStart) {
        return failWith(error, "Next item is neither a block start nor a property");
    }
    // Nesting is counted rather than recursed into, so a deep file cannot exhaust the stack.
    int open = 1;
    // Starts add one and ends take one away, so <a><b></b></a> runs 1, 2, 1, 0 and stops behind
    // </a>.
    while (open > 0) {
        kind = readHead(found, error);
        if (kind == kItemBlockStart) {
            ++open;
        } else if (kind == kItemBlockEnd) {
            --open;
        } else if (kind == kItemProperty) {
            if (!readValue(error)) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

// Feeds lines to readValueLine until a single line is done or the closing '>' is found.
// valueStream is filled only after every line has decoded, so a failure leaves it closed.
bool CReader::readValue(String& error)
{
    valueStream.close();
    if (in->eof() > 0) {
        return failWith(error, "End of file.");
    }
    if (in->ok() == 0) {
        return failWith(error, "Stream error");
    }
    int c = in->getChar();
    while (c >= 0 && isCharSpace(static_cast<char>(c))) {
        c = in->getChar();
    }
    if (c == -1) {
        return failWith(error, "End of file.");
    }
    if (c < -1) {
        return failWith(error, "Stream error.");
    }
    const bool multiLine = c == '<';
    if (multiLine) {
        c = in->getChar();
        while (c >= 0 && isCharSpace(static_cast<char>(c))) {
            c = in->getChar();
        }
        if (c < -1) {
            return failWith(error, "Stream error.");
        }
    }
    COutStreamMemory decoded;
    bool firstLine = true;
    for (;;) {
        bool closed = false;
        bool endOfInput = false;
        if (!readValueLine(c, decoded, multiLine, firstLine, closed, endOfInput, error)) {
            return false;
        }
        // closed is tested before endOfInput, so a '>' on a last line without a line feed still
        // ends the value.
        if (!multiLine || closed) {
            break;
        }
        // A multi-line value must end with its '>'; a file that stops before it is cut short.
        if (endOfInput) {
            return failWith(error, "End of file inside a multi-line value.");
        }
        firstLine = false;
        c = in->getChar();
        if (c < -1) {
            return failWith(error, "Stream error.");
        }
        if (c == -1) {
            return failWith(error, "End of file inside a multi-line value.");
        }
    }
    decoded.detachToInStreamMemory(valueStream);
    // A value that decodes to nothing may leave no usable stream; opening it on zero bytes gives
    // the caller an empty value instead of an error.
    if (valueStream.ok() == 0) {
        valueStream.open(kEmptyValue, 0);
    }
    return true;
}

// One line of a value, starting with firstChar (none when it is -1): read, trimmed, unquoted and
// decoded into the growing value.
bool CReader::readValueLine(int firstChar, COutStreamMemory& decoded, bool multiLine, bool firstLine, bool& closed,
                            bool& endOfInput, String& error)
{
    char line[kLineBufferSize];
    int length = 0;
    int c = firstChar;
    for (;;) {
        if (c == -1) {
            endOfInput = true;
            break;
        }
        if (c < -1) {
            return failWith(error, "Stream error.");
        }
        if (c == '\n') {
            break;
        }
        // Dropping carriage returns makes lines that end in CR LF decode like those that end in
        // LF.
        if (c != '\r') {
            if (length >= kMaxLineLength) {
                error.printf("Too may chars on a single line. %d chars allowed.", kLineBufferSize);
                return false;
            }
            line[length++] = static_cast<char>(c);
        }
        c = in->getChar();
    }
    line[length] = '\0';
    // Trimming comes before the tests for '>' and quotes, which look at the ends of the line.
    // White space at either end of a value line survives only inside quotes.
    trimSpace(line);
    length = static_cast<int>(strlen(line));
    if (multiLine && endsWithClosingBracket(line, length)) {
        closed = true;
        line[--length] = '\0';
    }
    // Every line but the first and the closing one starts on a new line of the value.
    const bool breakBefore = !firstLine && !closed;
    const char* text = line;
    // A pair of quotes stands for an empty line and still brings its line break: the lines a, ""
    // and b decode to a, two line feeds and b.
    if (length == 2 && line[0] == '"' && line[1] == '"') {
        if (breakBefore) {
            decoded.putChar('\n');
        }
        return true;
    }
    if (length >= 2 && line[0] == '"' && line[length - 1] == '"') {
        line[length - 1] = '\0';
        ++text;
    }
    bool started = false;
    for (const char* p = text; *p != '\0'; ++p) {
        char out = *p;
        if (out == '\\') {
            const char escaped = p[1];
            if (escaped == '\0') {
                break;
            }
            ++p;
            if (escaped == 't') {
                out = '\t';
            } else if (escaped == '"' || escaped == '\\' || escaped == '/' || escaped == '<' || escaped == '>' ||
                       escaped == '=') {
                out = escaped;
            } else {
                error.printf("Invalid escape character (%c).", escaped);
                return false;
            }
        } else if (isSpecialInValue(out)) {
            return failWith(error, "Unexpected character in value");
        }
        // The break waits for the first decoded character, so a blank line without quotes adds
        // nothing to the value.
        if (!started && breakBefore) {
            decoded.putChar('\n');
        }
        started = true;
        decoded.putChar(static_cast<unsigned char>(out));
    }
    return true;
}

// The converter runs only once valueStream is filled. If it fails, the property is already
// consumed and the next read continues with the item after it. The other typed reads work the same
// way.
bool CReader::read_int(const char* tag, int* value, String& error)
{
    return expectPropertyTag(tag, error) && readText_int(valueStream, value, error);
}

bool CReader::read_float(const char* tag, float* value, String& error)
{
    return expectPropertyTag(tag, error) && readText_float(valueStream, value, error);
}

bool CReader::read_bool(const char* tag, bool* value, String& error)
{
    return expectPropertyTag(tag, error) && readText_bool(valueStream, value, error);
}

bool CReader::read_String(const char* tag, String* value, String& error)
{
    return expectPropertyTag(tag, error) && readText_String(valueStream, value, error);
}

bool CReader::read_cstring(const char* tag, char* text, int limit, String& error)
{
    return expectPropertyTag(tag, error) && readText_cstring(valueStream, text, limit, error);
}

bool CReader::read_CVector(const char* tag, CVector* value, String& error)
{
    return expectPropertyTag(tag, error) && readText_CVector(valueStream, value, error);
}

bool CReader::read_CEulerAngles(const char* tag, CEulerAngles* value, bool wrap, String& error)
{
    return expectPropertyTag(tag, error) && readText_CEulerAngles(valueStream, value, wrap, error);
}

// The size of -1 is the registry's mark for a type without one.
bool CReader::read_HActor(const char* tag, HActor* value, String& error)
{
    return expectPropertyTag(tag, error) && CTextConverterRegistry::readText("HActor", valueStream, value, -1, error);
}
