// The strip renderer: where the ribbon's two ends sit as particles age and die, the quads it joins
// between particles, the along-ribbon coordinates, and the degenerate strips that draw nothing.
#include "effects/vortexa_strip_renderer.h"
#include "foundation/math/bounding_box.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/vertex_desc.h"
#include "tests/effects/effect_test_support.h"
#include "tests/effects/particle_effect_fixture.h"
#include "tests/render/render_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace particle_test;

namespace {

std::vector<SD3DLVertex> gVertices;
int gDrawCalls = 0;
// The vertex count of each draw.
std::vector<int> gDrawSizes;

void recordQuads(const CVertexDesc* desc, const void* v, s32 count, s32 /*flags*/)
{
    if (desc != kSVertexBasisDesc) {
        const SD3DLVertex* const from = static_cast<const SD3DLVertex*>(v);
        gVertices.insert(gVertices.end(), from, from + count);
    }
    ++gDrawCalls;
    gDrawSizes.push_back(count);
}

SEffectVariableDesc floatConstant(float value)
{
    SEffectVariableDesc v = effect_test::variable(2);
    v.values[0] = value;
    return v;
}

// A system drawn by a strip (module 1); variable 0 is the texture offset, 0.5.
SEffectFileDesc stripEffect(s32 widthMode, float repeat)
{
    SStripRendererDesc strip;
    strip.widthMode = widthMode;
    strip.textureRepeat = repeat;
    strip.textureOffset = 0;
    SEffectFileDesc desc = particleEffect({module(eVortexaModule_StripRenderer, buildStripRendererBody(strip))});
    desc.variables = {floatConstant(0.5f)};
    return desc;
}

CVector pointOf(const SD3DLVertex& v)
{
    return CVector(v.x, v.y, v.z);
}

void expectNear(const CVector& actual, const CVector& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

class StripRenderer : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        savedQuadList = pAPIDLLquadList;
        pAPIDLLquadList = recordQuads;
        gVertices.clear();
        gDrawCalls = 0;
        gDrawSizes.clear();
        CMini3D::setViewPosition(kZeroVector);
        CMini3D::setViewOrientation(kMatrixIdentity);
    }
    void TearDown() override
    {
        pAPIDLLquadList = savedQuadList;
        RenderTest::TearDown();
    }
    // Particles of half width 0.5 and lifetime 1 at the points with the ages, oldest first.
    static void place(ParticleRun& run, const std::vector<CVector>& points, const std::vector<float>& ages)
    {
        CParticleSystem* const system = run.system();
        for (size_t i = 0; i < points.size(); ++i) {
            ASSERT_NE(system->addParticle(&run.instance, system->getBlock(&run.instance), 0.0f), nullptr);
            const int k = run.count() - 1;
            run.attrib<CVector>(k, eParticleAttrib_Position) = points[i];
            run.attrib<CVector>(k, eParticleAttrib_InitialSize) = CVector(0.5f, 0.5f, 0.5f);
            run.attrib<float>(k, eParticleAttrib_Age) = ages[i];
            run.attrib<float>(k, eParticleAttrib_Lifetime) = 1.0f;
        }
    }
    static CStripRendererModule* strip(ParticleRun& run) { return static_cast<CStripRendererModule*>(run.moduleAt(1)); }
    static void draw(ParticleRun& run, int sceneKind = 0)
    {
        SDisplayListCallbackInfo info{};
        info.renderPass = sceneKind;
        strip(run)->render(&info, &run.instance);
    }

    decltype(pAPIDLLquadList) savedQuadList = nullptr;
};

}  // namespace

