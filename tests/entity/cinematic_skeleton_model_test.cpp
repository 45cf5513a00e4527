// The cinematic model over a small rig built by the tools' writers: its class record and text, the
// scale guard, starting animations by name, the animation clock, master and slave, the time scale and
// cinematic control, and the frame's motion for secondary motion.
#include "tests/anim/anim_fixture.h"
#include "tests/entity/test_classes.h"
#include "tests/script/talvo_test_support.h"
#include "tests/support/sets/physics_level.h"

#include "anim/character.h"
#include "collision/collision_info.h"
#include "anim/deformable_model_cache.h"
#include "anim/bonesim.h"
#include "anim/character_info.h"
#include "anim/character_info_manager.h"
#include "anim/character_info_variant.h"
#include "anim/skeletal_sim_file_cache.h"
#include "anim/softbody.h"
#include "effects/vortexa.h"
#include "effects/vortexa_effect.h"
#include "entity/cinematic_skeleton_model.h"
#include "foundation/core/address.h"
#include "foundation/core/console_os.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/text/text_reader.h"
#include "foundation/text/text_writer.h"
#include "physics/body.h"
#include "physics/geom.h"
#include "tools/lib/anim/bfm_writer.h"
#include "tools/lib/anim/cib_writer.h"
#include "tools/lib/anim/skeletal_sim_writer.h"
#include "tools/lib/effect/effect_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The two 32-bit words of the last signal call: the model's address, then the signal's value.
u32 gSignalWords[2];
int gSignalCalls = 0;

// "void onSignal(@CCinematicSkeletonModel csm, int signalValue)": the model, then the value.
void onSignalProxy(void* frame)
{
    // The frame holds the arguments one after the other, so a single copy of 8 bytes takes both.
    memcpy(gSignalWords, frame, sizeof gSignalWords);
    ++gSignalCalls;
}

// At 10 frames per second, 11 frames span 10 intervals, so a record made this way lasts 1 second.
// With no tween-in the pose shows the new animation at once, which the frame checks depend on.
SAnimationRecordDesc record(const char* name, const char* file, s32 frames)
{
    SAnimationRecordDesc r;
    r.name = name;
    r.fileName = file;
    r.frameCount = frames;
    r.framesPerSecond = 10;
    r.tweenInTime = 0;
    r.endAction = kEndActionLoop;
    return r;
}

// The spine slides along x over 10 frames, so the pose shows the frame.
SAnimationFileDesc slideFile()
{
    SAnimationFileDesc file;
    file.frameCount = 11;
    // The keys run from x = 0 at frame 0 to x = 10 at frame 10, so the spine's x equals the frame
    // number: frame 4.3 puts it at 4.3.
    file.channels.push_back({"spine", keyList(0, {key(0, 0, 0, 0), key(10, 10, 0, 0)})});
    return file;
}

// A rig with "wave", "bow" and the rate-0 "still"; the partner rig lacks the last two and, with sync false, the "sync" tag.
void writeRig(TempDiscFolder& folder, const std::string& name, bool withBow, bool withSyncTag)
{
    // Writes a skeleton and a model that share a name. The order of the records fixes the
    // animation indices the tests use: 0 the placeholder, 1 "wave", 2 "bow", 3 "still", then
    // "gaze", "spark" and "ring".
    SSkeletonDesc desc;
    desc.bones = {{"root"}, {"spine", 0}};
    desc.animations.push_back(placeholderRecord());
    SAnimationRecordDesc wave = record("wave", "slide.anm", 11);
    SAnimEventDesc signal;
    // Frame 5 is reached half a second into "wave". For a signal, dataIndex is itself the value
    // handed to the bound function, here 9.
    signal.frame = 5;
    signal.kind = 0;
    signal.dataIndex = 9;
    SSoundEventDesc chime;
    chime.name = "chime";
    chime.probability = 0.5f;
    wave.soundEvents.push_back(chime);
    SAnimEventDesc sound;
    sound.frame = 2;
    // For a sound event, dataIndex picks an entry of the record's soundEvents, here the
    // half-chance "chime"; for kind 2 below it picks one of the effectEvents.
    sound.kind = 1;
    sound.dataIndex = 0;
    // Events are kept in frame order.
    wave.events.push_back(sound);
    wave.events.push_back(signal);
    desc.animations.push_back(wave);
    if (withBow) {
        desc.animations.push_back(record("bow", "slide.anm", 11));
        SAnimationRecordDesc still = record("still", "slide.anm", 11);
        still.framesPerSecond = 0;
        desc.animations.push_back(still);
        SAnimationRecordDesc gaze = record("gaze", "slide.anm", 11);
        // This bit is what sets "gaze" apart from "bow", and the look-at test expects look-at to
        // be active with it and inactive with "wave".
        gaze.flags = 0x40;
        desc.animations.push_back(gaze);
        // Effect events at frames 1 to 4: endless on the spine, endless at the actor, timed, endless on
        // the "sync" tag.
        SAnimationRecordDesc spark = record("spark", "slide.anm", 11);
        spark.effectEvents.resize(4);
        const char* const names[] = {"glow", "haze", "puff", "mist"};
        for (int i = 0; i < 4; ++i) {
            spark.effectEvents[i].name = names[i];
            SAnimEventDesc effect;
            // The events fall on frames 1, 2, 3 and 4, so the effects start in the order of the
            // names.
            effect.frame = static_cast<s16>(i + 1);
            effect.kind = 2;
            effect.dataIndex = i;
            spark.events.push_back(effect);
        }
        // "glow" is given a bone and "mist" a tag, while "haze" and "puff" have neither and so go
        // to the actor. Whether an effect is endless is decided by the duration the tests cache it
        // with.
        spark.effectEvents[0].bone = 1;
        spark.effectEvents[3].tag = "sync";
        desc.animations.push_back(spark);
        // A sure sound on its first frame.
        SAnimationRecordDesc ring = record("ring", "slide.anm", 11);
        SSoundEventDesc bell;
        bell.name = "bell";
        bell.probability = 1.0f;
        ring.soundEvents.push_back(bell);
        SAnimEventDesc toll;
        // Frame 0 lies inside the short step that setAnimation itself takes, so this sound starts
        // without any call to process.
        toll.frame = 0;
        toll.kind = 1;
        toll.dataIndex = 0;
        ring.events.push_back(toll);
        desc.animations.push_back(ring);
    }
    folder.write("skeletal/" + name + ".skb", buildSkeletonFile(desc));
    SBfmDesc model;
    model.lodCount = 0;
    model.skeletonName = name + ".skl";
    model.bones.resize(2);
    // The spine rests 1 above the root. The box below is given relative to it, from 0 to 1 in y,
    // which puts the cube between 1 and 2 above the model's origin.
    model.bones[1].offset[1] = 1;
    if (withBow) {
        // A unit cube on the spine, from 1 to 2 up the body at rest.
        SBfmPartDesc body;
        body.name = "body";
        body.bone = 1;
        const float box[6] = {-0.5f, 0.0f, -0.5f, 0.5f, 1.0f, 0.5f};
        memcpy(body.box, box, sizeof box);
        model.parts.push_back(body);
    }
    if (withSyncTag) {
        SBfmTagDesc tag;
        tag.name = "sync";
        // The tag hangs on the spine and not on the root, so it slides along x while an animation
        // plays.
        tag.bone = 1;
        model.tags.push_back(tag);
    }
    folder.write("skeletal/" + name + ".bfm", buildBfmFile(model));
}

