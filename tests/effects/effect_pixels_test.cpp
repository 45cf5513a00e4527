// A whole effect on the graphics stand-in: written to a temporary disc's "fx", cached by name,
// started 10 ft before the camera, run for a second at 30 frames a second and drawn through the base
// view. Additive quads light and add, sorted quads cover far ones with near ones, a cross-fading
// strip adds two frames in their shares, and the "Draw Particles" switch leaves the frame cleared.
#include "effects/particle_fx.h"
#include "effects/vortexa.h"
#include "effects/vortexa_effect.h"
#include "foundation/strings/str_list.h"
#include "render/base_view.h"
#include "render/display_list.h"
#include "render/render_context.h"
#include "tests/effects/particle_effect_fixture.h"
#include "tools/lib/texture/tex_writer.h"
#include "tests/render/render_fixture.h"

namespace {

using namespace particle_test;

SEffectVariableDesc constant(float value)
{
    SEffectVariableDesc desc;
    desc.type = 2;
    desc.values[0] = value;
    return desc;
}

// Particles 1.5 a second from the effect's place, moving 1.5 ft/s along x, living 2 s, 2 x 2 ft,
// coloured 0xFF600000, drawn with the given blend and sort.
SEffectFileDesc glowEffect(s32 blend, s32 sort)
{
    SEmitterDesc emitter;
    emitter.normalSpeed = kEffectZeroFloat;
    emitter.rate = 0;
    SQuadRendererDesc quads;
    quads.blendMode = blend;
    quads.sortMode = sort;
    SEffectFileDesc desc = particleEffect(
        {module(2, buildEmitterBody(emitter), 0), module(3, buildInitialVelocityBody(1)), module(8, buildLifetimeBody(2)),
         module(4, buildInitialSizeBody(1, kEffectOneFloat, kEffectOneFloat, kEffectOneFloat)),
         module(7, buildInitialColorBody(3)), module(16, buildQuadRendererBody(quads))});
    SEffectVariableDesc velocity;
    velocity.type = 13;
    velocity.vectors[0][0] = 1.5f;
    SEffectVariableDesc red;
    red.type = 28;
    red.colors[0] = 0xFF600000u;
    desc.variables = {constant(1.5f), velocity, constant(2.0f), red};
    return desc;
}

void addEffects(CDisplayList& list)
{
    gFx.addToDisplayList(list);
}

class EffectPixels : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        ASSERT_TRUE(CVortexa::InitSDM());
        gVortexa->init();
        savedHooks = gViewEffectHooks;
        gViewEffectHooks = {addEffects, nullptr};
        view.setWindow(0, 0, 640, 480);
        CMini3D::setValidStates();
    }

    void TearDown() override
    {
        g_DrawParticles = true;
        gViewEffectHooks = savedHooks;
        CVortexa::ClearSDM();
        RenderTest::TearDown();
    }

    // Caches the effect from the disc, starts it 10 ft before the camera and runs it for a second.
    CEffectInstance* start(const SEffectFileDesc& desc)
    {
        folder.write("fx/glow.vxb", buildEffectFile(desc));
        String error;
        CStrList warnings;
        EXPECT_TRUE(gVortexa->cacheEffect("glow", error, warnings)) << static_cast<const char*>(error);
        const int handle = gVortexa->startEffect("glow", 0, true);
        EXPECT_NE(handle, 0);
        gVortexa->setEffectPosition(handle, CVector(0, 0, 10));
        for (int frame = 0; frame < 30; ++frame) {
            gVortexa->process(1.0f / 30.0f, 0);
        }
        return gVortexa->getInstance(handle);
    }

    void drawFrame()
    {
        sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
        CMini3D::beginScene();
        view.createDisplayList(list);
        view.renderDisplayList(list);
        CMini3D::endScene();
    }

    // Where a world point lands in the renderer's 640 x 480 units.
    static CVector screen(const CVector& world)
    {
        STVertex v;
        CMini3D::rotatePoint(world, &v);
        return CVector(v.sx, v.sy, 0.0f);
    }

    testing::AssertionResult colourAtWorld(const CVector& world, u32 rgb)
    {
        const CVector p = screen(world);
        return colourAt(p.x, p.y, rgb, 6);
    }

    SViewEffectHooks savedHooks{};
    CLevelOfOneRoom level;
    CBaseView view;
    CDisplayList list;
};

