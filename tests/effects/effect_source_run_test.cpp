// Effects written as effect sources and run by the effect manager frame by frame, as the game runs them:
// emission at rates past any the heap can hold, a particle's child effect kept where its particle is,
// and a carrier effect judged by where its particles are when it decides to sleep.
#include "effects/vortexa.h"
#include "effects/vortexa_particle_system.h"
#include "foundation/math/convex_polyhedron.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "tests/effects/source_effects.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Sparks from a point at a rate, each living the seconds (module 0 the system).
std::string sparksSource(const char* rate, const char* lifetime = "1")
{
    return std::string("# Sparks from a point, each living the seconds.\n"
                       "version 8\n"
                       "duration 0\n"
                       "frame 3\n"
                       "# 0: sparks a second; 1: their lifetime.\n"
                       "variable 2 values=") +
           rate +
           "\n"
           "variable 2 values=" +
           lifetime +
           "\n"
           "module 1 frame=0 children=1,2\n"
           "particles 0\n"
           "# The emitter: not along the normal, at the rate of variable 0.\n"
           "module 2 frame=0 shape=3 sizes=0.1,0.1,0.1\n"
           "data i:0 i:-2 i:0 i:0 i:-3 i:-3\n"
           "module 8 frame=0\n"
           "data i:1\n"
           "root children=0\n";
}

// One ember launched at 20 ft/s along x, living 3 s, carrying the effect "flame" from its birth and
// moving it along (module 0 the system, 4 the meta-effect).
const char* const kEmberSource = R"(# An ember flying off with its flame.
version 8
duration 0
frame 3
# 0: the launch; 1: the ember's life; 2: seconds between bursts.
variable 13 vector=20,0,0
variable 2 values=3
variable 2 values=10
module 1 frame=0 children=1,2,3,4
particles 0
# One ember at once (a burst of 1 every 10 s), from the effect's place.
module 2 frame=0 shape=2
data i:0 i:-2 i:-3 i:1 i:-3 i:2
module 8 frame=0
data i:1
module 3 frame=0
data i:0
# The flame: from the ember's birth (share 0), following it.
module 18 frame=0
data n:flame i:-2 i:1
root children=0
)";

// An effect that draws nothing of its own.
const char* const kBareSource = "version 8\nframe 3\nroot\n";

// Puffs rising at 4 ft/s from the effect's place, two a second for 10 s, each carrying a "puff"; none
// of its own modules draws them.
const char* const kSteamSource = R"(# Puffs rising out of a pan, each carrying its own effect.
version 8
duration 0
frame 3
# 0: puffs a second; 1: their life; 2: their rise.
variable 2 values=2
variable 2 values=10
variable 13 vector=0,4,0
module 1 frame=0 children=1,2,3,4
particles 0
module 2 frame=0 shape=2
data i:0 i:-2 i:0 i:0 i:-3 i:-3
module 8 frame=0
data i:1
module 3 frame=0
data i:2
module 18 frame=0
data n:puff i:-2 i:1
root children=0
)";

// The ember's particle in world space and the child it carries.
struct SCarried {
    CVector at;
    int child;
};

SCarried carried(int handle, int particle)
{
    CEffectInstance* const instance = gVortexa->getInstance(handle);
    const CParticleSystem* const system = static_cast<const CParticleSystem*>(instance->effect->getModuleFromIndex(0));
    char* const record = system->getBlock(instance)->records() + particle * system->getRecordSize();
    const CVector local = *reinterpret_cast<const CVector*>(record + system->getOffset(eParticleAttrib_Position));
    const int child = *reinterpret_cast<const int*>(record + system->getOffset(eParticleAttrib_ChildEffectHandle));
    return {local * instance->frameInstances.getFrameInstance(0)->localToWorld, child};
}

// Where a running effect's modules worked and drew this frame: its own frame's origin.
CVector drawnAt(int handle)
{
    return gVortexa->getInstance(handle)->frameInstances.getFrameInstance(0)->localToWorld.getTranslation();
}

