// The names a mistyped one most likely meant, for a refusal that names the valid choices nearest to it.
#pragma once

#include <string>
#include <vector>

// Up to most of the candidates nearest the name, nearest first (then in the candidates' order): by
// the edits of single letters that turn one into the other, letters compared in any case. Candidates
// further than half the name's length (at least 2 edits) are left out, so a name like nothing else
// gets no suggestion, unless they hold the whole name (of 3 letters or more).
std::vector<std::string> closestNames(const std::string& name, const std::vector<std::string>& candidates,
                                      size_t most = 3);

// Names as a message offers them: "a, b or c".
std::string choicesText(const std::vector<std::string>& names);

// The closest names as a message says them: " (the closest: a, b or c)", or "" when there is none.
std::string closestNamesText(const std::string& name, const std::vector<std::string>& candidates);
