// The placed emitter with the real effect manager: its timing modes frame by frame, kill against
// release, the glow's flicker, an emitter of glow alone, and its level text; and the water actor
// base's property table read from level text.
#include "tests/entity/test_classes.h"

#include "effects/particle_fx.h"
#include "effects/vortexa.h"
#include "entity/emitter.h"
#include "entity/water_actor_base.h"
#include "foundation/core/address.h"
#include "foundation/math/math_utils.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/str_list.h"
#include "foundation/text/text_reader.h"
#include "platform/network/network.h"
#include "render/light_info.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "tests/platform/sound_test_support.h"
#include "tools/lib/level/level_writer.h"
#include "tools/lib/effect/effect_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// A quarter second is exact in binary, so timers counted down by it reach zero without rounding
// error: 1 s is exactly four frames and 2 s exactly eight.
constexpr float kFrame = 0.25f;

// Reads the items of a block of the class's name into the entity.
void readItems(CEntity& entity, const char* block, const std::string& items)
{
    const std::string text = std::string("<") + block + ">\n" + items + "</" + block + ">\n";
    CInStreamMemory in(text.data(), static_cast<int>(text.size()));
    CReader reader(in);
    DynamicString error;
    ASSERT_TRUE(reader.beginBlock(block, error)) << static_cast<const char*>(error);
    ASSERT_TRUE(entity.readText(reader, error)) << static_cast<const char*>(error);
}

// Sets up the class registry, the effect manager with one small effect named "steam", and an empty
// light queue. A test calls make, changes the fields it cares about, then calls setUp and finally
// step for each frame. Light in the queue is how the tests see that an emitter emitted, which is
// why make turns the glow on.
class EmitterTest : public EntityRegistryTest {
protected:
    void SetUp() override
    {
        EntityRegistryTest::SetUp();
        CEmitter::initClass(gActorClassRegistry);
        CWaterActorBase::initClass(gActorClassRegistry);
        ASSERT_TRUE(CVortexa::InitSDM());
        gVortexa->init();
        const std::string bytes = buildEffectFile(SEffectFileDesc{});
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        // The effect is built in memory and handed to the package handler first; caching it by
        // name afterwards depends on that.
        CVortexa::packageHandler__vxa(0, "steam", in);
        gVortexa->cacheEffectUngracefully("steam");
        gDynamicLightQueue->reset();
    }

    void TearDown() override
    {
        // Deleting an actor takes it off the list, so the loop always deletes the current head.
        // This happens while the effect manager still exists, because an emitter may still hold a
        // running effect.
        while (game.firstActor != nullptr) {
            delete game.firstActor;
        }
        CVortexa::ClearSDM();
        gDynamicLightQueue->reset();
        EntityRegistryTest::TearDown();
    }

    // The new emitter belongs to the game's list and is deleted in TearDown, so tests must not
    // delete it themselves. It is not set up yet, which leaves room to change its fields first.
    CEmitter* make(int type, const char* effect = "steam")
    {
        CEmitter* const emitter = new CEmitter;
        emitter->setName("Vent");
        game.addActorToList(emitter);
        emitter->emitterActiveType = type;
        emitter->fxName = effect;
        emitter->addGlow = 1;
        emitter->glowRadius = 2.0f;
        return emitter;
    }

    static void setUp(CEmitter* emitter)
    {
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(emitter->setup(error, warnings)) << static_cast<const char*>(error);
    }

    // One frame: true when the emitter glowed, that is emitted.
    static bool step(CEmitter* emitter)
    {
        const int before = gDynamicLightQueue->count;
        emitter->process(kFrame);
        return gDynamicLightQueue->count > before;
    }

    CGameBase game;
};

