// Reads the SWF file layout from bytes in memory: little-endian values, bit fields, and the packed
// records (rectangles, matrices, colour transforms). Nothing is read past the end: a read that
// would is refused, gives zeros and marks the stream failed.
#pragma once

#include "kits/swf/gameswf_types.h"

#include <cstddef>
#include <string>

namespace gameswf {

class swf_stream {
public:
    swf_stream(const u8* data, size_t size) : m_data(data), m_size(size), m_position(0), m_bits(0), m_bit_count(0), m_failed(false) {}

    bool failed() const { return m_failed; }
    void fail() { m_failed = true; }
    size_t get_position() const { return m_position; }
    size_t bytes_left() const { return m_size - m_position; }
    const u8* current() const { return m_data + m_position; }
    // False (and failed) when fewer than count bytes are left.
    bool skip(size_t count);

    void align() { m_bit_count = 0; }
    u32 read_ubits(int bits);
    s32 read_sbits(int bits);
    u8 read_u8();
    u16 read_u16();
    s16 read_s16() { return static_cast<s16>(read_u16()); }
    u32 read_u32();
    // A NUL-terminated string; failed when no NUL comes before the end.
    std::string read_string();
    // A string of a length byte and that many bytes.
    std::string read_string_with_length();

    void read_rect(rect* r);
    void read_matrix(matrix* m);
    void read_cxform(cxform* cx, bool with_alpha);
    rgba read_rgb();
    rgba read_rgba();

private:
    const u8* m_data;
    size_t m_size;
    size_t m_position;
    u32 m_bits;
    int m_bit_count;
    bool m_failed;
};

}  // namespace gameswf
