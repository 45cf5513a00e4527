// Writing files. What the program writes goes to the host's output folder, through small write
// buffers shared by all output files.
#pragma once

#include "foundation/files/path_utils.h"
#include "foundation/streams/stream.h"

#include <cstdio>

constexpr int kOutFileBuffers = 4;
constexpr int kOutFileBufferSize = 512;

extern u8 outStreamFileBufferList[kOutFileBuffers][kOutFileBufferSize];
extern bool outStreamFileBufferUsed[kOutFileBuffers];

class COutStreamFile : public COutStream {
public:
    COutStreamFile();
    // Stops fatally when the file cannot be opened.
    COutStreamFile(const char* name, const char* mode);
    ~COutStreamFile() override;

    int putChar(unsigned char c) override;
    int write(const void* data, int count) override;
    int seek(int offset, int whence) override;
    int tell() override;
    int ok() override;

    virtual int isOpen();
    // The result of the last flush; 1 when nothing was open.
    virtual int close();
    // Mode letters: 't' writes line feeds as CR LF, 'a' appends; '+' is not supported. 1 when open;
    // 0 when the file cannot be opened or all write buffers are taken.
    virtual int open(const char* name, const char* mode);
    virtual int open(const char* directory, const char* name, const char* mode);

    // Writes the buffered bytes: 1 done, 0 when not open or the write fell short.
    int flush();

private:
    COutStreamFile(const COutStreamFile&) = delete;
    COutStreamFile& operator=(const COutStreamFile&) = delete;

    int putByte(unsigned char c);

    FILE* file;
    bool text;
    int flushedPosition;
    int position;
    int buffered;
    int bufferIndex;
    char fileName[kMaxPathLength];
};
