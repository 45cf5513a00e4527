// The save-file container: a 16,384-byte image with a 208-byte header, fences around the user data
// and a CRC-32 over everything; the locks that hand out streams over the user data; storing, loading
// and erasing the image; and the gate every save, load and delete passes.
#pragma once

#include "foundation/streams/memory_stream.h"
#include "platform/save/nand_storage.h"
#include "sdk/types.h"

class CSaveGameFileData;

class CSaveGameOutStream : public COutStreamMemory {
public:
    CSaveGameOutStream();
    // Bound to the container, over its image, at the given position.
    CSaveGameOutStream(CSaveGameFileData* owner, void* buffer, int size, int position);
    // Seals the image, as close does.
    ~CSaveGameOutStream() override;

    int ok() override;
    // Seals the image (once) and unbinds the stream.
    int close() override;
    void open(void* buffer, int capacity) override;
    virtual void open(CSaveGameFileData* owner, void* buffer, int size);

    CSaveGameFileData* owner;
    void* buffer;
    int size;
};

class CSaveGameInStream : public CInStreamMemory {
public:
    CSaveGameInStream();
    CSaveGameInStream(CSaveGameFileData* owner, const void* buffer, int size, int position);
    ~CSaveGameInStream() override;

    int ok() override;
    int close() override;
    void open(const void* data, int size) override;
    void attach(void* data, int size) override;
    virtual void open(CSaveGameFileData* owner, const void* buffer, int size);

    CSaveGameFileData* owner;
    const void* buffer;
    int size;
};

class CSaveGameFileData {
public:
    static const int kImageSize = 16384;
    static const u32 kFileVersion = 8;
    static const u32 kFileHeaderSize = 208;
    static const int kLongTextSize = 128;
    static const int kShortTextSize = 32;
    static const int kCrcOffset = 188;
    static const u8 kFileGUID[16];
    static const u8 kUserDataFence[16];
    static const u8 kFlagValid = 0x01;
    static const u8 kFlagBusy = 0x80;
    static const u8 kNoSlot = 0xFF;

    CSaveGameFileData();

    // A stream over the user data of a cleared image with a fresh header.
    CSaveGameOutStream lockForWriting(float value, const char* longText, const char* shortText);
    // Pads the user data, writes the trailing fence and the checksum. The write stream's close runs it.
    void releaseWriteLock(CSaveGameOutStream& stream);
    // A stream over the user data of a valid image; else an unbound stream and error -2000.
    CSaveGameInStream lockForReading(int& error);
    bool LoadBinary(CInStream& in);

    // Writes the image to the device; false only when nothing could be attempted. status: 1 written,
    // 0 nothing to report, else a storage error.
    bool store(int slot, int createBanner, int& status);
    // True when a valid image was read.
    bool load(int slot, int& status);
    bool erase();

    bool isValid() const { return (flags & kFlagValid) != 0; }
    // The checksum of the image with its CRC field counted as zero.
    u32 computeCrc();

    u8 flags;
    u8 slotNumber;
    s32 crcPosition;
    float headerValue;
    u32 crc;
    char longText[kLongTextSize];
    char shortText[kShortTextSize];
    u8 image[kImageSize];
};

constexpr int kSaveGameCount = 1;
constexpr int kSaveStatusInvalidImage = -2000;
constexpr int kSaveStatusWritten = 1;

extern CSaveGameFileData gSaveGames[kSaveGameCount];
extern bool bDisableAllMemunitAccess;
extern bool bEnforceMemunitWaitPeriods;
extern float memoryUnitMessageTimer;
extern int gStorageDeviceId;

CSaveGameFileData* GetSaveGame(int id);
void DeleteAllSaveGames();
bool auditStorageDeviceSelection();
void beginMemoryUnitAccess(EStorageDeviceMessage message);
void endMemoryUnitAccess();
bool SetMemunitAccessEnabler(bool disable);
bool SetMemunitWaitEnforcement(bool enforce);
