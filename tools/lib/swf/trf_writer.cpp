/*
 * Turns a described movie into the bytes of an SWF file, and lays out the companion data that
 * carries ready meshes and textures beside it. Each character or placement is packed by a bit
 * writer into a tag body, trfTag puts the code and length in front, and the results are appended
 * to one string. buildTrf fixes the order: definitions, then the placements that use them, then
 * the frame ends. companionFor derives meshes from the same shapes and buildCompanion serialises
 * them. Action code arrives as ready bytes without its closing zero, which the tag writers add.
 */
#include "tools/lib/swf/trf_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <map>

namespace {

// Packs bit fields, highest bit first, and whole bytes, lowest byte first, into one string. Up to
// seven bits can wait in m_bits without showing in out, so a caller that ends on bits must align
// before it reads out or appends to it directly. The byte-sized writers align by themselves.
class CBitWriter {
public:
    // Takes the low count bits of value, so a negative number cast to u32 goes out in two's
    // complement at the chosen width. A count of 0 writes nothing, which matrix and writeShape
    // rely on for absent fields.
    void bits(u32 value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            m_bits = static_cast<u8>((m_bits << 1) | ((value >> i) & 1));
            if (++m_count == 8) {
                out.push_back(static_cast<char>(m_bits));
                m_bits = 0;
                m_count = 0;
            }
        }
    }
    // Fills the open byte with zero bits: after bits(5, 3) the byte becomes 10100000, or 0xA0. On
    // a byte boundary it adds nothing, so repeated calls are harmless.
    void align()
    {
        if (m_count > 0) {
            bits(0, 8 - m_count);
        }
    }
    void u8v(u32 value)
    {
        align();
        out.push_back(static_cast<char>(value & 0xFF));
    }
    // Low byte first: 0x1234 goes out as 34 12. Bits above the sixteenth are dropped.
    void u16v(u32 value)
    {
        u8v(value);
        u8v(value >> 8);
    }
    void u32v(u32 value)
    {
        u16v(value);
        u16v(value >> 16);
    }
    void string(const std::string& text)
    {
        align();
        out += text;
        out.push_back('\0');
    }
    void bytes(const std::string& data)
    {
        align();
        out += data;
    }
    void rgb(u32 colour)
    {
        u8v(colour >> 16), u8v(colour >> 8), u8v(colour);
    }
    // Colours are held as AARRGGBB but stored with alpha last, so 0x80FF0000 becomes FF 00 00 80.
    void rgba(u32 colour)
    {
        rgb(colour);
        u8v(colour >> 24);
    }

    // Smallest two's complement width that holds value, sign bit included. Inverting a negative
    // number leaves the bits that differ from its sign: 0 and -1 need 1 bit, 1 needs 2, and 12800
    // needs 15.
    static int signedBits(s32 value)
    {
        u32 magnitude = static_cast<u32>(value < 0 ? ~value : value);
        int count = 1;
        while (magnitude != 0) {
            ++count;
            magnitude >>= 1;
        }
        return count;
    }
    // The width the widest value needs, because the fields of one record share a single width.
    static int signedBits(std::initializer_list<s32> values)
    {
        int count = 1;
        for (s32 v : values) {
            count = std::max(count, signedBits(v));
        }
        return count;
    }

    // The arguments run xMin, xMax, yMin, yMax, as the format stores them, not corner by corner. A
    // 640 by 480 movie has edges of 12800 and 9600 twips: the width is 15 bits, and 5 + 4 * 15 =
    // 65 bits fill 9 bytes.
    void rect(s32 xMin, s32 xMax, s32 yMin, s32 yMax)
    {
        align();
        const int n = signedBits({xMin, xMax, yMin, yMax});
        bits(static_cast<u32>(n), 5);
        for (s32 v : {xMin, xMax, yMin, yMax}) {
            bits(static_cast<u32>(v), n);
        }
        align();
    }

    // Scale and skew are 16.16 fixed point, each pair behind a presence bit, and the translation
    // is in whole twips. A scale of 1.5 becomes 98304 and takes 18 bits. The identity matrix takes
    // two zero flags and a zero width, which align to a single zero byte.
    void matrix(const STrfMatrix& m)
    {
        align();
        const bool hasScale = m.scaleX != 1 || m.scaleY != 1;
        bits(hasScale ? 1 : 0, 1);
        if (hasScale) {
            const s32 sx = static_cast<s32>(lroundf(m.scaleX * 65536));
            const s32 sy = static_cast<s32>(lroundf(m.scaleY * 65536));
            const int n = signedBits({sx, sy});
            bits(static_cast<u32>(n), 5), bits(static_cast<u32>(sx), n), bits(static_cast<u32>(sy), n);
        }
        const bool hasRotate = m.skew0 != 0 || m.skew1 != 0;
        bits(hasRotate ? 1 : 0, 1);
        if (hasRotate) {
            const s32 r0 = static_cast<s32>(lroundf(m.skew0 * 65536));
            const s32 r1 = static_cast<s32>(lroundf(m.skew1 * 65536));
            const int n = signedBits({r0, r1});
            bits(static_cast<u32>(n), 5), bits(static_cast<u32>(r0), n), bits(static_cast<u32>(r1), n);
        }
        // signedBits would give 1 for two zeros; a width of 0 leaves both fields out altogether.
        const int n = m.tx == 0 && m.ty == 0 ? 0 : signedBits({m.tx, m.ty});
        bits(static_cast<u32>(n), 5), bits(static_cast<u32>(m.tx), n), bits(static_cast<u32>(m.ty), n);
        align();
    }

