/*
 * Wraps the program's file functions so that a missing function or a closed file gives a harmless
 * result instead of a call. Closing happens at most once, by hand or in the destructor.
 */
#include "kits/swf/gameswf_file.h"

namespace gameswf {

tu_file::tu_file(void* appdata, read_func read, write_func write, seek_func seek, seek_to_end_func seek_to_end,
                 tell_func tell, get_eof_func get_eof, close_func close)
    : m_data(appdata), m_read(read), m_write(write), m_seek(seek), m_seek_to_end(seek_to_end), m_tell(tell),
      m_get_eof(get_eof), m_close(close), m_closed(false)
{
}

tu_file::~tu_file()
{
    close();
}

int tu_file::read_bytes(void* dst, int bytes)
{
    if (m_closed || m_read == nullptr || bytes <= 0) {
        return 0;
    }
    const int got = m_read(dst, bytes, m_data);
    // Error codes below zero become 0, so callers can add up the result as a byte count.
    return got < 0 ? 0 : got;
}

int tu_file::write_bytes(const void* src, int bytes)
{
    return m_closed || m_write == nullptr || bytes <= 0 ? 0 : m_write(src, bytes, m_data);
}

int tu_file::set_position(int position)
{
    return m_closed || m_seek == nullptr ? -1 : m_seek(position, m_data);
}

int tu_file::go_to_end()
{
    return m_closed || m_seek_to_end == nullptr ? -1 : m_seek_to_end(m_data);
}

int tu_file::get_position() const
{
    return m_closed || m_tell == nullptr ? -1 : m_tell(m_data);
}

bool tu_file::get_eof()
{
    // A closed file, or one without this function, counts as ended, so loops that wait for the end
    // stop.
    return m_closed || m_get_eof == nullptr || m_get_eof(m_data);
}

int tu_file::close()
{
    if (m_closed) {
        return 0;
    }
    // Set before the callback runs, so the destructor does not close the handle again.
    m_closed = true;
    return m_close != nullptr ? m_close(m_data) : 0;
}

}  // namespace gameswf
