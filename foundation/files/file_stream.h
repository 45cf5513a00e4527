// Reading a file by name, wherever its bytes live: a window of a disc file, an embedded block or a
// temporary file in flash memory. A packed entry is decoded on the fly through a pipe and the codec of
// its compression type.
#pragma once

#include "foundation/files/file_info.h"
#include "foundation/streams/stream.h"

class CCodec;
class CInStreamMemory;
class CInStreamPipe;

enum EFileMode {
    // Carriage returns read as line feeds (CR LF as one).
    kFileModeText = 0,
    kFileModeBinary = 1,
    // A packed entry as stored, without decoding.
    kFileModeStored = 2,
};

class CInStreamFile : public CInStream {
public:
    CInStreamFile();
    // Stops fatally when the file cannot be opened.
    CInStreamFile(const char* name, EFileMode mode);
    ~CInStreamFile() override;

    int close() override;
    int getChar() override;
    int getCharAt(int position) override;
    int ungetChar(int c) override;
    int peek() override;
    int read(void* buffer, int count) override;
    int seek(int offset, int whence) override;
    int tell() override;
    int ok() override;
    int eof() override;
    // A packed entry's decoded size; -1 for the bytes as stored.
    int getLogicalSize() const override;

    // 1 when open, 0 when the name does not resolve or the file cannot be read.
    virtual int open(const char* name, EFileMode mode);
    virtual int open(const char* directory, const char* name, EFileMode mode);
    virtual int open(const SFileInfo& info, EFileMode mode);

    // The logical (decoded) size of the file, in every mode: in stored mode the stream delivers the
    // stored bytes, which may be fewer or more.
    int getFileSize() const { return fileSize; }

private:
    CInStreamFile(const CInStreamFile&) = delete;
    CInStreamFile& operator=(const CInStreamFile&) = delete;

    // Where reads go: the pipe of a packed entry, else the inner stream.
    CInStream* source() const;

    CInStream* inner;
    CInStreamPipe* pipe;
    CCodec* codec;
    int binary;
    int fileSize;
};

// Reads the file's size in bytes from its position into one block and returns a memory stream that
// owns it; null when memory runs out or the file does not deliver that many bytes.
CInStreamMemory* MakeMemoryStream(CInStreamFile& file);
