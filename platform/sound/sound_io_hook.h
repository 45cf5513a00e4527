// The sound kit's file access: the kit's file names and ids become paths below "sound\wii", are
// looked up through the engine's own file lookup (so sound files may live inside the archives as
// well as loose on the disc) and are read from the disc file that holds them. Reads wait out drive
// errors with the game thread's disc-error handling.
#pragma once

#include "kits/sound/ak_stream_mgr.h"

constexpr int AK_MAX_PATH = 1024;
constexpr AkUInt32 kSoundIOBlockSize = 32;

class CAkFileLocationBase {
public:
    CAkFileLocationBase();
    virtual ~CAkFileLocationBase();

    // AK_InvalidParameter when the paths together would no longer leave room for a file name.
    AKRESULT SetBasePath(const AkOSChar* basePath);
    // Stores the language's folder name followed by "\".
    AKRESULT SetLangSpecificDirName(const AkOSChar* directoryName);

    // The full path of a file the kit names: base path, the audio source path for sound files
    // (".wav", ".bnk"), the bank path and language folder as the flags ask, then the name. Sound files
    // are then resolved through the file lookup, which replaces the path by the disc file holding the
    // bytes and puts the entry's offset and size into the flags. AK_Success, AK_Fail, or
    // AK_InvalidParameter for a missing or over-long name.
    AKRESULT GetFullFilePath(const AkOSChar* fileName, AkFileSystemFlags* flags, AkOSChar* fullPath);
    // The same for a file known by its id: "<id>.bnk", ".xma", ".ogg" or ".wav" by codec.
    AKRESULT GetFullFilePath(AkFileID fileID, AkFileSystemFlags* flags, AkOSChar* fullPath);

    const AkOSChar* getBasePath() const { return m_basePath; }
    const AkOSChar* getBankPath() const { return m_bankPath; }
    const AkOSChar* getAudioSourcePath() const { return m_audioSrcPath; }
    const AkOSChar* getLangSpecificDirName() const { return m_langSpecificDirName; }

protected:
    // The longer of the bank path and the audio source path.
    int longestFolder() const;

    AkOSChar m_basePath[AK_MAX_PATH];
    AkOSChar m_bankPath[AK_MAX_PATH];
    AkOSChar m_audioSrcPath[AK_MAX_PATH];
    AkOSChar m_langSpecificDirName[AK_MAX_PATH];
};

// Resolves a sound file's path (with its leading "/" dropped) through the file lookup. With flags, the
// entry's offset and size go into the flags' two custom words and the path becomes the disc file that
// holds it. A packed entry cannot be read in blocks and is refused.
bool AKPODPreparation(AkOSChar* path, AkFileSystemFlags* flags);

class CAkDefaultIOHookBlocking : public IAkFileLocationResolver, public IAkIOHookBlocking {
public:
    CAkDefaultIOHookBlocking();
    ~CAkDefaultIOHookBlocking() override;

    // Needs the blocking scheduler. Becomes the kit's resolver when there is none and makes the device.
    AKRESULT Init(const AkDeviceSettings& deviceSettings, bool asyncOpen);
    void Term();

    AKRESULT Open(const AkOSChar* fileName, AkOpenMode openMode, AkFileSystemFlags* flags, bool& syncOpen,
                  AkFileDesc& outDesc) override;
    AKRESULT Open(AkFileID fileID, AkOpenMode openMode, AkFileSystemFlags* flags, bool& syncOpen,
                  AkFileDesc& outDesc) override;
    AKRESULT Read(AkFileDesc& fileDesc, const AkIoHeuristics& heuristics, void* buffer,
                  AkIOTransferInfo& transferInfo) override;
    // Nothing is ever written to the disc.
    AKRESULT Write(AkFileDesc& fileDesc, const AkIoHeuristics& heuristics, void* data,
                   AkIOTransferInfo& transferInfo) override;
    AKRESULT Close(AkFileDesc& fileDesc) override;
    AkUInt32 GetBlockSize(AkFileDesc& fileDesc) override;

    CAkFileLocationBase& location() { return m_location; }
    AkDeviceID getDeviceID() const { return m_deviceID; }

private:
    CAkDefaultIOHookBlocking(const CAkDefaultIOHookBlocking&) = delete;
    CAkDefaultIOHookBlocking& operator=(const CAkDefaultIOHookBlocking&) = delete;

    // The open common to both forms, once the path is known.
    AKRESULT openPath(AKRESULT pathResult, const AkOSChar* fullPath, AkFileSystemFlags* flags, bool& syncOpen,
                      AkFileDesc& outDesc);

    CAkFileLocationBase m_location;
    AkDeviceID m_deviceID;
    bool m_bAsyncOpen;
};

extern CAkDefaultIOHookBlocking g_lowLevelIO;
