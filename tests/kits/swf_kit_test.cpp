// The SWF player kit stand-in: movies read plain or compressed, broken files refused, the cached
// meshes of the companion file, drawing through a recording render handler, variables, calls, the
// pointer and the cursor callback.
#include "kits/swf/gameswf.h"
#include "kits/swf/gameswf_host.h"
#include "tests/support/console_heaps.h"
#include "tools/lib/swf/trf_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using gameswf::as_value;

// Stands in for a texture: it keeps the size, the alpha flag and a single packed pixel, which is
// enough to tell bitmaps apart and to check what the movie's image data decoded to.
class CTestBitmap : public gameswf::bitmap_info {
public:
    CTestBitmap(int width, int height, bool alpha, u32 firstPixel)
        : width(width), height(height), alpha(alpha), firstPixel(firstPixel)
    {
    }
    int get_width() const override { return width; }
    int get_height() const override { return height; }

    int width, height;
    bool alpha;
    u32 firstPixel;  // 0xAARRGGBB of the top-left pixel
};

// Records every call the kit makes, in order.
class CRecordingHandler : public gameswf::render_handler {
public:
    struct SEvent {
        std::string op;
        std::vector<s16> coords;
        gameswf::matrix m;
        gameswf::rect rect;
        gameswf::rgba color;
        gameswf::bitmap_info* bitmap = nullptr;
    };

    gameswf::bitmap_info* create_bitmap_info_empty() override { return new CTestBitmap(0, 0, false, 0); }
    // The pixel bytes are dropped, so a bitmap made this way carries size and alpha but a first
    // pixel of 0.
    gameswf::bitmap_info* create_bitmap_info_alpha(int w, int h, u8*, u32) override { return new CTestBitmap(w, h, true, 0); }
    // Packs the first three bytes as red, green and blue under a full alpha: bytes 10 20 30 (hex)
    // become 0xFF102030. It reads p[0] to p[2] unchecked, so the image must hold at least one
    // pixel.
    gameswf::bitmap_info* create_bitmap_info_rgb(gameswf::image::rgb* im) override
    {
        const u8* p = im->m_data;
        return new CTestBitmap(im->m_width, im->m_height, false, 0xFF000000u | (p[0] << 16) | (p[1] << 8) | p[2]);
    }
    gameswf::bitmap_info* create_bitmap_info_rgba(gameswf::image::rgba* im) override
    {
        const u8* p = im->m_data;
        // The alpha byte is widened to u32 before the shift because a u8 promotes to int, and 0x80
        // << 24 does not fit a signed int. Bytes 80 00 00 80 (hex) become 0x80800000.
        return new CTestBitmap(im->m_width, im->m_height, true,
                               (static_cast<u32>(p[3]) << 24) | (p[0] << 16) | (p[1] << 8) | p[2]);
    }
    gameswf::bitmap_info* create_bitmap_info_cached(textureStruct*) override { return nullptr; }
    gameswf::video_handler* create_video_handler() override { return nullptr; }

    // Stores the viewport as four coords in the order x, y, w, h, and the movie's frame as the
    // rect. The coords share the s16 vector of the mesh events, so viewport numbers must fit in 16
    // bits.
    void begin_display(gameswf::rgba background, int x, int y, int w, int h, float x0, float x1, float y0, float y1) override
    {
        SEvent e;
        e.op = "begin";
        e.color = background;
        e.rect = gameswf::rect(x0, x1, y0, y1);
        e.coords = {static_cast<s16>(x), static_cast<s16>(y), static_cast<s16>(w), static_cast<s16>(h)};
        events.push_back(e);
    }
    void end_display() override { add("end"); }
    void set_matrix(const gameswf::matrix& m) override { add("matrix").m = m; }
    void set_cxform(const gameswf::cxform&) override {}
    // Scales by 1/20, twips to pixels, whatever the viewport set on the movie. The text test
    // relies on it: a text height of 200 twips asks the glyph provider for size 10.
    gameswf::matrix get_viewport_matrix(const gameswf::matrix& m) override
    {
        gameswf::matrix viewport;
        viewport.concatenate_scale(0.05f, 0.05f);
        viewport.concatenate(m);
        return viewport;
    }
    // count is in points of two s16 each, so count * 2 numbers are copied: a strip of 4 points
    // gives 8. Copying lets the event be read after the call has returned.
    void draw_mesh_strip(const s16* coords, int count) override { add("strip").coords.assign(coords, coords + count * 2); }
    void draw_triangle_list(const s16* coords, int count) override { add("list").coords.assign(coords, coords + count * 2); }
    void draw_line_strip(const s16* coords, int count) override { add("line").coords.assign(coords, coords + count * 2); }
    void fill_style_disable(int) override {}
    void fill_style_color(int, const gameswf::rgba& color, bool) override { add("fill").color = color; }
    void fill_style_bitmap(int, gameswf::bitmap_info* bitmap, const gameswf::matrix& m, bitmap_wrap_mode,
                           bitmap_blend_mode, bool) override
    {
        SEvent& e = add("fill_bitmap");
        e.bitmap = bitmap;
        e.m = m;
    }
    void line_style_disable() override {}
    void line_style_color(const gameswf::rgba& color) override { add("line_color").color = color; }
    void line_style_width(float) override {}
    // Of the four corner colours the first alone is kept, and the uv rectangle is ignored, so
    // tests can check position, bitmap and tint but not gradients or texture coordinates.
    void draw_bitmap(const gameswf::matrix& m, gameswf::bitmap_info* bitmap, const gameswf::rect& coords,
                     const gameswf::rect&, const gameswf::rgba colors[4], bool) override
    {
        SEvent& e = add("bitmap");
        e.m = m;
        e.bitmap = bitmap;
        e.rect = coords;
        e.color = colors[0];
    }
    void set_antialiased(bool) override {}
    bool test_stencil_buffer(const gameswf::rect&, u8) override { return false; }
    void begin_submit_mask() override {}
    void end_submit_mask() override {}
    void disable_mask() override {}
    // Answering true keeps the kit from leaving anything out on the handler's word, so what is
    // absent from the events was left out by the kit itself.
    bool is_visible(const gameswf::rect&) override { return true; }
    void open() override {}

    // Returns copies in the order of the calls, so a result stays valid after events is cleared
    // for the next display.
    std::vector<SEvent> only(const std::string& op) const
    {
        std::vector<SEvent> found;
        for (const SEvent& e : events) {
            if (e.op == op) {
                found.push_back(e);
            }
        }
        return found;
    }

    std::vector<SEvent> events;

private:
    // The returned reference points into the vector and holds until the next event is added, which
    // may move the storage. Callers fill in the event at once and do not keep it.
    SEvent& add(const char* op)
    {
        events.emplace_back();
        events.back().op = op;
        return events.back();
    }
};

// One bitmap per character, asked for by code, font, style and size.
class CTestGlyphs : public gameswf::glyph_provider {
public:
    // What the kit asked for, in a form that outlives the call: the font name is copied into a
    // string. The italic flag is not recorded.
    struct SAsk {
        u16 code;
        std::string font;
        bool bold;
        int size;
    };

