/*
 * Turns a character, font name, style and pixel size into a glyph bitmap with its bounds, texture
 * area and pen advance. get_char_image asks get_face_entity for the face, which names the font
 * file, reads it whole and opens it with FreeType; the rendered glyph is then padded and handed to
 * the render handler as a texture. Faces are kept in the provider by name and style, glyphs in
 * their face, so clear() drops both together. One provider serves the whole program and is
 * registered with the kit by create_glyph_provider.
 */
#include "ui/swf/gameswf_freetype.h"

#include "foundation/core/fatal.h"
#include "foundation/files/file_stream.h"
#include "foundation/files/path_utils.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"
#include "kits/swf/gameswf.h"
#include "kits/swf/gameswf_image.h"
#include "render/mini3d.h"
#include "render/texture_cache.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace gameswf {

namespace {

// Made by the first create_glyph_provider and kept from then on; clearing it empties its faces but
// leaves FreeType running.
freetype_glyph_provider* sProvider = nullptr;

override_image overrideImage(u16 code, const char* name)
{
    override_image entry;
    entry.m_code = code;
    entry.m_texture.setName(name);
    return entry;
}

// Strictly above the value: 15 gives 16, 16 gives 32 and 0 gives 1, so a glyph image has at least
// one clear column and row beyond the glyph.
int nextPowerOfTwoAbove(int value)
{
    int side = 1;
    while (side <= value) {
        side *= 2;
    }
    return side;
}

// A font name from a movie must not reach outside the movie folder.
bool leavesFolder(const char* name)
{
    return strchr(name, '/') != nullptr || strchr(name, '\\') != nullptr || strstr(name, "..") != nullptr;
}

// Edits in place, so the length stays the same: "art/swf/My Font.ttf" ends as
// "art\swf\my_font.ttf". The cast to u8 keeps characters above 127 from indexing before the table.
void normaliseFontPath(char* path)
{
    for (char* c = path; *c != '\0'; ++c) {
        if (*c == ' ') {
            *c = '_';
        } else if (*c == '/') {
            *c = '\\';
        }
        *c = static_cast<char>(gCharToLowerTable[static_cast<u8>(*c)]);
    }
}

// The whole font file in a new block; null (with nothing open) when the file is missing.
u8* readFontFile(const char* path, int* size)
{
    CInStreamFile* stream = new CInStreamFile;
    if (stream == nullptr) {
        GTFO("Out of memory!");
    }
    if (stream->open(path, kFileModeBinary) == 0) {
        delete stream;
        return nullptr;
    }
    if (stream->seek(0, 2) != 1) {
        GTFO("Couldn't seek to end of font!");
    }
    const int length = stream->tell();
    if (stream->seek(0, 0) != 1) {
        GTFO("Couldn't seek to start of font!");
    }
    // An empty file still gets a block, since null tells the caller that the file is missing;
    // FreeType then turns down its zero bytes. The caller frees the block with delete[].
    u8* data = new u8[length > 0 ? length : 1];
    if (data == nullptr) {
        GTFO("Out of memory!");
    }
    const int got = length > 0 ? stream->read(data, length) : 0;
    // FreeType sees only the bytes that arrived.
    *size = got > 0 ? got : 0;
    delete stream;
    return data;
}

}  // namespace

// Searches stop at code 0, so that entry must stay last; a new picture goes before it and the
// array size grows here and in the header.
override_image sOverrideImages[11] = {
    overrideImage(0xB1, "swf\\A_Button.tga"),      overrideImage(0xB2, "swf\\B_Button.tga"),
    overrideImage(0xB3, "swf\\C_Button.tga"),      overrideImage(0xBC, "swf\\Z_Button.tga"),
    overrideImage(0xBE, "swf\\1_Button.tga"),      overrideImage(0xB6, "swf\\2_Button.tga"),
    overrideImage(0xAA, "swf\\Minus_Button.tga"),  overrideImage(0xBD, "swf\\Plus_Button.tga"),
    overrideImage(0xB9, "swf\\Control_Pad.tga"),   overrideImage(0xBA, "swf\\Control_Stick.tga"),
    overrideImage(0, ""),
};

face_entity::face_entity(FT_Face face, u8* fileData) : m_face(face), m_fileData(fileData) {}

face_entity::~face_entity()
{
    // FreeType reads the font from m_fileData for as long as the face is open, so the block must
    // be freed after FT_Done_Face.
    m_glyphs.clear();
    FT_Done_Face(m_face);
    delete[] m_fileData;
}

freetype_glyph_provider::freetype_glyph_provider(FT_Library library)
    : m_library(library), m_scale(0.0f), m_unused(0)
{
}

freetype_glyph_provider::~freetype_glyph_provider()
{
    // Faces must be closed before the library, because FT_Done_FreeType destroys those still open
    // and their entities would close them a second time.
    clear();
    FT_Done_FreeType(m_library);
}

