// Request line reading, UTF-8 repair and request parsing.
#include <gtest/gtest.h>

#include <cstdio>

#include "frontend/lines.h"

using helper::parseRequest;
using helper::readLine;
using helper::repairUtf8;

namespace {

// Collects lines until readLine gives no value. An empty line is still a value, so it does not end
// the loop.
std::vector<std::string> allLines(const std::string& input) {
    // fmemopen wants a non-const pointer, but a stream opened with "r" does not write to it. It
    // reads from the string's own memory, so input has to outlive the stream.
    std::FILE* f = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
    std::vector<std::string> lines;
    while (auto line = readLine(f)) lines.push_back(*line);
    std::fclose(f);
    return lines;
}

}  // namespace

TEST(ReadLine, StripsTerminatorsAndKeepsALastLineWithoutOne) {
    using V = std::vector<std::string>;
    EXPECT_EQ(allLines("a\nb\r\nc"), (V{"a", "b", "c"}));
    // Two line feeds make two empty lines; the end of input after the last one adds no third.
    EXPECT_EQ(allLines("\n\n"), (V{"", ""}));
    EXPECT_EQ(allLines("x\r\r\n"), (V{"x\r"}));  // only one CR before the LF goes
    EXPECT_EQ(allLines("mid\rdle\n"), (V{"mid\rdle"}));
    // A single CR at the very end of the input goes as well, even with no LF after it.
    EXPECT_EQ(allLines("just cr\r"), (V{"just cr"}));
}

TEST(RepairUtf8, ReplacesEachMaximalInvalidSubsequence) {
    const std::string fffd = "\xEF\xBF\xBD";
    // A cut-off but so far valid prefix, such as E2 82, gives one replacement. Where the second
    // byte can never follow the lead, as A0 after ED, each byte gets its own, hence three for ED
    // A0 80.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain 한글 😀", "plain 한글 😀"},
        {"\xff", fffd},
        {"a\x80z", "a" + fffd + "z"},
        {"\xC3", fffd},      // truncated at the end
        {"\xE2\x82", fffd},  // truncated 3-byte sequence: one U+FFFD
        {"\xE2\x82z", fffd + "z"},
        {"\xC0\xAF", fffd + fffd},                        // overlong lead
        {"\xED\xA0\x80", fffd + fffd + fffd},             // surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
        {"\xF0\x9F\x98", fffd},
    };
    for (const auto& c : cases) EXPECT_EQ(repairUtf8(c.in), c.out);
}

TEST(ParseRequest, OnlyAnArrayOfStringsIsAnArgumentList) {
    using V = std::vector<std::string>;
    EXPECT_EQ(parseRequest(R"(["shot","all","0","\/tmp\/a"])"), (V{"shot", "all", "0", "/tmp/a"}));
    EXPECT_EQ(parseRequest(R"([ "perm" ] )"), (V{"perm"}));
    // The explicit length of 2 keeps the NUL, which would otherwise end the C++ string at once.
    EXPECT_EQ(parseRequest(R"(["\u0000x"])"), (V{std::string("\0x", 2)}));
    // One element that is not a string refuses the whole list instead of being dropped. The
    // refusal is an empty list, so "[]" and malformed text look alike to the caller.
    for (const char* bad :
         {"", "[]", "{}", R"("perm")", "perm", R"(["perm",1])", R"(["a",null])", R"(["a",["b"]])",
          R"({"0":"perm"})", R"(["perm"] ["x"])", "[\"perm\"", "42", "null"})
        EXPECT_TRUE(parseRequest(bad).empty()) << bad;
}

TEST(ReadLine, AnOverlongLineIsSkippedWholeAndReadsAsNoRequest) {
    // Like allLines, but with a limit of 8 bytes per line.
    auto lines = [](const std::string& input) {
        std::FILE* f = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
        std::vector<std::string> out;
        while (auto line = readLine(f, 8)) out.push_back(*line);
        std::fclose(f);
        return out;
    };
    using V = std::vector<std::string>;
    // Exactly 8 bytes still fit. The ninth turns the line into an empty one, and reading goes on
    // at the next line, not in the middle of the long one.
    EXPECT_EQ(lines("12345678\n123456789\nnext\n"), (V{"12345678", "", "next"}));
    EXPECT_EQ(lines("12345678\r\n"), (V{"12345678"}));  // the CR does not count
    EXPECT_EQ(lines(std::string(100000, '\xff') + "\n[\"x\"]"), (V{"", "[\"x\"]"}));
    EXPECT_EQ(lines("123456789"), (V{""}));  // also as the last line, without a line feed
    // This ties the two functions together: the empty string that stands for an overlong line
    // parses to no arguments.
    EXPECT_TRUE(parseRequest("").empty());
}
