// Render textures, special texture names, movie textures and the texture-stage operations.
#include "foundation/strings/str_list.h"
#include "kits/swf/gameswf.h"
#include "render/gx/wiirend_textures.h"
#include "render/material.h"
#include "tests/render/render_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Tests render targets, reserved texture names, movie-backed textures and texture stage calls
// through the CMini3D front end, checking pixels, error texts and cached state. The fixture clears
// the shared recorder, sets up four 64 by 64 targets and rebuilds the texture cache before a test
// body runs. Tests then bind handles or names and look at what was drawn or kept. The last test
// swaps three back end function pointers for recorders, so it can tell which calls got past the
// front end.
struct SRecorded {
    int transformResets = 0;
    std::vector<u32> disabledStages;
    float copied[4] = {};
};

// Global because the hooks are plain functions with no context argument; SetUp resets it so counts
// don't carry over between tests.
SRecorded gRecorded;

// Counts only the reset form, a null matrix with a negative index, then forwards whatever it was
// given so the back end state still changes.
void recordTextureTransform(const float* matrix, s32 index)
{
    if (matrix == nullptr && index < 0) {
        ++gRecorded.transformResets;
    }
    APIDLLsetTextureTransform(matrix, index);
}

void recordDisable(u32 stage)
{
    gRecorded.disabledStages.push_back(stage);
    APIDLLdisableTextureStage(stage);
}

// Keeps the four edges and does not forward, so no copy takes place; only the latest call is
// remembered.
void recordCopy(s32 /*index*/, float left, float top, float right, float bottom)
{
    const float values[4] = {left, top, right, bottom};
    memcpy(gRecorded.copied, values, sizeof values);
}

class RenderTexturesTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        gRecorded = SRecorded();
        // The count and sizes are filled in before createSpecialTextures runs, giving valid target
        // numbers 0 to 3.
        gSpecialTextures.renderTextureCount = 4;
        for (int i = 0; i < 4; ++i) {
            gSpecialTextures.renderTextures[i] = {64, 64, 0};
        }
        CMini3D::createSpecialTextures();
        CMini3D::resetTextureCache();
        CMini3D::cache2DTextures();
    }

    // Returns cacheTexture's result. The message is overwritten even on success, and the handle is
    // copied out after the call, so it carries whatever caching stored in it.
    bool cache(const char* name, std::string* message = nullptr, textureStruct* out = nullptr)
    {
        textureStruct handle;
        handle.setName(name);
        String error;
        CStrList warnings;
        const bool cached = CMini3D::cacheTexture(&handle, error, warnings);
        if (message != nullptr) {
            *message = static_cast<const char*>(error);
        }
        if (out != nullptr) {
            *out = handle;
        }
        return cached;
    }

    // Corners run clockwise from the top left with texture coordinates 0 to 1, so the whole
    // texture spans the box. The white vertex colour leaves the texels untinted.
    static void drawTexturedBox(float x1, float y1, float x2, float y2)
    {
        const SD3DTLVertex v[4] = {{x1, y1, 2, 0.5f, 0xFFFFFFFFu, 0, 0, 0},
                                   {x2, y1, 2, 0.5f, 0xFFFFFFFFu, 0, 1, 0},
                                   {x2, y2, 2, 0.5f, 0xFFFFFFFFu, 0, 1, 1},
                                   {x1, y2, 2, 0.5f, 0xFFFFFFFFu, 0, 0, 1}};
        CMini3D::polyFlag = 0;
        CMini3D::quadList(kSD3DTLVertexDesc, v, 4);
        CMini3D::polyFlag = 0xC0;
    }
};

TEST_F(RenderTexturesTest, ATargetCannotBeSampledWhileItIsDrawnInto)
{
    CMini3D::beginRenderToTexture(2, 0);
    CMini3D::selectRenderTexture(1, 0);
    // EXPECT_EXIT runs its statement in a child process, so the fatal exit leaves this process
    // still drawing into target 2, which the next check relies on.
    EXPECT_EXIT(CMini3D::selectRenderTexture(2, 0), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "CMini3D::selectRenderTexture - Selecting render texture 2 and rendering to it");
    EXPECT_EXIT(CMini3D::beginRenderToTexture(1, 0), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "CMini3D::beginRenderToTexture - Already doing it");
    EXPECT_EQ(CMini3D::getPixelAspectRatio(), 1.0f);
    CMini3D::endRenderToTexture();
    EXPECT_EXIT(CMini3D::endRenderToTexture(), testing::ExitedWithCode(sdk::os::kFatalExitCode),
                "CMini3D::endRenderToTexture - Wasn't doing it");
}

