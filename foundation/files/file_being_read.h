// The files whose bytes the program is reading, innermost last. A fatal stop, and a loader that says
// why a file would not load, add the innermost one's name, so whoever meets a damaged file learns which
// file it was without every message of every reader naming it. Every open CInStreamFile is one; a
// reader that goes on with a file's bytes after closing it (from memory, out of a package) keeps a
// CFileBeingRead for as long as it does.
#pragma once

#include "sdk/types.h"

#include <cstddef>

class String;

class CFileBeingRead {
public:
    explicit CFileBeingRead(const char* name);
    // The name as the file lookup joins it: "directory\name".
    CFileBeingRead(const char* directory, const char* name);
    ~CFileBeingRead();

private:
    CFileBeingRead(const CFileBeingRead&) = delete;
    CFileBeingRead& operator=(const CFileBeingRead&) = delete;
};

// A record kept by an owner of the caller's (a stream while it is open) rather than by a scope.
// Forgetting an owner that is not recorded does nothing.
void noteFileBeingRead(const void* owner, const char* name);
void forgetFileBeingRead(const void* owner);

// The innermost file being read on this thread; null when none.
const char* fileBeingRead();

// Adds " (reading NAME)" to the text, before the line feeds that end it, unless no file is being read
// or the text already names it.
void nameFileBeingRead(String& text);
void nameFileBeingRead(char* text, size_t size);
// Puts " (LEAD WORDS)" into the text before the line feeds that end it, as far as size allows: how a stop's
// message is told more of where it happened.
void addNoteBeforeLineFeeds(char* text, size_t size, const char* lead, const char* words);
// For a loader's last word while its file is still open: a failed load's error names the file.
bool nameFileIfFailed(bool loaded, String& error);

// Forgets every record of this thread: a harness that unwinds out of a fatal stop skips the closes
// and destructors that would have.
void forgetFilesBeingRead();
