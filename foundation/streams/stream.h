// The two stream bases every loader and writer of the engine goes through.
#pragma once

#include "sdk/types.h"

#include <cstdarg>
#include <cstddef>

// Input results: bytes 0-255, -1 at the end, -2 (or below) on error or when not open. seek: 1 done,
// 0 refused. whence: 0 from the start, 1 from the position, 2 from the end.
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
    // The position the stream ends at, when it knows it without reading there; -1 otherwise.
    virtual int getLogicalSize() const { return -1; }

    // Reads through the next line feed, dropping carriage returns; stores at most size - 1 characters
    // (the rest of the line is read and dropped) and always terminates. The stored count; -1 at the
    // end with nothing stored; -2 on error.
    int getLine(char* buffer, int size);
    // Reads through count line feeds: count, -1 when the data ends first, -2 on error.
    int skipLine(int count);
    // Formatted input. %s and %[ must carry a width (the destination holds width + 1 characters).
    // The number of values assigned; -1 after an error or when the input ended before anything matched.
    int scanf(const char* format, ...);
    int vscanf(const char* format, va_list args);

    // Stream objects come from the stream heap; null when it and MEM2 are full (noexcept makes every
    // compiler check before constructing).
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);
};

// Output results: putChar 0 stored, -1 full, -2 error; write the count accepted, -1 full, -2 error.
class COutStream {
public:
    virtual ~COutStream() {}
    virtual int putChar(unsigned char c) = 0;
    virtual int write(const void* data, int count) = 0;
    virtual int seek(int offset, int whence);
    virtual int tell();
    virtual int ok();

    // The number of characters written, or the first failure of putChar or write.
    int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int vprintf(const char* format, va_list args);

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);
};

// Measures what a writer would produce without storing it; a negative limit means no limit.
class COutStreamCount : public COutStream {
public:
    explicit COutStreamCount(int limit = -1);

    int putChar(unsigned char c) override;
    int write(const void* data, int count) override;
    int seek(int offset, int whence) override;
    int tell() override;

    int getLength() const { return length; }

private:
    int position;
    int length;
    int limit;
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

// Where a seek on a stream of size bytes standing at position lands: false (target untouched) for an
// unknown whence or a target outside 0..size.
bool seekTarget(int offset, int whence, int position, int size, int& target);

// Decimal text to a double: optional '-', digits, optional '.' and digits, optional 'e' or 'E' with an
// optional '-' and digits. No '+'; stops at the first character that fits none of these.
double atof_local(const char* text);
