// ocr_score: prints the character error rate of recognised texts against the
// known texts, per pair and summed, for the benchmark.
//
//   ocr_score KNOWN.txt RECOGNISED.txt [KNOWN.txt RECOGNISED.txt ...]
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "cer.h"

namespace {

std::string slurp(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: ocr_score KNOWN RECOGNISED [KNOWN RECOGNISED ...]\n");
        return 2;
    }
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
