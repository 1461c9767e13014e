// testwin: a plain X client for tests. It maps one window with the asked
// title, class, size, colour, opacity and type, prints its id once the window
// manager has framed it, repaints on Expose, and obeys line commands on
// standard input until that closes:
//   color RRGGBB | move X Y | resize W H | raise | map | unmap | title TEXT | quit
// With --lazy the window has no background and ignores Expose: it paints
// only when told to, like a busy application.
// With --wait-wm it only waits until the window manager manages new windows.
// With --wm-state it reports its id once the window manager has set WM_STATE
// instead of _NET_FRAME_EXTENTS (for managers that never set the latter,
// such as the X window manager of Weston).
// With --override-redirect the window bypasses the window manager, as menus
// and tooltips do; its id is reported once it is mapped.
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "x_client.h"

namespace {

using namespace x_tool;

// Sends a client message about `w` to the root window with the two substructure masks, the route
// by which window managers receive requests from clients. At most five values fit in a 32-bit
// format message; further ones are dropped, and missing ones stay zero because `ev` is
// zero-initialised. The event is only queued here, so the caller has to flush.
void sendRootMessage(xcb_window_t w, xcb_atom_t type, std::vector<uint32_t> data) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = type;
    for (size_t i = 0; i < data.size() && i < 5; ++i) ev.data.data32[i] = data[i];
    xcb_send_event(conn, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
}

// The window manager is ready when it announces itself and answers a frame
// extents request for a probe window (openbox can drop the first map request
// it sees while starting, so announcing is not enough).
int waitForWindowManager(double seconds) {
    // One deadline covers both waits below, so time spent on the root properties is taken from the
    // time left for the probe.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK"), supported = atom("_NET_SUPPORTED"),
               clients = atom("_NET_CLIENT_LIST"), request = atom("_NET_REQUEST_FRAME_EXTENTS"),
               extents = atom("_NET_FRAME_EXTENTS");
    while (!(hasProperty(screen->root, check) && hasProperty(screen->root, supported) &&
             hasProperty(screen->root, clients))) {
        if (std::chrono::steady_clock::now() > deadline) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The probe is never mapped: a frame extents request is meant for a window not yet on screen,
    // and the manager answers it by setting the property on that window.
    xcb_window_t probe = xcb_generate_id(conn);
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    while (!hasProperty(probe, extents)) {
        if (std::chrono::steady_clock::now() > deadline) return 1;
        // Asked again on every pass, about every 100 ms, because a request sent before the manager
        // listens is lost and would never be answered.
        sendRootMessage(probe, request, {});
        xcb_flush(conn);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    xcb_destroy_window(conn, probe);
    xcb_flush(conn);
    return 0;
}

// What the command line asks for. A negative `opacity` or `desktop`, an empty `type` or
// `desktopFile` and a zero `transientFor` all mean that the matching property is not set on the
// window.
struct Options {
    std::string title = "testwin", instance = "testwin", klass = "Testwin", type, desktopFile;
    int x = 100, y = 100, width = 400, height = 300;
    uint32_t color = 0x3366cc;
    double opacity = -1;
    long desktop = -1;
    bool noPid = false, minimize = false, wmState = false, lazy = false, legacyName = false,
         overrideRedirect = false;
    xcb_window_t transientFor = 0;
};

// Fills the given area and flushes at once, so the colour gets to the server even if the caller
// then blocks in poll. The size is passed in because the window may have been resized since it was
// created.
void paint(xcb_window_t w, xcb_gcontext_t gc, uint32_t color, int width, int height) {
    xcb_change_gc(conn, gc, XCB_GC_FOREGROUND, &color);
    xcb_rectangle_t all{0, 0, static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
    xcb_poly_fill_rectangle(conn, w, gc, 1, &all);
    xcb_flush(conn);
}

}  // namespace

// Sets up the window completely, maps it, then runs one loop that first waits to report the id and
// afterwards serves commands. Exit status: 0 when input ends or on "quit", 2 without an X
// connection, 3 when the connection breaks, 4 when the window was not ready within 20 seconds;
// --wait-wm returns 0 or 1 instead.
int main(int argc, char** argv) {
    // Line buffering lets a test reading through a pipe see the id and each "ok" immediately, not
    // when the buffer fills.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!x_tool::connect()) return 2;

    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the following argument and moves `i` past it, so a value is not parsed as an
        // option. At the end of the list it gives an empty string.
        auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        // Acts as soon as it is met: options after it are not read and no test window is created.
        if (a == "--wait-wm") return waitForWindowManager(20);
        else if (a == "--title") o.title = next();
        else if (a == "--class") o.klass = next();
        else if (a == "--instance") o.instance = next();
        else if (a == "--geometry") sscanf(next().c_str(), "%dx%d+%d+%d", &o.width, &o.height, &o.x, &o.y);
        else if (a == "--color") o.color = strtoul(next().c_str(), nullptr, 16);
        else if (a == "--opacity") o.opacity = atof(next().c_str());
        else if (a == "--type") o.type = next();
        else if (a == "--desktop") o.desktop = atol(next().c_str());
        else if (a == "--no-pid") o.noPid = true;
        else if (a == "--legacy-name") o.legacyName = true;  // WM_NAME only, no _NET_WM_NAME
        else if (a == "--minimize") o.minimize = true;
        else if (a == "--lazy") o.lazy = true;
        else if (a == "--wm-state") o.wmState = true;
        else if (a == "--override-redirect") o.overrideRedirect = true;
        else if (a == "--gtk-app-id") o.desktopFile = next();
        else if (a == "--transient-for") o.transientFor = strtoul(next().c_str(), nullptr, 0);
    }

    xcb_window_t w = xcb_generate_id(conn);
    // The order matters: X reads these values in ascending order of the mask bits, which is
    // background, override-redirect, event mask. Background pixmap and background pixel both come
    // before the other two, so either can use slot 0.
    uint32_t values[] = {o.color, o.overrideRedirect ? 1u : 0u,
                         XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                             XCB_EVENT_MASK_PROPERTY_CHANGE};
    // Without a background the server does not fill exposed areas itself, so missing repaints stay
    // visible to the test.
    if (o.lazy) values[0] = XCB_BACK_PIXMAP_NONE;
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, w, screen->root, o.x, o.y, o.width, o.height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      (o.lazy ? XCB_CW_BACK_PIXMAP : XCB_CW_BACK_PIXEL) | XCB_CW_OVERRIDE_REDIRECT |
                          XCB_CW_EVENT_MASK,
                      values);
    // The properties from here on are set before the map request, since a window manager reads
    // them when it starts to manage the window.
    xcb_atom_t utf8 = atom("UTF8_STRING");
    if (!o.legacyName) setString(w, atom("_NET_WM_NAME"), utf8, o.title);
    setString(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, o.title);
    // WM_CLASS is two strings, each ended by a null byte; the defaults give "testwin", null,
    // "Testwin", null, 16 bytes in all.
    std::string wmClass = o.instance + '\0' + o.klass + '\0';
    setString(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, wmClass);
    setClientMachine(w);
    if (!o.noPid) setCardinal(w, atom("_NET_WM_PID"), static_cast<uint32_t>(getpid()));
    if (!o.desktopFile.empty()) setString(w, atom("_GTK_APPLICATION_ID"), utf8, o.desktopFile);
    // Scales 0 to 1 onto the full 32-bit range: 1 gives 0xffffffff, 0.5 gives 0x7fffffff.
    if (o.opacity >= 0)
        setCardinal(w, atom("_NET_WM_WINDOW_OPACITY"), static_cast<uint32_t>(o.opacity * 0xffffffffu));
    if (!o.type.empty()) {
        std::string name = "_NET_WM_WINDOW_TYPE_" + o.type;
        // The type may be given in lower case: "dialog" becomes _NET_WM_WINDOW_TYPE_DIALOG.
        for (auto& c : name) c = static_cast<char>(toupper(c));
        xcb_atom_t t = atom(name.c_str());
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_WINDOW_TYPE"),
                            XCB_ATOM_ATOM, 32, 1, &t);
    }
    if (o.desktop >= 0) setCardinal(w, atom("_NET_WM_DESKTOP"), static_cast<uint32_t>(o.desktop));
    if (o.transientFor)
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_TRANSIENT_FOR,
                            XCB_ATOM_WINDOW, 32, 1, &o.transientFor);
    askForGeometry(w, o.x, o.y, o.width, o.height);
    xcb_gcontext_t gc = xcb_generate_id(conn);
    xcb_create_gc(conn, gc, w, 0, nullptr);
    xcb_map_window(conn, w);
    xcb_flush(conn);

    xcb_atom_t extents = atom(o.wmState ? "WM_STATE" : "_NET_FRAME_EXTENTS");
    bool mapped = false, reported = false;
    // The size last reported by the server, which can differ from the one asked for once a window
    // manager has its say.
    int width = o.width, height = o.height;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    pollfd fds[2] = {{xcb_get_file_descriptor(conn), POLLIN, 0}, {0, POLLIN, 0}};
    std::string input;
    for (;;) {
        // Empties the queue before polling: xcb may already have read events from the socket while
        // waiting for a reply, and poll would not wake for those.
        while (xcb_generic_event_t* ev = xcb_poll_for_event(conn)) {
            // The mask strips the bit that marks events sent by another client, so a
            // ConfigureNotify sent by the window manager (150) is handled like one from the server
            // (22).
            switch (ev->response_type & 0x7f) {
                case XCB_EXPOSE:
                    if (!o.lazy) paint(w, gc, o.color, width, height);
                    break;
                case XCB_MAP_NOTIFY: mapped = true; break;
                case XCB_CONFIGURE_NOTIFY: {
                    auto* c = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
                    width = c->width, height = c->height;
                    break;
                }
            }
            free(ev);
        }
        if (xcb_connection_has_error(conn)) return 3;
        // An override-redirect window gets no frame and no manager's property, so being mapped is
        // enough for it.
        if (!reported && mapped && (o.overrideRedirect || hasProperty(w, extents))) {
            // Painted before the id is printed, with --lazy too, as such a window would otherwise
            // have no defined content.
            paint(w, gc, o.color, width, height);
            if (o.minimize) {
                // The ICCCM request to iconify, sent only now because the manager must already be
                // managing the window. The id is printed without waiting for the result.
                xcb_client_message_event_t ev{};
                ev.response_type = XCB_CLIENT_MESSAGE;
                ev.format = 32;
                ev.window = w;
                ev.type = atom("WM_CHANGE_STATE");
                ev.data.data32[0] = 3;  // IconicState
                xcb_send_event(conn, 0, screen->root,
                               XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                               reinterpret_cast<const char*>(&ev));
                xcb_flush(conn);
            }
            printf("%u\n", w);
            reported = true;
        }
        if (!reported && std::chrono::steady_clock::now() > deadline) return 4;
        // Until the id is out, standard input is not polled, so early commands wait in the pipe,
        // and the 50 ms timeout keeps the property and the deadline checked. Afterwards it sleeps
        // until either descriptor has something. An interrupted poll starts the loop over.
        if (poll(fds, reported ? 2 : 1, reported ? -1 : 50) < 0) continue;
        if (reported && (fds[1].revents & (POLLIN | POLLHUP))) {
            char buf[4096];
            ssize_t n = read(0, buf, sizeof buf);
            if (n <= 0) return 0;
            input.append(buf, static_cast<size_t>(n));
            size_t nl;
            // One read may hold several commands or part of one: from "raise\nmo" it runs "raise"
            // and keeps "mo" until the rest arrives.
            while ((nl = input.find('\n')) != std::string::npos) {
                std::string line = input.substr(0, nl);
                input.erase(0, nl + 1);
                char cmd[32] = {};
                int a = 0, b = 0;
                // The width 31 leaves room for the terminator in `cmd`. Numbers that are missing
                // stay 0.
                sscanf(line.c_str(), "%31s %d %d", cmd, &a, &b);
                std::string c = cmd;
                if (c == "quit") return 0;
                if (c == "color") {
                    o.color = strtoul(line.c_str() + 6, nullptr, 16);
                    paint(w, gc, o.color, width, height);
                } else if (c == "move") {
                    // Negative positions survive the cast: the server uses the low 16 bits as a
                    // signed number, so -10 arrives as -10.
                    uint32_t pos[] = {static_cast<uint32_t>(a), static_cast<uint32_t>(b)};
                    xcb_configure_window(conn, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, pos);
                } else if (c == "resize") {
                    // `width` and `height` are left alone here; they follow when the
                    // ConfigureNotify arrives.
                    uint32_t size[] = {static_cast<uint32_t>(a), static_cast<uint32_t>(b)};
                    xcb_configure_window(conn, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
                } else if (c == "raise") {
                    uint32_t above = XCB_STACK_MODE_ABOVE;
                    xcb_configure_window(conn, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
                } else if (c == "map") {
                    xcb_map_window(conn, w);
                } else if (c == "unmap") {
                    xcb_unmap_window(conn, w);
                } else if (c == "title") {
                    // Cuts after "title " (six characters) instead of using the parsed word, so
                    // spaces in the title are kept; a bare "title" sets an empty one.
                    std::string t = line.size() > 6 ? line.substr(6) : "";
                    setString(w, atom("_NET_WM_NAME"), utf8, t);
                    setString(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, t);
                }
                xcb_flush(conn);
                // Acknowledge after a round trip, so the test knows the
                // server has seen the request.
                roundTrip();
                // Each complete line except "quit" gets one "ok", even an empty or unknown one, so
                // a test can count replies against the lines it sent.
                printf("ok\n");
            }
        }
    }
}
