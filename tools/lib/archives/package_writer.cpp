/*
 * Assembles packages out of tagged, named chunks, each padded to 32 bytes, and reads the manifests
 * that list such chunks. A manifest gives the chunks and the place of the table of contents, which
 * buildPackage then turns into bytes. The table is computed before the chunks it describes are
 * written, so its offsets rest on the same rounding that appendChunk applies. Payloads that need
 * compression are packed while the manifest is read, and buildPackage writes payloads as they
 * come.
 */
#include "tools/lib/archives/package_writer.h"

#include "tools/lib/archives/pod_writer.h"

#include <filesystem>
#include <sstream>

namespace {

constexpr unsigned kChunkMagic = 0x596F6461;
// Three 32-bit words and the 84-byte name field make up the 96 bytes. The offsets in the table of
// contents depend on this matching what appendChunk writes.
constexpr size_t kChunkHeaderSize = 96;
constexpr size_t kChunkNameSize = 84;
constexpr unsigned kTocEnd = 0xDEADBEEF;
constexpr int kZlibCompressionType = 8;

size_t roundUp32(size_t value)
{
    // Adds 31 and clears the low five bits: 96 stays 96, and 100 becomes 128.
    return (value + 31) & ~static_cast<size_t>(31);
}

unsigned tagWord(const std::string& tag)
{
    // The first character goes into the highest byte, so "atoc" becomes 0x61746F63. The tag must
    // have at least four characters, which checkChunk ensures for the caller's chunks. The casts
    // through unsigned char keep characters above 127 from being sign-extended.
    return (static_cast<unsigned>(static_cast<unsigned char>(tag[0])) << 24) |
           (static_cast<unsigned>(static_cast<unsigned char>(tag[1])) << 16) |
           (static_cast<unsigned>(static_cast<unsigned char>(tag[2])) << 8) | static_cast<unsigned char>(tag[3]);
}

void appendChunk(std::string& package, const std::string& tag, const std::string& name, const std::string& payload)
{
    appendLittle32(package, kChunkMagic);
    appendLittle32(package, tagWord(tag));
    // The stored size is that of the payload alone, without header or padding. The padding rounds
    // the whole package, so each chunk begins at a multiple of 32 when the package starts out
    // empty.
    appendLittle32(package, static_cast<unsigned>(payload.size()));
    std::string field(kChunkNameSize, '\0');
    field.replace(0, name.size(), name);
    package += field;
    package += payload;
    package.resize(roundUp32(package.size()), '\0');
}

bool checkChunk(const SPackageChunk& chunk, std::string& error)
{
    if (chunk.tag.size() != 4) {
        error = "chunk tags are four characters: '" + chunk.tag + "'";
        return false;
    }
    // The name must be shorter than its field, so that at least one zero byte follows it.
    if (chunk.name.size() >= kChunkNameSize) {
        error = "chunk names are at most 83 characters: '" + chunk.name + "'";
        return false;
    }
    return true;
}

}  // namespace

bool buildPackage(const std::vector<SPackageChunk>& chunks, const SPackageOptions& options, std::string& package,
                  std::string& error)
{
    // Every chunk is checked before the output is cleared, so a refused list leaves the package
    // untouched.
    for (const SPackageChunk& chunk : chunks) {
        if (!checkChunk(chunk, error)) {
            return false;
        }
    }
    if (options.withToc && options.tocPosition > chunks.size()) {
        error = "the table of contents lies beyond the last chunk";
        return false;
    }
    package.clear();
    // Without a table this is one past any position the loop reaches, so all chunks are written in
    // the first loop.
    const size_t tocAt = options.withToc ? options.tocPosition : chunks.size() + 1;
    for (size_t i = 0; i < chunks.size(); ++i) {
        if (i == tocAt) {
            break;
        }
        appendChunk(package, chunks[i].tag, chunks[i].name, chunks[i].payload);
    }
    if (!options.withToc) {
        appendChunk(package, "NoMo", "", "");
        return true;
    }
    const size_t listed = chunks.size() - tocAt;
    // The table's size has to be known before it is built, since the chunks it lists come after
    // it. Four words of header, four for each entry and the end word give 16 + 32 + 4 = 52 bytes
    // for two chunks; with the chunk header that is 148, rounded to 160.
    const size_t tocPayload = kPackageTocHeaderBytes + kPackageTocEntryBytes * listed + 4;
    size_t offset = package.size() + roundUp32(kChunkHeaderSize + tocPayload);
    std::string entries;
    size_t largest = 0;
    for (size_t i = tocAt; i < chunks.size(); ++i) {
        // Sizes in the table include the chunk header, unlike the size in the header itself. A
        // payload of 100 bytes is listed as 196, and as 224 when rounded.
        const size_t size = kChunkHeaderSize + chunks[i].payload.size();
        appendBig32(entries, tagWord(chunks[i].tag));
        appendBig32(entries, static_cast<unsigned>(size));
        appendBig32(entries, static_cast<unsigned>(roundUp32(size)));
        appendBig32(entries, static_cast<unsigned>(offset));
        offset += roundUp32(size);
        // The largest size is taken before rounding and covers only the listed chunks, not those
        // ahead of the table.
        largest = size > largest ? size : largest;
    }
    std::string toc;
    appendBig32(toc, 0);
    appendBig32(toc, static_cast<unsigned>(listed));
    appendBig32(toc, static_cast<unsigned>(largest));
    appendBig32(toc, 0);
    toc += entries;
    appendBig32(toc, kTocEnd);
    appendChunk(package, "atoc", "", toc);
    for (size_t i = tocAt; i < chunks.size(); ++i) {
        appendChunk(package, chunks[i].tag, chunks[i].name, chunks[i].payload);
    }
    appendChunk(package, "NoMo", "", "");
    return true;
}

