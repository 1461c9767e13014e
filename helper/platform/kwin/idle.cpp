// The idle watcher: its own Wayland connection and thread, one idle timeout
// of kInterval. "idle" arrives kInterval after the last input and "resumed"
// with the next input; the thread notes when each arrived.
#include "platform/kwin/idle.h"

#include <poll.h>
#include <wayland-client.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "kwin-idle-client-protocol.h"
#include "platform/wayland/dispatch.h"

namespace helper::kwin {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kInterval{1000};

struct Watcher {
    wl_display* display = nullptr;
    wl_seat* seat = nullptr;
    org_kde_kwin_idle* idle = nullptr;
    org_kde_kwin_idle_timeout* timeout = nullptr;
    Clock::time_point started;
    std::mutex mutex;
    bool idleNow = false;
    Clock::time_point idleSince;  // when the last input was, while idleNow
    std::atomic<bool> alive{true};
};

void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* w = static_cast<Watcher*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !w->seat)
        w->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0 && !w->idle)
        w->idle = static_cast<org_kde_kwin_idle*>(
            wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
}

void globalRemoved(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener{global, globalRemoved};

void onIdle(void* data, org_kde_kwin_idle_timeout*) {
    auto* w = static_cast<Watcher*>(data);
    std::lock_guard lock(w->mutex);
    w->idleNow = true;
    w->idleSince = Clock::now() - kInterval;
}

void onResumed(void* data, org_kde_kwin_idle_timeout*) {
    auto* w = static_cast<Watcher*>(data);
    std::lock_guard lock(w->mutex);
    w->idleNow = false;
}

const org_kde_kwin_idle_timeout_listener timeoutListener{onIdle, onResumed};

// Connects and asks for the timeout; nothing when KWin offers no idle
// protocol here. The watcher lives as long as the process.
Watcher* start() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return nullptr;
    auto* w = new Watcher;
    w->display = display;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, w);
    if (!platform::wayland::roundtrip(display,
                                      platform::deadlineAfter(platform::wayland::kAnswerTimeout)) ||
        !w->seat || !w->idle) {
        wl_display_disconnect(display);
        delete w;
        return nullptr;
    }
    w->timeout = org_kde_kwin_idle_get_idle_timeout(w->idle, w->seat,
                                                    static_cast<uint32_t>(kInterval.count()));
    org_kde_kwin_idle_timeout_add_listener(w->timeout, &timeoutListener, w);
    wl_display_flush(display);
    w->started = Clock::now();
    std::thread([w] {
        pollfd fd{wl_display_get_fd(w->display), POLLIN, 0};
        while (true) {
            while (wl_display_prepare_read(w->display) != 0)
                wl_display_dispatch_pending(w->display);
            wl_display_flush(w->display);
            if (poll(&fd, 1, -1) <= 0 || (fd.revents & (POLLERR | POLLHUP))) {
                wl_display_cancel_read(w->display);
                break;
            }
            if (wl_display_read_events(w->display) < 0 ||
                wl_display_dispatch_pending(w->display) < 0)
                break;
        }
        w->alive = false;  // KWin went away; a later call starts afresh
    }).detach();
    return w;
}

}  // namespace

std::optional<double> idleSeconds() {
    static std::mutex mutex;
    static Watcher* watcher = nullptr;
    Watcher* w = nullptr;
    {
        std::lock_guard lock(mutex);
        // A dead watcher's connection is left as it is: its thread has ended.
        if (!watcher || !watcher->alive) {
            watcher = start();
            return std::nullopt;
        }
        w = watcher;
    }
    Clock::time_point now = Clock::now();
    if (now - w->started < kInterval) return std::nullopt;
    std::lock_guard lock(w->mutex);
    if (!w->idleNow) return 0.0;
    return std::chrono::duration<double>(now - w->idleSince).count();
}

}  // namespace helper::kwin