TEST_F(EffectPixels, AdditiveRedQuadsLightTheirPixelsAndAddWhereTheyOverlap)
{
    const CEffectInstance* const instance = start(glowEffect(1, 0));
    ASSERT_NE(instance, nullptr);
    drawFrame();
    // Born at 0 and 2/3 s, now 1.5 and 0.5 ft along x: their 2 ft squares overlap between 0.5 and 1.5.
    EXPECT_TRUE(colourAtWorld(CVector(1.0f, 0.3f, 10.0f), 0xC00000));
    EXPECT_TRUE(colourAtWorld(CVector(2.2f, -0.5f, 10.0f), 0x600000));
    EXPECT_TRUE(colourAtWorld(CVector(-0.2f, 0.5f, 10.0f), 0x600000));
    EXPECT_TRUE(colourAtWorld(CVector(3.0f, 0.0f, 10.0f), 0x000000));
    EXPECT_TRUE(colourAt(5, 5, 0x000000, 0));
    EXPECT_TRUE(colourAt(630, 470, 0x000000, 0));

    g_DrawParticles = false;
    drawFrame();
    EXPECT_TRUE(colourAtWorld(CVector(1.0f, 0.3f, 10.0f), 0x000000));
}

TEST_F(EffectPixels, SortedFarFirstANearBlueQuadCoversAFarRedOne)
{
    for (const s32 sort : {0, 1}) {
        SCOPED_TRACE(sort);
        CEffectInstance* const instance = start(glowEffect(0, sort));
        ASSERT_NE(instance, nullptr);
        // The first particle near and blue, the second far and red, both over the screen's centre.
        CParticleSystem* const system = static_cast<CParticleSystem*>(instance->effect->getModuleFromIndex(0));
        SParticleSystemInstance* const block = system->getBlock(instance);
        ASSERT_EQ(block->count, 2);
        const int position = system->getOffset(eParticleAttrib_Position);
        const int colour = system->getOffset(eParticleAttrib_Color);
        char* const near = block->records();
        char* const far = near + system->getRecordSize();
        *reinterpret_cast<CVector*>(near + position) = CVector(0, 0, 8);
        *reinterpret_cast<u32*>(near + colour) = 0xFF0000FFu;
        *reinterpret_cast<CVector*>(far + position) = CVector(0, 0, 12);
        *reinterpret_cast<u32*>(far + colour) = 0xFFFF0000u;
        drawFrame();
        // Depth is tested but not written, so only the order decides; the view's fog dims both a little.
        EXPECT_TRUE(colourAt(320, 240, sort != 0 ? 0x0000FF : 0xFF0000, 16));
        gVortexa->resetEffectInstances();
        gVortexa->resetEffectCache();
    }
}

TEST_F(EffectPixels, ACrossFadingStripAddsTwoFramesInTheirShares)
{
    // A strip of four 4-texel frames: red, green, blue, white.
    const u32 frames[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    STexDesc strip = solidTexture(kTextureTypeGC32Bit, 16, 4, 0, 0);
    for (size_t i = 0; i < strip.texels.size(); ++i) {
        strip.texels[i] = frames[i % 16 / 4];
    }
    writeTexture("strip.tex", strip);
    struct SCase {
        float frame;
        u32 rgb;
    };
    // 2.25: blue at 75 % plus white at 25 %; 3.5: white and red, half each.
    const SCase cases[] = {{2.25f, 0x4040FF}, {3.5f, 0xFF8080}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.frame);
        // One opaque white particle, 3 ft across, standing still on a frame that never moves (looping, so
        // 3.5 is not held at the last frame).
        SEmitterDesc once;
        once.normalSpeed = kEffectZeroFloat;
        once.burstMode = 1;
        once.burstCount = kEffectOneFloat;
        once.burstInterval = 0;
        SQuadRendererDesc quads;
        quads.blendMode = 1;
        quads.texture = "strip";
        SEffectFileDesc desc = particleEffect(
            {module(2, buildEmitterBody(once), 0), module(4, buildInitialSizeBody(1, kEffectOneFloat, 1, kEffectOneFloat)),
             module(14, buildAnimatedTextureBody(1, 0.0f, 4, 1, 2)), module(16, buildQuadRendererBody(quads))});
        desc.variables = {constant(100.0f), constant(1.5f), constant(c.frame)};
        const CEffectInstance* const instance = start(desc);
        ASSERT_NE(instance, nullptr);
        drawFrame();
        EXPECT_TRUE(colourAt(320, 240, c.rgb, 16));
        gVortexa->resetEffectInstances();
        gVortexa->resetEffectCache();
    }
}

}  // namespace