bool buildTezPayload(const std::string& image, std::string& payload, std::string& error)
{
    // Packing goes into a separate string, so a failure leaves the payload as it was.
    std::string packed;
    if (!packBytes(kZlibCompressionType, image, packed, error)) {
        return false;
    }
    payload.clear();
    appendLittle32(payload, 0);
    // The explicit length keeps the zero byte, which a plain C string would drop.
    payload += std::string("kvz\0", 4);
    payload += static_cast<char>(0);
    payload += static_cast<char>(0);
    payload += static_cast<char>(kZlibCompressionType);
    payload += static_cast<char>(0);
    // This is the size before compression. It ends a 16-byte header, and the packed bytes follow.
    appendLittle32(payload, static_cast<unsigned>(image.size()));
    payload += packed;
    return true;
}

bool readPackageManifest(const std::string& path, std::vector<SPackageChunk>& chunks, SPackageOptions& options,
                         std::string& error)
{
    std::string text;
    if (!readHostFile(path, text, kMostWholeFileBytes)) {
        error = hostFailure("can't read", path);
        return false;
    }
    // File names in the manifest are taken relative to the manifest's own folder; an absolute one
    // replaces it.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    int tocLine = 0;
    int endLine = 0;
    while (std::getline(lines, line)) {
        ++number;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        // A "#" starts a comment anywhere in a line, so neither chunk names nor file names can
        // contain one.
        const size_t comment = line.find('#');
        if (comment != std::string::npos) {
            line.resize(comment);
        }
        std::istringstream words(line);
        SPackageChunk chunk;
        std::string file;
        std::string extra;
        // Blank and comment-only lines end here, which is why they are still allowed after "NoMo".
        if (!(words >> chunk.tag)) {
            continue;
        }
        if (endLine != 0) {
            error = where + "nothing may follow \"NoMo\" (line " + std::to_string(endLine) + "), which ends the package";
            return false;
        }
        if (chunk.tag == "atoc" || chunk.tag == "NoMo") {
            if (words >> extra) {
                error = where + "\"" + chunk.tag + "\" stands alone on its line, not followed by \"" + extra + "\"";
                return false;
            }
            if (chunk.tag == "NoMo") {
                // The writer ends every package with it; a last line that says so is allowed.
                endLine = number;
                continue;
            }
            if (tocLine != 0) {
                error = where + "a second \"atoc\" (the first is on line " + std::to_string(tocLine) + ")";
                return false;
            }
            tocLine = number;
            options.withToc = true;
            // The position is the number of chunks read so far, so the list should be empty when
            // passed in: earlier entries would be counted too.
            options.tocPosition = chunks.size();
            continue;
        }
        // Words are split at white space, so names cannot contain spaces. Tag and name lengths are
        // not checked here but in buildPackage.
        if (!(words >> chunk.name >> file)) {
            error = where + "expected TAG NAME FILE";
            return false;
        }
        if (words >> extra) {
            error = where + "expected TAG NAME FILE, not more words (\"" + extra + "\")";
            return false;
        }
        std::string bytes;
        if (!readHostFile((folder / file).string(), bytes, kMostWholeFileBytes)) {
            error = where + hostFailure("can't read", file);
            return false;
        }
        // Chunks whose handlers read a packed image are packed here, so a manifest names plain files.
        if (chunk.tag == "1tez" || chunk.tag == "_vxz" || chunk.tag == "_cbz" || chunk.tag == "phyz") {
            if (!buildTezPayload(bytes, chunk.payload, error)) {
                error = where + error;
                return false;
            }
        } else {
            chunk.payload = bytes;
        }
        chunks.push_back(chunk);
    }
    // buildPackage itself accepts a table at the very end that lists nothing; a manifest may not
    // ask for one.
    if (tocLine != 0 && options.tocPosition == chunks.size()) {
        error = path + ":" + std::to_string(tocLine) + ": \"atoc\" lists the chunks after it, and none follow";
        return false;
    }
    return true;
}
