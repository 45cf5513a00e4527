// The two stream bases every loader and writer of the engine goes through.
#pragma once

#include "sdk/types.h"

#include <cstdarg>

// Results: bytes 0-255, -1 at the end, -2 (or below) on error or when not open.
class CInStream {
public:
    virtual ~CInStream() {}
    virtual int close() = 0;
    virtual int getChar() = 0;
    virtual int getCharAt(int position) = 0;
    virtual int ungetChar(int c);
    virtual int peek() = 0;
    virtual int read(void* buffer, int count) = 0;
    virtual int seek(int offset, int whence);
    virtual int tell() = 0;
    virtual int ok() = 0;
    virtual int eof() = 0;
};

class COutStream {
public:
    virtual ~COutStream() {}
    virtual int putChar(unsigned char c) = 0;
    virtual int write(const void* data, int count) = 0;
    virtual int seek(int offset, int whence);
    virtual int tell();
    virtual int ok();

    int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int vprintf(const char* format, va_list args);
};

// Collects one line at a time and hands finished lines to the console's debug output.
class COutStreamDebug : public COutStream {
public:
    int putChar(unsigned char c) override;
    int write(const void* data, int count) override;
    int seek(int offset, int whence) override;
    int tell() override;
};

extern char debugBuf[272];
extern int debugBufFilled;
extern COutStreamDebug gOutStreamDebug;
