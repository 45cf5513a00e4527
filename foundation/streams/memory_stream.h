// Streams over memory: reading a borrowed or owned block, writing into a fixed or growing buffer.
#pragma once

#include "foundation/streams/stream.h"

class CInStreamMemory : public CInStream {
public:
    CInStreamMemory();
    CInStreamMemory(const void* data, int size);
    ~CInStreamMemory() override;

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

    // Borrows the block; attach takes it over (close frees it with codecFree).
    virtual void open(const void* data, int size);
    virtual void attach(void* data, int size);

    const u8* getData() const { return data; }
    int getSize() const { return size; }

private:
    CInStreamMemory(const CInStreamMemory&) = delete;
    CInStreamMemory& operator=(const CInStreamMemory&) = delete;

    const u8* data;
    int size;
    int position;
    int owned;
};

class COutStreamMemory : public COutStream {
public:
    // Closed and growable: the first write allocates.
    COutStreamMemory();
    COutStreamMemory(void* buffer, int capacity);
    ~COutStreamMemory() override;

    int putChar(unsigned char c) override;
    int write(const void* data, int count) override;
    int seek(int offset, int whence) override;
    int tell() override;
    int ok() override;

    virtual int close();
    // Writes into the caller's buffer, which never grows.
    virtual void open(void* buffer, int capacity);

    // Hands the written bytes to an input stream without copying, and closes this stream.
    void detachToInStreamMemory(CInStreamMemory& target);

    const u8* getData() const { return data; }
    int getCapacity() const { return capacity; }
    int getLength() const { return length; }

private:
    COutStreamMemory(const COutStreamMemory&) = delete;
    COutStreamMemory& operator=(const COutStreamMemory&) = delete;

    bool resize(int newCapacity);
    void forget();

    u8* data;
    int capacity;
    int position;
    int length;
    int growable;
};
