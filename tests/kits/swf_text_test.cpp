// Movie text as a player sees it: text fields drawn by the kit through the game's glyph provider and
// render handler into the frame buffer, each glyph's ink where FreeType sets it at the field's height
// (its advance, bearings and baseline), aligned in the field's rectangle and cut to it.
#include "tests/ui/swf_fixture.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

const char kDebianFace[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Where FreeType puts a character's ink, in pixels from the pen on the baseline.
struct SGlyphInk {
    int left, top, width, rows, advance;
};

class SwfText : public SwfTest {
protected:
    struct SBox {
        int x1, y1, x2, y2;  // inclusive
        bool holds(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
    };

    void SetUp() override
    {
        SwfTest::SetUp();
        gameswf::clear_glyph_provider();
        const std::string face = TempDiscFolder::readFile(kDebianFace);
        if (face.empty()) {
            GTEST_SKIP() << "no TrueType face at " << kDebianFace;
        }
        folder.write("art/swf/arial.ttf", face);
        ASSERT_EQ(FT_Init_FreeType(&library), 0);
        ASSERT_EQ(FT_New_Face(library, kDebianFace, 0, &ftFace), 0);
    }

    void TearDown() override
    {
        root = nullptr;
        if (ftFace != nullptr) {
            FT_Done_Face(ftFace);
        }
        if (library != nullptr) {
            FT_Done_FreeType(library);
        }
        SwfTest::TearDown();
    }

    SGlyphInk ink(char c, int pixels) const
    {
        EXPECT_EQ(FT_Set_Pixel_Sizes(ftFace, pixels, pixels), 0);
        EXPECT_EQ(FT_Load_Char(ftFace, static_cast<u8>(c), FT_LOAD_RENDER), 0);
        const FT_GlyphSlot slot = ftFace->glyph;
        return {slot->bitmap_left, slot->bitmap_top, static_cast<int>(slot->bitmap.width),
                static_cast<int>(slot->bitmap.rows), static_cast<int>(slot->advance.x >> 6)};
    }

    int advanceOf(const std::string& text, int pixels) const
    {
        int width = 0;
        for (char c : text) {
            width += ink(c, pixels).advance;
        }
        return width;
    }

    // One white text field of the given rectangle (pixels of the 640 x 480 movie) at (x, y) on black.
    void show(const std::string& text, int align, int pixels, float x, float y, int width, int height)
    {
        STrfMovie movie;
        movie.background = 0xFF000000u;
        STrfEditText field;
        field.id = 1;
        field.xMax = width * 20;
        field.yMax = height * 20;
        field.fontId = 9999;
        field.height = static_cast<u16>(pixels * 20);
        field.colour = 0xFFFFFFFFu;
        field.align = align;
        field.hasText = true;
        field.text = text;
        movie.texts.push_back(field);
        movie.places.push_back(place(1, 1, x, y, "label"));
        writeMovie("text", movie);
        String error;
        root = gSWFManager.loadMovie("text.swf", false, error);
        ASSERT_NE(root, nullptr) << static_cast<const char*>(error);
        gameswf::font* arial = new gameswf::font(root->get_player());
        arial->set_name("Arial");
        root->get_movie_definition()->add_font(9999, arial);
        sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
        root->set_background_alpha(0.0f);
        root->display();
    }

    // The frame-buffer rectangles (a pixel of slack each way; the movie's 480 lines are the frame
    // buffer's 456) that FreeType's ink of the text covers, with the pen starting at penX on the
    // baseline at y.
    std::vector<SBox> inkBoxes(const std::string& text, int pixels, float penX, float baseline) const
    {
        std::vector<SBox> boxes;
        float pen = penX;
        for (char c : text) {
            const SGlyphInk g = ink(c, pixels);
            if (g.width > 0 && g.rows > 0) {
                boxes.push_back({static_cast<int>(floorf(pen)) + g.left - 1, efbY(baseline - g.top) - 1,
                                 static_cast<int>(ceilf(pen)) + g.left + g.width, efbY(baseline - g.top + g.rows) + 1});
            }
            pen += static_cast<float>(g.advance);
        }
        return boxes;
    }

    static bool lit(int x, int y)
    {
        const sdk::gx::Pixel p = sdk::gx::efbColor(x, y);
        return p.r > 16 || p.g > 16 || p.b > 16;
    }

    // Lit pixels outside every box, and the boxes that show no ink at all.
    static void compare(const std::vector<SBox>& boxes, int* stray, int* empty)
    {
        *stray = 0;
        *empty = 0;
        for (int y = 0; y < 456; ++y) {
            for (int x = 0; x < 640; ++x) {
                const bool inside = std::any_of(boxes.begin(), boxes.end(), [&](const SBox& b) { return b.holds(x, y); });
                *stray += lit(x, y) && !inside ? 1 : 0;
            }
        }
        for (const SBox& b : boxes) {
            *empty += litPixels(b.x1, b.y1, b.x2, b.y2) == 0 ? 1 : 0;
        }
    }

    FT_Library library = nullptr;
    FT_Face ftFace = nullptr;
    gameswf::smart_ptr<gameswf::root> root;
};

// The first line's baseline stands the text height below the field's top.
TEST_F(SwfText, EachGlyphsInkStandsWhereTheFacesAdvancesAndBearingsPutIt)
{
    const struct {
        const char* text;
        int pixels;
    } cases[] = {{"Best score 1530", 14}, {"START THE CHALLENGE", 15}, {"Time's up, jig!", 20}, {"00:04", 26}};
    for (const auto& c : cases) {
        show(c.text, 0, c.pixels, 100, 200, 400, 40);
        const std::vector<SBox> boxes = inkBoxes(c.text, c.pixels, 100, 200.0f + c.pixels);
        // Where the face's boxes stand apart, so must the drawn glyphs: no glyph is drawn over its neighbour.
        int stray = 0;
        int empty = 0;
        compare(boxes, &stray, &empty);
        EXPECT_EQ(stray, 0) << c.text;
        EXPECT_EQ(empty, 0) << c.text;
    }
}

TEST_F(SwfText, LinesAreAlignedInTheFieldsRectangle)
{
    const std::string text = "Step done +250";
    const int pixels = 22;
    const float width = static_cast<float>(advanceOf(text, pixels));
    const struct {
        int align;
        float penX;
    } cases[] = {{0, 120}, {1, 120 + 300 - width}, {2, 120 + (300 - width) / 2}};
    for (const auto& c : cases) {
        show(text, c.align, pixels, 120, 100, 300, 30);
        int stray = 0;
        int empty = 0;
        compare(inkBoxes(text, pixels, c.penX, 100.0f + pixels), &stray, &empty);
        EXPECT_EQ(stray, 0) << c.align;
        EXPECT_EQ(empty, 0) << c.align;
    }
}

// Text the field cannot hold is cut at its edges; the glyphs that fit are still whole.
TEST_F(SwfText, NothingIsDrawnOutsideTheFieldsRectangle)
{
    show("Challenge complete", 2, 22, 300, 100, 60, 16);
    EXPECT_EQ(litPixels(0, 0, 299, 455), 0);
    EXPECT_EQ(litPixels(361, 0, 639, 455), 0);
    EXPECT_EQ(litPixels(0, 0, 639, efbY(100) - 1), 0);
    EXPECT_EQ(litPixels(0, efbY(116) + 1, 639, 455), 0);
    EXPECT_GT(litPixels(300, efbY(100), 360, efbY(116)), 60);
}

}  // namespace
