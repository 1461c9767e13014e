// Reading window properties: the request, the owned reply, and decoders that
// turn a reply into a plain value. A decoder gives nothing when the property
// is missing or holds another type or format than the one asked for, so a
// client that sets a property wrongly reads as one that did not set it.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/connection.h"

namespace helper::x11 {

using PropertyReply = Reply<xcb_get_property_reply_t>;

// Enough for any window title or list a client sets in practice (in 32-bit
// units, as the protocol counts).
constexpr std::uint32_t kLongProperty = 16384;
constexpr std::uint32_t kShortProperty = 16;

xcb_get_property_cookie_t requestProperty(xcb_connection_t* conn, xcb_window_t window,
                                          xcb_atom_t property,
                                          std::uint32_t length = kShortProperty);
// The reply, or nullptr when the window is gone or the connection failed.
PropertyReply takeProperty(xcb_connection_t* conn, xcb_get_property_cookie_t cookie);

// The 32-bit items of a property of `type`.
std::vector<std::uint32_t> items32(const xcb_get_property_reply_t* reply, xcb_atom_t type);
// The first 32-bit item of a property of `type`.
std::optional<std::uint32_t> first32(const xcb_get_property_reply_t* reply, xcb_atom_t type);

// An 8-bit text property as UTF-8: UTF8_STRING (invalid sequences repaired),
// STRING (Latin-1), or COMPOUND_TEXT when it holds no escape sequences (its
// plain part is Latin-1 too). Trailing NULs are dropped.
std::optional<std::string> textOf(const xcb_get_property_reply_t* reply, xcb_atom_t utf8String,
                                  xcb_atom_t compoundText);

// The NUL-separated parts of a STRING list such as WM_CLASS.
std::vector<std::string> stringList(const xcb_get_property_reply_t* reply);

// Latin-1 bytes as UTF-8.
std::string latin1ToUtf8(const std::string& bytes);
// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string validUtf8(const std::string& bytes);

}  // namespace helper::x11
