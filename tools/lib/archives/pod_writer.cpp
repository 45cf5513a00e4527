/*
 * Builds an archive in memory as one string, and moves whole files between the host and such
 * strings. The archive builder checks its options, packs the entries that ask for it, lays out
 * header, directory, name table and data, and fills in the header's counts and offsets last. The
 * folder walk makes the entry list that the builder takes, reading each file through the host file
 * helper. Those helpers report through errno, so the text of a failure has to be made before
 * another call changes it.
 */
#include "tools/lib/archives/pod_writer.h"

#include "foundation/codecs/codec.h"
#include "foundation/streams/memory_stream.h"
#include "tools/lib/source/source_words.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>

namespace {

// The width of a text field in the header; putText keeps one byte of it for the closing NUL.
constexpr int kTextField = 80;

// Adding 31 and clearing the low five bits gives the next multiple of 32: 33 becomes 64, while 0
// and 32 stay as they are.
size_t roundUp32(size_t value)
{
    return (value + 31) & ~static_cast<size_t>(31);
}

bool putText(std::string& header, size_t at, const std::string& text, const char* what, std::string& error)
{
    if (text.size() >= static_cast<size_t>(kTextField)) {
        error = std::string(what) + " is longer than 79 characters";
        return false;
    }
    // As many bytes are replaced as are put in, so the header keeps its size and later fields
    // their offsets; the zeros already there end the text.
    header.replace(at, text.size(), text);
    return true;
}

}  // namespace