TEST_F(EmitterTest, IntermittentEmitsForItsEmitTimeAndKillsTheEffectAtEachPause)
{
    CEmitter* const emitter = make(CEmitter::eActive_Intermittent);
    // Equal minimum and maximum leave nothing to chance in the length of each period, so the
    // pattern can be written out frame by frame.
    emitter->minEmitTime = emitter->maxEmitTime = 1.0f;
    emitter->minWaitTime = emitter->maxWaitTime = 2.0f;
    setUp(emitter);
    std::string pattern;
    int killedAtPause = 0;
    int lastHandle = 0;
    for (int i = 0; i < 24; ++i) {
        const bool emitted = step(emitter);
        pattern += emitted ? 'E' : '.';
        EXPECT_EQ(emitted, gFx.isEffectActive(emitter->getEffectHandle())) << "frame " << i;
        // Looks at the handle of the previous frame, which must be dead on the first frame of a
        // pause. The emitter must also drop its handle to 0 then, or each of the 16 silent frames
        // would be counted and not just the two that begin a pause.
        if (!emitted && lastHandle != 0) {
            killedAtPause += gFx.isEffectActive(lastHandle) ? 0 : 1;
        }
        lastHandle = emitter->getEffectHandle();
    }
    // The level's emitter starts with its timer full; later cycles start on the frame the wait ends.
    EXPECT_EQ(pattern, "EEE........EEEE........E");
    EXPECT_EQ(killedAtPause, 2);
}

TEST_F(EmitterTest, ABurstWithoutAnEmitTimeEmitsOneFrameAndItsEffectRunsOn)
{
    CEmitter* const emitter = make(CEmitter::eActive_OneBurst);
    setUp(emitter);
    EXPECT_TRUE(step(emitter));
    const int handle = emitter->getEffectHandle();
    EXPECT_TRUE(gFx.isEffectActive(handle));
    // The emitter falls silent after one frame, but its effect stays active under the same handle.
    // This is the difference from the intermittent mode, which kills its effect at each pause.
    EXPECT_FALSE(step(emitter));
    EXPECT_FALSE(step(emitter));
    EXPECT_TRUE(gFx.isEffectActive(handle)) << "a burst is never killed by its emitter";
    EXPECT_EQ(emitter->emitterState, 0);

    // Started again by a script while the burst still runs: no second effect, one more emitting frame.
    emitter->activate(true);
    EXPECT_EQ(emitter->getEffectHandle(), handle);
    EXPECT_TRUE(step(emitter));
    EXPECT_FALSE(step(emitter));
}

TEST_F(EmitterTest, ReleaseLetsTheEffectFinishWhileKillRemovesIt)
{
    CEmitter* const released = make(CEmitter::eActive_Continuous);
    CEmitter* const killed = make(CEmitter::eActive_Continuous);
    setUp(released);
    setUp(killed);
    EXPECT_TRUE(step(released));
    EXPECT_TRUE(step(killed));
    const int releasedHandle = released->getEffectHandle();
    const int killedHandle = killed->getEffectHandle();
    // Both calls stop the emitter, but they treat the effect differently. release gives up the
    // handle and leaves the effect running until the effect manager finishes it; activate(false)
    // removes it at once. The checks must therefore come before gFx.process, after which both
    // effects are gone.
    released->release();
    killed->activate(false);
    EXPECT_TRUE(gFx.isEffectActive(releasedHandle));
    EXPECT_FALSE(gFx.isEffectActive(killedHandle));
    EXPECT_EQ(released->getEffectHandle(), 0);
    EXPECT_FALSE(step(released));
    EXPECT_FALSE(step(killed));
    gFx.process(0.1f, 0);
    EXPECT_FALSE(gFx.isEffectActive(releasedHandle));

    // Stopping by activate(false) isn't final: after activate(true) the next frame starts an
    // effect again.
    killed->activate(true);
    EXPECT_TRUE(step(killed));
    EXPECT_TRUE(gFx.isEffectActive(killed->getEffectHandle()));
}

