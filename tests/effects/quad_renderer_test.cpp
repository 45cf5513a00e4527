// The quad renderer: corners, texture coordinates, colour and flips of each quad; which way quads
// face; depth sorting and when it happens; batches of both vertex formats; the render states it
// restores; its bounding boxes; and the pixels a whole effect lights through the base view.
#include "effects/vortexa_quad_renderer.h"
#include "effects/vortexa_ref_frames.h"
#include "effects/vortexa_strip_renderer.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/vertex_desc.h"
#include "tests/effects/particle_effect_fixture.h"
#include "tests/render/render_fixture.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace particle_test;

// One captured call of the quad list. basis says which vector was filled: vertices when true,
// plain when false, the other staying empty. The vertices are copied out, so a test can read them
// after the call has returned.
struct SDraw {
    bool basis;
    int count;
    s32 flags;
    std::vector<SD3DLVertex> plain;
    std::vector<SVertexBasis> vertices;
};

std::vector<SDraw> gDraws;

// Takes the place of pAPIDLLquadList during a test. The descriptor's address alone decides the
// format: kSVertexBasisDesc means SVertexBasis, and whatever else arrives is read as SD3DLVertex.
// count is in vertices, so one quad arrives as 4.
void recordQuads(const CVertexDesc* desc, const void* v, s32 count, s32 flags)
{
    // The braces fill the members in declared order, so reordering SDraw would break this line.
    // Both vectors start empty and one is filled below.
    SDraw draw{desc == kSVertexBasisDesc, count, flags, {}, {}};
    if (draw.basis) {
        const SVertexBasis* const from = static_cast<const SVertexBasis*>(v);
        draw.vertices.assign(from, from + count);
    } else {
        const SD3DLVertex* const from = static_cast<const SD3DLVertex*>(v);
        draw.plain.assign(from, from + count);
    }
    gDraws.push_back(draw);
}

// Sets the first value only; the rest of the description keeps its defaults.
SEffectVariableDesc constant(float value)
{
    SEffectVariableDesc desc;
    desc.type = 2;
    desc.values[0] = value;
    return desc;
}

SEffectVariableDesc vectorConstant(float x, float y, float z)
{
    SEffectVariableDesc desc;
    desc.type = 13;
    desc.vectors[0][0] = x;
    desc.vectors[0][1] = y;
    desc.vectors[0][2] = z;
    return desc;
}

// The colour is packed with alpha in the top byte, so 0x80FF0000 is red at alpha 0x80.
SEffectVariableDesc colourConstant(u32 argb)
{
    SEffectVariableDesc desc;
    desc.type = 28;
    desc.colors[0] = argb;
    return desc;
}

// Variables every effect below starts with: 0 the burst count, 1 the velocity, 2 width 2, 3 aspect 0.5,
// 4 the colour.
enum { kCount = 0, kVelocity = 1, kWidth = 2, kAspect = 3, kColour = 4 };

// count particles at the effect's place, sized 2 x 1, coloured, moving with the velocity, drawn by the
// quad renderer (module 5).
SEffectFileDesc quadEffect(const SQuadRendererDesc& quads, int count, u32 colour = 0xFFFF0000u,
                           const CVector& velocity = kZeroVector, s32 rendererFrame = -2)
{
    // The emitter's fields name variables by index instead of holding numbers: kCount points at
    // the slot that desc.variables fills below, so a different count needs no other emitter.
    SEmitterDesc emitter;
    emitter.normalSpeed = kEffectZeroFloat;
    emitter.burstMode = 1;
    emitter.burstCount = kCount;
    emitter.burstInterval = kEffectOneFloat;
    // The list starts at module 1, since particleEffect puts the particle system itself at index
    // 0. That makes the quad renderer, fifth here, module 5, the index draw() and several tests
    // rely on. A module inserted before it would shift that index.
    SEffectFileDesc desc =
        particleEffect({module(2, buildEmitterBody(emitter), 0), module(3, buildInitialVelocityBody(kVelocity)),
                        module(4, buildInitialSizeBody(1, kAspect, kWidth, kEffectOneFloat)),
                        module(7, buildInitialColorBody(kColour)), module(16, buildQuadRendererBody(quads), rendererFrame)});
    // The order must match the enum above, because the modules refer to these slots by index.
    // Width 2 times aspect 0.5 gives height 1. Tests that need another variable append it, and it
    // becomes number 5.
    desc.variables = {constant(static_cast<float>(count)), vectorConstant(velocity.x, velocity.y, velocity.z),
                      constant(2.0f), constant(0.5f), colourConstant(colour)};
    return desc;
}

