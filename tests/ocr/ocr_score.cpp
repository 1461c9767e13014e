// ocr_score: prints the character error rate of recognised texts against the
// known texts, per pair and summed, for the benchmark; with --exact, how
// many known lines came back exactly (as one recognised line, white space
// collapsed).
//
//   ocr_score [--exact] KNOWN.txt RECOGNISED.txt [KNOWN.txt RECOGNISED.txt ...]
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cer.h"

namespace {

std::string slurp(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// The lines of `text` as normalised() leaves them.
std::vector<std::u32string> lines(const std::string& text) {
    std::vector<std::u32string> out(1);
    for (char32_t c : ocr_quality::normalised(text)) {
        if (c == U'\n')
            out.emplace_back();
        else
            out.back() += c;
    }
    if (out.back().empty()) out.pop_back();
    return out;
}

int exact(int argc, char** argv) {
    std::size_t found = 0, known = 0;
    for (int i = 0; i + 1 < argc; i += 2) {
        std::vector<std::u32string> want = lines(slurp(argv[i])), got = lines(slurp(argv[i + 1]));
        std::size_t n = 0;
        for (const std::u32string& line : want)
            n += std::find(got.begin(), got.end(), line) != got.end();
        std::printf("%-40s %zu/%zu\n", argv[i], n, want.size());
        found += n;
        known += want.size();
    }
    std::printf("%-40s %zu/%zu\n", "total", found, known);
    return 0;
}

int main(int argc, char** argv) {
    const bool exactLines = argc > 1 && std::string(argv[1]) == "--exact";
    if (exactLines) --argc, ++argv;
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr,
                     "usage: ocr_score [--exact] KNOWN RECOGNISED [KNOWN RECOGNISED ...]\n");
        return 2;
    }
    if (exactLines) return exact(argc - 1, argv + 1);
    ocr_quality::Score total;
    for (int i = 1; i + 1 < argc; i += 2) {
        ocr_quality::Score s = ocr_quality::score(slurp(argv[i]), slurp(argv[i + 1]));
        std::printf("%-40s %.4f (%zu/%zu)\n", argv[i], s.rate(), s.errors, s.length);
        total.errors += s.errors;
        total.length += s.length;
    }
    std::printf("%-40s %.4f (%zu/%zu)\n", "total", total.rate(), total.errors, total.length);
    return 0;
}
