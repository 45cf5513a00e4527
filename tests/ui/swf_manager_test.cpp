// The SWF movie manager: slots, loading with the companion's cached meshes and textures, the failures
// and their messages, freeing unused movies, the kit's file opener, the forwarded hooks, movie
// textures, and a loaded movie's pixels.
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "render/texture_struct.h"
#include "tests/ui/swf_fixture.h"
#include "ui/swf/render_handler_mini3d.h"

#include <cstring>

namespace {

using gameswf::as_value;

// A movie with a red box and two bitmaps, the companion's first texture starting at an offset
// that is not a multiple of 4.
STrfMovie twoBitmapMovie()
{
    STrfMovie movie;
    movie.width = 320;
    movie.height = 240;
    for (u16 id = 10; id <= 11; ++id) {
        STrfBitmap bitmap;
        bitmap.id = id;
        bitmap.width = 3;
        bitmap.height = 2;
        bitmap.pixels.assign(6, 0xFF00FF00);
        movie.bitmaps.push_back(bitmap);
    }
    movie.shapes.push_back(trfFilledRectangle(1, 0, 0, 2000, 1000, 0xFFFF0000));
    movie.places.push_back(SwfTest::place(1, 1, 0, 0, "box"));
    return movie;
}

class SwfManagerTest : public SwfTest {};

TEST_F(SwfManagerTest, AMovieLoadsWithItsCompanionTexturesNamedAfterItsBase)
{
    const STrfMovie movie = twoBitmapMovie();
    SCompanion companion = companionFor(movie, {textureBytes(8, 4, 0xFF0000FF), textureBytes(16, 8, 0xFFFFFF00)});
    companion.bitmaps[0].width = 30;
    companion.bitmaps[0].height = 20;
    const std::string data = buildCompanion(companion);
    std::string bytes;
    std::string error;
    ASSERT_TRUE(buildTrf(movie, bytes, error)) << error;
    folder.write("art/swf/hud.trf", bytes);
    folder.write("art/swf/hud.trf.data", data);

    String loadError;
    gameswf::root* root = gSWFManager.loadMovie("art/swf/Hud.swf", false, loadError);
    ASSERT_NE(root, nullptr) << static_cast<const char*>(loadError);
    EXPECT_EQ(gSWFManager.mRoots[0], root);
    EXPECT_STREQ(gSWFManager.mNames[0], "art/swf/Hud.swf");
    EXPECT_FALSE(gSWFManager.mTextureMode[0]);
    EXPECT_EQ(root->get_pixel_scale(), 1.0f);

    const struct {
        const char* name;
        int width, height, textureWidth, textureHeight;
    } expected[] = {{"Hud.swf\\0", 30, 20, 8, 4}, {"Hud.swf\\1", 3, 2, 16, 8}};
    gameswf::movie_definition* definition = root->get_movie_definition();
    ASSERT_EQ(definition->get_bitmap_info_count(), 2);
    for (int j = 0; j < 2; ++j) {
        bitmap_info_mini3d* bitmap = dynamic_cast<bitmap_info_mini3d*>(definition->get_bitmap_info(j));
        ASSERT_NE(bitmap, nullptr);
        EXPECT_STREQ(bitmap->texture.name, expected[j].name);
        EXPECT_EQ(bitmap->index, j);
        EXPECT_EQ(bitmap->get_width(), expected[j].width);
        EXPECT_EQ(bitmap->get_height(), expected[j].height);
        SAPITextureFormat format;
        ASSERT_TRUE(CMini3D::getTextureFormat(&bitmap->texture, &format)) << expected[j].name;
        EXPECT_EQ(format.width, expected[j].textureWidth);
        EXPECT_EQ(format.height, expected[j].textureHeight);
    }
    // The kit's own textures of the movie's bitmaps gave way to the cached ones.
    EXPECT_EQ(findTextureSlot("art/swf/Hud.swf\\1"), nullptr);
}

TEST_F(SwfManagerTest, MoviesWithoutBitmapsNeedOnlyTheKitPartAndTakeTheLowestFreeSlot)
{
    writeMovie("a", redBoxMovie(640, 480, 10, 10));
    writeMovie("b", redBoxMovie(640, 480, 10, 10));
    String error;
    gameswf::smart_ptr<gameswf::root> a = gSWFManager.loadMovie("a.swf", false, error);
    gameswf::smart_ptr<gameswf::root> b = gSWFManager.loadMovie("b.swf", false, error);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(gSWFManager.mRoots[1], b.get_ptr());

    // Slot 0 is held only by itself once the caller lets go; the next load takes it again.
    a = nullptr;
    gSWFManager.removeUnused();
    EXPECT_EQ(gSWFManager.mRoots[0], nullptr);
    EXPECT_STREQ(gSWFManager.mNames[0], "");
    EXPECT_EQ(gSWFManager.mRoots[1], b.get_ptr());
    gameswf::smart_ptr<gameswf::root> again = gSWFManager.loadMovie("a.swf", false, error);
    EXPECT_EQ(gSWFManager.mRoots[0], again.get_ptr());

    gSWFManager.reset();
    EXPECT_EQ(usedSlots(), 0);
    // The roots outlive the slots while held, but their players are gone.
    EXPECT_EQ(b->get_player(), nullptr);
}

TEST_F(SwfManagerTest, FailedLoadsSayWhyAndGiveTheirSlotBackAtOnce)
{
    writeMovie("nodata", redBoxMovie(640, 480, 10, 10), {}, true);
    String error;
    EXPECT_EQ(gSWFManager.loadMovie("menus/nodata.swf", false, error), nullptr);
    EXPECT_STREQ(static_cast<const char*>(error), "Couldn't open cached data file 'art\\swf\\nodata.trf.data'\n");
    EXPECT_EQ(usedSlots(), 0);

    // A movie texture without its companion is cached again by every material that names it: more
    // tries than there are slots, each refused with the manager's reason.
    textureStruct texture;
    texture.setName("nodata.swf");
    CStrList warnings;
    for (int i = 0; i <= CGameSWFManager::kMovieSlotCount; ++i) {
        error = "";
        ASSERT_FALSE(CMini3D::cacheTexture(&texture, error, warnings));
    }
    EXPECT_STREQ(static_cast<const char*>(error),
                 "'nodata.swf': Error loading swf file (Couldn't open cached data file 'art\\swf\\nodata.trf.data')");
    EXPECT_EQ(usedSlots(), 0);

    // A movie that is missing, cut short or not a movie at all: the message names the file and why.
    std::string bytes;
    std::string buildError;
    ASSERT_TRUE(buildTrf(redBoxMovie(640, 480, 10, 10), bytes, buildError)) << buildError;
    folder.write("art/swf/cut.trf", bytes.substr(0, 20));
    folder.write("art/swf/garbage.trf", "this is no movie at all");
    const struct {
        const char* name;
        std::string message;
    } refused[] = {
        {"absent.swf", "Could not load art\\swf\\absent.trf: the file is not on the disc"},
        {"cut.swf", "Could not load art\\swf\\cut.trf: the file is 20 bytes where its header states " +
                        std::to_string(bytes.size())},
        {"garbage.swf", "Could not load art\\swf\\garbage.trf: it is not a movie (bad signature)"},
    };
    for (const auto& movie : refused) {
        error = "";
        EXPECT_EQ(gSWFManager.loadMovie(movie.name, false, error), nullptr) << movie.name;
        EXPECT_EQ(std::string(static_cast<const char*>(error)), movie.message);
        gSWFManager.removeUnused();
    }
    EXPECT_EQ(usedSlots(), 0);
}

TEST_F(SwfManagerTest, BadCompanionsAndOverlongNamesFailTheLoad)
{
    const STrfMovie movie = twoBitmapMovie();
    std::string bytes;
    std::string error;
    ASSERT_TRUE(buildTrf(movie, bytes, error)) << error;
    const std::string good = textureBytes(8, 4, 0xFF0000FF);

    struct SCase {
        const char* what;
        s32 width;
        std::string second;
    } cases[] = {
        {"a zero width", 0, good},
        {"a negative width", -4, good},
        {"a texture cut short", 3, good.substr(0, good.size() - 7)},
        {"a missing texture", 3, ""},
    };
    for (const SCase& c : cases) {
        SCompanion companion = companionFor(movie, {good, c.second});
        companion.bitmaps[1].width = c.width;
        folder.write("art/swf/bad.trf", bytes);
        folder.write("art/swf/bad.trf.data", buildCompanion(companion));
        String loadError;
        EXPECT_EQ(gSWFManager.loadMovie("bad.swf", false, loadError), nullptr) << c.what;
        EXPECT_STREQ(static_cast<const char*>(loadError),
                     "Could not load art\\swf\\bad.trf.data: the size or texture of bitmap 1 is cut short or damaged")
            << c.what;
        gSWFManager.removeUnused();
    }

    // A companion whose cached meshes do not read whole would draw the movie without its shapes.
    SCompanion shapesOnly = companionFor(movie, {good, good});
    shapesOnly.bitmaps.clear();
    const std::string meshes = buildCompanion(shapesOnly);
    const struct {
        std::string data;
        const char* why;
    } cutMeshes[] = {
        {"", "the cached data ends in its header"},
        {"gsc\x05" + meshes.substr(4), "the cached data's header is not gsc version 6"},
        {meshes.substr(0, 6), "the cached meshes of character 1 are cut short or damaged"},
        {meshes.substr(0, meshes.size() - 1), "the cached data ends before its end marker"},
    };
    for (const auto& c : cutMeshes) {
        folder.write("art/swf/bad.trf", bytes);
        folder.write("art/swf/bad.trf.data", c.data);
        String loadError;
        EXPECT_EQ(gSWFManager.loadMovie("bad.swf", false, loadError), nullptr) << c.why;
        EXPECT_EQ(std::string(static_cast<const char*>(loadError)),
                  std::string("Could not load art\\swf\\bad.trf.data: ") + c.why);
        gSWFManager.removeUnused();
    }

    // A name that leaves no room for a texture suffix fails before it takes a slot.
    const std::string longBase(56, 'm');
    folder.write("art/swf/" + longBase + ".trf", bytes);
    folder.write("art/swf/" + longBase + ".trf.data", buildCompanion(companionFor(movie, {good, good})));
    const std::string names[] = {longBase + ".swf", std::string(300, 'n')};
    for (const std::string& name : names) {
        String loadError;
        EXPECT_EQ(gSWFManager.loadMovie(name.c_str(), false, loadError), nullptr) << name;
        EXPECT_EQ(std::string(static_cast<const char*>(loadError)).rfind("Could not load ", 0), 0u) << name;
    }
    EXPECT_EQ(usedSlots(), 0);
}

TEST_F(SwfManagerTest, The33rdMovieIsAFatalStop)
{
    writeMovie("m", redBoxMovie(640, 480, 10, 10));
    String error;
    std::vector<gameswf::smart_ptr<gameswf::root>> held;
    for (int i = 0; i < CGameSWFManager::kMovieSlotCount; ++i) {
        held.push_back(gSWFManager.loadMovie("m.swf", false, error));
        ASSERT_NE(held.back(), nullptr);
    }
    EXPECT_DEATH(gSWFManager.loadMovie("m.swf", false, error), "CGameSWFManager out of movie slots when loading m.swf");
}

TEST_F(SwfManagerTest, TextureModeMoviesPlayIn256By256AndBecomeMovieTextures)
{
    writeMovie("screen", redBoxMovie(512, 128, 10, 10));
    String error;
    gameswf::smart_ptr<gameswf::root> root = gSWFManager.loadMovie("screen.swf", true, error);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(gSWFManager.mTextureMode[0]);
    // 256 / 512 across, 256 / 128 down: the smaller wins.
    EXPECT_FLOAT_EQ(root->get_pixel_scale(), 0.5f);
    root = nullptr;
    gSWFManager.removeUnused();

    textureStruct texture;
    texture.setName("screen.swf");
    CStrList warnings;
    ASSERT_TRUE(CMini3D::cacheTexture(&texture, error, warnings)) << static_cast<const char*>(error);
    STextureEntry* entry = findTextureSlot("screen.swf");
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->movie, nullptr);
    EXPECT_EQ(entry->movie, gSWFManager.mRoots[0]);
    EXPECT_EQ(entry->texture.format.width, 256);
    EXPECT_EQ(entry->texture.format.height, 256);
    // Selecting it plays the red box into target 0 and leaves the renderer's colour as it was.
    CMini3D::setARGB(0xFF00FF00u);
    CMini3D::texture(&texture, 0);
    EXPECT_EQ(CMini3D::constantColorARGB, 0xFF00FF00u);
    // The texture's reference keeps the movie's slot.
    gSWFManager.removeUnused();
    EXPECT_EQ(usedSlots(), 1);
}