// A view that sees only the box.
void seeOnly(CDisplayList& list, const CBoundingBox3D& box)
{
    CConvexPolyhedron seen;
    seen.setToBox(box);
    list.reset();
    ASSERT_TRUE(list.masterClipVolume.setup(seen));
    ASSERT_TRUE(list.visibleVolume.setup(seen));
}

// Moves the renderer's frame number on as each presented frame does, and puts it back at the end.
struct SPresentedFrames {
    SPresentedFrames() : saved(gFrameNumber) {}
    ~SPresentedFrames() { gFrameNumber = saved; }
    u32 saved;
};

}  // namespace

// At 20 ft/s and 30 frames a second a flame drawn where its ember was a frame before stands 0.67 ft
// behind it: the flame runs after its ember has moved and placed it.
TEST(EffectSourceRun, AFollowingChildIsDrawnWhereItsParticleIsThisFrame)
{
    SourceEffects effects;
    ASSERT_TRUE(effects.add("flame", kBareSource));
    ASSERT_TRUE(effects.add("ember", kEmberSource));
    const int ember = gVortexa->startEffect("ember", 0, true);
    ASSERT_NE(ember, 0);
    const CVector start(100.0f, 5.0f, -40.0f);
    gVortexa->setEffectPosition(ember, start);
    SourceEffects::frame(1.0f / 30.0f);
    ASSERT_EQ(SourceEffects::particles(ember), 1);
    const int flame = carried(ember, 0).child;
    ASSERT_NE(flame, 0);
    for (int frame = 1; frame <= 45; ++frame) {
        SourceEffects::frame(1.0f / 30.0f);
        const SCarried now = carried(ember, 0);
        ASSERT_EQ(now.child, flame);
        // Born at the first frame's start, it has flown frame + 1 frames.
        EXPECT_NEAR(now.at.x, start.x + 20.0f * static_cast<float>(frame + 1) / 30.0f, 1e-3f) << frame;
        EXPECT_LT((drawnAt(flame) - now.at).length(), 1e-3f) << frame;
    }
}

// Puffs rising out of view of their pan keep rising, and carrying their children, while a view sees
// them; the carrier sleeps once no view sees its puffs, and wakes when they come into sight again. Two
// views, either drawing first.
TEST(EffectSourceRun, ACarrierIsJudgedByWhereItsParticlesAreWhenItSleeps)
{
    const CVector pan(50.0f, 0.0f, 20.0f);
    const CBoundingBox3D aroundPan(pan - CVector(10.0f, 10.0f, 10.0f), pan + CVector(10.0f, 2.0f, 10.0f));
    const CBoundingBox3D abovePan(pan + CVector(-10.0f, 3.0f, -10.0f), pan + CVector(10.0f, 40.0f, 10.0f));
    const CBoundingBox3D elsewhere(CVector(-200.0f, -10.0f, -10.0f), CVector(-180.0f, 10.0f, 10.0f));
    for (const bool seeingViewFirst : {true, false}) {
        SCOPED_TRACE(seeingViewFirst);
        SourceEffects effects;
        ASSERT_TRUE(effects.add("puff", kBareSource));
        ASSERT_TRUE(effects.add("steam", kSteamSource));
        const int steam = gVortexa->startEffect("steam", 0, true);
        ASSERT_NE(steam, 0);
        gVortexa->setEffectPosition(steam, pan);
        const SPresentedFrames presented;
        CDisplayList seeing;
        CDisplayList other;
        seeOnly(other, elsewhere);
        const auto frame = [&] {
            SourceEffects::frame(1.0f / 30.0f);
            gVortexa->addToDisplayList(seeingViewFirst ? seeing : other, 0);
            gVortexa->addToDisplayList(seeingViewFirst ? other : seeing, 0);
            ++gFrameNumber;
        };
        // A second and a half with the pan in sight: the first puffs rise to 4 and 6 ft.
        seeOnly(seeing, aroundPan);
        for (int i = 0; i < 45; ++i) {
            frame();
        }
        ASSERT_EQ(gVortexa->getInstance(steam)->state, CEffectInstance::eState_Active);
        // The view lifts off the pan to the puffs: they go on rising, and their children with them.
        seeOnly(seeing, abovePan);
        const float age = gVortexa->getInstance(steam)->age;
        const float height = carried(steam, 0).at.y;
        for (int i = 0; i < 30; ++i) {
            frame();
        }
        EXPECT_EQ(gVortexa->getInstance(steam)->state, CEffectInstance::eState_Active);
        EXPECT_NEAR(gVortexa->getInstance(steam)->age, age + 1.0f, 1e-3f);
        const SCarried oldest = carried(steam, 0);
        EXPECT_NEAR(oldest.at.y, height + 4.0f, 1e-2f);
        ASSERT_NE(oldest.child, 0);
        EXPECT_LT((gVortexa->getInstance(oldest.child)->position - oldest.at).length(), 1e-3f);
        // No view sees the puffs: the carrier sleeps, frozen; they come into sight again: it wakes.
        seeOnly(seeing, elsewhere);
        frame();
        frame();
        EXPECT_EQ(gVortexa->getInstance(steam)->state, CEffectInstance::eState_Hibernating);
        seeOnly(seeing, abovePan);
        frame();
        EXPECT_EQ(gVortexa->getInstance(steam)->state, CEffectInstance::eState_Active);
    }
}