// A character that can be created and made hero: it gives the collision methods empty bodies and
// has a class record of its own under CCharacter's.
class CWatcher : public CCharacter {
public:
    void handleCollisionDetection(float /*dt*/, bool /*noGravity*/) override {}
    void collisionDetection(CVector& /*move*/, float /*dt*/) override {}
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;
};
CEntityClassType CWatcher::registryEntry("CWatcher", nullptr, nullptr, 1, &CCharacter::registryEntry, sizeof(CWatcher));

// Every test starts with the base classes and the model's class registered, the shared animation
// file written, and two rigs on disc: "lead" with all the records, the body and the tag, and
// "plain" with "wave" alone.
class CinematicModelTest : public AnimTest {
protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        ASSERT_TRUE(registerEngineBaseClasses());
        CCinematicSkeletonModel::initClass(gActorClassRegistry);
        writeAnimation("slide.anm", slideFile());
        writeRig(folder, "lead", true, true);
        writeRig(folder, "plain", false, false);
    }

    void TearDown() override
    {
        // Deleting an actor takes it out of the game's list, so firstActor moves on until the list
        // is empty. The actors go while the class registry and the script machine still stand.
        while (game.firstActor != nullptr) {
            delete game.firstActor;
        }
        CEntityClassTypeRegistry::ClearSDM();
        TalvoVirtualMachine::kill();
        AnimTest::TearDown();
    }

    // Name and scale are set before setup, which reads them. The actor belongs to the game's list
    // from here on, so tests delete one only when its deletion is what they check; otherwise
    // TearDown does it.
    CCinematicSkeletonModel* make(const char* model, float scale = 1.0f)
    {
        CCinematicSkeletonModel* const csm = new CCinematicSkeletonModel;
        csm->modelInstance.setModelName(model);
        csm->modelScale = scale;
        game.addActorToList(csm);
        DynamicString error;
        CStrList warnings;
        EXPECT_TRUE(csm->setup(error, warnings)) << static_cast<const char*>(error);
        return csm;
    }

    // The spine's own x within its parent, free of the actor's place and scale; by the slide file
    // it equals the frame shown.
    static float spineX(CCinematicSkeletonModel& csm) { return csm.modelInstance.getBoneOrgInParentBoneSpace(1).x; }

    CGameBase game;
};

TEST_F(CinematicModelTest, ClassRecordDefaultsAndTheVariantNameAsText)
{
    const CEntityClassType& type = CCinematicSkeletonModel::registryEntry;
    EXPECT_EQ(type.version, 2);
    EXPECT_EQ(type.parent, &CActor::registryEntry);
    // A class's properties follow its parent's in one table, so the first of the 11 own ones sits
    // at the parent's count and the last at the very end.
    ASSERT_EQ(type.propertyCount, CActor::registryEntry.propertyCount + 11);
    EXPECT_STREQ(type.properties[CActor::registryEntry.propertyCount].tag, "charInfoFilename");
    EXPECT_STREQ(type.properties[type.propertyCount - 1].tag, "m_doNotCull");

    CCinematicSkeletonModel csm;
    EXPECT_STREQ(csm.modelInstance.getModelName(), "Dunt.dfm");
    EXPECT_STREQ(csm.charInfoVariantName, "Random");
    EXPECT_FALSE(csm.castShadows);
    EXPECT_FALSE(csm.bCustomRimLightEnabled);
    EXPECT_EQ(csm.useCollision, 1);
    EXPECT_FLOAT_EQ(csm.entryTweenTime, -1.0f);
    EXPECT_EQ(csm.currentAnimIndex, -1);
    // Before any animation the clock reads 0 and cannot be set.
    EXPECT_EQ(csm.getAnimationTime(), 0.0f);
    // With no current animation there is no frame to move, so the call is ignored and the clock
    // still reads 0.
    csm.setAnimationTime(2.0f);
    EXPECT_EQ(csm.getAnimationTime(), 0.0f);
    // The rim-light switch answers its previous value.
    EXPECT_FALSE(csm.setCustomRimLightEnabled(true));
    EXPECT_TRUE(csm.setCustomRimLightEnabled(false));

    // The variant name is quoted in the text but stored without its quotes, while the scale is a
    // bare number.
    const std::string text = "<CCinematicSkeletonModel>\ncharInfoVariantName = \"Chef\"\nmodelScale = 2.5\n"
                             "</CCinematicSkeletonModel>\n";
    CInStreamMemory in(text.data(), static_cast<int>(text.size()));
    CReader reader(in);
    DynamicString error;
    ASSERT_TRUE(reader.beginBlock("CCinematicSkeletonModel", error));
    ASSERT_TRUE(csm.readText(reader, error)) << static_cast<const char*>(error);
    EXPECT_STREQ(csm.charInfoVariantName, "Chef");
    EXPECT_FLOAT_EQ(csm.modelScale, 2.5f);

    COutStreamMemory out;
    CWriter writer(out);
    ASSERT_TRUE(csm.writeText(writer, error)) << static_cast<const char*>(error);
    // The string is built from the pointer and the length, so the stream's data needs no closing
    // zero.
    const std::string written(reinterpret_cast<const char*>(out.getData()), static_cast<size_t>(out.getLength()));
    EXPECT_NE(written.find("charInfoVariantName"), std::string::npos) << written;
    EXPECT_NE(written.find("Chef"), std::string::npos) << written;
}

TEST_F(CinematicModelTest, ScalesOutsideTheRangeBecomeOne)
{
    // Both ends of the range are kept: 0.1 and 10 stay as they are, while 0.05 and 12 become 1
    // instead of being moved to the nearest end.
    const struct {
        float given;
        float kept;
    } cases[] = {{0.05f, 1.0f}, {12.0f, 1.0f}, {0.1f, 0.1f}, {10.0f, 10.0f}, {2.0f, 2.0f}};
    for (const auto& c : cases) {
        CCinematicSkeletonModel* const csm = make("lead.dfm", c.given);
        EXPECT_FLOAT_EQ(csm->modelScale, c.kept) << c.given;
        EXPECT_FLOAT_EQ(csm->modelInstance.getModelScale(), c.kept) << c.given;
        // The model, its body part 2 feet up at rest, is drawn and bounded at that scale.
        csm->process(0.0f);
        EXPECT_NEAR(csm->lBoundingBox.max.y, 2.0f * c.kept, 1e-4f) << c.given;
    }
}

