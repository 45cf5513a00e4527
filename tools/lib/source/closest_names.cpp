/*
 * Ranks candidate names by edit distance to a mistyped name and words the best ones for a message.
 * closestNamesText calls closestNames for the list and choicesText for the wording.
 */
#include "tools/lib/source/closest_names.h"

#include "tools/lib/source/source_words.h"

#include <algorithm>

namespace {

// The single-letter insertions, deletions and changes that turn a into b.
size_t editDistance(const std::string& a, const std::string& b)
{
    // One row of the distance table is enough: row[j] is the distance from the letters of a taken
    // so far to the first j letters of b.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // Kept before it is overwritten, because the next column needs it as its diagonal.
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::vector<std::string> closestNames(const std::string& name, const std::vector<std::string>& candidates, size_t most)
{
    const std::string lowered = lowerCase(name);
    // A 3-letter name allows 2 edits, a 10-letter name 5.
    const size_t furthest = std::max<size_t>(2, lowered.size() / 2);
    std::vector<std::pair<size_t, size_t>> near;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const std::string candidate = lowerCase(candidates[i]);
        const size_t distance = editDistance(lowered, candidate);
        // A name that is the start or a piece of a longer one ("CFluid" of "CFluidActor") meant it too.
        if (distance <= furthest || (lowered.size() >= 3 && candidate.find(lowered) != std::string::npos)) {
            near.emplace_back(distance, i);
        }
    }
    // Stable, so candidates at equal distance keep the order they were given in.
    std::stable_sort(near.begin(), near.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (size_t i = 0; i < near.size() && names.size() < most; ++i) {
        names.push_back(candidates[near[i].second]);
    }
    return names;
}

std::string choicesText(const std::vector<std::string>& names)
{
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        // The last name is joined with "or" and the earlier ones with commas; two names give "a or
        // b", a single one stands alone.
        text += (i == 0 ? "" : (i + 1 == names.size() ? " or " : ", ")) + names[i];
    }
    return text;
}

std::string closestNamesText(const std::string& name, const std::vector<std::string>& candidates)
{
    const std::string text = choicesText(closestNames(name, candidates));
    return text.empty() ? "" : " (the closest: " + text + ")";
}