    // Factors are 8.8 fixed point, so 1.0 becomes 256 and needs 10 bits. Both presence bits are
    // always set, and all factors precede all the addends, as the reader expects. Without alpha
    // the fourth channel neither widens the fields nor gets written.
    void cxform(const STrfCxform& c, bool withAlpha)
    {
        align();
        const int channels = withAlpha ? 4 : 3;
        s32 mult[4];
        int n = 1;
        for (int i = 0; i < 4; ++i) {
            mult[i] = static_cast<s32>(lroundf(c.mult[i] * 256));
            if (i < channels) {
                n = std::max({n, signedBits(mult[i]), signedBits(c.add[i])});
            }
        }
        bits(1, 1), bits(1, 1), bits(static_cast<u32>(n), 4);
        for (int i = 0; i < channels; ++i) {
            bits(static_cast<u32>(mult[i]), n);
        }
        for (int i = 0; i < channels; ++i) {
            bits(static_cast<u32>(c.add[i]), n);
        }
        align();
    }

    std::string out;

private:
    u8 m_bits = 0;
    int m_count = 0;
};

// Packs in into a zlib stream at the highest level. The buffer first takes zlib's worst-case size
// and is then cut to the size compress2 reports. Its arguments set it apart from zlib's own
// function of the same name.
bool deflate(const std::string& in, std::string& out)
{
    uLongf size = compressBound(static_cast<uLong>(in.size()));
    out.resize(size);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.data()),
                  static_cast<uLong>(in.size()), 9) != Z_OK) {
        return false;
    }
    out.resize(size);
    return true;
}