TEST_F(CinematicModelTest, AnimationsStartByNameAndKeepTheirClock)
{
    CCinematicSkeletonModel* const csm = make("lead.dfm");
    // The record is called "wave", so finding it as "WAVE" shows that names match in any case.
    csm->setAnimation("WAVE", false);
    EXPECT_EQ(csm->currentAnimIndex, 1);
    // Started and posed at once by a 0.03 s step.
    EXPECT_NEAR(csm->modelInstance.getChannel(0).frame, 0.3f, 1e-4f);
    // 0.03 s at 10 frames per second is frame 0.3, and the spine's x must show the same number,
    // which proves that the bones were posed and not just the clock moved.
    EXPECT_NEAR(spineX(*csm), 0.3f, 1e-3f);

    // Half a second adds 5 frames, to about 5.3. That is far enough from 0.3 for a restart to be
    // told from an animation that was left running.
    csm->process(0.5f);
    const float frame = csm->modelInstance.getChannel(0).frame;
    csm->setAnimation("wave", false);
    EXPECT_FLOAT_EQ(csm->modelInstance.getChannel(0).frame, frame) << "same name, no retrigger";
    csm->setAnimation("missing", true);
    EXPECT_FLOAT_EQ(csm->modelInstance.getChannel(0).frame, frame) << "unknown name";
    csm->setAnimation("wave", true);
    EXPECT_NEAR(csm->modelInstance.getChannel(0).frame, 0.3f, 1e-4f) << "retrigger restarts";

    // Times are in seconds: 0.5 s stands for frame 5 of this animation, and the full length is 10
    // intervals at 10 per second, or 1 s.
    csm->setAnimationTime(0.5f);
    EXPECT_NEAR(csm->getAnimationTime(), 0.5f, 1e-4f);
    EXPECT_NEAR(csm->getAnimationLength("wave"), 1.0f, 1e-5f);
    EXPECT_EQ(csm->getAnimationLength("missing"), 0.0f);

    // A rate of 0 gives a clock that reads 0 and is not set.
    csm->setAnimation("still", false);
    // An animation whose rate is 0 still becomes the current one; it is its clock and its length
    // that read 0, since frames cannot be turned into seconds.
    ASSERT_EQ(csm->currentAnimIndex, 3);
    csm->setAnimationTime(0.5f);
    EXPECT_EQ(csm->getAnimationTime(), 0.0f);
    EXPECT_EQ(csm->getAnimationLength("still"), 0.0f);
}

// A skeleton that holds no animation but its record 0, which stands for none (every skeleton the tools
// write, the food step's and the character step's among them, has it), or not even that.
TEST_F(CinematicModelTest, ASkeletonWithoutAnimationsNamesNoneAndStartsNothingButSaysSo)
{
    // With the placeholder the skeleton has one record that counts as no animation; without it
    // even record 0 does not exist, so neither the name lookup nor the start may reach for it.
    for (const bool placeholder : {true, false}) {
        SCOPED_TRACE(placeholder);
        const std::string name = placeholder ? "bare" : "empty";
        SSkeletonDesc desc;
        desc.bones = {{"root"}, {"spine", 0}};
        if (placeholder) {
            desc.animations = {placeholderRecord()};
        }
        folder.write("skeletal/" + name + ".skb", buildSkeletonFile(desc));
        SBfmDesc model;
        model.lodCount = 0;
        model.skeletonName = name + ".skl";
        model.bones.resize(2);
        folder.write("skeletal/" + name + ".bfm", buildBfmFile(model));
        CCinematicSkeletonModel* const csm = make((name + ".dfm").c_str());
        EXPECT_STREQ(csm->modelInstance.getCurrentAnimationName(0), "");
        // The complaint goes to stderr, so it is caught around the one call that should make it.
        // It has to name the animation that was asked for.
        testing::internal::CaptureStderr();
        csm->setAnimation("wave", false);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("holds no animations"), std::string::npos) << said;
        EXPECT_NE(said.find("\"wave\""), std::string::npos) << said;
        // A frame without a current animation must run through and still leave none chosen.
        csm->process(0.1f);
        EXPECT_EQ(csm->currentAnimIndex, -1);
        EXPECT_FALSE(csm->lookAtActive);
    }
}

TEST_F(CinematicModelTest, TimeScaleZeroFreezesAndCinematicControlLeavesOnlyTheFade)
{
    CCinematicSkeletonModel* const csm = make("lead.dfm");
    csm->setAnimation("wave", false);
    const float frame = csm->modelInstance.getChannel(0).frame;
    csm->timeScale = 0.0f;
    // The fade runs from 0 to 1 in one second. It uses the real step and not the scaled one, so
    // after 0.5 s it reads 0.5 although the animation stands still.
    csm->startFade(0.0f, 1.0f);
    csm->process(0.5f);
    EXPECT_FLOAT_EQ(csm->modelInstance.getChannel(0).frame, frame);
    EXPECT_NEAR(csm->getFadeValue(), 0.5f, 1e-5f);

    csm->timeScale = 1.0f;
    // The time scale is back at 1, so it is this flag alone that holds the frame now.
    csm->flags |= kActorFlagCinematControl;
    csm->process(0.25f);
    EXPECT_FLOAT_EQ(csm->modelInstance.getChannel(0).frame, frame);
    // The second fade value is lower: half a second has already passed, and the fade continues
    // from 0.5 down to 0.25 in the next quarter second.
    EXPECT_NEAR(csm->getFadeValue(), 0.25f, 1e-5f);
    csm->flags &= ~kActorFlagCinematControl;
    // With the flag cleared the clock resumes from the held frame: 0.1 s adds exactly one frame,
    // and none of the time spent under control is made up.
    csm->process(0.1f);
    EXPECT_NEAR(csm->modelInstance.getChannel(0).frame, frame + 1.0f, 1e-4f);
}

