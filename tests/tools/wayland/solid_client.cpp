// solid_client: a native Wayland window filled with one known colour, for
// tests that count an application's pixels in a picture.
//
//   solid_client --color RRGGBB --app-id ID --title T --size WxH
//                [--resize-every-ms N] [--popup-after-ms N --popup-color RRGGBB]
//                [--dialog [--dialog-app-id ID]]
//
// It prints "ready" once the compositor has configured the window and its
// first buffer is committed and has reached the compositor. With
// --resize-every-ms the window's buffer switches between WxH and 2Wx2H every
// N ms (the compositor sees a window that keeps changing its size). With
// --popup-after-ms a second surface of the same process appears N ms after
// "ready", half the window's size, reaching past its bottom right corner,
// and "popup" is printed once its buffer is committed: an xdg_popup (a menu
// or tooltip; compositors that list windows may not list it), or with
// --dialog a toplevel whose parent is the window (a dialog, a window of its
// own; by default with the window's app id, or with --dialog-app-id another
// one, so only its process ties it to the window). It runs until standard input closes or reads
// "quit". The tests give it a desktop entry named after its app id through XDG_DATA_DIRS.
//
//                [--switch-app-id ID --switch-every-ms N --switch-color RRGGBB]
//                [--export] [--parent-handle HANDLE] [--remap-every-ms N]
//
// With --switch-app-id the window takes app id ID every other N ms and
// draws itself in the switch colour, then goes back to its own colour and
// app id: set_app_id before the commit of the switch colour, its own colour
// committed before its own app id is set again, so its pixels only ever
// show the switch colour under ID. With --export it prints "handle H", an
// xdg-foreign handle of its window; --parent-handle makes its window the
// child of the exported window of another process (as a portal's file
// chooser is made the child of the application it serves). With
// --remap-every-ms the window is unmapped (a null buffer) and mapped again
// (a fresh configure, then its buffer) in turn every N ms.
#include <sys/timerfd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client_base.h"
#include "xdg-foreign-unstable-v1-client-protocol.h"
#include "xdg-foreign-unstable-v2-client-protocol.h"

namespace {

struct Surface {
    wl_surface* surface = nullptr;
    xdg_surface* xdg = nullptr;
    int width = 0, height = 0;
    std::uint32_t color = 0;
    bool configured = false;
};

struct Client : wl_tool::Globals {
    Surface main, popup;
    xdg_toplevel* toplevel = nullptr;
    zxdg_exporter_v2* exporter = nullptr;
    zxdg_importer_v2* importer = nullptr;
    // Where only version 1 is offered.
    zxdg_exporter_v1* exporterV1 = nullptr;
    zxdg_importer_v1* importerV1 = nullptr;
};

void onForeignGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                     uint32_t) {
    auto* c = static_cast<Client*>(data);
    if (!std::strcmp(interface, zxdg_exporter_v2_interface.name))
        c->exporter = static_cast<zxdg_exporter_v2*>(
            wl_registry_bind(registry, name, &zxdg_exporter_v2_interface, 1));
    else if (!std::strcmp(interface, zxdg_importer_v2_interface.name))
        c->importer = static_cast<zxdg_importer_v2*>(
            wl_registry_bind(registry, name, &zxdg_importer_v2_interface, 1));
    else if (!std::strcmp(interface, zxdg_exporter_v1_interface.name))
        c->exporterV1 = static_cast<zxdg_exporter_v1*>(
            wl_registry_bind(registry, name, &zxdg_exporter_v1_interface, 1));
    else if (!std::strcmp(interface, zxdg_importer_v1_interface.name))
        c->importerV1 = static_cast<zxdg_importer_v1*>(
            wl_registry_bind(registry, name, &zxdg_importer_v1_interface, 1));
}
void onForeignGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kForeignRegistry = {onForeignGlobal, onForeignGlobalRemove};

void onHandle(void*, zxdg_exported_v2*, const char* handle) {
    std::printf("handle %s\n", handle);
}
const zxdg_exported_v2_listener kExported = {onHandle};
void onHandleV1(void*, zxdg_exported_v1*, const char* handle) {
    std::printf("handle %s\n", handle);
}
const zxdg_exported_v1_listener kExportedV1 = {onHandleV1};

void onImportedDestroyed(void*, zxdg_imported_v2*) {}
const zxdg_imported_v2_listener kImported = {onImportedDestroyed};
void onImportedDestroyedV1(void*, zxdg_imported_v1*) {}
const zxdg_imported_v1_listener kImportedV1 = {onImportedDestroyedV1};

// Binds the xdg-foreign globals; false when the compositor has none.
bool bindForeign(Client& c) {
    wl_registry* registry = wl_display_get_registry(c.display);
    wl_registry_add_listener(registry, &kForeignRegistry, &c);
    wl_display_roundtrip(c.display);
    return (c.exporter && c.importer) || (c.exporterV1 && c.importerV1);
}

void onBufferRelease(void*, wl_buffer* buffer) {
    wl_buffer_destroy(buffer);
}
const wl_buffer_listener kBuffer = {onBufferRelease};