TEST_F(StripRenderer, TheEndsSlideBetweenParticlesAsTheOldestDiesAndTheNewestAges)
{
    // Three particles a quarter second apart along x, each living 1 s.
    struct SCase {
        const char* what;
        float ages[3];
        CVector tail;
        CVector head;
        float start;
        float step;
    };
    const SCase cases[] = {
        {"tail holds, newborn head on the previous particle", {0.5f, 0.25f, 0.0f}, {0, 0, 0}, {1, 0, 0}, 0.0f, 1.0f},
        {"tail slides towards the newer particle", {0.9f, 0.65f, 0.4f}, {0.6f, 0, 0}, {2, 0, 0}, -0.6f / 1.4f, 1.0f / 1.4f},
        {"tail reaches it as the older dies", {1.0f, 0.75f, 0.5f}, {1, 0, 0}, {2, 0, 0}, -1.0f, 1.0f},
        {"head half way out", {0.5f, 0.3f, 0.1f}, {0, 0, 0}, {1.5f, 0, 0}, 0.0f, 1.0f / 1.5f},
    };
    for (const SCase& c : cases) {
        ParticleRun run(stripEffect(0, 1.0f), false);
        ASSERT_TRUE(run.started);
        EXPECT_TRUE(run.system()->keepsOrder());
        place(run, {CVector(0, 0, 0), CVector(1, 0, 0), CVector(2, 0, 0)}, {c.ages[0], c.ages[1], c.ages[2]});
        CVector head;
        CVector tail;
        float start = 0.0f;
        float step = 0.0f;
        const SParticleRenderData data = {&run.instance, run.system(), run.system()->getBlock(&run.instance),
                                          strip(run), nullptr, nullptr};
        strip(run)->getStripEndPositions(data, &head, &tail, &start, &step);
        expectNear(tail, c.tail, c.what);
        expectNear(head, c.head, c.what);
        EXPECT_NEAR(start, c.start, 1e-5f) << c.what;
        EXPECT_NEAR(step, c.step, 1e-5f) << c.what;
    }
}

TEST_F(StripRenderer, TwoParticlesMakeOneSegmentFromTheOffsetToTheOffsetPlusTheRepeat)
{
    ParticleRun run(stripEffect(0, 2.0f), false);
    place(run, {CVector(0, 0, 10), CVector(0, 5, 10)}, {0.5f, 0.25f});
    draw(run);
    ASSERT_EQ(gVertices.size(), 4u);
    const CVector corners[4] = {{0.5f, 5, 10}, {-0.5f, 5, 10}, {-0.5f, 0, 10}, {0.5f, 0, 10}};
    const float us[4] = {0, 1, 1, 0};
    const float vs[4] = {2.5f, 2.5f, 0.5f, 0.5f};
    for (int i = 0; i < 4; ++i) {
        expectNear(pointOf(gVertices[static_cast<size_t>(i)]), corners[i], "corner");
        EXPECT_EQ(gVertices[static_cast<size_t>(i)].u, us[i]) << i;
        EXPECT_EQ(gVertices[static_cast<size_t>(i)].v, vs[i]) << i;
        EXPECT_EQ(gVertices[static_cast<size_t>(i)].color, 0xFFFFFFFFu) << "white without a colour";
    }
    // Other scenes only with the flag, and then only with a material.
    gVertices.clear();
    draw(run, 1);
    EXPECT_TRUE(gVertices.empty());
}

TEST_F(StripRenderer, FacingTheCameraEveryParticleTurnsFromWhereItIsTheEndsToo)
{
    SStripRendererDesc body;
    body.widthMode = 0;
    body.textureRepeat = 1.0f;
    body.textureOffset = 0;
    SEffectFileDesc desc = particleEffect({module(eVortexaModule_StripRenderer, buildStripRendererBody(body), -5)});
    desc.variables = {floatConstant(0.5f)};
    ParticleRun run(desc, false);
    // The oldest is nearly dead: the tail lies 0.6 of the way to the next particle.
    place(run, {CVector(0, 0, 10), CVector(1, 0, 10), CVector(2, 0, 10)}, {0.9f, 0.65f, 0.4f});
    draw(run);
    ASSERT_EQ(gVertices.size(), 8u);
    // The tail's width is that of the oldest particle, which the eye sees straight ahead.
    CMatrix ahead;
    ahead.setupToLookInDirection(CVector(0, 0, 1));
    const CVector tail(0.6f, 0, 10);
    expectNear(pointOf(gVertices[3]) - tail, ahead.getColumn(0) * 0.5f, "the tail's width");
}

