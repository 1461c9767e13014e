// The window list and the frontmost application on X11: the window
// manager's stacking list of managed clients, read with one batch of
// requests for all windows, and _NET_ACTIVE_WINDOW for the front.
#include <algorithm>
#include <functional>
#include <vector>

#include "platform/window_list.h"
#include "platform/x11/atoms.h"
#include "platform/x11/connection.h"
#include "platform/x11/properties.h"
#include "platform/x11/tree_clients.h"
#include "platform/x11/window_facts.h"
#include "platform/x11/window_owner.h"

namespace helper::platform {
namespace {

using x11::PropertyReply;
using x11::Reply;

struct Pending {
    xcb_window_t window;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t position;
    xcb_get_property_cookie_t state, desktop, type, netWmName, extents, opacity;
    x11::OwnerRequests owner;
};

Pending request(xcb_connection_t* conn, xcb_window_t root, xcb_window_t window,
                const x11::Atoms& a) {
    Pending p{window};
    p.attributes = xcb_get_window_attributes(conn, window);
    p.geometry = xcb_get_geometry(conn, window);
    p.position = xcb_translate_coordinates(conn, window, root, 0, 0);
    p.state = x11::requestProperty(conn, window, a._NET_WM_STATE, 64);
    p.desktop = x11::requestProperty(conn, window, a._NET_WM_DESKTOP);
    p.type = x11::requestProperty(conn, window, a._NET_WM_WINDOW_TYPE, 64);
    p.netWmName = x11::requestProperty(conn, window, a._NET_WM_NAME, x11::kLongProperty);
    p.extents = x11::requestProperty(conn, window, a._NET_FRAME_EXTENTS);
    p.opacity = x11::requestProperty(conn, window, a._NET_WM_WINDOW_OPACITY);
    p.owner = x11::requestOwner(conn, window, a);
    return p;
}

// The first type in the window's list that we know; a window without a
// known type is an ordinary one.
x11::WindowKind kindOf(const std::vector<std::uint32_t>& types, const x11::Atoms& a) {
    using K = x11::WindowKind;
    for (xcb_atom_t t : types) {
        if (t == XCB_NONE) continue;
        if (t == a._NET_WM_WINDOW_TYPE_NORMAL || t == a._NET_WM_WINDOW_TYPE_DIALOG ||
            t == a._NET_WM_WINDOW_TYPE_UTILITY || t == a._NET_WM_WINDOW_TYPE_TOOLBAR ||
            t == a._NET_WM_WINDOW_TYPE_SPLASH)
            return K::Normal;
        if (t == a._NET_WM_WINDOW_TYPE_DESKTOP) return K::Desktop;
        if (t == a._NET_WM_WINDOW_TYPE_DOCK) return K::Dock;
        if (t == a._NET_WM_WINDOW_TYPE_NOTIFICATION) return K::Notification;
        if (t == a._NET_WM_WINDOW_TYPE_MENU || t == a._NET_WM_WINDOW_TYPE_DROPDOWN_MENU ||
            t == a._NET_WM_WINDOW_TYPE_POPUP_MENU || t == a._NET_WM_WINDOW_TYPE_TOOLTIP ||
            t == a._NET_WM_WINDOW_TYPE_COMBO || t == a._NET_WM_WINDOW_TYPE_DND)
            return K::Menu;
    }
    return K::Normal;
}

// Collects every reply of one window, also when an early one shows that
// the window is gone, so no reply is left queued. Nothing for a window that
// vanished while we listed.
std::optional<x11::ClientFacts> collect(xcb_connection_t* conn, const Pending& p,
                                        const x11::Atoms& a) {
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(conn, p.attributes, nullptr));
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(conn, p.geometry, nullptr));
    Reply<xcb_translate_coordinates_reply_t> position(
        xcb_translate_coordinates_reply(conn, p.position, nullptr));
    PropertyReply state = x11::takeProperty(conn, p.state);
    PropertyReply desktop = x11::takeProperty(conn, p.desktop);
    PropertyReply type = x11::takeProperty(conn, p.type);
    PropertyReply netWmName = x11::takeProperty(conn, p.netWmName);
    PropertyReply extents = x11::takeProperty(conn, p.extents);
    PropertyReply opacity = x11::takeProperty(conn, p.opacity);
    x11::WindowOwner owner = x11::collectOwner(conn, p.owner, a);
    if (!attributes || !geometry || !position) return std::nullopt;