// Encodes the colour channels as a complete JPEG in memory, one row at a time, and ignores alpha,
// which writeBitmap stores separately where the kind has it. The error manager is libjpeg's
// standard one, whose fatal errors end the process instead of coming back as false.
bool encodeJpeg(const STrfBitmap& bitmap, std::string& out)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer the library allocates the memory itself and leaves it to the caller,
    // hence the free after the bytes are copied. The final address and size are known once
    // jpeg_finish_compress has run.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(bitmap.width);
    info.image_height = static_cast<JDIMENSION>(bitmap.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<u8> row(static_cast<size_t>(bitmap.width) * 3);
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < bitmap.width; ++x) {
            const u32 p = bitmap.pixels[info.next_scanline * bitmap.width + x];
            row[x * 3] = static_cast<u8>(p >> 16), row[x * 3 + 1] = static_cast<u8>(p >> 8), row[x * 3 + 2] = static_cast<u8>(p);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    out.assign(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    free(buffer);
    return true;
}

// Checks the pixel count first, since the loops below index pixels by width and height. JPEG kinds
// return early with their own tags; the other kinds build an uncompressed pixel block that is
// deflated at the end. On false, error names the bitmap and tags has not been touched.
bool writeBitmap(const STrfBitmap& bitmap, std::string& tags, std::string& error)
{
    if (bitmap.width < 1 || bitmap.height < 1 || bitmap.pixels.size() != static_cast<size_t>(bitmap.width) * bitmap.height) {
        error = "bitmap " + std::to_string(bitmap.id) + " has no pixels or the wrong number";
        return false;
    }
    CBitWriter body;
    body.u16v(bitmap.id);
    if (bitmap.kind == STrfBitmap::kJpeg || bitmap.kind == STrfBitmap::kJpegWithAlpha) {
        std::string jpeg;
        encodeJpeg(bitmap, jpeg);
        if (bitmap.kind == STrfBitmap::kJpeg) {
            body.bytes(jpeg);
            tags += trfTag(21, body.out);
            return true;
        }
        // The alpha plane is one byte a pixel, deflated apart from the JPEG. The JPEG's length
        // goes in front because the reader has no other mark for where the alpha begins.
        std::string alpha;
        for (u32 p : bitmap.pixels) {
            alpha.push_back(static_cast<char>(p >> 24));
        }
        std::string packed;
        deflate(alpha, packed);
        body.u32v(static_cast<u32>(jpeg.size()));
        body.bytes(jpeg);
        body.bytes(packed);
        tags += trfTag(35, body.out);
        return true;
    }
    const bool withAlpha = bitmap.kind != STrfBitmap::kLossless;
    std::string pixels;
    if (bitmap.kind == STrfBitmap::kColourMapped) {
        std::map<u32, int> indices;
        std::vector<u32> table;
        for (u32 p : bitmap.pixels) {
            // emplace succeeds just for a colour not met before, so indices follow first
            // appearance: pixels A, B, A give the table A, B and the indices 0, 1, 0. Colours that
            // differ in alpha alone count as different.
            if (indices.emplace(p, static_cast<int>(table.size())).second) {
                table.push_back(p);
            }
        }
        // An index is one byte and the table size is stored less one, so 256 entries, stored as
        // 255, is the limit.
        if (table.size() > 256) {
            error = "bitmap " + std::to_string(bitmap.id) + " has more than 256 colours";
            return false;
        }
        for (u32 c : table) {
            pixels.push_back(static_cast<char>(c >> 16)), pixels.push_back(static_cast<char>(c >> 8));
            pixels.push_back(static_cast<char>(c)), pixels.push_back(static_cast<char>(c >> 24));
        }
        // Index rows are padded with zeros to a multiple of four bytes: a width of 5 gives rows of
        // 8.
        const int pitch = (bitmap.width + 3) & ~3;
        for (int y = 0; y < bitmap.height; ++y) {
            for (int x = 0; x < pitch; ++x) {
                pixels.push_back(static_cast<char>(x < bitmap.width ? indices[bitmap.pixels[y * bitmap.width + x]] : 0));
            }
        }
        // The format byte tells the reader how to take the block: 3 for a colour table with 8-bit
        // indices, 5 for 32-bit pixels. The size byte of the table follows the dimensions in the
        // first case only.
        body.u8v(3);
        body.u16v(static_cast<u32>(bitmap.width));
        body.u16v(static_cast<u32>(bitmap.height));
        body.u8v(static_cast<u32>(table.size() - 1));
    } else {
        // Each pixel goes out as alpha, red, green, blue. With alpha the format wants colours
        // already multiplied by it: a channel of 200 at alpha 128 is stored as 200 * 128 / 255 =
        // 100. Without alpha the first byte is a zero filler.
        for (u32 p : bitmap.pixels) {
            const u32 a = withAlpha ? p >> 24 : 0;
            const auto channel = [&](int shift) {
                const u32 c = (p >> shift) & 0xFF;
                return static_cast<char>(withAlpha ? c * a / 255 : c);
            };
            pixels.push_back(static_cast<char>(a));
            pixels.push_back(channel(16)), pixels.push_back(channel(8)), pixels.push_back(channel(0));
        }
        body.u8v(5);
        body.u16v(static_cast<u32>(bitmap.width));
        body.u16v(static_cast<u32>(bitmap.height));
    }
    std::string packed;
    deflate(pixels, packed);
    body.bytes(packed);
    tags += trfTag(withAlpha ? 36 : 20, body.out);
    return true;
}

// The version is that of the shape tag around the fill: from 3 on colours carry alpha, before that
// they must be three bytes or everything after them is read out of step.
void writeFill(CBitWriter& w, const STrfFill& fill, int version)
{
    switch (fill.kind) {
    case STrfFill::kSolid:
        w.u8v(0x00);
        version >= 3 ? w.rgba(fill.colour) : w.rgb(fill.colour);
        break;
    case STrfFill::kLinearGradient:
        w.u8v(0x10);
        w.matrix(STrfMatrix());
        w.u8v(static_cast<u32>(fill.gradientColours.size() & 0x0F));
        for (size_t i = 0; i < fill.gradientColours.size() && i < 15; ++i) {
            // Spreads the colours evenly over 0 to 255: three colours land at 0, 127 and 255. The
            // max keeps a single colour from dividing by zero.
            w.u8v(static_cast<u32>(i * 255 / std::max<size_t>(1, fill.gradientColours.size() - 1)));
            version >= 3 ? w.rgba(fill.gradientColours[i]) : w.rgb(fill.gradientColours[i]);
        }
        break;
    case STrfFill::kBitmap:
    case STrfFill::kClippedBitmap:
        w.u8v(fill.kind == STrfFill::kBitmap ? 0x40 : 0x41);
        w.u16v(fill.bitmapId);
        // Bitmap space counts one twip per bitmap pixel, so a picture shown at its own size needs
        // a scale of 20 in this matrix.
        w.matrix(fill.matrix);
        break;
    }
}

// A count below 255 takes one byte. 0xFF is the mark for a 16-bit count to follow, so 255 itself
// already uses the long form: FF FF 00.
void writeCount(CBitWriter& w, size_t count)
{
    if (count >= 0xFF) {
        w.u8v(0xFF);
        w.u16v(static_cast<u32>(count));
    } else {
        w.u8v(static_cast<u32>(count));
    }
}

// Fills come before lines, each list behind its own count. Shape records later refer to these
// entries from 1, with 0 meaning none.
void writeStyles(CBitWriter& w, const STrfStyles& styles, int version)
{
    writeCount(w, styles.fills.size());
    for (const STrfFill& fill : styles.fills) {
        writeFill(w, fill, version);
    }
    writeCount(w, styles.lines.size());
    for (const STrfLine& line : styles.lines) {
        w.u16v(line.width);
        if (version == 4) {
            w.u16v(0);  // round caps and joins, no fill
            w.rgba(line.colour);
        } else {
            version >= 3 ? w.rgba(line.colour) : w.rgb(line.colour);
        }
    }
}

// Width of an index that runs from 0, for no style, up to count: 0 styles need 0 bits, 1 needs 1,
// 2 and 3 need 2, and 4 needs 3.
int bitsFor(size_t count)
{
    int n = 0;
    while ((static_cast<size_t>(1) << n) <= count) {
        ++n;
    }
    return n;
}

// Draws the shape's bounding rectangle once per layer, with the first fill and first line of that
// layer; further styles are written but not selected. The records are one continuous bit stream,
// so a wrong width anywhere shifts all that follows.
void writeShape(const STrfShape& shape, std::string& tags)
{
    // Tag codes indexed by shape version, 1 to 4; slot 0 is never picked.
    static const u16 kCodes[5] = {0, 2, 22, 32, 83};
    CBitWriter w;
    w.u16v(shape.id);
    w.rect(shape.xMin, shape.xMax, shape.yMin, shape.yMax);
    // Version 4 carries a second rectangle, for the edges without their strokes, and a flag byte
    // before the styles.
    if (shape.version == 4) {
        w.rect(shape.xMin, shape.xMax, shape.yMin, shape.yMax);
        w.u8v(0);
    }
    const STrfStyles none;
    // A shape without layers is written as one pass with empty style lists, which still gives a
    // well-formed outline that paints nothing.
    const STrfStyles& first = shape.layers.empty() ? none : shape.layers[0];
    writeStyles(w, first, shape.version);
    for (size_t l = 0; l < std::max<size_t>(1, shape.layers.size()); ++l) {
        const STrfStyles& styles = shape.layers.empty() ? none : shape.layers[l];
        const int fillBits = bitsFor(styles.fills.size());
        const int lineBits = bitsFor(styles.lines.size());
        if (l == 0) {
            // Widths for the first layer follow the opening style lists directly. Later layers can
            // change them only through a style change record, which repeats lists and widths.
            w.bits(static_cast<u32>(fillBits), 4), w.bits(static_cast<u32>(lineBits), 4);
        }
        if (l > 0) {
            // A style change that brings the layer's styles and their index widths.
            w.bits(0, 1), w.bits(0x10, 5);
            writeStyles(w, styles, shape.version);
            w.bits(static_cast<u32>(fillBits), 4), w.bits(static_cast<u32>(lineBits), 4);
        }
        // Move to the corner with fill 1 and line 1.
        w.bits(0, 1);
        // The flags after the record type are new styles, line, fill 1, fill 0 and move, in that
        // order. The values must then come as move, fill, line, and a flag is left clear when its
        // index would have no bits.
        w.bits(0, 1), w.bits(lineBits > 0 ? 1 : 0, 1), w.bits(0, 1), w.bits(fillBits > 0 ? 1 : 0, 1), w.bits(1, 1);
        // A move is measured from the shape's origin, not from the pen, so each layer can start at
        // the same absolute corner.
        const int n = CBitWriter::signedBits({shape.xMin, shape.yMin});
        w.bits(static_cast<u32>(n), 5), w.bits(static_cast<u32>(shape.xMin), n), w.bits(static_cast<u32>(shape.yMin), n);
        if (fillBits > 0) {
            w.bits(1, fillBits);
        }
        if (lineBits > 0) {
            w.bits(1, lineBits);
        }
        // Four straight edges around the rectangle.
        const s32 dx = shape.xMax - shape.xMin;
        const s32 dy = shape.yMax - shape.yMin;
        const s32 steps[4][2] = {{dx, 0}, {0, dy}, {-dx, 0}, {0, -dy}};
        for (const auto& s : steps) {
            // Edge widths are stored less two, so two bits is the least. A side of 2000 twips
            // needs 12 bits and stores 10.
            const int bits = std::max(2, CBitWriter::signedBits({s[0], s[1]}));
            w.bits(1, 1), w.bits(1, 1), w.bits(static_cast<u32>(bits - 2), 4);
            w.bits(0, 1);  // vertical or horizontal
            // A set bit means vertical, and just the one changing coordinate follows. Each edge is
            // relative to where the last one ended, and the four add up to zero, closing the
            // outline.
            w.bits(s[0] == 0 ? 1 : 0, 1);
            w.bits(static_cast<u32>(s[0] == 0 ? s[1] : s[0]), bits);
        }
    }
    w.bits(0, 6);  // end of shape
    w.align();
    tags += trfTag(kCodes[shape.version < 1 || shape.version > 4 ? 3 : shape.version], w.out);
}

// Appends one placement tag; w must come in empty, as writePlaces supplies it. Version 1 has no
// flag byte, so name, move and clip depth have no place there and the colour transform, without
// alpha, is simply the rest of the tag.
void writePlace(CBitWriter& w, const STrfPlace& place, std::string& tags)
{
    if (place.version == 1) {
        w.u16v(place.character);
        w.u16v(place.depth);
        w.matrix(place.matrix);
        if (place.hasCxform) {
            w.cxform(place.cxform, false);
        }
        tags += trfTag(4, w.out);
        return;
    }
    // A move changes what already stands at the depth and so names no character; otherwise the
    // character is new. The matrix is always sent. The flags announce the optional fields, which
    // must follow in the fixed order below.
    u32 flags = (place.move ? 0x01 : 0x02) | 0x04;
    flags |= place.hasCxform ? 0x08 : 0;
    flags |= place.name.empty() ? 0 : 0x20;
    flags |= place.clipDepth != 0 ? 0x40 : 0;
    w.u8v(flags);
    if (place.version == 3) {
        w.u8v(0);
    }
    w.u16v(place.depth);
    if (!place.move) {
        w.u16v(place.character);
    }
    w.matrix(place.matrix);
    if (place.hasCxform) {
        w.cxform(place.cxform, true);
    }
    if (!place.name.empty()) {
        w.string(place.name);
    }
    if (place.clipDepth != 0) {
        w.u16v(place.clipDepth);
    }
    tags += trfTag(place.version == 3 ? 70 : 26, w.out);
}

void writePlaces(const std::vector<STrfPlace>& places, std::string& tags)
{
    for (const STrfPlace& place : places) {
        CBitWriter w;
        writePlace(w, place, tags);
    }
}

// Two flag bytes announce which optional fields follow, and the order of the writes below has to
// match the format. A font id of 0 means no font, which drops the height too, and a negative align
// leaves out the layout block. The variable name is always written, if need be as an empty string.
void writeEditText(const STrfEditText& text, std::string& tags)
{
    CBitWriter w;
    w.u16v(text.id);
    w.rect(text.xMin, text.xMax, text.yMin, text.yMax);
    u32 flags1 = text.hasText ? 0x80 : 0;
    flags1 |= text.multiline ? 0x20 : 0;
    flags1 |= text.hasColour ? 0x04 : 0;
    flags1 |= text.fontId != 0 ? 0x01 : 0;
    w.u8v(flags1);
    w.u8v(text.align >= 0 ? 0x20 : 0);
    if (text.fontId != 0) {
        w.u16v(text.fontId);
        w.u16v(text.height);
    }
    if (text.hasColour) {
        w.rgba(text.colour);
    }
    if (text.align >= 0) {
        w.u8v(static_cast<u32>(text.align));
        // The layout block's margins, indent and leading, all zero.
        w.u16v(0), w.u16v(0), w.u16v(0), w.u16v(0);
    }
    w.string(text.variable);
    if (text.hasText) {
        w.string(text.text);
    }
    tags += trfTag(37, w.out);
}

// The records say which character shows in which states, closed by a zero byte. They are built
// apart because the newer tag has to state their length before them. The older tag has room for
// one action list without conditions, so just the first is written there.
void writeButton(const STrfButton& button, std::string& tags)
{
    CBitWriter records;
    for (const STrfButtonRecord& record : button.records) {
        records.u8v(record.states & 0x0F);
        records.u16v(record.character);
        records.u16v(record.depth);
        records.matrix(record.matrix);
        // Records of the newer tag must each hold a colour transform; the older tag has no such
        // field.
        if (button.version2) {
            records.cxform(STrfCxform(), true);
        }
    }
    records.u8v(0);
    CBitWriter w;
    w.u16v(button.id);
    if (button.version2) {
        w.u8v(0);
        // From this field to the first block of actions.
        w.u16v(button.actions.empty() ? 0 : static_cast<u32>(2 + records.out.size()));
        w.out += records.out;
        for (size_t i = 0; i < button.actions.size(); ++i) {
            const STrfButtonAction& action = button.actions[i];
            // Distance to the next block: two bytes of size, two of conditions, the code and its
            // closing zero, so 10 bytes of code give 15. The last block stores 0 to end the chain.
            const size_t size = 4 + action.code.size() + 1;
            w.u16v(i + 1 < button.actions.size() ? static_cast<u32>(size) : 0);
            w.u16v(action.conditions);
            w.out += action.code;
            w.u8v(0);
        }
    } else {
        w.out += records.out;
        if (!button.actions.empty()) {
            w.out += button.actions[0].code;
        }
        w.u8v(0);
    }
    tags += trfTag(button.version2 ? 34 : 7, w.out);
}

// Names a font without shipping glyphs, so the player must find the face by name. The name's
// length has one byte, which limits it to 255 bytes.
void writeFont(const STrfFont& font, std::string& tags)
{
    CBitWriter w;
    w.u16v(font.id);
    w.u8v((font.bold ? 1 : 0) | (font.italic ? 2 : 0));
    w.u8v(0);
    w.u8v(static_cast<u32>(font.name.size()));
    w.bytes(font.name);
    w.u16v(0);  // no glyphs
    w.u16v(0);  // code table offset
    tags += trfTag(48, w.out);
}

// A sprite is a tag whose body holds its own run of tags with its own end tag. The first frame
// gets the places, then the actions, so the code is listed after the objects it may address.
void writeSprite(const STrfSprite& sprite, std::string& tags)
{
    CBitWriter w;
    // The frame count grows to cover the described frames: a count of 1 with two later frames
    // gives 3. Frames beyond those described are empty and keep what already stands.
    const size_t frames = std::max<size_t>(sprite.frameCount, sprite.laterFrames.size() + 1);
    w.u16v(sprite.id);
    w.u16v(static_cast<u32>(frames));
    std::string inner;
    writePlaces(sprite.places, inner);
    for (const std::string& actions : sprite.actions) {
        inner += trfTag(12, actions + std::string(1, '\0'));
    }
    inner += trfTag(1, "");
    for (size_t i = 1; i < frames; ++i) {
        if (i - 1 < sprite.laterFrames.size()) {
            writePlaces(sprite.laterFrames[i - 1], inner);
        }
        inner += trfTag(1, "");
    }
    inner += trfTag(0, "");
    w.bytes(inner);
    tags += trfTag(39, w.out);
}

}  // namespace

