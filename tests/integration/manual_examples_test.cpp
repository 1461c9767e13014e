// Every example of the manual page, run on the test desktop and compared
// byte for byte with what the page shows. The page's /tmp is a scratch
// folder here (in arguments and, escaped as the replies escape it, in the
// shown output), and its window id is the test window's. The calendar
// example needs the calendar service and is checked by the calendar tests.
#include <xcb/xcb.h>

#include <cstdlib>

#include "a11y_app.h"
#include "pack_fixtures.h"
#include "support/manual_examples.h"

using namespace segment_fixtures;
using testing_support::A11yApp;
using testing_support::Coprocess;
using testing_support::eventually;
using testing_support::ManualExample;
using testing_support::runProgram;

namespace {

const std::string kPage = std::string(HELPER_SOURCE_DIR) + "/docs/helper.1";
const std::string kPageWindow = "4194307";  // the window id the page shows

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string activeWindow() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    std::string id;
    if (!xcb_connection_has_error(c)) {
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        auto* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 18, "_NET_ACTIVE_WINDOW"), nullptr);
        if (atom) {
            auto* prop = xcb_get_property_reply(
                c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            if (prop && xcb_get_property_value_length(prop) == 4)
                id = std::to_string(*static_cast<std::uint32_t*>(xcb_get_property_value(prop)));
            free(prop);
            free(atom);
        }
    }
    xcb_disconnect(c);
    return id;
}

}  // namespace

TEST(ManualExamples, EveryExampleIsWhatTheProgramPrints) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "needs the test desktop";
    auto examples = testing_support::manualExamples(kPage);
    ASSERT_GE(examples.size(), 15u);

    TempDir dir;
    auto local = [&](std::string text) {
        // The page's /tmp as written, once escaped (a JSON reply) and twice
        // (a JSON reply inside the co-process's reply line).
        replaceAll(text, "\\\\\\/tmp", "\x01");
        replaceAll(text, "\\/tmp", "\x02");
        replaceAll(text, "/tmp", "\x03");
        std::string once = dir.path(), twice = dir.path();
        replaceAll(once, "/", "\\/");
        replaceAll(twice, "/", "\\\\\\/");
        replaceAll(text, "\x01", twice);
        replaceAll(text, "\x02", once);
        replaceAll(text, "\x03", dir.path());
        return text;
    };
    // The files the examples read.
    for (const char* name : {"s1.jpg", "s2.jpg"})
        ASSERT_EQ(tool("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  "testsrc2=s=1920x1080:r=1", "-frames:v", "1", dir / name})
                      .status,
                  0);
    ASSERT_EQ(tool("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                              "color=white:s=480x120", "-vf",
                              "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:"
                              "text='Hello, world':fontsize=48:fontcolor=black:x=20:y=30",
                              "-frames:v", "1", dir / "hello.png"})
                  .status,
              0);
    A11yApp app;
    ASSERT_TRUE(app.ready());

    Coprocess session;
    int checked = 0;
    for (const ManualExample& e : examples) {
        std::string expected = local(e.output);
        if (e.kind == ManualExample::OneShot) {
            ASSERT_FALSE(e.args.empty());
            if (e.args[0] == "calendar") continue;
            std::vector<std::string> argv = {"/usr/bin/env"};
            if (e.args[0] == "idle")  // no input source at all: 0.0
                argv.insert(argv.end(), {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                                         "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent",
                                         "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent"});
            argv.push_back(HELPER_BINARY);
            for (const auto& arg : e.args) argv.push_back(local(arg));
            if (e.args[0] == "frontmost") replaceAll(expected, kPageWindow, activeWindow());
            testing_support::Result r;
            // The window's accessible tree and focus settle after it maps.
            bool same = eventually([&] {
                r = runProgram(argv);
                return r.out == expected;
            });
            EXPECT_TRUE(same) << e.args[0] << ":\n" << r.out << "page:\n" << expected;
            EXPECT_EQ(r.err, "") << e.args[0];
        } else if (e.kind == ManualExample::Exchange) {
            session.sendRaw(local(e.request) + "\n");
            EXPECT_EQ(session.reply().value_or("(none)") + "\n", expected) << e.request;
        } else {
            Coprocess script;
            for (const auto& line : e.input) script.sendRaw(local(line) + "\n");
            for (const auto& line : e.input) EXPECT_TRUE(script.reply()) << line;
            EXPECT_EQ(script.finish(), 0);
            EXPECT_EQ(expected, "");  // the page shows no output for it
        }
        ++checked;
    }
    EXPECT_EQ(session.finish(), 0);
    EXPECT_GE(checked, 14);
}
