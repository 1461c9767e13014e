// Choosing the backend of this session: the X server's own identity first
// (a full X server is the screen, even when started inside a Wayland
// session), then, in a Wayland session, whichever compositor answers on its
// own bus or socket. Environment variables alone never decide: they are
// inherited by nested and stale sessions.
#include <atomic>
#include <chrono>
#include <mutex>

#include "platform/desktop/backend.h"
#include "platform/session/wayland.h"

namespace helper::desktop {
namespace {

const Backend& probe() {
    platform::SessionKind kind = platform::currentSession();
    if (!platform::isWayland(kind)) return x11Backend();
    // Each compositor family's probe, one line each. wlroots goes first:
    // its probe is a Wayland round trip that fails at once elsewhere, while
    // the others need a session bus connection.
    if (wlrootsAnswers()) return wlrootsBackend();
    if (kwinAnswers()) return kwinBackend();
    if (gnomeAnswers()) return gnomeBackend();
    return refusingBackend();
}

// While nothing better than the refusal answers, the choice is probed again
// now and then, so a compositor started (or restarted) later is found.
constexpr std::chrono::seconds kRefusalKept{1};

std::mutex mutex;
const Backend* chosen = nullptr;
std::chrono::steady_clock::time_point chosenAt;

}  // namespace

const Backend& current() {
    std::lock_guard lock(mutex);
    auto now = std::chrono::steady_clock::now();
    if (chosen == &refusingBackend() && now - chosenAt >= kRefusalKept) chosen = nullptr;
    if (!chosen) {
        chosen = &probe();
        chosenAt = now;
    }
    return *chosen;
}

void reselect() {
    std::lock_guard lock(mutex);
    chosen = nullptr;
}

}  // namespace helper::desktop
