// lvltool: builds a level file (".lvl") or a section file (".sec") from a readable source (the line
// format is described with parseLevelSource in tools/lib/level/level_writer.h).
#include "tools/lib/level/level_check.h"
#include "tools/lib/level/level_writer.h"
#include "tools/lib/source/command_line.h"

#include <cstdio>
#include <string>

namespace {

const char kUsage[] =
    "usage: lvltool SOURCE OUT\n"
    "Builds a level file (.lvl) or a section file (.sec) from its readable source: the actor lists, their\n"
    "properties and the level's header, one line each (disc/world/MainMenuAlpha.lvl.txt is an example;\n"
    "the lines are described in tools/lib/level/level_writer.h). Each actor's class must be one of the\n"
    "game's actor classes, each property one its class takes, and each number, vector and angle must read.\n";

}  // namespace

int main(int argc, char** argv)
{
    if (askedForHelp(argc, argv)) {
        fputs(kUsage, stdout);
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
