/*
 * Opening turns a name into an SFileInfo, fills inner with a memory stream or a raw file, and for
 * a packed entry lays a pipe with a codec on top. Reads then go to source(), the topmost of these
 * layers, and return -2 when nothing is open. Line-end translation happens only in getChar, peek
 * and ungetChar; read, getCharAt, seek and tell pass bytes and positions through untranslated.
 * close() takes the layers down again, and also serves as the reset before an open and the cleanup
 * after a failed one.
 */
#include "foundation/files/file_stream.h"

#include "foundation/codecs/codec.h"
#include "foundation/codecs/in_stream_pipe.h"
#include "foundation/core/fatal.h"
#include "foundation/files/file_being_read.h"
#include "foundation/files/raw_file.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/streams/stream_heap.h"

namespace {

// A packed entry decodes this many bytes at a time.
constexpr int kPipeBufferSize = 16384;

// With no reader installed a temporary file counts as unreadable, and open() returns 0.
bool readNandTmpFile(const SFileInfo& info, CInStreamMemory* memory)
{
    return gNandTmpFileReader != nullptr && gNandTmpFileReader(&info, memory);
}

}  // namespace

NandTmpFileReader gNandTmpFileReader = nullptr;

CInStreamFile::CInStreamFile() : inner(nullptr), pipe(nullptr), codec(nullptr), binary(0), fileSize(-1) {}

CInStreamFile::CInStreamFile(const char* name, EFileMode mode)
    : inner(nullptr), pipe(nullptr), codec(nullptr), binary(0), fileSize(-1)
{
    if (open(name, mode) == 0) {
        GTFO("Can't open '%s' for reading", name);
    }
}

CInStreamFile::~CInStreamFile()
{
    close();
}

int CInStreamFile::open(const char* name, EFileMode mode)
{
    return open(nullptr, name, mode);
}

int CInStreamFile::open(const char* directory, const char* name, EFileMode mode)
{
    // Closing first means a failed lookup leaves the stream closed, not still on the previous
    // file.
    close();
    SFileInfo info;
    if (!info.setName(directory, name) || !getFileInfo(&info)) {
        return 0;
    }
    return open(info, mode);
}

int CInStreamFile::open(const SFileInfo& info, EFileMode mode)
{
    // An unresolved info is refused before close(), so a direct call with one leaves the current
    // file open.
    if (info.resolvedPath[0] == '\0') {
        return 0;
    }
    close();
    // The binary and stored modes are both nonzero, so either one turns line-end translation off.
    binary = mode;
    fileSize = info.logicalSize;
    // Whatever stops while the file is open, a damaged file most of all, names it.
    noteFileBeingRead(this, info.lookupName);
    if (info.sourceKind == kSourceEmbedded || info.sourceKind == kSourceNandTemp) {
        CInStreamMemory* memory = new CInStreamMemory;
        if (memory == nullptr) {
            GTFO("Out of memory");
        }
        // inner is set before the fill so that close() can free the stream when the fill fails.
        inner = memory;
        const bool filled = info.sourceKind == kSourceEmbedded ? getEmbeddedFile(&info, memory)
                                                               : readNandTmpFile(info, memory);
        if (!filled) {
            close();
            return 0;
        }
    } else {
        CInStreamRawFile* raw = new CInStreamRawFile;
        if (raw == nullptr) {
            GTFO("Out of memory");
        }
        inner = raw;
        if (raw->open(info) == 0) {
            close();
            return 0;
        }
    }
    if (info.compressionType == 0) {
        return 1;
    }
    if (mode == kFileModeStored) {
        // The stored bytes are delivered as they are; the size stays the logical one.
        binary = 1;
        return 1;
    }
    codec = getCompressor(static_cast<ECompressionType>(info.compressionType), false);
    if (codec == nullptr) {
        GTFO("Out of memory allocating decompression codec");
    }
    pipe = new CInStreamPipe;
    if (pipe == nullptr) {
        GTFO("Out of memory allocation decompression pipe");
    }
    // The pipe works on the codec and on inner from here on, so both must outlive it.
    pipe->open(codec, inner, 0, kPipeBufferSize);
    pipe->setLogicalSize(info.logicalSize);
    return 1;
}

