// One short-lived connection per call: bind the toplevel manager, take the
// toplevels it announces until a round trip confirms all were sent, stop.
#include "platform/wayland/toplevels.h"

#include <wayland-client.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/session/bus.h"
#include "platform/wayland/dispatch.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace helper::platform::wayland {
namespace {

struct Handle {
    zwlr_foreign_toplevel_handle_v1* proxy = nullptr;
    Toplevel pending;  // changes since the last "done"
    Toplevel current;
    bool complete = false;  // one "done" seen
};

struct Listing {
    zwlr_foreign_toplevel_manager_v1* manager = nullptr;
    std::vector<std::unique_ptr<Handle>> handles;
};

void onTitle(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
    static_cast<Handle*>(data)->pending.title = title ? title : "";
}
void onAppId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId) {
    static_cast<Handle*>(data)->pending.appId = appId ? appId : "";
}
void onOutputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void onOutputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void onState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
    auto* h = static_cast<Handle*>(data);
    h->pending.activated = h->pending.minimized = false;
    const auto* state = static_cast<const uint32_t*>(states->data);
    for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i) {
        if (state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED)
            h->pending.activated = true;
        if (state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED)
            h->pending.minimized = true;
    }
}
void onDone(void* data, zwlr_foreign_toplevel_handle_v1*) {
    auto* h = static_cast<Handle*>(data);
    h->current = h->pending;
    h->complete = true;
}
void onClosed(void* data, zwlr_foreign_toplevel_handle_v1*) {
    static_cast<Handle*>(data)->complete = false;
}
void onParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
const zwlr_foreign_toplevel_handle_v1_listener kHandle = {
    onTitle, onAppId, onOutputEnter, onOutputLeave, onState, onDone, onClosed, onParent};

void onToplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                zwlr_foreign_toplevel_handle_v1* proxy) {
    auto* listing = static_cast<Listing*>(data);
    auto handle = std::make_unique<Handle>();
    handle->proxy = proxy;
    zwlr_foreign_toplevel_handle_v1_add_listener(proxy, &kHandle, handle.get());
    listing->handles.push_back(std::move(handle));
}
void onFinished(void*, zwlr_foreign_toplevel_manager_v1*) {}
const zwlr_foreign_toplevel_manager_v1_listener kManager = {onToplevel, onFinished};

struct Globals {
    uint32_t managerName = 0, managerVersion = 0;
};

void onGlobal(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
    auto* g = static_cast<Globals*>(data);
    if (!std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name)) {
        g->managerName = name;
        g->managerVersion = version;
    }
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {onGlobal, onGlobalRemove};

struct DisplayClose {
    void operator()(wl_display* d) const { wl_display_disconnect(d); }
};

}  // namespace

std::optional<Toplevel> activatedToplevel(const std::vector<Toplevel>& toplevels) {
    for (const Toplevel& t : toplevels)
        if (t.activated && !t.minimized) return t;
    return std::nullopt;
}

std::optional<std::vector<Toplevel>> foreignToplevels() {
    // libwayland reports a failed connect on standard error by itself.
    static std::once_flag silenced;
    std::call_once(silenced, [] { wl_log_set_handler_client([](const char*, va_list) {}); });
    std::unique_ptr<wl_display, DisplayClose> display(wl_display_connect(nullptr));
    if (!display) return std::nullopt;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bus::kTimeoutMs);
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display.get());
    wl_registry_add_listener(registry, &kRegistry, &globals);
    std::optional<std::vector<Toplevel>> result;
    if (roundtrip(display.get(), deadline) && globals.managerName) {
        Listing listing;
        listing.manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(wl_registry_bind(
            registry, globals.managerName, &zwlr_foreign_toplevel_manager_v1_interface,
            std::min<uint32_t>(globals.managerVersion, 3)));
        zwlr_foreign_toplevel_manager_v1_add_listener(listing.manager, &kManager, &listing);
        // The first round trip brings the toplevel events, the second the
        // title, app id, state and "done" of each.
        if (roundtrip(display.get(), deadline) && roundtrip(display.get(), deadline)) {
            result.emplace();
            for (const auto& h : listing.handles)
                if (h->complete) result->push_back(h->current);
        }
        for (const auto& h : listing.handles) zwlr_foreign_toplevel_handle_v1_destroy(h->proxy);
        zwlr_foreign_toplevel_manager_v1_stop(listing.manager);
        zwlr_foreign_toplevel_manager_v1_destroy(listing.manager);
    }
    wl_registry_destroy(registry);
    wl_display_flush(display.get());
    return result;
}

}  // namespace helper::platform::wayland
