// ".POD" archives: one disc file holding a header, a directory, a table of names and the entries'
// bytes (each optionally packed). A mounted archive keeps its directory in memory; the table of
// mounted archives answers the archive lookup hook with a window of the archive file.
#pragma once

#include "sdk/types.h"

class COutStream;
struct SFileInfo;

constexpr int kPodTextLength = 80;
constexpr int kPodPathLength = 256;
// Error buffers handed to the mount operations hold this many characters.
constexpr int kPodErrorLength = 256;
constexpr int kMaxMountedPods = 100;
constexpr int kMaxPodEntries = 9999999;
constexpr int kPodHeaderSize = 288;
constexpr int kPodHeaderSizeV5 = 368;
constexpr int kPodDirectoryRecordV3 = 20;
constexpr int kPodDirectoryRecordV4 = 28;
constexpr int kPodTrailingRecordSize = 264;
constexpr int kPodUnmountedPriority = 1000;

// One directory entry in memory. In hash mode the name is replaced by its hash.
struct fileEntryStruct {
    union {
        const char* name;
        u32 hash;
    };
    int storedSize;
    int dataOffset;
    int decodedSize;
    int compressionType;
};

class CPodFile {
public:
    CPodFile();
    ~CPodFile();

    // Mounts one archive by its disc name; on failure the archive is left dismounted and the reason
    // (kPodErrorLength characters at most) is copied to error.
    bool mount(const char* name, char* error, bool hashMode = false);
    int dismount();
    // The entry's index, or -1.
    int find(const char* name) const;

    int getVersion() const { return version; }
    const char* getPath() const { return archivePath; }
    const char* getText1() const { return text1; }
    const char* getText2() const { return text2; }
    const char* getText3() const { return text3; }
    const char* getNextArchiveName() const { return nextArchiveName; }
    int getPriority() const { return priority; }
    bool isHashMode() const { return hashMode; }
    int getEntryCount() const { return entryCount; }
    const fileEntryStruct& getEntry(int index) const { return entries[index]; }
    // This record, one directory entry per entry and, in name mode, the names.
    int getMemoryUsage() const;

    // Fills the info with the entry's window of the archive file.
    void fillFileInfo(int index, SFileInfo* info) const;

private:
    CPodFile(const CPodFile&) = delete;
    CPodFile& operator=(const CPodFile&) = delete;

    bool readArchive(const SFileInfo& archive, char* error);
    void sortEntries();

    int version;
    char archivePath[kPodPathLength];
    int archiveSourceData;
    char text1[kPodTextLength];
    char text2[kPodTextLength];
    char text3[kPodTextLength];
    char nextArchiveName[kPodTextLength];
    int priority;
    int headerWord96;
    bool hashMode;
    int discEntryNum;
    int embeddedIndex;
    int entryCount;
    fileEntryStruct* entries;
    char* nameTable;
    int headerWord92;
    int trailingRecordsEnd;
    int trailingRecordCount;
    int nameTableEnd;
};

class CPod {
public:
    CPod();
    virtual ~CPod();
    // Mounts the archives the game ships with, in search order.
    virtual void mountDefaultPodFiles();
    // Stable sort by search priority, lowest first.
    virtual void enforceMountPriority();

    // Dismounts everything, then mounts the default set.
    void init();
    void kill();

    bool mountPodVolume(const char* name, char* error, bool hashMode);
    // The archive, then every archive it names as the next of its set; true when all of them mounted.
    bool mountPodSet(const char* name, char* error, bool hashMode);
    void unmountPodVolume(const char* name);

    bool getFileInfo(SFileInfo* info) const;
    void getMemoryUsageReport(COutStream& out, bool detailed) const;

    int getMountedCount() const { return mountedCount; }
    const CPodFile* getMounted(int index) const { return mounted[index]; }

private:
    CPod(const CPod&) = delete;
    CPod& operator=(const CPod&) = delete;

    void removeAt(int index);
    bool isMounted(const char* path) const;
    // The default archives that may be missing; true when it mounted.
    bool mountOptional(const char* name);
    void mountRequired(const char* name);

    int mountedCount;
    CPodFile* mounted[kMaxMountedPods];
};

extern CPod ourPodSystem;
extern CPod* gPod;

// The archive lookup hook: asks the mounted archives (false while there are none).
bool getFileInfoPod(SFileInfo* info);
