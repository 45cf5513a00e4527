// The effect manager: handles and their stale results, instance states through process, caching by
// name, placement, attachments, code inputs, the memory report and the overlay's text.
#include "anim/deformable_model_instance.h"
#include "effects/particle_fx.h"
#include "effects/vortexa.h"
#include "effects/vortexa_effect.h"
#include "effects/vortexa_float_variables.h"
#include "effects/vortexa_vector_variables.h"
#include "foundation/math/xform.h"
#include "foundation/memory/garbage_heap.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/str_list.h"
#include "foundation/math/convex_polyhedron.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "render/render_context.h"
#include "render/display_list_prims.h"
#include "tests/support/disc_folder.h"
#include "tools/lib/effect/effect_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// Builds small effect files in memory, feeds them to a fresh effect manager and checks what
// starting, processing, placing, attaching and drawing do to the instances. Data runs from a file
// description through the writer and the package handler into the manager, is made ready by
// caching, and is then reached by integer handles. The manager, its heap, the renderer's frame
// number, the drawing switch and the module maker are globals, so the fixtures set them up and put
// them back around each test. An effect must be fed and then cached before it can start, and
// placement or release takes effect on what the next process or draw sees.
SEffectFileDesc plainEffect(float duration = 0.0f)
{
    SEffectFileDesc desc;
    desc.duration = duration;
    return desc;
}

// One particle system with no children: it never holds a particle.
SEffectFileDesc sparksEffect()
{
    // The root lists its modules by index into desc.modules, so child 0 is the one system. Its
    // body is built with a zero count and no children, which lets a released instance end at the
    // next process.
    SEffectFileDesc desc;
    SEffectModuleDesc system;
    system.type = 1;
    system.body = buildParticleSystemBody(0, {});
    desc.modules = {system};
    desc.root.children = {0};
    return desc;
}

// One variable of each kind that code can set: type 8 is later read back as a float input, type 18
// as a vector input, and type 30 accepts Euler angles. An effect with such inputs also needs more
// heap per instance and is kept from sleeping, which other tests rely on.
SEffectFileDesc inputsEffect()
{
    SEffectFileDesc desc;
    SEffectVariableDesc heat;
    heat.type = 8;
    heat.name = "Heat";
    heat.values[1] = -100.0f;
    heat.values[2] = 100.0f;
    SEffectVariableDesc wind;
    wind.type = 18;
    wind.name = "Wind";
    wind.values[0] = 1000.0f;
    SEffectVariableDesc turn;
    turn.type = 30;
    turn.name = "Turn";
    desc.variables = {heat, wind, turn};
    return desc;
}

// Registers an effect the way a package would, without reading the disc. This makes the name known
// but not startable: cacheEffectUngracefully or cacheEffect must follow, and starting before that
// ends the program.
void feed(const char* name, const SEffectFileDesc& desc)
{
    // The bytes stay in a named local because the stream is handed a pointer into them, which has
    // to remain valid until the handler returns.
    const std::string bytes = buildEffectFile(desc);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    CVortexa::packageHandler__vxa(0, name, in);
}

class EffectManager : public ::testing::Test {
protected:
    // The order matters: the manager must exist before init gives it a heap, and an effect must be
    // fed before it is cached. A new manager for each test is also why serials can be expected to
    // begin at 1.
    void SetUp() override
    {
        ASSERT_TRUE(CVortexa::InitSDM());
        gVortexa->init();
        // The feeding order is part of the expectations: the memory report is compared with these
        // four names in this same order. Adding an effect here changes the counts of 4 that the
        // report and the overlay tests expect.
        for (const auto& [name, desc] : std::vector<std::pair<const char*, SEffectFileDesc>>{
                 {"plain", plainEffect()}, {"timed", plainEffect(2.0f)}, {"sparks", sparksEffect()}, {"inputs", inputsEffect()}}) {
            feed(name, desc);
            gVortexa->cacheEffectUngracefully(name);
        }
    }
    void TearDown() override { CVortexa::ClearSDM(); }

    static int start(const char* name, int group = 0) { return gVortexa->startEffect(name, group, true); }
    // Gives null for a stale handle, so tests that read through the result must first be sure the
    // instance still exists.
    static CEffectInstance* live(int handle) { return gVortexa->getInstance(handle); }
};

// Every by-handle call with its result on a stale handle.
void expectEveryCallRefuses(int handle)
{
    CVortexa& v = *gVortexa;
    // The attach calls receive addresses of these locals. That is harmless here because a refused
    // call leaves no instance behind that could follow them after the return.
    const CVector p(1.0f, 2.0f, 3.0f);
    const CMatrix m = kMatrixIdentity;
    const CXForm x = kXFormIdentity;
    CDeformableModelInstance model;
    EXPECT_EQ(v.getInstance(handle), nullptr);
    EXPECT_FALSE(v.releaseEffect(handle));
    EXPECT_FALSE(v.isEffectActive(handle));
    EXPECT_FALSE(v.setEffectPosition(handle, p));
    EXPECT_FALSE(v.setEffectOrientation(handle, m));
    EXPECT_FALSE(v.setEffectOrientation(handle, kZeroEulerAngles));
    EXPECT_FALSE(v.setEffectPositionAndOrientation(handle, p, kZeroEulerAngles));
    // The failure value is -1 rather than 0, since a duration of 0 is a real answer: it belongs to
    // an effect that runs until it is released.
    EXPECT_EQ(v.getEffectDuration(handle), -1.0f);
    EXPECT_FALSE(v.setEffectDuration(handle, 1.0f));
    EXPECT_FALSE(v.attachEffectPositionAndOrientation(handle, &p, &m));
    EXPECT_FALSE(v.attachEffectPositionAndOrientation(handle, &x));
    EXPECT_FALSE(v.attachEffectToDeformableModelBone(handle, &model, &p, &m, 0));
    EXPECT_FALSE(v.attachEffectToDeformableModelTag(handle, &model, &p, &m, "tag"));
    EXPECT_FALSE(v.attachEffectToDeformableModel(handle, &model, &p, &m));
    EXPECT_FALSE(v.detachEffect(handle));
    EXPECT_FALSE(v.setEffectSetupDisplayListChainDataCallback(handle, nullptr, nullptr));
    EXPECT_FALSE(v.setEffectCodeInput(handle, "Heat", 1.0f));
    EXPECT_FALSE(v.killEffect(handle));
}