TEST_F(CinematicModelTest, SlavesFollowTheMastersFrameAndTagUntilUnlinked)
{
    CCinematicSkeletonModel* const lead = make("lead.dfm");
    CCinematicSkeletonModel* const partner = make("plain.dfm");
    CCinematicSkeletonModel* const other = make("lead.dfm");
    // The priorities are set far apart, so that the slave's new value of 11, one after its
    // master's 10, cannot be mistaken for its own 50.
    lead->processPriority = 10;
    partner->processPriority = 50;

    // Refusals change neither model.
    EXPECT_FALSE(lead->syncWith(partner, "bow"));
    EXPECT_FALSE(lead->syncWith(lead, "wave"));
    EXPECT_FALSE(lead->syncWith(nullptr, "wave"));
    EXPECT_EQ(partner->getMaster(), nullptr);
    EXPECT_EQ(lead->currentAnimIndex, -1);

    // The partner follows the lead's frame, at a priority just after it, and stands on its "sync" tag.
    const CVector leadAt(5.0f, 0.0f, 2.0f);
    lead->warpToEulerAngles(leadAt, CEulerAngles(0.0f, 0.0f, 0.0f));
    ASSERT_TRUE(lead->syncWith(partner, "wave"));
    EXPECT_EQ(partner->getMaster(), lead);
    EXPECT_EQ(lead->getSlave(), partner);
    EXPECT_EQ(partner->processPriority, 11);
    // The master is stepped first, since the slave copies the frame and the tag position the
    // master has just reached. In the game the priorities give this order; here the test must.
    lead->process(0.4f);
    partner->process(0.4f);
    EXPECT_NEAR(partner->modelInstance.getChannel(0).frame, lead->modelInstance.getChannel(0).frame, 1e-5f);
    CXForm tagToWorld;
    ASSERT_TRUE(lead->getTagToWorldMatrix("sync", &tagToWorld));
    const CVector tagAt = tagToWorld.getTranslation();
    // 0.4 s carries the spine about 4 units along x, so a tag that stayed on the resting model
    // would fail the margin of 1.
    EXPECT_GT(tagAt.x, leadAt.x + 1.0f) << "the tag rides the sliding spine";
    EXPECT_NEAR(partner->pos.x, tagAt.x, 1e-3f);
    EXPECT_NEAR(partner->pos.y, tagAt.y, 1e-3f);
    EXPECT_NEAR(partner->pos.z, tagAt.z, 1e-3f);

    // Without a "sync" tag on the master the slave keeps its place but still takes the frame.
    other->warpToEulerAngles(CVector(-3.0f, 0.0f, 0.0f), CEulerAngles(0.0f, 0.0f, 0.0f));
    // The partner is still the lead's slave here and becomes the master of a third model, so links
    // can form a chain. Its "plain" rig has no "sync" tag.
    ASSERT_TRUE(partner->syncWith(other, "wave"));
    partner->process(0.2f);
    other->process(0.2f);
    EXPECT_NEAR(other->pos.x, -3.0f, 1e-5f);
    EXPECT_NEAR(other->modelInstance.getChannel(0).frame, partner->modelInstance.getChannel(0).frame, 1e-5f);

    // Unlinking from the master side restores the slave's priority.
    lead->stopSync();
    EXPECT_EQ(partner->getMaster(), nullptr);
    EXPECT_EQ(lead->getSlave(), nullptr);
    EXPECT_EQ(partner->processPriority, 50);

    // A deleted master leaves the slave on its own clock.
    const float before = other->modelInstance.getChannel(0).frame;
    // The slave's link must notice the deletion at once: getMaster answers null before the slave
    // has had another frame.
    delete partner;
    EXPECT_EQ(other->getMaster(), nullptr);
    // 0.1 s on its own clock is one more frame from where the shared animation stood; the slave
    // does not restart. This step also empties the link.
    other->process(0.1f);
    EXPECT_NEAR(other->modelInstance.getChannel(0).frame, before + 1.0f, 1e-4f);
    EXPECT_TRUE(other->master.isEmpty()) << "the dead link is dropped";
}

// A lead drawn at twice its size draws its "sync" tag twice as far out: its partner stands on the tag there,
// where the lead's tag position says it is.
TEST_F(CinematicModelTest, APartnerStandsOnTheSyncTagAScaledLeadDraws)
{
    const CVector leadAt(5.0f, 0.0f, 2.0f);
    CCinematicSkeletonModel* const lead = make("lead.dfm");
    CCinematicSkeletonModel* const tall = make("lead.dfm", 2.0f);
    CCinematicSkeletonModel* const partner = make("plain.dfm");
    CCinematicSkeletonModel* const tallsPartner = make("plain.dfm");
    ASSERT_TRUE(lead->syncWith(partner, "wave"));
    ASSERT_TRUE(tall->syncWith(tallsPartner, "wave"));
    // The two leads come first in the list, so each is placed and posed before its partner reads
    // the tag. Only the leads are warped; the partners reach their places through the link alone.
    for (CCinematicSkeletonModel* model : {lead, tall, partner, tallsPartner}) {
        if (model == lead || model == tall) {
            model->warpToEulerAngles(leadAt, CEulerAngles(0.0f, 0.0f, 0.0f));
        }
        model->process(0.4f);
    }
    ASSERT_GT(partner->pos.x, leadAt.x + 1.0f) << "the tag rides the sliding spine";
    // Both leads stand on the same spot and show the same frame, so doubling the normal partner's
    // offset from that spot gives the place expected for the tall one.
    const CVector drawn = leadAt + (partner->pos - leadAt) * 2.0f;
    CXForm tagToWorld;
    ASSERT_TRUE(tall->getTagToWorldMatrix("sync", &tagToWorld));
    // The same point is asked of the tag query and of the partner's position, so the two ways of
    // finding it cannot drift apart.
    for (const CVector& at : {tagToWorld.getTranslation(), tallsPartner->pos}) {
        EXPECT_NEAR(at.x, drawn.x, 1e-3f);
        EXPECT_NEAR(at.y, drawn.y, 1e-3f);
        EXPECT_NEAR(at.z, drawn.z, 1e-3f);
    }
}

TEST_F(CinematicModelTest, AWarpGivesSecondaryMotionNothing)
{
    CCinematicSkeletonModel* const csm = make("lead.dfm");
    // A step of 0.5 counts as movement and is reported in full. A step of 1.5 is taken for a warp
    // and reported as zero, so that hair or cloth is not flung by a jump.
    const struct {
        CVector step;
        CVector motion;
    } cases[] = {{CVector(0.5f, 0, 0), CVector(0.5f, 0, 0)}, {CVector(0, 0, 1.5f), CVector(0, 0, 0)}};
    for (const auto& c : cases) {
        // Each step starts from where the model now stands, so the second case measures its own
        // 1.5 and not the sum of both.
        const CVector to = csm->pos + c.step;
        csm->setPos(&to, nullptr);
        const CVector motion = csm->frameMotion();
        EXPECT_NEAR(motion.x, c.motion.x, 1e-5f);
        EXPECT_NEAR(motion.z, c.motion.z, 1e-5f);
    }
}

TEST_F(CinematicModelTest, OnceTheModelStandsItsFramesMotionIsZero)
{
    CCinematicSkeletonModel* const csm = make("lead.dfm");
    // One frame is run first, so that the motion measured next has a settled position to start
    // from.
    csm->process(0.1f);
    const CVector to = csm->pos + CVector(0.5f, 0.0f, 0.0f);
    csm->setPos(&to, nullptr);
    EXPECT_NEAR(csm->frameMotion().x, 0.5f, 1e-5f) << "the frame it moves";
    for (int frame = 0; frame < 3; ++frame) {
        // The position is not changed again, so each following frame must report exactly zero. A
        // motion left over from the move would keep pushing secondary motion while the model
        // stands.
        csm->process(0.1f);
        EXPECT_EQ(csm->frameMotion(), CVector(0.0f, 0.0f, 0.0f)) << frame;
    }
}

