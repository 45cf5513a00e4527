/*
 * Turns the text listing of a script program into the object file text the game loads. Reading a
 * listing line by line fills lists of strings, assumptions, exports and instructions, and a
 * running count of code words gives instructions and labels their addresses. Encoding comes after
 * the last line, because a branch may name a label further down; it turns label operands into
 * distances and gathers the places the game must patch with symbol values. Export checks and the
 * writing of the sections come last. A failing step leaves its message in one shared error text,
 * prefixed with the current listing line, so later steps set that line back before they complain.
 */
#include "tools/lib/talvo_asm/talvo_assembler.h"

#include "script/talvo/talvo_opcodes.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "tools/lib/source/source_words.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <map>
#include <set>
#include <vector>

namespace {

// The position of a name is its opcode number, so the order must follow the opcode enum: "ret" is
// 0, "reserve" is 1. instruction() stores the index it finds here and talvoMnemonic() reads the
// table the other way.
const char* const kMnemonics[kTalvoOpcodeCount] = {
    "ret",   "reserve", "invalid", "destroy", "destroys", "try",     "mov",   "movv",  "movs",  "ftoi",
    "itof",  "itos",    "ftos",    "btos",    "vtos",     "addr",    "endtry", "addi", "addf",  "addv",
    "cat",   "subi",    "subf",    "subv",    "muli",     "mulf",    "scalev", "dot",  "divi",  "divf",
    "divv",  "modi",    "modf",    "blti",    "bltf",     "blei",    "blef",  "beqi",  "beqf",  "beqv",
    "beqs",  "beqb",    "bnei",    "bnef",    "bnev",     "bnes",    "bneb",  "slti",  "sltf",  "slei",
    "slef",  "seqi",    "seqf",    "seqv",    "seqs",     "seqb",    "snei",  "snef",  "snev",  "snes",
    "sneb",  "call",    "ctr",     "ctrs",    "cast",     "allocthread",
};

// The longest line the game reads of an object file; a longer one is cut, and a string constant loses
// its closing quote.
const size_t kMostObjectLineCharacters = 510;
// The most data one program can have: the script machine's data memory, less the offset it never hands out.
const long long kMostDataBytes = TalvoVirtualMachine::kDataBytes - TalvoVirtualMachine::kDataHeapAlignment;
// The game patches a 16-bit fixup site only while the offset in it, the symbol's value and their sum stay
// below this in size.
const long long kMost16BitFixup = 0x7FFF;

// One place in the code that the game patches with a symbol's value when it loads the program.
struct SFixupSite {
    // Counted in 16-bit code words from the program's start, and pointing at the operand's own
    // word, not at the instruction's first word.
    int address;
    // Written as the ".16" suffix of the site; without it the site covers two words, the high one
    // first.
    bool is16Bit;
    int line;
};

// One operand as written, and what it becomes.
struct SOperand {
    // An operand left out of the listing keeps this mode, which adds no words to the code.
    int mode = eTalvoMode_Zero;
    // For a symbol this is the offset added to its value. For a label it stays 0, and encode()
    // works out the distance in a local copy.
    long long value = 0;        // immediate, offset or address
    // Used in indirect mode alone: "[[8]+12]" gives value 8 and indirectOffset 12.
    long long indirectOffset = 0;
    // Empty when the operand is no label; encode() takes any text here as a name to look up.
    std::string label;          // branch target
    // 0 when nothing is to be patched, else an upper-case kind letter.
    char fixupKind = 0;         // patched with a symbol's value
    std::string fixupSymbol;
};

// An instruction kept between reading and encoding. Its address is settled while reading, so the
// number of words its operands take may not change afterwards.
struct SInstruction {
    int line = 0;
    int address = 0;
    int opcode = 0;
    SOperand operands[3];
};

// Holds an assumption or an export. An export may name a label instead of a number; then label is
// set and run() looks up the value once the whole listing is read.
struct SExport {
    // Kept in the case the listing used and written out that way, so comparisons have to go
    // through toupper first.
    char kind;
    std::string symbol;
    std::string label;
    long long value;
    int line;
};

// Assembles one listing per object: run() does not reset the lists, labels or counters, so a
// second listing needs a fresh assembler.
class CAssembler {
public:
    bool run(const std::string& listing, std::string& out, std::string& error);

    // Set before run(). When empty, the object file carries no heading comment and no line notes.
    std::string listingName;
    std::vector<std::string> warnings;
    // Exports, assumptions and references are added while reading; the program name and the
    // constant arguments are filled in after encoding has succeeded, so a failed run leaves the
    // facts partial.
    STalvoListingFacts facts;

private:
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void noteUndrawableCharacters(const std::string& text);
    bool statement(std::string text);
    bool directive(const std::string& text);
    bool addExport(const SExport& entry);
    bool instruction(const std::string& text);
    bool operand(std::string text, SOperand& result);
    bool fixup16Holds(char kind, const std::string& symbol, long long offset);
    bool exportInside(const SExport& entry, long long value);
    bool dataOperandInside(const SInstruction& instruction, int position);
    bool number(const std::string& text, long long& value);
    bool symbolReference(const std::string& text, char& kind, std::string& symbol, long long& offset);
    bool quoted(const std::string& text, size_t& position, std::string& result, bool escapes);
    int operandWords(const SInstruction& instruction) const;
    bool encode(std::string& code);
    void addFixup(char kind, const std::string& symbol, int address, bool is16Bit, int siteLine);
    void noteReference(char kind, const std::string& symbol);
    void findConstantArguments();
    std::string lineNote(int listingLine, size_t lineLength) const;

