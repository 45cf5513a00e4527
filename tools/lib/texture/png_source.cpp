/*
 * Loads a picture through libpng's simplified API in two calls, one that reads the header and one
 * that decodes into a buffer sized from it, and turns a failure of either into false with libpng's
 * own message.
 */
#include "tools/lib/texture/png_source.h"

#include <png.h>

#include <cstring>

bool readPngTexels(const std::string& path, STexDesc& texture, std::string& error)
{
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        error = path + ": not a PNG picture (" + image.message + ")";
        return false;
    }
    // Blue, green, red, alpha in memory is 0xAARRGGBB as a little-endian word.
    image.format = PNG_FORMAT_BGRA;
    texture.width = static_cast<s32>(image.width);
    texture.height = static_cast<s32>(image.height);
    texture.texels.assign(static_cast<size_t>(image.width) * image.height, 0);
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "texels are read as little-endian words");
    // A row stride of 0 makes libpng use the smallest one, so the rows lie without gaps, as the
    // texel vector needs.
    if (png_image_finish_read(&image, nullptr, texture.texels.data(), 0, nullptr) == 0) {
        error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}
