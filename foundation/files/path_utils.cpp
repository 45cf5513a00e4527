/*
 * Takes paths apart, joins them and compares them as plain text, without asking the file system
 * whether anything exists. splitFilename and mergeFilename are the base: appendPath and
 * changeExtension split a path, swap parts and merge it again. Output buffers must hold
 * kMaxPathLength characters, and a result that would not fit makes the call fail instead of being
 * cut short. The wildcard functions walk a pattern list for CFileFinder, using appendPath to give
 * each pattern its directory.
 */
#include "foundation/files/path_utils.h"

#include "foundation/core/fatal.h"
#include "foundation/strings/string_utils.h"

#include <cstring>

namespace {

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// The length must stay below the limit to leave room for the terminator; any piece of such a path
// then fits a buffer of the same size.
bool fits(const char* text)
{
    return text != nullptr && strlen(text) < static_cast<size_t>(kMaxPathLength);
}

void clear(char* out)
{
    if (out != nullptr) {
        out[0] = '\0';
    }
}

// Does not check the length; the caller must know that it fits. A null out means the part is not
// wanted.
void copyPart(char* out, const char* from, size_t length)
{
    if (out == nullptr) {
        return;
    }
    memcpy(out, from, length);
    out[length] = '\0';
}

// Appends to a kMaxPathLength buffer; false when it would not fit.
bool append(char* out, size_t& length, const char* text, size_t count)
{
    // Reaching the limit exactly is already too much, because the terminator needs the last place.
    // On false the buffer is unchanged.
    if (length + count >= static_cast<size_t>(kMaxPathLength)) {
        return false;
    }
    memcpy(out + length, text, count);
    length += count;
    out[length] = '\0';
    return true;
}

bool appendText(char* out, size_t& length, const char* text)
{
    return append(out, length, text, strlen(text));
}

bool isEmpty(const char* text)
{
    return text == nullptr || text[0] == '\0';
}

}  // namespace

// "d:/art/hero.tar.gz" gives "d:", "/art/", "hero.tar" and ".gz". The directory keeps its last
// separator and the extension its dot, so the four parts put together are the path again.
bool splitFilename(const char* path, char* drive, char* directory, char* base, char* extension)
{
    // The outputs are emptied before the path is read, so none of them may be the path itself.
    clear(drive);
    clear(directory);
    clear(base);
    clear(extension);
    if (!fits(path)) {
        return false;
    }
    const char* rest = path;
    if (path[0] != '\0' && path[1] == ':') {
        copyPart(drive, path, 2);
        rest = path + 2;
    }
    const char* name = rest;
    for (const char* p = rest; *p != '\0'; ++p) {
        if (isSeparator(*p)) {
            name = p + 1;
        }
    }
    copyPart(directory, rest, static_cast<size_t>(name - rest));
    // Only the name is searched, so a dot in a directory does not count. A name such as ".cfg" is
    // all extension with an empty base.
    const char* dot = strrchr(name, '.');
    if (dot == nullptr) {
        copyPart(base, name, strlen(name));
        return true;
    }
    copyPart(base, name, static_cast<size_t>(dot - name));
    copyPart(extension, dot, strlen(dot));
    return true;
}

bool mergeFilename(char* out, const char* drive, const char* directory, const char* base, const char* extension)
{
    if (out == nullptr) {
        return false;
    }
    // Building in a local buffer lets out be one of the inputs.
    char merged[kMaxPathLength];
    merged[0] = '\0';
    size_t length = 0;
    bool ok = true;
    if (!isEmpty(drive)) {
        // Once a part does not fit, ok stays false and the later parts are skipped, so out ends up
        // empty, not half built.
        ok = ok && appendText(merged, length, drive);
        if (drive[strlen(drive) - 1] != ':') {
            ok = ok && appendText(merged, length, ":");
        }
    }
    if (!isEmpty(directory)) {
        ok = ok && appendText(merged, length, directory);
        if (directory[strlen(directory) - 1] != '\\') {
            ok = ok && appendText(merged, length, "\\");
        }
    }
    if (!isEmpty(base)) {
        ok = ok && appendText(merged, length, base);
    }
    if (!isEmpty(extension)) {
        if (extension[0] != '.') {
            ok = ok && appendText(merged, length, ".");
        }
        ok = ok && appendText(merged, length, extension);
    }
    if (!ok) {
        out[0] = '\0';
        return false;
    }
    memcpy(out, merged, length + 1);
    return true;
}

