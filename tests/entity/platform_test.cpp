// Platforms: travel along a camera path by state and condition, set-up and its failures, queries,
// the motor-driven body in the physics world carrying what stands on it, riding a parent platform,
// and the script functions and events through an assembled program.
#include "collision/bounding_volume_tree.h"
#include "collision/collision_info.h"
#include "entity/camera_path_actor.h"
#include "entity/platform.h"
#include "foundation/core/address.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "foundation/text/text_reader.h"
#include "game/game_base.h"
#include "physics/body.h"
#include "physics/geom.h"
#include "physics/geom_container.h"
#include "physics/joint_motors.h"
#include "physics/physics.h"
#include "render/display_list.h"
#include "render/model_cache.h"
#include "render/render_context.h"
#include "script/event_calls/event_call.h"
#include "script/talvo/talvo_program.h"
#include "script/talvo/talvo_strings.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "tests/platform/sound_test_support.h"
#include "tests/render/render_fixture.h"
#include "tests/support/sets/physics_level.h"
#include "tools/lib/model/smb_writer.h"
#include "tools/lib/talvo_asm/talvo_assembler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Forty steps a second, 0.025 s each, so 400 frames cover the 10 s the usual track takes at rate
// 1. SetUp puts the same value in game.frameTime, and frame() takes it as its default step.
constexpr float kStep = 1.0f / 40.0f;

