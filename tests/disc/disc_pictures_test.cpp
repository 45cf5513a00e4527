// Pictures of the sample disc that the engine caches by names of its own: the start menu's title
// pictures, and the controller-button sheet a disc-error text draws its button tokens from.
#include "foundation/files/file_info.h"
#include "foundation/strings/str_list.h"
#include "game/disc_error_screens.h"
#include "game/menu_controller.h"
#include "render/gx/home_menu.h"
#include "render/rom_font.h"
#include "render/texture_cache.h"
#include "sdk/dvd/dvd.h"
#include "sdk/dvd/dvd_host.h"
#include "sdk/vi/vi.h"
#include "sdk/vi/vi_host.h"
#include "tests/render/wiirend_fixture.h"
#include "tests/support/disc_folder.h"

#include <png.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// The renderer drawing for real with its texture cache, over the built sample disc.
class SampleDiscPictures : public WiiRendTest {
protected:
    void SetUp() override
    {
        WiiRendTest::SetUp();
        sdk::dvd::setDiscRoot(SIZZLEBROOK_SAMPLE_DISC);
        resetGetFileInfoHooks();
        addGetFileInfoHook(getLocalFileInfo);
        String error;
        ASSERT_TRUE(CMini3D::setAcceleration(error)) << static_cast<const char*>(error);
        initTexture(2048);
        CWiiHomeMenu::mInitialized = false;
        CROMFont::InitSDM();
        gROMFont->init();
        gROMFont->scale = 1.0f;
    }

    void TearDown() override
    {
        sdk::vi::setFramesFolder(nullptr);
        killTexture();
        resetGetFileInfoHooks();
    }

    // Pixels of the written frames that are the blue of the A button's picture: neither the white
    // text nor the black ground comes near it.
    int buttonBluePixels(const std::string& frames)
    {
        int blue = 0;
        for (const auto& entry : std::filesystem::directory_iterator(frames)) {
            png_image image = {};
            image.version = PNG_IMAGE_VERSION;
            if (png_image_begin_read_from_file(&image, entry.path().c_str()) == 0) {
                ADD_FAILURE() << entry.path();
                continue;
            }
            image.format = PNG_FORMAT_RGB;
            std::vector<u8> pixels(PNG_IMAGE_SIZE(image));
            png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
            for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
                blue += pixels[i + 2] > 160 && pixels[i] < 120 && pixels[i + 1] < 170 ? 1 : 0;
            }
        }
        return blue;
    }

    // Frames and output go here; the disc is the sample's.
    TempDiscFolder folder;
};

}  // namespace

TEST_F(SampleDiscPictures, TheStartMenuFindsItsTitlePicturesOnTheDisc)
{
    CStrList errors;
    CStrList warnings;
    CMenuController::cache(errors, warnings);
    EXPECT_EQ(errors.getCount(), 0) << (errors.getCount() > 0 ? errors.get(0) : "");
    for (textureStruct* picture : {&CMenuController::titleTexture, &CMenuController::titleGlowTexture,
                                   &CMenuController::titleShadowTexture, &CMenuController::titleLogoTexture}) {
        EXPECT_TRUE(CMini3D::isTextureInCache(picture)) << picture->name;
    }
}

TEST_F(SampleDiscPictures, ADiscErrorTextWithAButtonTokenDrawsItsPicture)
{
    // The 2D textures are cached after every reset of the texture cache, while the disc can be read;
    // the screen itself must not read it.
    CMini3D::cache2DTextures();
    ASSERT_TRUE(CMini3D::isTextureInCache(&CROMFont::buttons));

    struct Case {
        const char* text;
        bool picture;
    };
    for (const Case c : {Case{"Press {A} to go on.", true}, Case{"Press A to go on.", false}}) {
        const std::string frames = folder.root + "/frames" + (c.picture ? "1" : "0");
        ASSERT_TRUE(sdk::vi::setFramesFolder(frames.c_str()));
        sdk::dvd::injectDriveError(DVD_STATE_NO_DISK, 2);
        wiiDVDRetry(c.text, DVD_STATE_NO_DISK);
        // The screen's frames reach the display over the next retraces.
        for (int i = 0; i < 4; ++i) {
            VIWaitForRetrace();
        }
        sdk::vi::setFramesFolder(nullptr);
        EXPECT_EQ(buttonBluePixels(frames) > 100, c.picture) << c.text;
    }
}