TEST_F(RenderTexturesTest, TargetZeroIsDrawnThenSampled)
{
    CMini3D::beginRenderToTexture(0, 2);
    CMini3D::setARGB(0xFF00FF00u);
    CMini3D::boxFill(0, 0, 255, 255);
    CMini3D::endRenderToTexture();
    CMini3D::setARGB(0xFFFFFFFFu);
    CMini3D::texture(&CMini3D::renderTextureList[0], 0);
    drawTexturedBox(300, 200, 364, 264);
    EXPECT_TRUE(colourAt(332, 232, 0x00FF00, 8));
    // This point lies inside the 0 to 255 fill but outside the textured box, so green here would
    // mean the fill had reached the frame instead of the target.
    EXPECT_TRUE(colourAt(200, 100, 0x000000));
}

TEST_F(RenderTexturesTest, SpecialNamesTakeDigitsWithinTheirRange)
{
    std::string message;
    // Only targets 0 to 3 exist, so number 5 is treated as an ordinary file name: it fails while
    // the file is absent and loads as an 8 by 8 texture once written.
    EXPECT_FALSE(cache("renderTexture5", &message));
    EXPECT_EQ(message, "'renderTexture5': Error loading file (art\\renderTexture5.tex: no such file on the disc)");
    writeTexture("renderTexture5.tex", solidTexture(kTextureTypeGC32Bit, 8, 8, 0, 0xFF0000FFu));
    textureStruct five;
    ASSERT_TRUE(cache("renderTexture5", nullptr, &five));
    SAPITextureFormat format;
    ASSERT_TRUE(CMini3D::getTextureFormat(&five, &format));
    EXPECT_EQ(format.width, 8);

    struct Case {
        const char* name;
        bool special;
        s32 type;
        s32 handle;
    };
    // Leading zeros and other letter case are accepted; signs, spaces and missing digits are not.
    // Direct handles run from 1 to 2047, with both neighbours of that range refused.
    const Case cases[] = {
        {"renderTexture01", true, kTextureTypeRenderTexture, 1},
        {"RENDERTEXTURE3", true, kTextureTypeRenderTexture, 3},
        {"renderTexture+1", false, 0, 0},
        {"renderTexture-1", false, 0, 0},
        {"renderTexture", false, 0, 0},
        {"renderCubeMap0", false, 0, 0},
        {"directHandle7", true, kTextureType32Bit, 7},
        {"directHandle2047", true, kTextureType32Bit, 2047},
        {"directHandle0", false, 0, 0},
        {"directHandle2048", false, 0, 0},
        {"directHandle 5", false, 0, 0},
    };
    for (const Case& c : cases) {
        s32 type = 0;
        s32 handle = 0;
        EXPECT_EQ(parseSpecialTextureName(c.name, &type, &handle), c.special) << c.name;
        if (c.special) {
            EXPECT_EQ(type, c.type) << c.name;
            EXPECT_EQ(handle, c.handle) << c.name;
            EXPECT_TRUE(cache(c.name)) << c.name;
        } else {
            EXPECT_FALSE(cache(c.name, &message)) << c.name;
        }
    }
}

