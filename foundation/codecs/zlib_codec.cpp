/*
 * Turns zlib's push interface into codecs that read from a CInStream and write to a COutStream,
 * and also converts buffer to buffer in one call. Both stream directions run the same loop: write
 * the waiting output, refill the staged input, run the library once, and repeat until the input
 * ends or the output is full. SZlibState carries the leftovers across calls, so a conversion that
 * returned 2 resumes where it stopped. A start must come first, as convertData otherwise returns 1
 * without converting. Library errors are fatal, while stream errors come back as 0.
 */
#include "foundation/codecs/zlib_codec.h"

#include "foundation/core/fatal.h"
#include "foundation/streams/stream.h"
#include "foundation/streams/stream_heap.h"

#include <zlib.h>

#include <climits>
#include <cstring>

// What a codec keeps between calls: the library's record and the two staging buffers. Waiting
// input sits at inStart in the first buffer, waiting output at outStart in the second.
struct SZlibState {
    z_stream stream;
    int lastResult;
    int unused;
    // Set once the library reports Z_STREAM_END; from then on it is not run again until a start or
    // a restart.
    bool streamEnded;
    bool inputEnded;
    // One block holds both buffers. Only this pointer is ever freed, since outBuffer points into
    // its second half.
    u8* staging;
    u8* outBuffer;
    int inWaiting;
    int outWaiting;
    // True while the library holds memory for stream, so it decides whether inflateEnd or
    // deflateEnd is still owed.
    bool started;
    int inStart;
    int outStart;
};

namespace {

constexpr int kStagingBlockSize = 2 * kZlibStagingSize;

SZlibState* makeState()
{
    SZlibState* state = static_cast<SZlibState*>(codecMalloc(static_cast<int>(sizeof(SZlibState)), __FILE__, __LINE__));
    if (state == nullptr) {
        GTFO("Out of memory allocating zLib codec data (%d b)!", static_cast<int>(sizeof(SZlibState)));
    }
    // The zeroes matter: started must be false for the destructors, and staging null for
    // ensureStaging to allocate it.
    memset(state, 0, sizeof(SZlibState));
    return state;
}

void freeState(SZlibState* state)
{
    codecFree(state->staging, __FILE__, __LINE__);
    codecFree(state, __FILE__, __LINE__);
}

// zlib reads the allocator fields during init, so this must run before inflateInit or deflateInit.
// Clearing the rest also gives inflateInit an empty input.
void prepareRecord(z_stream& stream)
{
    memset(&stream, 0, sizeof stream);
    stream.zalloc = zlib_alloc;
    stream.zfree = zlib_free;
    stream.opaque = Z_NULL;
}

void clearCounts(SZlibState* state)
{
    state->streamEnded = false;
    state->inputEnded = false;
    state->inWaiting = 0;
    state->outWaiting = 0;
    state->inStart = 0;
    state->outStart = 0;
}

// Allocates on first use, so a codec used only for buffer-to-buffer calls never pays for the 8192
// bytes. The block is then kept across restarts until the destructor.
void ensureStaging(SZlibState* state)
{
    if (state->staging != nullptr) {
        return;
    }
    state->staging = static_cast<u8*>(codecMalloc(kStagingBlockSize, __FILE__, __LINE__));
    if (state->staging == nullptr) {
        GTFO("out of memory for i/o buffer in zlib compression (%d b)", kStagingBlockSize);
    }
    state->outBuffer = state->staging + kZlibStagingSize;
}

[[noreturn]] void libraryFailure(const char* operation, int code, const z_stream& stream)
{
    GTFO("%s failure : %d (%s)\nin : %d total, %d avail\nout : %d total, %d avail", operation, code,
         getZlibErrorCodeStr(code), static_cast<int>(stream.total_in), static_cast<int>(stream.avail_in),
         static_cast<int>(stream.total_out), static_cast<int>(stream.avail_out));
}

// A step that could not go on is fine (Z_BUF_ERROR); after Z_FINISH so is the end of the stream.
void checkStep(const char* operation, int result, const z_stream& stream, bool endAllowed)
{
    if (result == Z_OK || result == Z_BUF_ERROR || (endAllowed && result == Z_STREAM_END)) {
        return;
    }
    libraryFailure(operation, result, stream);
}

// Points the library at count bytes of input and room bytes of output.
void aimRecord(z_stream& stream, const void* input, int count, void* output, int room)
{
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(input));
    stream.avail_in = static_cast<uInt>(count);
    stream.next_out = static_cast<Bytef*>(output);
    stream.avail_out = static_cast<uInt>(room);
}

