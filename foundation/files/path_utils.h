// Building and taking apart the engine's file names. Names are at most kMaxPathLength - 1 characters;
// every output buffer holds kMaxPathLength characters. A helper whose input or result does not fit
// returns false and leaves its output empty (in-place helpers leave the path unchanged).
#pragma once

constexpr int kMaxPathLength = 256;

// "C:" when the second character is ':'; the directory through the last '/' or '\'; the base name
// and the extension from the last '.' on. Any output may be null.
bool splitFilename(const char* path, char* drive, char* directory, char* base, char* extension);
// Drive (':' added), directory ('\' added unless it ends with one), base, extension ('.' added);
// null or empty parts are left out.
bool mergeFilename(char* out, const char* drive, const char* directory, const char* base, const char* extension);
// The relative path taken from the base path's directory; a relative path with a drive or starting
// with two separators stands alone, one starting with a separator keeps only the base's drive.
bool appendPath(const char* base, const char* relative, char* out);
bool changeExtension(char* path, const char* extension);
bool removeExtension(char* path);
// Case-blind, each with or without its '.': negative, 0 or positive.
int compareExtensions(const char* a, const char* b);
// Drops a leading directory ('/' and '\' match each other, case is ignored); true when it did.
bool removeLeadingDirectory(char* path, const char* directory);

// One pattern of a list separated by ',' (same group) or ';' (new group): the position after the
// separator, or null at the end of the list.
const char* parseNextWildcard(const char* list, char* out, char* separator);
// The n-th pattern (from 0); patterns after ',' take the directory of their group's first pattern.
bool getFileWildcardList(const char* list, int index, char* out);

// Iterates the files matching a pattern list. This platform has no directory search, so nothing is
// ever found.
class CFileFinder {
public:
    CFileFinder();

    bool open(const char* patternList);
    bool next();
    // The file found by the last successful open or next.
    const char* getFileName() const { return currentFile; }

private:
    char currentFile[kMaxPathLength];
    char patterns[kMaxPathLength];
    char pattern[kMaxPathLength];
    char patternDirectory[kMaxPathLength];
    char namePattern[kMaxPathLength];
    int patternIndex;
    bool searchOpen;
};
