// Writes ".pkg" packages: chunks on 32-byte boundaries, each a 96-byte header and its payload, the
// end mark "NoMo", and optionally a table of contents ("atoc") for asynchronous loading.
#pragma once

#include <string>
#include <vector>

struct SPackageChunk {
    std::string tag;  // four characters
    std::string name; // at most 83 characters
    std::string payload;
};

struct SPackageOptions {
    bool withToc = false;
    // The table of contents goes in front of this chunk and lists every chunk after itself.
    size_t tocPosition = 0;
};

// The table of contents' header words, as they follow the chunk header (big-endian).
constexpr int kPackageTocHeaderBytes = 16;
constexpr int kPackageTocEntryBytes = 16;

bool buildPackage(const std::vector<SPackageChunk>& chunks, const SPackageOptions& options, std::string& package,
                  std::string& error);

// The payload of a "1tez" chunk: a word, the wrapped-file header and the image as a zlib stream.
bool buildTezPayload(const std::string& image, std::string& payload, std::string& error);

// A package from a manifest: one chunk per line "TAG NAME FILE" (FILE relative to the manifest; the
// file of a "1tez", "_vxz", "_cbz" or "phyz" chunk is packed on the way), the line "atoc" for the
// table of contents, '#' comments.
bool readPackageManifest(const std::string& path, std::vector<SPackageChunk>& chunks, SPackageOptions& options,
                         std::string& error);