void freetype_glyph_provider::clear()
{
    // Fonts remembered as missing are null here, which delete accepts; once the map is empty they
    // are looked for again. Pointers got earlier from get_face_entity are dead after this.
    for (auto& face : m_faces) {
        delete face.second;
    }
    m_faces.clear();
}

face_entity* freetype_glyph_provider::get_face_entity(const char* font_name, bool is_bold, bool is_italic)
{
    // Bold italic "Arial" has the key "ArialBI". Each style opens a face of its own, though
    // get_fontfile names the same file for all of them.
    std::string key = font_name != nullptr ? font_name : "";
    key += is_bold ? "B" : "";
    key += is_italic ? "I" : "";
    const auto cached = m_faces.find(key);
    if (cached != m_faces.end()) {
        // Brings back this font's own reason, as another font may have failed since and replaced
        // m_face_error.
        if (cached->second == nullptr) {
            m_face_error = m_face_errors[key];
        }
        return cached->second;
    }
    const auto fail = [&](const std::string& why) {
        m_face_error = why;
        m_face_errors[key] = why;
    };
    String path;
    if (!get_fontfile(font_name, path, is_bold, is_italic)) {
        log_msg("can't find font file '%s'\n", font_name != nullptr ? font_name : "");
        fail(std::string("no font file can be named for '") + (font_name != nullptr ? font_name : "") + "'");
        // The null entry stops later requests from trying again until clear().
        m_faces[key] = nullptr;
        return nullptr;
    }
    char filePath[kMaxPathLength];
    // A cut path would read whatever file its first characters name: a movie's font name too long
    // for it has no face.
    if (snprintf(filePath, sizeof filePath, "%s", static_cast<const char*>(path)) >= static_cast<int>(sizeof filePath)) {
        log_msg("font file name too long '%s'\n", static_cast<const char*>(path));
        fail(std::string("the font file name '") + static_cast<const char*>(path) + "' is longer than " +
             std::to_string(kMaxPathLength - 1) + " characters");
        m_faces[key] = nullptr;
        return nullptr;
    }
    normaliseFontPath(filePath);
    int size = 0;
    u8* data = readFontFile(filePath, &size);
    if (data == nullptr) {
        log_msg("Can't find font file '%s'\n", filePath);
        fail(std::string("can't read the font file '") + filePath + "'");
        m_faces[key] = nullptr;
        return nullptr;
    }
    FT_Face face = nullptr;
    // FreeType does not copy the bytes, so data has to outlive the face; the entity made below
    // takes both over.
    const FT_Error opened = FT_New_Memory_Face(m_library, data, size, 0, &face);
    if (opened != 0 || face == nullptr) {
        log_msg("some error opening font '%s'\n", filePath);
        const char* reason = FT_Error_String(opened);
        fail(std::string("the font file '") + filePath + "' is no face FreeType can open (" +
             (reason != nullptr ? reason : "error " + std::to_string(opened)) + ")");
        // No entry goes into m_faces here, so the next request reads and tries the file again.
        delete[] data;
        return nullptr;
    }
    // Marks the style on the face; the outlines are neither thickened nor slanted here.
    face->style_flags |= (is_bold ? FT_STYLE_FLAG_BOLD : 0) | (is_italic ? FT_STYLE_FLAG_ITALIC : 0);
    face_entity* entity = new face_entity(face, data);
    m_faces[key] = entity;
    return entity;
}

// The glyph sits in the top left corner: one of 10 x 14 pixels gets a 16 x 16 image. The caller
// deletes the image.
image::alpha* freetype_glyph_provider::draw_bitmap(const FT_Bitmap& bitmap)
{
    const int width = static_cast<int>(bitmap.width);
    const int rows = static_cast<int>(bitmap.rows);
    image::alpha* im = image::create_alpha(nextPowerOfTwoAbove(width), nextPowerOfTwoAbove(rows));
    if (im == nullptr) {
        return nullptr;
    }
    // A glyph FreeType drew no pixels for (rows of no width) comes without a buffer: its image stays clear.
    if (bitmap.buffer == nullptr) {
        return im;
    }
    // Rows are read a pitch apart; for the grey bitmaps rendered here that is the width.
    const int pitch = bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch;
    for (int i = 0; i < rows; ++i) {
        memcpy(im->m_data + i * im->m_pitch, bitmap.buffer + i * pitch, static_cast<size_t>(width));
    }
    return im;
}

