// Hand-written JSON serialiser for replies (see json.h for why).
#include "frontend/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace helper {
namespace {

void appendString(std::string& out, const std::string& text) {
    out.push_back('"');
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '/': out += "\\/"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
}

void append(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: out += "null"; break;
        case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
        case Json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); break;
        case Json::value_t::number_unsigned:
            out += std::to_string(value.get<std::uint64_t>());
            break;
        case Json::value_t::number_float: out += jsonNumber(value.get<double>()); break;
        case Json::value_t::string: appendString(out, value.get_ref<const std::string&>()); break;
        case Json::value_t::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& element : value) {
                if (!first) out.push_back(',');
                first = false;
                append(out, element);
            }
            out.push_back(']');
            break;
        }
        case Json::value_t::object: {
            out.push_back('{');
            bool first = true;
            for (const auto& [key, element] : value.items()) {
                if (!first) out.push_back(',');
                first = false;
                appendString(out, key);
                out.push_back(':');
                append(out, element);
            }
            out.push_back('}');
            break;
        }
        case Json::value_t::binary:
        case Json::value_t::discarded: out += "null"; break;
    }
}

}  // namespace

std::string jsonNumber(double value) {
    // Replies hold only finite numbers; a non-finite one would make invalid
    // JSON, so it degrades to 0 rather than breaking the reader.
    if (!std::isfinite(value)) return "0";
    char buf[64];
    // Whole numbers below 2^63 print as integers; beyond that the shortest
    // form (possibly with an exponent) is both exact and valid JSON.
    if (value == std::trunc(value) && std::fabs(value) < 9.2e18) {
        if (value == 0) return std::signbit(value) ? "-0" : "0";
        return std::to_string(static_cast<long long>(value));
    }
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    return std::string(buf, end);
}

std::string json(const Json& value) {
    std::string out;
    append(out, value);
    return out;
}

}  // namespace helper
