#include "foundation/streams/bytes_left.h"

#include "foundation/streams/stream.h"

int bytesLeft(CInStream& in)
{
    const int position = in.tell();
    if (position < 0 || in.seek(0, 2) != 1) {
        return -1;
    }
    const int end = in.tell();
    if (in.seek(position, 0) != 1 || end < position) {
        return -1;
    }
    return end - position;
}
