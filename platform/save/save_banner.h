// The banner of the console's data-management screen: the title, a 192 x 64 picture and a 48 x 48
// icon in "banner.bin" next to the save file.
#pragma once

#include "sdk/nand/nand.h"
#include "sdk/types.h"

constexpr const char* kBannerFileName = "banner.bin";
// The record header, the picture and the first icon.
constexpr int kBannerFileSize = NAND_BANNER_FILE_SIZE(1);
constexpr u32 kBannerFlagSet = 0x10;

struct TGAHeader {
    u8 idLength;
    u8 colorMapType;
    u8 imageType;
    u16 colorMapStart;
    u16 colorMapLength;
    u8 colorMapDepth;
    u16 xOrigin;
    u16 yOrigin;
    u16 width;
    u16 height;
    u8 bitsPerPixel;
    u8 descriptor;
};

// Makes room for the save file and its banner and writes the banner when it is missing; the save
// itself is written by the caller. 0, or a storage error (-12 and -13 for missing room).
int createInitialBannerAndSaveGame(int size, const char* name);
// True when the banner existed (or could not be tested) and its deletion was attempted.
bool deleteBannerFile();
// A new banner record from the disc's images; the caller frees it with dlmalloc_free.
NANDBanner* createBannerInMemory();
// Bytes copied from the texture block of a ".tga" file, or -1.
int getTgaTexData(const char* name, char* dest, unsigned int size);
// Converts a ".raw" RGBA picture into the console's RGB5A3 tiles: 0, or -1.
int getARGBTexData(const char* name, char* dest, unsigned int size);
// The TGA header's 16-bit fields are little-endian in the file.
void FixBytes(TGAHeader& header);
// The first part of the record as "banner.bin" holds it, in the console's byte order.
void serialiseBanner(const NANDBanner& banner, u8* out);
