// Effect streams: the container, forward references, the module tree and its checks, frames, instance
// set-up and the render order.
#include "effects/vortexa.h"
#include "effects/vortexa_effect.h"
#include "effects/vortexa_ref_frames.h"
#include "foundation/memory/garbage_heap.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/str_list.h"
#include "tests/support/console_heaps.h"
#include "tests/support/disc_folder.h"
#include "tools/lib/archives/package_writer.h"
#include "tools/lib/effect/effect_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A module kind for the tests: it may draw, may refuse set-up, and counts the instance calls.
struct STestModule : CVortexaModule {
    // Matches the number the fixture registers makeTestModule under, so a loaded record of type 1
    // becomes an STestModule.
    int getType() const override { return 1; }
    bool setupInstance(CEffectInstance* instance) override
    {
        // Counted before the refusal is looked at, so a refused set-up still shows in setups.
        ++setups;
        // With failSetup on, the base set-up is skipped altogether and the module reports failure
        // without having touched the instance.
        return !failSetup && CVortexaModule::setupInstance(instance);
    }
    void killInstance(CEffectInstance* instance) override
    {
        // Counts calls, not successful set-ups: an instance's destruction also reaches modules
        // that were never set up for it.
        ++kills;
        CVortexaModule::killInstance(instance);
    }
    void process(float dt, CEffectInstance* instance) override
    {
        // The count goes up before the base class decides anything, so a disabled module that is
        // called still shows one call.
        ++processes;
        CVortexaModule::process(dt, instance);
    }
    int processes = 0;
    bool failSetup = false;
    int setups = 0;
    int kills = 0;
};

// Each call gives a new module as a raw pointer. The effect it is added to takes charge of it; no
// test deletes one.
CVortexaModule* makeTestModule()
{
    return new STestModule;
}

// Registers the test module for type 1 around each test and takes it away afterwards, so no later
// test finds a maker left behind. The tests' casts to STestModule rest on this registration.
class EffectFile : public ::testing::Test {
protected:
    void SetUp() override { setVortexaModuleMaker(1, makeTestModule); }
    void TearDown() override { setVortexaModuleMaker(1, nullptr); }
};

// Loads the bytes and turns the result into text: empty for success, the loader's message
// otherwise. The message is copied into the returned string before the local error goes away.
std::string load(CEffect& effect, const std::string& bytes)
{
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    return effect.loadBinary(in, error) ? "" : static_cast<const char*>(error);
}

// Uses a new effect for each description, so nothing a failed load left behind can affect the next
// case.
std::string loadError(const SEffectFileDesc& desc)
{
    CEffect effect;
    return load(effect, buildEffectFile(desc));
}

// Builds a module record that differs from the defaults in its children and link alone. A linked
// value of -1 names no module and loads without complaint.
SEffectModuleDesc module(std::vector<s32> children = {}, s32 linked = -1)
{
    SEffectModuleDesc desc;
    desc.record.children = std::move(children);
    desc.record.linked = linked;
    return desc;
}

// Module 0 names module 1 as its child and links to module 2; the root names 0 and 2.
SEffectFileDesc forwardEffect()
{
    // The baseline most tests start from. It is valid as it stands, so a test that changes one
    // field knows that field caused the error. Modules 1 and 2 follow module 0 in the stream,
    // which means its child and link can be resolved only once the whole list has been read.
    SEffectFileDesc desc;
    desc.duration = 2.5f;
    desc.sortValue = 7.0f;
    SEffectVariableDesc position;
    // Variable 0, a vector one unit along z. Frame 1 takes it as its position, which is what the
    // frame test later measures.
    position.type = 13;
    position.vectors[0][2] = 1.0f;
    desc.variables = {position};
    // In the type 4 frame, fields 0 and 1 name frames and field 2 names its position variable. In
    // the type 5 frame, field 0 names a frame and field 1 an orientation variable. Negative
    // numbers pick built-in ones, such as -2 for the world frame.
    desc.frames = {SEffectFrameDesc{3, {}}, SEffectFrameDesc{4, {0, 0, 0, -5}}, SEffectFrameDesc{5, {-2, -5, 0}}};
    desc.modules = {module({1}, 2), module(), module()};
    // Module 0 works in frame 1. The other two keep the default, for which the instance has no
    // frame to give.
    desc.modules[0].record.frame = 1;
    desc.root.children = {0, 2};
    desc.root.frame = -2;
    return desc;
}

