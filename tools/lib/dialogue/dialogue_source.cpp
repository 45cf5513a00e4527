/*
 * Turns the readable dialogue source into lists of lines and sound events, packs the lines into
 * the game's binary database, and proves the result by loading it with the game's own reader.
 * Parsing comes first: each source line is stripped of its comment, split into words, checked for
 * name, length and clashes, and then stored with its line number. The builder and the read-back
 * check both take the parsed lines, and the check also takes the builder's bytes. The first
 * failure ends a parse or a check with a message, while text the fonts lack only adds a warning.
 */
#include "tools/lib/dialogue/dialogue_source.h"

#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"
#include "kits/sound/ak_sound_engine.h"
#include "platform/sound/dialog_database.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "tools/lib/archives/pod_writer.h"
#include "tools/lib/game/game_registry.h"
#include "tools/lib/source/source_words.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

namespace {

const size_t kMostNameCharacters = 255;
// Whole milliseconds in the kit's 31 bits.
const double kMostSeconds = 2147483.0;

std::string lineText(int line)
{
    return "line " + std::to_string(line) + ": ";
}

// The line without its comment: '#' outside double quotes.
std::string withoutComment(const std::string& line)
{
    // Each quote flips the state and there is no escape, so in: line A 1 "no #1" # note, the first
    // '#' stays and the second cuts. After an unclosed quote, a later '#' counts as text.
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            quoted = !quoted;
        } else if (line[i] == '#' && !quoted) {
            return line.substr(0, i);
        }
    }
    return line;
}

std::string trimmed(const std::string& text)
{
    // The '\r' matters for sources with CRLF line ends: std::getline splits at '\n' alone and
    // would leave it at the end of the text.
    const size_t first = text.find_first_not_of(" \t\r");
    return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// What follows the first count words of the line, trimmed.
std::string restAfter(const std::string& line, int count)
{
    // Each pass skips the blanks and then one word, leaving the position on the blank after it.
    // With count 3, "line A 1.5  Hi  there" gives "Hi  there": the blanks inside the text survive,
    // which joining the split words would lose. A line that ends within the counted words gives an
    // empty string.
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        at = line.find_first_not_of(" \t", at);
        at = line.find_first_of(" \t", at);
        if (at == std::string::npos) {
            return "";
        }
    }
    return trimmed(line.substr(at));
}

bool namesWell(const std::string& kind, const std::string& name, std::string& error)
{
    if (name.size() > kMostNameCharacters) {
        error = "the " + kind + " \"" + name.substr(0, 40) + "...\" has " + std::to_string(name.size()) +
                " characters, more than the 255 a tag or event takes: shorten it";
        return false;
    }
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    for (const char c : name) {
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') {
            error = "the " + kind + " \"" + name + "\" holds '" + std::string(1, c) + "': a tag or event name is letters, "
                    "digits, '_', '-' and '.'";
            return false;
        }
    }
    return true;
}

// Seconds as whole milliseconds; "-" gives -1.
bool readLength(const std::string& word, int& milliseconds, std::string& error)
{
    // The -1 is tested later: a line of dialogue with it gets no bank event, while a plain event
    // is stored with it.
    if (word == "-") {
        milliseconds = -1;
        return true;
    }
    double seconds = 0.0;
    // The second test looks at the rounded value, so 0.0004 seconds, above 0 but rounding to 0 ms,
    // is refused, while 0.0006 becomes 1 ms. The upper bound gives 2,147,483,000 ms, which still
    // fits an int.
    if (!parseRealNumber(word, 0.0, kMostSeconds, seconds) || std::lround(seconds * 1000.0) < 1) {
        error = "the length \"" + word + "\" is no number of seconds above 0 and at most 2147483 (whole milliseconds, "
                "as the sound kit keeps it), nor \"-\"";
        return false;
    }
    milliseconds = static_cast<int>(std::lround(seconds * 1000.0));
    return true;
}

// Names the game or the kit would take for one another: the same in any case, or the same id.
class CNameCheck {
public:
    // Compares the name with every one accepted before it, tags and events alike, and remembers it
    // only when it clashes with none. The script id counts only between two tags, since plain
    // events are not published to scripts.
    bool add(const std::string& kind, const std::string& name, int line, std::string& error)
    {
        const std::string lower = lowerCase(name);
        const u32 event = AK::SoundEngine::GetIDFromString(name.c_str());
        const u32 script = computeStringHashIgnoreCase(dialogueEntryExport(name).c_str(), 0);
        for (const SName& earlier : m_names) {
            const bool same = earlier.lower == lower;
            if (same || earlier.event == event || (kind == "tag" && earlier.tag && earlier.script == script)) {
                error = "the " + kind + " \"" + name + "\" is " +
                        (same ? "line " + std::to_string(earlier.line) + "'s again (the game and the sound kit find "
                                "names in any case)"
                              : "taken for \"" + earlier.name + "\" of line " + std::to_string(earlier.line) +
                                    " (the two names give the same id)") +
                        ": give each its own name";
                return false;
            }
        }
        m_names.push_back(SName{name, lower, event, script, line, kind == "tag"});
        return true;
    }

private:
    struct SName {
        std::string name;
        std::string lower;
        u32 event;
        u32 script;
        int line;
        bool tag;
    };
    std::vector<SName> m_names;
};

}  // namespace

std::string dialogueEntryExport(const std::string& tag)
{
    // The clash check and the export lookup both build the name here, so they test the same text.
    return "CDialogDatabaseEntry " + tag;
}

