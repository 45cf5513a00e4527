// A character of one's own that talks, with its subtitle, on a disc built from the sample disc's sources as
// a content maker builds one (the worked example of docs/making-content.md, "Talk and subtitles"): Dunt, a
// skinned model of boxes made by a food step and placed without a character definition, speaks the line of
// the level program's dialogue database, whose sound the dialogue step's bank plays for its length, and
// the level script queues the line's subtitle, which the "textBox" movie shows at the foot of the screen
// and takes away when its seconds are over. The script shows the level record's sprite too.
#include "tests/support/disc_folder.h"
#include "tests/support/frame_png.h"
#include "tests/support/run_program.h"
#include "tests/support/source_disc.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// A namespace of its own: the disc tests are built several sources as one.
namespace dialogue_run {

namespace fs = std::filesystem;

// The program writes one picture every this many frames, and the test's loop steps by the same
// number to find them. It also sets how finely the subtitle's time can be measured: each end of
// its span is known only to within 10 frames, so a change here means looking again at the bounds
// 40 and 70 below.
constexpr int kFrameStep = 10;

// The head's box starts at height 3, where the body's ends, and the lowest face is at 0, so the
// actor's position is the point its feet stand on. The body is the part the red test counts in
// kBody.
const char kModel[] =
    "# The host: a body and a head over its origin, drawn tinted by the look the food step names.\n"
    "box body 0xF800 -0.5 0 -0.3 0.5 3 0.3\n"
    "box head 0xFFE0 -0.35 3 -0.35 0.35 3.7 0.35\n";

// The tag is the key that joins the parts: kScript hands the same "dunt_hello" to startTalking and
// to QueueSubtitle, so a new tag has to be changed there too. The length is chosen with a fraction
// so that the cut to whole seconds shows: 2.5 gives a subtitle of 2.
const char kLines[] =
    "# The host's lines: each tag names its sound event too, of the length given in seconds.\n"
    "line dunt_hello 2.5 Hello! I'm Dunt, and this is my kitchen.\n";

// The script finds Camera, Counter and Dunt by class and name together, as in "CDARirovedev Dunt",
// so either one changed here must change in kScript. The model instance "host" goes with the
// skeletal/host files of the food step. Chef, the hero, has the camera's own position, while Dunt
// stands 5.9 further along z, in its view.
const char kLevel[] =
    "# Dunt, a character of one's own, stands on the counter before the still camera.\n"
    "version 19\n"
    "set-filename Kitchen\n"
    "actor-version CCameraPathActor 1\n"
    "actor-version CWayPoint 3\n"
    "actor-version CDARirovedev 6\n"
    "actor Camera CCameraPathActor\n"
    "  loopType = 1\n"
    "  <Keys>\n"
    "  KeyCount = 1\n"
    "  <Key_0>\n"
    "  Position = 0, 6.5, 1.5\n"
    "  Orient = 0, 25, 0\n"
    "  duration = 4\n"
    "  focalLength = 28\n"
    "  </Key_0>\n"
    "  </Keys>\n"
    "actor Counter CWayPoint\n"
    "  pos = 0, 3.2, 7.4\n"
    "actor Dunt CDARirovedev\n"
    "  pos = 0, 3, 7.4\n"
    "  charInfoFilename = \"\"\n"
    "  modelInstance = \"host\"\n"
    "actor Chef CDARirovedev\n"
    "  pos = 0, 6.5, 1.5\n"
    "hero 0 Chef\n";

// The count frames_left drives everything. It starts at 0 with the panel hidden, and the clock
// does nothing while it is not above 0. IV_QueueSubtitle sets it to seconds times 30, which must
// stay equal to the movie's rate: 2 seconds give 60. Each frame then takes 1 off, and the step
// from 1 to 0 hides the panel and empties the text. The second comparison is needed for this,
// since the first one would skip the frame after the count has run out.
const char kMovie[] =
    "# The subtitle movie, loaded under the tag \"textBox\": the game writes a line's text into\n"
    "# subtitle_text_register and its whole seconds into subtitle_time_register, then calls IV_QueueSubtitle,\n"
    "# which shows the text on a dark panel at the foot of the screen for that many seconds.\n"
    "movie width=640 height=480 rate=30 frames=1 background=00000000\n"
    "font id=1 name=Arial\n"
    "shape id=2 rect=0,0,560,44 fill=C0101820\n"
    "text id=3 rect=0,10,560,36 font=1 height=20 colour=FFFFFFFF var=subtitle_line text= align=center\n"
    "sprite id=4\n"
    "place depth=1 id=2 x=40 y=392 name=panel\n"
    "place depth=2 id=3 x=40 y=392\n"
    "place depth=3 id=4 name=clock\n"
    "# The clock counts the frames left down and hides the panel when they run out.\n"
    "actions sprite=4\n"
    "function onEnterFrame\n"
    "  push 0 \"_root\"\n"
    "  getvar\n"
    "  push \"frames_left\"\n"
    "  getmember\n"
    "  lt\n"
    "  not\n"
    "  if idle\n"
    "  push \"_root\"\n"
    "  getvar\n"
    "  push \"frames_left\" \"_root\"\n"
    "  getvar\n"
    "  push \"frames_left\"\n"
    "  getmember\n"
    "  push 1\n"
    "  sub\n"
    "  setmember\n"
    "  push 0 \"_root\"\n"
    "  getvar\n"
    "  push \"frames_left\"\n"
    "  getmember\n"
    "  lt\n"
    "  if idle\n"
    "  push \"_root\"\n"
    "  getvar\n"
    "  push \"panel\"\n"
    "  getmember\n"
    "  push \"_visible\" false\n"
    "  setmember\n"
    "  push \"_root\"\n"
    "  getvar\n"
    "  push \"subtitle_line\" \"\"\n"
    "  setmember\n"
    "  label idle\n"
    "end\n"
    "end\n"
    "actions\n"
    "push \"panel\"\n"
    "getvar\n"
    "push \"_visible\" false\n"
    "setmember\n"
    "push \"frames_left\" 0\n"
    "setvar\n"
    "function IV_QueueSubtitle\n"
    "  push \"subtitle_line\" \"subtitle_text_register\"\n"
    "  getvar\n"
    "  setvar\n"
    "  push \"frames_left\" \"subtitle_time_register\"\n"
    "  getvar\n"
    "  push 30\n"
    "  mul\n"
    "  setvar\n"
    "  push \"panel\"\n"
    "  getvar\n"
    "  push \"_visible\" true\n"
    "  setmember\n"
    "end\n"
    "end\n";

// Strings take 4 bytes each from data+0 in the order listed, so the eleven fill 0 to 43, the
// length sits at 44 and the bag at 48; 48 + 648 gives the 696 of .data. A string added or moved
// shifts the offsets after it. A call that returns a value leaves it in [8], so its arguments
// start at [12]; those of a void call start at [8]. The closing loop keeps main from returning
// while the level runs.
const char kScript[] =
    "; Dunt says hello: setupLevel loads the bank of his lines; main aims the camera at the counter, loads the\n"
    "; subtitle movie under the tag \"textBox\", has Dunt speak his line (startTalking answers its length, 2.5\n"
    "; seconds, shown on screen), queues its subtitle half a second later for that length, and shows the\n"
    "; level record's sprite \"Badge\" in the top right corner.\n"
    ".program TalkShow\n"
    ".string \"TalkShow.bnk\"\n"
    ".string \"textBox\"\n"
    ".string \"dunt_hello\"\n"
    ".string \"ScriptSpriteScreen\"\n"
    ".string \"SpriteName\"\n"
    ".string \"Badge\"\n"
    ".string \"SpriteEnabled\"\n"
    ".string \"XPos\"\n"
    ".string \"YPos\"\n"
    ".string \"SpriteWidth\"\n"
    ".string \"SpriteHeight\"\n"
    "; 44 the line's length, 48 a data bag (648 bytes: the game refuses the program if that ever changes)\n"
    ".assume S \"sizeof(CDataBag)\" 648\n"
    ".data 696\n"
    ".init init\n"
    ".export C \"void setupLevel()\" setupLevel\n"
    ".export C \"void main()\" main\n"
    "init:\n"
    " ret\n"
    "setupLevel:\n"
    " mov [8], [data+0]\n"
    " call #N\"void LoadSoundBank(string)\", _, #8\n"
    " ret\n"
    "main:\n"
    " mov [8], [D\"@CGameView gMainView\"]\n"
    " mov [12], #D\"CCameraPathActor Camera\"/32\n"
    " mov [16], #D\"CWayPoint Counter\"/32\n"
    " mov [20], _\n"
    " call #N\"void CGameView::setCameraModeFixed{@CGameView}(@CCameraPathActor,@CActor,float)\", _, #8\n"
    " mov [8], [data+4]\n"
    " mov [12], [data+4]\n"
    " mov [16], one\n"
    " mov [20], #0.0f\n"
    " mov [24], _\n"
    " mov [28], _\n"
    " mov [32], #15\n"
    " mov [36], _\n"
    " call #N\"void ActionScript_DefineMovie(string,string,bool,float,bool,bool,int,bool)\", _, #8\n"
    " mov [8], [data+4]\n"
    " call #N\"void ActionScript_LoadMovie(string)\", _, #8\n"
    "; The line and its subtitle.\n"
    " mov [8], _\n"
    " mov [12], #D\"CDARirovedev Dunt\"/32\n"
    " mov [16], [data+8]\n"
    " call #N\"float CCharacter::startTalking{@CCharacter}(String)\", _, #8\n"
    " mov [data+44], [8]\n"
    " mov [8], [data+8]\n"
    " mov [12], [data+44]\n"
    " mov [16], #0.5f\n"
    " call #N\"void QueueSubtitle(string,float,float)\", _, #8\n"
    " call #N\"void StartSubtitles()\", _, #8\n"
    " ctrs [40]\n"
    " ftos [40], [data+44]\n"
    " mov [8], [40]\n"
    " mov [12], #100000.0f\n"
    " mov [16], _\n"
    " call #N\"void display(String,float,int)\", _, #8\n"
    "; The badge: a bag naming the sprite, switching its picture on, with its place and size (in 640 x 480),\n"
    "; sent to the script sprite screen.\n"
    " addr [8], [data+48]\n"
    " call #N\"void CDataBag::constructor{@CDataBag}()\", _, #8\n"
    " addr [8], [data+48]\n"
    " mov [12], [data+16]\n"
    " mov [16], [data+20]\n"
    " call #N\"void CDataBag::setString{@CDataBag}(string,string)\", _, #8\n"
    " addr [8], [data+48]\n"
    " mov [12], [data+24]\n"
    " mov [16], one\n"
    " call #N\"void CDataBag::setBool{@CDataBag}(string,bool)\", _, #8\n"
    " addr [8], [data+48]\n"
    " mov [12], [data+28]\n"
    " mov [16], #560.0f\n"
    " call #N\"void CDataBag::setFloat{@CDataBag}(string,float)\", _, #8\n"
    " addr [8], [data+48]\n"
    " mov [12], [data+32]\n"
    " mov [16], #60.0f\n"
    " call #N\"void CDataBag::setFloat{@CDataBag}(string,float)\", _, #8\n"
    " addr [8], [data+48]\n"
    " mov [12], [data+36]\n"
    " mov [16], #64.0f\n"
    " call #N\"void CDataBag::setFloat{@CDataBag}(string,float)\", _, #8\n"
    " addr [8], [data+48]\n"
    " mov [12], [data+40]\n"
    " mov [16], #64.0f\n"
    " call #N\"void CDataBag::setFloat{@CDataBag}(string,float)\", _, #8\n"
    " mov [8], _\n"
    " mov [12], [data+12]\n"
    " call #N\"int getScreenIDFromName(string)\", _, #8\n"
    " mov [12], [8]\n"
    " mov [8], _\n"
    " addr [16], [data+48]\n"
    " call #N\"bool sendScreenMessage(int,@CDataBag)\", _, #8\n"
    " addr [8], [data+48]\n"
    " call #N\"void CDataBag::destructor{@CDataBag}()\", _, #8\n"
    "loop:\n"
    " call #N\"void idle()\", _, #8\n"
    " jmp loop\n";

// The names form a chain: the script asks for sprite "Badge", which uses image "Star", which is
// ui\star, the texture made by the last but two of kSteps. The text is appended to the sample's
// records, so it must begin with a level line of its own.
const char kRecord[] = "level TalkShow\n"
                       "  menu 0\n"
                       "  order 2\n"
                       "  tag LevelDisplayTag_TalkShow\n"
                       "  image Star ui\\star\n"
                       "  sprite Badge Star 3 3\n";

// Each step lists what it makes on the disc before the source it reads. SetUp writes these
// sources, apart from the button picture, which comes with the sample's. The bank's file name is
// the one setupLevel loads.
const char kSteps[] = "food skeletal/host.bfm skeletal/host.skb carrot_raw models/host.model.txt\n"
                      "dialogue world/en/TalkShow.ddb sound/Wii/TalkShow.bnk world/TalkShow.dialogue.txt\n"
                      "movie art/swf/textBox.trf movies/textBox.movie.txt\n"
                      "texture art/ui/star.tex pictures/buttons/A_Button.png\n"
                      "level world/TalkShow.lvl world/TalkShow.lvl.txt\n"
                      "script world/TalkShow.talvo world/TalkShow.tasm\n";

// The subtitle's panel at the foot of the screen, the counter's edge above it, the host's body on the counter.
const FrameRegion kPanel = {50, 376, 590, 410};
// This strip tells a subtitle from a frame that is dark all over: it ends 16 rows above kPanel, so
// the panel never darkens it.
const FrameRegion kCounter = {50, 330, 590, 360};
// Centred on column 320, the middle of the frame, because Dunt and the camera both stand at x = 0.
const FrameRegion kBody = {295, 120, 345, 290};
// The level record's sprite, a blue button picture, at (560, 60) of 640 x 480, 64 across.
const FrameRegion kBadge = {545, 45, 575, 70};

// The panel is translucent, so the limits leave room for the scene behind it. The fill's 16, 24,
// 32 at about three quarters opacity over a ground of 120 give roughly 42, 48, 54, which passes.
// The white letters on it fail, which is why the test asks for half the region and not all of it.
bool dark(const u8* p)
{
    return p[0] < 100 && p[1] < 70 && p[2] < 60;
}

// White and yellow are as strong in red, so the low green and blue are what set the body apart
// from the head and from bright ground.
bool red(const u8* p)
{
    return p[0] > 150 && p[1] < 60 && p[2] < 60;
}

// Green is left open so that lighter and darker blues both count; the limit on red keeps white and
// grey out.
bool blue(const u8* p)
{
    return p[2] > 180 && p[0] < 120;
}

// The fixture works on a private copy of the sample's sources, so its additions never reach the
// shared ones. Sources, built disc, output, flash memory and frames all lie under root, and
// removing that one folder clears them.
class DialogueRun : public testing::Test {
protected:
    void SetUp() override
    {
        root = makeTempFolder("dialogue");
        // Must come before any path is made: with an empty root, "/source" would be a folder at
        // the top of the file system.
        ASSERT_FALSE(root.empty());
        fs::copy(SIZZLEBROOK_SOURCE_DISC, root + "/source", fs::copy_options::recursive);
        const std::string source = root + "/source/";
        TempDiscFolder::writeFile(source + "models/host.model.txt", kModel);
        TempDiscFolder::writeFile(source + "world/TalkShow.dialogue.txt", kLines);
        TempDiscFolder::writeFile(source + "world/TalkShow.lvl.txt", kLevel);
        TempDiscFolder::writeFile(source + "movies/textBox.movie.txt", kMovie);
        TempDiscFolder::writeFile(source + "world/TalkShow.tasm", kScript);
        // Added to the sample's steps, not put in their place, since the level still uses things
        // they make, such as the Kitchen set.
        TempDiscFolder::writeFile(source + "disc.txt", TempDiscFolder::readFile(source + "disc.txt") + kSteps);
        const std::string records = source + "data/LevelMetaData/LevelMetaData.txt";
        TempDiscFolder::writeFile(records, TempDiscFolder::readFile(records) + kRecord);
    }

