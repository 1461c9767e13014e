// What the native Wayland test clients share: binding the globals a window
// needs, a solid-colour shm buffer, waiting for the first configured frame,
// and the loop that runs until standard input closes or reads "quit".
#pragma once

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "xdg-shell-client-protocol.h"

namespace wl_tool {

struct Globals {
    wl_display* display = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wl_seat* seat = nullptr;
    bool bindSeat = false;     // bind the first seat too
    bool listGlobals = false;  // print every global's interface and version
};

inline void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                     uint32_t version) {
    auto* g = static_cast<Globals*>(data);
    if (g->listGlobals) std::printf("%s %u\n", interface, version);
    if (!std::strcmp(interface, wl_compositor_interface.name))
        g->compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (!std::strcmp(interface, wl_shm_interface.name))
        g->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (!std::strcmp(interface, xdg_wm_base_interface.name))
        g->wmBase =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    else if (g->bindSeat && !std::strcmp(interface, wl_seat_interface.name) && !g->seat)
        g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}
inline void onGlobalRemove(void*, wl_registry*, uint32_t) {}
inline const wl_registry_listener kRegistry = {onGlobal, onGlobalRemove};

inline void onPing(void*, xdg_wm_base* base, uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}
inline const xdg_wm_base_listener kWmBase = {onPing};

// Connects and binds the globals (one round trip). 0, or the exit status
// for a client that cannot run: 2 without a display, 3 when the compositor
// lacks one of the globals a window needs. With listGlobals it lists them
// and binds nothing further.
inline int connect(Globals& g) {
    g.display = wl_display_connect(nullptr);
    if (!g.display) return 2;
    wl_registry* registry = wl_display_get_registry(g.display);
    wl_registry_add_listener(registry, &kRegistry, &g);
    wl_display_roundtrip(g.display);
    if (g.listGlobals) return 0;
    if (!g.compositor || !g.shm || !g.wmBase) return 3;
    xdg_wm_base_add_listener(g.wmBase, &kWmBase, &g);
    return 0;
}

// One width x height buffer of one colour (0xRRGGBB) in a memfd-backed shm
// pool; nothing when memory ran out.
inline wl_buffer* solidBuffer(wl_shm* shm, int width, int height, std::uint32_t color,
                              const char* name) {
    int stride = width * 4;
    size_t size = static_cast<size_t>(stride) * static_cast<size_t>(height);
    int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) < 0) return nullptr;
    void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    auto* pixels = static_cast<uint32_t*>(map);
    for (size_t i = 0; i < size / 4; ++i) pixels[i] = 0xff000000u | color;
    munmap(map, size);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(size));
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

// Dispatches until `configured` holds, then makes sure the first frame has
// reached the compositor and prints "ready". False when the connection broke.
inline bool announceReady(wl_display* display, const bool& configured) {
    while (!configured)
        if (wl_display_dispatch(display) < 0) return false;
    wl_display_roundtrip(display);
    std::printf("ready\n");
    return true;
}

// Runs the display's events until standard input closes or reads "quit"
// (0) or the connection fails (5). `extra` descriptors are polled too;
// after every wake `onWake(extra)` sees their events and may set a
// descriptor to -1, and a non-negative value it returns ends the loop.
template <class OnWake>
int serveUntilQuit(wl_display* display, std::vector<pollfd> extra, OnWake onWake) {
    std::vector<pollfd> fds = {{wl_display_get_fd(display), POLLIN, 0}, {0, POLLIN, 0}};
    fds.insert(fds.end(), extra.begin(), extra.end());
    std::string input;
    for (;;) {
        while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
        wl_display_flush(display);
        if (poll(fds.data(), fds.size(), -1) < 0) {
            wl_display_cancel_read(display);
            continue;
        }
        if (fds[0].revents & POLLIN) {
            if (wl_display_read_events(display) < 0) return 5;
        } else {
            wl_display_cancel_read(display);
        }
        if (fds[0].revents & (POLLERR | POLLHUP)) return 5;
        if (wl_display_dispatch_pending(display) < 0) return 5;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buf[256];
            ssize_t n = read(0, buf, sizeof buf);
            if (n <= 0) return 0;
            input.append(buf, static_cast<size_t>(n));
            if (input.find("quit") != std::string::npos) return 0;
        }
        int status = onWake(std::span<pollfd>(fds).subspan(2));
        if (status >= 0) return status;
    }
}

inline int serveUntilQuit(wl_display* display) {
    return serveUntilQuit(display, {}, [](std::span<pollfd>) { return -1; });
}

}  // namespace wl_tool