// Joins code and length in one 16-bit word, the length in the low six bits: code 9 with 3 bytes
// gives 0x0243. A length of 63 or more puts 0x3F there and the real length in the next 32 bits.
std::string trfTag(u16 code, const std::string& body)
{
    CBitWriter w;
    if (body.size() < 0x3F) {
        w.u16v(static_cast<u32>(code << 6) | static_cast<u32>(body.size()));
    } else {
        w.u16v(static_cast<u32>(code << 6) | 0x3F);
        w.u32v(static_cast<u32>(body.size()));
    }
    w.bytes(body);
    return w.out;
}

// Puts the whole movie together. On false, error holds the reason and bytes keeps its former
// value, since it is assigned just before each successful return.
bool buildTrf(const STrfMovie& movie, std::string& bytes, std::string& error)
{
    // laterPlaces belong to frame 2, so they need a movie of at least two frames.
    if (movie.frameCount < 1 || (!movie.laterPlaces.empty() && movie.frameCount < 2)) {
        error = "the frame count does not fit the frames described";
        return false;
    }
    CBitWriter header;
    // Sizes go from pixels to twips, 20 to a pixel, and the rate to 8.8 fixed point: 30 frames a
    // second becomes 7680.
    header.rect(0, static_cast<s32>(lroundf(movie.width * 20)), 0, static_cast<s32>(lroundf(movie.height * 20)));
    header.u16v(static_cast<u32>(lroundf(movie.frameRate * 256)));
    header.u16v(movie.frameCount);
    std::string tags;
    if (movie.hasBackground) {
        CBitWriter w;
        w.rgb(movie.background);
        tags += trfTag(9, w.out);
    }
    for (const STrfRawTag& raw : movie.rawTags) {
        tags += trfTag(raw.code, raw.body);
    }
    // The player reads tags in order and a character must be defined before it is used: texts need
    // fonts, shapes need bitmaps, buttons and sprites need the rest. Inside each list the caller's
    // order is kept, so a sprite placed within another has to be listed before it.
    for (const STrfFont& font : movie.fonts) {
        writeFont(font, tags);
    }
    for (const STrfBitmap& bitmap : movie.bitmaps) {
        if (!writeBitmap(bitmap, tags, error)) {
            return false;
        }
    }
    for (const STrfShape& shape : movie.shapes) {
        writeShape(shape, tags);
    }
    for (const STrfEditText& text : movie.texts) {
        writeEditText(text, tags);
    }
    for (const STrfButton& button : movie.buttons) {
        writeButton(button, tags);
    }
    for (const STrfSprite& sprite : movie.sprites) {
        writeSprite(sprite, tags);
    }
    if (!movie.exports.empty()) {
        CBitWriter w;
        w.u16v(static_cast<u32>(movie.exports.size()));
        for (const STrfExport& e : movie.exports) {
            w.u16v(e.id);
            w.string(e.name);
        }
        tags += trfTag(56, w.out);
    }
    writePlaces(movie.places, tags);
    for (const std::string& actions : movie.frameActions) {
        tags += trfTag(12, actions + std::string(1, '\0'));
    }
    // Ends frame 1. What is written next shows in frame 2, and the loop closes that frame and any
    // empty ones after it.
    tags += trfTag(1, "");
    writePlaces(movie.laterPlaces, tags);
    for (int i = 1; i < movie.frameCount; ++i) {
        tags += trfTag(1, "");
    }
    tags += trfTag(0, "");
    const std::string body = header.out + tags;
    // The length is that of the uncompressed file, including the 8 bytes of signature, version and
    // length, even when the rest is packed.
    const u32 length = static_cast<u32>(body.size() + 8);
    CBitWriter file;
    file.bytes(movie.compressed ? "CWS" : "FWS");
    file.u8v(movie.version);
    file.u32v(length);
    if (!movie.compressed) {
        bytes = file.out + body;
        return true;
    }
    std::string packed;
    if (!deflate(body, packed)) {
        error = "the movie does not compress";
        return false;
    }
    bytes = file.out + packed;
    return true;
}