// A handle is the slot in the upper half and a serial from 1 to 65535 in the lower half. Serial 0
// is skipped, so even slot 0 gives a handle that differs from the failure value 0.
TEST_F(EffectManager, HandlesNameASlotAndASerialThatWrapsPast65535To1)
{
    const int first = start("plain");
    ASSERT_NE(first, 0);
    EXPECT_EQ(first & 0xFFFF, 1);
    // The top bit stays clear, so handles are positive and shifting one right by 16 gives the slot
    // without sign extension.
    EXPECT_EQ(first & 0x80000000, 0);
    ASSERT_TRUE(gVortexa->killEffect(first));
    // The freed node is reused first, with the next serial: the old handle is stale.
    const int second = start("plain");
    EXPECT_EQ(second >> 16, first >> 16);
    EXPECT_EQ(second & 0xFFFF, 2);
    expectEveryCallRefuses(first);
    EXPECT_TRUE(gVortexa->isEffectActive(second));
    const int slot = second >> 16;
    // Four ways to be invalid: zero, a slot one past the last (256), a real slot with serial 0,
    // and a slot far out of range. The serial 2 used in two of them is the live one, so the slot
    // alone has to be the ground for refusal.
    for (const int bad : {0, (256 << 16) | 2, slot << 16, (0x7FFF << 16) | 2}) {
        expectEveryCallRefuses(bad);
    }
    EXPECT_TRUE(gVortexa->isEffectActive(second));

    gVortexa->killEffect(second);
    int last = 0;
    // Serials 1 and 2 are used up, so each pass takes serial i on the same reused node and the
    // last takes 65535. Killing at once keeps that node first in line for the next start.
    for (int i = 3; i <= 65535; ++i) {
        last = start("plain");
        gVortexa->killEffect(last);
    }
    EXPECT_EQ(last & 0xFFFF, 65535);
    const int wrapped = start("plain");
    EXPECT_EQ(wrapped & 0xFFFF, 1);
    // After a whole round the first handle names a live instance again.
    EXPECT_EQ(wrapped, first);
    EXPECT_TRUE(gVortexa->isEffectActive(first));
}

// A missing name and a full pool are ordinary failures that return 0, while a known effect that
// was not cached is a fatal error.
TEST_F(EffectManager, StartingNeedsAFreeNodeAKnownNameAndAReadyEffect)
{
    EXPECT_EQ(start("missing"), 0);
    EXPECT_NE(start("PLAIN.vxb"), 0);
    std::vector<int> handles;
    // Counting from 1 allows for the instance already started by the name with capitals and an
    // extension: 1 + 255 = 256 fills the pool.
    for (int i = 1; i < CVortexa::kMaxEffectInstances; ++i) {
        handles.push_back(start("plain"));
        ASSERT_NE(handles.back(), 0);
    }
    EXPECT_EQ(start("plain"), 0);
    EXPECT_EQ(gVortexa->getInstanceCount(), 256);
    gVortexa->resetEffectInstances();
    EXPECT_EQ(gVortexa->getInstanceCount(), 0);
    feed("unready", plainEffect());
    // The start uses the name with its extension, but the message shows it without, because the
    // name is stripped before the lookup.
    EXPECT_DEATH(start("unready.vxb"), "VORTEXA: Trying to start effect unready but it hasn't been cached.");
}

// Ending takes two steps: an instance first becomes released, and a later process finds nothing
// left to wait for and frees it. Code holding an instance pointer must not keep it across a
// process.
TEST_F(EffectManager, InstancesEndByReleaseOrDurationAndProcessFreesEveryGroupsInactive)
{
    // Released with no particles (or no particle system at all): freed by the next process.
    for (const char* name : {"sparks", "plain"}) {
        const int handle = start(name);
        gVortexa->releaseEffect(handle);
        EXPECT_TRUE(gVortexa->isEffectActive(handle));
        gVortexa->process(0.1f, 0);
        EXPECT_FALSE(gVortexa->isEffectActive(handle)) << name;
        EXPECT_EQ(gVortexa->getInstanceCount(), 0) << name;
    }

    const int endless = start("plain");
    const int timed = start("timed");
    EXPECT_EQ(gVortexa->getEffectDuration(timed), 2.0f);
    // The timed effect lasts 2 seconds. Age 1 is below that, age 2 reaches it and releases the
    // instance, and the third call frees it, so reaching the duration and being freed fall in
    // different calls.
    gVortexa->process(1.0f, 0);
    EXPECT_EQ(live(timed)->state, CEffectInstance::eState_Active);
    gVortexa->process(1.0f, 0);
    EXPECT_EQ(live(timed)->state, CEffectInstance::eState_Released);
    gVortexa->process(1.0f, 0);
    EXPECT_FALSE(gVortexa->isEffectActive(timed));
    for (int i = 0; i < 100; ++i) {
        gVortexa->process(1.0f, 0);
    }
    EXPECT_EQ(live(endless)->state, CEffectInstance::eState_Active);
    // Three steps beside the timed instance and a hundred more make 103. The comparison can be
    // exact because whole numbers of this size have exact float values.
    EXPECT_EQ(live(endless)->age, 103.0f);

    // Another group's process does not age group 0 but frees its inactive instances.
    const int other = start("plain", 1);
    // The state is written straight into the instance to separate the sweep for inactive
    // instances, which covers all groups, from ageing, which covers the group passed in.
    live(endless)->state = CEffectInstance::eState_Inactive;
    gVortexa->process(1.0f, 1);
    EXPECT_EQ(live(endless), nullptr);
    EXPECT_EQ(live(other)->age, 1.0f);
    gVortexa->process(1.0f, 2);
    EXPECT_EQ(live(other)->age, 1.0f);

    // Hibernating instances keep still and count as active.
    live(other)->state = CEffectInstance::eState_Hibernating;
    gVortexa->process(1.0f, 1);
    EXPECT_EQ(live(other)->age, 1.0f);
    EXPECT_TRUE(gVortexa->isEffectActive(other));
}