TEST_F(EmitterTest, FlickerWandersEachChannelWithinItsPairAndByAtMostTheAmount)
{
    CEmitter* const emitter = make(CEmitter::eActive_Continuous, "");
    emitter->shouldFlicker = 1;
    emitter->flickerAmount = 30;
    // Each channel's pair in either order: red 0x10..0x90, green 0x20..0xF0, blue 0x00..0xFF.
    emitter->startColor = 0x001020FFu;
    emitter->endColor = 0xFF90F000u;
    emitter->currentColor = 0x00508080u;
    setUp(emitter);
    gRandomNumber = 12345;
    const int lo[3] = {0x10, 0x20, 0x00};
    const int hi[3] = {0x90, 0xF0, 0xFF};
    bool moved = false;
    for (int i = 0; i < 200; ++i) {
        const u32 before = emitter->currentColor;
        ASSERT_TRUE(step(emitter));
        const u32 after = emitter->currentColor;
        EXPECT_EQ(after >> 24, 0xFFu);
        // The queue's colour has no top byte, while the emitter's own colour keeps 0xFF there, so
        // the top byte is masked off before comparing.
        EXPECT_EQ(gDynamicLightQueue->entries[gDynamicLightQueue->count - 1].color, after & 0xFFFFFFu);
        for (int c = 0; c < 3; ++c) {
            const int shift = 16 - 8 * c;
            const int was = static_cast<int>((before >> shift) & 0xFF);
            const int now = static_cast<int>((after >> shift) & 0xFF);
            EXPECT_GE(now, lo[c]);
            EXPECT_LE(now, hi[c]);
            // The limit of 30 per channel is checked from the second frame on; the first frame is
            // held to the range alone.
            if (i > 0) {
                EXPECT_LE(std::abs(now - was), 30);
            }
            moved = moved || now != was;
        }
        // Emptied when full, because step recognises an emitting frame by the growth of the queue.
        if (gDynamicLightQueue->count == CDynamicLightQueue::kMaxLights) {
            gDynamicLightQueue->reset();
        }
    }
    // A colour that never changed would pass all the range checks, so some movement has to be
    // proved separately.
    EXPECT_TRUE(moved);
}

TEST_F(EmitterTest, AnEmitterWithoutEffectOrSoundStillGlows)
{
    CEmitter* const emitter = make(CEmitter::eActive_Continuous, "");
    setUp(emitter);
    EXPECT_TRUE(step(emitter));
    EXPECT_EQ(emitter->getEffectHandle(), 0);
    // No colour was set by make or by this test, so this is the glow colour an emitter starts
    // with.
    EXPECT_EQ(gDynamicLightQueue->entries[0].color, 0xFF8040u);
    EXPECT_FALSE(emitter->getSoundInstance().isActive());
}

TEST_F(EmitterTest, AMissingEffectFailsSetUp)
{
    CEmitter* const emitter = make(CEmitter::eActive_Continuous, "nowhere");
    DynamicString error;
    CStrList warnings;
    // Calls setup directly, since the setUp helper asserts success. A failure must also leave a
    // message in error.
    EXPECT_FALSE(emitter->setup(error, warnings));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(EmitterTest, LevelTextFillsTheEmitterAndOldFilesNameTheSoundWavName)
{
    DynamicString error;
    // Created by class name through the registry, not with new, and then filled from text.
    // 4278190080 is 0xFF000000, more than a signed 32-bit integer can hold, so the colour has to
    // be read as unsigned. The old key wavName must end up in soundName.
    CEntity* const entity = gActorClassRegistry->createByClassName("CEmitter", error);
    ASSERT_NE(entity, nullptr);
    CEmitter* const emitter = static_cast<CEmitter*>(entity);
    game.addActorToList(emitter);
    readItems(*emitter,
              "CEmitter",
              "fxName = steam\nemitterActiveType = 1\nemitterState = 0\nminWaitTime = 0.5\nmaxWaitTime = 3\n"
              "startColor = 4278190080\nwavName = vent_hiss\nsoundMaxDist = 40\n");
    EXPECT_STREQ(emitter->fxName, "steam");
    EXPECT_EQ(emitter->emitterActiveType, 1);
    EXPECT_EQ(emitter->emitterState, 0);
    EXPECT_EQ(emitter->minWaitTime, 0.5f);
    EXPECT_EQ(emitter->maxWaitTime, 3.0f);
    EXPECT_EQ(emitter->startColor, 0xFF000000u);
    EXPECT_STREQ(emitter->soundName, "vent_hiss");
    EXPECT_EQ(emitter->soundMaxDist, 40.0f);
}

// Goes through three warps: one with multiplayer off, one in multiplayer under a replication lock,
// and one in multiplayer without it. The last alone may mark the property dirty, and it comes last
// because a flag it had set would hide a wrong one from the locked warp.
TEST_F(EmitterTest, AWarpIsRecordedForTheOtherMachinesOnlyWhenMadeHereInMultiplayer)
{
    CEmitter* const emitter = make(CEmitter::eActive_Continuous, "");
    setUp(emitter);
    const int index = CEmitter::warpPropertyIndex;
    ASSERT_GE(index, 0);
    CMatrix turned;
    turned.genMatrix(CEulerAngles(0.0f, 1.0f, 0.0f));
    emitter->warpTo(CVector(1.0f, 2.0f, 3.0f), turned);
    EXPECT_FALSE(emitter->isPropertyDirty(index)) << "a game of one machine";

    gMultiplayer = true;
    {
        // The lock lasts to the end of this block and marks the warp as one that arrived from
        // elsewhere. Recording it would send it back out again.
        CReplicationLock arrived;
        emitter->warpTo(CVector(4.0f, 5.0f, 6.0f), kMatrixIdentity);
    }
    // Read now and judged later, because the next warp sets the same flag.
    const bool echoed = emitter->isPropertyDirty(index);
    emitter->warpTo(CVector(7.0f, 8.0f, 9.0f), turned);
    gMultiplayer = false;
    EXPECT_FALSE(echoed) << "a warp that came from another machine";
    EXPECT_TRUE(emitter->isPropertyDirty(index));
    EXPECT_EQ(emitter->emitterWarpToRPC.position, CVector(7.0f, 8.0f, 9.0f));
    EXPECT_TRUE(emitter->emitterWarpToRPC.matrix == turned);
    // Recording the warp for others doesn't replace doing it here: the emitter itself has moved as
    // well.
    EXPECT_EQ(emitter->pos, CVector(7.0f, 8.0f, 9.0f));
}

// Adds the sound support on top of the emitter fixture, whose SetUp has to run before the banks
// are started.
class EmitterSoundTest : public sound_test::SoundTestOn<EmitterTest> {
protected:
    void SetUp() override
    {
        sound_test::SoundTestOn<EmitterTest>::SetUp();
        startWithGlobalBanks();
    }

    // Calls a native function as a script would. The export is found by its full declaration, its
    // value is turned from a 32-bit address back into a function pointer, and the emitter goes in
    // as the single 32-bit cell of the argument frame.
    static void callScript(CEmitter* emitter, const char* declaration)
    {
        const TalvoExport* const found = TalvoVirtualMachine::findExport(declaration);
        ASSERT_NE(found, nullptr) << declaration;
        u32 frame[1] = {toAddress32(emitter)};
        reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(found->value)))(frame);
    }
};

