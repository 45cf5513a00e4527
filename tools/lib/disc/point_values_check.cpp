/*
 * Parses a text of XML elements into named numbers and refuses the first one that breaks a rule.
 * Reading fills two containers together: a map keyed by lower-cased name, for lookup, and a list
 * of the same keys in file order. The checks by name suffix run only once the whole text has been
 * read, since a gold value may stand before its silver or bronze. Listing the names goes through
 * the same reading but skips those later checks.
 */
#include "tools/lib/disc/point_values_check.h"

#include "cooking/gestures/scoring_manager.h"
#include "tools/lib/source/source_words.h"

#include <rapidxml/rapidxml.hpp>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

// A value as the game finds it: the first element of its name, in any case.
struct SPointValue {
    std::string name;
    double value;
    int line;
};

// Counts from 1 by the newlines before the offset; an offset past the end gives the last line.
int lineAt(const std::string& text, size_t offset)
{
    int line = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        line += text[i] == '\n' ? 1 : 0;
    }
    return line;
}

// Case counts here, so callers pass lower-cased keys. The text must be longer than the ending: a
// bare "gold" does not match, which leaves a medal's challenge name never empty.
bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string describe(const SPointValue& value)
{
    char number[64];
    snprintf(number, sizeof number, "%g", value.value);
    return "<" + value.name + "> " + number + " (line " + std::to_string(value.line) + ")";
}

// Gold takes the highest score, then silver, then bronze.
bool medalsInOrder(const std::map<std::string, SPointValue>& values, const SPointValue& gold, std::string& error)
{
    // Drops the four letters of "gold": "SoupGold" gives "soup", whose other medals are looked up
    // as "soupsilver" and "soupbronze".
    const std::string challenge = lowerCase(gold.name.substr(0, gold.name.size() - 4));
    std::vector<const SPointValue*> medals{&gold};
    for (const char* lower : {"silver", "bronze"}) {
        const auto found = values.find(challenge + lower);
        if (found != values.end()) {
            medals.push_back(&found->second);
        }
    }
    // A missing medal is left out, so gold is held directly against bronze when there is no
    // silver. Equal values pass; gold 100 with silver 120 fails.
    for (size_t i = 0; i + 1 < medals.size(); ++i) {
        for (size_t j = i + 1; j < medals.size(); ++j) {
            if (medals[i]->value < medals[j]->value) {
                error = "line " + std::to_string(medals[i]->line) + ": the medals are out of order: " +
                        describe(*medals[i]) + " is below " + describe(*medals[j]) +
                        ", so the lower medal would need the higher score: give gold the highest score, then "
                        "silver, then bronze";
                return false;
            }
        }
    }
    return true;
}

}  // namespace

namespace {

// The file's values as the game finds them, by their names in any case, and those names in the file's
// order; false with the first value the game would misread.
bool readPointValues(const std::string& text, std::map<std::string, SPointValue>& values,
                     std::vector<std::string>& inOrder, std::string& error)
{
    // rapidxml parses in place and needs a writable, zero-terminated buffer, hence the copy. Its
    // pointers stay within that copy, so their offsets also hold in the untouched text, where
    // lines are counted.
    std::vector<char> parsed(text.begin(), text.end());
    parsed.push_back('\0');
    rapidxml::xml_document<char> document;
    try {
        document.parse<rapidxml::parse_validate_closing_tags>(parsed.data());
    } catch (const rapidxml::parse_error& fault) {
        error = "line " + std::to_string(lineAt(text, static_cast<size_t>(fault.where<char>() - parsed.data()))) +
                ": " + fault.what() + ": the game would read the point values after it as 0";
        return false;
    }
    for (const rapidxml::xml_node<char>* node = document.first_node(); node != nullptr; node = node->next_sibling()) {
        if (node->type() != rapidxml::node_element) {
            continue;
        }
        const std::string name(node->name(), node->name_size());
        const int line = lineAt(text, static_cast<size_t>(node->name() - parsed.data()));
        const std::string written(node->value(), node->value_size());
        // An empty element passes and counts as 0, through atof below.
        if (!written.empty() && !ScoreMgr_IsWrittenNumber(written.data(), written.size())) {
            const std::string_view read = ScoreMgr_NumberReadFrom(written.c_str());
            error = "line " + std::to_string(line) + ": the point value <" + name + "> is \"" + written +
                    "\", which is no number: the game would read it as " + (read.empty() ? "0" : std::string(read)) +
                    ": write it in digits (a sign and a decimal point may come with them)";
            return false;
        }
        const double number = atof(written.c_str());
        // A repeated name keeps its first value and position, though the repeat must still be a
        // number.
        if (values.emplace(lowerCase(name), SPointValue{name, number, line}).second) {
            inOrder.push_back(lowerCase(name));
        }
    }
    return true;
}

}  // namespace

bool checkPointValues(const std::string& text, std::string& error)
{
    std::map<std::string, SPointValue> values;
    std::vector<std::string> inOrder;
    if (!readPointValues(text, values, inOrder, error)) {
        return false;
    }
    // Going by file order, not the map's alphabetical order, reports the earliest faulty key
    // first.
    for (const std::string& key : inOrder) {
        const SPointValue& value = values.at(key);
        if (endsWith(key, "gold") && !medalsInOrder(values, value, error)) {
            return false;
        }
        // A limit of exactly 0 passes.
        if (endsWith(key, "timelimit") && value.value < 0.0) {
            error = "line " + std::to_string(value.line) + ": " + describe(value) + " is below 0: the time would " +
                    "be up as the challenge starts (\"Time's up\" before the first step): give the seconds it lasts";
            return false;
        }
    }
    return true;
}

std::vector<std::string> pointValueNames(const std::string& text)
{
    std::map<std::string, SPointValue> values;
    std::vector<std::string> inOrder;
    std::string ignored;
    // The result is ignored: a parse error yields no names, a bad number only the names before it.
    readPointValues(text, values, inOrder, ignored);
    std::vector<std::string> names;
    for (const std::string& key : inOrder) {
        names.push_back(values.at(key).name);
    }
    return names;
}
