#include "platform/sound/sound_io_hook.h"

#include "foundation/files/disc_errors.h"
#include "foundation/files/file_info.h"
#include "platform/sound/sound_front_end.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/os.h"

#include <cstdio>
#include <cstring>

CAkDefaultIOHookBlocking g_lowLevelIO;

namespace {

constexpr s32 kReadPriority = 2;
constexpr s32 kNoTransfer = -1;
constexpr int kBounceBytes = 32 * 1024;

const AkOSChar kAudioSourcePath[] = u"sound\\wii\\";

alignas(32) u8 sBounce[kBounceBytes];
// Bytes the disc library delivered for the read in flight; the hook has one read in flight at most.
s32 sTransferred = kNoTransfer;

int length16(const AkOSChar* text)
{
    int length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}

// Copies the text after the first `at` characters of out; false when out would reach AK_MAX_PATH.
bool put16(AkOSChar* out, int at, const AkOSChar* text)
{
    const int length = length16(text);
    if (at + length >= AK_MAX_PATH) {
        return false;
    }
    memcpy(out + at, text, static_cast<size_t>(length) * sizeof(AkOSChar));
    out[at + length] = 0;
    return true;
}

bool append16(AkOSChar* out, const AkOSChar* text)
{
    return put16(out, length16(out), text);
}

void widen(const char* text, AkOSChar* out, int capacity)
{
    int i = 0;
    for (; text[i] != '\0' && i < capacity - 1; ++i) {
        out[i] = static_cast<u8>(text[i]);
    }
    out[i] = 0;
}

// Bytes of a kit path; characters beyond one byte have no disc name. False when nothing is left or
// the text does not fit.
bool narrowPath(const AkOSChar* text, char* out, int capacity)
{
    int i = 0;
    for (; text[i] != 0; ++i) {
        if (text[i] > 0xFF || i >= capacity - 1) {
            out[0] = '\0';
            return false;
        }
        out[i] = static_cast<char>(text[i]);
    }
    out[i] = '\0';
    return i > 0;
}

AkOSChar lower16(AkOSChar c)
{
    return c >= u'A' && c <= u'Z' ? static_cast<AkOSChar>(c - u'A' + u'a') : c;
}

// Banks and wave files live below the audio source path and go through the lookup.
bool isSoundFile(const AkOSChar* name)
{
    const int length = length16(name);
    if (length < 4 || name[length - 4] != u'.') {
        return false;
    }
    const AkOSChar extension[3] = {lower16(name[length - 3]), lower16(name[length - 2]), lower16(name[length - 1])};
    return (extension[0] == u'w' && extension[1] == u'a' && extension[2] == u'v') ||
           (extension[0] == u'b' && extension[1] == u'n' && extension[2] == u'k');
}

bool isDriveError(s32 status)
{
    return status == DVD_STATE_NO_DISK || status == DVD_STATE_WRONG_DISK || status == DVD_STATE_RETRY ||
           status == DVD_STATE_FATAL_ERROR;
}

// A cancelled or abandoned command never finishes: waiting for it would never end.
bool neverFinishes(s32 status)
{
    return status == DVD_STATE_CANCELED || status == DVD_STATE_IGNORED || status == DVD_STATE_MOTOR_STOPPED;
}

void readDone(s32 result, DVDFileInfo* /*fileInfo*/)
{
    sTransferred = result;
}

// One aligned disc read, waited for. Drive errors raise the disc-error flag, and the read waits until
// the game thread's disc-error handling has cleared it. The bytes delivered, or a negative number.
s32 readFromDisc(DVDFileInfo& file, void* address, s32 length, s32 offset)
{
    sTransferred = kNoTransfer;
    if (!DVDReadAsyncPrio(&file, address, length, offset, readDone, kReadPriority)) {
        return kNoTransfer;
    }
    for (;;) {
        const s32 status = DVDGetCommandBlockStatus(&file.cb);
        if (status == DVD_STATE_END) {
            return sTransferred;
        }
        if (neverFinishes(status)) {
            return kNoTransfer;
        }
        if (isDriveError(status)) {
            g_wwiseDiscErrorFlag = true;
        }
        OSSleepTicks(OSMillisecondsToTicks(3));
        while (g_wwiseDiscErrorFlag) {
            // The kit reads on the game thread here, so the wait gives the game thread's disc-error
            // handling its turn instead of waiting for another thread to run it.
            waitOutSoundDiscError();
            OSSleepTicks(OSMillisecondsToTicks(5));
        }
    }
}

// A read at any byte position into any buffer, through the bounce buffer in aligned pieces.
s32 readThroughBounce(DVDFileInfo& file, u8* buffer, s64 position, u32 wanted)
{
    u32 copied = 0;
    while (copied < wanted) {
        const s64 at = position + copied;
        const s64 start = at & ~static_cast<s64>(31);
        const u32 lead = static_cast<u32>(at - start);
        u32 length = (lead + (wanted - copied) + 31) & ~31u;
        if (length > kBounceBytes) {
            length = kBounceBytes;
        }
        const s32 got = readFromDisc(file, sBounce, static_cast<s32>(length), static_cast<s32>(start));
        if (got <= static_cast<s32>(lead)) {
            break;
        }
        u32 useful = static_cast<u32>(got) - lead;
        if (useful > wanted - copied) {
            useful = wanted - copied;
        }
        memcpy(buffer + copied, sBounce + lead, useful);
        copied += useful;
        if (static_cast<u32>(got) < length) {
            break;
        }
    }
    return copied > 0 ? static_cast<s32>(copied) : kNoTransfer;
}

}  // namespace