// Runs one instance through its whole life by calling the effect directly, with no manager:
// active, released when the duration is reached, then inactive.
TEST_F(EffectFile, ProcessingWalksEnabledModulesAndEndsReleasedInstances)
{
    SEffectFileDesc desc = forwardEffect();
    desc.modules[0].record.enabled = 0;
    desc.duration = 1.0f;
    CEffect effect;
    ASSERT_EQ(load(effect, buildEffectFile(desc)), "");
    // cache() comes before setupEffectInstance in each test that sets up an instance by hand.
    effect.cache();
    CEffectInstance instance;
    // The effect heap is not set up in this test, so the instance has to take its memory from the
    // general heaps.
    instance.useEffectHeap = false;
    instance.effect = &effect;
    // startEffect would fill in the duration; an instance built by hand needs it and the active
    // state set here.
    instance.duration = effect.duration;
    instance.state = CEffectInstance::eState_Active;
    ASSERT_TRUE(effect.setupEffectInstance(&instance));
    // Set after the set-up on purpose: process works out the frames again, so frame 0 must show
    // this position.
    instance.position = CVector(1.0f, 2.0f, 3.0f);
    effect.process(0.5f, &instance);
    auto* const disabled = static_cast<STestModule*>(effect.getModuleFromIndex(0));
    auto* const below = static_cast<STestModule*>(effect.getModuleFromIndex(1));
    auto* const enabled = static_cast<STestModule*>(effect.getModuleFromIndex(2));
    // The disabled module's child was set up but never runs.
    EXPECT_EQ(below->setups, 1);
    EXPECT_EQ(below->processes, 0);
    // The call does reach the disabled module itself; the walk stops there instead of going on to
    // its child.
    EXPECT_EQ(disabled->processes, 1);
    EXPECT_EQ(enabled->processes, 1);
    EXPECT_EQ(instance.frameInstances.getFrameInstance(0)->localToWorld.getTranslation(), CVector(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(instance.state, CEffectInstance::eState_Active);
    // The duration releases it; with no particles left the next frame ends it.
    effect.process(0.5f, &instance);
    // Two steps of 0.5 bring the age to 1.0, equal to the duration, and that is enough to release
    // the instance.
    EXPECT_EQ(instance.state, CEffectInstance::eState_Released);
    effect.process(0.5f, &instance);
    EXPECT_EQ(instance.state, CEffectInstance::eState_Inactive);
    // Still 2 after the third call: the step that ends the instance does not run its modules.
    EXPECT_EQ(enabled->processes, 2);
    effect.process(0.5f, &instance);
    // Three steps of 0.5 make 1.5; the fourth, on an inactive instance, adds nothing. These sums
    // are exact in binary, so plain equality holds.
    EXPECT_EQ(instance.age, 1.5f);
}

// Calls a package handler as if the chunk had come from a package. The stream reads straight from
// payload, which therefore has to live until the handler returns, as a temporary argument does.
void feed(void (*handler)(int, const char*, CInStream&), const char* name, const std::string& payload)
{
    CInStreamMemory in(payload.data(), static_cast<int>(payload.size()));
    handler(0, name, in);
}

TEST(EffectFileDeath, OtherVersionsStop)
{
    // The versions on either side of 8. Unlike the field errors below, a wrong version ends the
    // program, hence the death test.
    for (const s32 version : {7, 9}) {
        SEffectFileDesc desc;
        desc.version = version;
        // The expected text is a regular expression, so its full stops are escaped.
        EXPECT_DEATH(loadError(desc), "Invalid effect version " + std::to_string(version) +
                                          "\\.  Current version is 8\\.");
    }
}

TEST_F(EffectFile, LoadsForwardReferencesIntoOneTree)
{
    CEffect effect;
    ASSERT_EQ(load(effect, buildEffectFile(forwardEffect())), "");
    EXPECT_EQ(effect.duration, 2.5f);
    EXPECT_EQ(effect.sortValue, 7.0f);
    ASSERT_EQ(effect.getModuleCount(), 3);
    CVortexaModule* const first = effect.getModuleFromIndex(0);
    EXPECT_EQ(first->getChildCount(), 1);
    // Module 1 hangs below module 0 while 0 and 2 hang below the root, so the parents checked here
    // show the tree's shape and not the order of the list.
    EXPECT_EQ(first->getChild(0), effect.getModuleFromIndex(1));
    EXPECT_EQ(first->linkedModule, effect.getModuleFromIndex(2));
    EXPECT_EQ(first->frame, effect.getFrames().getFrame(1));
    EXPECT_EQ(first->parent, &effect);
    EXPECT_EQ(effect.getModuleFromIndex(1)->parent, first);
    EXPECT_EQ(effect.getModuleFromIndex(2)->index, 2);
    // With three modules, 3 is the first index past the end; it gives null.
    EXPECT_EQ(effect.getModuleFromIndex(3), nullptr);
    // The root named the world frame; the effect still works in its own.
    EXPECT_EQ(effect.frame, effect.getFrames().getFrame(0));
    EXPECT_EQ(effect.getType(), 0);
    EXPECT_EQ(CVortexaModule().getType(), -1);
    // The cast holds because frame 1 was written as type 4, the child frame.
    const auto* child = static_cast<const CVxaChildFrame*>(effect.getFrames().getFrame(1));
    EXPECT_EQ(child->positionFrame, effect.getFrames().getFrame(0));
    EXPECT_EQ(child->orientFrame, effect.getFrames().getFrame(0));
    EXPECT_EQ(child->positionVariable, effect.getVariable(0));
}

// Writes the root record with different numbers of its trailing fields, to find where enabled sits
// and what it is when absent.
TEST_F(EffectFile, RootRecordMayEndAfterTheLinkedModule)
{
    struct SCase {
        s32 fields;
        s32 enabled;
        bool expectEnabled;
    };
    // Enabled is the fourth field. With 3 fields the 0 is not written and the effect stays
    // enabled; with 4 the same 0 is read and disables it. The first case shows that no trailing
    // fields at all is also accepted.
    for (const SCase& c : {SCase{0, 0, true}, SCase{3, 0, true}, SCase{4, 0, false}, SCase{5, 1, true}}) {
        SEffectFileDesc desc;
        desc.root.fields = c.fields;
        desc.root.enabled = c.enabled;
        CEffect effect;
        ASSERT_EQ(load(effect, buildEffectFile(desc)), "") << c.fields;
        EXPECT_EQ(effect.enabled, c.expectEnabled) << c.fields;
    }
}

TEST_F(EffectFile, EachBadFieldGivesItsError)
{
    struct SCase {
        const char* what;
        SEffectFileDesc desc;
        const char* error;
    };
    std::vector<SCase> cases;
    // Makes a case by applying one change to a fresh copy of the valid effect, so cases cannot
    // affect each other.
    auto add = [&](const char* what, auto change, const char* error) {
        SEffectFileDesc desc = forwardEffect();
        change(desc);
        cases.push_back({what, desc, error});
    };
    // moduleCount replaces the written count while the list keeps its three modules, so the loader
    // meets a count that does not fit the data.
    add("97 modules", [](SEffectFileDesc& d) { d.moduleCount = 97; }, "Bad effect module count 97");
    add("negative modules", [](SEffectFileDesc& d) { d.moduleCount = -2; }, "Bad effect module count -2");
    add("more modules than bytes", [](SEffectFileDesc& d) { d.moduleCount = 90; }, "Bad effect module count 90");
    add("type 0", [](SEffectFileDesc& d) { d.modules[1].type = 0; }, "Bad effect module type 0");
    add("type 32", [](SEffectFileDesc& d) { d.modules[1].type = 32; }, "Bad effect module type 32");
    add("33 children", [](SEffectFileDesc& d) { d.modules[0].record.childCount = 33; },
        "Bad effect module child count 33");
    add("negative children", [](SEffectFileDesc& d) { d.root.childCount = -2; }, "Bad effect module child count -2");
    add("child out of range", [](SEffectFileDesc& d) { d.modules[0].record.children = {3}; },
        "Bad effect module child index 3");
    // Index 0 is within range here; it is refused because module 0 names itself.
    add("own child", [](SEffectFileDesc& d) { d.modules[0].record.children = {0}; },
        "Bad effect module child index 0");
    // Module 0 already has module 1 as its child, so the root's entry for 1 is the second.
    add("child twice", [](SEffectFileDesc& d) { d.root.children = {0, 2, 1}; },
        "Effect module 1 is named as a child twice");
    // Module 0 still links to module 2, which shows that a link does not put a module in the tree;
    // only being named as a child does.
    add("not in the tree", [](SEffectFileDesc& d) { d.root.children = {0}; },
        "Effect module 2 is not in the module tree");
    // Modules 0 and 2 name each other and the root names nobody. No module is named twice, so that
    // check passes, and the loop is found because nothing leads to it from the root. Module 0 is
    // the first one reported.
    add("a loop", [](SEffectFileDesc& d) {
        d.modules[2].record.children = {0};
        d.modules[0].record.children = {1, 2};
        d.root.children = {};
    }, "Effect module 0 is not in the module tree");
    add("link out of range", [](SEffectFileDesc& d) { d.modules[0].record.linked = 3; },
        "Bad effect module link index 3");
    add("an unknown shape kind", [](SEffectFileDesc& d) { d.modules[0].record.shapeType = 0; },
        "Unknown Vortexa shape type");
    add("negative frames", [](SEffectFileDesc& d) { d.frameCount = -2; }, "Bad effect frame count -2");
    add("frames beyond the data", [](SEffectFileDesc& d) { d.frameCount = 0x7FFFFFFF; },
        "Bad effect frame count 2147483647");
    add("child frame naming no frame", [](SEffectFileDesc& d) { d.frames[1].fields[0] = 3; },
        "Effect frame 1 refers to frame 3, which does not exist");
    // Being negative is not enough to be a built-in frame: -3 resolves to nothing and is refused
    // like an index past the end.
    add("orient frame naming none", [](SEffectFileDesc& d) { d.frames[2].fields[0] = -3; },
        "Effect frame 2 refers to frame -3, which does not exist");
    // Variable 0 is a vector, and this field needs an orientation. The next case is the reverse,
    // giving an orientation where a position belongs.
    add("orient frame with a vector", [](SEffectFileDesc& d) { d.frames[2].fields[1] = 0; },
        "Effect frame 2 refers to a variable of type 13");
    add("child frame position an orientation", [](SEffectFileDesc& d) { d.frames[1].fields[2] = -5; },
        "Effect frame 1 refers to a variable of type");
    // Frames are computed in array order: one built on itself runs away, one on a later frame lags.
    add("a frame built on itself", [](SEffectFileDesc& d) { d.frames[1].fields[1] = 1; },
        "Effect frame 1 refers to frame 1, which does not come before it");
    // Frame 2 exists, so the range check passes; the order check is what refuses it.
    add("a frame built on a later one", [](SEffectFileDesc& d) { d.frames[1].fields[0] = 2; },
        "Effect frame 1 refers to frame 2, which does not come before it");
    add("an orient frame on itself", [](SEffectFileDesc& d) { d.frames[2].fields[0] = 2; },
        "Effect frame 2 refers to frame 2, which does not come before it");
    // Damage a script's cacheEffect goes on from, refused rather than stopping the game.
    add("a variable index past the variables", [](SEffectFileDesc& d) { d.frames[1].fields[2] = 1; },
        "Variable with 1 index not found in effect");
    add("a variable type without a kind", [](SEffectFileDesc& d) { d.variables[0].type = 12; },
        "Bad effect variable type 12");
    add("a variable type past the kinds", [](SEffectFileDesc& d) { d.variables[0].type = 34; },
        "Bad effect variable type 34");
    add("a built-in frame's type", [](SEffectFileDesc& d) { d.frames[2].type = 1; }, "Bad effect frame type 1");
    add("a frame type past the kinds", [](SEffectFileDesc& d) { d.frames[2].type = 8; }, "Bad effect frame type 8");
    for (const SCase& c : cases) {
        // Searching from position 0 and expecting 0 makes this a prefix test, so an expected text
        // may leave off the end of a message. The second loadError runs only when the check fails.
        EXPECT_EQ(loadError(c.desc).rfind(c.error, 0), 0u) << c.what << ": " << loadError(c.desc);
    }
}

// Tries each length from nothing up to one byte short of the whole. Each must give an error and
// leave the effect without modules or variables, whatever had been read before the cut.
TEST_F(EffectFile, EveryCutFailsCleanlyUnlessOnlyOptionalFieldsAreMissing)
{
    const std::string bytes = buildEffectFile(forwardEffect());
    // The root's enabled, render order and child list are optional; the child list here is not.
    for (size_t size = 0; size < bytes.size(); ++size) {
        CEffect effect;
        const std::string error = load(effect, bytes.substr(0, size));
        EXPECT_NE(error, "") << size;
        EXPECT_EQ(effect.getModuleCount(), 0) << size;
        EXPECT_EQ(effect.getVariableCount(), 0) << size;
    }
}

TEST_F(EffectFile, FramesResolveAndComputeInArrayOrder)
{
    CEffect effect;
    ASSERT_EQ(load(effect, buildEffectFile(forwardEffect())), "");
    const CVortexaRefFrameArray& frames = effect.getFrames();
    // Index 3 is just past the three frames, while -3 and -7 are negative numbers with no built-in
    // frame.
    for (const int none : {-3, 3, -7}) {
        EXPECT_EQ(frames.getFrame(none), nullptr) << none;
    }
    EXPECT_EQ(frames.getFrame(-6)->getFrameIndex(), -6);
    EXPECT_EQ(frames.getFrame(-1)->getFrameIndex(), -1);
    EXPECT_EQ(frames.getFrame(-2)->getFrameIndex(), -2);

    effect.cache();
    CEffectInstance instance;
    instance.useEffectHeap = false;
    instance.effect = &effect;
    ASSERT_TRUE(effect.setupEffectInstance(&instance));
    // Position and orientation are set after the set-up, and computeAllXForms then reads them from
    // the instance.
    instance.position = CVector(10.0f, 20.0f, 30.0f);
    // Turned a quarter about y: the local z axis points along world x.
    instance.orientation.setColumn(0, CVector(0.0f, 0.0f, -1.0f));
    instance.orientation.setColumn(1, CVector(0.0f, 1.0f, 0.0f));
    // Column 2 is where local z ends up, here world x. The child frame's offset of 1 along z
    // therefore moves its origin from (10, 20, 30) to (11, 20, 30).
    instance.orientation.setColumn(2, CVector(1.0f, 0.0f, 0.0f));
    effect.getFrames().computeAllXForms(0.0f, &instance);

    const SVxaFrameInstance* const childFrame = instance.frameInstances.getFrameInstance(1);
    const CVector origin = childFrame->localToWorld.getTranslation();
    EXPECT_NEAR(origin.x, 11.0f, 1e-5f);
    EXPECT_NEAR(origin.y, 20.0f, 1e-5f);
    EXPECT_NEAR(origin.z, 30.0f, 1e-5f);
    // Takes the origin back through the inverse. A result of zero shows that the two transforms
    // undo each other.
    const CVector back = origin * childFrame->worldToLocal;
    EXPECT_NEAR(back.x, 0.0f, 1e-5f);
    EXPECT_NEAR(back.y, 0.0f, 1e-5f);
    EXPECT_NEAR(back.z, 0.0f, 1e-5f);
    // The orient frame under the world frame with no turn is the identity.
    const SVxaFrameInstance* const orientFrame = instance.frameInstances.getFrameInstance(2);
    EXPECT_TRUE(orientFrame->localToWorld == kXFormIdentity);
    EXPECT_TRUE(orientFrame->worldToLocal == kXFormIdentity);
    // Module 0 names frame 1 and gets that frame's instance; module 1 names none and gets null,
    // which callers have to expect.
    EXPECT_EQ(instance.getFrameInstance(effect.getModuleFromIndex(0)), childFrame);
    EXPECT_EQ(instance.getFrameInstance(effect.getModuleFromIndex(1)), nullptr);
}

// The number of frames is not limited at load but at set-up, which refuses and leaves the instance
// with a frame count of 0.
TEST_F(EffectFile, NinetySevenFramesLoadButCannotStart)
{
    SEffectFileDesc desc;
    desc.frames.assign(97, SEffectFrameDesc{});
    CEffect effect;
    ASSERT_EQ(load(effect, buildEffectFile(desc)), "");
    effect.cache();
    CEffectInstance instance;
    instance.useEffectHeap = false;
    instance.effect = &effect;
    EXPECT_FALSE(effect.setupEffectInstance(&instance));
    EXPECT_EQ(instance.frameInstances.count, 0);
}

// Modules are set up in index order. When module 1 refuses, module 0 is killed again and module 2
// is not tried.
TEST_F(EffectFile, FailedSetUpUndoesEarlierModulesAndDestructionReachesAll)
{
    CEffect effect;
    ASSERT_EQ(load(effect, buildEffectFile(forwardEffect())), "");
    effect.cache();
    STestModule* const m0 = static_cast<STestModule*>(effect.getModuleFromIndex(0));
    STestModule* const m1 = static_cast<STestModule*>(effect.getModuleFromIndex(1));
    STestModule* const m2 = static_cast<STestModule*>(effect.getModuleFromIndex(2));
    m1->failSetup = true;
    {
        // Declared inside its own block so that it is destroyed while the effect and its modules
        // still exist; its destructor calls into them.
        CEffectInstance instance;
        instance.useEffectHeap = false;
        instance.effect = &effect;
        EXPECT_FALSE(effect.setupEffectInstance(&instance));
        EXPECT_EQ(m0->kills, 1);
        // The module that refused is not killed, so a set-up that fails has to clean up after
        // itself.
        EXPECT_EQ(m1->kills, 0);
        EXPECT_EQ(m2->setups, 0);
    }
    // Destroying the instance kills it in each module whatever happened before: module 0 a second
    // time, module 2 without a set-up. killInstance must therefore cope with repeats and with
    // instances it does not know.
    EXPECT_EQ(m0->kills, 2);
    EXPECT_EQ(m1->kills, 1);
    EXPECT_EQ(m2->kills, 1);
}

TEST_F(EffectFile, RenderOrderGroupsByValue)
{
    // Orders 5, 1, 5 and a module that does not draw: the 1 first, then both 5s in list order.
    CEffect effect;
    const int orders[] = {5, 1, 5, 3};
    for (int i = 0; i < 4; ++i) {
        auto* const m = new STestModule;
        m->renderOrder = orders[i];
        m->moduleFlags = i == 3 ? 0 : kVortexaModuleFlag_Draws;
        // addModule puts the module in the effect's list, which gives it its index; addChild then
        // hangs it below the root. Loading does both from the file.
        effect.addModule(m);
        effect.addChild(m);
    }
    effect.cache();
    ASSERT_EQ(effect.getRenderGroupCount(0), 1);
    EXPECT_EQ(effect.getRenderGroupModule(0, 0), 1);
    ASSERT_EQ(effect.getRenderGroupCount(1), 2);
    EXPECT_EQ(effect.getRenderGroupModule(1, 0), 0);
    EXPECT_EQ(effect.getRenderGroupModule(1, 1), 2);
    // A count of -1 marks the end of the groups. Module 3 lacks the draw flag, so its order of 3
    // makes no group between 1 and 5.
    EXPECT_EQ(effect.getRenderGroupCount(2), -1);

    // Seventeen distinct values: the highest is never drawn.
    CEffect many;
    for (int i = 0; i < 17; ++i) {
        auto* const m = new STestModule;
        // Orders run down from 17 to 1, so list order and drawing order are opposite.
        m->renderOrder = 17 - i;
        m->moduleFlags = kVortexaModuleFlag_Draws;
        many.addModule(m);
        many.addChild(m);
    }
    many.cache();
    for (int group = 0; group < 16; ++group) {
        ASSERT_EQ(many.getRenderGroupCount(group), 1);
        // Group g holds order g + 1, which belongs to module 17 - (g + 1) = 16 - g. Group 0 is
        // module 16 and group 15 is module 1; module 0, with order 17, is left out.
        EXPECT_EQ(many.getRenderGroupModule(group, 0), 16 - group);
    }
}

// cacheEffect takes the bare name and finds the file under fx with its extension. A file that does
// not load comes back as false with a message, and the game goes on.
TEST_F(EffectFile, CachingByNameLoadsTheFileOrSaysWhyNot)
{
    TempDiscFolder disc;
    disc.write("fx/good.vxb", buildEffectFile(forwardEffect()));
    SEffectFileDesc bad = forwardEffect();
    bad.modules[0].record.linked = 9;
    disc.write("fx/bad.vxb", buildEffectFile(bad));
    ASSERT_TRUE(CVortexa::InitSDM());
    gVortexa->init();
    DynamicString error;
    CStrList warnings;
    EXPECT_TRUE(gVortexa->cacheEffect("good", error, warnings));
    ASSERT_NE(gVortexa->getEffect("good"), nullptr);
    EXPECT_EQ(gVortexa->getEffect("good")->getModuleCount(), 3);
    EXPECT_FALSE(gVortexa->cacheEffect("bad", error, warnings));
    EXPECT_STREQ(error, "Can't load 'bad.vxb': Bad effect module link index 9");
    // The failed effect is not kept under its name.
    EXPECT_EQ(gVortexa->getEffect("bad"), nullptr);
    CVortexa::ClearSDM();
}

TEST(EffectInstanceMemory, TheEffectHeapRoundsKeepsBytesAndRunsOut)
{
    ASSERT_TRUE(CVortexa::InitSDM());
    gVortexa->init();
    CEffectInstance instance;
    EXPECT_TRUE(instance.useEffectHeap) << "a new instance takes the effect heap";
    const int blocksAtStart = gVortexaHeap.getCount();
    char* const one = static_cast<char*>(instance.allocInstanceMemory(1));
    char* const next = static_cast<char*>(instance.allocInstanceMemory(1));
    ASSERT_NE(one, nullptr);
    // Two requests of one byte lie 128 bytes apart, so even the smallest block takes that much of
    // the heap.
    EXPECT_EQ(next - one, 128);
    std::memcpy(one, "abcdefg", 8);
    // The arguments are the block, its present size and the new one. The old pointer is given up
    // here; only the returned one is used from now on.
    char* const smaller = static_cast<char*>(instance.reallocInstanceMemory(one, 8, 4));
    ASSERT_NE(smaller, nullptr);
    EXPECT_EQ(std::string(smaller, 4), "abcd");
    // A request for the whole heap cannot fit beside the blocks already in it. It gives null, as a
    // request for zero bytes does.
    EXPECT_EQ(instance.allocInstanceMemory(CVortexa::kEffectHeapSize), nullptr);
    EXPECT_EQ(instance.allocInstanceMemory(0), nullptr);
    // A failed move leaves the block as it was.
    EXPECT_EQ(instance.reallocInstanceMemory(smaller, 4, CVortexa::kEffectHeapSize), nullptr);
    EXPECT_EQ(std::string(smaller, 4), "abcd");
    instance.freeInstanceMemory(smaller);
    instance.freeInstanceMemory(next);
    // Back at the starting count, so the failed requests left no block behind either.
    EXPECT_EQ(gVortexaHeap.getCount(), blocksAtStart);
    EXPECT_TRUE(gVortexaHeap.checkConsistency());

    // Without the effect heap the memory is the console's general heaps', as its reports count it.
    instance.useEffectHeap = false;
    const size_t heapBytesBefore = consoleHeapBytesUsed();
    void* const general = instance.allocInstanceMemory(4096);
    ASSERT_NE(general, nullptr);
    // At least 4096, since the heap may add its own overhead; after the free the figure must match
    // exactly.
    EXPECT_GE(consoleHeapBytesUsed(), heapBytesBefore + 4096);
    instance.freeInstanceMemory(general);
    EXPECT_EQ(consoleHeapBytesUsed(), heapBytesBefore);
    CVortexa::ClearSDM();
}

TEST_F(EffectFile, StartedInstancesGiveTheEffectHeapBack)
{
    ASSERT_TRUE(CVortexa::InitSDM());
    gVortexa->init();
    SEffectFileDesc desc = forwardEffect();
    SEffectVariableDesc input;
    input.type = 8;
    // Stored with a capital and looked up below as "heat", so input names match without regard to
    // case.
    input.name = "Heat";
    desc.variables.push_back(input);
    feed(CVortexa::packageHandler__vxa, "warm.vxb", buildEffectFile(desc));
    gVortexa->getEffect("warm")->cache();
    // Taken after the effect is loaded and cached, so the difference seen later comes from the
    // started instance alone.
    const int blocksAtStart = gVortexaHeap.getCount();
    const int handle = gVortexa->startEffect("warm", 0, true);
    ASSERT_NE(handle, 0);
    EXPECT_GT(gVortexaHeap.getCount(), blocksAtStart);
    EXPECT_EQ(gVortexa->getInstance(handle)->duration, 2.5f);
    EXPECT_TRUE(gVortexa->setEffectCodeInput(handle, "heat", 3.0f));
    gVortexa->killEffect(handle);
    // Killing the effect must return each block the instance took, including any for its code
    // input.
    EXPECT_EQ(gVortexaHeap.getCount(), blocksAtStart);
    CVortexa::ClearSDM();
}

// The _vxa handler reads the effect bytes as they are and _vxz unpacks them first; both must end
// in the same effect.
TEST_F(EffectFile, PlainAndCompressedChunksLoadAlikeAndRepeatsAreIgnored)
{
    ASSERT_TRUE(CVortexa::InitSDM());
    gVortexa->init();
    const std::string bytes = buildEffectFile(forwardEffect());
    std::string zipped;
    std::string error;
    ASSERT_TRUE(buildTezPayload(bytes, zipped, error)) << error;
    feed(CVortexa::packageHandler__vxa, "plain.vxb", bytes);
    feed(CVortexa::packageHandler__vxz, "packed.vxb", zipped);
    ASSERT_EQ(gVortexa->getCachedEffectCount(), 2);
    for (const char* name : {"plain", "packed"}) {
        CEffect* const effect = gVortexa->getEffect(name);
        ASSERT_NE(effect, nullptr) << name;
        EXPECT_STREQ(effect->getName(), name);
        // The handlers load but do not prepare the effect; that is left to a separate cache()
        // call.
        EXPECT_FALSE(effect->isReady());
        EXPECT_EQ(effect->getModuleCount(), 3);
        EXPECT_EQ(effect->getFrames().getFrameCount(), 3);
        EXPECT_EQ(effect->duration, 2.5f);
    }
    // A name already cached is ignored, even when its chunk would not load.
    feed(CVortexa::packageHandler__vxa, "PLAIN.vxb", "junk");
    // Fills the remaining places under new names. With the cache full, the valid chunk that
    // follows is dropped without an error.
    for (int i = gVortexa->getCachedEffectCount(); i < CVortexa::kMaxCachedEffects; ++i) {
        feed(CVortexa::packageHandler__vxa, ("fill" + std::to_string(i)).c_str(), bytes);
    }
    feed(CVortexa::packageHandler__vxz, "late.vxb", zipped);
    EXPECT_EQ(gVortexa->getCachedEffectCount(), CVortexa::kMaxCachedEffects);
    EXPECT_EQ(gVortexa->getEffect("late"), nullptr);
    CVortexa::ClearSDM();
}

TEST_F(EffectFile, AManifestPacksTheCompressedChunkFromThePlainFile)
{
    TempDiscFolder folder;
    folder.write("steam.vxb", buildEffectFile(forwardEffect()));
    // Each line gives a chunk type, the chunk's name and its source file. Both name the same
    // source, so the payloads differ only through the packing done for _vxz.
    folder.write("fx.manifest", "_vxa plain.vxb steam.vxb\n_vxz packed.vxb steam.vxb\n");
    std::vector<SPackageChunk> chunks;
    SPackageOptions options;
    std::string error;
    ASSERT_TRUE(readPackageManifest(folder.disc() + "/fx.manifest", chunks, options, error)) << error;
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_NE(chunks[0].payload, chunks[1].payload);
    ASSERT_TRUE(CVortexa::InitSDM());
    gVortexa->init();
    feed(CVortexa::packageHandler__vxa, chunks[0].name.c_str(), chunks[0].payload);
    feed(CVortexa::packageHandler__vxz, chunks[1].name.c_str(), chunks[1].payload);
    for (const char* name : {"plain", "packed"}) {
        ASSERT_NE(gVortexa->getEffect(name), nullptr) << name;
        EXPECT_EQ(gVortexa->getEffect(name)->getModuleCount(), 3) << name;
    }
    CVortexa::ClearSDM();
}

// A chunk that fails to load ends the program, where cacheEffect would return the same message.
// The death checks run in a child process, so the manager in this one is still there to be
// cleared.
TEST_F(EffectFile, ABadChunkStopsNamingIt)
{
    ASSERT_TRUE(CVortexa::InitSDM());
    gVortexa->init();
    SEffectFileDesc bad = forwardEffect();
    bad.modules[0].record.children = {7};
    EXPECT_DEATH(feed(CVortexa::packageHandler__vxa, "bad.vxb", buildEffectFile(bad)),
                 "Can't load 'bad.vxb': Bad effect module child index 7");
    EXPECT_DEATH(feed(CVortexa::packageHandler__vxz, "cut.vxb", "short"), "Can't load 'cut.vxb'");
    CVortexa::ClearSDM();
}

}  // namespace
