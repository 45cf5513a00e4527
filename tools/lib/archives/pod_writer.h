// Writes ".POD" archives from named byte blocks, optionally packing each entry with the engine's own
// encoders, so tests and the sample disc are built from readable sources.
#pragma once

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

// Every regular file below the folder as an entry named by its relative path, in name order.
bool collectFolder(const std::string& folder, std::vector<SPodEntrySource>& entries, std::string& error);

// False with errno saying why.
bool readHostFile(const std::string& path, std::string& bytes);
bool writeHostFile(const std::string& path, const std::string& bytes);
// "DOING PATH: REASON" for the host call that just failed, as the tools say it ("can't write out.pod: No
// space left on device").
std::string hostFailure(const char* doing, const std::string& path);

// Little-endian 32-bit values appended to or stored into a byte string.
void appendLittle32(std::string& bytes, unsigned value);
void storeLittle32(std::string& bytes, size_t at, unsigned value);
void appendBig32(std::string& bytes, unsigned value);