// One ember every 2 s from a pan in plain view, each flying off at 20 ft/s and out of the view within a third of
// a second, carrying its flame: the pan goes on sparking, frame after frame at 30 a second, while a view sees it.
// Once neither it nor an ember is seen the carrier sleeps, and it wakes when the pan comes into view again,
// though its embers froze far off, or though it holds none.
TEST(EffectSourceRun, ACarrierStaysAwakeWhileItsOriginIsSeen)
{
    const CVector pan(50.0f, 0.0f, 20.0f);
    const CBoundingBox3D aroundPan(pan - CVector(5.0f, 5.0f, 5.0f), pan + CVector(5.0f, 5.0f, 5.0f));
    const CBoundingBox3D elsewhere(CVector(-200.0f, -10.0f, -10.0f), CVector(-180.0f, 10.0f, 10.0f));
    std::string source = kEmberSource;
    const std::string interval = "variable 2 values=10";
    source.replace(source.find(interval), interval.size(), "variable 2 values=2");
    SourceEffects effects;
    ASSERT_TRUE(effects.add("flame", kBareSource));
    ASSERT_TRUE(effects.add("ember", source));
    const int ember = gVortexa->startEffect("ember", 0, true);
    ASSERT_NE(ember, 0);
    gVortexa->setEffectPosition(ember, pan);
    const SPresentedFrames presented;
    CDisplayList view;
    const auto frame = [&] {
        SourceEffects::frame(1.0f / 30.0f);
        gVortexa->addToDisplayList(view, 0);
        ++gFrameNumber;
    };
    seeOnly(view, aroundPan);
    for (int i = 0; i < 7 * 30; ++i) {
        frame();
        ASSERT_EQ(gVortexa->getInstance(ember)->state, CEffectInstance::eState_Active) << i;
    }
    EXPECT_NEAR(gVortexa->getInstance(ember)->age, 7.0f, 1e-3f);
    // Embers of 4 and 6 s, the one of 2 s gone after its 3.
    EXPECT_EQ(SourceEffects::particles(ember), 2);

    seeOnly(view, elsewhere);
    frame();
    frame();
    ASSERT_EQ(gVortexa->getInstance(ember)->state, CEffectInstance::eState_Hibernating);
    const float slept = gVortexa->getInstance(ember)->age;
    frame();
    EXPECT_EQ(gVortexa->getInstance(ember)->age, slept);
    seeOnly(view, aroundPan);
    frame();
    EXPECT_EQ(gVortexa->getInstance(ember)->state, CEffectInstance::eState_Active);

    // Embers living a fifth of a second: between two the carrier holds none, falls asleep with nothing it
    // showed but its origin, and the pan coming into view wakes it all the same.
    const std::string life = "variable 2 values=3";
    source.replace(source.find(life), life.size(), "variable 2 values=0.2");
    ASSERT_TRUE(effects.add("spark", source));
    const int spark = gVortexa->startEffect("spark", 0, true);
    ASSERT_NE(spark, 0);
    gVortexa->setEffectPosition(spark, pan);
    for (int i = 0; i < 15; ++i) {
        frame();
    }
    ASSERT_EQ(SourceEffects::particles(spark), 0);
    seeOnly(view, elsewhere);
    frame();
    ASSERT_EQ(gVortexa->getInstance(spark)->state, CEffectInstance::eState_Hibernating);
    seeOnly(view, aroundPan);
    frame();
    EXPECT_EQ(gVortexa->getInstance(spark)->state, CEffectInstance::eState_Active);
}

