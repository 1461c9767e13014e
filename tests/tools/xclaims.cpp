// xclaims: an X client that lies about who it is. It maps any number of
// windows from one process, each with its own WM_CLASS, _GTK_APPLICATION_ID,
// colour, geometry and claimed _NET_WM_PID (any number, "none", or "self"),
// and prints their ids on one line once the window manager has framed them
// all. Options, one --window per window:
//   --window class=C,instance=I,gtk=ID,color=RRGGBB,geometry=WxH+X+Y,pid=N|none|self,paint=no
//   --hold   create the windows but map them only on the "map" command
//   --many N also N small override-redirect windows in a grid, each of a
//            class of its own, mapped at once (no window manager involved)
//   --latency SECONDS  instead of windows: make round trips for that long
//            and print the longest one in milliseconds (a server grab by
//            another client shows as one long round trip)
// paint=no leaves the window without a background and never draws into it,
// so its pixels are whatever the server seeded there. Line commands on
// standard input: map | quit (end of input also quits).
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "x_client.h"

namespace {

using namespace x_tool;

struct WindowPlan {
    std::string klass = "Xclaims", instance = "xclaims", gtk, pid = "self";
    std::uint32_t color = 0x808080;
    int x = 100, y = 100, width = 300, height = 200;
    bool paint = true;
    xcb_window_t id = 0;
    xcb_gcontext_t gc = 0;
};

WindowPlan parse(const std::string& text) {
    WindowPlan s;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        size_t eq = item.find('=');
        if (eq == std::string::npos) continue;
        std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        if (key == "class")
            s.klass = value;
        else if (key == "instance")
            s.instance = value;
        else if (key == "gtk")
            s.gtk = value;
        else if (key == "pid")
            s.pid = value;
        else if (key == "color")
            s.color = strtoul(value.c_str(), nullptr, 16);
        else if (key == "geometry")
            sscanf(value.c_str(), "%dx%d+%d+%d", &s.width, &s.height, &s.x, &s.y);
        else if (key == "paint")
            s.paint = value != "no";
    }
    return s;
}

void paint(const WindowPlan& s) {
    if (!s.paint) return;
    xcb_rectangle_t all{0, 0, static_cast<uint16_t>(s.width), static_cast<uint16_t>(s.height)};
    xcb_poly_fill_rectangle(conn, s.id, s.gc, 1, &all);
}

void create(WindowPlan& s) {
    s.id = xcb_generate_id(conn);
    uint32_t values[] = {s.paint ? s.color : static_cast<uint32_t>(XCB_BACK_PIXMAP_NONE),
                         XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, s.id, screen->root, s.x, s.y, s.width, s.height,
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      (s.paint ? XCB_CW_BACK_PIXEL : XCB_CW_BACK_PIXMAP) | XCB_CW_EVENT_MASK,
                      values);
    xcb_atom_t utf8 = atom("UTF8_STRING");
    setString(s.id, atom("_NET_WM_NAME"), utf8, s.klass);
    setString(s.id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, s.klass);
    setString(s.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, s.instance + '\0' + s.klass + '\0');
    setClientMachine(s.id);
    if (s.pid != "none")
        setCardinal(s.id, atom("_NET_WM_PID"),
                    s.pid == "self" ? static_cast<uint32_t>(getpid())
                                    : static_cast<uint32_t>(strtoul(s.pid.c_str(), nullptr, 0)));
    if (!s.gtk.empty()) setString(s.id, atom("_GTK_APPLICATION_ID"), utf8, s.gtk);
    askForGeometry(s.id, s.x, s.y, s.width, s.height);
    s.gc = xcb_generate_id(conn);
    xcb_create_gc(conn, s.gc, s.id, XCB_GC_FOREGROUND, &s.color);
}

// Maps every window and prints their ids once each is framed and painted.
bool showAll(std::vector<WindowPlan>& windows) {
    for (WindowPlan& s : windows) xcb_map_window(conn, s.id);
    xcb_flush(conn);
    xcb_atom_t extents = atom("_NET_FRAME_EXTENTS");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        while (xcb_generic_event_t* ev = xcb_poll_for_event(conn)) free(ev);
        bool framed = true;
        for (const WindowPlan& s : windows) framed = framed && hasProperty(s.id, extents);
        if (framed) break;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (const WindowPlan& s : windows) paint(s);
    roundTrip();
    std::string line;
    for (const WindowPlan& s : windows) line += (line.empty() ? "" : " ") + std::to_string(s.id);
    printf("%s\n", line.c_str());
    return true;
}

int latency(double seconds) {
    using Clock = std::chrono::steady_clock;
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    double longest = 0;
    while (Clock::now() < end) {
        auto start = Clock::now();
        roundTrip();
        longest = std::max(longest,
                           std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    printf("%.1f\n", longest);
    return 0;
}

void mapMany(int n) {
    xcb_atom_t utf8 = atom("UTF8_STRING"), netName = atom("_NET_WM_NAME"),
               netPid = atom("_NET_WM_PID");
    for (int i = 0; i < n; ++i) {
        xcb_window_t w = xcb_generate_id(conn);
        uint32_t values[] = {0x404040u + static_cast<uint32_t>(i % 64), 1};
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, w, screen->root, 10 * (i % 100),
                          10 * (i / 100), 8, 8, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                          values);
        std::string klass = "Many" + std::to_string(i);
        setString(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, klass + '\0' + klass + '\0');
        setString(w, netName, utf8, klass);
        setCardinal(w, netPid, static_cast<uint32_t>(getpid()));
        xcb_map_window(conn, w);
    }
    roundTrip();
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!x_tool::connect()) return 2;

    std::vector<WindowPlan> windows;
    bool hold = false;
    int many = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--window" && i + 1 < argc)
            windows.push_back(parse(argv[++i]));
        else if (a == "--hold")
            hold = true;
        else if (a == "--many" && i + 1 < argc)
            many = atoi(argv[++i]);
        else if (a == "--latency" && i + 1 < argc)
            return latency(atof(argv[++i]));
    }
    if (many > 0) mapMany(many);
    for (WindowPlan& s : windows) create(s);
    xcb_flush(conn);
    if (windows.empty() && !hold)
        printf("ready\n");
    else if (!hold && !showAll(windows))
        return 4;
    if (hold) printf("held\n");

    pollfd fds[2] = {{xcb_get_file_descriptor(conn), POLLIN, 0}, {0, POLLIN, 0}};
    std::string input;
    for (;;) {
        while (xcb_generic_event_t* ev = xcb_poll_for_event(conn)) {
            if ((ev->response_type & 0x7f) == XCB_EXPOSE)
                for (const WindowPlan& s : windows)
                    if (s.id == reinterpret_cast<xcb_expose_event_t*>(ev)->window) paint(s);
            free(ev);
        }
        xcb_flush(conn);
        if (xcb_connection_has_error(conn)) return 3;
        if (poll(fds, 2, -1) < 0) continue;
        if (!(fds[1].revents & (POLLIN | POLLHUP))) continue;
        char buf[512];
        ssize_t n = read(0, buf, sizeof buf);
        if (n <= 0) return 0;
        input.append(buf, static_cast<size_t>(n));
        for (size_t nl; (nl = input.find('\n')) != std::string::npos;) {
            std::string line = input.substr(0, nl);
            input.erase(0, nl + 1);
            if (line == "quit") return 0;
            if (line == "map" && !showAll(windows)) return 4;
        }
    }
}
