// An input stream for streaming playback: two halves of a buffer are kept filled ahead of the read
// position with asynchronous disc reads, so reading never waits for the disc while it keeps up.
#pragma once

#include "foundation/files/file_info.h"
#include "foundation/streams/stream.h"

class CInStreamAsyncBase : public CInStream {
public:
    // Starts streaming the file; bufferSize bytes (split into two halves) are taken with codecMalloc
    // when no buffer is given. A buffer must be 32-byte aligned. Packed files cannot be streamed:
    // false, and the stream stays closed.
    virtual bool open(const SFileInfo& info, int bufferSize, void* buffer, int refillMargin) = 0;
    // Notices a finished read and starts the next one when a half is free.
    virtual void poll() = 0;
    // Bytes readable from the position without waiting.
    virtual int getLookaheadBytesReady() = 0;
};

class CInStreamFileAsync : public CInStreamAsyncBase {
public:
    CInStreamFileAsync();
    ~CInStreamFileAsync() override;

    int close() override;
    int getChar() override;
    // Not supported: a fatal stop.
    int getCharAt(int position) override;
    int ungetChar(int c) override;
    int peek() override;
    int read(void* buffer, int count) override;
    int seek(int offset, int whence) override;
    int tell() override;
    int ok() override;
    int eof() override;

    bool open(const SFileInfo& info, int bufferSize, void* buffer, int refillMargin) override;
    void poll() override;
    int getLookaheadBytesReady() override { return lookahead; }

    // When set, reads and peeks wait for their data instead of coming back short.
    void setWaitForData(bool wait) { waitForData = wait; }
    int getHalfSize() const { return halfSize; }

private:
    CInStreamFileAsync(const CInStreamFileAsync&) = delete;
    CInStreamFileAsync& operator=(const CInStreamFileAsync&) = delete;

    struct SHalf {
        u8* data;
        int count;
        int filePosition;
    };

    bool isOpen() const { return info.resolvedPath[0] != '\0'; }
    void computeLookahead();
    // The half holding the position, or null.
    const SHalf* halfAt(int where) const;
    int chooseHalfToRefill() const;
    // Whether a poll could start a read that is needed soon.
    bool wantsRefill(int margin) const;

    SFileInfo info;
    int position;
    int halfSize;
    int refillMargin;
    void* ownedBuffer;
    SHalf halves[2];
    int readHandle;
    int fillingHalf;
    int readStart;
    int readLength;
    bool waitForData;
    int lookahead;
};