    // Makes the bitmap on the first request for a code and hands out the same one afterwards,
    // whatever the font or size, so a test can compare a drawn bitmap by pointer with the entry
    // for '4' or '2'.
    gameswf::bitmap_info* get_char_image(u16 code, const char* font, bool bold, bool, int size,
                                         gameswf::rect* bounds, gameswf::rect* uv, float* advance) override
    {
        asked.push_back(SAsk{code, font, bold, size});
        gameswf::smart_ptr<gameswf::bitmap_info>& bitmap = bitmaps[code];
        if (bitmap == nullptr) {
            bitmap = new CTestBitmap(8, 8, true, code);
        }
        // An 8 x 8 image holding ink 4 pixels wide and 6 tall, a pixel right of the pen and its top 5
        // pixels above the baseline: the bounds count in those boxes of ink.
        *bounds = gameswf::rect(-0.5f, 2.0f, 5.0f / 6.0f * (8.0f / 6.0f), 8.0f / 6.0f);
        *uv = gameswf::rect(0, 1, 0, 1);
        *advance = 512;
        // The caller gets a raw pointer while the map keeps a counted reference, so the bitmap
        // lives at least as long as this provider's entry for it.
        return bitmap.get_ptr();
    }

    std::vector<SAsk> asked;
    std::map<u16, gameswf::smart_ptr<gameswf::bitmap_info>> bitmaps;
};

// The files the tests can open, path to bytes. It is global because the file opener is a plain
// function with no argument through which a fixture could be passed.
std::map<std::string, std::string> sFiles;

// Looks the path up exactly as given, with no change of case or slashes, so a movie must be stored
// under the very string it is loaded by. A path not in the map gives null, which is how the kit
// learns that a file is absent.
gameswf::tu_file* openFile(const char* path)
{
    const auto found = sFiles.find(path);
    return found != sFiles.end() ? kits::swf::createMemoryFile(found->second) : nullptr;
}

// An opener that finds nothing, used to show that a movie present in sFiles still fails to load
// when the opener does not deliver it.
gameswf::tu_file* openNothing(const char*)
{
    return nullptr;
}

// Corners are in twips. The outline added to the first layer has the colour 0xFF112233, and the
// mesh test looks for its green, 0x22, in the line colour.
STrfShape rectangle(u16 id, s32 x0, s32 y0, s32 x1, s32 y1, u32 colour)
{
    STrfShape shape = trfFilledRectangle(id, x0, y0, x1, y1, colour);
    shape.layers[0].lines.push_back(STrfLine{40, 0xFF112233});
    return shape;
}

// Takes x and y in pixels and stores twips, 20 to the pixel: (50, 10) becomes (1000, 200). An
// empty name makes an unnamed placement, which the pointer tests expect to be passed over.
STrfPlace place(u16 depth, u16 character, float x, float y, const char* name)
{
    STrfPlace p;
    p.depth = depth;
    p.character = character;
    p.matrix.tx = static_cast<s32>(x * 20);
    p.matrix.ty = static_cast<s32>(y * 20);
    p.name = name;
    return p;
}

// Makes a 5 x 3 bitmap of one colour, so the pixel list must hold exactly 15 entries and the
// top-left pixel speaks for the whole image.
STrfBitmap bitmap(u16 id, STrfBitmap::EKind kind, u32 colour)
{
    STrfBitmap b;
    b.id = id;
    b.kind = kind;
    b.width = 5;
    b.height = 3;
    b.pixels.assign(15, colour);
    return b;
}

// A menu: two shapes, a button over a third, a text field bound to "score" and a named box.
STrfMovie menuMovie()
{
    STrfMovie movie;
    movie.width = 320;
    movie.height = 240;
    movie.frameRate = 24;
    // Three frames are declared although the content sits in the first; the placement in
    // laterPlaces must stay invisible to a freshly loaded movie.
    movie.frameCount = 3;
    movie.background = 0xFF336699;
    movie.fonts.push_back(STrfFont{7, "Body Font", true, false});
    movie.bitmaps.push_back(bitmap(10, STrfBitmap::kLossless2, 0x80FF0000));
    // Shape corners are twips: this background is 100 x 50 pixels, the box after it 30 x 30 and
    // the button's face 20 x 20.
    movie.shapes.push_back(rectangle(1, 0, 0, 2000, 1000, 0xFFFF0000));
    movie.shapes.push_back(rectangle(2, 0, 0, 600, 600, 0x8000FF00));
    movie.shapes.push_back(rectangle(3, 0, 0, 400, 400, 0xFF0000FF));
    STrfEditText text;
    text.id = 4;
    text.xMin = 0, text.xMax = 2000, text.yMin = 0, text.yMax = 400;
    // No font in the movie has this id. The text test supplies one under 9999 through add_font
    // before it displays the movie.
    text.fontId = 9999;
    text.height = 200;
    text.colour = 0xFFFFFFFF;
    text.variable = "score";
    text.hasText = true;
    text.text = "0";
    movie.texts.push_back(text);
    STrfButton button;
    button.id = 5;
    // The button's face is shape 3, 20 pixels square. With the button placed at (200, 100) it
    // covers 200 to 220 by 100 to 120, which is why the pointer tests use (205, 105) as a point on
    // it.
    button.records.push_back(STrfButtonRecord{0x0F, 3, 1, STrfMatrix()});
    movie.buttons.push_back(button);
    movie.places.push_back(place(1, 1, 0, 0, ""));
    movie.places.push_back(place(2, 2, 50, 10, "box"));
    movie.places.push_back(place(3, 5, 200, 100, "go"));
    movie.places.push_back(place(4, 4, 0, 150, "label"));
    // Comes after the first frame; PlainAndCompressedMoviesLoadAlike checks that "late" cannot be
    // found.
    movie.laterPlaces.push_back(place(5, 3, 0, 0, "late"));
    return movie;
}

class SwfKit : public testing::Test {
protected:
    void SetUp() override
    {
        // The kit's state is global, so a test must begin from a reset one. The callbacks and
        // handlers are registered after the reset, not before it; the test that resets midway
        // registers its opener and log callback again for the same reason.
        kits::swf::reset();
        sFiles.clear();
        gameswf::register_file_opener_callback(openFile);
        // The callback's text is thrown away because the tests read log lines from the kit's own
        // records instead.
        gameswf::register_log_callback(ignoreLog);
        gameswf::set_render_handler(&handler);
        gameswf::set_glyph_provider(&glyphs);
        player = new gameswf::player;
    }

    // Runs before the fixture's members are destroyed, so the handler, the glyph provider and the
    // player still exist while the kit is reset.
    void TearDown() override { kits::swf::reset(); }

    static void ignoreLog(bool, const char*) {}

    // The ASSERT leaves this helper but not the calling test. If building fails, nothing is stored
    // under the path, so callers check the loaded movie for null before going on.
    void addMovie(const std::string& path, const STrfMovie& movie)
    {
        std::string bytes;
        std::string error;
        ASSERT_TRUE(buildTrf(movie, bytes, error)) << error;
        sFiles[path] = bytes;
    }

    // Stores the movie under the path, then loads it through the opener like any other file. The
    // movie takes its name from the path without directory and extension: the default one is
    // called 'menu' in the kit's log.
    gameswf::smart_ptr<gameswf::root> load(const STrfMovie& movie, const char* path = "art\\swf\\menu.trf")
    {
        addMovie(path, movie);
        return player->load_file(path);
    }

    // The file is deleted as soon as it has been read, so the definition must have taken over what
    // it needs. Whether the companion was read whole is not reported; the companion test calls
    // input_cached_data itself to see that.
    void readCompanion(gameswf::root* root, const SCompanion& companion)
    {
        gameswf::tu_file* file = kits::swf::createMemoryFile(buildCompanion(companion));
        root->get_movie_definition()->input_cached_data(file);
        delete file;
    }

    // The last log line, or "".
    static std::string loggedLine()
    {
        std::string line;
        for (const kits::swf::SRecord& r : kits::swf::records()) {
            if (r.kind == kits::swf::kRecordLog) {
                line = r.name;
            }
        }
        return line;
    }

