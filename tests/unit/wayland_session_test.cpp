// The session decision over its signals, and the cause text it yields.
#include <gtest/gtest.h>

#include "platform/session/wayland.h"

using helper::platform::classifySession;
using helper::platform::SessionKind;
using helper::platform::SessionSignals;
using helper::platform::waylandScreenCause;
using helper::platform::XServer;

namespace {

// Runs classifySession over a table of session signals and checks the text waylandScreenCause
// builds from the same input. The kind of X server weighs most: a native one gives X11 whatever
// the Wayland signals say, and XWayland gives WaylandXOnly even with an empty environment. With no
// X server, one Wayland signal alone is enough for WaylandNoX. The cause text is empty when the
// session is not a Wayland one.
struct Case {
    const char* name;
    SessionSignals signals;
    SessionKind expected;
};

// The four strings are WAYLAND_DISPLAY, XDG_SESSION_TYPE, the logind session type and the X
// display, in that order.
const Case kCases[] = {
    {"plain X desktop", {"", "x11", "x11", ":0", XServer::Native}, SessionKind::X11},
    // A virtual or nested X server started inside a Wayland session is a
    // whole screen of its own.
    {"Xvfb inside a Wayland session",
     {"wayland-0", "wayland", "wayland", ":99", XServer::Native},
     SessionKind::X11},
    {"XWayland with every signal",
     {"wayland-0", "wayland", "wayland", ":0", XServer::XWayland},
     SessionKind::WaylandXOnly},
    // The environment may have been cleaned; XWayland itself still tells.
    {"XWayland and a silent environment",
     {"", "", "", ":1", XServer::XWayland},
     SessionKind::WaylandXOnly},
    {"only WAYLAND_DISPLAY", {"wayland-1", "", "", "", XServer::None}, SessionKind::WaylandNoX},
    {"only XDG_SESSION_TYPE", {"", "wayland", "", "", XServer::None}, SessionKind::WaylandNoX},
    {"only logind", {"", "", "wayland", "", XServer::None}, SessionKind::WaylandNoX},
    {"session type in capitals is not wayland",
     {"", "Wayland", "", "", XServer::None},
     SessionKind::None},
    {"tty session", {"", "tty", "tty", "", XServer::None}, SessionKind::None},
    {"nothing at all", {}, SessionKind::None},
};

}  // namespace

TEST(WaylandSession, ClassifiesEverySignalCombination) {
    for (const auto& c : kCases) EXPECT_EQ(classifySession(c.signals), c.expected) << c.name;
}

TEST(WaylandSession, CauseNamesTheEvidenceAndTheXDisplay) {
    // The logind type is empty, so the brackets list just the two signals that are set.
    std::string cause = waylandScreenCause({"wayland-0", "wayland", "", ":1", XServer::XWayland});
    EXPECT_NE(cause.find("Wayland (WAYLAND_DISPLAY=wayland-0, XDG_SESSION_TYPE=wayland)"),
              std::string::npos)
        << cause;
    EXPECT_NE(cause.find("X display :1 is XWayland"), std::string::npos) << cause;
    EXPECT_EQ(cause.find('\n'), std::string::npos);

    std::string noX = waylandScreenCause({"", "", "wayland", "", XServer::None});
    EXPECT_NE(noX.find("logind session type wayland"), std::string::npos) << noX;
    EXPECT_NE(noX.find("no X server"), std::string::npos) << noX;
}

TEST(WaylandSession, NoCauseOutsideWayland) {
    // Both Wayland signals are set, yet the native server on :99 makes this an X11 session with
    // nothing to explain.
    EXPECT_EQ(waylandScreenCause({"wayland-0", "wayland", "", ":99", XServer::Native}), "");
    EXPECT_EQ(waylandScreenCause({}), "");
}
