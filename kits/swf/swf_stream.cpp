/*
 * Decodes SWF values from a byte buffer through one shared cursor. Bit reads take a byte into
 * m_bits and hand it out from the high bit down, while byte reads first call align(), which drops
 * the bits left over. As m_position has already passed the byte being split, dropping them is
 * enough to land on the next whole byte. The packed records are built from these reads, so their
 * fields must be read in stream order.
 */
#include "kits/swf/swf_stream.h"

#include <cstring>

namespace gameswf {

bool swf_stream::skip(size_t count)
{
    align();
    // Comparing with bytes_left() avoids the overflow that m_position + count could have with a
    // huge count.
    if (m_failed || count > bytes_left()) {
        m_failed = true;
        m_position = m_size;
        return false;
    }
    m_position += count;
    return true;
}

u32 swf_stream::read_ubits(int bits)
{
    u32 value = 0;
    for (int i = 0; i < bits; ++i) {
        if (m_bit_count == 0) {
            // Running out midway discards the bits gathered so far and gives 0, not a partial
            // value.
            if (m_position >= m_size) {
                m_failed = true;
                return 0;
            }
            m_bits = m_data[m_position++];
            m_bit_count = 8;
        }
        --m_bit_count;
        value = (value << 1) | ((m_bits >> m_bit_count) & 1);
    }
    return value;
}

s32 swf_stream::read_sbits(int bits)
{
    u32 value = read_ubits(bits);
    // Copies the sign bit upwards: 5 bits 11110 read as 30 and become -2. The bounds keep both
    // shifts valid; a width of 0 gives 0.
    if (bits > 0 && bits < 32 && (value & (1u << (bits - 1))) != 0) {
        value |= ~0u << bits;
    }
    return static_cast<s32>(value);
}

u8 swf_stream::read_u8()
{
    align();
    if (m_failed || bytes_left() < 1) {
        m_failed = true;
        return 0;
    }
    return m_data[m_position++];
}

u16 swf_stream::read_u16()
{
    // Separate statements fix the order of the reads; within one expression it would be
    // unspecified. Bytes 34 12 give 0x1234.
    const u16 low = read_u8();
    const u16 high = read_u8();
    return static_cast<u16>(low | (high << 8));
}

u32 swf_stream::read_u32()
{
    const u32 low = read_u16();
    const u32 high = read_u16();
    return low | (high << 16);
}

std::string swf_stream::read_string()
{
    align();
    const void* end = m_failed ? nullptr : memchr(current(), 0, bytes_left());
    if (end == nullptr) {
        m_failed = true;
        m_position = m_size;
        return std::string();
    }
    std::string text(reinterpret_cast<const char*>(current()), static_cast<const u8*>(end) - current());
    m_position += text.size() + 1;
    return text;
}

std::string swf_stream::read_string_with_length()
{
    const size_t length = read_u8();
    const u8* start = current();
    // A failed length byte reads as 0, but skip() still refuses because the stream is marked
    // failed.
    if (!skip(length)) {
        return std::string();
    }
    std::string text(reinterpret_cast<const char*>(start), length);
    // Some writers count the terminating NUL.
    while (!text.empty() && text.back() == '\0') {
        text.pop_back();
    }
    return text;
}

void swf_stream::read_rect(rect* r)
{
    align();
    const int bits = static_cast<int>(read_ubits(5));
    r->m_x_min = static_cast<float>(read_sbits(bits));
    r->m_x_max = static_cast<float>(read_sbits(bits));
    r->m_y_min = static_cast<float>(read_sbits(bits));
    r->m_y_max = static_cast<float>(read_sbits(bits));
    align();
}

void swf_stream::read_matrix(matrix* m)
{
    align();
    m->set_identity();
    if (read_ubits(1) != 0) {
        const int bits = static_cast<int>(read_ubits(5));
        // 16.16 fixed point: a raw 98304 gives 1.5. Without this block the identity's scale stays.
        m->m_[0][0] = read_sbits(bits) / 65536.0f;
        m->m_[1][1] = read_sbits(bits) / 65536.0f;
    }
    if (read_ubits(1) != 0) {
        const int bits = static_cast<int>(read_ubits(5));
        m->m_[1][0] = read_sbits(bits) / 65536.0f;
        m->m_[0][1] = read_sbits(bits) / 65536.0f;
    }
    // The translation has no presence flag and is not scaled down.
    const int bits = static_cast<int>(read_ubits(5));
    m->m_[0][2] = static_cast<float>(read_sbits(bits));
    m->m_[1][2] = static_cast<float>(read_sbits(bits));
    align();
}

void swf_stream::read_cxform(cxform* cx, bool with_alpha)
{
    align();
    cx->set_identity();
    const bool has_add = read_ubits(1) != 0;
    const bool has_mult = read_ubits(1) != 0;
    const int bits = static_cast<int>(read_ubits(4));
    const int channels = with_alpha ? 4 : 3;
    // The add flag comes first, yet the multipliers precede the add terms. A raw 128 multiplies by
    // 0.5.
    if (has_mult) {
        for (int i = 0; i < channels; ++i) {
            cx->m_[i][0] = read_sbits(bits) / 256.0f;
        }
    }
    if (has_add) {
        for (int i = 0; i < channels; ++i) {
            cx->m_[i][1] = static_cast<float>(read_sbits(bits));
        }
    }
    align();
}

rgba swf_stream::read_rgb()
{
    const u8 r = read_u8();
    const u8 g = read_u8();
    const u8 b = read_u8();
    return rgba(r, g, b, 255);
}

rgba swf_stream::read_rgba()
{
    rgba color = read_rgb();
    color.m_a = read_u8();
    return color;
}

}  // namespace gameswf