TEST_F(StripRenderer, DegenerateStripsDrawNothingOrZeroWidth)
{
    {
        ParticleRun run(stripEffect(0, 1.0f), false);
        place(run, {CVector(1, 1, 1), CVector(1, 1, 1), CVector(1, 1, 1)}, {0.5f, 0.25f, 0.25f});
        draw(run);
        EXPECT_EQ(gDrawCalls, 0) << "every later point equals the one before";
        ParticleRun one(stripEffect(0, 1.0f), false);
        place(one, {CVector(1, 1, 1)}, {0.5f});
        draw(one);
        EXPECT_EQ(gDrawCalls, 0) << "one particle";
    }
    {
        // Along the view direction the cross product vanishes: a quad of no width, no NaN.
        gVertices.clear();
        ParticleRun run(stripEffect(1, 1.0f), false);
        place(run, {CVector(0, 0, 5), CVector(0, 0, 10)}, {0.5f, 0.25f});
        draw(run);
        ASSERT_EQ(gVertices.size(), 4u);
        expectNear(pointOf(gVertices[0]), CVector(0, 0, 10), "head");
        expectNear(pointOf(gVertices[1]), CVector(0, 0, 10), "head");
        expectNear(pointOf(gVertices[2]), CVector(0, 0, 5), "tail");
        expectNear(pointOf(gVertices[3]), CVector(0, 0, 5), "tail");
    }
    {
        // Across the view: width 0.5 along x, the first point given the second's width.
        gVertices.clear();
        ParticleRun run(stripEffect(1, 1.0f), false);
        place(run, {CVector(0, 0, 5), CVector(0, 3, 5)}, {0.5f, 0.25f});
        draw(run);
        ASSERT_EQ(gVertices.size(), 4u);
        const float x = pointOf(gVertices[0]).x;
        EXPECT_NEAR(std::fabs(x), 0.5f, 1e-5f);
        EXPECT_NEAR(pointOf(gVertices[3]).x, x, 1e-5f);
    }
}

TEST_F(StripRenderer, ARibbonLightsThePixelsBetweenItsParticlesWhereTheCameraSays)
{
    ParticleRun run(stripEffect(0, 1.0f), false);
    place(run, {CVector(0, -5, 30), CVector(0, 5, 30)}, {0.5f, 0.25f});
    CMini3D::setValidStates();
    CMini3D::setOrigin(kZeroVector);
    CMini3D::setLightEnable(0);
    pAPIDLLquadList = savedQuadList;
    draw(run);
    pAPIDLLquadList = recordQuads;
    const auto screen = [](const CVector& p) {
        STVertex out;
        CMini3D::rotatePoint(p, &out);
        return CVector(out.sx, static_cast<float>(efbY(out.sy)) * 480.0f / 456.0f, 0.0f);
    };
    // Half a foot either side of the line between the particles.
    for (const CVector& on : {CVector(0, -4, 30), CVector(0.4f, 0, 30), CVector(-0.4f, 4, 30)}) {
        const CVector s = screen(on);
        EXPECT_TRUE(colourAt(s.x, s.y, 0xFFFFFF, 16));
    }
    for (const CVector& off : {CVector(1.5f, 0, 30), CVector(0, -6.5f, 30)}) {
        const CVector s = screen(off);
        EXPECT_TRUE(colourAt(s.x, s.y, 0x000000, 16));
    }
}

TEST_F(StripRenderer, ParticlesBetweenTheEndsTakeTheirShareOfTheTexture)
{
    // Four particles a foot apart: the tail has slid 0.6 of the way to the second, the head 0.6 of
    // the way to the newest, so the ribbon is two particle spacings long. With the texture repeated
    // twice from 0.5, each spacing takes 1 and the second particle sits 0.4 past the tail.
    ParticleRun run(stripEffect(0, 2.0f), false);
    place(run, {CVector(0, 0, 10), CVector(0, 1, 10), CVector(0, 2, 10), CVector(0, 3, 10)},
          {0.9f, 0.65f, 0.4f, 0.15f});
    draw(run);
    ASSERT_EQ(gVertices.size(), 12u);
    const float along[4] = {0.5f, 0.9f, 1.9f, 2.5f};
    for (int segment = 0; segment < 3; ++segment) {
        const float ends[4] = {along[segment + 1], along[segment + 1], along[segment], along[segment]};
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(gVertices[static_cast<size_t>(4 * segment + k)].v, ends[k], 1e-5f) << segment << " " << k;
        }
    }
    expectNear(pointOf(gVertices[3]), CVector(0.5f, 0.6f, 10), "the tail");
    expectNear(pointOf(gVertices[8]), CVector(0.5f, 2.6f, 10), "the head");
}