    x11::ClientFacts facts;
    facts.id = p.window;
    facts.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::vector<std::uint32_t> states = x11::items32(state.get(), XCB_ATOM_ATOM);
    facts.hidden = a._NET_WM_STATE_HIDDEN != XCB_NONE &&
                   std::find(states.begin(), states.end(), a._NET_WM_STATE_HIDDEN) != states.end();
    facts.desktop = x11::first32(desktop.get(), XCB_ATOM_CARDINAL);
    facts.kind = kindOf(x11::items32(type.get(), XCB_ATOM_ATOM), a);
    if (auto name = x11::textOf(netWmName.get(), a.UTF8_STRING, XCB_NONE);
        name && netWmName->type == a.UTF8_STRING)
        facts.netWmName = name;
    std::int32_t border = geometry->border_width;
    facts.x = position->dst_x - border;
    facts.y = position->dst_y - border;
    facts.width = geometry->width + 2u * geometry->border_width;
    facts.height = geometry->height + 2u * geometry->border_width;
    if (std::vector<std::uint32_t> e = x11::items32(extents.get(), XCB_ATOM_CARDINAL);
        e.size() >= 4)
        facts.frameExtents = std::array<std::uint32_t, 4>{e[0], e[1], e[2], e[3]};
    facts.opacity = x11::first32(opacity.get(), XCB_ATOM_CARDINAL);
    facts.pid = owner.pid;
    facts.hints = owner.hints;
    return facts;
}

}  // namespace

namespace {

// What a record still lacks after the first batch of replies: the legacy
// WM_NAME when there is no _NET_WM_NAME. Most windows do not need it, so it
// is asked separately.
struct Fallbacks {
    bool wantName = false;
    xcb_get_property_cookie_t name{};
};

Fallbacks requestFallbacks(xcb_connection_t* conn, const x11::ClientFacts& facts) {
    Fallbacks f;
    if (!facts.netWmName) {
        f.wantName = true;
        f.name = x11::requestProperty(conn, facts.id, XCB_ATOM_WM_NAME, x11::kLongProperty);
    }
    return f;
}

void collectFallbacks(xcb_connection_t* conn, const Fallbacks& f, const x11::Atoms& a,
                      x11::ClientFacts& facts) {
    if (f.wantName)
        facts.wmName =
            x11::textOf(x11::takeProperty(conn, f.name).get(), a.UTF8_STRING, a.COMPOUND_TEXT);
}

// Windows read per round trip. The scan usually ends within the first
// dozen windows (eight entries), so the windows behind are never read.
constexpr size_t kBatch = 12;

}  // namespace