bitmap_info* freetype_glyph_provider::get_char_image(u16 code, const char* font_name, bool is_bold, bool is_italic,
                                                     int pixel_size, rect* bounds, rect* uv_coords, float* advance)
{
    // On a null return bounds, uv_coords and advance are left untouched.
    face_entity* entity = get_face_entity(font_name, is_bold, is_italic);
    if (entity == nullptr) {
        return nullptr;
    }
    char keyText[512];
    // Bold "A" of Arial at 24 pixels makes "Arial_0041_1_0_24". The hash of this text is both the
    // glyph's key in the face and the key given to the render handler.
    snprintf(keyText, sizeof keyText, "%s_%04x_%d_%d_%d", font_name, code, is_bold ? 1 : 0, is_italic ? 1 : 0,
             pixel_size);
    const u32 key = StringUtils::hash(keyText);
    auto found = entity->m_glyphs.find(key);
    if (found == entity->m_glyphs.end()) {
        override_image* picture = nullptr;
        // A picture counts only if its texture is cached at this moment. The choice is stored with
        // the glyph, so pictures cached later show up only after the faces are cleared.
        for (override_image* entry = sOverrideImages; entry->m_code != 0; ++entry) {
            if (entry->m_code == code && CMini3D::isTextureInCache(&entry->m_texture)) {
                picture = entry;
                break;
            }
        }
        FT_Face face = entity->m_face;
        // The size is set for each new glyph because one face serves all sizes. A character shown
        // as a picture is loaded too, since its bounds and advance come from the font's metrics.
        if (FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(pixel_size), static_cast<FT_UInt>(pixel_size)) != 0 ||
            FT_Load_Char(face, code, FT_LOAD_RENDER) != 0) {
            return nullptr;
        }
        const FT_GlyphSlot slot = face->glyph;
        glyph_entity glyph;
        int imageWidth = 0;
        int imageHeight = 0;
        if (picture != nullptr) {
            glyph.m_bitmap = render::create_bitmap_info_cached(&picture->m_texture);
            SAPITextureFormat format;
            if (CMini3D::getTextureFormat(&picture->m_texture, &format)) {
                imageWidth = format.width;
                imageHeight = format.height;
            }
        } else {
            image::alpha* im = draw_bitmap(slot->bitmap);
            if (im == nullptr) {
                return nullptr;
            }
            imageWidth = im->m_width;
            imageHeight = im->m_height;
            glyph.m_bitmap = render::create_bitmap_info_alpha(imageWidth, imageHeight, im->m_data, key);
            delete im;
        }
        glyph.m_uv = rect(0.0f, 1.0f, 0.0f, 1.0f);
        const float w = static_cast<float>(slot->bitmap.width);
        const float r = static_cast<float>(slot->bitmap.rows);
        // A blank glyph (a space) has no image to scale by: it only moves the pen.
        if (w > 0.0f && r > 0.0f) {
            const FT_Glyph_Metrics& m = slot->metrics;
            // Bounds are in multiples of the drawn glyph, so that the padding does not shrink it:
            // 10 pixels in an image of 16 give an x_max of 1.6. Bearing and size share a unit that
            // cancels out: a bearing of a tenth of the width gives an x_min of -0.16.
            glyph.m_bounds.m_x_max = imageWidth / w;
            glyph.m_bounds.m_y_max = imageHeight / r;
            glyph.m_bounds.m_x_min = -(static_cast<float>(m.horiBearingX) / m.width) * glyph.m_bounds.m_x_max;
            glyph.m_bounds.m_y_min = (static_cast<float>(m.horiBearingY) / m.height) * glyph.m_bounds.m_y_max;
        }
        // FreeType counts 64 to the pixel, so this makes 1024 to the em at any size: 12 pixels at
        // size 24 are 768 * 16 / 24 = 512, half an em.
        glyph.m_advance = static_cast<float>(slot->metrics.horiAdvance) * 16.0f / pixel_size;
        found = entity->m_glyphs.emplace(key, glyph).first;
    }
    const glyph_entity& glyph = found->second;
    *bounds = glyph.m_bounds;
    *uv_coords = glyph.m_uv;
    *advance = glyph.m_advance;
    // The cached glyph keeps its reference, so the pointer holds until the faces are cleared
    // unless the caller takes a reference too.
    return glyph.m_bitmap.get_ptr();
}

void create_glyph_provider()
{
    if (sProvider == nullptr) {
        FT_Library library = nullptr;
        const FT_Error error = FT_Init_FreeType(&library);
        if (error != 0) {
            fprintf(stderr, "can't init FreeType!  error = %d\n", error);
            exit(1);
        }
        sProvider = new freetype_glyph_provider(library);
    }
    set_glyph_provider(sProvider);
}

void close_glyph_provider() {}

freetype_glyph_provider* get_freetype_glyph_provider()
{
    // Also null when the kit has been given another provider since.
    return sProvider != nullptr && get_glyph_provider() == sProvider ? sProvider : nullptr;
}

void clear_glyph_provider()
{
    if (sProvider != nullptr) {
        sProvider->clear();
    }
}

bool get_fontfile(const char* font_name, String& path, bool /*is_bold*/, bool /*is_italic*/)
{
    if (font_name == nullptr || leavesFolder(font_name)) {
        return false;
    }
    path.printf("art/swf/%s.ttf", font_name);
    return true;
}

// Has to run before a button character is first drawn, or get_char_image stores the font's own
// glyph for it.
void CacheOverrideTextures(CStrList& errors, CStrList& warnings)
{
    for (override_image* entry = sOverrideImages; entry->m_code != 0; ++entry) {
        cacheTexture(&entry->m_texture, errors, warnings);
    }
}

}  // namespace gameswf
