// Small configuration files in the classic ini layout, read one key at a time.
#pragma once

#include "foundation/files/path_utils.h"

// 1 when the key was found in the section (the buffer holds its value), else 0 (the buffer holds the
// default, or keeps its text when the default is the buffer itself).
int GetPrivateProfileString(const char* section, const char* key, const char* defaultText, char* buffer, int size,
                            const char* fileName);

// One file and one section of it.
class CIniFile {
public:
    CIniFile(const char* fileName, const char* section);
    virtual ~CIniFile() {}

    // The buffer's text is the default.
    virtual int getString(const char* key, char* buffer, int size);
    // Writing is checked but performs nothing.
    virtual void setString(const char* key, const char* value);

private:
    char fileName[kMaxPathLength];
    char sectionName[kMaxPathLength];
};