TEST_F(CinematicModelTest, ARestingSoftBodyFollowsTheModelWhileTheClockIsHeld)
{
    // The level gives the bodies their physics world. It has to outlive the model, which is why
    // the model is deleted by hand at the end and not left to TearDown.
    CPhysicsLevel level;
    SSbsDesc desc;
    SSbsBoneDesc spine;
    spine.name = "spine";
    spine.tip[2] = 1.0f;
    desc.bones.push_back(spine);
    // The soft body's description sits beside the rig under the same base name, and it must be on
    // disc before setup runs.
    folder.write("skeletal/lead.sbs", buildSbsText(desc));
    // Built by hand and not through make, because useSoftBody has to be set before setup for the
    // simulation to be created.
    CCinematicSkeletonModel* const csm = new CCinematicSkeletonModel;
    csm->modelInstance.setModelName("lead.dfm");
    csm->useSoftBody = 1;
    game.addActorToList(csm);
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(csm->setup(error, warnings)) << static_cast<const char*>(error);
    ASSERT_NE(csm->softBodySim, nullptr);
    ASSERT_EQ(csm->softBodySim->boneCount, 1);
    // Switched off first, so that the later call is a real start and not a request for what
    // already runs.
    csm->enableSoftBody(false);
    // A script's start gives no push, but the bodies' speed limits of a start with an impulse.
    csm->softBodySim->bones[0]->body->angularVelLimit = 1.0f;
    csm->enableSoftBody(true);
    EXPECT_FLOAT_EQ(csm->softBodySim->bones[0]->body->angularVelLimit, 31.415928f);
    EXPECT_EQ(csm->softBodySim->bones[0]->body->linearVel[0], 0.0f);
    csm->enableSoftBody(false);
    csm->process(0.1f);
    // The body is at rest again and has followed the bones for one frame; this x is the base for
    // the comparison after the move.
    const float before = GeomGetPosition(csm->softBodySim->bones[0]->geom)[0];

    // With the clock held, its shapes still stand on the bones where the model now is.
    csm->timeScale = 0.0f;
    const CVector to = csm->pos + CVector(0.5f, 0.0f, 0.0f);
    csm->setPos(&to, nullptr);
    csm->process(0.1f);
    EXPECT_NEAR(GeomGetPosition(csm->softBodySim->bones[0]->geom)[0], before + 0.5f, 1e-4f);
    // The model goes while the level still exists, and the cached simulation files are dropped
    // after it, once nothing here uses them.
    delete csm;
    CSkeletalSimFileCache::reset();
}

}  // namespace

namespace cinematic_test {

// Opens the script fixture's helpers to tests that run on another fixture. It is used for its
// static functions alone, as Script::loadMain and the like, and is not run as a fixture itself.
struct Script : talvo_test::TalvoTest {
    using TalvoTest::loadListing;
    using TalvoTest::loadMain;
    using TalvoTest::readInt;
    using TalvoTest::runMain;
    using TalvoTest::writeInt;
};

}  // namespace cinematic_test

namespace {

TEST_F(CinematicModelTest, ScriptMethodsReachTheModelAndRefuseANullObject)
{
    using cinematic_test::Script;
    // In the listing below, a void method finds its object at [8] and its argument at [12]. A
    // method with a result has the result's slot at [8], which moves the object to [12] and the
    // argument to [16].
    CCinematicSkeletonModel* const csm = make("lead.dfm");
    // setTimeScale(0.25) and setCustomRimLightEnabled(true) on the model (data+0), then stopSync on null.
    const std::string body =
        " mov [8], [data+0]\n mov [12], #0.25f\n"
        " call #N\"void CCinematicSkeletonModel::setTimeScale{@CCinematicSkeletonModel}(float)\", _, #8\n"
        " mov [8], _\n mov [12], [data+0]\n mov [16], #1\n"
        " call #N\"bool CCinematicSkeletonModel::setCustomRimLightEnabled{@CCinematicSkeletonModel}(bool)\", _, #8\n"
        " mov [data+4], [8]\n"
        " mov [8], _\n call #N\"void CCinematicSkeletonModel::stopSync{@CCinematicSkeletonModel}()\", _, #8\n ret\n";
    TalvoProgram* const program = Script::loadMain(body, 8, "");
    ASSERT_NE(program, nullptr);
    Script::writeInt(program, 0, static_cast<s32>(toAddress32(csm)));
    // The word starts as 7, so the 0 found later proves that the method's answer was written
    // there.
    Script::writeInt(program, 4, 7);
    std::string error;
    // The null object makes the third call fail and ends the run. The two calls before it have
    // already taken effect, so the checks on the model below still hold.
    EXPECT_EQ(Script::runMain(program, &error), eProcessTick_NativeFailure);
    EXPECT_EQ(error, "CCinematicSkeletonModel::stopSync - called on NULL object");
    EXPECT_FLOAT_EQ(csm->timeScale, 0.25f);
    EXPECT_TRUE(csm->bCustomRimLightEnabled);
    // The result is a bool, so only the lowest byte of the word is compared.
    EXPECT_EQ(Script::readInt(program, 4) & 0xFF, 0) << "the rim light was off before";
}

}  // namespace

namespace {

TEST_F(CinematicModelTest, SignalsReachTheBoundFunctionWithTheModelAndTheirValue)
{
    // The function is exported with its parameter names while the model's command below leaves
    // them out, so the match must rest on the types.
    TalvoVirtualMachine::exportNativeFunction(nullptr, "void onSignal(@CCinematicSkeletonModel csm, int signalValue)",
                                              onSignalProxy);
    // This model plays the same animation and passes the same event but has no command, which
    // separates an unbound signal from one that was not reached.
    CCinematicSkeletonModel* const quiet = make("lead.dfm");
    CCinematicSkeletonModel* const csm = new CCinematicSkeletonModel;
    csm->modelInstance.setModelName("lead.dfm");
    csm->eventToRaiseAtSignal.setData("void onSignal(@CCinematicSkeletonModel,int)");
    game.addActorToList(csm);
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(csm->setup(error, warnings)) << static_cast<const char*>(error);

    gSignalCalls = 0;
    quiet->setAnimation("wave", false);
    // From frame 0.3, half a second leads to about 5.3, past the signal at frame 5.
    quiet->process(0.5f);
    EXPECT_EQ(gSignalCalls, 0) << "an empty command calls nothing";
    csm->setAnimation("wave", false);
    // 0.3 s reaches frame 3.3 and the next 0.2 s frame 5.3, so the signal falls inside the second
    // step and must be raised exactly once.
    csm->process(0.3f);
    EXPECT_EQ(gSignalCalls, 0) << "frame 5 not reached";
    csm->process(0.2f);
    ASSERT_EQ(gSignalCalls, 1);
    EXPECT_EQ(gSignalWords[0], toAddress32(csm));
    EXPECT_EQ(gSignalWords[1], 9u);
}

}  // namespace

