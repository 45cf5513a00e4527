// Movie text from TrueType faces: faces read from "art\swf" through the engine's streams and drawn by
// FreeType, each glyph image an engine texture through the render handler, and ten Latin-1
// characters shown as pictures of the remote's buttons when those pictures are cached.
#pragma once

#include "kits/swf/gameswf_render.h"
#include "render/texture_struct.h"

#include <map>
#include <string>

class CStrList;
class String;

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;
struct FT_Bitmap_;

namespace gameswf {

namespace image {
struct alpha;
}

struct glyph_entity {
    smart_ptr<bitmap_info> m_bitmap;
    float m_advance;
    rect m_bounds;
    rect m_uv;
};

// One opened face with the glyphs made from it; it keeps the font file's bytes FreeType reads.
struct face_entity {
    face_entity(FT_Face face, u8* fileData);
    ~face_entity();
    face_entity(const face_entity&) = delete;
    face_entity& operator=(const face_entity&) = delete;

    FT_Face m_face;
    u8* m_fileData;
    std::map<u32, glyph_entity> m_glyphs;
};

class freetype_glyph_provider : public glyph_provider {
public:
    explicit freetype_glyph_provider(FT_Library library);
    ~freetype_glyph_provider() override;

    bitmap_info* get_char_image(u16 code, const char* font_name, bool is_bold, bool is_italic, int pixel_size,
                                rect* bounds, rect* uv_coords, float* advance) override;
    // The cached face, or null for a font whose file is missing (remembered) or that FreeType cannot open.
    face_entity* get_face_entity(const char* font_name, bool is_bold, bool is_italic);
    // Why the last face that could not be had is missing (the file looked for and the reason); empty when
    // none failed.
    const char* face_error() const { return m_face_error.c_str(); }
    // Forgets every face and glyph.
    void clear();
    // A cleared alpha image of the next powers of two above the glyph's size holding its coverage.
    static image::alpha* draw_bitmap(const FT_Bitmap_& bitmap);

    FT_Library m_library;
    float m_scale;
    int m_unused;
    std::map<std::string, face_entity*> m_faces;
    // Why each face that failed failed, by its key in m_faces, and the latest reason given.
    std::map<std::string, std::string> m_face_errors;
    std::string m_face_error;
};

struct override_image {
    u16 m_code;
    textureStruct m_texture;
};

// The button pictures, ended by the entry of code 0.
extern override_image sOverrideImages[11];

// Starts FreeType and makes the provider the kit's (once); a FreeType failure ends the program.
void create_glyph_provider();
void close_glyph_provider();
// The provider made by create_glyph_provider while it is the kit's; null before.
freetype_glyph_provider* get_freetype_glyph_provider();
// Forgets every cached face, when there is a provider.
void clear_glyph_provider();
// "art/swf/<name>.ttf"; false for a null name or one that would leave the folder.
bool get_fontfile(const char* font_name, String& path, bool is_bold, bool is_italic);
// Caches the button pictures with the level's assets.
void CacheOverrideTextures(CStrList& dependencies, CStrList& errors);

}  // namespace gameswf
