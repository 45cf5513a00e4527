// talvo_asm LISTING OUTPUT: assembles a readable listing into a ".talvo" object file.
#include "tools/lib/archives/pod_writer.h"
#include "tools/lib/source/command_line.h"
#include "tools/lib/talvo_asm/talvo_assembler.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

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

void printHelp()
{
    printf("usage: talvo_asm LISTING OUTPUT.talvo\n"
           "Assembles a readable Talvo listing into the object file the script machine loads.\n%s",
           kHelp);
    for (int opcode = 0; talvoMnemonic(opcode) != nullptr; ++opcode) {
        printf("%s %s", opcode % 12 == 0 ? "\n " : "", talvoMnemonic(opcode));
    }
    printf("\nExit codes: 0 done, 1 the listing is wrong or a file could not be read or written, 2 a mistake\n"
           "on the command line.\n");
}

}  // namespace

int main(int argc, char** argv)
{
    startTool();
    if (askedForHelp(argc, argv)) {
        printHelp();
        return 0;
    }
    if (argc != 3) {
        return commandLineMistake("talvo_asm", "expected 2 arguments, not " + std::to_string(argc - 1),
                                  "usage: talvo_asm LISTING OUTPUT.talvo (the listing's syntax: talvo_asm --help)\n");
    }
    std::string listing;
    if (!readHostFile(argv[1], listing, kMostWholeFileBytes)) {
        fprintf(stderr, "talvo_asm: %s\n", hostFailure("can't read", argv[1]).c_str());
        return 1;
    }
    std::string object;
    std::string error;
    std::vector<std::string> warnings;
    const bool assembled = assembleTalvo(listing, object, error, &warnings);
    for (const std::string& warning : warnings) {
        fprintf(stderr, "talvo_asm: warning: %s, %s\n", argv[1], warning.c_str());
    }
    if (!assembled) {
        fprintf(stderr, "talvo_asm: %s, %s\n", argv[1], error.c_str());
        return 1;
    }
    if (!writeHostFile(argv[2], object)) {
        fprintf(stderr, "talvo_asm: %s\n", hostFailure("can't write", argv[2]).c_str());
        return 1;
    }
    return 0;
}
