// The strip renderer: where the ribbon's two ends sit as particles age and die, the quads it joins
// between particles, the along-ribbon coordinates, and the degenerate strips that draw nothing.
#include "effects/vortexa_strip_renderer.h"
#include "render/display_list.h"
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

void recordQuads(const CVertexDesc* /*desc*/, const void* v, s32 count, s32 /*flags*/)
{
    const SD3DLVertex* const from = static_cast<const SD3DLVertex*>(v);
    gVertices.insert(gVertices.end(), from, from + count);
    ++gDrawCalls;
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
        strip(run)->getStripEndPositions(run.system()->getBlock(&run.instance), &head, &tail, &start, &step);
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
