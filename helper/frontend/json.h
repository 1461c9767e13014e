// json: the one JSON writer of the program. Every reply that is JSON text is
// written here, so all replies share the same escaping and number format.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace helper {

// Reply values are built with nlohmann's ordered_json (so members come out in
// the order they were added, which keeps test expectations readable) and
// serialised by hand: no library writes "/" as "\/", which readers of our
// replies have always seen.
using Json = nlohmann::ordered_json;

// Compact JSON text of `value`: no whitespace between tokens, "/" escaped,
// control characters escaped, other non-ASCII characters as raw UTF-8.
std::string json(const Json& value);

// A double as JSON writes it: the shortest digits that read back as the same
// double; a whole number without a fractional part.
std::string jsonNumber(double value);

}  // namespace helper