namespace {

// A texture image as it lies at offset in its companion: the reader pads the dependency list to a
// multiple of 4 of the companion's position, not of the image's own, so the padding is laid out
// again for that place. An image whose list does not parse is left as it is.
std::string textureAt(const std::string& texture, size_t offset)
{
    const size_t kVersionBytes = 4;
    const size_t kRecordBytes = 16;
    // The version bytes and the image's own record come first; then each dependency is a
    // zero-ended name and a record of the same size. An empty name ends the list.
    size_t at = kVersionBytes + kRecordBytes;
    while (at < texture.size() && texture[at] != '\0') {
        const size_t nameEnd = texture.find('\0', at);
        if (nameEnd == std::string::npos) {
            return texture;
        }
        at = nameEnd + 1 + kRecordBytes;
    }
    if (at >= texture.size()) {
        return texture;
    }
    const size_t listEnd = at + 1;
    size_t rest = listEnd;
    // Skips the old padding, counted from the start of the image, and stops early at a byte that
    // is not zero so that no data is lost.
    while (rest % 4 != 0 && rest < texture.size() && texture[rest] == '\0') {
        ++rest;
    }
    std::string placed = texture.substr(0, listEnd);
    // With an empty list ending at byte 21 and an offset of 10, the next position is 31, so one
    // zero brings the data to 32. The image on its own would have carried three.
    while ((offset + placed.size()) % 4 != 0) {
        placed.push_back('\0');
    }
    return placed + texture.substr(rest);
}

}  // namespace

