// Movie definitions: their bitmaps and fonts, and the cached meshes their ".data" companion brings.
#include "kits/swf/swf_internal.h"

#include <climits>
#include <cstring>

namespace gameswf {

namespace {

// Caps of the companion's counts, each far above what an interface movie needs.
constexpr s32 kMaxMeshSets = 64;
constexpr s32 kMaxLayers = 4096;
constexpr s32 kMaxMeshes = 4096;
constexpr s32 kMaxLineStrips = 65536;
// 4,194,304 values, so the byte count, at two bytes each, still fits in an int.
constexpr s32 kMaxCoordinates = 1 << 22;

// Reads the companion's little-endian values from the file's current position onward. Each read
// returns false when bytes run out, and callers pass that straight up, so the position after a
// failure is not meaningful.
class cached_reader {
public:
    // Finds the end by seeking there and back. If that fails, m_size stays INT_MAX and counts are
    // in practice limited by their caps and by short reads.
    explicit cached_reader(tu_file* in) : m_in(in), m_size(INT_MAX)
    {
        const int start = in->get_position();
        if (start >= 0 && in->go_to_end() == 0) {
            const int end = in->get_position();
            if (end >= start && in->set_position(start) == 0) {
                m_size = end;
            }
        }
    }

    bool read(void* dst, int bytes) { return m_in->read_bytes(dst, bytes) == bytes; }

    bool read_s32(s32& value)
    {
        u8 b[4];
        if (!read(b, 4)) {
            return false;
        }
        // The top byte is shifted as unsigned, since a value of 0x80 or more would overflow a
        // signed int.
        value = static_cast<s32>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<u32>(b[3]) << 24));
        return true;
    }

    bool read_s16(s16& value)
    {
        u8 b[2];
        if (!read(b, 2)) {
            return false;
        }
        // The bytes FF FF give 65535, which the cast turns into -1, the end marker of
        // input_cached_data.
        value = static_cast<s16>(b[0] | (b[1] << 8));
        return true;
    }

    bool read_float(float& value)
    {
        s32 bits;
        if (!read_s32(bits)) {
            return false;
        }
        memcpy(&value, &bits, sizeof value);
        return true;
    }

    // A count that the bytes left can hold (each entry at least min_bytes) and within the cap.
    bool read_count(s32& count, int min_bytes, s32 cap, const char* what)
    {
        if (!read_s32(count)) {
            return false;
        }
        // Measured after the count itself was read, and in 64 bits so the product cannot overflow.
        // With 100 bytes left and entries of at least 8, a count of 12 passes (96) and 13 is
        // refused (104). Refusing negatives here lets callers cast the count to size_t and resize
        // before reading any entry.
        const long long left = static_cast<long long>(m_size) - m_in->get_position();
        if (count < 0 || count > cap || static_cast<long long>(count) * min_bytes > left) {
            kit::log_error("cached data: %s count %d is more than the file can hold", what, count);
            return false;
        }
        return true;
    }

    bool read_coordinates(std::vector<s16>& coords)
    {
        s32 count;
        if (!read_count(count, 2, kMaxCoordinates, "coordinate")) {
            return false;
        }
        coords.resize(static_cast<size_t>(count));
        std::vector<u8> bytes(static_cast<size_t>(count) * 2);
        // One read fetches the whole block, and the loop below assembles the values independently
        // of the host's byte order. A count of 0 skips the read, as data() of an empty vector may
        // be null.
        if (count > 0 && !read(bytes.data(), count * 2)) {
            return false;
        }
        for (s32 i = 0; i < count; ++i) {
            coords[static_cast<size_t>(i)] = static_cast<s16>(bytes[i * 2] | (bytes[i * 2 + 1] << 8));
        }
        return true;
    }

    bool read_layer(cached_layer& layer)
    {
        s32 meshes;
        // The minimum is 1 because an absent mesh takes up just its flag byte.
        if (!read_count(meshes, 1, kMaxMeshes, "mesh")) {
            return false;
        }
        layer.m_meshes.resize(static_cast<size_t>(meshes));
        for (cached_mesh& mesh : layer.m_meshes) {
            u8 present;
            if (!read(&present, 1)) {
                return false;
            }
            // An absent mesh keeps its slot with empty lists, so later meshes still line up with
            // their fill styles.
            mesh.m_present = present != 0;
            if (mesh.m_present && (!read_coordinates(mesh.m_strip) || !read_coordinates(mesh.m_list))) {
                return false;
            }
        }
        s32 strips;
        // The smallest strip is 8 bytes: a 4-byte style and a 4-byte coordinate count of 0.
        if (!read_count(strips, 8, kMaxLineStrips, "line strip")) {
            return false;
        }
        layer.m_lines.resize(static_cast<size_t>(strips));
        for (cached_line_strip& strip : layer.m_lines) {
            if (!read_s32(strip.m_style) || !read_coordinates(strip.m_coords)) {
                return false;
            }
        }
        return true;
    }