int CInStreamFile::close()
{
    int result = 1;
    // Teardown runs from the top: the pipe was opened on the codec and on inner, so it goes before
    // either. The result is that of inner's close(), or 1 when nothing was open.
    if (pipe != nullptr) {
        pipe->close();
        delete pipe;
        pipe = nullptr;
    }
    releaseCodec(codec);
    codec = nullptr;
    if (inner != nullptr) {
        result = inner->close();
        delete inner;
        inner = nullptr;
    }
    fileSize = -1;
    forgetFileBeingRead(this);
    return result;
}

CInStream* CInStreamFile::source() const
{
    return pipe != nullptr ? static_cast<CInStream*>(pipe) : inner;
}

// In text mode "A\r\nB" comes out as A, line feed, B, and a lone carriage return becomes a line
// feed too.
int CInStreamFile::getChar()
{
    CInStream* from = source();
    if (from == nullptr) {
        return -2;
    }
    const int c = from->getChar();
    if (c != '\r' || binary != 0) {
        return c;
    }
    // Peeking first keeps the character after a lone carriage return for the next call.
    if (from->peek() == '\n') {
        from->getChar();
    }
    return '\n';
}

int CInStreamFile::peek()
{
    CInStream* from = source();
    if (from == nullptr) {
        return -2;
    }
    const int c = from->peek();
    return c == '\r' && binary == 0 ? '\n' : c;
}

int CInStreamFile::getCharAt(int where)
{
    CInStream* from = source();
    return from != nullptr ? from->getCharAt(where) : -2;
}

int CInStreamFile::ungetChar(int c)
{
    CInStream* from = source();
    if (from == nullptr || c < 0 || c > 255) {
        return 0;
    }
    const int result = from->ungetChar(c);
    if (result == 0 || c != '\n' || binary != 0 || pipe != nullptr) {
        return result;
    }
    // A line feed that was read as part of CR LF goes back with its carriage return.
    const int where = inner->tell();
    // Take "A\r\nB" just before B: ungetting the line feed moves from 3 to 2, where '\n' stands
    // with '\r' at 1. The carriage return goes back as well, and the next getChar reads the pair
    // as one line feed again.
    if (where > 0 && inner->getCharAt(where) == '\n' && inner->getCharAt(where - 1) == '\r') {
        inner->ungetChar('\r');
    }
    return result;
}

int CInStreamFile::read(void* buffer, int count)
{
    CInStream* from = source();
    return from != nullptr ? from->read(buffer, count) : -2;
}

int CInStreamFile::seek(int offset, int whence)
{
    CInStream* from = source();
    return from != nullptr ? from->seek(offset, whence) : -2;
}

int CInStreamFile::tell()
{
    CInStream* from = source();
    return from != nullptr ? from->tell() : -2;
}

int CInStreamFile::ok()
{
    if (inner == nullptr || inner->ok() == 0) {
        return 0;
    }
    return pipe == nullptr || pipe->ok() != 0 ? 1 : 0;
}

int CInStreamFile::getLogicalSize() const
{
    const CInStream* from = source();
    return from != nullptr ? from->getLogicalSize() : -1;
}

int CInStreamFile::eof()
{
    CInStream* from = source();
    return from != nullptr ? from->eof() : -1;
}

CInStreamMemory* MakeMemoryStream(CInStreamFile& file)
{
    const int size = file.getFileSize();
    if (size < 0) {
        return nullptr;
    }
    // An empty file still asks for one byte, so the block handed to the stream is a real one.
    void* block = codecMalloc(size > 0 ? size : 1, __FILE__, __LINE__);
    if (block == nullptr) {
        return nullptr;
    }
    // A file that delivers fewer bytes than its size would leave the end of the block undefined.
    const int got = size > 0 ? file.read(block, size) : 0;
    // A short or negative count skips the new stream; the block belongs to this function until
    // attach(), so it is freed here.
    CInStreamMemory* memory = got == size ? new CInStreamMemory : nullptr;
    if (memory == nullptr) {
        codecFree(block, __FILE__, __LINE__);
        return nullptr;
    }
    memory->attach(block, size);
    return memory;
}