// The tolerance bounds each axis on its own rather than the distance: with 1e-3 on all three, two
// points may lie about 1.7e-3 apart and still pass. A failure names the axis that is off.
void expectNear(const CVector& actual, const CVector& expected, float tolerance = 1e-3f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The three floats are copied into a vector, so a result kept across a later physics step does not
// move with the body. A platform's body stands at pos + bodyOffset, so callers subtract bodyOffset
// before they compare with a path position.
CVector bodyAt(const dxBody* body)
{
    const float* const p = BodyGetPosition(body);
    return CVector(p[0], p[1], p[2]);
}

// Dividing by a frame time of 0 gives an infinity for a non-zero distance and NaN for a zero one.
// Both are caught here, on any of the three axes.
bool isFinite(const CVector& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A closed axis-aligned box from lo to hi as a collision part.
SCollisionMeshDesc boxPart(const std::string& name, const CVector& lo, const CVector& hi)
{
    SCollisionMeshDesc part;
    part.name = name;
    // The bits of i pick the corner: bit 0 chooses x, bit 1 y and bit 2 z, with a set bit taking
    // hi. Corner 5, binary 101, is therefore (hi.x, lo.y, hi.z). The index list below depends on
    // this numbering.
    for (int i = 0; i < 8; ++i) {
        part.vertices.push_back({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
    }
    // Two triangles a face, in the order -x, +x, -y, +y, -z, +z, wound so that the right-hand
    // normal points outwards. For 0, 4, 6 the edges are +z and +y+z, whose cross product points
    // along -x, out of the lo.x face.
    part.indices = {0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5, 0, 1, 5, 0, 5, 4,
                    2, 6, 7, 2, 7, 3, 0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6};
    return part;
}

// A 4 x 0.25 x 4 deck whose top is the model's origin plane, with the deck as its collision mesh.
SModelDesc deckModel()
{
    SModelDesc model = squareModel(0x07E0);
    // The lowest corner comes first and then the highest. The same six values go to the model and
    // to its mesh part, and the collision box below repeats them, so drawing bounds and collision
    // shape agree.
    const float box[6] = {-2.0f, -0.25f, -2.0f, 2.0f, 0.0f, 2.0f};
    for (int i = 0; i < 6; ++i) {
        model.box[i] = box[i];
        model.meshParts[0].box[i] = box[i];
    }
    // With the top at y = 0, a platform's pos.y is also the height things stand at. The box's
    // centre lies at y = -0.125, which is where the body offset checked further down comes from.
    model.collisionParts = {boxPart("deck", CVector(-2, -0.25f, -2), CVector(2, 0, 2))};
    return model;
}

// The square with one tag placed at the offset from the model's origin.
SModelDesc taggedModel(const char* tag, const CVector& offset)
{
    SModelDesc model = squareModel(0xF800);
    model.tags = {tag};
    SKeyFrameDesc part;
    SKeyFrameDesc tagFrame;
    tagFrame.translation[0] = offset.x;
    tagFrame.translation[1] = offset.y;
    tagFrame.translation[2] = offset.z;
    // The order matters: the mesh part's frame comes first and the tag's after it. The part keeps
    // its default frame, so the offset moves the tag and not the square.
    model.keyFrames = {part, tagFrame};
    return model;
}

// What the arrival commands bound natively have seen.
int sEndArrivals = 0;
int sStartArrivals = 0;
// Holds the platform's 32-bit script address, as the virtual machine passes objects, so it is
// compared with toAddress32(platform) and not with a pointer.
u32 sLastArrived = 0;

// Called with the script frame of countEnd(@CPlatform). The function returns nothing, so its one
// argument is the frame's first word; memcpy reads it without assuming the frame's type or
// alignment.
void countEndProxy(void* frame)
{
    ++sEndArrivals;
    memcpy(&sLastArrived, frame, sizeof sLastArrived);
}

void countStartProxy(void* frame)
{
    ++sStartArrivals;
    memcpy(&sLastArrived, frame, sizeof sLastArrived);
}

// Builds the engine parts a platform needs around a small physics level, with helpers that make
// paths and platforms and keep them for TearDown. Much of the state it touches is static, such as
// the hooks, caches, class records and virtual machine, so what SetUp starts must be undone before
// the next test begins.
class PlatformTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // The collision mesh reaches its tree through these three hooks: make, load from a stream,
        // destroy. They are set before the model cache starts, so a model's tree can be built when
        // makePlatform loads it.
        CCollisionMesh::treeHooks = {[]() { return new CBoundingVolumeTree; },
                                     [](CBoundingVolumeTree* tree, CInStream& in) { tree->loadBinary(in, nullptr); },
                                     [](CBoundingVolumeTree* tree) { delete tree; }};
        CGameBase::registerWithFoundation();
        TalvoVirtualMachine::init();
        // The exports come after init, which sets up the virtual machine they are entered in. Each
        // declaration must match its proxy's reading of the frame: one platform and no return
        // value, so the platform is word 0.
        TalvoVirtualMachine::exportNativeFunction(nullptr, "void countEnd(@CPlatform platform)", countEndProxy);
        TalvoVirtualMachine::exportNativeFunction(nullptr, "void countStart(@CPlatform platform)", countStartProxy);
        ASSERT_TRUE(CEntityClassTypeRegistry::InitSDM());
        // Base classes come before the classes built on them. CPlatform's record has CActor's as
        // its parent, and its property count is CActor's plus 32, so CActor has to be there first.
        CEntity::initClass(gActorClassRegistry);
        CGlobalEntity::initClass(gActorClassRegistry);
        CActorBase::initClass(gActorClassRegistry);
        CActor::initClass(gActorClassRegistry);
        CSplinePath::initClass(gActorClassRegistry);
        CCameraPathActor::initClass(gActorClassRegistry);
        CPlatform::initClass(gActorClassRegistry);
        startMaterialCache();
        CModelCache::init();
        level.addFloor(50.0f);
        level.build();
        // Some platform calls, such as setParameter and positionPlatform, take no step of their
        // own, so this value has to agree with the dt given to process. Tests that set it to 0 put
        // kStep back.
        game.frameTime = kStep;
        // As while a level is readied: a name no script exports fails the set-up.
        CEventBase::allowLateBinding = false;
        // The counters are globals and keep their values from one test to the next, so they start
        // from zero here.
        sEndArrivals = 0;
        sStartArrivals = 0;
        sLastArrived = 0;
    }

    void TearDown() override
    {
        // Every platform lets go of its parent before the first one is deleted. A single loop
        // could delete a parent while a child later in the list was still attached to it.
        for (CPlatform* platform : platforms) {
            platform->detachMe();
        }
        for (CPlatform* platform : platforms) {
            platform->detachFromList();
            delete platform;
        }
        // Paths go after the platforms, which hold them through pathActor.
        for (CCameraPathActor* path : paths) {
            path->detachFromList();
            delete path;
        }
        CEventBase::allowLateBinding = true;
        // Entities are gone by now, so nothing still uses a cached model. The tree hooks are
        // cleared further down, after this call, because a collision mesh let go here may still
        // need its hook to destroy its tree.
        CModelCache::kill();
        CMaterialCache::kill();
        CEntityClassTypeRegistry::ClearSDM();
        TalvoVirtualMachine::kill();
        CCollisionMesh::treeHooks = {nullptr, nullptr, nullptr};
        RenderTest::TearDown();
    }

    // A straight path through the points, each key lasting the duration: total time is the
    // duration times one less than the points.
    CCameraPathActor* makePath(const char* name, const std::vector<CVector>& points, int loopType = 0,
                               float duration = 5.0f)
    {
        CCameraPathActor* const path = new CCameraPathActor;
        path->setName(name);
        // The actor stands at the first point and the keys are stored relative to it, so a key's
        // world position is the actor's position plus its own. An empty list puts the actor at the
        // origin.
        path->warpToEulerAngles(points.empty() ? CVector() : points[0], kZeroEulerAngles);
        path->loopType = loopType;
        path->setKeyCount(static_cast<int>(points.size()));
        for (size_t i = 0; i < points.size(); ++i) {
            CSplinePath::SSplineKey* const key = path->getKey(static_cast<int>(i));
            // Relative to the actor: for the Slide path from (2, 2, 0) to (8, 2, 0) the keys hold
            // (0, 0, 0) and (6, 0, 0).
            key->Position = points[i] - points[0];
            // The last key's duration would add a leg back to the first key on looping paths.
            key->duration = i + 1 < points.size() ? duration : 0.0f;
            key->tangentMode = 2;
        }
        DynamicString error;
        CStrList warnings;
        // Set-up runs after the last key is written, since times and positions are asked of the
        // path as soon as this helper returns.
        EXPECT_TRUE(path->setup(error, warnings)) << static_cast<const char*>(error);
        game.addActorToList(path);
        paths.push_back(path);
        return path;
    }

    // Three keys 5 apart along x, total time 10, named "Track" and then "Track1", "Track2", ...
    CCameraPathActor* track(int loopType = 0)
    {
        // Platforms find their path by name, so a second track in the same test needs a name of
        // its own. The number is the count of paths so far: with one path already made, the next
        // is Track1.
        const std::string name = paths.empty() ? "Track" : "Track" + std::to_string(paths.size());
        // Two legs of 5 units in 5 s each, so the keys lie at times 0, 5 and 10 and the platform
        // covers one unit a second at rate 1.
        return makePath(name.c_str(), {CVector(0, 1, 0), CVector(5, 1, 0), CVector(10, 1, 0)}, loopType);
    }

    // A platform read from level text and set up; with a model, the model is written under its name.
    CPlatform* makePlatform(const std::string& items, const SModelDesc* model = nullptr,
                            const std::string& modelName = "deck", std::string* setupError = nullptr)
    {
        std::string text = "<CPlatform>\n";
        if (model != nullptr) {
            // The model file has to be on disk before set-up, which loads it by the name written
            // into the text below. Calls that use the same name write the same path again.
            folder.write("models/" + modelName + ".smb", buildModelFile(*model));
            text += "modelInstance = \"" + modelName + "\"\n";
        }
        text += items + "</CPlatform>\n";
        CPlatform* const platform = new CPlatform;
        // The number is the platform's place in the list: the first is Lift0. A later test names
        // Lift0 in its level text and relies on this.
        platform->setName(("Lift" + std::to_string(platforms.size())).c_str());
        // Entered in the list before set-up, so a platform whose set-up fails is still detached
        // and deleted by TearDown.
        platforms.push_back(platform);
        CInStreamMemory in(text.data(), static_cast<int>(text.size()));
        CReader reader(in);
        DynamicString error;
        EXPECT_TRUE(reader.beginBlock("CPlatform", error));
        EXPECT_TRUE(platform->readText(reader, error)) << static_cast<const char*>(error);
        // The platform joins the game's list between reading and set-up, so it is already a listed
        // actor when set-up resolves its names.
        game.addActorToList(platform);
        CStrList warnings;
        const bool ok = platform->setup(error, warnings);
        // Passing setupError turns the expectation round: set-up must then fail, and its text is
        // handed back. Without it a failure is reported together with the message.
        if (setupError != nullptr) {
            EXPECT_FALSE(ok);
            *setupError = static_cast<const char*>(error);
        } else {
            EXPECT_TRUE(ok) << static_cast<const char*>(error);
        }
        return platform;
    }

    // A platform without a model or body on the track, its arrivals counted.
    CPlatform* ghostOnTrack(int loopType = 0)
    {
        const CCameraPathActor* const path = track(loopType);
        CPlatform* const platform = makePlatform(std::string("modelType = 2\nhPathActor = ") + path->getName() + "\n");
        // The native functions are bound by address, past the name lookup that set-up does for
        // events named in level text. Arrivals are thus counted without a script program.
        platform->arriveAtEndEvent.setFunctionAddress(toAddress32(reinterpret_cast<void*>(&countEndProxy)));
        platform->arriveAtStartEvent.setFunctionAddress(toAddress32(reinterpret_cast<void*>(&countStartProxy)));
        return platform;
    }

    // One frame as the game runs it: the platform's step, then the physics.
    void frame(CPlatform* platform, float dt = kStep)
    {
        // The platform goes first because its step sets the motors' velocities for the new target,
        // and the physics step then moves the body by them. The other way round, the body would
        // trail its target by a frame.
        platform->process(dt);
        gPhysics->process(dt, 4);
    }

    CPhysicsLevel level;
    CGameBase game;
    // Both lists own what they hold. A test that deletes an entry itself has to take it out of the
    // list first, or TearDown would delete it again.
    std::vector<CPlatform*> platforms;
    std::vector<CCameraPathActor*> paths;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Travel

TEST_F(PlatformTest, TravelAlongThePathByState)
{
    enum EAction { eStartMoving, eMoveToEnd, eMoveToStart, eNextKey, ePrevKey, eSetParameter };
    // param and state are written straight into the platform before the action, and the
    // expectations hold after the given number of one-second steps. States read 0 at the start, 1
    // at the end, 2 stopped, 3 moving to the end and 4 moving to the start.
    struct SCase {
        const char* name;
        int loop;
        int loopType;
        float param;
        int state;
        EAction action;
        float argument;
        int steps;
        float expectParam;
        int expectState;
        int expectEnds;
        int expectStarts;
        float expectGoal;
    };
    // Plain looping loses no time: 25 s less two rounds of 10 leaves 5. Ping-pong spends one step
    // at each turn: 10 steps out, one at the end and 2 back make 13 and leave 8. Its 24 steps are
    // 10 + 1 + 10 + 1 + 2, leaving 2. The previous key counts from the key at or before the time,
    // so from 7, past key 1, it is key 0.
    const SCase cases[] = {
        {"a goal beyond the end ends at the end", 0, 0, 0.0f, 0, eStartMoving, 15.0f, 12, 10.0f, 1, 1, 0, 10.0f},
        {"a goal below the start ends at the start", 0, 0, 5.0f, 2, eStartMoving, -2.0f, 7, 0.0f, 0, 0, 1, 0.0f},
        {"a goal short of the end stops part-way", 0, 0, 1.0f, 2, eStartMoving, 4.5f, 5, 4.5f, 2, 0, 0, 4.5f},
        {"looping forward wraps by the total time", 1, 0, 0.0f, 0, eMoveToEnd, 0.0f, 25, 5.0f, 3, 2, 0, 10.0f},
        {"ping-pong turns round at the end", 1, 2, 0.0f, 0, eMoveToEnd, 0.0f, 13, 8.0f, 4, 1, 0, 0.0f},
        {"ping-pong travels back past the start and turns again", 1, 2, 0.0f, 0, eMoveToEnd, 0.0f, 24, 2.0f, 3, 1, 1,
         10.0f},
        {"looping backward past the start waits at the end", 1, 0, 3.0f, 2, eMoveToStart, 0.0f, 5, 10.0f, 1, 0, 1,
         0.0f},
        {"next key from exactly on key 1 is key 2", 0, 0, 5.0f, 2, eNextKey, -1.0f, 0, 5.0f, 3, 0, 0, 10.0f},
        {"previous key from key 0 stays at key 0", 0, 0, 0.0f, 0, ePrevKey, -1.0f, 0, 0.0f, 0, 0, 0, 0.0f},
        {"previous key from between keys 1 and 2 is key 0", 0, 0, 7.0f, 2, ePrevKey, -1.0f, 0, 7.0f, 4, 0, 0, 0.0f},
        {"a new time at an end stops the platform there", 0, 0, 10.0f, 1, eSetParameter, 4.0f, 0, 4.0f, 2, 0, 0, 0.0f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new track and platform, so no goal or rate carries over from the case
        // before. paths.back() further down is therefore this case's own track.
        CPlatform* const platform = ghostOnTrack(c.loopType);
        sEndArrivals = 0;
        sStartArrivals = 0;
        platform->loop = c.loop;
        platform->param = c.param;
        platform->state = c.state;
        switch (c.action) {
        case eStartMoving:
            // The negative rate asks for the platform's own rate for that direction, which is 1
            // here: the step counts in the table depend on that.
            platform->startMoving(c.argument, -1.0f);
            break;
        case eMoveToEnd:
            platform->moveToEnd();
            break;
        case eMoveToStart:
            platform->moveToStart();
            break;
        case eNextKey:
            platform->moveToNextKey(c.argument);
            break;
        case ePrevKey:
            platform->moveToPrevKey(c.argument);
            break;
        case eSetParameter:
            platform->setParameter(c.argument);
            break;
        }
        // One-second steps let the time be followed in whole numbers. From 1 towards 4.5 it goes
        // 2, 3, 4 and then 4.5, where it is held at the goal rather than running on to 5.
        for (int i = 0; i < c.steps; ++i) {
            platform->process(1.0f);
        }
        EXPECT_NEAR(platform->param, c.expectParam, 1e-4f);
        EXPECT_EQ(platform->state, c.expectState);
        EXPECT_NEAR(platform->goalParam, c.expectGoal, 1e-4f);
        EXPECT_EQ(sEndArrivals, c.expectEnds);
        EXPECT_EQ(sStartArrivals, c.expectStarts);
        EXPECT_FLOAT_EQ(platform->getPathTotalTime(), 10.0f);
        // A platform is placed by a step or by setParameter. The key cases take no step and only
        // choose a goal, so their position does not yet match the param written above.
        if (c.steps > 0 || c.action == eSetParameter) {
            // Without a body the platform stands on the path at its time.
            expectNear(platform->pos, paths.back()->getWPosForTime(platform->param), 1e-3f);
        }
        if (c.expectEnds + c.expectStarts > 0) {
            EXPECT_EQ(sLastArrived, toAddress32(platform));
        }
    }
}

TEST_F(PlatformTest, RatesOneShotAndAMissingPath)
{
    CPlatform* const platform = ghostOnTrack();
    // The three rates differ from one another, so the value found afterwards tells which one
    // startMoving took.
    platform->forwardMovementRate = 2.0f;
    platform->backwardMovementRate = 0.5f;
    platform->movementRate = 3.0f;
    struct SCase {
        float goal;
        float rate;
        float expectRate;
    };
    // From time 5: a rate above 0 is taken, below 0 picks the way's own rate, 0 keeps the last.
    const SCase cases[] = {{8.0f, 1.5f, 1.5f}, {8.0f, -1.0f, 2.0f}, {2.0f, -1.0f, 0.5f}, {8.0f, 0.0f, 0.5f}};
    // The order of the cases counts, because movementRate carries over: the last case passes 0 and
    // expects 0.5, the backward rate that the third case left behind.
    for (const SCase& c : cases) {
        platform->param = 5.0f;
        platform->startMoving(c.goal, c.rate);
        EXPECT_FLOAT_EQ(platform->movementRate, c.expectRate) << c.goal << " " << c.rate;
    }

    // A one-shot platform arrives once and then never moves again.
    platform->oneShot = 1;
    // One second short of the end with a step of two, so the single step overshoots and arrives.
    // Arrival moves oneShot from 1 to 2, the value under which later steps leave the time alone.
    platform->param = 9.0f;
    platform->movementRate = 1.0f;
    platform->startMoving(10.0f, 1.0f);
    platform->process(2.0f);
    EXPECT_EQ(platform->oneShot, 2);
    EXPECT_EQ(platform->state, 1);
    // The order to move is still accepted and the state becomes 4, but the step after it leaves
    // param at 10. State alone therefore does not show that a one-shot platform is travelling.
    platform->moveToStart();
    platform->process(2.0f);
    EXPECT_FLOAT_EQ(platform->param, 10.0f);
    EXPECT_EQ(platform->state, 4);

    // Moving with a damage style renews the attack every half second; nothing else comes of it.
    CPlatform* const crusher = ghostOnTrack();
    crusher->damageStyle = 1;
    crusher->moveToEnd();
    // The timer starts at 0, so the first moving step renews at once and sets it to 0.5 without
    // taking this step's 0.1 off. The next step brings it to 0.4 under the same attack id.
    crusher->process(0.1f);
    EXPECT_FLOAT_EQ(crusher->damageTimer, 0.5f);
    const int attack = crusher->attackId;
    crusher->process(0.1f);
    EXPECT_FLOAT_EQ(crusher->damageTimer, 0.4f);
    EXPECT_EQ(crusher->attackId, attack);
    // Four steps take 0.4 down to about 0 and the fifth allows for rounding, so a renewal has
    // happened by the end of the loop whichever step it fell on.
    for (int i = 0; i < 5; ++i) {
        crusher->process(0.1f);
    }
    EXPECT_NE(crusher->attackId, attack);
    crusher->stopMoving();
    // Once stopped, the timer runs out without being renewed. Ten steps are a full second, more
    // than the 0.5 it can hold, and it ends at exactly 0 instead of going negative.
    for (int i = 0; i < 10; ++i) {
        crusher->process(0.1f);
    }
    EXPECT_EQ(crusher->damageTimer, 0.0f);

    // What rests on it moving places the platform anew; a notice to stop resting goes to the base.
    crusher->param = 6.0f;
    // param was changed directly, which places nothing. The notice makes the platform work out its
    // position from param, so it has to land at time 6 on its path.
    SRestingOnActorNotify moved;
    moved.kind = SRestingOnActorNotify::eSupportMoved;
    crusher->restingOnActorNotify(moved);
    expectNear(crusher->pos, paths.back()->getWPosForTime(6.0f));

    // Without a path every move and query works on a total time of 0 and nothing is placed.
    CPlatform* const loose = makePlatform("modelType = 2\n");
    const CVector before = loose->pos;
    EXPECT_EQ(loose->getPathTotalTime(), 0.0f);
    loose->param = 3.0f;
    // The end of a missing path is time 0, which lies below the param of 3, so even a move to the
    // end counts as travel towards the start and gives state 4.
    loose->moveToEnd();
    EXPECT_EQ(loose->goalParam, 0.0f);
    EXPECT_EQ(loose->state, 4);
    loose->moveToNextKey(1.0f);
    loose->process(1.0f);
    EXPECT_EQ(loose->pos, before);
    EXPECT_EQ(loose->getInertialVelocity(), kZeroVector);
}

TEST_F(PlatformTest, InertialVelocityFollowsThePathAndTheWay)
{
    CPlatform* const platform = ghostOnTrack();
    // The platform rests at this time, so its velocity is zero although the path has a direction
    // there.
    platform->param = 5.0f;
    EXPECT_EQ(platform->getInertialVelocity(), kZeroVector);
    // The path covers 5 units in 5 s, so its own speed is 1 and rate 2 makes it about 2 units a
    // second. The loose tolerance allows for a slope taken from the curve.
    platform->startMoving(10.0f, 2.0f);
    const CVector forward = platform->getInertialVelocity();
    EXPECT_NEAR(forward.x, 2.0f, 0.05f);
    // Same time and same rate, but the goal now lies behind, so only the sign may change.
    platform->startMoving(0.0f, 2.0f);
    EXPECT_NEAR(platform->getInertialVelocity().x, -forward.x, 1e-5f);
}

// ---------------------------------------------------------------------------------------------
// Set-up, properties and queries

TEST_F(PlatformTest, ClassRecordAndPropertiesByTag)
{
    EXPECT_EQ(gActorClassRegistry->findByClassName("CPlatform"), &CPlatform::registryEntry);
    EXPECT_EQ(CPlatform::registryEntry.parent, &CActor::registryEntry);
    EXPECT_EQ(CPlatform::registryEntry.version, 30);
    EXPECT_EQ(CPlatform::registryEntry.propertyCount, CActor::registryEntry.propertyCount + 32);

    // The path has to exist before the platform is set up, because that is when the name in
    // hPathActor is looked up.
    track();
    CPlatform* const platform =
        makePlatform("modelType = 2\nhPathActor = Track\nplotAsBoxInShadow = 3\nplotInShadowFlag = 0\n"
                     "alwaysVisible = 1\nm_turnsCamera = 1\nm_pitchesCamera = 1\ndamageType = 7\n"
                     "forwardMovementRate = 2.5\n");
    EXPECT_EQ(platform->pathActor, paths[0]);
    EXPECT_EQ(platform->processPriority, 50);
    EXPECT_EQ(platform->processRadius, 900.0f);
    EXPECT_EQ(platform->plotAsBoxInShadow, 3);
    EXPECT_EQ(platform->plotInShadowFlag, 0);
    EXPECT_TRUE(platform->alwaysVisible && platform->m_turnsCamera && platform->m_pitchesCamera);
    EXPECT_EQ(platform->damageType, 7);
    EXPECT_EQ(platform->forwardMovementRate, 2.5f);

    // A path handle naming an actor that is no camera path gives no path.
    CPlatform* const other = makePlatform("modelType = 2\nhPathActor = Lift0\n");
    EXPECT_EQ(static_cast<CCameraPathActor*>(other->pathActor), nullptr);
}

TEST_F(PlatformTest, ModelTypesFlagsBoxesAndBodies)
{
    // Model type 2 goes without a model. Set-up then clears the shape type and also the damage
    // style, though the text asked for style 1.
    CPlatform* const none = makePlatform("modelType = 2\ndamageStyle = 1\n");
    EXPECT_EQ(none->flags & (kActorFlagDrawn | kActorFlagCollidable), 0u);
    EXPECT_EQ(none->geomType, 0);
    EXPECT_EQ(none->damageStyle, 0);
    EXPECT_EQ(none->body, nullptr);
    // Without a model to measure, the platform has a half-unit cube centred on its origin in x and
    // z and standing on it in y.
    expectNear(none->lBoundingBox.min, CVector(-0.25f, 0.0f, -0.25f), 1e-6f);
    expectNear(none->lBoundingBox.max, CVector(0.25f, 0.5f, 0.25f), 1e-6f);

    const SModelDesc deck = deckModel();
    // Model type 1 keeps the collision and drops the drawing. Shape type 0 leaves out the body, so
    // the platform can be collided with through queries but has no place in the physics world.
    CPlatform* const hidden = makePlatform("modelType = 1\ngeomType = 0\n", &deck);
    EXPECT_EQ(hidden->flags & (kActorFlagDrawn | kActorFlagCollidable), kActorFlagCollidable);
    EXPECT_EQ(hidden->body, nullptr);

    CPlatform* const solid = makePlatform("", &deck, "deck");
    EXPECT_EQ(solid->flags & (kActorFlagDrawn | kActorFlagCollidable), kActorFlagDrawn | kActorFlagCollidable);
    ASSERT_NE(solid->body, nullptr);
    ASSERT_NE(solid->geoms, nullptr);
    ASSERT_NE(solid->linearMotor, nullptr);
    ASSERT_NE(solid->angularMotor, nullptr);
    EXPECT_EQ(solid->getODEBody(nullptr), solid->body);
    EXPECT_FLOAT_EQ(BodyGetMassValue(solid->body), CPhysics::convertLbsToMass(200000.0f));
    dxGeom* const geom = solid->geoms->getSingleGeom();
    EXPECT_EQ(geom->categoryBits, 0x1000u);
    EXPECT_EQ(geom->collideBits, 0x56u);
    EXPECT_EQ(GeomGetActor(geom), solid);
    // The body sits at the centre of the model's box: the deck runs from y = -0.25 to 0, so its
    // centre is (0, -0.125, 0). Code that moves either the actor or the body has to account for
    // this offset.
    expectNear(solid->bodyOffset, CVector(0, -0.125f, 0), 1e-4f);
    expectNear(bodyAt(solid->body), solid->pos + solid->bodyOffset, 1e-5f);

    // The motors: three world axes, open and as strong as the kernel allows.
    const dxJointLMotor* const linear = static_cast<const dxJointLMotor*>(solid->linearMotor);
    const dxJointAMotor* const angular = static_cast<const dxJointAMotor*>(solid->angularMotor);
    EXPECT_EQ(linear->axisCount, 3);
    EXPECT_EQ(angular->mode, kAMotorEuler);
    for (int axis = 0; axis < 3; ++axis) {
        for (const dxJointLimitMotor* motor : {&linear->limitMotor[axis], &angular->limitMotor[axis]}) {
            EXPECT_EQ(motor->maxForce, InfinityValueBytes.value);
            EXPECT_EQ(motor->loStop, -InfinityValueBytes.value);
            EXPECT_EQ(motor->hiStop, InfinityValueBytes.value);
        }
    }

    // Moving the actor moves its body; disabling it takes its shapes out and stops both motors.
    const CVector to(3, 4, 5);
    solid->setPos(&to, nullptr);
    expectNear(bodyAt(solid->body), to + solid->bodyOffset, 1e-5f);
    CCameraPathActor* const path = track();
    solid->setPath(path);
    solid->param = 3.0f;
    solid->positionPlatform(false);
    EXPECT_NE(linear->limitMotor[0].velocity, 0.0f);
    solid->onEnabled(false);
    EXPECT_FALSE(GeomIsEnabled(geom));
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(linear->limitMotor[axis].velocity, 0.0f);
        EXPECT_EQ(angular->limitMotor[axis].velocity, 0.0f);
    }
    solid->onEnabled(true);
    EXPECT_TRUE(GeomIsEnabled(geom));

    // The angular motor is optional and the body is made without it. Code that handles the motors
    // has to accept a null angularMotor beside a valid body.
    CPlatform* const noAMotor = makePlatform("m_useAMotor = 0\n", &deck, "deck");
    EXPECT_NE(noAMotor->body, nullptr);
    EXPECT_EQ(noAMotor->angularMotor, nullptr);
}

TEST_F(PlatformTest, SetUpFailuresCarryTheirStepsText)
{
    // message is null where the text is not pinned down, and then any non-empty error will do.
    // bodyLeft tells whether the failing step comes after the body and its container were made.
    struct SCase {
        const char* name;
        const char* items;
        bool withModel;
        const char* modelName;
        const char* message;
        bool bodyLeft;
    };
    const SCase cases[] = {
        {"a missing model", "", false, "", nullptr, false},
        {"an unknown condition", "modelType = 2\ntoEndCondition = Lift_nowhere\n", false, "",
         "Function 'Lift_nowhere' not found", false},
        {"an unknown command", "modelType = 2\nm_stopMovingEvent = Lift_gone\n", false, "",
         "Function 'Lift_gone' not found", false},
        // The body and its container stay until the platform is set up again or destroyed.
        {"a shape the box cannot give", "geomType = 3\n", true, "deck",
         "Invalid bounding box for capsule: X:4.000000 Y:0.250000 Z:4.000000", true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SModelDesc deck = deckModel();
        std::string error;
        CPlatform* const platform =
            makePlatform(c.items, c.withModel ? &deck : nullptr, c.withModel ? c.modelName : "deck", &error);
        // The capsule message gives the size of the deck's box: 2 - (-2) = 4 along x and z, and 0
        // - (-0.25) = 0.25 along y.
        EXPECT_FALSE(error.empty());
        if (c.message != nullptr) {
            EXPECT_EQ(error, c.message);
        }
        EXPECT_EQ(platform->body != nullptr, c.bodyLeft);
        EXPECT_EQ(platform->geoms != nullptr, c.bodyLeft);
        // The offset and the motors belong to later steps of set-up, so they are still unset even
        // in the case that leaves a body behind. A non-null body alone does not prove that set-up
        // finished.
        EXPECT_EQ(platform->bodyOffset, kZeroVector);
        EXPECT_EQ(platform->linearMotor, nullptr);
    }
}

TEST_F(PlatformTest, QueriesByPurposeAndTheMeshesGroundType)
{
    const SModelDesc deck = deckModel();
    CPlatform* const platform = makePlatform("groundType = 9\n", &deck, "deck");
    // Off the origin, so a query that forgot the platform's position would miss. The deck now
    // covers x from 18 to 22 with its top at y = 3.
    const CVector where(20, 3, 0);
    platform->setPos(&where, nullptr);

    struct SCase {
        const char* name;
        int purpose;
        bool pushCamera;
        int geomType;
        bool hit;
    };
    const SCase cases[] = {
        {"a mesh query", 2, true, 1, true},
        {"a camera query", 4, true, 1, true},
        {"a camera query through a platform that does not push it", 4, false, 1, false},
        {"a box query", 7, false, 1, true},
        {"any query but 5 against a platform without shapes", 2, true, 0, false},
        {"query 5 against a platform without shapes", 5, true, 0, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // pushCamera and geomType are changed on one finished platform between queries, so
        // collideWithMe must read them on each call. Set-up does not run again here.
        platform->pushCamera = c.pushCamera;
        platform->geomType = c.geomType;
        SCollisionResult results[4];
        CCollisionInfo query;
        query.setResultList(results, 0, 4);
        // Straight down from y = 6 to 0 and half a unit off the deck's centre, so it crosses the
        // top at y = 3, which is half the ray: (6 - 3) / 6 = 0.5, the maxT expected below.
        query.setupRay(CVector(20.5f, 6, 0.5f), CVector(20.5f, 0, 0.5f));
        query.purpose = c.purpose;
        EXPECT_EQ(platform->collideWithMe(query), c.hit);
        // The box query is checked for its answer alone; the others must also leave a result and
        // shorten the ray.
        if (c.hit && c.purpose != 7) {
            ASSERT_GT(query.getResultCount(), 0);
            // The newest result carries the platform's own ground type, the 9 from its level text,
            // so the platform writes its value into what the mesh query found.
            EXPECT_EQ(query.getResult(query.getResultCount() - 1)->groundType, 9);
            EXPECT_NEAR(query.maxT, 0.5f, 1e-3f);
        }
    }

    // No model at all answers nothing, not even query 5.
    CPlatform* const none = makePlatform("modelType = 2\n");
    CCollisionInfo query;
    // The ray passes through the half-unit cube that a platform without a model has for bounds,
    // and the answer must still be no.
    query.setupRay(CVector(0, 2, 0), CVector(0, -2, 0));
    query.purpose = 5;
    EXPECT_FALSE(none->collideWithMe(query));
}

TEST_F(PlatformTest, DrawingWithCustomAmbientAndAlpha)
{
    const SModelDesc deck = deckModel();
    CPlatform* const platform = makePlatform("", &deck, "deck");
    CDisplayList list;
    // A fully transparent platform must add no node at all, not a node with alpha 0.
    platform->mCurrentAlpha = 0.0f;
    EXPECT_FALSE(platform->addToDisplayList(list));
    EXPECT_EQ(list.getNodeCount(), 0);

    platform->mCurrentAlpha = 0.5f;
    platform->setCustomAmbientParameters(0.25f, 0.5f, 0.75f);
    list.reset();
    ASSERT_TRUE(platform->addToDisplayList(list));
    // Back at 0, so whatever depth the call opened in the list it has closed again. A leftover
    // level would affect the nodes added after it.
    EXPECT_EQ(list.instanceDepth, 0);
    ASSERT_EQ(list.getNodeCount(), 1);
    const CDisplayListNode* const node = list.getNode(0);
    EXPECT_FLOAT_EQ(node->alpha, 0.5f);
    EXPECT_TRUE(node->customAmbientEnabled);
    EXPECT_NE(node->flags & CDisplayListNode::kFlagCustomAmbient, 0);
    EXPECT_FLOAT_EQ(node->customAmbient[2], 0.75f);

    // A global switch, put back below. The check between is an EXPECT, which carries on after a
    // failure, so the switch is restored for later tests either way.
    g_DrawStatics = false;
    list.reset();
    EXPECT_FALSE(platform->addToDisplayList(list));
    g_DrawStatics = true;
}

// ---------------------------------------------------------------------------------------------
// The body in the physics world

TEST_F(PlatformTest, TheBodyFollowsThePathAndCarriesWhatStandsOnIt)
{
    track();
    const SModelDesc deck = deckModel();
    CPlatform* const platform = makePlatform("hPathActor = Track\n", &deck, "deck");
    // Set up where the level put it, the body is first driven to the path's start; a teleport puts
    // it there at once.
    EXPECT_EQ(platform->pos, kZeroVector);
    // Set-up has already worked out the target at time 0 of the path while pos still holds the
    // origin. Until the body gets there the two differ, so neither can stand in for the other.
    expectNear(platform->targetPosition, CVector(0, 1, 0));
    platform->positionPlatform(true);
    expectNear(bodyAt(platform->body) - platform->bodyOffset, CVector(0, 1, 0), 1e-5f);
    // A one-unit box that starts 0.1 above its resting height: the deck's top is at y = 1, plus
    // half the box gives 1.5. It also starts off centre, at x = 0.2.
    dxBody* const crate = level.addBox(CVector(1, 1, 1), 1.0f, CVector(0.2f, 1.6f, 0.1f));
    // One second of frames lets the box drop and settle, and shows that its weight does not push
    // the standing platform off its place.
    for (int i = 0; i < 40; ++i) {
        frame(platform);
    }
    EXPECT_NEAR(bodyAt(crate).y, 1.5f, 0.05f);
    expectNear(bodyAt(platform->body) - platform->bodyOffset, CVector(0, 1, 0), 0.01f);

    platform->moveToEnd();
    float worst = 0.0f;
    // The journey takes 10 s, about 400 frames; 440 leave a second to spare and keep the loop from
    // running on if the platform does not arrive. The loop ends as soon as the state leaves 3, so
    // worst covers the travel alone.
    for (int i = 0; i < 440 && platform->state == 3; ++i) {
        frame(platform);
        // Taken after the physics step, this compares where the motors brought the body with the
        // target of that same frame.
        const CVector error = bodyAt(platform->body) - platform->bodyOffset - platform->targetPosition;
        worst = fmaxf(worst, sqrtf(error.lengthSq()));
    }
    EXPECT_LT(worst, 0.01f);
    EXPECT_EQ(platform->state, 1);
    // The state turns to arrived within the platform's step. These frames let the body and pos
    // come to rest at the end before they are measured.
    for (int i = 0; i < 10; ++i) {
        frame(platform);
    }
    expectNear(bodyAt(platform->body) - platform->bodyOffset, CVector(10, 1, 0), 0.01f);
    expectNear(platform->pos, CVector(10, 1, 0), 0.01f);
    // The crate rode along on top.
    EXPECT_NEAR(bodyAt(crate).x, 10.2f, 0.3f);
    EXPECT_NEAR(bodyAt(crate).y, 1.5f, 0.05f);

    // A step of no time leaves every value finite and the shapes where they were.
    platform->moveToStart();
    // Both time values go to 0: the dt passed to process and the game's frame time. Either could
    // end up as a divisor when a distance is turned into a motor velocity.
    game.frameTime = 0.0f;
    frame(platform, 0.0f);
    EXPECT_TRUE(isFinite(platform->pos));
    EXPECT_TRUE(isFinite(bodyAt(platform->body)));
    EXPECT_TRUE(isFinite(platform->getInertialVelocity()));
    game.frameTime = kStep;
}

TEST_F(PlatformTest, TheBodyTurnsWithThePathWithOrWithoutTheAngularMotor)
{
    const SModelDesc deck = deckModel();
    // One turn about each axis, with both signs among them, so a swapped axis or a reversed sign
    // shows up as a wrong final angle.
    const CEulerAngles turns[] = {CEulerAngles(0.3f, 0.0f, 0.0f), CEulerAngles(0.0f, 1.0f, 0.0f),
                                  CEulerAngles(0.0f, 0.0f, -0.4f)};
    for (const char* items : {"", "m_useAMotor = 0\n"}) {
        for (const CEulerAngles& turn : turns) {
            SCOPED_TRACE(std::string(items) + std::to_string(turn.pitch) + " " + std::to_string(turn.heading) + " " +
                         std::to_string(turn.bank));
            // Both keys share one position, so nothing but the orientation changes over the 4 s.
            CCameraPathActor* const path = makePath("Turn", {CVector(0, 2, 0), CVector(0, 2, 0)}, 0, 4.0f);
            // The orientation is set after makePath has already run set-up, so the path has to be
            // worked out again by setupPath for the new key to count.
            path->setWKeyOrient(1, turn);
            path->setupPath();
            CPlatform* const platform = makePlatform(std::string(items) + "hPathActor = Turn\n", &deck, "deck");
            platform->positionPlatform(true);
            platform->moveToEnd();
            // Five seconds of frames for a turn of 4 s: the last second lets the body settle at
            // its final angles.
            for (int i = 0; i < 200; ++i) {
                frame(platform);
            }
            EXPECT_EQ(platform->state, 1);
            EXPECT_NEAR(platform->orient.pitch, turn.pitch, 0.01f);
            EXPECT_NEAR(platform->orient.heading, turn.heading, 0.01f);
            EXPECT_NEAR(platform->orient.bank, turn.bank, 0.01f);
            expectNear(platform->pos, CVector(0, 2, 0), 0.01f);
            // A step of no time gives the body no rate to turn at, not one divided by zero.
            game.frameTime = 0.0f;
            // Half-way through the turn, so the body has an angle left to cover when the frame
            // time is 0. setParameter takes no step of its own, so the game's frame time is the
            // one that matters.
            platform->setParameter(2.0f);
            const float* const spin = BodyGetAngularVel(platform->body);
            EXPECT_TRUE(isFinite(CVector(spin[0], spin[1], spin[2])));
            game.frameTime = kStep;
            // The next round makes another path called Turn, so this one has to leave the lists
            // first or the name would stand for two. The pops keep TearDown from deleting the same
            // objects again.
            path->detachFromList();
            paths.pop_back();
            delete path;
            platform->detachFromList();
            platforms.pop_back();
            delete platform;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Riding a parent platform

TEST_F(PlatformTest, AChildSettlesOnTheParentsTagAndStopsAtItsEnds)
{
    // The parent travels along x; the child's path runs along x from 2 to 8, a foot higher.
    makePath("Carrier", {CVector(0, 1, 0), CVector(10, 1, 0)}, 0, 10.0f);
    // Six units in 6 s, so the child's time is its x less 2: x = 4.5 corresponds to time 2.5. Its
    // ends are times 0 and 6.
    makePath("Slide", {CVector(2, 2, 0), CVector(8, 2, 0)}, 0, 6.0f);
    const SModelDesc female = taggedModel("female", CVector(1, 0, 0));
    const SModelDesc male = taggedModel("male", CVector(-0.5f, 0, 0));
    // Shape type 0 gives both platforms no body, so positions come straight from the paths and
    // need no physics steps to settle.
    CPlatform* const parent = makePlatform("geomType = 0\nhPathActor = Carrier\n", &female, "carrier");
    CPlatform* const child = makePlatform("geomType = 0\nhPathActor = Slide\n", &male, "slide");
    child->attachToActor(parent);

    // The female tag sits at parent x + 1 and the male tag at child x - 0.5, so the child stands 1.5
    // ahead of the parent, within its path from 2 to 8.
    for (float parentTime : {3.0f, 5.0f, 9.5f, 0.0f}) {
        SCOPED_TRACE(parentTime);
        // Only the parent is told to move; the child must follow within this call, since nothing
        // steps it before it is measured.
        parent->setParameter(parentTime);
        // Parent time 3 puts the parent at x = 3 and the child at 4.5, and time 5 puts the child
        // at 6.5. Time 9.5 asks for 11 and is held at 8; time 0 asks for 1.5 and is held at 2.
        const float wanted = parent->pos.x + 1.5f;
        const float expected = wanted < 2.0f ? 2.0f : (wanted > 8.0f ? 8.0f : wanted);
        // Height stays that of the child's own path. The tags alone would put the child at the
        // parent's y of 1, so the parent picks a place on the path and does not carry the child
        // off it.
        EXPECT_NEAR(child->pos.x, expected, 0.01f);
        EXPECT_NEAR(child->pos.y, 2.0f, 1e-3f);
        if (wanted <= 2.0f) {
            EXPECT_EQ(child->param, 0.0f);
        } else if (wanted >= 8.0f) {
            EXPECT_EQ(child->param, 6.0f);
        }
    }

    // An attached platform does not travel by itself.
    child->param = 3.0f;
    // The goal and rate are valid and would take a free platform from 3 to 4 in this step. Being
    // attached is what holds the time still.
    child->startMoving(6.0f, 1.0f);
    child->process(1.0f);
    EXPECT_EQ(child->param, 3.0f);
}

TEST_F(PlatformTest, TagQueriesOfScriptsSeeNoModelWhileTheTagMatrixUsesIt)
{
    // A platform keeps its model to itself: the script's tag count and names are those of an actor
    // without one, while riding a parent still finds the tag on the model.
    const SModelDesc female = taggedModel("female", CVector(1, 0, 0));
    CPlatform* const platform = makePlatform("geomType = 0\n", &female, "tagged");
    ASSERT_NE(platform->modelInstance.getModelPtr(), nullptr);
    ASSERT_EQ(platform->modelInstance.getModelPtr()->getTagCount(), 1);
    // The null here is what makes the script's tag functions report no tags. Code that needs the
    // model has to use modelInstance directly, as getTagToBodyMatrix does below.
    EXPECT_EQ(platform->getModelInstancePtr(), nullptr);
    EXPECT_EQ(platform->getTagCount(), 0);
    EXPECT_STREQ(platform->getTagName(0), "");
    CXForm tag;
    EXPECT_TRUE(platform->getTagToBodyMatrix("female", &tag));
}

// ---------------------------------------------------------------------------------------------
// Script

namespace {

// Data: 0 the pattern "deck*", 4 whether to leave the start, 8 the platform the arrival saw, 12 the
// arrivals, 16 the platform for noPath, 20 its total time, 24 enableParts' answer, 28 the starts.
const char* const kProgram = R"ASM(
.program t
.string "deck*"
.data 64
.init init
.export C "Lift_shouldMoveToEnd" shouldEnd
.export C "Lift_onArriveAtEnd" arrived
.export C "Lift_onStartMoving" started
.export C "void noPath()" noPath
.export C "void hideParts()" hideParts
.export C "void callOnNull()" callOnNull
init:
 ret
shouldEnd:
 mov [-8], [data+4]
 ret
arrived:
 mov [data+8], [-4]
 addi [data+12], [data+12], one
 ret
started:
 addi [data+28], [data+28], one
 ret
noPath:
 mov [12], [data+16]
 call #N"float CPlatform::getPathTotalTime{@CPlatform}()", _, #8
 mov [data+20], [8]
 ret
hideParts:
 mov [12], [data+16]
 mov [16], [data+0]
 mov [20], _
 call #N"int CPlatform::enableParts{@CPlatform}(string,bool)", _, #8
 mov [data+24], [8]
 ret
callOnNull:
 mov [8], _
 call #N"void CPlatform::stopMoving{@CPlatform}()", _, #8
 ret
)ASM";

}  // namespace

TEST_F(PlatformTest, ScriptConditionsEventsAndFunctions)
{
    std::string object;
    std::string asmError;
    // The text is assembled into an object in memory and then loaded as a program, so the
    // platform's events are found by the same name lookup that level text uses.
    ASSERT_TRUE(assembleTalvo(kProgram, object, asmError)) << asmError;
    DynamicString error;
    TalvoProgram* const program = TalvoVirtualMachine::createProgram("t", nullptr, error);
    ASSERT_NE(program, nullptr) << static_cast<const char*>(error);
    CInStreamMemory in(object.data(), static_cast<int>(object.size()));
    ASSERT_TRUE(program->loadFromStream(in, "t.talvo", error)) << static_cast<const char*>(error);
    // The program's words live at dataStart within the virtual machine's shared data, so the
    // offsets listed above the program count from here.
    u8* const data = TalvoVirtualMachine::data + program->dataStart;
    const auto readWord = [data](int offset) {
        u32 value;
        memcpy(&value, data + offset, sizeof value);
        return value;
    };
    const auto writeWord = [data](int offset, u32 value) { memcpy(data + offset, &value, sizeof value); };
    // Runs an exported function to its end on a new thread and returns the result code with the
    // message. The message holds the reason for a failure, whether the thread could not be made or
    // the call failed.
    const auto run = [program](const char* declaration) {
        DynamicString message;
        const int slot = TalvoVirtualMachine::createThread(declaration, 0, program, message);
        EXPECT_GE(slot, 0) << static_cast<const char*>(message);
        const int result = TalvoVirtualMachine::processThreadSynchronously(slot, message);
        return std::make_pair(result, std::string(static_cast<const char*>(message)));
    };

    track();
    // The program is loaded by this point because set-up looks the three names up at once and
    // fails on any it does not find.
    CPlatform* const platform = makePlatform("modelType = 2\nhPathActor = Track\ntoEndCondition = Lift_shouldMoveToEnd\n"
                                             "arriveAtEndEvent = Lift_onArriveAtEnd\n"
                                             "m_startMovingEvent = Lift_onStartMoving\n");
    // The condition holds the platform at the start until it answers true.
    platform->process(1.0f);
    EXPECT_EQ(platform->state, 0);
    EXPECT_EQ(readWord(28), 0u);
    // shouldEnd copies this word into its return value, so writing 1 makes the condition answer
    // true at the next step. That one step then sets the state to 3 and fires the start event
    // once.
    writeWord(4, 1);
    platform->process(1.0f);
    EXPECT_EQ(platform->state, 3);
    EXPECT_EQ(readWord(28), 1u);
    // Twelve steps at rate 1 are more than the 10 s journey. The steps left over must not report
    // the arrival again, so the count stays at 1.
    for (int i = 0; i < 12; ++i) {
        platform->process(1.0f);
    }
    EXPECT_EQ(platform->state, 1);
    EXPECT_EQ(readWord(12), 1u);
    EXPECT_EQ(readWord(8), toAddress32(platform));

    // Functions on a platform without a path, and on one with a model.
    CPlatform* const loose = makePlatform("modelType = 2\n");
    writeWord(16, toAddress32(loose));
    // A marker that no result here equals. Finding 0 afterwards proves that the function ran and
    // wrote its answer, not that the word was still untouched.
    writeWord(20, 0x7F7F7F7Fu);
    EXPECT_EQ(run("void noPath()").first, eProcessTick_Finished);
    EXPECT_EQ(readWord(20), 0u);
    const SModelDesc deck = deckModel();
    CPlatform* const solid = makePlatform("", &deck, "deck");
    writeWord(16, toAddress32(solid));
    EXPECT_EQ(run("void hideParts()").first, eProcessTick_Finished);
    // The pattern from the program's data matches the model's part, and the flag passed with it is
    // false, so the call reports 1 and the part's status turns off.
    EXPECT_EQ(readWord(24), 1u);
    EXPECT_FALSE(solid->modelInstance.getPartStatus(1));

    // Calling a method on a null object ends the thread with an error that names the method. The
    // search is for a substring, so the virtual machine may add text around it.
    const auto failed = run("void callOnNull()");
    EXPECT_NE(failed.first, eProcessTick_Finished);
    EXPECT_NE(failed.second.find("CPlatform::stopMoving - called on NULL object"), std::string::npos) << failed.second;
}

TEST_F(PlatformTest, ScriptFunctionsByTheirFrames)
{
    // Looks a function up by its full declaration, which must match to the letter. The export's
    // value holds the native address in 32 bits, which is turned back into a pointer to call
    // directly, with no script thread involved.
    const auto native = [](const char* key) {
        const TalvoExport* const found = TalvoVirtualMachine::findExport(key);
        EXPECT_NE(found, nullptr) << key;
        return found != nullptr ? reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(found->value)))
                                : nullptr;
    };
    // For an exported member the value is its byte offset within the class, not an address.
    const TalvoExport* const member = TalvoVirtualMachine::findExport("@CCameraPathActor CPlatform::pathActor");
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->value, static_cast<int>(ENTITY_MEMBER_OFFSET(CPlatform, pathActor)));
    CCameraPathActor* const path = track();
    CPlatform* const platform = makePlatform("modelType = 2\n");
    // Stands in for the script frame, one argument a word. A function that returns nothing has the
    // object in word 0 and its arguments from word 1; one that returns a value has the answer in
    // word 0 and the object in word 1.
    u32 frame[8] = {};
    // Floats are copied bit for bit. Assigning 7.0f to a word would store the integer 7, which
    // reads back as a tiny float.
    const auto putFloat = [&frame](int word, float value) { memcpy(&frame[word], &value, sizeof value); };
    const auto getFloat = [&frame](int word) {
        float value;
        memcpy(&value, &frame[word], sizeof value);
        return value;
    };

    frame[0] = toAddress32(platform);
    frame[1] = toAddress32(path);
    // A time from before the change of path, there to show that SetPath starts the new path from
    // 0.
    platform->param = 4.0f;
    native("void CPlatform::SetPath{@CPlatform}(@CCameraPathActor)")(frame);
    EXPECT_EQ(static_cast<CCameraPathActor*>(platform->pathActor), path);
    EXPECT_EQ(platform->param, 0.0f);

    putFloat(1, 7.0f);
    putFloat(2, 0.5f);
    native("void CPlatform::startMoving{@CPlatform}(float,float)")(frame);
    EXPECT_EQ(platform->goalParam, 7.0f);
    EXPECT_EQ(platform->movementRate, 0.5f);
    native("void CPlatform::stopMoving{@CPlatform}()")(frame);
    EXPECT_EQ(platform->state, 2);
    // Word 1 is now an int, so it is assigned directly. Key 2 is the last of three and lies at
    // time 10, which is the goal expected below.
    frame[1] = 2;
    putFloat(2, 1.0f);
    native("void CPlatform::moveToKey{@CPlatform}(int,float)")(frame);
    EXPECT_EQ(platform->goalParam, 10.0f);
    // A key the path does not have fails the script (held to the last, the platform would stop at the end
    // in silence); without a path the move does nothing, as every move does.
    for (const s32 key : {3, -1, 2147483647}) {
        TalvoVirtualMachine::nativeFunctionExceptionMessage = "";
        // A goal no key would give, since the keys lie at 0, 5 and 10. Finding it unchanged shows
        // the refused call stopped before it touched the goal. The largest index is among the
        // cases because adding one to it would overflow.
        platform->goalParam = 4.0f;
        frame[1] = static_cast<u32>(key);
        native("void CPlatform::moveToKey{@CPlatform}(int,float)")(frame);
        EXPECT_EQ(std::string(TalvoVirtualMachine::nativeFunctionExceptionMessage),
                  "moveToKey - keyIndex " + std::to_string(key) + " is outside 0..2");
        EXPECT_EQ(platform->goalParam, 4.0f) << key;
    }
    // The refused keys leave their failure in static members, so code and message are reset before
    // the next call is judged.
    TalvoVirtualMachine::nativeFunctionExceptionCode = 0;
    TalvoVirtualMachine::nativeFunctionExceptionMessage = "";
    CPlatform* const pathless = makePlatform("modelType = 2\n");
    frame[0] = toAddress32(pathless);
    frame[1] = 5;
    native("void CPlatform::moveToKey{@CPlatform}(int,float)")(frame);
    EXPECT_EQ(std::string(TalvoVirtualMachine::nativeFunctionExceptionMessage), "");
    EXPECT_EQ(pathless->state, 0);
    frame[0] = toAddress32(platform);
    // One write serves both calls below, since each reads its argument from word 1.
    putFloat(1, 3.0f);
    native("void CPlatform::setMovementRate{@CPlatform}(float)")(frame);
    native("void CPlatform::setParameter{@CPlatform}(float)")(frame);
    EXPECT_EQ(platform->param, 3.0f);
    EXPECT_EQ(platform->movementRate, 3.0f);
    native("void CPlatform::moveToStart{@CPlatform}()")(frame);
    EXPECT_EQ(platform->state, 4);
    native("void CPlatform::moveToEnd{@CPlatform}()")(frame);
    EXPECT_EQ(platform->state, 3);
    platform->param = 5.0f;
    platform->forwardMovementRate = 2.5f;
    // The negative rate stays in word 1 for both key moves. The forward one takes the rate of 2.5
    // set above, which getMovementRate reads back further down.
    putFloat(1, -1.0f);
    native("void CPlatform::moveToPrevKey{@CPlatform}(float)")(frame);
    EXPECT_EQ(platform->goalParam, 0.0f);
    native("void CPlatform::moveToNextKey{@CPlatform}(float)")(frame);
    EXPECT_EQ(platform->goalParam, 10.0f);

    memset(frame, 0, sizeof frame);
    // From here the functions return floats, so the object moves to word 1. Each call overwrites
    // word 0 alone, and the object can stay in place for all three.
    frame[1] = toAddress32(platform);
    native("float CPlatform::getParameter{@CPlatform}()")(frame);
    EXPECT_EQ(getFloat(0), 5.0f);
    native("float CPlatform::getMovementRate{@CPlatform}()")(frame);
    EXPECT_EQ(getFloat(0), 2.5f);
    native("float CPlatform::getPathTotalTime{@CPlatform}()")(frame);
    EXPECT_EQ(getFloat(0), 10.0f);

    const char* const keys[] = {"void CPlatform::SetPath{@CPlatform}(@CCameraPathActor)",
                                "float CPlatform::getParameter{@CPlatform}()",
                                "void CPlatform::moveToKey{@CPlatform}(int,float)",
                                "int CPlatform::enableParts{@CPlatform}(string,bool)"};
    const char* const names[] = {"SetPath", "getParameter", "moveToKey", "enableParts"};
    // A zeroed frame gives a null object whether the function looks for it in word 0 or in word 1,
    // so functions with and without an answer share the loop.
    for (int i = 0; i < 4; ++i) {
        memset(frame, 0, sizeof frame);
        TalvoVirtualMachine::nativeFunctionExceptionMessage = "";
        native(keys[i])(frame);
        EXPECT_EQ(std::string(TalvoVirtualMachine::nativeFunctionExceptionMessage),
                  std::string("CPlatform::") + names[i] + " - called on NULL object");
    }
}


// ---------------------------------------------------------------------------------------------
// Sounds

namespace {

// Runs on the sound support's fixture instead of PlatformTest: there is no physics level, model
// cache or class registration. The platform is set up in code without a model, on a straight path
// of 10 s.
class PlatformSoundTest : public sound_test::SoundTest {
protected:
    void SetUp() override
    {
        sound_test::SoundTest::SetUp();
        startWithGlobalBanks();
        TalvoVirtualMachine::init();
        path.setName("Track");
        path.setKeyCount(2);
        path.getKey(1)->Position = CVector(10, 0, 0);
        path.getKey(0)->duration = 10.0f;
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(path.setup(error, warnings)) << static_cast<const char*>(error);
        platform.modelType = CPlatform::eModel_None;
        // The names are set before set-up, which turns the looping one into activeSoundHandle. The
        // path is given afterwards by pointer, so no name lookup is needed for it.
        platform.startSound = "Play_Init";
        platform.stopSound = "Play_Sizzle";
        platform.activeSound = "Play_Music";
        ASSERT_TRUE(platform.setup(error, warnings)) << static_cast<const char*>(error);
        platform.setPath(&path);
    }

    void TearDown() override
    {
        TalvoVirtualMachine::kill();
        sound_test::SoundTest::TearDown();
    }

    // The events the kit was asked to post, by id, since the last look.
    static size_t posts() { return countCalls("PostEvent"); }

    // Members are destroyed in reverse order, so the platform goes before the path it points to
    // and the game goes last. All three outlive TearDown, which has already stopped the virtual
    // machine and the sound support by then.
    CGameBase game;
    CCameraPathActor path;
    CPlatform platform;
};

}  // namespace

// The exist loop a script binds keeps one playing instance, the only way to stop the loop: binding
// another while one plays ends the first.
TEST_F(PlatformSoundTest, BindingAnotherExistLoopEndsTheOneThatPlays)
{
    // This fixture does not register the actor classes, so the script functions of CActorBase are
    // exported here, before findExport looks for one.
    CActorBase::initClass_IMPL();
    const TalvoExport* const bindLoop =
        TalvoVirtualMachine::findExport("void CActorBase::setExistSoundLoop{@CActorBase}(string)");
    ASSERT_NE(bindLoop, nullptr);
    ASSERT_TRUE(platform.isEnabled());
    // Builds the two-word frame the native function expects: the object and then the string. The
    // string made here is released after the call, so the binding cannot rely on this reference to
    // it.
    const auto bind = [&](const char* name) {
        u32 frame[2] = {toAddress32(&platform), talvoNewString(name)};
        reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(bindLoop->value)))(frame);
        talvoReleaseString(frame[1]);
    };
    bind("Play_Music");
    // The id is kept before the second bind replaces the instance. Afterwards it is the one way
    // left to ask whether the first loop still plays.
    const u32 first = platform.existSoundInstance.getPlayingID();
    ASSERT_TRUE(kits::sound::isPlaying(first));
    bind("Play_Init");
    const u32 second = platform.existSoundInstance.getPlayingID();
    EXPECT_NE(second, first);
    EXPECT_FALSE(kits::sound::isPlaying(first));
    EXPECT_TRUE(kits::sound::isPlaying(second));
    bind("");
    EXPECT_FALSE(kits::sound::isPlaying(second));
    // The platform is a fixture member and outlives TearDown, so its sound is let go here while
    // the sound support is still running.
    platform.existSound.release();
}

TEST_F(PlatformSoundTest, StartStopAndTheLoopWhileMoving)
{
    ASSERT_TRUE(platform.activeSoundHandle);
    // Clears the posts recorded during set-up, so the counts below start from zero. They are
    // running totals: 1 for the start sound, 2 with the loop, 3 with the stop sound.
    kits::sound::clearCalls();
    platform.moveToEnd();
    EXPECT_EQ(posts(), 1u);
    // The order to move plays the start sound alone. The loop belongs to process and waits for the
    // first step.
    EXPECT_FALSE(platform.activeSoundInstance.isActive());

    // The loop starts with the first moving step and is not started again while it plays.
    platform.process(1.0f);
    ASSERT_TRUE(platform.activeSoundInstance.isActive());
    const u32 loop = platform.activeSoundInstance.getPlayingID();
    EXPECT_TRUE(kits::sound::isPlaying(loop));
    platform.process(1.0f);
    EXPECT_EQ(platform.activeSoundInstance.getPlayingID(), loop);
    EXPECT_EQ(posts(), 2u);

    // Stopping plays the stop sound once and ends the loop at the next step.
    platform.stopMoving();
    platform.stopMoving();
    // Two stops and one more post: the second call finds the platform already stopped and plays
    // nothing.
    EXPECT_EQ(posts(), 3u);
    platform.process(1.0f);
    EXPECT_FALSE(platform.activeSoundInstance.isActive());
    EXPECT_FALSE(kits::sound::isPlaying(loop));

    // A platform without sound names plays nothing.
    platform.startSound.empty();
    platform.stopSound.empty();
    platform.activeSound.empty();
    // The handle was filled from the name at set-up, so emptying the name does not clear it. It
    // has to be released too, or the first moving step could still start the loop.
    platform.activeSoundHandle.release();
    kits::sound::clearCalls();
    platform.moveToStart();
    platform.process(1.0f);
    platform.stopMoving();
    EXPECT_EQ(posts(), 0u);
}