    // Reads nested counts: mesh sets, then layers, then meshes and line strips. On failure sets
    // may be partly filled, so the caller has to discard it.
    bool read_shape(std::vector<mesh_set>& sets)
    {
        s32 count;
        if (!read_count(count, 8, kMaxMeshSets, "mesh set")) {
            return false;
        }
        sets.resize(static_cast<size_t>(count));
        for (mesh_set& set : sets) {
            s32 layers;
            // A set needs at least 8 bytes for its tolerance and layer count; a layer needs 8 for
            // its mesh and strip counts.
            if (!read_float(set.m_error_tolerance) || !read_count(layers, 8, kMaxLayers, "layer")) {
                return false;
            }
            set.m_layers.resize(static_cast<size_t>(layers));
            for (cached_layer& layer : set.m_layers) {
                if (!read_layer(layer)) {
                    return false;
                }
            }
        }
        return true;
    }

private:
    tu_file* m_in;
    // The file position of the end, not the number of bytes left.
    int m_size;
};

}  // namespace

movie_definition::movie_definition()
    : m_version(0), m_frame_rate(0), m_frame_count(0), m_background(255, 255, 255, 255)
{
}

movie_definition::~movie_definition() = default;

bitmap_info* movie_definition::get_bitmap_info(int i) const
{
    // The range check comes before the cast, which would turn a negative index into a huge one.
    return i >= 0 && i < get_bitmap_info_count() ? m_bitmaps[static_cast<size_t>(i)].get_ptr() : nullptr;
}

// A font added under an id already in use replaces the earlier one.
void movie_definition::add_font(int id, font* f)
{
    m_fonts[id] = f;
}

font* movie_definition::get_font(int id) const
{
    const auto found = m_fonts.find(id);
    return found != m_fonts.end() ? found->second.get_ptr() : nullptr;
}

character_def* movie_definition::get_character_def(int id) const
{
    const auto found = m_characters.find(id);
    return found != m_characters.end() ? found->second.get_ptr() : nullptr;
}

int movie_definition::get_exported_id(const char* name) const
{
    const auto found = m_exports.find(name);
    return found != m_exports.end() ? found->second : -1;
}

// After the 4-byte header come records of a 2-byte character id, followed by mesh data if the
// character is a shape, until id -1. Success means the end marker was reached. A failure midway
// does not undo the shapes already filled.
bool movie_definition::input_cached_data(tu_file* in)
{
    if (in == nullptr) {
        return false;
    }
    cached_reader reader(in);
    static const u8 kHeader[4] = {'g', 's', 'c', 6};
    u8 header[4];
    if (!reader.read(header, 4)) {
        kit::log_error("the cached data ends in its header");
        return false;
    }
    if (memcmp(header, kHeader, 4) != 0) {
        kit::log_error("the cached data's header is not gsc version 6");
        return false;
    }
    for (;;) {
        s16 id;
        if (!reader.read_s16(id)) {
            kit::log_error("the cached data ends before its end marker");
            return false;
        }
        if (id == -1) {
            return true;
        }
        character_def* def = get_character_def(id);
        // An unknown id ends the read, since without its definition there is no telling whether
        // mesh data follows.
        if (def == nullptr) {
            kit::log_error("the cached data names character %d, which the movie does not have", id);
            return false;
        }
        shape_def* shape = def->to_shape();
        // Characters that are not shapes carry no data here, so the next two bytes are read as
        // another id.
        if (shape == nullptr) {
            continue;
        }
        std::vector<mesh_set> sets;
        if (!reader.read_shape(sets)) {
            kit::log_error("the cached meshes of character %d are cut short or damaged", id);
            return false;
        }
        // Swapped in after a complete read, so a damaged record leaves this shape's earlier meshes
        // as they were. A repeated id replaces the meshes of the previous record.
        shape->m_meshes.swap(sets);
    }
}

}  // namespace gameswf
