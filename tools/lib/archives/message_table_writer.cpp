/*
 * Converts key and text pairs into a binary message table, and reads such pairs from an editable
 * text. The parser only splits and unescapes lines; the limits on count, duplicates and zero bytes
 * are applied when the table is built. The builder works on a sorted copy, so callers may pass
 * entries in any order.
 */
#include "tools/lib/archives/message_table_writer.h"

#include "tools/lib/archives/pod_writer.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace {

constexpr size_t kMaxEntries = 1024;

// The string, its terminator and zeros up to a multiple of 4.
void appendPadded(std::string& bytes, const std::string& text)
{
    // The terminator is added before rounding, so "abc" takes 4 bytes and "abcd" takes 8. Rounding
    // applies to the whole buffer, which must be aligned already; the body starts empty, so it is.
    bytes += text;
    bytes += '\0';
    bytes.resize((bytes.size() + 3) & ~static_cast<size_t>(3), '\0');
}

bool unescape(const std::string& in, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
        // A backslash at the end of the input has nothing to escape and fails, as does an unknown
        // escape. The output then holds only the part read so far.
        if (++i == in.size()) {
            return false;
        }
        switch (in[i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        default: return false;
        }
    }
    return true;
}

}  // namespace

bool buildMessageTable(const MessageList& messages, int doubleByteFlag, std::string& table, std::string& error)
{
    if (messages.size() > kMaxEntries) {
        error = "a message table holds at most 1024 entries";
        return false;
    }
    MessageList sorted = messages;
    // strcmp compares bytes as unsigned values. Sorting also puts equal keys side by side, which
    // the duplicate check below depends on.
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return strcmp(a.first.c_str(), b.first.c_str()) < 0; });
    size_t block = 0;
    std::string body;
    for (size_t i = 0; i < sorted.size(); ++i) {
        const std::string& key = sorted[i].first;
        if (i > 0 && key == sorted[i - 1].first) {
            error = "the key '" + key + "' is given twice";
            return false;
        }
        if (key.find('\0') != std::string::npos || sorted[i].second.find('\0') != std::string::npos) {
            error = "keys and texts hold no zero bytes";
            return false;
        }
        // Counts strings and terminators without padding: "ab" with "cdef" adds 3 + 5 = 8 here,
        // though the body grows by 4 + 8 = 12.
        block += key.size() + 1 + sorted[i].second.size() + 1;
        appendPadded(body, key);
        appendPadded(body, sorted[i].second);
    }
    // The output is cleared only after every entry has passed, so a failed call leaves the
    // caller's table as it was.
    table.clear();
    appendLittle32(table, 1);
    appendLittle32(table, static_cast<unsigned>(doubleByteFlag));
    appendLittle32(table, static_cast<unsigned>(sorted.size()));
    appendLittle32(table, static_cast<unsigned>(block));
    table += body;
    return true;
}

bool parseMessageText(const std::string& text, MessageList& messages, std::string& error)
{
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // Only the first tab separates; later ones stay in the text. The text may be empty, but a
        // line without a tab is an error.
        const size_t tab = line.find('\t');
        std::string key;
        std::string message;
        if (tab == std::string::npos || !unescape(line.substr(0, tab), key) || !unescape(line.substr(tab + 1), message)) {
            error = "line " + std::to_string(number) + ": expected KEY<tab>TEXT with the escapes \\n, \\t and \\\\";
            return false;
        }
        // Pairs are added to what the list already holds, and those read before a bad line remain
        // there after a failure.
        messages.emplace_back(key, message);
    }
    return true;
}
