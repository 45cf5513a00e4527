// A window of a disc file read through a 32 KB buffer with aligned disc reads. Up to ten are open at
// once; reading feeds the loading screen.
#pragma once

#include "foundation/files/file_info.h"
#include "foundation/streams/stream.h"
#include "sdk/dvd/dvd.h"

constexpr int kMaxRawFiles = 10;
constexpr int kRawFileBufferSize = 32768;

extern DVDFileInfo fileStructList[kMaxRawFiles];
extern bool fileStructInUse[kMaxRawFiles];

class CInStreamRawFile : public CInStream {
public:
    CInStreamRawFile();
    ~CInStreamRawFile() override;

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

    virtual int open(const char* name);
    virtual int open(const char* directory, const char* name);
    // 1 when the window is open. A window that does not lie inside its disc file is refused.
    virtual int open(const SFileInfo& info);

private:
    CInStreamRawFile(const CInStreamRawFile&) = delete;
    CInStreamRawFile& operator=(const CInStreamRawFile&) = delete;

    bool isBuffered(int where) const;
    bool fill(int where);
    void releaseHandle();

    DVDFileInfo* handle;
    char resolvedPath[kMaxFileNameLength];
    int windowSize;
    int windowOffset;
    int position;
    u8* bufferBlock;
    u8* data;
    int bufferStart;
    int buffered;
};
