// Particle systems: the record layout from the children's masks, the capacity estimate, adding with
// growth and hooks, removing both ways, one frame's steps and integration, and the post-death hooks
// when an instance goes.
#include "effects/vortexa_effect.h"
#include "effects/vortexa_float_variables.h"
#include "effects/vortexa_initial_modules.h"
#include "effects/vortexa_particle_system.h"
#include "foundation/streams/memory_stream.h"
#include "tools/lib/effect/effect_writer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

namespace {

// An attribute's enum value is its bit number, so masks combine with OR; the layout test relies on
// the same rule when it checks hasAttrib(i) against 1u << i.
constexpr u32 bit(EParticleAttrib attrib)
{
    return 1u << attrib;
}

// Two vectors of 12 bytes and a float make a 28-byte record, the 28 in the capacity and memory
// sums further down.
constexpr u32 kMoving = bit(eParticleAttrib_Position) | bit(eParticleAttrib_Velocity) | bit(eParticleAttrib_Age);

// A particle module for the tests: it asks for what it is told, answers the estimate as told, and
// writes every hook it receives into a shared log.
struct STestParticleModule : CParticleSystemModule {
    // The mask and stages go into the base class's own fields. Like lifetime, estimate and
    // enabled, they are set before the module goes into a fixture, because the fixture's
    // constructor already caches the effect and starts the instance. Only the pointer to the log
    // is kept, so the log has to outlive the hooks; a null log turns the notes off.
    STestParticleModule(u32 mask, u32 stages, std::vector<std::string>* sharedLog, const char* tag = "m")
        : log(sharedLog), name(tag)
    {
        attribMask = mask;
        stageFlags = stages;
    }
    float getMaxLifetime() const override { return lifetime; }
    // Keeps the lifetime it was asked with, so that a test can see which module's lifetime won;
    // the method is const, hence the mutable field.
    double estimateParticles(float maxLifetime) const override
    {
        seenLifetime = maxLifetime;
        return estimate;
    }
    void note(const char* what) const
    {
        // Entries read "tag:hook", such as "a:new", so one log shared by several modules shows
        // their order among each other.
        if (log != nullptr) {
            log->push_back(name + ":" + what);
        }
    }
    void processDeath(CEffectInstance*, SParticleSystemInstance*, char*) override { note("death"); }
    void processEmission(CEffectInstance* instance, SParticleSystemInstance* block, float dt) override
    {
        note("emission");
        // Adding may grow the block, which can move it, so the block is fetched again after each
        // particle; with 40 particles on a capacity of 32, the pointer passed in would not do for
        // the whole loop.
        for (int i = 0; i < emitPerFrame; ++i) {
            getParticleSystem()->addParticle(instance, block, dt);
            block = getParticleSystem()->getBlock(instance);
        }
    }
    void processParticles(CEffectInstance*, SParticleSystemInstance* block, float* steps, float* ages,
                          char*) override
    {
        note("particles");
        // With no particles the arrays come in as null. The length is then 0 and block->count is
        // not read, so the copy is emptied rather than left with an earlier frame's values. The
        // hook runs before and after integration, and the second call overwrites what the first
        // one kept.
        lastSteps.assign(steps, steps + (steps != nullptr ? block->count : 0));
        lastAges.assign(ages, ages + (ages != nullptr ? block->count : 0));
        sawNullSteps = steps == nullptr;
    }
    void processNew(CEffectInstance*, SParticleSystemInstance*, float, char* record) override
    {
        note("new");
        // Asks the system and not this module's own mask, since any child may have brought the
        // attribute in. The field is overwritten for each new particle, so after several it holds
        // what the last one showed.
        if (getParticleSystem()->hasAttrib(eParticleAttrib_Lifetime)) {
            newLifetime = *reinterpret_cast<float*>(record + getParticleSystem()->getOffset(eParticleAttrib_Lifetime));
        }
    }
    void processPostNew(CEffectInstance*, SParticleSystemInstance*, char*) override { note("postNew"); }
    // The record is still readable here, so the x of the dying particle is taken at this point;
    // deadX therefore lists the dead in the order the hook met them.
    void processPostDeath(CEffectInstance*, SParticleSystemInstance*, char* record) override
    {
        note("postDeath");
        ++postDeaths;
        if (getParticleSystem()->hasAttrib(eParticleAttrib_Position)) {
            deadX.push_back(attribVector(record, eParticleAttrib_Position)->x);
        }
    }

