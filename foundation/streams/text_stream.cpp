/*
 * Pulls one line at a time from a source stream into a buffer, cleans it as the flags ask and
 * hands it out by character. Reading, peeking, the end test and the line number share one buffer
 * and position, and each loads the next line once the current one is used up. A line feed is put
 * back on each line kept, and passing it is what advances the line count. Random access stops the
 * program.
 */
#include "foundation/streams/text_stream.h"

#include "foundation/core/fatal.h"
#include "foundation/streams/stream_heap.h"
#include "foundation/strings/string_utils.h"

#include <cstring>

CInStreamText::CInStreamText()
    : source(nullptr), flags(0), lineBuffer(nullptr), lineBufferSize(0), lineNumber(0), linePosition(0)
{
}

CInStreamText::CInStreamText(CInStream& from, int lineFlags, int bufferSize)
    : source(nullptr), flags(0), lineBuffer(nullptr), lineBufferSize(0), lineNumber(0), linePosition(0)
{
    open(from, lineFlags, bufferSize);
}

CInStreamText::~CInStreamText()
{
    close();
}

void CInStreamText::open(CInStream& from, int lineFlags, int bufferSize)
{
    // Frees the buffer of an earlier open, so a stream can be opened again.
    close();
    source = &from;
    flags = lineFlags;
    lineBufferSize = bufferSize;
    // A line needs room for one character, its line feed and the terminator.
    lineBuffer = bufferSize >= 3 ? static_cast<char*>(codecMalloc(bufferSize, __FILE__, __LINE__)) : nullptr;
    if (lineBuffer == nullptr) {
        GTFO("CInStreamText::open - out of memory for %d-byte line buffer", bufferSize);
    }
    lineBuffer[0] = '\0';
    lineNumber = 1;
    linePosition = 0;
}

int CInStreamText::close()
{
    // The source is only borrowed: it is let go here, not closed.
    source = nullptr;
    codecFree(lineBuffer, __FILE__, __LINE__);
    lineBuffer = nullptr;
    lineBufferSize = 0;
    lineNumber = 0;
    linePosition = 0;
    return 1;
}

bool CInStreamText::lineUsedUp() const
{
    // Reads the buffer unchecked, so callers first make sure the stream is open.
    return lineBuffer[linePosition] == '\0';
}

CInStreamText::ELineResult CInStreamText::readNextLine()
{
    for (;;) {
        linePosition = 0;
        const int got = source->getLine(lineBuffer, lineBufferSize - 1);
        if (got < 0) {
            // An empty line counts as used up, so the next call asks the source again.
            lineBuffer[0] = '\0';
            return got == -1 ? kLineEnd : kLineError;
        }
        // Comments go before trimming, so the blanks in front of one are trimmed too: with both
        // trims on, "  a = 1  // x" becomes "a = 1".
        if ((flags & kTextRemoveComments) != 0) {
            removeCPlusPlusComments(lineBuffer);
        }
        int length = static_cast<int>(strlen(lineBuffer));
        if ((flags & kTextTrimTrailing) != 0) {
            while (length > 0 && isCharSpace(lineBuffer[length - 1])) {
                --length;
            }
            lineBuffer[length] = '\0';
        }
        if ((flags & kTextTrimLeading) != 0) {
            int start = 0;
            while (start < length && isCharSpace(lineBuffer[start])) {
                ++start;
            }
            memmove(lineBuffer, lineBuffer + start, static_cast<size_t>(length - start));
            length -= start;
        }
        if (length == 0 && (flags & kTextSkipEmptyLines) != 0) {
            // A skipped line never reaches getChar, so it is counted here.
            ++lineNumber;
            continue;
        }
        // The source was offered one byte less than the buffer holds, which leaves room for this
        // line feed.
        lineBuffer[length] = '\n';
        lineBuffer[length + 1] = '\0';
        return kLineRead;
    }
}

int CInStreamText::peek()
{
    if (lineBuffer == nullptr) {
        return -2;
    }
    if (lineUsedUp()) {
        const ELineResult result = readNextLine();
        if (result != kLineRead) {
            return result == kLineEnd ? -1 : -2;
        }
    }
    return static_cast<u8>(lineBuffer[linePosition]);
}

int CInStreamText::getChar()
{
    const int c = peek();
    if (c < 0) {
        return c;
    }
    ++linePosition;
    if (c == '\n') {
        ++lineNumber;
    }
    return c;
}

int CInStreamText::read(void* buffer, int count)
{
    u8* bytes = static_cast<u8*>(buffer);
    int done = 0;
    while (done < count) {
        const int c = getChar();
        if (c == -1) {
            break;
        }
        if (c < -1) {
            // An error gives up the count of bytes already stored, while the end of the source
            // returns it, 0 if there were none.
            return -2;
        }
        bytes[done++] = static_cast<u8>(c);
    }
    return done;
}

int CInStreamText::ungetChar(int /*c*/)
{
    // Stepping back works only within the buffered line. Its line feed can still be put back,
    // until a peek, end test or line number query loads the next line.
    if (lineBuffer == nullptr || linePosition == 0) {
        GTFO("CInStreamText::ungetChar- not supported at end of line");
    }
    --linePosition;
    if (lineBuffer[linePosition] == '\n') {
        --lineNumber;
    }
    return 1;
}

int CInStreamText::getCharAt(int /*position*/)
{
    GTFO("CInStreamText::getCharAt not supported");
}

int CInStreamText::seek(int /*offset*/, int /*whence*/)
{
    GTFO("seek/tell not supported for CInStreamText");
}

int CInStreamText::tell()
{
    GTFO("seek/tell not supported for CInStreamText");
}

int CInStreamText::ok()
{
    return source != nullptr && lineBuffer != nullptr && source->ok() != 0 ? 1 : 0;
}

int CInStreamText::eof()
{
    if (ok() == 0) {
        return -1;
    }
    if (!lineUsedUp()) {
        return 0;
    }
    // The end shows only by trying to read on; a line found this way stays buffered for the next
    // getChar.
    const ELineResult result = readNextLine();
    return result == kLineRead ? 0 : (result == kLineEnd ? 1 : -1);
}

int CInStreamText::getLineNumber()
{
    if (lineBuffer == nullptr) {
        return 0;
    }
    if (lineUsedUp()) {
        readNextLine();
    }
    return lineNumber;
}
