// Whole numbers that a user writes for the host: on the program's command line, in its environment, in a
// recorded input file, in a tool's command line or source.
#pragma once

#include <string_view>

namespace sdk {

// A whole number written as decimal digits alone, with a minus sign first only where low is below 0, from
// low to high. A plus sign, blanks, "0x", trailing text and any value out of range are refused: strtoul
// would take "-1" as its largest value and "-18446744073709551615" as 1, a number the user never wrote.
bool parseDecimal(std::string_view text, long long low, long long high, long long& value);
// The same, or hexadecimal digits after "0x" (or "0X"), the minus sign before it.
bool parseDecimalOrHex(std::string_view text, long long low, long long high, long long& value);

}  // namespace sdk
