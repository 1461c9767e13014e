// wl_client: a plain native Wayland client for tests. It opens one xdg-shell
// toplevel with the asked title, app id, size and colour, prints "ready" once
// the compositor has configured it and its first frame is committed, and
// runs until standard input closes or reads "quit". With --keyboard it also
// prints "focus in" / "focus out" as the compositor moves keyboard focus.
// With --globals it prints the compositor's global interfaces and ends.
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xdg-shell-client-protocol.h"

namespace {

struct Client {
    wl_display* display = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    wl_buffer* buffer = nullptr;
    int width = 320, height = 240;
    uint32_t color = 0x33aa55;
    bool listGlobals = false, reportKeyboard = false, configured = false;
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version) {
    auto* c = static_cast<Client*>(data);
    if (c->listGlobals) std::printf("%s %u\n", interface, version);
    if (!std::strcmp(interface, wl_compositor_interface.name))
        c->compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (!std::strcmp(interface, wl_shm_interface.name))
        c->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (!std::strcmp(interface, xdg_wm_base_interface.name))
        c->wmBase =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    else if (!std::strcmp(interface, wl_seat_interface.name) && !c->seat)
        c->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {onGlobal, onGlobalRemove};

void onPing(void*, xdg_wm_base* base, uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener kWmBase = {onPing};

// One solid-colour frame in a memfd-backed shm buffer.
wl_buffer* solidBuffer(Client& c) {
    int stride = c.width * 4;
    size_t size = static_cast<size_t>(stride) * static_cast<size_t>(c.height);
    int fd = memfd_create("wl_client", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) < 0) return nullptr;
    void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    auto* pixels = static_cast<uint32_t*>(map);
    for (size_t i = 0; i < size / 4; ++i) pixels[i] = 0xff000000u | c.color;
    munmap(map, size);
    wl_shm_pool* pool = wl_shm_create_pool(c.shm, fd, static_cast<int32_t>(size));
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, c.width, c.height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

void onSurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
    auto* c = static_cast<Client*>(data);
    xdg_surface_ack_configure(surface, serial);
    if (!c->buffer) c->buffer = solidBuffer(*c);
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
const wl_keyboard_listener kKeyboard = {onKeymap, onEnter, onLeave, onKey, onModifiers, nullptr};

void onCapabilities(void* data, wl_seat* seat, uint32_t caps) {
    auto* c = static_cast<Client*>(data);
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
    c.display = wl_display_connect(nullptr);
    if (!c.display) return 2;
    wl_registry* registry = wl_display_get_registry(c.display);
    wl_registry_add_listener(registry, &kRegistry, &c);
    wl_display_roundtrip(c.display);
    if (c.listGlobals) return 0;
    if (!c.compositor || !c.shm || !c.wmBase) return 3;
    xdg_wm_base_add_listener(c.wmBase, &kWmBase, &c);
    if (c.seat) wl_seat_add_listener(c.seat, &kSeat, &c);

    c.surface = wl_compositor_create_surface(c.compositor);
    c.xdgSurface = xdg_wm_base_get_xdg_surface(c.wmBase, c.surface);
    xdg_surface_add_listener(c.xdgSurface, &kSurface, &c);
    c.toplevel = xdg_surface_get_toplevel(c.xdgSurface);
    xdg_toplevel_add_listener(c.toplevel, &kToplevel, &c);
    xdg_toplevel_set_title(c.toplevel, title.c_str());
    xdg_toplevel_set_app_id(c.toplevel, appId.c_str());
    wl_surface_commit(c.surface);
    while (!c.configured)
        if (wl_display_dispatch(c.display) < 0) return 4;
    wl_display_roundtrip(c.display);  // the first frame has reached the compositor
    std::printf("ready\n");

    pollfd fds[2] = {{wl_display_get_fd(c.display), POLLIN, 0}, {0, POLLIN, 0}};
    std::string input;
    for (;;) {
        while (wl_display_prepare_read(c.display) != 0) wl_display_dispatch_pending(c.display);
        wl_display_flush(c.display);
        if (poll(fds, 2, -1) < 0) {
            wl_display_cancel_read(c.display);
            continue;
        }
        if (fds[0].revents & POLLIN) {
            if (wl_display_read_events(c.display) < 0) return 5;
        } else {
            wl_display_cancel_read(c.display);
        }
        if (fds[0].revents & (POLLERR | POLLHUP)) return 5;
        if (wl_display_dispatch_pending(c.display) < 0) return 5;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buf[256];
            ssize_t n = read(0, buf, sizeof buf);
            if (n <= 0) return 0;
            input.append(buf, static_cast<size_t>(n));
            if (input.find("quit") != std::string::npos) return 0;
        }
    }
}