// An empty or null name counts as success with nothing to do, and so does a name with the WSP
// extension, which adds a warning. A file that cannot be opened returns false with the reason in
// error.
TEST_F(EffectManager, CachingByNameLoadsOnceWarnsForWisperaAndSaysWhyNot)
{
    TempDiscFolder disc;
    disc.write("fx/glow.vxb", buildEffectFile(plainEffect(4.0f)));
    DynamicString error;
    CStrList warnings;
    EXPECT_TRUE(gVortexa->cacheEffect(nullptr, error, warnings));
    EXPECT_TRUE(gVortexa->cacheEffect("", error, warnings));
    EXPECT_TRUE(gVortexa->cacheEffect("old.WSP", error, warnings));
    ASSERT_EQ(warnings.getCount(), 1);
    EXPECT_STREQ(warnings.get(0), "Wispera no longer supported.  Please replace 'old.WSP' with a Vortexa effect.");
    EXPECT_EQ(gVortexa->getEffect("old"), nullptr);

    const int before = gVortexa->getCachedEffectCount();
    EXPECT_TRUE(gVortexa->cacheEffect("glow.vxb", error, warnings));
    // With the file gone, the second call can succeed only from the cache. Its different spelling
    // also shows that case and the extension play no part in the lookup.
    std::filesystem::remove(disc.disc() + "/fx/glow.vxb");
    EXPECT_TRUE(gVortexa->cacheEffect("GLOW", error, warnings));
    EXPECT_EQ(gVortexa->getCachedEffectCount(), before + 1);
    EXPECT_EQ(gVortexa->getEffectDuration(start("glow")), 4.0f);
    // A dotted name loses its extension once: "steam.big.vxb" is the effect "steam.big".
    disc.write("fx/steam.big.vxb", buildEffectFile(plainEffect(3.0f)));
    EXPECT_TRUE(gVortexa->cacheEffect("steam.big.vxb", error, warnings));
    // The repeat guards against stripping twice: if the stored name were cut to "steam", this call
    // would not find it and would add another entry, making the count before + 3.
    EXPECT_TRUE(gVortexa->cacheEffect("steam.big.vxb", error, warnings));
    EXPECT_EQ(gVortexa->getCachedEffectCount(), before + 2);
    EXPECT_NE(gVortexa->getEffect("Steam.Big.vxb"), nullptr);
    EXPECT_EQ(gVortexa->getEffectDuration(start("steam.big.vxb")), 3.0f);

    EXPECT_FALSE(gVortexa->cacheEffect("gone.vxb", error, warnings));
    EXPECT_STREQ(error, "Can't open 'gone.vxb'");
    EXPECT_EQ(warnings.getCount(), 1);

    // Feeding alone takes up a cache entry, so the loop fills the table without caching. The start
    // value is read once, when the count is before + 2, and the loop adds the remainder up to the
    // limit.
    for (int i = gVortexa->getCachedEffectCount(); i < CVortexa::kMaxCachedEffects; ++i) {
        feed(("fill" + std::to_string(i)).c_str(), plainEffect());
    }
    // No file exists for this name, yet the message is about the full table, so the limit is
    // checked before the disc is tried.
    EXPECT_DEATH(gVortexa->cacheEffect("glow2", error, warnings), "Too many effects already cached \\(256\\)");
}

// The setters return true whenever the handle is live, even if the position itself is refused.
// Callers learn of a refusal only from the unchanged position and state.
TEST_F(EffectManager, PlacementTakesOnlyPositionsInRangeAndWakesOnlyWhenMoved)
{
    const int handle = start("plain");
    CEffectInstance* const instance = live(handle);
    const CVector home(1.0f, 2.0f, 3.0f);
    ASSERT_TRUE(gVortexa->setEffectPosition(handle, home));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The limit is 32767 on an axis, with the limit itself accepted: -32767.5 is refused although
    // it is just half a unit beyond. NaN must be refused too, which a plain test for being too
    // large would miss, since comparisons with NaN are false.
    const struct {
        CVector position;
        bool taken;
    } cases[] = {
        {CVector(40000.0f, 0.0f, 0.0f), false},   {CVector(0.0f, -32767.5f, 0.0f), false},
        {CVector(0.0f, 0.0f, nan), false},        {CVector(32767.0f, -32767.0f, 5.0f), true},
    };
    for (const auto& c : cases) {
        // Position and state are reset directly, not through the setter, because the setter would
        // wake the instance and hide whether the case under test did.
        instance->position = home;
        instance->state = CEffectInstance::eState_Hibernating;
        EXPECT_TRUE(gVortexa->setEffectPosition(handle, c.position));
        EXPECT_EQ(instance->position == c.position, c.taken) << c.position.x << ", " << c.position.y;
        // For NaN this is the telling check, because a position holding NaN compares unequal to
        // itself whatever was stored.
        EXPECT_EQ(instance->state,
                  c.taken ? CEffectInstance::eState_Active : CEffectInstance::eState_Hibernating);
    }

    // A refused position still lets the orientation through, which wakes.
    instance->position = home;
    instance->state = CEffectInstance::eState_Hibernating;
    EXPECT_TRUE(gVortexa->setEffectPositionAndOrientation(handle, CVector(40000.0f, 0.0f, 0.0f),
                                                          CEulerAngles(0.0f, 1.5707964f, 0.0f)));
    EXPECT_EQ(instance->position, home);
    EXPECT_EQ(instance->state, CEffectInstance::eState_Active);
    // A quarter turn about the vertical axis: the sine is 1 and lands in row 0 column 2, its
    // negative in row 2 column 0, and the cosines vanish. The tolerance is needed because the
    // cosine of the float nearest to half pi is not quite zero.
    const float expected[3][3] = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(instance->orientation.m[r][c], expected[r][c], 1e-6f) << r << "," << c;
        }
    }
    // Pitch and bank fill the other entries by their rows.
    gVortexa->setEffectOrientation(handle, CEulerAngles(0.5f, 0.0f, 0.25f));
    EXPECT_NEAR(instance->orientation.m[1][2], -std::sin(0.5f), 1e-6f);
    EXPECT_NEAR(instance->orientation.m[1][0], std::cos(0.5f) * std::sin(0.25f), 1e-6f);
    EXPECT_NEAR(instance->orientation.m[0][1], -std::sin(0.25f), 1e-6f);

    // Duration and detaching change nothing about sleep; attaching and matrices wake.
    const CVector followed(4.0f, 5.0f, 6.0f);
    // The attach case comes last because it leaves the instance following a vector, which would
    // otherwise carry over into the detach case.
    const struct {
        const char* what;
        std::function<bool()> call;
        bool wakes;
    } wakeCases[] = {
        {"duration", [&] { return gVortexa->setEffectDuration(handle, 0.0f); }, false},
        {"detach", [&] { return gVortexa->detachEffect(handle); }, false},
        {"matrix", [&] { return gVortexa->setEffectOrientation(handle, kMatrixIdentity); }, true},
        {"attach", [&] { return gVortexa->attachEffectPositionAndOrientation(handle, &followed, nullptr); }, true},
    };
    for (const auto& c : wakeCases) {
        instance->state = CEffectInstance::eState_Hibernating;
        EXPECT_TRUE(c.call()) << c.what;
        EXPECT_EQ(instance->state == CEffectInstance::eState_Active, c.wakes) << c.what;
    }
}

