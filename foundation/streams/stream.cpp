#include "foundation/streams/stream.h"

#include "sdk/os/os.h"

#include <cstdio>

char debugBuf[272];
int debugBufFilled = 0;
COutStreamDebug gOutStreamDebug;

int CInStream::ungetChar(int /*c*/)
{
    return 0;
}

int CInStream::seek(int /*offset*/, int /*whence*/)
{
    return 0;
}

int COutStream::seek(int /*offset*/, int /*whence*/)
{
    return 0;
}

int COutStream::tell()
{
    return -1;
}

int COutStream::ok()
{
    return 0;
}

int COutStream::printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = vprintf(format, args);
    va_end(args);
    return result;
}

int COutStream::vprintf(const char* format, va_list args)
{
    char text[2048];
    const int length = vsnprintf(text, sizeof text, format, args);
    if (length < 0) {
        return -2;
    }
    const int count = length < static_cast<int>(sizeof text) ? length : static_cast<int>(sizeof text) - 1;
    return write(text, count);
}

int COutStreamDebug::putChar(unsigned char c)
{
    debugBuf[debugBufFilled++] = static_cast<char>(c);
    if (c == '\n' || debugBufFilled >= 256) {
        debugBuf[debugBufFilled] = '\0';
        debugBufFilled = 0;
        OSReport("%s", debugBuf);
    }
    return 0;
}

int COutStreamDebug::write(const void* data, int count)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (int i = 0; i < count; ++i) {
        putChar(bytes[i]);
    }
    return count;
}

int COutStreamDebug::seek(int /*offset*/, int /*whence*/)
{
    return 0;
}

int COutStreamDebug::tell()
{
    return -1;
}
