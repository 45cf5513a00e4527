#include "sdk/decimal.h"

namespace sdk {

namespace {

int digitValue(char c, unsigned base)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (base == 16 && c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (base == 16 && c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The digits of text in the base, after a minus sign only where low is below 0 and, with hex allowed,
// "0x" or "0X" before hexadecimal digits.
bool parseWhole(std::string_view text, long long low, long long high, bool hexAllowed, long long& value)
{
    const bool negative = !text.empty() && text[0] == '-' && low < 0;
    if (negative) {
        text.remove_prefix(1);
    }
    unsigned base = 10;
    if (hexAllowed && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return false;
    }
    // Counted towards the bound on its own side, so that no digit can carry the number past it.
    const unsigned long long bound = negative ? 0ull - static_cast<unsigned long long>(low)
                                              : (high < 0 ? 0ull : static_cast<unsigned long long>(high));
    unsigned long long magnitude = 0;
    for (const char c : text) {
        const int digit = digitValue(c, base);
        if (digit < 0) {
            return false;
        }
        const unsigned long long d = static_cast<unsigned long long>(digit);
        if (d > bound || magnitude > (bound - d) / base) {
            return false;
        }
        magnitude = magnitude * base + d;
    }
    const long long parsed = negative ? static_cast<long long>(0ull - magnitude) : static_cast<long long>(magnitude);
    if (parsed < low || parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

}  // namespace

bool parseDecimal(std::string_view text, long long low, long long high, long long& value)
{
    return parseWhole(text, low, high, false, value);
}

bool parseDecimalOrHex(std::string_view text, long long low, long long high, long long& value)
{
    return parseWhole(text, low, high, true, value);
}

}  // namespace sdk
