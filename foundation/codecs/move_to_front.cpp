#include "foundation/codecs/move_to_front.h"

#include "foundation/streams/stream.h"

#include <cstring>

namespace {

void resetOrder(u8* order)
{
    for (int i = 0; i < 256; ++i) {
        order[i] = static_cast<u8>(i);
    }
}

// The entries before the index move one place back and the entry takes the front.
void moveToFront(u8* order, int index)
{
    const u8 value = order[index];
    memmove(order + 1, order, static_cast<size_t>(index));
    order[0] = value;
}

// One loop for both directions: encoding writes the byte's place in the table, decoding the byte at
// the place read; either way that entry then moves to the front.
int convertThroughOrder(CInStream& in, COutStream& out, u8* order, bool encode)
{
    for (;;) {
        int c = 0;
        int result = 0;
        if (!peekInput(in, c, result)) {
            return result;
        }
        const int index =
            encode ? static_cast<int>(static_cast<const u8*>(memchr(order, c, 256)) - order) : c;
        const u8 output = encode ? static_cast<u8>(index) : order[index];
        const int written = out.putChar(output);
        if (written != 0) {
            return written == -1 ? 2 : 0;
        }
        if (in.getChar() < 0) {
            return 0;
        }
        moveToFront(order, index);
    }
}

}  // namespace

CMoveToFront::CMoveToFront()
{
    start();
}

void CMoveToFront::start()
{
    resetOrder(order);
}

int CMoveToFront::convertData(CInStream& in, COutStream& out)
{
    return convertThroughOrder(in, out, order, true);
}

CUnMoveToFront::CUnMoveToFront()
{
    start();
}

void CUnMoveToFront::start()
{
    resetOrder(order);
}

int CUnMoveToFront::convertData(CInStream& in, COutStream& out)
{
    return convertThroughOrder(in, out, order, false);
}