namespace {

TEST_F(CinematicModelTest, AnAssembledProgramsSignalFunctionReceivesTheModelAndTheValue)
{
    using cinematic_test::Script;
    // "void lead_onSignal(@CCinematicSkeletonModel csm, int signalValue)" keeps both in its data.
    const std::string listing = ".program t\n.data 8\n.init init\n"
                                ".export C \"void lead_onSignal(@CCinematicSkeletonModel,int)\" sig\n"
                                "init:\n ret\n"
                                "sig:\n mov [data+0], [-8]\n mov [data+4], [-4]\n ret\n";
    // Arguments lie below the called function's frame: the model at [-8] and the value at [-4].
    // The function copies them to its two data words, where the test can read them.
    TalvoProgram* const program = Script::loadListing("t", listing);
    ASSERT_NE(program, nullptr);
    CCinematicSkeletonModel* const csm = new CCinematicSkeletonModel;
    csm->modelInstance.setModelName("lead.dfm");
    csm->eventToRaiseAtSignal.setData("void lead_onSignal(@CCinematicSkeletonModel,int)");
    game.addActorToList(csm);
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(csm->setup(error, warnings)) << static_cast<const char*>(error);
    csm->setAnimation("wave", false);
    // A single step from frame 0.3 to 5.3 crosses the signal, and the value read back is the 9
    // stored in the event.
    csm->process(0.5f);
    EXPECT_EQ(static_cast<u32>(Script::readInt(program, 0)), toAddress32(csm));
    EXPECT_EQ(Script::readInt(program, 4), 9);
}

TEST_F(CinematicModelTest, LookAtRunsOnlyWhereTheAnimationAllowsAndPicksTheNearestHero)
{
    CCinematicSkeletonModel* const csm = make("lead.dfm");
    // The bounds centre is worked out again right after the warp, so that it fits the new place
    // without a frame being run.
    auto place = [&](CActor* actor, float x) {
        actor->warpToEulerAngles(CVector(x, 0.0f, 0.0f), CEulerAngles(0.0f, 0.0f, 0.0f));
        actor->computeBoundsCenter();
    };
    place(csm, 0.0f);
    // No hero is set yet and no script target given, so there is nothing to look at.
    EXPECT_EQ(csm->lookAtTarget(), nullptr);

    CWatcher* const first = new CWatcher;
    CWatcher* const second = new CWatcher;
    game.addActorToList(first);
    game.addActorToList(second);
    ASSERT_TRUE(game.setHero(first, 0));
    ASSERT_TRUE(game.setHero(second, 1));
    // Distance decides and the side does not matter. At 3 and -3 the two are equally far and the
    // hero in slot 0 is kept; at 3 and 2 the second is nearer; at -1 and 2 the first is.
    const struct {
        float firstX;
        float secondX;
        CActor* chosen;
    } cases[] = {{3.0f, -3.0f, first}, {3.0f, 2.0f, second}, {-1.0f, 2.0f, first}};
    for (const auto& c : cases) {
        place(first, c.firstX);
        place(second, c.secondX);
        EXPECT_EQ(csm->lookAtTarget(), c.chosen) << c.firstX << " " << c.secondX;
    }

    // The script's target wins while it lives.
    CCinematicSkeletonModel* const other = make("plain.dfm");
    // At 40 this actor is much farther away than both heroes, so choosing it cannot be due to
    // distance.
    place(other, 40.0f);
    csm->setLookAtActor(other);
    EXPECT_EQ(csm->lookAtTarget(), other);
    delete other;
    // With the script's target gone the choice falls back to the heroes, who still stand at -1 and
    // 2 from the last case, so the first is nearer.
    EXPECT_EQ(csm->lookAtTarget(), first);

    csm->setAnimation("wave", false);
    EXPECT_FALSE(csm->lookAtActive);
    csm->setAnimation("gaze", false);
    EXPECT_TRUE(csm->lookAtActive);
}

}  // namespace

namespace {

TEST_F(CinematicModelTest, RootMotionMovesTheActorOnlyWhenAskedAndIsConsumed)
{
    CCinematicSkeletonModel* const csm = make("lead.dfm");
    const float quarter = 1.5707964f;
    csm->warpToEulerAngles(CVector(1.0f, 0.0f, 0.0f), CEulerAngles(0.0f, quarter, 0.0f));
    // The expected step is turned by the model's own matrix, so the test does not depend on which
    // way a positive heading turns.
    const CVector forward = csm->dirMat.transform(CVector(0.0f, 0.0f, 2.0f));

    csm->modelInstance.canceledTranslation = CVector(0.0f, 0.0f, 2.0f);
    // While the option is off the call must also leave the stored translation alone: the second
    // call uses it without its being set again.
    csm->ProcessCanceledMotion();
    EXPECT_NEAR(csm->pos.x, 1.0f, 1e-5f) << "off by default";

    csm->m_useCanceledMotion = true;
    csm->ProcessCanceledMotion();
    EXPECT_NEAR(csm->pos.x, 1.0f + forward.x, 1e-4f);
    EXPECT_NEAR(csm->pos.z, forward.z, 1e-4f);
    EXPECT_NEAR(csm->orient.heading, quarter, 1e-4f);
    // The translation is emptied once it has been applied, or the next frame would move the actor
    // by the same 2 units again.
    EXPECT_EQ(csm->modelInstance.canceledTranslation.z, 0.0f);
}

}  // namespace

namespace {

TEST_F(CinematicModelTest, AHalfChanceSoundFollowsTheSharedDrawsAndPlaysOncePerAnimation)
{
    CCinematicSkeletonModel* const csm = make("lead.dfm");
    // Seed 1 draws 0.514 (no sound), seed 2 draws 0.028 (the sound starts).
    const struct {
        u32 seed;
        int tracked;
    } cases[] = {{1, 0}, {2, 1}};
    for (const auto& c : cases) {
        // Changing to "still", which has no sounds, clears the list, so each seed starts from zero
        // tracked sounds.
        csm->setAnimation("still", false);
        EXPECT_EQ(csm->trackedSounds.n(), 0) << "a new animation lets its sounds go";
        // The seed is set just before "wave" starts, so the chime's chance is the next draw.
        // Against a probability of 0.5, 0.514 is too high and 0.028 is low enough.
        gRandomNumber = c.seed;
        csm->setAnimation("wave", false);
        // 0.2 s leads from frame 0.3 to 2.3, past the sound event at frame 2.
        csm->process(0.2f);
        EXPECT_EQ(csm->trackedSounds.n(), c.tracked) << c.seed;
    }
    // A retrigger keeps the tracked sound, and passing the event again does not add it twice.
    gRandomNumber = 2;
    csm->setAnimation("wave", true);
    csm->process(0.2f);
    EXPECT_EQ(csm->trackedSounds.n(), 1);

    // A new animation lets the old one's sounds go before its start step, which plays its first frame's.
    csm->setAnimation("ring", false);
    EXPECT_EQ(csm->trackedSounds.n(), 1);
}

}  // namespace

