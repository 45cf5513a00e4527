#include "tools/lib/source/source_words.h"

#include <cstdlib>
#include <sstream>

std::vector<std::string> splitWords(const std::string& line)
{
    std::istringstream words(line);
    std::vector<std::string> tokens;
    for (std::string word; words >> word;) {
        tokens.push_back(word);
    }
    return tokens;
}

bool parseInt(const std::string& text, s32& value)
{
    char* end = nullptr;
    const long parsed = strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0') {
        return false;
    }
    value = static_cast<s32>(parsed);
    return true;
}

bool parseFloat(const std::string& text, float& value)
{
    char* end = nullptr;
    value = strtof(text.c_str(), &end);
    return !text.empty() && *end == '\0';
}
