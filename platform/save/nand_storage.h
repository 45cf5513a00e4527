// Saves in the console's flash memory: the one storage device, begin-and-poll file operations, the
// 2,560-byte header in front of every saved payload, the mapping of the library's results to the
// layer's error codes, the space check, the running CRC-32, and the readers of "/tmp/" files.
#pragma once

#include "sdk/nand/nand.h"
#include "sdk/types.h"

class CInStreamMemory;
class CRemoteHeap;
struct SFileInfo;

constexpr int kFileHeaderSize = 2560;
constexpr int kFileHeaderLengthOffset = 2112;
// The header check covers the bytes before it.
constexpr int kFileHeaderCrcOffset = 2248;
// File names are shorter than this.
constexpr int kMaxNandFileName = 64;
// Caller buffers of the device texts hold this many characters.
constexpr int kStorageDeviceTextSize = 128;
constexpr int kMaxStorageDevices = 16;
constexpr u8 kNandFilePermissions = 0x34;

// What the layer returns; 0 means nothing to report.
// A failure the library's results give no code of their own (no access, out of memory, bad
// arguments, a missing file that had to be there, a short write): neither success nor damaged
// memory, so the game does what it does for any other failure and saves anew.
constexpr int kStorageErrorFailed = -1;
constexpr int kStorageErrorMaxBlocks = -3;
constexpr int kStorageErrorBusy = -6;
// Data that cannot be used: the library's ECC and authentication failures, and a file header that
// fails its checks on a partial read. The game shows the damaged-memory dialog for it.
constexpr int kStorageErrorUnusable = -7;
constexpr int kStorageErrorMaxFiles = -11;
// Not enough room on the device: too few blocks, too few files.
constexpr int kStorageErrorNoRoomBlocks = -12;
constexpr int kStorageErrorNoRoomFiles = -13;

enum EStorageDeviceMessage {
    kStorageMessageLoading = 0,
    kStorageMessageSaving = 1,
    kStorageMessageDeleting = 3,
};

struct SStorageDevice {
    int id;
    int unused1;
    int unused2;
};

extern SStorageDevice gStorageDeviceList[kMaxStorageDevices];
extern int gStorageDeviceCount;

// The CRC-32 of saves: polynomial 0x04C11DB7, most significant bit first, from 0, no final xor.
struct SConsoleSaveFileCrc {
    u32 crc;

    void begin() { crc = 0; }
    void update(const void* data, int length);
    void end() {}
};

// The single flash-memory file object.
class CNAND {
public:
    s32 writeFile(const char* name, const void* data, int size);
    s32 readFile(const char* name, void* dest, int size);
    // The partial read: part of a file's payload, finished by a callback.
    s32 readFileAsync(const char* name, void* dest, int offset, int size);
    // Writes "banner.bin" from the record; true when the file exists afterwards.
    bool createBanner(const NANDBanner* banner);

    s32 lastResult;
    u8* readBuffer;
    int copyLength;
    int blockOffset;
    void* destination;
};

extern CNAND nand;
// Non-zero while an asynchronous read runs; the storage code of the last finished operation.
extern int nandReadWriteInProgress;
extern int callBackError;
// How many bytes the last whole-file read found, its header included: fewer than it asked for when
// the file ends early (the rest then reads as zeros).
extern int nandReadFileLength;
// The header of the file last read or written.
extern u8 fileHeader[kFileHeaderSize];

int checkNandErrors(int result);
// Makes the game's home directory current before a file is touched.
void enterNandHomeDir();
// Room for that many more blocks and files: 0, kStorageErrorNoRoomBlocks or kStorageErrorNoRoomFiles;
// when the check itself fails, the mapped failure.
int checkNandSpace(u32 blocks, u32 files);
// Writes the whole file under "/tmp" and moves it into the home directory over the old one, so a
// failure at any step leaves the old file as it was. 0 or a storage error.
int writeNandFileReplacing(const char* name, const u8* bytes, u32 count);
// 16 KB blocks a file of that many bytes takes.
u32 nandBlocksFor(u32 bytes);
// The size of an existing file in the home directory, or false.
bool nandFileLength(const char* name, u32& length);

void pollStorageDevices(bool unused);
void getStorageDeviceDisplayName(int device, char* out);
// out holds kStorageDeviceTextSize characters; the last argument is not used.
void getStorageDeviceSizeString(int device, int bytes, char* out, int unused);
const char* getStorageDeviceMessageString(EStorageDeviceMessage message, int device);
bool doesStorageDeviceFileExist(const char* name);
int saveStorageDeviceFileBegin(int device, const char* name, const void* data, int offset, int size);
int loadStorageDeviceFileBegin(int device, const char* name, void* dest, int offset, int size);
// 1 deleted, 0 no such file, else a storage error.
int deleteStorageDeviceFileBegin(int device, const char* name);
// 0 while the operation runs, else 1 for success or the storage error.
int storageDeviceFileProcess(int* progress);

constexpr u32 kNandTmpFileUnreadable = 0xDEADBEEF;
u32 wiiReadNandFileInfo(const char* name);
void* wiiReadNandFile(const char* name, unsigned long* size, CRemoteHeap* heap, bool showProgress);
bool getNandTmpFile(const SFileInfo* info, CInStreamMemory* stream);
