/*
 * Reads sound files whole and in one go on behalf of the sound engine, over a stream manager whose
 * devices are only entries in a list. The program creates the manager, then a device around its
 * I/O hook, and registers a resolver. readFile has the resolver open a name, looks up the device
 * the descriptor names, and pulls the file through that device's hook into one aligned block.
 * Devices, resolver and planned failures live in file-level variables that every function here
 * shares, so resetStreamMgr has to put each one back.
 */
#include "kits/sound/ak_sound_engine.h"
#include "kits/sound/ak_stream_mgr.h"
#include "kits/sound/stream_mgr_internal.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Stands in when a device was created with a granularity of 0, which would otherwise ask for 0
// bytes per read.
constexpr AkUInt32 kDefaultGranularity = 65536;
// A bank larger than this is taken for a broken file rather than read.
constexpr AkInt64 kLargestFile = 64 * 1024 * 1024;

// The hook is borrowed: removing an entry does not delete it, so the program must keep it alive as
// long as the device.
struct SDevice {
    AkDeviceID id;
    IAkIOHookBlocking* hook;
    AkUInt32 granularity;
};

class CStreamMgr : public AK::IAkStreamMgr {
public:
    void Destroy() override;
};

// The one manager there can be. Destroy deletes nothing, and sStreamMgrExists alone tells whether
// it counts as created.
CStreamMgr sStreamMgr;
bool sStreamMgrExists = false;
std::vector<SDevice> sDevices;
AkDeviceID sNextDeviceID = 0;
IAkFileLocationResolver* sResolver = nullptr;
int sFailedReads = 0;
bool sFailStreamMgr = false;
bool sFailDevice = false;

// The pointer goes into sDevices, so it holds only until a device is added or removed.
const SDevice* findDevice(AkDeviceID id)
{
    for (const SDevice& device : sDevices) {
        if (device.id == id) {
            return &device;
        }
    }
    return nullptr;
}

// Divides rather than masks, so any alignment but 0 works: 100 to 32 gives 131 / 32 = 4, then 128.
AkUInt32 roundUp(AkUInt32 value, AkUInt32 alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// Opens the file as a plain file, then as one of the language's files.
AKRESULT openFile(const AkOSChar* name, AkUInt32 codecID, AkFileDesc& desc)
{
    if (sResolver == nullptr) {
        return AK_FileNotFound;
    }
    for (int languageSpecific = 0; languageSpecific < 2; ++languageSpecific) {
        AkFileSystemFlags flags = {};
        flags.uCompanyID = AKCOMPANYID_AUDIOKINETIC;
        flags.uCodecID = codecID;
        flags.bIsLanguageSpecific = languageSpecific != 0;
        bool syncOpen = true;
        // Each attempt gets a fresh descriptor, so nothing a failed plain open wrote reaches the
        // second one.
        desc = AkFileDesc{};
        desc.hFile.entryNum = -1;
        if (sResolver->Open(name, AK_OpenModeRead, &flags, syncOpen, desc) == AK_Success) {
            return AK_Success;
        }
    }
    return AK_FileNotFound;
}

// Leaves closing the file, and freeing the block after a failure, to readFile; an early return may
// leave the image half filled.
AKRESULT readOpenFile(const SDevice& device, AkFileDesc& desc, kits::sound::SFileImage& image)
{
    const AkUInt32 blockSize = device.hook->GetBlockSize(desc);
    // The address mask below works only for a power of two, and the size limits make the narrowing
    // to 32 bits lossless.
    if (blockSize == 0 || (blockSize & (blockSize - 1)) != 0 || desc.iFileSize <= 0 || desc.iFileSize > kLargestFile) {
        return AK_BankReadError;
    }
    const AkUInt32 size = static_cast<AkUInt32>(desc.iFileSize);
    const AkUInt32 room = roundUp(size, blockSize);
    // Aligning the start skips up to blockSize - 1 bytes, which the extra block makes up for.
    image.block = AK::AllocMEM2Hook(room + blockSize);
    if (image.block == nullptr) {
        return AK_InsufficientMemory;
    }
    // With 2048-byte blocks, a block at 0x1010 becomes 0x180F and is masked down to 0x1800.
    const uintptr_t aligned =
        (reinterpret_cast<uintptr_t>(image.block) + blockSize - 1) & ~static_cast<uintptr_t>(blockSize - 1);
    u8* bytes = reinterpret_cast<u8*>(aligned);
    image.bytes = bytes;
    image.size = size;
    const AkUInt32 granularity = roundUp(device.granularity != 0 ? device.granularity : kDefaultGranularity, blockSize);
    AkUInt32 done = 0;
    // Requests run to the end of the last block, not of the file. For 100000 bytes in 2048-byte
    // blocks room is 100352, so a granularity of 16384 gives six full requests and a last one of
    // 2048.
    while (done < size) {
        AkIOTransferInfo transfer = {};
        // The descriptor counts its start in blocks: sector 10 with 2048-byte blocks begins at
        // byte 20480.
        transfer.uFilePosition = static_cast<AkUInt64>(desc.uSector) * blockSize + done;
        transfer.uBufferSize = room - done;
        transfer.uRequestedSize = room - done < granularity ? room - done : granularity;
        const AkIoHeuristics heuristics = {0.0f, 50};
        if (sFailedReads > 0) {
            // A planned failure is used up per request, before the hook is called.
            --sFailedReads;
            kits::sound::logCall("Read(%llu, %u) -> failed by the test", static_cast<unsigned long long>(transfer.uFilePosition),
                                 transfer.uRequestedSize);
            return AK_BankReadError;
        }
        const AKRESULT result = device.hook->Read(desc, heuristics, bytes + done, transfer);
        kits::sound::logCall("Read(%llu, %u) -> %d, %u", static_cast<unsigned long long>(transfer.uFilePosition),
                             transfer.uRequestedSize, result, transfer.uSizeTransferred);
        // A read that succeeds with 0 bytes would repeat this loop forever, and one larger than
        // the buffer would push done past room.
        if (result != AK_Success || transfer.uSizeTransferred == 0 || transfer.uSizeTransferred > transfer.uBufferSize) {
            return AK_BankReadError;
        }
        done += transfer.uSizeTransferred;
    }
    return AK_Success;
}

}  // namespace

