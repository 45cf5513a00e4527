// A content maker's front-end script, on a copy of the sample disc, with one mistake each: its listing is
// assembled as the disc build assembles it (noting the listing's name), and the game plays the front end.
// Whatever stops the game names the native, the listing and the listing's line; a native that cannot take
// what the script hands it says so in the script's words; a beat listener that starts the beat again runs
// on; a listener that raises its own event again is named with its event.
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"
#include "tools/lib/talvo_asm/talvo_assembler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace script_stops_run {

namespace fs = std::filesystem;

// The front end's script as a content maker writes one: the strings, then main, which idles once (so the
// level plays) and then does what the case does; listeners and helpers follow.
std::string frontEndListing(const std::string& strings, const std::string& body, const std::string& more = "")
{
    return ".program MainMenuAlpha\n" + strings +
           ".data 256\n"
           ".init init\n"
           ".export C \"void setupLevel()\" setupLevel\n"
           ".export C \"void main()\" main\n"
           "init:\n"
           " ret\n"
           "setupLevel:\n"
           " ret\n"
           "main:\n"
           " call #N\"void idle()\", _, #8\n" +
           body +
           "loop:\n"
           " call #N\"void idle()\", _, #8\n"
           " jmp loop\n" +
           more;
}

// The listing's line that holds the marker comment "; <-".
int markedLine(const std::string& listing)
{
    const size_t at = listing.find("; <-");
    EXPECT_NE(at, std::string::npos);
    int line = 1;
    for (size_t i = 0; i < at; ++i) {
        line += listing[i] == '\n' ? 1 : 0;
    }
    return line;
}

