// Reads a movie file into a movie definition: the header (plain or zlib-compressed), then the tags
// the kit shows; the others are skipped by their length. Every length, count and size is checked
// against the bytes that are left before it is used.
#include "kits/swf/gameswf_host.h"
#include "kits/swf/swf_decode.h"
#include "kits/swf/swf_internal.h"
#include "kits/swf/swf_stream.h"

#include <cstring>
#include <memory>
#include <new>

namespace gameswf {

namespace {

// The largest movie the kit takes, packed or unpacked: far above any interface movie, far below
// what the console's memory could hold twice.
constexpr u32 kMaxMovieBytes = 16u << 20;
constexpr size_t kReadPiece = 64u << 10;

// The values are the tag numbers of the SWF format, compared with the code taken from each tag's
// header, so they must not be renumbered.
enum tag_code {
    TAG_END = 0,
    TAG_SHOW_FRAME = 1,
    TAG_DEFINE_SHAPE = 2,
    TAG_PLACE_OBJECT = 4,
    TAG_REMOVE_OBJECT = 5,
    TAG_DEFINE_BITS = 6,
    TAG_DEFINE_BUTTON = 7,
    TAG_JPEG_TABLES = 8,
    TAG_SET_BACKGROUND_COLOR = 9,
    TAG_DEFINE_FONT = 10,
    TAG_DO_ACTION = 12,
    TAG_DEFINE_FONT_INFO = 13,
    TAG_DEFINE_BITS_LOSSLESS = 20,
    TAG_DEFINE_BITS_JPEG2 = 21,
    TAG_DEFINE_SHAPE2 = 22,
    TAG_PLACE_OBJECT2 = 26,
    TAG_REMOVE_OBJECT2 = 28,
    TAG_DEFINE_SHAPE3 = 32,
    TAG_DEFINE_BUTTON2 = 34,
    TAG_DEFINE_BITS_JPEG3 = 35,
    TAG_DEFINE_BITS_LOSSLESS2 = 36,
    TAG_DEFINE_EDIT_TEXT = 37,
    TAG_DEFINE_SPRITE = 39,
    TAG_DEFINE_FONT2 = 48,
    TAG_EXPORT_ASSETS = 56,
    TAG_DEFINE_FONT_INFO2 = 62,
    TAG_PLACE_OBJECT3 = 70,
    TAG_DEFINE_FONT3 = 75,
    TAG_DEFINE_SHAPE4 = 83,
};

// Grows the buffer a piece at a time until a read gives nothing, so it needs no size from the file
// object. A zero or negative count ends the reading as success; a cut file is found later, when
// read compares the bytes with the header.
bool read_whole_file(tu_file* in, std::vector<u8>& bytes, std::string& error)
{
    bytes.clear();
    for (;;) {
        const size_t had = bytes.size();
        // Tested before each piece, so the buffer never grows by more than one piece past the
        // limit, even for an endless source.
        if (had > kMaxMovieBytes) {
            error = "the file is larger than the kit takes";
            return false;
        }
        bytes.resize(had + kReadPiece);
        const int got = in->read_bytes(bytes.data() + had, static_cast<int>(kReadPiece));
        bytes.resize(had + static_cast<size_t>(got > 0 ? got : 0));
        if (got <= 0) {
            return true;
        }
    }
}

}  // namespace

// Fills one movie_definition from the file's bytes. read checks the header, read_tags splits the
// body into tags, read_tag hands each tag to its reader, and read_sprite calls read_tags again for
// a sprite's own tags. Readers return false to stop the whole load, with a reason in m_error or
// none, in which case read_tags supplies a general one. The definition is borrowed and may be half
// filled after a failure.
class movie_reader {
public:
    explicit movie_reader(movie_definition* def) : m_def(def) {}
    void set_name(const std::string& name) { m_def->m_name = name; }

    bool read(const std::vector<u8>& file, std::string& error);

private:
    // The tags of the main timeline (sprite null) or of a sprite's.
    bool read_tags(swf_stream& in, std::vector<movie_definition::place_info>& frame, sprite_def* sprite);
    bool read_tag(int code, swf_stream& body, std::vector<movie_definition::place_info>& frame, bool first_frame,
                  sprite_def* sprite);
    bool read_exports(swf_stream& in);
    bool keep_frame(sprite_def* sprite, const std::vector<movie_definition::place_info>& frame);
    bool read_shape(int code, swf_stream& in);
    bool read_styles(int version, swf_stream& in, style_layer& layer);
    bool read_fill(int version, swf_stream& in, fill_style& fill);
    bool read_lossless(bool with_alpha, swf_stream& in);
    bool read_jpeg(int code, swf_stream& in);
    bool read_button(int code, swf_stream& in);
    bool read_font(int code, swf_stream& in);
    bool read_edit_text(swf_stream& in);
    bool read_sprite(swf_stream& in);
    bool read_place(int code, swf_stream& in, std::vector<movie_definition::place_info>& frame);
    void add_bitmap(int id, image::image_base* im);
    void define(int id, character_def* def) { m_def->m_characters[id] = def; }