CAkFileLocationBase::CAkFileLocationBase()
{
    m_basePath[0] = 0;
    m_bankPath[0] = 0;
    m_langSpecificDirName[0] = 0;
    put16(m_audioSrcPath, 0, kAudioSourcePath);
}

CAkFileLocationBase::~CAkFileLocationBase() {}

int CAkFileLocationBase::longestFolder() const
{
    const int bank = length16(m_bankPath);
    const int audio = length16(m_audioSrcPath);
    return bank > audio ? bank : audio;
}

AKRESULT CAkFileLocationBase::SetBasePath(const AkOSChar* basePath)
{
    if (basePath == nullptr || length16(basePath) + longestFolder() + length16(m_langSpecificDirName) >= AK_MAX_PATH) {
        return AK_InvalidParameter;
    }
    put16(m_basePath, 0, basePath);
    return AK_Success;
}

AKRESULT CAkFileLocationBase::SetLangSpecificDirName(const AkOSChar* directoryName)
{
    // One more for the separator stored after the name.
    if (directoryName == nullptr || length16(m_basePath) + longestFolder() + length16(directoryName) + 1 >= AK_MAX_PATH) {
        return AK_InvalidParameter;
    }
    put16(m_langSpecificDirName, 0, directoryName);
    append16(m_langSpecificDirName, u"\\");
    return AK_Success;
}

AKRESULT CAkFileLocationBase::GetFullFilePath(const AkOSChar* fileName, AkFileSystemFlags* flags, AkOSChar* fullPath)
{
    if (fileName == nullptr || length16(fileName) >= AK_MAX_PATH) {
        return AK_InvalidParameter;
    }
    put16(fullPath, 0, m_basePath);
    const bool soundFile = isSoundFile(fileName);
    if (soundFile && !append16(fullPath, m_audioSrcPath)) {
        return AK_Fail;
    }
    if (flags != nullptr) {
        if (flags->uCompanyID == AKCOMPANYID_AUDIOKINETIC && flags->uCodecID == AKCODECID_BANK &&
            !append16(fullPath, m_bankPath)) {
            return AK_Fail;
        }
        if (flags->bIsLanguageSpecific && !append16(fullPath, m_langSpecificDirName)) {
            return AK_Fail;
        }
    }
    if (!append16(fullPath, fileName)) {
        return AK_Fail;
    }
    if (soundFile && !AKPODPreparation(fullPath, flags)) {
        return AK_Fail;
    }
    return AK_Success;
}