// Attaching stores pointers, not values, and each process reads through them. The followed objects
// must outlive the attachment or be detached first; here they are locals that live as long as the
// test.
TEST_F(EffectManager, AttachedInstancesFollowEachProcess)
{
    const int handle = start("plain");
    CEffectInstance* const instance = live(handle);
    CVector position(1.0f, 2.0f, 3.0f);
    CMatrix turned;
    turned.genMatrix(CEulerAngles(0.0f, 1.0f, 0.0f));
    // Kind 1 with no orientation follows the position only.
    instance->orientation = kMatrixIdentity;
    gVortexa->attachEffectPositionAndOrientation(handle, &position, nullptr);
    // Changed after attaching, so the instance can hold these numbers only by reading the vector
    // again during process.
    position = CVector(7.0f, 8.0f, 9.0f);
    gVortexa->process(0.1f, 0);
    EXPECT_EQ(instance->position, position);
    EXPECT_TRUE(instance->orientation == kMatrixIdentity);
    // The effect frame takes the followed placement in the same frame.
    EXPECT_EQ(instance->frameInstances.getFrameInstance(0)->localToWorld.getTranslation(), position);

    // Kind 2: translation row and axis rows as columns.
    CXForm transform;
    transform.setupLocalToParent(CVector(-1.0f, 0.0f, 4.0f), CEulerAngles(0.3f, 0.2f, 0.1f));
    gVortexa->attachEffectPositionAndOrientation(handle, &transform);
    gVortexa->process(0.1f, 0);
    EXPECT_EQ(instance->position, CVector(-1.0f, 0.0f, 4.0f));
    // The transform keeps its axes as rows and the instance keeps them as columns, so following
    // means transposing the rotation part. The three unequal angles make the matrix asymmetric, so
    // a plain copy would not pass.
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(instance->orientation.getColumn(axis), transform.getRow(axis));
    }

    // Kind 4 follows like kind 1 and keeps the model for emitters.
    CDeformableModelInstance model;
    gVortexa->attachEffectToDeformableModel(handle, &model, &position, &turned);
    gVortexa->process(0.1f, 0);
    EXPECT_EQ(instance->attachment, CEffectInstance::eAttachment_WholeDeformableModel);
    EXPECT_EQ(instance->attachModel, &model);
    EXPECT_TRUE(instance->orientation == turned);

    // The tag's name is kept to its field (following a tag needs a bound model: EffectOnBone).
    gVortexa->attachEffectToDeformableModelTag(handle, &model, &position, &turned, "a_tag_name_longer_than_23_chars");
    EXPECT_STREQ(instance->attachTag, "a_tag_name_longer_than_");

    // Detached, it keeps the last placement.
    gVortexa->attachEffectPositionAndOrientation(handle, &position, nullptr);
    gVortexa->process(0.1f, 0);
    gVortexa->detachEffect(handle);
    // Moving the vector after detaching shows that the pointer was dropped: the instance stays at
    // 7, 8, 9, which it took in the process before.
    position = CVector(0.0f, 0.0f, 0.0f);
    gVortexa->process(0.1f, 0);
    EXPECT_EQ(instance->position, CVector(7.0f, 8.0f, 9.0f));
}

// The variable definitions belong to the effect and are shared, but the values live in each
// instance. Names are matched without regard to case, and both the name and the kind of value must
// fit.
TEST_F(EffectManager, CodeInputsSetOnlyTheirKindInTheirInstance)
{
    const int one = start("inputs");
    const int two = start("inputs");
    const CEffect* const effect = gVortexa->getEffect("inputs");
    // The static casts hold only because the variables were written as types 8 and 18. Changing
    // those types in the effect description makes these casts undefined behaviour rather than a
    // test failure.
    const auto* const heat = static_cast<const CFloatCodeInput*>(effect->getVariableFromName("heat"));
    const auto* const wind = static_cast<const CVectorCodeInput*>(effect->getVariableFromName("wind"));
    EXPECT_TRUE(gVortexa->setEffectCodeInput(one, "HEAT", 42.0f));
    EXPECT_EQ(live(one)->getCodeInputValue(heat), 42.0f);
    EXPECT_EQ(live(two)->getCodeInputValue(heat), 0.0f);
    EXPECT_TRUE(gVortexa->setEffectCodeInput(one, "wind", CVector(1.0f, 0.0f, 0.0f)));
    EXPECT_EQ(live(one)->getCodeInputValue(wind), CVector(1.0f, 0.0f, 0.0f));
    EXPECT_TRUE(gVortexa->setEffectCodeInput(one, "Turn", CEulerAngles(0.1f, 0.2f, 0.3f)));
    EXPECT_FALSE(gVortexa->setEffectCodeInput(one, "Heat", CVector(1.0f, 0.0f, 0.0f)));
    EXPECT_FALSE(gVortexa->setEffectCodeInput(one, "Wind", 1.0f));
    EXPECT_FALSE(gVortexa->setEffectCodeInput(one, "Turn", 1.0f));
    EXPECT_FALSE(gVortexa->setEffectCodeInput(one, "Cold", 1.0f));
    // Read again after the refused calls, including a vector offered to this very input, to show
    // that a refusal leaves the stored value alone.
    EXPECT_EQ(live(one)->getCodeInputValue(heat), 42.0f);
}

// A stream that keeps what is printed.
struct STextOut : COutStream {
    int putChar(unsigned char c) override
    {
        text += static_cast<char>(c);
        return 0;
    }
    // The text is appended by count, not up to a terminator, because the data need not end in a
    // zero. Returning the full count reports that everything was taken.
    int write(const void* data, int count) override
    {
        text.append(static_cast<const char*>(data), static_cast<size_t>(count));
        return count;
    }
    std::string text;
};

// The verbose form prints a heading, one line per effect and the total, while the brief form
// prints just the total. The brief one goes through the facade, so its forwarding is covered as
// well.
TEST_F(EffectManager, MemoryReportListsEachEffectAndAlwaysTheTotal)
{
    std::string expected = "-- Vortexa ---------------------------------------\n";
    char line[128];
    snprintf(line, sizeof line, "%-40s  %10s\n", "Name", "Bytes");
    expected += line;
    int total = 0;
    for (const char* name : {"plain", "timed", "sparks", "inputs"}) {
        const int size = gVortexa->getEffect(name)->getMemorySizeInBytes();
        // The sum is kept in bytes and divided by 1024 once for the total line. Adding the rounded
        // kilobyte figures instead could differ in the last decimal.
        total += size;
        snprintf(line, sizeof line, "%-40s  %8.2fK\n", name, size / 1024.0);
        expected += line;
    }
    expected += "--------------\n";
    snprintf(line, sizeof line, "%-40s  %8.2fKB\n", "Total for 4 Vortexa (.VXA) particle effects", total / 1024.0);
    const std::string totalLine = line;
    STextOut verbose;
    gVortexa->getMemoryUsageReport(verbose, true);
    EXPECT_EQ(verbose.text, expected + totalLine);
    STextOut brief;
    gFx.getMemoryUsageReport(brief, false);
    EXPECT_EQ(brief.text, totalLine);
}