// Swaps the quad list for the recorder around each test and puts the camera at the origin,
// unturned, so that depth in the view is simply world z. A test builds a ParticleRun, steps it so
// that particles are born, clears gDraws, draws, and then reads what was recorded.
class QuadRenderer : public RenderTest {
protected:
    void SetUp() override
    {
        // The base sets up first, so the pointer saved next is the one in force after its setup,
        // and the recorder is installed on top of it.
        RenderTest::SetUp();
        savedQuadList = pAPIDLLquadList;
        pAPIDLLquadList = recordQuads;
        // gDraws is global and would otherwise still hold the draws of the previous test.
        gDraws.clear();
        CMini3D::setViewPosition(kZeroVector);
        CMini3D::setViewOrientation(kMatrixIdentity);
    }

    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the original quad list is back before the base
        // tears down.
        pAPIDLLquadList = savedQuadList;
        RenderTest::TearDown();
    }

    // Renders the quad renderer alone by calling module 5 directly. sceneKind goes into
    // renderPass, which decides whether the texture path draws at all; the other fields of info
    // are zero.
    static void draw(ParticleRun& run, int sceneKind = 0)
    {
        SDisplayListCallbackInfo info{};
        info.renderPass = sceneKind;
        run.moduleAt(5)->render(&info, &run.instance);
    }

    // Drops the texture coordinates and colour, leaving the position as a vector for arithmetic.
    static CVector at(const SD3DLVertex& v) { return CVector(v.x, v.y, v.z); }

    // The centres of the drawn quads in draw order.
    static std::vector<CVector> centres()
    {
        std::vector<CVector> out;
        for (const SDraw& d : gDraws) {
            // Written as q + 3 < size rather than q < size - 3, because the size is unsigned and
            // would wrap round when no plain vertices were recorded, as with a basis draw.
            for (size_t q = 0; q + 3 < d.plain.size(); q += 4) {
                // Corners 0 and 2 lie opposite each other, so their midpoint is the centre: (-1,
                // 3, 10) and (3, 1, 10) give (1, 2, 10).
                out.push_back((at(d.plain[q]) + at(d.plain[q + 2])) * 0.5f);
            }
        }
        return out;
    }

    // Holds the pointer that TearDown puts back. It belongs to the fixture object, which the test
    // framework makes anew for each test.
    decltype(pAPIDLLquadList) savedQuadList = nullptr;
};

