// Waits on a peer that accepted the connection and then never answers (a
// stopped process): each ends at its deadline, and a peer that does answer
// or hangs up ends the wait at once.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/wayland/dispatch.h"
#include "platform/x11/server_probe.h"

namespace {

using namespace std::chrono_literals;
using helper::platform::deadlineAfter;

struct SocketPair {
    int ours = -1, peer = -1;
    SocketPair() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            ours = fds[0];
            peer = fds[1];
        }
    }
    ~SocketPair() {
        if (ours >= 0) close(ours);
        if (peer >= 0) close(peer);
    }
    void hangUp() {
        close(peer);
        peer = -1;
    }
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(PeerDeadline, WaylandRoundTripGivesUpOnASilentCompositor) {
    wl_log_set_handler_client([](const char*, va_list) {});
    SocketPair pair;
    ASSERT_GE(pair.ours, 0);
    wl_display* display = wl_display_connect_to_fd(pair.ours);
    ASSERT_NE(display, nullptr);
    pair.ours = -1;  // the display owns it now
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(helper::platform::wayland::roundtrip(display, deadlineAfter(100ms)));
    EXPECT_LT(secondsSince(start), 2.0);
    EXPECT_TRUE(helper::platform::wayland::compositorSilent());
    // A compositor that went away is an error at once, not silence.
    pair.hangUp();
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(helper::platform::wayland::roundtrip(display, deadlineAfter(10s)));
    EXPECT_LT(secondsSince(start), 2.0);
    wl_display_disconnect(display);
}

TEST(PeerDeadline, XSetupProbeTellsAStoppedServerFromOneThatAnswers) {
    {
        SocketPair silent;
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(helper::x11::answersSetup(silent.ours, deadlineAfter(100ms)));
        EXPECT_LT(secondsSince(start), 2.0);
        // The request went out whole: 12 bytes, byte order first.
        char request[16] = {};
        EXPECT_EQ(recv(silent.peer, request, sizeof request, MSG_DONTWAIT), 12);
        EXPECT_EQ(request[0], 'l');
        EXPECT_EQ(request[2], 11);
    }
    {
        SocketPair answering;
        ASSERT_EQ(send(answering.peer, "\0", 1, 0), 1);  // "Failed": an answer all the same
        EXPECT_TRUE(helper::x11::answersSetup(answering.ours, deadlineAfter(10s)));
    }
    {
        SocketPair gone;
        gone.hangUp();
        EXPECT_TRUE(helper::x11::answersSetup(gone.ours, deadlineAfter(10s)))
            << "a broken socket is for the real connection to report";
    }
}

TEST(PeerDeadline, XDisplayNamesToTheirLocalSockets) {
    struct Case {
        const char* display;
        std::vector<std::string> paths;  // abstract name first, then the file
    };
    for (const Case& c : {Case{":1", {"/tmp/.X11-unix/X1", "/tmp/.X11-unix/X1"}},
                          Case{":12.0", {"/tmp/.X11-unix/X12", "/tmp/.X11-unix/X12"}},
                          Case{"unix:3", {"/tmp/.X11-unix/X3", "/tmp/.X11-unix/X3"}},
                          Case{"otherhost:0", {}}, Case{"nonsense", {}}}) {
        auto sockets = helper::x11::localSockets(c.display);
        std::vector<std::string> paths;
        for (const auto& s : sockets) paths.push_back(s.path);
        EXPECT_EQ(paths, c.paths) << c.display;
        if (sockets.size() == 2) {
            EXPECT_TRUE(sockets[0].abstract) << c.display;
            EXPECT_FALSE(sockets[1].abstract) << c.display;
        }
    }
}

}  // namespace
