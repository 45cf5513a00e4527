#include "sdk/decimal.h"

namespace sdk {

bool parseDecimal(std::string_view text, long long low, long long high, long long& value)
{
    const bool negative = !text.empty() && text[0] == '-' && low < 0;
    if (negative) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    // Counted towards the bound on its own side, so that no digit can carry the number past it.
    const unsigned long long bound = negative ? 0ull - static_cast<unsigned long long>(low)
                                              : (high < 0 ? 0ull : static_cast<unsigned long long>(high));
    unsigned long long magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        const unsigned long long digit = static_cast<unsigned long long>(c - '0');
        if (digit > bound || magnitude > (bound - digit) / 10) {
            return false;
        }
        magnitude = magnitude * 10 + digit;
    }
    const long long parsed = negative ? static_cast<long long>(0ull - magnitude) : static_cast<long long>(magnitude);
    if (parsed < low || parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

}  // namespace sdk