TEST_F(QuadRenderer, CornersCarryTheirTextureCornerTheColourAndTheFlipsTheChancesAsk)
{
    struct SCase {
        float u;
        float v;
        bool swapU;
        bool swapV;
    };
    // Chances of 0 and 100 make the outcome certain, so the four combinations of flips can be
    // checked exactly, without statistics.
    const SCase cases[] = {{0, 0, false, false}, {100, 0, true, false}, {0, 100, false, true}, {100, 100, true, true}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.u << " " << c.v);
        SQuadRendererDesc quads;
        quads.flipUChance = c.u;
        quads.flipVChance = c.v;
        ParticleRun run(quadEffect(quads, 1, 0x80FF0000u));
        ASSERT_TRUE(run.started);
        EXPECT_FALSE(run.system()->hasAttrib(eParticleAttrib_Flags)) << "sure flips need no bits";
        // The place is set before the step, because the particle is born in that step at the
        // effect's place.
        run.instance.position = CVector(1.0f, 2.0f, 10.0f);
        // A step of zero time still lets the burst happen, but leaves a particle no time to move,
        // so the expected positions stay exact.
        run.step(0.0f);
        gDraws.clear();
        draw(run);
        ASSERT_EQ(gDraws.size(), 1u);
        ASSERT_EQ(gDraws[0].count, 4);
        // C + B, C - A, C - B, C + A with half sizes 2 and 1 along x and y.
        const CVector corners[4] = {CVector(-1, 3, 10), CVector(-1, 1, 10), CVector(3, 1, 10), CVector(3, 3, 10)};
        // Without flips, u is 1 at the first two corners and 0 at the last two, while v runs 0, 1,
        // 1, 0. The order goes round the quad rather than zigzagging across it.
        const float us[4] = {1, 1, 0, 0};
        const float vs[4] = {0, 1, 1, 0};
        for (int i = 0; i < 4; ++i) {
            const SD3DLVertex& v = gDraws[0].plain[static_cast<size_t>(i)];
            EXPECT_NEAR((at(v) - corners[i]).length(), 0.0f, 1e-5f) << i;
            // A flip mirrors the coordinate and leaves the corner where it is: with u flipped, 1,
            // 1, 0, 0 becomes 0, 0, 1, 1. Compared exactly, since 0 and 1 have exact floats.
            EXPECT_EQ(v.u, c.swapU ? 1.0f - us[i] : us[i]) << i;
            EXPECT_EQ(v.v, c.swapV ? 1.0f - vs[i] : vs[i]) << i;
            EXPECT_EQ(v.color, 0x80FF0000u);
            EXPECT_EQ(v.specular, 0u);
        }
    }

    // Even chances: each particle draws its bits once, at birth.
    SQuadRendererDesc quads;
    quads.flipUChance = 50.0f;
    quads.flipVChance = 50.0f;
    ParticleRun run(quadEffect(quads, 400));
    // With chances between the sure ones the result differs from particle to particle, so the
    // system has to carry the flags attribute that the cases above do without.
    ASSERT_TRUE(run.system()->hasAttrib(eParticleAttrib_Flags));
    run.step(0.0f);
    gDraws.clear();
    draw(run);
    // The second draw comes without a step between. If the flips were drawn again while rendering,
    // the comparisons of gDraws[0] with gDraws[1] would fail and the quads would flicker on
    // screen.
    draw(run);
    ASSERT_EQ(gDraws.size(), 2u);
    int swappedU = 0;
    int swappedV = 0;
    for (size_t q = 0; q < 400; ++q) {
        const SD3DLVertex& first = gDraws[0].plain[q * 4];
        // An unflipped first corner has u 1 and v 0, so a u of 0 or a v of 1 there marks a flipped
        // quad.
        swappedU += first.u == 0.0f ? 1 : 0;
        swappedV += first.v == 1.0f ? 1 : 0;
        EXPECT_EQ(first.u, gDraws[1].plain[q * 4].u);
        EXPECT_EQ(first.v, gDraws[1].plain[q * 4].v);
    }
    // 400 even chances average 200 with a standard deviation of 10, so these limits lie five
    // deviations out on either side. They catch a chance that is ignored or always taken, not a
    // slight bias.
    EXPECT_GT(swappedU, 150);
    EXPECT_LT(swappedU, 250);
    EXPECT_GT(swappedV, 150);
    EXPECT_LT(swappedV, 250);
}

TEST_F(QuadRenderer, QuadsFaceTheirFrameTheirVelocityOrTheCamera)
{
    struct SCase {
        const char* what;
        s32 frame;
        CVector velocity;
        CVector place;
        // The axis the quad faces along (its normal), up to sign.
        CVector normal;
    };
    // The first case moves along x and must still face along z, which shows that the velocity
    // counts only for frame -4. In the last, the quad sits on the x axis seen from a camera at the
    // origin, so the direction to the camera is x.
    const SCase cases[] = {
        {"world frame", -2, CVector(3, 0, 0), CVector(0, 0, 10), CVector(0, 0, 1)},
        {"velocity kind at rest: the particle's own orientation", -4, kZeroVector, CVector(0, 0, 10), CVector(0, 0, 1)},
        {"velocity kind moving along x", -4, CVector(3, 0, 0), CVector(0, 0, 10), CVector(1, 0, 0)},
        {"facing the camera off to the side", -5, kZeroVector, CVector(10, 0, 0), CVector(1, 0, 0)},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The size stays 2 by 1 in each case; only the velocity and the renderer's frame change.
        ParticleRun run(quadEffect(SQuadRendererDesc{}, 1, 0xFFFFFFFFu, c.velocity, c.frame));
        ASSERT_TRUE(run.started);
        run.instance.position = c.place;
        run.step(0.0f);
        gDraws.clear();
        draw(run);
        ASSERT_EQ(gDraws.size(), 1u);
        const std::vector<SD3DLVertex>& v = gDraws[0].plain;
        // Two neighbouring edges span the quad. For the unturned quad they are (0, -2, 0) and (4,
        // 0, 0), whose cross product is (0, 0, 8).
        const CVector normal = (at(v[1]) - at(v[0])).crossProduct(at(v[2]) - at(v[1]));
        // Dividing by the length turns the product into a cosine, and fabs ignores which side the
        // quad shows. A quad collapsed to a line or point would divide zero by zero, and the
        // resulting NaN fails the check.
        EXPECT_NEAR(std::fabs(normal.dotProduct(c.normal)) / normal.length(), 1.0f, 1e-4f);
    }
}

