// Managed clients from the window tree, every level's requests in flight at
// once.
#include "platform/x11/tree_clients.h"

#include <cstring>

#include "platform/x11/connection.h"

namespace helper::x11 {
namespace {

// The 1 asks for the atom only if it already exists, so XCB_NONE comes back when no client has
// interned the name, and nothing is created on the server.
xcb_atom_t wmStateAtom(xcb_connection_t* conn) {
    const char* name = "WM_STATE";
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

// The child array lies inside the reply, which is freed on return, so it is copied out. A window
// destroyed in the meantime fails the query and counts as childless.
std::vector<xcb_window_t> childrenOf(xcb_connection_t* conn, xcb_query_tree_cookie_t cookie) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn, cookie, nullptr));
    if (!tree) return {};
    xcb_window_t* children = xcb_query_tree_children(tree.get());
    return {children, children + xcb_query_tree_children_length(tree.get())};
}

// Which of `windows` carry WM_STATE, asked all at once.
std::vector<bool> carryState(xcb_connection_t* conn, const std::vector<xcb_window_t>& windows,
                             xcb_atom_t wmState) {
    // All requests are sent before the first reply is read, so the batch waits for about one round
    // trip instead of one per window. A length of 0 fetches no data, as the reply's type alone
    // shows whether the property exists. Answers keep the order of `windows`.
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (xcb_window_t w : windows)
        cookies.push_back(xcb_get_property(conn, 0, w, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0));
    std::vector<bool> carry;
    carry.reserve(windows.size());
    for (auto cookie : cookies) {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(conn, cookie, nullptr));
        carry.push_back(reply && reply->type != XCB_NONE);
    }
    return carry;
}

}  // namespace

std::vector<std::uint32_t> treeClients(xcb_connection_t* conn, xcb_window_t root) {
    xcb_atom_t wmState = wmStateAtom(conn);
    if (wmState == XCB_NONE) return {};  // nobody ever set WM_STATE
    std::vector<xcb_window_t> tops = childrenOf(conn, xcb_query_tree(conn, root));
    std::vector<bool> topCarries = carryState(conn, tops, wmState);

    // Frames: the client is one level down.
    std::vector<xcb_query_tree_cookie_t> treeCookies;
    for (std::size_t i = 0; i < tops.size(); ++i)
        if (!topCarries[i]) treeCookies.push_back(xcb_query_tree(conn, tops[i]));
    std::vector<std::vector<xcb_window_t>> inner;
    // `inner` gets one entry per top-level window without WM_STATE, not one per window.
    for (auto cookie : treeCookies) inner.push_back(childrenOf(conn, cookie));

    std::vector<std::uint32_t> clients;
    std::size_t next = 0;
    for (std::size_t i = 0; i < tops.size(); ++i) {
        if (topCarries[i]) {
            clients.push_back(tops[i]);
            continue;
        }
        // `next` therefore advances only for those windows. With tops A, B, C where only A carries
        // the state, B reads inner[0] and C reads inner[1].
        const std::vector<xcb_window_t>& children = inner[next++];
        std::vector<bool> carries = carryState(conn, children, wmState);
        for (std::size_t j = 0; j < children.size(); ++j)
            if (carries[j]) {
                clients.push_back(children[j]);
                // At most one client is taken per frame, which keeps the result in the order of
                // `tops`.
                break;
            }
    }
    return clients;
}

}  // namespace helper::x11