AKRESULT CAkFileLocationBase::GetFullFilePath(AkFileID fileID, AkFileSystemFlags* flags, AkOSChar* fullPath)
{
    // Room for the longest name made from an id ("4294967295.bnk") and its terminator.
    const int kRoomForIdName = AK_MAX_PATH - 15;
    if (flags == nullptr || flags->uCompanyID != AKCOMPANYID_AUDIOKINETIC) {
        return AK_Fail;
    }
    put16(fullPath, 0, m_basePath);
    if (!append16(fullPath, m_audioSrcPath)) {
        return AK_Fail;
    }
    if (flags->uCodecID == AKCODECID_BANK && !append16(fullPath, m_bankPath)) {
        return AK_Fail;
    }
    if (flags->bIsLanguageSpecific && !append16(fullPath, m_langSpecificDirName)) {
        return AK_Fail;
    }
    if (length16(fullPath) > kRoomForIdName) {
        return AK_Fail;
    }
    const char* format = "%u.wav";
    if (flags->uCodecID == AKCODECID_BANK) {
        format = "%u.bnk";
    } else if (flags->uCodecID == AKCODECID_XMA) {
        format = "%u.xma";
    } else if (flags->uCodecID == AKCODECID_VORBIS) {
        format = "%u.ogg";
    }
    char name[16];
    snprintf(name, sizeof name, format, fileID);
    AkOSChar wide[16];
    widen(name, wide, 16);
    append16(fullPath, wide);
    return AKPODPreparation(fullPath, flags) ? AK_Success : AK_Fail;
}

bool AKPODPreparation(AkOSChar* path, AkFileSystemFlags* flags)
{
    char bytes[AK_MAX_PATH];
    if (path == nullptr || !narrowPath(path, bytes, AK_MAX_PATH) || bytes[1] == '\0') {
        return false;
    }
    // The base path's "/" is not part of the engine's file names.
    SFileInfo info;
    if (!info.setName(nullptr, bytes + 1)) {
        return false;
    }
    const bool noDisk = gShouldNotHitTheDisk;
    gShouldNotHitTheDisk = false;
    const bool found = getFileInfo(&info);
    gShouldNotHitTheDisk = noDisk;
    if (!found || flags == nullptr) {
        return false;
    }
    if (info.compressionType != 0) {
        OSReport("Sound file %s is packed; sound files must be stored unpacked\n", bytes + 1);
        return false;
    }
    flags->uCustomParam[0] = static_cast<AkUInt32>(info.offset);
    flags->uCustomParam[1] = static_cast<AkUInt32>(info.logicalSize);
    widen(info.resolvedPath, path, AK_MAX_PATH);
    return true;
}

CAkDefaultIOHookBlocking::CAkDefaultIOHookBlocking() : m_deviceID(AK_INVALID_DEVICE_ID), m_bAsyncOpen(false) {}

CAkDefaultIOHookBlocking::~CAkDefaultIOHookBlocking() {}

AKRESULT CAkDefaultIOHookBlocking::Init(const AkDeviceSettings& deviceSettings, bool asyncOpen)
{
    if (deviceSettings.uSchedulerTypeFlags != AK_SCHEDULER_BLOCKING) {
        return AK_Fail;
    }
    m_bAsyncOpen = asyncOpen;
    if (AK::StreamMgr::GetFileLocationResolver() == nullptr) {
        AK::StreamMgr::SetFileLocationResolver(this);
    }
    m_deviceID = AK::StreamMgr::CreateDevice(deviceSettings, this);
    return m_deviceID != AK_INVALID_DEVICE_ID ? AK_Success : AK_Fail;
}

void CAkDefaultIOHookBlocking::Term()
{
    if (AK::StreamMgr::GetFileLocationResolver() == this) {
        AK::StreamMgr::SetFileLocationResolver(nullptr);
    }
    AK::StreamMgr::DestroyDevice(m_deviceID);
    m_deviceID = AK_INVALID_DEVICE_ID;
}

AKRESULT CAkDefaultIOHookBlocking::Open(const AkOSChar* fileName, AkOpenMode /*openMode*/, AkFileSystemFlags* flags,
                                        bool& syncOpen, AkFileDesc& outDesc)
{
    if (!syncOpen && m_bAsyncOpen) {
        return openPath(AK_Success, nullptr, flags, syncOpen, outDesc);
    }
    AkOSChar fullPath[AK_MAX_PATH];
    const AKRESULT result = m_location.GetFullFilePath(fileName, flags, fullPath);
    const bool located = result == AK_Success && flags != nullptr && isSoundFile(fileName);
    return openPath(result, fullPath, located ? flags : nullptr, syncOpen, outDesc);
}

