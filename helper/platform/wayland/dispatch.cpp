// Deadline-bound dispatching: prepare_read, poll against the deadline,
// read_events, dispatch_pending.
#include "platform/wayland/dispatch.h"

#include <poll.h>

#include <atomic>
#include <cerrno>

namespace helper::platform::wayland {
namespace {

std::atomic<bool> silent{false};

}  // namespace

bool dispatchUntil(wl_display* display, const std::function<bool()>& done, Deadline deadline) {
    while (!done()) {
        while (wl_display_prepare_read(display) != 0)
            if (wl_display_dispatch_pending(display) < 0) return false;
        if (done()) {
            wl_display_cancel_read(display);
            return true;
        }
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            return false;
        }
        if (!waitForFd(wl_display_get_fd(display), POLLIN, deadline)) {
            wl_display_cancel_read(display);
            return false;
        }
        if (wl_display_read_events(display) < 0) return false;
        if (wl_display_dispatch_pending(display) < 0) return false;
    }
    return true;
}

bool roundtrip(wl_display* display, Deadline deadline) {
    bool done = false;
    wl_callback* sync = wl_display_sync(display);
    static const wl_callback_listener kSync = {
        [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback_add_listener(sync, &kSync, &done);
    bool ok = dispatchUntil(
        display, [&done] { return done; }, deadline);
    wl_callback_destroy(sync);
    // A broken connection is no silence: the compositor went away.
    if (ok || wl_display_get_error(display) == 0) silent.store(!ok);
    return ok;
}

bool compositorSilent() {
    return silent.load();
}

}  // namespace helper::platform::wayland
