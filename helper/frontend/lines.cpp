// Request line reading, UTF-8 repair and request parsing.
#include "frontend/lines.h"

#include <nlohmann/json.hpp>

namespace helper {

std::optional<std::string> readLine(std::FILE* in, std::size_t limit) {
    std::string line;
    int c;
    bool any = false, tooLong = false;
    while ((c = getc_unlocked(in)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (tooLong) continue;  // the rest of an overlong line is read, not kept
        // One byte more than the limit may be a CR before the line feed.
        if (line.size() > limit) {
            tooLong = true;
            std::string().swap(line);
            continue;
        }
        line.push_back(static_cast<char>(c));
    }
    if (!any) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (tooLong || line.size() > limit) return std::string();
    return repairUtf8(line);
}

std::string repairUtf8(std::string_view bytes) {
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    const size_t n = bytes.size();
    auto byteAt = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < n) {
        unsigned char lead = byteAt(i);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        size_t need;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            if (lead == 0xE0) lo = 0xA0;
            if (lead == 0xED) hi = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            if (lead == 0xF0) lo = 0x90;
            if (lead == 0xF4) hi = 0x8F;
        } else {
            out += kReplacement;
            ++i;
            continue;
        }
        // Consume the longest valid prefix; a broken sequence is replaced by
        // one U+FFFD and decoding resumes at the byte that broke it.
        size_t k = 1;
        for (; k <= need && i + k < n; ++k) {
            unsigned char b = byteAt(i + k);
            unsigned char low = k == 1 ? lo : 0x80, high = k == 1 ? hi : 0xBF;
            if (b < low || b > high) break;
        }
        if (k == need + 1) {
            out.append(bytes.substr(i, need + 1));
        } else {
            out += kReplacement;
        }
        i += k;
    }
    return out;
}

std::vector<std::string> parseRequest(const std::string& line) {
    auto parsed = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_array()) return {};
    std::vector<std::string> args;
    args.reserve(parsed.size());
    for (auto& element : parsed) {
        if (!element.is_string()) return {};
        args.push_back(std::move(element.get_ref<std::string&>()));
    }
    return args;
}

}  // namespace helper