// Writes the fields back to back without tags or overall length, so the reader depends on this
// exact order and on the counts in front of the lists.
std::string buildCompanion(const SCompanion& companion)
{
    CBitWriter w;
    // The count is of single numbers, not points: a strip of four corners stores 8.
    const auto coords = [&w](const std::vector<s16>& values) {
        w.u32v(static_cast<u32>(values.size()));
        for (s16 v : values) {
            w.u16v(static_cast<u16>(v));
        }
    };
    const auto f32 = [&w](float value) {
        u32 bits;
        memcpy(&bits, &value, sizeof bits);
        w.u32v(bits);
    };
    if (companion.header) {
        w.bytes("gsc");
        w.u8v(6);
    }
    for (const SCachedShape& shape : companion.shapes) {
        w.u16v(static_cast<u16>(shape.id));
        w.u32v(static_cast<u32>(shape.sets.size()));
        for (const SCachedMeshSet& set : shape.sets) {
            f32(set.tolerance);
            w.u32v(static_cast<u32>(set.layers.size()));
            for (const SCachedLayer& layer : set.layers) {
                w.u32v(static_cast<u32>(layer.meshes.size()));
                for (const SCachedMesh& mesh : layer.meshes) {
                    // An absent mesh is this one zero byte; the strip and list counts are left out
                    // too.
                    w.u8v(mesh.present ? 1 : 0);
                    if (mesh.present) {
                        coords(mesh.strip);
                        coords(mesh.list);
                    }
                }
                w.u32v(static_cast<u32>(layer.lines.size()));
                for (const SCachedLineStrip& line : layer.lines) {
                    w.u32v(static_cast<u32>(line.style));
                    coords(line.coords);
                }
            }
        }
    }
    if (companion.endMarker) {
        // There is no count of shapes, so this value stands where the next shape id would be. A
        // shape whose id had the same 16 bits would end the list early.
        w.u16v(0xFFFF);
    }
    for (const SCachedBitmap& bitmap : companion.bitmaps) {
        w.u32v(static_cast<u32>(bitmap.height));
        w.u32v(static_cast<u32>(bitmap.width));
        // The size of out at this moment is the image's position in the companion, which textureAt
        // needs for its padding. Anything inserted before it has to be written first.
        w.bytes(textureAt(bitmap.texture, w.out.size()));
    }
    return w.out;
}

