// Writes ".POD" archives from named byte blocks, optionally packing each entry with the engine's own
// encoders, so tests and the sample disc are built from readable sources.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct SPodEntrySource {
    std::string name;    // relative path with '\' separators, as the game looks it up
    std::string bytes;   // the entry's decoded bytes
    int compressionType = 0;
};

struct SPodOptions {
    int version = 4;     // 3, 4 or 5
    int priority = 1000; // lower is searched first
    std::string text1;
    std::string text2;
    std::string text3;
    std::string nextArchive; // version 5: the next archive of a set
};

// Header fields by byte offset, for tools and tests that patch archives.
constexpr int kPodWriterEntryCountOffset = 88;
constexpr int kPodWriterPriorityOffset = 100;
constexpr int kPodWriterDirectoryOffset = 264;
constexpr int kPodWriterNameTableSizeOffset = 272;

// Entry data starts on 32-byte boundaries. False with a reason for names or texts that do not fit,
// packed entries in a version 3 archive or an encoder failure.
bool buildPod(const std::vector<SPodEntrySource>& entries, const SPodOptions& options, std::string& archive,
              std::string& error);

// Packs bytes with the encoder of the compression type.
bool packBytes(int compressionType, const std::string& input, std::string& packed, std::string& error);

// Every regular file below the folder as an entry named by its relative path, in name order; false when
// two names differ in case alone.
bool collectFolder(const std::string& folder, std::vector<SPodEntrySource>& entries, std::string& error);

// The most a tool reads of one input. A larger file, or a device that never ends (/dev/zero), is refused
// with errno EFBIG as soon as the read passes the limit, before it has filled memory.
// A source (a listing, a level, a description, a manifest, a list of steps, a message table) or a file the
// console reads whole (a package's chunk, a movie's texture): no such file is larger than the console's
// larger memory arena, and a source is of the order of the file it makes.
constexpr size_t kMostWholeFileBytes = size_t{64} << 20;
// A file that goes onto the disc or into an archive as it is (a movie is streamed, never read whole): the
// disc's reads count their bytes in 31 bits.
constexpr size_t kMostDiscFileBytes = 0x7FFFFFFF;

// False with errno saying why.
bool readHostFile(const std::string& path, std::string& bytes, size_t most);
bool writeHostFile(const std::string& path, const std::string& bytes);
// "DOING PATH: REASON" for the host call that just failed, as the tools say it ("can't write out.pod: No
// space left on device").
std::string hostFailure(const char* doing, const std::string& path);

// Little-endian 32-bit values appended to or stored into a byte string.
void appendLittle32(std::string& bytes, unsigned value);
void storeLittle32(std::string& bytes, size_t at, unsigned value);
void appendBig32(std::string& bytes, unsigned value);
