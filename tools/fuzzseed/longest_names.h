// Seeds whose names are as long as the loaders keep them whole, so the fuzzers start where a name stops
// fitting: the copies, extension changes and look-ups of names read from files and package entries.
#pragma once

#include <string>
#include <vector>

// Adds the seeds of the target, when it reads names; false with the reason when a writer fails.
bool addLongestNameSeeds(const std::string& target, std::vector<std::string>& seeds, std::string& error);