TEST_F(QuadRenderer, AlignmentTurnsTheQuadAboutOneAxisAndThePivotShiftsItsCentre)
{
    // The screen frame is a global that alignment reads. Identity makes the screen's axes the
    // world's, which the expected corners below assume.
    gVxaScreenFrameInstance.localToWorld = kXFormIdentity;
    struct SCase {
        const char* what;
        s32 mode;
        s32 axis;
        bool pivot;
        // The first corner (C + B) of a 2 x 1 quad centred 10 ft ahead.
        CVector first;
    };
    // The unaligned corner is (-2, 1, 10). Each alignment negates the one coordinate of the axis
    // that turns over and leaves the kept axis alone, so one corner is enough to tell the modes
    // apart.
    const SCase cases[] = {
        {"unaligned", 0, 0, false, CVector(-2, 1, 10)},
        {"keep x, towards the eye's direction: y turns over", 1, 1, false, CVector(-2, -1, 10)},
        {"keep y, towards the screen's z: x turns over", 2, 0, false, CVector(2, 1, 10)},
        {"pivot half a width along x", 0, 0, true, CVector(-3, 1, 10)},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SQuadRendererDesc quads;
        quads.alignmentMode = c.mode;
        quads.alignmentAxis = c.axis;
        SEffectFileDesc desc = quadEffect(quads, 1);
        if (c.pivot) {
            // The new variable lands at index 5, after the five of quadEffect, and pivotOffset
            // refers to it by that index. The pivot is a fraction of the size: 0.5 of width 2
            // moves the quad by 1, from x -2 to -3.
            desc.variables.push_back(vectorConstant(0.5f, 0.0f, 0.0f));
            quads.pivotOffset = 5;
            // quadEffect has already turned the renderer's description into bytes, so changing
            // quads afterwards has no effect until the body is built again.
            desc.modules[5].body = buildQuadRendererBody(quads);
        }
        ParticleRun run(desc);
        ASSERT_TRUE(run.started);
        run.instance.position = CVector(0, 0, 10);
        run.step(0.0f);
        gDraws.clear();
        draw(run);
        ASSERT_EQ(gDraws.size(), 1u);
        EXPECT_NEAR((at(gDraws[0].plain[0]) - c.first).length(), 0.0f, 1e-5f);
    }
}

TEST_F(QuadRenderer, SortingOrdersByWorldDepthOnlyWhenBlendingAndTheSceneAllowIt)
{
    struct SCase {
        const char* what;
        s32 sort;
        s32 blend;
        int scene;
        // Stored z of the particles in draw order.
        std::vector<float> order;
    };
    // The stored depths 5, 20, 10 are in neither rising nor falling order, so an unsorted draw
    // can't pass for a sorted one.
    const SCase cases[] = {
        {"unsorted", 0, 0, 0, {5, 20, 10}},
        {"far first", 1, 0, 0, {20, 10, 5}},
        {"near first", 2, 0, 0, {5, 10, 20}},
        {"near first in scene kind 3", 2, 0, 3, {5, 10, 20}},
        {"additive never sorts", 2, 1, 0, {5, 20, 10}},
        {"subtractive never sorts", 1, 5, 0, {5, 20, 10}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SQuadRendererDesc quads;
        quads.sortMode = c.sort;
        quads.blendMode = c.blend;
        ParticleRun run(quadEffect(quads, 3));
        run.step(0.0f);
        ASSERT_EQ(run.count(), 3);
        const float zs[3] = {5, 20, 10};
        for (int i = 0; i < 3; ++i) {
            // The burst gives birth to all three at one place, so the depths are written in after
            // the step. Index i stays the order of birth.
            run.attrib<CVector>(i, eParticleAttrib_Position) = CVector(0, 0, zs[i]);
        }
        gDraws.clear();
        // The scene kind matters here: the texture path draws in kinds 0 and 3, and sorting must
        // work in both.
        draw(run, c.scene);
        std::vector<float> drawn;
        for (const CVector& centre : centres()) {
            drawn.push_back(centre.z);
        }
        EXPECT_EQ(drawn, c.order);
        // The records keep the order they were born in, which a strip renderer of the same system
        // draws its ribbon along; a sorted draw that reordered them scrambled the ribbon for good.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(run.attrib<CVector>(i, eParticleAttrib_Position).z, zs[i]) << i;
        }
    }

    // Stored positions are in the system's frame: turned half round and placed 30 ft out, stored z 20 is
    // the nearest in the world.
    SQuadRendererDesc quads;
    quads.sortMode = 2;
    SEffectFileDesc desc = quadEffect(quads, 3);
    // Frame 0 is the effect's own, so stored positions now pass through the instance's placement
    // on their way to the world. It has to be set before the run is built from desc.
    desc.modules[0].record.frame = 0;
    ParticleRun turned(desc);
    turned.instance.position = CVector(0, 0, 30);
    // Half a turn about an axis square to z negates the stored z, so with the placement world z is
    // 30 - z: 5, 20 and 10 become 25, 10 and 20.
    turned.instance.orientation.genMatrix(CEulerAngles(0.0f, 3.1415927f, 0.0f));
    turned.step(0.0f);
    const float zs[3] = {5, 20, 10};
    for (int i = 0; i < 3; ++i) {
        turned.attrib<CVector>(i, eParticleAttrib_Position) = CVector(0, 0, zs[i]);
    }
    gDraws.clear();
    draw(turned);
    std::vector<float> drawn;
    for (const CVector& centre : centres()) {
        // The half turn is given as a rounded pi, so the centres may miss the whole numbers by a
        // little.
        drawn.push_back(std::round(centre.z));
    }
    // Near first by world depth. Sorting by the stored z instead would give 25, 20, 10, the exact
    // reverse.
    EXPECT_EQ(drawn, (std::vector<float>{10, 20, 25}));

    // Equal depths compare equal, as a sort's order needs.
    const CQuadRendererModule::SDepthEntry same[2] = {{3.0f, nullptr}, {3.0f, nullptr}};
    EXPECT_EQ(CQuadRendererModule::particleZBackToFrontCmpFunc(&same[0], &same[1]), 0);
    EXPECT_EQ(CQuadRendererModule::particleZFrontToBackCmpFunc(&same[0], &same[1]), 0);
}

