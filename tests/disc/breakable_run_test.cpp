// A breakable object in a running level, on a disc of one's own built from the sample disc's sources as a
// content maker builds one: the sample crate placed as a CPhysicsObject on the kitchen's counter, its
// model drawn in plain colours (a red body, a blue lid), and a level script whose tossLid tosses the lid
// (component 0) and whose movePlank, a second later, moves the plank it became onto the counter's other
// end. The lid leaves and the body stays, drawn, where it stood. A blow on the lid (strikeLid) breaks it
// off as the plank too, as the crate's source says: moveCrate then carries the body away without it.
#include "tests/support/disc_folder.h"
#include "tests/support/frame_png.h"
#include "tests/support/run_program.h"
#include "tests/support/source_disc.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// A namespace of its own: the disc tests are built several sources as one.
namespace breakable_run {

namespace fs = std::filesystem;

constexpr int kFrameStep = 10;

const char kCrateModel[] = "box body 0xF800 -1.5 -1.5 -1.5 1.5 1.25 1.5\n"
                           "box lid 0x001F -1.5 1.25 -1.5 1.5 1.5 1.5\n";

// The still camera looks down at the counter; the crate stands on its left half, its centre 1.5 ft up.
const char kLevel[] = "version 19\n"
                      "set-filename Kitchen\n"
                      "actor-version CCameraPathActor 1\n"
                      "actor-version CWayPoint 3\n"
                      "actor-version CPhysicsObject 1\n"
                      "actor-version CDARirovedev 6\n"
                      "actor Camera CCameraPathActor\n"
                      "  loopType = 1\n"
                      "  <Keys>\n"
                      "  KeyCount = 1\n"
                      "  <Key_0>\n"
                      "  Position = 0, 7, 0\n"
                      "  Orient = 0, 25, 0\n"
                      "  duration = 4\n"
                      "  focalLength = 28\n"
                      "  </Key_0>\n"
                      "  </Keys>\n"
                      "actor Station CWayPoint\n"
                      "  pos = 0, 4.5, 7.5\n"
                      "actor Crate CPhysicsObject\n"
                      "  pos = -2, 4.5, 7.5\n"
                      "  definitionName = \"crate\"\n"
                      "actor Chef CDARirovedev\n"
                      "  pos = 0, 3, 1.5\n"
                      "hero 0 Chef\n";

const char kScript[] = ".program CrateToss\n"
                       ".data 512\n"
                       ".init init\n"
                       ".export C \"void setupLevel()\" setupLevel\n"
                       ".export C \"void main()\" main\n"
                       ".export C \"void tossLid(@CActor a)\" tossLid\n"
                       ".export C \"void movePlank(@CActor a)\" movePlank\n"
                       ".export C \"void strikeLid(@CActor a)\" strikeLid\n"
                       ".export C \"void moveCrate(@CActor a)\" moveCrate\n"
                       ".export C \"void tossPile(@CActor a)\" tossPile\n"
                       "init:\n"
                       " ret\n"
                       "setupLevel:\n"
                       " ret\n"
                       "main:\n"
                       " mov [8], [D\"@CGameView gMainView\"]\n"
                       " mov [12], #D\"CCameraPathActor Camera\"/32\n"
                       " mov [16], #D\"CWayPoint Station\"/32\n"
                       " mov [20], _\n"
                       " call #N\"void CGameView::setCameraModeFixed{@CGameView}(@CCameraPathActor,@CActor,float)\", _, #8\n"
                       "loop:\n"
                       " call #N\"void idle()\", _, #8\n"
                       " jmp loop\n"
                       "tossLid:\n"
                       " mov [12], #D\"CPhysicsObject Crate\"/32\n"
                       " mov [16], _\n"
                       " mov [20], _\n"
                       " call #N\"@CPhysicsObject CPhysicsObject::tossComponent{@CPhysicsObject}(int,@vector)\", _, #8\n"
                       " mov [data+0], [8]\n"
                       " ret\n"
                       "movePlank:\n"
                       " mov [24], [data+0]\n"
                       " mov [28], #2.0f\n"
                       " mov [32], #4.5f\n"
                       " mov [36], #7.5f\n"
                       " call #N\"void CActorBase::warpOnlyPosition{@CActorBase}(vector)\", _, #24\n"
                       " ret\n"
                       // A blow of 20 hit points whose sphere of half a foot reaches the lid's top and not the body:
                       // a damage record built in the program's data, handed to DamageWorld.
                       "strikeLid:\n"
                       " addr [8], [data+64]\n"
                       " call #N\"void SDamageInfo::constructor{@SDamageInfo}()\", _, #8\n"
                       " addi [12], [8], #M\"float SDamageInfo::strength\"\n"
                       " mov [[12]+0], #20.0f\n"
                       " addi [12], [8], #M\"vector SDamageInfo::wSourceOfDamage\"\n"
                       " mov [16], #-2.0f\n"
                       " mov [20], #6.3f\n"
                       " mov [24], #7.5f\n"
                       " movv [[12]+0], [16]\n"
                       " mov [12], #0.5f\n"
                       " call #N\"void DamageWorld(@SDamageInfo,float)\", _, #8\n"
                       " ret\n"
                       "moveCrate:\n"
                       " mov [24], #D\"CPhysicsObject Crate\"/32\n"
                       " mov [28], #2.0f\n"
                       " mov [32], #4.5f\n"
                       " mov [36], #7.5f\n"
                       " call #N\"void CActorBase::warpOnlyPosition{@CActorBase}(vector)\", _, #24\n"
                       " ret\n"
                       // The lid put back and tossed again, 160 times in one call.
                       "tossPile:\n"
                       " mov [data+4], _\n"
                       "again:\n"
                       " mov [8], #D\"CPhysicsObject Crate\"/32\n"
                       " mov [12], #0\n"
                       " mov [16], #1\n"
                       " call #N\"void CPhysicsObject::enableComponent{@CPhysicsObject}(int,bool)\", _, #8\n"
                       " mov [12], #D\"CPhysicsObject Crate\"/32\n"
                       " mov [16], #0\n"
                       " mov [20], _\n"
                       " call #N\"@CPhysicsObject CPhysicsObject::tossComponent{@CPhysicsObject}(int,@vector)\", _, #8\n"
                       " addi [data+4], [data+4], #1\n"
                       " bnei again, [data+4], #160\n"
                       " ret\n";

// Where the camera shows the crate whole, its lid's band on top, and the counter's other end.
const FrameRegion kCrate = {35, 170, 290, 415};
const FrameRegion kLidBand = {35, 175, 290, 225};
const FrameRegion kOtherEnd = {330, 100, 630, 440};
// The top of a crate standing at the counter's other end.
const FrameRegion kOtherEndLidBand = {350, 175, 605, 225};

bool red(const u8* p)
{
    return p[0] > 100 && p[1] < 40 && p[2] < 40;
}

bool blue(const u8* p)
{
    return p[2] > 100 && p[0] < 40 && p[1] < 40;
}

class BreakableRun : public testing::Test {
protected:
    void SetUp() override
    {
        root = makeTempFolder("breakable");
        ASSERT_FALSE(root.empty());
        fs::copy(SIZZLEBROOK_SOURCE_DISC, root + "/source", fs::copy_options::recursive);
        fs::create_directories(root + "/frames");
        const std::string source = root + "/source/";
        TempDiscFolder::writeFile(source + "models/crate.model.txt", kCrateModel);
        TempDiscFolder::writeFile(source + "world/CrateToss.lvl.txt", kLevel);
        TempDiscFolder::writeFile(source + "world/CrateToss.tasm", kScript);
        TempDiscFolder::writeFile(source + "disc.txt", TempDiscFolder::readFile(source + "disc.txt") +
                                                           "level world/CrateToss.lvl world/CrateToss.lvl.txt\n"
                                                           "script world/CrateToss.talvo world/CrateToss.tasm\n");
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    bool build(std::string& error) const
    {
        return buildCheckedDisc(root + "/source", root + "/disc", error);
    }

    // Loads the level, lets the crate stand, calls the script's first function, the second a second later,
    // and watches.
    ProgramRun play(const std::string& first, const std::string& second) const
    {
        return run("loadLevel(levelname=CrateToss.lvl)\nwait(time=1.5)\ncall(prototype=void " + first +
                   "(@CActor a))\nwait(time=1)\ncall(prototype=void " + second + "(@CActor a))\nwait(time=1.5)\n"
                   "exitGame\n");
    }

    ProgramRun run(const std::string& autorun) const
    {
        TempDiscFolder::writeFile(root + "/disc/autorun.txt", autorun);
        return runProgram(SIZZLEBROOK_PROGRAM,
                          {"--disc", root + "/disc", "--out", root + "/out", "--nand", root + "/nand", "--input",
                           std::string(SIZZLEBROOK_SOURCE_DISC) + "/input/default.txt", "--stop-after", "600",
                           "--seed", "1", "--exit-on-fatal", "--frames", root + "/frames", "--frame-step",
                           std::to_string(kFrameStep)});
    }

    // The frames written, in order.
    std::vector<int> frameNumbers() const
    {
        std::vector<int> numbers;
        for (int n = 0; fs::exists(root + "/frames/frame_" + std::string(6 - std::to_string(n).size(), '0') +
                                   std::to_string(n) + ".png");
             n += kFrameStep) {
            numbers.push_back(n);
        }
        return numbers;
    }

    std::string root;
};

TEST_F(BreakableRun, TheTossedLidLeavesAsAPlankAndTheBodyStaysDrawn)
{
    std::string error;
    ASSERT_TRUE(build(error)) << error;
    const ProgramRun run = play("tossLid", "movePlank");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<int> frames = frameNumbers();
    ASSERT_GT(frames.size(), 10u);

    // Before the toss some frame shows the crate whole: its body, and its lid on top.
    bool whole = false;
    for (int n : frames) {
        u32 width = 0;
        u32 height = 0;
        const std::vector<u8> frame = readFramePng(root, n, width, height);
        ASSERT_EQ(width, 640u);
        whole = whole || (pixelsIn(frame, width, kCrate, red) > regionArea(kCrate) / 3 &&
                          pixelsIn(frame, width, kLidBand, blue) > regionArea(kLidBand) / 5);
    }
    EXPECT_TRUE(whole);

    // At the end the body stands as it stood, without its lid, and the plank lies at the other end.
    u32 width = 0;
    u32 height = 0;
    const std::vector<u8> last = readFramePng(root, frames.back(), width, height);
    EXPECT_GT(pixelsIn(last, width, kCrate, red), regionArea(kCrate) / 3);
    EXPECT_LT(pixelsIn(last, width, kLidBand, blue), regionArea(kLidBand) / 50);
    EXPECT_GT(pixelsIn(last, width, kOtherEnd, blue), 500);
}

// The lid is a piece a blow breaks off as its chunk: struck, it stays behind as the plank while the body is
// carried away without it.
TEST_F(BreakableRun, ABlowBreaksTheLidOffAsAPlankAndTheBodyStays)
{
    std::string error;
    ASSERT_TRUE(build(error)) << error;
    const ProgramRun run = play("strikeLid", "moveCrate");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<int> frames = frameNumbers();
    ASSERT_GT(frames.size(), 10u);
    u32 width = 0;
    u32 height = 0;
    const std::vector<u8> last = readFramePng(root, frames.back(), width, height);
    EXPECT_GT(pixelsIn(last, width, kCrate, blue), regionArea(kLidBand) / 5) << "the plank stays where the lid was";
    EXPECT_LT(pixelsIn(last, width, kCrate, red), regionArea(kCrate) / 50);
    EXPECT_GT(pixelsIn(last, width, kOtherEnd, red), regionArea(kCrate) / 3) << "the body stands at the other end";
    EXPECT_LT(pixelsIn(last, width, kOtherEndLidBand, blue), regionArea(kOtherEndLidBand) / 50) << "without its lid";
}

// The lid tossed 160 times in one frame, and again every half second up to 480 pieces: the pile
// degrades and the level plays on to its end.
TEST_F(BreakableRun, APileOfHundredsOfTossedLidsPlaysOn)
{
    std::string error;
    ASSERT_TRUE(build(error)) << error;
    std::string autorun = "loadLevel(levelname=CrateToss.lvl)\nwait(time=1)\n";
    for (int i = 0; i < 3; ++i) {
        autorun += "call(prototype=void tossPile(@CActor a))\nwait(time=0.5)\n";
    }
    const ProgramRun run = this->run(autorun + "wait(time=1)\nexitGame\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("Fatal"), std::string::npos) << run.err;
}

// The worked example of a breaker (docs/making-content.md), played on a copy of the sample disc as the
// docs give it: the red jar on the counter, which the level's script breaks a second in.
const char kJarSet[] = "  tile 1\n"
                       "  box jar        2  2.6 3 7.2       3.2 3.8 7.8  0xF800\n"
                       "breaker Jar 20\n"
                       "  piece jar\n"
                       "  on-broken void jarBroken(@CBreaker b)\n";

const char kJarLevel[] = "version 19\n"
                         "set-filename Kitchen\n"
                         "actor-version CCameraPathActor 1\n"
                         "actor-version CWayPoint 3\n"
                         "actor-version CDARirovedev 6\n"
                         "actor Camera CCameraPathActor\n"
                         "  <Keys>\n"
                         "  KeyCount = 1\n"
                         "  <Key_0>\n"
                         "  Position = 0, 7, 0\n"
                         "  Orient = 0, 25, 0\n"
                         "  focalLength = 28\n"
                         "  </Key_0>\n"
                         "  </Keys>\n"
                         "actor Counter CWayPoint\n"
                         "  pos = 0, 4.5, 7.5\n"
                         "actor Chef CDARirovedev\n"
                         "  pos = 0, 3, 1.5\n"
                         "hero 0 Chef\n";

const char kJarListing[] = ".program JarBreak\n"
                           ".data 8\n"
                           ".string \"Jar\"\n"
                           ".string \"The jar broke!\"\n"
                           ".init init\n"
                           ".export C \"void main()\" main\n"
                           ".export C \"void breakJar(@CActor a)\" breakJar\n"
                           ".export C \"void jarBroken(@CBreaker b)\" jarBroken\n"
                           "init:\n"
                           " ret\n"
                           "main:\n"
                           " mov [8], [D\"@CGameView gMainView\"]\n"
                           " mov [12], #D\"CCameraPathActor Camera\"/32\n"
                           " mov [16], #D\"CWayPoint Counter\"/32\n"
                           " mov [20], _\n"
                           " call #N\"void CGameView::setCameraModeFixed{@CGameView}(@CCameraPathActor,@CActor,float)\", "
                           "_, #8\n"
                           "loop:\n"
                           " call #N\"void idle()\", _, #8\n"
                           " jmp loop\n"
                           "; The jar found by its name and broken at once: its piece flies off.\n"
                           "breakJar:\n"
                           " mov [12], [data+0]\n"
                           " call #N\"@CBreaker findBreakerByName(string)\", _, #8\n"
                           " call #N\"void CBreaker::die{@CBreaker}()\", _, #8\n"
                           " ret\n"
                           "; The jar's on-broken event.\n"
                           "jarBroken:\n"
                           " mov [8], [data+4]\n"
                           " mov [12], #3.0f\n"
                           " mov [16], _\n"
                           " call #N\"void display(String,float,int)\", _, #8\n"
                           " ret\n";

// Where the camera shows the jar on the counter's right end.
const FrameRegion kJarSpot = {470, 305, 530, 370};

bool jarRed(const u8* p)
{
    return p[0] > 120 && p[1] < 60 && p[2] < 60;
}

TEST(BreakerRun, TheWorkedExamplesJarFliesOffTheCounterWhenItsScriptBreaksIt)
{
    const std::string root = makeTempFolder("breaker");
    ASSERT_FALSE(root.empty());
    fs::copy(SIZZLEBROOK_SOURCE_DISC, root + "/source", fs::copy_options::recursive);
    const std::string source = root + "/source/";
    const std::string set = TempDiscFolder::readFile(source + "sets/Kitchen.set.txt");
    const size_t counter = set.find("  box counter ");
    ASSERT_NE(counter, std::string::npos);
    const size_t after = set.find('\n', counter) + 1;
    TempDiscFolder::writeFile(source + "sets/Kitchen.set.txt", set.substr(0, after) + kJarSet + set.substr(after));
    TempDiscFolder::writeFile(source + "world/JarBreak.lvl.txt", kJarLevel);
    TempDiscFolder::writeFile(source + "world/JarBreak.tasm", kJarListing);
    TempDiscFolder::writeFile(source + "disc.txt", TempDiscFolder::readFile(source + "disc.txt") +
                                                       "level world/JarBreak.lvl world/JarBreak.lvl.txt\n"
                                                       "script world/JarBreak.talvo world/JarBreak.tasm\n");
    std::string error;
    ASSERT_TRUE(buildCheckedDisc(root + "/source", root + "/disc", error)) << error;
    TempDiscFolder::writeFile(root + "/disc/autorun.txt", "loadLevel(levelname=JarBreak.lvl)\nwait(time=1)\n"
                                                          "call(prototype=void breakJar(@CActor a))\nwait(time=2)\n"
                                                          "exitGame\n");
    fs::create_directories(root + "/frames");
    const ProgramRun run = runProgram(SIZZLEBROOK_PROGRAM, {"--disc", root + "/disc", "--out", root + "/out",
                                                            "--nand", root + "/nand", "--seed", "1", "--frames",
                                                            root + "/frames", "--frame-step", "10"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    int before = -1;
    int last = -1;
    bool flew = false;
    for (int n = 0; fs::exists(root + "/frames/frame_" + std::string(6 - std::to_string(n).size(), '0') +
                                std::to_string(n) + ".png");
         n += 10) {
        u32 width = 0;
        u32 height = 0;
        const std::vector<u8> frame = readFramePng(root, n, width, height);
        const int atSpot = pixelsIn(frame, width, kJarSpot, jarRed);
        const int anywhere = pixelsIn(frame, width, FrameRegion{0, 0, width - 1, height - 1}, jarRed);
        if (atSpot > regionArea(kJarSpot) / 3) {
            before = n;
        } else if (before >= 0 && anywhere > 500) {
            flew = true;
        }
        last = anywhere > 500 && atSpot < regionArea(kJarSpot) / 20 ? n : last;
    }
    EXPECT_GE(before, 0) << "the jar stands on the counter first";
    EXPECT_TRUE(flew) << "and flies off it";
    EXPECT_GT(last, before) << "and lies elsewhere at the end";
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

// The crate's script with joints: joinPlank ball-joints the plank the lid becomes to the crate and lets the
// plank fade out and die; removeTwice removes that joint twice; reuse adds a joint to the world, removes it,
// fills the crate's four joint slots, removes the first joint's handle again and asks for a fifth, which must
// find no slot; watchChunks has the crate's chunk-created event call a function that fails.
const char kJointScript[] = ".program CrateToss\n"
                            ".string \"a removed joint's handle removed another joint\"\n"
                            ".data 128\n"
                            ".init init\n"
                            ".export C \"void setupLevel()\" setupLevel\n"
                            ".export C \"void main()\" main\n"
                            ".export C \"void joinPlank(@CActor a)\" joinPlank\n"
                            ".export C \"void removeTwice(@CActor a)\" removeTwice\n"
                            ".export C \"void reuse(@CActor a)\" reuse\n"
                            ".export C \"void watchChunks(@CActor a)\" watchChunks\n"
                            ".export C \"void chunkMade(@CPhysicsObject o,@CPhysicsObject c)\" chunkMade\n"
                            ".export C \"void removeFirst()\" removeFirst\n"
                            ".export C \"int addJoint()\" addJoint\n"
                            "init:\n"
                            " ret\n"
                            "setupLevel:\n"
                            " ret\n"
                            "main:\n"
                            " call #N\"void idle()\", _, #8\n"
                            " jmp main\n"
                            "joinPlank:\n"
                            " addr [8], [data+16]\n"
                            " call #N\"void SJointData::constructor{@SJointData}()\", _, #8\n"
                            " mov [data+16], #I\"EPhysicsJointType ePhysicsJointBall\"\n"
                            " mov [12], #D\"CPhysicsObject Crate\"/32\n"
                            " mov [16], _\n"
                            " mov [20], _\n"
                            " call #N\"@CPhysicsObject CPhysicsObject::tossComponent{@CPhysicsObject}(int,@vector)\", _, #8\n"
                            " mov [data+8], [8]\n"
                            " mov [data+60], [8]\n"
                            " mov [12], #D\"CPhysicsObject Crate\"/32\n"
                            " addr [16], [data+16]\n"
                            " call #N\"@Joint CPhysicsObjectBase::addJoint{@CPhysicsObjectBase}(@SJointData)\", _, #8\n"
                            " mov [data+4], [8]\n"
                            " mov [8], [data+8]\n"
                            " mov [12], #0.5f\n"
                            " call #N\"void CPhysicsObject::fadeOut{@CPhysicsObject}(float)\", _, #8\n"
                            " ret\n"
                            "removeTwice:\n"
                            " call #C\"void removeFirst()\", #8, _\n"
                            " call #C\"void removeFirst()\", #8, _\n"
                            " ret\n"
                            "removeFirst:\n"
                            " mov [8], #D\"CPhysicsObject Crate\"/32\n"
                            " mov [12], [data+4]\n"
                            " call #N\"void CPhysicsObjectBase::removeJoint{@CPhysicsObjectBase}(@Joint)\", _, #8\n"
                            " ret\n"
                            "addJoint:\n"
                            " mov [12], #D\"CPhysicsObject Crate\"/32\n"
                            " addr [16], [data+16]\n"
                            " call #N\"@Joint CPhysicsObjectBase::addJoint{@CPhysicsObjectBase}(@SJointData)\", _, #8\n"
                            " mov [-4], [8]\n"
                            " ret\n"
                            "reuse:\n"
                            " mov [data+60], _\n"
                            " call #C\"int addJoint()\", #12, _\n"
                            " mov [data+4], [8]\n"
                            " call #C\"void removeFirst()\", #8, _\n"
                            " mov [data+12], _\n"
                            "fill:\n"
                            " call #C\"int addJoint()\", #12, _\n"
                            " addi [data+12], [data+12], one\n"
                            " blti fill, [data+12], #4\n"
                            " call #C\"void removeFirst()\", #8, _\n"
                            " call #C\"int addJoint()\", #12, _\n"
                            " beqi fine, [8], _\n"
                            " mov [8], [data+0]\n"
                            " call #N\"void GTFO(String)\", _, #8\n"
                            "fine:\n"
                            " ret\n"
                            "watchChunks:\n"
                            " mov [8], #D\"CPhysicsObject Crate\"/32\n"
                            " mov [12], #C\"void chunkMade(@CPhysicsObject o,@CPhysicsObject c)\"\n"
                            " call #N\"void CPhysicsObject::setChunkCreatedEvent{@CPhysicsObject}((void(@CPhysicsObject,"
                            "@CPhysicsObject)))\", _, #8\n"
                            " mov [12], #D\"CPhysicsObject Crate\"/32\n"
                            " mov [16], _\n"
                            " mov [20], _\n"
                            " call #N\"@CPhysicsObject CPhysicsObject::tossComponent{@CPhysicsObject}(int,@vector)\", _, #8\n"
                            " ret\n"
                            "chunkMade:\n"
                            " mov [8], _\n"
                            " mov [12], #0.5f\n"
                            " call #N\"void CPhysicsObject::fadeOut{@CPhysicsObject}(float)\", _, #8 ; <-\n"
                            " ret\n";

// A script's joint is a handle that outlives its joint: removed twice, or kept after the plank it held
// died, it is ignored, and it never removes a joint that took its slot or its memory. The same in every
// build: no answer hangs on how the joint's memory is reused.
TEST_F(BreakableRun, ARemovedJointsHandleIsIgnoredAndNeverRemovesAnotherJoint)
{
    TempDiscFolder::writeFile(root + "/source/world/CrateToss.tasm", kJointScript);
    std::string error;
    ASSERT_TRUE(build(error)) << error;
    const ProgramRun run = this->run("loadLevel(levelname=CrateToss.lvl)\nwait(time=1.5)\n"
                                "call(prototype=void joinPlank(@CActor a))\nwait(time=2)\n"
                                "call(prototype=void removeTwice(@CActor a))\nwait(time=0.5)\n"
                                "call(prototype=void reuse(@CActor a))\nwait(time=0.5)\nexitGame\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("Fatal"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the game quit"), std::string::npos) << "the automation ran to its end\n" << run.err;
}

// The crate's chunk-created event, bound by the script, calls a function that fails: the stop names the
// event, where it named none.
TEST_F(BreakableRun, AChunkCreatedEventThatFailsIsNamed)
{
    TempDiscFolder::writeFile(root + "/source/world/CrateToss.tasm", kJointScript);
    std::string error;
    ASSERT_TRUE(build(error)) << error;
    const ProgramRun run = this->run("loadLevel(levelname=CrateToss.lvl)\nwait(time=1.5)\n"
                                "call(prototype=void watchChunks(@CActor a))\nwait(time=1)\nexitGame\n");
    EXPECT_EQ(run.exitCode, 3) << run.err;
    const std::string stop = "Fatal error: Call of event chunkCreatedEvent failed.\nCPhysicsObject::fadeOut - called on "
                             "NULL object\nin the call of CPhysicsObject::fadeOut at world/CrateToss.tasm, line " +
                             std::to_string(markedLine(kJointScript));
    EXPECT_NE(run.err.find(stop), std::string::npos) << stop << "\n" << run.err;
}

}  // namespace breakable_run
