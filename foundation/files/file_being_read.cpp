#include "foundation/files/file_being_read.h"

#include "foundation/core/fatal.h"
#include "foundation/files/file_info.h"
#include "foundation/strings/engine_string.h"

#include <cstdio>
#include <cstring>

namespace {

// Loads nest a few deep (a model, its materials, their textures); past this the outermost records
// give way, since the innermost is the one a stop names.
constexpr int kMaxFilesBeingRead = 16;

struct SRecord {
    const void* owner;
    char name[kMaxFileNameLength];
};

thread_local SRecord tRecords[kMaxFilesBeingRead];
thread_local int tRecordCount = 0;

const char* const kReading = " (reading ";

// Where the line feeds that end the text begin.
size_t endOfWords(const char* text)
{
    size_t end = strlen(text);
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) {
        --end;
    }
    return end;
}

// The file a text should name: the innermost one, unless the text names it already.
const char* fileToName(const char* text)
{
    const char* const file = fileBeingRead();
    // A text that names the file an inner read met its fault in keeps that one.
    if (file == nullptr || text == nullptr || strstr(text, kReading) != nullptr) {
        return nullptr;
    }
    // A message that names the file without its folders names it well enough. The disc ignores case,
    // and so do the names messages give.
    const char* const base = gtfoBaseName(file);
    return base[0] != '\0' && strcasestr(text, base) != nullptr ? nullptr : file;
}

}  // namespace

CFileBeingRead::CFileBeingRead(const char* name)
{
    noteFileBeingRead(this, name);
}

CFileBeingRead::CFileBeingRead(const char* directory, const char* name)
{
    char joined[kMaxFileNameLength];
    if (!nameConcatHook(joined, sizeof joined, directory, name)) {
        snprintf(joined, sizeof joined, "%s", name != nullptr ? name : "");
    }
    noteFileBeingRead(this, joined);
}

CFileBeingRead::~CFileBeingRead()
{
    forgetFileBeingRead(this);
}

void noteFileBeingRead(const void* owner, const char* name)
{
    forgetFileBeingRead(owner);
    if (tRecordCount == kMaxFilesBeingRead) {
        memmove(&tRecords[0], &tRecords[1], sizeof(SRecord) * (kMaxFilesBeingRead - 1));
        --tRecordCount;
    }
    SRecord& record = tRecords[tRecordCount++];
    record.owner = owner;
    snprintf(record.name, sizeof record.name, "%s", name != nullptr ? name : "");
}

void forgetFileBeingRead(const void* owner)
{
    for (int i = tRecordCount - 1; i >= 0; --i) {
        if (tRecords[i].owner == owner) {
            memmove(&tRecords[i], &tRecords[i + 1], sizeof(SRecord) * static_cast<size_t>(tRecordCount - 1 - i));
            --tRecordCount;
            return;
        }
    }
}

const char* fileBeingRead()
{
    return tRecordCount > 0 ? tRecords[tRecordCount - 1].name : nullptr;
}

void nameFileBeingRead(String& text)
{
    const char* const file = fileToName(text);
    if (file == nullptr) {
        return;
    }
    const DynamicString copy(text);
    const char* const words = copy;
    const size_t end = endOfWords(words);
    text.printf("%.*s%s%s)%s", static_cast<int>(end), words, kReading, file, words + end);
}

bool nameFileIfFailed(bool loaded, String& error)
{
    if (!loaded) {
        nameFileBeingRead(error);
    }
    return loaded;
}

void nameFileBeingRead(char* text, size_t size)
{
    const char* const file = fileToName(text);
    if (file != nullptr) {
        addNoteBeforeLineFeeds(text, size, "reading ", file);
    }
}

void addNoteBeforeLineFeeds(char* text, size_t size, const char* lead, const char* words)
{
    if (size == 0) {
        return;
    }
    char tail[8];
    const size_t end = endOfWords(text);
    snprintf(tail, sizeof tail, "%s", text + end);
    text[end] = '\0';
    const size_t used = strlen(text);
    snprintf(text + used, size - used, " (%s%s)%s", lead, words, tail);
}

void forgetFilesBeingRead()
{
    tRecordCount = 0;
}