// Many particles over few depths, spread over the whole range or a hair apart, among them both zeros
// and depths below zero: each sort mode draws them ordered by depth, and those of one depth in the
// order they are in.
TEST_F(QuadRenderer, SortingKeepsTheOrderOfEqualDepths)
{
    // 0.0f and -0.0f compare equal and so must keep their order as a tie, though their bits
    // differ; 1.0e-30f and -1.0e-30f are close to zero yet must not tie with it.
    const float spread[] = {3.0f, -2.5f, 0.0f, -0.0f, 1.0e6f, 3.0f, -1.0e-30f, 1.0e-30f, -2.5f, 250.0f, 3.0f};
    // Neighbouring floats around 1: a sort that rounds its depths or compares them with a
    // tolerance would merge these and fail.
    const float close[] = {1.0f, std::nextafter(1.0f, 2.0f), 1.0f, std::nextafter(std::nextafter(1.0f, 2.0f), 2.0f),
                           1.0f, std::nextafter(1.0f, 2.0f), 1.0f, 1.0f, std::nextafter(1.0f, 0.0f), 1.0f, 1.0f};
    for (const int set : {0, 1}) {
        for (const s32 sort : {1, 2}) {
            SCOPED_TRACE(std::string(set == 0 ? "spread, " : "close, ") + (sort == 1 ? "far first" : "near first"));
            const float* const depths = set == 0 ? spread : close;
            SQuadRendererDesc quads;
            quads.sortMode = sort;
            ParticleRun run(quadEffect(quads, 600));
            run.step(0.0f);
            ASSERT_EQ(run.count(), 600);
            std::vector<std::pair<float, int>> expected;
            for (int i = 0; i < 600; ++i) {
                // 7 and 11 share no factor, so eleven particles in a row visit each entry once, in
                // mixed order: 0, 7, 3, 10 and so on. Equal depths therefore lie scattered among
                // the 600.
                const float depth = depths[(i * 7) % 11];
                // x carries the particle's number, which tells apart particles of one depth. It
                // also shows that depth is taken along z: by distance from the eye, x values up to
                // 599 would upset the order.
                run.attrib<CVector>(i, eParticleAttrib_Position) = CVector(static_cast<float>(i), 0.0f, depth);
                expected.emplace_back(depth, i);
            }
            // The reference order comes from a stable sort with a strict comparison in either
            // direction. Ties stay in order of birth in both modes, so near first is not simply
            // far first read backwards.
            std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
                return sort == 1 ? a.first > b.first : a.first < b.first;
            });
            gDraws.clear();
            draw(run);
            const std::vector<CVector> drawn = centres();
            ASSERT_EQ(drawn.size(), 600u);
            for (int i = 0; i < 600; ++i) {
                // A particle centred at x = i has corners at i - 2 and i + 2, whose midpoint is
                // exactly i, so the number can be read back by equality.
                ASSERT_EQ(drawn[static_cast<size_t>(i)].x, static_cast<float>(expected[i].second)) << "place " << i;
            }
        }
    }
}

