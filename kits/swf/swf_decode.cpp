/*
 * Unpacks movie data held in memory into caller-supplied bytes or a new RGB image, using zlib and
 * libjpeg. Failures come back as false or null with nothing logged, and no state survives between
 * calls. A fatal libjpeg error jumps from its handler back into decode_jpeg, which frees the
 * decoder and the partly filled image there.
 */
#include "kits/swf/swf_decode.h"

#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace gameswf {

bool inflate_exact(const u8* in, size_t in_size, u8* out, size_t out_size, bool require_end)
{
    if (in_size > 0xFFFFFFFFu || out_size > 0xFFFFFFFFu) {
        return false;
    }
    // Zeroed fields make zlib use its default allocators and see no input before the buffers are
    // set below.
    z_stream stream = {};
    if (inflateInit(&stream) != Z_OK) {
        return false;
    }
    stream.next_in = const_cast<Bytef*>(in);
    stream.avail_in = static_cast<uInt>(in_size);
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(out_size);
    int result = Z_OK;
    while (result == Z_OK && stream.avail_out > 0) {
        result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_BUF_ERROR && stream.avail_in == 0) {
            break;
        }
    }
    // A stream that runs dry early leaves avail_out above 0 and fails. An out_size of 0 skips the
    // loop and passes here.
    bool ok = stream.avail_out == 0 && (result == Z_OK || result == Z_STREAM_END);
    if (ok && require_end && result != Z_STREAM_END) {
        // The output is full: the stream must end here, with nothing more to give.
        u8 probe;
        // The last output byte can arrive before inflate has read the end code and checksum, so
        // one more call with a spare byte consumes them. A longer stream fills that byte and
        // fails.
        stream.next_out = &probe;
        stream.avail_out = 1;
        ok = inflate(&stream, Z_NO_FLUSH) == Z_STREAM_END && stream.avail_out == 1;
    }
    inflateEnd(&stream);
    return ok;
}

namespace {

// The manager stays first, so the err pointer libjpeg holds can be cast back to the whole struct.
struct SJpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// libjpeg requires that error_exit does not return.
void jpegFail(j_common_ptr info)
{
    longjmp(reinterpret_cast<SJpegError*>(info->err)->jump, 1);
}

void jpegQuiet(j_common_ptr, int)
{
}

// Some writers put an end-of-image and start-of-image pair before the image.
void skipFalseStart(const u8*& data, size_t& size)
{
    if (size >= 4 && data[0] == 0xFF && data[1] == 0xD9 && data[2] == 0xFF && data[3] == 0xD8) {
        data += 4;
        size -= 4;
    }
}

}  // namespace

image::rgb* decode_jpeg(const u8* tables, size_t tables_size, const u8* data, size_t size)
{
    skipFalseStart(tables, tables_size);
    skipFalseStart(data, size);
    if (size == 0 || size > 0xFFFFFFFFu || tables_size > 0xFFFFFFFFu) {
        return nullptr;
    }
    jpeg_decompress_struct info;
    SJpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFail;
    error.manager.emit_message = jpegQuiet;
    // Volatile because im is assigned after setjmp; otherwise its value would be indeterminate
    // after the jump.
    image::rgb* volatile im = nullptr;
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&info);
        delete im;
        return nullptr;
    }
    jpeg_create_decompress(&info);
    if (tables != nullptr && tables_size > 0) {
        jpeg_mem_src(&info, tables, static_cast<unsigned long>(tables_size));
        // FALSE accepts a stream without an image. The tables stay in info for the image read
        // next.
        jpeg_read_header(&info, FALSE);
    }
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    if (info.image_width < 1 || info.image_height < 1 || info.image_width > image::kMaxSide ||
        info.image_height > image::kMaxSide) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    info.out_color_space = JCS_RGB;
    im = image::create_rgb(static_cast<int>(info.image_width), static_cast<int>(info.image_height));
    if (im == nullptr) {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = im->m_data + info.output_scanline * im->m_pitch;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return im;
}

}  // namespace gameswf