// Builds one mesh set per shape with one entry per style layer, matching the layers writeShape
// draws. Textures are paired with bitmaps by position in the list, not by id, and a missing one
// becomes an empty string, leaving just the dimensions in the output.
SCompanion companionFor(const STrfMovie& movie, const std::vector<std::string>& textures)
{
    SCompanion companion;
    for (const STrfShape& shape : movie.shapes) {
        // Coordinates stay in twips but narrow to 16 bits, so corners have to lie between -32768
        // and 32767, about 1638 pixels either side of the origin.
        const s16 x0 = static_cast<s16>(shape.xMin), x1 = static_cast<s16>(shape.xMax);
        const s16 y0 = static_cast<s16>(shape.yMin), y1 = static_cast<s16>(shape.yMax);
        SCachedMeshSet set;
        for (const STrfStyles& styles : shape.layers) {
            SCachedLayer layer;
            if (!styles.fills.empty()) {
                SCachedMesh mesh;
                // Top left, top right, bottom left, bottom right: as a strip these four points
                // make the two triangles of the rectangle.
                mesh.strip = {x0, y0, x1, y0, x0, y1, x1, y1};
                layer.meshes.push_back(mesh);
            }
            if (!styles.lines.empty()) {
                // Five points, the first repeated at the end, because the strip does not close
                // itself.
                layer.lines.push_back(SCachedLineStrip{0, {x0, y0, x1, y0, x1, y1, x0, y1, x0, y0}});
            }
            set.layers.push_back(layer);
        }
        companion.shapes.push_back(SCachedShape{static_cast<s16>(shape.id), {set}});
    }
    for (size_t i = 0; i < movie.bitmaps.size(); ++i) {
        companion.bitmaps.push_back(SCachedBitmap{movie.bitmaps[i].width, movie.bitmaps[i].height,
                                                  i < textures.size() ? textures[i] : std::string()});
    }
    return companion;
}