    static bool logged() { return !loggedLine().empty(); }

    // Members are destroyed in reverse order, so the player's reference goes first and the handler
    // and glyph provider outlive it.
    CRecordingHandler handler;
    CTestGlyphs glyphs;
    gameswf::smart_ptr<gameswf::player> player;
};

TEST_F(SwfKit, PlainAndCompressedMoviesLoadAlike)
{
    STrfMovie movie = menuMovie();
    gameswf::smart_ptr<gameswf::root> plain = load(movie, "plain.trf");
    // Only the compression flag differs between the two files, so any difference in the checks
    // below would come from unpacking.
    movie.compressed = true;
    gameswf::smart_ptr<gameswf::root> packed = load(movie, "packed.trf");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(packed, nullptr);
    for (gameswf::root* root : {plain.get_ptr(), packed.get_ptr()}) {
        gameswf::movie_definition* def = root->get_movie_definition();
        EXPECT_EQ(root->get_movie_width(), 320);
        EXPECT_EQ(root->get_movie_height(), 240);
        // The frame size is in twips while the movie width is in pixels: 320 * 20 = 6400.
        EXPECT_EQ(def->get_frame_size().m_x_max, 6400);
        EXPECT_FLOAT_EQ(def->get_frame_rate(), 24.0f);
        EXPECT_EQ(def->get_frame_count(), 3);
        EXPECT_EQ(def->get_version(), 8);
        EXPECT_EQ(def->get_bitmap_info_count(), 1);
        EXPECT_EQ(def->get_background_color().m_b, 0x99);
        EXPECT_STREQ(root->get_name(), root == plain.get_ptr() ? "plain" : "packed");
        // Only the first frame is placed.
        as_value value;
        // A placed character's _x reads in pixels, so the stored 1000 twips come back as 50.
        EXPECT_TRUE(root->get_variable("box._x", &value));
        EXPECT_EQ(value.to_number(), 50);
        EXPECT_FALSE(root->get_variable("late._x", &value));
    }
    // A count of 1 means that the test's own pointer is the sole owner: the player keeps no
    // counted reference to the movies it loaded.
    EXPECT_EQ(plain->get_ref_count(), 1);
    EXPECT_EQ(plain->get_player(), player.get_ptr());
    // The movie does not keep its player alive either. Once the last reference goes, get_player
    // gives null rather than a stale pointer. This has to follow the loads, which need the player.
    player = nullptr;
    EXPECT_EQ(plain->get_player(), nullptr);
}

TEST_F(SwfKit, BrokenMovieFilesGiveNullWithALogLine)
{
    std::string good;
    std::string error;
    STrfMovie movie = menuMovie();
    ASSERT_TRUE(buildTrf(movie, good, error));
    movie.compressed = true;
    std::string packed;
    ASSERT_TRUE(buildTrf(movie, packed, error));
    // Writes a length into bytes 4 to 7, lowest byte first: 100 becomes 64 00 00 00 (hex). It
    // works on a copy, so the good file stays intact, and the input must be at least 8 bytes long.
    const auto withLength = [](std::string bytes, u32 length) {
        for (int i = 0; i < 4; ++i) {
            bytes[4 + i] = static_cast<char>(length >> (8 * i));
        }
        return bytes;
    };
    // The header, the frame rectangle, rate and count of a plain movie, then one tag.
    STrfMovie bare;
    // With no background there is no tag between the header and the closing ones, so cutting the
    // last four bytes leaves the bare header.
    bare.hasBackground = false;
    std::string header;
    ASSERT_TRUE(buildTrf(bare, header, error));
    header.resize(header.size() - 4);  // without its frame end and end tags
    // The length is patched after the tags are appended and so agrees with the file, which leaves
    // the tag under test as the one thing to refuse.
    const auto plainWith = [&](const std::string& tags) {
        std::string bytes = header + tags;
        return withLength(bytes, static_cast<u32>(bytes.size()));
    };
    // The lengths are given explicitly because the bytes include zeros, at which a string built
    // from a bare literal would end.
    const std::string hugeStyles = std::string("\x01\x00", 2) + std::string(1, '\x08') + std::string("\xFF\xFF\xFF", 3);
    struct Case {
        std::string bytes;
        const char* reason;
    };
    // A compressed file's header states the unpacked size, so one byte more or less than the plain
    // file fails to inflate to it. The sizes of 0x80000000 must be reported as 2147483648 and not
    // taken as negative. In the overrun cases "abc" is a string of its own, since its letters are
    // hex digits and would join the \x escape before them.
    const Case cases[] = {
        {"XWS" + good.substr(3), "bad signature"},
        {good.substr(0, 5), "header is cut short"},
        {withLength(good.substr(0, 10), 10), "header is cut short"},
        {plainWith(std::string("\x3F\x09", 2) + std::string("\x20\x00\x00\x00", 4) + "abc"), "tag 36 of 32 bytes runs past the end"},
        {plainWith(std::string("\x3F\x09", 2) + std::string("\x00\x00\x00\x80", 4) + "abc"), "of 2147483648 bytes runs past"},
        {withLength(good, static_cast<u32>(good.size() + 100)), "where its header states"},
        {withLength(packed, static_cast<u32>(good.size() + 1)), "does not inflate"},
        {withLength(packed, static_cast<u32>(good.size() - 1)), "does not inflate"},
        {withLength(good, 0x80000000u), "a size of 2147483648 bytes"},
        {plainWith(trfTag(22, hugeStyles)), "tag 22 is broken"},
        {plainWith(trfTag(36, std::string("\x01\x00\x05\x04\x00\x04\x00xx", 9))), "bitmap 1 does not inflate"},
        {plainWith(trfTag(20, std::string("\x01\x00\x05\x00\x00\x04\x00", 7))), "0x4 pixels is empty or too large"},
        {plainWith(trfTag(21, std::string("\x01\x00\xFF\xD8garbage", 9))), "not a JPEG image"},
    };
    for (const Case& c : cases) {
        // Without this the last log line could be that of the case before, and a silent refusal
        // would go unnoticed.
        kits::swf::clearRecords();
        sFiles["broken.trf"] = c.bytes;
        EXPECT_EQ(player->load_file("broken.trf"), nullptr) << c.reason;
        EXPECT_NE(loggedLine().find(c.reason), std::string::npos) << loggedLine();
    }
    // The counter-check: the same trimmed header with a plain end tag loads, so the refusals above
    // are due to the tags and not to the way the files were put together.
    sFiles["good.trf"] = plainWith(trfTag(0, ""));
    EXPECT_NE(player->load_file("good.trf"), nullptr);
}

TEST_F(SwfKit, LoadsGoOnlyThroughTheFileOpenerAndCanBeRefused)
{
    addMovie("menu.trf", menuMovie());
    // The movie is still in sFiles here; null shows that the kit does not look for it any other
    // way.
    gameswf::register_file_opener_callback(openNothing);
    EXPECT_EQ(player->load_file("menu.trf"), nullptr);
    gameswf::register_file_opener_callback(openFile);
    EXPECT_NE(player->load_file("menu.trf"), nullptr);
    // The directory, the case and the extension all differ from "menu.trf", yet the load is
    // refused: the match is on the bare name, ignoring case.
    kits::swf::failLoadsOf("art/swf/MENU.swf");
    EXPECT_EQ(player->load_file("menu.trf"), nullptr);
    EXPECT_TRUE(logged());
}

