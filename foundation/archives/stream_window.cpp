/*
 * Sequential reads keep their own offset into the window, and place() turns it into an inner
 * position just before bytes are taken, so other users may move the inner stream between calls.
 * Seeking changes only that offset. After close() the inner pointer is null: reads then give -2,
 * while the end of the window gives -1.
 */
#include "foundation/archives/stream_window.h"

CInStreamWindow::CInStreamWindow(CInStream& innerStream, int windowStart, int windowSize)
    : inner(&innerStream), start(windowStart), size(windowSize < 0 ? 0 : windowSize), position(0)
{
}

int CInStreamWindow::close()
{
    inner = nullptr;
    return 1;
}

bool CInStreamWindow::place()
{
    if (inner == nullptr) {
        return false;
    }
    // With start 288 and position 10 the inner stream must stand at 298; the seek is skipped when
    // it already does.
    const int target = start + position;
    return inner->tell() == target || inner->seek(target, 0) != 0;
}

int CInStreamWindow::getChar()
{
    // A successful peek has already placed the inner stream, so the character can be taken
    // directly.
    const int c = peek();
    if (c >= 0) {
        inner->getChar();
        ++position;
    }
    return c;
}

int CInStreamWindow::getCharAt(int where)
{
    if (inner == nullptr) {
        return -2;
    }
    if (where < 0 || where >= size) {
        return -1;
    }
    return inner->getCharAt(start + where);
}

int CInStreamWindow::peek()
{
    if (inner == nullptr) {
        return -2;
    }
    if (position >= size) {
        return -1;
    }
    if (!place()) {
        return -2;
    }
    return inner->peek();
}

int CInStreamWindow::read(void* buffer, int count)
{
    if (inner == nullptr) {
        return -2;
    }
    if (position >= size) {
        return -1;
    }
    // With size 100 and position 90, a request for 20 bytes becomes 10.
    if (count > size - position) {
        count = size - position;
    }
    if (count <= 0) {
        return 0;
    }
    if (!place()) {
        return -2;
    }
    const int got = inner->read(buffer, count);
    if (got > 0) {
        position += got;
    }
    return got;
}

int CInStreamWindow::seek(int offset, int whence)
{
    if (inner == nullptr) {
        return 0;
    }
    return seekTarget(offset, whence, position, size, position) ? 1 : 0;
}

int CInStreamWindow::tell()
{
    return inner != nullptr ? position : -1;
}

int CInStreamWindow::ok()
{
    return inner != nullptr ? inner->ok() : 0;
}

int CInStreamWindow::eof()
{
    if (inner == nullptr) {
        return -1;
    }
    return position >= size ? 1 : 0;
}
