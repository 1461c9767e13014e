// wl_client: a plain native Wayland client for tests. It opens one xdg-shell
// toplevel with the asked title, app id, size and colour, prints "ready" once
// the compositor has configured it and its first frame is committed, and
// runs until standard input closes or reads "quit". With --keyboard it also
// prints "focus in" / "focus out" as the compositor moves keyboard focus.
// With --globals it prints the compositor's global interfaces and ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client_base.h"

namespace {

// Opens one xdg-shell window and keeps it up until told to quit, with a single Client on main's
// stack as the data pointer of each listener. main fills it from the arguments, connects, creates
// the surface and its roles, and commits without a buffer to ask for a configure.
// onSurfaceConfigure answers with pixels and sets configured, the flag main hands to
// announceReady. Keyboard focus takes a separate path: seat capabilities lead to a keyboard
// object, whose enter and leave events print the focus lines.
struct Client : wl_tool::Globals {
    wl_keyboard* keyboard = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    wl_buffer* buffer = nullptr;
    int width = 320, height = 240;
    uint32_t color = 0x33aa55;
    bool reportKeyboard = false, configured = false;
};

void onSurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
    auto* c = static_cast<Client*>(data);
    // xdg-shell wants the configure acknowledged before the commit that responds to it, and no
    // buffer attached before the first configure, which is why drawing starts here and not in
    // main.
    xdg_surface_ack_configure(surface, serial);
    // The first configure creates the buffer and later ones attach it again, so the window keeps
    // its asked size whatever the compositor suggests.
    if (!c->buffer)
        c->buffer = wl_tool::solidBuffer(c->shm, c->width, c->height, c->color, "wl_client");
    wl_surface_attach(c->surface, c->buffer, 0, 0);
    wl_surface_damage(c->surface, 0, 0, c->width, c->height);
    wl_surface_commit(c->surface);
    c->configured = true;
}
const xdg_surface_listener kSurface = {onSurfaceConfigure};

void onToplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void onToplevelClose(void*, xdg_toplevel*) {
    std::exit(0);
}
const xdg_toplevel_listener kToplevel = {onToplevelConfigure, onToplevelClose};

void onKeymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) {
    // The client owns the descriptor it receives, so without this each keymap event would leak
    // one.
    close(fd);
}
void onEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {
    std::printf("focus in\n");
}
void onLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {
    std::printf("focus out\n");
}
void onKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void onModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
// The null slot is repeat_info, sent from version 4 of the interface on. libwayland aborts on an
// event with a null handler, so this table needs a seat bound below that version.
const wl_keyboard_listener kKeyboard = {onKeymap, onEnter, onLeave, onKey, onModifiers, nullptr};

void onCapabilities(void* data, wl_seat* seat, uint32_t caps) {
    auto* c = static_cast<Client*>(data);
    // Capabilities can be announced more than once; the null check prevents a second keyboard
    // object, which would print each focus change twice.
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !c->keyboard && c->reportKeyboard) {
        c->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(c->keyboard, &kKeyboard, c);
    }
}
void onSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeat = {onCapabilities, onSeatName};

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    Client c;
    std::string title = "wl_client", appId = "wl_client";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Moves i past the value so it is not read as an option itself. A missing value becomes an
        // empty string: a final --size then leaves 320x240, while "--size 400" changes the width
        // alone.
        auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--globals")
            c.listGlobals = true;
        else if (a == "--keyboard")
            c.reportKeyboard = true;
        else if (a == "--title")
            title = next();
        else if (a == "--app-id")
            appId = next();
        else if (a == "--size")
            std::sscanf(next().c_str(), "%dx%d", &c.width, &c.height);
        else if (a == "--color")
            c.color = static_cast<uint32_t>(std::strtoul(next().c_str(), nullptr, 16));
    }
    c.bindSeat = true;
    if (int status = wl_tool::connect(c)) return status;
    if (c.listGlobals) return 0;
    if (c.seat) wl_seat_add_listener(c.seat, &kSeat, &c);

    c.surface = wl_compositor_create_surface(c.compositor);
    c.xdgSurface = xdg_wm_base_get_xdg_surface(c.wmBase, c.surface);
    xdg_surface_add_listener(c.xdgSurface, &kSurface, &c);
    c.toplevel = xdg_surface_get_toplevel(c.xdgSurface);
    xdg_toplevel_add_listener(c.toplevel, &kToplevel, &c);
    xdg_toplevel_set_title(c.toplevel, title.c_str());
    xdg_toplevel_set_app_id(c.toplevel, appId.c_str());
    // This commit must carry no buffer; it tells the compositor that the roles are set up and
    // brings the first configure.
    wl_surface_commit(c.surface);
    if (!wl_tool::announceReady(c.display, c.configured)) return 4;
    return wl_tool::serveUntilQuit(c.display);
}