TEST_F(SwfKit, BitmapsAreCountedAndOfferedToTheRenderHandler)
{
    STrfMovie movie;
    movie.bitmaps.push_back(bitmap(1, STrfBitmap::kLossless, 0xFF102030));
    movie.bitmaps.push_back(bitmap(2, STrfBitmap::kLossless2, 0x80FF0000));
    movie.bitmaps.push_back(bitmap(3, STrfBitmap::kColourMapped, 0x40FFFFFF));
    movie.bitmaps.push_back(bitmap(4, STrfBitmap::kJpeg, 0xFF808080));
    movie.bitmaps.push_back(bitmap(5, STrfBitmap::kJpegWithAlpha, 0x20808080));
    // A bitmap fill of the second bitmap.
    STrfShape shape = rectangle(6, 0, 0, 100, 60, 0);
    shape.layers[0].fills[0].kind = STrfFill::kBitmap;
    shape.layers[0].fills[0].bitmapId = 2;
    // One bitmap pixel covers 20 twips, so the 100 x 60 twip shape shows the 5 x 3 bitmap once.
    // The handler receives the opposite mapping, from shape to bitmap, hence the 1/20 expected at
    // the end.
    shape.layers[0].fills[0].matrix.scaleX = shape.layers[0].fills[0].matrix.scaleY = 20;
    movie.shapes.push_back(shape);
    movie.places.push_back(place(1, 6, 0, 0, ""));
    gameswf::smart_ptr<gameswf::root> root = load(movie);
    ASSERT_NE(root, nullptr);
    gameswf::movie_definition* def = root->get_movie_definition();
    ASSERT_EQ(def->get_bitmap_info_count(), 5);
    struct Expected {
        bool alpha;
        u32 pixel;
    };
    // The second bitmap comes out with its colour multiplied by its alpha: red 0xFF at alpha 0x80
    // is 255 * 128 / 255 = 128, or 0x80. The colour-mapped one and the JPEG with alpha keep their
    // colours unmultiplied.
    const Expected expected[] = {{false, 0xFF102030}, {true, 0x80800000}, {true, 0x40FFFFFF}, {false, 0xFF808080}, {true, 0x20808080}};
    for (int i = 0; i < 5; ++i) {
        // The cast holds because the movie's bitmaps come from the recording handler, whose create
        // calls for images return CTestBitmap objects. The count was asserted first, so the index
        // is in range.
        const CTestBitmap* b = static_cast<const CTestBitmap*>(def->get_bitmap_info(i));
        EXPECT_EQ(b->width, 5) << i;
        EXPECT_EQ(b->height, 3) << i;
        EXPECT_EQ(b->alpha, expected[i].alpha) << i;
        // JPEG is lossy: compare the channels loosely.
        for (int shift = 0; shift < 32; shift += 8) {
            EXPECT_NEAR(static_cast<int>((b->firstPixel >> shift) & 0xFF), static_cast<int>((expected[i].pixel >> shift) & 0xFF), 3)
                << i;
        }
    }
    // One past the last index gives null instead of reading beyond the list.
    EXPECT_EQ(def->get_bitmap_info(5), nullptr);
    // Shapes are drawn from the companion's cached meshes, so without this step there would be no
    // bitmap fill to look at.
    readCompanion(root, companionFor(movie, {}));
    root->display();
    const std::vector<CRecordingHandler::SEvent> fills = handler.only("fill_bitmap");
    ASSERT_EQ(fills.size(), 1u);
    // Bitmaps are numbered from 0 in file order while the fill names an id: id 2 is index 1.
    EXPECT_EQ(fills[0].bitmap, def->get_bitmap_info(1));
    // Shape twips to bitmap pixels.
    EXPECT_FLOAT_EQ(fills[0].m.m_[0][0], 0.05f);
}

TEST_F(SwfKit, CachedMeshesOfTwoShapesReachTheHandler)
{
    STrfMovie movie = menuMovie();
    gameswf::smart_ptr<gameswf::root> root = load(movie);
    ASSERT_NE(root, nullptr);
    SCompanion companion;
    SCachedLayer first;
    // The mesh holds both a strip of four points and a triangle list of three, and both must reach
    // the handler, each through its own call.
    first.meshes.push_back(SCachedMesh{true, {0, 0, 2000, 0, 0, 1000, 2000, 1000}, {0, 0, 10, 0, 0, 10}});
    first.lines.push_back(SCachedLineStrip{0, {0, 0, 2000, 0, 2000, 1000}});
    SCachedLayer second;
    second.meshes.push_back(SCachedMesh{false, {}, {}});
    second.meshes.push_back(SCachedMesh{true, {1, 2, 3, 4, 5, 6}, {}});  // past the shape's one fill
    companion.shapes.push_back(SCachedShape{1, {SCachedMeshSet{1, {first}}}});
    SCachedLayer boxLayer;
    boxLayer.meshes.push_back(SCachedMesh{true, {0, 0, 600, 0, 0, 600, 600, 600}, {}});
    // The second layer is one more than the box's shape has, and its drawable mesh has no fill to
    // go with it. The two strips counted below show that it is skipped.
    companion.shapes.push_back(SCachedShape{2, {SCachedMeshSet{1, {boxLayer, second}}}});
    readCompanion(root, companion);

    root->set_display_viewport(10, 20, 640, 480);
    root->display();
    ASSERT_FALSE(handler.events.empty());
    const CRecordingHandler::SEvent& begin = handler.events.front();
    EXPECT_EQ(begin.op, "begin");
    // The viewport passes through in pixels, while the rect beside it is the movie's frame in
    // twips.
    EXPECT_EQ(begin.coords, (std::vector<s16>{10, 20, 640, 480}));
    EXPECT_EQ(begin.rect.m_x_max, 6400);
    EXPECT_EQ(begin.color.m_b, 0x99);
    EXPECT_EQ(begin.color.m_a, 255);
    EXPECT_EQ(handler.events.back().op, "end");

    const std::vector<CRecordingHandler::SEvent> strips = handler.only("strip");
    // Drawing goes by depth, so the background's strip comes before the box's. The button's shape
    // is not in this companion and adds neither a strip nor a fill.
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(strips[0].coords, (std::vector<s16>{0, 0, 2000, 0, 0, 1000, 2000, 1000}));
    EXPECT_EQ(strips[1].coords, (std::vector<s16>{0, 0, 600, 0, 0, 600, 600, 600}));
    const std::vector<CRecordingHandler::SEvent> lists = handler.only("list");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].coords, (std::vector<s16>{0, 0, 10, 0, 0, 10}));
    const std::vector<CRecordingHandler::SEvent> lines = handler.only("line");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].coords, (std::vector<s16>{0, 0, 2000, 0, 2000, 1000}));
    EXPECT_EQ(handler.only("line_color")[0].color.m_g, 0x22);
    const std::vector<CRecordingHandler::SEvent> fills = handler.only("fill");
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0].color.m_r, 0xFF);
    EXPECT_EQ(fills[1].color.m_g, 0xFF);
    EXPECT_EQ(fills[1].color.m_a, 0x80);
    // The box is placed at (50, 10) pixels.
    const std::vector<CRecordingHandler::SEvent> matrices = handler.only("matrix");
    // One matrix per drawn shape: the background's, then the box's, whose translation is in twips,
    // 50 * 20 = 1000 and 10 * 20 = 200.
    ASSERT_EQ(matrices.size(), 2u);
    EXPECT_FLOAT_EQ(matrices[1].m.m_[0][2], 1000);
    EXPECT_FLOAT_EQ(matrices[1].m.m_[1][2], 200);

    // Moving the root moves everything; hiding the box leaves it out.
    handler.events.clear();
    // Set in pixels on the root, this reaches the handler as 5 * 20 = 100 twips on the background,
    // which itself stands at 0. With the box hidden, that is the one matrix left.
    root->set_variable("_root._x", as_value(5));
    root->set_variable("box._visible", as_value(false));
    root->display();
    const std::vector<CRecordingHandler::SEvent> moved = handler.only("matrix");
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_FLOAT_EQ(moved[0].m.m_[0][2], 100);
    EXPECT_EQ(handler.only("strip").size(), 1u);
}

