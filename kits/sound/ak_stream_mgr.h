// The kit's stream manager and the low-level I/O interfaces the program implements: a resolver that
// turns file names and ids into open files, and a blocking device hook that reads them.
#pragma once

#include "kits/sound/ak_types.h"
#include "sdk/dvd/dvd.h"

// Company and codec ids of the kit's own files.
constexpr AkUInt32 AKCOMPANYID_AUDIOKINETIC = 0;
constexpr AkUInt32 AKCODECID_BANK = 0;
constexpr AkUInt32 AKCODECID_XMA = 3;
constexpr AkUInt32 AKCODECID_VORBIS = 4;

// Device scheduler types.
constexpr AkUInt32 AK_SCHEDULER_BLOCKING = 1;
constexpr AkUInt32 AK_SCHEDULER_DEFERRED_LINED_UP = 2;

enum AkOpenMode {
    AK_OpenModeRead = 0,
    AK_OpenModeWrite = 1,
    AK_OpenModeWriteOvrwr = 2,
    AK_OpenModeReadWrite = 3,
};

// Given with each open: what kind of file the kit wants.
struct AkFileSystemFlags {
    AkUInt32 uCompanyID;
    AkUInt32 uCodecID;
    // Two words the I/O hook may use between finding a file and opening it; the kit clears them.
    AkUInt32 uCustomParam[2];
    bool bIsLanguageSpecific;
};

typedef DVDFileInfo AkFileHandle;

// An open file, filled by the resolver's Open.
struct AkFileDesc {
    AkInt64 iFileSize;
    // Where the file starts inside its device file, in the device's blocks. The kit asks for reads at
    // absolute positions: uSector times the block size plus the position inside the file.
    AkUInt32 uSector;
    // The file's first byte inside its device file, for devices that can start a file anywhere; the
    // kit never reads it.
    AkUInt32 uStartOffset;
    AkUInt32 uCustomParamSize;
    void* pCustomParam;
    AkFileHandle hFile;
    AkDeviceID deviceID;
};

struct AkIoHeuristics {
    AkReal32 fDeadline;
    AkInt32 priority;
};

// One read: the absolute position, the room in the buffer and the bytes wanted (filled by the
// kit), and the bytes delivered (filled by the hook).
struct AkIOTransferInfo {
    AkUInt64 uFilePosition;
    AkUInt32 uBufferSize;
    AkUInt32 uRequestedSize;
    AkUInt32 uSizeTransferred;
};

struct AkStreamMgrSettings {
    AkUInt32 uMemorySize;
};

// Settings of a streaming device, by position: the I/O memory, its size and alignment, the pool
// attributes, the transfer granularity, the scheduler type, the I/O thread's priority, affinity and
// stack size, the target buffering time and the number of transfers in flight.
struct AkDeviceSettings {
    void* pIOMemory;
    AkUInt32 uIOMemorySize;
    AkUInt32 uIOMemoryAlignment;
    AkUInt32 ePoolAttributes;
    AkUInt32 uGranularity;
    AkUInt32 uSchedulerTypeFlags;
    AkInt32 threadPriority;
    AkUInt32 threadAffinity;
    AkUInt32 threadStackSize;
    AkReal32 fTargetAutoStmBufferLength;
    AkUInt32 uMaxConcurrentIO;
};

class IAkFileLocationResolver {
public:
    virtual ~IAkFileLocationResolver() {}
    // Opens a file named by the kit (a bank or a sound by name).
    virtual AKRESULT Open(const AkOSChar* fileName, AkOpenMode openMode, AkFileSystemFlags* flags, bool& syncOpen,
                          AkFileDesc& outDesc) = 0;
    // Opens a file known by its id (streamed sounds, banks by id).
    virtual AKRESULT Open(AkFileID fileID, AkOpenMode openMode, AkFileSystemFlags* flags, bool& syncOpen,
                          AkFileDesc& outDesc) = 0;
};

class IAkLowLevelIOHook {
public:
    virtual ~IAkLowLevelIOHook() {}
    virtual AKRESULT Close(AkFileDesc& fileDesc) = 0;
    // Reads are asked for in multiples of this many bytes, into buffers aligned to it.
    virtual AkUInt32 GetBlockSize(AkFileDesc& fileDesc) = 0;
};

// A device that completes each transfer before it returns.
class IAkIOHookBlocking : public IAkLowLevelIOHook {
public:
    virtual AKRESULT Read(AkFileDesc& fileDesc, const AkIoHeuristics& heuristics, void* buffer,
                          AkIOTransferInfo& transferInfo) = 0;
    virtual AKRESULT Write(AkFileDesc& fileDesc, const AkIoHeuristics& heuristics, void* data,
                           AkIOTransferInfo& transferInfo) = 0;
};

namespace AK {

class IAkStreamMgr {
public:
    virtual ~IAkStreamMgr() {}
    virtual void Destroy() = 0;
};

namespace StreamMgr {

void GetDefaultSettings(AkStreamMgrSettings& settings);
void GetDefaultDeviceSettings(AkDeviceSettings& settings);
// The one stream manager, or null when it cannot be made (or exists already).
IAkStreamMgr* Create(const AkStreamMgrSettings& settings);
// AK_INVALID_DEVICE_ID when the device cannot be made.
AkDeviceID CreateDevice(const AkDeviceSettings& settings, IAkIOHookBlocking* hook);
AKRESULT DestroyDevice(AkDeviceID deviceID);
void SetFileLocationResolver(IAkFileLocationResolver* resolver);
IAkFileLocationResolver* GetFileLocationResolver();

}  // namespace StreamMgr

}  // namespace AK
