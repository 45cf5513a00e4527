// lvltool: builds a level file (".lvl") or a section file (".sec") from a readable source.
#include "tools/lib/level/level_check.h"
#include "tools/lib/level/level_writer.h"
#include "tools/lib/source/command_line.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Kept apart from the long text below so that a wrong argument count is answered with these few
// lines alone.
const char kUsage[] =
    "usage: lvltool SOURCE OUT\n"
    "       lvltool --list\n"
    "Builds a level file (.lvl) or a section file (.sec) from its readable source (its lines: lvltool --help);\n"
    "--list lists the classes a level may place, with their properties, types and defaults.\n";

// Describes the rules without enforcing them: a source is judged by parseLevelSource and
// checkLevelActors, so a rule changed there has to be changed here by hand. The text goes through
// fputs and not printf, so a percent sign in it would need no doubling.
const char kLines[] =
    "The source's lines (disc/world/MainMenuAlpha.lvl.txt is an example); a line whose first character\n"
    "that is not a blank is '#' is a comment:\n"
    "  version N                  the level format version, 9 to 19 (\"version none\" for a section file)\n"
    "  set-filename NAME          the set the level plays in (a section file plays in its level's)\n"
    "  actor-version CLASS N      a class's property-format version (an actor class the game has)\n"
    "  actor NAME CLASS           an actor; the indented lines after it are its properties, \"TAG = VALUE\"\n"
    "                             lines and nested \"<BLOCK>\" ... \"</BLOCK>\" blocks, as the level file holds them\n"
    "  section NAME               a section file \"NAME.sec\", read where it is listed: each listed once (in\n"
    "                             any case), at most 32, a name of at most 63 characters\n"
    "  hero 0|1 NAME              a hero: every level has one (a level file that lists sections may have it\n"
    "                             from one of them)\n"
    "  group NAME [MEMBER...]     a group and its members in order\n"
    "  cinemat-version CLASS N    a cinematic event class's version (one the game has)\n"
    "  cinemat NAME               a cinematic; the indented lines after it are its block: a <properties>\n"
    "                             block (numEvents = N, duration = SECONDS, skipSubroutine = FUNCTION,\n"
    "                             previewSetupSubroutine, autoComputeDurationBasedOnLastEvent) and then\n"
    "                             its N events, each a <CLASS> block of a cinematic event class\n"
    "Each actor's class must be one of the game's actor classes, each property one its class takes, given\n"
    "once, and each number, vector and angle must read whole in its type (whole numbers in decimal digits,\n"
    "within the type's range). An actor's and a cinematic's indented lines are the items of its block: each\n"
    "nested block closed by its own name among them, each multi-line value (TAG = <) closed by a line ending\n"
    "in '>'. A path's <Keys> block holds KeyCount = N and then <Key_0> to <Key_N-1>, each once, with the\n"
    "properties a key takes, a duration 0 or more, a focalLength from 1 to 1e9. An actor's pos lies within\n"
    "32767 ft of the origin on every axis. Actor names (and group names) differ in any case and have at most\n"
    "31 characters; a group names each member once; in a level file each hero, group member and actor handle\n"
    "(hPathActor, carried_actor_0, ...) names one of its actors (a handle may be empty), a hero is a character\n"
    "(in a section file too), hero 1 comes with a hero 0 and is another actor, and each slot and group is given\n"
    "once. A platform's hPathActor (a bone-sim's hCameraPath) names a camera path; one of a single key, or of\n"
    "keys that all last 0 s, is warned of. A cinematic's duration is 0 or more. A trigger names no event its\n"
    "activationType never raises (the stream events are a flow trigger's, 4; one of 0 or 3 raises onEvent alone).\n"
    "A level holds at most 48 cinematics, named differently in any case in at most 63 characters; each\n"
    "block reads as the game's cinematic reader reads it. Values that leave an actor doing nothing are\n"
    "refused: a camera path without keys, looks of food or a mixing bowl with a gap, a drop spot the pointer\n"
    "can never hit (two sides of 0, or one below 0), a water or bowl whose grid (mSimPointsX x mSimPointsZ)\n"
    "is not 2 x 2 to 65536 points, whose mIterations is below 1 or above 65536 over the grid's points, or\n"
    "whose mSize has an x or z not above 0.\n";

}  // namespace

// Answers the two requests for information first, then builds a file from exactly two arguments.
// What buildFileFromSource or commandLineMistake returns becomes the exit status.
int main(int argc, char** argv)
{
    startTool();
    // Asked before the arguments are counted, so a request for help is not answered with a
    // complaint about their number.
    if (askedForHelp(argc, argv)) {
        fputs(kUsage, stdout);
        fputs(kLines, stdout);
        return 0;
    }
    // Counts as a request only when it stands alone. In "lvltool --list x" there are two
    // arguments, so "--list" is taken as the name of a source.
    if (argc == 2 && strcmp(argv[1], "--list") == 0) {
        fputs(levelClassList().c_str(), stdout);
        return 0;
    }
    // argc counts the program's name too, so 3 means SOURCE and OUT, and the message takes one
    // off: "lvltool a" is told it gave 1.
    if (argc != 3) {
        return commandLineMistake("lvltool", "expected 2 arguments, not " + std::to_string(argc - 1), kUsage);
    }
    // Given a name so that the callback can copy the pointer; argv's strings last as long as the
    // program.
    const char* const source = argv[1];
    // The callback turns the source's text into the file's bytes, or returns false with the reason
    // in error. The source's name is captured just for the warnings, since the callback is handed
    // the text alone.
    return buildFileFromSource("lvltool", source, argv[2],
                               [source](const std::string& text, std::string& bytes, std::string& error) {
                                   SLevelDesc level;
                                   std::vector<std::string> warnings;
                                   // The order matters: && keeps checkLevelActors away from a
                                   // level that was only partly read, and leaves the parser's
                                   // reason in error.
                                   const bool checked =
                                       parseLevelSource(text, level, error) && checkLevelActors(level, error, &warnings);
                                   // Printed before the result is looked at, so warnings gathered
                                   // ahead of a refusal are shown as well. A warning alone does
                                   // not stop the build.
                                   for (const std::string& warning : warnings) {
                                       fprintf(stderr, "lvltool: warning: %s, %s\n", source, warning.c_str());
                                   }
                                   if (!checked) {
                                       return false;
                                   }
                                   // Reached only by a level that passed both steps, so bytes
                                   // stays untouched when the source is refused.
                                   bytes = buildLevelFile(level);
                                   return true;
                               });
}