TEST_F(SwfManagerTest, TheFileOpenerReadsThroughEngineStreamsWithTheKitsCodes)
{
    folder.write("art/swf/file.bin", TempDiscFolder::pattern(100));
    EXPECT_EQ(gameswfFileOpen("art\\swf\\absent.bin"), nullptr);

    gameswf::tu_file* file = gameswfFileOpen("art\\swf\\file.bin");
    ASSERT_NE(file, nullptr);
    u8 buffer[8];
    EXPECT_EQ(file->set_position(40), 0);
    EXPECT_EQ(file->read_bytes(buffer, 4), 4);
    EXPECT_EQ(buffer[0], 40);
    EXPECT_EQ(file->get_position(), 44);
    EXPECT_EQ(file->set_position(1000), 4);
    EXPECT_EQ(file->go_to_end(), 0);
    EXPECT_EQ(file->get_position(), 100);
    EXPECT_TRUE(file->get_eof());
    EXPECT_EQ(file->write_bytes(buffer, 1), 0);
    EXPECT_EQ(file->close(), 0);
    delete file;

    // A read the disc fails gives nothing.
    file = gameswfFileOpen("art\\swf\\file.bin");
    ASSERT_NE(file, nullptr);
    sdk::dvd::injectReadResult(-1);
    EXPECT_EQ(file->read_bytes(buffer, 8), 0);
    delete file;
}

