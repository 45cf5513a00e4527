#include "foundation/streams/bytes_left.h"

#include "foundation/streams/stream.h"

int bytesLeft(CInStream& in)
{
    const int position = in.tell();
    if (position < 0) {
        return -1;
    }
    // A stream that knows its size answers at once: a packed one would decode all its rest to find the
    // end, and everything up to here again to come back, on every call of a loader that asks per record.
    const int size = in.getLogicalSize();
    if (size >= 0) {
        return size >= position ? size - position : -1;
    }
    if (in.seek(0, 2) != 1) {
        return -1;
    }
    const int end = in.tell();
    if (in.seek(position, 0) != 1 || end < position) {
        return -1;
    }
    return end - position;
}
