// The integer argument rule against a plain reference: optional sign, ASCII
// digits only, value within int64 (checked with arbitrary-length decimal
// comparison), everything else 0.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frontend/numbers.h"

namespace {

std::int64_t reference(const std::string& s) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == s.size()) return 0;
    std::string digits;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return 0;
        digits.push_back(s[i]);
    }
    size_t nz = digits.find_first_not_of('0');
    digits = nz == std::string::npos ? "0" : digits.substr(nz);
    const std::string limit = negative ? "9223372036854775808" : "9223372036854775807";
    if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit)) return 0;
    if (negative && digits == limit) return INT64_MIN;
    std::int64_t value = std::stoll(digits);
    return negative ? -value : value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (helper::readInteger(text) != reference(text)) std::abort();
    return 0;
}
