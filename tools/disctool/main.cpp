// disctool: builds a disc folder in staging mode from the readable sources of a source folder, by the
// steps of its "disc.txt" (listed in docs/making-content.md, "The sample disc"), holding the sources to the game.
#include "tools/lib/disc/disc_builder.h"
#include "tools/lib/source/command_line.h"

#include <cstdio>
#include <string>

namespace {

const char kUsage[] =
    "usage: disctool SOURCE DISC FACES\n"
    "Builds the disc folder DISC (a staging disc: loose files, no archives) from the readable sources in\n"
    "SOURCE, one step a line of SOURCE/disc.txt (the steps are listed in docs/making-content.md).\n"
    "  FACES  the folder of the TrueType faces the fonts are drawn from\n"
    "         (/usr/share/fonts/truetype/dejavu, from fonts-dejavu-core)\n"
    "DISC is emptied first when it holds an earlier disc; a folder with other files in it is refused.\n"
    "Each source is held to the game as lvltool, talvo_asm, swftool and dbtool hold theirs, and once every step\n"
    "has run, what the files name in one another (models, sets, effects, movies, levels, scripts, the level\n"
    "meta data's levels and the level chooser's list) must be on the disc built (see docs/tools.md, \"disctool\").\n";

void warn(const std::string& warning)
{
    fprintf(stderr, "disctool: warning: %s\n", warning.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    startTool();
    if (askedForHelp(argc, argv)) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 4) {
        return commandLineMistake("disctool", "expected 3 arguments, not " + std::to_string(argc - 1), kUsage);
    }
    SDiscBuild build;
    build.sourceFolder = argv[1];
    build.discFolder = argv[2];
    build.faceFolder = argv[3];
    build.checkContent = true;
    build.warn = warn;
    std::string error;
    if (!buildDisc(build, error)) {
        // A step's mistake is told by its line of disc.txt, which is found in the source folder; other
        // errors name their own paths.
        const std::string stepFile = "disc.txt";
        const bool inStepFile = error.compare(0, stepFile.size(), stepFile) == 0;
        fprintf(stderr, "disctool: %s%s\n", inStepFile ? (build.sourceFolder + "/").c_str() : "", error.c_str());
        return 1;
    }
    return 0;
}