// Appends to source without clearing it, and a failure leaves the lines and events already stored
// there. Pass an empty source and discard it when this returns false.
bool parseDialogueSource(const std::string& text, SDialogueSource& source, std::string& error)
{
    std::istringstream in(text);
    int number = 0;
    CNameCheck names;
    std::vector<SBankEventDesc> plainEvents;
    std::string why;
    for (std::string raw; std::getline(in, raw);) {
        // Counted before blank and comment lines are skipped, so that messages give the line's
        // place in the source.
        ++number;
        const std::string line = withoutComment(raw);
        const std::vector<std::string> words = splitWords(line);
        if (words.empty()) {
            continue;
        }
        // Three words are enough for a line of dialogue, so that one without text reaches the more
        // exact message further down.
        const bool isLine = words[0] == "line" && words.size() >= 3;
        const bool isEvent = words[0] == "event" && words.size() == 3;
        if (!isLine && !isEvent) {
            error = lineText(number) + "can't read \"" + trimmed(raw) + "\": a line is \"line TAG SECONDS TEXT...\" or "
                    "\"event NAME SECONDS\"";
            return false;
        }
        SBankEventDesc event;
        event.name = words[1];
        event.line = number;
        // The order matters: the name is registered only once its characters and length have
        // passed, and the reason reported is that of the first test to fail.
        if (!namesWell(isLine ? "tag" : "event", event.name, why) || !readLength(words[2], event.lengthMs, why) ||
            !names.add(isLine ? "tag" : "event", event.name, number, why)) {
            error = lineText(number) + why;
            return false;
        }
        if (isEvent) {
            plainEvents.push_back(event);
            continue;
        }
        std::string said = restAfter(line, 3);
        // Strips one outer pair, keeping blanks inside it. The size test stops a lone '"' from
        // serving as both ends; it is then refused below, as is: "Hi" he said.
        if (said.size() >= 2 && said.front() == '"' && said.back() == '"') {
            said = said.substr(1, said.size() - 2);
        }
        if (said.empty()) {
            error = lineText(number) + "the line " + event.name + " has no text: its subtitle and its text would "
                    "show nothing";
            return false;
        }
        if (said.find('"') != std::string::npos) {
            error = lineText(number) + "the text of " + event.name + " holds a '\"' inside it: a text in quotes runs "
                    "from the first to the last";
            return false;
        }
        // Works on bytes, unsigned so that those above 127 do not turn negative. A tab inside the
        // text warns too, and the break limits it to one warning a line.
        for (const char c : said) {
            if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) {
                source.warnings.push_back(lineText(number) + "the text of " + event.name + " holds characters outside "
                                          "32 to 126, which the game's fonts do not hold: they show as nothing");
                break;
            }
        }
        source.lines.push_back(SDialogueLineDesc{event.name, said, number});
        if (event.lengthMs >= 0) {
            event.markers.emplace_back(0u, event.name);
            source.events.push_back(event);
        }
    }
    source.events.insert(source.events.end(), plainEvents.begin(), plainEvents.end());
    return true;
}

std::string buildDialogueDatabaseFile(const std::vector<SDialogueLineDesc>& lines)
{
    // Sorting a copy leaves the caller's lines in source order.
    std::vector<SDialogueLineDesc> sorted = lines;
    std::stable_sort(sorted.begin(), sorted.end(), [](const SDialogueLineDesc& a, const SDialogueLineDesc& b) {
        return __kvo_stricmp(a.tag.c_str(), b.tag.c_str()) < 0;
    });
    std::string bytes;
    appendLittle32(bytes, static_cast<unsigned>(kDialogDatabaseVersion));
    appendLittle32(bytes, static_cast<unsigned>(sorted.size()));
    for (const SDialogueLineDesc& line : sorted) {
        for (const std::string* text : {&line.tag, &line.text}) {
            bytes += *text;
            // Appends one to four zeros, never none, so the terminator is always there: 5
            // characters take 3 zeros to fill 8 bytes, and 8 characters take 4 to fill 12.
            bytes.append(4 - text->size() % 4, '\0');
        }
    }
    return bytes;
}

bool checkDialogueDatabase(const std::string& bytes, const std::vector<SDialogueLineDesc>& lines, std::string& error)
{
    // Comes first so that the findExport test below has the game's own exports to look among.
    registerGameClassesAndExports();
    CDialogDatabase database;
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString why;
    if (!database.loadBinary(in, why) || database.getEntryCount() != static_cast<int>(lines.size())) {
        error = "the game reads the dialogue database otherwise than written: " + std::string(static_cast<const char*>(why));
        return false;
    }
    for (const SDialogueLineDesc& line : lines) {
        // Looking up each tag also tests the sort order, which loading and counting alone need not
        // reveal. The sound id is compared even for lines whose length is "-".
        const CDialogDatabaseEntry* const entry = database.find(line.tag.c_str());
        if (entry == nullptr || line.text != static_cast<const char*>(entry->text) ||
            entry->sound.getID() != AK::SoundEngine::GetIDFromString(line.tag.c_str())) {
            error = lineText(line.line) + "the game reads the line " + line.tag + " otherwise than written";
            return false;
        }
        // Each line is published to the program's scripts by name, and the game refuses the program when
        // the name is the game's own already.
        if (TalvoVirtualMachine::findExport(dialogueEntryExport(line.tag).c_str()) != nullptr) {
            error = lineText(line.line) + "the game exports \"" + dialogueEntryExport(line.tag) + "\" (or a name of the "
                    "same id) itself, and would refuse the program that loads the line: rename the tag";
            return false;
        }
    }
    return true;
}