AKRESULT CAkDefaultIOHookBlocking::Open(AkFileID fileID, AkOpenMode /*openMode*/, AkFileSystemFlags* flags,
                                        bool& syncOpen, AkFileDesc& outDesc)
{
    if (!syncOpen && m_bAsyncOpen) {
        return openPath(AK_Success, nullptr, flags, syncOpen, outDesc);
    }
    AkOSChar fullPath[AK_MAX_PATH];
    const AKRESULT result = m_location.GetFullFilePath(fileID, flags, fullPath);
    return openPath(result, fullPath, flags, syncOpen, outDesc);
}

// A null path is a deferred open: the kit opens the file again when it needs it. Otherwise `located`
// flags carry the entry's window inside its disc file: the entry is read from its exact offset, with
// its own size, wherever it starts.
AKRESULT CAkDefaultIOHookBlocking::openPath(AKRESULT pathResult, const AkOSChar* fullPath, AkFileSystemFlags* located,
                                            bool& syncOpen, AkFileDesc& outDesc)
{
    outDesc.iFileSize = 0;
    outDesc.uSector = 0;
    outDesc.uStartOffset = 0;
    if (fullPath != nullptr) {
        syncOpen = true;
        char bytes[AK_MAX_PATH];
        if (pathResult != AK_Success || !narrowPath(fullPath, bytes, AK_MAX_PATH)) {
            return AK_Fail;
        }
        const s32 entryNum = DVDConvertPathToEntrynum(bytes);
        if (entryNum < 0 || !DVDFastOpen(entryNum, &outDesc.hFile)) {
            return AK_Fail;
        }
        const AkUInt32 offset = located != nullptr ? located->uCustomParam[0] : 0;
        outDesc.uStartOffset = offset;
        outDesc.uSector = offset / kSoundIOBlockSize;
        outDesc.iFileSize = located != nullptr ? located->uCustomParam[1] : DVDGetLength(&outDesc.hFile);
    }
    outDesc.deviceID = m_deviceID;
    outDesc.uCustomParamSize = 0;
    outDesc.pCustomParam = nullptr;
    return AK_Success;
}

AKRESULT CAkDefaultIOHookBlocking::Read(AkFileDesc& fileDesc, const AkIoHeuristics& /*heuristics*/, void* buffer,
                                        AkIOTransferInfo& transferInfo)
{
    transferInfo.uSizeTransferred = 0;
    const s64 sectorStart = static_cast<s64>(fileDesc.uSector) * kSoundIOBlockSize;
    const s64 requested = static_cast<s64>(transferInfo.uFilePosition);
    if (buffer == nullptr || requested < sectorStart || transferInfo.uRequestedSize == 0) {
        return AK_Fail;
    }
    const s64 position = fileDesc.uStartOffset + (requested - sectorStart);
    const s64 remaining = fileDesc.uStartOffset + fileDesc.iFileSize - position;
    if (remaining <= 0 || position > 0x7FFFFFFF) {
        return AK_Fail;
    }
    const u32 wanted = remaining < transferInfo.uRequestedSize ? static_cast<u32>(remaining) : transferInfo.uRequestedSize;
    const u32 readLength = (wanted + 31) & ~31u;
    const bool direct = (reinterpret_cast<uintptr_t>(buffer) & 31) == 0 && (position & 3) == 0 &&
                        readLength <= transferInfo.uBufferSize;
    const s32 got = direct ? readFromDisc(fileDesc.hFile, buffer, static_cast<s32>(readLength), static_cast<s32>(position))
                           : readThroughBounce(fileDesc.hFile, static_cast<u8*>(buffer), position, wanted);
    if (got <= 0) {
        return AK_Fail;
    }
    transferInfo.uSizeTransferred = static_cast<u32>(got) < wanted ? static_cast<u32>(got) : wanted;
    return AK_Success;
}

AKRESULT CAkDefaultIOHookBlocking::Write(AkFileDesc& /*fileDesc*/, const AkIoHeuristics& /*heuristics*/, void* /*data*/,
                                         AkIOTransferInfo& /*transferInfo*/)
{
    return AK_Fail;
}

AKRESULT CAkDefaultIOHookBlocking::Close(AkFileDesc& fileDesc)
{
    // The descriptor's own record: closing it also drops a read of it that was given up on.
    return DVDClose(&fileDesc.hFile) ? AK_Success : AK_Fail;
}

AkUInt32 CAkDefaultIOHookBlocking::GetBlockSize(AkFileDesc& /*fileDesc*/)
{
    return kSoundIOBlockSize;
}