// Drops the waiting input the library took in its last step.
void dropConsumedInput(SZlibState* state)
{
    // What the library left in avail_in is still waiting. With 100 bytes waiting and avail_in at
    // 30 afterwards, 70 were consumed: inStart moves up 70 and inWaiting falls to 30.
    const int consumed = state->inWaiting - static_cast<int>(state->stream.avail_in);
    state->inStart += consumed;
    state->inWaiting -= consumed;
    if (state->inWaiting == 0) {
        state->inStart = 0;
    }
}

// Writes the waiting output. False when the caller must return result (2 full, 0 error).
bool drainOutput(SZlibState* state, COutStream& out, int& result)
{
    if (state->outWaiting == 0) {
        return true;
    }
    const int written = out.write(state->outBuffer + state->outStart, state->outWaiting);
    // A write result of -1 means the output is full, so the caller may try again later; a lower
    // value is an error.
    if (written < 0) {
        result = written == -1 ? 2 : 0;
        return false;
    }
    // A partial write keeps its place. If 1000 of 4096 bytes go out, outStart becomes 1000 and
    // 3096 stay waiting for the next call.
    state->outStart += written;
    state->outWaiting -= written;
    if (state->outWaiting > 0) {
        result = 2;
        return false;
    }
    state->outStart = 0;
    return true;
}

// One read into the free part of the input buffer; false on an input error.
bool fillInput(SZlibState* state, CInStream& in)
{
    if (state->inputEnded || state->inWaiting >= kZlibStagingSize) {
        return true;
    }
    // Moves the waiting bytes to the front so that the free space is one piece at the end. With
    // inStart 3000 and 1096 bytes waiting, up to 3000 more can be read. The two ranges may
    // overlap, hence memmove.
    if (state->inStart > 0) {
        memmove(state->staging, state->staging + state->inStart, static_cast<size_t>(state->inWaiting));
        state->inStart = 0;
    }
    const int got = in.read(state->staging + state->inWaiting, kZlibStagingSize - state->inWaiting);
    if (got < -1) {
        return false;
    }
    // Both 0 and -1 count as the end of the input; only values below -1 are errors.
    if (got <= 0) {
        state->inputEnded = true;
    } else {
        state->inWaiting += got;
    }
    return true;
}

// Runs the library over the waiting input into the empty output buffer.
int runLibrary(SZlibState* state, bool inflating, int flush)
{
    z_stream& stream = state->stream;
    aimRecord(stream, state->staging + state->inStart, state->inWaiting, state->outBuffer, kZlibStagingSize);
    const int result = inflating ? inflate(&stream, flush) : deflate(&stream, flush);
    state->lastResult = result;
    dropConsumedInput(state);
    state->outStart = 0;
    // The room used up is what was produced: an avail_out of 1096 means 3000 bytes are waiting.
    state->outWaiting = kZlibStagingSize - static_cast<int>(stream.avail_out);
    return result;
}

}  // namespace

void* zlib_alloc(void* /*opaque*/, unsigned int items, unsigned int size)
{
    // The product is taken in 64 bits because codecMalloc takes an int. 65536 items of 32768 bytes
    // make 2147483648, one above INT_MAX, and get null, which zlib reports as Z_MEM_ERROR.
    const u64 total = static_cast<u64>(items) * size;
    if (total > static_cast<u64>(INT_MAX)) {
        return nullptr;
    }
    return codecMalloc(static_cast<int>(total), __FILE__, __LINE__);
}

void zlib_free(void* /*opaque*/, void* block)
{
    codecFree(block, __FILE__, __LINE__);
}

const char* getZlibErrorCodeStr(int code)
{
    switch (code) {
    case Z_OK:
        return "Z_OK";
    case Z_STREAM_END:
        return "Z_STREAM_END";
    case Z_NEED_DICT:
        return "Z_NEED_DICT";
    case Z_ERRNO:
        return "Z_ERRNO";
    case Z_STREAM_ERROR:
        return "Z_STREAM_ERROR";
    case Z_DATA_ERROR:
        return "Z_DATA_ERROR";
    case Z_MEM_ERROR:
        return "Z_MEM_ERROR";
    case Z_BUF_ERROR:
        return "Z_BUF_ERROR";
    case Z_VERSION_ERROR:
        return "Z_VERSION_ERROR";
    default:
        // The escaped question marks keep the text from containing a trigraph, which older
        // language modes would replace with a brace.
        return "<<Z_?\?\?>>";
    }
}

