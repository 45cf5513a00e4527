// The character as it is drawn, carries, takes walk and path requests, gets hurt, dies and comes
// back: display-list decorations and fades (down to the pixels), the view record, hands holding
// actors at the model's tags, damage filtering, the dead states, spawn and the timers.
#include "tests/entity/test_classes.h"
#include "tests/render/render_fixture.h"

#include "anim/character.h"
#include "anim/deformable_model.h"
#include "anim/skeletal_system.h"
#include "anim/softbody.h"
#include "effects/vortexa_effect.h"
#include "entity/camera_path_actor.h"
#include "entity/damage_info.h"
#include "foundation/core/address.h"
#include "foundation/math/math_utils.h"
#include "foundation/memory/scratch_memory.h"
#include "foundation/strings/str_list.h"
#include "game/game_base.h"
#include "platform/time/clock.h"
#include "render/display_list.h"
#include "tools/lib/anim/bfm_writer.h"
#include "tools/lib/anim/skeleton_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The engine's character with the two collision steps that the game's class would supply.
class CPlainCharacter : public CCharacter {
public:
    // Both collision steps are empty, so nothing here pushes a character about, and the exact
    // positions the tests compare depend on setup, warps and spawn alone.
    void handleCollisionDetection(float /*dt*/, bool /*noGravity*/) override {}
    void collisionDetection(CVector& /*move*/, float /*dt*/) override {}
};

// An actor that can be held, and remembers what its carrier did with it.
class CHeldThing : public CActor {
public:
    // The entry returned has CActor's entry as its parent and no link to the camera path class,
    // which is why the path test can use one of these as a destination that has to be refused.
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;

    // Keeps the carrier and counts the call without passing it to CActor. Tests also write carrier
    // directly, to stage a held actor that disagrees with the hand holding it.
    void startBeingCarried(CActor* by) override
    {
        carrier = by;
        ++starts;
    }
    // A null velocity means a plain drop. The flag is rewritten at each drop while dropVelocity
    // keeps its last value, so the flag has to be checked before the velocity is trusted.
    void stopBeingCarried(CVector* velocity) override
    {
        carrier = nullptr;
        ++stops;
        droppedWithVelocity = velocity != nullptr;
        if (velocity != nullptr) {
            dropVelocity = *velocity;
        }
    }
    CActor* whoIsCarryingMe() override { return carrier; }
    // Ignores the hand index, so an actor held in hand 1 hangs at the same tag as one held in hand
    // 0.
    const char* getTagNameForCarryHand(int /*hand*/) override { return "R_hand"; }

    CActor* carrier = nullptr;
    int starts = 0;
    int stops = 0;
    bool droppedWithVelocity = false;
    CVector dropVelocity{};
};
CEntityClassType CHeldThing::registryEntry("CHeldThing", nullptr, nullptr, 1, &CActor::registryEntry,
                                           sizeof(CHeldThing));

// The count goes back to 0 in SetUp. sDeadOne does not, so it means something only once sDeaths
// has risen within the same test.
int sDeaths = 0;
u32 sDeadOne = 0;

// Stands in for a script function that takes one character. The argument is the first four bytes
// of the frame, a 32-bit address, and memcpy reads it without assuming anything about the frame's
// alignment.
void countDeathProxy(void* frame)
{
    ++sDeaths;
    memcpy(&sDeadOne, frame, sizeof sDeadOne);
}

// The eye and angles that fakeViewCamera hands out; a test sets them before it calls
// processViewDependent.
CVector sViewPosition;
CEulerAngles sViewAngles;

// Never looks at the view pointer, so a test may pass the address of any object as the view.
void fakeViewCamera(CGameView* /*view*/, CVector* position, CEulerAngles* angles)
{
    *position = sViewPosition;
    *angles = sViewAngles;
}

void advanceMs(int ms)
{
    // The cast comes before the multiplication so that the product is formed in OSTime and cannot
    // overflow an int. Moving the clock by hand makes the fade timings exact and independent of
    // how fast the test runs.
    sdk::os::advanceClock(static_cast<OSTime>(ms) * kOSTimer2Ms);
}

}  // namespace

class CharacterLifeTest : public RenderTest {
protected:
    void SetUp() override
    {
        // The base fixture comes up first and goes down last; TearDown takes the other systems
        // down in the reverse of the order used here.
        RenderTest::SetUp();
        initScratchMemory();
        startMaterialCache();
        initSkeletalSystem();
        folder.write("skeletal/rig.skb", buildSkeletonFile(twoBoneSkeleton()));
        // The model is written before any character exists, because cook() asks for it by its bare
        // name during setup. Its colour is full white, which the pixel tests count on when they
        // look for 0xFFFFFF and its half.
        folder.write("skeletal/cook.bfm", buildBfmFile(carryingQuad(0xFFFFFFFF)));
        // A failure here skips the test body, but gtest still runs TearDown, so TearDown has to
        // cope with a SetUp that stopped at this line.
        ASSERT_TRUE(registerEngineBaseClasses());
        CCharacterBase::initClass(gActorClassRegistry);
        CCharacter::registryEntry.registerAndInherit(gActorClassRegistry);
        CCameraPathActor::initClass(gActorClassRegistry);
        TalvoVirtualMachine::exportNativeFunction(nullptr, "void countDeath(@CCharacter character)", countDeathProxy);
        // The hero count, the death count and the attack history are shared by the whole process,
        // so what one test leaves behind would otherwise show up in the next.
        gHeroCount = 0;
        sDeaths = 0;
        CGameBase::resetActorAttackHistory();
        // The clock must be off 0: a fade starting at 0 would not count as running.
        advanceMs(5000);
    }

