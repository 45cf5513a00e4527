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
// level plays) and then does what the case does; listeners and helpers follow. The program's initialisation
// and setupLevel do what init and setup say before they return.
std::string frontEndListing(const std::string& strings, const std::string& body, const std::string& more = "",
                            const std::string& setup = "", const std::string& init = "")
{
    return ".program MainMenuAlpha\n" + strings +
           ".data 256\n"
           ".init init\n"
           ".export C \"void setupLevel()\" setupLevel\n"
           ".export C \"void main()\" main\n"
           "init:\n" + init +
           " ret\n"
           "setupLevel:\n" + setup +
           " ret\n"
           "main:\n"
           " call #N\"void idle()\", _, #8\n" +
           body +
           "loop:\n"
           " call #N\"void idle()\", _, #8\n"
           " jmp loop\n" +
           more;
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

// The health of the breaker findBreakerByName finds for the name in [data+0]: the front end's set holds no
// breaker, so the call is made on null.
const char* const kHealthOfNoBreaker = " mov [12], [data+0]\n"
                                       " call #N\"@CBreaker findBreakerByName(string)\", _, #8\n"
                                       " mov [12], [8]\n"
                                       " call #N\"float CBreaker::getHealth{@CBreaker}()\", _, #8 ; <-\n";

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
        // The level's set-up and the program's initialisation are named as main is.
        {"a breaker the set does not hold, in setupLevel",
         frontEndListing(".string \"NoSuchBreaker\"\n", "", "", kHealthOfNoBreaker),
         "Fatal error: Can't start game loop.  CBreaker::getHealth - called on NULL object\n",
         "in the call of CBreaker::getHealth"},
        {"a breaker the set does not hold, in the program's initialisation",
         frontEndListing(".string \"NoSuchBreaker\"\n", "", "", "", kHealthOfNoBreaker),
         "Error calling initialization function.  Thread didn't complete successfully.  CBreaker::getHealth - called "
         "on NULL object\n",
         "in the call of CBreaker::getHealth"},
        {"a class of 10,240 characters to make an actor of",
         longName(" mov [12], [40]\n movv [16], _\n call #N\"@CActor createActorOfType(string,vector)\", _, #8 ; <-\n"),
         "createActorOfType - className of 10240 characters is longer than 255", "in the call of createActorOfType"},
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

// A function the game calls later, when nobody waits for it (a delayed call, a listener of a script's or the
// game's event, a mover's, a damage filter's or a sound bank's callback), that fails: the stop names what called
// it, where it named nothing or was never made.
TEST_F(ScriptStopsRun, AFunctionTheGameCallsLaterIsNamedByWhatCalledIt)
{
    // The function: a startEffect of an effect never cached.
    const std::string fails = " mov [12], [data+0]\n" + std::string(kStartEffect);
    const std::string strings = ".string \"sparks\"\n.string \"Ping\"\n.string \"MetronomeMeasure\"\n.string \"NoBank\"\n";
    const auto listing = [&](const std::string& declaration, const std::string& body, const std::string& end,
                             const std::string& function = "") {
        std::string text = frontEndListing(strings, body, "later:\n" + (function.empty() ? fails : function) + end);
        text.insert(text.find(".init"), ".export C \"" + declaration + "\" later\n");
        return text;
    };
    const struct {
        const char* label;
        std::string listing;
        const char* event;
    } cases[] = {
        {"a delayed call",
         listing("void later()", " mov [8], #C\"void later()\"\n mov [12], #0.1f\n"
                                 " call #N\"void enqueDelayedFuncall((void()),float)\", _, #8\n", " ret\n"),
         "enqueDelayedFuncall"},
        {"a listener of the script's own event",
         listing("bool later(@CDataBag)",
                 " mov [8], [data+4]\n call #N\"void registerScriptEventType(String)\", _, #8\n"
                 " mov [8], [data+4]\n mov [12], #C\"bool later(@CDataBag)\"\n"
                 " call #N\"void addEventListener(String,(bool(@CDataBag)))\", _, #8\n"
                 " addr [8], [data+64]\n call #N\"void CDataBag::constructor{@CDataBag}()\", _, #8\n"
                 " mov [12], [data+4]\n addr [16], [data+64]\n call #N\"bool triggerEvent(String,@CDataBag)\", _, #8\n",
                 " mov [-8], one\n ret\n"),
         "Ping"},
        {"a listener of the game's event",
         listing("bool later(@CDataBag)",
                 " mov [8], [data+8]\n mov [12], #C\"bool later(@CDataBag)\"\n"
                 " call #N\"void addEventListener(String,(bool(@CDataBag)))\", _, #8\n"
                 " mov [8], #120\n mov [12], #4\n call #N\"void startMetronome(int,int)\", _, #8\n",
                 " mov [-8], one\n ret\n"),
         "MetronomeMeasure"},
        {"a mover's callback",
         listing("void later(@CActor)",
                 " mov [8], #D\"CWayPoint Counter\"/32\n mov [12], #0.1f\n movv [16], _\n movv [28], _\n"
                 " mov [40], #C\"void later(@CActor)\"\n"
                 " call #N\"void ActorMover_LerpActor(@CActor,float,vector,vector,(void(@CActor)))\", _, #8\n",
                 " ret\n"),
         "ActorMover callback"},
        {"a damage filter",
         listing("void later(@CActor,@SDamageInfo)",
                 " mov [8], #D\"CWayPoint Counter\"/32\n mov [12], #C\"void later(@CActor,@SDamageInfo)\"\n"
                 " call #N\"void CActorBase::setDamageFilterEvent{@CActorBase}((void(@CActor,@SDamageInfo)))\", _, #8\n"
                 " addr [8], [data+64]\n call #N\"void SDamageInfo::constructor{@SDamageInfo}()\", _, #8\n"
                 " mov [8], #D\"CWayPoint Counter\"/32\n addr [12], [data+64]\n"
                 " call #N\"void CActorBase::getHurt{@CActorBase}(@SDamageInfo)\", _, #8\n",
                 " ret\n"),
         "damageFilterEvent"},
        {"a sound bank's callback",
         listing("void later(bool)",
                 " mov [8], [data+12]\n mov [12], #C\"void later(bool)\"\n"
                 " call #N\"void LoadSoundBankAsync(String,(void(bool)))\", _, #8\n",
                 " ret\n"),
         "LoadSoundBankAsync"},
    };
    for (const auto& test : cases) {
        const ProgramRun run = play(test.listing);
        EXPECT_EQ(run.exitCode, 3) << test.label << "\n" << run.err;
        const std::string stop = std::string("Fatal error: Call of event ") + test.event +
                                 " failed.\nCannot find effect 'sparks', did you cache it?\nin the call of startEffect "
                                 "at world/MainMenuAlpha.tasm, line " + std::to_string(markedLine(test.listing));
        EXPECT_NE(run.err.find(stop), std::string::npos) << test.label << ": " << stop << "\n" << run.err;
    }

    // A delayed call runs to its end at once, as a listener does: one that waits fails, and says so.
    const ProgramRun waits = play(listing("void later()", " mov [8], #C\"void later()\"\n mov [12], #0.1f\n"
                                                          " call #N\"void enqueDelayedFuncall((void()),float)\", _, #8\n",
                                          " ret\n", " call #N\"void idle()\", _, #8\n"));
    EXPECT_EQ(waits.exitCode, 3) << waits.err;
    EXPECT_NE(waits.err.find("Fatal error: Call of event enqueDelayedFuncall failed.\nEvent call became idle - the "
                             "function did not complete in one frame."),
              std::string::npos)
        << waits.err;
}

// setupLevel makes an actor of a class, in the set-up, where a level loads what it needs: a class whose
// default files are not on the sample disc, or no class at all, answers null, and one line says which class,
// why, and the listing's line; the script, which may test the answer, goes on. A class that needs nothing of
// the disc is made, and nothing is said.
TEST_F(ScriptStopsRun, AnActorOfAClassThatCannotBeMadeIsSaidWithItsReason)
{
    const struct {
        const char* className;
        // The reason the line gives; empty where the actor is made.
        const char* reason;
    } cases[] = {
        {"CPhysicsObject", "Can't open 'placeholder.phys2b'"},
        {"CBoneSimActor", "Can't open file 'asparagus_single.bfm'"},
        {"CProp", "Can't open file models\\placeholder.smb"},
        {"CCinematicSkeletonModel", "Can't open file 'Dunt.bfm'"},
        {"CFluidActor", "'default_refmap.tga': Error loading file (art\\default_refmap.tex: no such file on the disc)"},
        {"CMixingActor", "Can't open 'materials\\mashedPotatoes.mtb'"},
        {"CDropSpot", "Can't open 'hotspot.vxb'"},
        {"CActorBase", "Can't create instance of abstract type CActorBase"},
        {"CBreaker", "Can't create entity of unknown class type: CBreaker"},
        {"CWayPoint", ""},
    };
    for (const auto& test : cases) {
        const std::string listing =
            frontEndListing(".string \"" + std::string(test.className) + "\"\n", "", "",
                            " mov [12], [data+0]\n movv [16], _\n"
                            " call #N\"@CActor createActorOfType(string,vector)\", _, #8 ; <-\n");
        const ProgramRun run = play(listing);
        EXPECT_EQ(run.exitCode, 0) << test.className << "\n" << run.err;
        const size_t said = run.err.find("Sizzlebrook: createActorOfType - no ");
        if (test.reason[0] == '\0') {
            EXPECT_EQ(said, std::string::npos) << run.err;
            continue;
        }
        const std::string line = "Sizzlebrook: createActorOfType - no " + std::string(test.className) +
                                 " made: " + test.reason + "; the script gets null (script MainMenuAlpha at ";
        EXPECT_NE(run.err.find(line), std::string::npos) << line << "\n" << run.err;
        const std::string place = "(world/MainMenuAlpha.tasm, line " + std::to_string(markedLine(listing)) + "))\n";
        EXPECT_NE(run.err.find(place, said), std::string::npos) << place << "\n" << run.err;
    }
}

}  // namespace script_stops_run