    // The listing line that fail() reports, counted from 1. run() advances it while reading;
    // encode(), exportInside() and the checks in run() then set it to the line of the item at
    // hand.
    int line = 0;
    // Empty until something fails. The .string directive relies on that to tell a bad escape,
    // already reported by quoted(), from a missing quote.
    std::string errorText;
    std::string programName;
    // In bytes. -1 means that no .data directive was seen, and run() then takes just the room the
    // string constants need.
    long long dataSize = -1;
    int dataLine = 0;
    // String i stands for the word at byte 4 * i of the data segment, so the strings claim the
    // segment's first bytes and their order fixes their addresses.
    std::vector<std::string> strings;
    // The listing's line of each string constant.
    std::vector<int> stringLines;
    std::vector<SExport> assumptions;
    std::vector<SExport> exports;
    std::vector<SInstruction> instructions;
    // Label name to code word address. A label after the last instruction gets an address equal to
    // codeSize.
    std::map<std::string, int> labels;
    // The map below sorts its keys by kind and name; this list keeps the order of first use, which
    // is the order the fixups are written in.
    std::vector<std::pair<char, std::string>> fixupOrder;
    std::map<std::pair<char, std::string>, std::vector<SFixupSite>> fixups;
    // Code words taken by the instructions read so far, and so the address of the next instruction
    // or label.
    int codeSize = 0;
};

// Text of nothing but white space comes back empty. The casts to unsigned char matter because
// isspace is undefined for negative values, which bytes above 127 can be in a plain char.
std::string trim(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isspace(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && isspace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// Accepts letters, digits, '_' and '.', with no digit in front, so an operand that starts with a
// digit is not taken for a label. Empty text is refused.
bool isIdentifier(const std::string& text)
{
    if (text.empty() || !(isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_' || text[0] == '.')) {
        return false;
    }
    for (char c : text) {
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) {
            return false;
        }
    }
    return true;
}

// Drops a ';' comment that is not inside double quotes.
std::string stripComment(const std::string& text)
{
    bool inQuotes = false;
    for (size_t i = 0; i < text.size(); ++i) {
        // Steps over the escaped character too, so the quote in \" does not end the string and a
        // ';' after it stays part of the text.
        if (text[i] == '\\' && inQuotes) {
            ++i;
            continue;
        }
        if (text[i] == '"') {
            inQuotes = !inQuotes;
        } else if (text[i] == ';' && !inQuotes) {
            return text.substr(0, i);
        }
    }
    return text;
}

// Splits at commas outside quotes and brackets.
std::vector<std::string> splitOperands(const std::string& text)
{
    std::vector<std::string> parts;
    std::string current;
    bool inQuotes = false;
    int depth = 0;
    for (char c : text) {
        if (c == '"') {
            inQuotes = !inQuotes;
        } else if (!inQuotes && c == '[') {
            // Commas inside brackets belong to the operand, so the depth has to be back at 0
            // before a comma splits.
            ++depth;
        } else if (!inQuotes && c == ']') {
            --depth;
        } else if (!inQuotes && depth == 0 && c == ',') {
            parts.push_back(trim(current));
            current.clear();
            continue;
        }
        current += c;
    }
    // Blank text gives no operands at all, but once a comma was seen the last part counts even
    // when empty: "[4]," gives two parts, and operand() reads the empty one as zero mode.
    if (!trim(current).empty() || !parts.empty()) {
        parts.push_back(trim(current));
    }
    return parts;
}

// Writes tab, newline, quote and backslash the way quoted() reads them with escapes on. The result
// can be longer than the text: a, tab, b is 3 characters and becomes 4, which is why the line
// limit is checked on the escaped form.
std::string escapeText(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

// Stores the message behind the current line number and returns false, so a caller can report and
// give up in one statement. A later call replaces the earlier message, and line must already be
// right when it is called.
bool CAssembler::fail(const char* format, ...)
{
    char message[512];
    va_list args;
    va_start(args, format);
    // A message longer than the buffer is cut to 511 characters, not overrun.
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    char prefix[32];
    snprintf(prefix, sizeof prefix, "line %d: ", line);
    errorText = std::string(prefix) + message;
    return false;
}

// A string constant is as likely a line the game shows as a name: one holding characters outside what
// the game's fonts hold (32 to 126, as fnttool draws them) is drawn without them, in silence.
void CAssembler::noteUndrawableCharacters(const std::string& text)
{
    // The distinct characters outside ASCII in order of first appearance, so one that is repeated
    // is listed once in the warning.
    std::vector<std::string> found;
    for (size_t i = 0; i < text.size();) {
        const unsigned char first = static_cast<unsigned char>(text[i]);
        // The first byte of a UTF-8 sequence tells its length: 0xC3 is at least 0xC0 and below
        // 0xE0, so two bytes are taken as one character. A stray continuation byte, 0x80 to 0xBF,
        // counts as one on its own.
        size_t length = first < 0x80 ? 1 : first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
        // A sequence cut off by the end of the text takes just the bytes that are left.
        length = std::min(length, text.size() - i);
        const std::string character = text.substr(i, length);
        i += length;
        if (first < 0x80 || std::find(found.begin(), found.end(), character) != found.end()) {
            continue;
        }
        found.push_back(character);
    }
    if (found.empty()) {
        return;
    }
    std::string list;
    for (const std::string& character : found) {
        list += (list.empty() ? "" : " ") + character;
    }
    warnings.push_back("line " + std::to_string(line) + ": the text \"" + text +
                       "\" holds characters the game's fonts cannot draw (they hold the characters 32 to 126): " +
                       list + "; where the game draws the text, it leaves them out");
}

bool CAssembler::number(const std::string& text, long long& value)
{
    // Every number a listing holds ends up in a 32-bit word, signed or not.
    return parseWholeNumber(text, INT32_MIN, UINT32_MAX, value);
}

// Reads a quoted text that starts at position. On success position moves just past the closing
// quote; on failure it stays put, and errorText is set for an unknown escape but not for a missing
// quote.
bool CAssembler::quoted(const std::string& text, size_t& position, std::string& result, bool escapes)
{
    if (position >= text.size() || text[position] != '"') {
        return false;
    }
    result.clear();
    for (size_t i = position + 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            position = i + 1;
            return true;
        }
        // With escapes off a backslash is an ordinary character, which is how symbol names are
        // read.
        if (c == '\\' && escapes && i + 1 < text.size()) {
            const char next = text[++i];
            switch (next) {
                case 't':
                    c = '\t';
                    break;
                case 'n':
                    c = '\n';
                    break;
                case '"':
                case '\'':
                case '\\':
                    c = next;
                    break;
                default:
                    // The escape is refused instead of passed through, so a misspelt one cannot
                    // change the text unnoticed.
                    return fail("unknown escape \\%c", next);
            }
        }
        result += c;
    }
    return false;
}

// K"symbol" with an optional +N or -N.
bool CAssembler::symbolReference(const std::string& text, char& kind, std::string& symbol, long long& offset)
{
    // Three characters are the least a reference can have: the kind letter and two quotes.
    if (text.size() < 3 || !isalpha(static_cast<unsigned char>(text[0])) || text[1] != '"') {
        return false;
    }
    // References are held in upper case, so d"x" and D"x" share one fixup entry and one entry in
    // the facts.
    kind = static_cast<char>(toupper(static_cast<unsigned char>(text[0])));
    size_t position = 1;
    if (!quoted(text, position, symbol, false)) {
        return false;
    }
    const std::string rest = trim(text.substr(position));
    offset = 0;
    if (rest.empty()) {
        return true;
    }
    // Anything but a signed offset after the closing quote makes this no symbol reference, and the
    // caller goes on to try its other forms.
    if (rest[0] != '+' && rest[0] != '-') {
        return false;
    }
    if (!number(trim(rest.substr(1)), offset)) {
        return false;
    }
    if (rest[0] == '-') {
        offset = -offset;
    }
    return true;
}

// The range of a signed word. 40000 is outside it although it has 16 bits, because as a 16-bit
// operand it would stand for a negative number.
bool fitsIn16(long long value)
{
    return value >= -32768 && value <= 32767;
}

// Reads one operand and settles its mode, and with the mode the number of words it takes, since
// the addresses of all later instructions depend on that. Labels and symbols are recorded here and
// resolved later. The tests run from special forms to general ones, and a bare name is tried last.
bool CAssembler::operand(std::string text, SOperand& result)
{
    result = SOperand();
    bool force32 = false;
    bool force16 = false;
    // The size suffix comes off first, so the tests below see the plain operand. The length check
    // leaves at least one character in front of it.
    if (text.size() > 3 && text.compare(text.size() - 3, 3, "/32") == 0) {
        force32 = true;
        text = trim(text.substr(0, text.size() - 3));
    } else if (text.size() > 3 && text.compare(text.size() - 3, 3, "/16") == 0) {
        force16 = true;
        text = trim(text.substr(0, text.size() - 3));
    }
    // A position left blank or marked "_" stays in zero mode, which lets a listing skip an operand
    // and still give the next one.
    if (text.empty() || text == "_") {
        return true;
    }
    if (text == "one") {
        result.mode = eTalvoMode_One;
        return true;
    }
    if (text[0] == '#') {
        const std::string body = trim(text.substr(1));
        long long offset = 0;
        if (symbolReference(body, result.fixupKind, result.fixupSymbol, offset)) {
            if (force16 && !fixup16Holds(result.fixupKind, result.fixupSymbol, offset)) {
                return false;
            }
            noteReference(result.fixupKind, result.fixupSymbol);
            result.value = offset;
            // A symbol's value is not known yet, so the wide form is the default and the listing
            // has to ask for the short one.
            result.mode = force16 ? eTalvoMode_Immediate16 : eTalvoMode_Immediate32;
            return true;
        }
        // A float needs both the point and the final f, so "#0x1f" stays a whole number while
        // "#1.5f" is a float.
        if (!body.empty() && (body.back() == 'f' || body.back() == 'F') && body.find('.') != std::string::npos) {
            char* end = nullptr;
            const float value = strtof(body.c_str(), &end);
            // strtof has to stop exactly at the final f; stopping earlier means stray characters.
            // The finite test refuses a number too large for a float, which strtof returns as
            // infinity.
            if (end == nullptr || (*end != 'f' && *end != 'F') || end + 1 != body.c_str() + body.size() ||
                !std::isfinite(value)) {
                return fail("bad float '%s'", body.c_str());
            }
            // The float travels as its bit pattern: 1.5 becomes 0x3FC00000, and encode() writes
            // the words 3FC0 0000.
            u32 bits;
            memcpy(&bits, &value, sizeof bits);
            result.value = bits;
            result.mode = eTalvoMode_Immediate32;
            return true;
        }
        if (!number(body, result.value)) {
            return fail("bad immediate '%s'", body.c_str());
        }
        // The shorter form is chosen when the value allows: #-1 takes one word, #40000 takes two,
        // and #7/32 takes two on request.
        result.mode = !force32 && fitsIn16(result.value) ? eTalvoMode_Immediate16 : eTalvoMode_Immediate32;
        return true;
    }
    if (text[0] == '[') {
        if (text.back() != ']') {
            return fail("unclosed '[' in '%s'", text.c_str());
        }
        const std::string body = trim(text.substr(1, text.size() - 2));
        // The indirect form "[[8]+12]": the inner number goes to value and the one after the inner
        // bracket to indirectOffset, which stays 0 when nothing follows.
        if (!body.empty() && body[0] == '[') {
            const size_t close = body.find(']');
            if (close == std::string::npos || !number(trim(body.substr(1, close - 1)), result.value)) {
                return fail("bad indirect operand '%s'", text.c_str());
            }
            const std::string rest = trim(body.substr(close + 1));
            if (!rest.empty()) {
                if ((rest[0] != '+' && rest[0] != '-') || !number(trim(rest.substr(1)), result.indirectOffset)) {
                    return fail("bad indirect offset '%s'", text.c_str());
                }
                if (rest[0] == '-') {
                    result.indirectOffset = -result.indirectOffset;
                }
            }
            // Both numbers get a single word in the code, so neither has a wide form to fall back
            // on.
            if (!fitsIn16(result.value) || !fitsIn16(result.indirectOffset)) {
                return fail("indirect offsets must fit 16 bits in '%s'", text.c_str());
            }
            result.mode = eTalvoMode_Indirect;
            return true;
        }
        if (!body.empty() && body[0] == '$') {
            // The digits after '$' are read as hexadecimal: [$10] is address 16.
            if (!number("0x" + body.substr(1), result.value)) {
                return fail("bad absolute address '%s'", text.c_str());
            }
            result.mode = eTalvoMode_Absolute;
            return true;
        }
        long long offset = 0;
        // The word must end here or be followed by '+' or a space, so that a longer name beginning
        // with the same letters is not taken for it.
        if (body.compare(0, 4, "data") == 0 && (body.size() == 4 || body[4] == '+' || body[4] == ' ')) {
            // The symbol is built from the name right here, so .program has to come before the
            // first use of [data].
            if (programName.empty()) {
                return fail("'data' needs a .program name");
            }
            const std::string rest = trim(body.substr(4));
            if (!rest.empty() && (rest[0] != '+' || !number(trim(rest.substr(1)), offset))) {
                return fail("bad data offset '%s'", text.c_str());
            }
            // The program's own data is reached through a symbol like the data of others: in a
            // program named door, [data+8] becomes D"__door_data" with offset 8. It is not noted
            // as a reference.
            result.fixupKind = 'D';
            result.fixupSymbol = "__" + programName + "_data";
            result.value = offset;
            result.mode = eTalvoMode_Absolute;
            return true;
        }
        if (symbolReference(body, result.fixupKind, result.fixupSymbol, offset)) {
            noteReference(result.fixupKind, result.fixupSymbol);
            result.value = offset;
            result.mode = eTalvoMode_Absolute;
            return true;
        }
        if (!number(body, result.value)) {
            return fail("bad frame slot '%s'", text.c_str());
        }
        // A bracketed plain number is a slot of the call's frame, in the short form when the
        // number fits and /32 was not asked for.
        result.mode = !force32 && fitsIn16(result.value) ? eTalvoMode_Frame16 : eTalvoMode_Frame32;
        return true;
    }
    if (isIdentifier(text)) {
        result.label = text;
        // The label may still be undefined, so the distance cannot choose the size. One word is
        // assumed, and encode() asks for /32 if the branch turns out too long.
        result.mode = force32 ? eTalvoMode_Immediate32 : eTalvoMode_Immediate16;
        return true;
    }
    return fail("bad operand '%s'", text.c_str());
}

// The game patches a 16-bit site with the symbol's value only while the value, the offset and their sum
// stay below 32767 in size: the address of data or of a native function never does.
bool CAssembler::fixup16Holds(char kind, const std::string& symbol, long long offset)
{
    if (kind == 'D' || kind == 'N') {
        return fail("#%c\"%s\"/16: the address of %s never fits the 16 bits the game patches, and it would refuse the "
                    "program (\"16-bit fixup overflow\"): drop the /16",
                    kind, symbol.c_str(), kind == 'D' ? "data" : "a native function");
    }
    // Both limits are themselves refused: 32766 passes and 32767 does not. The symbol's own value
    // is unknown here, so this checks the offset alone.
    if (offset <= -kMost16BitFixup || offset >= kMost16BitFixup) {
        return fail("#%c\"%s\"%+lld/16: the game holds a 16-bit fixup's offset only from %lld to %lld, and would refuse "
                    "the program (\"16-bit fixup overflow\"): drop the /16",
                    kind, symbol.c_str(), offset, 1 - kMost16BitFixup, kMost16BitFixup - 1);
    }
    return true;
}

// Must count exactly the words that encode() writes for each mode. If the two disagreed, labels,
// branch distances and fixup sites after the first difference would be wrong.
int CAssembler::operandWords(const SInstruction& instruction) const
{
    int words = 0;
    for (const SOperand& op : instruction.operands) {
        words += talvoOperandWords(op.mode);
    }
    return words;
}

// Reads a mnemonic in any case and up to three operands. Operands not given stay in zero mode.
bool CAssembler::instruction(const std::string& text)
{
    const size_t space = text.find_first_of(" \t");
    std::string mnemonic = text.substr(0, space);
    for (char& c : mnemonic) {
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    const std::string rest = space == std::string::npos ? "" : trim(text.substr(space));
    SInstruction result;
    result.line = line;
    // The address is taken before codeSize grows, so it is that of the instruction's first word.
    result.address = codeSize;
    result.opcode = -1;
    std::vector<std::string> parts = splitOperands(rest);
    if (mnemonic == "jmp") {
        // There is no jump opcode of its own: jmp is a branch on equal ints whose label is operand
        // 0, with the two compared operands left at zero, so the test holds every time.
        result.opcode = eTalvoOp_BranchEqualInt;
        if (parts.size() != 1) {
            return fail("jmp takes one label");
        }
    } else if (mnemonic.size() > 2 && mnemonic.compare(0, 2, "op") == 0 &&
               isdigit(static_cast<unsigned char>(mnemonic[2]))) {
        long long value = 0;
        // "op" and a number names an opcode directly, up to the largest the instruction word can
        // hold, even when the mnemonic table has no entry for it.
        if (!number(mnemonic.substr(2), value) || value < 0 || value > kTalvoOpcodeMask) {
            return fail("bad opcode number '%s'", mnemonic.c_str());
        }
        result.opcode = static_cast<int>(value);
    } else {
        for (int i = 0; i < kTalvoOpcodeCount; ++i) {
            if (mnemonic == kMnemonics[i]) {
                result.opcode = i;
                break;
            }
        }
    }
    if (result.opcode < 0) {
        return fail("unknown mnemonic '%s'", mnemonic.c_str());
    }
    if (parts.size() > 3) {
        return fail("at most three operands");
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!operand(parts[i], result.operands[i])) {
            return false;
        }
    }
    // One word for the instruction itself plus its operands: "mov [4], #7" takes 3 words, one for
    // each short operand.
    codeSize += 1 + operandWords(result);
    instructions.push_back(result);
    return true;
}

// Handles a line that starts with a dot. Most of the lines only fill lists here; sizes, labels and
// addresses are checked after the whole listing is read.
bool CAssembler::directive(const std::string& text)
{
    const size_t space = text.find_first_of(" \t");
    const std::string name = text.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : trim(text.substr(space));
    if (name == ".program") {
        if (!isIdentifier(rest)) {
            return fail("bad program name '%s'", rest.c_str());
        }
        programName = rest;
        return true;
    }
    if (name == ".data") {
        // number() writes straight into dataSize, so a later .data line replaces an earlier one.
        if (!number(rest, dataSize) || dataSize < 0) {
            return fail("bad data size '%s'", rest.c_str());
        }
        dataLine = line;
        return true;
    }
    if (name == ".string") {
        size_t position = 0;
        std::string value;
        // An empty errorText means the quotes were at fault; otherwise quoted() has already
        // reported the escape, and that message is kept.
        if (!quoted(rest, position, value, true)) {
            return errorText.empty() ? fail("bad string") : false;
        }
        // The game drops comments as it reads an object file, so the rest of such a string would
        // be lost.
        if (value.find("//") != std::string::npos) {
            return fail("an object file cannot hold \"//\" in a string");
        }
        char address[32];
        snprintf(address, sizeof address, "%zX \"", strings.size() * 4);
        // Measures the whole line: address, space and opening quote, the escaped text, and the
        // closing quote. The first string has the prefix 0 " of 3 characters, so 506 escaped
        // characters still fit: 3 + 506 + 1 = 510.
        const size_t objectLine = strlen(address) + escapeText(value).size() + 1;
        if (objectLine > kMostObjectLineCharacters) {
            return fail("the string takes %zu characters on its line of the object file, and the game reads lines of "
                        "at most %zu (it would refuse the program: \"Corrupt reading STRING\"): shorten it, or split it "
                        "into strings the script joins",
                        objectLine, kMostObjectLineCharacters);
        }
        noteUndrawableCharacters(value);
        strings.push_back(value);
        stringLines.push_back(line);
        return true;
    }
    if (name == ".assume" || name == ".export") {
        if (rest.size() < 2 || !isalpha(static_cast<unsigned char>(rest[0])) || !isspace(static_cast<unsigned char>(rest[1]))) {
            return fail("%s needs a kind letter", name.c_str());
        }
        size_t position = rest.find('"');
        std::string symbol;
        if (position == std::string::npos || !quoted(rest, position, symbol, false)) {
            return fail("%s needs a quoted symbol", name.c_str());
        }
        const std::string valueText = trim(rest.substr(position));
        SExport entry;
        entry.kind = rest[0];
        entry.symbol = symbol;
        entry.value = 0;
        entry.line = line;
        if (!number(valueText, entry.value)) {
            // An export may give a label where the number stands; an assumption has to state its
            // value outright.
            if (name == ".assume" || !isIdentifier(valueText)) {
                return fail("bad value '%s'", valueText.c_str());
            }
            entry.label = valueText;
        }
        if (name == ".assume") {
            assumptions.push_back(entry);
            facts.assumptions.push_back({static_cast<char>(toupper(static_cast<unsigned char>(entry.kind))), symbol,
                                         line, entry.value});
            return true;
        }
        return addExport(entry);
    }
    if (name == ".init") {
        if (programName.empty()) {
            return fail(".init needs a .program name");
        }
        if (!isIdentifier(rest)) {
            return fail("bad label '%s'", rest.c_str());
        }
        // Shorthand for a code export with a fixed symbol: in a program named door, ".init start"
        // exports "void __door_init()" at the label start.
        return addExport({'C', "void __" + programName + "_init()", rest, 0, line});
    }
    return fail("unknown directive '%s'", name.c_str());
}

// The game matches symbols in any case, and refuses a program that exports one twice.
bool CAssembler::addExport(const SExport& entry)
{
    // The kind is left out of the comparison, so a data export and a code export with the same
    // symbol clash as well.
    for (const SExport& earlier : exports) {
        if (strcasecmp(earlier.symbol.c_str(), entry.symbol.c_str()) == 0) {
            return fail("\"%s\" is exported twice (first on line %d): the game refuses a program that exports a "
                        "symbol twice", entry.symbol.c_str(), earlier.line);
        }
    }
    exports.push_back(entry);
    // A numeric value is the export's own (a member, class size or integer); a label's is the code's.
    facts.exports.push_back({static_cast<char>(toupper(static_cast<unsigned char>(entry.kind))), entry.symbol, line,
                             entry.label.empty() ? entry.value : 0});
    return true;
}

// Keeps one entry per kind and name, with the line of the first reference. The names are compared
// exactly, so two spellings in different case are two entries.
void CAssembler::noteReference(char kind, const std::string& symbol)
{
    for (const STalvoSymbol& earlier : facts.references) {
        if (earlier.kind == kind && earlier.name == symbol) {
            return;
        }
    }
    facts.references.push_back({kind, symbol, line, 0});
}

// " // line N" for a line of the object file that comes from that line of the listing, when the object
// file notes its listing; nothing when the note would make the line longer than the game reads.
std::string CAssembler::lineNote(int listingLine, size_t lineLength) const
{
    if (listingName.empty() || listingLine <= 0) {
        return "";
    }
    const std::string note = " // line " + std::to_string(listingLine);
    return lineLength + note.size() < 500 ? note : "";
}

// The argument words of a native's declaration ("void f{@CActor}(string,vector,int)"), each a position
// in the call's frame counted from its base: the result first (none for void, 12 bytes for a vector,
// else 4), then the object of a member, then the arguments, 12 bytes for a vector and 4 for the others.
std::vector<std::pair<long long, std::string>> argumentSlots(const std::string& declaration)
{
    std::vector<std::pair<long long, std::string>> slots;
    const size_t open = declaration.find('(');
    const size_t space = declaration.find(' ');
    // A text without this shape, a result type, a space and a closing bracket at the end, gives no
    // slots, and the caller then records nothing for the call.
    if (open == std::string::npos || space == std::string::npos || space > open || declaration.back() != ')') {
        return slots;
    }
    const auto wordSize = [](const std::string& type) {
        return strcasecmp(type.c_str(), "vector") == 0 ? 12 : 4;
    };
    const std::string result = declaration.substr(0, space);
    long long offset = result == "void" ? 0 : wordSize(result);
    // A brace before the bracket marks a member, whose object takes 4 bytes. For "void
    // f{@CActor}(string,vector,int)" the string is at 4, the vector at 8 and the int at 20.
    if (declaration.find('{') < open) {
        offset += 4;
    }
    std::string argument;
    int depth = 0;
    for (size_t i = open + 1; i < declaration.size(); ++i) {
        const char c = declaration[i];
        // The closing bracket of the declaration ends the last argument just as a comma ends the
        // others; a comma inside nested brackets stays in its argument.
        if ((c == ',' || c == ')') && depth == 0) {
            // An empty list "()" reaches this point with nothing collected and adds no slot.
            if (!trim(argument).empty()) {
                slots.emplace_back(offset, trim(argument));
                offset += wordSize(trim(argument));
            }
            argument.clear();
            continue;
        }
        depth += c == '(' ? 1 : (c == ')' ? -1 : 0);
        argument += c;
    }
    return slots;
}

// Which string and whole-number constants reach a native as arguments: those moved into an argument's
// frame slot in the run of instructions before the call, with no label (a jump could arrive there with
// other slots) and no other write to the slot between them.
void CAssembler::findConstantArguments()
{
    std::set<int> labelAddresses;
    for (const auto& label : labels) {
        labelAddresses.insert(label.second);
    }
    const std::string dataSymbol = "__" + programName + "_data";
    // Frame slot, as a byte offset, to the index of the string last moved there; slotNumber does
    // the same for whole numbers.
    std::map<long long, size_t> slotText;
    std::map<long long, long long> slotNumber;
    for (const SInstruction& instruction : instructions) {
        if (labelAddresses.count(instruction.address) != 0) {
            slotText.clear();
            slotNumber.clear();
        }
        const SOperand& target = instruction.operands[0];
        const SOperand& base = instruction.operands[2];
        if (instruction.opcode == eTalvoOp_Call) {
            // The slots can be worked out only when the native is named by its symbol and the base
            // of its frame is a plain number, not something patched at load.
            if (target.fixupKind == 'N' && base.mode == eTalvoMode_Immediate16 && base.fixupKind == 0) {
                const std::vector<std::pair<long long, std::string>> slots = argumentSlots(target.fixupSymbol);
                for (size_t i = 0; i < slots.size(); ++i) {
                    // The positions in the declaration count from the call's base: with base 32,
                    // an argument at 4 lies in the caller's slot 36.
                    const long long slot = base.value + slots[i].first;
                    const auto text = slotText.find(slot);
                    if (text != slotText.end() && strcasecmp(slots[i].second.c_str(), "string") == 0) {
                        facts.stringArguments.push_back({target.fixupSymbol, static_cast<int>(i),
                                                         strings[text->second], instruction.line,
                                                         static_cast<int>(text->second * 4),
                                                         stringLines[text->second]});
                    }
                    const auto number = slotNumber.find(slot);
                    if (number != slotNumber.end() && slots[i].second == "int") {
                        facts.intArguments.push_back({target.fixupSymbol, static_cast<int>(i), number->second,
                                                      instruction.line});
                    }
                }
            }
            // What the call leaves in these slots is not known here, so nothing from before it may
            // count for the next call.
            slotText.clear();
            slotNumber.clear();
            continue;
        }
        if (target.mode != eTalvoMode_Frame16 && target.mode != eTalvoMode_Frame32) {
            continue;
        }
        const int words = instruction.opcode == eTalvoOp_MoveVector ? 3 : 1;
        for (int word = 0; word < words; ++word) {
            // The old constants go before a new one is stored; a vector move to slot 8 clears 8,
            // 12 and 16.
            slotText.erase(target.value + 4 * word);
            slotNumber.erase(target.value + 4 * word);
        }
        if (instruction.opcode != eTalvoOp_MoveWord) {
            continue;
        }
        const SOperand& source = instruction.operands[1];
        // Reading a word of the program's own data yields a string constant when it lies among the
        // first strings.size() words: [data+8] is string 2. Other offsets are ordinary variables.
        if (source.mode == eTalvoMode_Absolute && source.fixupKind == 'D' && source.fixupSymbol == dataSymbol &&
            source.value >= 0 && source.value % 4 == 0 && static_cast<size_t>(source.value / 4) < strings.size()) {
            slotText[target.value] = static_cast<size_t>(source.value / 4);
        }
        // A 32-bit word moved as it stands is the int the native reads.
        if (source.fixupKind == 0 && (source.mode == eTalvoMode_Zero || source.mode == eTalvoMode_One ||
                                      source.mode == eTalvoMode_Immediate16 || source.mode == eTalvoMode_Immediate32)) {
            const long long word = source.mode == eTalvoMode_One ? 1 : source.value;
            // Going through 32 bits gives the number as the native sees it: #0xFFFFFFFF is
            // recorded as -1.
            slotNumber[target.value] = static_cast<s32>(static_cast<u32>(word));
        }
    }
}

// Handles one listing line, or what is left of it after a label. Blank lines and pure comments
// count as success.
bool CAssembler::statement(std::string text)
{
    text = trim(stripComment(text));
    if (text.empty()) {
        return true;
    }
    if (text[0] == '.') {
        return directive(text);
    }
    const size_t colon = text.find(':');
    // The colon has to come before any quote, so one inside a quoted symbol does not make a label.
    // With no quote on the line, find returns the largest position and the test holds.
    if (colon != std::string::npos && text.find('"') > colon && isIdentifier(trim(text.substr(0, colon)))) {
        const std::string label = trim(text.substr(0, colon));
        if (labels.count(label) != 0) {
            return fail("label '%s' defined twice", label.c_str());
        }
        labels[label] = codeSize;
        // What follows the label is read as a statement of its own, so a line can hold several
        // labels and then an instruction.
        return statement(text.substr(colon + 1));
    }
    return instruction(text);
}

// Groups the sites by symbol, since the object file names a symbol once and lists its sites below
// it.
void CAssembler::addFixup(char kind, const std::string& symbol, int address, bool is16Bit, int siteLine)
{
    const std::pair<char, std::string> key(kind, symbol);
    if (fixups.count(key) == 0) {
        fixupOrder.push_back(key);
    }
    fixups[key].push_back({address, is16Bit, siteLine});
}

// Second step, run once all labels and the data size are known. It writes the code lines into code
// and fills the fixups that run() prints after them.
bool CAssembler::encode(std::string& code)
{
    char buffer[128];
    for (const SInstruction& instruction : instructions) {
        line = instruction.line;
        int modes[3];
        std::vector<u16> words;
        for (int i = 0; i < 3; ++i) {
            const SOperand& op = instruction.operands[i];
            modes[i] = op.mode;
            long long value = op.value;
            if (!op.label.empty()) {
                const auto found = labels.find(op.label);
                if (found == labels.end()) {
                    return fail("unknown label '%s'", op.label.c_str());
                }
                // Distances count from the first word of the branching instruction, not from the
                // one after it: from address 50 to a label at 40 is -10, written FFF6.
                value = found->second - instruction.address;
                if (op.mode == eTalvoMode_Immediate16 && !fitsIn16(value)) {
                    return fail("branch to '%s' needs /32", op.label.c_str());
                }
            }
            // The instruction word comes first, then the operand words so far: for an instruction
            // at 16 with one operand word already written, the next operand starts at 18.
            const int siteAddress = instruction.address + 1 + static_cast<int>(words.size());
            if (op.fixupKind != 0) {
                // The site is recorded before the words are added, so it points at the operand's
                // first word, the high half of a 32-bit one.
                addFixup(op.fixupKind, op.fixupSymbol, siteAddress, op.mode == eTalvoMode_Immediate16, instruction.line);
            }
            switch (op.mode) {
                case eTalvoMode_Immediate16:
                case eTalvoMode_Frame16:
                    if (!fitsIn16(value)) {
                        return fail("operand value %lld does not fit 16 bits", value);
                    }
                    words.push_back(static_cast<u16>(value));
                    break;
                case eTalvoMode_Immediate32:
                case eTalvoMode_Absolute:
                case eTalvoMode_Frame32:
                    // The high word goes first: 70000 is 0x11170 and gives 0001 1170. Negative
                    // values come out in two's complement, so -2 gives FFFF FFFE.
                    words.push_back(static_cast<u16>((static_cast<u64>(value) >> 16) & 0xFFFF));
                    words.push_back(static_cast<u16>(value & 0xFFFF));
                    break;
                case eTalvoMode_Indirect:
                    words.push_back(static_cast<u16>(value));
                    words.push_back(static_cast<u16>(op.indirectOffset));
                    break;
                // Zero and one are told by the mode bits alone and take no words.
                default:
                    break;
            }
        }
        for (int i = 0; i < 3; ++i) {
            // Checked here and not while reading, because .data or the export that gives a symbol
            // its offset may come further down the listing.
            if (!dataOperandInside(instruction, i)) {
                return false;
            }
        }
        const u16 word = talvoMakeInstruction(instruction.opcode, modes[0], modes[1], modes[2]);
        snprintf(buffer, sizeof buffer, "%X : %04X", instruction.address, word);
        std::string codeLine = buffer;
        for (u16 operandWord : words) {
            snprintf(buffer, sizeof buffer, " %04X", operandWord);
            codeLine += buffer;
        }
        // The game keeps each instruction's line, so a stop in play names where the listing says it.
        code += codeLine + lineNote(instruction.line, codeLine.size()) + "\n";
    }
    return true;
}

// An operand at a fixed place in the program's data ([data+N], or a data symbol the listing exports,
// plus an offset) touches its bytes there: past the end of the segment they are the next program's, which
// the instruction would read or overwrite in silence.
bool CAssembler::dataOperandInside(const SInstruction& instruction, int position)
{
    const SOperand& op = instruction.operands[position];
    // Covers memory operands alone; an immediate that takes the address of data, such as #D"x",
    // touches nothing by itself.
    if (op.mode != eTalvoMode_Absolute || op.fixupKind != 'D') {
        return true;
    }
    long long base = 0;
    std::string written = "[data+" + std::to_string(op.value) + "]";
    if (op.fixupSymbol != "__" + programName + "_data") {
        const SExport* own = nullptr;
        for (const SExport& entry : exports) {
            if (toupper(static_cast<unsigned char>(entry.kind)) == 'D' && entry.label.empty() &&
                strcasecmp(entry.symbol.c_str(), op.fixupSymbol.c_str()) == 0) {
                own = &entry;
            }
        }
        // A data symbol the listing does not export lies in another program, whose size is not
        // known here.
        if (own == nullptr) {
            return true;
        }
        base = own->value;
        written = "[D\"" + op.fixupSymbol + "\"" + (op.value < 0 ? "" : "+") + std::to_string(op.value) + "]";
    }
    // An opcode given by a number beyond the table has no known size; it counts as 0 bytes, so
    // only its starting offset is checked.
    const long long bytes = instruction.opcode < kTalvoOpcodeCount ? kTalvoOperandBytes[instruction.opcode][position] : 0;
    const long long first = base + op.value;
    // The end may touch the segment's end: with 16 bytes of data, a 12-byte vector at 4 ends at 16
    // and passes, while at 8 it would end at 20 and fails.
    if (first >= 0 && first + bytes <= dataSize) {
        return true;
    }
    line = instruction.line;
    const std::string declared = dataLine > 0 ? " (.data on line " + std::to_string(dataLine) + ")" : "";
    return fail("%s takes %lld bytes at offset %lld of the program's data, which holds %lld bytes%s: the instruction "
                "would reach another program's data; make .data larger or correct the offset",
                written.c_str(), bytes, first, dataSize, declared.c_str());
}

// A code export lies in the program's code or just past its end, a data export on a word of its data
// segment or just past its end: the game refuses any other ("EXPORT ... lies outside the program").
bool CAssembler::exportInside(const SExport& entry, long long value)
{
    const char kind = static_cast<char>(toupper(static_cast<unsigned char>(entry.kind)));
    // Unsigned on purpose for the checks: a negative value turns into a huge one, -4 into
    // FFFFFFFC, and fails the upper limit without a test of its own. Kinds other than C and D are
    // not limited here.
    const u32 at = static_cast<u32>(value);
    line = entry.line;
    if (kind == 'C' && at > static_cast<u32>(codeSize)) {
        return fail("the code export \"%s\" at %X lies outside the program's %d words of code, and the game would "
                    "refuse the program: export a label or an address of the code",
                    entry.symbol.c_str(), at, codeSize);
    }
    if (kind == 'D' && (at > static_cast<u64>(dataSize) || (at & 3) != 0)) {
        return fail("the data export \"%s\" at %X is no word of the program's %lld bytes of data, and the game "
                    "would refuse the program: export an offset in the data that is a multiple of 4",
                    entry.symbol.c_str(), at, dataSize);
    }
    return true;
}

// Reads, checks sizes, encodes, then writes the sections. The order matters: the header needs the
// final sizes and the fixups exist only after encode(). After a false return out may hold part of
// a file, so callers must go by the result.
bool CAssembler::run(const std::string& listing, std::string& out, std::string& error)
{
    size_t start = 0;
    // The "<=" lets a listing without a final newline, or an empty one, have its last line read;
    // after a final newline it reads one more, empty line, which does nothing.
    while (start <= listing.size()) {
        size_t end = listing.find('\n', start);
        if (end == std::string::npos) {
            end = listing.size();
        }
        ++line;
        if (!statement(listing.substr(start, end - start))) {
            error = errorText;
            return false;
        }
        start = end + 1;
    }
    // One 4-byte word of data for each string, whatever the length of its text.
    const long long stringBytes = 4 * static_cast<long long>(strings.size());
    if (dataSize < 0) {
        dataSize = stringBytes;
    }
    if (dataSize < stringBytes) {
        error = "the data segment is smaller than its string constants";
        return false;
    }
    if (dataSize > kMostDataBytes) {
        // Without a .data line the size came from the strings, so there is at least one string
        // here and the last of them is the line to blame.
        line = dataLine > 0 ? dataLine : stringLines.back();
        fail("the data segment of %lld bytes is more than the script machine holds for a program (%lld bytes, which "
             "the programs loaded with it share), and the game would refuse the program (\"Can't allocate %lld bytes "
             "from VM data heap\"): make it smaller",
             dataSize, kMostDataBytes, dataSize);
        error = errorText;
        return false;
    }
    std::string code;
    if (!encode(code)) {
        error = errorText;
        return false;
    }
    facts.programName = programName;
    findConstantArguments();
    char buffer[700];
    out.clear();
    // The game strips comments as it reads: the note is there for its refusal of the program to name
    // the listing and the line a symbol comes from.
    if (!listingName.empty()) {
        out += "// assembled from " + listingName + "\n";
    }
    // Both sizes are decimal, data in bytes and code in words, while the addresses in the sections
    // below are hexadecimal.
    snprintf(buffer, sizeof buffer, "1\n%lld\n%d\n", dataSize, codeSize);
    out += buffer;
    out += "BEGIN STRINGS\n";
    for (size_t i = 0; i < strings.size(); ++i) {
        // The byte offset of the string's word in hexadecimal: the fifth string, i = 4, is at 10.
        snprintf(buffer, sizeof buffer, "%zX \"", i * 4);
        out += buffer + escapeText(strings[i]) + "\"\n";
    }
    out += "END STRINGS\nBEGIN ASSUMPTIONS\n";
    for (const SExport& assumption : assumptions) {
        snprintf(buffer, sizeof buffer, "%c \"%s\" %lld", assumption.kind, assumption.symbol.c_str(), assumption.value);
        out += buffer + lineNote(assumption.line, strlen(buffer)) + "\n";
    }
    out += "END ASSUMPTIONS\nBEGIN EXPORTS\n";
    for (const SExport& entry : exports) {
        long long value = entry.value;
        if (!entry.label.empty()) {
            // Labels are looked up now because an export may stand above the label it names.
            const auto found = labels.find(entry.label);
            if (found == labels.end()) {
                line = entry.line;
                fail("unknown label '%s'", entry.label.c_str());
                error = errorText;
                return false;
            }
            value = found->second;
        }
        if (!exportInside(entry, value)) {
            error = errorText;
            return false;
        }
        snprintf(buffer, sizeof buffer, "%c %X \"%s\"", entry.kind, static_cast<unsigned>(value),
                 entry.symbol.c_str());
        out += buffer + lineNote(entry.line, strlen(buffer)) + "\n";
    }
    out += "END EXPORTS\nBEGIN CODE\n" + code + "END CODE\nBEGIN FIXUPS\n";
    for (const auto& key : fixupOrder) {
        const std::vector<SFixupSite>& sites = fixups[key];
        snprintf(buffer, sizeof buffer, "%c \"%s\"", key.first, key.second.c_str());
        // A key enters fixupOrder together with its first site, so the list is not empty and
        // front() gives the symbol's first use.
        out += buffer + lineNote(sites.front().line, strlen(buffer)) + "\n";
        for (const SFixupSite& site : sites) {
            // A short site at word 18 is written as @12.16, a full one as @12.
            snprintf(buffer, sizeof buffer, site.is16Bit ? "@%X.16" : "@%X", site.address);
            out += buffer + lineNote(site.line, strlen(buffer)) + "\n";
        }
    }
    out += "END FIXUPS\nEND PROGRAM\n";
    return true;
}

}  // namespace

// listingName is read from assembly, and the rest of it is filled in. Warnings and facts are
// copied after a failure too, holding what was gathered up to that point.
bool assembleTalvo(const std::string& listing, STalvoAssembly& assembly, std::string& error)
{
    CAssembler assembler;
    assembler.listingName = assembly.listingName;
    const bool assembled = assembler.run(listing, assembly.objectFile, error);
    assembly.warnings = assembler.warnings;
    assembly.facts = assembler.facts;
    return assembled;
}

// For callers that want just the object file. It leaves the listing name at its default, and
// warnings may be null when they are not wanted.
bool assembleTalvo(const std::string& listing, std::string& objectFile, std::string& error,
                   std::vector<std::string>* warnings)
{
    STalvoAssembly assembly;
    const bool assembled = assembleTalvo(listing, assembly, error);
    objectFile = assembly.objectFile;
    if (warnings != nullptr) {
        *warnings = assembly.warnings;
    }
    return assembled;
}

// Gives null for numbers outside the table, which a listing can produce with the "op" form, so
// callers have to test the result.
const char* talvoMnemonic(int opcode)
{
    return opcode >= 0 && opcode < kTalvoOpcodeCount ? kMnemonics[opcode] : nullptr;
}
