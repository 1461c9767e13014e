// spill_client: a native Wayland window that draws more than the frame it
// declares, for tests of compositors that list a window by its frame but
// draw its whole surface tree.
//
//   spill_client --color RRGGBB --app-id ID --title T --size WxH
//                [--margin N] [--beside WxH]
//
// The window's frame (its xdg window geometry) is WxH. With --margin its
// buffer is N pixels larger on every side, the frame set inside it, the way
// a window with client-side shadows draws. With --beside a subsurface of
// that size, in the same colour, sits right of the frame, its top edge on
// the frame's. It prints "ready" once the first frame has reached the
// compositor, and runs until standard input closes or reads "quit".
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client_base.h"

namespace {

struct Client : wl_tool::Globals {
    wl_subcompositor* subcompositor = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* xdg = nullptr;
    bool configured = false;
    int width = 300, height = 200, margin = 0, besideWidth = 0, besideHeight = 0;
    std::uint32_t color = 0x808080;
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version) {
    auto* c = static_cast<Client*>(data);
    if (!std::strcmp(interface, wl_subcompositor_interface.name))
        c->subcompositor = static_cast<wl_subcompositor*>(
            wl_registry_bind(registry, name, &wl_subcompositor_interface, 1));
    else
        wl_tool::onGlobal(data, registry, name, interface, version);
}
const wl_registry_listener kRegistry = {onGlobal, wl_tool::onGlobalRemove};

void onBufferRelease(void*, wl_buffer* buffer) {
    wl_buffer_destroy(buffer);
}
const wl_buffer_listener kBuffer = {onBufferRelease};

bool paint(Client& c, wl_surface* surface, int width, int height) {
    wl_buffer* buffer = wl_tool::solidBuffer(c.shm, width, height, c.color, "spill_client");
    if (!buffer) return false;
    wl_buffer_add_listener(buffer, &kBuffer, nullptr);
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_damage(surface, 0, 0, width, height);
    wl_surface_commit(surface);
    return true;
}

void onSurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
    auto* c = static_cast<Client*>(data);
    xdg_surface_ack_configure(surface, serial);
    if (!paint(*c, c->surface, c->width + 2 * c->margin, c->height + 2 * c->margin)) std::exit(6);
    c->configured = true;
}
const xdg_surface_listener kSurface = {onSurfaceConfigure};

void onToplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void onToplevelClose(void*, xdg_toplevel*) {
    std::exit(0);
}
const xdg_toplevel_listener kToplevel = {onToplevelConfigure, onToplevelClose};

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    Client c;
    std::string title = "spill", appId = "spill_client";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--title")
            title = next();
        else if (a == "--app-id")
            appId = next();
        else if (a == "--size")
            std::sscanf(next().c_str(), "%dx%d", &c.width, &c.height);
        else if (a == "--color")
            c.color = static_cast<uint32_t>(std::strtoul(next().c_str(), nullptr, 16));
        else if (a == "--margin")
            c.margin = std::max(0, std::atoi(next().c_str()));
        else if (a == "--beside")
            std::sscanf(next().c_str(), "%dx%d", &c.besideWidth, &c.besideHeight);
        else {
            std::fprintf(stderr, "spill_client: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    if (c.width < 1 || c.height < 1) return 2;

    c.display = wl_display_connect(nullptr);
    if (!c.display) return 2;
    wl_registry* registry = wl_display_get_registry(c.display);
    wl_registry_add_listener(registry, &kRegistry, &c);
    wl_display_roundtrip(c.display);
    if (!c.compositor || !c.shm || !c.wmBase || !c.subcompositor) return 3;
    xdg_wm_base_add_listener(c.wmBase, &wl_tool::kWmBase, &c);

    c.surface = wl_compositor_create_surface(c.compositor);
    c.xdg = xdg_wm_base_get_xdg_surface(c.wmBase, c.surface);
    xdg_surface_add_listener(c.xdg, &kSurface, &c);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(c.xdg);
    xdg_toplevel_add_listener(toplevel, &kToplevel, nullptr);
    xdg_toplevel_set_title(toplevel, title.c_str());
    xdg_toplevel_set_app_id(toplevel, appId.c_str());
    // One fixed size: tiling compositors float it and keep its frame.
    xdg_toplevel_set_min_size(toplevel, c.width, c.height);
    xdg_toplevel_set_max_size(toplevel, c.width, c.height);
    xdg_surface_set_window_geometry(c.xdg, c.margin, c.margin, c.width, c.height);

    if (c.besideWidth > 0 && c.besideHeight > 0) {
        // Desynchronised, so its buffer shows without waiting for the
        // parent's next commit.
        wl_surface* beside = wl_compositor_create_surface(c.compositor);
        wl_subsurface* sub = wl_subcompositor_get_subsurface(c.subcompositor, beside, c.surface);
        wl_subsurface_set_position(sub, c.margin + c.width, c.margin);
        wl_subsurface_set_desync(sub);
        if (!paint(c, beside, c.besideWidth, c.besideHeight)) return 6;
    }
    wl_surface_commit(c.surface);
    if (!wl_tool::announceReady(c.display, c.configured)) return 4;
    return wl_tool::serveUntilQuit(c.display);
}
