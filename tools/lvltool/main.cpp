// lvltool: builds a level file (".lvl") or a section file (".sec") from a readable source (the line
// format is described with parseLevelSource in tools/lib/level/level_writer.h).
#include "tools/lib/archives/pod_writer.h"
#include "tools/lib/level/level_writer.h"
#include "tools/lib/source/command_line.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const char kUsage[] =
    "usage: lvltool SOURCE OUT\n"
    "Builds a level file (.lvl) or a section file (.sec) from its readable source: the actor lists, their\n"
    "properties and the level's header, one line each (disc/world/MainMenuAlpha.lvl.txt is an example;\n"
    "the lines are described in tools/lib/level/level_writer.h).\n";

int fail(const std::string& message)
{
    fprintf(stderr, "lvltool: %s\n", message.c_str());
    return 1;
}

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
    std::ifstream source(argv[1], std::ios::binary);
    if (!source) {
        return fail(std::string("can't read ") + argv[1]);
    }
    std::stringstream text;
    text << source.rdbuf();
    SLevelDesc level;
    std::string error;
    if (!parseLevelSource(text.str(), level, error)) {
        return fail(std::string(argv[1]) + ", " + error);
    }
    return writeHostFile(argv[2], buildLevelFile(level)) ? 0 : fail(std::string("can't write ") + argv[2]);
}