class ScriptStopsRun : public testing::Test {
protected:
    void SetUp() override
    {
        root = makeTempFolder("stops");
        ASSERT_FALSE(root.empty());
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // The front end played on a fresh copy of the sample disc whose front-end program is the listing.
    ProgramRun play(const std::string& listing, int frames = 60)
    {
        for (const char* folder : {"/disc", "/out", "/nand"}) {
            fs::remove_all(root + folder);
        }
        fs::copy(SIZZLEBROOK_SAMPLE_DISC, root + "/disc", fs::copy_options::recursive);
        STalvoAssembly assembly;
        assembly.listingName = "world/MainMenuAlpha.tasm";
        std::string error;
        EXPECT_TRUE(assembleTalvo(listing, assembly, error)) << error;
        std::ofstream(root + "/disc/world/MainMenuAlpha.talvo", std::ios::binary | std::ios::trunc) << assembly.objectFile;
        return runProgram(SIZZLEBROOK_PROGRAM,
                          {"--disc", root + "/disc", "--out", root + "/out", "--nand", root + "/nand", "--input",
                           std::string(SIZZLEBROOK_SOURCE_DISC) + "/input/default.txt", "--stop-after",
                           std::to_string(frames), "--seed", "1", "--exit-on-fatal"});
    }

    std::string root;
};

// The front end's listing whose setupLevel does what the body does, before the level plays.
std::string inSetupLevel(const std::string& strings, const std::string& body)
{
    std::string listing = frontEndListing(strings, "");
    listing.insert(listing.find("setupLevel:\n") + strlen("setupLevel:\n"), body);
    return listing;
}

// The front end's listing whose main makes a name of 10,240 characters in [40] (10 characters doubled ten
// times), then does what the body does with it.
std::string longName(const std::string& body)
{
    return frontEndListing(".string \"nnnnnnnnnn\"\n", " ctrs [40]\n movs [40], [data+0]\n mov [44], _\n"
                                                      "double:\n cat [40], [40], [40]\n addi [44], [44], one\n"
                                                      " blti double, [44], #10\n" + body);
}

// The front end's listing whose main fills a data bag, in its data at 128, with a high-score entry of four
// names whose scores are the int's largest, and hands it to the save record for the sample's challenge.
std::string highScoreOfLargestScores()
{
    std::string strings = ".string \"Chef\"\n.string \"Date\"\n";
    std::string body = " addr [8], [data+128]\n call #N\"void CDataBag::constructor{@CDataBag}()\", _, #8\n";
    const auto set = [&body](const char* type, int key, const std::string& value) {
        body += " addr [8], [data+128]\n mov [12], [data+" + std::to_string(key) + "]\n mov [16], " + value +
                "\n call #N\"void CDataBag::set" + type + "{@CDataBag}(string," + (type[0] == 'I' ? "int" : "string") +
                ")\", _, #8\n";
    };
    set("Int", 4, "_");
    for (int k = 0; k < 4; ++k) {
        const int first = 8 + 12 * k;
        strings += ".string \"Name" + std::to_string(k) + "\"\n.string \"Icon" + std::to_string(k) + "\"\n.string \"Score" +
                   std::to_string(k) + "\"\n";
        set("String", first, "[data+0]");
        set("Int", first + 4, "_");
        set("Int", first + 8, "#2147483647");
    }
    body += " addr [12], [data+128]\n mov [16], #5\n"
            " call #N\"int SG_SetHighScoreInfo(@CDataBag,int)\", _, #8 ; <-\n";
    return frontEndListing(strings, body);
}

// The arguments of "int startEffect(string,vector,vector)": the name in [12], both vectors zero.
const char* const kStartEffect = " movv [16], _\n"
                                 " movv [28], _\n"
                                 " call #N\"int startEffect(string,vector,vector)\", _, #8 ; <-\n";

TEST_F(ScriptStopsRun, AStopInPlayNamesTheNativeAndTheListingsLine)
{
    struct Case {
        const char* label;
        std::string listing;
        // What the stop says, then where: "at world/MainMenuAlpha.tasm, line N" follows.
        std::string says;
        std::string where;
    };
    const Case cases[] = {
        // A native's refusal: the script's report names the call.
        {"an effect never cached",
         frontEndListing(".string \"sparks\"\n", " mov [12], [data+0]\n" + std::string(kStartEffect)),
         "Cannot find effect 'sparks', did you cache it?", "in the call of startEffect"},
        // A stop inside the native names nothing of the script by itself.
        {"a beat of no beats",
         frontEndListing("", " mov [8], #120\n mov [12], _\n call #N\"void startMetronome(int,int)\", _, #8 ; <-\n"),
         "Invalid values in cMetronomeManager::Start()", "(during the script's call of startMetronome"},
        // Nothing reads the disc once the level plays: the stop says what to do instead.
        {"a movie loaded after the first idle()",
         frontEndListing(".string \"art/swf/Results.swf\"\n.string \"late\"\n",
                         " mov [8], [data+0]\n mov [12], [data+4]\n mov [16], one\n mov [20], #4.0f\n mov [24], _\n"
                         " mov [28], _\n mov [32], one\n mov [36], _\n"
                         " call #N\"void ActionScript_DefineMovie(string,string,bool,float,bool,bool,int,bool)\", _, #8\n"
                         " mov [8], [data+4]\n"
                         " call #N\"void ActionScript_LoadMovie(string)\", _, #8 ; <-\n"),
         "synchronously! Nothing reads the disc while a level plays: a level script loads its movies and caches its "
         "effects before its first idle()",
         "(during the script's call of ActionScript_LoadMovie"},
        {"a cinematic the level does not hold",
         frontEndListing(".string \"intro\"\n", " mov [8], [data+0]\n call #N\"void beginCinemat(string)\", _, #8 ; <-\n"),
         "beginCinemat - the level holds no cinematic \"intro\"", "in the call of beginCinemat"},
        {"a section the level does not list",
         frontEndListing(".string \"SkilletTrays\"\n",
                         " mov [8], [data+0]\n mov [12], one\n"
                         " call #N\"void enableActorsInLevelSection(string,bool)\", _, #8 ; <-\n"),
         "enableActorsInLevelSection - the level holds no section \"SkilletTrays\"",
         "in the call of enableActorsInLevelSection"},
        // Before the level plays, the stop names the place too.
        {"a section the level does not list, in setupLevel",
         inSetupLevel(".string \"SkilletTrays\"\n",
                      " mov [8], [data+0]\n mov [12], _\n"
                      " call #N\"void enableActorsInLevelSection(string,bool)\", _, #8 ; <-\n"),
         "Can't start game loop.  enableActorsInLevelSection - the level holds no section \"SkilletTrays\"",
         "in the call of enableActorsInLevelSection"},
        // Names of 10,240 characters, to natives that look them up: refused with their length.
        {"an effect name of 10,240 characters", longName(" mov [12], [40]\n" + std::string(kStartEffect)),
         "startEffect - effectName of 10240 characters is longer than 255", "in the call of startEffect"},
        {"an effect to cache of 10,240 characters",
         longName(" mov [8], [40]\n call #N\"void cacheEffect(string)\", _, #8 ; <-\n"),
         "cacheEffect - effectName of 10240 characters is longer than 255", "in the call of cacheEffect"},
        {"an animation to cache of 10,240 characters",
         longName(" mov [8], [40]\n call #N\"void cacheSkeletalAnimation(string)\", _, #8 ; <-\n"),
         "cacheSkeletalAnimation - animationName of 10240 characters is longer than 255",
         "in the call of cacheSkeletalAnimation"},
        {"an animation to cache by name of 10,240 characters",
         longName(" mov [8], [40]\n call #N\"void cacheSkeletalAnimationByName(string)\", _, #8 ; <-\n"),
         "cacheSkeletalAnimationByName - animationName of 10240 characters is longer than 255",
         "in the call of cacheSkeletalAnimationByName"},
        {"a section of 10,240 characters",
         longName(" mov [8], [40]\n mov [12], one\n"
                  " call #N\"void enableActorsInLevelSection(string,bool)\", _, #8 ; <-\n"),
         "enableActorsInLevelSection - levelSection of 10240 characters is longer than 255",
         "in the call of enableActorsInLevelSection"},
        {"a cinematic of 10,240 characters",
         longName(" mov [8], [40]\n call #N\"void beginCinemat(string)\", _, #8 ; <-\n"),
         "beginCinemat - name of 10240 characters is longer than 255", "in the call of beginCinemat"},
        {"a material of 10,240 characters",
         longName(" mov [8], #D\"CMaterialSystem gMaterialSystem\"/32\n mov [12], [40]\n mov [16], _\n mov [20], _\n"
                  " call #N\"void CMaterialSystem::setMaterialAnimation{@CMaterialSystem}(string,"
                  "E2DTransformControllerSlot,@SWaveformControl)\", _, #8 ; <-\n"),
         "CMaterialSystem::setMaterialAnimation - name of 10240 characters is longer than 255",
         "in the call of CMaterialSystem::setMaterialAnimation"},
        // The front end's camera path warped to a place no number holds.
        {"a camera path key warped to NaN",
         frontEndListing("", " mov [8], #D\"CCameraPathActor Camera\"/32\n mov [12], _\n mov [16], #0x7FC00000/32\n"
                             " mov [20], _\n mov [24], _\n movv [28], _\n"
                             " call #N\"void CSplinePath::warpKey{@CSplinePath}(int,Vector,Vector)\", _, #8 ; <-\n"),
         "warpKey - newPos.x nan is not a finite number", "in the call of CSplinePath::warpKey"},
        // The front end shows a best score as the record totals it; the sample challenge's HUD adds the four
        // scores in a script's int: a total no int holds would show as two different bests.
        {"a high score of four scores at the int's largest", highScoreOfLargestScores(),
         "SG_SetHighScoreInfo - Score0 to Score3 total 8589934588, outside -2147483648..2147483647",
         "in the call of SG_SetHighScoreInfo"},
        {"a camera path key turned past any angle a level uses",
         frontEndListing("", " mov [8], #D\"CCameraPathActor Camera\"/32\n mov [12], _\n movv [16], _\n mov [28], _\n"
                             " mov [32], #1.0e30f\n mov [36], _\n"
                             " call #N\"void CSplinePath::warpKey{@CSplinePath}(int,Vector,Vector)\", _, #8 ; <-\n"),
         "warpKey - newOrient.y 1e+30 is outside -1e+06..1e+06", "in the call of CSplinePath::warpKey"},
        // Within a script's numbers, but beyond the farthest the game places an actor: the path would carry the
        // camera there and the game would stop, naming neither the native nor the script.
        {"a camera path key warped 40,000 ft out",
         frontEndListing("", " mov [8], #D\"CCameraPathActor Camera\"/32\n mov [12], _\n mov [16], #40000.0f\n"
                             " mov [20], _\n mov [24], _\n movv [28], _\n"
                             " call #N\"void CSplinePath::warpKey{@CSplinePath}(int,Vector,Vector)\", _, #8 ; <-\n"),
         "warpKey - newPos.x 40000 is outside -32767..32767", "in the call of CSplinePath::warpKey"},
        {"a camera path key warped to minus infinity",
         frontEndListing("", " mov [8], #D\"CCameraPathActor Camera\"/32\n mov [12], _\n mov [16], _\n mov [20], _\n"
                             " mov [24], #0xFF800000/32\n movv [28], _\n"
                             " call #N\"void CSplinePath::warpKey{@CSplinePath}(int,Vector,Vector)\", _, #8 ; <-\n"),
         "warpKey - newPos.z -inf is not a finite number", "in the call of CSplinePath::warpKey"},
        {"an orientation tolerance over the int's lowest count of samples",
         frontEndListing("", " mov [8], _\n mov [12], #10.0f\n mov [16], #-2147483648\n mov [20], #5\n"
                             " call #N\"void SetOrientTolerance(int,float,int,int)\", _, #8 ; <-\n"),
         "SetOrientTolerance - numSamples -2147483648 is outside 0..3600", "in the call of SetOrientTolerance"},
        {"an orientation tolerance over the int's largest count of samples",
         frontEndListing("", " mov [8], _\n mov [12], #10.0f\n mov [16], #2147483647\n mov [20], #5\n"
                             " call #N\"void SetOrientTolerance(int,float,int,int)\", _, #8 ; <-\n"),
         "SetOrientTolerance - numSamples 2147483647 is outside 0..3600", "in the call of SetOrientTolerance"},
        {"an orientation tolerance of NaN degrees and the int's largest count",
         frontEndListing("", " mov [8], _\n mov [12], #0x7FC00000/32\n mov [16], #2147483647\n mov [20], #5\n"
                             " call #N\"void SetOrientTolerance(int,float,int,int)\", _, #8 ; <-\n"),
         "SetOrientTolerance - degreesTolerance nan is not a finite number", "in the call of SetOrientTolerance"},
    };
    for (const Case& test : cases) {
        const ProgramRun run = play(test.listing);
        EXPECT_EQ(run.exitCode, 3) << test.label << "\n" << run.err;
        const std::string place = test.where + " at world/MainMenuAlpha.tasm, line " + std::to_string(markedLine(test.listing));
        EXPECT_NE(run.err.find(test.says), std::string::npos) << test.label << "\n" << run.err;
        EXPECT_NE(run.err.find(place), std::string::npos) << test.label << ": " << place << "\n" << run.err;
    }
}

// A listener of the beat's measure that starts the beat again, at every measure it hears: the new run begins
// at measure 0 on the next frame, and the listener is never called inside its own call.
TEST_F(ScriptStopsRun, ABeatListenerThatStartsTheBeatAgainRunsOn)
{
    const std::string listing = frontEndListing(
        ".string \"MetronomeMeasure\"\n",
        " mov [8], [data+0]\n mov [12], #C\"bool onMeasure(@CDataBag)\"\n"
        " call #N\"void addEventListener(String,(bool(@CDataBag)))\", _, #8\n"
        " mov [8], #120\n mov [12], #4\n call #N\"void startMetronome(int,int)\", _, #8\n",
        "onMeasure:\n mov [8], #120\n mov [12], #4\n call #N\"void startMetronome(int,int)\", _, #8\n mov [-8], one\n"
        " ret\n");
    const std::string exported = ".export C \"bool onMeasure(@CDataBag)\" onMeasure\n";
    std::string withListener = listing;
    withListener.insert(withListener.find(".init"), exported);
    const ProgramRun run = play(withListener, 90);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("Fatal"), std::string::npos) << run.err;
}