// A fresh solid-colour buffer for each commit, freed once the compositor
// releases it.
bool paint(Client& c, Surface& s) {
    wl_buffer* buffer = wl_tool::solidBuffer(c.shm, s.width, s.height, s.color, "solid_client");
    if (!buffer) return false;
    wl_buffer_add_listener(buffer, &kBuffer, nullptr);
    wl_surface_attach(s.surface, buffer, 0, 0);
    wl_surface_damage(s.surface, 0, 0, s.width, s.height);
    wl_surface_commit(s.surface);
    return true;
}

Client* gClient = nullptr;

void onSurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
    auto* s = static_cast<Surface*>(data);
    xdg_surface_ack_configure(surface, serial);
    if (!paint(*gClient, *s)) std::exit(6);
    s->configured = true;
}
const xdg_surface_listener kSurface = {onSurfaceConfigure};

// The window keeps the size it chose: compositors that tile it still show
// the buffer it drew.
void onToplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void onToplevelClose(void*, xdg_toplevel*) {
    std::exit(0);
}
const xdg_toplevel_listener kToplevel = {onToplevelConfigure, onToplevelClose};

void onPopupConfigure(void*, xdg_popup*, int32_t, int32_t, int32_t, int32_t) {}
void onPopupDone(void*, xdg_popup*) {}
void onPopupRepositioned(void*, xdg_popup*, uint32_t) {}
const xdg_popup_listener kPopup = {onPopupConfigure, onPopupDone, onPopupRepositioned};

void makeSurface(Client& c, Surface& s) {
    s.surface = wl_compositor_create_surface(c.compositor);
    s.xdg = xdg_wm_base_get_xdg_surface(c.wmBase, s.surface);
    xdg_surface_add_listener(s.xdg, &kSurface, &s);
}

xdg_toplevel* makeToplevel(Surface& s, const std::string& title, const std::string& appId,
                           bool fixedSize) {
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(s.xdg);
    xdg_toplevel_add_listener(toplevel, &kToplevel, nullptr);
    xdg_toplevel_set_title(toplevel, title.c_str());
    xdg_toplevel_set_app_id(toplevel, appId.c_str());
    // A window of one fixed size is floated by tiling compositors.
    if (fixedSize) {
        xdg_toplevel_set_min_size(toplevel, s.width, s.height);
        xdg_toplevel_set_max_size(toplevel, s.width, s.height);
    }
    return toplevel;
}

void openPopup(Client& c, bool dialog, const std::string& title, const std::string& appId) {
    // `appId` is the dialog's own app id.
    c.popup.width = std::max(1, c.main.width / 2);
    c.popup.height = std::max(1, c.main.height / 2);
    makeSurface(c, c.popup);
    if (dialog) {
        xdg_toplevel* child = makeToplevel(c.popup, title + " dialog", appId, true);
        xdg_toplevel_set_parent(child, c.toplevel);
    } else {
        xdg_positioner* positioner = xdg_wm_base_create_positioner(c.wmBase);
        xdg_positioner_set_size(positioner, c.popup.width, c.popup.height);
        xdg_positioner_set_anchor_rect(positioner, 0, 0, c.main.width, c.main.height);
        xdg_positioner_set_anchor(positioner, XDG_POSITIONER_ANCHOR_BOTTOM_RIGHT);
        xdg_positioner_set_gravity(positioner, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT);
        // Half inside the window, half past its corner.
        xdg_positioner_set_offset(positioner, -c.popup.width / 2, -c.popup.height / 2);
        xdg_popup* popup = xdg_surface_get_popup(c.popup.xdg, c.main.xdg, positioner);
        xdg_popup_add_listener(popup, &kPopup, nullptr);
        xdg_positioner_destroy(positioner);
    }
    wl_surface_commit(c.popup.surface);
}

