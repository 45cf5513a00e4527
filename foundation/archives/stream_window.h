// A stretch of another stream seen as a stream of its own: it starts at 0 and ends where the stretch
// ends, so a reader handed one part of a file cannot read into the next.
#pragma once

#include "foundation/streams/stream.h"

class CInStreamWindow : public CInStream {
public:
    // The stretch from start (a position of the inner stream) for size bytes; the inner stream stays
    // its owner's.
    CInStreamWindow(CInStream& inner, int start, int size);

    int close() override;
    int getChar() override;
    int getCharAt(int position) override;
    int peek() override;
    int read(void* buffer, int count) override;
    int seek(int offset, int whence) override;
    int tell() override;
    int ok() override;
    int eof() override;

    int getSize() const { return size; }

private:
    CInStreamWindow(const CInStreamWindow&) = delete;
    CInStreamWindow& operator=(const CInStreamWindow&) = delete;

    // Puts the inner stream at the window's position; false when it cannot go there.
    bool place();

    CInStream* inner;
    int start;
    int size;
    int position;
};