// Keeps the resolver, the next device id and any planned failures, unlike resetStreamMgr.
void CStreamMgr::Destroy()
{
    sDevices.clear();
    sStreamMgrExists = false;
    kits::sound::logCall("StreamMgr::Destroy");
}

namespace AK::StreamMgr {

void GetDefaultSettings(AkStreamMgrSettings& settings)
{
    settings.uMemorySize = 64 * 1024;
}

void GetDefaultDeviceSettings(AkDeviceSettings& settings)
{
    settings = AkDeviceSettings{};
    settings.uIOMemorySize = 2 * 1024 * 1024;
    settings.uIOMemoryAlignment = 32;
    settings.uGranularity = 16 * 1024;
    settings.uSchedulerTypeFlags = AK_SCHEDULER_DEFERRED_LINED_UP;
    settings.threadPriority = 16;
    settings.threadStackSize = 16 * 1024;
    settings.fTargetAutoStmBufferLength = 380.0f;
    settings.uMaxConcurrentIO = 8;
}

IAkStreamMgr* Create(const AkStreamMgrSettings& settings)
{
    kits::sound::logCall("StreamMgr::Create(%u)", settings.uMemorySize);
    // A refused call clears the planned failure, so it does not carry over to the next Create.
    if (sStreamMgrExists || sFailStreamMgr || settings.uMemorySize == 0) {
        sFailStreamMgr = false;
        return nullptr;
    }
    sStreamMgrExists = true;
    return &sStreamMgr;
}

AkDeviceID CreateDevice(const AkDeviceSettings& settings, IAkIOHookBlocking* hook)
{
    kits::sound::logCall("StreamMgr::CreateDevice(%u, %u, %u, %u)", settings.uIOMemorySize, settings.uGranularity,
                         settings.uSchedulerTypeFlags, settings.uMaxConcurrentIO);
    if (!sStreamMgrExists || hook == nullptr || sFailDevice) {
        sFailDevice = false;
        return AK_INVALID_DEVICE_ID;
    }
    sDevices.push_back(SDevice{sNextDeviceID, hook, settings.uGranularity});
    // Ids go on counting after a device is destroyed, so an old id cannot come to mean a newer
    // device.
    return sNextDeviceID++;
}

AKRESULT DestroyDevice(AkDeviceID deviceID)
{
    kits::sound::logCall("StreamMgr::DestroyDevice(%u)", deviceID);
    for (size_t i = 0; i < sDevices.size(); ++i) {
        if (sDevices[i].id == deviceID) {
            sDevices.erase(sDevices.begin() + static_cast<std::ptrdiff_t>(i));
            return AK_Success;
        }
    }
    return AK_Fail;
}

void SetFileLocationResolver(IAkFileLocationResolver* resolver)
{
    sResolver = resolver;
}

IAkFileLocationResolver* GetFileLocationResolver()
{
    return sResolver;
}

}  // namespace AK::StreamMgr

namespace kits::sound {

// The image is emptied first, so freeFile can run after any failure, even one before the
// allocation. A descriptor naming an unknown device ends as AK_BankReadError.
AKRESULT readFile(const AkOSChar* name, AkUInt32 codecID, SFileImage& image)
{
    image = SFileImage{nullptr, nullptr, 0};
    AkFileDesc desc;
    if (openFile(name, codecID, desc) != AK_Success) {
        return AK_FileNotFound;
    }
    const SDevice* device = findDevice(desc.deviceID);
    AKRESULT result = AK_BankReadError;
    if (device != nullptr) {
        result = readOpenFile(*device, desc, image);
        // Runs whether or not the read succeeded, since readOpenFile returns early without
        // closing.
        device->hook->Close(desc);
    }
    if (result != AK_Success) {
        freeFile(image);
    }
    return result;
}

// Frees the allocated address, not the aligned one, and empties the image so that a second call
// does nothing.
void freeFile(SFileImage& image)
{
    if (image.block != nullptr) {
        AK::FreeMEM2Hook(image.block);
    }
    image = SFileImage{nullptr, nullptr, 0};
}

// Replaces any count still pending. As readOpenFile gives up at its first failure, a count of 2
// fails two file reads, not two requests of one.
void failReadsInStreamMgr(int count)
{
    sFailedReads = count;
}

// Adds to the plan: passing false does not cancel a failure asked for earlier.
void failStartUpOfStreamMgr(bool streamMgr, bool device)
{
    sFailStreamMgr = sFailStreamMgr || streamMgr;
    sFailDevice = sFailDevice || device;
}

void resetStreamMgr()
{
    sDevices.clear();
    sStreamMgrExists = false;
    sNextDeviceID = 0;
    sResolver = nullptr;
    sFailedReads = 0;
    sFailStreamMgr = false;
    sFailDevice = false;
}

std::string narrow(const AkOSChar* text)
{
    std::string result;
    for (const AkOSChar* c = text; c != nullptr && *c != 0; ++c) {
        result += *c < 0x80 ? static_cast<char>(*c) : '?';
    }
    return result;
}

}  // namespace kits::sound
