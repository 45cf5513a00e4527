// Assembles action listings (see action_listing.h).
#include "tools/lib/swf/action_listing.h"

#include "sdk/types.h"
#include "tools/lib/source/command_line.h"

#include <cstring>
#include <map>
#include <sstream>
#include <vector>

namespace {

// Low byte first: 0x1234 becomes 34 12. Bits above the low 16 are dropped.
void putU16(std::string& out, size_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

// The line's words; a quoted word keeps its spaces (and loses its quotes, marked by a leading '"').
bool words(const std::string& line, std::vector<std::string>& out)
{
    size_t at = 0;
    while (at < line.size()) {
        if (line[at] == ' ' || line[at] == '\t' || line[at] == '\r') {
            ++at;
        } else if (line[at] == '"') {
            const size_t close = line.find('"', at + 1);
            if (close == std::string::npos) {
                return false;
            }
            // The copy starts at the opening quote, which is how pushItem tells the text "true"
            // from the value true.
            out.push_back(line.substr(at, close - at));
            at = close + 1;
        } else {
            const size_t end = line.find_first_of(" \t\r", at);
            out.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? line.size() : end;
        }
    }
    return true;
}

// Appends one pushed value as a type byte and its data; null and undefined are the type byte
// alone. The item must not be empty, since its first character is read at once.
bool pushItem(const std::string& item, std::string& out)
{
    if (item[0] == '"') {
        out += '\0';
        out += item.substr(1);
        out += '\0';
    } else if (item == "true" || item == "false") {
        out += '\x05';
        out += static_cast<char>(item == "true" ? 1 : 0);
    } else if (item == "null" || item == "undefined") {
        out += item == "null" ? '\x02' : '\x03';
    } else {
        double number = 0;
        if (!parseRealNumber(item, -1e15, 1e15, number)) {
            return false;
        }
        // A double is stored as two little-endian words, the high word first.
        u64 bits;
        memcpy(&bits, &number, sizeof bits);
        out += '\x06';
        // For example 1.0, whose bits are 0x3FF0000000000000, gives 06, then 00 00 F0 3F, then
        // four zero bytes.
        for (int word = 1; word >= 0; --word) {
            const u32 half = static_cast<u32>(bits >> (32 * word));
            for (int i = 0; i < 4; ++i) {
                out += static_cast<char>((half >> (8 * i)) & 0xFF);
            }
        }
    }
    return true;
}

// A branch still waiting for its offset, since its label may stand further down the listing.
struct SBranch {
    size_t offsetAt;  // where the offset goes; it counts from the two bytes after it
    std::string label;
    int line;
};

// Reads the listing once, writing records as it goes and leaving zeros for branch offsets, which
// resolve fills in when a block ends. A function calls block again on the same stream and line
// counter, so nesting follows the recursion.
class CAssembler {
public:
    explicit CAssembler(std::istringstream& lines) : m_lines(lines) {}

    // Assembles up to the "end" that closes a function (or the listing's end at the top).
    bool block(std::string& code, bool inFunction, std::string& error)
    {
        // Labels and branches belong to one block. A function can reuse a label name of the code
        // around it, but no branch crosses its border, and positions count from the start of the
        // block's own code.
        std::map<std::string, size_t> labels;
        std::vector<SBranch> branches;
        std::string line;
        while (std::getline(m_lines, line)) {
            ++m_number;
            // A mark counts as a comment only when no quote stands before it, so push "a;b" keeps
            // its semicolon.
            const size_t comment = line.find_first_of("#;");
            if (comment != std::string::npos && line.find('"') > comment) {
                line.resize(comment);
            }
            std::vector<std::string> w;
            if (!words(line, w)) {
                return fail(error, "a quote is not closed");
            }
            if (w.empty()) {
                continue;
            }
            if (w[0] == "end") {
                if (!inFunction) {
                    return fail(error, "'end' without a function");
                }
                return resolve(code, labels, branches, error);
            }
            if (!action(w, code, labels, branches, error)) {
                return false;
            }
        }
        if (inFunction) {
            return fail(error, "a function is not closed with 'end'");
        }
        return resolve(code, labels, branches, error);
    }

private:
    bool fail(std::string& error, const std::string& why)
    {
        // The first reason stands; a later call can't replace it. That is why assembleActions
        // empties the error before it begins.
        if (error.empty()) {
            error = "line " + std::to_string(m_number) + ": " + why;
        }
        return false;
    }

    bool resolve(std::string& code, const std::map<std::string, size_t>& labels, const std::vector<SBranch>& branches,
                 std::string& error)
    {
        for (const SBranch& b : branches) {
            const auto found = labels.find(b.label);
            if (found == labels.end()) {
                // The counter has reached the end of the block by now, so it is set back to make
                // the message name the branch's own line.
                m_number = b.line;
                return fail(error, "no label '" + b.label + "'");
            }
            // A label directly before its own jump shows the count: the label is at 0 and the
            // offset field at 3, after the action byte and the two length bytes, so the offset is
            // 0 - 5 = -5.
            const long offset = static_cast<long>(found->second) - static_cast<long>(b.offsetAt + 2);
            if (offset < -32768 || offset > 32767) {
                m_number = b.line;
                return fail(error, "the branch to '" + b.label + "' is too far");
            }
            code[b.offsetAt] = static_cast<char>(offset & 0xFF);
            code[b.offsetAt + 1] = static_cast<char>((offset >> 8) & 0xFF);
        }
        return true;
    }

    bool action(const std::vector<std::string>& w, std::string& code, std::map<std::string, size_t>& labels,
                std::vector<SBranch>& branches, std::string& error)
    {
        // These actions are a single byte with no length or data after it, so any further word on
        // the line is refused.
        static const std::map<std::string, char> kSimple = {
            {"pop", 0x17},       {"dup", 0x4C},       {"not", 0x12},       {"add", 0x47},        {"sub", 0x0B},
            {"mul", 0x0C},       {"div", 0x0D},       {"mod", 0x3F},       {"eq", 0x49},         {"lt", 0x48},
            {"return", 0x3E},    {"getvar", 0x1C},    {"setvar", 0x1D},    {"local", 0x3C},      {"getmember", 0x4E},
            {"setmember", 0x4F}, {"callfunc", 0x3D},  {"callmethod", 0x52},
        };
        const std::string& op = w[0];
        const auto simple = kSimple.find(op);
        if (simple != kSimple.end()) {
            if (w.size() != 1) {
                return fail(error, "'" + op + "' takes nothing");
            }
            code += simple->second;
            return true;
        }
        if (op == "push") {
            // Items are gathered apart because their total length is written before them, and so
            // that a bad item adds nothing to the code.
            std::string items;
            for (size_t i = 1; i < w.size(); ++i) {
                if (w[i].empty() || !pushItem(w[i], items)) {
                    return fail(error, "'" + w[i] + "' is not a number, \"text\", true, false, null or undefined");
                }
            }
            if (w.size() < 2 || items.size() > 0xFFFF) {
                return fail(error, "a push needs 1 to a record's worth of items");
            }
            code += '\x96';
            putU16(code, items.size());
            code += items;
            return true;
        }
        if (op == "label" || op == "jump" || op == "if") {
            if (w.size() != 2) {
                return fail(error, "'" + op + "' needs a label");
            }
            if (op == "label") {
                if (labels.count(w[1]) != 0) {
                    return fail(error, "label '" + w[1] + "' is there twice");
                }
                // A label writes no bytes; it marks where the next record will start, or the end
                // of the block if none follows.
                labels[w[1]] = code.size();
                return true;
            }
            code += op == "jump" ? '\x99' : '\x9D';
            putU16(code, 2);
            // Noted after the action byte and length are written, so the position is exactly that
            // of the two placeholder bytes added next.
            branches.push_back(SBranch{code.size(), w[1], m_number});
            putU16(code, 0);
            return true;
        }
        if (op == "function") {
            // The word count includes "function" and the name, so 66 words are 64 parameters.
            if (w.size() < 2 || w.size() > 66) {
                return fail(error, "a function needs a name (or -) and at most 64 parameters");
            }
            // Assembling the body moves the counter to its "end" line, so the opening line is kept
            // for the length message.
            const int opened = m_number;
            std::string body;
            // This reads through the matching "end", so the outer block carries on with the line
            // after it. The body's branches are already resolved when it returns.
            if (!block(body, true, error)) {
                return false;
            }
            if (body.size() > 0xFFFF) {
                m_number = opened;
                return fail(error, "the function's body is longer than 65535 bytes");
            }
            // The name and each parameter end in a zero byte, and "-" leaves an empty name. The
            // parameter count stands between them, the body's length last.
            std::string record = (w[1] == "-" ? std::string() : w[1]) + std::string(1, '\0');
            putU16(record, w.size() - 2);
            for (size_t i = 2; i < w.size(); ++i) {
                record += w[i] + std::string(1, '\0');
            }
            putU16(record, body.size());
            code += '\x9B';
            // The record's length covers the header alone; the body follows it and is measured by
            // the length inside the header. Both lie in the outer code, so an outer branch across
            // the function counts them too.
            putU16(code, record.size());
            code += record + body;
            return true;
        }
        return fail(error, "unknown action '" + op + "'");
    }

    std::istringstream& m_lines;
    int m_number = 0;
};

}  // namespace

bool assembleActions(const std::string& listing, std::string& code, std::string& error)
{
    std::istringstream lines(listing);
    code.clear();
    error.clear();
    return CAssembler(lines).block(code, false, error);
}