    void TearDown() override
    {
        // The hook is static and would outlive the test, leaving later characters to read their
        // view from fakeViewCamera.
        CCharacter::sViewCamera = nullptr;
        // The actors go before the script machine, the skeletal system and the material cache, so
        // that their destructors and model instances still find those systems running.
        for (CActor* actor : made) {
            delete actor;
        }
        gHeroCount = 0;
        CEntityClassTypeRegistry::ClearSDM();
        TalvoVirtualMachine::kill();
        killSkeletalSystem();
        CMaterialCache::kill();
        killScratchMemory();
        RenderTest::TearDown();
    }

    // A character with the carrying quad, set up where it stands, with the hands asked for.
    CCharacter* cook(const CVector& at = CVector(0, 0, 30), int hands = 2, float scale = 1.0f)
    {
        // The object is handed to the made list at once, so it is freed even when setup reports an
        // error.
        CCharacter* const character = new CPlainCharacter;
        made.push_back(character);
        character->setName("cook");
        character->modelScale = scale;
        character->allocCarryHandList(hands);
        // Position, scale, hands and model name are all given before setup runs. The spawn test
        // later expects the character to come back to this position.
        character->setPosEulerAngles(&at, nullptr);
        character->createStatus = kCreateStatusEnabled;
        character->modelInstance.setModelName("cook");
        DynamicString error;
        CStrList warnings;
        // An EXPECT rather than an ASSERT, since gtest's ASSERT macros cannot be used in a
        // function that returns a value. A failed setup is reported and the test carries on with
        // the character.
        EXPECT_TRUE(character->setup(error, warnings)) << static_cast<const char*>(error);
        return character;
    }

    // The actor is named but never set up, and starts at the origin. The name matters to the spawn
    // test, where the fatal message quotes it.
    CHeldThing* thing(const char* name = "pan")
    {
        CHeldThing* const held = new CHeldThing;
        made.push_back(held);
        held->setName(name);
        held->createStatus = kCreateStatusEnabled;
        return held;
    }

    // Needs at least one point, since points[0] is read without a check.
    CCameraPathActor* path(const std::vector<CVector>& points)
    {
        CCameraPathActor* const camera = new CCameraPathActor;
        made.push_back(camera);
        camera->setName("walkway");
        camera->warpToEulerAngles(points[0], kZeroEulerAngles);
        camera->setKeyCount(static_cast<int>(points.size()));
        for (size_t i = 0; i < points.size(); ++i) {
            CSplinePath::SSplineKey* const key = camera->getKey(static_cast<int>(i));
            // Keys are stored relative to the actor, which stands on the first point. For (4, 0,
            // 8) and (9, 0, 8) the keys become (0, 0, 0) and (5, 0, 0).
            key->Position = points[i] - points[0];
            // A key's duration covers the stretch to the next key, so the last one gets 0.
            key->duration = i + 1 < points.size() ? 5.0f : 0.0f;
            key->tangentMode = 2;
        }
        DynamicString error;
        CStrList warnings;
        EXPECT_TRUE(camera->setup(error, warnings)) << static_cast<const char*>(error);
        return camera;
    }

    // The character's node in a fresh list; the list's nesting is checked to come back level.
    CDisplayListNode* nodeOf(CCharacter* character, bool* added = nullptr)
    {
        // Emptying the list first is what makes node 0 this character's node. The node belongs to
        // the list, so a pointer from an earlier call must not be used after the next one.
        list.reset();
        const s32 depth = list.instanceDepth;
        const bool result = character->addToDisplayList(list);
        EXPECT_EQ(list.instanceDepth, depth) << "the character's transform stays pushed";
        if (added != nullptr) {
            *added = result;
        }
        return list.getNodeCount() > 0 ? list.getNode(0) : nullptr;
    }

    // Calls the node's callback directly, without the list's own sorting and drawing, so the
    // pixels can be read straight afterwards. The node's origin and orientation are applied first,
    // as the callback is given no placement of its own.
    static void drawPlaced(CDisplayListNode* node)
    {
        SDisplayListCallbackInfo info = {};
        info.reset();
        info.node = node;
        CMini3D::setOriginAndInstance(node->origin, node->orientation);
        node->callback(&info);
        // Takes the character's placement off again, so that pixelOf, which projects through the
        // current transform, can be given points in world space.
        CMini3D::instanceRestore();
    }

    // Projects the point with the transform in force at the call and looks at the pixel it lands
    // on, so the caller must have the same camera set as for the drawing.
    static testing::AssertionResult pixelOf(const CVector& point, u32 rgb)
    {
        STVertex out;
        CMini3D::rotatePoint(point, &out);
        return colourAt(out.sx, out.sy, rgb, 8);
    }

    CGameBase game;
    CDisplayList list;
    // Owns the actors listed and frees them in TearDown. An actor that a test deletes itself must
    // not be entered here, or it would be deleted twice.
    std::vector<CActor*> made;
};

// ---------------------------------------------------------------------------------------------
// Drawing

TEST_F(CharacterLifeTest, EditorOnlyAndCulledCharactersAddNoNodeAndLeaveTheLastDrawnFrame)
{
    CCharacter* const character = cook();
    gFrameNumber = 500;
    const s32 before = character->lastVisibleFrame;
    character->editorOnlyRender = true;
    // Starts as true, so the false checked below has to come from addToDisplayList.
    bool added = true;
    EXPECT_EQ(nodeOf(character, &added), nullptr);
    EXPECT_FALSE(added);
    EXPECT_EQ(character->lastVisibleFrame, before);

    character->editorOnlyRender = false;
    // The second way to get no node: the character is drawable but stands at z = -500, far from a
    // visible box that spans 100 to 110 on each axis.
    character->warpToEulerAngles(CVector(0, 0, -500), kZeroEulerAngles);
    list.reset();
    // Set after the reset and followed by a direct call, because nodeOf would begin with another
    // reset.
    list.visibleVolume.setToBox(CBoundingBox3D(CVector(100, 100, 100), CVector(110, 110, 110)));
    const s32 depth = list.instanceDepth;
    EXPECT_FALSE(character->addToDisplayList(list));
    EXPECT_EQ(list.instanceDepth, depth) << "popped though no node came back";
    EXPECT_EQ(character->lastVisibleFrame, before);
}

