// ".pkg" packages: a level's assets in bulk. A package is a row of chunks, each a 96-byte header (magic,
// tag, payload size, entry name) and its payload, starting on 32-byte boundaries and ending with the
// tag "NoMo". The asset caches register one handler per tag; loading hands every chunk's payload to
// its handler. A package may carry a table of contents ("atoc"), after which the rest of it is read
// with several overlapping asynchronous reads and handed out from memory in table order.
#pragma once

#include "foundation/memory/remote_heap.h"
#include "sdk/types.h"

class CInStream;
struct SFileInfo;

typedef void (*PackageLoadHandler)(int tag, const char* name, CInStream& payload);

constexpr u32 kPackageChunkMagic = 0x596F6461;
constexpr int kPackageChunkHeaderSize = 96;
constexpr int kPackageChunkNameSize = 84;
constexpr int kPackageAlignment = 32;
constexpr int kMaxPackageLoadHandlers = 36;
constexpr int kPackageErrorLength = 256;
constexpr int kMaxAsyncTocEntries = 2097152;
constexpr u32 kAsyncTocEnd = 0xDEADBEEF;
constexpr int kAsyncPackageHeapSize = 2097152;
constexpr int kAsyncPackageHeapMaxBlocks = 32;

// The tag word of four characters, the first in the most significant byte.
constexpr u32 packageTag(const char (&text)[5])
{
    return (static_cast<u32>(static_cast<u8>(text[0])) << 24) | (static_cast<u32>(static_cast<u8>(text[1])) << 16) |
           (static_cast<u32>(static_cast<u8>(text[2])) << 8) | static_cast<u32>(static_cast<u8>(text[3]));
}

constexpr u32 kPackageEndTag = packageTag("NoMo");
constexpr u32 kPackageTocTag = packageTag("atoc");

// One chunk of the table of contents, in the console's byte order on disc and host order here.
struct SAsyncPkgEntry {
    u32 tag;
    u32 chunkSize;  // header and payload
    u32 paddedSize; // to the next 32-byte boundary
    u32 offset;     // of the chunk header in the package file
};

// The accepted table of contents of the package being loaded; all zero when it has none.
struct SAsyncPkgHeader {
    u32 zero;
    u32 count;
    u32 largestChunk;
    u32 unused;
    SAsyncPkgEntry* entries;
};

extern u32 packageLoadHandlerTagList[kMaxPackageLoadHandlers];
extern PackageLoadHandler packageLoadHandlerFuncList[kMaxPackageLoadHandlers];
extern int packageLoadHandlerCount;

extern SAsyncPkgHeader g_AsyncPkgHeader;
extern bool g_bPkgLoad_ProcessPayloads;
extern bool g_bPkgLoad_EnableAsync;
extern int g_nPkgLoad_MaxAsyncRequests;
extern int g_nPkgLoad_MaxAsyncIOBlockSz;
extern int g_kPkgLoad_InitChunkSize;
extern bool g_bPkgLoad_Active;
extern int g_nPkgFileSize;

// The package heap: read buffers of asynchronous loads, between loadPackagesStart and loadPackagesDone.
extern CRemoteHeap g_sAsyncLoadHeap;
extern void* g_pAsyncLoadMem;
extern int g_sNumAllocs;
extern int g_sMaxAllocs;
extern int g_sTotBytes;

// A 37th handler, or a tag that is not four characters, is a fatal stop.
void addPackageLoadHandler(const char* tag, PackageLoadHandler handler);
PackageLoadHandler findPackageLoadHandler(u32 tag);
// The four characters of a tag word.
void packageTagText(u32 tag, char (&text)[5]);

void loadPackagesStart();
void loadPackagesDone();

// "<base>.pkg" and "<language code>_<base>.pkg"; false when the result does not fit.
bool getPackageName(const char* base, char* out);
bool getLocalizedPackageName(const char* base, char* out);

// Loads "package\<name>"; false when it does not resolve or its load fails.
bool loadPackage(const char* name);
// The lookup name of the package whose chunks are being handed out ("package\<name>"), for handlers
// that refuse a chunk to name its file; empty between loads.
const char* getLoadingPackageName();
// Loads a resolved package; false with a message (kPackageErrorLength characters at most) in error.
bool loadPackageStream(SFileInfo& info, char* error);
bool loadPackageAsync(SFileInfo& info, char* error);
// Frees the table of contents and clears it.
void clearAsyncPackageToc();

// The handler of this layer: the table of contents.
void packageHandler_atoc(int tag, const char* name, CInStream& payload);

// The 16 bytes in front of a compressed chunk's zlib stream (a word, then the wrapped-file header):
// the stream's size once inflated; false when the header is cut short or the size is out of range.
constexpr int kCompressedChunkHeaderSize = 16;
bool readCompressedChunkHeader(CInStream& payload, int* logicalSize);
// Reads a compressed chunk's header and hands load the chunk inflated through a pipe of bufferSize
// bytes, bounded by the header's size; the codec hint names "<tag>:<chunk>" while it decodes, or
// nothing when tag is null. False, with nothing loaded, when the header is cut short.
bool loadCompressedChunk(const char* tag, const char* chunkName, CInStream& payload, int bufferSize,
                         void (*load)(const char* chunkName, CInStream& data));
