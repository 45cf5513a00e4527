// fxtool: builds an effect file (".vxb") from its readable source (the line format is described with
// parseEffectSource in tools/lib/effect/effect_source.h).
#include "tools/lib/effect/effect_source.h"
#include "tools/lib/source/command_line.h"

#include <cstdio>
#include <string>

namespace {

const char kUsage[] =
    "usage: fxtool SOURCE OUT.vxb\n"
    "Builds an effect file from its readable source: variables, reference frames, modules and the root\n"
    "record, one line each (disc/fx/*.fx.txt are examples; the lines are described in\n"
    "tools/lib/effect/effect_source.h).\n";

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
    return buildFileFromSource("fxtool", argv[1], argv[2],
                               [](const std::string& text, std::string& bytes, std::string& error) {
                                   SEffectFileDesc effect;
                                   if (!parseEffectSource(text, effect, error)) {
                                       return false;
                                   }
                                   bytes = buildEffectFile(effect);
                                   return true;
                               });
}