TEST_F(RenderTexturesTest, AMovieTextureAdvancesByTheMaterialClockAndDrawsThroughTargetZero)
{
    gameswf::root* movie = new gameswf::root(nullptr, new gameswf::movie_definition, "test");
    movie->add_ref();
    CMaterial::currentTime = 100.0f;
    STextureEntry* entry = takeFreeTextureSlot();
    entry->playMovie(movie, "test.swf");
    EXPECT_EQ(movie->get_background_alpha(), 0.0f);
    // One reference is the test's own and the other was taken by playMovie.
    EXPECT_EQ(movie->get_ref_count(), 2);
    textureStruct handle;
    handle.setName("TEST.SWF");
    SAPITextureFormat format;
    ASSERT_TRUE(CMini3D::getTextureFormat(&handle, &format));
    EXPECT_EQ(format.width, 256);
    EXPECT_EQ(format.transparency, 8);

    CMaterial::currentTime = 100.5f;
    CMini3D::texture(&handle, 0);
    // Binding the texture is what advances the movie, and the checks below show the render target
    // is closed again afterwards.
    EXPECT_EQ(entry->lastAdvanceTime, 100.5f);
    EXPECT_STREQ(gCurrentSWF, "test.swf");
    EXPECT_EQ(CMini3D::iptr, 0);
    EXPECT_EQ(CMini3D::renderToTextureFlag, 0);

    // The rule itself: half a second plays, twelve are skipped, a clock gone back plays nothing.
    CMaterial::currentTime = 101.0f;
    EXPECT_NEAR(entry->takeMovieStep(), 0.5f, 1e-5f);
    CMaterial::currentTime = 113.0f;
    EXPECT_EQ(entry->takeMovieStep(), 0.0f);
    // A skipped step still moves the stored time, so the twelve seconds are not played later.
    EXPECT_EQ(entry->lastAdvanceTime, 113.0f);
    CMaterial::currentTime = 112.0f;
    EXPECT_EQ(entry->takeMovieStep(), 0.0f);
    // The stored time stays at 113 when the clock reads 112.
    EXPECT_EQ(entry->lastAdvanceTime, 113.0f);

    // While a target is drawn the movie is not played: stage 0 gets the black texture.
    CMaterial::currentTime = 113.5f;
    CMini3D::beginRenderToTexture(1, 0);
    // The same handle was bound to stage 0 earlier, so the stages are invalidated to make the next
    // call a fresh bind.
    CMini3D::invalidateAllTextureStages();
    CMini3D::texture(&handle, 0);
    // The clock reads 113.5, so an unchanged 113 shows that no step was taken.
    EXPECT_EQ(entry->lastAdvanceTime, 113.0f);
    EXPECT_EQ(CMini3D::renderToTextureNumber, 1);
    CMini3D::endRenderToTexture();

    // Removal gives up the cache's reference, leaving the test's own to be dropped last.
    CMini3D::removeTextureFromCache(&handle);
    EXPECT_EQ(movie->get_ref_count(), 1);
    movie->drop_ref();

    std::string message;
    EXPECT_FALSE(cache("menu.swf", &message));
    EXPECT_EQ(message, "'menu.swf': Error loading swf file (Could not load art\\swf\\menu.trf: the file is not on the disc)");
}

TEST_F(RenderTexturesTest, StageOperationsReachTheBackEndOnlyWhenNeeded)
{
    pAPIDLLsetTextureTransform = recordTextureTransform;
    pAPIDLLdisableTextureStage = recordDisable;
    pAPIDLLcopyBackBufferToRenderTexture = recordCopy;
    const float matrix[8] = {2, 0, 0, 0, 0, 2, 0, 0};
    CMini3D::setTextureTransform(matrix, 0);
    CMini3D::setTextureTransform(nullptr, -1);
    CMini3D::setTextureTransform(nullptr, -1);
    // The first reset undoes the matrix set on stage 0; the second finds nothing to undo and is
    // not passed on.
    EXPECT_EQ(gRecorded.transformResets, 1);

    CMini3D::setDefaultMaterialStates();
    // The vector comparison checks the order of the calls as well as the stages.
    EXPECT_EQ(gRecorded.disabledStages, (std::vector<u32>{12, 21, 6, 20, 23, 1, 13, 22, 10}));

    // No coordinates: the window, as the frame's texture coordinates the back end takes.
    CMini3D::setWindow(10, 20, 330, 240);
    CMini3D::copyBackBufferToRenderTexture(1, 0, 0, 0, 0, 0);
    EXPECT_FLOAT_EQ(gRecorded.copied[0], 10.0f / 640.0f);
    EXPECT_FLOAT_EQ(gRecorded.copied[1], 20.0f / 480.0f);
    EXPECT_FLOAT_EQ(gRecorded.copied[2], 330.0f / 640.0f);
    EXPECT_FLOAT_EQ(gRecorded.copied[3], 0.5f);
    CMini3D::setWindow(0, 0, 640, 480);

    // The call returns the previous blend, here 0, while mtb takes the new one.
    EXPECT_EQ(CMini3D::setMultiTextureBlend(4), 0);
    EXPECT_EQ(CMini3D::mtb, 4);
    {
        // The saver's destructor puts back 4 at the end of this scope, after the blend was changed
        // to 2.
        CSaveMultiTextureBlend saver;
        CMini3D::setMultiTextureBlend(2);
    }
    EXPECT_EQ(CMini3D::mtb, 4);
    CMini3D::setMultiTextureBlend(0);
}

}  // namespace
