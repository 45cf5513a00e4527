/*
 * Turns property values into text and back. The value readers take one line through readValueLine,
 * parse it into locals and store the result when everything has passed, so a failed read leaves
 * the caller's value as it was. Writers format first and print through the stream, taking a
 * negative printf result as failure. Both sides put the reason in error; the vector and angle
 * writers can also leave a warning there while returning true.
 */
#include "foundation/text/rw_base.h"

#include "foundation/math/math_utils.h"
#include "foundation/math/vector.h"
#include "foundation/streams/stream.h"
#include "foundation/strings/engine_string.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Not the float nearest 180/pi: stored files were written with this factor.
constexpr float kRadiansToDegrees = 57.2957763671875f;
constexpr float kDegreesToRadians = 0.017453292f;

const char* const kNullString = "NULL string";
const char* const kReadFailed = "Failed to read from input stream";
const char* const kParseFailed = "Failed to parse input string";
const char* const kWriteFailed = "Failed to write to output stream";

bool failWith(String& error, const char* message)
{
    error = message;
    return false;
}

bool printText(COutStream& out, const char* text, String& error)
{
    // The text goes in as an argument, so a percent sign in it is printed as it stands.
    if (out.printf("%s", text) < 0) {
        return failWith(error, kWriteFailed);
    }
    return true;
}

// Two decimals per number: 1.5, -0.001 and 20 become "1.5, 0, 20". On success error is left alone,
// which lets a warning set by the caller survive.
bool writeThreeFloats(COutStream& out, float a, float b, float c, String& error)
{
    char first[CRWBase::kFloatBufferSize];
    char second[CRWBase::kFloatBufferSize];
    char third[CRWBase::kFloatBufferSize];
    CRWBase::formatFloat(first, a, CRWBase::kFloatDecimals);
    CRWBase::formatFloat(second, b, CRWBase::kFloatDecimals);
    CRWBase::formatFloat(third, c, CRWBase::kFloatDecimals);
    if (out.printf("%s, %s, %s", first, second, third) < 0) {
        return failWith(error, kWriteFailed);
    }
    return true;
}

bool readThreeFloats(CInStream& in, float* a, float* b, float* c, String& error)
{
    char line[CRWBase::kLineBufferSize];
    if (!CRWBase::readValueLine(in, line, error)) {
        return false;
    }
    // Each comma must follow its number directly, while blanks after it are optional: "1,2,3"
    // passes, "1 , 2, 3" stops after one number. Some outputs may be filled by then, so callers
    // pass locals.
    if (sscanf(line, "%f, %f, %f", a, b, c) != 3) {
        return failWith(error, kReadFailed);
    }
    return true;
}

bool allFinite(float a, float b, float c)
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

}  // namespace

char* CRWBase::formatFloat(char* buffer, float value, int decimals)
{
    if (decimals < 0) {
        decimals = 0;
    } else if (decimals > 20) {
        decimals = 20;
    }
    // The longest finite result fits the 64 bytes: a sign, 39 digits, the point and 20 decimals
    // make 61 characters, plus the terminator.
    snprintf(buffer, kFloatBufferSize, "%.*f", decimals, static_cast<double>(value));
    // Zeros are cut only when there is a point, or 100 with no decimals would shrink to 1. 2.50
    // becomes 2.5; 3.00 becomes "3." and then 3.
    if (strchr(buffer, '.') != nullptr) {
        size_t length = strlen(buffer);
        while (length > 0 && buffer[length - 1] == '0') {
            buffer[--length] = '\0';
        }
        if (length > 0 && buffer[length - 1] == '.') {
            buffer[--length] = '\0';
        }
    }
    // -0.001 with two decimals prints as -0.00 and has been trimmed to -0 by now.
    if (strcmp(buffer, "-0") == 0) {
        strcpy(buffer, "0");
    }
    return buffer;
}

// An input at its end gives an empty line here, which the number readers then reject and
// readText_String takes as an empty value.
bool CRWBase::readValueLine(CInStream& in, char (&line)[kLineBufferSize], String& error)
{
    memset(line, 0, sizeof line);
    return readText_cstring(in, line, kMaxLineLength, error);
}

bool CRWBase::readText_cstring(CInStream& in, char* text, int limit, String& error)
{
    // End of input counts as an empty value, whereas a blank line fails further down because it
    // holds no characters.
    if (in.peek() == -1) {
        text[0] = '\0';
        return true;
    }
    char line[kLineBufferSize];
    int length = 0;
    bool any = false;
    for (;;) {
        const int c = in.getChar();
        if (c < 0 || c == '\n') {
            break;
        }
        any = true;
        // Dropped wherever it stands, so lines ending in \r\n read like lines ending in \n.
        if (c == '\r') {
            continue;
        }
        if (length >= kMaxLineLength) {
            error.printf("Input value is too long. %d characters allowed", kLineBufferSize);
            return false;
        }
        line[length++] = static_cast<char>(c);
    }
    if (!any || length == 0) {
        return failWith(error, kReadFailed);
    }
    // Compared after the whole line is read, so the stream already stands behind that line when
    // this fails.
    if (length > limit) {
        error.printf("Input value is too long. %d characters allowed", limit);
        return false;
    }
    memcpy(text, line, static_cast<size_t>(length));
    text[length] = '\0';
    return true;
}

