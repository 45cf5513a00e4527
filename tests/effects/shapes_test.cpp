// Shapes: what many seeded samples of each kind satisfy, how many draws a call takes, exact samples
// worked out from the generator, box normals, containment, shape records, shape modules and regions.
#include "effects/vortexa_effect.h"
#include "effects/vortexa_shape_modules.h"
#include "effects/vortexa_shapes.h"
#include "foundation/streams/memory_stream.h"
#include "tests/effects/effect_test_support.h"
#include "tools/lib/effect/effect_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace {

using effect_test::SDraws;
using effect_test::seed;

// Slack for float rounding in samples that go through square roots, sines and cosines. Checks that
// must hold exactly, such as a z of 0, don't use it.
constexpr float kTolerance = 1e-4f;

// Makes a shape by its kind, as a loader would, then lets the case adjust it. createNewShape hands
// over a raw pointer, which the unique_ptr owns from there on.
std::unique_ptr<CVortexaShape> shapeOf(EVortexaShapeType type, const std::function<void(CVortexaShape*)>& setUp)
{
    std::unique_ptr<CVortexaShape> shape(CVortexaShape::createNewShape(type));
    setUp(shape.get());
    return shape;
}

// Wraps a set-up written for one class so that it fits a table of base pointers. The cast is
// unchecked: T must be the class that the case's type creates. setUp is captured by value, because
// the returned function outlives the parameter. T has to be named at the call, as it can't be
// deduced from a lambda.
template <typename T>
std::function<void(CVortexaShape*)> as(std::function<void(T&)> setUp)
{
    return [setUp](CVortexaShape* shape) { setUp(*static_cast<T*>(shape)); };
}

