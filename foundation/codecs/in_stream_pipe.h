// A read stream that decodes another stream through a codec, a buffer at a time. Seeking forward
// decodes and drops; seeking back restarts the codec from the start of the inner stream.
#pragma once

#include "foundation/streams/stream.h"

class CCodec;

class CInStreamPipe : public CInStream {
public:
    CInStreamPipe();
    ~CInStreamPipe() override;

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

    // The codec stays its caller's; the inner stream is deleted by close when owned. Starts the codec.
    virtual void open(CCodec* codec, CInStream* inner, int ownsInner, int bufferSize);

    // The decoded size, when known: the stream ends there whatever the codec would still produce,
    // and seeking from the end needs it. -1 when unknown.
    void setLogicalSize(int size) { logicalSize = size; }
    int getLogicalSize() const override { return logicalSize; }

private:
    CInStreamPipe(const CInStreamPipe&) = delete;
    CInStreamPipe& operator=(const CInStreamPipe&) = delete;

    // Decodes the next piece into target: the bytes produced, 0 at the end.
    int decode(u8* target, int room);
    // Decodes the next piece into the buffer: 0 when bytes came, -1 at the end.
    int fill();
    // Makes sure a byte is buffered at the read position: 0, or the end or error result.
    int ensureByte();

    CCodec* codec;
    CInStream* inner;
    int ownsInner;
    u8* buffer;
    int bufferCapacity;
    int valid;
    int readPosition;
    int logicalPosition;
    int finished;
    int logicalSize;
};