bool CRWBase::writeText_cstring(COutStream& out, const char* text, String& error)
{
    if (text == nullptr) {
        return failWith(error, kNullString);
    }
    return printText(out, text, error);
}

bool CRWBase::writeText_int(COutStream& out, const int* value, String& error)
{
    if (out.printf("%d", *value) < 0) {
        return failWith(error, kWriteFailed);
    }
    return true;
}

bool CRWBase::readText_int(CInStream& in, int* value, String& error)
{
    char line[kLineBufferSize];
    if (!CRWBase::readValueLine(in, line, error)) {
        return false;
    }
    int parsed = 0;
    // Text after the number is ignored, so "12 m" gives 12; a line that does not start with a
    // number fails.
    if (sscanf(line, "%d", &parsed) != 1) {
        return failWith(error, kParseFailed);
    }
    *value = parsed;
    return true;
}

bool CRWBase::writeText_unsigned(COutStream& out, const u32* value, String& error)
{
    if (out.printf("%u", *value) < 0) {
        return failWith(error, kWriteFailed);
    }
    return true;
}

bool CRWBase::readText_unsigned(CInStream& in, u32* value, String& error)
{
    char line[kLineBufferSize];
    if (!CRWBase::readValueLine(in, line, error)) {
        return false;
    }
    unsigned parsed = 0;
    if (sscanf(line, "%u", &parsed) != 1) {
        return failWith(error, kParseFailed);
    }
    *value = parsed;
    return true;
}

bool CRWBase::writeText_float(COutStream& out, const float* value, String& error)
{
    char text[kFloatBufferSize];
    return printText(out, formatFloat(text, *value, kFloatDecimals), error);
}

bool CRWBase::readText_float(CInStream& in, float* value, String& error)
{
    char line[kLineBufferSize];
    if (!CRWBase::readValueLine(in, line, error)) {
        return false;
    }
    float parsed = 0.0f;
    if (sscanf(line, "%f", &parsed) != 1) {
        return failWith(error, kParseFailed);
    }
    *value = parsed;
    return true;
}

bool CRWBase::writeText_bool(COutStream& out, const bool* value, String& error)
{
    const int number = *value ? 1 : 0;
    return writeText_int(out, &number, error);
}

bool CRWBase::readText_bool(CInStream& in, bool* value, String& error)
{
    // Any whole number is accepted: 2 is true, 0 and -1 are false, and a word such as "true" fails
    // the parse.
    int number = 0;
    if (!readText_int(in, &number, error)) {
        return false;
    }
    *value = number > 0;
    return true;
}

bool CRWBase::writeText_String(COutStream& out, const String* value, String& error)
{
    if (value == nullptr) {
        return failWith(error, kNullString);
    }
    return printText(out, *value, error);
}

// Reads up to the first newline, so a text written with several lines does not come back whole.
bool CRWBase::readText_String(CInStream& in, String* value, String& error)
{
    char line[kLineBufferSize];
    if (!CRWBase::readValueLine(in, line, error)) {
        return false;
    }
    *value = line;
    return true;
}

bool CRWBase::writeText_CVector(COutStream& out, const CVector* value, String& error)
{
    if (!allFinite(value->x, value->y, value->z)) {
        // One bad component zeroes all three. The warning is set before the write so that a failed
        // write can replace it with its own message.
        error = "Invalid vector - slammed to zero";
        return writeThreeFloats(out, 0.0f, 0.0f, 0.0f, error);
    }
    return writeThreeFloats(out, value->x, value->y, value->z, error);
}

bool CRWBase::readText_CVector(CInStream& in, CVector* value, String& error)
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    if (!readThreeFloats(in, &x, &y, &z, error)) {
        return false;
    }
    // %f also accepts words such as nan and inf, so a successful parse does not prove the numbers
    // finite.
    if (!allFinite(x, y, z)) {
        return failWith(error, "Invalid vector");
    }
    *value = CVector(x, y, z);
    return true;
}

bool CRWBase::writeText_CEulerAngles(COutStream& out, const CEulerAngles* value, String& error)
{
    if (!allFinite(value->heading, value->pitch, value->bank)) {
        error = "Invalid Euler Angles - slammed to zero";
        return writeThreeFloats(out, 0.0f, 0.0f, 0.0f, error);
    }
    // Held in radians, written in degrees: a heading of 1.5708 becomes "90".
    return writeThreeFloats(out, value->heading * kRadiansToDegrees, value->pitch * kRadiansToDegrees,
                            value->bank * kRadiansToDegrees, error);
}

bool CRWBase::readText_CEulerAngles(CInStream& in, CEulerAngles* value, bool wrap, String& error)
{
    float heading = 0.0f;
    float pitch = 0.0f;
    float bank = 0.0f;
    if (!readThreeFloats(in, &heading, &pitch, &bank, error)) {
        return false;
    }
    // The text holds heading first, but the constructor takes pitch first.
    CEulerAngles angles(pitch * kDegreesToRadians, heading * kDegreesToRadians, bank * kDegreesToRadians);
    // 270 degrees is about 4.712 radians and wraps to about -1.571.
    if (wrap) {
        angles = wrapPi(angles);
    }
    // Checked after wrapping, so the angles tested are the ones stored.
    if (!allFinite(angles.pitch, angles.heading, angles.bank)) {
        return failWith(error, "Invalid Euler Angles");
    }
    *value = angles;
    return true;
}
