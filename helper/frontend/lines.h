// Reading co-process request lines from standard input.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace helper {

// The longest request line read: far beyond any real request (a pack of
// thousands of paths), and it bounds what one line can cost in memory.
inline constexpr std::size_t kMaxRequestLine = std::size_t{16} << 20;

// The next line of `in` without its line feed (and a carriage return right
// before it), with invalid UTF-8 replaced by U+FFFD. A last line without a
// line feed is still returned; at end of input the result is empty. A line
// of more than `limit` bytes is read to its end without being kept and
// comes back as the empty line, which is no request.
std::optional<std::string> readLine(std::FILE* in, std::size_t limit = kMaxRequestLine);

// `bytes` as valid UTF-8: each maximal invalid subsequence becomes U+FFFD,
// the way Unicode recommends and common decoders do.
std::string repairUtf8(std::string_view bytes);

// The argument list of one request line: a JSON array whose elements are all
// strings. Every other line (not JSON, an object, a bare value, an array
// holding anything but strings) gives the empty list.
std::vector<std::string> parseRequest(const std::string& line);

}  // namespace helper