void appendLittle32(std::string& bytes, unsigned value)
{
    for (int i = 0; i < 4; ++i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// Overwrites four bytes in place and does not grow the string, so at + 3 must already lie inside
// it.
void storeLittle32(std::string& bytes, size_t at, unsigned value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

void appendBig32(std::string& bytes, unsigned value)
{
    for (int i = 3; i >= 0; --i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

bool packBytes(int compressionType, const std::string& input, std::string& packed, std::string& error)
{
    // Type 0 stands for an entry stored as it is and is refused here like a number past the table;
    // buildPod calls this only for other types.
    if (compressionType <= 0 || compressionType >= kCompressionTypeCount) {
        error = "unknown compression type " + std::to_string(compressionType);
        return false;
    }
    CCodec* codec = getCompressor(static_cast<ECompressionType>(compressionType), true);
    codec->start();
    CInStreamMemory in(input.data(), static_cast<int>(input.size()));
    COutStreamMemory out;
    int result = 2;
    // The codec answers 2 while it wants another call and 1 when it is done; anything else is a
    // failure. end() answers in the same way, also writes to out, and runs only after a finished
    // conversion.
    while (result == 2) {
        result = codec->convertData(in, out);
    }
    if (result == 1) {
        do {
            result = codec->end(out);
        } while (result == 2);
    }
    if (result != 1) {
        releaseCodec(codec);
        error = std::string("the ") + kCompressionTypeNames[compressionType] + " encoder failed";
        return false;
    }
    packed.assign(reinterpret_cast<const char*>(out.getData()), static_cast<size_t>(out.getLength()));
    releaseCodec(codec);
    return true;
}

bool buildPod(const std::vector<SPodEntrySource>& entries, const SPodOptions& options, std::string& archive,
              std::string& error)
{
    if (options.version < 3 || options.version > 5) {
        error = "archives are of version 3, 4 or 5";
        return false;
    }
    // Version 5 has one more 80-byte text field at 288, hence 368. A record is three words and 8
    // zero bytes in version 3 (20 bytes) and has two words more from version 4 on (28).
    const size_t headerSize = options.version == 5 ? 368 : 288;
    const size_t recordSize = options.version == 3 ? 20 : 28;
    std::string header(headerSize, '\0');
    header.replace(0, 4, std::string("POD") + static_cast<char>('0' + options.version));
    if (!putText(header, 8, options.text1, "text 1", error) || !putText(header, 104, options.text2, "text 2", error) ||
        !putText(header, 184, options.text3, "text 3", error)) {
        return false;
    }
    if (options.version == 5 && !putText(header, 288, options.nextArchive, "the next archive's name", error)) {
        return false;
    }
    // Entries are packed before the layout because the directory needs their stored sizes. Name
    // offsets count from the start of the name table: after "a" and its NUL, the second name is at
    // 2.
    std::vector<std::string> stored;
    std::string names;
    std::vector<size_t> nameOffsets;
    for (const SPodEntrySource& entry : entries) {
        if (entry.name.empty() || entry.name.size() > 255) {
            error = "entry names are 1 to 255 characters: '" + entry.name + "'";
            return false;
        }
        if (entry.compressionType != 0 && options.version == 3) {
            error = "version 3 archives hold no packed entries";
            return false;
        }
        std::string bytes = entry.bytes;
        if (entry.compressionType != 0 && !packBytes(entry.compressionType, entry.bytes, bytes, error)) {
            return false;
        }
        stored.push_back(bytes);
        nameOffsets.push_back(names.size());
        names += entry.name;
        names += '\0';
    }
    const size_t directoryOffset = headerSize;
    const size_t nameTableOffset = directoryOffset + recordSize * entries.size();
    // With version 4 and two entries named "a" and "bc", the directory ends at 288 + 56 = 344, the
    // names take 2 + 3 bytes, and 349 rounds up to a data start of 352.
    size_t dataOffset = roundUp32(nameTableOffset + names.size());
    std::string directory;
    std::string data;
    for (size_t i = 0; i < entries.size(); ++i) {
        appendLittle32(directory, static_cast<unsigned>(nameOffsets[i]));
        appendLittle32(directory, static_cast<unsigned>(stored[i].size()));
        // The offset counts from the start of the archive. data is padded after each entry, so its
        // size is a multiple of 32 here: a 10-byte first entry at 352 puts the second at 384.
        appendLittle32(directory, static_cast<unsigned>(dataOffset + data.size()));
        if (options.version != 3) {
            // The decoded size stands beside the stored size above; for an entry that is not
            // packed the two are equal.
            appendLittle32(directory, static_cast<unsigned>(entries[i].bytes.size()));
            appendLittle32(directory, static_cast<unsigned>(entries[i].compressionType));
        }
        directory.append(8, '\0');
        data += stored[i];
        data.resize(roundUp32(data.size()), '\0');
    }
    storeLittle32(header, 88, static_cast<unsigned>(entries.size()));
    storeLittle32(header, 100, static_cast<unsigned>(options.priority));
    storeLittle32(header, 264, static_cast<unsigned>(directoryOffset));
    storeLittle32(header, 272, static_cast<unsigned>(names.size()));
    archive = header + directory + names;
    // Zeros fill the gap between the names and the data, without which the directory's offsets
    // would point too far.
    archive.resize(dataOffset, '\0');
    archive += data;
    return true;
}

bool readHostFile(const std::string& path, std::string& bytes, size_t most)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    bytes.clear();
    char buffer[65536];
    size_t count = 0;
    bool tooLarge = false;
    while (!tooLarge && (count = fread(buffer, 1, sizeof buffer, file)) > 0) {
        // bytes never holds more than most, so this subtraction can't wrap. The block that would
        // pass the limit is not appended.
        tooLarge = count > most - bytes.size();
        if (!tooLarge) {
            bytes.append(buffer, count);
        }
    }
    // The reason is saved before fclose, which may change errno, and put back after it.
    const int error = tooLarge ? EFBIG : ferror(file) != 0 ? errno : 0;
    fclose(file);
    errno = error;
    return error == 0;
}

bool writeHostFile(const std::string& path, const std::string& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    // Buffered bytes may reach the file only in fclose, so its result counts too; of two errors
    // the first is kept.
    int error = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() ? 0 : errno;
    if (fclose(file) != 0 && error == 0) {
        error = errno;
    }
    errno = error;
    return error == 0;
}

std::string hostFailure(const char* doing, const std::string& path)
{
    return std::string(doing) + " " + path + ": " + strerror(errno);
}

bool collectFolder(const std::string& folder, std::vector<SPodEntrySource>& entries, std::string& error)
{
    std::error_code failure;
    const std::filesystem::path root(folder);
    if (!std::filesystem::is_directory(root, failure)) {
        error = "'" + folder + "' is not a folder";
        return false;
    }
    std::vector<SPodEntrySource> found;
    // A failed increment leaves the iterator at its end, so a listing that broke off looks
    // finished until failure is checked after the loop.
    for (std::filesystem::recursive_directory_iterator it(root, failure), end; it != end; it.increment(failure)) {
        if (failure) {
            break;
        }
        if (!it->is_regular_file()) {
            continue;
        }
        SPodEntrySource entry;
        entry.name = std::filesystem::relative(it->path(), root).generic_string();
        std::replace(entry.name.begin(), entry.name.end(), '/', '\\');
        if (!readHostFile(it->path().string(), entry.bytes, kMostDiscFileBytes)) {
            error = hostFailure("can't read", it->path().string());
            return false;
        }
        found.push_back(entry);
    }
    if (failure) {
        error = "can't list '" + folder + "': " + failure.message();
        return false;
    }
    // A folder is listed in no fixed order; sorting gives the same files the same archive each
    // time. The comparison is case-sensitive, so "B" comes before "a".
    std::sort(found.begin(), found.end(),
              [](const SPodEntrySource& a, const SPodEntrySource& b) { return a.name < b.name; });
    // The game finds an archive's entries in any case: of two names that differ in case alone it would
    // read either.
    std::map<std::string, std::string> byLowerCase;
    for (const SPodEntrySource& entry : found) {
        const auto earlier = byLowerCase.emplace(lowerCase(entry.name), entry.name);
        if (!earlier.second) {
            error = "'" + earlier.first->second + "' and '" + entry.name + "' in '" + folder +
                    "' differ in case alone, and the game, which finds entries in any case, would read either: "
                    "rename one";
            return false;
        }
    }
    // The caller's list changes only here, so a failure leaves it as it was.
    entries.insert(entries.end(), found.begin(), found.end());
    return true;
}