TEST_F(SwfKit, CompanionStopsEarlyAndLeavesTheRestForTheBitmaps)
{
    STrfMovie movie = menuMovie();
    gameswf::smart_ptr<gameswf::root> root = load(movie);
    ASSERT_NE(root, nullptr);
    gameswf::movie_definition* def = root->get_movie_definition();
    // Whether the kit read its part whole, and what it left.
    const auto readAndRest = [&](const std::string& bytes, std::string& rest) {
        gameswf::tu_file* file = kits::swf::createMemoryFile(bytes);
        const bool whole = def->input_cached_data(file);
        // The buffer is sized to the whole file, so the read can take whatever is left, and is
        // then cut to the number of bytes that really came.
        rest.resize(bytes.size());
        rest.resize(static_cast<size_t>(file->read_bytes(rest.data(), static_cast<int>(rest.size()))));
        delete file;
        return whole;
    };
    // Bytes that follow the kit's part in the file. The kit has to stop exactly before them,
    // because the next reader carries on from the same position.
    const std::string bitmapPart = std::string("\x03\x00\x00\x00\x05\x00\x00\x00", 8) + "texture";

    // An id the movie lacks ends the kit's part right after it.
    SCompanion unknown = companionFor(movie, {});
    unknown.bitmaps.clear();
    unknown.endMarker = false;
    SCompanion before = unknown;
    // The same companion with its first shape alone, built to measure how many bytes come before
    // the unknown shape.
    before.shapes.resize(1);
    unknown.shapes.insert(unknown.shapes.begin() + 1, SCachedShape{99, {}});
    const std::string bytes = buildCompanion(unknown) + bitmapPart;
    std::string rest;
    EXPECT_FALSE(readAndRest(bytes, rest));
    // The position expected is the end of the first shape plus the two bytes of id 99: the id has
    // to be read to be found unknown, and nothing after it is taken.
    EXPECT_EQ(rest, bytes.substr(buildCompanion(before).size() + 2));

    // A header that is not the kit's ends it after the four header bytes.
    EXPECT_FALSE(readAndRest("gsc\x05" + bitmapPart, rest));
    EXPECT_EQ(rest, bitmapPart);
    // The end marker ends it after the marker, the only end that reads the part whole.
    SCompanion whole = companionFor(movie, {});
    whole.bitmaps.clear();
    EXPECT_TRUE(readAndRest(buildCompanion(whole) + bitmapPart, rest));
    EXPECT_EQ(rest, bitmapPart);
    // The end of the file, anywhere before the marker.
    const std::string wholeBytes = buildCompanion(whole);
    // The cuts fall before the header, inside it, just after the first shape's id, halfway and one
    // byte short of the end. None may count as read whole.
    for (const size_t cut : {size_t{0}, size_t{3}, size_t{6}, wholeBytes.size() / 2, wholeBytes.size() - 1}) {
        EXPECT_FALSE(readAndRest(wholeBytes.substr(0, cut), rest)) << cut;
    }

    // Counts the file cannot hold are refused before anything is made.
    root = load(movie, "fresh.trf");
    // readAndRest holds def by reference, so this assignment points it at the new movie. Until
    // then def still refers to the one just released.
    def = root->get_movie_definition();
    // A good header and the id of a shape the movie has, so that reading gets as far as the
    // counts.
    const std::string prefix = std::string("gsc\x06\x01\x00", 6);
    const std::string oversized[] = {
        prefix + std::string("\x00\x00\x00\x80", 4),                                         // 2^31 mesh sets
        prefix + std::string("\x01\x00\x00\x00\x00\x00\x80\x3F\xFF\xFF\xFF\x7F", 12),        // layers
        prefix + std::string("\x01\x00\x00\x00\x00\x00\x80\x3F\x01\x00\x00\x00\x01\x00\x00\x00\x01"
                             "\x00\x00\x00\x10", 21),                                           // coordinates
        prefix + std::string("\x01\x00\x00\x00\x00\x00\x80\x3F\x01\x00\x00\x00\xFF\xFF\xFF\xFF", 16),  // negative
    };
    for (const std::string& file : oversized) {
        kits::swf::clearRecords();
        EXPECT_FALSE(readAndRest(file, rest));
        EXPECT_TRUE(logged());
    }
    root->display();
    EXPECT_TRUE(handler.only("strip").empty());
}

TEST_F(SwfKit, CallsAndVariableWritesAreRecorded)
{
    gameswf::smart_ptr<gameswf::root> root = load(menuMovie());
    ASSERT_NE(root, nullptr);
    // Registered under "MENU" for a movie named 'menu': the movie's name is matched without regard
    // to case.
    kits::swf::registerFunction("MENU", "IV_Sum", [](const gameswf::fn_call& fn) {
        // Arguments outside the range, one past the last and -1, must read as undefined. If they
        // do not, the function returns -1 and the sum checked below fails.
        const bool pastIsUndefined = fn.arg(fn.nargs).is_undefined() && fn.arg(-1).is_undefined();
        fn.result->set_double(pastIsUndefined ? fn.arg(0).to_number() + fn.arg(1).to_number() : -1);
    });
    // Leaves out whatever loading recorded, so the six records below are those of the calls that
    // follow.
    kits::swf::clearRecords();
    const as_value args[2] = {as_value(2), as_value("3")};
    // The text "3" counts as the number 3, so 2 + "3" gives 5 rather than joined text.
    EXPECT_EQ(root->call_method("IV_Sum", args, 2).to_number(), 5);
    EXPECT_TRUE(root->call_method("IV_Unknown", args, 1).is_undefined());
    root->set_variable("timer_name_register", as_value("meter1"));
    root->set_variable("meter1.vals.timer_delta_time", as_value(0.5));
    root->notify_mouse_state(4, 5, 1);

    const std::vector<kits::swf::SRecord> records = kits::swf::records();
    // Two calls, the log line for the unknown one, two variable writes and one pointer report, in
    // the order they happened.
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[0].kind, kits::swf::kRecordCall);
    EXPECT_EQ(records[0].name, "IV_Sum");
    ASSERT_EQ(records[0].values.size(), 2u);
    EXPECT_STREQ(records[0].values[1].to_string(), "3");
    EXPECT_EQ(records[1].name, "IV_Unknown");
    EXPECT_EQ(records[1].values.size(), 1u);
    // A call of a function the movie lacks is said in the kit's log.
    EXPECT_EQ(records[2].kind, kits::swf::kRecordLog);
    EXPECT_EQ(records[2].name, "movie 'menu': the program calls 'IV_Unknown', which the movie does not define");
    EXPECT_EQ(records[3].kind, kits::swf::kRecordSetVariable);
    EXPECT_STREQ(records[3].values[0].to_string(), "meter1");
    EXPECT_EQ(records[4].name, "meter1.vals.timer_delta_time");
    EXPECT_EQ(records[5].kind, kits::swf::kRecordMouse);
    EXPECT_EQ(records[5].x, 4);
    EXPECT_EQ(records[5].buttons, 1);
    EXPECT_EQ(records[5].movie, root.get_ptr());

    as_value value;
    // Nothing had made meter1 or vals before, so writing to the dotted path created them on the
    // way. The read through _root reaches the same variable.
    EXPECT_TRUE(root->get_variable("_root.meter1.vals.timer_delta_time", &value));
    EXPECT_EQ(value.to_number(), 0.5);
    EXPECT_FALSE(root->get_variable("nothing.here", &value));
    // value still held 0.5 from the read before, so a failed lookup overwrites its target with
    // undefined.
    EXPECT_TRUE(value.is_undefined());
    EXPECT_TRUE(std::isnan(value.to_number()));
}

