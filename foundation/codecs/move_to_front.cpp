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
    for (;;) {
        const int c = in.peek();
        if (c == -1) {
            return 1;
        }
        if (c < 0) {
            return 0;
        }
        const int index = static_cast<int>(static_cast<const u8*>(memchr(order, c, sizeof order)) - order);
        const int written = out.putChar(static_cast<unsigned char>(index));
        if (written != 0) {
            return written == -1 ? 2 : 0;
        }
        if (in.getChar() < 0) {
            return 0;
        }
        moveToFront(order, index);
    }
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
    for (;;) {
        const int index = in.peek();
        if (index == -1) {
            return 1;
        }
        if (index < 0) {
            return 0;
        }
        const int written = out.putChar(order[index]);
        if (written != 0) {
            return written == -1 ? 2 : 0;
        }
        if (in.getChar() < 0) {
            return 0;
        }
        moveToFront(order, index);
    }
}
