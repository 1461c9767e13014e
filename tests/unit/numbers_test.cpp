// Integer arguments and the idle number notation.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "frontend/numbers.h"

using helper::formatSeconds;
using helper::readInteger;

// A refused string and a real zero both give 0, so the result alone cannot tell "0" from "1x".
// Overflow is refused, not clamped: one past the maximum gives 0. Leading zeros do not count
// towards overflow.
TEST(IntegerRule, ReadsOnlyStrictDecimalIntegers) {
    struct Case {
        const char* in;
        std::int64_t out;
    } cases[] = {
        {"+5", 5},
        {"-3", -3},
        {"007", 7},
        {"0", 0},
        {"-0", 0},
        {" 1", 0},
        {"1 ", 0},
        {"x1", 0},
        {"1x", 0},
        {"", 0},
        {"+", 0},
        {"-", 0},
        {"+-1", 0},
        {"1.0", 0},
        {"1e3", 0},
        {"٣", 0},  // a non-ASCII digit
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", 0},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"-9223372036854775809", 0},
        {"000000000000000000000000000042", 42},
    };
    for (const auto& c : cases) EXPECT_EQ(readInteger(c.in), c.out) << '"' << c.in << '"';
}

// Plain notation runs from 0.0001 up to just below 1e16, with ".0" on whole numbers; outside it
// the exponent has a sign when positive and at least two digits. 9999999999999998.0 is the last
// double before 1e16, so the two cases pin the switch exactly.
TEST(IdleNotation, PlainWithFractionExponentAtTheEdges) {
    struct Case {
        double in;
        const char* out;
    } cases[] = {
        {0.0, "0.0"},
        {3.5, "3.5"},
        {12.046875, "12.046875"},
        {0.015625, "0.015625"},
        {0.0001, "0.0001"},
        {5e-05, "5e-05"},
        {1.5e-07, "1.5e-07"},
        {1e-300, "1e-300"},
        {120.0, "120.0"},
        {0.1, "0.1"},
        {1234567.125, "1234567.125"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e+16"},
        {2.5e20, "2.5e+20"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatSeconds(c.in), c.out) << c.out;
}
