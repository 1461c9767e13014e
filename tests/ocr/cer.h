// Character error rate of recognised text against the known text: edit
// distance over Unicode code points divided by the known text's length.
// Both texts are compared line by line in order, after trimming each line,
// collapsing runs of white space to one space and dropping empty lines, so
// only what a reader would call a different text counts as an error.
#pragma once

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace ocr_quality {

inline std::u32string codePoints(const std::string& utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = utf8[i];
        int extra = c < 0x80 ? 0 : c < 0xe0 ? 1 : c < 0xf0 ? 2 : 3;
        char32_t cp = extra == 0 ? c : c & (0x3f >> extra);
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k) cp = cp << 6 | (utf8[i + k] & 0x3f);
        out += cp;
        i += extra + 1;
    }
    return out;
}

inline std::u32string normalised(const std::string& text) {
    std::u32string out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string joined;
        for (std::string word; words >> word;) joined += (joined.empty() ? "" : " ") + word;
        if (joined.empty()) continue;
        if (!out.empty()) out += U'\n';
        out += codePoints(joined);
    }
    return out;
}

inline std::size_t editDistance(const std::u32string& a, const std::u32string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Errors and length, so several pictures can be summed into one rate.
struct Score {
    std::size_t errors = 0;
    std::size_t length = 0;
    double rate() const { return length ? double(errors) / double(length) : 0.0; }
};

inline Score score(const std::string& known, const std::string& recognised) {
    std::u32string k = normalised(known), r = normalised(recognised);
    return {editDistance(k, r), k.size()};
}

}  // namespace ocr_quality
