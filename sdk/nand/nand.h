// The console's internal flash memory (NAND) as the program calls it: files under a home directory,
// the space check, and the banner record of the data-management screen.
#pragma once

#include "sdk/types.h"

#define NAND_MAX_PATH 64

// Results of the flash-memory library.
#define NAND_RESULT_OK 0
#define NAND_RESULT_ACCESS -1
#define NAND_RESULT_ALLOC_FAILED -2
#define NAND_RESULT_BUSY -3
#define NAND_RESULT_CORRUPT -4
#define NAND_RESULT_ECC_CRIT -5
#define NAND_RESULT_EXISTS -6
#define NAND_RESULT_INVALID -8
#define NAND_RESULT_MAXBLOCKS -9
#define NAND_RESULT_MAXFD -10
#define NAND_RESULT_MAXFILES -11
#define NAND_RESULT_NOEXISTS -12
#define NAND_RESULT_NOTEMPTY -13
#define NAND_RESULT_OPENFD -14
#define NAND_RESULT_AUTHENTICATION -15
#define NAND_RESULT_UNKNOWN -64
#define NAND_RESULT_FATAL_ERROR -128

// Access of NANDOpen.
#define NAND_ACCESS_READ 1
#define NAND_ACCESS_WRITE 2
#define NAND_ACCESS_RW 3

#define NAND_SEEK_SET 0
#define NAND_SEEK_CUR 1
#define NAND_SEEK_END 2

// Answer bits of NANDCheck.
#define NAND_CHECK_HOME_NO_SPACE 0x01
#define NAND_CHECK_HOME_NO_INODES 0x02
#define NAND_CHECK_SYS_NO_SPACE 0x04
#define NAND_CHECK_SYS_NO_INODES 0x08

#define NAND_BLOCK_SIZE 16384

// The library's record of an open file.
struct NANDFileInfo {
    s32 handle;
    u8 access;
};

struct NANDCommandBlock {
    void* userData;
};

typedef void (*NANDCallback)(s32 result, NANDCommandBlock* block);

// The banner of the data-management screen: title and subtitle in UTF-16, a 192 x 64 picture and
// icons of 48 x 48, all in the console's byte order and texture format.
#define NAND_BANNER_TITLE_MAX 32
#define NAND_BANNER_ICON_MAX 8
#define NAND_BANNER_SIGNATURE 0x5749424E
#define NAND_BANNER_TEXTURE_SIZE (192 * 64 * 2)
#define NAND_BANNER_ICON_SIZE (48 * 48 * 2)
// The header, the picture and n icons.
#define NAND_BANNER_FILE_SIZE(iconCount) (160 + NAND_BANNER_TEXTURE_SIZE + NAND_BANNER_ICON_SIZE * (iconCount))

struct NANDBanner {
    u32 signature;
    u32 flag;
    u16 iconSpeed;
    u8 reserved[22];
    u16 comment[2][NAND_BANNER_TITLE_MAX];
    u8 bannerTexture[NAND_BANNER_TEXTURE_SIZE];
    u8 iconTexture[NAND_BANNER_ICON_MAX][NAND_BANNER_ICON_SIZE];
};

s32 NANDInit();
s32 NANDGetHomeDir(char path[NAND_MAX_PATH]);
s32 NANDGetCurrentDir(char path[NAND_MAX_PATH]);
s32 NANDChangeDir(const char* path);

s32 NANDCreate(const char* path, u8 permissions, u8 attributes);
s32 NANDDelete(const char* path);
// Moves a file into another directory under its own name, replacing a file of that name there.
s32 NANDMove(const char* path, const char* destinationDir);

s32 NANDOpen(const char* path, NANDFileInfo* info, u8 access);
// Writes made through the file reach the flash memory as a whole when it is closed.
s32 NANDClose(NANDFileInfo* info);
// Bytes read or written, or a negative result.
s32 NANDRead(NANDFileInfo* info, void* buffer, u32 length);
s32 NANDWrite(NANDFileInfo* info, const void* buffer, u32 length);
s32 NANDSeek(NANDFileInfo* info, s32 offset, s32 whence);
// The callback runs with the read's result before the call returns.
s32 NANDReadAsync(NANDFileInfo* info, void* buffer, u32 length, NANDCallback callback, NANDCommandBlock* block);
s32 NANDGetLength(NANDFileInfo* info, u32* length);

// Whether the home directory has room for that many more blocks (16 KB) and files.
s32 NANDCheck(u32 blocks, u32 files, u32* answer);

// Not the console's: the host's word to the user, on standard error, that a file the program read
// (absolute, or relative to the current directory) holds what it cannot use, and why. The console's
// library knows nothing of what files hold, so the program says it; a failure of the library itself
// is said by the library.
void NANDReportDamagedFile(const char* path, const char* why);

// Clears the banner and fills its signature, flags and title.
void NANDInitBanner(NANDBanner* banner, u32 flag, const u16* title, const u16* comment);