int gCursorKind = -1;
gameswf::root* gCursorMovie = nullptr;
std::string gCommand;
int gCalls = 0;

TEST_F(SwfManagerTest, TheKitsHooksReachTheGameOnlyOnceSet)
{
    writeMovie("hooks", redBoxMovie(640, 480, 10, 10));
    String error;
    gameswf::smart_ptr<gameswf::root> root = gSWFManager.loadMovie("hooks.swf", false, error);
    ASSERT_NE(root, nullptr);
    const as_value args[] = {as_value("ping"), as_value(1)};

    gCalls = 0;
    gameswf::render::set_cursor(1, root.get_ptr());
    kits::swf::sendFSCommand(root.get_ptr(), "quit", "");
    kits::swf::sendExternalInterfaceCall(root.get_ptr(), args, 2);
    EXPECT_EQ(gCalls, 0);

    gSWFManager.mMouseCallback = [](int kind, gameswf::root* movie) {
        ++gCalls;
        gCursorKind = kind;
        gCursorMovie = movie;
    };
    gSWFManager.mFSCallback = [](gameswf::character*, const char* command, const char*) {
        ++gCalls;
        gCommand = command;
    };
    gSWFManager.mExternalInterfaceCallback = [](const gameswf::fn_call& call) {
        ++gCalls;
        gCommand = call.arg(0).to_string();
        call.result->set_double(call.arg(1).to_number() + 1);
    };
    gameswf::render::set_cursor(1, root.get_ptr());
    EXPECT_EQ(gCursorKind, 1);
    EXPECT_EQ(gCursorMovie, root.get_ptr());
    kits::swf::sendFSCommand(root.get_ptr(), "quit", "");
    EXPECT_EQ(gCommand, "quit");
    EXPECT_EQ(kits::swf::sendExternalInterfaceCall(root.get_ptr(), args, 2).to_number(), 2.0);
    EXPECT_EQ(gCommand, "ping");
    EXPECT_EQ(gCalls, 3);
}