namespace {

TEST_F(CinematicModelTest, QueriesHitTheSkinnedModelsPartsNotItsBox)
{
    CCinematicSkeletonModel* const csm = make("lead.dfm");
    // No animation is started, so the spine rests at x = 0 and the cube spans 9.5 to 10.5 in x, 1
    // to 2 in y and -0.5 to 0.5 in z.
    csm->warpToEulerAngles(CVector(10.0f, 0.0f, 0.0f), CEulerAngles(0.0f, 0.0f, 0.0f));
    SCollisionResult results[4];

    // A ray along x at the part's height enters its face at x = 9.5; one above the part misses.
    CCollisionInfo ray;
    ray.setResultList(results, 0, 4);
    ray.setupRay(CVector(0.0f, 1.5f, 0.0f), CVector(20.0f, 1.5f, 0.0f));
    ASSERT_TRUE(csm->collideWithMe(ray));
    // The ray is 20 long and meets the face after 9.5, so the hit shortens it to 9.5 / 20 = 0.475.
    EXPECT_NEAR(ray.maxT, 0.475f, 1e-4f);
    ASSERT_EQ(ray.getResultCount(), 1);
    EXPECT_NEAR(results[0].point.x, 9.5f, 1e-3f);
    EXPECT_NEAR(results[0].normal.x, -1.0f, 1e-4f);
    EXPECT_EQ(results[0].partIndex, 0);
    CCollisionInfo over;
    over.setResultList(results, 0, 4);
    // At a height of 2.5 the ray passes half a unit above the cube's top.
    over.setupRay(CVector(0.0f, 2.5f, 0.0f), CVector(20.0f, 2.5f, 0.0f));
    EXPECT_FALSE(csm->collideWithMe(over));

    // A sphere reaching the part's face, and one that stops short of it.
    const struct {
        float x;
        bool hit;
    } spheres[] = {{11.2f, true}, {11.8f, false}};
    for (const auto& c : spheres) {
        CCollisionInfo sphere;
        sphere.setResultList(results, 0, 4);
        sphere.setupSphere(CVector(c.x, 1.5f, 0.0f), 1.0f);
        EXPECT_EQ(csm->collideWithMe(sphere), c.hit) << c.x;
    }

    // Other primitives meet the part box's triangles: a small box across its +x face.
    CCollisionInfo box;
    box.setResultList(results, 0, 4);
    CMatrix identity;
    identity.identity();
    // The box is 0.2 wide and centred on the face, so it covers x from 10.4 to 10.6 and cuts
    // through the surface.
    box.setupOrientedBox(CBoundingBox3D(CVector(-0.1f, -0.1f, -0.1f), CVector(0.1f, 0.1f, 0.1f)),
                         CVector(10.5f, 1.5f, 0.0f), identity);
    EXPECT_TRUE(csm->collideWithMe(box));
    // A hidden part is not there to hit.
    csm->modelInstance.setPartStatus(0, false);
    CCollisionInfo hidden;
    hidden.setResultList(results, 0, 4);
    hidden.setupRay(CVector(0.0f, 1.5f, 0.0f), CVector(20.0f, 1.5f, 0.0f));
    EXPECT_FALSE(csm->collideWithMe(hidden));
}

TEST_F(CinematicModelTest, CollisionIsOptionalExceptForTheAlwaysAnsweredPurpose)
{
    CCinematicSkeletonModel* const csm = make("lead.dfm");
    EXPECT_NE(csm->flags & kActorFlagCollidable, 0u);
    // With useCollision at 0 an ordinary query gets no answer, but purpose 7 is still answered.
    const struct {
        int useCollision;
        int purpose;
        bool hit;
    } cases[] = {{1, 0, true}, {0, 0, false}, {0, 7, true}};
    for (const auto& c : cases) {
        csm->useCollision = c.useCollision;
        CCollisionInfo query;
        // The sphere sits on the model's own bounds centre, so it would touch in each of the
        // cases; the answers differ by the switch and the purpose alone.
        query.setupSphere(csm->getBoundsCenter(), 0.5f);
        query.purpose = c.purpose;
        EXPECT_EQ(csm->collideWithMe(query), c.hit) << c.useCollision << " " << c.purpose;
    }
}

}  // namespace

namespace {

// Builds an effect in memory and hands its bytes over under the given name, then caches it by that
// name, so the manager must already be set up. The tests use a duration of 0 for an endless
// effect.
void cacheEffect(const char* name, float duration)
{
    SEffectFileDesc desc;
    desc.duration = duration;
    const std::string bytes = buildEffectFile(desc);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    CVortexa::packageHandler__vxa(0, name, in);
    gVortexa->cacheEffectUngracefully(name);
}

TEST_F(CinematicModelTest, EffectEventsFollowBoneTagOrActorAndOnlyEndlessOnesAreKeptUntilTheAnimationChanges)
{
    ASSERT_TRUE(CVortexa::InitSDM());
    gVortexa->init();
    cacheEffect("glow", 0.0f);
    cacheEffect("haze", 0.0f);
    cacheEffect("puff", 1.0f);
    cacheEffect("mist", 0.0f);
    CCinematicSkeletonModel* const csm = make("lead.dfm");
    csm->setAnimation("spark", false);
    // The start step and 0.45 s lead to frame 4.8, past the four effect events at frames 1 to 4.
    csm->process(0.45f);
    ASSERT_EQ(csm->trackedEffects.n(), 3) << "the timed puff is not kept";
    // In the order the events were passed. A bone attachment has an empty tag and a tag attachment
    // has bone -1, while the effect at the actor uses the position and orientation alone.
    const struct {
        const char* name;
        int attachment;
        int bone;
        const char* tag;
    } expected[] = {{"glow", CEffectInstance::eAttachment_DeformableModel, 1, ""},
                    {"haze", CEffectInstance::eAttachment_PositionAndOrientation, -1, ""},
                    {"mist", CEffectInstance::eAttachment_DeformableModel, -1, "sync"}};
    // The handles are copied out because the list is emptied when the animation changes, and the
    // effects must still be looked up after that.
    int handles[3];
    for (int i = 0; i < 3; ++i) {
        const sTrackedAnimationEffect& tracked = csm->trackedEffects[i];
        EXPECT_STREQ(tracked.name, expected[i].name);
        handles[i] = tracked.handle;
        const CEffectInstance* const effect = gVortexa->getInstance(tracked.handle);
        ASSERT_NE(effect, nullptr) << expected[i].name;
        EXPECT_EQ(effect->attachment, expected[i].attachment) << expected[i].name;
        // The effect holds the addresses of the actor's position and matrix, not copies, so it
        // follows the actor as it moves; the actor must therefore outlive it or end it.
        EXPECT_EQ(effect->attachPosition, &csm->pos);
        EXPECT_EQ(effect->attachOrientation, &csm->dirMat);
        if (expected[i].attachment == CEffectInstance::eAttachment_DeformableModel) {
            EXPECT_EQ(effect->attachModel, &csm->modelInstance);
            EXPECT_EQ(effect->attachBone, expected[i].bone);
            EXPECT_STREQ(effect->attachTag, expected[i].tag);
        }
    }

    // Passing the events again starts none of the kept ones twice.
    csm->setAnimation("spark", true);
    csm->process(0.45f);
    EXPECT_EQ(csm->trackedEffects.n(), 3);

    // Another animation kills them.
    csm->setAnimation("wave", false);
    EXPECT_EQ(csm->trackedEffects.n(), 0);
    for (int handle : handles) {
        // Emptying the list is not enough: an endless effect would play on for ever unless it is
        // also killed by its handle.
        EXPECT_FALSE(gVortexa->isEffectActive(handle));
    }
    CVortexa::ClearSDM();
}

TEST_F(CinematicModelTest, AnEffectThatDoesNotStartIsKeptByNameAndNotTriedAgainInItsAnimation)
{
    ASSERT_TRUE(CVortexa::InitSDM());
    gVortexa->init();
    // "glow" is left out on purpose, so its event at frame 1 finds no effect to start.
    cacheEffect("haze", 0.0f);
    cacheEffect("puff", 1.0f);
    cacheEffect("mist", 0.0f);
    CCinematicSkeletonModel* const csm = make("lead.dfm");
    csm->setAnimation("spark", false);
    csm->process(0.45f);
    ASSERT_EQ(csm->trackedEffects.n(), 3);
    EXPECT_STREQ(csm->trackedEffects[0].name, "glow");
    // The failed start still takes its place in the list, with handle 0 standing for no instance.
    EXPECT_EQ(csm->trackedEffects[0].handle, 0) << "glow was never cached";
    // Now the effect could start, so the handle that stays 0 after the restart shows that the kept
    // name alone blocks a second try.
    cacheEffect("glow", 0.0f);
    csm->setAnimation("spark", true);
    csm->process(0.45f);
    EXPECT_EQ(csm->trackedEffects.n(), 3);
    EXPECT_EQ(csm->trackedEffects[0].handle, 0);
    CVortexa::ClearSDM();
}

// A character definition whose variants dress the lead rig or, with cloth modes 1 to 3, the cloth rig.
void writeWardrobe(TempDiscFolder& folder)
{
    // The cloth rig's skeleton, model and cloth description share the name "caped", and the
    // description makes one bone of the rig, "chain2", a moving one.
    const std::vector<SRigBoneDesc> rig = clothRig();
    folder.write("skeletal/caped.skb", buildSkeletonFile(rigSkeleton(rig)));
    folder.write("skeletal/caped.bfm", buildBfmFile(rigModel(rig, "caped.skl")));
    SJugDesc cape;
    SJugBoneDesc chain;
    chain.name = "chain2";
    chain.tip[2] = 1.0f;
    cape.bones.push_back(chain);
    folder.write("skeletal/caped.jug", buildJugText(cape));
    SCibDesc info;
    info.name = "chef.cit";
    const char* const names[] = {"Plain", "Cape1", "Cape2", "Cape3"};
    // The loop index serves as the cloth mode as well: 0 is "Plain" on the lead rig without cloth,
    // and 1 to 3 are the capes on the cloth rig.
    for (int i = 0; i < 4; ++i) {
        SCibVariantDesc variant;
        variant.variantName = names[i];
        variant.modelName = i == 0 ? "lead.dfm" : "caped.dfm";
        variant.cloth = i;
        info.variants.push_back(variant);
    }
    // The definition is written as a .cib file, although the models ask for it as "chef.cit".
    folder.write("data/chef.cib", buildCibFile(info));
}

class CinematicWardrobeTest : public CinematicModelTest {
protected:
    void SetUp() override
    {
        CinematicModelTest::SetUp();
        writeWardrobe(folder);
    }