TEST_F(QuadRenderer, ThreeThousandQuadsGoInBatchesOf2047AndTheStatesComeBack)
{
    SQuadRendererDesc quads;
    quads.blendMode = 1;
    ParticleRun run(quadEffect(quads, 3000));
    run.step(0.0f);
    ASSERT_EQ(run.count(), 3000);
    // The states get known values before the snapshot. polyFlag holds both bits of 0xC0 while the
    // additive draw is expected to use 0x40, so the draw has to change it, and the comparison
    // afterwards proves that it was put back.
    CMini3D::fogFlag = 1;
    CMini3D::setDestBlend(0);
    CMini3D::polyFlag = 0xC0;
    CMini3D::setCullMode(1);
    const s32 before[5] = {CMini3D::fogFlag, CMini3D::destBlendFlag, CMini3D::polyFlag, CMini3D::cullMode,
                           CMini3D::mtb};
    gDraws.clear();
    draw(run);
    ASSERT_EQ(gDraws.size(), 2u);
    // A batch holds at most 2047 quads: 3000 leave 953 for the second. The counts are in vertices,
    // four to a quad.
    EXPECT_EQ(gDraws[0].count, 2047 * 4);
    EXPECT_EQ(gDraws[1].count, 953 * 4);
    // Depth tested, not written.
    EXPECT_EQ(gDraws[0].flags & 0xC0, 0x40);
    const s32 after[5] = {CMini3D::fogFlag, CMini3D::destBlendFlag, CMini3D::polyFlag, CMini3D::cullMode,
                          CMini3D::mtb};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(after[i], before[i]) << i;
    }

    // Scenes other than 0 and 3 draw nothing on the texture path, nor does a texture without a name.
    gDraws.clear();
    // The same run drew two batches a moment ago, so the scene kind alone accounts for the
    // silence.
    draw(run, 1);
    EXPECT_TRUE(gDraws.empty());
    quads.texture = "";
    ParticleRun unnamed(quadEffect(quads, 3));
    unnamed.step(0.0f);
    draw(unnamed);
    EXPECT_TRUE(gDraws.empty());
}

TEST_F(QuadRenderer, TheMaterialPathWritesBasisVerticesInBatchesOf963)
{
    // The cache has to be running and the material written before an effect is built, because the
    // renderer's material is checked as soon as the run has been made and stepped.
    startMaterialCache();
    writeMaterial("fx_default", SMaterialDesc{});
    for (const bool rounded : {false, true}) {
        SCOPED_TRACE(rounded ? "rounded normals" : "flat normals");
        SQuadRendererDesc quads;
        quads.useMaterial = 1;
        quads.roundedNormals = rounded ? 1 : 0;
        ParticleRun run(quadEffect(quads, 1000));
        run.step(0.0f);
        const auto* const renderer = static_cast<const CQuadRendererModule*>(run.moduleAt(5));
        ASSERT_NE(renderer->material, nullptr);
        gDraws.clear();
        draw(run);
        ASSERT_EQ(gDraws.size(), 2u);
        EXPECT_TRUE(gDraws[0].basis);
        // The basis format has a smaller batch than the plain one: 963 quads instead of 2047, so
        // 1000 particles leave 37 for a second call.
        EXPECT_EQ(gDraws[0].count, 963 * 4);
        EXPECT_EQ(gDraws[1].count, 37 * 4);
        for (const SDraw& d : gDraws) {
            for (const SVertexBasis& v : d.vertices) {
                // Looks at both batches, so a second set of coordinates left unwritten late in the
                // buffer is caught too. ASSERT stops at the first of up to 4000 vertices.
                ASSERT_EQ(v.u2, 0.0f);
                ASSERT_EQ(v.v2, 0.0f);
            }
        }
        const SVertexBasis& first = gDraws[0].vertices[0];
        if (rounded) {
            // The first corner is the one at negative x and positive y, and its rounded normal
            // leans outwards the same way, with 0.577 (one over the square root of 3) along each.
            EXPECT_NEAR(first.nx, -0.577f, 1e-5f);
            EXPECT_NEAR(first.ny, 0.577f, 1e-5f);
            EXPECT_NEAR(first.tangent[0], 0.51555f, 1e-5f);
        } else {
            // The flat frame hangs together: the tangent (1, 0, 0) crossed with the binormal (0,
            // -1, 0) gives the normal (0, 0, -1). Changing one of the three means changing another
            // with it.
            EXPECT_EQ(CVector(first.nx, first.ny, first.nz), CVector(0, 0, -1));
            EXPECT_EQ(CVector(first.tangent[0], first.tangent[1], first.tangent[2]), CVector(1, 0, 0));
            EXPECT_EQ(CVector(first.binormal[0], first.binormal[1], first.binormal[2]), CVector(0, -1, 0));
        }
        EXPECT_EQ(first.color, 0xFFFF0000u);
    }

    // A name with a '.' is never a material's: nothing loads and nothing draws.
    SQuadRendererDesc dotted;
    dotted.useMaterial = 1;
    dotted.material = "fx_default.mtb";
    ParticleRun run(quadEffect(dotted, 3));
    run.step(0.0f);
    // A missing material is no error: the run still steps, and render has to cope with the null
    // pointer by drawing nothing.
    EXPECT_EQ(static_cast<const CQuadRendererModule*>(run.moduleAt(5))->material, nullptr);
    gDraws.clear();
    draw(run);
    EXPECT_TRUE(gDraws.empty());
    // The runs that held a material ended with the loop above, and the last one has none, so no
    // renderer here still points into the cache when it goes.
    CMaterialCache::kill();
}