struct SText {
    int x;
    int y;
    u32 colour;
    std::string text;
    // Comparing all fields lets the whole overlay be checked as one vector, so a missing, extra or
    // reordered text fails too.
    bool operator==(const SText& other) const
    {
        return x == other.x && y == other.y && colour == other.colour && text == other.text;
    }
};

std::ostream& operator<<(std::ostream& out, const SText& t)
{
    // Colours are printed in hexadecimal to match how they are written in the expectations. The
    // stream is set back to decimal afterwards, or the numbers printed next would come out in
    // hexadecimal as well.
    return out << "(" << t.x << ", " << t.y << ", " << std::hex << t.colour << std::dec << ", \"" << t.text << "\")";
}

TEST_F(EffectManager, OverlayDrawsTheSummaryAndOneLinePerGroupZeroInstance)
{
    CDisplayList list;
    list.reset();
    // The overlay is off by default and adds nothing, even when asked to draw.
    gVortexa->addDebugToDisplayList(list);
    EXPECT_EQ(list.getNode2DCount(), 0);

    const int sparks = start("sparks");
    const int hidden = start("plain", 1);
    const int timed = start("timed");
    (void)hidden;
    gVortexa->setEffectPosition(timed, CVector(1.25f, -2.0f, 300.0f));
    gVortexa->process(0.5f, 0);
    // Released after the process, not before: a process following the release would free the
    // instance, and the overlay would have no released line to show.
    gVortexa->releaseEffect(sparks);
    gVortexa->showDebug = true;
    gVortexa->addDebugToDisplayList(list);

    std::vector<SText> texts;
    for (int i = 0; i < list.getNode2DCount(); ++i) {
        const SDisplayListNode2D* const node = list.getNode2D(i);
        EXPECT_EQ(node->layer, CVortexa::kDebugTextPriority);
        const auto* const prim = static_cast<const CDisplayListPrim_Text2D*>(node->userData);
        EXPECT_EQ(prim->type, eDLPrim_Text2D);
        EXPECT_EQ(prim->shadowColour, 0xFF000000u);
        // The text is copied into a string, so the list can be reset later without affecting what
        // was collected.
        texts.push_back({prim->x, prim->y, prim->colour, prim->text});
    }
    int cachedBytes = 0;
    for (const char* name : {"plain", "timed", "sparks", "inputs"}) {
        cachedBytes += gVortexa->getEffect(name)->getMemorySizeInBytes();
    }
    // The instance in group 1 is left out, matching the active count of 2 that the overlay shows
    // for group 0.
    const int heapBytes = live(sparks)->getInstanceMemoryUsed() + live(timed)->getInstanceMemoryUsed();
    char value[128];
    // Without a game or a debug font the overlay starts at the corner with 16-pixel lines and
    // 8-pixel characters.
    std::vector<SText> expected;
    // Colours carry alpha in the top byte, so FF there means opaque, the same as in the shadow
    // colour checked above. Rows are 16 pixels apart: summary at 0 and 16, headings at 32, and
    // instances from 48 down.
    const u32 label = 0xFF2040F0u;
    const u32 white = 0xFFFFFFFFu;
    expected.push_back({0, 0, label, "Cached effects"});
    snprintf(value, sizeof value, "%d (%.2fKB)", 4, cachedBytes / 1024.0);
    expected.push_back({200, 0, white, value});
    expected.push_back({750, 0, label, "Process"});
    expected.push_back({900, 0, white, "0.0000 ms"});
    expected.push_back({0, 16, label, "Active effects"});
    snprintf(value, sizeof value, "%d (%.2fKB of %.2fKB)", 2, heapBytes / 1024.0, 1024.0);
    expected.push_back({200, 16, white, value});
    expected.push_back({750, 16, label, "Render"});
    // A render time of -1 stands for not measured: nothing has been added for drawing in this
    // test, so the value has not been replaced.
    expected.push_back({900, 16, white, "-1.0000 ms"});
    expected.push_back({0, 32, label, "Handle"});
    expected.push_back({48, 32, label, "Name"});
    expected.push_back({176, 32, label, "State"});
    expected.push_back({224, 32, label, "Age (s)"});
    expected.push_back({272, 32, label, "Position"});
    // Newest first.
    snprintf(value, sizeof value, "%08X", timed);
    expected.push_back({0, 48, white, value});
    expected.push_back({48, 48, 0xFFFFFF80u, "timed"});
    expected.push_back({176, 48, 0xFF20F040u, "Active"});
    expected.push_back({224, 48, white, "0.5"});
    // Values are shown with one decimal. 1.25 has an exact binary form halfway between two
    // results, and rounding to the even digit gives 1.2, not 1.3.
    expected.push_back({272, 48, white, "1.2, -2.0, 300.0"});
    snprintf(value, sizeof value, "%08X", sparks);
    expected.push_back({0, 64, white, value});
    expected.push_back({48, 64, 0xFFFFFF80u, "sparks"});
    expected.push_back({176, 64, 0xFFF02020u, "Released"});
    expected.push_back({224, 64, white, "0.5"});
    expected.push_back({272, 64, white, "0.0, 0.0, 0.0"});
    EXPECT_EQ(texts, expected);

    // At most 22 instance lines.
    for (int i = 0; i < 30; ++i) {
        start("plain");
    }
    list.reset();
    gVortexa->addDebugToDisplayList(list);
    // The two summary rows hold 4 texts each and the heading row 5, which makes 13. There are 32
    // instances in group 0, but 22 lines of 5 texts are drawn, so the total is 123.
    EXPECT_EQ(list.getNode2DCount(), 13 + 22 * 5);
}

TEST(EffectText, RenderTextFormatsIntoItsBufferAndCutsTheQueuedCopy)
{
    CDisplayList list;
    list.reset();
    // Longer than the queued text can be, and the format adds an exclamation mark after it. The
    // cut must therefore drop the mark and leave kMaxText - 1 characters with room for the
    // terminator.
    const std::string longText(2000, 'x');
    CVortexa::renderText(&list, 3, 4, nullptr, 0x11223344u, 0x55667788u, "%s!", longText.c_str());
    ASSERT_EQ(list.getNode2DCount(), 1);
    const auto* const prim = static_cast<const CDisplayListPrim_Text2D*>(list.getNode2D(0)->userData);
    EXPECT_EQ(std::string(prim->text), std::string(CDisplayListPrim_Text2D::kMaxText - 1, 'x'));
    EXPECT_EQ(prim->x, 3);
    EXPECT_EQ(prim->y, 4);
    EXPECT_EQ(prim->colour, 0x11223344u);
    EXPECT_EQ(prim->shadowColour, 0x55667788u);
    // Without a list or a font nothing is drawn and nothing overruns.
    CVortexa::renderText(nullptr, 0, 0, nullptr, 0, 0, "%s", longText.c_str());
}

