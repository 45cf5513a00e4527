// fxtool: builds an effect file (".vxb") from its readable source (the line format is described with
// parseEffectSource in tools/lib/effect/effect_source.h).
#include "tools/lib/archives/pod_writer.h"
#include "tools/lib/effect/effect_source.h"
#include "tools/lib/source/command_line.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const char kUsage[] =
    "usage: fxtool SOURCE OUT.vxb\n"
    "Builds an effect file from its readable source: variables, reference frames, modules and the root\n"
    "record, one line each (disc/fx/*.fx.txt are examples; the lines are described in\n"
    "tools/lib/effect/effect_source.h).\n";

int fail(const std::string& message)
{
    fprintf(stderr, "fxtool: %s\n", message.c_str());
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
        return commandLineMistake("fxtool", "expected 2 arguments, not " + std::to_string(argc - 1), kUsage);
    }
    std::ifstream source(argv[1], std::ios::binary);
    if (!source) {
        return fail(std::string("can't read ") + argv[1]);
    }
    std::stringstream text;
    text << source.rdbuf();
    SEffectFileDesc effect;
    std::string error;
    if (!parseEffectSource(text.str(), effect, error)) {
        return fail(std::string(argv[1]) + ", " + error);
    }
    return writeHostFile(argv[2], buildEffectFile(effect)) ? 0 : fail(std::string("can't write ") + argv[2]);
}