// Movies are called and fed the pointer every frame: the records keep the newest, outside the console's
// heaps, and an object handed to a movie is recorded as its text rather than held alive.
TEST_F(SwfKit, RecordsKeepTheNewestOutsideTheConsoleHeapsAndHoldNoObject)
{
    gameswf::smart_ptr<gameswf::root> root = load(menuMovie());
    ASSERT_NE(root, nullptr);
    kits::swf::clearRecords();
    // Two more reports than are kept, so the list is already dropping old entries while the heap
    // use is measured.
    const int reports = static_cast<int>(kits::swf::kKeptRecords) + 2;
    const size_t used = consoleHeapBytesUsed();
    for (int i = 0; i < reports; ++i) {
        // The x position doubles as a serial number, which shows later which reports survived.
        root->notify_mouse_state(i, 0, 0);
    }
    EXPECT_EQ(consoleHeapBytesUsed(), used);

    gameswf::as_object* const object = new gameswf::as_object;
    // Takes the test's own reference, so the object survives the call and the count is 1 when
    // nothing else holds it.
    object->add_ref();
    {
        // The inner block destroys this value before the count is checked; otherwise a reference
        // of the test's own could hide or mimic one held by the record.
        const as_value arg(object);
        root->call_method("IV_Unknown", &arg, 1);
    }
    EXPECT_EQ(object->get_ref_count(), 1) << "the record holds no reference";
    object->drop_ref();

    // The call's record, then the log line that the movie has no such function.
    const std::vector<kits::swf::SRecord> records = kits::swf::records();
    ASSERT_EQ(records.size(), kits::swf::kKeptRecords);
    // With N kept, N + 2 reports and two records from the call make N + 4, so the first four are
    // dropped. The front is the report with x = 4, which is what (N + 2) - N + 2 gives.
    EXPECT_EQ(records.front().x, reports - static_cast<int>(kits::swf::kKeptRecords) + 2) << "the oldest are gone";
    EXPECT_EQ(records[records.size() - 3].x, reports - 1);
    const kits::swf::SRecord& call = records[records.size() - 2];
    EXPECT_EQ(call.name, "IV_Unknown");
    ASSERT_EQ(call.values.size(), 1u);
    EXPECT_STREQ(call.values[0].to_string(), "[object Object]");
}

TEST_F(SwfKit, ValuesConvertAsMoviesDo)
{
    struct Case {
        as_value value;
        const char* text;
        double number;
        bool flag;
    };
    // Text converts only as a whole: " 12" is 12 because the leading space is allowed, while
    // "12abc" is NaN. As a flag, text is true unless empty, so "12abc" is true although it is no
    // number.
    const Case cases[] = {
        {as_value(), "undefined", NAN, false},
        {as_value(3.0), "3", 3, true},
        {as_value(-0.25), "-0.25", -0.25, true},
        {as_value(0.0), "0", 0, false},
        {as_value(true), "true", 1, true},
        {as_value(" 12"), " 12", 12, true},
        {as_value("12abc"), "12abc", NAN, true},
        {as_value(""), "", NAN, false},
        {as_value(NAN), "NaN", NAN, false},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.value.to_string(), c.text);
        // NaN is unequal to itself, so an equality check would fail even on the right answer.
        if (std::isnan(c.number)) {
            EXPECT_TRUE(std::isnan(c.value.to_number())) << c.text;
        } else {
            EXPECT_EQ(c.value.to_number(), c.number) << c.text;
        }
        EXPECT_EQ(c.value.to_bool(), c.flag) << c.text;
    }
    // The value held text before the number was set; to_string must give the new number's text and
    // not the old one.
    as_value copy = as_value("text");
    copy.set_double(1.5);
    EXPECT_STREQ(copy.to_string(), "1.5");
}

TEST_F(SwfKit, TopmostEntityByDepthAndTheCursorOverAButton)
{
    STrfMovie movie = menuMovie();
    movie.places.push_back(place(6, 3, 60, 10, ""));  // unnamed: never under the pointer
    gameswf::smart_ptr<gameswf::root> root = load(movie);
    ASSERT_NE(root, nullptr);
    gameswf::character* clip = root->get_root_movie();
    // The hit test takes twips, so the pixels are multiplied by 20 here. "-" stands for nothing
    // found and matches none of the movie's names.
    const auto topName = [&](float x, float y) -> std::string {
        gameswf::character* top = clip->get_topmost_mouse_entity(x * 20, y * 20);
        return top != nullptr ? top->get_name() : "-";
    };
    EXPECT_EQ(topName(55, 15), "box");     // box (depth 2) over the unnamed background (depth 1)
    EXPECT_EQ(topName(205, 105), "go");    // the button
    EXPECT_EQ(topName(5, 155), "label");   // the text field
    EXPECT_EQ(topName(150, 50), "-");      // only the unnamed background
    EXPECT_EQ(topName(300, 230), "-");
    gameswf::character* go = clip->get_topmost_mouse_entity(205 * 20, 105 * 20);
    ASSERT_NE(go, nullptr);
    EXPECT_EQ(go->get_depth(), 3);
    EXPECT_TRUE(go->is_button());
    // A hidden character cannot be hit, and what lies beneath is the unnamed background, so the
    // same point now finds nothing.
    root->set_variable("box._visible", as_value(false));
    EXPECT_EQ(topName(55, 15), "-");

    // The callback is a lambda without captures and so can reach only statics. The list outlives
    // the test, which is why it is cleared before use.
    static std::vector<std::pair<int, gameswf::root*>> sCursor;
    sCursor.clear();
    handler.set_cursor_callback([](int kind, gameswf::root* movie) { sCursor.emplace_back(kind, movie); });
    // Unlike the hit test above, this call takes pixels.
    root->notify_mouse_state(205, 105, 0);
    root->notify_mouse_state(210, 110, 1);
    EXPECT_EQ(root->get_topmost_entity(), go);
    root->notify_mouse_state(300, 230, 0);
    EXPECT_EQ(root->get_topmost_entity(), nullptr);
    // Three pointer reports give two callbacks: 1 on coming over the button and 0 on leaving it.
    // Moving and pressing while still over it reports nothing.
    ASSERT_EQ(sCursor.size(), 2u);
    EXPECT_EQ(sCursor[0], std::make_pair(1, root.get_ptr()));
    EXPECT_EQ(sCursor[1], std::make_pair(0, root.get_ptr()));

    // A button that asks for no hand cursor gives none.
    go->set_member("useHandCursor", as_value(false));
    // The pointer is over the button again, but the count stays at 2, so the callback was not run.
    root->notify_mouse_state(205, 105, 0);
    EXPECT_EQ(sCursor.size(), 2u);
}