// Uses no fixture because the first calls must run before any manager exists. It therefore has to
// clear the manager itself at the end.
TEST(EffectFacade, ForwardsToTheManagerOrFailsWithoutOne)
{
    // Without a manager the facade answers with the ordinary failure values, so game code can call
    // it before start-up without checking first.
    EXPECT_EQ(gFx.startEffect("plain", 0, true), 0);
    EXPECT_FALSE(gFx.isEffectActive(1));
    EXPECT_FALSE(gFx.releaseEffect(1));
    ASSERT_TRUE(CVortexa::InitSDM());
    // The manager exists without its heap until start-up initialises it, from the general heaps.
    EXPECT_EQ(gVortexa->getHeapBlock(), nullptr);
    gVortexa->init();
    ASSERT_NE(gVortexa->getHeapBlock(), nullptr);
    EXPECT_TRUE(isMem2Address(gVortexa->getHeapBlock()));
    feed("plain", plainEffect());
    gVortexa->cacheEffectUngracefully("plain");
    const int handle = gFx.startEffect("plain", 0, true);
    // The slot is masked out of the comparison because only the serial is fixed: the first start
    // on a new manager gets serial 1, whichever slot it takes.
    EXPECT_EQ(handle, (handle & 0xFFFF0000) | 1);
    EXPECT_TRUE(gFx.setEffectPositionAndOrientation(handle, CVector(1.0f, 0.0f, 0.0f), kZeroEulerAngles));
    EXPECT_EQ(gVortexa->getInstance(handle)->position, CVector(1.0f, 0.0f, 0.0f));
    EXPECT_TRUE(gFx.releaseEffect(handle));
    gFx.process(0.1f, 0);
    EXPECT_FALSE(gFx.isEffectActive(handle));
    gFx.resetEffectCache();
    EXPECT_EQ(gVortexa->getCachedEffectCount(), 0);
    CVortexa::ClearSDM();
}

}  // namespace

namespace {

// A drawing module for the drawing tests: a unit box at a set place, counting its renders.
struct SDrawingModule : CVortexaModule {
    // The module has to announce that it draws through its flags, which is separate from
    // overriding render.
    SDrawingModule() { moduleFlags |= kVortexaModuleFlag_Draws; }
    int getType() const override { return 2; }
    void calculateBoundingBox(CBoundingBox3D& box, CEffectInstance*) override
    {
        // The box depends on the module's own position and ignores the instance, so moving an
        // instance does not move it. Tests that want a module out of sight must change this
        // position.
        box = CBoundingBox3D(at - CVector(0.5f, 0.5f, 0.5f), at + CVector(0.5f, 0.5f, 0.5f));
    }
    int getDisplayListFlags() override { return displayFlags; }
    // Records the module's index, so the list shows both how many modules rendered and in which
    // order.
    void render(SDisplayListCallbackInfo*, CEffectInstance*) override { order.push_back(index); }
    CVector at = kZeroVector;
    s32 displayFlags = CDisplayListNode::kFlagTransparent;
    // Shared by every module of this kind, because the manager creates them and a test has no list
    // of its own to hand over. It outlives single tests and must be cleared before each.
    static std::vector<int> order;
};
std::vector<int> SDrawingModule::order;

CVortexaModule* makeDrawingModule()
{
    return new SDrawingModule;
}

// Moves the renderer's frame number on as each presented frame does, and puts it back at the end.
struct SNextFrames {
    SNextFrames() : saved(gFrameNumber) {}
    // Restoring in the destructor also covers a failed ASSERT, which returns from the test early
    // and would otherwise leave later tests with a shifted frame number.
    ~SNextFrames() { gFrameNumber = saved; }
    void next() const { ++gFrameNumber; }
    u32 saved;
};

class EffectDrawing : public EffectManager {
protected:
    void SetUp() override
    {
        // The maker has to be registered before "drawn" is fed and cached, since its type 2
        // modules can be created only through it.
        setVortexaModuleMaker(2, makeDrawingModule);
        EffectManager::SetUp();
        SEffectFileDesc drawn;
        drawn.modules = {SEffectModuleDesc{2, {}, ""}, SEffectModuleDesc{2, {}, ""}};
        drawn.modules[0].type = 2;
        drawn.modules[1].type = 2;
        drawn.root.children = {0, 1};
        // Unusual enough to be recognised later as the sort bias of the display list node.
        drawn.sortValue = 3.0f;
        feed("drawn", drawn);
        gVortexa->cacheEffectUngracefully("drawn");
        // Only the space within 10 of the origin can be seen.
        CConvexPolyhedron room;
        room.setToBox(CBoundingBox3D(CVector(-10.0f, -10.0f, -10.0f), CVector(10.0f, 10.0f, 10.0f)));
        list.reset();
        // Both volumes are set because the drawing code is given a list that the renderer would
        // normally have prepared. ASSERT stops the set-up here, as visibility tests mean nothing
        // without valid volumes.
        ASSERT_TRUE(list.masterClipVolume.setup(room));
        ASSERT_TRUE(list.visibleVolume.setup(room));
        SDrawingModule::order.clear();
    }
    void TearDown() override
    {
        // The manager goes first, while the maker that built its modules is still registered. The
        // drawing switch is restored in case a test stopped after turning it off.
        EffectManager::TearDown();
        setVortexaModuleMaker(2, nullptr);
        g_DrawParticles = true;
    }