bool visitOnScreenWindows(const std::function<bool(const WindowRecord&)>& visit) {
    xcb_connection_t* conn = x11::connection();
    xcb_screen_t* screen = x11::screen();
    if (!conn || !screen) return false;
    x11::Atoms a = x11::atoms();
    if (a._NET_CLIENT_LIST_STACKING == XCB_NONE) return false;

    auto stackingCookie =
        x11::requestProperty(conn, screen->root, a._NET_CLIENT_LIST_STACKING, x11::kLongProperty);
    auto desktopCookie = x11::requestProperty(conn, screen->root, a._NET_CURRENT_DESKTOP);
    PropertyReply stackingReply = x11::takeProperty(conn, stackingCookie);
    PropertyReply desktopReply = x11::takeProperty(conn, desktopCookie);
    // A window manager that keeps no list still stacks its clients in the
    // tree; without any window manager nothing is managed, so nothing listed.
    std::vector<std::uint32_t> stacking = stackingReply && stackingReply->type == XCB_ATOM_WINDOW
                                              ? x11::items32(stackingReply.get(), XCB_ATOM_WINDOW)
                                              : x11::treeClients(conn, screen->root);
    x11::ScreenFacts screenFacts{screen->width_in_pixels, screen->height_in_pixels,
                                 x11::first32(desktopReply.get(), XCB_ATOM_CARDINAL)};
    // The list runs bottom to top; the records go front to back.
    std::reverse(stacking.begin(), stacking.end());

    for (size_t start = 0; start < stacking.size(); start += kBatch) {
        size_t end = std::min(stacking.size(), start + kBatch);
        std::vector<Pending> pending;
        for (size_t i = start; i < end; ++i)
            pending.push_back(request(conn, screen->root, stacking[i], a));
        std::vector<x11::ClientFacts> shown;
        for (const Pending& p : pending) {
            std::optional<x11::ClientFacts> facts = collect(conn, p, a);
            // Windows that vanished or are not on screen need nothing more.
            if (facts && x11::recordOf(*facts, screenFacts)) shown.push_back(std::move(*facts));
        }
        std::vector<Fallbacks> fallbacks;
        for (const x11::ClientFacts& facts : shown)
            fallbacks.push_back(requestFallbacks(conn, facts));
        for (size_t i = 0; i < shown.size(); ++i) {
            collectFallbacks(conn, fallbacks[i], a, shown[i]);
        }
        for (const x11::ClientFacts& facts : shown) {
            std::optional<WindowRecord> record = x11::recordOf(facts, screenFacts);
            if (record->ownerPid)
                if (auto app = runningApplication(*record->ownerPid, record->hints))
                    record->ownerName = app->localizedName;
            if (!visit(*record)) return true;
        }
    }
    return true;
}

std::optional<std::vector<WindowRecord>> onScreenWindows() {
    std::vector<WindowRecord> records;
    if (!visitOnScreenWindows([&](const WindowRecord& r) {
            records.push_back(r);
            return true;
        }))
        return std::nullopt;
    return records;
}

std::optional<RunningApp> frontmostApplication() {
    xcb_connection_t* conn = x11::connection();
    xcb_screen_t* screen = x11::screen();
    if (!conn || !screen) return std::nullopt;
    x11::Atoms a = x11::atoms();
    if (a._NET_ACTIVE_WINDOW == XCB_NONE) return std::nullopt;
    PropertyReply active =
        x11::takeProperty(conn, x11::requestProperty(conn, screen->root, a._NET_ACTIVE_WINDOW));
    std::optional<std::uint32_t> window = x11::first32(active.get(), XCB_ATOM_WINDOW);
    if (!window || *window == XCB_NONE) return std::nullopt;
    // A client that died leaves its id in _NET_ACTIVE_WINDOW; X-Resource
    // would then name whichever client holds that id range now, and a new
    // client may even create a window with that very id. So the window must
    // be on screen and one the window manager manages (WM_STATE, or in its
    // client list) before its owner is the front application.
    auto attributesCookie = xcb_get_window_attributes(conn, *window);
    auto wmStateCookie = x11::requestProperty(conn, *window, a.WM_STATE);
    auto clientsCookie =
        x11::requestProperty(conn, screen->root, a._NET_CLIENT_LIST_STACKING, x11::kLongProperty);
    x11::OwnerRequests ownerRequests = x11::requestOwner(conn, *window, a);
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(conn, attributesCookie, nullptr));
    PropertyReply wmState = x11::takeProperty(conn, wmStateCookie);
    PropertyReply clients = x11::takeProperty(conn, clientsCookie);
    x11::WindowOwner owner = x11::collectOwner(conn, ownerRequests, a);
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return std::nullopt;
    std::vector<std::uint32_t> managed = x11::items32(clients.get(), XCB_ATOM_WINDOW);
    const bool hasWmState = wmState && wmState->type != XCB_NONE;
    if (!hasWmState && std::find(managed.begin(), managed.end(), *window) == managed.end())
        return std::nullopt;
    if (!owner.exists || !owner.pid) return std::nullopt;
    return runningApplication(*owner.pid, owner.hints);
}

}  // namespace helper::platform