// A listener that raises the very event it listens to runs away: the stop names the event and the listener's
// place, where it named nothing.
TEST_F(ScriptStopsRun, AListenerThatRaisesItsOwnEventIsNamedWithIt)
{
    std::string listing = frontEndListing(
        ".string \"Ping\"\n",
        " mov [8], [data+0]\n call #N\"void registerScriptEventType(String)\", _, #8\n"
        " mov [8], [data+0]\n mov [12], #C\"bool onPing(@CDataBag)\"\n"
        " call #N\"void addEventListener(String,(bool(@CDataBag)))\", _, #8\n"
        " addr [8], [data+64]\n call #N\"void CDataBag::constructor{@CDataBag}()\", _, #8\n"
        " call #C\"void ping()\", #8, _\n",
        "ping:\n mov [12], [data+0]\n addr [16], [data+64]\n call #N\"bool triggerEvent(String,@CDataBag)\", _, #8\n"
        " ret\n"
        "onPing:\n call #C\"void ping()\", #8, _ ; <-\n mov [-8], one\n ret\n");
    listing.insert(listing.find(".init"), ".export C \"bool onPing(@CDataBag)\" onPing\n.export C \"void ping()\" ping\n");
    const ProgramRun run = play(listing);
    EXPECT_EQ(run.exitCode, 3) << run.err;
    const std::string named = "call stack overflow calling the listener of event \"Ping\" at world/MainMenuAlpha.tasm, line " +
                              std::to_string(markedLine(listing));
    EXPECT_NE(run.err.find(named), std::string::npos) << named << "\n" << run.err;
}

}  // namespace script_stops_run