    CDisplayList list;
};

// Sleep is for instances that nothing would miss: out of sight, without a duration, without code
// inputs and not attached. Each of the other three handles breaks exactly one of these conditions,
// so each must stay active.
TEST_F(EffectDrawing, OffScreenEndlessFreeEffectsSleepUnlessDrawingIsOff)
{
    const CVector far(100.0f, 0.0f, 0.0f);
    const int plain = start("plain");
    const int timed = start("timed");
    const int inputs = start("inputs");
    const int attached = start("plain");
    for (const int handle : {plain, timed, inputs, attached}) {
        gVortexa->setEffectPosition(handle, far);
    }
    gVortexa->attachEffectPositionAndOrientation(attached, &far, nullptr);

    // With drawing off, visibility is not judged at all. If it were, everything would fall asleep
    // while hidden and be found frozen when drawing came back.
    g_DrawParticles = false;
    gFx.addToDisplayList(list);
    EXPECT_EQ(live(plain)->state, CEffectInstance::eState_Active);
    EXPECT_EQ(gVortexa->renderTime, -1.0f);

    g_DrawParticles = true;
    gFx.addToDisplayList(list);
    EXPECT_EQ(live(plain)->state, CEffectInstance::eState_Hibernating);
    for (const int handle : {timed, inputs, attached}) {
        EXPECT_EQ(live(handle)->state, CEffectInstance::eState_Active);
    }
    EXPECT_EQ(gVortexa->renderTime, 0.0f);
    // Asleep, it is not processed; a position it may take wakes it.
    gVortexa->process(1.0f, 0);
    // The age is still 0 after a whole second, so sleeping saves the processing and does not
    // merely skip drawing. The effect goes on from where it stopped when woken.
    EXPECT_EQ(live(plain)->age, 0.0f);
    gVortexa->setEffectPosition(plain, CVector(40000.0f, 0.0f, 0.0f));
    EXPECT_EQ(live(plain)->state, CEffectInstance::eState_Hibernating);
    gVortexa->setEffectPosition(plain, kZeroVector);
    EXPECT_EQ(live(plain)->state, CEffectInstance::eState_Active);
    gFx.addToDisplayList(list);
    EXPECT_EQ(live(plain)->state, CEffectInstance::eState_Active);
    // None of these four effects has a module that draws, so even the visible one adds no node.
    EXPECT_EQ(list.getNodeCount(), 0);
}

TEST_F(EffectDrawing, VisibleModulesShareOneNodeFarthestFirstAndSleepersWakeWhenTheirBoxIsSeen)
{
    int calls = 0;
    const int handle = start("drawn");
    ASSERT_NE(handle, 0);
    // The lambda captures nothing and gets the counter through the data pointer, so that counter
    // must live as long as the instance can be drawn. The alpha it sets shows that the callback
    // runs on the real node before the caller sees it.
    gVortexa->setEffectSetupDisplayListChainDataCallback(
        handle, [](CDisplayList&, CDisplayListNode* node, void* data) { ++*static_cast<int*>(data); node->alpha = 0.5f; },
        &calls);
    CEffect* const effect = gVortexa->getEffect("drawn");
    auto* const near = static_cast<SDrawingModule*>(effect->getModuleFromIndex(0));
    auto* const far = static_cast<SDrawingModule*>(effect->getModuleFromIndex(1));
    near->at = kZeroVector;
    far->at = CVector(0.0f, 0.0f, 8.0f);
    // From z = -5 the module at the origin is 5 away and the one at z = 8 is 13 away. Drawing far
    // before near gives the order 1, 0, the reverse of the index order, so index order alone would
    // not pass.
    CMini3D::setViewPosition(CVector(0.0f, 0.0f, -5.0f));
    gFx.addToDisplayList(list);
    ASSERT_EQ(list.getNodeCount(), 1);
    CDisplayListNode* const node = list.getNode(0);
    EXPECT_EQ(node->sortBias, 3.0f);
    EXPECT_EQ(node->alpha, 0.5f);
    EXPECT_EQ(calls, 1);
    // The callback is run by hand in place of the renderer. Modules are rendered at this point,
    // not while the list is being built, so the order list is empty until now.
    SDisplayListCallbackInfo info{};
    info.node = node;
    info.displayList = &list;
    node->callback(&info);
    EXPECT_EQ(SDrawingModule::order, (std::vector<int>{1, 0}));

    // Out of sight in the next frame: no node; asleep, it wakes once its last box is seen again.
    const SNextFrames frames;
    // The frame number must move on, because an instance seen by any view in the current frame is
    // kept awake. Without this step it would not fall asleep below.
    frames.next();
    near->at = CVector(50.0f, 0.0f, 0.0f);
    far->at = CVector(60.0f, 0.0f, 0.0f);
    // Written directly, since the setter counts as a move and would affect the sleep state being
    // tested.
    live(handle)->position = CVector(50.0f, 0.0f, 0.0f);
    list.reset();
    ASSERT_TRUE(list.masterClipVolume.setup([] {
        CConvexPolyhedron room;
        room.setToBox(CBoundingBox3D(CVector(-10.0f, -10.0f, -10.0f), CVector(10.0f, 10.0f, 10.0f)));
        return room;
    }()));
    list.visibleVolume = list.masterClipVolume;
    gFx.addToDisplayList(list);
    EXPECT_EQ(list.getNodeCount(), 0);
    EXPECT_EQ(live(handle)->state, CEffectInstance::eState_Hibernating);
    frames.next();
    near->at = kZeroVector;
    // The module is back in view, but a sleeping instance is judged by the box it stored before
    // falling asleep. Module boxes are not computed again during sleep, so this alone does not
    // wake it.
    gFx.addToDisplayList(list);
    EXPECT_EQ(live(handle)->state, CEffectInstance::eState_Hibernating);
    frames.next();
    // Replacing the stored box with one around the origin is what wakes it. It is drawn in the
    // same call, so there is no frame in which it is awake but absent.
    live(handle)->boundingBox = CBoundingBox3D(CVector(-1.0f, -1.0f, -1.0f), CVector(1.0f, 1.0f, 1.0f));
    gFx.addToDisplayList(list);
    EXPECT_EQ(live(handle)->state, CEffectInstance::eState_Active);
    EXPECT_EQ(list.getNodeCount(), 1);
}

// Split screen: the first view sees the endless effect at the origin, the second looks elsewhere.
// Whichever view draws last, the effect stays awake and ages with the frames.
TEST_F(EffectDrawing, AnEffectOnlyOneOfTwoViewsSeesKeepsRunning)
{
    CDisplayList elsewhere;
    elsewhere.reset();
    CConvexPolyhedron far;
    // This volume covers x from 90 to 110, while the other list sees -10 to 10, so the effect at
    // the origin is in sight of exactly one view.
    far.setToBox(CBoundingBox3D(CVector(90.0f, -10.0f, -10.0f), CVector(110.0f, 10.0f, 10.0f)));
    ASSERT_TRUE(elsewhere.masterClipVolume.setup(far));
    ASSERT_TRUE(elsewhere.visibleVolume.setup(far));
    const SNextFrames frames;
    for (const bool seeingViewFirst : {true, false}) {
        SCOPED_TRACE(seeingViewFirst);
        const int handle = start("drawn");
        ASSERT_NE(handle, 0);
        for (int frame = 0; frame < 10; ++frame) {
            gVortexa->process(0.1f, 0);
            gFx.addToDisplayList(seeingViewFirst ? list : elsewhere);
            gFx.addToDisplayList(seeingViewFirst ? elsewhere : list);
            // Moved on once after both views, because they belong to the same frame. Stepping
            // between them would make the unseeing view look like a frame in which nobody saw the
            // effect.
            frames.next();
        }
        // Ten steps of 0.1 add up to 1 only if no process was skipped; a single frame asleep would
        // leave 0.9. The tolerance covers the rounding of the repeated sum.
        EXPECT_NEAR(live(handle)->age, 1.0f, 1e-5f);
        EXPECT_EQ(live(handle)->state, CEffectInstance::eState_Active);
        gVortexa->killEffect(handle);
    }
}

// Counts the nodes added for one instance through its set-up callback.
void countNode(CDisplayList&, CDisplayListNode*, void* data)
{
    ++*static_cast<int*>(data);
}

// The callbacks count nodes per instance, which a plain node count could not do, since it would
// not tell which group a node came from.
TEST_F(EffectDrawing, EachGroupIsDrawnOnItsOwnAndTheFacadeDrawsGroupZero)
{
    int nodes[2] = {0, 0};
    const int handles[2] = {start("drawn", 0), start("drawn", 1)};
    for (int group = 0; group < 2; ++group) {
        ASSERT_NE(handles[group], 0);
        gVortexa->setEffectSetupDisplayListChainDataCallback(handles[group], countNode, &nodes[group]);
    }
    gVortexa->addToDisplayList(list, 1);
    EXPECT_EQ(nodes[0], 0);
    EXPECT_EQ(nodes[1], 1);
    gFx.addToDisplayList(list);
    EXPECT_EQ(nodes[0], 1);
    EXPECT_EQ(nodes[1], 1);
}

TEST_F(EffectDrawing, AModuleUnderADisabledParentIsNotDrawn)
{
    // Module 1 hangs under module 0, which is switched off after the node was built.
    SEffectFileDesc nested;
    nested.modules = {SEffectModuleDesc{2, {}, ""}, SEffectModuleDesc{2, {}, ""}};
    // The root lists module 0 alone, so module 1 can be reached only through its parent.
    nested.modules[0].record.children = {1};
    nested.root.children = {0};
    feed("nested", nested);
    gVortexa->cacheEffectUngracefully("nested");
    ASSERT_NE(start("nested"), 0);
    gFx.addToDisplayList(list);
    ASSERT_EQ(list.getNodeCount(), 1);
    CDisplayListNode* const node = list.getNode(0);
    SDisplayListCallbackInfo info{};
    info.node = node;
    info.displayList = &list;
    node->callback(&info);
    // Shows first that both modules draw while enabled, so that the empty list later can be put
    // down to the switch.
    ASSERT_EQ(SDrawingModule::order.size(), 2u);

    SDrawingModule::order.clear();
    // The flag sits on the effect's module, which all instances share. The same node is run again
    // afterwards, so the flag has to be checked while rendering, up through the parents: module 1
    // itself is still enabled.
    gVortexa->getEffect("nested")->getModuleFromIndex(0)->enabled = false;
    node->callback(&info);
    EXPECT_TRUE(SDrawingModule::order.empty());
}

// The two bits combine in opposite ways over the modules in sight: unlit (0x40) needs all of them,
// the mark (0x80) needs one. For example, unlit with unlit and marked gives 0xC0, while unlit with
// a lit one gives 0.
TEST_F(EffectDrawing, TheNodeIsUnlitWhenEverySeenModuleIsAndMarkedWhenAnyIs)
{
    const s32 unlit = CDisplayListNode::kFlagTransparent | CDisplayListNode::kFlagUnlit;
    const s32 plain = CDisplayListNode::kFlagTransparent;
    const s32 marked = CDisplayListNode::kFlagTransparent | 0x80;
    struct Case {
        const char* what;
        s32 nearFlags;
        s32 otherFlags;
        float otherX;
        s32 node;
    } const cases[] = {
        {"both unlit", unlit, unlit, 0.0f, 0x40},
        {"one lit", unlit, plain, 0.0f, 0},
        {"one marked", unlit, marked | CDisplayListNode::kFlagUnlit, 0.0f, 0xC0},
        {"a lit marked one out of sight counts for nothing", unlit, marked, 50.0f, 0x40},
    };
    CEffect* const effect = gVortexa->getEffect("drawn");
    auto* const near = static_cast<SDrawingModule*>(effect->getModuleFromIndex(0));
    auto* const other = static_cast<SDrawingModule*>(effect->getModuleFromIndex(1));
    const int handle = start("drawn");
    ASSERT_NE(handle, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        near->displayFlags = c.nearFlags;
        other->displayFlags = c.otherFlags;
        // At x = 50 the module is outside the visible space. It then neither clears the unlit bit
        // by being lit nor adds its mark, which leaves 0x40.
        other->at = CVector(c.otherX, 0.0f, 0.0f);
        // Nodes pile up in one list across the cases, so each case looks at the node added at the
        // old count instead of resetting the list and setting its volumes again.
        const int before = list.getNodeCount();
        gFx.addToDisplayList(list);
        ASSERT_EQ(list.getNodeCount(), before + 1);
        EXPECT_EQ(list.getNode(before)->flags & 0xC0, c.node);
    }
}

}  // namespace

