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

namespace ocr_quality {

// The lines of `text` as normalised() leaves them.
inline std::vector<std::u32string> normalisedLines(const std::string& text) {
    std::vector<std::u32string> out;
    std::u32string all = normalised(text);
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find(U'\n', start);
        if (end == std::u32string::npos) end = all.size();
        out.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The least edit distance from `needle` to any stretch of `hay`: a reader
// that joins a line with its neighbours on the same row still read it.
inline std::size_t stretchDistance(const std::u32string& needle, const std::u32string& hay) {
    std::vector<std::size_t> row(hay.size() + 1, 0), next(hay.size() + 1);
    for (std::size_t i = 1; i <= needle.size(); ++i) {
        next[0] = i;
        for (std::size_t j = 1; j <= hay.size(); ++j)
            next[j] =
                std::min({row[j - 1] + (needle[i - 1] != hay[j - 1]), row[j] + 1, next[j - 1] + 1});
        row.swap(next);
    }
    return *std::min_element(row.begin(), row.end());
}

// Known lines against a reader's output: a known line is found when some
// output line holds it with at most a fifth of its characters wrong; the
// best-match errors are each known line's least distance to any output
// line (at most its length), summed.
struct LineScore {
    std::size_t known = 0, found = 0, errors = 0, length = 0;
    std::vector<std::string> missed;
    double recall() const { return known ? double(found) / double(known) : 1.0; }
    double bestMatchRate() const { return length ? double(errors) / double(length) : 0.0; }
};

inline std::string utf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xc0 | c >> 6), out += char(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out += char(0xe0 | c >> 12), out += char(0x80 | (c >> 6 & 0x3f)),
                out += char(0x80 | (c & 0x3f));
        } else {
            out += char(0xf0 | c >> 18), out += char(0x80 | (c >> 12 & 0x3f));
            out += char(0x80 | (c >> 6 & 0x3f)), out += char(0x80 | (c & 0x3f));
        }
    }
    return out;
}

inline LineScore scoreLines(const std::string& known, const std::string& output) {
    LineScore s;
    const std::vector<std::u32string> read = normalisedLines(output);
    for (const std::u32string& line : normalisedLines(known)) {
        std::size_t best = line.size();
        for (const std::u32string& out : read) {
            if (best == 0) break;
            best = std::min(best, stretchDistance(line, out));
        }
        ++s.known;
        s.length += line.size();
        s.errors += best;
        if (best * 5 <= line.size())
            ++s.found;
        else
            s.missed.push_back(utf8(line));
    }
    return s;
}

}  // namespace ocr_quality
