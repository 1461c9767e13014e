// Window property requests and decoders.
#include "platform/x11/properties.h"

#include <glib.h>

#include <cstring>

namespace helper::x11 {
namespace {

// Property values carry no terminator, so the reply's length bounds the copy. Only NULs at the end
// go: "ab\0\0" gives "ab", while "a\0b" keeps its inner one.
std::string bytesOf(const xcb_get_property_reply_t* reply) {
    const char* data = static_cast<const char*>(xcb_get_property_value(reply));
    std::string bytes(data, static_cast<size_t>(xcb_get_property_value_length(reply)));
    while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    return bytes;
}

}  // namespace

xcb_get_property_cookie_t requestProperty(xcb_connection_t* conn, xcb_window_t window,
                                          xcb_atom_t property, std::uint32_t length) {
    // Any type is accepted here, leaving the type check to the decoders. The length counts 4-byte
    // units, so 16 returns at most 64 bytes and a longer value arrives cut off.
    return xcb_get_property(conn, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, length);
}

PropertyReply takeProperty(xcb_connection_t* conn, xcb_get_property_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    PropertyReply reply(xcb_get_property_reply(conn, cookie, &error));
    // The caller owns an error returned this way. It stays null on success, which free accepts.
    std::free(error);
    return reply;
}

std::vector<std::uint32_t> items32(const xcb_get_property_reply_t* reply, xcb_atom_t type) {
    // The server reports a missing property with type XCB_NONE, so an atom that was never interned
    // must not count as a match for it.
    if (!reply || reply->type != type || reply->format != 32 || type == XCB_NONE) return {};
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    // The value length is in bytes: 12 bytes make 3 items.
    int count = xcb_get_property_value_length(reply) / 4;
    return std::vector<std::uint32_t>(data, data + count);
}

std::optional<std::uint32_t> first32(const xcb_get_property_reply_t* reply, xcb_atom_t type) {
    // A property can have the right type and still be empty, so at least 4 bytes are required
    // before the copy below.
    if (!reply || reply->type != type || reply->format != 32 || type == XCB_NONE ||
        xcb_get_property_value_length(reply) < 4)
        return std::nullopt;
    std::uint32_t value;
    std::memcpy(&value, xcb_get_property_value(reply), sizeof value);
    return value;
}

std::optional<std::string> textOf(const xcb_get_property_reply_t* reply, xcb_atom_t utf8String,
                                  xcb_atom_t compoundText) {
    // Rejecting XCB_NONE here also means that a `utf8String` or `compoundText` atom left at
    // XCB_NONE cannot match below.
    if (!reply || reply->format != 8 || reply->type == XCB_NONE) return std::nullopt;
    std::string bytes = bytesOf(reply);
    if (reply->type == utf8String) return validUtf8(bytes);
    if (reply->type == XCB_ATOM_STRING) return latin1ToUtf8(bytes);
    // Compound text switches character sets with ESC sequences; without any
    // it is plain Latin-1. Decoding the sets is not worth it for a title.
    if (reply->type == compoundText && bytes.find('\x1b') == std::string::npos)
        return latin1ToUtf8(bytes);
    return std::nullopt;
}

std::vector<std::string> stringList(const xcb_get_property_reply_t* reply) {
    std::vector<std::string> parts;
    if (!reply || reply->format != 8 || reply->type != XCB_ATOM_STRING) return parts;
    const char* data = static_cast<const char*>(xcb_get_property_value(reply));
    std::string all(data, static_cast<size_t>(xcb_get_property_value_length(reply)));
    size_t start = 0;
    // A final NUL ends the last part without adding an empty one, but an empty part between two
    // NULs is kept: "a\0\0b\0" gives "a", "" and "b".
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        parts.push_back(latin1ToUtf8(all.substr(start, end - start)));
        start = end + 1;
    }
    return parts;
}

std::string latin1ToUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            // Latin-1 codes equal the Unicode code points, so two bytes suffice: 0xe9 becomes 0xc3
            // (top two bits) and 0xa9 (low six bits).
            out.push_back(static_cast<char>(0xc0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
        }
    }
    return out;
}

std::string validUtf8(const std::string& bytes) {
    if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return bytes;
    gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string out(valid);
    // GLib allocated the repaired copy, so it goes back through g_free once `out` holds the text.
    g_free(valid);
    return out;
}

}  // namespace helper::x11
