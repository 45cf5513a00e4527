// Turns a readable Talvo listing into the ".talvo" text object file the script machine loads. Test
// and sample tooling, not a compiler: one line per instruction, explicit operand modes.
//
// Listing syntax (one statement per line, ';' starts a comment outside quotes):
//   .program NAME              name of the program (needed by .init and by "data" operands)
//   .data BYTES                size of the data segment (at least 4 bytes per string constant, at most
//                              what the script machine holds for a program)
//   .string "text"             next string constant, in data slot 4 * n (escapes: tab, line feed, quotes, backslash;
//                              its line of the object file at most 510 characters, as the game reads it)
//   .assume K "symbol" VALUE   an assumption line (K: C D M S I N)
//   .export K "symbol" VALUE   an export; VALUE is a number or a code label
//   .init LABEL                exports "void __NAME_init()" at the label
//   LABEL:                     a code label (may stand before an instruction on the same line)
//   MNEMONIC dest, src1, src2  an instruction; missing operands are mode 0
// Operands:
//   _                      mode 0 (constant zero)          one          mode 1 (constant 1)
//   #N  #N/32  #1.5f       immediate (mode 2 when it fits 16 bits, else 4; /32 forces mode 4)
//   #K"sym"  #K"sym"+N     immediate patched with the symbol's value (32-bit fixup; /16 for mode 2, never of
//                          data or a native function, with N from -32766 to 32766)
//   [N]  [N]/32            frame slot fp + N (mode 3, or 6 when it does not fit 16 bits)
//   [[N]+M]                indirect: the pointer in frame slot N plus M (mode 7)
//   [$HEX]                 absolute address (mode 5)
//   [K"sym"+N]  [data+N]   absolute address patched with a symbol (or the program's data segment); the
//                          bytes the instruction touches there lie inside .data (for [data+N] and the
//                          listing's own data exports)
//   LABEL                  branch displacement from this instruction to the label (mode 2; /32: 4)
// Numbers are decimal or 0x-prefixed hexadecimal. Mnemonics: talvoMnemonic(opcode) lists them;
// "opN" emits opcode N (any number up to 127) and "jmp LABEL" is an always-taken equality branch.
#pragma once

#include <string>
#include <vector>

// A symbol a listing exports, uses or assumes, with the listing's line that first gives it.
struct STalvoSymbol {
    char kind = 0;
    std::string name;
    int line = 0;
    // An assumption's value, or a number an export gives (0 for an export at a label).
    long long value = 0;
};

// A string constant a listing hands to a native function as an argument: the native's declaration as
// the listing calls it, the argument's position (0 for the first, the object of a member not counted),
// the text and the line of the call.
struct STalvoStringArgument {
    std::string function;
    int argument = 0;
    std::string text;
    int line = 0;
    // Where the text comes from: its offset in the data segment and the line of its ".string".
    int dataOffset = 0;
    int stringLine = 0;
};

// A whole-number constant a listing hands to a native function's int argument ("#5", "_" for 0, "one"),
// placed as a string argument is.
struct STalvoIntArgument {
    std::string function;
    int argument = 0;
    long long value = 0;
    int line = 0;
};

// What a listing says of the program's links, for the checks that need the game's exports, the other
// listings or the level the program belongs to.
struct STalvoListingFacts {
    std::string programName;
    // In the listing's order, the initialisation function's among them.
    std::vector<STalvoSymbol> exports;
    // Each symbol once, where it is first used; the program's own data segment is left out.
    std::vector<STalvoSymbol> references;
    std::vector<STalvoSymbol> assumptions;
    // Only those moved into an argument just before the call, so the text is the one the native gets.
    std::vector<STalvoStringArgument> stringArguments;
    std::vector<STalvoIntArgument> intArguments;
};

struct STalvoAssembly {
    // The listing's name as the object file notes it, so that the game's refusal of the program, and a
    // stop in play, can name the listing and its line; empty: no note.
    std::string listingName;
    std::string objectFile;
    // "line N: ...": what assembles but will not come out as meant (a string constant holding
    // characters outside 32 to 126, which the game's fonts do not hold).
    std::vector<std::string> warnings;
    STalvoListingFacts facts;
};

// False with "line N: reason" (or a reason of the whole listing), also for a symbol exported twice,
// which the game refuses.
bool assembleTalvo(const std::string& listing, STalvoAssembly& assembly, std::string& error);
bool assembleTalvo(const std::string& listing, std::string& objectFile, std::string& error,
                   std::vector<std::string>* warnings = nullptr);

// The mnemonic of an opcode, or null above the defined ones.
const char* talvoMnemonic(int opcode);