    void TearDown() override
    {
        // The actors are deleted here, before the two caches are reset, because they point to
        // their character definition, its variant and their cloth. The base TearDown then finds
        // the list already empty.
        while (game.firstActor != nullptr) {
            delete game.firstActor;
        }
        CSkeletalSimFileCache::reset();
        CCharacterInfoManager::reset();
        CinematicModelTest::TearDown();
    }

    // Set up from the definition with the variant; false with the reason in why.
    CCinematicSkeletonModel* dress(const char* variant, std::string* why = nullptr)
    {
        // The definition and the variant are set before setup, which picks the model from them.
        // When setup fails the actor stays in the game's list, so the null answer loses nothing
        // and TearDown still deletes it.
        CCinematicSkeletonModel* const csm = new CCinematicSkeletonModel;
        csm->charInfoFilename = "chef.cit";
        csm->charInfoVariantName = variant;
        game.addActorToList(csm);
        DynamicString error;
        CStrList warnings;
        const bool ready = csm->setup(error, warnings);
        if (why != nullptr) {
            *why = static_cast<const char*>(error);
        }
        return ready ? csm : nullptr;
    }
};

TEST_F(CinematicWardrobeTest, VariantsAreNamedOrDrawnAndAnUnknownOneFailsSetUp)
{
    // "cape2" finds "Cape2", so variant names match in any case; the model and the cloth mode both
    // come from the variant found.
    CCinematicSkeletonModel* const named = dress("cape2");
    ASSERT_NE(named, nullptr);
    EXPECT_STREQ(named->charInfoVariant->getVariantName(), "Cape2");
    EXPECT_STREQ(named->modelInstance.getModelName(), "caped.dfm");
    EXPECT_EQ(named->clothMode, 2);

    // Empty and "random" in any case draw from the shared generator, as the definition's own draw does.
    for (const char* variant : {"", "rAnDoM"}) {
        for (u32 seed : {1u, 2u, 7u}) {
            // The definition's own draw gives the expected variant for the seed. That draw moves
            // the generator on, so the seed is set again before the model makes its draw.
            gRandomNumber = seed;
            const CCharacterInfoVariant* const drawn = named->charInfo->getVariant(-1);
            gRandomNumber = seed;
            CCinematicSkeletonModel* const csm = dress(variant);
            ASSERT_NE(csm, nullptr) << variant << " " << seed;
            // The pointers are compared and not the names: models dressed from the same file must
            // share one loaded definition.
            EXPECT_EQ(csm->charInfoVariant, drawn) << variant << " " << seed;
        }
    }

    std::string why;
    // A name that is neither known nor one of the words for a random draw must stop the set-up; it
    // does not fall back to some other variant.
    EXPECT_EQ(dress("Apron", &why), nullptr);
    EXPECT_EQ(why, "Error finding variant 'Apron' in cit file 'chef.cit'");
}

TEST_F(CinematicWardrobeTest, EveryClothModeStepsTheCapeAndATimeScaleOfZeroHoldsIt)
{
    for (const char* variant : {"Cape1", "Cape2", "Cape3"}) {
        CCinematicSkeletonModel* const csm = dress(variant);
        ASSERT_NE(csm, nullptr) << variant;
        ASSERT_NE(csm->clothSim, nullptr);
        // The first simulated point is read before any step, so this is its starting place.
        const CVector home = csm->clothSim->sims[0].pos;
        csm->process(0.1f);
        const CVector fallen = csm->clothSim->sims[0].pos;
        // 0.1 s must lower the point by more than 0.01, a margin that rounding alone could not
        // produce.
        EXPECT_LT(fallen.y, home.y - 0.01f) << variant << ": the tip falls";
        csm->timeScale = 0.0f;
        csm->process(0.1f);
        // The height is compared exactly: with the time scale at 0 the cloth must not be stepped
        // at all, not even by a tiny amount.
        EXPECT_EQ(csm->clothSim->sims[0].pos.y, fallen.y) << variant;
    }
}

}  // namespace