TEST_F(CharacterLifeTest, TheNodeCarriesAmbientRimSortBiasAndTheFrame)
{
    CCharacter* const character = cook();
    gFrameNumber = 321;
    character->setCustomAmbientParameters(0.5f, 0.25f, 1.5f);
    character->bCustomRimLightEnabled = true;
    character->useAlphaBias = true;
    // The rows show the limits: a bias of 2000000 is refused and becomes 0 while -1000000 is still
    // taken, and a radius replaces the model's own when it is 3 but not when it is 0 or -2.
    const struct {
        float bias;
        float radius;
        float wantBias;
        bool radiusTaken;
    } cases[] = {{25.0f, 3.0f, 25.0f, true}, {2000000.0f, 0.0f, 0.0f, false}, {-1000000.0f, -2.0f, -1000000.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bias);
        character->alphaSortBias = c.bias;
        character->alphaSortRadius = c.radius;
        bool added = false;
        CDisplayListNode* const node = nodeOf(character, &added);
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(added);
        EXPECT_EQ(character->lastVisibleFrame, 321);
        EXPECT_TRUE(node->customAmbientEnabled);
        EXPECT_TRUE(node->customAmbientSecond);
        EXPECT_EQ(node->customAmbient[0], 0.5f);
        EXPECT_EQ(node->customAmbient[1], 0.25f);
        EXPECT_EQ(node->customAmbient[2], 1.5f);
        EXPECT_NE(node->flags & CDisplayListNode::kFlagCustomAmbient, 0);
        EXPECT_EQ(node->flags & CDisplayListNode::kFlagAlpha, 0) << "unfaded characters are opaque";
        EXPECT_EQ(node->sortBias, c.wantBias);
        if (c.radiusTaken) {
            EXPECT_EQ(node->radius, c.radius);
        } else {
            EXPECT_GT(node->radius, 0.0f) << "the model's own radius stays";
        }
    }
    // With the switch off, a bias of 40, which would otherwise be accepted, must not reach the
    // node.
    character->useAlphaBias = false;
    character->alphaSortBias = 40.0f;
    EXPECT_EQ(nodeOf(character)->sortBias, 0.0f);
}

