// The idle watch: its own Wayland connection and thread, so that it never
// waits behind a picture being copied.
#include "platform/wlroots/idle_monitor.h"

#include <poll.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "ext-idle-notify-v1-client-protocol.h"
#include "kde-idle-client-protocol.h"

namespace helper::wlroots {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kInterval{500};

struct Watch {
    std::mutex mutex;
    bool running = true;     // false once the connection ended
    bool available = false;  // the compositor offers the protocol
    Clock::time_point started = Clock::now();
    std::optional<Clock::time_point> idleSince;  // the last input, when idle
    bool seenInterval = false;                   // an idle or resumed event came
};

// sway 1.7 offers KDE's idle protocol, later versions only ext-idle-notify;
// both send "idle" once the timeout passes without input and "resumed" on
// input.
struct Globals {
    wl_seat* seat = nullptr;
    ext_idle_notifier_v1* notifier = nullptr;
    org_kde_kwin_idle* idle = nullptr;
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* g = static_cast<Globals*>(data);
    if (!std::strcmp(interface, wl_seat_interface.name) && !g->seat)
        g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (!std::strcmp(interface, ext_idle_notifier_v1_interface.name) && !g->notifier)
        g->notifier = static_cast<ext_idle_notifier_v1*>(
            wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
    else if (!std::strcmp(interface, org_kde_kwin_idle_interface.name) && !g->idle)
        g->idle = static_cast<org_kde_kwin_idle*>(
            wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {onGlobal, onGlobalRemove};

void idled(Watch& w) {
    std::lock_guard lock(w.mutex);
    w.idleSince = Clock::now() - kInterval;
    w.seenInterval = true;
}
void resumed(Watch& w) {
    std::lock_guard lock(w.mutex);
    w.idleSince.reset();
    w.seenInterval = true;
}
const org_kde_kwin_idle_timeout_listener kTimeout = {
    [](void* data, org_kde_kwin_idle_timeout*) { idled(*static_cast<Watch*>(data)); },
    [](void* data, org_kde_kwin_idle_timeout*) { resumed(*static_cast<Watch*>(data)); }};
const ext_idle_notification_v1_listener kNotification = {
    [](void* data, ext_idle_notification_v1*) { idled(*static_cast<Watch*>(data)); },
    [](void* data, ext_idle_notification_v1*) { resumed(*static_cast<Watch*>(data)); }};

void run(std::shared_ptr<Watch> watch) {
    wl_log_set_handler_client([](const char*, va_list) {});
    wl_display* display = wl_display_connect(nullptr);
    Globals g;
    wl_registry* registry = display ? wl_display_get_registry(display) : nullptr;
    if (registry) {
        wl_registry_add_listener(registry, &kRegistry, &g);
        wl_display_roundtrip(display);
    }
    if (g.seat && (g.notifier || g.idle)) {
        auto interval = static_cast<uint32_t>(kInterval.count());
        if (g.notifier)
            ext_idle_notification_v1_add_listener(
                ext_idle_notifier_v1_get_idle_notification(g.notifier, interval, g.seat),
                &kNotification, watch.get());
        else
            org_kde_kwin_idle_timeout_add_listener(
                org_kde_kwin_idle_get_idle_timeout(g.idle, g.seat, interval), &kTimeout,
                watch.get());
        {
            std::lock_guard lock(watch->mutex);
            watch->available = true;
            watch->started = Clock::now();
        }
        while (wl_display_dispatch(display) >= 0) {
        }
    }
    // The connection and its objects end with the process or the
    // compositor; nothing of it is used again.
    if (display) wl_display_disconnect(display);
    std::lock_guard lock(watch->mutex);
    watch->running = false;
}

std::mutex watchMutex;
std::shared_ptr<Watch> current;  // guarded by watchMutex

}  // namespace

std::optional<double> idleSeconds() {
    std::shared_ptr<Watch> watch;
    {
        std::lock_guard lock(watchMutex);
        if (current) {
            std::lock_guard inner(current->mutex);
            if (!current->running) current.reset();
        }
        if (!current) {
            current = std::make_shared<Watch>();
            std::thread(run, current).detach();
            return std::nullopt;
        }
        watch = current;
    }
    std::lock_guard lock(watch->mutex);
    if (!watch->available) return std::nullopt;
    auto now = Clock::now();
    if (watch->idleSince) return std::chrono::duration<double>(now - *watch->idleSince).count();
    // No idle event an interval after the watch began: there was input in it.
    if (watch->seenInterval || now - watch->started > kInterval + std::chrono::milliseconds(50))
        return 0.0;
    return std::nullopt;
}

}  // namespace helper::wlroots