namespace {

// An instance takes memory in more than one step, so a start can fail halfway. The test leaves
// room for the first step alone and checks that what was taken is returned.
TEST_F(EffectManager, AStartWhoseCodeInputsTheHeapCannotHoldFailsAndGivesItAllBack)
{
    // Fill the effect heap, then leave room for the effect frame alone.
    std::vector<void*> blocks;
    for (void* block = gVortexaHeap.allocMemory(256); block != nullptr; block = gVortexaHeap.allocMemory(256)) {
        blocks.push_back(block);
    }
    // The second pass uses up gaps too small for 256 bytes, which could otherwise serve the code
    // inputs and let the start succeed.
    while (void* const small = gVortexaHeap.allocMemory(128)) {
        blocks.push_back(small);
    }
    ASSERT_FALSE(blocks.empty());
    // The first block came from the 256-byte pass, so this opens a single gap of known size. It is
    // also removed from the vector, or the clean-up would free it twice.
    gVortexaHeap.freeMemory(blocks.front());
    blocks.erase(blocks.begin());
    // Taken after the gap is opened, so an equal count after the failed start means that no
    // allocation was left behind.
    const int used = gVortexaHeap.getCount();
    EXPECT_EQ(start("inputs"), 0);
    EXPECT_EQ(gVortexa->getInstanceCount(), 0);
    EXPECT_EQ(gVortexaHeap.getCount(), used);
    // Without code inputs the same room is enough.
    EXPECT_NE(start("plain"), 0);
    // Gives the plain instance's memory back before the blocks are freed, so the consistency check
    // looks at a heap that has been through the failure, a success and a full release.
    gVortexa->resetEffectInstances();
    for (void* block : blocks) {
        gVortexaHeap.freeMemory(block);
    }
    EXPECT_TRUE(gVortexaHeap.checkConsistency());
}

}  // namespace
