// Integer argument rule and the idle reply's number notation.
#include "frontend/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace helper {

std::int64_t readInteger(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return 0;
    for (char c : digits)
        if (c < '0' || c > '9') return 0;
    // Accumulate as a negative number so that INT64_MIN is reachable.
    std::int64_t value = 0;
    for (char c : digits) {
        int digit = c - '0';
        if (value < (INT64_MIN + digit) / 10) return 0;
        value = value * 10 - digit;
    }
    if (negative) return value;
    if (value == INT64_MIN) return 0;
    return -value;
}

std::string formatSeconds(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // The shortest round-trip digits in scientific form: "d.ddde[+-]x".
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    (void)ec;
    std::string sci(buf, end);
    auto epos = sci.find('e');
    std::string mantissa = sci.substr(0, epos);
    int exponent = std::atoi(sci.c_str() + epos + 1);
    double magnitude = std::fabs(value);

    if (value != 0 && (magnitude < 1e-4 || magnitude >= 1e16)) {
        char exp[16];
        std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return mantissa + exp;
    }

    // Plain notation: place the decimal point by the exponent.
    std::string sign;
    if (!mantissa.empty() && mantissa[0] == '-') {
        sign = "-";
        mantissa.erase(0, 1);
    }
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits.push_back(c);
    std::string integral, fraction;
    int pointAt = exponent + 1;  // digits before the decimal point
    if (pointAt <= 0) {
        integral = "0";
        fraction = std::string(-pointAt, '0') + digits;
    } else if (pointAt >= static_cast<int>(digits.size())) {
        integral = digits + std::string(pointAt - digits.size(), '0');
    } else {
        integral = digits.substr(0, pointAt);
        fraction = digits.substr(pointAt);
    }
    if (fraction.empty()) fraction = "0";
    return sign + integral + "." + fraction;
}

}  // namespace helper
