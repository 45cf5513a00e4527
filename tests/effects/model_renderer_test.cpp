// The model renderer: a cached square model drawn at each particle, where the camera says, moved by
// its offset and only in the scenes it draws in, with the immediate colour given back.
#include "effects/vortexa_model_renderer.h"
#include "foundation/memory/scratch_memory.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/model_cache.h"
#include "tests/effects/effect_test_support.h"
#include "tests/effects/particle_effect_fixture.h"
#include "tests/render/render_fixture.h"
#include "tools/lib/material/material_writer.h"
#include "tools/lib/model/smb_writer.h"

#include <gtest/gtest.h>

using namespace particle_test;

namespace {

// A system drawn by the square model (module 1), offset by variable 0.
SEffectFileDesc modelEffect(const CVector& offset, s32 allScenes)
{
    // The renderer follows the root, module 0, so renderer() finds it at index 1.
    SEffectFileDesc desc = particleEffect({module(eVortexaModule_ModelRenderer, buildModelRendererBody("square", 0, allScenes))});
    // Type 13 is used as a constant vector, with its three components in vectors[0].
    SEffectVariableDesc v = effect_test::variable(13);
    v.vectors[0][0] = offset.x;
    v.vectors[0][1] = offset.y;
    v.vectors[0][2] = offset.z;
    desc.variables = {v};
    return desc;
}

class ModelRenderer : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        initScratchMemory();
        // The stock material files have to be in the folder before cacheStockMaterials asks for
        // them.
        for (int i = 0; i < CMaterialCache::kStockMaterialCount; ++i) {
            folder.write(stockMaterialFilePath(i), buildMaterialFile(stockMaterial(i)));
        }
        CMaterialCache::init();
        CMaterialCache::cacheStockMaterials();
        CModelCache::init();
        // The square is built in the colour that redAt looks for on the screen.
        folder.write("models/square.smb", buildModelFile(squareModel(0xF800)));
    }
    void TearDown() override
    {
        // The run goes first, while the model cache its renderer took the model from still exists;
        // the rest is undone in the reverse order of SetUp.
        run.reset();
        CModelCache::kill();
        CMaterialCache::kill();
        killScratchMemory();
        RenderTest::TearDown();
    }
    // May be called again within a test. A fatal assertion in here ends only this helper, not the
    // test that called it.
    void start(const CVector& offset, s32 allScenes, const std::vector<CVector>& points)
    {
        // The new run is built before reset destroys the old one, so for a moment both exist.
        run.reset(new ParticleRun(modelEffect(offset, allScenes), false));
        ASSERT_TRUE(run->started);
        ASSERT_NE(renderer()->model.getModelPtr(), nullptr);
        CParticleSystem* const system = run->system();
        for (const CVector& p : points) {
            ASSERT_NE(system->addParticle(&run->instance, system->getBlock(&run->instance), 0.0f), nullptr);
            run->attrib<CVector>(run->count() - 1, eParticleAttrib_Position) = p;
        }
        // The camera at the origin looking down +z, lighting off.
        CMini3D::setValidStates();
        CMini3D::setOrigin(kZeroVector);
        CMini3D::setLightEnable(0);
    }
    CModelRendererModule* renderer() const { return static_cast<CModelRendererModule*>(run->moduleAt(1)); }
    void draw(int sceneKind)
    {
        SDisplayListCallbackInfo info{};
        info.reset();
        // Set after reset, which could otherwise overwrite it.
        info.renderPass = static_cast<ERenderPass>(sceneKind);
        renderer()->render(&info, &run->instance);
    }
    static CVector projected(const CVector& point)
    {
        STVertex out;
        CMini3D::rotatePoint(point, &out);
        return CVector(out.sx, static_cast<float>(efbY(out.sy)) * 480.0f / 456.0f, 0.0f);
    }
    testing::AssertionResult redAt(const CVector& world)
    {
        const CVector s = projected(world);
        return colourAt(s.x, s.y, 0xFF0000, 16);
    }

    std::unique_ptr<ParticleRun> run;
};

}  // namespace

TEST_F(ModelRenderer, EachParticleDrawsTheModelWhereTheCameraSeesIt)
{
    // All three stand at depth 30 and apart from each other, so each square can be looked for on
    // its own.
    start(kZeroVector, 0, {CVector(-6, 0, 30), CVector(0, 3, 30), CVector(6, -3, 30)});
    // An arbitrary colour set before drawing; the last check would fail if the renderer left its
    // own behind.
    CMini3D::setARGB(0x80402010u);
    CMini3D::stats.reset();
    draw(0);
    EXPECT_EQ(CMini3D::stats.drawCalls, 3u);
    EXPECT_TRUE(redAt(CVector(-6, 0, 30)));
    EXPECT_TRUE(redAt(CVector(0, 3, 30)));
    EXPECT_TRUE(redAt(CVector(6, -3, 30)));
    // No particle stands here, so red at this point would mean that the squares are too large or
    // misplaced.
    EXPECT_FALSE(redAt(CVector(-3, -3, 30)));
    EXPECT_EQ(CMini3D::constantColorARGB, 0x80402010u) << "the caller's colour comes back";
}

TEST_F(ModelRenderer, TheOffsetMovesTheModelBackAlongItsOwnAxes)
{
    // The offset is subtracted: a particle at x 0 with an offset of 4 shows its model at x -4, and
    // nothing is left at the particle itself.
    start(CVector(4, 0, 0), 0, {CVector(0, 0, 30)});
    draw(0);
    EXPECT_TRUE(redAt(CVector(-4, 0, 30)));
    EXPECT_FALSE(redAt(CVector(0, 0, 30)));
}

TEST_F(ModelRenderer, OtherScenesDrawOnlyWithTheFlag)
{
    for (const s32 allScenes : {0, 1}) {
        // The flag is part of the effect's data, so each value needs a run of its own.
        start(kZeroVector, allScenes, {CVector(0, 0, 30)});
        for (const int scene : {1, 3}) {
            CMini3D::stats.reset();
            draw(scene);
            // Scene 3 draws with either flag; scene 1 draws only when allScenes is 1. Of the four
            // pairs, only scene 1 with flag 0 must make no draw call.
            EXPECT_EQ(CMini3D::stats.drawCalls > 0, scene == 3 || allScenes != 0) << scene << " " << allScenes;
        }
    }
}
