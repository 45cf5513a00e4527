// Resolving a file name: where its bytes are, how many there are and whether they are packed. The
// lookup hooks are asked in their installed order; the first that knows the name fills the record.
#pragma once

#include "sdk/types.h"

class COutStream;
class CInStreamMemory;

constexpr int kMaxFileNameLength = 256;

enum ESourceKind {
    kSourceDisc = 0,
    kSourceArchive = 1,
    kSourceEmbedded = 2,
    kSourceNandTemp = 4,
};

struct SFileInfo {
    // The lookup name from directory and name; false (and an empty name) when it does not fit.
    bool setName(const char* directory, const char* name);

    char lookupName[kMaxFileNameLength] = {};
    char resolvedPath[kMaxFileNameLength] = {}; // the disc file holding the bytes
    int offset = 0;                             // of the data inside that file
    int physicalSize = 0;
    int logicalSize = 0;                        // after decoding
    int compressionType = 0;                    // 0: plain
    int sourceKind = kSourceDisc;
    int sourceData = 0;
    int archiveSourceData = 0;
    int discEntryNum = 0;                       // -1: no disc file (set by callers that test for it)
    int embeddedIndex = 0;
};

typedef bool (*GetFileInfoHook)(SFileInfo* info);
typedef bool (*NameConcatenationFcn)(char* out, int size, const char* directory, const char* name);

constexpr int kMaxGetFileInfoHooks = 5;
extern GetFileInfoHook getFileInfoHookList[kMaxGetFileInfoHooks];
extern int getFileInfoHookCount;
extern NameConcatenationFcn nameConcatHook;

// "%s\\%s" of a non-empty directory and the name, else the name; false when the result does not fit.
bool defaultNameConcatenationFcn(char* out, int size, const char* directory, const char* name);

bool getFileInfo(SFileInfo* info);
void addGetFileInfoHook(GetFileInfoHook hook);
void removeGetFileInfoHook(GetFileInfoHook hook);
void resetGetFileInfoHooks();

// The disc, the staging folders, wrapped (".kvz") files and the embedded-file table.
bool getLocalFileInfo(SFileInfo* info);
bool getStagingAreaFileInfo(SFileInfo* info);
bool getKVZFileInfo(SFileInfo* info, GetFileInfoHook lookup);
bool getEmbeddedFileInfo(SFileInfo* info);
bool getEmbeddedFile(const SFileInfo* info, CInStreamMemory* stream);
void getEmbeddedMemoryUsageReport(COutStream& out, bool detailed);
// Reads a file of the flash memory's "/tmp/" folder into the stream. The flash memory is the
// platform's, which registers its reader at start-up; until then no such file can be read.
typedef bool (*NandTmpFileReader)(const SFileInfo* info, CInStreamMemory* stream);
extern NandTmpFileReader gNandTmpFileReader;
// The cache of staging-folder entries; nothing fills it in this program.
extern SFileInfo* stagingFileEntries;
void killFileInfoCache();

// The ".kvz" wrapper in front of a packed staging file.
constexpr int kKVZHeaderSize = 12;

struct SEmbeddedFile {
    SEmbeddedFile(const char* fileName, const void* fileData, int physical, int logical, int compression);

    const char* name;
    const void* data;
    int physicalSize;
    int logicalSize;
    int compressionType;
};

extern const SEmbeddedFile* pEmbeddedFileTable;
extern int numEmbeddedFiles;

extern bool gUseStagingArea;
extern bool gUsePods;
extern bool gCompressedStagingArea;
// Set while a level plays: a synchronous disc open then is a fatal stop.
extern bool gShouldNotHitTheDisk;

extern const char* const kStagingYes;
