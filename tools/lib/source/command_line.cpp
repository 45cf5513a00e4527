#include "tools/lib/source/command_line.h"

#include "tools/lib/archives/pod_writer.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool askedForHelp(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            return true;
        }
    }
    return false;
}

bool parseWholeNumber(const std::string& text, long long low, long long high, long long& value)
{
    // strtoll takes leading blanks and a sign before "0x"; a word on the command line has neither blanks nor
    // a second sign.
    if (text.empty() || text[0] == ' ' || text[0] == '\t' || text[0] == '+') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long long parsed = strtoll(text.c_str(), &end, 0);
    // A leading zero is a decimal digit here, not octal: "010" is ten.
    const bool octal = text.size() > 1 && text[text.find_first_not_of('-')] == '0' &&
                       text.find_first_of("xX") == std::string::npos;
    const long long decimal = octal ? strtoll(text.c_str(), &end, 10) : parsed;
    if (*end != '\0' || errno == ERANGE || decimal < low || decimal > high) {
        return false;
    }
    value = decimal;
    return true;
}

bool parseRealNumber(const std::string& text, double low, double high, double& value)
{
    if (text.empty() || text[0] == ' ' || text[0] == '\t') {
        return false;
    }
    char* end = nullptr;
    const double parsed = strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(parsed) || parsed < low || parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

int commandLineMistake(const char* tool, const std::string& message, const char* usage)
{
    fprintf(stderr, "%s: %s\n%s", tool, message.c_str(), usage);
    return 2;
}

int buildFileFromSource(const char* tool, const std::string& source, const std::string& out,
                        const SourceBuilder& build)
{
    const auto fail = [tool](const std::string& message) {
        fprintf(stderr, "%s: %s\n", tool, message.c_str());
        return 1;
    };
    std::string text;
    if (!readHostFile(source, text)) {
        return fail(hostFailure("can't read", source));
    }
    std::string bytes;
    std::string error;
    if (!build(text, bytes, error)) {
        return fail(source + ", " + error);
    }
    return writeHostFile(out, bytes) ? 0 : fail(hostFailure("can't write", out));
}