bool appendPath(const char* base, const char* relative, char* out)
{
    char relativeDrive[kMaxPathLength];
    char relativeDirectory[kMaxPathLength];
    char relativeBase[kMaxPathLength];
    char relativeExtension[kMaxPathLength];
    char baseDrive[kMaxPathLength];
    if (out == nullptr) {
        return false;
    }
    // out is emptied before the inputs are read, so it must be neither of them.
    out[0] = '\0';
    if (!fits(base) ||
        !splitFilename(relative, relativeDrive, relativeDirectory, relativeBase, relativeExtension) ||
        !splitFilename(base, baseDrive, nullptr, nullptr, nullptr)) {
        return false;
    }
    // A relative path with its own drive, or one that starts with two separators, is already
    // complete and is copied as it is.
    if (relativeDrive[0] != '\0' || (isSeparator(relativeDirectory[0]) && isSeparator(relativeDirectory[1]))) {
        memcpy(out, relative, strlen(relative) + 1);
        return true;
    }
    char directory[kMaxPathLength];
    directory[0] = '\0';
    size_t length = 0;
    bool ok = true;
    if (!isSeparator(relativeDirectory[0])) {
        const char* baseDirectory = base + strlen(baseDrive);
        ok = appendText(directory, length, baseDirectory);
        // An empty base directory gets no separator, which would otherwise turn "d:" into the root
        // of the drive.
        if (ok && length > 0 && !isSeparator(directory[length - 1])) {
            ok = appendText(directory, length, "\\");
        }
    }
    ok = ok && appendText(directory, length, relativeDirectory);
    return ok && mergeFilename(out, baseDrive, directory, relativeBase, relativeExtension);
}

bool changeExtension(char* path, const char* extension)
{
    char drive[kMaxPathLength];
    char directory[kMaxPathLength];
    char base[kMaxPathLength];
    char merged[kMaxPathLength];
    // mergeFilename empties its output on failure, so it works on a local buffer and path stays
    // unchanged when this returns false.
    if (!splitFilename(path, drive, directory, base, nullptr) ||
        !mergeFilename(merged, drive, directory, base, extension)) {
        return false;
    }
    memcpy(path, merged, strlen(merged) + 1);
    return true;
}

bool removeExtension(char* path)
{
    return changeExtension(path, nullptr);
}

int compareExtensions(const char* a, const char* b)
{
    if (a != nullptr && a[0] == '.') {
        ++a;
    }
    if (b != nullptr && b[0] == '.') {
        ++b;
    }
    return __kvo_stricmp(a, b);
}

bool removeLeadingDirectory(char* path, const char* directory)
{
    if (isEmpty(path) || isEmpty(directory)) {
        return false;
    }
    size_t length = strlen(directory);
    if (isSeparator(directory[length - 1])) {
        --length;
    }
    // A directory that was only a separator has nothing left to match.
    if (length == 0) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        const char p = path[i];
        const char d = directory[i];
        if (p == '\0') {
            return false;
        }
        // The cast keeps characters above 127 from becoming negative table indexes.
        const bool same = (isSeparator(p) && isSeparator(d)) ||
                          gCharToLowerTable[static_cast<unsigned char>(p)] == gCharToLowerTable[static_cast<unsigned char>(d)];
        if (!same) {
            return false;
        }
    }
    // A path that is the directory itself becomes empty, and that counts as removed.
    if (path[length] == '\0') {
        path[0] = '\0';
        return true;
    }
    // The match must end at a separator, so "art" is not taken off "artwork\a.tga".
    if (!isSeparator(path[length])) {
        return false;
    }
    // Source and destination overlap, hence memmove; the extra 1 carries the terminator along.
    memmove(path, path + length + 1, strlen(path + length + 1) + 1);
    return true;
}

