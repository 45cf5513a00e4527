// zlib streams (with header and Adler-32 check) as codecs: the library's push interface turned into
// stream-to-stream conversion through two 4 KB staging buffers. All of the library's memory comes
// from the codec allocator.
#pragma once

#include "foundation/codecs/codec.h"

constexpr int kZlibStagingSize = 4096;
constexpr int kZlibDefaultLevel = 1;

struct SZlibState;

void* zlib_alloc(void* opaque, unsigned int items, unsigned int size);
void zlib_free(void* opaque, void* block);
const char* getZlibErrorCodeStr(int code);

class CzLibDecompress : public CCodec {
public:
    CzLibDecompress();
    ~CzLibDecompress() override;

    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    // restart lets a following zlib stream on the same input be decoded.
    int convertContinuousData(CInStream& in, COutStream& out, bool restart) override;
    // 0 when the compressed stream has not reached its end: the data was cut short.
    int end(COutStream& out) override;
    int convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int withEnd) override;

private:
    CzLibDecompress(const CzLibDecompress&) = delete;
    CzLibDecompress& operator=(const CzLibDecompress&) = delete;

    void endLibrary();

    SZlibState* state;
};

class CzLibCompress : public CCodec {
public:
    CzLibCompress();
    ~CzLibCompress() override;

    // Level 1.
    void start() override;
    // Compresses what the input holds; the stream is completed by end.
    int convertData(CInStream& in, COutStream& out) override;
    int end(COutStream& out) override;
    // Always level 1.
    int convertBufferToBuffer(const void* src, int& srcSize, void* dst, int& dstSize, int withEnd) override;
    // level 0 to 9 by the library's scale.
    virtual void startAtStrength(int level);

private:
    CzLibCompress(const CzLibCompress&) = delete;
    CzLibCompress& operator=(const CzLibCompress&) = delete;

    void abandonLibrary();

    SZlibState* state;
};
