// fxtool: builds an effect file (".vxb") from its readable source.
#include "tools/lib/effect/effect_check.h"
#include "tools/lib/source/command_line.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Shown on two paths: ahead of kLines on stdout when help is asked for, and alone through
// commandLineMistake when the argument count is wrong. It therefore has to make sense without the
// longer text.
const char kUsage[] =
    "usage: fxtool SOURCE OUT.vxb\n"
    "Builds an effect file from its readable source (its lines: fxtool --help).\n";

// Plain text that no code here checks against buildEffectFromSource, so a key, limit or refusal
// changed there has to be changed here by hand. Adjacent literals join with nothing between them,
// which is why each line carries its own newline.
const char kLines[] =
    "The source's lines, one record a line in file order ('#' starts a comment; disc/fx/*.fx.txt are\n"
    "examples). Numbers are whole (decimal, or hexadecimal after 0x) or decimal fractions; colours are\n"
    "hexadecimal AARRGGBB with or without 0x.\n"
    "  version N                     the file's version (8 unless given)\n"
    "  duration SECONDS              how long an instance runs (0: until released)\n"
    "  sort VALUE                    the effect's sort value\n"
    "  depend NAME                   a file this one needs, in the dependency list\n"
    "  variable TYPE [KEY=VALUE...]  a variable, with the keys its type reads:\n"
    "                                  name=TEXT  values=A[,B[,C]]  vector=X,Y,Z (a second one fills the\n"
    "                                  second slot)  ints=A[,B[,C]]  colour=AARRGGBB (twice at most)\n"
    "                                  pair=A,B (repeated)  curve=C or curve=T:V/T:V/... (a constant or a\n"
    "                                  key-frame curve; repeated, in slot order)  key=T,A,R,G,B (repeated:\n"
    "                                  the colour track)\n"
    "  frame TYPE [FIELD...]         a reference frame and its whole-number fields as the file holds them\n"
    "  module TYPE [KEY=VALUE...]    a module's common record:\n"
    "                                  frame=N linked=N enabled=0|1 order=N children=A,B,...\n"
    "                                  shape=KIND surface=N thickness=F flags=A[,B[,C]] sizes=X[,Y[,Z]]\n"
    "    data WORD...                words added to the last module's own fields: i:INT, f:FLOAT,\n"
    "                                  c:AARRGGBB, n:NAME (a padded name)\n"
    "    particles SIZE OFFSET...    the last module's particle-system fields: record size and offsets\n"
    "    shape KIND [KEY=VALUE...]   a shape's record added to the last module's own fields, with the\n"
    "                                  module's shape keys\n"
    "  root [KEY=VALUE...]           the effect's own last record, with the module record's keys\n"
    "The built file is read back with the game's own loader. Refused, with the line: a version other\n"
    "than 8; what the loader refuses (a module, variable or frame type, shape, link or child it has\n"
    "not, a module outside the tree, a frame built on itself or on a later frame); a record whose\n"
    "fields the game reads past or short of the words its lines give (a data word too few or too\n"
    "many); an emitter whose rate (or burst count and interval) is never a finite number above 0; a\n"
    "lifetime that is never a finite number above 0; a duration below 0. A lifetime that can be below 0\n"
    "is built with a warning: a particle given 0 seconds or less dies before it is drawn.\n";

}  // namespace

// Leaves in one of three ways: 0 after help, the value of commandLineMistake for a wrong argument
// count, or the value of buildFileFromSource, which becomes the exit code.
int main(int argc, char** argv)
{
    startTool();
    // Tested before the argument count, because a call with --help alone has an argc of 2 and
    // would otherwise be refused below.
    if (askedForHelp(argc, argv)) {
        fputs(kUsage, stdout);
        fputs(kLines, stdout);
        return 0;
    }
    // argc counts the program name too, so 3 means SOURCE and OUT.vxb. The message takes that one
    // off again: with SOURCE alone argc is 2 and the text says "not 1".
    if (argc != 3) {
        return commandLineMistake("fxtool", "expected 2 arguments, not " + std::to_string(argc - 1), kUsage);
    }
    const char* const source = argv[1];
    // The callback only turns the source's text into bytes or an error and opens no file itself.
    // It captures the source pointer to name the file in warnings.
    return buildFileFromSource("fxtool", source, argv[2],
                               [source](const std::string& text, std::string& bytes, std::string& error) {
                                   std::vector<std::string> warnings;
                                   const bool built = buildEffectFromSource(text, bytes, error, nullptr, &warnings);
                                   // Runs before the result is returned, so warnings gathered by a
                                   // failed build are printed too. They go to stderr and leave the
                                   // result as it was.
                                   for (const std::string& warning : warnings) {
                                       fprintf(stderr, "fxtool: warning: %s, %s\n", source, warning.c_str());
                                   }
                                   return built;
                               });
}
