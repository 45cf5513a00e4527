// talvo_asm LISTING OUTPUT: assembles a readable listing into a ".talvo" object file, held to the game's
// exports; talvo_asm --list lists them.
#include "tools/lib/archives/pod_writer.h"
#include "tools/lib/source/command_line.h"
#include "tools/lib/game/game_registry.h"
#include "tools/lib/talvo_asm/talvo_assembler.h"
#include "tools/lib/talvo_asm/talvo_links.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

namespace {

// Assembles a script listing into an object file and writes it only after the listing has passed
// the assembler, the link check and a comparison of its program name with the output's name. An
// optional global listing is assembled first, and the facts gathered from it become the parent
// against which the main listing's links are checked. The later checks share one success flag and
// one error string, so the first failure is the one reported. Two other paths, the help and the
// list of game exports, end before any listing is read.
const char kHelp[] =
    "Listing syntax (one statement per line, ';' starts a comment outside quotes):\n"
    "  .program NAME              name of the program (needed by .init and by \"data\" operands)\n"
    "  .data BYTES                size of the data segment (at least 4 bytes per string constant)\n"
    "  .string \"text\"             next string constant, in data slot 4 * n\n"
    "  .assume K \"symbol\" VALUE   an assumption line (K: C D M S I N)\n"
    "  .export K \"symbol\" VALUE   an export; VALUE is a number or a code label\n"
    "  .init LABEL                exports \"void __NAME_init()\" at the label\n"
    "  LABEL:                     a code label (may stand before an instruction on the same line)\n"
    "  MNEMONIC dest, src1, src2  an instruction; missing operands are mode 0\n"
    "Operands: _ (zero), one, #N, #N/32, #1.5f, #K\"sym\"+N, [N], [N]/32, [[N]+M], [$HEX], [K\"sym\"+N],\n"
    "[data+N], LABEL. Numbers are decimal or 0x-prefixed hexadecimal; \"opN\" emits opcode N and\n"
    "\"jmp LABEL\" always branches.\n"
    "Mnemonics:";

// Kept apart from the syntax text so that a command-line mistake prints these two lines alone,
// while the help prints both.
const char kUsage[] =
    "usage: talvo_asm [--global GLOBAL.tasm] LISTING OUTPUT.talvo\n"
    "       talvo_asm --list\n";

void printHelp()
{
    printf("%s"
           "Assembles a readable Talvo listing into the object file the script machine loads, and holds what it\n"
           "links to to the game's exports: the natives it calls, the members, class sizes and integers it uses\n"
           "and assumes, and the script functions it calls, which the listing must export (or, with --global, the\n"
           "global listing, whose program a level's includes). OUTPUT's name is the program's: the game loads\n"
           "world\\NAME.talvo as program NAME, so .program must give NAME.\n"
           "  --global GLOBAL.tasm  the global program's listing, whose exports a level's listing may use\n"
           "  --list                every symbol the game exports to its scripts before a level loads, one a\n"
           "                        line: its kind (N native function, D data, M member, S class size, I integer)\n"
           "                        and its name as a listing writes it; after \" ; \", a native function's\n"
           "                        arguments by the names its refusals give them\n%s",
           kUsage, kHelp);
    // The mnemonic table ends at the first opcode without a name. A new line starts at opcodes 0,
    // 12, 24 and so on, which gives twelve mnemonics a row.
    for (int opcode = 0; talvoMnemonic(opcode) != nullptr; ++opcode) {
        printf("%s %s", opcode % 12 == 0 ? "\n " : "", talvoMnemonic(opcode));
    }
    printf("\nExit codes: 0 done, 1 the listing is wrong or a file could not be read or written, 2 a mistake\n"
           "on the command line.\n");
}

// The message is printed here, so callers only have to return exit code 1.
bool readListing(const char* path, std::string& text)
{
    if (!readHostFile(path, text, kMostWholeFileBytes)) {
        fprintf(stderr, "talvo_asm: %s\n", hostFailure("can't read", path).c_str());
        return false;
    }
    return true;
}

// The program the game loads from a file: its name without folder and extension.
std::string programOfFile(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    // Only '/' separates folders. Without one the name starts at position 0; "out/level1.talvo"
    // leaves "level1.talvo".
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const size_t dot = name.rfind('.');
    // Only the last extension goes, so "a.b.talvo" gives "a.b". A name whose only dot comes first,
    // such as ".talvo", is kept whole rather than becoming empty.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

int main(int argc, char** argv)
{
    startTool();
    if (askedForHelp(argc, argv)) {
        printHelp();
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--list") == 0) {
        for (const SGameExport& symbol : gameScriptExports()) {
            printf("%c %s%s%s\n", symbol.kind, symbol.name.c_str(), symbol.arguments.empty() ? "" : " ; ",
                   symbol.arguments.c_str());
        }
        return 0;
    }
    // Index of the first argument not yet used. The option is recognised only in front of the two
    // paths: "--global g.tasm a.tasm a.talvo" has argc 5 and moves arg to 3, which leaves the
    // required two.
    int arg = 1;
    const char* global = nullptr;
    if (arg < argc && strcmp(argv[arg], "--global") == 0) {
        if (arg + 1 == argc) {
            return commandLineMistake("talvo_asm", "--global needs a listing: --global GLOBAL.tasm", kUsage);
        }
        global = argv[arg + 1];
        arg += 2;
    }
    if (argc - arg != 2) {
        return commandLineMistake("talvo_asm", "expected 2 arguments, not " + std::to_string(argc - arg), kUsage);
    }
    const char* const source = argv[arg];
    const char* const output = argv[arg + 1];
    // Declared outside the block below because the link context keeps a pointer to its facts,
    // which must stay alive until checkTalvoLinks has run.
    STalvoAssembly parent;
    if (global != nullptr) {
        std::string text;
        std::string error;
        if (!readListing(global, text)) {
            return 1;
        }
        // The global listing is assembled for its facts alone; no object file is written for it.
        if (!assembleTalvo(text, parent, error)) {
            fprintf(stderr, "talvo_asm: %s, %s\n", global, error.c_str());
            return 1;
        }
    }
    std::string listing;
    if (!readListing(source, listing)) {
        return 1;
    }
    STalvoAssembly assembly;
    assembly.listingName = source;
    std::string error;
    bool assembled = assembleTalvo(listing, assembly, error);
    // Warnings are printed whether or not assembly succeeded, and they do not affect the exit
    // code.
    for (const std::string& warning : assembly.warnings) {
        fprintf(stderr, "talvo_asm: warning: %s, %s\n", source, warning.c_str());
    }
    STalvoLinkContext context;
    // A null parent means that no global listing was given.
    context.parent = global != nullptr ? &parent.facts : nullptr;
    // The && skips the link check after a failed assembly, which keeps the assembler's message in
    // error.
    assembled = assembled && checkTalvoLinks(assembly.facts, context, error);
    const std::string program = programOfFile(output);
    // The comparison ignores case, so a program "Level1" may be written to "level1.talvo", but not
    // to "level2.talvo".
    if (assembled && strcasecmp(assembly.facts.programName.c_str(), program.c_str()) != 0) {
        error = "the listing's program is \"" + assembly.facts.programName + "\", but the game loads " + output +
                " as the program \"" + program + "\": name the output after the program";
        assembled = false;
    }
    // Assembly, link and name failures all arrive here, before the output file is opened, so an
    // earlier object file survives a failed run.
    if (!assembled) {
        fprintf(stderr, "talvo_asm: %s, %s\n", source, error.c_str());
        return 1;
    }
    if (!writeHostFile(output, assembly.objectFile)) {
        fprintf(stderr, "talvo_asm: %s\n", hostFailure("can't write", output).c_str());
        return 1;
    }
    return 0;
}
