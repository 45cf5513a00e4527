// lvltool: builds a level file (".lvl") or a section file (".sec") from a readable source.
#include "tools/lib/level/level_check.h"
#include "tools/lib/level/level_writer.h"
#include "tools/lib/source/command_line.h"

#include <cstdio>
#include <string>

namespace {

const char kUsage[] =
    "usage: lvltool SOURCE OUT\n"
    "Builds a level file (.lvl) or a section file (.sec) from its readable source (its lines: lvltool --help).\n";

const char kLines[] =
    "The source's lines (disc/world/MainMenuAlpha.lvl.txt is an example); a line whose first character\n"
    "that is not a blank is '#' is a comment:\n"
    "  version N                  the level format version, 9 to 19 (\"version none\" for a section file)\n"
    "  set-filename NAME          the set the level plays in\n"
    "  actor-version CLASS N      a class's property-format version\n"
    "  actor NAME CLASS           an actor; the indented lines after it are its properties, \"TAG = VALUE\"\n"
    "                             lines and nested \"<BLOCK>\" ... \"</BLOCK>\" blocks, as the level file holds them\n"
    "  section NAME               a section file \"NAME.sec\"\n"
    "  hero 0|1 NAME              a hero\n"
    "  group NAME [MEMBER...]     a group and its members in order\n"
    "  cinemat-version CLASS N    a cinematic event class's version\n"
    "  cinemat NAME               a cinematic; the indented lines after it are its block\n"
    "Each actor's class must be one of the game's actor classes, each property one its class takes, given\n"
    "once, and each number, vector and angle must read whole in its type (whole numbers in decimal digits,\n"
    "within the type's range). An actor's and a cinematic's indented lines are the items of its block: each\n"
    "nested block closed by its own name among them, each multi-line value (TAG = <) closed by a line ending\n"
    "in '>'. A path's <Keys> block holds KeyCount = N and then <Key_0> to <Key_N-1>, each once, with the\n"
    "properties a key takes. Actor names (and group names) differ in any case and have at most 31 characters;\n"
    "in a level file each hero and group member names one of its actors, a hero is a character, hero 1 comes\n"
    "with a hero 0 and is another actor, and each slot and group is given once.\n";

}  // namespace

int main(int argc, char** argv)
{
    startTool();
    if (askedForHelp(argc, argv)) {
        fputs(kUsage, stdout);
        fputs(kLines, stdout);
        return 0;
    }
    if (argc != 3) {
        return commandLineMistake("lvltool", "expected 2 arguments, not " + std::to_string(argc - 1), kUsage);
    }
    return buildFileFromSource("lvltool", argv[1], argv[2],
                               [](const std::string& text, std::string& bytes, std::string& error) {
                                   SLevelDesc level;
                                   if (!parseLevelSource(text, level, error) || !checkLevelActors(level, error)) {
                                       return false;
                                   }
                                   bytes = buildLevelFile(level);
                                   return true;
                               });
}
