// hides against a plain reference on ASCII input, where lower-casing is A-Z
// to a-z and canonical equivalence is byte equality. Input: bundle, name and
// rules, separated by line feeds.
#include <cstdlib>
#include <string>
#include <vector>

#include "capture/hides.h"

namespace {

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool reference(const std::vector<std::string>& rules, const std::string& bundle, const std::string& name) {
    std::string b = lower(bundle), n = lower(name), compact;
    for (char c : b)
        if (c != '.' && c != '-' && c != '_' && c != ' ') compact.push_back(c);
    for (const auto& r : rules)
        if (r == "!" + b) return false;
    for (const auto& r : rules) {
        if (r.empty()) continue;
        std::string p = lower(r.substr(1));
        if (r[0] == '=' && b == p) return true;
        if (r[0] == '~' && !p.empty() && compact.find(p) != std::string::npos) return true;
        if (r[0] == '@' && n == p) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        char c = static_cast<char>(data[i] & 0x7f);
        if (c == '\n') parts.emplace_back();
        else if (c >= 0x20 && c < 0x7f) parts.back().push_back(c);
    }
    while (parts.size() < 2) parts.emplace_back();
    std::vector<std::string> rules(parts.begin() + 2, parts.end());
    if (helper::hides(rules, parts[0], parts[1]) != reference(rules, parts[0], parts[1])) std::abort();
    return 0;
}
