// The hint manager: the first player's chef at the origin, hinted crates along +z, and the glint
// effect with its two code inputs, read back from the running instance.
#include "tests/cooking/station_test_support.h"

#include "anim/da_rirovedev.h"
#include "cooking/engine_utils.h"
#include "cooking/hint_manager.h"
#include "effects/vortexa.h"
#include "effects/vortexa_effect.h"
#include "effects/vortexa_float_variables.h"
#include "effects/vortexa_vector_variables.h"
#include "entity/actor.h"
#include "foundation/core/address.h"
#include "foundation/streams/memory_stream.h"
#include "script/builtins/native_frame.h"
#include "script/events/common_events.h"
#include "script/events/event_manager.h"
#include "tools/lib/effect/effect_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The glint as the effect artists make it: a size and a brightness input.
SEffectFileDesc glintEffect()
{
    // glintInputs() reads these two back by name, DistanceInput as a CFloatCodeInput and
    // ScaleInput as a CVectorCodeInput, so the names and the types must stay in step with its
    // lookups and casts.
    SEffectFileDesc desc;
    SEffectVariableDesc distance;
    distance.type = 8;
    distance.name = "DistanceInput";
    distance.values[1] = -100.0f;
    distance.values[2] = 100.0f;
    SEffectVariableDesc scale;
    scale.type = 18;
    scale.name = "ScaleInput";
    scale.values[0] = 1000.0f;
    desc.variables = {distance, scale};
    return desc;
}

// Only the bounding sphere radius matters here: it comes back as the x of ScaleInput once the
// glint sits on the crate.
class CHintCrate : public CActor {
public:
    explicit CHintCrate(float radius) { boundingSphereRadius = radius; }
};

}  // namespace

// The bus is a member, so it exists before SetUp creates the manager and goes only after TearDown
// has deleted it. SetUp also needs the effect package loaded and the hero in place before the
// hints are set up.
class HintManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(station_test::registerStationClasses());
        CDARirovedev::initClass(gActorClassRegistry);
        ASSERT_TRUE(CVortexa::InitSDM());
        gVortexa->init();
        const std::string bytes = buildEffectFile(glintEffect());
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        // The package name is the key under which glintInputs() finds the effect again.
        CVortexa::packageHandler__vxa(0, "lootGlint", in);
        chef = new CDARirovedev;
        gHeroList[0].SetHeroCharacter(chef);
        hints = new cHintManager;
        hints->SetupHints();
    }

    void TearDown() override
    {
        delete hints;
        // Deletes what is still listed, so a test that deletes a crate itself has to take it out
        // of the vector first.
        for (CActor* actor : crates) {
            delete actor;
        }
        gHeroList[0].SetHeroCharacter(nullptr);
        delete chef;
        CVortexa::ClearSDM();
        station_test::unregisterStationClasses();
    }

    CHintCrate* crate(float z, float radius = 1.5f)
    {
        CHintCrate* const actor = new CHintCrate(radius);
        // With the chef at the origin, z is also the crate's distance from the hero.
        actor->warpToEulerAngles(CVector(0.0f, 0.0f, z), kZeroEulerAngles);
        crates.push_back(actor);
        return actor;
    }

    // What the running glint was last told; false without one.
    bool glintInputs(float& brightness, CVector& scale)
    {
        CEffectInstance* const instance = gVortexa->getInstance(hints->GetGlintHandle());
        if (instance == nullptr) {
            return false;
        }
        const CEffect* const effect = gVortexa->getEffect("lootGlint");
        // The effect holds the declaration of each input, the instance its current value, so the
        // lookup by name goes through the one and the read through the other.
        brightness =
            instance->getCodeInputValue(static_cast<const CFloatCodeInput*>(effect->getVariableFromName("DistanceInput")));
        scale = instance->getCodeInputValue(static_cast<const CVectorCodeInput*>(effect->getVariableFromName("ScaleInput")));
        return true;
    }

    cEventManager bus;
    CDARirovedev* chef = nullptr;
    cHintManager* hints = nullptr;
    std::vector<CActor*> crates;
};

TEST_F(HintManagerTest, BrightnessFallsFromFifteenAtTheHeroToOneAtTwentyFeet)
{
    // The line is 15 - 14 x distance / 20, so 3 ft gives 15 - 2.1 = 12.9 and 10 ft gives 8. It is
    // held at both ends: -2 would give 16.4 but reads 15, and 45 reads 1.
    const struct {
        float distance;
        float intensity;
    } cases[] = {{0.0f, 15.0f}, {3.0f, 12.9f}, {10.0f, 8.0f}, {20.0f, 1.0f}, {45.0f, 1.0f}, {-2.0f, 15.0f}};
    for (const auto& c : cases) {
        EXPECT_NEAR(cHintManager::GlintIntensity(c.distance), c.intensity, 1e-5f) << c.distance;
    }
}