CzLibDecompress::CzLibDecompress() : state(makeState()) {}

CzLibDecompress::~CzLibDecompress()
{
    if (state->started) {
        inflateEnd(&state->stream);
    }
    freeState(state);
}

void CzLibDecompress::endLibrary()
{
    const int result = inflateEnd(&state->stream);
    if (result != Z_OK) {
        GTFO("inflateEnd() failure %d (%s)", result, getZlibErrorCodeStr(result));
    }
    clearCounts(state);
    state->started = false;
}

void CzLibDecompress::start()
{
    // Starting again in mid-stream drops the old stream along with its waiting input and output.
    if (state->started) {
        endLibrary();
    }
    state->started = true;
    clearCounts(state);
    prepareRecord(state->stream);
    const int result = inflateInit(&state->stream);
    if (result != Z_OK) {
        GTFO("inflateInit() failure %d (%s)", result, getZlibErrorCodeStr(result));
    }
}

int CzLibDecompress::convertData(CInStream& in, COutStream& out)
{
    ensureStaging(state);
    // An ended stream has nothing more to give until the next start.
    if (!state->started) {
        return 1;
    }
    // The end of the input only holds for this call: more may come with the next one.
    state->inputEnded = state->streamEnded;
    for (;;) {
        int result = 1;
        if (!drainOutput(state, out, result)) {
            return result;
        }
        if (state->streamEnded) {
            // Bytes after the end of the compressed stream stay unused.
            return 1;
        }
        if (!fillInput(state, in)) {
            return 0;
        }
        if (state->inWaiting == 0) {
            if (state->inputEnded) {
                return 1;
            }
            continue;
        }
        const int code = runLibrary(state, true, Z_NO_FLUSH);
        if (code == Z_STREAM_END) {
            // Input may still be staged behind the end of the stream. It stays there, and
            // convertContinuousData with restart decodes it as the beginning of the next stream.
            state->streamEnded = true;
            state->inputEnded = true;
        } else if (code != Z_OK) {
            // Damaged data, or a stream that needs a preset dictionary, ends here as a fatal stop
            // and not as a return of 0.
            libraryFailure("inflate()", code, state->stream);
        }
    }
}

int CzLibDecompress::convertContinuousData(CInStream& in, COutStream& out, bool restart)
{
    if (restart) {
        // inflateReset keeps the library's memory and only readies it for a new header. A stream
        // that has not ended is not reset, so a restart there just carries on with it. The waiting
        // counts are left alone, unlike in start, which would lose the staged bytes.
        if (state->started && state->streamEnded) {
            inflateReset(&state->stream);
        }
        state->streamEnded = false;
        state->inputEnded = false;
    }
    return convertData(in, out);
}

int CzLibDecompress::end(COutStream& /*out*/)
{
    if (!state->started) {
        return 1;
    }
    // Must be read before endLibrary, which clears the flag. Nothing is written here, so
    // convertData has to have delivered the output beforehand.
    const bool complete = state->streamEnded;
    endLibrary();
    return complete ? 1 : 0;
}

int CzLibDecompress::convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int /*withEnd*/)
{
    // A local record keeps this call apart from any stream conversion in progress on the same
    // object.
    z_stream stream;
    prepareRecord(stream);
    int result = inflateInit(&stream);
    if (result != Z_OK) {
        GTFO("inflateInit() failure %d (%s)", result, getZlibErrorCodeStr(result));
    }
    aimRecord(stream, src, srcSize, dst, dstSize);
    result = inflate(&stream, Z_NO_FLUSH);
    if (result != Z_STREAM_END) {
        checkStep("inflate()", result, stream, false);
        result = inflate(&stream, Z_FINISH);
        checkStep("inflate()", result, stream, true);
    }
    const bool ended = result == Z_STREAM_END;
    // Both sizes come in as totals and go out as what is left over: a 1000 byte output that
    // received 300 bytes returns with dstSize 700.
    srcSize = static_cast<int>(stream.avail_in);
    dstSize = static_cast<int>(stream.avail_out);
    result = inflateEnd(&stream);
    if (result != Z_OK) {
        GTFO("inflateEnd() failure %d (%s)", result, getZlibErrorCodeStr(result));
    }
    if (!ended) {
        // Without room left the output was too small; with room the data was cut short.
        return dstSize == 0 ? 2 : 0;
    }
    // Bytes behind the end of the stream give 2, with their number in srcSize.
    return srcSize == 0 ? 1 : 2;
}