// A rate of a billion a second fills what the effect system holds rather than giving no spark at all;
// a rate as large as a float goes, the same. The effect heap still has room for another effect.
TEST(EffectSourceRun, AHugeRateEmitsAsManyAsTheSystemHolds)
{
    for (const char* rate : {"1e9", "3.4e38"}) {
        SCOPED_TRACE(rate);
        SourceEffects effects;
        ASSERT_TRUE(effects.add("sparks", sparksSource(rate)));
        ASSERT_TRUE(effects.add("embers", sparksSource("30")));
        const int sparks = gVortexa->startEffect("sparks", 0, true);
        ASSERT_NE(sparks, 0);
        gVortexa->setEffectPosition(sparks, CVector(40.0f, 3.0f, -12.0f));
        int held = 0;
        for (int frame = 0; frame < 5; ++frame) {
            SourceEffects::frame(1.0f / 30.0f);
            const int count = SourceEffects::particles(sparks);
            EXPECT_GE(count, held) << frame;
            held = count;
        }
        // Records of 32 bytes: thousands fit the 1 MiB heap, and it fills to the most it holds.
        EXPECT_GT(held, 10000);
        const int embers = gVortexa->startEffect("embers", 0, true);
        ASSERT_NE(embers, 0);
        SourceEffects::frame(1.0f / 30.0f);
        EXPECT_GT(SourceEffects::particles(embers), 0);
    }
}

// 600 a second living 20 s ask 12,040 records of 32 bytes, 37 % of the effect heap: the instance's block holds
// them from its start, and every particle lives its 20 s. Started at a quarter of the heap, its block grew to
// 10,921 records and could grow no more (the old and the new block at once): the rest were dropped in silence.
// 600 a second living 60 s could never fit: the block starts at a quarter of the heap and grows as it can, and
// other effects, one started before it among them, still start.
TEST(EffectSourceRun, ADenseEffectHoldsWhatItsEstimateAsksWhereTheHeapHasRoom)
{
    struct Case {
        const char* lifetime;
        int least;  // particles held after 21 s
        int most;
    };
    const Case cases[] = {{"20", 12000, 12000}, {"60", 10000, 12600}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.lifetime);
        SourceEffects effects;
        ASSERT_TRUE(effects.add("rain", sparksSource("600", test.lifetime)));
        ASSERT_TRUE(effects.add("embers", sparksSource("30")));
        ASSERT_NE(gVortexa->startEffect("embers", 0, true), 0);
        const int rain = gVortexa->startEffect("rain", 0, true);
        ASSERT_NE(rain, 0);
        for (int frame = 0; frame < 21 * 30; ++frame) {
            SourceEffects::frame(1.0f / 30.0f);
        }
        EXPECT_GE(SourceEffects::particles(rain), test.least);
        EXPECT_LE(SourceEffects::particles(rain), test.most);
        const int embers = gVortexa->startEffect("embers", 0, true);
        ASSERT_NE(embers, 0);
        SourceEffects::frame(1.0f / 30.0f);
        EXPECT_GT(SourceEffects::particles(embers), 0);
    }
}