TEST_F(SwfManagerTest, CachedBitmapsWrapAnEngineTextureWithoutMakingOne)
{
    writeTexture("swf/A_Button.tex", solidTexture(kTextureTypeGC32Bit, 16, 8, 0, 0xFFFFFFFFu));
    textureStruct texture;
    texture.setName("swf\\A_Button.tga");
    CMini3D::cacheTextureUngracefully(&texture);
    const s32 used = slotCountUsed;
    gameswf::smart_ptr<gameswf::bitmap_info> bitmap = gameswf::render::create_bitmap_info_cached(&texture);
    EXPECT_EQ(bitmap->get_width(), 16);
    EXPECT_EQ(bitmap->get_height(), 8);
    EXPECT_EQ(slotCountUsed, used);

    gameswf::set_render_handler(nullptr);
    gameswf::smart_ptr<gameswf::bitmap_info> empty = gameswf::render::create_bitmap_info_cached(&texture);
    EXPECT_EQ(empty->get_width(), 0);
    gameswf::set_render_handler(gSWFManager.mRenderHandler);
}

TEST_F(SwfManagerTest, ALoadedMovieDrawsItsRedBoxOnItsPixels)
{
    writeMovie("box", redBoxMovie(640, 480, 100, 50));
    String error;
    gameswf::smart_ptr<gameswf::root> root = gSWFManager.loadMovie("box.swf", false, error);
    ASSERT_NE(root, nullptr);
    root->set_background_alpha(0.0f);
    root->display();
    EXPECT_TRUE(colourAt(50, 25, 0xFF0000));
    EXPECT_TRUE(colourAt(150, 25, 0x000000));
}