// The corners are stored unscaled, so they are expected in twips: a side of 100 pixels is 2000.
// The shape gets one layer with one fill and no line.
STrfShape trfFilledRectangle(u16 id, s32 x0, s32 y0, s32 x1, s32 y1, u32 colour)
{
    STrfShape shape;
    shape.id = id;
    shape.xMin = x0, shape.yMin = y0, shape.xMax = x1, shape.yMax = y1;
    STrfStyles styles;
    STrfFill fill;
    fill.colour = colour;
    styles.fills.push_back(fill);
    shape.layers.push_back(styles);
    return shape;
}

// Builds stack code equal to flash.external.ExternalInterface.call(arguments). The result has no
// closing zero; writeButton and the action tags append it, and adding one here would end a longer
// list early.
std::string trfExternalCallActions(const std::vector<STrfArgument>& arguments)
{
    const auto push = [](const std::string& items) {
        CBitWriter w;
        w.u8v(0x96);
        w.u16v(static_cast<u32>(items.size()));
        return w.out + items;
    };
    // A pushed string is a type byte of 0, the characters and a closing zero.
    const auto text = [](const std::string& value) { return std::string(1, '\0') + value + std::string(1, '\0'); };
    std::string items;
    // Arguments are pushed last to first, since the call takes the first from the top of the
    // stack. For "A", 5 the items are 5, "A", the count 2 and then "flash".
    for (size_t i = arguments.size(); i-- > 0;) {
        const STrfArgument& argument = arguments[i];
        if (argument.isNumber) {
            CBitWriter w;
            w.u8v(6);
            u64 bits;
            memcpy(&bits, &argument.number, sizeof bits);
            // A double is stored with its high half first, each half low byte first: 1.0 becomes
            // 00 00 F0 3F 00 00 00 00.
            w.u32v(static_cast<u32>(bits >> 32));
            w.u32v(static_cast<u32>(bits));
            items += w.out;
        } else {
            items += text(argument.text);
        }
    }
    CBitWriter count;
    count.u8v(7);
    count.u32v(static_cast<u32>(arguments.size()));
    items += count.out + text("flash");
    std::string code = push(items);
    code += '\x1C';  // the variable "flash"
    code += push(text("external"));
    // Takes a member name and an object off the stack and puts the member back. Run twice, it
    // walks from flash to external to ExternalInterface, which lies above the argument count when
    // the method name is pushed.
    code += '\x4E';
    code += push(text("ExternalInterface"));
    code += '\x4E';
    code += push(text("call"));
    code += '\x52';  // the method call
    // Without this each call would leave its return value on the stack.
    code += '\x17';  // its result dropped
    return code;
}