// Each case gives a shape and a predicate that its samples must satisfy, so the test holds for
// whatever numbers the generator yields. Settings that a case leaves out keep their defaults, such
// as radius 1 and height 1.
TEST(VortexaShapes, SeededSamplesKeepToTheirShape)
{
    struct SCase {
        const char* what;
        EVortexaShapeType type;
        std::function<void(CVortexaShape*)> setUp;
        // Whether the point and normal of one getPointAndNormal are right.
        std::function<bool(const CVector&, const CVector&)> holds;
    };
    // The predicates capture this by reference, which is sound because the table lives and is used
    // within the same function.
    const auto near = [](float a, float b) { return std::fabs(a - b) <= kTolerance; };
    const SCase cases[] = {
        {"unit sphere volume", eVortexaShape_Sphere, as<CVortexaSphere>([](CVortexaSphere&) {}),
         [&](const CVector& p, const CVector& n) { return p.length() <= 1.0f + kTolerance && near(n.length(), 1.0f); }},
        {"unit sphere surface", eVortexaShape_Sphere, as<CVortexaSphere>([](CVortexaSphere& s) { s.surface = true; }),
         [&](const CVector& p, const CVector& n) { return near(p.length(), 1.0f) && (p - n).length() <= kTolerance; }},
        {"hemisphere surface", eVortexaShape_Sphere,
         as<CVortexaSphere>([](CVortexaSphere& s) {
             s.surface = true;
             s.hemisphere = true;
             // The thickness moves points off the surface, and the case checks that they, too,
             // stay in the upper half.
             s.thickness = 0.5f;
         }),
         [](const CVector& p, const CVector& n) { return p.y >= 0.0f && n.y >= 0.0f; }},
        {"hemisphere volume", eVortexaShape_Sphere, as<CVortexaSphere>([](CVortexaSphere& s) { s.hemisphere = true; }),
         [](const CVector& p, const CVector& n) { return p.y >= 0.0f && n.y >= 0.0f; }},
        {"ellipsoid volume", eVortexaShape_Sphere,
         as<CVortexaSphere>([](CVortexaSphere& s) {
             s.ellipsoid = true;
             s.radiusX = 2.0f;
             s.radiusY = 0.5f;
             s.radiusZ = 3.0f;
         }),
         [](const CVector& p, const CVector& n) {
             // Dividing by the radii turns the ellipsoid into the unit ball: (2, 0, 0) becomes
             // length 1. The normal is only required to be of unit length and not to point
             // inwards.
             const CVector q(p.x / 2.0f, p.y / 0.5f, p.z / 3.0f);
             return q.length() <= 1.0f + kTolerance && std::fabs(n.length() - 1.0f) <= kTolerance &&
                    n.dotProduct(p) >= -kTolerance;
         }},
        {"box surface (2, 4, 6)", eVortexaShape_Box,
         as<CVortexaBox>([](CVortexaBox& b) {
             b.surface = true;
             b.size = CVector(2.0f, 4.0f, 6.0f);
         }),
         [&](const CVector& p, const CVector& n) {
             // size gives full edges, so the faces lie at 1, 2 and 3 from the centre. One
             // coordinate has to be on its face while the others stay within theirs.
             const bool onFace = near(std::fabs(p.x), 1.0f) || near(std::fabs(p.y), 2.0f) || near(std::fabs(p.z), 3.0f);
             return onFace && std::fabs(p.x) <= 1.0f && std::fabs(p.y) <= 2.0f && std::fabs(p.z) <= 3.0f &&
                    n == CVortexaBox::normalAt(p);
         }},
        {"box volume, fixed normal", eVortexaShape_Box,
         as<CVortexaBox>([](CVortexaBox& b) {
             b.size = CVector(2.0f, 4.0f, 6.0f);
             b.fixedNormal = true;
         }),
         [](const CVector& p, const CVector& n) {
             return std::fabs(p.x) <= 1.0f && std::fabs(p.y) <= 2.0f && std::fabs(p.z) <= 3.0f &&
                    n == CVector(0.0f, 0.0f, 1.0f);
         }},
        {"cylinder of height 0", eVortexaShape_Cylinder, as<CVortexaCylinder>([](CVortexaCylinder& c) { c.height = 0.0f; }),
         [](const CVector& p, const CVector&) { return p.z == 0.0f && p.x * p.x + p.y * p.y <= 1.0f + kTolerance; }},
        {"cylinder surface", eVortexaShape_Cylinder,
         as<CVortexaCylinder>([](CVortexaCylinder& c) {
             c.surface = true;
             c.radiusX = 2.0f;
         }),
         [&](const CVector& p, const CVector& n) {
             // radiusX alone gives the radius when the cylinder isn't elliptical. The normal is
             // the point's x and y divided by 2, with no z, so (2, 0, 0.3) has the normal (1, 0,
             // 0).
             return near(std::sqrt(p.x * p.x + p.y * p.y), 2.0f) && std::fabs(p.z) <= 0.5f && near(n.z, 0.0f) &&
                    near(n.x * 2.0f, p.x) && near(n.y * 2.0f, p.y);
         }},
        {"elliptical cylinder with a zero radius", eVortexaShape_Cylinder,
         as<CVortexaCylinder>([](CVortexaCylinder& c) {
             c.elliptical = true;
             c.surface = true;
             // A radius of zero flattens the ellipse to a line. A normal found by dividing by the
             // radius would be infinite or NaN, so the case demands a finite one of unit length.
             c.radiusX = 0.0f;
         }),
         [&](const CVector& p, const CVector& n) { return p.x == 0.0f && std::isfinite(n.x) && near(n.length(), 1.0f); }},
        {"cone volume", eVortexaShape_Cone, as<CVortexaCone>([](CVortexaCone&) {}),
         [](const CVector& p, const CVector&) {
             // The default cone widens upwards from radius 1 at z -0.5 to 2 at z 0.5, and f is the
             // fraction of the way up. At z 0 the radius is 1.5, so the squares may add up to
             // 2.25.
             const float f = p.z + 0.5f;
             const float rho = 1.0f + f;
             return f >= -kTolerance && f <= 1.0f + kTolerance && p.x * p.x + p.y * p.y <= rho * rho + kTolerance;
         }},
        {"cone surface", eVortexaShape_Cone, as<CVortexaCone>([](CVortexaCone& c) { c.surface = true; }),
         [&](const CVector& p, const CVector& n) {
             const float rho = 1.0f + (p.z + 0.5f);
             // The side widens upwards, so its outward normal has to lean down.
             return near(std::sqrt(p.x * p.x + p.y * p.y), rho) && near(n.length(), 1.0f) && n.z < 0.0f;
         }},
        {"disk rim", eVortexaShape_Disk, as<CVortexaDisk>([](CVortexaDisk& d) { d.surface = true; }),
         [&](const CVector& p, const CVector& n) {
             return near(p.x * p.x + p.y * p.y, 1.0f) && p.z == 0.0f && n == CVector(0.0f, 0.0f, 1.0f);
         }},
        {"tilted disk", eVortexaShape_Disk, as<CVortexaDisk>([](CVortexaDisk& d) { d.tiltedNormal = true; }),
         [&](const CVector& p, const CVector& n) { return p.x * p.x + p.y * p.y <= 1.0f + kTolerance && near(n.length(), 1.0f); }},
        {"infinite volume", eVortexaShape_InfiniteVolume, [](CVortexaShape*) {},
         [&](const CVector& p, const CVector& n) { return p == kZeroVector && near(n.length(), 1.0f); }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<CVortexaShape> shape = shapeOf(c.type, c.setUp);
        // Each case starts from the same seed, so a failure repeats and doesn't depend on the
        // cases before it.
        seed(1234);
        int failures = 0;
        for (int i = 0; i < 2000; ++i) {
            CVector p;
            CVector n;
            shape->getPointAndNormal(&p, &n);
            // The increment runs only for a failed sample, and just the first three are reported.
            // The getPoint check below shares the count, so one broken shape can't flood the log.
            if (!c.holds(p, n) && ++failures <= 3) {
                ADD_FAILURE() << "sample " << i << " point (" << p.x << ", " << p.y << ", " << p.z << ") normal ("
                              << n.x << ", " << n.y << ", " << n.z << ")";
            }
            // getPoint has its own draws for these kinds; its point must keep to the shape as well.
            if (c.type == eVortexaShape_Sphere || c.type == eVortexaShape_Box || c.type == eVortexaShape_Disk) {
                // getPoint returns no normal, yet the predicate wants one, so a fitting normal is
                // made from the point. The disk and the box with a fixed normal reuse n from the
                // call above.
                const CVector q = shape->getPoint();
                CVector normal = n;
                if (c.type == eVortexaShape_Sphere) {
                    // The direction from the centre serves as the normal. A sample exactly at the
                    // centre has none, so it gets (0, 1, 0), which also satisfies the hemisphere's
                    // y >= 0.
                    normal = q.length() > 0.0f ? q * (1.0f / q.length()) : CVector(0.0f, 1.0f, 0.0f);
                } else if (c.type == eVortexaShape_Box && !static_cast<CVortexaBox*>(shape.get())->fixedNormal) {
                    normal = CVortexaBox::normalAt(q);
                }
                if (!c.holds(q, normal) && ++failures <= 3) {
                    ADD_FAILURE() << "getPoint sample " << i << " (" << q.x << ", " << q.y << ", " << q.z << ")";
                }
            }
        }
    }
}

// How far a call moves the generator.
int drawsOf(const std::function<void()>& call)
{
    SDraws copy = seed(99);
    call();
    // The states are compared before the copy moves, so a call without draws gives 0. No match
    // within 1000 steps gives -1, which no case expects.
    for (int n = 0; n < 1000; ++n) {
        if (copy.state == gRandomNumber) {
            return n;
        }
        copy.raw();
    }
    return -1;
}

// The counts are part of the behaviour: one draw more or less in a shape shifts each later value
// taken from the same generator, and a seeded effect would play out differently.
TEST(VortexaShapes, EachCallTakesItsNumberOfDraws)
{
    CVortexaBox box;
    box.surface = true;
    // Copied after surface was set, so the two boxes differ in thickness alone. The difference of
    // 3 to 4 draws is then the thickness draw, which a thickness of zero skips.
    CVortexaBox thickBox = box;
    thickBox.thickness = 0.25f;
    CVortexaBox solidBox;
    CVortexaSphere sphereSurface;
    sphereSurface.surface = true;
    CVortexaCylinder cylinder;
    CVortexaDisk disk;
    CVortexaDisk twoSided;
    twoSided.twoSided = true;
    CVortexaDisk tilted;
    tilted.tiltedNormal = true;
    // Both options at once still take 4 draws, no more than the two-sided disk does without the
    // tilt.
    tilted.twoSided = true;
    CVortexaCone equalCone;
    // Equal to the default bottom radius, which sends the cone down the cylinder's path: 3 draws,
    // against 2 for the surface of a cone that widens.
    equalCone.topRadius = 1.0f;
    CVortexaCone coneSurface;
    coneSurface.surface = true;
    CVortexaPoint point;
    CVector p;
    CVector n;
    const struct {
        const char* what;
        std::function<void()> call;
        int draws;
    } cases[] = {
        {"box surface", [&] { box.getPoint(); }, 3},
        {"box surface with thickness", [&] { thickBox.getPoint(); }, 4},
        {"box volume", [&] { solidBox.getPointAndNormal(&p, &n); }, 3},
        {"sphere surface", [&] { sphereSurface.getPointAndNormal(&p, &n); }, 3},
        {"cylinder", [&] { cylinder.getPoint(); }, 3},
        {"cone with equal radii", [&] { equalCone.getPoint(); }, 3},
        {"cone surface", [&] { coneSurface.getPoint(); }, 2},
        {"disk point", [&] { twoSided.getPoint(); }, 3},
        {"disk", [&] { disk.getPointAndNormal(&p, &n); }, 3},
        {"two-sided disk", [&] { twoSided.getPointAndNormal(&p, &n); }, 4},
        {"tilted disk", [&] { tilted.getPointAndNormal(&p, &n); }, 4},
        {"point", [&] { point.getPoint(); }, 0},
        {"point and normal", [&] { point.getPointAndNormal(&p, &n); }, 2},
    };
    for (const auto& c : cases) {
        // getPoint and getPointAndNormal are counted separately, since they may differ: the
        // two-sided disk takes a fourth draw only when a normal is asked for, and a point draws 2
        // for its normal but none for itself.
        EXPECT_EQ(drawsOf(c.call), c.draws) << c.what;
    }
}

// Takes the same draws from a copy of the generator, works out the sample by hand and compares.
// Swapping two draws inside a shape would keep its samples in range, and pass the first test, but
// fail here.
TEST(VortexaShapes, SamplesFollowTheDrawOrder)
{
    // Box surface: a, b, the thickness spread, then the face from the raw state.
    CVortexaBox box;
    box.surface = true;
    box.size = CVector(2.0f, 4.0f, 6.0f);
    box.thickness = 0.5f;
    for (u32 start : {1u, 2u, 3u, 4u, 5u, 6u, 77u}) {
        SDraws d = seed(start);
        // d is a copy, so these draws leave the global generator at the start, where getPoint then
        // picks up the same values.
        const float a = d.s();
        const float b = d.s();
        // The spread covers the thickness on both sides of the face. With t between -1 and 1, 0.5
        // * (2 + t) puts the x face between 0.5 and 1.5, which is 1 give or take the thickness
        // 0.5.
        const float t = 2.0f * 0.5f * d.s();
        // Each pair of faces shares an axis, the even number being the positive side. The two
        // other edges are lengthened by the thickness, 4 to 4.5 and 6 to 6.5, to cover the corners
        // of the thickened shell.
        const u32 face = d.raw() % 6;
        const CVector got = box.getPoint();
        CVector want;
        switch (face) {
        case 0: want = CVector(0.5f * (2.0f + t), 0.5f * a * 4.5f, 0.5f * b * 6.5f); break;
        case 1: want = CVector(-0.5f * (2.0f + t), 0.5f * a * 4.5f, 0.5f * b * 6.5f); break;
        case 2: want = CVector(0.5f * a * 2.5f, 0.5f * (4.0f + t), 0.5f * b * 6.5f); break;
        case 3: want = CVector(0.5f * a * 2.5f, -0.5f * (4.0f + t), 0.5f * b * 6.5f); break;
        case 4: want = CVector(0.5f * a * 2.5f, 0.5f * b * 4.5f, 0.5f * (6.0f + t)); break;
        default: want = CVector(0.5f * a * 2.5f, 0.5f * b * 4.5f, -0.5f * (6.0f + t)); break;
        }
        EXPECT_NEAR((got - want).length(), 0.0f, kTolerance) << "seed " << start << " face " << face;
    }

    // Sphere surface: getPoint draws the radius first, getPointAndNormal the direction first.
    CVortexaSphere sphere;
    sphere.surface = true;
    sphere.radiusX = 2.0f;
    sphere.thickness = 0.5f;
    SDraws d = seed(42);
    const float r = 2.0f + 0.5f * d.s();
    const float z = d.s();
    const float theta = 6.2831855f * d.u();
    // z is drawn evenly and a is the radius of the circle at that height, so e has length 1 and
    // the directions spread evenly over the sphere.
    const float a = std::sqrt(1.0f - z * z);
    const CVector e(a * std::cos(theta), a * std::sin(theta), z);
    EXPECT_NEAR((sphere.getPoint() - e * r).length(), 0.0f, kTolerance);
    // Back to the same seed. The numbers are the same as above, but they now go to the direction
    // first and the radius last, so the two calls yield different points from one seed.
    d = seed(42);
    const float z2 = d.s();
    const float theta2 = 6.2831855f * d.u();
    const float r2 = 2.0f + 0.5f * d.s();
    const float a2 = std::sqrt(1.0f - z2 * z2);
    CVector p;
    CVector n;
    sphere.getPointAndNormal(&p, &n);
    EXPECT_NEAR((n - CVector(a2 * std::cos(theta2), a2 * std::sin(theta2), z2)).length(), 0.0f, kTolerance);
    // The point lies along its own normal at the drawn radius, between 1.5 and 2.5.
    EXPECT_NEAR((p - n * r2).length(), 0.0f, kTolerance);

    // A cone with equal radii samples exactly as the cylinder.
    CVortexaCone cone;
    cone.topRadius = 1.0f;
    cone.height = 3.0f;
    CVortexaCylinder cylinder;
    cylinder.height = 3.0f;
    for (int i = 0; i < 20; ++i) {
        // Seeded afresh before each of the two calls; otherwise the cylinder would continue where
        // the cone left off.
        seed(500 + i);
        const CVector fromCone = cone.getPoint();
        seed(500 + i);
        // Compared without tolerance: equal radii must lead to the very same arithmetic, not just
        // to a similar result.
        EXPECT_EQ(fromCone, cylinder.getPoint());
    }
}

TEST(VortexaShapes, BoxNormalsTwoSidedDisksAndContainment)
{
    // The coordinate of the largest size picks the axis and its sign picks the side. On a tie the
    // later axis wins: (0.5, 0.5, 0) gives y and (0.5, 0.2, 0.5) gives z. At the centre everything
    // ties at zero, which isn't positive, so the answer is negative z.
    const struct {
        CVector point;
        CVector normal;
    } normals[] = {
        {CVector(0.4f, -0.5f, 0.1f), CVector(0.0f, -1.0f, 0.0f)},
        {CVector(0.5f, 0.5f, 0.0f), CVector(0.0f, 1.0f, 0.0f)},
        {CVector(0.5f, 0.2f, 0.5f), CVector(0.0f, 0.0f, 1.0f)},
        {CVector(-0.7f, 0.2f, 0.5f), CVector(-1.0f, 0.0f, 0.0f)},
        {CVector(0.0f, 0.0f, 0.0f), CVector(0.0f, 0.0f, -1.0f)},
    };
    for (const auto& c : normals) {
        EXPECT_EQ(CVortexaBox::normalAt(c.point), c.normal) << c.point.x << ", " << c.point.y << ", " << c.point.z;
    }

    CVortexaDisk disk;
    disk.twoSided = true;
    seed(7);
    int up = 0;
    for (int i = 0; i < 4000; ++i) {
        CVector p;
        CVector n;
        disk.getPointAndNormal(&p, &n);
        ASSERT_TRUE(n == CVector(0.0f, 0.0f, 1.0f) || n == CVector(0.0f, 0.0f, -1.0f));
        up += n.z > 0.0f ? 1 : 0;
    }
    // 4000 even choices have a standard deviation of about 32, so 150 is more than four of them.
    // The fixed seed makes the count the same on each run.
    EXPECT_NEAR(up, 2000, 150);

    CVortexaSphere hemisphere;
    hemisphere.hemisphere = true;
    CVortexaCone flatCone;
    flatCone.height = 0.0f;
    CVortexaCone cone;
    CVortexaCylinder ellipse;
    ellipse.elliptical = true;
    ellipse.radiusX = 2.0f;
    ellipse.radiusY = 0.5f;
    CVortexaBox box;
    box.size = CVector(2.0f, 4.0f, 6.0f);
    // The cone's radius is 1.9 at z 0.4 and 1.1 at z -0.4, so x 1.4 is inside above and outside
    // below. Boundaries count as inside: the ellipse's end at z 0.5 and the box's corner (1, -2,
    // 3). A cone of height 0 contains nothing, not even its centre.
    const struct {
        const CVortexaShape* shape;
        CVector point;
        bool inside;
    } containment[] = {
        {&hemisphere, CVector(0.0f, 0.5f, 0.0f), true},
        {&hemisphere, CVector(0.0f, -0.1f, 0.0f), false},
        {&flatCone, CVector(0.0f, 0.0f, 0.0f), false},
        {&cone, CVector(1.4f, 0.0f, 0.4f), true},
        {&cone, CVector(1.4f, 0.0f, -0.4f), false},
        {&cone, CVector(0.0f, 0.0f, 0.6f), false},
        {&ellipse, CVector(1.9f, 0.0f, 0.5f), true},
        {&ellipse, CVector(0.0f, 0.6f, 0.0f), false},
        {&ellipse, CVector(0.0f, 0.0f, 0.6f), false},
        {&box, CVector(1.0f, -2.0f, 3.0f), true},
        {&box, CVector(1.01f, 0.0f, 0.0f), false},
    };
    for (const auto& c : containment) {
        EXPECT_EQ(c.shape->containsPoint(c.point), c.inside)
            << c.shape->getType() << " at " << c.point.x << ", " << c.point.y << ", " << c.point.z;
    }
}

// An unknown kind ends the process here instead of returning null, so code that takes a kind from
// a file must check it before asking for a shape. The name ends in Death so that the test
// framework runs these tests ahead of the others.
TEST(VortexaShapesDeath, AnUnknownKindStops)
{
    for (const int kind : {8, static_cast<int>(eVortexaShape_Base), -1}) {
        EXPECT_DEATH(CVortexaShape::createNewShape(kind), "Unknown Vortexa shape type") << kind;
    }
}

// Writes the description as a file in memory and loads it into the caller's effect, which can then
// be inspected. Returns an empty string on success and the loader's message on failure.
std::string loadInto(CEffect& effect, const SEffectFileDesc& desc)
{
    const std::string bytes = buildEffectFile(desc);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    return effect.loadBinary(in, error) ? "" : static_cast<const char*>(error);
}

TEST(VortexaShapes, RecordsLoadIntoModulesAndRegionsTestTheUnionInTheWorld)
{
    // Module 0: a region over modules 1 (a sphere in the effect's frame) and 2 (a box, no frame);
    // module 3: an empty region whose common record carries a cone.
    SEffectFileDesc desc;
    SEffectModuleDesc region;
    region.type = 26;
    // The region has no shape of its own here; it answers for the modules listed as its children.
    region.record.children = {1, 2};
    SEffectModuleDesc sphere;
    sphere.type = 27;
    sphere.record.frame = 0;
    SEffectShapeDesc sphereShape;
    sphereShape.sizes[0] = 1.5f;
    // The sphere's second flag is the hemisphere and its first the ellipsoid, as the checks after
    // loading confirm. Below, the box's first flag is its fixed normal: what a flag means depends
    // on the kind.
    sphereShape.flags[1] = 1;
    sphere.body = buildEffectShape(sphereShape);
    SEffectModuleDesc box;
    box.type = 28;
    SEffectShapeDesc boxShape;
    boxShape.kind = 4;
    boxShape.surface = 1;
    boxShape.thickness = 0.25f;
    // Only the first size is set, so the box loads as (2, 1, 1), with the default 1 along y and z.
    boxShape.sizes[0] = 2.0f;
    boxShape.flags[0] = 1;
    box.body = buildEffectShape(boxShape);
    SEffectModuleDesc empty;
    empty.type = 26;
    empty.record.shapeType = 7;
    SEffectShapeDesc coneShape;
    coneShape.kind = 7;
    coneShape.sizes[0] = 0.5f;
    coneShape.sizes[1] = 0.25f;
    coneShape.sizes[2] = 4.0f;
    // This shape goes into the record common to all modules, not into the module's body as with
    // the sphere and the box, and shapeType has to name its kind.
    empty.record.shape = buildEffectShape(coneShape);
    desc.modules = {region, sphere, box, empty};
    // The root lists the two regions; the sphere and the box hang below the first.
    desc.root.children = {0, 3};

    CEffect effect;
    ASSERT_EQ(loadInto(effect, desc), "");
    // The casts are unchecked and rely on the order of desc.modules and the kinds given there.
    const auto* const sphereModule = static_cast<CShapeModule*>(effect.getModuleFromIndex(1));
    const auto* const loadedSphere = static_cast<const CVortexaSphere*>(sphereModule->getShape());
    EXPECT_EQ(loadedSphere->radiusX, 1.5f);
    EXPECT_TRUE(loadedSphere->hemisphere);
    EXPECT_FALSE(loadedSphere->ellipsoid);
    const auto* const loadedBox = static_cast<const CVortexaBox*>(
        static_cast<CShapeModule*>(effect.getModuleFromIndex(2))->getShape());
    EXPECT_EQ(loadedBox->size, CVector(2.0f, 1.0f, 1.0f));
    EXPECT_TRUE(loadedBox->surface);
    EXPECT_EQ(loadedBox->thickness, 0.25f);
    EXPECT_TRUE(loadedBox->fixedNormal);
    ASSERT_NE(effect.getModuleFromIndex(3)->shape, nullptr);
    const auto* const cone = static_cast<const CVortexaCone*>(effect.getModuleFromIndex(3)->shape);
    EXPECT_EQ(cone->getType(), eVortexaShape_Cone);
    EXPECT_EQ(cone->bottomRadius, 0.5f);
    EXPECT_EQ(cone->height, 4.0f);
    EXPECT_NE(effect.getModuleFromIndex(0)->moduleFlags & kVortexaModuleFlag_Region, 0u);

    // The order matters: the effect is loaded and cached, the instance is set up from it, then
    // placed, and processed once for zero time before the regions are asked.
    effect.cache();
    CEffectInstance instance;
    instance.useEffectHeap = false;
    instance.effect = &effect;
    instance.state = CEffectInstance::eState_Active;
    ASSERT_TRUE(effect.setupEffectInstance(&instance));
    instance.position = CVector(10.0f, 0.0f, 0.0f);
    effect.process(0.0f, &instance);
    auto* const union_ = static_cast<CVortexaRegion*>(effect.getModuleFromIndex(0));
    // The sphere sits at the effect's placement and keeps y >= 0; the box stays at the origin.
    EXPECT_TRUE(union_->containsPoint(&instance, CVector(11.0f, 0.5f, 0.0f)));
    // Relative to the sphere at x 10 this is (1, -0.5, 0), well within radius 1.5, so only the
    // hemisphere keeps it out. The box reaches just to x 1.
    EXPECT_FALSE(union_->containsPoint(&instance, CVector(11.0f, -0.5f, 0.0f)));
    // Inside the box, whose halves are 1, 0.5 and 0.5, and about 9 from the sphere's centre. It
    // shows that the effect's placement doesn't move a box without a frame.
    EXPECT_TRUE(union_->containsPoint(&instance, CVector(0.9f, 0.4f, 0.0f)));
    EXPECT_FALSE(union_->containsPoint(&instance, CVector(5.0f, 0.0f, 0.0f)));
    // A region without children contains nothing, even though the cone in its common record
    // surrounds the origin.
    EXPECT_FALSE(static_cast<CVortexaRegion*>(effect.getModuleFromIndex(3))->containsPoint(&instance, kZeroVector));
    // The instance only borrowed the effect, a local of this test, and lets go of it before both
    // go out of scope.
    instance.effect = nullptr;

    // A record cut inside its shape, or naming a kind there is none of, is refused.
    desc.root.shapeType = 7;
    // Twelve bytes end inside the cone's record, so the loader has to notice that the stream ran
    // out rather than go on with a half-read shape.
    desc.root.shape = buildEffectShape(coneShape).substr(0, 12);
    desc.root.fields = 2;
    CEffect cut;
    EXPECT_EQ(loadInto(cut, desc), "Corrupt effect shape record");
    // The bytes are still the cut ones, yet the message is about the kind, so the kind is judged
    // before the shape's data. It has to come back as an error: createNewShape would stop the
    // program.
    desc.root.shapeType = 9;
    CEffect unknown;
    EXPECT_EQ(loadInto(unknown, desc), "Unknown Vortexa shape type");
}

}  // namespace