TEST_F(QuadRenderer, BoxesAreAPointWithoutParticlesRoomAroundThePlacementOrTightOnScreen)
{
    // Both directions of the screen frame are set, so they stay inverses of each other and screen
    // positions equal world positions.
    gVxaScreenFrameInstance.localToWorld = kXFormIdentity;
    gVxaScreenFrameInstance.worldToLocal = kXFormIdentity;
    SEffectFileDesc desc = quadEffect(SQuadRendererDesc{}, 2);
    ParticleRun run(desc);
    run.instance.position = CVector(1, 2, 3);
    CVortexaModule* const renderer = run.moduleAt(5);
    CBoundingBox3D box;
    renderer->calculateBoundingBox(box, &run.instance);
    // A set-up system that has no particles yet gives an inverted box, min above max, the usual
    // form of an empty one: joined to another box it adds nothing.
    EXPECT_GT(box.min.x, box.max.x) << "empty before any particle";

    // This instance names the effect but was never set up, so it has no particles to measure. The
    // box is then the single point where the instance stands.
    CEffectInstance other;
    other.effect = &run.effect;
    other.position = CVector(4, 5, 6);
    renderer->calculateBoundingBox(box, &other);
    EXPECT_EQ(box.min, CVector(4, 5, 6));
    EXPECT_EQ(box.max, CVector(4, 5, 6));
    // other only borrowed the effect, which is a member of run, and gives it up once its box has
    // been read.
    other.effect = nullptr;

    run.step(0.0f);
    renderer->calculateBoundingBox(box, &run.instance);
    // 30 ft to each side of the placement (1, 2, 3), whatever the particles do: -29 to 31 along x.
    EXPECT_EQ(box.min, CVector(-29, -28, -27));
    EXPECT_EQ(box.max, CVector(31, 32, 33));

    // A system placed from the screen: each particle +- (2 + 1), or the zero box when absurd.
    SEffectFrameDesc onScreen;
    onScreen.type = 4;
    onScreen.fields = {-1, -1, kEffectZeroVector, kEffectZeroOrient};
    desc.frames.push_back(onScreen);
    // The effect already has a frame 0, so the one just appended is number 1.
    desc.modules[0].record.frame = 1;
    ParticleRun screen(desc);
    screen.step(0.0f);
    screen.attrib<CVector>(0, eParticleAttrib_Position) = CVector(0, 0, 10);
    screen.attrib<CVector>(1, eParticleAttrib_Position) = CVector(4, 1, 12);
    screen.moduleAt(5)->calculateBoundingBox(box, &screen.instance);
    // The boxes (-3, -3, 7) to (3, 3, 13) and (1, -2, 9) to (7, 4, 15) join to this one. The
    // margin 3 is width 2 plus height 1.
    EXPECT_EQ(box.min, CVector(-3, -3, 7));
    EXPECT_EQ(box.max, CVector(7, 4, 15));
    // One particle this far out turns the whole box to zero; the sound particle's own box is not
    // kept.
    screen.attrib<CVector>(1, eParticleAttrib_Position) = CVector(2000000, 1, 12);
    screen.moduleAt(5)->calculateBoundingBox(box, &screen.instance);
    EXPECT_EQ(box.min, kZeroVector);
    EXPECT_EQ(box.max, kZeroVector);
}

}  // namespace