    std::vector<std::string>* log;
    std::string name;
    // Negative stands for a module that sets no lifetime; with only such modules the system does
    // not ask for estimates.
    float lifetime = -1.0f;
    double estimate = 0.0;
    mutable float seenLifetime = 0.0f;
    // Has an effect only if the stages passed in include kParticleStage_Emission, as that flag is
    // what gets processEmission called.
    int emitPerFrame = 0;
    int postDeaths = 0;
    float newLifetime = 0.0f;
    bool sawNullSteps = false;
    std::vector<float> lastSteps;
    std::vector<float> lastAges;
    std::vector<float> deadX;
};

// An effect with one particle system over the given children, cached, and an instance of it on the
// general heap. The instance goes before the effect (members leave in reverse order) and, as the
// manager's do, gives its modules' memory back as it goes.
struct SParticleFixture {
    // The order matters: modules are added and linked first, then cache works out layout and
    // capacity from them, and only then does setupEffectInstance make the block from those
    // figures. The heap choice also has to be made before setup, which is where the memory is
    // taken. The tests hand over modules made with new and do not delete them.
    explicit SParticleFixture(std::vector<CParticleSystemModule*> children)
    {
        system = new CParticleSystem;
        effect.addModule(system);
        for (CParticleSystemModule* child : children) {
            effect.addModule(child);
            system->addChild(child);
        }
        effect.addChild(system);
        effect.cache();
        instance.useEffectHeap = false;
        instance.effect = &effect;
        instance.state = CEffectInstance::eState_Active;
        started = effect.setupEffectInstance(&instance);
    }

    // Looked up on each call and not stored, because adding a particle can replace the block. For
    // the same reason a reference from position, attribFloat or record should not be held across
    // an add.
    SParticleSystemInstance* block() { return system->getBlock(&instance); }
    char* record(int i) { return block()->records() + i * system->getRecordSize(); }
    CVector& position(int i)
    {
        // Nothing checks that the attribute exists: some child's mask must include it, or the
        // offset means nothing.
        return *reinterpret_cast<CVector*>(record(i) + system->getOffset(eParticleAttrib_Position));
    }
    float& attribFloat(int i, EParticleAttrib attrib)
    {
        return *reinterpret_cast<float*>(record(i) + system->getOffset(attrib));
    }
    void add(int count)
    {
        for (int i = 0; i < count; ++i) {
            // A fatal assertion leaves only this helper, not the test that called it, so a test
            // that depends on the number added has to check the count itself.
            ASSERT_NE(system->addParticle(&instance, block(), 0.0f), nullptr);
        }
    }