    void TearDown() override
    {
        // With an error code, remove_all reports a failure instead of throwing, so a folder that
        // can't be removed does not fail the test.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    std::string root;
};

TEST_F(DialogueRun, DuntSpeaksHisLineItsSubtitleShowsForItsSecondsAndTheBadgeShows)
{
    std::string error;
    ASSERT_TRUE(buildCheckedDisc(root + "/source", root + "/disc", error)) << error;
    // Written after the build, straight onto the finished disc. The 4 seconds cover the half
    // second's delay and the 2 of the subtitle, and leave time for frames without the panel, which
    // the last check needs. The game should quit by itself before the 400 frames are up, as the
    // expected "the game quit" shows.
    TempDiscFolder::writeFile(root + "/disc/autorun.txt", "loadLevel(levelname=TalkShow.lvl)\nwait(time=4)\nexitGame\n");
    const ProgramRun run = runProgram(
        SIZZLEBROOK_PROGRAM, {"--disc", root + "/disc", "--out", root + "/out", "--nand", root + "/nand", "--input",
                              std::string(SIZZLEBROOK_SOURCE_DISC) + "/input/default.txt", "--stop-after", "400",
                              "--seed", "1", "--exit-on-fatal", "--frames", root + "/frames", "--frame-step",
                              std::to_string(kFrameStep)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Nothing is said of the line, the subtitle or the model: each is where the game looks for it.
    EXPECT_EQ(run.err, "Sizzlebrook: Could not load art\\swf\\custom_cursor.trf: the file is not on the disc (the movie "
                       "\"cursor0\" is not shown)\nSizzlebrook: the game quit\n");

    std::vector<int> withPanel;
    int last = 0;
    // Names are padded to six digits, so 10 is frame_000010.png. The first number without a file
    // ends the loop.
    for (int n = 0; fs::exists(root + "/frames/frame_" + std::string(6 - std::to_string(n).size(), '0') +
                               std::to_string(n) + ".png");
         n += kFrameStep) {
        u32 width = 0;
        u32 height = 0;
        const std::vector<u8> frame = readFramePng(root, n, width, height);
        // The regions are laid out for this width, and an unread picture would leave it at 0.
        ASSERT_EQ(width, 640u);
        // Both halves are needed: of the strip's 16200 pixels fewer than 1620 may be dark, while
        // more than 9180 of the panel's 18360 must be. A black frame passes the second but fails
        // the first.
        if (pixelsIn(frame, width, kCounter, dark) < regionArea(kCounter) / 10 &&
            pixelsIn(frame, width, kPanel, dark) > regionArea(kPanel) / 2) {
            withPanel.push_back(n);
            // Host and badge are checked only in frames with the panel, when the level is sure to
            // be on screen; the later check that withPanel is not empty makes sure this ran.
            EXPECT_GT(pixelsIn(frame, width, kBody, red), regionArea(kBody) / 2) << "frame " << n << ": the host is drawn";
            EXPECT_GT(pixelsIn(frame, width, kBadge, blue), regionArea(kBadge) / 2) << "frame " << n << ": the badge is shown";
        }
        last = n;
    }
    // The subtitle shows for its whole seconds (the line's 2.5 make 2), 60 frames, and then goes.
    ASSERT_FALSE(withPanel.empty());
    // Sixty frames hold six pictures 10 apart, so first and last differ by 50. The bounds allow
    // for some shift but still catch a wrong second: 1 would give about 20, and 3 about 80.
    EXPECT_GE(withPanel.back() - withPanel.front(), 40);
    EXPECT_LE(withPanel.back() - withPanel.front(), 70);
    // A later picture without the panel proves that the movie took it away, and not that the run
    // ended first.
    EXPECT_LT(withPanel.back(), last);
}

}  // namespace dialogue_run