TEST_F(QuadRenderer, CrossFadingFramesDrawTwiceSharingTheAlphaAndWrapToFrameZero)
{
    struct SCase {
        float frame;
        float firstU;
        u32 firstAlpha;
        float secondU;
        u32 secondAlpha;
    };
    // A strip of 4 frames over a colour of alpha 0x80: each pass spans a quarter of the texture.
    const SCase cases[] = {{2.25f, 0.5f, 0x60, 0.75f, 0x20}, {3.5f, 0.75f, 0x40, 0.0f, 0x40}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.frame);
        SEffectFileDesc desc = quadEffect(SQuadRendererDesc{}, 1, 0x80FF0000u);
        desc.modules.push_back(module(14, buildAnimatedTextureBody(0, 1.0f, 4, 1, kEffectZeroFloat)));
        // The effect had modules 0 to 5, so the appended one is 6. It must also be listed as a
        // child of the system, module 0, to act on its particles.
        desc.modules[0].record.children.push_back(6);
        ParticleRun run(desc);
        run.step(0.0f);
        // Written after the step, so the module's own advance can't replace the value before the
        // draw.
        run.attrib<float>(0, eParticleAttrib_CurrentAnimationFrame) = c.frame;
        gDraws.clear();
        draw(run);
        ASSERT_EQ(gDraws.size(), 2u);
        const float firstU[2] = {c.firstU, c.secondU};
        const u32 alpha[2] = {c.firstAlpha, c.secondAlpha};
        for (int pass = 0; pass < 2; ++pass) {
            const std::vector<SD3DLVertex>& quad = gDraws[static_cast<size_t>(pass)].plain;
            ASSERT_EQ(quad.size(), 4u);
            // The first corner takes the frame's right edge, the third its left.
            EXPECT_FLOAT_EQ(quad[2].u, firstU[pass]) << pass;
            EXPECT_FLOAT_EQ(quad[0].u, firstU[pass] + 0.25f) << pass;
            // The shift binds tighter than the or: 0x60 goes to the top byte and gives 0x60FF0000.
            // The two passes together always add up to the colour's 0x80.
            EXPECT_EQ(quad[0].color, alpha[pass] << 24 | 0xFF0000u) << pass;
        }
    }

    // Without cross-fade one pass draws the whole frame the particle is on, at full alpha.
    SEffectFileDesc desc = quadEffect(SQuadRendererDesc{}, 1, 0x80FF0000u);
    desc.modules.push_back(module(14, buildAnimatedTextureBody(0, 1.0f, 4, 0, kEffectZeroFloat)));
    desc.modules[0].record.children.push_back(6);
    ParticleRun run(desc);
    run.step(0.0f);
    // 1.9 must draw frame 1, from u 0.25 to 0.5. Rounding to the nearest frame would show frame 2,
    // from 0.5 to 0.75.
    run.attrib<float>(0, eParticleAttrib_CurrentAnimationFrame) = 1.9f;
    gDraws.clear();
    draw(run);
    ASSERT_EQ(gDraws.size(), 1u);
    EXPECT_FLOAT_EQ(gDraws[0].plain[2].u, 0.25f);
    EXPECT_FLOAT_EQ(gDraws[0].plain[0].u, 0.5f);
    EXPECT_EQ(gDraws[0].plain[0].color, 0x80FF0000u);
}

// Both renderers keep 63 characters of texture name; a longer name in the file is refused, not cut to
// the name of whichever texture its first characters name.
TEST_F(QuadRenderer, BothRenderersRefuseATextureNameLongerThanATextureKeeps)
{
    const std::string longest(textureStruct::kMaxNameLength, 't');
    // The two names sit on either side of the limit: 63 characters fit, and one more must be
    // refused.
    for (const std::string& name : {longest, longest + "s"}) {
        SQuadRendererDesc quadDesc;
        quadDesc.texture = name;
        SStripRendererDesc stripDesc;
        stripDesc.texture = name;
        // The modules load their records on their own, without an effect around them, so the
        // message is the module's and nothing else's. An empty string means that the load
        // succeeded.
        CQuadRendererModule quads;
        CStripRendererModule strip;
        const std::string quadError = loadModule(quads, buildQuadRendererBody(quadDesc));
        const std::string stripError = loadModule(strip, buildStripRendererBody(stripDesc));
        if (name == longest) {
            EXPECT_EQ(quadError, "");
            EXPECT_EQ(stripError, "");
            // Reading the name back shows that the last character survived, with room left for the
            // terminator.
            EXPECT_EQ(std::string(quads.texture.name), longest);
            EXPECT_EQ(std::string(strip.texture.name), longest);
            continue;
        }
        const std::string reason = " record: texture name " + name + " is longer than 63 characters";
        EXPECT_EQ(quadError, "Corrupt CQuadRendererModule" + reason);
        EXPECT_EQ(stripError, "Corrupt CStripRendererModule" + reason);
    }
}