TEST_F(CharacterLifeTest, FadesRunOnTheMillisecondClockAndEndAtTheirTarget)
{
    CCharacter* const character = cook();
    // While a fade runs, alpha is level + (target - level) * elapsed / duration: from 1 to 0.5
    // after 250 of 1000 ms that is 1 - 0.5 * 0.25 = 0.875. The stored level stays at its starting
    // value until the end, then takes the target, and start and duration return to 0.
    const struct {
        const char* what;
        bool enabled;
        float level;
        float target;
        int duration;
        int elapsed;
        float alpha;  // 1: drawn opaque
        float levelAfter;
        bool stillRunning;
    } cases[] = {
        {"opaque at 1.0", true, 1.0f, 1.0f, 0, 0, 1.0f, 1.0f, false},
        {"just below 1", true, 0.999f, 1.0f, 0, 0, 0.999f, 0.999f, false},
        {"fading off", false, 0.5f, 1.0f, 0, 0, 1.0f, 0.5f, false},
        {"to 0 at a quarter", true, 1.0f, 0.0f, 1000, 250, 0.75f, 1.0f, true},
        {"to 0.5 at a quarter", true, 1.0f, 0.5f, 1000, 250, 0.875f, 1.0f, true},
        {"to 0.5 at the end", true, 1.0f, 0.5f, 1000, 1000, 0.5f, 0.5f, false},
        {"to 0.5 long after", true, 1.0f, 0.5f, 1000, 4000, 0.5f, 0.5f, false},
        {"back up to opaque", true, 0.2f, 1.0f, 400, 400, 1.0f, 1.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one character and a finished fade changes its fields, so each row writes
        // all five of them.
        character->fadeEnabled = c.enabled;
        character->fadeLevel = c.level;
        character->fadeTarget = c.target;
        character->fadeDurationMs = c.duration;
        // A start of 0 means that no fade is running, so the rows without a duration keep the
        // level as it stands.
        character->fadeStartMs = c.duration != 0 ? static_cast<int>(getTimeMs()) : 0;
        advanceMs(c.elapsed);
        // Building the node is also what moves the fade on; no other update is called between the
        // clock step and the checks.
        CDisplayListNode* const node = nodeOf(character);
        ASSERT_NE(node, nullptr);
        if (c.alpha < 1.0f) {
            // Both bits of 0x4002 have to be set, so a node carrying just one of them fails.
            EXPECT_EQ(node->flags & 0x4002, 0x4002);
            EXPECT_NEAR(node->alpha, c.alpha, 1e-5f);
        } else {
            EXPECT_EQ(node->flags & CDisplayListNode::kFlagAlpha, 0);
        }
        EXPECT_NEAR(character->fadeLevel, c.levelAfter, 1e-6f);
        // Start and duration are cleared together. At 4000 ms of a 1000 ms fade the alpha holds at
        // the target instead of running past it.
        EXPECT_EQ(character->fadeStartMs != 0, c.stillRunning);
        EXPECT_EQ(character->fadeDurationMs != 0, c.stillRunning);
    }
}

TEST_F(CharacterLifeTest, AHalfFadedCharacterBlendsWithTheBackgroundAndItsShadowPassDrawsAtOnce)
{
    CCharacter* const character = cook();
    // The node is drawn outside a normal frame, so the drawing state has to be set up by hand.
    // With lighting off, the model's white reaches the pixel unchanged.
    CMini3D::setValidStates();
    CMini3D::setOrigin(CVector(0.0f, 0.0f, 0.0f));
    CMini3D::setLightEnable(0);
    // A point on the quad in world space, two units above the character's feet at (0, 0, 30).
    const CVector centre(0, 2, 30);

    CDisplayListNode* node = nodeOf(character);
    ASSERT_NE(node, nullptr);
    drawPlaced(node);
    EXPECT_TRUE(pixelOf(centre, 0xFFFFFF));

    // Back to black with the depth at its far value. Without this the second quad would blend over
    // the white of the first and the half fade could not be seen.
    sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
    character->fadeEnabled = true;
    character->fadeLevel = 0.5f;
    node = nodeOf(character);
    ASSERT_NE(node, nullptr);
    drawPlaced(node);
    // Half of white over black: 0.5 * 255 is about 128, or 0x80 in each channel.
    EXPECT_TRUE(pixelOf(centre, 0x808080));

    sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
    // Draws straight away, with no node or callback in between. fadeLevel is still 0.5, yet the
    // pixel must be full white, so the fade plays no part in this pass.
    character->renderShadow();
    EXPECT_TRUE(pixelOf(centre, 0xFFFFFF));
}

TEST_F(CharacterLifeTest, TheFollowingViewLeavesItsEyeAndAnglesWhoseForwardAxisTheTriggersRead)
{
    CCharacter* const character = cook();
    // Neither the view nor the hook is set at this point, and the call has to cope with that.
    character->processViewDependent(0.1f);
    EXPECT_EQ(character->cameraDir, CEulerAngles(0, 0, 0)) << "without a view nothing changes";

    CCharacter::sViewCamera = fakeViewCamera;
    // A mere token: the character needs a view pointer that is not null, and the fake hook never
    // reads through it.
    int view = 0;
    character->gameView = reinterpret_cast<CGameView*>(&view);
    sViewPosition = CVector(3, 6, -9);
    sViewAngles = CEulerAngles(0.3f, -1.2f, 0.7f);
    character->processViewDependent(0.1f);
    // The pointer leads to a local variable, and the character lives on until TearDown, so it must
    // not keep it.
    character->gameView = nullptr;
    EXPECT_EQ(character->cameraPos, sViewPosition);
    CMatrix look;
    look.genMatrix(character->cameraDir);
    // The angles are judged by the axis they produce. Pitch 0.3 and heading -1.2 give about
    // (-0.890, -0.296, 0.346); the bank of 0.7 turns about that axis and so drops out of the
    // formula.
    const CVector forward = look.getBodyZAxisInInertialSpace();
    const float p = 0.3f;
    const float h = -1.2f;
    EXPECT_NEAR(forward.x, std::sin(h) * std::cos(p), 1e-5f);
    EXPECT_NEAR(forward.y, -std::sin(p), 1e-5f);
    EXPECT_NEAR(forward.z, std::cos(h) * std::cos(p), 1e-5f);
}

// ---------------------------------------------------------------------------------------------
// Carrying

// A cook drawn twice its size holds the pan in the hand it draws, twice as far out from its body.
TEST_F(CharacterLifeTest, AScaledCooksHeldActorSitsInTheHandItDraws)
{
    CCharacter* const character = cook(CVector(10, 0, 20), 2, 2.0f);
    ASSERT_FLOAT_EQ(character->modelInstance.getModelScale(), 2.0f);
    character->warpToEulerAngles(CVector(10, 0, 20), CEulerAngles(0, kPi / 2, 0));
    CHeldThing* const pan = thing();
    // Picking up also places the actor at once; no posing step has to run before its position is
    // right.
    character->pickupObjectNow(0, pan);
    // The tag drawn at (2, 8, 0) of the body; turned a quarter about y, x becomes -z.
    EXPECT_NEAR(pan->pos.x, 10.0f, 1e-4f);
    EXPECT_NEAR(pan->pos.y, 8.0f, 1e-4f);
    EXPECT_NEAR(pan->pos.z, 18.0f, 1e-4f);

    // The presentation step carries it along, in the drawn hand.
    character->warpToEulerAngles(CVector(-5, 1, 7), kZeroEulerAngles);
    // Without a turn, the scaled tag offset (2, 8, 0) is simply added: (-5 + 2, 1 + 8, 7 + 0) =
    // (-3, 9, 7).
    character->posingFinished(0.0f);
    EXPECT_NEAR(pan->pos.x, -3.0f, 1e-4f);
    EXPECT_NEAR(pan->pos.y, 9.0f, 1e-4f);
    EXPECT_NEAR(pan->pos.z, 7.0f, 1e-4f);
}

// Every reader of a scaled cook's tags and bones takes the hand and arm it draws, as the carry does: a script's
// tag position (which read (10, 4, 19) where the pan hangs at (10, 8, 18)) and orientation, an actor hung on the
// tag or the bone (placed there, or kept where it stands) as it is hung and as it follows, and an effect on the
// tag or the bone.
TEST_F(CharacterLifeTest, AScaledCooksTagAndBoneReadersTakeTheHandItDraws)
{
    const auto expectAt = [](const CVector& at, float x, float y, float z, const char* what) {
        EXPECT_NEAR(at.x, x, 1e-4f) << what;
        EXPECT_NEAR(at.y, y, 1e-4f) << what;
        EXPECT_NEAR(at.z, z, 1e-4f) << what;
    };
    CCharacter* const character = cook(CVector(10, 0, 20), 2, 2.0f);
    // The same pose at scale 1, as the reference for orientation: scale moves the tag outward but
    // must not alter its angles.
    CCharacter* const plain = cook(CVector(10, 0, 20), 2, 1.0f);
    const CEulerAngles quarter(0, kPi / 2, 0);
    character->warpToEulerAngles(CVector(10, 0, 20), quarter);
    plain->warpToEulerAngles(CVector(10, 0, 20), quarter);
    // The tag drawn at (2, 8, 0) of the body and the arm at (0, 8, 0), as a joint's setPosFromTag and the
    // attachments read them; turned a quarter about y, x becomes -z.
    CXForm tagToBody;
    ASSERT_TRUE(character->getTagToBodyMatrix("R_hand", &tagToBody));
    // Twice the unscaled offsets, which are (1, 4, 0) for the tag and (0, 4, 0) for the bone.
    expectAt(tagToBody.getTranslation(), 2, 8, 0, "the tag in the body");
    ASSERT_TRUE(character->getBoneToBodyMatrix("arm", &tagToBody));
    expectAt(tagToBody.getTranslation(), 0, 8, 0, "the bone in the body");
    expectAt(character->talvo_getTagPos("R_hand"), 10, 8, 18, "getTagPos");
    const CEulerAngles turned = character->talvo_getTagOrient("R_hand");
    const CEulerAngles unscaled = plain->talvo_getTagOrient("R_hand");
    EXPECT_NEAR(turned.pitch, unscaled.pitch, 1e-5f);
    EXPECT_NEAR(turned.heading, unscaled.heading, 1e-5f);
    EXPECT_NEAR(turned.bank, unscaled.bank, 1e-5f);

    CHeldThing* const lid = thing("lid");
    // As used here, the third argument keeps the actor where it stands, and the fourth says that
    // the name is a bone's rather than a tag's.
    character->attachActorToTag(lid, "R_hand", false, false);
    expectAt(lid->pos, 10, 8, 18, "hung on the tag");
    CHeldThing* const spoon = thing("spoon");
    character->attachActorToTag(spoon, "arm", false, true);
    // The bone lies on the body's y axis, so the quarter turn leaves it above the character: (10,
    // 0 + 8, 20).
    expectAt(spoon->pos, 10, 8, 20, "hung on the bone");
    CHeldThing* const ladle = thing("ladle");
    // One unit above the drawn hand at (10, 8, 18). That offset is what attaching has to remember,
    // and being vertical it is the same after the character turns.
    ladle->warpToEulerAngles(CVector(10, 9, 18), kZeroEulerAngles);
    character->attachActorToTag(ladle, "R_hand", true, false);
    expectAt(ladle->pos, 10, 9, 18, "kept where it stands");

    character->warpToEulerAngles(CVector(-5, 1, 7), kZeroEulerAngles);
    // Warping the character does not place what hangs on it for these checks; this call does, from
    // the new position and the remembered offsets.
    character->positionAttachedActors();
    expectAt(lid->pos, -3, 9, 7, "the tag's actor follows");
    expectAt(spoon->pos, -5, 9, 7, "the bone's actor follows");
    expectAt(ladle->pos, -3, 10, 7, "the kept actor follows a foot above the hand");

    CEffectInstance effect;
    effect.attachment = CEffectInstance::eAttachment_DeformableModel;
    // The effect holds addresses inside the character rather than copies, so it follows the last
    // warp without being told and must not be used after the character is gone.
    effect.attachModel = &character->modelInstance;
    effect.attachPosition = &character->pos;
    effect.attachOrientation = &character->dirMat;
    strcpy(effect.attachTag, "R_hand");
    CEffect::followAttachment(&effect);
    expectAt(effect.position, -3, 9, 7, "an effect on the tag");
    // The tag name is still filled in, so this also shows that a bone, once set, takes precedence
    // over the tag.
    effect.attachBone = character->modelInstance.findSkeletonPtr()->findBoneByName("arm");
    CEffect::followAttachment(&effect);
    expectAt(effect.position, -5, 9, 7, "an effect on the bone");
}

TEST_F(CharacterLifeTest, AHeldActorFollowsTheHandTagAndIsDroppedWithAWorldVelocity)
{
    CCharacter* const character = cook(CVector(10, 0, 20));
    character->warpToEulerAngles(CVector(10, 0, 20), CEulerAngles(0, kPi / 2, 0));
    CHeldThing* const pan = thing();
    // Starts disabled, so that being enabled afterwards must be the work of the pickup.
    pan->createStatus = kCreateStatusDisabled;
    character->pickupObjectNow(0, pan);
    EXPECT_EQ(pan->carrier, character);
    EXPECT_EQ(pan->starts, 1);
    EXPECT_TRUE(pan->isEnabled()) << "the game enables what an enabled character picks up";
    EXPECT_STREQ(character->carryHands[0].tagName, "R_hand");
    // The tag sits one unit along the arm's x, four up; turned a quarter about y, x becomes -z.
    EXPECT_NEAR(pan->pos.x, 10.0f, 1e-4f);
    EXPECT_NEAR(pan->pos.y, 4.0f, 1e-4f);
    EXPECT_NEAR(pan->pos.z, 19.0f, 1e-4f);

    // The presentation step carries it along.
    character->warpToEulerAngles(CVector(0, 1, 0), kZeroEulerAngles);
    // At scale 1 and without a turn the tag offset is (1, 4, 0), which puts the pan at (0 + 1, 1 +
    // 4, 0).
    character->posingFinished(0.0f);
    EXPECT_NEAR(pan->pos.x, 1.0f, 1e-4f);
    EXPECT_NEAR(pan->pos.y, 5.0f, 1e-4f);
    character->warpToEulerAngles(CVector(0, 2, 0), kZeroEulerAngles);
    character->onCinematApplied(true);
    EXPECT_NEAR(pan->pos.y, 6.0f, 1e-4f) << "and so does a cinematic";

    character->warpToEulerAngles(CVector(0, 1, 0), CEulerAngles(0, kPi / 2, 0));
    // Given in the character's own axes. The quarter turn about y carries z to x, so (0, 0, 2)
    // leaves the hand as (2, 0, 0) in the world.
    CVector forward(0, 0, 2);
    character->dropObjectNow(0, &forward);
    EXPECT_EQ(pan->stops, 1);
    ASSERT_TRUE(pan->droppedWithVelocity);
    EXPECT_NEAR(pan->dropVelocity.x, 2.0f, 1e-5f);
    EXPECT_NEAR(pan->dropVelocity.z, 0.0f, 1e-5f);
    EXPECT_EQ(character->carryHands[0].actor.ptr(), nullptr);
    character->dropObjectNow(0, nullptr);
    EXPECT_EQ(pan->stops, 1) << "an empty hand drops nothing";

    // The character has two hands, so 2 is the first index out of range. The second call passes no
    // actor and still dies on the index. Death tests run in a child process, so the character here
    // is not changed by them.
    EXPECT_DEATH(character->pickupObjectNow(2, pan), "CCharacter::pickupObjectNow - invalid hand index");
    EXPECT_DEATH(character->pickupObjectNow(-1, nullptr), "invalid hand index");
}

TEST_F(CharacterLifeTest, AHiddenHandOnlyDropsAndStopCarryingItemEmptiesEveryHandHoldingIt)
{
    CCharacter* const character = cook();
    CHeldThing* const pan = thing("pan");
    CHeldThing* const pot = thing("pot");
    character->pickupObjectNow(0, pan);
    // Ties hand 0 to a model part and switches that part off. A pickup then still lets go of the
    // old actor but does not take the new one: the pan is stopped once and the pot never started.
    character->carryHands[0].partIndex = 1;
    character->modelInstance.setPartStatus(1, false);
    character->pickupObjectNow(0, pot);
    EXPECT_EQ(pan->stops, 1);
    EXPECT_EQ(pot->starts, 0);
    EXPECT_EQ(character->carryHands[0].actor.ptr(), nullptr);

    character->pickupObjectNow(1, pot);
    // Written past pickupObjectNow to get one actor into both hands. Each hand then lets go in
    // turn, which makes two stops out of one call.
    character->carryHands[0].actor = pot;
    CVector velocity(1, 2, 3);
    character->stopCarryingItem(pot, &velocity);
    EXPECT_EQ(pot->stops, 2);
    EXPECT_EQ(pot->dropVelocity, velocity) << "passed on unturned";
    EXPECT_EQ(character->carryHands[0].actor.ptr(), nullptr);
    EXPECT_EQ(character->carryHands[1].actor.ptr(), nullptr);
}

TEST_F(CharacterLifeTest, AHeldActorDestroyedWhileHeldEmptiesItsHand)
{
    CCharacter* const character = cook();
    // Made without thing(), because the test deletes it and TearDown must not do so again.
    CHeldThing* const pan = new CHeldThing;
    pan->createStatus = kCreateStatusEnabled;
    character->pickupObjectNow(0, pan);
    ASSERT_EQ(character->carryHands[0].actor.ptr(), pan);
    delete pan;
    // A newer actor may take the storage; the hand must not take it for the one it held.
    CHeldThing* const newcomer = thing("newcomer");
    // The step that would move a held actor. It must find the hand empty, so the newcomer is
    // neither started nor moved from the origin.
    character->positionObjectsIAmCarrying();
    EXPECT_EQ(character->carryHands[0].actor.ptr(), nullptr);
    EXPECT_EQ(newcomer->starts, 0);
    EXPECT_EQ(newcomer->pos, CVector(0, 0, 0));
}

// ---------------------------------------------------------------------------------------------
// Paths and the queries nobody relies on

TEST_F(CharacterLifeTest, PathsAreFollowedOnlyWhenTheyAreCameraPathsAndTheCharacterWarpsToTheStart)
{
    CCharacter* const character = cook();
    CCameraPathActor* const walkway = path({CVector(4, 0, 8), CVector(9, 0, 8)});
    SScriptWalkInfo info;
    info.destActor = walkway;
    info.eventFunction = 1234;
    // The speed is held between 0.5 and 5: 0.1 is raised, 9 is lowered and 2.5 passes unchanged.
    // Walking gives mode 1, otherwise the mode is 2.
    const struct {
        float speed;
        bool walk;
        float wantSpeed;
        int mode;
    } cases[] = {{0.1f, true, 0.5f, 1}, {9.0f, false, 5.0f, 2}, {2.5f, true, 2.5f, 1}};
    for (const auto& c : cases) {
        // For a path request this field carries the speed, despite its name.
        info.atDestTol = c.speed;
        // Moved off the path each time, so that standing at (4, 0, 8) afterwards is the doing of
        // this request and not of the one before.
        character->warpToEulerAngles(CVector(0, 0, 0), CEulerAngles(0, 1.0f, 0));
        ASSERT_TRUE(character->setFollowSplineInfo(info, c.walk));
        EXPECT_EQ(character->followSpline, walkway);
        EXPECT_EQ(character->splineSpeed, c.wantSpeed);
        EXPECT_EQ(character->splineEvent, 1234);
        EXPECT_EQ(character->walkMode, c.mode);
        EXPECT_NEAR(character->pos.x, 4.0f, 1e-4f);
        EXPECT_NEAR(character->pos.z, 8.0f, 1e-4f);
        EXPECT_NEAR(character->orient.heading, 1.0f, 1e-5f) << "the orientation is kept";
    }
    // An actor that is no camera path makes the request fail, and the path followed so far is
    // dropped too.
    info.destActor = thing("stool");
    EXPECT_FALSE(character->setFollowSplineInfo(info, true));
    EXPECT_EQ(character->followSpline, nullptr);
    // Put back by hand, so the next request has something to clear. A null destination is a valid
    // request to stop following: it returns true and leaves mode 4.
    character->followSpline = walkway;
    info.destActor = nullptr;
    EXPECT_TRUE(character->setFollowSplineInfo(info, true));
    EXPECT_EQ(character->followSpline, nullptr);
    EXPECT_EQ(character->walkMode, 4);

    // A facing of 180 degrees is queued as pi, the default as its radians.
    SScriptWalkInfo walk;
    walk.destActor = walkway;
    walk.facingTol = 180.0f;
    ASSERT_TRUE(character->queueScriptWalkInfo(walk, true));
    walk.facingTol = 1e30f;
    ASSERT_TRUE(character->queueScriptWalkInfo(walk, false));
    EXPECT_NEAR(character->walkQueue[0].facingTol, kPi, 1e-6f);
    // About 1.7e28. The comparison is relative, because a fixed tolerance means nothing at that
    // size.
    EXPECT_FLOAT_EQ(character->walkQueue[1].facingTol, 1e30f * kPi / 180.0f);

    EXPECT_FALSE(character->fireWeapon(nullptr));
    EXPECT_FALSE(character->fireWeapon(walkway)) << "no class of the game is a weapon";
    EXPECT_STREQ(character->getTagNameForAiming(), "R_hand");
    // Only x and z count: (3, 9, 4) has a flat length of 5, capped at 1, and (0.3, 9, 0.4) gives
    // 0.5 however large y is.
    character->moveInput = CVector(3, 9, 4);
    EXPECT_EQ(character->getMovementPct(), 1.0f);
    character->moveInput = CVector(0.3f, 9, 0.4f);
    EXPECT_NEAR(character->getMovementPct(), 0.5f, 1e-6f);
}

// ---------------------------------------------------------------------------------------------
// Damage, death and respawn

TEST_F(CharacterLifeTest, GetHurtFiltersInvulnerableAndRepeatedAttacksAndCrushDisables)
{
    CCharacter* const character = cook();
    game.addActorToList(character);
    // An invulnerable character refuses the hit, and both strength and type are wiped. A repeated
    // attack is still accepted and keeps its type, but its strength drops to 0, so the same swing
    // does not count twice.
    const struct {
        const char* what;
        int invulnerable;
        bool repeat;
        EDamageType type;
        bool accepted;
        float strengthAfter;
        EDamageType typeAfter;
        bool enabledAfter;
    } cases[] = {
        {"plain", 0, false, eDamageBullet, true, 30.0f, eDamageBullet, true},
        {"invulnerable", 1, false, eDamageBullet, false, 0.0f, eDamageNone, true},
        {"the same attack again", 0, true, eDamageBullet, true, 0.0f, eDamageBullet, true},
        {"crush", 0, false, eDamageCrush, true, 30.0f, eDamageCrush, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one character. Crush comes last because it leaves the character disabled,
        // which the check after the loop depends on.
        game.enableActor(character, true);
        character->invulnerableFlag = c.invulnerable;
        // Cleared so that a value of 2 can only have been written by this row's hit.
        character->hurtTimer = 0.0f;
        SDamageInfo damage;
        damage.damageType = c.type;
        damage.strength = 30.0f;
        damage.continuousStrength = 4.0f;
        damage.attackLevel = eAttackLevelHeavy;
        if (c.repeat) {
            // Enters the attack in the history as if it had already landed, before the same attack
            // is delivered.
            CGameBase::actorDamagedByAttack(character, damage.attackId);
        }
        EXPECT_EQ(character->getHurt(damage), c.accepted);
        EXPECT_EQ(damage.strength, c.strengthAfter);
        EXPECT_EQ(damage.damageType, c.typeAfter);
        EXPECT_EQ(character->hurtTimer, c.accepted ? 2.0f : 0.0f);
        EXPECT_EQ(character->isEnabled(), c.enabledAfter);
        // getHurt edits the caller's damage in place; for a crush it also lowers the attack level
        // from heavy to light.
        EXPECT_EQ(damage.attackLevel, c.type == eDamageCrush ? eAttackLevelLight : eAttackLevelHeavy);
        EXPECT_EQ(character->hitPoints, 100.0f) << "hit points are the damage filter's business";
    }
    EXPECT_EQ(character->getDeadState(), 2) << "a disabled character reports dead";
}

TEST_F(CharacterLifeTest, AHurtCharacterLeavesItsSharedAnimationFromEitherSide)
{
    CCharacter* const host = cook(CVector(0, 0, 30));
    CCharacter* const guest = cook(CVector(3, 0, 30));
    // Run again for each victim, since one hurt breaks the link at both ends. The two animation
    // numbers differ so that it shows whose request was cancelled.
    const auto link = [&] {
        guest->syncHost = host;
        host->syncGuest = guest;
        host->scriptAnimation = 5;
        guest->scriptAnimation = 6;
    };
    for (CCharacter* const victim : {guest, host}) {
        SCOPED_TRACE(victim == host ? "the host" : "the guest");
        link();
        SDamageInfo damage;
        ASSERT_TRUE(victim->getHurt(damage));
        EXPECT_EQ(guest->getSyncHost(), nullptr);
        EXPECT_EQ(host->getSyncGuest(), nullptr);
        EXPECT_EQ(host->scriptAnimation, -1) << "the host is let off script control";
        EXPECT_EQ(guest->scriptAnimation, 6) << "the guest's own request stays";
    }
}

TEST_F(CharacterLifeTest, ACharacterWithoutSoftBodyDiesOnceAndIsDeadAfterHalfASecond)
{
    CCharacter* const character = cook();
    // The event stores a 32-bit address, so the native function is converted just as the object
    // addresses are.
    character->deathEvent.setFunctionAddress(toAddress32(reinterpret_cast<void*>(&countDeathProxy)));
    character->setHitPoints(-5.0f);
    EXPECT_EQ(character->hitPoints, 0.0f);
    // Finds the hit points at 0, enters state 1 and runs the death event in this same step.
    character->processAutonomy(0.1f);
    EXPECT_EQ(character->getDeadState(), 1);
    EXPECT_EQ(sDeaths, 1);
    // Compared as a CActor, because the event passes the address of that base, which need not
    // equal that of the whole object.
    EXPECT_EQ(sDeadOne, toAddress32(static_cast<CActor*>(character)));
    // Steps that add up exactly: the delay is compared with 0, not with a tolerance.
    for (int i = 0; i < 3; ++i) {
        // The timers run first and processAutonomy then looks at what is left of the delay. Four
        // steps of 0.125 use up the 0.5 s exactly, so state 2 comes in the fourth step and not one
        // later.
        character->updateTimers(0.125f);
        character->processAutonomy(0.125f);
    }
    EXPECT_EQ(character->getDeadState(), 1) << "0.375 s is not enough";
    character->updateTimers(0.125f);
    character->processAutonomy(0.125f);
    EXPECT_EQ(character->getDeadState(), 2);
    character->processAutonomy(0.1f);
    EXPECT_EQ(sDeaths, 1) << "the death event runs once";
    // The hit points are still 0, but a character that is already dead must not ask to die again.
    EXPECT_FALSE(character->shouldIDieNow());
}

TEST_F(CharacterLifeTest, TimersCountDownToZeroTheWalkTimerOnlyAboveMinusOneTheDeathDelayOnlyWhileDying)
{
    CCharacter* const character = cook();
    character->hurtTimer = 0.3f;
    character->countdowns[2] = 1.0f;
    character->softBodyHitCooldown = 0.1f;
    // At -1 the timer is idle and has to stay exactly there; counting it down would lose that
    // mark.
    character->scriptWalkTimer = -1.0f;
    character->updateTimers(0.5f);
    EXPECT_EQ(character->hurtTimer, 0.0f);
    EXPECT_EQ(character->countdowns[2], 0.5f);
    EXPECT_EQ(character->softBodyHitCooldown, 0.0f);
    EXPECT_EQ(character->scriptWalkTimer, -1.0f);
    EXPECT_EQ(character->deathDelay, 0.5f) << "counted only while dying";
    // Now above -1, so it counts: 0.2 - 0.3 stops at 0 and does not slip below. State 1 starts the
    // death delay as well, which goes from 0.5 to 0.2.
    character->scriptWalkTimer = 0.2f;
    character->setDeadState(1);
    character->updateTimers(0.3f);
    EXPECT_EQ(character->scriptWalkTimer, 0.0f);
    EXPECT_NEAR(character->deathDelay, 0.2f, 1e-6f);
}

TEST_F(CharacterLifeTest, SpawnRestoresTheCharacterAndRelinksWhatItHolds)
{
    CCharacter* const character = cook();
    game.addActorToList(character);
    CHeldThing* const pan = thing();
    character->pickupObjectNow(0, pan);
    // Breaks the link from the pan's side alone, while the hand still holds it. Spawning has to
    // repair this by starting the carry again.
    pan->carrier = nullptr;
    character->hitPoints = 0.0f;
    character->setDeadState(2);
    character->invulnerableFlag = 1;
    character->lookAroundEnabled = false;
    character->deathEvent.setFunctionAddress(toAddress32(reinterpret_cast<void*>(&countDeathProxy)));
    character->spawnType = 2;
    character->walkMode = 2;
    // Too low for the capsule's two rounded ends, so spawning has to raise it to at least twice
    // the radius plus 0.05.
    character->capsuleHeight = 0.5f;
    character->randomFactor = 0.9f;
    character->currentAnimation = 1;

    character->spawn(CVector(50, 50, 50), CEulerAngles(1, 1, 1));
    EXPECT_EQ(character->pos, CVector(0, 0, 30)) << "the placement arguments are not used";
    EXPECT_EQ(character->hitPoints, character->maxHitPoints);
    EXPECT_EQ(character->getDeadState(), 0);
    EXPECT_EQ(character->invulnerableFlag, 0);
    EXPECT_TRUE(character->lookAroundEnabled);
    EXPECT_EQ(character->spawnType, 1);
    EXPECT_EQ(character->walkMode, 0);
    EXPECT_EQ(character->randomFactor, 1.0f);
    EXPECT_EQ(character->currentAnimation, 0) << "the first of the character's animations, none here";
    EXPECT_GE(character->capsuleHeight, 2.0f * character->capsuleRadius + 0.05f);
    EXPECT_EQ(pan->carrier, character) << "the held actor is carried again";
    // Dying again is the proof: the character meets the same condition as in the death test, but
    // no event is left to run.
    character->hitPoints = 0.0f;
    character->processAutonomy(0.1f);
    EXPECT_EQ(sDeaths, 0) << "the death event was cleared";

    EXPECT_TRUE(character->canSpawn());
    character->spawnType = 0;
    EXPECT_FALSE(character->canSpawn());
    character->spawnType = 1;
    // Enabled first, so that the disabled state checked below is the work of unspawn.
    game.enableActor(character, true);
    character->unspawn();
    EXPECT_FALSE(character->isEnabled());

    CCharacter* const thief = cook(CVector(5, 0, 30));
    // cook() gives all its characters the same name, so this one is renamed to tell the two apart
    // in the message.
    thief->setName("thief");
    // A held actor without a carrier is taken back, as shown above, but one that names somebody
    // else is a contradiction, and spawning stops the program over it.
    pan->carrier = thief;
    EXPECT_DEATH(character->spawn(CVector(), CEulerAngles()),
                 "cook is carrying pan, but pan thinks it is being carried by thief");
}
