// Lazily opened, self-healing X connection whose waits are bounded: the
// connect runs on a thread of its own, and a server that stops answering
// while a command waits on it has the connection cut by the stall watch.
#include "platform/x11/connection.h"

#include <sys/socket.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/wait/stall_watch.h"
#include "platform/x11/server_probe.h"

namespace helper::x11 {
namespace {

// A server that has not finished the connection setup in this time is
// taken as stopped for this call.
constexpr std::chrono::milliseconds kConnectTimeout{1000};
// A server that has not begun to answer a setup request in this time is
// taken as stopped, and the connection a command waits on is cut.
constexpr std::chrono::milliseconds kProbeTimeout{1000};

// One xcb_connect on a thread of its own: xcb waits for the server's setup
// reply without any limit. An attempt that outlives its caller is kept, so
// a server that answers later (continued after a stop) is found by the next
// call without connecting again; its connection is freed when nobody took it.
struct Attempt {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    // The command that already waited its full time for it; later calls of
    // that command do not wait again, the next command does.
    std::optional<std::uint64_t> waitedOutIn;
    xcb_connection_t* conn = nullptr;
    int screenNumber = 0;
    std::string display;

    ~Attempt() {
        if (conn) xcb_disconnect(conn);
    }
};

struct State {
    std::mutex mutex;
    xcb_connection_t* conn = nullptr;
    int screenNumber = 0;
    std::uint64_t generation = 0;
    std::string display;
    std::shared_ptr<Attempt> pending;
};

State& state() {
    static State s;
    return s;
}

xcb_screen_t* screenOf(xcb_connection_t* conn, int number) {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; it.rem; xcb_screen_next(&it), ++i)
        if (i == number) return it.data;
    return nullptr;
}

std::shared_ptr<Attempt> startAttempt(const std::string& display) {
    auto attempt = std::make_shared<Attempt>();
    attempt->display = display;
    std::thread([attempt] {
        int number = 0;
        xcb_connection_t* conn = xcb_connect(attempt->display.c_str(), &number);
        std::lock_guard lock(attempt->mutex);
        attempt->conn = conn;
        attempt->screenNumber = number;
        attempt->done = true;
        attempt->finished.notify_all();
    }).detach();
    return attempt;
}

// Takes the pending attempt's connection once it is done, waiting for it
// once per command; nullptr while it is still under way or when it failed.
xcb_connection_t* takeConnection(Attempt& attempt, int& screenNumber) {
    std::unique_lock lock(attempt.mutex);
    std::uint64_t command = platform::commandSerial();
    if (attempt.waitedOutIn != command &&
        !attempt.finished.wait_for(lock, kConnectTimeout, [&] { return attempt.done; })) {
        attempt.waitedOutIn = command;
        return nullptr;
    }
    if (!attempt.done) return nullptr;
    xcb_connection_t* conn = attempt.conn;
    attempt.conn = nullptr;
    screenNumber = attempt.screenNumber;
    return conn;
}

// Run by the stall watch while a command overstays: a server that does not
// answer a fresh setup request is stopped, and shutting the socket down
// wakes whatever waits on it, with a connection error.
void cutIfStopped() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.conn || xcb_connection_has_error(s.conn)) return;
    if (serverAnswers(s.display, platform::deadlineAfter(kProbeTimeout))) return;
    shutdown(xcb_get_file_descriptor(s.conn), SHUT_RDWR);
}

}  // namespace

xcb_connection_t* connection() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.conn && xcb_connection_has_error(s.conn)) {
        xcb_disconnect(s.conn);
        s.conn = nullptr;
    }
    if (!s.conn) {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) return nullptr;
        if (s.pending && s.pending->display != display) s.pending.reset();
        if (!s.pending) s.pending = startAttempt(display);
        int number = 0;
        xcb_connection_t* conn = takeConnection(*s.pending, number);
        if (!conn) {
            // Still under way: kept for the next call. Done and failed:
            // the next call tries afresh.
            std::lock_guard attemptLock(s.pending->mutex);
            if (s.pending->done) s.pending.reset();
            return nullptr;
        }
        s.pending.reset();
        if (xcb_connection_has_error(conn) || !screenOf(conn, number)) {
            xcb_disconnect(conn);
            return nullptr;
        }
        static std::once_flag watched;
        std::call_once(watched, [] { platform::addStallCheck(cutIfStopped); });
        s.conn = conn;
        s.screenNumber = number;
        s.display = display;
        ++s.generation;
    }
    return s.conn;
}

xcb_screen_t* screen() {
    xcb_connection_t* conn = connection();
    if (!conn) return nullptr;
    return screenOf(conn, state().screenNumber);
}

std::uint64_t generation() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.generation;
}

}  // namespace helper::x11
