// A fresh folder of a test's own below $TMPDIR (or /tmp when it is unset), named after what it holds.
#pragma once

#include <cstdlib>
#include <string>

// "" when no folder can be made there.
inline std::string makeTempFolder(const char* holds)
{
    const char* const tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp");
    pattern += std::string("/sizzlebrook-") + holds + "-XXXXXX";
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}
