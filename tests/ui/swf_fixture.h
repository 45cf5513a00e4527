// The renderer on the GX stand-in with the movie manager started by the texture system, and movies
// written into the temporary disc as "art/swf/<base>.trf" with their ".data" companions.
#pragma once

#include "kits/swf/gameswf.h"
#include "kits/swf/gameswf_host.h"
#include "tests/render/render_fixture.h"
#include "tools/lib/swf/trf_writer.h"
#include "ui/swf/game_swf_manager.h"
#include "ui/swf/gameswf_freetype.h"

#include <string>
#include <vector>

class SwfTest : public RenderTest {
protected:
    void SetUp() override
    {
        kits::swf::reset();
        RenderTest::SetUp();
    }

    void TearDown() override
    {
        // Glyph images are textures, which go with the cache.
        gameswf::clear_glyph_provider();
        RenderTest::TearDown();
        gSWFManager.mMouseCallback = nullptr;
        gSWFManager.mFSCallback = nullptr;
        gSWFManager.mExternalInterfaceCallback = nullptr;
        kits::swf::reset();
    }

public:
    static STrfPlace place(u16 depth, u16 character, float x, float y, const char* name)
    {
        STrfPlace p;
        p.depth = depth;
        p.character = character;
        p.matrix.tx = static_cast<s32>(x * 20);
        p.matrix.ty = static_cast<s32>(y * 20);
        p.name = name;
        return p;
    }

    // A movie of the given stage size with one red rectangle (0, 0)-(w, h) pixels at depth 1.
    static STrfMovie redBoxMovie(float width, float height, float boxWidth, float boxHeight)
    {
        STrfMovie movie;
        movie.width = width;
        movie.height = height;
        movie.shapes.push_back(trfFilledRectangle(1, 0, 0, static_cast<s32>(boxWidth * 20), static_cast<s32>(boxHeight * 20),
                                         0xFFFF0000));
        movie.places.push_back(place(1, 1, 0, 0, "box"));
        return movie;
    }

protected:
    // One 32-bit texture file of one colour.
    static std::string textureBytes(s32 width, s32 height, u32 argb)
    {
        std::string bytes;
        std::string error;
        EXPECT_TRUE(buildTexFile(solidTexture(kTextureType32Bit, width, height, 0, argb), bytes, error)) << error;
        return bytes;
    }

    // Writes the movie and, unless withoutCompanion, its companion with the given bitmap textures.
    void writeMovie(const std::string& base, const STrfMovie& movie, const std::vector<std::string>& textures = {},
                    bool withoutCompanion = false)
    {
        std::string bytes;
        std::string error;
        ASSERT_TRUE(buildTrf(movie, bytes, error)) << error;
        folder.write("art/swf/" + base + ".trf", bytes);
        if (!withoutCompanion) {
            folder.write("art/swf/" + base + ".trf.data", buildCompanion(companionFor(movie, textures)));
        }
    }

    static int usedSlots()
    {
        int used = 0;
        for (int i = 0; i < CGameSWFManager::kMovieSlotCount; ++i) {
            used += gSWFManager.mRoots[i] != nullptr ? 1 : 0;
        }
        return used;
    }
};