int timerAfter(int ms, bool repeat) {
    int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    timespec every{ms / 1000, (ms % 1000) * 1000000L};
    itimerspec period{repeat ? every : timespec{}, every};
    timerfd_settime(fd, 0, &period, nullptr);
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    Client c;
    gClient = &c;
    std::string title = "solid", appId = "solid_client";
    int resizeMs = 0, popupMs = -1;
    bool dialog = false, exportWindow = false;
    std::string dialogAppId, switchAppId, parentHandle;
    int switchMs = 0, remapMs = 0;
    std::uint32_t switchColor = 0xffffff;
    c.main.width = 320;
    c.main.height = 240;
    c.main.color = 0x808080;
    c.popup.color = 0x404040;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--title")
            title = next();
        else if (a == "--app-id")
            appId = next();
        else if (a == "--size")
            std::sscanf(next().c_str(), "%dx%d", &c.main.width, &c.main.height);
        else if (a == "--color")
            c.main.color = static_cast<uint32_t>(std::strtoul(next().c_str(), nullptr, 16));
        else if (a == "--resize-every-ms")
            resizeMs = std::atoi(next().c_str());
        else if (a == "--popup-after-ms")
            popupMs = std::atoi(next().c_str());
        else if (a == "--popup-color")
            c.popup.color = static_cast<uint32_t>(std::strtoul(next().c_str(), nullptr, 16));
        else if (a == "--dialog")
            dialog = true;
        else if (a == "--dialog-app-id")
            dialogAppId = next();
        else if (a == "--switch-app-id")
            switchAppId = next();
        else if (a == "--switch-every-ms")
            switchMs = std::atoi(next().c_str());
        else if (a == "--switch-color")
            switchColor = static_cast<uint32_t>(std::strtoul(next().c_str(), nullptr, 16));
        else if (a == "--remap-every-ms")
            remapMs = std::atoi(next().c_str());
        else if (a == "--export")
            exportWindow = true;
        else if (a == "--parent-handle")
            parentHandle = next();
        else {
            std::fprintf(stderr, "solid_client: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    if (c.main.width < 1 || c.main.height < 1) return 2;
    if (int status = wl_tool::connect(c)) return status;

    if ((exportWindow || !parentHandle.empty()) && !bindForeign(c)) return 3;

    makeSurface(c, c.main);
    c.toplevel = makeToplevel(c.main, title, appId, resizeMs == 0);
    if (!parentHandle.empty() && c.importer) {
        zxdg_imported_v2* imported =
            zxdg_importer_v2_import_toplevel(c.importer, parentHandle.c_str());
        zxdg_imported_v2_add_listener(imported, &kImported, nullptr);
        zxdg_imported_v2_set_parent_of(imported, c.main.surface);
    } else if (!parentHandle.empty()) {
        zxdg_imported_v1* imported = zxdg_importer_v1_import(c.importerV1, parentHandle.c_str());
        zxdg_imported_v1_add_listener(imported, &kImportedV1, nullptr);
        zxdg_imported_v1_set_parent_of(imported, c.main.surface);
    }
    wl_surface_commit(c.main.surface);
    if (!wl_tool::announceReady(c.display, c.main.configured)) return 4;
    if (exportWindow && c.exporter) {
        zxdg_exported_v2* exported = zxdg_exporter_v2_export_toplevel(c.exporter, c.main.surface);
        zxdg_exported_v2_add_listener(exported, &kExported, nullptr);
        wl_display_roundtrip(c.display);
    } else if (exportWindow) {
        zxdg_exported_v1* exported = zxdg_exporter_v1_export(c.exporterV1, c.main.surface);
        zxdg_exported_v1_add_listener(exported, &kExportedV1, nullptr);
        wl_display_roundtrip(c.display);
    }

    const int baseWidth = c.main.width, baseHeight = c.main.height;
    int resizeTimer = resizeMs > 0 ? timerAfter(resizeMs, true) : -1;
    int popupTimer = popupMs >= 0 ? timerAfter(std::max(popupMs, 1), false) : -1;
    bool popupAnnounced = false;
    long resizes = 0;
    int switchTimer = !switchAppId.empty() && switchMs > 0 ? timerAfter(switchMs, true) : -1;
    const std::uint32_t ownColor = c.main.color;
    long switches = 0;
    int remapTimer = remapMs > 0 ? timerAfter(remapMs, true) : -1;
    bool mapped = true;
    std::vector<pollfd> timers = {{resizeTimer, POLLIN, 0},
                                  {popupTimer, POLLIN, 0},
                                  {switchTimer, POLLIN, 0},
                                  {remapTimer, POLLIN, 0}};
    return wl_tool::serveUntilQuit(c.display, timers, [&](std::span<pollfd> fired) {
        std::uint64_t expirations = 0;
        if ((fired[0].revents & POLLIN) && read(resizeTimer, &expirations, 8) == 8) {
            bool large = (++resizes & 1) != 0;
            c.main.width = large ? baseWidth * 2 : baseWidth;
            c.main.height = large ? baseHeight * 2 : baseHeight;
            if (!paint(c, c.main)) return 6;
        }
        if ((fired[1].revents & POLLIN) && read(popupTimer, &expirations, 8) == 8) {
            openPopup(c, dialog, title, dialogAppId.empty() ? appId : dialogAppId);
            fired[1].fd = -1;
        }
        if ((fired[2].revents & POLLIN) && read(switchTimer, &expirations, 8) == 8) {
            if ((++switches & 1) != 0) {
                xdg_toplevel_set_app_id(c.toplevel, switchAppId.c_str());
                c.main.color = switchColor;
                if (!paint(c, c.main)) return 6;
            } else {
                c.main.color = ownColor;
                if (!paint(c, c.main)) return 6;
                xdg_toplevel_set_app_id(c.toplevel, appId.c_str());
                wl_surface_commit(c.main.surface);
            }
        }
        if ((fired[3].revents & POLLIN) && read(remapTimer, &expirations, 8) == 8) {
            // Mapping again starts over: a commit without a buffer, whose
            // configure the surface listener answers with a buffer.
            mapped = !mapped;
            if (!mapped) wl_surface_attach(c.main.surface, nullptr, 0, 0);
            wl_surface_commit(c.main.surface);
        }
        if (c.popup.configured && !popupAnnounced) {
            wl_display_roundtrip(c.display);
            std::printf("popup\n");
            popupAnnounced = true;
        }
        return -1;
    });
}