TEST_F(HintManagerTest, TheGlintSettlesOnTheNearestObjectWithinOnePass)
{
    EXPECT_EQ(cHintManager::s_pInstance, hints);
    HintGlobals::initClass();
    CHintCrate* const far = crate(12.0f);
    CHintCrate* const near = crate(3.0f, 0.75f);
    // The script's registration, the same object twice.
    for (CActor* actor : {static_cast<CActor*>(far), static_cast<CActor*>(near), static_cast<CActor*>(far)}) {
        u32 frame[1] = {toAddress32(actor)};
        EXPECT_EQ(station_test::callNative("void registerHintedObject(@CActor)", frame), "");
    }
    // The far crate was registered twice but is listed once.
    EXPECT_EQ(hints->GetHintedCount(), 2);

    // Each update looks at one candidate, in the order of registration. The far crate is first and
    // has no rival yet; the second update compares the near one, 3 ft against 12, and moves the
    // glint.
    hints->UpdateHints(1.0f / 60.0f);
    EXPECT_EQ(hints->GetGlintTarget(), far) << "the first candidate takes the glint";
    hints->UpdateHints(1.0f / 60.0f);
    EXPECT_EQ(hints->GetGlintTarget(), near);
    float brightness = 0.0f;
    CVector scale(0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(glintInputs(brightness, scale));
    // 15 - 14 x 3 / 20, the distance taken roughly.
    EXPECT_NEAR(brightness, 12.9f, 0.15f);
    // The near crate's radius travels in x alone; y and z are zero.
    EXPECT_EQ(scale, CVector(0.75f, 0.0f, 0.0f));
    EXPECT_EQ(gVortexa->getInstanceCount(), 1) << "moving the glint keeps its one effect";

    // The far one, looked at again, does not take it back.
    hints->UpdateHints(1.0f / 60.0f);
    EXPECT_EQ(hints->GetGlintTarget(), near);
}

TEST_F(HintManagerTest, DeletedAndSwitchedOffObjectsLoseTheGlint)
{
    CHintCrate* const far = crate(12.0f);
    CHintCrate* const off = crate(1.0f);
    CHintCrate* const near = crate(3.0f);
    // At 1 ft this crate would beat both others, so the glint passing it by can only come from its
    // status.
    off->createStatus = kCreateStatusDisabled;
    for (CActor* actor : {static_cast<CActor*>(far), static_cast<CActor*>(off), static_cast<CActor*>(near)}) {
        hints->RegisterHintedObject(actor);
    }
    // Three updates for three registered objects make one full pass, which leaves the next update
    // to start again at the far crate.
    for (int frame = 0; frame < 3; ++frame) {
        hints->UpdateHints(1.0f / 60.0f);
    }
    EXPECT_EQ(hints->GetGlintTarget(), near) << "a switched-off object is passed over";
    const int first = hints->GetGlintHandle();
    ASSERT_NE(first, 0);

    // The near crate was created last, so this drops it from the list and TearDown does not delete
    // it again.
    crates.pop_back();
    delete near;
    hints->UpdateHints(1.0f / 60.0f);
    EXPECT_EQ(hints->GetGlintTarget(), far) << "the next candidate in the pass takes it";
    ASSERT_NE(gVortexa->getInstance(first), nullptr);
    // The old instance is let go rather than moved, since its target is gone. It can still be
    // found in its released state, which is why the new glint has another handle.
    EXPECT_EQ(gVortexa->getInstance(first)->state, CEffectInstance::eState_Released);
    EXPECT_NE(hints->GetGlintHandle(), first) << "a new glint starts on it";
    EXPECT_EQ(hints->GetHintedCount(), 3) << "dead entries stay until the next level";

    hints->SetupHints();
    EXPECT_EQ(hints->GetHintedCount(), 0);
    EXPECT_EQ(hints->GetGlintTarget(), nullptr);
}

TEST_F(HintManagerTest, NothingHintedStartsNoGlint)
{
    for (int frame = 0; frame < 5; ++frame) {
        hints->UpdateHints(1.0f / 60.0f);
    }
    EXPECT_EQ(hints->GetGlintTarget(), nullptr);
    EXPECT_EQ(gVortexa->getInstanceCount(), 0);
}

TEST_F(HintManagerTest, AnItemBeingMadeIsAFatalStopOnlyWhileTheManagerListens)
{
    // The death runs in a child process, so the bus and the manager of this one are untouched and
    // can be used below.
    EXPECT_DEATH(bus.TriggerEvent(sItemCreatedEvent()), "an item was created, but the game has no items to hint");
    delete hints;
    // TearDown deletes hints again, which does nothing on a null pointer.
    hints = nullptr;
    EXPECT_EQ(bus.GetListenerCount(sItemCreatedEvent::s_EventID), 0);
}
