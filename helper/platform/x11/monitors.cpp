// RandR 1.5 monitors. `xrandr --setmonitor` changes them without a RandR
// event, so they are asked for afresh on every capture.
#include "platform/x11/monitors.h"

#include <xcb/randr.h>

#include <mutex>

#include "platform/x11/connection.h"

namespace helper::x11 {
namespace {

// The version a server speaks cannot change while a connection lasts, so it
// is asked once per connection (it must be announced before GetMonitors).
// The question may go out early (announceMonitors) and be read on first use.
struct VersionState {
    std::mutex mutex;
    std::uint64_t generation = 0;  // of the answer below
    bool speaks = false;
    std::uint64_t askedGeneration = 0;  // of the pending question
    xcb_randr_query_version_cookie_t pending{};
};

VersionState& versionState() {
    static VersionState state;
    return state;
}

void ask(xcb_connection_t* conn, VersionState& v) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_randr_id);
    if (!ext || !ext->present) return;
    v.pending = xcb_randr_query_version(conn, 1, 5);
    v.askedGeneration = generation();
}

bool speaksMonitors(xcb_connection_t* conn) {
    VersionState& v = versionState();
    std::lock_guard lock(v.mutex);
    if (v.generation == generation()) return v.speaks;
    if (v.askedGeneration != generation()) ask(conn, v);
    v.speaks = false;
    if (v.askedGeneration == generation()) {
        v.askedGeneration = 0;
        Reply<xcb_randr_query_version_reply_t> version(
            xcb_randr_query_version_reply(conn, v.pending, nullptr));
        if (!version) return false;  // no answer: ask again next time
        v.speaks = version->major_version > 1 || version->minor_version >= 5;
    }
    v.generation = generation();
    return v.speaks;
}

}  // namespace

void announceMonitors(xcb_connection_t* conn) {
    VersionState& v = versionState();
    std::lock_guard lock(v.mutex);
    if (v.generation != generation() && v.askedGeneration != generation()) ask(conn, v);
}

std::vector<Monitor> monitors(xcb_connection_t* conn, xcb_screen_t* screen) {
    std::vector<Monitor> out;
    if (speaksMonitors(conn)) {
        Reply<xcb_randr_get_monitors_reply_t> r(xcb_randr_get_monitors_reply(
            conn, xcb_randr_get_monitors(conn, screen->root, 1), nullptr));
        if (r) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem;
                 xcb_randr_monitor_info_next(&it)) {
                const xcb_randr_monitor_info_t* m = it.data;
                if (m->width == 0 || m->height == 0) continue;
                out.push_back({m->name, m->primary != 0, {m->x, m->y, m->width, m->height}});
            }
        }
    }
    if (out.empty())
        out.push_back(
            {screen->root, true, {0, 0, screen->width_in_pixels, screen->height_in_pixels}});
    return out;
}

std::uint32_t mainMonitor(const std::vector<Monitor>& list) {
    for (const Monitor& m : list)
        if (m.primary) return m.id;
    return list.empty() ? 0 : list.front().id;
}

}  // namespace helper::x11