TEST_F(EmitterSoundTest, ALevelsContinuousEmitterPlaysItsLoopUntilItStopsOrGoes)
{
    // Takes the emitter through the whole loading path: source text is parsed, written as a binary
    // level, loaded from a stream and set up with the other actors. Only soundName is given, so
    // the emitter runs with its default type and timing.
    SLevelDesc level;
    std::string parseError;
    ASSERT_TRUE(parseLevelSource("version 19\n"
                                 "actor-version CEmitter 32\n"
                                 "actor Vent CEmitter\n"
                                 "  soundName = Play_Music\n",
                                 level, parseError))
        << parseError;
    const std::string bytes = buildLevelFile(level);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    ASSERT_TRUE(game.loadLevelFromStream(in, error)) << static_cast<const char*>(error);
    CStrList errors;
    CStrList warnings;
    ASSERT_TRUE(game.setupActors(errors, warnings)) << (errors.getCount() > 0 ? errors.get(0) : "");
    CEmitter* const vent = static_cast<CEmitter*>(game.findActorByName("Vent"));
    ASSERT_NE(vent, nullptr);

    vent->process(kFrame);
    EXPECT_EQ(kits::sound::playingCount(), 1);
    // A second frame must not start a second sound while the first is still playing.
    vent->process(kFrame);
    EXPECT_EQ(kits::sound::playingCount(), 1) << "one loop, not one a frame";
    callScript(vent, "void CEmitter::kill{@CEmitter}()");
    EXPECT_EQ(kits::sound::playingCount(), 0);
    // A killed emitter must stay silent when processed; it plays again only after the script's
    // start.
    vent->process(kFrame);
    EXPECT_EQ(kits::sound::playingCount(), 0);

    callScript(vent, "void CEmitter::start{@CEmitter}()");
    vent->process(kFrame);
    EXPECT_EQ(kits::sound::playingCount(), 1);
    // Stops the sound but leaves the emitter active: the next process, without another start,
    // brings the loop back. That gives the deletion below a playing sound to end.
    vent->stopProcessing(eStopProcessing_Disabled);
    EXPECT_EQ(kits::sound::playingCount(), 0);

    vent->process(kFrame);
    ASSERT_EQ(kits::sound::playingCount(), 1);
    deleteActor(vent);
    EXPECT_EQ(kits::sound::playingCount(), 0);
}

