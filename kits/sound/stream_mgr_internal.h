// What the sound engine part of the kit uses of its stream manager.
#pragma once

#include "kits/sound/ak_types.h"

#include <string>

namespace kits::sound {

// A file read whole into a block from the program's sound memory (AK::AllocMEM2Hook).
struct SFileImage {
    void* block;      // as allocated; freed with AK::FreeMEM2Hook
    const u8* bytes;  // aligned to the device's block size inside the block
    AkUInt32 size;
};

// Opens the named file through the program's resolver (plain first, then as language-specific) and
// reads it through its device's hook. AK_FileNotFound when no open succeeds, AK_InsufficientMemory,
// or AK_BankReadError when a read fails or delivers nothing.
AKRESULT readFile(const AkOSChar* name, AkUInt32 codecID, SFileImage& image);
void freeFile(SFileImage& image);

// Fault plan of the stream manager.
void failReadsInStreamMgr(int count);
void failStartUpOfStreamMgr(bool streamMgr, bool device);
void resetStreamMgr();

// Appends a line to the call log.
void logCall(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Text of a kit string for the call log and for keys (characters above 0x7F become '?').
std::string narrow(const AkOSChar* text);

}  // namespace kits::sound
