// The glyph provider: faces from the disc by normalised name, cached (missing ones too), bold and
// italic as separate entries, glyph images of the next powers of two, button pictures in place of
// their characters, blank glyphs, and a movie's text field drawn with a face. The face is a
// TrueType file of a Debian font package copied into the temporary disc.
#include "foundation/strings/str_list.h"
#include "game/game.h"
#include "tests/ui/swf_fixture.h"
#include "tools/lib/font/truetype_writer.h"
#include "ui/swf/render_handler_mini3d.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <string>

namespace {

const char kDebianFace[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class GlyphProviderTest : public SwfTest {
protected:
    void SetUp() override
    {
        SwfTest::SetUp();
        gameswf::clear_glyph_provider();
        face = TempDiscFolder::readFile(kDebianFace);
        if (face.empty()) {
            GTEST_SKIP() << "no TrueType face at " << kDebianFace;
        }
        for (const char* name : {"majestos_pro_wide_black", "majestos_pro_wide_regular", "arial"}) {
            folder.write(std::string("art/swf/") + name + ".ttf", face);
        }
        provider = static_cast<gameswf::freetype_glyph_provider*>(gameswf::get_glyph_provider());
    }

    static int logged(const std::string& line)
    {
        int count = 0;
        for (const kits::swf::SRecord& record : kits::swf::records()) {
            count += record.kind == kits::swf::kRecordLog && record.name == line ? 1 : 0;
        }
        return count;
    }

    gameswf::bitmap_info* glyph(u16 code, const char* font, int size, bool bold = false)
    {
        return provider->get_char_image(code, font, bold, false, size, &bounds, &uv, &advance);
    }

    std::string face;
    gameswf::freetype_glyph_provider* provider = nullptr;
    gameswf::rect bounds;
    gameswf::rect uv;
    float advance = 0;
};

TEST_F(GlyphProviderTest, FacesAreFoundByNormalisedNameAndCachedPerStyle)
{
    ASSERT_NE(provider, nullptr);
    gameswf::face_entity* black = provider->get_face_entity("Majestos Pro Wide Black", false, false);
    ASSERT_NE(black, nullptr);
    EXPECT_EQ(provider->get_face_entity("Majestos Pro Wide Black", false, false), black);

    gameswf::face_entity* bold = provider->get_face_entity("Arial", true, false);
    gameswf::face_entity* boldItalic = provider->get_face_entity("Arial", true, true);
    ASSERT_NE(bold, nullptr);
    ASSERT_NE(boldItalic, nullptr);
    EXPECT_NE(bold, boldItalic);
    EXPECT_NE(bold->m_face->style_flags & FT_STYLE_FLAG_BOLD, 0);
    EXPECT_EQ(bold->m_face->style_flags & FT_STYLE_FLAG_ITALIC, 0);
    EXPECT_NE(boldItalic->m_face->style_flags & FT_STYLE_FLAG_ITALIC, 0);
    EXPECT_EQ(provider->m_faces.count("ArialB"), 1u);
    EXPECT_EQ(provider->m_faces.count("ArialBI"), 1u);

    gameswf::clear_glyph_provider();
    EXPECT_TRUE(provider->m_faces.empty());
}

TEST_F(GlyphProviderTest, MissingFacesAreLoggedOnceAndNamesLeavingTheFolderCountAsMissing)
{
    kits::swf::clearRecords();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(glyph('A', "No Such Face", 16), nullptr);
        EXPECT_EQ(glyph('A', "../arial", 16), nullptr);
        EXPECT_EQ(glyph('A', "swf\\arial", 16), nullptr);
    }
    EXPECT_EQ(logged("Can't find font file 'art\\swf\\no_such_face.ttf'\n"), 1);
    EXPECT_EQ(logged("can't find font file '../arial'\n"), 1);
    EXPECT_EQ(logged("can't find font file 'swf\\arial'\n"), 1);

    // A file FreeType cannot read is logged each time it is asked for.
    folder.write("art/swf/broken.ttf", "not a face");
    EXPECT_EQ(glyph('A', "Broken", 16), nullptr);
    EXPECT_EQ(glyph('A', "Broken", 16), nullptr);
    EXPECT_EQ(logged("some error opening font 'art\\swf\\broken.ttf'\n"), 2);

    // A movie's font name of up to 255 bytes makes a path longer than a path holds: it has no face,
    // however a face named by the cut path's characters is on the disc.
    const std::string longName(250, 'f');
    folder.write("art/swf/" + std::string(247, 'f'), face);
    EXPECT_EQ(glyph('A', longName.c_str(), 16), nullptr);
    EXPECT_EQ(logged("font file name too long 'art/swf/" + longName + ".ttf'\n"), 1);
    EXPECT_EQ(std::string(provider->face_error()), "the font file name 'art/swf/" + longName + ".ttf' is longer than 255 characters");
}

TEST_F(GlyphProviderTest, GlyphImagesArePowersOfTwoAboveTheGlyphWithTheirBoundsAndAdvance)
{
    const struct {
        unsigned width, rows;
        int imageWidth, imageHeight;
    } sizes[] = {{16, 16, 32, 32}, {5, 1, 8, 2}, {0, 0, 1, 1}, {31, 8, 32, 16}, {0, 3, 1, 4}};
    for (const auto& size : sizes) {
        std::vector<u8> pixels(size.width * size.rows, 200);
        FT_Bitmap bitmap = {};
        bitmap.width = size.width;
        bitmap.rows = size.rows;
        bitmap.pitch = static_cast<int>(size.width);
        // FreeType gives a bitmap of no width no buffer.
        bitmap.buffer = pixels.empty() ? nullptr : pixels.data();
        gameswf::image::alpha* im = gameswf::freetype_glyph_provider::draw_bitmap(bitmap);
        ASSERT_NE(im, nullptr);
        EXPECT_EQ(im->m_width, size.imageWidth) << size.width;
        EXPECT_EQ(im->m_height, size.imageHeight) << size.rows;
        if (size.width > 0) {
            EXPECT_EQ(im->m_data[0], 200);
            EXPECT_EQ(im->m_data[size.width], 0);
        }
        delete im;
    }

    gameswf::bitmap_info* a = glyph('A', "Arial", 24);
    ASSERT_NE(a, nullptr);
    const FT_GlyphSlot slot = provider->get_face_entity("Arial", false, false)->m_face->glyph;
    const float w = static_cast<float>(slot->bitmap.width);
    const float r = static_cast<float>(slot->bitmap.rows);
    EXPECT_FLOAT_EQ(bounds.m_x_max, a->get_width() / w);
    EXPECT_FLOAT_EQ(bounds.m_y_max, a->get_height() / r);
    EXPECT_FLOAT_EQ(bounds.m_x_min, -(float(slot->metrics.horiBearingX) / slot->metrics.width) * bounds.m_x_max);
    EXPECT_FLOAT_EQ(bounds.m_y_min, (float(slot->metrics.horiBearingY) / slot->metrics.height) * bounds.m_y_max);
    EXPECT_FLOAT_EQ(advance, slot->metrics.horiAdvance * 16.0f / 24);
    EXPECT_EQ(uv.m_x_max, 1.0f);
    // The second request is the cached entry.
    EXPECT_EQ(glyph('A', "Arial", 24), a);
    EXPECT_NE(glyph('A', "Arial", 25), a);

    // A space moves the pen and has no image to scale by.
    glyph(' ', "Arial", 24);
    EXPECT_TRUE(std::isfinite(bounds.m_x_min) && std::isfinite(bounds.m_y_max));
    EXPECT_EQ(bounds.m_x_max, 0.0f);
    EXPECT_GT(advance, 0.0f);
}

// The small faces the tools write (the fuzz target's seeds) open and draw what their points say.
TEST_F(GlyphProviderTest, AWrittenFaceDrawsItsOutlinesAtTheirAdvance)
{
    std::string written;
    std::string error;
    ASSERT_TRUE(buildTrueTypeFace({{'A', 700, {{{100, 0}, {100, 700}, {600, 700}, {600, 0}}}}, {' ', 300, {}}}, written,
                                  error))
        << error;
    folder.write("art/swf/written.ttf", written);
    gameswf::bitmap_info* a = glyph('A', "written", 100);
    ASSERT_NE(a, nullptr);
    const FT_GlyphSlot slot = provider->get_face_entity("written", false, false)->m_face->glyph;
    EXPECT_EQ(slot->bitmap.width, 50u);  // 500 units at 100 pixels per 1,000
    EXPECT_EQ(slot->bitmap.rows, 70u);
    EXPECT_FLOAT_EQ(advance, 70.0f * 64.0f * 16.0f / 100);
    glyph(' ', "written", 100);
    EXPECT_FLOAT_EQ(advance, 30.0f * 64.0f * 16.0f / 100);
}

TEST_F(GlyphProviderTest, ButtonCharactersShowTheirPictureOnlyWhenItIsCached)
{
    bitmap_info_mini3d* own = dynamic_cast<bitmap_info_mini3d*>(glyph(0xB1, "Arial", 20));
    ASSERT_NE(own, nullptr);
    EXPECT_STRNE(own->texture.name, "swf\\A_Button.tga");

    writeTexture("swf/A_Button.tex", solidTexture(kTextureTypeGC32Bit, 32, 16, 0, 0xFF00FF00u));
    CStrList errors;
    CStrList warnings;
    gameswf::CacheOverrideTextures(errors, warnings);
    // Only the A button's picture is on this disc.
    EXPECT_EQ(errors.getCount(), 9);
    bitmap_info_mini3d* picture = dynamic_cast<bitmap_info_mini3d*>(glyph(0xB1, "Arial", 21));
    ASSERT_NE(picture, nullptr);
    EXPECT_STREQ(picture->texture.name, "swf\\A_Button.tga");
    const FT_GlyphSlot slot = provider->get_face_entity("Arial", false, false)->m_face->glyph;
    EXPECT_FLOAT_EQ(bounds.m_x_max, 32.0f / slot->bitmap.width);
    EXPECT_FLOAT_EQ(bounds.m_y_max, 16.0f / slot->bitmap.rows);
    // The other button characters still come from the face.
    bitmap_info_mini3d* b = dynamic_cast<bitmap_info_mini3d*>(glyph(0xB2, "Arial", 21));
    ASSERT_NE(b, nullptr);
    EXPECT_STRNE(b->texture.name, "swf\\B_Button.tga");
}

TEST_F(GlyphProviderTest, AMoviesTextFieldIsDrawnWithTheFace)
{
    STrfMovie movie;
    STrfEditText text;
    text.id = 1;
    text.xMin = 0, text.xMax = 6000, text.yMin = 0, text.yMax = 1600;
    text.fontId = 9999;
    text.height = 800;  // 40 pixels
    text.colour = 0xFFFFFFFF;
    text.hasText = true;
    text.text = "HH";
    movie.texts.push_back(text);
    movie.places.push_back(place(1, 1, 100, 100, "label"));
    writeMovie("text", movie);
    String error;
    gameswf::smart_ptr<gameswf::root> root = gSWFManager.loadMovie("text.swf", false, error);
    ASSERT_NE(root, nullptr) << static_cast<const char*>(error);
    gameswf::font* arial = new gameswf::font(root->get_player());
    arial->set_name("Arial");
    root->get_movie_definition()->add_font(9999, arial);
    root->set_background_alpha(0.0f);
    root->display();
    // Text lands right of and below the field's corner, and nowhere above it.
    EXPECT_GT(litPixels(100, efbY(100), 400, efbY(200)), 100);
    EXPECT_EQ(litPixels(0, 0, 639, efbY(90)), 0);
}

TEST_F(GlyphProviderTest, ALevelStartNeedsTheThreeMovieFaces)
{
    CGame game;
    game.ProjectSpecificPostLevelInit();
    EXPECT_NE(provider->m_faces["Arial"], nullptr);

    gameswf::clear_glyph_provider();
    folder.write("art/swf/arial.ttf", "");
    EXPECT_DEATH(game.ProjectSpecificPostLevelInit(), "Failed to load one of the fonts.");
    gameswf::set_glyph_provider(nullptr);
    EXPECT_DEATH(game.ProjectSpecificPostLevelInit(), "No glyph provider created by ProjectSpecificPostLevelInit\\(\\).");
    gameswf::create_glyph_provider();
    gGame = nullptr;
}

}  // namespace