// A liquid kind as the cooking game would derive one.
class CPot : public CWaterActorBase {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntity* create() { return new (std::nothrow) CPot; }
    static CEntityClassType registryEntry;
};
CEntityClassType CPot::registryEntry("CPot", &CPot::create, nullptr, 1, &CWaterActorBase::registryEntry, sizeof(CPot));

TEST_F(EmitterTest, TheWaterBaseReadsEveryPropertyFromLevelText)
{
    // Must follow the base's initClass, which SetUp has already called, because CPot takes over
    // the properties registered there.
    CPot::registryEntry.registerAndInherit(gActorClassRegistry);
    DynamicString error;
    EXPECT_EQ(gActorClassRegistry->createByClassName("CWaterActorBase", error), nullptr);
    CEntity* const entity = gActorClassRegistry->createByClassName("CPot", error);
    ASSERT_NE(entity, nullptr);
    CPot* const pot = static_cast<CPot*>(entity);
    game.addActorToList(pot);
    readItems(*pot,
              "CPot",
              "size = 4, 1, 4\nmaxWaterX = 16\nmaxWaterZ = 24\nmaterialName = broth\ncircleFlag = 1\n"
              "underneathFlag = 1\ngroundType = 7\nwaterV = 1.5\ninitRandDH = 0.25\ndampen = 0.9\ncalmH = 0.5\n"
              "flowSpeed = 2\nflowHeading = 90\nrenderAmbientOnly = 1\nbasePassFlag = 2\ncolor = 2164260863\n"
              "opacity = 0.75\nisReflective = 1\nreflectionMap = shiny\nautogenEnvMaps = 1\nstate = 3\n"
              "heightDelta = 0.3\ntimeToMoveUp = 4\ntimeToMoveDown = 5\n"
              "moveUpCondition = bool risen(@CWaterActorBase)\nmoveDownCondition = true\nparam = 0.125\n");
    // The numbers are compared exactly, so the text reader must round 0.9 and 0.3 to the same
    // floats as the compiler does. The colour 2164260863 is 0x80FFFFFF, again above the signed
    // range. The condition with spaces and parentheses must survive as one value.
    EXPECT_EQ(pot->size, CVector(4.0f, 1.0f, 4.0f));
    EXPECT_EQ(pot->maxWaterX, 16);
    EXPECT_EQ(pot->maxWaterZ, 24);
    EXPECT_STREQ(pot->materialName, "broth");
    EXPECT_EQ(pot->circleFlag, 1);
    EXPECT_EQ(pot->underneathFlag, 1);
    EXPECT_EQ(pot->groundType, 7);
    EXPECT_EQ(pot->waterV, 1.5f);
    EXPECT_EQ(pot->initRandDH, 0.25f);
    EXPECT_EQ(pot->dampen, 0.9f);
    EXPECT_EQ(pot->calmH, 0.5f);
    EXPECT_EQ(pot->flowSpeed, 2.0f);
    EXPECT_EQ(pot->flowHeading, 90.0f);
    EXPECT_TRUE(pot->renderAmbientOnly);
    EXPECT_EQ(pot->basePassFlag, 2);
    EXPECT_EQ(pot->color, 0x80FFFFFFu);
    EXPECT_EQ(pot->opacity, 0.75f);
    EXPECT_EQ(pot->isReflective, 1);
    EXPECT_STREQ(pot->reflectionMap.name, "shiny");
    EXPECT_EQ(pot->autogenEnvMaps, 1);
    EXPECT_EQ(pot->state, 3);
    EXPECT_EQ(pot->heightDelta, 0.3f);
    EXPECT_EQ(pot->timeToMoveUp, 4.0f);
    EXPECT_EQ(pot->timeToMoveDown, 5.0f);
    EXPECT_STREQ(pot->moveUpCondition.getName(), "bool risen(@CWaterActorBase)");
    EXPECT_STREQ(pot->moveDownCondition.getName(), "true");
    EXPECT_EQ(pot->param, 0.125f);
    // The liquid's own properties in the order the level files know.
    const CEntityClassType& type = CWaterActorBase::registryEntry;
    // The text above sets 27 properties, size first and param last, so their indices lie 26 apart.
    // Adding or removing a property between them changes this number.
    EXPECT_EQ(type.findPropertyByTag("param")->index - type.findPropertyByTag("size")->index, 26);
}

}  // namespace