TEST_F(StripRenderer, WidthModeTwoFacesTheEyeFromEachSegmentsMiddle)
{
    // The eye off to the side at (10, 0, 10): seen from there the segment up y widens along z; the
    // view direction (+z) of width mode 1 widens it along x.
    CMini3D::setViewPosition(CVector(10, 0, 10));
    struct SCase {
        s32 mode;
        CVector width;
    } const cases[] = {{1, CVector(0.5f, 0, 0)}, {2, CVector(0, 0, 0.5f)}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.mode);
        gVertices.clear();
        ParticleRun run(stripEffect(c.mode, 1.0f), false);
        place(run, {CVector(0, 0, 10), CVector(0, 4, 10)}, {0.5f, 0.25f});
        draw(run);
        ASSERT_EQ(gVertices.size(), 4u);
        const CVector across = pointOf(gVertices[0]) - CVector(0, 4, 10);
        EXPECT_NEAR(std::fabs(across.dotProduct(c.width)), 0.25f, 1e-5f);
        EXPECT_NEAR(across.length(), 0.5f, 1e-5f);
        expectNear(pointOf(gVertices[3]) - CVector(0, 0, 10), across, "the first point takes the second's width");
    }
}

TEST_F(StripRenderer, LongRibbonsAreDrawnInBatchesOfEachVertexFormat)
{
    startMaterialCache();
    writeMaterial("fx_default", SMaterialDesc{});
    struct SCase {
        bool material;
        int particles;
        std::vector<int> draws;
    } const cases[] = {
        {false, 3000, {2047 * 4, 952 * 4}},
        {true, 1000, {963 * 4, 36 * 4}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.material ? "material" : "texture");
        SStripRendererDesc desc;
        desc.useMaterial = c.material ? 1 : 0;
        SEffectFileDesc effect = particleEffect({module(eVortexaModule_StripRenderer, buildStripRendererBody(desc))});
        ParticleRun run(effect, false);
        std::vector<CVector> points;
        std::vector<float> ages;
        for (int i = 0; i < c.particles; ++i) {
            points.push_back(CVector(static_cast<float>(i), 0, 10));
            ages.push_back(0.5f);
        }
        place(run, points, ages);
        ASSERT_EQ(run.count(), c.particles);
        gDrawSizes.clear();
        draw(run);
        EXPECT_EQ(gDrawSizes, c.draws);
    }
    CMaterialCache::kill();
}

TEST_F(StripRenderer, TheBoxHoldsEveryParticleInTheWorldGrownByItsHalfWidth)
{
    SEffectFileDesc desc = stripEffect(0, 1.0f);
    desc.modules[0].record.frame = 0;
    ParticleRun run(desc, false);
    run.instance.position = CVector(10, 0, 0);
    run.step(0.0f);
    CBoundingBox3D box;
    strip(run)->calculateBoundingBox(box, &run.instance);
    EXPECT_GT(box.min.x, box.max.x) << "no particles: empty";

    // In the system's frame, 10 along x in the world; the second particle's width is given negative.
    place(run, {CVector(0, 0, 0), CVector(2, 0, 0)}, {0.5f, 0.25f});
    run.attrib<CVector>(1, eParticleAttrib_InitialSize) = CVector(-1, 1, 1);
    strip(run)->calculateBoundingBox(box, &run.instance);
    expectNear(box.min, CVector(9.5f, -1, -1), "min");
    expectNear(box.max, CVector(13, 1, 1), "max");

    // A ribbon strung out past a million feet is not trusted.
    run.attrib<CVector>(1, eParticleAttrib_Position) = CVector(2e6f, 0, 0);
    strip(run)->calculateBoundingBox(box, &run.instance);
    expectNear(box.min, kZeroVector, "min");
    expectNear(box.max, kZeroVector, "max");
}
