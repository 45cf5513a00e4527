// The Home Button Menu's data files in their disc folder "HomeButton2": placeholders of our own that
// the host's menu library accepts (it draws its own plain menu), for tests and the sample disc.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Name and content of every file the menu reads, the layouts of all console languages included.
std::vector<std::pair<std::string, std::string>> homeButtonFiles();