    movie_definition* m_def;
    size_t m_frame_entries = 0;  // placed objects kept over all sprite frames
    std::vector<u8> m_jpeg_tables;
    std::string m_error;
};

bool movie_reader::read(const std::vector<u8>& file, std::string& error)
{
    if (file.size() < 8) {
        error = "the header is cut short";
        return false;
    }
    const bool compressed = file[0] == 'C';
    if ((file[0] != 'F' && file[0] != 'C') || file[1] != 'W' || file[2] != 'S') {
        error = "it is not a movie (bad signature)";
        return false;
    }
    m_def->m_version = file[3];
    const u32 length = static_cast<u32>(file[4]) | (static_cast<u32>(file[5]) << 8) |
                       (static_cast<u32>(file[6]) << 16) | (static_cast<u32>(file[7]) << 24);
    // The stated size counts the eight header bytes and, for a packed movie, is the size after
    // inflating. Checking it here keeps the subtraction below from wrapping and bounds the inflate
    // buffer.
    if (length < 8 || length > kMaxMovieBytes) {
        error = "the header states a size of " + std::to_string(length) + " bytes";
        return false;
    }
    const size_t body_size = length - 8;
    std::vector<u8> inflated;
    const u8* body = file.data() + 8;
    if (compressed) {
        inflated.resize(body_size);
        if (!inflate_exact(file.data() + 8, file.size() - 8, inflated.data(), body_size, true)) {
            error = "the compressed body does not inflate to the " + std::to_string(body_size) +
                    " bytes its header states";
            return false;
        }
        body = inflated.data();
    } else if (file.size() < length) {
        error = "the file is " + std::to_string(file.size()) + " bytes where its header states " +
                std::to_string(length);
        return false;
    }
    swf_stream in(body, body_size);
    in.read_rect(&m_def->m_frame_size);
    // The rate is 8.8 fixed point: 0x1E00 is 7680, and 7680 / 256 gives 30 frames a second.
    m_def->m_frame_rate = in.read_u16() / 256.0f;
    m_def->m_frame_count = in.read_u16();
    if (in.failed()) {
        error = "the header is cut short";
        return false;
    }
    if (!read_tags(in, m_def->m_first_frame, nullptr)) {
        error = m_error;
        return false;
    }
    return true;
}

// The frame argument is the running display list: place and remove tags change it in order, and
// each shown frame of a sprite takes a copy. The main timeline takes no copies, since its list
// stops changing after the first shown frame.
bool movie_reader::read_tags(swf_stream& in, std::vector<movie_definition::place_info>& frame, sprite_def* sprite)
{
    bool first_frame = true;
    while (in.bytes_left() > 0) {
        const u16 header = in.read_u16();
        // The upper ten bits are the code, the lower six the length: 0x0243 is code 9 with 3
        // bytes. A length of 63 means the true length follows in 32 bits.
        const int code = header >> 6;
        size_t length = header & 0x3F;
        if (length == 0x3F) {
            length = in.read_u32();
        }
        if (in.failed() || length > in.bytes_left()) {
            m_error = "tag " + std::to_string(code) + " of " + std::to_string(length) + " bytes runs past the end";
            return false;
        }
        // The tag gets a stream of its own and the outer one moves past it first. A reader may
        // thus leave bytes unread without losing the next tag, and an overrun shows as a failed
        // body instead of eating into that tag.
        swf_stream body(in.current(), length);
        in.skip(length);
        if (code == TAG_END) {
            break;
        }
        if (code == TAG_SHOW_FRAME) {
            first_frame = false;
            // The list is not cleared after the copy, so the next frame starts from what this one
            // shows.
            if (sprite != nullptr && !keep_frame(sprite, frame)) {
                return false;
            }
            continue;
        }
        // The body's state is tested as well because some cases, such as the background colour,
        // return true without looking at it.
        if (!read_tag(code, body, frame, first_frame, sprite) || body.failed()) {
            // The innermost reason wins: an error inside a sprite's tags is not overwritten when
            // the sprite tag itself fails.
            if (m_error.empty()) {
                m_error = "tag " + std::to_string(code) + " is broken";
            }
            return false;
        }
    }
    // A sprite whose tags end without showing a frame still shows what they placed.
    return sprite == nullptr || !sprite->m_frames.empty() || keep_frame(sprite, frame);
}

bool movie_reader::keep_frame(sprite_def* sprite, const std::vector<movie_definition::place_info>& frame)
{
    // Each kept frame is a full copy of the list, so a short file could otherwise ask for very
    // much memory. The extra one charges empty frames too, so a long run of bare show-frame tags
    // also meets the limit. Three objects over 100 frames cost 400. The count runs over all
    // sprites of the movie together.
    m_frame_entries += frame.size() + 1;
    if (m_frame_entries > kits::swf::kMaxSpriteFrameEntries) {
        m_error = "the sprites' frames place more than " + std::to_string(kits::swf::kMaxSpriteFrameEntries) + " objects";
        return false;
    }
    sprite->m_frames.push_back(frame);
    return true;
}

bool movie_reader::read_exports(swf_stream& in)
{
    const int count = in.read_u16();
    for (int i = 0; i < count && !in.failed(); ++i) {
        const int id = in.read_u16();
        const std::string name = in.read_string();
        if (!in.failed()) {
            m_def->m_exports[name] = id;
        }
    }
    return !in.failed();
}

bool movie_reader::read_tag(int code, swf_stream& body, std::vector<movie_definition::place_info>& frame,
                            bool first_frame, sprite_def* sprite)
{
    const bool top_level = sprite == nullptr;
    switch (code) {
    case TAG_PLACE_OBJECT:
    case TAG_PLACE_OBJECT2:
    case TAG_PLACE_OBJECT3:
    case TAG_REMOVE_OBJECT:
    case TAG_REMOVE_OBJECT2:
        // The main timeline's later frames are not played; a sprite's are, when actions go to them.
        return (!first_frame && top_level) || read_place(code, body, frame);
    case TAG_DO_ACTION:
        // Only first frames play their actions, once (the main timeline's on its first advance, a
        // sprite's when an instance is placed).
        if (first_frame) {
            std::vector<u8> actions;
            if (!read_action_block(body, actions)) {
                return false;
            }
            (top_level ? m_def->m_first_frame_actions : sprite->m_first_frame_actions).push_back(actions);
        }
        return true;
    default:
        break;
    }
    // Definition tags inside a sprite are passed over. This also bounds the recursion: a sprite
    // tag within a sprite never reaches read_sprite, so read_tags runs at most two levels deep.
    if (!top_level) {
        return true;
    }
    switch (code) {
    case TAG_DEFINE_SHAPE:
    case TAG_DEFINE_SHAPE2:
    case TAG_DEFINE_SHAPE3:
    case TAG_DEFINE_SHAPE4:
        return read_shape(code, body);
    case TAG_SET_BACKGROUND_COLOR:
        m_def->m_background = body.read_rgb();
        return true;
    case TAG_JPEG_TABLES:
        m_jpeg_tables.assign(body.current(), body.current() + body.bytes_left());
        return true;
    case TAG_DEFINE_BITS:
    case TAG_DEFINE_BITS_JPEG2:
    case TAG_DEFINE_BITS_JPEG3:
        return read_jpeg(code, body);
    case TAG_DEFINE_BITS_LOSSLESS:
    case TAG_DEFINE_BITS_LOSSLESS2:
        return read_lossless(code == TAG_DEFINE_BITS_LOSSLESS2, body);
    case TAG_DEFINE_BUTTON:
    case TAG_DEFINE_BUTTON2:
        return read_button(code, body);
    case TAG_DEFINE_FONT:
    case TAG_DEFINE_FONT2:
    case TAG_DEFINE_FONT3:
    case TAG_DEFINE_FONT_INFO:
    case TAG_DEFINE_FONT_INFO2:
        return read_font(code, body);
    case TAG_DEFINE_EDIT_TEXT:
        return read_edit_text(body);
    case TAG_DEFINE_SPRITE:
        return read_sprite(body);
    case TAG_EXPORT_ASSETS:
        return read_exports(body);
    default:
        return true;
    }
}

// The shape records have no length field, so each must be read at its exact width; one wrong bit
// misreads all that follow. The shape is defined only after the whole walk succeeds.
bool movie_reader::read_shape(int code, swf_stream& in)
{
    const int version = code == TAG_DEFINE_SHAPE ? 1 : code == TAG_DEFINE_SHAPE2 ? 2 : code == TAG_DEFINE_SHAPE3 ? 3 : 4;
    const int id = in.read_u16();
    smart_ptr<shape_def> shape = new shape_def(m_def);
    in.read_rect(&shape->m_bounds);
    if (version == 4) {
        rect edges;
        in.read_rect(&edges);
        in.read_u8();
    }
    shape->m_styles.emplace_back();
    if (!read_styles(version, in, shape->m_styles.back())) {
        return false;
    }
    in.align();
    int fill_bits = static_cast<int>(in.read_ubits(4));
    int line_bits = static_cast<int>(in.read_ubits(4));
    // Only the style changes matter to the kit; edges are walked to find them.
    while (!in.failed()) {
        if (in.read_ubits(1) == 0) {
            // A record starting with a 0 bit changes state, and all five flags clear end the
            // shape. From the lowest bit the flags are move, first fill, second fill, line and new
            // styles, and the fields follow in that order.
            const u32 flags = in.read_ubits(5);
            if (flags == 0) {
                break;
            }
            if ((flags & 1) != 0) {
                const int bits = static_cast<int>(in.read_ubits(5));
                in.read_sbits(bits);
                in.read_sbits(bits);
            }
            in.read_ubits((flags & 2) != 0 ? fill_bits : 0);
            in.read_ubits((flags & 4) != 0 ? fill_bits : 0);
            in.read_ubits((flags & 8) != 0 ? line_bits : 0);
            if ((flags & 16) != 0) {
                shape->m_styles.emplace_back();
                if (!read_styles(version, in, shape->m_styles.back())) {
                    return false;
                }
                fill_bits = static_cast<int>(in.read_ubits(4));
                line_bits = static_cast<int>(in.read_ubits(4));
            }
            continue;
        }
        const bool straight = in.read_ubits(1) != 0;
        // The width is stored less two: a stored 3 means 5-bit deltas. A curve has four of them, a
        // slanted line two, and a level or upright line one, after a bit that tells which.
        const int bits = static_cast<int>(in.read_ubits(4)) + 2;
        if (!straight) {
            for (int i = 0; i < 4; ++i) {
                in.read_sbits(bits);
            }
        } else if (in.read_ubits(1) != 0) {
            in.read_sbits(bits);
            in.read_sbits(bits);
        } else {
            in.read_ubits(1);
            in.read_sbits(bits);
        }
    }
    if (in.failed()) {
        return false;
    }
    define(id, shape.get_ptr());
    return true;
}

bool movie_reader::read_styles(int version, swf_stream& in, style_layer& layer)
{
    // 255 is an escape for a 16-bit count from version 2 on; in version 1 it is the count itself.
    size_t count = in.read_u8();
    if (count == 0xFF && version >= 2) {
        count = in.read_u16();
    }
    // Every style takes at least a byte.
    if (in.failed() || count > in.bytes_left()) {
        return false;
    }
    layer.m_fills.resize(count);
    for (fill_style& fill : layer.m_fills) {
        if (!read_fill(version, in, fill)) {
            return false;
        }
    }
    count = in.read_u8();
    if (count == 0xFF && version >= 2) {
        count = in.read_u16();
    }
    if (in.failed() || count > in.bytes_left()) {
        return false;
    }
    layer.m_lines.resize(count);
    for (line_style& line : layer.m_lines) {
        line.m_width = in.read_u16();
        if (version < 4) {
            line.m_color = version >= 3 ? in.read_rgba() : in.read_rgb();
            continue;
        }
        // Version 4 lines carry 16 flag bits, read here as 2 + 2 + 1 + 11; of them only the join
        // and the fill flag change what follows. Join 2 is a mitre and brings a 16-bit limit, and
        // a filled line takes the fill's colour in place of one of its own.
        in.read_ubits(2);
        const u32 join = in.read_ubits(2);
        const bool has_fill = in.read_ubits(1) != 0;
        in.read_ubits(11);
        if (join == 2) {
            in.read_u16();
        }
        if (has_fill) {
            fill_style fill;
            if (!read_fill(version, in, fill)) {
                return false;
            }
            line.m_color = fill.m_color;
        } else {
            line.m_color = in.read_rgba();
        }
    }
    return !in.failed();
}

bool movie_reader::read_fill(int version, swf_stream& in, fill_style& fill)
{
    const int type = in.read_u8();
    fill.m_kind = fill_style::SOLID;
    fill.m_clamp = false;
    fill.m_smooth = true;
    if (type == 0x00) {
        fill.m_color = version >= 3 ? in.read_rgba() : in.read_rgb();
        return true;
    }
    if (type == 0x10 || type == 0x12 || type == 0x13) {
        // Gradients show as their first colour.
        fill.m_kind = fill_style::GRADIENT;
        matrix unused;
        in.read_matrix(&unused);
        const int count = in.read_u8() & 0x0F;
        for (int i = 0; i < count; ++i) {
            in.read_u8();
            const rgba color = version >= 3 ? in.read_rgba() : in.read_rgb();
            if (i == 0) {
                fill.m_color = color;
            }
        }
        if (type == 0x13) {
            in.read_u16();
        }
        return true;
    }
    if (type >= 0x40 && type <= 0x43) {
        fill.m_kind = fill_style::BITMAP;
        const int id = in.read_u16();
        matrix m;
        in.read_matrix(&m);
        // The file's matrix takes bitmap pixels to shape space; the inverse kept here takes shape
        // coordinates to bitmap pixels.
        fill.m_bitmap_matrix.set_inverse(m);
        // The type's low bit means clamp and the values below 0x42 mean smoothing: 0x40 repeats
        // and smooths, 0x43 clamps and does not smooth.
        fill.m_clamp = (type & 1) != 0;
        fill.m_smooth = type < 0x42;
        // The lookup happens now, so the bitmap's tag must come before the shape's; an unknown id
        // leaves a null bitmap, and the shape still loads.
        character_def* def = m_def->get_character_def(id);
        fill.m_bitmap = def != nullptr ? def->get_bitmap() : nullptr;
        return true;
    }
    // A fill's length is not stored, so there is no way to step over an unknown type and find the
    // next style.
    m_error = "fill style type " + std::to_string(type) + " is unknown";
    return false;
}

// Takes over im and deletes it once the render function returns, so a handler must copy the pixels
// it needs.
void movie_reader::add_bitmap(int id, image::image_base* im)
{
    bitmap_info* bitmap = im->m_type == image::image_base::RGB
                              ? render::create_bitmap_info_rgb(static_cast<image::rgb*>(im))
                              : render::create_bitmap_info_rgba(static_cast<image::rgba*>(im));
    delete im;
    if (bitmap == nullptr) {
        bitmap = new bitmap_info;
    }
    m_def->m_bitmaps.push_back(bitmap);
    define(id, new bitmap_character_def(m_def, bitmap));
}

bool movie_reader::read_lossless(bool with_alpha, swf_stream& in)
{
    const int id = in.read_u16();
    const int format = in.read_u8();
    const int width = in.read_u16();
    const int height = in.read_u16();
    const int table_size = format == 3 ? in.read_u8() + 1 : 0;
    if (in.failed()) {
        return false;
    }
    // The side limit comes before the sizes below are worked out, so the products are formed only
    // from limited sides.
    if (width < 1 || height < 1 || width > image::kMaxSide || height > image::kMaxSide) {
        m_error = "bitmap " + std::to_string(id) + " of " + std::to_string(width) + "x" + std::to_string(height) +
                  " pixels is empty or too large";
        return false;
    }
    const size_t table_entry = with_alpha ? 4 : 3;
    // Rows of formats 3 and 4 are padded to four bytes. An indexed 5x2 image with 16 colours and
    // no alpha needs 16 * 3 + 8 * 2 = 64 bytes; in format 4 a row of 5 pixels takes 10 bytes,
    // padded to 12.
    size_t expected = 0;
    if (format == 3) {
        expected = table_size * table_entry + static_cast<size_t>((width + 3) & ~3) * height;
    } else if (format == 4 && !with_alpha) {
        expected = static_cast<size_t>((width * 2 + 3) & ~3) * height;
    } else if (format == 5) {
        expected = static_cast<size_t>(width) * height * 4;
    } else {
        m_error = "bitmap " + std::to_string(id) + " has the unknown format " + std::to_string(format);
        return false;
    }
    std::unique_ptr<u8[]> pixels(new (std::nothrow) u8[expected]);
    if (pixels == nullptr || !inflate_exact(in.current(), in.bytes_left(), pixels.get(), expected, false)) {
        m_error = "bitmap " + std::to_string(id) + " does not inflate to its size";
        return false;
    }
    image::rgba* im_rgba = with_alpha ? image::create_rgba(width, height) : nullptr;
    image::rgb* im_rgb = with_alpha ? nullptr : image::create_rgb(width, height);
    image::image_base* im = with_alpha ? static_cast<image::image_base*>(im_rgba) : im_rgb;
    if (im == nullptr) {
        m_error = "no memory for bitmap " + std::to_string(id);
        return false;
    }
    const u8* table = pixels.get();
    const u8* rows = pixels.get() + table_size * table_entry;
    const int bpp = with_alpha ? 4 : 3;
    for (int y = 0; y < height; ++y) {
        u8* out = im->m_data + y * im->m_pitch;
        for (int x = 0; x < width; ++x, out += bpp) {
            // Opaque black stays for an index past the colour table, which the data can hold when
            // the table has fewer than 256 entries.
            u8 c[4] = {0, 0, 0, 255};
            if (format == 3) {
                const int index = rows[y * ((width + 3) & ~3) + x];
                if (index < table_size) {
                    memcpy(c, table + index * table_entry, table_entry);
                }
            } else if (format == 4) {
                const u8* p = rows + y * ((width * 2 + 3) & ~3) + x * 2;
                const int pixel = (p[0] << 8) | p[1];
                // Spreads five bits over the byte range: 31 gives 255 and 16 gives 131. The top
                // bit of the pixel is not used.
                c[0] = static_cast<u8>(((pixel >> 10) & 31) * 255 / 31);
                c[1] = static_cast<u8>(((pixel >> 5) & 31) * 255 / 31);
                c[2] = static_cast<u8>((pixel & 31) * 255 / 31);
            } else {
                const u8* p = pixels.get() + (static_cast<size_t>(y) * width + x) * 4;
                // Stored as alpha, red, green, blue; without alpha the first byte is ignored.
                c[0] = p[1], c[1] = p[2], c[2] = p[3], c[3] = with_alpha ? p[0] : 255;
            }
            memcpy(out, c, static_cast<size_t>(bpp));
        }
    }
    add_bitmap(id, im);
    return true;
}

bool movie_reader::read_jpeg(int code, swf_stream& in)
{
    const int id = in.read_u16();
    // The image runs to the end of the tag, except in the kind with alpha, which states the JPEG's
    // length because the packed alpha follows it.
    size_t jpeg_size = in.bytes_left();
    if (code == TAG_DEFINE_BITS_JPEG3) {
        jpeg_size = in.read_u32();
        if (in.failed() || jpeg_size > in.bytes_left()) {
            m_error = "bitmap " + std::to_string(id) + " states more JPEG bytes than it holds";
            return false;
        }
    }
    const u8* jpeg = in.current();
    // Only this kind leaves its tables to the shared tables tag, which must therefore come earlier
    // in the file.
    const bool with_tables = code == TAG_DEFINE_BITS;
    image::rgb* decoded = decode_jpeg(with_tables ? m_jpeg_tables.data() : nullptr,
                                      with_tables ? m_jpeg_tables.size() : 0, jpeg, jpeg_size);
    if (decoded == nullptr) {
        m_error = "bitmap " + std::to_string(id) + " is not a JPEG image the kit can decode";
        return false;
    }
    std::unique_ptr<image::rgb> im(decoded);
    if (code != TAG_DEFINE_BITS_JPEG3) {
        add_bitmap(id, im.release());
        return true;
    }
    in.skip(jpeg_size);
    const size_t pixels = static_cast<size_t>(im->m_width) * im->m_height;
    std::unique_ptr<u8[]> alpha(new (std::nothrow) u8[pixels]);
    image::rgba* out = image::create_rgba(im->m_width, im->m_height);
    if (alpha == nullptr || out == nullptr || !inflate_exact(in.current(), in.bytes_left(), alpha.get(), pixels, false)) {
        delete out;
        m_error = "the alpha of bitmap " + std::to_string(id) + " does not inflate to its size";
        return false;
    }
    for (size_t i = 0; i < pixels; ++i) {
        memcpy(out->m_data + i * 4, im->m_data + i * 3, 3);
        out->m_data[i * 4 + 3] = alpha[i];
    }
    add_bitmap(id, out);
    return true;
}

namespace {

// Filters are not drawn; their records are only stepped over.
bool skip_filters(swf_stream& in)
{
    // Each filter starts with a type byte, and the type decides how its length is found. Types 4
    // and 7 add five bytes a colour: 3 colours skip 3 * 5 + 19 = 34 bytes. For type 5 a 3x3 matrix
    // skips 8 + 36 + 5 = 49. An unknown type fails the stream because the next filter can't be
    // found.
    const int count = in.read_u8();
    for (int i = 0; i < count && !in.failed(); ++i) {
        switch (in.read_u8()) {
        case 0: in.skip(23); break;
        case 1: in.skip(9); break;
        case 2: in.skip(15); break;
        case 3: in.skip(27); break;
        case 4:
        case 7: {
            const size_t colors = in.read_u8();
            in.skip(colors * 5 + 19);
            break;
        }
        case 5: {
            const size_t columns = in.read_u8();
            const size_t rows = in.read_u8();
            in.skip(8 + columns * rows * 4 + 5);
            break;
        }
        case 6: in.skip(80); break;
        default: in.fail(); break;
        }
    }
    return !in.failed();
}

}  // namespace

bool movie_reader::read_button(int code, swf_stream& in)
{
    const int id = in.read_u16();
    smart_ptr<button_def> button = new button_def(m_def);
    int action_offset = 0;
    if (code == TAG_DEFINE_BUTTON2) {
        in.read_u8();
        // Used only as a yes or no: 0 means no action blocks. The blocks are not found by seeking,
        // since they are read right after the last record.
        action_offset = in.read_u16();
    }
    for (;;) {
        // The flag byte doubles as the end mark: 0 closes the list. The low four bits are the
        // states, 0x10 announces filters and 0x20 a blend mode byte, which is read past.
        const int flags = in.read_u8();
        if (flags == 0 || in.failed()) {
            break;
        }
        button_def::record record;
        record.m_states = flags & 0x0F;
        record.m_character_id = in.read_u16();
        record.m_depth = in.read_u16();
        in.read_matrix(&record.m_matrix);
        if (code == TAG_DEFINE_BUTTON2) {
            in.read_cxform(&record.m_cxform, true);
            if ((flags & 0x10) != 0 && !skip_filters(in)) {
                return false;
            }
            if ((flags & 0x20) != 0) {
                in.read_u8();
            }
        }
        if (in.failed()) {
            return false;
        }
        button->m_records.push_back(record);
    }
    if (in.failed()) {
        return false;
    }
    if (code == TAG_DEFINE_BUTTON) {
        // The first button kind has one block, played on release.
        button_def::cond_action entry{button_def::COND_OVER_DOWN_TO_OVER_UP, {}};
        if (in.bytes_left() > 0 && read_action_block(in, entry.m_code)) {
            button->m_actions.push_back(entry);
        }
    } else if (action_offset != 0) {
        // Blocks follow the records, each with the offset to the next (0 for the last) and its conditions.
        for (;;) {
            const int next = in.read_u16();
            const int conditions = in.read_u16();
            button_def::cond_action entry{conditions, {}};
            if (in.failed()) {
                break;
            }
            // The offset counts the block's own four header bytes, so 20 means 16 bytes of
            // actions. Values 1 to 3 would wrap the subtraction below.
            if (next != 0 && next < 4) {
                return false;
            }
            const size_t length = next != 0 ? static_cast<size_t>(next) - 4 : in.bytes_left();
            if (length > in.bytes_left()) {
                return false;
            }
            swf_stream block(in.current(), length);
            in.skip(length);
            if (!read_action_block(block, entry.m_code)) {
                return false;
            }
            button->m_actions.push_back(entry);
            if (next == 0) {
                break;
            }
        }
    }
    define(id, button.get_ptr());
    return true;
}

bool movie_reader::read_font(int code, swf_stream& in)
{
    const int id = in.read_u16();
    // An existing font under this id is updated, since the info tags give a name and style to a
    // font defined by an earlier tag. The glyphs are not read.
    smart_ptr<font> f = m_def->get_font(id);
    if (f == nullptr) {
        f = new font(nullptr);
    }
    if (code == TAG_DEFINE_FONT2 || code == TAG_DEFINE_FONT3) {
        const int flags = in.read_u8();
        in.read_u8();
        f->set_name(in.read_string_with_length().c_str());
        f->set_style((flags & 1) != 0, (flags & 2) != 0);
    } else if (code == TAG_DEFINE_FONT_INFO || code == TAG_DEFINE_FONT_INFO2) {
        // Here the name comes before the flags and the style bits sit one place higher than in the
        // tags above, because the lowest bit has another meaning.
        f->set_name(in.read_string_with_length().c_str());
        const int flags = in.read_u8();
        f->set_style((flags & 2) != 0, (flags & 4) != 0);
    }
    if (in.failed()) {
        return false;
    }
    m_def->m_fonts[id] = f;
    return true;
}

// The two flag bytes tell which fields are present. Each present field must be read in this order,
// even if its value is not kept, or the later ones shift. For example, flags1 of 0x85 brings a
// font id, a height, a colour and, after the variable name that is always there, the initial text.
bool movie_reader::read_edit_text(swf_stream& in)
{
    const int id = in.read_u16();
    smart_ptr<edit_text_def> text = new edit_text_def(m_def);
    in.read_rect(&text->m_bounds);
    const int flags1 = in.read_u8();
    const int flags2 = in.read_u8();
    const bool has_font = (flags1 & 0x01) != 0;
    const bool has_font_class = (flags2 & 0x80) != 0;
    text->m_multiline = (flags1 & 0x20) != 0;
    text->m_html = (flags2 & 0x02) != 0;
    if (has_font) {
        text->m_font_id = in.read_u16();
    }
    if (has_font_class) {
        in.read_string();
    }
    if (has_font || has_font_class) {
        text->m_text_height = in.read_u16();
    }
    if ((flags1 & 0x04) != 0) {
        text->m_color = in.read_rgba();
    }
    if ((flags1 & 0x02) != 0) {
        in.read_u16();
    }
    if ((flags2 & 0x20) != 0) {
        text->m_align = in.read_u8();
        text->m_left_margin = in.read_u16();
        text->m_right_margin = in.read_u16();
        text->m_indent = in.read_u16();
        text->m_leading = in.read_s16();
    }
    text->m_variable = in.read_string();
    if ((flags1 & 0x80) != 0) {
        text->m_text = in.read_string();
    }
    if (in.failed()) {
        return false;
    }
    define(id, text.get_ptr());
    return true;
}

bool movie_reader::read_sprite(swf_stream& in)
{
    const int id = in.read_u16();
    smart_ptr<sprite_def> sprite = new sprite_def(m_def);
    // The count the tag states; m_frames holds the frames kept while reading, and nothing here
    // makes the two agree.
    sprite->m_frame_count = in.read_u16();
    std::vector<movie_definition::place_info> frame;
    if (in.failed() || !read_tags(in, frame, sprite.get_ptr())) {
        return false;
    }
    define(id, sprite.get_ptr());
    return true;
}

// Applies one placement or removal to the display list, which stays sorted by depth with at most
// one entry per depth. The search for the insert position and the removal, which stops at the
// first match, both rely on this.
bool movie_reader::read_place(int code, swf_stream& in, std::vector<movie_definition::place_info>& frame)
{
    if (code == TAG_REMOVE_OBJECT || code == TAG_REMOVE_OBJECT2) {
        if (code == TAG_REMOVE_OBJECT) {
            // The older removal names the character too, but the depth alone identifies the entry.
            // A depth with nothing on it is no error.
            in.read_u16();
        }
        const int depth = in.read_u16();
        for (size_t i = 0; i < frame.size(); ++i) {
            if (frame[i].depth == depth) {
                frame.erase(frame.begin() + static_cast<long>(i));
                break;
            }
        }
        return !in.failed();
    }
    movie_definition::place_info place;
    // -1 marks a placement that names no character; ids are read as 16 bits, so none can equal it.
    place.character_id = -1;
    place.has_matrix = false;
    place.has_cxform = false;
    place.clip_depth = 0;
    bool move = false;
    if (code == TAG_PLACE_OBJECT) {
        place.character_id = in.read_u16();
        place.depth = in.read_u16();
        place.has_matrix = true;
        in.read_matrix(&place.m);
        // This kind has no flag for the colour transform: it is present if bytes remain.
        if (!in.failed() && in.bytes_left() > 0) {
            place.has_cxform = true;
            in.read_cxform(&place.cx, false);
        }
    } else {
        const int flags = in.read_u8();
        const int flags2 = code == TAG_PLACE_OBJECT3 ? in.read_u8() : 0;
        place.depth = in.read_u16();
        move = (flags & 0x01) != 0;
        // The class name is unused but sits before the character id, so it has to be read past.
        if ((flags2 & 0x08) != 0 || ((flags2 & 0x10) != 0 && (flags & 0x02) != 0)) {
            in.read_string();
        }
        if ((flags & 0x02) != 0) {
            place.character_id = in.read_u16();
        }
        if ((flags & 0x04) != 0) {
            place.has_matrix = true;
            in.read_matrix(&place.m);
        }
        if ((flags & 0x08) != 0) {
            place.has_cxform = true;
            in.read_cxform(&place.cx, true);
        }
        if ((flags & 0x10) != 0) {
            in.read_u16();
        }
        if ((flags & 0x20) != 0) {
            place.name = in.read_string();
        }
        if ((flags & 0x40) != 0) {
            place.clip_depth = in.read_u16();
        }
    }
    // The fields are read before the list is touched, so a cut placement changes nothing in it.
    // What follows the clip depth in the tag stays unread, as the outer stream is already past the
    // tag.
    if (in.failed()) {
        return false;
    }
    size_t at = 0;
    while (at < frame.size() && frame[at].depth < place.depth) {
        ++at;
    }
    const bool occupied = at < frame.size() && frame[at].depth == place.depth;
    // A move changes only what the tag states: with flags 0x05 the entry takes the new matrix and
    // keeps its character, colours, name and clip depth. An empty name or a clip depth of 0 counts
    // as not stated.
    if (move && occupied) {
        movie_definition::place_info& old = frame[at];
        if (place.character_id >= 0) {
            old.character_id = place.character_id;
        }
        if (place.has_matrix) {
            old.has_matrix = true, old.m = place.m;
        }
        if (place.has_cxform) {
            old.has_cxform = true, old.cx = place.cx;
        }
        if (!place.name.empty()) {
            old.name = place.name;
        }
        if (place.clip_depth != 0) {
            old.clip_depth = place.clip_depth;
        }
        return true;
    }
    // There is nothing to move and no character to place, so the tag is ignored without failing
    // the load.
    if (place.character_id < 0) {
        return true;
    }
    if (occupied) {
        frame[at] = place;
    } else {
        frame.insert(frame.begin() + static_cast<long>(at), place);
    }
    return true;
}

// Returns the finished definition, or null after logging the reason. On failure the smart pointer
// lets go of the half-filled definition, so callers never see a partial movie.
smart_ptr<movie_definition> read_movie(tu_file* in, const char* path)
{
    std::vector<u8> file;
    std::string error;
    smart_ptr<movie_definition> def = new movie_definition;
    movie_reader reader(def.get_ptr());
    reader.set_name(kit::movie_name(path));
    if (!read_whole_file(in, file, error) || !reader.read(file, error)) {
        kit::log_error("can't read movie '%s': %s", path, error.c_str());
        return nullptr;
    }
    return def;
}

}  // namespace gameswf
