// The immediate-mode interface bound to the GX back end and drawing for real, a disc folder with the
// built-in textures, and helpers to look at the embedded frame buffer in the renderer's 640 x 480 units.
#pragma once

#include "foundation/files/file_info.h"
#include "foundation/strings/engine_string.h"
#include "render/api_dll.h"
#include "render/gx/wiirend.h"
#include "render/level_set_hooks.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/special_textures.h"
#include "render/texture_cache.h"
#include "sdk/gx/gx_host.h"
#include "sdk/os/os_host.h"
#include "tests/support/disc_folder.h"
#include "tools/lib/material/material_writer.h"
#include "tools/lib/texture/tex_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// While it lives, the level is one room that holds every point and nothing else (no doorways, lights,
// ambient or sky; seen whole wherever the camera is), so that nodes lit by their room can be drawn with
// no set loaded. Hooks registered after it is made are answered again by apply.
class CLevelOfOneRoom {
public:
    CLevelOfOneRoom() : saved(gLevelSetHooks) { apply(); }
    ~CLevelOfOneRoom() { gLevelSetHooks = saved; }
    CLevelOfOneRoom(const CLevelOfOneRoom&) = delete;
    CLevelOfOneRoom& operator=(const CLevelOfOneRoom&) = delete;

    static void apply()
    {
        gLevelSetHooks.roomCount = []() { return 1; };
        gLevelSetHooks.findRoomForPoint = [](const CVector& /*point*/) { return 0; };
        gLevelSetHooks.getRoom = [](int index, SPortalEntry& entry) {
            static const CBoundingBox3D kEverywhere(CVector(-1e6f, -1e6f, -1e6f), CVector(1e6f, 1e6f, 1e6f));
            if (index != 0) {
                return false;
            }
            entry = {nullptr, 0, nullptr, 0, nullptr, 0, &kEverywhere, true, false};
            return true;
        };
        gLevelSetHooks.isRoomOutdoor = [](int /*room*/) { return false; };
        gLevelSetHooks.canPossiblySeeRoomFromOtherRoom = [](int a, int b) { return a == 0 && b == 0; };
        gLevelSetHooks.roomLights = [](int /*room*/, const s32*& lights) {
            lights = nullptr;
            return 0;
        };
        gLevelSetHooks.lightFromRoom = [](SGen2SimpleLightContext&, const CVector&, float, int, CDisplayList&, bool) {
            return false;
        };
    }

private:
    SLevelSetHooks saved;
};

class RenderTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sdk::os::setManualClock(true);
        sdk::gx::setRasterizing(true);
        CMini3D::init();
    }

    static void TearDownTestSuite()
    {
        sdk::gx::setRasterizing(false);
        sdk::os::setManualClock(false);
    }

    void SetUp() override
    {
        resetGetFileInfoHooks();
        addGetFileInfoHook(getLocalFileInfo);
        writeTexture("white.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFFFFFFFFu));
        writeTexture("_swatch_gray_000.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFF000000u));
        gSpecialTextures.renderTextureCount = 0;
        gSpecialTextures.renderCubeMapCount = 0;
        initTexture(2048);
        String error;
        ASSERT_TRUE(CMini3D::setAcceleration(error)) << static_cast<const char*>(error);
        // The valid states leave the lighting switch and the first light as they were, and a test before
        // may have turned them off, here or in the back end alone: both ends as the program starts them.
        CMini3D::useLighting = 1;
        pAPIDLLenableLighting(1);
        CMini3D::setLightColor(1.0f, 1.0f, 1.0f, 0);
        CMini3D::cache2DTextures();
        enableQuickClear = false;
        sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
    }

    void TearDown() override
    {
        CMini3D::freeSpecialTextures();
        killTexture();
        CMini3D::restoreVideoMode();
        CMini3D::wideScreenFlag = 0;
        CMini3D::scale2D = 1.0f;
        gSpecialTextures.renderTextureCount = 0;
        resetGetFileInfoHooks();
    }

    // Writes "art\<name>" on the disc.
    void writeTexture(const std::string& name, const STexDesc& texture)
    {
        std::string bytes;
        std::string error;
        ASSERT_TRUE(buildTexFile(texture, bytes, error)) << error;
        folder.write("art/" + name, bytes);
    }

    // Writes "materials\<name>.mtb" on the disc.
    void writeMaterial(std::string name, const SMaterialDesc& material)
    {
        for (char& c : name) {
            c = c == '\\' ? '/' : c;
        }
        folder.write("materials/" + name + ".mtb", buildMaterialFile(material));
    }

    // The material cache with the stock materials on the disc and their textures resident; the test
    // kills the cache when it is done.
    void startMaterialCache()
    {
        for (int i = 0; i < CMaterialCache::kStockMaterialCount; ++i) {
            writeMaterial(kStockMaterialFileNames[i], stockMaterial(i));
        }
        CMaterialCache::init();
        CMaterialCache::cacheStockMaterials();
    }

    // The frame buffer is 456 lines for the renderer's 480.
    static int efbY(float y) { return static_cast<int>(y * 456.0f / 480.0f); }

    static sdk::gx::Pixel at(float x, float y) { return sdk::gx::efbColor(static_cast<int>(x), efbY(y)); }

    static testing::AssertionResult colourAt(float x, float y, u32 rgb, int tolerance = 4)
    {
        const sdk::gx::Pixel p = at(x, y);
        const int want[3] = {static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                             static_cast<int>(rgb & 0xFF)};
        if (std::abs(p.r - want[0]) <= tolerance && std::abs(p.g - want[1]) <= tolerance &&
            std::abs(p.b - want[2]) <= tolerance) {
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << "(" << x << ", " << y << ") is " << int(p.r) << " " << int(p.g) << " "
                                           << int(p.b) << ", expected " << want[0] << " " << want[1] << " " << want[2];
    }

    // Draws the selected stage-0 texture over a screen rectangle, unlit and opaque.
    static void drawTexturedBox(float x1, float y1, float x2, float y2)
    {
        const float z = 2.0f;
        const SD3DTLVertex v[4] = {{x1, y1, z, 1 / z, 0xFFFFFFFFu, 0, 0, 0},
                                   {x2, y1, z, 1 / z, 0xFFFFFFFFu, 0, 1, 0},
                                   {x2, y2, z, 1 / z, 0xFFFFFFFFu, 0, 1, 1},
                                   {x1, y2, z, 1 / z, 0xFFFFFFFFu, 0, 0, 1}};
        CMini3D::polyFlag = 0;
        CMini3D::quadList(kSD3DTLVertexDesc, v, 4);
        CMini3D::polyFlag = 0xC0;
    }

    // Frame-buffer pixels in a rectangle of the frame buffer that are not black.
    static int litPixels(int x1, int y1, int x2, int y2)
    {
        int lit = 0;
        for (int y = y1; y <= y2; ++y) {
            for (int x = x1; x <= x2; ++x) {
                const sdk::gx::Pixel p = sdk::gx::efbColor(x, y);
                lit += p.r != 0 || p.g != 0 || p.b != 0 ? 1 : 0;
            }
        }
        return lit;
    }

    TempDiscFolder folder;
};
