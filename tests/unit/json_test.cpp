// The reply writer: escaping and number text on values that trip writers up.
#include <gtest/gtest.h>

#include <cmath>

#include "frontend/json.h"

using helper::Json;
using helper::json;

TEST(Json, EscapesStringsTheWayRepliesExpect) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", R"("plain")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"a/b", R"("a\/b")"},
        {"https://x.org/", R"("https:\/\/x.org\/")"},
        {std::string("\0", 1), R"("\u0000")"},
        {"\x01\x1f", R"("\u0001\u001f")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"\x7f", "\"\x7f\""},
        {"\u2028\u2029", "\"\u2028\u2029\""},
        {"화면 잠금", "\"화면 잠금\""},
        {"😀", "\"😀\""},
    };
    for (const auto& c : cases) EXPECT_EQ(json(c.in), c.out) << c.in;
}

TEST(Json, WritesNumbersShortestAndWholeDoublesWithoutFraction) {
    // The C++ type of each literal decides whether Json holds an integer or a double, and both
    // have to print 2^53 in full. Negative zero keeps its sign, and NaN, which JSON cannot
    // express, becomes 0.
    struct Case {
        Json in;
        std::string out;
    } cases[] = {
        {0, "0"},
        {-7, "-7"},
        {9007199254740992LL, "9007199254740992"},  // 2^53 as an integer
        {9007199254740992.0, "9007199254740992"},  // and as a whole double
        {0.1, "0.1"},
        {1718000000.25, "1718000000.25"},
        {1718000000.0, "1718000000"},
        {-0.0, "-0"},
        {1.5e-7, "1.5e-07"},
        {1e300, "1e+300"},
        {std::nan(""), "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(json(c.in), c.out) << c.out;
}

TEST(Json, IsCompactAndKeepsMemberOrder) {
    Json reply = Json::object();
    // The names are deliberately not in alphabetical order: an object that sorted its members
    // would put "calendar" before "wid".
    reply["app"] = "Files";
    reply["wid"] = 12;
    reply["secure"] = false;
    reply["wins"] = Json::array({Json{{"title", "a/b"}}});
    // A null member is written out, not dropped.
    reply["calendar"] = nullptr;
    EXPECT_EQ(json(reply),
              R"({"app":"Files","wid":12,"secure":false,"wins":[{"title":"a\/b"}],"calendar":null})");
    EXPECT_EQ(json(Json::array()), "[]");
    EXPECT_EQ(json(Json::object()), "{}");
}

TEST(Json, OutputReadsBackAsTheSameValue) {
    // Equality after parsing shows that the escaped slash is undone in keys too and that the
    // number text carries enough digits to restore the same double.
    Json value = {{"k/ey", "q\"\\/\x01\u2028한"}, {"n", 1718000000.25}};
    EXPECT_EQ(Json::parse(json(value)), value);
}