// The handler's names count from 1 again with every load, and glyphs are made at draw time under
// whichever movie is current: a name taken by a live texture would hand that texture's slot over.
TEST_F(SwfManagerTest, TexturesTheHandlerMakesNeverTakeALiveTexturesName)
{
    writeMovie("pause", redBoxMovie(640, 480, 10, 10));
    writeMovie("tv", twoBitmapMovie(), {textureBytes(8, 8, 0xFF0000FF), textureBytes(8, 8, 0xFF00FF00)});
    String error;
    u8 coverage[32 * 32];
    memset(coverage, 0xFF, sizeof coverage);

    // Glyph 'A' under the first load of the pause movie, glyph 'W' under its second.
    gameswf::smart_ptr<gameswf::root> first = gSWFManager.loadMovie("pause.swf", false, error);
    ASSERT_NE(first, nullptr) << static_cast<const char*>(error);
    gameswf::smart_ptr<gameswf::bitmap_info> a = gameswf::render::create_bitmap_info_alpha(4, 4, coverage, 'A');
    gameswf::smart_ptr<gameswf::root> second = gSWFManager.loadMovie("pause.swf", false, error);
    ASSERT_NE(second, nullptr) << static_cast<const char*>(error);
    gameswf::smart_ptr<gameswf::bitmap_info> w = gameswf::render::create_bitmap_info_alpha(16, 16, coverage, 'W');
    const textureStruct& aTexture = static_cast<bitmap_info_mini3d*>(a.get_ptr())->texture;
    const textureStruct& wTexture = static_cast<bitmap_info_mini3d*>(w.get_ptr())->texture;
    EXPECT_STRNE(aTexture.name, wTexture.name);
    EXPECT_EQ(findTextureSlot(aTexture.name)->texture.format.width, 4);

    // A movie whose companion is missing, tried again and again: the textures the kit made of its
    // bitmaps go with them, and no new name takes a new slot each time.
    writeMovie("bare", twoBitmapMovie(), {}, true);
    const s32 slotsBefore = slotCountUsed;
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(gSWFManager.loadMovie("bare.swf", false, error), nullptr);
    }
    EXPECT_LE(slotCountUsed, slotsBefore + 2);

    // A glyph drawn in the movie texture "tv.swf" after another movie loaded: the companion's
    // "tv.swf\1" keeps its 8 x 8 texels.
    textureStruct tv;
    tv.setName("tv.swf");
    CStrList warnings;
    ASSERT_TRUE(CMini3D::cacheTexture(&tv, error, warnings)) << static_cast<const char*>(error);
    gameswf::smart_ptr<gameswf::root> other = gSWFManager.loadMovie("pause.swf", false, error);
    strcpy(gCurrentSWF, "tv.swf");
    gameswf::smart_ptr<gameswf::bitmap_info> glyph = gameswf::render::create_bitmap_info_alpha(32, 32, coverage, 'g');
    EXPECT_STRNE(static_cast<bitmap_info_mini3d*>(glyph.get_ptr())->texture.name, "tv.swf\\1");
    const STextureEntry* bitmap = findTextureSlot("tv.swf\\1");
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->texture.format.width, 8);
}

// The bridge keeps a movie defined with unloadWithLevel false over a level change, and the level
// change empties the texture cache under it.
TEST_F(SwfManagerTest, AMovieHeldOverAResetOfTheTextureCacheKeepsItsSlotAndItsBitmaps)
{
    STrfMovie movie;
    movie.width = 640;
    movie.height = 480;
    STrfBitmap bitmap;
    bitmap.id = 10;
    bitmap.width = 2;
    bitmap.height = 2;
    bitmap.pixels.assign(4, 0xFFFF0000);
    movie.bitmaps.push_back(bitmap);
    STrfShape shape = trfFilledRectangle(1, 0, 0, 2000, 2000, 0);
    shape.layers[0].fills[0].kind = STrfFill::kBitmap;
    shape.layers[0].fills[0].bitmapId = 10;
    movie.shapes.push_back(shape);
    movie.places.push_back(place(1, 1, 0, 0, "picture"));
    writeMovie("menu", movie, {textureBytes(8, 8, 0xFF0000FF)});
    writeMovie("level", redBoxMovie(640, 480, 10, 10));
    String error;
    gameswf::smart_ptr<gameswf::root> kept = gSWFManager.loadMovie("Menu.swf", false, error);
    ASSERT_NE(kept, nullptr) << static_cast<const char*>(error);
    EXPECT_NE(gSWFManager.loadMovie("level.swf", false, error), nullptr);

    CMini3D::resetTextureCache();
    CMini3D::cache2DTextures();
    EXPECT_EQ(gSWFManager.mRoots[0], kept.get_ptr());
    EXPECT_NE(kept->get_player(), nullptr);
    EXPECT_EQ(gSWFManager.mRoots[1], nullptr);
    ASSERT_NE(findTextureSlot("Menu.swf\\0"), nullptr);
    kept->set_background_alpha(0.0f);
    kept->display();
    EXPECT_TRUE(colourAt(50, 50, 0x0000FF));
}

}  // namespace