TEST_F(SwfKit, ExternalInterfaceCallsReachTheHookWithTheRootsEnvironment)
{
    gameswf::smart_ptr<gameswf::root> root = load(menuMovie());
    ASSERT_NE(root, nullptr);
    // Statics again because the hook cannot capture; both are reset so that a repeated run starts
    // clean.
    static gameswf::as_environment* sEnv;
    static std::vector<std::string> sArgs;
    sEnv = nullptr;
    sArgs.clear();
    gameswf::register_externalInterface_callback([](const gameswf::fn_call& fn) {
        sEnv = fn.env;
        // Runs one past the last argument on purpose: three arguments give four texts, the fourth
        // being "undefined".
        for (int i = 0; i <= fn.nargs; ++i) {
            sArgs.push_back(fn.arg(i).to_string());
        }
        fn.result->set_bool(true);
    });
    const as_value args[3] = {as_value("RollOverGrabbable"), as_value(1), as_value("tomato")};
    const as_value result = kits::swf::sendExternalInterfaceCall(root, args, 3);
    EXPECT_TRUE(result.to_bool());
    EXPECT_EQ(sEnv, root->get_root_movie()->get_environment());
    EXPECT_EQ(sArgs, (std::vector<std::string>{"RollOverGrabbable", "1", "tomato", "undefined"}));
    // The arguments must be off the environment's stack when the call returns, or it would grow
    // with each call into the program.
    EXPECT_EQ(sEnv->get_stack_size(), 0);

    static std::string sCommand;
    gameswf::register_fscommand_callback([](gameswf::character*, const char* command, const char* arg) {
        sCommand = std::string(command) + " " + arg;
    });
    kits::swf::sendFSCommand(root, "quit", "now");
    EXPECT_EQ(sCommand, "quit now");
}

// The calls the button actions made into the program, each as its arguments' texts.
std::vector<std::vector<std::string>> sButtonCalls;

// Stores the arguments as text, so a number is compared in its printed form: 0.0 arrives as "0"
// and 5.0 as "5". The list is shared by several tests, which clear it before they register this
// hook.
void recordButtonCall(const gameswf::fn_call& fn)
{
    std::vector<std::string> args;
    for (int i = 0; i < fn.nargs; ++i) {
        args.push_back(fn.arg(i).to_string());
    }
    sButtonCalls.push_back(args);
}

STrfArgument argument(const char* text)
{
    STrfArgument a;
    a.text = text;
    return a;
}

// Numbers are passed as 0.0 or 5.0. A plain 0 would be ambiguous, since it converts equally well
// to a double and to a null text pointer.
STrfArgument argument(double number)
{
    STrfArgument a;
    a.isNumber = true;
    a.number = number;
    return a;
}

TEST_F(SwfKit, ButtonActionsCallTheProgramOnTheirPointerTransitions)
{
    // The two kinds of button differ in when they act: the second has a block for each pointer
    // transition, while the first plays its actions on release alone.
    for (const bool version2 : {true, false}) {
        SCOPED_TRACE(version2 ? "second kind" : "first kind");
        STrfMovie movie = menuMovie();
        STrfButton& button = movie.buttons[0];
        button.version2 = version2;
        // The test's own reports show when the blocks play: this one when the button is let go
        // over it, the next when the pointer comes over it.
        button.actions.push_back(
            STrfButtonAction{0x0008, trfExternalCallActions({argument("ButtonPress"), argument(0.0), argument("go")})});
        button.actions.push_back(STrfButtonAction{0x0001, trfExternalCallActions({argument("RollOverGrabbable")})});
        gameswf::smart_ptr<gameswf::root> root = load(movie);
        ASSERT_NE(root, nullptr);
        sButtonCalls.clear();
        gameswf::register_externalInterface_callback(recordButtonCall);
        root->notify_mouse_state(205, 105, 0);  // comes over the button
        root->notify_mouse_state(206, 106, 1);  // presses
        // Pressing has added nothing. The single call of the second kind is the roll-over from the
        // move before; the first kind has stayed silent.
        EXPECT_EQ(sButtonCalls.size(), version2 ? 1u : 0u);
        root->notify_mouse_state(207, 107, 0);  // lets go over it
        const std::vector<std::string> press = {"ButtonPress", "0", "go"};
        ASSERT_EQ(sButtonCalls.size(), version2 ? 2u : 1u);
        EXPECT_EQ(sButtonCalls.back(), press);
        if (version2) {
            EXPECT_EQ(sButtonCalls[0], std::vector<std::string>{"RollOverGrabbable"});
        }
        // A press that starts elsewhere is no release of the button, wherever it ends (a player carrying food
        // sweeps onto it and lets go); one that starts over it and comes back is, even after another pointer's.
        struct Report {
            int x, y, buttons, pointer;
        };
        struct Sweep {
            const char* what;
            std::vector<Report> reports;
            size_t releases;
        };
        // Reports are x, y, buttons, pointer. In the last sweep pointer 0 is pressed elsewhere
        // while pointer 1 presses and releases over the button, so one release is due: presses are
        // followed separately for each pointer.
        const Sweep sweeps[] = {
            {"pressed elsewhere, let go over it", {{300, 230, 1, 0}, {205, 105, 1, 0}, {206, 106, 0, 0}}, 0},
            {"pressed elsewhere, let go elsewhere", {{300, 230, 1, 0}, {205, 105, 1, 0}, {300, 230, 0, 0}}, 0},
            {"pressed over it, out and back", {{205, 105, 1, 0}, {300, 230, 1, 0}, {205, 105, 1, 0}, {205, 105, 0, 0}}, 1},
            {"a second pointer elsewhere between", {{205, 105, 1, 0}, {300, 230, 0, 1}, {205, 105, 0, 0}}, 1},
            {"a second pointer pressed elsewhere", {{205, 105, 0, 1}, {300, 230, 1, 0}, {205, 105, 1, 1}, {205, 105, 0, 1}}, 1},
        };
        for (const Sweep& sweep : sweeps) {
            SCOPED_TRACE(sweep.what);
            for (int pointer = 0; pointer < 2; ++pointer) {
                // Both pointers are moved off the button with nothing pressed, so no sweep
                // inherits a press from the one before. The calls are cleared after this, as these
                // moves may cause some themselves.
                root->notify_mouse_state(300, 230, 0, pointer);
            }
            sButtonCalls.clear();
            for (const Report& r : sweep.reports) {
                root->notify_mouse_state(r.x, r.y, r.buttons, r.pointer);
            }
            size_t releases = 0;
            for (const std::vector<std::string>& call : sButtonCalls) {
                // Counts the release block alone, because the second kind also calls on roll-over
                // during these sweeps.
                releases += call == press ? 1 : 0;
            }
            EXPECT_EQ(releases, sweep.releases);
        }
        EXPECT_EQ(root->get_root_movie()->get_environment()->get_stack_size(), 0);
    }
}

TEST_F(SwfKit, FirstFrameActionsPlayOnceOnTheFirstAdvance)
{
    STrfMovie movie = menuMovie();
    movie.frameActions.push_back(trfExternalCallActions({argument("GetHighScoreEntry"), argument(5.0), argument(0.0)}));
    gameswf::smart_ptr<gameswf::root> root = load(movie);
    ASSERT_NE(root, nullptr);
    sButtonCalls.clear();
    // The hook is set after loading, yet the call arrives: the actions wait for the first advance,
    // and one of zero seconds is enough to play them.
    gameswf::register_externalInterface_callback(recordButtonCall);
    root->advance(0.0f);
    root->advance(0.1f);
    // Two advances and one call: the second does not play the frame's actions again.
    ASSERT_EQ(sButtonCalls.size(), 1u);
    EXPECT_EQ(sButtonCalls[0], (std::vector<std::string>{"GetHighScoreEntry", "5", "0"}));
}

