// Reading integer arguments and writing the idle time: the two number texts
// that do not go through the JSON writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace helper {

// Strict decimal integer: an optional "+" or "-", then one or more ASCII
// digits and nothing else, fitting a signed 64-bit integer. Anything else
// reads as 0.
std::int64_t readInteger(std::string_view text);

// A double in the idle reply's notation: shortest round-trip digits, plain
// with at least one fractional digit ("0.0", "12.046875"), but exponent form
// with a signed two-digit exponent below 1e-4 and from 1e16 up ("5e-05",
// "1e+16").
std::string formatSeconds(double value);

}  // namespace helper