    CEffect effect;
    CParticleSystem* system;
    CEffectInstance instance;
    bool started = false;
};

// The masks of the children are merged and the offsets follow the attribute table, not the order
// of children or bits. In the split case the first child brings age and position and the second
// velocity, yet position is at 0, velocity at 12 and age at 24, 28 bytes in all. With everything
// present the current colour comes last, at 116, and its 4 bytes end the record at 120.
TEST(ParticleSystem, RecordLayoutPacksTheChildrensAttributesInTableOrder)
{
    struct SCase {
        const char* what;
        u32 masks[2];
        int size;
        std::vector<std::pair<EParticleAttrib, int>> offsets;
    };
    const SCase cases[] = {
        {"position only", {bit(eParticleAttrib_Position), 0}, 12, {{eParticleAttrib_Position, 0}}},
        {"moving, split over two children",
         {bit(eParticleAttrib_Age) | bit(eParticleAttrib_Position), bit(eParticleAttrib_Velocity)},
         28,
         {{eParticleAttrib_Position, 0}, {eParticleAttrib_Velocity, 12}, {eParticleAttrib_Age, 24}}},
        {"model address and colour",
         {bit(eParticleAttrib_CurrentColor) | bit(eParticleAttrib_DeformableModelInstance), 0},
         8,
         {{eParticleAttrib_DeformableModelInstance, 0}, {eParticleAttrib_CurrentColor, 4}}},
        {"everything", {0xFFFFu, 0}, 120, {{eParticleAttrib_Lifetime, 52}, {eParticleAttrib_CurrentColor, 116}}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SParticleFixture f({new STestParticleModule(c.masks[0], 0, nullptr),
                            new STestParticleModule(c.masks[1], 0, nullptr)});
        EXPECT_EQ(f.system->getRecordSize(), c.size);
        u32 present = 0;
        for (const auto& [attrib, offset] : c.offsets) {
            EXPECT_EQ(f.system->getOffset(attrib), offset) << kParticleAttribInfo[attrib].name;
            present |= bit(attrib);
        }
        // Goes through the whole table, so an attribute nobody asked for is caught as well as one
        // that is missing.
        for (int i = 0; i < eParticleAttrib_Count; ++i) {
            const bool wanted = ((c.masks[0] | c.masks[1]) & (1u << i)) != 0;
            EXPECT_EQ(f.system->hasAttrib(static_cast<EParticleAttrib>(i)), wanted) << i;
        }
        EXPECT_FALSE(f.system->keepsOrder());
    }
    // One child with the flag is enough to make the whole system keep order, even next to a child
    // without it.
    SParticleFixture ordered({new STestParticleModule(0, 0, nullptr),
                              new STestParticleModule(0, kParticleStage_KeepOrder, nullptr)});
    EXPECT_TRUE(ordered.system->keepsOrder());
}

TEST(ParticleSystem, InitialCapacityComesFromTheLongestLifetimeAndTheEmitters)
{
    // Without a lifetime module the emitters are not asked.
    STestParticleModule* const emitter = new STestParticleModule(kMoving, 0, nullptr);
    // Would give a capacity of 1000 if it were used; the expected 32 is the default when no child
    // has a lifetime.
    emitter->estimate = 1000.0;
    SParticleFixture none({emitter});
    EXPECT_EQ(none.system->getInitialCapacity(), 32);
    EXPECT_EQ(none.block()->capacity, 32);

    STestParticleModule* const shortLife = new STestParticleModule(kMoving, 0, nullptr);
    STestParticleModule* const longLife = new STestParticleModule(kMoving, 0, nullptr);
    STestParticleModule* const rate = new STestParticleModule(kMoving, 0, nullptr);
    STestParticleModule* const burst = new STestParticleModule(kMoving, 0, nullptr);
    shortLife->lifetime = 0.5f;
    longLife->lifetime = 2.0f;
    rate->estimate = CParticleSystem::rateEstimate(10.0f, 2.0f);
    burst->estimate = CParticleSystem::burstEstimate(4.0f, 0.5f, 2.0f);
    SParticleFixture both({shortLife, longLife, rate, burst});
    // The estimate is asked with the longest lifetime among the children, 2 and not 0.5, even
    // though this module has none of its own.
    EXPECT_EQ(rate->seenLifetime, 2.0f);
    // ceil(10 x 2) + ceil(10 / 15) = 21; ceil(4 x ceil(2 / 0.5)) + ceil(4 x ceil(1 / 7.5)) = 20.
    EXPECT_EQ(both.system->getInitialCapacity(), 41);
    // The block is an 8-byte header followed by the records: 8 + 41 x 28 = 1156 bytes.
    EXPECT_EQ(both.system->getInstanceMemoryUsed(&both.instance), 8 + 41 * 28);

    // A burst interval of 0 or less counts as a thirtieth of a second.
    EXPECT_EQ(CParticleSystem::burstEstimate(2.0f, 0.0f, 1.0f), CParticleSystem::burstEstimate(2.0f, 1.0f / 30.0f, 1.0f));
    EXPECT_EQ(CParticleSystem::burstEstimate(2.0f, -1.0f, 1.0f), CParticleSystem::burstEstimate(2.0f, 0.0f, 1.0f));
    // In float 0.3 / 0.1 is exactly 3 bursts, where wider arithmetic would make it a little over (4).
    EXPECT_EQ(CParticleSystem::burstEstimate(1.0f, 0.1f, 0.3f), 3.0 + 1.0);

    // A rate no heap could hold stops at what the effect heap holds rather than overflowing, and an
    // instance starts with a block of a quarter of it: the instance's other memory and other effects
    // still find room.
    STestParticleModule* const hugeLife = new STestParticleModule(kMoving, 0, nullptr);
    // Each of these numbers is still a finite float, but 1e30 x 3e38 is about 3e68, beyond both
    // float and int.
    hugeLife->lifetime = 3.0e38f;
    STestParticleModule* const hugeRate = new STestParticleModule(kMoving, 0, nullptr);
    hugeRate->estimate = CParticleSystem::rateEstimate(1.0e30f, 3.0e38f);
    // This system has no effect or instance around it: the capacities are ready after cache alone,
    // and no block of that size is made.
    CParticleSystem capped;
    capped.addChild(hugeLife);
    capped.addChild(hugeRate);
    capped.cache();
    // Header off first, then whole records only: 1048568 / 28 rounds down to 37448.
    EXPECT_EQ(capped.getInitialCapacity(), (1048576 - 8) / 28);
    // The same sum on a quarter of the heap: 262136 / 28 = 9362, so the first block can be smaller
    // than the estimate and grow later.
    EXPECT_EQ(capped.getFirstCapacity(), (1048576 / 4 - 8) / 28);
}

// The new capacity is the old one plus a third of it rounded down, or plus one where that third is
// 0: 6 gives 6 + 2 = 8, 4 gives 4 + 1 = 5, and 1 gives 1 + 0, raised to 2. A capacity of 0 has to
// grow too, to 1.
TEST(ParticleSystem, BlocksGrowByAThirdAndAtLeastOne)
{
    const int growth[][2] = {{1, 2}, {3, 4}, {4, 5}, {6, 8}, {0, 1}};
    for (const auto& [from, to] : growth) {
        STestParticleModule* const sizer = new STestParticleModule(kMoving, 0, nullptr);
        // A lifetime is needed for the estimate to count at all; without it each case would start
        // at 32. An estimate of 0 is then taken as it is and gives an empty block.
        sizer->lifetime = 1.0f;
        sizer->estimate = from;
        SParticleFixture f({sizer});
        ASSERT_TRUE(f.started);
        ASSERT_EQ(f.block()->capacity, from);
        f.add(from);
        if (from > 0) {
            // The last record is marked because it is the first to be lost if the move copies too
            // little.
            f.position(from - 1) = CVector(7.0f, 0.0f, 0.0f);
        }
        f.add(1);
        EXPECT_EQ(f.block()->capacity, to) << "from " << from;
        EXPECT_EQ(f.block()->count, from + 1);
        // What was there before the move is kept.
        if (from > 0) {
            EXPECT_EQ(f.position(from - 1).x, 7.0f);
        }
        // The instance's slot for this system must name the new block after growth, as the next
        // lookup and the final release both start from the instance.
        EXPECT_EQ(f.instance.moduleData[f.system->index], f.block());
    }
}

TEST(ParticleSystem, NewParticlesTakeTheDefaultsThenEveryNewHookBeforeAnyPostNewHook)
{
    std::vector<std::string> log;
    // Asks for the full set of attributes, so that each default checked below has a place in the
    // record; b asks for none and shares them.
    STestParticleModule* const a =
        new STestParticleModule(0xFFFFu, kParticleStage_New | kParticleStage_PostNew, &log, "a");
    STestParticleModule* const b =
        new STestParticleModule(0, kParticleStage_New | kParticleStage_PostNew, &log, "b");
    STestParticleModule* const off = new STestParticleModule(0, kParticleStage_New, &log, "off");
    off->enabled = false;
    SParticleFixture f({a, b, off});
    // Fills the first slot with a non-zero pattern, so a default of 0 passes only if it was really
    // written and not because the memory happened to be clear.
    std::memset(f.block()->records(), 0xAB, static_cast<size_t>(f.system->getRecordSize()));
    char* const record = f.system->addParticle(&f.instance, f.block(), 0.25f);
    ASSERT_EQ(record, f.record(0));
    EXPECT_EQ(log, (std::vector<std::string>{"a:new", "b:new", "a:postNew", "b:postNew"}));
    // Read inside the first hook, which shows that the defaults are in place before any hook runs.
    EXPECT_EQ(a->newLifetime, FLT_MAX);
    EXPECT_EQ(*a->attribVector(record, eParticleAttrib_InitialSize), CVector(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(*a->attribVector(record, eParticleAttrib_CurrentSize), CVector(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(*a->attribVector(record, eParticleAttrib_Velocity), kZeroVector);
    EXPECT_EQ(*a->attribEulerAngles(record, eParticleAttrib_RotationRate), kZeroEulerAngles);
    // Compares raw bits: for the age, a float, 0u means exactly positive zero, although the
    // particle was added with a step of 0.25.
    const auto word = [&](EParticleAttrib attrib) { return *reinterpret_cast<u32*>(record + f.system->getOffset(attrib)); };
    EXPECT_EQ(word(eParticleAttrib_Color), 0xFFFFFFFFu);
    EXPECT_EQ(word(eParticleAttrib_CurrentColor), 0xFFFFFFFFu);
    EXPECT_EQ(word(eParticleAttrib_DeformableModelInstance), 0u);
    EXPECT_EQ(word(eParticleAttrib_ChildEffectHandle), 0u);
    EXPECT_EQ(word(eParticleAttrib_Flags), 0u);
    EXPECT_EQ(word(eParticleAttrib_Age), 0u);
}

// An emission starts its particles from the values that stay the same for all of them (here a constant
// lifetime), yet each new-particle hook still finds the record as the hooks before it left it, and a
// disabled module gives nothing.
TEST(ParticleSystem, EmittedParticlesMeetTheNewHooksInOrder)
{
    CFloatConstant life(2.5f);
    const struct {
        const char* what;
        bool hookFirst;
        bool lifetimeOn;
        float hookSees;
        float kept;
    } cases[] = {
        {"a hook before the lifetime module sees none yet", true, true, FLT_MAX, 2.5f},
        {"a hook after it sees it", false, true, 2.5f, 2.5f},
        {"a disabled lifetime module gives none", false, false, FLT_MAX, FLT_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One module plays both parts: it emits three particles and its new hook notes the
        // lifetime each one has at that moment. Its place before or after the lifetime module is
        // what the cases vary.
        STestParticleModule* const hook = new STestParticleModule(
            kMoving | bit(eParticleAttrib_Lifetime), kParticleStage_Emission | kParticleStage_New, nullptr);
        hook->emitPerFrame = 3;
        CLifetimeModule* const lifetime = new CLifetimeModule;
        lifetime->lifetime = &life;
        lifetime->enabled = c.lifetimeOn;
        SParticleFixture f(c.hookFirst ? std::vector<CParticleSystemModule*>{hook, lifetime}
                                       : std::vector<CParticleSystemModule*>{lifetime, hook});
        f.system->process(0.1f, &f.instance);
        ASSERT_EQ(f.block()->count, 3);
        // In the first case the hook sees FLT_MAX although the record ends up at 2.5: the value
        // shared by the emission must not show before its module's turn.
        EXPECT_EQ(hook->newLifetime, c.hookSees);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(f.attribFloat(i, eParticleAttrib_Lifetime), c.kept) << "particle " << i;
        }
    }
}

TEST(ParticleSystem, RemovalMovesTheLastIntoTheHoleOrKeepsOrder)
{
    for (const bool keepOrder : {false, true}) {
        SCOPED_TRACE(keepOrder ? "keeping order" : "last into the hole");
        STestParticleModule* const child = new STestParticleModule(
            bit(eParticleAttrib_Position), kParticleStage_PostDeath | (keepOrder ? static_cast<u32>(kParticleStage_KeepOrder) : 0u), nullptr);
        SParticleFixture f({child});
        f.add(5);
        for (int i = 0; i < 5; ++i) {
            f.position(i).x = static_cast<float>(i);
        }
        // Slot 2 of 0 1 2 3 4 goes. Without the flag the last record fills the hole, giving 0 1 4
        // 3; with it the later ones move down, giving 0 1 3 4.
        f.system->removeParticle(&f.instance, f.block(), f.record(2));
        ASSERT_EQ(f.block()->count, 4);
        // The hook saw the particle before it went.
        EXPECT_EQ(child->deadX, std::vector<float>{2.0f});
        const std::vector<float> expected = keepOrder ? std::vector<float>{0, 1, 3, 4} : std::vector<float>{0, 1, 4, 3};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(f.position(i).x, expected[i]) << "slot " << i;
        }
        // The last one leaves nothing to move.
        f.system->removeParticle(&f.instance, f.block(), f.record(3));
        EXPECT_EQ(f.block()->count, 3);
        // The slot before the removed one must be untouched: still 4 when the hole was filled, 3
        // when order was kept.
        EXPECT_EQ(f.position(2).x, expected[2]);
    }
}

TEST(ParticleSystem, AFrameEmitsStepsIntegratesThenKills)
{
    std::vector<std::string> log;
    // The two integration stages share the processParticles hook, so "m:particles" appears twice
    // in a frame: once before positions move and once after.
    const u32 all = kParticleStage_Emission | kParticleStage_BeforeIntegration | kParticleStage_AfterIntegration |
                    kParticleStage_Death;
    STestParticleModule* const child =
        new STestParticleModule(kMoving | bit(eParticleAttrib_Lifetime) | bit(eParticleAttrib_PreviousPosition) |
                                    bit(eParticleAttrib_Orientation) | bit(eParticleAttrib_RotationRate),
                                all, &log);
    SParticleFixture f({child});
    // An empty system still runs its particle hooks, with no arrays, and no death hook.
    f.system->process(0.5f, &f.instance);
    EXPECT_EQ(log, (std::vector<std::string>{"m:emission", "m:particles", "m:particles"}));
    EXPECT_TRUE(child->sawNullSteps);

    f.add(2);
    // Born a hundredth of a second before the frame ends: it moves and ages by that much only.
    f.attribFloat(0, eParticleAttrib_Age) = -0.01f;
    f.attribFloat(0, eParticleAttrib_Lifetime) = 2.0f;
    f.attribFloat(1, eParticleAttrib_Age) = 1.0f;
    // Age over lifetime would divide by zero here; the normalised age is expected to come out as 0
    // instead.
    f.attribFloat(1, eParticleAttrib_Lifetime) = 0.0f;
    for (int i = 0; i < 2; ++i) {
        *child->attribVector(f.record(i), eParticleAttrib_Velocity) = CVector(1.0f, 0.0f, 2.0f);
        f.position(i) = CVector(5.0f, 0.0f, 0.0f);
        *child->attribEulerAngles(f.record(i), eParticleAttrib_RotationRate) = CEulerAngles(4.0f, 0.0f, -1.0f);
        *child->attribEulerAngles(f.record(i), eParticleAttrib_Orientation) = CEulerAngles(3.0f, 0.0f, 0.0f);
    }
    log.clear();
    f.system->process(0.5f, &f.instance);
    // Death is logged once for two particles: the hook runs per module and frame, not per
    // particle. This one only logs and removes nothing.
    EXPECT_EQ(log, (std::vector<std::string>{"m:emission", "m:particles", "m:particles", "m:death"}));
    // A negative age gives the particle's own step, 0.01, in place of the frame's 0.5.
    EXPECT_EQ(child->lastSteps, (std::vector<float>{0.01f, 0.5f}));
    // Normalised before the advance: the young one at 0, a zero lifetime at 0.
    EXPECT_EQ(child->lastAges, (std::vector<float>{0.0f, 0.0f}));
    EXPECT_FLOAT_EQ(f.position(0).x, 5.01f);
    EXPECT_FLOAT_EQ(f.position(0).z, 0.02f);
    // The age becomes the time lived, 0.01; adding the frame to the negative age would have given
    // 0.49.
    EXPECT_FLOAT_EQ(f.attribFloat(0, eParticleAttrib_Age), 0.01f);
    // Holds where the particle was before this frame's move, 5 and not 5.01.
    EXPECT_EQ(*child->attribVector(f.record(0), eParticleAttrib_PreviousPosition), CVector(5.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(f.position(1).x, 5.5f);
    EXPECT_FLOAT_EQ(f.attribFloat(1, eParticleAttrib_Age), 1.5f);
    // 3 + 4 x 0.5 wraps round to 5 - 2 pi.
    EXPECT_NEAR(child->attribEulerAngles(f.record(1), eParticleAttrib_Orientation)->pitch, 5.0f - 6.2831853f, 1e-5f);
    // 0 - 1 x 0.5 is within half a turn, so it stays as it is.
    EXPECT_FLOAT_EQ(child->attribEulerAngles(f.record(1), eParticleAttrib_Orientation)->bank, -0.5f);

    f.attribFloat(0, eParticleAttrib_Lifetime) = 0.02f;
    // A step of 0 leaves the age at 0.01, so the normalised age is 0.01 / 0.02 = 0.5.
    f.system->process(0.0f, &f.instance);
    EXPECT_FLOAT_EQ(child->lastAges[0], 0.5f);
}

TEST(ParticleSystem, ReleasedInstancesStopEmittingAndEndWhenTheParticlesAreGone)
{
    STestParticleModule* const emitter = new STestParticleModule(kMoving, kParticleStage_Emission, nullptr);
    // More than the default capacity of 32, so the block has to grow in the middle of one
    // emission.
    emitter->emitPerFrame = 40;
    SParticleFixture f({emitter});
    // Goes through the effect and not the system alone, since the instance's change of state is
    // part of what is tested.
    f.effect.process(0.1f, &f.instance);
    ASSERT_EQ(f.system->getParticleCount(&f.instance), 40);
    EXPECT_GT(f.block()->capacity, 32);
    f.instance.state = CEffectInstance::eState_Released;
    f.effect.process(0.1f, &f.instance);
    // The emitter would have added another 40 had it been asked; the count standing still shows
    // that release stops emission, while the 40 left keep the instance Released.
    EXPECT_EQ(f.system->getParticleCount(&f.instance), 40);
    EXPECT_EQ(f.instance.state, CEffectInstance::eState_Released);
    // A disabled system's particles do not hold the instance back.
    f.system->enabled = false;
    f.effect.process(0.1f, &f.instance);
    EXPECT_EQ(f.instance.state, CEffectInstance::eState_Inactive);
}

TEST(ParticleSystem, DestroyingAnInstanceRunsEveryPostDeathHookFirst)
{
    STestParticleModule* const first = new STestParticleModule(bit(eParticleAttrib_Position), kParticleStage_PostDeath, nullptr);
    STestParticleModule* const unhooked = new STestParticleModule(0, 0, nullptr);
    // Asks for no attributes, yet gets the same records as the first module: the record belongs to
    // the system.
    STestParticleModule* const second = new STestParticleModule(0, kParticleStage_PostDeath, nullptr);
    {
        SParticleFixture f({first, unhooked, second});
        f.add(10);
        for (int i = 0; i < 10; ++i) {
            f.position(i).x = static_cast<float>(i);
        }
        // Ends the instance by hand while the effect and its modules are still alive, so that the
        // counts can be read before the fixture takes the modules with it.
        f.instance.~CEffectInstance();
        // Puts a live object back in the same storage; otherwise the fixture's own destructor
        // would destroy the instance a second time.
        new (&f.instance) CEffectInstance;
        EXPECT_EQ(first->postDeaths, 10);
        EXPECT_EQ(second->postDeaths, 10);
        EXPECT_EQ(unhooked->postDeaths, 0);
        // The hooks meet the records from slot 0 upwards.
        EXPECT_EQ(first->deadX, (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    }
}

TEST(ParticleSystem, RecordsLoadAndRefuseTooManyOffsetsOrForeignChildren)
{
    SEffectFileDesc desc;
    SEffectModuleDesc system;
    system.type = 1;
    system.record.children = {1};
    // The same layout as kMoving's: 28 bytes, with 0, 12 and 24 as the offsets in use.
    system.body = buildParticleSystemBody(28, {0, 12, -1, -1, 24});
    SEffectModuleDesc sphere;
    sphere.type = 27;
    sphere.body = buildEffectShape(SEffectShapeDesc{});
    desc.modules = {system, sphere};
    desc.root.children = {0};
    const auto loadError = [](const SEffectFileDesc& d) {
        const std::string bytes = buildEffectFile(d);
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        CEffect effect;
        DynamicString error;
        // The message is copied into a std::string before the local error goes; an empty result
        // means the effect loaded.
        return effect.loadBinary(in, error) ? std::string() : std::string(static_cast<const char*>(error));
    };
    EXPECT_EQ(loadError(desc), "Effect module 1 is not a particle module");
    desc.modules[0].record.children = {};
    // The same two modules load once the sphere hangs from the root: being a child of the particle
    // system was the only objection.
    desc.root.children = {0, 1};
    EXPECT_EQ(loadError(desc), "");
    // Seventeen offsets are one more than the sixteen attributes of the full mask 0xFFFF.
    desc.modules[0].body = buildParticleSystemBody(28, std::vector<s32>(17, 0));
    EXPECT_EQ(loadError(desc), "Bad particle attribute offset count 17");

    // A particle module must sit under a particle system.
    setVortexaModuleMaker(2, [] { return static_cast<CVortexaModule*>(new STestParticleModule(0, 0, nullptr)); });
    desc.modules[0].body = buildParticleSystemBody(0, {});
    // Starts from a blank description, so the sphere's body does not stay behind for a module that
    // reads none.
    desc.modules[1] = SEffectModuleDesc{};
    desc.modules[1].type = 2;
    // The root still lists both modules, so the particle module has no particle system above it.
    EXPECT_EQ(loadError(desc), "Effect module 1 is not in a particle system");
    desc.modules[0].record.children = {1};
    desc.root.children = {0};
    EXPECT_EQ(loadError(desc), "");
    // The maker is registered for the whole process and would otherwise still serve type 2 in
    // later tests. The checks above are EXPECT and not ASSERT, so a failed one still reaches this
    // line.
    setVortexaModuleMaker(2, nullptr);
}

}  // namespace