TEST_F(SwfKit, ButtonActionsTheKitCannotPlayEndTheirBlockWithALogLine)
{
    struct Case {
        const char* what;
        std::string code;
    };
    // A call that would be recorded if the kit went on past a bad action; it follows the offending
    // bytes in two of the cases.
    const std::string call = trfExternalCallActions({argument("ButtonPress")});
    // "call" is a literal of its own after the \x escapes because c and a are hex digits and would
    // be read as part of the last escape. Explicit lengths keep the zero bytes.
    const Case cases[] = {
        {"an action the kit does not play", std::string("\x22") + call},  // a clip property by number
        {"a call with more arguments than the stack holds",
         std::string("\x96\x05\x00\x07\x09\x00\x00\x00", 8) + std::string("\x96\x06\x00\x00" "call\x00", 9) +
             std::string("\x3D")},
        {"a push of a constant the pool lacks", std::string("\x96\x02\x00\x08\x03", 5) + call},
        {"a record longer than its block", std::string("\x96\x40\x00\x00", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the log lines of the previous case. The opener and the log callback are
        // registered anew after it, as the next load needs the opener.
        kits::swf::reset();
        gameswf::register_file_opener_callback(openFile);
        gameswf::register_log_callback(ignoreLog);
        STrfMovie movie = menuMovie();
        movie.buttons[0].actions.push_back(STrfButtonAction{0x0008, c.code});
        gameswf::smart_ptr<gameswf::root> root = load(movie);
        // The kit may refuse a movie outright or load it and stop at play time. Either way there
        // must be a log line; the pointer part makes sense only for a loaded movie.
        if (root == nullptr) {
            // A block that runs past its record is a broken movie, refused as such.
            EXPECT_TRUE(logged());
            continue;
        }
        sButtonCalls.clear();
        gameswf::register_externalInterface_callback(recordButtonCall);
        // Pressing and letting go over the button plays the release block, where the bad code
        // sits.
        root->notify_mouse_state(205, 105, 1);
        root->notify_mouse_state(205, 105, 0);
        EXPECT_TRUE(sButtonCalls.empty());
        EXPECT_TRUE(logged());
    }
}

TEST_F(SwfKit, TextFieldsShowTheirVariableThroughTheGlyphProvider)
{
    gameswf::smart_ptr<gameswf::root> root = load(menuMovie());
    ASSERT_NE(root, nullptr);
    // The test's pointer holds the one reference, so loading leaves no extra one behind.
    EXPECT_EQ(root->get_ref_count(), 1);
    gameswf::smart_ptr<gameswf::font> arial = new gameswf::font(player);
    arial->set_name("Arial");
    // Supplies the font id that the text field names. It has to be there before the first display,
    // which asks for glyphs.
    root->get_movie_definition()->add_font(9999, arial);
    EXPECT_STREQ(root->get_movie_definition()->get_font(7)->get_name(), "Body Font");
    EXPECT_TRUE(root->get_movie_definition()->get_font(7)->is_bold());

    as_value score;
    EXPECT_TRUE(root->get_variable("score", &score));  // the field's own text to start with
    EXPECT_STREQ(score.to_string(), "0");
    root->display();
    // The field's text "0" is one character, so one glyph is asked for.
    ASSERT_EQ(glyphs.asked.size(), 1u);
    EXPECT_EQ(glyphs.asked[0].code, '0');
    glyphs.asked.clear();
    handler.events.clear();
    root->set_variable("score", as_value(42));
    static int sDisplays;
    sDisplays = 0;
    // The lambda captures nothing, so the counter reaches it through the user pointer. One display
    // must run the callback for "label" once.
    root->attach_display_callback("label", [](void* user) { *static_cast<int*>(user) += 1; }, &sDisplays);
    root->display();
    EXPECT_EQ(sDisplays, 1);
    ASSERT_EQ(glyphs.asked.size(), 2u);
    EXPECT_EQ(glyphs.asked[0].code, '4');
    EXPECT_EQ(glyphs.asked[1].code, '2');
    EXPECT_EQ(glyphs.asked[0].font, "Arial");
    EXPECT_EQ(glyphs.asked[0].size, 10);  // 200 twips through the handler's viewport of 1/20
    // The events were cleared after the first display, so these two bitmaps are the glyphs of
    // "42".
    const std::vector<CRecordingHandler::SEvent> drawn = handler.only("bitmap");
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].bitmap, glyphs.bitmaps['4'].get_ptr());
    EXPECT_EQ(drawn[1].bitmap, glyphs.bitmaps['2'].get_ptr());
    EXPECT_EQ(drawn[0].color.m_r, 255);
    // The pen moves by the advance (half the text height); each image pixel is a pixel of the text's
    // size on screen (20 twips here), placed by the ink's bearings from the pen on the baseline.
    EXPECT_FLOAT_EQ(drawn[1].rect.m_x_min - drawn[0].rect.m_x_min, 100);
    // One pixel right of the pen at 20 twips to the pixel. The image is 8 pixels each way, hence
    // 160, and its top stands 5 pixels, 100 twips, above a baseline at 200.
    EXPECT_FLOAT_EQ(drawn[0].rect.m_x_min, 20);
    EXPECT_FLOAT_EQ(drawn[0].rect.m_x_max - drawn[0].rect.m_x_min, 160);
    EXPECT_FLOAT_EQ(drawn[0].rect.m_y_min, 200 - 100);
    EXPECT_FLOAT_EQ(drawn[0].rect.m_y_max - drawn[0].rect.m_y_min, 160);
    EXPECT_FLOAT_EQ(drawn[0].m.m_[1][2], 3000);  // the field stands at y = 150 pixels

    as_value text;
    // The field's own text follows the variable it is bound to: writing score changed label.text
    // as well.
    ASSERT_TRUE(root->get_variable("label.text", &text));
    EXPECT_STREQ(text.to_string(), "42");
}

TEST_F(SwfKit, DamagedMoviesAndCompanionsNeverReadPastTheirBytes)
{
    STrfMovie movie = menuMovie();
    movie.bitmaps.push_back(bitmap(11, STrfBitmap::kJpegWithAlpha, 0x80FFFFFF));
    std::string good;
    std::string error;
    ASSERT_TRUE(buildTrf(movie, good, error));
    const std::string companion = buildCompanion(companionFor(movie, {"a", "b"}));
    // A fixed seed makes the damage the same on each run, so a failing round can be repeated.
    u32 seed = 12345;
    const auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        // Drops the low eight bits, which repeat after short cycles in a generator of this kind.
        // The multiplication may wrap, which is well defined for unsigned numbers.
        return seed >> 8;
    };
    int loaded = 0;
    for (int round = 0; round < 400; ++round) {
        std::string bytes = good;
        std::string cached = companion;
        // One to four bytes are overwritten in both the movie and the companion, after which the
        // movie loses up to seven bytes at its end.
        for (int flips = 1 + next() % 4; flips > 0; --flips) {
            bytes[next() % bytes.size()] = static_cast<char>(next());
            cached[next() % cached.size()] = static_cast<char>(next());
        }
        bytes.resize(bytes.size() - next() % 8);
        sFiles["damaged.trf"] = bytes;
        gameswf::smart_ptr<gameswf::root> root = player->load_file("damaged.trf");
        // Refusing a damaged movie is a good outcome. Those that still load go on to the
        // companion, the drawing and the pointer, where bad counts or ids would be used.
        if (root == nullptr) {
            continue;
        }
        ++loaded;
        gameswf::tu_file* file = kits::swf::createMemoryFile(cached);
        // The result is ignored, since a damaged companion may stop early. What matters is that
        // reading, drawing and pressing get through it; a stray read would show as a crash or in a
        // memory checker.
        root->get_movie_definition()->input_cached_data(file);
        delete file;
        root->display();
        root->notify_mouse_state(static_cast<int>(next() % 320), static_cast<int>(next() % 240), 1);
    }
    // If every round were refused, the steps after loading would not have been tried at all.
    EXPECT_GT(loaded, 0);
}

}  // namespace