CzLibCompress::CzLibCompress() : state(makeState()) {}

CzLibCompress::~CzLibCompress()
{
    if (state->started) {
        deflateEnd(&state->stream);
    }
    freeState(state);
}

void CzLibCompress::abandonLibrary()
{
    // A stream given up half way reports a data error here; that is expected.
    deflateEnd(&state->stream);
    state->started = false;
}

void CzLibCompress::start()
{
    startAtStrength(kZlibDefaultLevel);
}

void CzLibCompress::startAtStrength(int level)
{
    if (state->started) {
        abandonLibrary();
    }
    clearCounts(state);
    prepareRecord(state->stream);
    // A level the library rejects makes this fail, which is fatal.
    const int result = deflateInit(&state->stream, level);
    if (result != Z_OK) {
        GTFO("deflateInit() failure : %d (%s)", result, getZlibErrorCodeStr(result));
    }
    state->started = true;
}

int CzLibCompress::convertData(CInStream& in, COutStream& out)
{
    ensureStaging(state);
    if (!state->started) {
        return 1;
    }
    state->inputEnded = false;
    for (;;) {
        int result = 1;
        if (!drainOutput(state, out, result)) {
            return result;
        }
        if (!fillInput(state, in)) {
            return 0;
        }
        if (state->inWaiting == 0) {
            if (state->inputEnded) {
                return 1;
            }
            continue;
        }
        const int code = runLibrary(state, false, Z_NO_FLUSH);
        if (code != Z_OK) {
            libraryFailure("deflate()", code, state->stream);
        }
    }
}

// When this returns 2 the stream stays open, and the caller must call again with more room until
// it gets 1. Input still staged from an interrupted convertData is compressed here too. Once
// finished, a further call returns 1 and writes nothing.
int CzLibCompress::end(COutStream& out)
{
    if (!state->started) {
        return 1;
    }
    ensureStaging(state);
    for (;;) {
        int result = 1;
        if (!drainOutput(state, out, result)) {
            return result;
        }
        // Tested after draining, so the last compressed bytes and the checksum have been written
        // before the library is closed.
        if (state->streamEnded) {
            break;
        }
        // Z_OK here means the output buffer filled up before the stream was complete, so the loop
        // drains it and asks again.
        const int code = runLibrary(state, false, Z_FINISH);
        if (code == Z_STREAM_END) {
            state->streamEnded = true;
        } else if (code != Z_OK) {
            libraryFailure("deflate()", code, state->stream);
        }
    }
    const int code = deflateEnd(&state->stream);
    if (code != Z_OK) {
        libraryFailure("deflateEnd()", code, state->stream);
    }
    clearCounts(state);
    state->started = false;
    return 1;
}

int CzLibCompress::convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int /*withEnd*/)
{
    z_stream stream;
    prepareRecord(stream);
    int result = deflateInit(&stream, kZlibDefaultLevel);
    if (result != Z_OK) {
        GTFO("deflateInit() failure : %d (%s)", result, getZlibErrorCodeStr(result));
    }
    aimRecord(stream, src, srcSize, dst, dstSize);
    result = deflate(&stream, Z_NO_FLUSH);
    checkStep("deflate()", result, stream, false);
    // Z_FINISH writes what the library still holds, then the trailer. If the output runs out
    // first, the result is Z_OK or Z_BUF_ERROR, both accepted by checkStep, and ended stays false.
    result = deflate(&stream, Z_FINISH);
    checkStep("deflate()", result, stream, true);
    const bool ended = result == Z_STREAM_END;
    srcSize = static_cast<int>(stream.avail_in);
    dstSize = static_cast<int>(stream.avail_out);
    result = deflateEnd(&stream);
    // An output too small leaves the stream unfinished, which the library reports as a data error.
    if (result != Z_OK && !(result == Z_DATA_ERROR && !ended)) {
        libraryFailure("deflateEnd()", result, stream);
    }
    // An unfinished stream is never reported as done, even when all input went in.
    return ended && srcSize == 0 ? 1 : 2;
}