// From " *.tga ; *.dds" this takes "*.tga", sets separator to ';' and returns the text after it.
// Null means the list is finished; a list that ends in a separator yields one more, empty pattern.
const char* parseNextWildcard(const char* list, char* out, char* separator)
{
    clear(out);
    if (separator != nullptr) {
        *separator = '\0';
    }
    if (list == nullptr) {
        return nullptr;
    }
    while (isCharSpace(*list)) {
        ++list;
    }
    const char* end = list;
    while (*end != '\0' && *end != ',' && *end != ';') {
        ++end;
    }
    size_t length = static_cast<size_t>(end - list);
    while (length > 0 && isCharSpace(list[length - 1])) {
        --length;
    }
    // A pattern that is too long leaves out empty, but the walk still moves past it.
    if (out != nullptr && length < static_cast<size_t>(kMaxPathLength)) {
        copyPart(out, list, length);
    }
    if (separator != nullptr) {
        *separator = *end;
    }
    return *end == '\0' ? nullptr : end + 1;
}

// A ';' starts a new group, and patterns after a ',' share the directory of their group's first
// one. "art\*.tga,*.dds;snd\*.wav" gives "art\*.tga", "art\*.dds" and "snd\*.wav" for indexes 0 to
// 2.
bool getFileWildcardList(const char* list, int index, char* out)
{
    char groupDirectory[kMaxPathLength] = {};
    bool startsGroup = true;
    const char* next = list;
    for (int i = 0; next != nullptr; ++i) {
        char pattern[kMaxPathLength];
        char separator = '\0';
        next = parseNextWildcard(next, pattern, &separator);
        char full[kMaxPathLength];
        if (startsGroup) {
            // The group's directory is the pattern up to its name: its drive and directory.
            char base[kMaxPathLength];
            char extension[kMaxPathLength];
            splitFilename(pattern, nullptr, nullptr, base, extension);
            copyPart(groupDirectory, pattern, strlen(pattern) - strlen(base) - strlen(extension));
            memcpy(full, pattern, strlen(pattern) + 1);
        } else if (!appendPath(groupDirectory, pattern, full)) {
            // A pattern that cannot be joined becomes empty but keeps its index, so the numbering
            // of the rest does not shift.
            full[0] = '\0';
        }
        if (i == index) {
            memcpy(out, full, strlen(full) + 1);
            return true;
        }
        startsGroup = separator == ';';
    }
    clear(out);
    return false;
}

CFileFinder::CFileFinder() : patternIndex(-1), searchOpen(false)
{
    currentFile[0] = '\0';
    patterns[0] = '\0';
    pattern[0] = '\0';
    patternDirectory[0] = '\0';
    namePattern[0] = '\0';
}

// Returns false on both paths and leaves searchOpen false, so a caller must check the result
// before calling next(), which stops fatally without an open search.
bool CFileFinder::open(const char* patternList)
{
    searchOpen = false;
    patternIndex = -1;
    if (!fits(patternList)) {
        return false;
    }
    memcpy(patterns, patternList, strlen(patternList) + 1);
    // Each pattern is taken apart for the platform's search, which this platform does not have.
    for (patternIndex = 0; getFileWildcardList(patterns, patternIndex, pattern); ++patternIndex) {
        char drive[kMaxPathLength];
        char directory[kMaxPathLength];
        char base[kMaxPathLength];
        char extension[kMaxPathLength];
        splitFilename(pattern, drive, directory, base, extension);
        mergeFilename(patternDirectory, drive, directory, nullptr, nullptr);
        mergeFilename(namePattern, nullptr, nullptr, base, extension);
    }
    return false;
}

bool CFileFinder::next()
{
    if (!searchOpen) {
        GTFO("CFileFinder::open - search not opened!");
    }
    return false;
}
