// The point values the game reads from "data\pointValues.txt" (one element a value, the score manager's
// file), held to what the game and its scripts take them for before the disc is built: the file reads
// whole, every value is a number, each challenge's medals are in order, and no time limit is up before the
// challenge starts.
#pragma once

#include <string>
#include <vector>

// False with "line N: reason" (or a reason of the whole file): the file does not read as the game reads
// it (the values after the fault would read as 0); a value is no number (the game would read "15OO" as
// 15); a challenge's "...Gold", "...Silver" and "...Bronze" (names in any case) do not fall from gold to
// bronze, so a lower medal would take a higher score than a better one; or a "...TimeLimit" is below 0,
// so "Time's up" comes at the start.
bool checkPointValues(const std::string& text, std::string& error);

// The names of the values a file that checkPointValues takes holds, each once (the first of a name in any
// case, as the game finds it), in the file's order.
std::vector<std::string> pointValueNames(const std::string& text);
