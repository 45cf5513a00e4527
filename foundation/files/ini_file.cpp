/*
 * Looks up one key by opening the file and scanning it from the top on every call, so nothing is
 * cached and an edit to the file shows at the next lookup. CIniFile only remembers a file name and
 * a section, and insists that both are set before it passes a lookup on.
 */
#include "foundation/files/ini_file.h"

#include "foundation/core/fatal.h"
#include "foundation/files/file_stream.h"
#include "foundation/strings/string_utils.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kIniLineSize = 256;

// Zero-fills the whole buffer and copies at most size - 1 characters, so the text is always
// terminated: "abcde" into 4 bytes gives "abc". Null text gives an empty string.
void copyBounded(char* buffer, int size, const char* text)
{
    if (size < 1) {
        return;
    }
    memset(buffer, 0, static_cast<size_t>(size));
    if (text != nullptr) {
        strncpy(buffer, text, static_cast<size_t>(size - 1));
    }
}

void copyName(char (&out)[kMaxPathLength], const char* name)
{
    snprintf(out, sizeof out, "%s", name != nullptr ? name : "");
}

}  // namespace

int GetPrivateProfileString(const char* section, const char* key, const char* defaultText, char* buffer, int size,
                            const char* fileName)
{
    if (buffer == nullptr || size < 1 || section == nullptr || key == nullptr) {
        return 0;
    }
    // When the default is the buffer itself, clearing it first would wipe the very text to be
    // kept.
    if (defaultText != buffer) {
        copyBounded(buffer, size, defaultText);
    }
    CInStreamFile file;
    if (file.open(fileName, kFileModeText) == 0) {
        return 0;
    }
    char header[kIniLineSize + 2];
    snprintf(header, sizeof header, "[%s]", section);
    char line[kIniLineSize];
    bool inSection = false;
    while (file.getLine(line, sizeof line) >= 0) {
        if (!inSection) {
            // The whole line must match the bracketed name, so text after the closing bracket
            // prevents a match.
            inSection = __kvo_stricmp(line, header) == 0;
            continue;
        }
        // The next header ends the search; a later block with the same section name is not looked
        // at.
        if (line[0] == '[') {
            return 0;
        }
        // The first '=' splits the line, so "a=b=c" has key "a" and value "b=c". Spaces are not
        // trimmed from either side.
        char* equals = strchr(line, '=');
        if (equals == nullptr) {
            continue;
        }
        *equals = '\0';
        if (__kvo_stricmp(line, key) == 0) {
            copyBounded(buffer, size, equals + 1);
            return 1;
        }
    }
    return 0;
}

CIniFile::CIniFile(const char* file, const char* section)
{
    copyName(fileName, file);
    copyName(sectionName, section);
}

int CIniFile::getString(const char* key, char* buffer, int size)
{
    if (fileName[0] == '\0') {
        GTFO_FROM("ini", "CIniFile::getString - filename not set!");
    }
    if (sectionName[0] == '\0') {
        GTFO_FROM("ini", "CIniFile::getString - section not set!");
    }
    return GetPrivateProfileString(sectionName, key, buffer, buffer, size, fileName);
}

void CIniFile::setString(const char* /*key*/, const char* /*value*/)
{
    if (fileName[0] == '\0') {
        GTFO_FROM("ini", "CIniFile::setString - filename not set!");
    }
    if (sectionName[0] == '\0') {
        GTFO_FROM("ini", "CIniFile::setString - section not set!");
    }
}
